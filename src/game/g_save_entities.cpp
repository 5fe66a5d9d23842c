// The level save's game entities and script state.
//
// Entities: every entity in use past the clients, in number order, as a
// fixed record of its placement, movement and counters and the texts of its
// names; an actor's record follows its entity (Actor_Save). The load lays
// them over the level spawned from the same map: an entity the save also
// holds keeps what its spawn gave it and takes the saved state, one the
// save does not hold goes, and one only the save holds (spawned while the
// level ran) is made again at its number, an actor through the actor spawn
// set-up before its saved record replaces the fresh one, any other as an
// entity of its kind when the record is all its state (script models and
// the like), else as a general entity.
//
// A load reads the whole segment first, every actor's record included, and
// the script segment beside the live script state (G_StageLevelWorld);
// only once all of it has passed its checks does any entity change, so a
// refused save leaves the level as it was.
//
// Script: the whole script state (variables, waiting threads, the time).
// Its objects are numbered before the entities are written, since an actor
// names its animation script's thread by its save number; the load reads
// the entities first (their re-spawn still runs in the spawned level's
// script state), then replaces the script state and gives the actors their
// threads back.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_trajectory.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "game/ai/actor.h"
#include "game/ai/actor_spawn.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "script/scr_save.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// The kind of what follows an entity's record.
constexpr uint8_t SAVED_ENTITY_PLAIN = 0;
constexpr uint8_t SAVED_ENTITY_ACTOR = 1;
// The room of a saved entity name, terminator included.
constexpr int32_t SAVED_NAME_SIZE = 256;

struct SavedEntity {
  uint16_t number;
  uint8_t eType;
  uint8_t kind;  // SAVED_ENTITY_*
  uint8_t linked;
  uint8_t takeDamage;
  uint8_t pad0[2];
  uint32_t spawnflags;
  uint32_t flags;
  uint32_t eFlags;
  uint32_t contents;
  uint32_t clipmask;
  int32_t health;
  int32_t maxhealth;
  int32_t count;
  int32_t nextthink;
  int32_t spawnTime;
  int32_t lastSpawnTime;
  float origin[3];
  float angles[3];
  float currentOrigin[3];
  float currentAngles[3];
  Trajectory pos;
  Trajectory apos;
};
static_assert(sizeof(SavedEntity) == 172);
static_assert(offsetof(SavedEntity, spawnflags) == 8 && offsetof(SavedEntity, origin) == 52 &&
              offsetof(SavedEntity, pos) == 100 && offsetof(SavedEntity, apos) == 136);

// Actors placed whose animation script thread is still a save number, to
// be resolved once the script state is back.
struct PendingThread {
  Actor* actor;
  uint32_t number;
};
PendingThread g_pendingThreads[ACTOR_MAX_COUNT];
int32_t g_pendingThreadCount;

// An entity record read and checked, waiting for the whole save to pass.
struct StagedEntity {
  SavedEntity r;
  uint32_t names[3];  // offsets of classname, targetname and target in g_stagedNames
  int32_t actor;      // its actor record's staging entry, -1 none
  bool takeOver;      // the spawned level's entity at its number takes the record
};
std::vector<StagedEntity> g_stagedEntities;
std::string g_stagedNames;
bool g_entitiesStaged;

const char* stagedName(const StagedEntity& s, int32_t which) { return g_stagedNames.c_str() + s.names[which]; }

bool finite(const float* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

bool validTrajectory(const Trajectory& tr) {
  return tr.trType < TR_TYPE_COUNT && finite(tr.trBase, 3) && finite(tr.trDelta, 3);
}

const char* textOf(ScrString s) { return s ? ScrString_GetText(s) : ""; }

void setText(ScrString* slot, const char* text) {
  if (text[0]) {
    ScrString_SetText(slot, text);
  } else if (*slot) {
    ScrString_RemoveRefToString(*slot);
    *slot = 0;
  }
}

// The first fault of a record read back, or null.
const char* checkRecord(const SavedEntity& r, int32_t last) {
  if (r.number < G_MAX_CLIENTS || r.number >= ENTITYNUM_WORLD) return "entity number";
  if (static_cast<int32_t>(r.number) <= last) return "entity order";
  if (r.eType >= ET_COUNT) return "entity type";
  if (r.kind > SAVED_ENTITY_ACTOR) return "kind";
  if (r.kind == SAVED_ENTITY_ACTOR && r.eType != ET_ACTOR) return "actor type";
  if (r.linked > 1 || r.takeDamage > 1) return "flag byte";
  if (!finite(r.origin, 3) || !finite(r.angles, 3) || !finite(r.currentOrigin, 3) || !finite(r.currentAngles, 3))
    return "placement";
  if (!validTrajectory(r.pos) || !validTrajectory(r.apos)) return "trajectory";
  return nullptr;
}

void freeUnsaved(uint32_t from, uint32_t to) {
  for (uint32_t n = from < G_MAX_CLIENTS ? G_MAX_CLIENTS : from; n < to && n < G_GetEntityCount(); ++n) {
    GameEntity* ent = G_GetEntity(n);
    if (ent->inUse) G_FreeEntity(ent);
  }
}

// The type an entity made again from its record takes: the kinds whose
// state is all in the record keep theirs; the others (items, missiles,
// turrets, vehicles, lights, corpses) have records of their own the save
// does not hold, and come back as general entities rather than as ones
// whose records are missing.
uint8_t remadeType(uint8_t eType) {
  switch (eType) {
    case ET_GENERAL:
    case ET_INVISIBLE:
    case ET_SCRIPTMOVER:
    case ET_SOUND_BLEND:
      return eType;
    default:
      return ET_GENERAL;
  }
}

bool wholeInRecord(uint32_t eType) { return eType < 256 && remadeType(static_cast<uint8_t>(eType)) == eType; }

// Whether the spawned level's entity at the record's number is the one the
// record saved: in use under the same classname and, for an actor, still
// an actor; a plain one of the same type, or of another whose state is all
// in the record. Such an entity keeps what its spawn gave it (its strings,
// models, bounds) and only takes the saved state.
bool takesOver(const GameEntity* ent, const StagedEntity& s) {
  if (!ent->inUse || std::strcmp(textOf(ent->classname), stagedName(s, 0)) != 0) return false;
  if (s.r.kind == SAVED_ENTITY_ACTOR) return ent->eType == ET_ACTOR && ent->actor;
  if (ent->actor) return false;
  return ent->eType == s.r.eType || (wholeInRecord(ent->eType) && wholeInRecord(s.r.eType));
}

void discardStaged() {
  Actor_DiscardStaged();
  g_stagedEntities.clear();
  g_stagedNames.clear();
  g_entitiesStaged = false;
}

// Reads and checks every record of the entity segment, the actors' records
// included; nothing of the level changes.
void stageEntities(MemFile* save) {
  discardStaged();
  uint16_t saved = 0;
  MemFile_ReadData(save, sizeof(saved), &saved);
  if (save->failed) G_SaveError(0, "G_ReadLevelEntities: the save holds no entity count");
  if (saved > ENTITYNUM_WORLD - G_MAX_CLIENTS) G_SaveError(0, "G_ReadLevelEntities: %u entities", saved);
  g_stagedEntities.reserve(saved);
  int32_t last = -1;
  int32_t actors = 0;
  for (uint32_t i = 0; i < saved; ++i) {
    StagedEntity s{};
    s.actor = -1;
    MemFile_ReadData(save, sizeof(s.r), &s.r);
    for (uint32_t& offset : s.names) {
      char text[SAVED_NAME_SIZE];
      SaveGame_ReadString(text, sizeof(text), save);
      offset = static_cast<uint32_t>(g_stagedNames.size());
      g_stagedNames.append(text, std::strlen(text) + 1);
    }
    if (save->failed) G_SaveError(0, "G_ReadLevelEntities: the save ends inside entity %u of %u", i, saved);
    if (const char* fault = checkRecord(s.r, last))
      G_SaveError(0, "G_ReadLevelEntities: corrupt entity %u (%s)", s.r.number, fault);
    last = s.r.number;
    if (s.r.kind == SAVED_ENTITY_ACTOR) {
      if (actors == ACTOR_MAX_COUNT) G_SaveError(0, "G_ReadLevelEntities: more than %d actors", ACTOR_MAX_COUNT);
      s.actor = actors++;
      Actor_StageLoad(save, s.actor);
      const ActorStagedInfo info = Actor_GetStagedInfo(s.actor);
      if (info.entnum != s.r.number)
        G_SaveError(0, "G_ReadLevelEntities: the saved actor of entity %u is not the entity's actor", s.r.number);
    }
    g_stagedEntities.push_back(s);
  }
  // The actors' links among themselves: each slot once, and an actor waited
  // for is one of the save's.
  bool slotTaken[ACTOR_MAX_COUNT] = {};
  for (int32_t a = 0; a < actors; ++a) {
    const ActorStagedInfo info = Actor_GetStagedInfo(a);
    if (slotTaken[info.slot]) G_SaveError(0, "G_ReadLevelEntities: two saved actors in actor slot %d", info.slot);
    slotTaken[info.slot] = true;
  }
  for (int32_t a = 0; a < actors; ++a) {
    const ActorStagedInfo info = Actor_GetStagedInfo(a);
    if (info.waitsForSlot && !slotTaken[info.waitsForSlot - 1])
      G_SaveError(0, "G_ReadLevelEntities: the actor of entity %u waits for actor slot %d, which the save does not hold",
                  info.entnum, info.waitsForSlot - 1);
  }
  // What the level must have room for: actors the save makes again spawn
  // as the level does.
  bool remakesActor = false;
  for (StagedEntity& s : g_stagedEntities) {
    s.takeOver = takesOver(G_GetEntity(s.r.number), s);
    if (s.r.kind == SAVED_ENTITY_ACTOR && !s.takeOver) remakesActor = true;
  }
  if (remakesActor) {
    const dvar* spawnAi = Dvar_FindVar("g_spawnai");
    if (spawnAi && !spawnAi->current.enabled)
      G_SaveError(0, "G_ReadLevelEntities: the save spawns actors again and \"g_spawnai\" is off");
  }
  const dvar* aiCount = Dvar_FindVar("ai_count");
  if (aiCount && actors > aiCount->current.integer)
    G_SaveError(0, "G_ReadLevelEntities: %d saved actors where \"ai_count\" allows %d", actors,
                aiCount->current.integer);
  g_entitiesStaged = true;
}

void applyRecord(GameEntity* ent, const SavedEntity& r, const StagedEntity& s, bool takenOver) {
  if (takenOver && r.eType != ent->eType && wholeInRecord(ent->eType) && wholeInRecord(r.eType))
    ent->eType = ent->s.eType = r.eType;
  setText(&ent->targetname, stagedName(s, 1));
  setText(&ent->target, stagedName(s, 2));
  ent->spawnflags = r.spawnflags;
  ent->flags = r.flags;
  ent->eFlags = r.eFlags;
  ent->contents = r.contents;
  ent->clipmask = r.clipmask;
  ent->health = r.health;
  ent->maxhealth = r.maxhealth;
  ent->count = r.count;
  ent->nextthink = r.nextthink;
  ent->spawnTime = r.spawnTime;
  ent->lastSpawnTime = r.lastSpawnTime;
  ent->takeDamage = r.takeDamage;
  std::memcpy(ent->origin, r.origin, sizeof(ent->origin));
  std::memcpy(ent->angles, r.angles, sizeof(ent->angles));
  std::memcpy(ent->currentOrigin, r.currentOrigin, sizeof(ent->currentOrigin));
  std::memcpy(ent->currentAngles, r.currentAngles, sizeof(ent->currentAngles));
  ent->pos = r.pos;
  ent->apos = r.apos;
  if (r.linked)
    G_LinkEntity(ent);
  else
    G_UnlinkEntity(ent);
}

// An actor entity made again at the record's number through the actor
// spawn; its saved record replaces the fresh one afterwards.
GameEntity* respawnActor(const SavedEntity& r, const char* classname) {
  GameEntity* ent = G_InitEntity(r.number);
  setText(&ent->classname, classname);
  std::memcpy(ent->origin, r.origin, sizeof(ent->origin));
  std::memcpy(ent->currentOrigin, r.currentOrigin, sizeof(ent->currentOrigin));
  std::memcpy(ent->angles, r.angles, sizeof(ent->angles));
  std::memcpy(ent->currentAngles, r.currentAngles, sizeof(ent->currentAngles));
  ent->spawnflags = r.spawnflags & ~ACTOR_SPAWNFLAG_SPAWNER;
  if (!Actor_Spawn(ent) || !ent->inUse || !ent->actor)
    G_SaveError(0, "G_ReadLevelEntities: actor entity %u could not be spawned again", r.number);
  return ent;
}

// Lays the staged records over the level.
void applyEntities() {
  g_pendingThreadCount = 0;
  // The level's entities the save does not take over go first, so that
  // their actor slots and sentients are free for those made again.
  {
    size_t k = 0;
    for (uint32_t n = G_MAX_CLIENTS; n < G_GetEntityCount(); ++n) {
      while (k < g_stagedEntities.size() && g_stagedEntities[k].r.number < n) ++k;
      const bool held = k < g_stagedEntities.size() && g_stagedEntities[k].r.number == n;
      GameEntity* ent = G_GetEntity(n);
      if (ent->inUse && !(held && g_stagedEntities[k].takeOver)) G_FreeEntity(ent);
    }
  }
  int32_t last = -1;
  for (const StagedEntity& s : g_stagedEntities) {
    const SavedEntity& r = s.r;
    // An actor spawn run here may have spawned entities of its own.
    freeUnsaved(static_cast<uint32_t>(last + 1), r.number);
    last = r.number;
    GameEntity* ent = G_GetEntity(r.number);
    const bool takenOver = s.takeOver && ent->inUse;
    if (!takenOver) {
      if (ent->inUse) G_FreeEntity(ent);
      if (r.kind == SAVED_ENTITY_ACTOR) {
        ent = respawnActor(r, stagedName(s, 0));
      } else {
        ent = G_InitEntity(r.number);
        setText(&ent->classname, stagedName(s, 0));
        ent->eType = ent->s.eType = remadeType(r.eType);
      }
    }
    applyRecord(ent, r, s, takenOver);
  }
  freeUnsaved(static_cast<uint32_t>(last + 1), G_GetEntityCount());

  // Every saved actor's entity is an actor now: the records they have give
  // way all at once, so that each saved record finds its own slot free.
  XAnimTree* trees[ACTOR_MAX_COUNT] = {};
  for (const StagedEntity& s : g_stagedEntities) {
    if (s.actor < 0) continue;
    GameEntity* ent = G_GetEntity(s.r.number);
    if (!ent->inUse || !ent->actor)
      G_SaveError(0, "G_ReadLevelEntities: actor entity %u went while the level was restored", s.r.number);
    trees[s.actor] = Actor_GetAnimTree(ent->actor);
    Actor_ReleaseForLoad(ent->actor);
  }
  for (const StagedEntity& s : g_stagedEntities) {
    if (s.actor < 0) continue;
    GameEntity* ent = G_GetEntity(s.r.number);
    Actor* loaded = Actor_PlaceStaged(s.actor, ent, trees[s.actor]);
    // The saved number, not a thread of this script state yet.
    g_pendingThreads[g_pendingThreadCount++] = {loaded, loaded->animScriptThread};
    loaded->animScriptThread = 0;
  }
  discardStaged();
}

// Gives back what a staged entity segment holds when a load unwinds before
// it is laid over the level.
struct StagedGuard {
  bool keep = false;
  ~StagedGuard() {
    if (!keep) discardStaged();
  }
};

}  // namespace

void G_WriteLevelEntities(MemFile* save) {
  const uint32_t count = G_GetEntityCount();
  uint16_t saved = 0;
  for (uint32_t n = G_MAX_CLIENTS; n < count; ++n) saved += G_GetEntity(n)->inUse ? 1 : 0;
  MemFile_WriteData(save, sizeof(saved), &saved);
  for (uint32_t n = G_MAX_CLIENTS; n < count; ++n) {
    const GameEntity* ent = G_GetEntity(n);
    if (!ent->inUse) continue;
    SavedEntity r{};
    r.number = ent->number;
    r.eType = ent->eType;
    r.kind = ent->eType == ET_ACTOR && ent->actor ? SAVED_ENTITY_ACTOR : SAVED_ENTITY_PLAIN;
    r.linked = (ent->linkFlags & ENT_LINKED) ? 1 : 0;
    r.takeDamage = ent->takeDamage ? 1 : 0;
    r.spawnflags = ent->spawnflags;
    r.flags = ent->flags;
    r.eFlags = ent->eFlags;
    r.contents = ent->contents;
    r.clipmask = ent->clipmask;
    r.health = ent->health;
    r.maxhealth = ent->maxhealth;
    r.count = ent->count;
    r.nextthink = ent->nextthink;
    r.spawnTime = ent->spawnTime;
    r.lastSpawnTime = ent->lastSpawnTime;
    std::memcpy(r.origin, ent->origin, sizeof(r.origin));
    std::memcpy(r.angles, ent->angles, sizeof(r.angles));
    std::memcpy(r.currentOrigin, ent->currentOrigin, sizeof(r.currentOrigin));
    std::memcpy(r.currentAngles, ent->currentAngles, sizeof(r.currentAngles));
    r.pos = ent->pos;
    r.apos = ent->apos;
    MemFile_WriteData(save, sizeof(r), &r);
    SaveGame_WriteString(textOf(ent->classname), SAVED_NAME_SIZE, save);
    SaveGame_WriteString(textOf(ent->targetname), SAVED_NAME_SIZE, save);
    SaveGame_WriteString(textOf(ent->target), SAVED_NAME_SIZE, save);
    if (r.kind == SAVED_ENTITY_ACTOR) Actor_Save(ent->actor, save);
  }
}

void G_ReadLevelEntities(MemFile* save) {
  StagedGuard guard;
  stageEntities(save);
  applyEntities();
}

void G_StageLevelWorld(MemFile* save) {
  StagedGuard guard;
  MemFile_MoveToSegment(save, SAVE_SEGMENT_ENTITIES);
  stageEntities(save);
  // The script state is read whole beside the level's own and given back:
  // its threads must be there for the actors that name them.
  MemFile_MoveToSegment(save, SAVE_SEGMENT_SCRIPT);
  uint8_t present = 0;
  MemFile_ReadData(save, sizeof(present), &present);
  if (save->failed) G_SaveError(0, "G_ReadLevelScript: the save holds no script flag");
  if (present > 1) G_SaveError(0, "G_ReadLevelScript: script flag %u", present);
  if (present) {
    Scr_CheckVariables(save, true);
    for (const StagedEntity& s : g_stagedEntities) {
      if (s.actor < 0) continue;
      const uint32_t number = Actor_GetStagedInfo(s.actor).scriptThread;
      if (number == 0) continue;
      const ScrValueType type = Scr_GetSavedObjectType(number);
      if (type < VAR_THREAD || type > VAR_CHILD_THREAD) {
        Scr_DiscardCheckedVariables();
        G_SaveError(0, "G_ReadLevelScript: an actor's animation script names object %u, which is no thread of the save",
                    number);
      }
    }
    Scr_DiscardCheckedVariables();
  }
  // Kept for G_ReadLevelWorld.
  guard.keep = true;
}

void G_DiscardStagedLevelWorld() { discardStaged(); }

bool G_IsLevelWorldStaged() { return g_entitiesStaged; }

void G_ApplyStagedLevelEntities() {
  if (!g_entitiesStaged) Com_Error(ERR_DROP, "\x1fG_ApplyStagedLevelEntities: no entity segment was read");
  StagedGuard guard;
  applyEntities();
}

void G_WriteLevelScript(MemFile* save) {
  const uint8_t present = Scr_IsSystemActive() ? 1 : 0;
  MemFile_WriteData(save, sizeof(present), &present);
  if (present) Scr_SaveVariables(save, true);
}

void G_ReadLevelScript(MemFile* save) {
  uint8_t present = 0;
  MemFile_ReadData(save, sizeof(present), &present);
  if (save->failed) G_SaveError(0, "G_ReadLevelScript: the save holds no script flag");
  if (present > 1) G_SaveError(0, "G_ReadLevelScript: script flag %u", present);
  const int32_t pending = g_pendingThreadCount;
  g_pendingThreadCount = 0;
  if (!present) return;
  // The spawned level's threads and variables give way to the saved ones;
  // the entities' script objects come back by their numbers.
  if (Scr_IsSystemActive()) Scr_FreeGameVariables();
  Scr_LoadVariables(save, true);
  for (int32_t i = 0; i < pending; ++i) {
    const PendingThread& p = g_pendingThreads[i];
    if (p.number == 0) continue;
    const uint32_t thread = Scr_GetSavedObject(p.number);
    const ScrValueType type = thread ? Scr_GetObjectType(thread) : VAR_UNDEFINED;
    if (type < VAR_THREAD || type > VAR_CHILD_THREAD) {
      if (thread) Scr_RemoveRefToObject(thread);
      Scr_FinishLoadVariables();
      G_SaveError(0, "G_ReadLevelScript: an actor's animation script names object %u, which is no thread of the save",
                  p.number);
    }
    p.actor->animScriptThread = thread;
  }
  Scr_FinishLoadVariables();
}

void G_PrepareLevelScriptSave() {
  if (!Scr_IsSystemActive()) return;
  Scr_PrepareSave(true);
  Scr_NumberRootQueues(true);
}
