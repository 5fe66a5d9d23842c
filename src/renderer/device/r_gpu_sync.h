// The GPU context lock, the frame counters and the GPU fences.
//
// The device's immediate context may be used by one thread at a time, yet
// the main thread (loads, uploads, device changes), the render thread and
// the database thread all touch it: every use happens under the recursive
// GPU context lock (R_LockGfxContext / R_UnlockGfxContext, declared with the
// rest of the engine's view of the renderer in r_public.h). The counters
// tell how many frames the main thread's frame limiter has let through
// (issued), how many presents have recorded their fence (presented) and how
// many are known finished (retired); at most three issued frames wait for
// their present. Fences are event queries of a ring of 32
// with which callers wait until the GPU has passed a point.
#pragma once

#include <cstdint>

class ID3D11Device;
class ID3D11Query;
struct GfxBackEndData;

// ---- the lock ----

inline constexpr uint32_t R_GFX_NO_OWNER = 0xFFFFFFFFu;
// As R_LockGfxContext, but while the lock is busy the caller dispatches its
// window messages between 1 ms waits (the main thread, whose messages a
// presenting render thread may wait for).
void R_LockGfxContextPumping();
// The pumping form on the main thread, the plain one elsewhere.
void R_LockGfxContextForThread();
// True while a caller of the pumping form waits for the lock (its window
// messages are dispatched from inside that wait).
bool R_IsWaitingForGfxContext();
// The owner's thread number (R_GFX_NO_OWNER when free), its nesting depth
// and the threads that hold or wait for the lock.
uint32_t R_GetGfxContextOwner();
uint32_t R_GetGfxContextDepth();
int32_t R_GetGfxContextWaiters();
// Every level the calling thread holds goes (error unwinding).
void R_UnlockGfxContextFully();

// ---- frame counters ----

inline constexpr uint32_t R_MAX_FRAMES_IN_FLIGHT = 3;
inline constexpr uint32_t R_PRESENTED_RING = 8;
struct RGpuFrameCounters {
  uint32_t issued;
  uint32_t presented;
  uint32_t retired;
};
RGpuFrameCounters R_GetGpuFrameCounters();
// Moves retired up to presented, one compare-and-swap step at a time (any
// thread).
void R_RetireFrames();
// The fence the present numbered `presented` recorded (ring slot
// presented mod 8).
ID3D11Query* R_GetPresentedFence(uint32_t presented);
// The frame limiter of the main thread: before a presenting frame is
// issued, waits (1 ms sleeps) until fewer than three issued frames are not
// yet presented, then counts the frame issued and stores the count as the
// record's issue sequence. On the thread that presents (the render thread
// drawing its loading screen) it does not wait: it would wait for itself.
void R_FrameLimiterIssue(GfxBackEndData* frame);
// The present's fence: stored in the 8-entry ring of presented frames, and
// one present more. A frame the limiter counted that is never presented
// (given up, dropped with a lost device) is recorded with no fence. The
// present count never passes the issued count (a drain realigned both).
void R_RecordPresentFence(ID3D11Query* fence);
// R_RecordPresentFence calls the calling thread made (whether an unwound
// present got as far as its fence).
uint32_t R_GetPresentFencesRecordedOnThread();
// Raises the completed (retired) count to the issued count one
// compare-and-swap at a time, re-reading it after every attempt (the
// cinematic playback while it waits for the display).
void R_SyncCompletedFrameCount();
// The render-submission gate is open and fewer than two frames are in
// flight.
bool R_CanIssueFrame();
// Drains the GPU (the drain query, under critical section 20) and realigns
// presented and retired to issued. After device resets, errors and
// swap-chain changes.
void R_FinishGpuFrames();

// ---- render-frame times (ms) ----

void R_MarkRenderFrameStart();
void R_MarkRenderFrameEnd();
struct RRenderFrameTimes {
  int32_t latestEnd;
  int32_t previousEnd;
  int32_t start;
  bool running;
};
RRenderFrameTimes R_GetRenderFrameTimes();

// ---- present times (microseconds of Sys_Microseconds) ----

// Around every present: the start (the previous start is kept), the end,
// and whether the last present has ended.
void R_PresentTimeBegin();
void R_PresentTimeEnd();
struct RPresentTimes {
  uint64_t previousStart;
  uint64_t start;
  uint64_t end;
  bool done;
  uint32_t count;  // presents timed since the process began
};
RPresentTimes R_GetPresentTimes();

// ---- fences ----

inline constexpr int32_t R_FENCE_RING = 32;
// Takes the next query of the ring (waiting until its previous use has
// completed), ends it and stores it in *out.
void R_IssueGpuFence(ID3D11Query** out);
// With *armed clear, false at once. Otherwise clears it and waits (1 ms
// sleeps, the quit check between) until the GPU has passed *slot; true when
// it had to wait.
bool R_WaitGpuFence(bool* armed, ID3D11Query* const* slot);

// ---- the queries' life (with the device objects) ----

// Creates the drain query and the fence ring; false on a failure (out of
// video memory is the fatal error).
bool R_CreateGpuSyncQueries(ID3D11Device* device);
void R_ReleaseGpuSyncQueries();
// Counters back to 0 (a new device).
void R_ResetGpuFrameCounters();

// ---- error and asset paths ----

// Used by the error path while an error unwinds: clears the HUD lighting
// view, and unless forced returns when no frame is being built; otherwise
// drops the pending 2D state, pauses the render thread and drains the GPU.
void R_AbortFrameForError(bool force);
// R_BackendUnbindUnderLock (r_public.h) is the asset path's.

// What the abort asks of the client game (installed by it; may be null).
struct RGpuSyncClientHooks {
  void (*resetHudLightingView)();
};
void R_SetGpuSyncClientHooks(const RGpuSyncClientHooks* hooks);
