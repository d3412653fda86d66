// Seeds of the gzip, bzip2, xz and zstd fuzz targets (KOVLIN_BZIP2, KOVLIN_XZ or KOVLIN_ZSTD pick
// the format, gzip without): the compressed tar fixtures that other programs wrote (when the
// fixtures folder is there) and files of our own writer: a compressed tar, a single compressed
// file, and two joined.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "containers/bzip2_archive.h"
#include "containers/codec_archive.h"
#include "containers/gzip_archive.h"
#include "platform/stream.h"

namespace {

#if defined(KOVLIN_BZIP2)
using Archive = kovlin::TAbBzip2Archive;
const char* const kTarget = "bzip2_fuzzer";
const char* const kFixtureSuffix = ".bz2";
#elif defined(KOVLIN_XZ)
using Archive = kovlin::TAbXzArchive;
const char* const kTarget = "xz_fuzzer";
const char* const kFixtureSuffix = ".xz";
#elif defined(KOVLIN_ZSTD)
using Archive = kovlin::TAbZstdArchive;
const char* const kTarget = "zstd_fuzzer";
const char* const kFixtureSuffix = ".zst";
#else
using Archive = kovlin::TAbGzipArchive;
const char* const kTarget = "gzip_fuzzer";
const char* const kFixtureSuffix = ".gz";
#endif

// Our own compressed file of the folder's files: a tar of them, or the one file given.
std::vector<std::uint8_t> OwnFile(const std::string& folder, bool tar, const std::string& mask) {
  kovlin::MemoryStream out;
  {
    Archive archive(&out, "seed");
    archive.SetHoldsTar(tar);
    archive.SetPresentTarEntries(tar);
    archive.SetBaseDirectory(folder);
    archive.AddFiles(mask, 0);
    archive.Save();
  }
  return out.Data();
}

void WriteSeed(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  const std::string source = folder + "/.source";
  std::filesystem::create_directories(source);
  std::ofstream(source + "/short.txt") << "a short text\n";
  std::ofstream(source + "/long.txt") << std::string(3000, 'l') + "tail";
  const std::vector<std::uint8_t> tar = OwnFile(source, true, "*.txt");
  const std::vector<std::uint8_t> one = OwnFile(source, false, "short.txt");
  std::filesystem::remove_all(source);
  WriteSeed(folder + "/own-tar", tar);
  WriteSeed(folder + "/own-file", one);
  std::vector<std::uint8_t> joined = one;
  joined.insert(joined.end(), one.begin(), one.end());
  WriteSeed(folder + "/own-joined", joined);
  int written = 3;
  const std::filesystem::path fixtures =
      std::filesystem::path(KOVLIN_ROOT) / "../shared/fixtures/tar";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures, error)) {
    if (entry.path().extension() != kFixtureSuffix) continue;
    std::filesystem::copy_file(entry.path(), folder + "/" + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing, error);
    ++written;
  }
  std::printf("%s: %d seeds\n", kTarget, written);
  return 0;
}
