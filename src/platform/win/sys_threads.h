// Thread contexts, the handshakes between the engine's threads, the render
// lock, per-thread value slots, processor affinity and the numbered critical
// sections every subsystem shares.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win/sys_critsect.h"

struct ShimThread;

// ---------------------------------------------------------------------------
// Thread contexts
// ---------------------------------------------------------------------------

inline constexpr int32_t THREAD_CONTEXT_COUNT = 18;
enum ThreadContext : int32_t {
  THREAD_CONTEXT_MAIN = 0,
  THREAD_CONTEXT_BACKEND = 1,
  THREAD_CONTEXT_WORKER0 = 2,  // Worker0..Worker7 are 2..9
  THREAD_CONTEXT_SERVER = 10,
  THREAD_CONTEXT_CINEMATIC = 11,
  THREAD_CONTEXT_DATABASE = 12,
  THREAD_CONTEXT_STREAM = 13,
  THREAD_CONTEXT_STREAM_PACKET = 14,  // name reserved, no thread
  THREAD_CONTEXT_SOUND_MIX = 15,
  THREAD_CONTEXT_SOUND_DECODE = 16,
  THREAD_CONTEXT_STATS_WRITE = 17,  // name reserved, no thread
};
inline constexpr int32_t WORKER_THREAD_COUNT = 8;

// Per-thread value slots: 0 the context number, 2 the va buffers, 3 the
// error-recovery point, 4 the collision traces' record; 1 is unused.
inline constexpr int32_t THREAD_VALUE_COUNT = 5;
enum ThreadValue : int32_t {
  THREAD_VALUE_CONTEXT = 0,
  THREAD_VALUE_VA = 2,
  THREAD_VALUE_RECOVERY = 3,
  THREAD_VALUE_TRACE = 4,
};

using ThreadEntry = void (*)(uint32_t threadContext);

// The context's fixed name ("Main", "Backend", "Worker0".., "Server", ...).
const char* Sys_GetThreadName(int32_t slot);

// Creates the slot's thread suspended; it will run entry(slot). The handle,
// or nullptr when the system refused.
ShimThread* Sys_CreateThread(ThreadEntry entry, int32_t slot);
// Names a thread for an attached debugger (id 0xFFFFFFFF: the caller).
void Sys_SetThreadName(uint32_t threadId, const char* name);
// Records the calling thread as "Main" (slot 0) and reads the processor masks.
void Sys_InitMainThread();

// Per-role creators: events, thread, priority, resume. False when the
// thread could not be created.
bool Sys_SpawnRenderThread(ThreadEntry entry);
bool Sys_SpawnServerThread(ThreadEntry entry);
bool Sys_SpawnCinematicThread(ThreadEntry entry);
bool Sys_SpawnDatabaseThread(ThreadEntry entry);
bool Sys_SpawnStreamThread(ThreadEntry entry);
void Sys_SpawnSoundMixThread(ThreadEntry entry);
// Does nothing while the decode thread exists.
void Sys_SpawnSoundDecodeThread(ThreadEntry entry);
// Worker N (0..7) in slot N + 2, normal priority, left suspended.
bool Sys_SpawnWorkerThread(ThreadEntry entry, int32_t workerIndex);

void Sys_ResumeThreadSlot(int32_t slot);
void Sys_SuspendThreadSlot(int32_t slot);
// False when the slot is not locked to a processor.
bool Sys_GetThreadCpu(int32_t slot, int32_t* outIndex);
void Sys_ForgetSoundMixThread();
// Clears a slot whose thread has ended (its handle, entry and id), so that
// the role can be started again; the caller joined the thread.
void Sys_ForgetThreadSlot(int32_t slot);
bool Sys_IsStreamThreadRunning();

bool Sys_IsMainThread();
bool Sys_IsRenderThread();
bool Sys_IsServerThread();
bool Sys_IsDatabaseThread();
// The caller's slot, or -1 for a thread outside the table.
int32_t Sys_GetCurrentThreadSlot();
uint32_t Sys_GetThreadId(int32_t slot);
ShimThread* Sys_GetThreadHandle(int32_t slot);
// Set to 1 by each engine thread (main, server, backend) when it starts.
bool Sys_IsEngineThread();
void Sys_MarkEngineThread();

void* Sys_GetThreadValue(int32_t index);
void Sys_SetThreadValue(int32_t index, void* value);

struct TempPriority {
  ShimThread* thread;
  int32_t savedPriority;
};
void Sys_TempPriorityBegin(TempPriority* record);
void Sys_TempPriorityEnd(TempPriority* record);
void Sys_SetNormalPriorityClass();
void Sys_SetGamePriorityClass();

// ---------------------------------------------------------------------------
// Fatal path
// ---------------------------------------------------------------------------

// Enters critical section 142 (never left), marks the threads suspended and
// stops the cinematics' background reads. The other threads are not stopped
// from outside (a thread stopped while it holds a lock the fatal path needs
// would deadlock it): each parks itself at its next check point — the waits
// of this module, Sys_CheckSuspended and the render thread's checks.
void Sys_SuspendOtherThreads();
// The cinematics' background reads that the fatal path stops
// (CIN_StopBackgroundIO); the client installs it when it starts.
void Sys_SetCinematicStopHook(void (*stopCinematicIO)());
bool Sys_AreThreadsSuspended();
// Parks the caller for good when the threads are suspended; otherwise
// returns at once. Long-running thread loops call it between work items.
void Sys_CheckSuspended();

// ---------------------------------------------------------------------------
// Processor affinity
// ---------------------------------------------------------------------------

inline constexpr int32_t MAX_CPU_MASKS = 16;
enum AffinityMode : int32_t { AFFINITY_NONE = 0, AFFINITY_MINIMAL = 1, AFFINITY_ALL = 2 };

void Sys_InitProcessorMasks();
void Sys_SetThreadAffinity(int32_t slot, bool lock, int32_t cpuIndex);
void Sys_ApplyThreadAffinity(int32_t mode);
// Every frame: applies the value of sys_lockThreads.
void Sys_ApplyLockThreads();
int32_t Sys_GetAffinityMode();
int32_t Sys_GetCpuCount();
uint32_t Sys_GetCpuMask(int32_t index);
uint32_t Sys_GetProcessMask();

// ---------------------------------------------------------------------------
// Render thread hand-over
// ---------------------------------------------------------------------------

void Sys_AcquireRenderLock();
// Takes the render lock only when no other thread holds it.
bool Sys_TryAcquireRenderLock();
void Sys_ReleaseRenderLock();
bool Sys_HoldsRenderLock();
// Sys_Milliseconds when the caller last took the render lock.
uint32_t Sys_GetRenderLockTime();
void Sys_SubmitRenderCommands(void* list);
void* Sys_TakeRenderCommands();
bool Sys_HasNoPendingRenderCommands();
// The renderer's name for the same test: the render thread has taken the
// last command list handed to it.
inline bool Sys_RenderCommandsTaken() { return Sys_HasNoPendingRenderCommands(); }
void Sys_RenderFrameDone();
bool Sys_CanSubmitRenderFrame();
int32_t Sys_GetPendingRenderFrames();
void Sys_PauseRenderThread();
// True while a pause waits for the render thread to let go (the waiting
// thread dispatches its window messages meanwhile).
bool Sys_IsPausingRenderThread();
void Sys_ResumeRenderThread();
void Sys_WakeRenderThread();
void Sys_RenderWaitRun();
bool Sys_RenderIsPaused();
bool Sys_RenderMayRun();
void Sys_RenderSetActive();
void Sys_RenderRelease();
// Returns once the render wake event is set (work, a pause, a stop or the
// fatal path), with no time-out.
void Sys_RenderWaitForWork();
bool Sys_RenderPollWake();
void Sys_RenderCheckSuspended();

// ---------------------------------------------------------------------------
// Workers
// ---------------------------------------------------------------------------

void Sys_InitWorkerWakeEvent();
// Sets the wake event: the threads that wait on it, or on a condition of
// the workers' commands, look again. Idle worker threads do not wait on the
// event: they are let out one at a time by Sys_WakeAnotherWorker.
void Sys_WakeWorkers();
// Offers one idle worker thread a wake, unless every idle worker already has
// one: a producer offers one for each command it queues, and a thread that
// takes a command and finds more ready offers the next, so the number of
// workers awake follows the work rather than every worker waking for each
// command.
void Sys_WakeAnotherWorker();
// Every sleeping thread at once: the event set and every idle worker let
// out, for the threads' exit.
void Sys_WakeAllWorkers();
void Sys_ResetWorkerWake();
// Waits up to 1 ms; true when the wake event is set.
bool Sys_WaitForWorkerWake();
// Command completions, for the threads that wait for a condition the
// workers' commands make true (a queue drained, every queue idle): a count
// that each completion raises after its queue's counts have moved, so that
// a waiter that read it before its last look at the condition cannot miss
// a completion that came meanwhile, whatever resets of the wake event
// follow (idle workers reset it all the time).
void Sys_NoteWorkerCmdsDone();
uint32_t Sys_GetWorkerCmdsDoneCount();
// Sys_WaitForWorkerWake for such a waiter: it also ends as soon as the
// count has moved past doneCount. Real time, under the virtual clock too.
bool Sys_WaitForWorkerWakeOrDone(uint32_t doneCount);
// A worker thread's wait. The worker counts itself idle
// (Sys_BeginWorkerIdle) before its last look at the queues; the wait then
// ends when it takes a wake offered since (Sys_WakeAnotherWorker), at once
// when one is already there, when the threads are suspended or released,
// or after ms of real time. It ends the idle count. True when woken.
// Sys_EndWorkerIdle ends the count of a worker that leaves without the
// wait (its thread's end).
void Sys_BeginWorkerIdle();
bool Sys_WaitForQueuedWorkerCmds(uint32_t ms);
void Sys_EndWorkerIdle();
// Worker threads counted idle now, and the waits that ended by taking an
// offered wake.
int32_t Sys_GetIdleWorkerCount();
uint32_t Sys_GetTakenWorkerWakeCount();
// The count of Sys_WakeWorkers calls, for a waiter with a deadline.
uint32_t Sys_GetWorkerWakeCount();
// A waiter with a deadline and nothing to run (the main thread pacing its
// frame): up to ms of real time for the next Sys_WakeWorkers after
// wakeCount or a suspension of the threads. Under the virtual clock it
// sleeps 1 ms instead, moving the clock, so that a paced frame keeps its
// length in virtual time. True when woken.
bool Sys_WaitForWorkerWakeFor(uint32_t wakeCount, uint32_t ms);
// Waits of both kinds on the worker threads that ran out without a wake (an
// idle engine's workers make few).
uint32_t Sys_GetEmptyWorkerWaitCount();

// ---------------------------------------------------------------------------
// Server thread
// ---------------------------------------------------------------------------

// The hand-over between the main thread and the server thread: a claim word
// (0 free, 1 the server thread works, 2 the main thread holds the server),
// a stop flag, a pacing deadline and three manual-reset events: publish
// (the server thread may build its snapshot), snapshot-ready and
// snapshot-taken. The events start clear, clear and set.

// Stop flag on, publish set, snapshot-ready reset, snapshot-taken set, no
// deadline.
void Sys_ResetServerThreadSync();
void Sys_SetServerPublishEvent();
void Sys_ResetServerPublishEvent();
bool Sys_IsServerPublishEventSet();
void Sys_SetSnapshotReadyEvent();
void Sys_ResetSnapshotReadyEvent();
bool Sys_IsSnapshotReadyEventSet();
void Sys_SetSnapshotTakenEvent();
void Sys_ResetSnapshotTakenEvent();
bool Sys_IsSnapshotTakenEventSet();
// Server thread: claims the server (0 -> 1) unless the stop flag is set, the
// threads are being paused, the database wants the server stopped or an
// error is being handled; with a time-out retries every 1 ms until it
// passes. Whether it claimed.
bool Sys_TryBeginServerWork(uint32_t timeoutMs);
// Server thread: gives the claim back (1 -> 0).
void Sys_EndServerWork();
// A waiting server thread looks at state that no hand-over signals: the
// transient pause request, a transient operation it must see, the database
// letting it go, the fatal path's suspension. Each change of these calls
// Sys_WakeServerWaits, which runs the hook the server installs when it
// starts its thread (null: none), so that its waits can block long.
void Sys_SetServerWaitWakeHook(void (*wake)());
void Sys_WakeServerWaits();
// Main thread: holds the server (0 -> 2; already 2 counts as held). While
// the server thread works, sleeps 1 ms and answers false.
bool Sys_TryHoldServer();
// Stop flag off and the hold given back (2 -> 0).
void Sys_ReleaseServer();
void Sys_RequestServerStop();
// 0 clears the deadline; otherwise it becomes now + msec divided by the
// time-scale product, unless a deadline still ahead is not later.
void Sys_SetServerDeadline(uint32_t msec);
// True without a deadline; when the deadline has passed it moves one frame
// (50 ms divided by the time-scale product) past now and the answer is
// true; else false.
bool Sys_ServerDeadlinePassed();
int32_t Sys_GetServerClaim();
// The deadline on the millisecond clock, 0 for none.
uint32_t Sys_GetServerDeadline();
// Game milliseconds of one server frame.
inline constexpr uint32_t SERVER_FRAME_MSEC = 50;

// ---------------------------------------------------------------------------
// Database thread
// ---------------------------------------------------------------------------

void Sys_WakeDatabaseThread();
void Sys_DatabaseWaitStart();
void Sys_DatabaseClearStart();
void Sys_DatabaseCompleted(bool stopServer);
void Sys_ClearDatabaseDone();
bool Sys_IsDatabaseReady();
void Sys_WaitDatabaseReady();
// How a thread that let the render lock go while it waited for the database
// takes the device back (R_AcquireDeviceLock); the renderer installs it.
void Sys_SetDeviceLockHook(void (*acquireDeviceLock)());
void Sys_DatabaseSyncDone();
void Sys_ClearDatabaseSyncDone();
bool Sys_IsDatabaseSyncDone();
bool Sys_DatabaseWantsServerStopped();

// ---------------------------------------------------------------------------
// Stream and sound decode threads
// ---------------------------------------------------------------------------

inline constexpr int32_t STREAM_REQUEST_KINDS = 14;
void Sys_RequestStream(int32_t kind);
int32_t Sys_StreamWaitRequest();
void Sys_StreamSync(bool clearRequests);
void Sys_WakeSoundDecode();
void Sys_SoundDecodeWait();
// The decode thread's two auto-reset events, which exist by the time its
// thread is spawned: 0 its wake event (the two calls above), 1 the second
// one it is made with, which no decoder signals or waits on. Null for any
// other index.
struct ShimEvent;
ShimEvent* Sys_GetSoundDecodeEvent(int32_t index);

// ---------------------------------------------------------------------------
// Transient-zone pause handshake
// ---------------------------------------------------------------------------

bool Sys_IsTransientPauseRequested();
// Also wakes the server thread's waits (Sys_WakeServerWaits).
void Sys_SetTransientPause(uint32_t request);
void Sys_EnterTransientPause();
void Sys_LeaveTransientPause();
bool Sys_IsTransientPauseReady();

// ---------------------------------------------------------------------------
// Numbered critical sections
// ---------------------------------------------------------------------------

// The numbers are named in platform/win/sys_critsect.h.
// Sections are recursive: the owner may enter again (the error path holds
// section 2 and re-enters it) and leaves as often as it entered.
void Sys_InitCriticalSections();
void Sys_EnterCriticalSection(int32_t number);
void Sys_LeaveCriticalSection(int32_t number);
bool Sys_TryEnterCriticalSection(int32_t number);

// Holds numbered critical section `number` for a scope, so that an error
// unwinding through it gives the section back.
class CriticalSectionScope {
 public:
  explicit CriticalSectionScope(int32_t number) : number_(number) { Sys_EnterCriticalSection(number_); }
  ~CriticalSectionScope() { Sys_LeaveCriticalSection(number_); }
  CriticalSectionScope(const CriticalSectionScope&) = delete;
  CriticalSectionScope& operator=(const CriticalSectionScope&) = delete;

 private:
  int32_t number_;
};

// ---------------------------------------------------------------------------
// Test hooks
// ---------------------------------------------------------------------------

// Runs fn on a fresh thread registered as slot (its id, value slots and
// va buffers), waits for it, then gives the slot back as it was. An
// exception fn throws is thrown again on the caller.
void Sys_RunAsThreadSlot(int32_t slot, const std::function<void()>& fn);
// Forgets every slot but the caller's main registration, recreates the
// events in their start states and clears the flags and masks. Threads the
// test started must have ended.
void Sys_ResetThreadsForTest();
// Lets parked threads go on (they return from their check point).
void Sys_ClearThreadsSuspendedForTest();
