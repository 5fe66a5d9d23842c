// Effect models (element type 11): one model instance a frame per element,
// added to the renderer's scene by the "fx pass 5" workers with the
// element's placement, render flags, lighting-handle slot and colours.
#pragma once

#include <cstdint>

#include "effects/fx_defs.h"

inline constexpr uint32_t FX_MODEL_RENDER_FLAGS_BASE = 0xe00;
inline constexpr uint32_t FX_MODEL_RENDER_FLAG_SHADOWS = 0x10000;
inline constexpr uint32_t FX_MODEL_RENDER_FLAG_1 = 0x1;
inline constexpr uint32_t FX_MODEL_RENDER_FLAG_TINTED = 0x100000;
// FxElemDef::flags2: tinted models (alpha-tested, their colour handed on);
// models that cast no shadows.
inline constexpr uint8_t FX_ELEM2_MODEL_TINTED = 0x20;
inline constexpr uint8_t FX_ELEM2_MODEL_NO_SHADOW = 0x08;
// FxElemDef::flags: the render flag 0x1.
inline constexpr uint32_t FX_ELEM_MODEL_RENDER_FLAG_1 = 0x800;

void FX_DrawModel(FxDrawState* drawState);
// The element's lighting-handle slot (one per element of each client's
// system), for the renderer to keep its lighting between frames.
uint16_t* FX_GetElemLightingHandleSlot(int32_t localClientNum, uint32_t elemHandle);

void FX_RegisterModelDrawer();
