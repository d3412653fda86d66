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

TAbArchiveType CheckFromStart(Stream& stream) {
  stream.SetPosition(0);
  TAbGzipItem member;
  try {
    if (!member.ReadHeader(stream)) return kindUnknown;
  } catch (const std::exception&) {
    return kindUnknown;  // a header cut short
  }
  MemoryStream start;
  try {
    TAbDeflateHelper helper;
    helper.SetPartialInflateSize(kSniffSize);
    Inflate(&stream, &start, &helper);
  } catch (const std::exception&) {
    return kindGzip;
  }
  start.SetPosition(0);
  return CheckTarStream(start) ? kindGzippedTar : kindGzip;
}

}  // namespace

TAbArchiveType CheckGzipStream(Stream& stream) {
  const std::int64_t position = stream.Position();
  const TAbArchiveType kind = CheckFromStart(stream);
  stream.SetPosition(position);
  return kind;
}

}  // namespace kovlin
