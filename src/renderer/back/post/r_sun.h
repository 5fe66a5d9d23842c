// The sun of a map: a sprite, a lens flare and two full-screen overlays
// that darken (blind) or lighten (glare) the view as the player looks
// towards it, their strength following how much of the sun the occlusion
// query sees. This module keeps the loaded world's sun settings (made from
// the 21 sun dvars, the "sun/<name>.sun" files of "r_loadsun" and
// "r_savesun"), the sun's fade state, and the "Sun" and "SunPost" steps.
//
// The settings are written on the main thread (frame start, console,
// client game) and copied by the render thread under the module's lock; the
// fade state belongs to the render thread (and to level save and load,
// which run while no frame is drawn).
#pragma once

#include <cstdint>

struct Material;
struct MemFile;
struct GfxBatchVertex;
struct GfxOcclusionView;
struct GfxWorldFront;

inline constexpr int32_t R_SUN_FILE_BYTES = 8192;
// The sun quads' sizes are given for a 480-line screen.
inline constexpr float R_SUN_SCREEN_LINES = 480.0f;
// The step of the first "SunPost" after a load or a clock jump.
inline constexpr uint32_t R_SUN_FIRST_STEP_MS = 10;
// An overlay weaker than this is not drawn.
inline constexpr float R_SUN_MIN_BLIND = 0.01f;

struct GfxSunSettings {
  int32_t valid;
  const Material* spriteMaterial;  // null: none
  const Material* flareMaterial;   // null: none
  float spriteSize;
  float flareMinHalfSize;
  float flareMinCos;
  float flareMaxHalfSize;
  float flareMaxCos;
  float flareMaxAlpha;
  int32_t flareFadeInMs, flareFadeOutMs;
  float blindMinCos, blindMaxCos;
  float blindMaxDarken;
  int32_t blindFadeInMs, blindFadeOutMs;
  float glareMinCos, glareMaxCos;
  float glareMaxLighten;
  int32_t glareFadeInMs, glareFadeOutMs;
  float direction[3];
};

// The sun's fade state (28 bytes as saved), local client 0 only.
struct GfxSunFlareState {
  float flareFade;
  float blindFade;
  float glareFade;
  uint32_t lastTimeMs;
  float visibility;
  float cosine;  // sun direction . view forward
  uint16_t queryIndex;  // R_OCCLUSION_QUERY_NONE: none
  uint16_t pad;
};
static_assert(sizeof(GfxSunFlareState) == 28);

// ---- settings (main thread) ----

// Fills the record from the current dvar values and sets valid.
void R_ApplySunSettings(GfxSunSettings* settings);
// The loaded world's record (null while no world is loaded).
GfxSunSettings* R_GetWorldSunSettings();
// A copy of the world's record taken under the lock; false (out zeroed)
// while no world is loaded.
bool R_CopyWorldSunSettings(GfxSunSettings* out);
// A new world: its settings from the dvars, the direction towards its
// first sun light when it has one.
void R_InitWorldSunSettings(const GfxWorldFront* world);
// Frame start: under r_sun_from_dvars the world's record follows the dvars.
void R_RefreshSunSettingsAtFrameStart();
// The world's direction := the forward vector of the angles.
void R_SetSunDirectionFromAngles(const float* angles);

// "sun/<name>.sun" of a plain name: false for an empty name, "..", a
// leading slash or backslash, a colon, or a path that does not fit.
bool R_SunFilePath(const char* name, char* out, int32_t size);
// Reads the file, sets the 21 dvars from it and refreshes the record when
// every one was set. False when nothing was refreshed.
bool R_LoadSunFile(const char* name, GfxSunSettings* settings);
// Writes the 21 dvars to the file; false when the name is refused, the
// text does not fit in 8192 bytes or the write fails.
bool R_WriteSunFile(const char* name);

// ---- the sun's state and steps (render thread) ----

// Clears the fades, the time, the visibility and the cosine (the query
// index stays). A new level.
void R_ResetSunState();
// r_drawSun is set and the world's settings are valid.
bool R_SunDrawEnabled();
// Device start: the sun's query record when the sun is drawn; map
// restart, server spawn and device shutdown: freed.
void R_InitSunQuery();
void R_FreeSunQuery();
// The "Sun" step: positions the sun's query, takes its visibility and
// draws the sprite when the sun is in front.
void R_DrawSun(const GfxOcclusionView* view);
// The "SunPost" step: flare, blind and glare with their fades. nowMs is
// the render thread's time of the frame.
void R_DrawSunPostEffects(const GfxOcclusionView* view, uint32_t nowMs);
// The fade towards target at dt / in (rising) or dt / out (falling) per
// millisecond; a time of 0 or less jumps.
float R_SunFade(float current, float target, int32_t inMs, int32_t outMs, uint32_t dtMs);

// Level save and load: 1 byte "allocated", then the state when set.
void R_SaveSunState(MemFile* file);
void R_LoadSunState(MemFile* file);

// The state as it is (tests and diagnostics) and whether the query is held.
GfxSunFlareState R_GetSunState();
bool R_IsSunQueryAllocated();
// The last sprite and flare quads drawn (clip space), and the last
// overlay colour (0: none drawn); false when none was drawn yet.
bool R_GetLastSunSpriteQuad(GfxBatchVertex* out);
bool R_GetLastSunFlareQuad(GfxBatchVertex* out);
uint32_t R_GetLastSunOverlayColor();
// Counts of the sun's draws since the process began (diagnostics).
struct GfxSunDrawCounts {
  uint32_t sprites, flares, overlays;
};
GfxSunDrawCounts R_GetSunDrawCounts();
