// The inflate decoder's output side: the history that back-references copy from, written out to
// the destination 32768 bytes at a time, with the running checksum of everything produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "deflate/deflate_constants.h"
#include "platform/stream.h"

namespace kovlin {

class TAbLogger;

class TAbDfOutputWindow {
 public:
  // Bytes written out and dropped from the front of the buffer at each slide.
  static constexpr std::size_t kSlideCount = 32768;
  // Where the buffer slides: after a slide at least a full history (32768 bytes, or 65536 with
  // Deflate64) stays before the write position. A symbol starts before the write point, so the
  // buffer holds the longest copy behind it; a Deflate64 copy can then pass the write point by
  // more than one slide, and the window slides as often as it takes to get back before it.
  static constexpr std::size_t kWritePoint = 65536;
  static constexpr std::size_t kWritePoint64 = 98304;
  static_assert(kWritePoint - kSlideCount >= kWindowSize);
  static_assert(kWritePoint64 - kSlideCount >= kWindowSize64);
  // How far past the end of a copy a decoder that writes the buffer directly (the fast loop) may
  // store bytes: it copies matches in whole steps of 64 bytes, so up to 63 bytes past the end.
  static constexpr std::size_t kOverwriteMargin = 64;

  // destination and log are not owned; the log is never written to. test_only counts the bytes
  // instead of writing them. partial_size > 0 stops decoding (EAbPartSizedInflate) once that many
  // bytes have been produced. use_crc32 selects CRC-32, otherwise Adler-32.
  TAbDfOutputWindow(Stream* destination, TAbLogger* log, bool test_only, std::uint32_t partial_size,
                    bool use_crc32, bool deflate64);
  // Writes out what is still buffered; a failure to write cannot be reported from here, so callers
  // that care call Flush first.
  ~TAbDfOutputWindow();
  TAbDfOutputWindow(const TAbDfOutputWindow&) = delete;
  TAbDfOutputWindow& operator=(const TAbDfOutputWindow&) = delete;

  void EmitLiteral(std::uint8_t byte);
  // Copies length bytes from distance bytes back; a distance that reaches before the first byte
  // produced raises EAbInternalInflateError.
  void EmitCopy(int length, int distance);
  // Stored data: with a partial size, the bytes up to it, then EAbPartSizedInflate.
  void EmitBytes(const std::uint8_t* bytes, std::size_t count);

  // Bytes written (or counted) plus bytes buffered.
  std::int64_t ProducedCount() const;
  // Writes out everything buffered and returns the checksum of all bytes produced: CRC-32
  // complemented, or Adler-32.
  std::uint32_t FinalChecksum();
  // Writes out everything buffered.
  void Flush();

  // Direct access for the fast loop. It may write from Current() on, and decode a symbol only
  // while Current() < FastLimit(); a copy never reaches past the write point by more than the
  // longest match plus kOverwriteMargin, for which the buffer has room. History starts at
  // Begin(). After writing it calls SetCurrent and then AfterSymbol.
  std::uint8_t* Begin() { return buffer_.get(); }
  std::uint8_t* Current() { return current_; }
  std::uint8_t* FastLimit();
  void SetCurrent(std::uint8_t* current) { current_ = current; }
  // What EmitLiteral and EmitCopy do after storing: the partial-size check, then the slides.
  void AfterSymbol();

 private:
  void Slide();
  // Checksums and writes (or counts) the first count buffered bytes.
  void WriteOut(std::size_t count);

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t checksum_;
  std::uint8_t* current_;
  TAbLogger* log_;
  std::uint32_t partial_size_;
  Stream* stream_;
  std::int64_t written_count_ = 0;  // bytes written, or counted in test-only mode
  bool test_only_;
  bool use_crc32_;
  std::uint8_t* write_point_;
};

}  // namespace kovlin
