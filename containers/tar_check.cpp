#include "containers/tar_check.h"

#include <exception>

#include "containers/tar_header.h"
#include "containers/tar_item.h"

namespace kovlin {

bool TarHeadersPass(Stream& stream) {
  const std::int64_t start = stream.Position();
  bool passed = false;
  try {
    TAbTarItem scratch;
    tar::PaxKeys keys;
    // Every header read passed its checksum.
    passed = scratch.ReadHeaders(stream, keys) && scratch.EntryKind() != TarEntryKind::kUnsupported;
  } catch (const std::exception&) {
    passed = false;
  }
  stream.SetPosition(start);
  return passed;
}

bool CheckTarStream(Stream& stream) {
  if (TarHeadersPass(stream)) return true;
  // Headers damaged after a first block that passes its checksum (a malformed pax record, a
  // record cut short) are a damaged tar's: reading it as one reports the damage and where.
  const std::int64_t start = stream.Position();
  tar::Block first;
  const bool passed = stream.Read(first.data(), tar::kBlockSize) == tar::kBlockSize &&
                      tar::IsRecordFlag(static_cast<char>(first[tar::kTypeflagOffset])) &&
                      tar::ChecksumPasses(first);
  stream.SetPosition(start);
  return passed;
}

bool IsEmptyTarStream(Stream& stream) {
  const std::int64_t start = stream.Position();
  tar::Block block;
  bool zeros_only = true;
  std::int64_t total = 0;
  for (std::int64_t got; zeros_only && (got = stream.Read(block.data(), tar::kBlockSize)) > 0;) {
    total += got;
    for (std::int64_t i = 0; i < got; ++i) zeros_only = zeros_only && block[i] == 0;
  }
  stream.SetPosition(start);
  return zeros_only && total >= tar::kBlockSize;
}

}  // namespace kovlin
