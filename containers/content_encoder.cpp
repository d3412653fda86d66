/*
 * Each write is passed whole to encoder_ and counted in taken_. Seek and SetSize accept only that
 * count, so the stream never moves back. Finish hands encoder_ to finish_ once.
 */
#include "containers/content_encoder.h"

#include <utility>

#include "containers/append_only_position.h"
#include "platform/exceptions.h"

namespace kovlin {

namespace {

[[noreturn]] void RefuseMoveBack() {
  throw StreamError("What went into the compressed file cannot be taken back");
}

}  // namespace

ContentEncoder::ContentEncoder(std::unique_ptr<Stream> encoder, std::function<void(Stream&)> finish)
    : encoder_(std::move(encoder)), finish_(std::move(finish)) {}

std::int64_t ContentEncoder::Write(const void* buffer, std::int64_t count) {
  // A count of zero or less writes nothing and leaves taken_ unchanged.
  if (count <= 0) return 0;
  encoder_->WriteBuffer(buffer, count);
  taken_ += count;
  return count;
}

std::int64_t ContentEncoder::Read(void*, std::int64_t) {
  throw StreamError("The compressed file being written cannot be read");
}

std::int64_t ContentEncoder::Seek(std::int64_t offset, SeekOrigin origin) {
  if (!SeekStaysAtEnd(taken_, offset, origin)) RefuseMoveBack();
  return taken_;
}

void ContentEncoder::SetSize(std::int64_t new_size) {
  if (new_size != taken_) RefuseMoveBack();
}

void ContentEncoder::Finish() {
  if (!finish_) return;
  // A moved-from std::function is left unspecified, so finish_ is nulled explicitly. A second
  // Finish, even after this one threw, then does nothing.
  const std::function<void(Stream&)> finish = std::move(finish_);
  finish_ = nullptr;
  finish(*encoder_);
}

}  // namespace kovlin
