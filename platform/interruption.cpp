/*
 * Keeps one signal number for the whole process in a lock-free atomic, which any thread may poll.
 */
#include "platform/interruption.h"

#include <atomic>

namespace kovlin {
namespace {

std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may store it");

}  // namespace

void RequestInterruption(int signal_number) noexcept {
  int none = 0;
  // The exchange succeeds only while 0 is stored, so the first signal is kept.
  requested.compare_exchange_strong(none, signal_number);
}

int InterruptionSignal() noexcept { return requested.load(); }

void ClearInterruption() noexcept { requested.store(0); }

}  // namespace kovlin
