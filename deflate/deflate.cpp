/*
 * Deflate checks its arguments and works on a copy of the helper's settings. It turns the -1
 * "unlimited" values into the largest int and passes the stream to one of two routes, chosen by
 * the block-kind bits: a stored-only writer or the static/dynamic compressor. Internal errors come
 * back out as EAbDeflateError. On success the byte counts are written back to the caller's helper.
 * The stored-only path writes byte-aligned 5-byte headers followed by raw data, and never packs
 * bits.
 */
#include "deflate/deflate.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "deflate/adler32.h"
#include "deflate/crc32.h"
#include "deflate/deflate_exceptions.h"
#include "deflate/deflate_static_dynamic.h"
#include "deflate/logger.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

// When exactly one of these bits is set, its own writer is chosen. Any mix of two or three reaches
// the default case of the switch below.
constexpr std::uint32_t kBlockKinds = OptionStoredBlocks | OptionStaticBlocks | OptionDynamicBlocks;
// The largest length the 16-bit LEN field can hold.
constexpr std::int64_t kMaxStoredBlock = 65535;

// The first byte holds BFINAL in bit 0 and block type 00, so its other bits are zero. LEN and NLEN
// follow, low byte first. For example, a final block of 5 bytes gives 01 05 00 FA FF.
void WriteStoredHeader(Stream& dest, bool final, std::int64_t length) {
  const auto len = static_cast<std::uint16_t>(length);
  const auto nlen = static_cast<std::uint16_t>(~len);
  const std::uint8_t header[5] = {
      static_cast<std::uint8_t>(final ? 1 : 0), static_cast<std::uint8_t>(len),
      static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(nlen),
      static_cast<std::uint8_t>(nlen >> 8)};
  dest.WriteBuffer(header, sizeof header);
}

// Stored blocks only: no bit packing, every header starts on a byte boundary.
std::uint32_t DeflateStoredOnly(Stream& source, Stream& dest, const TAbDeflateHelper& helper) {
  // CRC-32 starts from all ones and is complemented on return. Adler-32 starts from 1 and is
  // returned as it is.
  const bool use_crc32 = (helper.Options() & OptionAdler32) == 0;
  std::uint32_t checksum = use_crc32 ? 0xFFFFFFFF : 1;
  // Deflate sets SourceSize to 0 when there is no progress event. In that case the length is
  // measured by seeking to the end and back, which needs a seekable source.
  std::int64_t remaining = helper.SourceSize();
  if (remaining <= 0) {
    const std::int64_t position = source.Position();
    remaining = source.Seek(0, soEnd) - position;
    source.Seek(position, soBeginning);
  }
  // Empty input still needs one final, empty block to make a valid stream. The checksum returned
  // is then the starting value (CRC gives 0, Adler gives 1).
  if (remaining <= 0) {
    WriteStoredHeader(dest, true, 0);
    return use_crc32 ? ~checksum : checksum;
  }

  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kMaxStoredBlock));
  std::int64_t done = 0;
  while (remaining > 0) {
    const std::int64_t read = source.Read(buffer.data(), std::min(remaining, kMaxStoredBlock));
    if (read <= 0) {
      // The source ended before the byte count it promised: end the stream where the data ends,
      // with an empty final block, rather than ask again for bytes that will not come.
      WriteStoredHeader(dest, true, 0);
      break;
    }
    done += read;
    if (helper.OnProgressPercent)
      helper.OnProgressPercent(ProgressPercent(done, helper.SourceSize()));
    if (use_crc32)
      UpdateCrc32(checksum, buffer.data(), read);
    else
      UpdateAdler32(checksum, buffer.data(), read);
    // A block is final only when this read covers everything left. For example, 70000 bytes are
    // written as 65535 non-final and then 4465 final, and a short read keeps the loop going.
    WriteStoredHeader(dest, read == remaining, read);
    dest.WriteBuffer(buffer.data(), read);
    remaining -= read;
  }
  return use_crc32 ? ~checksum : checksum;
}

}  // namespace

std::uint32_t Deflate(Stream* source, Stream* dest, TAbDeflateHelper* helper) {
  Assert(source != nullptr, "Deflate: aSource stream cannot be nil");
  Assert(dest != nullptr, "Deflate: aDest stream cannot be nil");
  Assert(helper == nullptr || (helper->Options() & kBlockKinds) != 0,
         "Deflate: aHelper.Options must enable some kind of archiving");

  // Changing a copy leaves the caller's settings as they were. Only the byte counts are written
  // back.
  TAbDeflateHelper settings;
  if (helper != nullptr) settings.CopySettingsFrom(*helper);
  const std::int64_t source_start = source->Position();
  const std::int64_t dest_start = dest->Position();

  // Without a progress event the size is set to 0. This makes the stored-only path measure the
  // source itself.
  if (!settings.OnProgressPercent)
    settings.SetSourceSize(0);
  else if (settings.SourceSize() == -1)
    settings.SetSourceSize(source->Size());

  // Without lazy matching the cutoff is the shortest the setter allows; "unlimited" is the largest
  // int from here on.
  if ((settings.Options() & OptionLazyMatching) == 0) settings.SetLazyCutoffLength(0);
  constexpr std::int32_t kUnlimited = std::numeric_limits<std::int32_t>::max();
  if (settings.GoodEnoughLength() == -1) settings.SetGoodEnoughLength(kUnlimited);
  if (settings.LazyCutoffLength() == -1) settings.SetLazyCutoffLength(kUnlimited);
  if (settings.ChainSearchLimit() == -1) settings.SetChainSearchLimit(kUnlimited);

  std::unique_ptr<TAbLogger> log;
  // A logger exists only when a file name is given. Otherwise log.get() passes null on.
  if (!settings.LogFileName().empty()) {
    log = std::make_unique<TAbLogger>(settings.LogFileName());
    log->WriteLine("DEFLATING STREAM...");
    log->WriteLine("Need to recompile the app with UseLogging turned on");
  }

  std::uint32_t checksum;
  try {
    switch (settings.Options() & kBlockKinds) {
      case OptionStoredBlocks:
        checksum = DeflateStoredOnly(*source, *dest, settings);
        break;
      case OptionStaticBlocks:
        checksum = DeflateStaticDynamic(*source, *dest, settings, true, false, log.get());
        break;
      case OptionDynamicBlocks:
        checksum = DeflateStaticDynamic(*source, *dest, settings, false, false, log.get());
        break;
      default:
        checksum = DeflateStaticDynamic(*source, *dest, settings, false, true, log.get());
        break;
    }
  } catch (const EAbInternalDeflateError& error) {
    throw EAbDeflateError(error.Message());
  }

  // The counts are position differences, so they cover only the bytes this call read and wrote.
  if (helper != nullptr) {
    helper->SetUncompressedBytes(source->Position() - source_start);
    helper->SetCompressedBytes(dest->Position() - dest_start);
  }
  return checksum;
}

}  // namespace kovlin
