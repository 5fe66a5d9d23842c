// The submarine (type 7): a kinematic hull driven by thrust along its nose,
// buoyancy along the world's up axis and pitch, yaw and roll accelerations,
// kept off walls by five short probes, integrated with damping, limits and
// self-levelling, moved by the game's slide move, carried by a vehicle it
// runs into.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_slide.h"
#include "game/g_traces.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_kinematic.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_public.h"

namespace {

// Seconds that one think integrates: a velocity of 100 moves the hull 5 units per think.
constexpr float FRAME = 0.05f;
// Side probes reach 12 * 1.75 = 21 units, and the nose probe doubles the base to reach 42.
constexpr float PROBE_BASE = 12.0f;
constexpr float PROBE_REACH = 1.75f;
// The slide move uses a cube of half-size 12, placed 30 units along the nose and 8 along the
// hull's up axis from the origin, not the hull's own trace box.
constexpr float MOVE_FORWARD = 30.0f;
constexpr float MOVE_UP = 8.0f;
constexpr float MOVE_HALF = 12.0f;
// The row is the control scheme; the columns are the masks of the up button and the down button.
constexpr uint32_t SCHEME_BUTTONS[3][2] = {{0x8000, 0x800}, {0x4000, 0x8000}, {0x8000, 0x800}};

// A null dvar yields the fallback. Damping, restore and gamma settings pass 1 so that a missing
// one changes nothing, while missing limits and accelerations become 0.
float f(const dvar* d, float fallback = 0.0f) { return d ? d->current.value : fallback; }
int32_t i(const dvar* d, int32_t fallback = 0) { return d ? d->current.integer : fallback; }
bool isZero(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }
// Brings an angle into -180 up to but not including 180: 190 becomes -170, and 180 becomes -180.
float wrap180(float a) { return (a / 360.0f - std::floor(a / 360.0f + 0.5f)) * 360.0f; }

// Bends a stick value while keeping its sign: with g = 2, 64 gives 127 * (64/127)^2 = 32 after
// truncation, and -64 gives -32. The power is taken of the absolute value because a negative base
// with a fractional exponent has no real result. The cap at 127 matters for -128.
int32_t responseCurve(int32_t b, float g) {
  if (g == 1.0f) return b;
  const float m = std::pow(std::fabs(static_cast<float>(b)) / 127.0f, g);
  const int32_t v = std::min(static_cast<int32_t>(127.0f * m), 127);
  return b < 0 ? -v : v;
}

// Local (forward, right, up) to world and back.
void toWorld(const float* F, const float* R, const float* U, const float* l, float* out) {
  for (int k = 0; k < 3; ++k) out[k] = l[0] * F[k] + l[1] * R[k] + l[2] * U[k];
}

bounds hullBox(const Vehicle* veh) {
  bounds b;
  Vec3Copy(veh->traceCentre, b.midPoint);
  Vec3Copy(veh->traceHalfSize, b.halfSize);
  return b;
}

}  // namespace

// Fills bytes with pitch, yaw, thrust and buoyancy, in the order VEH_SubmarineControlAccel reads
// them. The driver must have a client, which the think checks before calling.
void VEH_SubmarineReadControls(GameEntity* driver, int32_t* bytes) {
  const UserCmd& cmd = driver->client->lastCmd;
  // The clamp also keeps the index into the button table in range.
  const int32_t scheme = std::clamp(i(veh_dvars.vehSubmarineControls), 0, 2);
  if (scheme == 2) {
    bytes[0] = cmd.pitchMove;
    bytes[1] = -cmd.yawMove;
    bytes[2] = cmd.forwardMove;
  } else {
    bytes[0] = cmd.forwardMove;
    bytes[1] = cmd.rightMove;
    bytes[2] = cmd.fireValue;
  }
  const bool up = cmd.buttons & SCHEME_BUTTONS[scheme][0], down = cmd.buttons & SCHEME_BUTTONS[scheme][1];
  // Holding both buttons cancels out to 0.
  bytes[3] = (up ? 127 : 0) - (down ? 127 : 0);
  // This flips the pitch value only; the buoyancy from the buttons stays as it is.
  if (veh_dvars.vehSubmarineInvertUpDown && veh_dvars.vehSubmarineInvertUpDown->current.enabled) bytes[0] = -bytes[0];
  // Only pitch and yaw go through a curve; thrust and buoyancy stay linear.
  bytes[0] = responseCurve(bytes[0], f(veh_dvars.vehSubmarineVertControlGamma, 1.0f));
  bytes[1] = responseCurve(bytes[1], f(veh_dvars.vehSubmarineHorizControlGamma, 1.0f));
}

// Sets a to the acceleration along the hull's forward, right and up axes, and alpha to the pitch,
// yaw and roll accelerations. It overwrites both, so it has to run before VEH_SubmarineProbes,
// which builds on these values.
void VEH_SubmarineControlAccel(GameEntity* ent, const int32_t* bytes, float* a, float* alpha) {
  Vehicle* veh = ent->vehicle;
  const float P = bytes[0] / 127.0f, Y = bytes[1] / 127.0f, T = bytes[2] / 127.0f, Bu = bytes[3] / 127.0f;
  // Throttle and brake are never both above zero: a thrust value of 127 gives throttle 1, and -127
  // gives brake 1.
  veh->throttle = bytes[2] >= 0 ? T : 0.0f;
  veh->brake = bytes[2] <= 0 ? -T : 0.0f;
  const float thrust = T * (bytes[2] > 0 ? f(veh_dvars.vehSubmarineMaxForwardAccel) : f(veh_dvars.vehSubmarineMaxReverseAccel));
  const float buoy =
      Bu * (bytes[3] > 0 ? f(veh_dvars.vehSubmarineMaxPositiveBuoyancy) : f(veh_dvars.vehSubmarineMaxNegativeBuoyancy));
  float F[3], R[3], U[3];
  AngleVectors(veh->prevAngles, F, R, U);
  // Buoyancy acts along the world's up axis, so each hull axis takes the share given by its own
  // world z. If F[2] is 0.5, half the buoyancy also drives the hull along its nose.
  a[0] = thrust + F[2] * buoy;
  a[1] = R[2] * buoy;
  a[2] = U[2] * buoy;
  const float v = veh->localVelocity[0], s = f(veh_dvars.vehSubmarineStoppedVel);
  // Picks the forward, reverse or stopped set of turn settings. With a stopped speed of 5, a speed
  // of 6 gives 0, -6 gives 1, and exactly 5 still counts as stopped.
  const int32_t band = v > s ? 0 : (v < -s ? 1 : 2);
  const dvar* pitch[3] = {veh_dvars.vehSubmarineMaxForwardPitchAccel, veh_dvars.vehSubmarineMaxReversePitchAccel,
                          veh_dvars.vehSubmarineMaxStoppedPitchAccel};
  const dvar* yaw[3] = {veh_dvars.vehSubmarineMaxForwardYawAccel, veh_dvars.vehSubmarineMaxReverseYawAccel,
                        veh_dvars.vehSubmarineMaxStoppedYawAccel};
  alpha[0] = P * f(pitch[band]);
  alpha[1] = -Y * f(yaw[band]);
  // Steering rolls the hull only while it runs forward; in the other bands the controls ask for no
  // roll.
  alpha[2] = band == 0 ? Y * f(veh_dvars.vehSubmarineMaxRollAccel) : 0.0f;
  const float maxRoll = f(veh_dvars.vehSubmarineMaxRoll);
  // Makes yaw depend on bank: with k = 1 and a roll limit of 30, a hull rolled 15 degrees gets
  // half its yaw, and a level one gets none. The test on maxRoll also prevents a division by zero.
  if (const float k = f(veh_dvars.vehSubmarineRollDrivenYaw); k > 0.0f && maxRoll > 0.0f)
    alpha[1] *= std::min(std::fabs(veh->angles[2]) * k / maxRoll, 1.0f);
  const int32_t rel = i(veh_dvars.vehSubmarineBodyRelRotation);
  // The low two bits choose how pitch and yaw input mix under roll. Bit 4 takes the roll from the
  // driver's view instead of the hull, when there is a driver with a client.
  if (const int32_t m = rel & 3) {
    float r = veh->angles[2];
    if (rel & 4) {
      const GameEntity* driver = VEH_GetOccupant(ent);
      if (driver && driver->client) r = driver->client->ps.viewAngles[2];
    }
    const float rollOnly[3] = {0.0f, 0.0f, r};
    Axis ax;
    AnglesToAxis(rollOnly, ax);
    const float* L = ax[1];
    const float* Uu = ax[2];
    // Both inputs are saved first, because the results overwrite alpha while still needing the old
    // values.
    const float ap = alpha[0], ay = alpha[1];
    // Mode 1 turns pitch and yaw together by the roll, mode 2 drops the yaw input and spreads
    // pitch alone, and mode 3 keeps yaw whole and adds pitch's share to it. At zero roll, modes 1
    // and 3 change nothing.
    if (m == 1) {
      alpha[0] = Uu[2] * ap - L[2] * ay;
      alpha[1] = L[1] * ay - Uu[1] * ap;
    } else if (m == 2) {
      alpha[0] = Uu[2] * ap;
      alpha[1] = -Uu[1] * ap;
    } else {
      alpha[0] = Uu[2] * ap;
      alpha[1] = ay - Uu[1] * ap;
    }
  }
}

void VEH_SubmarineProbes(GameEntity* ent, float* a, float* alpha) {
  Vehicle* veh = ent->vehicle;
  const float alpha0[3] = {alpha[0], alpha[1], alpha[2]};
  float F[3], R[3], U[3];
  AngleVectors(veh->prevAngles, F, R, U);
  const float* P = veh->origin;
  const bounds box = hullBox(veh);
  const float Ksa = f(veh_dvars.vehSubmarineSideCollMaxAngAccel) * 0.2f;
  const float Ksl = f(veh_dvars.vehSubmarineSideCollMaxAccel);
  const float Kfa = f(veh_dvars.vehSubmarineFwdCollMaxAngAccel) * 0.2f;
  const float Kfl = f(veh_dvars.vehSubmarineFwdCollMaxAccel) * 0.1f;
  const float minDist = f(veh_dvars.vehSubmarineSideProbeMinDist);
  struct Probe {
    float dir[3];
    int32_t angular;  // pitch 0, yaw 1
    int32_t linear;   // right 1, up 2
    float sign;
  };
  // Up, down, right and left. Each row names the alpha slot and the a slot it affects, and the
  // sign that makes opposite probes work against each other.
  const Probe side[4] = {{{U[0], U[1], U[2]}, 0, 2, 1.0f},
                         {{-U[0], -U[1], -U[2]}, 0, 2, -1.0f},
                         {{R[0], R[1], R[2]}, 1, 1, 1.0f},
                         {{-R[0], -R[1], -R[2]}, 1, 1, -1.0f}};
  auto trace = [&](const float* d, float length, TraceResult* tr) {
    const float end[3] = {P[0] + d[0] * length * PROBE_REACH, P[1] + d[1] * length * PROBE_REACH,
                          P[2] + d[2] * length * PROBE_REACH};
    G_TraceCapsule(tr, P, end, &box, ent->number, int32_t(ent->clipmask));
  };
  for (const Probe& p : side) {
    TraceResult tr{};
    trace(p.dir, PROBE_BASE, &tr);
    if (tr.fraction >= 1.0f) continue;
    // 0 when the surface faces the probe squarely and 1 when it lies along the probe, so a
    // glancing surface turns the hull more than a square one.
    const float c = std::max(Vec3Dot(tr.normal, p.dir) + 1.0f, 0.0f);
    // Distance travelled before the hit: a fraction of 0.5 is 10.5 units.
    const float h = tr.fraction * PROBE_BASE * PROBE_REACH;
    // Turns the hull only if the nose is not already pointing away from the surface. The value is
    // assigned, so a later probe on the same axis replaces an earlier one.
    if (Vec3Dot(F, tr.normal) <= 0.0f)
      alpha[p.angular] = p.sign * Ksa * (tr.startSolid ? 0.01f : (1.0f - tr.fraction) * c);
    // The linear push is against the probe's direction.
    if (minDist > 0.0f && h < minDist)
      a[p.linear] += -p.sign * Ksl * (1.0f - h / minDist);
    else
      a[p.linear] += -p.sign * Ksl * (c + 0.1f) * (1.0f - tr.fraction);
  }
  TraceResult tr{};
  trace(F, 2.0f * PROBE_BASE, &tr);
  if (tr.fraction < 1.0f) {
    const float nl[3] = {Vec3Dot(tr.normal, F), Vec3Dot(tr.normal, R), Vec3Dot(tr.normal, U)};
    // How squarely the nose meets the surface: 1 is head-on, 0 is running alongside.
    const float e = -nl[0];
    // Almost head-on, normal and nose are nearly parallel and their cross product gives hardly any
    // turning axis, so the hull is only pushed back.
    if (e > 0.99f) {
      for (int k = 0; k < 3; ++k) a[k] += nl[k] * (e + 0.1f) * Kfl;
    } else {
      if (!tr.startSolid) {
        // Full strength up to a fraction of 0.1, then fading: a fraction of 0.6 gives 0.5.
        const float k = std::min(1.1f - tr.fraction, 1.0f);
        float w[3];
        Vec3Cross(tr.normal, F, w);
        if (Vec3Length(w) > 0.0f) Vec3Normalize(w);
        const float wl[3] = {Vec3Dot(w, F), Vec3Dot(w, R), Vec3Dot(w, U)};
        const float pitch = wl[1] * k * e * Kfa, yaw = -wl[2] * k * e * Kfa;
        // A negligible turn leaves the value set by the side probes in place.
        if (std::fabs(pitch) > 0.01f) alpha[0] = pitch;
        if (std::fabs(yaw) > 0.01f) alpha[1] = yaw;
      }
      // On a slanted surface only the sideways and vertical parts push, so the hull keeps its
      // forward drive and slides along.
      a[1] += nl[1] * (e + 0.1f) * Kfl;
      a[2] += nl[2] * (e + 0.1f) * Kfl;
    }
  }
  for (int k = 0; k < 3; ++k) alpha[k] += alpha0[k];
}

// Sweeps the hull box along the current velocity for T seconds, so 200 units per second and T = 2
// look 400 units ahead. It only tells scripts and changes no motion; a T of 0 turns it off.
void VEH_SubmarinePredictCollision(GameEntity* ent) {
  Vehicle* veh = ent->vehicle;
  const float T = f(veh_dvars.vehHelicopterLookaheadTime);
  if (T == 0.0f || isZero(veh->velocity)) return;
  const bounds box = hullBox(veh);
  float end[3];
  for (int k = 0; k < 3; ++k) end[k] = veh->origin[k] + veh->velocity[k] * T;
  TraceResult tr{};
  G_TraceCapsule(&tr, veh->origin, end, &box, ent->number, int32_t(ent->clipmask));
  if (tr.fraction >= 1.0f || !Scr_IsSystemActive()) return;
  Scr_AddVector(tr.normal);
  Scr_AddVector(veh->velocity);
  // The count must match the values pushed above: the surface normal, then the velocity.
  Scr_Notify(ent, ScrString_InternConst("veh_predictedcollision"), 2);
}

// Removes the part of the velocity that runs into the surface: (10, 0, 0) against normal (-1, 0,
// 0) becomes zero. Velocity leading away is kept. The normal must have unit length.
void VEH_SubmarineClipVelocity(const float* in, const float* normal, float* out) {
  const float d = Vec3Dot(in, normal);
  for (int k = 0; k < 3; ++k) out[k] = d < 0.0f ? in[k] - d * normal[k] : in[k];
}

void VEH_SubmarineThink(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  // With no driver, or with input blocked, the controls stay zero, yet probes, damping, levelling
  // and the move still run.
  int32_t bytes[4] = {0, 0, 0, 0};
  GameEntity* driver = VEH_GetOccupant(ent);
  if (driver && driver->client) {
    GameClient* c = driver->client;
    c->ps.eFlags |= VEH_CLIENT_DRIVING_FLAG;
    c->viewClamp.blend = 0.0f;
    if (!(c->ps.eFlags & VEH_CLIENT_UNATTACHED_FLAG) && !(c->ps.otherFlags & PF2_VEHICLE_INPUT_BLOCKED)) {
      VEH_SubmarineReadControls(driver, bytes);
      // Clears the driving bit and puts the definition's view limits on at once.
      VEH_HeliSetDriverViewLimits(ent);
    }
  }
  float a[3], alpha[3];
  VEH_SubmarineControlAccel(ent, bytes, a, alpha);
  VEH_SubmarineProbes(ent, a, alpha);
  float* rate = veh->angVelocity;
  // Damping comes before the new acceleration: with damping 0.9, a rate of 10 and alpha 40 the
  // rate becomes 9 + 2 = 11, and the angle turns by 0.55. Only yaw is wrapped, since pitch and
  // roll are held by limits.
  rate[1] = f(veh_dvars.vehSubmarineYawDampening, 1.0f) * rate[1] + alpha[1] * FRAME;
  veh->angles[1] = wrap180(veh->prevAngles[1] + rate[1] * FRAME);
  rate[0] = f(veh_dvars.vehSubmarinePitchDampening, 1.0f) * rate[0] + alpha[0] * FRAME;
  veh->angles[0] = veh->prevAngles[0] + rate[0] * FRAME;
  const float up = f(veh_dvars.vehSubmarineMaxUpPitch), downLimit = f(veh_dvars.vehSubmarineMaxDownPitch);
  if (veh->angles[0] > up) {
    veh->angles[0] = up;
    // Zeroing the rate at a limit stops it from building up there, so the opposite control takes
    // effect at once.
    rate[0] = 0.0f;
  } else if (veh->angles[0] < -downLimit) {
    veh->angles[0] = -downLimit;
    rate[0] = 0.0f;
  }
  rate[2] = f(veh_dvars.vehSubmarineRollDampening, 1.0f) * rate[2] + alpha[2] * FRAME;
  veh->angles[2] = veh->prevAngles[2] + rate[2] * FRAME;
  const float maxRoll = f(veh_dvars.vehSubmarineMaxRoll);
  if (std::fabs(veh->angles[2]) > maxRoll) {
    veh->angles[2] = veh->angles[2] > 0.0f ? maxRoll : -maxRoll;
    rate[2] = 0.0f;
  }
  // Levelling multiplies the angle once per think, so a factor of 0.95 takes 20 degrees to 19. It
  // needs an acceleration of exactly zero, so a probe that turns the pitch also suspends it. Roll
  // has no speed condition.
  if (alpha[0] == 0.0f && veh->localVelocity[0] < f(veh_dvars.vehSubmarineMinVelNoRestore))
    veh->angles[0] *= f(veh_dvars.vehSubmarinePitchRestore, 1.0f);
  if (alpha[2] == 0.0f) veh->angles[2] *= f(veh_dvars.vehSubmarineRollRestore, 1.0f);
  float F[3], R[3], U[3];
  AngleVectors(veh->angles, F, R, U);
  float wa[3];
  // The local acceleration is applied along the new axes, so thrust follows the nose as just
  // turned.
  toWorld(F, R, U, a, wa);
  for (int k = 0; k < 3; ++k) veh->velocity[k] += wa[k] * FRAME;
  // World velocity does not turn with the hull. Splitting it along the new axes makes part of it
  // sideways after a turn, and lateral damping wears that part off.
  float l[3] = {Vec3Dot(veh->velocity, F), Vec3Dot(veh->velocity, R), Vec3Dot(veh->velocity, U)};
  l[0] *= f(veh_dvars.vehSubmarineForwardDampening, 1.0f);
  l[1] *= f(veh_dvars.vehSubmarineLateralDampening, 1.0f);
  l[2] *= f(veh_dvars.vehSubmarineLateralDampening, 1.0f);
  const float minForward = f(veh_dvars.vehSubmarineMinForwardVel);
  // Applied before the clamp, so the top speed wins over a larger minimum. While it is positive
  // the submarine can neither stop nor reverse.
  if (minForward > 0.0f && l[0] < minForward) l[0] = minForward;
  // std::clamp requires the lower bound not to exceed the upper, so the velocity limits must not
  // be negative.
  l[0] = std::clamp(l[0], -f(veh_dvars.vehSubmarineMaxReverseVel), f(veh_dvars.vehSubmarineMaxForwardVel));
  const float lateral = f(veh_dvars.vehSubmarineMaxLateralVel);
  l[1] = std::clamp(l[1], -lateral, lateral);
  l[2] = std::clamp(l[2], -lateral, lateral);
  toWorld(F, R, U, l, veh->velocity);
  Vec3Copy(l, veh->localVelocity);
  if (!isZero(veh->velocity)) {
    float s[3], offset[3];
    for (int k = 0; k < 3; ++k) offset[k] = MOVE_FORWARD * F[k] + MOVE_UP * U[k];
    Vec3Add(veh->origin, offset, s);
    bounds box;
    Vec3Set(box.midPoint, 0, 0, 0);
    Vec3Set(box.halfSize, MOVE_HALF, MOVE_HALF, MOVE_HALF);
    float end[3];
    for (int k = 0; k < 3; ++k) end[k] = s[k] + veh->velocity[k] * FRAME;
    TraceResult tr{};
    // Looks one frame ahead for another vehicle; only then is its velocity used as carried.
    G_TraceCapsule(&tr, s, end, &box, ent->number, int32_t(ent->clipmask));
    float carried[3] = {0, 0, 0};
    bool carrying = false;
    if (tr.fraction < 1.0f && tr.hitType == TRACE_HITTYPE_ENTITY && tr.hitId != ENTITYNUM_WORLD &&
        tr.hitId != ENTITYNUM_NONE) {
      const GameEntity* other = G_GetEntity(tr.hitId);
      if (other && other->vehicle) {
        Vec3Copy(other->vehicle->velocity, carried);
        carrying = true;
      }
    }
    float u[3];
    // Slides relative to the vehicle ahead: at 100 behind one doing 60 the slide runs at 40.
    // Afterwards 60 * 0.05 = 3 units and the 60 are added back.
    for (int k = 0; k < 3; ++k) u[k] = veh->velocity[k] - carried[k];
    const float before[3] = {veh->origin[0], veh->origin[1], veh->origin[2]};
    const float velocityBefore[3] = {veh->velocity[0], veh->velocity[1], veh->velocity[2]};
    VEH_ClearGroundFlag();
    const float groundNormal[3] = {0, 0, 1};
    uint8_t stuck = 0;
    GSlideMoveRequest r{};
    r.step = FRAME;
    r.keepVertical = 1;
    // The request points at locals: the slide leaves the end position in s and the remaining
    // velocity in u, and both are read back below.
    r.origin = s;
    r.velocity = u;
    r.box = &box;
    r.stuckInSolid = &stuck;
    r.groundNormal = groundNormal;
    r.passEntityNum = static_cast<uint16_t>(ent->number);
    r.contentMask = ent->clipmask;
    r.clipVelocity = VEH_SubmarineClipVelocity;
    const bool blocked = G_SlideMoveReport(&r);
    // Undoes the offset added to s, so F and U must stay unchanged in between.
    for (int k = 0; k < 3; ++k) veh->origin[k] = s[k] - offset[k];
    if (carrying && !stuck)
      for (int k = 0; k < 3; ++k) {
        veh->origin[k] += carried[k] * FRAME;
        u[k] += carried[k];
      }
    Vec3Copy(u, veh->velocity);
    // With this setting a hull stuck in solid still advances by its velocity, without a trace.
    if (stuck && veh_dvars.vehSubmarineAllowInSolid && veh_dvars.vehSubmarineAllowInSolid->current.enabled)
      for (int k = 0; k < 3; ++k) veh->origin[k] += veh->velocity[k] * FRAME;
    if (blocked) {
      float delta[3];
      // Compares the real end position with an unhindered one: at velocity 100 the hull should
      // gain 5 units, so gaining 2 leaves -3, which points back from the obstacle.
      for (int k = 0; k < 3; ++k) delta[k] = veh->origin[k] - (before[k] + velocityBefore[k] * FRAME);
      const float len = Vec3Length(delta);
      if (len > 0.0f && Scr_IsSystemActive()) {
        const int32_t touched = r.firstTouched;
        GameEntity* other = touched >= 0 && touched != ENTITYNUM_WORLD && touched != ENTITYNUM_NONE
                                ? G_GetEntity(static_cast<uint32_t>(touched))
                                : nullptr;
        if (other)
          Scr_AddEntity(other);
        else
          Scr_AddUndefined();
        Vec3Scale(delta, 1.0f / len, delta);
        Scr_AddVector(delta);
        // The velocity from before the slide is reported, since veh->velocity has already lost the
        // part that hit.
        Scr_AddVector(velocityBefore);
        Scr_Notify(ent, ScrString_InternConst("veh_collision"), 3);
      }
    }
  }
  VEH_SubmarinePredictCollision(ent);
  // The slide may have changed the velocity, so the local form is rebuilt; the next think picks
  // its turn settings from it.
  veh->localVelocity[0] = Vec3Dot(veh->velocity, F);
  veh->localVelocity[1] = Vec3Dot(veh->velocity, R);
  veh->localVelocity[2] = Vec3Dot(veh->velocity, U);
  veh->speed = Vec3Length(veh->velocity);
}
