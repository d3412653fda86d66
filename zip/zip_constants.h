// The ZIP format's fixed values: record signatures, record lengths, the escapes that send a value
// to a Zip64 structure, the extra sub-field IDs we interpret, the general purpose flag bits,
// methods, host systems and versions. Records are read and written in field order by
// zip/zip_records.h; the lengths here size their fixed parts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovlin {

// Signatures, as 32-bit little-endian values (the bytes on disk begin 50 4B, "PK").
inline constexpr std::uint32_t kLocalFileHeaderSignature = 0x04034B50;              // 50 4B 03 04
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;               // 50 4B 07 08
inline constexpr std::uint32_t kCentralFileHeaderSignature = 0x02014B50;            // 50 4B 01 02
inline constexpr std::uint32_t kZip64EndOfCentralDirSignature = 0x06064B50;         // 50 4B 06 06
inline constexpr std::uint32_t kZip64EndOfCentralDirLocatorSignature = 0x07064B50;  // 50 4B 06 07
inline constexpr std::uint32_t kEndOfCentralDirSignature = 0x06054B50;              // 50 4B 05 06

// The first volume of a spanned set starts with the data descriptor's signature; a set that was
// written as spanned but ended on its first volume gets this marker over it instead.
inline constexpr std::uint32_t kSpanningMarker = kDataDescriptorSignature;
inline constexpr std::uint32_t kSingleVolumeMarker = 0x30304B50;  // 50 4B 30 30

// Executable stubs in front of self-extracting archives.
inline constexpr std::uint16_t kWindowsExecutableSignature = 0x5A4D;  // 4D 5A, "MZ"
inline constexpr std::uint32_t kElfExecutableSignature = 0x464C457F;  // 7F 45 4C 46

// Record lengths: the fixed part, with the variable parts that follow it noted.
inline constexpr int kLocalFileHeaderLength = 30;       // + name + extra
inline constexpr int kCentralFileHeaderLength = 46;     // + name + extra + comment
inline constexpr int kEndOfCentralDirLength = 22;       // + comment
inline constexpr int kZip64EndOfCentralDirLength = 56;  // we write no extensible data sector
inline constexpr int kZip64EndOfCentralDirLocatorLength = 20;
inline constexpr int kDataDescriptorLength = 16;       // 4-byte sizes
inline constexpr int kZip64DataDescriptorLength = 24;  // 8-byte sizes
inline constexpr int kExtraFieldHeaderLength = 4;      // ID + data size, + data
inline constexpr int kEncryptionHeaderLength = 12;     // in front of an encrypted entry's data

// Field offsets that readers need before parsing a whole record.
inline constexpr int kEndOfCentralDirCommentLengthOffset = 20;
inline constexpr int kEndOfCentralDirDiskNumberOffset = 4;

// The Zip64 end record's size field counts the bytes after itself: the record less the
// signature and the 8-byte size.
inline constexpr std::uint64_t kZip64EndOfCentralDirSizeValue = kZip64EndOfCentralDirLength - 12;
static_assert(kZip64EndOfCentralDirSizeValue == 44);

// A header field holding its escape means the true value stands in a Zip64 structure.
inline constexpr std::uint16_t kZip16Escape = 0xFFFF;
inline constexpr std::uint32_t kZip32Escape = 0xFFFFFFFF;

// Variable parts are counted by 16-bit length fields.
inline constexpr std::size_t kMaxVariablePartLength = 0xFFFF;

// Extra sub-fields we interpret.
inline constexpr std::uint16_t kZip64ExtraFieldId = 0x0001;
inline constexpr std::uint16_t kUnicodePathExtraFieldId = 0x7075;  // Info-ZIP Unicode Path
inline constexpr std::uint16_t kNucxExtraFieldId = 0x554E;         // UTF-16 name tagged "NUCX"

inline constexpr std::uint16_t kNtfsExtraFieldId = 0x000A;               // NTFS times
inline constexpr std::uint16_t kExtendedTimestampExtraFieldId = 0x5455;  // "UT", Unix times

// Extended timestamp: flags (1), + for each flag set, in flag order, a 4-byte Unix time. The
// central record keeps the local flags but only the modification time.
inline constexpr int kExtendedTimestampFlagsLength = 1;
inline constexpr std::uint8_t kExtendedTimestampModified = 0x01;

// NTFS: reserved (4), + tagged attributes: tag (2), size (2), data. Tag 1 holds the
// modification, access and creation times, 8 bytes each.
inline constexpr std::uint16_t kNtfsTimesTag = 1;
inline constexpr int kNtfsTimesLength = 24;

// The local Zip64 sub-field always holds both sizes.
inline constexpr int kZip64LocalExtraLength = 16;  // uncompressed, compressed

// Unicode Path: version (1), CRC-32 of the header's name bytes (4), + the name in UTF-8.
inline constexpr std::uint8_t kUnicodePathVersion = 1;
inline constexpr int kUnicodePathHeaderLength = 5;

// NUCX: tag (4), character count N (4), + 2N bytes of UTF-16LE.
inline constexpr std::uint32_t kNucxTag = 0x5843554E;  // "NUCX"
inline constexpr int kNucxHeaderLength = 8;

// General purpose bit flag.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagImplode8KDictionary = 0x0002;  // method 6
inline constexpr std::uint16_t kFlagImplode3Trees = 0x0004;        // method 6
inline constexpr std::uint16_t kFlagDeflateMaximum = 0x0002;       // method 8
inline constexpr std::uint16_t kFlagDeflateFast = 0x0004;          // method 8
inline constexpr std::uint16_t kFlagDeflateSuperFast = 0x0006;     // method 8
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

// Compression methods we write or name.
inline constexpr std::uint8_t kMethodStored = 0;
inline constexpr std::uint8_t kMethodImploded = 6;
inline constexpr std::uint8_t kMethodDeflated = 8;

// Host systems: the high byte of "version made by".
inline constexpr std::uint8_t kHostMsDos = 0;     // name in the OEM code page
inline constexpr std::uint8_t kHostUnix = 3;      // external attributes carry a Unix mode
inline constexpr std::uint8_t kHostWindows = 11;  // name in the ANSI code page

// Versions needed to extract (and the low byte of version made by).
inline constexpr std::uint16_t kVersionDefault = 10;  // stored
inline constexpr std::uint16_t kVersionDeflate = 20;  // deflated, encrypted, folders
inline constexpr std::uint16_t kVersionZip64 = 45;

}  // namespace kovlin
