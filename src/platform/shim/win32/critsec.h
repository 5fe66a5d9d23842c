// Critical sections in place of the Windows ones: recursive (the owner may
// enter again and must leave as often), with a non-blocking try-enter. A
// thread that finds a section taken spins for a while before it sleeps, as
// the platform's sections do: most sections are held for a few hundred
// cycles, far less than a sleep and a wake-up cost.
#pragma once

#include <atomic>
#include <cstdint>

// Processor pauses (tens of nanoseconds each) a waiter spends looking before
// it sleeps, and the most it lets pass between two looks: the looks grow
// rarer, so that a holder that leaves and enters again keeps the section
// instead of handing it, and the data it guards, to another processor.
inline constexpr int32_t SHIM_CRITSEC_SPIN_COUNT = 16000;
inline constexpr int32_t SHIM_CRITSEC_SPIN_BACKOFF_MAX = 2048;

struct ShimCriticalSection {
  // 0 free, 1 held (the word sleepers wait on).
  std::atomic<uint32_t> state{0};
  // The holding thread's tag, 0 when free. Only the holder writes its own
  // tag, so a thread reading its own tag knows it holds the section.
  std::atomic<uintptr_t> owner{0};
  uint32_t recursion = 0;  // touched by the holder only
  std::atomic<uint32_t> sleepers{0};  // threads asleep on the word, or about to be
  std::atomic<uint32_t> waking{0};    // a woken sleeper has not run yet
};

void ShimCritSec_Enter(ShimCriticalSection* cs);
void ShimCritSec_Leave(ShimCriticalSection* cs);
bool ShimCritSec_TryEnter(ShimCriticalSection* cs);
