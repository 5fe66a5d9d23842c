// The listener's focus cone (inner and outer angles, the level outside)
// and zoom, as fades per local client; client 0 is the one heard. Main
// thread.
#pragma once

#include <cstdint>

#include "sound/frontend/snd_volume.h"

inline constexpr int32_t SND_FOCUS_ZOOM_CLIENTS = 2;
inline constexpr float SND_ZOOM_MIN = 0.01f;
inline constexpr float SND_ZOOM_MAX = 100.0f;
inline constexpr float SND_DEGREES_TO_RADIANS = 0.017453292f;

struct SndFocusZoom {
  SndFade focusInner;  // radians, 0..pi
  SndFade focusOuter;
  SndFade focusLevel;  // 0..1
  SndFade zoom;        // 0.01..100
};

// Every client's fades at rest: angles pi, level 1, zoom 1.
void SND_InitFocusZoom();
// Angles in degrees; each value clamped to its range, faded over ms. A
// client outside the table: nothing.
void SND_EnableFocus(int32_t client, float innerDegrees, float outerDegrees, float level, int32_t ms);
void SND_DisableFocus(int32_t client, int32_t ms);
void SND_EnableZoom(int32_t client, float zoom, int32_t ms);
void SND_DisableZoom(int32_t client, int32_t ms);
// Advances local client 0's fades.
void SND_UpdateFocusZoom(int32_t ms);
float SND_GetZoom(int32_t client);
const SndFocusZoom* SND_GetFocusZoom(int32_t client);

// Local client 0's four fades as they stand (96 bytes), through the file's
// byte function (one call both ways).
struct MemFile;
void SND_ArchiveFocusZoom(MemFile* file);
