// Colour grading of the 3D view: two colour-table slots (0 the level's base
// grade, 1 an override such as the thermal view's), the active one, a timed
// blend toward whatever the active slot shows, the hand-off to the
// renderer's view, and the save of the choice. An empty slot means the
// renderer's identity table, which is never stored in a slot. Main thread.
#pragma once

#include <cstdint>

#include "renderer/front/r_view.h"

struct Clut;
struct MemFile;

inline constexpr uint32_t CG_COLOR_LUT_BLEND_SIZE = 32;  // each side of the blend image
inline constexpr uint32_t CG_COLOR_LUT_BLEND_BYTES =
    CG_COLOR_LUT_BLEND_SIZE * CG_COLOR_LUT_BLEND_SIZE * CG_COLOR_LUT_BLEND_SIZE * 4;
// The longest level table name "clut_<map>" (terminator included).
inline constexpr int32_t CG_COLOR_LUT_NAME_SIZE = 256;
// CG_SetColorLUTSlot's active argument that keeps the active slot.
inline constexpr int32_t CG_COLOR_LUT_KEEP_ACTIVE = 2;

struct ColorLUTState {
  const Clut* slots[2];  // null: the identity table
  GfxColorLutBlendImage blendImage;
  float blendFraction;  // 0..1
  int32_t blendEndTime;
  int32_t blendLastTime;
  int32_t activeSlot;  // 0 or 1
};

// The state of a local client (null outside them).
ColorLUTState* CG_GetColorLUTState(int32_t localClientNum);
// The level's own table "clut_" + map name, or none when no zone holds it.
void CG_LoadMapColorLUT(const char* mapName);
const Clut* CG_GetMapColorLUT();
// Zeroes the state, points its blend image at the local client's buffer and
// fills the buffer with the identity table's texels. Level load and
// client-game restart.
void CG_InitColorLUTState(int32_t localClientNum, ColorLUTState* state);

// The setters; each starts a blend of blendMs from the game time when the
// table the active slot shows changes. Names: an empty one is the level's
// table, any other the "clut" asset of that name (none: identity).
// A null name does nothing; the active slot stays.
void CG_SetBaseColorLUT(int32_t localClientNum, const char* name, int32_t blendMs);
// A null name is the identity table; slot 1 becomes active.
void CG_SetOverrideColorLUT(int32_t localClientNum, const char* name, int32_t blendMs);
void CG_UseBaseColorLUT(int32_t localClientNum, int32_t blendMs);
// Slot 0 = the level's table at once (no blend).
void CG_ResetColorLUT(int32_t localClientNum);
void CG_SetColorLUTSlot(int32_t localClientNum, int32_t active, int32_t slot, const Clut* lut, int32_t blendMs);

// Once per client-game frame: the fraction of the remaining difference to
// cover this frame (1 once the blend's end is reached).
void CG_UpdateColorLUTBlend(int32_t localClientNum, ColorLUTState* state, int32_t now);
// The view's colour-table block; a null state turns grading off.
void CG_SetupColorLUTForView(int32_t localClientNum, RefDef* view, const ColorLUTState* state);
// Both directions: the two slots' names and the active slot. Reading fails
// the load for an active slot other than 0 or 1.
void CG_ArchiveColorLUT(int32_t localClientNum, MemFile* file);
// Thermal vision on: the override "clut_thermal" at once; off: the base.
void CG_SetThermalColorLUT(int32_t localClientNum, bool on);
