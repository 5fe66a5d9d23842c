// Draw-surface records: the bit fields of their two key words, the
// template each sorted material carries, the depth key of a point and the
// depth order of the world's depth-sortable surfaces.
#pragma once

#include <cstdint>

#include "renderer/r_shared_records.h"

struct GfxWorldFront;
struct GfxDepthOrderEntry;
struct GfxSurface;

// DrawSurf.fields is the first key word, DrawSurf.sortKey the second (the
// more significant half when two records are ordered).
namespace drawsurf {
inline constexpr uint64_t INSTANCE_DATA_MASK = 0xFFFFull;
inline constexpr int32_t INSTANCE_TAG_SHIFT = 16;
inline constexpr int32_t INSTANCE_FLAGS_SHIFT = 24;
inline constexpr uint64_t INSTANCE_FLAGS_MASK = 0x3Full << INSTANCE_FLAGS_SHIFT;
inline constexpr int32_t MATERIAL_SHIFT = 30;
inline constexpr uint64_t MATERIAL_MASK = 0x1FFFull;
inline constexpr int32_t PREPASS_SHIFT = 43;
inline constexpr uint64_t PREPASS_MASK = 0x3ull << PREPASS_SHIFT;
inline constexpr uint64_t IS_MODEL_BIT = 1ull << 45;
inline constexpr int32_t LIGHT_SET_SHIFT = 46;
inline constexpr uint64_t LIGHT_SET_MASK = 0x3FFFFull;
inline constexpr int32_t SURFACE_TYPE_SHIFT = 1;
inline constexpr int32_t SORT_KEY_SHIFT = 6;
inline constexpr uint64_t SORT_KEY_MASK = 0xFFFFull << SORT_KEY_SHIFT;
// What never decides whether two world surfaces draw together.
inline constexpr uint64_t RUN_KEY0_IGNORED = INSTANCE_DATA_MASK | INSTANCE_FLAGS_MASK | PREPASS_MASK | IS_MODEL_BIT;
}  // namespace drawsurf

inline uint32_t DrawSurf_MaterialSortedIndex(const DrawSurf& s) {
  return static_cast<uint32_t>((s.fields >> drawsurf::MATERIAL_SHIFT) & drawsurf::MATERIAL_MASK);
}
inline uint32_t DrawSurf_LightSet(const DrawSurf& s) {
  return static_cast<uint32_t>((s.fields >> drawsurf::LIGHT_SET_SHIFT) & drawsurf::LIGHT_SET_MASK);
}
inline uint32_t DrawSurf_SortKey(const DrawSurf& s) {
  return static_cast<uint32_t>((s.sortKey & drawsurf::SORT_KEY_MASK) >> drawsurf::SORT_KEY_SHIFT);
}
// a before b: second word, then first word, both unsigned.
inline bool DrawSurf_Less(const DrawSurf& a, const DrawSurf& b) {
  return a.sortKey < b.sortKey || (a.sortKey == b.sortKey && a.fields < b.fields);
}

inline constexpr uint32_t R_MAX_SORTED_MATERIALS = 8191;
inline constexpr uint32_t R_LATE_MATERIAL_INDEX = 8191;
inline constexpr uint8_t R_LATE_MATERIAL_SORT = 60;

// The depth-prepass class: 3 with no depth-prepass technique (or the
// state flag that forbids it), else 1 when bit 2 of the technique's flags
// is clear and 0 when it is set.
uint32_t R_DepthPrepassClass(bool hasPrepassTechnique, uint8_t stateFlags, uint32_t techniqueFlags);
// A material's template. sortedIndex is its place in the sorted table; a
// sort byte of 60 takes index 8191; more than 8191 sorted materials stops
// the program.
DrawSurf R_BuildMaterialDrawSurf(uint32_t sortedIndex, uint8_t sortByte, uint8_t firstFlagsByte, uint32_t prepassClass);
// A world surface's record: its light-set value over the template.
DrawSurf R_BuildWorldDrawSurf(const DrawSurf& materialTemplate, uint16_t lightSet);

// The frame's copies of "r_depthSortEnable" and "r_depthSortRange", taken
// at the frame's start; true when the enable changed (the material tables
// follow it).
bool R_BeginDepthSortFrame();
void R_SetDepthSortState(bool enable, float range);
bool R_IsDepthSortEnabled();
// Steps each time the enable or the range changes: a key kept with the
// generation it was computed in is still the key while that holds.
uint32_t R_GetDepthSortGeneration();

// 0 with depth sorting off; else (1 - distance / range) clamped to 0-1,
// times 65280, plus the bias: nearer points give larger keys.
int32_t R_CalcDepthSortKey(const float* point, const float* viewOrigin, uint8_t bias);
// a orders before b in world's depth order.
bool R_CompareDepthOrderEntries(const GfxWorldFront* world, const GfxDepthOrderEntry& a, const GfxDepthOrderEntry& b);
// Fills and sorts the world's depth order table for surfaces first to end-1.
void R_SortWorldSurfsByDepth(const GfxWorldFront* world, uint32_t first, uint32_t end, const float* viewOrigin);
// Puts list entries first to end-1 (world-surface pointers) in depth order
// in place, through an order array of the call's own; the world's depth
// order table is left as it was.
void R_SortWorldSurfListByDepth(const GfxWorldFront* world, int32_t first, int32_t end, const GfxSurface** list,
                                const float* viewOrigin);
