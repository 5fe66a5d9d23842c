/*
 * Puts a wrapper in front of each weapon and aiming stage, which can log the call and then runs
 * either a test's function or the module's own. Every wrapper goes through runOwn, which reads the
 * shared recorder. Setting a stage or switching recording installs the wrappers, and they stay
 * installed until BgTest_ResetStages removes them.
 */
#include "pmove_stage_recorder.h"

#include <atomic>
#include <mutex>

#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_weapon_stages.h"
#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_states.h"

namespace {

// Indexed by PmoveStage, so the order must follow the enum.
constexpr const char* STAGE_NAMES[PMSTAGE_COUNT] = {
    "PM_Weapon",               "PM_ResetWeaponState",     "PM_Weapon_AllowCrawl",
    "PM_UpdateAimSpreadScale", "PM_Weapon_UpdateAdsFlag", "PM_Weapon_UpdateAdsFraction",
};

// The lock guards calls alone; the functions and the flag are atomics that wrappers read without
// it.
struct Recorder {
  std::atomic<BgTestStageFunc> funcs[PMSTAGE_COUNT];
  std::atomic<bool> recording;
  std::mutex lock;
  std::vector<PmoveStage> calls;
};
Recorder recorder;

// Records the call; true when the test's own stage ran (its answer in
// *answer).
bool runOwn(PmoveStage which, Pmove* pm, PmoveLocals* pml, PlayerState* ps, bool* answer) {
  // Logged before the stage runs, so a stage called from within another appears after its caller.
  if (recorder.recording.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> hold(recorder.lock);
    recorder.calls.push_back(which);
  }
  // Acquire pairs with the release in BgTest_SetStage, so whatever the test wrote before setting
  // its function is visible to it. A single load keeps the checked pointer and the called one the
  // same.
  const BgTestStageFunc func = recorder.funcs[which].load(std::memory_order_acquire);
  if (!func) return false;
  *answer = func(which, pm, pml, ps);
  return true;
}

PlayerState* playerOf(Pmove* pm) { return pm ? pm->ps : nullptr; }

void weapon(Pmove* pm, PmoveLocals* pml) {
  bool answer = false;
  if (!runOwn(PMSTAGE_WEAPON, pm, pml, playerOf(pm), &answer)) PM_Weapon(pm, pml);
}
// This hook has no Pmove to pass on, and a test's function does not see the handler.
void resetWeaponState(PlayerState* ps, uint8_t handler) {
  bool answer = false;
  if (!runOwn(PMSTAGE_RESET_WEAPON_STATE, nullptr, nullptr, ps, &answer)) PM_ResetWeaponState(ps, handler);
}
bool weaponAllowCrawl(Pmove* pm) {
  // The only wrapper whose answer reaches the frame.
  bool answer = true;
  return runOwn(PMSTAGE_WEAPON_ALLOW_CRAWL, pm, nullptr, playerOf(pm), &answer) ? answer : PM_Weapon_AllowCrawl(pm);
}
void updateAimSpreadScale(Pmove* pm, PmoveLocals* pml) {
  bool answer = false;
  if (!runOwn(PMSTAGE_UPDATE_AIM_SPREAD, pm, pml, playerOf(pm), &answer)) PM_UpdateAimSpreadScale(pm, pml);
}
void updateAdsFlag(Pmove* pm) {
  bool answer = false;
  if (!runOwn(PMSTAGE_UPDATE_ADS_FLAG, pm, nullptr, playerOf(pm), &answer)) PM_Weapon_UpdateAdsFlag(pm);
}
void updateAdsFraction(Pmove* pm, int32_t msec) {
  bool answer = false;
  if (!runOwn(PMSTAGE_UPDATE_ADS_FRACTION, pm, nullptr, playerOf(pm), &answer)) PM_Weapon_UpdateAdsFraction(pm, msec);
}

constexpr PmWeaponStageHooks RECORDING_HOOKS = {
    .weapon = weapon,
    .resetWeaponState = resetWeaponState,
    .weaponAllowCrawl = weaponAllowCrawl,
    .updateAimSpreadScale = updateAimSpreadScale,
    .updateAdsFlag = updateAdsFlag,
    .updateAdsFraction = updateAdsFraction,
};

}  // namespace

const char* BgTest_StageName(PmoveStage which) {
  return which >= 0 && which < PMSTAGE_COUNT ? STAGE_NAMES[which] : "?";
}

void BgTest_SetStage(PmoveStage which, BgTestStageFunc func) {
  // The stage indexes funcs, so PMSTAGE_COUNT itself is refused too.
  if (which < 0 || which >= PMSTAGE_COUNT) return;
  recorder.funcs[which].store(func, std::memory_order_release);
  PM_SetWeaponStageHooks(&RECORDING_HOOKS);
}

// Switching off keeps the calls logged so far, and switching on again appends to them.
void BgTest_RecordStages(bool on) {
  recorder.recording.store(on);
  PM_SetWeaponStageHooks(&RECORDING_HOOKS);
}

std::vector<PmoveStage> BgTest_StageCalls() {
  std::lock_guard<std::mutex> hold(recorder.lock);
  return recorder.calls;
}

void BgTest_ResetStages() {
  // Hooks go first, so later stage calls bypass the wrappers while the recorder is emptied.
  PM_SetWeaponStageHooks(nullptr);
  for (auto& func : recorder.funcs) func.store(nullptr);
  recorder.recording.store(false);
  std::lock_guard<std::mutex> hold(recorder.lock);
  recorder.calls.clear();
}
