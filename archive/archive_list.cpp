#include "archive/archive_list.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

unsigned char AsciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

TAbArchiveList::TAbArchiveList(bool owns_items) : owns_items_(owns_items) {}

TAbArchiveList::~TAbArchiveList() { Clear(); }

std::size_t TAbArchiveList::BucketOf(std::string_view name) {
  // The ELF string hash. Folding only a-z is enough: names the comparison calls equal get the
  // same upper-cased bytes, so they share a bucket.
  std::uint32_t h = 0;
  for (const char c : name) {
    h = (h << 4) + AsciiUpper(static_cast<unsigned char>(c));
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= 0x0FFFFFFFu;
  }
  return h % kBucketCount;
}

bool TAbArchiveList::SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(static_cast<unsigned char>(a[i])) !=
        AsciiUpper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

void TAbArchiveList::File(TAbArchiveItem* item) {
  item->bucket_ = static_cast<std::uint16_t>(BucketOf(item->StoredName()));
  item->next_in_bucket_ = buckets_[item->bucket_];
  buckets_[item->bucket_] = item;
}

void TAbArchiveList::Unlink(TAbArchiveItem* item) {
  TAbArchiveItem** link = &buckets_[item->bucket_];
  while (*link != nullptr && *link != item) link = &(*link)->next_in_bucket_;
  if (*link == item) *link = item->next_in_bucket_;
  item->next_in_bucket_ = nullptr;
}

int TAbArchiveList::Add(TAbArchiveItem* item) {
  // The only step that can fail comes before any change. Growing by doubling, as push_back
  // would: reserving one more each time copies the whole list on every add.
  if (items_.size() == items_.capacity())
    items_.reserve(std::max<std::size_t>(16, items_.size() * 2));
  if (owns_items_) {
    File(item);
    item->list_index_ = static_cast<std::uint32_t>(items_.size());
  }
  items_.push_back(item);
  return Count() - 1;
}

int TAbArchiveList::Add(std::unique_ptr<TAbArchiveItem> item) {
  const int index = Add(item.get());
  // Ownership went to the list; a list that does not own its items leaves the item to the
  // caller's other references, exactly as the raw form does.
  static_cast<void>(item.release());
  return index;
}

void TAbArchiveList::Clear() {
  if (owns_items_) {
    for (TAbArchiveItem* item : items_) delete item;
  }
  items_.clear();
  // Only the items read into this list viewed the arena, and they are gone.
  arena_.Reset();
  buckets_.fill(nullptr);
}

void TAbArchiveList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

void TAbArchiveList::Delete(int index) {
  CheckIndex(index);
  TAbArchiveItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  if (!owns_items_) return;
  Unlink(item);
  for (std::size_t i = static_cast<std::size_t>(index); i < items_.size(); ++i)
    items_[i]->list_index_ = static_cast<std::uint32_t>(i);
  delete item;
}

int TAbArchiveList::Find(std::string_view name) const {
  if (!owns_items_) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (SameName(items_[i]->StoredName(), name)) return static_cast<int>(i);
    }
    return -1;
  }
  for (TAbArchiveItem* item = buckets_[BucketOf(name)]; item != nullptr;
       item = item->next_in_bucket_) {
    if (SameName(item->StoredName(), name)) return static_cast<int>(item->list_index_);
  }
  return -1;
}

bool TAbArchiveList::HasActiveName(std::string_view name, const TAbArchiveItem* ignored) const {
  const auto active_match = [&](const TAbArchiveItem* item) {
    return item != ignored && item->Action() != actDelete && SameName(item->StoredName(), name);
  };
  if (!owns_items_) return std::any_of(items_.begin(), items_.end(), active_match);
  for (TAbArchiveItem* item = buckets_[BucketOf(name)]; item != nullptr;
       item = item->next_in_bucket_) {
    if (active_match(item)) return true;
  }
  return false;
}

void TAbArchiveList::Rehash(TAbArchiveItem* item, std::string_view /*old_name*/) {
  if (!owns_items_) return;
  // The item knows the bucket it was filed in, which is the old name's bucket whenever the
  // caller's old name is right, and the true one when it is not.
  Unlink(item);
  File(item);
}

int TAbArchiveList::IndexOf(const TAbArchiveItem* item) const {
  const auto at = std::find(items_.begin(), items_.end(), item);
  return at == items_.end() ? -1 : static_cast<int>(at - items_.begin());
}

TAbArchiveItem* TAbArchiveList::Items(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

}  // namespace kovlin
