/*
 * Starts the real core services for a test and stops them afterwards, with recording lambdas in
 * the places where the client and the renderer would hook in. The constructor clears the record,
 * brings the services up and installs the lambdas last; the destructor takes the lambdas out first
 * and then winds the services down. The helpers in fakes read that same record, while their dvar
 * and event functions go to the real registry and queue.
 */
#include "platform_test_env.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/com_startup.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "script/scr_stringlist.h"

namespace {

struct FakeState {
  std::mutex lock;
  std::vector<std::string> calls;
  bool deviceOk = true;
};
// One object for the whole process, because the lambdas capture nothing and find it by name. The
// next PlatformTestEnv empties it.
FakeState g_fakes;

void record(const std::string& call) {
  std::lock_guard<std::mutex> hold(g_fakes.lock);
  g_fakes.calls.push_back(call);
}

void installFakes() {
  SysWindowInputHooks input{};
  input.initInput = [] { record("IN_Init"); };
  input.activateMouse = [](int32_t active) { record("IN_ActivateMouse " + std::to_string(active)); };
  input.deactivateMouse = [](int32_t active) { record("IN_DeactivateMouse " + std::to_string(active)); };
  input.mouseEvent = [](int32_t state) { record("IN_MouseEvent " + std::to_string(state)); };
  input.recenterMouse = [] { record("IN_RecenterMouse"); };
  input.clearKeyStates = [](int32_t client) { record("CL_ClearKeyStates " + std::to_string(client)); };
  Sys_SetWindowInputHooks(input);

  SysWindowRenderHooks render{};
  render.windowMoved = [] { record("R_WindowMoved"); };
  render.lockGfxContext = [] { record("R_LockGfxContext"); };
  render.unlockGfxContext = [] { record("R_UnlockGfxContext"); };
  render.checkDeviceState = [] { return g_fakes.deviceOk; };
  Sys_SetWindowRenderHooks(render);

  Sys_SetDeviceLockHook([] { record("R_AcquireDeviceLock"); });
  Sys_SetCinematicStopHook([] { record("CIN_StopBackgroundIO"); });
}

}  // namespace

PlatformTestEnv::PlatformTestEnv() {
  {
    std::lock_guard<std::mutex> hold(g_fakes.lock);
    g_fakes.calls.clear();
    g_fakes.deviceOk = true;
  }
  // The fatal path and the quit path end the test's process as an
  // exception, without boxes or waits.
  ShimProcess_SetExitThrows(true);
  Sys_SetUnattended();
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_ResetStartupFacts();
  // The string list can still be up from an earlier environment, as the destructor has no step for
  // it, so it is started only when missing.
  if (!ScrString_IsInitialized()) SL_Init();
  Dvar_Init();
  // The common dvars: the thread layer reads the affinity setting and the
  // frame's time scales.
  Com_RegisterDvars();
  Com_InitFrameState();
  Cbuf_Init();
  Com_ResetErrorState();
  Sys_ClearEvents();
  installFakes();
}

PlatformTestEnv::~PlatformTestEnv() {
  // Empty hook sets replace the lambdas before the services stop, so the steps below do not reach
  // the fakes.
  Sys_SetWindowInputHooks({});
  Sys_SetWindowRenderHooks({});
  Sys_SetDeviceLockHook(nullptr);
  Sys_SetCinematicStopHook(nullptr);
  Sys_ClearEvents();
  Cbuf_Init();
  Com_ResetErrorState();
  Dvar_Shutdown();
  Com_ResetDvarRecords();
  Sys_ResetConsoleForTest();
  Sys_ResetMessagesForTest();
  Com_ResetStartupFacts();
  ShimProcess_SetExitThrows(false);
}

namespace fakes {

bool hasCall(const std::string& call) {
  std::lock_guard<std::mutex> hold(g_fakes.lock);
  return std::find(g_fakes.calls.begin(), g_fakes.calls.end(), call) != g_fakes.calls.end();
}

int32_t countCalls(const std::string& prefix) {
  std::lock_guard<std::mutex> hold(g_fakes.lock);
  // rfind from position 0 matches only at the start of the text, so "IN_ActivateMouse" counts
  // "IN_ActivateMouse 0" as well as "IN_ActivateMouse 1".
  return static_cast<int32_t>(std::count_if(g_fakes.calls.begin(), g_fakes.calls.end(),
                                            [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

void setDeviceState(bool ok) { g_fakes.deviceOk = ok; }

void setDvar(const char* name, int32_t value) {
  // An existing dvar gets the number as text, 1 as "1". Only a name that is not found is
  // registered, as an integer with the whole 32-bit range.
  if (dvar* d = Dvar_FindVar(name)) {
    Dvar_SetFromString(d, std::to_string(value).c_str());
    return;
  }
  Dvar_RegisterInt(name, value, INT32_MIN, INT32_MAX, 0);
}

int32_t dvarValue(const char* name) { return Dvar_GetIntByName(name); }

std::vector<SysEvent> takeEvents() {
  std::vector<SysEvent> events;
  SysEvent ev;
  while (Sys_TakeQueuedEvent(&ev)) events.push_back(ev);
  return events;
}

}  // namespace fakes
