// ADS rates, hip spread, view kick and the kick springs.
#include "bgame/bg_weapon_spread.h"

#include <cmath>
#include <cstring>

#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_random.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "database/records/db_records.h"

namespace {

// A kick smaller than this (squared length) counts as no kick: it is not
// stretched to the minimum magnitude.
constexpr float KICK_EPSILON_SQ = 1.0000001e-6f;
// A kick delta that pulls the angle back toward 0 moves it this much slower
// than one that pushes it out.
constexpr float KICK_RETURN_DAMPING = 0.06f;

// The ADS settings of the first applying attachment that has them.
const uint32_t* firstAdsSettings(uint32_t weapon, bool useAlt) {
  // The array holds borrowed pointers and lives only for this call; what is returned is the
  // attachment's own settings block, which callers read and never free.
  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  const int32_t count = BG_GetOverrideAttachments(weapon, useAlt, attachments);
  // List order decides: a later attachment's settings are ignored once an earlier one has a block.
  // Null tells callers to stay with the definition's fields.
  for (int32_t i = 0; i < count; ++i)
    if (attachments[i]->adsSettings) return attachments[i]->adsSettings;
  return nullptr;
}

// The block is an array of 32-bit words and some hold float bits, so the word is copied bit for
// bit; a plain conversion would turn the bits of 1.0 into 1065353216.0. entry counts words, not
// bytes.
float settingFloat(const uint32_t* settings, int32_t entry) {
  float value;
  std::memcpy(&value, &settings[entry], sizeof(value));
  return value;
}

float floatField(uint32_t weapon, bool useAlt, uint32_t field) {
  return BG_GetWeaponDefFloatField(weapon, useAlt, field);
}

// One kick block: pitch min, pitch max, yaw min, yaw max, minimum magnitude.
struct KickRange {
  // readKick fills this by position, so the member order must match the order of the floats in the
  // definition.
  float pitchMin, pitchMax, yawMin, yawMax, minMagnitude;
};

// first is the byte offset of the block's pitch minimum; the other four floats follow at steps of
// 4.
KickRange readKick(uint32_t weapon, bool useAlt, uint32_t first) {
  return KickRange{floatField(weapon, useAlt, first), floatField(weapon, useAlt, first + 4),
                   floatField(weapon, useAlt, first + 8), floatField(weapon, useAlt, first + 12),
                   floatField(weapon, useAlt, first + 16)};
}

// Two draws give pitch and yaw; a kick under the minimum magnitude (but not
// a zero one) is stretched to it.
void rollKick(const PlayerState* ps, const KickRange& range, float scale, uint32_t* seed, float* outPitch,
              float* outYaw) {
  // Both draws are always made, pitch first, so every roll advances the seed by the same two
  // steps. Swapping or skipping one changes each later result from that seed.
  const float r1 = BG_RandomFloat(seed);
  const float r2 = BG_RandomFloat(seed);
  // A draw of 0 gives the minimum and 1 the maximum: with -10 to 30, a draw of 0.25 gives 0 before
  // scaling.
  float pitch = (range.pitchMin + r1 * (range.pitchMax - range.pitchMin)) * scale;
  float yaw = (range.yawMin + r2 * (range.yawMax - range.yawMin)) * scale;
  const float minMagnitude = range.minMagnitude * scale;
  // The boost touches pitch alone and comes before the length test, so a boosted kick may pass the
  // minimum without being stretched.
  if (ps->weaponFlags & WF_KICK_PITCH_BOOST) pitch *= 5.0f;
  const float lengthSq = pitch * pitch + yaw * yaw;
  // Stretching keeps the direction: pitch 3 and yaw 4 have length 5, so a minimum of 10 doubles
  // them to 6 and 8. The epsilon test also keeps the division away from zero.
  if (lengthSq > KICK_EPSILON_SQ && lengthSq < minMagnitude * minMagnitude) {
    const float stretch = minMagnitude / std::sqrt(lengthSq);
    pitch *= stretch;
    yaw *= stretch;
  }
  *outPitch = pitch;
  *outYaw = yaw;
}

// Where value lies between low and high, 0 at low and 1 at high. Two equal
// heights (the mech suit's heights are free settings) would divide by zero:
// then the band counts as reached when value is above low.
float heightFraction(float value, float low, float high) {
  if (high == low) return value > low ? 1.0f : 0.0f;
  // Not clamped: with low 40 and high 60, a value of 70 gives 1.5, and the caller's blend then
  // runs past its end value.
  return (value - low) / (high - low);
}

// One step of a spring toward 0. speed acts as an acceleration: it changes the velocity, which in
// turn moves the angle.
void stepKickAxis(float* angle, float* velocity, float speed, float dt) {
  const float old = *angle;
  if (old == 0.0f && *velocity == 0.0f) return;
  // An axis leaving rest (angle 0, velocity set) moves one step at its full velocity; the pull
  // starts once the angle is off 0.
  if (*velocity == 0.0f || old != 0.0f) *velocity += (old > 0.0f ? -speed : speed) * dt;
  float delta = *velocity * dt;
  // Only this step is damped, the stored velocity keeps its full size. At angle 2 with a pulled
  // velocity of -100 and dt 0.005, the step is -0.03 instead of -0.5.
  if ((old > 0.0f && delta < 0.0f) || (old < 0.0f && delta > 0.0f)) delta *= KICK_RETURN_DAMPING;
  const float next = old + delta;
  // The new angle is accepted when the axis started at rest, landed on 0 or stayed on its side. At
  // the limit the velocity is dropped too, so the next step already pulls back.
  if (old == 0.0f || next == 0.0f || (old > 0.0f) == (next > 0.0f)) {
    *angle = next;
    if (next == 0.0f) {
      *velocity = 0.0f;
    } else if (next > WEAPON_KICK_MAX_ANGLE || next < -WEAPON_KICK_MAX_ANGLE) {
      *angle = next > 0.0f ? WEAPON_KICK_MAX_ANGLE : -WEAPON_KICK_MAX_ANGLE;
      *velocity = 0.0f;
    }
  } else {
    // Swung through the rest position: it stops there.
    *angle = 0.0f;
    *velocity = 0.0f;
  }
}

}  // namespace

void BG_GetAdsTransRates(const PlayerState* ps, uint32_t weapon, bool useAlt, bool hybridToggle, float* outInRate,
                         float* outOutRate) {
  const bool altIn = (ps->weaponFlags & WF_ADS_IN_ALT) != 0;
  const uint32_t inField = altIn ? WEAPON_FIELD_ADS_TRANS_IN_TIME_ALT : WEAPON_FIELD_ADS_TRANS_IN_TIME;
  // The toggle alone is not enough: without an attachment that has settings, the definition's
  // times below are used.
  if (hybridToggle) {
    if (const uint32_t* settings = firstAdsSettings(weapon, useAlt)) {
      // The settings hold rates while the attachment scales apply to times, hence the division: a
      // time scale of 0.5 doubles the rate.
      const float inScale = BG_GetAttachmentFieldScale(weapon, useAlt, inField);
      const float outScale = BG_GetAttachmentFieldScale(weapon, useAlt, WEAPON_FIELD_ADS_TRANS_OUT_TIME);
      const float inRate = settingFloat(settings, altIn ? ADS_SETTING_IN_RATE_ALT : ADS_SETTING_IN_RATE);
      *outInRate = inScale > 0.0f ? (1.0f / inScale) * inRate : 0.0f;
      *outOutRate = outScale > 0.0f ? (1.0f / outScale) * settingFloat(settings, ADS_SETTING_OUT_RATE) : 0.0f;
      return;
    }
  }
  // Here the fields are times and are inverted: 250 gives a rate of 0.004. A time below 1 gives
  // rate 0 rather than a division by zero.
  const int32_t inTime = BG_GetWeaponDefIntField(weapon, useAlt, inField);
  const int32_t outTime = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_ADS_TRANS_OUT_TIME);
  *outInRate = inTime < 1 ? 0.0f : 1.0f / static_cast<float>(inTime);
  *outOutRate = outTime < 1 ? 0.0f : 1.0f / static_cast<float>(outTime);
}

void BG_GetSpreadForWeapon(const PlayerState* ps, uint32_t weapon, float* outMinSpread, float* outMaxSpread) {
  // Mode 2 fixes both ends and returns before the perk multiplier; the mode 1 value further down
  // is still multiplied.
  if (ps->spreadOverrideMode == 2) {
    *outMinSpread = *outMaxSpread = static_cast<float>(ps->spreadOverrideValue);
    return;
  }
  const bool alt = BG_IsAltWeaponActive(ps);
  const float standMin = floatField(weapon, alt, WEAPON_FIELD_HIP_SPREAD_STAND_MIN);
  const float duckedMin = floatField(weapon, alt, WEAPON_FIELD_HIP_SPREAD_DUCKED_MIN);
  const float proneMin = floatField(weapon, alt, WEAPON_FIELD_HIP_SPREAD_PRONE_MIN);
  const float standMax = floatField(weapon, alt, WEAPON_FIELD_HIP_SPREAD_STAND_MAX);
  const float duckedMax = floatField(weapon, alt, WEAPON_FIELD_HIP_SPREAD_DUCKED_MAX);
  const float proneMax = floatField(weapon, alt, WEAPON_FIELD_HIP_SPREAD_PRONE_MAX);

  const float height = ps->viewHeightCurrent;
  const float stand = static_cast<float>(PM_MechStandViewHeight(ps));
  const float crouch = static_cast<float>(PM_MechCrouchViewHeight(ps));
  const float prone = static_cast<float>(PM_MechProneViewHeight(ps));
  float minSpread, maxSpread;
  // At exactly crouch height the lower band gives fraction 1, the ducked values, so distinct
  // heights blend without a jump. With crouch 40, stand 60 and height 45, f is 0.25, and minimums
  // of 2 ducked and 4 standing give 2.5.
  if (height > crouch) {
    const float f = heightFraction(height, crouch, stand);
    minSpread = duckedMin + (standMin - duckedMin) * f;
    maxSpread = duckedMax + (standMax - duckedMax) * f;
  } else {
    const float f = heightFraction(height, prone, crouch);
    minSpread = proneMin + (duckedMin - proneMin) * f;
    maxSpread = proneMax + (duckedMax - proneMax) * f;
  }
  if (ps->spreadOverrideMode == 1) maxSpread = static_cast<float>(ps->spreadOverrideValue);
  if (BG_HasPerk(ps, PERK_SPREAD) && perk_dvars.perk_weapSpreadMultiplier) {
    const float multiplier = perk_dvars.perk_weapSpreadMultiplier->current.value;
    minSpread *= multiplier;
    maxSpread *= multiplier;
  }
  *outMinSpread = minSpread;
  *outMaxSpread = maxSpread;
}

// outKickAngles and outCenterSpeeds are overwritten, while gunKick is added to and must hold a
// valid value on entry.
void BG_CalculateWeaponKick(const PlayerState* ps, float* gunKick, float* outKickAngles, float* outCenterSpeeds,
                            uint32_t* seed, int32_t hand) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool alt = BG_IsAltWeaponActive(ps);
  const bool fullyAds = ps->adsFraction == 1.0f;

  float scale = 1.0f;
  const bool rule = BG_ReadWeaponDefRaw<uint8_t>(BG_GetWeaponDef(weapon, alt), WEAPON_FIELD_KICK_SCALE_RULE) != 0;
  const int32_t window = ps->weaponHands[hand].kickWindowTime;
  // The rule byte flips the test: set, the percentage applies only at window 0; clear, only from 1
  // up. Otherwise scale stays 1. A field value of 80 gives 0.8, and the factors below multiply
  // onto it.
  if ((rule && window == 0) || (!rule && window >= 1))
    scale = floatField(weapon, alt, fullyAds ? WEAPON_FIELD_ADS_KICK_PERCENT : WEAPON_FIELD_HIP_KICK_PERCENT) * 0.01f;
  if (BG_HasPerk(ps, PERK_RECOIL) && perk_dvars.perk_recoilMultiplier)
    scale *= perk_dvars.perk_recoilMultiplier->current.value;
  if (ps->weaponFlags & WF_KICK_SCALED) scale *= static_cast<float>(ps->kickScalePercent) / 100.0f;

  const uint32_t viewKick = fullyAds ? WEAPON_FIELD_ADS_VIEW_KICK : WEAPON_FIELD_HIP_VIEW_KICK;
  float pitch, yaw;
  rollKick(ps, readKick(weapon, alt, viewKick), scale, seed, &pitch, &yaw);
  // Pitch is negated and roll leans against yaw at half its size: a roll of pitch 3, yaw 2 becomes
  // -3, 2, -1.
  outKickAngles[0] = -pitch;
  outKickAngles[1] = yaw;
  outKickAngles[2] = -0.5f * yaw;
  // Both speeds go out, ADS first, whatever the current stance; BG_WeaponKickUpdate picks between
  // them by this order on each update.
  outCenterSpeeds[0] = floatField(weapon, alt, WEAPON_FIELD_ADS_VIEW_KICK + WEAPON_KICK_CENTER_SPEED_OFFSET);
  outCenterSpeeds[1] = floatField(weapon, alt, WEAPON_FIELD_HIP_VIEW_KICK + WEAPON_KICK_CENTER_SPEED_OFFSET);

  if (BG_GetWeaponDefByteField(weapon, alt, WEAPON_FIELD_HAS_ADS_SWAY)) {
    // Any ADS fraction above 0 selects the ADS gun kick, whereas the view kick needs the full 1.
    // This second roll takes two more draws from the seed.
    const uint32_t gun = ps->adsFraction > 0.0f ? WEAPON_FIELD_ADS_GUN_KICK : WEAPON_FIELD_HIP_GUN_KICK;
    rollKick(ps, readKick(weapon, alt, gun), scale, seed, &pitch, &yaw);
    gunKick[0] += pitch;
    gunKick[1] += yaw;
  }
}

uint32_t BG_WeaponKickUpdate(const PlayerState* ps, int32_t msec, float* kickVelocity, float* kickAngles,
                             const float* centerSpeeds) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (msec < 1) return weapon;
  float speed = ps->adsFraction > 0.5f ? centerSpeeds[0] : centerSpeeds[1];
  if (BG_GetWeaponIndex(weapon) == 0) speed = WEAPON_KICK_NO_WEAPON_SPEED;
  // Long frames are cut into slices, the last taking the remainder, because the spring's result
  // depends on its step size and one big step could jump far past rest.
  for (int32_t left = msec; left > 0; left -= WEAPON_KICK_SLICE_MSEC) {
    const int32_t slice = left < WEAPON_KICK_SLICE_MSEC ? left : WEAPON_KICK_SLICE_MSEC;
    const float dt = static_cast<float>(slice) / 1000.0f;
    for (int32_t axis = 0; axis < 3; ++axis) stepKickAxis(&kickAngles[axis], &kickVelocity[axis], speed, dt);
  }
  return weapon;
}

// At full ADS the value fades in from 0, in between it is 0, and from the hip it is returned
// whole.
float BG_GetAdsSettleScale(const PlayerState* ps, float value) {
  if (ps->adsFraction == 1.0f) {
    const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
    const bool alt = BG_IsAltWeaponActive(ps);
    const float start = floatField(weapon, alt, WEAPON_FIELD_ADS_SETTLE_START);
    const float length = floatField(weapon, alt, WEAPON_FIELD_ADS_SETTLE_LENGTH);
    if (length == 0.0f) return value;
    // The times are in milliseconds, start and length in seconds: 1500 ms after full ADS, with
    // start 0.5 and length 2, f is 0.5.
    float f = (static_cast<float>(ps->commandTime - ps->adsFullTime) / 1000.0f - start) / length;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    return f * value;
  }
  return ps->adsFraction == 0.0f ? value : 0.0f;
}

bool BG_PlayerIsFullyAds(const PlayerState* ps) { return ps->adsFraction == 1.0f; }

bool BG_PlayerAdsAboveThreshold(const PlayerState* ps) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool alt = BG_IsAltWeaponActive(ps);
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  float threshold = floatField(weapon, alt, WEAPON_FIELD_ADS_FRAC_THRESHOLD);
  // held can be null, and then the definition's threshold stands. An attachment's threshold
  // replaces it outright, without scaling.
  if (held && held->hybridToggle)
    if (const uint32_t* settings = firstAdsSettings(weapon, alt))
      threshold = settingFloat(settings, ADS_SETTING_FRAC_THRESHOLD);
  return ps->adsFraction > threshold;
}

bool BG_PlayerIsHoldingBreath(const PlayerState* ps) { return ps->breathHoldTime > 0; }

bool BG_PlayerAdsDualFlag(const PlayerState* ps) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (!BG_GetWeaponDefByteField(weapon, BG_IsAltWeaponActive(ps), WEAPON_FIELD_ADS_FLAG_A)) return false;
  if (!BG_PlayerIsFullyAds(ps)) return false;
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  return held && held->adsModeToggle;
}
