// The HUD frame: CG_Draw2D's steps, the HUD switch and the timed effects
// the frame advances.
#include "cgame/cg_cinematic_hooks.h"
#include "cgame/hud/cg_hud.h"

#include <cmath>

#include "bgame/bg_player_state.h"
#include "cgame/cg_crosshair.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "cgame/hud/cg_hud_services.h"
#include "cgame/hud/cg_hudelem.h"
#include "cgame/hud/cg_names.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "renderer/back/post/r_ui3d.h"

namespace {

// Flag word 3 of the player state: the HUD hidden, the friend-or-foe
// marker overlay; the view from a remote camera.
constexpr uint32_t PS3_HUD_HIDDEN = 0x20000;
constexpr uint32_t PS3_FRIEND_OR_FOE = 0x10;
constexpr uint32_t PS3_REMOTE_CAMERA = 1u << 5;
// Movement types 0 to 4 count as in play; 5 and above hide the crosshairs and stop the flash
// elements and HUD menus from being updated.
constexpr uint8_t PM_FIRST_OUT_OF_PLAY = 5;
// A fade never moves on a real-time step this long (a stall) or of 0 ms.
constexpr int32_t FADE_MAX_STEP_MS = 500;
// Slow-motion scales come from the server: kept finite and within what the
// frame time can be scaled by.
constexpr float SLOW_MOTION_MAX_SCALE = 100.0f;

// The hook records are held by value and start with every pointer null, so each caller in this
// file tests the pointer before calling through it.
CgHudShellHooks shellHooks{};
CgSceneShellHooks sceneShellHooks{};
CgHudUiHooks uiHooks{};
// Indexed by local client. The zero fill alone would mean a hidden HUD, so hudStatesStarted
// overwrites it during static initialisation.
CgHudFrameState hudState[CG_MAX_LOCAL_CLIENTS];
CgSlowMotion slowMotion{};
// Moves on only while some fade is still short of its target. After an idle spell the first
// difference is therefore large, and the FADE_MAX_STEP_MS test drops it instead of jumping the
// fade ahead.
uint32_t fadeLastRealTime = 0;
CgDraw2DStepTrace stepTrace = nullptr;
CmdFunction hideHudCommand;
CmdFunction showHudCommand;

bool validClient(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS; }

// hudVisible must be 1 here because CG_ShouldDrawHud draws only on exactly 1; zero suits every
// other field as its idle value.
CgHudFrameState startState() {
  CgHudFrameState s{};
  s.hudVisible = 1;
  return s;
}

// Answers 0 when the client has no game state, so the timed effects need no null check of their
// own.
int32_t gameTime(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? cgs->time : 0;
}
// The client game's frame clock: its time while a map runs.
int32_t frameTime(int32_t lc) { return gameTime(lc); }
// Unsigned and free to wrap; callers subtract two of these and read the difference as signed.
uint32_t realTime() { return Sys_Milliseconds(); }

// The fallback stands in for a dvar that is not registered yet, so each call site picks its own
// behaviour for that case.
bool dvarOn(const dvar* d, bool fallback) { return d ? d->current.enabled != 0 : fallback; }
// A dvar another module registers, found once it exists.
bool namedDvarOn(const dvar*& cache, const char* name, bool fallback) {
  // A failed lookup leaves the cache null and is tried again on the next call; once found, the
  // pointer is kept and the name is not searched again.
  if (!cache) cache = Dvar_FindVar(name);
  return dvarOn(cache, fallback);
}
const dvar* luiPauseMenuDvar = nullptr;
// Counts as on until the dvar exists. While on, CG_Draw2D skips element layer 2 and its own late
// screen fade step.
bool luiPauseMenu() { return namedDvarOn(luiPauseMenuDvar, "lui_pausemenu", true); }
int32_t paused() { return com_dvars.cl_paused ? com_dvars.cl_paused->current.integer : 0; }

const PlayerState* predicted(int32_t lc) { return CG_GetPredictedPlayerState(lc); }

// Infinity becomes 100, while NaN and negative infinity become 0, since NaN fails the comparison
// with 0. Finite values are cut to 0..100: -1 gives 0 and 250 gives 100.
float clampScale(float scale) {
  if (!std::isfinite(scale) || scale < 0.0f) return scale > 0.0f ? SLOW_MOTION_MAX_SCALE : 0.0f;
  return scale > SLOW_MOTION_MAX_SCALE ? SLOW_MOTION_MAX_SCALE : scale;
}

// ---- CG_Draw2D's steps -----------------------------------------------------------------

struct Draw2DFrame {
  int32_t lc;
  // Written by stepBeginHud3D and read by stepEndHud3D; the value 0 set by CG_Draw2D is only a
  // placeholder until then.
  int32_t viewIndex;
};
// A step returns false to end the frame there.
using Draw2DStep = bool (*)(Draw2DFrame& f);

bool stepSlowMotion(Draw2DFrame&) {
  CG_UpdateSlowMotion();
  return true;
}
// A nonzero frameValueA ends the frame before any step has drawn, though slow motion has already
// advanced. A missing client state does not end it.
bool stepSkipWord(Draw2DFrame& f) {
  const ClientGameState* cgs = CG_GetClientGameState(f.lc);
  return !cgs || cgs->frameValueA == 0;
}
// With cg_draw2D off the frame ends here, but element layers 0 and 1 and the screen fade are still
// drawn. The fade ignores the HUD switch, so a hidden HUD does not uncover a blacked-out view.
bool stepDraw2DOff(Draw2DFrame& f) {
  if (dvarOn(cg_dvars.cg_draw2D, true)) return true;
  if (CG_ShouldDrawHud(f.lc)) {
    CG_DrawHudElemLayer(f.lc, 0);
    if (CG_ShouldDrawHud(f.lc)) CG_DrawHudElemLayer(f.lc, 1);
  }
  CG_DrawScreenFade(f.lc);
  return false;
}
bool stepRemoteView(Draw2DFrame& f) {
  const PlayerState* ps = predicted(f.lc);
  if (ps && (ps->otherFlags & PS3_REMOTE_CAMERA)) CG_DrawRemoteViewOverlay(f.lc);
  return true;
}
bool stepFriendOrFoe(Draw2DFrame& f) {
  const PlayerState* ps = predicted(f.lc);
  if (ps && (ps->otherFlags & PS3_FRIEND_OR_FOE)) CG_DrawFriendOrFoeSelfBox(f.lc);
  return true;
}
bool stepNightVision(Draw2DFrame& f) {
  CG_UpdateNightVisionFlag(f.lc);
  return true;
}
bool stepScreenBlur(Draw2DFrame& f) {
  CG_UpdateScreenBlur(f.lc);
  return true;
}
bool stepDamageFlash(Draw2DFrame& f) {
  CG_DrawDamageFlash(f.lc);
  return true;
}
bool stepLayer0(Draw2DFrame& f) {
  if (CG_ShouldDrawHud(f.lc)) CG_DrawHudElemLayer(f.lc, 0);
  return true;
}
// The view index is read after the 3D effects begin and kept in the frame, so that stepEndHud3D
// closes with the same index whatever the steps between them do.
bool stepBeginHud3D(Draw2DFrame& f) {
  CG_BeginHud3DEffects(f.lc);
  f.viewIndex = CG_CurrentRenderViewIndex();
  return true;
}
bool stepHudLayer1(Draw2DFrame& f) {
  if (!CG_ShouldDrawHud(f.lc)) return true;
  if (dvarOn(cg_dvars.cg_drawDamageDirection, true)) CG_DrawDamageDirection(f.lc);
  // Flash elements and menus are brought up to date before layer 1 is drawn. Out of play they are
  // left as they were, but layer 1 itself still draws.
  if (CG_IsPlayerInPlay(f.lc)) {
    for (int32_t i = 0; i < CG_FLASH_ELEMENT_COUNT; ++i) CG_UpdateFlashElement(f.lc, i);
    CG_UpdateHudMenus(f.lc);
  }
  CG_DrawHudElemLayer(f.lc, 1);
  return true;
}
bool stepTextsAndNames(Draw2DFrame& f) {
  CG_DrawObjectiveFollowText(f.lc);
  CG_DrawPlayerNameText(f.lc);
  CG_DrawCoopPartnerName(f.lc);
  return true;
}
bool stepCrosshair(Draw2DFrame& f) {
  if (!CG_ShouldDrawHud(f.lc) || !CG_IsPlayerInPlay(f.lc)) return true;
  const bool friendlyFire =
      dvarOn(cg_dvars.cg_drawFriendlyFireCrosshair, false) && CG_DrawFriendlyFireCrosshair(f.lc);
  if (!friendlyFire) CG_DrawCrosshair(f.lc);
  CG_DrawGrenadeIndicators(f.lc);
  return true;
}
bool stepCinematic(Draw2DFrame& f) {
  CG_DrawFullscreenCinematic(f.lc);
  return true;
}
bool stepLui(Draw2DFrame& f) {
  if (uiHooks.luiFrame) uiHooks.luiFrame(f.lc, 1);
  return true;
}
bool stepLegacyMenus(Draw2DFrame& f) {
  if (uiHooks.paintMenus) uiHooks.paintMenus(f.lc);
  return true;
}
bool stepLayer2(Draw2DFrame& f) {
  if (!luiPauseMenu()) CG_DrawHudElemLayer(f.lc, 2);
  return true;
}
// Both ends are included, so this makes four calls, in rising order of kind and without asking
// CG_ShouldDrawHud.
bool stepSpecialKinds(Draw2DFrame& f) {
  for (int32_t kind = 14; kind <= 17; ++kind) CG_DrawHudElemsOfKind(f.lc, kind);
  return true;
}
bool stepCoopWaiting(Draw2DFrame& f) {
  CG_DrawCoopWaitingText(f.lc);
  return true;
}
bool stepEndHud3D(Draw2DFrame& f) {
  CG_EndHud3DEffects(f.lc, f.viewIndex);
  return true;
}
// CG_DrawScreenFade advances the fade as well as drawing it, so skipping the call also leaves
// currentAlpha where it stands.
bool stepScreenFade(Draw2DFrame& f) {
  if (!luiPauseMenu()) CG_DrawScreenFade(f.lc);
  return true;
}
bool stepPauseHud(Draw2DFrame& f) {
  CG_DrawPauseHud(f.lc);
  return true;
}

struct Draw2DStepRow {
  const char* name;
  Draw2DStep run;
};
// Table order is run order and so also drawing order: a later row paints over an earlier one. The
// begin row of the 3D effects must stay ahead of the end row, and no row between them may return
// false, or the effects would be left open.
constexpr Draw2DStepRow DRAW2D_STEPS[] = {
    {"CG_UpdateSlowMotion", stepSlowMotion},
    {"CG_CheckSkipWord", stepSkipWord},
    {"CG_Draw2DOff", stepDraw2DOff},
    {"CG_DrawRemoteViewOverlay", stepRemoteView},
    {"CG_DrawFriendOrFoeOverlay", stepFriendOrFoe},
    {"CG_UpdateNightVisionFlag", stepNightVision},
    {"CG_UpdateScreenBlur", stepScreenBlur},
    {"CG_DrawDamageFlash", stepDamageFlash},
    {"CG_DrawHudElemLayer0", stepLayer0},
    {"CG_BeginHud3DEffects", stepBeginHud3D},
    {"CG_DrawHudLayer1", stepHudLayer1},
    {"CG_DrawTextsAndNames", stepTextsAndNames},
    {"CG_DrawCrosshairs", stepCrosshair},
    {"CG_DrawFullscreenCinematic", stepCinematic},
    {"LUI_UpdateAndDrawFrame", stepLui},
    {"Menus_PaintAll", stepLegacyMenus},
    {"CG_DrawHudElemLayer2", stepLayer2},
    {"CG_DrawHudElemsOfSpecialKinds", stepSpecialKinds},
    {"CG_DrawCoopWaitingText", stepCoopWaiting},
    {"CG_EndHud3DEffects", stepEndHud3D},
    {"CG_DrawScreenFade", stepScreenFade},
    {"CG_DrawPauseHud", stepPauseHud},
};
// CG_GetDraw2DStepName checks its index against the constant and not the table, so a row added or
// removed without changing the constant must fail the build.
static_assert(sizeof(DRAW2D_STEPS) / sizeof(DRAW2D_STEPS[0]) == CG_DRAW2D_STEP_COUNT);

}  // namespace

// ---- hooks --------------------------------------------------------------------------------

void CG_SetHudShellHooks(const CgHudShellHooks* hooks) { shellHooks = hooks ? *hooks : CgHudShellHooks{}; }
// The record is copied, so the caller's struct need not outlive the call, but a later change to it
// has no effect until it is set again.
void CG_SetHudUiHooks(const CgHudUiHooks* hooks) { uiHooks = hooks ? *hooks : CgHudUiHooks{}; }
void CG_CloseHudInterface(int32_t localClientNum) {
  if (uiHooks.closeHud) uiHooks.closeHud(localClientNum);
}
void CG_SetDraw2DStepTrace(CgDraw2DStepTrace trace) { stepTrace = trace; }
void CG_SetSceneShellHooks(const CgSceneShellHooks* hooks) {
  sceneShellHooks = hooks ? *hooks : CgSceneShellHooks{};
}
void CG_MarkSceneDrawn(int32_t localClientNum) {
  if (sceneShellHooks.markSceneDrawn) sceneShellHooks.markSceneDrawn(localClientNum);
}

namespace {
const HookRecordRegistration CG_HUD_SHELL_HOOKS_RECORD{
    "CgHudShellHooks", [] { return hookRecord(&shellHooks); },
    HOOK_MEMBERS(CgHudShellHooks,
                 HOOK_NEEDED(coopActive))};
const HookRecordRegistration CG_SCENE_SHELL_HOOKS_RECORD{
    "CgSceneShellHooks", [] { return hookRecord(&sceneShellHooks); },
    HOOK_MEMBERS(CgSceneShellHooks, HOOK_NEEDED(markSceneDrawn))};
const HookRecordRegistration CG_HUD_UI_HOOKS_RECORD{
    "CgHudUiHooks", [] { return hookRecord(&uiHooks); },
    HOOK_MEMBERS(CgHudUiHooks,
                 HOOK_NEEDED(luiFrame),
                 HOOK_NEEDED(flashEvent),
                 HOOK_NEEDED(paintMenus),
                 HOOK_NEEDED(finishMenuFrame),
                 HOOK_NEEDED(showMenu),
                 HOOK_NEEDED(hideMenu),
                 HOOK_NEEDED(closeMenu),
                 HOOK_NEEDED(menuOpenAndVisible),
                 HOOK_NEEDED(fillRectPhysical),
                 HOOK_NEEDED(closeHud))};
const HookRecordRegistration CG_DRAW2D_STEP_TRACE_RECORD{
    "CG_SetDraw2DStepTrace", [] { return hookRecord(&stepTrace); },
    HOOK_POINTER(decltype(stepTrace), trace, HOOK_USE_SEAM)};
}  // namespace

const CgHudUiHooks& CG_GetHudUiHooks();
// Refers to the live record, so a holder of the reference sees hooks that are set later.
const CgHudUiHooks& CG_GetHudUiHooks() { return uiHooks; }

// ---- state --------------------------------------------------------------------------------

CgHudFrameState* CG_GetHudFrameState(int32_t lc) { return validClient(lc) ? &hudState[lc] : nullptr; }
const CgSlowMotion* CG_GetSlowMotion() { return &slowMotion; }
uint32_t CG_GetScreenFadeLastRealTime() { return fadeLastRealTime; }

// Covers only what belongs to one client. The slow-motion record and the fade's real-time stamp
// are shared by all clients and are left alone.
void CG_ResetHudFrameState(int32_t lc) {
  if (!validClient(lc)) return;
  hudState[lc] = startState();
  // No damage icon, grenade, crosshair target or scope outlives its map.
  CG_ResetIndicators(lc);
  CG_ResetCrosshair(lc);
}

namespace {
// The variable exists only for its initialiser, which makes the HUD visible for every client even
// before the first CG_ResetHudFrameState.
[[maybe_unused]] const bool hudStatesStarted = [] {
  for (CgHudFrameState& s : hudState) s = startState();
  return true;
}();
}  // namespace

void CG_RegisterHudCommands() {
  Cmd_AddCommand("hidehud", CG_HideHud_f, &hideHudCommand);
  Cmd_AddCommand("showhud", CG_ShowHud_f, &showHudCommand);
}

// ---- the HUD switch -----------------------------------------------------------------------

bool CG_ShouldDrawHud(int32_t lc) {
  const CgHudFrameState* s = CG_GetHudFrameState(lc);
  // An invalid client number yields a null record and so no HUD.
  if (!s || s->hudVisible != 1) return false;
  const PlayerState* ps = predicted(lc);
  // Without a predicted player state the hidden flag cannot apply, and the decision falls to the
  // dvars.
  if (ps && (ps->otherFlags & PS3_HUD_HIDDEN)) return false;
  return dvarOn(cg_dvars.cg_drawHUD, true) && dvarOn(cg_dvars.hud_drawHUD, true);
}

void CG_SetHudVisible(int32_t lc, uint32_t visible) {
  // Any nonzero value is stored as 1, because CG_ShouldDrawHud compares with exactly 1.
  if (CgHudFrameState* s = CG_GetHudFrameState(lc)) s->hudVisible = visible ? 1 : 0;
}
// The console commands act on local client 0 only.
void CG_HideHud_f() { CG_SetHudVisible(0, 0); }
void CG_ShowHud_f() { CG_SetHudVisible(0, 1); }

bool CG_IsPlayerInPlay(int32_t lc) {
  const PlayerState* ps = predicted(lc);
  return ps && ps->pmType < PM_FIRST_OUT_OF_PLAY;
}

// ---- slow motion ----------------------------------------------------------------------------

void CG_StartSlowMotion(int32_t, int32_t duration, float startScale, float endScale) {
  // 0 marks the record inactive: a start at real time 0 counts from 1.
  uint32_t now = realTime();
  if (now == 0) now = 1;
  slowMotion.startTime = now;
  // Unsigned addition wraps without undefined behaviour, and a negative duration simply puts the
  // end before the start.
  slowMotion.endTime = now + uint32_t(duration);
  slowMotion.startScale = clampScale(startScale);
  slowMotion.endScale = clampScale(endScale);
}

void CG_UpdateSlowMotion() {
  const uint32_t now = realTime();
  // The signed difference stays right when the millisecond clock wraps. Nothing happens within the
  // starting millisecond, nor when a start at 0 was moved to 1 and the clock still reads 0.
  if (slowMotion.startTime == 0 || int32_t(now - slowMotion.startTime) <= 0) return;
  // Signed differences: a negative duration from the server ends at once.
  if (int32_t(now - slowMotion.endTime) >= 0) {
    // Clearing the start makes the record inactive, so the end scale is set once and later frames
    // leave the UI time scale alone.
    slowMotion.startTime = slowMotion.endTime = 0;
    Com_SetUiTimeScale(slowMotion.endScale);
    return;
  }
  // A duration of 0 has already ended above, so the divisor is not 0. Example: start 1000, end
  // 3000, scales 1 to 0.25; at 1500 f is 0.25 and the scale is 0.75 + 0.0625 = 0.8125.
  const float f = float(int32_t(now - slowMotion.startTime)) / float(int32_t(slowMotion.endTime - slowMotion.startTime));
  Com_SetUiTimeScale(slowMotion.startScale * (1.0f - f) + slowMotion.endScale * f);
}

// ---- the screen fade ------------------------------------------------------------------------

void CG_StartScreenFade(int32_t lc, int32_t alpha, int32_t startTime, int32_t duration) {
  CgHudFrameState* s = CG_GetHudFrameState(lc);
  if (!s) return;
  alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
  // currentAlpha is not touched here, so a new fade carries on from whatever darkness the previous
  // one had reached.
  s->fade.targetAlpha = float(alpha) / 255.0f;
  s->fade.startTime = startTime;
  s->fade.duration = duration;
  // A fade whose time is already over jumps to its target at once. The sum is taken in 64 bits so
  // that large times cannot overflow.
  if (int64_t(startTime) + duration <= int64_t(frameTime(lc))) s->fade.currentAlpha = s->fade.targetAlpha;
}

void CG_DrawScreenFade(int32_t lc) {
  CgHudFrameState* s = CG_GetHudFrameState(lc);
  if (!s) return;
  CgScreenFade& fade = s->fade;
  // The end time itself still counts as running; the jump to the target comes only after it.
  const bool running = int64_t(fade.startTime) + fade.duration >= int64_t(frameTime(lc));
  if (running && fade.currentAlpha != fade.targetAlpha) {
    const uint32_t now = realTime();
    const int32_t dt = int32_t(now - fadeLastRealTime);
    // Stamped before the step is judged, so a stall costs one frame of movement and the next step
    // is measured from here.
    fadeLastRealTime = now;
    if (dt > 0 && dt < FADE_MAX_STEP_MS) {
      if (fade.duration <= 0) {
        fade.currentAlpha = fade.targetAlpha;
      } else {
        // The step is a share of the whole 0..1 range, not of the distance left: 16 ms of a 1000
        // ms fade moves alpha by 0.016, and a fade from 0 to 0.5 arrives after about 500 ms.
        const float step = float(dt) / float(fade.duration);
        if (fade.currentAlpha < fade.targetAlpha) {
          fade.currentAlpha += step;
          // The last step usually overshoots. Holding it at the target also makes the two values
          // equal, which stops further stepping.
          if (fade.currentAlpha > fade.targetAlpha) fade.currentAlpha = fade.targetAlpha;
        } else {
          fade.currentAlpha -= step;
          if (fade.currentAlpha < fade.targetAlpha) fade.currentAlpha = fade.targetAlpha;
        }
      }
    }
  } else if (!running) {
    // Makes up for steps that were dropped or frames that never came: once the time is over the
    // fade stands at its target.
    fade.currentAlpha = fade.targetAlpha;
  }
  // Tested after the advance, so the fade keeps its timing even when nothing can be drawn.
  if (fade.currentAlpha <= 0.0f || !uiHooks.fillRectPhysical) return;
  int32_t width = 0, height = 0;
  CL_GetScreenDimensions(&width, &height, nullptr);
  const float black[4] = {0.0f, 0.0f, 0.0f, fade.currentAlpha};
  uiHooks.fillRectPhysical(0.0f, 0.0f, float(width), float(height), black);
}

// ---- the screen blur ------------------------------------------------------------------------

void CG_StartScreenBlur(int32_t lc, int32_t duration, float targetBlur, int32_t timeMode, int32_t priority) {
  CgHudFrameState* s = CG_GetHudFrameState(lc);
  if (!s) return;
  CgScreenBlur& blur = s->blur;
  // A weaker request is refused while a stronger blur runs; an equal one replaces it.
  // CG_UpdateScreenBlur sets the priority back to 0 when a blur ends.
  if (priority < blur.priority) return;
  const int32_t start = timeMode == 1 ? int32_t(realTime()) : gameTime(lc);
  blur.startTime = start;
  // Added as unsigned so that a huge duration wraps instead of overflowing a signed value.
  blur.endTime = int32_t(uint32_t(start) + uint32_t(duration));
  // Starting from the blur now on screen avoids a visible jump when one blur replaces another.
  blur.startBlur = blur.currentBlur;
  blur.targetBlur = std::isfinite(targetBlur) ? targetBlur : 0.0f;
  blur.timeMode = timeMode;
  blur.priority = priority;
}

void CG_ClearScreenBlur(int32_t lc) {
  CgHudFrameState* s = CG_GetHudFrameState(lc);
  if (!s) return;
  // The time mode is the one field that survives the clear. The zero blur is passed to the view
  // here because an idle record makes CG_UpdateScreenBlur return without touching it.
  const int32_t timeMode = s->blur.timeMode;
  s->blur = CgScreenBlur{};
  s->blur.timeMode = timeMode;
  CG_SetScriptedViewBlur(lc, 0.0f);
}

float CG_GetScreenBlur(int32_t lc) {
  const CgHudFrameState* s = CG_GetHudFrameState(lc);
  return s ? s->blur.currentBlur : 0.0f;
}

void CG_UpdateScreenBlur(int32_t lc) {
  CgHudFrameState* s = CG_GetHudFrameState(lc);
  if (!s || s->blur.startTime == 0) return;
  CgScreenBlur& blur = s->blur;
  // Must be the clock CG_StartScreenBlur took its start from, or the two times could not be
  // compared.
  const int32_t now = blur.timeMode == 1 ? int32_t(realTime()) : frameTime(lc);
  const int64_t length = int64_t(blur.endTime) - blur.startTime;
  if (int64_t(now) < int64_t(blur.endTime) && length > 0) {
    // Example: start 2000, end 4000, blur 0 to 8; at 2500 f is 0.25 and the blur is 2. A clock
    // behind the start gives a negative f, which is held at 0.
    float f = float(double(int64_t(now) - blur.startTime) / double(length));
    if (f < 0.0f) f = 0.0f;
    blur.currentBlur = f * (blur.targetBlur - blur.startBlur) + blur.startBlur;
    CG_SetScriptedViewBlur(lc, blur.currentBlur);
    return;
  }
  // Reached at the end time, or at once when the length is 0 or negative. The target blur stays on
  // the view; only the timing and the priority are cleared.
  blur.currentBlur = blur.targetBlur;
  blur.startTime = blur.endTime = blur.priority = 0;
  CG_SetScriptedViewBlur(lc, blur.currentBlur);
}

// ---- the cinematic and the pause overlay ----------------------------------------------------

void CG_DrawFullscreenCinematic(int32_t lc) {
  CgHudFrameState* s = CG_GetHudFrameState(lc);
  if (!s) return;
  const bool fullscreen = dvarOn(cg_dvars.cg_cinematicFullscreen, true);
  const CgCinematicHooks& cinematic = *CG_GetCinematicHooks();
  // Asked on every call, even with the full-screen dvar off, so a queued cinematic can start when
  // it is not drawn here.
  const bool started = cinematic.startQueued && cinematic.startQueued();
  if (cinematic.isFinished && cinematic.isFinished()) {
    // Only the first finished frame sets the time; a player that reports finished for several
    // frames does not restart the letterbox fade.
    if (fullscreen && s->cinematicEndTime == 0) s->cinematicEndTime = frameTime(lc);
    if (cinematic.stopPlayback) cinematic.stopPlayback();
  }
  // A cinematic started in this call counts as active straight away, without waiting for the
  // player to report it as playing or pending.
  const bool active = started || (cinematic.isPlaying && cinematic.isPlaying()) ||
                      (cinematic.isPending && cinematic.isPending());
  if (!fullscreen) return;
  if (active) {
    // A new cinematic cancels the letterbox fade left by the previous one.
    s->cinematicEndTime = 0;
    if (cinematic.drawFullscreen) cinematic.drawFullscreen();
    return;
  }
  if (s->cinematicEndTime == 0) return;
  const int32_t fadeTime = cg_hudDvars.hud_letterBoxFadeTime ? cg_hudDvars.hud_letterBoxFadeTime->current.integer : 1000;
  const int64_t elapsed = int64_t(frameTime(lc)) - s->cinematicEndTime;
  // Rejecting a fade time of 0 or less also protects the division below. Example: ended at 5000
  // with a fade time of 1000; at 5250 the letterbox is drawn at 0.75.
  if (elapsed > fadeTime || fadeTime <= 0) return;
  if (cinematic.drawLetterbox) cinematic.drawLetterbox(1.0f - float(elapsed) / float(fadeTime));
}

void CG_DrawPauseHud(int32_t lc) {
  if (!dvarOn(cg_dvars.cg_drawpaused, true)) return;
  // A real pause notices all HUD elements. Otherwise only the objective info is noticed, and only
  // in a co-operative game while "pausedmenu" is open and visible.
  if (paused() != 0) {
    CG_NoticeAllHudElements(lc);
    return;
  }
  const bool coop = shellHooks.coopActive && shellHooks.coopActive(lc);
  if (coop && uiHooks.menuOpenAndVisible && uiHooks.menuOpenAndVisible(lc, "pausedmenu")) CG_NoticeObjectiveInfo(lc);
}

// ---- the frame ------------------------------------------------------------------------------

const char* CG_GetDraw2DStepName(int32_t index) {
  return index >= 0 && index < CG_DRAW2D_STEP_COUNT ? DRAW2D_STEPS[index].name : nullptr;
}

void CG_Draw2D(int32_t localClientNum) {
  if (!validClient(localClientNum)) return;
  R_UI3DBeginFrame();
  Draw2DFrame frame{localClientNum, 0};
  for (const Draw2DStepRow& step : DRAW2D_STEPS) {
    // Called before the step runs, so the step that ends a frame early is still the last name in
    // the trace.
    if (stepTrace) stepTrace(step.name);
    if (!step.run(frame)) return;
  }
}

void CG_DrawReticlePass(int32_t lc) {
  // The reticle-drawn word of the frame starts clear.
  CG_UpdateCrosshair(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  // Unlike stepSkipWord, a missing client state ends the pass here. The tests that follow repeat
  // the conditions under which CG_Draw2D reaches its crosshair step and draws there.
  if (!cgs || cgs->frameValueA != 0) return;
  if (!dvarOn(cg_dvars.cg_draw2D, true) || !CG_ShouldDrawHud(lc) || !CG_IsPlayerInPlay(lc)) return;
  // The scope reticle gives way to the friendly-fire crosshair, the same choice stepCrosshair
  // makes later in the frame. With the dvar off the second test is not run.
  if (!dvarOn(cg_dvars.cg_drawFriendlyFireCrosshair, false) || !CG_IsFriendlyFireCrosshairShown(lc))
    CG_DrawScopeReticlePass(lc);
}

void CG_SetClientFrameValues(int32_t lc, int32_t hudMode) {
  CG_FinishFrameToClient(lc);
  CG_RenderScene(lc, hudMode);
}

void CG_FinishHudMenuFrame(int32_t lc) {
  if (uiHooks.finishMenuFrame) uiHooks.finishMenuFrame(lc);
}
