// A bzip2 file: one file (of any number of concatenated streams, read as one content) named
// after the archive, or, in tar mode, a compressed tar archive.
#pragma once

#include <memory>
#include <string>

#include "containers/compressed_archive.h"

namespace kovlin {

class TAbBzip2Archive : public CompressedArchive {
 public:
  using CompressedArchive::CompressedArchive;

  // Block size choice of what this archive writes: 900000-byte blocks.
  static constexpr int kBlockSizeChoice = 8;

 protected:
  void DecompressContent(kovlin::Stream& destination) override;
  ContentDecoding ContentDecoder() const override;
  void CompressContent(kovlin::Stream& source, kovlin::Stream& output,
                       TAbArchiveItem* item) override;
  // libbz2's encoder: the tar is compressed as it is written.
  std::unique_ptr<ContentEncoder> OpenContentEncoder(kovlin::Stream& output) override;
  std::unique_ptr<TAbArchiveItem> NewPlainItem() override;
  // One item named after the archive: "x.txt.bz2" holds "x.txt", "x.tbz" and "x.tbz2" hold
  // "x.tar", an archive without a name holds "unknown".
  void ReadPlainDirectory() override;
  void CheckFileStart() override;
  std::string PlainStoredName(const std::string& disk_name) override {
    return TAbTarArchive::MakeStoredName(disk_name);
  }
};

// The name of the file a plain bzip2 archive of that name holds.
std::string Bzip2ContentName(const std::string& archive_name);

}  // namespace kovlin
