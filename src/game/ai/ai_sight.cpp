// Sight: eye, field of view, sight traces and the visibility checks.
#include "game/ai/ai_sight.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_entity_state.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "game/ai/actor.h"
#include "game/ai/ai_perception.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "game/g_traces.h"
#include "game/g_turret.h"
#include "script/scr_const_strings.h"

namespace {

// Answers whether an actor can see a point or an entity, and whether it has a clear shot. A check
// takes a start point (eye or turret), tests distance and view cone with Actor_IsInFov, and only
// then spends a trace in Actor_SightTrace. Actor_CanSeeEntityEx also writes results into the
// knowledge records through Actor_RecordVisibility, and the cached queries read those records to
// avoid new traces. Eye, muzzle and clear-shot results are kept in ActorPerception, stamped with
// the level time. The muzzle comes from a hook installed with AI_SetSightHooks.
const AiSightHooks NO_SIGHT_HOOKS{};
// Never null, so the struct can be read without a check; a member of it may still be null.
const AiSightHooks* g_sightHooks = &NO_SIGHT_HOOKS;

float lenSq3(const float* a) { return Vec3Dot(a, a); }
void sub3(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
float distSq3(const float* a, const float* b) {
  float d[3];
  sub3(a, b, d);
  return lenSq3(d);
}

// A null entity becomes ENTITYNUM_NONE, which lets callers pass an optional entity to a trace.
int32_t entNum(const GameEntity* ent) { return ent ? static_cast<int32_t>(ent->number) : ENTITYNUM_NONE; }

// One sight trace with a zero box past the two entities: true when blocked.
bool traceBlocked(const float* start, const float* end, int32_t pass0, int32_t pass1, int32_t mask) {
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  int32_t hit = 0;
  G_ServerSightTrace(&hit, start, end, zero, zero, pass0, pass1, mask);
  return hit != 0;
}

bool isVehicle(const GameEntity* ent) { return ent->eType == ET_VEHICLE; }

// The point an entity without a sentient is looked at: its eye or aim tag,
// else its eye position.
void entityTargetPoint(const GameEntity* ent, float* out) {
  if (scr_const.tag_eye && G_DObjGetWorldTagPos(ent, scr_const.tag_eye, out)) return;
  if (scr_const.tag_aim && G_DObjGetWorldTagPos(ent, scr_const.tag_aim, out)) return;
  std::memcpy(out, ent->currentOrigin, sizeof(float) * 3);
  // With neither tag available, the point is 64 units above the origin.
  out[2] += 64.0f;
}

// The world origin of the model's "tag_eye" and its forward axis flattened
// into the horizontal plane; false when the model has no such tag.
bool eyeTag(const GameEntity* ent, float* eye, float* dir) {
  DObj* obj = Com_GetServerDObjForEnt(ent);
  // The failure returns come before anything is written to eye or dir, so the caller can fill in
  // its own fallback.
  if (!obj || !scr_const.tag_eye) return false;
  uint8_t bone = DOBJ_BONE_NONE;
  if (!DObjGetBoneIndex(obj, scr_const.tag_eye, &bone)) return false;
  DObjAnimMat mat;
  if (!DObjCalcBoneMatrix(obj, bone, &mat)) return false;
  Axis axis;
  AnglesToAxis(ent->currentAngles, axis);
  float local[3];
  QuatToForward(mat.quat, local);
  float world[3];
  for (int i = 0; i < 3; ++i) {
    // Turns the bone's model-space offset into world space along the entity's axes, then adds the
    // origin. The forward vector gets the rotation only.
    eye[i] = ent->currentOrigin[i] + mat.trans[0] * axis[0][i] + mat.trans[1] * axis[1][i] + mat.trans[2] * axis[2][i];
    world[i] = local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i];
  }
  // Dropping the height and rescaling gives a unit heading. The length test avoids a division by
  // zero when the axis is vertical.
  const float len = std::sqrt(world[0] * world[0] + world[1] * world[1]);
  dir[0] = len > 0.0f ? world[0] / len : 0.0f;
  dir[1] = len > 0.0f ? world[1] / len : 0.0f;
  dir[2] = 0.0f;
  return true;
}

}  // namespace

// The pointer is kept, not a copy, so the hooks object must outlive its use. Null puts the empty
// set back.
void AI_SetSightHooks(const AiSightHooks* hooks) { g_sightHooks = hooks ? hooks : &NO_SIGHT_HOOKS; }

namespace {
const HookRecordRegistration AI_SIGHT_HOOKS_RECORD{
    "AiSightHooks", [] { return hookRecord(g_sightHooks); },
    HOOK_MEMBERS(AiSightHooks,
                 HOOK_NEEDED(muzzle),
                 HOOK_UNOWNED(playerFlashed))};
}  // namespace
const AiSightHooks& AI_GetSightHooks() { return *g_sightHooks; }

float AI_GetSightCullDistSq() {
  const LevelLocals* level = G_GetLevel();
  // An unset cull distance culls nothing.
  return level && level->sightCullDistSq > 0 ? static_cast<float>(level->sightCullDistSq) : FLT_MAX;
}


// ---- eye ----

void Actor_UpdateEyePosition(Actor* actor) {
  ActorPerception* p = Actor_GetPerception(actor);
  const int32_t now = G_GetTime();
  // Computed once per level time. A move later in the same frame does not show until the time
  // advances.
  if (p->eyeTime == now) return;
  p->eyeTime = now;
  const GameEntity* ent = actor->ent;
  if (eyeTag(ent, p->eye, p->lookDir)) return;
  std::memcpy(p->eye, ent->currentOrigin, sizeof(p->eye));
  p->eye[2] += 64.0f;
  std::memcpy(p->lookDir, actor->lookforward, sizeof(p->lookDir));
  // Before the orientation code has set a look direction, the body's yaw
  // stands in for it rather than leaving the actor blind.
  if (p->lookDir[0] == 0.0f && p->lookDir[1] == 0.0f && p->lookDir[2] == 0.0f) {
    // Degrees to radians; a yaw of 90 gives the direction (0, 1, 0).
    const float yaw = ent->currentAngles[1] * 0.017453292f;
    p->lookDir[0] = std::cos(yaw);
    p->lookDir[1] = std::sin(yaw);
  }
}

void Actor_GetEyePosition(Actor* actor, float* out) {
  Actor_UpdateEyePosition(actor);
  std::memcpy(out, Actor_GetPerception(actor)->eye, sizeof(float) * 3);
}

void Actor_GetLookDir(Actor* actor, float* out) {
  Actor_UpdateEyePosition(actor);
  std::memcpy(out, Actor_GetPerception(actor)->lookDir, sizeof(float) * 3);
}

// ---- field of view ----

bool Actor_IsInFov(Actor* actor, const float* eye, const float* target, float cos, float cosZ, float maxDistSq) {
  // The look direction is taken to be of unit length, since the cone tests scale only by the
  // distance.
  float d[3];
  sub3(target, eye, d);
  const float dSq = lenSq3(d);
  // A limit of 0 switches off both distance tests, the level's cull distance included.
  if (maxDistSq != 0.0f && (dSq > maxDistSq || dSq > AI_GetSightCullDistSq())) return false;
  // A cosine of 0 means no cone at all, not a half-space. Actor_CanSeeEntityEx relies on this to
  // skip the cone.
  if (cos == 0.0f) return true;
  float f[3];
  Actor_GetLookDir(actor, f);
  const float dot = Vec3Dot(f, d);
  // Compares squares instead of taking a root; the sign is tested first because squaring loses it.
  // Looking along x with a cosine of 0.5, an offset of (100, 100, 0) gives 5000 against 10000 and
  // passes, while (100, 200, 0) gives 12500 and fails.
  if (dot < 0.0f || dSq * cos * cos > dot * dot) return false;
  // The vertical cone is worth testing only when it is narrower than the one just passed.
  if (cosZ <= cos) return true;
  const float h = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  // Swings the target onto the look heading at the same horizontal distance, so only the elevation
  // is left to test. Looking along x, (60, 80, 100) becomes (100, 0, 100); with cosZ 0.8 that is
  // 12800 against 10000, too steep.
  const float w[3] = {f[0] * h, f[1] * h, d[2]};
  const float fw = Vec3Dot(f, w);
  if (fw < 0.0f) return false;
  return lenSq3(w) * cosZ * cosZ <= fw * fw;
}

bool Actor_PointInFov(Actor* actor, const float* point) {
  Actor_UpdateEyePosition(actor);
  // There is no entity to compare with the enemy here, so an engaged actor uses its busy cone for
  // every point.
  const float cos = Actor_IsEngaged(actor) ? actor->fovcosinebusy : actor->fovcosine;
  return Actor_IsInFov(actor, Actor_GetPerception(actor)->eye, point, cos, actor->fovcosinez, 0.0f);
}

// The busy cone applies to everything but the enemy itself, which keeps the normal cone.
float Actor_GetFovCosineFor(const Actor* actor, const GameEntity* ent) {
  const GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  return Actor_IsEngaged(actor) && ent != enemy ? actor->fovcosinebusy : actor->fovcosine;
}

// The cone is waived only for the enemy or the favourite enemy, at alert level 3 or more, and when
// learned less than 1000 ms ago. Learned at 5000, it is waived at 5999 and tested again at 6000. A
// knownTime of 0 counts as never learned.
bool Actor_NeedsFovCheck(const Actor* actor, const Sentient* sentient) {
  if (!actor || !actor->sentient) return true;
  const bool enemy = sentient->ent && Sentient_GetEnemy(actor->sentient) == sentient->ent;
  const Sentient* favourite = SentientHandle_Get(&actor->favoriteenemy);
  if (!enemy && favourite != sentient) return true;
  if (actor->alertlevel < 3) return true;
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, sentient);
  return !(info->knownTime > 0 && G_GetTime() - info->knownTime < 1000);
}

// ---- line of sight ----

bool Actor_SightTrace(Actor* actor, const float* eye, const float* target, int32_t ignoreEntNum, bool close) {
  // Counts calls, not engine traces: the split line below can take two traces and still adds one.
  ++Actor_GetPerception(actor)->sightTraceCount;
  const int32_t self = entNum(actor->ent);
  float d[3];
  sub3(target, eye, d);
  const float dSq = lenSq3(d);
  bool blocked;
  if (close || dSq < AI_CLOSE_FOLIAGE_DIST * AI_CLOSE_FOLIAGE_DIST) {
    blocked = traceBlocked(eye, target, self, ignoreEntNum, AI_SIGHT_MASK);
  } else if (actor->ignoreclosefoliage) {
    // This branch has at least AI_CLOSE_FOLIAGE_DIST to cover, so the scale is at most 1 and the
    // division is never by zero.
    const float scale = AI_CLOSE_FOLIAGE_DIST / std::sqrt(dSq);
    const float mid[3] = {eye[0] + d[0] * scale, eye[1] + d[1] * scale, eye[2] + d[2] * scale};
    // Only the part beyond the midpoint uses the foliage mask. The near part is traced only if the
    // far part is clear.
    blocked = traceBlocked(mid, target, self, ignoreEntNum, AI_SIGHT_MASK_FOLIAGE) ||
              traceBlocked(eye, mid, self, ignoreEntNum, AI_SIGHT_MASK);
  } else {
    blocked = traceBlocked(eye, target, self, ignoreEntNum, AI_SIGHT_MASK_FOLIAGE);
  }
  if (blocked) return false;
  // A line clear of geometry can still fail on effects, so this is asked last and only for
  // unblocked lines.
  return G_FxVisibility(eye, target) >= AI_MIN_FX_VISIBILITY;
}

uint32_t Actor_GetSightTraceCount(const Actor* actor) { return Actor_GetPerception(actor)->sightTraceCount; }

bool Actor_CanSeePointWithin(Actor* actor, const float* eye, const float* target, float maxDistSq, int32_t entNum) {
  const float dSq = distSq3(eye, target);
  // As in Actor_IsInFov, a limit of 0 also disables the cull distance.
  if (maxDistSq != 0.0f && (dSq > maxDistSq || dSq > AI_GetSightCullDistSq())) return false;
  return Actor_SightTrace(actor, eye, target, entNum, false);
}

// ---- visibility checks ----

void Actor_ClipTargetToVehicleBox(const GameEntity* vehicle, const float* eye, float* target) {
  Axis axis;
  AnglesToAxis(vehicle->currentAngles, axis);
  float rel[3];
  sub3(eye, target, rel);
  float local[3];
  // The eye relative to the target, in the vehicle's axes. The box is treated as centred on the
  // target point.
  for (int i = 0; i < 3; ++i) local[i] = Vec3Dot(rel, axis[i]);
  const float* half = vehicle->box.halfSize;
  for (int k = 0; k < 3; ++k) {
    if (local[k] == 0.0f) continue;
    // Scales the eye offset until it meets the plane of this axis's face. That is where the line
    // leaves the box if the other two coordinates stay inside their half sizes.
    const float scale = std::fabs(half[k] / local[k]);
    const float scaled[3] = {local[0] * scale, local[1] * scale, local[2] * scale};
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    if (!(std::fabs(scaled[a]) < half[a] && std::fabs(scaled[b]) < half[b])) continue;
    float gap[3];
    sub3(scaled, local, gap);
    // Distance from the eye to the face. With a half size of 100 and the eye 400 straight ahead,
    // the face point is at 100 and the target moves to 300 from the eye. If no face qualifies, the
    // target stays as it was.
    const float along = std::sqrt(lenSq3(gap));
    float dir[3];
    sub3(target, eye, dir);
    const float len = std::sqrt(lenSq3(dir));
    if (len == 0.0f) return;
    for (int i = 0; i < 3; ++i) target[i] = eye[i] + dir[i] / len * along;
    return;
  }
}

bool Actor_CanSeePointEx(Actor* actor, const float* point, float cos, float cosZ, float maxDistSq, int32_t entNum) {
  float start[3];
  float aim[3];
  // From a turret that can aim at the point, the line starts at the turret's origin. The cone
  // still uses the actor's own look direction.
  if (Actor_IsUsingTurret(actor) && Turret_CanAimAtPoint(actor->turret, point, aim)) {
    std::memcpy(start, actor->turret->currentOrigin, sizeof(start));
  } else {
    Actor_GetEyePosition(actor, start);
  }
  // The cone goes first, so a point outside it costs no trace and does not raise the trace count.
  return Actor_IsInFov(actor, start, point, cos, cosZ, maxDistSq) && Actor_SightTrace(actor, start, point, entNum, false);
}

bool Actor_CanSeeEntityEx(Actor* actor, GameEntity* ent, float cos, float cosZ, float maxDistSq) {
  if (!actor->sentient || !ent) return false;
  Sentient* s = Sentient_ForEntity(ent);
  bool visible;
  SentientInfo* info = nullptr;
  float start[3];
  float target[3];
  if (s) {
    info = Sentient_GetInfo(actor->sentient, s);
    bool turretAims = false;
    if (Actor_IsUsingTurret(actor)) {
      float aim[3];
      turretAims = Turret_CanAimAtEntity(actor->turret, ent, aim, target);
      if (!turretAims) {
        const float dx = ent->currentOrigin[0] - actor->ent->currentOrigin[0];
        const float dy = ent->currentOrigin[1] - actor->ent->currentOrigin[1];
        // A target the turret cannot aim at is still tried from the eye if it was learned within
        // the last second or is less than 512 units away horizontally. Otherwise the check ends
        // here and records nothing.
        const bool oldKnowledge = G_GetTime() - info->knownTime >= 1000;
        if (oldKnowledge && dx * dx + dy * dy >= 512.0f * 512.0f) return false;
      }
    }
    if (turretAims) std::memcpy(start, actor->turret->currentOrigin, sizeof(start));
    else Actor_GetEyePosition(actor, start);
    // Replaces whatever the turret test wrote, so both start points look at the sentient's eye.
    Sentient_GetEyePosition(s, target);
    if (isVehicle(ent)) Actor_ClipTargetToVehicleBox(ent, start, target);
    float c = cos, cz = cosZ;
    // Zero cosines switch off the cone; the distance limit and the trace still apply.
    if (!Actor_NeedsFovCheck(actor, s)) c = cz = 0.0f;
    float limit = maxDistSq;
    const float own = s->maxvisibledist * s->maxvisibledist;
    // A sentient's own visible distance can only tighten the limit: 500 gives 250000 and is used
    // only if that is below maxDistSq.
    if (s->maxvisibledist > 0.0f && own < limit) limit = own;
    visible = Actor_IsInFov(actor, start, target, c, cz, limit) &&
              Actor_SightTrace(actor, start, target, static_cast<int32_t>(ent->number), false);
  } else {
    entityTargetPoint(ent, target);
    if (isVehicle(ent)) {
      // This start serves only to clip the target. Actor_CanSeePointEx chooses its own start
      // again.
      Actor_GetEyePosition(actor, start);
      Actor_ClipTargetToVehicleBox(ent, start, target);
    }
    visible = Actor_CanSeePointEx(actor, target, cos, cosZ, maxDistSq, static_cast<int32_t>(ent->number));
  }
  const float stdCos = Actor_GetFovCosineFor(actor, ent);
  if (!visible) {
    // A miss is recorded only if this test was at least as generous as the standard one. With a
    // standard cosine of 0.5, a miss in the wider 0.2 cone also rules out the standard cone, but a
    // miss at 0.9 proves nothing about it.
    if (info && cos <= stdCos && maxDistSq >= actor->maxsightdistsqrd) Actor_RecordVisibility(actor, ent, info, false);
    return false;
  }
  // The reverse rule for a sighting: the test must have been at least as strict as the standard
  // one.
  if (info && cos >= stdCos && maxDistSq <= actor->maxsightdistsqrd) Actor_RecordVisibility(actor, ent, info, true);
  // A target actor sees this one back when its own cone allows it.
  Actor* other = s ? s->actor : nullptr;
  if (other && other != actor && other->sentient && other->inUse && !Actor_IsUsingTurret(actor) &&
      !Actor_IsUsingTurret(other)) {
    bool back = true;
    // If the other actor is excused from its cone test, it sees back without a distance test
    // either.
    if (Actor_NeedsFovCheck(other, actor->sentient)) {
      float limit = other->maxsightdistsqrd;
      const float mine = actor->sentient->maxvisibledist * actor->sentient->maxvisibledist;
      if (actor->sentient->maxvisibledist > 0.0f && mine < limit) limit = mine;
      float eye[3];
      Actor_GetEyePosition(actor, eye);
      // Reuses the clear line just traced, with the other actor's eye as the start, so only its
      // cone and range are tested. A failure is recorded as not visible.
      back = Actor_IsInFov(other, target, eye, Actor_GetFovCosineFor(other, actor->ent), other->fovcosinez, limit);
    }
    Actor_RecordVisibility(other, actor->ent, Sentient_GetInfo(other->sentient, actor->sentient), back);
  }
  return true;
}

// Uses the standard cone and range, so for a sentient both outcomes qualify to be recorded.
bool Actor_CanSeeEntity(Actor* actor, GameEntity* ent) {
  return Actor_CanSeeEntityEx(actor, ent, Actor_GetFovCosineFor(actor, ent), actor->fovcosinez, actor->maxsightdistsqrd);
}

// Tests a bare point, with the entity only choosing the cone and being passed over by the trace.
// No knowledge record changes.
bool Actor_CanSeeEnemyPoint(Actor* actor, const float* point, GameEntity* ent) {
  return Actor_CanSeePointEx(actor, point, Actor_GetFovCosineFor(actor, ent), actor->fovcosinez,
                             actor->maxsightdistsqrd, entNum(ent));
}

bool Actor_CanSeeSentientCached(Actor* actor, Sentient* sentient, int32_t latencyMs) {
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, sentient);
  // A lastCheckTime of 0 means never checked. A recent enough check answers even when its result
  // was not visible.
  if (info->lastCheckTime && G_GetTime() - info->lastCheckTime <= latencyMs) return info->visible != 0;
  return Actor_CanSeeEntity(actor, sentient->ent);
}

namespace {
Sentient* enemySentient(const Actor* actor) {
  return actor->sentient ? Sentient_ForEntity(Sentient_GetEnemy(actor->sentient)) : nullptr;
}
}  // namespace

bool Actor_CanSeeEnemy(Actor* actor) {
  // Reuses a result for at least 250 ms: a sightlatency of 100 still gives 250, while 400 gives
  // 400. An enemy without a sentient has no record and is checked afresh below.
  if (Sentient* s = enemySentient(actor))
    return Actor_CanSeeSentientCached(actor, s, actor->sightlatency > 250 ? actor->sightlatency : 250);
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  return enemy && Actor_CanSeeEntity(actor, enemy);
}

// For an enemy with a sentient this reads the record alone and never traces, so it can be true
// while the enemy is hidden.
bool Actor_EnemySeenRecently(Actor* actor) {
  if (Sentient* s = enemySentient(actor)) {
    const SentientInfo* info = Sentient_GetInfo(actor->sentient, s);
    return info->lastSeenTime > 0 && G_GetTime() - info->lastSeenTime < AI_KNOWN_MS;
  }
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  return enemy && Actor_CanSeeEntityEx(actor, enemy, Actor_GetFovCosineFor(actor, enemy), actor->fovcosinez,
                                       actor->maxsightdistsqrd);
}

bool Actor_SeenWithin(Actor* actor, Sentient* sentient, int32_t ms) {
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, sentient);
  const int32_t now = G_GetTime();
  // Unlike Actor_CanSeeSentientCached, a failed last check does not decide it. With ms 5000 at
  // time 20000, a miss at 19000 and a sighting at 16000 still give true.
  if (info->lastCheckTime && now - info->lastCheckTime <= ms) return info->lastSeenTime && now - info->lastSeenTime <= ms;
  return Actor_CanSeeEntity(actor, sentient->ent);
}

bool Actor_EnemyVisibleRecently(Actor* actor) {
  if (Sentient* s = enemySentient(actor)) return Actor_SeenWithin(actor, s, 5000);
  return Actor_CanSeeEnemy(actor);
}

// ---- muzzle and clear shot ----

bool Actor_GetMuzzle(Actor* actor, float* pos, float* dir) {
  ActorPerception* p = Actor_GetPerception(actor);
  const int32_t now = G_GetTime();
  if (p->muzzleTime != now) {
    p->muzzleTime = now;
    // A missing hook or a failed call is cached as well, so it is not retried until the level time
    // changes.
    p->muzzleValid = g_sightHooks->muzzle && g_sightHooks->muzzle(actor, p->muzzle, p->muzzleDir);
  }
  // On failure pos and dir are left untouched; dir may be null when only the position is wanted.
  if (!p->muzzleValid) return false;
  std::memcpy(pos, p->muzzle, sizeof(p->muzzle));
  if (dir) std::memcpy(dir, p->muzzleDir, sizeof(p->muzzleDir));
  return true;
}

bool Actor_HasClearShot(Actor* actor, const float* muzzle, const float* target) {
  if (distSq3(muzzle, target) > AI_GetSightCullDistSq()) return false;
  TraceResult tr{};
  const bounds zero{};
  G_TraceCapsule(&tr, muzzle, target, &zero, entNum(actor->ent), AI_CLEAR_SHOT_MASK);
  // A full fraction means the trace reached the target without hitting anything. Of the things it
  // can hit, only entities may still count as clear.
  if (tr.fraction >= 1.0f) return true;
  if (tr.hitType != TRACE_HITTYPE_ENTITY) return false;
  const GameEntity* hit = G_GetEntity(tr.hitId);
  if (!hit || !hit->inUse) return false;
  if (actor->sentient && hit == Sentient_GetEnemy(actor->sentient)) return true;
  const Sentient* s = Sentient_ForEntity(hit);
  // A sentient of another team in the way does not spoil the shot, but a teammate or an entity
  // without a sentient does.
  return s && actor->sentient && s->team != actor->sentient->team;
}

bool Actor_CanShootEnemyCached(Actor* actor, int32_t latencyMs) {
  ActorPerception* p = Actor_GetPerception(actor);
  const int32_t now = G_GetTime();
  // The stored answer is keyed by time alone. A missing muzzle or enemy is stored as no shot too.
  if (p->clearShotTime > 0 && now - p->clearShotTime <= latencyMs) return p->clearShot != 0;
  float muzzle[3];
  float target[3];
  bool result = Actor_GetMuzzle(actor, muzzle, nullptr) && Actor_GetEnemyEyePos(actor, target) &&
                Actor_HasClearShot(actor, muzzle, target);
  p->clearShot = result ? 1 : 0;
  p->clearShotTime = now;
  return result;
}

// Leaves out untouched when there is no enemy. An enemy without a sentient gives its eye or aim
// tag, or the raised origin.
bool Actor_GetEnemyEyePos(const Actor* actor, float* out) {
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (!enemy) return false;
  if (const Sentient* s = Sentient_ForEntity(enemy)) Sentient_GetEyePosition(s, out);
  else entityTargetPoint(enemy, out);
  return true;
}

bool Actor_GetEnemyOrigin(const Actor* actor, float* out) {
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (!enemy) return false;
  std::memcpy(out, enemy->currentOrigin, sizeof(float) * 3);
  return true;
}

// ---- spots a player might see ----

bool AI_IsBoxPossiblyVisible(const float* eye, const float* spot, int32_t ignoreEnt1, int32_t ignoreEnt2) {
  // The factor stretches the reach to about 1.21 times the cull distance: with a cull distance of
  // 1000, a spot at 1207 units is still tried and one at 1208 is not.
  if (distSq3(eye, spot) * 0.685584f > AI_GetSightCullDistSq()) return false;
  // Three points on the centre line, then the eight corners. The spot is the middle of the box's
  // floor: sides reach 15 units out, and heights run from 0 to 72, with 57.6, 36 and 14.4 on the
  // centre line.
  static constexpr float CORNERS[11][3] = {{0, 0, 0.6f},  {0, 0, 0},     {0, 0, -0.6f}, {-1, -1, 1},
                                           {-1, 1, 1},    {1, 1, 1},     {1, -1, 1},    {1, -1, -1},
                                           {1, 1, -1},    {-1, 1, -1},   {-1, -1, -1}};
  for (const auto& c : CORNERS) {
    const float p[3] = {spot[0] + 15.0f * c[0], spot[1] + 15.0f * c[1], spot[2] + 36.0f + 36.0f * c[2]};
    // One open line is enough, so a hidden spot costs all eleven traces and a visible one may cost
    // a single trace.
    if (!traceBlocked(eye, p, ignoreEnt1, ignoreEnt2, AI_SPOT_SIGHT_MASK)) return true;
  }
  return false;
}

// The player's facing is not considered, so a spot behind the player can count as visible. A
// player without a sentient sees nothing.
bool AI_IsSpotVisibleToPlayer(const GameEntity* player, const GameEntity* ent) {
  const Sentient* s = Sentient_ForEntity(player);
  if (!s) return false;
  float eye[3];
  Sentient_GetEyePosition(s, eye);
  return AI_IsBoxPossiblyVisible(eye, ent->currentOrigin, entNum(player), entNum(ent));
}
