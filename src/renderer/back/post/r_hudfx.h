// HUD effects: full-screen effects over the main view's 3D scene, drawn
// before the HUD: a sonar sweep, expanding radar pings at world positions,
// a radar highlight wash and a harmonic-breach distortion. The client HUD
// records them into its HudFxState on the main thread; the front end copies
// the state whole into the view record each frame, and the render thread
// reads only that copy, so no lock is needed.
#pragma once

#include <cstddef>
#include <cstdint>

struct GfxScenePassView;

inline constexpr uint32_t R_HUDFX_MAX_PINGS = 4;
inline constexpr uint32_t R_HUDFX_MAX_HIGHLIGHTS = 5;

struct GfxHudFxPing {
  uint32_t id;
  float position[3];
  uint32_t startTime;  // ms
  float color[3];
  float radius;
  float fadeDistance;
  float period;  // seconds
};
static_assert(sizeof(GfxHudFxPing) == 44);

struct GfxHudFxHighlight {
  uint32_t id;
  uint32_t startTime;  // ms
  float color[3];
  float duration;  // seconds; negative: the highlight never fades
};
static_assert(sizeof(GfxHudFxHighlight) == 24);

// One per local client. The client game copies r_hudFx into enabled each
// frame and, while it is set, its time in ms into time.
struct HudFxState {
  uint8_t enabled;
  uint8_t pad0[3];
  uint32_t time;
  uint32_t pingCount;
  uint8_t sonarOn;
  uint8_t pad1[3];
  float sonarParms[4];
  GfxHudFxPing pings[R_HUDFX_MAX_PINGS];
  uint32_t highlightCount;
  GfxHudFxHighlight highlights[R_HUDFX_MAX_HIGHLIGHTS];
  uint8_t breachOn;
  uint8_t pad2[3];
  uint32_t breachParms[4];  // y, m, x, n as 32-bit words
  float breachColor[4];
};
static_assert(sizeof(HudFxState) == 368);
static_assert(offsetof(HudFxState, pings) == 32);
static_assert(offsetof(HudFxState, highlightCount) == 208);

// ---- recording (main thread) ----

// 0 when the state already holds 5 highlights (the id counter unchanged);
// else the new highlight's id. It starts at time + delayMs.
uint32_t R_AddHudFxHighlight(HudFxState* state, const float* color, float duration, int32_t delayMs);
// 0 when the state already holds 4 pings; else the new ping's id.
uint32_t R_AddHudFxPing(HudFxState* state, const float* color, const float* position, float radius,
                        float fadeDistance, float period, int32_t delayMs);
void R_ClearHudFxHighlights(HudFxState* state);
void R_SetHudFxSonar(HudFxState* state, float a, float b, float c);
void R_ClearHudFxSonar(HudFxState* state);
// x and y are floats, m and n 32-bit values; stored as (y, m, x, n).
void R_SetHudFxBreach(HudFxState* state, const float* color, float x, float y, uint32_t m, uint32_t n);
void R_ClearHudFxBreach(HudFxState* state);
// "r_hudFx" (bool, default on).
void R_RegisterHudFxDvar();
// Both id counters back to 0 (renderer shutdown).
void R_ResetHudFxIds();

// ---- drawing (render thread) ----

enum GfxHudFxMaterial : uint32_t {
  R_HUDFX_SONAR = 0,      // "sonar_vision_hss"
  R_HUDFX_PING = 1,       // "radar_ping_hss_slf"
  R_HUDFX_HIGHLIGHT = 2,  // "radar_highlight_hss_slf"
  R_HUDFX_BREACH = 3,     // "harmonic_breach_hss"
  R_HUDFX_MATERIAL_COUNT = 4,
};
const char* R_HudFxMaterialName(uint32_t material);

// One full-screen draw of the effects: its material, the two code
// constants, and whether it reads the resolved scene.
struct GfxHudFxDraw {
  uint32_t material;  // GfxHudFxMaterial
  float parms[4];     // CONST_SRC_CODE_HUDFX_PARMS
  float parms2[4];    // CONST_SRC_CODE_HUDFX_PARMS2
  bool readsScene;
};
inline constexpr uint32_t R_HUDFX_MAX_DRAWS = 1 + R_HUDFX_MAX_PINGS + 1 + 1;

// The draws of a state in order (sonar, pings, highlight, breach); their
// count. None when the state is not enabled.
uint32_t R_BuildHudFxDraws(const HudFxState* state, GfxHudFxDraw* out);
// True when sonar or breach is on: the scene is copied first.
bool R_HudFxNeedsSceneCopy(const HudFxState* state);
// The scene pass: the view's effects over its current scene target.
void R_DrawHudFx(const GfxScenePassView* view);
// Full-screen draws the pass has issued since start (diagnostics).
uint32_t R_GetHudFxDrawsIssued();
