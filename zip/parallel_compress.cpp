/*
 * Runs each queued entry's compression either on a worker thread or inside Take on the caller's
 * thread. A thread-local context hands the compressor the pre-drawn random bytes and the memory
 * share, and on workers it diverts progress reports into the job's event list. Queue appends a job
 * and starts workers as they are needed. Work starts worker jobs in queue order under lock_, runs
 * them unlocked, and adds their data to waiting_data_. Take waits for the next job, subtracts its
 * data, replays its events and rethrows its failure.
 */
#include "zip/parallel_compress.h"

#include <algorithm>
#include <system_error>

#include "archive/errors.h"
#include "archive/thread_count.h"
#include "platform/exceptions.h"
#include "zip/zip_archive.h"

namespace kovlin {
namespace {

// thread_local, so each worker sees only its own job's context; it is null outside a pipeline.
thread_local const EntryCompressionContext* current_context = nullptr;

class ScopedContext {
 public:
  // The previous context comes back on destruction, also when compression throws.
  explicit ScopedContext(const EntryCompressionContext* context) : previous_(current_context) {
    current_context = context;
  }
  ~ScopedContext() { current_context = previous_; }
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

 private:
  const EntryCompressionContext* previous_;
};

// Only Run with keep_events (on a worker) sets kept_events; a job run on the caller's thread
// reports straight to the archive.
std::vector<CompressEvent>* KeptEvents() {
  return current_context != nullptr ? current_context->kept_events : nullptr;
}

// A worker's entry whose save has ended is not finished: nobody will take it.
void StopWhenCancelled() {
  // Reached only when kept_events is set, which Run sets together with cancelled, so
  // current_context is not null here.
  if (current_context->cancelled != nullptr && current_context->cancelled->load())
    throw EAbUserAbort();
}

}  // namespace

const EntryCompressionContext* CurrentEntryCompression() { return current_context; }

void ReportItemCompressProgress(TAbZipArchive& archive, std::uint8_t percent, bool& abort) {
  if (std::vector<CompressEvent>* kept = KeptEvents()) {
    StopWhenCancelled();
    kept->push_back({CompressEventKind::kItemProgress, percent});
    // The handler's answer comes later, when Replay tells the event on the writer's thread.
    abort = false;
    return;
  }
  archive.OnProgress(percent, abort);
}

void ReportDeflateCompressProgress(TAbZipArchive& archive, std::uint8_t percent) {
  if (std::vector<CompressEvent>* kept = KeptEvents()) {
    StopWhenCancelled();
    kept->push_back({CompressEventKind::kDeflateProgress, percent});
    return;
  }
  archive.ReportDeflateProgress(percent);
}

std::uint32_t EntryStreamMemory(int workers) {
  // With 4 workers each stream gets 32 MiB / 8 = 4 MiB. With 100 workers the 167 KiB share is
  // raised to 256 KiB. A count below 1 counts as 1.
  const std::int64_t share =
      EntryCompressionPipeline::kRunningMemoryLimit / (2 * std::max<std::int64_t>(workers, 1));
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(share, 256 * 1024, TAbVirtualMemoryStream::kMemoryLimit));
}

EntryCompressionPipeline::EntryCompressionPipeline(TAbZipArchive& archive, int threads,
                                                   bool encrypted, CompressFunction compress)
    : archive_(archive),
      threads_(EffectiveThreadCount(threads)),
      stream_memory_(EntryStreamMemory(threads_)),
      encrypted_(encrypted),
      aes_(encrypted ? AesStrengthFor(archive.Encryption()) : std::nullopt),
      compress_(std::move(compress)) {}

EntryCompressionPipeline::~EntryCompressionPipeline() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    // stopping_ makes idle workers return; cancelled_ makes a running one throw at its next
    // progress report; the joins then wait for it.
    cancelled_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void EntryCompressionPipeline::Queue(TAbZipItem& item, bool may_run_on_worker) {
  Job job;
  job.item = &item;
  // Drawn here, in archive order, whether or not the entry later fails.
  if (aes_) {
    // Drawn on the caller's thread in queue order, so the bytes do not depend on which thread
    // compresses.
    job.aes_salt = DrawAesSalt(*aes_);
  } else if (encrypted_) {
    job.header_random = DrawEncryptionHeaderRandom();
  }
  // With one thread every entry stays on the caller's thread.
  job.on_worker = may_run_on_worker && threads_ > 1;
  const bool on_worker = job.on_worker;
  {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
  }
  if (!on_worker) return;
  ++worker_jobs_;
  // One worker per entry until the count is reached: a save of one new file starts one thread.
  if (static_cast<int>(workers_.size()) < threads_ && workers_.size() < worker_jobs_) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to be had: without any worker, the caller compresses this entry itself.
      if (workers_.empty()) {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.back().on_worker = false;
      }
    }
  }
  changed_.notify_one();
}

std::unique_ptr<TAbVirtualMemoryStream> EntryCompressionPipeline::Take(TAbZipItem& item) {
  std::unique_lock<std::mutex> hold(lock_);
  // Take must follow the order of Queue, one call per entry.
  Assert(next_to_take_ < jobs_.size() && jobs_[next_to_take_].item == &item,
         "EntryCompressionPipeline.Take: not the next queued entry");
  Job& job = jobs_[next_to_take_++];
  if (!job.on_worker) {
    hold.unlock();
    // Compressed here, unlocked, reporting straight to the archive; its exceptions propagate
    // directly.
    Run(job, false);
    return std::move(job.data);
  }
  changed_.wait(hold, [&job] { return job.state == JobState::kDone; });
  // Shrinking the waiting total may free a worker held by kWaitingDataLimit, hence the notify_all
  // below.
  if (job.data) waiting_data_ -= job.data->Size();
  std::unique_ptr<TAbVirtualMemoryStream> data = std::move(job.data);
  const std::vector<CompressEvent> events = std::move(job.events);
  const std::exception_ptr failure = job.failure;
  hold.unlock();
  changed_.notify_all();
  // Replayed without the lock; an abort asked by a handler raises here before any stored failure
  // is rethrown.
  Replay(events);
  if (failure) std::rethrow_exception(failure);
  return data;
}

std::unique_ptr<TAbVirtualMemoryStream> NewEntryStream(const TAbZipArchive& archive) {
  auto stream = std::make_unique<TAbVirtualMemoryStream>();
  stream->SetSwapFolder(archive.TempDirectory());
  const EntryCompressionContext* context = CurrentEntryCompression();
  // 0 leaves the stream's own limit.
  if (context != nullptr && context->stream_memory != 0) {
    stream->LimitMemory(context->stream_memory);
  }
  return stream;
}

void EntryCompressionPipeline::Run(Job& job, bool keep_events) {
  // Random bytes and salt are passed only when the archive encrypts that way; events and
  // cancellation are passed only for workers.
  const EntryCompressionContext context{
      encrypted_ ? &job.header_random : nullptr, aes_ ? &job.aes_salt : nullptr,
      keep_events ? &job.events : nullptr, keep_events ? &cancelled_ : nullptr, stream_memory_};
  ScopedContext scoped(&context);
  job.data = NewEntryStream(archive_);
  compress_(*job.item, *job.data);
}

void EntryCompressionPipeline::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // Jobs start in queue order, so the entry the writer waits for has always started before
    // any whose data fills the limit: waiting here cannot stall the writer.
    Job* next = nullptr;
    changed_.wait(hold, [this, &next] {
      if (stopping_) return true;
      while (next_to_start_ < jobs_.size() && !jobs_[next_to_start_].on_worker) ++next_to_start_;
      // Once finished data reaches the limit, no job starts until Take lowers the total.
      if (next_to_start_ >= jobs_.size() || waiting_data_ >= kWaitingDataLimit) return false;
      next = &jobs_[next_to_start_];
      return true;
    });
    // A stop request wins over any available job, so queued jobs are dropped.
    if (stopping_) return;
    ++next_to_start_;
    next->state = JobState::kRunning;
    hold.unlock();
    try {
      Run(*next, true);
    } catch (...) {
      // Any exception is kept for Take to rethrow on the writer's thread.
      next->failure = std::current_exception();
    }
    hold.lock();
    next->state = JobState::kDone;
    // Counted even for a failed job, since Take subtracts whatever data the job holds.
    if (next->data) waiting_data_ += next->data->Size();
    changed_.notify_all();
  }
}

void EntryCompressionPipeline::Replay(const std::vector<CompressEvent>& events) {
  for (const CompressEvent& event : events) {
    if (event.kind == CompressEventKind::kDeflateProgress) {
      // No abort flag here: ReportDeflateProgress raises by itself when asked to abort.
      archive_.ReportDeflateProgress(event.percent);
      continue;
    }
    bool abort = false;
    archive_.OnProgress(event.percent, abort);
    if (abort) {
      // As the copy loop of a stored entry ends: after the block, with 100 told when it was not.
      if (event.percent < 100) {
        bool ignored = false;
        archive_.OnProgress(100, ignored);
      }
      throw EAbUserAbort();
    }
  }
}

}  // namespace kovlin
