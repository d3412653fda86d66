#include "unzip/decode_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "archive/errors.h"
#include "archive/thread_count.h"
#include "platform/file_stream.h"
#include "unzip/entry_walk.h"
#include "unzip/extract_item.h"
#include "unzip/extract_local_header.h"
#include "unzip/extract_methods.h"
#include "zip/aes_field.h"
#include "zip/zip_constants.h"

namespace kovlin {
namespace {

// Where decoded bytes go off the caller's usual path: kept in memory by a worker (which stops
// once the plan is cancelled), or passed to the caller's destination after the bytes it has
// already written, when an entry is decoded again after an abort.
class AheadOutput : public Stream {
 public:
  // A worker's output; a test keeps nothing.
  AheadOutput(PageBuffer* kept, const std::atomic<bool>& cancelled)
      : kept_(kept), cancelled_(&cancelled) {}
  // The caller's: the first `skipped` bytes are dropped, the rest go to the destination (when
  // there is one).
  AheadOutput(Stream* destination, std::int64_t skipped)
      : destination_(destination), skipped_(skipped) {}

  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (cancelled_ != nullptr && cancelled_->load(std::memory_order_relaxed)) {
      throw EAbUserAbort();
    }
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (kept_ != nullptr) kept_->Append(bytes, static_cast<std::size_t>(count));
    const std::int64_t dropped = std::clamp<std::int64_t>(skipped_ - written_, 0, count);
    if (destination_ != nullptr && dropped < count) {
      destination_->WriteBuffer(bytes + dropped, count - dropped);
    }
    written_ += count;
    return count;
  }
  std::int64_t Read(void*, std::int64_t) override {
    throw EAbException("AheadOutput.Read not supported");
  }
  // Only to where the output stands: decoders that write through a sliding window (reduce,
  // implode) place each chunk there with a seek from the beginning.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    const std::int64_t target = origin == soBeginning ? offset : written_ + offset;
    if (target == written_) return written_;
    throw EAbException("AheadOutput.Seek not supported");
  }

  std::int64_t Written() const { return written_; }

 private:
  PageBuffer* kept_ = nullptr;
  const std::atomic<bool>* cancelled_ = nullptr;
  Stream* destination_ = nullptr;
  std::int64_t skipped_ = 0;
  std::int64_t written_ = 0;
};

// A handler aborted on the kept event `aborted_at`. What a decoder does after the abort raised
// from its output (some write out what they hold, telling more progress) cannot be kept in
// advance, so the entry is decoded again here as it would have been without a worker: the
// events before the abort are not told again, the abort comes at the same event, and the
// events after it are told as they come. The bytes already written are not written again.
bool DecodeAgainAfterAbort(TAbZipArchive& archive, TAbZipItem& item, std::size_t aborted_at,
                           Stream* destination, std::int64_t written) {
  // A worker decoded it, so its password is the archive's, or one the archive took since.
  const std::unique_ptr<Stream> data = OpenZipItemData(archive, item);
  AheadOutput output(destination, written);
  std::size_t events = 0;
  const bool matches = DecodeMatchingCrc(
      item, *data, output, [&archive, &events, aborted_at](std::uint8_t percent, bool& abort) {
        const std::size_t event = events++;
        if (event == aborted_at) abort = true;
        if (event > aborted_at && archive.OnProgress) archive.OnProgress(percent, abort);
      });
  if (matches) return true;
  ReportBadCrc(archive, item);
  return false;
}

// AES entries only with a password: the question belongs to the caller.
bool WorthDecodingAhead(const TAbZipItem& item, TAbPlannedWork work, bool have_password) {
  if (item.IsFolder() || item.Action() != actNone) return false;
  const bool aes = item.IsEncrypted() && item.Method() == kMethodAes;
  if (item.IsEncrypted() && !(aes && have_password)) return false;
  const std::uint8_t method = ZipMethodNumber(DataMethodOf(item));
  // A stored entry costs a copy, no CPU, unless it is decrypted; a method without a decoder
  // fails on the caller.
  if ((method == kMethodStored && !aes) || ZipMethodDecoder(method) == nullptr) return false;
  if (item.UnpackedSize() <= 0) return false;
  // Deriving an AES entry's keys costs as much as decoding some 100 KB, whatever its size.
  if (aes) return work == TAbPlannedWork::kTest || item.UnpackedSize() <= kDecodeAheadWaitingLimit;
  if (work == TAbPlannedWork::kTest) return item.PackedSize() >= kTestAheadMinPackedSize;
  return item.PackedSize() >= kExtractAheadMinPackedSize &&
         item.UnpackedSize() <= kDecodeAheadWaitingLimit;
}

// A stream of its own on the file behind the descriptor, opened again through /proc: an open
// file description of its own, for the kernel's read-ahead, on the very file the archive
// opened (decode_ahead.h says why). Null when the system refuses.
std::unique_ptr<Stream> ReopenedFile(const FileStream& file) {
  const std::string path = "/proc/self/fd/" + std::to_string(file.Handle());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<FileStream>(fd, file.FileName());
}

}  // namespace

ZipDecodeAhead::ZipDecodeAhead(TAbPlannedWork work, std::vector<const TAbZipItem*> items,
                               std::vector<std::unique_ptr<Stream>> files,
                               std::string_view password)
    : work_(work), password_(password), files_(std::move(files)) {
  jobs_.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) jobs_[i].item = items[i];
  // The workers count themselves under the lock: none looks before all are started.
  std::lock_guard<std::mutex> hold(lock_);
  for (std::unique_ptr<Stream>& file : files_) {
    try {
      workers_.emplace_back([this, &file] { Work(*file); });
    } catch (const std::system_error&) {
      break;  // fewer workers; with none the caller decodes everything itself
    }
  }
}

ZipDecodeAhead::~ZipDecodeAhead() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    cancelled_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

ZipDecodeAhead::Job* ZipDecodeAhead::NextForWorker() {
  bool callers_next_seen = false;
  std::size_t started = 0;
  for (std::size_t i = next_to_take_; i < jobs_.size(); ++i) {
    Job& job = jobs_[i];
    if (job.state == JobState::kRunning || job.state == JobState::kDone) {
      if (++started >= kEntriesAheadPerWorker * workers_.size()) return nullptr;
    }
    if (job.state != JobState::kQueued) continue;
    // The first entry not started is left to the caller, who reaches it next: a worker that
    // took it would keep the caller waiting instead of decoding beside it.
    if (!callers_next_seen) {
      callers_next_seen = true;
      continue;
    }
    // Jobs start in order: a later one does not overtake one that waits for room.
    const std::int64_t room = work_ == TAbPlannedWork::kExtract ? job.item->UnpackedSize() : 0;
    if (waiting_ + room > kDecodeAheadWaitingLimit) return nullptr;
    return &job;
  }
  return nullptr;
}

void ZipDecodeAhead::Drop(Job& job) {
  switch (job.state) {
    case JobState::kRunning:
      job.passed = true;
      return;
    case JobState::kDone:
      waiting_ -= job.reserved;
      job.result.reset();
      break;
    case JobState::kQueued:
    case JobState::kGone:
      break;
  }
  job.state = JobState::kGone;
}

std::unique_ptr<DecodedEntry> ZipDecodeAhead::Take(const TAbZipItem& item) {
  std::unique_lock<std::mutex> hold(lock_);
  std::size_t at = next_to_take_;
  while (at < jobs_.size() && jobs_[at].item != &item) ++at;
  if (at == jobs_.size()) return nullptr;
  for (std::size_t i = next_to_take_; i < at; ++i) Drop(jobs_[i]);
  next_to_take_ = at + 1;
  Job& job = jobs_[at];
  if (job.state == JobState::kQueued) {
    job.state = JobState::kGone;
    hold.unlock();
    // The workers' "next for the caller" moved on.
    changed_.notify_all();
    return nullptr;
  }
  changed_.wait(hold,
                [&job] { return job.state == JobState::kDone || job.state == JobState::kGone; });
  if (job.state == JobState::kGone) return nullptr;
  std::unique_ptr<DecodedEntry> result = std::move(job.result);
  waiting_ -= job.reserved;
  job.state = JobState::kGone;
  hold.unlock();
  changed_.notify_all();
  return result;
}

void ZipDecodeAhead::Recycle(PageBuffer&& buffer) {
  PageBuffer dropped;
  std::lock_guard<std::mutex> hold(lock_);
  if (spare_buffers_.size() > kEntriesAheadPerWorker * workers_.size()) {
    dropped = std::move(buffer);  // freed after the lock is left
    return;
  }
  buffer.Clear();
  spare_buffers_.push_back(std::move(buffer));
}

std::size_t ZipDecodeAhead::WaitUntilIdle() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] {
    if (workers_.empty()) return true;
    for (const Job& job : jobs_) {
      if (job.state == JobState::kRunning) return false;
    }
    return NextForWorker() == nullptr;
  });
  return static_cast<std::size_t>(std::count_if(
      jobs_.begin(), jobs_.end(), [](const Job& job) { return job.state == JobState::kDone; }));
}

void ZipDecodeAhead::Work(Stream& own_file) {
  // Entries a worker takes lie near each other: their headers and small data come from one
  // read of its own view.
  ReadAheadStream file(own_file);
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    Job* job = nullptr;
    changed_.wait(hold, [this, &job] {
      if (stopping_) return true;
      job = NextForWorker();
      return job != nullptr;
    });
    if (stopping_) return;
    job->state = JobState::kRunning;
    job->reserved = work_ == TAbPlannedWork::kExtract ? job->item->UnpackedSize() : 0;
    waiting_ += job->reserved;
    PageBuffer buffer;
    if (job->reserved > 0 && !spare_buffers_.empty()) {
      buffer = std::move(spare_buffers_.back());
      spare_buffers_.pop_back();
    }
    hold.unlock();
    bool kept = true;
    std::unique_ptr<DecodedEntry> result;
    try {
      result = std::make_unique<DecodedEntry>();
      result->data = std::move(buffer);
      kept = Decode(*job->item, file, *result);
    } catch (...) {
      kept = false;  // no memory for the result: the caller decodes the entry itself
    }
    hold.lock();
    if (cancelled_) return;
    if (job->passed || !kept) {
      // Without a result the caller, when it comes, decodes the entry itself.
      waiting_ -= job->reserved;
      job->state = JobState::kGone;
    } else {
      job->result = std::move(result);
      job->state = JobState::kDone;
    }
    changed_.notify_all();
  }
}

bool ZipDecodeAhead::Decode(const TAbZipItem& item, Stream& file, DecodedEntry& result) const {
  std::unique_ptr<Stream> data;
  try {
    TAbZipLocalFileHeader local;
    auto raw = OpenZipItemRawData(file, item, local);
    if (item.IsEncrypted()) {
      data = OpenAesItemData(item, std::move(raw), password_.View());
      if (data == nullptr) return false;
    } else {
      data = std::move(raw);
    }
  } catch (...) {
    result.open_failure = std::current_exception();
    return true;
  }
  if (work_ == TAbPlannedWork::kExtract) {
    result.data.Reserve(static_cast<std::size_t>(item.UnpackedSize()));
  }
  AheadOutput output(work_ == TAbPlannedWork::kExtract ? &result.data : nullptr, cancelled_);
  try {
    result.crc_matches =
        DecodeMatchingCrc(item, *data, output, [&result, &output](std::uint8_t percent, bool&) {
          result.events.push_back({output.Written(), percent});
        });
  } catch (...) {
    result.decode_failure = std::current_exception();
  }
  return true;
}

std::unique_ptr<ZipDecodeAhead> PlanDecodeAhead(TAbZipArchive& archive,
                                                const std::vector<int>& indices,
                                                TAbPlannedWork work) {
  const int threads = EffectiveThreadCount(archive.Threads());
  // A set of volumes, a memory stream or the caller's own stream cannot be read again beside
  // the archive.
  const auto* file = dynamic_cast<const FileStream*>(archive.Stream());
  if (threads < 2 || file == nullptr) return nullptr;
  std::vector<const TAbZipItem*> items;
  for (const int index : indices) {
    if (index < 0 || index >= archive.Count()) continue;
    const auto* item = dynamic_cast<const TAbZipItem*>(archive.ItemList().Items(index));
    const bool have_password = !archive.Password().empty();
    if (item != nullptr && WorthDecodingAhead(*item, work, have_password)) items.push_back(item);
  }
  // The first planned entry is always the caller's; a worker needs a second.
  if (items.size() < 2) return nullptr;
  const std::size_t workers = std::min(static_cast<std::size_t>(threads - 1), items.size() - 1);
  std::vector<std::unique_ptr<Stream>> files;
  for (std::size_t i = 0; i < workers; ++i) {
    std::unique_ptr<Stream> reopened = ReopenedFile(*file);
    if (!reopened) break;
    files.push_back(std::move(reopened));
  }
  if (files.empty()) return nullptr;
  return std::make_unique<ZipDecodeAhead>(work, std::move(items), std::move(files),
                                          archive.Password());
}

DecodedAhead::DecodedAhead(TAbZipArchive& archive, const TAbZipItem& item) : archive_(archive) {
  if (ZipDecodeAhead* plan = DecodeAheadOf(archive)) entry_ = plan->Take(item);
}

DecodedAhead::~DecodedAhead() {
  if (entry_ == nullptr || entry_->data.Capacity() == 0) return;
  if (ZipDecodeAhead* plan = DecodeAheadOf(archive_)) {
    plan->Recycle(std::move(entry_->data));
  }
}

bool ReplayDecoded(TAbZipArchive& archive, TAbZipItem& item, const DecodedEntry& entry,
                   Stream* destination) {
  std::int64_t written = 0;
  const auto write_up_to = [&](std::int64_t end) {
    if (destination != nullptr && end > written) {
      destination->WriteBuffer(entry.data.Data() + written, end - written);
    }
    written = std::max(written, end);
  };
  for (std::size_t i = 0; i < entry.events.size(); ++i) {
    write_up_to(entry.events[i].at);
    if (archive.OnProgress) {
      bool abort = false;
      archive.OnProgress(entry.events[i].percent, abort);
      if (abort) return DecodeAgainAfterAbort(archive, item, i, destination, written);
    }
  }
  write_up_to(static_cast<std::int64_t>(entry.data.Size()));
  if (entry.decode_failure) std::rethrow_exception(entry.decode_failure);
  if (entry.crc_matches) return true;
  ReportBadCrc(archive, item);
  return false;
}

}  // namespace kovlin
