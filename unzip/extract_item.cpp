#include "unzip/extract_item.h"

#include "archive/archive_paths.h"
#include "archive/errors.h"
#include "archive/extract_target_file.h"
#include "archive/utils/folders.h"
#include "unzip/decode_ahead.h"
#include "unzip/entry_walk.h"
#include "unzip/extract_local_header.h"
#include "unzip/extract_methods.h"
#include "unzip/extract_nodes.h"
#include "unzip/extract_password.h"
#include "unzip/output_limit_stream.h"
#include "zip/aes_field.h"
#include "zip/aes_streams.h"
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

// The AES stream over an entry's data, with the key length of the central record's AES field.
// Without a valid field the method is unknown, and no password is asked for.
std::unique_ptr<AesDecryptStream> AesStreamOver(const TAbZipItem& item,
                                                std::unique_ptr<TAbUnzipSubsetStream> data) {
  const std::optional<AesFieldInfo> aes = AesFieldOf(item);
  if (!aes) throw EAbZipInvalidMethod();
  return std::make_unique<AesDecryptStream>(std::move(data), item.PackedSize(), aes->strength);
}

// Raises the authentication failure of an AES entry whose code does not match its data.
void CheckAuthentic(AesDecryptStream* aes) {
  if (aes != nullptr && !aes->Authentic()) throw EAbZipAuthenticationFailed();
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
                                                         TAbZipLocalFileHeader& local) {
  CheckVersionNeeded(item);
  SeekLocalHeader(archive_stream, item);
  local.LoadFromStream(archive_stream);
  CheckLocalHeaderMatches(local, item);
  // The directory read compared the entries by their central records; only now, with the local
  // extra field's length known, does the data's real end show.
  if (item.PackedSize() > item.ExtentLimit() - archive_stream.Position()) throw EAbZipInvalid();
  // The central record's compressed size is the one that counts; a streaming writer leaves the
  // local sizes at 0.
  return std::make_unique<TAbUnzipSubsetStream>(archive_stream, item.PackedSize());
}

std::unique_ptr<Stream> OpenAesItemData(const TAbZipItem& item,
                                        std::unique_ptr<TAbUnzipSubsetStream> data,
                                        std::string_view password) {
  std::unique_ptr<AesDecryptStream> decrypt = AesStreamOver(item, std::move(data));
  if (password.empty() || !decrypt->TryPassword(password)) return nullptr;
  return decrypt;
}

bool DecodeMatchingCrc(const TAbZipItem& item, Stream& data, Stream& destination,
                       const TAbUnzipOutputStream::ProgressCallback& progress) {
  auto* aes = dynamic_cast<AesDecryptStream*>(&data);
  if (item.UnpackedSize() == 0) {
    CheckAuthentic(aes);
    return true;
  }
  // Every method's output has the size the entry declares; more is a lie that would fill the
  // disk, so the decoder is stopped at the declared size whatever the method.
  OutputLimitStream limited(destination, item.UnpackedSize());
  TAbUnzipOutputStream output(limited);
  output.SetExpectedSize(item.UnpackedSize());
  output.SetOnProgress(progress);

  const TAbZipMethodDecoder decode = ZipMethodDecoder(ZipMethodNumber(DataMethodOf(item)));
  if (decode == nullptr) throw EAbZipInvalidMethod();
  try {
    decode(item, data, output);
  } catch (const OutputPastLimit&) {
    // Damaged data or a size that lies: this entry's failure, not the archive's. Altered AES
    // data is named by its code.
    CheckAuthentic(aes);
    return false;
  } catch (const EAbUserAbort&) {
    throw;
  } catch (...) {
    // Altered data usually breaks the decoder first; the code names the real cause.
    CheckAuthentic(aes);
    throw;
  }
  // The code covers the encrypted data, so it is checked before what came out of it. A size
  // field that lies about shorter data fails even when the CRC-32 of what came matches; an AE-2
  // entry stores no CRC-32.
  CheckAuthentic(aes);
  if (output.BytesWritten() != item.UnpackedSize()) return false;
  if (aes != nullptr) {
    const std::optional<AesFieldInfo> field = AesFieldOf(item);
    if (field && field->version == kAesVersion2) return true;
  }
  return output.Crc32() == item.Crc32();
}

void ReportBadCrc(TAbZipArchive& archive, TAbZipItem& item) {
  if (!archive.OnProcessItemFailure) throw EAbZipBadCRC();
  archive.OnProcessItemFailure(&archive, &item, ptExtract, ecRizozoza, AbBadCrc);
}

std::unique_ptr<Stream> OpenZipItemData(TAbZipArchive& archive, const TAbZipItem& item) {
  TAbZipLocalFileHeader local;
  std::unique_ptr<TAbUnzipSubsetStream> data =
      OpenZipItemRawData(EntryReadingStream(archive), item, local);
  if (!item.IsEncrypted()) return data;
  if (item.Method() == kMethodAes) {
    std::unique_ptr<AesDecryptStream> decrypt = AesStreamOver(item, std::move(data));
    FindEntryPassword(
        archive, [&decrypt](std::string_view password) { return decrypt->TryPassword(password); });
    return decrypt;
  }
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
  // Only regular files are finished on the second thread; the files before are in place before
  // anything else is made.
  if (item.IsFolder() || item.IsSymbolicLink()) archive.FinishPendingFiles();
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
  auto file =
      std::make_unique<ExtractTargetFile>(file_name, archive.TakeTargetFoundAbsent(file_name));
  bool sound = true;
  try {
    sound = ahead ? ReplayDecoded(archive, item, *ahead, file.get())
                  : DecodeReportingCrc(archive, item, *data, *file);
  } catch (const EAbUserAbort&) {
    // An abort ends the whole run: with the archive invalid, the archive base refuses the next
    // item (EAbNoArchive) instead of going on with it.
    archive.SetStatus(statInvalid);
    throw;
  } catch (const std::exception&) {
    archive.SetAsideBrokenFile(std::move(file), item);
    throw;
  }
  // Damaged content never takes the entry's name: later it could not be told from a good copy.
  if (!sound) {
    archive.SetAsideBrokenFile(std::move(file), item);
    return;
  }
  archive.FinishExtractedFile(std::move(file), item);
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
                          TAbPlannedWork work) { return PlanEntryWalk(owner, indices, work); };
}

}  // namespace kovlin
