// The HUD frame: the one routine that draws every 2D layer of the game view
// for a local client, in a fixed order of steps, and the small timed effects
// it advances (the HUD switch, slow motion, the screen fade, the screen
// blur, the full-screen cinematic with its letterbox fade, the pause
// overlay), the early reticle pass of the client-game frame, the hand-off
// of the frame's values to the client shell, and the HUD menus and flash
// elements that show parts of the HUD only while they matter.
//
// Times are milliseconds: the game time is the client game's current time,
// the frame time its frame clock, the real time Sys_Milliseconds. Main
// thread; the renderer calls CG_Draw2D once per rendered view.
#pragma once

#include <cstdint>

struct PlayerState;

// ---- hooks: what the HUD asks of the modules above the client game ----------------

// The client shell: the cinematic player and the co-operative game.
struct CgHudShellHooks {
  // A co-operative game runs with this local client active in it.
  bool (*coopActive)(int32_t localClientNum);
};
void CG_SetHudShellHooks(const CgHudShellHooks* hooks);  // null: none

// The client shell's mark that a 3D scene was drawn in this refresh.
struct CgSceneShellHooks {
  void (*markSceneDrawn)(int32_t localClientNum);
};
void CG_SetSceneShellHooks(const CgSceneShellHooks* hooks);  // null: none

// The user interfaces: the Lua interface's frame and its HUD events, the
// legacy menus of the client's context and the filled pixel rectangle.
struct CgHudUiHooks {
  void (*luiFrame)(int32_t localClientNum, int32_t drawHud);
  // "show_hud_menu" (show) or "hide_hud_menu" with the flash element's name.
  void (*flashEvent)(int32_t localClientNum, int32_t elementIndex, bool show);
  void (*paintMenus)(int32_t localClientNum);
  void (*finishMenuFrame)(int32_t localClientNum);
  void (*showMenu)(int32_t localClientNum, const char* name);
  void (*hideMenu)(int32_t localClientNum, const char* name);
  void (*closeMenu)(int32_t localClientNum, const char* name);
  bool (*menuOpenAndVisible)(int32_t localClientNum, const char* name);
  void (*fillRectPhysical)(float x, float y, float w, float h, const float* color);
  // The client game's shutdown closes the HUD's interface ("close_hud").
  void (*closeHud)(int32_t localClientNum);
};
void CG_SetHudUiHooks(const CgHudUiHooks* hooks);  // null: none
// The shutdown's close of the HUD's interface (nothing without the row).
void CG_CloseHudInterface(int32_t localClientNum);

// ---- the per-client records ------------------------------------------------------------

struct CgScreenFade {
  float targetAlpha;  // 0..1
  float currentAlpha;
  int32_t startTime;  // frame time
  int32_t duration;
};
// Seven words in this order.
struct CgScreenBlur {
  int32_t priority;
  int32_t timeMode;   // 1 real time, else game time
  int32_t startTime;  // 0: idle
  int32_t endTime;
  float startBlur;
  float targetBlur;
  float currentBlur;
};
static_assert(sizeof(CgScreenBlur) == 28);
struct CgSlowMotion {
  uint32_t startTime;  // real time, 0: inactive
  uint32_t endTime;
  float startScale;
  float endScale;
};

inline constexpr int32_t CG_FLASH_ELEMENT_COUNT = 3;
enum CgFlashElement : int32_t { CG_FLASH_AMMO, CG_FLASH_STANCE, CG_FLASH_OFFHAND };

struct CgHudFrameState {
  uint32_t hudVisible;  // "hidehud" 0, "showhud" 1
  CgScreenFade fade;
  CgScreenBlur blur;
  int32_t cinematicEndTime;  // frame time the last full-screen cinematic ended, 0: none
  // Flash elements: the last reported state and the forced request.
  uint32_t flashState[CG_FLASH_ELEMENT_COUNT];
  uint32_t flashForced[CG_FLASH_ELEMENT_COUNT];
  int32_t voiceMenuOpenTime;  // game time, 0: closed
  uint32_t objectiveInfoRequested;
};
// Null outside the local clients.
CgHudFrameState* CG_GetHudFrameState(int32_t localClientNum);
const CgSlowMotion* CG_GetSlowMotion();
// The real time of the last frame the fade moved on (shared by all clients).
uint32_t CG_GetScreenFadeLastRealTime();

// The map start's reset: the HUD shown again, no fade, blur, cinematic fade
// or flash requests left over from the last map.
void CG_ResetHudFrameState(int32_t localClientNum);
// Registers "hidehud" and "showhud" (once; registering again is harmless).
void CG_RegisterHudCommands();

// ---- the HUD switch --------------------------------------------------------------------
bool CG_ShouldDrawHud(int32_t localClientNum);
void CG_SetHudVisible(int32_t localClientNum, uint32_t visible);
void CG_HideHud_f();
void CG_ShowHud_f();
// The predicted player state's movement type is below 5.
bool CG_IsPlayerInPlay(int32_t localClientNum);

// ---- timed effects ---------------------------------------------------------------------
void CG_StartSlowMotion(int32_t localClientNum, int32_t duration, float startScale, float endScale);
void CG_UpdateSlowMotion();
// alpha 0..255.
void CG_StartScreenFade(int32_t localClientNum, int32_t alpha, int32_t startTime, int32_t duration);
void CG_DrawScreenFade(int32_t localClientNum);
void CG_StartScreenBlur(int32_t localClientNum, int32_t duration, float targetBlur, int32_t timeMode, int32_t priority);
void CG_ClearScreenBlur(int32_t localClientNum);
float CG_GetScreenBlur(int32_t localClientNum);
void CG_UpdateScreenBlur(int32_t localClientNum);
void CG_DrawFullscreenCinematic(int32_t localClientNum);
void CG_DrawPauseHud(int32_t localClientNum);

// ---- the frame -------------------------------------------------------------------------
// The HUD frame of the view just queued.
void CG_Draw2D(int32_t localClientNum);
// The client-game frame's reticle pass, before the view is set up.
void CG_DrawReticlePass(int32_t localClientNum);
// The end of the client-game frame: the frame's values to the client shell,
// then the view rendered (which runs CG_Draw2D).
void CG_SetClientFrameValues(int32_t localClientNum, int32_t hudMode);
// Once per screen refresh for local client 0.
void CG_FinishHudMenuFrame(int32_t localClientNum);
// The renderer began a view's scene: the client shell's scene-drawn mark.
void CG_MarkSceneDrawn(int32_t localClientNum);

// The steps of CG_Draw2D by name, in order, and a trace that sees each step
// a frame runs (tests; null: none).
inline constexpr int32_t CG_DRAW2D_STEP_COUNT = 22;
const char* CG_GetDraw2DStepName(int32_t index);
using CgDraw2DStepTrace = void (*)(const char* stepName);
void CG_SetDraw2DStepTrace(CgDraw2DStepTrace trace);

// ---- HUD menus and flash elements ---------------------------------------------------
void CG_UpdateHudMenus(int32_t localClientNum);
void CG_UpdateFlashElement(int32_t localClientNum, int32_t index);
void CG_ForceFlashElement(int32_t localClientNum, int32_t index);
// "" outside the table.
const char* CG_GetFlashElementName(int32_t index);
// "menu_show_notify" N: 1 "Ammo", 3 "Stance", 4 "Offhand"; -1 for the HUD
// menus' numbers.
int32_t CG_MenuNotifyToFlashElement(int32_t notify);
bool CG_IsWeaponUseInput(int32_t localClientNum, uint32_t buttons);
void CG_SetObjectiveInfoRequest(int32_t localClientNum, bool requested);
void CG_SetVoiceMenuOpenTime(int32_t localClientNum, int32_t gameTime);
// Stock of the weapon at most a fifth of its maximum (both capped at 999).
bool CG_IsStockLow(const PlayerState* ps, uint32_t weapon, bool alternate);

// ---- the effect frame's HUD step ------------------------------------------------------
// Runs at the end of the effect pass that creates the frame's new effects,
// after the client game's own step (CG_UpdateAfterEffects), on a worker.
// No HUD element follows the effects yet: the step has nothing to do, and
// the effect frame keeps its slot for what will.
void CG_UpdateAfterEffects2(int32_t localClientNum);
