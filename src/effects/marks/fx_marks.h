// Impact marks: the bullet holes, scorches and splashes that decal elements
// leave on the world, static models, entities, the view model and glass.
// The clipped triangles and points of each mark live in fixed pools per
// client; marks are linked per owner, evicted when the pools run out, kept
// from piling up at one spot, expired on the view model and removed with
// their owners. Nothing here ever reports an error: a mark that finds no
// room is simply not made.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct DObj;
struct FxElemDef;
struct FxSpatialFrame;
struct Material;
struct XModel;

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

inline constexpr uint32_t FX_MARKS_LIMIT = 2048;
inline constexpr uint32_t FX_MARK_TRI_GROUP_LIMIT = 8192;      // two triangles each
inline constexpr uint32_t FX_MARK_POINT_GROUP_LIMIT = 12288;   // two points each
inline constexpr uint32_t FX_MARK_VERTEX_CACHE_UNITS = 16756;  // built vertices of 44 bytes
inline constexpr uint32_t FX_MARK_VERTEX_UNIT_SIZE = 44;
inline constexpr uint32_t FX_MARK_ENTITY_LIMIT = 4000;
inline constexpr uint32_t FX_MARK_VIEW_MODEL_SLOTS = 4;
// A view-model slot holds at most this many marks; they are never evicted.
inline constexpr uint32_t FX_MARK_VIEW_MODEL_LIMIT = 16;
// What one clip pass may produce (the clipper's shared buffers).
inline constexpr uint32_t FX_MARK_CLIP_TRI_LIMIT = 2048;
inline constexpr uint32_t FX_MARK_CLIP_POINT_LIMIT = 6144;
inline constexpr uint32_t FX_MARK_NONE = 0xFFFFFFFFu;
inline constexpr uint16_t FX_MARK_NO_ENTITY = 3999;
// Fade times count in these units of milliseconds.
inline constexpr int32_t FX_MARK_FADE_UNIT_MSEC = 125;
inline constexpr uint32_t FX_LINE_QUAD_QUEUE_LIMIT = 96;

enum FxMarkKind : uint8_t {
  FX_MARK_WORLD = 0,
  FX_MARK_STATIC_MODEL = 1,
  FX_MARK_BRUSH_MODEL = 2,
  FX_MARK_ANIMATED_MODEL = 3,  // an entity's DObj, or the view model (modelFlags bit 7)
  FX_MARK_GLASS = 4,
};

// modelFlags of animated-model marks.
inline constexpr uint8_t FX_MARK_MODEL_INDEX_MASK = 0x1F;
inline constexpr uint8_t FX_MARK_VIEW_MODEL_SLOT_SHIFT = 5;
inline constexpr uint8_t FX_MARK_ON_VIEW_MODEL = 0x80;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// The 12 bytes every mark triangle and triangle group carries: what the
// triangle lies on and how the renderer batches and lights it.
struct FxMarkContext {
  uint8_t kind;
  uint8_t boneIndex;
  uint16_t owner;
  uint8_t modelFlags;
  uint8_t surfParam;
  uint8_t pad[2];
  uint32_t lightingHandle;
};
static_assert(sizeof(FxMarkContext) == 12);
static_assert(offsetof(FxMarkContext, owner) == 2 && offsetof(FxMarkContext, modelFlags) == 4);
static_assert(offsetof(FxMarkContext, lightingHandle) == 8);

struct FxMark {
  uint32_t prevMark;
  uint32_t nextMark;
  int32_t lastDrawTime;  // -1: a free record
  int32_t createTime;
  float origin[3];
  float radius;
  float texCoordAxis[3];
  float color[4];
  uint32_t pad60;
  const Material* material;
  FxMarkContext context;
  uint8_t fadeInTime;   // units of 125 ms
  uint8_t fadeOutTime;  // units of 125 ms; 0: never fades out
  uint8_t fadeFlags;    // bit 0: quadratic fade-out
  uint8_t pad87;
  uint16_t triCount;
  uint16_t pointCount;
  uint32_t firstTriGroup;
  uint32_t firstPointGroup;
  // 0: none; bit 31: allocated, not filled yet; low 31 bits: first unit + 1.
  uint32_t vertexRangeHandle;
};
static_assert(sizeof(FxMark) == 104);
static_assert(offsetof(FxMark, origin) == 16 && offsetof(FxMark, texCoordAxis) == 32);
static_assert(offsetof(FxMark, color) == 44 && offsetof(FxMark, material) == 64);
static_assert(offsetof(FxMark, context) == 72 && offsetof(FxMark, fadeInTime) == 84);
static_assert(offsetof(FxMark, triCount) == 88 && offsetof(FxMark, firstTriGroup) == 92);
static_assert(offsetof(FxMark, vertexRangeHandle) == 100);

inline constexpr uint32_t FX_MARK_VERTS_UNFILLED = 0x80000000u;
inline constexpr uint8_t FX_MARK_FADE_QUADRATIC = 0x01;

struct FxMarkTriGroup {
  FxMarkContext context;  // while free, the first 8 bytes link the free list
  uint16_t indices[2][3];
  uint8_t triCount;  // 1 or 2
  uint8_t pad25[3];
  uint32_t nextGroup;
};
static_assert(sizeof(FxMarkTriGroup) == 32);
static_assert(offsetof(FxMarkTriGroup, indices) == 12 && offsetof(FxMarkTriGroup, triCount) == 24);
static_assert(offsetof(FxMarkTriGroup, nextGroup) == 28);

struct FxMarkPoint {
  float xyz[3];
  uint32_t aux[2];  // passed through to the lit vertex form
  float normal[3];
};
static_assert(sizeof(FxMarkPoint) == 32);

struct FxMarkPointGroup {
  FxMarkPoint points[2];
  uint32_t nextGroup;
  uint32_t pad68;
};
static_assert(sizeof(FxMarkPointGroup) == 72);

// A triangle as the clipper hands it over; indices count from the mark's
// first point.
struct FxMarkTri {
  uint16_t indices[3];
  uint16_t pad;
  FxMarkContext context;
};
static_assert(sizeof(FxMarkTri) == 20);
static_assert(offsetof(FxMarkTri, context) == 8);

// The vertex cache: built vertices of the marks that never move. Free
// ranges are kept in address order; each holds, in its first unit, the
// next free range and its own length.
struct FxMarkVertexCache {
  uint8_t units[FX_MARK_VERTEX_CACHE_UNITS][FX_MARK_VERTEX_UNIT_SIZE];
  uint8_t* firstFree;
};

struct FxMarksSystem {
  uint32_t frameTime;  // the client game's time + 1
  uint32_t firstFreeMarkHandle;
  uint32_t worldMarks;
  uint32_t glassMarks;
  uint32_t entityMarks[FX_MARK_ENTITY_LIMIT];
  uint32_t viewModelMarks[FX_MARK_VIEW_MODEL_SLOTS];
  FxMarkTriGroup* freeTriGroups;
  FxMarkPointGroup* freePointGroups;
  FxMark* marks;
  FxMarkTriGroup* triGroups;
  FxMarkPointGroup* pointGroups;
  uint32_t allocedMarkCount;
  uint32_t freedMarkCount;
  uint8_t viewModelMarkCount[FX_MARK_VIEW_MODEL_SLOTS];
  uint16_t pendingIndex;
  uint8_t hasPendingIndex;
  uint32_t localClientNum;
};

// What the clipper hands back to FX_MarkFragmentsCallback through its user
// data.
struct FxMarkSpawnContext {
  uint32_t localClientNum;
  const Material* material;
  float radius;
  const float* color;
  uint8_t fadeInTime;
  uint8_t fadeOutTime;
  uint8_t fadeFlags;
  int32_t viewModelSlot;
};

// One queued line quad (tracers), drawn by the effects' draw passes.
struct FxLineQuad {
  float start[3];
  float end[3];
  float width;
  float color[4];
  const Material* material;
};
static_assert(sizeof(FxLineQuad) == 56);

struct FxLineQuadQueue {
  uint32_t count;
  const FxLineQuad* quads;
};

// What FX_SaveEntityModelList records of an entity before its models change.
inline constexpr uint32_t FX_MARK_SAVED_MODEL_LIMIT = 32;
struct FxMarkEntityModelList {
  const XModel* models[FX_MARK_SAVED_MODEL_LIMIT];
  uint32_t modelValues[FX_MARK_SAVED_MODEL_LIMIT];
  uint32_t modelCount;
  uint8_t hadBrushModel;
  uint16_t brushModel;
};

// An orthonormal projection box: axis 0 the projection normal, axis 1 the
// s axis, axis 2 the t axis.
struct FxMarkBox {
  float origin[3];
  float axis[3][3];
  float radius;
  float radiusSq;
};

// ---------------------------------------------------------------------------
// Interface (every entry point works on the one local client's system)
// ---------------------------------------------------------------------------

void FX_InitMarksSystem(int32_t localClientNum);
FxMarksSystem* FX_GetMarksSystem(int32_t localClientNum);
void FX_BeginMarksFrame(int32_t localClientNum, int32_t time);

// The decal element's hook (element spawning).
void FX_SpawnImpactMark(int32_t localClientNum, const FxElemDef* elemDef, const FxSpatialFrame* spawnFrame,
                        int32_t seed, uint16_t ownerEntity, bool onViewModel, bool skipWorld, uint8_t slot);
// orientation: quaternion (x, y, z, w) then origin, as a spatial frame.
void FX_CreateImpactMark(int32_t localClientNum, const Material* modelMaterial, const Material* worldMaterial,
                         uint8_t fadeInTime, uint8_t fadeOutTime, bool quadraticFade,
                         const FxSpatialFrame* orientation, float angle, const float* color, float radius,
                         uint16_t ownerEntity, bool skipWorld, bool onViewModel, int32_t slot);
// One clip pass (0 world, 1 models) under the clip lock.
void FX_GenerateMarkFragments(const FxMarkBox* box, int32_t localClientNum, int32_t pass, const Material* material,
                              const FxMarkSpawnContext* spawnContext, uint16_t ownerEntity, bool skipWorld,
                              bool onViewModel, int32_t slot);
void FX_MarkFragmentsCallback(void* spawnContext, uint32_t triCount, const FxMarkTri* tris, uint32_t pointCount,
                              const FxMarkPoint* points, const float* origin, const float* texCoordAxis);
void FX_AllocAndLinkMark(int32_t localClientNum, uint32_t triCount, uint32_t pointCount, const Material* material,
                         uint8_t fadeInTime, uint8_t fadeOutTime, uint8_t fadeFlags, const FxMarkTri* tris,
                         const FxMarkPoint* points, const float* origin, float radius, const float* texCoordAxis,
                         const float* color, int32_t slot);

// Removal.
void FX_FreeMark(FxMarksSystem* system, FxMark* mark);
void FX_FreeMarkFromList(FxMarksSystem* system, FxMark* mark, uint32_t* listHead);
bool FX_FreeLeastRecentMark(FxMarksSystem* system);
void FX_RemoveNearbyMark(FxMarksSystem* system, uint32_t* listHead, const float* origin, float radius,
                         const Material* material, int32_t limit);
void FX_LinkMark(FxMarksSystem* system, uint32_t* listHead, FxMark* mark);
void FX_RemoveEntityMarks(int32_t localClientNum, int32_t entityNumber);
void FX_RemoveEntityMarksOfKind(int32_t localClientNum, int32_t entityNumber, uint8_t kind);
void FX_ClearViewModelMarks(int32_t localClientNum);
void FX_ExpireViewModelMarks(FxMarksSystem* system, int32_t slot);
void FX_RemoveGlassPieceMarks(int32_t localClientNum, uint16_t slot);
// All marks go (a map start).
void Mark_ClearAll();

// Entity model changes. The model list and per-model value of a DObj are
// read through the hooks below.
void FX_SaveEntityModelList(FxMarkEntityModelList* record, const DObj* dobj, uint8_t hasBrushModel,
                            uint16_t brushModel);
void FX_UpdateEntityMarkOwners(const FxMarkEntityModelList* record, int32_t localClientNum, int32_t entityNumber,
                               const DObj* newDObj, uint8_t hasBrushModel, uint16_t brushModel);

// The vertex cache.
uint32_t FX_AllocMarkVertexRange(FxMarkVertexCache* cache, uint32_t count);
void FX_FreeMarkVertexRange(FxMarkVertexCache* cache, uint32_t* handle);
FxMarkVertexCache* FX_GetMarkVertexCache(int32_t localClientNum);
// The head of a static model's list (its used kind-1 mark without a
// predecessor), FX_MARK_NONE when it has none.
uint32_t FX_FindStaticModelMarkHead(const FxMarksSystem* system, uint16_t staticModel);

// The per-frame line-quad queue, in two halves: FX_ClearLineQuadQueue
// starts the other (empty) one, so the next frame's quads can be queued
// while a worker still draws the last frame's list. Quads past the 96th of
// a frame are dropped.
struct FxLineQuadList {
  FxLineQuad quads[FX_LINE_QUAD_QUEUE_LIMIT];
  std::atomic<uint32_t> count;
};
void FX_QueueLineQuad(const FxLineQuad* quad);
void FX_ClearLineQuadQueue();
// The half being filled, as a view and as the list the draw job carries.
FxLineQuadQueue FX_GetLineQuadQueue();
const FxLineQuadList* FX_GetLineQuadList();
FxLineQuadQueue FX_LineQuadQueueOf(const FxLineQuadList* list);

// What the marks need of the client game and the model code above them:
// the models of a DObj, an entity's brush model and client model, the view
// model. The client game installs them; a member left null answers
// "nothing" (no models, no brush model, no view model).
struct FxMarksClientHooks {
  uint32_t (*dobjModelCount)(const DObj* obj);
  const XModel* (*dobjModel)(const DObj* obj, uint32_t index);
  uint32_t (*dobjModelValue)(const DObj* obj, uint32_t index);
  // The entity's brush model (false: none or the entity is not valid),
  // its orientation (quaternion and origin) and the model's local bounds.
  bool (*entityBrushModel)(int32_t localClientNum, int32_t entityNum, uint16_t* outModel, float* outQuat,
                           float* outOrigin, float* outMins, float* outMaxs);
  // The entity's client model, its origin and radius (false: none).
  bool (*entityDObj)(int32_t localClientNum, int32_t entityNum, const DObj** outObj, float* outOrigin,
                     float* outRadius);
  bool (*viewModel)(int32_t localClientNum, const DObj** outObj, float* outOrigin, float* outRadius);
};
void FX_SetMarksClientHooks(const FxMarksClientHooks* hooks);
const FxMarksClientHooks& FX_GetMarksClientHooks();
