// Actor aim angles and their clamps.
#include "game/ai/actor_aim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/ai_sight.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/builtins/g_eye_point.h"
#include "game/g_entity.h"

namespace {

constexpr float STAIRS_PITCH = 40.0f;
constexpr float STAIRS_DOWN_YAW = -12.0f;
constexpr int32_t ENEMY_SEEN_MS = 5000;
constexpr float DOG_AIM_LIMIT = 65.0f;
constexpr float WALL_BLOCKED_YAW = 10.0f;
constexpr uint32_t STAIRS_UP = 1;
constexpr uint32_t STAIRS_DOWN = 2;

// Wraps a yaw or pitch difference to the short way round, so 350 becomes -10; the limit checks in
// Actor_ClampAimAngles compare signed angles and rely on this.
float norm(float a) { return AngleDelta(a, 0.0f); }

// Limits the scripts set may come in either order.
float clampTo(float v, float lo, float hi) { return std::max(lo, std::min(hi, v)); }

bool isExposedKind(const PathNode* node) {
  return node->type == NODE_EXPOSED || node->type == NODE_GUARD || node->type == NODE_EXPOSED_3D;
}

}  // namespace

// Each angle is the body's angle minus the direction's, plus the request's offset, so zero means
// the body already faces along dir. On stairs the pitch shifts by 40 degrees, negative going up
// and positive going down.
void Actor_GetAimAnglesForDir(const Actor* actor, const AimRequest* request, float* angles) {
  float dirAngles[3];
  VecToAngles(request->dir, dirAngles);
  const GameEntity* ent = actor->ent;
  const uint32_t stairs = actor->motion.stairsstate;
  const float s = stairs == STAIRS_UP ? -STAIRS_PITCH : stairs == STAIRS_DOWN ? STAIRS_PITCH : 0.0f;
  angles[0] = norm(ent->currentAngles[0] - dirAngles[0] + request->pitchOffset + s);
  float y;
  if (request->useYawOverride) {
    // An override replaces the body yaw outright, so the pending turn is not added either.
    y = request->yawOverride - dirAngles[1];
  } else {
    // Half of the turn still to come counts already.
    const float t = EntHandle_GetEnt(ent->parent) ? 0.0f : 0.5f * norm(actor->desiredangle - ent->currentAngles[1]);
    // With body yaw 50, desired yaw 90 and a direction yaw of 80, t is 20 and the result is 50 -
    // 80 + 20 = -10. An entity with a parent gets no such lead.
    y = ent->currentAngles[1] - dirAngles[1] + t;
  }
  angles[1] = norm(y + request->yawOffset + (stairs == STAIRS_DOWN ? STAIRS_DOWN_YAW : 0.0f));
}

// Tries the enemy, then the node, then the look-at target. Some paths write only the yaw or
// nothing at all, so angles must hold usable values on entry.
void Actor_GetAimAnglesToEnemy(Actor* actor, AimRequest* request, const float* start, float* angles) {
  GameEntity* ent = actor->ent;
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (enemy && ((enemy->sentient && Actor_SeenWithin(actor, enemy->sentient, ENEMY_SEEN_MS)) ||
                (!enemy->sentient && Actor_CanSeeEntity(actor, enemy)))) {
    float known[3], eye[3];
    Sentient_GetLastKnownPosition(actor->sentient, enemy, known);
    G_GetEyePoint(enemy, eye);
    // Wipes the caller's offsets and yaw override, leaving dir as the only input.
    std::memset(request, 0, sizeof(*request));
    // Adds the eye's offset from the enemy's origin to the last known position, so the aim is at
    // eye height there and not where the enemy stands now.
    for (int32_t k = 0; k < 3; ++k) request->dir[k] = known[k] + (eye[k] - enemy->currentOrigin[k]) - start[k];
    Actor_GetAimAnglesForDir(actor, request, angles);
    return;
  }
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (node && isExposedKind(node)) {
    float o[3];
    Path_GetNodeOrigin(node, o);
    const float d[3] = {ent->currentOrigin[0] - o[0], ent->currentOrigin[1] - o[1], ent->currentOrigin[2] - o[2]};
    // Squared distance: the actor must be within 4 units of the node. Pitch keeps its incoming
    // value.
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 16.0f) {
      angles[1] = norm(ent->currentAngles[1] - Path_GetNodeWorldYaw(node));
      return;
    }
  }
  if (actor->motion.space || !actor->lookAt.hasTarget) return;
  const float* target = actor->lookAt.target;
  const float dir[3] = {target[0] - start[0], target[1] - start[1], target[2] - start[2]};
  float look[3];
  VecToAngles(dir, look);
  angles[1] = norm(ent->currentAngles[1] - look[1]);
  // Only a swimmer's pitch is measured from its body; for others it is measured from level.
  angles[0] = norm((actor->motion.swimmer ? ent->currentAngles[0] : 0.0f) - look[0]);
}

// With zeroOutside, an axis beyond its limit drops to zero independently of the other, and the dog
// and wall rules below are not reached.
void Actor_ClampAimAngles(const Actor* actor, bool zeroOutside, float* angles) {
  if (zeroOutside) {
    if (angles[1] > actor->rightaimlimit || angles[1] < actor->leftaimlimit) angles[1] = 0.0f;
    if (angles[0] > actor->upaimlimit || angles[0] < actor->downaimlimit) angles[0] = 0.0f;
    return;
  }
  // One axis past 65 degrees zeroes both, so a dog at yaw 70 and pitch 10 ends at 0, 0.
  if (actor->species == AI_SPECIES_DOG && (std::fabs(angles[1]) > DOG_AIM_LIMIT || std::fabs(angles[0]) > DOG_AIM_LIMIT)) {
    angles[0] = angles[1] = 0.0f;
    return;
  }
  // The 10 degree range stands in for the actor's own yaw limits; pitch still uses its own.
  if (actor->gunblockedbywall) angles[1] = clampTo(angles[1], -WALL_BLOCKED_YAW, WALL_BLOCKED_YAW);
  else angles[1] = clampTo(angles[1], actor->leftaimlimit, actor->rightaimlimit);
  angles[0] = clampTo(angles[0], actor->downaimlimit, actor->upaimlimit);
}
