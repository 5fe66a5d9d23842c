// Light-set slots: the base set (the level's or a zone's) and an override
// (scripts, thermal vision), the active one, and the current record that
// blends every floating-point setting toward the active set over each
// setting's own time. The current record is written into the renderer's
// dvars, group by group, unless the group's "UseTweaks" switch puts it under
// manual control, and copied into the view each frame. Main thread.
#pragma once

#include <cstdint>

#include "cgame/cg_lightsets.h"

struct MemFile;
struct RefDef;

// CG_SetLightSetSlot's active argument that keeps the active slot.
inline constexpr int32_t CG_LIGHT_SET_KEEP_ACTIVE = 2;
// Float settings closer to their dvar than this are not written.
inline constexpr float CG_LIGHT_SET_DVAR_EPSILON = 0.001f;

// In the current record the time after each float is the absolute end time
// of that setting's running transition; a negative one does not blend.
struct LightSetState {
  const Lightset* slots[2];  // into the level's table; null: empty
  Lightset current;
  int32_t clock;  // the time of the last update
  int32_t activeSlot;  // 0 or 1
};

// The state of a local client (null outside them).
LightSetState* CG_GetLightSetState(int32_t localClientNum);
// Empty slots, slot 0 active, the current record from the renderer's dvars.
void CG_ResetLightSetState(int32_t localClientNum);

// Zeroes the record and fills every setting from its renderer dvar (all
// groups, whatever their switches say); times 0.
void CG_CaptureLightSetDefaults(Lightset* record);
// Stores the set in the slot and makes `active` the active slot (2 keeps
// it); when the set shown changes to a set, the current record takes its
// integer settings at once and starts each float's transition: with a time
// of 0 or more that time from the clock, with a negative one the set's own
// time for the setting (a negative own time: no blend). Nothing at all
// while "r_disableLightSets" is on.
void CG_SetLightSetSlot(int32_t localClientNum, int32_t active, int32_t slot, const Lightset* set,
                        int32_t transitionMs);
void CG_SetBaseLightSet(int32_t localClientNum, const Lightset* set);
void CG_UseBaseLightSet(int32_t localClientNum, int32_t transitionMs);
// The set of that name (without regard to case); a name the table lacks
// empties slot 1 and still makes it active.
void CG_UseOverrideLightSet(int32_t localClientNum, const char* name, int32_t transitionMs);
// Thermal vision on: the override "thermal" at once; off: the base set.
void CG_SetThermalLightSet(int32_t localClientNum, bool on);

// Once per client-game frame.
void CG_UpdateLightSets(int32_t localClientNum, LightSetState* state, int32_t now);
// Every group whose switch is off: its dvars take the record's values
// (floats only when they differ by more than CG_LIGHT_SET_DVAR_EPSILON).
void CG_ApplyLightSetToDvars(const Lightset* record);
// The current record into the view's shadow, colour-scale, veil, tonemap
// and ambient-occlusion values.
void CG_ApplyLightSetToView(int32_t localClientNum, RefDef* view, const LightSetState* state);
// The client game's exposure scale: the exposure the tone map applies with
// the current record's exposure, adjustment and ceiling (as exposure
// values on the photometric scale, without calibration), which effects
// light with. R_EXPOSURE_SCALE_MIN outside the local clients or when the
// record's values give no finite positive scale.
float CG_GetExposureScale(int32_t localClientNum);
// Both directions: the slots' table indices (-1 empty), the current record,
// the clock and the active slot. Reading fails the load for an active slot
// other than 0 or 1; an index outside the table empties its slot.
void CG_ArchiveLightSets(int32_t localClientNum, MemFile* file);
