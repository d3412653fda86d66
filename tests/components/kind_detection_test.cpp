// Deciding an archive file's kind from its extension and its content.
#include "components/kind_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/zip/archive_bytes.h"

namespace kovlin {
namespace {

class DetectArchiveKindTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    return dir_.WriteFile(name, content);
  }
  test::TempDir dir_;
};

TEST_F(DetectArchiveKindTest, ContentDecidesWithinTheKindTheExtensionNames) {
  const std::string zip = test::AsText(test::BuildArchive({{"a.txt", "alpha"}}));
  const std::string sfx = test::AsText(
      test::BuildArchive({{"a.txt", "alpha"}}, test::BuildOptions().Prefix("MZ program")));
  const std::string spanned =
      test::AsText(test::BuildArchive({{"a.txt", "alpha"}}, test::BuildOptions().DiskNumber(2)));
  const std::string tar_like = std::string(512, '\0') + "ustar";
  struct Case {
    std::string name;
    std::string content;
    TAbArchiveType kind;
  };
  const std::vector<Case> cases = {
      {"plain.zip", zip, kindZip},
      {"archive.rar", zip, kindZip},  // no listed extension: content alone
      {"noextension", sfx, kindSelfExtractingZip},
      {"holds-a-tar.zip", tar_like, kindUnknown},  // no fall-back to other checks
      {"program.exe", "MZ and no archive", kindUnknown},
      {"setup.exe", sfx, kindSelfExtractingZip},
      {"plain-in.exe", zip, kindUnknown},
      {"set.zip", spanned, kindSpannedZip},
      {"zip-in.tar", zip, kindUnknown},  // the TAR check answers for its kind alone
      {"text.txt", "just some text", kindUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectArchiveKind(Write(c.name, c.content)), c.kind) << c.name;
  }
}

TEST_F(DetectArchiveKindTest, MissingAndEmptyFilesKeepTheirExtensionsKind) {
  EXPECT_EQ(DetectArchiveKind(dir_ / "missing.zip"), kindZip);
  EXPECT_EQ(DetectArchiveKind(Write("empty.zip", "")), kindZip);
  EXPECT_EQ(DetectArchiveKind(Write("empty.cab", "")), kindCab);
  EXPECT_EQ(DetectArchiveKind(Write("empty.bin", "")), kindUnknown);
  // A kind given by the caller replaces the extension's.
  EXPECT_EQ(DetectArchiveKind(Write("given.bin", ""), kindTar), kindTar);
}

}  // namespace
}  // namespace kovlin
