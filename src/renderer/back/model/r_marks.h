// Impact-mark meshes of a frame: the effects code writes mark triangles
// straight into the frame record's mapped mark buffer (44-byte vertices,
// 16-bit indices) during a write phase that one thread holds at a time,
// and registers each mark as a 24-byte surface record in the world or the
// model list. Per frame the lists are put in draw order: marks of the
// decal category keep the order they were added in, the others are
// grouped by material.
#pragma once

#include <cstdint>

struct GfxDynamicMesh;
struct Material;

inline constexpr uint32_t R_MARK_MAX_VERTS = 24576;
inline constexpr uint32_t R_MARK_MAX_INDICES = 36864;
inline constexpr uint32_t R_MARK_MAX_SURFS = 6144;
inline constexpr uint32_t R_MARK_VERT_BYTES = 44;
// The mark buffer's place among a frame record's dynamic meshes.
inline constexpr int32_t R_MARK_MESH_SLOT = 6;
inline constexpr uint32_t R_MARK_SURF_TYPE = 17;
inline constexpr int32_t R_WARN_MARK_SURFS = 30;
inline constexpr int32_t R_WARN_MARK_INDICES = 57;
inline constexpr int32_t R_WARN_MARK_VERTS = 58;

// What the effects code says of a mark. Kind 3 with an owner above 127 is
// a model mark.
struct GfxMarkDesc {
  uint8_t kind;
  uint8_t param;
  uint16_t extra;
  uint32_t owner;
  uint32_t objectValue;  // 18 bits are kept
};
static_assert(sizeof(GfxMarkDesc) == 12);

struct GfxMarkSurface {
  uint64_t packed;  // bit 6 model mark, 7-12 type 17, 13-30 object, 34-46 sorted material
  const uint16_t* firstIndex;
  uint16_t triCount;
  uint8_t kind;
  uint8_t zero;
  uint8_t param;       // the description's param
  uint8_t ownerByte;   // the low byte of the description's owner
  uint16_t extra;      // the description's extra word
};
static_assert(sizeof(GfxMarkSurface) == 24);
static_assert(__builtin_offsetof(GfxMarkSurface, firstIndex) == 8 && __builtin_offsetof(GfxMarkSurface, triCount) == 16);
static_assert(__builtin_offsetof(GfxMarkSurface, kind) == 18 && __builtin_offsetof(GfxMarkSurface, extra) == 22);

inline constexpr uint64_t R_MARK_PACKED_MODEL = 1ull << 6;
inline constexpr uint32_t R_MARK_PACKED_TYPE_SHIFT = 7;
inline constexpr uint32_t R_MARK_PACKED_OBJECT_SHIFT = 13;
inline constexpr uint32_t R_MARK_PACKED_MATERIAL_SHIFT = 34;

enum GfxMarkList : int32_t { R_MARKS_WORLD = 0, R_MARKS_MODEL = 1, R_MARK_LISTS = 2 };

// The sorted output of one list.
struct GfxSortedMarks {
  GfxMarkSurface* surfs;  // room for the maximum asked
  uint32_t count;
};

// False without a device or while another write phase is open; otherwise
// the frame record's mark buffer is mapped and the counts of the earlier
// phases of the frame carry on.
bool R_BeginMarkMeshes();
void R_EndMarkMeshes();
bool R_ReserveMarkIndices(uint32_t count, uint16_t** outIndices);
// Both limits are checked before anything is reserved.
bool R_ReserveMarkVertsAndIndices(uint32_t vertexCount, uint16_t* outFirstVertex, uint32_t indexCount,
                                  uint16_t** outIndices);
uint8_t* R_GetMarkVertex(uint32_t vertex);
inline uint8_t* R_NextMarkVertex(uint8_t* vertex) { return vertex + R_MARK_VERT_BYTES; }
void R_AddMarkSurface(const Material* material, const GfxMarkDesc* desc, const uint16_t* firstIndex,
                      uint32_t indexCount);
void R_SortWorldMarks(GfxSortedMarks* out, uint32_t maxCount);
void R_SortModelMarks(GfxSortedMarks* out, uint32_t maxCount);
// The sort's core over any records (the tests' reference runs it too):
// category range [start, end) of sorted material indices.
void R_SortMarkRecords(const GfxMarkSurface* in, uint32_t count, uint32_t rangeStart, uint32_t rangeEnd,
                       GfxMarkSurface* out);
// The loaded world's decal sort category (the world's load sets it).
void R_SetMarkSortCategory(uint32_t category);
// The list's records as added so far this frame.
const GfxMarkSurface* R_GetMarkSurfaces(int32_t list, uint32_t* outCount);
// Frame start of a record: its mark buffer unmapped and emptied, the
// counts carried between phases cleared.
void R_ResetFrameMarks(int32_t record);

// Models a mark may fall on, as the effects code's query found them: per
// candidate a byte whose bit 0 says it was hit, and its flags word whose
// bits 8-19 are its light field.
struct GfxMarkModelQuery {
  const uint8_t* staticModelHits;
  const uint32_t* staticModelFlags;
  uint32_t staticModelCount;
  const uint8_t* entityHits;
  const uint32_t* entityFlags;
  const void* const* entityModels;  // null: the entity has no model
  uint32_t entityCount;
  const uint8_t* brushHits;
  const uint32_t* brushFlags;
  uint32_t brushCount;
  uint32_t lightLimit;
  int32_t primaryStaticModel;  // -1: none
};
// The effects code's fragment generators, one per kind of model.
struct GfxMarkFragmentGenerators {
  void (*staticModel)(void* fx, const void* mark, const void* clip, uint32_t index, uint32_t light);
  void (*entity)(void* fx, const void* mark, const void* clip, uint32_t index, uint32_t light);
  void (*brushModel)(void* fx, const void* mark, const void* clip, uint32_t index, uint32_t light);
};
void R_SetMarkFragmentGenerators(const GfxMarkFragmentGenerators* generators);
void R_MarkModelFragments(void* fx, const void* mark, const GfxMarkModelQuery* query, const void* clip,
                          uint32_t primaryLight);
