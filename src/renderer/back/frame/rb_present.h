// The present at the end of a frame: the swap chain of the current output
// is presented with r_vsync's interval, unless its full-screen state
// disagrees with r_displayMode or the application's activation changed;
// then the window is asked (WM_USER, on the main thread) to repair the
// state, and the frame is not presented.
#pragma once

#include <cstdint>

class IDXGISwapChain;
struct ShimWindow;

// r_vsync's value clamped to the swap chain's 0..4.
uint32_t R_PresentSyncInterval(int32_t vsync);

// Presents `chain`, the swap chain of output `output` shown in `window`.
// `activationChanged` is the activation change the main thread took for
// this frame. Returns the present's result (S_OK when a repair was asked
// for in its place); a failure other than a lost device is the caller's to
// raise. Takes the GPU context lock around the swap-chain calls and the
// frame's present fence (R_RecordPresentFence), which is recorded whatever
// the result, and starts the shared dynamic index ring over.
int32_t R_PresentFrame(IDXGISwapChain* chain, ShimWindow* window, uint16_t output, bool activationChanged);

// The main thread's answer to a posted repair: the chain takes the state
// r_displayMode asks for. A chain that cannot go full screen (no output, a
// remote session) stays windowed, and its windowed state counts as agreeing
// from then on, so that frames are presented at all.
void R_RepairFullscreenState(IDXGISwapChain* chain);
// Whether a present asked for a repair since the last call (main thread).
bool R_TakeFullscreenRepairRequest();

// The system's text of a failure code: the graphics layer's message for its
// last failure, or "(error 0x%x)" when it has none.
const char* R_ErrorString(int32_t hr);

// What the presents did since the process began (tests read it).
struct RPresentCounts {
  uint32_t presents;        // Present calls made
  uint32_t repairsPosted;   // WM_USER messages posted in their place
  uint32_t lastInterval;    // the sync interval of the last present
};
RPresentCounts R_GetPresentCounts();
// Forgets that a chain could not go full screen (a new device).
void R_ForgetFullscreenRefusal();
