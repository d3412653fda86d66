// Methods 2 to 5, reducing with compression factor 1 to 4. Two stages: each byte of an
// intermediate stream is coded by the follower set of the byte before it (an index into the
// set when the byte is one of its followers, else the byte itself); the intermediate stream is
// literal bytes in which 144 (0x90) escapes a copy of earlier output, or a literal 144.
#include <array>
#include <memory>

#include "archive/errors.h"
#include "unzip/unzip_helper.h"

namespace kovlin {
namespace {

constexpr int kMaxFollowers = 32;
constexpr std::uint8_t kEscape = 144;
constexpr int kMinCopy = 3;

struct FollowerSet {
  int count = 0;
  int index_bits = 0;  // bits of an index into the set
  std::array<std::uint8_t, kMaxFollowers> followers{};
};

// The bits of n - 1, at least 1: B(1) = B(2) = 1, B(3) = B(4) = 2, B(5..8) = 3 ... B(32) = 5.
int IndexBits(int count) {
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

// The four states of the intermediate stream.
enum class ReduceState {
  kLiteral,      // a byte to write, or the escape
  kAfterEscape,  // 0: a literal 144; else the copy's first byte V
  kLength,       // V's length bits were all ones: a byte to add to the length
  kDistance,     // the low byte of the distance; the copy follows
};

}  // namespace

void TAbUnzipHelper::Unreduce() {
  const int factor = method_ - 1;
  if (factor < 1 || factor > 4) throw EAbZipInvalidFactor();
  const int length_mask = 0xFF >> factor;  // 0x7F, 0x3F, 0x1F, 0x0F
  const int distance_high_mask = (1 << factor) - 1;

  auto sets = std::make_unique<std::array<FollowerSet, 256>>();
  for (int byte = 255; byte >= 0; --byte) {
    FollowerSet& set = (*sets)[static_cast<std::size_t>(byte)];
    set.count = static_cast<int>(GetBits(6));
    if (set.count > kMaxFollowers) throw EAbReadError();
    set.index_bits = IndexBits(set.count);
    for (int i = 0; i < set.count; ++i) {
      set.followers[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(GetBits(8));
    }
  }

  std::uint8_t last = 0;
  ReduceState state = ReduceState::kLiteral;
  int v = 0;
  int length = 0;
  while (!InputEnded() && Total() < uncompressed_size_) {
    const FollowerSet& set = (*sets)[last];
    std::uint8_t byte;
    if (set.count == 0 || GetBits(1) == 1) {
      byte = static_cast<std::uint8_t>(GetBits(8));
    } else {
      // An index past the count takes a zero of the unused part of the set.
      byte = set.followers[GetBits(set.index_bits)];
    }
    last = byte;
    if (InputEnded()) return;

    switch (state) {
      case ReduceState::kLiteral:
        if (byte == kEscape) {
          state = ReduceState::kAfterEscape;
        } else {
          PutByte(byte);
        }
        break;
      case ReduceState::kAfterEscape:
        if (byte == 0) {
          PutByte(kEscape);
          state = ReduceState::kLiteral;
        } else {
          v = byte;
          length = v & length_mask;
          state = length == length_mask ? ReduceState::kLength : ReduceState::kDistance;
        }
        break;
      case ReduceState::kLength:
        length += byte;
        state = ReduceState::kDistance;
        break;
      case ReduceState::kDistance: {
        const int distance = ((v >> (8 - factor)) & distance_high_mask) * 256 + byte + 1;
        const std::int64_t from = Total() - distance;
        for (int i = 0; i < length + kMinCopy; ++i) PutByte(EarlierByte(from + i));
        state = ReduceState::kLiteral;
        break;
      }
    }
  }
}

}  // namespace kovlin
