// Stand-ins of the movement stages whose modules are not built yet: each
// does nothing (or answers the neutral value) unless a test installed a
// stage of its own, and can record its call for order tests.
#include "bgame/bg_pmove_standin.h"

#include <atomic>
#include <mutex>

#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"

namespace {

constexpr const char* STAGE_NAMES[PMSTAGE_COUNT] = {
    "PM_UpdateSprint",        "PM_UpdateMeleeCharge",   "PM_MeleeChargeFriction",
    "PM_SwimMove",            "PM_UpdateViewAngles",    "PM_CheckLadder",
    "PM_LadderMove",          "PM_NoclipMove",          "PM_FlyMove",
    "PM_CrashLand",           "PM_UpdateFootsteps",     "PM_FootstepEvent",
    "PM_FoliageSounds",       "HighJump_Update",        "Jump_ClearState",
    "Jump_Check",             "Jump_ApplySlowdown",     "Jump_ForceSlowdown",
    "Jump_GetStepSize",       "Jump_ReachedApex",       "Jump_ClampVelocityToApex",
    "HighJump_CheckSlam",     "HighJump_SlamLookAhead", "Mantle_Check",
    "Mantle_Move",            "Slide_Check",            "Slide_SetViewHeight",
    "PM_Weapon",              "PM_ResetWeaponState",    "PM_Weapon_AllowCrawl",
    "PM_UpdateAimSpreadScale", "PM_Weapon_UpdateAdsFlag", "PM_Weapon_UpdateAdsFraction",
    "PM_CheckDodge",          "PM_DodgeOverrideMove",   "PM_DodgeLimitAirSpeed",
    "PM_DodgeMoveScale",
};

struct StandInState {
  std::atomic<PmStandInStageFunc> funcs[PMSTAGE_COUNT];
  std::atomic<bool> recording;
  std::mutex lock;
  std::vector<PmoveStage> calls;
};
StandInState standIn;

// Runs the test's stage when there is one; otherwise answers `neutral`.
bool stage(PmoveStage which, Pmove* pm, PmoveLocals* pml, PlayerState* ps, bool neutral) {
  if (standIn.recording.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> hold(standIn.lock);
    standIn.calls.push_back(which);
  }
  const PmStandInStageFunc func = standIn.funcs[which].load(std::memory_order_acquire);
  return func ? func(which, pm, pml, ps) : neutral;
}

PlayerState* playerOf(Pmove* pm) { return pm ? pm->ps : nullptr; }

}  // namespace

void PM_UpdateSprint(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_UPDATE_SPRINT, pm, pml, playerOf(pm), false); }
void PM_UpdateMeleeCharge(Pmove* pm, PmoveLocals* pml) {
  stage(PMSTAGE_UPDATE_MELEE_CHARGE, pm, pml, playerOf(pm), false);
}
void PM_MeleeChargeFriction(Pmove* pm, PmoveLocals* pml) {
  stage(PMSTAGE_MELEE_CHARGE_FRICTION, pm, pml, playerOf(pm), false);
}
void PM_SwimMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_SWIM_MOVE, pm, pml, playerOf(pm), false); }
void PM_UpdateViewAngles(Pmove* pm, PlayerState* ps, float, UserCmd*, uint8_t) {
  stage(PMSTAGE_UPDATE_VIEW_ANGLES, pm, nullptr, ps, false);
}
void PM_CheckLadder(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_CHECK_LADDER, pm, pml, playerOf(pm), false); }
void PM_LadderMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_LADDER_MOVE, pm, pml, playerOf(pm), false); }
void PM_NoclipMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_NOCLIP_MOVE, pm, pml, playerOf(pm), false); }
void PM_FlyMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_FLY_MOVE, pm, pml, playerOf(pm), false); }
void PM_CrashLand(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_CRASH_LAND, pm, pml, playerOf(pm), false); }
void PM_UpdateFootsteps(Pmove* pm, PmoveLocals* pml) {
  stage(PMSTAGE_UPDATE_FOOTSTEPS, pm, pml, playerOf(pm), false);
}
void PM_FootstepEvent(Pmove* pm, PmoveLocals* pml, int32_t, int32_t) {
  stage(PMSTAGE_FOOTSTEP_EVENT, pm, pml, playerOf(pm), false);
}
void PM_FoliageSounds(Pmove* pm) { stage(PMSTAGE_FOLIAGE_SOUNDS, pm, nullptr, playerOf(pm), false); }
void HighJump_Update(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_HIGH_JUMP_UPDATE, pm, pml, playerOf(pm), false); }
void Jump_ClearState(PlayerState* ps) { stage(PMSTAGE_JUMP_CLEAR_STATE, nullptr, nullptr, ps, false); }
bool Jump_Check(Pmove* pm, PmoveLocals* pml) { return stage(PMSTAGE_JUMP_CHECK, pm, pml, playerOf(pm), false); }
void Jump_ApplySlowdown(PlayerState* ps) { stage(PMSTAGE_JUMP_APPLY_SLOWDOWN, nullptr, nullptr, ps, false); }
void Jump_ForceSlowdown(PlayerState* ps) { stage(PMSTAGE_JUMP_FORCE_SLOWDOWN, nullptr, nullptr, ps, false); }
float Jump_GetFrictionScale(PlayerState*) { return 1.0f; }
// Without the jump's apex there is no jump step.
bool Jump_GetStepSize(PlayerState* ps, const float*, float*) {
  return stage(PMSTAGE_JUMP_GET_STEP_SIZE, nullptr, nullptr, ps, false);
}
bool Jump_ReachedApex(const PlayerState* ps) {
  return stage(PMSTAGE_JUMP_REACHED_APEX, nullptr, nullptr, const_cast<PlayerState*>(ps), false);
}
void Jump_ClampVelocityToApex(PlayerState* ps, const float*) {
  stage(PMSTAGE_JUMP_CLAMP_TO_APEX, nullptr, nullptr, ps, false);
}
void HighJump_CheckSlam(Pmove* pm, PmoveLocals* pml) {
  stage(PMSTAGE_HIGH_JUMP_CHECK_SLAM, pm, pml, playerOf(pm), false);
}
void HighJump_SlamLookAhead(Pmove* pm, PmoveLocals* pml) {
  stage(PMSTAGE_HIGH_JUMP_SLAM_LOOK_AHEAD, pm, pml, playerOf(pm), false);
}
void Mantle_Check(Pmove* pm, PmoveLocals* pml, uint32_t, const int32_t*) {
  stage(PMSTAGE_MANTLE_CHECK, pm, pml, playerOf(pm), false);
}
void Mantle_Move(Pmove* pm, PlayerState* ps, PmoveLocals* pml) { stage(PMSTAGE_MANTLE_MOVE, pm, pml, ps, false); }
bool Slide_Check(Pmove* pm, PmoveLocals* pml) { return stage(PMSTAGE_SLIDE_CHECK, pm, pml, playerOf(pm), false); }
float Slide_GetFrictionScale(Pmove*, PlayerState*) { return 1.0f; }
void Slide_SetViewHeight(Pmove* pm) { stage(PMSTAGE_SLIDE_SET_VIEW_HEIGHT, pm, nullptr, playerOf(pm), false); }
void PM_Weapon(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_WEAPON, pm, pml, playerOf(pm), false); }
void PM_ResetWeaponState(PlayerState* ps, uint8_t) { stage(PMSTAGE_RESET_WEAPON_STATE, nullptr, nullptr, ps, false); }
bool PM_Weapon_AllowCrawl(Pmove* pm) {
  return stage(PMSTAGE_WEAPON_ALLOW_CRAWL, pm, nullptr, playerOf(pm), true);
}
void PM_UpdateAimSpreadScale(Pmove* pm, PmoveLocals* pml) {
  stage(PMSTAGE_UPDATE_AIM_SPREAD, pm, pml, playerOf(pm), false);
}
void PM_Weapon_UpdateAdsFlag(Pmove* pm) { stage(PMSTAGE_UPDATE_ADS_FLAG, pm, nullptr, playerOf(pm), false); }
void PM_Weapon_UpdateAdsFraction(Pmove* pm, int32_t) {
  stage(PMSTAGE_UPDATE_ADS_FRACTION, pm, nullptr, playerOf(pm), false);
}
void PM_CheckDodge(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_CHECK_DODGE, pm, pml, playerOf(pm), false); }
void PM_DodgeOverrideMove(Pmove* pm, int8_t*, int8_t*) {
  stage(PMSTAGE_DODGE_OVERRIDE_MOVE, pm, nullptr, playerOf(pm), false);
}
void PM_DodgeLimitAirSpeed(Pmove* pm, PmoveLocals* pml) {
  stage(PMSTAGE_DODGE_LIMIT_AIR_SPEED, pm, pml, playerOf(pm), false);
}
void PM_DodgeMoveScale(Pmove* pm, float*) { stage(PMSTAGE_DODGE_MOVE_SCALE, pm, nullptr, playerOf(pm), false); }
float PM_DodgeAcceleration(const PlayerState*) { return 1.0f; }
bool PM_DodgeBlocksClimb(const float*) { return false; }

// A shock file slows movement unless it says otherwise.
bool BG_ShockSlowsMovement(const PlayerState*) { return true; }

// Outside the suit: the normal values.
float PM_MechStopSpeed(const PlayerState*) { return 1.0f; }
bool PM_MechFriction(Pmove*, PmoveLocals*, float, const float*, float*) { return false; }
void PM_MechAcceleration(const PlayerState*, float*) {}
void PM_MechAirAcceleration(const PlayerState*, float*) {}

const char* PM_StandInStageName(PmoveStage which) {
  return which >= 0 && which < PMSTAGE_COUNT ? STAGE_NAMES[which] : "?";
}

void PM_StandInSetStage(PmoveStage which, PmStandInStageFunc func) {
  if (which >= 0 && which < PMSTAGE_COUNT) standIn.funcs[which].store(func, std::memory_order_release);
}

void PM_StandInRecord(bool on) { standIn.recording.store(on); }

std::vector<PmoveStage> PM_StandInCalls() {
  std::lock_guard<std::mutex> hold(standIn.lock);
  return standIn.calls;
}

void PM_StandInReset() {
  for (auto& func : standIn.funcs) func.store(nullptr);
  standIn.recording.store(false);
  std::lock_guard<std::mutex> hold(standIn.lock);
  standIn.calls.clear();
}
