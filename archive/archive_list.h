// The items of an archive in entry order, with a hash on the stored name so that duplicate
// checks and look-ups by name cost one short chain walk, not a scan of the archive.
//
// Names compare with the letters a-z folded to upper case and every other byte exact: "Ä" and
// "ä" are different names that share a bucket.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_item.h"
#include "archive/item_arena.h"

namespace kovlin {

class TAbArchiveList {
 public:
  // 1021 is prime, so names that differ only in a few low bits still spread over the buckets.
  static constexpr std::size_t kBucketCount = 1021;
  static_assert(kBucketCount <= 65536, "an item keeps its bucket in 16 bits");

  // An owning list frees its items and keeps the hash; a list that does not own them does
  // neither, and every look-up is then a linear scan. Archives always own their list.
  explicit TAbArchiveList(bool owns_items = true);
  ~TAbArchiveList();
  TAbArchiveList(const TAbArchiveList&) = delete;
  TAbArchiveList& operator=(const TAbArchiveList&) = delete;

  // Appends the item and files it at the head of its bucket (newest first); an owning list
  // takes ownership. Returns its index.
  int Add(TAbArchiveItem* item);
  int Add(std::unique_ptr<TAbArchiveItem> item);
  // Makes room for that many items in all, so that a list whose size is known grows once.
  void Reserve(std::size_t count) { items_.reserve(count); }
  // Frees every item (when owning), empties the list and every bucket.
  void Clear();
  // Unlinks exactly that item from its chain, frees it (when owning) and removes it from the
  // list; later items move down by one.
  void Delete(int index);
  // The index of an item of that name, -1 when none: the most recently filed one when owning,
  // the first in entry order otherwise.
  int Find(std::string_view name) const;
  // Whether an item of that name exists whose action is not actDelete. An ignored item (the one
  // being renamed, say) does not count.
  bool HasActiveName(std::string_view name, const TAbArchiveItem* ignored = nullptr) const;
  // Files the item under its current stored name after it changed from the old one.
  void Rehash(TAbArchiveItem* item, std::string_view old_name);

  // The index of the item, -1 when the list does not hold it. The pointer is only compared,
  // never followed, so it may name an item that a write has freed meanwhile.
  int IndexOf(const TAbArchiveItem* item) const;

  // Raise an Exception "List index out of bounds (n)" for a bad index.
  TAbArchiveItem* Items(int index) const;
  TAbArchiveItem* operator[](int index) const { return Items(index); }
  int Count() const { return static_cast<int>(items_.size()); }
  bool OwnsItems() const { return owns_items_; }
  // Where a format reading its directory keeps the names, extra blocks and comments of the
  // items it adds here; reset by Clear, so only items of an owning list may view it.
  TAbItemArena& Arena() { return arena_; }

  // The bucket of a name: the ELF hash of its upper-cased bytes, modulo the bucket count.
  static std::size_t BucketOf(std::string_view name);
  // Equal up to the case of a-z.
  static bool SameName(std::string_view a, std::string_view b);

 private:
  void CheckIndex(int index) const;
  // Files the item at the head of its name's bucket; takes it out of the bucket it was filed in.
  void File(TAbArchiveItem* item);
  void Unlink(TAbArchiveItem* item);

  TAbItemArena arena_;
  std::vector<TAbArchiveItem*> items_;
  bool owns_items_;
  std::array<TAbArchiveItem*, kBucketCount> buckets_{};
};

}  // namespace kovlin
