/*
 * Checks this library's inflate against two other decoders on each fuzz input. Run feeds the input
 * through Source, which hands over at most a set number of bytes per read, and decodes into Sink,
 * which keeps only a CRC-32 and a byte count; what it saw is gathered into an Outcome.
 * CompareWithReference requires the reference decoder's Outcome to match ours field by field. For
 * plain deflate, CompareWithZlib also compares against zlib. CheckInflate then adds variants
 * picked from the input bytes: short reads, a partial size, test-only with Adler-32, a cancel from
 * the progress handler, and the other fast-loop kernels.
 */
#include "fuzz/inflate_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "deflate/deflate_exceptions.h"
#include "deflate/deflate_helper.h"
#include "deflate/inflate.h"
#include "deflate/inflate_fast.h"
#include "fuzz/reference_inflate.h"
#include "platform/stream.h"

namespace kovlin::fuzz {
namespace {

// The fuzz input as a source that hands over at most chunk bytes per read.
class Source : public Stream {
 public:
  Source(const std::uint8_t* data, std::size_t size, std::int64_t chunk)
      : data_(data), size_(static_cast<std::int64_t>(size)), chunk_(chunk) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // The read is capped by the request, the chunk and what is left. For example, size 10,
    // position 8, chunk 4 and count 100 give 2 bytes. After a seek past the end, n is zero or less
    // and the read returns 0.
    const std::int64_t n = std::min({count, chunk_, size_ - position_});
    if (n <= 0) return 0;
    std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  // Positions are not clamped. A position past size_ only makes Read return nothing.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (origin == soBeginning) position_ = offset;
    if (origin == soCurrent) position_ += offset;
    if (origin == soEnd) position_ = size_ + offset;
    return position_;
  }

 private:
  const std::uint8_t* data_;
  std::int64_t size_;
  std::int64_t chunk_;
  std::int64_t position_ = 0;
};

// A destination that keeps only the CRC-32 and the count of what it is given, so a stream that
// expands a thousandfold costs no memory.
class Sink : public Stream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  // The CRC carries across writes, so Crc() is the CRC-32 of all output joined together, computed
  // the same way CompareWithZlib computes it over its pieces.
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    crc_ = crc32(crc_, static_cast<const Bytef*>(buffer), static_cast<uInt>(count));
    position_ += count;
    return count;
  }
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return position_; }
  std::uint32_t Crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  uLong crc_ = 0;
  std::int64_t position_ = 0;
};

// A zero abort_at_report never fires, because the report count is at least 1 when it is compared.
struct Settings {
  std::uint32_t options = 0x0F;
  std::int64_t chunk = 1 << 30;
  std::int64_t partial = 0;
  int abort_at_report = 0;  // the progress handler raises EAbAbortProgress at this report
};

// The defaulted == compares every field, including the error text and each progress percentage.
// Both decoders must therefore fail with the same message and report identically, not just produce
// the same bytes.
struct Outcome {
  std::string error;
  std::uint32_t checksum = 0;
  std::uint32_t output_crc = 0;
  std::int64_t output_size = 0;
  std::int64_t source_position = 0;
  std::int64_t compressed = 0;
  std::int64_t uncompressed = 0;
  std::vector<int> progress;
  bool operator==(const Outcome&) const = default;

  std::string Describe() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "checksum %08x output %lld bytes crc %08x source at %lld counts %lld/%lld, "
                  "%zu reports, error: ",
                  checksum, static_cast<long long>(output_size), output_crc,
                  static_cast<long long>(source_position), static_cast<long long>(compressed),
                  static_cast<long long>(uncompressed), progress.size());
    return text + error;
  }
};

using InflateFunction = std::uint32_t (*)(Stream*, Stream*, TAbDeflateHelper*);

// Each call builds its own source, sink and helper, so the two decoders share no state. The counts
// and positions are read after the catch, so a failed run is compared at the point where it
// stopped.
Outcome Run(InflateFunction inflate, const std::uint8_t* data, std::size_t size,
            const Settings& settings) {
  Source source(data, size, settings.chunk);
  Sink sink;
  TAbDeflateHelper helper;
  helper.SetOptions(settings.options);
  helper.SetPartialInflateSize(settings.partial);
  helper.SetSourceSize(static_cast<std::int64_t>(size));
  Outcome outcome;
  helper.OnProgressPercent = [&](int percent) {
    outcome.progress.push_back(percent);
    // Throws at the Nth report. The throw leaves through inflate and is caught below like any
    // other failure.
    if (static_cast<int>(outcome.progress.size()) == settings.abort_at_report) {
      throw EAbAbortProgress("cancelled");
    }
  };
  try {
    outcome.checksum = inflate(&source, &sink, &helper);
  } catch (const EAbInflateError& error) {
    outcome.error = std::string("EAbInflateError: ") + error.what();
  } catch (const std::exception& error) {
    outcome.error = std::string("other exception: ") + error.what();
  }
  outcome.output_crc = sink.Crc();
  outcome.output_size = sink.Position();
  outcome.source_position = source.Position();
  outcome.compressed = helper.CompressedBytes();
  outcome.uncompressed = helper.UncompressedBytes();
  return outcome;
}

[[noreturn]] void Mismatch(const char* what, const std::string& ours, const std::string& theirs) {
  std::fprintf(stderr, "inflate mismatch (%s)\n  ours:      %s\n  reference: %s\n", what,
               ours.c_str(), theirs.c_str());
  std::abort();
}

void CompareWithReference(const std::uint8_t* data, std::size_t size, const Settings& settings) {
  const Outcome ours = Run(Inflate, data, size, settings);
  const Outcome reference = Run(reference::ReferenceInflate, data, size, settings);
  if (!(ours == reference)) Mismatch("reference decoder", ours.Describe(), reference.Describe());
  // Nothing escapes but the documented failures.
  if (ours.error.rfind("other exception", 0) == 0) Mismatch("exception class", ours.error, "");
}

// zlib is stricter (it rejects incomplete codes, for one), so only a stream it decodes is
// compared: then ours must give the same bytes and stop at the same byte.
void CompareWithZlib(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  // Negative window bits select raw deflate, with no zlib or gzip header, and a 32 KiB window.
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  static std::vector<std::uint8_t> piece(1 << 16);  // allocated once: this runs per input
  uLong crc = 0;
  int status;
  // Each pass may fill the 64 KiB piece. The loop ends on Z_STREAM_END or on any error, including
  // running out of input, and the last partial piece is still added to the CRC.
  do {
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(piece.size());
    status = inflate(&z, Z_NO_FLUSH);
    crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size() - z.avail_out));
  } while (status == Z_OK);
  const std::int64_t zlib_out = static_cast<std::int64_t>(z.total_out);
  const std::int64_t zlib_in = static_cast<std::int64_t>(z.total_in);
  inflateEnd(&z);
  // A stream zlib could not finish is not compared.
  if (status != Z_STREAM_END) return;

  const Outcome ours = Run(Inflate, data, size, Settings{});
  char theirs[128];
  std::snprintf(theirs, sizeof theirs, "output %lld bytes crc %08x, stops at %lld",
                static_cast<long long>(zlib_out), static_cast<unsigned>(crc),
                static_cast<long long>(zlib_in));
  // Under default settings the code requires the returned checksum to equal the CRC-32 of the
  // output. Decoding must stop at exactly the byte where zlib stopped.
  if (!ours.error.empty() || ours.output_size != zlib_out ||
      ours.output_crc != static_cast<std::uint32_t>(crc) || ours.checksum != ours.output_crc ||
      ours.source_position != zlib_in) {
    Mismatch("zlib", ours.Describe(), theirs);
  }
}

}  // namespace

void CheckInflate(const std::uint8_t* data, std::size_t size, bool deflate64) {
  Settings base;
  if (deflate64) base.options |= OptionDeflate64;
  CompareWithReference(data, size, base);
  if (!deflate64) CompareWithZlib(data, size);
  if (size == 0) return;

  // Variants, chosen from the data so that each input always gets the same ones.
  const std::uint8_t pick = data[size / 2] ^ static_cast<std::uint8_t>(size);
  const std::uint8_t value = data[size - 1];
  if (pick & 0x01) {
    // A few bytes per read: the bit reader refills often, the fast loop runs in short stretches.
    Settings chunked = base;
    // 1..64 bytes per read.
    chunked.chunk = 1 + value % 64;
    CompareWithReference(data, size, chunked);
  }
  if (pick & 0x02) {
    Settings partial = base;
    // A partial size from 1 to 70000. For example, value 10 and size 100 give 1 + (2630 + 100) %
    // 70000 = 2731.
    partial.partial = 1 + (value * 263 + static_cast<std::int64_t>(size)) % 70000;
    partial.chunk = 16 + value % 200;
    CompareWithReference(data, size, partial);
  }
  if (pick & 0x04) {
    Settings test_only = base;
    test_only.options |= OptionTestOnly | OptionAdler32;
    CompareWithReference(data, size, test_only);
  }
  if (pick & 0x08) {
    Settings aborted = base;
    aborted.chunk = 24 + value % 40;
    // Cancels at the first to fourth progress report. Short reads make reports more frequent.
    aborted.abort_at_report = 1 + value % 4;
    CompareWithReference(data, size, aborted);
  }
  if (pick & 0x10) {
    // The other fast-loop kernels (the fastest one ran above), the portable one among them.
    static const std::vector<InflateFastImplementation> kernels =
        AvailableInflateFastImplementations();
    // Writing i + 1 < size rather than size - 1 avoids underflow when the list is empty. Each
    // kernel stays selected for one iteration's scope and is checked with whole reads and with
    // reads of 1..128 bytes.
    for (std::size_t i = 0; i + 1 < kernels.size(); ++i) {
      const ScopedInflateFastKernel kernel(kernels[i].kernel);
      Settings chunked = base;
      chunked.chunk = 1 + value % 128;
      CompareWithReference(data, size, base);
      CompareWithReference(data, size, chunked);
    }
  }
}

}  // namespace kovlin::fuzz
