// Saving a ZIP archive: the item list with its pending actions becomes a new archive. Unchanged
// and moved entries are copied byte for byte behind a fresh local header, new ones compressed
// through the insert hooks, then the central directory and the end records follow.
//
// The new archive of a file goes to a temporary file beside it that replaces the old file by a
// rename when it is complete (archive/archive_replacement.h); an archive on a caller's stream is
// assembled in a virtual memory stream and copied over the stream's content at the end. A
// failure before that point leaves the old archive and the items as they were.
#include <algorithm>
#include <optional>
#include <vector>

#include "archive/archive_replacement.h"
#include "archive/utils/drive_queries.h"
#include "platform/write_behind_stream.h"
#include "zip/parallel_compress.h"
#include "zip/span_write_stream.h"
#include "zip/virtual_memory_stream.h"
#include "zip/zip_archive.h"
#include "zip/zip_constants.h"

namespace kovlin {
namespace {

// What a save changes on the items before it knows whether it succeeds: where each entry's
// local header is. A failed save puts it back, so the items still describe the old archive.
class SavedLayout {
 public:
  explicit SavedLayout(TAbArchiveList& items) : items_(items) {
    places_.reserve(static_cast<std::size_t>(items.Count()));
    for (int i = 0; i < items.Count(); ++i) {
      const auto& item = static_cast<const TAbZipItem&>(*items[i]);
      places_.push_back({item.StartDisk(), item.LocalHeaderOffset(), item.ExtentLimit()});
    }
  }
  void Restore() {
    for (int i = 0; i < items_.Count(); ++i) {
      auto& item = static_cast<TAbZipItem&>(*items_[i]);
      item.SetStartDisk(places_[static_cast<std::size_t>(i)].disk);
      item.SetLocalHeaderOffset(places_[static_cast<std::size_t>(i)].offset);
      item.SetExtentLimit(places_[static_cast<std::size_t>(i)].extent_limit);
    }
  }

 private:
  struct Place {
    std::uint32_t disk;
    std::int64_t offset;
    std::int64_t extent_limit;
  };
  TAbArchiveList& items_;
  std::vector<Place> places_;
};

bool Survives(TAbArchiveAction action) { return action != actFailed && action != actDelete; }

}  // namespace

void TAbZipArchive::WriteArchive() {
  // A save moves and renews entries: work prepared for the old ones is void.
  entry_plan_.reset();
  // Without items the archive is its end record alone: an empty file is no ZIP archive, and
  // every reader would refuse it. An existing archive that nothing changed stays untouched.
  if (ItemList().Count() == 0 && !IsDirty() && (is_spanned_ || Stream()->Size() > 0)) return;
  CheckSavable();

  const std::uint32_t old_stub_size = stub_size_;
  const TAbZipDirectoryFileFooter old_end_record = end_record_;
  SavedLayout layout(ItemList());
  renewed_entries_.clear();
  try {
    if (WritesSpanSet()) {
      WriteSpanSet();
    } else {
      WriteArchiveContent(
          *this, [this](kovlin::Stream& output) { WriteEntries(output); }, NewVirtualMemoryStream);
    }
  } catch (...) {
    layout.Restore();
    RestoreRenewedEntries();
    end_record_ = old_end_record;
    stub_size_ = old_stub_size;
    throw;
  }
  renewed_entries_.clear();
  FinishItems();
  bool ignored = false;
  ReportSaveProgress(100, ignored);
  ReportArchiveProgress(100, ignored);
}

// A set of volumes cannot be rewritten: its volumes may lie on disks no longer at hand.
void TAbZipArchive::CheckSavable() {
  if (is_spanned_) {
    for (int i = 0; i < ItemList().Count(); ++i) {
      if (ItemList()[i]->Action() != actFailed) ItemList()[i]->SetAction(actNone);
    }
    SetIsDirty(false);
    throw EAbZipSpanOverwrite();
  }
}

void TAbZipArchive::WriteEntries(kovlin::Stream& target) {
  // A set's volumes take each header through the span stream itself, which counts positions
  // per volume: no buffer may stand between them.
  // Headers, descriptors and directory records go out in large writes; unchanged entries of
  // the old archive are copied in the kernel where the system can.
  std::optional<WriteBehindStream> behind;
  if (span_output_ == nullptr) behind.emplace(target, 256 * 1024);
  kovlin::Stream& output = behind ? static_cast<kovlin::Stream&>(*behind) : target;
  {
    // What stands in front of the first entry (an executable, a script) stays there, and the
    // new offsets count it. Without an entry on the first disk it is taken to end where the
    // directory began; a new archive has none.
    const std::uint64_t stub_length =
        stub_size_ == kZip32Escape ? end_record_.DirectoryOffset() : stub_size_;
    if (stub_length > 0) {
      kovlin::Stream& old = *Stream();
      old.Seek(0, soBeginning);
      output.CopyFrom(old, static_cast<std::int64_t>(stub_length));
    }
    stub_size_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(stub_length, kZip32Escape));
  }
  EntryCompressionPipeline compressions(
      *this, threads_, !password_.empty(),
      [this](TAbZipItem& item, kovlin::Stream& data) { InsertItem(item, data); });
  QueueCompressions(compressions);
  const int count = ItemList().Count();
  for (int i = 0; i < count; ++i) {
    TAbZipItem& item = ZipItemAt(i);
    SetCurrentItem(&item);
    WriteEntry(item, output, compressions);
    ReportSaveStep(
        static_cast<std::uint8_t>(std::min<std::int64_t>(100, 900LL * (i + 1) / (10LL * count))));
  }
  // The items may be deleted once the save is done: no reference to one may outlive it.
  SetCurrentItem(nullptr);
  WriteCentralDirectory(output);
  if (behind) behind->Flush();
}

// Every new entry is queued before the first is written, so workers compress ahead of the
// writer. An entry given new content starts afresh here already; a failed save restores it.
void TAbZipArchive::QueueCompressions(EntryCompressionPipeline& compressions) {
  for (int i = 0; i < ItemList().Count(); ++i) {
    TAbZipItem& item = ZipItemAt(i);
    const TAbArchiveAction action = item.Action();
    if (!CompressesNewData(action)) continue;
    if (RenewsStoredItem(action)) renewed_entries_.push_back({&item, item.StartAfresh()});
    // A stream entry reads the archive's one input stream: it stays on this thread.
    compressions.Queue(item, action != actStreamAdd);
  }
}

void TAbZipArchive::WriteEntry(TAbZipItem& item, kovlin::Stream& output,
                               EntryCompressionPipeline& compressions) {
  bool descriptor_written = false;
  if (CopiesStoredData(item.Action())) {
    CopyEntry(item, output);
  } else if (CompressesNewData(item.Action())) {
    CompressEntry(item, output, compressions, descriptor_written);
  } else {
    return;  // failed, deleted, or an action this writer does not know: nothing is written
  }
  // Flag bit 3 promises a data descriptor after the data, and a copy carries the data alone:
  // every surviving entry with the bit gets exactly one, whatever its method.
  if (Survives(item.Action()) && (item.BitFlags() & kFlagDataDescriptor) != 0 &&
      !descriptor_written) {
    item.WriteDataDescriptor(output);
  }
}

// The old local header is read only for its extra block, which the new header keeps (but for
// the sub-fields the item rebuilds from its own values); everything else comes from the item.
void TAbZipArchive::CopyEntry(TAbZipItem& item, kovlin::Stream& output) {
  kovlin::Stream& old = *Stream();
  old.Seek(item.LocalHeaderOffset(), soBeginning);
  item.SetStartDisk(0);
  item.SetLocalHeaderOffset(output.Position());
  TAbZipLocalFileHeader old_header;
  old_header.LoadFromStream(old);
  if (item.LocalExtra().Count() == 0) item.LocalExtra().Assign(old_header.ExtraField());
  item.WriteLocalHeader(output);
  if (item.PackedSize() > 0) output.CopyFrom(old, item.PackedSize());
}

// The data is compressed into a stream of its own first, so that the local header can carry
// the final sizes and CRC-32. A failure of the source (it cannot be opened or read, the
// handler stopped its deflation) is that entry's alone and happens before anything of it is
// written: a new entry is dropped, a freshened or replaced one keeps its old content. An abort
// of the user and a failure to write the output end the save.
void TAbZipArchive::CompressEntry(TAbZipItem& item, kovlin::Stream& output,
                                  EntryCompressionPipeline& compressions,
                                  bool& descriptor_written) {
  const TAbArchiveAction action = item.Action();
  const bool renews = RenewsStoredItem(action);
  std::unique_ptr<TAbVirtualMemoryStream> data;
  try {
    data = compressions.Take(item);
  } catch (const EAbUserAbort&) {
    throw;
  } catch (const std::exception& failure) {
    const TAbProcessType type = !renews ? ptAdd : action == actFreshen ? ptFreshen : ptReplace;
    // The source's failures are told as such; one of the system (the swap folder is full) comes
    // with the system's reason, so that no readable file is blamed for it.
    const auto report = [&] {
      if (dynamic_cast<const IoError*>(&failure) != nullptr) {
        ReportItemException(&item, type, failure);
      } else {
        ReportItemFailure(&item, type, ecFileOpenError, 0);
      }
    };
    if (!renews) {
      item.SetAction(actDelete);
      report();
      return;
    }
    const auto renewed =
        std::find_if(renewed_entries_.begin(), renewed_entries_.end(),
                     [&item](const RenewedEntry& entry) { return entry.item == &item; });
    item.RestoreEntry(std::move(renewed->previous));
    renewed_entries_.erase(renewed);
    report();
    CopyEntry(item, output);
    return;
  }
  if (span_output_ != nullptr) {
    WriteSpanLocalHeader(item);
  } else {
    item.SetStartDisk(0);
    item.SetLocalHeaderOffset(output.Position());
    item.WriteLocalHeader(output);
  }
  data->Seek(0, soBeginning);
  if (data->Size() > 0) output.CopyFrom(*data, data->Size());
  if ((item.BitFlags() & kFlagDataDescriptor) != 0) {
    item.WriteDataDescriptor(output);
    descriptor_written = true;
  }
}

// A save that fails leaves the items describing the old archive, the renewed ones included.
void TAbZipArchive::RestoreRenewedEntries() {
  for (auto renewed = renewed_entries_.rbegin(); renewed != renewed_entries_.rend(); ++renewed)
    renewed->item->RestoreEntry(std::move(renewed->previous));
  renewed_entries_.clear();
}

void TAbZipArchive::WriteCentralDirectory(kovlin::Stream& output) {
  end_record_.SetDiskNumber(0);
  end_record_.SetStartDiskNumber(0);
  end_record_.SetDirectoryOffset(static_cast<std::uint64_t>(output.Position()));
  if (span_output_ != nullptr) {
    end_record_.SetDiskNumber(span_output_->CurrentImage());
    end_record_.SetStartDiskNumber(span_output_->CurrentImage());
  }
  std::uint64_t directory_size = 0;
  std::uint64_t entries = 0;
  std::uint64_t entries_on_disk = 0;
  std::vector<std::uint8_t> record;
  for (int i = 0; i < ItemList().Count(); ++i) {
    const auto& item = static_cast<const TAbZipItem&>(*ItemList()[i]);
    if (!Survives(item.Action())) continue;
    record.clear();
    item.AppendDirectoryEntry(record);
    if (span_output_ != nullptr) {
      WriteSpanDirectoryRecord(record, entries_on_disk, entries);
    } else {
      output.WriteBuffer(record.data(), static_cast<std::int64_t>(record.size()));
    }
    directory_size += record.size();
    ++entries;
    ++entries_on_disk;
  }
  end_record_.SetDirectorySize(directory_size);
  end_record_.SetEntriesOnDisk(entries_on_disk);
  end_record_.SetTotalEntries(entries);
  if (span_output_ != nullptr) {
    WriteSpanEndRecords(entries_on_disk);
  } else {
    record.clear();
    end_record_.AppendTo(record, output.Position());
    output.WriteBuffer(record.data(), static_cast<std::int64_t>(record.size()));
  }
  is_spanned_ = end_record_.DiskNumber() > 0;
}

// The list is walked from the end, so deleting an item never moves one still to be visited.
void TAbZipArchive::FinishItems() {
  for (int i = ItemList().Count() - 1; i >= 0; --i) {
    TAbArchiveItem* item = ItemList()[i];
    if (item->Action() == actDelete) {
      ItemList().Delete(i);
    } else if (item->Action() != actFailed) {
      item->SetAction(actNone);
    }
  }
}

void TAbZipArchive::ReportSaveStep(std::uint8_t percent) {
  bool save_abort = false;
  ReportSaveProgress(percent, save_abort);
  bool archive_abort = false;
  ReportArchiveProgress(percent, archive_abort);
  if (save_abort || archive_abort) throw EAbUserAbort();
}

}  // namespace kovlin
