// Test controls of the movement frame's weapon and aiming seams: every stage
// can record its call and run a test's own stage function in place of its
// module's. Only tests include this header.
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

const char* PM_StandInStageName(PmoveStage stage);

// A test's stage: pm and pml are null for the stages that take only the
// player state. Its answer is the stage's answer where it has one (the
// crawl permission). The plain queries (the
// shock's slowing, the mech suit's hooks) are not stages: they answer the
// normal value.
using PmStandInStageFunc = bool (*)(PmoveStage stage, Pmove* pm, PmoveLocals* pml, PlayerState* ps);
void PM_StandInSetStage(PmoveStage stage, PmStandInStageFunc func);

// Records every stage call in order while on.
void PM_StandInRecord(bool on);
std::vector<PmoveStage> PM_StandInCalls();

// Back to stages that do nothing, recording off.
void PM_StandInReset();
