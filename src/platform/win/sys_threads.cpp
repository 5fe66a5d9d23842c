// Thread contexts, handshakes, affinity and numbered critical sections.
#include "platform/win/sys_threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "core/com_clock.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "platform/shim/win32/atomics.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/critsec.h"
#include "platform/shim/win32/event.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_window.h"

namespace {

constexpr const char* THREAD_NAMES[THREAD_CONTEXT_COUNT] = {
    "Main",    "Backend", "Worker0",   "Worker1",  "Worker2",      "Worker3",
    "Worker4", "Worker5", "Worker6",   "Worker7",  "Server",       "Cinematic",
    "Database", "Stream", "StreamPacket", "Sound mix thread", "Sound decode thread", "StatsWrite",
};

struct ThreadEvents {
  ShimEvent* workerWake;
  ShimEvent* renderRun;
  ShimEvent* renderActive;
  ShimEvent* renderReleased;
  ShimEvent* renderWake;
  ShimEvent* serverPublish;
  ShimEvent* snapshotReady;
  ShimEvent* snapshotTaken;
  ShimEvent* databaseStart;
  ShimEvent* databaseDone;
  ShimEvent* streamWake;
  ShimEvent* soundDecodeWake;
  // The decode thread's second auto-reset event: made with the wake event,
  // neither signalled nor waited on by the decoders.
  ShimEvent* soundDecodeSecond;
};

struct ThreadsState {
  std::atomic<uint32_t> threadId[THREAD_CONTEXT_COUNT];
  ThreadEntry threadEntry[THREAD_CONTEXT_COUNT];
  std::atomic<ShimThread*> threadHandle[THREAD_CONTEXT_COUNT];
  int32_t threadCpu[THREAD_CONTEXT_COUNT];
  void* threadValues[THREAD_CONTEXT_COUNT][THREAD_VALUE_COUNT];
  std::atomic<bool> threadsSuspended;
  std::atomic<uint32_t> renderLockOwner;

  uint32_t processMask;
  uint32_t cpuMask[MAX_CPU_MASKS];
  int32_t cpuCount;
  int32_t affinityMode;

  ThreadEvents ev;
  void* volatile pendingRenderCmds;
  volatile int32_t pendingFrames;

  volatile int32_t serverClaim;
  volatile int32_t serverStopRequested;
  volatile uint32_t serverDeadline;

  volatile int32_t databaseWantsServerStopped;
  volatile int32_t databaseSyncDone;

  volatile uint8_t streamRequests[STREAM_REQUEST_KINDS];
  int32_t streamLastKind;

  volatile uint32_t transientPauseRequested;
  volatile int32_t transientParkedCount;

  std::mutex spawnLock;  // the decode thread's "only once"
};
ThreadsState g_thr;

// What this layer calls of the subsystems above (null: not started).
struct ThreadHooks {
  void (*stopCinematicIO)();    // CIN_StopBackgroundIO
  void (*acquireDeviceLock)();  // R_AcquireDeviceLock
};
ThreadHooks g_threadHooks;
// Called from any thread, installed while others run.
std::atomic<void (*)()> g_serverWaitWake{nullptr};

ShimCriticalSection g_sections[CRITSECT_COUNT];

thread_local void** t_values = nullptr;
thread_local void* t_unregisteredValues[THREAD_VALUE_COUNT];
thread_local uint8_t t_engineThread = 0;
thread_local uint32_t t_renderLockTime = 0;
// Set on the thread that suspended the others (the one taking the fatal
// path); it never parks itself.
thread_local bool t_suspendedOthers = false;

void destroyEvents() {
  ShimEvent** all = reinterpret_cast<ShimEvent**>(&g_thr.ev);
  for (size_t i = 0; i < sizeof(ThreadEvents) / sizeof(ShimEvent*); ++i) {
    ShimEvent_Destroy(all[i]);
    all[i] = nullptr;
  }
}

void createEvents() {
  // Start states of the handshake events (manual unless noted).
  g_thr.ev.workerWake = ShimEvent_Create(true, false);
  g_thr.ev.renderRun = ShimEvent_Create(true, false);
  g_thr.ev.renderActive = ShimEvent_Create(true, true);
  g_thr.ev.renderReleased = ShimEvent_Create(false, false);
  g_thr.ev.renderWake = ShimEvent_Create(false, false);
  g_thr.ev.serverPublish = ShimEvent_Create(true, false);
  g_thr.ev.snapshotReady = ShimEvent_Create(true, false);
  g_thr.ev.snapshotTaken = ShimEvent_Create(true, true);
  g_thr.ev.databaseStart = ShimEvent_Create(true, false);
  g_thr.ev.databaseDone = ShimEvent_Create(true, true);
  g_thr.ev.streamWake = ShimEvent_Create(true, false);
  g_thr.ev.soundDecodeWake = ShimEvent_Create(false, false);
  g_thr.ev.soundDecodeSecond = ShimEvent_Create(false, false);
}

// Events exist from the first use on: the per-role creators make
// them, but readers such as Sys_IsSnapshotTakenEventSet may ask before any thread
// started.
std::once_flag g_eventsOnce;
ThreadEvents& ev() {
  std::call_once(g_eventsOnce, createEvents);
  return g_thr.ev;
}

void initSlotState() {
  for (int32_t i = 0; i < THREAD_CONTEXT_COUNT; ++i) {
    g_thr.threadId[i].store(0);
    g_thr.threadEntry[i] = nullptr;
    g_thr.threadHandle[i].store(nullptr);
    g_thr.threadCpu[i] = -1;
    for (void*& v : g_thr.threadValues[i]) v = nullptr;
  }
}

struct SlotStateInit {
  SlotStateInit() {
    initSlotState();
    g_thr.cpuCount = 1;
    g_thr.cpuMask[0] = 0xFFFFFFFFu;
    g_thr.processMask = 0xFFFFFFFFu;
    g_thr.databaseSyncDone = 1;
    g_thr.streamLastKind = STREAM_REQUEST_KINDS - 1;  // the first scan starts at kind 0
  }
};
SlotStateInit g_slotStateInit;

uint32_t callerId() { return ShimThread_CurrentId(); }

void pointValuesAt(int32_t slot) { t_values = g_thr.threadValues[slot]; }

// The waits below are never destroyed: worker threads may still wait on
// them while the process's static destructors run (a condition variable
// destroyed under a waiter blocks the exit for good).
template <class T>
struct Immortal {
  alignas(T) unsigned char storage[sizeof(T)];
  T& value = *new (storage) T;
};

// A count that waiters read before they look at what they wait for, and
// wait for a change of: a raise that came between their look and their
// sleep cannot be missed, whatever resets of an event follow.
struct GenerationWait {
  std::mutex lock;
  std::condition_variable changed;
  alignas(64) std::atomic<uint32_t> generation{0};
  // Threads inside a wait on `changed` (counted under the lock before they
  // look at the generation): a notice with none skips the lock and the
  // system call.
  alignas(64) std::atomic<int32_t> waiters{0};

  // The notice and the waiter count are sequentially consistent: a waiter
  // that counted itself after this look sees the new generation in its
  // predicate; one counted before is waited for by the lock (it releases it
  // only inside the wait) and then notified.
  void notify() {
    if (waiters.load() == 0) return;
    { std::lock_guard<std::mutex> hold(lock); }
    changed.notify_all();
  }
  void raise() {
    generation.fetch_add(1);
    notify();
  }
  // A wait counted as a waiter.
  template <class Pred>
  bool waitFor(std::chrono::milliseconds timeout, Pred pred) {
    std::unique_lock<std::mutex> hold(lock);
    waiters.fetch_add(1);
    const bool woken = changed.wait_for(hold, timeout, pred);
    waiters.fetch_sub(1);
    return woken;
  }
};

// The wake of the threads that wait for the next Sys_WakeWorkers with a
// deadline of their own (the main thread pacing its frame): every
// Sys_WakeWorkers raises it.
Immortal<GenerationWait> g_wakeWaitsBox;
GenerationWait& g_wakeWaits = g_wakeWaitsBox.value;
// Waits of the worker threads on their wake, of either kind, that ran out
// unwoken.
std::atomic<uint32_t> g_emptyWorkerWaits{0};

void raiseWakeCount() { g_wakeWaits.raise(); }

// The worker threads' own wait: wakes handed out one at a time. A worker
// counts itself idle before its last look at the queues; a producer that
// publishes after that look finds it counted and offers a wake, which one
// waiting worker takes. A wake is a token, not a broadcast: a command wakes
// one worker, and a worker that takes a command with more ready behind it
// offers the next (Sys_WakeAnotherWorker), so the number of workers awake
// follows the work. One wake is offered at a time: a producer that finds
// one offered offers none, since the worker that takes it looks at the
// queues after the producer's look (the offer and its taking are in one
// order with the producer's count of its record), so its command is seen.
//
// The idle count and the offered wakes share one word, and the workers
// sleep on the word itself: a worker takes a wake and ends its idle count
// in one compare-and-swap (two workers that both saw one offer take it
// once), and neither side takes a lock. A lock here was taken by every
// worker on its way into and out of its wait and by every producer that
// woke one: workers waking together queued on it, and each hand-over of
// the lock was a system call and a wake-up more.
struct WorkerWakes {
  // Worker threads counted idle (low half: from before their last look at
  // the queues to the end of their wait) and wakes offered and not yet
  // taken (high half: one, but every idle worker's when they are all let
  // out; taken only by a wait or by a worker leaving, never dropped while
  // an idle worker could take it).
  alignas(64) std::atomic<uint32_t> word{0};
  // Workers inside the wait, counted before they read the word.
  std::atomic<int32_t> sleepers{0};
  // Waits that ended by taking an offered wake.
  std::atomic<uint32_t> taken{0};
};
Immortal<WorkerWakes> g_workerWakesBox;
WorkerWakes& g_workerWakes = g_workerWakesBox.value;

constexpr uint32_t WAKE_IDLE_ONE = 1;
constexpr uint32_t WAKE_OFFER_ONE = 1u << 16;
constexpr uint32_t wakeIdleOf(uint32_t word) { return word & 0xFFFFu; }
constexpr uint32_t wakeOffersOf(uint32_t word) { return word >> 16; }

void offerWorkerWake() {
  WorkerWakes& w = g_workerWakes;
  // One load in the common cases (nobody idle, or a wake already offered):
  // producers come here for every command they queue.
  uint32_t word = w.word.load();
  do {
    if (wakeIdleOf(word) == 0 || wakeOffersOf(word) != 0) return;
  } while (!w.word.compare_exchange_weak(word, word + WAKE_OFFER_ONE));
  // A worker counts itself a sleeper before it reads the word, and the
  // offer is made before this look at the count (both in one total order):
  // either the worker read the word with the offer in it, or it is counted
  // here and woken; one that read the word before the offer and is not yet
  // asleep finds the word changed and does not sleep.
  if (w.sleepers.load() == 0) return;
  ShimThread_WakeWord(&w.word, 1);
}

// Every idle worker out of its wait (the threads' exit, the fatal path).
void releaseIdleWorkers() {
  WorkerWakes& w = g_workerWakes;
  uint32_t word = w.word.load();
  while (wakeOffersOf(word) < wakeIdleOf(word) &&
         !w.word.compare_exchange_weak(word, (wakeIdleOf(word) << 16) | wakeIdleOf(word))) {
  }
  ShimThread_WakeWord(&w.word, INT32_MAX);
}

// The changes that waiters for a condition wait on: the command completions
// (see Sys_NoteWorkerCmdsDone), and the snapshot hand-over, which the main
// thread waits for while it runs worker commands.
Immortal<GenerationWait> g_doneWaitsBox;
GenerationWait& g_doneWaits = g_doneWaitsBox.value;

// Wakes the waiters for a condition (a wake of the workers may bring them
// work to help with).
void notifyDoneWaiters() { g_doneWaits.notify(); }

// A condition a waiting thread tests may have come true.
void noteConditionChanged() { g_doneWaits.raise(); }

// How long a waiting thread polls before it sleeps in the system: a
// producer that queues within this time finds the thread awake, and the
// wake costs neither side a system call. Short enough that a loaded
// machine loses little to it.
constexpr auto WAKE_SPIN = std::chrono::microseconds(20);

template <class Pred>
bool spinFor(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + WAKE_SPIN;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (pred()) return true;
      __builtin_ia32_pause();
    }
    if (std::chrono::steady_clock::now() >= until) return pred();
  }
}

// Parks the caller for good (or until a test lets the threads go again).
void park() {
  if (Sys_GetCurrentThreadSlot() == THREAD_CONTEXT_BACKEND && Sys_HoldsRenderLock())
    Sys_ReleaseRenderLock();
  // Real sleeps: a parked thread has no business moving a test's virtual
  // clock.
  while (g_thr.threadsSuspended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

uint32_t startRoutine(void* arg) {
  const int32_t slot = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
  Sys_SetThreadName(0xFFFFFFFFu, THREAD_NAMES[slot]);
  pointValuesAt(slot);
  Com_InitThreadBuffers(slot);
  ThreadEntry entry = g_thr.threadEntry[slot];
  try {
    if (entry) entry(static_cast<uint32_t>(slot));
  } catch (const ComErrorUnwind&) {
    // A thread's entry is its own recovery point; an error that leaves it
    // has nowhere left to go.
    Sys_Error("%s", Com_GetErrorText());
  }
  return 0;
}

bool validSlot(int32_t slot) { return slot >= 0 && slot < THREAD_CONTEXT_COUNT; }

ShimThread* spawn(ThreadEntry entry, int32_t slot, int32_t priority, bool resume) {
  ev();
  ShimThread* h = Sys_CreateThread(entry, slot);
  if (!h) return nullptr;
  ShimThread_SetPriority(h, priority);
  if (resume) ShimThread_Resume(h);
  return h;
}

void checkSection(int32_t n) {
  if (n < 0 || n >= CRITSECT_COUNT) Sys_Error("Bad critical section number %d", n);
}

bool waitOrPark(ShimEvent* e, uint32_t timeoutMs) {
  bool got = ShimEvent_Wait(e, timeoutMs);
  if (g_thr.threadsSuspended.load()) park();
  return got;
}

// One slice of a wait for the other side of the render hand-over. How long
// the other thread takes is not game time: under the virtual clock the
// slice is real time and leaves the clock where it is.
bool waitForRenderPeer(ShimEvent* e, uint32_t sliceMs) {
  if (!ShimClock_IsVirtual()) return ShimEvent_Wait(e, sliceMs);
  if (ShimEvent_Wait(e, 0)) return true;
  ShimClock_SleepReal(1);
  return ShimEvent_Wait(e, 0);
}

}  // namespace

// ===========================================================================
// Thread table
// ===========================================================================

const char* Sys_GetThreadName(int32_t slot) { return validSlot(slot) ? THREAD_NAMES[slot] : ""; }

ShimThread* Sys_CreateThread(ThreadEntry entry, int32_t slot) {
  if (!validSlot(slot)) return nullptr;
  g_thr.threadEntry[slot] = entry;
  ShimThread* h = ShimThread_Create(startRoutine, reinterpret_cast<void*>(static_cast<intptr_t>(slot)), true);
  if (!h) return nullptr;
  g_thr.threadId[slot].store(ShimThread_Id(h));
  g_thr.threadHandle[slot].store(h);
  g_thr.threadCpu[slot] = -1;
  return h;
}

void Sys_SetThreadName(uint32_t threadId, const char* name) {
  // There is no debugger-naming exception here; the system's thread name
  // (15 characters at most) serves debuggers and tools instead, and only
  // the calling thread can be named that way.
  if (threadId != 0xFFFFFFFFu && threadId != callerId()) return;
  char shortName[16];
  std::snprintf(shortName, sizeof(shortName), "%s", name ? name : "");
  pthread_setname_np(pthread_self(), shortName);
}

void Sys_InitMainThread() {
  ShimThread* self = ShimThread_Current();
  g_thr.threadId[0].store(ShimThread_Id(self));
  g_thr.threadHandle[0].store(self);
  Sys_InitProcessorMasks();
  pointValuesAt(0);
  Com_InitThreadBuffers(0);
  t_engineThread = 1;
}

bool Sys_SpawnRenderThread(ThreadEntry entry) {
  return spawn(entry, THREAD_CONTEXT_BACKEND, SHIM_THREAD_PRIORITY_HIGHEST, true) != nullptr;
}
bool Sys_SpawnServerThread(ThreadEntry entry) {
  return spawn(entry, THREAD_CONTEXT_SERVER, SHIM_THREAD_PRIORITY_ABOVE_NORMAL, true) != nullptr;
}
bool Sys_SpawnCinematicThread(ThreadEntry entry) {
  return spawn(entry, THREAD_CONTEXT_CINEMATIC, SHIM_THREAD_PRIORITY_ABOVE_NORMAL, true) != nullptr;
}
bool Sys_SpawnDatabaseThread(ThreadEntry entry) {
  return spawn(entry, THREAD_CONTEXT_DATABASE, SHIM_THREAD_PRIORITY_BELOW_NORMAL, true) != nullptr;
}
bool Sys_SpawnStreamThread(ThreadEntry entry) {
  return spawn(entry, THREAD_CONTEXT_STREAM, SHIM_THREAD_PRIORITY_HIGHEST, true) != nullptr;
}
void Sys_SpawnSoundMixThread(ThreadEntry entry) {
  spawn(entry, THREAD_CONTEXT_SOUND_MIX, SHIM_THREAD_PRIORITY_TIME_CRITICAL, true);
}
void Sys_SpawnSoundDecodeThread(ThreadEntry entry) {
  std::lock_guard<std::mutex> lk(g_thr.spawnLock);
  if (g_thr.threadHandle[THREAD_CONTEXT_SOUND_DECODE].load()) return;
  spawn(entry, THREAD_CONTEXT_SOUND_DECODE, SHIM_THREAD_PRIORITY_ABOVE_NORMAL, true);
}
bool Sys_SpawnWorkerThread(ThreadEntry entry, int32_t workerIndex) {
  if (workerIndex < 0 || workerIndex >= WORKER_THREAD_COUNT) return false;
  return spawn(entry, THREAD_CONTEXT_WORKER0 + workerIndex, SHIM_THREAD_PRIORITY_NORMAL, false) != nullptr;
}

void Sys_ResumeThreadSlot(int32_t slot) {
  if (validSlot(slot)) ShimThread_Resume(g_thr.threadHandle[slot].load());
}
void Sys_SuspendThreadSlot(int32_t slot) {
  if (validSlot(slot)) ShimThread_Suspend(g_thr.threadHandle[slot].load());
}

bool Sys_GetThreadCpu(int32_t slot, int32_t* outIndex) {
  if (!validSlot(slot) || g_thr.threadCpu[slot] < 0) return false;
  *outIndex = g_thr.threadCpu[slot];
  return true;
}

void Sys_ForgetSoundMixThread() {
  g_thr.threadHandle[THREAD_CONTEXT_SOUND_MIX].store(nullptr);
  g_thr.threadEntry[THREAD_CONTEXT_SOUND_MIX] = nullptr;
}

void Sys_ForgetThreadSlot(int32_t slot) {
  if (!validSlot(slot) || slot == THREAD_CONTEXT_MAIN) return;
  g_thr.threadHandle[slot].store(nullptr);
  g_thr.threadEntry[slot] = nullptr;
  g_thr.threadId[slot].store(0);
  g_thr.threadCpu[slot] = -1;
}

bool Sys_IsStreamThreadRunning() { return g_thr.threadHandle[THREAD_CONTEXT_STREAM].load() != nullptr; }

bool Sys_IsMainThread() { return callerId() == g_thr.threadId[THREAD_CONTEXT_MAIN].load(); }
bool Sys_IsRenderThread() { return callerId() == g_thr.threadId[THREAD_CONTEXT_BACKEND].load(); }
bool Sys_IsServerThread() { return callerId() == g_thr.threadId[THREAD_CONTEXT_SERVER].load(); }
bool Sys_IsDatabaseThread() { return callerId() == g_thr.threadId[THREAD_CONTEXT_DATABASE].load(); }

int32_t Sys_GetCurrentThreadSlot() {
  const uint32_t id = callerId();
  for (int32_t i = 0; i < THREAD_CONTEXT_COUNT; ++i)
    if (g_thr.threadId[i].load() == id) return i;
  return -1;
}
uint32_t Sys_GetThreadId(int32_t slot) { return validSlot(slot) ? g_thr.threadId[slot].load() : 0; }
ShimThread* Sys_GetThreadHandle(int32_t slot) {
  return validSlot(slot) ? g_thr.threadHandle[slot].load() : nullptr;
}

bool Sys_IsEngineThread() { return t_engineThread != 0; }
void Sys_MarkEngineThread() { t_engineThread = 1; }

void* Sys_GetThreadValue(int32_t index) {
  if (index < 0 || index >= THREAD_VALUE_COUNT) return nullptr;
  return t_values ? t_values[index] : t_unregisteredValues[index];
}
void Sys_SetThreadValue(int32_t index, void* value) {
  if (index < 0 || index >= THREAD_VALUE_COUNT) return;
  (t_values ? t_values : t_unregisteredValues)[index] = value;
}

void Sys_TempPriorityBegin(TempPriority* r) {
  r->thread = ShimThread_Current();
  r->savedPriority = ShimThread_GetPriority(r->thread);
  if (r->savedPriority < SHIM_THREAD_PRIORITY_NORMAL)
    ShimThread_SetPriority(r->thread, SHIM_THREAD_PRIORITY_NORMAL);
}
void Sys_TempPriorityEnd(TempPriority* r) {
  if (r->savedPriority < SHIM_THREAD_PRIORITY_NORMAL) ShimThread_SetPriority(r->thread, r->savedPriority);
}

void Sys_SetNormalPriorityClass() { ShimProcess_SetPriorityClass(SHIM_PRIORITY_CLASS_NORMAL); }
void Sys_SetGamePriorityClass() {
  ShimProcess_SetPriorityClass(Dvar_GetBoolByName("r_elevatedPriority") ? SHIM_PRIORITY_CLASS_HIGH
                                                                         : SHIM_PRIORITY_CLASS_NORMAL);
}

// ===========================================================================
// Fatal path
// ===========================================================================

void Sys_SetCinematicStopHook(void (*stopCinematicIO)()) { g_threadHooks.stopCinematicIO = stopCinematicIO; }
void Sys_SetDeviceLockHook(void (*acquireDeviceLock)()) { g_threadHooks.acquireDeviceLock = acquireDeviceLock; }

namespace {
const HookRecordRegistration SYS_SET_CINEMATIC_STOP_HOOK_RECORD{
    "Sys_SetCinematicStopHook", [] { return hookRecord(&g_threadHooks.stopCinematicIO); },
    HOOK_POINTER(decltype(g_threadHooks.stopCinematicIO), stopCinematicIO, HOOK_USE_NEEDED)};
static_assert(sizeof(g_serverWaitWake) == sizeof(void (*)()), "the wake hook reads as one function pointer");
const HookRecordRegistration SYS_SET_SERVER_WAIT_WAKE_HOOK_RECORD{
    "Sys_SetServerWaitWakeHook", [] { return hookRecord(&g_serverWaitWake); },
    HOOK_POINTER(void (*)(), wake, HOOK_USE_NEEDED)};
const HookRecordRegistration SYS_SET_DEVICE_LOCK_HOOK_RECORD{
    "Sys_SetDeviceLockHook", [] { return hookRecord(&g_threadHooks.acquireDeviceLock); },
    HOOK_POINTER(decltype(g_threadHooks.acquireDeviceLock), acquireDeviceLock, HOOK_USE_NEEDED)};
}  // namespace

void Sys_SuspendOtherThreads() {
  Sys_EnterCriticalSection(CRITSECT_SUSPEND_THREADS);
  t_suspendedOthers = true;
  g_thr.threadsSuspended.store(true);
  if (g_threadHooks.stopCinematicIO) g_threadHooks.stopCinematicIO();
  // Wake every waiter of this module so that it reaches its check and parks
  // there rather than sleeping on through the fatal message.
  ThreadEvents& e = ev();
  ShimEvent* wake[] = {e.workerWake, e.renderRun,  e.renderWake,    e.renderReleased, e.renderActive,
                       e.serverPublish,   e.databaseStart, e.databaseDone, e.streamWake,
                       e.soundDecodeWake};
  for (ShimEvent* w : wake) ShimEvent_Set(w);
  raiseWakeCount();
  releaseIdleWorkers();
  notifyDoneWaiters();
  Sys_WakeServerWaits();
}

bool Sys_AreThreadsSuspended() { return g_thr.threadsSuspended.load(); }

void Sys_CheckSuspended() {
  if (g_thr.threadsSuspended.load()) park();
  ShimThread_CheckPoint();
}

// ===========================================================================
// Processor affinity
// ===========================================================================

void Sys_InitProcessorMasks() {
  g_thr.processMask = static_cast<uint32_t>(ShimProcess_GetAffinityMask());
  uint32_t collected[32];
  int32_t count = 0;
  for (int32_t bit = 0; bit < 32 && count < 32; ++bit) {
    if ((g_thr.processMask >> bit) == 0) break;  // no higher bit is set
    if (g_thr.processMask & (1u << bit)) collected[count++] = 1u << bit;
  }
  for (uint32_t& m : g_thr.cpuMask) m = 0;
  if (count < 2) {
    g_thr.cpuCount = 1;
    g_thr.cpuMask[0] = 0xFFFFFFFFu;
    return;
  }
  // Processor 0 is the first usable one and processor 1 the last, so the
  // render backend gets the highest processor; the rest fill in from the
  // second collected bit upward.
  g_thr.cpuMask[0] = collected[0];
  g_thr.cpuMask[1] = collected[count - 1];
  g_thr.cpuCount = count < MAX_CPU_MASKS ? count : MAX_CPU_MASKS;
  for (int32_t i = 2; i < g_thr.cpuCount; ++i) g_thr.cpuMask[i] = collected[i - 1];
}

void Sys_SetThreadAffinity(int32_t slot, bool lock, int32_t cpuIndex) {
  if (!validSlot(slot) || cpuIndex < 0 || cpuIndex >= MAX_CPU_MASKS) return;
  ShimThread* h = g_thr.threadHandle[slot].load();
  if (!h) return;  // a slot without a thread is left alone
  ShimThread_SetAffinity(h, lock ? g_thr.cpuMask[cpuIndex] : g_thr.processMask);
  g_thr.threadCpu[slot] = lock ? cpuIndex : -1;
}

void Sys_ApplyThreadAffinity(int32_t mode) {
  if (g_thr.cpuCount == 1 || mode == g_thr.affinityMode) return;
  g_thr.affinityMode = mode;
  const bool lockMain = mode != AFFINITY_NONE;
  const bool lockAll = mode == AFFINITY_ALL;
  const int32_t n = g_thr.cpuCount;
  Sys_SetThreadAffinity(THREAD_CONTEXT_MAIN, lockMain, 0);
  Sys_SetThreadAffinity(THREAD_CONTEXT_SERVER, lockAll, n >= 3 ? 2 : 0);
  Sys_SetThreadAffinity(THREAD_CONTEXT_BACKEND, lockMain, 1);
  Sys_SetThreadAffinity(THREAD_CONTEXT_DATABASE, lockAll, n >= 3 ? 2 : 1);
  Sys_SetThreadAffinity(THREAD_CONTEXT_CINEMATIC, lockAll, n - 1);
  for (int32_t slot = THREAD_CONTEXT_WORKER0; slot < THREAD_CONTEXT_WORKER0 + WORKER_THREAD_COUNT; ++slot)
    if (n >= slot + 1) Sys_SetThreadAffinity(slot, lockAll, slot);
}

void Sys_ApplyLockThreads() {
  if (g_thr.cpuCount == 1) {
    g_thr.affinityMode = AFFINITY_ALL;
    return;
  }
  // Read every frame: the record is kept, not searched for.
  static DvarKeptLookup lockThreads{"sys_lockThreads"};
  Sys_ApplyThreadAffinity(Dvar_GetInt(Dvar_FindVarKept(&lockThreads)));
}

int32_t Sys_GetAffinityMode() { return g_thr.affinityMode; }
int32_t Sys_GetCpuCount() { return g_thr.cpuCount; }
uint32_t Sys_GetCpuMask(int32_t index) {
  return (index >= 0 && index < MAX_CPU_MASKS) ? g_thr.cpuMask[index] : 0;
}
uint32_t Sys_GetProcessMask() { return g_thr.processMask; }

// ===========================================================================
// Render thread hand-over
// ===========================================================================

void Sys_AcquireRenderLock() {
  t_renderLockTime = Sys_Milliseconds();
  Sys_EnterCriticalSection(CRITSECT_RENDER_LOCK);
  g_thr.renderLockOwner.store(callerId());
}
bool Sys_TryAcquireRenderLock() {
  if (!Sys_TryEnterCriticalSection(CRITSECT_RENDER_LOCK)) return false;
  t_renderLockTime = Sys_Milliseconds();
  g_thr.renderLockOwner.store(callerId());
  return true;
}
void Sys_ReleaseRenderLock() {
  g_thr.renderLockOwner.store(0);
  Sys_LeaveCriticalSection(CRITSECT_RENDER_LOCK);
}
bool Sys_HoldsRenderLock() { return g_thr.renderLockOwner.load() == callerId(); }
uint32_t Sys_GetRenderLockTime() { return t_renderLockTime; }

void Sys_SubmitRenderCommands(void* list) {
  ShimAtomic_Increment(&g_thr.pendingFrames);
  ShimAtomic_ExchangePointer(&g_thr.pendingRenderCmds, list);
  ShimEvent_Set(ev().renderWake);
  ShimEvent_Set(ev().workerWake);
  notifyDoneWaiters();
}
void* Sys_TakeRenderCommands() { return ShimAtomic_ExchangePointer(&g_thr.pendingRenderCmds, nullptr); }
bool Sys_HasNoPendingRenderCommands() {
  return __atomic_load_n(&g_thr.pendingRenderCmds, __ATOMIC_SEQ_CST) == nullptr;
}
void Sys_RenderFrameDone() {
  ShimEvent_Set(ev().workerWake);
  ShimAtomic_Decrement(&g_thr.pendingFrames);
  notifyDoneWaiters();
}
bool Sys_CanSubmitRenderFrame() { return ShimAtomic_Load(&g_thr.pendingFrames) < 2; }
int32_t Sys_GetPendingRenderFrames() { return ShimAtomic_Load(&g_thr.pendingFrames); }

namespace {
std::atomic<int32_t> g_pausingRenderThread{0};
}  // namespace

void Sys_PauseRenderThread() {
  waitOrPark(ev().renderActive, SHIM_INFINITE);
  ShimEvent_Reset(ev().renderRun);
  ShimEvent_Set(ev().renderWake);
  g_pausingRenderThread.fetch_add(1);
  while (!waitForRenderPeer(ev().renderReleased, 1)) {
    if (g_thr.threadsSuspended.load()) park();
    Sys_PumpMessages();
  }
  g_pausingRenderThread.fetch_sub(1);
}
bool Sys_IsPausingRenderThread() { return g_pausingRenderThread.load() > 0; }
void Sys_ResumeRenderThread() { ShimEvent_Set(ev().renderRun); }
void Sys_WakeRenderThread() { ShimEvent_Set(ev().renderWake); }
void Sys_RenderWaitRun() { waitOrPark(ev().renderRun, SHIM_INFINITE); }
bool Sys_RenderIsPaused() { return !ShimEvent_IsSet(ev().renderRun); }
bool Sys_RenderMayRun() { return ShimEvent_IsSet(ev().renderRun); }
void Sys_RenderSetActive() { ShimEvent_Set(ev().renderActive); }
void Sys_RenderRelease() {
  ShimEvent_Reset(ev().renderActive);
  ShimEvent_Set(ev().renderReleased);
}

void Sys_RenderWaitForWork() {
  if (g_thr.threadsSuspended.load()) park();
  // Only the wake event ends the wait, and the fatal path sets it too: slices
  // of the wait would only look at the suspension flag again, and an idle
  // render thread would wake a hundred times a second to do so.
  ShimEvent_Wait(ev().renderWake, SHIM_INFINITE);
  if (g_thr.threadsSuspended.load()) park();
}
bool Sys_RenderPollWake() {
  if (g_thr.threadsSuspended.load()) park();
  return ShimEvent_Wait(ev().renderWake, 0);
}
void Sys_RenderCheckSuspended() {
  if (g_thr.threadsSuspended.load()) park();
}

// ===========================================================================
// Workers
// ===========================================================================

void Sys_InitWorkerWakeEvent() { ev(); }
void Sys_WakeWorkers() {
  ShimEvent_Set(ev().workerWake);
  raiseWakeCount();
  notifyDoneWaiters();
}
void Sys_WakeAnotherWorker() { offerWorkerWake(); }
void Sys_WakeAllWorkers() {
  ShimEvent_Set(ev().workerWake);
  raiseWakeCount();
  releaseIdleWorkers();
  notifyDoneWaiters();
}
void Sys_ResetWorkerWake() {
  // Every pass that finds nothing resets the event: one that is already
  // reset is left alone rather than locked again by each idle thread.
  ShimEvent* wake = ev().workerWake;
  if (ShimEvent_IsSet(wake)) ShimEvent_Reset(wake);
}
// An idle worker's wait is not game time: under the virtual clock it costs
// real time and leaves the clock where it is.
bool Sys_WaitForWorkerWake() {
  ShimEvent* wake = ev().workerWake;
  const bool got = spinFor([wake] { return ShimEvent_IsSet(wake); }) || waitForRenderPeer(wake, 1);
  if (!got) {
    const int32_t slot = Sys_GetCurrentThreadSlot();
    if (slot >= THREAD_CONTEXT_WORKER0 && slot < THREAD_CONTEXT_WORKER0 + WORKER_THREAD_COUNT)
      g_emptyWorkerWaits.fetch_add(1, std::memory_order_relaxed);
  }
  if (g_thr.threadsSuspended.load()) park();
  return got;
}

void Sys_NoteWorkerCmdsDone() { noteConditionChanged(); }

uint32_t Sys_GetWorkerCmdsDoneCount() { return g_doneWaits.generation.load(); }

bool Sys_WaitForWorkerWakeOrDone(uint32_t doneCount) {
  ShimEvent* wake = ev().workerWake;
  const auto ready = [wake, doneCount] {
    return g_doneWaits.generation.load() != doneCount || ShimEvent_IsSet(wake) || g_thr.threadsSuspended.load();
  };
  bool got = spinFor(ready);
  if (!got) {
    // As long as the event wait it stands for, in real time under the
    // virtual clock too (a wait for other threads is no game time); the
    // completion count cannot be taken back by a reset, and every setter
    // of the event also notifies these waiters.
    got = g_doneWaits.waitFor(std::chrono::milliseconds(1), ready);
  }
  if (!got) {
    const int32_t slot = Sys_GetCurrentThreadSlot();
    if (slot >= THREAD_CONTEXT_WORKER0 && slot < THREAD_CONTEXT_WORKER0 + WORKER_THREAD_COUNT)
      g_emptyWorkerWaits.fetch_add(1, std::memory_order_relaxed);
  }
  if (g_thr.threadsSuspended.load()) park();
  return got;
}

uint32_t Sys_GetWorkerWakeCount() { return g_wakeWaits.generation.load(); }

void Sys_BeginWorkerIdle() { g_workerWakes.word.fetch_add(WAKE_IDLE_ONE); }

bool Sys_WaitForQueuedWorkerCmds(uint32_t ms) {
  WorkerWakes& w = g_workerWakes;
  // No spin first, unlike the waits of the other threads: an idle worker is
  // woken only for a command nobody awake took, which a short poll of the
  // offers rarely sees, while every worker's way to sleep would pay for it.
  // Real time under the virtual clock too: an idle worker's wait is no game
  // time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Counted first, then the word read: an offer made after this read finds
  // the count and wakes the word, and the sleep below, given the word as
  // read, does not begin once the word has changed (see offerWorkerWake).
  w.sleepers.fetch_add(1);
  bool woken = false;
  uint32_t word = w.word.load();
  for (;;) {
    if (wakeOffersOf(word) > 0) {
      if (w.word.compare_exchange_weak(word, word - WAKE_OFFER_ONE - WAKE_IDLE_ONE)) {
        woken = true;
        break;
      }
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until || g_thr.threadsSuspended.load()) {
      // Unless a wake came meanwhile (the swap then fails and it is taken).
      if (w.word.compare_exchange_weak(word, word - WAKE_IDLE_ONE)) break;
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
    ShimThread_WaitOnWord(&w.word, word, static_cast<uint32_t>(std::max<int64_t>(left, 1)));
    word = w.word.load();
  }
  w.sleepers.fetch_sub(1);
  if (woken) w.taken.fetch_add(1, std::memory_order_relaxed);
  if (!woken && !g_thr.threadsSuspended.load()) g_emptyWorkerWaits.fetch_add(1, std::memory_order_relaxed);
  if (g_thr.threadsSuspended.load()) park();
  return woken;
}

void Sys_EndWorkerIdle() {
  WorkerWakes& w = g_workerWakes;
  uint32_t word = w.word.load();
  uint32_t next;
  do {
    next = word - WAKE_IDLE_ONE;
    // A wake offered to this thread goes with it.
    if (wakeOffersOf(word) > 0 && wakeOffersOf(word) >= wakeIdleOf(word)) next -= WAKE_OFFER_ONE;
  } while (!w.word.compare_exchange_weak(word, next));
}

int32_t Sys_GetIdleWorkerCount() { return static_cast<int32_t>(wakeIdleOf(g_workerWakes.word.load())); }
uint32_t Sys_GetTakenWorkerWakeCount() { return g_workerWakes.taken.load(std::memory_order_relaxed); }

bool Sys_WaitForWorkerWakeFor(uint32_t wakeCount, uint32_t ms) {
  if (ShimClock_IsVirtual()) {
    ShimClock_Sleep(1);
    return g_wakeWaits.generation.load() != wakeCount;
  }
  return g_wakeWaits.waitFor(std::chrono::milliseconds(ms), [wakeCount] {
    return g_wakeWaits.generation.load() != wakeCount || g_thr.threadsSuspended.load();
  });
}

uint32_t Sys_GetEmptyWorkerWaitCount() { return g_emptyWorkerWaits.load(std::memory_order_relaxed); }

// ===========================================================================
// Server thread
// ===========================================================================

void Sys_ResetServerThreadSync() {
  ShimAtomic_Store(&g_thr.serverStopRequested, 1);
  ShimEvent_Set(ev().serverPublish);
  ShimEvent_Reset(ev().snapshotReady);
  ShimEvent_Set(ev().snapshotTaken);
  ShimAtomic_StoreU32(&g_thr.serverDeadline, 0);
}
void Sys_SetServerPublishEvent() { ShimEvent_Set(ev().serverPublish); }
void Sys_ResetServerPublishEvent() { ShimEvent_Reset(ev().serverPublish); }
bool Sys_IsServerPublishEventSet() { return ShimEvent_IsSet(ev().serverPublish); }
void Sys_SetSnapshotReadyEvent() {
  ShimEvent_Set(ev().snapshotReady);
  // The main thread waits for it inside a wait for worker commands.
  noteConditionChanged();
}
void Sys_ResetSnapshotReadyEvent() { ShimEvent_Reset(ev().snapshotReady); }
bool Sys_IsSnapshotReadyEventSet() { return ShimEvent_IsSet(ev().snapshotReady); }
void Sys_SetSnapshotTakenEvent() { ShimEvent_Set(ev().snapshotTaken); }
void Sys_ResetSnapshotTakenEvent() { ShimEvent_Reset(ev().snapshotTaken); }
bool Sys_IsSnapshotTakenEventSet() { return ShimEvent_IsSet(ev().snapshotTaken); }

namespace {
bool serverMustStayOut() {
  return ShimAtomic_Load(&g_thr.serverStopRequested) != 0 ||
         ShimAtomic_Load(&g_thr.databaseWantsServerStopped) != 0 || Com_IsHandlingError();
}

bool tryClaimServer() {
  if (serverMustStayOut()) return false;
  if (ShimAtomic_CompareExchange(&g_thr.serverClaim, 1, 0) == 2) return false;
  if (serverMustStayOut()) {
    ShimAtomic_CompareExchange(&g_thr.serverClaim, 0, 1);
    return false;
  }
  return true;
}
}  // namespace

bool Sys_TryBeginServerWork(uint32_t timeoutMs) {
  const uint32_t start = Sys_Milliseconds();
  for (;;) {
    if (g_thr.threadsSuspended.load()) park();
    if (tryClaimServer()) return true;
    // A failed attempt never leaves the state at 1.
    ShimAtomic_CompareExchange(&g_thr.serverClaim, 0, 1);
    if (timeoutMs == 0) return false;
    ShimClock_Sleep(1);
    if (Sys_Milliseconds() - start >= timeoutMs) return false;
  }
}

void Sys_EndServerWork() { ShimAtomic_CompareExchange(&g_thr.serverClaim, 0, 1); }

void Sys_SetServerWaitWakeHook(void (*wake)()) { g_serverWaitWake.store(wake); }

void Sys_WakeServerWaits() {
  if (void (*wake)() = g_serverWaitWake.load()) wake();
}

bool Sys_TryHoldServer() {
  if (ShimAtomic_CompareExchange(&g_thr.serverClaim, 2, 0) == 1) {
    // Waiting out the server's frame: real time, not game time.
    ShimClock_SleepReal(1);
    return false;
  }
  return true;
}

void Sys_ReleaseServer() {
  ShimAtomic_Store(&g_thr.serverStopRequested, 0);
  ShimAtomic_CompareExchange(&g_thr.serverClaim, 0, 2);
}

void Sys_RequestServerStop() { ShimAtomic_Store(&g_thr.serverStopRequested, 1); }

void Sys_SetServerDeadline(uint32_t msec) {
  if (msec == 0) {
    ShimAtomic_StoreU32(&g_thr.serverDeadline, 0);
    return;
  }
  const uint32_t now = Sys_Milliseconds();
  const uint32_t due = now + static_cast<uint32_t>(static_cast<float>(msec) / Com_GetTimeScaleProduct());
  const uint32_t next = ShimAtomic_LoadU32(&g_thr.serverDeadline);
  // Keep an earlier deadline that is still ahead.
  if (next != 0 && static_cast<int32_t>(next - now) > 0 && static_cast<int32_t>(due - next) >= 0) return;
  ShimAtomic_StoreU32(&g_thr.serverDeadline, due);
}

bool Sys_ServerDeadlinePassed() {
  const uint32_t next = ShimAtomic_LoadU32(&g_thr.serverDeadline);
  if (next == 0) return true;
  const uint32_t now = Sys_Milliseconds();
  if (static_cast<int32_t>(now - next) < 0) return false;
  const uint32_t following =
      now + static_cast<uint32_t>(static_cast<float>(SERVER_FRAME_MSEC) / Com_GetTimeScaleProduct());
  ShimAtomic_CompareExchangeU32(&g_thr.serverDeadline, following, next);
  return true;
}

int32_t Sys_GetServerClaim() { return ShimAtomic_Load(&g_thr.serverClaim); }
uint32_t Sys_GetServerDeadline() { return ShimAtomic_LoadU32(&g_thr.serverDeadline); }

// ===========================================================================
// Database thread
// ===========================================================================

void Sys_WakeDatabaseThread() { ShimEvent_Set(ev().databaseStart); }
void Sys_DatabaseWaitStart() { waitOrPark(ev().databaseStart, SHIM_INFINITE); }
void Sys_DatabaseClearStart() { ShimEvent_Reset(ev().databaseStart); }

void Sys_DatabaseCompleted(bool stopServer) {
  if (stopServer) {
    ShimAtomic_Store(&g_thr.databaseWantsServerStopped, 1);
    while (ShimAtomic_Load(&g_thr.serverClaim) == 1) {
      if (g_thr.threadsSuspended.load()) park();
      ShimClock_SleepReal(1);
    }
  }
  ShimEvent_Set(ev().databaseDone);
}

void Sys_ClearDatabaseDone() { ShimEvent_Reset(ev().databaseDone); }
// The fatal path sets the event to wake its waiters, so a set event means
// nothing once the threads are suspended: the caller parks instead of going
// on as if the database thread had finished (it is exiting the process).
static void parkIfAnotherSuspended() {
  if (g_thr.threadsSuspended.load() && !t_suspendedOthers) park();
}

bool Sys_IsDatabaseReady() {
  parkIfAnotherSuspended();
  return ShimEvent_IsSet(ev().databaseDone);
}

void Sys_WaitDatabaseReady() {
  parkIfAnotherSuspended();
  if (ShimEvent_IsSet(ev().databaseDone)) return;
  const bool released = Sys_HoldsRenderLock();
  if (released) Sys_ReleaseRenderLock();
  waitOrPark(ev().databaseDone, SHIM_INFINITE);
  if (released && g_threadHooks.acquireDeviceLock) g_threadHooks.acquireDeviceLock();
}

void Sys_DatabaseSyncDone() {
  ShimAtomic_Store(&g_thr.databaseWantsServerStopped, 0);
  ShimAtomic_Store(&g_thr.databaseSyncDone, 1);
  Sys_WakeServerWaits();
}
void Sys_ClearDatabaseSyncDone() { ShimAtomic_Store(&g_thr.databaseSyncDone, 0); }
bool Sys_IsDatabaseSyncDone() { return ShimAtomic_Load(&g_thr.databaseSyncDone) != 0; }
bool Sys_DatabaseWantsServerStopped() { return ShimAtomic_Load(&g_thr.databaseWantsServerStopped) != 0; }

// ===========================================================================
// Stream and sound decode threads
// ===========================================================================

void Sys_RequestStream(int32_t kind) {
  if (kind < 0 || kind >= STREAM_REQUEST_KINDS) return;
  __atomic_store_n(&g_thr.streamRequests[kind], 1, __ATOMIC_SEQ_CST);
  ShimEvent_Set(ev().streamWake);
}

int32_t Sys_StreamWaitRequest() {
  for (;;) {
    for (int32_t i = 1; i <= STREAM_REQUEST_KINDS; ++i) {
      const int32_t kind = (g_thr.streamLastKind + i) % STREAM_REQUEST_KINDS;
      if (__atomic_exchange_n(&g_thr.streamRequests[kind], 0, __ATOMIC_SEQ_CST)) {
        g_thr.streamLastKind = kind;
        return kind;
      }
    }
    waitOrPark(ev().streamWake, SHIM_INFINITE);
    ShimEvent_Reset(ev().streamWake);
  }
}

void Sys_StreamSync(bool clearRequests) {
  if (clearRequests)
    for (auto& r : g_thr.streamRequests) __atomic_store_n(&r, 0, __ATOMIC_SEQ_CST);
  ShimEvent_Set(ev().streamWake);
  while (ShimEvent_IsSet(ev().streamWake)) {
    if (g_thr.threadsSuspended.load()) park();
    ShimClock_SleepReal(1);
  }
}

ShimEvent* Sys_GetSoundDecodeEvent(int32_t index) {
  if (index == 0) return ev().soundDecodeWake;
  if (index == 1) return ev().soundDecodeSecond;
  return nullptr;
}

void Sys_WakeSoundDecode() { ShimEvent_Set(ev().soundDecodeWake); }
void Sys_SoundDecodeWait() { waitOrPark(ev().soundDecodeWake, SHIM_INFINITE); }

// ===========================================================================
// Transient-zone pause handshake
// ===========================================================================

bool Sys_IsTransientPauseRequested() { return ShimAtomic_LoadU32(&g_thr.transientPauseRequested) != 0; }
void Sys_SetTransientPause(uint32_t request) {
  ShimAtomic_StoreU32(&g_thr.transientPauseRequested, request);
  Sys_WakeServerWaits();
}
void Sys_EnterTransientPause() { ShimAtomic_Increment(&g_thr.transientParkedCount); }
void Sys_LeaveTransientPause() { ShimAtomic_Decrement(&g_thr.transientParkedCount); }
bool Sys_IsTransientPauseReady() {
  return ShimAtomic_LoadU32(&g_thr.transientPauseRequested) != 0 &&
         ShimAtomic_Load(&g_thr.transientParkedCount) != 0;
}

// ===========================================================================
// Numbered critical sections
// ===========================================================================

void Sys_InitCriticalSections() {
  // The sections are ready from static initialisation on, so code running
  // before start-up reaches this point may already use them.
}
void Sys_EnterCriticalSection(int32_t n) {
  checkSection(n);
  ShimCritSec_Enter(&g_sections[n]);
}
void Sys_LeaveCriticalSection(int32_t n) {
  checkSection(n);
  ShimCritSec_Leave(&g_sections[n]);
}
bool Sys_TryEnterCriticalSection(int32_t n) {
  checkSection(n);
  return ShimCritSec_TryEnter(&g_sections[n]);
}

// ===========================================================================
// Test hooks
// ===========================================================================

namespace {
struct RunAsArgs {
  int32_t slot;
  const std::function<void()>* fn;
  std::exception_ptr error;
};

uint32_t runAsEntry(void* p) {
  auto* a = static_cast<RunAsArgs*>(p);
  g_thr.threadId[a->slot].store(ShimThread_CurrentId());
  pointValuesAt(a->slot);
  Com_InitThreadBuffers(a->slot);
  try {
    (*a->fn)();
  } catch (...) {
    a->error = std::current_exception();
  }
  return 0;
}
}  // namespace

void Sys_RunAsThreadSlot(int32_t slot, const std::function<void()>& fn) {
  if (!validSlot(slot)) return;
  const uint32_t oldId = g_thr.threadId[slot].load();
  ShimThread* oldHandle = g_thr.threadHandle[slot].load();
  void* oldValues[THREAD_VALUE_COUNT];
  std::memcpy(oldValues, g_thr.threadValues[slot], sizeof(oldValues));
  RunAsArgs args{slot, &fn, nullptr};
  ShimThread* h = ShimThread_Create(runAsEntry, &args, true);
  if (!h) return;
  g_thr.threadHandle[slot].store(h);
  ShimThread_Resume(h);
  ShimThread_Join(h);
  g_thr.threadId[slot].store(oldId);
  g_thr.threadHandle[slot].store(oldHandle);
  ShimThread_Close(h);
  std::memcpy(g_thr.threadValues[slot], oldValues, sizeof(oldValues));
  if (args.error) std::rethrow_exception(args.error);
}

void Sys_ResetThreadsForTest() {
  ev();
  const uint32_t mainId = g_thr.threadId[0].load();
  ShimThread* mainHandle = g_thr.threadHandle[0].load();
  initSlotState();
  g_thr.threadId[0].store(mainId);
  g_thr.threadHandle[0].store(mainHandle);
  g_thr.threadsSuspended.store(false);
  t_suspendedOthers = false;
  g_thr.renderLockOwner.store(0);
  g_thr.processMask = 0xFFFFFFFFu;
  for (uint32_t& m : g_thr.cpuMask) m = 0;
  g_thr.cpuMask[0] = 0xFFFFFFFFu;
  g_thr.cpuCount = 1;
  g_thr.affinityMode = AFFINITY_NONE;
  destroyEvents();
  createEvents();
  g_thr.pendingRenderCmds = nullptr;
  g_thr.pendingFrames = 0;
  g_thr.serverClaim = 0;
  g_thr.serverStopRequested = 0;
  g_thr.serverDeadline = 0;
  g_thr.databaseWantsServerStopped = 0;
  g_thr.databaseSyncDone = 1;
  for (auto& r : g_thr.streamRequests) r = 0;
  g_thr.streamLastKind = STREAM_REQUEST_KINDS - 1;
  g_thr.transientPauseRequested = 0;
  g_thr.transientParkedCount = 0;
  // No worker thread is left to take an offered wake.
  g_workerWakes.word.store(0);
}

void Sys_ClearThreadsSuspendedForTest() {
  t_suspendedOthers = false;
  g_thr.threadsSuspended.store(false);
}
