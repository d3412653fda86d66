// AES entries as the extraction reads them: the CRC-32 of an AE-1 entry is checked behind the
// authentication code, an AE-2 entry's zero is not, and an entry whose AES marking is broken
// (no flag bit 0, no or a malformed AES field) is an unsupported method, never data decoded
// as if it were plain.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "tests/unzip/zip_builder.h"

namespace kovlin {
namespace {

using test::Entry;
using test::RawEntry;

constexpr char kPassword[] = "anahtar";

std::string Text() { return test::SampleText(5000); }

// Extracts the one entry of the archive to memory: its bytes, or the exception's type.
std::string ExtractOnly(RawEntry entry) {
  std::vector<RawEntry> entries = {std::move(entry)};
  test::LoadedZip zip = test::LoadZip(test::BuildZip(entries));
  zip.archive->SetPassword(kPassword);
  MemoryStream out;
  try {
    zip.archive->ExtractEntryToStream(0, out);
  } catch (const EAbZipBadCRC&) {
    return "bad CRC";
  } catch (const EAbZipInvalidMethod&) {
    return "unsupported method";
  } catch (const EAbZipAuthenticationFailed&) {
    return "authentication failed";
  }
  return std::string(out.Data().begin(), out.Data().end());
}

TEST(AesEntries, EachVersionChecksWhatItStores) {
  struct Case {
    const char* name;
    std::uint16_t method;
    AesStrength strength;
    std::uint16_t version;
    std::function<void(RawEntry&)> change;  // after encryption
    std::string expected;
  };
  const std::string text = Text();
  const auto wrong_crc = [](RawEntry& entry) {
    entry.central.crc ^= 1;
    entry.local.crc ^= 1;
  };
  const Case cases[] = {
      {"AE-1 deflated", 8, AesStrength::k256, kAesVersion1, nullptr, text},
      {"AE-2 stored", 0, AesStrength::k128, kAesVersion2, nullptr, text},
      {"AE-1 with a wrong CRC-32", 8, AesStrength::k192, kAesVersion1, wrong_crc, "bad CRC"},
      // AE-2 stores no CRC-32: whatever stands there is not compared.
      {"AE-2 with a CRC-32 field", 8, AesStrength::k192, kAesVersion2, wrong_crc, text},
      {"the data altered", 0, AesStrength::k256, kAesVersion2,
       [](RawEntry& entry) { entry.data[40] ^= 0x04; }, "authentication failed"},
      {"no flag bit 0", 8, AesStrength::k256, kAesVersion1,
       [](RawEntry& entry) {
         entry.central.flags &= ~1;
         entry.local.flags &= ~1;
       },
       "unsupported method"},
      {"no AES field", 8, AesStrength::k256, kAesVersion1,
       [](RawEntry& entry) {
         entry.central.extra.clear();
         entry.local.extra.clear();
       },
       "unsupported method"},
      {"an unknown key strength", 8, AesStrength::k256, kAesVersion1,
       [](RawEntry& entry) {
         entry.central.extra[8] = 4;
         entry.local.extra[8] = 4;
       },
       "unsupported method"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawEntry entry = Entry("a.txt", text, c.method);
    test::EncryptAes(entry, kPassword, c.strength, c.version);
    if (c.change) c.change(entry);
    EXPECT_EQ(ExtractOnly(entry), c.expected);
  }
}

}  // namespace
}  // namespace kovlin
