// Opening a ZIP archive from arbitrary bytes: the end record search, the kind checks and
// ReadDirectory must fail with the engine's errors, never read outside a buffer, loop without
// end or allocate what a declared count asks for. An archive that opens is then saved again
// into memory, which copies every entry the directory names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"
#include "zip/zip_archive.h"
#include "zip/zip_open.h"

namespace {

// Saving copies the entries' data; beyond these the work is only slow, not different.
constexpr int kMaxItemsToSave = 64;
constexpr std::int64_t kMaxBytesToSave = 1 << 20;

void ReadAndSave(const std::uint8_t* data, std::size_t size) {
  kovlin::MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  kovlin::CheckZipStream(stream);
  kovlin::CheckSelfExtractingStream(stream);
  kovlin::TAbZipArchive archive(&stream, "fuzz.zip");
  archive.ReadDirectory();
  if (archive.Count() > kMaxItemsToSave) return;
  std::int64_t total = 0;
  for (int i = 0; i < archive.Count(); ++i) {
    const kovlin::TAbArchiveItem& item = *archive.ItemList()[i];
    item.IsFolder();
    item.SystemAttributes();
    total += item.PackedSize();
    if (item.PackedSize() < 0 || total > kMaxBytesToSave) return;
  }
  archive.SetIsDirty(true);
  archive.Save();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ReadAndSave(data, size);
  } catch (const kovlin::AssertionFailure&) {
    std::abort();  // a broken precondition inside the engine is a bug, whatever the input
  } catch (const kovlin::Exception&) {
    // The engine refused the bytes: what it is for.
  }
  return 0;
}
