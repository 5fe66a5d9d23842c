// The movement frame: the command cut into slices, the gating of the input
// by the player's condition, and the fixed order of a slice's stages.
//
// Server and client run this on the same records and must reach the same
// bytes: everything here depends only on the player state, the two commands,
// the movement record and what the handler row's traces answer.
#include "bgame/bg_pmove.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_events.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_random.h"
#include "bgame/bg_slide.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_contents.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {

// Buttons each condition keeps.
constexpr uint32_t FROZEN_ENTRY_BUTTONS = 0x100300;       // view lock and the stance requests
constexpr uint32_t WAIT_RELEASE_ENTRY_BUTTONS = 0x100301;  // ... and attack, to see it released
constexpr uint32_t LOCKED_BUTTONS = 0x100300;
constexpr uint32_t LINK_VIEW_CLEARED_BUTTONS = 0x406;      // sprint, melee, jump
// A player already frozen on entry has had the buttons cut to 0x100300 by Pmove_Execute, so of
// this mask only 0x300 can come through (0x100300 & 0x1300).
constexpr uint32_t FROZEN_SLICE_BUTTONS = 0x1300;
constexpr uint32_t WAIT_RELEASE_SLICE_BUTTONS = 0x1301;
// These bits are removed, while FROZEN_SLICE_BUTTONS, WAIT_RELEASE_SLICE_BUTTONS and
// INPUT_LOCK_BUTTONS list the bits that are kept.
constexpr uint32_t WEAPON_STOP_CLEARED_BUTTONS = 0x4C0;
constexpr uint32_t INPUT_LOCK_BUTTONS = 0x401B02;
// pmFlags bits the pmTime countdown clears when the timer runs out: the
// landing and knockback timers and the jump.
constexpr uint32_t PM_TIMER_FLAGS = PMF_TIME_LAND | PMF_TIME_KNOCKBACK | PMF_JUMPING;

// Callers pass the frame's own command, so a move zeroed in one slice stays zero for the later
// slices of the same command unless a dodge or melee charge writes it again.
void zeroMove(UserCmd* cmd) {
  cmd->forwardMove = 0;
  cmd->rightMove = 0;
}

// Relies on the order of the pmType values: a type placed at or after PM_DEAD counts as dead in
// each check here.
bool isDead(const PlayerState* ps) { return ps->pmType >= PM_DEAD; }

bool handFiring(uint32_t state) { return state == WS_FIRING || state == WS_FIRING_SECOND_BUTTON; }

bool eitherHandFiring(const PlayerState* ps) {
  return handFiring(ps->weaponHands[0].weaponState) || handFiring(ps->weaponHands[1].weaponState);
}

// Nothing in the hand keeps it from crawling: raising, dropping or reloading.
bool handAllowsCrawl(uint32_t state) { return state <= WS_DROPPING_ALT || state == WS_RELOADING; }

// Where the trigger of either hand can be held down: ready or firing.
bool handMayFire(uint32_t state) { return state == WS_READY || handFiring(state); }

// Compares size, not direction: 40 to 90 and 40 to -90 both grew, while 127 to -127 did not.
bool moveGrew(int8_t now, int8_t before) { return now != before && std::abs(now) > std::abs(before); }

// Brings an angle into the range from -180 up to, but not including, 180. For 270 the turns are
// 0.75, floor(1.25) is 1, and -0.25 * 360 gives -90; 180 itself becomes -180.
float normalize180(float angle) {
  const float turns = angle / 360.0f;
  return (turns - std::floor(turns + 0.5f)) * 360.0f;
}

// A ladder held is let go: the fall from the ladder starts.
void ladderLeave(PlayerState* ps) {
  // Without PMF_LADDER nothing changes, so the branches can call this on every slice without
  // starting the fall again.
  if (ps->pmFlags & PMF_LADDER) ps->pmFlags = (ps->pmFlags & ~PMF_LADDER) | PMF_LADDER_FALL;
}

// Runs pmTime down by the slice's length without going below zero. With 20 left and slices of 16
// ms, the first leaves 4 and the second ends the timer.
void pmTimeCountdown(PlayerState* ps, const PmoveLocals* pml) {
  if (ps->pmTime == 0) return;
  if (pml->msec >= ps->pmTime) {
    // Has to come before the mask below, which clears PMF_JUMPING and with it the sign that a jump
    // state is still to be cleared.
    if (ps->pmFlags & PMF_JUMPING) Jump_ClearState(ps);
    ps->pmFlags &= ~PM_TIMER_FLAGS;
    ps->pmTime = 0;
  } else {
    ps->pmTime -= pml->msec;
  }
}

// Clears both records of the ground: the entity in the player state, which lasts between slices,
// and the slice's own locals, which the later stages of this slice read.
void detachFromGround(PlayerState* ps, PmoveLocals* pml) {
  ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  pml->walking = 0;
  pml->groundPlane = 0;
}

// The updates every branch of a slice starts with.
void updateAimAndSprint(Pmove* pm, PmoveLocals* pml) {
  // The ADS flag is settled first because PM_UpdateAimWalk, last in this order, reads PMF_ADS.
  PM_Weapon_UpdateAdsFlagStage(pm);
  PM_UpdateSprint(pm, pml);
  PM_UpdateAimWalk(pm);
}

// ---------------------------------------------------------------------------
// The gates before the move
// ---------------------------------------------------------------------------

void gateInput(Pmove* pm) {
  // The first matching condition decides and the others are skipped, so the order is a ranking:
  // frozen, waiting for release, a weapon that freezes movement, then a weapon with a move scale
  // of zero.
  PlayerState* ps = pm->ps;
  UserCmd* cmd = &pm->cmd;
  if (ps->pmFlags & PMF_FROZEN) {
    cmd->buttons &= FROZEN_SLICE_BUTTONS;
    ps->weaponFlags &= ~WF_RELOAD_REQUESTED;
    zeroMove(cmd);
    ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
  } else if (ps->pmFlags & PMF_WAIT_BUTTON_RELEASE) {
    cmd->buttons &= WAIT_RELEASE_SLICE_BUTTONS;
    zeroMove(cmd);
    ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
  } else if (PM_WeaponStopsMovement(ps)) {
    cmd->buttons &= ~WEAPON_STOP_CLEARED_BUTTONS;
    zeroMove(cmd);
    ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
  } else if (PM_WeaponMoveScaleIsZero(ps)) {
    cmd->buttons &= ~WEAPON_STOP_CLEARED_BUTTONS;
    zeroMove(cmd);
    // Vertical speed is kept here, and in the air the horizontal speed too, so a jump or fall goes
    // on. The three branches above stop the player on all axes, even in mid-air.
    if (ps->groundEntityNum != ENTITYNUM_NONE) ps->velocity[0] = ps->velocity[1] = 0.0f;
  }
}

// A prone player whose move input is held at zero until the weapon allows.
void updateProneHold(Pmove* pm) {
  // Releases the hold in one of three ways: the player is no longer prone or aims in view mode,
  // the move input grows and the weapon allows crawling, or the input did not grow, ADS is off and
  // both hands are in a state that allows crawling.
  PlayerState* ps = pm->ps;
  if (!(ps->pmFlags & PMF_PRONE_MOVE_BLOCKED)) return;
  if (!(ps->pmFlags & PMF_PRONE) || BG_PlayerAdsUsesViewMode(ps)) {
    ps->pmFlags &= ~PMF_PRONE_MOVE_BLOCKED;
    return;
  }
  // After the first slice oldcmd is a copy of the command, so input that merely stays held does
  // not count as growing again.
  const bool grew = moveGrew(pm->cmd.forwardMove, pm->oldcmd.forwardMove) ||
                    moveGrew(pm->cmd.rightMove, pm->oldcmd.rightMove);
  if (grew) {
    if (PM_WeaponAllowCrawlStage(pm)) {
      ps->pmFlags &= ~PMF_PRONE_MOVE_BLOCKED;
      // Crawling ends the aim. Were PMF_ADS left set, Pmove_Step would go on zeroing the move of a
      // player in a prone stance.
      PM_ExitAds(ps);
    }
  } else if (!(ps->pmFlags & PMF_ADS) && handAllowsCrawl(ps->weaponHands[0].weaponState) &&
             handAllowsCrawl(ps->weaponHands[1].weaponState)) {
    ps->pmFlags &= ~PMF_PRONE_MOVE_BLOCKED;
  }
}

void updateFiringFlag(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // The flag is worked out afresh each slice, so each early return below leaves it off.
  ps->eFlags &= ~EF_FIRING;
  if (ps->pmFlags & PMF_WAIT_BUTTON_RELEASE) return;
  if (!handMayFire(ps->weaponHands[0].weaponState) && !handMayFire(ps->weaponHands[1].weaponState)) return;
  if (BG_IsWeaponOverheated(ps) || BG_IsVentingHeat(ps)) return;
  if (PM_IsFiringWithAmmo(pm)) ps->eFlags |= EF_FIRING;
}

// ---------------------------------------------------------------------------
// The branches of a slice
// ---------------------------------------------------------------------------

void noclipOrFly(Pmove* pm, PmoveLocals* pml, void (*move)(Pmove*, PmoveLocals*)) {
  // There is no stance, footstep or full weapon stage on this path; of the weapon, the aim flag
  // and the aim fraction are kept up to date.
  ladderLeave(pm->ps);
  updateAimAndSprint(pm, pml);
  pmTimeCountdown(pm->ps, pml);
  move(pm, pml);
  PM_Weapon_UpdateAdsFractionStage(pm, pml->msec);
}

// Moves nothing itself: the ground is dropped, velocity is zeroed unless the link keeps it or the
// player has a vehicle seat, and the stance, footstep and weapon stages still run. The saved flags
// and sprint values are passed on to Mantle_Check.
void linkedMove(Pmove* pm, PmoveLocals* pml, uint32_t savedPmFlags, const int32_t* savedSprint) {
  PlayerState* ps = pm->ps;
  ladderLeave(ps);
  detachFromGround(ps, pml);
  if (!(ps->linkFlags & LINK_KEEP_VELOCITY) && !(ps->eFlags & EF_VEHICLE_SEAT))
    ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
  updateAimAndSprint(pm, pml);
  pmTimeCountdown(ps, pml);
  PM_CheckStance(pm, pml);
  PM_UpdateFootsteps(pm, pml);
  PM_WeaponStage(pm, pml);
  // PM_DEAD_LINKED comes through this function as well, but skips the dodge and the slide.
  if (ps->pmType == PM_NORMAL_LINKED) {
    PM_CheckDodge(pm, pml);
    if (ps->pmFlags & PMF_SLIDE) Slide_Cancel(ps);
  }
  if (ps->linkFlags & LINK_TAG_AIRBORNE) Mantle_Check(pm, pml, savedPmFlags, savedSprint);
}

void turretMove(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  ladderLeave(ps);
  detachFromGround(ps, pml);
  ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
  updateAimAndSprint(pm, pml);
  // Acts on the press alone. Pmove_Execute copies the command into oldcmd after each slice, so a
  // button held through a command of several slices toggles once.
  if ((pm->cmd.buttons & BUTTON_NIGHT_VISION) && !(pm->oldcmd.buttons & BUTTON_NIGHT_VISION)) {
    ps->weaponFlags ^= WF_NIGHT_VISION;
    // Reads the flag after the flip: a bit that has just been set sends the wear event, a cleared
    // one the remove event.
    PM_AddEvent(ps, (ps->weaponFlags & WF_NIGHT_VISION) ? EV_NIGHTVISION_WEAR : EV_NIGHTVISION_REMOVE);
  }
  pmTimeCountdown(ps, pml);
  PM_CheckStance(pm, pml);
  PM_Weapon_UpdateAdsFractionStage(pm, pml->msec);
  PM_UpdateFootsteps(pm, pml);
  // The weapon is reset here in place of the PM_WeaponStage that the linked and normal moves run.
  PM_ResetWeaponStateStage(ps, pm->handler);
}

// A walking dead player slows by a fixed amount every slice, however long.
void deadSlide(PlayerState* ps, const PmoveLocals* pml) {
  if (!isDead(ps) || !pml->walking || (ps->pmFlags & PMF_SWIM)) return;
  // The loss is taken from the length and the direction is kept. Returning at zero or less keeps a
  // slow body from being pushed backwards by a negative speed.
  const float speed = Vec3Length(ps->velocity) - PMOVE_DEAD_SLIDE_LOSS;
  if (speed <= 0.0f) {
    ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;
    return;
  }
  Vec3Normalize(ps->velocity);
  ps->velocity[0] *= speed;
  ps->velocity[1] *= speed;
  ps->velocity[2] *= speed;
}

// A player that moved less than half as far as its velocity says gets the
// velocity it really had.
void correctVelocity(PlayerState* ps, const PmoveLocals* pml) {
  float moved[3];
  Vec3Sub(ps->origin, pml->previousOrigin, moved);
  const float movedSq = Vec3LengthSq(moved);
  const float frametimeSq = pml->frametime * pml->frametime;
  // Compares squares, so 0.25 stands for half the speed. At speed 200 over 0.05 s, a move of 4
  // units gives 10000 > 6400 and the velocity becomes 80 along the move; a move of 6 units gives
  // 14400 and the velocity stays. The divisions need a frametime above zero.
  if (0.25f * Vec3LengthSq(ps->velocity) > movedSq / frametimeSq) {
    ps->velocity[0] = moved[0] / pml->frametime;
    ps->velocity[1] = moved[1] / pml->frametime;
    ps->velocity[2] = moved[2] / pml->frametime;
  }
}

void normalMove(Pmove* pm, PmoveLocals* pml, uint32_t savedPmFlags, const int32_t* savedSprint) {
  PlayerState* ps = pm->ps;
  // A player already mantling goes straight to Mantle_Check. The others need the ground trace
  // first, since it supplies the walking state used further down.
  if (!(ps->pmFlags & PMF_MANTLE)) {
    updateAimAndSprint(pm, pml);
    PM_CheckStance(pm, pml);
    PM_GroundTrace(pm, pml);
  }
  Mantle_Check(pm, pml, savedPmFlags, savedSprint);
  // Tested again because Mantle_Check may just have changed the flag. A mantle replaces the whole
  // ordinary move, including the pmTime countdown and the velocity correction.
  if (ps->pmFlags & PMF_MANTLE) {
    PM_CheckDodge(pm, pml);
    PM_DodgeLimitAirSpeed(pm, pml);
    ladderLeave(ps);
    detachFromGround(ps, pml);
    updateAimAndSprint(pm, pml);
    PM_CheckStance(pm, pml);
    Mantle_Move(pm, ps, pml);
    PM_WeaponStage(pm, pml);
    return;
  }
  PM_UpdateProne(pm, pml);
  pmTimeCountdown(ps, pml);
  deadSlide(ps, pml);
  PM_CheckLadder(pm, pml);
  Slide_Check(pm, pml);
  PM_CheckDodge(pm, pml);
  HighJump_Update(pm, pml);
  // The order decides where states overlap: a ladder wins over swimming, and swimming over
  // walking. Air movement is what remains.
  if (ps->pmFlags & PMF_LADDER) PM_LadderMove(pm, pml);
  else if (ps->pmFlags & PMF_SWIM) PM_SwimMove(pm, pml);
  else if (pml->walking) PM_WalkMove(pm, pml);
  else PM_AirMove(pm, pml);
  // The first trace described the ground before the move. This one refreshes it so that footsteps
  // and the weapon stage work from the new position.
  PM_GroundTrace(pm, pml);
  PM_UpdateFootsteps(pm, pml);
  PM_WeaponStage(pm, pml);
  PM_FoliageSounds(pm);
  // Comes last so that it measures the whole distance from previousOrigin, which Pmove_Step stored
  // before any movement.
  correctVelocity(ps, pml);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

void Pmove_Execute(Pmove* pm) {
  PlayerState* ps = pm->ps;
  UserCmd* cmd = &pm->cmd;
  if (ps->pmFlags & PMF_FROZEN) {
    cmd->buttons &= FROZEN_ENTRY_BUTTONS;
    zeroMove(cmd);
  } else if (ps->pmFlags & PMF_WAIT_BUTTON_RELEASE) {
    cmd->buttons &= WAIT_RELEASE_ENTRY_BUTTONS;
    zeroMove(cmd);
  }
  // Applied on top of the masks above, so the attack bit kept for a player waiting for release is
  // dropped here: 0x100301 & 0x100300 leaves 0x100300.
  if ((ps->pmFlags & PMF_CONTROLS_LOCKED) || (cmd->buttons & BUTTON_LOCK_VIEW)) {
    cmd->buttons &= LOCKED_BUTTONS;
    zeroMove(cmd);
  }
  if (ps->linkFlags & LINK_VIEW_FOLLOWS) {
    cmd->buttons &= ~LINK_VIEW_CLEARED_BUTTONS;
    zeroMove(cmd);
  }

  const int32_t finalTime = cmd->serverTime;
  if (finalTime < ps->commandTime) return;  // older than what was applied
  // The difference is taken in 64 bits so that times far apart cannot overflow. Time beyond the
  // limit is skipped, not simulated: a command 300 ms past the limit loses its first 300 ms.
  if (static_cast<int64_t>(finalTime) - ps->commandTime > PMOVE_CATCH_UP_MS)
    ps->commandTime = finalTime - PMOVE_CATCH_UP_MS;
  // Cleared once per command, not per slice, so the touch list gathers entities from all its
  // slices.
  pm->numTouch = 0;
  pm->commandEndTime = finalTime;

  // The loop ends once the player state reached the command's time; a
  // stage that moved commandTime past it ends the loop too.
  while (ps->commandTime < finalTime) {
    // The command's time is rewritten to the end of the slice. A gap of two and a half slices runs
    // as two full ones and a half, the last ending exactly at finalTime.
    cmd->serverTime = ps->commandTime + std::min(finalTime - ps->commandTime, PMOVE_SLICE_MS);
    Pmove_Step(pm);
    if (ps->adsFraction == 1.0f) {
      // Stores only the first slice end at which aiming was complete; 0 means not fully aimed, and
      // any fraction other than 1 resets it.
      if (ps->adsFullTime == 0) ps->adsFullTime = ps->commandTime;
    } else {
      ps->adsFullTime = 0;
    }
    // Later slices of the command see no new presses.
    pm->oldcmd = *cmd;
  }
  // Once per command and outside the loop, because the function scales the pitches in place. It
  // also runs when the command's time equals commandTime and no slice was needed.
  Pmove_ApplyProneAngleFraction(ps, pm);
}

// ---------------------------------------------------------------------------
// One slice
// ---------------------------------------------------------------------------

void Pmove_Step(Pmove* pm) {
  PlayerState* ps = pm->ps;
  UserCmd* cmd = &pm->cmd;

  // 1-6: the input as the player's condition allows it.
  if (ps->dodgeFlags & DODGE_FLAG_ACTIVE) PM_DodgeOverrideMove(pm, &cmd->forwardMove, &cmd->rightMove);
  // Set before gateInput, so a freeze or a movement-stopping weapon still cancels the forced
  // charge.
  if (ps->pmFlags & PMF_MELEE_CHARGE) {
    cmd->forwardMove = 127;
    cmd->rightMove = 0;
  }
  gateInput(pm);
  if (ps->inputLock) {
    cmd->buttons &= INPUT_LOCK_BUTTONS;
    zeroMove(cmd);
  }
  if (ps->pmFlags & PMF_NO_FIRE) cmd->buttons &= ~BUTTON_ATTACK;
  if (isDead(ps)) pm->tracemask &= ~PM_DEAD_TRACE_MASK_REMOVED;

  // 7-11: prone hold, prone aiming, sway time, firing flag, button release.
  updateProneHold(pm);
  // Read once, before the move. The same answer is used again after the view update, even if a
  // stage changes the stance in between.
  const int32_t stance = PM_GetStance(ps);
  const bool proneLike = stance == PM_STANCE_PRONE || stance == PM_STANCE_REDUCED;
  if (proneLike && (ps->pmFlags & PMF_ADS) && !BG_PlayerAdsUsesViewMode(ps)) zeroMove(cmd);
  // commandTime still holds the start of the slice here; it moves on further down.
  if (ps->adsFraction == 0.0f) ps->weaponSwayTime = ps->commandTime;
  updateFiringFlag(pm);
  // Follows updateFiringFlag, so the slice that sees the release still shows no firing. The masks
  // for this state keep the attack bit, which is how a button still held remains visible here.
  if (!isDead(ps) && !(cmd->buttons & (BUTTON_ATTACK | BUTTON_PRONE))) ps->pmFlags &= ~PMF_WAIT_BUTTON_RELEASE;

  // 12-13: the locals, the slice's seed and its length.
  PmoveLocals pml;
  // Stages find zero in whatever was not filled yet; walking and groundPlane, for example, are off
  // until a ground trace sets them.
  std::memset(&pml, 0, sizeof(pml));
  uint32_t yawBits;
  // Takes the raw bits of the yaw, not its rounded value, so server and client draw the same seed
  // only if their yaw is identical to the last bit. It is the yaw from before this slice's view
  // update.
  std::memcpy(&yawBits, &ps->viewAngles[1], sizeof(yawBits));
  pml.holdrand = yawBits + static_cast<uint32_t>(cmd->serverTime);
  BG_AdvanceRandomSeed(&pml.holdrand);
  // Taken in 64 bits: a slice run on its own may be handed any two times.
  pml.msec = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(cmd->serverTime) - ps->commandTime,
                                                      PMOVE_MIN_MSEC, PMOVE_MAX_MSEC));
  // Set to the full slice end even if msec was clamped, so the loop in Pmove_Execute always
  // reaches the command's time.
  ps->commandTime = cmd->serverTime;
  pml.frametime = static_cast<float>(pml.msec) * 0.001f;

  // 14: the slice's starting point, kept for the mantle check.
  Vec3Copy(ps->origin, pml.previousOrigin);
  Vec3Copy(ps->velocity, pml.previousVelocity);
  BG_GroundRefUpAxis(ps, pm->handler, pml.groundRefUp);
  // Copied before the sprint update of any branch can change these fields, so Mantle_Check can
  // still see the values the slice began with.
  const int32_t savedSprint[PM_SPRINT_WORD_COUNT] = {
      static_cast<int32_t>(ps->sprintButtonUpRequired), static_cast<int32_t>(ps->sprintExhausted),
      ps->sprintStartTime, ps->sprintEndTime, ps->sprintBudget,
  };
  // Taken before the backwards flag, the mantle check flags and the melee charge can alter
  // pmFlags.
  const uint32_t savedPmFlags = ps->pmFlags;

  // 15-18: aim spread, view angles and the view vectors; the backwards
  // flag; the dead and prone-held input; the per-slice mantle flags and the
  // melee charge.
  PM_UpdateAimSpreadScaleStage(pm, &pml);
  // Must precede AngleVectors, or the move would follow the direction of the previous slice.
  PM_UpdateViewAngles(pm, ps, static_cast<float>(pml.msec), cmd, pm->handler);
  AngleVectors(ps->viewAngles, pml.forward, pml.right, pml.up);
  // Strafing alone clears the flag; with no move input at all it stays as it was.
  if (cmd->forwardMove < 0) ps->pmFlags |= PMF_BACKWARDS;
  else if (cmd->forwardMove > 0 || cmd->rightMove != 0) ps->pmFlags &= ~PMF_BACKWARDS;
  if (isDead(ps)) zeroMove(cmd);
  if (proneLike && (ps->pmFlags & PMF_PRONE_MOVE_BLOCKED)) zeroMove(cmd);
  Mantle_ClearCheckFlags(ps);
  PM_UpdateMeleeCharge(pm, &pml);

  // 19-20: the movement of the player's type.
  switch (ps->pmType) {
    case PM_NOCLIP: noclipOrFly(pm, &pml, PM_NoclipMove); return;
    case PM_UFO:
      noclipOrFly(pm, &pml, PM_FlyMove);
      // Whatever type PM_FlyMove leaves behind, the player carries on as PM_UFO.
      ps->pmType = PM_UFO;
      return;
    case PM_NORMAL_LINKED:
    case PM_DEAD_LINKED: linkedMove(pm, &pml, savedPmFlags, savedSprint); return;
    default: break;
  }
  // Checked after the type switch, so noclip, UFO and linked players keep their own movement even
  // with this flag set.
  if (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) {
    turretMove(pm, &pml);
    return;
  }
  normalMove(pm, &pml, savedPmFlags, savedSprint);
}

// Scales the two prone pitches by how far the player has gone down. At 100 ms of a 400 ms
// transition the fraction is 0.25 going down and 0.75 getting up; a pitch of 350 becomes -10 and
// then -2.5 or -7.5. A second call would scale the result again.
void Pmove_ApplyProneAngleFraction(const PlayerState* ps, Pmove* pm) {
  const int32_t stance = PM_GetStance(ps);
  if (stance != PM_STANCE_PRONE && stance != PM_STANCE_REDUCED) {
    pm->proneTorsoPitch = 0.0f;
    pm->proneWaistPitch = 0.0f;
    return;
  }
  float fraction = 1.0f;
  if (ps->viewHeightLerpTime != 0) {
    const int32_t duration = PM_ViewHeightLerpDuration(ps, ps->viewHeightLerpTarget, ps->viewHeightLerpDown != 0);
    // A transition of no length (a mech-suit time of 0) is complete at once.
    if (duration > 0) {
      fraction = std::clamp(static_cast<float>(ps->commandTime - ps->viewHeightLerpTime) / static_cast<float>(duration),
                            0.0f, 1.0f);
      if (ps->viewHeightLerpDown == 0) fraction = 1.0f - fraction;
    }
  }
  pm->proneTorsoPitch = normalize180(pm->proneTorsoPitch) * fraction;
  pm->proneWaistPitch = normalize180(pm->proneWaistPitch) * fraction;
}

// ---------------------------------------------------------------------------
// Small queries of the frame
// ---------------------------------------------------------------------------

void PM_UpdateAimWalk(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // Cleared and decided anew each time. gateInput runs earlier in the slice, so
  // PM_WeaponMoveScaleIsZero still sees the value from before this update.
  ps->pmFlags &= ~PMF_AIM_WALK;
  const uint32_t state = ps->weaponHands[0].weaponState;
  if (!isDead(ps) && !(ps->pmFlags & PMF_MECH) && (pm->cmd.buttons & BUTTON_ADS) && !(ps->pmFlags & PMF_PRONE) &&
      (ps->pmFlags & PMF_ADS) && !(ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) &&
      (state < WS_RELOADING || state > WS_RELOAD_END) && !BG_HasPerk(ps, PERK_STALKER))
    ps->pmFlags |= PMF_AIM_WALK;
}

bool PM_WeaponStopsMovement(const PlayerState* ps) {
  // An offhand state in the first hand takes priority over firing in either hand. If neither
  // applies, weapon stays 0.
  uint32_t weapon = 0;
  const uint32_t state = ps->weaponHands[0].weaponState;
  if (state >= WS_OFFHAND_INIT && state <= WS_OFFHAND_SHIELD_DROP) {
    weapon = ps->offhandWeapon;
  } else if (eitherHandFiring(ps) && BG_GetWeaponIndex(ps->weapon) != 0) {
    weapon = ps->weapon;
    if (BG_IsAltWeaponActive(ps)) {
      const uint32_t alt = BG_GetAltWeapon(weapon);
      // The alternate weapon replaces the main one only when it has an index; otherwise the main
      // weapon's setting decides.
      if (BG_GetWeaponIndex(alt) != 0) weapon = alt;
    }
  }
  if (BG_GetWeaponIndex(weapon) == 0) return false;
  return BG_GetWeaponFreezeMovementWhenFiring(weapon, false);
}

bool PM_WeaponMoveScaleIsZero(const PlayerState* ps) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (BG_GetWeaponIndex(weapon) == 0) return false;
  float scales[2];
  BG_GetWeaponMoveScales(weapon, BG_IsAltWeaponActive(ps), scales);
  // Entry 1 is used while aim walking and entry 0 otherwise, so a weapon can pin the player in one
  // of the two cases and not in the other.
  return scales[(ps->pmFlags & PMF_AIM_WALK) ? 1 : 0] == 0.0f;
}

bool PM_IsFiringWithAmmo(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  // An empty first clip does not end the check: the second button may still fire from the second
  // hand's clip.
  if ((pm->cmd.buttons & BUTTON_ATTACK) && !BG_IsHandClipEmpty(ps, 0)) return true;
  if (!(pm->cmd.buttons & BUTTON_SECOND_FIRE) || BG_IsHandClipEmpty(ps, 1)) return false;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool alt = BG_IsAltWeaponActive(ps);
  const bool doubleBarrel = BG_GetWeaponFireType(weapon, alt) == WEAPON_FIRETYPE_DOUBLE_BARREL;
  // For this class dual wielding does not count; the second button needs the double-barrel fire
  // type.
  if (BG_IsShieldClassNotRiotShieldType(weapon, alt)) return doubleBarrel;
  return ps->dualWieldActive == 1 || doubleBarrel;
}

void PM_AddEvent(PlayerState* ps, uint32_t event) { BG_AddPlayerStateEvent(event, 0, ps); }

// Drops the flag and sends the event together; adsFraction is left for the aim stages to change.
void PM_ExitAds(PlayerState* ps) {
  PM_AddEvent(ps, EV_RESET_ADS);
  ps->pmFlags &= ~PMF_ADS;
}

// ---------------------------------------------------------------------------
// Movement traces
// ---------------------------------------------------------------------------

void PM_HandlerTrace(uint8_t handler, TraceResult* results, const float* start, const float* end,
                     const bounds* shape, int32_t passEntityNum, uint32_t contentMask, const PlayerState* ps) {
  TraceOptions options{};
  // The option is taken from the player state at each trace, so a changed flag takes effect from
  // the next trace on.
  options.capsuleFollowsModel = (ps->otherFlags & POF_TRACE_OPTION) ? 1 : 0;
  BG_GetPmoveHandler(handler)->trace(results, start, end, shape, passEntityNum, contentMask, &options);
}

void PM_TraceNoTouch(const Pmove* pm, TraceResult* results, const float* start, const float* end,
                     const bounds* shape, int32_t passEntityNum, uint32_t contentMask) {
  PM_HandlerTrace(pm->handler, results, start, end, shape, passEntityNum, contentMask, pm->ps);
}

// If the trace starts inside something with PM_TOUCH_CONTENTS, the entity is recorded as touched
// and the trace repeated without those contents, so the caller gets a result that ignores them.
void PM_TraceAndTouch(Pmove* pm, TraceResult* results, const float* start, const float* end, const bounds* shape,
                      int32_t passEntityNum, uint32_t contentMask) {
  PM_TraceNoTouch(pm, results, start, end, shape, passEntityNum, contentMask);
  if (!results->startSolid || !(results->contents & PM_TOUCH_CONTENTS)) return;
  // The hit entity must be read before the second trace overwrites results.
  PM_AddTouchEnt(pm, Trace_GetEntityHitId(results));
  // Affects later traces that use pm->tracemask. contentMask is the caller's copy, so the repeat
  // below has to remove the bits from it separately.
  pm->tracemask &= ~PM_TOUCH_CONTENTS;
  PM_TraceNoTouch(pm, results, start, end, shape, passEntityNum, contentMask & ~PM_TOUCH_CONTENTS);
}

void PM_AddTouchEnt(Pmove* pm, int32_t entityNum) {
  // The world is never listed, and once MAXTOUCH entries are stored further entities are dropped
  // silently.
  if (entityNum == static_cast<int32_t>(ENTITYNUM_WORLD) || pm->numTouch >= MAXTOUCH) return;
  for (int32_t i = 0; i < pm->numTouch; ++i)
    if (pm->touchEnts[i] == entityNum) return;
  pm->touchEnts[pm->numTouch++] = entityNum;
}

// Having no ground entity is not enough: linkedMove and turretMove clear it as well, and swimmers
// and players with POF_NEVER_AIRBORNE are excluded too.
bool PM_IsAirborne(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  return ps->groundEntityNum == ENTITYNUM_NONE && ps->pmType != PM_NORMAL_LINKED &&
         !(ps->otherFlags & POF_NEVER_AIRBORNE) && !(ps->pmFlags & PMF_SWIM);
}

int32_t PM_GroundSurfaceType(const PmoveLocals* pml) {
  // Describes the last ground trace of this slice, so a call before PM_GroundTrace reads the
  // zeroed locals.
  const uint32_t flags = pml->groundTrace.surfaceFlags;
  if (flags & SURF_NO_SURFACE_TYPE) return 0;
  return static_cast<int32_t>((flags >> SURF_TYPE_SHIFT) & SURF_TYPE_MASK);
}
