// Reading a gzip or bzip2 file from arbitrary bytes (gzip_fuzzer.cpp and bzip2_fuzzer.cpp name
// the format): the content check, the plain view (listing, extracting and testing its one file)
// and the tar view over the decompressed content. The engine must fail with its own errors (or the
// bzip2 library's), never read outside a buffer or loop without end. A tar view that reads and may
// be changed is saved into memory and read again, which must give the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "containers/tar_archive.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace kovlin::fuzz {

// A few bytes can expand to gigabytes; past this the work is only slow, not different.
inline constexpr std::int64_t kMaxContent = 16 << 20;

inline std::vector<std::string> Names(const kovlin::TAbArchive& archive) {
  std::vector<std::string> names;
  for (int i = 0; i < archive.Count(); ++i) names.push_back(archive.ItemList()[i]->StoredName());
  return names;
}

// Counts what is written and drops it; past the limit it stops the writer.
class LimitedSink : public kovlin::Stream {
 public:
  struct TooLarge {};
  std::int64_t Write(const void*, std::int64_t count) override {
    written_ += count;
    if (written_ > kMaxContent) throw TooLarge{};
    return count;
  }
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t, kovlin::SeekOrigin) override { return written_; }

 private:
  std::int64_t written_ = 0;
};

// Whether the whole content stays within the limit (a damaged content counts as small: it
// fails wherever it is read).
// Format: Archive, kName, CheckKind(stream), Decompress(source, destination).
template <typename Format>
bool ContentIsSmall(kovlin::Stream& stream) {
  LimitedSink sink;
  try {
    Format::Decompress(stream, sink);
  } catch (const LimitedSink::TooLarge&) {
    return false;
  } catch (const kovlin::Exception&) {
  }
  return true;
}

template <typename Format>
void ReadAs(kovlin::Stream& stream, bool tar_mode) {
  typename Format::Archive archive(&stream, Format::kName);
  archive.SetHoldsTar(tar_mode);
  archive.SetPresentTarEntries(tar_mode);
  archive.Load();
  for (int i = 0; i < archive.Count(); ++i) {
    archive.ItemList()[i]->DosDate();
    try {
      kovlin::MemoryStream out;
      archive.ExtractEntryToStream(i, out);
      archive.TestEntry(i);
    } catch (const kovlin::Exception&) {
      // One entry refused; the others go on.
    }
  }
  if (!tar_mode || archive.ReadOnly()) return;
  const std::vector<std::string> before = Names(archive);
  archive.SetIsDirty(true);
  archive.Save();
  typename Format::Archive again(&stream, Format::kName);
  again.SetHoldsTar(true);
  again.SetPresentTarEntries(true);
  again.Load();
  if (Names(again) != before) std::abort();
}

template <typename Format>
void ReadCompressed(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  {
    kovlin::MemoryStream stream(bytes);
    Format::CheckKind(stream);
    if (!ContentIsSmall<Format>(stream)) return;
  }
  for (bool tar_mode : {false, true}) {
    kovlin::MemoryStream stream(bytes);
    try {
      ReadAs<Format>(stream, tar_mode);
    } catch (const kovlin::AssertionFailure&) {
      std::abort();  // a broken precondition inside the engine is a bug, whatever the input
    } catch (const kovlin::Exception&) {
      // The engine refused the bytes: what it is for.
    }
  }
}

}  // namespace kovlin::fuzz
