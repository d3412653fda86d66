#include "containers/gzip_check.h"

#include <exception>

#include "containers/gzip_item.h"
#include "containers/tar_check.h"
#include "deflate/inflate.h"

namespace kovlin {

namespace {

// Enough for the first entry's headers with the records before them (pax, long names), not
// only its first block: a compressed tar that begins with a pax record is still a tar.
constexpr std::int64_t kSniffSize = 65536;

// Inflates up to kSniffSize bytes of the first member into start. False when the stream does
// not begin with a member; inflated is false when its header or data is damaged, start then
// holding what came out before the damage.
bool InflateStart(Stream& stream, MemoryStream& start, bool& inflated) {
  stream.SetPosition(0);
  gzip::FixedHeader fixed;
  if (stream.Read(fixed.data(), gzip::kFixedHeaderSize) != gzip::kFixedHeaderSize ||
      !gzip::IsMemberStart(fixed)) {
    return false;
  }
  stream.SetPosition(0);
  inflated = true;
  try {
    // A damaged header still begins a gzip file: reading it says what is wrong.
    TAbGzipItem member;
    member.ReadHeader(stream);
    TAbDeflateHelper helper;
    helper.SetPartialInflateSize(kSniffSize);
    Inflate(&stream, &start, &helper);
  } catch (const std::exception&) {
    inflated = false;
  }
  start.SetPosition(0);
  return true;
}

TAbArchiveType CheckFromStart(Stream& stream) {
  MemoryStream start;
  bool inflated = false;
  if (!InflateStart(stream, start, inflated)) return kindUnknown;
  // A file cut short (or damaged further on) whose first entry's headers came out whole is a
  // tar that ends early: its entries before the damage are listed, then the damage reported.
  return CheckTarStream(start) ? kindGzippedTar : kindGzip;
}

}  // namespace

TAbArchiveType CheckGzipStream(Stream& stream) {
  const std::int64_t position = stream.Position();
  const TAbArchiveType kind = CheckFromStart(stream);
  stream.SetPosition(position);
  return kind;
}

bool GzipHoldsEmptyTar(Stream& stream) {
  const std::int64_t position = stream.Position();
  MemoryStream start;
  bool inflated = false;
  const bool found = InflateStart(stream, start, inflated) && inflated &&
                     start.Size() < kSniffSize && IsEmptyTarStream(start);
  stream.SetPosition(position);
  return found;
}

}  // namespace kovlin
