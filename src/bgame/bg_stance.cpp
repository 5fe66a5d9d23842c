// Stances as the eye-height target gives them, and the length of the
// eye-height transitions between them.
#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"

namespace {

// Eye-height targets that are not a stance's standard height.
constexpr int32_t REDUCED_VIEW_HEIGHT = 22;
constexpr int32_t SLIDE_VIEW_HEIGHT = 32;
// Transition lengths outside the mech suit.
constexpr int32_t LERP_SHORT_MS = 200;
constexpr int32_t LERP_LONG_MS = 400;

}  // namespace

int32_t PM_GetStance(const PlayerState* ps) {
  const int32_t target = ps->viewHeightTarget;
  if (target == REDUCED_VIEW_HEIGHT) return PM_STANCE_REDUCED;
  if (target == PM_MechCrouchViewHeight(ps) || target == SLIDE_VIEW_HEIGHT) return PM_STANCE_CROUCH;
  if (ps->pmFlags & PMF_SWIM) return PM_STANCE_STAND;
  if (target == PM_MechProneViewHeight(ps)) return PM_STANCE_PRONE;
  return PM_STANCE_STAND;
}

int32_t PM_ViewHeightLerpDuration(const PlayerState* ps, int32_t target, bool down) {
  if (PM_IsInMechSuit(ps)) return PM_MechStanceChangeTime(ps, target, down);
  if (target == PM_MechProneViewHeight(ps)) return LERP_LONG_MS;
  if (target == PM_MechCrouchViewHeight(ps)) return down ? LERP_SHORT_MS : LERP_LONG_MS;
  return LERP_SHORT_MS;
}
