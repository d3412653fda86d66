#include "containers/compressed_archive.h"

#include "archive/archive_paths.h"
#include "archive/archive_replacement.h"
#include "archive/errors.h"
#include "archive/extract_target_file.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "unzip/bit_bucket_stream.h"
#include "zip/virtual_memory_stream.h"

namespace kovlin {

CompressedArchive::CompressedArchive(const std::string& file_name, FileMode mode)
    : TAbTarArchive(file_name, mode) {}

CompressedArchive::CompressedArchive(kovlin::Stream* stream, const std::string& archive_name)
    : TAbTarArchive(stream, archive_name) {}

CompressedArchive::~CompressedArchive() {
  // The tar entries go with the tar stream; the base then frees the file's stream.
  ItemList().Clear();
  UseFileView();
}

void CompressedArchive::UseTarView() {
  if (tar_view_) return;
  if (!tar_stream_) {
    tar_stream_ = std::make_unique<TAbVirtualMemoryStream>();
    tar_stream_->SetSwapFolder(TempDirectory());
  }
  file_stream_ = Stream();
  owned_file_stream_ = ReleaseStream();
  SetStream(tar_stream_.get());
  tar_view_ = true;
}

void CompressedArchive::UseFileView() {
  if (!tar_view_) return;
  if (owned_file_stream_) {
    SetOwnedStream(std::move(owned_file_stream_));
  } else {
    SetStream(file_stream_);
  }
  file_stream_ = nullptr;
  tar_view_ = false;
}

void CompressedArchive::ModeChanged(bool was_tar_mode) {
  if (TarMode() == was_tar_mode || !listed_) return;
  ItemList().Clear();
  ReadDirectory();
}

void CompressedArchive::SetHoldsTar(bool value) {
  const bool was_tar_mode = TarMode();
  holds_tar_ = value;
  ModeChanged(was_tar_mode);
}

void CompressedArchive::SetPresentTarEntries(bool value) {
  const bool was_tar_mode = TarMode();
  present_tar_entries_ = value;
  ModeChanged(was_tar_mode);
}

void CompressedArchive::ReadDirectory() {
  ItemList().Clear();
  UseFileView();
  const bool has_content = FileContent().Size() > 0;
  if (TarMode()) {
    UseTarView();
    tar_stream_->SetSize(0);
    if (has_content) {
      DecompressContent(*tar_stream_);
      tar_stream_->SetPosition(0);
    }
    TAbTarArchive::ReadDirectory();
  } else if (has_content) {
    ReadPlainDirectory();
  }
  listed_ = true;
  bool ignored = false;
  ReportArchiveProgress(100, ignored);
  SetIsDirty(false);
}

void CompressedArchive::ExtractEntryToStream(int index, kovlin::Stream& stream) {
  if (TarMode()) {
    TAbTarArchive::ExtractEntryToStream(index, stream);
    return;
  }
  static_cast<void>(ItemList().Items(index));  // raises for an index out of bounds
  DecompressContent(stream);
}

void CompressedArchive::ExtractEntryToFile(int index, const std::string& file_name) {
  if (TarMode()) {
    TAbTarArchive::ExtractEntryToFile(index, file_name);
    return;
  }
  TAbArchiveItem& item = *ItemList().Items(index);
  try {
    ExtractTargetFile target(file_name);
    DecompressContent(target);
    StampExtractedFile(item, target);
    target.Commit();
  } catch (const EAbUserAbort&) {
    SetStatus(statInvalid);
    throw;
  }
}

void CompressedArchive::TestEntry(int index) {
  if (TarMode()) {
    TAbTarArchive::TestEntry(index);
    return;
  }
  static_cast<void>(ItemList().Items(index));
  kovlin::Stream& file = FileContent();
  const std::int64_t position = file.Position();
  CheckFileStart();
  TAbBitBucketStream sink(1024);
  DecompressContent(sink);
  file.SetPosition(position);
}

std::string CompressedArchive::MakeStoredName(const std::string& disk_name) {
  return TarMode() ? TAbTarArchive::MakeStoredName(disk_name) : PlainStoredName(disk_name);
}

std::unique_ptr<TAbArchiveItem> CompressedArchive::NewItemForFile(const std::string& file_name) {
  if (TarMode()) {
    UseTarView();
    return TAbTarArchive::NewItemForFile(file_name);
  }
  std::unique_ptr<TAbArchiveItem> item = NewPlainItem();
  item->SetStoredName(MakeStoredName(file_name));
  item->SetDiskPath(ExpandPath(file_name));
  item->SetPackedSize(0);
  item->SetCrc32(0);
  return item;
}

void CompressedArchive::AddItem(std::unique_ptr<TAbArchiveItem> item) {
  if (!TarMode()) {
    for (int i = 0; i < Count(); ++i) {
      const TAbArchiveItem& held = *ItemList().Items(i);
      if (SkipsItem(held.Action())) continue;
      if (TAbArchiveList::SameName(held.StoredName(), item->StoredName())) continue;
      throw EAbGzipException("A compressed file holds one file only: \"" + item->StoredName() +
                             "\" cannot join \"" + held.StoredName() + "\"");
    }
  }
  TAbTarArchive::AddItem(std::move(item));
}

void CompressedArchive::WriteKeptContent(TAbArchiveItem&, kovlin::Stream& output) {
  kovlin::Stream& file = FileContent();
  const std::int64_t size = file.Size();
  file.SetPosition(0);
  if (size > 0) output.CopyFrom(file, size);
}

void CompressedArchive::TakeFileDetails(TAbArchiveItem&, const std::string&) {}

void CompressedArchive::StampExtractedFile(TAbArchiveItem&, ExtractTargetFile&) {}

TAbArchiveItem* CompressedArchive::PlainItemToWrite() const {
  for (int i = 0; i < Count(); ++i) {
    TAbArchiveItem* item = ItemList().Items(i);
    if (!SkipsItem(item->Action())) return item;
  }
  return nullptr;
}

void CompressedArchive::WritePlainFile(kovlin::Stream& output) {
  TAbArchiveItem* item = PlainItemToWrite();
  if (item == nullptr) return;  // nothing left: an empty file
  SetCurrentItem(item);
  switch (item->Action()) {
    case actNone:
    case actMove:
      WriteKeptContent(*item, output);
      break;
    case actAdd:
    case actFreshen:
    case actReplace:
    case actStreamAdd:
      try {
        if (item->Action() == actStreamAdd) {
          kovlin::Stream* input = InStream();
          if (input == nullptr) throw EAbGzipInvalid();
          item->SetUnpackedSize(input->Size());
          input->SetPosition(0);
          CompressContent(*input, output, item);
        } else {
          const std::string path = DiskPathFromBase(BaseDirectory(), item->DiskPath());
          TakeFileDetails(*item, path);
          FileStream source(path, FileMode::kOpenRead);
          item->SetUnpackedSize(source.Size());
          CompressContent(source, output, item);
        }
      } catch (const std::exception&) {
        output.SetSize(0);
        output.SetPosition(0);
        const bool had_content = RenewsStoredItem(item->Action());
        ReportItemFailure(item, ptAdd, ecFileOpenError, 0);
        // A file that was to be renewed keeps its old content rather than vanish.
        if (had_content && FileContent().Size() > 0) {
          WriteKeptContent(*item, output);
          item->SetAction(actNone);
        } else {
          item->SetAction(actDelete);
        }
      }
      break;
    case actDelete:
    case actFailed:
      break;
  }
  SetCurrentItem(nullptr);
}

void CompressedArchive::WriteArchive() {
  if (TarMode()) {
    UseTarView();
    // As the tar archive would: an unchanged archive without entries stays as it is.
    if (Count() == 0 && !IsDirty() && FileContent().Size() > 0) return;
    TAbTarArchive::WriteArchive();
    UseFileView();
    try {
      WriteArchiveContent(
          *this,
          [this](kovlin::Stream& output) {
            tar_stream_->SetPosition(0);
            CompressContent(*tar_stream_, output, nullptr);
          },
          NewVirtualMemoryStream);
    } catch (...) {
      UseTarView();
      throw;
    }
    UseTarView();
    return;
  }
  WriteArchiveContent(
      *this, [this](kovlin::Stream& output) { WritePlainFile(output); }, NewVirtualMemoryStream);
  // The listing follows what was written: sizes, checksum and time as a reader sees them.
  ItemList().Clear();
  if (FileContent().Size() > 0) ReadPlainDirectory();
  SetIsDirty(false);
  bool ignored = false;
  ReportSaveProgress(100, ignored);
  ReportArchiveProgress(100, ignored);
}

}  // namespace kovlin
