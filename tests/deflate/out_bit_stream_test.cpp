/*
 * Checks the bit writer byte by byte. Bits are packed least significant first, and a partial byte
 * is zero-padded at Finish or on destruction. WriteBuffer needs byte alignment, and each
 * precondition fails with an exact AssertionFailure message. A destination that accepts nothing
 * raises EAbInternalDeflateError. The last test mixes random WriteBits calls, Cursor puts,
 * alignments and byte runs, checks the result against a model that holds one element per bit, and
 * uses RecordingStream to check the size of each hand-over.
 */
#include "deflate/out_bit_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "deflate/deflate_exceptions.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Remembers how the bytes arrived.
class RecordingStream : public MemoryStream {
 public:
  // Logs the byte count of each hand-over before passing it on, so the model test can check that
  // no hand-over but the last exceeds kBufferSize.
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    writes.push_back(count);
    return MemoryStream::Write(buffer, count);
  }
  std::vector<std::int64_t> writes;
};

class RefusingStream : public MemoryStream {
 public:
  // Reports zero bytes written on every call, which the bit stream must treat as a failed
  // hand-over.
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
};

// Passes only if the call throws AssertionFailure with exactly this text; any other exception type
// propagates out of the test.
void ExpectPrecondition(const std::function<void()>& call, const char* message) {
  try {
    call();
    ADD_FAILURE() << "no failure: " << message;
  } catch (const AssertionFailure& failure) {
    EXPECT_STREQ(failure.what(), message);
  }
}

TEST(TAbDfOutBitStream, BitsGoLeastSignificantFirstAndTheEndIsPadded) {
  MemoryStream dest;
  {
    TAbDfOutBitStream out(&dest);
    // Three bits 101 and no Finish: the destructor pads the byte with zeros and hands it over.
    out.WriteBits(5, 3);
  }
  EXPECT_EQ(dest.Data(), Bytes{0x05});

  MemoryStream more;
  TAbDfOutBitStream out(&more);
  out.WriteBits(0x1, 1);
  // One bit and then fifteen bits make sixteen ones, 0xFF 0xFF; the final bits 10 land in the low
  // end of the third byte, giving 0x02.
  out.WriteBits(0x7FFF, 15);  // fills the first two bytes
  out.WriteBits(0x2, 2);
  out.Finish();
  EXPECT_EQ(more.Data(), (Bytes{0xFF, 0xFF, 0x02}));
}

TEST(TAbDfOutBitStream, WriteBufferNeedsAByteBoundary) {
  MemoryStream dest;
  TAbDfOutBitStream out(&dest);
  out.WriteBits(1, 1);
  const std::uint8_t data[] = {0xAA, 0xBB};
  ExpectPrecondition([&] { out.WriteBuffer(data, 2); },
                     "TAbDfOutBitStream.WriteBuffer: must be byte aligned");
  // Alignment pads the single bit to the byte 0x01, which WriteBuffer then flushes ahead of the
  // run so the order is kept.
  out.AlignToByte();
  out.WriteBuffer(data, 2);
  // WriteBuffer hands everything to the stream at once.
  EXPECT_EQ(dest.Data(), (Bytes{0x01, 0xAA, 0xBB}));
  out.Finish();
  // Finish after an aligned WriteBuffer adds no byte.
  EXPECT_EQ(dest.Data(), (Bytes{0x01, 0xAA, 0xBB}));
}

TEST(TAbDfOutBitStream, Preconditions) {
  ExpectPrecondition([] { TAbDfOutBitStream out(nullptr); },
                     "TAbDfOutBitStream.Create: Cannot create a bit stream wrapping a nil stream");
  MemoryStream dest;
  TAbDfOutBitStream out(&dest);
  ExpectPrecondition([&] { out.WriteBits(0, 0); },
                     "TAbDfOutBitStream.WriteBits: aCount should be from 1 to 16");
  ExpectPrecondition([&] { out.WriteBits(0, 17); },
                     "TAbDfOutBitStream.WriteBits: aCount should be from 1 to 16");
  ExpectPrecondition([&] { out.WriteBits(8, 3); },
                     "TAbDfOutBitStream.WriteBits: aBits has more than aCount bits");
}

TEST(TAbDfOutBitStream, ADestinationThatTakesNothingFailsAtTheFirstHandOver) {
  RefusingStream dest;
  TAbDfOutBitStream out(&dest);
  const auto fill = [&] {
    // kBufferSize/2 writes of sixteen bits are exactly kBufferSize bytes, enough to force the
    // first hand-over to the refusing stream.
    for (std::size_t i = 0; i < TAbDfOutBitStream::kBufferSize / 2; ++i) out.WriteBits(0xFFFF, 16);
  };
  try {
    fill();
    ADD_FAILURE() << "a full buffer was not handed over";
  } catch (const EAbInternalDeflateError& error) {
    EXPECT_STREQ(error.what(),
                 "could not write to the output stream [TAbDfInBitStream.obsEmptyBuffer]");
  }
  // Nothing more is offered to that stream, not even by the destructor.

  RefusingStream small;
  TAbDfOutBitStream tail(&small);
  // The two bits stay buffered, so the failure surfaces only at Finish.
  tail.WriteBits(3, 2);
  EXPECT_THROW(tail.Finish(), EAbInternalDeflateError);
}

// Random fields, alignments and byte runs against a bit-by-bit model, through both the checked
// and the fast path, over several buffers' worth so hand-overs fall everywhere.
TEST(TAbDfOutBitStream, WritesExactlyTheBitsOfAPlainModel) {
  std::mt19937 random(1);
  for (int round = 0; round < 3; ++round) {
    std::vector<bool> model;
    const auto model_bits = [&](std::uint64_t bits, unsigned count) {
      // The model holds one bool per bit in stream order, with the least significant bit of each
      // field first.
      for (unsigned i = 0; i < count; ++i) model.push_back((bits >> i) & 1);
    };
    RecordingStream dest;
    {
      TAbDfOutBitStream out(&dest);
      while (model.size() < 8 * 3 * TAbDfOutBitStream::kBufferSize) {
        const std::uint32_t action = random() % 100;
        if (action < 60) {
          const int count = 1 + static_cast<int>(random() % 16);
          const std::uint32_t bits = random() & ((1u << count) - 1);
          out.WriteBits(bits, count);
          model_bits(bits, static_cast<unsigned>(count));
        } else if (action < 90) {
          TAbDfOutBitStream::Cursor cursor(out);
          for (int i = random() % 50; i > 0; --i) {
            unsigned total = 0;
            for (int part = 0; part < 3; ++part) {
              // Each part has 0 to 18 bits, so zero-bit puts are exercised and a group can reach
              // 54 bits, which the check below holds against kMaxPutBits.
              const unsigned count = random() % 19;
              const std::uint64_t bits = random() & ((1u << count) - 1);
              cursor.Put(bits, count);
              model_bits(bits, count);
              total += count;
            }
            ASSERT_LE(total, TAbDfOutBitStream::kMaxPutBits);
            cursor.Flush();
          }
        } else if (action < 95) {
          out.AlignToByte();
          while (model.size() % 8 != 0) model.push_back(false);
        } else {
          out.AlignToByte();
          while (model.size() % 8 != 0) model.push_back(false);
          // Runs of 0 to 39999 bytes, so some are longer than the buffer.
          Bytes run(random() % 40000);
          for (auto& byte : run) byte = static_cast<std::uint8_t>(random());
          out.WriteBuffer(run.data(), static_cast<std::int64_t>(run.size()));
          for (const std::uint8_t byte : run) model_bits(byte, 8);
        }
      }
    }
    while (model.size() % 8 != 0) model.push_back(false);
    Bytes expected(model.size() / 8);
    for (std::size_t i = 0; i < model.size(); ++i)
      if (model[i]) expected[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
    ASSERT_EQ(dest.Data(), expected) << "round " << round;
    // The last hand-over is left out; every earlier one must fit in the buffer.
    for (std::size_t i = 0; i + 1 < dest.writes.size(); ++i)
      EXPECT_LE(dest.writes[i], static_cast<std::int64_t>(TAbDfOutBitStream::kBufferSize));
  }
}

}  // namespace
}  // namespace kovlin
