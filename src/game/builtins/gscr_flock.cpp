// UpdateFlock: one server frame of a scripted flock. Every member's new
// velocity comes from the state all members had at the level time (the
// classic separation, alignment and cohesion rules, the keep-in and
// keep-out cylinders, a seeded jitter and a damping), and only when every
// member is computed do they get their 50 ms trajectories and facings. All
// working data lives in this frame: a call allocates nothing.
#include <cmath>
#include <cstdint>

#include "bgame/bg_dvars.h"
#include "bgame/bg_player.h"
#include "bgame/bg_trajectory.h"
#include "core/math/math_angles.h"
#include "core/math/math_random.h"
#include "core/math/math_vector.h"
#include "game/builtins/gscr_nav.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace {

constexpr float FRAME_SECONDS = 0.05f;
// Must match FRAME_SECONDS: one scales the velocity step, the other is the length of the
// trajectory written from it.
constexpr int32_t FRAME_MS = 50;
constexpr float FACING_BLEND = 0.005f;
constexpr float UP_INERTIA = 150.0f;
constexpr float RANDOM_SCALE = 3.0517578e-5f;  // 1 / 32768
constexpr float DAMPING_STEP = 1.0f / 1024.0f;
constexpr int32_t SEED_STRIDE = 7919;
// Divides the seed's time, so a member keeps one jitter for up to 512 ms. Entity 3 at time 10000
// gives (10000 + 23757) / 512 = 65, and moves to 66 at time 10035.
constexpr int32_t SEED_PERIOD_MS = 512;

// An endless cylinder around the line through point along axis. The axis is used as the script
// gave it, and the projection in steer is right only for a unit vector.
struct FlockRegion {
  float point[3];
  float axis[3];
  float radius;
  int32_t keepInside;
  float swirl;
};

// pos and vel are the snapshot that neighbours read; the new values wait here so that no member
// steers by another's updated state.
struct FlockMember {
  GameEntity* ent;
  float pos[3];
  float vel[3];
  float newPos[3];
  float newVel[3];
  float newAngles[3];
};

struct FlockWeights {
  float radiusSq;
  float separation, alignment, cohesion, region, jitter;
  float maxSteer, minSpeed, maxSpeed;
  float damping, dampingSpread;
};

// A script error without text, as every check of this builtin raises.
bool refuse() {
  Scr_Error();
  return false;
}

// Raises no error itself: on any other type it leaves out untouched and returns false, and the
// caller adds refuse().
bool numberOf(ScrValueType type, const ScrValuePayload& v, float* out) {
  if (type == VAR_FLOAT) *out = v.floatValue;
  else if (type == VAR_INTEGER) *out = float(v.intValue);
  else return false;
  return true;
}

bool readMembers(FlockMember* members, uint32_t* count) {
  if (Scr_GetType(0) != VAR_POINTER || Scr_GetPointerType(0) != VAR_ARRAY) return refuse();
  *count = 0;
  return gscr::forEachElement(Scr_GetObject(0), [&](ScrValueType type, const ScrValuePayload& v) {
    if (type != VAR_POINTER) return refuse();
    const ScrValueType kind = Scr_GetObjectType(v.pointerValue);
    // A member that died since the script built its array is skipped, not refused, and takes up no
    // slot.
    if (kind == VAR_DEAD_ENTITY) return true;
    if (kind != VAR_ENTITY) return refuse();
    const ScrEntRef ref = Scr_GetObjectEntityRef(v.pointerValue);
    GameEntity* ent = Scr_EntRefClass(ref) == 0 ? G_GetEntity(Scr_EntRefNum(ref)) : nullptr;
    // The limit is tested before the write, so a full array is not overrun. Only ent is set here;
    // the caller fills in the motion.
    if (!ent || *count == GSCR_FLOCK_MAX_MEMBERS) return refuse();
    members[(*count)++].ent = ent;
    return true;
  });
}

bool readRegion(uint32_t array, FlockRegion* region) {
  uint32_t element = 0;
  const bool ok = gscr::forEachElement(array, [&](ScrValueType type, const ScrValuePayload& v) {
    // The counter moves on as the switch reads it, so inside case 0 it is already 1. That is why
    // the vector copy below compares with 1 to pick point over axis.
    switch (element++) {
      case 0:
      case 1:
        if (type != VAR_VECTOR) return refuse();
        Vec3Copy(v.vectorValue, element == 1 ? region->point : region->axis);
        return true;
      case 2:
        return numberOf(type, v, &region->radius) || refuse();
      case 3:
        if (type != VAR_INTEGER) return refuse();
        region->keepInside = v.intValue;
        return true;
      case 4:
        return numberOf(type, v, &region->swirl) || refuse();
      default:
        return refuse();
    }
  });
  // A sixth element is refused in the switch; this catches an array that ended early. A failed
  // walk stops at ok, so its error is not raised twice.
  return ok && (element == 5 || refuse());
}

bool readRegions(FlockRegion* regions, uint32_t* count) {
  if (Scr_GetType(1) != VAR_POINTER || Scr_GetPointerType(1) != VAR_ARRAY) return refuse();
  *count = 0;
  return gscr::forEachElement(Scr_GetObject(1), [&](ScrValueType type, const ScrValuePayload& v) {
    if (type != VAR_POINTER || Scr_GetObjectType(v.pointerValue) != VAR_ARRAY) return refuse();
    if (*count == GSCR_FLOCK_MAX_REGIONS) return refuse();
    return readRegion(v.pointerValue, &regions[(*count)++]);
  });
}

bool readWeights(FlockWeights* w) {
  const float radius = Scr_GetFloat(2);
  w->radiusSq = radius * radius;
  w->separation = Scr_GetFloat(3);
  w->alignment = Scr_GetFloat(4);
  w->cohesion = Scr_GetFloat(5);
  w->region = Scr_GetFloat(6);
  w->jitter = Scr_GetFloat(7);
  w->maxSteer = Scr_GetFloat(8);
  w->minSpeed = Scr_GetFloat(9);
  w->maxSpeed = Scr_GetFloat(10);
  w->damping = Scr_GetFloat(11);
  w->dampingSpread = Scr_GetFloat(12);
  // Written as a negated test so that NaN is refused too.
  if (!(w->damping >= 0.0f && w->damping < 1.0f)) return refuse();
  // Keeps the velocity factor from going negative. Damping 0.1 with spread 0.2 gives factors from
  // 0.9 down to just above 0.7.
  if (!(w->dampingSpread >= 0.0f && w->damping + w->dampingSpread <= 1.0f)) return refuse();
  return true;
}

// Divides by the length of v, so v must not be zero; the callers test for that through their speed
// or steering comparison.
void scaleTo(float* v, float length) {
  const float scale = length / Vec3Length(v);
  Vec3Scale(v, scale, v);
}

// The members' positions by axis, so the distance pass over the whole flock
// runs as straight vector arithmetic. The pass always covers every slot
// (a fixed count is what lets it vectorise); slots past the flock sit so
// far away that their distance is infinite.
struct FlockPositions {
  float x[GSCR_FLOCK_MAX_MEMBERS];
  float y[GSCR_FLOCK_MAX_MEMBERS];
  float z[GSCR_FLOCK_MAX_MEMBERS];
};

// Computes one member's steering from the snapshot and writes nothing but out. The member counts
// as its own neighbour when the radius is not 0: with members at x = 10 and x = 0 in range, the
// one at 10 sees a mean position of 5, so cohesion pulls by -5 and separation pushes by (10 / 100)
// / 2 = 0.05.
void steer(const FlockMember* members, const FlockPositions& at, uint32_t i,
           const FlockRegion* regions, uint32_t regionCount, const FlockWeights& w, int32_t time, float* out) {
  const FlockMember& m = members[i];
  // Every distance first (no branch, so it vectorises), then the
  // neighbours in ascending order: the sums add up in the same order as a
  // single walk would, so the result is the same to the bit.
  float distSq[GSCR_FLOCK_MAX_MEMBERS];
  for (uint32_t j = 0; j < GSCR_FLOCK_MAX_MEMBERS; ++j) {
    const float dx = m.pos[0] - at.x[j], dy = m.pos[1] - at.y[j], dz = m.pos[2] - at.z[j];
    distSq[j] = dx * dx + dy * dy + dz * dz;
  }
  uint8_t near[GSCR_FLOCK_MAX_MEMBERS];
  uint32_t n = 0;
  for (uint32_t j = 0; j < GSCR_FLOCK_MAX_MEMBERS; ++j) {
    // Stores every index but keeps it only if n then advances; otherwise the next one overwrites
    // it. With 0 and 2 in range, slot 1 first holds 1, then 2. Unused slots fail the strict test,
    // so no index past the flock is kept. The byte type limits the flock to 256 slots.
    near[n] = uint8_t(j);
    n += distSq[j] < w.radiusSq ? 1u : 0u;
  }
  float posSum[3] = {}, velSum[3] = {}, sepSum[3] = {};
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t j = near[k];
    float d[3];
    Vec3Sub(m.pos, members[j].pos, d);
    Vec3Add(posSum, members[j].pos, posSum);
    Vec3Add(velSum, members[j].vel, velSum);
    // Pushes away with a strength of 1 / distance: 0.1 at 10 units. Below one unit the divisor
    // stays 1, which also covers the member itself at distance 0.
    Vec3Mad(sepSum, 1.0f / (distSq[j] > 1.0f ? distSq[j] : 1.0f), d, sepSum);
  }
  if (n != 0) {
    const float inv = 1.0f / float(n);
    Vec3Scale(posSum, inv, posSum);
    Vec3Scale(velSum, inv, velSum);
    Vec3Scale(sepSum, inv, sepSum);
  }
  float steering[3];
  for (int k = 0; k < 3; ++k)
    steering[k] = sepSum[k] * w.separation + (velSum[k] - m.vel[k]) * w.alignment +
                  (posSum[k] - m.pos[k]) * w.cohesion;

  for (uint32_t r = 0; r < regionCount; ++r) {
    const FlockRegion& region = regions[r];
    float d[3];
    Vec3Sub(region.point, m.pos, d);
    float u[3];
    // Removes the part of d along the axis, leaving the shortest way from the member to the axis
    // line.
    Vec3Mad(d, -Vec3Dot(region.axis, d), region.axis, u);
    const float length = Vec3Length(u);
    // On the axis itself u stays zero, so both the push and the swirl vanish instead of dividing
    // by zero.
    if (length > 0.0f) Vec3Scale(u, 1.0f / length, u);
    float e = (length - region.radius) * w.region;
    // With radius 100 and weight 2, a member 130 from the axis gets e = 60, a pull inward, if it
    // is to be kept inside. One at 70 gets -60, a push outward, if it is to be kept out. The swirl
    // below applies on either side of the wall.
    if (region.keepInside ? e <= 0.0f : e >= 0.0f) e = 0.0f;
    float swirl[3];
    Vec3Cross(u, m.vel, swirl);
    Vec3Mad(steering, e, u, steering);
    Vec3Mad(steering, region.swirl, swirl, steering);
  }

  uint32_t seed = uint32_t(time + int32_t(m.ent->number) * SEED_STRIDE) / uint32_t(SEED_PERIOD_MS);
  const int q1 = RandWithSeed(&seed);
  const int q2 = RandWithSeed(&seed);
  const int q3 = RandWithSeed(&seed);
  // The first draw goes to z and the last to x; another order would change every flock's path.
  const int q[3] = {q3, q2, q1};
  // Maps a draw to -1..1 before weighting: 0 gives -1, 16384 gives 0, 24576 gives 0.5.
  for (int k = 0; k < 3; ++k) steering[k] += (float(q[k]) * 2.0f * RANDOM_SCALE - 1.0f) * w.jitter;

  // Comes after the jitter, so the limit covers the sum of all the rules.
  if (Vec3LengthSq(steering) > w.maxSteer * w.maxSteer) scaleTo(steering, w.maxSteer);
  Vec3Copy(steering, out);
}

// Turns the member's present facing toward its new velocity and banks it. It needs newVel to be
// final, and stores the result in newAngles only.
void face(FlockMember* m, const float* eye, float gravityTerm, int32_t time) {
  float angles[3];
  BG_EvaluateTrajectory(&m->ent->apos, time, angles);
  Axis axis;
  AnglesToAxis(angles, axis);
  float* forward = axis[0];
  float* side = axis[1];
  float* up = axis[2];
  // Only x and y are blended, so climbing does not pitch the nose here. At 200 units a second the
  // added part is as long as the unit forward axis.
  forward[0] += m->newVel[0] * FACING_BLEND;
  forward[1] += m->newVel[1] * FACING_BLEND;
  Vec3Normalize(forward);
  float accel[3];
  Vec3Sub(m->newVel, m->vel, accel);
  accel[2] += gravityTerm;
  float toEye[3];
  Vec3Sub(eye, m->pos, toEye);
  // Picks the sign that makes the lean along the line to the eye agree with the acceleration
  // instead of working against it.
  const float sign = Vec3Dot(toEye, accel) >= 0.0f ? 1.0f : -1.0f;
  float newUp[3];
  for (int k = 0; k < 3; ++k) newUp[k] = accel[k] + sign * FRAME_SECONDS * toEye[k] + UP_INERTIA * up[k];
  const float upLength = Vec3Length(newUp);
  Vec3Scale(newUp, upLength > 0.0f ? 1.0f / upLength : 1.0f, up);
  // The new up axis wins: side is built from it, then forward is rebuilt square to both. The order
  // matters, since up and the blended forward need not be perpendicular.
  Vec3Cross(up, forward, side);
  Vec3Normalize(side);
  Vec3Cross(side, up, forward);
  AxisToAngles(axis, m->newAngles);
}

}  // namespace

void GScr_UpdateFlock(ScrEntRef, uint32_t) {
  FlockMember members[GSCR_FLOCK_MAX_MEMBERS];
  FlockRegion regions[GSCR_FLOCK_MAX_REGIONS];
  uint32_t count = 0, regionCount = 0;
  FlockWeights w;
  // Everything is read and checked before any entity is touched, so a refused call leaves the
  // flock as it was.
  if (!readMembers(members, &count) || !readRegions(regions, &regionCount) || !readWeights(&w)) return;
  if (count == 0) return;

  const int32_t time = G_GetLevel()->time;
  float eye[3] = {0.0f, 0.0f, 0.0f};
  if (const GameEntity* player = G_GetEntity(0); player && player->client)
    BG_GetPlayerViewOrigin(nullptr, &player->client->ps, eye, time);
  // Gravity over one 50 ms frame, to match the per-frame velocity change it is added to: 800 gives
  // 40.
  const float gravityTerm = (bg_dvars.g_gravity ? bg_dvars.g_gravity->current.value : 800.0f) / 20.0f;

  FlockPositions positions;
  constexpr float FAR_AWAY = 1e30f;
  for (uint32_t i = count; i < GSCR_FLOCK_MAX_MEMBERS; ++i) positions.x[i] = positions.y[i] = positions.z[i] = FAR_AWAY;
  for (uint32_t i = 0; i < count; ++i) {
    BG_EvaluateTrajectory(&members[i].ent->pos, time, members[i].pos);
    BG_EvaluateTrajectoryDelta(&members[i].ent->pos, time, members[i].vel);
    positions.x[i] = members[i].pos[0];
    positions.y[i] = members[i].pos[1];
    positions.z[i] = members[i].pos[2];
  }
  for (uint32_t i = 0; i < count; ++i) {
    FlockMember& m = members[i];
    float steering[3];
    steer(members, positions, i, regions, regionCount, w, time, steering);
    // Spreads the damping by entity number. Entity 5 gives 39595 % 1024 = 683, so with damping 0.1
    // and spread 0.2 the factor is about 0.9 - 0.133 = 0.767.
    const float damping =
        (1.0f - w.damping) - float((int32_t(m.ent->number) * SEED_STRIDE) % 1024) * DAMPING_STEP * w.dampingSpread;
    for (int k = 0; k < 3; ++k) m.newVel[k] = (steering[k] * FRAME_SECONDS + m.vel[k]) * damping;
    const float speedSq = Vec3LengthSq(m.newVel);
    // A member at exactly zero speed stays at rest, as it has no direction to scale up to the
    // minimum.
    if (speedSq > w.maxSpeed * w.maxSpeed) scaleTo(m.newVel, w.maxSpeed);
    else if (speedSq > 0.0f && speedSq < w.minSpeed * w.minSpeed) scaleTo(m.newVel, w.minSpeed);
    Vec3Mad(m.pos, FRAME_SECONDS, m.newVel, m.newPos);
    face(&m, eye, gravityTerm, time);
  }
  for (uint32_t i = 0; i < count; ++i) {
    FlockMember& m = members[i];
    GameEntity* ent = m.ent;
    ent->pos.trType = TR_LINEAR_STOP;
    ent->pos.trTime = time;
    ent->pos.trDuration = FRAME_MS;
    Vec3Copy(m.newPos, ent->pos.trBase);
    Vec3Copy(m.newVel, ent->pos.trDelta);
    Vec3Copy(m.newPos, ent->currentOrigin);
    G_SetAngle(ent, m.newAngles);
    // Relinks after the origin has changed, so the entity is filed under its new position.
    G_LinkEntity(ent);
  }
}
