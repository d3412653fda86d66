// Arbitrary bytes opened as a ZIP archive and every entry extracted and tested in memory: the
// directory reader, the local headers, the password loop, the decoders and the CRC check all
// meet hostile input. Engine and codec exceptions are the expected answer to bad bytes; a crash,
// a leak or undefined behaviour is a finding.
//
// The entries go into a bit bucket, as a test run's do: the sink keeps a fixed 33 KiB, so an
// archive whose entries all point at one small bomb costs time, never memory.
//
// An input framed as a set of volumes (fuzz/volume_set_input.h) is written to a scratch folder
// and opened by its last volume as a file, so that reads reach across the volumes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/volume_set_input.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/stream.h"
#include "unzip/bit_bucket_stream.h"
#include "unzip/extract_item.h"
#include "zip/zip_archive.h"

namespace {

// A failed precondition inside the engine is a bug whatever the input: it must not pass for
// the refusal of bad bytes.
template <typename Call>
void Refusable(Call call) {
  try {
    call();
  } catch (const kovlin::AssertionFailure&) {
    std::abort();
  } catch (const std::exception&) {
    // the engine or the codec refused the bytes: what it is for
  }
}

// A folder of this process for the volumes of set inputs, removed when the process ends.
const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = kovlin::TempFolder() + "/kovlin-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  static const bool registered = [] {
    std::atexit([] {
      kovlin::fuzz::WriteVolumes(folder, {});
      ::rmdir(folder.c_str());
    });
    return true;
  }();
  static_cast<void>(registered);
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovlin;
  std::unique_ptr<MemoryStream> memory;
  std::unique_ptr<TAbZipArchive> owner;
  if (const auto volumes = fuzz::SplitVolumeInput(data, size)) {
    owner = std::make_unique<TAbZipArchive>(fuzz::WriteVolumes(ScratchFolder(), *volumes),
                                            FileMode::kOpenRead);
  } else {
    memory = std::make_unique<MemoryStream>(std::vector<std::uint8_t>(data, data + size));
    owner = std::make_unique<TAbZipArchive>(memory.get(), "fuzz.zip");
  }
  TAbZipArchive& archive = *owner;
  bool loaded = false;
  Refusable([&] {
    archive.Load();
    loaded = true;
  });
  if (!loaded) return 0;
  InstallZipExtractionHooks(archive);
  // A wrong password first, then the seeds' password, then an empty answer: every branch of
  // the password loop is reachable.
  archive.SetPassword("fuzz");
  archive.SetPasswordRetries(2);
  archive.OnNeedPassword = [](TAbArchive*, std::string& password) {
    password = password == "fuzz" ? "pw" : "";
  };
  for (int i = 0; i < archive.Count(); ++i) {
    Refusable([&] {
      TAbBitBucketStream sink;
      archive.ExtractEntryToStream(i, sink);
    });
    Refusable([&] { archive.TestEntry(i); });
  }
  return 0;
}
