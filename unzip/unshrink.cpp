// Method 1, shrinking: LZW with codes of 9 to 13 bits, least significant bit first. Code 256 is
// the escape: followed by 1 it widens the codes by one bit, followed by 2 it frees every code that
// is no other code's parent (a partial clear). New codes take the lowest free slot from 257 up.
#include <array>
#include <memory>

#include "archive/errors.h"
#include "unzip/unzip_helper.h"

namespace kovlin {
namespace {

constexpr int kCodeCount = 8192;  // 13 bits
constexpr int kFirstFreeCode = 257;
constexpr int kEscapeCode = 256;
constexpr int kInitialCodeSize = 9;
constexpr int kMaxCodeSize = 13;
static_assert(1 << kMaxCodeSize == kCodeCount);
constexpr std::int16_t kFree = -1;
// A code's string is at most one byte longer than its parent's, so a well-formed chain never
// holds more bytes than there are codes; a longer one is damaged data (or a loop of parents).
constexpr int kStackSize = kCodeCount + 1;

// 16 KiB + 8 KiB + 8 KiB, as the format bounds them.
struct ShrinkTables {
  std::array<std::int16_t, kCodeCount + 1> parent;  // kFree for a free code
  std::array<std::uint8_t, kCodeCount + 1> suffix;
  std::array<std::uint8_t, kStackSize> stack;  // a code's string, last byte first
  std::array<bool, kCodeCount + 1> leaf;       // scratch of the partial clear
};

int LowestFreeCode(const ShrinkTables& tables, int from) {
  int code = from;
  while (code < kCodeCount && tables.parent[static_cast<std::size_t>(code)] != kFree) ++code;
  return code;
}

// Frees the codes below next_free that no code of that range names as its parent; returns the
// new next free code. Free codes stay free: a free code named as a parent (which only damaged
// data does) is not brought back to life.
int PartialClear(ShrinkTables& tables, int next_free) {
  auto& parent = tables.parent;
  for (int code = kFirstFreeCode; code < next_free; ++code) {
    tables.leaf[static_cast<std::size_t>(code)] = parent[static_cast<std::size_t>(code)] != kFree;
  }
  for (int code = kFirstFreeCode; code < next_free; ++code) {
    const int p = parent[static_cast<std::size_t>(code)];
    if (p >= kFirstFreeCode) tables.leaf[static_cast<std::size_t>(p)] = false;
  }
  for (int code = kFirstFreeCode; code < next_free; ++code) {
    if (tables.leaf[static_cast<std::size_t>(code)]) parent[static_cast<std::size_t>(code)] = kFree;
  }
  return LowestFreeCode(tables, kFirstFreeCode);
}

}  // namespace

void TAbUnzipHelper::Unshrink() {
  auto tables = std::make_unique<ShrinkTables>();
  auto& parent = tables->parent;
  auto& suffix = tables->suffix;
  auto& stack = tables->stack;
  parent.fill(kFree);
  suffix.fill(0);
  for (int code = 0; code < 256; ++code) {
    parent[static_cast<std::size_t>(code)] = 0;
    suffix[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(code);
  }
  int code_size = kInitialCodeSize;
  int next_free = kFirstFreeCode;

  int previous = static_cast<int>(GetBits(code_size));
  if (InputEnded()) return;
  // The first byte of the last string written: a code not defined yet stands for the previous
  // string followed by this byte (the encoder's KwKwK case).
  std::uint8_t first_byte = static_cast<std::uint8_t>(previous);
  PutByte(first_byte);

  while (!InputEnded()) {
    int code = static_cast<int>(GetBits(code_size));
    while (code == kEscapeCode && !InputEnded()) {
      const std::uint32_t subcode = GetBits(code_size);
      if (subcode == 1) {
        if (++code_size > kMaxCodeSize) throw EAbReadError();
      } else if (subcode == 2) {
        next_free = PartialClear(*tables, next_free);
      }
      code = static_cast<int>(GetBits(code_size));
    }
    if (InputEnded()) return;
    const int incoming = code;

    int depth = 0;
    auto push = [&](std::uint8_t byte) {
      if (depth == kStackSize) throw EAbReadError();
      stack[static_cast<std::size_t>(depth++)] = byte;
    };
    if (parent[static_cast<std::size_t>(code)] == kFree) {
      push(first_byte);
      code = previous;
    }
    while (code >= kFirstFreeCode) {
      const int up = parent[static_cast<std::size_t>(code)];
      if (up == kFree) {
        push(first_byte);
        code = previous;
      } else {
        push(suffix[static_cast<std::size_t>(code)]);
        code = up;
      }
    }
    first_byte = suffix[static_cast<std::size_t>(code)];
    PutByte(first_byte);
    while (depth > 0) PutByte(stack[static_cast<std::size_t>(--depth)]);

    if (next_free < kCodeCount) {
      parent[static_cast<std::size_t>(next_free)] = static_cast<std::int16_t>(previous);
      suffix[static_cast<std::size_t>(next_free)] = first_byte;
      next_free = LowestFreeCode(*tables, next_free + 1);
    }
    previous = incoming;
  }
}

}  // namespace kovlin
