// Collision model: the map's collision data and the box, capsule and ray
// traces against it, sight traces and point contents, traces against entity
// capsules, static models and trigger models, and the entity sectors of the
// server's area queries and entity traces. One collision map is current at
// a time; it is read-only while the map runs, so traces run on any thread
// without locks (each tracing thread keeps its own partition stamps). The
// entity sectors belong to the server thread.
//
// The spline table and sphere tree of the current map are still held by a
// recording stand-in (the test controls at the end).
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision/cm_records.h"
#include "core/math/math_types.h"

// Size of the collision-map record and of the module-wide copy.
inline constexpr int32_t COLMAP_RECORD_SIZE = 640;
static_assert(sizeof(CollisionMap) == COLMAP_RECORD_SIZE);
// Byte offset of the world's CollisionGeometry inside a collision map.
inline constexpr int32_t COLMAP_COLLISION_TABLES_OFFSET = 16;
static_assert(offsetof(CollisionMap, world) == COLMAP_COLLISION_TABLES_OFFSET);

// Hit ids of world geometry and of nothing.
inline constexpr uint16_t CM_ENTITYNUM_WORLD = 3998;
inline constexpr uint16_t CM_ENTITYNUM_NONE = 3999;

// What a trace hit.
enum TraceHitType : uint32_t {
  TRACE_HITTYPE_NONE = 0,
  TRACE_HITTYPE_ENTITY = 1,  // the world counts as entity CM_ENTITYNUM_WORLD
  TRACE_HITTYPE_DYNENT_MODEL = 2,
  TRACE_HITTYPE_DYNENT_BRUSH = 3,
  TRACE_HITTYPE_GLASS = 4,
};

// The answer of every trace. A trace writes a hit only when it is nearer
// than the one the result holds, so several traces can accumulate the
// nearest hit in one result.
struct TraceResult {
  float fraction;    // part of the sweep done before the hit; 1: nothing hit
  float normal[3];   // unit surface normal, or the push-out vector of a position test
  uint32_t surfaceFlags;
  uint32_t contents;
  uint32_t hitType;  // TraceHitType
  uint16_t hitId;    // entity number, dynamic-entity index or glass piece id + 1
  uint32_t modelPartDetail;  // written by traces against animated models only
  uint16_t modelPartA;
  uint16_t modelPartB;
  int8_t hitPartIndex;
  uint8_t allSolid;    // the whole sweep lies in solid
  uint8_t startSolid;  // the start lies in solid
  uint8_t walkable;
  uint8_t optPositionTest;         // test the start only and compute a push-out vector
  uint8_t optCapsuleFollowsModel;  // stand the capsule upright in a rotated model's frame
  uint8_t optParallelTriangles;    // also collide with triangles the sweep runs parallel to
};
static_assert(sizeof(TraceResult) == 48);

// The four option bytes a caller may pass with a trace.
struct TraceOptions {
  uint8_t positionTest;
  uint8_t capsuleFollowsModel;
  uint8_t skipWorld;  // read by CM_BoxTrace only: return the cleared result
  uint8_t parallelTriangles;
};

// The option word of a trace: callbacks into the subsystems that own
// breakable geometry. A trace without one treats every glass brush as solid.
struct CmTraceHooks {
  // Whether glass piece `pieceIndex` is still standing (solid).
  bool (*glassIsSolid)(uint16_t pieceIndex);
};

// The extents of a segment shared by the box tests: each group holds three
// floats and a zero.
struct TraceExtents {
  float midPoint[4];
  float halfDelta[4];
  float halfDeltaAbs[4];
  float invDeltaAbs[4];  // 1 / |end - start| per axis, 1e6 below 1e-6
  float start[4];
  float end[4];
};

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// The limits a collision map must keep: a record beyond them is corrupt.
// Walk depths bound the near-side recursion of the tree walks, the triangle
// tree stack bounds the ranges the swept triangle walk keeps pending.
inline constexpr int32_t CM_MAX_TREE_DEPTH = 1024;
inline constexpr int32_t CM_AABB_STACK_SIZE = 1024;

// Lookups that replace the map load's own (tests serve their maps with
// them). Without them a map is the installed one when the name matches
// (ignoring case), else the asset database's "col_map_sp" asset; addon
// entities are the database's "addon_map_ents" asset.
struct CmAssetHooks {
  // The "col_map_sp" asset of that name, or null.
  const CollisionMap* (*findCollisionMap)(const char* name);
  // The "addon_map_ents" asset of that name, or null (no default is made).
  AddonMapEnts* (*findAddonMapEnts)(const char* name);
};
void CM_SetAssetHooks(const CmAssetHooks* hooks);  // null: the map load's own lookups

// The asset load of a "col_map_sp" record: checks every count, index and
// link the collision model follows (a corrupt record raises error code 1
// and leaves the current map as it was), then copies the record into the
// module-wide copy (ColMapGlobalCopy) and points its world models at the
// copy's geometry. The arrays stay where they are and must outlive the map.
void CM_InstallCollisionMap(const CollisionMap* asset);
// Makes the named map's collision data current: finds the asset (installing
// it when it is not the installed one), gives every tracing thread fresh
// partition stamps from the hunk and writes the map's checksum. A null or
// empty name raises error code 1 "CM_LoadMap: NULL name".
void CM_LoadMap(const char* name, uint32_t* checksum);
// Reads the "maps/<name>.mapents" addon entities of a mode-prefixed map
// ("sp_", or "so_" with a further "_") and splices their collision models
// after the map's own; any other map has no addon.
void CM_LoadAddonMapEnts(const char* name);
// The asset unload of a "col_map_sp" record: zeroes it except its name
// pointer. Clearing the installed record (or the copy) also forgets the map.
void CM_ClearCollisionMap(CollisionMap* record);
inline void CM_ClearMapRecord(CollisionMap* record) { CM_ClearCollisionMap(record); }
// Stores a geometry pointer into a record's pointer field (used by the asset
// reader to point loaded records at the copy's geometry). The field is the
// 8 bytes at `field`, which in a loaded record lie only 4-aligned.
void CM_SetGeometryPointer(void* field, CollisionGeometry* value);
// Forgets the map, the addon and the stamps (module shutdown, tests).
void CM_Shutdown();
// The collision model's start-up step: installs the rows the subsystems
// below it read of the collision model (the database's col_map row and the
// renderer's stage queries). Runs once, before the server starts.
void CM_Init();

// The module-wide copy of the current collision map, and its embedded world
// geometry (byte 16), where the loaded records' geometry pointers point.
CollisionMap* CM_GetColMapGlobalCopy();
void* CM_GetColMapGlobalCollisionTables();
// Installs the database's collision row (DBCollisionHooks): the global
// tables above and CM_ClearCollisionMap. CM_Init runs it.
void CM_InstallDatabaseHooks();
// Name of the current collision map ("" when none).
const char* CM_GetCurrentMapName();
// The addon entities of the current map, or null.
const AddonMapEnts* CM_GetAddonMapEnts();

// ---------------------------------------------------------------------------
// Map accessors
// ---------------------------------------------------------------------------

// Model bounds as midpoint and half size (six floats).
void CM_GetModelBounds(uint32_t modelIndex, float* outBounds);
// OR of the model leaf's brush and triangle contents.
uint32_t CM_GetModelContents(uint32_t modelIndex);
bool CM_IsModelIndexValid(uint32_t modelIndex);
uint32_t CM_GetModelCount();
// The map entities' text ("" without map entities).
const char* CM_GetEntityString();
// The map's own trigger model count (addon trigger models follow them).
uint32_t CM_GetTriggerModelCount();
uint32_t CM_GetReservedEntityNameCount();
// Index of the name's lower-cased canonical string in the reserved list, or
// -1 (no canonical string is made for the name).
int32_t CM_FindReservedEntityName(const char* name);
// 1 / scale of the first area.
float CM_GetAreaScaleInverse();

// ---------------------------------------------------------------------------
// Trace records and shared routines
// ---------------------------------------------------------------------------

// Fills midpoint, half delta, its absolute value and the inverse delta from
// the record's start and end.
void CM_CalcTraceExtents(TraceExtents* extents);
// True when the part of the sweep up to `fraction` cannot touch the box.
// Touching counts as not missed.
bool CM_TraceMissesBox(const TraceExtents* extents, const CmBounds* box, float fraction);
// The hit entity: the hit id for entity hits, the world for dynamic-entity
// and glass hits, CM_ENTITYNUM_NONE otherwise.
uint16_t Trace_GetEntityHitId(const TraceResult* result);
// Glass piece id + 1 of a glass hit, else 0.
uint16_t Trace_GetGlassHitId(const TraceResult* result);
// Dynamic-entity hits: writes the list (0 or 1) and returns the index;
// otherwise returns 65535 and leaves *outKind.
uint16_t Trace_GetDynEntHitId(const TraceResult* result, int32_t* outKind);
// Clears a result (fraction 1) and copies the option bytes it keeps.
void CM_ClearTraceResult(TraceResult* result, const TraceOptions* options);

// Dynamic-entity hits as the effects' dynamic entities read them: for hit
// kind 2 the list is 0 (model entities), for kind 3 it is 1 (brush
// entities), and the hit id is returned; otherwise 65535.
uint16_t Trace_GetDynEntHit(const TraceResult* result, int32_t* outList);
// True when the closest point of the sweep (its parameter clamped to
// 0..fraction) lies at least radius from centre: the sphere cannot be hit.
bool CM_TraceSphereCull(const TraceExtents* extents, const float* centre, float radius, float fraction);
// Traces the extents' segment against a brush model placed at a pose (axis
// rows forward, left, up); a nearer hit lowers the result's fraction and
// sets its normal.
void CM_TransformedBrushModelTrace(TraceResult* result, const TraceExtents* extents, uint32_t brushModel,
                                   const float (*axis)[3], const float* origin);

// ---------------------------------------------------------------------------
// Collision volume records
// ---------------------------------------------------------------------------

// The collision map's 32-byte volume records: record 0 holds the map-wide
// values (its seventh float the light exposure effects start a map with),
// each later one an origin and the volume index points are tested against.
struct CollisionVolumeRecord {
  uint32_t header[2];
  float origin[3];
  uint16_t volumeIndex;
  uint16_t pad22;
  float mapExposure;  // record 0 only
  uint32_t pad28;
};
static_assert(sizeof(CollisionVolumeRecord) == 32);
static_assert(offsetof(CollisionVolumeRecord, origin) == 8 && offsetof(CollisionVolumeRecord, volumeIndex) == 20);
static_assert(offsetof(CollisionVolumeRecord, mapExposure) == 24);
// The current map's table (null and a count of 0 when it has none).
const CollisionVolumeRecord* CM_GetCollisionVolumeRecords(uint32_t* outCount);
// Installs the table the map's load found (null: none); kept by address.
void CM_SetCollisionVolumeRecords(const CollisionVolumeRecord* records, uint32_t count);

// ---------------------------------------------------------------------------
// Traces
// ---------------------------------------------------------------------------

// Sweeps the box's capsule (a point when the half size is zero) from start
// to end through the world; `bounds` is the box's midpoint and half size
// relative to the points. Clears the result first.
void CM_BoxTrace(TraceResult* result, const float* start, const float* end, const CmBounds* bounds,
                 uint32_t contentsMask, const CmTraceHooks* hooks, const TraceOptions* options = nullptr);
// Clears the result and traces against one collision model placed at
// origin with angles.
void CM_TransformedBoxTraceInit(TraceResult* result, const float* start, const float* end, const CmBounds* bounds,
                                uint32_t modelIndex, uint32_t contentsMask, const float* origin, const float* angles,
                                const TraceOptions* options, const CmTraceHooks* hooks);
// The same without clearing: a hit replaces the result's only when nearer.
// A model index the map does not have raises error code 1.
void CM_TransformedBoxTrace(TraceResult* result, const float* start, const float* end, const CmBounds* bounds,
                            uint32_t modelIndex, uint32_t contentsMask, const float* origin, const float* angles,
                            const CmTraceHooks* hooks);

// ---------------------------------------------------------------------------
// Sight traces and point contents
// ---------------------------------------------------------------------------

// What a sight trace answers: 0 when nothing blocks; otherwise an id of the
// first blocker it met: brush index + 1 for a brush of the world's geometry,
// brush count + 1 + tree node index for a triangle tree of it, and
// CM_SIGHT_BLOCKED_ELSEWHERE for a blocker in a model with geometry of its
// own. The world's brush models use the world's geometry.
inline constexpr uint32_t CM_SIGHT_CLEAR = 0;
inline constexpr uint32_t CM_SIGHT_BLOCKED_ELSEWHERE = 0xFFFFFFFF;

// Whether the box's capsule can pass from start to end through the world
// (model 0) or one collision model; stops at the first blocker without
// looking for the nearest. A world trace tests the brush a hint names
// (a blocker id of an earlier test) first, so that a repeated test between
// the same places usually tests one brush; other hints are ignored. A model
// index the map does not have raises error code 1.
uint32_t CM_BoxSightTrace(uint32_t hint, const float* start, const float* end, const CmBounds* bounds,
                          uint32_t modelIndex, uint32_t contentsMask, const CmTraceHooks* hooks);
// The same against a model placed at origin with angles (the box is not
// turned with the model).
uint32_t CM_TransformedBoxSightTrace(uint32_t hint, const float* start, const float* end, const CmBounds* bounds,
                                     uint32_t modelIndex, uint32_t contentsMask, const float* origin,
                                     const float* angles, const CmTraceHooks* hooks);
// OR of the contents of the brushes of the world (model 0) or of one model
// that contain the point; a point on a face is inside.
uint32_t CM_PointContents(uint32_t modelIndex, const float* point);

// ---------------------------------------------------------------------------
// Entity capsules
// ---------------------------------------------------------------------------

// Entities that are boxes (actors, players, items) are traced as upright
// capsules in their own frame: radius min(half x, half z) and cylinder half
// length half z - radius. The tracer's box is a capsule of radius half x and
// cylinder half length half z - half x. The callers fill in hit kind, id and
// contents after a hit.

// One sweep against an entity capsule, in the entity's frame.
struct CmEntitySweepState {
  float start[3];  // the caller's points plus the bounds midpoint, minus origin, turned
  float end[3];
  float delta[3];
  float deltaLenSq;
  float midPoint[3];
  float sweptHalf[3];  // |start - midpoint| + radius per axis, + halfLength on z
  float radius;
  float halfLength;
};
// Fills the sweep; true when the angles are not all zero (axis then holds
// the entity's rotation).
bool CM_InitEntityCapsuleTrace(CmEntitySweepState* work, const float* start, const float* end, const CmBounds* bounds,
                               const float* origin, const float* angles, Axis axis);
// Sweeps the box's capsule against the capsule of an entity whose bounds
// (in its frame) are entityBounds, placed at origin with angles; a hit
// replaces the result's only when nearer. A zero-length sweep is a position
// test. The Init form clears the result first.
void CM_TransformedEntityBoxTrace(TraceResult* result, const float* start, const float* end, const CmBounds* bounds,
                                  const CmBounds* entityBounds, uint32_t contents, const float* origin,
                                  const float* angles);
void CM_TransformedEntityBoxTraceInit(TraceResult* result, const float* start, const float* end,
                                      const CmBounds* bounds, const CmBounds* entityBounds, uint32_t contents,
                                      const float* origin, const float* angles);
// Whether the same sweep meets the entity's capsule before its end.
bool CM_TransformedEntitySightTrace(const float* start, const float* end, const CmBounds* bounds,
                                    const CmBounds* entityBounds, const float* origin, const float* angles);
// `contents` when the point lies in the capsule of the box (radius half x,
// cylinder half length half z - half x), else 0.
uint32_t CM_PointInCapsuleContents(const CmBounds* capsule, uint32_t contents, const float* point);
// point - origin, turned into the frame of the angles unless they are all zero.
void CM_PointToLocal(const float* point, const float* origin, const float* angles, float* out);

// ---------------------------------------------------------------------------
// Static models
// ---------------------------------------------------------------------------

// The world's placed props, traced with their models' own collision. A
// model of layer 0 is always present; one of another layer only while that
// layer is the current one (the client game sets it every frame; clearing
// the entity sectors sets it to 0). A world point p has model coordinates
// M^T (p - origin), and a model direction v is M v in the world (M the
// instance's stored axis).

// Sweeps a point through every static model; the result keeps the nearest
// hit (hit kind 1, the world's id).
void CM_TraceStaticModels(TraceResult* result, const float* start, const float* end, uint32_t contentsMask);
// True when the segment is clear of every static model.
bool CM_SightTraceStaticModels(const float* start, const float* end, uint32_t contentsMask);
// One instance: the sweep records a nearer hit; the sight test answers true
// when the instance does not block.
void CM_TraceStaticModel(const CmStaticModel* instance, TraceResult* result, const float* start, const float* end,
                         uint32_t contentsMask);
bool CM_SightTraceStaticModel(const CmStaticModel* instance, const float* start, const float* end,
                              uint32_t contentsMask);
void CM_SetStaticModelLayer(uint32_t layer);
uint32_t CM_GetStaticModelLayer();

// ---------------------------------------------------------------------------
// Trigger models
// ---------------------------------------------------------------------------

// Trigger volumes are convex hulls: axis-aligned boxes cut by slabs. Indices
// below CM_GetTriggerModelCount() name the map's own trigger models, larger
// ones the addon's (whose hulls and slabs come from the addon too); an index
// beyond both raises error code 1. A point on a hull face is outside.
const CmTriggerModel* CM_GetTriggerModel(uint32_t index);
uint32_t CM_GetTriggerModelContents(uint32_t index);
const CmTriggerSet* CM_GetTriggerSet(uint32_t index);
// Union of the boxes of its hulls as midpoint and half size (zero without hulls).
void CM_GetTriggerModelBounds(uint32_t index, CmBounds* outBounds);
// OR of the contents of its hulls that contain the point (model coordinates).
uint32_t CM_TriggerModelPointContents(uint32_t index, const float* localPoint);
// Whether the point lies in a hull of that model of the map's area trigger
// set (the point relative to the area's origin).
bool CM_PointInAreaTrigger(uint32_t areaTriggerModel, const float* point);
// Stages of the map (its areas, stage 0 the whole map) and whether a point
// relative to a stage's origin lies in that stage's shape (false for a
// shape the map does not have).
uint32_t CM_GetStageCount();
const CmArea* CM_GetStage(uint32_t index);
bool CM_PointInShape(uint32_t shape, const float* point);
// The renderer asks the stages through these (CM_Init installs them).
void CM_InstallRendererHooks();
// Whether the capsule of the box (radius half x, cylinder half length
// half z - half x) touches the trigger model placed at origin with angles.
// Only a pitched or rolled model turns its hulls; a yaw alone is ignored.
bool CM_CapsuleTouchesTriggerModel(const CmBounds* capsule, uint32_t index, const float* origin,
                                   const float* angles);
// Whether the capsule swept from start to end (the box relative to them)
// touches a hull of the model whose contents meet the mask.
bool CM_SweptCapsuleTouchesTriggerModel(const float* start, const float* end, const CmBounds* capsule,
                                        uint32_t index, uint32_t contentsMask, const float* origin,
                                        const float* angles);

// ---------------------------------------------------------------------------
// Entity sectors and area queries
// ---------------------------------------------------------------------------

// The server links each solid entity into a tree of sectors that halves the
// world horizontally, each sector split on x or y; a sector holds the
// entities lying across its split, or that it has not yet pushed down.
// Area queries and the server's entity traces walk the tree. The server
// thread alone changes and reads it.
//
// A sector that is not wider than CM_SECTOR_MIN_SPLIT_SIZE on its longer
// side is not split; when every sector is in use, entities stay higher up
// the tree (linking never fails).
inline constexpr int32_t CM_MAX_SECTORS = 1024;  // index 0 is none, 1 the root
inline constexpr float CM_SECTOR_MIN_SPLIT_SIZE = 512.0f;
// Entity numbers that link: every entity but the world and none.
inline constexpr int32_t CM_MAX_ENTITY_LINKS = CM_ENTITYNUM_WORLD;

struct CmSector {
  uint32_t entityContents;  // OR of the game contents of the entities in and below it
  uint32_t modelContents;   // OR of their link contents
  uint16_t firstEntity;     // entity number + 1; 0 ends the list
  float dist;
  uint16_t axis;              // 0 x, 1 y
  uint16_t parentOrNextFree;  // the parent while in use, the next free sector while free
  uint16_t children[2];       // 0: what lies above dist, 1: what lies below
};

// One per entity number.
struct CmSectorLink {
  uint16_t sector;      // 0: not linked
  uint16_t nextEntity;  // the next of the sector's list, number + 1
  uint32_t contents;    // link contents
  float mins[2];        // the entity's box (x, y) as linked
  float maxs[2];
};

// What the sector walks and area queries ask of the entities they find:
// the server, above the collision model, installs the row when it starts
// (SV_Init) and keeps it across maps. Every member is required once any
// entity is linked.
struct CmMoveClip;
struct CmPointTrace;
struct CmEntityHooks {
  // The game's contents word of the entity.
  uint32_t (*contents)(uint16_t entnum);
  // The entity's absolute box as a midpoint and half size.
  void (*absBox)(uint16_t entnum, float* midPoint, float* halfSize);
  // The per-entity trace routines of the walks (as in server/sv_world.h).
  void (*clipMoveToEntity)(const CmMoveClip* clip, const CmSectorLink* link, uint16_t entnum, TraceResult* result);
  void (*clipMoveToEntityModel)(const CmPointTrace* trace, const CmSectorLink* link, uint16_t entnum,
                                TraceResult* result);
  uint32_t (*pointSightTraceToEntity)(const CmPointTrace* trace, const CmSectorLink* link);
  uint32_t (*sightTraceToEntity)(const CmMoveClip* clip, const CmSectorLink* link);
};
void CM_SetEntityHooks(const CmEntityHooks* hooks);  // null: none

// What static-model traces ask of their models (XModel records of the
// animation module, which installs the row when it starts, DObjInit). Without
// it static models have no contents and are never hit.
struct CmStaticModelHooks {
  uint32_t (*contents)(const void* model);
  // The model trace in model space: negative when it misses (as
  // XModel_TraceCollision).
  int32_t (*traceCollision)(const void* model, TraceResult* result, const float* start, const float* end,
                            uint32_t contentsMask);
};
void CM_SetStaticModelHooks(const CmStaticModelHooks* hooks);  // null: none

// Resets the tree for a new map: every link and sector cleared, the world
// bounds copied from model 0, the static-model layer 0.
void CM_ClearWorld();
// The link of an entity number below CM_MAX_ENTITY_LINKS (error code 1 otherwise).
CmSectorLink* CM_GetEntityLink(uint32_t entnum);
uint16_t CM_GetLinkEntityNumber(const CmSectorLink* link);
// Links or relinks the entity with its box (x, y) and its link contents:
// the contents of its collision model for trigger and brush models, all
// bits for the other solid types; link contents 0 unlinks. The entity's own
// contents and absolute box are read from its game entity.
void CM_LinkEntity(CmSectorLink* link, const float* mins, const float* maxs, uint32_t linkContents);
void CM_UnlinkEntity(CmSectorLink* link);
// The numbers of the linked entities whose contents meet the mask and whose
// absolute box overlaps the box (touching counts), at most maxCount of them.
uint32_t CM_AreaEntities(const CmBounds* box, uint16_t* list, uint32_t maxCount, uint32_t contentsMask);
// Sector `index` (0 to CM_MAX_SECTORS - 1).
const CmSector* CM_GetSector(uint32_t index);

// The server's entity walks. Each visits the sectors a segment reaches whose
// entity contents meet the mask and calls the server's routine for their
// entities (sv_world.h); `context` is the server's own data for it.

// The box sweep and box sight walks: the segment's points carry their
// fraction of the sweep as a fourth value; extents are the box's half size
// per axis.
struct CmMoveClip {
  float start[4];
  float end[4];
  float extents[3];
  uint32_t contentsMask;
  const void* context;
};
// The point sight and model-aware sweep walks.
struct CmPointTrace {
  float start[4];
  float end[4];
  uint32_t contentsMask;
  uint8_t ignoreModelContents;  // the sweep visits sectors whatever their link contents
  const void* context;
};
// Box sweep: calls SV_ClipToEntity for every entity whose link contents
// meet the mask, before a sector's children; stops where the rest of the
// segment starts beyond the result's fraction.
void CM_ClipMoveToEntities(const CmMoveClip* clip, TraceResult* result);
// Box sight: SV_SightToEntityCallback for every entity, before the children;
// returns the first non-zero answer.
uint32_t CM_ClipSightTraceToEntities(const CmMoveClip* clip);
// Point sight: SV_SightToEntityHitboxes for every entity, after the
// children; returns the first non-zero answer.
uint32_t CM_PointSightTraceToEntities(const CmPointTrace* trace);
// Model-aware sweep: SV_ClipToEntityHitboxes for every entity, before the
// children; stops like the box sweep.
void CM_PointTraceToEntities(const CmPointTrace* trace, TraceResult* result);

// ---------------------------------------------------------------------------
// Spline table and sphere tree (stand-in)
// ---------------------------------------------------------------------------

// The current map's spline table: u16 count and the array of 16-byte spline
// records (null with count 0 when no map is loaded).
struct CM_SplineTable {
  uint16_t count;
  const void* splines;
};
CM_SplineTable CM_GetSplineTable();
// The current map's sphere tree record, or null.
const void* CM_GetSphereTree();
