// What the GZIP and BZIP2 archives share: a compressed file that holds either one plain file
// (listed as one item) or, in tar mode, a tar archive whose entries are listed. In tar mode the
// archive behaves as the tar archive over the decompressed content, which is decoded as it is
// read and never stored: listing, testing and extracting walk it in order and write nothing
// but the files extracted. A save writes the new tar straight into the compressor, whose output
// is the new file (beside the old one, which the kept entries are decoded from meanwhile): no
// tar is ever stored whole, in memory or on disk.
//
// The plain view holds at most one file: a second one could only be written as a second member
// or stream, which readers take as a continuation of the first file's content.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "containers/content_encoder.h"
#include "containers/decoded_content_stream.h"
#include "containers/tar_archive.h"

namespace kovlin {

class ExtractTargetFile;

class CompressedArchive : public TAbTarArchive {
 public:
  CompressedArchive(const std::string& file_name, FileMode mode);
  CompressedArchive(kovlin::Stream* stream, const std::string& archive_name);
  // The file's own stream goes back to the base, which frees it when it owns it.
  ~CompressedArchive() override;

  // Whether the content is a tar archive (set by whoever detected the kind). Changing either
  // setting so that tar mode changes after the directory was read reads it again in the new
  // view; pending changes are dropped then.
  bool HoldsTar() const { return holds_tar_; }
  void SetHoldsTar(bool value);
  // Whether a tar content is listed entry by entry.
  bool PresentTarEntries() const { return present_tar_entries_; }
  void SetPresentTarEntries(bool value);
  bool TarMode() const { return holds_tar_ && present_tar_entries_; }

  std::unique_ptr<TAbArchiveItem> NewItemForFile(const std::string& file_name) override;
  // The plain file goes through a hidden sibling that replaces the target once its content has
  // passed every check.
  void ExtractEntryToFile(int index, const std::string& file_name) override;
  void ExtractEntryToStream(int index, kovlin::Stream& stream) override;
  void ReadDirectory() override;
  void WriteArchive() override;
  void TestEntry(int index) override;
  std::string MakeStoredName(const std::string& disk_name) override;
  bool SupportsEmptyFolders() const override { return TarMode(); }
  bool RequestSpanningMedia() override { return false; }
  // In the plain view, a file of another name than the one held is refused with
  // EAbGzipException: the compressed file holds one file only.
  void AddItem(std::unique_ptr<TAbArchiveItem> item) override;
  // A tar inside is listed and extracted in one walk of the decoded content.
  void LoadAndExtract(const std::string& mask, const std::string& exclusion) override;

 protected:
  // The compressed file, whichever view is active.
  kovlin::Stream& FileContent() const { return tar_view_ ? *file_stream_ : *Stream(); }

  // Decompresses the whole file into the destination, checking what the format lets check.
  virtual void DecompressContent(kovlin::Stream& destination) = 0;
  // The same decompression, from the file given, as a function that tells no progress and uses
  // nothing of the archive object: the tar view runs it on a thread of its own.
  using ContentDecoding = std::function<void(kovlin::Stream& file, kovlin::Stream& destination)>;
  virtual ContentDecoding ContentDecoder() const = 0;
  // Writes a complete compressed file of the source, from its position to its end, into the
  // output; item is the plain item it holds, or null for a tar content.
  virtual void CompressContent(kovlin::Stream& source, kovlin::Stream& output,
                               TAbArchiveItem* item) = 0;
  // The stream a save writes the new tar content into: it compresses what comes as it comes
  // and, once finished, has made a complete compressed file of it in the output.
  virtual std::unique_ptr<ContentEncoder> OpenContentEncoder(kovlin::Stream& output) = 0;
  // The plain view's item for a file on disk, with nothing but its kind set.
  virtual std::unique_ptr<TAbArchiveItem> NewPlainItem() = 0;
  // Lists the plain view's item of a non-empty file.
  virtual void ReadPlainDirectory() = 0;
  // What the format reads at the start of the file for a test: raises when it is not there.
  virtual void CheckFileStart() = 0;
  // In tar mode, before the entries are read: what the file itself records that a save writes
  // again. Nothing by default.
  virtual void ReadTarFileHeader() {}
  virtual std::string PlainStoredName(const std::string& disk_name) = 0;
  // Writes the file's present content for its kept (or renamed) item: the whole file by
  // default.
  virtual void WriteKeptContent(TAbArchiveItem& item, kovlin::Stream& output);
  // Before a plain file is compressed from its disk file: the item takes what it records of
  // it. Nothing by default.
  virtual void TakeFileDetails(TAbArchiveItem& item, const std::string& disk_path);
  // An extracted plain file gets what the item records of it. Nothing by default.
  virtual void StampExtractedFile(TAbArchiveItem& item, ExtractTargetFile& target);

  // The walk's progress follows the compressed file: the decompressed size is not known
  // before the end.
  std::int64_t WalkLength() override { return file_size_; }
  std::int64_t WalkDone(std::int64_t) override { return file_read_->load(); }
  // The new tar goes into the format's content encoder, whose output is the new file.
  void WriteTarContent(const std::function<void(kovlin::Stream&)>& write_entries) override;

 private:
  void ModeChanged(bool was_tar_mode);
  void UseTarView();
  void UseFileView();
  void WritePlainFile(kovlin::Stream& output);
  // The one plain item a save writes: the first that is not to be deleted or failed.
  TAbArchiveItem* PlainItemToWrite() const;
  // The tar content's size, decoded to its end once per view. A content that fails to decode
  // ends where the failure stopped it: the failure becomes the archive's read damage (unless
  // a damaged header came first), so the entries before it stand.
  std::int64_t TarContentSize();

  bool holds_tar_ = false;
  bool present_tar_entries_ = false;
  // In the tar view, the file's stream is kept here while the tar stream stands in for it.
  bool tar_view_ = false;
  bool listed_ = false;
  kovlin::Stream* file_stream_ = nullptr;
  std::unique_ptr<kovlin::Stream> owned_file_stream_;
  std::unique_ptr<DecodedContentStream> tar_stream_;
  // TarContentSize once known for this view; -1 before.
  std::int64_t tar_content_size_ = -1;
  // The file's size when the tar view began, and how much of it the decoder has read.
  std::int64_t file_size_ = 0;
  std::shared_ptr<std::atomic<std::int64_t>> file_read_ =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace kovlin
