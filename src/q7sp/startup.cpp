// Start-up and the main loop.
#include "q7sp/startup.h"

#include <cstdio>
#include <cstring>

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "bgame/bg_public.h"
#include "cgame/cg_public.h"
#include "cgame/cg_start.h"
#include "client/cl_cinematic.h"
#include "client/cl_gamepad.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_scrplace.h"
#include "collision/cm_public.h"
#include "core/com_clock.h"
#include "core/com_config.h"
#include "core/com_dvars.h"
#include "core/com_events.h"
#include "core/com_frame.h"
#include "core/com_startup.h"
#include "core/com_world.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/hook_records.h"
#include "core/math/graph_file.h"
#include "core/memory/hunk.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "core/text/info_file.h"
#include "core/text/localize.h"
#include "database/db_public.h"
#include "database/db_rawfile.h"
#include "database/db_transient.h"
#include "effects/fx_dvars.h"
#include "game/builtins/scr_builtins_public.h"
#include "game/g_public.h"
#include "online/live_public.h"
#include "onlinelib/zq_public.h"
#include "physics/phys_public.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/steps.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"
#include "net/net.h"
#include "net/net_protocol.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"
#include "ui/ui_public.h"
#include "vehicle/veh_public.h"

namespace {

// What the sound frame asks of the client shell, the server and the
// renderer: whether local client 0 is in use and active (the listener
// follows its view only then), and the server's wait point and the render
// thread's update bracket around a restore.
void installSoundShellHooks() {
  static const SndShellHooks hooks{
      [](int32_t localClientNum) {
        return CL_IsLocalClientInUse(localClientNum) && CL_GetConnectionState(localClientNum) == CA_ACTIVE;
      },
      SV_WaitServer, R_PushRenderThreadUpdate, R_PopRenderThreadUpdate};
  SND_SetShellHooks(&hooks);
}

// Only commands with one of these prefixes survive on the command line; the
// rest (dvar settings, "exec", "map", "safe") are dropped, so a shortcut's
// arguments cannot change the game's settings behind the player's back.
constexpr const char* ALLOWED_COMMAND_PREFIXES[] = {"connect_lobby "};

// The bytes the command tokenizer takes for blanks.
bool isArgumentBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 7 && b <= 13) || (b >= 24 && b <= 27) || b == ' ';
}

bool needsQuotes(const char* arg) {
  if (!*arg) return true;
  for (const char* p = arg; *p; ++p)
    if (*p == '"' || isArgumentBlank(*p)) return true;
  return false;
}

// A surviving command runs as one line: whatever follows its first line end
// (a ";", quoted or not, a carriage return, or a line feed the last command
// keeps past the split's limit) would run as a command of its own.
void keepFirstLine(char* command) { command[std::strcspn(command, ";\r\n")] = '\0'; }

constexpr uint32_t HIGH_PRIORITY_CLASS = 0x80;

constexpr const char* FATAL_TITLE = "Corvane\xc2\xae: Solvaris - Fatal Error";

struct StartupState {
  char workCommandLine[MAX_COMMAND_LINE];
  char* commandLines[MAX_COMMAND_LINES];
  int32_t commandLineCount;
  bool preGfxZoneLoaded;
  // Com_Init's command line while its table runs.
  char* initCommandLine;
  // What Com_SafeMode answered, for the step that runs the buffer after it.
  bool safeMode;
};
StartupState g_startup;

thread_local uint8_t t_inEntryPoint;

void copyCommandLine(char* dst, const char* src) {
  std::strncpy(dst, src ? src : "", MAX_COMMAND_LINE - 1);
  dst[MAX_COMMAND_LINE - 1] = '\0';
}

int32_t primaryController() { return CL_ControllerIndexForLocalClient(0); }

void executeBuffer() { Cbuf_Execute(0, primaryController()); }

void quitCallback(int32_t /*localClientNum*/) { Com_Quit(); }

void unattendedCommand() { Sys_SetUnattended(); }

// ---------------------------------------------------------------------------
// The application's handlers of common services
// ---------------------------------------------------------------------------

void loadPreGfxZone() {
  if (g_startup.preGfxZoneLoaded) return;
  g_startup.preGfxZoneLoaded = true;
  R_ResetAmbientOcclusion();
  XZoneInfo zone{"code_pre_gfx", DB_ZONE_CODE, 0};
  DB_LoadZones(&zone, 1, DB_LOAD_SYNC);
}

void resetPreGfxZone() { g_startup.preGfxZoneLoaded = false; }

// The preset table and the maps' common worlds come from the asset
// database. Until a zone brought the raw files' default (the code zone's),
// a missing raw file is only missing and no default is made.
bool rawFilesLoaded() { return DB_AssetExists(ASSET_TYPE_RAWFILE, DB_GetDefaultAssetName(ASSET_TYPE_RAWFILE)); }

const RawFile* findRawFile(const char* name) {
  const XAssetHeader header = DB_FindAssetHeader(ASSET_TYPE_RAWFILE, name, rawFilesLoaded());
  if (!header.data || DB_IsAssetDefault(ASSET_TYPE_RAWFILE, name)) return nullptr;
  return static_cast<const RawFile*>(header.data);
}

int32_t rawFileSize(const char* name) {
  const RawFile* rawFile = findRawFile(name);
  return rawFile ? DB_GetRawFileLen(rawFile) : 0;
}

void readRawFile(const char* name, char* destination, int32_t size) {
  if (const RawFile* rawFile = findRawFile(name)) {
    DB_GetRawFileBuffer(rawFile, destination, size);
  } else if (size > 0) {
    destination[0] = '\0';
  }
}

ComMap* findComMap(const char* name) {
  return static_cast<ComMap*>(DB_FindAssetHeader(ASSET_TYPE_COM_MAP, name, true).data);
}

// ---------------------------------------------------------------------------
// Com_Init's table
// ---------------------------------------------------------------------------

void initSteam() {
  if (Steam_Init()) return;
  Sys_HideSplash();
  Sys_MessageBox(nullptr, Sys_LocalizedMessage("WIN_NO_STEAM"), Sys_LocalizedMessage("WIN_ERROR"),
                 SHIM_MB_OK | SHIM_MB_ICONERROR, SHIM_IDOK);
  Sys_Quit();
}

bool hasLiveTaskStates() { return Live_GetTaskStateCount() > 0; }
bool safeModeAsked() {
  g_startup.safeMode = Com_SafeMode();
  return g_startup.safeMode;
}
bool safeModeWasAsked() { return g_startup.safeMode; }
bool latchedDvarsChanged() { return (Dvar_GetModifiedFlags() & DVAR_LATCHED) != 0; }
bool introEnabled() { return DvarBool(com_dvars.intro); }
// The intro plays this chain of cinematics.
constexpr const char* INTRO_CINEMATICS[] = {"tlm_logo", nullptr};

void registerVersionDvar() {
  dvar* version = Dvar_RegisterString("version", "", DVAR_READ_ONLY);
  Dvar_SetString(version, Com_GetVersionString());
}

// Graph files are info-string raw files; the loader reads them into the
// graph module's buffer, which must hold what the info-string reader fills.
const char* loadGraphInfoString(const char* fileName, const char* fileDesc, const char* ident, char* buffer,
                                size_t bufferSize) {
  if (bufferSize < static_cast<size_t>(INFO_FILE_BUFFER_SIZE))
    Com_Error(ERR_DROP, "Graph file buffer of %zu bytes is smaller than an info-string file (%d)", bufferSize,
              INFO_FILE_BUFFER_SIZE);
  return Com_LoadInfoString(fileName, fileDesc, ident, buffer);
}
void installGraphFileLoader() { GraphFloat_SetInfoStringLoader(loadGraphInfoString); }

// Everything start-up runs under its guard, in order: any error here ends
// the program.
constexpr ComStep INIT_STEPS[] = {
    {"Com_ParseCommandLine", [] { Com_ParseCommandLine(g_startup.initCommandLine); }},
    {"SL_Init", SL_Init},
    {"Com_InitTextHooks", Com_InitTextHooks},
    {"Cbuf_Init", Cbuf_Init},
    {"Cmd_Init", Cmd_Init},
    {"Com_RegisterDvars", Com_RegisterDvars},
    {"Hunk_Init", Hunk_Init},
    {"Marketing_Init", Marketing_Init},
    {"Scr_InitHunkUsers", Scr_InitHunkUsers},
    {"ScratchStack_Init", ScratchStack_Init},
    {"zq_SetAssertHandler", [] { zq_SetAssertHandler(Live_AssertHandler); }},
    {"zqCore_Init", [] { zqCore_Init(false); }},
    {"Live_InitLibraryMemory", Live_InitLibraryMemory},
    {"Con_InitGameMsgDvars", Con_InitGameMsgDvars},
    {"Sys_InitWorkerWakeEvent", Sys_InitWorkerWakeEvent},
    {"PMem_Init", PMem_Init},
    {"Steam_Init", initSteam},
    {"PMem_BeginAlloc $init", [] { PMem_BeginAlloc("$init", 0); }},
    {"PMem_BeginAlloc $init2", [] { PMem_BeginAlloc("$init2", 1); }},
    {"R_InitImageAllocator", R_InitImageAllocator},
    {"SND_InitOutputBuffers", SND_InitOutputBuffers},
    {"PMem_EndAlloc $init", [] { PMem_EndAlloc("$init", 0); }},
    {"PMem_EndAlloc $init2", [] { PMem_EndAlloc("$init2", 1); }},
    {"PMem_BeginAlloc LUI_PC_Main", [] { PMem_BeginAlloc("LUI_PC_Main", 0); }},
    {"LUI_InitMemory", LUI_InitMemory},
    {"PMem_EndAlloc LUI_PC_Main", [] { PMem_EndAlloc("LUI_PC_Main", 0); }},
    {"R_InitWorkerThreads", R_InitWorkerThreads},
    {"CL_InitKeyCommands", CL_InitKeyCommands},
    {"CL_InitGamepadAxisCommands", CL_InitGamepadAxisCommands},
    {"CL_InitGamepadAxisBindings", CL_InitGamepadAxisBindings},
    // The language is settled before the file system builds its language
    // folders from it.
    {"Loc_RegisterDvars", Loc_RegisterDvars},
    {"Loc_Init", Loc_Init},
    {"FS_Init", FS_Init},
    {"GraphFloat_SetInfoStringLoader", installGraphFileLoader},
    {"Con_InitChannels", Con_InitChannels},
    {"LiveStorage_Init", LiveStorage_Init},
    {"Live_InitTaskState", Live_InitTaskState},
    {"Live_SetTaskStateFlag", [] { Live_SetTaskStateFlag(1); }, hasLiveTaskStates},
    {"DB_InitThread", DB_InitThread},
    {"DB_InitTransients", DB_InitTransients},
    {"Com_LoadPreGfxZone", Com_LoadPreGfxZone},
    {"Dvar_BeginConfigExec", Dvar_BeginConfigExec},
    {"Cbuf_AddText exec default.cfg", [] { Cbuf_AddText(0, "exec default.cfg\n"); }},
    {"Cbuf_AddText exec keys.cfg", [] { Cbuf_AddText(0, "exec keys.cfg\n"); }},
    {"Cbuf_AddText exec config.cfg", [] { Cbuf_AddText(0, "exec config.cfg\n"); }},
    {"Cbuf_Execute", executeBuffer},
    {"Cbuf_AddText exec safemode.cfg", [] { Cbuf_AddText(0, "exec safemode.cfg\n"); }, safeModeAsked},
    {"Cbuf_Execute", executeBuffer, safeModeWasAsked},
    {"Dvar_EndConfigExec", Dvar_EndConfigExec},
    {"Cbuf_Execute", executeBuffer},
    {"Com_RegisterDvars", Com_RegisterDvars, latchedDvarsChanged},
    {"Com_ApplyRecommendedSettings", Com_ApplyRecommendedSettings},
    {"Com_SetUiTimeScale", [] { Com_SetUiTimeScale(1.0f); }},
    // Executing the configuration scripts alone does not make the next frame
    // rewrite "config.cfg".
    {"Dvar_ClearModifiedFlags", [] { Dvar_ClearModifiedFlags(DVAR_SAVED); }},
    {"Live_Init", Live_Init},
    {"ComScore_Init", ComScore_Init},
    {"Cmd_AddCommand unattended", [] { Cmd_AddCommand("unattended", unattendedCommand); }},
    {"Dvar_RegisterString version", registerVersionDvar},
    {"Sys_CheckOSVersion", Sys_CheckOSVersion},
    {"Scr_InitVariables", Scr_InitVariables},
    {"Scr_Init", Scr_Init},
    {"XAnimInit", XAnimInit},
    {"DObjInit", DObjInit},
    {"Com_InitDObjs", Com_InitDObjs},
    // The collision model's maps load through the database, and the
    // renderer finds a point's stage through it: both rows are in before
    // the server, the first to load a map, starts.
    {"CM_Init", CM_Init},
    {"SV_Init", SV_Init},
    {"G_Init", G_Init},
    {"VEH_Init", VEH_Init},
    {"NET_Init", NET_Init},
    {"ReliableMsg_ResetAll", ReliableMsg_ResetAll},
    {"CL_InitOnce", CL_InitOnce},
    {"ScrPlace_Init", ScrPlace_Init},
    {"CL_Init", CL_Init},
    // The client's rows of the shared code (its movement handler row, the
    // exposure and IK traces, the renderer's row) are read before any map;
    // each map's start installs them again.
    {"CG_InitSharedCode", [] { CG_InitSharedCode(0); }},
    {"CL_ResetLocalClient", [] { CL_ResetLocalClient(0); }},
    {"Com_ResetFrameClock", Com_ResetFrameClock},
    {"Com_ResetTimeScaleTransitions", Com_ResetTimeScaleTransitions},
    // The renderer's variables include the effects' own, registered at
    // their place in its sequence.
    {"FX_InstallRendererHooks", FX_InstallRendererHooks},
    {"R_BeginRenderThread", R_BeginRenderThread},
    {"R_Cinematic_Init", R_Cinematic_Init},
    {"CL_InitRenderer", CL_InitRenderer},
    {"SND_Init",
     [] {
       installSoundShellHooks();
       SND_Init();
     }},
    {"CL_SetSoundStarted", [] { CL_SetSoundStarted(true); }},
    {"BG_LoadOmnvarDefs", BG_LoadOmnvarDefs},
    {"LUI_InitWidgetPools", LUI_InitWidgetPools},
    {"Phys_Init", Phys_Init},
    {"Scr_InitConstStrings", Scr_InitConstStrings},
    {"LiveStorage_RegisterDvars", LiveStorage_RegisterDvars},
    {"GamerProfile_InitDefaults", GamerProfile_InitDefaults},
    {"GamerProfile_Load", [] { GamerProfile_Load(0); }},
    {"SV_InitServerThread", SV_InitServerThread},
    {"CL_PlayIntroCinematics", [] { CL_PlayIntroCinematics(INTRO_CINEMATICS); }, introEnabled},
    {"comInitDone", Com_SetInitDone},
    {"Dvar_SetStringByName motd",
     [] { Dvar_SetStringByName("motd", Loc_SafeGetLocalizedString("PLATFORM_NOMOTD")); }},
};

// After the guarded table: the command line's commands (an error there is
// recovered), the front end, and the last resets.
constexpr ComStep INIT_FINISH_STEPS[] = {
    {"Com_AddStartupCommands", Com_AddStartupCommands},
    {"Com_LoadFrontEnd", Com_LoadFrontEnd},
    {"G_ResetFrameCounter", G_ResetFrameCounter},
    {"DB_InitEmptyModel", DB_InitEmptyModel},
    {"Com_ResetLaunchMode", Com_ResetLaunchMode},
};

// ---------------------------------------------------------------------------
// The front end
// ---------------------------------------------------------------------------

bool rendererNotStarted() { return !CL_IsRendererStarted(); }

constexpr ComStep FRONT_END_STEPS[] = {
    {"CL_InitRenderer", CL_InitRenderer, rendererNotStarted},
    {"Com_LoadUiZone", Com_LoadUiZone},
    {"UI_ClearPauseMenuState", [] { UI_ClearPauseMenuState(""); }},
    {"R_PushRenderThreadUpdate", R_PushRenderThreadUpdate},
    {"CL_MarkUIReady", CL_MarkUIReady},
    {"R_PopRenderThreadUpdate", R_PopRenderThreadUpdate},
    {"UI_SetActiveMenu", [] { UI_SetActiveMenu(0, UIMENU_NONE); }},
    {"IN_Frame", IN_Frame},
};

constexpr ComStep UI_ZONE_STEPS[] = {
    {"DB_BeginZoneChange", DB_BeginZoneChange},
    {"DB_ResetTransientSlots", DB_ResetTransientSlots},
    // No name: only frees the level's zones.
    {"DB_LoadZones free",
     [] {
       XZoneInfo freeLevel{nullptr, 0, DB_FREE_BEFORE_UI};
       DB_LoadZones(&freeLevel, 1, DB_LOAD_ASYNC);
     }},
    {"R_UpdateShadowMapEnable", [] { R_UpdateShadowMapEnable(1); }},
    {"DB_LoadZones ui",
     [] {
       XZoneInfo ui{"ui", DB_ZONE_UI, 0};
       DB_LoadZones(&ui, 1, DB_LOAD_ASYNC);
     }},
};

// ---------------------------------------------------------------------------
// The process entry and the loop
// ---------------------------------------------------------------------------

// The entry's steps before it checks whether it may start.
constexpr ComStep ENTRY_STEPS[] = {
    {"Sys_CheckGraphicsToolConflict", Sys_CheckGraphicsToolConflict},
    {"Steam_WriteAppIdFile", Steam_WriteAppIdFile},
    {"inEntryPoint", [] { t_inEntryPoint = 1; }},
    {"Sys_InitCriticalSections", Sys_InitCriticalSections},
    {"Sys_InitMainThread", Sys_InitMainThread},
};

// The entry's steps once it may start; Com_Init's command line is the work
// copy made here.
constexpr ComStep ENTRY_START_STEPS[] = {
    {"Com_InitParseSessions", Com_InitParseSessions},
    {"Dvar_Init", Dvar_Init},
    {"Sys_InitTimer", Sys_InitTimer},
    {"Sys_DetectHardware", Sys_DetectHardware},
    {"Sys_SaveAccessibilityKeys", Sys_SaveAccessibilityKeys},
    {"Sys_RestoreAccessibilityKeys", [] { Sys_RestoreAccessibilityKeys(false); }},
    {"workCommandLine", [] { copyCommandLine(g_startup.workCommandLine, Com_GetCommandLine()); }},
    {"Sys_CreateSplash", Sys_CreateSplash},
    {"Sys_ShowSplash", Sys_ShowSplash},
    {"Sys_RegisterWindowClass", Sys_RegisterWindowClass},
    // Critical-error boxes of the system do not exist here; nothing to turn
    // off. The millisecond clock counts from this call.
    {"Sys_Milliseconds", [] { Sys_Milliseconds(); }},
    {"Com_Init", [] { Com_Init(g_startup.workCommandLine); }},
    {"Cbuf_AddText readStats", [] { Cbuf_AddText(0, "readStats\n"); }},
    {"ShimWnd_SetFocus", [] { ShimWnd_SetFocus(Sys_GetMainWindow()); }},
    {"ShimProcess_SetPriorityClass", [] { ShimProcess_SetPriorityClass(HIGH_PRIORITY_CLASS); }, R_ElevatedPriority},
};

bool quitPending() { return Sys_IsQuitRequested() && Sys_IsMainThread() && !Sys_IsQuitQueued(); }

constexpr ComStep MAIN_LOOP_STEPS[] = {
    {"Sys_Sleep", [] { Sys_Sleep(5); }, Sys_IsAppInactive},
    {"Cbuf_AddCallback Com_Quit",
     [] {
       Sys_SetQuitQueued();
       Cbuf_AddCallback(0, quitCallback);
     },
     quitPending},
    {"Com_Frame", Com_Frame},
};

}  // namespace

// ---------------------------------------------------------------------------
// Command line

void Com_ParseCommandLine(char* text) {
  g_startup.commandLines[0] = text;
  g_startup.commandLineCount = 1;
  for (char* p = text; *p; ++p) {
    if (*p != '+' && *p != '\n') continue;
    if (g_startup.commandLineCount == MAX_COMMAND_LINES) break;
    g_startup.commandLines[g_startup.commandLineCount++] = p + 1;
    *p = '\0';
  }
  for (int32_t i = 0; i < g_startup.commandLineCount; ++i) {
    char* line = g_startup.commandLines[i];
    bool allowed = false;
    for (const char* prefix : ALLOWED_COMMAND_PREFIXES) {
      if (I_strnicmp(line, prefix, static_cast<int32_t>(std::strlen(prefix))) == 0) {
        allowed = true;
        break;
      }
    }
    if (allowed)
      keepFirstLine(line);
    else
      line[0] = '\0';
  }
}

std::string Com_JoinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    const char* arg = argv[i];
    if (!needsQuotes(arg)) {
      line += arg;
      continue;
    }
    line += '"';
    for (const char* p = arg; *p; ++p) {
      if (*p == '"') line += '\\';
      line += *p;
    }
    line += '"';
  }
  return line;
}

int32_t Com_GetCommandLineCount() { return g_startup.commandLineCount; }

const char* Com_GetCommandLineEntry(int32_t index) {
  if (index < 0 || index >= g_startup.commandLineCount) return "";
  return g_startup.commandLines[index];
}

bool Com_SafeMode() {
  for (int32_t i = 0; i < g_startup.commandLineCount; ++i) {
    Cmd_TokenizeString(g_startup.commandLines[i], 0);
    const char* first = Cmd_Argv(0);
    const bool safe = !I_stricmp(first, "safe") || !I_stricmp(first, "dvar_restart");
    Cmd_EndTokenizedString();
    if (safe) {
      g_startup.commandLines[i][0] = '\0';
      return true;
    }
  }
  return Com_IsSafeModeRequested();
}

void Com_AddStartupCommands() {
  try {
    for (int32_t i = 0; i < g_startup.commandLineCount; ++i) {
      const char* line = g_startup.commandLines[i];
      if (!line[0]) continue;
      char text[MAX_COMMAND_LINE + 1];
      std::snprintf(text, sizeof(text), "%s\n", line);
      Cbuf_ExecuteText(0, primaryController(), text);
    }
  } catch (const ComErrorUnwind&) {
    Com_ErrorCleanup();
  }
}

// ---------------------------------------------------------------------------
// Zones and the front end

void Com_LoadUiZone() {
  if (DB_GetLoadedZoneFlags() & DB_ZONE_UI) return;
  Com_RunSteps("Com_LoadUiZone", UI_ZONE_STEPS);
}

void Com_LoadFrontEnd() {
  if (DvarBool(com_dvars.sv_running)) return;
  try {
    Com_RunSteps("Com_LoadFrontEnd", FRONT_END_STEPS);
  } catch (const ComErrorUnwind&) {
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
// Start-up

void Com_InstallApplicationHooks() {
  ComAppHooks hooks{};
  Com_AddShutdownHandlers(&hooks);
  hooks.loadPreGfxZone = loadPreGfxZone;
  hooks.resetPreGfxZone = resetPreGfxZone;
  Com_SetAppHooks(hooks);
  Com_SetPresetHooks({rawFileSize, readRawFile});
  Com_SetWorldHooks({findComMap});
  // The common dvars' table registers the interface's dvars among its own,
  // long before the interface starts.
  Com_SetInterfaceDvarsHook(LUI_RegisterDvars);
}

void Com_ResetStartupState() {
  g_startup = StartupState{};
  Com_ResetStartupFacts();
  Com_ResetDvarRecords();
  t_inEntryPoint = 0;
}

void Com_Init(char* commandLine) {
  Com_InstallApplicationHooks();
  g_startup.initCommandLine = commandLine;
  try {
    Com_RunSteps("Com_Init", INIT_STEPS);
    // Every subsystem has started: whatever a lower one calls of a higher
    // one must be installed by now.
    Hook_CheckRecords(HOOK_CHECK_STARTUP);
  } catch (const ComErrorUnwind&) {
    Sys_Error("Error during initialization:\n%s\n", Com_GetErrorText());
  }
  g_startup.initCommandLine = nullptr;
  Com_RunSteps("Com_Init finish", INIT_FINISH_STEPS);
}

void Com_MainLoopPass() { Com_RunSteps("main loop", MAIN_LOOP_STEPS); }

int32_t WinMain(void* instance, void* previousInstance, char* commandLine, int32_t /*showCommand*/) {
  Com_InstallApplicationHooks();
  Com_RunSteps("WinMain", ENTRY_STEPS);
  Com_SetCommandLine(commandLine);

  if (!Sys_InitLocalizedMessages(nullptr)) {
    Sys_MessageBox(nullptr, "Unable to load localization resources.", FATAL_TITLE, SHIM_MB_OK | SHIM_MB_ICONERROR,
                   SHIM_IDOK);
    return 0;
  }

  if (!Sys_AllowsDuplicateInstance(Com_GetCommandLine())) {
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

  // The instance handle names nothing on this platform.
  (void)instance;
  Com_RunSteps("WinMain start", ENTRY_START_STEPS);

  for (;;) Com_MainLoopPass();
}
