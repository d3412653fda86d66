// A gzip file: one file (of any number of concatenated members, read as one content) or, in
// tar mode, a compressed tar archive.
#pragma once

#include <memory>
#include <string>

#include "containers/compressed_archive.h"
#include "containers/gzip_item.h"

namespace kovlin {

class TAbGzipArchive : public CompressedArchive {
 public:
  using CompressedArchive::CompressedArchive;

  // The first member's header (in tar mode, the one a save writes again).
  const TAbGzipItem* Member() const { return member_.get(); }

 protected:
  // Every member inflated; each one's CRC-32 and size checked against its trailer.
  void DecompressContent(kovlin::Stream& destination) override;
  ContentDecoding ContentDecoder() const override;
  void CompressContent(kovlin::Stream& source, kovlin::Stream& output,
                       TAbArchiveItem* item) override;
  // Our deflater on a thread of its own, reading the tar as it is written.
  std::unique_ptr<ContentEncoder> OpenContentEncoder(kovlin::Stream& output) override;
  std::unique_ptr<TAbArchiveItem> NewPlainItem() override;
  void ReadPlainDirectory() override;
  void CheckFileStart() override;
  // The first member's header: its name, comment, extra field and time stay on a save.
  void ReadTarFileHeader() override;
  // The file-name part only: a gzip member names one file.
  std::string PlainStoredName(const std::string& disk_name) override;
  // A renamed member gets a new header before its old data.
  void WriteKeptContent(TAbArchiveItem& item, kovlin::Stream& output) override;
  void TakeFileDetails(TAbArchiveItem& item, const std::string& disk_path) override;
  void StampExtractedFile(TAbArchiveItem& item, ExtractTargetFile& target) override;

 private:
  // Reads the first member's header into a new item, which measures the content when asked.
  std::unique_ptr<TAbGzipItem> ReadMember();

  std::unique_ptr<TAbGzipItem> member_;
};

}  // namespace kovlin
