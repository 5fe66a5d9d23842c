// An actor's part of a level save: its slot number, then the record up to
// the debug state name through the save-field list (entities, strings), with
// the links the field list does not know (sentient, path nodes, the actor
// waited for, anim-script records) written as numbers in their own slots,
// then a dog's record, then what the pain, negotiation and grenade
// reaction states keep of the actor beside its record.
//
// A record read back is checked whole in a scratch copy before it reaches
// its slot: every number must name something that exists and every state
// id, stack level, queue count and the species must lie in its range, since
// the state machine indexes arrays with them.
#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/memfile.h"
#include "game/ai/actor.h"
#include "game/ai/actor_grenade.h"
#include "game/ai/actor_negotiation.h"
#include "game/ai/actor_pain.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_perception.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "script/scr_save.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

static_assert(ACTOR_SAVED_SIZE <= static_cast<size_t>(SAVE_MAX_RECORD_SIZE), "an actor fits one save record");

namespace {

ActorScriptSaveHooks g_scriptHooks;

const SaveField ACTOR_FIELDS[] = {
    {offsetof(Actor, ent), SAVE_FIELD_ENTITY},
    {offsetof(Actor, turret), SAVE_FIELD_ENTITY},
    {offsetof(Actor, waitsForEnt), SAVE_FIELD_ENTITY},
    {offsetof(Actor, goal) + offsetof(ActorGoal, volume), SAVE_FIELD_ENTITY},
    {offsetof(Actor, scriptGoal) + offsetof(ActorGoal, volume), SAVE_FIELD_ENTITY},
    {offsetof(Actor, name), SAVE_FIELD_SCR_STRING},
    {offsetof(Actor, weapon), SAVE_FIELD_SCR_STRING},
    {offsetof(Actor, damagelocation), SAVE_FIELD_SCR_STRING},
    {offsetof(Actor, damageweapon), SAVE_FIELD_SCR_STRING},
    {offsetof(Actor, grenadeString), SAVE_FIELD_SCR_STRING},
    {offsetof(Actor, animScriptString), SAVE_FIELD_SCR_STRING},
    {offsetof(Actor, anim_pose), SAVE_FIELD_SCR_STRING},
    {offsetof(Actor, bookkeepingString), SAVE_FIELD_SCR_STRING},
    {0, SAVE_FIELD_END},
};

// The states' own records of an actor, links as numbers.
struct SavedStateRecords {
  int32_t painStartTime;
  uint16_t painAttacker;  // entity handle, 0 none
  uint16_t pad0;
  int32_t negotiationMode;
  uint32_t negotiationNode;  // save index of the traversal's begin node, 0 none
  int32_t grenadeTime;
  int32_t grenadeLastPathTime;
  float grenadePickup[3];
  uint8_t grenadePlanned;
  uint8_t pad1[3];
};
static_assert(sizeof(SavedStateRecords) == 40);
static_assert(offsetof(SavedStateRecords, negotiationNode) == 12 && offsetof(SavedStateRecords, grenadePickup) == 24 &&
              offsetof(SavedStateRecords, grenadePlanned) == 36);

SavedStateRecords stateRecordsOf(const Actor* actor) {
  SavedStateRecords r{};
  const ActorPainSave pain = Actor_GetPainSave(actor);
  r.painStartTime = pain.startTime;
  r.painAttacker = pain.attacker;
  const ActorNegotiationSave negotiation = Actor_GetNegotiationSave(actor);
  r.negotiationMode = negotiation.mode;
  r.negotiationNode = Path_SaveNodeIndex(negotiation.node);
  const ActorReactionSave reaction = Actor_GetReactionSave(actor);
  r.grenadeTime = reaction.grenadeTime;
  r.grenadeLastPathTime = reaction.lastPathTime;
  std::memcpy(r.grenadePickup, reaction.pickup, sizeof(r.grenadePickup));
  r.grenadePlanned = reaction.planned ? 1 : 0;
  return r;
}

const char* checkStateRecords(const SavedStateRecords& r) {
  if (r.painAttacker > MAX_GENTITIES) return "pain attacker";
  if (r.negotiationMode < 0 || r.negotiationMode > ACTOR_NEGOTIATION_MODE_FULL) return "negotiation mode";
  if (r.negotiationNode > Path_SpawnedNodeCount()) return "negotiation node";
  if (r.grenadePlanned > 1) return "grenade return plan";
  for (float f : r.grenadePickup)
    if (!std::isfinite(f)) return "grenade pick-up point";
  return nullptr;
}

void restoreStateRecords(Actor* actor, const SavedStateRecords& r) {
  Actor_SetPainSave(actor, ActorPainSave{r.painStartTime, r.painAttacker});
  Actor_SetNegotiationSave(actor, ActorNegotiationSave{r.negotiationMode, Path_LoadNode(r.negotiationNode)});
  ActorReactionSave reaction{r.grenadeTime, r.grenadeLastPathTime, {}, r.grenadePlanned != 0};
  std::memcpy(reaction.pickup, r.grenadePickup, sizeof(reaction.pickup));
  Actor_SetReactionSave(actor, reaction);
}

uint64_t readNumber(const void* slot) {
  uint64_t n;
  std::memcpy(&n, slot, sizeof(n));
  return n;
}
void writeNumber(void* slot, uint64_t n) { std::memcpy(slot, &n, sizeof(n)); }

// The node pointers of a record, in save order.
void forEachNode(Actor& a, PathNode** out[5]) {
  out[0] = &a.threatNode;
  out[1] = &a.prevThreatNode;
  out[2] = &a.coverNode;
  out[3] = &a.goal.node;
  out[4] = &a.scriptGoal.node;
}

void forEachScript(Actor& a, const AnimScriptRecord** out[4]) {
  out[0] = &a.script;
  out[1] = &a.prevscript;
  out[2] = &a.pendingScripts[0];
  out[3] = &a.pendingScripts[1];
}

uint32_t scriptNumber(const AnimScriptRecord* record) {
  if (!record) return 0;
  if (!g_scriptHooks.toNumber) Com_Error(ERR_DROP, "Actor_Save: no numbering for animation scripts");
  return g_scriptHooks.toNumber(record);
}

// The animation script's thread as its script save number (0 for none or
// an ended one): the numbering of the save being written gives it.
uint32_t threadNumber(uint32_t thread) {
  if (thread == 0 || !Scr_IsSystemActive() || Scr_GetObjectType(thread) == VAR_DEAD_THREAD) return 0;
  return Scr_GetObjectSaveNumber(thread);
}

[[noreturn]] void corrupt(const char* what) { Com_Error(ERR_DROP, "Actor_Load: corrupt actor data (%s)", what); }

bool validState(int32_t state) { return state > AI_STATE_NONE && state < AI_STATE_COUNT; }

// What a loaded record may hold; the text of the first fault, or null.
const char* checkRanges(const Actor& a) {
  if (a.inUse != 1) return "in-use byte";
  if (a.species < 0 || a.species >= AI_SPECIES_COUNT) return "species";
  if (a.stateLevel >= static_cast<uint32_t>(ACTOR_STATE_STACK_SIZE)) return "state level";
  if (a.simulatedStateLevel >= static_cast<uint32_t>(ACTOR_STATE_STACK_SIZE)) return "simulated state level";
  if (a.transitionCount > static_cast<uint32_t>(ACTOR_MAX_TRANSITIONS)) return "transition count";
  for (uint32_t l = 0; l <= a.stateLevel; ++l)
    if (!validState(a.stateStack[l])) return "state id";
  for (uint32_t l = 0; l <= a.simulatedStateLevel; ++l)
    if (!validState(a.simulatedStateStack[l])) return "simulated state id";
  for (uint32_t i = 0; i < a.transitionCount; ++i) {
    const Actor::Transition& t = a.transitions[i];
    if (t.kind < ACTOR_TRANSITION_SET || t.kind > ACTOR_TRANSITION_POP) return "transition kind";
    if (t.kind != ACTOR_TRANSITION_POP && !validState(t.state)) return "transition state";
  }
  for (const ActorWeaponDrop& d : a.weaponDrops)
    if (d.entnum < 0 || d.entnum > static_cast<int32_t>(ENTITYNUM_NONE)) return "weapon drop entity";
  if (a.moveHistoryCount < 0 || a.moveHistoryCount > ACTOR_MOVE_HISTORY_SIZE) return "move history count";
  if (a.motion.touchedCount < 0 || a.motion.touchedCount > ACTOR_MAX_TOUCHED_ENTITIES) return "touched count";
  for (EntHandle h : {a.threat, a.prevThreat, a.scriptedarrivalent, a.grenade, a.moveBlocker, a.yieldTo, a.goalEnt,
                      a.fixedNodeSafeVolume})
    if (h > MAX_GENTITIES) return "entity handle";
  return nullptr;
}

}  // namespace

void Actor_SetScriptSaveHooks(const ActorScriptSaveHooks* hooks) {
  g_scriptHooks = hooks ? *hooks : ActorScriptSaveHooks{};
}

namespace {
const HookRecordRegistration ACTOR_SCRIPT_SAVE_HOOKS_RECORD{
    "ActorScriptSaveHooks", [] { return hookRecord(&g_scriptHooks); },
    HOOK_MEMBERS(ActorScriptSaveHooks,
                 HOOK_NEEDED(toNumber),
                 HOOK_NEEDED(fromNumber))};
}  // namespace

void Actor_Save(const Actor* actor, MemFile* file) {
  static Actor scratch;
  std::memcpy(&scratch, actor, sizeof(scratch));
  writeNumber(&scratch.sentient, actor->sentient ? Sentient_Slot(actor->sentient) + 1 : 0);
  writeNumber(&scratch.waitsFor, actor->waitsFor ? static_cast<uint64_t>(Actor_GetSlotIndex(actor->waitsFor)) + 1 : 0);
  writeNumber(&scratch.dogInfo, actor->dogInfo ? 1 : 0);
  PathNode** nodes[5];
  forEachNode(scratch, nodes);
  for (PathNode** n : nodes) writeNumber(n, Path_SaveNodeIndex(*n));
  const AnimScriptRecord** scripts[4];
  forEachScript(scratch, scripts);
  for (const AnimScriptRecord** s : scripts) writeNumber(s, scriptNumber(*s));
  scratch.animScriptThread = threadNumber(actor->animScriptThread);

  int32_t slot = Actor_GetSlotIndex(actor);
  MemFile_WriteData(file, sizeof(slot), &slot);
  WriteField(ACTOR_FIELDS, &scratch, static_cast<int32_t>(ACTOR_SAVED_SIZE), file);
  if (actor->dogInfo) {
    ActorDogInfo dog = *actor->dogInfo;
    writeNumber(&dog.attackNode, Path_SaveNodeIndex(actor->dogInfo->attackNode));
    MemFile_WriteData(file, sizeof(dog), &dog);
  }
  const SavedStateRecords states = stateRecordsOf(actor);
  MemFile_WriteData(file, sizeof(states), &states);
}

namespace {

// A record read and checked but not yet in its slot: the links are still
// numbers, the strings are held.
struct StagedActor {
  bool held;
  int32_t slot;
  uint64_t sentient;  // slot + 1, 0 none
  uint64_t waitsFor;  // slot + 1, 0 none
  bool hasDog;
  Actor record;
  ActorDogInfo dog;
  SavedStateRecords states;
};

// Reads the next record into staged; a fault gives its strings back before
// it reports, and staged stays empty.
void readStaged(MemFile* file, StagedActor* staged) {
  staged->held = false;
  int32_t slot = -1;
  MemFile_ReadData(file, sizeof(slot), &slot);
  if (!Actor_GetBySlot(slot)) corrupt("slot");

  Actor& scratch = staged->record;
  std::memset(static_cast<void*>(&scratch), 0, sizeof(scratch));
  ReadField(ACTOR_FIELDS, &scratch, static_cast<int32_t>(ACTOR_SAVED_SIZE), file);
  // From here the strings of the scratch record are ours.
  auto fail = [&scratch](const char* what) {
    G_ReleaseSavedFields(ACTOR_FIELDS, &scratch);
    corrupt(what);
  };

  if (const char* fault = checkRanges(scratch)) fail(fault);
  const uint64_t sentient = readNumber(&scratch.sentient);
  if (sentient > MAX_SENTIENTS) fail("sentient");
  const uint64_t waitsFor = readNumber(&scratch.waitsFor);
  if (waitsFor > static_cast<uint64_t>(ACTOR_MAX_COUNT)) fail("waited-for actor");
  const uint64_t hasDog = readNumber(&scratch.dogInfo);
  if (hasDog > 1 || (hasDog && scratch.species != AI_SPECIES_DOG)) fail("dog record");
  PathNode** nodes[5];
  forEachNode(scratch, nodes);
  for (PathNode** n : nodes)
    if (readNumber(n) > Path_SpawnedNodeCount()) fail("path node");
  const AnimScriptRecord** scripts[4];
  forEachScript(scratch, scripts);
  for (const AnimScriptRecord** s : scripts) {
    const uint64_t number = readNumber(s);
    if (number == 0) continue;
    if (number > UINT32_MAX || !g_scriptHooks.fromNumber ||
        !g_scriptHooks.fromNumber(static_cast<uint32_t>(number)))
      fail("animation script");
  }
  staged->dog = ActorDogInfo{};
  if (hasDog) {
    MemFile_ReadData(file, sizeof(staged->dog), &staged->dog);
    if (readNumber(&staged->dog.attackNode) > Path_SpawnedNodeCount()) fail("dog attack node");
  }
  staged->states = SavedStateRecords{};
  MemFile_ReadData(file, sizeof(staged->states), &staged->states);
  if (const char* fault = checkStateRecords(staged->states)) fail(fault);

  staged->slot = slot;
  staged->sentient = sentient;
  staged->waitsFor = waitsFor;
  staged->hasDog = hasDog != 0;
  staged->held = true;
}

// Puts a staged record into target, its slot, with the sentient given; the
// record's strings pass to the slot.
Actor* placeStaged(StagedActor* staged, Actor* target, Sentient* sentient) {
  Actor& scratch = staged->record;
  scratch.sentient = sentient;
  const uint64_t waitsFor = staged->waitsFor;
  scratch.waitsFor = waitsFor ? Actor_GetBySlot(static_cast<int32_t>(waitsFor - 1)) : nullptr;
  PathNode** nodes[5];
  forEachNode(scratch, nodes);
  for (PathNode** n : nodes) *n = Path_LoadNode(static_cast<uint32_t>(readNumber(n)));
  const AnimScriptRecord** scripts[4];
  forEachScript(scratch, scripts);
  for (const AnimScriptRecord** s : scripts) {
    const uint64_t number = readNumber(s);
    *s = number ? g_scriptHooks.fromNumber(static_cast<uint32_t>(number)) : nullptr;
  }
  scratch.dogInfo = nullptr;
  for (ActorWeaponDrop& d : scratch.weaponDrops) d.state = WEAPON_DROP_FREE;
  scratch.debugStateName = "";

  std::memcpy(static_cast<void*>(target), &scratch, sizeof(*target));
  staged->held = false;
  // Caches of the slot's previous actor do not carry over.
  Actor_ClearPerception(target);
  Actor_RegisterLoaded(target);
  restoreStateRecords(target, staged->states);
  if (staged->hasDog) {
    // With every dog record taken the dog goes on without one.
    if (ActorDogInfo* fresh = Actor_AllocDogInfo()) {
      PathNode* attackNode = Path_LoadNode(static_cast<uint32_t>(readNumber(&staged->dog.attackNode)));
      *fresh = staged->dog;
      fresh->attackNode = attackNode;
      fresh->inUse = 1;
      target->dogInfo = fresh;
    }
  }
  if (target->ent) target->ent->actor = target;
  if (target->sentient) target->sentient->actor = target;
  return target;
}

StagedActor g_loading;
StagedActor g_staged[ACTOR_MAX_COUNT];

}  // namespace

Actor* Actor_Load(MemFile* file) {
  readStaged(file, &g_loading);
  Actor* target = Actor_GetBySlot(g_loading.slot);
  if (target->inUse) {
    G_ReleaseSavedFields(ACTOR_FIELDS, &g_loading.record);
    g_loading.held = false;
    corrupt("slot already in use");
  }
  const uint64_t sentient = g_loading.sentient;
  return placeStaged(&g_loading, target,
                     sentient ? Sentient_BySlot(static_cast<uint32_t>(sentient - 1)) : nullptr);
}

void Actor_StageLoad(MemFile* file, int32_t index) {
  if (index < 0 || index >= ACTOR_MAX_COUNT) Com_Error(ERR_DROP, "\x1f" "Actor_StageLoad: staging entry %d", index);
  StagedActor& staged = g_staged[index];
  if (staged.held) {
    G_ReleaseSavedFields(ACTOR_FIELDS, &staged.record);
    staged.held = false;
  }
  readStaged(file, &staged);
}

ActorStagedInfo Actor_GetStagedInfo(int32_t index) {
  if (index < 0 || index >= ACTOR_MAX_COUNT || !g_staged[index].held) return ActorStagedInfo{-1, 0, 0, 0};
  const StagedActor& staged = g_staged[index];
  const GameEntity* ent = staged.record.ent;
  return ActorStagedInfo{staged.slot, ent ? ent->number : ENTITYNUM_NONE,
                         static_cast<int32_t>(staged.waitsFor), staged.record.animScriptThread};
}

void Actor_DiscardStaged() {
  for (StagedActor& staged : g_staged) {
    if (!staged.held) continue;
    G_ReleaseSavedFields(ACTOR_FIELDS, &staged.record);
    staged.held = false;
  }
}

void Actor_ReleaseForLoad(Actor* actor) {
  if (!actor || !actor->inUse) return;
  G_ReleaseSavedFields(ACTOR_FIELDS, actor);
  if (actor->dogInfo) {
    actor->dogInfo->inUse = 0;
    actor->dogInfo = nullptr;
  }
  Actor_SetAnimTree(actor, nullptr);
  Actor_ReleaseSlot(actor);
}

Actor* Actor_PlaceStaged(int32_t index, GameEntity* ent, XAnimTree* tree) {
  if (index < 0 || index >= ACTOR_MAX_COUNT || !g_staged[index].held)
    Com_Error(ERR_DROP, "\x1f" "Actor_PlaceStaged: staging entry %d holds no record", index);
  StagedActor& staged = g_staged[index];
  Actor* target = Actor_GetBySlot(staged.slot);
  if (target->inUse || staged.record.ent != ent) {
    G_ReleaseSavedFields(ACTOR_FIELDS, &staged.record);
    staged.held = false;
    corrupt(target->inUse ? "slot already in use" : "entity");
  }
  Actor* placed = placeStaged(&staged, target, ent->sentient);
  Actor_SetAnimTree(placed, tree);
  ent->animTree = tree;
  return placed;
}
