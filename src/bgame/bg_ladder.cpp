/*
 * Holds the player to a ladder and moves them along it, and moves players who pass through the
 * world without collision. PM_CheckLadder probes for a ladder surface and leaves its answer in
 * PMF_LADDER and ladderNormal, which PM_LadderMove relies on to climb, strafe and press the player
 * to the surface. A player who loses the ladder gets PMF_LADDER_FALL and cannot take one again
 * until a check made while walking clears it. The noclip and fly moves share the friction and
 * acceleration helpers and write the origin directly.
 */
#include "bgame/bg_ladder.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_ground.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_slidemove.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {

constexpr float PROBE_BOTTOM = 8.0f;
constexpr float PROBE_NARROWING = 6.0f;
constexpr float NOCLIP_STOP_SPEED = 100.0f;
constexpr float FAST_FACTOR = 15.0f;

bool validRef(int32_t n) { return n >= 1 && n <= static_cast<int32_t>(ENTITYNUM_WORLD) - 1; }

// A player who was not on a ladder gets no fall flag, so a failed probe in ordinary movement
// changes nothing.
void letGo(PlayerState* ps) {
  if (ps->pmFlags & PMF_LADDER) ps->pmFlags = (ps->pmFlags & ~PMF_LADDER) | PMF_LADDER_FALL;
}

bool ladderHit(const TraceResult& t) { return t.fraction < 1.0f && (t.surfaceFlags & SURF_LADDER); }

// The player's shape with its bottom raised and its sides drawn in.
bounds ladderProbe(const bounds& shape) {
  bounds probe = shape;
  // Keeps the top of the shape and puts the bottom at PROBE_BOTTOM: a shape from 0 to 70 gets
  // midpoint 39 and half size 31, so it spans 8 to 70. A top below 8 would give a negative half
  // size, hence the flat probe below.
  probe.midPoint[2] = (shape.midPoint[2] + shape.halfSize[2] + PROBE_BOTTOM) * 0.5f;
  probe.halfSize[2] = probe.midPoint[2] - PROBE_BOTTOM;
  if (probe.halfSize[2] < 0.0f) {
    probe.halfSize[2] = 0.0f;
    probe.midPoint[2] = PROBE_BOTTOM;
  }
  probe.halfSize[0] = std::max(shape.halfSize[0] - PROBE_NARROWING, 0.0f);
  probe.halfSize[1] = std::max(shape.halfSize[1] - PROBE_NARROWING, 0.0f);
  return probe;
}

void noclipFriction(PlayerState* ps, const PmoveLocals* pml) {
  const float speed = Vec3Length(ps->velocity);
  if (speed < 1.0f) {
    Vec3Clear(ps->velocity);
    return;
  }
  // Below NOCLIP_STOP_SPEED the loss is that of the stop speed, so slow motion ends instead of
  // fading on. With a frametime of 0.05, speed 200 drops by 82.5 to 117.5, while 40 would lose
  // 41.25 and becomes 0.
  const float drop = std::max(speed, NOCLIP_STOP_SPEED) * PM_NOCLIP_FRICTION * pml->frametime;
  Vec3Scale(ps->velocity, std::max(speed - drop, 0.0f) / speed, ps->velocity);
}

float upInput(const UserCmd* cmd) {
  return static_cast<float>(std::clamp(static_cast<int32_t>(cmd->fireValue) - cmd->adsValue, -128, 127));
}

void accelerateAndMove(PlayerState* ps, PmoveLocals* pml, const float* wish, float scale, bool fast) {
  float dir[3];
  float speed = Vec3NormalizeTo(wish, dir) * scale;
  if (fast) speed *= FAST_FACTOR;
  PM_Accelerate(ps, pml, dir, speed, PM_NOCLIP_ACCEL);
  Vec3Mad(ps->origin, pml->frametime, ps->velocity, ps->origin);
}

}  // namespace

void PM_CheckLadder(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (pml->walking) ps->pmFlags &= ~PMF_LADDER_FALL;
  const bool onLadder = (ps->pmFlags & PMF_LADDER) != 0;
  // A landing or knockback timer blocks a new grab but does not shake off a player already
  // climbing.
  if (ps->pmTime != 0 && !onLadder && (ps->pmFlags & (PMF_TIME_LAND | PMF_TIME_KNOCKBACK))) return;
  const float reach = pml->walking ? PM_LADDER_REACH_WALKING : PM_LADDER_REACH;
  float dir[3];
  // Once held in the air, the probe follows the stored normal into the ladder, so the player may
  // look elsewhere without losing it. Otherwise the level view direction searches for one.
  if (onLadder && ps->groundEntityNum == ENTITYNUM_NONE) {
    Vec3Negate(ps->ladderNormal, dir);
  } else {
    Vec3Set(dir, pml->forward[0], pml->forward[1], 0.0f);
    Vec3Normalize(dir);
  }
  if (ps->pmType >= PM_DEAD) {
    ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
    pml->walking = 0;
    letGo(ps);
    return;
  }
  if (ps->pmFlags & PMF_LADDER_FALL) {
    letGo(ps);
    return;
  }
  const int32_t stance = PM_GetStance(ps);
  if (stance == PM_STANCE_PRONE || stance == PM_STANCE_REDUCED) {
    letGo(ps);
    return;
  }
  const uint32_t weaponState = ps->weaponHands[0].weaponState;
  // The sum is widened to 64 bits so that a large jumpTime cannot wrap. After a jump at 1000 the
  // ladder is refused up to command time 1299.
  if ((ps->pmFlags & PMF_LADDER_DISABLED) ||
      static_cast<int64_t>(pm->cmd.serverTime) < static_cast<int64_t>(ps->jumpTime) + PM_LADDER_JUMP_GRACE_MS ||
      (weaponState >= 54 && weaponState <= 57)) {
    letGo(ps);
    return;
  }
  const bounds probe = ladderProbe(pm->bounds);
  float end[3];
  Vec3Mad(ps->origin, reach, dir, end);
  TraceResult hit;
  PM_TraceAndTouch(pm, &hit, ps->origin, end, &probe, ps->clientNum, pm->tracemask);
  if (ladderHit(hit) && (!pml->walking || pm->cmd.forwardMove > 0)) {
    // Off a mover the stored normal stays valid, so one hit is enough. A new grab, or a ladder on
    // a mover that may have turned, takes the new normal and must hit again straight along it.
    if (onLadder && !validRef(ps->groundRefEntityNum)) {
      pml->groundTrace.surfaceFlags = hit.surfaceFlags;
      return;
    }
    Vec3Copy(hit.normal, ps->ladderNormal);
    float back[3];
    Vec3Mad(ps->origin, -reach, ps->ladderNormal, back);
    TraceResult confirm;
    PM_TraceAndTouch(pm, &confirm, ps->origin, back, &probe, ps->clientNum, pm->tracemask);
    if (ladderHit(confirm)) {
      pml->groundTrace.surfaceFlags = confirm.surfaceFlags;
      ps->pmFlags |= PMF_LADDER;
      return;
    }
  }
  letGo(ps);
}

void PM_LadderMove(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (Jump_Check(pm, pml)) {
    PM_AirMove(pm, pml);
    return;
  }
  const float* n = ps->ladderNormal;
  // Must be read before forward[2] is cleared. A level view gives 0.625, a pitch component of 0.15
  // or more gives the full 1, and below -0.25 the sign turns, so pressing forward climbs down.
  const float climb = std::clamp((pml->forward[2] + 0.25f) * 2.5f, -1.0f, 1.0f);
  pml->forward[2] = 0.0f;
  Vec3Normalize(pml->forward);
  pml->right[2] = 0.0f;
  Vec3Normalize(pml->right);
  // Takes out the part of right that points through the ladder and does not renormalize, so
  // strafing weakens as the view turns side-on.
  Vec3Mad(pml->right, -Vec3Dot(n, pml->right), n, pml->right);

  const float scale = PM_CmdScale(ps, &pm->cmd);
  const float forward = static_cast<float>(pm->cmd.forwardMove);
  const float side = static_cast<float>(pm->cmd.rightMove);
  float wish[3] = {0.0f, 0.0f, 0.0f};
  if (pm->cmd.forwardMove != 0) wish[2] = 0.5f * climb * scale * forward;
  if (pm->cmd.rightMove != 0) Vec3Mad(wish, 0.2f * scale * side, pml->right, wish);

  const bool onMover = validRef(ps->groundRefEntityNum);
  float moverOrigin[3], moverAngles[3];
  uint32_t moverModel = 0;
  const PmoveHandler* row = BG_GetPmoveHandler(pm->handler);
  // On a tilted or turned mover the wish is rebuilt from the mover's own up axis and the direction
  // across the ladder, since world up would lead off its surface. The angles are read only once
  // entityInfo has succeeded.
  if (onMover && row->entityInfo &&
      row->entityInfo(ps->groundRefEntityNum, &moverModel, moverOrigin, moverAngles, nullptr) &&
      (moverAngles[0] != 0.0f || moverAngles[1] != 0.0f || moverAngles[2] != 0.0f)) {
    float up[3], across[3];
    AngleVectors(moverAngles, nullptr, nullptr, up);
    Vec3Cross(up, n, across);
    Vec3Normalize(across);
    const float rightLength = Vec3Length(pml->right);
    for (int i = 0; i < 3; ++i)
      wish[i] = across[i] * rightLength * 0.2f * scale * side + up[i] * 0.5f * climb * scale * forward;
  }
  float dir[3];
  const float wishSpeed = Vec3NormalizeTo(wish, dir);
  PM_Accelerate(ps, pml, dir, wishSpeed, PM_LADDER_ACCEL);

  if (pm->cmd.forwardMove == 0) {
    const float slow = static_cast<float>(ps->gravity) * pml->frametime;
    if (ps->velocity[2] > 0.0f) ps->velocity[2] = std::max(ps->velocity[2] - slow, 0.0f);
    else ps->velocity[2] = std::min(ps->velocity[2] + slow, 0.0f);
  }
  if (pm->cmd.rightMove == 0) {
    float r[3] = {pml->right[0], pml->right[1], 0.0f};
    Vec3Normalize(r);
    const float s = ps->velocity[0] * r[0] + ps->velocity[1] * r[1];
    if (s != 0.0f) {
      float c = s * pml->frametime * PM_LADDER_SIDE_DECAY;
      ps->velocity[0] -= r[0] * s;
      ps->velocity[1] -= r[1] * s;
      // A loss of at least 1 finishes the decay. With a frametime of 0.05, a side speed of 50
      // loses 40 and keeps 10; a speed of 0.4 would lose 0.32, is raised to 1 and so stops.
      if (std::fabs(c) < 1.0f) c = c < 0.0f ? -1.0f : 1.0f;
      if (std::fabs(s) > std::fabs(c)) {
        ps->velocity[0] += r[0] * (s - c);
        ps->velocity[1] += r[1] * (s - c);
      }
    }
  }
  if (!pml->walking) {
    if (onMover) {
      const float into = Vec3Dot(ps->velocity, n);
      Vec3Mad(ps->velocity, -into, n, ps->velocity);
    } else {
      const float into = ps->velocity[0] * n[0] + ps->velocity[1] * n[1];
      ps->velocity[0] -= into * n[0];
      ps->velocity[1] -= into * n[1];
    }
    if (ps->velocity[0] == 0.0f && ps->velocity[1] == 0.0f && ps->velocity[2] == 0.0f) {
      Vec3Scale(n, -PM_LADDER_PUSH, ps->velocity);
      PM_StepSlideMove(pm, pml, false, false);
      return;
    }
    const float horizontalSq = ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1];
    // Pulls toward the ladder only when the motion is at least as much vertical as horizontal, so
    // that sideways strafing is not dragged into the surface.
    if (ps->velocity[2] * ps->velocity[2] >= horizontalSq) {
      ps->velocity[0] -= PM_LADDER_PUSH * n[0];
      ps->velocity[1] -= PM_LADDER_PUSH * n[1];
      if (onMover) ps->velocity[2] -= PM_LADDER_PUSH * n[2];
    }
  }
  PM_StepSlideMove(pm, pml, false, true);
}

void PM_NoclipMove(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  ps->viewHeightTarget = PM_MechStandViewHeight(ps);
  noclipFriction(ps, pml);
  const float f = static_cast<float>(pm->cmd.forwardMove);
  const float s = static_cast<float>(pm->cmd.rightMove);
  const float u = upInput(&pm->cmd);
  const float scale = PM_CmdScale3D(ps, f, s, u);
  float wish[3];
  for (int i = 0; i < 3; ++i) wish[i] = pml->forward[i] * f + pml->right[i] * s + pml->up[i] * u;
  float factor = 1.0f;
  const bool fast = (pm->cmd.buttons & (BUTTON_SPRINT | BUTTON_MELEE)) != 0;
  // The slow button counts only without a fast one; the two never combine here, unlike the factors
  // in PM_FlyMove.
  if (!fast && (pm->cmd.buttons & BUTTON_OFFHAND_SECONDARY)) factor = 0.1f;
  accelerateAndMove(ps, pml, wish, scale * factor, fast);
}

void PM_FlyMove(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  ps->viewHeightTarget = PM_MechStandViewHeight(ps);
  float f = static_cast<float>(pm->cmd.forwardMove);
  float s = static_cast<float>(pm->cmd.rightMove);
  float u = upInput(&pm->cmd);
  // Without input flying stops at once, with no friction glide as in noclip.
  if (f == 0.0f && s == 0.0f && u == 0.0f) {
    Vec3Clear(ps->velocity);
  } else {
    noclipFriction(ps, pml);
  }
  // Both buttons together multiply: an input of 100 becomes 25 and then 2.5.
  if (pm->cmd.buttons & BUTTON_OFFHAND_PRIMARY) f *= 0.25f, s *= 0.25f, u *= 0.25f;
  if (pm->cmd.buttons & BUTTON_OFFHAND_SECONDARY) f *= 0.1f, s *= 0.1f, u *= 0.1f;
  const float scale = PM_CmdScale3D(ps, f, s, u);
  const float worldUp[3] = {0.0f, 0.0f, 1.0f};
  float level[3];
  // World up crossed with right is level whatever the view's pitch, so looking down while flying
  // forward does not lose height.
  Vec3Cross(worldUp, pml->right, level);
  float wish[3];
  for (int i = 0; i < 3; ++i) wish[i] = level[i] * f + pml->right[i] * s + worldUp[i] * u;
  accelerateAndMove(ps, pml, wish, scale, (pm->cmd.buttons & (BUTTON_SPRINT | BUTTON_MELEE)) != 0);
}
