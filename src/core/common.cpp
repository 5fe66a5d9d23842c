// Start-up and the main loop.
#include "core/common.h"

#include <cstdio>
#include <cstring>

#include "anim/anim_public.h"
#include "bgame/bg_public.h"
#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/com_config.h"
#include "core/com_events.h"
#include "core/com_frame.h"
#include "core/com_local.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/memory/hunk.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "core/text/info_string.h"
#include "core/text/localize.h"
#include "database/db_public.h"
#include "game/g_public.h"
#include "game/builtins/scr_builtins_public.h"
#include "online/live_public.h"
#include "onlinelib/zq_public.h"
#include "physics/phys_public.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_messages.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"
#include "ui/ui_public.h"

// Brings the program from its entry point to the endless main loop. WinMain prepares the platform
// layer and hands a writable copy of the command line to Com_Init, which runs the guarded
// subsystem start-up, then the commands kept from the command line, then the front end. Errors
// travel as ComErrorUnwind exceptions, and each stage decides whether one is fatal or can be
// recovered from. The shared state is g_com and com_dvars; the dvar pointers are usable only after
// Com_RegisterDvars, and the command entries only while the buffer they were cut from exists.
ComDvars com_dvars;

namespace {

// Only commands with one of these prefixes survive on the command line; the
// rest (dvar settings, "exec", "map", "safe") are dropped, so a shortcut's
// arguments cannot change the game's settings behind the player's back.
constexpr const char* kAllowedCommandPrefixes[] = {"connect_lobby "};

constexpr uint32_t HIGH_PRIORITY_CLASS = 0x80;

// The colon after \xae also ends the hex escape; a digit or a letter from a to f in its place
// would be read as part of it.
constexpr const char* kFatalTitle = "Corvane\xc2\xae: Solvaris - Fatal Error";

struct CommonState {
  // Stays as the system passed it, apart from truncation; the working copy below is the one that
  // gets cut up.
  char rawCommandLine[MAX_COMMAND_LINE];
  char workCommandLine[MAX_COMMAND_LINE];
  // Pointers into the buffer given to Com_ParseCommandLine, not copies, so that buffer must
  // outlive them.
  char* commandLines[MAX_COMMAND_LINES];
  int32_t commandLineCount;
  bool comInitDone;
  bool preGfxZoneLoaded;
  bool safeModeRequested;
  int32_t weaponDefOwner;
  char buildString[64];
  char versionString[128];
  dvar* ui_gametype;
  dvar* ui_mapname;
};
CommonState g_com;

thread_local uint8_t t_inEntryPoint;

// The null entry ends the list, since registration is given no count.
const char* const kLockThreadsNames[] = {"none", "minimal", "all", nullptr};

// Null becomes an empty line. strncpy writes no terminator when the source fills the buffer, so
// the last byte is set by hand and longer input is cut to MAX_COMMAND_LINE - 1 characters.
void copyCommandLine(char* dst, const char* src) {
  std::strncpy(dst, src ? src : "", MAX_COMMAND_LINE - 1);
  dst[MAX_COMMAND_LINE - 1] = '\0';
}

// Queued by Com_MainLoopPass, so quitting runs from the command buffer and not from the place that
// noticed the request.
void quitCallback(int32_t /*localClientNum*/) { Com_Quit(); }

void unattendedCommand() { Sys_SetUnattended(); }

// Steps 1..53 of start-up, all under the start-up guard.
void initGuarded(char* commandLine) {
  // Runs before the other steps because Com_SafeMode and Com_AddStartupCommands later read the
  // entries it leaves.
  Com_ParseCommandLine(commandLine);
  SL_Init();
  Com_InitTextHooks();
  Info_InstallEngineHooks();
  Cbuf_Init();
  Cmd_Init();
  Cmd_InstallEngineHooks();
  Com_RegisterDvars();
  Hunk_Init();
  Marketing_Init();
  Scr_InitHunkUsers();
  ScratchStack_Init();
  zq_SetAssertHandler(Live_AssertHandler);
  zqCore_Init(false);
  Live_InitLibraryMemory();
  Con_InitGameMsgWindowDvars();
  Sys_InitWorkerWakeEvent();
  PMem_Init();

  if (!Steam_Init()) {
    Sys_HideSplash();
    Sys_MessageBox(nullptr, Sys_LocalizedMessage("WIN_NO_STEAM"), Sys_LocalizedMessage("WIN_ERROR"),
                   SHIM_MB_OK | SHIM_MB_ICONERROR, SHIM_IDOK);
    Sys_Quit();
  }

  // Both allocations stay open around the two calls below. Each must be closed with the name and
  // number it was opened with.
  PMem_BeginAlloc("$init", 0);
  PMem_BeginAlloc("$init2", 1);
  R_InitImageAllocator();
  SND_InitOutputBuffers();
  PMem_EndAlloc("$init", 0);
  PMem_EndAlloc("$init2", 1);

  PMem_BeginAlloc("LUI_PC_Main", 0);
  LUI_InitMemory();
  PMem_EndAlloc("LUI_PC_Main", 0);

  R_InitWorkerThreads();
  CL_InitKeyCommands();
  CL_InitAxisCommands();
  CL_ResetGamepadAxes();
  FS_Init();
  Con_InitChannels();
  LiveStorage_Init();
  Live_InitTaskState();
  if (Live_GetTaskStateCount() > 0) Live_SetTaskStateFlag(1);
  DB_InitThread();
  Com_LoadPreGfxZone();

  // The configs can run only now: exec reads through the file hook, which Cmd_InstallEngineHooks
  // set to FS_ReadFile, and FS_Init has run above. The three files execute in the order they are
  // queued, so a setting in config.cfg replaces the same one from default.cfg.
  Dvar_BeginConfigExec();
  Cbuf_AddText(0, "exec default.cfg\n");
  Cbuf_AddText(0, "exec keys.cfg\n");
  Cbuf_AddText(0, "exec config.cfg\n");
  Cbuf_Execute(0, CL_ControllerIndexForLocalClient(0));
  // Tested after the normal configs have run, so that safemode.cfg comes last and its values win.
  if (Com_SafeMode()) {
    Cbuf_AddText(0, "exec safemode.cfg\n");
    Cbuf_Execute(0, CL_ControllerIndexForLocalClient(0));
  }
  Dvar_EndConfigExec();
  // One more pass once the config section is closed, for text that the passes above may have left
  // in the buffer.
  Cbuf_Execute(0, CL_ControllerIndexForLocalClient(0));

  // The whole set is registered a second time if a latched dvar was modified, so Com_RegisterDvars
  // must stay repeatable.
  if (Dvar_GetModifiedFlags() & DVAR_LATCHED) Com_RegisterDvars();

  Com_ApplyRecommendedSettings();

  Com_SetUiTimeScale(1.0f);
  // Changes up to this point come from start-up and the configs; clearing the bit keeps them from
  // counting as new changes to saved settings.
  Dvar_ClearModifiedFlags(DVAR_SAVED);

  Live_Init();
  ComScore_Init();
  Cmd_AddCommand("unattended", unattendedCommand);

  dvar* version = Dvar_RegisterString("version", "", DVAR_READ_ONLY);
  Dvar_SetString(version, Com_GetVersionString());

  Sys_CheckOSVersion();
  Scr_InitVariables();
  Scr_Init();
  XAnim_Init();
  DObj_Init();
  SV_Init();
  NET_Init();
  Coop_InitReliableChannel();
  CL_InitOnce();
  CL_InitSafeAreaDvars();
  CL_Init();
  CL_ResetClient(0);

  Com_ResetFrameClock();
  Com_ResetTimeScaleTransitions();

  R_InitRenderThread();
  CL_InitRenderer();
  SND_Init();
  CL_SetSoundStarted(true);
  BG_LoadOmnvarDefs();
  LUI_InitWidgetPools();
  Phys_Init();
  Scr_InitConstStrings();
  LiveStorage_RegisterDvars();
  Profile_Init();
  Profile_LoadDefaults(0);
  SV_InitServerThread();
  // The dvar defaults to true and is registered before the configs run, so a config can turn the
  // intro off.
  if (DvarBool(com_dvars.intro)) CL_PlayIntroCinematic("tlm_logo");
  // Reached only if no step above raised an error, since an unwind leaves the function before this
  // line.
  g_com.comInitDone = true;
  Dvar_SetStringByName("motd", Loc_SafeGetLocalizedString("PLATFORM_NOMOTD"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Command line

void Com_SetCommandLine(const char* text) { copyCommandLine(g_com.rawCommandLine, text); }

const char* Com_GetCommandLine() { return g_com.rawCommandLine; }

// Cuts text in place at each '+' or newline, then blanks the entries that lack an allowed prefix.
// For "safe +connect_lobby 12 +map x" the pieces are "safe ", "connect_lobby 12 " and "map x", and
// only the second keeps its text. Whatever precedes the first '+' is entry 0.
void Com_ParseCommandLine(char* text) {
  g_com.commandLines[0] = text;
  g_com.commandLineCount = 1;
  for (char* p = text; *p; ++p) {
    if (*p != '+' && *p != '\n') continue;
    // With the table full, the last entry keeps the whole remainder, including any further '+'.
    if (g_com.commandLineCount == MAX_COMMAND_LINES) break;
    // The separator becomes the terminator of the previous entry. The scan goes on because the
    // loop steps past that zero before it tests the next character.
    g_com.commandLines[g_com.commandLineCount++] = p + 1;
    *p = '\0';
  }
  for (int32_t i = 0; i < g_com.commandLineCount; ++i) {
    char* line = g_com.commandLines[i];
    bool allowed = false;
    for (const char* prefix : kAllowedCommandPrefixes) {
      // The prefix ends in a space, so "connect_lobby" without an argument fails. Case is ignored,
      // but a space between the '+' and the name also fails the match.
      if (I_strnicmp(line, prefix, static_cast<int32_t>(std::strlen(prefix))) == 0) {
        allowed = true;
        break;
      }
    }
    // Blanked entries keep their place and still count, so readers must expect empty strings.
    if (!allowed) line[0] = '\0';
  }
}

int32_t Com_GetCommandLineCount() { return g_com.commandLineCount; }

const char* Com_GetCommandLineEntry(int32_t index) {
  if (index < 0 || index >= g_com.commandLineCount) return "";
  return g_com.commandLines[index];
}

bool Com_SafeMode() {
  for (int32_t i = 0; i < g_com.commandLineCount; ++i) {
    // A limit of 0 lets the line use all free argument entries. An empty line yields no arguments,
    // and Cmd_Argv(0) then returns "".
    Cmd_TokenizeString(g_com.commandLines[i], 0);
    const char* first = Cmd_Argv(0);
    // The comparison has to come before Cmd_EndTokenizedString, because first points into the text
    // pool of the level being popped.
    const bool safe = !I_stricmp(first, "safe") || !I_stricmp(first, "dvar_restart");
    // Popped before the result is acted on, so the early return cannot leave a level on the stack.
    Cmd_EndTokenizedString();
    if (safe) {
      g_com.commandLines[i][0] = '\0';
      return true;
    }
  }
  // Reading the request does not clear it; it lasts until Com_ResetStartupState.
  return g_com.safeModeRequested;
}

void Com_RequestSafeMode() { g_com.safeModeRequested = true; }

// Runs the surviving entries in command-line order. An error in one abandons the rest, is cleaned
// up here, and start-up carries on with the front end.
void Com_AddStartupCommands() {
  try {
    for (int32_t i = 0; i < g_com.commandLineCount; ++i) {
      const char* line = g_com.commandLines[i];
      if (!line[0]) continue;
      // An entry has at most MAX_COMMAND_LINE - 1 characters; the newline and the terminator bring
      // that to exactly this size.
      char text[MAX_COMMAND_LINE + 1];
      std::snprintf(text, sizeof(text), "%s\n", line);
      Cbuf_ExecuteText(0, CL_ControllerIndexForLocalClient(0), text);
    }
  } catch (const ComErrorUnwind&) {
    Com_ErrorCleanup();
  }
}

// ---------------------------------------------------------------------------
// Zones and the front end

void Com_LoadPreGfxZone() {
  if (g_com.preGfxZoneLoaded) return;
  // Set before the load starts, so a second call returns at once until Com_ResetPreGfxZone clears
  // it.
  g_com.preGfxZoneLoaded = true;
  R_ResetAmbientOcclusion();
  XZoneInfo zone{"code_pre_gfx", 1, 0};
  DB_LoadZones(&zone, 1, 1);
}

void Com_ResetPreGfxZone() { g_com.preGfxZoneLoaded = false; }

void Com_LoadUiZone() {
  // The same bit is passed for "ui" below, so a second call finds it set and leaves the zones
  // alone.
  if (DB_GetLoadedZoneFlags() & 0x2) return;
  DB_BeginZoneChange();
  DB_ResetTransientSlots();
  // This request names no zone and carries only a mask. 0x1DE includes the ui bit 0x2 but not the
  // 0x1 that code_pre_gfx was loaded with.
  XZoneInfo freeLevel{nullptr, 0, 0x1DE};
  DB_LoadZones(&freeLevel, 1, 0);
  R_UpdateShadowMapEnable(1);
  XZoneInfo ui{"ui", 2, 0};
  DB_LoadZones(&ui, 1, 0);
}

void Com_LoadFrontEnd() {
  // A command from the command line may already have started a server, in which case the menus are
  // not brought up.
  if (DvarBool(com_dvars.sv_running)) return;
  try {
    // Start-up normally has the renderer running by now; the test prevents a second start.
    if (!CL_IsRendererStarted()) CL_InitRenderer();
    Com_LoadUiZone();
    UI_ClearPauseMenuState("");
    R_PushRenderThreadUpdate();
    CL_MarkUIReady();
    R_PopRenderThreadUpdate();
    UI_SetActiveMenu(0, 0);
    IN_Frame();
  } catch (const ComErrorUnwind&) {
    // Without the front end there is nothing to fall back to, so an error here is fatal, unlike
    // one in the event loop below.
    Sys_Error("Failed init after: %s", Com_GetErrorText());
  }
  try {
    Com_EventLoop();
  } catch (const ComErrorUnwind&) {
    // A fresh recovery point: an error in the first event loop is handled by
    // the next frame's guard.
  }
}

// ---------------------------------------------------------------------------
// Build identity

const char* Com_GetBuildString() {
  // Rebuilt on each call in a shared buffer, so callers get a pointer they must not free.
  std::snprintf(g_com.buildString, sizeof(g_com.buildString), "%d %s", BUILD_NUMBER, BUILD_DATE);
  return g_com.buildString;
}

int32_t Com_GetBuildNumber() { return BUILD_NUMBER; }

const char* Com_GetVersionString() {
  // Com_GetBuildString writes to a buffer of its own; sharing this one would make snprintf read
  // from its own output.
  std::snprintf(g_com.versionString, sizeof(g_com.versionString), "%s %s build %s %s", PRODUCT_CODE,
                PRODUCT_VERSION, Com_GetBuildString(), BUILD_PLATFORM);
  return g_com.versionString;
}

// ---------------------------------------------------------------------------
// Dvars

void UI_RegisterMapDvars() {
  g_com.ui_gametype = Dvar_RegisterString("ui_gametype", "", 0);
  g_com.ui_mapname = Dvar_RegisterString("ui_mapname", "", 0);
}

// Fills com_dvars. Start-up calls it once before the configs and perhaps again after them, so
// nothing here may depend on being the first call.
void Com_RegisterDvars() {
  ComDvars& d = com_dvars;
  d.dedicated_dhclient = Dvar_RegisterBool("dedicated_dhclient", false, 0);
  d.com_maxfps = Dvar_RegisterInt("com_maxfps", 0, 0, 1000, 0);
  d.sys_lockThreads = Dvar_RegisterEnum("sys_lockThreads", kLockThreadsNames, 0, 0);
  // The default follows the hardware: false on a machine with one processor.
  d.sys_smp_allowed = Dvar_RegisterBool("sys_smp_allowed", Sys_GetCpuCount() > 1, DVAR_WRITE_PROTECTED);
  // The lower bound keeps the scale above zero.
  d.com_timescale = Dvar_RegisterFloat("com_timescale", 1.0f, 0.001f, 1000.0f, 0x2044);
  d.timescale = Dvar_RegisterFloat("timescale", 1.0f, 0.001f, 1000.0f, DVAR_NO_CONFIG);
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
  // The upper bound is the largest signed 32-bit value, so in practice only negative numbers are
  // ruled out.
  d.band_2players = Dvar_RegisterInt("band_2players", 64000, 0, 0x7FFFFFFF, 0);
  d.band_4players = Dvar_RegisterInt("band_4players", 128000, 0, 0x7FFFFFFF, 0);
  d.band_8players = Dvar_RegisterInt("band_8players", 256000, 0, 0x7FFFFFFF, 0);
  d.band_12players = Dvar_RegisterInt("band_12players", 576000, 0, 0x7FFFFFFF, 0);
  d.band_18players = Dvar_RegisterInt("band_18players", 725000, 0, 0x7FFFFFFF, 0);
  d.stringtable_debug = Dvar_RegisterInt("stringtable_debug", 0, 0, 2, 0);
  UI_RegisterMapDvars();
  LUI_RegisterDvars();
  d.prologue_select = Dvar_RegisterBool("prologue_select", false, DVAR_EXTERNAL);
  d.cl_modifiedDebugPlacement = Dvar_RegisterBool("cl_modifiedDebugPlacement", false, 0);
  d.virtualLobbyActive = Dvar_RegisterBool("virtualLobbyActive", false, 0);
  Com_RegisterErrorDvars();
}

// ---------------------------------------------------------------------------
// Weapon definitions' owner

void Com_SetWeaponDefOwner(int32_t owner) { g_com.weaponDefOwner = owner; }

// Only the current owner can reset the definitions. If owner 1 is replaced by 2, a late clear from
// 1 does nothing, while a clear from 2 sets the owner to 0 and resets them.
void Com_ClearWeaponDefOwner(int32_t owner) {
  if (g_com.weaponDefOwner != owner) return;
  g_com.weaponDefOwner = 0;
  BG_ResetWeaponDefs();
}

// ---------------------------------------------------------------------------
// Start-up

bool Com_IsInitDone() { return g_com.comInitDone; }

// Puts the state back to its initial values, which also forgets the command entries and nulls the
// dvar pointers. Com_RegisterDvars must run again before com_dvars is used.
void Com_ResetStartupState() {
  g_com = CommonState{};
  com_dvars = ComDvars{};
  t_inEntryPoint = 0;
}

// The buffer must be writable and stay alive afterwards, since the command entries point into it.
// The start-up commands run outside the first guard, so an error in one of them does not end the
// program as an error in initGuarded does.
void Com_Init(char* commandLine) {
  try {
    initGuarded(commandLine);
  } catch (const ComErrorUnwind&) {
    Sys_Error("Error during initialization:\n%s\n", Com_GetErrorText());
  }
  Com_AddStartupCommands();
  Com_LoadFrontEnd();
  G_ResetFrameCounter();
  DB_InitEmptyModel();
  Com_ResetLaunchMode();
}

void Com_MainLoopPass() {
  // Gives up the processor for about 5 ms per pass while the application is inactive.
  if (Sys_IsAppInactive()) Sys_Sleep(5);
  // The queued flag is set along with the callback, so a request that stays pending over several
  // passes adds one quit, not one per pass.
  if (Sys_IsQuitRequested() && Sys_IsMainThread() && !Sys_IsQuitQueued()) {
    Sys_SetQuitQueued();
    Cbuf_AddCallback(0, quitCallback);
  }
  Com_Frame();
}

int32_t WinMain(void* instance, void* previousInstance, char* commandLine, int32_t /*showCommand*/) {
  Sys_CheckGraphicsToolConflict();
  Steam_WriteAppIdFile();
  t_inEntryPoint = 1;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  // Stored early because the duplicate-instance test below reads the raw line.
  Com_SetCommandLine(commandLine);

  if (!Sys_InitLocalizedMessages(nullptr)) {
    // The text is fixed English because the localized messages are what failed to load.
    Sys_MessageBox(nullptr, "Unable to load localization resources.", kFatalTitle,
                   SHIM_MB_OK | SHIM_MB_ICONERROR, SHIM_IDOK);
    return 0;
  }

  // The marker file and the single-instance check are skipped entirely when the command line
  // permits a second copy.
  if (!Sys_AllowsDuplicateInstance(g_com.rawCommandLine)) {
    Sys_SetMarkerFilePath(MARKER_FILE_NAME);
    if (!Sys_CheckSingleInstance()) {
      Sys_ClearLocalizedMessages();
      return 0;
    }
  }

  if (previousInstance) {
    Sys_ClearLocalizedMessages();
    t_inEntryPoint = 0;
    return 0;
  }

  Com_InitParseSessions();
  Dvar_Init();
  Sys_InitTimer();
  Sys_DetectHardware();
  Sys_SaveAccessibilityKeys();
  Sys_RestoreAccessibilityKeys(false);

  // The instance handle names nothing on this platform.
  (void)instance;
  // Parsing writes terminators into its input, so it gets its own copy and Com_GetCommandLine can
  // still return the full line.
  copyCommandLine(g_com.workCommandLine, commandLine);

  Sys_CreateSplash();
  Sys_ShowSplash();
  Sys_RegisterWindowClass();
  // Critical-error boxes of the system do not exist here; nothing to turn off.
  Sys_Milliseconds();

  Com_Init(g_com.workCommandLine);
  // Only queued here; it runs when the command buffer is next executed.
  Cbuf_AddText(0, "readStats\n");

  ShimWnd_SetFocus(Sys_GetMainWindow());
  if (R_ElevatedPriority()) ShimProcess_SetPriorityClass(HIGH_PRIORITY_CLASS);

  // The loop has no exit, so the process ends through the quit or fatal-error calls and WinMain
  // returns only from the early checks above.
  for (;;) Com_MainLoopPass();
}
