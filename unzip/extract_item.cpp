#include "unzip/extract_item.h"

#include "archive/archive_paths.h"
#include "archive/errors.h"
#include "archive/utils/folders.h"
#include "unzip/decode_ahead.h"
#include "unzip/extract_local_header.h"
#include "unzip/extract_methods.h"
#include "unzip/extract_password.h"
#include "unzip/extract_symbolic_link.h"
#include "unzip/extract_target_file.h"
#include "unzip/output_limit_stream.h"
#include "zip/zip_constants.h"
#include "zip/zip_records.h"

namespace kovlin {
namespace {

// The value whose top byte the encryption header must repeat. A writer that streams the entry
// does not know the CRC-32 before the data (flag bit 3), so it uses the DOS time instead.
std::uint32_t EncryptionCheckValue(const TAbZipLocalFileHeader& local, const TAbZipItem& item) {
  if ((local.BitFlags() & kFlagDataDescriptor) != 0) {
    return std::uint32_t{local.LastModFileTime()} << 16;
  }
  return item.Crc32();
}

// DecodeZipItem, answering whether the CRC-32 matched; a mismatch has been reported through
// OnProcessItemFailure when it answers false.
bool DecodeReportingCrc(TAbZipArchive& archive, TAbZipItem& item, Stream& data,
                        Stream& destination) {
  if (DecodeMatchingCrc(item, data, destination, archive.OnProgress)) return true;
  ReportBadCrc(archive, item);
  return false;
}

}  // namespace

std::unique_ptr<TAbUnzipSubsetStream> OpenZipItemRawData(Stream& archive_stream,
                                                         const TAbZipItem& item,
                                                         TAbZipLocalFileHeader& local,
                                                         LocalHeaderCheck check) {
  CheckVersionNeeded(item);
  SeekLocalHeader(archive_stream, item);
  local.LoadFromStream(archive_stream);
  if (check == LocalHeaderCheck::kMatchCentral) CheckLocalHeaderMatches(local, item);
  // The directory read compared the entries by their central records; only now, with the local
  // extra field's length known, does the data's real end show.
  if (item.PackedSize() > item.ExtentLimit() - archive_stream.Position()) throw EAbZipInvalid();
  // The central record's compressed size is the one that counts; a streaming writer leaves the
  // local sizes at 0.
  return std::make_unique<TAbUnzipSubsetStream>(archive_stream, item.PackedSize());
}

bool DecodeMatchingCrc(const TAbZipItem& item, Stream& data, Stream& destination,
                       const TAbUnzipOutputStream::ProgressCallback& progress) {
  if (item.UnpackedSize() == 0) return true;
  // Every method's output has the size the entry declares; more is a lie that would fill the
  // disk, so the decoder is stopped at the declared size whatever the method.
  OutputLimitStream limited(destination, item.UnpackedSize());
  TAbUnzipOutputStream output(limited);
  output.SetExpectedSize(item.UnpackedSize());
  output.SetOnProgress(progress);

  const TAbZipMethodDecoder decode = ZipMethodDecoder(ZipMethodNumber(item.Method()));
  if (decode == nullptr) throw EAbZipInvalidMethod();
  decode(item, data, output);
  return output.Crc32() == item.Crc32();
}

void ReportBadCrc(TAbZipArchive& archive, TAbZipItem& item) {
  if (!archive.OnProcessItemFailure) throw EAbZipBadCRC();
  archive.OnProcessItemFailure(&archive, &item, ptExtract, ecRizozoza, AbBadCrc);
}

std::unique_ptr<Stream> OpenZipItemData(TAbZipArchive& archive, const TAbZipItem& item,
                                        LocalHeaderCheck check) {
  TAbZipLocalFileHeader local;
  std::unique_ptr<TAbUnzipSubsetStream> data =
      OpenZipItemRawData(*archive.Stream(), item, local, check);
  if (!item.IsEncrypted()) return data;
  std::unique_ptr<TAbDfDecryptStream> decrypt =
      VerifiedDecryptStream(archive, *data, EncryptionCheckValue(local, item));
  decrypt->OwnSource(std::move(data));
  return decrypt;
}

void DecodeZipItem(TAbZipArchive& archive, TAbZipItem& item, Stream& data, Stream& destination) {
  static_cast<void>(DecodeReportingCrc(archive, item, data, destination));
}

void ExtractZipItem(TAbZipArchive& archive, TAbZipItem& item, Stream* destination) {
  if (destination == nullptr) throw EAbBadStream();
  const std::unique_ptr<Stream> data = OpenZipItemData(archive, item);
  DecodeZipItem(archive, item, *data, *destination);
}

// A Unix link entry: its data is the link's target. The data is decoded and checked in full
// before anything is made, so a damaged entry leaves no link.
void ExtractZipLinkToFile(TAbZipArchive& archive, TAbZipItem& item, const std::string& file_name) {
  if (item.UnpackedSize() > kMaxLinkTargetLength) {
    throw FileCreateError("Cannot create file \"" + file_name +
                          "\". The symbolic link's target is no path");
  }
  const DecodedAhead ahead(archive, item);
  if (ahead && ahead->open_failure) std::rethrow_exception(ahead->open_failure);
  MemoryStream target;
  const bool sound = ahead ? ReplayDecoded(archive, item, *ahead, &target) : [&] {
    const std::unique_ptr<Stream> data = OpenZipItemData(archive, item);
    return DecodeReportingCrc(archive, item, *data, target);
  }();
  if (!sound) return;
  const std::vector<std::uint8_t>& bytes = target.Data();
  PlaceSymbolicLink(file_name, item.DecodeLinkTarget(std::string(bytes.begin(), bytes.end())),
                    item.ModifiedUnixTime());
  archive.NoteLinkCreated();
}

void ExtractZipItemToFile(TAbZipArchive& archive, TAbZipItem& item, const std::string& file_name) {
  if (item.IsFolder()) {
    ForceFolders(file_name);
    archive.StampExtractedFolder(file_name, item);
    return;
  }
  if (item.IsSymbolicLink()) {
    ExtractZipLinkToFile(archive, item, file_name);
    return;
  }
  // The data is opened first: a version, header or password failure creates nothing. An entry
  // a worker decoded ahead failed there, or comes with its bytes.
  const DecodedAhead ahead(archive, item);
  if (ahead && ahead->open_failure) std::rethrow_exception(ahead->open_failure);
  const std::unique_ptr<Stream> data = ahead ? nullptr : OpenZipItemData(archive, item);
  ExtractTargetFile file(file_name);
  bool sound = true;
  try {
    sound = ahead ? ReplayDecoded(archive, item, *ahead, &file)
                  : DecodeReportingCrc(archive, item, *data, file);
  } catch (const EAbUserAbort&) {
    // An abort ends the whole run: with the archive invalid, the archive base refuses the next
    // item (EAbNoArchive) instead of going on with it.
    archive.SetStatus(statInvalid);
    throw;
  }
  // Damaged content lands where nothing stood, to save what can be saved; it never replaces
  // what stood there, which may be the good copy. The new file goes with `file`.
  if (!sound && EntryExistsAt(file_name)) return;
  file.StampFromItem(item);
  file.Commit();
}

void InstallZipExtractionHooks(TAbZipArchive& archive) {
  archive.ExtractHelper = [](TAbZipArchive& owner, TAbZipItem& item, const std::string& file_name) {
    ExtractZipItemToFile(owner, item, file_name);
  };
  archive.ExtractToStreamHelper = [](TAbZipArchive& owner, TAbZipItem& item, Stream& target) {
    ExtractZipItem(owner, item, &target);
  };
  archive.TestHelper = [](TAbZipArchive& owner, TAbZipItem& item) { TestZipItem(owner, item); };
  archive.PlanHelper = [](TAbZipArchive& owner, const std::vector<int>& indices,
                          TAbPlannedWork work) { return PlanDecodeAhead(owner, indices, work); };
}

}  // namespace kovlin
