/*
 * Hands written files to a finisher thread that stamps, commits and closes them in batches. Finish
 * starts that thread on first use, waits on room_ while queued plus in-hand files reach kCapacity,
 * records the target in targets_ and wakes the thread once kWakeBatch files wait. Drain sets
 * draining_ so a shorter batch is taken too, then waits on room_ until nothing is queued or in
 * hand. Run takes the whole queue under lock_, works without it, then clears the batch's targets,
 * appends failures and notifies room_.
 */
#include "archive/file_commit_queue.h"

#include <utility>

namespace kovlin {
namespace {

// The finisher is woken once this many files wait (or when the caller drains): a wake per file
// would cost about what the finisher saves on a small one.
constexpr std::size_t kWakeBatch = 8;

}  // namespace

FileCommitQueue::~FileCommitQueue() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  // stopping_ wakes the finisher, and Run returns only once the queue is empty, so files still
  // queued are committed before the join.
  work_.notify_one();
  if (finisher_.joinable()) finisher_.join();
}

void FileCommitQueue::Finish(std::unique_ptr<ExtractTargetFile> file,
                             const ExtractedFileStamp& stamp, TAbArchiveItem* item) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!finisher_.joinable()) finisher_ = std::thread([this] { Run(); });
  // Files the finisher holds count as well, so the bound on open descriptors also holds while a
  // batch is being committed.
  room_.wait(guard, [this] { return queue_.size() + in_hand_ < kCapacity; });
  targets_.insert(file->Target());
  queue_.push_back(Pending{std::move(file), stamp, item});
  // Only the eighth file wakes the finisher; a finisher busy with a batch sees a longer queue
  // through its wait predicate.
  const bool wake = queue_.size() == kWakeBatch;
  guard.unlock();
  if (wake) work_.notify_one();
}

std::vector<FileCommitQueue::Failure> FileCommitQueue::Drain() {
  std::unique_lock<std::mutex> guard(lock_);
  if (!Idle()) {
    draining_ = true;
    work_.notify_one();
    room_.wait(guard, [this] { return Idle(); });
    draining_ = false;
  }
  return std::exchange(failures_, {});
}

std::vector<FileCommitQueue::Failure> FileCommitQueue::TakeFailures() {
  const std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(failures_, {});
}

bool FileCommitQueue::WaitsOnTheWayTo(const std::string& target) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (targets_.empty()) return false;
  std::string path = target;
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (;;) {
    // For "a/b/c/" this checks "a/b/c", then "a/b", then "a"; a slash at position 0 ends the walk,
    // so "/" itself is never looked up.
    if (targets_.count(path) != 0) return true;
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    path.resize(slash);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) return false;
  }
}

void FileCommitQueue::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  std::vector<Pending> batch;
  std::vector<std::string> finished;
  std::vector<Failure> failed;
  for (;;) {
    work_.wait(guard, [this] {
      return stopping_ || queue_.size() >= kWakeBatch || (draining_ && !queue_.empty());
    });
    // Reached on stopping_ or draining_ only; a non-empty queue is still committed below.
    if (queue_.empty()) return;  // stopping, with nothing left
    batch.clear();
    while (!queue_.empty()) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    in_hand_ = batch.size();
    guard.unlock();
    finished.clear();
    failed.clear();
    for (Pending& pending : batch) {
      finished.push_back(pending.file->Target());
      try {
        pending.file->Stamp(pending.stamp);
        pending.file->Commit();
      } catch (...) {
        failed.push_back(Failure{pending.item, std::current_exception()});
      }
      pending.file.reset();  // closes it; an uncommitted file goes with it
    }
    guard.lock();
    // Targets leave only after the whole batch, so WaitsOnTheWayTo answers true until every file
    // of it is done.
    for (const std::string& target : finished) targets_.erase(target);
    failures_.insert(failures_.end(), failed.begin(), failed.end());
    in_hand_ = 0;
    room_.notify_all();
  }
}

}  // namespace kovlin
