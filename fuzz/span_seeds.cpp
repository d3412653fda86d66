// Seeds of split sets for the extract target: archives written by our own writer with a small
// volume threshold, so that entries and the directory cross volume boundaries, framed as set
// inputs (volume_set_input.h).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/volume_set_input.h"
#include "platform/file_system.h"
#include "zip/compress_item.h"
#include "zip/zip_archive.h"

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Writes the files into a new set with the threshold and returns its volumes, the last one
// (the archive's name) at the end.
std::vector<std::string> MakeSet(const std::string& work, std::int64_t threshold,
                                 const std::vector<std::pair<std::string, std::string>>& files,
                                 const std::string& password) {
  using namespace kovlin;
  for (const auto& [name, content] : files)
    std::ofstream(work + "/" + name, std::ios::binary) << content;
  const std::string path = work + "/set.zip";
  {
    TAbZipArchive archive(path, FileMode::kCreate);
    archive.InsertHelper = [](TAbZipArchive& owner, TAbZipItem& item, Stream& output) {
      CompressZipItem(owner, item, output);
    };
    archive.SetSpanningThreshold(threshold);
    archive.SetPassword(password);
    archive.SetBaseDirectory(work);
    for (const auto& file : files) archive.AddFiles(file.first, 0);
    archive.Save();
  }
  std::vector<std::string> volumes;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/set.z%02d", n);
    if (!FileExists(work + name)) break;
    volumes.push_back(ReadWhole(work + name));
    std::remove((work + name).c_str());
  }
  volumes.push_back(ReadWhole(path));
  std::remove(path.c_str());
  for (const auto& file : files) std::remove((work + "/" + file.first).c_str());
  return volumes;
}

}  // namespace

int WriteSpanSeeds(const std::string& folder) {
  std::string work = kovlin::TempFolder() + "/kovlin-span-seeds-XXXXXX";
  if (::mkdtemp(work.data()) == nullptr) return 0;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i * 7 % 13) + " of a split set\n";
  std::string noise;
  for (int i = 0; i < 700; ++i) noise += static_cast<char>(i * 2654435761u >> 13);
  const std::vector<std::vector<std::string>> sets = {
      MakeSet(work, 400, {{"a.txt", text}, {"b.bin", noise}, {"c.txt", "short"}}, ""),
      MakeSet(work, 300, {{"secret.bin", noise}, {"d.txt", text}}, "pw"),
  };
  ::rmdir(work.c_str());
  int written = 0;
  for (const auto& set : sets) {
    const std::vector<std::uint8_t> seed = kovlin::fuzz::JoinVolumeInput(set);
    std::ofstream(folder + "/span-" + std::to_string(written++), std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()),
               static_cast<std::streamsize>(seed.size()));
  }
  return written;
}
