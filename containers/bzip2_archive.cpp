/*
 * Handles plain bzip2 files for the compressed-archive base. It checks that the file starts as
 * bzip2 or bzipped tar data and lists one item named after the archive. It routes decoding to
 * DecompressBzip2Content and encoding to a libbz2 compression stream with the 900000-byte block
 * choice.
 */
#include "containers/bzip2_archive.h"

#include "archive/archive_list.h"
#include "archive/errors.h"
#include "containers/bzip2_check.h"
#include "containers/bzip2_item.h"
#include "unzip/bzip2_streams.h"

namespace kovlin {

namespace {

// Compares through the archive list's name comparison, so "X.TBZ" matches ".tbz" the way list
// look-ups do.
bool EndsWithFolded(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         TAbArchiveList::SameName(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace

// Traces: "dir/x.txt.bz2" gives "x.txt"; "a.TBZ2" gives "a.tar"; "data" has no dot and stays
// "data"; ".bz2" leaves an empty stem and "dir/" an empty name, both "unknown".
std::string Bzip2ContentName(const std::string& archive_name) {
  const std::size_t slash = archive_name.find_last_of('/');
  const std::string name =
      slash == std::string::npos ? archive_name : archive_name.substr(slash + 1);
  if (name.empty()) return "unknown";
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return name;
  if (EndsWithFolded(name, ".tbz") || EndsWithFolded(name, ".tbz2")) {
    return name.substr(0, dot) + ".tar";
  }
  const std::string stem = name.substr(0, dot);
  return stem.empty() ? "unknown" : stem;
}

void TAbBzip2Archive::DecompressContent(kovlin::Stream& destination) {
  DecompressBzip2Content(FileContent(), destination);
}

CompressedArchive::ContentDecoding TAbBzip2Archive::ContentDecoder() const {
  // The lambda captures nothing, so it holds no reference to this archive and decodes whichever
  // stream it is given.
  return [](kovlin::Stream& file, kovlin::Stream& destination) {
    DecompressBzip2Content(file, destination);
  };
}

std::unique_ptr<ContentEncoder> TAbBzip2Archive::OpenContentEncoder(kovlin::Stream& output) {
  // The finisher receives the stream it was built with, hence the cast back to
  // TBZCompressionStream to call Finish.
  return std::make_unique<ContentEncoder>(
      std::make_unique<TBZCompressionStream>(kBlockSizeChoice, output),
      [](kovlin::Stream& encoder) { static_cast<TBZCompressionStream&>(encoder).Finish(); });
}

void TAbBzip2Archive::CompressContent(kovlin::Stream& source, kovlin::Stream& output,
                                      TAbArchiveItem*) {
  const std::unique_ptr<ContentEncoder> encoder = OpenContentEncoder(output);
  // Only the bytes from the source's current position onward are compressed; with none left the
  // copy is skipped, but the encoder is still finished.
  const std::int64_t size = source.Size() - source.Position();
  if (size > 0) encoder->CopyFrom(source, size);
  encoder->Finish();
}

std::unique_ptr<TAbArchiveItem> TAbBzip2Archive::NewPlainItem() {
  return std::make_unique<TAbBzip2Item>();
}

void TAbBzip2Archive::ReadPlainDirectory() {
  auto item = std::make_unique<TAbBzip2Item>();
  const std::string name = Bzip2ContentName(ArchiveName());
  item->SetStoredName(name);
  item->SetDiskPath(name);
  // The packed size is the whole file content, since the one item is all of it.
  item->SetPackedSize(FileContent().Size());
  item->SetAction(actNone);
  ItemList().Add(std::move(item));
}

void TAbBzip2Archive::CheckFileStart() {
  // Both plain and tar kinds are accepted here; any other result fails the open with the library's
  // magic-number error.
  const TAbArchiveType kind = CheckBzip2Stream(FileContent());
  // In the library's words, as the decompression would say it: this is no gzip file.
  if (kind != kindBzip2 && kind != kindBzippedTar) {
    throw EBZDecompressionError::Code(BZ_DATA_ERROR_MAGIC);
  }
}

}  // namespace kovlin
