/*
 * Reads and writes a gzip stream as the archive helper sees it: one member, whose header the item
 * parses and whose trailer is eight little-endian bytes (CRC-32, then size modulo 2^32).
 * Extracting the member reads its header again from position 0 and inflates from there, so the
 * helper keeps no position between calls. InflateGzipMembers walks every concatenated member and
 * checks each against its trailer. MeasureGzipMembers runs that same walk into a sink that only
 * counts, so the size and CRC it reports match what extraction writes.
 */
#include "containers/gzip_stream_helper.h"

#include "archive/errors.h"
#include "deflate/crc32.h"
#include "deflate/deflate.h"
#include "deflate/inflate.h"
#include "unzip/bit_bucket_stream.h"

namespace kovlin {

using namespace gzip;

namespace {

// Least significant byte first: the bytes 0x78 0x56 0x34 0x12 give 0x12345678.
std::uint32_t Little32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The inverse of Little32: 0x12345678 is stored as 0x78, 0x56, 0x34, 0x12.
void PutLittle32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A sink that keeps only the running CRC-32 and the count of what is written into it.
class CrcSink : public Stream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (count <= 0) return 0;
    UpdateCrc32(crc_, buffer, count);
    size_ += count;
    return count;
  }
  // Every seek is ignored and answers with the count written, so the sink always stands at its
  // end.
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return size_; }
  std::uint32_t Crc32() const { return ~crc_; }
  std::int64_t Written() const { return size_; }

 private:
  // The register starts at all ones and Crc32 inverts it on the way out, so UpdateCrc32 is fed the
  // register without inversion.
  std::uint32_t crc_ = 0xFFFFFFFF;
  std::int64_t size_ = 0;
};

GzipTrailer ReadTrailer(Stream& stream) {
  std::uint8_t bytes[kTrailerSize];
  if (stream.Read(bytes, kTrailerSize) != kTrailerSize) throw EAbGzipInvalid();
  return {Little32(bytes), Little32(bytes + 4)};
}

// Inflates one member's deflate data from the source's position; the source is left just after
// it. Returns the CRC-32; produced receives the byte count.
std::uint32_t InflateMemberData(Stream& source, Stream& destination, std::int64_t& produced,
                                const std::function<void(int)>& progress) {
  TAbDeflateHelper helper;
  // When the destination is a bit bucket, the helper is set to test the data only, which decodes
  // it without writing.
  if (dynamic_cast<TAbBitBucketStream*>(&destination) != nullptr) {
    helper.SetOptions(helper.Options() | OptionTestOnly);
  }
  if (progress) helper.OnProgressPercent = progress;
  const std::uint32_t crc = Inflate(&source, &destination, &helper);
  produced = helper.UncompressedBytes();
  return crc;
}

}  // namespace

bool TAbGzipStreamHelper::FirstItem() {
  Stream& stream = HelperStream();
  stream.SetPosition(0);
  FixedHeader fixed;
  // A stream shorter than ten bytes fails the read and counts as no gzip. Either way the position
  // goes back to 0, so the next header read starts at the member.
  const bool found =
      stream.Read(fixed.data(), kFixedHeaderSize) == kFixedHeaderSize && IsMemberStart(fixed);
  stream.SetPosition(0);
  return found;
}

void TAbGzipStreamHelper::ReadItemHeader() {
  if (!member_.ReadHeader(HelperStream())) throw EAbGzipInvalid();
}

void TAbGzipStreamHelper::ReadItemTail() { tail_ = ReadTrailer(HelperStream()); }

void TAbGzipStreamHelper::SeekToItemData() {
  HelperStream().SetPosition(0);
  ReadItemHeader();
}

void TAbGzipStreamHelper::CopyItemData(Stream& destination) {
  SeekToItemData();
  std::int64_t produced = 0;
  // The member takes the CRC and size of what was inflated, not the values stored in the trailer.
  member_.SetCrc32(InflateMemberData(HelperStream(), destination, produced, nullptr));
  member_.SetUnpackedSize(produced);
}

void TAbGzipStreamHelper::WriteItemData(Stream& source) {
  TAbDeflateHelper helper;
  member_.SetCrc32(Deflate(&source, &HelperStream(), &helper));
  member_.SetUnpackedSize(helper.UncompressedBytes());
}

void TAbGzipStreamHelper::WriteTrailer() {
  std::uint8_t bytes[kTrailerSize];
  PutLittle32(bytes, member_.Crc32());
  // Only the size modulo 2^32 fits: a 5 GiB input (5368709120 bytes) is stored as 1073741824.
  PutLittle32(bytes + 4, static_cast<std::uint32_t>(member_.UnpackedSize()));
  HelperStream().WriteBuffer(bytes, kTrailerSize);
}

std::int64_t InflateGzipMembers(Stream& source, Stream& destination,
                                const std::function<void(int)>& progress) {
  source.SetPosition(0);
  const std::int64_t size = source.Size();
  std::int64_t total = 0;
  for (bool first = true;; first = false) {
    TAbGzipItem header;
    if (!header.ReadHeader(source)) {
      // A stream whose very first header fails is not gzip at all. After at least one member, a
      // failed header only ends the walk.
      if (first) throw EAbGzipInvalid();
      break;  // what follows the last member is no member: gzip -d ignores it too
    }
    std::int64_t produced = 0;
    const std::uint32_t crc = InflateMemberData(source, destination, produced, progress);
    const GzipTrailer trailer = ReadTrailer(source);
    if (crc != trailer.crc32) throw EAbGzipBadCRC();
    // The trailer keeps the size modulo 2^32, so the produced count is cut to 32 bits before the
    // two are compared.
    if (static_cast<std::uint32_t>(produced) != trailer.size) throw EAbGzipBadFileSize();
    total += produced;
    // At the end of the source no further header read is tried.
    if (source.Position() >= size) break;
  }
  return total;
}

GzipContentSummary MeasureGzipMembers(Stream& source) {
  const std::int64_t position = source.Position();
  CrcSink sink;
  try {
    // The sink keeps what was inflated before any exception, so a partial total still comes out.
    InflateGzipMembers(source, sink);
  } catch (const std::exception&) {
    // What came before the damage stands.
  }
  source.SetPosition(position);
  return {sink.Written(), sink.Crc32()};
}

}  // namespace kovlin
