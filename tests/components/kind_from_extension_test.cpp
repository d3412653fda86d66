// The kind an archive file's name promises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/kind_detection.h"

namespace kovlin {
namespace {

TEST(KindFromExtension, TheTableOfExtensions) {
  // Case is ignored, .jar counts as zip and .exe as a self-extracting zip; only the last extension
  // decides, so t.tar.gz is plain gzip and a.zip.bak unknown, and a dot before a slash or at the
  // very end gives no kind.
  const std::vector<std::pair<std::string, TAbArchiveType>> cases = {
      {"a.zip", kindZip},
      {"A.JAR", kindZip},
      {"setup.Exe", kindSelfExtractingZip},
      {"t.tar", kindTar},
      {"t.tar.gz", kindGzip},
      {"t.TGZ", kindGzippedTar},
      {"c.cab", kindCab},
      {"b.bz2", kindBzip2},
      {"b.tbz", kindBzippedTar},
      {"b.TBZ2", kindBzippedTar},
      {"a.rar", kindUnknown},
      {"noextension", kindUnknown},
      {"dir.zip/file", kindUnknown},
      {"a.zip.bak", kindUnknown},
      {"a.", kindUnknown},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(KindFromExtension(name), kind) << name;
}

}  // namespace
}  // namespace kovlin
