// The password loop of encrypted entries and the value their encryption header is checked
// against. The encryption headers are built with fixed bytes, so which wrong passwords pass the
// one-byte check is the same on every run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"
#include "zip/zip_crypto.h"

namespace kovlin {
namespace {

using test::BuildZip;
using test::Entry;
using test::RawEntry;

// The password that test::Encrypt uses for every encrypted entry here; the presets and answers in
// each case are checked against it.
constexpr const char* kRight = "right";

// Whether a password passes the one-byte check of an entry's encryption header.
bool PassesCheck(const RawEntry& entry, const std::string& password) {
  // Flag bit 3 means a data descriptor follows, so the check value comes from the DOS time moved
  // into the top 16 bits; without it, the CRC-32 is used. Only the top byte is compared: a time of
  // 0xABCD gives 0xABCD0000, and the compared byte is 0xAB.
  const std::uint32_t check =
      (entry.local.flags & 0x0008) != 0 ? std::uint32_t{entry.local.time} << 16 : entry.central.crc;
  ZipCipherKeys keys;
  keys.Init(password);
  std::uint8_t last = 0;
  // Every header byte must go through Decrypt in order, because each call also advances the keys.
  // Only the byte produced last is kept for the check.
  for (int i = 0; i < kEncryptionHeaderLength; ++i) {
    last = keys.Decrypt(static_cast<std::uint8_t>(entry.data[static_cast<std::size_t>(i)]));
  }
  return last == static_cast<std::uint8_t>(check >> 24);
}

// Counts the reads that start at the entry's encryption header: one per password tried.
struct TryCountingStream : MemoryStream {
  using MemoryStream::MemoryStream;
  // Each password the extraction tries rereads the header from its start. So a read that begins at
  // header_position counts as one try, and reads elsewhere pass through uncounted.
  std::int64_t Read(void* buffer, std::int64_t count) override {
    if (Position() == header_position) ++tries;
    return MemoryStream::Read(buffer, count);
  }
  // -1 matches no position, so nothing is counted until ExtractWith sets the entry's data offset.
  std::int64_t header_position = -1;
  int tries = 0;
};

struct Outcome {
  std::string data;      // what was extracted
  std::string error;     // the message of the failure, "" on success
  int asks = 0;          // questions to OnNeedPassword
  int tries = 0;         // passwords tried on the header
  std::string password;  // the archive's password afterwards
};

// Extracts an entry encrypted with kRight. answers: what OnNeedPassword says, in turn; none
// leaves the event unset.
Outcome ExtractWith(RawEntry entry, const std::string& preset, std::uint8_t retries,
                    std::optional<std::vector<std::string>> answers) {
  // The header offset is read back from entries[0] after BuildZip has run on this list, not from
  // the parameter.
  std::vector<RawEntry> entries = {std::move(entry)};
  const std::vector<std::uint8_t> bytes = BuildZip(entries);
  auto stream = std::make_unique<TryCountingStream>(bytes);
  // The reference is taken before the stream is handed to the loaded archive, so the count can
  // still be read after extraction ends.
  TryCountingStream& counter = *stream;
  counter.header_position = entries[0].data_offset;
  const test::LoadedZip zip = test::LoadZipOver(std::move(stream));
  zip.archive->SetPassword(preset);
  zip.archive->SetPasswordRetries(retries);
  Outcome outcome;
  if (answers) {
    // The handler is installed only when answers are given. The table shows that having no handler
    // behaves differently from a handler that answers nothing. Asks past the end of the list get
    // the empty string.
    zip.archive->OnNeedPassword = [&](TAbArchive* sender, std::string& new_password) {
      EXPECT_EQ(sender, zip.archive.get());
      EXPECT_EQ(new_password, zip.archive->Password());  // starts from the current password
      const auto index = static_cast<std::size_t>(outcome.asks++);
      new_password = index < answers->size() ? (*answers)[index] : "";
    };
  }
  MemoryStream out;
  // Each failure is kept as its message so the cases can compare it; an empty error means success.
  try {
    ExtractZipItem(*zip.archive, zip.Item(0), &out);
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  outcome.data.assign(out.Data().begin(), out.Data().end());
  outcome.tries = counter.tries;
  // Read after extraction because an answer given to OnNeedPassword stays as the archive's
  // password, so the last answer tried is what remains.
  outcome.password = zip.archive->Password();
  return outcome;
}

RawEntry EncryptedEntry(const std::string& text) {
  RawEntry entry = Entry("secret.txt", text, 8);
  test::Encrypt(entry, kRight);
  return entry;
}

constexpr const char* kInvalidPassword = "Cannot extract file - invalid password";
constexpr const char* kAborted = "Process aborted by user";

TEST(PasswordLoop, TriesThePresetAndTheAnswersAsOftenAsTheRetriesAllow) {
  const RawEntry entry = EncryptedEntry("the secret");
  // Precondition: a wrong password that passed the one-byte check would go on to the data and fail
  // with another message. So every wrong one here must fail the check and the right one must pass.
  for (const char* wrong : {"bad", "w1", "w2", "w3"}) {
    ASSERT_FALSE(PassesCheck(entry, wrong)) << wrong << " would pass the header check";
  }
  ASSERT_TRUE(PassesCheck(entry, kRight));
  using Answers = std::optional<std::vector<std::string>>;
  struct Case {
    const char* what;
    std::string preset;
    std::uint8_t retries;
    Answers answers;
    const char* error;
    int asks;
    int tries;
    std::string password_after;
  };
  const std::vector<std::string> wrong = {"w1", "w2", "w3"};
  // Worked case: with preset "bad" and 3 retries, the preset is tried once, then each of the 3
  // answers is asked for and tried. That gives 3 asks, 4 tries and "w3" left set. An empty preset
  // is not tried, and 0 retries still allows one ask.
  const Case cases[] = {
      {"wrong preset, wrong answers", "bad", 3, wrong, kInvalidPassword, 3, 4, "w3"},
      {"no preset, wrong answers", "", 3, wrong, kInvalidPassword, 3, 3, "w3"},
      {"no preset, no retries", "", 0, wrong, kInvalidPassword, 1, 1, "w1"},
      {"no preset, empty first answer", "", 3, Answers({""}), kInvalidPassword, 1, 0, ""},
      {"wrong preset, empty answer", "bad", 3, Answers({""}), kAborted, 1, 1, "bad"},
      {"no preset, right second answer", "", 3, Answers({"w1", kRight}), "", 2, 2, kRight},
      {"right preset", kRight, 3, wrong, "", 0, 1, kRight},
      {"wrong preset, no event", "bad", 3, std::nullopt, kInvalidPassword, 0, 4, "bad"},
      {"no preset, no event", "", 3, std::nullopt, kInvalidPassword, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const Outcome outcome = ExtractWith(entry, c.preset, c.retries, c.answers);
    EXPECT_EQ(outcome.error, c.error) << c.what;
    EXPECT_EQ(outcome.asks, c.asks) << c.what;
    EXPECT_EQ(outcome.tries, c.tries) << c.what;
    EXPECT_EQ(outcome.password, c.password_after) << c.what;
    // Only a successful extraction writes anything; every failing case must leave the output
    // empty.
    EXPECT_EQ(outcome.data, c.error[0] == '\0' ? "the secret" : "") << c.what;
  }
}

TEST(PasswordLoop, AnEmptyEncryptedEntryStillNeedsAPassword) {
  RawEntry entry = Entry("empty.txt", "");
  test::Encrypt(entry, kRight);
  // 12 bytes is just the encryption header, so no data follows it and the header check alone
  // decides the outcome.
  ASSERT_EQ(entry.central.compressed, 12u);
  ASSERT_FALSE(PassesCheck(entry, "bad"));
  EXPECT_EQ(ExtractWith(entry, "", 3, std::nullopt).error, kInvalidPassword);
  EXPECT_EQ(ExtractWith(entry, "bad", 0, std::nullopt).error, kInvalidPassword);
  EXPECT_EQ(ExtractWith(entry, kRight, 0, std::nullopt).error, "");
}

TEST(PasswordLoop, WithADataDescriptorTheHeaderRepeatsTheTimeNotTheCrc) {
  RawEntry entry = Entry("streamed.txt", "streamed secret", 8);
  test::UseDataDescriptor(entry);
  test::Encrypt(entry, kRight);
  // Precondition for the second half: if the top byte of the CRC-32 equalled the top byte of the
  // time, the same header would pass both ways.
  ASSERT_NE(entry.central.crc >> 24, std::uint32_t{entry.local.time} >> 8);
  EXPECT_EQ(ExtractWith(entry, kRight, 0, std::nullopt).data, "streamed secret");

  // The same encrypted bytes without flag bit 3 are checked against the CRC-32 and fail.
  entry.local.flags &= ~0x0008;
  // With bit 3 cleared, the local record must carry the CRC-32 and sizes itself, since no
  // descriptor follows to supply them.
  entry.central.flags &= ~0x0008;
  entry.local.crc = entry.central.crc;
  entry.local.compressed = entry.central.compressed;
  entry.local.uncompressed = entry.central.uncompressed;
  entry.descriptor = false;
  EXPECT_EQ(ExtractWith(entry, kRight, 0, std::nullopt).error, kInvalidPassword);
}

TEST(PasswordLoop, AWrongPasswordThatPassesTheCheckFailsInTheData) {
  const RawEntry entry = EncryptedEntry(test::SampleText(2000));
  std::string lucky;
  // Tries guess0, guess1 and so on until one passes the one-byte check. The header bytes are
  // fixed, so the same candidate is found on every run.
  for (int i = 0; lucky.empty(); ++i) {
    const std::string candidate = "guess" + std::to_string(i);
    if (PassesCheck(entry, candidate)) lucky = candidate;
  }
  const Outcome outcome = ExtractWith(entry, lucky, 0, std::nullopt);
  EXPECT_NE(outcome.error, "");
  // Past the header check, the wrong keys spoil the data, so the failure comes from decoding and
  // carries a message other than the password one.
  EXPECT_NE(outcome.error, kInvalidPassword);
}

}  // namespace
}  // namespace kovlin
