// The render thread's protocol beyond what the engine calls of it
// (r_public.h) and the rest of the renderer uses (r_backend.h): the frame
// states the main thread and the executing thread share, the completion
// test a frame's waits use, the main thread's own execution of a frame, and
// the error recovery of the main thread.
#pragma once

#include <cstdint>

struct GfxBackEndData;

// A frame is being built (between the front end's scene start and the end
// of the frame); error recovery clears it.
void R_SetFrameOpen(bool open);
bool R_IsFrameOpen();

// Device owners that let go of the device inside a frame and will take it
// back: the paused render thread counts 1, the main thread executing its
// own frame takes 1 off, a temporary release (the cinematic texture update)
// adds 1 around itself. The front end waits for 0 before a new frame.
int32_t R_GetDeviceAwayCount();
void R_AddDeviceAway(int32_t delta);

// The main thread executes a frame itself (not threaded): the bracket
// around it. Begin pauses a running render thread (the main thread then
// holds the device); both keep the device-away count and the executing
// flag that error recovery restores.
void R_BeginMainThreadFrame();
void R_EndMainThreadFrame();
bool R_IsMainExecutingFrame();

// Whether a frame issued now is executed by the render thread: r_smp_backend
// and sys_smp_allowed set, and the render thread not inside its
// screen-update loop.
bool R_FrameGoesToRenderThread();

// The completion test of the executing thread inside a frame: the current
// record is complete or aborted. While the main thread holds the
// screen-update nesting above 0 it first waits that out (a main thread
// blocked in long work before it finished the frame is not kept waiting).
uint32_t R_BackendFrameReady();
// The same wait for the scene passes' stage-flag tests.
void R_WaitOutScreenUpdates();
// The record the executing thread is working on (null between frames); the
// frame code sets it.
void R_SetBackendCurrentFrame(GfxBackEndData* frame);
// The record last executed stays the executing one until the next: the
// backend holds it (its record's "draw" jobs wait meanwhile). A worker that
// records into the same record again lets it go (only when it is still
// that record), and tests set it.
void R_ReleaseExecutingFrameData(GfxBackEndData* frame);
void R_SetExecutingFrameData(GfxBackEndData* frame);

// The frame the calling thread executes was counted by the frame limiter
// (its issue sequence; 0 when done with it): an error that unwinds before
// its present is recorded settles it, so that the limiter does not wait for
// a present that never comes.
void R_NoteFramePresentOwed(uint32_t issueSequence);

// Error recovery asked for a frame record being built to be given up: a
// render thread waiting for it stops waiting.
void R_AbortFrame();

// The screen-update acknowledgement the render thread gives when it enters
// and when it leaves a screen-update wait (tests read it).
bool R_GetUpdateAck();
