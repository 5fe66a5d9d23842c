// Hud element drawing: the current snapshot's copy of the local player's
// hud elements, ordered by sort value, filtered by draw pass and by the
// player's situation, laid out (text, value texts, timers, clocks,
// materials, positions on the screen or in the world) and queued as 2D
// draws; waypoints go to cg_waypoints.h, world sprites to the effects, and
// the four screen-effect kinds into the HUD-effect record the backend
// draws from. Main thread.
//
// Bad input from the snapshot draws nothing: an element's label or text
// names a localized string only from 1 to CG_HUDELEM_STRING_LAST, its
// material only from 1 to 127, its target only the entities 0 to 3997, and
// fonts and kinds outside their tables fall back or are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bgame/bg_hudelem.h"

struct Font;
struct Material;
struct ScreenPlacement;

// ---- what the hud elements ask of the modules above the client game -------------

// Text effects of a hud element's text (birth time 0: none).
struct CgHudTextEffects {
  const float* glowColor;
  int32_t birthTime;
  int32_t letterTime;
  int32_t decayStartTime;
  int32_t decayDuration;
};

// The client shell: the screen placement's full-screen mode, the display,
// the profile's gamepad switch and text in pixels (the connection is the
// connection's row, CgClientHooks).
struct CgHudElemShellHooks {
  void (*pushFullScreenPlacement)();
  void (*popPlacement)();
  float (*pixelAspectRatio)();
  bool (*gamepadEnabled)(int32_t localClientNum);
  // effects null: plain text.
  void (*drawTextPhysical)(const char* text, int32_t maxChars, const Font* font, float x, float y, float xScale,
                           float yScale, const float* color, int32_t style, const CgHudTextEffects* effects);
  // Key-binding tokens of a text expanded for the client (empty: the text
  // as it stands) and the pulse text's typing sounds.
  void (*expandKeyBindings)(int32_t localClientNum, const char* in, char* out, int32_t size);
  void (*playPulseTextSounds)(int32_t localClientNum, int32_t printedChars, int32_t letterTime,
                              int32_t decayStartTime, int32_t soundSlot);
};
void CG_SetHudElemShellHooks(const CgHudElemShellHooks* hooks);  // null: none

// The menus: fonts by style, text measures and whether a menu covers the
// HUD.
struct CgHudElemUiHooks {
  Font* (*fontHandle)(int32_t style);
  float (*textWidth)(const char* text, int32_t maxChars, const Font* font, float scale);
  float (*textHeight)(const Font* font, float scale);
  bool (*anyMenuActive)(int32_t localClientNum);
};
void CG_SetHudElemUiHooks(const CgHudElemUiHooks* hooks);  // null: none
const CgHudElemShellHooks& CG_GetHudElemShellHooks();
const CgHudElemUiHooks& CG_GetHudElemUiHooks();

// ---- tables ---------------------------------------------------------------------

// Localized strings are configstring CS_HUDELEM_STRINGS + n, n 1 to
// CG_HUDELEM_STRING_LAST; materials CS_HUDELEM_MATERIALS + n, n 1 to 127.
inline constexpr int32_t CS_HUDELEM_STRINGS = 236;
inline constexpr int32_t CG_HUDELEM_STRING_LAST = 2149;
inline constexpr int32_t CS_HUDELEM_MATERIALS = 5167;
inline constexpr int32_t CG_HUDELEM_MATERIAL_LAST = 127;
// The last entity a target may name.
inline constexpr int32_t CG_HUDELEM_TARGET_LAST = 3997;
inline constexpr int32_t CG_HUDELEM_FONT_COUNT = 9;
inline constexpr int32_t CG_HUDELEM_FONT_BUTTONPROMPT = 8;
inline constexpr int32_t CG_HUDELEM_TEXT_SIZE = 256;

// The factor a font index applies to the element's font scale and the UI
// font style it draws with (any index outside the list: 0.25, style 0).
struct CgHudElemFont {
  float scale;
  int32_t style;
};
CgHudElemFont CG_GetHudElemFont(int32_t localClientNum, int32_t fontIndex);
// Box alignment factor of an alignment value: 0, 0.5, 1, and 0 for 3.
float CG_HudElemAlignFactor(int32_t align);

// ---- the per-draw layout -------------------------------------------------------------

struct CgHudElemLayout {
  float x, y;  // real pixels
  float rotation;
  float width, height;
  char label[CG_HUDELEM_TEXT_SIZE];
  float labelWidth;
  char value[CG_HUDELEM_TEXT_SIZE];
  float valueWidth;
  const Font* font;
  float textScale;
  float lineHeight;
  float color[4];
  int32_t drawTime;
};

// The current snapshot's table (null without one).
const HudElem* CG_GetHudElemTable(int32_t localClientNum);
// Pointers to the table's elements up to its first free slot, sorted by
// sort value; returns their count (at most MAX_HUDELEMS).
int32_t CG_BuildHudElemList(const HudElem* table, const HudElem** out);
// The pass rule alone (0 low-res background, 1 neither, 2 foreground
// without low-res background, any other every element).
bool CG_HudElemInPass(const HudElem* elem, int32_t pass);
// The element's colour at the client's time (paused-menu darkening
// included); false when its alpha is 0.
bool CG_GetHudElemColor(int32_t localClientNum, const HudElem* elem, float* out);
// Lays the element out at the client's time; false: nothing to draw.
bool CG_LayoutHudElem(int32_t localClientNum, const HudElem* elem, int32_t boneQueryPermission,
                      CgHudElemLayout* out);
// A localized string of the snapshot (label or text number) into out
// (CG_HUDELEM_TEXT_SIZE bytes); "" for numbers outside the strings.
void CG_GetHudElemString(int32_t localClientNum, int32_t number, char* out);
// The label merged around the value text at the "&&1" placeholder (or
// followed by it), into value; at most CG_HUDELEM_TEXT_SIZE - 1 characters.
void CG_MergeHudElemLabel(const char* label, char* value);
// Timer milliseconds (never below 0) and the timer texts of kinds 5-10.
int32_t CG_HudElemTimerMsec(const HudElem* elem, int32_t now);
void CG_HudElemTimerText(const HudElem* elem, int32_t now, char* out, size_t size);
// A clock's needle angle in degrees.
float CG_HudElemClockAngle(const HudElem* elem, int32_t now);

// The element's world point; false for none.
bool CG_HudElemWorldPosition(int32_t localClientNum, const HudElem* elem, int32_t boneQueryPermission, float* out);
// How far above an entity's origin its waypoint sits.
float CG_EntityWaypointHeight(int32_t localClientNum, int32_t entityNum);
// The view's rectangle in real pixels (x, y, w, h): the view's viewport,
// or the active placement's for a view that has none.
void CG_HudElemViewRect(int32_t localClientNum, float* out);
// A world point in real pixels of the view; false behind the eye.
bool CG_HudElemProject(int32_t localClientNum, const float* world, float* out);

// ---- the passes -----------------------------------------------------------------

void CG_DrawHudElems(int32_t localClientNum, int32_t pass, int32_t boneQueryPermission);
// The HUD frame's layer N (CG_DrawHudElems with bone queries) and its
// screen-effect kind (14 to 17).
void CG_DrawHudElemLayer(int32_t localClientNum, int32_t layer);
void CG_DrawHudElemsOfKind(int32_t localClientNum, int32_t kind);
// World sprites of the waypoints flagged for the world.
void CG_AddHudElemSprites(int32_t localClientNum);
void CG_AddHudElemEffects14(int32_t localClientNum);
void CG_AddHudElemEffects15(int32_t localClientNum);
void CG_AddHudElemEffects16(int32_t localClientNum);
void CG_AddHudElemEffects17(int32_t localClientNum);

// Tests see each layer and screen-effect kind the HUD frame asks for
// ("layer N" / "kind N"; null: none).
using CgHudElemPassTrace = void (*)(int32_t localClientNum, const char* what, int32_t n);
void CG_SetHudElemPassTrace(CgHudElemPassTrace trace);

// ---- the HUD-effect record --------------------------------------------------------

inline constexpr int32_t CG_HUD_FX14_MAX = 4;
inline constexpr int32_t CG_HUD_FX15_MAX = 5;
struct CgHudFx14 {
  float color[3];
  float origin[3];
  float height, width;
  float value;
  int32_t timeOffset;  // element time - the snapshot's server time
};
struct CgHudFx15 {
  float color[3];
  float value;
  int32_t timeOffset;
};
struct CgHudEffectRecord {
  int32_t fx14Count;
  CgHudFx14 fx14[CG_HUD_FX14_MAX];
  int32_t fx15Count;
  CgHudFx15 fx15[CG_HUD_FX15_MAX];
  uint8_t fx16Set;
  float fx16Color[3];
  uint8_t fx17Set;
  float fx17ColorOffset[3];
  float fx17Alpha;
  float fx17Value;
  float fx17Width, fx17Height;
  float fx17Y;
};
// The parameters the backend's HUD-effect step draws from.
const CgHudEffectRecord* CG_GetHudEffectRecord();
// Every kind cleared.
void CG_ClearHudEffectRecord();
// Each kind's pass (CG_DrawHudElemsOfKind) also records its elements into
// the local client's HudFxState: a ping (kind 14: colour, world position,
// radius = width, fade distance = height, period = value, delayed to the
// element's time) or a highlight (kind 15: colour, duration = value) once
// per element, the highlights cleared once no kind-15 element is left; the
// sonar (kind 16: its three colour values) and the breach (kind 17: colour
// offsets and alpha, x = value, y, m = width, n = height) set while their
// element shows and cleared when it goes. What else recorded is kept.
// Forgets what was recorded (a new map's state).
void CG_ResetHudFxRecorded();
