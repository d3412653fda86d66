// The ZIP archive's side of sets of volumes (split files or spanned disks): finding the last
// disk, reading a set through a span read stream, and writing a new set through a span write
// stream, where no local header and no directory record is ever cut in two by a volume's end.
#include <array>
#include <climits>
#include <string>

#include "archive/errors.h"
#include "archive/utils/drive_queries.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/little_endian.h"
#include "zip/span_read_stream.h"
#include "zip/span_write_stream.h"
#include "zip/zip_archive.h"
#include "zip/zip_constants.h"
#include "zip/zip_open.h"

namespace kovlin {
namespace {

// A place the set's records declare, in the signed range a stream takes.
std::int64_t DeclaredOffset(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(INT64_MAX)) throw EAbZipInvalid();
  return static_cast<std::int64_t>(value);
}

void WriteSignature(kovlin::Stream& stream, std::uint32_t signature) {
  std::vector<std::uint8_t> bytes;
  LittleEndianWriter(bytes).U32(signature);
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

std::int64_t TAbZipArchive::LocateEndRecordOnLastDisk(std::uint32_t first_bytes) {
  if (first_bytes != kSpanningMarker || !OwnsStream() || !IsRemovableDrive(ArchivePath())) {
    return -1;
  }
  // Reopening never truncates: an archive made anew has no disk to ask for.
  const FileMode mode = Mode() == FileMode::kCreate ? FileMode::kOpenReadWrite : Mode();
  for (;;) {
    // The file is closed while the disk changes; an empty stream stands in meanwhile, so the
    // archive never holds a stream of a disk that is gone.
    SetOwnedStream(std::make_unique<MemoryStream>());
    bool abort = false;
    RequestLastDisk(abort);
    if (abort) {
      SetStatus(statInvalid);
      throw EAbUserAbort();
    }
    SetOwnedStream(std::make_unique<FileStream>(ArchivePath(), mode));
    const std::int64_t position = FindEndOfCentralDirectory(*Stream());
    if (position >= 0) return position;
  }
}

void TAbZipArchive::OpenSpanSet(const std::optional<Zip64EndOfCentralDirLocator>& locator) {
  auto reader =
      std::make_unique<TAbSpanReadStream>(ArchivePath(), end_record_.DiskNumber(), ReleaseStream());
  TAbSpanReadStream& span = *reader;
  SetOwnedStream(std::move(reader));
  span.SetImageRequest(
      [this](int number, std::string& name, bool& abort) { RequestImage(number, name, abort); });
  span.OnRequestNthDisk = [this](std::uint8_t disk, bool& abort) { RequestNthDisk(disk, abort); };
  if (locator) {
    span.SeekImage(locator->zip64_record_disk, DeclaredOffset(locator->zip64_record_offset));
    end_record_.LoadZip64Record(span);
  }
  span.SeekImage(end_record_.StartDiskNumber(), DeclaredOffset(end_record_.DirectoryOffset()));
}

// Only a new archive of its own file becomes a set: the volumes are written in place, and an
// existing archive's entries could not be copied from the file being replaced.
bool TAbZipArchive::WritesSpanSet() {
  return OwnsStream() && dynamic_cast<FileStream*>(Stream()) != nullptr && Stream()->Size() == 0 &&
         !is_executable_ && ItemList().Count() > 0 &&
         (SpanningThreshold() > 0 || IsRemovableDrive(ArchivePath()));
}

void TAbZipArchive::WriteSpanSet() {
  NameNewFile();  // the first volume is written under the archive's name
  TAbSpanWriteStream span(ArchivePath(), SpanningThreshold(), ReleaseStream());
  span.OnRequestBlankDisk = [this](bool& abort) { RequestBlankDisk(abort); };
  span.OnRequestImage = [this](int number, std::string& name, bool& abort) {
    RequestImage(number, name, abort);
  };
  span_output_ = &span;
  try {
    WriteSignature(span, kSpanningMarker);
    WriteEntries(span);
  } catch (...) {
    span_output_ = nullptr;
    span.ReleaseStream().reset();
    // An unfinished set is of no use to anyone, and its files would stop the next try: every
    // volume this save made goes, and the file under the archive's name with them.
    for (const std::string& volume : span.FinishedVolumes()) DeleteFile(volume);
    DeleteFile(ArchivePath());
    SetOwnedStream(std::make_unique<MemoryStream>());
    if (SpanningThreshold() > 0 || span.CurrentImage() == 0) throw;
    // The disks of a spanned set that were taken out again are beyond reach.
    try {
      throw;
    } catch (const EAbUserAbort&) {
      throw;
    } catch (const std::exception& failure) {
      throw EAbException(std::string(failure.what()) + " (the " +
                         std::to_string(span.CurrentImage()) +
                         " disks written before this one hold an unfinished set: erase them)");
    }
  }
  span_output_ = nullptr;
  const std::uint32_t last = span.CurrentImage();
  std::unique_ptr<kovlin::Stream> volume = span.ReleaseStream();
  if (last == 0) {
    // One volume after all: a plain archive, whose first bytes say so.
    volume->Seek(0, soBeginning);
    WriteSignature(*volume, kSingleVolumeMarker);
    SetOwnedStream(std::move(volume));
    return;
  }
  auto reader = std::make_unique<TAbSpanReadStream>(ArchivePath(), last, std::move(volume));
  reader->SetImageRequest(
      [this](int number, std::string& name, bool& abort) { RequestImage(number, name, abort); });
  reader->OnRequestNthDisk = [this](std::uint8_t disk, bool& abort) {
    RequestNthDisk(disk, abort);
  };
  SetOwnedStream(std::move(reader));
}

void TAbZipArchive::WriteSpanLocalHeader(TAbZipItem& item) {
  MemoryStream header;
  item.WriteLocalHeader(header);
  const auto length = static_cast<std::int64_t>(header.Data().size());
  span_output_->WriteUnspanned(header.Data().data(), length, false);
  item.SetStartDisk(span_output_->CurrentImage());
  item.SetLocalHeaderOffset(span_output_->Position() - length);
}

// The last record keeps room for the end records behind it: end records alone on the last
// volume, with none of the directory, are valid, but Info-ZIP's zip cannot read such a set.
void TAbZipArchive::WriteSpanDirectoryRecord(const std::vector<std::uint8_t>& record,
                                             std::uint64_t& on_disk, std::uint64_t counted) {
  if (counted == 0) {
    span_records_left_ = 0;
    for (int i = 0; i < ItemList().Count(); ++i) {
      const TAbArchiveAction action = ItemList()[i]->Action();
      if (action != actFailed && action != actDelete) ++span_records_left_;
    }
  }
  std::int64_t keep_room = 0;
  if (--span_records_left_ == 0) {
    std::vector<std::uint8_t> end_records;
    end_record_.AppendTo(end_records, 0);
    keep_room = static_cast<std::int64_t>(end_records.size());
  }
  const auto length = static_cast<std::int64_t>(record.size());
  span_output_->WriteUnspanned(record.data(), length, false, keep_room);
  const std::uint32_t volume = span_output_->CurrentImage();
  if (volume == end_record_.DiskNumber()) return;
  end_record_.SetDiskNumber(volume);
  on_disk = 0;
  // The directory starts where its first record landed.
  if (counted == 0) {
    end_record_.SetStartDiskNumber(volume);
    end_record_.SetDirectoryOffset(static_cast<std::uint64_t>(span_output_->Position() - length));
  }
}

void TAbZipArchive::WriteSpanEndRecords(std::uint64_t& on_disk) {
  std::vector<std::uint8_t> records;
  end_record_.SetEntriesOnDisk(on_disk);
  end_record_.AppendTo(records, span_output_->Position());
  if (span_output_->WriteUnspanned(records.data(), static_cast<std::int64_t>(records.size()),
                                   true)) {
    return;
  }
  // They did not fit: the next volume holds them alone, whole even when they are longer than
  // the split size (a reader finds them only within the last volume).
  end_record_.SetDiskNumber(span_output_->CurrentImage());
  on_disk = 0;
  end_record_.SetEntriesOnDisk(0);
  records.clear();
  end_record_.AppendTo(records, span_output_->Position());
  span_output_->WriteUnspanned(records.data(), static_cast<std::int64_t>(records.size()), false);
}

}  // namespace kovlin
