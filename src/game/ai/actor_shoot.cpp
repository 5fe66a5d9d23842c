// Actor shooting and accuracy.
#include "game/ai/actor_shoot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "game/ai/actor.h"
#include "game/ai/ai_events.h"
#include "game/ai/ai_sight.h"
#include "game/ai/sentient.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_weapon.h"
#include "script/scr_const_strings.h"

namespace {

// Turns an actor's wish to fire into one weapon shot per game frame. Actor_Shoot fills the fire
// parameters from the muzzle, picks a direction and passes it to the bullet, grenade or projectile
// code; against an enemy sentient Actor_RollShot first computes the chance to hit and then aims on
// the target or beside it. The aiming helpers change only params->forward, so the muzzle must be
// filled in before them. Shots share lastShotTime as the frame guard, and each roll updates
// hitCount, missCount and finalaccuracy on the actor.
const dvar* g_accuracyDistScale;
const dvar* g_throttleTraces;
ActorTraceBudgetFunc g_traceBudget;

// The shot ended this frame (one per frame).
bool firedThisFrame(const Actor* actor) { return actor->lastShotTime == G_GetTime(); }

void copy3(float* out, const float* in) { std::memcpy(out, in, 3 * sizeof(float)); }
// Returns the length before scaling. A zero vector stays as it is and returns 0, which callers
// test before they use the direction.
float normalize3(float* v) {
  const float len = std::sqrt(Vec3Dot(v, v));
  if (len > 0.0f)
    for (int k = 0; k < 3; ++k) v[k] /= len;
  return len;
}
float dist3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(Vec3Dot(d, d));
}

void addEvent(GameEntity* ent, int32_t event, uint32_t parm) {
  EntityState& s = ent->s;
  // The events form a ring: the mask wraps the running sequence number and works only while
  // ES_EVENT_COUNT is a power of two. With a count of 4, sequence 5 lands in slot 1 and overwrites
  // what sequence 1 left there.
  const int32_t at = s.eventSequence & (ES_EVENT_COUNT - 1);
  s.events[at] = static_cast<uint8_t>(event);
  s.eventParms[at] = parm;
  ++s.eventSequence;
}

// Null in three cases: the actor has no sentient, it has no enemy, or its enemy is an entity
// without a sentient. Actor_RollShot and Actor_ComputeFinalAccuracy treat them alike.
Sentient* enemySentient(const Actor* actor) {
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  return enemy ? Sentient_ForEntity(enemy) : nullptr;
}

// Aims the shot from the muzzle at the point.
void aimAt(WeaponFireParams* params, const float* point) {
  float d[3] = {point[0] - params->muzzle[0], point[1] - params->muzzle[1], point[2] - params->muzzle[2]};
  // A point exactly at the muzzle gives no direction, so the earlier forward stays.
  if (normalize3(d) > 0.0f) copy3(params->forward, d);
}

// The horizontal unit vector at right angles to the line from the muzzle
// to the point (x, y) -> (-y, x); the muzzle's right when the line is
// vertical.
void sideOf(const WeaponFireParams* params, const float* point, float* side) {
  float dx = point[0] - params->muzzle[0], dy = point[1] - params->muzzle[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  // Seen from straight above or below, the planar line is too short to divide by.
  if (len < 0.001f) {
    copy3(side, params->right);
    side[2] = 0.0f;
    normalize3(side);
    return;
  }
  dx /= len;
  dy /= len;
  side[0] = -dy;
  side[1] = dx;
  side[2] = 0.0f;
}

bool isPlayer(const Sentient* s) { return s && s->ent && s->ent->client; }

// Leans on the order of the fire type enum: double barrel and every value after it count as spread
// weapons.
bool weaponHasSpread(uint32_t weapon) {
  return BG_GetWeaponClass(weapon, false) == WEAPCLASS_SPREAD ||
         BG_GetWeaponFireType(weapon, false) >= WEAPON_FIRETYPE_DOUBLE_BARREL;
}

}  // namespace

// Until this has run both pointers are null, and their readers fall back to a distance scale of 1
// and no throttling.
void Actor_RegisterShootDvars() {
  g_accuracyDistScale = Dvar_RegisterFloat("ai_accuracyDistScale", 1.0f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  g_throttleTraces = Dvar_RegisterBool("traceScheduler_throttleTraces", false, DVAR_NO_CONFIG);
}

bool Actor_GetWeaponFlashTag(const Actor* actor, float* pos, float* dir) {
  const GameEntity* ent = actor ? actor->ent : nullptr;
  DObj* obj = ent ? Com_GetServerDObjForEnt(ent) : nullptr;
  if (!obj || !scr_const.tag_flash) return false;
  uint8_t bone = DOBJ_BONE_NONE;
  DObjAnimMat tag;
  if (!DObjGetBoneIndex(obj, scr_const.tag_flash, &bone) || !DObjCalcBoneMatrix(obj, bone, &tag)) return false;
  Axis entityAxis;
  AnglesToAxis(ent->currentAngles, entityAxis);
  // The tag's offset is in model space: each component runs along one of the entity's axes, and
  // the sum is added to the entity's origin.
  for (int i = 0; i < 3; ++i)
    pos[i] = ent->currentOrigin[i] + tag.trans[0] * entityAxis[0][i] + tag.trans[1] * entityAxis[1][i] +
             tag.trans[2] * entityAxis[2][i];
  if (!dir) return true;
  // The bone's rotation may carry a scale; its forward axis is what counts.
  float q[4];
  const float length = std::sqrt(tag.quat[0] * tag.quat[0] + tag.quat[1] * tag.quat[1] + tag.quat[2] * tag.quat[2] +
                                 tag.quat[3] * tag.quat[3]);
  // A zero quaternion holds no direction. pos is already written by now, so callers must go by the
  // return value and not by pos.
  if (length <= 0.0f) return false;
  for (int i = 0; i < 4; ++i) q[i] = tag.quat[i] / length;
  Axis tagAxis;
  UnitQuatToAxis(q, tagAxis);
  for (int i = 0; i < 3; ++i)
    dir[i] = tagAxis[0][0] * entityAxis[0][i] + tagAxis[0][1] * entityAxis[1][i] + tagAxis[0][2] * entityAxis[2][i];
  return true;
}

void Actor_SetTraceBudgetTest(ActorTraceBudgetFunc test) { g_traceBudget = test; }

namespace {
const HookRecordRegistration ACTOR_SET_TRACE_BUDGET_TEST_RECORD{
    "Actor_SetTraceBudgetTest", [] { return hookRecord(&g_traceBudget); },
    HOOK_POINTER(decltype(g_traceBudget), test, HOOK_USE_UNOWNED)};
}  // namespace

// The name is looked up again on each call, so a change of the actor's weapon counts from the next
// shot. No name or an empty one gives 0, which the other methods take as unarmed.
uint32_t Actor_GetWeapon(const Actor* actor) {
  const char* name = actor->weapon ? ScrString_GetText(actor->weapon) : nullptr;
  return name && name[0] ? G_GetWeaponForName(name) : 0;
}

const WeaponDef* Actor_GetWeaponDef(const Actor* actor) { return BG_GetWeaponDef(Actor_GetWeapon(actor), false); }

bool Actor_HasWeapon(const Actor* actor) { return Actor_GetWeapon(actor) != 0; }

float AI_EvaluateAccuracyGraph(const float* knots, int32_t knotCount, float x) {
  if (!knots || knotCount <= 0) return 0.0f;
  if (x <= knots[0]) return knots[1];
  // x already lies above the previous knot here, so the first knot at or beyond x closes the
  // segment. With knots (0, 1), (0.5, 0.6), (1, 0.2) and x = 0.75, the second segment gives 0.6 -
  // 0.4 * 0.25 / 0.5 = 0.4.
  for (int32_t i = 1; i < knotCount; ++i) {
    const float x0 = knots[2 * (i - 1)], y0 = knots[2 * (i - 1) + 1];
    const float x1 = knots[2 * i], y1 = knots[2 * i + 1];
    if (x <= x1) return x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
  }
  return knots[2 * (knotCount - 1) + 1];
}

float Actor_GetAccuracyGraphValue(const Actor* actor, float distance, uint32_t weapon, int32_t kind) {
  // kind indexes two-entry field tables below, so anything but 0 and 1 must stop here.
  if (weapon == 0 || kind < 0 || kind > 1) return 0.0f;
  const WeaponDef* def = BG_GetWeaponDef(weapon, false);
  const float* knots = def ? BG_ReadWeaponDefRaw<const float*>(def, WEAPON_FIELD_ACCURACY_GRAPH_KNOTS[kind]) : nullptr;
  const uint16_t count = def ? BG_ReadWeaponDefRaw<uint16_t>(def, WEAPON_FIELD_ACCURACY_GRAPH_KNOT_COUNT[kind]) : 0;
  // A missing graph ends in a drop error. The code counts on Com_Error not returning: otherwise
  // the AI kind would run on into the player message and then into the evaluation.
  if (!knots || count == 0) {
    const char* name = actor->weapon ? ScrString_GetText(actor->weapon) : "";
    const int32_t entnum = actor->ent ? static_cast<int32_t>(actor->ent->number) : -1;
    if (kind == AI_ACCURACY_GRAPH_AI)
      Com_Error(ERR_DROP, "No 'AI vs AI' accuracy graph for weapon '%s' for AI %d", name, entnum);
    Com_Error(ERR_DROP, "No 'AI vs Player' accuracy graph for weapon '%s' for AI %d", name, entnum);
  }
  // A distance of 1000 reads the graph at 0.25; from 4000 on it reads at 1.
  return AI_EvaluateAccuracyGraph(knots, count, std::min(distance / AI_ACCURACY_GRAPH_RANGE, 1.0f));
}

float Actor_GetAccuracyAtRange(const Actor* actor, const Sentient* target, uint32_t weapon, int32_t kind) {
  float a[3], b[3];
  Sentient_GetOrigin(actor->sentient, a);
  Sentient_GetOrigin(target, b);
  float d = dist3(a, b);
  // The dvar stretches distance against players only: with a scale of 2, a player 1000 units away
  // is read as 2000, at 0.5 on the graph.
  if (kind == AI_ACCURACY_GRAPH_PLAYER) d *= g_accuracyDistScale ? g_accuracyDistScale->current.value : 1.0f;
  return Actor_GetAccuracyGraphValue(actor, d, weapon, kind);
}

float Actor_GetLateralMotionFactor(const Actor* actor, const GameEntity* player) {
  if (!player || !player->client || !actor->ent) return 1.0f;
  const float* v = player->client->ps.velocity;
  float dx = player->currentOrigin[0] - actor->ent->currentOrigin[0];
  float dy = player->currentOrigin[1] - actor->ent->currentOrigin[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  float across = 0.0f;
  if (len > 0.0f) {
    dx /= len;
    dy /= len;
    // The planar cross product of the velocity with the unit line to the player: its size is the
    // speed across the line. Running straight at the actor or away from it gives 0 and so costs no
    // accuracy.
    across = v[0] * dy - v[1] * dx;
  }
  // Across the line in the plane and up or down it: both take the target
  // out of the line of fire.
  const float speed = std::min(std::sqrt(across * across + v[2] * v[2]), AI_LATERAL_SPEED_CAP);
  // Crossing at 150 gives 1 - 150 / 250 = 0.4. Crossing at 200 would give 0.2 and is raised to the
  // floor of 0.3, so motion alone can't bring the chance to zero.
  return std::max(1.0f - speed / AI_LATERAL_SPEED_CAP, AI_LATERAL_FACTOR_FLOOR);
}

float Actor_GetTargetVisibilityFactor(Actor* actor, Sentient* target) {
  if (!target || !target->ent) return 0.5f;
  float eye[3], origin[3], from[3];
  Sentient_GetEyePosition(target, eye);
  Sentient_GetOrigin(target, origin);
  Actor_GetEyePosition(actor, from);
  const int32_t ignore = static_cast<int32_t>(target->ent->number);
  // The lines carry weights: the eye counts 10 and each of the three points between origin and eye
  // counts 30, 100 in all. A target with only its eye in view gets 0.5 + 0.5 * 0.1 = 0.55; one
  // with only its eye hidden gets 0.95.
  float sum = Actor_SightTrace(actor, from, eye, ignore, false) ? 10.0f : 0.0f;
  for (float f : {0.75f, 0.5f, 0.25f}) {
    const float p[3] = {origin[0] + (eye[0] - origin[0]) * f, origin[1] + (eye[1] - origin[1]) * f,
                        origin[2] + (eye[2] - origin[2]) * f};
    if (Actor_SightTrace(actor, from, p, ignore, false)) sum += 30.0f;
  }
  return 0.5f + 0.5f * sum / 100.0f;
}

// The chance is a plain product, so any factor of 0 rules out a hit. Accuracy 0.2, graph 0.8, a
// ducked player (0.75) and lateral factor 0.4, with the rest at 1, give 0.048. Stance, motion and
// accuracyMultiplier count against players only.
float Actor_ComputeFinalAccuracy(Actor* actor, const WeaponFireParams* params, float scale) {
  Sentient* target = enemySentient(actor);
  float chance = 0.0f;
  if (target && actor->sentient) {
    float graph, stance = 1.0f, lateral = 1.0f, multiplier = 1.0f;
    const float attackerValue = 1.0f;  // the player's own attacker accuracy: none is kept apart from the sentient's
    if (isPlayer(target)) {
      graph = Actor_GetAccuracyAtRange(actor, target, params->weapon, AI_ACCURACY_GRAPH_PLAYER);
      const uint32_t flags = target->ent->client->ps.pmFlags;
      // Prone is tested first and wins when both flags are set.
      stance = (flags & PMF_PRONE) ? 0.5f : (flags & PMF_DUCKED) ? 0.75f : 1.0f;
      lateral = Actor_GetLateralMotionFactor(actor, target->ent);
      multiplier = actor->accuracyMultiplier;
    } else {
      graph = Actor_GetAccuracyAtRange(actor, target, params->weapon, AI_ACCURACY_GRAPH_AI);
    }
    chance = actor->accuracy * target->attackeraccuracy * scale * graph * stance * lateral * multiplier *
             (actor->noattackeraccuracymod ? 1.0f : attackerValue);
    // Written as a negated test so that a NaN also becomes 0; a plain chance <= 0 would let it
    // through.
    if (!(chance > 0.0f)) chance = 0.0f;
    chance = std::min(chance, 1.0f);
  }
  // Stored without a target too: the value is then 0 and no longer the mark of an actor that has
  // not fired.
  actor->finalaccuracy = chance;
  return chance;
}

void Actor_FillWeaponFireParams(Actor* actor, WeaponFireParams* params) {
  // Must come first, as the lines below set the muzzle and the axes over what it leaves.
  G_InitWeaponParams(params, Actor_GetWeapon(actor), false, 0);
  float pos[3], dir[3];
  if (Actor_GetMuzzle(actor, pos, dir)) {
    copy3(params->muzzle, pos);
    copy3(params->forward, dir);
  } else {
    Actor_GetEyePosition(actor, params->muzzle);
    copy3(params->forward, actor->lookforward);
  }
  // Right and up come from the look direction even when forward comes from the muzzle, so the
  // three need not be at right angles.
  copy3(params->right, actor->lookright);
  copy3(params->up, actor->lookup);
}

void Actor_AimAtTargetHit(Actor* actor, WeaponFireParams* params, Sentient* target, float chance) {
  (void)actor;
  float eye[3], side[3], p[3];
  Sentient_GetEyePosition(target, eye);
  const float h = Sentient_GetEyeToTopOffset(target);
  sideOf(params, eye, side);
  const float r = G_Random();
  const float s = G_CRandom();
  if (isPlayer(target)) {
    for (int k = 0; k < 2; ++k) p[k] = eye[k] + AI_MISS_PLAYER_MARGIN * s * side[k];
    // The height runs from the top of the player (r = 0) down by at most 44 units, but not below
    // its origin. A top 70 above the origin allows 44 down; a top 40 above it allows 40.
    p[2] = eye[2] + h + r * std::max(-44.0f, target->ent->currentOrigin[2] - (eye[2] + h));
  } else {
    float box[6];
    Sentient_GetBounds(target, box);
    // The scatter shrinks as the chance grows: at 1 the shot goes straight at the eye, while at
    // 0.25 with box[3] = 15 it strays up to 0.75 * 15 = 11.25 sideways.
    const float k = 1.0f - chance;
    for (int i = 0; i < 2; ++i) p[i] = eye[i] + k * box[3] * s * side[i];
    p[2] = eye[2] + k * h + r * k * (target->actor ? -44.0f : box[5]);
  }
  aimAt(params, p);
}

// Places the miss beside the target and reports whether Actor_Shoot may still clamp it. Near the
// weapon's forward it answers false, because a close miss needs a wide angle: 36.735 units aside
// of a point 34 units ahead is about 47 degrees, and a clamp to 15 would pull the shot back toward
// the target.
bool Actor_AimMiss(Actor* actor, WeaponFireParams* params, Sentient* target, float chance) {
  float eye[3], side[3], toward[3];
  Sentient_GetEyePosition(target, eye);
  const float h = Sentient_GetEyeToTopOffset(target);
  sideOf(params, eye, side);
  for (int k = 0; k < 3; ++k) toward[k] = eye[k] - params->muzzle[k];
  const float distance = normalize3(toward);
  const float cosine = Vec3Dot(params->forward, toward);
  const bool offForward = cosine < AI_MISS_NEAR_FORWARD_COS;
  const float r = G_Random();
  float sign;
  // A target well off the weapon's forward is missed on the side the weapon already points to;
  // otherwise the roll picks a side.
  if (offForward) sign = Vec3Dot(params->forward, side) >= 0.0f ? 1.0f : -1.0f;
  else sign = r > 0.5f ? 1.0f : -1.0f;
  float spreadTerm = 0.0f;
  if (weaponHasSpread(params->weapon)) {
    // Degrees to radians. A spread of 2 degrees at 1000 units with a chance of 0.2 pushes the miss
    // out by 0.0349 * 1000 * 0.8, about 28 units, so that the cone of pellets also moves off the
    // target.
    const float spread = BG_GetWeaponSpread(params->weapon, false) * 0.017453292f;
    spreadTerm = std::tan(spread) * distance * (1.0f - chance);
  }
  float p[3];
  // The point lies 16 units nearer the muzzle than the eye. Only x and y last from this loop; both
  // branches below set the height anew.
  for (int k = 0; k < 3; ++k) p[k] = eye[k] - 16.0f * toward[k];
  const float r2 = G_Random();
  float offset;
  if (isPlayer(target)) {
    // One roll drives both side and height: at r2 = 0 the shot passes 8 units aside at the top of
    // the player, at r2 = 1 it passes 16 aside and 44 lower. The spread term comes on top.
    offset = AI_MISS_PLAYER_MARGIN + AI_MISS_PLAYER_MARGIN * r2 + spreadTerm;
    p[2] = eye[2] + h - 44.0f * r2;
  } else {
    offset = 36.735f + 10.0f * r2 * (1.0f - chance) + spreadTerm;
    p[2] = eye[2] - 22.0f * G_CRandom() * (1.0f - chance);
  }
  p[0] += side[0] * sign * offset;
  p[1] += side[1] * sign * offset;
  (void)actor;
  aimAt(params, p);
  return offForward;
}

// Works on bare points and leaves any fire parameters alone. With the muzzle at (0, 0, 0) and the
// target at (100, 0, 0), the side is (0, 1) and the point lands at y = 36.7 or -36.7. A target
// straight above or below uses the y axis.
void Actor_AimMissForTurret(const float* muzzle, const float* targetPoint, float* outPoint) {
  float dx = targetPoint[0] - muzzle[0], dy = targetPoint[1] - muzzle[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  float side[2] = {0.0f, 1.0f};
  if (len > 0.0f) {
    side[0] = -dy / len;
    side[1] = dx / len;
  }
  const float sign = G_Random() > 0.5f ? 1.0f : -1.0f;
  const float offset = std::sqrt(1350.0f);
  outPoint[0] = targetPoint[0] + side[0] * sign * offset;
  outPoint[1] = targetPoint[1] + side[1] * sign * offset;
  outPoint[2] = targetPoint[2] + 12.0f * G_CRandom();
}

void Actor_AimAroundPoint(Actor*, WeaponFireParams* params, const float* point) {
  float side[3], p[3];
  sideOf(params, point, side);
  // Separate rolls for side and height scatter the shots around the point instead of along a
  // diagonal.
  const float a = 8.0f * G_CRandom(), b = 8.0f * G_CRandom();
  for (int k = 0; k < 3; ++k) p[k] = point[k] + side[k] * a;
  p[2] += b;
  aimAt(params, p);
}

// Both directions must be unit vectors, since their dot product is read as a cosine. The shot is
// split into a part along the muzzle and a part across it, then rebuilt at the limit: muzzle (1,
// 0, 0) and shot (0, 1, 0) give about (0.966, 0.259, 0), on the same side as before.
void Actor_ClampShotToWeapon(const float* muzzleDir, float* shotDir) {
  const float c = Vec3Dot(muzzleDir, shotDir);
  if (c >= AI_SHOT_CLAMP_COS) return;
  float perp[3];
  for (int k = 0; k < 3; ++k) perp[k] = shotDir[k] - muzzleDir[k] * c;
  if (normalize3(perp) <= 0.0f) return;  // straight back: no direction to turn toward
  const float s = std::sqrt(1.0f - AI_SHOT_CLAMP_COS * AI_SHOT_CLAMP_COS);
  for (int k = 0; k < 3; ++k) shotDir[k] = muzzleDir[k] * AI_SHOT_CLAMP_COS + perp[k] * s;
  normalize3(shotDir);
}

bool Actor_RollShot(Actor* actor, WeaponFireParams* params, float scale) {
  Sentient* target = enemySentient(actor);
  // Without an enemy sentient nothing is rolled: the aim and the counters stay, and the caller is
  // told to clamp.
  if (!target) return true;
  const float chance = Actor_ComputeFinalAccuracy(actor, params, scale);
  // The test is strict, so a chance of 0 can't hit even on a roll of 0.
  if (G_Random() < chance) {
    ++actor->hitCount;
    actor->missCount = 0;
    Actor_AimAtTargetHit(actor, params, target, chance);
    return true;
  }
  ++actor->missCount;
  return Actor_AimMiss(actor, params, target, chance);
}

void Actor_Shoot(Actor* actor, float scale, const float* target, bool moreShots, bool notFirstShot) {
  GameEntity* ent = actor->ent;
  if (!ent || firedThisFrame(actor)) return;
  // A refusal comes before lastShotTime is set, so the actor may try again in the same frame.
  if (g_throttleTraces && g_throttleTraces->current.enabled && g_traceBudget &&
      !g_traceBudget(AI_SHOT_TRACE_KIND, ent))
    return;
  actor->lastShotTime = G_GetTime();
  WeaponFireParams params;
  Actor_FillWeaponFireParams(actor, &params);
  AIEvent_BroadcastFromSentient(actor->sentient, AI_EVENT_GUNSHOT_TEAM);
  float muzzleDir[3];
  // Kept aside because aiming overwrites params.forward, and the clamp at the end measures against
  // the muzzle.
  copy3(muzzleDir, params.forward);
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  Sentient* enemyS = enemy ? Sentient_ForEntity(enemy) : nullptr;
  bool clamp = true;
  if (target) {
    aimAt(&params, target);
    if (enemyS) {
      // The point of the shot line nearest the centre of the enemy's box
      // lies in the box: the roll decides.
      float centre[3], d[3], c[3];
      for (int k = 0; k < 3; ++k) centre[k] = enemy->currentOrigin[k] + enemy->box.midPoint[k];
      for (int k = 0; k < 3; ++k) d[k] = centre[k] - params.muzzle[k];
      // Held at 0 so that an enemy behind the muzzle is not matched by the line running backward.
      // Forward (1, 0, 0) with the centre at (100, 10, 0) gives t = 100 and a gap of 10, inside a
      // half size of 15.
      const float t = std::max(0.0f, Vec3Dot(d, params.forward));
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        c[k] = params.muzzle[k] + params.forward[k] * t;
        if (std::fabs(c[k] - centre[k]) > enemy->box.halfSize[k]) inside = false;
      }
      // A line that misses the box keeps the given target exactly, with no roll and no change to
      // the counters.
      if (inside) clamp = Actor_RollShot(actor, &params, scale);
    }
  } else if (!enemy) {
    // Along the muzzle.
  } else if (!enemyS) {
    // The centre of its box (no sentient asks for eye aiming here).
    float point[3];
    for (int k = 0; k < 3; ++k) point[k] = enemy->currentOrigin[k] + enemy->box.midPoint[k];
    Actor_AimAroundPoint(actor, &params, point);
  } else {
    clamp = Actor_RollShot(actor, &params, scale);
  }
  if (clamp) Actor_ClampShotToWeapon(muzzleDir, params.forward);

  const uint32_t weapon = params.weapon;
  // Set before the test for weapon 0, so an unarmed actor's entity shows no weapon either.
  ent->weapon = weapon;
  ent->s.weapon = weapon;
  if (weapon == 0) return;
  const int32_t type = BG_GetWeaponType(weapon, false);
  if (type == WEAPTYPE_BULLET) {
    G_FireBullets(ent, BG_GetWeaponSpread(weapon, false), &params, G_GetTime());
    // The last shot is tested first: a single shot, first and last at once, sends the last-shot
    // event.
    addEvent(ent, !moreShots ? EV_FIRE_WEAPON_LASTSHOT : notFirstShot ? EV_FIRE_WEAPON : EV_FIRE_WEAPON_BEGIN, 0);
  } else if (type == WEAPTYPE_PROJECTILE) {
    if (BG_GetWeaponClass(weapon, false) == WEAPCLASS_GRENADE) {
      int32_t speed = 0, second = 0;
      BG_GetWeaponProjectileSpeeds(weapon, false, &speed, &second);
      // A grenade leaves with a full velocity vector, the aim times the weapon's first speed;
      // other projectiles take the fire parameters as they are.
      const float v[3] = {params.forward[0] * speed, params.forward[1] * speed, params.forward[2] * speed};
      G_FireGrenade(ent, params.muzzle, v, weapon, 1, 0);
    } else {
      G_FireProjectile(ent, &params);
    }
    addEvent(ent, notFirstShot ? EV_FIRE_WEAPON : EV_FIRE_WEAPON_BEGIN, 0);
  }
}

// Takes the frame's one shot like a real one, so a blank and a live round can't share a frame.
// Nothing is traced, rolled or announced to the team.
void Actor_ShootBlank(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent || firedThisFrame(actor)) return;
  actor->lastShotTime = G_GetTime();
  WeaponFireParams params;
  Actor_FillWeaponFireParams(actor, &params);
  ent->weapon = params.weapon;
  ent->s.weapon = params.weapon;
  addEvent(ent, EV_FIRE_WEAPON, 0);
}

// Has no frame guard, so it can follow a shot in the same frame; its event takes the next slot of
// the ring.
void Actor_EndFire(Actor* actor) {
  if (actor->ent) addEvent(actor->ent, EV_FIRE_WEAPON_END, 0);
}

GameEntity* Actor_FireProjectileAtEnemy(Actor* actor, const float* dir) {
  GameEntity* ent = actor->ent;
  if (!ent || firedThisFrame(actor)) return nullptr;
  actor->lastShotTime = G_GetTime();
  WeaponFireParams params;
  Actor_FillWeaponFireParams(actor, &params);
  // The projectile starts at the eye and not at the muzzle that was just filled in, so the
  // direction below is taken from the eye as well.
  Actor_GetEyePosition(actor, params.muzzle);
  float eye[3];
  if (Actor_GetEnemyEyePos(actor, eye)) {
    float d[3] = {eye[0] - params.muzzle[0], eye[1] - params.muzzle[1], eye[2] - params.muzzle[2]};
    if (dir) {
      // The given direction, scaled to the same planar length.
      const float planar = std::sqrt(d[0] * d[0] + d[1] * d[1]);
      const float given = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
      // A dir that points straight up or down has no planar length and is used as given. An enemy
      // straight above or below makes the factor 0, and forward then stays as filled in.
      const float f = given > 0.0f ? planar / given : 1.0f;
      for (int k = 0; k < 3; ++k) d[k] = dir[k] * f;
    }
    if (normalize3(d) > 0.0f) copy3(params.forward, d);
  } else if (dir) {
    float d[3] = {dir[0], dir[1], dir[2]};
    if (normalize3(d) > 0.0f) copy3(params.forward, d);
  }
  ent->weapon = params.weapon;
  ent->s.weapon = params.weapon;
  return G_FireProjectile(ent, &params);
}
