// Compressing a save's new entries on several threads while the archive is written in its own
// order. Each entry compresses into a stream of its own; the writer takes the streams one by one
// in archive order, so the archive is the same byte for byte whatever the number of threads.
//
// What a compression tells the archive (item progress, deflate progress and the aborts they may
// ask for) is kept on the worker and told on the writer's thread when the entry's turn comes, so
// handlers run on the caller's thread, in archive order, as with one thread. The random bytes of
// encryption headers (the salts of AES entries) are drawn for every entry before any
// compression starts, in archive order, so a seeded source gives the same headers on any number
// of threads.
//
// What a worker touches without the lock, and why it cannot change meanwhile:
// - its job's item, which it alone changes (sizes, checksum, flags, extra fields) from the
//   moment it takes the job under lock_ until the writer takes the result under lock_ again:
//   the writer prepared the item before queuing it and neither changes it nor reads what the
//   compression sets before Take.
// - the archive's settings (base folder, method, deflation option, password, temporary folder,
//   link handling), through const getters. A save runs on the caller's thread, which only
//   queues and takes while workers run, so nothing sets them meanwhile.
//   A worker only looks into its own item's fields, and changes only its item's own copies
//   (a change never writes into the item list's arena, which other items view).
// - the job's random bytes and salt, drawn before the job was queued, and cancelled_, an
//   atomic. Events go to the job's own list, never to the archive's handlers.
// Everything else (job states, results, the waiting total, the stop request) is under lock_.
// jobs_ grows while workers run (the writer queues entry after entry), but only under lock_ and
// only at its back, and it is a deque: a push at the back leaves every reference to a job
// valid, so the Job a worker or the writer holds never moves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "zip/aes_crypto.h"
#include "zip/virtual_memory_stream.h"
#include "zip/zip_crypto.h"
#include "zip/zip_item.h"

namespace kovlin {

class TAbZipArchive;

// --- What the compressor of one entry reports through ---

enum class CompressEventKind : std::uint8_t { kItemProgress, kDeflateProgress };

struct CompressEvent {
  CompressEventKind kind;
  std::uint8_t percent;
};

// What this thread's running compression may use besides the archive. Outside a pipeline there
// is none, and the compressor reports straight to the archive and draws its own random bytes.
struct EntryCompressionContext {
  const EncryptionHeaderRandom* header_random = nullptr;
  // The salt of an AES entry, when the archive encrypts with AES.
  const AesSalt* aes_salt = nullptr;
  // Set on worker threads: events are kept here instead of reaching the archive.
  std::vector<CompressEvent>* kept_events = nullptr;
  // Set on worker threads: once the save has ended, a progress report stops the compression.
  const std::atomic<bool>* cancelled = nullptr;
  // The memory each of the entry's temporary streams may hold before it spills to its swap
  // file; 0 for the stream's own limit.
  std::uint32_t stream_memory = 0;
};

const EntryCompressionContext* CurrentEntryCompression();

// A temporary stream for the entry this thread compresses: swapping to the archive's temporary
// folder, holding in memory at most the running entry's share (stream_memory) in a pipeline.
std::unique_ptr<TAbVirtualMemoryStream> NewEntryStream(const TAbZipArchive& archive);

// The archive's OnProgress (a stored copy's progress), or kept with abort left false.
void ReportItemCompressProgress(TAbZipArchive& archive, std::uint8_t percent, bool& abort);
// The archive's ReportDeflateProgress, which raises when asked to abort, or kept.
void ReportDeflateCompressProgress(TAbZipArchive& archive, std::uint8_t percent);

// --- The pipeline ---

class EntryCompressionPipeline {
 public:
  using CompressFunction = std::function<void(TAbZipItem& item, Stream& output)>;

  // threads: the workers to use at most; 1 compresses every entry on the caller's thread when
  // its turn comes. encrypted: whether entries get encryption headers (random bytes or salts
  // drawn, as the archive's Encryption asks).
  EntryCompressionPipeline(TAbZipArchive& archive, int threads, bool encrypted,
                           CompressFunction compress);
  // Entries not started are dropped; running ones are waited for.
  ~EntryCompressionPipeline();
  EntryCompressionPipeline(const EntryCompressionPipeline&) = delete;
  EntryCompressionPipeline& operator=(const EntryCompressionPipeline&) = delete;

  // Queues the next entry in archive order. One that may not leave the caller's thread (it
  // reads a stream the caller shares) is compressed by Take.
  void Queue(TAbZipItem& item, bool may_run_on_worker);

  // The next queued entry's compressed data (the item must be that entry): waits for it or
  // compresses it here, tells its events to the archive, then raises what compressing raised.
  // A handler that asks to abort ends it as the compressor would have: EAbUserAbort from item
  // progress, the deflate progress's own exception.
  std::unique_ptr<TAbVirtualMemoryStream> Take(TAbZipItem& item);

  // Compressed data that waits for its turn beyond this makes the workers wait.
  static constexpr std::int64_t kWaitingDataLimit = 32 * 1024 * 1024;
  // What the running entries may hold in memory together: each has two temporary streams (its
  // data and a trial copy), which spill to their swap files beyond their share of this.
  static constexpr std::int64_t kRunningMemoryLimit = 32 * 1024 * 1024;

 private:
  enum class JobState : std::uint8_t { kQueued, kRunning, kDone };
  struct Job {
    TAbZipItem* item = nullptr;
    bool on_worker = false;
    JobState state = JobState::kQueued;
    EncryptionHeaderRandom header_random{};
    AesSalt aes_salt{};
    std::unique_ptr<TAbVirtualMemoryStream> data;
    std::vector<CompressEvent> events;
    std::exception_ptr failure;
  };

  // Compresses the job's entry on this thread, with its events kept when keep_events is set.
  void Run(Job& job, bool keep_events);
  void Work();
  // Tells the archive the events in their order; raises where a handler ends the entry.
  void Replay(const std::vector<CompressEvent>& events);

  TAbZipArchive& archive_;
  const int threads_;
  const std::uint32_t stream_memory_;
  const bool encrypted_;
  // The key strength of AES entries; empty for the traditional cipher or none.
  const std::optional<AesStrength> aes_;
  CompressFunction compress_;

  // Under lock_: the jobs (a deque, so references stay valid while it grows), the next job a
  // worker may start, the data of finished jobs not yet taken, the stop request.
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::size_t next_to_start_ = 0;
  std::size_t next_to_take_ = 0;
  std::int64_t waiting_data_ = 0;
  bool stopping_ = false;
  // Also set when stopping: lets a running worker end its entry early.
  std::atomic<bool> cancelled_{false};
  // The caller's alone: the workers started, and the entries queued for them.
  std::vector<std::thread> workers_;
  std::size_t worker_jobs_ = 0;
};

// The memory a temporary stream of a running entry may hold with this many workers: the
// running entries' share of kRunningMemoryLimit, at least 256 KiB, at most the stream's own
// limit.
std::uint32_t EntryStreamMemory(int workers);

}  // namespace kovlin
