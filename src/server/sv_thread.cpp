// The server thread and the server frame: the main thread starts a 50-ms
// frame when one is due (SV_Frame, SV_RunFrames), the server thread runs the
// game frame and builds the snapshot, the client takes it
// (SV_WaitForSnapshot), and any main-thread change of what the server
// thread reads first parks it (SV_WaitServer).
//
// The frame words below are read by both threads. Frame done, the
// accumulator, the pacing deadline and the client display time change
// together under critical section 10; the others are single words whose
// order the claim word and the three events carry.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bgame/bg_player_state.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "database/db_transient.h"
#include "game/g_frame.h"
#include "game/g_lifecycle.h"
#include "game/g_public.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_public.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"
#include "server/sv_snapshot.h"
#include "server/sv_public.h"

namespace {

SvFrameWords g_words;

bool paused() { return Com_IsPaused() != 0; }

// A wait of either thread: pending hand-overs keep moving meanwhile (the
// transient-zone pause on the server thread, the fatal path's park on
// both).
//
// The thread spends most of its life in these waits (between maps it waits
// for good), so a wait that lasts gives the processor back: it blocks until
// something the waits look at changes (the claim, the events, the deadline,
// a reset, the saves, the quit from the main thread; the transient pause,
// the database letting the server go and the fatal path's suspension
// through Sys_WakeServerWaits: each such change wakes it) or until a
// time-out, for whatever else may change. The time-out starts short and
// doubles while nothing happens, and a wait for the pacing deadline wakes
// at it. Under the virtual clock, which tests drive, the time-out stays
// short instead, as the deadline moves with the test and not with real
// time.
//
// A wait blocks from its first look on: every hand-over it waits for wakes
// it, so a round of yields before the block would only catch what the wake
// brings anyway, each yield a system call and a pass through the
// scheduler, over a wait that mostly lasts the main thread's frame.
constexpr auto WAIT_POLL = std::chrono::microseconds(200);
constexpr uint32_t WAIT_FIRST_BLOCK_MS = 1;
constexpr uint32_t WAIT_LONGEST_BLOCK_MS = 256;

struct ServerWake {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t count = 0;  // under the mutex
};
// Never destroyed: the server thread is never joined, and may still wait on
// it while the process's static objects go at exit.
ServerWake& serverWake() {
  static ServerWake* wake = new ServerWake;
  return *wake;
}

// Main thread: something a server-thread wait looks at changed.
void wakeServerThread() {
  ServerWake& w = serverWake();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    ++w.count;
  }
  w.changed.notify_all();
}

uint64_t wakeCount() {
  ServerWake& w = serverWake();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.count;
}

// Blocks until a wake after `seen` or `timeout` has passed (real time).
void blockUntilWoken(uint64_t seen, std::chrono::microseconds timeout) {
  ServerWake& w = serverWake();
  std::unique_lock<std::mutex> lock(w.mutex);
  w.changed.wait_for(lock, timeout, [&w, seen] { return w.count != seen; });
}

// Milliseconds until the pacing deadline (0 when none or past).
uint32_t msUntilDeadline() {
  const uint32_t deadline = Sys_GetServerDeadline();
  if (deadline == 0) return 0;
  const int32_t left = static_cast<int32_t>(deadline - Sys_Milliseconds());
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// The quit: once asked, the thread stops at its next wait for good, so that
// the shutdown's last steps (the dvars among them) free nothing it reads.
std::atomic<bool> g_quitAsked{false};
std::atomic<bool> g_quitParked{false};
std::atomic<bool> g_threadStarted{false};

void parkForQuitIfAsked() {
  if (!g_quitAsked.load()) return;
  g_quitParked.store(true);
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// `byTime`: the condition can also come true by time alone, at the pacing
// deadline.
template <typename Done>
void serverThreadWaitUntil(Done done, bool byTime = false) {
  uint32_t blockMs = WAIT_FIRST_BLOCK_MS;
  // Read before each look at the condition: a change made after the look
  // comes with a wake that moves the count past it, and the block below
  // then ends at once.
  uint64_t seen = wakeCount();
  while ((parkForQuitIfAsked(), !done())) {
    Sys_CheckSuspended();
    // A pause point: parked while the transient manager asks for it. One
    // passed without a request still tells the manager that the server has
    // seen its last operation (it waits for that before its next one). The
    // park itself stays behind the request check: entering the handshake on
    // every pass would let the manager take a thread that is just leaving
    // for a parked one.
    if (Sys_IsTransientPauseRequested())
      SV_TransientPausePoint();
    else
      DB_ClearTransientPendingOp();
    if (ShimClock_IsVirtual()) {
      blockUntilWoken(seen, WAIT_POLL);
    } else {
      uint32_t ms = blockMs;
      if (byTime) ms = std::max<uint32_t>(1, std::min(ms, msUntilDeadline()));
      blockUntilWoken(seen, std::chrono::milliseconds(ms));
      blockMs = std::min(blockMs * 2, WAIT_LONGEST_BLOCK_MS);
    }
    seen = wakeCount();
  }
}

bool canBeginServerWork() { return Sys_TryBeginServerWork(0) || g_words.resetRequest.load(); }

// The start and end stamps of the cycle: the time-stamp counter counts
// microseconds-exact work on the virtual clock and on hardware alike.
uint64_t stamp() { return ShimClock_TimeStamp(); }
double stampToMs(uint64_t ticks) {
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(ShimClock_VirtualTimeStampRate);
}

void resetPath() {
  g_words.workTime.store(0);
  g_words.frameDone.store(false);
  g_words.resetRequest.store(false);
}

// The saves the frame queued are written before the next frame, so that each
// holds the game as this frame left it; but a save's client part reads the
// client game's entities and effects, which the main thread's client frame
// changes meanwhile. So the server thread ends its work and waits, and the
// main thread writes the saves with the server held (writeHandedSaves).
void handSavesToMainThread() {
  if (SV_Static()->saveRequestCount == 0) return;
  Sys_EndServerWork();
  g_words.savesHanded.store(true);
  serverThreadWaitUntil([] { return !g_words.savesHanded.load() || g_words.resetRequest.load(); });
}

// One cycle of the server thread (steps 3.1 to 3.10).
void serverCycle() {
  g_words.busy.store(false);
  Sys_EndServerWork();
  serverThreadWaitUntil(canBeginServerWork);
  if (g_words.resetRequest.load()) {
    resetPath();
    return;
  }
  const uint64_t t0 = stamp();
  g_words.busy.store(true);
  SV_PreFrame();
  SV_RunGameFrame(0, 0);
  Sys_EndServerWork();
  const uint64_t t1 = stamp();

  serverThreadWaitUntil([] { return Sys_IsSnapshotTakenEventSet() || g_words.resetRequest.load(); });
  for (;;) {
    Sys_EnterCriticalSection(CRITSECT_SERVER_FRAME);
    if (Sys_ServerDeadlinePassed() || g_words.resetRequest.load()) break;
    Sys_LeaveCriticalSection(CRITSECT_SERVER_FRAME);
    serverThreadWaitUntil(
        [] {
          const uint32_t deadline = Sys_GetServerDeadline();
          return deadline == 0 || static_cast<int32_t>(Sys_Milliseconds() - deadline) >= 0 ||
                 g_words.resetRequest.load();
        },
        true);
  }
  g_words.frameDone.store(true);
  Sys_LeaveCriticalSection(CRITSECT_SERVER_FRAME);

  serverThreadWaitUntil([] { return Sys_IsServerPublishEventSet() || g_words.resetRequest.load(); });
  serverThreadWaitUntil(canBeginServerWork);
  if (g_words.resetRequest.load()) {
    resetPath();
    return;
  }
  const uint64_t t2 = stamp();
  Sys_ResetSnapshotTakenEvent();
  SV_SendClientSnapshots();
  g_words.busy.store(false);
  Sys_SetSnapshotReadyEvent();
  const uint64_t t3 = stamp();
  g_words.workTime.store(static_cast<int32_t>(stampToMs((t1 - t0) + (t3 - t2)) + 0.5));
  handSavesToMainThread();
}

// Main thread: the park handshake inside its waits.
void answerParkRequest() {
  if (!g_words.parkRequest.load()) return;
  g_words.parkRequest.store(false);
  g_words.parkAcknowledge.store(true);
  while (g_words.parkAcknowledge.load()) std::this_thread::yield();
}

void releaseServer() {
  SV_Static()->released = true;
  Sys_ReleaseServer();
  wakeServerThread();
}

// Main thread: the saves the server thread handed over. The server thread
// has ended its work and waits, so the hold is immediate; a server the main
// thread already holds stays held.
void writeHandedSaves() {
  if (!g_words.savesHanded.load()) return;
  const bool released = SV_Static()->released;
  if (released)
    while (!Sys_TryHoldServer()) answerParkRequest();
  g_words.savesHanded.store(false);
  SV_ProcessSaveRequests();
  if (released) Sys_ReleaseServer();
  wakeServerThread();
}

// Main thread: the end of its current slice of the snapshot wait. Real time:
// under the virtual clock the game's milliseconds stand still while the
// main thread waits, and the slice is what brings it back to the errors,
// the park requests and the saves the server thread may be waiting on.
std::chrono::steady_clock::time_point g_snapshotSliceEnd;
constexpr auto SNAPSHOT_WAIT_SLICE = std::chrono::milliseconds(1);

uint32_t snapshotReadyOrSliceOver() {
  return Sys_IsSnapshotReadyEventSet() || std::chrono::steady_clock::now() >= g_snapshotSliceEnd ? 1u : 0u;
}

// The frame's worker jobs keep moving while the main thread waits for the
// snapshot: it runs them itself until the snapshot is ready or 1 ms has
// passed, and sleeps when there are none (the server thread's hand-over
// ends that sleep at once).
void runWorkerCmdsForSnapshot() {
  g_snapshotSliceEnd = std::chrono::steady_clock::now() + SNAPSHOT_WAIT_SLICE;
  R_ProcessWorkerCmdsUntil(snapshotReadyOrSliceOver, 1);
}

bool runningServer() { return SV_Dvars().sv_running && SV_Dvars().sv_running->current.enabled; }

}  // namespace

SvFrameWords* SV_FrameWords() { return &g_words; }

void SV_ResetFrameWords() {
  g_words.serverTime.store(0);
  g_words.accumulator.store(0);
  g_words.frameInProgress.store(false);
  g_words.frameDone.store(false);
  g_words.busy.store(false);
  g_words.workTime.store(0);
  g_words.clientWaitTime.store(0);
  g_words.throttled.store(false);
  g_words.msecUntilNextFrame.store(0);
  g_words.parkRequest.store(false);
  g_words.parkAcknowledge.store(false);
  g_words.clientDisplayTime.store(0);
  g_words.savesHanded.store(false);
}

// ---------------------------------------------------------------------------
// The server thread
// ---------------------------------------------------------------------------

void SV_InitServerThread() {
  g_quitAsked.store(false);
  g_quitParked.store(false);
  Sys_SetServerWaitWakeHook(wakeServerThread);
  if (!Sys_SpawnServerThread(SV_ServerThread)) Sys_Error("Failed to create server thread");
  g_threadStarted.store(true);
}

void SV_StopServerThreadForQuit() {
  if (!g_threadStarted.load()) return;
  g_quitAsked.store(true);
  wakeServerThread();
  // The thread reaches a wait within a frame; real time bounds the wait so
  // that a thread stuck elsewhere cannot hold the quit up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!g_quitParked.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SV_ServerThread(uint32_t) {
  Sys_MarkEngineThread();
  for (;;) {
    try {
      ComErrorRecoveryPoint recovery;
      Sys_ResetServerThreadSync();
      Dvar_SetAllowedFlags(~0u);
      for (;;) serverCycle();
    } catch (const ComErrorUnwind&) {
      // The main thread finishes the error (Com_CheckError); the thread
      // starts over waiting to be claimed.
      Sys_EndServerWork();
    }
  }
}

void SV_ClearThreadFrameFlag() {
  if (!Sys_IsMainThread()) Sys_EndServerWork();
}

void SV_PreFrame() {
  G_PreFrame();
}

int32_t SV_RunGameFrame(int32_t restart, int32_t flag) {
  // From this time on a frame's input is the peer's as much as this
  // machine's: the frame waits for it.
  if (G_GetTime() >= SV_COOP_SYNC_START_MSEC) SV_CoopSetSyncActive();
  // The client's queued texts and new user commands run before the frame
  // (in a co-op session its input frames carry them instead).
  if (!SV_CoopIsActive()) SV_DeliverLocalCommands(0);
  const int32_t result = G_RunFrame(restart, flag);
  // The game asks for its frame history once the level runs.
  if (result == 1 && !restart) G_RecordFrameHistory();
  // What the frame changed of each player's data reaches its client.
  for (int32_t c = 0; c < SV_GetLocalClientCount() && c < SV_MAX_LOCAL_CLIENTS; ++c) SV_CoopSendPlayerDataChanges(c);
  SV_CoopClearSyncActive();
  return result;
}

bool SV_ReliableBacklogFull() { return g_words.reliableBacklogFull.load(); }

bool SV_IsFrameInProgress() { return g_words.frameInProgress.load(); }
int32_t SV_GetMsecUntilNextFrame() { return g_words.msecUntilNextFrame.load(); }

void SV_ResetServerThread() {
  g_words.resetRequest.store(true);
  Sys_ResetServerThreadSync();
  g_words.busy.store(false);
  g_words.frameDone.store(false);
  g_words.frameInProgress.store(false);
  SV_ClearLevelScratch();
  SV_Level()->state = SS_GAME;
  CL_StartClientGameLevel(0);
  g_words.serverTime.store(G_GetTime());
  wakeServerThread();
}

void SV_StartServerTime(int32_t gameTime) {
  G_SetTimeHook(SV_Level()->checksum, gameTime);
  g_words.accumulator.store(SV_FRAME_MSEC - 1);
  g_words.clientDisplayTime.store(G_GetTime());
  SV_SendClientSnapshots();
}

void SV_ParkMainThread() {
  if (Sys_IsMainThread()) return;
  g_words.parkRequest.store(true);
  while (!g_words.parkAcknowledge.load()) Sys_Sleep(1);
}

bool SV_UnparkMainThread() {
  if (Sys_IsMainThread()) return true;
  g_words.parkAcknowledge.store(false);
  return false;
}

bool SV_IsLocalClientActive() { return CL_IsLocalClientActive(0); }

// ---------------------------------------------------------------------------
// The main thread's side
// ---------------------------------------------------------------------------

void SV_Frame(int32_t msec) {
  if (!runningServer()) {
    SV_CoopReadPackets();
    return;
  }
  writeHandedSaves();
  if (!SV_IsLocalClientActive()) {
    SV_WaitServer();
    Com_CheckError();
    SV_CoopReadPackets();
    return;
  }
  if (SV_ProcessPendingLoad()) {
    SV_CoopReadPackets();
    return;
  }
  if (SV_CoopTakePendingError()) return;
  if (SV_CoopMainFrameChecks()) {
    // The game's own time belongs to the server thread, which may be inside
    // a frame now: the main thread goes by the time of the last started
    // frame.
    if (g_words.serverTime.load() >= SV_COOP_SYNC_START_MSEC) SV_CoopFrame();
    if (paused() || SV_CoopIsLoading()) {
      SV_WaitServer();
      Com_CheckError();
      // The server thread is held now (or was never released): the game is
      // the main thread's until the next release.
      G_PauseStep();
      if (SV_IsFrameInProgress()) return;
      if (SV_Static()->saveRequestCount == 0 || !g_words.busy.load()) {
        SV_ProcessSaveRequests();
        return;
      }
    }
  }
  g_words.msecUntilNextFrame.store(SV_FRAME_MSEC - g_words.accumulator.load());
  SV_RunFrames(msec);
  if (g_words.accumulator.load() != 0) g_words.msecUntilNextFrame.store(SV_FRAME_MSEC - g_words.accumulator.load());
}

void SV_RunFrames(int32_t msec) {
  ServerStatic& svs = *SV_Static();
  if (!svs.released) releaseServer();
  if (g_words.frameInProgress.load()) return;
  g_words.accumulator.fetch_add(msec);
  if (g_words.serverTime.load() > SV_SERVER_TIME_WRAP) {
    Com_EndGameToFrontEnd("EXE_SERVERRESTARTTIMEWRAP");
    return;
  }
  Sys_EnterCriticalSection(CRITSECT_SERVER_FRAME);
  const int32_t left = SV_FRAME_MSEC - g_words.accumulator.load();
  const bool throttled = g_words.throttled.load();
  if (left > 0 && !g_words.frameDone.load() &&
      g_words.serverTime.load() - left >= g_words.clientDisplayTime.load()) {
    Sys_ResetServerPublishEvent();
    Sys_SetServerDeadline(throttled ? 0 : static_cast<uint32_t>(left));
    g_words.clientDisplayTime.store(g_words.serverTime.load() - left);
    Sys_LeaveCriticalSection(CRITSECT_SERVER_FRAME);
    wakeServerThread();
    return;
  }
  g_words.serverTime.fetch_add(SV_FRAME_MSEC);
  g_words.accumulator.store(left <= 0 ? g_words.accumulator.load() - SV_FRAME_MSEC : 0);
  g_words.frameInProgress.store(true);
  // Frames never run back to back: the time beyond one frame is dropped.
  if (paused() || SV_ReliableBacklogFull() || g_words.accumulator.load() >= SV_FRAME_MSEC)
    g_words.accumulator.store(0);
  if (!svs.released) releaseServer();
  if (g_words.frameDone.load()) {
    g_words.frameDone.store(false);
    Sys_SetServerDeadline(throttled ? 0 : static_cast<uint32_t>(SV_FRAME_MSEC - g_words.accumulator.load()));
  } else {
    Sys_SetServerDeadline(0);
  }
  Sys_LeaveCriticalSection(CRITSECT_SERVER_FRAME);
  g_words.clientDisplayTime.store(g_words.serverTime.load() - SV_FRAME_MSEC + g_words.accumulator.load());
  wakeServerThread();
}

void SV_WaitServer() {
  ServerStatic& svs = *SV_Static();
  if (!svs.released) return;
  svs.released = false;
  Sys_RequestServerStop();
  if (!g_words.resetRequest.load()) Sys_ResetServerPublishEvent();
  if (!g_words.frameInProgress.load()) {
    CriticalSectionScope lock(CRITSECT_SERVER_FRAME);
    if (g_words.frameDone.load()) {
      g_words.frameDone.store(false);
      g_words.accumulator.store(0);
      g_words.clientDisplayTime.store(g_words.serverTime.load());
      g_words.frameInProgress.store(true);
      g_words.serverTime.fetch_add(SV_FRAME_MSEC);
    }
  }
  while (!Sys_TryHoldServer()) {
    answerParkRequest();
    DB_FinishZoneLoadsIfDone();
    DB_TransientServerWait();
  }
}

void SV_WaitForSnapshot() {
  g_words.frameInProgress.store(false);
  const uint32_t start = Sys_Milliseconds();
  while (!Sys_IsSnapshotReadyEventSet()) {
    Com_CheckError();
    // A server thread that waits for its saves to be written sends nothing.
    writeHandedSaves();
    if (!SV_Static()->released) releaseServer();
    bool changed = !Sys_IsServerPublishEventSet();
    Sys_SetServerPublishEvent();
    {
      CriticalSectionScope lock(CRITSECT_SERVER_FRAME);
      if ((!g_words.frameDone.load() || g_words.throttled.load()) && Sys_GetServerDeadline() != 0) {
        Sys_SetServerDeadline(0);
        changed = true;
      }
    }
    if (changed) wakeServerThread();
    if (g_words.parkRequest.load()) {
      g_words.parkRequest.store(false);
      g_words.parkAcknowledge.store(true);
      while (g_words.parkAcknowledge.load() && !Sys_IsSnapshotReadyEventSet()) std::this_thread::yield();
    }
    DB_FinishZoneLoadsIfDone();
    DB_TransientServerWait();
    runWorkerCmdsForSnapshot();
  }
  Sys_ResetSnapshotReadyEvent();
  g_words.clientWaitTime.store(static_cast<int32_t>(Sys_Milliseconds() - start));
  Sys_ResetServerPublishEvent();
  {
    CriticalSectionScope lock(CRITSECT_SERVER_FRAME);
    g_words.frameDone.store(false);
    Sys_SetServerDeadline(g_words.throttled.load()
                              ? 0
                              : static_cast<uint32_t>(SV_FRAME_MSEC - g_words.accumulator.load()));
  }
  g_words.snapshotsTaken.fetch_add(1);
  Sys_SetSnapshotTakenEvent();
  wakeServerThread();
}

int32_t SV_AdjustFrameMsec(int32_t msec) {
  g_words.throttled.store(false);
  const int32_t workTime = g_words.workTime.load();
  if (!paused() && workTime != 0) {
    const int32_t over = msec - g_words.clientWaitTime.load();
    if (over > 0) {
      const float counted = static_cast<float>(std::min(workTime, SV_MAX_COUNTED_WORK_MSEC));
      int32_t n = static_cast<int32_t>((static_cast<float>(over) * 50.0f) / (Com_GetTimeScaleProduct() * counted));
      n = std::max(n, 1);
      if (n < msec) {
        msec = n;
        g_words.throttled.store(true);
      }
    }
  }
  g_words.clientWaitTime.store(0);
  return msec;
}
