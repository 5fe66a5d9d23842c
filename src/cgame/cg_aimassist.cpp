// Aim assist: the target list of each frame, the gamepad's turn rates and
// the four assists on top of them.
//
// The sorted list is rebuilt from the game's aim targets every client-game
// frame; a lock, a track and a lunge each live only while their conditions
// hold, and name their target by entity number so that a target dropping
// out of the list ends them rather than leaving a stale pointer.
#include "cgame/cg_aimassist.h"
#include "cgame/cg_predict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "bgame/bg_ammo.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_move_hooks.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_damage.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_actionslots.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds_services.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "core/memory/memfile.h"
#include "game/g_client_services.h"

namespace {

// Multiplying degrees by this gives radians for the std::tan calls, which take radians.
constexpr float DEG_TO_RAD = std::numbers::pi_v<float> / 180.0f;
// Stands for "no target" in the three target slots and "not on the ground" in groundEntityNum. It
// is narrowed to 16 bits because entity numbers are stored that way in the state.
constexpr uint16_t NO_ENTITY = uint16_t(ENTITYNUM_NONE);
constexpr uint32_t VIEW_LOCK_AIM_ASSIST_OFF = 0x4;
constexpr int32_t PERK_MELEE_RANGE = 18;
// Weapon states: reloading (no new auto-aim search), the melee lunge and
// the two states that cancel every assist.
constexpr uint32_t WS_RELOAD_FIRST = 9;
constexpr uint32_t WS_RELOAD_LAST = 13;
constexpr uint32_t WS_LUNGE_START = 14;
constexpr uint32_t WS_LUNGE = 15;
constexpr uint32_t WS_LUNGE_FOLLOW = 16;
constexpr uint32_t WS_ASSIST_OFF_A = 31;
constexpr uint32_t WS_ASSIST_OFF_B = 32;
// Reference sizes of the screen boxes, in virtual pixels.
constexpr float SLOWDOWN_BOX = 90.0f;
// Unlike the slowdown and tracking boxes, this one is also multiplied by zoomScale, so it widens
// on screen as the view zooms in.
constexpr float AUTO_AIM_BOX_X = 160.0f;
constexpr float AUTO_AIM_BOX_Y = 120.0f;
constexpr float TRACKING_BOX = 90.0f;
// Share of the target's apparent motion that tracking turns along with; the remaining 40 percent
// is left to the player's stick.
constexpr float TRACK_FOLLOW = 0.6f;

// The pointers stay null until AimAssist_RegisterDvars runs. Reads go through fval and bval, whose
// fallbacks repeat the registered defaults, so a default changed in one place has to change in the
// other as well.
struct AimDvars {
  dvar* autoAimRangeScale;
  dvar* turnPitch;
  dvar* turnPitchAds;
  dvar* turnYaw;
  dvar* turnYawAds;
  dvar* accelTurnrateLerp;
  dvar* resistPitch;
  dvar* resistYaw;
  dvar* resistThreshold;
} dv;

AimAssistState states[CG_MAX_LOCAL_CLIENTS];
// One set of curves serves all local clients. AimAssist_Init loads them again for whichever client
// it is called for.
GraphFloat graphs[AIM_ASSIST_GRAPH_COUNT];
AimAssistShellHooks shellHooks;
// When set, it replaces definitionValues as the source of ranges, boxes and turn rate; null means
// the weapon definition is used.
AimWeaponValuesFunc weaponValuesFunc;

float fval(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool bval(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }
float lerp(float a, float b, float t) { return a + (b - a) * t; }
// Zero counts as positive. That does no harm where it is used, because a zero push also gives a
// zero rate to multiply with.
float sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }
// Brings an angle into the half turn on either side of zero, so 270 becomes -90. Sums of angles
// need this before they are compared or scaled.
float wrap180(float a) { return AngleDelta(a, 0.0f); }

// Null for a client number outside the array. The entry points that take a client number rely on
// this as their range check.
AimAssistState* stateOf(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? &states[localClientNum] : nullptr;
}

// This wrapper and the three below it give neutral answers while no shell hook is installed:
// sensitivity 1 and every assist switched on.
float viewSensitivity(int32_t lc) { return shellHooks.viewSensitivity ? shellHooks.viewSensitivity(lc) : 1.0f; }
bool profileAutoAim(int32_t lc) { return shellHooks.autoAim ? shellHooks.autoAim(lc) : true; }
bool profileLockon(int32_t lc) { return shellHooks.lockon ? shellHooks.lockon(lc) : true; }
bool profileSlowdown(int32_t lc) { return shellHooks.slowdown ? shellHooks.slowdown(lc) : true; }

// The 640 by 480 defaults are written first, so the outputs hold usable values even when no hook
// is installed.
void viewPlacement(int32_t lc, float* scaleToReal, float* viewportSize) {
  scaleToReal[0] = scaleToReal[1] = 1.0f;
  viewportSize[0] = 640.0f;
  viewportSize[1] = 480.0f;
  if (shellHooks.viewPlacement) shellHooks.viewPlacement(lc, scaleToReal, viewportSize);
}

// The definition's values; the melee ones through the shared melee getters
// (the stance's automatic-melee range, its region and its turn rate).
void definitionValues(uint32_t weapon, bool alternate, const PlayerState* ps, AimWeaponValues* out) {
  *out = AimWeaponValues{};
  if (BG_GetWeaponIndex(weapon) == 0) return;
  const WeaponDef* def = BG_GetWeaponDef(weapon, alternate);
  if (!def) return;
  out->autoAimRange = BG_ReadWeaponDefRaw<float>(def, WEAPON_FIELD_AIM_ASSIST_RANGE);
  out->aimAssistRange = BG_ReadWeaponDefRaw<float>(def, WEAPON_FIELD_AIM_ASSIST_PAIR_A);
  out->aimAssistRangeAds = BG_ReadWeaponDefRaw<float>(def, WEAPON_FIELD_AIM_ASSIST_PAIR_B);
  out->meleeRange = BG_GetAutoMeleeRange(ps, weapon, alternate);
  out->meleeBoxWidth = BG_GetAutoMeleeRegionWidth(weapon, alternate);
  out->meleeBoxHeight = BG_GetAutoMeleeRegionHeight(weapon, alternate);
  out->meleeTurnRate = BG_GetAutoMeleeLerp(weapon, alternate);
  out->type = BG_GetWeaponType(weapon, alternate);
  out->weaponClass = BG_GetWeaponClass(weapon, alternate);
}

bool hasWeapon(const AimAssistState& st) { return BG_GetWeaponIndex(st.ps.weapon) != 0; }
bool altMode(const AimAssistState& st) { return (st.ps.weaponFlags & WF_ALT_MODE) != 0; }

// The weapon comes from the snapshot, which may be the weapon of a used entity, while the player
// state handed on is the predicted one. That state may be null when the client has no game state.
AimWeaponValues weaponValues(const AimAssistState& st, int32_t lc) {
  AimWeaponValues v{};
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  AimAssist_GetWeaponValues(st.ps.weapon, altMode(st), cgs ? &cgs->predictedPlayerState : nullptr, &v);
  return v;
}

// Both rectangles are in screen units from -1 to 1, and the box is centred on the crosshair.
// Touching edges count as overlap: a target from 0.14 to 0.3 meets a box of half width 0.14.
bool overlaps(const AimTarget& t, const AimScreenBox& box) {
  return t.minX <= box.halfWidth && t.maxX >= -box.halfWidth && t.minY <= box.halfHeight &&
         t.maxY >= -box.halfHeight;
}

// The first target of the sorted list within range that overlaps the box.
const AimTarget* findTarget(const AimAssistState& st, float range, const AimScreenBox& box) {
  // Compared squared, since targets carry distSq, which saves a square root per target. The first
  // hit is the best one because insertSorted keeps the list in order of preference.
  const float rangeSq = range * range;
  for (int32_t i = 0; i < st.targetCount; ++i)
    if (st.targets[i].distSq <= rangeSq && overlaps(st.targets[i], box)) return &st.targets[i];
  return nullptr;
}

// Finds a remembered target in this frame's list. The lock, the melee and the tracking hold entity
// numbers and come through here, because entries move each time the list is rebuilt.
const AimTarget* listedTarget(const AimAssistState& st, uint16_t entityNum) {
  if (entityNum == NO_ENTITY) return nullptr;
  for (int32_t i = 0; i < st.targetCount; ++i)
    if (st.targets[i].entityNum == entityNum) return &st.targets[i];
  return nullptr;
}

// ---- the sorted list ---------------------------------------------------------------

float relativeGap(float x, float y) {
  const float m = std::max(x, y);
  return m <= 0.0f ? 0.0f : std::fabs(x - y) / m;
}

// Added to the screen distance, so that of two targets about equally far away an actor is
// preferred unless the other one is nearer the crosshair by more than the penalty.
float actorPenalty(const AimTarget& t) { return t.isActor ? 0.0f : AIM_ASSIST_NON_ACTOR_PENALTY; }

// Whether a goes before b.
bool goesFirst(const AimTarget& a, const AimTarget& b) {
  // At nearly equal range the crosshair decides, with the penalty for non-actors. Otherwise, if
  // both are about equally far from the crosshair, the nearer one wins; if neither is level, the
  // crosshair decides again, this time without the penalty. The shares are taken of squared
  // distances, so a gap of 0.19 there is a gap of 0.1 in plain distance.
  if (relativeGap(a.distSq, b.distSq) < AIM_ASSIST_LEVEL_SHARE)
    return b.screenDistSq + actorPenalty(b) > a.screenDistSq + actorPenalty(a);
  if (relativeGap(a.screenDistSq, b.screenDistSq) < AIM_ASSIST_LEVEL_SHARE) return a.distSq < b.distSq;
  return a.screenDistSq < b.screenDistSq;
}

// Binary search for the first entry that the new target should precede. A target that ties with an
// entry lands behind it, so earlier insertions keep their place.
void insertSorted(AimAssistState* st, const AimTarget& t) {
  int32_t lo = 0;
  int32_t hi = st->targetCount;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (goesFirst(t, st->targets[mid]))
      hi = mid;
    else
      lo = mid + 1;
  }
  // The list is full and the new target ranks behind every entry, so it is dropped.
  if (lo >= AIM_ASSIST_MAX_TARGETS) return;
  // A full list gives up its last entry to make room. Lowering the count before the move keeps
  // memmove from writing past the end of the array.
  if (st->targetCount == AIM_ASSIST_MAX_TARGETS) --st->targetCount;
  // The ranges overlap, hence memmove. With 3 entries and lo at 1, entries 1 and 2 move to 2 and
  // 3, and the new target takes slot 1.
  std::memmove(&st->targets[lo + 1], &st->targets[lo], sizeof(AimTarget) * size_t(st->targetCount - lo));
  st->targets[lo] = t;
  ++st->targetCount;
}

// ---- projection -----------------------------------------------------------------

// Screen x grows to the right (against the axis' left), y upward; depth is
// 0 at the near plane (1 unit) and approaches 1 far away.
void buildViewProjection(AimAssistState* st, float tanHalfFovX, float tanHalfFovY) {
  const float* fwd = st->viewAxis[0];
  const float* left = st->viewAxis[1];
  const float* up = st->viewAxis[2];
  const float* eye = st->eyeOrigin;
  float (*m)[4] = st->viewProj;
  for (int32_t k = 0; k < 3; ++k) {
    m[0][k] = -left[k] / tanHalfFovX;
    m[1][k] = up[k] / tanHalfFovY;
    m[2][k] = fwd[k];
    m[3][k] = fwd[k];
  }
  m[0][3] = -Vec3Dot(m[0], eye);
  m[1][3] = -Vec3Dot(m[1], eye);
  m[3][3] = -Vec3Dot(fwd, eye);
  // Row 2 is row 3 less the near distance of 1, so depth after the divide is (d - 1) / d: 0 at 1
  // unit, 0.9 at 10 units, negative nearer than 1. Row 3's offset has to be computed first.
  m[2][3] = m[3][3] - 1.0f;
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) st->viewProjTransposed[c][r] = m[r][c];
}

// Projects a point; false behind the eye.
bool project(const AimAssistState& st, const float* p, float* out) {
  float clip[4];
  for (int32_t r = 0; r < 4; ++r)
    clip[r] = st.viewProj[r][0] * p[0] + st.viewProj[r][1] * p[1] + st.viewProj[r][2] * p[2] + st.viewProj[r][3];
  // At or behind the eye plane the divide would fail or mirror the point to the wrong side of the
  // screen.
  if (clip[3] <= 0.0f) return false;
  out[0] = clip[0] / clip[3];
  out[1] = clip[1] / clip[3];
  out[2] = clip[2] / clip[3];
  return true;
}

// The target's screen rectangle from its 8 bound corners; false when it
// is off screen or has no extent.
bool screenRect(const AimAssistState& st, const GAimTarget& g, AimTarget* t) {
  // The bounds start inverted, so if no corner projects, lo stays above hi and the extent test
  // below rejects the target.
  float lo[3] = {1e30f, 1e30f, 1e30f};
  float hi[3] = {-1e30f, -1e30f, -1e30f};
  for (int32_t c = 0; c < 8; ++c) {
    const float corner[3] = {g.centre[0] + ((c & 1) ? g.halfSize[0] : -g.halfSize[0]),
                             g.centre[1] + ((c & 2) ? g.halfSize[1] : -g.halfSize[1]),
                             g.centre[2] + ((c & 4) ? g.halfSize[2] : -g.halfSize[2])};
    float s[3];
    // Corners behind the eye are left out, so a target that straddles the eye plane gets the
    // rectangle of its visible corners alone.
    if (!project(st, corner, s)) continue;
    for (int32_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], s[k]);
      hi[k] = std::max(hi[k], s[k]);
    }
  }
  for (int32_t k = 0; k < 3; ++k)
    if (lo[k] >= hi[k]) return false;
  // This has to come before the clamping, which would otherwise squash an off-screen rectangle
  // onto the screen edge and let it pass as a thin target there.
  if (hi[0] < -1.0f || lo[0] > 1.0f || hi[1] < -1.0f || lo[1] > 1.0f || hi[2] < 0.0f || lo[2] > 1.0f) return false;
  t->minX = std::clamp(lo[0], -1.0f, 1.0f);
  t->maxX = std::clamp(hi[0], -1.0f, 1.0f);
  t->minY = std::clamp(lo[1], -1.0f, 1.0f);
  t->maxY = std::clamp(hi[1], -1.0f, 1.0f);
  return true;
}

// Pitch and yaw of a direction, turned into the frame of the reference
// angles when those are not all zero.
void directionAngles(const float* dir, const float* refAngles, float* pitch, float* yaw) {
  float d[3] = {dir[0], dir[1], dir[2]};
  if (refAngles[0] != 0.0f || refAngles[1] != 0.0f || refAngles[2] != 0.0f) {
    Axis ref;
    AnglesToAxis(refAngles, ref);
    // Each component is the direction's share along one reference axis. Angles taken from the
    // result are therefore relative to the reference frame instead of the world.
    d[0] = Vec3Dot(dir, ref[0]);
    d[1] = Vec3Dot(dir, ref[1]);
    d[2] = Vec3Dot(dir, ref[2]);
  }
  float angles[3];
  VecToAngles(d, angles);
  *pitch = angles[0];
  *yaw = angles[1];
}

// The view angles in the frame of the reference angles.
void viewInReference(const AimAssistState& st, float pitch, float yaw, float* outPitch, float* outYaw) {
  const float* ref = st.ps.refAngles;
  // With no reference the angles pass through untouched, without the detour over a direction
  // vector.
  if (ref[0] == 0.0f && ref[1] == 0.0f && ref[2] == 0.0f) {
    *outPitch = pitch;
    *outYaw = yaw;
    return;
  }
  // The view goes through the same conversion as the direction to the target, so lockPitch and
  // lockTargetPitch are measured in one frame and can be subtracted.
  const float angles[3] = {pitch, yaw, 0.0f};
  float fwd[3];
  AngleVectors(angles, fwd, nullptr, nullptr);
  directionAngles(fwd, ref, outPitch, outYaw);
}

// ---- the gamepad's turn -----------------------------------------------------------

// The clamp of the linked view, per axis: its centre, half range and the
// resist zones on either side (the player state carries no zones yet, so
// the resistance stays off in play).
struct ViewClamp {
  bool clamped;
  float base[2];
  float range[2];
  float zonePositive[2];
  float zoneNegative[2];
};

ViewClamp viewClampOf(const PlayerState* ps) {
  ViewClamp c{};
  if (!ps) return c;
  // Only the two linked movement types limit the view; for others the centre and range are copied
  // but resistAxis ignores them.
  c.clamped = ps->pmType == PM_NORMAL_LINKED || ps->pmType == PM_DEAD_LINKED;
  for (int32_t a = 0; a < 2; ++a) {
    c.base[a] = ps->linkViewCenter[a];
    c.range[a] = ps->linkViewClamp[a];
  }
  return c;
}

// Weakens a push that drives the view toward the edge of its clamp. With centre 0, range 45, the
// view at 40 and a zone of 10, the distance left is 5 and the push is halved. At the edge it
// becomes 0; pushing away is measured against the opposite edge.
float resistAxis(float v, int32_t axis, float viewAngle, const ViewClamp& c) {
  const bool enabled = axis == 0 ? bval(dv.resistPitch, true) : bval(dv.resistYaw, true);
  // A range of 180 or more leaves the axis free to turn all the way round, so there is no edge to
  // resist.
  if (!enabled || !c.clamped || !(c.range[axis] < 180.0f)) return v;
  const float up = Dvar_GetFloatByName("player_view_pitch_up");
  const float down = Dvar_GetFloatByName("player_view_pitch_down");
  float distance;
  float zone;
  if (v > 0.0f) {
    float edge = wrap180(c.base[axis] + c.range[axis]);
    // Positive pitch looks down, so allowed pitch runs from -up to down. An edge outside those
    // limits is replaced by the player's own limit on the side being pushed toward.
    if (axis == 0 && (edge < -up || edge > down)) edge = down;
    distance = wrap180(edge - viewAngle);
    zone = wrap180(c.zonePositive[axis]);
  } else {
    float edge = wrap180(c.base[axis] - c.range[axis]);
    if (axis == 0 && (edge < -up || edge > down)) edge = -up;
    distance = wrap180(viewAngle - edge);
    zone = wrap180(c.zoneNegative[axis]);
  }
  // A view already past the edge counts as being at it, which keeps the scale from going negative
  // and turning the push around.
  distance = std::max(0.0f, distance);
  if (zone > distance && std::fabs(v) > fval(dv.resistThreshold, 0.01f))
    v *= std::clamp(distance / zone, 0.0f, 1.0f);
  return v;
}

void slowdownScales(const AimAssistState& st, int32_t lc, const AimWeaponValues& w, float* sp, float* sy) {
  *sp = *sy = 1.0f;
  const float ea = st.effectiveAds;
  // Values set through AimAssist_SetSlowdown replace the automatic slowdown completely: neither
  // the profile, the weapon nor a target under the crosshair is asked.
  if (st.slowdownSet) {
    *sp = lerp(st.slowdownHipPitch, st.slowdownAdsPitch, ea);
    *sy = lerp(st.slowdownHipYaw, st.slowdownAdsYaw, ea);
    return;
  }
  if (!profileSlowdown(lc) || (st.ps.viewLock & VIEW_LOCK_AIM_ASSIST_OFF)) return;
  if (st.ps.weaponState == WS_ASSIST_OFF_A || st.ps.weaponState == WS_ASSIST_OFF_B || !hasWeapon(st)) return;
  // Without ammo there is no slowdown. Turret and vehicle weapons are excused because hasAmmo is
  // counted on the carried weapon, not on the one being used.
  if (!(st.ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON) && !st.ps.hasAmmo) return;
  // With a target in the box the turn runs at 0.4 of its speed from the hip and 0.5 at full ADS;
  // halfway into ADS it is 0.45.
  if (findTarget(st, lerp(w.aimAssistRange, w.aimAssistRangeAds, ea), st.slowdownBox)) *sp = *sy = 0.4f + 0.1f * ea;
  if ((st.ps.weaponFlags & WF_OFFHAND_IN_USE) && w.weaponClass != WEAPCLASS_THROWINGKNIFE) *sp = 1.0f;
}

// Turns the stick into degrees for this frame: curve, axis fade, resistance, slowdown, speed, then
// a ramp. The result is added to the output angles, and the rates persist in the state for the
// next frame's ramp.
void updateTurnRates(AimAssistState* st, const AimInput* in, AimOutput* out, const AimWeaponValues& w) {
  const int32_t lc = in->localClientNum;
  float p = 0.0f;
  float y = 0.0f;
  float sp = 1.0f;
  float sy = 1.0f;
  // During a lunge the push stays 0, so both rates fall to 0 and updateMelee alone turns the view.
  if (st->meleeStage != 2) {
    // A push into a corner can be longer than 1, so its length is limited before the curve is
    // read. The curve's answer scales both axes alike and keeps the push's direction.
    const float l = std::clamp(std::sqrt(in->yawAxis * in->yawAxis + in->pitchAxis * in->pitchAxis), 0.0f, 1.0f);
    const float g = GraphFloat_GetValue(&graphs[AIM_ASSIST_STICK_GRAPH], l);
    p = g * in->pitchAxis;
    y = g * in->yawAxis;
    // The smaller axis fades as the push leans toward the other one, so a
    // push straight along one axis turns along it alone.
    if (std::fabs(p) < std::fabs(y))
      p *= 1.0f - (std::fabs(y) - std::fabs(p));
    else
      y *= 1.0f - (std::fabs(p) - std::fabs(y));
    const ClientGameState* cgs = CG_GetClientGameState(lc);
    const ViewClamp clamp = viewClampOf(cgs ? &cgs->predictedPlayerState : nullptr);
    p = resistAxis(p, 0, in->pitch, clamp);
    y = resistAxis(y, 1, in->yaw, clamp);
    slowdownScales(*st, lc, w, &sp, &sy);
  }
  const float sens = viewSensitivity(lc);
  const float ea = st->effectiveAds;
  // ADS blends between the two turn rates, and fovScale slows the turn as the view narrows. With
  // the defaults and no other scaling, half ADS gives 72.5 degrees per second of pitch.
  float pitchSpeed = lerp(fval(dv.turnPitch, 90.0f), fval(dv.turnPitchAds, 55.0f), ea) * st->fovScale * sp * sens;
  float yawSpeed = lerp(fval(dv.turnYaw, 260.0f), fval(dv.turnYawAds, 90.0f), ea) * st->fovScale * sy * sens;
  // A limit of 0 means no limit, not a standstill.
  if (in->pitchSpeedLimit != 0.0f) pitchSpeed = std::min(pitchSpeed, in->pitchSpeedLimit);
  if (in->yawSpeedLimit != 0.0f) yawSpeed = std::min(yawSpeed, in->yawSpeedLimit);
  // Sensitivity scales the acceleration as well as the speed, so it changes how fast the view
  // turns but not how long it takes to get there. From rest, 260 degrees per second at the default
  // 1200 takes about 0.22 seconds.
  const float accel = sens * fval(dv.accelTurnrateLerp, 1200.0f);
  const float wantPitch = std::fabs(p) * pitchSpeed;
  const float wantYaw = std::fabs(y) * yawSpeed;
  // Only a rise is ramped. A lower wanted rate is taken over at once, so easing off or releasing
  // the stick slows the view without lag.
  st->pitchRate = wantPitch > st->pitchRate ? ApproachValueLinear(wantPitch, st->pitchRate, accel, in->frameSeconds)
                                            : wantPitch;
  st->yawRate =
      wantYaw > st->yawRate ? ApproachValueLinear(wantYaw, st->yawRate, accel, in->frameSeconds) : wantYaw;
  out->pitch += st->pitchRate * in->frameSeconds * sign(p);
  out->yaw += st->yawRate * in->frameSeconds * sign(y);
  st->signedPitchRate = sign(p) * st->pitchRate;
  st->signedYawRate = sign(y) * st->yawRate;
}

// ---- auto-aim lock ------------------------------------------------------------------

void endLock(AimAssistState* st) {
  st->lockTarget = NO_ENTITY;
  st->lockActive = 0;
  st->lockPitch = st->lockTargetPitch = st->lockYaw = st->lockTargetYaw = 0.0f;
}

// Refreshes the angles from the eye to the target's aim point. False means the target is no longer
// in this frame's list, and the stored angles are left as they were.
bool updateLockTargetAngles(AimAssistState* st) {
  const AimTarget* t = listedTarget(*st, st->lockTarget);
  if (!t) return false;
  const float dir[3] = {t->aimPos[0] - st->eyeOrigin[0], t->aimPos[1] - st->eyeOrigin[1],
                        t->aimPos[2] - st->eyeOrigin[2]};
  directionAngles(dir, st->ps.refAngles, &st->lockTargetPitch, &st->lockTargetYaw);
  return true;
}

// Pulls the view onto a target when ADS begins. It searches on the press and for a short window
// after it, then turns at a fixed rate until the steps become tiny, the target is lost or ADS
// ends.
void updateAutoAim(AimAssistState* st, const AimInput* in, AimOutput* out, const AimWeaponValues& w) {
  const int32_t lc = in->localClientNum;
  if (!(in->buttons & BUTTON_ADS) || st->ps.akimbo || !profileAutoAim(lc) ||
      (st->ps.viewLock & VIEW_LOCK_AIM_ASSIST_OFF) || !hasWeapon(*st) || w.type == WEAPTYPE_RIOTSHIELD) {
    endLock(st);
    // Clearing the start time is what lets the next ADS press search again.
    st->lockStartTime = 0;
    return;
  }
  // A start time of 0 means that this press has not been handled yet. The first search runs even
  // in the air; the later ones need ground under the player and the window still open.
  const bool started = st->lockStartTime != 0;
  const bool search =
      !started || (st->ps.groundEntityNum != NO_ENTITY && st->ps.time - st->lockStartTime < AIM_ASSIST_LOCK_SEARCH_MS);
  if (search) {
    if (st->ps.weaponState < WS_RELOAD_FIRST || st->ps.weaponState > WS_RELOAD_LAST) {
      const AimTarget* t =
          findTarget(*st, w.autoAimRange * fval(dv.autoAimRangeScale, 1.0f), st->autoAimBox);
      // Once a lock holds a target, a different one ranking first does not take it over. Finding
      // the same target again restarts the lock's angles from the current view, so stick movement
      // during the window is taken into account.
      if (t && !(st->lockTarget != NO_ENTITY && st->lockTarget != t->entityNum)) {
        st->lockTarget = t->entityNum;
        st->lockActive = 1;
        viewInReference(*st, in->pitch, in->yaw, &st->lockPitch, &st->lockYaw);
        updateLockTargetAngles(st);
      }
    }
    // Stamped even if nothing was found or a reload blocked the search, so the window counts from
    // the press.
    if (!started) st->lockStartTime = st->ps.time;
  }
  if (!st->lockActive) return;
  if (!(st->ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON) && st->effectiveAds != 1.0f && !updateLockTargetAngles(st)) {
    endLock(st);
    return;
  }
  const float pitch = ApproachAngle(st->lockTargetPitch, st->lockPitch, AIM_ASSIST_LOCK_RATE, in->frameSeconds);
  const float yaw = ApproachAngle(st->lockTargetYaw, st->lockYaw, AIM_ASSIST_LOCK_RATE, in->frameSeconds);
  // Only this frame's step is added to the output, not the lock angle itself, so the player's own
  // turning from updateTurnRates stays in. AngleDelta keeps a step across the 180 degree seam
  // short.
  const float dPitch = AngleDelta(pitch, st->lockPitch);
  const float dYaw = AngleDelta(yaw, st->lockYaw);
  st->lockPitch = pitch;
  st->lockYaw = yaw;
  out->pitch += dPitch;
  out->yaw += dYaw;
  // Tiny steps on both axes mean the view has arrived. One axis alone is not enough, since the
  // other may still be turning.
  if (std::fabs(dPitch) < AIM_ASSIST_LOCK_SETTLED && std::fabs(dYaw) < AIM_ASSIST_LOCK_SETTLED) endLock(st);
}

// ---- melee lunge --------------------------------------------------------------------

void resetMelee(AimAssistState* st) {
  st->meleeStage = 0;
  st->meleeTarget = NO_ENTITY;
  st->meleePitch = st->meleeTargetPitch = st->meleeYaw = st->meleeTargetYaw = 0.0f;
}

bool entityIsRagdoll(int32_t entityNum) {
  if (!Dvar_GetBoolByName("ragdoll_enable")) return false;
  const ClientEntity* cent = CG_GetEntity(entityNum);
  const uint32_t type = cent ? cent->currentState.pos.trType : 0;
  return type >= 11 && type <= 13;
}

// The neck of an actor ("j_neck", else "j_spine4").
bool actorNeck(int32_t entityNum, float* out) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent || !cent->inUse || cent->currentState.eType != ET_ACTOR) return false;
  return CG_GetEntityTagWorldPos(entityNum, "j_neck", out) == 1 ||
         CG_GetEntityTagWorldPos(entityNum, "j_spine4", out) == 1;
}

// Picks a target on the melee press, waits for the weapon to enter a lunge state, then turns the
// view toward the target until that state ends. The player's own melee target is preferred over
// the one picked here.
void updateMelee(AimAssistState* st, const AimInput* in, AimOutput* out, const AimWeaponValues& w) {
  const uint32_t ws = st->ps.weaponState;
  if (!hasWeapon(*st) || ws == WS_ASSIST_OFF_A || ws == WS_ASSIST_OFF_B) {
    resetMelee(st);
    return;
  }
  // Only a fresh press counts, which is why both update functions store lastButtons after this has
  // run. A lunge under way or a melee charge blocks a new pick.
  if ((in->buttons & BUTTON_MELEE) && !(st->lastButtons & BUTTON_MELEE) && st->meleeStage != 2 &&
      !(st->ps.pmFlags & PMF_MELEE_CHARGE)) {
    const float range = st->ps.meleePerk ? AIM_ASSIST_PERK_MELEE_RANGE : w.meleeRange;
    if (const AimTarget* t = findTarget(*st, range, st->meleeBox)) {
      st->meleeStage = 1;
      st->meleeTarget = t->entityNum;
      // The turn starts from the view angles the target list was built with; later frames continue
      // from the stored angles.
      st->meleePitch = st->targetViewAngles[0];
      st->meleeYaw = st->targetViewAngles[1];
      st->meleeTargetPitch = st->meleeTargetYaw = 0.0f;
      if (!(st->ps.pmFlags & PMF_NO_MELEE_DISTANCE) && t->distSq > 0.0f) {
        const float d = std::sqrt(t->distSq) - AIM_ASSIST_MELEE_STOP;
        // The field is one byte wide, so the distance is capped before the cast: 300 becomes 255,
        // and 41.7 becomes 41. If the player already stands within the stopping distance, the
        // value copied from the input stays.
        if (d > 0.0f) out->meleeDistance = uint8_t(std::min(255.0f, d));
      }
      out->aimTarget = t->entityNum;
    } else {
      resetMelee(st);
    }
  }
  // The stage advances on the weapon state, not on the button, so a press that never becomes a
  // lunge does not turn the view.
  if (st->meleeStage == 1 && (ws == WS_LUNGE_START || ws == WS_LUNGE)) st->meleeStage = 2;
  if (st->meleeStage != 2) return;
  if (ws != WS_LUNGE_START && ws != WS_LUNGE) {
    resetMelee(st);
    return;
  }
  const uint16_t playerTarget = st->ps.meleeTarget;
  const bool playerTargetValid = playerTarget < NO_ENTITY;
  if (ws == WS_LUNGE || ws == WS_LUNGE_FOLLOW) {
    const ClientGameState* cgs = CG_GetClientGameState(in->localClientNum);
    // In WS_LUNGE the turn goes on only while the player has a melee target, his view is locked to
    // it and the target has not become a ragdoll; otherwise the lunge assist is dropped.
    const bool controls = cgs && BG_IsMeleeViewLocked(&cgs->predictedPlayerState, PMOVE_HANDLER_CLIENT);
    if (!playerTargetValid || !controls || entityIsRagdoll(playerTarget)) {
      resetMelee(st);
      return;
    }
  }
  if (!playerTargetValid && !listedTarget(*st, st->meleeTarget)) {
    resetMelee(st);
    return;
  }
  float point[3];
  // The aim point is tried in order: the neck of the player's melee target, the aim point of the
  // picked target if still listed, then that entity's neck.
  bool found = playerTargetValid && actorNeck(playerTarget, point);
  if (!found && st->meleeTarget != NO_ENTITY) {
    if (const AimTarget* t = listedTarget(*st, st->meleeTarget)) {
      std::memcpy(point, t->aimPos, sizeof(point));
      found = true;
    } else {
      found = actorNeck(st->meleeTarget, point);
    }
  }
  // With no point to look at, the turn pauses for this frame but the stage stays, so it can resume
  // on the next one.
  if (!found) return;
  // Measured from targetOrigin, not eyeOrigin, because AimAssist_AddViewOriginDelta moves only the
  // former along with the player between list updates.
  const float dir[3] = {point[0] - st->targetOrigin[0], point[1] - st->targetOrigin[1],
                        point[2] - st->targetOrigin[2]};
  float angles[3];
  VecToAngles(dir, angles);
  st->meleeTargetPitch = angles[0];
  st->meleeTargetYaw = angles[1];
  const float pitch = ApproachAngle(st->meleeTargetPitch, st->meleePitch, w.meleeTurnRate, in->frameSeconds);
  const float yaw = ApproachAngle(st->meleeTargetYaw, st->meleeYaw, w.meleeTurnRate, in->frameSeconds);
  // As with the lock, only the step is added. The rate comes from the weapon, so different weapons
  // can swing the view at different speeds.
  out->pitch += AngleDelta(pitch, st->meleePitch);
  out->yaw += AngleDelta(yaw, st->meleeYaw);
  st->meleePitch = pitch;
  st->meleeYaw = yaw;
}

// ---- lock-on tracking -------------------------------------------------------------

void updateTracking(AimAssistState* st, const AimInput* in, AimOutput* out, const AimWeaponValues& w) {
  const uint16_t previous = st->trackTarget;
  // Cleared before any test, so each early return below ends the track. The old number is kept
  // aside to give that target a chance to be held.
  st->trackTarget = NO_ENTITY;
  if (!profileLockon(in->localClientNum)) return;
  if ((st->ps.weaponFlags & WF_OFFHAND_IN_USE) && w.weaponClass != WEAPCLASS_THROWINGKNIFE) return;
  // The lock and the lunge take precedence. This sees their state of the same frame because
  // AimAssist_UpdateGamepad runs them before the tracking.
  if ((st->ps.viewLock & VIEW_LOCK_AIM_ASSIST_OFF) || st->lockActive || st->meleeStage == 2) return;
  // Tracking needs some input from the player. Strafing counts too, so moving sideways past a
  // target is enough without touching the look stick.
  if (std::fabs(in->pitchAxis) < AIM_ASSIST_TRACK_DEADZONE && std::fabs(in->yawAxis) < AIM_ASSIST_TRACK_DEADZONE &&
      std::fabs(in->sideAxis) < AIM_ASSIST_TRACK_DEADZONE)
    return;
  if (!hasWeapon(*st)) return;
  const float range = lerp(w.aimAssistRange, w.aimAssistRangeAds, st->effectiveAds);
  const AimTarget* t = listedTarget(*st, previous);
  // The previous target is kept as long as it stays in range and in the box, even if another now
  // ranks higher. This stops the assist from hopping between two targets close together.
  if (!t || t->distSq > range * range || !overlaps(*t, st->trackingBox)) t = findTarget(*st, range, st->trackingBox);
  // A distance of 0 would make the division for the rates fail.
  if (!t || !(t->distSq > 0.0f)) return;
  st->trackTarget = t->entityNum;
  // Sideways speed over distance gives radians per second; the pi here and the 180 below turn that
  // into degrees. A target crossing at 100 units per second, 500 units away, moves 0.2 radians or
  // about 11.5 degrees per second, of which about 6.9 are followed.
  const float d = std::sqrt(t->distSq) * std::numbers::pi_v<float>;
  // Taken relative to the ground's motion, so that player and target riding the same mover do not
  // cause a turn.
  const float rel[3] = {t->velocity[0] - st->ps.groundVelocity[0], t->velocity[1] - st->ps.groundVelocity[1],
                        t->velocity[2] - st->ps.groundVelocity[2]};
  const float up = Vec3Dot(rel, st->viewAxis[2]);
  const float side = Vec3Dot(rel, st->viewAxis[1]);
  const float pitchRate = wrap180(st->ps.groundAngularVelocity[0]) + up / d * 180.0f;
  const float yawRate = side / d * 180.0f - wrap180(st->ps.groundAngularVelocity[1]);
  // Subtracted because positive pitch looks down while the rate grows with upward motion. Yaw
  // grows to the left, as does the side component, so it is added. In both cases the ground's own
  // turning is countered.
  out->pitch -= TRACK_FOLLOW * pitchRate * in->clientFrameSeconds;
  out->yaw += TRACK_FOLLOW * yawRate * in->clientFrameSeconds;
}

// ---- the shared steps -------------------------------------------------------------

void updateScreenBoxes(AimAssistState* st, const AimWeaponValues& w) {
  float scaleToReal[2];
  float viewport[2];
  viewPlacement(0, scaleToReal, viewport);
  st->viewportWidth = viewport[0];
  st->viewportHeight = viewport[1];
  // Virtual pixels become shares of the viewport. With the default 640 by 480 and a scale of 1,
  // the slowdown box has half extents of 90 / 640 = 0.14 and 90 / 480 = 0.19. An empty viewport
  // gives empty boxes instead of a division by zero.
  const float sx = viewport[0] > 0.0f ? scaleToReal[0] / viewport[0] : 0.0f;
  const float sy = viewport[1] > 0.0f ? scaleToReal[1] / viewport[1] : 0.0f;
  st->slowdownBox = {SLOWDOWN_BOX * sx, SLOWDOWN_BOX * sy};
  st->autoAimBox = {AUTO_AIM_BOX_X * sx * st->zoomScale, AUTO_AIM_BOX_Y * sy * st->zoomScale};
  st->meleeBox = {w.meleeBoxWidth * sx * st->zoomScale, w.meleeBoxHeight * sy * st->zoomScale};
  st->trackingBox = {TRACKING_BOX * sx, TRACKING_BOX * sy};
}

// Steps 1-3 of both updates; null when aim assist is off.
AimAssistState* beginUpdate(const AimInput* in, AimOutput* out, AimWeaponValues* w) {
  // The input is copied through before anything can return, so with aim assist off the caller gets
  // its own angles back. Later steps add to these values.
  out->pitch = in->pitch;
  out->yaw = in->yaw;
  out->aimTarget = in->aimTarget;
  out->meleeDistance = in->meleeDistance;
  AimAssistState* st = stateOf(in->localClientNum);
  if (!st || !st->enabled) return nullptr;
  *w = weaponValues(*st, in->localClientNum);
  updateScreenBoxes(st, *w);
  st->effectiveAds = st->ps.adsFraction;
  // On a turret or vehicle weapon the button alone decides: holding it counts as full ADS whatever
  // adsFraction says.
  if ((st->ps.eFlags & EF_TURRET_OR_VEHICLE_WEAPON) && (in->buttons & BUTTON_ADS)) st->effectiveAds = 1.0f;
  return st;
}

void snapshotPlayer(AimAssistState* st, const PlayerState* ps, const float* groundVelocity,
                    const float* groundAngularVelocity, float frameSeconds) {
  AimPlayerSnapshot& s = st->ps;
  // Starts from empty, so nothing of the previous frame's snapshot survives in a field not filled
  // below.
  s = AimPlayerSnapshot{};
  s.weapon = ps->weapon;
  // While the player uses an entity's weapon, the ranges and classes are looked up for that weapon
  // instead of the carried one.
  if ((ps->eFlags & EF_USES_ENTITY_WEAPON) != 0) s.weapon = CG_GetUsedEntityWeapon(ps);
  s.weaponState = ps->weaponHands[0].weaponState;
  s.weaponFlags = ps->weaponFlags;
  s.meleeTarget = ps->meleeChargeEnt;
  s.pmFlags = ps->pmFlags;
  s.eFlags = ps->eFlags;
  s.adsFraction = ps->adsFraction;
  s.frameSeconds = frameSeconds;
  s.groundEntityNum = ps->groundEntityNum;
  s.time = ps->commandTime;
  for (int32_t k = 0; k < 3; ++k) {
    // Null velocities mean standing on nothing that moves.
    s.groundVelocity[k] = groundVelocity ? groundVelocity[k] : 0.0f;
    s.groundAngularVelocity[k] = groundAngularVelocity ? groundAngularVelocity[k] : 0.0f;
  }
  s.meleePerk = BG_HasPerk(ps, PERK_MELEE_RANGE) ? 1 : 0;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  s.hasAmmo = BG_GetWeaponIndex(ps->weapon) != 0 && BG_GetTotalAmmo(ps, ps->weapon, alt) > 0 ? 1 : 0;
  s.akimbo = AimAssist_IsAkimbo(ps) ? 1 : 0;
}

void clearState(AimAssistState* st) {
  std::memset(st, 0, sizeof(*st));
  st->fovScale = st->zoomScale = 1.0f;
  // After the memset these slots would name entity 0, which is a real number, so they are set to
  // "none" explicitly. The scales must be 1 for the same reason: 0 would stop the turn and empty
  // the boxes.
  st->lockTarget = st->meleeTarget = st->trackTarget = NO_ENTITY;
}

}  // namespace

// Null removes the hooks and brings back the neutral answers of the wrappers above. The struct is
// copied, so the caller's need not outlive the call.
void AimAssist_SetShellHooks(const AimAssistShellHooks* hooks) { shellHooks = hooks ? *hooks : AimAssistShellHooks{}; }
void AimAssist_SetWeaponValuesFunc(AimWeaponValuesFunc func) { weaponValuesFunc = func; }

namespace {
const HookRecordRegistration AIM_ASSIST_SHELL_HOOKS_RECORD{
    "AimAssistShellHooks", [] { return hookRecord(&shellHooks); },
    HOOK_MEMBERS(AimAssistShellHooks,
                 HOOK_NEEDED(viewSensitivity),
                 HOOK_NEEDED(autoAim),
                 HOOK_NEEDED(lockon),
                 HOOK_NEEDED(slowdown),
                 HOOK_NEEDED(viewPlacement))};
const HookRecordRegistration AIM_ASSIST_SET_WEAPON_VALUES_FUNC_RECORD{
    "AimAssist_SetWeaponValuesFunc", [] { return hookRecord(&weaponValuesFunc); },
    HOOK_POINTER(decltype(weaponValuesFunc), func, HOOK_USE_SEAM)};
}  // namespace

void AimAssist_GetWeaponValues(uint32_t weapon, bool alternate, const PlayerState* ps, AimWeaponValues* out) {
  (weaponValuesFunc ? weaponValuesFunc : definitionValues)(weapon, alternate, ps, out);
}

void AimAssist_RegisterDvars() {
  dv.autoAimRangeScale = Dvar_RegisterFloat("aim_autoAimRangeScale", 1.0f, 0.0f, 2.0f, 68);
  dv.turnPitch = Dvar_RegisterFloat("aim_turnrate_pitch", 90.0f, 0.0f, 1080.0f, 64);
  dv.turnPitchAds = Dvar_RegisterFloat("aim_turnrate_pitch_ads", 55.0f, 0.0f, 1080.0f, 64);
  dv.turnYaw = Dvar_RegisterFloat("aim_turnrate_yaw", 260.0f, 0.0f, 1080.0f, 64);
  dv.turnYawAds = Dvar_RegisterFloat("aim_turnrate_yaw_ads", 90.0f, 0.0f, 1080.0f, 64);
  dv.accelTurnrateLerp = Dvar_RegisterFloat("aim_accel_turnrate_lerp", 1200.0f, 0.0f, 4000.0f, 64);
  dv.resistPitch = Dvar_RegisterBool("aim_resist_pitch_enabled", true, 4);
  dv.resistYaw = Dvar_RegisterBool("aim_resist_yaw_enabled", true, 4);
  dv.resistThreshold = Dvar_RegisterFloat("aim_resist_view_threshold", 0.01f, 0.0f, 1.0f, 4);
}

// Leaves the client disabled: the state is all zero, and updates pass the input through until
// AimAssist_Reset enables it. The curves are loaded here, not on the reset.
void AimAssist_Init(int32_t localClientNum) {
  AimAssistState* st = stateOf(localClientNum);
  if (!st) return;
  std::memset(st, 0, sizeof(*st));
  for (int32_t i = 0; i < AIM_ASSIST_GRAPH_COUNT; ++i) {
    char name[64];
    std::snprintf(name, sizeof(name), "aim_assist/view_input_%d.graph", i);
    GraphFloat_Load(&graphs[i], name, 1.0f);
  }
}

// Switches aim assist on with a fresh state. Any lock, lunge, track, scripted slowdown and
// remembered target positions are gone afterwards.
void AimAssist_Reset(int32_t localClientNum, const PlayerState* ps) {
  AimAssistState* st = stateOf(localClientNum);
  if (!st) return;
  clearState(st);
  st->enabled = 1;
  float scaleToReal[2];
  float viewport[2];
  viewPlacement(localClientNum, scaleToReal, viewport);
  st->viewportWidth = viewport[0];
  st->viewportHeight = viewport[1];
  if (ps) snapshotPlayer(st, ps, nullptr, nullptr, 0.0f);
}

void AimAssist_UpdatePlayerState(int32_t localClientNum, const PlayerState* ps, const float* groundVelocity,
                                 const float* groundAngularVelocity) {
  AimAssistState* st = stateOf(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!st || !ps) return;
  // frameTime is in milliseconds: 16 becomes 0.016 seconds. Without a game state it is 0, which
  // the velocity calculation in AimAssist_UpdateTargets checks for.
  snapshotPlayer(st, ps, groundVelocity, groundAngularVelocity, cgs ? float(cgs->frameTime) / 1000.0f : 0.0f);
}

// Rebuilds the sorted list for this view. The player snapshot must be taken first, since its
// ground entity and frame time decide how target velocities are found, and the projection must be
// ready before any rectangle is computed.
void AimAssist_UpdateTargets(int32_t localClientNum, const float* targetOrigin, const float* eyeOrigin,
                             const float* viewAngles, float tanHalfFovX, float tanHalfFovY) {
  AimAssistState* st = stateOf(localClientNum);
  if (!st) return;
  std::memcpy(st->targetOrigin, targetOrigin, sizeof(st->targetOrigin));
  std::memcpy(st->eyeOrigin, eyeOrigin, sizeof(st->eyeOrigin));
  std::memcpy(st->targetViewAngles, viewAngles, sizeof(st->targetViewAngles));
  AnglesToAxis(viewAngles, st->viewAxis);
  const dvar* fov = localClientNum == 0 ? cg_dvars.cg_fov : cg_dvars.cg_fov1;
  const float fovDegrees = fval(fov, 65.0f);
  const float fovScaleDvar = fval(Dvar_FindVar("cg_fovScale"), 1.0f);
  if (tanHalfFovY > 0.0f) {
    // The two scales run in opposite directions. At 65 degrees with a 4:3 view both are 1;
    // narrowing the view until tanHalfFovY is halved makes fovScale 0.5, which slows the turn, and
    // zoomScale 2, which enlarges the lock and melee boxes.
    st->fovScale = tanHalfFovY / (std::tan(65.0f * fovScaleDvar * 0.5f * DEG_TO_RAD) * 0.75f);
    st->zoomScale = std::tan(fovDegrees * 0.5f * DEG_TO_RAD) * 0.75f / tanHalfFovY;
  }
  buildViewProjection(st, tanHalfFovX, tanHalfFovY);
  st->targetCount = 0;
  GAimTarget list[G_MAX_AIM_TARGETS];
  int32_t count = 0;
  G_GetAimTargets(localClientNum, list, &count);
  // Distances are measured from the player's view origin, while the projection uses the eye passed
  // in; that eye is the starting value here.
  float viewOrigin[3] = {eyeOrigin[0], eyeOrigin[1], eyeOrigin[2]};
  if (const ClientGameState* cgs = CG_GetClientGameState(localClientNum))
    CG_GetPlayerViewOrigin(localClientNum, &cgs->predictedPlayerState, viewOrigin);
  for (int32_t i = 0; i < count && i < G_MAX_AIM_TARGETS; ++i) {
    const GAimTarget& g = list[i];
    const ClientEntity* cent = CG_GetEntity(g.entityNum);
    if (!cent || !cent->inUse) continue;
    AimTarget t{};
    t.entityNum = uint16_t(g.entityNum);
    if (!screenRect(*st, g, &t)) continue;
    if (st->ps.groundEntityNum != NO_ENTITY && st->targetPrevValid[i]) {
      // Velocity is the distance moved since the recorded position over the frame time: 5 units in
      // 0.05 seconds is 100 units per second. A frame time of 0 gives no velocity instead of a
      // division by zero.
      for (int32_t k = 0; k < 3; ++k)
        t.velocity[k] = st->ps.frameSeconds != 0.0f
                            ? (cent->lerpOrigin[k] - st->targetPrevPos[i][k]) / st->ps.frameSeconds
                            : 0.0f;
    } else {
      std::memcpy(t.velocity, g.velocity, sizeof(t.velocity));
      CG_UpdateAimTargetVelocity(localClientNum, g.entityNum, CG_GetClientGameState(localClientNum), t.velocity);
    }
    t.isActor = cent->currentState.eType == ET_ACTOR ? 1 : 0;
    if (t.isActor) {
      const int32_t found = CG_GetEntityTagWorldPos(g.entityNum, "j_spine4", t.aimPos);
      // A negative answer just leaves the actor out of this frame's list, whereas 0 means the tag
      // is missing and is raised as an error.
      if (found < 0) continue;
      if (found == 0)
        Com_Error(ERR_DROP, "\x1f" "AimAssist_GetTagPos: Cannot find tag [%s] on entity %i.\n", "j_spine4",
                  g.entityNum);
    } else {
      std::memcpy(t.aimPos, g.centre, sizeof(t.aimPos));
    }
    float d[3];
    for (int32_t k = 0; k < 3; ++k) d[k] = t.aimPos[k] - viewOrigin[k];
    t.distSq = Vec3Dot(d, d);
    // The centre of the visible, clamped rectangle. The crosshair is at 0, so the squares of the
    // centre add up to the squared screen distance used for sorting.
    const float cx = (t.minX + t.maxX) * 0.5f;
    const float cy = (t.minY + t.maxY) * 0.5f;
    t.screenDistSq = cy * cy + cx * cx;
    insertSorted(st, t);
  }
}

void AimAssist_RecordTargetPosition(int32_t entityNum) {
  AimAssistState* st = stateOf(0);
  const ClientEntity* cent = CG_GetEntity(entityNum);
  // Nothing is recorded before the reset has enabled aim assist, nor for an entity that the client
  // does not have.
  if (!CG_GetClientGameState(0) || !st->enabled || !cent) return;
  GAimTarget list[G_MAX_AIM_TARGETS];
  int32_t count = 0;
  G_GetAimTargets(0, list, &count);
  for (int32_t i = 0; i < count && i < G_MAX_AIM_TARGETS; ++i) {
    if (list[i].entityNum != entityNum) continue;
    std::memcpy(st->targetPrevPos[i], cent->lerpOrigin, sizeof(st->targetPrevPos[i]));
    st->targetPrevValid[i] = 1;
    return;
  }
}

void AimAssist_AddViewOriginDelta(int32_t localClientNum) {
  AimAssistState* st = stateOf(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!st || !cgs) return;
  // Carries the melee origin along with the change in the base view origin, so a lunge keeps
  // aiming from where the player is now.
  for (int32_t k = 0; k < 3; ++k) st->targetOrigin[k] += cgs->baseViewOrigin[k] - cgs->prevBaseViewOrigin[k];
}

// The order matters: the lock and the lunge add to the turned angles, and the tracking checks
// whether either of them is active. lastButtons comes last, since updateMelee compares against the
// previous frame's buttons.
void AimAssist_UpdateGamepad(const AimInput* input, AimOutput* output) {
  AimWeaponValues w{};
  AimAssistState* st = beginUpdate(input, output, &w);
  if (!st) return;
  updateTurnRates(st, input, output, w);
  updateAutoAim(st, input, output, w);
  updateMelee(st, input, output, w);
  updateTracking(st, input, output, w);
  st->lastButtons = input->buttons;
}

// The mouse gets the lunge but no turn rates, lock or tracking. Slowdown for it is applied
// separately in AimAssist_ScaleMouseInput.
void AimAssist_UpdateMouse(const AimInput* input, AimOutput* output) {
  AimWeaponValues w{};
  AimAssistState* st = beginUpdate(input, output, &w);
  if (!st) return;
  updateMelee(st, input, output, w);
  st->lastButtons = input->buttons;
}

// Only values set through AimAssist_SetSlowdown affect the mouse. Horizontal movement takes the
// yaw scale and vertical the pitch scale; hip 0.5 and ADS 0.3 at half ADS give 0.4. The ADS
// fraction is the one from the last update.
void AimAssist_ScaleMouseInput(int32_t localClientNum, float* dx, float* dy) {
  const AimAssistState* st = stateOf(localClientNum);
  if (!st || !st->enabled || !st->slowdownSet) return;
  *dx *= lerp(st->slowdownHipYaw, st->slowdownAdsYaw, st->effectiveAds);
  *dy *= lerp(st->slowdownHipPitch, st->slowdownAdsPitch, st->effectiveAds);
}

void AimAssist_SetSlowdown(int32_t localClientNum, float hipPitch, float hipYaw, float adsPitch, float adsYaw) {
  AimAssistState* st = stateOf(localClientNum);
  if (!st) return;
  st->slowdownSet = 1;
  st->slowdownHipPitch = hipPitch;
  st->slowdownHipYaw = hipYaw;
  st->slowdownAdsPitch = adsPitch;
  st->slowdownAdsYaw = adsYaw;
}

// The array holds hip pitch, hip yaw, ADS pitch and ADS yaw, in that order.
void AimAssist_SetSlowdown(int32_t localClientNum, const float* values) {
  AimAssist_SetSlowdown(localClientNum, values[0], values[1], values[2], values[3]);
}

void AimAssist_ClearSlowdown(int32_t localClientNum) {
  // The four scales stay stored but are not read while the flag is 0.
  if (AimAssistState* st = stateOf(localClientNum)) st->slowdownSet = 0;
}

void AimAssist_ForgetEntity(int32_t localClientNum, int32_t entityNum) {
  AimAssistState* st = stateOf(localClientNum);
  if (!st) return;
  // Only the names are cleared; the stages and angles are left for the next update, which will no
  // longer find the target in the list.
  for (uint16_t* slot : {&st->lockTarget, &st->meleeTarget, &st->trackTarget})
    if (*slot == entityNum) *slot = NO_ENTITY;
}

void AimAssist_SaveRestore(int32_t localClientNum, MemFile* file) {
  AimAssistState* st = stateOf(localClientNum);
  if (!st || !file) return;
  // The order and sizes of these calls are the layout in the file, so saving and restoring must
  // keep to the same sequence. Locks, lunges and tracks are not part of it.
  file->byteFunc(file, 4, &st->lastButtons);
  file->byteFunc(file, 1, &st->slowdownSet);
  file->byteFunc(file, 4, &st->slowdownHipPitch);
  file->byteFunc(file, 4, &st->slowdownHipYaw);
  file->byteFunc(file, 4, &st->slowdownAdsPitch);
  file->byteFunc(file, 4, &st->slowdownAdsYaw);
}

// The angles are relative to the player's reference angles when those are set, and 0 while no lock
// is running.
void AimAssist_GetLockAngles(int32_t localClientNum, float* pitch, float* yaw) {
  const AimAssistState* st = stateOf(localClientNum);
  *pitch = st ? st->lockPitch : 0.0f;
  *yaw = st ? st->lockYaw : 0.0f;
}

// Degrees per second of the stick's turn as of the last gamepad update; what the lock, the lunge
// and the tracking add is not included.
void AimAssist_GetTurnRates(int32_t localClientNum, float* pitch, float* yaw) {
  const AimAssistState* st = stateOf(localClientNum);
  *pitch = st ? st->signedPitchRate : 0.0f;
  *yaw = st ? st->signedYawRate : 0.0f;
}

bool AimAssist_IsAkimbo(const PlayerState* ps) {
  if (BG_GetWeaponIndex(ps->weapon) == 0) return false;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  // Shield-like weapons do not count even while the dual wield flag is set. A true result blocks
  // the auto-aim lock.
  return !BG_WeaponIsShieldLike(ps->weapon, alt) && ps->dualWieldActive == 1;
}

// Gives callers the same ordering and size limit that the frame's own list uses.
void AimAssist_InsertTarget(AimAssistState* state, const AimTarget& target) { insertSorted(state, target); }

AimAssistState* AimAssist_GetState(int32_t localClientNum) { return stateOf(localClientNum); }

const GraphFloat* AimAssist_GetGraph(int32_t index) {
  return index >= 0 && index < AIM_ASSIST_GRAPH_COUNT ? &graphs[index] : nullptr;
}

// ---- the client game's entry points ------------------------------------------------

void CG_AimAssistForgetEntity(int32_t entityNum) { AimAssist_ForgetEntity(0, entityNum); }

void CG_AimAssistUpdateTarget(int32_t, int32_t entityNum) { AimAssist_RecordTargetPosition(entityNum); }

// The frame's step: the player snapshot, then the targets seen from the
// view the frame computed (nothing before the player's spawn reset aim
// assist: no list is read while it is off).
void CG_UpdateAimAssist(int32_t localClientNum) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const AimAssistState* st = stateOf(localClientNum);
  if (!cgs || !st || !st->enabled) return;
  // The prediction's view of the player's motion: on a mover, what the
  // mover gives him.
  const CgPredictionState* p = CG_GetPredictionState(localClientNum);
  AimAssist_UpdatePlayerState(localClientNum, &cgs->predictedPlayerState, p ? p->effectiveVelocity : nullptr,
                              p ? p->moverAngularVelocity : nullptr);
  const ViewDefinition& view = cgs->refdef;
  // The same origin serves as both the melee origin and the eye. They part only when
  // AimAssist_AddViewOriginDelta moves the first one afterwards.
  AimAssist_UpdateTargets(localClientNum, view.origin, view.origin, cgs->viewAngles, view.tanHalfFovX,
                          view.tanHalfFovY);
}
