#include "platform/shim/win32/event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/shim/win32/clock.h"

// Setting, resetting and a wait that finds the event set are single atomic
// operations; the lock and the condition variable are used only by threads
// that block and by setters that find such a thread. Hot events (the worker
// wake is set and reset by every thread that runs out of work) then cost no
// lock and no system call while nobody sleeps on them.
struct ShimEvent {
  std::mutex lock;
  std::condition_variable changed;
  bool manual = false;
  std::atomic<bool> set{false};
  // Threads inside a blocking wait, counted under the lock before they look
  // at `set` (sequentially consistent, as is the setter's store and its look
  // at the count): a setter that finds none cannot have missed a sleeper.
  std::atomic<int32_t> sleepers{0};
};

namespace {

// Under the virtual clock a waiter still gives signallers on other threads
// this much real time before the wait counts as run out.
constexpr auto VIRTUAL_WAIT_GRACE = std::chrono::milliseconds(1);

bool isSet(const ShimEvent* e) { return e->set.load(); }

// Lets the caller through when set; an auto-reset event is cleared by the
// one caller that takes it (others racing for it see it clear).
bool takeIfSet(ShimEvent* e) {
  if (e->manual) return e->set.load();
  return e->set.load() && e->set.exchange(false);
}

struct Sleeping {
  explicit Sleeping(ShimEvent* e) : e(e) { e->sleepers.fetch_add(1); }
  ~Sleeping() { e->sleepers.fetch_sub(1); }
  Sleeping(const Sleeping&) = delete;
  Sleeping& operator=(const Sleeping&) = delete;
  ShimEvent* e;
};

// Blocks until the event is taken or the deadline passes (lk held).
template <class Clock>
bool waitUntil(ShimEvent* e, std::unique_lock<std::mutex>& lk, std::chrono::time_point<Clock> deadline) {
  for (;;) {
    if (!e->changed.wait_until(lk, deadline, [e] { return isSet(e); })) return false;
    // Another thread may take an auto-reset event without the lock.
    if (takeIfSet(e)) return true;
  }
}

}  // namespace

ShimEvent* ShimEvent_Create(bool manualReset, bool initiallySet) {
  auto* e = new ShimEvent;
  e->manual = manualReset;
  e->set.store(initiallySet, std::memory_order_relaxed);
  return e;
}

void ShimEvent_Destroy(ShimEvent* e) { delete e; }

void ShimEvent_Set(ShimEvent* e) {
  e->set.store(true);
  if (e->sleepers.load() == 0) return;
  // A sleeper counted itself and may still be on its way into the wait: the
  // lock is free only once it waits (or it sees the event set first).
  { std::lock_guard<std::mutex> lk(e->lock); }
  if (e->manual)
    e->changed.notify_all();
  else
    e->changed.notify_one();
}

void ShimEvent_Reset(ShimEvent* e) { e->set.store(false); }

// What the setter wrote before it set the event is visible to a caller that
// sees it set.
bool ShimEvent_IsSet(const ShimEvent* e) { return e->set.load(std::memory_order_acquire); }

bool ShimEvent_Wait(ShimEvent* e, uint32_t timeoutMs) {
  if (takeIfSet(e)) return true;
  if (timeoutMs == 0) return false;
  std::unique_lock<std::mutex> lk(e->lock);
  Sleeping counted(e);
  if (takeIfSet(e)) return true;
  if (timeoutMs == SHIM_INFINITE) {
    for (;;) {
      e->changed.wait(lk, [e] { return isSet(e); });
      if (takeIfSet(e)) return true;
    }
  }
  if (ShimClock_IsVirtual()) {
    const uint32_t start = ShimClock_Milliseconds();
    if (waitUntil(e, lk, std::chrono::steady_clock::now() + VIRTUAL_WAIT_GRACE)) return true;
    lk.unlock();
    const uint32_t spent = ShimClock_Milliseconds() - start;
    if (spent < timeoutMs) ShimClock_AdvanceMs(timeoutMs - spent);
    return false;
  }
  return waitUntil(e, lk, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}
