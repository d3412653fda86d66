// A save of a tar that GNU tar made (GNU long names and link names, old GNU sparse entries with
// extension blocks) with an entry of a type nobody knows appended by Python's tarfile: entries
// renamed, freshened, deleted and added, plain and compressed. Every other entry comes out byte
// for byte as it went in, headers and data, as Python's tarfile finds them in both archives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "components/zipper.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Quoted;
using test::RunCommand;

struct Entry {
  char type = 0;
  std::string raw;      // digest of the entry's bytes: its header blocks, then its data
  std::string content;  // digest of its content, "-" where it has none
};
using Entries = std::map<std::string, Entry>;

// Each entry of the plain tar as Python's tarfile walks it: an entry runs from its first header
// block (long-name records included) to the next entry's first block.
Entries EntriesOf(const std::string& tar) {
  const auto listed = test::RunPython(
      "import hashlib, sys, tarfile\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "with tarfile.open(sys.argv[1]) as tar:\n"
      "    members = tar.getmembers()\n"
      "    ends = [m.offset for m in members[1:]] + [tar.offset]\n"
      "    for m, end in zip(members, ends):\n"
      "        f = tar.extractfile(m) if m.isreg() or m.type == b'Z' else None\n"
      "        content = hashlib.sha1(f.read()).hexdigest() if f else '-'\n"
      "        print(m.name, m.type.decode(), hashlib.sha1(data[m.offset:end]).hexdigest(),\n"
      "              content, sep='\\t')\n",
      {tar});
  EXPECT_EQ(listed.status, 0) << listed.output;
  Entries entries;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name, type;
    Entry entry;
    std::getline(fields, name, '\t');
    std::getline(fields, type, '\t');
    std::getline(fields, entry.raw, '\t');
    std::getline(fields, entry.content, '\t');
    entry.type = type.empty() ? 0 : type[0];
    entries[name] = entry;
  }
  return entries;
}

class TarSaveInterop : public ::testing::Test {
 protected:
  // Each case works in a folder of its own.
  void UseFolder(const test::TempDir& dir) { dir_ = &dir; }

  // The source tree and a plain tar of it in dir_: GNU tar's entries, then the odd one.
  void MakeSourceTar(const std::string& tar) {
    source_ = dir_->MakeFolder("source");
    for (const std::string& name : {"oku.txt", "silinecek.txt", "kalir.txt", "ad.txt"}) {
      dir_->WriteFile("source/" + name, name + " içeriği\n");
    }
    dir_->WriteFile("source/" + long_name_, std::string(700, 'u'));
    ASSERT_EQ(::symlink(long_target_.c_str(), (source_ + "/uzun-bag").c_str()), 0);
    // Ten stored regions among holes: four in the header, the rest in an extension block.
    const int fd = ::open((source_ + "/seyrek.img").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string region(4096, 's');
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(::pwrite(fd, region.data(), region.size(), i * 65536), 4096);
    }
    ASSERT_EQ(::ftruncate(fd, 10 * 65536 + 4096 * 3), 0);
    ::close(fd);
    const auto made = RunCommand("tar --format=gnu --sparse -cf " + Quoted(tar) + " -C " +
                                 Quoted(source_) + " oku.txt " + Quoted(long_name_) +
                                 " silinecek.txt seyrek.img uzun-bag kalir.txt ad.txt");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto odd = test::RunPython(
        "import io, sys, tarfile\n"
        "with tarfile.open(sys.argv[1], 'a', format=tarfile.GNU_FORMAT) as tar:\n"
        "    for name, kind, data in (('tuhaf', b'Z', b'odd data' * 100),\n"
        "                             ('son.txt', tarfile.REGTYPE, b'son')):\n"
        "        info = tarfile.TarInfo(name)\n"
        "        info.type, info.size, info.mtime = kind, len(data), 1600000000\n"
        "        tar.addfile(info, io.BytesIO(data))\n",
        {tar});
    ASSERT_EQ(odd.status, 0) << odd.output;
  }

  // Renames two entries (a short name to a long one, a long one to a short one), freshens one
  // whose file changed, deletes one and adds a file; then renames one again in a second save.
  void ChangeAndSave(const std::string& archive) {
    dir_->WriteFile("source/oku.txt", "yeni içerik, başka boyda\n");
    dir_->WriteFile("source/yeni.txt", "eklendi");
    TAbZipper zipper;
    zipper.SetInnerTarHandling(true);
    zipper.SetBaseDirectory(source_);
    zipper.SetFileName(archive);
    TAbArchive& tar = *zipper.Archive();
    ASSERT_EQ(tar.Count(), 9);
    const auto at = [&tar](const std::string& name) {
      const int index = tar.ItemList().Find(name);
      EXPECT_GE(index, 0) << name;
      return tar.ItemList()[index];
    };
    tar.MoveItem(at("ad.txt"), renamed_long_);
    tar.MoveItem(at(long_name_), "kisa.txt");
    tar.FreshenIndex(tar.ItemList().Find("oku.txt"));
    at("silinecek.txt")->SetAction(actDelete);
    zipper.AddFiles("yeni.txt", 0);
    zipper.Save();
    // A second save of the same archive: the entries stand where the first one put them.
    tar.MoveItem(at("kisa.txt"), "kisa-2.txt");
    zipper.Save();
    zipper.SetFileName("");
  }

  const test::TempDir* dir_ = nullptr;
  std::string source_;
  const std::string long_name_ = "derin/" + std::string(120, 'n') + ".txt";
  const std::string long_target_ = "hedef/" + std::string(150, 'h');
  const std::string renamed_long_ = "yeni-ad/" + std::string(110, 'a') + ".txt";
};

TEST_F(TarSaveInterop, EntriesLeftAloneKeepEveryByteThroughASave) {
  struct Case {
    const char* name;
    const char* compress;    // shell command from the tar to the archive, "" for none
    const char* decompress;  // and back
  };
  for (const Case& kind : {Case{"kayit.tar", "", ""}, Case{"kayit.tgz", "gzip -c", "gzip -dc"},
                           Case{"kayit.tar.xz", "xz -c", "xz -dc"}}) {
    SCOPED_TRACE(kind.name);
    const test::TempDir dir;
    UseFolder(dir);
    const std::string source_tar = *dir_ / "kaynak.tar";
    MakeSourceTar(source_tar);
    if (HasFatalFailure()) return;
    const Entries before = EntriesOf(source_tar);
    ASSERT_EQ(before.size(), 9u);
    EXPECT_EQ(before.at("seyrek.img").type, 'S');
    EXPECT_EQ(before.at("tuhaf").type, 'Z');

    const std::string archive = *dir_ / kind.name;
    const std::string plain = std::string(kind.compress).empty() ? archive : *dir_ / "geri.tar";
    const auto copied =
        RunCommand(std::string(std::string(kind.compress).empty() ? "cat" : kind.compress) + " " +
                   Quoted(source_tar) + " > " + Quoted(archive));
    ASSERT_EQ(copied.status, 0) << copied.output;
    ChangeAndSave(archive);
    if (!std::string(kind.decompress).empty()) {
      const auto back =
          RunCommand(std::string(kind.decompress) + " " + Quoted(archive) + " > " + Quoted(plain));
      ASSERT_EQ(back.status, 0) << back.output;
    }

    const Entries after = EntriesOf(plain);
    for (const char* kept : {"seyrek.img", "uzun-bag", "kalir.txt", "tuhaf", "son.txt"}) {
      ASSERT_EQ(after.count(kept), 1u) << kept;
      EXPECT_EQ(after.at(kept).raw, before.at(kept).raw) << kept;
    }
    // The changed entries: new names on the same content, new content under the same name.
    ASSERT_EQ(after.count(renamed_long_), 1u);
    EXPECT_EQ(after.at(renamed_long_).content, before.at("ad.txt").content);
    EXPECT_EQ(after.count("kisa.txt"), 0u);
    ASSERT_EQ(after.count("kisa-2.txt"), 1u);
    EXPECT_EQ(after.at("kisa-2.txt").content, before.at(long_name_).content);
    ASSERT_EQ(after.count("oku.txt"), 1u);
    EXPECT_NE(after.at("oku.txt").content, before.at("oku.txt").content);
    EXPECT_EQ(after.count("silinecek.txt"), 0u);
    EXPECT_EQ(after.count("ad.txt"), 0u);
    EXPECT_EQ(after.count(long_name_), 0u);
    EXPECT_EQ(after.count("yeni.txt"), 1u);
    EXPECT_EQ(after.size(), 9u);

    // GNU tar reads the result: the sparse file expands with its holes' zeros, the renamed
    // entries carry their content and the link its long target.
    const std::string target = dir_->MakeFolder("cikti");
    const auto extracted =
        RunCommand("tar -xf " + Quoted(plain) + " -C " + Quoted(target) + " --exclude=tuhaf");
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(
        RunCommand("cmp " + Quoted(source_ + "/seyrek.img") + " " + Quoted(target + "/seyrek.img"))
            .status,
        0);
    EXPECT_EQ(test::ReadFile(target + "/kisa-2.txt"), std::string(700, 'u'));
    EXPECT_EQ(test::ReadFile(target + "/" + renamed_long_), "ad.txt içeriği\n");
    EXPECT_EQ(std::filesystem::read_symlink(target + "/uzun-bag").string(), long_target_);
  }
}

}  // namespace
}  // namespace kovlin
