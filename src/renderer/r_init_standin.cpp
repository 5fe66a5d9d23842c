// The renderer stand-in's start-up parts: the hooks it installs in the core
// services, its dvars and window position.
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
#include "renderer/device/r_init.h"
#include "renderer/r_standin_local.h"

namespace {

const char* const displayModeNames[] = {"fullscreen", "windowed (no border)", "windowed", nullptr};

// The window position until the dvars exist. The accessors look the dvars up
// by name each time, so a registry reset between tests leaves nothing stale.
struct RendererDvarFallback {
  int32_t vidX;
  int32_t vidY;
};
RendererDvarFallback rFallback;

// Material fields of info strings name ordinary 2D materials.
constexpr int32_t INFO_MATERIAL_FLAGS = 0;

void* registerInfoModel(const char* name) { return R_RegisterModel(name); }
void* registerInfoMaterial(const char* name) { return R_RegisterMaterial(name, INFO_MATERIAL_FLAGS); }

}  // namespace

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
  Com_SetErrorRenderHooks(error);

  ScratchStack_SetRenderHooks({R_PopAllRenderThreadUpdates, R_PushRenderThreadUpdates});
  const PMemRangeAllocator ranges{R_AddMemoryRange, R_GetMemoryRangeTotal};
  PMem_SetRangeAllocator(&ranges);

  SysWindowRenderHooks window{};
  window.windowMoved = R_SelectAdapterForWindowPosition;
  window.lockGfxContext = R_LockGfxContext;
  window.unlockGfxContext = R_UnlockGfxContext;
  window.checkDeviceState = R_CheckDeviceState;
  Sys_SetWindowRenderHooks(window);
  Sys_SetDeviceLockHook(R_AcquireDeviceLock);

  Info_SetModelHooks(registerInfoModel, registerInfoMaterial);
}

void R_RegisterDvars() {
  // The display mode's default and flags come from the client's start
  // parameters once it handed them over.
  const RendererStartParms* parms = R_GetStartParms();
  const int32_t displayModeDefault = parms->set ? parms->displayModeDefault : R_DISPLAY_FULLSCREEN;
  const uint32_t displayModeFlags = parms->set ? parms->displayModeFlags : DVAR_SAVED | DVAR_LATCHED;
  Dvar_RegisterBool("r_elevatedPriority", false, DVAR_SAVED);
  Dvar_RegisterEnum("r_displayMode", displayModeNames, displayModeDefault, displayModeFlags);
  Dvar_RegisterInt("vid_xpos", rFallback.vidX, -32768, 32767, DVAR_SAVED);
  Dvar_RegisterInt("vid_ypos", rFallback.vidY, -32768, 32767, DVAR_SAVED);
  // No GPU objects are made without a render device.
  Dvar_RegisterBool("r_loadForRenderer", false, DVAR_READ_ONLY);
  Dvar_RegisterInt("r_picmip_water", 0, 0, 3, DVAR_SAVED | DVAR_LATCHED);
  // Read by the left-hand IK of every skeleton pass.
  Dvar_RegisterBool("r_useXAnimIK", true, 0);
  // What the device start-up reads.
  Dvar_RegisterString("r_adapterName", "", DVAR_READ_ONLY);
  Dvar_RegisterBool("r_amdGPU", false, DVAR_SAVED | DVAR_LATCHED);
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
    static const char* const WORKER_DVARS[R_WORKER_THREAD_COUNT] = {
        "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
        "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7"};
    // A worker runs only where it has a processor beside the main and the
    // render thread.
    const bool enabled = Dvar_GetBoolByName("sys_smp_allowed") && Sys_GetCpuCount() > i + 2;
    Dvar_RegisterBool(WORKER_DVARS[i], enabled, enabled ? 0 : DVAR_READ_ONLY);
  }
  R_RegisterDisplayDvars();
}

bool R_ElevatedPriority() {
  const dvar* d = Dvar_FindVar("r_elevatedPriority");
  return d && d->current.enabled;
}

RDisplayMode R_GetDisplayMode() {
  const dvar* d = Dvar_FindVar("r_displayMode");
  return d ? static_cast<RDisplayMode>(d->current.integer) : R_DISPLAY_WINDOWED;
}

int32_t R_GetVidXPos() {
  const dvar* d = Dvar_FindVar("vid_xpos");
  return d ? d->current.integer : rFallback.vidX;
}

int32_t R_GetVidYPos() {
  const dvar* d = Dvar_FindVar("vid_ypos");
  return d ? d->current.integer : rFallback.vidY;
}

void R_SetVidPos(int32_t x, int32_t y) {
  rFallback.vidX = x;
  rFallback.vidY = y;
  if (dvar* d = Dvar_FindVar("vid_xpos")) Dvar_SetInt(d, x);
  if (dvar* d = Dvar_FindVar("vid_ypos")) Dvar_SetInt(d, y);
}

bool R_LoadForRenderer() {
  const dvar* d = Dvar_FindVar("r_loadForRenderer");
  return d && d->current.enabled;
}

int32_t R_GetPicmipWater() {
  const dvar* d = Dvar_FindVar("r_picmip_water");
  return d ? d->current.integer : 0;
}
