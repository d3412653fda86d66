#include "containers/gzip_archive.h"

#include <ctime>
#include <optional>

#include "archive/errors.h"
#include "archive/extract_target_file.h"
#include "archive/utils/file_info.h"
#include "containers/compressor_pipe.h"
#include "containers/gzip_check.h"
#include "containers/gzip_stream_helper.h"
#include "platform/file_system.h"

namespace kovlin {

using namespace gzip;

void TAbGzipArchive::DecompressContent(kovlin::Stream& destination) {
  kovlin::Stream& file = FileContent();
  InflateGzipMembers(file, destination, [this](int percent) {
    ReportInflateProgress(static_cast<std::uint8_t>(percent < 0     ? 0
                                                    : percent > 100 ? 100
                                                                    : percent));
  });
}

CompressedArchive::ContentDecoding TAbGzipArchive::ContentDecoder() const {
  return [](kovlin::Stream& file, kovlin::Stream& destination) {
    InflateGzipMembers(file, destination);
  };
}

void TAbGzipArchive::CompressContent(kovlin::Stream& source, kovlin::Stream& output,
                                     TAbArchiveItem* item) {
  TAbGzipStreamHelper helper(&output);
  TAbGzipItem& member = helper.Member();
  if (item != nullptr) {
    const auto& plain = static_cast<const TAbGzipItem&>(*item);
    member.SetStoredName(plain.StoredName());
    member.SetMtime(plain.Mtime());
  } else {
    // A tar content keeps the name, comment, extra field and time its file had, as a user who
    // added one entry expects of it (gzip -lN still names the file); a new one has the time of
    // this save.
    if (member_) {
      if (!member_->NameBytes().empty()) member.SetStoredName(member_->NameBytes());
      member.SetComment(member_->Comment());
      member.SetExtraField(member_->ExtraField());
      member.SetMtime(member_->Mtime());
    } else {
      member.SetMtime(static_cast<std::uint32_t>(std::time(nullptr)));
    }
  }
  helper.WriteItemHeader();
  helper.WriteItemData(source);
  helper.WriteTrailer();
  if (item != nullptr) {
    item->SetCrc32(member.Crc32());
    item->SetUnpackedSize(member.UnpackedSize());
  }
}

std::unique_ptr<ContentEncoder> TAbGzipArchive::OpenContentEncoder(kovlin::Stream& output) {
  // The deflater reads a block's input again when it stores the block: a block ends after at
  // most 32768 symbols of at most 258 bytes each, 8.1 MiB, which its lookahead passed by less
  // than a piece.
  constexpr std::int64_t kBlockInput = 9 * 1024 * 1024;
  return std::make_unique<ContentEncoder>(
      std::make_unique<CompressorPipe>(
          [this, &output](kovlin::Stream& tar) { CompressContent(tar, output, nullptr); },
          kBlockInput),
      [](kovlin::Stream& pipe) { static_cast<CompressorPipe&>(pipe).Finish(); });
}

std::unique_ptr<TAbArchiveItem> TAbGzipArchive::NewPlainItem() {
  return std::make_unique<TAbGzipItem>();
}

std::unique_ptr<TAbGzipItem> TAbGzipArchive::ReadMember() {
  kovlin::Stream& file = FileContent();
  TAbGzipStreamHelper helper(&file);
  if (!helper.FirstItem()) throw EAbGzipInvalid();
  auto member = std::make_unique<TAbGzipItem>();
  file.SetPosition(0);
  if (!member->ReadHeader(file)) throw EAbGzipInvalid();
  const std::int64_t data_start = file.Position();
  const std::int64_t size = file.Size();
  if (size - data_start < kTrailerSize) throw EAbGzipInvalid();
  member->SetPackedSize(size - data_start - kTrailerSize);
  // The last 8 bytes are the trailer of the only member, or of the last one, or no trailer at
  // all when something follows the members: the content's size and checksum are measured, by
  // inflating every member, when they are first asked for.
  member->SetContentMeasure([this] {
    const GzipContentSummary content = MeasureGzipMembers(FileContent());
    return std::make_pair(content.size, content.crc32);
  });
  member->SetAction(actNone);
  return member;
}

void TAbGzipArchive::ReadPlainDirectory() {
  std::unique_ptr<TAbGzipItem> member = ReadMember();
  member_.reset();
  ItemList().Add(std::move(member));
}

void TAbGzipArchive::ReadTarFileHeader() {
  kovlin::Stream& file = FileContent();
  auto member = std::make_unique<TAbGzipItem>();
  file.SetPosition(0);
  if (!member->ReadHeader(file)) throw EAbGzipInvalid();
  file.SetPosition(0);
  member_ = std::move(member);
}

void TAbGzipArchive::CheckFileStart() {
  const TAbArchiveType kind = CheckGzipStream(FileContent());
  if (kind != kindGzip && kind != kindGzippedTar) throw EAbGzipInvalid();
}

std::string TAbGzipArchive::PlainStoredName(const std::string& disk_name) {
  TAbStoreOptions options = StoreOptions();
  options.Include(soStripDrive);
  options.Include(soStripPath);
  SetStoreOptions(options);
  return TAbArchive::MakeStoredName(disk_name);
}

void TAbGzipArchive::WriteKeptContent(TAbArchiveItem& item, kovlin::Stream& output) {
  if (item.Action() != actMove) {
    CompressedArchive::WriteKeptContent(item, output);
    return;
  }
  kovlin::Stream& file = FileContent();
  TAbGzipStreamHelper old(&file);
  old.SeekToItemData();
  static_cast<TAbGzipItem&>(item).WriteHeader(output);
  const std::int64_t rest = file.Size() - file.Position();
  if (rest > 0) output.CopyFrom(file, rest);
}

void TAbGzipArchive::TakeFileDetails(TAbArchiveItem& item, const std::string& disk_path) {
  // The file's own seconds: a trip through the fractional date-time can land one second early.
  const std::optional<FileStatus> status = FileStatusOf(disk_path);
  static_cast<TAbGzipItem&>(item).SetUnixMtime(status ? status->modified : 0);
}

void TAbGzipArchive::StampExtractedFile(TAbArchiveItem& item, ExtractTargetFile& target) {
  // A time of 0 means the member records none: the file keeps the time of its writing.
  if (static_cast<TAbGzipItem&>(item).Mtime() != 0) target.SetModifiedAt(item.ModifiedAt());
}

}  // namespace kovlin
