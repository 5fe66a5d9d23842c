// The riot shield: the planting trace and the model variants.
#include <cmath>

#include "bgame/bg_public.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_riotshield.h"
#include "bgame/bg_view.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_contents.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {

// Finds where a shield would stand in front of a player, and switches held shields between their
// normal and variant models. The planting test runs a point and then a box down the same segment,
// and turns the box's hit normal into angles that it holds against tilt limits. The model
// functions change the weapon's alternate bit in the player state, with the view-model table
// deciding whether a variant exists.
constexpr uint32_t SHIELD_CONTENT_MASK = MASK_RIOT_SHIELD;
constexpr float SHIELD_EYE_HEIGHT = 60.0f;
constexpr float SHIELD_PROBE_PITCH = 20.0f;
constexpr float SHIELD_PROBE_DIST = 26.0f;
constexpr float SHIELD_DROP = 60.0f;
constexpr float SHIELD_HALF_SIZE = 40.0f;
constexpr float SHIELD_MIN_FRACTION = 0.0001f;
constexpr float SHIELD_MIN_NORMAL = 0.7f;
constexpr float SHIELD_MAX_PITCH = 20.0f;
constexpr float SHIELD_MAX_ROLL = 25.0f;
constexpr float SHIELD_MAX_HEIGHT_CHANGE = 30.0f;

void reached(const float* start, const float* end, float fraction, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = start[i] + (end[i] - start[i]) * fraction;
}

// The ground's frame from its normal and the look direction.
void groundAxis(const float* normal, const float* forward, Axis axis) {
  // Crossing with the normal drops the part of the look that points into the ground, so the
  // forward axis lies in the surface. A normal straight up and a look along x give back x, y and
  // z.
  Vec3Cross(normal, forward, axis[1]);
  Vec3Normalize(axis[1]);
  Vec3Cross(axis[1], normal, axis[0]);
  Vec3Normalize(axis[0]);
  Vec3Copy(normal, axis[2]);
}

}  // namespace

const char* BG_GetNpcRiotShieldWeaponName() { return "npc_exo_riot_shield"; }

bool BG_RiotShieldDeployTrace(const PlayerState* ps, float* outPos, float* outAngles, uint8_t handlerRow) {
  const float eyeZ = ps->origin[2] + SHIELD_EYE_HEIGHT;
  // Set before the traces so that the early returns leave a level shield turned to the player's
  // yaw.
  Vec3Set(outAngles, 0.0f, ps->viewAngles[1], 0.0f);
  const float look[3] = {SHIELD_PROBE_PITCH, ps->viewAngles[1], 0.0f};
  float f[3];
  AngleVectors(look, f, nullptr, nullptr);
  // At 20 degrees down, 26 units reach about 24.4 ahead and 8.9 down, so the drop starts about
  // 51.1 above the player's origin and ends about 8.9 below it.
  const float start[3] = {ps->origin[0] + SHIELD_PROBE_DIST * f[0], ps->origin[1] + SHIELD_PROBE_DIST * f[1],
                          eyeZ + SHIELD_PROBE_DIST * f[2]};
  const float end[3] = {start[0], start[1], start[2] - SHIELD_DROP};

  TraceOptions options{};
  options.capsuleFollowsModel = (ps->otherFlags & POF_TRACE_OPTION) ? 1 : 0;
  // The dvar is null until registered; the option then stays 0.
  const dvar* parallel = riotshield_dvars.riotshield_deploy_trace_parallel;
  options.parallelTriangles = (parallel && parallel->current.integer == 1) ? 1 : 0;
  const PmoveHandler* row = BG_GetPmoveHandler(handlerRow);

  TraceResult probe;
  const bounds point{};
  row->trace(&probe, start, end, &point, ps->clientNum, SHIELD_CONTENT_MASK, &options);
  reached(start, end, probe.fraction, outPos);
  if (probe.fraction == 1.0f || Trace_GetGlassHitId(&probe) != 0) return false;

  TraceResult drop;
  const bounds box{{0.0f, 0.0f, 0.0f}, {SHIELD_HALF_SIZE, SHIELD_HALF_SIZE, SHIELD_HALF_SIZE}};
  row->trace(&drop, start, end, &box, ps->clientNum, SHIELD_CONTENT_MASK, &options);
  reached(start, end, drop.fraction, outPos);
  if (drop.startSolid || drop.allSolid || drop.fraction < SHIELD_MIN_FRACTION || drop.normal[2] < SHIELD_MIN_NORMAL ||
      Trace_GetGlassHitId(&drop) != 0)
    return false;
  // The box stops with its centre 40 above its underside. On level ground at the player's height
  // the centre ends at 40 and the foot at 0.
  outPos[2] -= SHIELD_HALF_SIZE;

  bool deployable = false;
  if (Trace_GetEntityHitId(&drop) == CM_ENTITYNUM_WORLD) {
    Axis axis;
    groundAxis(drop.normal, f, axis);
    AxisToAngles(axis, outAngles);
    // Without the wrap a slight tilt expressed as 350 degrees would fail the limit of 20; wrapped,
    // it is -10 and passes.
    outAngles[0] = PM_AngleWrap180(outAngles[0]);
    outAngles[2] = PM_AngleWrap180(outAngles[2]);
    deployable = std::fabs(outAngles[0]) <= SHIELD_MAX_PITCH && std::fabs(outAngles[2]) <= SHIELD_MAX_ROLL &&
                 std::fabs(ps->origin[2] - outPos[2]) <= SHIELD_MAX_HEIGHT_CHANGE;
  }
  // The pitch served only the slope test; yaw and roll go out as measured.
  outAngles[0] = 0.0f;
  return deployable;
}

const XModel* BG_GetWeaponViewModel(uint32_t weapon, bool useAlt, int32_t modelIndex) {
  return BG_GetWeaponModelTableEntry(weapon, useAlt, WEAPON_FIELD_VIEW_MODELS, modelIndex);
}

void BG_SetShieldModelVariant(PlayerState* ps, bool variant) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (!BG_GetWeaponViewModel(weapon, BG_IsAltWeaponActive(ps), 1)) return;
  BG_SetWeaponAltBit(ps, weapon, variant);
}

void BG_ResetShieldModelVariants(PlayerState* ps) {
  for (int32_t slot = 0; slot < MAX_HELD_WEAPONS; ++slot) {
    const uint32_t weapon = ps->heldWeapons[slot];
    // Weapon index 0 marks an empty slot.
    if (BG_GetWeaponIndex(weapon) == 0 || !BG_WeaponIsShieldLike(weapon, false)) continue;
    BG_SetWeaponAltBit(ps, weapon, false);
  }
}
