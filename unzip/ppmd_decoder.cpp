#include "unzip/ppmd_decoder.h"

#include <Ppmd8.h>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/little_endian.h"
#include "unzip/sdk_allocator.h"

namespace kovlin {
namespace {

// The decoder pulls its input one byte at a time through this record. A C callback must not
// throw through the library, so running dry (or a failing read) is recorded here and raised by
// the loop after the symbol: the library gets zeros meanwhile, and that symbol is never used.
struct ByteSource {
  static constexpr std::size_t kFill = 4098;  // bytes asked of the stream per refill

  IByteIn vtable{&ReadByte};  // first member: the library hands back a pointer to it
  Stream* stream = nullptr;
  std::size_t position = 0;  // next byte in buffer
  std::size_t count = 0;     // bytes in buffer
  bool exhausted = false;
  std::exception_ptr error;  // what the stream raised, if it did
  std::uint8_t buffer[4100];

  static Byte ReadByte(IByteInPtr p) {
    auto* self = reinterpret_cast<ByteSource*>(const_cast<IByteIn*>(p));
    if (self->position == self->count) {
      if (self->exhausted) return 0;
      std::int64_t got = 0;
      try {
        got = self->stream->Read(self->buffer, kFill);
      } catch (...) {
        self->error = std::current_exception();
      }
      if (got <= 0) {
        self->exhausted = true;
        return 0;
      }
      self->count = static_cast<std::size_t>(got);
      self->position = 0;
    }
    return self->buffer[self->position++];
  }
};
static_assert(offsetof(ByteSource, vtable) == 0);

// The model, freed however decoding ends.
class PPMdModel {
 public:
  PPMdModel() { Ppmd8_Construct(&model_); }
  ~PPMdModel() { Ppmd8_Free(&model_, SystemSdkAllocator()); }
  PPMdModel(const PPMdModel&) = delete;
  PPMdModel& operator=(const PPMdModel&) = delete;
  CPpmd8* operator->() { return &model_; }
  CPpmd8* get() { return &model_; }

 private:
  CPpmd8 model_;
};

std::string NoMemoryText(std::uint32_t memory) {
  char text[96];
  std::snprintf(text, sizeof text, "Cannot extract file - no memory for a PPMd model of %u MiB",
                memory >> 20);
  return text;
}

}  // namespace

EAbPPMdNoMemory::EAbPPMdNoMemory(std::uint32_t memory) : EAbException(NoMemoryText(memory)) {}

PPMdParameters DecodePPMdParameters(std::uint16_t word) {
  return {(word & 0x0Fu) + 1, (((word >> 4) & 0xFFu) + 1) << 20, unsigned{word} >> 12};
}

void DecompressPPMd(Stream& data, Stream& output) {
  const auto source = std::make_unique<ByteSource>();
  source->stream = &data;

  std::uint8_t word[2];
  data.ReadBuffer(word, sizeof word);
  const PPMdParameters parameters = DecodePPMdParameters(LittleEndianReader(word).U16());

  PPMdModel model;
  if (!Ppmd8_Alloc(model.get(), parameters.memory, SystemSdkAllocator())) {
    throw EAbPPMdNoMemory(parameters.memory);
  }
  model->Stream.In = &source->vtable;
  Ppmd8_Init_RangeDec(model.get());
  Ppmd8_Init(model.get(), parameters.order, parameters.restore_method);
  const auto check_source = [&] {
    if (source->error) std::rethrow_exception(source->error);
    if (source->exhausted) throw EAbReadError();
  };
  check_source();

  constexpr std::size_t kOutputSize = 4096;
  std::uint8_t out[kOutputSize];
  std::size_t used = 0;
  for (;;) {
    const int symbol = Ppmd8_DecodeSymbol(model.get());
    check_source();
    if (symbol < 0) break;  // the end mark, or data the model cannot decode
    out[used++] = static_cast<std::uint8_t>(symbol);
    if (used == kOutputSize) {
      output.WriteBuffer(out, kOutputSize);
      used = 0;
    }
  }
  output.WriteBuffer(out, static_cast<std::int64_t>(used));
}

}  // namespace kovlin
