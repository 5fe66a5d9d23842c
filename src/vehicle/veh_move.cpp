// Kinematic movement and ground placement of script-moved vehicles.
#include "vehicle/veh_move.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_slide.h"
#include "game/g_traces.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_public.h"

// Moves script-driven vehicles one step at a time and settles them on what lies beneath. A ground
// trace leaves its result in the shared veh_move scratch, and the slide moves read the normal and
// contact flag from there, so it must be filled for the same vehicle first. Wheel placement is a
// separate chain: traces give ground points, the points give a plane, and the plane gives pitch,
// roll and, outside player mode, height. Angular velocity and the helicopter check compare against
// prevAngles and prevOrigin, which must still hold the previous frame's values.
const float VEH_UNSTICK_OFFSETS[VEH_UNSTICK_OFFSET_COUNT][3] = {
    {0, 0, 1},   {-1, 0, 1},  {0, -1, 1},  {1, 0, 1},  {0, 1, 1},  {-1, 0, 0},  {0, -1, 0},  {1, 0, 0},  {0, 1, 0},
    {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1}, {0, 1, -1}, {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
    {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},   {-1, 1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};

namespace {

constexpr float GROUND_PROBE = 0.25f;
constexpr float LEAVE_GROUND_SPEED = 10.0f;
constexpr float OVERBOUNCE = 1.01f;
constexpr float WHEEL_FALL_PER_FRAME = 40.0f;
// The factor 20 that turns an angle change into angVelocity in VEH_PlaceOnWheels is the inverse of
// this step, so the two have to change together.
constexpr float FRAME_SECONDS = 0.05f;
constexpr float WHEEL_TRACE_UP = 64.0f;
constexpr float WHEEL_TRACE_DOWN = 256.0f;
constexpr uint32_t WHEEL_MASK = 0x211;
constexpr uint32_t WHEEL_MASK_PLAYER = 0x10211;
constexpr float ROVER_TRAVEL = 20.0f;
constexpr float TILT_RATE = 6.0f;
constexpr float TILT_LIMIT = 60.0f;
constexpr uint32_t HELI_MASK = 0x2081;

VehMoveScratch veh_move;

bounds traceBox(const Vehicle* veh) {
  bounds b;
  Vec3Copy(veh->traceCentre, b.midPoint);
  Vec3Copy(veh->traceHalfSize, b.halfSize);
  return b;
}

int32_t typeOf(const Vehicle* veh) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? def->type : -1;
}

// A zero vector stays zero instead of being divided by its length; VEH_PlaceOnWheels relies on
// that when it tests up[2] before dividing.
void normalizeOrOne(float* v) {
  if (Vec3Length(v) > 0.0f) Vec3Normalize(v);
}

// The request refers to the vehicle's own origin and velocity and to the caller's box, so the box
// must outlive the slide call and nothing is copied back afterwards.
GSlideMoveRequest slideRequest(GameEntity* ent, int32_t flag, float step, const bounds* box) {
  Vehicle* veh = ent->vehicle;
  GSlideMoveRequest r{};
  r.step = step;
  r.gravity = flag ? 1 : 0;
  r.groundPlane = veh_move.onGround ? 1 : 0;
  r.origin = veh->origin;
  r.velocity = veh->velocity;
  r.box = box;
  r.groundNormal = veh_move.ground.normal;
  r.passEntityNum = ent->number;
  r.contentMask = ent->clipmask;
  r.clipVelocity = VEH_ClipVelocity;
  return r;
}

}  // namespace

const VehMoveScratch& VEH_GetMoveScratch() { return veh_move; }
VehMoveScratch* VEH_MoveScratch() { return &veh_move; }
void VEH_ClearMoveScratch() { veh_move = VehMoveScratch{}; }
void VEH_ClearGroundFlag() { veh_move.onGround = false; }

void VEH_ClipVelocity(const float* in, const float* normal, float* out) {
  // The input's vertical speed is dropped here and rebuilt from the slope. With in (100, 0, 0) and
  // normal (-0.6, 0, 0.8) the result is (80, 0, 60), still 100 long; motion across the same slope,
  // (0, 100, 0), shrinks to (0, 80, 0).
  if (normal[2] >= VEH_WALKABLE_NORMAL_Z && in[0] * in[0] + in[1] * in[1] >= in[2] * in[2]) {
    const float z = -(in[0] * normal[0] + in[1] * normal[1]);
    out[0] = in[0] * normal[2];
    out[1] = in[1] * normal[2];
    out[2] = z;
    return;
  }
  float d = Vec3Dot(in, normal);
  // Scaling by sign leaves a small push off the surface in both cases. Falling at -100 onto a flat
  // floor gives d = -101 and a final z of +1; rising at 100 gives d of about 99 and keeps about 1.
  d = d < 0.0f ? d * OVERBOUNCE : d / OVERBOUNCE;
  for (int k = 0; k < 3; ++k) out[k] = in[k] - normal[k] * d;
}

int32_t VEH_Unstick(GameEntity* ent, TraceResult* trace) {
  Vehicle* veh = ent->vehicle;
  const bounds box = traceBox(veh);
  // The first free offset wins, so table order is preference: straight up is tried before any
  // sideways or downward shift. The trace from p to p has no length and only tests for overlap.
  for (const float* offset : VEH_UNSTICK_OFFSETS) {
    float p[3];
    Vec3Add(veh->origin, offset, p);
    TraceResult t{};
    G_TraceCapsule(&t, p, p, &box, ent->number, int32_t(ent->clipmask));
    if (t.startSolid) continue;
    Vec3Copy(p, veh->origin);
    float down[3] = {p[0], p[1], p[2] - 1.0f};
    G_TraceCapsule(trace, p, down, &box, ent->number, int32_t(ent->clipmask));
    // The downward trace is exactly one unit long, so its fraction is also the distance to drop:
    // 0.25 lowers the origin by 0.25.
    veh->origin[2] -= trace->fraction;
    return 1;
  }
  return 0;
}

int32_t VEH_GroundTrace(GameEntity* ent) {
  Vehicle* veh = ent->vehicle;
  const bounds box = traceBox(veh);
  float start[3], end[3];
  Vec3Copy(veh->origin, start);
  Vec3Copy(veh->origin, end);
  start[2] += GROUND_PROBE;
  end[2] -= GROUND_PROBE;
  G_TraceCapsule(&veh_move.ground, start, end, &box, ent->number, int32_t(ent->clipmask));
  veh_move.onGround = false;
  // A successful unstick overwrites the scratch trace with its own downward one, so the tests
  // below judge the new position.
  if (veh_move.ground.allSolid && !VEH_Unstick(ent, &veh_move.ground)) return 0;
  if (veh_move.ground.fraction == 1.0f) return 1;
  // Rising alone does not count as leaving the ground. Climbing at (80, 0, 60) on normal (-0.6, 0,
  // 0.8) has a dot product of 0 and stays grounded, while (0, 0, 12) over a flat floor exceeds 10
  // and is airborne.
  if (veh->velocity[2] > 0.0f && Vec3Dot(veh->velocity, veh_move.ground.normal) > LEAVE_GROUND_SPEED) return 1;
  veh_move.onGround = true;
  veh_move.onWalkableGround = veh_move.ground.normal[2] >= VEH_WALKABLE_NORMAL_Z;
  return 1;
}

bool VEH_SlideMove(GameEntity* ent, int32_t flag, float step) {
  const bounds box = traceBox(ent->vehicle);
  GSlideMoveRequest r = slideRequest(ent, flag, step, &box);
  return G_SlideMove(&r);
}

bool VEH_SlideMoveReport(GameEntity* ent, int32_t flag, float step, int32_t* firstTouched) {
  const bounds box = traceBox(ent->vehicle);
  GSlideMoveRequest r = slideRequest(ent, flag, step, &box);
  const bool blocked = G_SlideMoveReport(&r);
  if (firstTouched) *firstTouched = r.firstTouched;
  return blocked;
}

bool VEH_GroundSlideMove(GameEntity* ent, int32_t flag, float step) {
  Vehicle* veh = ent->vehicle;
  if (veh_move.onGround) VEH_ClipVelocity(veh->velocity, veh_move.ground.normal, veh->velocity);
  return VEH_SlideMove(ent, flag, step);
}

// Uses the scratch normal without testing onGround, so call it only with ground found. Speed lost
// by clipping is scaled back, so (0, 80, 0) from the slope example returns to 100, unless clipping
// turned the velocity away from its old direction. With no horizontal part left, the clipped
// velocity is stored but no move is made.
void VEH_GroundMoveKeepSpeed(GameEntity* ent, float step) {
  Vehicle* veh = ent->vehicle;
  const float speed = Vec3Length(veh->velocity);
  float clipped[3];
  VEH_ClipVelocity(veh->velocity, veh_move.ground.normal, clipped);
  if (Vec3Dot(clipped, veh->velocity) > 0.0f) {
    const float len = Vec3Length(clipped);
    if (len > 0.0f) Vec3Scale(clipped, speed / len, clipped);
  }
  Vec3Copy(clipped, veh->velocity);
  if (veh->velocity[0] == 0.0f && veh->velocity[1] == 0.0f) return;
  VEH_SlideMove(ent, 0, step);
}

namespace {

void wheelWorldPos(const GameEntity* ent, const float* origin, const Axis axis, int32_t wheel, float* out) {
  float local[3];
  VEH_GetWheelTagPos(ent, wheel, local);
  for (int k = 0; k < 3; ++k)
    out[k] = origin[k] + axis[0][k] * local[0] + axis[1][k] * local[1] + axis[2][k] * local[2];
}

}  // namespace

void VEH_UpdateWheelHeights(GameEntity* ent) {
  Vehicle* veh = ent->vehicle;
  Axis axis;
  AnglesToAxis(veh->angles, axis);
  const int32_t n = VEH_CountWheelTags(ent);
  for (int32_t i = 0; i < n; ++i) {
    float w[3];
    wheelWorldPos(ent, veh->origin, axis, i, w);
    veh->wheelHeights[i] = w[2];
  }
}

void VEH_WheelFall(int32_t mode, float contactZ, float* height, float* fallSpeed) {
  // Speed changes before height, so a wheel falling from rest drops 2 units in the first frame
  // (-40 x 0.05) and 4 in the second. Contact above the wheel lifts it at once and ends the fall.
  if (mode == 1) {
    *fallSpeed -= WHEEL_FALL_PER_FRAME;
    *height += *fallSpeed * FRAME_SECONDS;
    if (contactZ > *height) {
      *height = contactZ;
      *fallSpeed = 0.0f;
    }
    return;
  }
  *height = contactZ;
  *fallSpeed = 0.0f;
}

// Reads four points whatever count says; the caller guarantees them. The axes join the midpoints
// of opposite sides, so one uneven wheel tilts the plane by only part of its height.
void VEH_WheelPlane(const float (*p)[3], int32_t count, float travel, float* up, float* h) {
  float right[3], forward[3];
  for (int k = 0; k < 3; ++k) {
    right[k] = (p[1][k] + p[3][k]) * 0.5f - (p[0][k] + p[2][k]) * 0.5f;
    forward[k] = (p[0][k] + p[1][k]) * 0.5f - (p[2][k] + p[3][k]) * 0.5f;
  }
  normalizeOrOne(right);
  normalizeOrOne(forward);
  Vec3Cross(right, forward, up);
  normalizeOrOne(up);
  *h = Vec3Dot(up, p[0]);
  for (int32_t i = 1; i < count; ++i) *h = std::min(*h, Vec3Dot(up, p[i]));
  // With projections 0, 5, 10 and 30 and a travel of 20, h starts at 0 and is raised to 10,
  // leaving the highest wheel exactly 20 above the plane.
  for (int32_t i = 0; i < count; ++i) {
    const float d = Vec3Dot(up, p[i]);
    if (d - *h > travel) *h = d - travel;
  }
}

void VEH_AnglesOnPlane(const float* up, const float* angles, const float* prevAngles, float* out) {
  Axis axis;
  AnglesToAxis(angles, axis);
  Axis plane;
  // Crossing up with the current forward gives the left axis, and crossing that with up gives a
  // forward lying in the plane, so the heading survives the tilt.
  Vec3Cross(up, axis[0], plane[1]);
  normalizeOrOne(plane[1]);
  Vec3Cross(plane[1], up, plane[0]);
  normalizeOrOne(plane[0]);
  Vec3Copy(up, plane[2]);
  float target[3];
  AxisToAngles(plane, target);
  out[1] = angles[1];
  for (int k : {0, 2}) {
    const float a = ApproachAngle(target[k], prevAngles[k], TILT_RATE, FRAME_SECONDS);
    out[k] = std::clamp(a, -TILT_LIMIT, TILT_LIMIT);
  }
}

int32_t VEH_WheelGroundPoints(GameEntity* ent, int32_t mode, float (*points)[3], const float* base,
                              float (*wheels)[3]) {
  Vehicle* veh = ent->vehicle;
  const int32_t n = VEH_CountWheelTags(ent);
  const uint32_t mask = veh->moveMode == VEH_MODE_PLAYER ? WHEEL_MASK_PLAYER : WHEEL_MASK;
  Axis axis;
  AnglesToAxis(veh->angles, axis);
  for (int32_t i = 0; i < n; ++i) {
    float w[3];
    wheelWorldPos(ent, base ? base : veh->origin, axis, i, w);
    if (wheels) Vec3Copy(w, wheels[i]);
    const float start[3] = {w[0], w[1], w[2] + WHEEL_TRACE_UP};
    const float end[3] = {w[0], w[1], w[2] - WHEEL_TRACE_DOWN};
    TraceResult tr{};
    G_Trace(&tr, start, end, ent->number, int32_t(mask));
    float contact[3];
    if (tr.fraction < 1.0f) {
      // The trace is 320 units long, so a fraction of 0.2 puts the contact at the wheel's own
      // height. A miss counts as contact at the far end, which lets the wheel drop.
      for (int k = 0; k < 3; ++k) contact[k] = start[k] + (end[k] - start[k]) * tr.fraction;
      veh->wheelSurfaces[i] = (tr.surfaceFlags >> 20) & 63;
    } else {
      Vec3Copy(end, contact);
      veh->wheelSurfaces[i] = 0;
    }
    VEH_WheelFall(mode, contact[2], &veh->wheelHeights[i], &veh->wheelFallSpeeds[i]);
    Vec3Set(points[i], contact[0], contact[1], veh->wheelHeights[i]);
  }
  return n;
}

void VEH_PlaceOnWheels(GameEntity* ent, int32_t mode) {
  Vehicle* veh = ent->vehicle;
  if (!veh) return;
  if (VEH_CountWheelTags(ent) < 4) return;  // the plane needs the four corner wheels
  const uint32_t mask = veh->moveMode == VEH_MODE_PLAYER ? WHEEL_MASK_PLAYER : WHEEL_MASK;
  float points[VEH_WHEEL_COUNT][3];
  const int32_t n = VEH_WheelGroundPoints(ent, mode, points);
  const int32_t type = typeOf(veh);
  const VehicleDef* def = VEH_DefOf(veh);
  const float travel = type == VEH_TYPE_ROVER ? ROVER_TRAVEL : (def ? VEH_DefSuspensionTravel(def) : 0.0f);
  float up[3], h;
  VEH_WheelPlane(points, n, travel, up, &h);
  float angles[3];
  VEH_AnglesOnPlane(up, veh->angles, veh->prevAngles, angles);
  Vec3Copy(angles, veh->angles);
  if (veh->moveMode != VEH_MODE_PLAYER) {
    // Solves up · p = h for z at the origin's x and y. With up (-0.6, 0, 0.8), h = 8 and x = 10, z
    // becomes 17.5.
    if (up[2] != 0.0f) veh->origin[2] = -(up[0] * veh->origin[0] + up[1] * veh->origin[1] - h) / up[2];
    if (type == VEH_TYPE_ROVER) {
      const float start[3] = {veh->origin[0], veh->origin[1], veh->origin[2] + 128.0f};
      const float end[3] = {veh->origin[0], veh->origin[1], veh->origin[2] - 256.0f};
      const float centre[3] = {0, 0, 0}, half[3] = {40, 40, 40};
      TraceResult tr{};
      VEH_TraceIgnoringRiders(veh, &tr, start, end, centre, half, mask);
      if (tr.fraction < 1.0f) {
        const float g = start[2] + (end[2] - start[2]) * tr.fraction - 40.0f;
        // Keeps the rover's origin from sinking more than 20 below the ground under the box. If
        // the origin is at 100 and the box centre stops at 180, g is 140 and the origin rises to
        // 120.
        if (g > veh->origin[2] + 20.0f) veh->origin[2] = g - 20.0f;
      }
    }
  }
  AnglesSubtract(veh->angles, veh->prevAngles, veh->angVelocity);
  Vec3Scale(veh->angVelocity, 20.0f, veh->angVelocity);
}

void VEH_TraceIgnoringRiders(Vehicle* veh, TraceResult* result, const float* start, const float* end,
                             const float* centre, const float* halfSize, uint32_t mask) {
  bounds box;
  Vec3Copy(centre, box.midPoint);
  Vec3Copy(halfSize, box.halfSize);
  G_TraceCapsule(result, start, end, &box, veh->ent->number, int32_t(mask));
  if (result->fraction >= 1.0f || result->hitType != TRACE_HITTYPE_ENTITY) return;
  const uint16_t hit = result->hitId;
  if (hit == ENTITYNUM_WORLD || hit == ENTITYNUM_NONE) return;
  GameEntity* rider = G_GetEntity(hit);
  // An entity whose contents are already zero ends the search; hiding it again would change
  // nothing and the recursion could repeat without end.
  if (!rider || !(rider->linkFlags & ENT_LINKED) || !rider->contents) return;
  if (EntHandle_GetEnt(rider->parent) != veh->ent) return;
  const uint32_t contents = rider->contents;
  // Each level hides one rider, traces again into the same result and restores the contents while
  // unwinding, so several riders in a row are passed and all get their contents back.
  rider->contents = 0;
  VEH_TraceIgnoringRiders(veh, result, start, end, centre, halfSize, mask);
  rider->contents = contents;
}

void VEH_HeliCollisionCheck(GameEntity* ent) {
  Vehicle* veh = ent->vehicle;
  if (!veh || !Scr_IsSystemActive()) return;
  if (std::memcmp(veh->origin, veh->prevOrigin, sizeof(veh->origin)) == 0) return;
  const float r = std::max(ent->box.halfSize[0], ent->box.halfSize[1]);
  // Makes the box at least as tall as it is wide while its bottom stays put. Half sizes (100, 80,
  // 40) give r = 100 and s = 60: the half height becomes 100 and the centre rises by 60.
  const float s = std::max(r - ent->box.halfSize[2], 0.0f);
  bounds box;
  Vec3Copy(ent->box.midPoint, box.midPoint);
  box.midPoint[2] += s;
  Vec3Set(box.halfSize, r, r, ent->box.halfSize[2] + s);
  TraceResult tr{};
  G_TraceCapsule(&tr, veh->prevOrigin, veh->origin, &box, ent->number, int32_t(HELI_MASK));
  if (tr.fraction >= 1.0f || tr.hitType != TRACE_HITTYPE_ENTITY || tr.hitId != ENTITYNUM_WORLD) return;
  Scr_AddVector(tr.normal);
  Scr_Notify(ent, ScrString_InternConst("script_vehicle_collision"), 1);
}
