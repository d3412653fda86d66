#include "zip/compress_item.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_paths.h"
#include "archive/unix_metadata.h"
#include "archive/utils/date_time.h"
#include "archive/utils/file_info.h"
#include "deflate/crc32.h"
#include "deflate/deflate.h"
#include "deflate/deflate_helper.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "zip/aes_streams.h"
#include "zip/crypt_streams.h"
#include "zip/parallel_compress.h"
#include "zip/virtual_memory_stream.h"
#include "zip/zip_constants.h"

namespace kovlin {
namespace {

constexpr std::int64_t kStoreBlock = 8192;

struct DeflatePreset {
  char letter;
  std::uint16_t flag_bits;
};

// The encoder's preset for each deflation option, and the flag bits 1 and 2 that tell readers
// which one made the data. An option without a preset of its own keeps the base preset '0'.
DeflatePreset PresetFor(TAbZipDeflationOption option) {
  switch (option) {
    case doNormal:
      return {'n', 0};
    case doMaximum:
      return {'x', kFlagDeflateMaximum};
    case doFast:
      return {'f', kFlagDeflateFast};
    case doSuperFast:
      return {'s', kFlagDeflateSuperFast};
    case doInvalid:
      break;
  }
  return {'0', 0};
}

// The work on one source, shared by both entry points. The source's bytes from its position on
// are the entry's content.
class ItemCompressor {
 public:
  ItemCompressor(TAbZipArchive& archive, TAbZipItem& item, Stream& source)
      : archive_(archive), item_(item), source_(source) {}

  void Run(Stream& output) {
    const std::int64_t output_start = output.Position();
    source_size_ = std::max<std::int64_t>(0, source_.Size() - source_.Position());
    item_.SetUnpackedSize(source_size_);
    item_.SetBitFlags(item_.BitFlags() & kFlagUtf8);

    const bool encrypted = !archive_.Password().empty();
    const std::optional<AesStrength> aes =
        encrypted ? AesStrengthFor(archive_.Encryption()) : std::nullopt;
    const EntryCompressionContext* context = CurrentEntryCompression();
    std::optional<TAbDfEncryptStream> encryptor;
    std::optional<AesEncryptStream> aes_encryptor;
    if (aes) {
      const AesSalt salt = context != nullptr && context->aes_salt != nullptr ? *context->aes_salt
                                                                              : DrawAesSalt(*aes);
      aes_encryptor.emplace(output, archive_.Password(), *aes, salt);
    } else if (encrypted) {
      // The entry gets a data descriptor, so the time stands in for the CRC-32 in the check
      // byte.
      encryptor.emplace(output, archive_.Password(), std::uint32_t{item_.DosTime()} << 16,
                        context != nullptr ? context->header_random : nullptr);
    }
    Stream& target = aes_encryptor ? static_cast<Stream&>(*aes_encryptor)
                     : encryptor   ? static_cast<Stream&>(*encryptor)
                                   : output;

    std::int64_t consumed = 0;
    if (source_size_ > 0) {
      consumed = CompressBy(archive_.CompressionMethodToUse(), target);
    } else {
      item_.SetCrc32(0);
      consumed = Store(target);
    }
    if (aes_encryptor) aes_encryptor->Finish();
    aes_encryptor.reset();
    encryptor.reset();

    // The content is what was read: a file that grew or shrank while it was read is recorded
    // as read, so the sizes always agree with the data.
    if (consumed != source_size_) item_.SetUnpackedSize(consumed);
    item_.SetPackedSize(output.Position() - output_start);
    item_.SetInternalAttributes(0);
    if (aes) {
      MarkAesEntry(*aes, consumed);
    } else if (encrypted) {
      item_.SetBitFlags(item_.BitFlags() | kFlagEncrypted | kFlagDataDescriptor);
    }
  }

 private:
  // Method 99 with the real method in the AES field of both headers. Short entries are AE-2,
  // without a CRC-32 (it would help guess a short text); the others AE-1, as the format's
  // authors recommend.
  void MarkAesEntry(AesStrength strength, std::int64_t size) {
    const AesFieldInfo info{size < kAesVersion2Below ? kAesVersion2 : kAesVersion1, strength,
                            item_.Method()};
    PutAesField(item_.CentralExtra(), info);
    PutAesField(item_.LocalExtra(), info);
    if (info.version == kAesVersion2) item_.SetCrc32(0);
    item_.SetBitFlags(item_.BitFlags() | kFlagEncrypted);
    item_.SetMethod(kMethodAes);
  }

  // The bytes consumed from the source.
  std::int64_t CompressBy(TAbZipSupportedMethod method, Stream& target) {
    switch (method) {
      case smStored:
        return Store(target);
      case smDeflated:
        return Deflate(target);
      case smBestMethod:
        return Best(target);
    }
    return 0;
  }

  // Deflates into a temporary stream first and keeps the result unless it is larger than the
  // source; then the source is read again and stored. The flag bits of the deflation option
  // stay either way.
  std::int64_t Best(Stream& target) {
    const std::int64_t start = source_.Position();
    auto trial = NewEntryStream(archive_);
    std::int64_t consumed = Deflate(*trial);
    if (consumed < trial->Size()) {
      source_.Seek(start, soBeginning);
      trial = NewEntryStream(archive_);
      consumed = Store(*trial);
    }
    trial->Seek(0, soBeginning);
    if (trial->Size() > 0) target.CopyFrom(*trial, trial->Size());
    return consumed;
  }

  std::int64_t Deflate(Stream& target) {
    item_.SetMethod(kMethodDeflated);
    TAbDeflateHelper helper;
    helper.SetSourceSize(source_size_);
    const DeflatePreset preset = PresetFor(archive_.DeflationOption());
    helper.SelectPreset('0');
    helper.SelectPreset(preset.letter);
    item_.SetBitFlags(item_.BitFlags() | preset.flag_bits);
    helper.OnProgressPercent = [this](int percent) {
      ReportDeflateCompressProgress(archive_,
                                    static_cast<std::uint8_t>(std::clamp(percent, 0, 100)));
    };
    item_.SetCrc32(kovlin::Deflate(&source_, &target, &helper));
    return helper.UncompressedBytes();
  }

  // Copies in blocks with the CRC-32 computed on the way, reporting each new percentage before
  // the block is written. A requested abort ends the loop after that block.
  std::int64_t Store(Stream& target) {
    item_.SetMethod(kMethodStored);
    std::array<std::uint8_t, kStoreBlock> block{};
    std::uint32_t crc = 0xFFFFFFFF;
    std::int64_t done = 0;
    int last_percent = 0;
    bool abort = false;
    while (!abort) {
      const std::int64_t got = source_.Read(block.data(), kStoreBlock);
      if (got <= 0) break;
      done += got;
      const int percent = std::min(ProgressPercent(done, source_size_), 100);
      if (percent != last_percent) {
        ReportItemCompressProgress(archive_, static_cast<std::uint8_t>(percent), abort);
        last_percent = percent;
      }
      UpdateCrc32(crc, block.data(), got);
      target.WriteBuffer(block.data(), got);
    }
    item_.SetCrc32(~crc);
    if (last_percent < 100) {
      bool ignored = false;
      ReportItemCompressProgress(archive_, 100, ignored);
    }
    if (abort) throw EAbUserAbort();
    return done;
  }

  TAbZipArchive& archive_;
  TAbZipItem& item_;
  Stream& source_;
  std::int64_t source_size_ = 0;
};

// The link at the path, as the link itself, when the archive stores links so and one stands
// there.
std::optional<FolderEntry> StoredLinkAt(const TAbZipArchive& archive, std::string path) {
  if (!archive.StoreLinks()) return std::nullopt;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::optional<FolderEntry> entry = FindEntry(path, kAttrAll, LinkListing::kAsLinks);
  if (!entry || !S_ISLNK(entry->status.mode)) return std::nullopt;
  return entry;
}

// The Unix half of the entry beside the DOS half: the mode and the exact time, as Info-ZIP
// writes them on Unix.
void StampUnixMetadata(TAbZipItem& item, const FileStatus& status) {
  item.SetUnixMode(status.mode);
  item.SetExtendedModifiedTime(status.modified);
}

}  // namespace

void CompressZipItem(TAbZipArchive& archive, TAbZipItem& item, Stream& output) {
  // Entries compress on several threads, which share one current folder.
  const std::string path = DiskPathFromBase(archive.BaseDirectory(), item.DiskPath());
  if (const std::optional<FolderEntry> link = StoredLinkAt(archive, path)) {
    // A link's content is its target, as stored in it.
    const std::string& target = link->link_target;
    MemoryStream source(std::vector<std::uint8_t>(target.begin(), target.end()));
    item.SetExternalAttributes(link->status.attributes);
    item.SetModifiedAt(DosResolutionLocalTime(link->status.modified));
    StampUnixMetadata(item, link->status);
    ItemCompressor(archive, item, source).Run(output);
    return;
  }
  FileInfo info;
  std::unique_ptr<Stream> source;
  if (!GetFileInfo(path, info)) throw EAbFileNotFound();
  const std::optional<FileStatus> status = FileStatusOf(path);
  if (info.attributes & kAttrFolder) {
    source = std::make_unique<MemoryStream>();
  } else {
    source = std::make_unique<FileStream>(path, FileMode::kOpenRead);
  }
  item.SetExternalAttributes(info.attributes);
  item.SetModifiedAt(info.modified);
  if (status) StampUnixMetadata(item, *status);
  ItemCompressor(archive, item, *source).Run(output);
}

void CompressZipItemFromStream(TAbZipArchive& archive, TAbZipItem& item, Stream& output,
                               Stream& input) {
  item.SetExternalAttributes(0);
  const std::uint32_t now = DateTimeToDos(CurrentLocalDateTime());
  item.SetDosTime(static_cast<std::uint16_t>(now & 0xFFFF));
  item.SetDosDate(static_cast<std::uint16_t>(now >> 16));
  // The exact time of the same moment: the DOS fields' time, at their resolution.
  if (const std::optional<UnixTimestamp> exact = UnixTimeOfDos(item.DosDate(), item.DosTime()))
    item.SetExtendedModifiedTime(exact->seconds);
  ItemCompressor(archive, item, input).Run(output);
}

}  // namespace kovlin
