// Reads a set of volumes as one stream. It starts on the last volume (the file with the
// archive's name, already open), moves to any volume on request (SeekImage) and, when a read
// runs off the end of a volume, on to the next one. Positions are positions within the current
// volume: the ZIP records of a set count their offsets per volume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zip/span_base_stream.h"

namespace kovlin {

class TAbSpanReadStream : public TAbSpanBaseStream {
 public:
  // `stream` is the open last volume, numbered `last_volume` (from 0).
  TAbSpanReadStream(const std::string& archive_name, std::uint32_t last_volume,
                    std::unique_ptr<kovlin::Stream> stream);
  ~TAbSpanReadStream() override;

  // Installs OnRequestImage and decides again whether the set is split (which may ask the
  // handler for the name of volume 1).
  void SetImageRequest(TAbSpanImageRequest handler);
  // Goes to the volume (from 0) unless it is the current one, then to the offset in it.
  void SeekImage(std::uint32_t volume, std::int64_t offset);

  // Reads on into the following volumes until count bytes are read or the last volume ends;
  // 0 when no volume is open.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // EAbException "TAbSpanReadStream.Write unsupported".
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Only moves relative to the current position (origin soCurrent) are possible, and answer the
  // position in the volume then current. A split set moves on into the following volumes or
  // back into the earlier ones as the distance asks; a spanned set stays within its current
  // disk. Anything else is EAbException "TAbSpanReadStream.Seek unsupported".
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  bool IsSplit() const { return split_; }
  std::int32_t CurrentImage() const { return current_; }
  std::uint32_t LastImage() const { return last_; }

  // Asks for disk `disk_number` (from 1) of a spanned set; without it a spanned set cannot
  // change disks (EAbUserAbort).
  std::function<void(std::uint8_t disk_number, bool& abort)> OnRequestNthDisk;

 private:
  bool ComputeSplit();
  void GoToImage(std::uint32_t volume);
  [[noreturn]] static void SeekUnsupported();

  std::int32_t current_;
  std::uint32_t last_;
  bool split_ = true;
  std::unique_ptr<kovlin::Stream> stream_;
};

}  // namespace kovlin
