// The dog's base state, its attacks, its following and the driven steering.
#include "game/ai/actor_dog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/corpse.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"
#include "game/ai/path_trace.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "game/g_traces.h"
#include "script/scr_const_strings.h"

namespace {

// Decides what a dog does on each think and turns that into a goal, a path and an animation
// script. Dog_Exposed_Think applies a requested sub-state, runs the method for the current one,
// and after the common post-think pushes the dog out of its enemy. Attacking, berserk and driven
// dogs share the reach and spot tests, and claim spots around an enemy in one table common to all
// dogs. Following works in two layers: Dog_Follow sets goals and paths, while
// Dog_FollowHandlerStep, reached through the motion hooks, writes the movement of a single step
// itself.
constexpr int32_t NO_ENT = static_cast<int32_t>(ENTITYNUM_NONE);
constexpr float DOG_RAISED_TARGET_HEIGHT = 64.0f;
constexpr float PLANT_MS = 500.0f;
// The arrival radius is tighter while the dog has a path, so it walks right up to its spot but
// doesn't set off again for a small shift. At 8 units from the spot a resting dog counts as
// arrived, while one on a path goes on.
constexpr float AT_SPOT_WITH_PATH = 2.0f;
constexpr float AT_SPOT_WITHOUT_PATH = 12.0f;
constexpr float HEIGHT_LIMIT = 80.0f;
constexpr float REACH_PAD = 15.0f;
constexpr float NEAREST_NODE_RADIUS = 192.0f;

// Per enemy sentient slot: the entity numbers of the dogs on its four
// spots (0 none).
int32_t g_attackSlots[MAX_SENTIENTS][DOG_ATTACK_SLOTS];

ActorDogInfo* dogOf(const Actor* a) { return a ? a->dogInfo : nullptr; }
int32_t subState(const Actor* a) { return a->subStateStack[a->stateLevel]; }

float planarDistSq(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy;
}
float distSq(const float* a, const float* b) {
  const float dz = a[2] - b[2];
  return planarDistSq(a, b) + dz * dz;
}
// Both limits are inclusive. Height is tested apart from the planar distance, so a point straight
// above can fail although its planar distance is zero.
bool withinCylinder(const float* a, const float* b, float radius, float height) {
  return std::fabs(a[2] - b[2]) <= height && planarDistSq(a, b) <= radius * radius;
}
float planarLen(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }
void yawForward(float yawDeg, float* out) {
  const float r = yawDeg * float(M_PI) / 180.0f;
  out[0] = std::cos(r);
  out[1] = std::sin(r);
  out[2] = 0.0f;
}
// The forward axis of an entity: a player's view, else its angles.
void forwardOf(const GameEntity* ent, float* out) {
  const float yaw = ent->client ? ent->client->ps.viewAngles[1] : ent->currentAngles[1];
  yawForward(yaw, out);
}
// Never null: an entity that is neither client nor actor gets a shared zero vector. The pointer
// refers to live state, so a later move changes what it shows.
const float* velocityOf(const GameEntity* ent) {
  static const float zero[3] = {0, 0, 0};
  if (ent->client) return ent->client->ps.velocity;
  if (ent->actor) return ent->actor->motion.velocity;
  return zero;
}

GameEntity* enemyOf(const Actor* a) { return a->sentient ? Sentient_GetEnemy(a->sentient) : nullptr; }

const AnimScriptRecord* script(const Actor* a, int32_t which) { return Actor_GetSpeciesScript(a, which); }
void stopAtRest(Actor* a) { Actor_StartScriptAtRest(a, script(a, ANIMSCRIPT_STOP)); }
void moveUpdate(Actor* a) {
  if (Actor_HasPath(a)) Actor_StartRunOrArrive(a);
  else stopAtRest(a);
}

PlantRecord* plantOf(const Actor* a) { return Actor_GetPlant(a); }
// Starts a 500 ms fade from the current game time with the hold flag set. clearDogPlant drops that
// flag and levels pitch and roll at once.
void startDogPlant(Actor* a) {
  PlantRecord* p = plantOf(a);
  if (!p) return;
  p->fade.holdFlags[1] = 1;
  p->fade.active = 1;
  p->fade.startTime = G_GetTime();
  p->fade.duration = int32_t(PLANT_MS);
}
void clearDogPlant(Actor* a) {
  PlantRecord* p = plantOf(a);
  if (!p) return;
  p->fade.holdFlags[1] = 0;
  p->pitch = 0.0f;
  p->roll = 0.0f;
}

// Turns a stored number into an entity that is in use, or null. Numbers from ENTITYNUM_WORLD
// upward are refused before the lookup, so a field that holds no usable entity can be passed in
// directly.
GameEntity* entityByNumber(int32_t num) {
  if (num < 0 || num >= static_cast<int32_t>(ENTITYNUM_WORLD)) return nullptr;
  GameEntity* e = G_GetEntity(uint32_t(num));
  return e && e->inUse ? e : nullptr;
}

// Null also when the handler is a player, since a player has no actor. Callers use this to tell a
// handler with a path of its own from one whose movement can't be foreseen.
Actor* handlerActor(const Actor* a) {
  GameEntity* h = Dog_GetHandler(a);
  return h && h->actor && h->actor->inUse ? h->actor : nullptr;
}
bool handlerMoves(const Actor* a) {
  const Actor* h = handlerActor(a);
  return h && Actor_HasPath(h);
}
// The handler's direction: its path's lookahead while it moves, else its
// forward axis.
void handlerDir(const Actor* a, float* dir) {
  const Actor* h = handlerActor(a);
  if (h && Actor_HasPath(h)) {
    dir[0] = h->path.lookaheadDir[0];
    dir[1] = h->path.lookaheadDir[1];
    dir[2] = 0.0f;
    // The lookahead is kept in the path's own space and must be turned to world space before it is
    // compared with entity positions. It is then scaled to planar length 1; a zero length falls
    // through to the handler's forward axis, so a handler must exist here.
    Path_DirLocalToWorld(&h->path, dir);
    const float len = planarLen(dir);
    if (len > 0.0f) {
      dir[0] /= len;
      dir[1] /= len;
      return;
    }
  }
  forwardOf(Dog_GetHandler(a), dir);
}
float handlerLookaheadDist(const Actor* a) {
  const Actor* h = handlerActor(a);
  // A handler that is no actor has no lookahead of its own: the dog's is used.
  return h ? h->path.lookaheadDist : a->path.lookaheadDist;
}

// The straight move from the dog to the point is clear; `ignore`, when it
// names an entity, is out of the test (it takes no part in the traces
// while they run: the move test passes one entity of its own only).
bool moveClear(Actor* a, const float* to, int32_t ignore) {
  float end[3];
  GameEntity* skipped = ignore >= 0 && ignore < static_cast<int32_t>(ENTITYNUM_WORLD) && ignore != int32_t(a->ent->number)
                            ? G_GetEntity(static_cast<uint32_t>(ignore))
                            : nullptr;
  const uint32_t contents = skipped ? skipped->contents : 0;
  if (skipped) skipped->contents = 0;
  const bool clear = Path_TraceMove(a->ent->currentOrigin, to, a->ent->number, DOG_STEP_MASK, end, 10.0f, false,
                                    false, nullptr, a->motion.groundEntNum);
  // Must run on every way out after the contents were zeroed, or the entity would stay passable
  // for all later traces.
  if (skipped) skipped->contents = contents;
  return clear;
}

// Sweeps the dog's box and demands a start in the open and a free way to the end. The trace result
// is handed back as well, so that a caller can still judge how far a blocked sweep got.
bool boxTraceClear(const float* from, const float* to, int32_t pass, TraceResult* tr) {
  bounds box{{0, 0, DOG_BOX_MID}, {DOG_BOX_HALF[0], DOG_BOX_HALF[1], DOG_BOX_HALF[2]}};
  G_TraceCapsule(tr, from, to, &box, pass, int32_t(DOG_TRACE_MASK));
  return !tr->startSolid && tr->fraction >= 1.0f;
}

void setGoalPoint(Actor* a, const float* point, int32_t kind) {
  std::memcpy(a->goal.pos, point, sizeof(a->goal.pos));
  // Node and volume are cleared because the goal is now a bare point; Dog_Attack passes goal.node
  // to the path search along with the position, and an old node would contradict it. The radius is
  // left to the caller.
  a->goal.node = nullptr;
  a->goal.volume = nullptr;
  a->goal.kind = kind;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sub-states
// ---------------------------------------------------------------------------

int32_t Dog_GetSubState(const Actor* actor) { return subState(actor); }

// Only notes the wish; the next Dog_Exposed_Think carries it out. The think doesn't clear it, so a
// request stands and brings the dog back whenever the sub-state differs from it. Zero asks for
// nothing.
void Dog_RequestSubState(Actor* actor, int32_t sub) {
  if (ActorDogInfo* d = dogOf(actor)) d->requestedSubState = sub;
}

// Undoes what the old sub-state set up before preparing the new one. That order matters for
// DOG_DRIVEN, where both halves touch the same two content bits and the same plant flag: going
// from driven to driven must end with the driven settings.
void Dog_SetSubState(Actor* actor, int32_t sub) {
  ActorDogInfo* d = dogOf(actor);
  const int32_t old = subState(actor);
  if (old == DOG_ATTACK) {
    Actor_ClearPath(actor);
    if (d) {
      d->engaged = 0;
      d->attackNode = nullptr;
    }
  } else if (old == DOG_FOLLOW) {
    Actor_ClearPath(actor);
  } else if (old == DOG_DRIVEN) {
    startDogPlant(actor);
    if (d) d->attackNode = nullptr;
    // Swaps bit 0x10000 back for 0x20000, the reverse of what entering the driven sub-state does.
    // The two lines must stay a matching pair.
    actor->motion.contentMask = (actor->motion.contentMask & ~0x10000u) | 0x20000u;
  }
  if (sub == DOG_DRIVEN) {
    Actor_ClearPath(actor);
    actor->keepclaimednode = 0;
    actor->requestarrivalnotify = 0;
    actor->goingtoruntopos = 0;
    actor->motion.contentMask = (actor->motion.contentMask & ~0x20000u) | 0x10000u;
    if (PlantRecord* p = plantOf(actor)) p->fade.holdFlags[1] = 0;
  }
  Actor_SetSubState(actor, sub);
}

// Looks only at the current level of the state stack, so a dog whose driven state lies beneath
// another state isn't driven for the time being.
bool Dog_IsDriven(const Actor* actor) {
  return actor->stateStack[actor->stateLevel] == AI_STATE_EXPOSED && actor->species == AI_SPECIES_DOG &&
         subState(actor) == DOG_DRIVEN;
}

// True only while the combat script runs and has not yet declared itself safe to change. Callers
// leave goals, spots and paths alone during that time, so a bite isn't broken off.
bool Dog_IsAttacking(const Actor* actor) {
  const AnimScriptRecord* combat = script(actor, ANIMSCRIPT_COMBAT);
  return combat && actor->script == combat && Actor_IsAnimScriptRunning(actor) && !actor->safetochangescript;
}

// ---------------------------------------------------------------------------
// State 1
// ---------------------------------------------------------------------------

bool Dog_Exposed_Start(Actor* actor, int32_t) {
  startDogPlant(actor);
  actor->motion.slopesAreStairs = 1;
  actor->path.pathrandompercent = 0;
  const bool allied = actor->sentient && actor->sentient->team == TEAM_ALLIES;
  // Allied dogs begin tied to a handler or goal area, all others hunt freely. The think also comes
  // through here when it finds a sub-state outside the known range.
  Actor_SetSubState(actor, allied ? DOG_ATTACK : DOG_BERSERK);
  return true;
}

void Dog_Exposed_Finish(Actor* actor, int32_t) {
  clearDogPlant(actor);
  actor->motion.slopesAreStairs = 0;
}

int32_t Dog_Exposed_Think(Actor* actor) {
  actor->debugStateName = "exposed";
  Actor_PreThink(actor);
  ActorDogInfo* d = dogOf(actor);
  // The request is applied before the dispatch below, so the new sub-state already acts in this
  // think.
  if (d && d->requestedSubState && d->requestedSubState != subState(actor)) Dog_SetSubState(actor, d->requestedSubState);
  // A base state the allocation put in place never ran its start.
  if (subState(actor) < DOG_STAY || subState(actor) > DOG_BERSERK) Dog_Exposed_Start(actor, AI_STATE_EXPOSED);
  switch (subState(actor)) {
    case DOG_STAY: stopAtRest(actor); break;
    case DOG_ATTACK: Dog_Attack(actor); break;
    case DOG_FOLLOW: Dog_Follow(actor); break;
    case DOG_DRIVEN: Dog_Driven(actor); break;
    case DOG_BERSERK: Dog_Berserk(actor); break;
    default: break;  // "cover": nothing of its own
  }
  Actor_PostThink(actor);
  // The push moves the dog, so it comes after the post-think and is left out for a dog attached to
  // a tag, whose place is set by what it hangs on.
  if (actor->ent && !actor->ent->tagInfo) {
    GameEntity* e = enemyOf(actor);
    if (Sentient* s = e ? Sentient_ForEntity(e) : nullptr) Dog_PushOutOfTarget(s, actor);
  }
  return ACTOR_THINK_DONE;
}

// ---------------------------------------------------------------------------
// Attacks
// ---------------------------------------------------------------------------

void Dog_StartCombatScript(Actor* actor) {
  // Without an enemy nothing changes, not even the current script.
  if (!enemyOf(actor)) return;
  const AnimScriptRecord* combat = script(actor, ANIMSCRIPT_COMBAT);
  // A combat script that has ended but is still the current one is killed before it is set again;
  // one that is still running is not interrupted.
  if (combat && actor->script == combat && !Actor_IsAnimScriptRunning(actor)) Actor_KillAnimScript(actor);
  Actor_SetAnimScript(actor, combat, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
}

// Moves the position ahead by DOG_PREDICT_SECONDS of the present velocity and cuts the way short
// where a capsule sweep is stopped. With a way of 40 units and a fraction of 0.5, the answer lies
// 20 units ahead, so a player running at a wall isn't expected behind it.
void Dog_PredictPlayerPosition(GameEntity* ent, float* out) {
  const float* v = velocityOf(ent);
  const float* o = ent->currentOrigin;
  const float end[3] = {o[0] + DOG_PREDICT_SECONDS * v[0], o[1] + DOG_PREDICT_SECONDS * v[1],
                        o[2] + DOG_PREDICT_SECONDS * v[2]};
  bounds box{{0, 0, DOG_PREDICT_MID}, {DOG_PREDICT_HALF[0], DOG_PREDICT_HALF[1], DOG_PREDICT_HALF[2]}};
  TraceResult tr{};
  G_TraceCapsule(&tr, o, end, &box, ent->number, int32_t(DOG_TRACE_MASK));
  for (int k = 0; k < 3; ++k) out[k] = o[k] + tr.fraction * (end[k] - o[k]);
}

float Dog_GetEnemyReach(Actor* actor, GameEntity* enemy, float* position) {
  std::memcpy(position, enemy->currentOrigin, sizeof(float) * 3);
  // With a meleeattackdist of 50 the reach is 65, and 80 against a player who moves faster than 1
  // unit/s, where the position is the predicted one.
  float reach = actor->meleeattackdist + REACH_PAD;
  if (enemy->client && planarLen(velocityOf(enemy)) > 1.0f) {
    Dog_PredictPlayerPosition(enemy, position);
    reach += REACH_PAD;
  }
  // Has to follow the prediction, which overwrites the whole position including its height.
  if (enemy->sentient && enemy->sentient->raisedTarget) position[2] += DOG_RAISED_TARGET_HEIGHT;
  return reach;
}

void Dog_ClearAttackSlots() { std::memset(g_attackSlots, 0, sizeof(g_attackSlots)); }

// Checks the stored number on every read: it must still name an actor in use that is a dog. An
// entry left behind by a dog that is gone therefore reads as free, and nobody has to clear it.
Actor* Dog_GetAttackSlotHolder(const Sentient* enemy, int32_t slot) {
  if (!enemy || slot < 0 || slot >= DOG_ATTACK_SLOTS) return nullptr;
  const int32_t num = g_attackSlots[Sentient_Slot(enemy)][slot];
  GameEntity* e = num ? entityByNumber(num) : nullptr;
  return e && e->actor && e->actor->inUse && e->actor->species == AI_SPECIES_DOG ? e->actor : nullptr;
}

// Removes this dog's earlier spots around the enemy first, so it holds at most one of the four. A
// slot of -1 only releases. A number already in the chosen slot is replaced, because the spot
// search has settled who is nearer.
void Dog_ClaimAttackSlot(Actor* actor, Sentient* enemy, int32_t slot) {
  if (!enemy || !actor->ent) return;
  int32_t* slots = g_attackSlots[Sentient_Slot(enemy)];
  for (int32_t i = 0; i < DOG_ATTACK_SLOTS; ++i)
    if (slots[i] == actor->ent->number) slots[i] = 0;
  if (slot >= 0 && slot < DOG_ATTACK_SLOTS) slots[slot] = actor->ent->number;
}

namespace {

// The heading of the enemy the spots turn with, and the spots' scale.
void enemyHeading(GameEntity* enemy, float* dir, float* scale) {
  *scale = 1.0f;
  // For a player the spots spread with speed: at 45 units/s the scale is 0.5, from 90 on it is 1.
  // At a standstill it is 0 and all four spots fall on the player, so the heading doesn't matter
  // and a fixed unit vector will do.
  if (enemy->client) {
    const float* v = velocityOf(enemy);
    const float speed = planarLen(v);
    *scale = std::min(speed / 90.0f, 1.0f);
    if (speed > 0.0f) {
      dir[0] = v[0] / speed;
      dir[1] = v[1] / speed;
    } else {
      dir[0] = 1.0f;
      dir[1] = 0.0f;
    }
    dir[2] = 0.0f;
    return;
  }
  if (Actor* ea = enemy->actor) {
    // An enemy actor's heading comes from the first source that gives one: its node, or else its
    // previous node, then its velocity, its path's lookahead and last its yaw. The node comes
    // first because its direction stays put while the body turns.
    const PathNode* node = ea->sentient ? (ea->sentient->node ? ea->sentient->node : ea->sentient->prevnode) : nullptr;
    if (node) {
      dir[0] = node->forward[0];
      dir[1] = node->forward[1];
      dir[2] = 0.0f;
      return;
    }
    const float speed = planarLen(ea->motion.velocity);
    if (speed > 2.0f) {
      dir[0] = ea->motion.velocity[0] / speed;
      dir[1] = ea->motion.velocity[1] / speed;
      dir[2] = 0.0f;
      return;
    }
    if (Actor_HasPath(ea) && planarLen(ea->path.lookaheadDir) > 0.0f) {
      const float len = planarLen(ea->path.lookaheadDir);
      dir[0] = ea->path.lookaheadDir[0] / len;
      dir[1] = ea->path.lookaheadDir[1] / len;
      dir[2] = 0.0f;
      return;
    }
    yawForward(enemy->currentAngles[1], dir);
    return;
  }
  yawForward(0.0f, dir);
}

// Steps 2 to 4 of the spot search: the four spots turned with the heading,
// best toward the dog first; a slot another dog holds counts only when this
// dog is nearer the spot; the spot must see the enemy and have ground.
bool findSpotAround(Actor* actor, GameEntity* enemy, const float* enemyPos, float* spot, int32_t* slotOut) {
  float h[3], scale;
  enemyHeading(enemy, h, &scale);
  // front, left, back, right
  const float dirs[DOG_ATTACK_SLOTS][2] = {{h[0], h[1]}, {-h[1], h[0]}, {-h[0], -h[1]}, {h[1], -h[0]}};
  const float* me = actor->ent->currentOrigin;
  float toDog[2] = {me[0] - enemyPos[0], me[1] - enemyPos[1]};
  // A dog exactly above or below the enemy keeps a zero vector here; all four spots then tie and
  // are tried in their fixed order.
  const float len = std::sqrt(toDog[0] * toDog[0] + toDog[1] * toDog[1]);
  if (len > 0.0f) {
    toDog[0] /= len;
    toDog[1] /= len;
  }
  int32_t order[DOG_ATTACK_SLOTS] = {0, 1, 2, 3};
  // Ranks the spots by how well they point toward the dog, with ties kept in index order. With
  // heading (1, 0) and the dog on the +y side, left scores 1, front and back 0, right -1, which
  // gives left, front, back, right.
  std::stable_sort(order, order + DOG_ATTACK_SLOTS, [&](int32_t x, int32_t y) {
    return dirs[x][0] * toDog[0] + dirs[x][1] * toDog[1] > dirs[y][0] * toDog[0] + dirs[y][1] * toDog[1];
  });
  Sentient* es = Sentient_ForEntity(enemy);
  for (int32_t k = 0; k < DOG_ATTACK_SLOTS; ++k) {
    const int32_t i = order[k];
    // With a meleeattackdist of 60 and a scale of 0.5, the spot lies 30 units from the enemy, at
    // the enemy's height.
    const float p[3] = {enemyPos[0] + dirs[i][0] * scale * actor->meleeattackdist,
                        enemyPos[1] + dirs[i][1] * scale * actor->meleeattackdist, enemyPos[2]};
    // Another dog keeps its spot only while it is strictly nearer; at equal distance this dog may
    // take it over.
    if (Actor* holder = Dog_GetAttackSlotHolder(es, i); holder && holder != actor && holder->ent &&
                                                        distSq(holder->ent->currentOrigin, p) < distSq(me, p))
      continue;
    TraceResult tr{};
    // At scale 0 the spot is the enemy's own position, so there is no way between the two to test.
    if (scale > 0.0f && !boxTraceClear(p, enemyPos, enemy->number, &tr)) continue;
    // Ground within 50 below the spot; the probe starts a unit up so that a
    // spot lying on the ground finds it.
    TraceResult ground{};
    const float top[3] = {p[0], p[1], p[2] + 1.0f};
    const float below[3] = {p[0], p[1], p[2] - 50.0f};
    G_Trace(&ground, top, below, enemy->number, int32_t(DOG_TRACE_MASK));
    if (ground.fraction >= 1.0f) continue;
    std::memcpy(spot, p, sizeof(p));
    *slotOut = i;
    return true;
  }
  return false;
}

}  // namespace

// Tells whether the enemy stands along the jump from one node to the other, and whether the dog
// can make use of that jump. A zero-length jump is refused first, since the tests divide by its
// length.
bool Dog_CheckJumpSegment(Actor* actor, const float* from, const float* to, const float* enemyPos, bool reuse) {
  const float seg[2] = {to[0] - from[0], to[1] - from[1]};
  const float segLen = std::sqrt(seg[0] * seg[0] + seg[1] * seg[1]);
  if (segLen <= 0.0f) return false;
  // The enemy's distance from the start, measured along the jump in the plane. On a jump of 100
  // units an enemy at 104 still counts, one at 110 is too far past the end.
  const float along = ((enemyPos[0] - from[0]) * seg[0] + (enemyPos[1] - from[1]) * seg[1]) / segLen;
  if (along < 0.966f || along > segLen + 4.0f) return false;
  // A node kept from an earlier think needs only the test above. Skipping the facing test and the
  // sweep keeps the choice from flickering as the dog turns.
  if (reuse) return true;
  const float* me = actor->ent->currentOrigin;
  float fwd[3];
  yawForward(actor->ent->currentAngles[1], fwd);
  // When the jump starts behind the dog, it must run within about 15 degrees of the way the dog
  // faces (0.966 is the cosine), so the dog doesn't turn round for it.
  const bool behind = (from[0] - me[0]) * fwd[0] + (from[1] - me[1]) * fwd[1] < 0.0f;
  if (behind && (seg[0] * fwd[0] + seg[1] * fwd[1]) / segLen < 0.966f) return false;
  TraceResult tr{};
  if (!boxTraceClear(from, to, actor->ent->number, &tr)) {
    const float stop[3] = {from[0] + tr.fraction * (to[0] - from[0]), from[1] + tr.fraction * (to[1] - from[1]),
                           from[2] + tr.fraction * (to[2] - from[2])};
    // A blocked jump still serves if the sweep got within melee distance of the enemy, as when
    // something close to the enemy is what stopped it.
    if (tr.startSolid || distSq(stop, enemyPos) > actor->meleeattackdist * actor->meleeattackdist) return false;
  }
  return true;
}

PathNode* Dog_FindJumpAttackNode(Actor* actor, GameEntity* enemy, const float* enemyPos, float* spot) {
  // Jump attacks are looked for only against actors; for a player the search goes straight on to
  // the four spots.
  if (!enemy || !enemy->actor) return nullptr;
  constexpr uint32_t JUMP_KINDS = (1u << NODE_NEGOTIATION_BEGIN) | (1u << NODE_NEGOTIATION_BEGIN_3D) |
                                  (1u << NODE_JUMP) | (1u << NODE_JUMP_ATTACK);
  PathNodeHit hits[4];
  PathNode* kept = dogOf(actor) ? dogOf(actor)->attackNode : nullptr;
  int32_t n = Path_NodesInCylinder(enemyPos, nullptr, DOG_JUMP_SEARCH_RADIUS, DOG_JUMP_SEARCH_HEIGHT, hits, 4, JUMP_KINDS);
  // Nearest first (at most four: a plain insertion).
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i; j > 0 && hits[j].distSq < hits[j - 1].distSq; --j) std::swap(hits[j], hits[j - 1]);
  // Index -1 stands for the node kept in attackNode, which is tried before all found ones and
  // passed on as a reuse. When the same node turns up among the hits it is skipped, so it gets no
  // second, stricter test.
  for (int32_t i = -1; i < n; ++i) {
    PathNode* node = i < 0 ? kept : hits[i].node;
    if (!node || (i >= 0 && node == kept)) continue;
    if (i >= 0 && !Path_NodeAllowsEntity(node, actor->ent->number)) continue;
    // The jump's far end is the node's first link, so a node without enabled links is of no use
    // here.
    PathNode* target = node->enabledLinkCount ? Path_NodeByIndex(Path_NodeLinks(node)[0].nodeNum) : nullptr;
    if (!target) continue;
    float from[3], to[3];
    Path_GetNodeOrigin(node, from);
    Path_GetNodeOrigin(target, to);
    from[2] += 12.0f;
    to[2] += 12.0f;
    if (!Dog_CheckJumpSegment(actor, from, to, enemyPos, i < 0)) continue;
    const float seg[2] = {to[0] - from[0], to[1] - from[1]};
    const float len = std::sqrt(seg[0] * seg[0] + seg[1] * seg[1]);
    // Steps back from the enemy by the melee distance, toward the jump's start. For a jump along
    // +x, an enemy at x = 200 and a distance of 50, the spot is x = 150. The division is safe from
    // zero because Dog_CheckJumpSegment refuses jumps without length.
    spot[0] = enemyPos[0] - seg[0] / len * actor->meleeattackdist;
    spot[1] = enemyPos[1] - seg[1] / len * actor->meleeattackdist;
    spot[2] = enemyPos[2];
    return node;
  }
  return nullptr;
}

bool Dog_FindAttackSpot(Actor* actor, GameEntity* enemy, const float* enemyPos, float* spot, int32_t* slot,
                        bool* onJumpNode) {
  *onJumpNode = false;
  // A jump wins over the four spots. Its node is remembered so that the next search tries it
  // first, and the claim goes to slot 0. When this returns false, the spot must not be read.
  if (PathNode* node = Dog_FindJumpAttackNode(actor, enemy, enemyPos, spot)) {
    if (ActorDogInfo* d = dogOf(actor)) d->attackNode = node;
    *slot = 0;
    *onJumpNode = true;
    return true;
  }
  return findSpotAround(actor, enemy, enemyPos, spot, slot);
}

// Answers whether the dog's box can sweep to the point, with the enemy left out of the trace. A
// blocked sweep still counts when a player is what stopped it, or when it ended within 4 units of
// the point (16 is the square).
bool Dog_CanReachEnemy(Actor* actor, GameEntity* enemy, const float* point) {
  TraceResult tr{};
  bounds box{{0, 0, DOG_BOX_MID}, {DOG_BOX_HALF[0], DOG_BOX_HALF[1], DOG_BOX_HALF[2]}};
  G_TraceCapsule(&tr, actor->ent->currentOrigin, point, &box, enemy->number, int32_t(DOG_TRACE_MASK));
  if (tr.startSolid) return false;
  if (tr.fraction >= 1.0f) return true;
  if (tr.hitType == TRACE_HITTYPE_ENTITY) {
    const GameEntity* hit = entityByNumber(tr.hitId);
    if (hit && hit->client) return true;
  }
  const float* o = actor->ent->currentOrigin;
  const float stop[3] = {o[0] + tr.fraction * (point[0] - o[0]), o[1] + tr.fraction * (point[1] - o[1]),
                         o[2] + tr.fraction * (point[2] - o[2])};
  return distSq(stop, point) <= 16.0f;
}

bool Dog_InAttackRange(Actor* actor, const float* enemyPos, GameEntity* enemy, float reach, bool onJumpNode) {
  const float* o = actor->ent->currentOrigin;
  if (!withinCylinder(o, enemyPos, reach, HEIGHT_LIMIT)) return false;
  float fwd[3];
  yawForward(actor->ent->currentAngles[1], fwd);
  float to[2] = {enemyPos[0] - o[0], enemyPos[1] - o[1]};
  const float len = std::sqrt(to[0] * to[0] + to[1] * to[1]);
  // The facing test is skipped when dog and enemy share the same planar position, where no
  // direction exists.
  if (len > 0.0f && (to[0] * fwd[0] + to[1] * fwd[1]) / len < DOG_FACING_COS) return false;
  // An attack over a jump needs no sweep from the dog's own position, since its way leads over the
  // nodes.
  return onJumpNode || Dog_CanReachEnemy(actor, enemy, enemyPos);
}

// The return value says whether to attack right now; found says whether a spot has become the
// goal. They are independent: a dog may have a spot and still be too far away, or have none and
// yet reach the enemy.
bool Dog_Hunt(Actor* actor, GameEntity* enemy, bool* found) {
  *found = false;
  float pos[3];
  const float reach = Dog_GetEnemyReach(actor, enemy, pos);
  // Leaves before any flag or claim changes, so an enemy outside the dog's goal area doesn't
  // disturb the present goal.
  if (!Actor_PointInGoal(pos, &actor->goal)) return false;
  actor->enemyIsGoal = 1;
  actor->goalFlag = 1;
  const bool inRange = withinCylinder(actor->ent->currentOrigin, pos, reach, HEIGHT_LIMIT);
  Sentient* es = Sentient_ForEntity(enemy);
  // Lets go of the old spot before searching, so that a search without result doesn't leave the
  // dog holding one.
  Dog_ClaimAttackSlot(actor, es, -1);
  float spot[3];
  int32_t slot = 0;
  if (findSpotAround(actor, enemy, pos, spot, &slot)) {
    *found = true;
    Dog_ClaimAttackSlot(actor, es, slot);
    setGoalPoint(actor, spot, ACTOR_GOAL_ENEMY);
    actor->goal.radius = actor->pathenemyfightdist;
    float fwd[3];
    yawForward(actor->ent->currentAngles[1], fwd);
    const float* o = actor->ent->currentOrigin;
    float to[2] = {pos[0] - o[0], pos[1] - o[1]};
    const float len = std::sqrt(to[0] * to[0] + to[1] * to[1]);
    const bool ahead = len <= 0.0f || (to[0] * fwd[0] + to[1] * fwd[1]) / len >= DOG_FACING_COS;
    const bool atSpot = withinCylinder(o, spot, AT_SPOT_WITHOUT_PATH, HEIGHT_LIMIT);
    // The sweep is the costly test and comes last, needed only when the dog neither attacks
    // already nor stands at its spot.
    return inRange && ahead && (Dog_IsAttacking(actor) || atSpot || Dog_CanReachEnemy(actor, enemy, pos));
  }
  return inRange && Dog_CanReachEnemy(actor, enemy, pos);
}

PathNode* Dog_NearestNode(Actor* actor, const float* point) {
  PathNodeHit work[PATH_NEAREST_CANDIDATES];
  PathNearestQuery q{};
  q.origin = point;
  // The path's mask steps in when the motion's mask is still zero, so the search doesn't run with
  // an empty trace mask.
  q.traceMask = actor->motion.contentMask ? actor->motion.contentMask : actor->path.contentMask;
  q.kindMask = 0xFFFFFFFFu;
  q.radius = NEAREST_NODE_RADIUS;
  q.referenceEntity = actor->ent ? actor->ent->number : uint16_t(ENTITYNUM_NONE);
  q.allowFallback = 1;
  int32_t candidates = 0;
  return Path_FindNearestNode(&q, work, PATH_NEAREST_CANDIDATES, &candidates);
}

// Paths to the node nearest the goal rather than to the goal point itself, provided the goal is at
// least 15 units wide and the node lies inside it. Without such a node, or without a start node,
// the common path to the goal is tried.
void Dog_PathToGoalNode(Actor* actor) {
  const ActorGoal& goal = actor->goal;
  if (goal.radius >= REACH_PAD) {
    PathNode* node = Dog_NearestNode(actor, goal.pos);
    float o[3];
    if (node) Path_GetNodeOrigin(node, o);
    PathNode* start = actor->sentient ? Sentient_GetNearestNode(actor->sentient) : nullptr;
    if (node && start && Actor_PointInGoal(o, &goal)) {
      PathSearchRequest req;
      Path_InitRequest(&req, actor);
      req.startPos = actor->ent->currentOrigin;
      req.goalPos = o;
      req.startNode = start;
      req.goalNode = node;
      req.allowNegotiation = 1;
      req.jumpFactor = actor->canjumppath;
      req.allowLadders = actor->canclimbladders;
      if (Path_FindPathToNodeOrNearest(&req) && scr_const.path_set) Scr_Notify(actor->ent, scr_const.path_set, 0);
      // Returns even if the search failed; the caller finds out by asking for the path again.
      return;
    }
    Actor_PathToGoal(actor);
    return;
  }
  // A small goal is widened by 15 units before a path is made. With a radius of 10, a dog within
  // 25 units stays where it is.
  const float pad = goal.radius + REACH_PAD;
  if (!withinCylinder(actor->ent->currentOrigin, goal.pos, pad, goal.height + REACH_PAD)) Actor_PathToGoal(actor);
}

bool Dog_CanBump(Actor* actor, GameEntity* other) {
  ActorDogInfo* d = dogOf(actor);
  // A recorded bump holds for 500 ms without a new look at the other entity, so the dog doesn't
  // start and stop from think to think. A bumpTime of 0 means none was recorded.
  if (d && G_GetTime() - d->bumpTime < 500 && d->bumpTime) return true;
  if (!other || !other->inUse || other->health <= 0) return false;
  const float* o = actor->ent->currentOrigin;
  float fwd[3];
  yawForward(actor->ent->currentAngles[1], fwd);
  const float off[2] = {other->currentOrigin[0] - o[0], other->currentOrigin[1] - o[1]};
  // Only something at least 2 units in front can be bumped; what is beside or behind the dog never
  // holds it up.
  if (off[0] * fwd[0] + off[1] * fwd[1] < 2.0f) return false;
  const float* v = velocityOf(other);
  const float speed = planarLen(v);
  const float dist = std::sqrt(off[0] * off[0] + off[1] * off[1]);
  if (speed > 1.0f) {
    // For a moving entity, under 20 units is always a bump. Between 20 and 50 it counts only when
    // it moves within about 15 degrees of the dog's facing or path, that is, when the dog is
    // trailing it; from 50 on it never does.
    if (dist < 20.0f) return true;
    if ((d && d->ignoreMovingBump) || dist >= 50.0f) return false;
    const float dir[2] = {v[0] / speed, v[1] / speed};
    if (dir[0] * fwd[0] + dir[1] * fwd[1] >= 0.966f) return true;
    const float* la = actor->path.lookaheadDir;
    return Actor_HasPath(actor) && dir[0] * la[0] + dir[1] * la[1] >= 0.966f;
  }
  return other->client && dist < 36.0f && !(d && d->ignoreMovingBump);
}

void Dog_PushOutOfTarget(Sentient* enemy, Actor* actor) {
  if (!enemy || !enemy->ent || !actor->ent) return;
  const float* e = enemy->ent->currentOrigin;
  const float* o = actor->ent->currentOrigin;
  const float above = enemy->ent->client ? 30.0f : 48.0f;
  const float dz = o[2] - e[2];
  // The dog's origin may lie at most 72 units below the enemy's and 30 above a player's or 48
  // above any other. Outside this band the two don't count as overlapping.
  if (dz < -72.0f || dz > above) return;
  const float off[2] = {o[0] - e[0], o[1] - e[1]};
  const float dist = std::sqrt(off[0] * off[0] + off[1] * off[1]);
  if (dist >= 31.0f) return;
  const float push = 31.0f - dist;
  // Pushes straight away from the enemy to a distance of 31: at 20 units apart the push is 11. A
  // dog exactly on the enemy's position has no direction of its own and is sent along +x.
  const float dir[2] = {dist > 0.0f ? off[0] / dist : 1.0f, dist > 0.0f ? off[1] / dist : 0.0f};
  ActorMotion* m = &actor->motion;
  m->motionKind = ACTOR_MOTION_FREE;
  m->prevanimdelta[0] = dir[0] * push;
  m->prevanimdelta[1] = dir[1] * push;
  m->prevanimdelta[2] = 0.0f;
  Actor_Move(actor);
  m->motionKind = ACTOR_MOTION_FREE;
  m->prevanimdelta[0] = m->prevanimdelta[1] = 0.0f;
  // The sideways push leaves the height alone, so a second move of 36 units down brings the dog
  // back to the ground. Only after that are the velocity cleared and the walking motion set again.
  m->prevanimdelta[2] = -36.0f;
  Actor_Move(actor);
  std::memset(m->velocity, 0, sizeof(m->velocity));
  m->motionKind = ACTOR_MOTION_WALK;
  if (GameClient* c = enemy->ent->client) c->ps.velocity[0] = c->ps.velocity[1] = 0.0f;
}

void Dog_Attack(Actor* actor) {
  ActorDogInfo* d = dogOf(actor);
  if (!d) return;
  // While a bite is under way nothing else is decided; goal, spot and path stay as they are until
  // the script lets go.
  if (Dog_IsAttacking(actor)) {
    d->engaged = 0;
    Dog_StartCombatScript(actor);
    return;
  }
  Dog_UpdatePlant(actor->ent, 1);
  // An engaged dog measures with the padded radius, so an enemy at the edge of the area doesn't
  // switch it between attacking and following.
  const float radius = d->attackRadius + (d->engaged ? DOG_ENGAGED_PAD : 0.0f);
  GameEntity* handler = Dog_GetHandler(actor);
  const float* centre = handler && handler->sentient ? handler->currentOrigin : actor->goal.pos;
  bool arrived = false;
  float arriveDist = -1.0f;
  float spot[3];
  GameEntity* enemy = enemyOf(actor);
  Sentient* es = enemy ? Sentient_ForEntity(enemy) : nullptr;
  bool attack = false;
  if (es) {
    float pos[3];
    const float reach = Dog_GetEnemyReach(actor, enemy, pos);
    const bool favourite = SentientHandle_Get(&actor->favoriteenemy) == es;
    // The favourite enemy is attacked wherever it is. Any other must be within the radius of the
    // handler, or of the goal if there is no handler.
    if (favourite || withinCylinder(pos, centre, radius, HEIGHT_LIMIT)) {
      attack = true;
      d->engaged = 1;
      actor->enemyIsGoal = 1;
      if (actor->sentient) Path_ReleaseNode(actor->sentient, 0);
      int32_t slot = 0;
      bool onJump = false;
      bool inRange;
      if (Dog_FindAttackSpot(actor, enemy, pos, spot, &slot, &onJump)) {
        setGoalPoint(actor, spot, ACTOR_GOAL_ENEMY);
        Dog_ClaimAttackSlot(actor, es, slot);
        actor->goalFlag = 1;
        inRange = Dog_InAttackRange(actor, pos, enemy, reach, onJump);
        // A positive value also marks that spot was filled in. Without a spot it stays at -1, and
        // the arrival test below doesn't read the array.
        arriveDist = Actor_HasPath(actor) ? AT_SPOT_WITH_PATH : AT_SPOT_WITHOUT_PATH;
      } else {
        Actor_UpdateGoal(actor);
        actor->goalFlag = 0;
        inRange = Dog_InAttackRange(actor, pos, enemy, reach, false);
      }
      if (inRange) {
        Dog_StartCombatScript(actor);
        return;
      }
      if (arriveDist > 0.0f) arrived = withinCylinder(actor->ent->currentOrigin, spot, arriveDist, HEIGHT_LIMIT);
    }
  }
  if (!attack) {
    d->engaged = 0;
    GameEntity* bump = entityByNumber(d->bumpTarget);
    // A bump counts as arrival: the dog stops behind whatever is in its way instead of pathing
    // through it. Noting the entity and the time feeds the 500 ms hold in Dog_CanBump and the
    // check on new paths below.
    if (Dog_CanBump(actor, bump)) {
      arrived = true;
      if (d->bumpTarget != NO_ENT) {
        d->lastBumped = d->bumpTarget;
        d->bumpTime = G_GetTime();
      }
    } else {
      // More than a question: when Dog_ShouldFollow answers true it has also set the goal, and the
      // path search below relies on that.
      arrived = !Dog_ShouldFollow(actor);
    }
  }
  bool made = false;
  if (!arrived) {
    // An existing path is kept, so the search runs only when the dog has none.
    if (!Actor_HasPath(actor)) {
      const float* to = actor->goingtoruntopos ? actor->runToPos : actor->goal.pos;
      made = Actor_FindPathToPoint(actor, to, actor->goal.node, true, actor->canclimbladders != 0, actor->canjumppath,
                                   false);
    }
  } else {
    Actor_ClearPath(actor);
  }
  if (made) {
    GameEntity* last = entityByNumber(d->lastBumped);
    // A fresh path is dropped again if it leads into the player last bumped, who is standing
    // still: less than 36 units away and within about 30 degrees of the path's first direction.
    // Otherwise the dog would walk into him anew after every stop.
    if (last && last->client && planarLen(velocityOf(last)) < 0.1f) {
      const float* o = actor->ent->currentOrigin;
      const float off[2] = {last->currentOrigin[0] - o[0], last->currentOrigin[1] - o[1]};
      const float dist = std::sqrt(off[0] * off[0] + off[1] * off[1]);
      const float* la = actor->path.lookaheadDir;
      if (dist < 36.0f && dist > 0.0f && (off[0] * la[0] + off[1] * la[1]) / dist >= 0.866f) Actor_ClearPath(actor);
    }
  }
  if (Actor_HasPath(actor)) {
    Actor_SetOrientMode(actor, ACTOR_ORIENT_MOTION);
    moveUpdate(actor);
    if (actor->goal.node && actor->sentient && Path_NodeAvailableTo(actor->goal.node, actor->sentient))
      Sentient_ClaimNode(actor->sentient, actor->goal.node);
  } else {
    stopAtRest(actor);
  }
}

void Dog_Berserk(Actor* actor) {
  GameEntity* enemy = enemyOf(actor);
  bool found = false;
  bool inRange = false;
  const bool attacking = Dog_IsAttacking(actor);
  // A dog in the middle of a bite doesn't hunt, so found stays false and the common goal update
  // further down takes over.
  if (!attacking) {
    Dog_UpdatePlant(actor->ent, 1);
    if (enemy) inRange = Dog_Hunt(actor, enemy, &found);
  }
  if (!enemy || !Actor_PointInGoal(enemy->currentOrigin, &actor->goal)) {
    actor->enemyIsGoal = 0;
    actor->goalFlag = 0;
  }
  // Spreads the work over the dogs by entity number. At time 1000 dog 2 gives 1100 and is due, dog
  // 3 gives 1150 and isn't; at 1050 it is the other way round.
  if ((actor->ent->number * 50 + G_GetTime()) % 100 == 0 && actor->sentient) actor->sentient->nearestValid = 0;
  if (!found) Actor_UpdateGoal(actor);
  if (Actor_HasPath(actor)) {
    float end[3];
    Path_GetGoalPos(&actor->path, end);
    // The goal has moved more than 45 units from where the path ends, so the path is dropped and
    // the steps below look for a new one.
    if (distSq(end, actor->goal.pos) > 45.0f * 45.0f) Actor_ClearPath(actor);
  }
  bool byNode = false;
  // The path goes straight to the goal if there is no enemy or the enemy is the goal. With an
  // enemy that isn't, the dog goes by way of the node nearest its goal.
  if (!enemy || actor->enemyIsGoal) {
    if (!Actor_HasPath(actor)) Actor_PathToGoal(actor);
  } else if (!Actor_HasPath(actor)) {
    Dog_PathToGoalNode(actor);
    byNode = true;
  }
  if (!Actor_HasPath(actor)) {
    // The enemy's spot couldn't be reached, so the ordinary goal is restored and tried; the route
    // by node is the last resort.
    if (actor->goalFlag) {
      Actor_UpdateGoal(actor);
      Actor_PathToGoal(actor);
    }
    if (enemy && !Actor_HasPath(actor)) {
      Dog_PathToGoalNode(actor);
      byNode = true;
    }
  }
  // Dodging is permitted only when the route by node was asked for, whether or not that search
  // gave a path.
  actor->nododgemove = byNode ? 0 : 1;
  if (!attacking && !inRange) {
    if (!Actor_HasPath(actor)) {
      actor->goalFlag = 0;
      stopAtRest(actor);
    } else {
      Actor_SetOrientMode(actor, ACTOR_ORIENT_MOTION);
      moveUpdate(actor);
    }
  } else {
    Dog_StartCombatScript(actor);
  }
}

// Sets neither goal nor path: the movement comes from Dog_SteerByPlayer through the motion hooks.
// What remains is to start a bite when one is allowed and otherwise to pick the script that fits
// the present speed.
void Dog_Driven(Actor* actor) {
  ActorDogInfo* d = dogOf(actor);
  if (Dog_IsAttacking(actor)) {
    Dog_StartCombatScript(actor);
    return;
  }
  GameEntity* enemy = enemyOf(actor);
  if (d && d->attackWhileDriven && enemy) {
    float pos[3], spot[3];
    const float reach = Dog_GetEnemyReach(actor, enemy, pos);
    int32_t slot = 0;
    bool onJump = false;
    // The order matters: the distance test is cheap and spares the spot search, and the range test
    // needs the onJump result of that search.
    if (withinCylinder(actor->ent->currentOrigin, pos, reach, HEIGHT_LIMIT) &&
        Dog_FindAttackSpot(actor, enemy, pos, spot, &slot, &onJump) &&
        Dog_InAttackRange(actor, pos, enemy, reach, onJump)) {
      Dog_ClaimAttackSlot(actor, Sentient_ForEntity(enemy), slot);
      Dog_StartCombatScript(actor);
      return;
    }
  }
  if (planarLen(actor->motion.velocity) <= 1.0f) stopAtRest(actor);
  else Actor_SetAnimScript(actor, script(actor, ANIMSCRIPT_MOVE), ACTOR_MOVEMODE_RUN, ACTOR_ANIMMODE_NORMAL);
}

// ---------------------------------------------------------------------------
// Following
// ---------------------------------------------------------------------------

GameEntity* Dog_GetHandler(const Actor* actor) {
  const ActorDogInfo* d = dogOf(actor);
  GameEntity* h = d ? entityByNumber(d->handler) : nullptr;
  // A returned handler always has a sentient, which lets callers read h->sentient after a plain
  // null test.
  return h && h->sentient ? h : nullptr;
}

void Dog_GetHandlerSide(Actor* actor, float* side) {
  GameEntity* h = Dog_GetHandler(actor);
  float dir[3];
  handlerDir(actor, dir);
  const float off[2] = {actor->ent->currentOrigin[0] - h->currentOrigin[0],
                        actor->ent->currentOrigin[1] - h->currentOrigin[1]};
  // The sign of the planar cross product tells the side. With direction (1, 0) and the dog 10
  // units along +y it is 10, so the dog is on the left and the side is (0, 1). A dog exactly in
  // line gets the right side. The handler must exist.
  const bool left = dir[0] * off[1] - dir[1] * off[0] > 0.0f;
  side[0] = left ? -dir[1] : dir[1];
  side[1] = left ? dir[0] : -dir[0];
  side[2] = 0.0f;
}

void Dog_GetFollowPoint(Actor* actor, float* point) {
  GameEntity* h = Dog_GetHandler(actor);
  float side[3];
  Dog_GetHandlerSide(actor, side);
  const Actor* ha = handlerActor(actor);
  float base[3];
  if (handlerMoves(actor)) {
    // A walking handler is met where his path is leading him, not where he stands now, so the dog
    // doesn't trail behind.
    for (int k = 0; k < 3; ++k) base[k] = h->currentOrigin[k] + ha->path.lookaheadDir[k] * ha->path.lookaheadDist;
  } else {
    std::memcpy(base, h->currentOrigin, sizeof(base));
  }
  const float p[3] = {base[0] + side[0] * DOG_SIDE_OFFSET, base[1] + side[1] * DOG_SIDE_OFFSET, base[2]};
  // A point with no path node near it can't be reached by a search, so the handler's own position
  // is used instead.
  if (Dog_NearestNode(actor, p)) std::memcpy(point, p, sizeof(p));
  else std::memcpy(point, h->currentOrigin, sizeof(float) * 3);
}

PathNode* Dog_FindNodeNearHandlerNode(Actor* actor) {
  GameEntity* h = Dog_GetHandler(actor);
  PathNode* hn = h && h->sentient ? h->sentient->node : nullptr;
  if (!hn || !actor->sentient) return nullptr;
  float ho[3];
  Path_GetNodeOrigin(hn, ho);
  PathNodeHit hits[64];
  const int32_t n = Path_NodesInCylinder(ho, nullptr, 512.0f, 256.0f, hits, 64, PATH_KINDS_DIRECTIONAL_COVER);
  const float hf[2] = {hn->forward[0], hn->forward[1]};
  PathNode* best = nullptr;
  float bestSq = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    PathNode* node = hits[i].node;
    if (node == hn) continue;
    if (node->forward[0] * hf[0] + node->forward[1] * hf[1] < 0.866f) continue;
    if (!Path_NodeAvailableTo(node, actor->sentient)) continue;
    float o[3];
    Path_GetNodeOrigin(node, o);
    const float d = distSq(o, ho);
    if (!best || d < bestSq) {
      best = node;
      bestSq = d;
    }
  }
  return best;
}

PathNode* Dog_GetFollowNode(Actor* actor) {
  // A node given by script comes first in any sub-state; only a following dog goes on to look near
  // the handler's node, and only within 256 units of it.
  if (actor->scriptGoal.node) return actor->scriptGoal.node;
  if (subState(actor) != DOG_FOLLOW) return nullptr;
  GameEntity* h = Dog_GetHandler(actor);
  PathNode* hn = h && h->sentient ? h->sentient->node : nullptr;
  if (!hn) return nullptr;
  float o[3];
  Path_GetNodeOrigin(hn, o);
  if (planarDistSq(o, actor->ent->currentOrigin) > 256.0f * 256.0f) return nullptr;
  return Dog_FindNodeNearHandlerNode(actor);
}

// Returns true when the dog heads for an area or a free point, false when it must take the place
// of a node. A node can be set along with true: a script node that isn't fixed is claimed but
// doesn't replace the goal position.
bool Dog_ChooseFollowGoal(Actor* actor, PathNode** node) {
  *node = nullptr;
  GameEntity* h = Dog_GetHandler(actor);
  if (h && EntHandle_GetEnt(actor->goalEnt) == h) {
    if (h->sentient->node) {
      if (PathNode* near = Dog_FindNodeNearHandlerNode(actor)) {
        *node = near;
        Path_GetNodeOrigin(near, actor->goal.pos);
        return false;
      }
    }
    Dog_GetFollowPoint(actor, actor->goal.pos);
    return true;
  }
  Actor_UpdateGoal(actor);
  if (!actor->scriptGoal.node) return true;
  *node = actor->scriptGoal.node;
  if (!actor->fixednode) return true;
  Path_GetNodeOrigin(*node, actor->goal.pos);
  return false;
}

bool Dog_ShouldFollow(Actor* actor) {
  ActorDogInfo* d = dogOf(actor);
  GameEntity* h = Dog_GetHandler(actor);
  if (GameEntity* enemy = enemyOf(actor); enemy && d && actor->sentient) {
    const Sentient* es = Sentient_ForEntity(enemy);
    const SentientInfo* info = es ? Sentient_GetInfo(actor->sentient, es) : nullptr;
    const float* centre = h ? h->currentOrigin : actor->scriptGoal.pos;
    // An enemy seen in the last 5 seconds near the handler keeps the dog where it is, ready to
    // attack. A lastSeenTime of 0 is excluded, or early in a level an enemy never seen would pass
    // as recent.
    if (info && info->lastSeenTime >= 1 && G_GetTime() - info->lastSeenTime < 5000 &&
        planarDistSq(enemy->currentOrigin, centre) <= d->attackRadius * d->attackRadius)
      return false;
  }
  PathNode* node = nullptr;
  const bool followPoint = Dog_ChooseFollowGoal(actor, &node);
  // The claim changes only when the node is free for this dog; otherwise both the present claim
  // and goal.node stay.
  if (actor->sentient && (!node || Path_NodeAvailableTo(node, actor->sentient))) {
    if (node) Sentient_ClaimNode(actor->sentient, node);
    else Path_ReleaseNode(actor->sentient, 0);
    actor->goal.node = node;
  }
  actor->goal.kind = ACTOR_GOAL_SCRIPT;
  const float* o = actor->ent->currentOrigin;
  if (Actor_HasPath(actor)) {
    if (withinCylinder(o, actor->goal.pos, AT_SPOT_WITH_PATH, HEIGHT_LIMIT)) return false;
  } else if (followPoint) {
    // The script's radius applies but never falls below 12: a radius of 64 stays 64, a radius of 0
    // becomes 12.
    if (withinCylinder(o, actor->goal.pos, std::max(actor->scriptGoal.radius, AT_SPOT_WITHOUT_PATH), HEIGHT_LIMIT))
      return false;
  } else if (withinCylinder(o, actor->goal.pos, AT_SPOT_WITHOUT_PATH, HEIGHT_LIMIT)) {
    return false;
  }
  Actor* ha = handlerActor(actor);
  // What follows applies only to a dog at rest or about to stop whose handler is walking. It
  // decides whether to let him come closer or to set off.
  if (!(ha && h == EntHandle_GetEnt(actor->goalEnt) && Actor_HasPath(ha) &&
        actor->movemode <= ACTOR_MOVEMODE_STOP_SOON))
    return true;
  const float* ho = h->currentOrigin;
  const float dist = std::sqrt(planarDistSq(o, ho));
  if (dist < 45.0f) return false;
  float dir[3];
  handlerDir(actor, dir);
  // A dog behind the walking handler sets off from 45 units on, while one ahead of him waits until
  // the gap is 128. At 100 units it goes if behind and stays if ahead.
  if ((o[0] - ho[0]) * dir[0] + (o[1] - ho[1]) * dir[1] < 0.0f) return true;
  return dist >= 128.0f;
}

void Dog_Follow(Actor* actor) {
  GameEntity* h = Dog_GetHandler(actor);
  if (!h) {
    stopAtRest(actor);
    return;
  }
  if (!Actor_HasPath(actor)) {
    float p[3];
    Dog_GetFollowPoint(actor, p);
    setGoalPoint(actor, p, ACTOR_GOAL_ENTITY);
    if (actor->sentient) Path_ReleaseNode(actor->sentient, 0);
    float dir[3];
    handlerDir(actor, dir);
    // Behind a walking handler the dog closes up to 4 units from its point; with a standing one
    // the script's radius is near enough.
    const float stop = handlerMoves(actor) ? 4.0f : actor->scriptGoal.radius;
    const float* o = actor->ent->currentOrigin;
    const Actor* ha = handlerActor(actor);
    // Already ahead of the handler, or with a handler actor who barely moved in his last step, the
    // dog needs no path and rests.
    const bool placed = (o[0] - h->currentOrigin[0]) * dir[0] + (o[1] - h->currentOrigin[1]) * dir[1] > 0.0f ||
                        (ha && planarLen(ha->motion.prevanimdelta) < 1.0f);
    if (!withinCylinder(o, actor->goal.pos, stop, HEIGHT_LIMIT) && !placed)
      Actor_FindPathToPoint(actor, actor->goal.pos, nullptr, true, actor->canclimbladders != 0, actor->canjumppath,
                            false);
    else
      Actor_ClearPath(actor);
  }
  if (Actor_HasPath(actor)) {
    Actor_SetOrientMode(actor, ACTOR_ORIENT_MOTION);
    moveUpdate(actor);
    if (PathNode* n = Dog_GetFollowNode(actor); n && actor->sentient) Sentient_ClaimNode(actor->sentient, n);
  } else {
    stopAtRest(actor);
  }
}

bool Dog_CanFollowHandlerMove(Actor* actor) {
  if (actor->species != AI_SPECIES_DOG || actor->stateStack[actor->stateLevel] != AI_STATE_EXPOSED) return false;
  GameEntity* h = Dog_GetHandler(actor);
  if (!h) return false;
  const int32_t sub = subState(actor);
  if (sub == DOG_FOLLOW) return true;
  const ActorDogInfo* d = dogOf(actor);
  // In the attack sub-state the dog keeps step with its handler only while it has no enemy in hand
  // and the handler is on a path.
  return sub == DOG_ATTACK && d && !d->engaged && handlerMoves(actor);
}

// Makes one step toward the base point shifted sideways. A negative limit takes the point whole.
// Otherwise the step aims 15 units past it but never beyond the limit: 40 units away with a limit
// of 100 gives 55, with a limit of 30 gives 30. False means the dog is already there and point is
// its own position.
bool Dog_StepToward(const float* from, const float* base, const float* side, float offset, float limit, float* point,
                    float* direction) {
  const float cand[3] = {base[0] + side[0] * offset, base[1] + side[1] * offset, base[2] + side[2] * offset};
  float d[3] = {cand[0] - from[0], cand[1] - from[1], cand[2] - from[2]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int k = 0; k < 3; ++k) direction[k] = len > 0.0f ? d[k] / len : 0.0f;
  if (limit < 0.0f) {
    std::memcpy(point, cand, sizeof(cand));
    return true;
  }
  if (len <= DOG_FOLLOW_REST) {
    std::memcpy(point, from, sizeof(float) * 3);
    return false;
  }
  const float step = std::min(len + 15.0f, limit);
  for (int k = 0; k < 3; ++k) point[k] = from[k] + direction[k] * step;
  return true;
}

bool Dog_ComputeFollowStep(Actor* actor, float* direction, float* point, bool* keepMoving) {
  GameEntity* h = Dog_GetHandler(actor);
  if (!h) return false;
  const Actor* ha = handlerActor(actor);
  const bool moves = handlerMoves(actor);
  *keepMoving = true;
  float dir[3], base[3];
  handlerDir(actor, dir);
  if (moves) {
    // A walking handler gives the last clear point on his path as the base, a standing actor his
    // goal at his present height, and a handler who is no actor a point 20 units in front of him.
    std::memcpy(base, ha->path.lastClearLookahead, sizeof(base));
    // A handler with a path who isn't actually advancing must not be overtaken, so the dog holds
    // still in this step.
    if (planarLen(ha->motion.prevanimdelta) < 1.0f) *keepMoving = false;
  } else if (ha) {
    base[0] = ha->goal.pos[0];
    base[1] = ha->goal.pos[1];
    base[2] = h->currentOrigin[2];
  } else {
    for (int k = 0; k < 3; ++k) base[k] = h->currentOrigin[k] + 20.0f * dir[k];
  }
  const float* o = actor->ent->currentOrigin;
  const float* ho = h->currentOrigin;
  // How far the dog is ahead of the handler along his direction; negative when it is behind. It
  // limits the step below and decides whether the try behind his back is open.
  const float along = (o[0] - ho[0]) * dir[0] + (o[1] - ho[1]) * dir[1];
  const float look = handlerLookaheadDist(actor);
  float limit;
  if (moves) limit = std::min(DOG_STEP_LIMIT_MOVING, look - along);
  else if (ha) limit = DOG_UNLIMITED_STEP;
  else limit = DOG_STEP_LIMIT_NOT_ACTOR;
  float side[3];
  Dog_GetHandlerSide(actor, side);
  const float target[3] = {base[0] + side[0] * DOG_SIDE_OFFSET, base[1] + side[1] * DOG_SIDE_OFFSET, base[2]};
  // A limit below zero means no limit, so the target is taken as it stands and the direction is
  // kept level.
  if (limit < 0.0f) {
    std::memcpy(point, target, sizeof(target));
    float d[3] = {target[0] - o[0], target[1] - o[1], 0.0f};
    const float len = planarLen(d);
    for (int k = 0; k < 3; ++k) direction[k] = len > 0.0f ? d[k] / len : 0.0f;
  } else {
    float d[3] = {target[0] - o[0], target[1] - o[1], target[2] - o[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Close enough counts as success with no direction, so the caller sees a dog at rest and not a
    // blocked one.
    if (len <= DOG_FOLLOW_REST) {
      std::memset(direction, 0, sizeof(float) * 3);
      std::memcpy(point, o, sizeof(float) * 3);
      return true;
    }
    const float step = std::min(len + 15.0f, limit);
    for (int k = 0; k < 3; ++k) {
      direction[k] = d[k] / len;
      point[k] = o[k] + direction[k] * step;
    }
  }
  // The handler isn't ignored here, so a step running into him fails and goes on to the fallbacks.
  if (moveClear(actor, point, NO_ENT)) return true;
  // Fallbacks beside and behind the handler.
  const float other[3] = {-side[0], -side[1], 0.0f};
  const float back[3] = {-dir[0], -dir[1], 0.0f};
  // One fallback step: from the handler go ahead units along axis, then offset units along
  // sideDir. With direction (1, 0), side (0, 1) and a look of 200, the first try is the point 120
  // ahead and 90 beside him.
  struct Try {
    float ahead;
    const float* sideDir;
    const float* axis;
    float offset;
    bool enabled;
    bool ignoreHandler;  // the steps past the handler's back or other side may brush him
  } tries[] = {
      {std::min(look, 120.0f), side, dir, 90.0f, true, false},
      {look, side, dir, 40.0f, true, false},
      {0.0f, side, back, 40.0f, along < 10.0f, true},
      {std::min(along > 0.0f ? 90.0f : 40.0f, look), other, dir, 40.0f, true, true},
  };
  for (const Try& t : tries) {
    if (!t.enabled) continue;
    const float b[3] = {ho[0] + t.axis[0] * t.ahead, ho[1] + t.axis[1] * t.ahead, ho[2]};
    // A try whose point the dog already stands on is passed over, since it wouldn't get the dog
    // out of its blocked place.
    if (!Dog_StepToward(o, b, t.sideDir, t.offset, limit, point, direction)) continue;
    if (moveClear(actor, point, t.ignoreHandler ? int32_t(h->number) : NO_ENT)) return true;
  }
  // Every way is blocked. The direction is zeroed because the tries above have overwritten it.
  std::memset(direction, 0, sizeof(float) * 3);
  *keepMoving = false;
  return false;
}

// True means this step's movement and goal have been written here; false leaves the step to
// ordinary path movement. That is the case during a traversal, at a claimed node, too far from the
// goal and when no clear step was found.
bool Dog_FollowHandlerStep(Actor* actor, float speed) {
  if (Path_HasTraversal(&actor->path)) return false;
  if (actor->sentient && actor->sentient->node) {
    actor->goal.node = actor->sentient->node;
    Path_GetNodeOrigin(actor->sentient->node, actor->goal.pos);
    return false;
  }
  if (distSq(actor->goal.pos, actor->ent->currentOrigin) > DOG_STEP_REACH * DOG_STEP_REACH) return false;
  float dir[3], point[3];
  bool keep = false;
  if (!Dog_ComputeFollowStep(actor, dir, point, &keep)) {
    Dog_GetFollowPoint(actor, actor->goal.pos);
    return false;
  }
  ActorMotion* m = &actor->motion;
  if (keep) {
    const float dist = std::sqrt(distSq(point, actor->ent->currentOrigin));
    // Never goes past the point: at 30 units with a speed of 12 the step is 12, at 5 units it is
    // 5. The speed is thus a distance per step.
    const float step = std::min(dist, speed);
    for (int k = 0; k < 3; ++k) m->prevanimdelta[k] = dir[k] * step;
    // Written back so that code reading the dog's lookahead sees the step it really takes and not
    // an old path's.
    std::memcpy(actor->path.lookaheadDir, dir, sizeof(dir));
    actor->path.lookaheadDist = dist;
  } else {
    std::memset(m->prevanimdelta, 0, sizeof(m->prevanimdelta));
    actor->path.lookaheadDist = 0.0f;
  }
  setGoalPoint(actor, point, ACTOR_GOAL_ENTITY);
  if (Actor_MaySearchPath(actor)) Actor_PushMoveDir(actor, dir);
  else Actor_ResetMoveHistory(actor, dir);
  return true;
}

void Dog_SteerByPlayer(Actor* actor) {
  ActorDogInfo* d = dogOf(actor);
  GameEntity* player = G_GetEntity(0);
  if (!d || !player || !player->inUse || !player->client) return;
  const GameClient* c = player->client;
  float fwd = float(c->lastCmd.forwardMove) / 127.0f;
  // Negated here and subtracted again below, so the two signs cancel and pushing right moves the
  // dog to the right of the view.
  float right = float(c->lastCmd.rightMove) / -127.0f;
  const float len = std::sqrt(fwd * fwd + right * right);
  if (len <= 0.01f) {
    fwd = right = 0.0f;
  } else {
    // Makes the length equal to the larger of the two inputs, so a diagonal is no faster than
    // straight ahead: 1 and 1 become about 0.707 each.
    const float big = std::max(std::fabs(fwd), std::fabs(right));
    fwd *= big / len;
    right *= big / len;
  }
  // Turns the speed into the distance of one step: a drivenSpeed of 200 gives 10 units.
  const float scale = d->drivenSpeed / 20.0f;
  float vf[3], vr[3], vu[3];
  AngleVectors(c->ps.viewAngles, vf, vr, vu);
  vf[2] = vr[2] = 0.0f;
  ActorMotion* m = &actor->motion;
  for (int k = 0; k < 3; ++k) m->prevanimdelta[k] = (vf[k] * fwd - vr[k] * right) * scale;
  m->prevanimdelta[2] = 0.0f;
  const bool input = fwd != 0.0f || right != 0.0f;
  // Without input there is no direction to take a yaw from, so the dog keeps the one it has.
  const float yaw = input ? std::atan2(m->prevanimdelta[1], m->prevanimdelta[0]) * 180.0f / float(M_PI)
                          : actor->ent->currentAngles[1];
  float pitch = 0.0f;
  if (m->hasGroundPlane) {
    const float* o = actor->ent->currentOrigin;
    const float up[3] = {o[0], o[1], o[2] + 6.0f}, down[3] = {o[0], o[1], o[2] - 6.0f};
    TraceResult tr{};
    G_TraceCapsule(&tr, up, down, &actor->ent->box, actor->ent->number, int32_t(m->contentMask));
    if (tr.fraction < 1.0f && !tr.startSolid) {
      float f[3];
      yawForward(yaw, f);
      // The part of the ground normal that points along the heading gives the slope. A normal of
      // (0.5, 0, 0.866) with yaw 0 gives a pitch of 30, for ground falling away in front; level
      // ground gives 0.
      const float along = tr.normal[0] * f[0] + tr.normal[1] * f[1];
      pitch = std::atan2(along, tr.normal[2]) * 180.0f / float(M_PI);
    }
  }
  actor->scriptOrient.mode = ACTOR_ORIENT_HOLD;
  Actor_SetOrientAngles(&actor->scriptOrient, pitch, yaw, true);
  // The script goal travels with the dog, with no node or volume, so that when the driving ends no
  // earlier goal calls it back.
  std::memcpy(actor->scriptGoal.pos, actor->ent->currentOrigin, sizeof(actor->scriptGoal.pos));
  actor->scriptGoal.node = nullptr;
  actor->scriptGoal.volume = nullptr;
  float unit[3] = {m->prevanimdelta[0], m->prevanimdelta[1], 0.0f};
  const float ul = planarLen(unit);
  // With no input the vector stays zero, and the move history is reset without a direction.
  if (ul > 0.0f) unit[0] /= ul, unit[1] /= ul;
  Actor_ResetMoveHistory(actor, unit);
}

// ---------------------------------------------------------------------------
// Installation
// ---------------------------------------------------------------------------

namespace {
// Kept in static storage because its address is handed over at installation.
const ActorDogMotionHooks DOG_MOTION_HOOKS = {Dog_CanFollowHandlerMove, Dog_FollowHandlerStep, Dog_IsDriven,
                                              Dog_SteerByPlayer};
}  // namespace

void Dog_InstallExposedState() {
  // Starts from the row already installed, which must therefore exist, so the handlers not
  // replaced here stay in force.
  ActorStateHandlers row = *Actor_GetStateHandlers(AI_SPECIES_DOG, AI_STATE_EXPOSED);
  row.start = Dog_Exposed_Start;
  row.finish = Dog_Exposed_Finish;
  // Suspending does the same as finishing: the plant hold and the slope setting must not last into
  // the state laid on top.
  row.suspend = Dog_Exposed_Finish;
  row.resume = Actor_DefaultResume;
  row.think = Dog_Exposed_Think;
  Actor_SetStateHandlers(AI_SPECIES_DOG, AI_STATE_EXPOSED, &row);
  Actor_SetDogMotionHooks(&DOG_MOTION_HOOKS);
  Dog_ClearAttackSlots();
}
