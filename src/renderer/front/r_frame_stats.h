// Small front-end helpers: the frame statistics record the backend fills
// once a frame, and the three text colours the colour codes "^8", "^9" and
// "^:" stand for (the fourth slot, "^;", is set elsewhere).
#pragma once

#include <cstdint>

// The fields the renderer writes of a caller-owned record, in order.
struct GfxFrameStatsRecord {
  int32_t skinnedCacheFreeBytes;     // this frame
  int32_t skinnedCacheMinFreeBytes;  // since the record was registered
  int32_t lightingCacheLowWater;     // free model-lighting entries, lowest
};
inline constexpr int32_t R_FRAME_STATS_UNSET = 0x7FFFFFFF;

// (R_SetFrameStatsRecord: r_public.h; a record other than the one
// remembered gets its minimum and low-water mark set to R_FRAME_STATS_UNSET
// first.)
GfxFrameStatsRecord* R_GetFrameStatsRecord();
// The backend's step each frame while a record is remembered.
void R_UpdateFrameStats(int32_t skinnedCacheFreeBytes, int32_t lightingCacheLowWater);
// The step with the frame's own figures: the skinned-vertex cache's free
// bytes and the model-lighting low-water mark (R_SetLightingCacheLowWater).
void R_UpdateFrameStatsFromFrame();
void R_SetLightingCacheLowWater(int32_t freeEntries);

// Three float RGBA colours to bytes (floor(x * 255 + 0.5), capped at 255,
// below 1 stored as 0) for the codes "8", "9" and ":".
void R_SetDynamicTextColors(const float* colour8, const float* colour9, const float* colour10);
void R_SetDynamicTextColor11(const float* colour);  // the code ";"
// The colour of a code "8" to ";" (false for any other byte).
bool R_GetDynamicTextColor(char code, uint8_t out[4]);
