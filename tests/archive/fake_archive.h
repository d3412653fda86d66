// A small in-memory archive format for testing the archive base: items are plain
// TAbArchiveItems (folders end with "/"), the "archive" is a list of (name, content) pairs, and
// every format operation is recorded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/errors.h"
#include "archive/utils/file_info.h"
#include "archive/utils/folders.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace kovlin::test {

// An item counts as a folder only when its stored name ends in "/"; an empty name never does.
class FakeItem : public TAbArchiveItem {
 public:
  bool IsFolder() const override {
    const std::string name = StoredName();
    return !name.empty() && name.back() == '/';
  }
};

// Records one OnProcessItemFailure call; the defaulted == lets tests compare whole vectors of
// failures.
struct Failure {
  std::string name;
  TAbProcessType process_type;
  TAbErrorClass error_class;
  int error_code;
  bool operator==(const Failure&) const = default;
};

class FakeArchive : public TAbArchive {
 public:
  explicit FakeArchive(const std::string& archive_name = "archive.fake")
      : TAbArchive(&stream_, archive_name) {
    // Every failure is recorded with the item's stored name at the time it was reported, which for
    // a refused move is the old name.
    OnProcessItemFailure = [this](TAbArchive*, TAbArchiveItem* item, TAbProcessType type,
                                  TAbErrorClass error_class, int code) {
      failures.push_back({item->StoredName(), type, error_class, code});
    };
  }

  // Entries a ReadDirectory call finds.
  void PutEntry(const std::string& name, const std::string& content) {
    stored.emplace_back(name, content);
  }
  // Lists an item as ReadDirectory would, with an action.
  TAbArchiveItem* List(const std::string& name, TAbArchiveAction action = actNone,
                       const std::string& content = "") {
    auto item = std::make_unique<FakeItem>();
    item->SetStoredName(name);
    item->SetDiskPath(name);
    item->SetAction(action);
    // ExtractEntryToFile reads its bytes from contents, keyed by stored name; listing the same
    // name again replaces the earlier content.
    contents[name] = content;
    TAbArchiveItem* raw = item.get();
    ItemList().Add(std::move(item));
    return raw;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < Count(); ++i) names.push_back(ItemList().Items(i)->StoredName());
    return names;
  }

  // When fail_new_item is set, the call throws before any item is made. Otherwise the stored name
  // comes from MakeStoredName, so store options and DOS mode apply. Date and size are set only
  // when GetFileInfo succeeds and otherwise keep their defaults.
  std::unique_ptr<TAbArchiveItem> NewItemForFile(const std::string& file_name) override {
    if (fail_new_item) throw EAbFileNotFound();
    auto item = std::make_unique<FakeItem>();
    item->SetDiskPath(ExpandPath(file_name));
    item->SetStoredName(MakeStoredName(file_name));
    FileInfo info;
    if (GetFileInfo(file_name, info)) {
      item->SetModifiedAt(info.modified);
      item->SetUnpackedSize(info.size);
    }
    return item;
  }
  void ExtractEntryToFile(int index, const std::string& file_name) override {
    TAbArchiveItem* item = ItemList().Items(index);
    // The extraction is recorded before the failure check, so a failing item still shows up in
    // extracted.
    extracted.push_back(item->StoredName() + " -> " + file_name);
    if (item->StoredName() == fail_extract_of) throw EAbZipBadCRC();
    if (item->IsFolder()) {
      ForceFolders(file_name);
      return;
    }
    // Never through a link standing at the target.
    DeleteFile(file_name);
    FileStream out(file_name, FileMode::kCreate);
    // operator[] inserts an empty entry for a name that has no content, so such an item extracts
    // as an empty file.
    const std::string& content = contents[item->StoredName()];
    out.WriteBuffer(content.data(), static_cast<std::int64_t>(content.size()));
  }
  void ExtractEntryToStream(int, kovlin::Stream&) override {}
  void ReadDirectory() override {
    // The call is recorded before the failure check, so a failed read still appears in calls.
    calls.push_back("ReadDirectory");
    if (fail_read) throw EAbZipInvalid();
    for (const auto& [name, content] : stored) List(name, actNone, content);
  }
  void WriteArchive() override {
    calls.push_back("WriteArchive");
    written.clear();
    // The loop runs backwards so that Delete cannot shift items that have not been visited yet.
    // Deleted items are removed, failed items keep actFailed, and all others are reset to actNone.
    for (int i = Count() - 1; i >= 0; --i) {
      TAbArchiveItem* item = ItemList().Items(i);
      if (item->Action() == actDelete) {
        ItemList().Delete(i);
      } else if (item->Action() != actFailed) {
        item->SetAction(actNone);
      }
    }
    // written lists the surviving names in order, except items that are still marked actFailed.
    for (int i = 0; i < Count(); ++i) {
      if (ItemList().Items(i)->Action() != actFailed)
        written.push_back(ItemList().Items(i)->StoredName());
    }
  }
  void TestEntry(int) override {}
  bool SupportsEmptyFolders() const override { return supports_folders; }

  using TAbArchive::NeedsFreshen;
  using TAbArchive::PrepareTargetPath;
  using TAbArchive::ResolveDiskPath;

  // These flags drive the format hooks: folder support, forced read, new-item and extraction
  // failures.
  bool supports_folders = true;
  bool fail_read = false;
  bool fail_new_item = false;
  std::string fail_extract_of;
  std::vector<std::pair<std::string, std::string>> stored;
  std::map<std::string, std::string> contents;
  std::vector<std::string> calls;
  std::vector<std::string> written;
  std::vector<std::string> extracted;
  std::vector<Failure> failures;

 private:
  MemoryStream stream_;
};

}  // namespace kovlin::test
