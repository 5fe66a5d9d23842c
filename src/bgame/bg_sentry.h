// Placing an object in front of the player (a sentry gun): where it would
// stand, whether it may be put down there, and how its four feet settle it
// on the ground. The server and the client game run the same test (the
// server for the player state when the object is placed, the client for the
// local player's predicted state, to draw the ghost of the object), each
// through its own handler row's trace.
#pragma once

#include <cstdint>

#include "collision/cm_contents.h"
#include "core/dvars/dvar.h"
#include "core/math/math_types.h"

struct PlayerState;
struct TraceResult;

struct SentryPlacementDvars {
  dvar* sentry_placement_feet_offset;
  dvar* sentry_placement_feet_trace_dist_z;
  dvar* sentry_placement_trace_radius;
  dvar* sentry_placement_trace_radius_canon_safety;
  dvar* sentry_placement_trace_dist;
  dvar* sentry_placement_trace_pitch;
  dvar* sentry_placement_trace_min_normal;
  dvar* sentry_placement_trace_parallel;
};
// Null until BG_RegisterSentryPlacementDvars has run.
extern SentryPlacementDvars sentry_dvars;

// The server game and the client game register these with the shared dvars.
void BG_RegisterSentryPlacementDvars();

// Which side's trace the placement runs through.
inline constexpr int32_t SENTRY_SIDE_CLIENT = 0;
inline constexpr int32_t SENTRY_SIDE_SERVER = 1;
inline constexpr uint32_t SENTRY_CONTENT_MASK = MASK_PLAYER_MOVE;
// The only entity type that counts as ground besides the world.
inline constexpr uint8_t SENTRY_GROUND_ENTITY_TYPE = 5;

// The placement test from an origin, an eye point and view angles; passEntity
// is skipped by the traces. reach below 0 is the trace radius dvar. outPos
// and outAngles are written whatever the answer (a refused ghost is drawn
// where the player looks); outGroundEntity, when given, gets the entity
// (1..3997) under a placement on world ground, else ENTITYNUM_NONE.
bool BG_SentryPlacementTrace(int32_t side, int32_t entityNum, int32_t passEntity, const float* origin,
                             const float* eye, const float* viewAngles, float* outPos, float* outAngles,
                             uint16_t* outGroundEntity, float reach);
// The server's test for a player: its origin, its eye at the current view
// height, its view angles, the player skipped.
bool BG_PlayerSentryPlacementTrace(const PlayerState* ps, float* outPos, float* outAngles, uint16_t* outGroundEntity,
                                   float reach);
// Settles the object at pos on its four feet: pos is lowered and axis
// (forward, left, up) tilted to the ground the feet find. trace is scratch
// for the foot traces. False when two or more feet find no ground.
bool BG_SentryPlacementFeet(int32_t side, int32_t passEntity, TraceResult* trace, float* pos, Axis axis);
