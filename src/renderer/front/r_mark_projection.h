// Impact-mark projection: which pieces of geometry a mark's box covers,
// handed back as clipped triangle fans. A world mark lands on the world's
// surfaces and the brush models near it; a model mark on static models,
// animated models (clipped per bone so the mark follows the skeleton), the
// view model and shattered-glass pieces. Fragments reach the caller in
// batches through its flush callback; nothing is stored here.
//
// The renderer sits below the models, the client game and the glass: what
// it needs of them comes through RMarkProjectionHooks, which the client
// game installs at its start-up. Without hooks only world surfaces and
// brush models take marks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/front/r_light_volume.h"

struct Material;
struct XModel;

inline constexpr uint32_t R_MARK_TRIANGLE_CAPACITY = 2048;
inline constexpr uint32_t R_MARK_VERTEX_CAPACITY = 6144;
inline constexpr uint32_t R_MARK_MAX_STATIC_MODELS = 32;
inline constexpr uint32_t R_MARK_MAX_ANIMATED_MODELS = 32;
inline constexpr uint32_t R_MARK_MAX_BRUSH_MODELS = 32;
inline constexpr uint32_t R_MARK_MAX_WORLD_SURFACES = 256;
inline constexpr uint32_t R_MARK_MAX_GLASS_PIECES = 32;
inline constexpr uint32_t R_MARK_GLASS_MAX_TRIANGLES = 64;
inline constexpr uint32_t R_MARK_GLASS_MAX_VERTICES = 256;
inline constexpr int32_t R_WARN_MARK_STATIC_MODELS = 21;
inline constexpr int32_t R_WARN_MARK_WORLD_SURFACES = 22;
// Points this far outside a box plane still count as on it.
inline constexpr float R_MARK_CLIP_EPSILON = 0.5f;

// Where a material keeps what marks read of it, in the header bytes the
// loader copies as stored: the mark flag byte and the 64-bit surface-type
// word.
inline constexpr size_t R_MATERIAL_MARK_FLAGS_OFFSET = 13;
inline constexpr size_t R_MATERIAL_SURFACE_TYPE_OFFSET = 16;
inline constexpr uint8_t R_MARK_MATERIAL_NO_MARKS_A = 0x01;
inline constexpr uint8_t R_MARK_MATERIAL_SKIP_LIGHTING_31 = 0x02;
inline constexpr uint8_t R_MARK_MATERIAL_NO_MARKS_B = 0x04;
inline constexpr uint8_t R_MARK_MATERIAL_NEEDS_LIGHTING = 0x10;
uint8_t R_MaterialMarkFlags(const Material* material);
uint64_t R_MaterialSurfaceTypes(const Material* material);

enum MarkFragmentKind : uint8_t {
  MARK_FRAGMENT_WORLD = 0,
  MARK_FRAGMENT_STATIC_MODEL = 1,
  MARK_FRAGMENT_BRUSH_MODEL = 2,
  MARK_FRAGMENT_ANIMATED_MODEL = 3,
  MARK_FRAGMENT_GLASS = 4,
};

// What one fragment triangle lies on (12 bytes; byte meanings by kind).
struct MarkFragmentInfo {
  uint8_t kind;
  uint8_t lighting0;  // first lighting byte, 31, or the bone index
  uint16_t owner;     // static model, entity or glass piece
  uint8_t subIndex;   // model surface or model inside an animated model
  uint8_t lighting1;
  uint8_t pad[2];
  uint32_t lightSet;
};
static_assert(sizeof(MarkFragmentInfo) == 12);

struct MarkVertex {
  float xyz[3];
  uint32_t texCoord[2];  // world surfaces: the interpolated coordinate pair (two floats)
  float normal[3];
};
static_assert(sizeof(MarkVertex) == 32);

struct MarkTriangle {
  uint16_t indices[3];
  uint16_t pad;
  MarkFragmentInfo info;
};
static_assert(sizeof(MarkTriangle) == 20);
static_assert(offsetof(MarkTriangle, info) == 8);

using MarkFlushCallback = void (*)(void* context, uint32_t triCount, const MarkTriangle* tris, uint32_t vertCount,
                                   const MarkVertex* verts, const float* centre, const float* axis);

// A brush model a world mark may land on: its run of world surfaces and
// the entity's placement (axis rows and origin).
struct MarkBrushModel {
  uint32_t firstSurface;
  uint32_t surfaceCount;
  float axis[3][3];
  float origin[3];
};

struct MarkProjection {
  float centre[3];
  float radius;
  float radiusSq;
  uint32_t* worldSurfaceBits;  // the caller's broad phase
  uint32_t* staticModelBits;
  float localCentre[3];
  float localAxis[3];
  float axis[3][3];
  const Material* material;
  uint32_t triCapacity;
  MarkTriangle* tris;
  uint32_t vertCapacity;
  MarkVertex* verts;
  LightPlanes planes;
  float localViewOrigin[3];
  uint8_t skipLighting31;
  uint8_t needsLighting;
  uint32_t kind;  // 0 world mark, else a model mark
  uint16_t staticModels[R_MARK_MAX_STATIC_MODELS];
  uint32_t staticModelCount;
  struct {
    const void* model;  // the animated model (DObj)
    const void* entity;
    uint16_t entityNum;
  } animatedModels[R_MARK_MAX_ANIMATED_MODELS];
  uint32_t animatedModelCount;
  struct {
    const MarkBrushModel* model;
    const void* entity;
    uint16_t entityNum;
  } brushModels[R_MARK_MAX_BRUSH_MODELS];
  uint32_t brushModelCount;
  struct {
    const void* model;
    const void* entity;
    uint16_t entityNum;
  } viewModel;
  uint32_t viewModelCount;
  uint32_t viewModelTag;
  uint32_t triCount;
  uint32_t vertCount;
  MarkFlushCallback callback;
  void* callbackContext;
};

// One corner of a model triangle as the hooks hand it (model space).
struct MarkModelCorner {
  float xyz[3];
  float normal[3];
};
// Return false to stop the query.
using MarkModelTriangleFn = bool (*)(void* context, const MarkModelCorner* corners);

// A bone transform: rotation quaternion (x, y, z, w), translation, and the
// factor that multiplies the quaternion products of its rotation matrix.
struct MarkBoneMat {
  float quat[4];
  float trans[3];
  float transWeight;
};
static_assert(sizeof(MarkBoneMat) == 32);

struct RMarkProjectionHooks {
  // ---- models ----
  // False when the model's mark flag says it takes no marks.
  bool (*modelTakesMarks)(const XModel* model);
  uint32_t (*lod0SurfaceCount)(const XModel* model);
  const Material* (*surfaceMaterial)(const XModel* model, uint32_t surface);
  // Bone parts of a level-0 surface and the bone (model numbering) of one.
  uint32_t (*surfacePartCount)(const XModel* model, uint32_t surface);
  uint32_t (*surfacePartBone)(const XModel* model, uint32_t surface, uint32_t part);
  // Triangles of a surface (part -1: all of it) whose bounds touch the
  // model-space box; false when stopped or incomplete.
  bool (*surfaceTriangles)(const XModel* model, uint32_t surface, int32_t part, const float* mins, const float* maxs,
                           MarkModelTriangleFn fn, void* context);
  const MarkBoneMat* (*basePose)(const XModel* model);
  uint32_t (*boneCount)(const XModel* model);
  // ---- animated models ----
  uint32_t (*dobjModelCount)(const void* dobj);
  const XModel* (*dobjModel)(const void* dobj, uint32_t index);
  void (*lockDObj)(const void* dobj);
  void (*unlockDObj)(const void* dobj);
  // The entity's bone matrices (relative to the local view origin) and
  // hidden-part bits (eight words, high bit first); null when it has none.
  const MarkBoneMat* (*boneMatrices)(const void* dobj, const void* entity, uint32_t* outHiddenBits);
  // ---- glass ----
  bool (*glassPiecesNearSphere)(const float* sphere, uint16_t* outIndices, int32_t maxCount, int32_t* outCount);
  const Material* (*glassPieceMaterial)(int32_t piece);
  bool (*glassPieceTriangles)(int32_t piece, const float* projectionDir, uint16_t* triangles, int32_t triCapacity,
                              float* vertices, int32_t vertCapacity, int32_t* outTriCount, float* outNormal);
};
void R_SetMarkProjectionHooks(const RMarkProjectionHooks* hooks);

void R_BeginMarkProjection(MarkProjection* ctx, uint32_t kind, const float (*axis)[3], const float* localViewOrigin,
                           const Material* material, bool skipStaticModels, uint32_t viewModelTag);
bool R_AddMarkBrushModel(MarkProjection* ctx, const MarkBrushModel* model, const void* entity, uint16_t entityNum);
bool R_AddMarkAnimatedModel(MarkProjection* ctx, const void* model, const void* entity, uint16_t entityNum);
bool R_AddMarkViewModel(MarkProjection* ctx, const void* model, const void* entity);
// False when a batch did not fit the buffers (what was flushed stays).
bool R_ProjectMark(MarkProjection* ctx, MarkFlushCallback callback, void* callbackContext, uint32_t triCapacity,
                   MarkTriangle* tris, uint32_t vertCapacity, MarkVertex* verts);

uint64_t R_ExpandSurfaceTypeMask(uint64_t mask);
// Whether a target surface's material takes marks of the mark's material.
bool R_MarkMaterialAccepts(const Material* mark, const Material* target);
// True when the triangle should be skipped: seen from behind, or turned
// more than 60 degrees away from the direction.
bool R_MarkTriangleFacesAway(const float* direction, const float* p0, const float* p1, const float* p2);
// Six-float vertices (position, three attributes); output holds up to
// count + 1 of them. Returns the output count.
uint32_t R_ClipPolygonToPlane(uint32_t count, const float (*input)[6], float (*output)[6], const float* plane);
void R_MarkBoxPlanes(const float* centre, float radius, const float (*axis)[3], LightPlanes* out);
// Planes (n, d; inside when n . p - d >= 0) taken into the space whose
// points p map to world points p . axis rows + origin.
void R_TransformPlanes(const LightPlanes* in, const float (*axis)[3], const float* origin, LightPlanes* out);
