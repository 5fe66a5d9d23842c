#include "platform/shim/win32/event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/shim/win32/clock.h"

struct ShimEvent {
  std::mutex lock;
  std::condition_variable changed;
  bool manual = false;
  // Changed only under the lock (the waits depend on it); atomic so that
  // asking whether the event is set takes no lock: hot paths ask every call.
  std::atomic<bool> set{false};
};

namespace {

// Under the virtual clock a waiter still gives signallers on other threads
// this much real time before the wait counts as run out.
constexpr auto VIRTUAL_WAIT_GRACE = std::chrono::milliseconds(1);

bool setUnderLock(const ShimEvent* e) { return e->set.load(std::memory_order_relaxed); }

bool takeIfSet(ShimEvent* e) {
  if (!setUnderLock(e)) return false;
  if (!e->manual) e->set.store(false, std::memory_order_relaxed);
  return true;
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
  {
    std::lock_guard<std::mutex> lk(e->lock);
    e->set.store(true, std::memory_order_release);
  }
  if (e->manual)
    e->changed.notify_all();
  else
    e->changed.notify_one();
}

void ShimEvent_Reset(ShimEvent* e) {
  std::lock_guard<std::mutex> lk(e->lock);
  e->set.store(false, std::memory_order_release);
}

// What the setter wrote before it set the event is visible to a caller that
// sees it set, as it was through the lock.
bool ShimEvent_IsSet(const ShimEvent* e) { return e->set.load(std::memory_order_acquire); }

bool ShimEvent_Wait(ShimEvent* e, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(e->lock);
  if (takeIfSet(e)) return true;
  if (timeoutMs == 0) return false;
  if (timeoutMs == SHIM_INFINITE) {
    e->changed.wait(lk, [e] { return setUnderLock(e); });
    return takeIfSet(e);
  }
  if (ShimClock_IsVirtual()) {
    const uint32_t start = ShimClock_Milliseconds();
    if (e->changed.wait_for(lk, VIRTUAL_WAIT_GRACE, [e] { return setUnderLock(e); })) return takeIfSet(e);
    lk.unlock();
    const uint32_t spent = ShimClock_Milliseconds() - start;
    if (spent < timeoutMs) ShimClock_AdvanceMs(timeoutMs - spent);
    return false;
  }
  if (e->changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), [e] { return setUnderLock(e); }))
    return takeIfSet(e);
  return false;
}
