// Test controls of the movement stages whose modules are not built yet:
// every stage can record its call and run a test's own stage function.
// Only tests include this header.
#pragma once

#include <cstdint>
#include <vector>

struct Pmove;
struct PmoveLocals;
struct PlayerState;

enum PmoveStage : int32_t {
  PMSTAGE_GROUND_TRACE,
  PMSTAGE_WALK_MOVE,
  PMSTAGE_AIR_MOVE,
  PMSTAGE_CHECK_STANCE,
  PMSTAGE_UPDATE_PRONE,
  PMSTAGE_UPDATE_SPRINT,
  PMSTAGE_UPDATE_MELEE_CHARGE,
  PMSTAGE_SWIM_MOVE,
  PMSTAGE_UPDATE_VIEW_ANGLES,
  PMSTAGE_CHECK_LADDER,
  PMSTAGE_LADDER_MOVE,
  PMSTAGE_NOCLIP_MOVE,
  PMSTAGE_FLY_MOVE,
  PMSTAGE_UPDATE_FOOTSTEPS,
  PMSTAGE_FOLIAGE_SOUNDS,
  PMSTAGE_HIGH_JUMP_UPDATE,
  PMSTAGE_JUMP_CLEAR_STATE,
  PMSTAGE_MANTLE_CHECK,
  PMSTAGE_MANTLE_MOVE,
  PMSTAGE_SLIDE_CHECK,
  PMSTAGE_GROUND_REF_UP_AXIS,
  PMSTAGE_WEAPON,
  PMSTAGE_RESET_WEAPON_STATE,
  PMSTAGE_WEAPON_ALLOW_CRAWL,
  PMSTAGE_UPDATE_AIM_SPREAD,
  PMSTAGE_UPDATE_ADS_FLAG,
  PMSTAGE_UPDATE_ADS_FRACTION,
  PMSTAGE_CHECK_DODGE,
  PMSTAGE_DODGE_OVERRIDE_MOVE,
  PMSTAGE_DODGE_LIMIT_AIR_SPEED,
  PMSTAGE_COUNT,
};

const char* PM_StandInStageName(PmoveStage stage);

// A test's stage: pm and pml are null for the stages that take only the
// player state. Its answer is the stage's answer where it has one (slide
// check, platform axis, crawl permission).
using PmStandInStageFunc = bool (*)(PmoveStage stage, Pmove* pm, PmoveLocals* pml, PlayerState* ps);
void PM_StandInSetStage(PmoveStage stage, PmStandInStageFunc func);

// Records every stage call in order while on.
void PM_StandInRecord(bool on);
std::vector<PmoveStage> PM_StandInCalls();

// Back to stages that do nothing, recording off.
void PM_StandInReset();
