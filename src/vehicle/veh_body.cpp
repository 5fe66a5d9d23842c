// The body motion the client draws on tag_body: a damped spring driven by
// acceleration and cornering, the decaying shake of a jolt, noise wobble of
// hovering craft, boat rocking and the wave bounce of physics boats; and
// the suspension events of wheeled physics vehicles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_noise.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_physveh.h"

namespace {

// The sway spring takes no time argument and advances by this fixed step on each call, so its
// speed depends on how often it is called.
constexpr float STEP = 0.05f;
constexpr float DEGREES_TO_RADIANS_F = 0.017453292f;
constexpr float IPS_TO_MPH = 0.056818184f;
// Below this forward speed the spring sees no pitch drive.
constexpr float MIN_DRIVE_SPEED = 1.76f;
// A jolt fades by this much per think and its shake turns this far.
constexpr float JOLT_FADE = 0.05f;
// In degrees, so a full shake cycle takes ten calls.
constexpr float JOLT_PHASE_STEP = 36.0f;
// Hover power standing in for the diveboat's.
constexpr float DIVEBOAT_NOISE_POWER = 1.7f;

constexpr size_t DEF_MAX_BODY_PITCH = 64;
constexpr size_t DEF_MAX_BODY_ROLL = 68;
constexpr size_t DEF_SWAY = 76;  // c19 .. c27
constexpr size_t DEF_ROCK_AMPLITUDE = 112;
constexpr size_t DEF_ROCK_PERIOD = 116;
constexpr size_t DEF_ROCK_DIVISOR = 120;
constexpr size_t DEF_ROCK_CUTOFF = 124;
constexpr size_t DEF_BOUNCE_MIN = 128;
constexpr size_t DEF_BOUNCE_MAX = 132;
constexpr size_t DEF_BOUNCE_SCALE = 136;
constexpr size_t DEF_BOUNCE_FULL_SPEED = 140;
constexpr size_t DEF_BOUNCE_STEER_DAMPING = 144;

// Wraps degrees into -180..180, with 180 itself becoming -180; 270 gives 0.75, floor(1.25) = 1,
// and so -90.
float wrap180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }
float defFloat(const VehicleDef* def, size_t offset) { return VEH_DefRead<float>(def, offset); }
// Sway coefficient c19 .. c27 by its float index.
float sway(const VehicleDef* def, int32_t index) { return defFloat(def, DEF_SWAY + 4 * (index - 19)); }

float noise(float x, float y, float z) {
  const float p[3] = {x, y, z};
  return Noise_Fractal(p, 2, 1.5f, 0.8f);
}

// The state is copied out of the vehicle record's storage, whose size is asserted to match the
// struct. A power of 0 switches the wobble off, which can't happen for the diveboat's constant.
float hoverPower(const Vehicle* veh, int32_t type) {
  if (type == VEH_TYPE_JETBIKE) {
    JetbikeState state;
    std::memcpy(&state, veh->jetbike, sizeof(state));
    return state.power;
  }
  if (type == VEH_TYPE_HOVER) {
    HoverState state;
    std::memcpy(&state, veh->hover, sizeof(state));
    return state.power;
  }
  return DIVEBOAT_NOISE_POWER;
}

}  // namespace

// Both targets are zeroed first, so a boat without a definition or at its cutoff speed gets a
// level rest pose.
void VEH_BoatRocking(Vehicle* veh, float* pitchTarget, float* rollTarget) {
  *pitchTarget = 0.0f;
  *rollTarget = 0.0f;
  const VehicleDef* def = VEH_DefOf(veh);
  if (!def) return;
  const float cutoff = defFloat(def, DEF_ROCK_CUTOFF);
  if (veh->speed >= cutoff) return;
  const dvar* scaleDvar = Dvar_FindVar("vehBoatRockingScale");
  const float scale = scaleDvar ? scaleDvar->current.value : 1.0f;
  // The swing shrinks linearly with speed: at speed 5 with a cutoff of 20, 0.75 of the amplitude
  // is left.
  const float a = (1.0f - veh->speed / cutoff) * defFloat(def, DEF_ROCK_AMPLITUDE) * scale;
  const float divisor = defFloat(def, DEF_ROCK_DIVISOR);
  // Turns the rocking direction by 18 / divisor degrees per call (3 for a divisor of 6); a zero
  // divisor holds it still.
  if (divisor != 0.0f) veh->rockingPhase = wrap180(veh->rockingPhase + 18.0f / divisor);
  // Taken relative to the hull's yaw, so the rocking keeps its world direction while the boat
  // turns under it.
  const float b = wrap180(veh->rockingPhase - veh->angles[1]) * DEGREES_TO_RADIANS_F;
  const float period = defFloat(def, DEF_ROCK_PERIOD);
  // The factor is 2 pi / 1000, so a period of 4 completes one cycle in 4000 units of game time.
  const float w = period != 0.0f ? static_cast<float>(G_GetTime()) * 0.006283186f / period : 0.0f;
  // The main swing and a cross swing of 0.3 its size run a quarter cycle apart; both are then
  // rotated by b into pitch and roll.
  const float p = std::cos(w) * a;
  const float q = std::sin(w);
  *pitchTarget = p * std::cos(b) + q * 0.3f * a * std::sin(b);
  *rollTarget = (-p * std::sin(b) + q * 0.3f * a * std::cos(b)) * 1.5f;
}

// Writes the body angles straight into the entity's vehicle state, from which
// VEH_PackClientVehicleState copies them for the client. The order matters: a jolt sets the
// angles, hover wobble may replace them, and for the remaining types the spring then starts from
// whatever they hold.
void VEH_UpdateBodySway(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  const VehicleDef* def = VEH_DefOf(veh);
  if (!ent || !def) return;
  float& pitch = ent->vehState.bodyPitch;
  float& roll = ent->vehState.bodyRoll;
  // The shake is a sine whose size drops on each call, so an amount of 0.5 lasts about ten calls.
  // The last subtraction may leave the amount slightly negative, which this test treats as
  // finished.
  if (veh->pushAmount > 0.0f) {
    const float s = std::sin(veh->pushPhase * DEGREES_TO_RADIANS_F) * veh->pushAmount;
    pitch = s * veh->pushDir[0];
    roll = s * veh->pushDir[1];
    veh->pushAmount -= JOLT_FADE;
    veh->pushPhase += JOLT_PHASE_STEP;
  }
  const int32_t type = def->type;
  const float maxPitch = defFloat(def, DEF_MAX_BODY_PITCH);
  const float maxRoll = defFloat(def, DEF_MAX_BODY_ROLL);
  float tp = 0.0f, tr = 0.0f;
  if (type == VEH_TYPE_BOAT) {
    VEH_BoatRocking(veh, &tp, &tr);
  } else if ((type == VEH_TYPE_JETBIKE || type == VEH_TYPE_HOVER || type == VEH_TYPE_DIVEBOAT) &&
             (sway(def, 24) != 0.0f || sway(def, 25) != 0.0f)) {
    const float k = hoverPower(veh, type);
    if (k != 0.0f) {
      const float t = static_cast<float>(G_GetTime()) * 0.001f;
      const float* o = ent->currentOrigin;
      // Position and time both move the sample point, so the craft wobbles even at rest. Roll
      // swaps the two coordinates to differ from pitch. Coefficients 24 to 27 are noise
      // frequencies here but stiffness and damping in the spring below.
      pitch = noise(sway(def, 26) * o[0], sway(def, 26) * o[1], t * sway(def, 24)) * maxPitch * k;
      roll = noise(sway(def, 27) * o[1], sway(def, 27) * o[0], t * sway(def, 25)) * maxRoll * k;
    }
  }
  // These types never reach the spring, which would misread their noise coefficients; planes and
  // helicopters show only jolts.
  if (type == VEH_TYPE_PLANE || type == VEH_TYPE_HELICOPTER || type == VEH_TYPE_JETBIKE || type == VEH_TYPE_HOVER ||
      type == VEH_TYPE_DIVEBOAT)
    return;
  float drive = 0.0f;
  const float fwd = veh->localVelocity[0];
  if (fwd > MIN_DRIVE_SPEED) {
    drive = fwd * sway(def, 21) + std::fabs(veh->localVelocity[1]) * sway(def, 23);
    // A boat that is slowing down gets no pitch drive from its acceleration; other types do.
    if (type != VEH_TYPE_BOAT || veh->localAcceleration[0] > 0.0f) drive += veh->localAcceleration[0] * sway(def, 19);
  }
  // The rate is updated before the angle that uses it. With pitch 2, target 0, stiffness 10, and
  // no rate or drive, the rate becomes -1 and the pitch 1.95.
  veh->bodyPitchRate += STEP * (-(pitch - tp) * sway(def, 24) - veh->bodyPitchRate * sway(def, 26) - drive);
  veh->bodyRollRate += STEP * (veh->localVelocity[1] * sway(def, 22) + veh->localAcceleration[1] * sway(def, 20) -
                               (roll - tr) * sway(def, 25) - veh->bodyRollRate * sway(def, 27));
  pitch = wrap180(pitch + veh->bodyPitchRate * STEP);
  roll = wrap180(roll + veh->bodyRollRate * STEP);
  // Clearing the rate at the limit lets the body swing back at once instead of first working off
  // speed built up against the stop. The limits must not be negative, as std::clamp needs low <=
  // high.
  if (pitch < -maxPitch || pitch > maxPitch) {
    pitch = std::clamp(pitch, -maxPitch, maxPitch);
    veh->bodyPitchRate = 0.0f;
  }
  if (roll < -maxRoll || roll > maxRoll) {
    roll = std::clamp(roll, -maxRoll, maxRoll);
    veh->bodyRollRate = 0.0f;
  }
}

// While the wanted strength f exceeds the accumulated bounce, each step adds to it and pushes the
// boat up by the new total. Once f no longer exceeds it, the bounce is reported and cleared, and a
// new random strength is drawn for the next one.
void VEH_BoatBounce(Vehicle* veh, float step) {
  const VehicleDef* def = VEH_DefOf(veh);
  PhysVehicle* pv = veh->physVehicle;
  if (!def || def->type != VEH_TYPE_BOAT || !pv) return;
  const float full = defFloat(def, DEF_BOUNCE_FULL_SPEED);
  float f = full != 0.0f ? std::min(1.0f, veh->speed / full) : 1.0f;
  // With this set, full steering brings f to 0 and so ends a bounce under way.
  if (VEH_DefRead<int32_t>(def, DEF_BOUNCE_STEER_DAMPING) > 0)
    f *= 1.0f - std::min(1.0f, std::fabs(veh->driveInput.steering));
  f *= veh->bounceStrength;
  // A bounce can't start with the front wheels airborne, but one already building carries on.
  if (f > veh->bounceAccum && !(veh->bounceAccum == 0.0f && PhysVeh_FrontWheelsAirborne(pv))) {
    veh->bounceAccum += f * defFloat(def, DEF_BOUNCE_SCALE) * (1.0f + 0.2f * G_CRandom()) * step;
    float centre[3], forward[3];
    PhysVeh_GetDriveCentreWorld(pv, centre);
    PhysVeh_GetForward(pv, forward);
    // Pushing ahead of the drive centre lifts the front rather than the whole hull evenly.
    const float reach = 0.75f * PhysVeh_GetHalfTrack(pv);
    const float at[3] = {centre[0] + forward[0] * reach, centre[1] + forward[1] * reach,
                         centre[2] + forward[2] * reach};
    const float up[3] = {0.0f, 0.0f, veh->bounceAccum};
    PhysVeh_ApplyLinearImpulse(pv, up, at);
    return;
  }
  // Non-zero only when a bounce has just ended, so each bounce is notified once; the argument
  // count must match what was pushed.
  if (veh->bounceAccum != 0.0f) {
    if (Scr_IsSystemActive()) {
      Scr_AddFloat(veh->bounceAccum * IPS_TO_MPH);
      Scr_Notify(veh->ent, ScrString_InternConst("veh_boatbounce"), 1);
    } else {
      Scr_Notify(veh->ent, ScrString_InternConst("veh_boatbounce"), 0);
    }
  }
  veh->bounceAccum = 0.0f;
  const float lo = defFloat(def, DEF_BOUNCE_MIN);
  const float hi = defFloat(def, DEF_BOUNCE_MAX);
  // With limits 0.2 and 0.6, a draw of 0.5 gives 0.4.
  veh->bounceStrength = lo + (hi - lo) * G_Random();
}

void VEH_CheckSuspensionEvents(GameEntity* ent) {
  Vehicle* veh = ent ? ent->vehicle : nullptr;
  const VehicleDef* def = veh ? VEH_DefOf(veh) : nullptr;
  if (!def) return;
  // Tests the rise since the previous reading, not the level: 4 to 7.5 passes a threshold of 3.
  // Wheels without a tag bone are skipped.
  auto firstOver = [&](float threshold) {
    for (int32_t w = 0; w < VEH_WHEEL_COUNT; ++w) {
      if (veh->wheelTagBones[w] < 0) continue;
      if (veh->wheelSuspension[w] - veh->prevWheelSuspension[w] >= threshold) return true;
    }
    return false;
  };
  // The hard event is tested first and returns, so one call raises at most one event. Without a
  // hard sound, a hard hit can still raise the soft one.
  if (def->suspensionHardSound && firstOver(def->suspensionHardThreshold)) {
    VEH_AddEvent(ent, EV_VEHICLE_SUSPENSION_HARD, 0);
    return;
  }
  if (def->suspensionSoftSound && firstOver(def->suspensionSoftThreshold))
    VEH_AddEvent(ent, EV_VEHICLE_SUSPENSION_SOFT, 0);
}
