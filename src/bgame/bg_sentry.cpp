// The placement test of a placeable object.
#include "bgame/bg_sentry.h"

#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_pmove.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

// Works out where an object held in front of a viewer would stand, at what angles, and whether it
// may stand there. BG_SentryPlacementTrace runs a line trace from the eye past the spot, a box
// sweep down to the floor, then BG_SentryPlacementFeet to level the object, and stops at the first
// step that refuses. BG_PlayerSentryPlacementTrace feeds it from a player state on the server
// side. Tuning comes from the dvars in sentry_dvars; while those pointers are null, built-in
// numbers equal to the registered defaults stand in.
SentryPlacementDvars sentry_dvars;

namespace {

SentryPlacementDvars& d = sentry_dvars;

constexpr BgDvarDef SENTRY_DVARS[] = {
    BG_DvarVec3("sentry_placement_feet_offset", 17.0f, 20.0f, 10.0f, 0.0f, BG_FLT_MAX, 0,
                &d.sentry_placement_feet_offset),
    BG_DvarFloat("sentry_placement_feet_trace_dist_z", 20.0f, 0.0f, BG_FLT_MAX, 0,
                 &d.sentry_placement_feet_trace_dist_z),
    BG_DvarFloat("sentry_placement_trace_radius", 30.0f, 0.0f, BG_FLT_MAX, 0, &d.sentry_placement_trace_radius),
    BG_DvarFloat("sentry_placement_trace_radius_canon_safety", 5.0f, 0.0f, BG_FLT_MAX, 0,
                 &d.sentry_placement_trace_radius_canon_safety),
    BG_DvarFloat("sentry_placement_trace_dist", 42.0f, 0.0f, BG_FLT_MAX, 0, &d.sentry_placement_trace_dist),
    BG_DvarFloat("sentry_placement_trace_pitch", 20.0f, 0.0f, BG_FLT_MAX, 0, &d.sentry_placement_trace_pitch),
    BG_DvarFloat("sentry_placement_trace_min_normal", 0.7f, 0.0f, BG_FLT_MAX, 0,
                 &d.sentry_placement_trace_min_normal),
    BG_DvarInt("sentry_placement_trace_parallel", 1, 0, 2, 0, &d.sentry_placement_trace_parallel),
};

// The probe's height above the floor point and the standing eye height.
constexpr float PROBE_RAISE = 60.0f;
// How far below the floor point the ground entity is looked for.
constexpr float GROUND_ENTITY_EXTRA_DROP = 20.0f;
constexpr int32_t FOOT_COUNT = 4;

// The fallback passed as normal repeats the default in SENTRY_DVARS, so a changed default has to
// be changed at the call sites too.
float value(const dvar* record, float normal) { return record ? record->current.value : normal; }

void feetOffset(float* out) {
  if (d.sentry_placement_feet_offset) {
    Vec3Copy(d.sentry_placement_feet_offset->current.vector, out);
  } else {
    Vec3Set(out, 17.0f, 20.0f, 10.0f);
  }
}

void trace(int32_t side, TraceResult* result, const float* start, const float* end, const bounds* shape,
           int32_t passEntity) {
  TraceOptions options{};
  const dvar* parallel = d.sentry_placement_trace_parallel;
  // Only the value 1, or an unregistered dvar, turns the option on; 0 and 2 both leave it off
  // here.
  options.parallelTriangles = (!parallel || parallel->current.integer == 1) ? 1 : 0;
  BG_GetPmoveHandler(static_cast<uint8_t>(side))
      ->trace(result, start, end, shape, passEntity, SENTRY_CONTENT_MASK, &options);
}

void reached(const float* start, const float* end, float fraction, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = start[i] + (end[i] - start[i]) * fraction;
}

// Looks at the hit id alone, so a trace that began inside something needs its startSolid and
// allSolid flags tested separately.
bool hitNothing(const TraceResult& result) { return Trace_GetEntityHitId(&result) == CM_ENTITYNUM_NONE; }

// Rebuilds forward and left square to up, keeping forward's heading.
void squareAxis(Axis axis) {
  // Up cross forward gives left, and left cross up gives forward again. Up is left untouched, and
  // the second product needs the left just computed, so the order matters.
  Vec3Cross(axis[2], axis[0], axis[1]);
  Vec3Normalize(axis[1]);
  Vec3Cross(axis[1], axis[2], axis[0]);
  Vec3Normalize(axis[0]);
}

}  // namespace

void BG_RegisterSentryPlacementDvars() { BG_RegisterDvarTable(SENTRY_DVARS); }

bool BG_SentryPlacementTrace(int32_t side, int32_t, int32_t passEntity, const float* origin, const float* eye,
                             const float* viewAngles, float* outPos, float* outAngles, uint16_t* outGroundEntity,
                             float reach) {
  if (outGroundEntity) *outGroundEntity = static_cast<uint16_t>(ENTITYNUM_NONE);
  // The angles for an early refusal: the view's yaw, standing upright. Later steps replace them
  // once a floor is known.
  Vec3Set(outAngles, 0.0f, viewAngles[1], 0.0f);
  // Only a negative reach selects the dvar; 0 is taken as given and shrinks the box to a point.
  const float r = reach < 0.0f ? value(d.sentry_placement_trace_radius, 30.0f) : reach;
  const float dist =
      value(d.sentry_placement_trace_radius_canon_safety, 5.0f) + value(d.sentry_placement_trace_dist, 42.0f);
  // The view's own pitch is ignored, so looking up or down does not move the spot. With the
  // defaults the distance is 5 + 42 = 47, and a pitch of 20 degrees leaves 47 * 0.94, about 44
  // units, of horizontal reach.
  const float look[3] = {value(d.sentry_placement_trace_pitch, 20.0f), viewAngles[1], 0.0f};
  float f[3];
  AngleVectors(look, f, nullptr, nullptr);
  float p[3];
  Vec3Mad(origin, dist, f, p);
  p[2] += PROBE_RAISE;
  const float q[3] = {p[0], p[1], p[2] - PROBE_RAISE};
  const bounds point{};

  // Nothing may stand between the eye and the object's far side.
  TraceResult clear;
  // Extends the line along the heading at the probe's height. Since f is pitched, a radius of 30
  // adds about 28 units horizontally.
  const float beyond[3] = {p[0] + f[0] * r, p[1] + f[1] * r, p[2]};
  trace(side, &clear, eye, beyond, &point, passEntity);
  if (clear.startSolid || clear.allSolid || !hitNothing(clear)) {
    // A blocked view still yields a position, at the height of the origin passed in.
    Vec3Set(outPos, p[0], p[1], origin[2]);
    return false;
  }

  TraceResult drop;
  // The box is a centre and half sizes, so r = 30 sweeps a cube 60 units wide whose centre travels
  // from p to q.
  const bounds box{{0.0f, 0.0f, 0.0f}, {r, r, r}};
  trace(side, &drop, p, q, &box, passEntity);
  reached(p, q, drop.fraction, outPos);
  // The normal's z is the cosine of the slope, so 0.7 refuses ground steeper than about 45
  // degrees.
  if (drop.startSolid || drop.allSolid || drop.normal[2] < value(d.sentry_placement_trace_min_normal, 0.7f)) {
    outPos[2] = origin[2];
    return false;
  }
  // The sweep stopped at the box's centre; taking off the half height gives its underside, where
  // the object stands.
  outPos[2] -= r;

  const uint16_t hit = Trace_GetEntityHitId(&drop);
  if (hit == CM_ENTITYNUM_WORLD) {
    if (outGroundEntity) {
      TraceResult ground;
      const float below[3] = {q[0], q[1], q[2] - GROUND_ENTITY_EXTRA_DROP};
      // A thin line down the middle can find an entity the wide box missed by touching the world
      // first. It only fills outGroundEntity and never refuses the placement.
      trace(side, &ground, p, below, &point, passEntity);
      const uint16_t under = Trace_GetEntityHitId(&ground);
      if (under >= 1 && under < CM_ENTITYNUM_WORLD) *outGroundEntity = under;
    }
  } else if (hit == CM_ENTITYNUM_NONE) {
    return false;
  } else {
    // The record's first byte is read as the entity type. Standing on such an entity is accepted,
    // but outGroundEntity stays ENTITYNUM_NONE.
    const auto* record = static_cast<const uint8_t*>(BG_HandlerEntityRecord(static_cast<uint8_t>(side), hit));
    if (!record || record[0] != SENTRY_GROUND_ENTITY_TYPE) return false;
  }
  if (Trace_GetGlassHitId(&drop) != 0) return false;

  Axis axis;
  Vec3Copy(f, axis[0]);
  Vec3Copy(drop.normal, axis[2]);
  squareAxis(axis);
  // Written before the feet are tried, so a refusal there still leaves angles tilted to the floor.
  // The foot traces reuse drop, so its normal and hit ids must be read before that call.
  AxisToAngles(axis, outAngles);
  if (!BG_SentryPlacementFeet(side, passEntity, &drop, outPos, axis)) return false;
  AxisToAngles(axis, outAngles);
  return true;
}

bool BG_PlayerSentryPlacementTrace(const PlayerState* ps, float* outPos, float* outAngles, uint16_t* outGroundEntity,
                                   float reach) {
  // Uses the current view height, so a lowered view also lowers the line that must be clear.
  const float eye[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + ps->viewHeightCurrent};
  return BG_SentryPlacementTrace(SENTRY_SIDE_SERVER, ps->clientNum, ps->clientNum, ps->origin, eye, ps->viewAngles,
                                 outPos, outAngles, outGroundEntity, reach);
}

bool BG_SentryPlacementFeet(int32_t side, int32_t passEntity, TraceResult* result, float* pos, Axis axis) {
  float o[3];
  feetOffset(o);
  const float z = value(d.sentry_placement_feet_trace_dist_z, 20.0f);
  float feet[FOOT_COUNT][3];
  // Front-left, back-left, back-right, front-right.
  for (int i = 0; i < 3; ++i) {
    // With offsets 17, 20 and 10 the feet form a rectangle 34 long and 40 wide, starting 10 units
    // above pos along the object's up.
    feet[0][i] = pos[i] + axis[0][i] * o[0] + axis[1][i] * o[1] + axis[2][i] * o[2];
    feet[1][i] = feet[0][i] - axis[0][i] * 2.0f * o[0];
    feet[2][i] = feet[1][i] - axis[1][i] * 2.0f * o[1];
    feet[3][i] = feet[2][i] + axis[0][i] * 2.0f * o[0];
  }
  float drops[FOOT_COUNT] = {};
  bool missed[FOOT_COUNT] = {};
  int32_t misses = 0;
  const bounds point{};
  for (int32_t foot = 0; foot < FOOT_COUNT; ++foot) {
    float end[3];
    Vec3Mad(feet[foot], -z, axis[2], end);
    trace(side, result, feet[foot], end, &point, passEntity);
    // Glass counts as no ground, the same as a trace that hits nothing.
    if (hitNothing(*result) || Trace_GetGlassHitId(result) != 0) {
      missed[foot] = true;
      ++misses;
      continue;
    }
    // The drop is measured from pos, not from the raised start. With z = 20 and a raise of 10, a
    // fraction of 0.5 gives 0 (level with pos), 0.75 gives 5 below and 0.25 gives -5, which is
    // higher ground.
    drops[foot] = z * result->fraction - o[2];
    Vec3Mad(feet[foot], -drops[foot], axis[2], feet[foot]);
  }
  // A foot over nothing stands at the height of the opposite foot.
  constexpr int32_t OPPOSITE[FOOT_COUNT] = {2, 3, 0, 1};
  for (int32_t foot = 0; foot < FOOT_COUNT; ++foot) {
    if (!missed[foot]) continue;
    // If the opposite foot missed too, its drop is still 0 or copied from this one, which is
    // harmless because two misses refuse the placement anyway.
    drops[foot] = drops[OPPOSITE[foot]];
    Vec3Mad(feet[foot], -drops[foot], axis[2], feet[foot]);
  }
  // Averages each diagonal pair and follows the one that sank further. Drops of 4, 0, 2, 0 give
  // max(3, 0) = 3, so pos goes down 3; a negative result raises it. The move uses the old up, so
  // it must precede the new normal.
  const float lower = std::fmax((drops[0] + drops[2]) * 0.5f, (drops[1] + drops[3]) * 0.5f);
  Vec3Mad(pos, -lower, axis[2], pos);

  float diagonalA[3];
  float diagonalB[3];
  Vec3Sub(feet[0], feet[2], diagonalA);
  Vec3Sub(feet[1], feet[3], diagonalB);
  // The new up is the normal of the two foot diagonals. Their order matters: front-left minus
  // back-right crossed with back-left minus front-right points up, and swapping them would turn
  // the object over.
  Vec3Cross(diagonalA, diagonalB, axis[2]);
  Vec3Normalize(axis[2]);
  squareAxis(axis);
  // Decided last, so pos and axis have been changed even when the answer is false. One missing
  // foot is tolerated.
  return misses < 2;
}
