// The enumerations of the archive model and the option sets built on them. Every value is 8 bits
// wide and the order of the values is part of the contract: formats store some of them, and the
// log maps process types onto log types by position.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kovlin {

// The change an item waits for until the archive is written next.
//   actAdd, actFreshen, actReplace, actStreamAdd: the writer compresses new data;
//   actNone, actMove: the writer copies the stored data;
//   actFailed, actDelete: the writer skips the item.
enum TAbArchiveAction : std::uint8_t {
  actFailed = 0,
  actNone = 1,
  actAdd = 2,
  actDelete = 3,
  actFreshen = 4,
  actMove = 5,
  actReplace = 6,
  actStreamAdd = 7,
};

// What the writer of every format does with an item of each action: exactly one holds.
constexpr bool CompressesNewData(TAbArchiveAction action) {
  return action == actAdd || action == actFreshen || action == actReplace || action == actStreamAdd;
}
constexpr bool CopiesStoredData(TAbArchiveAction action) {
  return action == actNone || action == actMove;
}
constexpr bool SkipsItem(TAbArchiveAction action) {
  return action == actFailed || action == actDelete;
}
// Whether the new data takes the place of an entry the archive already holds (a fresher or
// replacing file), which a failure to compress it may leave in place.
constexpr bool RenewsStoredItem(TAbArchiveAction action) {
  return action == actFreshen || action == actReplace;
}

enum TAbArchiveStatus : std::uint8_t {
  statInvalid = 0,  // a format found the archive unusable; only a successful Load leaves this
  statIdle = 1,
};

enum TAbProcessType : std::uint8_t {
  ptAdd,
  ptDelete,
  ptExtract,
  ptFreshen,
  ptMove,
  ptReplace,
  ptFoundUnhandled,
};

enum TAbStoreOption : std::uint8_t {
  soStripDrive,  // drop a "C:" or share prefix from stored names
  soStripPath,   // keep only the file name
  soRemoveDots,  // drop leading "../" steps
  soRecurse,     // search subfolders when adding; find freshen sources below the base folder
  soFreshen,     // an add of an existing name freshens that item instead of failing
  soReplace,     // an add of an existing name replaces that item instead of failing
};

enum TAbExtractOption : std::uint8_t {
  eoCreateDirs,   // create missing folders (and extract folder items)
  eoRestorePath,  // keep the stored folders below the base folder
  // keep what a failed entry decoded, as NAME.broken beside where it would have stood (a
  // failed entry otherwise leaves nothing)
  eoKeepBroken,
};

// One per process type in the same order, plus the entry that opens a log.
enum TAbLogType : std::uint8_t {
  logAdd,
  logDelete,
  logExtract,
  logFreshen,
  logMove,
  logReplace,
  logStart,
  logUnhandled,
  // The archive could be read only up to a damaged place (its cause is on the line).
  logDamaged,
};

// A set of options of one enumeration, bit n standing for the value n.
template <typename Option>
class TAbOptionSet {
 public:
  constexpr TAbOptionSet() = default;
  constexpr TAbOptionSet(std::initializer_list<Option> options) {
    for (Option option : options) bits_ |= Bit(option);
  }
  static constexpr TAbOptionSet FromBits(std::uint8_t bits) {
    TAbOptionSet set;
    set.bits_ = bits;
    return set;
  }

  constexpr bool Has(Option option) const { return (bits_ & Bit(option)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint8_t Bits() const { return bits_; }

  constexpr TAbOptionSet& Include(Option option) {
    bits_ |= Bit(option);
    return *this;
  }
  constexpr TAbOptionSet& Exclude(Option option) {
    bits_ &= static_cast<std::uint8_t>(~Bit(option));
    return *this;
  }

  friend constexpr TAbOptionSet operator+(TAbOptionSet set, Option option) {
    return set.Include(option);
  }
  friend constexpr TAbOptionSet operator-(TAbOptionSet set, Option option) {
    return set.Exclude(option);
  }
  friend constexpr bool operator==(TAbOptionSet a, TAbOptionSet b) { return a.bits_ == b.bits_; }

 private:
  static constexpr std::uint8_t Bit(Option option) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(option));
  }

  std::uint8_t bits_ = 0;
};

using TAbStoreOptions = TAbOptionSet<TAbStoreOption>;
using TAbExtractOptions = TAbOptionSet<TAbExtractOption>;
// What eoKeepBroken appends to a failed entry's name.
inline constexpr char kBrokenSuffix[] = ".broken";

static_assert(TAbStoreOptions{soStripDrive, soReplace}.Bits() == 0x21);
static_assert(TAbExtractOptions{eoRestorePath}.Bits() == 0x02);

}  // namespace kovlin
