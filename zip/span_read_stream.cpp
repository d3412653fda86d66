#include "zip/span_read_stream.h"

#include "archive/errors.h"
#include "archive/utils/drive_queries.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace kovlin {

TAbSpanReadStream::TAbSpanReadStream(const std::string& archive_name, std::uint32_t last_volume,
                                     std::unique_ptr<kovlin::Stream> stream)
    : TAbSpanBaseStream(archive_name),
      current_(static_cast<std::int32_t>(last_volume)),
      last_(last_volume),
      stream_(std::move(stream)) {
  split_ = ComputeSplit();
}

TAbSpanReadStream::~TAbSpanReadStream() = default;

// Numbered volumes beside the archive make a split set; so does an archive on a fixed medium,
// where no one could change disks. Only a removable medium without them holds a spanned set.
bool TAbSpanReadStream::ComputeSplit() {
  return FileExists(ImageName(1)) || !IsRemovableDrive(ArchiveName());
}

void TAbSpanReadStream::SetImageRequest(TAbSpanImageRequest handler) {
  OnRequestImage = std::move(handler);
  split_ = ComputeSplit();
}

void TAbSpanReadStream::GoToImage(std::uint32_t volume) {
  stream_.reset();
  current_ = static_cast<std::int32_t>(volume);
  std::string name = ArchiveName();
  if (split_) {
    if (volume != last_) name = ImageName(volume + 1);
  } else {
    // The same file name on every disk: the person changes the disk until the drive holds
    // one again.
    if (!OnRequestNthDisk) throw EAbUserAbort();
    do {
      bool abort = false;
      OnRequestNthDisk(static_cast<std::uint8_t>(volume + 1), abort);
      if (abort) throw EAbUserAbort();
    } while (!DriveReady(ArchiveName(), false));
  }
  stream_ = std::make_unique<FileStream>(name, FileMode::kOpenRead);
}

void TAbSpanReadStream::SeekImage(std::uint32_t volume, std::int64_t offset) {
  if (!stream_ || static_cast<std::int64_t>(volume) != current_) GoToImage(volume);
  stream_->Seek(offset, soBeginning);
}

std::int64_t TAbSpanReadStream::Read(void* buffer, std::int64_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (stream_ && done < count) {
    const std::int64_t got = stream_->Read(out + done, count - done);
    if (got > 0) done += got;
    if (done == count) break;
    if (got > 0) continue;  // a short read of a file that goes on
    if (current_ < 0 || static_cast<std::uint32_t>(current_) >= last_) break;
    GoToImage(static_cast<std::uint32_t>(current_) + 1);
  }
  return done;
}

std::int64_t TAbSpanReadStream::Write(const void*, std::int64_t) {
  throw EAbException("TAbSpanReadStream.Write unsupported");
}

void TAbSpanReadStream::SeekUnsupported() {
  throw EAbException("TAbSpanReadStream.Seek unsupported");
}

std::int64_t TAbSpanReadStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (origin != soCurrent) SeekUnsupported();
  if (!stream_) {
    if (offset != 0) SeekUnsupported();
    return 0;
  }
  if (offset == 0) return stream_->Position();
  // The volumes of a split set are all at hand, so a distance that runs past either end of the
  // current one goes on in its neighbours; the disks of a spanned set are not.
  std::int64_t position = stream_->Position() + offset;
  while (position < 0) {
    if (!split_ || current_ <= 0) SeekUnsupported();
    GoToImage(static_cast<std::uint32_t>(current_) - 1);
    position += stream_->Size();
  }
  for (std::int64_t size = stream_->Size(); position > size; size = stream_->Size()) {
    if (!split_ || static_cast<std::uint32_t>(current_) >= last_) SeekUnsupported();
    GoToImage(static_cast<std::uint32_t>(current_) + 1);
    position -= size;
  }
  return stream_->Seek(position, soBeginning);
}

}  // namespace kovlin
