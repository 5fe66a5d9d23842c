// The client's collision world: a tree of axis-aligned split planes whose
// nodes hold lists of linked client entities, the entity rules of that tree
// (what an entity occupies and which contents it has), the area query, the
// client traces with their options, the physics proxies that let physics
// objects collide with the linked entities, and the small services around
// them.
// The movement's trace (CG_TraceCapsuleEx, cg_public.h) walks the same tree.
#pragma once

#include <cstdint>

#include "collision/cm_public.h"
#include "physics/engine/phys_cgame_entities.h"

struct ClientEntity;
struct XModel;
struct bounds;

// ---- the tree ---------------------------------------------------------------
// Node 1 is the root; child and list links are 16-bit (0: none; the list
// head and the entity links hold entity number + 1).
struct CgWorldNode {
  float split;
  uint16_t axis;   // 0 to 2
  uint16_t upper;  // child for the side above the split
  uint16_t lower;  // child for the side below
  uint16_t head;   // entity number + 1 of the first linked entity, 0 empty
};
// One per entity: the next entity of the node's list and the node it is in
// (0: not linked), with the box it was linked by and the box its area test
// uses.
struct CgWorldLink {
  uint16_t next;
  uint16_t node;
  float linkMins[3];
  float linkMaxs[3];
  float areaMins[3];
  float areaMaxs[3];
};
inline constexpr uint32_t CG_WORLD_MAX_NODES = 1024;
// Splits stop at this depth or when a node is narrower than the minimum.
inline constexpr int32_t CG_WORLD_TREE_DEPTH = 9;
inline constexpr float CG_WORLD_MIN_NODE_SIZE = 256.0f;

const CgWorldNode* CG_GetWorldSectorNode(int32_t localClientNum, uint32_t nodeIndex);  // null outside
const CgWorldLink* CG_GetEntityWorldLink(int32_t localClientNum, int32_t entityNum);    // null outside
// The local client whose trace runs (model callbacks read it).
int32_t CG_GetTraceLocalClient();
// Builds the tree over the collision world's bounds and unlinks everything
// (the map start; the first link after a clear builds it too).
void CG_InitCollisionWorld(int32_t localClientNum);
void CG_ShutdownCollisionWorld(int32_t localClientNum);

// ---- entity rules -------------------------------------------------------------
// The packed-box solid word: 0 not solid, CG_SOLID_BRUSH_MODEL the entity's
// brush model, else half size | (depth below + 1) << 8 | (height above + 32) << 16.
inline constexpr uint32_t CG_SOLID_BRUSH_MODEL = 0xffffff;
// Client flag word: the entity is skipped by box traces.
inline constexpr uint32_t CG_ENT_TRACE_EXCLUDED = 0x10000;
inline constexpr uint32_t CG_TRACE_MARKED_SURFACE = 0x1000;

// The entity's centre offset and half sizes from its solid word (false when
// it is not solid), and the radius of the box around its origin.
bool CG_GetEntityBounds(const ClientEntity* cent, bounds* out, float* radius);
// Contents of an entity without a model by the rule of its type.
uint32_t CG_GetEntityContents(const ClientEntity* cent);

// ---- queries ---------------------------------------------------------------
// Entities whose contents meet the mask and whose boxes overlap the box
// (centre and half size); at most capacity are listed.
int32_t CG_AreaEntities(const float* centre, const float* halfSize, uint16_t* list, int32_t capacity,
                        uint32_t contentMask);

// The byte of a hit-model record that asks for actors' models (the one
// behind the record's first 32-bit word).
inline constexpr uint32_t CG_HIT_MODEL_RECORD_ACTORS_BYTE = 4;
// A model hit is walkable from this normal z on.
inline constexpr float CG_WALKABLE_NORMAL_Z = 0.7f;

// One trace request of the shared routine.
//
// With hitModels, point traces test script movers and vehicles (and actors
// when the record asks) on their client models instead of their boxes: the
// model's contents must meet the mask unless a hit-box table is given; a
// table traces players' and actors' hit volumes with its modes, every other
// model is traced on its collision surfaces of the mask. With the skeleton
// flag the test poses the model for this frame itself; without it only a
// skeleton already posed this frame is traced (a model without an anim tree
// in its base pose), else the entity is not hit. Box traces never test
// models, only boxes and brush models.
struct ClientTraceRequest {
  const float* start;
  const float* end;
  CmBounds bounds;  // all-zero half size: a point trace
  uint16_t passEntityNum;
  uint32_t contentMask;
  uint8_t hitModels;       // animated movers, vehicles (and actors, see hitModelRecord)
  uint8_t extraWorldPass;  // point traces only
  const void* hitModelRecord;  // a nonzero CG_HIT_MODEL_RECORD_ACTORS_BYTE: actors' models too
  const uint8_t* hitBoxTable;  // 256 modes, one per hit class (DObjTraceBoneVolumes); null none
  uint8_t skeleton;            // compute this frame's skeleton for model tests
};
void CG_TraceRequest(TraceResult* results, const ClientTraceRequest& request);

void CG_TraceWithHitModels(TraceResult* results, const float* start, const bounds* shape, const float* end,
                           int32_t passEntityNum, uint32_t contentMask, const void* hitModelRecord);
void CG_TraceLocational(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                        uint32_t contentMask);
void CG_TraceLocationalBox(TraceResult* results, const float* start, const bounds* shape, const float* end,
                           int32_t passEntityNum, uint32_t contentMask, const void* hitModelRecord);
void CG_TraceLocationalAllModels(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                                 uint32_t contentMask, const void* hitModelRecord, bool allModels);
void CG_TraceLocationalNoSkeleton(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                                  uint32_t contentMask);
// Entities only; the result's fraction bounds the walk.
void CG_TraceEntities(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                      uint32_t contentMask);
// One entity alone, by its box or brush model, along a segment (the
// result's fraction bounds it; the trace-exclusion flag is not looked at).
void CG_ClipPointToEntity(TraceResult* results, const float* start, const float* end, int32_t entityNum,
                          uint32_t contentMask);
// The collision world alone with the client's brush-model filter.
void CG_TraceWorld(TraceResult* results, const float* start, const float* end, const bounds* shape,
                   uint32_t contentMask, const void* hitModelRecord);
// True when nothing of the world blocks.
bool CG_SightTraceWorld(const float* start, const float* end, const bounds* shape, uint32_t contentMask);

// ---- what effects and sound trace with ---------------------------------------
// An effect's element moving through the world: the world, then the client
// entities other than skipEntity, with the default options. The box is
// given by its corners around the segment (mins, maxs; both zero or null
// for a point). The result's surface flags carry the surface type in bits
// 20 to 25 (SURF_TYPE_SHIFT).
void CG_EffectTrace(TraceResult* results, const float* start, const float* end, const float* mins,
                    const float* maxs, uint32_t contentMask, int32_t skipEntity);
// A point trace against the world and the client entities other than
// skipEntity (the sound occlusion's trace of masks with bit 0x800).
void CG_PointTrace(TraceResult* results, const float* start, const float* end, int32_t skipEntity,
                   uint32_t contentMask);

// ---- linking and services -------------------------------------------------------
// Script movers and vehicles carry client models (the others' models are
// not traced or linked by).
bool CG_EntityTypeCarriesClientModel(uint8_t type);
// Links by a scriptable's client collision bounds, else the entity's model
// radius, else its solid bounds, updating its physics proxies first; an
// entity with none of them is unlinked and loses them.
void CG_LinkEntityForCollision(int32_t localClientNum, int32_t entityNum);
// Out of the tree (the snapshot's departures and entity resets), its
// physics proxies destroyed.
void CG_UnlinkEntityFromCollision(int32_t entityNum);
bool CG_EntityHasCollision(int32_t localClientNum, int32_t entityNum);
bool CG_EntityIsLinked(int32_t localClientNum, int32_t entityNum);
// include 0: box traces skip the entity; else they see it again.
void CG_SetEntityTraceIgnore(int32_t localClientNum, int32_t entityNum, int32_t include);
// Linear (units/s) and angular (degrees/s as given to the physics) velocity
// between the previous and the current snapshot; zero when their times are
// equal.
void CG_GetEntityVelocities(const ClientEntity* cent, float* linear, float* angular);

// ---- physics proxies ------------------------------------------------------------
// Kinematic bodies that follow the client entities in the client's physics
// worlds so that the dynamic objects there collide with players, actors,
// movers and vehicles. Physics sits above the client game: it installs the
// row the proxies are made through while its client worlds exist (no row:
// no proxies). World numbers are physics's own; the proxies use the first
// CG_PHYS_PROXY_WORLD_COUNT client worlds, capsules the first
// CG_PHYS_CAPSULE_WORLD_COUNT of them.
inline constexpr int32_t CG_PHYS_PROXY_WORLD_COUNT = PHYS_CLIENT_PROXY_WORLD_COUNT;  // client entities, effects, ragdolls
inline constexpr int32_t CG_PHYS_CAPSULE_WORLD_COUNT = 2;  // ragdolls pass through players and actors
static_assert(CG_PHYS_CAPSULE_WORLD_COUNT <= CG_PHYS_PROXY_WORLD_COUNT);
// A proxy exists only while its contents meet this mask (what the physics
// objects of those worlds collide with).
inline constexpr uint32_t CG_PHYS_PROXY_CONTENTS_MASK = 0x280E491;
// A player's or actor's capsule when the entity is not solid.
inline constexpr uint32_t CG_PHYS_CAPSULE_NOT_SOLID_CONTENTS = 0x2004000;
// Capsule stances: standing, prone (entity flag bit 3), crouched (bit 2).
inline constexpr uint32_t CG_PHYS_STANCE_STAND = 0;
inline constexpr uint32_t CG_PHYS_STANCE_PRONE = 1;
inline constexpr uint32_t CG_PHYS_STANCE_CROUCH = 2;

// Where a proxy is and how fast it moves, and the row that keeps the
// entities' proxies in the client worlds (physics/engine/phys_cgame_entities.h).
// Tests install their own row; without one the client game uses physics'
// own row while the client worlds exist.
using CgProxyPose = PhysProxyPose;
using CgPhysicsProxyHooks = PhysClientProxyRow;
void CG_SetPhysicsProxyHooks(const CgPhysicsProxyHooks* hooks);  // null: none

// What an entity's proxies are made of: nothing, a capsule by stance, a
// brush model or a model, with the contents the proxies carry.
enum CgProxyShapeKind : uint8_t {
  CG_PROXY_NONE,
  CG_PROXY_CAPSULE,
  CG_PROXY_BRUSH_MODEL,
  CG_PROXY_MODEL,
};
struct CgProxyShape {
  CgProxyShapeKind kind;
  uint32_t stance;      // capsule
  uint16_t brushModel;  // brush model
  const XModel* model;  // model
  uint32_t contents;
};
// The shape by the entity's rules: none for an entity physics itself moves
// (position trajectory 9 to 13); players and actors a capsule; a scriptable
// its client collision model; a script mover or vehicle its brush model or
// its client model's first model.
CgProxyShape CG_GetEntityProxyShape(int32_t localClientNum, int32_t entityNum);
// Brings the entity's proxies to its current placement and snapshot
// velocities (CG_GetEntityVelocities), creating, moving or destroying them
// world by world; an entity without a shape loses them all.
void CG_UpdateEntityPhysicsProxies(int32_t localClientNum, int32_t entityNum);
// The entity's proxies destroyed in every client world (it left the
// collision world).
void CG_DestroyEntityPhysicsProxies(int32_t entityNum);
