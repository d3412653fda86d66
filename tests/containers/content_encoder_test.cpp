// The stream a save writes a compressed tar into: bytes go on to the encoder as they come, a
// writer may "move back" only to where it stands, and the end is written once.
#include "containers/content_encoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace kovlin {
namespace {

TEST(ContentEncoderTest, GoesOnlyForwardAndFinishesOnce) {
  auto memory = std::make_unique<MemoryStream>();
  MemoryStream& taken = *memory;
  int finishes = 0;
  ContentEncoder encoder(std::move(memory), [&finishes](Stream& inner) {
    ++finishes;
    inner.WriteBuffer("!", 1);
  });
  encoder.WriteBuffer("tar", 3);
  // A failed entry that wrote nothing goes back to where it began: where the stream stands.
  EXPECT_EQ(encoder.Position(), 3);
  EXPECT_NO_THROW(encoder.SetSize(3));
  EXPECT_NO_THROW(encoder.SetPosition(3));
  EXPECT_EQ(encoder.Size(), 3);
  // Anything else cannot be taken back from a compressor.
  EXPECT_THROW(encoder.SetSize(1), StreamError);
  EXPECT_THROW(encoder.SetPosition(0), StreamError);
  char byte = 0;
  EXPECT_THROW(encoder.Read(&byte, 1), StreamError);
  encoder.WriteBuffer("ball", 4);
  encoder.Finish();
  encoder.Finish();
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(std::string(taken.Data().begin(), taken.Data().end()), "tarball!");
}

}  // namespace
}  // namespace kovlin
