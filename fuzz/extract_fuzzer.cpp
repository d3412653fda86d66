// Arbitrary bytes opened as a ZIP archive and every entry extracted and tested in memory: the
// directory reader, the local headers, the password loop, the decoders and the CRC check all
// meet hostile input. Engine and codec exceptions are the expected answer to bad bytes; a crash,
// a leak or undefined behaviour is a finding.
//
// The entries go into a bit bucket, as a test run's do: the sink keeps a fixed 33 KiB, so an
// archive whose entries all point at one small bomb costs time, never memory.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/exceptions.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovlin;
  MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  TAbZipArchive archive(&stream, "fuzz.zip");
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
