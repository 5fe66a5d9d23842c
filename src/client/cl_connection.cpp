// The local client's connection state, the level spawn's client hooks, the
// disconnect and the cinematic commands with their chain.
#include "client/cl_connection.h"

#include <cstdio>
#include <cstring>

#include "cgame/cg_frame.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_unlocks.h"
#include "client/cl_console.h"
#include "client/cl_key_commands.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_services.h"
#include "core/com_dvars.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "online/live_public.h"
#include "platform/win/sys_threads.h"
#include "physics/phys_public.h"
#include "sound/snd_public.h"

namespace {

// Holds the connection state of local client 0 and moves it through level loading, disconnects and
// cinematics. A level spawn clears the old client, resets keys and sounds, then brings up the
// renderer and UI. Movies are chained through the command buffer: starting one outside an active
// level enters the cinematic state, the frame function watches for its end, and ending it queues
// the next entry or, after the last, the command in "nextmap".
ClientUIActive clientUi;
// The autocinematic chain: the entry now playing of a null-terminated list.
const char* const* chain;
// "cinematic" marks the cinematic skippable: a key always ends it.
bool cinematicSkippable;
// The server's name for the client.
char serverName[256];

ClConnectionStateObserver stateObserver;

bool initialized() { return CL_GetStatic()->clientInitialized; }

// Every change of the state goes through here.
void setState(int32_t state) {
  if (clientUi.connectionState == state) return;
  clientUi.connectionState = state;
  // The observer runs after the new state is stored and hears only real changes, not a repeated
  // value.
  if (stateObserver) stateObserver(state);
}

void setNextmap(const char* text) {
  if (dvar* d = Dvar_FindVar("nextmap")) Dvar_SetString(d, text);
}

void setActiveMenu(int32_t menu) {
  if (const auto set = CL_GetUiHooks().setActiveMenu) set(0, menu);
}

void queueAutocinematic(const char* name) {
  char text[256];
  std::snprintf(text, sizeof(text), "autocinematic %s\n", name);
  Cbuf_AddText(0, text);
}

}  // namespace

ClientUIActive* CL_GetClientUIActive(int32_t n) { return n == 0 ? &clientUi : nullptr; }

int32_t CL_GetConnectionState(int32_t n) { return n == 0 ? clientUi.connectionState : CA_DISCONNECTED; }

void CL_InstallConnectionHooks() {
  // Static, so the address passed on stays valid after this function returns.
  static const CgClientHooks row = {
      .localClientConnected =
          [](int32_t localClientNum) {
            return CL_IsLocalClientInUse(localClientNum) && CL_GetConnectionState(localClientNum) >= CA_CONNECTING;
          },
      .connectionState = CL_GetConnectionState,
      .setStance = CL_SetStance,
  };
  CG_SetClientHooks(&row);
}
void CL_SetConnectionState(int32_t n, int32_t state) {
  if (n == 0) setState(state);
}
void CL_SetConnectionStateObserver(ClConnectionStateObserver observer) { stateObserver = observer; }

namespace {
const HookRecordRegistration CL_SET_CONNECTION_STATE_OBSERVER_RECORD{
    "CL_SetConnectionStateObserver", [] { return hookRecord(&stateObserver); },
    HOOK_POINTER(decltype(stateObserver), observer, HOOK_USE_SEAM)};
}  // namespace
bool CL_IsActive(int32_t n) { return CL_GetConnectionState(n) == CA_ACTIVE; }
bool CL_IsUIKeyCatcherActive(int32_t n) { return Key_IsCatcherActive(n, KEYCATCH_UI); }

bool CL_IsInMenuOrDisconnected() {
  // Other threads get true at once, before the UI hooks or the state are read.
  if (!Sys_IsMainThread()) return true;
  const auto visible = CL_GetUiHooks().menuVisible;
  // In a co-operative session an open menu does not count; only the connection state decides.
  if (!CL_IsCoopSession() && visible && visible(0)) return true;
  return clientUi.connectionState == CA_DISCONNECTED;
}

// ---- the level spawn ----------------------------------------------------------------

void CL_MapLoadingStart(const char* mapName) {
  if (!initialized()) return;
  // Cleared before the client is, because clearing ends a running cinematic, which would otherwise
  // queue the old "nextmap" command.
  setNextmap("");
  CL_ClearLocalClient(0);
  CL_MenusSetMapName(mapName ? mapName : "");
  SND_FadeLevelSounds(0.0f, 0);
  // Comes last because clearing the client leaves the state disconnected.
  setState(CA_RELOADING);
}

void CL_MapLoading(const char* mapName) {
  if (!initialized()) return;
  Con_ClearGameMsgLines(0);
  Key_SetCatcher(0, 0);
  Key_RemoveCatcher(0, ~uint32_t(1));
  std::snprintf(serverName, sizeof(serverName), "%s", "localhost");
  if (CL_IsLocalClientInUse(0)) setState(CA_LOADING);
  SND_FadeLevelSounds(0.0f, 0);
  SND_StopSounds(0);
  SND_FadeAllSounds(1.0f, 0);
  SND_ClearPendingRestore();
  CL_UpdateSound(0);
  Live_SetMissionPresence(mapName ? mapName : "");
}

void CL_StartLevelMedia(const char*) {
  if (!initialized()) return;
  SND_ResetBusTimescales();
  CL_InitRenderer();
  if (!CL_GetStatic()->uiStarted) CL_StartUI();
  // The level's loading movie is already playing: the server's spawn starts
  // it once the level's zones are in.
  if (const auto draw = CL_GetUiHooks().openBriefing) draw(0);
  const dvar* specialops = Dvar_FindVar("specialops");
  if (CL_IsLocalClientInUse(0) && specialops && specialops->current.enabled)
    CL_LiveMarkStatsForUse(CL_ControllerIndexForLocalClient(0));
  if (com_dvars.cl_paused) Dvar_SetInt(com_dvars.cl_paused, 1);
}

void CL_SetLoadingState() {
  setState(CL_GetStatic()->cgameMapStarted ? CA_RELOADING : CA_LOADING);
}

void CG_SetConnectionActive(int32_t n) { CL_SetConnectionState(n, CA_ACTIVE); }

// ---- disconnect and reset ---------------------------------------------------------------

void CL_ClearLocalClient(int32_t n) {
  if (!initialized()) return;
  // Must run before the state is set to disconnected below: outside the cinematic state it would
  // only stop playback and leave the chain and "nextmap" alone.
  CL_EndCinematic(n);
  CL_QueueNewUnlocks(n);
  if (clientUi.unlockRecheckPending) {
    CL_InitUnlockTable(n);
    clientUi.unlockRecheckPending = 0;
  }
  setState(CA_DISCONNECTED);
  // Outstanding physics work has to finish before the dynamic entities and player bodies below are
  // torn down.
  Phys_WaitForWorkerCmds();
  CL_ShutdownClientDynEnts(n);
  CL_DestroyPlayerBodies(n);
  CL_SoundResetClient(n);
  CL_LiveEndOnlinePlay(0);
  if (const auto closePopup = CL_GetUiHooks().closePopup) closePopup(n);
  GamerProfile_UpdateAndWrite(CL_ControllerIndexForLocalClient(n));
}

void CL_Disconnect(int32_t n, bool noNotice) {
  if (!initialized()) return;
  SND_ResetBusTimescales();
  // Kept because both ending the cinematic and clearing the client set the state to disconnected,
  // while the later checks need the state on entry.
  const int32_t s = clientUi.connectionState;
  // This advances the chain. Clearing the client then ends the cinematic again, but the state is
  // disconnected by that time, so the second call just stops playback.
  if (s == CA_CINEMATIC) CL_EndCinematic(n);
  if (s == CA_DISCONNECTED) R_Cinematic_StopPlayback();
  Dvar_SetIntByName("g_reloading", 0);
  CL_ClearLocalClient(n);
  if (s <= 2) return;
  // The error leaves the function, so at most one of these is raised: outside co-op this one, in
  // co-op the silent one if asked for, else the host's or the client's text.
  if (!CL_IsCoopSession()) Com_Error(ERR_DISCONNECT, "EXE_DISCONNECTED");
  if (noNotice) Com_Error(ERR_DISCONNECT, "COOP_END_GAME_NO_NOTICE");
  Com_Error(ERR_DISCONNECT, CL_IsCoopHost() ? "COOP_HOST_END_GAME" : "COOP_CLIENT_END_GAME");
}

void CL_ResetLocalClient(int32_t n) {
  if (n != 0) return;
  setState(CA_DISCONNECTED);
  clientUi.localClientNum = n;
  clientUi.unlocksEnabled = 1;
  // Queued commands run with the state already disconnected, so a waiting "autocinematic", which
  // is ignored while the client is active, can start.
  Cbuf_Execute(n, CL_ControllerIndexForLocalClient(n));
  if (ClientActive* ca = CL_GetClientActive(n)) ca->adsToggle = 0;
}

void CL_ShutdownCGame() {
  ClientStatic* cls = CL_GetStatic();
  // Makes a second shutdown harmless, as the flag is cleared below.
  if (!cls->cgameInitialized) return;
  CG_Shutdown(0);
  cls->cgameMapStarted = false;
  cls->cgameInitialized = false;
  cls->cgameConfigstringsLive = false;
}

// ---- cinematics ------------------------------------------------------------------------------

void CL_PlayIntroCinematics(const char* const* names) {
  // Only the pointer is kept, so the caller's list must stay alive until the chain ends. A null
  // list drops the chain.
  chain = names;
  if (names && names[0]) queueAutocinematic(names[0]);
}

const char* CL_GetCinematicChainEntry() { return chain ? *chain : nullptr; }

void CL_Cinematic_f() {
  cinematicSkippable = true;
  if (Cmd_Argc() < 2 || !Cmd_Argv(1)[0]) return;
  CL_PlayCinematic(Cmd_Argv(1), 0, 0);
  if (CL_GetStatic()->uiStarted) setActiveMenu(0);
  Con_ClearGameMsgLines(0);
  Key_RemoveCatcher(0, ~uint32_t(1));
  // During an active level the state stays active, so when the movie ends only playback stops and
  // the level keeps running.
  if (clientUi.connectionState < CA_ACTIVE) setState(CA_CINEMATIC);
}

void CL_AutoCinematic_f() {
  if (clientUi.connectionState != CA_ACTIVE) CL_Cinematic_f();
}

void CL_CinematicFrame(int32_t n) {
  // A queued movie is started before the finished check, and a finished one is ended without
  // drawing another frame.
  CL_StartQueuedCinematic();
  if (CL_CinematicFinished()) {
    CL_EndCinematic(n);
    return;
  }
  CL_DrawCinematicFrame();
}

void CL_EndCinematic(int32_t n) {
  if (clientUi.connectionState != CA_CINEMATIC) {
    R_Cinematic_StopPlayback();
    return;
  }
  Key_RemoveCatcher(n, ~uint32_t(KEYCATCH_UI));
  // The state drops to disconnected between two movies; the queued command sets it to cinematic
  // again when it runs.
  setState(CA_DISCONNECTED);
  // With the list "a", "b", null, the end of "a" queues "b" and returns before "nextmap" is looked
  // at. The end of "b" reaches the null, clears the chain and goes on to "nextmap".
  if (chain) {
    ++chain;
    if (*chain) {
      queueAutocinematic(*chain);
      return;
    }
    chain = nullptr;
  }
  R_Cinematic_StopPlayback();
  const dvar* nextmap = Dvar_FindVar("nextmap");
  if (nextmap && nextmap->current.string && nextmap->current.string[0]) {
    char text[256];
    std::snprintf(text, sizeof(text), "%s\n", nextmap->current.string);
    Cbuf_AddText(0, text);
    // Emptied once queued, so the command runs a single time.
    setNextmap("");
  }
}

void CL_KeyDuringCinematic(int32_t n) {
  // Read first because ending the cinematic can change the state, and the menu choice below
  // depends on what it was.
  const int32_t before = clientUi.connectionState;
  CL_EndCinematic(n);
  SND_StopSounds(0);
  setActiveMenu(before != CA_DISCONNECTED ? 0 : 1);
}

void CL_PlayMenuCinematic(int32_t, const char* name, int32_t flags, uint32_t bits) {
  // Menu movies play only while disconnected, and they leave the connection state as it is.
  if (clientUi.connectionState != CA_DISCONNECTED) return;
  // Only the bit of value 4 matters here: bits of 6 pass 3, bits of 3 pass 1.
  CL_PlayCinematic(name, (bits & 4u) ? 3 : 1, flags);
}
