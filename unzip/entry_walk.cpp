/*
 * Makes the plan for extracting or testing an archive that is a plain file, and lets entry code
 * find the running walk's read-ahead view and decoding ahead, falling back to the archive's own
 * stream and no decoding ahead when no walk runs.
 */
#include "unzip/entry_walk.h"

#include "platform/file_stream.h"

namespace kovlin {

ZipEntryWalk::ZipEntryWalk(Stream& archive_file, std::unique_ptr<ZipDecodeAhead> ahead)
    : view_(archive_file), ahead_(std::move(ahead)) {}

std::unique_ptr<TAbZipEntryPlan> PlanEntryWalk(TAbZipArchive& archive,
                                               const std::vector<int>& indices,
                                               TAbPlannedWork work) {
  // Any other stream gets no plan, and its entries are read as without one.
  if (dynamic_cast<FileStream*>(archive.Stream()) == nullptr) return nullptr;
  return std::make_unique<ZipEntryWalk>(*archive.Stream(), PlanDecodeAhead(archive, indices, work));
}

ZipDecodeAhead* DecodeAheadOf(const TAbZipArchive& archive) {
  const auto* walk = dynamic_cast<const ZipEntryWalk*>(archive.EntryPlan());
  return walk != nullptr ? walk->Ahead() : nullptr;
}

Stream& EntryReadingStream(TAbZipArchive& archive) {
  auto* walk = dynamic_cast<ZipEntryWalk*>(archive.EntryPlan());
  return walk != nullptr ? walk->View() : *archive.Stream();
}

}  // namespace kovlin
