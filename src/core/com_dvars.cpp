// The common dvars.
#include "core/com_dvars.h"

#include "core/error.h"
#include "core/hook_records.h"
#include "platform/win/sys_threads.h"

// Registers the engine's common dvars and keeps the returned records in com_dvars, so readers
// reach a value through a pointer rather than a lookup by name. Two map dvars and an optional
// interface callback sit in file-private state instead. Com_RegisterDvars fills everything in one
// fixed order and runs the callback partway, so the callback has to be installed first.
// Com_ResetDvarRecords drops the records but leaves the callback in place.
ComDvars com_dvars;

namespace {

// Registration is given no count, so the null entry marks the end; default index 0 selects "none".
const char* const LOCK_THREADS_NAMES[] = {"none", "minimal", "all", nullptr};

struct ComDvarState {
  dvar* ui_gametype;
  dvar* ui_mapname;
  void (*registerInterfaceDvars)();
};
ComDvarState g_dvars;

}  // namespace

void Com_SetInterfaceDvarsHook(void (*registerInterfaceDvars)()) {
  g_dvars.registerInterfaceDvars = registerInterfaceDvars;
}

namespace {
const HookRecordRegistration COM_SET_INTERFACE_DVARS_HOOK_RECORD{
    "Com_SetInterfaceDvarsHook", [] { return hookRecord(&g_dvars.registerInterfaceDvars); },
    HOOK_POINTER(decltype(g_dvars.registerInterfaceDvars), registerInterfaceDvars, HOOK_USE_NEEDED)};
}  // namespace

void UI_RegisterMapDvars() {
  g_dvars.ui_gametype = Dvar_RegisterString("ui_gametype", "", 0);
  g_dvars.ui_mapname = Dvar_RegisterString("ui_mapname", "", 0);
}

void Com_RegisterDvars() {
  ComDvars& d = com_dvars;
  d.dedicated_dhclient = Dvar_RegisterBool("dedicated_dhclient", false, 0);
  // 0 means no cap; Com_FrameMinimumMsec turns a positive value into a minimum of 1000 / value
  // milliseconds.
  d.com_maxfps = Dvar_RegisterInt("com_maxfps", 0, 0, 1000, 0);
  d.sys_lockThreads = Dvar_RegisterEnum("sys_lockThreads", LOCK_THREADS_NAMES, 0, 0);
  d.sys_smp_allowed = Dvar_RegisterBool("sys_smp_allowed", Sys_GetCpuCount() > 1, DVAR_WRITE_PROTECTED);
  // The positive lower bound keeps time from stopping or running backwards through this dvar.
  d.com_timescale = Dvar_RegisterFloat("com_timescale", 1.0f, 0.001f, 1000.0f, 0x2044);
  d.timescale = Dvar_RegisterFloat("timescale", 1.0f, 0.001f, 1000.0f, DVAR_NO_CONFIG);
  // 0 turns this off; another value replaces the frame's milliseconds in Com_ModifyMsec.
  d.fixedtime = Dvar_RegisterInt("fixedtime", 0, 0, 1000, DVAR_NO_CONFIG);
  d.com_maxFrameTime = Dvar_RegisterInt("com_maxFrameTime", 100, 50, 5000, 0);
  d.cl_cinematicUnpaused = Dvar_RegisterBool("cl_cinematicUnpaused", false, 0x10000);
  d.cl_paused = Dvar_RegisterInt("cl_paused", 0, 0, 2, 0x10000);
  d.cl_force_paused = Dvar_RegisterInt("cl_force_paused", 0, 0, 2, 0x10000);
  d.sv_running = Dvar_RegisterBool("sv_running", false, DVAR_READ_ONLY);
  d.com_filter_output = Dvar_RegisterBool("com_filter_output", false, 0);
  d.intro = Dvar_RegisterBool("intro", true, DVAR_SAVED);
  d.com_animCheck = Dvar_RegisterBool("com_animCheck", false, 0);
  d.hiDef = Dvar_RegisterBool("hiDef", true, DVAR_READ_ONLY);
  d.wideScreen = Dvar_RegisterBool("wideScreen", true, DVAR_READ_ONLY);
  d.com_cinematicEndInWhite = Dvar_RegisterBool("com_cinematicEndInWhite", false, DVAR_SAVEGAME);
  d.com_errorResolveCommand = Dvar_RegisterString("com_errorResolveCommand", "", DVAR_READ_ONLY);
  d.com_completionResolveCommand = Dvar_RegisterString("com_completionResolveCommand", "", DVAR_READ_ONLY);
  d.showPlaylistTotalPlayers = Dvar_RegisterBool("showPlaylistTotalPlayers", false, 0);
  d.band_2players = Dvar_RegisterInt("band_2players", 64000, 0, 0x7FFFFFFF, 0);
  d.band_4players = Dvar_RegisterInt("band_4players", 128000, 0, 0x7FFFFFFF, 0);
  d.band_8players = Dvar_RegisterInt("band_8players", 256000, 0, 0x7FFFFFFF, 0);
  d.band_12players = Dvar_RegisterInt("band_12players", 576000, 0, 0x7FFFFFFF, 0);
  d.band_18players = Dvar_RegisterInt("band_18players", 725000, 0, 0x7FFFFFFF, 0);
  d.stringtable_debug = Dvar_RegisterInt("stringtable_debug", 0, 0, 2, 0);
  UI_RegisterMapDvars();
  // The map dvars exist by now, but on a first run the com_dvars entries assigned below are still
  // null, so the callback can't read them.
  if (g_dvars.registerInterfaceDvars) g_dvars.registerInterfaceDvars();
  d.prologue_select = Dvar_RegisterBool("prologue_select", false, DVAR_EXTERNAL);
  d.cl_modifiedDebugPlacement = Dvar_RegisterBool("cl_modifiedDebugPlacement", false, 0);
  d.virtualLobbyActive = Dvar_RegisterBool("virtualLobbyActive", false, 0);
  Com_RegisterErrorDvars();
}

void Com_ResetDvarRecords() {
  // Only pointers are cleared. DvarInt and its siblings dereference them unchecked, so nothing may
  // read com_dvars until Com_RegisterDvars has run again.
  com_dvars = ComDvars{};
  g_dvars.ui_gametype = nullptr;
  g_dvars.ui_mapname = nullptr;
}
