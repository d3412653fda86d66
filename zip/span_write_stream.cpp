#include "zip/span_write_stream.h"

#include <algorithm>
#include <cerrno>

#include "archive/errors.h"
#include "archive/utils/drive_queries.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace kovlin {

TAbSpanWriteStream::TAbSpanWriteStream(const std::string& archive_name, std::int64_t threshold,
                                       std::unique_ptr<kovlin::Stream> stream)
    : TAbSpanBaseStream(archive_name),
      threshold_(std::max<std::int64_t>(threshold, 0)),
      stream_(std::move(stream)) {}

TAbSpanWriteStream::~TAbSpanWriteStream() = default;

std::int64_t TAbSpanWriteStream::Room() const {
  if (threshold_ > 0) return std::max<std::int64_t>(threshold_ - volume_size_, 0);
  return FreeSpaceOf(ArchiveName());
}

// A split volume lies on a disk that is expected to hold it: a short write there is a full
// disk, an error. On a spanned disk it means the disk is full and the next one follows.
std::int64_t TAbSpanWriteStream::WriteToVolume(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (threshold_ > 0) {
    stream_->WriteBuffer(buffer, count);
    return count;
  }
  return std::max<std::int64_t>(stream_->Write(buffer, count), 0);
}

std::int64_t TAbSpanWriteStream::Write(const void* buffer, std::int64_t count) {
  if (!stream_ || count <= 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t room = Room();
    const std::int64_t want = room < 0 ? count - done : std::min(count - done, room);
    const std::int64_t taken = WriteToVolume(bytes + done, want);
    volume_size_ += taken;
    done += taken;
    if (done < count) NewVolume();
  }
  return count;
}

bool TAbSpanWriteStream::WriteUnspanned(const void* buffer, std::int64_t count,
                                        bool fail_if_no_room, std::int64_t keep_room) {
  if (!stream_) throw StreamError("Stream write error");
  const std::int64_t room = Room();
  // An empty volume takes any block: a new one would have no more room.
  const bool fits = volume_size_ == 0 || room < 0 || room >= count + keep_room;
  std::int64_t written = fits ? WriteToVolume(buffer, count) : 0;
  if (written < count) {
    if (written > 0) stream_->SetSize(stream_->Position() - written);
    NewVolume();
    if (fail_if_no_room) return false;
    written = WriteToVolume(buffer, count);
    if (written < count) throw StreamError("Stream write error");
  }
  volume_size_ += written;
  return true;
}

void TAbSpanWriteStream::NewVolume() {
  stream_.reset();
  ++current_;
  if (threshold_ > 0) {
    // The volume just finished (numbered current_ - 1) takes name number current_. Were the
    // rename to fail, creating the archive's name anew would empty that volume: the save
    // stops instead.
    const std::string volume_name = ImageName(current_);
    if (!RenameFile(ArchiveName(), volume_name)) {
      throw IoError(errno, "Cannot rename \"" + ArchiveName() + "\" to \"" + volume_name + "\"");
    }
    finished_volumes_.push_back(volume_name);
  } else {
    if (!OnRequestBlankDisk) throw EAbUserAbort();
    do {
      bool abort = false;
      OnRequestBlankDisk(abort);
      if (abort) throw EAbUserAbort();
    } while (!DriveReady(ArchiveName(), true));
    static_cast<void>(WriteSpanLabel(ArchiveName(), static_cast<int>(current_)));
  }
  stream_ = std::make_unique<FileStream>(ArchiveName(), FileMode::kCreate);
  volume_size_ = 0;
}

std::unique_ptr<kovlin::Stream> TAbSpanWriteStream::ReleaseStream() { return std::move(stream_); }

std::int64_t TAbSpanWriteStream::Read(void*, std::int64_t) {
  throw EAbException("TAbSpanWriteStream.Read unsupported");
}

std::int64_t TAbSpanWriteStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (offset != 0 || origin != soCurrent) {
    throw EAbException("TAbSpanWriteStream.Seek unsupported");
  }
  return stream_ ? stream_->Position() : 0;
}

}  // namespace kovlin
