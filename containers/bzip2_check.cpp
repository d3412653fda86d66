#include "containers/bzip2_check.h"

#include <cstring>
#include <exception>
#include <memory>

#include "containers/tar_check.h"
#include "unzip/bzip2_streams.h"

namespace kovlin {

namespace {

constexpr std::int64_t kHeaderSize = 10;
// Enough for the first entry's headers with the records before them (pax, long names).
constexpr std::int64_t kSniffSize = 65536;
constexpr std::int64_t kCopyBlock = 61440;
// One tar block.
constexpr std::int64_t kSniffBlock = 512;

bool IsBzip2Header(const char* bytes) {
  return std::memcmp(bytes, "BZh", 3) == 0 && bytes[3] >= '1' && bytes[3] <= '9' &&
         std::memcmp(bytes + 4, "1AY&SY", 6) == 0;
}

// Decompresses up to kSniffSize bytes from the start into start. False without the bzip2
// header; decompressed is false when the data fails to decompress.
bool DecompressStart(Stream& stream, MemoryStream& start, bool& decompressed) {
  stream.SetPosition(0);
  char header[kHeaderSize];
  if (stream.Read(header, kHeaderSize) != kHeaderSize || !IsBzip2Header(header)) return false;
  stream.SetPosition(0);
  decompressed = true;
  try {
    TBZDecompressionStream decompressor(stream, /*concatenated=*/true);
    // Block by block: a file cut short keeps what came out of its whole bzip2 blocks.
    char block[kSniffBlock];
    for (std::int64_t read = 0; read < kSniffSize;) {
      const std::int64_t got = decompressor.Read(block, kSniffBlock);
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

TAbArchiveType CheckFromStart(Stream& stream) {
  MemoryStream start;
  bool decompressed = false;
  if (!DecompressStart(stream, start, decompressed)) return kindUnknown;
  // A file cut short (or damaged further on) whose first entry's headers came out whole is a
  // tar that ends early: its entries before the damage are listed, then the damage.
  return CheckTarStream(start) ? kindBzippedTar : kindBzip2;
}

}  // namespace

TAbArchiveType CheckBzip2Stream(Stream& stream) {
  const std::int64_t position = stream.Position();
  const TAbArchiveType kind = CheckFromStart(stream);
  stream.SetPosition(position);
  return kind;
}

bool Bzip2HoldsEmptyTar(Stream& stream) {
  const std::int64_t position = stream.Position();
  MemoryStream start;
  bool decompressed = false;
  const bool found = DecompressStart(stream, start, decompressed) && decompressed &&
                     start.Size() < kSniffSize && IsEmptyTarStream(start);
  stream.SetPosition(position);
  return found;
}

void DecompressBzip2Content(Stream& source, Stream& destination) {
  source.SetPosition(0);
  TBZDecompressionStream decompressor(source, /*concatenated=*/true);
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kCopyBlock);
  for (;;) {
    const std::int64_t got = decompressor.Read(buffer.get(), kCopyBlock);
    if (got <= 0) break;
    destination.WriteBuffer(buffer.get(), got);
  }
}

}  // namespace kovlin
