// Local server world: where the game's entities are and what a line or a box
// would hit. Each entity's absolute box and its link in the collision
// model's entity sectors, the bounds of brush-model entities, the physics
// proxy of model entities in world 103, and the point-contents, trace and
// sight queries against the world and the linked entities. The collision
// model walks the sectors and calls back the per-entity routines at the end
// of this header. Everything runs on the server thread inside game frames,
// or on the main thread while the server thread is parked.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"

struct GameEntity;

// Area queries see at most this many entities; further ones are not seen.
inline constexpr int32_t SV_MAX_AREA_ENTITIES = 4000;

// The contents that give an entity packed bounds (the box the client game
// predicts against).
inline constexpr uint32_t SV_PACKED_BOUNDS_CONTENTS = 0x200C001;
// The contents for which a model entity keeps a physics proxy.
inline constexpr uint32_t SV_PHYSICS_PROXY_CONTENTS = 0x280E691;
// Packed bounds of a solid-model entity: the client takes its model's.
inline constexpr uint32_t SV_PACKED_BOUNDS_MODEL = 0xFFFFFF;
// The entity types that may keep a physics proxy.
inline constexpr uint8_t SV_PHYSICS_ENTITY_TYPE_A = 5;
inline constexpr uint8_t SV_PHYSICS_ENTITY_TYPE_B = 9;

// Hit-box boxes: an actor's hit volumes fit in a box of this half size
// around its origin raised by SV_ACTOR_HITBOX_RAISE (plus the dvar
// "actor_trace_bound_offset" for traces).
inline constexpr float SV_ACTOR_HITBOX_HALF_XY = 64.0f;
inline constexpr float SV_ACTOR_HITBOX_HALF_Z = 52.0f;
inline constexpr float SV_ACTOR_HITBOX_RAISE = 20.0f;
// A hit whose normal's z is at least this is walkable.
inline constexpr float SV_WALKABLE_NORMAL_Z = 0.7f;
// Surface flag of hits on entities that carry FL_MARK_TRACE_HITS.
inline constexpr uint32_t SV_SURF_MARKED_ENTITY = 0x1000;

// ---------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------

// Places the entity in the world: packed bounds, the absolute box from its
// solid type, origin, angles and box (grown by 1), linked := 1, its physics
// proxy, and its link into the entity sectors. An entity without contents
// loses its proxy and its sector link but stays marked linked.
void SV_LinkEntity(GameEntity* ent);
// linked := 0; the entity's physics proxy and sector link go.
void SV_UnlinkEntity(GameEntity* ent);
// The physics proxy in world 103 of a solid-model entity of type 5 or 9
// with a model and proxy contents: created or moved to the entity's
// placement and velocities. Every other entity loses its proxy.
void SV_LinkPhysicsObject(GameEntity* ent);
// Box and contents from the entity's brush model (collisionModel), then
// linked: true. A model index the map lacks raises error code 1 "Invalid
// brush model assigned to entity [%s]" (the entity's classname) and
// answers false.
bool SV_SetBrushModel(GameEntity* ent);
// Box and contents from the entity's collision model, then linked: true.
bool SV_SetModelBounds(GameEntity* ent);

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

// Which entities a trace passes through, kept by hit-box traces: the pass
// entity (-1 none), its owner (-1 none) and four skip flags.
struct SvPassEntity {
  int16_t entityNum;
  int16_t ownerNum;
  uint8_t skipPassEntity;   // the pass entity itself
  uint8_t skipPassOwner;    // the pass entity's owner
  uint8_t skipSameOwner;    // entities with the pass entity's owner
  uint8_t skipOwnedByPass;  // entities the pass entity owns
};
// The record of entityNum with the flags 1, 0, 1, 1.
void SV_SetPassEntity(SvPassEntity* record, int32_t entityNum);

// The world's contents at the point ORed with those of the linked entities
// (other than passEntityNum) that contain it, masked by contentMask.
uint32_t SV_PointContents(const float* point, int32_t passEntityNum, uint32_t contentMask);

// Traces the box (midpoint offset and half size around the points) from
// start to end through the world, then through the linked entities, into
// results (cleared first). A start in the world's solid (fraction 0) ends
// it before any entity. passEntities points at two entity numbers: the
// first is passed through, and so are the entities either one owns; the
// entities a player's traces pass through (GameEntity::playerTraceSkip) are
// passed through when the first is a player, and so are players whose
// client carries GCLIENT_TRACE_NONE. A point trace (half sizes summing to
// 0) may test hit boxes: modelFlag asks for model hits, clientFlag allows
// actors' hit volumes (SVF_ACTOR_HITBOXES); checkEntityModels first traces
// the entities' bounds and models plainly. surfaceFlags is not read.
// options are the world trace's (null: none).
void SV_Trace(TraceResult* results, const float* start, const float* end, const bounds* box,
              const int32_t* passEntities, uint32_t contentMask, uint8_t clientFlag, uint8_t modelFlag,
              uint8_t checkEntityModels, uint32_t surfaceFlags, const TraceOptions* options = nullptr);

// Whether anything blocks the box (mins and maxs around the points) from
// start to end: *hit in names the model to test the world with (0: the
// world); *hit out is 0 when clear, else the world's blocker id or the one's
// complement of the blocking entity's number. Both pass entities and what
// they own are passed through.
void SV_SightTrace(int32_t* hit, const float* start, const float* end, const float* mins, const float* maxs,
                   int32_t passEntityNum0, int32_t passEntityNum1, int32_t contentmask);
// True when nothing blocks the box from start to end (as SV_SightTrace);
// with checkGlass also every glass brush, standing or broken, must be
// clear. allowActorHitboxes and modelHits are the point walk's as in
// SV_Trace.
bool SV_TracePassed(const float* start, const float* end, const bounds* box, int32_t passEntity1,
                    int32_t passEntity2, uint32_t contentMask, int32_t allowActorHitboxes, int32_t modelHits,
                    bool checkGlass);
// The world sight test alone against model (0: the world); non-zero when
// blocked. The fifth argument is not read.
uint32_t SV_WorldSightTrace(uint32_t model, const float* start, const float* end, const bounds* box,
                            int32_t ignored, uint32_t contentMask);
// Whether one entity blocks the segment (or the box swept along it): the
// one's complement of its number when it does, else 0.
int32_t SV_EntitySightTest(const float* start, const float* end, int32_t entityNum, uint32_t contentMask);
int32_t SV_EntitySightTestBox(const float* start, const float* end, const bounds* box, int32_t entityNum,
                              uint32_t contentMask);

// Whether the upright box (mins, maxs: a centre, a radius of half its x
// size and a half height) touches the entity as a solid of its type.
bool SV_EntityContact(const float* mins, const float* maxs, const GameEntity* ent);
// Whether the point touches the entity.
bool SV_EntityContactPoint(const float* point, const GameEntity* ent);

// ---------------------------------------------------------------------------
// The sector walks' per-entity routines (CmEntityHooks)
// ---------------------------------------------------------------------------

// Box sweep (and the plain point sweep): a nearer hit on the entity's box
// or model goes into the result.
void SV_ClipToEntity(const CmMoveClip* clip, const CmSectorLink* link, uint16_t entnum, TraceResult* result);
// Point sweep with hit boxes and the pass-entity record.
void SV_ClipToEntityHitboxes(const CmPointTrace* trace, const CmSectorLink* link, uint16_t entnum,
                             TraceResult* result);
// Box sight: the one's complement of the entity's number when it blocks.
uint32_t SV_SightToEntityCallback(const CmMoveClip* clip, const CmSectorLink* link);
// Point sight with hit boxes: the same answer.
uint32_t SV_SightToEntityHitboxes(const CmPointTrace* trace, const CmSectorLink* link);
// Whether the entity as a solid of its type blocks the box from start to end.
bool SV_ClipSightToEntity(const float* start, const float* end, const bounds* box, uint32_t contentMask,
                          const GameEntity* ent);

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// Installs the collision model's entity row (CmEntityHooks): the routines
// above and the game entities' contents and absolute boxes. SV_Init runs it.
void SV_InstallCollisionHooks();
// Installs the game's server row (GServerHooks): linking, the reliable
// commands and the traces. SV_Init runs it.
void SV_InstallGameHooks();
