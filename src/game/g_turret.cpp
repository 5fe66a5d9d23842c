// The turret code's answers to the AI's turret use.
#include "game/g_turret.h"

#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "collision/cm_contents.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_traces.h"
#include "game/g_weapon.h"
#include "script/scr_const_strings.h"
#include "script/scr_stringlist.h"

namespace {

// Answers whether a turret can aim at something and who may use it, and keeps the fixed pool of
// records that turret entities point into. Turret_InitRecord links an entity and a record in both
// directions; functions that need the record return early when the entity's pointer is null. Aim
// is held as pitch and yaw relative to the entity's own angles, so the snap step reuses the point
// test and then clamps its result. State changes go out as notifies: the helper interns the name,
// sends it and drops the reference it took.
void notify(GameEntity* ent, const char* name) {
  const ScrString s = ScrString_Intern(name, 0);
  Scr_Notify(ent, s, 0);
  ScrString_RemoveRefToString(s);
}

bool inside(float value, const float* limits) { return value >= limits[0] && value <= limits[1]; }

}  // namespace

bool Turret_CanAimAtPoint(const GameEntity* turret, const float* point, float* outAim) {
  // Zeroed before the record test, so a caller that ignores the result reads 0, 0 for an entity
  // without a record.
  outAim[0] = outAim[1] = 0.0f;
  const TurretInfo* info = turret->turret;
  if (!info) return false;
  float dir[3], angles[3];
  Vec3Sub(point, turret->currentOrigin, dir);
  VecToAnglesSigned(dir, angles);
  // The limits are relative to the turret's facing, so that facing is taken out first: a point at
  // yaw 100 from a turret at yaw 90 gives 10.
  outAim[0] = AngleDelta(angles[0], turret->currentAngles[0]);
  outAim[1] = AngleDelta(angles[1], turret->currentAngles[1]);
  return inside(outAim[0], info->pitchLimits) && inside(outAim[1], info->yawLimits);
}

bool Turret_CanAimAtEntity(const GameEntity* turret, const GameEntity* target, float* outAim, float* outTarget) {
  Vec3Copy(target->absMidPoint, outTarget);
  return Turret_CanAimAtPoint(turret, outTarget, outAim);
}

bool Turret_AcceptUser(const GameEntity* turret, const GameEntity* actor) {
  if (!turret->turret) return false;
  // The owner is stored as entity number + 1, so actor 5 matches owner 6 and 0 stays free to mean
  // nobody. This test comes first because the tests below would refuse the AI user the turret
  // already has.
  if (turret->turretOwner == actor->number + 1u) return true;
  if (turret->aiUser || (turret->turret->flags & TURRET_FLAG_AI_MANNED)) return false;
  return turret->turretOwner == 0;
}

void Turret_ResetFireState(GameEntity* turret) {
  TurretInfo* info = turret->turret;
  if (!info) return;
  info->targetHandle = 0;
  info->flags &= ~(TURRET_FLAG_TARGET_LOCKED | TURRET_FLAG_TARGET_VISIBLE);
  // Sent while fireState still holds the old state, though the target is already forgotten. A
  // reset of an idle turret sends nothing but still stamps the time.
  if (info->fireState != TURRET_FIRE_IDLE) notify(turret, "turretstatechange");
  info->fireState = TURRET_FIRE_IDLE;
  info->fireStateTime = G_GetTime();
}

void Turret_ReleaseUser(GameEntity* turret) {
  const uint8_t was = turret->aiUser;
  // Cleared before the notify, so anything that reacts to it finds the turret without an AI user.
  // A value other than 1 is cleared silently.
  turret->aiUser = 0;
  if (was == 1) notify(turret, "turret_deactivate");
}

// ---- the records and the turret's own steps -------------------------------

namespace {

TurretInfo g_turretRecords[TURRET_MAX_RECORDS];

// Records are not handed back by a call: one becomes free as soon as its holder is unused or
// points elsewhere. The holder is dereferenced here, so entity storage must outlive the records.
bool recordFree(const TurretInfo& rec) {
  return !rec.holder || !rec.holder->inUse || rec.holder->turret != &rec;
}

// The drop-pitch search: 3-degree steps, at most 30 of them.
constexpr float DROP_PITCH_STEP = 3.0f;
// Steps run from 0 to 29, so the steepest pitch tried is 29 * 3 = 87 degrees.
constexpr int32_t DROP_PITCH_STEPS = 30;

float clampTo(float v, const float* limits) { return v < limits[0] ? limits[0] : v > limits[1] ? limits[1] : v; }

}  // namespace

bool Turret_InitRecord(GameEntity* ent, const char* turretInfoName) {
  for (TurretInfo& rec : g_turretRecords) {
    if (!recordFree(rec)) continue;
    rec = TurretInfo{};
    rec.holder = ent;
    rec.team = TURRET_TEAM_SPAWN;
    rec.fraction = 1.0f;
    // Completes the two-way link recordFree checks. The entity must also be in use, or the record
    // still counts as free and the next call may hand it out again.
    ent->turret = &rec;
    ent->turretEntityNums[0] = ent->turretEntityNums[1] = ENTITYNUM_NONE;
    ent->turretEventTime = 0;
    ent->turretEventFraction = 0;
    ent->turretEntityFlag = 0;
    ent->weapon = turretInfoName && turretInfoName[0] ? G_GetWeaponForName(turretInfoName) : 0;
    return true;
  }
  return false;
}

int32_t Turret_FreeRecordCount() {
  int32_t n = 0;
  for (const TurretInfo& rec : g_turretRecords) n += recordFree(rec) ? 1 : 0;
  return n;
}

void Turret_SetDropPitch(GameEntity* turret, float pitch) {
  TurretInfo* info = turret->turret;
  if (!info) return;
  info->dropPitch = pitch;
  if (!(info->flags & TURRET_FLAG_KEEP_PITCH)) info->aimAngles[0] = pitch;
}

bool Turret_ComputeDropPitch(GameEntity* turret) {
  TurretInfo* info = turret->turret;
  if (!info) return false;
  float butt[3], aim[3];
  if (!G_DObjGetWorldTagPos(turret, scr_const.tag_butt, butt) || !G_DObjGetWorldTagPos(turret, scr_const.tag_aim, aim))
    return false;
  float dir[3], angles[3];
  Vec3Sub(aim, butt, dir);
  // The traces reach exactly as far as the distance between the two tags.
  const float length = Vec3Length(dir);
  VecToAngles(dir, angles);
  float pitch = 0.0f;
  for (int32_t step = 0; step < DROP_PITCH_STEPS; ++step) {
    pitch = DROP_PITCH_STEP * static_cast<float>(step);
    // Each step starts from the original angles and adds the whole pitch, so no error builds up
    // from step to step.
    const float stepped[3] = {angles[0] + pitch, angles[1], angles[2]};
    float forward[3], end[3];
    AngleVectors(stepped, forward, nullptr, nullptr);
    Vec3Mad(butt, length, forward, end);
    TraceResult trace;
    G_Trace(&trace, butt, end, turret->number, static_cast<int32_t>(CONTENTS_SOLID));
    if (trace.fraction < 1.0f) break;
  }
  // Blocked at step 4 with the gun at -5, this gives 12 - 5 = 7. If nothing blocks, the last pitch
  // tried, 87, is used.
  info->dropPitch = pitch + info->aimAngles[0];
  return true;
}

void Turret_SnapToTarget(GameEntity* turret) {
  TurretInfo* info = turret->turret;
  if (!info) return;
  const GameEntity* target = info->targetHandle ? G_GetEntity(info->targetHandle - 1) : nullptr;
  if (target && target->inUse) {
    float point[3], aim[2];
    Vec3Add(target->currentOrigin, info->targetOffset, point);
    // The result is ignored on purpose: the aim is written even when it lies outside the arcs, and
    // the clamps below bring it to the nearest limit.
    Turret_CanAimAtPoint(turret, point, aim);
    info->aimAngles[0] = clampTo(aim[0], info->pitchLimits);
    info->aimAngles[1] = clampTo(aim[1], info->yawLimits);
  }
  info->flags |= TURRET_FLAG_SNAPPED;
}

void Turret_ApplyOwner(GameEntity* turret, GameEntity* owner) {
  TurretInfo* info = turret->turret;
  if (!info || !owner || !owner->inUse || !owner->sentient) return;
  const int32_t team = owner->sentient->team;
  if (team >= TURRET_TEAM_AXIS && team <= TURRET_TEAM_TEAM3) info->team = team;
}

void Turret_FinishPlacement(GameEntity* turret) {
  // Local copies, so the setters are not handed pointers into the entity they are changing.
  const float origin[3] = {turret->currentOrigin[0], turret->currentOrigin[1], turret->currentOrigin[2]};
  const float angles[3] = {turret->currentAngles[0], turret->currentAngles[1], turret->currentAngles[2]};
  G_SetOrigin(turret, origin);
  G_SetAngle(turret, angles);
  turret->contents |= CONTENTS_SOLID;
  G_LinkEntity(turret);
}
