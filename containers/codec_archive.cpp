/*
 * Binds one StreamCodecFormat row to CompressedArchive. Decoding, encoding, the start check and
 * the plain item's name all go through that row, and the base keeps the rest of the
 * compressed-file behaviour. The row is held by reference, so it must outlive the archive.
 */
#include "containers/codec_archive.h"

#include "archive/errors.h"
#include "archive/thread_count.h"
#include "containers/codec_check.h"

namespace kovlin {

TAbCodecArchive::TAbCodecArchive(const StreamCodecFormat& format, const std::string& file_name,
                                 FileMode mode)
    : CompressedArchive(file_name, mode), format_(format) {}

TAbCodecArchive::TAbCodecArchive(const StreamCodecFormat& format, kovlin::Stream* stream,
                                 const std::string& archive_name)
    : CompressedArchive(stream, archive_name), format_(format) {}

void TAbCodecArchive::DecompressContent(kovlin::Stream& destination) {
  DecompressCodecContent(FileContent(), destination, format_);
}

CompressedArchive::ContentDecoding TAbCodecArchive::ContentDecoder() const {
  // The format is a table row that outlives every archive.
  const StreamCodecFormat* format = &format_;
  // Captures the row, not this, because the tar view runs the decoder on its own thread, apart
  // from the archive object.
  return [format](kovlin::Stream& file, kovlin::Stream& destination) {
    DecompressCodecContent(file, destination, *format);
  };
}

std::unique_ptr<ContentEncoder> TAbCodecArchive::OpenContentEncoder(kovlin::Stream& output) {
  // The finishing callback casts back to CompressingStream, which holds only for the encoder that
  // open_encoder made here.
  return std::make_unique<ContentEncoder>(
      format_.open_encoder(output, EffectiveThreadCount(threads_)),
      [](kovlin::Stream& encoder) { static_cast<CompressingStream&>(encoder).Finish(); });
}

void TAbCodecArchive::CompressContent(kovlin::Stream& source, kovlin::Stream& output,
                                      TAbArchiveItem*) {
  const std::unique_ptr<ContentEncoder> encoder = OpenContentEncoder(output);
  // Only what lies after the position is compressed: at position 10 of a 100-byte source, 90
  // bytes. An empty rest still gets Finish, so the output is a complete compressed file of
  // nothing.
  const std::int64_t size = source.Size() - source.Position();
  if (size > 0) encoder->CopyFrom(source, size);
  encoder->Finish();
}

std::unique_ptr<TAbArchiveItem> TAbCodecArchive::NewPlainItem() {
  return std::make_unique<TAbCodecItem>();
}

void TAbCodecArchive::ReadPlainDirectory() {
  auto item = std::make_unique<TAbCodecItem>();
  const std::string name = CodecContentName(format_, ArchiveName());
  item->SetStoredName(name);
  item->SetDiskPath(name);
  item->SetPackedSize(FileContent().Size());
  // actNone keeps the item, so a save copies the compressed file unchanged through
  // WriteKeptContent.
  item->SetAction(actNone);
  ItemList().Add(std::move(item));
}

void TAbCodecArchive::CheckFileStart() {
  const TAbArchiveType kind = CheckCodecStream(FileContent(), format_);
  // A tar inside still begins as the format does, so both kinds pass. Only kindUnknown raises,
  // with the codec's own wording.
  if (kind != format_.plain_kind && kind != format_.tar_kind) {
    throw ECodecError(format_.not_in_format);
  }
}

}  // namespace kovlin
