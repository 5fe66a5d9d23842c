// Cinematic playback: the request records and their hand-over, the
// cinematic thread's loop and update, the frame step, seeking, the
// level-selection preload and the save-game record.
#include "client/cl_cinematic.h"
#include "client/cl_services.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "client/cl_cinematic_local.h"
#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/files/fs_rawpath.h"
#include "core/memory/mem_alloc.h"
#include "core/memory/physmem.h"
#include "core/print.h"
#include "core/stringtable.h"
#include "cgame/cg_cinematic_hooks.h"
#include "game/g_cinematic_hooks.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/event.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"

namespace {

CinematicState g_cin;
// Wakes the thread when it waits with nothing to do; made once.
ShimEvent* g_wake;
bool g_threadSpawned;

constexpr uint32_t THREAD_PASS_MS = 15;
constexpr const char* FILLER_LOAD = "filler_load";
constexpr const char* LEVEL_SELECT_TABLE = "video/LevelSelectBinks.csv";
// Usage tag and allocation type of the preload block in physical memory.
constexpr int32_t PRELOAD_USAGE_TAG = 1028;
constexpr int32_t PRELOAD_ALLOC_TYPE = 1;
constexpr uint32_t PRELOAD_ALIGNMENT = 4096;
constexpr uint32_t ARENA_ALIGNMENT = 32;

void wake() {
  if (g_wake) ShimEvent_Set(g_wake);
}

void copyName(char* destination, const char* source) {
  std::snprintf(destination, CINEMATIC_NAME_SIZE, "%s", source ? source : "");
}

bool sameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void writeRequest(const char* name, uint32_t flags, uint32_t startTime, float volume) {
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC_REQUEST);
    copyName(g_cin.request.name, name);
    g_cin.request.flags = flags;
    g_cin.request.startTime = startTime;
    g_cin.request.volume = volume;
    g_cin.request.pending = 1;
  }
  wake();
}

uint32_t callerRequestFlags() {
  CriticalSectionScope hold(CRITSECT_CINEMATIC_REQUEST);
  return g_cin.request.flags;
}

bool handoverPending() {
  CriticalSectionScope hold(CRITSECT_CINEMATIC_HANDOVER);
  return g_cin.handover.pending != 0;
}

void setCurrent(const char* name, uint32_t time, uint32_t seekFrame) {
  CriticalSectionScope hold(CRITSECT_CINEMATIC_CURRENT);
  copyName(g_cin.currentName, name);
  g_cin.currentTime = time;
  g_cin.seekFrame = seekFrame;
}

void waitForLibrary(Bink* bink) {
  while (BinkWait(bink)) Sys_Sleep(1);
}

// ---- the thread ----

void publish() {
  CinematicSaveInfo info{};
  bool fromQueue = false;
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC_QUEUED);
    if (g_cin.queued.name[0]) {
      copyName(info.name, g_cin.queued.name);
      info.flags = g_cin.queued.flags;
      info.volume = g_cin.queued.volume;
      info.time = 0;
      fromQueue = true;
    }
  }
  if (!fromQueue) {
    uint32_t startTime = 0;
    {
      CriticalSectionScope hold(CRITSECT_CINEMATIC_REQUEST);
      copyName(info.name, g_cin.request.name);
      info.flags = g_cin.request.flags;
      startTime = g_cin.request.startTime;
      info.volume = g_cin.request.volume;
    }
    CriticalSectionScope playback(CRITSECT_CINEMATIC);
    CriticalSectionScope current(CRITSECT_CINEMATIC_CURRENT);
    if (sameName(info.name, g_cin.currentName))
      info.time = g_cin.bink.load() ? g_cin.currentTime : 0;
    else
      info.time = startTime;
  }
  // What plays only while loading is never worth restoring.
  if ((info.flags & CINEMATIC_NOT_SAVED) || sameName(info.name, FILLER_LOAD)) info.name[0] = '\0';
  CriticalSectionScope hold(CRITSECT_CINEMATIC_PUBLIC_INFO);
  g_cin.publicInfo = info;
}

bool preloadWanted() {
  return g_cin.preloadBlock.load() && g_cin.preloadAllowed.load() && g_cin.preloadRequested.load() &&
         g_cin.preloadCount.load() == 0;
}

void preloadStep() {
  if (!preloadWanted()) return;
  g_cin.preloadRunning = 1;
  g_cin.preloadArena = {g_cin.preloadBlock.load(), 0, CINEMATIC_PRELOAD_MEMORY_SIZE};
  const StringTable* table = g_cin.levelSelectTable.load();
  const int32_t rows = table ? StringTable_GetRowCount(table) : 0;
  for (int32_t row = 0; row < rows && !g_cin.preloadAbort.load(); ++row) {
    // The list holds 32 videos; later rows play from disk.
    if (g_cin.preloadCount.load() >= CINEMATIC_MAX_PRELOADED) break;
    const char* name = StringTable_GetColumnValueForRow(table, row, 0);
    if (!name || !name[0]) continue;
    char path[CINEMATIC_NAME_SIZE];
    if (!FS_BuildRawPath(path, sizeof(path), FS_RAW_PATH_VIDEO, name, ".bik")) continue;
    FILE* file = FS_FileOpen(path, "rb");
    if (!file) continue;
    const int64_t length = FS_FileGetLength(file);
    CinematicArena& arena = g_cin.preloadArena;
    const uint64_t start = (uint64_t{arena.used} + ARENA_ALIGNMENT - 1) & ~uint64_t{ARENA_ALIGNMENT - 1};
    if (length <= 0) {
      FS_FileClose(file);
      continue;
    }
    // A video too large for what is left of the block plays from disk
    // instead of ending the program.
    if (start + static_cast<uint64_t>(length) > arena.size) {
      Com_Printf(CON_CHANNEL_SYSTEM, "Not preloading %s: %lld bytes do not fit in the %u bytes left\n", path,
                 static_cast<long long>(length),
                 static_cast<uint32_t>(arena.size - (start < arena.size ? start : arena.size)));
      FS_FileClose(file);
      continue;
    }
    uint8_t* data = static_cast<uint8_t*>(CIN_ArenaAlloc(&arena, static_cast<uint32_t>(length), true));
    const size_t got = FS_FileRead(data, static_cast<size_t>(length), file);
    FS_FileClose(file);
    if (got != static_cast<size_t>(length)) continue;
    CriticalSectionScope hold(CRITSECT_CINEMATIC_HANDOVER);
    CinematicPreloadEntry& entry = g_cin.preloaded[g_cin.preloadCount.load()];
    copyName(entry.path, path);
    entry.data = data;
    entry.length = static_cast<uint64_t>(length);
    g_cin.preloadCount.fetch_add(1);
  }
  g_cin.preloadArena.base = nullptr;
  g_cin.preloadRequested = 0;
  g_cin.preloadRunning = 0;
}

void stepPause(Bink* bink, bool heldStep, int32_t shown) {
  const int32_t wanted = g_cin.pauseState.load();
  if (wanted == g_cin.appliedPauseState) return;
  if (heldStep && shown <= 0) return;
  if ((wanted == CINEMATIC_PLAYING) != (g_cin.appliedPauseState == CINEMATIC_PLAYING))
    BinkPause(bink, wanted != CINEMATIC_PLAYING);
  g_cin.appliedPauseState = wanted;
}

void decodeFrame(Bink* bink, int32_t shown) {
  const int32_t target = (shown & 1) ^ 1;
  // The renderer must be done with the frame that last showed the buffer.
  // A wait for the render thread's work, not the video's time: under a
  // virtual clock it must not move the clock the video is paced by.
  while (static_cast<int32_t>(RB_GetBackendFrameCount() - g_cin.bufferFence[target].load()) < 0)
    ShimClock_SleepReal(1);
  R_Cinematic_LockFrameBuffers();
  if (BinkDoFrame(bink) == 0) g_cin.lastDecodedBuffer = g_cin.frameBuffers.frameNum;
  R_Cinematic_UnlockFrameBuffers();
}

uint32_t framesFor(const Bink* bink, uint32_t ms) {
  return static_cast<uint32_t>(static_cast<double>(bink->frameRate) / bink->frameRateDiv / 1000.0 * ms + 0.5);
}

// The frame step; false when the video has ended.
bool updateBink() {
  Bink* bink = g_cin.bink.load();
  const uint32_t flags = g_cin.activeRequest.flags;
  const bool heldStep = (callerRequestFlags() & CINEMATIC_HELD_STEP) != 0;
  const int32_t shown = g_cin.frameBuffers.frameNum;
  stepPause(bink, heldStep, shown);
  bool decode;
  if (heldStep && shown == 0)
    decode = !BinkWait(bink);
  else if (g_cin.appliedPauseState != CINEMATIC_PLAYING)
    decode = false;
  else
    decode = !BinkWait(bink);
  if (decode) {
    decodeFrame(bink, shown);
    const bool atLast = bink->frameNum >= bink->frames;
    if (flags & CINEMATIC_LOOP_FROM_TIME) {
      if (atLast) {
        CIN_StartReading();
        waitForLibrary(bink);
        BinkGoto(bink, BinkGetKeyFrame(bink, framesFor(bink, g_cin.activeRequest.startTime), BINK_KEY_NEAREST),
                 BINK_GOTO_QUICK);
      } else {
        BinkNextFrame(bink);
      }
    } else if (atLast && !(flags & CINEMATIC_LOOP)) {
      // The end: the last frame stays.
    } else if (atLast && !(flags & CINEMATIC_IN_MEMORY)) {
      CIN_StartReading();
      waitForLibrary(bink);
      BinkGoto(bink, 1, BINK_GOTO_QUICK);
    } else {
      BinkNextFrame(bink);
    }
    g_cin.currentFrame = bink->frameNum;
    // Sounds the level queued for this frame (or one already passed) start.
    SND_StartCinematicSounds(static_cast<int32_t>(bink->frameNum));
  }
  if (bink->frameNum >= bink->frames && bink->lastFrameNum >= bink->frames &&
      !(flags & (CINEMATIC_LOOP | CINEMATIC_LOOP_FROM_TIME))) {
    CIN_StopReading();
    return false;
  }
  BinkRealtime realtime{};
  BinkGetRealtime(bink, &realtime);
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC_CURRENT);
    g_cin.currentTime =
        realtime.frameNum > g_cin.seekFrame
            ? static_cast<uint32_t>(uint64_t{realtime.frameNum} * realtime.frameRateDiv * 1000 / realtime.frameRate)
            : 0;
  }
  CinematicReadFill fill{};
  fill.inMemory = (flags & (CINEMATIC_IN_MEMORY | CINEMATIC_PRELOADED)) != 0;
  fill.bufferSize = realtime.readBufferSize;
  fill.bufferUsed = realtime.readBufferUsed;
  fill.bufferFull = realtime.readBufferFull != 0;
  fill.framesLeft = realtime.framesLeft;
  fill.frameRate = realtime.frameRate;
  fill.frameRateDiv = realtime.frameRateDiv;
  const int32_t percent = R_Cinematic_ReadFillPercent(fill);
  if (R_Cinematic_ShouldRead(g_cin.backgroundReading, percent))
    CIN_StartReading();
  else
    CIN_StopReading();
  return true;
}

void takeActiveRequest() {
  CinematicRequest& active = g_cin.activeRequest;
  if (!active.pending) return;
  // A preloaded video waits until the preload has something.
  if ((active.flags & CINEMATIC_PRELOADED) && g_cin.preloadCount.load() == 0) return;
  active.pending = 0;
  char name[CINEMATIC_NAME_SIZE];
  copyName(name, active.name);
  uint32_t startFrame = 0;
  if (char* colon = std::strchr(name, ':')) {
    *colon = '\0';
    startFrame = static_cast<uint32_t>(std::strtoul(colon + 1, nullptr, 10));
  }
  g_cin.startPending = 0;
  if (g_cin.bink.load() && startFrame) {
    bool same;
    {
      CriticalSectionScope hold(CRITSECT_CINEMATIC_CURRENT);
      same = sameName(name, g_cin.currentName);
    }
    if (same) {
      const uint32_t key = R_Cinematic_SeekToFrame(startFrame);
      if (key) {
        CriticalSectionScope hold(CRITSECT_CINEMATIC_CURRENT);
        g_cin.currentTime = 0;
        g_cin.seekFrame = key;
        return;
      }
      name[0] = '\0';
      CIN_MarkFinished();
    }
  }
  const bool wasOpen = g_cin.bink.load() != nullptr;
  R_Cinematic_CloseFile();
  if (wasOpen) g_cin.binkArena.base = nullptr;
  if (!name[0]) {
    setCurrent("", 0, 0);
    return;
  }
  uint32_t seek = startFrame;
  const uint32_t startTime = (active.flags & CINEMATIC_LOOP_FROM_TIME) ? 0 : active.startTime;
  if (R_Cinematic_Open(name, active.flags, startTime, &seek, active.volume))
    setCurrent(name, 0, seek);
  else
    setCurrent("", 0, 0);
}

void update() {
  preloadStep();
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC_HANDOVER);
    if (g_cin.handover.pending) {
      g_cin.activeRequest = g_cin.handover;
      g_cin.requestId.fetch_add(1);
      g_cin.handover.pending = 0;
      g_cin.lastDecodedBuffer = -1;
    }
  }
  takeActiveRequest();
  if (g_cin.bink.load() && !updateBink() && g_cin.finishedId.load() != g_cin.requestId.load()) {
    CIN_MarkFinished();
    if (g_cin.activeRequest.flags & CINEMATIC_NOT_SAVED)
      R_Cinematic_StartPlaybackEx(FILLER_LOAD, CINEMATIC_LOOP, 0, 1.0f);
  }
}

void threadMain(uint32_t) {
  for (;;) {
    Sys_CheckSuspended();
    // An idle player waits for a request instead of passing every 15 ms.
    if (R_Cinematic_IsIdle()) ShimEvent_Wait(g_wake, SHIM_INFINITE);
    const uint32_t start = Sys_Milliseconds();
    R_Cinematic_ThreadPass();
    // A pass that left nothing to do goes straight back to the wait.
    if (R_Cinematic_IsIdle()) continue;
    const uint32_t took = Sys_Milliseconds() - start;
    // The pause between passes waits for the video's time to come; under a
    // virtual clock it must not be what moves that clock (for every thread),
    // or a video would play out between two frames.
    ShimClock_SleepReal(took + 1 < THREAD_PASS_MS ? THREAD_PASS_MS - took : 1);
  }
}

void updateFrameHook(int32_t force) { R_Cinematic_UpdateFrame(force); }

}  // namespace

CinematicState& CIN_State() { return g_cin; }

void* CIN_ArenaAlloc(CinematicArena* arena, uint32_t size, bool preload) {
  const uint64_t start = (uint64_t{arena->used} + ARENA_ALIGNMENT - 1) & ~uint64_t{ARENA_ALIGNMENT - 1};
  const uint64_t end = start + size;
  if (!arena->base || end > arena->size) {
    arena->used = static_cast<uint32_t>(end > 0xFFFFFFFFull ? 0xFFFFFFFFull : end);
    const int32_t freeKb = static_cast<int32_t>((static_cast<int64_t>(arena->size) - static_cast<int64_t>(end)) / 1024);
    if (preload)
      Com_Error(ERR_FATAL,
                "CinematicHunk_Alloc failed for size %d bytes while allocating preloaded binks; only %d kilobytes free",
                static_cast<int32_t>(size), freeKb);
    Com_Error(ERR_FATAL, "CinematicHunk_Alloc failed for size %d bytes; only %d kilobytes free",
              static_cast<int32_t>(size), freeKb);
  }
  arena->used = static_cast<uint32_t>(end);
  return arena->base + start;
}

void CIN_MarkFinished() {
  g_cin.finishedId = g_cin.requestId.load();
  g_cin.finished = 1;
}

// ---- start-up and shutdown ----

void R_Cinematic_InitState() {
  R_Cinematic_ReleaseTextures();
  if (Bink* bink = g_cin.bink.load()) BinkClose(bink);
  if (g_cin.memoryBlock) Mem_VirtualFree(g_cin.memoryBlock);
  g_cin.~CinematicState();
  new (&g_cin) CinematicState{};
  g_cin.lastDecodedBuffer = -1;
  g_cin.stopId = 0;
  g_cin.finishedId = 1;
  g_cin.requestId = 1;
  g_cin.request.volume = 1.0f;
  // Fresh zero pages: the 25 MB cost nothing until a video is decoded
  // into them, where a cleared heap block may write every page.
  g_cin.memoryBlock = static_cast<uint8_t*>(Mem_VirtualAlloc(CINEMATIC_MEMORY_SIZE));
  g_cin.deferredRequest = CinematicSaveInfo{};
  g_cin.threadStarted = g_threadSpawned;
}

void R_Cinematic_Init() {
  R_Cinematic_InitState();
  static const RCinematicHooks hooks{updateFrameHook, R_Cinematic_BeforeDeviceReset, R_Cinematic_AfterDeviceReset,
                                     R_Cinematic_Shutdown, R_Cinematic_SyncStart};
  R_SetCinematicHooks(&hooks);
  // The game's cinematic builtins drive this playback; the game sits below
  // the client shell.
  static const GCinematicHooks game{
      .cinematicQueue = R_Cinematic_Queue,
      .cinematicStop =
          [] {
            R_Cinematic_ClearQueued();
            R_Cinematic_StopPlayback();
          },
      .cinematicSetPause = R_Cinematic_SetPauseState,
      .cinematicPlayingOrPending = [] { return R_Cinematic_IsPlaying() || R_Cinematic_IsPending(); },
      .cinematicOpen = R_Cinematic_IsOpen,
      .cinematicFrame = R_Cinematic_GetCurrentFrame,
      .cinematicTime = R_Cinematic_GetCurrentTime,
  };
  G_SetCinematicHooks(&game);
  // A map restart in the client game stops what plays; its timed sounds
  // follow the frame shown; its HUD starts, stops and draws the video.
  static const CgCinematicHooks clientGame{.stopPlayback = R_Cinematic_StopPlayback,
                                           .isPlaying = R_Cinematic_IsPlaying,
                                           .currentFrame = R_Cinematic_GetCurrentFrame,
                                           .startQueued = R_Cinematic_StartQueued,
                                           .isFinished = R_Cinematic_IsFinished,
                                           .isPending = R_Cinematic_IsPending,
                                           .drawFullscreen = R_Cinematic_DrawFullscreen,
                                           .drawLetterbox = R_Cinematic_DrawLetterboxBars};
  CG_SetCinematicHooks(&clientGame);
  // The shader preload may wait out a cinematic start ("r_preloadShadersAfterCinematic").
  static const ShaderUploadCinematicQuery preload{R_Cinematic_IsPending, R_Cinematic_IsFinished};
  ShaderUpload_SetCinematicQuery(&preload);
  if (g_threadSpawned) return;
  g_wake = ShimEvent_Create(false, false);
  if (!Sys_SpawnCinematicThread(threadMain)) {
    Com_PrintError(CON_CHANNEL_ERROR, "Could not start the cinematic thread\n");
    return;
  }
  g_threadSpawned = true;
  g_cin.threadStarted = true;
}

void R_Cinematic_Shutdown() {
  R_Cinematic_StopPlayback();
  R_Cinematic_UpdateFrame(1);
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC);
    R_Cinematic_CloseFile();
    R_Cinematic_ReleaseTextures();
    if (g_cin.memoryBlock) Mem_VirtualFree(g_cin.memoryBlock);
    g_cin.memoryBlock = nullptr;
    g_cin.binkArena = {};
  }
  R_Cinematic_AbortPreloadAndWait();
  R_Cinematic_ClearPreloadRequest();
  CriticalSectionScope hold(CRITSECT_CINEMATIC_HANDOVER);
  g_cin.preloadCount = 0;
  g_cin.preloadBlock = nullptr;
}

void R_Cinematic_CloseOnExit() {
  g_cin.preloadAbort = 1;
  CriticalSectionScope hold(CRITSECT_CINEMATIC);
  R_Cinematic_CloseFile();
}

// ---- requests ----

void R_Cinematic_StartPlayback(const char* name, uint32_t flags, uint32_t startTime) {
  R_Cinematic_StartPlaybackEx(name, flags, startTime, 1.0f);
}

void R_Cinematic_StartPlaybackEx(const char* name, uint32_t flags, uint32_t startTime, float volume) {
  g_cin.finished = 0;
  g_cin.startPending = 1;
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC_PAUSE);
    g_cin.pauseState = (flags & (CINEMATIC_START_HELD | CINEMATIC_HELD_STEP)) ? CINEMATIC_HELD : CINEMATIC_PLAYING;
  }
  writeRequest(name, flags, startTime, volume);
}

void R_Cinematic_StopPlayback() {
  // Sounds still waiting for frames of the stopped video never start.
  SND_ClearCinematicSounds();
  g_cin.startPending = 0;
  g_cin.stopId = g_cin.finishedId.load();
  g_cin.finished = 0;
  writeRequest("", 0, 0, 1.0f);
}

void R_Cinematic_Queue(const char* name, uint32_t flags, float volume) {
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC_QUEUED);
    copyName(g_cin.queued.name, name);
    g_cin.queued.flags = flags;
    g_cin.queued.volume = volume;
  }
  wake();
}

bool R_Cinematic_StartQueued() {
  CinematicQueued queued;
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC_QUEUED);
    queued = g_cin.queued;
    g_cin.queued = CinematicQueued{{}, 0, 1.0f};
  }
  if (!queued.name[0]) return false;
  R_Cinematic_StartPlaybackEx(queued.name, queued.flags, 0, queued.volume);
  return true;
}

void R_Cinematic_ClearQueued() {
  CriticalSectionScope hold(CRITSECT_CINEMATIC_QUEUED);
  g_cin.queued = CinematicQueued{{}, 0, 1.0f};
}

void R_Cinematic_SetPauseState(int32_t state, bool force) {
  CriticalSectionScope hold(CRITSECT_CINEMATIC_PAUSE);
  if (!force && g_cin.pauseState.load() == CINEMATIC_HELD) return;
  g_cin.pauseState = state;
}

int32_t R_Cinematic_GetPauseState() { return g_cin.pauseState.load(); }

bool R_Cinematic_IsFinished() { return g_cin.finished.load() && g_cin.stopId.load() != g_cin.finishedId.load(); }

bool R_Cinematic_IsPlaying() {
  if (R_Cinematic_IsFinished()) return false;
  CriticalSectionScope hold(CRITSECT_CINEMATIC_CURRENT);
  return g_cin.currentName[0] != '\0';
}

bool R_Cinematic_IsPending() { return g_cin.startPending.load() != 0; }

bool R_Cinematic_IsPaused() {
  const int32_t state = g_cin.pauseState.load();
  return state == CINEMATIC_PAUSED || state == CINEMATIC_HELD;
}

bool R_Cinematic_IsOpen() { return g_cin.bink.load() != nullptr; }

bool R_Cinematic_IsFillerLoad() {
  CriticalSectionScope hold(CRITSECT_CINEMATIC_CURRENT);
  return sameName(g_cin.currentName, FILLER_LOAD);
}

uint32_t R_Cinematic_GetCurrentFrame() { return g_cin.bink.load() ? g_cin.currentFrame.load() : 0; }

uint32_t R_Cinematic_GetCurrentTime() {
  if (!g_cin.bink.load()) return 0;
  CriticalSectionScope hold(CRITSECT_CINEMATIC_CURRENT);
  return g_cin.currentTime;
}

bool R_Cinematic_GetPlaying(char* buffer, int32_t size, uint32_t* outTime) {
  if (R_Cinematic_IsFinished()) return false;
  CriticalSectionScope hold(CRITSECT_CINEMATIC_CURRENT);
  if (!g_cin.currentName[0]) return false;
  if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", g_cin.currentName);
  if (outTime) *outTime = g_cin.currentTime;
  return true;
}

bool R_Cinematic_IsActiveForRenderer() {
  if (g_cin.handedThisFrame.load()) return true;
  CriticalSectionScope hold(CRITSECT_CINEMATIC_REQUEST);
  return g_cin.request.pending != 0;
}

// ---- renderer side ----

void R_Cinematic_UpdateFrame(int32_t force) {
  bool handed = false;
  uint32_t flags = 0;
  int32_t buffer;
  {
    CriticalSectionScope handover(CRITSECT_CINEMATIC_HANDOVER);
    {
      CriticalSectionScope request(CRITSECT_CINEMATIC_REQUEST);
      if (g_cin.request.pending) {
        g_cin.handedThisFrame = 1;
        g_cin.handover = g_cin.request;
        g_cin.request.pending = 0;
        handed = true;
        flags = g_cin.handover.flags;
      }
    }
    buffer = g_cin.handover.pending ? -1 : g_cin.lastDecodedBuffer.load();
  }
  if (handed) {
    wake();
    RB_FlushForCinematic();
  }
  g_cin.handedThisFrame = handed && !force && (flags & CINEMATIC_SYNC_START) ? 1 : 0;
  // Nothing of the cinematic thread waits for the render lock, so the wait
  // below holds it without risk.
  if (force) buffer = R_Cinematic_WaitForThread();
  R_Cinematic_BindTextures(buffer);
}

void R_Cinematic_SyncStart() {
  if (!g_cin.handedThisFrame.load()) return;
  R_Cinematic_BindTextures(R_Cinematic_WaitForThread());
}

int32_t R_Cinematic_WaitForThread() {
  // The thread takes a request within microseconds when it is not busy:
  // a few yields first spare the caller whole milliseconds of sleep.
  constexpr int32_t YIELDS_BEFORE_SLEEPING = 200;
  for (int32_t spins = 0; g_cin.threadStarted && handoverPending(); ++spins) {
    if (spins < YIELDS_BEFORE_SLEEPING) {
      std::this_thread::yield();
      continue;
    }
    if (Sys_IsMainThread()) Sys_CheckQuitRequest();
    Sys_Sleep(1);
  }
  CriticalSectionScope hold(CRITSECT_CINEMATIC);
  return g_cin.lastDecodedBuffer.load();
}

// ---- the thread ----

void R_Cinematic_ThreadPass() {
  publish();
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC);
    update();
  }
  publish();
}

bool R_Cinematic_IsIdle() {
  if (g_cin.bink.load() || preloadWanted()) return false;
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC_HANDOVER);
    if (g_cin.handover.pending) return false;
  }
  {
    CriticalSectionScope hold(CRITSECT_CINEMATIC_QUEUED);
    if (g_cin.queued.name[0]) return false;
  }
  CriticalSectionScope hold(CRITSECT_CINEMATIC);
  const CinematicRequest& active = g_cin.activeRequest;
  return !active.pending || ((active.flags & CINEMATIC_PRELOADED) && g_cin.preloadCount.load() == 0);
}

uint32_t R_Cinematic_SeekToFrame(uint32_t frame) {
  Bink* bink = g_cin.bink.load();
  if (!bink) return 0;
  const uint32_t key = BinkGetKeyFrame(bink, frame, BINK_KEY_NEXT);
  if (key < bink->frameNum) return 0;
  CIN_StartReading();
  waitForLibrary(bink);
  // Decoding starts 0.6 s early so that the key frame shows on time.
  const uint32_t early = static_cast<uint32_t>(uint64_t{bink->frameRate} * 600 / (uint64_t{bink->frameRateDiv} * 1000));
  BinkGoto(bink, key > early + 1 ? key - early : 1, BINK_GOTO_QUICK);
  g_cin.currentFrame = bink->frameNum;
  return key;
}

// ---- background reading ----

int32_t R_Cinematic_ReadFillPercent(const CinematicReadFill& fill) {
  if (fill.inMemory) return 100;
  constexpr uint32_t SMALL_BUFFER = 128 * 1024;
  constexpr uint32_t LARGE_BUFFER = 1u << 24;
  const bool small = fill.bufferSize >= 1 && fill.bufferSize <= SMALL_BUFFER;
  const uint64_t secondOfFrames =
      fill.frameRateDiv ? (uint64_t{fill.frameRate} + fill.frameRateDiv - 1) / fill.frameRateDiv : 0;
  // A small buffer near the end keeps reading: it cannot hold what is left.
  if (small && fill.framesLeft <= secondOfFrames) return 0;
  if (fill.bufferFull) return 100;
  if (fill.bufferSize >= LARGE_BUFFER) return static_cast<int32_t>(uint64_t{fill.bufferUsed} * 100 / LARGE_BUFFER);
  return 0;
}

bool R_Cinematic_ShouldRead(bool reading, int32_t percent) {
  if (reading) return percent <= 95;
  return percent < 50;
}

void CIN_StopReading() {
  if (!g_cin.backgroundReading) return;
  if (Bink* bink = g_cin.bink.load()) BinkControlReading(bink, false);
  g_cin.backgroundReading = false;
}

void CIN_StartReading() {
  if (g_cin.backgroundReading) return;
  Bink* bink = g_cin.bink.load();
  if (!bink || (g_cin.activeRequest.flags & (CINEMATIC_IN_MEMORY | CINEMATIC_PRELOADED))) return;
  BinkControlReading(bink, true);
  g_cin.backgroundReading = true;
}

// ---- save games ----

void R_Cinematic_SaveInfo(MemFile* file) {
  CriticalSectionScope hold(CRITSECT_CINEMATIC_PUBLIC_INFO);
  MemFile_WriteData(file, CINEMATIC_SAVE_INFO_SIZE, &g_cin.publicInfo);
}

void R_Cinematic_LoadInfo(MemFile* file) {
  CinematicSaveInfo info{};
  MemFile_ReadData(file, CINEMATIC_SAVE_INFO_SIZE, &info);
  // The name comes from a file: one that does not end inside its 256 bytes
  // is damaged, and a cut-down name would open some other video, so the
  // request is dropped.
  if (!std::memchr(info.name, '\0', CINEMATIC_NAME_SIZE)) {
    g_cin.deferredRequest = CinematicSaveInfo{};
    return;
  }
  g_cin.deferredRequest = info;
}

bool R_Cinematic_StartDeferred() {
  const CinematicSaveInfo info = g_cin.deferredRequest;
  if (!info.name[0]) return false;
  R_Cinematic_StartPlaybackEx(info.name, info.flags, info.time, info.volume);
  g_cin.deferredRequest = CinematicSaveInfo{};
  return true;
}

// ---- preload ----

void R_Cinematic_RequestPreload() {
  if (g_cin.preloadAbort.load() || g_cin.preloadCount.load() > 0) return;
  const StringTable* table = nullptr;
  StringTable_GetAsset(LEVEL_SELECT_TABLE, &table);
  g_cin.levelSelectTable = table;
  g_cin.preloadRequested = 1;
  wake();
}

void R_Cinematic_AllowPreload() {
  g_cin.preloadAllowed = 1;
  wake();
}

void R_Cinematic_AllocPreloadMemory() {
  if (g_cin.preloadBlock.load()) return;
  g_cin.preloadBlock = static_cast<uint8_t*>(
      PMem_Alloc(CINEMATIC_PRELOAD_MEMORY_SIZE, PRELOAD_ALIGNMENT, PRELOAD_USAGE_TAG, PRELOAD_ALLOC_TYPE));
  wake();
}

void R_Cinematic_AbortPreload() { g_cin.preloadAbort = 1; }

void R_Cinematic_AbortPreloadAndWait() {
  R_Cinematic_AbortPreload();
  while (g_cin.preloadRunning.load()) {
    if (Sys_IsMainThread()) Sys_CheckQuitRequest();
    Sys_Sleep(1);
  }
}

void R_Cinematic_StopPreload() {
  // A video may play from the block that goes: it stops first, and the
  // thread has closed it when the forced frame returns.
  if (R_Cinematic_IsOpen()) {
    R_Cinematic_StopPlayback();
    R_Cinematic_UpdateFrame(1);
  }
  R_Cinematic_AbortPreloadAndWait();
  CriticalSectionScope hold(CRITSECT_CINEMATIC_HANDOVER);
  for (CinematicPreloadEntry& entry : g_cin.preloaded) entry = CinematicPreloadEntry{};
  g_cin.preloadCount = 0;
  g_cin.preloadBlock = nullptr;
}

void R_Cinematic_ClearPreloadRequest() {
  g_cin.preloadRequested = 0;
  g_cin.preloadAbort = 0;
  g_cin.preloadAllowed = 0;
  g_cin.levelSelectTable = nullptr;
}

bool R_Cinematic_IsPreloading() {
  return g_cin.preloadRequested.load() && g_cin.preloadAllowed.load() && g_cin.preloadBlock.load();
}

int32_t R_Cinematic_GetPreloadedCount() { return g_cin.preloadCount.load(); }

const char* R_Cinematic_GetPreloadedPath(int32_t index) {
  if (index < 0 || index >= g_cin.preloadCount.load()) return nullptr;
  return g_cin.preloaded[index].path;
}

// ---- what the core and the database call ----

void CIN_SetShutdown() { R_Cinematic_CloseOnExit(); }

void CIN_StopBackgroundIO() {
  // The fatal path calls this: a thread that holds the playback section
  // (and may be the one failing) must not stall it.
  if (!Sys_TryEnterCriticalSection(CRITSECT_CINEMATIC)) return;
  CIN_StopReading();
  Sys_LeaveCriticalSection(CRITSECT_CINEMATIC);
}

void CIN_Update(int32_t arg) { R_Cinematic_UpdateFrame(arg); }
void CIN_StopAndReleaseBuffer() { R_Cinematic_StopPreload(); }
void CIN_AllocZoneBuffer() { R_Cinematic_AllocPreloadMemory(); }
void CIN_ResetZoneState() { R_Cinematic_ClearPreloadRequest(); }
void CIN_SetUiZoneLoaded() { R_Cinematic_AllowPreload(); }
bool CIN_IsPlayingOrPending() { return R_Cinematic_IsPlaying() || R_Cinematic_IsPending(); }

// ---- what the client's cinematic state calls ----

// The mode says how the menus show the video; the playback itself is the
// same full-screen start for every mode.
void CL_PlayCinematic(const char* name, int32_t, int32_t flags) {
  R_Cinematic_StartPlayback(name, static_cast<uint32_t>(flags), 0);
}
void CL_StartQueuedCinematic() { R_Cinematic_StartQueued(); }
// A request reaches the thread at the next render step, so "nothing
// playing" right after a start is not an end: only a played or failed
// video (both report finished) ends the cinematic state.
bool CL_CinematicFinished() { return R_Cinematic_IsFinished(); }
void CL_DrawCinematicFrame() { R_Cinematic_DrawFullscreen(); }
