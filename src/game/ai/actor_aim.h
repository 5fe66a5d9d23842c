// Aim angles of an actor: pitch and yaw toward a direction or its enemy
// relative to its body, held to (or zeroed outside) its aim limits.
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;

// What the aim-angle question asks: a direction with offsets, and a yaw
// that replaces the actor's own (with useYawOverride).
struct AimRequest {
  float dir[3];
  float pitchOffset;
  float yawOffset;
  float unusedOffset;
  float yawOverride;
  uint8_t useYawOverride;
};

// angles[0] pitch, angles[1] yaw, both in [-180, 180); the caller clears
// them first.
void Actor_GetAimAnglesForDir(const Actor* actor, const AimRequest* request, float* angles);
// Toward the enemy seen within 5 s (or seen now, for one that is no
// sentient) from start; else toward the exposed node the actor stands on,
// else (not in space) toward its look target. `request` is filled when the
// enemy is used.
void Actor_GetAimAnglesToEnemy(Actor* actor, AimRequest* request, const float* start, float* angles);
// zeroOutside: an angle beyond its limits becomes 0 (no clamping).
// Otherwise a dog aiming beyond 65 degrees gets (0, 0); else yaw is held to
// the aim limits (to +-10 while the gun is blocked by a wall) and pitch to
// its limits.
void Actor_ClampAimAngles(const Actor* actor, bool zeroOutside, float* angles);
