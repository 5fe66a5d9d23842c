// The actor slots, their anim trees, the dog records, the species names and
// the client's per-frame summary.
#include "game/ai/actor.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_services.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/actor_spawner.h"
#include "game/ai/actor_state.h"
#include "game/ai/actor_team_move.h"
#include "game/ai/ai_events.h"
#include "game/ai/ai_perception.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// Keeps fixed pools of actors, animation trees and dog records in one global block, hands slots
// out by scanning for a free one, and tracks use with flags and a running count. Actor_Alloc wipes
// and defaults a slot, and Actor_Free undoes its links to entity, sentient, tree, strings and
// other actors before the slot counts as free. Trees must be created before one can be taken, and
// a taken tree is tied to its actor through a table indexed by actor slot. The client does not
// read the actors for its compass: Actor_UpdateClientSummary copies what it needs under a lock,
// and the client-side getters read that copy under the same lock.
struct AnimTreeSlot {
  XAnimTree* tree;
  uint8_t taken;
};

struct ActorSlots {
  Actor actors[ACTOR_MAX_COUNT];
  // Must equal the number of actors whose inUse is set. Actor_Alloc tests it against the cap
  // before it looks for a slot, so code that changes inUse has to change this too.
  int32_t inUseCount;
  // Parallel to actors: entry i is the tree played by actor i, or null. The pointer is borrowed
  // from trees; clearing it here does not give the tree back.
  XAnimTree* slotTrees[ACTOR_MAX_COUNT];
  ActorDogInfo dogs[ACTOR_MAX_DOGS];
  AnimTreeSlot trees[ACTOR_ANIM_TREE_COUNT];
  // One fixed tree per corpse slot, reached through Corpse_GetAnimTree. Actor_AllocAnimTree does
  // not hand these out, and Actor_FreeAnimTree ignores them.
  XAnimTree* corpseTrees[ACTOR_CORPSE_SLOT_COUNT];
  int32_t lastTree;  // index of the tree taken last
  bool treesMade;
  bool compassForAllies = true;
  // The client's copy of the summary, and its map from entity number to slot
  // + 1 (0: no actor).
  ActorSummarySlot summary[ACTOR_MAX_COUNT];
  // The slot + 1 must fit in a byte, which limits ACTOR_MAX_COUNT to 255.
  uint8_t entitySlot[MAX_GENTITIES];
};
ActorSlots g_slots;

// Both dvars are null until Actor_RegisterDvars has run. Their readers allow for that: the cap is
// then ACTOR_MAX_COUNT and the AI counts as enabled.
dvar* g_aiCount;
dvar* g_ai;

// Finds a tree in the actor pool by address. A null tree never matches, even though empty slots
// hold null too, and outIndex is left alone on failure.
bool ownsTree(const XAnimTree* tree, int32_t* outIndex) {
  for (int32_t i = 0; i < ACTOR_ANIM_TREE_COUNT; ++i)
    if (g_slots.trees[i].tree == tree && tree) {
      *outIndex = i;
      return true;
    }
  return false;
}

// Zeroing the handle after the reference is dropped makes a second call harmless; without it the
// same reference would be given back twice.
void releaseString(ScrString* s) {
  if (*s) ScrString_RemoveRefToString(*s);
  *s = 0;
}

// A string field added to Actor that holds a reference has to be released here as well, because
// Actor_Alloc later wipes the record with memset and the handle would be lost.
void releaseStrings(Actor* a) {
  releaseString(&a->name);
  releaseString(&a->weapon);
  releaseString(&a->damagelocation);
  releaseString(&a->damageweapon);
  releaseString(&a->grenadeString);
  releaseString(&a->animScriptString);
  releaseString(&a->anim_pose);
  releaseString(&a->bookkeepingString);
}

// Relies on the record being zeroed already: fields whose default is 0 are not mentioned. Entity
// numbers need ENTITYNUM_NONE written out, since 0 would read as entity 0.
void setDefaults(Actor* a) {
  Actor_InitStateStack(a);
  Path_Init(&a->path);
  a->path.usechokepoints = 1;
  a->path.pathrandompercent = 50;
  a->path.contentMask = ACTOR_DEFAULT_PATH_CONTENTS;
  a->path.blockerEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
  a->species = AI_SPECIES_HUMAN;
  a->speciesMask = 0xFFFFFFFFu;
  a->fovcosine = ACTOR_DEFAULT_FOV_COSINE;
  a->fovcosinebusy = ACTOR_DEFAULT_FOV_COSINE_BUSY;
  a->maxsightdistsqrd = ACTOR_DEFAULT_MAX_SIGHT_DIST_SQ;
  a->sightlatency = 100;
  a->pacifistwait = 20000;
  a->interval = 80.0f;
  a->walkdist = 256.0f;
  a->walkdistfacingmotion = 64.0f;
  a->grenadeawareness = 0.33f;
  a->badplaceawareness = 0.75f;
  a->maxfaceenemydist = 262144.0f;
  a->codeOrient.mode = 1;
  a->scriptOrient.mode = 0;
  // Record defaults the later modules read back before they write them.
  a->newenemyreactiondistsq = 262144.0f;
  a->turnrate = 0.3f;
  a->goalEntFollowInterval = 2500;
  a->fixednodesaferadius = 64.0f;
  a->drawoncompass = 1;
  a->pushable = 1;
  a->script_pushable = 1;
  a->sharpturnlookaheaddist = 30;
  a->postsharpturnlookaheaddist = 64;
  a->sharpturntooclosetodestdist = 64;
  a->pathlookaheaddist = 70.0f;
  a->maxturnspeed = 19.0f;
  a->sharpturn = 0.5f;
  a->safetochangescript = 1;
  a->canclimbladders = 1;
  a->behaviour = 7;
  a->allowpain = 1;
  a->dangerReactStartTime = INT32_MAX;
  a->reacquireTime = INT32_MIN;
  a->exposedduration = 15000;
  a->frontshieldanglecos = 1.0f;
  a->proneLastAngle = 360.0f;
  a->motion.groundEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  a->motion.forcedGroundEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  a->motion.blockEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
  a->motion.contentMask = ACTOR_DEFAULT_PATH_CONTENTS;
  for (ActorWeaponDrop& d : a->weaponDrops) d.entnum = static_cast<int32_t>(ENTITYNUM_NONE);
  a->trackedEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  a->debugStateName = "";
}

// Every other actor lets go of the entity that goes.
void forgetEntity(const Actor* gone) {
  const GameEntity* ent = gone->ent;
  // -1 means the actor has no entity. The number checks are then skipped, and only waits on the
  // actor pointer itself are cleared.
  const int32_t entnum = ent ? static_cast<int32_t>(ent->number) : -1;
  for (Actor& other : g_slots.actors) {
    if (!other.inUse || &other == gone) continue;
    if (entnum >= 0) {
      if (other.path.blockerEntNum == entnum) other.path.blockerEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
      if (other.motion.blockEntNum == entnum) other.motion.blockEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
      // A handle holds the entity number + 1, so that 0 can mean none: entity 5 is matched by
      // handle 6.
      if (other.yieldTo == static_cast<EntHandle>(entnum + 1)) other.yieldTo = 0;
    }
    if (other.waitsFor == gone || (ent && other.waitsForEnt == ent)) Actor_ClearWaitFor(&other);
  }
}

// Bit n of the mask stands for team n, so team 2 passes with a mask of 4. An actor without a
// sentient counts as team 0 and needs bit 0.
bool teamInMask(const Actor& a, uint32_t teamMask) {
  if (!a.inUse) return false;
  const int32_t team = a.sentient ? a.sentient->team : 0;
  return (teamMask & (1u << (static_cast<uint32_t>(team) & 31u))) != 0;
}

}  // namespace

// ---- slots -------------------------------------------------------------------

void Actor_RegisterDvars() {
  g_aiCount = Dvar_RegisterInt("ai_count", ACTOR_MAX_COUNT, 0, ACTOR_MAX_COUNT, DVAR_NO_CONFIG);
  g_ai = Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Actor_RegisterSpawnDvars();
  Actor_RegisterSpawnerDvars();
  Actor_RegisterTeamMoveDvars();
}

// Gives back only the slot and its count. Unlike Actor_Free it leaves the entity, sentient, tree
// and string references as they are.
void Actor_ReleaseSlot(Actor* actor) {
  if (!actor || !actor->inUse) return;
  actor->inUse = 0;
  --g_slots.inUseCount;
}

bool Actor_IsAiEnabled() { return !g_ai || g_ai->current.enabled; }

// Resets the bookkeeping in bulk without the per-actor work of Actor_Free: no entity is unlinked
// and no string reference dropped. The taken marks of the tree pool are not touched either;
// Actor_CreateAnimTrees resets those.
void Actor_ClearSlots() {
  for (Actor& a : g_slots.actors) a.inUse = 0;
  g_slots.inUseCount = 0;
  AIEvent_ClearListeners();
  for (ActorDogInfo& d : g_slots.dogs) d.inUse = 0;
  std::memset(g_slots.slotTrees, 0, sizeof(g_slots.slotTrees));
  std::memset(g_slots.summary, 0, sizeof(g_slots.summary));
  std::memset(g_slots.entitySlot, 0, sizeof(g_slots.entitySlot));
  g_slots.compassForAllies = true;
}

// Returns null when the cap is reached or no slot is free. Lowering ai_count below the current
// number frees nobody; it only stops new actors until enough have gone.
Actor* Actor_Alloc() {
  const int32_t cap = g_aiCount ? g_aiCount->current.integer : ACTOR_MAX_COUNT;
  if (g_slots.inUseCount >= cap) return nullptr;
  for (Actor& a : g_slots.actors) {
    if (a.inUse) continue;
    ++g_slots.inUseCount;
    std::memset(&a, 0, sizeof(a));
    // Set after the memset, which would otherwise wipe the flag again and leave the slot looking
    // free while it is counted.
    a.inUse = 1;
    Actor_ClearPerception(&a);
    setDefaults(&a);
    g_slots.slotTrees[Actor_GetSlotIndex(&a)] = nullptr;
    return &a;
  }
  return nullptr;
}

// The order matters. The path, grenade and forgetEntity steps read actor->ent, and the entity's
// sentient link is compared with actor->sentient, so both pointers are cleared only after those
// steps. A null or already free actor is ignored, which keeps the count right on a second call.
void Actor_Free(Actor* actor) {
  if (!actor || !actor->inUse) return;
  GameEntity* ent = actor->ent;
  Actor_ClearPath(actor);
  Actor_ClearTurret(actor);
  if (Scr_IsSystemActive()) Actor_KillAnimScript(actor);
  if (GameEntity* grenade = EntHandle_GetEnt(actor->grenade)) {
    // The grenade goes with the actor only while it is still in his hand and owned by his entity;
    // one that has left the hand stays in the world.
    if (ent && grenade->inUse && grenade->ownerNum == ent->number && Grenade_IsHeldByActor(grenade, actor))
      G_FreeEntity(grenade);
  }
  if (actor->sentient) Sentient_SetDead(actor->sentient);
  forgetEntity(actor);
  if (ent) {
    if (ent->actor == actor) ent->actor = nullptr;
    if (ent->sentient == actor->sentient) ent->sentient = nullptr;
  }
  if (actor->sentient) {
    actor->sentient->actor = nullptr;
    Sentient_Free(actor->sentient);
    actor->sentient = nullptr;
  }
  // The tree goes back unless a corpse goes on playing it.
  const int32_t slot = Actor_GetSlotIndex(actor);
  if (XAnimTree* tree = g_slots.slotTrees[slot]) {
    if (!ent || ent->eType != ET_ACTOR_CORPSE) {
      // The entity must let go first, because once the tree is back in the pool another actor can
      // take it.
      if (ent && ent->animTree == tree) ent->animTree = nullptr;
      Actor_FreeAnimTree(tree);
    }
    // For a corpse only this link is dropped. The tree stays marked as taken, so no new actor gets
    // it while the corpse plays it, until someone passes it to Actor_FreeAnimTree.
    g_slots.slotTrees[slot] = nullptr;
  }
  releaseStrings(actor);
  actor->grenade = 0;
  actor->yieldTo = 0;
  actor->goalEnt = 0;
  actor->scriptedarrivalent = 0;
  actor->fixedNodeSafeVolume = 0;
  actor->moveBlocker = 0;
  Actor_ClearWaitFor(actor);
  // The species must still be the one the record was allocated for: with any value but dog the
  // call does nothing and the dog record would stay in use.
  Actor_FreeSpeciesInfo(actor->species, actor->dogInfo);
  actor->dogInfo = nullptr;
  actor->ent = nullptr;
  actor->inUse = 0;
  --g_slots.inUseCount;
}

// For an actor whose inUse flag was restored along with its record: only the count is missing.
// Call it once per actor, as a second call would count him twice.
void Actor_RegisterLoaded(Actor* actor) {
  if (actor && actor->inUse) ++g_slots.inUseCount;
}

Actor* Actor_First(uint32_t teamMask) {
  for (Actor& a : g_slots.actors)
    if (teamInMask(a, teamMask)) return &a;
  return nullptr;
}

// Continues after the given actor's slot and uses nothing but its position, so a loop may free the
// current actor before asking for the next.
Actor* Actor_Next(const Actor* actor, uint32_t teamMask) {
  for (int32_t i = Actor_GetSlotIndex(actor) + 1; i < ACTOR_MAX_COUNT; ++i)
    if (teamInMask(g_slots.actors[i], teamMask)) return &g_slots.actors[i];
  return nullptr;
}

int32_t Actor_GetInUseCount() { return g_slots.inUseCount; }

// Checks the range only; the actor returned may be a free slot, so callers have to look at inUse.
Actor* Actor_GetBySlot(int32_t slot) {
  return slot >= 0 && slot < ACTOR_MAX_COUNT ? &g_slots.actors[slot] : nullptr;
}

// Plain pointer distance, valid only for a pointer into the actor array. Null or a copy of an
// actor gives a meaningless index, which Actor_GetAnimTree and Actor_SetAnimTree would then use
// unchecked.
int32_t Actor_GetSlotIndex(const Actor* actor) { return static_cast<int32_t>(actor - g_slots.actors); }

XAnimTree* Actor_GetAnimTree(const Actor* actor) { return g_slots.slotTrees[Actor_GetSlotIndex(actor)]; }
void Actor_SetAnimTree(const Actor* actor, XAnimTree* tree) { g_slots.slotTrees[Actor_GetSlotIndex(actor)] = tree; }

// ---- anim trees -----------------------------------------------------------------

void Actor_CreateAnimTrees(XAnims* anims) {
  Actor_FreeAnimTrees();
  for (AnimTreeSlot& t : g_slots.trees) t = {Com_XAnimCreateTree(anims), 0};
  for (XAnimTree*& t : g_slots.corpseTrees) t = Com_XAnimCreateTree(anims);
  // Points at the last tree so that the first search, which begins one further on, wraps round to
  // index 0.
  g_slots.lastTree = ACTOR_ANIM_TREE_COUNT - 1;
  g_slots.treesMade = true;
}

void Actor_FreeAnimTrees() {
  if (!g_slots.treesMade) return;
  for (AnimTreeSlot& t : g_slots.trees) {
    if (t.tree) Com_XAnimFreeTree(t.tree);
    t = {};
  }
  for (XAnimTree*& t : g_slots.corpseTrees) {
    if (t) Com_XAnimFreeTree(t);
    t = nullptr;
  }
  // These entries point into the trees just freed and would dangle if kept.
  std::memset(g_slots.slotTrees, 0, sizeof(g_slots.slotTrees));
  g_slots.treesMade = false;
}

// Searches in a ring from the tree after the last one taken, so a tree just given back is reused
// as late as possible. If tree 4 was taken last, the search tries 5 first and 4 itself at the very
// end. Returns null when all are taken.
XAnimTree* Actor_AllocAnimTree() {
  for (int32_t step = 1; step <= ACTOR_ANIM_TREE_COUNT; ++step) {
    const int32_t i = (g_slots.lastTree + step) % ACTOR_ANIM_TREE_COUNT;
    AnimTreeSlot& t = g_slots.trees[i];
    if (t.tree && !t.taken) {
      t.taken = 1;
      g_slots.lastTree = i;
      return t.tree;
    }
  }
  return nullptr;
}

void Actor_FreeAnimTree(XAnimTree* tree) {
  int32_t i = 0;
  if (!ownsTree(tree, &i)) return;
  // Cleared before it is marked free, so that the next actor does not start with the animations of
  // the previous one.
  XAnimClearTree(tree);
  g_slots.trees[i].taken = 0;
}

XAnimTree* Corpse_GetAnimTree(int32_t slot) {
  return slot >= 0 && slot < ACTOR_CORPSE_SLOT_COUNT ? g_slots.corpseTrees[slot] : nullptr;
}

int32_t Actor_GetFreeAnimTreeCount() {
  int32_t n = 0;
  for (const AnimTreeSlot& t : g_slots.trees) n += t.tree && !t.taken;
  return n;
}

// ---- dog records ------------------------------------------------------------------

ActorDogInfo* Actor_AllocDogInfo() {
  for (ActorDogInfo& d : g_slots.dogs) {
    if (d.inUse) continue;
    // The reset also clears inUse, so the flag has to be set again after it.
    d = ActorDogInfo{};
    d.attackRadius = 1024.0f;
    d.handler = d.bumpTarget = d.lastBumped = static_cast<int32_t>(ENTITYNUM_NONE);
    d.inUse = 1;
    d.attackWhileDriven = 1;
    d.ignoreMovingBump = 1;
    return &d;
  }
  return nullptr;
}

ActorDogInfo* Actor_AllocSpeciesInfo(int32_t species) {
  return species == AI_SPECIES_DOG ? Actor_AllocDogInfo() : nullptr;
}

void Actor_FreeSpeciesInfo(int32_t species, ActorDogInfo* info) {
  if (species != AI_SPECIES_DOG || !info) return;
  for (ActorDogInfo& d : g_slots.dogs)
    if (&d == info) d.inUse = 0;
}

ActorDogInfo* Actor_GetDogInfo(const Actor* actor) { return actor->dogInfo; }

int32_t Actor_GetFreeDogInfoCount() {
  int32_t n = 0;
  for (const ActorDogInfo& d : g_slots.dogs) n += !d.inUse;
  return n;
}

// ---- species ------------------------------------------------------------------------

ScrString Actor_GetSpeciesName(int32_t species) {
  switch (species) {
    case AI_SPECIES_HUMAN: return scr_const.human;
    case AI_SPECIES_DOG: return scr_const.dog;
    case AI_SPECIES_CIVILIAN: return scr_const.civilian;
    case AI_SPECIES_SCRIPTABLE: return scr_const.scriptableActor;
    case AI_SPECIES_MECH: return scr_const.mech;
    default: return 0;
  }
}

int32_t Actor_GetSpeciesForName(ScrString name) {
  // 0 is what Actor_GetSpeciesName answers for an unknown species, so it must not be looked up as
  // a name.
  if (!name) return -1;
  for (int32_t s = 0; s < AI_SPECIES_COUNT; ++s)
    if (Actor_GetSpeciesName(s) == name) return s;
  return -1;
}

// ---- knowledge ------------------------------------------------------------------------

void Actor_ShareKnowledge(Actor* actor, Actor* other, uint32_t sentientIndex, uint8_t reason) {
  // Copies what other knows about a third sentient into actor's own record, then notifies other's
  // entity. Nothing happens unless other's speciesMask has the bit of actor's species.
  if (!actor->sentient || !other->sentient) return;
  if (!(other->speciesMask & (1u << (static_cast<uint32_t>(actor->species) & 31u)))) return;
  Sentient* about = Sentient_BySlot(sentientIndex);
  if (!about) return;
  SentientInfo* mine = Sentient_GetInfo(actor->sentient, about);
  const SentientInfo* theirs = Sentient_GetInfo(other->sentient, about);
  // Only strictly newer knowledge is taken: with both times at 5000 nothing is copied and no event
  // is sent.
  if (!mine || !theirs || theirs->knownTime <= mine->knownTime) return;
  mine->knownTime = theirs->knownTime;
  std::memcpy(mine->knownPos, theirs->knownPos, sizeof(mine->knownPos));
  mine->groundEntity = theirs->groundEntity;
  mine->knownNode = theirs->knownNode;
  mine->source = reason;
  if (!other->ent || !scr_const.known_event) return;
  if (!Scr_IsSystemActive()) {
    Scr_Notify(other->ent, scr_const.known_event, 0);
    return;
  }
  float pos[3];
  SentientInfo_GetKnownPos(mine, pos);
  Scr_AddVector(pos);
  Scr_AddInt(mine->knownTime);
  Scr_AddInt(reason);
  if (actor->ent) Scr_AddEntity(actor->ent);
  else Scr_AddUndefined();
  // The 4 must match the values pushed above: position, time, reason and entity. That is why an
  // undefined is pushed when actor has no entity.
  Scr_Notify(other->ent, scr_const.known_event, 4);
}

void Actor_ForgetSentient(Actor* actor, const Sentient* sentient) {
  if (actor->sentient) Actor_RemoveSuppressor(actor->sentient, sentient);
  if (actor->ent && sentient->ent && actor->ent->lookAtEntNum == sentient->ent->number)
    actor->ent->lookAtEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
}

// ---- small field operations ----------------------------------------------------------

void Actor_ClearArrivalRequest(Actor* actor) {
  actor->requestarrivalnotify = 0;
  actor->goingtoruntopos = 0;
}

void Actor_ClearKeepNode(Actor* actor) {
  actor->keepclaimednode = 0;
  actor->requestarrivalnotify = 0;
}

void Actor_ClearWaitFor(Actor* actor) {
  actor->waitsFor = nullptr;
  actor->waitsForEnt = nullptr;
}

void Actor_ClearMoveHistory(Actor* actor) {
  std::memset(actor->moveHistory, 0, sizeof(actor->moveHistory));
  actor->moveHistoryCount = 0;
}

bool Actor_IsFlagClear(const Actor* actor) { return (actor->scriptFlags & ACTOR_FLAG_SCRIPT) == 0; }

// The stored bit is inverted: a nonzero argument clears it, after which Actor_IsFlagClear returns
// true.
void Actor_SetFlag(Actor* actor, int32_t on) {
  if (on) actor->scriptFlags &= static_cast<uint8_t>(~ACTOR_FLAG_SCRIPT);
  else actor->scriptFlags |= ACTOR_FLAG_SCRIPT;
}

bool Actor_IsScriptedStateInStack(const Actor* actor) {
  // The level is the index of the top entry, not a count, hence the <=: at level 0 one entry is
  // still checked. The second test keeps the walk inside the array.
  for (uint32_t l = 0; l <= actor->simulatedStateLevel && l < ACTOR_STATE_STACK_SIZE; ++l)
    if (actor->simulatedStateStack[l] == AI_STATE_ANIMSCRIPTED) return true;
  return false;
}

bool Actor_IsScriptDrivenStateInStack(const Actor* actor) {
  for (uint32_t l = 0; l <= actor->simulatedStateLevel && l < ACTOR_STATE_STACK_SIZE; ++l) {
    const int32_t s = actor->simulatedStateStack[l];
    if (s == AI_STATE_ANIMSCRIPTED || s == AI_STATE_ANIMCUSTOM || s == AI_STATE_NEGOTIATION) return true;
  }
  return false;
}

// Looks at the top of the real state stack only, while the two checks above search the whole
// simulated stack.
bool Actor_IsInDeathState(const Actor* actor) { return actor->stateStack[actor->stateLevel] == AI_STATE_DEATH; }
bool Actor_HasPath(const Actor* actor) { return actor->path.pointCount > 0; }
// Not the opposite of Actor_HasPath: a path with 3 points and the finished flag makes both return
// true.
bool Actor_PathIsEmptyOrFlagged(const Actor* actor) {
  return actor->path.pointCount <= 0 || (actor->path.flags & ACTOR_PATH_FINISHED) != 0;
}
bool Actor_GetMoveModeAtLeastWalk(const Actor* actor) { return actor->movemode > 1; }

void Actor_ClearPath(Actor* actor) {
  if (!Path_Exists(&actor->path)) return;
  // Has to come before Path_Clear, while the path still holds its data.
  if (actor->ent) Path_CarryBudget(&actor->path, actor->ent->currentOrigin);
  Path_Clear(&actor->path);
  actor->blockedBySentientTime = 0;
}

// ---- compass and the client's summary --------------------------------------------------

void Actor_SetCompassForAllies(bool on) { g_slots.compassForAllies = on; }
bool Actor_GetCompassForAllies() { return g_slots.compassForAllies; }

bool Actor_ShowOnCompass(uint32_t entnum) {
  const GameEntity* ent = G_GetEntity(entnum);
  if (!ent || !ent->inUse || !ent->actor || !ent->actor->inUse || !ent->actor->drawoncompass) return false;
  const int32_t team = ent->actor->sentient ? ent->actor->sentient->team : 0;
  // Switching the option off hides TEAM_ALLIES only; other teams, and actors without a sentient
  // (team 0), still show.
  return g_slots.compassForAllies || team != TEAM_ALLIES;
}

// The summary is written on the server thread and read by the client game
// on the main thread.
std::mutex g_summaryLock;

void Actor_UpdateClientSummary() {
  std::lock_guard<std::mutex> hold(g_summaryLock);
  std::memset(g_slots.entitySlot, 0, sizeof(g_slots.entitySlot));
  for (int32_t i = 0; i < ACTOR_MAX_COUNT; ++i) {
    const Actor& a = g_slots.actors[i];
    ActorSummarySlot& s = g_slots.summary[i];
    // Reset before the check below, so that a slot whose actor has gone does not keep last frame's
    // values.
    s = ActorSummarySlot{};
    if (!a.inUse || !a.ent) continue;
    s.inUse = 1;
    s.team = a.sentient ? a.sentient->team : 0;
    // Safe to call with the lock held because it reads the live actor and takes no lock;
    // Actor_ClientShowOnCompass here would lock the same mutex twice.
    s.showOnCompass = Actor_ShowOnCompass(a.ent->number);
    s.proneBlend[0] = a.proneBlend[0];
    s.proneBlend[1] = a.proneBlend[1];
    if (a.ent->number < MAX_GENTITIES) g_slots.entitySlot[a.ent->number] = static_cast<uint8_t>(i + 1);
  }
}

int32_t Actor_GetClientSlotAndTeam(uint32_t entnum, int32_t* outTeam) {
  std::lock_guard<std::mutex> hold(g_summaryLock);
  // The stored value is slot + 1, so slot 3 is kept as 4 and an entity without an actor gives 0 -
  // 1 = -1, the same answer as a number out of range.
  const int32_t slot = entnum < MAX_GENTITIES ? g_slots.entitySlot[entnum] - 1 : -1;
  if (outTeam) *outTeam = slot >= 0 ? g_slots.summary[slot].team : 0;
  return slot;
}

bool Actor_ClientShowOnCompass(uint32_t entnum) {
  std::lock_guard<std::mutex> hold(g_summaryLock);
  const int32_t slot = entnum < MAX_GENTITIES ? g_slots.entitySlot[entnum] - 1 : -1;
  return slot >= 0 && g_slots.summary[slot].showOnCompass;
}

// Either output may be null, and neither is written when the entity has no actor in the summary.
// The lock is taken inside the call below, so it must not be held here.
bool AI_GetSentientCompassKind(uint32_t entnum, int32_t* sentient, int32_t* kind) {
  int32_t team = 0;
  const int32_t slot = Actor_GetClientSlotAndTeam(entnum, &team);
  if (slot < 0) return false;
  if (sentient) *sentient = slot;
  // A sentient's relation to the player is its team's number: the two
  // enemy teams 1 and 3, the player's own 2, neutral 4 and the dead 5.
  if (kind) *kind = team;
  return true;
}

bool AI_IsSentientOnCompass(uint32_t entnum) { return Actor_ClientShowOnCompass(entnum); }
