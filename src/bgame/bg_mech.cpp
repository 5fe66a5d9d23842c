// The mech suit.
#include "bgame/bg_mech.h"

#include "bgame/bg_dvars.h"
#include "bgame/bg_player_state.h"

// Static storage starts zeroed, so each record pointer is null until registration, and the readers
// test for that before they use one.
MechDvars mech_dvars;

namespace {

// Bound to a static object, so the addresses taken through it below are constant expressions,
// which the constexpr table needs.
MechDvars& d = mech_dvars;

// The suit's dvars are kept with save games.
constexpr uint32_t MECH_FLAGS = 0x40;

// Numeric rows give name, default, lowest and highest value, flags and the field for the record;
// bool and string rows have no range. The movement hooks repeat many of these defaults as
// fallbacks, so change both together. The heights differ: their fallbacks are the normal 60, 40
// and 11.
constexpr BgDvarDef MECH_DVARS[] = {
    BG_DvarInt("mechStandHeight", 90, 0, 255, MECH_FLAGS, &d.mechStandHeight),
    BG_DvarInt("mechCrouchHeight", 80, 0, 255, MECH_FLAGS, &d.mechCrouchHeight),
    BG_DvarInt("mechProneeight", 70, 0, 255, MECH_FLAGS, &d.mechProneeight),
    BG_DvarInt("mechCrouchTime", 200, 0, 100000, MECH_FLAGS, &d.mechCrouchTime),
    BG_DvarInt("mechProneTime", 200, 0, 100000, MECH_FLAGS, &d.mechProneTime),
    BG_DvarFloat("mechJumpHorizontalAdj", 0.4f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechJumpHorizontalAdj),
    BG_DvarFloat("mechJumpSpeed", 250.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechJumpSpeed),
    BG_DvarFloat("mechPitchUpClamp", 50.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechPitchUpClamp),
    BG_DvarFloat("mechPitchDownClamp", 45.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechPitchDownClamp),
    BG_DvarBool("mechLinearOffhand", true, MECH_FLAGS, &d.mechLinearOffhand),
    BG_DvarInt("mechViewDip", 20, 0, 100000, MECH_FLAGS, &d.mechViewDip),
    BG_DvarString("mechBarrelSpinAnim", "playermech_barrel_spin", MECH_FLAGS, &d.mechBarrelSpinAnim),
    BG_DvarInt("mechDamageState", 0, 0, 255, MECH_FLAGS, &d.mechDamageState),
    BG_DvarFloat("mechDamageSprintModifier", 1.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechDamageSprintModifier),
    BG_DvarBool("mechStopSelfDamage", true, MECH_FLAGS, &d.mechStopSelfDamage),
    BG_DvarFloat("mechCrouchBobAdj", 0.6f, 0.0f, 10000.0f, MECH_FLAGS, &d.mechCrouchBobAdj),
    BG_DvarInt("mechSpeed", 450, 0, 100000, MECH_FLAGS, &d.mechSpeed),
    BG_DvarFloat("mechAcceleration", 5.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechAcceleration),
    BG_DvarFloat("mechFriction", 1.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechFriction),
    BG_DvarFloat("mechStopFriction", 5.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechStopFriction),
    BG_DvarFloat("mechAirAcceleration", 5.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechAirAcceleration),
    BG_DvarInt("mechCrouchSpeed", 320, 0, 100000, MECH_FLAGS, &d.mechCrouchSpeed),
    BG_DvarFloat("mechCrouchAcceleration", 2.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechCrouchAcceleration),
    BG_DvarFloat("mechCrouchFriction", 3.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechCrouchFriction),
    BG_DvarFloat("mechCrouchStopFriction", 5.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechCrouchStopFriction),
    BG_DvarInt("mechProneSpeed", 250, 0, 100000, MECH_FLAGS, &d.mechProneSpeed),
    BG_DvarFloat("mechProneAcceleration", 2.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechProneAcceleration),
    BG_DvarFloat("mechProneFriction", 3.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechProneFriction),
    BG_DvarFloat("mechProneStopFriction", 5.0f, 0.0f, 100000.0f, MECH_FLAGS, &d.mechProneStopFriction),
};

// A suit value, or the normal one while the dvars are not registered yet.
int32_t mechInt(const dvar* record, int32_t normal) { return record ? record->current.integer : normal; }

}  // namespace

void Mech_RegisterDvars() { BG_RegisterDvarTable(MECH_DVARS); }

bool PM_IsInMechSuit(const PlayerState* ps) { return (ps->pmFlags & PMF_MECH) != 0; }

// Two cases end at 60: no suit, or a suit whose dvar is not registered yet. With the default dvar
// a suited player gets 90.
int32_t PM_MechStandViewHeight(const PlayerState* ps) {
  return PM_IsInMechSuit(ps) ? mechInt(d.mechStandHeight, PM_STAND_VIEW_HEIGHT) : PM_STAND_VIEW_HEIGHT;
}

int32_t PM_MechCrouchViewHeight(const PlayerState* ps) {
  return PM_IsInMechSuit(ps) ? mechInt(d.mechCrouchHeight, PM_CROUCH_VIEW_HEIGHT) : PM_CROUCH_VIEW_HEIGHT;
}

int32_t PM_MechProneViewHeight(const PlayerState* ps) {
  return PM_IsInMechSuit(ps) ? mechInt(d.mechProneeight, PM_PRONE_VIEW_HEIGHT) : PM_PRONE_VIEW_HEIGHT;
}

// The stance is recognised only by its height, so targetHeight has to come from the same getters.
// With default heights in the suit, 70 picks mechProneTime, 80 picks it only with flag clear, and
// 90 picks mechCrouchTime. Both times default to 200, so the choice shows only once one is
// changed.
int32_t PM_MechStanceChangeTime(const PlayerState* ps, int32_t targetHeight, bool flag) {
  // If the prone and crouch heights are set equal, this test matches too and flag no longer
  // matters.
  const bool prone = targetHeight == PM_MechProneViewHeight(ps);
  const bool crouchUp = targetHeight == PM_MechCrouchViewHeight(ps) && !flag;
  // The suit is not checked here; outside it the suit's times would still be returned.
  return (prone || crouchUp) ? mechInt(d.mechProneTime, 200) : mechInt(d.mechCrouchTime, 200);
}

// True means only that the suit is worn. If mechSettleTime is not found, *outSeconds keeps the
// caller's number, so it must hold a usable one beforehand.
bool BG_GetMechBlendTime(const PlayerState* ps, float* outSeconds) {
  if (!PM_IsInMechSuit(ps)) return false;
  // The client game registers the settle time with the suit's view dvars.
  if (const dvar* settle = Dvar_FindVar("mechSettleTime")) *outSeconds = settle->current.value;
  return true;
}
