// A ZIP archive stored as a set of volumes, seen as one stream. A split set is a row of files in
// one folder (backup.z01, backup.z02, ..., backup.zip); a spanned set has one file of the
// archive's name on each of several removable disks. The read and write streams
// (span_read_stream.h, span_write_stream.h) share the naming of the volumes, kept here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/stream.h"

namespace kovlin {

// Asked for the name of numbered volume image_number (from 1) after the default is built: it
// may change the name, or set abort to stop the operation.
using TAbSpanImageRequest =
    std::function<void(int image_number, std::string& image_name, bool& abort)>;

// The default name of numbered volume `number` (from 1): the archive's extension is replaced
// by its first two characters (the dot and one more) followed by the number in at least two
// digits; a name without an extension (or with a bare dot) gets a dot and the number. So
// backup.zip gives backup.z01 ... backup.z99, backup.z100, and "backup" gives backup.01.
std::string SpanVolumeName(const std::string& archive_name, std::uint32_t number);

class TAbSpanBaseStream : public kovlin::Stream {
 public:
  // archive_name is the path of the archive: the name of the last volume.
  explicit TAbSpanBaseStream(std::string archive_name) : archive_name_(std::move(archive_name)) {}

  // The name of numbered volume `image_number` (from 1; the volume numbered 0 has name 1),
  // after OnRequestImage had its say. Raises EAbUserAbort when the handler aborts.
  std::string ImageName(std::uint32_t image_number);

  const std::string& ArchiveName() const { return archive_name_; }

  TAbSpanImageRequest OnRequestImage;

 private:
  std::string archive_name_;
};

}  // namespace kovlin
