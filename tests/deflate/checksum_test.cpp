// CRC-32 and Adler-32 against their definitions and against zlib. Every implementation the
// processor can run is checked on its own (a machine with AVX-512 also runs the SSSE3 and
// portable kernels), and the public routines through whatever they picked.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "deflate/adler32.h"
#include "deflate/adler32_kernels.h"
#include "deflate/crc32.h"
#include "deflate/crc32_kernels.h"

namespace kovlin {

// Test names and failure messages show an implementation by its name.
void PrintTo(const Crc32Implementation& implementation, std::ostream* out) {
  *out << implementation.name;
}
void PrintTo(const Adler32Implementation& implementation, std::ostream* out) {
  *out << implementation.name;
}

namespace {

// zlib complements on entry and on exit; our routines do neither.
std::uint32_t ZlibCrc32(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  return ~static_cast<std::uint32_t>(crc32(~running, data, static_cast<uInt>(size)));
}

std::uint32_t ZlibAdler32(std::uint32_t running, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(adler32(running, data, static_cast<uInt>(size)));
}

// The definitions, one step per byte: a table lookup per byte for CRC-32; for Adler-32 both sums
// reduced after every chunk of at most 2048 bytes (so any starting value ends up reduced).
std::uint32_t DefinitionCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) crc = Crc32Step(crc, data[i]);
  return crc;
}

std::uint32_t DefinitionAdler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
  std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
  for (std::size_t done = 0; done < size;) {
    const std::size_t end = std::min(size, done + 2048);
    for (; done < end; ++done) {
      a += data[done];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

// A valid running Adler-32 value: both halves below 65521.
std::uint32_t RandomAdler(std::mt19937_64& random) {
  return static_cast<std::uint32_t>(random() % 65521 << 16 | random() % 65521);
}

const auto* Abc() { return reinterpret_cast<const std::uint8_t*>("abc"); }

TEST(Checksums, KnownVectors) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, "abc", 3);
  EXPECT_EQ(~crc, 0x352441C2u);
  EXPECT_EQ(~DefinitionCrc32(0xFFFFFFFF, Abc(), 3), 0x352441C2u);
  EXPECT_EQ(kCrc32Table[1], 0x77073096u);  // one byte of value 1 through the polynomial

  std::uint32_t adler = 1;
  UpdateAdler32(adler, "abc", 3);
  EXPECT_EQ(adler, 0x024D0127u);
}

TEST(Checksums, CountOfZeroOrLessChangesNothing) {
  for (const std::int64_t count : {0, -1, -4096}) {
    std::uint32_t crc = 0x12345678;
    UpdateCrc32(crc, "abc", count);
    EXPECT_EQ(crc, 0x12345678u) << count;
    std::uint32_t adler = 0xFFFFFFFF;  // not even reduced: still untouched
    UpdateAdler32(adler, "abc", count);
    EXPECT_EQ(adler, 0xFFFFFFFFu) << count;
  }
}

// ---- CRC-32, every implementation ----------------------------------------------------------

class Crc32Kernels : public testing::TestWithParam<Crc32Implementation> {};

// Every length from 0 to 4096 covers each kernel's block sizes, thresholds and tails; the start
// of the data moves through every offset within a cache line (the wide kernel aligns its loads).
TEST_P(Crc32Kernels, AgreeWithZlibForEveryLengthStartAndAlignment) {
  const std::vector<std::uint8_t> data = RandomBytes(4096 + 64, 1);
  std::mt19937_64 random(2);
  for (std::size_t size = 0; size <= 4096; ++size) {
    const auto start = static_cast<std::uint32_t>(random());
    const std::uint8_t* p = data.data() + random() % 64;
    ASSERT_EQ(GetParam().kernel(start, p, size), ZlibCrc32(start, p, size))
        << "size " << size << ", start " << start << ", offset " << (p - data.data());
  }
}

// The one-step definition over lengths around the fold thresholds, with all-ones data and
// registers that exercise every bit.
TEST_P(Crc32Kernels, AgreeWithTheOneStepDefinition) {
  const std::vector<std::uint8_t> ones(2048, 0xFF);
  const std::vector<std::uint8_t> data = RandomBytes(2048, 3);
  for (const std::uint32_t start : {0x00000000u, 0xFFFFFFFFu, 0x80000001u}) {
    for (const std::size_t size : {1, 15, 16, 17, 63, 64, 65, 255, 256, 257, 1023, 1024, 2048}) {
      EXPECT_EQ(GetParam().kernel(start, ones.data(), size),
                DefinitionCrc32(start, ones.data(), size))
          << size;
      EXPECT_EQ(GetParam().kernel(start, data.data(), size),
                DefinitionCrc32(start, data.data(), size))
          << size;
    }
  }
}

// 64 MiB in pieces of random sizes (from single bytes to a megabyte) at random alignments, against
// zlib over the whole buffer at once.
TEST_P(Crc32Kernels, LongBufferInRandomPieces) {
  const std::vector<std::uint8_t> data = RandomBytes(std::size_t{64} << 20, 4);
  std::mt19937_64 random(5);
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t limit = std::size_t{1} << (random() % 21);  // 1 B .. 1 MiB
    const std::size_t piece = std::min(data.size() - done, random() % limit + 1);
    crc = GetParam().kernel(crc, data.data() + done, piece);
    done += piece;
  }
  EXPECT_EQ(crc, ZlibCrc32(0xFFFFFFFF, data.data(), data.size()));
}

INSTANTIATE_TEST_SUITE_P(Available, Crc32Kernels,
                         testing::ValuesIn(AvailableCrc32Implementations()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Adler-32, every implementation --------------------------------------------------------

class Adler32Kernels : public testing::TestWithParam<Adler32Implementation> {};

TEST_P(Adler32Kernels, AgreeWithZlibForEveryLengthStartAndAlignment) {
  const std::vector<std::uint8_t> data = RandomBytes(4096 + 64, 6);
  std::mt19937_64 random(7);
  for (std::size_t size = 0; size <= 4096; ++size) {
    const std::uint32_t start = RandomAdler(random);
    const std::uint8_t* p = data.data() + random() % 64;
    ASSERT_EQ(GetParam().kernel(start, p, size), ZlibAdler32(start, p, size))
        << "size " << size << ", start " << start << ", offset " << (p - data.data());
  }
}

// The worst case for the 32-bit sums: bytes of 0xFF from halves of 0xFFFF (a starting value zlib
// never sees, but the definition takes), over lengths around the reduction chunk and its
// multiples, whole and in uneven pieces.
TEST_P(Adler32Kernels, LargestSumsMatchTheDefinition) {
  const std::vector<std::uint8_t> ones(4 * kAdlerMaxChunk + 64, 0xFF);
  for (const std::uint32_t start : {0xFFFFFFFFu, 0xFFF0FFF0u, 1u}) {
    for (std::size_t size :
         {kAdlerMaxChunk - 1, kAdlerMaxChunk, kAdlerMaxChunk + 1, 2 * kAdlerMaxChunk,
          2 * kAdlerMaxChunk + 31, 4 * kAdlerMaxChunk + 63, std::size_t{10000}}) {
      EXPECT_EQ(GetParam().kernel(start, ones.data(), size),
                DefinitionAdler32(start, ones.data(), size))
          << "size " << size << ", start " << start;
    }
  }
  // The definition also applies to random starting values with unreduced halves.
  const std::vector<std::uint8_t> data = RandomBytes(3000, 8);
  std::mt19937_64 random(9);
  for (int i = 0; i < 200; ++i) {
    const auto start = static_cast<std::uint32_t>(random());
    const std::size_t size = random() % data.size() + 1;
    EXPECT_EQ(GetParam().kernel(start, data.data(), size),
              DefinitionAdler32(start, data.data(), size))
        << "size " << size << ", start " << start;
  }
}

TEST_P(Adler32Kernels, LongBufferInRandomPieces) {
  const std::vector<std::uint8_t> data = RandomBytes(std::size_t{64} << 20, 10);
  std::mt19937_64 random(11);
  std::uint32_t adler = 1;
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t limit = std::size_t{1} << (random() % 21);
    const std::size_t piece = std::min(data.size() - done, random() % limit + 1);
    adler = GetParam().kernel(adler, data.data() + done, piece);
    done += piece;
  }
  EXPECT_EQ(adler, ZlibAdler32(1, data.data(), data.size()));
}

INSTANTIATE_TEST_SUITE_P(Available, Adler32Kernels,
                         testing::ValuesIn(AvailableAdler32Implementations()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The public routines -------------------------------------------------------------------

TEST(UpdateAdler32, TenThousandOnesGiveTheSameValueInOneCallOrMany) {
  const std::vector<std::uint8_t> ones(10000, 0xFF);
  std::uint32_t whole = 1;
  UpdateAdler32(whole, ones.data(), 10000);
  EXPECT_EQ(whole, DefinitionAdler32(1, ones.data(), 10000));

  std::mt19937_64 random(12);
  for (int round = 0; round < 50; ++round) {
    std::uint32_t pieces = 1;
    for (std::int64_t done = 0; done < 10000;) {
      const std::int64_t piece = std::min<std::int64_t>(10000 - done, random() % 3000 + 1);
      UpdateAdler32(pieces, ones.data() + done, piece);
      done += piece;
    }
    ASSERT_EQ(pieces, whole) << "round " << round;
  }
}

TEST(UpdateCrc32, AgreesWithZlibOverRandomLengths) {
  const std::vector<std::uint8_t> data = RandomBytes(100000, 13);
  std::mt19937_64 random(14);
  for (int i = 0; i < 300; ++i) {
    const std::size_t offset = random() % 1000;
    const std::size_t size = random() % (data.size() - offset);
    std::uint32_t crc = 0xFFFFFFFF;
    UpdateCrc32(crc, data.data() + offset, static_cast<std::int64_t>(size));
    ASSERT_EQ(crc, ZlibCrc32(0xFFFFFFFF, data.data() + offset, size)) << size;
  }
}

}  // namespace
}  // namespace kovlin
