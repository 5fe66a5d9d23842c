// Collision model: the map's collision data and the box, capsule and ray
// traces against it. One collision map is current at a time; it is read-only
// while the map runs, so traces run on any thread without locks (each
// tracing thread keeps its own partition stamps).
//
// The spline table and sphere tree of the current map are still held by a
// recording stand-in (the test controls at the end).
#pragma once

#include <cstdint>

#include "collision/cm_records.h"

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
// reader to point loaded records at the copy's geometry).
void CM_SetGeometryPointer(CollisionGeometry** field, CollisionGeometry* value);
// Forgets the map, the addon and the stamps (module shutdown, tests).
void CM_Shutdown();

// The module-wide copy of the current collision map, and its embedded world
// geometry (byte 16), where the loaded records' geometry pointers point.
CollisionMap* CM_GetColMapGlobalCopy();
void* CM_GetColMapGlobalCollisionTables();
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
