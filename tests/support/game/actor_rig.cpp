// Actors for tests with recording state rows.
#include "actor_rig.h"

#include <cstring>
#include <utility>

#include "anim/dobj_pool.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"

namespace {

// One logged handler call. The slot index is stored as a number when the call happens, so an entry
// does not depend on the actor still existing.
struct Call {
  int32_t slot;
  std::string text;
};
// The handlers are static functions with no pointer to a rig, so the log is one list for the whole
// program. Two rigs alive together would share it, and creating or destroying either one empties
// it.
std::vector<Call>& log() {
  static std::vector<Call> calls;
  return calls;
}
// Species and state index the table directly, with no range check. The table outlives a rig, so
// the rig resets it both when made and when destroyed.
ActorRigBehaviour& behaviourOf(int32_t species, int32_t state) {
  static ActorRigBehaviour rows[AI_SPECIES_COUNT][AI_STATE_COUNT];
  return rows[species][state];
}

// State 7 started with argument 7 logs "start 7 7"; a think passes withArg as false and logs
// "think 7".
void note(const Actor* a, const char* what, int32_t state, int32_t arg, bool withArg = true) {
  std::string text = std::string(what) + " " + std::to_string(state);
  if (withArg) text += " " + std::to_string(arg);
  log().push_back({Actor_GetSlotIndex(a), text});
}

// The handler signatures do not carry the state, so the template parameter fixes it and each state
// gets its own functions. The species is read from the actor, so one row serves every species.
template <int32_t S>
struct Row {
  static bool start(Actor* a, int32_t arg) {
    // Logged before the hook runs, so handler calls that onStart triggers directly come after this
    // start in the log.
    note(a, "start", S, arg);
    ActorRigBehaviour& b = behaviourOf(a->species, S);
    if (b.onStart) b.onStart(a);
    return b.startResult;
  }
  static void finish(Actor* a, int32_t next) { note(a, "finish", S, next); }
  static void suspend(Actor* a, int32_t pushed) { note(a, "suspend", S, pushed); }
  static bool resume(Actor* a, int32_t popped) {
    note(a, "resume", S, popped);
    return behaviourOf(a->species, S).resumeResult;
  }
  static int32_t think(Actor* a) {
    note(a, "think", S, 0, false);
    ActorRigBehaviour& b = behaviourOf(a->species, S);
    if (b.onThink) b.onThink(a);
    // Checked after onThink, which may queue results itself. With {2, 0} queued, successive thinks
    // answer 2, 0, 0 and so on.
    if (b.thinkResults.empty()) return ACTOR_THINK_DONE;
    const int32_t r = b.thinkResults.front();
    if (b.thinkResults.size() > 1) b.thinkResults.pop_front();  // the last answer stays
    return r;
  }
  static void touch(Actor* a, GameEntity* other) { note(a, "touch", S, other ? other->number : -1); }
  static void pain(Actor* a, GameEntity*, int32_t damage, const float*, int32_t, const float*, int32_t) {
    note(a, "pain", S, damage);
  }
  static constexpr ActorStateHandlers ROW = {start, finish, suspend, resume, think, touch, pain};
};

// Turns a run-time state into the matching template instance; the state must lie from 0 to
// AI_STATE_COUNT - 1. The result points at a static ROW, not into the local table, so it stays
// valid after the return.
template <int32_t... S>
constexpr const ActorStateHandlers* rowOf(int32_t state, std::integer_sequence<int32_t, S...>) {
  constexpr const ActorStateHandlers* rows[] = {&Row<S>::ROW...};
  return rows[state];
}

}  // namespace

ActorRig::ActorRig() {
  model_ = models_.model("actor_rig", {"tag_origin", "j_spine4", "j_neck"});
  const float spine[3] = {0, 0, 50};
  const float neck[3] = {5, 0, 10};
  XModelBuilder::setLocalPose(model_, 1, spine);
  XModelBuilder::setLocalPose(model_, 2, neck);
  anims_ = animBuilder_.anims(3);
  XAnimSetNodeChildren(anims_, ACTOR_RIG_ANIM_ROOT, 1, 2, 0);
  XAnim* idle = animBuilder_.anim("rig_idle", 30, {{"j_spine4", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 3}});
  animBuilder_.notetracks(idle, {{"rig_step", 0.5f}});
  XAnimSetLeafParts(anims_, ACTOR_RIG_ANIM_IDLE, idle);
  XAnimSetLeafParts(anims_, ACTOR_RIG_ANIM_WALK, animBuilder_.anim("rig_walk", 20));
  for (int32_t sp = 0; sp < AI_SPECIES_COUNT; ++sp)
    for (int32_t st = 0; st < AI_STATE_COUNT; ++st) behaviourOf(sp, st) = ActorRigBehaviour{};
  log().clear();
}

// The handlers go back first, so the recording rows are no longer installed when their answers are
// reset. Resetting also drops the hooks, which may capture variables of the finished test.
ActorRig::~ActorRig() {
  Actor_ResetStateHandlers();
  for (int32_t sp = 0; sp < AI_SPECIES_COUNT; ++sp)
    for (int32_t st = 0; st < AI_STATE_COUNT; ++st) behaviourOf(sp, st) = ActorRigBehaviour{};
  log().clear();
}

void ActorRig::startLevel() {
  Actor_RegisterDvars();
  Actor_ClearSlots();
  Actor_CreateAnimTrees(anims_);
}

void ActorRig::endLevel() { Actor_ShutdownLevel(); }

Actor* ActorRig::spawn(int32_t species, int32_t team, const float* origin) {
  GameEntity* ent = G_Spawn();
  if (origin) {
    std::memcpy(ent->origin, origin, sizeof(ent->origin));
    std::memcpy(ent->currentOrigin, origin, sizeof(ent->currentOrigin));
  }
  Actor* a = spawnOn(ent, species, team);
  // On failure spawnOn gives back what it allocated but leaves the entity to its caller, so the
  // one made here is freed here.
  if (!a) G_FreeEntity(ent);
  return a;
}

bool ActorRig::giveBody(Actor* actor) { return giveBody(actor, model_); }

bool ActorRig::giveBody(Actor* actor, XModel* model) {
  XAnimTree* tree = Actor_GetAnimTree(actor);
  if (!tree) {
    tree = Actor_AllocAnimTree();
    if (!tree) return false;
    Actor_SetAnimTree(actor, tree);
  }
  tree->anims = anims_;
  actor->ent->animTree = tree;
  const DObjModelEntry entry{model, 0, 0};
  Com_ServerDObjCreate(&entry, 1, tree, actor->ent->number);
  return true;
}

// Both allocations come before the first write to the entity, so a null return leaves it
// unchanged.
Actor* ActorRig::spawnOn(GameEntity* ent, int32_t species, int32_t team) {
  Actor* a = Actor_Alloc();
  if (!a) return nullptr;
  Sentient* s = Sentient_Alloc(SENTIENT_ACTOR);
  if (!s) {
    Actor_Free(a);
    return nullptr;
  }
  ent->eType = ET_ACTOR;
  ent->handler = ENT_HANDLER_ACTOR;
  ent->species = static_cast<uint8_t>(species);
  ent->health = ent->maxhealth = 100;
  ent->box = bounds{{0.0f, 0.0f, 36.0f}, {15.0f, 15.0f, 36.0f}};
  ent->contents = CONTENTS_BODY;
  ent->actor = a;
  ent->sentient = s;
  Sentient_Init(s, ent, team);
  s->actor = a;
  a->ent = ent;
  a->sentient = s;
  a->species = species;
  a->dogInfo = Actor_AllocSpeciesInfo(species);
  a->path.team = team;
  a->motion.isAlive = 1;
  a->motion.entnum = ent->number;
  a->desiredangle = ent->currentAngles[1];
  // Running out of trees is not a failure: the actor is still returned, only without a tree and a
  // DObj.
  if (XAnimTree* tree = Actor_AllocAnimTree()) {
    tree->anims = anims_;
    Actor_SetAnimTree(a, tree);
    ent->animTree = tree;
    const DObjModelEntry entry{model_, 0, 0};
    Com_ServerDObjCreate(&entry, 1, tree, ent->number);
  }
  // At game time 0 this gives 1, so the think time is above zero even in a level's first moment.
  ent->nextthink = G_GetTime() > 0 ? G_GetTime() : 1;
  G_LinkEntity(ent);
  return a;
}

void ActorRig::record(int32_t species, const std::vector<int32_t>& states) {
  std::vector<int32_t> list = states;
  // An empty list stands for states 1 to AI_STATE_COUNT - 1; state 0 gets a recording row only
  // when it is named.
  if (list.empty())
    for (int32_t st = 1; st < AI_STATE_COUNT; ++st) list.push_back(st);
  for (int32_t st : list)
    Actor_SetStateHandlers(species, st, rowOf(st, std::make_integer_sequence<int32_t, AI_STATE_COUNT>{}));
}

ActorRigBehaviour& ActorRig::behaviour(int32_t species, int32_t state) { return behaviourOf(species, state); }

std::vector<std::string> ActorRig::calls(int32_t slot) const {
  std::vector<std::string> out;
  for (const Call& c : log()) {
    if (slot < 0) out.push_back("a" + std::to_string(c.slot) + " " + c.text);
    else if (c.slot == slot) out.push_back(c.text);
  }
  return out;
}

void ActorRig::clearCalls() { log().clear(); }
