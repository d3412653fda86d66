#include "containers/tar_check.h"

#include <exception>

#include "containers/tar_item.h"

namespace kovlin {

bool CheckTarStream(Stream& stream) {
  const std::int64_t start = stream.Position();
  bool passed = false;
  try {
    TAbTarItem scratch;
    tar::PaxKeys keys;
    scratch.ReadHeaders(stream, keys);
    passed = scratch.EntryKind() != TarEntryKind::kUnsupported && scratch.ChecksumPassed();
  } catch (const std::exception&) {
    passed = false;
  }
  stream.SetPosition(start);
  return passed;
}

}  // namespace kovlin
