// Recursive critical sections over one futex word: a compare-and-swap when
// free, a bounded spin when taken, then a sleep on the word.
#include "platform/shim/win32/critsec.h"

#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t FREE = 0;
constexpr uint32_t HELD = 1;

// A tag unique to each living thread: the address of a thread-local byte.
uintptr_t threadTag() {
  static thread_local char tag;
  return reinterpret_cast<uintptr_t>(&tag);
}

void futexWait(std::atomic<uint32_t>* word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

// Returns the number of threads woken.
long futexWakeOne(std::atomic<uint32_t>* word) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool tryTake(ShimCriticalSection* cs) {
  uint32_t expected = FREE;
  return cs->state.compare_exchange_strong(expected, HELD, std::memory_order_acquire, std::memory_order_relaxed);
}

// Looks at the word less and less often: every look takes the word's cache
// line away from the holder, and a holder that keeps the line leaves and
// enters again at the cost of a few cycles, where handing the section (and
// the data it guards) to another processor costs a transfer of each line.
bool spin(ShimCriticalSection* cs) {
  int32_t paused = 0;
  for (int32_t wait = 1; paused < SHIM_CRITSEC_SPIN_COUNT; wait = wait < SHIM_CRITSEC_SPIN_BACKOFF_MAX ? wait * 2 : wait) {
    for (int32_t i = 0; i < wait; ++i) _mm_pause();
    paused += wait;
    if (cs->state.load(std::memory_order_relaxed) == FREE && tryTake(cs)) return true;
  }
  return false;
}

void take(ShimCriticalSection* cs) {
  if (tryTake(cs) || spin(cs)) return;
  for (;;) {
    // Counted before the word is checked, and the leave frees the word
    // before it reads the count (both in one total order): either the leave
    // sees this sleeper, or this thread sees the word free.
    cs->sleepers.fetch_add(1);
    if (cs->state.load() == HELD) futexWait(&cs->state, HELD);
    cs->sleepers.fetch_sub(1);
    cs->waking.store(0);
    if (tryTake(cs) || spin(cs)) return;
  }
}

}  // namespace

void ShimCritSec_Enter(ShimCriticalSection* cs) {
  const uintptr_t self = threadTag();
  if (cs->owner.load(std::memory_order_relaxed) == self) {
    ++cs->recursion;
    return;
  }
  take(cs);
  cs->owner.store(self, std::memory_order_relaxed);
  cs->recursion = 1;
}

void ShimCritSec_Leave(ShimCriticalSection* cs) {
  if (--cs->recursion) return;
  cs->owner.store(0, std::memory_order_relaxed);
  cs->state.exchange(FREE);
  // One sleeper at a time is woken; until it is back on its feet (it clears
  // the flag) further leaves make no system call. A wake that found nobody
  // asleep yet clears the flag itself.
  if (cs->sleepers.load() > 0 && cs->waking.load() == 0 && cs->waking.exchange(1) == 0) {
    if (futexWakeOne(&cs->state) <= 0) cs->waking.store(0);
  }
}

bool ShimCritSec_TryEnter(ShimCriticalSection* cs) {
  const uintptr_t self = threadTag();
  if (cs->owner.load(std::memory_order_relaxed) == self) {
    ++cs->recursion;
    return true;
  }
  if (!tryTake(cs)) return false;
  cs->owner.store(self, std::memory_order_relaxed);
  cs->recursion = 1;
  return true;
}
