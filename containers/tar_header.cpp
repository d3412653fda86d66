/*
 * Classifies header type flags, reads and writes the numeric and text fields of a header block,
 * and computes and checks its checksum. Readers never fail on odd input: numbers too large for 64
 * bits are clamped, and text stops at the field's end. Writers use octal while the value fits and
 * switch to base-256 when it does not.
 */
#include "containers/tar_header.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kovlin::tar {

bool IsPaxFlag(char flag) { return flag == 'x' || flag == 'g' || flag == 'X'; }
bool IsRecordFlag(char flag) { return flag == 'L' || flag == 'K' || IsPaxFlag(flag); }
// strchr also matches the string's terminating zero, so a zero flag has to be excluded by hand.
bool IsRestrictedFlag(char flag) { return std::strchr("DMV", flag) != nullptr && flag != 0; }
bool IsEntryFlag(char flag) { return flag == 0 || std::strchr("01234567S", flag) != nullptr; }
// A zero flag is checked first for the same reason. For example, '0' and 'S' carry data, while '5'
// and '2' do not.
bool FlagHasData(char flag) { return flag == 0 || std::strchr("123456", flag) == nullptr; }

std::int64_t ReadNumber(const std::uint8_t* field, int width) {
  // A set high bit marks base-256, and the next bit marks a negative value, which is sign-extended
  // from the start.
  if ((field[0] & 0x80) != 0) {
    const bool negative = (field[0] & 0x40) != 0;
    std::uint64_t value = negative ? ~std::uint64_t{0} : 0;
    value = (value << 6) | (field[0] & 0x3F);
    for (int i = 1; i < width; ++i) value = (value << 8) | field[i];
    if (!negative && value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(value);
  }
  int i = 0;
  while (i < width && field[i] == ' ') ++i;
  std::uint64_t value = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Stops before value * 8 could overflow; the result is clamped to the int64 maximum anyway.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) break;  // 64 bits hold no more
    value = value * 8 + (field[i] - '0');
  }
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

bool OctalFits(std::int64_t value, int width) {
  if (value < 0) return false;  // only base-256 holds a negative number
  const int digits = width - 1;
  // Twenty-one octal digits hold every non-negative int64. With width 12 there are 11 digits, so
  // values below 8^11 fit.
  return digits >= 21 || (static_cast<std::uint64_t>(value) >> (3 * digits)) == 0;
}

void WriteNumber(std::uint8_t* field, int width, std::int64_t value) {
  std::memset(field, ' ', width);
  if (!OctalFits(value, width)) {
    // Two's complement, big-endian; the first byte marks the form (0x80, or 0xFF when negative).
    // Beyond the value's 8 bytes: its sign.
    const std::uint8_t sign = value < 0 ? 0xFF : 0x00;
    std::uint64_t rest = static_cast<std::uint64_t>(value);
    for (int i = width - 1, shifted = 0; i > 0; --i, shifted += 8) {
      field[i] = shifted < 64 ? static_cast<std::uint8_t>(rest >> shifted) : sign;
    }
    field[0] = value < 0 ? 0xFF : 0x80;
    return;
  }
  // Digits go right to left and leading blanks remain. For example, 8 in width 8 becomes five
  // blanks, "10", then a blank.
  int i = width - 2;  // the last byte stays a blank
  do {
    field[i--] = static_cast<std::uint8_t>('0' + (value & 7));
    value >>= 3;
  } while (value != 0 && i >= 0);
}

std::string ReadText(const std::uint8_t* field, int width) {
  // Without a zero byte, the text fills the whole field.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, width));
  return std::string(reinterpret_cast<const char*>(field), end ? end - field : width);
}

void WriteText(std::uint8_t* field, int width, std::string_view text) {
  std::memset(field, 0, width);
  // Text that fills the field gets no terminator.
  std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), width));
}

// The sums run over the whole block in one plain loop (which the compiler vectorises); the
// checksum field's own bytes are then exchanged for the blanks it counts as.
std::int64_t HeaderChecksum(const Block& block) {
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : block) sum += byte;
  for (int i = kChksumOffset; i < kChksumOffset + kShortNumberWidth; ++i) sum += ' ' - block[i];
  return sum;
}

bool ChecksumPasses(const Block& block) {
  const std::int64_t stored = ReadNumber(block.data() + kChksumOffset, kShortNumberWidth);
  if (stored == HeaderChecksum(block)) return true;
  // A sum with bytes taken as signed is accepted as well.
  std::int32_t signed_sum = 0;
  for (const std::uint8_t byte : block) signed_sum += static_cast<std::int8_t>(byte);
  for (int i = kChksumOffset; i < kChksumOffset + kShortNumberWidth; ++i)
    signed_sum += ' ' - static_cast<std::int8_t>(block[i]);
  return stored == signed_sum;
}

void StampChecksum(Block& block) {
  std::memset(block.data() + kChksumOffset, ' ', kShortNumberWidth);
  WriteNumber(block.data() + kChksumOffset, kShortNumberWidth, HeaderChecksum(block));
}

// A size of 1, or exactly one block, takes one block; zero or a negative size takes none.
std::int64_t BlocksFor(std::int64_t size) { return size <= 0 ? 0 : (size - 1) / kBlockSize + 1; }

}  // namespace kovlin::tar
