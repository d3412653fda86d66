#include "containers/compressed_archive.h"

#include "archive/archive_paths.h"
#include "archive/archive_replacement.h"
#include "archive/errors.h"
#include "archive/extract_target_file.h"
#include "platform/exceptions.h"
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

namespace {

// The compressed file as the decoder reads it, telling how far it has come.
class WatchedFile : public kovlin::Stream {
 public:
  WatchedFile(kovlin::Stream& file, std::atomic<std::int64_t>& position)
      : file_(file), position_(position) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    const std::int64_t got = file_.Read(buffer, count);
    position_.store(file_.Position());
    return got;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    return file_.Write(buffer, count);
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    return file_.Seek(offset, origin);
  }

 private:
  kovlin::Stream& file_;
  std::atomic<std::int64_t>& position_;
};

}  // namespace

void CompressedArchive::UseTarView() {
  if (tar_view_) return;
  file_stream_ = Stream();
  owned_file_stream_ = ReleaseStream();
  // A new view each time: a save may have put a new file in place.
  file_size_ = file_stream_->Size();
  file_read_->store(0);
  ContentDecoding decode = file_size_ > 0 ? ContentDecoder() : nullptr;
  tar_stream_ = std::make_unique<DecodedContentStream>(
      [decode, read = file_read_, &file = *file_stream_](kovlin::Stream& destination) {
        if (!decode) return;  // an empty file holds an empty tar
        WatchedFile watched(file, *read);
        decode(watched, destination);
      });
  tar_content_size_ = -1;
  SetStream(tar_stream_.get());
  tar_view_ = true;
}

std::int64_t CompressedArchive::TarContentSize() {
  if (tar_content_size_ >= 0) return tar_content_size_;
  try {
    tar_content_size_ = tar_stream_->Size();
  } catch (const std::exception&) {
    tar_content_size_ = tar_stream_->DecodedSize();
    if (!ReadDamage()) SetReadDamage(std::current_exception());
  }
  return tar_content_size_;
}

void CompressedArchive::UseFileView() {
  if (!tar_view_) return;
  // The decoder reads the file: it stops before anyone else does.
  tar_stream_->Stop();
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
    if (has_content) ReadTarFileHeader();
    UseTarView();
    TAbTarArchive::ReadDirectory();
    // The rest of the content too (the end blocks and what pads them): the compressed file's
    // own checks come at its end, and a damaged file is reported once its entries before the
    // damage are listed, as the archive's read damage (a file cut short is a tar that ends
    // early, never a plain file).
    static_cast<void>(TarContentSize());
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
  std::unique_ptr<ExtractTargetFile> target;
  try {
    target = std::make_unique<ExtractTargetFile>(file_name, TakeTargetFoundAbsent(file_name));
    DecompressContent(*target);
    StampExtractedFile(item, *target);
    target->Commit();
  } catch (const EAbUserAbort&) {
    SetStatus(statInvalid);
    throw;
  } catch (const std::exception&) {
    SetAsideBrokenFile(std::move(target), item);
    throw;
  }
}

void CompressedArchive::TestEntry(int index) {
  if (TarMode()) {
    // Reading the directory decoded the whole content, checked it against the compressed
    // file's checksums and every header against its own: what is left to check is that each
    // entry's data is all there. Reading the headers again would decode everything again.
    CheckEntryIsWhole(TarItemAt(index), TarContentSize());
    CheckEntryExtracts(index);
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

void CompressedArchive::LoadAndExtract(const std::string& mask, const std::string& exclusion) {
  if (TarMode()) {
    LoadAndExtractInOneWalk(mask, exclusion);
  } else {
    TAbTarArchive::LoadAndExtract(mask, exclusion);
  }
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

namespace kovlin {

void CompressedArchive::WriteTarContent(const std::function<void(kovlin::Stream&)>& write_entries) {
  UseTarView();
  // The kept entries come from the old file, decoded as they are copied, while the new file is
  // written: the decoder keeps the old file to itself until the new content is complete.
  auto write_file = [this, &write_entries](kovlin::Stream& output) {
    const std::unique_ptr<ContentEncoder> encoder = OpenContentEncoder(output);
    write_entries(*encoder);
    encoder->Finish();
  };
  if (owned_file_stream_ != nullptr && dynamic_cast<FileStream*>(owned_file_stream_.get())) {
    // The file the archive opened: the new one is written beside it and renamed over it.
    ArchiveReplacement replacement(ArchivePath(), IsUnsavedNewFile());
    write_file(replacement.Output());
    UseFileView();
    try {
      SetOwnedStream(replacement.Commit());
    } catch (...) {
      UseTarView();
      throw;
    }
  } else {
    // A caller's stream: the new file is gathered first, then written over it.
    const std::unique_ptr<kovlin::Stream> scratch = NewVirtualMemoryStream(TempDirectory());
    write_file(*scratch);
    UseFileView();
    try {
      kovlin::Stream& file = *Stream();
      file.SetSize(0);
      file.SetPosition(0);
      const std::int64_t size = scratch->Size();
      scratch->SetPosition(0);
      if (size > 0) file.CopyFrom(*scratch, size);
    } catch (...) {
      UseTarView();
      throw;
    }
  }
  // The entries' new places are in the new file's content.
  UseTarView();
}

}  // namespace kovlin
