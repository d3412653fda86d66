#include "zip/zip_open.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "zip/zip_constants.h"
#include "zip/zip_damage.h"

namespace kovlin {
namespace {

// The search starts with a small window, since most comments are short, and doubles it up to the
// largest comment an end record can announce.
constexpr std::int64_t kFirstWindow = 512;
constexpr std::int64_t kLargestWindow = 65536;

// A field of bytes already read; the callers know the bytes are there.
std::uint16_t U16At(const std::uint8_t* bytes) {
  return LittleEndianReader(std::span<const std::uint8_t>(bytes, 2)).U16();
}
std::uint32_t U32At(const std::uint8_t* bytes) {
  return LittleEndianReader(std::span<const std::uint8_t>(bytes, 4)).U32();
}

// A record at that place of a window whose comment fits between the record and the end of the
// stream.
bool PlausibleEndRecord(const std::uint8_t* record, std::int64_t record_position,
                        std::int64_t stream_size) {
  if (U32At(record) != kEndOfCentralDirSignature) return false;
  const std::int64_t comment_length = U16At(record + kEndOfCentralDirCommentLengthOffset);
  return comment_length <= stream_size - (record_position + kEndOfCentralDirLength);
}

// An archive without a comment ends with its 22-byte end record.
std::int64_t FindUncommentedEndRecord(Stream& stream, std::int64_t size) {
  const std::int64_t position = size - kEndOfCentralDirLength;
  if (position < 0) return -1;
  std::array<std::uint8_t, kEndOfCentralDirLength> record{};
  if (ReadAt(stream, position, record.data(), kEndOfCentralDirLength) != kEndOfCentralDirLength)
    return -1;
  if (U32At(record.data()) != kEndOfCentralDirSignature) return -1;
  if (U16At(record.data() + kEndOfCentralDirCommentLengthOffset) != 0) return -1;
  return position;
}

// Windows from the end of the stream backwards, each overlapping the next by a record's length
// so that no record is cut by a window's edge. Within a window the matches are tried from the
// highest down: a signature inside a comment whose length runs past the end of the stream is
// passed over for the real record below it, even in the same window.
std::int64_t SearchEndRecord(Stream& stream, std::int64_t size) {
  std::vector<std::uint8_t> window(static_cast<std::size_t>(kFirstWindow));
  std::int64_t window_size = kFirstWindow;
  std::int64_t start = size - window_size;
  for (;;) {
    const bool last = start <= 0;
    if (last) start = 0;
    const std::int64_t got = ReadAt(stream, start, window.data(), window_size);
    if (got < kEndOfCentralDirLength) return -1;
    for (std::int64_t i = got - kEndOfCentralDirLength; i >= 0; --i) {
      if (PlausibleEndRecord(window.data() + i, start + i, size)) return start + i;
    }
    if (last) return -1;
    window_size = std::min(window_size * 2, kLargestWindow);
    window.resize(static_cast<std::size_t>(window_size));
    start -= window_size - kEndOfCentralDirLength;
  }
}

}  // namespace

std::int64_t ReadAt(Stream& stream, std::int64_t position, std::uint8_t* buffer,
                    std::int64_t count) {
  if (stream.Seek(position, soBeginning) != position) return 0;
  std::int64_t total = 0;
  while (total < count) {
    const std::int64_t got = stream.Read(buffer + total, count - total);
    if (got <= 0) break;
    total += got;
  }
  return total;
}

bool StartsWithExecutable(const std::uint8_t* first_bytes, std::int64_t count) {
  if (count >= 2 && U16At(first_bytes) == kWindowsExecutableSignature) return true;
  return count >= 4 && U32At(first_bytes) == kElfExecutableSignature;
}

std::int64_t FindEndOfCentralDirectory(Stream& stream) {
  const std::int64_t noted = stream.Position();
  const std::int64_t size = stream.Seek(0, soEnd);
  std::int64_t found = -1;
  if (size >= kEndOfCentralDirLength) {
    found = FindUncommentedEndRecord(stream, size);
    if (found < 0) found = SearchEndRecord(stream, size);
  }
  stream.Seek(found >= 0 ? found : noted, soBeginning);
  return found;
}

TAbArchiveType CheckZipStream(Stream& stream) {
  const std::int64_t noted = stream.Position();
  TAbArchiveType kind = kindUnknown;
  try {
    std::array<std::uint8_t, 4> first{};
    stream.Seek(0, soBeginning);
    stream.ReadBuffer(first.data(), first.size());
    if (U32At(first.data()) == kSpanningMarker) {
      kind = kindSpannedZip;
    } else if (FindEndOfCentralDirectory(stream) >= 0) {
      std::array<std::uint8_t, kEndOfCentralDirLength> record{};
      stream.ReadBuffer(record.data(), record.size());
      const bool first_disk = U16At(record.data() + kEndOfCentralDirDiskNumberOffset) == 0;
      kind = first_disk ? kindZip : kindSpannedZip;
    } else if (StartsWithLocalHeader(stream)) {
      // Cut short, or an end record whose comment runs past the end: a damaged ZIP archive,
      // whose opening then says so, rather than a file of no kind the engine knows.
      kind = kindZip;
    }
  } catch (const Exception&) {
    kind = kindUnknown;
  }
  stream.Seek(noted, soBeginning);
  return kind;
}

TAbArchiveType CheckSelfExtractingStream(Stream& stream) {
  const std::int64_t noted = stream.Position();
  TAbArchiveType kind = kindUnknown;
  try {
    std::array<std::uint8_t, 4> first{};
    stream.Seek(0, soBeginning);
    stream.ReadBuffer(first.data(), first.size());
    if (StartsWithExecutable(first.data(), first.size()) && CheckZipStream(stream) == kindZip)
      kind = kindSelfExtractingZip;
  } catch (const Exception&) {
    kind = kindUnknown;
  }
  stream.Seek(noted, soBeginning);
  return kind;
}

}  // namespace kovlin
