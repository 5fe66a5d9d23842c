// Slide.
#include "bgame/bg_slide.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_dodge.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_contents.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

SlideDvars slide_dvars;

namespace {

constexpr BgDvarDef SLIDE_DVARS[] = {
    BG_DvarBool("slide_enable", true, 0xC4, &slide_dvars.slide_enable),
    BG_DvarBool("slide_skip_hold", false, 0x40, &slide_dvars.slide_skip_hold),
};

// Action buttons that end a slide's free part: attack, melee, use-reload,
// ADS and the two offhands.
constexpr uint32_t SLIDE_ACTION_BUTTONS = 0xC901;
// The weapon animation of the slide's own pose, toggle bit aside.
constexpr uint32_t WEAPON_ANIM_SLIDE = 65;
// The sprint pose holds with at least this much forward push.
constexpr int32_t SPRINT_POSE_FORWARD = 106;
// A running sprint keeps its start time through a slide that leaves less
// than this of it.
constexpr int32_t SPRINT_KEEP_LEFT_MS = 1000;
// The room ahead: the probe's shape (half size 10, 30 high), its lift off
// the ground, its reach, and the distance a clear path gives.
constexpr float AHEAD_HALF_SIZE = 10.0f;
constexpr float AHEAD_HEIGHT = 30.0f;
constexpr float AHEAD_LIFT = 20.0f;
constexpr float AHEAD_REACH = 270.0f;
constexpr float AHEAD_CLEAR_DISTANCE = 250.0f;
constexpr float AHEAD_GROUND_NORMAL_Z = 0.7f;
// The probe ignores the clip that only blocks players and the player
// bodies.
constexpr uint32_t AHEAD_IGNORED_CONTENTS = CONTENTS_PLAYER_BODY | CONTENTS_VEHICLE;
// The slide stops this short of the point found.
constexpr float SLIDE_STOP_SHORT = 60.0f;
// The free part's speed factor: on a blocked path the slide gains a little.
constexpr float SLIDE_BLOCKED_SPEED_SCALE = 1.1f;

bool enabled() { return slide_dvars.slide_enable && slide_dvars.slide_enable->current.enabled; }
bool sliding(const PlayerState* ps) { return (ps->pmFlags & PMF_SLIDE) != 0; }

bool newlyPressed(const Pmove* pm, uint32_t button) {
  return (pm->cmd.buttons & button) && !(pm->oldcmd.buttons & button);
}

// The weapon is in the loop or the ease-out of its slide animation.
bool slideWeaponState(uint32_t state) { return state == WS_SLIDE_LOOP || state == WS_SLIDE_OUT; }

// The view's forward vector, level and of unit length (zero when the view
// is straight up or down).
void levelForward(const PlayerState* ps, float* out) {
  AngleVectors(ps->viewAngles, out, nullptr, nullptr);
  out[2] = 0.0f;
  Vec3Normalize(out);
}

// The first part of a slide (and SLIDE_INPUT_MS after it): backward input
// is cut to a touch while the weapon plays its slide, and once the side is
// committed the other side's input is ignored.
void filterInput(Pmove* pm) {
  PlayerState* ps = pm->ps;
  UserCmd* cmd = &pm->cmd;
  if (!sliding(ps) || static_cast<int64_t>(ps->commandTime) - ps->slideTime >= SLIDE_INPUT_MS) return;
  if (cmd->forwardMove < 0 && slideWeaponState(ps->weaponHands[0].weaponState)) cmd->forwardMove = -1;
  if (ps->slideFlags & SLIDE_FLAG_SIDE_LEFT) {
    if (cmd->rightMove > SLIDE_SIDE_THRESHOLD) cmd->rightMove = 0;
  } else if (ps->slideFlags & SLIDE_FLAG_SIDE_RIGHT) {
    if (cmd->rightMove < -SLIDE_SIDE_THRESHOLD) cmd->rightMove = 0;
  } else if (cmd->rightMove < -SLIDE_SIDE_THRESHOLD) {
    ps->slideFlags |= SLIDE_FLAG_SIDE_LEFT;
  } else if (cmd->rightMove > SLIDE_SIDE_THRESHOLD) {
    ps->slideFlags |= SLIDE_FLAG_SIDE_RIGHT;
  }
}

uint32_t surfaceParm(const PmoveLocals* pml) { return BG_PackMovementEventParm(PM_GroundSurfaceType(pml), 0); }

}  // namespace

void Slide_RegisterDvars() { BG_RegisterDvarTable(SLIDE_DVARS); }

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

bool Slide_IsActive(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  return enabled() && sliding(ps) && ps->slideTime > ps->commandTime;
}

bool Slide_JumpRequested(const Pmove* pm) { return sliding(pm->ps) && (pm->cmd.buttons & BUTTON_JUMP); }

bool Slide_IsFastEnough(const PlayerState* ps) {
  float forward[3];
  AngleVectors(ps->viewAngles, forward, nullptr, nullptr);
  return Vec3Dot(ps->velocity, forward) >= SLIDE_MIN_SPEED;
}

bool Slide_CanStart(const PlayerState* ps, int32_t time) {
  if (ps->groundEntityNum == ENTITYNUM_NONE || (ps->pmFlags & PMF_TIME_LAND)) return false;
  if (static_cast<int64_t>(time) - ps->slideTime < SLIDE_REPEAT_MS) return false;
  if (!Slide_IsFastEnough(ps) || (ps->dodgeFlags & DODGE_FLAG_ACTIVE) || (ps->pmFlags & PMF_MECH)) return false;
  return static_cast<int64_t>(time) - ps->sprintStartTime >= SLIDE_SPRINT_MS;
}

bool Slide_CanPowerSlide(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (!enabled() || !(ps->slideFlags & SLIDE_FLAG_POWER_ALLOWED) || sliding(ps)) return false;
  if (!newlyPressed(pm, BUTTON_SLIDE) || !pml->groundPlane) return false;
  // Looked at before the slide's own wait, which a power slide too soon
  // after the last always fails too: the player is told why.
  if (ps->powerSlideTime && static_cast<int64_t>(ps->commandTime) - ps->powerSlideTime < SLIDE_POWER_REPEAT_MS) {
    BG_ExoPowerNotReadyEvent(pm);
    return false;
  }
  return Slide_CanStart(ps, ps->commandTime);
}

bool Slide_ShouldStop(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  if (!enabled() || !sliding(ps) || !slideWeaponState(ps->weaponHands[0].weaponState)) return false;
  if ((pm->cmd.buttons & SLIDE_ACTION_BUTTONS) || pm->cmd.forwardMove < 0 || !Slide_IsActive(pm)) return true;
  if (!ps->sprintButtonUpRequired && (pm->cmd.buttons & BUTTON_SPRINT)) return true;
  return !Slide_IsFastEnough(ps);
}

bool Slide_KeepsSprintPose(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  const uint32_t state = ps->weaponHands[0].weaponState;
  if (state != WS_SLIDE_IN && !slideWeaponState(state)) return false;
  if (pm->cmd.buttons & (SLIDE_ACTION_BUTTONS | BUTTON_SLIDE)) return false;
  if (pm->cmd.forwardMove < SPRINT_POSE_FORWARD) return false;
  return (ps->weaponHands[0].weaponAnim & ~WEAPON_ANIM_TOGGLE) != WEAPON_ANIM_SLIDE;
}

// ---------------------------------------------------------------------------
// The slide
// ---------------------------------------------------------------------------

bool Slide_Check(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  filterInput(pm);
  if (Slide_CanPowerSlide(pm, pml)) {
    Slide_Start(pm, pml);
    Vec3Scale(ps->velocity, SLIDE_POWER_SCALE, ps->velocity);
    ps->slideTime += SLIDE_POWER_EXTRA_MS;
    BG_AddPlayerStateEvent(EV_POWER_SLIDE, surfaceParm(pml), ps);
    ps->slideFlags |= SLIDE_FLAG_POWER;
    ps->powerSlideTime = ps->commandTime;
  } else if (enabled() && !sliding(ps) && newlyPressed(pm, BUTTON_SLIDE) && pml->groundPlane &&
             Slide_CanStart(ps, ps->commandTime)) {
    Slide_Start(pm, pml);
  }
  return Slide_Update(pm, pml);
}

bool Slide_TraceAhead(Pmove* pm, const float* dir, bool* outClear, float* outPoint) {
  PlayerState* ps = pm->ps;
  const bounds shape = {{0.0f, 0.0f, AHEAD_HEIGHT * 0.5f}, {AHEAD_HALF_SIZE, AHEAD_HALF_SIZE, AHEAD_HEIGHT * 0.5f}};
  const float start[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + AHEAD_LIFT};
  float end[3];
  Vec3Mad(start, ps->moveSpeedScale * AHEAD_REACH, dir, end);
  TraceResult trace;
  PM_TraceNoTouch(pm, &trace, start, end, &shape, ps->clientNum, pm->tracemask & ~AHEAD_IGNORED_CONTENTS);
  *outClear = false;
  if (trace.fraction == 1.0f) {
    Vec3Mad(start, ps->moveSpeedScale * AHEAD_CLEAR_DISTANCE, dir, outPoint);
    *outClear = true;
    return true;
  }
  Vec3Lerp(start, end, trace.fraction, outPoint);
  if (std::fabs(trace.normal[2]) > AHEAD_GROUND_NORMAL_Z) {
    *outClear = true;
    return outPoint[2] <= ps->origin[2] - AHEAD_LIFT;
  }
  return true;
}

void Slide_Start(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  BG_AddPlayerStateEvent(EV_SLIDE_START, surfaceParm(pml), ps);
  ps->pmFlags |= PMF_SLIDE;

  float dir[3];
  levelForward(ps, dir);
  bool clear = false;
  float point[3];
  bool traced = false;
  if (pml->groundPlane) {
    // Ground sloping down ahead: look along the slope first.
    const float* n = pml->groundTrace.normal;
    const float along = Vec3Dot(n, dir);
    if (along > 0.0f) {
      float down[3];
      Vec3Mad(dir, -along, n, down);
      Vec3Normalize(down);
      traced = Slide_TraceAhead(pm, down, &clear, point);
    }
  }
  if (!traced) Slide_TraceAhead(pm, dir, &clear, point);

  const float k = ps->moveSpeedScale * SLIDE_STOP_SHORT;
  const float toPoint[2] = {point[0] - ps->origin[0], point[1] - ps->origin[1]};
  const float rest[2] = {toPoint[0] - dir[0] * k, toPoint[1] - dir[1] * k};
  const float distance = Vec2Length(rest);
  const float side = Vec2Dot(rest, toPoint);

  float factor = SLIDE_BLOCKED_SPEED_SCALE;
  if (clear) {
    ps->slideFlags |= SLIDE_FLAG_CLEAR_AHEAD;
    factor = 1.0f;
  }
  ps->velocity[0] *= factor;
  ps->velocity[1] *= factor;
  ps->velocity[2] = 0.0f;

  const float speed = std::min(Vec2Length(ps->velocity), SLIDE_MAX_SPEED);
  // A player without horizontal speed has no free part to run.
  const float seconds = speed > 0.0f ? distance / speed : 0.0f;
  const int32_t ms = static_cast<int32_t>(std::min(seconds * 1000.0f, 1.0e9f));
  if (ms < SLIDE_SHORT_MS) ps->slideFlags |= SLIDE_FLAG_SHORT;
  ps->slideTime = ps->commandTime + ms;
  // The end point lies behind (a wall right ahead): the free part is over
  // at once.
  if (side < 0.0f) ps->slideTime = ps->commandTime + 1;
  ps->velocity[0] = dir[0] * speed;
  ps->velocity[1] = dir[1] * speed;
}

bool Slide_Update(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (!enabled() || !sliding(ps)) return false;
  const UserCmd* cmd = &pm->cmd;
  if (Slide_ShouldStop(pm) && static_cast<int64_t>(ps->slideTime) - ps->commandTime > SLIDE_INPUT_MS) {
    ps->slideTime = ps->commandTime;
    const bool sprintFree = !(cmd->buttons & BUTTON_SPRINT) || ps->sprintButtonUpRequired;
    if (cmd->forwardMove >= 0 && !(cmd->buttons & BUTTON_PRONE) && sprintFree && Slide_IsFastEnough(ps))
      ps->slideTime += SLIDE_INPUT_MS;
  }
  if (Slide_IsActive(pm)) return false;

  if (ps->slideFlags & SLIDE_FLAG_EASING_OUT) {
    const int32_t length = (cmd->buttons & BUTTON_SPRINT) && !(ps->pmFlags & PMF_PRONE) ? SLIDE_EASE_OUT_SPRINT_MS
                                                                                         : SLIDE_EASE_OUT_MS;
    if (static_cast<int64_t>(ps->commandTime) - ps->slideTime < length) return false;
    Slide_End(pm);
    return true;
  }

  ps->slideFlags |= SLIDE_FLAG_EASING_OUT;
  BG_AddPlayerStateEvent(EV_SLIDE_EASE_OUT, surfaceParm(pml), ps);
  const bool mayGoProne =
      !BG_GetWeaponDefByteField(BG_GetPlayerCurrentWeapon(ps), BG_IsAltWeaponActive(ps), WEAPON_FIELD_NO_PRONE);
  if ((cmd->buttons & BUTTON_SLIDE) && !(ps->slideFlags & SLIDE_FLAG_SHORT) && mayGoProne)
    BG_AddPlayerStateEvent(EV_STANCE_FORCE_PRONE, 0, ps);
  else if (!(cmd->buttons & BUTTON_SPRINT) && !Slide_KeepsSprintPose(pm))
    BG_AddPlayerStateEvent(EV_STANCE_FORCE_CROUCH, 0, ps);
  else
    BG_AddPlayerStateEvent(EV_STANCE_FORCE_STAND, 0, ps);
  return false;
}

void Slide_End(Pmove* pm) {
  PlayerState* ps = pm->ps;
  ps->pmFlags &= ~PMF_SLIDE;
  ps->slideFlags &= SLIDE_FLAG_POWER_ALLOWED;
  ps->sprintButtonUpRequired = ps->pmFlags & PMF_PRONE;
  const int32_t elapsed = ps->commandTime - ps->sprintEndTime;
  ps->sprintEndTime = ps->commandTime;
  // A nearly spent sprint does not recover during the slide.
  if (BG_GetSprintTimeLeft(ps, ps->commandTime) <= SPRINT_KEEP_LEFT_MS) ps->sprintStartTime += elapsed;
}

void Slide_Cancel(PlayerState* ps) {
  ps->pmFlags &= ~PMF_SLIDE;
  ps->slideFlags &= SLIDE_FLAG_POWER_ALLOWED;
  ps->sprintButtonUpRequired = 0;
}

float Slide_GetFrictionScale(Pmove* pm, PlayerState* ps) {
  if (Slide_IsActive(pm)) return 0.0f;
  const int64_t since = static_cast<int64_t>(ps->commandTime) - ps->slideTime;
  if (since >= SLIDE_EASE_OUT_MS) {
    Slide_End(pm);
    return 1.0f;
  }
  const float ramp = (ps->slideFlags & SLIDE_FLAG_CLEAR_AHEAD) ? 1.0f : SLIDE_EASE_FRICTION;
  return static_cast<float>(since) / static_cast<float>(SLIDE_EASE_OUT_MS) * ramp;
}

void Slide_SetViewHeight(Pmove* pm) {
  PlayerState* ps = pm->ps;
  if (Slide_IsActive(pm)) ps->viewHeightTarget = SLIDE_VIEW_HEIGHT;
  else if (!(ps->pmFlags & PMF_PRONE)) ps->viewHeightTarget = PM_MechCrouchViewHeight(ps);
  else ps->viewHeightTarget = PM_MechProneViewHeight(ps);
}
