// The 32 x 32 x 32 colour table "<daltonize>" that the backend's post
// effects remap final colours through for viewers with a colour-vision
// deficiency: each colour is simulated in LMS cone space and a share of
// what the viewer loses is added back.
#pragma once

#include <cstdint>

struct GfxViewInfo;

inline constexpr uint32_t R_COLOR_BLIND_TABLE_EDGE = 32;

// Modes: 0 none, 1 L (red) response missing, 2 M (green), 3 S (blue).
inline constexpr int32_t R_COLOR_BLIND_MODE_COUNT = 4;

// Creates the table image and fills it for mode 1 at strength 0.15; false
// when the device refused the texture.
bool R_CreateColorBlindTableImage();
void R_ReleaseColorBlindTableImage();
// Refills the table when (strength x 255) x 16 + mode + second differs
// from the last fill's key.
void R_UpdateColorBlindTable(int32_t mode, int32_t second, float strength);
// One colour corrected for a mode (modes outside 1..3 leave it as it is);
// out is RGBA with alpha 1.
void R_CorrectColorForDeficiency(const float* rgb, int32_t mode, float strength, float* outRgba);
// Whether the view's final colours go through the table (its
// colour-correction mode is 1).
bool R_ViewUsesColorCorrection(const GfxViewInfo* view);
// The key of the last fill (-1 before the first).
int32_t R_GetColorBlindTableKey();
