// The renderer stand-in's start-up parts: the hooks it installs in the core
// services, the accessors of the dvars the core reads and the window
// position.
#include "renderer/r_public.h"

#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "core/text/info_string.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/device/r_display.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/device/r_init.h"
#include "renderer/r_standin_local.h"

namespace {

// The window position until the dvars exist. The accessors find the
// registered records through kept lookups, which a registry reset between
// tests sends searching again, so nothing stale is read.
struct RendererDvarFallback {
  int32_t vidX;
  int32_t vidY;
};
// Static storage zeroes this before any code runs, so the position reads 0, 0 until R_SetVidPos
// first stores one.
RendererDvarFallback rFallback;

// Material fields of info strings name ordinary 2D materials.
constexpr int32_t INFO_MATERIAL_FLAGS = 0;

// These two adapters turn the typed handles into the void pointers the info-string hooks return; a
// null handle stays null.
void* registerInfoModel(const char* name) { return R_RegisterModel(name); }
void* registerInfoMaterial(const char* name) { return R_RegisterMaterial(name, INFO_MATERIAL_FLAGS); }

}  // namespace

// Only hands over function pointers and calls none of the renderer functions itself. The error and
// window records start value-initialised, so a member not assigned here stays null.
void R_InstallCoreHooks() {
  ComErrorRenderHooks error{};
  error.waitFrontEndWorkerCmds = R_WaitFrontEndWorkerCmds;
  error.waitAllWorkerCmds = R_WaitAllWorkerCmds;
  error.clearRenderPauseRequests = R_ClearRenderPauseRequests;
  error.popAllRenderThreadUpdates = R_PopAllRenderThreadUpdates;
  error.pushRenderThreadUpdates = R_PushRenderThreadUpdates;
  error.flagErrorRecovery = R_FlagErrorRecovery;
  error.yieldDeviceOwnership = R_YieldDeviceOwnership;
  error.acquireDeviceLock = R_AcquireDeviceLock;
  error.resumeRenderThread = R_ResumeRenderThread;
  error.pauseRenderThread = R_PauseRenderThread;
  error.releaseDevice = R_ReleaseDevice;
  error.abortFrameForError = R_AbortFrameForError;
  Com_SetErrorRenderHooks(error);

  ScratchStack_SetRenderHooks({R_PopAllRenderThreadUpdates, R_PushRenderThreadUpdates});
  const PMemRangeAllocator ranges{R_StreamAddFreeRange, R_StreamArenaBytes, R_StreamReleaseRanges};
  PMem_SetRangeAllocator(&ranges);

  SysWindowRenderHooks window{};
  window.windowMoved = R_SelectAdapterForWindowPosition;
  window.lockGfxContext = R_LockGfxContext;
  window.unlockGfxContext = R_UnlockGfxContext;
  window.checkDeviceState = R_CheckDeviceState;
  Sys_SetWindowRenderHooks(window);
  // The same function the error hooks received, so both routes take one device lock.
  Sys_SetDeviceLockHook(R_AcquireDeviceLock);

  Info_SetModelHooks(registerInfoModel, registerInfoMaterial);
}

// Reads false while the dvar is not registered.
bool R_ElevatedPriority() {
  // Static so that the found record is kept between calls instead of being searched for by name
  // each time.
  static DvarKeptLookup lookup{"r_elevatedPriority"};
  const dvar* d = Dvar_FindVarKept(&lookup);
  return d && d->current.enabled;
}

RDisplayMode R_GetDisplayMode() {
  static DvarKeptLookup lookup{"r_displayMode"};
  const dvar* d = Dvar_FindVarKept(&lookup);
  // The stored integer is cast without a range check: 1 becomes R_DISPLAY_WINDOWED_NO_BORDER, and
  // a missing dvar gives windowed mode.
  return d ? static_cast<RDisplayMode>(d->current.integer) : R_DISPLAY_WINDOWED;
}

int32_t R_GetVidXPos() {
  static DvarKeptLookup lookup{"vid_xpos"};
  const dvar* d = Dvar_FindVarKept(&lookup);
  // A registered dvar wins over the fallback. After R_SetVidPos(100, 50) with neither dvar
  // registered, this returns 100; once vid_xpos exists, its own value is returned.
  return d ? d->current.integer : rFallback.vidX;
}

int32_t R_GetVidYPos() {
  static DvarKeptLookup lookup{"vid_ypos"};
  const dvar* d = Dvar_FindVarKept(&lookup);
  return d ? d->current.integer : rFallback.vidY;
}

// The fallback is written even when the dvars exist, so the getters still answer with the last
// position set if the records go away.
void R_SetVidPos(int32_t x, int32_t y) {
  rFallback.vidX = x;
  rFallback.vidY = y;
  // Each coordinate is looked up and tested separately, so one missing dvar does not keep the
  // other from being stored.
  if (dvar* d = Dvar_FindVar("vid_xpos")) Dvar_SetInt(d, x);
  if (dvar* d = Dvar_FindVar("vid_ypos")) Dvar_SetInt(d, y);
}

// A missing dvar counts as off, the setting under which the load hooks write null into their
// slots.
bool R_LoadForRenderer() {
  static DvarKeptLookup lookup{"r_loadForRenderer"};
  const dvar* d = Dvar_FindVarKept(&lookup);
  return d && d->current.enabled;
}

int32_t R_GetPicmipWater() {
  static DvarKeptLookup lookup{"r_picmip_water"};
  const dvar* d = Dvar_FindVarKept(&lookup);
  // Passed on unclamped; 0, the low end of the range, stands in for a missing dvar.
  return d ? d->current.integer : 0;
}
