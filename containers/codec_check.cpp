#include "containers/codec_check.h"

#include <exception>
#include <memory>

#include "containers/tar_check.h"

namespace kovlin {
namespace {

// Enough for the first entry's headers with the records before them (pax, long names).
constexpr std::int64_t kSniffSize = 65536;
constexpr std::int64_t kMagicSize = 8;
// One tar block.
constexpr std::int64_t kSniffBlock = 512;

// Decompresses up to kSniffSize bytes from the start into start. False when the stream does
// not begin as the format does; decompressed is false when the data fails to decompress.
bool DecompressStart(Stream& stream, const StreamCodecFormat& format, MemoryStream& start,
                     bool& decompressed) {
  stream.SetPosition(0);
  std::uint8_t magic[kMagicSize];
  const std::int64_t got = stream.Read(magic, kMagicSize);
  if (got <= 0 || !format.begins({magic, static_cast<std::size_t>(got)})) return false;
  stream.SetPosition(0);
  decompressed = true;
  try {
    std::unique_ptr<DecompressingStream> decoder = format.open_decoder(stream);
    // Block by block: a file cut short keeps what came out before the cut.
    char block[kSniffBlock];
    for (std::int64_t read = 0; read < kSniffSize;) {
      const std::int64_t got = decoder->Read(block, kSniffBlock);
      if (got <= 0) break;
      start.WriteBuffer(block, got);
      read += got;
    }
  } catch (const std::exception&) {
    decompressed = false;
  }
  start.SetPosition(0);
  return true;
}

}  // namespace

TAbArchiveType CheckCodecStream(Stream& stream, const StreamCodecFormat& format) {
  const std::int64_t position = stream.Position();
  MemoryStream start;
  bool decompressed = false;
  TAbArchiveType kind = kindUnknown;
  if (DecompressStart(stream, format, start, decompressed)) {
    // A file cut short (or damaged further on) whose first entry's headers came out whole is
    // a tar that ends early: its entries before the damage are listed, then the damage.
    kind = CheckTarStream(start) ? format.tar_kind : format.plain_kind;
  }
  stream.SetPosition(position);
  return kind;
}

bool CodecHoldsEmptyTar(Stream& stream, const StreamCodecFormat& format) {
  const std::int64_t position = stream.Position();
  MemoryStream start;
  bool decompressed = false;
  const bool found = DecompressStart(stream, format, start, decompressed) && decompressed &&
                     start.Size() < kSniffSize && IsEmptyTarStream(start);
  stream.SetPosition(position);
  return found;
}

void DecompressCodecContent(Stream& source, Stream& destination, const StreamCodecFormat& format) {
  source.SetPosition(0);
  std::unique_ptr<DecompressingStream> decoder = format.open_decoder(source);
  CopyDecodedContent(*decoder, destination);
}

}  // namespace kovlin
