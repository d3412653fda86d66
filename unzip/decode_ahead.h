// Decoding the entries of a planned extraction or test on other threads, ahead of the caller.
//
// While the caller's thread works through the planned entries in their order, each worker takes
// a later entry, reads it through a descriptor of its own on the archive's file, and decodes it
// as the caller would: into nothing for a test (after comparing the local header), into memory
// for an extraction. What the caller would have heard (progress, the failure, the CRC-32
// verdict) is kept with the entry. When the caller reaches it, it writes the kept bytes to its
// target and tells the kept events through the archive's handlers, on its own thread and in
// the same order, then fails or reports exactly where decoding here would have.
//
// Only entries worth the hand-off are planned: not encrypted (the password question belongs to
// the caller) unless they are AES entries and the archive has a password when the plan is made
// (a worker tries only that one; an entry that refuses it is the caller's, question and all),
// not stored unless decrypted, with enough compressed data, on an archive read from a plain file,
// with at least two threads. Everything else, and any planned entry no worker has started when
// the caller reaches it, is decoded on the caller's thread as without a plan.
//
// What a worker touches without the lock, and why it cannot change meanwhile:
// - its entry's item, through const getters only: an extraction or a test changes no item.
//   No const look-up writes: an extra block cuts a malformed size field when it is read, not
//   when it is looked into, and the names and blocks in the item list's arena are only read.
// - the plan's own constants (the work, the password) and cancelled_, an atomic.
// - its own stream on the archive's file, which no other thread uses.
// Everything else (the jobs' states and results, the waiting total, the spare buffers) is
// under lock_. jobs_ is sized once by the constructor and never grows, so the Job pointers and
// references the workers and the caller hold stay valid for the plan's life.
//
// Each worker's stream is a new open file description, made by opening /proc/self/fd/N of the
// archive's descriptor. Not for a position of its own (a FileStream on a regular file reads at
// its own offset with pread, so a dup would serve for that), but because the kernel keeps its
// read-ahead state per open file description: readers that share one, each reading its own
// entry in order, look to the kernel like one reader jumping about, and get small reads
// instead of read-ahead. Through /proc rather than the archive's name, because the name may no
// longer lead to that file (renamed, replaced or removed since): the /proc link opens the very
// file the descriptor holds, for reading only whatever the archive's own mode.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/page_buffer.h"
#include "platform/stream.h"
#include "zip/zip_archive.h"
#include "zip/zip_crypto.h"
#include "zip/zip_item.h"

namespace kovlin {

// Entries with less compressed data are decoded by the caller: below these the hand-off costs
// about what the worker saves (measured with kovlin-cli on archives of equal entries). A test
// hands over nothing but a verdict and its events; an extraction hands over the bytes, and
// the memory they pass through costs page faults.
inline constexpr std::int64_t kTestAheadMinPackedSize = 16 * 1024;
inline constexpr std::int64_t kExtractAheadMinPackedSize = 64 * 1024;
// Entries started but not yet taken, per worker: bounds the buffers in use, so that the few
// there are serve entry after entry.
inline constexpr std::size_t kEntriesAheadPerWorker = 2;
// Decoded bytes waiting for the caller, in all: a worker waits before it starts an entry that
// would pass this, and a larger entry is left to the caller.
inline constexpr std::int64_t kDecodeAheadWaitingLimit = 32 * 1024 * 1024;

// A progress event kept by a worker: the percentage, and how many decoded bytes had reached the
// output when it was told.
struct DecodedEvent {
  std::int64_t at;
  std::uint8_t percent;
};

// What decoding an entry came to on a worker.
struct DecodedEntry {
  // Raised before any byte was decoded (version, local header, extent): nothing was told.
  std::exception_ptr open_failure;
  // The decoded bytes of an extraction; a test keeps none.
  PageBuffer data;
  std::vector<DecodedEvent> events;
  // Raised while decoding, after the events.
  std::exception_ptr decode_failure;
  bool crc_matches = true;
};

class ZipDecodeAhead final : public TAbZipEntryPlan {
 public:
  // items: the planned entries worth decoding ahead, in the caller's order. files: one stream
  // on the archive's file per worker, each the worker's alone.
  // password: the archive's when the plan is made, for its AES entries; a copy is kept until
  // the plan ends.
  ZipDecodeAhead(TAbPlannedWork work, std::vector<const TAbZipItem*> items,
                 std::vector<std::unique_ptr<Stream>> files, std::string_view password = {});
  // Work not taken is cancelled (a running decode stops at its next output block) and waited
  // for.
  ~ZipDecodeAhead() override;
  ZipDecodeAhead(const ZipDecodeAhead&) = delete;
  ZipDecodeAhead& operator=(const ZipDecodeAhead&) = delete;

  // What a worker decoded for the item, waiting for it when it runs; null when the caller is to
  // decode it itself (not planned, or no worker started it: it is then the caller's). Planned
  // entries before it that the caller passed by are dropped.
  std::unique_ptr<DecodedEntry> Take(const TAbZipItem& item);

  // Takes back the buffer of a result the caller is done with, for a later entry: fresh memory
  // for every entry would cost a page fault per 4 KiB, as much as decoding saves.
  void Recycle(PageBuffer&& buffer);

  // Waits until the workers have nothing left they may start (the rest is the caller's, or
  // waits for room), then answers how many results wait for the caller. Lets tests and
  // benchmarks see the hand-off happen without depending on timing.
  std::size_t WaitUntilIdle();

 private:
  enum class JobState : std::uint8_t { kQueued, kRunning, kDone, kGone };
  struct Job {
    const TAbZipItem* item = nullptr;
    JobState state = JobState::kQueued;
    // The caller went past it while it ran: its result is dropped when it ends.
    bool passed = false;
    // Counted against the waiting limit from its start until taken or dropped.
    std::int64_t reserved = 0;
    std::unique_ptr<DecodedEntry> result;
  };

  // Under lock_: the job a worker may start now, or null.
  Job* NextForWorker();
  // Under lock_: forgets a job the caller will not take.
  void Drop(Job& job);
  void Work(Stream& file);
  // Decodes the entry as the caller's thread would, keeping what it would have told. False when
  // an AES entry refuses the plan's password: the caller decodes it.
  bool Decode(const TAbZipItem& item, Stream& file, DecodedEntry& result) const;

  const TAbPlannedWork work_;
  const SecretBytes password_;
  std::vector<std::unique_ptr<Stream>> files_;

  std::mutex lock_;
  std::condition_variable changed_;
  // Under lock_; sized by the constructor and never grown.
  std::vector<Job> jobs_;
  std::size_t next_to_take_ = 0;  // the first job the caller has not reached
  std::int64_t waiting_ = 0;      // reserved by running and finished jobs not yet taken
  bool stopping_ = false;
  // Set when stopping: a running decode ends at its next output block.
  std::atomic<bool> cancelled_{false};
  // Under lock_: buffers of taken results, as many as can be in use at once.
  std::vector<PageBuffer> spare_buffers_;
  std::vector<std::thread> workers_;
};

// Decoding ahead for a walk (see PlanEntryWalk): null when it does not pay (one thread, an
// archive that is not a plain file, fewer than two entries worth it).
std::unique_ptr<ZipDecodeAhead> PlanDecodeAhead(TAbZipArchive& archive,
                                                const std::vector<int>& indices,
                                                TAbPlannedWork work);

// The running plan's result for the item (ZipDecodeAhead::Take): empty without a plan, or
// when the caller is to decode the entry itself. Gives its buffer back to the plan running
// when it goes.
class DecodedAhead {
 public:
  DecodedAhead(TAbZipArchive& archive, const TAbZipItem& item);
  ~DecodedAhead();
  DecodedAhead(const DecodedAhead&) = delete;
  DecodedAhead& operator=(const DecodedAhead&) = delete;

  explicit operator bool() const { return entry_ != nullptr; }
  const DecodedEntry& operator*() const { return *entry_; }
  const DecodedEntry* operator->() const { return entry_.get(); }

 private:
  TAbZipArchive& archive_;
  std::unique_ptr<DecodedEntry> entry_;
};

// Writes the kept bytes to the destination (none for a test) and tells the kept events through
// the archive's OnProgress, each once the bytes before it are written, as decoding does: a
// decoding failure is raised after its events, and a CRC-32 mismatch goes to ReportBadCrc.
// Answers whether the CRC-32 matched. An abort asked for by a handler goes on exactly as it
// would have without a worker (the entry is decoded again from the archive's stream from that
// event on; most often that raises EAbUserAbort). The open failure is the caller's to raise
// first.
bool ReplayDecoded(TAbZipArchive& archive, TAbZipItem& item, const DecodedEntry& entry,
                   Stream* destination);

}  // namespace kovlin
