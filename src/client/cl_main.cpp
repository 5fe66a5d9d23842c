// The client shell's top level: start-up registration, the client frame and
// update, renderer media, user interfaces, restarts and shutdowns.
#include "client/cl_main.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_dynent_render.h"
#include "cgame/cg_effects_hooks.h"
#include "cgame/cg_event_services.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "cgame/hud/cg_names.h"
#include "cgame/hud/cg_rumble.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_glass.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_public.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_start.h"
#include "cgame/cg_tags.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_standin_local.h"
#include "game/builtins/gscr_player_state.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_connection.h"
#include "client/cl_gamepad.h"
#include "client/cl_console.h"
#include "client/cl_console_view.h"
#include "client/cl_coop_commands.h"
#include "client/cl_messages.h"
#include "client/cl_parse.h"
#include "localchan/lchan.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_scrplace.h"
#include "client/cl_screen.h"
#include "client/cl_services.h"
#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "physics/phys_public.h"
#include "renderer/front/r_commands.h"
#include "renderer/front/r_occlusion.h"
#include "physics/ragdoll/ragdoll.h"
#include "core/com_clock.h"
#include "core/math/math_angles.h"
#include "core/print.h"
#include "online/live_public.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_display.h"
#include "renderer/device/r_init.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"
#include "vehicle/veh_plane.h"

namespace {

// The one record of the shell's state, shared by the functions below and handed out by
// CL_GetStatic. The final shutdown assigns a fresh ClientStatic to it, so a pointer to it stays
// valid while its flags fall back to their starting values.
ClientStatic cls;

// The dvars this part reads again after registering them.
struct ClientDvars {
  // Null until CL_Init registers the dvar, which happens after the two commands that use it are
  // registered; changeAnimWeight therefore tests it first.
  dvar* cl_testAnimWeight;
  dvar* nextmap;
  dvar* motd;
};
ClientDvars clDvars;

// Up while CL_Shutdown runs, so a call made from within it prints a notice and returns instead of
// clearing the client a second time.
bool shutdownBusy;
bool shutdownAllBusy;

// Looks the dvar up by name on each call. A name that is not registered counts as off, so
// "sv_running" can be asked for before any server code has registered it.
bool running(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d && d->current.enabled;
}
// The same for the frame's look, with the record kept.
bool running(DvarKeptLookup* lookup) {
  // The lookup result is kept in the caller's record, which must outlive the call for this to pay
  // off; CL_Update uses a static one.
  const dvar* d = Dvar_FindVarKept(lookup);
  return d && d->current.enabled;
}

// ---- the dvar table --------------------------------------------------------------

enum class DvarKind { Bool, Int, Float, String };
// One row serves all four kinds: value, min and max are floats whatever the kind, and registerRow
// converts them. A Bool row uses just value, a String row just text.
struct ClientDvarRow {
  const char* name;
  DvarKind kind;
  // An Int row stores its default here too. A float holds whole numbers exactly up to 16777216,
  // far above 1000, the largest integer in the table.
  float value;
  float min;
  float max;
  uint32_t flags;
  // The default of a String row, which must not be left null there; the other kinds ignore it.
  const char* text;
};

// The largest finite float. As a maximum, or negated as a minimum, it leaves that side of a range
// open to every finite value.
constexpr float FLOAT_WHOLE = 3.402823466e+38f;

// "useonlinestats" to "cg_blood", in registration order.
constexpr ClientDvarRow CLIENT_DVARS[] = {
    {"useonlinestats", DvarKind::Bool, 1, 0, 0, 128, nullptr},
    {"requirestats", DvarKind::Bool, 0, 0, 0, 128, nullptr},
    {"cl_disable_pause", DvarKind::Bool, 0, 0, 0, 64, nullptr},
    {"cl_noprint", DvarKind::Bool, 0, 0, 0, 0, nullptr},
    {"cl_lessprint", DvarKind::Bool, 1, 0, 0, 0, nullptr},
    {"cl_shownet", DvarKind::Int, 0, -2, 4, 0, nullptr},
    {"cl_showServerCommands", DvarKind::Bool, 0, 0, 0, 0, nullptr},
    {"cl_yawspeed", DvarKind::Float, 140, -FLOAT_WHOLE, FLOAT_WHOLE, 1, nullptr},
    {"cl_pitchspeed", DvarKind::Float, 140, -FLOAT_WHOLE, FLOAT_WHOLE, 1, nullptr},
    {"cl_anglespeedkey", DvarKind::Float, 1.5f, 0, FLOAT_WHOLE, 0, nullptr},
    {"cl_dirSelConvergenceTime", DvarKind::Float, 0.05f, 0.01f, FLOAT_WHOLE, 0, nullptr},
    {"sensitivity", DvarKind::Float, 5, 0.01f, 100, 1, nullptr},
    {"cl_mouseAccel", DvarKind::Float, 0, 0, 100, 1, nullptr},
    {"cl_freelook", DvarKind::Bool, 1, 0, 0, 1, nullptr},
    {"cl_showmouserate", DvarKind::Bool, 0, 0, 0, 0, nullptr},
    {"r_inGameVideo", DvarKind::Bool, 1, 0, 0, 1, nullptr},
    {"m_pitch", DvarKind::Float, 0.022f, -1, 1, 1, nullptr},
    {"m_yaw", DvarKind::Float, 0.022f, -1, 1, 1, nullptr},
    {"m_forward", DvarKind::Float, 0.25f, -1, 1, 1, nullptr},
    {"m_side", DvarKind::Float, 0.25f, -1, 1, 1, nullptr},
    {"m_filter", DvarKind::Bool, 0, 0, 0, 1, nullptr},
    {"m_vehMouseSteerSensitivity", DvarKind::Float, 2, 0.01f, FLOAT_WHOLE, 1, nullptr},
    {"cg_drawCrosshair", DvarKind::Bool, 1, 0, 0, 64, nullptr},
    {"splitscreen", DvarKind::Bool, 0, 0, 0, 2, nullptr},
    {"motd", DvarKind::String, 0, 0, 0, 0, ""},
    {"nextmap", DvarKind::String, 0, 0, 0, 0, ""},
    {"cl_maxpackets", DvarKind::Int, 1000, 1, 1000, 1, nullptr},
    {"cl_showSend", DvarKind::Bool, 0, 0, 0, 0, nullptr},
    {"cl_packetdup", DvarKind::Int, 0, 0, 5, 1, nullptr},
    {"name", DvarKind::String, 0, 0, 0, 0, "Unknown Soldier"},
    {"coop_matching_type_search", DvarKind::Bool, 0, 0, 0, 0, nullptr},
    {"coop_showing_game_error_popup", DvarKind::Bool, 0, 0, 0, 0, nullptr},
    {"ui_online_coop", DvarKind::Bool, 0, 0, 0, 0, nullptr},
    {"specops_map_itemnum", DvarKind::Int, 0, 0, 99, 0, nullptr},
    {"specops_map_groupnum", DvarKind::Int, 0, 0, 99, 0, nullptr},
    {"ui_is_so_dlc", DvarKind::Bool, 0, 0, 0, 0, nullptr},
    {"cg_blood", DvarKind::Bool, 1, 0, 0, 1, nullptr},
};

// Turns a row into the registration call of its kind and returns the dvar. For "cl_shownet" the
// floats 0, -2 and 4 become the integer default, minimum and maximum.
dvar* registerRow(const ClientDvarRow& r) {
  switch (r.kind) {
    case DvarKind::Bool:
      return Dvar_RegisterBool(r.name, r.value != 0.0f, r.flags);
    case DvarKind::Int:
      return Dvar_RegisterInt(r.name, int32_t(r.value), int32_t(r.min), int32_t(r.max), r.flags);
    case DvarKind::Float:
      return Dvar_RegisterFloat(r.name, r.value, r.min, r.max, r.flags);
    case DvarKind::String:
      return Dvar_RegisterString(r.name, r.text, r.flags);
  }
  // Reached only by a kind outside the enumeration, since the four cases above all return.
  return nullptr;
}

// ---- the command table -------------------------------------------------------------

void cmdCommand() {
  // Nothing is sent before the connection is active, nor for a bare "cmd" without arguments.
  if (CL_GetConnectionState(0) != CA_ACTIVE || Cmd_Argc() < 2) return;
  // One byte more than the longest reliable command, for the terminator.
  char text[MAX_RELIABLE_COMMAND_CHARS + 1];
  Cmd_ArgsBuffer(1, text, sizeof(text));
  CL_AddReliableCommand(0, text);
}

// Runs as a server command, as its table row is marked for the server, and so reads its arguments
// through SV_Cmd_Argc and SV_Cmd_Argv. The count of 2 includes the command's own name, so exactly
// one argument is accepted.
void handleGim() {
  if (!running("sv_running") || SV_Cmd_Argc() != 2) return;
  CL_RunScriptCallback("handle_gim", SV_Cmd_Argv(1));
}

void vidPick() { R_PickVideoMode(); }
void disconnectCommand() { CL_Disconnect(0, false); }
void disconnectNoMessage() { CL_Disconnect(0, true); }
void slCommand() {}

// Shared by several "start" commands; argument 0, the name the command was issued with, tells the
// launcher which one is meant. A new row can reuse it only if the launcher knows the new name.
void launchMultiplayer() { CL_LaunchOtherExecutable(Cmd_Argv(0)); }

void resetViewport() {
  // The placements are computed from the display sizes, which CL_InitRenderer stores; before the
  // renderer has started there is nothing to compute them from.
  if (cls.rendererStarted) ScrPlace_SetupPlacements();
}

void shellExecute() { CL_ShellExecute_f(); }

// Moves the test weight one step per call, up or down by sign. A 16 ms frame at timescale 1 gives
// 16 * 0.002 = 0.032, so 500 ms of frames cover the whole range from 0 to 1. At timescale 0.5 the
// same frame time gives 0.064.
void changeAnimWeight(float sign) {
  if (!clDvars.cl_testAnimWeight) return;
  const dvar* timescale = Dvar_FindVar("timescale");
  // A missing or zero timescale counts as 1, which keeps the division below from dividing by zero.
  const float scale = timescale && timescale->current.value != 0.0f ? timescale->current.value : 1.0f;
  float w = clDvars.cl_testAnimWeight->current.value + sign * float(cls.frameTimeMs) * 0.002f / scale;
  // Keeps the weight inside the range the dvar is registered with: 0.99 plus a step of 0.032 would
  // be 1.022 and becomes 1.
  w = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
  Dvar_SetFloat(clDvars.cl_testAnimWeight, w);
}
void incAnimWeight() { changeAnimWeight(1.0f); }
void decAnimWeight() { changeAnimWeight(-1.0f); }

void confirmInvite() { CL_LiveConfirmInvite(); }
void updateGamerProfile() { GamerProfile_UpdateAndWrite(CL_ControllerIndexForLocalClient(0)); }
// Shared by the co-operative rows of the table: the command's own name is passed on as the session
// command, so renaming a row also changes what the session receives.
void coopCommand() { CL_CoopSessionCommand(Cmd_Argv(0)); }
void stopPrivateListen() { CL_CoopSessionCommand("stopPrivateListen"); }

// The walk hands out const records while Dvar_Reset needs a writable one, hence the cast. There is
// no filter by name or flag, so every dvar the walk visits goes back to its default.
void resetDvarToDefault(const dvar* record, void*) { Dvar_Reset(const_cast<dvar*>(record), DvarSetSource(0)); }
void resetServerDemoDvars() { Dvar_ForEach(resetDvarToDefault, nullptr); }
void resolveItemDefAction() { CL_MenusClearPendingResolve(); }
void nothing() {}

// A row marked for the server takes two records, one in each list; the others take one.
struct ClientCommandRow {
  const char* name;
  xcommand_t function;
  bool server;  // registered twice: waits for the server thread, runs between its frames
};

constexpr ClientCommandRow COMMANDS_BEFORE_ANIM_WEIGHT[] = {
    {"cmd", cmdCommand, false},
    {"handle_gim", handleGim, true},
    {"vid_restart", CL_VidRestart_f, true},
    {"vid_pick", vidPick, true},
    {"snd_restart", CL_SndRestart_f, true},
    {"disconnect", disconnectCommand, true},
    {"disconnect_nomessage", disconnectNoMessage, true},
    {"autocinematic", CL_AutoCinematic_f, false},
    {"cinematic", CL_Cinematic_f, false},
    {"sl", slCommand, false},
    {"startMultiplayer", launchMultiplayer, false},
    {"startAliens", launchMultiplayer, false},
    {"startSquadVsSquad", launchMultiplayer, false},
    {"startSurvival", launchMultiplayer, false},
    {"startZombies", launchMultiplayer, false},
    {"resetViewport", resetViewport, false},
    {"shellExecute", shellExecute, false},
    {"+incAnimWeight", incAnimWeight, false},
    {"+decAnimWeight", decAnimWeight, false},
};

// A table of its own because of the order in CL_Init: this row registers after the
// cl_testAnimWeight dvar and before the co-operative commands.
constexpr ClientCommandRow COMMANDS_TO_CONFIRM_INVITE[] = {
    {"confirmInvite", confirmInvite, false},
};

// Accepted and doing nothing: the co-operative commands still issue them.
constexpr ClientCommandRow SPLIT_SCREEN_COMMANDS[] = {
    {"incnosplitscreencontrol", nothing, false},
    {"decnosplitscreencontrol", nothing, false},
    {"forcenosplitscreencontrol", nothing, false},
    {"forcesplitscreencontrol", nothing, false},
};

constexpr ClientCommandRow COMMANDS_AFTER_INVITE[] = {
    {"updateGamerProfile", updateGamerProfile, false},
    {"requestInvite", coopCommand, false},
    {"coopSearchStart", coopCommand, false},
    {"coopStopSearch", coopCommand, false},
    {"coopOnTwoPlayerMatching", coopCommand, false},
    {"coopOnTwoPlayerMatchingNoMenuChange", coopCommand, false},
    {"startPrivateListenNoMenuChange", coopCommand, false},
    {"startPrivateListen", coopCommand, false},
    {"coopLaunch", coopCommand, false},
    {"setNetCoOpDifficulty", coopCommand, false},
    {"connect_lobby", coopCommand, false},
    {"stopPrivateListen", stopPrivateListen, false},
    {"resetserverdemodvars", resetServerDemoDvars, false},
    {"resolveItemDefAction", resolveItemDefAction, false},
};

// Records of the commands; each row registers once per start-up.
constexpr size_t MAX_CLIENT_COMMAND_RECORDS = 64;
// The command system is given pointers into these arrays, so they have static storage and a slot
// must not be reused while its command is registered.
CmdFunction commandRecords[MAX_CLIENT_COMMAND_RECORDS];
CmdFunction serverRecords[MAX_CLIENT_COMMAND_RECORDS];
// Next free slot, counted across all the tables. The four tables hold 38 rows together, which
// leaves 26 of the 64 slots for new ones.
size_t usedRecords;
// Grows only when usedRecords grows as well, so it cannot be the larger of the two and the one
// capacity check covers both arrays.
size_t usedServerRecords;

// Takes the table by reference to an array, so its length comes from the type and a new row needs
// no count changed elsewhere.
template <size_t N>
void registerCommands(const ClientCommandRow (&rows)[N]) {
  for (const ClientCommandRow& row : rows) {
    // Tested before the slot is taken: with 64 records in use the next row ends in a fatal error
    // instead of writing past the array.
    if (usedRecords == MAX_CLIENT_COMMAND_RECORDS) Com_Error(ERR_FATAL, "client command records exhausted");
    if (!row.server) {
      Cmd_AddCommand(row.name, row.function, &commandRecords[usedRecords++]);
      continue;
    }
    // The ordinary command list gets a placeholder under the same name, and the real function goes
    // to the server's list. Calling row.function from the first list would run it outside the
    // server's turn.
    Cmd_AddCommand(row.name, Cmd_ServerPlaceholder, &commandRecords[usedRecords++]);
    Cmd_AddServerCommand(row.name, row.function, &serverRecords[usedServerRecords++]);
  }
}

// Removed at the final shutdown; unknown names are ignored.
constexpr const char* SHUTDOWN_REMOVED_COMMANDS[] = {
    "cmd",          "vid_restart",  "snd_restart",  "disconnect",   "record",         "demo",
    "autocinematic", "cinematic",   "unskippablecinematic", "sl",   "startMultiplayer", "startAliens",
    "startSquad",   "shellExecute", "setRecommended", "+incAnimWeight", "+decAnimWeight", "cubemapShot",
};

// ---- what the client game asks of the client shell ----------------------------------

// The occlusion query reads the local player's movement type: a free
// flying camera (noclip, ufo) sees through the occluders.
void installOcclusionHooks() {
  // Static because the renderer is given its address and uses it after this function has returned;
  // the final shutdown passes null to detach it.
  static const ROcclusionHooks row = {[](int32_t localClientNum) {
    // The render side reads it while the server thread hands it over.
    PlayerState ps;
    CL_CopyPlayerState(localClientNum, &ps);
    return int32_t(ps.pmType);
  }};
  R_SetOcclusionHooks(&row);
}

// Connects the client game to the shell during CL_Init. What is installed here stays until
// CL_ShutdownOnceForAllClients detaches it, so a new hook that reaches into the shell needs a
// matching removal there.
void installClientGameHooks() {
  CL_InstallConnectionHooks();
  CL_InstallClientGameSoundHooks();
  CL_InstallFrameCommandHooks();
  // The client game copies the local player's state from the channel.
  CL_PublishLocalPlayerState(0);
  // Client models are posed on demand in the frame's skeleton scratch.
  CL_InstallSkelHooks();
  // The sound commands' "sl" notices go back through the reliable queue.
  static const CgSoundNoticeHooks notices{
      .sendClientCommand = CL_AddReliableCommand,
      .coopSession = CL_IsCoopSession,
      .coopHosting = CL_IsCoopHost,
  };
  // The record is static for the same reason as the occlusion row: its address is handed over and
  // used later.
  CG_SetSoundNoticeHooks(&notices);
  CG_InstallSoundHooks();
  // The effects system reaches the client game's clock, traces, sounds and
  // frame steps through its record.
  CG_InstallEffectsHooks();
  // The motion tracker reads the view model's screen and the compass.
  CG_InstallMotionTrackerHooks();
}

}  // namespace

// Gives out the live record, not a copy: a write through the pointer takes effect at once for all
// the code here, and no lock is taken.
ClientStatic* CL_GetStatic() { return &cls; }

// ---- start-up ----------------------------------------------------------------------

void CL_Init() {
  // 1: the ragdoll definitions come from their configuration script.
  Ragdoll_Register();
  // 2
  std::srand(Sys_MillisecondsRaw());
  // 3
  Dvar_RegisterBool("monkeytoy", true, 1);
  for (ConsoleInputLine& line : cls.consoleInputLines) {
    line.cursor = 0;
    line.text[0] = '\0';
    line.capacity = CL_CONSOLE_INPUT_CHARS;
    line.drawWidth = cls.consoleLineWidth;
  }
  // 4
  cls.realTime = 0;
  Dvar_RegisterBool("cl_accessibilityAkimboEnabled", true, 64);
  // 5
  for (const ClientDvarRow& row : CLIENT_DVARS) {
    dvar* d = registerRow(row);
    // The pointers are picked out by name rather than position, so rows can be added or moved
    // without touching this loop.
    if (std::strcmp(row.name, "nextmap") == 0) clDvars.nextmap = d;
    if (std::strcmp(row.name, "motd") == 0) clDvars.motd = d;
  }
  Dvar_RegisterBool("mis_cheat", false, 0);
  // 6
  usedRecords = usedServerRecords = 0;
  registerCommands(COMMANDS_BEFORE_ANIM_WEIGHT);
  // Its range of 0 to 1 is the one changeAnimWeight clamps to; the two must change together.
  clDvars.cl_testAnimWeight = Dvar_RegisterFloat("cl_testAnimWeight", 0.0f, 0.0f, 1.0f, 0);
  registerCommands(COMMANDS_TO_CONFIRM_INVITE);
  CL_InitCoopCommands();
  registerCommands(SPLIT_SCREEN_COMMANDS);
  registerCommands(COMMANDS_AFTER_INVITE);
  // 7
  CL_LiveRegisterCommands();
  // 8
  Profile_RegisterCommands();
  Profile_InstallUnlockHooks();
  installClientGameHooks();
  CL_InstallClientGameShellHooks();
  CL_InstallClientGameSaveHooks();
  Gamepad_InstallClientGameHooks();
  CL_InstallGameShellHooks();
  CL_InstallClientGameHandOffHooks();
  installOcclusionHooks();
  // A plane's controls read the local player's invert-pitch setting.
  VEH_PlaneSetInvertPitchFunc([] { return Profile_GetInvertedPitch(CL_ControllerIndexForLocalClient(0)); });
  // The drop-down console holds what is printed from here on.
  Con_InitConsole();
  // 9
  cls.refreshReady = true;
  // Raised last, when the dvars, commands and hooks are in place: CL_Update and CL_StartUI return
  // without doing anything until then.
  cls.clientInitialized = true;
}

void CL_InitRenderer() {
  cls.rendererStarted = true;
  // The start parameters are set just once; a renderer restart finds them set and keeps them.
  if (!R_GetStartParms()->set) {
    static const RendererStartParms START_PARMS{
        0, {1, 1, 4032, 3999, 3998, 18, 154}, "code_post_gfx", "ui", "common", 0, DVAR_SAVED | DVAR_LATCHED};
    R_SetStartParms(&START_PARMS);
  }
  // Starts zeroed and is filled by R_InitRenderer; the display configuration and the console width
  // below are taken from it, so they follow a changed video mode at every restart.
  VidConfig vid{};
  // The renderer's sun commands run only while the client's game runs.
  R_SetSunCommandGate([](int32_t localClientNum) { return CL_GetConnectionState(localClientNum) == CA_ACTIVE; });
  R_InitRenderer(&vid);
  *CL_GetDisplayConfig() = {vid.displayWidth, vid.displayHeight, vid.displayAspect, vid.pixelAspect};
  // Has to come after the display configuration is stored, because the placements are worked out
  // from those sizes.
  if (cls.rendererStarted) ScrPlace_SetupPlacements();
  cls.consoleMaterialWhite = R_RegisterMaterial("white", 3);
  cls.consoleMaterialConsole = R_RegisterMaterial("console", 3);
  cls.consoleFont = R_RegisterFont("fonts/consoleFont", 3);
  cls.consoleLineWidth = vid.displayWidth - CL_CONSOLE_LINE_MARGIN;
  // Laid out last, once the console font and the line width are known.
  Con_LayoutGameMsg();
}

bool CL_IsRendererStarted() { return cls.rendererStarted; }

// Also lifts a pause left over from before the load. The dvar pointer is tested because it may not
// be registered yet.
void CL_LoadPostGfxZones() {
  R_LoadRendererZones();
  if (com_dvars.cl_paused) Dvar_SetInt(com_dvars.cl_paused, 0);
}

void CL_StartUI() {
  // A second call while the interface is up does nothing, so callers need not track whether it has
  // started.
  if (!cls.clientInitialized || cls.uiStarted) return;
  const ClUiHooks& ui = CL_GetUiHooks();
  // The menu and LUI hooks are optional throughout this part; a missing one just skips its step,
  // and the interface still counts as started.
  if (ui.startMenus) ui.startMenus(CL_IsInMenuOrDisconnected());
  const ClLuiHooks& lui = CL_GetLuiHooks();
  if (lui.resetElementPools) lui.resetElementPools(2048, 512);
  // The render thread's held updates are released while the flag changes, and the value returned
  // here is pushed back afterwards, so the caller's hold is as deep after the call as before it.
  const int32_t pending = R_PopAllRenderThreadUpdates();
  cls.uiStarted = true;
  R_PushRenderThreadUpdates(pending);
}

// Set while the render thread may be drawing the loading screen (the front
// end's load holds a screen update around it), which reads it.
void CL_MarkUIReady() { std::atomic_ref<bool>(cls.uiStarted).store(true, std::memory_order_release); }
// The acquire load pairs with the release store in CL_MarkUIReady: a thread that reads true here
// also sees what was written before the flag was set.
bool CL_IsUIStarted() { return std::atomic_ref<bool>(cls.uiStarted).load(std::memory_order_acquire); }
// CL_UpdateSound and CL_SoundFlushPending do nothing while this is false.
void CL_SetSoundStarted(bool started) { cls.soundStarted = started; }
bool CL_IsSoundStarted() { return cls.soundStarted; }

// Returns whether there was anything to shut down. Because a second call just returns false, the
// several shutdown paths can each call it without asking first.
bool CL_ShutdownUI() {
  if (!cls.uiStarted) return false;
  Key_RemoveCatcher(0, ~uint32_t(KEYCATCH_UI | KEYCATCH_LUI));
  const ClUiHooks& ui = CL_GetUiHooks();
  if (ui.shutdownMenus) ui.shutdownMenus();
  // Dropped after the menus' own shutdown, so code called from that hook still finds the interface
  // marked as started.
  cls.uiStarted = false;
  return true;
}

// Stops the users of the renderer before the renderer: the render thread pauses, the other threads
// are waited for, then the client game, the interface and finally the device go.
void CL_ShutdownRenderer(int32_t destroyWindow) {
  R_PauseRenderThread();
  Com_SyncThreads();
  CL_ShutdownCGame();
  CL_ShutdownUI();
  // The client game and the interface are shut down even if the renderer never started; only the
  // renderer's own steps are skipped.
  if (!cls.rendererStarted) return;
  cls.rendererStarted = false;
  // These handles belong to the renderer that is about to go. They are cleared before R_Shutdown
  // so that nothing draws with stale ones, and CL_InitRenderer registers them again.
  cls.consoleMaterialWhite = cls.consoleMaterialConsole = nullptr;
  cls.consoleFont = nullptr;
  R_Shutdown(destroyWindow != 0);
}

// For paths that keep the renderer running: the same order as in CL_ShutdownRenderer, without the
// render thread's pause or the device steps.
void CL_ShutdownCgameAndUI() {
  Com_SyncThreads();
  CL_ShutdownCGame();
  CL_ShutdownUI();
}

// Unlike CL_ShutdownRenderer, this leaves the client game and the interface alone and does not
// test rendererStarted, so R_Shutdown runs whether or not that flag was set.
void CL_ShutdownRendererForQuit() {
  R_PauseRenderThread();
  cls.rendererStarted = false;
  cls.consoleMaterialWhite = cls.consoleMaterialConsole = nullptr;
  cls.consoleFont = nullptr;
  // The window and the device stay until the quit's last step.
  R_ShutdownCinematics();
  R_Shutdown(false);
}

void CL_Shutdown(int32_t localClientNum) {
  Com_SyncThreads();
  if (shutdownBusy) {
    Com_Printf(0, "recursive CL_Shutdown\n");
    return;
  }
  shutdownBusy = true;
  CL_ClearLocalClient(localClientNum);
  shutdownBusy = false;
}

void CL_ShutdownOnceForAllClients() {
  // Catches a call that comes back in through one of the steps below, which would otherwise tear
  // down the same parts twice.
  if (shutdownAllBusy) {
    Com_Printf(0, "recursive CL_ShutdownOnceForAllClients\n");
    return;
  }
  shutdownAllBusy = true;
  Com_SyncThreads();
  CL_ShutdownCGame();
  CL_ShutdownUI();
  R_Cinematic_StopPlayback();
  CIN_SetShutdown();
  // The client's own sound shutdown comes before the sound system's, the order CL_SndRestart_f
  // uses too.
  CL_ShutdownSound();
  // The sound system's threads end and its audio device closes.
  SND_Shutdown();
  for (const char* name : SHUTDOWN_REMOVED_COMMANDS) Cmd_RemoveCommand(name);
  CG_ClearServerCommandState();
  CL_ReleaseConfigStringHandles();
  // From here the hook records are taken out one after another. This comes before cls is cleared,
  // so that the client game and the renderer cannot call back into a shell that has lost its
  // state.
  CG_SetClientHooks(nullptr);
  CG_SetClientSoundHooks(nullptr);
  CG_SetFrameCommandHooks(nullptr);
  // The channel ends with its one local client: the server's start-up opens
  // it, and after the client's final shutdown nothing reads what it holds.
  LChan_Shutdown();
  CG_SetSkelHooks(nullptr);
  G_SetClientShellHooks(nullptr);
  CG_SetShellHooks(nullptr);
  CG_SetShellSaveHooks(nullptr);
  CG_SetRumbleShellHooks(nullptr);
  CG_SetNameShellHooks(nullptr);
  CG_InstallFrameRateStats(false);
  CL_RemoveClientGameHandOffHooks();
  CG_SetSoundNoticeHooks(nullptr);
  CG_RemoveSoundHooks();
  CG_RemoveEffectsHooks();
  CG_RemoveDynEntRenderHooks();
  R_SetOcclusionHooks(nullptr);
  Con_ShutdownConsole();
  // Brings back the state from before the first CL_Init, clientInitialized included, so frames
  // that still arrive pass CL_Update without effect.
  cls = ClientStatic{};
  CL_ClearClientConnections();
  shutdownAllBusy = false;
}

// ---- restarts ------------------------------------------------------------------------

void CL_VidRestart_f() {
  if (CL_GetConnectionState(0) == CA_CINEMATIC) return;
  // With a server running the restart is only queued under its internal name and this call returns
  // at once; everything below runs with no server up.
  if (running("sv_running")) {
    CL_QueueInternalServerCommand("internal/vid_restart");
    return;
  }
  SND_StopSounds(0);
  Com_SyncThreads();
  CL_ShutdownCGame();
  CL_ShutdownUI();
  R_PauseRenderThread();
  cls.rendererStarted = false;
  cls.consoleMaterialWhite = cls.consoleMaterialConsole = nullptr;
  cls.consoleFont = nullptr;
  // The device and the window stay: the renderer's start takes its short
  // path and sets its resources up again.
  R_ShutdownCinematics();
  R_Shutdown(false);
  cls.rendererStarted = false;
  // The current language is read before the dvar is registered again and becomes the new default:
  // language 1 stays 1 across the restart, and a dvar that was missing starts at 0.
  const dvar* language = Dvar_FindVar("loc_language");
  Dvar_RegisterInt("loc_language", language ? language->current.integer : 0, 0, 16, 8192);
  Dvar_RegisterBool("loc_translate", true, 2);
  Dvar_RegisterBool("fs_ignoreLocalized", false, 6);
  if (com_dvars.cl_paused) Dvar_SetInt(com_dvars.cl_paused, 0);
  // Comes before CL_InitRenderer, which registers the console's materials and font by name once
  // the zones are loaded.
  CL_LoadPostGfxZones();
  CL_InitRenderer();
  // CL_ShutdownUI above cleared uiStarted, so the interface comes back here, provided CL_Init has
  // completed.
  if (cls.clientInitialized && !cls.uiStarted) CL_StartUI();
  CL_LiveResetRestartState();
}

// Restarts the sound system and then the renderer. During a cinematic CL_VidRestart_f returns
// early, so in that state just the sound is restarted.
void CL_SndRestart_f() {
  if (running("sv_running")) {
    CL_QueueInternalServerCommand("internal/snd_restart");
    return;
  }
  CL_ShutdownSound();
  SND_Shutdown();
  SND_Init();
  CL_VidRestart_f();
}

// ---- every frame -------------------------------------------------------------------------

void CL_Frame(uint32_t frameMs, float frameSeconds) {
  // The very first frame skips the network check and only notes that it has passed.
  if (cls.firstFrameDone)
    CL_LiveCheckNetworkConnection(0);
  else
    cls.firstFrameDone = true;
  if (const auto begin = CL_GetLuiHooks().luiBeginFrame) begin(0);
  // The frame pacing waits out what is left of the frame budget.
  R_PaceFrame();
  CL_LiveFrameSteps();
  // Input is handled here unless cursorHandledThisFrame was already set for this frame; the flag
  // is cleared a few lines below so that the next frame starts afresh.
  if (!cls.cursorHandledThisFrame) IN_Frame();
  // The shell's clock is the sum of the frame times: frames of 16 and 17 ms after start-up bring
  // it to 33.
  cls.realTime += int32_t(frameMs);
  cls.frameTimeSeconds = frameSeconds;
  cls.frameTimeMs = frameMs;
  cls.cursorHandledThisFrame = false;
  // Entered just while the game is not paused, so this block can raise the pause but not lift it.
  // A co-operative session is left out, since one player's menu must not stop the other's game.
  if (com_dvars.cl_paused && DvarInt(com_dvars.cl_paused) == 0 && !cls.coopSession) {
    const ClUiHooks& ui = CL_GetUiHooks();
    const bool menus = Key_IsCatcherActive(0, KEYCATCH_UI | KEYCATCH_LUI);
    // Both must hold: a menu is catching keys, and the active menu is number 2. Any other menu
    // leaves cl_paused at 0.
    const bool inGameMenu = menus && ui.getActiveMenu && ui.getActiveMenu(0) == 2;
    Dvar_SetInt(com_dvars.cl_paused, inGameMenu ? 1 : 0);
  }
  const auto anyActive = CL_GetLuiHooks().luiAnyActiveMenus;
  const bool active = anyActive && anyActive(0);
  // The sound code is told only when the state changes, not on every frame a menu stays open.
  if (active != cls.luiMenuActive) {
    cls.luiMenuActive = active;
    CL_SoundSetMenuActive(active);
  }
  CL_TransientZoneStep();
}

// There is one frame time for all local clients, so the argument is not used.
int32_t CL_GetFrameTime(int32_t) { return int32_t(cls.frameTimeMs); }

void CL_Update(int32_t localClientNum) {
  if (!cls.clientInitialized) return;
  const ClUiHooks& ui = CL_GetUiHooks();
  if (localClientNum == 0) {
    // The error path's menu flag, taken and cleared at once: the menus open
    // their main menu (1).
    if (Com_TakeErrorNotice() && ui.openMainMenu) ui.openMainMenu(0);
    static DvarKeptLookup svRunning{"sv_running"};
    // Disconnected, with no menu catching keys and no server running, there would be nothing on
    // screen to act on, so the sounds stop and the main menu opens.
    if (CL_GetConnectionState(0) == CA_DISCONNECTED && !Key_IsCatcherActive(0, KEYCATCH_UI | KEYCATCH_LUI) &&
        !running(&svRunning)) {
      SND_StopSounds(0);
      if (ui.openMainMenu) ui.openMainMenu(0);
    }
  }
  if (CL_IsLocalClientInUse(localClientNum)) {
    CL_CheckPauseMenu(localClientNum);
    // Held gamepad directions repeat only while a menu takes the keys; in play a held direction
    // gets no repeats from here.
    if (Key_IsCatcherActive(localClientNum, KEYCATCH_UI | KEYCATCH_LUI))
      CL_RepeatHeldGamepadDirections(localClientNum, CL_ControllerIndexForLocalClient(localClientNum));
    CL_UpdatePartyColors();
  }
}

void CL_UpdateSound(int32_t localClientNum) {
  // The busy flag is tested before the lock is taken, so a call made from within a sound update
  // returns at once instead of starting a second one inside the first.
  if (!cls.soundStarted || cls.soundUpdateBusy) return;
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  cls.soundUpdateBusy = true;
  CL_SoundUpdate(localClientNum);
  // Looping sounds live while the client game asks for them each frame; it
  // does only while the local client is active.
  SND_UpdateLoopingSounds(CL_IsLocalClientInUse(localClientNum) && CL_GetConnectionState(localClientNum) == CA_ACTIVE);
  cls.soundUpdateBusy = false;
}

void CL_InstallClientGameSoundHooks() {
  static const CgClientSoundHooks row{.updateSound = CL_UpdateSound, .soundFlushPending = CL_SoundFlushPending};
  CG_SetClientSoundHooks(&row);
}

// Shares the lock and the busy flag with CL_UpdateSound, so neither runs inside the other; a flush
// asked for during an update is dropped, not queued.
void CL_SoundFlushPending() {
  if (!cls.soundStarted || cls.soundUpdateBusy) return;
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  cls.soundUpdateBusy = true;
  CL_SoundSettlePending();
  cls.soundUpdateBusy = false;
}

int32_t CL_GetRealTime() { return cls.realTime; }
// The server thread's configstring hand-over resets the step while the main
// thread's refresh reads it.
void CL_SetAnimStep(int32_t msec) { std::atomic_ref<int32_t>(cls.animStep).store(msec, std::memory_order_relaxed); }
// Relaxed order is enough because the step stands alone: the reader needs a whole value, old or
// new, and draws no conclusion about other data from it.
int32_t CL_GetAnimStep() { return std::atomic_ref<int32_t>(cls.animStep).load(std::memory_order_relaxed); }

// ---- local clients -----------------------------------------------------------------------

bool CL_IsLocalClientInUse(int32_t localClientNum) { return localClientNum >= 0 && localClientNum < 1; }
bool CL_AllLocalClientsInactive() { return false; }
int32_t CL_ControllerIndexForLocalClient(int32_t) { return CL_GetPrimaryControllerIndex(); }

// Whatever the controller, the answer is local client 0 and true. The output pointer may be null
// when only the answer matters.
bool CL_GetLocalClientNumForController(int32_t, int32_t* outLocalClientNum) {
  if (outLocalClientNum) *outLocalClientNum = 0;
  return true;
}

bool CL_IsActiveController(int32_t controller) {
  return CL_AcceptsAnyController() || controller == CL_GetPrimaryControllerIndex();
}

const char* CL_GetControllerGamertag(int32_t) { return Live_GetLocalGamertag(); }

// In a co-operative session the name comes from the party's member list, indexed by the local
// client number; otherwise it is the local gamertag.
const char* CL_GetLocalPlayerName(int32_t localClientNum) {
  if (cls.coopSession) return CL_GetPartyMemberName(localClientNum);
  return CL_GetControllerGamertag(CL_ControllerIndexForLocalClient(localClientNum));
}

bool CL_IsCoopSession() { return cls.coopSession; }
void CL_SetCoopSession(bool coop) { cls.coopSession = coop; }

SoundObjectRecord* CL_GetSoundObjectRecord(int32_t objectNum) { return CG_GetSoundObjectRecord(objectNum); }
// The build stops if the record's size or the place of its origin changes, so a new field cannot
// slip in unnoticed.
static_assert(sizeof(SoundObjectRecord) == 28);
static_assert(offsetof(SoundObjectRecord, origin) == 0);
const SoundObjectRecord* CL_GetPositionEntity(int32_t index) { return CG_GetSoundObjectRecord(index); }

// For an object without a record both outputs are left untouched, so the caller should fill them
// beforehand. Either pointer may be null to skip that part.
void CL_GetSoundObjectOrigin(int32_t objectNum, float* outOrigin, float (*outAxis)[3]) {
  const SoundObjectRecord* rec = CG_GetSoundObjectRecord(objectNum);
  if (!rec) return;
  if (outOrigin) std::memcpy(outOrigin, rec->origin, sizeof(rec->origin));
  if (outAxis) AnglesToAxis(rec->angles, outAxis);
}

// ---- commands --------------------------------------------------------------------------------

void CL_ForwardCommandToServer(int32_t localClientNum, const char* text) {
  if (!text || !CL_IsLocalClientInUse(localClientNum)) return;
  // Opens a tokenized string that Cmd_EndTokenizedString must close on every path. That is why a
  // line not to be sent sets skip instead of returning early.
  Cmd_TokenizeString(text, 0);
  const char* first = Cmd_Argv(0);
  // Words starting with '+' or '-' are the press and release forms of local buttons and stay on
  // this side; while disconnected there is no server to send to.
  const bool skip = first[0] == '-' || first[0] == '+' || CL_GetConnectionState(localClientNum) == CA_DISCONNECTED;
  char line[MAX_RELIABLE_COMMAND_CHARS + 1];
  if (!skip) {
    // A single word is sent as its token, which leaves out any blanks or line end around it.
    if (Cmd_Argc() == 1) {
      std::snprintf(line, sizeof(line), "%s", first);
    } else {
      // The whole text, without the line end the buffer gave it.
      std::snprintf(line, sizeof(line), "%s", text);
      // Cuts line ends and blanks from the end one at a time: "say hello \n" is sent as "say
      // hello". The test for n > 0 stops the loop on a text made of nothing else.
      size_t n = std::strlen(line);
      while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = '\0';
    }
  }
  Cmd_EndTokenizedString();
  // Sent after the tokenized string is closed; line is a copy, so it does not depend on the tokens
  // that have just been released.
  if (!skip) CL_AddReliableCommand(localClientNum, line);
}
