// The game entity array, the handler rows, taking and freeing entities, and
// the lookups between entities and their script objects.
#include "game/g_client_services.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_scripted_anim.h"

#include <atomic>
#include <cstring>

#include "anim/dobj_pool.h"
#include "core/error.h"
#include "core/memory/mark_bits.h"
#include "core/hook_records.h"
#include "game/g_physics_object.h"
#include "game/g_public.h"
#include "game/g_scr_fields.h"
#include "game/g_vehicle_hooks.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

GameEntity g_entities[MAX_GENTITIES];
// Records handed out since the process started. Every pointer to a record
// comes from an accessor that marks it first, so an unmarked record is
// still as static storage left it or as the last reset cleared it: zero,
// its number aside, which the first hand-out writes. Resets clear only
// marked records (8 MB for all 4,000).
Mem_MarkBits<MAX_GENTITIES> g_handedOut;
// One past the highest entity number below the world taken since the array
// was reset: the walks over all entities stop there.
uint32_t g_entityCount;
EntityHandler g_handlers[ENT_HANDLER_COUNT];
GEntityFreeHooks g_freeHooks;

constexpr const char* ENTITY_TYPE_NAMES[ET_COUNT] = {
    "ET_GENERAL",        "ET_PLAYER",        "ET_ITEM",           "ET_MISSILE",
    "ET_INVISIBLE",      "ET_SCRIPTMOVER",   "ET_SOUND_BLEND",    "ET_PRIMARY_LIGHT",
    "ET_TURRET",         "ET_VEHICLE",       "ET_VEHICLE_COLLMAP", "ET_VEHICLE_CORPSE",
    "ET_VEHICLE_SPAWNER", "ET_ACTOR",        "ET_ACTOR_SPAWNER",  "ET_ACTOR_CORPSE",
};
static_assert(ET_PLAYER == 1 && ET_MISSILE == 3 && ET_ACTOR == 13, "the shared code's types sit in the table");

// Most records hold no string: the level's start clears all 4,000 of them,
// so an empty slot is passed over without a call.
void releaseString(ScrString& slot) {
  if (slot != 0) ScrString_Set(&slot, 0);
}

void releaseStrings(GameEntity& ent) {
  releaseString(ent.classname);
  releaseString(ent.targetname);
  releaseString(ent.target);
  releaseString(ent.codeClassname);
  releaseString(ent.name);
  releaseString(ent.scriptString);
  releaseString(ent.scriptLocString);
  for (EntityAttachment& a : ent.attachments) releaseString(a.tagName);
  for (ScrString& tag : ent.attachedWeaponTags) releaseString(tag);
}

// Script objects of entities exist only while the entity class arrays do;
// notifies need the game's script roots too.
bool entityObjectsExist() { return Scr_GetClassEntityArrayId(SCR_CLASS_ENTITY) != 0; }
bool notifiesReachScripts() { return Scr_IsSystemActive() && entityObjectsExist(); }

void clearRecord(GameEntity* ent, uint32_t entnum) {
  releaseStrings(*ent);
  std::memset(ent, 0, sizeof(GameEntity));
  ent->number = static_cast<uint16_t>(entnum);
}

// Record entnum (in range) for a caller that may keep and write it.
GameEntity* handOut(uint32_t entnum) {
  GameEntity* ent = &g_entities[entnum];
  if (!g_handedOut.IsMarked(entnum)) [[unlikely]] {
    std::atomic_ref<uint16_t>(ent->number).store(static_cast<uint16_t>(entnum), std::memory_order_relaxed);
    g_handedOut.Mark(entnum);
  }
  return ent;
}

}  // namespace

const char* G_GetEntityTypeName(uint8_t eType) { return eType < ET_COUNT ? ENTITY_TYPE_NAMES[eType] : "ET_EVENTS"; }

void EntHandle_SetEnt(EntHandle* handle, const GameEntity* ent) {
  *handle = ent ? static_cast<EntHandle>(ent->number + 1) : 0;
}

GameEntity* EntHandle_GetEnt(EntHandle handle) {
  return handle != 0 && handle <= MAX_GENTITIES ? handOut(handle - 1) : nullptr;
}

const EntityHandler* G_GetEntityHandler(uint8_t id) { return &g_handlers[id < ENT_HANDLER_COUNT ? id : 0]; }

void G_SetEntityHandler(uint8_t id, const EntityHandler* row) {
  // Row 0 stays the row that does nothing.
  if (id == ENT_HANDLER_NULL || id == ENT_HANDLER_VEHICLE_FREED || id >= ENT_HANDLER_COUNT) return;
  g_handlers[id] = row ? *row : EntityHandler{};
}

namespace {
const HookRecordRegistration ENTITY_HANDLER_ACTOR_RECORD{
    "EntityHandler[ENT_HANDLER_ACTOR]", [] { return hookRecord(&g_handlers[ENT_HANDLER_ACTOR]); },
    HOOK_MEMBERS(EntityHandler,
                 HOOK_NEEDED(think),
                 HOOK_OPTIONAL(reached),
                 HOOK_OPTIONAL(blocked),
                 HOOK_NEEDED(touch),
                 HOOK_OPTIONAL(use),
                 HOOK_NEEDED(pain),
                 HOOK_NEEDED(die),
                 HOOK_OPTIONAL(entInfo),
                 HOOK_NEEDED(controller))};
const HookRecordRegistration ENTITY_HANDLER_ACTOR_CORPSE_RECORD{
    "EntityHandler[ENT_HANDLER_ACTOR_CORPSE]", [] { return hookRecord(&g_handlers[ENT_HANDLER_ACTOR_CORPSE]); },
    HOOK_MEMBERS(EntityHandler,
                 HOOK_LEVEL(think),
                 HOOK_OPTIONAL(reached),
                 HOOK_OPTIONAL(blocked),
                 HOOK_OPTIONAL(touch),
                 HOOK_OPTIONAL(use),
                 HOOK_OPTIONAL(pain),
                 HOOK_OPTIONAL(die),
                 HOOK_OPTIONAL(entInfo),
                 HOOK_OPTIONAL(controller))};
const HookRecordRegistration ENTITY_HANDLER_VEHICLE_NEW_RECORD{
    "EntityHandler[ENT_HANDLER_VEHICLE_NEW]", [] { return hookRecord(&g_handlers[ENT_HANDLER_VEHICLE_NEW]); },
    HOOK_MEMBERS(EntityHandler,
                 HOOK_NEEDED(think),
                 HOOK_OPTIONAL(reached),
                 HOOK_OPTIONAL(blocked),
                 HOOK_NEEDED(touch),
                 HOOK_NEEDED(use),
                 HOOK_NEEDED(pain),
                 HOOK_NEEDED(die),
                 HOOK_OPTIONAL(entInfo),
                 HOOK_NEEDED(controller))};
const HookRecordRegistration ENTITY_HANDLER_VEHICLE_RECORD{
    "EntityHandler[ENT_HANDLER_VEHICLE]", [] { return hookRecord(&g_handlers[ENT_HANDLER_VEHICLE]); },
    HOOK_MEMBERS(EntityHandler,
                 HOOK_NEEDED(think),
                 HOOK_OPTIONAL(reached),
                 HOOK_OPTIONAL(blocked),
                 HOOK_NEEDED(touch),
                 HOOK_NEEDED(use),
                 HOOK_NEEDED(pain),
                 HOOK_NEEDED(die),
                 HOOK_OPTIONAL(entInfo),
                 HOOK_NEEDED(controller))};
}  // namespace

void G_SetEntityFreeHooks(const GEntityFreeHooks* hooks) { g_freeHooks = hooks ? *hooks : GEntityFreeHooks{}; }

namespace {
const HookRecordRegistration G_ENTITY_FREE_HOOKS_RECORD{
    "GEntityFreeHooks", [] { return hookRecord(&g_freeHooks); },
    HOOK_MEMBERS(GEntityFreeHooks,
                 HOOK_NEEDED(restorePathLinks),
                 HOOK_NEEDED(actorFree),
                 HOOK_NEEDED(sentientFree),
                 HOOK_NEEDED(corpseRelease),
                 HOOK_NEEDED(removeEventListener),
                 HOOK_OPTIONAL(vehicleFree))};
}  // namespace

void G_InitEntities() {
  // Records never handed out are clear already.
  g_handedOut.ForEachMarked([](uint32_t i) { clearRecord(&g_entities[i], i); });
  g_entityCount = 0;
  // The script VM reads and writes the classes' code fields through the
  // game's table.
  G_InstallScrFieldHooks();
}

uint32_t G_GetEntityCount() { return g_entityCount; }

GameEntity* G_GetEntity(uint32_t entnum) { return entnum < MAX_GENTITIES ? handOut(entnum) : nullptr; }

GameEntity* G_InitEntity(uint32_t entnum) {
  GameEntity* ent = G_GetEntity(entnum);
  if (!ent) Sys_Error("\x1fG_InitEntity: entity number %u out of range", entnum);
  clearRecord(ent, entnum);
  ent->inUse = 1;
  ent->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ent->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ent->lookAtEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  // The world's record lies past the walks' end.
  if (entnum < ENTITYNUM_WORLD && entnum >= g_entityCount) g_entityCount = entnum + 1;
  return ent;
}

GameEntity* G_Spawn() {
  const int32_t now = G_GetTime();
  // First a record that has been free long enough, then a new number, and
  // only then one freed a moment ago.
  for (uint32_t i = G_MAX_CLIENTS; i < g_entityCount; ++i) {
    const GameEntity& e = g_entities[i];
    if (!e.inUse && (e.freeTime == 0 || now - e.freeTime >= G_ENTITY_REUSE_DELAY_MS)) return G_InitEntity(i);
  }
  if (g_entityCount < ENTITYNUM_WORLD) return G_InitEntity(g_entityCount > G_MAX_CLIENTS ? g_entityCount : G_MAX_CLIENTS);
  for (uint32_t i = G_MAX_CLIENTS; i < ENTITYNUM_WORLD; ++i)
    if (!g_entities[i].inUse) return G_InitEntity(i);
  Com_Error(ERR_DROP, "G_Spawn: no free entities");
}

void G_FreeEntity(GameEntity* ent) {
  const uint32_t entnum = ent->number;
  if ((ent->flags2 & FL2_PATH_LINKS_DISCONNECTED) && g_freeHooks.restorePathLinks) g_freeHooks.restorePathLinks(ent);
  if (notifiesReachScripts() && scr_const.entitydeleted) Scr_Notify(ent, scr_const.entitydeleted, 0);
  G_UnlinkEntity(ent);
  // Its number may come back as another entity.
  G_RemoveAimTarget(int32_t(entnum));
  G_ClearLookAtPair(int32_t(entnum));
  G_DropTrackedEntity(entnum);
  // Entities riding on this one stay where they are, unattached.
  const EntHandle self = static_cast<EntHandle>(entnum + 1);
  for (uint32_t i = 0; i < g_entityCount; ++i) {
    GameEntity& child = g_entities[i];
    if (child.inUse && child.parent == self) {
      child.parent = 0;
      child.tagInfo = nullptr;
    }
  }
  Com_SafeServerDObjFree(static_cast<int32_t>(entnum));
  // The scripted animation's record lives in script memory.
  G_FreeScriptedAnim(ent);
  if (ent->actor && g_freeHooks.actorFree) g_freeHooks.actorFree(ent->actor);
  if (ent->sentient && g_freeHooks.sentientFree) g_freeHooks.sentientFree(ent->sentient);
  if (ent->vehicle && g_freeHooks.vehicleFree) g_freeHooks.vehicleFree(ent);
  G_VehFreeEntity(ent);
  G_DestroyEntityPhysicsObject(ent);
  if (ent->eType == ET_ACTOR_CORPSE && g_freeHooks.corpseRelease) g_freeHooks.corpseRelease(ent);
  if (g_freeHooks.removeEventListener) g_freeHooks.removeEventListener(ent);
  // A tree the entity still holds is its own (useAnimTree made it): the
  // actor's and the corpse's slot trees were let go above.
  if (ent->animTree && !ent->actor && ent->eType != ET_ACTOR_CORPSE && ent->eType != ET_ACTOR) {
    Com_XAnimFreeTree(ent->animTree);
    ent->animTree = nullptr;
  }
  if (entityObjectsExist()) Scr_FreeEntityNum(entnum, SCR_CLASS_ENTITY);
  clearRecord(ent, entnum);
  ent->freeTime = G_GetTime();
}

void G_SetAngle(GameEntity* ent, const float* angles) {
  ent->apos.trType = 0;  // stationary
  ent->apos.trTime = 0;
  ent->apos.trDuration = 0;
  std::memcpy(ent->apos.trBase, angles, sizeof(ent->apos.trBase));
  std::memset(ent->apos.trDelta, 0, sizeof(ent->apos.trDelta));
  std::memcpy(ent->currentAngles, angles, sizeof(ent->currentAngles));
  std::memcpy(ent->angles, angles, sizeof(ent->angles));
}

GameEntity* Scr_GetEntity(uint32_t index) {
  if (index < Scr_GetNumParam() && Scr_GetType(index) == VAR_POINTER && Scr_GetPointerType(index) == VAR_ENTITY) {
    const ScrEntRef ref = Scr_GetEntityRef(index);
    if (Scr_EntRefClass(ref) == SCR_CLASS_ENTITY && Scr_EntRefNum(ref) < MAX_GENTITIES)
      return handOut(Scr_EntRefNum(ref));
  }
  Scr_Error();
  return nullptr;
}

void Scr_AddEntity(const GameEntity* ent) { Scr_AddEntityNum(ent->number, SCR_CLASS_ENTITY); }

namespace {
std::atomic<GNotifyObserver> g_notifyObserver{nullptr};
}  // namespace

void G_SetNotifyObserver(GNotifyObserver observer) { g_notifyObserver.store(observer); }

namespace {
const HookRecordRegistration G_SET_NOTIFY_OBSERVER_RECORD{
    "G_SetNotifyObserver", [] {
      static thread_local decltype(g_notifyObserver.load()) now;
      now = g_notifyObserver.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_notifyObserver.load()), observer, HOOK_USE_SEAM)};
}  // namespace

void Scr_Notify(GameEntity* ent, ScrString name, uint32_t argCount) {
  if (const GNotifyObserver observer = g_notifyObserver.load()) observer(ent, name, argCount);
  if (notifiesReachScripts()) Scr_NotifyNum(ent->number, SCR_CLASS_ENTITY, name, argCount);
  else if (argCount) Scr_NotifyId(0, name, argCount);  // nobody listens: the arguments are only dropped
}

uint32_t Scr_ExecEntThread(const GameEntity* ent, uint32_t functionHandle, uint32_t argCount) {
  return Scr_ExecEntThreadNum(ent->number, SCR_CLASS_ENTITY, functionHandle, argCount);
}
