// View bob and weapon sway.
#include "bgame/bg_weapon_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_player.h"
#include "bgame/bg_view.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "database/records/db_records.h"

namespace {

constexpr float TWO_PI = 2.0f * M_PI_F;
// The roll bob runs this far (radians) behind the yaw bob.
constexpr float ROLL_PHASE_LAG = 0.47123894f;
// Kick springs step at most this long (seconds) at a time.
constexpr float SPRING_SLICE = 0.005f;
// A spring this close to rest stops.
constexpr float SPRING_REST_ANGLE = 0.25f;
constexpr float SPRING_REST_VELOCITY = 1.0f;
// Idle drift without a stored amount.
constexpr float DEFAULT_IDLE_AMOUNT = 80.0f;

// Entries of an attachment's ADS settings for the scoped values.
constexpr int32_t ADS_ENTRY_PITCH_OFFSET = 1;
constexpr int32_t ADS_ENTRY_SWAY_SCALE = 13;
constexpr int32_t ADS_ENTRY_BOB_SCALE = 14;

// An ease-out curve that keeps the sign of x: 0 gives 0, 0.5 gives 0.75 and 1 gives 1, flattening
// as it gets there.
float ease(float x) { return x * (2.0f - std::fabs(x)); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

struct WeaponRef {
  uint32_t weapon;
  bool alt;
};
WeaponRef currentWeapon(const PlayerState* ps) { return {BG_GetPlayerCurrentWeapon(ps), BG_IsAltWeaponActive(ps)}; }

float field(const PlayerState* ps, uint32_t id) {
  const WeaponRef w = currentWeapon(ps);
  return BG_GetWeaponDefFloatField(w.weapon, w.alt, id);
}
void field3(const PlayerState* ps, uint32_t id, float* out) {
  // Field ids advance by 4, the size of a float, so id names the first of three neighbouring
  // values.
  for (uint32_t i = 0; i < 3; ++i) out[i] = field(ps, id + 4 * i);
}
bool hasAdsSway(const PlayerState* ps) {
  const WeaponRef w = currentWeapon(ps);
  return BG_GetWeaponDefByteField(w.weapon, w.alt, WEAPON_FIELD_HAS_ADS_SWAY) != 0;
}
bool adsViewMode(const PlayerState* ps) {
  const WeaponRef w = currentWeapon(ps);
  return BG_GetWeaponAdsViewMode(w.weapon, w.alt) != 0;
}

// A value of the hybrid sight rule: the first applying attachment's ADS
// settings entry while the held weapon's toggle is on, else the field.
float scopedValue(const PlayerState* ps, uint32_t id, int32_t entry) {
  const WeaponRef w = currentWeapon(ps);
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, w.weapon);
  // With the toggle on, the first attachment that has ADS settings wins and later ones are not
  // consulted. If none has any, the weapon's own field is used as though the toggle were off.
  if (held && held->hybridToggle) {
    const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
    const int32_t count = BG_GetOverrideAttachments(w.weapon, w.alt, attachments);
    for (int32_t i = 0; i < count; ++i) {
      if (!attachments[i]->adsSettings) continue;
      float value;
      // The entry's bits are taken over as a float; an assignment could convert the number
      // instead.
      std::memcpy(&value, &attachments[i]->adsSettings[entry], sizeof(value));
      return value;
    }
  }
  return BG_GetWeaponDefFloatField(w.weapon, w.alt, id);
}

// The target height is compared, not the present one, so the bob changes to the new stance as soon
// as the stance is chosen, before the view has finished moving.
bool isProneHeight(const PlayerState* ps) { return ps->viewHeightTarget == PM_MechProneViewHeight(ps); }
bool isCrouchHeight(const PlayerState* ps) { return ps->viewHeightTarget == PM_MechCrouchViewHeight(ps); }

// One component (0 yaw, 1 pitch) of the weapon's amplitude dvar; aiming
// takes the standing and ducked bob away.
float weaponBobComponent(const PlayerState* ps, int component) {
  const BgDvars& d = bg_dvars;
  // Prone is tested first and ignores aiming, as does sprinting. The other two fade with the aim:
  // at an adsFraction of 0.75 a quarter of the bob is left, and at 1 none.
  if (isProneHeight(ps)) return d.bg_weaponBobAmplitudeProne->current.vector[component];
  const float hipOnly = 1.0f - ps->adsFraction;
  if (isCrouchHeight(ps)) return d.bg_weaponBobAmplitudeDucked->current.vector[component] * hipOnly;
  if (ps->pmFlags & PMF_SPRINT) return d.bg_weaponBobAmplitudeSprinting->current.vector[component];
  return d.bg_weaponBobAmplitudeStanding->current.vector[component] * hipOnly;
}

float weaponBobSize(const PlayerState* ps, int component, float amplitude) {
  const float v = amplitude * weaponBobComponent(ps, component) *
                  field(ps, component == 0 ? WEAPON_FIELD_WEAPON_BOB_YAW_SCALE : WEAPON_FIELD_WEAPON_BOB_PITCH_SCALE);
  // The cap applies to the size before the sine is taken, so it limits the swing to both sides.
  return std::fmin(v, bg_dvars.bg_weaponBobMax->current.value);
}

// A bobCycle of 0 gives 2 pi and 65535 gives 4 pi, so one full cycle is one turn and the end joins
// the start smoothly.
float bobPhase(const PlayerState* ps) { return static_cast<float>(ps->bobCycle) / 65535.0f * TWO_PI + TWO_PI; }
float weaponPhase(const PlayerState* ps) {
  // The lag dvar counts in units of pi: 0.25 shifts the weapon by an eighth of a turn. The extra
  // full turn does not change any sine.
  return bobPhase(ps) + bg_dvars.bg_weaponBobLag->current.value * M_PI_F + TWO_PI;
}

// The idle factor of the stance by the entity flags.
float idleTarget(const PlayerState* ps) {
  if (ps->eFlags & EF_PRONE) return field(ps, WEAPON_FIELD_IDLE_PRONE_FACTOR);
  if (ps->eFlags & EF_CROUCHING) return field(ps, WEAPON_FIELD_IDLE_CROUCH_FACTOR);
  return 1.0f;
}

// Moves value toward target by step, snapping when it would pass.
float stepToward(float value, float target, float step) {
  // With a step of 0.5, a value of 0.2 moves to 0.7 and then to exactly 1 for a target of 1. A
  // value already on target stays there.
  if (value < target) return std::fmin(value + step, target);
  return std::fmax(value - step, target);
}

float flinch(const PlayerState* ps, float k) {
  if (BG_HasPerk(ps, PERK_FLINCH)) k *= perk_dvars.perk_flinchMultiplier->current.value;
  return k;
}

// The dip curve: rises to scale over t1 ms, falls back to 0 over t2 ms;
// false once it is over.
bool landingDip(int32_t dt, float t1, float t2, float scale, float* out) {
  // With t1 100, t2 400 and scale 1, the dip is 0.75 at 50 ms, 1 at 100 ms and 0.25 at 300 ms. At
  // 500 ms it is over and out is left unwritten, so callers must check the result first.
  const float t = static_cast<float>(dt);
  if (t < t1) {
    *out = ease(t / t1) * scale;
    return true;
  }
  const float g = 1.0f - (t - t1) / t2;
  if (g <= 0.0f) return false;
  *out = (1.0f - ease(1.0f - g)) * scale;
  return true;
}

// The bob angles of an amplitude at the weapon phase, roll never positive.
void bobAngles(const PlayerState* ps, float amplitude, bool camera, float* out) {
  // Both sets of functions take the same lagged phase, so the camera's share of the bob and the
  // weapon's stay in step.
  const float q = weaponPhase(ps);
  const float rollAmplitude = bg_dvars.bg_weaponBobAmplitudeRoll->current.value * amplitude;
  if (camera) {
    out[0] = -BG_ViewBobPitch(ps, q, amplitude);
    out[1] = -BG_ViewBobYaw(ps, q, amplitude);
    out[2] = std::fmin(0.0f, BG_ViewBobYaw(ps, q - ROLL_PHASE_LAG, rollAmplitude));
  } else {
    out[0] = -BG_WeaponBobPitch(ps, q, amplitude);
    out[1] = -BG_WeaponBobYaw(ps, q, amplitude);
    out[2] = std::fmin(0.0f, BG_WeaponBobYaw(ps, q - ROLL_PHASE_LAG, rollAmplitude));
  }
  const float aim = ps->adsFraction;
  if (aim > 0.0f) {
    // The sway scale comes in gradually with the aim: a scale of 0.2 gives a factor of 0.6 at half
    // aim and 0.2 at full aim.
    const float s = 1.0f - (1.0f - BG_GetWeaponAdsSwayScale(ps)) * aim;
    for (int i = 0; i < 3; ++i) out[i] *= s;
  }
}

// ----- the weapon's position, in its steps -----

void stanceAndMoveOffsets(WeaponViewState* st) {
  const PlayerState* ps = st->ps;
  const WeaponRef w = currentWeapon(ps);
  const float aim = ps->adsFraction;
  const bool prone = (ps->eFlags & EF_PRONE) != 0;
  const bool crouched = !prone && (ps->eFlags & EF_CROUCHING) != 0;
  // a collects the position the weapon should take and b the angles. Neither is applied directly;
  // the end of the function moves the lagged values toward them.
  float a[3] = {0.0f, 0.0f, 0.0f};
  float b[3] = {0.0f, 0.0f, 0.0f};
  const float minSpeed = field(ps, prone ? WEAPON_FIELD_MOVE_MIN_SPEED_PRONE : crouched ? WEAPON_FIELD_MOVE_MIN_SPEED_CROUCH
                                                                           : WEAPON_FIELD_MOVE_MIN_SPEED_STAND);
  const float playerSpeed = static_cast<float>(ps->speed);
  // Both speeds must exceed the minimum. That keeps the divisor playerSpeed - minSpeed below above
  // zero.
  const bool moving = st->speed > minSpeed && playerSpeed > minSpeed;
  const uint32_t state = ps->weaponHands[0].weaponState;
  const bool special = state == WS_NIGHTVISION_WEAR || state == WS_NIGHTVISION_REMOVE;
  const bool reloading = ps->weaponHands[0].weaponState == WS_RELOADING || ps->weaponHands[1].weaponState == WS_RELOADING;

  if ((crouched || prone) && !PM_IsInMechSuit(ps) && !(moving && special && prone)) {
    float k = 1.0f;
    if (special) {
      const bool dual = ps->dualWieldActive == 1 && BG_GetWeaponClass(w.weapon, w.alt) != WEAPCLASS_SHIELD;
      const int32_t length = BG_GetAnimTime62(w.weapon, w.alt, dual);
      const float x = length > 0 ? static_cast<float>(ps->weaponHands[0].weaponTime) / static_cast<float>(length)
                                 : 1.0f;
      // x is the share of the animation still to run. The stance offset is gone while x is above
      // 0.3, half back at 0.2 and full below 0.1. A length of 0 sets x to 1, which leaves the
      // offset out.
      k = x < 0.1f ? 1.0f : x <= 0.3f ? 1.0f - (x - 0.1f) / (0.3f - 0.1f) : 0.0f;
    }
    float stance[3];
    field3(ps, prone ? WEAPON_FIELD_PRONE_OFFSET : WEAPON_FIELD_CROUCH_OFFSET, stance);
    for (int i = 0; i < 3; ++i) a[i] += k * stance[i];
    if (hasAdsSway(ps)) b[0] += BG_GetWeaponAdsViewBobMult(ps) * aim;
  }

  // On a ladder, during a reload or in the two night vision states the targets get no movement
  // part, so the weapon drifts back to its stance position.
  if (moving && !(ps->pmFlags & PMF_LADDER) && !reloading && !special) {
    // With a minimum of 50 and a player speed of 200, moving at 100 gives a third of the movement
    // offset; anything above 200 counts as 200.
    const float f = std::fmin(1.0f, (st->speed - minSpeed) / (playerSpeed - minSpeed));
    // Prone while sliding moves the weapon as crouched.
    const bool proneMove = prone && !(ps->pmFlags & PMF_SLIDE);
    const bool crouchMove = crouched || (prone && !proneMove);
    float offset[3], angles[3];
    field3(ps, proneMove ? WEAPON_FIELD_PRONE_MOVE_OFFSET : crouchMove ? WEAPON_FIELD_CROUCH_MOVE_OFFSET : WEAPON_FIELD_STAND_MOVE_OFFSET, offset);
    field3(ps, proneMove ? WEAPON_FIELD_PRONE_MOVE_ANGLES : crouchMove ? WEAPON_FIELD_CROUCH_MOVE_ANGLES : WEAPON_FIELD_STAND_MOVE_ANGLES, angles);
    for (int i = 0; i < 3; ++i) {
      a[i] += f * offset[i];
      // The angles fade with the aim here, while the offsets keep their full size until
      // weaponOffset fades them.
      b[i] += f * (1.0f - aim) * angles[i];
    }
    float right[3];
    AngleVectors(ps->viewAngles, nullptr, right, nullptr);
    // This is the part of the velocity that points to the player's right. It is negative when
    // moving left, so a single set of strafe values is mirrored for the other side.
    const float l = ps->velocity[0] * right[0] + ps->velocity[1] * right[1] + ps->velocity[2] * right[2];
    const float g = st->speed != 0.0f ? l * f / st->speed : 0.0f;
    float strafeOffset[3], strafeAngles[3];
    field3(ps, WEAPON_FIELD_STRAFE_OFFSET, strafeOffset);
    field3(ps, WEAPON_FIELD_STRAFE_ANGLES, strafeAngles);
    for (int i = 0; i < 3; ++i) {
      a[i] += g * strafeOffset[i];
      b[i] += g * (1.0f - aim) * strafeAngles[i];
    }
  }

  // The rate is the share of the remaining gap closed in this frame. At 0.05 s a field of 8 closes
  // 0.4 of it; a field of 30 would give 1.5 and overshoot the target without the cap at 1.
  const float offsetRate = std::fmin(1.0f, st->frameTime * field(ps, prone ? WEAPON_FIELD_PRONE_OFFSET_LAG_RATE : WEAPON_FIELD_OFFSET_LAG_RATE));
  const float angleRate = std::fmin(1.0f, st->frameTime * field(ps, prone ? WEAPON_FIELD_PRONE_ANGLE_LAG_RATE : WEAPON_FIELD_ANGLE_LAG_RATE));
  for (int i = 0; i < 3; ++i) {
    st->lagOffset[i] += (a[i] - st->lagOffset[i]) * offsetRate;
    st->lagAngles[i] += (b[i] - st->lagAngles[i]) * angleRate;
  }
}

void turnSway(WeaponViewState* st) {
  // A frame of no length would divide by zero below. lastViewAngles stays as it is, so the turn is
  // picked up by the next frame that has a length.
  if (!(st->frameTime > 0.0f)) return;
  const PlayerState* ps = st->ps;
  const float aim = ps->adsFraction;
  float v[7];
  for (uint32_t i = 0; i < 7; ++i) v[i] = field(ps, WEAPON_FIELD_SWAY_HIP + 4 * i);
  if (hasAdsSway(ps)) {
    if (aim > 0.0f && adsViewMode(ps)) return;
    // Six of the seven values blend toward the aiming set; the boost factor in v[6] keeps its hip
    // value.
    for (uint32_t i = 0; i < 6; ++i) v[i] = lerp(v[i], field(ps, WEAPON_FIELD_SWAY_ADS + 4 * i), aim);
  }
  const float maxAngle = v[0], rate = v[1], pitchFactor = v[2], yawFactor = v[3], rightFactor = v[4],
              upFactor = v[5], boostFactor = v[6];
  float boost = 1.0f;
  const int32_t r = st->swayBoostStart + st->swayBoostDuration - st->time;
  if (r > 0) {
    // f is 1 until the last swayBoostFade ms and then falls to 0 along a smooth curve. With a
    // boostFactor of 3, an f of 0.5 gives a boost of 2.
    const float f = std::fmin(1.0f, static_cast<float>(r) / static_cast<float>(st->swayBoostFade));
    boost = (3.0f - 2.0f * f) * f * f * (boostFactor - 1.0f) + 1.0f;
  }
  // Taking the present angles as the last ones makes this frame's turn zero, so a jump of the view
  // does not throw the weapon aside.
  if (st->flags & WEAPON_VIEW_RESET_SWAY) std::memcpy(st->lastViewAngles, ps->viewAngles, sizeof(st->lastViewAngles));
  // Turns are measured per sixtieth of a second, which makes the sway independent of the frame
  // rate: 3 degrees in 0.05 s count as 1 degree.
  const float perFrame = st->frameTime * 60.0f;
  // The wrap takes the short way round, so going from 359 to 1 is a turn of 2 degrees and not of
  // -358.
  float dPitch = PM_AngleWrap180(ps->viewAngles[0] - st->lastViewAngles[0]) / perFrame;
  float dYaw = PM_AngleWrap180(ps->viewAngles[1] - st->lastViewAngles[1]) / perFrame;
  dPitch = std::clamp(dPitch, -maxAngle, maxAngle);
  dYaw = std::clamp(dYaw, -maxAngle, maxAngle);
  st->swayOffset[0] = ApproachValue(dYaw * rightFactor * boost, st->swayOffset[0], rate, st->frameTime);
  st->swayOffset[1] = ApproachValue(dPitch * upFactor * boost, st->swayOffset[1], rate, st->frameTime);
  st->swayAngles[0] = ApproachAngle(dPitch * pitchFactor * boost, st->swayAngles[0], rate, st->frameTime);
  st->swayAngles[1] = ApproachAngle(dYaw * yawFactor * boost, st->swayAngles[1], rate, st->frameTime);
  std::memcpy(st->lastViewAngles, ps->viewAngles, sizeof(st->lastViewAngles));
}

void kickSpring(WeaponViewState* st) {
  const PlayerState* ps = st->ps;
  // Clearing the spring here keeps an old kick from reappearing when a weapon with ADS sway is
  // taken up later.
  if (!hasAdsSway(ps)) {
    std::memset(st->springAngles, 0, sizeof(st->springAngles));
    std::memset(st->springVelocities, 0, sizeof(st->springVelocities));
    return;
  }
  const float aim = ps->adsFraction;
  float p[4];
  // The four values are used in the order BG_WeaponSpringStep takes them: acceleration, maximum
  // velocity, damping, deceleration.
  for (uint32_t i = 0; i < 4; ++i) p[i] = lerp(field(ps, WEAPON_FIELD_SPRING_HIP + 4 * i), field(ps, WEAPON_FIELD_SPRING_ADS + 4 * i), aim);
  const float limitPitch = field(ps, WEAPON_FIELD_SPRING_LIMIT_PITCH);
  const float limitYaw = field(ps, WEAPON_FIELD_SPRING_LIMIT_YAW);
  // Short slices keep the spring steady in long frames. A frame of 0.012 s runs as 0.005, 0.005
  // and 0.002.
  for (float left = st->frameTime; left > 0.0f; left -= SPRING_SLICE) {
    const float dt = std::fmin(SPRING_SLICE, left);
    const bool pitch = BG_WeaponSpringStep(&st->springAngles[0], &st->springVelocities[0], dt, limitPitch, p[0], p[1],
                                           p[2], p[3]);
    const bool yaw = BG_WeaponSpringStep(&st->springAngles[1], &st->springVelocities[1], dt, limitYaw, p[0], p[1],
                                         p[2], p[3]);
    // The loop ends early once both axes are at rest; a single resting axis is not enough, as the
    // other still has to move.
    if (pitch && yaw) break;
  }
}

void weaponAngles(WeaponViewState* st, float* out) {
  const PlayerState* ps = st->ps;
  const float aim = ps->adsFraction;
  // The lag is gone by half aim: a fraction of 0.25 leaves half of it and 0.5 or more leaves none.
  // weaponOffset uses the same weight, so position and angles settle together.
  const float w = std::fmax(0.0f, 1.0f - 2.0f * aim);
  for (int i = 0; i < 3; ++i) out[i] = w * st->lagAngles[i];
  out[0] = PM_AngleWrap180(out[0] - st->swayAngles[0]);
  out[1] = PM_AngleWrap180(out[1] - st->swayAngles[1]);
  for (int i = 0; i < 3; ++i) out[i] += st->springAngles[i];
  BG_AddViewOffsetScaledByAds(ps, st->kickAngles, out);

  // The idle factor moves by at most 0.5 per second, so a change of stance does not make the drift
  // jump.
  st->idleScale = stepToward(st->idleScale, idleTarget(ps), st->frameTime * 0.5f);
  float breath = ps->breathSwayScale;
  // Breath sway above 1 counts half: a scale of 3 becomes 2.
  if (breath > 1.0f) breath = 1.0f + (breath - 1.0f) / 2.0f;
  float k = BG_GetWeaponIdleAmount(ps) * breath * st->idleScale;
  const bool viewMode = adsViewMode(ps);
  // In this mode the weapon's drift fades out by the same fraction by which
  // BG_CalculateViewBobAngles fades the camera's drift in.
  if (viewMode) k *= 1.0f - aim;
  const float t = static_cast<float>(ps->weaponSwayTime);
  // The three axes run at different speeds, so the drift does not repeat a simple line. An amount
  // of 80 with the other factors at 1 swings 0.8 degrees each way.
  out[2] += 0.01f * k * std::sin(0.0005f * t);
  out[1] += 0.01f * k * std::sin(0.0007f * t);
  out[0] += 0.01f * k * std::sin(0.001f * t);

  // A landTime of 0 stands for no landing. The dip is the last part of the sum, so returning here
  // leaves the angles complete.
  if (!st->landTime) return;
  float s = aim * 0.5f + 0.5f;
  // From the hip the dip rises in 50 ms and falls in 200; at full aim it takes 100 and 400. The
  // times are fixed before s is reduced below, so that reduction makes the dip shallower without
  // shortening it.
  const float t1 = 100.0f * s;
  const float t2 = 400.0f * s;
  if (viewMode && aim > 0.0f) s *= 1.0f - 0.75f * aim;
  float dip;
  if (!landingDip(st->time - st->landTime, t1, t2, s, &dip)) return;
  dip = flinch(ps, dip);
  out[0] += 0.5f * dip * st->landPitchScale;
  out[1] -= dip * st->landYawScale;
  out[2] += 0.5f * dip * st->landYawScale;
}

void weaponOffset(const WeaponViewState* st, float* out) {
  const float w = std::fmax(0.0f, 1.0f - 2.0f * st->ps->adsFraction);
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = w * st->lagOffset[i];
  v[1] -= st->swayOffset[0];
  v[2] += st->swayOffset[1];
  // The rotation uses state->bobAngles, which must already hold this frame's bob.
  BG_RotateByStateAngles(st, v);
  for (int i = 0; i < 3; ++i) out[i] = v[i];
}

}  // namespace

// ---------------------------------------------------------------------------

float BG_WeaponBobYaw(const PlayerState* ps, float phase, float amplitude) {
  // Yaw swings once per cycle while the pitch below swings twice, so the weapon traces a sideways
  // figure of eight.
  return std::sin(phase) * weaponBobSize(ps, 0, amplitude);
}

float BG_WeaponBobPitch(const PlayerState* ps, float phase, float amplitude) {
  const float v = weaponBobSize(ps, 1, amplitude);
  // The first term makes the swing uneven: at a phase of pi/4 the result is 0.6 of v, and at 3
  // pi/4 it is -0.9 of v.
  return (0.2f * std::sin(4.0f * phase + M_PI_F * 0.5f) + std::sin(2.0f * phase)) * 0.75f * v;
}

float BG_GetWeaponAdsSwayScale(const PlayerState* ps) { return scopedValue(ps, WEAPON_FIELD_ADS_SWAY_SCALE, ADS_ENTRY_SWAY_SCALE); }
float BG_GetWeaponAdsBobScale(const PlayerState* ps) { return scopedValue(ps, WEAPON_FIELD_ADS_BOB_SCALE, ADS_ENTRY_BOB_SCALE); }
float BG_GetWeaponAdsViewBobMult(const PlayerState* ps) {
  return scopedValue(ps, WEAPON_FIELD_ADS_PITCH_OFFSET, ADS_ENTRY_PITCH_OFFSET);
}

void BG_RotateByStateAngles(const WeaponViewState* state, float* v) {
  Axis axis;
  AnglesToAxis(state->bobAngles, axis);
  // The components are saved first because v is overwritten while the sums still need them.
  const float x = v[0], y = v[1], z = v[2];
  for (int i = 0; i < 3; ++i) v[i] = x * axis[0][i] + y * axis[1][i] + z * axis[2][i];
}

void BG_AddViewOffsetScaledByAds(const PlayerState* ps, const float* offset, float* out) {
  // In the ADS view mode the offset shrinks to nothing at full aim; other weapons get all of it at
  // every stage.
  const float scale = adsViewMode(ps) ? 1.0f - ps->adsFraction : 1.0f;
  for (int i = 0; i < 3; ++i) out[i] += offset[i] * scale;
}

float BG_GetWeaponIdleAmount(const PlayerState* ps) {
  const float hip = field(ps, WEAPON_FIELD_IDLE_AMOUNT_HIP);
  // The default replaces a stored 0 only for weapons without ADS sway. With ADS sway a 0 is taken
  // as it stands and blended with the aiming amount.
  if (!hasAdsSway(ps)) return hip != 0.0f ? hip : DEFAULT_IDLE_AMOUNT;
  return BG_GetAdsSettleScale(ps, lerp(hip, field(ps, WEAPON_FIELD_IDLE_AMOUNT_ADS), ps->adsFraction));
}

bool BG_WeaponSpringStep(float* angle, float* velocity, float dt, float limit, float acceleration,
                         float maxVelocity, float damping, float deceleration) {
  // Both values must be small. An angle of 0.2 with a velocity of 5 is just swinging through the
  // middle and carries on.
  if (std::fabs(*angle) < SPRING_REST_ANGLE && std::fabs(*velocity) < SPRING_REST_VELOCITY) {
    *angle = 0.0f;
    *velocity = 0.0f;
    return true;
  }
  *angle += dt * *velocity;
  if (*angle > limit) {
    *angle = limit;
    // At the limit only the outward velocity is removed, so a spring already on its way back is
    // not held up.
    if (*velocity > 0.0f) *velocity = 0.0f;
  } else if (*angle < -limit) {
    *angle = -limit;
    if (*velocity < 0.0f) *velocity = 0.0f;
  }
  if (*angle > 0.0f) *velocity -= dt * acceleration;
  else if (*angle < 0.0f) *velocity += dt * acceleration;
  *velocity -= *velocity * damping * dt;
  // The brake can stop the motion but not reverse it. From an angle of 10 at rest, with dt 0.005,
  // acceleration 200, no damping and deceleration 40, the velocity goes to -1 and is braked to
  // -0.8.
  const float brake = dt * deceleration;
  if (*velocity > 0.0f) *velocity = std::fmax(0.0f, *velocity - brake);
  else if (*velocity < 0.0f) *velocity = std::fmin(0.0f, *velocity + brake);
  *velocity = std::clamp(*velocity, -maxVelocity, maxVelocity);
  return false;
}

void BG_CalculateViewBobAngles(ViewBobState* state, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  const PlayerState* ps = state->ps;
  const float aim = ps->adsFraction;
  const bool viewMode = adsViewMode(ps);

  if (state->landTime) {
    // Aiming halves the camera's dip at full aim; in the ADS view mode the second factor brings
    // that up to 0.75. The dip's duration stays the same, unlike the weapon's.
    float s = 1.0f - aim * 0.5f;
    if (aim > 0.0f && viewMode) s *= aim * 0.5f + 1.0f;
    float k;
    if (landingDip(state->time - state->landTime, 100.0f, 400.0f, s, &k)) {
      k = flinch(ps, k);
      out[0] += k * state->landPitchScale;
      out[2] += k * state->landRollScale;
    }
  }

  if (viewMode && aim != 0.0f) {
    // The camera keeps an idleScale of its own, which moves only while aiming in this mode.
    state->idleScale = stepToward(state->idleScale, idleTarget(ps), state->idleRate * 0.0005f);
    const float k = BG_GetWeaponIdleAmount(ps) * state->idleScale * aim * ps->breathSwayScale;
    const float t = static_cast<float>(ps->weaponSwayTime);
    out[1] += 0.01f * k * std::sin(0.0007f * t);
    out[0] += 0.01f * k * std::sin(0.001f * t);
  }

  if (viewMode) {
    float bob[3];
    bobAngles(ps, bg_dvars.bg_weaponBobAmplitudeBase->current.value * state->bobSpeed, true, bob);
    // bobAngles has already applied the ADS sway scale; this factor fades the weapon's bob into
    // the camera as the aim comes up.
    for (int i = 0; i < 3; ++i) out[i] += bob[i] * aim;
  }

  if (aim > 0.0f && !(ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON)) {
    const float b = BG_GetWeaponAdsBobScale(ps);
    if (b > 0.0f) {
      // This bob uses the plain phase without the weapon's lag, and a scale of 0 or less turns it
      // off.
      const float p = bobPhase(ps);
      out[0] -= BG_ViewBobPitch(ps, p, state->bobSpeed) * b * aim;
      out[1] -= BG_ViewBobYaw(ps, p, state->bobSpeed) * b * aim;
    }
  }
}

void BG_CalculateWeaponPosition(int32_t, WeaponViewState* state, float* outOffset, float* outAngles, bool bobbing) {
  // Lag, sway and spring advance by frameTime on each call, even when both outputs are null, so a
  // second call in the same frame would move them twice.
  stanceAndMoveOffsets(state);
  turnSway(state);
  kickSpring(state);
  // The bob angles are stored before weaponOffset rotates by them. They are not added to
  // outAngles; a caller that wants them reads them from the state.
  if (bobbing) bobAngles(state->ps, bg_dvars.bg_weaponBobAmplitudeBase->current.value * state->speed, false,
                         state->bobAngles);
  else state->bobAngles[0] = state->bobAngles[1] = state->bobAngles[2] = 0.0f;
  // Either output may be null. The idle factor advances inside weaponAngles, so it stands still
  // when no angles are asked for.
  if (outAngles) weaponAngles(state, outAngles);
  if (outOffset) weaponOffset(state, outOffset);
}
