// The light-set numbers of the current world: the record of the map's
// light-set table that holds a given collection of primary lights, found
// through a hash index built over the table (at each world load, or on the
// first lookup after the table changed). Main thread and workers may look
// up while no build runs; the build runs at the world's load.
#pragma once

#include <cstdint>

// Records 1 to this many are indexed; the light-set values of the static
// models' light field have 15 bits.
inline constexpr uint32_t R_LIGHT_SET_INDEXED_RECORDS = 32767;
inline constexpr int32_t R_LIGHT_SET_MAX_LIGHTS = 4;

// The hash of a collection of light numbers (in the order given).
uint32_t R_LightSetHash(int32_t count, const uint16_t* lights);
// Ascending copy of count numbers into out.
void R_SortLightNumbers(uint16_t* out, int32_t count, const uint16_t* numbers);
// The record holding exactly these numbers (any order), 0 for none.
uint32_t R_FindLightSet(int32_t count, const uint16_t* lights);
// The same for numbers already in ascending order.
uint32_t R_FindSortedLightSet(int32_t count, const uint16_t* lights);
// Indexes records 1 to count - 1 of the current world's table. A longer
// table indexes its first R_LIGHT_SET_INDEXED_RECORDS records; the rest are
// found by a scan, after the indexed ones.
void R_BuildLightSetIndex();
// The index no longer matches the table (a new world): rebuilt on the
// next lookup.
void R_InvalidateLightSetIndex();
bool R_IsLightSetIndexBuilt();
