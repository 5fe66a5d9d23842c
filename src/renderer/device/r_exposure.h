// Exposure conversions and the timed settings slots.
//
// Exposure values are on a photographic scale with middle grey 0.18: the
// backend's tone mapping, the client game's fog and vision blending and the
// effects' brightness share these conversions. The settings slots hold,
// per local client, eight fog settings records (the client game's layout,
// copied whole) with a from-and-to transition: record 2 is the current
// state, 3 the state a transition starts from, 4 the state it goes to.
#pragma once

#include <cstdint>

#include "renderer/r_public.h"

// ---- exposure ----

inline constexpr float R_MIDDLE_GREY = 0.18f;
inline constexpr float R_EXPOSURE_OFFSET = 2.84f;
inline constexpr float R_LUMINANCE_FLOOR = 6.1e-5f;
// What a scale of zero or below is taken as: multiplying, or dividing.
inline constexpr float R_EXPOSURE_SCALE_MIN = 0.001f;
inline constexpr float R_EXPOSURE_SCALE_INVERSE = 1000.0f;
inline constexpr float R_SQUARE_INCH_IN_SQUARE_METRES = 0.00064516f;
// The exposure value that means "no exposure change".
inline constexpr float R_EV_NONE = -8.0f;

float R_LuminanceToEv(float luminance);
float R_EvToLuminance(float ev);
float R_EvToScale(float ev);
float R_EvToExposure(float ev, float scale);
float R_ExposureToEv(float exposure, float scale);
float R_ApplyExposureScale(float value, float scale);
float R_RemoveExposureScale(float value, float scale);
float R_LuminanceToGreyRatio(float luminance);
// R_EvToScaleOrOne (1.0 for R_EV_NONE, else R_EvToScale(ev) x scale) is the
// front end's (renderer/front/r_services.h).
float R_Multiply(float a, float b);
float R_PerSquareInchToPerSquareMetre(float value);
// A start and end distance into a linear ramp (1 / d, -near / d); with
// them too close, (0, 1). Mode 3 squares both first and negates the bias.
inline constexpr int32_t R_RAMP_MODE_SQUARED = 3;
void R_RangeToScaleBias(float* pair, int32_t mode);

// ---- timed settings slots ----

inline constexpr int32_t R_SETTINGS_SLOT_COUNT = R_FOG_SLOT_COUNT;
inline constexpr int32_t R_SETTINGS_CURRENT = 2;
inline constexpr int32_t R_SETTINGS_FROM = 3;
inline constexpr int32_t R_SETTINGS_TO = 4;
// The record's fields the slots touch (32-bit words of the record; the
// in-use mark is the low byte of its word).
inline constexpr int32_t R_SETTINGS_WORD_SCALE = 5;
inline constexpr int32_t R_SETTINGS_WORD_IN_USE_MARK = 15;
inline constexpr int32_t R_SETTINGS_WORD_IN_USE_VALUE = 1;
inline constexpr int32_t R_SETTINGS_WORD_START_TIME = 29;
inline constexpr int32_t R_SETTINGS_WORD_END_TIME = 30;

// Clears local client 0's block and active index; every record's scale
// becomes 1.0. At renderer start and by the client game.
void R_ClearSettingsSlots();
// A client or slot outside the table: none (null) / nothing.
const GfxFogBlock* R_GetSettingsSlot(int32_t client, int32_t slot);
void R_SetSettingsSlot(int32_t client, const GfxFogBlock* record, int32_t slot);
void R_StartSettingsTransition(int32_t client, int32_t slot, int32_t startTime, int32_t duration);
// The client's whole block with its active index (what a save keeps).
GfxFogSlots* R_GetSettingsSlots(int32_t client);
