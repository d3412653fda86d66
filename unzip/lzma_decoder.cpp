#include "unzip/lzma_decoder.h"

#include <LzmaDec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/little_endian.h"
#include "unzip/sdk_allocator.h"

namespace kovlin {
namespace {

constexpr std::size_t kBufferSize = 65536;  // input and output blocks alike

// The decoder's state with a dictionary of our own. The properties name a dictionary of up to
// 4 GiB, but the decoder only ever reaches back into what it has produced: until the output
// outgrows the named size, a buffer as large as the output so far serves. So the buffer starts
// small and doubles ahead of the output, never beyond the named size, and the memory follows
// the bytes really decoded rather than the header's claim. While it grows the decoder's
// position never wraps, so the bytes it refers back to sit in [0, position) and moving them
// into a larger block keeps every distance valid; once it has the named size the decoder
// wraps around it as with a dictionary the SDK allocated itself.
class LzmaDecoder {
 public:
  LzmaDecoder() { LzmaDec_Construct(&state_); }
  ~LzmaDecoder() {
    LzmaDec_FreeProbs(&state_, SystemSdkAllocator());
    std::free(state_.dic);
  }
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  SRes Allocate(const std::uint8_t* properties, unsigned count) {
    const SRes result = LzmaDec_AllocateProbs(&state_, properties, count, SystemSdkAllocator());
    if (result != SZ_OK) return result;
    // What the SDK would allocate at once (its minimum is 4 KiB).
    full_size_ = state_.prop.dicSize;
    return Grow(std::min<SizeT>(full_size_, kBufferSize));
  }

  void Init() { LzmaDec_Init(&state_); }

  // Makes room for the next room bytes of output without a wrap, as far as the named size
  // allows.
  SRes Reserve(SizeT room) {
    const SizeT needed = state_.dicPos + room;
    if (state_.dicBufSize >= full_size_ || needed <= state_.dicBufSize) return SZ_OK;
    return Grow(std::min(full_size_, std::max(needed, 2 * state_.dicBufSize)));
  }

  SRes DecodeToBuf(std::uint8_t* out, SizeT* out_size, const std::uint8_t* in, SizeT* in_size,
                   ELzmaFinishMode mode, ELzmaStatus* status) {
    return LzmaDec_DecodeToBuf(&state_, out, out_size, in, in_size, mode, status);
  }

 private:
  SRes Grow(SizeT size) {
    void* grown = std::realloc(state_.dic, size);
    if (grown == nullptr) return SZ_ERROR_MEM;
    state_.dic = static_cast<Byte*>(grown);
    state_.dicBufSize = size;
    return SZ_OK;
  }

  CLzmaDec state_;
  SizeT full_size_ = 0;
};

// The decoding loop; the result is the SDK's code, 0 when the output is complete or the input
// ran out.
SRes DecodeLoop(LzmaDecoder& decoder, Stream& source, std::uint64_t size, Stream* destination) {
  const bool size_known = size != kLzmaSizeUnknown;
  std::uint64_t remaining = size;
  const auto in = std::make_unique<std::uint8_t[]>(kBufferSize);
  const auto out = std::make_unique<std::uint8_t[]>(kBufferSize);
  SizeT in_position = 0;
  SizeT in_size = 0;
  bool source_ended = false;
  for (;;) {
    if (in_position == in_size && !source_ended) {
      const std::int64_t got = source.Read(in.get(), kBufferSize);
      in_position = 0;
      in_size = got > 0 ? static_cast<SizeT>(got) : 0;
      source_ended = got <= 0;
    }
    SizeT room = kBufferSize;
    ELzmaFinishMode mode = LZMA_FINISH_ANY;
    if (size_known && remaining < room) {
      room = static_cast<SizeT>(remaining);
      mode = LZMA_FINISH_END;
    }
    if (const SRes grown = decoder.Reserve(room); grown != SZ_OK) return grown;

    SizeT produced = room;
    SizeT consumed = in_size - in_position;
    ELzmaStatus status;
    const SRes result =
        decoder.DecodeToBuf(out.get(), &produced, in.get() + in_position, &consumed, mode, &status);
    in_position += consumed;
    remaining -= produced;
    if (destination != nullptr && produced > 0) {
      const auto count = static_cast<std::int64_t>(produced);
      if (destination->Write(out.get(), count) != count) return SZ_ERROR_WRITE;
    }
    if (result != SZ_OK) return result;
    if (size_known && remaining == 0) return SZ_OK;
    if (consumed == 0 && produced == 0) {
      // With the input all read, the decoder may still hold the rest of a match that the last
      // output block cut; once that is out, a short entry ends here and fails the CRC check.
      if (source_ended) return SZ_OK;
      // Stuck: done only when the stream of unknown size closed with its end marker.
      const bool finished = !size_known && status == LZMA_STATUS_FINISHED_WITH_MARK;
      return finished ? SZ_OK : SZ_ERROR_DATA;
    }
  }
}

}  // namespace

std::string LzmaErrorText(int result) {
  switch (result) {
    case SZ_ERROR_DATA:
      return "LZMA Data Error.";
    case SZ_ERROR_MEM:
      return "LZMA Memory Error.";
    case SZ_ERROR_CRC:
      return "LZMA CRC Error.";
    case SZ_ERROR_UNSUPPORTED:
      return "LZMA \"Unsupported\" Error.";
    case SZ_ERROR_PARAM:
      return "LZMA Parameter Error.";
    case SZ_ERROR_INPUT_EOF:
      return "LZMA Input EOF Error.";
    case SZ_ERROR_OUTPUT_EOF:
      return "LZMA Output EOF Error.";
    case SZ_ERROR_READ:
      return "LZMA Read Error.";
    case SZ_ERROR_WRITE:
      return "LZMA Write Error.";
    case SZ_ERROR_PROGRESS:
      return "LZMA Progress Error.";
    case SZ_ERROR_FAIL:
      return "LZMA \"Fail\" Error.";
    case SZ_ERROR_THREAD:
      return "LZMA Thread Error.";
    case SZ_ERROR_ARCHIVE:
      return "LZMA Archive Error.";
    case SZ_ERROR_NO_ARCHIVE:
      return "LZMA \"No Archive\" Error.";
    default:
      break;
  }
  char text[48];
  std::snprintf(text, sizeof text, "Unknown LZMA error (%d)", result);
  return text;
}

void DecodeLzmaStream(const std::uint8_t* properties, unsigned property_count, Stream& source,
                      std::uint64_t size, Stream* destination) {
  LzmaDecoder decoder;
  SRes result = decoder.Allocate(properties, property_count);
  if (result == SZ_OK) {
    decoder.Init();
    result = DecodeLoop(decoder, source, size, destination);
  }
  if (result != SZ_OK) throw EAbLZMAException(LzmaErrorText(result));
}

void DecompressLzmaItem(Stream& data, Stream& output, std::int64_t uncompressed_size) {
  constexpr std::size_t kHeaderSize = 4;
  std::uint8_t header[kHeaderSize];
  data.ReadBuffer(header, kHeaderSize);
  LittleEndianReader fields(header);
  fields.Skip(2);  // the SDK's major and minor version
  const std::uint16_t property_count = fields.U16();
  std::vector<std::uint8_t> properties(property_count);
  data.ReadBuffer(properties.data(), property_count);
  DecodeLzmaStream(properties.data(), property_count, data,
                   static_cast<std::uint64_t>(uncompressed_size), &output);
}

}  // namespace kovlin
