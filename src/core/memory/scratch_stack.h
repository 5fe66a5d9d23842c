// The scratch stack: short-lived work buffers. The main thread allocates
// from the low end, every other thread from the high end, so the main
// thread and one other thread can use it at the same time without a lock.
// Freeing a block releases everything allocated after it on the same end.
// While one thread other than the main thread holds blocks at the high end,
// another thread allocating, freeing or moving the top there ends the
// program (Sys_Error).
#pragma once

#include <cstdint>

// Size of the reservation; blocks are taken in steps of 128 bytes.
inline constexpr uint64_t SCRATCH_STACK_SIZE = 0x140000;
inline constexpr uint64_t SCRATCH_STACK_GRANULARITY = 128;

// A handle on the caller's stack; size 0 means it holds nothing.
struct ScratchStackBlock {
  uint64_t offset;
  uint64_t size;
};

void ScratchStack_Init();
// Tops to the ends and nothing committed; the reservation stays for a
// later ScratchStack_Init.
void ScratchStack_Shutdown();
void ScratchStack_Reset();
// Decommits what lies beyond the tops, with the render thread's screen
// updates suspended (it must not draw from pages that go away).
void ScratchStack_Trim();

// How the trim suspends the render thread's screen updates; the renderer
// installs it when it starts (before, there are no updates to suspend).
struct ScratchStackRenderHooks {
  int32_t (*popAllRenderThreadUpdates)();          // R_PopAllRenderThreadUpdates
  void (*pushRenderThreadUpdates)(int32_t count);  // R_PushRenderThreadUpdates
};
void ScratchStack_SetRenderHooks(const ScratchStackRenderHooks& hooks);

// Fills the handle with a block of size rounded up to 128 from the calling
// thread's end. The two ends meeting ends the program.
void ScratchStack_Alloc(ScratchStackBlock* block, uint64_t size);
void* ScratchStack_GetPtr(const ScratchStackBlock* block);
void ScratchStack_Free(ScratchStackBlock* block);

uint64_t ScratchStack_GetTop();
void ScratchStack_SetTop(uint64_t top);

// Both tops and the committed extent of each end (diagnostics and tests).
struct ScratchStackMarks {
  uint8_t* base;
  uint64_t lowTop;
  uint64_t lowHighWater;
  uint64_t highTop;
  uint64_t highLowWater;
};
ScratchStackMarks ScratchStack_GetMarks();
// Whether the stack exists (set up by ScratchStack_Init before any other
// thread starts): safe to ask from the main thread while another thread
// allocates at the high end, where the marks are not.
bool ScratchStack_IsReady();
