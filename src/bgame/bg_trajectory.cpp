// Trajectory evaluation runs for every interpolated entity every frame: no
// allocation, and a square root only for the accelerating types.
#include "bgame/bg_trajectory.h"

#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_move_hooks.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapons.h"
#include "core/error.h"
#include "core/math/math_vector.h"

namespace {

// Turns a phase counted in whole periods into the radians that sin and cos take.
constexpr float TWO_PI = 6.2831855f;

// Falls back to the fixed 800 while the g_gravity dvar pointer is null, so a trajectory can be
// evaluated before that dvar exists.
float gravity() { return bg_dvars.g_gravity ? bg_dvars.g_gravity->current.value : TR_FIXED_GRAVITY; }

// The subtraction is done in 64 bits so that two distant clock values cannot overflow. A time
// before trTime gives a negative result: time 1500 with trTime 1000 is 0.5, time 500 is -0.5.
float seconds(const Trajectory* tr, int32_t time) {
  return static_cast<float>(static_cast<int64_t>(time) - tr->trTime) * 0.001f;
}

// The end of a timed trajectory, in 64 bits: a start near the end of the
// clock plus a duration must not wrap.
int32_t clampToEnd(const Trajectory* tr, int32_t time) {
  // A trTime of 1000 with a duration of 500 ends at 1500, so a time of 1800 answers 1500 and a
  // time of 1200 stays as it is. The narrowing cast only runs when the end lies below an int32
  // time.
  const int64_t end = static_cast<int64_t>(tr->trTime) + tr->trDuration;
  return time > end ? static_cast<int32_t>(end) : time;
}

// The comparison is strict: at the exact end time the trajectory still counts as running.
bool pastEnd(const Trajectory* tr, int32_t time) {
  return static_cast<int64_t>(time) > static_cast<int64_t>(tr->trTime) + tr->trDuration;
}

// The accelerating types' rate: |trDelta| reached over the duration.
void accelerationParts(const Trajectory* tr, float* dir, float* rate) {
  // The callers must rule out a zero duration first, since the rate divides by it. A trDelta of
  // length 100 over 2000 ms gives a rate of 50 units per second squared.
  const float length = Vec3NormalizeTo(tr->trDelta, dir);
  *rate = length / (static_cast<float>(tr->trDuration) * 0.001f);
}

}  // namespace

// The types without a rule of their own share the default case, which copies trBase, so result is
// written for every type value.
void BG_EvaluateTrajectory(const Trajectory* tr, int32_t time, float* result) {
  switch (tr->trType) {
    case TR_LINEAR:
    case TR_LINEAR_LATE: Vec3Mad(tr->trBase, seconds(tr, time), tr->trDelta, result); return;
    case TR_LINEAR_STOP: {
      // The time is held at both ends: after the end the result rests at the stop point, and
      // before trTime the zero floor keeps it at trBase instead of running backwards.
      float t = seconds(tr, clampToEnd(tr, time));
      if (t < 0.0f) t = 0.0f;
      Vec3Mad(tr->trBase, t, tr->trDelta, result);
      return;
    }
    case TR_SINE: {
      // A sine without a period has no swing: it rests at its base.
      if (tr->trDuration == 0) {
        Vec3Copy(tr->trBase, result);
        return;
      }
      // The duration is the length of one period and trDelta the amplitude. A quarter of the way
      // through, the phase is 0.25, the sine is 1 and the result is trBase plus the whole trDelta.
      const float phase = static_cast<float>(static_cast<int64_t>(time) - tr->trTime) /
                          static_cast<float>(tr->trDuration);
      Vec3Mad(tr->trBase, std::sin(phase * TWO_PI), tr->trDelta, result);
      return;
    }
    case TR_GRAVITY:
    case TR_GRAVITY_LATE:
    case TR_GRAVITY_FIXED: {
      const float g = tr->trType == TR_GRAVITY_FIXED ? TR_FIXED_GRAVITY : gravity();
      const float t = seconds(tr, time);
      Vec3Mad(tr->trBase, t, tr->trDelta, result);
      // The fall is added to the straight-line motion on the z axis only. At 800 units per second
      // squared, half a second lowers the result by 100 units.
      result[2] -= 0.5f * g * t * t;
      return;
    }
    case TR_ACCELERATE:
    case TR_DECELERATE: {
      if (tr->trDuration == 0) {
        Vec3Copy(tr->trBase, result);
        return;
      }
      const float t = seconds(tr, clampToEnd(tr, time));
      float dir[3], rate;
      accelerationParts(tr, dir, &rate);
      // With trDelta of length 100 over 2000 ms, the rate of 50 covers 100 units by the end.
      const float covered = 0.5f * rate * t * t;
      if (tr->trType == TR_ACCELERATE) {
        Vec3Mad(tr->trBase, covered, dir, result);
      } else {
        // Deceleration is full-speed travel minus the covered distance: 200 - 100 = 100 units at
        // the end of the same example, as far as the accelerating type gets.
        Vec3Mad(tr->trBase, t, tr->trDelta, result);
        Vec3Mad(result, -covered, dir, result);
      }
      return;
    }
    default: Vec3Copy(tr->trBase, result); return;
  }
}

void BG_EvaluateTrajectoryDelta(const Trajectory* tr, int32_t time, float* result) {
  switch (tr->trType) {
    case TR_STATIONARY:
    case TR_INTERPOLATE:
    case TR_FIXED: Vec3Clear(result); return;
    case TR_LINEAR:
    case TR_LINEAR_LATE: Vec3Copy(tr->trDelta, result); return;
    case TR_LINEAR_STOP:
      // The velocity is still trDelta at the exact end time and drops to zero one millisecond
      // later.
      if (pastEnd(tr, time)) Vec3Clear(result);
      else Vec3Copy(tr->trDelta, result);
      return;
    case TR_SINE: {
      if (tr->trDuration == 0) {
        Vec3Clear(result);
        return;
      }
      const float phase = static_cast<float>(static_cast<int64_t>(time) - tr->trTime) /
                          static_cast<float>(tr->trDuration);
      Vec3Scale(tr->trDelta, 0.5f * std::cos(phase * TWO_PI), result);
      return;
    }
    case TR_GRAVITY:
    case TR_GRAVITY_LATE:
    case TR_GRAVITY_FIXED: {
      const float g = tr->trType == TR_GRAVITY_FIXED ? TR_FIXED_GRAVITY : gravity();
      Vec3Copy(tr->trDelta, result);
      // Half a second at 800 takes 400 from the starting vertical speed.
      result[2] -= g * seconds(tr, time);
      return;
    }
    case TR_ACCELERATE:
    case TR_DECELERATE: {
      if (pastEnd(tr, time)) {
        Vec3Clear(result);
        return;
      }
      const float t = seconds(tr, time);
      Vec3Scale(tr->trDelta, tr->trType == TR_ACCELERATE ? t * t : t, result);
      return;
    }
    // The position function answers trBase for these types, but here an unknown type is an error
    // and result is not written.
    default:
      Com_Error(ERR_DROP, "\x1f" "BG_EvaluateTrajectoryDelta: unknown trType: %i", static_cast<int32_t>(tr->trType));
  }
}

void BG_SetTrajectoryType(Trajectory* tr, uint32_t type) {
  // Only the type and, for a stationary one, the duration change; trTime, trBase and trDelta stay
  // as they were.
  tr->trType = type;
  if (type == TR_STATIONARY) tr->trDuration = 0;
}

void BG_PlayerStateToEntityState(const PlayerState* ps, EntityState* es, bool) {
  // An interpolated trajectory is evaluated as its trBase, so the origin goes there and the time,
  // duration and delta are cleared.
  es->pos.trType = TR_INTERPOLATE;
  es->pos.trTime = 0;
  es->pos.trDuration = 0;
  Vec3Copy(ps->origin, es->pos.trBase);
  Vec3Clear(es->pos.trDelta);

  es->apos.trType = TR_INTERPOLATE;
  es->apos.trTime = 0;
  es->apos.trDuration = 0;
  Vec3Clear(es->apos.trDelta);
  // A mounted player's angles come from the turret or vehicle.
  if (!(ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON))
    Vec3Copy((ps->linkFlags & LINK_VIEW_FOLLOWS) ? ps->savedViewAngles : ps->viewAngles, es->apos.trBase);

  es->eFlags = ps->eFlags;
  // Cleared first because the bits below are only ever ORed in.
  es->playerFlags = 0;
  // The bit needs a ground reference from 1 up to the number just below the world's, so entity 0
  // and the world itself do not set it.
  if (ps->groundRefEntityNum >= 1 && ps->groundRefEntityNum <= static_cast<int16_t>(ENTITYNUM_WORLD - 1))
    es->playerFlags |= 0x1;
  if (ps->highJumpFlags & 0x2) es->playerFlags |= 0x2;

  es->eType = ET_PLAYER;
  // Must be stored before the next step, which looks up the alternate weapon from es->weapon.
  es->weapon = BG_GetPlayerCurrentWeapon(ps);
  es->weaponAltMode =
      (BG_GetWeaponIndex(BG_GetAltWeapon(es->weapon)) != 0 && (ps->weaponFlags & WF_ALT_MODE)) ? 1u : 0u;
  es->weaponFireState = BG_GetCurrentWeaponFireStateBits(ps);
  es->groundEntityNum = ps->groundEntityNum;
}
