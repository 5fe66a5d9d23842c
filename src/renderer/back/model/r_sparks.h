// Spark surfaces: the effects threads write spark vertices straight into
// the frame record's mapped spark mesh and register each spark in the
// frame's spark list (64 records and their keys, taken by an atomic
// count); the front end puts the keys in draw order by the world's layer.
// Also the run skipping of the merged surface drawing.
#pragma once

#include <cstdint>

struct Material;

inline constexpr uint32_t R_SPARK_MAX_SURFS = 64;
// The effects draw each spark as a streak of 8 vertices (5 floats each)
// and 18 indices.
inline constexpr uint32_t R_SPARK_VERTS_PER_SPARK = 8;
inline constexpr uint32_t R_SPARK_INDICES_PER_SPARK = 18;
struct GfxSparkVertex {
  float xyz[3];
  float st[2];
};
static_assert(sizeof(GfxSparkVertex) == 20);
inline constexpr uint32_t R_SPARK_MAX_VERTS = 64 * 96 * 6;
// The spark mesh's place among a frame record's dynamic meshes.
inline constexpr int32_t R_SPARK_MESH_SLOT = 7;
inline constexpr int32_t R_WARN_SPARK_SURFS = 31;
inline constexpr int32_t R_WARN_SPARK_NON_EFFECT = 34;
inline constexpr int32_t R_WARN_SPARK_VERTS = 59;

struct GfxSparkSurface {
  uint32_t triCount;
  const Material* material;
  uint32_t firstVertex;
  uint32_t params[20];
};
struct GfxSparkKey {
  uint16_t materialSort;  // 13 bits
  uint16_t spark;
  uint16_t callerValue;
  uint16_t pad;
};
static_assert(sizeof(GfxSparkKey) == 8);

// Users of the frame's spark mesh (critical section 22): the first maps it.
void R_BeginSparkMesh();
void R_EndSparkMeshUse();
int32_t R_GetSparkMeshUseCount();
// The most users seen at once since the last frame start that emptied
// the mesh.
int32_t R_GetSparkMeshMaxUseCount();
bool R_ReserveSparkVertices(uint32_t count, uint32_t* outFirstVertex);
uint8_t* R_GetSparkVertex(uint32_t vertex);
void R_AddSparkSurface(const Material* material, uint32_t firstVertex, uint32_t indexCount, const uint32_t* params,
                       uint16_t callerValue);
// The frame's list: count (at most 64) and records.
uint32_t R_GetSparkCount();
const GfxSparkSurface* R_GetSparkSurface(uint32_t index);
// min(maximum, count) keys in draw order for the world's layer.
uint32_t R_SortSparkSurfaces(GfxSparkKey* out, uint32_t maxCount);
// Materials below the layer's range [lo, hi) first by material, the range
// in insertion order, those above it last by material.
uint32_t R_SortSparkKeysInRange(const GfxSparkKey* keys, uint32_t count, uint32_t lo, uint32_t hi, GfxSparkKey* out);
uint32_t R_SortSparkKeys(const GfxSparkKey* keys, uint32_t count, uint32_t layer, GfxSparkKey* out);
void R_SetSparkSortLayer(uint32_t layer);
// Frame start of a record: its spark mesh unmapped and emptied, the list empty.
void R_ResetFrameSparks(int32_t record);

// ---- run skipping ----

// A walk over packed surface records ((n + 5) x 16 bytes, n in bits 39-42
// of the first word), with the front end's sort-key function.
struct GfxSurfaceRecordCursor {
  const uint64_t* position;
  const uint64_t* end;
  uint64_t (*sortKey)(const uint64_t* record, uint32_t pass);
};
// Advances past the records whose pass-0 key equals the current one's;
// never past the end (a record that would cross it ends the walk).
void R_SkipSameSortKey(GfxSurfaceRecordCursor* cursor);
struct GfxMaterialRecordCursor {
  const uint64_t* position;  // 8-byte records
  const uint64_t* end;
};
// Advances over the records whose first u16 equals the first record's.
void R_SkipSameMaterialRecords(GfxMaterialRecordCursor* cursor);
