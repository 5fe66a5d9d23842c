// The screen refresh and its throttle, what each connection state draws,
// the pause logic, the rumble step and the menu blur.
#include "client/cl_gamepad.h"
#include "client/cl_screen.h"

#include <atomic>

#include "cgame/cg_frame.h"
#include "cgame/cg_public.h"
#include "cgame/hud/cg_small_services.h"
#include "client/cl_connection.h"
#include "client/cl_console_view.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_scrplace.h"
#include "client/cl_services.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "physics/phys_public.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"

namespace {

struct ScreenState {
  int32_t lastRefreshTime;
  bool haveRefreshed;
  bool removeCorpseRequested;
  bool sceneDrawn;  // a 3D scene was drawn in this refresh
  int32_t refreshCount;
};
ScreenState scr;
// Set while a refresh runs, on the main thread or on the render thread
// (its loading-screen update): one refresh at a time builds the frame
// record and the 2D commands, and the throttle's time is read and written
// only by the thread that holds it.
std::atomic<bool> g_refreshBusy{false};
std::atomic<int32_t> g_loadingScreenUpdates{0};

// Holds the busy flag for a refresh; an error that unwinds out of the
// refresh (the wait for the server frame finishes the server thread's
// errors, a failing draw on the render thread) must not leave it set, or
// no refresh would run again after the recovery.
class RefreshBusy {
 public:
  RefreshBusy() : taken_(!g_refreshBusy.exchange(true, std::memory_order_acq_rel)) {}
  ~RefreshBusy() {
    if (taken_) g_refreshBusy.store(false, std::memory_order_release);
  }
  RefreshBusy(const RefreshBusy&) = delete;
  RefreshBusy& operator=(const RefreshBusy&) = delete;
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

// Below the active state a refresh waits out the least time of its state
// since the last one that passed (the caller holds the busy flag).
bool throttlePasses() {
  const int32_t state = CL_GetConnectionState(0);
  if (state >= CA_ACTIVE) return true;
  const int32_t now = int32_t(Sys_Milliseconds());
  const int32_t least = state < CA_LOADING ? SCR_REFRESH_MSEC_MENUS : SCR_REFRESH_MSEC_LOADING;
  if (scr.haveRefreshed && now - scr.lastRefreshTime < least) return false;
  scr.lastRefreshTime = now;
  scr.haveRefreshed = true;
  return true;
}

const ClUiHooks& ui() { return CL_GetUiHooks(); }
const ClLuiHooks& lui() { return CL_GetLuiHooks(); }
bool menuVisible() { return ui().menuVisible && ui().menuVisible(0); }
int32_t activeMenu() { return ui().getActiveMenu ? ui().getActiveMenu(0) : 0; }
void setActiveMenu(int32_t menu) {
  if (ui().setActiveMenu) ui().setActiveMenu(0, menu);
}
void drawMenus() {
  if (ui().drawMenus) ui().drawMenus(0);
}
void drawLui() {
  if (lui().drawLui) lui().drawLui(0);
}
void clearScreen() {
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  R_AddClearScreenCmd(4, black, 1.0f, 0);
}

int32_t dvarInt(const char* name, int32_t fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.integer : fallback;
}
bool dvarBool(const char* name, bool fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.enabled != 0 : fallback;
}
int32_t paused() { return com_dvars.cl_paused ? DvarInt(com_dvars.cl_paused) : 0; }

// The menus' in-game pause screen.
constexpr int32_t MENU_PAUSED = 2;
constexpr int32_t MENU_PREGAME = 3;

}  // namespace

// ---- the refresh ------------------------------------------------------------------------

void SCR_RefreshScreenThrottled() {
  const RefreshBusy busy;
  if (!busy.taken() || !throttlePasses()) return;
  if (!CL_GetStatic()->refreshReady || Com_IsHandlingError()) return;
  ++scr.refreshCount;
  SCR_RefreshScreen(3);
}

void R_UpdateLoadingScreen() {
  const RefreshBusy busy;
  if (!busy.taken() || !throttlePasses()) return;
  if (!CL_GetStatic()->refreshReady || Com_IsHandlingError()) return;
  // A main thread that began its blocking work inside a frame still
  // builds that frame's record: this refresh waits for its next turn.
  if (R_IsFrameOpen()) return;
  // The loading level's progress, shown by the loading screen drawn now.
  if (CL_GetConnectionState(0) == CA_LOADING && ui().updateLoadingScreen) ui().updateLoadingScreen();
  g_loadingScreenUpdates.fetch_add(1, std::memory_order_relaxed);
  SCR_RefreshScreen(3);
}

void SCR_RefreshScreen(int32_t refreshMode) {
  scr.sceneDrawn = false;
  // The shadow maps follow "sm_enable" from the main thread's frame start
  // on (the change pauses the render thread and holds the streaming: the
  // render thread's own loading screen leaves it to the main thread).
  const bool onRenderThread = Sys_IsRenderThread();
  if (!onRenderThread) R_UpdateShadowMapEnable(0);
  R_BeginFrame();
  const int32_t state = CL_GetConnectionState(0);
  bool worldDrawn = false;
  if (Sys_IsMainThread()) {
    Phys_WaitForWorkerCmds();
    if (state == CA_ACTIVE) {
      CG_UpdateReflectionFadeIn();
      CG_BeginFrame(refreshMode, CL_GetSnapshotServerTime(0), 0, CL_GetAnimStep());
      CG_UpdateTimeAndSnapshots(0);
      if (!menuVisible()) {
        CL_HudFadeStep();
        CG_RunFrame(0, 1, refreshMode, 0, 0, 3);
        if (Key_IsCatcherActive(0, KEYCATCH_UI | KEYCATCH_LUI)) drawMenus();
        R_EndScene3D();
        worldDrawn = true;
      } else {
        CG_ClearViewLinkedFlags(0);
      }
      if (!worldDrawn) CL_StreamFinishTabulation();
    }
  }
  if (!worldDrawn) {
    // The sound step is the main thread's: a zone change the main thread
    // is held in keeps the sound lock until its voices are linked again.
    if (!onRenderThread && !SND_IsRestorePending()) CL_UpdateSound(0);
    CL_RendererSyncAndDrawFlags();
  }
  SCR_DrawScreenField(worldDrawn);
  // The console covers whatever the state drew.
  Con_DrawConsole();
  CL_HudAndMenusEndFrame();
  ScrPlace_SetMode3();
  // The frame is issued before its end: threaded, and with the zone loads
  // applied, the render thread takes it now and waits inside it for the
  // end while the scene's worker jobs finish.
  R_IssueRenderCommands(R_ISSUE_BEGINS_BACKEND_WORK | R_ISSUE_DRAWS_2D);
  R_EndFrame();
  // A frame whose dynamic data nearly filled its buffer asks the game to
  // take a corpse away, so that the next frames have room again.
  if (R_IsFrameDataNearlyFull()) scr.removeCorpseRequested = true;
  if (scr.removeCorpseRequested) {
    CL_AddReliableCommand(0, "removecorpse");
    scr.removeCorpseRequested = false;
  }
}

void SCR_DrawScreenField(bool worldDrawn) {
  ScrPlace_SetMode0();
  R_ResetDraw2D();
  if (!CL_IsUIStarted()) {
    clearScreen();
    return;
  }
  const int32_t state = CL_GetConnectionState(0);
  if (state == CA_RELOADING) {
    clearScreen();
    return;
  }
  CL_MenusRecordFrameTime(CL_GetRealTime());
  switch (state) {
    case CA_DISCONNECTED:
      clearScreen();
      break;
    case CA_CINEMATIC:
      clearScreen();
      CL_CinematicFrame(0);
      if (dvarInt("loc_language", 0) != 0) CL_MenusDrawCinematicSubtitles();
      break;
    case CA_CONNECTING:
    case CA_ACTIVE:
      if (Sys_IsRenderThread() && CL_RendererInDeviceWait()) clearScreen();
      break;
    case CA_LOADING:
      clearScreen();
      drawMenus();
      drawLui();
      return;
    default:
      Com_Error(ERR_FATAL, "SCR_DrawScreenField: bad clcState");
  }
  if (!worldDrawn) {
    if (Key_IsCatcherActive(0, KEYCATCH_UI) || activeMenu() == MENU_PREGAME)
      drawMenus();
    else if (Sys_IsMainThread())
      CL_MenusShowControllerRemovedPopup();
  }
  drawLui();
}

void CL_RequestRemoveCorpse() { scr.removeCorpseRequested = true; }
void CL_MarkSceneDrawn(int32_t) { scr.sceneDrawn = true; }
bool CL_WasSceneDrawn() { return scr.sceneDrawn; }
int32_t SCR_GetRefreshCount() { return scr.refreshCount; }
int32_t SCR_GetLoadingScreenUpdateCount() { return g_loadingScreenUpdates.load(std::memory_order_relaxed); }
void SCR_ResetThrottle() {
  scr = ScreenState{};
  g_refreshBusy.store(false);
  g_loadingScreenUpdates.store(0);
}

// ---- pause ---------------------------------------------------------------------------------

bool CL_ShouldPauseClient(int32_t n) {
  return Key_IsCatcherActive(n, KEYCATCH_UI | KEYCATCH_LUI) && activeMenu() == MENU_PAUSED;
}

bool CL_ShouldPause() { return CL_ShouldPauseClient(0); }

void CL_TogglePause(int32_t n) {
  const bool notPaused = paused() == 0;
  if (notPaused && CIN_IsPlayingOrPending() && dvarBool("cg_cinematicFullscreen", true) &&
      !dvarBool("cg_cinematicCanPause", false))
    return;
  if (notPaused && dvarBool("cl_disable_pause", false)) return;
  const dvar* reloading = Dvar_FindVar("g_reloading");
  if (!reloading || (notPaused && reloading->current.integer == 4) || CL_MenusBlocking()) return;
  if (!CL_ShouldPauseClient(n) && CL_ShouldPause() && !CL_IsCoopSession()) return;
  setActiveMenu(CL_ShouldPauseClient(n) ? 0 : MENU_PAUSED);
  if (CL_IsCoopSession()) return;
  if (paused() == 0 && com_dvars.cl_paused) Dvar_SetInt(com_dvars.cl_paused, CL_ShouldPause() ? 1 : 0);
}

void CL_CheckPauseMenu(int32_t) {
  if (!CL_IsSteamOverlayShown() || paused() != 0 || !dvarBool("sv_running", false)) return;
  if (CIN_IsPlayingOrPending() && dvarBool("cg_cinematicFullscreen", true) && !dvarBool("cg_cinematicCanPause", false))
    return;
  if (Key_IsCatcherActive(0, KEYCATCH_UI) || dvarInt("g_reloading", 0) == 4) return;
  if (dvarBool("cl_disable_pause", false)) return;
  setActiveMenu(MENU_PAUSED);
}

bool CL_IsPlayingWithoutMenu() {
  if (!CL_GetStatic()->uiStarted) return false;
  if (menuVisible() && !(CL_IsCoopSession() && CL_CoopConnectionBusy())) return false;
  return CL_GetConnectionState(0) == CA_ACTIVE;
}

float CL_GetMenuBlur(int32_t n) {
  if (!CL_GetStatic()->uiStarted || CL_GetConnectionState(n) == CA_CINEMATIC) return 0.0f;
  if (Key_IsCatcherActive(n, KEYCATCH_UI)) return ui().menuBlur ? ui().menuBlur(n) : 0.0f;
  if (Key_IsCatcherActive(n, KEYCATCH_LUI)) return lui().luiBlur ? lui().luiBlur(n) : 0.0f;
  return 0.0f;
}

void CL_UpdateRumble() {
  const bool playing = CL_GetConnectionState(0) == CA_ACTIVE && paused() == 0;
  const int32_t controller = CL_GetPrimaryControllerIndex();
  if (!CL_AcceptsAnyController()) {
    if (playing) {
      Gamepad_UpdateRumble(controller);
      if (controller != 0) Gamepad_StopRumble(0, false);
    } else {
      Gamepad_StopRumble(0, false);
    }
    return;
  }
  if (playing)
    Gamepad_UpdateRumble(controller);
  else
    Gamepad_StopRumble(controller, false);
}
