// The 512-byte header block of a tar archive: where its fields stand, how numbers are read and
// written in them, and the checksum that guards the block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovlin::tar {

inline constexpr int kBlockSize = 512;
using Block = std::array<std::uint8_t, kBlockSize>;

// Field offsets and widths.
inline constexpr int kNameOffset = 0, kNameWidth = 100;
inline constexpr int kModeOffset = 100;
inline constexpr int kUidOffset = 108;
inline constexpr int kGidOffset = 116;
inline constexpr int kSizeOffset = 124, kSizeWidth = 12;
inline constexpr int kMtimeOffset = 136, kMtimeWidth = 12;
inline constexpr int kChksumOffset = 148;
inline constexpr int kTypeflagOffset = 156;
inline constexpr int kLinkNameOffset = 157, kLinkNameWidth = 100;
inline constexpr int kMagicOffset = 257, kMagicWidth = 8;
inline constexpr int kVersionOffset = 263;
inline constexpr int kUnameOffset = 265, kGnameOffset = 297, kOwnerNameWidth = 32;
inline constexpr int kDevMajorOffset = 329, kDevMinorOffset = 337;
inline constexpr int kPrefixOffset = 345, kPrefixWidth = 155;
inline constexpr int kShortNumberWidth = 8;  // mode, uid, gid, chksum, devmajor, devminor

// The magic (with version) of the old GNU layout and of POSIX ustar.
inline constexpr std::string_view kGnuMagic{"ustar  \0", 8};
inline constexpr std::string_view kUstarMagic{
    "ustar\0"
    "00",
    8};

// Archive formats, kept by the archive and by each entry; the order is the order of rank.
enum TAbTarFormat : std::uint8_t {
  tarUnknown = 0,
  tarV7 = 1,
  tarOldGnu = 2,
  tarGnu = 3,
  tarUstar = 4,
  tarPax = 6,
};

// Records that precede an entry header: GNU long name and long link name, pax extended headers.
bool IsRecordFlag(char flag);
bool IsPaxFlag(char flag);
// Entry kinds of restricted handling (GNU dump folders, multi-volume parts, volume labels).
bool IsRestrictedFlag(char flag);
// Entries handled in full: files (GNU sparse ones included), links, devices, FIFOs, folders.
bool IsEntryFlag(char flag);
// Whether an entry of this type carries data blocks after its header. Links, folders, devices
// and fifos do not; any unknown type counts as a file, as POSIX asks of readers.
bool FlagHasData(char flag);

// Octal text: leading blanks skipped, then digits 0-7 up to any other byte. A field whose first
// byte has the high bit set holds a big-endian binary number instead (0x80: positive, 0xFF:
// negative), the form used for values too large for their octal digits.
std::int64_t ReadNumber(const std::uint8_t* field, int width);
// Whether the value fits the field as octal text: width - 1 digits, then one blank (never a
// negative value).
bool OctalFits(std::int64_t value, int width);
// Octal when it fits (digits right-aligned in blanks, one trailing blank, no NUL), else the
// binary form: first byte 0x80, or 0xFF for a negative value (a time before 1970).
void WriteNumber(std::uint8_t* field, int width, std::int64_t value);

// Text up to the first NUL or the field's end.
std::string ReadText(const std::uint8_t* field, int width);
// Clears the field, then copies up to width bytes of the text.
void WriteText(std::uint8_t* field, int width, std::string_view text);

// The unsigned sum of the block with the checksum field counted as eight blanks.
std::int64_t HeaderChecksum(const Block& block);
// Whether the stored checksum matches (the signed sum of old writers is accepted too).
bool ChecksumPasses(const Block& block);
// Blanks the field, sums and writes the sum as octal.
void StampChecksum(Block& block);

// The number of blocks that hold size bytes.
std::int64_t BlocksFor(std::int64_t size);

}  // namespace kovlin::tar
