// A request from outside the engine to end the work in hand: the signal that asks a program to
// stop (an interrupt, a hang-up, a termination). The signal handler only records it; the engine
// sees it at its next progress poll, as if the user had pressed abort, and unwinds through its
// destructors, so that what a finished run would have left is all that stays on disk.
#pragma once

namespace kovlin {

// Records the request. Safe in a signal handler: a lock-free atomic store, nothing else. The
// first signal recorded is the one kept.
void RequestInterruption(int signal_number) noexcept;

// The signal that asked for the interruption; 0 when none did.
int InterruptionSignal() noexcept;
inline bool InterruptionRequested() noexcept { return InterruptionSignal() != 0; }

// Forgets the request (tests, and a program that goes on after handling it).
void ClearInterruption() noexcept;

}  // namespace kovlin
