// A file of one of the codec formats (xz, Zstandard): one file (of any number of streams or
// frames, read as one content) named after the archive, or, in tar mode, a compressed tar
// archive. Everything but the codec is the compressed-file behaviour that GZIP and BZIP2 share.
#pragma once

#include <memory>
#include <string>

#include "containers/codec_formats.h"
#include "containers/compressed_archive.h"

namespace kovlin {

// The one file a plain codec archive lists: the base item, named after the archive.
class TAbCodecItem : public TAbArchiveItem {};

class TAbCodecArchive : public CompressedArchive {
 public:
  TAbCodecArchive(const StreamCodecFormat& format, const std::string& file_name, FileMode mode);
  TAbCodecArchive(const StreamCodecFormat& format, kovlin::Stream* stream,
                  const std::string& archive_name);

  const StreamCodecFormat& Format() const { return format_; }
  // Threads the encoder may use; 0 means one per core. The output is the same for any count.
  int Threads() const { return threads_; }
  void SetThreads(int value) { threads_ = value < 0 ? 0 : value; }

 protected:
  void DecompressContent(kovlin::Stream& destination) override;
  ContentDecoding ContentDecoder() const override;
  void CompressContent(kovlin::Stream& source, kovlin::Stream& output,
                       TAbArchiveItem* item) override;
  // The library's encoder: the tar is compressed as it is written.
  std::unique_ptr<ContentEncoder> OpenContentEncoder(kovlin::Stream& output) override;
  std::unique_ptr<TAbArchiveItem> NewPlainItem() override;
  void ReadPlainDirectory() override;
  void CheckFileStart() override;
  std::string PlainStoredName(const std::string& disk_name) override {
    return TAbTarArchive::MakeStoredName(disk_name);
  }

 private:
  const StreamCodecFormat& format_;
  int threads_ = 0;
};

// The two formats as classes of their own, for whoever makes archives by type.
class TAbXzArchive final : public TAbCodecArchive {
 public:
  TAbXzArchive(const std::string& file_name, FileMode mode)
      : TAbCodecArchive(kXzFormat, file_name, mode) {}
  TAbXzArchive(kovlin::Stream* stream, const std::string& archive_name)
      : TAbCodecArchive(kXzFormat, stream, archive_name) {}
};

class TAbZstdArchive final : public TAbCodecArchive {
 public:
  TAbZstdArchive(const std::string& file_name, FileMode mode)
      : TAbCodecArchive(kZstdFormat, file_name, mode) {}
  TAbZstdArchive(kovlin::Stream* stream, const std::string& archive_name)
      : TAbCodecArchive(kZstdFormat, stream, archive_name) {}
};

}  // namespace kovlin
