/*
 * Tests the two ZIP encryption stream wrappers. The encrypt stream writes a 12-byte header to its
 * target as soon as it is built, then encrypts each write into the target and leaves the caller's
 * buffer unchanged. The decrypt stream must pass CheckHeader, which reads those 12 bytes and
 * compares check bytes, before Read will work. A failed check moves the source back to where it
 * was, so another password can be tried on the same source. Both streams refuse the wrong
 * direction and pass seeks straight to the underlying stream. The decrypt stream deletes its
 * source only when it has been handed ownership.
 */
#include "zip/crypt_streams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace kovlin {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string ReadAll(Stream& stream, std::int64_t piece) {
  std::string out;
  std::vector<char> buffer(static_cast<std::size_t>(piece));
  // Reads at most piece bytes per call until Read returns zero, so each piece size tests a
  // different split across buffer boundaries.
  for (std::int64_t n; (n = stream.Read(buffer.data(), piece)) > 0;) out.append(buffer.data(), n);
  return out;
}

// Five bytes standing in for a local header, then the encryption header and the encrypted text,
// with the position at the encryption header.
constexpr std::int64_t kLeadLength = 5;
void FillEncrypted(MemoryStream& out, const std::string& text, const std::string& pw,
                   std::uint32_t check) {
  out.WriteBuffer("LOCAL", kLeadLength);
  {
    TAbDfEncryptStream encrypt(out, pw, check);
    encrypt.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  }
  // Position 5 is the first byte of the encryption header, where the decrypt stream expects to
  // start.
  out.SetPosition(kLeadLength);
}

TEST(TAbDfEncryptStream, WritesTheHeaderAtOnceAndLeavesTheCallersBytesPlain) {
  MemoryStream target;
  TAbDfEncryptStream encrypt(target, "pw", 0x5A000000);
  // The header is written by the constructor alone, before any data: 12 bytes.
  EXPECT_EQ(target.Size(), 12);
  std::string text = "plain text stays plain";
  const std::string copy = text;
  EXPECT_EQ(encrypt.Write(text.data(), static_cast<std::int64_t>(text.size())),
            static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(text, copy);
  EXPECT_EQ(target.Size(), 12 + static_cast<std::int64_t>(text.size()));
  EXPECT_NE(std::string(target.Data().begin() + 12, target.Data().end()), text);
}

TEST(TAbDfEncryptStream, AShortHeaderWriteRaisesTheWriteError) {
  struct Full : MemoryStream {
    // A Write that returns 0 makes the header write short, so the constructor must throw.
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
  } full;
  try {
    TAbDfEncryptStream encrypt(full, "pw", 0);
    FAIL() << "a short header write must raise";
  } catch (const StreamError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
}

TEST(TAbDfDecryptStream, ReadsBackWhatTheEncryptStreamWrote) {
  std::string text;
  // 200000 bytes holding the values 0 to 252 in repeating order.
  for (int i = 0; i < 200000; ++i) text += static_cast<char>(i % 253);  // several work buffers
  for (const std::int64_t piece : {1, 31, 108, 70000}) {
    SCOPED_TRACE(piece);
    MemoryStream source;
    FillEncrypted(source, text, "şifre", 0xC0DE0000);
    // The check values differ only below the top byte 0xC0, and the check still passes.
    TAbDfDecryptStream decrypt(source, "şifre", 0xC0FFEE00);  // same top byte
    ASSERT_TRUE(decrypt.CheckHeader());
    // A passed check leaves the source just after the header: 5 + 12 = 17.
    EXPECT_EQ(source.Position(), 5 + 12);
    EXPECT_EQ(ReadAll(decrypt, piece), text);
  }
}

TEST(TAbDfDecryptStream, AFailedCheckPutsTheSourceBackForTheNextPassword) {
  MemoryStream source;
  FillEncrypted(source, "secret data", "right", 0x11000000);
  bool read_refused = false;
  {
    TAbDfDecryptStream wrong(source, "right", 0x22000000);  // check byte differs
    EXPECT_FALSE(wrong.CheckHeader());
    // The failed check moves the source back to 5, the start of the header.
    EXPECT_EQ(source.Position(), 5);
    try {
      char c;
      wrong.Read(&c, 1);
    } catch (const AssertionFailure& e) {
      EXPECT_STREQ(e.what(), "TAbDfDecryptStream.Read: the stream header has not been verified");
      read_refused = true;
    }
  }
  EXPECT_TRUE(read_refused);
  // The same source, already rewound, now decrypts with the matching check byte.
  TAbDfDecryptStream right(source, "right", 0x11000000);
  ASSERT_TRUE(right.CheckHeader());
  EXPECT_EQ(ReadAll(right, 4), "secret data");
}

TEST(TAbDfDecryptStream, FewerThanTwelveBytesRaiseTheReadError) {
  // Five bytes, too few for the 12-byte header.
  MemoryStream source(Bytes("short"));
  TAbDfDecryptStream decrypt(source, "pw", 0);
  try {
    decrypt.CheckHeader();
    FAIL() << "a short header must raise";
  } catch (const StreamError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(TAbDfDecryptStream, VerifiesOnlyOnceAndNeedsAPassphrase) {
  MemoryStream source;
  FillEncrypted(source, "more than twelve bytes of data", "pw", 0);
  TAbDfDecryptStream empty(source, "", 0);
  try {
    empty.CheckHeader();
    FAIL();
  } catch (const AssertionFailure& e) {
    EXPECT_STREQ(e.what(), "TAbZipDecryptEngine.VerifyHeader: need a passphrase");
  }
  // The refused check may have moved the source, so it is rewound before the second stream reads
  // it.
  source.SetPosition(kLeadLength);
  TAbDfDecryptStream once(source, "pw", 0);
  ASSERT_TRUE(once.CheckHeader());
  // The passphrase is gone after the check, so a second check cannot silently re-key.
  EXPECT_THROW(once.CheckHeader(), AssertionFailure);
}

TEST(TAbDfDecryptStream, OwnsItsSourceOnlyWhenHandedIt) {
  struct Tracked : MemoryStream {
    explicit Tracked(bool& gone) : gone_(gone) {}
    ~Tracked() override { gone_ = true; }
    bool& gone_;
  };
  bool gone = false;
  // Tracked sets gone when it is destroyed, which shows whether the decrypt stream deleted it.
  auto source = std::make_unique<Tracked>(gone);
  Stream& source_ref = *source;
  {
    TAbDfDecryptStream decrypt(source_ref, "pw", 0);
    EXPECT_FALSE(decrypt.OwnsSource());
  }
  EXPECT_FALSE(gone);
  {
    TAbDfDecryptStream decrypt(source_ref, "pw", 0);
    // After the hand-off, leaving the scope destroys the source through the decrypt stream.
    decrypt.OwnSource(std::move(source));
    EXPECT_TRUE(decrypt.OwnsSource());
  }
  EXPECT_TRUE(gone);
}

TEST(CryptStreams, WrongDirectionAndSeeksPassThrough) {
  MemoryStream target;
  TAbDfEncryptStream encrypt(target, "pw", 0);
  char c = 0;
  try {
    encrypt.Read(&c, 1);
    FAIL();
  } catch (const AssertionFailure& e) {
    EXPECT_STREQ(e.what(), "TAbDfEncryptStream.Read: the stream is write-only");
  }
  // The target stands at 12, just past the header that the constructor wrote.
  EXPECT_EQ(encrypt.Seek(0, soCurrent), 12);
  EXPECT_EQ(encrypt.Seek(3, soBeginning), 3);
  EXPECT_EQ(target.Position(), 3);

  MemoryStream source(Bytes("0123456789abcdef"));
  TAbDfDecryptStream decrypt(source, "pw", 0);
  try {
    decrypt.Write(&c, 1);
    FAIL();
  } catch (const AssertionFailure& e) {
    EXPECT_STREQ(e.what(), "TAbDfDecryptStream.Write: the stream is read-only");
  }
  // 16 bytes minus 4 gives 12; the seek works on the source even though no header was checked.
  EXPECT_EQ(decrypt.Seek(-4, soEnd), 12);
  EXPECT_EQ(source.Position(), 12);
}

}  // namespace
}  // namespace kovlin
