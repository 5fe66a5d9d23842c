// The frame's seams for the weapon and aiming stages: each records its call
// for order tests and runs its module's function unless a test installed a
// stage of its own. The mantle's weapon drop is still a stand-in.
#include "bgame/bg_pmove_standin.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_states.h"

namespace {

constexpr const char* STAGE_NAMES[PMSTAGE_COUNT] = {
    "PM_Weapon",               "PM_ResetWeaponState",     "PM_Weapon_AllowCrawl",
    "PM_UpdateAimSpreadScale", "PM_Weapon_UpdateAdsFlag", "PM_Weapon_UpdateAdsFraction",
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

bool installed(PmoveStage which) { return standIn.funcs[which].load(std::memory_order_acquire) != nullptr; }

PlayerState* playerOf(Pmove* pm) { return pm ? pm->ps : nullptr; }

}  // namespace

// The weapon stages record their call like the others and then run the
// state machine, unless a test installed a stage of its own.
void PM_WeaponStage(Pmove* pm, PmoveLocals* pml) {
  const bool own = installed(PMSTAGE_WEAPON);
  stage(PMSTAGE_WEAPON, pm, pml, playerOf(pm), false);
  if (!own) PM_Weapon(pm, pml);
}
void PM_ResetWeaponStateStage(PlayerState* ps, uint8_t handler) {
  const bool own = installed(PMSTAGE_RESET_WEAPON_STATE);
  stage(PMSTAGE_RESET_WEAPON_STATE, nullptr, nullptr, ps, false);
  if (!own) PM_ResetWeaponState(ps, handler);
}
bool PM_WeaponAllowCrawlStage(Pmove* pm) {
  const bool own = installed(PMSTAGE_WEAPON_ALLOW_CRAWL);
  const bool answer = stage(PMSTAGE_WEAPON_ALLOW_CRAWL, pm, nullptr, playerOf(pm), true);
  return own ? answer : PM_Weapon_AllowCrawl(pm);
}
void PM_UpdateAimSpreadScaleStage(Pmove* pm, PmoveLocals* pml) {
  const bool own = installed(PMSTAGE_UPDATE_AIM_SPREAD);
  stage(PMSTAGE_UPDATE_AIM_SPREAD, pm, pml, playerOf(pm), false);
  if (!own) PM_UpdateAimSpreadScale(pm, pml);
}
void PM_Weapon_UpdateAdsFlagStage(Pmove* pm) {
  const bool own = installed(PMSTAGE_UPDATE_ADS_FLAG);
  stage(PMSTAGE_UPDATE_ADS_FLAG, pm, nullptr, playerOf(pm), false);
  if (!own) PM_Weapon_UpdateAdsFlag(pm);
}
void PM_Weapon_UpdateAdsFractionStage(Pmove* pm, int32_t msec) {
  const bool own = installed(PMSTAGE_UPDATE_ADS_FRACTION);
  stage(PMSTAGE_UPDATE_ADS_FRACTION, pm, nullptr, playerOf(pm), false);
  if (!own) PM_Weapon_UpdateAdsFraction(pm, msec);
}
// A shock file slows movement unless it says otherwise.
bool BG_ShockSlowsMovement(const PlayerState*) { return true; }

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
