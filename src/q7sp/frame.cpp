// The common frame.
#include "q7sp/frame.h"

#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "core/com_config.h"
#include "core/com_dvars.h"
#include "core/com_events.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "database/db_transient.h"
#include "online/live_public.h"
#include "physics/phys_public.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "q7sp/shutdown.h"
#include "q7sp/steps.h"
#include "renderer/r_public.h"
#include "script/scr_vm.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"
#include "ui/ui_public.h"

namespace {

// What the frame's timing steps compute, and the subsystems' frames read.
struct FrameTime {
  int32_t minMsec;
  int32_t slot;
  int32_t msec;
  float seconds;
};
FrameTime g_time;

void executeBuffer() { Cbuf_Execute(0, CL_ControllerIndexForLocalClient(0)); }

// The menus' online-reset request, taken once per frame.
bool g_onlineReset;
bool onlineResetRequested() {
  g_onlineReset = UI_TakeOnlineResetRequest();
  return g_onlineReset;
}
bool onlineResetTaken() { return g_onlineReset; }

// Texts that dvar changes replaced are given back where no other thread can
// still be reading one: with the server thread at its wait point. Whether
// any wait is taken once, so a text the server thread replaces after the
// check waits for the next frame.
bool g_reclaimRetired;
bool retiredTextsWithServer() {
  g_reclaimRetired = Dvar_RetiredStringCount() > 0;
  return g_reclaimRetired && DvarBool(com_dvars.sv_running);
}
bool retiredTextsTaken() { return g_reclaimRetired; }

// Minimum frame time to time scale: the frame's milliseconds and seconds.
constexpr ComStep TIMING_STEPS[] = {
    {"Com_FrameMinimumMsec", [] { g_time.minMsec = Com_FrameMinimumMsec(); }},
    {"Sys_ApplyLockThreads", Sys_ApplyLockThreads},
    {"Com_NextFrameSlot", [] { g_time.slot = Com_NextFrameSlot(); }},
    {"Com_EventLoop", Com_EventLoop},
    {"Com_TakeFrameMsec", [] { g_time.msec = Com_TakeFrameMsec(g_time.minMsec); }},
    {"Com_ClampFrameMsec",
     [] {
       g_time.msec = Com_ClampFrameMsec(g_time.msec);
       g_time.seconds = static_cast<float>(g_time.msec) * 0.001f;
     }},
    {"SV_AdjustFrameMsec", [] { g_time.msec = SV_AdjustFrameMsec(g_time.msec); }},
    {"Com_SmoothFrameTime",
     [] { Com_SmoothFrameTime(g_time.slot, g_time.msec, g_time.minMsec, &g_time.msec, &g_time.seconds); }},
    {"Com_ModifyMsec",
     [] {
       g_time.msec = static_cast<int32_t>(Com_ModifyMsec(static_cast<uint32_t>(g_time.msec)));
       Com_RecordFrameTime(g_time.msec, g_time.seconds);
     }},
};

constexpr ComStep FRAME_STEPS_BEFORE_TIMING[] = {
    {"DB_FinishZoneLoadsIfDone", DB_FinishZoneLoadsIfDone},
    {"Com_WriteConfiguration", Com_WriteConfiguration},
    {"Scr_SetAnimCheck", [] { Scr_SetAnimCheck(DvarBool(com_dvars.com_animCheck)); }},
};

constexpr ComStep FRAME_STEPS_AFTER_TIMING[] = {
    {"Cbuf_Execute", executeBuffer},
    {"Profile_UpdateDvarsFromProfile", Profile_UpdateDvarsFromProfile},
    {"Steam_RunFrame", Steam_RunFrame},
    {"SV_Frame", [] { SV_Frame(g_time.msec); }},
    {"R_SetFrameTime", [] { R_SetFrameTime(Com_GetFrameState()->lastFrameTime); }},
    {"CL_Frame", [] { CL_Frame(static_cast<uint32_t>(g_time.msec), g_time.seconds); }},
    {"Stream_SetFrameMsec", [] { Stream_SetFrameMsec(g_time.msec); }},
    {"Com_EventLoop", Com_EventLoop},
    {"Cbuf_Execute", executeBuffer},
    {"Com_CheckButtonSequences", [] { Com_CheckButtonSequences(0); }},
    {"ReliableMsg_Frame", ReliableMsg_Frame},
    {"CL_Update", [] { CL_Update(0); }},
    {"Ragdoll_SetFrameMsec", [] { Ragdoll_SetFrameMsec(g_time.msec); }},
    {"Phys_AccumulateFrameMsec", [] { Phys_AccumulateFrameMsec(g_time.msec); }},
    {"CL_UpdateSound", [] { CL_UpdateSound(0); }, SND_IsRestorePending},
    {"SCR_RefreshScreenThrottled", SCR_RefreshScreenThrottled},
    {"DB_StreamBeginTabulation", DB_StreamBeginTabulation},
    {"DB_StreamFinishTabulation", [] { DB_StreamFinishTabulation(0); }},
    {"DB_ArmTransientSync", [] { DB_ArmTransientSync(); }},
    {"DB_TransientFrame", DB_TransientFrame},
    {"CL_UpdateRumble", CL_UpdateRumble},
    // The menus asked for the online state to be reset.
    {"Live_ClearConnectionError", Live_ClearConnectionError, onlineResetRequested},
    {"Steam_ResetState", Steam_ResetState, onlineResetTaken},
    {"SV_WaitServer", SV_WaitServer, retiredTextsWithServer},
    {"Dvar_ReclaimRetiredStrings", Dvar_ReclaimRetiredStrings, retiredTextsTaken},
    {"comFrameCount", Com_CountFrame},
};

}  // namespace

void Com_ComputeFrameTime(int32_t* outMsec, float* outSeconds) {
  Com_RunSteps("Com_Frame", TIMING_STEPS);
  *outMsec = g_time.msec;
  *outSeconds = g_time.seconds;
}

void Com_Frame() {
  bool unwound = false;
  try {
    // One table in three parts: the timing part also runs alone.
    Com_RunSteps("Com_Frame", FRAME_STEPS_BEFORE_TIMING);
    Com_RunSteps("Com_Frame", TIMING_STEPS);
    Com_RunSteps("Com_Frame", FRAME_STEPS_AFTER_TIMING);
  } catch (const ComErrorUnwind&) {
    unwound = true;
  }
  if (unwound || Com_IsHandlingError()) {
    Com_ErrorRecoverInFrame();
    Com_ErrorCleanup();
    Com_LoadFrontEnd();
  }
}
