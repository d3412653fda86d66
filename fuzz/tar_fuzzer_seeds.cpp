// Seeds of the tar fuzz target: the tar fixtures that other programs wrote (when the fixtures
// folder is there) and archives of our own writer in each format, with long names.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "containers/tar_item.h"
#include "containers/tar_stream_helper.h"
#include "platform/stream.h"

namespace {

// Failures are silent: if std::ofstream cannot open the path, the write does nothing and nothing
// is thrown.
void WriteSeed(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Builds two entries in the given format. The second name is 7 + 120 + 9 = 136 characters, longer
// than a tar header's 100-byte name field, so the seed exercises long-name handling.
std::vector<std::uint8_t> OwnArchive(kovlin::tar::TAbTarFormat format) {
  kovlin::MemoryStream out;
  const std::string names[] = {"short.txt", "folder/" + std::string(120, 'n') + "/file.bin"};
  int n = 0;
  for (const std::string& name : names) {
    kovlin::TAbTarItem item;
    item.SetFormat(format);
    // V7 headers carry no magic. The other formats get the ustar magic or the GNU magic.
    if (format != kovlin::tar::tarV7) {
      item.SetMagic(format == kovlin::tar::tarUstar ? kovlin::tar::kUstarMagic
                                                    : kovlin::tar::kGnuMagic);
    }
    item.SetTypeflag('0');
    item.SetStoredName(name);
    // The content sizes are 300 and then 1000. Neither is a multiple of 512, so each entry is
    // followed by padding to the block boundary: 212 and 24 bytes.
    const std::string content(300 + 700 * n++, 'c');
    item.SetSize(static_cast<std::int64_t>(content.size()));
    item.SetMtime(1600000000);
    item.WriteHeaders(out);
    out.WriteBuffer(content.data(), static_cast<std::int64_t>(content.size()));
    kovlin::WriteTarPadding(out, static_cast<std::int64_t>(content.size()));
  }
  // The trailer closes the archive after the last entry's padding.
  kovlin::TAbTarStreamHelper(&out).WriteTrailer();
  return out.Data();
}

}  // namespace

int main(int argc, char** argv) {
  // The only argument is the folder the seeds are written into. Any other argument count exits
  // with 2.
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  int written = 0;
  WriteSeed(folder + "/own-gnu.tar", OwnArchive(kovlin::tar::tarOldGnu));
  WriteSeed(folder + "/own-ustar.tar", OwnArchive(kovlin::tar::tarUstar));
  written += 2;
  const std::filesystem::path fixtures =
      std::filesystem::path(KOVLIN_ROOT) / "../shared/fixtures/tar";
  // With the error_code overloads, a missing fixtures folder makes the loop run zero times, and a
  // failed copy throws nothing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures, error)) {
    if (entry.path().extension() != ".tar") continue;
    std::filesystem::copy_file(entry.path(), folder + "/" + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing, error);
    ++written;
  }
  std::printf("tar_fuzzer: %d seeds\n", written);
  return 0;
}
