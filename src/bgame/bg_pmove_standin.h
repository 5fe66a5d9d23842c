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
  PMSTAGE_UPDATE_SPRINT,
  PMSTAGE_UPDATE_MELEE_CHARGE,
  PMSTAGE_MELEE_CHARGE_FRICTION,
  PMSTAGE_SWIM_MOVE,
  PMSTAGE_UPDATE_VIEW_ANGLES,
  PMSTAGE_CHECK_LADDER,
  PMSTAGE_LADDER_MOVE,
  PMSTAGE_NOCLIP_MOVE,
  PMSTAGE_FLY_MOVE,
  PMSTAGE_CRASH_LAND,
  PMSTAGE_UPDATE_FOOTSTEPS,
  PMSTAGE_FOOTSTEP_EVENT,
  PMSTAGE_FOLIAGE_SOUNDS,
  PMSTAGE_HIGH_JUMP_UPDATE,
  PMSTAGE_JUMP_CLEAR_STATE,
  PMSTAGE_JUMP_CHECK,
  PMSTAGE_JUMP_APPLY_SLOWDOWN,
  PMSTAGE_JUMP_FORCE_SLOWDOWN,
  PMSTAGE_JUMP_GET_STEP_SIZE,
  PMSTAGE_JUMP_REACHED_APEX,
  PMSTAGE_JUMP_CLAMP_TO_APEX,
  PMSTAGE_HIGH_JUMP_CHECK_SLAM,
  PMSTAGE_HIGH_JUMP_SLAM_LOOK_AHEAD,
  PMSTAGE_MANTLE_CHECK,
  PMSTAGE_MANTLE_MOVE,
  PMSTAGE_SLIDE_CHECK,
  PMSTAGE_SLIDE_SET_VIEW_HEIGHT,
  PMSTAGE_WEAPON,
  PMSTAGE_RESET_WEAPON_STATE,
  PMSTAGE_WEAPON_ALLOW_CRAWL,
  PMSTAGE_UPDATE_AIM_SPREAD,
  PMSTAGE_UPDATE_ADS_FLAG,
  PMSTAGE_UPDATE_ADS_FRACTION,
  PMSTAGE_CHECK_DODGE,
  PMSTAGE_DODGE_OVERRIDE_MOVE,
  PMSTAGE_DODGE_LIMIT_AIR_SPEED,
  PMSTAGE_DODGE_MOVE_SCALE,
  PMSTAGE_COUNT,
};

const char* PM_StandInStageName(PmoveStage stage);

// A test's stage: pm and pml are null for the stages that take only the
// player state. Its answer is the stage's answer where it has one (slide
// check, jump check, apex, crawl permission). The plain queries (friction
// and acceleration factors, the shock's slowing, the mech suit's hooks)
// are not stages: they answer the normal value.
using PmStandInStageFunc = bool (*)(PmoveStage stage, Pmove* pm, PmoveLocals* pml, PlayerState* ps);
void PM_StandInSetStage(PmoveStage stage, PmStandInStageFunc func);

// Records every stage call in order while on.
void PM_StandInRecord(bool on);
std::vector<PmoveStage> PM_StandInCalls();

// Back to stages that do nothing, recording off.
void PM_StandInReset();
