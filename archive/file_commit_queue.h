// Extracted files waiting for their last steps (stamp, name, close), taken by a second thread.
//
// Giving a new file its name (and its mode and time) costs the file system about as much as
// creating it and writing a small file's content: with many small files, a second core can take
// those steps off the extraction thread. The extraction thread creates each file and writes its
// content (so a full disk is reported where it always was), then hands it over; a finisher
// thread stamps it, links it to its target and closes it, in the order handed over. At most
// kCapacity files wait at a time, so the descriptors held are bounded.
//
// The caller keeps the result independent of timing: it finishes every waiting file (Drain)
// before making anything else on disk that a waiting file's name could depend on or collide
// with (a folder entry, a link, a device, a second file of the same name, a folder in place of
// a waiting file), before asking the user anything, and at the end of its walk. WaitsOnTheWayTo
// tells it when a path meets a waiting file.
//
// Nothing here runs an event: a file whose commit fails is kept as a failure with its item,
// which the caller reports on its own thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "archive/archive_item.h"
#include "archive/extract_target_file.h"

namespace kovlin {

class FileCommitQueue {
 public:
  // Files handed over and not yet finished, at most.
  static constexpr std::size_t kCapacity = 32;

  // A file whose commit failed: the item it was extracted from, and why.
  struct Failure {
    TAbArchiveItem* item;
    std::exception_ptr error;
  };

  FileCommitQueue() = default;
  // Finishes every waiting file (their failures are dropped: Drain first to hear them).
  ~FileCommitQueue();
  FileCommitQueue(const FileCommitQueue&) = delete;
  FileCommitQueue& operator=(const FileCommitQueue&) = delete;

  // Hands over a written file, to be stamped and committed; waits while the queue is full.
  // The item is not touched here; it comes back with a failure.
  void Finish(std::unique_ptr<ExtractTargetFile> file, const ExtractedFileStamp& stamp,
              TAbArchiveItem* item);

  // Waits until every file handed over is committed or discarded; answers the failures not
  // taken yet, in the order the files were handed over.
  std::vector<Failure> Drain();
  // The failures so far, without waiting.
  std::vector<Failure> TakeFailures();

  // Whether a file waits to take the path or one of its folders: making anything there now
  // would meet that file later.
  bool WaitsOnTheWayTo(const std::string& path);

 private:
  struct Pending {
    std::unique_ptr<ExtractTargetFile> file;
    ExtractedFileStamp stamp;
    TAbArchiveItem* item;
  };

  void Run();
  bool Idle() const { return queue_.empty() && in_hand_ == 0; }

  std::mutex lock_;
  std::condition_variable work_;  // the finisher waits for files here
  std::condition_variable room_;  // the caller waits for room, or for the queue to empty
  // Under lock_: files handed over and not yet taken by the finisher, and how many it holds.
  std::deque<Pending> queue_;
  std::size_t in_hand_ = 0;
  // Under lock_: the targets of the files handed over and not yet finished.
  std::unordered_set<std::string> targets_;
  std::vector<Failure> failures_;
  bool draining_ = false;
  bool stopping_ = false;
  std::thread finisher_;
};

}  // namespace kovlin
