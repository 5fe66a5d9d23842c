// Actor orientation: desired angles from the orientation mode, the turn at
// the turn rate, look angles, relative direction, face node and look-at.
#include "game/ai/actor_orient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/dobj_pool.h"
#include "anim/xanim_actor_services.h"
#include "bgame/bg_helpers.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_geom.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_traces.h"

namespace {

// Turn rates are in degrees per millisecond: a rate of 0.3 allows 0.3 * 50 = 15 degrees in one
// frame.
constexpr float FRAME_MS = 50.0f;
// Rows: previous relative direction 0 .. 4; (front cosine, back cosine).
constexpr float RELDIR_THRESHOLDS[5][2] = {
    {0.766f, -0.643f}, {0.643f, -0.643f}, {0.866f, -0.766f}, {0.866f, -0.766f}, {0.766f, -0.5f},
};
constexpr float STRAFE_LEAD = 15.0f;
constexpr float GUN_CHECK_NEAR_GOAL = 32.0f;
constexpr float GUN_CHECK_LENGTH = 40.0f;
constexpr uint32_t GUN_CHECK_MASK = 0x801811u;
constexpr int32_t LOST_ENEMY_HOLD_MS = 10000;
constexpr uint32_t NODE_FLAG_FACE_YAW = 0x80000u;

float dot2(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1]; }
float len2(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }
// A zero vector is left untouched and reported as false, so callers can drop a direction that does
// not exist instead of dividing by zero.
bool normalize2(float* v) {
  const float l = len2(v);
  if (l == 0.0f) return false;
  v[0] /= l;
  v[1] /= l;
  return true;
}
float planarDistSq(const float* a, const float* b) {
  const float d[2] = {a[0] - b[0], a[1] - b[1]};
  return dot2(d, d);
}

// Accepts null, which lets callers pass a claimed node without testing it first.
bool isSideCover(const PathNode* node) {
  return node && (node->type == NODE_COVER_RIGHT || node->type == NODE_COVER_LEFT ||
                  node->type == NODE_COVER_RIGHT_3D || node->type == NODE_COVER_LEFT_3D);
}

PathNode* claimedNode(const Actor* actor) { return actor->sentient ? actor->sentient->node : nullptr; }

GameEntity* enemyOf(const Actor* actor) { return actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr; }

// A sentient is aimed at by its eyes, anything else by its origin.
void enemyAimPoint(const GameEntity* enemy, float* out) {
  if (enemy->sentient) {
    Sentient_GetEyePosition(enemy->sentient, out);
  } else {
    std::memcpy(out, enemy->currentOrigin, 3 * sizeof(float));
  }
}

// Makes the present body angles the desired ones, so the yaw and pitch turn that follows has
// nothing left to do.
void keepCurrent(Actor* actor, ActorOrient* record) {
  actor->facemotion = 0;
  const GameEntity* ent = actor->ent;
  Actor_SetOrientAngles(record, ent->currentAngles[0], ent->currentAngles[1], true);
}

// A plain sum, not an average, because callers use its direction and not its length. Opposite
// entries cancel out, and callers treat a zero sum as no usable motion.
void moveHistorySum(const Actor* actor, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  for (int32_t i = 0; i < ACTOR_MOVE_HISTORY_SIZE; ++i) {
    for (int k = 0; k < 3; ++k) out[k] += actor->moveHistory[i][k];
  }
}

// The direction is copied first because the conversion to world space works in place and must not
// alter the path's own copy.
void lookaheadWorldDir(const Actor* actor, float* out) {
  std::memcpy(out, actor->path.lookaheadDir, 3 * sizeof(float));
  Path_DirLocalToWorld(&actor->path, out);
}

// ---- quaternions (x, y, z, w) ----
void anglesToQuat(const float* angles, float* q) {
  float axis[3][3];
  AnglesToAxis(angles, axis);
  // Each branch divides by a value built from the largest available term, which keeps the divisor
  // away from zero. A yaw of 180 has the diagonal (-1, -1, 1) and trace -1, so the last branch
  // runs with s = 4 and gives z = 1, w = 0; the first formula would take the square root of 0 and
  // divide by it.
  const float trace = axis[0][0] + axis[1][1] + axis[2][2];
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q[3] = 0.25f * s;
    q[0] = (axis[1][2] - axis[2][1]) / s;
    q[1] = (axis[2][0] - axis[0][2]) / s;
    q[2] = (axis[0][1] - axis[1][0]) / s;
  } else if (axis[0][0] > axis[1][1] && axis[0][0] > axis[2][2]) {
    const float s = std::sqrt(1.0f + axis[0][0] - axis[1][1] - axis[2][2]) * 2.0f;
    q[3] = (axis[1][2] - axis[2][1]) / s;
    q[0] = 0.25f * s;
    q[1] = (axis[1][0] + axis[0][1]) / s;
    q[2] = (axis[2][0] + axis[0][2]) / s;
  } else if (axis[1][1] > axis[2][2]) {
    const float s = std::sqrt(1.0f + axis[1][1] - axis[0][0] - axis[2][2]) * 2.0f;
    q[3] = (axis[2][0] - axis[0][2]) / s;
    q[0] = (axis[1][0] + axis[0][1]) / s;
    q[1] = 0.25f * s;
    q[2] = (axis[2][1] + axis[1][2]) / s;
  } else {
    const float s = std::sqrt(1.0f + axis[2][2] - axis[0][0] - axis[1][1]) * 2.0f;
    q[3] = (axis[0][1] - axis[1][0]) / s;
    q[0] = (axis[2][0] + axis[0][2]) / s;
    q[1] = (axis[2][1] + axis[1][2]) / s;
    q[2] = 0.25f * s;
  }
}

// Expects a unit quaternion and uses the same axis rows as anglesToQuat, so the two undo each
// other. A quaternion and its negative give the same angles.
void quatToAngles(const float* q, float* angles) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  float axis[3][3];
  axis[0][0] = 1 - 2 * (y * y + z * z);
  axis[0][1] = 2 * (x * y + w * z);
  axis[0][2] = 2 * (x * z - w * y);
  axis[1][0] = 2 * (x * y - w * z);
  axis[1][1] = 1 - 2 * (x * x + z * z);
  axis[1][2] = 2 * (y * z + w * x);
  axis[2][0] = 2 * (x * z + w * y);
  axis[2][1] = 2 * (y * z - w * x);
  axis[2][2] = 1 - 2 * (x * x + y * y);
  AxisToAngles(axis, angles);
}

// Turns about one axis through the shortest rotation instead of handling yaw and pitch apart, so
// roll is turned too and no angle is limited on its own.
void turnFree(Actor* actor, const float* desired) {
  GameEntity* ent = actor->ent;
  float from[4];
  float to[4];
  anglesToQuat(ent->currentAngles, from);
  anglesToQuat(desired, to);
  // q = to x conjugate(from)
  const float c[4] = {-from[0], -from[1], -from[2], from[3]};
  float q[4] = {
      to[3] * c[0] + to[0] * c[3] + to[1] * c[2] - to[2] * c[1],
      to[3] * c[1] - to[0] * c[2] + to[1] * c[3] + to[2] * c[0],
      to[3] * c[2] + to[0] * c[1] - to[1] * c[0] + to[2] * c[3],
      to[3] * c[3] - to[0] * c[0] - to[1] * c[1] - to[2] * c[2],
  };
  const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (n > 0.0f) {
    for (float& v : q) v /= n;
  }
  // The absolute value picks the shorter way round, since q and -q are the same rotation: w of
  // 0.7071 or -0.7071 both give 90 degrees. The clamp keeps rounding from pushing acos out of its
  // domain.
  const float angle = 2.0f * std::acos(std::clamp(std::fabs(q[3]), 0.0f, 1.0f));
  const float step = actor->turnrate * FRAME_MS * M_PI_F / 180.0f;
  // Also catches an angle of 0 for any turn rate of 0 or more, so the division by the angle below
  // cannot meet zero. Copying the desired angles ends the turn exactly, without rounding from the
  // quaternions.
  if (step >= angle) {
    for (int k = 0; k < 3; ++k) ent->currentAngles[k] = Actor_NormalizeAngle(desired[k]);
    return;
  }
  // Spherical interpolation from `from` toward `to` by step / angle.
  float cosom = from[0] * to[0] + from[1] * to[1] + from[2] * to[2] + from[3] * to[3];
  float target[4] = {to[0], to[1], to[2], to[3]};
  // Negating the target keeps its rotation but makes the interpolation take the short arc,
  // matching the angle measured above.
  if (cosom < 0.0f) {
    cosom = -cosom;
    for (float& v : target) v = -v;
  }
  const float t = step / angle;
  float s0 = 1.0f - t;
  float s1 = t;
  // Nearly equal rotations keep the linear weights, because the sine below would be close to zero.
  // Otherwise, for a step of 15 in a turn of 60 degrees, t is 0.25 and omega, the half angle, is
  // 30 degrees: the weights become about 0.765 and 0.261.
  if (cosom < 0.9999f) {
    const float omega = std::acos(cosom);
    const float sinom = std::sin(omega);
    s0 = std::sin((1.0f - t) * omega) / sinom;
    s1 = std::sin(t * omega) / sinom;
  }
  float r[4];
  for (int k = 0; k < 4; ++k) r[k] = s0 * from[k] + s1 * target[k];
  float angles[3];
  quatToAngles(r, angles);
  for (int k = 0; k < 3; ++k) ent->currentAngles[k] = Actor_NormalizeAngle(angles[k]);
}

// Sets the raw yaw too, so that the look angles follow the body; both pitches stay as they were.
void faceDir2(ActorOrient* record, const float* dir2) {
  const float d[3] = {dir2[0], dir2[1], 0.0f};
  Actor_SetOrientYaw(record, VecToYaw(d));
  record->rawYaw = record->yaw;
}

// The first node along the path from the lookahead toward the goal whose
// node sees the node the enemy was last known at.
PathNode* nodeAlongPathSeeing(const Actor* actor, const PathNode* enemyNode) {
  const ActorPath& path = actor->path;
  // The walk goes down to index 0, the goal. Before a lookahead has been passed it starts at the
  // path's first point, and the loop's minimum keeps a larger lookahead index inside the points.
  // An empty path runs no step and gives null.
  const int32_t from = path.flags & PATH_LOOKAHEAD_EVER_PASSED ? path.lookaheadIndex : path.pointCount - 1;
  for (int32_t i = std::min<int32_t>(from, path.pointCount - 1); i >= 0; --i) {
    PathNode* node = Path_NodeFromIndex(path.points[i].node);
    if (node && Path_NodesVisible(node, enemyNode)) return node;
  }
  return nullptr;
}

void faceNodeAt(Actor* actor, ActorOrient* record, const PathNode* node) {
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  const float* from = actor->ent->currentOrigin;
  const float d[3] = {origin[0] - from[0], origin[1] - from[1], 0.0f};
  // Closer than one unit the direction is mostly noise, so the desired angles are kept.
  if (d[0] * d[0] + d[1] * d[1] < 1.0f) return;
  Actor_SetOrientAngles(record, 0.0f, VecToYaw(d), false);
}

// A moving actor that has lost sight of its enemy: near the end of a short
// path it faces the goal; some time into the path it faces where the enemy
// may show up again.
void faceLostEnemyWhileMoving(Actor* actor, ActorOrient* record, const GameEntity* enemy, const SentientInfo* info,
                              const float* known) {
  const int32_t now = G_GetTime();
  const ActorPath& path = actor->path;
  const float* origin = actor->ent->currentOrigin;
  // Needs both: within 64 units of the end and no further path point ahead. It returns even when
  // the end is too close to give a direction, so the enemy searches below are skipped here.
  if (planarDistSq(path.endPos, origin) <= 64.0f * 64.0f && Path_LookaheadAtEnd(&path)) {
    const float d[3] = {path.endPos[0] - origin[0], path.endPos[1] - origin[1], 0.0f};
    if (d[0] * d[0] + d[1] * d[1] > 1.0f) Actor_SetOrientAngles(record, 0.0f, VecToYaw(d), false);
    return;
  }
  // Keeps the current desired angles for the first 300 ms of a path and until 501 ms after the
  // last sighting, so a brief loss of sight does not turn the actor.
  if (now - path.buildTime <= 300 || now - info->lastSeenTime < 501) return;
  float lookahead[3];
  lookaheadWorldDir(actor, lookahead);
  for (int k = 0; k < 3; ++k) lookahead[k] = origin[k] + lookahead[k] * path.lookaheadDist;
  const float toActor = planarDistSq(known, origin);
  // The enemy counts as ahead when moving on brings the actor nearer its last known place. With
  // the actor at 0, the path's end at 100 and the enemy known at 80, 20 squared is less than 80
  // squared, so it is ahead.
  const bool ahead = planarDistSq(known, path.endPos) < toActor || planarDistSq(known, lookahead) < toActor;
  const PathNode* enemyNode = info->knownNode;
  if (ahead && enemyNode) {
    if (const PathNode* node = nodeAlongPathSeeing(actor, enemyNode)) {
      faceNodeAt(actor, record, node);
      return;
    }
  }
  (void)enemy;
  // Reached when the enemy is not ahead, its node is unknown, or no path node sees that node.
  if (Actor_UpdateFaceNode(actor)) {
    Actor_SetOrientAngles(record, actor->faceNodeAngles[0], actor->faceNodeAngles[1], false);
    const PathNode* node = Path_NodeFromIndex(actor->faceNode - 1);
    float nodeOrigin[3];
    if (node) {
      Path_GetNodeOrigin(node, nodeOrigin);
      if (planarDistSq(nodeOrigin, origin) <= 32.0f * 32.0f) {
        if (actor->faceNodeRetryAfter > now) actor->faceNodeRetryAfter = now;
        if (actor->faceNodeKeepUntil > now) actor->faceNodeRetryAfter = now;
      }
    }
  }
}

}  // namespace

// Brings an angle into 0 up to but not including 360: -90 becomes 270. The last test is needed
// because a tiny negative remainder plus 360 can round to exactly 360.
float Actor_NormalizeAngle(float a) {
  float r = std::fmod(a, 360.0f);
  if (r < 0.0f) r += 360.0f;
  if (r >= 360.0f) r -= 360.0f;
  return r;
}

// A script record with a mode set overrides the code's. Turning and looking both ask here, so they
// follow the same record within a frame.
ActorOrient* Actor_GetActiveOrient(Actor* actor) {
  return actor->scriptOrient.mode != ACTOR_ORIENT_NONE ? &actor->scriptOrient : &actor->codeOrient;
}

void Actor_SetOrientMode(Actor* actor, int32_t mode) { actor->codeOrient.mode = mode; }

// The raw angles drive the look, the others the body. Without withPitch a pitch of 20 is kept as
// rawPitch while the body's pitch becomes 0, so the actor looks up but stands upright. Roll is not
// touched.
void Actor_SetOrientAngles(ActorOrient* record, float pitch, float yaw, bool withPitch) {
  record->rawPitch = Actor_NormalizeAngle(pitch);
  record->rawYaw = Actor_NormalizeAngle(yaw);
  record->yaw = Actor_NormalizeAngle(yaw);
  record->pitch = withPitch ? Actor_NormalizeAngle(pitch) : 0.0f;
}

void Actor_SetOrientAngles3(ActorOrient* record, const float* angles) {
  record->rawPitch = Actor_NormalizeAngle(angles[0]);
  record->rawYaw = Actor_NormalizeAngle(angles[1]);
  record->pitch = Actor_NormalizeAngle(angles[0]);
  record->yaw = Actor_NormalizeAngle(angles[1]);
  record->roll = Actor_NormalizeAngle(angles[2]);
}

// Leaves the raw yaw alone; a caller that wants the look to follow must copy it over afterwards.
void Actor_SetOrientYaw(ActorOrient* record, float yaw) { record->yaw = Actor_NormalizeAngle(yaw); }

void Actor_SetOrientDir(ActorOrient* record, const float* dir, bool withPitch) {
  float angles[3];
  VecToAngles(dir, angles);
  Actor_SetOrientAngles(record, angles[0], angles[1], withPitch);
}

// Clears pitch and roll as well, so a caller that wants to keep the pitch must read it before this
// call and set it again after.
void Actor_SetEntityYaw(Actor* actor, float yaw) {
  GameEntity* ent = actor->ent;
  ent->currentAngles[0] = 0.0f;
  ent->currentAngles[1] = Actor_NormalizeAngle(yaw);
  ent->currentAngles[2] = 0.0f;
}

void Actor_SetEntityPitch(Actor* actor, float pitch) { actor->ent->currentAngles[0] = Actor_NormalizeAngle(pitch); }

// The three look vectors are rebuilt with the angles, so code that reads lookforward agrees with
// lookYaw.
void Actor_SetLookAngles(Actor* actor, float pitch, float yaw) {
  actor->lookPitch = Actor_NormalizeAngle(pitch);
  actor->lookYaw = Actor_NormalizeAngle(yaw);
  const float angles[3] = {actor->lookPitch, actor->lookYaw, 0.0f};
  AngleVectors(angles, actor->lookforward, actor->lookright, actor->lookup);
}

// ---- per frame ------------------------------------------------------------------

void Actor_RotateOrientation(Actor* actor, float pitchDelta, float yawDelta) {
  // Both records are rotated, the idle one too, so a later switch between script and code does not
  // bring back an angle from before the rotation.
  for (ActorOrient* r : {&actor->codeOrient, &actor->scriptOrient}) {
    const int32_t mode = r->mode;
    Actor_SetOrientAngles(r, r->rawPitch + pitchDelta, r->yaw + yawDelta, actor->motion.swimmer != 0);
    r->mode = mode;
  }
  GameEntity* ent = actor->ent;
  // Read first because setting the yaw clears it. A body that does not swim is left with pitch 0.
  const float pitch = ent->currentAngles[0];
  Actor_SetEntityYaw(actor, ent->currentAngles[1] + yawDelta);
  if (actor->motion.swimmer) Actor_SetEntityPitch(actor, pitch + pitchDelta);
  Actor_SetLookAngles(actor, actor->lookPitch + pitchDelta, actor->lookYaw + yawDelta);
}

// Writes the desired angles into the active record and moves nothing. The hold modes and modes
// without a case leave the angles as last set, which is what keeps the actor facing the same way.
void Actor_UpdateDesiredAngles(Actor* actor) {
  ActorOrient* record = Actor_GetActiveOrient(actor);
  switch (record->mode) {
    case ACTOR_ORIENT_HOLD_SET:
    case ACTOR_ORIENT_HOLD:
      actor->facemotion = 0;
      break;
    case ACTOR_ORIENT_MOTION:
      Actor_FaceMotion(actor, record);
      break;
    case ACTOR_ORIENT_ENEMY:
      Actor_FaceEnemy(actor, record);
      break;
    case ACTOR_ORIENT_ENEMY_OR_MOTION:
      if (Actor_PreferMotionOverEnemy(actor)) {
        Actor_FaceMotion(actor, record);
      } else {
        Actor_FaceEnemy(actor, record);
      }
      break;
    case ACTOR_ORIENT_GOAL:
      Actor_FaceGoal(actor, record);
      break;
    default:
      break;
  }
}

void Actor_TurnToDesired(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent) return;
  const ActorOrient* record = Actor_GetActiveOrient(actor);
  // Despite its name, desiredYaw holds the yaw in its first element and the pitch in its second
  // here.
  actor->desiredYaw[1] = record->pitch;
  actor->desiredangle = record->yaw;
  actor->desiredYaw[0] = record->yaw;
  actor->desiredRoll = record->roll;
  // The free turn sets all three angles itself, so the per-angle limits and the turn fade below do
  // not apply to it.
  if (actor->freeOrientation) {
    const float desired[3] = {record->pitch, record->yaw, record->roll};
    turnFree(actor, desired);
    return;
  }
  // While the fade timer runs it replaces the yaw rate; pitch keeps the normal turn rate.
  const float yawRate = BG_FadeTimerIsOn(&actor->turnFade, G_GetTime()) ? ACTOR_TURN_FADE_RATE : actor->turnrate;
  const float yawLimit = FRAME_MS * yawRate;
  const float pitchLimit = FRAME_MS * actor->turnrate;
  // With a body yaw of 10, a desired yaw of 40 and a rate of 0.3, the limit is 15: the body
  // reaches 25 this frame and 40 the next.
  const float yawDelta = std::clamp(AngleDelta(record->yaw, ent->currentAngles[1]), -yawLimit, yawLimit);
  const float pitchDelta = std::clamp(AngleDelta(record->pitch, ent->currentAngles[0]), -pitchLimit, pitchLimit);
  // The pitch has to be saved before the yaw is set, or the pitch step would be added to 0.
  const float pitch = ent->currentAngles[0];
  Actor_SetEntityYaw(actor, ent->currentAngles[1] + yawDelta);
  Actor_SetEntityPitch(actor, pitch + pitchDelta);
}

// Follows the raw angles at a fixed step per call, so the look can lead or lag the body, whose
// speed depends on the turn rate.
void Actor_UpdateLookAngles(Actor* actor) {
  const ActorOrient* record = Actor_GetActiveOrient(actor);
  const float dp = std::clamp(AngleDelta(record->rawPitch, actor->lookPitch), -ACTOR_LOOK_MAX_STEP, ACTOR_LOOK_MAX_STEP);
  const float dy = std::clamp(AngleDelta(record->rawYaw, actor->lookYaw), -ACTOR_LOOK_MAX_STEP, ACTOR_LOOK_MAX_STEP);
  Actor_SetLookAngles(actor, actor->lookPitch + dp, actor->lookYaw + dy);
}

// The order matters: the turn and the look read the angles the first call writes, while the facing
// modes in that call still see last frame's look vectors.
void Actor_UpdateOrientation(Actor* actor) {
  Actor_UpdateDesiredAngles(actor);
  Actor_TurnToDesired(actor);
  Actor_UpdateLookAngles(actor);
}

// Hands facing back to the code without a jump: the code record takes over the script's mode and
// angles. With no script facing set, the script record copies the code's instead, so a locked
// orientation carries on from the present facing.
void Actor_ReleaseScriptOrient(Actor* actor) {
  if (actor->scriptOrient.mode != ACTOR_ORIENT_NONE) {
    actor->codeOrient = actor->scriptOrient;
    if (actor->scriptedarrivalent && actor->codeOrient.mode == ACTOR_ORIENT_MOTION) {
      if (const GameEntity* arrival = EntHandle_GetEnt(actor->scriptedarrivalent)) {
        float forward[3];
        AngleVectors(arrival->currentAngles, forward, nullptr, nullptr);
        // Facing motion works from the move history, so every entry is overwritten with the
        // arrival's forward; otherwise the actor would turn back toward its old direction of
        // travel.
        for (auto& dir : actor->moveHistory) std::memcpy(dir, forward, sizeof(forward));
      }
    }
  } else {
    actor->scriptOrient = actor->codeOrient;
  }
  // Clearing the mode makes the code record active again. When the orientation is locked the
  // script record stays in force.
  if (!actor->lockorientation) actor->scriptOrient.mode = ACTOR_ORIENT_NONE;
}

// ---- facing modes -------------------------------------------------------------------

void Actor_FaceMotion(Actor* actor, ActorOrient* record) {
  // Set before the early returns, so it stays 1 even when no angle is chosen; the paths through
  // Actor_FaceGoal and keepCurrent put it back to 0.
  actor->facemotion = 1;
  if (!Actor_HasPath(actor) || actor->animMode != 1) return;
  if (Actor_ShouldFaceCoverNode(actor)) {
    Actor_FaceGoal(actor, record);
    return;
  }
  const bool lookahead = actor->movemode != 0 && AI_IsHumanCivilianOrMechSpecies(actor->species) &&
                         actor->goingtoruntopos == 0;
  if (lookahead) {
    float dir[3];
    lookaheadWorldDir(actor, dir);
    // On the last stretch, with the goal behind the look direction, the actor keeps its facing and
    // backs in instead of turning round for less than 60 units.
    if (Path_LookaheadAtEnd(&actor->path) && actor->path.lookaheadDist < 60.0f &&
        dot2(dir, actor->lookforward) < 0.0f) {
      keepCurrent(actor, record);
      return;
    }
  }
  float m[3];
  moveHistorySum(actor, m);
  if (m[0] == 0.0f && m[1] == 0.0f && m[2] == 0.0f) return;
  // In move mode 0, motion within about 26 degrees of the desired yaw (cosine 0.9) is treated as
  // the same direction, and the body stops where it is instead of chasing small changes.
  if (actor->movemode == 0) {
    float u[2] = {m[0], m[1]};
    const float yaw = record->yaw * DEG2RAD;
    const float f[2] = {std::cos(yaw), std::sin(yaw)};
    if (normalize2(u) && dot2(u, f) >= 0.9f) {
      keepCurrent(actor, record);
      return;
    }
  }
  float angles[3];
  VecToAngles(m, angles);
  Actor_SetOrientAngles(record, angles[0], angles[1], actor->motion.swimmer != 0);
}

void Actor_FaceEnemy(Actor* actor, ActorOrient* record) {
  // The cases run from strongest to weakest claim: a cover node about to be reached, then no
  // enemy, then an enemy out of sight, and last an enemy to aim at.
  if (Actor_ShouldFaceCoverNode(actor)) {
    Actor_FaceGoal(actor, record);
    return;
  }
  actor->facemotion = 0;
  GameEntity* enemy = enemyOf(actor);
  if (!enemy) {
    Actor_FaceNode(actor, record);
    return;
  }
  // Stays null when either side has no sentient. Such an enemy skips the visibility cases and is
  // aimed at directly, and the wall check is skipped for it.
  const SentientInfo* info =
      enemy->sentient && actor->sentient ? Sentient_GetInfo(actor->sentient, enemy->sentient) : nullptr;
  if (info && !info->visible) {
    float known[3];
    Sentient_GetLastKnownPosition(actor->sentient, enemy, known);
    if (!AI_IsHumanCivilianOrMechSpecies(actor->species)) {
      Actor_FaceWhileMoving(actor, record, known, true);
    } else if (info->lastSeenTime == 0) {
      Actor_FaceNode(actor, record);
    } else if (!Actor_HasPath(actor)) {
      // A standing actor holds its facing for 10 seconds after losing sight, then starts looking
      // for a node to watch.
      if (G_GetTime() - info->lastSeenTime > LOST_ENEMY_HOLD_MS) Actor_FaceNode(actor, record);
    } else {
      faceLostEnemyWhileMoving(actor, record, enemy, info, known);
    }
    return;
  }
  float aim[3];
  enemyAimPoint(enemy, aim);
  Actor_FaceWhileMoving(actor, record, aim, !info);
}

// While moving, the body is not simply turned to the point: the angle between travel and point
// selects front, left, right or back, and the facing follows from that. It also records the chosen
// direction and the previous one.
void Actor_FaceWhileMoving(Actor* actor, ActorOrient* record, const float* point, bool skipWallCheck) {
  const GameEntity* ent = actor->ent;
  const float* origin = ent->currentOrigin;
  // Without a path, or for other species, there is no strafing: the body faces the point itself,
  // and relativedir is left alone.
  if (!Actor_HasPath(actor) || !AI_IsHumanCivilianOrMechSpecies(actor->species)) {
    const float d[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    if (d[0] * d[0] + d[1] * d[1] < 1.0f) return;
    float angles[3];
    VecToAngles(d, angles);
    Actor_SetOrientAngles(record, angles[0], angles[1], actor->motion.swimmer != 0);
    return;
  }
  float l[3];
  lookaheadWorldDir(actor, l);
  float f[2] = {l[0], l[1]};
  if (!actor->moveByScriptDir) {
    float m[3];
    moveHistorySum(actor, m);
    float mm[2] = {m[0], m[1]};
    float ll[2] = {l[0], l[1]};
    const bool haveM = normalize2(mm);
    normalize2(ll);
    // The recent motion is smoother than the lookahead, so it is preferred while the two lie
    // within about 45 degrees. Beyond that the path has turned a corner and the history lags
    // behind.
    if (haveM && dot2(mm, ll) >= 0.707f) {
      f[0] = mm[0];
      f[1] = mm[1];
    }
  }
  if (!normalize2(f)) return;
  float s[2] = {origin[0], origin[1]};
  // The point is judged from 15 units ahead, where the body is about to be. Near the end of the
  // path the lead is dropped, as it would lie beyond the goal.
  if (planarDistSq(actor->path.endPos, origin) > STRAFE_LEAD * STRAFE_LEAD) {
    s[0] += STRAFE_LEAD * f[0];
    s[1] += STRAFE_LEAD * f[1];
  }
  float d[2] = {point[0] - s[0], point[1] - s[1]};
  if (!normalize2(d)) return;
  const float c = dot2(d, f);
  // Clamped because the threshold table has five rows and this indexes it.
  const uint8_t prev = std::min<uint8_t>(actor->relativedir, 4);
  actor->prevRelativeDir = actor->relativedir;
  const float sFrom[3] = {s[0], s[1], origin[2]};
  float facing[2];
  // The limits depend on the previous direction, which keeps an actor near a boundary from
  // flickering between two facings. A cosine of 0.8 is front when coming from row 0 (limit 0.766)
  // but a side when coming from row 2 (limit 0.866).
  if (c > RELDIR_THRESHOLDS[prev][0]) {
    actor->relativedir = ACTOR_RELDIR_FRONT;
    facing[0] = d[0];
    facing[1] = d[1];
    // The result is not needed here: the call matters for the gunblockedbywall mark it leaves, and
    // the facing stays on the point.
    if (!skipWallCheck) Actor_CheckGunBlocked(actor, sFrom, d);
  } else if (c > RELDIR_THRESHOLDS[prev][1]) {
    // The sign of the cross product tells the side. Moving along (1, 0) with the point toward (0,
    // 1) gives 1, so left, and the body faces (0, 1), square to its travel.
    const bool ccw = f[0] * d[1] - f[1] * d[0] > 0.0f;
    if (ccw) {
      actor->relativedir = ACTOR_RELDIR_LEFT;
      facing[0] = -f[1];
      facing[1] = f[0];
    } else {
      actor->relativedir = ACTOR_RELDIR_RIGHT;
      facing[0] = f[1];
      facing[1] = -f[0];
    }
    // With a wall in the way of a sideways gun, the actor lines up with its travel instead,
    // forward if the point is at all ahead, else backward.
    if (!skipWallCheck && Actor_CheckGunBlocked(actor, sFrom, d)) {
      if (c > 0.0f) {
        actor->relativedir = ACTOR_RELDIR_FRONT;
        facing[0] = f[0];
        facing[1] = f[1];
      } else {
        actor->relativedir = ACTOR_RELDIR_BACK;
        facing[0] = -f[0];
        facing[1] = -f[1];
      }
    }
  } else {
    // Faces exactly against the travel, not at the point, so the body walks straight backward.
    actor->relativedir = ACTOR_RELDIR_BACK;
    facing[0] = -f[0];
    facing[1] = -f[1];
    if (!skipWallCheck) Actor_CheckGunBlocked(actor, sFrom, d);
  }
  faceDir2(record, facing);
}

void Actor_FacePoint(Actor* actor, ActorOrient* record, const float* point) {
  const float* origin = actor->ent->currentOrigin;
  const float d[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
  // A point straight above or below gives no usable yaw, so the desired angles stay.
  if (d[0] * d[0] + d[1] * d[1] < 1.0f) return;
  float angles[3];
  VecToAngles(d, angles);
  Actor_SetOrientAngles(record, angles[0], angles[1], false);
}

// Sets gunblockedbywall on a hit and does not clear it otherwise. Returns false untested within 32
// units of the path's end, unless the actor is going to a run-to position.
bool Actor_CheckGunBlocked(Actor* actor, const float* from, const float* dir2) {
  const GameEntity* ent = actor->ent;
  if (Actor_HasPath(actor) && !actor->goingtoruntopos &&
      planarDistSq(actor->path.endPos, ent->currentOrigin) <= GUN_CHECK_NEAR_GOAL * GUN_CHECK_NEAR_GOAL)
    return false;
  float eye[3];
  Actor_GetEyeOffset(eye);
  // The height comes from the entity, 5 below the eyes; the z of the passed point is not used. The
  // trace is level.
  const float start[3] = {from[0], from[1], ent->currentOrigin[2] + eye[2] - 5.0f};
  const float end[3] = {start[0] + dir2[0] * GUN_CHECK_LENGTH, start[1] + dir2[1] * GUN_CHECK_LENGTH, start[2]};
  const bounds box{{0.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 10.0f}};
  TraceResult tr{};
  tr.fraction = 1.0f;
  G_TraceCapsule(&tr, start, end, &box, static_cast<int32_t>(ent->number), static_cast<int32_t>(GUN_CHECK_MASK));
  // A trace that begins inside something counts as blocked too, whatever its fraction.
  if (tr.fraction < 1.0f || tr.startSolid) {
    actor->gunblockedbywall = 1;
    return true;
  }
  return false;
}

bool Actor_PreferMotionOverEnemy(Actor* actor) {
  if (!Actor_HasPath(actor)) return false;
  const ActorPath& path = actor->path;
  // A path whose build time still lies ahead and an actor without planar speed mean the move has
  // not begun, so there is no motion to face.
  if (path.buildTime > G_GetTime() && actor->motion.velocity[0] == 0.0f && actor->motion.velocity[1] == 0.0f)
    return false;
  GameEntity* enemy = enemyOf(actor);
  if (!enemy || actor->motion.stairsstate != 0) return true;
  // A path of 64 units or less, measured in a straight line from start to end, is short enough to
  // walk while facing the enemy.
  if (planarDistSq(path.endPos, path.buildStart) <= 64.0f * 64.0f) return false;
  // True when the traversal is the next point to reach, since points count down toward the goal.
  // Within 64 units the actor faces its motion so that it arrives lined up.
  if (Path_HasTraversal(&path) && path.traversalIndex == path.pointCount - 1) {
    float p[3];
    Path_GetPoint(&path, path.traversalIndex, p);
    if (planarDistSq(p, actor->ent->currentOrigin) <= 64.0f * 64.0f) return true;
  }
  const SentientInfo* info =
      enemy->sentient && actor->sentient ? Sentient_GetInfo(actor->sentient, enemy->sentient) : nullptr;
  if (info && !info->visible) return true;
  float known[3];
  Sentient_GetLastKnownPosition(actor->sentient, enemy, known);
  const float d[3] = {known[0] - actor->ent->currentOrigin[0], known[1] - actor->ent->currentOrigin[1],
                      known[2] - actor->ent->currentOrigin[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > actor->maxfaceenemydist;
}

bool Actor_ShouldFaceCoverNode(Actor* actor) {
  if (!Actor_HasPath(actor) || !AI_IsHumanCivilianOrMechSpecies(actor->species) || actor->usecombatscriptatcover)
    return false;
  const PathNode* node = claimedNode(actor);
  if (!isSideCover(node)) return false;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  // An exact comparison of the bytes: the path must end on the claimed node itself, and one ending
  // slightly beside it does not count.
  if (std::memcmp(origin, actor->path.endPos, sizeof(origin)) != 0) return false;
  // The reach is wider once no path point lies between, and halved while the path may still bend.
  const float near = Path_LookaheadAtEnd(&actor->path) ? 64.0f : 32.0f;
  if (planarDistSq(origin, actor->ent->currentOrigin) > near * near) return false;
  const GameEntity* enemy = enemyOf(actor);
  if (!enemy) return true;
  float forward[2];
  Path_GetNodeWorldForward(node, forward);
  const float to[2] = {enemy->currentOrigin[0] - origin[0], enemy->currentOrigin[1] - origin[1]};
  // Refuses when the enemy is behind the node's front: with forward (1, 0) and the enemy at offset
  // (-10, 50) the product is -10.
  return dot2(forward, to) >= 0.0f;
}

void Actor_FaceGoal(Actor* actor, ActorOrient* record) {
  actor->facemotion = 0;
  const PathNode* node = claimedNode(actor);
  // Without a claimed node that asks for its yaw, the angles stay as they are, though facemotion
  // is already cleared.
  if (!node || !(node->spawnflags & NODE_FLAG_FACE_YAW)) return;
  Actor_SetOrientYaw(record, Path_NodeFacingYaw(node));
  record->rawYaw = record->yaw;
  // A swimmer pitches along its recent motion while its yaw follows the node.
  if (actor->motion.swimmer) {
    float m[3];
    moveHistorySum(actor, m);
    if (m[0] != 0.0f || m[1] != 0.0f || m[2] != 0.0f) record->pitch = Actor_NormalizeAngle(VecToPitch(m));
  }
}

void Actor_FaceNode(Actor* actor, ActorOrient* record) {
  // Until this time runs out the facing is held without any lookup. A failed search sets it too,
  // so the fallback to the claimed node below is not repeated each frame.
  if (actor->faceNodeKeepUntil > G_GetTime()) return;
  if (Actor_UpdateFaceNode(actor)) {
    Actor_SetOrientAngles(record, actor->faceNodeAngles[0], actor->faceNodeAngles[1], false);
    return;
  }
  const PathNode* node = claimedNode(actor);
  if (node && (node->spawnflags & NODE_FLAG_FACE_YAW) && Actor_PointNearNode(actor->ent->currentOrigin, node)) {
    Actor_SetOrientYaw(record, Path_GetNodeWorldYaw(node));
    record->rawYaw = record->yaw;
  }
}

namespace {
void faceTheNode(Actor* actor, PathNode* node) {
  // Stored as index plus one, so that 0 can mean no node; readers subtract one.
  actor->faceNode = static_cast<int32_t>(Path_NodeIndex(node)) + 1;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  const float* from = actor->ent->currentOrigin;
  const float d[3] = {origin[0] - from[0], origin[1] - from[1], origin[2] - from[2]};
  // On top of the node there is no direction to it, so the present body angles are taken.
  if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= 1.0f) {
    std::memcpy(actor->faceNodeAngles, actor->ent->currentAngles, sizeof(actor->faceNodeAngles));
  } else {
    VecToAngles(d, actor->faceNodeAngles);
  }
}
}  // namespace

// Keeps, rechecks or replaces the node to watch. Until faceNodeKeepUntil the node stands
// unchecked; after that and until faceNodeRetryAfter it stays if still visible; then a new search
// is made. True means that faceNode and faceNodeAngles can be used.
bool Actor_UpdateFaceNode(Actor* actor) {
  const int32_t now = G_GetTime();
  const bool moving = Actor_HasPath(actor);
  if (moving && !Actor_PointInGoal(actor->ent->currentOrigin, &actor->goal)) {
    // An actor on its way and outside its goal changes view quickly, so a long wait set while
    // standing is cut to 500 ms.
    actor->faceNodeRetryAfter = std::min(actor->faceNodeRetryAfter, now + 500);
    if (actor->faceNodeKeepUntil > now + 250) actor->faceNodeRetryAfter = now + 250;
  }
  PathNode* current = actor->faceNode ? Path_NodeFromIndex(actor->faceNode - 1) : nullptr;
  if (current) {
    if (actor->faceNodeKeepUntil > now) return true;
    if (actor->faceNodeRetryAfter > now) {
      PathNode* mine = actor->sentient ? Sentient_GetNearestNode(actor->sentient) : nullptr;
      // Visibility is judged from the node nearest the actor, not from the actor itself. The
      // angles are computed anew because the actor may have moved.
      if (mine && Path_NodesVisible(mine, current)) {
        faceTheNode(actor, current);
        actor->faceNodeKeepUntil = now + (moving ? 250 : 500);
        return true;
      }
    }
  } else if (actor->faceNodeRetryAfter > now) {
    // No node and the wait still runs: the last search failed, and it is not repeated yet.
    return false;
  }
  // Cleared before the search, so each failure below leaves no node from an earlier one.
  actor->faceNode = 0;
  GameEntity* target = enemyOf(actor);
  Sentient* targetSentient = target ? target->sentient : nullptr;
  if (!targetSentient || !actor->sentient) {
    actor->faceNodeRetryAfter = actor->faceNodeKeepUntil = now + (moving ? 250 : 500);
    return false;
  }
  SentientInfo* info = Sentient_GetInfo(actor->sentient, targetSentient);
  // Prefers the node where this actor last knew the enemy to be; the enemy's real nearest node is
  // used when none is known.
  PathNode* from = info && info->knownNode ? info->knownNode : Sentient_GetNearestNode(targetSentient);
  PathNode* found = from ? Path_FindNodeSeeingNode(from, actor->sentient, info, actor->path.contentMask) : nullptr;
  if (found) {
    faceTheNode(actor, found);
    // Standing, a found node holds 500 ms unchecked, is then rechecked at such intervals, and is
    // searched for anew after 3000 ms. Moving, the times are 250 and 500.
    actor->faceNodeRetryAfter = now + (moving ? 500 : 3000);
    actor->faceNodeKeepUntil = now + (moving ? 250 : 500);
    return true;
  }
  actor->faceNodeRetryAfter = actor->faceNodeKeepUntil = now + (moving ? 500 : 3000);
  return false;
}

// ---- look-at ------------------------------------------------------------------------

void Actor_UpdateLookAtBlend(Actor* actor) {
  Actor::LookAt& la = actor->lookAt;
  if (!la.active || !actor->ent) return;
  // A range or limit of 0 counts as no target: the offset is then steered back to 0 instead of
  // being dropped at once.
  const bool hasTarget = la.hasTarget && la.range != 0.0f && la.limit != 0.0f;
  if (!hasTarget && la.yawOffset == 0.0f) return;
  const int32_t now = G_GetTime();
  // The limit grows to its full value as the fade runs out: a limit of 60 with a fade of 0.12 and
  // 250 ms left gives 60 - 30 = 30. After the end time nothing is taken off.
  const float remaining = static_cast<float>(std::max(0, la.fadeEndTime - now));
  const float limit = std::clamp(la.limit - remaining * la.limitFade, 0.0f, 180.0f);
  float target = 0.0f;
  if (hasTarget) {
    float eye[3];
    Actor_GetEyeOffset(eye);
    const float* o = actor->ent->currentOrigin;
    const float d[3] = {la.target[0] - o[0], la.target[1] - o[1], la.target[2] - (o[2] + eye[2])};
    target = std::clamp(AngleDelta(VecToYaw(d), actor->ent->currentAngles[1]), -limit, limit);
  }
  float diff = target - la.yawOffset;
  // Within one degree the offset snaps to the target and the speed is cleared, which ends the
  // motion without creeping.
  if (std::fabs(diff) < 1.0f) {
    la.yawOffset = target;
    la.yawSpeed = 0.0f;
  } else {
    const float sign = diff < 0.0f ? -1.0f : 1.0f;
    diff = std::fabs(diff);
    // Measured toward the target, so a speed left over from the other direction comes out negative
    // and is worked off by the acceleration below.
    float speed = la.yawSpeed * sign;
    // Speeds up while the target is more than a tenth of a second away, else brakes. With maxSpeed
    // 100, speed 22 and 2 degrees left, 2 is not above 2.2: halving gives 11, the second floor
    // raises it to 20.1, and the 0.05 step moves 1.005 degrees.
    if (diff > speed * 0.1f) {
      speed += la.maxSpeed * 0.05f;
    } else {
      speed = std::max(speed * 0.5f, 10.0f);
      speed = std::max(speed, diff / 0.1f + 0.1f);
    }
    speed = std::min(speed, la.maxSpeed * 0.22f);
    la.yawSpeed = speed * sign;
    const float step = speed * 0.05f;
    // A step that would reach or pass the target lands on it, so the offset does not swing over.
    la.yawOffset = step >= diff ? target : la.yawOffset + step * sign;
  }
  const float range = std::clamp(la.range - remaining * la.rangeFade, 0.0f, 180.0f);
  // A range faded to 0 gives the whole side (the quotient's limit), never a
  // division by zero.
  float f = la.yawOffset > 0.0f ? 1.0f : la.yawOffset < 0.0f ? -1.0f : 0.0f;
  // Half the range scale: an offset of 30 in a range of 60 gives 0.25, and the full side is
  // reached at twice the range.
  if (range > 0.0f) f = std::clamp(la.yawOffset / range * 0.5f, -1.0f, 1.0f);
  DObj* obj = Com_GetServerDObjForEnt(actor->ent);
  if (!obj || !obj->tree) return;
  // The first animation takes what the sides leave, so the three weights add up to 1: for 0.25
  // they are 0.75, 0 and 0.25. A negative value goes to the second, a positive one to the third.
  const float weights[3] = {1.0f - std::fabs(f), f <= 0.0f ? std::fabs(f) : 0.0f, f > 0.0f ? f : 0.0f};
  for (int i = 0; i < 3; ++i) {
    const uint32_t anim = la.anims[i];
    if (!anim) continue;
    const float current = XAnimGetWeightValue(obj->tree, anim);
    // Skipping an equal weight also keeps the division below from meeting a difference of 0.
    if (current == weights[i]) continue;
    const float time = 0.075f / std::fabs(weights[i] - current);
    XAnimSetGoalWeightForDObj(obj, anim, weights[i], time, 1.0f, 0, false);
  }
}
