// kovlin-cli on .tar files: add with recursion, list, test and x, with the kind taken from the
// extension or, for any other name, from the content.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

using Files = std::map<std::string, std::string>;

class CliTarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, content] : files_) dir_.WriteFile("src/" + name, content);
  }
  test::TempDir dir_;
  const Files files_ = {{"kök.txt", "kök"},
                        {"alt/Документ.txt", std::string(1500, 'd')},
                        {"alt/derin/" + std::string(110, 'u') + ".bin", std::string(512, '\1')}};
};

TEST_F(CliTarTest, AddListTestAndExtractATar) {
  const std::string archive = dir_ / "out.tar";
  CliRun run = Cli("add " + Quoted(archive) + " -r '*'", dir_, dir_ / "src");
  ASSERT_EQ(run.status, 0) << run.err;

  const auto peer = test::RunCommand("tar -tf " + Quoted(archive));
  ASSERT_EQ(peer.status, 0) << peer.output;
  for (const auto& [name, content] : files_) EXPECT_NE(peer.output.find(name), std::string::npos);

  run = Cli("list " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::Lines(run.out).size(), files_.size());
  EXPECT_NE(run.out.find("alt/Документ.txt"), std::string::npos) << run.out;

  run = Cli("test " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;

  dir_.MakeFolder("out");
  run = Cli("x " + Quoted(archive) + " -C " + Quoted(dir_ / "out"), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::FilesBelow(dir_ / "out"), files_);
}

TEST_F(CliTarTest, ATarUnderAnotherNameIsKnownByItsContent) {
  const std::string archive = dir_ / "yedek.dat";
  ASSERT_EQ(test::RunCommand("tar --format=gnu -cf " + Quoted(archive) + " -C " +
                             Quoted(dir_ / "src") + " kök.txt alt")
                .status,
            0);
  CliRun run = Cli("list " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("kök.txt"), std::string::npos) << run.out;
}

// A volume label (tar -V) names the archive: every command passes over it as GNU tar does, and
// the files extract.
TEST_F(CliTarTest, AVolumeLabelIsPassedOver) {
  const std::string archive = dir_ / "etiketli.tar";
  ASSERT_EQ(test::RunCommand("tar -cf " + Quoted(archive) + " -V 'Yedek 2026' -C " +
                             Quoted(dir_ / "src") + " kök.txt")
                .status,
            0);
  CliRun run = Cli("test " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  dir_.MakeFolder("out");
  run = Cli("x " + Quoted(archive) + " -C " + Quoted(dir_ / "out"), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::FilesBelow(dir_ / "out"), (Files{{"kök.txt", "kök"}}));
  EXPECT_EQ(test::FolderListing(dir_ / "out"), std::vector<std::string>{"kök.txt"});
}

// One flipped byte in a header: every command fails and says where, as GNU tar and bsdtar do;
// what stands before the damage is listed and extracted, and nothing is added over it.
TEST_F(CliTarTest, AFlippedHeaderByteFailsListTestExtractAndAdd) {
  for (const char* suffix : {".tar", ".tgz"}) {
    const std::string archive = dir_ / (std::string("damaged") + suffix);
    const std::string tar = dir_ / "plain.tar";
    ASSERT_EQ(test::RunCommand("tar --format=gnu -cf " + Quoted(tar) + " -C " +
                               Quoted(dir_ / "src") + " kök.txt alt/Документ.txt")
                  .status,
              0);
    // The second header (after kök.txt's header and data block) loses a bit of its name.
    std::string bytes = test::ReadFile(tar);
    bytes[1024 + 2] ^= 0x01;
    std::ofstream(tar, std::ios::binary | std::ios::trunc) << bytes;
    if (std::string(suffix) == ".tgz") {
      ASSERT_EQ(test::RunCommand("gzip -c " + Quoted(tar) + " > " + Quoted(archive)).status, 0);
    } else {
      std::filesystem::rename(tar, archive);
    }
    const std::string peer = test::RunCommand("tar -tf " + Quoted(archive)).output;
    ASSERT_NE(peer.find("Skipping to next header"), std::string::npos) << peer;

    CliRun run = Cli("list " + Quoted(archive), dir_);
    EXPECT_NE(run.status, 0) << suffix;
    EXPECT_NE(run.out.find("kök.txt"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Документ"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("fails its checksum"), std::string::npos) << run.err;

    run = Cli("test " + Quoted(archive), dir_);
    EXPECT_NE(run.status, 0) << suffix;
    EXPECT_NE(run.err.find("fails its checksum"), std::string::npos) << run.err;

    const std::string out = dir_ / (std::string("out") + suffix);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir_);
    EXPECT_NE(run.status, 0) << suffix;
    EXPECT_NE(run.err.find("fails its checksum"), std::string::npos) << run.err;
    EXPECT_EQ(test::FilesBelow(out), (Files{{"kök.txt", "kök"}}));

    const std::string before = test::ReadFile(archive);
    run = Cli("add " + Quoted(archive) + " kök.txt", dir_, dir_ / "src");
    EXPECT_NE(run.status, 0) << suffix;
    EXPECT_EQ(test::ReadFile(archive), before) << suffix;
  }
}

// What each path below the folder is: type, permission bits, link target or content, and for
// folders the time.
std::map<std::string, std::string> Describe(const std::string& root) {
  std::map<std::string, std::string> described;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const std::filesystem::path& path : paths) {
    const std::string name = std::filesystem::relative(path, root).generic_string();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    std::string text;
    if (S_ISLNK(info.st_mode)) {
      text = "link -> " + std::filesystem::read_symlink(path).string();
    } else if (S_ISFIFO(info.st_mode)) {
      text = std::string("fifo ") + mode;
    } else if (S_ISDIR(info.st_mode)) {
      text = std::string("folder ") + mode + " " + std::to_string(info.st_mtime);
    } else {
      text = std::string("file ") + mode + " " + test::ReadFile(path.string());
    }
    described[name] = text;
  }
  return described;
}

// Archives of GNU tar (gnu and pax formats) and bsdtar holding links, FIFOs and modes come back
// as the files went in.
TEST_F(CliTarTest, LinksFifosModesAndFolderTimesOfThePeersComeBack) {
  const std::string tree = dir_.MakeFolder("tree");
  const std::string script =
      "cd " + Quoted(tree) +
      " && mkdir -p bin etc/deep 'klasör' && printf '#!/bin/sh\\necho hi\\n' > bin/run.sh"
      " && chmod 0755 bin/run.sh && printf gizli > etc/key && chmod 0600 etc/key"
      " && printf ortak > etc/deep/shared && ln etc/deep/shared 'klasör/ikinci ad'"
      " && ln -s ../etc/deep/shared bin/rel-link && ln -s /nonexistent/abs bin/abs-link"
      " && ln -s " +
      std::string(150, 'x') +
      " bin/long-link"
      " && mkfifo etc/pipe && chmod 0640 etc/pipe && chmod 0750 etc"
      " && touch -h -d @1500000001 bin/rel-link"
      " && for d in bin etc etc/deep 'klasör'; do touch -d @1400000003 \"$d\"; done";
  ASSERT_EQ(test::RunCommand(script).status, 0);
  const std::map<std::string, std::string> expected = Describe(tree);

  // Compressed, the entries are extracted as the one walk over the content lists them: the
  // hard link still finds the file made before it, and the folders get their times at the end.
  struct Peer {
    const char* name;
    const char* archive;
    const char* command;
  };
  const Peer peers[] = {
      {"gnu", "gnu.tar", "tar --format=gnu -cf %A -C %S bin etc klasör"},
      {"pax", "pax.tar", "tar --format=pax -cf %A -C %S bin etc klasör"},
      {"bsdtar", "bsdtar.tar", "bsdtar -cf %A -C %S bin etc klasör"},
      {"gnu -z", "gnu.tgz", "tar --format=gnu -czf %A -C %S bin etc klasör"},
      {"gnu -j", "gnu.tar.bz2", "tar --format=gnu -cjf %A -C %S bin etc klasör"},
      {"pax -J", "pax.tar.xz", "tar --format=pax -cJf %A -C %S bin etc klasör"},
      {"gnu --zstd", "gnu.tar.zst", "tar --format=gnu --zstd -cf %A -C %S bin etc klasör"}};
  for (const auto& [name, archive_name, command] : peers) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / archive_name;
    std::string line = command;
    line.replace(line.find("%A"), 2, Quoted(archive));
    line.replace(line.find("%S"), 2, Quoted(tree));
    ASSERT_EQ(test::RunCommand(line).status, 0);
    const std::string out = dir_ / (std::string("out-") + name);
    const CliRun run = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Describe(out), expected);
    EXPECT_EQ(std::filesystem::read_symlink(out + "/bin/rel-link"), "../etc/deep/shared");
    EXPECT_EQ(std::filesystem::read_symlink(out + "/bin/abs-link"), "/nonexistent/abs");
    EXPECT_EQ(std::filesystem::read_symlink(out + "/bin/long-link"), std::string(150, 'x'));
    // Whichever of the two names tar stored as the file, the other is a second name of it.
    struct stat one {
    }, two{};
    ASSERT_EQ(::stat((out + "/etc/deep/shared").c_str(), &one), 0);
    ASSERT_EQ(::stat((out + "/klasör/ikinci ad").c_str(), &two), 0);
    EXPECT_EQ(one.st_ino, two.st_ino);
  }
}

// What we write keeps links, FIFOs, modes and times: GNU tar lists the links as links and
// restores the tree, and so do we.
TEST_F(CliTarTest, OursStoreLinksFifosModesAndTimesBeforeNineteenSeventy) {
  const std::string tree = dir_.MakeFolder("tree");
  // A target over the header's 100 bytes, which a GNU long-link record carries.
  std::string long_way;
  while (long_way.size() < 120) long_way += "./";
  const std::string script =
      "cd " + Quoted(tree) +
      " && mkdir -p bin etc/deep && printf '#!/bin/sh\\n' > bin/run.sh && chmod 0755 bin/run.sh"
      " && printf gizli > etc/key && chmod 0600 etc/key && printf ortak > etc/deep/shared"
      " && ln etc/deep/shared bin/second && ln -s ../etc/deep/shared bin/rel-link"
      " && ln -s ../etc/" +
      long_way +
      "deep/shared bin/long-link"
      " && mkfifo etc/pipe && chmod 0640 etc/pipe && chmod 0750 etc"
      " && touch -d @-31536000 etc/key && for d in bin etc etc/deep; do touch -d @1400000003 $d; "
      "done";
  ASSERT_EQ(test::RunCommand(script).status, 0);
  // Folders that hold files are no entries of ours: what they are is not compared here.
  std::map<std::string, std::string> expected;
  for (const auto& [path, text] : Describe(tree)) {
    if (!text.starts_with("folder")) expected[path] = text;
  }

  for (const char* name : {"ours.tar", "ours.tgz"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    CliRun run = Cli("add " + Quoted(archive) + " -r --hidden '*'", dir_, tree);
    ASSERT_EQ(run.status, 0) << run.err;

    const auto listed = test::RunCommand("tar -tvf " + Quoted(archive));
    ASSERT_EQ(listed.status, 0) << listed.output;
    for (const std::string& line : test::Lines(listed.output)) {
      if (line.find("rel-link") != std::string::npos ||
          line.find("long-link") != std::string::npos) {
        EXPECT_EQ(line[0], 'l') << line;
      }
      if (line.find("pipe") != std::string::npos) EXPECT_EQ(line[0], 'p') << line;
    }
    // One of the two names is the file, the other a link to it.
    EXPECT_NE(listed.output.find(" link to "), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("-> ../etc/" + long_way + "deep/shared"), std::string::npos)
        << listed.output;

    for (const char* extractor : {"tar", "kovlin-cli"}) {
      SCOPED_TRACE(extractor);
      const std::string out = dir_ / (std::string(name) + "-" + extractor);
      if (std::string(extractor) == "tar") {
        std::filesystem::create_directory(out);
        const auto extracted =
            test::RunCommand("tar -xpf " + Quoted(archive) + " -C " + Quoted(out));
        ASSERT_EQ(extracted.status, 0) << extracted.output;
      } else {
        run = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir_);
        ASSERT_EQ(run.status, 0) << run.err;
      }
      std::map<std::string, std::string> got;
      for (const auto& [path, text] : Describe(out)) {
        if (!text.starts_with("folder")) got[path] = text;
      }
      EXPECT_EQ(got, expected);
      EXPECT_EQ(std::filesystem::read_symlink(out + "/bin/rel-link"), "../etc/deep/shared");
      EXPECT_EQ(std::filesystem::read_symlink(out + "/bin/long-link"),
                "../etc/" + long_way + "deep/shared");
      struct stat one {
      }, two{};
      ASSERT_EQ(::stat((out + "/etc/deep/shared").c_str(), &one), 0);
      ASSERT_EQ(::stat((out + "/bin/second").c_str(), &two), 0);
      EXPECT_EQ(one.st_ino, two.st_ino);
      ASSERT_EQ(::stat((out + "/etc/key").c_str(), &one), 0);
      EXPECT_EQ(one.st_mtime, -31536000);
    }
  }
}

// What tar -tv says of each entry that is no folder: type, mode, owner/group, size, date and
// time, and a symbolic link's target, by name. Which of two names of one file a writer stores
// as the file and which as the link is its walk's choice: each hard link becomes the file it
// names (size included), and the pair is noted apart.
struct TarListing {
  std::map<std::string, std::string> entries;
  std::set<std::set<std::string>> hard_links;
};

TarListing ListWithTar(const std::string& archive) {
  const auto listed = test::RunCommand("TZ=UTC tar -tvf " + Quoted(archive));
  EXPECT_EQ(listed.status, 0) << listed.output;
  TarListing listing;
  std::map<std::string, std::string> links;  // link name, the name it names
  for (const std::string& line : test::Lines(listed.output)) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, name;
    fields >> mode >> owner >> size >> date >> time;
    std::getline(fields >> std::ws, name);
    if (mode.empty() || mode[0] == 'd') continue;
    if (mode[0] == 'h') {
      const std::size_t at = name.find(" link to ");
      links[name.substr(0, at)] = name.substr(at + 9);
      listing.entries[name.substr(0, at)] =
          "-" + mode.substr(1) + " " + owner + " " + date + " " + time;
      continue;
    }
    std::string text = mode + " " + owner + " " + date + " " + time;
    if (const std::size_t arrow = name.find(" -> "); arrow != std::string::npos) {
      text += name.substr(arrow);
      name.resize(arrow);
    }
    listing.entries[name] = text + " " + size;
  }
  for (const auto& [link, first] : links) {
    listing.entries[link] +=
        " " + listing.entries[first].substr(listing.entries[first].rfind(' ') + 1);
    listing.hard_links.insert({link, first});
  }
  return listing;
}

// A tar made here from nothing is in GNU tar's own layout: GNU tar lists it exactly as the
// archive it makes of the same tree (modes, owner and group names, sizes, times, symbolic and
// hard links, FIFOs, long names), and our list shows the hard links as tar does.
TEST_F(CliTarTest, GnuTarListsOursAsItListsItsOwn) {
  const std::string tree = dir_.MakeFolder("tree");
  const std::string long_name = std::string(120, 'n') + ".txt";
  const std::string script =
      "cd " + Quoted(tree) +
      " && mkdir -p bin etc/deep && printf '#!/bin/sh\\n' > bin/run.sh && chmod 0755 bin/run.sh"
      " && printf gizli > etc/key && chmod 0600 etc/key && printf ortak > etc/deep/shared"
      " && ln etc/deep/shared etc/second && ln -s ../etc/deep/shared bin/rel-link"
      " && ln -s /nonexistent/" +
      std::string(110, 'l') +
      " bin/long-link"
      " && mkfifo etc/pipe && chmod 0640 etc/pipe && printf uzun > etc/" +
      long_name +
      " && touch -d @1400000003 bin/run.sh etc/deep/shared && touch -d @-31536000 etc/key"
      " && touch -h -d @1500000001 bin/rel-link";
  ASSERT_EQ(test::RunCommand(script).status, 0);

  const std::string ours = dir_ / "ours.tar";
  const CliRun run = Cli("add " + Quoted(ours) + " -r --hidden '*'", dir_, tree);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string gnu = dir_ / "gnu.tar";
  ASSERT_EQ(
      test::RunCommand("tar --format=gnu -cf " + Quoted(gnu) + " -C " + Quoted(tree) + " bin etc")
          .status,
      0);
  const TarListing expected = ListWithTar(gnu);
  ASSERT_EQ(expected.entries.size(), 8u);
  ASSERT_EQ(expected.hard_links.size(), 1u);
  const TarListing got = ListWithTar(ours);
  EXPECT_EQ(got.entries, expected.entries);
  EXPECT_EQ(got.hard_links, expected.hard_links);
  // The owner's name, as GNU tar writes it, not a number.
  EXPECT_EQ(expected.entries.at("etc/key").find(" 0/0 "), std::string::npos);

  // Our list shows a hard link as tar -tv does.
  for (const std::string& archive : {ours, gnu}) {
    const CliRun listed = Cli("list " + Quoted(archive), dir_);
    EXPECT_EQ(listed.status, 0) << listed.err;
    bool shown = false;
    for (const std::string& line : test::Lines(listed.out)) {
      if (line.ends_with(" etc/second link to etc/deep/shared") ||
          line.ends_with(" etc/deep/shared link to etc/second")) {
        EXPECT_NE(line.find(" hrw-r--r-- "), std::string::npos) << line;
        shown = true;
      }
    }
    EXPECT_TRUE(shown) << listed.out;
  }
}

// An entry of a type no tar program defines is listed, fails x as the item's failure with a
// clear message and a non-zero exit, never becomes a file, and is kept when the archive is
// added to.
TEST_F(CliTarTest, AnEntryOfUnknownTypeFailsItsExtractionAndStaysInTheArchive) {
  const std::string archive = dir_ / "odd.tar";
  const auto made = test::RunPython(
      "import io, sys, tarfile\n"
      "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as tar:\n"
      "    for name, kind, data in (('before.txt', tarfile.REGTYPE, b'b'),\n"
      "                             ('odd', b'Z', b'odd data'),\n"
      "                             ('after.txt', tarfile.REGTYPE, b'a')):\n"
      "        info = tarfile.TarInfo(name)\n"
      "        info.type, info.size = kind, len(data)\n"
      "        tar.addfile(info, io.BytesIO(data))\n",
      {archive});
  ASSERT_EQ(made.status, 0) << made.output;

  CliRun run = Cli("list " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::Lines(run.out).size(), 3u) << run.out;
  EXPECT_NE(run.out.find(" ?rw-r--r-- "), std::string::npos) << run.out;

  const std::string out = dir_ / "out";
  run = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir_);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("odd"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("unknown type 'Z'"), std::string::npos) << run.err;
  EXPECT_EQ(test::FilesBelow(out), (Files{{"before.txt", "b"}, {"after.txt", "a"}}));

  run = Cli("add " + Quoted(archive) + " kök.txt", dir_, dir_ / "src");
  EXPECT_EQ(run.status, 0) << run.err;
  const auto listed = test::RunPython(
      "import sys, tarfile\n"
      "for info in tarfile.open(sys.argv[1]):\n"
      "    print(info.name, info.type.decode(), info.size)\n",
      {archive});
  EXPECT_EQ(listed.output, "before.txt 0 1\nodd Z 8\nafter.txt 0 1\nkök.txt 0 4\n");
}

// Links out of the target followed by entries through them, and hard links to files outside:
// each such entry fails, nothing outside the target is written, the links stand as stored.
TEST_F(CliTarTest, NoEntryIsWrittenThroughALinkOrLinkedToAFileOutside) {
  dir_.WriteFile("outside/passwd", "precious");
  const auto made = test::RunPython(
      "import io, sys, tarfile\n"
      "def add(tar, name, kind, link='', data=b''):\n"
      "    info = tarfile.TarInfo(name)\n"
      "    info.type, info.linkname, info.size = kind, link, len(data)\n"
      "    tar.addfile(info, io.BytesIO(data))\n"
      "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as tar:\n"
      "    add(tar, 'up', tarfile.SYMTYPE, '../../outside')\n"
      "    add(tar, 'up/passwd', tarfile.REGTYPE, data=b'gotcha')\n"
      "    add(tar, 'abs', tarfile.SYMTYPE, sys.argv[2])\n"
      "    add(tar, 'abs/passwd', tarfile.REGTYPE, data=b'gotcha')\n"
      "    add(tar, 'hard-abs', tarfile.LNKTYPE, sys.argv[2] + '/passwd')\n"
      "    add(tar, 'hard-up', tarfile.LNKTYPE, '../../outside/passwd')\n"
      "    add(tar, 'fine.txt', tarfile.REGTYPE, data=b'fine')\n",
      {dir_ / "hostile.tar", dir_ / "outside"});
  ASSERT_EQ(made.status, 0) << made.output;
  const CliRun run = Cli("x hostile.tar -C target/inner", dir_, dir_.Path());
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> failures = test::Lines(run.err);
  ASSERT_EQ(failures.size(), 4u) << run.err;
  for (const char* name : {"up/passwd", "abs/passwd", "hard-abs", "hard-up"}) {
    EXPECT_NE(run.err.find(std::string(name) + ": "), std::string::npos) << name << run.err;
  }
  EXPECT_EQ(test::FilesBelow(dir_ / "outside"), (Files{{"passwd", "precious"}}));
  EXPECT_EQ(test::FilesBelow(dir_ / "target"), (Files{{"inner/fine.txt", "fine"}}));
  EXPECT_EQ(std::filesystem::read_symlink(dir_ / "target/inner/up"), "../../outside");
  EXPECT_EQ(std::filesystem::read_symlink(dir_ / "target/inner/abs"), dir_ / "outside");
}

// Sparse files as GNU tar stores them in each of its layouts, and as bsdtar does, come back at
// their real size, under their real name, with the holes left unallocated.
TEST_F(CliTarTest, SparseFilesOfGnuTarAndBsdtarExpandWithHoles) {
  const std::string sparse = dir_.MakeFolder("sparse");
  // Data at the start, in the middle and at the very end; one ending in a hole; one all hole;
  // one with so many regions that the old GNU header needs extension blocks; a long name.
  const std::string long_name = std::string(120, 'u') + ".img";
  const std::string script =
      "cd " + Quoted(sparse) +
      " && truncate -s 6M ends.img && printf head | dd of=ends.img conv=notrunc status=none"
      " && printf middle | dd of=ends.img bs=1 seek=3000000 conv=notrunc status=none"
      " && printf tail | dd of=ends.img bs=1 seek=6291452 conv=notrunc status=none"
      " && truncate -s 1M hole-end.img && printf data | dd of=hole-end.img conv=notrunc "
      "status=none && truncate -s 2M empty.img"
      " && truncate -s 4M many.img && for i in $(seq 0 40); do printf x$i | dd of=many.img bs=1 "
      "seek=$((i*65536+100)) conv=notrunc status=none; done"
      " && cp --sparse=always ends.img " +
      long_name;
  ASSERT_EQ(test::RunCommand(script).status, 0);
  const Files expected = test::FilesBelow(sparse);
  ASSERT_EQ(expected.at("ends.img").size(), 6u << 20);

  struct Layout {
    const char* name;
    const char* writer;  // the command that precedes -cf ARCHIVE -C FOLDER .
  };
  const Layout layouts[] = {{"gnu", "tar --sparse --format=gnu"},
                            {"pax 0.0", "tar --sparse --format=pax --sparse-version=0.0"},
                            {"pax 0.1", "tar --sparse --format=pax --sparse-version=0.1"},
                            {"pax 1.0", "tar --sparse --format=pax --sparse-version=1.0"},
                            {"bsdtar", "bsdtar"}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string archive = dir_ / (std::string("sparse ") + layout.name + ".tar");
    ASSERT_EQ(test::RunCommand(std::string(layout.writer) + " -cf " + Quoted(archive) + " -C " +
                               Quoted(sparse) + " .")
                  .status,
              0);
    // Far smaller than the files: the holes are not stored.
    ASSERT_LT(test::ReadFile(archive).size(), 1000000u);

    CliRun run = Cli("list " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("     6291456 "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("GNUSparseFile"), std::string::npos) << run.out;
    run = Cli("test " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;

    const std::string out = dir_ / (std::string("out ") + layout.name);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::FilesBelow(out), expected);
    for (const char* name : {"ends.img", "hole-end.img", "empty.img", "many.img"}) {
      struct stat info {};
      ASSERT_EQ(::stat((out + "/" + name).c_str(), &info), 0);
      EXPECT_LT(info.st_blocks * 512, info.st_size / 2) << name << " has no holes";
    }
  }
}

}  // namespace
}  // namespace kovlin
