// The plan of a walk over entries in archive order (extract, test): a read-ahead view of the
// archive's file, through which the caller's thread reads each entry's local header, name,
// extra field and, for a small entry, its data from one buffer refilled with large reads; and,
// where it pays, the decoding ahead of larger entries on other threads, which read through
// descriptors of their own.
#pragma once

#include <memory>
#include <vector>

#include "platform/read_ahead_stream.h"
#include "unzip/decode_ahead.h"
#include "zip/zip_archive.h"

namespace kovlin {

class ZipEntryWalk final : public TAbZipEntryPlan {
 public:
  // `archive_file` is the archive's stream, a plain file.
  ZipEntryWalk(Stream& archive_file, std::unique_ptr<ZipDecodeAhead> ahead);

  Stream& View() { return view_; }
  // Null when no entry of the walk is decoded ahead.
  ZipDecodeAhead* Ahead() const { return ahead_.get(); }

 private:
  ReadAheadStream view_;
  // Ended (and its workers waited for) before the view goes.
  std::unique_ptr<ZipDecodeAhead> ahead_;
};

// The plan for the archive's PlanHelper: a walk over an archive that is a plain file (not a set
// of volumes, a memory stream or the caller's own stream); null otherwise.
std::unique_ptr<TAbZipEntryPlan> PlanEntryWalk(TAbZipArchive& archive,
                                               const std::vector<int>& indices,
                                               TAbPlannedWork work);

// The running walk's decoding ahead, null without one.
ZipDecodeAhead* DecodeAheadOf(const TAbZipArchive& archive);

// The stream the caller's thread reads entries through: the running walk's view, else the
// archive's own stream.
Stream& EntryReadingStream(TAbZipArchive& archive);

}  // namespace kovlin
