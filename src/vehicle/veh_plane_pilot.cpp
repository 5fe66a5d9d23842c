// Piloting planes: the player's user command onto the four controls under
// the four control schemes, the arcade flight of player planes with its
// collision look-ahead, and the AI pilot that flies toward its goal.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_slide.h"
#include "game/g_traces.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_control_math.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_plane.h"
#include "vehicle/veh_public.h"

namespace {

// 1/128, so the lowest signed byte, -128, lands on exactly -1, while 127 reaches only 0.992.
constexpr float AXIS_SCALE = 0.0078125f;
// 1/255, applied after 128 is added: -128 gives 0, a centred stick 128/255 = 0.502, and 127 gives
// 1.
constexpr float THROTTLE_SCALE = 0.0039215689f;
// Units per second to knots.
constexpr float UNITS_TO_KNOTS = 0.049373653f;

VehInvertPitchFunc g_invertPitch = nullptr;

// The fallback counts only while the dvar pointer is null, before registration. Once registered,
// the dvar's own value is used, so the numbers at the call sites are not the live tuning.
float fdv(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool bdv(const dvar* d) { return d && d->current.enabled; }
int32_t idv(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }

float axisOf(int32_t byte) { return std::clamp(static_cast<float>(byte) * AXIS_SCALE, -1.0f, 1.0f); }
float signOf(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
// Result lies in [-180, 180): 270 becomes -90, and 180 itself becomes -180.
float wrap180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }
float len3(const float* v) { return std::sqrt(Vec3Dot(v, v)); }
// A zero vector is divided by 1 and stays zero; VEH_PlaneThinkAI relies on that to detect a
// degenerate frame.
void normalise(float* v) {
  float l = len3(v);
  if (!(l > 0.0f)) l = 1.0f;
  for (int i = 0; i < 3; ++i) v[i] /= l;
}
// Raises the magnitude and puts the sign back, so an even exponent keeps the direction: -0.5 with
// exponent 2 gives -0.25.
float curve(float x, float e) { return std::pow(std::fabs(x), e) * signOf(x); }

void setDrivingView(GameClient* client) {
  client->ps.eFlags |= VEH_CLIENT_DRIVING_FLAG;
  client->viewClamp.blend = 1.0f;
  // Pitch minimum and maximum.
  client->viewClamp.limits[0] = 0.0f;
  client->viewClamp.limits[2] = 0.0f;
  client->viewClamp.goalLimits[0] = 0.0f;
  client->viewClamp.goalLimits[2] = 0.0f;
}

bounds boxOf(const Vehicle* veh) {
  bounds b;
  std::memcpy(b.midPoint, veh->traceCentre, sizeof(b.midPoint));
  std::memcpy(b.halfSize, veh->traceHalfSize, sizeof(b.halfSize));
  return b;
}

}  // namespace

void VEH_PlaneSetInvertPitchFunc(VehInvertPitchFunc func) { g_invertPitch = func; }

namespace {
const HookRecordRegistration VEH_PLANE_SET_INVERT_PITCH_FUNC_RECORD{
    "VEH_PlaneSetInvertPitchFunc", [] { return hookRecord(&g_invertPitch); },
    HOOK_POINTER(decltype(g_invertPitch), func, HOOK_USE_NEEDED)};
}  // namespace

// ---- controls ---------------------------------------------------------------------------

void VEH_PlaneReadControls(Vehicle* veh, const UserCmd* cmd, PlaneControls* out) {
  const VehPlaneDvars& d = veh_plane_dvars;
  const float inv = g_invertPitch && g_invertPitch() ? -1.0f : 1.0f;
  const float F = axisOf(cmd->forwardMove), S = axisOf(cmd->rightMove);
  const float V = axisOf(cmd->pitchMove), H = axisOf(cmd->yawMove);
  // Reads the same stick byte as F; the first two schemes use it as throttle, the arcade ones as
  // pitch.
  const float T = std::clamp((static_cast<float>(cmd->forwardMove) + 128.0f) * THROTTLE_SCALE, 0.0f, 1.0f);
  const int32_t scheme = idv(d.vehPlaneControlScheme, 0);
  float pitch = 0.0f, roll = 0.0f, yaw = 0.0f, throttle = 0.0f;
  switch (scheme) {
    case PLANE_SCHEME_CLASSIC:
      pitch = V * inv;
      roll = H;
      yaw = -S;
      throttle = T;
      break;
    case PLANE_SCHEME_SWAPPED:
      pitch = -V * inv;
      roll = -S;
      yaw = H;
      throttle = T;
      // Roll authority fades as the throttle leaves its middle: at 0 or 1 the factor is 1 minus
      // the dvar, near 0.5 it is almost 1.
      roll *= 1.0f - std::fabs(throttle - 0.5f) * 2.0f * fdv(d.vehPlaneControlReduceRoll, 0.0f);
      break;
    case PLANE_SCHEME_ARCADE:
    case PLANE_SCHEME_ARCADE_INVERTED: {
      const bool swap = bdv(d.vehPlaneSwapSticks);
      const float a = swap ? -V : F;
      const float b = swap ? -H : S;
      pitch = (scheme == PLANE_SCHEME_ARCADE ? a : -a) * inv;
      // Arcade roll has the opposite sign to the first two schemes (S here, -S there), because
      // VEH_PlaneArcadeFly banks right on positive roll. Yaw and throttle stay 0 in this case.
      roll = b;
      break;
    }
    default:
      Com_Error(ERR_DROP, "unhandled setting for vehPlaneControlScheme");
  }
  // The error above drops out of the function for other values, so this means scheme 2 or 3.
  const bool arcade = scheme >= PLANE_SCHEME_ARCADE;
  if (arcade) {
    const float D = fdv(d.vehPlaneDeadZonePercent, 0.25f);
    // Rescaled so the output starts from 0 at the edge of the dead zone instead of jumping: with D
    // = 0.25, an input of 0.625 gives 0.375 / 0.75 = 0.5.
    roll = std::fabs(roll) < D ? 0.0f : (roll - D * signOf(roll)) / (1.0f - D);
    float Dp = D;
    // Compares the already rescaled roll. The stronger the roll, the more the pitch dead zone
    // moves from D to the rolling value, reaching it at full roll.
    if (std::fabs(roll) > std::fabs(pitch))
      Dp = (1.0f - std::fabs(roll)) * D + std::fabs(roll) * fdv(d.vehPlanePitchDeadZoneWhileRolling, 0.25f);
    pitch = Dp > std::fabs(pitch) ? 0.0f : (pitch - signOf(pitch) * Dp) / (1.0f - Dp);
  }
  Stick_CircleToSquare(fdv(d.vehPlaneControlSquaring, 0.8f), &roll, &pitch);
  const float e = fdv(d.vehPlaneControlExponent, 3.0f);
  pitch = curve(pitch, e);
  roll = curve(roll, e);
  yaw = curve(yaw, e);
  // Both couplings read the uncoupled roll and yaw, hence the separate results; writing back in
  // place would feed one coupling into the other. With 0.3, full roll and no yaw gives a yaw of
  // 0.3.
  const float yaw2 = std::clamp(roll * fdv(d.vehPlaneControlYawRollCoupling, 0.3f) + yaw, -1.0f, 1.0f);
  float roll2 = std::clamp(yaw * fdv(d.vehPlaneControlRollYawCoupling, 0.0f) + roll, -1.0f, 1.0f);
  if (arcade) {
    // The course corridor: outside it the input that turns further away
    // is dropped.
    const float pathAngle = fdv(d.vehPlanePathAngle, -1.0f);
    const float allowance = fdv(d.vehPlanePathAllowance, 0.0f);
    // The fallback angle of -1 switches the corridor off; it needs both a non-negative angle and a
    // positive allowance.
    if (pathAngle >= 0.0f && allowance > 0.0f) {
      float yawNow = std::fmod(veh->angles[1], 360.0f);
      if (yawNow < 0.0f) yawNow += 360.0f;
      // Negative means the heading is to the right of the course, since yaw grows to the left:
      // heading 350 on course 10 gives -20, and a right input is then dropped.
      const float dy = wrap180(yawNow - pathAngle);
      if (std::fabs(dy) >= allowance && ((dy < 0.0f && cmd->rightMove > 0) || (dy > 0.0f && cmd->rightMove < 0)))
        roll2 = 0.0f;
    }
  }
  // L is the weight of the previous controls: 0 passes the input straight through, 1 would freeze
  // it. A roll zeroed by the corridor therefore fades out over several steps rather than stopping
  // at once.
  const float L = fdv(d.vehPlaneControlLowpassCoeff, 0.5f);
  out->pitch = (1.0f - L) * pitch + L * veh->planeControls[0];
  out->roll = (1.0f - L) * roll2 + L * veh->planeControls[1];
  out->yaw = (1.0f - L) * yaw2 + L * veh->planeControls[2];
  if (!arcade) {
    Axis axis;
    AnglesToAxis(veh->angles, axis);
    // axis[1][2] is the height of the plane's sideways axis, 0 with level wings, so the correction
    // grows with the bank. Arcade flight skips it because it sets the roll angle directly.
    out->roll = std::clamp(out->roll + axis[1][2] * fdv(d.vehPlaneWingLeveling, 0.1f), -1.0f, 1.0f);
  }
  // The throttle bypasses the low-pass filter, and an active override replaces the pilot's value
  // in every scheme.
  out->throttle = veh->throttleOverrideActive ? veh->throttleOverride : throttle;
}

// ---- the player's think -------------------------------------------------------------------

void VEH_PlaneThinkPlayer(Vehicle* veh) {
  GameEntity* driver = VEH_GetOccupant(veh->ent);
  if (!driver || !driver->client) return;
  GameClient* client = driver->client;
  setDrivingView(client);
  PlaneControls c{};
  VEH_PlaneReadControls(veh, &client->lastCmd, &c);
  // VEH_PlaneArcadeFly takes its throttle from this field, not from the stored controls, so it is
  // set before the step.
  veh->throttle = c.throttle;
  VEH_PlaneUpdatePhysics(veh, c);
}

// ---- arcade flight --------------------------------------------------------------------------

void VEH_PlaneArcadeFly(Vehicle* veh) {
  const VehPlaneDvars& d = veh_plane_dvars;
  GameEntity* ent = veh->ent;
  const float p = veh->planeControls[0], r = veh->planeControls[1];
  // Each axis weakens the other: full roll halves the pitch rate, and full pitch halves the roll
  // goal and the turn.
  const float kp = 1.0f / (1.0f + std::fabs(p)), kr = 1.0f / (1.0f + std::fabs(r));
  const float maxDiff = fdv(d.vehPlaneMaxPitchDiffPerSec, 90.0f);
  const float maxPitch = fdv(d.vehPlaneMaxPitch, 89.0f);
  const float maxRoll = fdv(d.vehPlaneMaxRoll, 89.0f);
  const float maxYawRate = fdv(d.vehPlaneMaxYawRatePerSec, 360.0f);
  float* angles = veh->angles;

  // A reference into the record: the pitch target persists between steps while the angle chases
  // it.
  float& target = veh->planeArcadePitchTarget;
  target = std::clamp(target + p * maxDiff * kr * VEH_PLANE_STEP, -maxPitch, maxPitch);
  // Keeps the target within maxDiff degrees of the nose.
  if (const float dp = wrap180(angles[0] - target); std::fabs(dp) > maxDiff) target = angles[0] - signOf(dp) * maxDiff;
  angles[0] += wrap180(target - angles[0]) * fdv(d.vehPlanePitchLerpRate, 0.75f);
  const float rollGoal = curve(r, fdv(d.vehPlaneRollModifierExponent, 2.0f)) * maxRoll * kp;
  angles[2] += wrap180(rollGoal - angles[2]) * fdv(d.vehPlaneRollLerpRate, 0.25f);
  const float dYaw = maxYawRate * r * kp * VEH_PLANE_STEP;
  const float pitchNow = wrap180(angles[0]);
  // Past vertical the plane is on its back, so the turn direction flips.
  const float yawGoal = pitchNow >= -90.0f && pitchNow <= 90.0f ? angles[1] - dYaw : angles[1] + dYaw;
  // The goal restarts from the current yaw each step, so the lerp rate scales the turn rate: full
  // roll at 360 degrees per second asks for 18 degrees, of which 0.25, or 4.5, is applied.
  angles[1] += wrap180(yawGoal - angles[1]) * fdv(d.vehPlaneYawLerpRate, 0.25f);

  const float P = pitchNow * DEG2RAD;
  // Parabolic approximation of sine, valid only within plus or minus pi, hence the wrapped pitch.
  // At 90 degrees it gives 2 - 1 = 1. Positive pitch is nose down, so a dive gains speed.
  const float sine = 1.2732395f * P - 0.4052847f * P * std::fabs(P);
  const float lerp = fdv(d.vehPlaneVelocityLerpRate, 0.25f);
  veh->speed = (1.0f - lerp) * veh->speed +
               lerp * veh->targetSpeed * (1.0f + veh->throttle + sine * fdv(d.vehPlanePitchVelocityModifer, 0.05f));
  veh->localVelocity[0] = veh->speed;
  veh->localVelocity[1] = 0.0f;
  veh->localVelocity[2] = 0.0f;
  Axis axis;
  AnglesToAxis(angles, axis);
  for (int i = 0; i < 3; ++i) veh->velocity[i] = axis[0][i] * veh->speed;
  // The velocity is rebuilt from the speed each step, so this is a constant sink rate that does
  // not accumulate.
  veh->velocity[2] += fdv(d.vehPlaneGravityVelocity, -1000.0f);
  std::memset(veh->angVelocity, 0, sizeof(veh->angVelocity));

  float startOrigin[3], startVelocity[3];
  // VEH_PlaneMove changes the record, so the state is saved first. Any difference in velocity
  // afterwards counts as a collision, so nothing else may alter the velocity in between.
  std::memcpy(startOrigin, veh->origin, sizeof(startOrigin));
  std::memcpy(startVelocity, veh->velocity, sizeof(startVelocity));
  VEH_PlaneMove(veh);
  const bool collided = std::memcmp(startVelocity, veh->velocity, sizeof(startVelocity)) != 0;
  const float lookAhead = fdv(d.vehPlaneCollisionLookAheadTime, 0.75f);
  if (!collided && lookAhead <= 0.0f) return;

  float t = VEH_PLANE_STEP;
  float a = fdv(d.vehPlaneCollisionLerpRate, 0.1f);
  float b = fdv(d.vehPlaneCollisionRollLerpRate, 0.25f);
  bool predicted = false;
  const bounds box = boxOf(veh);
  if (!collided) {
    float o[3], v[3];
    std::memcpy(o, veh->origin, sizeof(o));
    std::memcpy(v, veh->velocity, sizeof(v));
    const VehMoveScratch& scratch = VEH_GetMoveScratch();
    // The look-ahead slides copies of origin and velocity, leaving the plane where it is; only the
    // returned result is used.
    GSlideMoveRequest req{};
    req.step = lookAhead;
    req.gravity = 0;
    req.groundPlane = scratch.onGround ? 1 : 0;
    req.origin = o;
    req.velocity = v;
    req.box = &box;
    req.groundNormal = scratch.ground.normal;
    req.passEntityNum = static_cast<uint16_t>(ent->number);
    req.contentMask = ent->clipmask;
    req.clipVelocity = VEH_ClipVelocity;
    if (!G_SlideMoveReport(&req)) return;
    t = lookAhead;
    a = fdv(d.vehPlaneCollisionLookAheadLerpRate, 0.025f);
    b = fdv(d.vehPlaneCollisionLookAheadRollLerpRate, 0.15f);
    predicted = true;
  }
  float end[3];
  // Traces from the position before the move along the unclipped velocity to find the surface
  // normal, which the slide result does not supply here.
  for (int i = 0; i < 3; ++i) end[i] = startOrigin[i] + startVelocity[i] * t;
  TraceResult tr{};
  G_TraceCapsule(&tr, startOrigin, end, &box, ent->number, static_cast<int32_t>(ent->clipmask));
  float vAngles[3];
  VecToAnglesSigned(startVelocity, vAngles);
  angles[0] += wrap180(vAngles[0] - angles[0]) * a;
  angles[1] += wrap180(vAngles[1] - angles[1]) * a;
  if (tr.fraction < 1.0f) {
    // Floors and walls: the belly is turned to the surface. Level ground has a normal pitch of -90
    // and gives roll 0; a vertical wall gives 90, banked away from its side.
    if (tr.normal[2] >= 0.0f) {
      float f[3], right[3];
      const float flat[3] = {angles[0], angles[1], 0.0f};
      AngleVectors(flat, f, right, nullptr);
      const float side = Vec3Dot(tr.normal, right) < 0.0f ? -1.0f : 1.0f;
      float n[3];
      VecToAnglesSigned(tr.normal, n);
      angles[2] += (side * (90.0f - std::fabs(n[0])) - angles[2]) * b;
    } else {
      // Under an overhanging surface the bank follows the remaining turn, as a share of the
      // largest turn possible in t.
      const float k = maxYawRate * t > 0.0f ? std::clamp(wrap180(angles[1] - vAngles[1]) / (maxYawRate * t), -1.0f, 1.0f)
                                            : 0.0f;
      angles[2] += (k * maxRoll - angles[2]) * b;
    }
  }
  // Without this the next step would pull the nose back to the pitch held before the correction.
  target = angles[0];
  if (predicted) {
    // Seconds until the predicted hit: a fraction of 0.4 with 0.75 of look-ahead gives 0.3. The
    // three values pushed must match the count given to Scr_Notify.
    Scr_AddFloat(tr.fraction * lookAhead);
    Scr_AddVector(tr.normal);
    Scr_AddVector(veh->velocity);
    Scr_Notify(ent, ScrString_InternConst("veh_predictedcollision"), 3);
  }
}

// ---- the AI pilot ---------------------------------------------------------------------------

void VEH_PlaneThinkAI(Vehicle* veh) {
  const VehPlaneDvars& d = veh_plane_dvars;
  PlaneControls c{};
  if (veh->aimOverrideActive) {
    // Repeats the stored controls unchanged; the copy depends on planeControls having the member
    // order of PlaneControls.
    std::memcpy(&c, veh->planeControls, sizeof(c));
    VEH_PlaneUpdatePhysics(veh, c);
    return;
  }
  const float limit = fdv(d.vehPlaneAiThrottleModifier, 2.0f);
  // The throttle accumulates from its last value: 10 knots too slow adds 10 * 0.5 * 0.05 = 0.25
  // per step. It can go negative, down to -limit.
  c.throttle = std::clamp(veh->planeControls[3] + (veh->targetSpeed - len3(veh->velocity)) * UNITS_TO_KNOTS *
                                                       fdv(d.vehPlaneAiThrottleResponseRate, 0.5f) * VEH_PLANE_STEP,
                          -limit, limit);
  float toGoal[3];
  for (int i = 0; i < 3; ++i) toGoal[i] = veh->goalPos[i] - veh->origin[i];
  if (len3(toGoal) > 1.0f) {
    Axis frame;
    // The frame follows the direction of flight, not the nose: forward, left, up.
    std::memcpy(frame[0], veh->velocity, sizeof(frame[0]));
    normalise(frame[0]);
    Axis own;
    AnglesToAxis(veh->angles, own);
    Vec3Cross(own[2], frame[0], frame[1]);
    normalise(frame[1]);
    Vec3Cross(frame[0], frame[1], frame[2]);
    // The up vector has length 1, or 0 when the plane stands still or moves along its own up axis.
    // In that case pitch, roll and yaw stay neutral.
    if (Vec3Dot(frame[2], frame[2]) > 0.9f) {
      float local[3];
      for (int i = 0; i < 3; ++i) local[i] = Vec3Dot(frame[i], toGoal);
      float ang[3];
      VecToAnglesSigned(local, ang);
      const float pa = wrap180(ang[0]), ya = wrap180(ang[1]);
      c.yaw = std::clamp(ya * fdv(d.vehPlaneAiYawResponseRate, 0.5f), -1.0f, 1.0f);
      // Negated because a goal below has a positive angle while positive control pulls the nose
      // up.
      c.pitch = -std::clamp(pa * fdv(d.vehPlaneAiPitchResponseRate, 0.5f), -1.0f, 1.0f);
      const float rollRate = fdv(d.vehPlaneAiRollResponseRate, 0.5f);
      if (std::fabs(ya) < 60.0f && std::fabs(pa) < 60.0f) {
        // Aims the lift at a point 20 degrees above the goal. Dead ahead gives g = 0 and no roll;
        // a goal 20 degrees to the left gives atan2(20, -20) = 135, so g = 45, a roll to the left.
        const float a = 20.0f - pa, b = -ya;
        const float h = std::sqrt(a * a + b * b);
        const float g = wrap180(std::atan2(a, b) * RAD2DEG - 90.0f);
        // Weight of steering against alignment: as the offset h shrinks, k falls and the roll
        // turns the plane's up toward goalDirection instead.
        const float k = std::min(std::fabs(g) < 120.0f ? h / 30.0f : h / 60.0f, 1.0f);
        float gd[3];
        for (int i = 0; i < 3; ++i) gd[i] = Vec3Dot(frame[i], veh->goalDirection);
        const float roll = k * g * rollRate + (1.0f - k) * rollRate * std::atan2(gd[1], gd[2]) * RAD2DEG;
        c.roll = std::clamp(roll, -1.0f, 1.0f);
      } else {
        // With the goal far off the flight path, the wings are only levelled while yaw and pitch
        // bring it round.
        c.roll = std::clamp(frame[1][2] * 90.0f * rollRate, -1.0f, 1.0f);
      }
    }
  }
  VEH_PlaneUpdatePhysics(veh, c);
}
