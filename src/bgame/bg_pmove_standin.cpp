// Stand-ins of the movement stages whose modules are not built yet: each
// does nothing (or answers the neutral value) unless a test installed a
// stage of its own, and can record its call for order tests.
#include "bgame/bg_pmove_standin.h"

#include <atomic>
#include <mutex>

#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"

namespace {

constexpr const char* STAGE_NAMES[PMSTAGE_COUNT] = {
    "PM_GroundTrace",       "PM_WalkMove",         "PM_AirMove",
    "PM_CheckStance",       "PM_UpdateProne",      "PM_UpdateSprint",
    "PM_UpdateMeleeCharge", "PM_SwimMove",         "PM_UpdateViewAngles",
    "PM_CheckLadder",       "PM_LadderMove",       "PM_NoclipMove",
    "PM_FlyMove",           "PM_UpdateFootsteps",  "PM_FoliageSounds",
    "HighJump_Update",      "Jump_ClearState",     "Mantle_Check",
    "Mantle_Move",          "Slide_Check",         "BG_GroundRefUpAxis",
    "PM_Weapon",            "PM_ResetWeaponState", "PM_Weapon_AllowCrawl",
    "PM_UpdateAimSpreadScale", "PM_Weapon_UpdateAdsFlag", "PM_Weapon_UpdateAdsFraction",
    "PM_CheckDodge",        "PM_DodgeOverrideMove", "PM_DodgeLimitAirSpeed",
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

void PM_GroundTrace(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_GROUND_TRACE, pm, pml, playerOf(pm), false); }
void PM_WalkMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_WALK_MOVE, pm, pml, playerOf(pm), false); }
void PM_AirMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_AIR_MOVE, pm, pml, playerOf(pm), false); }
void PM_CheckStance(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_CHECK_STANCE, pm, pml, playerOf(pm), false); }
void PM_UpdateProne(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_UPDATE_PRONE, pm, pml, playerOf(pm), false); }
void PM_UpdateSprint(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_UPDATE_SPRINT, pm, pml, playerOf(pm), false); }
void PM_UpdateMeleeCharge(Pmove* pm, PmoveLocals* pml) {
  stage(PMSTAGE_UPDATE_MELEE_CHARGE, pm, pml, playerOf(pm), false);
}
void PM_SwimMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_SWIM_MOVE, pm, pml, playerOf(pm), false); }
void PM_UpdateViewAngles(Pmove* pm, PlayerState* ps, float, UserCmd*, uint8_t) {
  stage(PMSTAGE_UPDATE_VIEW_ANGLES, pm, nullptr, ps, false);
}
void PM_CheckLadder(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_CHECK_LADDER, pm, pml, playerOf(pm), false); }
void PM_LadderMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_LADDER_MOVE, pm, pml, playerOf(pm), false); }
void PM_NoclipMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_NOCLIP_MOVE, pm, pml, playerOf(pm), false); }
void PM_FlyMove(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_FLY_MOVE, pm, pml, playerOf(pm), false); }
void PM_UpdateFootsteps(Pmove* pm, PmoveLocals* pml) {
  stage(PMSTAGE_UPDATE_FOOTSTEPS, pm, pml, playerOf(pm), false);
}
void PM_FoliageSounds(Pmove* pm) { stage(PMSTAGE_FOLIAGE_SOUNDS, pm, nullptr, playerOf(pm), false); }
void HighJump_Update(Pmove* pm, PmoveLocals* pml) { stage(PMSTAGE_HIGH_JUMP_UPDATE, pm, pml, playerOf(pm), false); }
void Jump_ClearState(PlayerState* ps) { stage(PMSTAGE_JUMP_CLEAR_STATE, nullptr, nullptr, ps, false); }
void Mantle_Check(Pmove* pm, PmoveLocals* pml, uint32_t, const int32_t*) {
  stage(PMSTAGE_MANTLE_CHECK, pm, pml, playerOf(pm), false);
}
void Mantle_Move(Pmove* pm, PlayerState* ps, PmoveLocals* pml) { stage(PMSTAGE_MANTLE_MOVE, pm, pml, ps, false); }
bool Slide_Check(Pmove* pm, PmoveLocals* pml) { return stage(PMSTAGE_SLIDE_CHECK, pm, pml, playerOf(pm), false); }
bool BG_GroundRefUpAxis(const PlayerState* ps, uint8_t, float* outAxis) {
  // Without a platform the up axis is the world's.
  outAxis[0] = 0.0f;
  outAxis[1] = 0.0f;
  outAxis[2] = 1.0f;
  return stage(PMSTAGE_GROUND_REF_UP_AXIS, nullptr, nullptr, const_cast<PlayerState*>(ps), false);
}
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
