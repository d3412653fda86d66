// Reading a tar archive from arbitrary bytes: the content check, the walk over headers and
// records (long names, pax keys), every entry extracted and tested in memory. The engine must
// fail with its own errors, never read outside a buffer, loop without end or allocate what a
// declared size asks for. An archive that reads and may be changed is then saved into memory
// and read again, which must give the same names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "containers/tar_archive.h"
#include "containers/tar_check.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

// Extraction copies the entries' data; beyond this the work is only slow, not different.
constexpr std::int64_t kMaxBytesToExtract = 1 << 20;

std::vector<std::string> Names(const kovlin::TAbTarArchive& archive) {
  std::vector<std::string> names;
  for (int i = 0; i < archive.Count(); ++i) names.push_back(archive.ItemList()[i]->StoredName());
  return names;
}

void ReadExtractAndSave(const std::uint8_t* data, std::size_t size) {
  kovlin::MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  kovlin::CheckTarStream(stream);
  kovlin::IsEmptyTarStream(stream);
  kovlin::TAbTarArchive archive(&stream, "fuzz.tar");
  archive.Load();
  std::int64_t total = 0;
  for (int i = 0; i < archive.Count(); ++i) {
    const kovlin::TAbArchiveItem& item = *archive.ItemList()[i];
    item.IsFolder();
    item.SystemAttributes();
    item.DosDate();
    total += item.UnpackedSize();
    if (total > kMaxBytesToExtract) return;
    try {
      kovlin::MemoryStream out;
      archive.ExtractEntryToStream(i, out);
      archive.TestEntry(i);
    } catch (const kovlin::Exception&) {
      // One entry refused; the others go on.
    }
  }
  if (archive.ReadOnly()) return;
  std::vector<std::string> before = Names(archive);
  if (!before.empty()) {
    // A change to an entry read from the archive waits for its header blocks, which the save
    // reads again: a long name takes a record of its own where the layout has one.
    try {
      archive.MoveItem(archive.ItemList()[0], std::string(120, 'r') + "/" + before[0]);
      before[0] = archive.ItemList()[0]->StoredName();
    } catch (const kovlin::Exception&) {
      // The layout holds no such name.
    }
  }
  archive.SetIsDirty(true);
  archive.Save();
  kovlin::TAbTarArchive again(&stream, "fuzz.tar");
  again.Load();
  if (Names(again) != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ReadExtractAndSave(data, size);
  } catch (const kovlin::AssertionFailure&) {
    std::abort();  // a broken precondition inside the engine is a bug, whatever the input
  } catch (const kovlin::Exception&) {
    // The engine refused the bytes: what it is for.
  }
  return 0;
}
