#include "unzip/unzip_helper.h"

#include <memory>
#include <optional>

#include "archive/errors.h"
#include "unzip/extract_methods.h"
#include "unzip/sliding_window_stream.h"
#include "zip/aes_field.h"

namespace kovlin {
namespace {

// The destination as seen from where the entry's bytes begin. The sliding window places each
// chunk at its absolute offset counted from 0; through this view that offset counts from the
// destination's position when decoding started, so the decoded bytes land where every other
// method would put them instead of over what the destination held before.
class OffsetView : public Stream {
 public:
  explicit OffsetView(Stream& target) : target_(target), base_(target.Position()) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    return target_.Read(buffer, count);
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    return target_.Write(buffer, count);
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (origin == soBeginning) offset += base_;
    const std::int64_t position = target_.Seek(offset, origin);
    return position == -1 ? -1 : position - base_;
  }

 private:
  Stream& target_;
  std::int64_t base_;
};

}  // namespace

TAbUnzipHelper::TAbUnzipHelper(Stream& source, Stream& destination)
    : destination_(destination), source_(source) {}

void TAbUnzipHelper::Execute() {
  bit_buffer_ = 0;
  bit_count_ = 0;
  input_count_ = 0;
  input_position_ = 0;
  bytes_flushed_ = 0;
  output_fill_ = 0;
  input_ended_ = false;
  if (method_ < 1 || method_ > 6) throw EAbZipInvalidMethod();

  std::optional<OffsetView> view;
  std::unique_ptr<TabSlidingWindowStream> window;
  if (method_ == 1) {
    writer_ = &destination_;
  } else {
    view.emplace(destination_);
    window = std::make_unique<TabSlidingWindowStream>(*view);
    writer_ = window.get();
  }
  try {
    if (method_ == 1) {
      Unshrink();
    } else if (method_ <= 5) {
      Unreduce();
    } else {
      Explode();
    }
  } catch (...) {
    // What was decoded before the failure still reaches the destination; a second failure on
    // the way cannot replace the first.
    try {
      FlushOutput();
      if (window) window->Flush();
    } catch (...) {
    }
    writer_ = nullptr;
    throw;
  }
  FlushOutput();
  if (window) window->Flush();
  writer_ = nullptr;
}

std::uint8_t TAbUnzipHelper::NextByte() {
  if (input_position_ >= input_count_) {
    input_count_ = static_cast<int>(source_.Read(input_.data(), kInputBufferSize));
    input_position_ = 0;
    if (input_count_ <= 0) {
      input_count_ = 0;
      input_ended_ = true;
      return 0;
    }
  }
  return input_[static_cast<std::size_t>(input_position_++)];
}

void TAbUnzipHelper::FlushOutput() {
  if (output_fill_ == 0) return;
  const int fill = output_fill_;
  output_fill_ = 0;
  bytes_flushed_ += fill;
  writer_->WriteBuffer(output_.data(), fill);
}

std::uint8_t TAbUnzipHelper::EarlierByte(std::int64_t position) {
  if (position < 0) return 0;
  if (position >= bytes_flushed_) {
    return output_[static_cast<std::size_t>(position - bytes_flushed_)];
  }
  std::uint8_t byte = 0;
  writer_->Seek(position, soBeginning);
  writer_->ReadBuffer(&byte, 1);
  writer_->Seek(0, soEnd);
  return byte;
}

void DecodeWithUnzipHelper(const TAbZipItem& item, Stream& data, Stream& output) {
  TAbUnzipHelper helper(data, output);
  helper.SetDictionarySize(item.ImplodeDictionary());
  helper.SetUncompressedSize(item.UnpackedSize());
  helper.SetMethod(ZipMethodNumber(DataMethodOf(item)));
  helper.SetTreeCount(item.ImplodeTrees());
  helper.Execute();
}

}  // namespace kovlin
