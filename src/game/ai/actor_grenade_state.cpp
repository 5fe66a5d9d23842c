// The grenade state: fleeing a live grenade, taking cover from it, cowering,
// fighting on where it is safe, and picking it up to throw it back; and the
// bookkeeping that keeps every reacting actor current as the grenade
// bounces, is picked up or goes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_events.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapons.h"
#include "collision/cm_contents.h"
#include "core/hook_records.h"
#include "core/math/math_vector.h"
#include "core/print.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_cover_select.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_grenade.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_perception.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/g_entity.h"
#include "game/g_events.h"
#include "game/g_pmove.h"
#include "game/g_sentry.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_scr_load.h"
#include "game/g_traces.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// ---- records ------------------------------------------------------------------

// What the reaction keeps of a grenade entity: the predicted stop and the
// flag word (claimed, fuse extended), valid while the entity's spawn time
// is the one recorded.
struct GrenadeRecord {
  // Lookups compare this with the entity's own spawn time, so a reused entity number gets a fresh
  // record instead of the earlier grenade's prediction and flags.
  int32_t spawnTime;
  uint8_t live;
  // Set once stop and stopTime are filled in. Clearing it is what makes the next query trace the
  // flight again.
  uint8_t predicted;
  uint32_t flags;
  float stop[3];
  // Level time at which the stop is reached, rounded up to the end of the 100 ms step that met
  // something. For a grenade at rest it is the time of the prediction.
  int32_t stopTime;
};
GrenadeRecord g_grenades[MAX_GENTITIES];

// What the reaction keeps of an actor.
struct ReactionRecord {
  int32_t grenadeTime;  // with a grenade: the last think; after: the linger's end
  // Set when Actor_TryGrenadeReturn succeeds; Actor_Grenade_Resume refuses to go on without it.
  uint8_t planned;
  // Where the actor goes to take the grenade, after placePickup has moved the point. acquireThink
  // accepts arrival here as well as at the grenade itself.
  float pickup[3];
  // Level time of the last path to the pick-up point, used to space new searches REPATH_MS apart.
  int32_t lastPathTime;
};
ReactionRecord g_reactions[ACTOR_MAX_COUNT];

// While this is null, defaultWeaponInfo answers from the weapon definition.
GrenadeWeaponInfoFunc g_weaponInfo;

// Added to the explosion radius wherever danger is measured: an explosion radius of 256 makes the
// danger radius 384.
constexpr float DANGER_EXTRA_RADIUS = 128.0f;
constexpr float NEAR_NODE_RADIUS = 192.0f;
constexpr uint32_t NODE_TRACE_MASK = 0x2820011u;
constexpr uint32_t HULL_MASK = 0x820011u;
constexpr float STANDS_AT_DIST = 2.0f;
constexpr float STANDS_AT_HEIGHT = 80.0f;
constexpr int32_t FUSE_EXTEND_WINDOW_MS = 3000;
constexpr int32_t FUSE_EXTEND_MS = 1000;
constexpr int32_t SHIELD_FUSE_MS = 2000;
// Squared distance, 200 units.
constexpr float SHIELD_FUSE_DIST_SQ = 40000.0f;
// Squared distance, 15 units.
constexpr float PICKUP_DIST_SQ = 225.0f;
constexpr float PICKUP_HEIGHT = 32.0f;
constexpr int32_t REPATH_MS = 250;
constexpr int32_t GONE_DONE_MS = 500;
constexpr uint32_t LINGER_NODE_KINDS = 0x3c83dfcu;
constexpr uint32_t BODY_CONTENTS = CONTENTS_BLOCKING;
constexpr uint8_t NOTICE_GRENADE_ESCAPE = 21;
constexpr uint8_t NOTICE_GRENADE_RETURN = 22;
constexpr float BLAST_BODY_HEIGHT = 40.0f;
constexpr float ENEMY_PREFERENCE_DIST = 64.0f;

// The linger sub states share their names with the live ones, so the debug name alone does not
// tell whether the grenade still exists.
const char* subStateName(int32_t sub) {
  switch (sub) {
    case ACTOR_GRENADE_FLEE: return "grenade_flee";
    case ACTOR_GRENADE_TAKECOVER: return "grenade_takecover";
    case ACTOR_GRENADE_COWER:
    case ACTOR_GRENADE_LINGER_COWER: return "grenade_cower";
    case ACTOR_GRENADE_COMBAT:
    case ACTOR_GRENADE_LINGER_COMBAT: return "grenade_combat";
    case ACTOR_GRENADE_COVERATTACK:
    case ACTOR_GRENADE_LINGER_COVERATTACK: return "grenade_coverattack";
    case ACTOR_GRENADE_ACQUIRE: return "grenade_acquire";
    case ACTOR_GRENADE_THROWBACK: return "grenade_throwback";
    default: return "grenade";
  }
}

// Null for an actor outside the slots, which callers have to check.
ReactionRecord* reactionOf(const Actor* actor) {
  const int32_t slot = Actor_GetSlotIndex(actor);
  return slot >= 0 && slot < ACTOR_MAX_COUNT ? &g_reactions[slot] : nullptr;
}

// Finds the entity's record and resets it in place when the slot is not live or belongs to an
// earlier spawn. Even a lookup through a const entity can therefore write to the table. Null comes
// back for a null entity or a number past the table.
GrenadeRecord* recordOf(const GameEntity* grenade) {
  if (!grenade || grenade->number >= MAX_GENTITIES) return nullptr;
  GrenadeRecord& r = g_grenades[grenade->number];
  if (!r.live || r.spawnTime != grenade->spawnTime) {
    r = GrenadeRecord{};
    r.live = 1;
    r.spawnTime = grenade->spawnTime;
  }
  return &r;
}

// An entity no longer in use counts as no grenade, which is how the think notices that the grenade
// is gone.
GameEntity* grenadeOf(const Actor* actor) {
  GameEntity* g = EntHandle_GetEnt(actor->grenade);
  return g && g->inUse ? g : nullptr;
}

// The reference is bound to the slot of the state level at the time of the call. If stateLevel
// changes afterwards, it still names the old level's sub state.
int32_t& sub(Actor* actor) { return actor->subStateStack[actor->stateLevel]; }
int32_t subOf(const Actor* actor) { return actor->subStateStack[actor->stateLevel]; }
bool inGrenadeState(const Actor* actor) {
  return actor->stateLevel < ACTOR_STATE_STACK_SIZE && actor->stateStack[actor->stateLevel] == AI_STATE_GRENADE;
}

GameEntity* enemyOf(const Actor* actor) { return actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr; }

// Null when the grenade has no owner, the owner is no longer in use, or the owner is not a
// sentient.
Sentient* throwerOf(const GameEntity* grenade) {
  if (!grenade->hasOwner) return nullptr;
  GameEntity* owner = G_GetEntity(grenade->ownerNum);
  return owner && owner->inUse ? Sentient_ForEntity(owner) : nullptr;
}

// Asks whether the other's enemy mask contains the actor's team. A null sentient on either side
// and the actor's own sentient are not hostile. Masking the team with 31 keeps the shift within
// the 32 bits.
bool hostile(const Actor* actor, const Sentient* other) {
  return other && actor->sentient && other != actor->sentient &&
         (Sentient_EnemyMask(other->team) & (1u << (actor->sentient->team & 31))) != 0;
}

// Relies on the linger sub states being numbered in a row from cower to cover attack.
bool lingering(int32_t s) { return s >= ACTOR_GRENADE_LINGER_COWER && s <= ACTOR_GRENADE_LINGER_COVERATTACK; }

bool shielded(const Actor* actor) { return actor->frontshieldanglecos < 1.0f; }
// A shield carrier that cowers stays as it is: giving up a return and a new bounce both leave it
// alone.
bool shieldedCowerer(Actor* actor) { return shielded(actor) && subOf(actor) == ACTOR_GRENADE_COWER; }

// Weapon 0 or a weapon without a definition gives a result that is not a grenade, so
// Actor_OnGrenadeNoticed ignores it. The radius stays at the default even when a definition is
// found; the definition supplies the class and the two flags.
GrenadeWeaponInfo defaultWeaponInfo(uint32_t weapon) {
  GrenadeWeaponInfo info{GRENADE_DEFAULT_EXPLOSION_RADIUS, 0, false, false};
  const WeaponDef* def = weapon ? BG_GetWeaponDef(weapon, false) : nullptr;
  if (!def) return info;
  info.dangerClass = BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_OFFHAND_CLASS);
  const int32_t type = BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_WEAPON_TYPE);
  const int32_t cls = BG_ReadWeaponDefRaw<int32_t>(def, WEAPON_FIELD_WEAPON_CLASS);
  info.isGrenade = type == WEAPTYPE_GRENADE;
  // Being a grenade is not enough to be thrown back: the weapon class must also be rifle or
  // grenade.
  info.returnable = info.isGrenade && (cls == WEAPCLASS_RIFLE || cls == WEAPCLASS_GRENADE);
  return info;
}

// An installed lookup replaces the default answer as a whole; the two are not merged.
GrenadeWeaponInfo weaponInfo(uint32_t weapon) { return g_weaponInfo ? g_weaponInfo(weapon) : defaultWeaponInfo(weapon); }

float dangerRadius(const GameEntity* grenade) { return weaponInfo(grenade->weapon).explosionRadius + DANGER_EXTRA_RADIUS; }

void notify(Actor* actor, ScrString name) {
  if (actor->ent) Scr_Notify(actor->ent, name, 0);
}

// The predicted rest of a grenade: a grenade at rest stays where it is; a
// flying one is followed along its arc for up to two seconds to where it
// first meets something.
void predictStop(GameEntity* grenade) {
  GrenadeRecord* r = recordOf(grenade);
  // The result is kept until Grenade_ClearPredictedStop, so repeated safety checks do not trace
  // the arc again.
  if (!r || r->predicted) return;
  const int32_t now = G_GetTime();
  Vec3Copy(grenade->currentOrigin, r->stop);
  r->stopTime = now;
  // Other trajectory types keep the stop set above, the current origin at the current time.
  if (grenade->pos.trType == TR_GRAVITY || grenade->pos.trType == TR_LINEAR) {
    float prev[3];
    Vec3Copy(grenade->currentOrigin, prev);
    // Up to 20 straight segments stand in for the curve. If none meets anything, the stop is the
    // position 2000 ms ahead.
    for (int32_t t = 100; t <= 2000; t += 100) {
      float at[3];
      BG_EvaluateTrajectory(&grenade->pos, now + t, at);
      TraceResult tr{};
      G_Trace(&tr, prev, at, static_cast<int32_t>(grenade->number), static_cast<int32_t>(PATH_TRACE_MASK));
      if (tr.fraction < 1.0f || tr.startSolid) {
        // The point is interpolated along the segment but the time is not. A hit at fraction 0.25
        // between 300 and 400 ms gives a point a quarter of the way along and a stopTime of now +
        // 400.
        for (int k = 0; k < 3; ++k) r->stop[k] = prev[k] + (at[k] - prev[k]) * tr.fraction;
        r->stopTime = now + t;
        break;
      }
      Vec3Copy(at, prev);
      Vec3Copy(at, r->stop);
      r->stopTime = now + t;
    }
  }
  r->predicted = 1;
}

// The record is dereferenced unchecked, so the grenade must be a real entity with a number inside
// the table. The pointer leads into that shared record and shows later predictions too, so callers
// that need the point over a longer stretch copy it.
const float* dangerPoint(GameEntity* grenade) {
  predictStop(grenade);
  return recordOf(grenade)->stop;
}

// The blast of the grenade reaches a body standing at the point.
bool pointIsSafe(GameEntity* grenade, const float* point) {
  // True means out of danger, by one of three ways: a harmless class, enough distance, or
  // something solid between the grenade's rest and the body.
  const GrenadeWeaponInfo info = weaponInfo(grenade->weapon);
  if (info.dangerClass == GRENADE_CLASS_HARMLESS) return true;
  const float* danger = dangerPoint(grenade);
  const float r = info.explosionRadius + DANGER_EXTRA_RADIUS;
  const float body[3] = {point[0], point[1], point[2] + BLAST_BODY_HEIGHT};
  // Both the feet and the point 40 above them must be outside the radius. With a radius of 384 and
  // a grenade 400 straight above the feet, the feet are clear but the body is at 360, so the sight
  // trace below decides.
  if (Vec3DistanceSq(body, danger) >= r * r && Vec3DistanceSq(point, danger) >= r * r) return true;
  int32_t hit = 0;
  // Raised by one unit so the trace does not begin in the surface the grenade lies on.
  const float from[3] = {danger[0], danger[1], danger[2] + 1.0f};
  G_SightTrace(&hit, from, body, static_cast<int32_t>(grenade->number), static_cast<int32_t>(PATH_TRACE_MASK));
  return hit != 0;
}

// An actor without an entity counts as unsafe.
bool safeWhereItStands(Actor* actor, GameEntity* grenade) {
  return actor->ent && pointIsSafe(grenade, actor->ent->currentOrigin);
}

// The path's look-ahead leads away from the grenade's rest.
bool movingAway(Actor* actor, GameEntity* grenade) {
  if (!actor->ent || !Actor_HasPath(actor) || Actor_IsInGoal(actor)) return false;
  const float* stop = dangerPoint(grenade);
  float to[2] = {stop[0] - actor->ent->currentOrigin[0], stop[1] - actor->ent->currentOrigin[1]};
  const float len = std::sqrt(to[0] * to[0] + to[1] * to[1]);
  // Standing exactly on the stop leaves the vector at zero, so the dot product is 0 and the actor
  // does not count as moving away.
  if (len > 0.0f) {
    to[0] /= len;
    to[1] /= len;
  }
  const float* dir = actor->path.lookaheadDir;
  const float dot = dir[0] * to[0] + dir[1] * to[1];
  if (dot < 0.0f) return true;
  // Running almost straight at a hostile's grenade, within about 45 degrees and from more than 15
  // units off, also returns true. Actor_OnGrenadeNoticed then drops the grenade and the actor
  // keeps running.
  return dot > 0.7f && hostile(actor, throwerOf(grenade)) && len > 15.0f;
}

// The path does not come within r of the point.
bool pathAvoids(const Actor* actor, const float* point, float r) {
  // Compares the path's points with the danger in plan view, ignoring height. A path without
  // points passes.
  const ActorPath& path = actor->path;
  for (int32_t i = 0; i < path.pointCount; ++i) {
    float p[3];
    Path_GetPoint(&path, i, p);
    if (Vec2DistanceSq(p, point) < r * r) return false;
  }
  return true;
}

void faceDirection(Actor* actor, const float* from, const float* to) {
  const float dx = to[0] - from[0];
  const float dy = to[1] - from[1];
  // Closer than one unit the direction means nothing, so the orientation stays as it was.
  if (dx * dx + dy * dy < 1.0f) return;
  actor->codeOrient.mode = ACTOR_ORIENT_HOLD;
  // Radians to degrees: a target straight along +y gives a yaw of 90.
  actor->codeOrient.yaw = std::atan2(dy, dx) * 57.29578f;
}

// Moving along the path: the move script where the species has one, else
// the plain run the code steers.
void runAlongPath(Actor* actor) {
  // Either branch completes the actor's think, so callers return ACTOR_THINK_DONE right after and
  // do not reach the Actor_PostThink at the end of Actor_Grenade_Think.
  const AnimScriptRecord* move = Actor_GetSpeciesScript(actor, ANIMSCRIPT_MOVE);
  if (move && move->main) {
    Actor_StartRunOrArrive(actor);
    Actor_PostThink(actor);
    return;
  }
  actor->animMode = ACTOR_ANIMMODE_NORMAL;
  actor->movemode = ACTOR_MOVEMODE_RUN;
  Actor_UpdateOrientation(actor);
  Actor_Move(actor);
}

void cowerAtRest(Actor* actor) {
  // Only the mode changes; the yaw last set by faceDirection or another step is held while the
  // actor cowers.
  actor->codeOrient.mode = ACTOR_ORIENT_HOLD;
  Actor_StartScriptAtRest(actor, Actor_GetSpeciesScript(actor, ANIMSCRIPT_GRENADE_COWER));
}

// ---- flee preferences ------------------------------------------------------------

// The enemy preference as a half-plane through the actor: the flight may
// not end on the enemy's side of it (toward the enemy, or along the claimed
// node's forward direction when the actor stands at such a node).
bool enemyPreference(Actor* actor, float* dir) {
  const float* at = actor->ent->currentOrigin;
  if (GameEntity* enemy = enemyOf(actor)) {
    float d[2] = {enemy->currentOrigin[0] - at[0], enemy->currentOrigin[1] - at[1]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // An enemy at the same x and y gives no direction, and the claimed node is not tried in its
    // place.
    if (len <= 0.0f) return false;
    dir[0] = d[0] / len;
    dir[1] = d[1] / len;
    return true;
  }
  PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (node && (node->spawnflags & PATH_NODE_FLAG_FORWARD_PREFERENCE) && Actor_IsAtNode(actor)) {
    Path_GetNodeWorldForward(node, dir);
    return dir[0] != 0.0f || dir[1] != 0.0f;
  }
  return false;
}

void addPreferencePlane(Actor* actor, PathPlanes* planes, const float* dir) {
  // A full set drops the preference silently; the search then runs with the planes already there.
  if (planes->count >= PATH_MAX_PLANES) return;
  const float* at = actor->ent->currentOrigin;
  const int32_t i = planes->count++;
  planes->normals[i][0] = dir[0];
  planes->normals[i][1] = dir[1];
  // The line is the set of points whose dot product with the normal equals this distance, moved 64
  // units toward the preferred direction. For an actor at x = 100 with the enemy along +x it lies
  // at x = 164, which leaves some room for sidestepping.
  planes->dists[i] = dir[0] * at[0] + dir[1] * at[1] + ENEMY_PREFERENCE_DIST;
}

// ---- the shield move -----------------------------------------------------------------

bool shieldMove(Actor* actor, const float* danger, float r) {
  // Picks a goal that keeps the shield useful, snaps it to the nearest path node and needs a real
  // path there. Without an enemy there is no shield move.
  GameEntity* enemy = enemyOf(actor);
  if (!enemy || !actor->ent) return false;
  const float* at = actor->ent->currentOrigin;
  float e[2] = {enemy->currentOrigin[0] - at[0], enemy->currentOrigin[1] - at[1]};
  float g[2] = {danger[0] - at[0], danger[1] - at[1]};
  // Normalizes both directions in place; a zero-length one stays zero and its dot products become
  // 0.
  for (float* v : {e, g}) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (len > 0.0f) {
      v[0] /= len;
      v[1] /= len;
    }
  }
  const float yaw = actor->ent->currentAngles[1] * 0.017453292f;
  float facing[2] = {std::cos(yaw), std::sin(yaw)};
  float goal[3] = {at[0], at[1], at[2]};
  // Enemy and grenade on opposite sides: advance on the enemy by the full radius. Otherwise back
  // away from the grenade by half of it while facing it. With a radius of 384 that is 384 units
  // forward or 192 back.
  if (g[0] * e[0] + g[1] * e[1] < 0.0f) {
    // The current facing is kept while it is within about 45 degrees of the enemy (cosine 0.707),
    // so the actor need not turn its shield for a small difference.
    if (facing[0] * e[0] + facing[1] * e[1] < 0.707f) facing[0] = e[0], facing[1] = e[1];
    goal[0] += facing[0] * r;
    goal[1] += facing[1] * r;
  } else {
    if (facing[0] * g[0] + facing[1] * g[1] < 0.707f) facing[0] = g[0], facing[1] = g[1];
    goal[0] -= facing[0] * r * 0.5f;
    goal[1] -= facing[1] * r * 0.5f;
  }
  PathNode* node = Path_NearestNodeFromPoint(goal, PATH_TRACE_MASK, nullptr);
  if (!node) return false;
  return Actor_FindPathToNode(actor, node, true, actor->canclimbladders != 0, false) && Actor_HasPath(actor);
}

// ---- giving up and the return --------------------------------------------------------

bool isPicker(const Actor* actor, const GameEntity* grenade) {
  return actor->ent && grenade->pickerHandle && EntHandle_GetEnt(grenade->pickerHandle) == actor->ent;
}

bool heldByAnyActor(const GameEntity* grenade) {
  for (Actor* a = Actor_First(0xFFFFFFFFu); a; a = Actor_Next(a, 0xFFFFFFFFu))
    if (Grenade_IsHeldByActor(grenade, a)) return true;
  return false;
}

// The return's end without a throw; true when the reaction ended with it.
bool giveUpReturn(Actor* actor, bool retry) {
  // True means the actor has already been put in the exposed state and the caller should let it
  // think again. False means that it is still reacting, with a new return planned, a new reaction
  // chosen or nothing changed.
  GameEntity* grenade = grenadeOf(actor);
  if (!grenade) return false;
  if (shieldedCowerer(actor)) return false;
  if (retry && Actor_TryGrenadeReturn(actor, ACTOR_GRENADE_RETURN_NEAR_SQ)) return false;
  // The actor that claimed the grenade but stands out of its reach needs no reaction at all.
  if (isPicker(actor, grenade) && safeWhereItStands(actor, grenade)) {
    // Dropping the claim lets another actor take the grenade: Actor_Grenade_Start does not try a
    // return while a picker is set.
    grenade->pickerHandle = 0;
    actor->grenade = 0;
    Actor_SetCurrentState(actor, AI_STATE_EXPOSED);
    return true;
  }
  Actor_ChooseGrenadeReaction(actor, true);
  return false;
}

// The cover-node target of a return: the point 300 in front of the claimed
// node (or behind it when the front is close), planned with infinite energy.
bool coverNodeTarget(Actor* actor, const float* from, float* target, float* velocity) {
  ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor);
  float point[3];
  // A target chosen earlier takes precedence over the node.
  if (plan && plan->targetChosen) {
    Vec3Copy(plan->throwTarget, point);
  } else {
    PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
    if (!node || !actor->ent) return false;
    float origin[3];
    float fwd[2];
    Path_GetNodeOrigin(node, origin);
    Path_GetNodeWorldForward(node, fwd);
    // The trace runs 400 above the actor, so low cover in front of the node does not shorten it.
    const float z = actor->ent->currentOrigin[2] + 400.0f;
    const float start[3] = {origin[0], origin[1], z};
    float end[3] = {origin[0] + fwd[0] * 300.0f, origin[1] + fwd[1] * 300.0f, z};
    TraceResult tr{};
    G_Trace(&tr, start, end, static_cast<int32_t>(actor->ent->number), static_cast<int32_t>(PATH_TRACE_MASK));
    // Something within the first 150 of the 300 units counts as a close front, and the point
    // behind the node is used instead, however far that second trace gets.
    if (tr.fraction < 0.5f) {
      end[0] = origin[0] - fwd[0] * 300.0f;
      end[1] = origin[1] - fwd[1] * 300.0f;
      G_Trace(&tr, start, end, static_cast<int32_t>(actor->ent->number), static_cast<int32_t>(PATH_TRACE_MASK));
    }
    // A blocked trace is cut by a further tenth to keep the point off the wall. A fraction of 0.8
    // becomes 0.72, which is 216 units from the node.
    const float f = tr.fraction < 1.0f ? tr.fraction * 0.9f : 1.0f;
    for (int k = 0; k < 3; ++k) point[k] = start[k] + (end[k] - start[k]) * f;
  }
  float origin[3];
  // The target is written only once a throw at it has been solved.
  if (!Actor_PlanGrenadeThrowInfinite(actor, from, point, origin, velocity)) return false;
  Vec3Copy(point, target);
  return true;
}

bool planReturnAt(Actor* actor, const float* from, const float* target, float* velocity) {
  // Zeroed first, so there is no offset, spread or bounce adjustment, and the unused fourth method
  // is the null that ends the list.
  GrenadeThrowRequest request{};
  Vec3Copy(from, request.base);
  Vec3Copy(target, request.target);
  request.allowWhileHolding = 1;
  request.methods[0] = "min energy";
  request.methods[1] = "min time";
  request.methods[2] = "max time";
  float origin[3];
  return Actor_PlanGrenadeThrow(actor, &request, origin, velocity);
}

// The pick-up point pulled back toward the nearest node until a standing
// hull fits there; false without a node near.
bool placePickup(Actor* actor, float* point) {
  PathNode* node = Path_NearestNodeFromPoint(point, NODE_TRACE_MASK, nullptr);
  if (!node) return false;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  // Failing here leaves the caller's point untouched.
  if (Vec3DistanceSq(origin, point) > NEAR_NODE_RADIUS * NEAR_NODE_RADIUS) return false;
  // A centre 41 up and a half height of 31: the hull spans 10 to 72 units above the point and is
  // 30 wide.
  const bounds hull{{0.0f, 0.0f, 41.0f}, {15.0f, 15.0f, 31.0f}};
  const uint16_t pass = actor->ent ? static_cast<uint16_t>(actor->ent->number) : ENTITYNUM_NONE;
  // Nine standing probes from the point to the node, both ends included. With the node 80 units
  // away they lie 10 apart, and the first free one wins, so the actor stays as near the grenade as
  // possible.
  for (int32_t step = 0; step <= 8; ++step) {
    const float f = static_cast<float>(step) / 8.0f;
    const float at[3] = {point[0] + (origin[0] - point[0]) * f, point[1] + (origin[1] - point[1]) * f,
                         point[2] + (origin[2] - point[2]) * f};
    TraceResult tr{};
    G_TraceCapsule(&tr, at, at, &hull, pass, static_cast<int32_t>(HULL_MASK));
    if (!tr.startSolid && !tr.allSolid) {
      Vec3Copy(at, point);
      return true;
    }
  }
  // With no probe free the node's own origin is used, so the function fails only when no node is
  // near.
  Vec3Copy(origin, point);
  return true;
}

void startThrowBack(Actor* actor) {
  Actor_ClearWaitFor(actor);
  Actor_StartScriptWithAnimMode(actor, Actor_GetSpeciesScript(actor, ANIMSCRIPT_GRENADE_RETURN_THROW),
                                ACTOR_ANIMMODE_GRAVITY, 1);
}

int32_t throwBackThink(Actor* actor) {
  startThrowBack(actor);
  // The throw script is requested on each think of this sub state. Once it no longer runs, the
  // actor goes to the exposed state and thinks again there.
  if (Actor_IsAnimScriptRunning(actor)) {
    Actor_PostThink(actor);
    return ACTOR_THINK_DONE;
  }
  Actor_SetCurrentState(actor, AI_STATE_EXPOSED);
  GameEntity* grenade = grenadeOf(actor);
  if (grenade && isPicker(actor, grenade) && heldByAnyActor(grenade)) {
    // The return script must throw what it picked up.
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "actor %d: return throw script ended with the grenade still held\n",
                     actor->ent ? static_cast<int32_t>(actor->ent->number) : -1);
    Scr_Error("return throw script ended with the grenade still held");
  }
  return ACTOR_THINK_AGAIN;
}

int32_t acquireThink(Actor* actor, GameEntity* grenade) {
  ReactionRecord* rr = reactionOf(actor);
  const int32_t now = G_GetTime();
  // A damage-shielded actor within 200 units tops the fuse up to 2000 ms on each think. With 700
  // ms left the grenade gets 2000 again, so it does not go off while the actor closes in.
  if (actor->damageshield && grenade->explodeTime - now < SHIELD_FUSE_MS &&
      Vec3DistanceSq(grenade->currentOrigin, actor->ent->currentOrigin) < SHIELD_FUSE_DIST_SQ)
    grenade->explodeTime = now + SHIELD_FUSE_MS;
  // Another actor has the claim. This one stops waiting for it and picks a new reaction, then the
  // other is made to settle its own: plan the return again, leave when out of danger, or react
  // anew.
  if (Actor* other = actor->waitsFor) {
    Actor_ChooseGrenadeReaction(actor, true);
    // The other actor may have moved on since, so it is touched only while it still reacts to this
    // same grenade.
    if (other->grenade == actor->grenade && inGrenadeState(other) && !shieldedCowerer(other)) {
      if (!Actor_TryGrenadeReturn(other, ACTOR_GRENADE_RETURN_NEAR_SQ)) {
        GameEntity* g = grenadeOf(other);
        if (g && isPicker(other, g) && safeWhereItStands(other, g)) {
          g->pickerHandle = 0;
          other->grenade = 0;
          Actor_SetCurrentState(other, AI_STATE_EXPOSED);
        } else {
          Actor_ChooseGrenadeReaction(other, true);
        }
      }
    }
    // Actor_ChooseGrenadeReaction can return early without setting a sub state. Left in acquire,
    // the repeated think would come straight back here.
    if (sub(actor) == ACTOR_GRENADE_ACQUIRE) sub(actor) = ACTOR_GRENADE_COWER;
    return ACTOR_THINK_AGAIN;
  }
  // An entity blocks the way. ENTITYNUM_NONE and negative numbers mean that nothing does.
  if (actor->motion.blockEntNum != static_cast<int32_t>(ENTITYNUM_NONE) && actor->motion.blockEntNum >= 0) {
    Actor_ChooseGrenadeReaction(actor, true);
    if (sub(actor) == ACTOR_GRENADE_ACQUIRE) sub(actor) = ACTOR_GRENADE_COWER;
    return ACTOR_THINK_AGAIN;
  }
  const GrenadeRecord* gr = recordOf(grenade);
  // Until the predicted stop time has passed, the path to the planned pick-up point stands. After
  // that a grenade still rolling is chased with a new path at most every 250 ms.
  if (gr && rr && now > gr->stopTime && now - rr->lastPathTime >= REPATH_MS) {
    // Aims at where the grenade will be when the next search is due.
    float ahead[3];
    BG_EvaluateTrajectory(&grenade->pos, now + REPATH_MS, ahead);
    if (grenade->pos.trType == TR_STATIONARY) Vec3Copy(grenade->currentOrigin, ahead);
    if (placePickup(actor, ahead)) {
      // Within 15 units no new path is needed.
      if (Vec3DistanceSq(ahead, actor->ent->currentOrigin) > PICKUP_DIST_SQ &&
          Actor_FindPathToPoint(actor, ahead, nullptr, true, actor->canclimbladders != 0, actor->canjumppath, false))
        rr->lastPathTime = now;
    } else {
      // Without a path the distance check below gives up the return, unless the actor is already
      // close enough.
      Actor_ClearPath(actor);
    }
  }
  const float* at = actor->ent->currentOrigin;
  // Being within 15 units of either the grenade or the planned pick-up point counts as arrived.
  // The second matters because placePickup may have moved that point away from the grenade.
  const bool far = Vec3DistanceSq(at, grenade->currentOrigin) > PICKUP_DIST_SQ &&
                   (!rr || Vec3DistanceSq(at, rr->pickup) > PICKUP_DIST_SQ);
  if (far) {
    if (!Actor_HasPath(actor)) return giveUpReturn(actor, false) ? ACTOR_THINK_AGAIN : ACTOR_THINK_DONE;
    actor->codeOrient.mode = ACTOR_ORIENT_MOTION;
    runAlongPath(actor);
    return ACTOR_THINK_DONE;
  }
  if (Actor_HasPath(actor)) {
    float goal[3];
    Path_GetGoalPos(&actor->path, goal);
    // Near in distance but with the path ending more than 32 units higher or lower, the grenade is
    // on another level, and the return is given up.
    if (std::fabs(goal[2] - at[2]) > PICKUP_HEIGHT) return giveUpReturn(actor, false) ? ACTOR_THINK_AGAIN : ACTOR_THINK_DONE;
  }
  if (gr) faceDirection(actor, at, gr->stop);
  actor->scriptOrient.mode = ACTOR_ORIENT_NONE;
  // The mark keeps other actors that now enter the grenade state from planning a return of the
  // same grenade.
  if (GrenadeRecord* w = recordOf(grenade)) w->flags |= GRENADE_FLAG_CLAIMED;
  sub(actor) = ACTOR_GRENADE_THROWBACK;
  // The script starts in this same think; later thinks reach it through the throw-back sub state.
  return throwBackThink(actor);
}

// The grenade is gone: true when the reaction is over.
bool grenadeGone(Actor* actor) {
  ReactionRecord* rr = reactionOf(actor);
  const int32_t now = G_GetTime();
  if (!rr) return true;
  // The stored time may lie in the future, which makes the difference negative. A linger end 800
  // ms ahead ends the reaction a little after 1300 ms, and not before the actor may change script.
  if (actor->safetochangescript && now - rr->grenadeTime > GONE_DONE_MS) return true;
  int32_t& s = sub(actor);
  switch (s) {
    case ACTOR_GRENADE_LINGER_COWER:
    case ACTOR_GRENADE_LINGER_COMBAT:
    case ACTOR_GRENADE_LINGER_COVERATTACK:
      // Already lingering: the time check above is what ends it.
      return false;
    case ACTOR_GRENADE_FLEE: {
      PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
      // An actor that fled to a node of these kinds and stands at it has no need to linger.
      if (node && Path_NodeIsKind(node, LINGER_NODE_KINDS) && Actor_IsAtNode(actor)) return true;
      Actor_ClearPath(actor);
      s = ACTOR_GRENADE_LINGER_COWER;
      // The random delay keeps a group that fled together from rising at the same moment.
      rr->grenadeTime = now + G_RandomIntRange(0, 1000);
      return false;
    }
    // No new time is set, so this linger ends about 500 ms after the last think that still had the
    // grenade.
    case ACTOR_GRENADE_COWER:
      s = ACTOR_GRENADE_LINGER_COWER;
      return false;
    case ACTOR_GRENADE_COMBAT:
    case ACTOR_GRENADE_COVERATTACK:
      s = s == ACTOR_GRENADE_COMBAT ? ACTOR_GRENADE_LINGER_COMBAT : ACTOR_GRENADE_LINGER_COVERATTACK;
      rr->grenadeTime = now + G_RandomIntRange(ACTOR_GRENADE_LINGER_MIN_MS, ACTOR_GRENADE_LINGER_MAX_MS);
      return false;
    case ACTOR_GRENADE_ACQUIRE:
      Actor_ClearPath(actor);
      s = ACTOR_GRENADE_LINGER_COWER;
      rr->grenadeTime = now + G_RandomIntRange(0, 500);
      return false;
    // Taking cover and throwing back end at once when the grenade is gone.
    default:
      return true;
  }
}

// Pain leaves the reaction as it is.
void emptyPain(Actor*, GameEntity*, int32_t, const float*, int32_t, const float*, int32_t) {}

// Suspending uses the finish handler too, so a state pushed on top of this one also drops a held
// grenade and gives up the claim.
constexpr ActorStateHandlers GRENADE_ROW{
    .start = Actor_Grenade_Start,
    .finish = Actor_Grenade_Finish,
    .suspend = Actor_Grenade_Finish,
    .resume = Actor_Grenade_Resume,
    .think = Actor_Grenade_Think,
    .touch = Actor_DefaultTouch,
    .pain = emptyPain,
};

}  // namespace

// ---- queries and hooks ---------------------------------------------------------------

void GrenadeReact_SetWeaponInfoLookup(GrenadeWeaponInfoFunc lookup) { g_weaponInfo = lookup; }

namespace {
const HookRecordRegistration GRENADE_REACT_SET_WEAPON_INFO_LOOKUP_RECORD{
    "GrenadeReact_SetWeaponInfoLookup", [] { return hookRecord(&g_weaponInfo); },
    HOOK_POINTER(decltype(g_weaponInfo), lookup, HOOK_USE_SEAM)};
}  // namespace

float Grenade_DangerRadius(const GameEntity* grenade) { return dangerRadius(grenade); }

bool Grenade_IsPointSafe(GameEntity* grenade, const float* point) { return pointIsSafe(grenade, point); }

// Predicts the stop first when no current prediction exists; a null grenade leaves the output
// unwritten.
bool Grenade_GetPredictedStop(GameEntity* grenade, float* out) {
  if (!grenade) return false;
  Vec3Copy(dangerPoint(grenade), out);
  return true;
}

void Grenade_ClearPredictedStop(GameEntity* grenade) {
  if (GrenadeRecord* r = recordOf(grenade)) r->predicted = 0;
}

uint32_t Grenade_GetFlags(const GameEntity* grenade) {
  const GrenadeRecord* r = recordOf(grenade);
  return r ? r->flags : 0;
}

// Replaces the whole word. To add a bit, combine it with Grenade_GetFlags first.
void Grenade_SetFlags(const GameEntity* grenade, uint32_t flags) {
  if (GrenadeRecord* r = recordOf(grenade)) r->flags = flags;
}

// While the actor lingers this can be a time still to come.
int32_t Actor_GetGrenadeTime(const Actor* actor) {
  const ReactionRecord* r = reactionOf(actor);
  return r ? r->grenadeTime : 0;
}

bool Actor_IsGrenadeReturnPlanned(const Actor* actor) {
  const ReactionRecord* r = reactionOf(actor);
  return r && r->planned;
}

const char* Actor_GetGrenadeSubStateName(int32_t subState) { return subStateName(subState); }

ActorReactionSave Actor_GetReactionSave(const Actor* actor) {
  // An actor outside the slots saves as all zeros, and restoring one does nothing.
  const ReactionRecord* r = reactionOf(actor);
  if (!r) return ActorReactionSave{};
  return ActorReactionSave{r->grenadeTime, r->lastPathTime, {r->pickup[0], r->pickup[1], r->pickup[2]}, r->planned != 0};
}

void Actor_SetReactionSave(Actor* actor, const ActorReactionSave& saved) {
  ReactionRecord* r = reactionOf(actor);
  if (!r) return;
  r->grenadeTime = saved.grenadeTime;
  r->lastPathTime = saved.lastPathTime;
  std::memcpy(r->pickup, saved.pickup, sizeof(r->pickup));
  r->planned = saved.planned ? 1 : 0;
}

// Clearing the table keeps a later grenade from matching an old record with the same entity number
// and spawn time.
void GrenadeReact_ClearLevel() {
  std::memset(g_grenades, 0, sizeof(g_grenades));
  std::memset(g_reactions, 0, sizeof(g_reactions));
}

// ---- the reaction -------------------------------------------------------------------------

void Actor_ReleaseGrenade(Actor* actor) {
  GameEntity* grenade = grenadeOf(actor);
  // An actor that merely reacts to the grenade, without being its picker, has nothing to release.
  if (!grenade || !isPicker(actor, grenade)) return;
  if (Grenade_IsHeldByActor(grenade, actor)) {
    Actor_ReleaseHeldGrenade(actor);
    G_AddEvent(grenade, EV_GRENADE_LETGO, 0);
    float hand[3];
    // A model without the hand tag drops the grenade from where it currently is.
    if (!actor->ent || !G_DObjGetWorldTagPos(actor->ent, scr_const.tag_inhand, hand))
      Vec3Copy(grenade->currentOrigin, hand);
    grenade->pickerHandle = 0;
    // The old prediction no longer fits a grenade that starts falling from the hand.
    Grenade_ClearPredictedStop(grenade);
    // Dropped from the hand with no velocity, the way a thrown one falls.
    G_SetOrigin(grenade, hand);
    // Set after G_SetOrigin so that these fields have the last word on the trajectory: a fall
    // starting now.
    grenade->pos.trType = TR_GRAVITY;
    grenade->pos.trTime = G_GetTime();
    std::memset(grenade->pos.trDelta, 0, sizeof(grenade->pos.trDelta));
    G_LinkEntity(grenade);
  }
  // For a grenade claimed but not yet picked up, dropping the claim is all there is to do.
  grenade->pickerHandle = 0;
}

bool Grenade_IsHeldByAnyActor(const GameEntity* grenade) { return grenade && heldByAnyActor(grenade); }

bool Grenade_IsGrenade(const GameEntity* ent) { return ent && ent->inUse && weaponInfo(ent->weapon).isGrenade; }

// Takes the first answer that works: the present path, the goal path for the actor's own grenade,
// cover or a shield move, a path away under fewer and fewer limits, and cowering last. Passing
// reconsider skips the first, for callers whose present path may lead to the grenade.
void Actor_ChooseGrenadeReaction(Actor* actor, bool reconsider) {
  GameEntity* grenade = grenadeOf(actor);
  if (!grenade || !actor->ent || !actor->sentient) return;
  // Released before any movement is chosen, so the actor does not carry the live grenade along.
  Actor_ReleaseGrenade(actor);
  // An actor without an enemy turns on a hostile thrower. The thrower's position is made known
  // before it becomes the enemy.
  if (!enemyOf(actor) && !actor->ignoreexplosionevents) {
    Sentient* thrower = throwerOf(grenade);
    if (hostile(actor, thrower) && !Sentient_IsIgnoredBy(actor->sentient, thrower)) {
      Actor_UpdateKnownPos(actor, thrower, NOTICE_GRENADE_ESCAPE);
      Sentient_SetEnemy(actor->sentient, thrower->ent, true);
    }
  }
  const float r = dangerRadius(grenade);
  float danger[3];
  Vec3Copy(dangerPoint(grenade), danger);
  // Already on a path that stays clear of the danger: no search is needed.
  if (!reconsider && Actor_HasPath(actor) && pathAvoids(actor, danger, r)) {
    sub(actor) = ACTOR_GRENADE_FLEE;
    return;
  }
  // The thrower of this grenade goes on toward its goal when the goal itself is out of the blast.
  if (grenade->hasOwner && grenade->ownerNum == actor->ent->number) {
    Actor_UpdateGoalPath(actor);
    if (Actor_HasPath(actor)) {
      float goal[3];
      Path_GetGoalPos(&actor->path, goal);
      if (pointIsSafe(grenade, goal)) {
        sub(actor) = ACTOR_GRENADE_FLEE;
        return;
      }
    }
  }
  // The shield move is the alternative for actors that may not use cover; an actor whose cover
  // search fails goes straight on to the paths away.
  if (actor->combatmode != ACTOR_COMBATMODE_NO_COVER) {
    if (PathNode* node = Actor_FindCoverFromPoint(actor, danger, r)) {
      // The node is claimed only once a path to it exists, so a failed search does not give up the
      // current one.
      if (Actor_FindPathToNode(actor, node, true, actor->canclimbladders != 0, false) && Actor_HasPath(actor)) {
        Actor_ClearKeepNode(actor);
        Sentient_ClaimNode(actor->sentient, node);
        notify(actor, scr_const.goal_changed);
        sub(actor) = ACTOR_GRENADE_TAKECOVER;
        return;
      }
    }
  } else if (shielded(actor) && shieldMove(actor, danger, r)) {
    sub(actor) = ACTOR_GRENADE_FLEE;
    return;
  }
  PathPlanes planes{};
  Actor_BuildPathPlanes(actor->sentient, &planes);
  float pref[2];
  const bool hasPref = enemyPreference(actor, pref);
  if (hasPref) addPreferencePlane(actor, &planes, pref);
  bool found = Actor_FindPathAway(actor, danger, r, planes.count ? &planes : nullptr);
  // A suppressed actor may cross the planes built for it, but first tries without giving up the
  // enemy preference.
  if (!found && Actor_IsSuppressed(actor->sentient) && hasPref) {
    PathPlanes only{};
    addPreferencePlane(actor, &only, pref);
    if (Actor_FindPathAway(actor, danger, r, &only)) {
      notify(actor, scr_const.goal_changed);
      sub(actor) = ACTOR_GRENADE_FLEE;
      return;
    }
  }
  // Better to flee past the enemy than to stay: the last search has no planes.
  if (!found) found = Actor_FindPathAway(actor, danger, r, nullptr);
  if (!found) {
    sub(actor) = ACTOR_GRENADE_COWER;
    return;
  }
  notify(actor, scr_const.goal_changed);
  sub(actor) = ACTOR_GRENADE_FLEE;
}

// Plans the throw from the predicted rest, then the pick-up point, then the path there. The
// reaction record, sub state and claim are written only after all three succeed. The limit is a
// squared distance in plan view.
bool Actor_TryGrenadeReturn(Actor* actor, float maxDistSq) {
  GameEntity* grenade = grenadeOf(actor);
  ReactionRecord* rr = reactionOf(actor);
  if (!grenade || !rr || !actor->ent || !actor->sentient) return false;
  float stop[3];
  Vec3Copy(dangerPoint(grenade), stop);
  if (Vec2DistanceSq(stop, actor->ent->currentOrigin) > maxDistSq) return false;
  const AnimScriptRecord* throwScript = Actor_GetSpeciesScript(actor, ANIMSCRIPT_GRENADE_RETURN_THROW);
  if (!throwScript || !throwScript->main) return false;
  if (!weaponInfo(grenade->weapon).returnable) return false;
  // An actor on a fixed node skips both the awareness check and the roll.
  if (!actor->fixednode) {
    if (!(actor->grenadeawareness > 0.0f)) return false;
    // With an enemy the return is left to chance: an awareness of 0.25 puts the limit at 8191.75,
    // and a higher roll refuses. Without an enemy there is no roll.
    if (enemyOf(actor) && static_cast<float>(G_RandomInt15()) > actor->grenadeawareness * 32767.0f) return false;
  }
  float pickup[3];
  Vec3Copy(stop, pickup);
  Sentient* thrower = throwerOf(grenade);
  const bool hostileThrower = hostile(actor, thrower);
  float target[3];
  float velocity[3];
  bool found = false;
  bool targetChosen = false;
  // Targets are tried in order: a hostile thrower's last known position, the current enemy, the
  // point by the cover node, and finally a level hint.
  if (hostileThrower) {
    if (const SentientInfo* info = Sentient_GetInfo(actor->sentient, thrower); info && info->knownTime) {
      Vec3Copy(info->knownPos, target);
      found = planReturnAt(actor, pickup, target, velocity);
      targetChosen = found;
    }
  }
  if (!found) {
    if (GameEntity* enemy = enemyOf(actor); enemy && enemy->sentient) {
      Sentient_GetOrigin(enemy->sentient, target);
      found = planReturnAt(actor, pickup, target, velocity);
      targetChosen = found;
    }
  }
  if (!found) {
    found = coverNodeTarget(actor, pickup, target, velocity);
    targetChosen = found;
  }
  // A throw over a hint has no target point, so the plan's earlier throw target is left alone.
  if (!found) found = Actor_PlanGrenadeThrowAtHint(actor, pickup, velocity);
  if (!found) return false;
  // The throw was solved from the grenade's rest; this moves only the place where the actor will
  // stand.
  if (!placePickup(actor, pickup)) return false;
  const float* at = actor->ent->currentOrigin;
  // Within 2 units in plan view and 80 in height the actor is already in place and needs no path.
  const bool standsThere = Vec2DistanceSq(at, pickup) <= STANDS_AT_DIST * STANDS_AT_DIST &&
                           std::fabs(at[2] - pickup[2]) <= STANDS_AT_HEIGHT;
  if (!standsThere) {
    if (!Actor_FindPathToPoint(actor, pickup, nullptr, true, actor->canclimbladders != 0, actor->canjumppath, false) ||
        !Actor_HasPath(actor))
      return false;
    notify(actor, scr_const.goal_changed);
  }
  if (hostileThrower && !enemyOf(actor)) {
    Actor_UpdateKnownPos(actor, thrower, NOTICE_GRENADE_RETURN);
    Sentient_SetEnemy(actor->sentient, thrower->ent, true);
  }
  rr->planned = 1;
  Vec3Copy(pickup, rr->pickup);
  rr->lastPathTime = G_GetTime();
  if (ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor)) {
    Vec3Copy(stop, plan->origin);
    Vec3Copy(velocity, plan->velocity);
    if (targetChosen) {
      Vec3Copy(target, plan->throwTarget);
      plan->targetChosen = 1;
    }
  }
  // The actor that already has the claim keeps its sub state, and the fuse is not extended again.
  if (isPicker(actor, grenade)) return true;
  // A grenade another actor claimed: this one waits on that actor's move.
  if (GameEntity* picker = EntHandle_GetEnt(grenade->pickerHandle); picker && picker->actor && picker->actor != actor) {
    // The claim and the fuse stay as they are; acquireThink sorts out the two actors on the next
    // think.
    actor->waitsFor = picker->actor;
    sub(actor) = ACTOR_GRENADE_ACQUIRE;
    return true;
  }
  // An allied return, or the return of a grenade no enemy threw, buys time
  // when the fuse is short.
  if (actor->sentient->team == TEAM_ALLIES || !hostileThrower) {
    GrenadeRecord* gr = recordOf(grenade);
    // Less than 3000 ms left gains 1000, so 2200 becomes 3200, unless the fuse is marked as kept.
    if (grenade->explodeTime - G_GetTime() < FUSE_EXTEND_WINDOW_MS && gr && !(gr->flags & GRENADE_FLAG_FUSE_KEPT)) {
      gr->flags = 0;
      grenade->explodeTime += FUSE_EXTEND_MS;
    }
  }
  EntHandle_SetEnt(&grenade->pickerHandle, actor->ent);
  sub(actor) = ACTOR_GRENADE_ACQUIRE;
  return true;
}

void Actor_OnGrenadeNoticed(Actor* actor, GameEntity* grenade) {
  if (!actor->ent || !actor->sentient) return;
  if (!Grenade_IsGrenade(grenade)) return;
  const GrenadeWeaponInfo info = weaponInfo(grenade->weapon);
  if (info.dangerClass == GRENADE_CLASS_HARMLESS) return;
  EntHandle_SetEnt(&actor->grenade, grenade);
  predictStop(grenade);
  // Dropping the handle again means that no reaction follows; Actor_Grenade_Start refuses to begin
  // without one.
  if (movingAway(actor, grenade) || safeWhereItStands(actor, grenade)) actor->grenade = 0;
}

// Works on the grenade the actor already knows; the newly noticed one only has to be a grenade.
// True when the known one has a current prediction.
bool Actor_RepingKnownGrenade(Actor* actor, GameEntity* grenade) {
  GameEntity* mine = grenadeOf(actor);
  if (!mine || !Grenade_IsGrenade(grenade)) return false;
  if (inGrenadeState(actor)) {
    const int32_t s = subOf(actor);
    // Relies on the sub states from cower to cover attack being numbered in a row. Actors that are
    // running or fetching the grenade are left to finish.
    const bool standing = (s >= ACTOR_GRENADE_COWER && s <= ACTOR_GRENADE_COVERATTACK) ||
                          (s >= ACTOR_GRENADE_LINGER_COWER && s <= ACTOR_GRENADE_LINGER_COVERATTACK);
    if (standing && !safeWhereItStands(actor, mine) && !shieldedCowerer(actor)) {
      if (!Actor_TryGrenadeReturn(actor, ACTOR_GRENADE_RETURN_NEAR_SQ)) giveUpReturn(actor, false);
    }
  }
  const GrenadeRecord* r = recordOf(mine);
  return r && r->predicted;
}

bool Actor_Grenade_Start(Actor* actor, int32_t) {
  GameEntity* grenade = grenadeOf(actor);
  if (!grenade) return false;
  ReactionRecord* rr = reactionOf(actor);
  if (rr) {
    rr->grenadeTime = G_GetTime();
    rr->planned = 0;
  }
  const GrenadeRecord* gr = recordOf(grenade);
  sub(actor) = 0;
  // A return is tried only while nobody has claimed the grenade, and with the far distance limit;
  // later attempts during the reaction use the near one.
  if (!actor->nogrenadereturnthrow && !grenade->pickerHandle && !(gr && (gr->flags & GRENADE_FLAG_CLAIMED)) &&
      Actor_TryGrenadeReturn(actor, ACTOR_GRENADE_RETURN_FAR_SQ))
    return true;
  // Not a reconsideration, so a path that already avoids the danger is kept.
  Actor_ChooseGrenadeReaction(actor, false);
  return true;
}

void Actor_Grenade_Finish(Actor* actor, int32_t) {
  Actor_ReleaseGrenade(actor);
  if (ReactionRecord* rr = reactionOf(actor)) rr->planned = 0;
}

bool Actor_Grenade_Resume(Actor* actor, int32_t) {
  const ReactionRecord* rr = reactionOf(actor);
  if (!grenadeOf(actor) || !rr || !rr->planned) return false;
  giveUpReturn(actor, true);
  return true;
}

int32_t Actor_Grenade_Think(Actor* actor) {
  ReactionRecord* rr = reactionOf(actor);
  if (!actor->ent || !rr) return ACTOR_THINK_DONE;
  GameEntity* grenade = grenadeOf(actor);
  if (grenade) {
    // Refreshed on each think, so once the grenade is gone the elapsed time counts from the last
    // moment it was there.
    rr->grenadeTime = G_GetTime();
  } else {
    actor->grenade = 0;
    if (grenadeGone(actor)) {
      Actor_SetCurrentState(actor, AI_STATE_EXPOSED);
      return ACTOR_THINK_AGAIN;
    }
  }
  Actor_PreThink(actor);
  // A reference, so a reaction chosen below changes the value that the switch reads.
  int32_t& s = sub(actor);
  // With the grenade gone, cover fighting goes on as plain combat.
  if (s == ACTOR_GRENADE_LINGER_COVERATTACK) s = ACTOR_GRENADE_LINGER_COMBAT;
  // Both sub states need a claimed node. If it was lost, a new reaction is chosen before acting.
  if (grenade && (s == ACTOR_GRENADE_TAKECOVER || s == ACTOR_GRENADE_COVERATTACK) &&
      !(actor->sentient && actor->sentient->node))
    Actor_ChooseGrenadeReaction(actor, true);
  actor->debugStateName = subStateName(s);
  GameEntity* enemy = enemyOf(actor);
  switch (s) {
    case ACTOR_GRENADE_FLEE:
      if (Actor_HasPath(actor)) {
        // A shield carrier keeps its front to the enemy, or to the grenade when it has no enemy,
        // instead of turning to the way it runs.
        if (!shielded(actor)) {
          actor->codeOrient.mode = ACTOR_ORIENT_MOTION;
        } else if (enemy) {
          faceDirection(actor, actor->ent->currentOrigin, enemy->currentOrigin);
        } else if (grenade) {
          faceDirection(actor, actor->ent->currentOrigin, grenade->currentOrigin);
        }
        runAlongPath(actor);
        return ACTOR_THINK_DONE;
      }
      // The path has ended. Still in danger, the actor cowers at once; otherwise the combat sub
      // state starts its script on the next think.
      if (grenade && !safeWhereItStands(actor, grenade)) {
        s = ACTOR_GRENADE_COWER;
        cowerAtRest(actor);
      } else {
        s = ACTOR_GRENADE_COMBAT;
      }
      break;
    case ACTOR_GRENADE_TAKECOVER:
      if (Actor_HasPath(actor)) {
        actor->codeOrient.mode = ACTOR_ORIENT_MOTION;
        runAlongPath(actor);
        return ACTOR_THINK_DONE;
      } else {
        PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
        const bool cover = node && Actor_GetCoverScript(actor, node, 0);
        // Arrived without a cover script or still within the blast: the flee sub state has no path
        // now and settles on cowering or combat next time.
        s = cover && (!grenade || safeWhereItStands(actor, grenade)) ? ACTOR_GRENADE_COVERATTACK : ACTOR_GRENADE_FLEE;
      }
      break;
    case ACTOR_GRENADE_COWER:
    case ACTOR_GRENADE_LINGER_COWER:
      cowerAtRest(actor);
      break;
    case ACTOR_GRENADE_COMBAT:
    case ACTOR_GRENADE_LINGER_COMBAT:
      if (enemy) {
        faceDirection(actor, actor->ent->currentOrigin, enemy->currentOrigin);
        Actor_StartScriptAtRest(actor, Actor_GetSpeciesScript(actor, ANIMSCRIPT_COMBAT));
      } else {
        // Nobody to fight: cower, still lingering when it was.
        s = lingering(s) ? ACTOR_GRENADE_LINGER_COWER : ACTOR_GRENADE_COWER;
        cowerAtRest(actor);
      }
      break;
    case ACTOR_GRENADE_COVERATTACK:
    case ACTOR_GRENADE_LINGER_COVERATTACK:
      if (enemy) {
        faceDirection(actor, actor->ent->currentOrigin, enemy->currentOrigin);
        PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
        // The script is picked by the node's cover; without a node no script is passed.
        Actor_StartScriptWithAnimMode(actor, node ? Actor_GetCoverScript(actor, node, 0) : nullptr,
                                      ACTOR_ANIMMODE_GRAVITY, 0);
      } else {
        s = lingering(s) ? ACTOR_GRENADE_LINGER_COWER : ACTOR_GRENADE_COWER;
        cowerAtRest(actor);
      }
      break;
    case ACTOR_GRENADE_ACQUIRE:
      if (!grenade) break;
      return acquireThink(actor, grenade);
    case ACTOR_GRENADE_THROWBACK:
      return throwBackThink(actor);
    default:
      break;
  }
  Actor_PostThink(actor);
  return ACTOR_THINK_DONE;
}

void Grenade_OnBounce(GameEntity* grenade, GameEntity* touched) {
  // Touching an entity without these contents changes neither the prediction nor the reactions.
  if (!grenade || !touched || !(touched->contents & BODY_CONTENTS)) return;
  Grenade_ClearPredictedStop(grenade);
  // Predicted once before the loop, so the actors below judge the same new stop.
  predictStop(grenade);
  for (Actor* a = Actor_First(0xFFFFFFFFu); a; a = Actor_Next(a, 0xFFFFFFFFu)) {
    if (grenadeOf(a) != grenade || !inGrenadeState(a) || shieldedCowerer(a)) continue;
    if (Actor_TryGrenadeReturn(a, ACTOR_GRENADE_RETURN_NEAR_SQ)) continue;
    // The picker is now out of reach of the blast: it gives up the claim and leaves the reaction.
    if (isPicker(a, grenade) && safeWhereItStands(a, grenade)) {
      grenade->pickerHandle = 0;
      a->grenade = 0;
      Actor_SetCurrentState(a, AI_STATE_EXPOSED);
      continue;
    }
    Actor_ChooseGrenadeReaction(a, true);
  }
}

void Grenade_ForgetActors(GameEntity* grenade) {
  if (!grenade) return;
  // Handles are compared rather than entities, so an actor still matches when the grenade is no
  // longer in use.
  EntHandle handle = 0;
  EntHandle_SetEnt(&handle, grenade);
  for (Actor* a = Actor_First(0xFFFFFFFFu); a; a = Actor_Next(a, 0xFFFFFFFFu)) {
    if (a->grenade == handle) {
      // Unlike Actor_ReleaseGrenade this places nothing and starts no fall, since the grenade
      // itself is going.
      Actor_ReleaseHeldGrenade(a);
      a->grenade = 0;
    }
  }
  grenade->pickerHandle = 0;
}

void Actor_InstallGrenadeState() {
  // The three species share one row of handlers, which has static storage and so outlives the
  // registration.
  for (int32_t species : {AI_SPECIES_HUMAN, AI_SPECIES_CIVILIAN, AI_SPECIES_MECH})
    Actor_SetStateHandlers(species, AI_STATE_GRENADE, &GRENADE_ROW);
}
