// Test controls of the movement frame's weapon and aiming stages, through
// the frame's stage hooks (bgame/bg_pmove_weapon_stages.h): every stage can
// record its call and run a test's own stage function in place of its
// module's.
#pragma once

#include <cstdint>
#include <vector>

struct Pmove;
struct PmoveLocals;
struct PlayerState;

enum PmoveStage : int32_t {
  PMSTAGE_WEAPON,
  PMSTAGE_RESET_WEAPON_STATE,
  PMSTAGE_WEAPON_ALLOW_CRAWL,
  PMSTAGE_UPDATE_AIM_SPREAD,
  PMSTAGE_UPDATE_ADS_FLAG,
  PMSTAGE_UPDATE_ADS_FRACTION,
  PMSTAGE_COUNT,
};

// The stage's function name ("PM_Weapon", ...), "?" out of range.
const char* BgTest_StageName(PmoveStage stage);

// A test's stage: pm and pml are null for the stages that take only the
// player state. Its answer is the stage's answer where it has one (the
// crawl permission). Null puts the module's own function back.
using BgTestStageFunc = bool (*)(PmoveStage stage, Pmove* pm, PmoveLocals* pml, PlayerState* ps);
void BgTest_SetStage(PmoveStage stage, BgTestStageFunc func);

// Records every stage call in order while on.
void BgTest_RecordStages(bool on);
std::vector<PmoveStage> BgTest_StageCalls();

// The modules' own stages again, recording off, the frame's hooks removed.
void BgTest_ResetStages();
