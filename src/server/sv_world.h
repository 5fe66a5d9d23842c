// Local server world: the per-entity routines the collision model's entity
// walks call for every entity of every sector a segment reaches. Each reads
// the walk's own record and the server's data it names (`context`).
#pragma once

#include <cstdint>

#include "collision/cm_public.h"

struct GameEntity;

// Box sweep: records a hit on the entity in the result when nearer.
void SV_ClipMoveToEntity(const CmMoveClip* clip, const CmSectorLink* link, uint16_t entnum, TraceResult* result);
// Model-aware sweep: records a hit on the entity's model when nearer.
void SV_ClipMoveToEntityModel(const CmPointTrace* trace, const CmSectorLink* link, uint16_t entnum,
                              TraceResult* result);
// Point sight: non-zero when the entity blocks the segment (ends the walk).
uint32_t SV_PointSightTraceToEntity(const CmPointTrace* trace, const CmSectorLink* link);
// Box sight: non-zero when the entity blocks the box's way (ends the walk
// and is its answer).
uint32_t SV_SightTraceToEntity(const CmMoveClip* clip, const CmSectorLink* link);

// Places the entity in the world: its absolute box from its current origin
// and box, the linked flag, and its link into the collision model's entity
// sectors (all link bits for a solid entity, its own contents for a brush
// or trigger model, unlinked when it has no contents).
void SV_LinkEntity(GameEntity* ent);

// Installs the collision model's entity row (CmEntityHooks): these routines
// and the game entities' contents and absolute boxes. SV_Init runs it.
void SV_InstallCollisionHooks();
// Installs the game's server row (GServerHooks): SV_LinkEntity,
// SV_GameSendServerCommand and the services of sv_game_services.h.
// SV_Init runs it.
void SV_InstallGameHooks();
