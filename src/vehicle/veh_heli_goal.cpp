// Scripted helicopter flight: the settings scripts give, the flight toward
// a goal with its braking and turn corrections, the hover that wanders
// about the goal, and the idle of helicopters no one flies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_control_math.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_path_drive.h"
#include "vehicle/veh_public.h"

namespace {

constexpr float FRAME = 0.05f;
// A stop-at-goal helicopter counts as arrived below 2 mph.
constexpr float ARRIVE_SPEED = 35.2f;
// Strict turns fly once the heading is this close (cosine) to the way.
constexpr float STRICT_HEADING_COS = 0.99f;
constexpr float STRICT_STILL_DIST = 0.0001f;

void notify(GameEntity* ent, const char* name) {
  if (ent) Scr_Notify(ent, ScrString_InternConst(name), 0);
}

float len3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float len2(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

void scaleTo(float* v, float maxLen) {
  const float l = len3(v);
  if (l > maxLen && l > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] *= maxLen / l;
}

// The acceleration given with a speed but without its own: a quarter of
// the speed within 15..25 mph per second.
float defaultAccelMph(float speedMph) { return std::clamp(speedMph * 0.25f, 15.0f, 25.0f); }

// The strict approach: turn in place to face the way, then climb or
// descend to the goal's height, then fly. May replace the way and writes
// the direction to face.
void strictApproach(HelicopterControl* c, const float* point, float* d, float* u, float* dist, float* face) {
  const bool oriented = c->hasGoalYaw || c->hasTargetYaw || c->hasLookAt;
  const float yaw = c->angles[1] * 3.14159265f / 180.0f;
  const float f[2] = {std::cos(yaw), std::sin(yaw)};
  float g[2] = {u[0], u[1]};
  const float gl = len2(g);
  if (gl > 0.0f) {
    g[0] /= gl;
    g[1] /= gl;
  }
  const float dz = point[2] - c->origin[2];
  if (!oriented && gl > 0.0f && f[0] * g[0] + f[1] * g[1] < STRICT_HEADING_COS) {
    d[0] = d[1] = d[2] = 0.0f;
    *dist = STRICT_STILL_DIST;
    face[0] = g[0];
    face[1] = g[1];
    face[2] = 0.0f;
  } else if (std::fabs(dz) > c->hoverRadius) {
    d[0] = d[1] = 0.0f;
    d[2] = dz;
    *dist = std::fabs(dz);
    if (!oriented) {
      face[0] = g[0];
      face[1] = g[1];
      face[2] = 0.0f;
    } else {
      face[0] = face[1] = 0.0f;
      face[2] = dz > 0.0f ? 1.0f : -1.0f;
    }
  }
  for (int i = 0; i < 3; ++i) u[i] = d[i] / *dist;
}

bool sentientAvoidance(const GameEntity* ent) { return ent && ent->sentient && ent->sentient->useorcaavoidance; }

}  // namespace

// ---- setters ---------------------------------------------------------------------------------

void VEH_HeliSetGoal(HelicopterControl* c, const float* position, bool stopAtGoal) {
  std::memcpy(c->goal, position, sizeof(c->goal));
  c->mode = 1;
  c->stopAtGoal = stopAtGoal ? 1 : 0;
  c->braking = 0;
}

void VEH_HeliSetSpeed(HelicopterControl* c, float speedMph, float accelMph) {
  c->goalSpeed = std::max(speedMph, 0.0f) * VEH_HELI_MPH;
  c->goalAccel = accelMph > 0.0f ? accelMph * VEH_HELI_MPH : VEH_HELI_MPH;
  if (c->goalSpeed > c->speed && c->goalAccel > c->goalSpeed) c->goalAccel = c->goalSpeed;
  c->goalDecel = c->goalAccel * 0.5f;
}

void VEH_HeliSetSpeedDecel(HelicopterControl* c, float speedMph, float accelMph, float decelMph) {
  VEH_HeliSetSpeed(c, speedMph, accelMph);
  c->goalDecel = decelMph > 0.0f ? decelMph * VEH_HELI_MPH : VEH_HELI_MPH;
}

void VEH_HeliSetTiltSpeed(HelicopterControl* c, float mph) { c->tiltSpeed = std::max(mph, 1.0f) * VEH_HELI_MPH; }

void VEH_HeliSetGoalYaw(HelicopterControl* c, float yaw) {
  c->goalYaw = yaw;
  c->hasGoalYaw = 1;
}
void VEH_HeliClearGoalYaw(HelicopterControl* c) {
  c->goalYaw = 0.0f;
  c->hasGoalYaw = 0;
}
void VEH_HeliSetTargetYaw(HelicopterControl* c, float yaw) {
  c->targetYaw = yaw;
  c->hasTargetYaw = 1;
}
void VEH_HeliClearTargetYaw(HelicopterControl* c) {
  c->targetYaw = 0.0f;
  c->hasTargetYaw = 0;
}

void VEH_HeliSetMaxRates(HelicopterControl* c, float pitchRate, float yawSpeed, float rollRate) {
  c->maxRates[0] = pitchRate;
  c->maxRates[1] = yawSpeed;
  c->maxRates[2] = rollRate;
}

void VEH_HeliSetYawSpeed(HelicopterControl* c, float speed, float accel, float decel, float overshoot) {
  c->maxRates[1] = speed;
  c->yawAccel = accel;
  c->yawDecel = decel;
  c->yawOvershoot = overshoot > 0.0f ? std::min(overshoot, 1.0f) : 0.0f;
}

void VEH_HeliSetYawSpeedByName(HelicopterControl* c, const char* name) {
  struct Row {
    const char* name;
    float speed, accel, decel;
  };
  static constexpr Row ROWS[] = {
      {"instant", 290.0f, 245.0f, 222.5f},
      {"faster", 180.0f, 90.0f, 22.5f},
      {"fast", 90.0f, 45.0f, 22.5f},
      {"slow", 15.0f, 5.0f, 15.0f},
  };
  const Row* row = &ROWS[2];
  for (const Row& r : ROWS)
    if (name && std::strcmp(name, r.name) == 0) row = &r;
  VEH_HeliSetYawSpeed(c, row->speed, row->accel, row->decel, 0.0f);
}

void VEH_HeliSetGoalWithOptions(HelicopterControl* c, const HeliGoalOptions& o) {
  if (o.hasTiltSpeed) VEH_HeliSetTiltSpeed(c, o.tiltSpeed);
  if (o.hasSpeed) {
    const float accel = o.hasAccel ? o.accel : defaultAccelMph(o.speed);
    if (o.hasDecel)
      VEH_HeliSetSpeedDecel(c, o.speed, accel, o.decel);
    else
      VEH_HeliSetSpeed(c, o.speed, accel);
  }
  bool stop = false;
  for (bool f : o.stopFlags) stop = stop || f;
  c->stopAtGoal = stop ? 1 : 0;
  if (o.hasUseAsGoalYaw && o.useAsGoalYaw) {
    VEH_HeliSetGoalYaw(c, o.yaw);
    VEH_HeliClearTargetYaw(c);
  } else if (o.hasUseAsGoalYaw || o.hasTargetYawFlag) {
    VEH_HeliSetTargetYaw(c, o.yaw);
    VEH_HeliClearGoalYaw(c);
  } else {
    VEH_HeliClearGoalYaw(c);
    VEH_HeliClearTargetYaw(c);
  }
  if (o.hasStrict) c->strictTurns = o.strict ? 1 : 0;
  std::memcpy(c->goal, o.goal, sizeof(c->goal));
  c->mode = 1;
  c->braking = 0;
}

// ---- the think ----------------------------------------------------------------------------------

void VEH_HeliSyncFromVehicle(Vehicle* veh) {
  HelicopterControl& c = veh->heliControl;
  c.speed = veh->speed;
  std::memcpy(c.origin, veh->origin, sizeof(c.origin));
  std::memcpy(c.angles, veh->angles, sizeof(c.angles));
  std::memcpy(c.velocity, veh->velocity, sizeof(c.velocity));
  std::memcpy(c.angularVelocity, veh->angVelocity, sizeof(c.angularVelocity));
  std::memcpy(c.accel, veh->acceleration, sizeof(c.accel));
  const GameEntity* lookAt = veh->turretTargetHandle ? G_GetEntity(veh->turretTargetHandle - 1u) : nullptr;
  if (lookAt && lookAt->inUse) {
    std::memcpy(c.lookAtPoint, lookAt->currentOrigin, sizeof(c.lookAtPoint));
    c.hasLookAt = 1;
  } else {
    c.hasLookAt = 0;
  }
  c.goalSpeed = veh->targetSpeed;
  c.goalAccel = veh->accel;
  c.goalDecel = veh->decel;
  c.tiltAccelRef = VEH_DefRead<float>(VEH_DefOf(veh), VEH_DEF_HELI_TILT_ACCEL_REF);
  c.entity = veh->ent;
}

namespace {

void writeBack(Vehicle* veh) {
  const HelicopterControl& c = veh->heliControl;
  std::memcpy(veh->origin, c.origin, sizeof(c.origin));
  std::memcpy(veh->angles, c.angles, sizeof(c.angles));
  std::memcpy(veh->velocity, c.velocity, sizeof(c.velocity));
  std::memcpy(veh->angVelocity, c.angularVelocity, sizeof(c.angularVelocity));
  std::memcpy(veh->acceleration, c.accel, sizeof(c.accel));
  veh->speed = c.speed;
}

}  // namespace

void VEH_HeliThinkGoal(Vehicle* veh) {
  VEH_HeliSyncFromVehicle(veh);
  HelicopterControl& c = veh->heliControl;
  bool crossed = false;
  if (VEH_PathFollowStep(veh, nullptr, &crossed)) {
    // A timed move or a script-driven animation moved it.
    VEH_PathNotifies(veh, false, veh->pathSpeed);
    VEH_HeliSyncFromVehicle(veh);
    return;
  }
  if (c.mode == 1)
    VEH_HeliFlyTo(&c, c.goal);
  else if (c.mode == 2)
    VEH_HeliHover(&c);
  VEH_HeliSetDriverViewLimits(veh->ent);
  writeBack(veh);
}

void VEH_HeliThinkIdle(Vehicle* veh) {
  if (veh->physVehicle) {
    VEH_UpdateIdle(veh);
    return;
  }
  const VehicleDef* def = VEH_DefOf(veh);
  if (!VEH_GetOccupant(veh->ent) && def && VEH_DefRead<int32_t>(def, VEH_DEF_HELI_COAST) == 1) {
    for (int i = 0; i < 3; ++i) veh->origin[i] += veh->velocity[i] * FRAME;
    std::memset(veh->acceleration, 0, sizeof(veh->acceleration));
    std::memset(veh->angVelocity, 0, sizeof(veh->angVelocity));
    return;
  }
  VEH_UpdateIdle(veh);
}

// ---- one frame toward a point ----------------------------------------------------------------------

void VEH_HeliCheckGoal(HelicopterControl* c, float dist) {
  bool reached;
  if (c->stopAtGoal) {
    if (c->hoverRadius != 0.0f)
      reached = dist <= c->hoverRadius && c->speed < ARRIVE_SPEED;
    else
      reached = c->speed == 0.0f && (c->braking || dist == 0.0f);
  } else {
    reached = c->speed * FRAME >= dist;
  }
  if (!reached) return;
  if (c->stopAtGoal) {
    c->mode = 2;
    if (c->hoverRadius == 0.0f) {
      std::memset(c->accel, 0, sizeof(c->accel));
      std::memset(c->velocity, 0, sizeof(c->velocity));
    }
  }
  notify(c->entity, "goal");
}

namespace {

// The speed, acceleration and deceleration a frame flies with: the hover's
// own while hovering, else the goal's. A helicopter arrives at its goal up
// to 2 mph, far faster than it hovers: until it is down to its hover
// speed it keeps the goal's acceleration and deceleration, which settle it
// inside its hover radius (the hover's own would carry it out of it).
struct FlightLimits {
  float cruise, accel, decel;
};
FlightLimits limitsFor(const HelicopterControl* c, bool hovering) {
  if (!hovering) return {c->goalSpeed, c->goalAccel, c->goalDecel};
  if (c->speed > c->hoverSpeed) return {c->hoverSpeed, c->goalAccel, c->goalDecel};
  return {c->hoverSpeed, c->hoverAccel, c->hoverAccel * 0.5f};
}

// The braking point is planned with the limits the frame then flies with:
// planned with the goal's stronger deceleration, a hovering helicopter
// would brake too late for its own and pass its point.
float brakeTime(HelicopterControl* c, float dist, const FlightLimits& l) {
  const float s = Vehicle_StepToward(c->speed, l.cruise, l.accel, FRAME);
  // No deceleration stops nothing: the stopping distance has no end.
  const float stopDist = l.decel > 0.0f ? s * s / (2.0f * l.decel) : (s > 0.0f ? HUGE_VALF : 0.0f);
  if (stopDist < dist - s * FRAME || c->speed <= 0.0f) {
    c->braking = 0;
    return FRAME;
  }
  c->braking = 1;
  if (dist <= stopDist) return FRAME;
  return std::clamp(FRAME - (dist - stopDist) / c->speed, 0.0f, FRAME);
}

}  // namespace

float VEH_HeliBrakeTime(HelicopterControl* c, float dist) { return brakeTime(c, dist, limitsFor(c, c->mode == 2)); }

void VEH_HeliTurnBrake(HelicopterControl* c, const float* d, float limit, float* dv) {
  const float h = len2(d);
  if (h < 1.0f) return;
  const float w[2] = {c->velocity[0], c->velocity[1]};
  const float wl = len2(w);
  if (c->stopAtGoal) {
    const float n[2] = {w[0] + dv[0], w[1] + dv[1]};
    const float nl = len2(n);
    if (nl != 0.0f) {
      const float k = wl * wl / (2.0f * h) * FRAME;
      if (k > std::fabs(nl - wl))
        for (int i = 0; i < 2; ++i) dv[i] = n[i] * (wl - k) / nl - w[i];
      return;
    }
  }
  const float lateral = std::fabs(d[0] * w[1] - d[1] * w[0]);
  if (lateral <= h || wl == 0.0f) return;
  const float p = lateral / wl;
  const float radius = h * h / (2.0f * p);
  if (radius <= 1.0f || wl * wl <= radius * limit) return;
  const float a = wl * wl / radius;
  const float f = c->stopAtGoal ? 1.0f : c->turnBrakeScale;
  const float k = -FRAME * f * std::min(a, wl) / wl;
  dv[0] += w[0] * k;
  dv[1] += w[1] * k;
}

void VEH_HeliVerticalBrake(HelicopterControl* c, float dz, float* dv) {
  const float vz = c->velocity[2];
  if (std::fabs(dv[2]) < 0.001f || std::fabs(vz) < 0.001f) return;
  if (!(dv[2] * vz < 0.0f) || !(vz * dz > 0.0f)) return;
  const float tStop = -vz * FRAME / dv[2];
  const float tReach = dz / (vz * 0.5f);
  if (tStop <= tReach) return;
  const float need = -vz * FRAME / tReach;
  if (need * need > dv[2] * dv[2]) {
    const float cap = c->goalAccel * FRAME * 3.0f;
    dv[2] = std::clamp(need, -cap, cap);
  }
}

void VEH_HeliNewHoverOffset(HelicopterControl* c) {
  const float r = c->hoverRadius;
  for (float& o : c->hoverOffset) {
    if (r == 0.0f) {
      o = 0.0f;
      continue;
    }
    // Less half the old offset: the next point tends to the other side.
    // The point stays inside the wander box: unbounded, the rule reaches
    // out to twice the radius, and the helicopter with it.
    o = std::clamp(G_RandomFloatRange(-r, r) - o * 0.5f, -std::fabs(r), std::fabs(r));
  }
}

void VEH_HeliHover(HelicopterControl* c) {
  float p[3];
  for (int i = 0; i < 3; ++i) p[i] = c->goal[i] + c->hoverOffset[i];
  VEH_HeliFlyTo(c, p);
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = p[i] - c->origin[i];
  if (len3(d) < c->hoverRadius * 0.25f) VEH_HeliNewHoverOffset(c);
}

void VEH_HeliFlyTo(HelicopterControl* c, const float* point) {
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = point[i] - c->origin[i];
  float dist = len3(d);
  const bool hovering = c->mode == 2;
  if (!hovering) {
    if (c->nearGoalDist != 0.0f && dist < c->nearGoalDist) notify(c->entity, "near_goal");
    VEH_HeliCheckGoal(c, dist);
  }
  if (dist == 0.0f) {
    // Exactly on the point there is no way to turn to; a helicopter that
    // passes through its goal keeps flying rather than freezing there.
    for (int i = 0; i < 3; ++i) c->origin[i] += c->velocity[i] * FRAME;
    return;
  }
  float u[3];
  for (int i = 0; i < 3; ++i) u[i] = d[i] / dist;
  float face[3];
  std::memcpy(face, u, sizeof(face));
  float vOld[3];
  std::memcpy(vOld, c->velocity, sizeof(vOld));
  float tau = FRAME;
  bool planStop = c->stopAtGoal || hovering;
  if (c->strictTurns) {
    strictApproach(c, point, d, u, &dist, face);
    planStop = true;
  }
  const FlightLimits limits = limitsFor(c, hovering);
  if (planStop) tau = brakeTime(c, dist, limits);
  const float cruise = limits.cruise;
  const float accel = limits.accel;
  const float decel = limits.decel;
  float s, limit;
  if (!c->braking) {
    s = Vehicle_StepToward(c->speed, cruise, accel, tau);
    limit = accel;
  } else {
    s = Vehicle_StepToward(c->speed, 0.0f, decel, tau);
    limit = decel;
  }
  float dv[3];
  for (int i = 0; i < 3; ++i) dv[i] = u[i] * s - vOld[i];
  if (!c->braking && cruise >= c->speed) {
    // No slowing along the current course while speeding up or cruising
    // (at the frame's cruise speed: a helicopter that arrives faster than
    // it hovers must be let slow down).
    const float nh[2] = {u[0] * s, u[1] * s};
    const float ol = len2(vOld);
    if (ol > 0.0f && nh[0] * vOld[0] + nh[1] * vOld[1] > 0.0f && dv[0] * vOld[0] + dv[1] * vOld[1] < 0.0f) {
      const float e[2] = {vOld[0] / ol, vOld[1] / ol};
      const float along = dv[0] * e[0] + dv[1] * e[1];
      dv[0] -= e[0] * along;
      dv[1] -= e[1] * along;
    }
  }
  scaleTo(dv, limit * tau);
  if (!hovering) {
    VEH_HeliTurnBrake(c, d, limit, dv);
    if (d[2] != 0.0f) VEH_HeliVerticalBrake(c, d[2], dv);
  }
  float vNew[3];
  for (int i = 0; i < 3; ++i) vNew[i] = vOld[i] + dv[i];
  if (sentientAvoidance(c->entity)) {
    const GameEntity* ent = c->entity;
    AvoidanceQuery q{};
    q.entity = c->entity;
    q.speedLimit = len3(vNew) + limit * tau;
    q.radius = std::max(ent->box.midPoint[0] + ent->box.halfSize[0], ent->box.midPoint[1] + ent->box.halfSize[1]);
    std::memcpy(q.origin, c->origin, sizeof(q.origin));
    std::memcpy(q.preferred, vNew, sizeof(q.preferred));
    std::memcpy(q.current, vOld, sizeof(q.current));
    std::memcpy(q.boxHalfSize, ent->sentient->avoidanceboundshalfsize, sizeof(q.boxHalfSize));
    q.horizon = 1.0f;
    VEH_AvoidSentients(&q, vNew, VEH_AvoidTraceTest);
  }
  c->speed = len3(vNew);
  for (int i = 0; i < 3; ++i) c->accel[i] += (dv[i] - c->accel[i]) * 0.5f;
  if (!c->stopAtGoal) scaleTo(c->accel, limit * tau);
  if (tau < FRAME)
    for (int i = 0; i < 3; ++i) c->origin[i] += vOld[i] * (FRAME - tau);
  for (int i = 0; i < 3; ++i) c->origin[i] += (vOld[i] + vNew[i]) * 0.5f * tau;
  std::memcpy(c->velocity, vNew, sizeof(vNew));
  VEH_HeliUpdateAttitude(c, face, dist);
}
