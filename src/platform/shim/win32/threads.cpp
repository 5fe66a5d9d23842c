/*
 * Runs engine threads on detached pthreads and keeps a ShimThread record for each.
 * ShimThread_Create fills the record, and startRoutine stores it in t_self, waits out any
 * suspension, runs the entry and marks the record ended. Suspend, resume, join and close all work
 * through the record's lock, with changed as the signal. Threads started elsewhere get a record on
 * their first call to ShimThread_Current; such records have no entry, which is how join and close
 * tell them apart. Word waits go straight to the futex call and use no record.
 */
#include "platform/shim/win32/threads.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

struct ShimThread {
  uint32_t id = 0;
  ShimThreadEntry entry = nullptr;
  void* arg = nullptr;
  std::atomic<int32_t> priority{SHIM_THREAD_PRIORITY_NORMAL};
  std::atomic<uint64_t> affinity{0};
  pthread_t native{};
  // True once native holds a usable thread id; applyAffinity does nothing before that.
  bool hasNative = false;

  std::mutex lock;
  // Signals both a lowered suspendCount and ended, so each waiter tests its own condition and
  // notifiers wake all.
  std::condition_variable changed;
  int32_t suspendCount = 0;
  bool ended = false;
};

namespace {

struct ThreadsState {
  // Every handle ever made: handles stay valid for the life of the process
  // (threads are detached), and the registry keeps them reachable.
  // (never destroyed, so handles stay reachable through process exit).
  std::mutex registryLock;
  std::vector<ShimThread*>* registry = new std::vector<ShimThread*>;
  // Starts at 1 because ShimThread_Id answers 0 for a null handle.
  std::atomic<uint32_t> nextId{1};
  std::atomic<bool> failNextCreate{false};
  std::atomic<bool> pinning{true};
  std::atomic<uint64_t> testProcessMask{0};
  std::atomic<bool> tlsUsed[SHIM_TLS_SLOTS];
};
ThreadsState g_threads;

thread_local ShimThread* t_self = nullptr;
thread_local void* t_tls[SHIM_TLS_SLOTS];

ShimThread* newHandle() {
  auto* t = new ShimThread;
  t->id = g_threads.nextId.fetch_add(1);
  std::lock_guard<std::mutex> lk(g_threads.registryLock);
  g_threads.registry->push_back(t);
  return t;
}

// Takes the record out of the registry before deleting it, so the registry never holds a dangling
// pointer. No one may use the handle afterwards.
void forgetHandle(ShimThread* t) {
  {
    std::lock_guard<std::mutex> lk(g_threads.registryLock);
    auto& r = *g_threads.registry;
    for (size_t i = 0; i < r.size(); ++i)
      if (r[i] == t) {
        r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  delete t;
}

void waitWhileSuspended(ShimThread* t) {
  std::unique_lock<std::mutex> lk(t->lock);
  // The wait releases the lock while sleeping, so ShimThread_Resume can get in to lower the count.
  t->changed.wait(lk, [t] { return t->suspendCount <= 0; });
}

void* startRoutine(void* p) {
  auto* t = static_cast<ShimThread*>(p);
  t_self = t;
  waitWhileSuspended(t);
  t->entry(t->arg);
  // Notified under the lock: once a joiner sees the end, this thread no
  // longer touches the record, so the joiner may close it.
  std::lock_guard<std::mutex> lk(t->lock);
  t->ended = true;
  t->changed.notify_all();
  return nullptr;
}

void applyAffinity(ShimThread* t, uint64_t mask) {
  // A mask skipped here is still recorded by ShimThread_SetAffinity, but turning pinning on later
  // does not apply it; it has to be set again.
  if (!g_threads.pinning.load() || !t->hasNative || mask == 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < 64; ++i)
    if (mask & (uint64_t{1} << i)) CPU_SET(i, &set);
  // A mask of processors that do not exist is refused; the thread keeps its
  // old affinity, as it would on a machine without those processors.
  pthread_setaffinity_np(t->native, sizeof(set), &set);
}

}  // namespace

ShimThread* ShimThread_Create(ShimThreadEntry entry, void* arg, bool suspended) {
  // exchange reads and clears the request in one step, so one request fails exactly one create
  // even when several threads race.
  if (g_threads.failNextCreate.exchange(false)) return nullptr;
  ShimThread* t = newHandle();
  t->entry = entry;
  t->arg = arg;
  // Set before pthread_create, since the new thread may read the entry, argument and count at
  // once.
  t->suspendCount = suspended ? 1 : 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  size_t stack = 0;
  // Only raises the size: a larger process default is kept.
  if (pthread_attr_getstacksize(&attr, &stack) == 0 && stack < SHIM_THREAD_MIN_STACK_SIZE)
    pthread_attr_setstacksize(&attr, SHIM_THREAD_MIN_STACK_SIZE);
  int rc = pthread_create(&t->native, &attr, startRoutine, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    forgetHandle(t);
    return nullptr;
  }
  t->hasNative = true;
  return t;
}

int32_t ShimThread_Resume(ShimThread* t) {
  if (!t) return -1;
  int32_t prev;
  {
    std::lock_guard<std::mutex> lk(t->lock);
    prev = t->suspendCount;
    // Never drops below zero, so spare resumes are not saved up. A thread created suspended has
    // count 1: the first resume answers 1 and starts it, a second answers 0 and changes nothing.
    if (t->suspendCount > 0) --t->suspendCount;
  }
  t->changed.notify_all();
  return prev;
}

int32_t ShimThread_Suspend(ShimThread* t) {
  if (!t) return -1;
  std::lock_guard<std::mutex> lk(t->lock);
  // No notify is needed: raising the count cannot satisfy any waiter.
  return t->suspendCount++;
}

int32_t ShimThread_GetSuspendCount(const ShimThread* t) {
  if (!t) return 0;
  // The lock is not mutable, so reading through a const handle has to cast to take it.
  std::lock_guard<std::mutex> lk(const_cast<ShimThread*>(t)->lock);
  return t->suspendCount;
}

void ShimThread_CheckPoint() {
  // A thread that has no record yet cannot have been suspended, so it passes straight through.
  if (t_self) waitWhileSuspended(t_self);
}

ShimThread* ShimThread_Current() {
  if (!t_self) {
    // A thread the shim did not start (the process's own, or a test's):
    // give it a handle on first use.
    ShimThread* t = newHandle();
    t->native = pthread_self();
    t->hasNative = true;
    t_self = t;
  }
  return t_self;
}

uint32_t ShimThread_Id(const ShimThread* t) { return t ? t->id : 0; }
uint32_t ShimThread_CurrentId() { return ShimThread_Current()->id; }

bool ShimThread_HasEnded(const ShimThread* t) {
  if (!t) return true;
  std::lock_guard<std::mutex> lk(const_cast<ShimThread*>(t)->lock);
  return t->ended;
}

void ShimThread_Join(ShimThread* t) {
  // Records made by ShimThread_Current have no entry and are never marked ended, so waiting on one
  // would block for good.
  if (!t || !t->entry) return;
  std::unique_lock<std::mutex> lk(t->lock);
  t->changed.wait(lk, [t] { return t->ended; });
}

void ShimThread_Close(ShimThread* t) {
  // A record without an entry is still referred to by its thread's t_self and must not be deleted
  // here.
  if (!t || !t->entry) return;
  {
    std::lock_guard<std::mutex> lk(t->lock);
    if (!t->ended) return;  // still running: the record stays
  }
  forgetHandle(t);
}

void ShimThread_SetPriority(ShimThread* t, int32_t priority) {
  if (t) t->priority.store(priority);
}
int32_t ShimThread_GetPriority(const ShimThread* t) {
  return t ? t->priority.load() : SHIM_THREAD_PRIORITY_NORMAL;
}

void ShimThread_SetAffinity(ShimThread* t, uint64_t mask) {
  if (!t) return;
  t->affinity.store(mask);
  applyAffinity(t, mask);
}
uint64_t ShimThread_GetAffinity(const ShimThread* t) { return t ? t->affinity.load() : 0; }
void ShimThread_SetAffinityPinning(bool apply) { g_threads.pinning.store(apply); }

uint64_t ShimProcess_GetAffinityMask() {
  // A test mask of 0 means none is installed, and the system is asked.
  if (uint64_t m = g_threads.testProcessMask.load()) return m;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) mask |= uint64_t{1} << i;
  // Never answers 0: if only processors numbered 64 or higher are allowed, the loop finds none and
  // processor 0 is named.
  return mask ? mask : 1;
}
void ShimProcess_SetAffinityMaskForTest(uint64_t mask) { g_threads.testProcessMask.store(mask); }

void ShimThread_FailNextCreate() { g_threads.failNextCreate.store(true); }

int32_t ShimTls_Alloc() {
  for (int32_t i = 0; i < SHIM_TLS_SLOTS; ++i) {
    // Reset on every pass, because a failed exchange writes the slot's true value into expected.
    bool expected = false;
    if (g_threads.tlsUsed[i].compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}
void ShimTls_Free(int32_t slot) {
  if (slot >= 0 && slot < SHIM_TLS_SLOTS) g_threads.tlsUsed[slot].store(false);
}
void* ShimTls_Get(int32_t slot) {
  return (slot >= 0 && slot < SHIM_TLS_SLOTS) ? t_tls[slot] : nullptr;
}
void ShimTls_Set(int32_t slot, void* value) {
  if (slot >= 0 && slot < SHIM_TLS_SLOTS) t_tls[slot] = value;
}

void ShimThread_WaitOnWord(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeoutUs) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  // Splits microseconds into seconds and nanoseconds: 1500000 becomes 1 s and 500000000 ns.
  timespec timeout{static_cast<time_t>(timeoutUs / 1000000u), static_cast<long>(timeoutUs % 1000000u) * 1000L};
  // A relative time-out on the monotonic clock: real time whatever clock
  // the engine runs on.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void ShimThread_WakeWord(std::atomic<uint32_t>* word, int32_t count) {
  // The private form has to match the one used in ShimThread_WaitOnWord, and it reaches only
  // threads of this process.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}
