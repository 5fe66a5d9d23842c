// Turning a spawned entity into an actor, and making room for a forced
// spawn by evicting the actor the players are least likely to miss.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/actor_spawner.h"
#include "game/ai/actor_team_move.h"
#include "game/ai/actor_state.h"
#include "game/ai/actor_types.h"
#include "game/ai/ai_geom.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_sentry.h"
#include "game/g_traces.h"
#include "script/scr_const_strings.h"

namespace {

// Makes actors out of spawned entities and frees others when a forced spawn finds no room.
// Actor_Spawn takes an actor slot and a sentient, sets up the entity, links the three together,
// fills in defaults and then runs the spawn script; a failure before that point gives back what
// was taken. Actor_FreeOneForSpawn rates the living actors by how the players see them and frees
// one, for Actor_Spawn and for Actor_TrimToCount. The corpse limit is kept here too, read from two
// dvars and passed on through a hook.
dvar* g_spawnAi;
dvar* g_frontShieldReduction;
dvar* g_corpseLimitDvar;
dvar* g_corpseCountDvar;
int32_t g_corpseLimit = ACTOR_CORPSE_SLOTS;
void (*g_corpseLimitSink)(int32_t limit);

// Up to two observers: the first player and, in co-operative play, the
// second one.
struct Observer {
  float eye[3];
  float forward[3];
};
constexpr int32_t MAX_OBSERVERS = 2;

int32_t gatherObservers(Observer* out) {
  int32_t count = 0;
  const int32_t clients = G_MAX_CLIENTS < MAX_OBSERVERS ? static_cast<int32_t>(G_MAX_CLIENTS) : MAX_OBSERVERS;
  for (int32_t i = 0; i < clients; ++i) {
    const GameEntity* ent = G_GetEntity(static_cast<uint32_t>(i));
    // The first player always observes (its record may be idle before the
    // client connects); the second only while its client is in use.
    if (i > 0 && (!ent || !ent->inUse || !ent->client)) continue;
    Observer& o = out[count++];
    const PlayerState* ps = ent && ent->client ? &ent->client->ps : nullptr;
    if (ps) {
      std::memcpy(o.eye, ps->origin, sizeof(o.eye));
      o.eye[2] += ps->viewHeightCurrent;
      AngleVectors(ps->viewAngles, o.forward, nullptr, nullptr);
    } else {
      const float* origin = ent ? ent->currentOrigin : nullptr;
      o.eye[0] = origin ? origin[0] : 0.0f;
      o.eye[1] = origin ? origin[1] : 0.0f;
      o.eye[2] = origin ? origin[2] : 0.0f;
      // Without an entity the eye is the zero point and forward is then set along x, so the
      // ratings still have something to work with.
      AngleVectors(ent ? ent->currentAngles : o.eye, o.forward, nullptr, nullptr);
      if (!ent) o.forward[0] = 1.0f, o.forward[1] = o.forward[2] = 0.0f;
    }
  }
  return count;
}

float distSq(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Whether the observer's eye sees any of the points of the actor's
// upright cylinder: its centre line at feet, middle and head, and eight
// points around the middle ring (11 traces at most).
bool observerSeesActor(const Observer& o, const GameEntity* ent) {
  const float* org = ent->currentOrigin;
  const float radius = ent->box.halfSize[0];
  const float height = ent->box.midPoint[2] + ent->box.halfSize[2];
  float points[11][3];
  int32_t n = 0;
  // The middle comes first. For the box Actor_Spawn sets (middle 36, half size 36) the height is
  // 72, and the points lie 36, 68 and 4 above the origin; the ends are drawn in by 4 units.
  for (const float z : {height * 0.5f, height - 4.0f, 4.0f}) {
    points[n][0] = org[0];
    points[n][1] = org[1];
    points[n][2] = org[2] + z;
    ++n;
  }
  for (int32_t i = 0; i < 8; ++i) {
    // Steps of 45 degrees, in radians.
    const float a = static_cast<float>(i) * 0.785398163f;
    points[n][0] = org[0] + std::cos(a) * radius;
    points[n][1] = org[1] + std::sin(a) * radius;
    points[n][2] = org[2] + height * 0.5f;
    ++n;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Starts as blocked, so the point counts as seen only if the trace reports nothing in the way.
    // The first clear line ends the search.
    int32_t hit = 1;
    G_SightTrace(&hit, o.eye, points[i], static_cast<int32_t>(ent->number), ACTOR_SIGHT_CONTENTS);
    if (!hit) return true;
  }
  return false;
}

// Merged over the observers: distSq keeps the smallest distance, and each flag stays set once one
// observer sets it.
struct Candidate {
  Actor* actor;
  float distSq;  // to the nearest observer's eye
  bool seen;     // by any observer
  bool ahead;    // in front of any observer
  bool inCone;   // inside any observer's 45-degree cone
};

void clearEntityWord(GameEntity* ent) { ent->flags3 = 0; }

// Copies place and box from the entity, so it must run after the box is set and the origin has
// been dropped to the ground. The memset comes first; the lines after it set what must not be
// zero.
void initMotion(Actor* actor, GameEntity* ent) {
  ActorMotion& m = actor->motion;
  std::memset(&m, 0, sizeof(m));
  std::memcpy(m.pos, ent->currentOrigin, sizeof(m.pos));
  m.groundEntNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  m.forcedGroundEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  m.entnum = ent->number;
  m.motionKind = 0;
  m.frameMsec = 50;
  m.isAlive = 1;
  m.contentMask = ACTOR_DEFAULT_PATH_CONTENTS;
  m.blockEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
  std::memcpy(m.boxMid, ent->box.midPoint, sizeof(m.boxMid));
  std::memcpy(m.boxHalf, ent->box.halfSize, sizeof(m.boxHalf));
  m.stairsstate = 0;
  m.swimmer = 0;
  m.up[2] = 1.0f;
  m.gravity = 800.0f;
}

void initPath(Actor* actor) {
  ActorPath& p = actor->path;
  std::memset(&p, 0, sizeof(p));
  p.pathrandompercent = 50;
  p.usechokepoints = 1;
  p.contentMask = ACTOR_DEFAULT_PATH_CONTENTS;
  p.blockerEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
  actor->pathChangedTime = 0;
  // Only actors with dog data have a handler, and it starts as none.
  if (actor->dogInfo) actor->dogInfo->handler = static_cast<int32_t>(ENTITYNUM_NONE);
}

void initDefaults(Actor* a) {
  a->behaviour = 7;
  a->accuracy = 0.2f;
  a->accuracyMultiplier = 1.0f;
  // The same value as AI_FINAL_ACCURACY_NONE in actor_shoot.h, repeated by hand, so the two must
  // change together. Actor_ComputeFinalAccuracy replaces it at the first roll.
  a->finalaccuracy = -6969.0f;
  a->turnrate = 0.3f;
  a->lastTurnAngle = 0.0f;
  a->missCount = 5;
  a->safetochangescript = 1;
  a->ignoretriggers = 0;
  a->pushable = 1;
  a->script_pushable = 1;
  a->sharpturnlookaheaddist = 30;
  a->postsharpturnlookaheaddist = 64;
  a->sharpturntooclosetodestdist = 64;
  a->usepathsmoothingvalues = 0;
  a->pathlookaheaddist = 70.0f;
  a->maxturnspeed = 19.0f;
  a->sharpturn = 0.5f;
  a->drawoncompass = 1;
  a->allowpain = 1;
  // The square of 512 units.
  a->newenemyreactiondistsq = 262144.0f;
  a->scriptFlags = 0;
}

void initOrientation(Actor* a, GameEntity* ent) {
  a->codeOrient.yaw = a->codeOrient.rawYaw = ent->currentAngles[1];
  a->codeOrient.pitch = a->codeOrient.rawPitch = ent->currentAngles[0];
  G_SetAngle(ent, ent->currentAngles);
  // Despite the name, the second entry holds the pitch.
  a->desiredYaw[0] = ent->currentAngles[1];
  a->desiredYaw[1] = ent->currentAngles[0];
  a->desiredangle = ent->currentAngles[1];
  Actor_ClearMoveHistory(a);
}

void initGoals(Actor* a, GameEntity* ent) {
  ActorGoal& g = a->scriptGoal;
  std::memset(&g, 0, sizeof(g));
  std::memcpy(g.pos, ent->currentOrigin, sizeof(g.pos));
  g.kind = ACTOR_GOAL_SCRIPT;
  // The goal setters' floors apply from the start.
  g.radius = ACTOR_GOAL_MIN_RADIUS;
  // Reads the motion record, so initMotion has to run before this.
  g.height = a->motion.swimmer ? 0.0f : ACTOR_GOAL_MIN_HEIGHT;
  // The actor starts with its script goal as the current one: to hold the place where it spawned.
  a->goal = g;
  a->goalEntFollowInterval = 2500;
  a->keepclaimednode = 0;
  // INT32_MAX here and INT32_MIN for reacquireTime lie beyond either end of the game clock, so
  // neither can be taken for a real moment.
  a->dangerReactStartTime = INT32_MAX;
  a->nododgemove = 0;
  a->goalChanged = 0;
  a->fixednode = 0;
  a->fixednodesaferadius = 64.0f;
  a->canclimbladders = 1;
  a->canjumppath = 0.0f;
  a->requestarrivalnotify = 0;
  a->reacquireTime = INT32_MIN;
  a->exposedduration = 15000;
  a->alertlevel = 1;
  a->frontshieldanglecos = 1.0f;
}

}  // namespace

// ---- dvars ---------------------------------------------------------------------

void Actor_RegisterSpawnDvars() {
  g_spawnAi = Dvar_RegisterBool("g_spawnai", true, DVAR_NO_CONFIG);
  g_frontShieldReduction = Dvar_RegisterFloat("ai_frontShieldDamageReduction", 0.5f, 0.0f, 1.0f, DVAR_NO_CONFIG);
  g_corpseLimitDvar = Dvar_RegisterInt("ai_corpseLimit", ACTOR_CORPSE_SLOTS, 0, ACTOR_CORPSE_SLOTS, DVAR_NO_CONFIG);
  g_corpseCountDvar = Dvar_RegisterInt("ai_corpseCount", ACTOR_CORPSE_SLOTS, 0, ACTOR_CORPSE_SLOTS, DVAR_NO_CONFIG);
}

// ---- the corpse limit ----------------------------------------------------------

void Actor_SetCorpseLimitSink(void (*setLimit)(int32_t limit)) { g_corpseLimitSink = setLimit; }

namespace {
const HookRecordRegistration ACTOR_SET_CORPSE_LIMIT_SINK_RECORD{
    "Actor_SetCorpseLimitSink", [] { return hookRecord(&g_corpseLimitSink); },
    HOOK_POINTER(decltype(g_corpseLimitSink), setLimit, HOOK_USE_LEVEL)};
}  // namespace

// Does not call the sink. The next Actor_UpdateCorpseLimit calls it only if the dvars ask for
// something other than the full slot count.
void Actor_ResetCorpseLimit() { g_corpseLimit = ACTOR_CORPSE_SLOTS; }

int32_t Actor_GetCorpseLimit() { return g_corpseLimit; }

void Actor_UpdateCorpseLimit() {
  // A co-op session keeps the limit both machines started from.
  if (G_GetCoopPlayerCount() > 0 || !g_corpseLimitDvar || !g_corpseCountDvar) return;
  // The lower dvar wins, so either one can reduce the limit but neither can raise it past the
  // other.
  const int32_t wanted = std::min(g_corpseLimitDvar->current.integer, g_corpseCountDvar->current.integer);
  if (wanted == g_corpseLimit) return;
  g_corpseLimit = wanted;
  // Called on a change only, and after g_corpseLimit is set, so a sink that asks
  // Actor_GetCorpseLimit gets the new value.
  if (g_corpseLimitSink) g_corpseLimitSink(wanted);
}

float Actor_GetFrontShieldDamageReduction() {
  return g_frontShieldReduction ? g_frontShieldReduction->current.value : 0.5f;
}

// ---- spawn ----------------------------------------------------------------------

int32_t Actor_Spawn(GameEntity* ent) {
  clearEntityWord(ent);
  // Tested ahead of the spawner flag, so with the dvar off spawners are freed as well.
  if (g_spawnAi && !g_spawnAi->current.enabled) {
    G_FreeEntity(ent);
    return 0;
  }
  // A spawner takes no actor slot and no sentient here.
  if (ent->spawnflags & ACTOR_SPAWNFLAG_SPAWNER) return Actor_InitSpawner(ent) ? 1 : 0;
  Actor* actor = Actor_Alloc();
  // Only a forced spawn may push another actor out; an ordinary one gives up and frees its entity.
  if (!actor && (ent->spawnflags & ACTOR_SPAWNFLAG_FORCE)) {
    const dvar* count = Dvar_FindVar("ai_count");
    const int32_t cap = count ? count->current.integer : ACTOR_MAX_COUNT;
    // Each eviction frees one slot or ends the map; the bound keeps a hook
    // that frees nothing from spinning.
    for (int32_t i = 0; i < ACTOR_MAX_COUNT && Actor_GetInUseCount() >= cap; ++i) Actor_FreeOneForSpawn();
    actor = Actor_Alloc();
  }
  if (!actor) {
    G_FreeEntity(ent);
    return 0;
  }
  Sentient* sentient = Sentient_Alloc(SENTIENT_ACTOR);
  // The actor slot is already taken, so it has to go back before the entity is freed, or it would
  // stay in use with no entity.
  if (!sentient) {
    Actor_ReleaseSlot(actor);
    G_FreeEntity(ent);
    return 0;
  }

  // The entity as an actor.
  ent->eType = ET_ACTOR;
  ent->s.eType = ET_ACTOR;
  ent->handler = ENT_HANDLER_ACTOR;
  ent->takeDamage = 1;
  ent->health = ent->maxhealth = ACTOR_SPAWN_HEALTH;
  // Middle and half size: 30 units wide and deep, and from 0 to 72 in height, so the entity's
  // origin lies at the feet.
  ent->box = bounds{{0.0f, 0.0f, 36.0f}, {15.0f, 15.0f, 36.0f}};
  ent->clipmask = ACTOR_DEFAULT_PATH_CONTENTS;
  ent->contents = ACTOR_ENTITY_CONTENTS;
  ent->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ent->flags |= ACTOR_ENTITY_FLAGS;
  ent->svFlags |= SVF_ACTOR_HITBOXES;
  ent->lastSpawnTime = G_GetTime();
  // The game frame runs a think only for a pending time: the actor's first
  // one is due at once.
  ent->nextthink = G_GetTime() > 0 ? G_GetTime() : 1;
  ent->species = static_cast<uint8_t>(actor->species);

  float origin[3];
  std::memcpy(origin, ent->currentOrigin, sizeof(origin));
  Actor_DropToGround(ent, origin);  // an origin in solid stays where it is
  G_SetOrigin(ent, origin);

  ent->actor = actor;
  ent->sentient = sentient;
  actor->ent = ent;
  actor->sentient = sentient;
  // Running out of animation trees does not stop the spawn; the actor just goes without one.
  if (XAnimTree* tree = Actor_AllocAnimTree()) {
    Actor_SetAnimTree(actor, tree);
    ent->animTree = tree;
  }

  // The order matters: the motion copies the grounded origin and the box, and the goals read the
  // motion.
  Actor_ResetTeamMove(actor);
  initMotion(actor, ent);
  initPath(actor);
  initDefaults(actor);
  initOrientation(actor, ent);
  initGoals(actor, ent);

  const int32_t now = G_GetTime();
  // Rounds down to a half second and steps back by a random part of another, so actors spawned
  // together don't update in the same frame. At 12340 with a roll of 120 this gives 12000 - 120 =
  // 11880, which is never later than now.
  actor->nextThreatUpdateTime = now - now % 500 - G_RandomIntRange(0, 500);

  Sentient_Init(sentient, ent, TEAM_NEUTRAL);
  sentient->actor = actor;
  actor->path.team = TEAM_NEUTRAL;
  actor->proneBlend[0] = actor->proneBlend[1] = 0.0f;
  actor->hitCount = 0;
  actor->ambushWaitStartTime = 0;

  G_LinkEntity(ent);
  Sentient_GetNearestNode(sentient);
  // The AI type's script gives the actor its body, weapon and team.
  Actor_RunSpawnScript(actor);
  // The script may free the entity or give it another actor, so success means that it is still in
  // use with the same one.
  return ent->inUse && ent->actor == actor ? 1 : 0;
}

bool Actor_SpawnFromClassname(GameEntity* ent) { return Actor_Spawn(ent) != 0; }

// ---- eviction -------------------------------------------------------------------

void Actor_FreeOneForSpawn() {
  // While the map's own entities spawn, too many actors is an error in the map, and nobody is
  // evicted.
  if (G_IsSpawning()) Com_Error(ERR_DROP, "too many actors in bsp file");
  Observer observers[MAX_OBSERVERS];
  const int32_t observerCount = gatherObservers(observers);
  const GameEntity* running = G_GetRunningEntity();

  Candidate candidates[ACTOR_MAX_COUNT];
  int32_t count = 0;
  for (int32_t slot = 0; slot < ACTOR_MAX_COUNT; ++slot) {
    Actor* a = Actor_GetBySlot(slot);
    if (!a->inUse || !a->ent) continue;
    if (a->ent->spawnflags & ACTOR_SPAWNFLAG_UNDELETABLE) continue;
    // The entity whose code is running must outlive this call, so it can't be picked.
    if (a->ent == running) continue;
    Candidate& c = candidates[count++];
    c = Candidate{a, FLT_MAX, false, false, false};
    float eye[3] = {a->ent->currentOrigin[0], a->ent->currentOrigin[1], a->ent->currentOrigin[2]};
    for (int32_t i = 0; i < observerCount; ++i) {
      const Observer& o = observers[i];
      const float d = distSq(o.eye, eye);
      if (d < c.distSq) c.distSq = d;
      const float off[3] = {eye[0] - o.eye[0], eye[1] - o.eye[1], eye[2] - o.eye[2]};
      const float dot = off[0] * o.forward[0] + off[1] * o.forward[1] + off[2] * o.forward[2];
      if (dot >= 0.0f) c.ahead = true;
      // Inside the 45-degree cone: cos^2 >= 1/2, both sides squared (an
      // actor straight behind counts as inside too; pass 2 takes those).
      if (dot * dot >= 0.5f * d) c.inCone = true;
      // Up to 11 traces for each observer, so it is skipped once one has seen the actor.
      if (!c.seen && observerSeesActor(o, a->ent)) c.seen = true;
    }
    if (observerCount == 0) c.distSq = 0.0f;
  }

  Actor* chosen = nullptr;
  // Each pass takes the farthest actor that meets its rule: unseen, then behind all observers,
  // then outside their cones, then any. A later pass runs only if the earlier ones found nobody,
  // so when all are seen, an actor 200 units behind the player goes before one 500 ahead.
  for (int32_t pass = 0; pass < 4 && !chosen; ++pass) {
    float best = -1.0f;
    for (int32_t i = 0; i < count; ++i) {
      const Candidate& c = candidates[i];
      if (pass == 0 && c.seen) continue;
      if (pass == 1 && c.ahead) continue;
      if (pass == 2 && c.inCone) continue;
      // With equal distances the first three passes keep the lower slot and the last one takes the
      // higher. Starting best at -1 lets a distance of 0 win too.
      const bool better = pass == 3 ? c.distSq >= best : c.distSq > best;
      if (better) {
        best = c.distSq;
        chosen = c.actor;
      }
    }
  }
  // Reached with no candidates at all. The drop must not return, as chosen is read right after it.
  if (!chosen)
    Com_Error(ERR_DROP, "Tried to force spawning of an AI when all AI slots are used by undeletable AI\n");
  GameEntity* ent = chosen->ent;
  // The path is cleared and "death" is sent while the entity is still live; after G_FreeEntity
  // neither would have a valid target.
  Actor_ClearPath(chosen);
  Scr_Notify(ent, scr_const.death, 0);
  G_FreeEntity(ent);
}

void Actor_TrimToCount() {
  const dvar* count = Dvar_FindVar("ai_count");
  if (!count) return;
  // Stops at the count itself, while Actor_Spawn goes one lower to gain a slot. With 24 in use and
  // ai_count at 20, four actors go.
  for (int32_t i = 0; i < ACTOR_MAX_COUNT && Actor_GetInUseCount() > count->current.integer; ++i)
    Actor_FreeOneForSpawn();
}
