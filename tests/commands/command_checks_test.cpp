/*
 * Checks the rules a zip or extract command must pass before it runs. FolderSizeAccepted and
 * ExtensionAccepted are tested as bare predicates. The question builders are compared text for
 * text. CheckZipFile, CheckZipFolder and CheckExtract are run against FakeDialogs: each test
 * asserts both the boolean result and the exact list of dialogs shown, so a refusal's message, and
 * whether a question was asked at all, are pinned down.
 */
#include "commands/command_checks.h"

#include <gtest/gtest.h>

#include "tests/commands/fake_dialogs.h"
#include "tests/commands/sparse_file.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::FakeDialogs;
using test::Message;
using test::Question;
using test::Warning;

// The accepted range is 1 through 1,000,000,000 bytes inclusive: zero and negative totals are
// refused like oversized ones.
TEST(FolderSizeAcceptedTest, TakesOneByteToOneBillionBytes) {
  EXPECT_FALSE(FolderSizeAccepted(-5));
  EXPECT_FALSE(FolderSizeAccepted(0));
  EXPECT_TRUE(FolderSizeAccepted(1));
  EXPECT_TRUE(FolderSizeAccepted(1'000'000'000));
  EXPECT_FALSE(FolderSizeAccepted(1'000'000'001));
  // Totals past 32 bits are refused as they are, not as what they would wrap to.
  EXPECT_FALSE(FolderSizeAccepted(2'200'000'000));
  // 4,294,967,396 taken modulo 2^32 is 100, which lies inside the range, so this refusal shows the
  // full 64-bit value is compared.
  EXPECT_FALSE(FolderSizeAccepted(4'294'967'296 + 100));
  // 4,400,000,000 minus 2^32 is 105,032,704, also an accepted size if it had wrapped.
  EXPECT_FALSE(FolderSizeAccepted(4'400'000'000));
}

// Matching is exact and case-sensitive: "ZIP" fails, and "zipx", "y/zip" and "tar.gz" show there
// is no prefix, suffix or substring match.
TEST(ExtensionAcceptedTest, OnlyLowerCaseZipRarExe) {
  for (const char* extension : {"zip", "rar", "exe"}) EXPECT_TRUE(ExtensionAccepted(extension));
  for (const char* extension : {"ZIP", "Zip", "RAR", "Exe", "7z", "", "zipx", "y/zip", "tar.gz"})
    EXPECT_FALSE(ExtensionAccepted(extension)) << extension;
}

// Compared byte for byte: the file question ends its name with two dots and the folder question
// with one, and both keep the two carriage returns.
TEST(ZipQuestionTest, ExactTexts) {
  EXPECT_EQ(ZipFileQuestion("rapor.txt"),
            "rapor.txt ziplemeyi (sıkıştırmayı) seçtiniz.. \r\rDevam Edilsin Mi ?");
  EXPECT_EQ(ZipFolderQuestion("/data/proj"),
            "/data/proj ziplemeyi (sıkıştırmayı) seçtiniz. \r\rDevam Edilsin Mi ?");
}

TEST(CheckZipFileTest, NoSelectionIsRefusedElseTheAnswerDecides) {
  FakeDialogs dialogs;
  // An empty path and name are refused with a plain message, and no question is asked.
  EXPECT_FALSE(CheckZipFile(dialogs, "", ""));
  EXPECT_EQ(dialogs.calls, std::vector{Message("ziplenecek dosya yok")});

  // Only kYes proceeds; kNo and kCancel both refuse. Each answer comes after exactly one question
  // whose title starts with a space.
  for (DialogAnswer answer : {DialogAnswer::kYes, DialogAnswer::kNo, DialogAnswer::kCancel}) {
    FakeDialogs asked;
    asked.answer = answer;
    EXPECT_EQ(CheckZipFile(asked, "/d/rapor.txt", "rapor.txt"), answer == DialogAnswer::kYes);
    EXPECT_EQ(asked.calls,
              std::vector{Question(" Devam Edilsin Mi ?", ZipFileQuestion("rapor.txt"))});
  }
}

TEST(CheckZipFolderTest, RefusesATotalOutOfRangeBeforeAsking) {
  test::TempDir dir;
  const std::string empty = dir.MakeFolder("empty");
  const std::string over = dir.MakeFolder("over");
  // One byte over the billion-byte limit.
  test::MakeSparseFile(over + "/big", 1'000'000'001);
  // 2.2 GB and 4.4 GB (which a 32-bit total turned into 105,032,704 bytes) in two files each.
  const std::string over_2g = dir.MakeFolder("over_2g");
  test::MakeSparseFile(over_2g + "/one", 1'100'000'000);
  test::MakeSparseFile(over_2g + "/two", 1'100'000'000);
  const std::string over_4g = dir.MakeFolder("over_4g");
  test::MakeSparseFile(over_4g + "/one", 2'200'000'000);
  test::MakeSparseFile(over_4g + "/two", 2'200'000'000);
  // The empty folder and the root get the same size message as the oversized ones, and no question
  // follows.
  for (const std::string& folder : {empty, over, over_2g, over_4g, std::string("/")}) {
    FakeDialogs dialogs;
    EXPECT_FALSE(CheckZipFolder(dialogs, folder)) << folder;
    EXPECT_EQ(dialogs.calls,
              std::vector{Message("klasör boyutu büyük olduğundan, zipleme yapılamaz. ")});
  }
}

// The extension is checked before the folder mode, so a bad extension warns whichever mode is
// given.
TEST(CheckExtractTest, RefusesTheExtensionFirstAndFolderModeSilently) {
  FakeDialogs dialogs;
  EXPECT_FALSE(CheckExtract(dialogs, "ZIP", true));
  EXPECT_FALSE(CheckExtract(dialogs, "ZIP", false));
  const auto warning =
      Warning("UYARI", "zipinden açılacak dosyanın uzantısı (.zip, .rar, .exe) olabilir.  ");
  // One warning per call: the check keeps no memory of an earlier refusal.
  EXPECT_EQ(dialogs.calls, (std::vector{warning, warning}));

  FakeDialogs quiet;
  EXPECT_TRUE(CheckExtract(quiet, "zip", true));
  // A good extension with folder mode off is refused silently, with no dialog recorded.
  EXPECT_FALSE(CheckExtract(quiet, "zip", false));
  EXPECT_TRUE(quiet.calls.empty());
}

}  // namespace
}  // namespace kovlin
