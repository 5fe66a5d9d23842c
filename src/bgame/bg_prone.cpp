// Prone body checks.
#include "bgame/bg_prone.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_pmove.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {

// The player's body: size, height and feet distance, and how much a yaw
// away from the view draws the feet in.
constexpr float PLAYER_BODY_SIZE = 15.0f;
constexpr float PLAYER_BODY_HEIGHT = 30.0f;
constexpr float PLAYER_FEET_DISTANCE = 50.0f;
constexpr float PLAYER_FEET_DRAWN_IN = 45.0f;
constexpr float PLAYER_YAW_SPAN = 240.0f;
// The validity check: a body not yet prone must fit this far up; a blocked
// feet trace is tried again raised by FEET_RAISE; the line checks run this
// far above the ground points.
constexpr float NOT_PRONE_RISE = 10.0f;
constexpr float FEET_RAISE = 22.0f;
constexpr float LINE_CHECK_RISE = 5.0f;
constexpr float TORSO_PITCH_LIMIT = 45.0f;
constexpr float WAIST_OVER_TORSO = 10.0f;
constexpr float TORSO_DROP_SHARE = 0.75f;
constexpr float GROUND_DROP_SCALE = 2.5f;

// The traced shape is a cube centred on the moving point, so results refer to its centre and
// callers allow for the half size. A half size of 0 makes it a plain line.
void traceShape(uint8_t handler, TraceResult* results, const float* start, const float* end, float half,
                int32_t passEntityNum, uint32_t mask) {
  bounds shape;
  Vec3Set(shape.midPoint, 0.0f, 0.0f, 0.0f);
  Vec3Set(shape.halfSize, half, half, half);
  BG_GetPmoveHandler(handler)->trace(results, start, end, &shape, passEntityNum, mask, nullptr);
}

// The ground height below (or above) a point of the body: where the small
// shape traced from above to below stops, less its half size; fallback
// when the trace starts in solid.
float groundHeight(uint8_t handler, const float* point, float top, float bottom, int32_t pass, uint32_t mask,
                   float fallback, TraceResult* out = nullptr) {
  const float start[3] = {point[0], point[1], top};
  const float end[3] = {point[0], point[1], bottom};
  TraceResult trace;
  traceShape(handler, &trace, start, end, PRONE_TRACE_HALF_SIZE, pass, mask);
  if (out) *out = trace;
  if (trace.allSolid || trace.startSolid) return fallback;
  // The fraction gives the cube's centre; taking off the half size gives its underside. From 100
  // down to 40 with fraction 0.5 the centre stops at 70 and the ground is 64. A trace that hits
  // nothing has fraction 1 and gives bottom less 6, not the fallback.
  return start[2] + (end[2] - start[2]) * trace.fraction - PRONE_TRACE_HALF_SIZE;
}

float pitchOf(const float* from, const float* to) {
  float v[3];
  Vec3Sub(to, from, v);
  return AngleDelta(VecToPitch(v), 0.0f);
}

// Torso and waist pitch of the two ground points; the waist bends at most
// the allowed amount from the torso.
void bodyPitches(const float* origin, const float* torso, const float* feet, bool facing, float* torsoPitch,
                 float* waistPitch) {
  // With facing set the points lie behind the origin, so the ends are swapped; both pitches are
  // then measured looking along the yaw in either case.
  if (facing) {
    *torsoPitch = pitchOf(torso, origin);
    *waistPitch = pitchOf(feet, torso);
  } else {
    *torsoPitch = pitchOf(origin, torso);
    *waistPitch = pitchOf(torso, feet);
  }
  // The torso pitch stays and the waist gives way. Torso 40 and waist -50 make a bend of 90, over
  // the 70 allowed, so the waist becomes 40 - 70 = -30.
  const float bend = AngleDelta(*torsoPitch, *waistPitch);
  if (bend < PRONE_WAIST_BEND_MIN) *waistPitch = AngleDelta(*torsoPitch - PRONE_WAIST_BEND_MIN, 0.0f);
  else if (bend > PRONE_WAIST_BEND_MAX) *waistPitch = AngleDelta(*torsoPitch - PRONE_WAIST_BEND_MAX, 0.0f);
}

// The direction from the origin toward the feet. It is kept flat, so points laid out along it stay
// at the origin's height until a ground trace replaces that.
void bodyDirection(float yaw, bool facing, float* dir) {
  YawVectors(facing ? yaw + 180.0f : yaw, dir, nullptr);
  dir[2] = 0.0f;
}

// A line that starts in solid counts as blocked whatever its fraction.
bool lineClear(uint8_t handler, const float* from, const float* to, int32_t pass, uint32_t mask) {
  TraceResult trace;
  traceShape(handler, &trace, from, to, 0.0f, pass, mask);
  return trace.fraction == 1.0f && !trace.startSolid;
}

}  // namespace

bool BG_ComputeProneAngles(int32_t passEntityNum, const float* origin, float, float height, float yaw,
                           float* outTorsoPitch, float* outWaistPitch, uint8_t handler, bool altMask,
                           float feetDistance, bool facing) {
  if (outTorsoPitch) *outTorsoPitch = 0.0f;
  if (outWaistPitch) *outWaistPitch = 0.0f;
  const uint32_t mask = altMask ? PRONE_TRACE_MASK_ALT : PRONE_TRACE_MASK;
  float dir[3];
  bodyDirection(yaw, facing, dir);
  float torso[3], feet[3];
  Vec3Mad(origin, PRONE_TORSO_DISTANCE, dir, torso);
  // Stops a half size short so that the cube's far face, not its centre, ends at the feet
  // distance: 50 puts the centre at 44.
  Vec3Mad(origin, feetDistance - PRONE_TRACE_HALF_SIZE, dir, feet);
  torso[2] = groundHeight(handler, torso, torso[2] + height, torso[2] - height, passEntityNum, mask, origin[2]);
  // Needs the torso's ground from the step before, as the search ends one height below it. With
  // the origin at 100, height 30 and torso ground at 90, it runs from 130 to 60.
  feet[2] = groundHeight(handler, feet, origin[2] + height, torso[2] - height, passEntityNum, mask, origin[2]);
  float torsoPitch, waistPitch;
  bodyPitches(origin, torso, feet, facing, &torsoPitch, &waistPitch);
  if (outTorsoPitch) *outTorsoPitch = torsoPitch;
  if (outWaistPitch) *outWaistPitch = waistPitch;
  return true;
}

bool BG_UpdateProneAngles(Pmove* pm, const PlayerState* ps, float yaw, uint8_t handler) {
  // The further the yaw is from the view, the less it is pulled toward it. Yaw 160 with view 100
  // gives d = 60 and f = 0.25, so the body uses 160 - 0.75 * 60 = 115 and the feet sit at 48.75.
  const float d = AngleDelta(yaw, ps->viewAngles[1]);
  const float f = std::fabs(d) / PLAYER_YAW_SPAN;
  float used = yaw - (1.0f - f) * d;
  // Brings the yaw into 0 to 360; -10 becomes 350.
  used -= 360.0f * std::floor(used / 360.0f);
  const float feet = (1.0f - f) * PLAYER_FEET_DISTANCE + f * PLAYER_FEET_DRAWN_IN;
  return BG_ComputeProneAngles(ps->clientNum, ps->origin, PLAYER_BODY_SIZE, PLAYER_BODY_HEIGHT, used,
                               pm ? &pm->proneTorsoPitch : nullptr, pm ? &pm->proneWaistPitch : nullptr, handler,
                               false, feet, PM_GetStance(ps) != PM_STANCE_REDUCED);
}

// Works from coarse to fine: room to go down, reach toward the feet, ground under torso and feet,
// pitch limits, then clear lines along the body. Both pitch pointers are written without a null
// test, so callers must supply them; only outHitEntity may be null.
bool BG_CheckProneValid(int32_t passEntityNum, const float* origin, float size, float height, float yaw,
                        float* outTorsoPitch, float* outWaistPitch, bool alreadyProne, bool onGround,
                        bool groundWalkable, uint8_t handler, bool altMask, float feetDistance, bool facing,
                        int32_t* outHitEntity) {
  const uint32_t mask = altMask ? PRONE_TRACE_MASK_ALT : PRONE_TRACE_MASK;
  if (outHitEntity) *outHitEntity = static_cast<int32_t>(ENTITYNUM_NONE);
  auto invalid = [&] {
    *outTorsoPitch = 0.0f;
    *outWaistPitch = 0.0f;
    return !onGround;
  };

  if (!alreadyProne) {
    bounds shape;
    // The centre is raised by half the height so the box stands on the origin instead of
    // straddling it.
    Vec3Set(shape.midPoint, 0.0f, 0.0f, height * 0.5f);
    Vec3Set(shape.halfSize, size, size, height * 0.5f);
    const float up[3] = {origin[0], origin[1], origin[2] + NOT_PRONE_RISE};
    TraceResult trace;
    BG_GetPmoveHandler(handler)->trace(&trace, origin, up, &shape, passEntityNum, mask, nullptr);
    // Only a box in solid along the whole rise is refused; one that is merely stopped on the way
    // up goes on to the body checks.
    if (trace.allSolid) {
      if (outHitEntity) *outHitEntity = Trace_GetEntityHitId(&trace);
      return invalid();
    }
  }
  if (onGround && !groundWalkable) return invalid();

  float dir[3];
  bodyDirection(yaw, facing, dir);
  const float reachMax = feetDistance - PRONE_TRACE_HALF_SIZE;
  // Puts the cube's top level with the body's top: height 30 gives a centre 24 up.
  const float raised[3] = {origin[0], origin[1], origin[2] + height - PRONE_TRACE_HALF_SIZE};
  float feetEnd[3];
  Vec3Mad(raised, reachMax, dir, feetEnd);
  TraceResult trace;
  traceShape(handler, &trace, raised, feetEnd, PRONE_TRACE_HALF_SIZE, passEntityNum, mask);
  float reach = feetDistance;
  // Taken from the level trace and kept, because the torso drop test below applies even when the
  // raised retry gets through.
  const bool feetBlocked = trace.fraction < 1.0f;
  if (feetBlocked) {
    if (!onGround) return invalid();
    // Turns the fraction back into a distance to the cube's far face: feet distance 50 and
    // fraction 0.5 give 0.5 * 44 + 6 = 28.
    reach = trace.fraction * reachMax + PRONE_TRACE_HALF_SIZE;
    if (reach < size + 2.0f) return invalid();
    // For height 30 this is 24 * 0.7 + 18 = 34.8, so a reach of 28 gets the raised retry and a
    // reach of 40 does not.
    const float enough = (height - PRONE_TRACE_HALF_SIZE) * 0.7f + PRONE_TORSO_DISTANCE;
    if (reach < enough) {
      // Tilts the path upward, then normalizes it so the retry has the same length as the level
      // trace and its fraction converts to reach the same way.
      float lifted[3] = {feetEnd[0] - raised[0], feetEnd[1] - raised[1], feetEnd[2] - raised[2] + FEET_RAISE};
      Vec3Normalize(lifted);
      Vec3Mad(raised, reachMax, lifted, feetEnd);
      traceShape(handler, &trace, raised, feetEnd, PRONE_TRACE_HALF_SIZE, passEntityNum, mask);
      reach = trace.fraction * reachMax + PRONE_TRACE_HALF_SIZE;
      if (reach < enough) return invalid();
    }
  }

  float torso[3];
  Vec3Mad(origin, PRONE_TORSO_DISTANCE, dir, torso);
  // A body on the ground may look further down for its torso. Size 15 and height 30 give 37.5 + 30
  // - 12 = 55.5 units, against 33 in the air.
  const float drop = (onGround ? GROUND_DROP_SCALE * size : size) + height - 2.0f * PRONE_TRACE_HALF_SIZE;
  TraceResult torsoTrace;
  torso[2] = groundHeight(handler, torso, raised[2], raised[2] - drop, passEntityNum, mask, origin[2], &torsoTrace);
  // Fraction 1 means no ground within the drop. The torso needs real walkable ground, while the
  // feet below may fall back to the origin's height.
  if (torsoTrace.startSolid || torsoTrace.fraction == 1.0f || !torsoTrace.walkable) return invalid();
  // With the feet blocked at a reach of 40, the torso's ground may lie at most 30 below the
  // origin.
  if (feetBlocked && origin[2] - torso[2] > TORSO_DROP_SHARE * reach) return invalid();

  float feet[3];
  Vec3Mad(origin, reach - PRONE_TRACE_HALF_SIZE, dir, feet);
  feet[2] = groundHeight(handler, feet, raised[2], torso[2] - height, passEntityNum, mask, origin[2]);

  float torsoPitch, waistPitch;
  bool valid = true;
  bodyPitches(origin, torso, feet, facing, &torsoPitch, &waistPitch);
  if (torsoPitch < -TORSO_PITCH_LIMIT || torsoPitch > TORSO_PITCH_LIMIT) {
    // The clamp does not rescue the answer; it only bounds the pitch handed out along with a false
    // result on the ground.
    torsoPitch = std::clamp(torsoPitch, -TORSO_PITCH_LIMIT, TORSO_PITCH_LIMIT);
    valid = false;
  }
  // Keeps the waist from pitching more than 10 above the torso: torso 20 and waist 45 give 30.
  waistPitch = std::min(waistPitch, torsoPitch + WAIST_OVER_TORSO);
  const float bend = AngleDelta(torsoPitch, waistPitch);
  if (bend < PRONE_WAIST_BEND_MIN || bend > PRONE_WAIST_BEND_MAX) valid = false;

  // Both points lie on the ground, so the lines are lifted to keep from running into the surface
  // that carries the body.
  const float torsoLine[3] = {torso[0], torso[1], torso[2] + LINE_CHECK_RISE};
  const float feetLine[3] = {feet[0], feet[1], feet[2] + LINE_CHECK_RISE};
  if (valid && (!lineClear(handler, origin, torsoLine, passEntityNum, mask) ||
                !lineClear(handler, torsoLine, feetLine, passEntityNum, mask)))
    valid = false;

  // On the ground a body that fails these last checks still hands out its computed pitches with
  // the false answer, unlike the earlier rejections, which zero them.
  if (!valid && !onGround) return invalid();
  *outTorsoPitch = torsoPitch;
  *outWaistPitch = waistPitch;
  return valid;
}

bool BG_WalkCheck(int32_t passEntityNum, const float* point, float radius, float height, float yaw, float width,
                  float* outCurrentPitch, float* outDesiredPitch) {
  float torso = 0.0f;
  float waist = 0.0f;
  // The server's trace handler; a body on walkable ground, not yet down.
  const bool ok = BG_CheckProneValid(passEntityNum, point, radius, height, yaw, &torso, &waist, false, true, true, PMOVE_HANDLER_SERVER,
                                     true, width, false, nullptr);
  // The full check can fail and still leave pitches set for a body on the ground, so they are
  // zeroed here before the caller sees them.
  if (outCurrentPitch) *outCurrentPitch = ok ? torso : 0.0f;
  if (outDesiredPitch) *outDesiredPitch = ok ? waist : 0.0f;
  return ok;
}
