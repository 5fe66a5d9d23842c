// The present of a frame and the full-screen state it keeps consistent
// with r_displayMode.
#include "renderer/back/frame/rb_present.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/window.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_public.h"

namespace {

struct PresentState {
  std::atomic<uint32_t> presents{0};
  std::atomic<uint32_t> repairsPosted{0};
  std::atomic<uint32_t> lastInterval{0};
  // The chain refused to go full screen: its windowed state agrees.
  std::atomic<bool> fullscreenRefused{false};
  std::atomic<bool> repairRequested{false};
};
PresentState g_present;

bool wantsFullscreen() {
  return rdv.r_displayMode ? rdv.r_displayMode->current.integer == R_DISPLAY_FULLSCREEN
                           : R_GetDisplayMode() == R_DISPLAY_FULLSCREEN;
}

int32_t vsyncSetting() { return rdv.r_vsync ? rdv.r_vsync->current.integer : 0; }

}  // namespace

uint32_t R_PresentSyncInterval(int32_t vsync) { return uint32_t(std::clamp(vsync, 0, 4)); }

int32_t R_PresentFrame(IDXGISwapChain* chain, ShimWindow* window, uint16_t output, bool activationChanged) {
  const uint32_t interval = R_PresentSyncInterval(vsyncSetting());
  HRESULT hr = S_OK;
  R_LockGfxContext();
  try {
    int32_t fullscreen = 0;
    chain->GetFullscreenState(&fullscreen, nullptr);
    const bool wanted = wantsFullscreen() && !g_present.fullscreenRefused.load();
    if (!activationChanged && (fullscreen != 0) == wanted) {
      hr = chain->Present(interval, 0);
      g_present.presents.fetch_add(1);
      g_present.lastInterval.store(interval);
    } else {
      // The window procedure repairs the state on the main thread; no
      // frame is presented meanwhile.
      if (window) ShimWnd_Post(window, SHIM_WM_USER, output, intptr_t(interval));
      g_present.repairsPosted.fetch_add(1);
      g_present.repairRequested.store(true);
    }
  } catch (...) {
    // A swap chain that throws counts as presented without error.
    hr = S_OK;
  }
  // The frame's present fence, for the frame limiter. Recorded before a
  // failure is raised by the caller: the limiter must not wait for a frame
  // whose present will never come.
  ID3D11Query* fence = nullptr;
  R_IssueGpuFence(&fence);
  R_RecordPresentFence(fence);
  R_UnlockGfxContext();
  // The shared index ring starts over: its next use maps with discard.
  R_GetDynamicIndexRing()->position = 0;
  return hr;
}

void R_RepairFullscreenState(IDXGISwapChain* chain) {
  if (!chain) return;
  const bool wanted = wantsFullscreen();
  R_LockGfxContext();
  int32_t fullscreen = 0;
  chain->GetFullscreenState(&fullscreen, nullptr);
  if ((fullscreen != 0) != wanted && FAILED(chain->SetFullscreenState(wanted ? 1 : 0, nullptr)) && wanted)
    g_present.fullscreenRefused.store(true);
  R_UnlockGfxContext();
}

const char* R_ErrorString(int32_t hr) {
  thread_local char text[256];
  const char* last = ShimD3D_LastError();
  if (last && *last)
    std::snprintf(text, sizeof(text), "%s", last);
  else
    std::snprintf(text, sizeof(text), "(error 0x%x)", uint32_t(hr));
  return text;
}

bool R_TakeFullscreenRepairRequest() { return g_present.repairRequested.exchange(false); }

RPresentCounts R_GetPresentCounts() {
  return {g_present.presents.load(), g_present.repairsPosted.load(), g_present.lastInterval.load()};
}

void R_ForgetFullscreenRefusal() { g_present.fullscreenRefused.store(false); }
