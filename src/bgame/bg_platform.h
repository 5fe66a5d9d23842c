// Moving platforms and pushes: where a player goes when the entity it
// stands on, is attached to or is pushed by moves or turns, without ending
// inside anything; the push out of the ground-reference entity that moved
// into the player; and the view turned with a turning platform.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"

struct Pmove;

// The push record the server's mover code and the client's prediction
// fill; result, resolved and blocker are written back.
struct PlatformPush {
  const bounds* shape;   // the player's trace shape
  float newOrigin[3];    // the platform after the move
  float newAngles[3];
  float oldOrigin[3];    // and before it
  float oldAngles[3];
  float point[3];        // the player before the move
  uint32_t platformEntity;
  uint32_t passEntity;   // ignored by the traces
  uint8_t handler;       // PmoveHandlerIndex
  uint8_t pad[3];
  uint32_t mask;         // content mask (without CONTENTS_PLAYER_BODY)
  float stepScale;       // 0.05 from the server's movers
  uint32_t attached;     // the player's otherFlags has POF_ON_PLATFORM
  uint32_t airborne;     // the player has no ground entity
  PlayerState* ps;
  float result[3];       // where the player goes
  uint32_t resolved;     // a blocking entity was handled
  uint32_t blocker;      // the entity blocking the player (server row), ENTITYNUM_NONE
};

// A push out of the ground-reference entity is refused when any component
// reaches the shape's half size less this margin.
inline constexpr float PLATFORM_PUSH_MARGIN = 0.125f;
// Entities the unstick step moves the player away from, at most.
inline constexpr int32_t PLATFORM_UNSTICK_ENTITIES = 3;
// The free-spot search: the 26 unit neighbours of the result, the first
// free one settled this far down.
inline constexpr int32_t PLATFORM_FREE_SPOT_OFFSETS = 26;
inline constexpr float PLATFORM_FREE_SPOT_DROP = 1.25f;

// True when result is a free place for the player; false leaves result at
// point and (server row) names the blocker.
bool BG_PushPlayerWithPlatform(PlatformPush* push);
// Pushes the player out of its ground-reference entity when that entity
// moved into it: true with the origin moved and the trace of the push in
// outTrace.
bool BG_PushOutOfGroundRef(Pmove* pm, TraceResult* outTrace);
// Whether the shape at point starts inside the ground-reference entity's
// collision model, with the position test's push-out vector.
bool BG_GroundRefPenetration(const PlayerState* ps, uint8_t handler, const float* point, const bounds* shape,
                             uint32_t mask, float* outPush);
// The up axis of the ground-reference entity: the axis of its placement
// closest to the world's vertical, signed up; world up (and false) without
// one.
bool BG_GroundRefUpAxis(const PlayerState* ps, uint8_t handler, float* outAxis);
// Turns the player's view (deltaAngles) with the platform; outViewChange
// gets the pitch, yaw and roll change (may be null).
void BG_RotateViewWithPlatform(PlayerState* ps, const float* angleChange, const float* oldPlatformAngles,
                               float* outViewChange);
// v = v * transpose(axis(newAngles - oldAngles)) * axis(newAngles); a zero
// vector stays.
void BG_RotateVectorWithPlatform(float* v, const float* newAngles, const float* oldAngles);
// The point out of the frame (newOrigin - originChange, newAngles -
// angleChange) into the frame (newOrigin, newAngles).
void BG_MovePointWithPlatform(float* point, const float* newOrigin, const float* newAngles,
                              const float* angleChange, const float* originChange);
