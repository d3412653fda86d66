// Writes a new set of volumes as one stream. Volume 0 is the archive's own (empty) file, open
// when the stream is made. When a volume is full the stream starts the next one:
// - split set (threshold above 0): a volume is full at the threshold; the finished file is
//   renamed to its numbered name (backup.z01, ...) and the archive's name is created anew, so
//   the last volume always carries the archive's name;
// - spanned set (threshold 0): a volume is full when its disk is; the person is asked for a
//   blank disk, which gets the label "PKBACK# nnn", and the archive's name is created on it.
// Positions are positions within the current volume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zip/span_base_stream.h"

namespace kovlin {

class TAbSpanWriteStream : public TAbSpanBaseStream {
 public:
  TAbSpanWriteStream(const std::string& archive_name, std::int64_t threshold,
                     std::unique_ptr<kovlin::Stream> stream);
  ~TAbSpanWriteStream() override;

  // Writes across volumes; returns count, or 0 when no volume is open.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Writes the block whole on one volume: on the current one when it has room, else on a new
  // one (what did fit is removed again). With fail_if_no_room a block that does not fit is not
  // written, but the new volume is started, and the result is false. A block larger than the
  // threshold goes whole onto a volume of its own. Raises StreamError "Stream write error"
  // without an open volume or when even a new volume does not take the block. With keep_room
  // the block stays on the current volume only if that many bytes still fit after it.
  bool WriteUnspanned(const void* buffer, std::int64_t count, bool fail_if_no_room,
                      std::int64_t keep_room = 0);
  // Hands the current volume to the caller; the stream has none afterwards.
  std::unique_ptr<kovlin::Stream> ReleaseStream();

  // EAbException "TAbSpanWriteStream.Read unsupported".
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Only the position in the current volume can be asked (offset 0 from the current position);
  // anything else is EAbException "TAbSpanWriteStream.Seek unsupported".
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  std::uint32_t CurrentImage() const { return current_; }
  // The numbered volumes of a split set finished so far, by the names they were given.
  const std::vector<std::string>& FinishedVolumes() const { return finished_volumes_; }
  std::int64_t Threshold() const { return threshold_; }

  // Asks for a blank disk; without it a spanned set cannot go on to a second disk
  // (EAbUserAbort).
  std::function<void(bool& abort)> OnRequestBlankDisk;

 private:
  // Bytes the current volume can still take; -1 when unknown (a spanned disk whose free space
  // cannot be queried: its writes tell).
  std::int64_t Room() const;
  std::int64_t WriteToVolume(const void* buffer, std::int64_t count);
  void NewVolume();

  std::uint32_t current_ = 0;
  std::int64_t volume_size_ = 0;
  std::int64_t threshold_;
  std::unique_ptr<kovlin::Stream> stream_;
  std::vector<std::string> finished_volumes_;
};

}  // namespace kovlin
