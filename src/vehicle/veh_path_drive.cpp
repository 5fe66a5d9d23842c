// Path drive, timed moves and goal yaw of script-moved vehicles.
#include "vehicle/veh_path_drive.h"

#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_control_math.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"

namespace {

// Advances a script-moved vehicle by one frame, choosing between a timed move, a script-driven
// animation and steps along the node path. The path drive works on a byte copy of the stored
// position, compares both for triggers and then stores the copy. Where a timed move or animation
// sets the pose, the path position is located from that pose instead. Timed moves keep pose and
// speed in two blocks of eight floats that share one countdown, which a separate timer call lowers
// after the step has used it. Notifies go out once the new pose is known.
constexpr float FRAME = 0.05f;
constexpr float TIMED_MOVE_EPSILON = 0.001f;

// Result lies in [-180, 180). std::fmod keeps the sign of its first operand, so negative
// remainders need the extra turn: -190 becomes -10, then 350, then 170.
float wrap180(float a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0.0f) a += 360.0f;
  return a - 180.0f;
}

void notify(Vehicle* veh, const char* name) { Scr_Notify(veh->ent, ScrString_InternConst(name), 0); }

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool hasPhysics(const Vehicle* veh) { return veh->physVehicle != nullptr; }

}  // namespace

// ---- timed moves --------------------------------------------------------------------------

void VEH_StartTimedMove(Vehicle* veh, const float* goalOrigin, const float* goalAngles, float goalSpeedMph,
                        float goalAngularSpeed) {
  // Both blocks hold the current value in 0-2, the goal in 3-5, the current speed in 6 and the
  // goal speed in 7, the layout VEH_TimedMoveAxis expects.
  float* p = veh->timedMovePos;
  std::memcpy(p, veh->origin, 3 * sizeof(float));
  std::memcpy(p + 3, goalOrigin, 3 * sizeof(float));
  p[6] = veh->speed;
  p[7] = goalSpeedMph * PHYSVEH_MPH_TO_IPS;
  float* a = veh->timedMoveAngles;
  std::memcpy(a, veh->angles, 3 * sizeof(float));
  std::memcpy(a + 3, goalAngles, 3 * sizeof(float));
  a[6] = length3(veh->angVelocity);
  a[7] = goalAngularSpeed;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = goalOrigin[i] - veh->origin[i];
  const float s = p[6] + p[7];
  float t = FRAME;
  if (s != 0.0f) {
    // Whole frames: counted in frames, so that a time of exactly n frames
    // is not cut to n - 1 by the float remainder of 0.05.
    t = 2.0f * length3(d) / s;
    t = std::floor(t / FRAME + 1e-4f) * FRAME;
    if (t < FRAME) t = FRAME;
  }
  veh->timedMoveTimeLeft = t;
  veh->timedMoveTotal = t;
}

bool VEH_TimedMoveRunning(const Vehicle* veh) { return std::fabs(veh->timedMoveTimeLeft) > TIMED_MOVE_EPSILON; }

// Call it only while a move is running, since it divides by the time left.
void VEH_TimedMoveAxis(Vehicle* veh, float* block, bool angles) {
  float f = 0.0f;
  if (veh->timedMoveTotal > 0.0f) {
    f = veh->timedMoveTimeLeft / veh->timedMoveTotal;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  }
  // The weight of the wanted speed grows from 0.3 at the start to 1 at the end, so early
  // corrections are gentle and late ones full.
  const float k = (1.0f - f) * 0.7f + 0.3f;
  float delta[3];
  if (angles)
    AnglesSubtract(block + 3, block, delta);
  else
    for (int i = 0; i < 3; ++i) delta[i] = block[3 + i] - block[i];
  float len = length3(delta);
  // 2 * len / time - goal speed is the speed needed now to cover the rest at a constant change of
  // speed. With 100 units and 1 of 2 seconds left, goal speed 50 and current speed 100, that is
  // 150; weighted 0.65 to 0.35 it gives 132.5.
  const float speed = (2.0f * len / veh->timedMoveTimeLeft - block[7]) * k + (1.0f - k) * block[6];
  block[6] = speed;
  // Already at the goal: delta is zero, so any divisor other than 0 gives no movement.
  if (len == 0.0f) len = 1.0f;
  for (int i = 0; i < 3; ++i) block[i] += delta[i] / len * speed * FRAME;
}

void VEH_TimedMoveStep(Vehicle* veh) {
  if (!VEH_TimedMoveRunning(veh)) return;
  VEH_TimedMoveAxis(veh, veh->timedMovePos, false);
  std::memcpy(veh->origin, veh->timedMovePos, sizeof(veh->origin));
  VEH_TimedMoveAxis(veh, veh->timedMoveAngles, true);
  for (int i = 0; i < 3; ++i) veh->timedMoveAngles[i] = wrap180(veh->timedMoveAngles[i]);
  std::memcpy(veh->angles, veh->timedMoveAngles, sizeof(veh->angles));
}

void VEH_TimedMoveScale(Vehicle* veh) {
  float f;
  if (VEH_TimedMoveRunning(veh)) {
    f = veh->timedMoveTotal > 0.0f ? veh->timedMoveTimeLeft / veh->timedMoveTotal : 0.0f;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  } else if (VEH_AnimScriptedActive(veh)) {
    // An animation shows its own body motion, so the vehicle's is removed entirely. With neither a
    // move nor an animation the values stay untouched.
    f = 0.0f;
  } else {
    return;
  }
  GameEntity* ent = veh->ent;
  ent->vehState.bodyPitch *= f;
  ent->vehState.bodyRoll *= f;
  ent->vehState.steerAngle *= f;
  for (int i = 0; i < 3; ++i) {
    veh->localVelocity[i] *= f;
    veh->localAcceleration[i] *= f;
  }
}

void VEH_TimedMoveTimer(Vehicle* veh) {
  if (!VEH_TimedMoveRunning(veh)) return;
  veh->timedMoveTimeLeft = veh->timedMoveTimeLeft - FRAME > 0.0f ? veh->timedMoveTimeLeft - FRAME : 0.0f;
  // A remainder this small counts as finished. Setting it to exactly 0 makes VEH_TimedMoveRunning
  // false, so the notify is sent once per move.
  if (veh->timedMoveTimeLeft <= TIMED_MOVE_EPSILON) {
    veh->timedMoveTimeLeft = 0.0f;
    notify(veh, "orientto_complete");
  }
}

// ---- goal yaw ------------------------------------------------------------------------------

void VEH_TurnToGoalYaw(Vehicle* veh, const VehicleDef* def) {
  const float goal = veh->targetYaw;
  float& yaw = veh->angles[1];
  const float e = wrap180(goal - yaw);
  auto done = [&] {
    veh->targetYawActive = 0;
    notify(veh, "rotatedone");
  };
  if (e == 0.0f) {
    done();
    return;
  }
  const float maxRate = def ? VEH_DefRateLimit(def, 2) : 0.0f;
  const float a = veh->targetYawRate;
  const float sign = e > 0.0f ? 1.0f : -1.0f;
  // Without an acceleration the turn runs at the full rate from the first frame.
  if (a == 0.0f) {
    veh->angVelocity[1] = sign * maxRate;
    yaw = ApproachAngleLinear(goal, yaw, maxRate, FRAME);
    if (wrap180(goal - yaw) == 0.0f) done();
    return;
  }
  float v = veh->angVelocity[1];
  // v * v / (2a) is the angle needed to brake to a stop. At 60 degrees per second and an
  // acceleration of 90 that is 20 degrees; farther away the turn speeds up towards the maximum
  // rate.
  if (std::fabs(e) > v * v / (2.0f * a)) {
    v = ApproachValueLinear(sign * maxRate, v, a, FRAME);
    yaw = wrap180(yaw + v * FRAME);
  } else {
    // The speed from which braking ends exactly at the goal, equal to sqrt(2 * a * |e|). At 20
    // degrees with a = 90 it is 60, so it joins the speeding-up phase without a jump.
    v = sign * a * std::sqrt(2.0f * std::fabs(e) / a);
    yaw = ApproachAngleLinear(goal, yaw, std::fabs(v), FRAME);
  }
  veh->angVelocity[1] = v;
  if (wrap180(goal - yaw) == 0.0f || v == 0.0f) done();
}

// ---- the path drive -------------------------------------------------------------------------

void VEH_PathNotifies(Vehicle* veh, bool crossed, float previousPathSpeed) {
  VEH_DeriveVelocities(veh);
  if (crossed && veh->stopNode >= 0) notify(veh, "reached_wait_node");
  if (VehPathPos_AtEnd(VEH_GetPathPos(veh))) notify(veh, "reached_end_node");
  const float w = veh->waitSpeed;
  const float lo = previousPathSpeed < veh->pathSpeed ? previousPathSpeed : veh->pathSpeed;
  const float hi = previousPathSpeed < veh->pathSpeed ? veh->pathSpeed : previousPathSpeed;
  // A negative wait speed means none is set. Both bounds are included: going from 100 to 110
  // reports a wait speed of 100, 105 or 110.
  if (w >= 0.0f && w >= lo && w <= hi) notify(veh, "reached_wait_speed");
}

void VEH_PlaceOnPath(Vehicle* veh, VehiclePathPos* copy, bool* crossed) {
  VehPathPos_Place(copy, veh->origin, veh->angles);
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  *crossed = VehPathPos_TriggerCrossed(pos, copy, veh->ent->number, veh->stopNode, false, false);
  // Must follow the trigger check, which needs the old position. The byte copy takes no string
  // references of its own, so the copy must not be released separately.
  std::memcpy(pos, copy, sizeof(*pos));
  // The pose is now exact, with no part of a path step left to carry over.
  veh->pathStepAccum = 0.0f;
  if (VehPathPos_AtEnd(pos)) veh->pathSpeed = 0.0f;
}

bool VEH_PathFollowStep(Vehicle* veh, VehiclePathPos* copy, bool* crossed) {
  GameEntity* ent = veh->ent;
  ent->vehState.eFlags2 &= ~VEH_EFLAGS2_ANIM_ON_PATH;
  if (VEH_TimedMoveRunning(veh)) {
    VEH_TimedMoveStep(veh);
  } else if (!VEH_AnimScriptedActive(veh)) {
    // The animation is over. If it ran to the path's end the vehicle stays where it was left;
    // otherwise the mark is cleared and the path drive takes over again.
    if (!copy || !(copy->flags & VEHPATHPOS_FLAG_ANIM_END)) return false;
    if (VehPathPos_AtEnd(VEH_GetPathPos(veh))) return true;
    copy->flags &= static_cast<uint16_t>(~VEHPATHPOS_FLAG_ANIM_END);
    return false;
  } else {
    std::memcpy(veh->origin, ent->currentOrigin, sizeof(veh->origin));
    std::memcpy(veh->angles, ent->currentAngles, sizeof(veh->angles));
    ent->vehState.eFlags2 |= VEH_EFLAGS2_ANIM_ON_PATH;
    if (!copy) return true;
    if (VehPathPos_AtEnd(copy)) copy->flags |= VEHPATHPOS_FLAG_ANIM_END;
  }
  if (!copy) return true;
  VEH_PlaceOnPath(veh, copy, crossed);
  return true;
}

void VEH_PathDrive(Vehicle* veh) {
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  VehiclePathPos copy;
  std::memcpy(&copy, pos, sizeof(copy));
  const float previous = veh->pathSpeed;
  if (copy.node < 0) return;
  switch (veh->speedMode) {
    case 1: veh->pathSpeed = Vehicle_StepToward(veh->pathSpeed, veh->targetSpeed, veh->accel, FRAME); break;
    case 2:
      veh->pathSpeed = Vehicle_StepToward(veh->pathSpeed, copy.speed, veh->accel, FRAME);
      // Once the path's own speed is reached, mode 0 follows it directly from the next frame on.
      if (veh->pathSpeed == copy.speed) veh->speedMode = 0;
      break;
    default: veh->pathSpeed = copy.speed; break;
  }
  bool crossed = false;
  if (!VEH_PathFollowStep(veh, &copy, &crossed)) {
    float& acc = veh->pathStepAccum;
    // Counts path steps, each worth one frame at the path speed. Driving at 150 on a path of speed
    // 100 adds 1.5: one whole step now, and half a step carried over and shown by interpolation.
    acc = copy.speed > 0.0f ? acc + veh->pathSpeed / copy.speed : 0.0f;
    const bool reverse = veh->pathDirection != 0;
    while (acc >= 1.0f) {
      VehPathPos_Step(&copy, reverse);
      acc -= 1.0f;
    }
    crossed = VehPathPos_TriggerCrossed(pos, &copy, veh->ent->number, veh->stopNode, false, reverse);
    if (veh->transmissionTime == G_GetTime() && acc > 0.0f) {
      // The transmission turned this frame: one step back the other way,
      // the vehicle turned about, the blend mirrored.
      VehPathPos_Step(&copy, veh->transmission == 0);
      copy.angles[1] = wrap180(copy.angles[1] + 180.0f);
      // With 0.3 of a step covered, the copy now stands one whole step on in the old direction, so
      // 0.7 of a step in the new direction gives the same place.
      acc = 1.0f - acc;
    }
    std::memcpy(pos, &copy, sizeof(*pos));
    // This extra step serves the interpolation only. It comes after the store, so the saved
    // position advances by whole steps and triggers are not sent early.
    if (acc > 0.0f) VehPathPos_Step(&copy, reverse);
    if (VehPathPos_AtEnd(pos)) veh->pathSpeed = 0.0f;
    for (int i = 0; i < 3; ++i) veh->origin[i] = pos->origin[i] + (copy.origin[i] - pos->origin[i]) * acc;
    const VehicleDef* def = VEH_DefOf(veh);
    if (def && def->type == VEH_TYPE_PHYS_CAR && veh->targetYawActive) {
      VEH_TurnToGoalYaw(veh, def);
    } else {
      float target[3];
      for (int i = 0; i < 3; ++i) target[i] = pos->angles[i] + wrap180(copy.angles[i] - pos->angles[i]) * acc;
      // Path angles point in the direction of travel; a reversing vehicle faces the other way.
      if (veh->transmission != 0) target[1] += 180.0f;
      const float rates[3] = {6.0f, 4.0f, 6.0f};
      for (int i = 0; i < 3; ++i) veh->angles[i] = ApproachAngle(target[i], veh->prevAngles[i], rates[i], FRAME);
    }
    // Wheeled types without physics stand on the ground under the path.
    const int32_t type = def ? def->type : -1;
    if (!hasPhysics(veh) && (type == VEH_TYPE_CAR || type == VEH_TYPE_PHYS_CAR || type == VEH_TYPE_WALKER ||
                             type == VEH_TYPE_ROVER))
      VEH_PlaceOnWheels(veh->ent, 1);
  }
  VEH_PathNotifies(veh, crossed, previous);
}
