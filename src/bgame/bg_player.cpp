// The player's shape, eye position and view axes, and the shared helpers.
#include "bgame/bg_player.h"

#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_vector.h"

namespace {

constexpr float TWO_PI = 2.0f * M_PI_F;
// The bob of a ladder climb pauses this long after a jump.
constexpr int32_t LADDER_JUMP_BOB_PAUSE_MS = 500;

// The fallback of 90 serves while the dvar is not registered; with PLAYER_MECH_HEIGHT_EXTRA it
// makes a suit height of 100.
float mechStandHeight() {
  return mech_dvars.mechStandHeight ? static_cast<float>(mech_dvars.mechStandHeight->current.integer) : 90.0f;
}

// The two components of a vector in the plane player_lateralPlane names.
void lateral(const float* v, float* out) {
  // A dvar that is not registered means the XY plane, and so does a value that is neither XZ nor
  // YZ, because both end in the default case.
  const int32_t plane = bg_dvars.player_lateralPlane ? bg_dvars.player_lateralPlane->current.integer
                                                     : BG_LATERAL_PLANE_XY;
  switch (plane) {
    case BG_LATERAL_PLANE_XZ: out[0] = v[0]; out[1] = v[2]; break;
    case BG_LATERAL_PLANE_YZ: out[0] = v[1]; out[1] = v[2]; break;
    default: out[0] = v[0]; out[1] = v[1]; break;
  }
}

// Both stance tests compare the target height, not viewHeightCurrent, so the answer changes as
// soon as the target does, wherever the eye is by then.
bool isProneHeight(const PlayerState* ps) { return ps->viewHeightTarget == PM_MechProneViewHeight(ps); }
bool isCrouchHeight(const PlayerState* ps) { return ps->viewHeightTarget == PM_MechCrouchViewHeight(ps); }

// One component (0 yaw, 1 pitch) of the camera's amplitude dvar for the
// stance, aim-lerped where the stance has an aim variant.
float viewBobComponent(const PlayerState* ps, int component) {
  // The order decides: prone wins over crouch, crouch over sprint, and standing is what remains.
  // Prone and sprint ignore aiming; the other two go linearly from the hip value to the aimed one,
  // so a hip value of 0.02 and an aimed value of 0.01 give 0.015 at an adsFraction of 0.5.
  const BgDvars& d = bg_dvars;
  const float aim = ps->adsFraction;
  if (isProneHeight(ps)) return d.bg_viewBobAmplitudeProne->current.vector[component];
  if (isCrouchHeight(ps)) {
    const float hip = d.bg_viewBobAmplitudeDucked->current.vector[component];
    return hip + (d.bg_viewBobAmplitudeDuckedAds->current.vector[component] - hip) * aim;
  }
  if (ps->pmFlags & PMF_SPRINT) return d.bg_viewBobAmplitudeSprinting->current.vector[component];
  const float hip = d.bg_viewBobAmplitudeStanding->current.vector[component];
  return hip + (d.bg_viewBobAmplitudeStandingAds->current.vector[component] - hip) * aim;
}

float viewBobSize(const PlayerState* ps, int component, float amplitude) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const uint32_t scaleField = component == 0 ? WEAPON_FIELD_VIEW_BOB_YAW_SCALE : WEAPON_FIELD_VIEW_BOB_PITCH_SCALE;
  float v = amplitude * viewBobComponent(ps, component) *
            BG_GetWeaponDefFloatField(weapon, BG_IsAltWeaponActive(ps), scaleField);
  if (BG_HasPerk(ps, PERK_LIGHTWEIGHT)) v *= perk_dvars.perk_lightWeightViewBobScale->current.value;
  // The cap comes after the weapon and perk scales, so neither can lift the size above
  // bg_viewBobMax. It limits the size before the sine terms are applied, and from above only.
  return std::fmin(v, bg_dvars.bg_viewBobMax->current.value);
}

// The view axis (rows forward, left, up) turned by the ground tilt.
void tiltedViewAxis(const PlayerState* ps, Axis out) {
  Axis view, tilt;
  AnglesToAxis(ps->viewAngles, view);
  AnglesToAxis(ps->groundTiltAngles, tilt);
  // The view is the left factor, so its rows are turned by the tilt; the other order would apply
  // the tilt inside the view's own frame.
  MatrixMultiply(view, tilt, out);
}

bool hasGroundTilt(const PlayerState* ps) {
  return ps->groundTiltAngles[0] != 0.0f || ps->groundTiltAngles[1] != 0.0f || ps->groundTiltAngles[2] != 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shape and view
// ---------------------------------------------------------------------------

void BG_GetPlayerBounds(const PlayerState* ps, bounds* out) {
  // The box stands on the origin: with a height of 70 the centre and the half height are both 35,
  // so it spans 0 to 70. Crouching and prone do not change it; only the mech suit does.
  const float halfHeight = BG_GetPlayerHeight(ps) * 0.5f;
  Vec3Set(out->midPoint, 0.0f, 0.0f, halfHeight);
  Vec3Set(out->halfSize, PLAYER_RADIUS, PLAYER_RADIUS, halfHeight);
}

void PM_GetPlayerBounds(const PlayerState* ps, bounds* out) { BG_GetPlayerBounds(ps, out); }

int32_t PM_GetViewHeight(const PlayerState* ps) { return static_cast<int32_t>(ps->viewHeightCurrent); }

void BG_GetDefaultPlayerBounds(const PlayerState*, bounds* out) {
  Vec3Set(out->midPoint, 0.0f, 0.0f, PLAYER_HEIGHT * 0.5f);
  Vec3Set(out->halfSize, PLAYER_RADIUS, PLAYER_RADIUS, PLAYER_HEIGHT * 0.5f);
}

float BG_GetPlayerHeight(const PlayerState* ps) {
  return PM_IsInMechSuit(ps) ? mechStandHeight() + PLAYER_MECH_HEIGHT_EXTRA : PLAYER_HEIGHT;
}

float BG_GetPlayerRadius(const PlayerState*) { return PLAYER_RADIUS; }

float BG_GetStandEyeHeight() { return PLAYER_STAND_EYE_HEIGHT; }

float BG_GetBobSpeed(const PlayerState* ps, int32_t time) {
  if (ps->pmFlags & PMF_LADDER) {
    // A speed of 0 becomes a bob amplitude of 0 in BG_GetPlayerViewOrigin, which stills both
    // directions. The time passed in must run on the same clock as jumpTime.
    if (time - ps->jumpTime < LADDER_JUMP_BOB_PAUSE_MS) return 0.0f;
    return std::fabs(ps->velocity[2]);
  }
  float v[2];
  lateral(ps->velocity, v);
  return Vec2Length(v);
}

float BG_GetLateralDot(const PlayerState* ps, const float* w) {
  float v[2];
  lateral(ps->velocity, v);
  // w has to hold its two components in the order lateral() gives them for the current plane. It
  // is not normalised, so the result grows with its length.
  return v[0] * w[0] + v[1] * w[1];
}

float BG_ViewBobYaw(const PlayerState* ps, float phase, float amplitude) {
  return std::sin(phase) * viewBobSize(ps, 0, amplitude);
}

float BG_ViewBobPitch(const PlayerState* ps, float phase, float amplitude) {
  const float v = viewBobSize(ps, 1, amplitude);
  // The two waves together swing unevenly: the result runs from -0.9 to 0.6 times the size, and at
  // phase 0 it is 0.15 times the size, not zero.
  return (0.2f * std::sin(4.0f * phase + M_PI_F * 0.5f) + std::sin(2.0f * phase)) * 0.75f * v;
}

void BG_GetPlayerViewOrigin(const void*, const PlayerState* ps, float* out, int32_t time) {
  Vec3Copy(ps->origin, out);
  out[2] += ps->viewHeightCurrent;
  // Maps a bobCycle of 0 to 65535 onto one full turn, from 2 pi to 4 pi; the extra turn does not
  // alter the sines taken of it.
  const float phase = static_cast<float>(ps->bobCycle) / 65535.0f * TWO_PI + TWO_PI;
  const float speed = BG_GetBobSpeed(ps, time);
  const float vertical = BG_ViewBobPitch(ps, phase, speed);
  const float sideways = BG_ViewBobYaw(ps, phase, speed);
  float right[3];
  // The sideways bob follows the view's right vector, ground tilt included, while the vertical bob
  // is added along the world's z.
  BG_GetPlayerViewAxes(nullptr, ps, nullptr, right, nullptr);
  Vec3Mad(out, sideways, right, out);
  out[2] += vertical;
  // The limit is applied after the bob, so a strong downward bob cannot take the eye under it:
  // with the origin at z 100 the eye stays at 108 or higher.
  const float floor = ps->origin[2] + PLAYER_MIN_VIEW_HEIGHT;
  if (out[2] < floor) out[2] = floor;
}

void BG_GetPlayerViewAxes(const void*, const PlayerState* ps, float* forward, float* right, float* up) {
  if (!hasGroundTilt(ps)) {
    AngleVectors(ps->viewAngles, forward, right, up);
    return;
  }
  Axis axis;
  tiltedViewAxis(ps, axis);
  if (forward) Vec3Copy(axis[0], forward);
  // Row 1 of an axis points left, so it is negated to give the right vector that AngleVectors
  // returns in the untilted case.
  if (right) Vec3Negate(axis[1], right);
  if (up) Vec3Copy(axis[2], up);
}

float BG_CalcLinkedViewRoll(const float* linkAngles, const float* viewAngles) {
  Axis view, link, linkT, relative;
  AnglesToAxis(viewAngles, view);
  AnglesToAxis(linkAngles, link);
  MatrixTranspose(link, linkT);
  // The transpose of a rotation is its inverse, so this product is the view expressed in the
  // link's frame, and its roll is the one to cancel.
  MatrixMultiply(view, linkT, relative);
  float angles[3];
  AxisToAngles(relative, angles);
  float roll = -angles[2];
  // Looking back over the top, the level roll is the other way up.
  if (viewAngles[0] < -90.0f && bg_dvars.player_view_pitch_up &&
      bg_dvars.player_view_pitch_up->current.value > 85.0f)
    roll -= 180.0f;
  return roll;
}

void BG_UpdateLinkedViewRoll(const PlayerState* ps, float* viewAngles) {
  const bool linked = ps->pmType == PM_NORMAL_LINKED || ps->pmType == PM_DEAD_LINKED ||
                      (ps->linkFlags & LINK_VIEW_FOLLOWS);
  if (!linked) return;
  // The seat and the weapon position are checked separately: a player with both kinds of entity
  // flag needs both link flags before the roll is changed.
  if ((ps->eFlags & EF_VEHICLE_SEAT) && !(ps->linkFlags & LINK_SEAT_ROLL)) return;
  if ((ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) && !(ps->linkFlags & LINK_TURRET_ROLL)) return;
  viewAngles[2] = BG_CalcLinkedViewRoll(ps->linkAngles, viewAngles);
}

int32_t BG_GetLandingWeight(const PlayerState*, int32_t, float v) {
  constexpr float LIGHTEST_LANDING = 12.0f;
  constexpr int32_t HEAVIEST_WEIGHT = 24;
  // The negated comparison also sends a NaN speed to 0.
  if (!(v > LIGHTEST_LANDING)) return 0;
  // The weight starts at 4 just above speed 12 and gains 4 for each further 26 units of speed: 38
  // gives 8, and 142 reaches the limit of 24.
  const float weight = (v - LIGHTEST_LANDING) / 26.0f * 4.0f + 4.0f;
  // The limit is tested on the float, before the cast, because converting a value too large for an
  // int32_t is undefined.
  if (!(weight < static_cast<float>(HEAVIEST_WEIGHT))) return HEAVIEST_WEIGHT;
  return static_cast<int32_t>(weight);
}

bool BG_IsNotReducedStance(const PlayerState* ps) { return PM_GetStance(ps) != PM_STANCE_REDUCED; }

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

int32_t BG_GetHeldWeaponHandFlag(const PlayerState* ps, uint32_t weapon, int32_t hand) {
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  if (!held || hand < 0 || hand >= WEAPON_HAND_COUNT) return 0;
  return held->marks[hand];
}

bool BG_IsRagdollType(int32_t type) {
  // The dvar is looked up by name only when the type matches, since the test stops at the first
  // false operand.
  return (type == 11 || type == 12 || type == 13) && Dvar_GetBoolByName("ragdoll_enable");
}

bool BG_IsConfigstringInRanges(int32_t index) {
  return (index >= 11 && index <= 42) || (index >= 75 && index <= 202) || (index >= 2421 && index <= 2422);
}

// Bit 10 is the bit of POF_HIDE_RETICLE_TAGS, and bit 11 below is that of POF_UNDER_EMP.
bool BG_OtherFlagsBit10(const PlayerState* ps) { return (ps->otherFlags >> 10) & 1u; }
bool BG_OtherFlagsBit11(const PlayerState* ps) { return (ps->otherFlags >> 11) & 1u; }

void BG_DecodeShieldHit(uint32_t code, float* outPosition, bool* outFront) {
  constexpr int32_t COLUMNS = 16;
  constexpr int32_t ROWS = 8;
  // Code 0x35 reads as front, row 2, column 3. If the width range were -8 to 8, a column would be
  // 1 wide and the centre of column 3 would lie at -8 + 3.5 = -4.5. Bits above 7 are ignored.
  const bool front = (code & 1u) != 0;
  const int32_t row = static_cast<int32_t>((code >> 1) & 7u);
  const int32_t column = static_cast<int32_t>((code >> 4) & 15u);
  const float* width = bg_dvars.bg_shieldHitEncodeWidthVM->current.vector;
  const float* height = bg_dvars.bg_shieldHitEncodeHeightVM->current.vector;
  const float columnStep = (width[1] - width[0]) / static_cast<float>(COLUMNS);
  const float rowStep = (height[1] - height[0]) / static_cast<float>(ROWS);
  outPosition[0] = front ? 1.0f : -1.0f;
  outPosition[1] = width[0] + columnStep * (static_cast<float>(column) + 0.5f);
  outPosition[2] = height[0] + rowStep * (static_cast<float>(row) + 0.5f);
  if (outFront) *outFront = front;
}

void BG_AddViewAngleOffset(const PlayerState* ps, float* angles) {
  const float* extra = ps->extraViewAngles;
  // Returning early leaves the angles exactly as they were; the trip through an axis and back
  // could give other numbers for the same direction.
  if (extra[0] == 0.0f && extra[1] == 0.0f && extra[2] == 0.0f) return;
  Axis turn, view, composed;
  AnglesToAxis(extra, turn);
  AnglesToAxis(angles, view);
  // With the extra turn as the left factor, it acts in the view's own frame, not about the world's
  // axes.
  MatrixMultiply(turn, view, composed);
  AxisToAngles(composed, angles);
}

void BG_SteerRemoteMissile(float* angles, const UserCmd* cmd, int32_t msec) {
  const BgDvars& d = bg_dvars;
  const float seconds = static_cast<float>(msec) / 1000.0f;
  float change[3];
  // The negative divisor flips the sign: a byte of 127 for 50 ms at a rate of 100 changes the
  // pitch by -5 degrees.
  change[0] = static_cast<float>(cmd->remotePitch) / -127.0f * seconds * d.missileRemoteSteerPitchRate->current.value;
  change[1] = static_cast<float>(cmd->remoteYaw) / -127.0f * seconds * d.missileRemoteSteerYawRate->current.value;
  change[2] = 0.0f;
  // The change is made in the missile's own frame.
  Axis changeAxis, current, turned;
  AnglesToAxis(change, changeAxis);
  AnglesToAxis(angles, current);
  MatrixMultiply(changeAxis, current, turned);
  AxisToAngles(turned, angles);
  const float* range = d.missileRemoteSteerPitchRange->current.vector;
  // AngleDelta makes the pitch signed before the clamp; 350 has to count as -10, or it would be
  // cut to the upper limit. The clamp follows the turn, so it limits the resulting pitch and not
  // the step.
  float pitch = AngleDelta(angles[0], 0.0f);
  if (pitch < range[0]) pitch = range[0];
  if (pitch > range[1]) pitch = range[1];
  angles[0] = pitch;
}

void BG_ComputeLinkedPlacement(const BgLinkedPlacement* local, const BgLinkedPlacement* previous, float fraction,
                               const float (*parent)[3], float* outOrigin, float* outAngles) {
  float origin[3], angles[3];
  for (int i = 0; i < 3; ++i) {
    if (previous) {
      origin[i] = previous->origin[i] + (local->origin[i] - previous->origin[i]) * fraction;
      // The angle difference is taken the short way round: from 350 to 10 at a fraction of 0.5
      // gives 360, where a plain blend would pass through 180. The fraction is not clamped here.
      angles[i] = previous->angles[i] + AngleDelta(local->angles[i], previous->angles[i]) * fraction;
    } else {
      origin[i] = local->origin[i];
      angles[i] = local->angles[i];
    }
  }
  Mat43 parentMatrix;
  // The parent is const, so a copy is made whose axis rows can be rebuilt below.
  for (int row = 0; row < 4; ++row) Vec3Copy(parent[row], parentMatrix[row]);
  const uint8_t removed = local->flags & (BG_LINK_NO_PARENT_PITCH | BG_LINK_NO_PARENT_YAW | BG_LINK_NO_PARENT_ROLL);
  if (removed) {
    float parentAngles[3];
    AxisToAngles(parentMatrix, parentAngles);
    if (removed & BG_LINK_NO_PARENT_PITCH) parentAngles[0] = 0.0f;
    if (removed & BG_LINK_NO_PARENT_YAW) parentAngles[1] = 0.0f;
    if (removed & BG_LINK_NO_PARENT_ROLL) parentAngles[2] = 0.0f;
    // Only the three axis rows are rewritten. Row 3 keeps the parent's origin, so a child that
    // ignores some of the parent's angles still moves along with it.
    AnglesToAxis(parentAngles, parentMatrix);
  }
  Mat43 localMatrix, world;
  AnglesToAxis(angles, localMatrix);
  Vec3Copy(origin, localMatrix[3]);
  // Local times parent turns the local offset by the parent's axis and then adds the parent's
  // origin; swapping the factors would turn the parent's origin by the local angles.
  MatrixMultiply43(localMatrix, parentMatrix, world);
  Vec3Copy(world[3], outOrigin);
  AxisToAngles(world, outAngles);
}

float BG_SnapYawToQuadrant(const float* angles, const float* v, float threshold) {
  float forward[3];
  AngleVectors(angles, forward, nullptr, nullptr);
  // Only x and y are used and forward is not renormalised, so a steep view pitch shrinks this
  // value against the threshold.
  const float along = v[0] * forward[0] + v[1] * forward[1];
  int32_t quadrant;
  // A v mostly across the view takes quadrant 1 when it points to the left of forward and 3
  // otherwise; along the view, backwards is 0 and forwards is 2. With a view yaw of 0, a threshold
  // of 5 and v = (10, 0), the quadrant is 2, so the reversed vector (-10, 0) is turned by half a
  // turn to (10, 0) and the yaw is 0.
  if (std::fabs(along) < threshold) quadrant = (v[1] * forward[0] - v[0] * forward[1] > 0.0f) ? 1 : 3;
  else quadrant = along < 0.0f ? 0 : 2;
  const float back[2] = {-v[0], -v[1]};
  float turned[3] = {0.0f, 0.0f, 0.0f};
  Vec2Rotate(back, static_cast<float>(quadrant) * (M_PI_F * 0.5f), turned);
  return VecToYaw(turned);
}
