// Movement helpers of the server game for things that are not players:
// the slide move of a box through the world (vehicles, gliding gunners),
// the push of a player by a moving entity, the touch reactions between
// entities, and the gliding of a point or angles toward a goal.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"

struct GameEntity;

// Trace-and-clip passes of one slide move and the planes it remembers; a
// move that needs more planes stops dead.
inline constexpr int32_t G_SLIDE_BUMPS = 4;
inline constexpr int32_t G_SLIDE_MAX_PLANES = 5;
// Gravity of the slide move's gravity flag (units per second squared).
inline constexpr float G_SLIDE_GRAVITY = 800.0f;

// The clipping rule: out = in with its part into the plane of normal removed
// (in and out may be the same vector).
using GClipVelocityFunc = void (*)(const float* in, const float* normal, float* out);

struct GSlideMoveRequest {
  float step;             // seconds
  uint8_t gravity;        // fall by G_SLIDE_GRAVITY over the step
  uint8_t groundPlane;    // the move starts clipped against groundNormal
  uint8_t keepVertical;   // a move stuck in solid keeps its vertical speed
  float* origin;          // moved in place
  float* velocity;        // clipped in place
  const bounds* box;      // centre offset and half sizes around origin
  uint8_t* stuckInSolid;  // optional: 1 when a trace lay wholly in solid
  const float* groundNormal;
  uint16_t passEntityNum;
  int16_t firstTouched;  // out (report form): first entity hit, ENTITYNUM_NONE for none
  uint32_t contentMask;
  GClipVelocityFunc clipVelocity;
};

// Moves origin and velocity through the world over the step; true when the
// move was blocked or clipped. Only the report form writes firstTouched.
bool G_SlideMove(GSlideMoveRequest* request);
bool G_SlideMoveReport(GSlideMoveRequest* request);

// Moves a player that a pusher carries: the player's origin turned about the
// pusher's origin by rotation (angles, degrees) and moved by translation;
// the player's view turns with the yaw. False (nothing changed) when the
// player would end in solid.
bool G_PushPlayer(GameEntity* player, const GameEntity* pusher, const float* translation, const float* rotation);

// How touches reach the entities: each runs the touch of the touched
// entity's handler row (G_GetEntityHandler) with the flag 1, unless a test
// installs its own way here (null restores the handler rows).
using GTouchFunc = void (*)(GameEntity* self, GameEntity* other);
void G_SetTouchFunc(GTouchFunc touch);
// Runs the touch of every trigger entity (contents CONTENTS_TRIGGER) whose
// world box overlaps the entity's.
void G_TouchTriggers(GameEntity* ent);
// Runs the touch reactions between the entity and each entity listed (both
// ways, each entity once; free entities and the entity itself are skipped).
void G_TouchRecordedEntities(GameEntity* ent, int32_t count, const int32_t* entityNums);

// Moves point by at most maxStep along offset and takes that much off the
// offset.
void G_ApproachPoint(float* point, float* offset, float maxStep);
// The same per angle axis with at most maxStep degrees each; the angles are
// kept in [0, 360).
void G_ApproachAngles(float* angles, float* offset, float maxStep);
