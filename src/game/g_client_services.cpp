// The aim targets, the look-at pairs and the level load's model-index map.
#include "game/g_client_services.h"

#include <array>
#include <cstring>
#include <mutex>

#include "bgame/bg_entity_state.h"
#include "core/memory/memfile.h"
#include "game/ai/actor.h"
#include "game/ai/corpse.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_save.h"
#include "script/scr_stringlist.h"

namespace {

// Everything here is guarded by the one lock: updates replace the contents under it and readers
// copy entries out, so no pointer into the struct leaves this code.
struct ClientServices {
  std::mutex lock;  // the client game reads on the main thread
  // Aim targets are packed: entries 0 to aimTargetCount - 1 are live and the rest is stale.
  GAimTarget aimTargets[G_MAX_AIM_TARGETS];
  int32_t aimTargetCount = 0;
  // Look-at pairs stay in their slots and may have gaps; lookAtUsed alone tells whether a slot
  // counts.
  GLookAtPair lookAt[G_MAX_LOOK_AT_PAIRS];
  bool lookAtUsed[G_MAX_LOOK_AT_PAIRS] = {};
  // Parallel to fades: fadeEntity[i] is the entity whose plant record is fades[i].
  int32_t fadeEntity[G_MAX_ACTOR_FADES];
  PlantRecord fades[G_MAX_ACTOR_FADES];
  int32_t fadeCount = 0;
};
// One entry for each actor and corpse slot, so G_UpdateActorFades has room even when all of them
// fade at once.
static_assert(G_MAX_ACTOR_FADES == ACTOR_MAX_COUNT + CORPSE_SLOT_COUNT);
ClientServices& services() {
  static ClientServices s;
  return s;
}

// Written and read on the server thread alone (the level load). Every
// entry maps to itself until a save's table is read.
constexpr std::array<uint16_t, G_MODEL_INDEX_MAP_SIZE> identityMap() {
  std::array<uint16_t, G_MODEL_INDEX_MAP_SIZE> map{};
  for (int32_t i = 0; i < G_MODEL_INDEX_MAP_SIZE; ++i) map[size_t(i)] = uint16_t(i);
  return map;
}
// Indexed by the index found in the save; the value is this level's index for the same model name.
std::array<uint16_t, G_MODEL_INDEX_MAP_SIZE> g_modelIndexMap = identityMap();

// The range is tested before the lookup, so negative numbers, the world and anything above it
// never reach G_GetEntity.
bool entityInUse(int32_t entityNum) {
  if (entityNum < 0 || entityNum >= int32_t(ENTITYNUM_WORLD)) return false;
  const GameEntity* ent = G_GetEntity(uint32_t(entityNum));
  return ent && ent->inUse;
}

// The index the level registered a model name under; 0 for a name it does
// not have. A save never makes the level load a model of its own choosing.
int32_t levelModelIndex(const char* name) {
  if (!name || !name[0]) return 0;
  // Names are compared as string numbers, so the text is looked up in lowercase first. When no
  // such string exists, no registered model can match and the scan is skipped.
  const ScrString lower = ScrString_FindLowercase(name);
  if (!lower) return 0;
  // Starts at 1 because 0 is the answer for no model.
  for (int32_t i = 1; i < MAX_MODELS; ++i)
    if (G_ModelName(i) == lower) return i;
  return 0;
}

// Does not test the entity, so the caller must have passed entityInUse first, and must hold the
// lock when t lies in the shared list.
void fillAimTarget(GAimTarget* t) {
  const GameEntity* ent = G_GetEntity(uint32_t(t->entityNum));
  for (int32_t k = 0; k < 3; ++k) {
    t->centre[k] = ent->absMidPoint[k];
    t->halfSize[k] = ent->absHalfSize[k];
    // A client's velocity is kept in its player state; for other entities the trajectory's delta
    // stands in.
    t->velocity[k] = ent->client ? ent->client->ps.velocity[k] : ent->s.pos.trDelta[k];
  }
}

}  // namespace

// ---- aim targets ------------------------------------------------------------

bool G_AddAimTarget(int32_t entityNum) {
  if (!entityInUse(entityNum)) return false;
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  // An entity is listed once at most; adding it again answers false, just as a full list or an
  // unused entity does.
  for (int32_t i = 0; i < s.aimTargetCount; ++i)
    if (s.aimTargets[i].entityNum == entityNum) return false;
  if (s.aimTargetCount >= G_MAX_AIM_TARGETS) return false;
  GAimTarget* t = &s.aimTargets[s.aimTargetCount++];
  *t = GAimTarget{};
  t->entityNum = entityNum;
  fillAimTarget(t);
  return true;
}

void G_RemoveAimTarget(int32_t entityNum) {
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  for (int32_t i = 0; i < s.aimTargetCount; ++i) {
    // Removing entry 1 of 5 moves the 5 - 1 - 1 = 3 entries behind it down by one; removing the
    // last moves none.
    if (s.aimTargets[i].entityNum != entityNum) continue;
    // The order is kept: aim assist sorts its own list.
    std::memmove(&s.aimTargets[i], &s.aimTargets[i + 1], sizeof(GAimTarget) * size_t(s.aimTargetCount - i - 1));
    --s.aimTargetCount;
    return;
  }
}

// Refreshes the bounds and velocity of every target and drops entities no longer in use. Between
// calls readers see the values of the last one.
void G_UpdateAimTargets() {
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  int32_t kept = 0;
  // Compacts in place: kept never runs ahead of i, so no unread entry is overwritten. With
  // entities 4, 9 and 12 listed and 9 gone, 4 and 12 remain in order and the count becomes 2.
  for (int32_t i = 0; i < s.aimTargetCount; ++i) {
    GAimTarget t = s.aimTargets[i];
    if (!entityInUse(t.entityNum)) continue;
    fillAimTarget(&t);
    s.aimTargets[kept++] = t;
  }
  s.aimTargetCount = kept;
}

void G_ClearAimTargets() {
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  s.aimTargetCount = 0;
}

// The buffer must hold G_MAX_AIM_TARGETS entries, since no size is passed.
void G_GetAimTargets(int32_t localClientNum, GAimTarget* out, int32_t* count) {
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  // Only local client 0 has targets. A null out also gives a count of 0, so it can't be used to
  // ask for the size.
  const int32_t n = localClientNum == 0 && out ? s.aimTargetCount : 0;
  if (n > 0) std::memcpy(out, s.aimTargets, sizeof(GAimTarget) * size_t(n));
  if (count) *count = n;
}

// ---- actor fades -------------------------------------------------------------

void G_UpdateActorFades() {
  // The new list is gathered in locals before the lock is taken, so a reader waits only for the
  // copy and never sees half a list.
  int32_t entity[G_MAX_ACTOR_FADES];
  PlantRecord plant[G_MAX_ACTOR_FADES];
  int32_t n = 0;
  auto take = [&](const GameEntity* ent) {
    const PlantRecord* p = ent ? Plant_OfEntity(ent) : nullptr;
    // Only plants with an active fade or a held flag are taken, so an entity whose fade has ended
    // drops out at the next update.
    if (!p || !(p->fade.active || p->fade.holdFlags[0] || p->fade.holdFlags[1]) || n == G_MAX_ACTOR_FADES) return;
    entity[n] = int32_t(ent->number);
    plant[n++] = *p;
  };
  for (int32_t slot = 0; slot < ACTOR_MAX_COUNT; ++slot) {
    const Actor* actor = Actor_GetBySlot(slot);
    if (actor && actor->inUse) take(actor->ent);
  }
  for (int32_t slot = 0; slot < CORPSE_SLOT_COUNT; ++slot) take(Corpse_GetSlotEntity(slot));
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  std::memcpy(s.fadeEntity, entity, sizeof(int32_t) * size_t(n));
  std::memcpy(s.fades, plant, sizeof(PlantRecord) * size_t(n));
  s.fadeCount = n;
}

void G_ClearActorFades() {
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  s.fadeCount = 0;
}

// Answers from the copy made by the last G_UpdateActorFades, not from the live plant; out may be
// null to ask only whether there is one.
bool G_GetActorFade(int32_t entityNum, PlantRecord* out) {
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  for (int32_t i = 0; i < s.fadeCount; ++i) {
    if (s.fadeEntity[i] != entityNum) continue;
    if (out) *out = s.fades[i];
    return true;
  }
  return false;
}

// ---- look-at pairs ----------------------------------------------------------

bool G_SetLookAtPair(int32_t entityNum, int32_t targetEntityNum, const char* tag, const float* offset,
                     uint32_t flags) {
  if (entityNum < 0 || entityNum >= int32_t(ENTITYNUM_WORLD)) return false;
  if (targetEntityNum < 0 || targetEntityNum >= int32_t(ENTITYNUM_WORLD)) return false;
  if (!tag) tag = "";
  // A tag that doesn't fit with its terminator is refused, not cut short: at most
  // G_LOOK_AT_TAG_SIZE - 1 characters.
  if (std::strlen(tag) >= size_t(G_LOOK_AT_TAG_SIZE)) return false;
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  // The entity's own slot is sought first and a free one only after that, so each entity has one
  // pair and setting it again replaces it even when all slots are taken.
  int32_t slot = -1;
  for (int32_t i = 0; i < G_MAX_LOOK_AT_PAIRS && slot < 0; ++i)
    if (s.lookAtUsed[i] && s.lookAt[i].entityNum == entityNum) slot = i;
  for (int32_t i = 0; i < G_MAX_LOOK_AT_PAIRS && slot < 0; ++i)
    if (!s.lookAtUsed[i]) slot = i;
  if (slot < 0) return false;
  GLookAtPair& p = s.lookAt[slot];
  // Cleared first so that nothing of the slot's former pair survives, for instance when offset is
  // null.
  p = GLookAtPair{};
  p.entityNum = entityNum;
  p.targetEntityNum = targetEntityNum;
  std::memcpy(p.tag, tag, std::strlen(tag) + 1);
  if (offset) std::memcpy(p.offset, offset, sizeof(p.offset));
  p.flags = flags;
  s.lookAtUsed[slot] = true;
  return true;
}

void G_ClearLookAtPair(int32_t entityNum) {
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  for (int32_t i = 0; i < G_MAX_LOOK_AT_PAIRS; ++i)
    if (s.lookAtUsed[i] && s.lookAt[i].entityNum == entityNum) s.lookAtUsed[i] = false;
}

void G_ClearLookAtPairs() {
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  for (bool& used : s.lookAtUsed) used = false;
}

// Packs the used slots into out in slot order, not in the order they were set; out needs room for
// G_MAX_LOOK_AT_PAIRS.
int32_t G_GetLookAtPairs(GLookAtPair* out) {
  ClientServices& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  int32_t n = 0;
  for (int32_t i = 0; i < G_MAX_LOOK_AT_PAIRS; ++i)
    if (s.lookAtUsed[i]) out[n++] = s.lookAt[i];
  return n;
}

// ---- the model-index map ------------------------------------------------------

void G_ResetModelIndexMap() { g_modelIndexMap = identityMap(); }

// Writes a count, then an index and a name for each registered model. Models at 1 and 3 give 2,
// then 1 with its name, then 3 with its name. G_ReadModelIndexMap reads exactly this layout, so
// both must change together.
void G_WriteModelIndexMap(MemFile* save) {
  static_assert(MAX_MODELS <= G_MODEL_INDEX_MAP_SIZE, "every model index has its entry");
  uint16_t count = 0;
  for (int32_t i = 1; i < MAX_MODELS; ++i)
    if (G_ModelName(i)) ++count;
  MemFile_WriteData(save, sizeof(count), &count);
  for (int32_t i = 1; i < MAX_MODELS; ++i) {
    const char* name = ScrString_GetText(G_ModelName(i));
    if (!name) continue;
    const uint16_t index = uint16_t(i);
    MemFile_WriteData(save, sizeof(index), &index);
    MemFile_WriteString(save, name);
  }
}

void G_ReadModelIndexMap(MemFile* save) {
  // Starts from the identity map, so an index the save doesn't list maps to itself and nothing is
  // left from an earlier load.
  G_ResetModelIndexMap();
  uint16_t count = 0;
  MemFile_ReadData(save, sizeof(count), &count);
  if (save->failed) G_SaveError(0, "G_ReadModelIndexMap: the save holds no model table");
  // Index 0 is never written, so a full table lists at most G_MODEL_INDEX_MAP_SIZE - 1 models.
  if (count >= G_MODEL_INDEX_MAP_SIZE)
    G_SaveError(0, "G_ReadModelIndexMap: %u models (MAX = %d)", count, G_MODEL_INDEX_MAP_SIZE - 1);
  for (uint16_t k = 0; k < count; ++k) {
    uint16_t index = 0;
    MemFile_ReadData(save, sizeof(index), &index);
    if (save->failed) G_SaveError(0, "G_ReadModelIndexMap: the save ends inside the model table");
    // The map has its fixed entries: an index past them is a corrupt save,
    // never an entry to write.
    if (index >= G_MODEL_INDEX_MAP_SIZE)
      G_SaveError(0, "G_ReadModelIndexMap: model index out of range (%u, MAX = %d)", index, G_MODEL_INDEX_MAP_SIZE);
    const char* name = MemFile_ReadString(save);
    if (save->failed) G_SaveError(0, "G_ReadModelIndexMap: the save ends inside model %u's name", index);
    // If the save has a model at 7 and this level registered the same name at 12, entry 7 becomes
    // 12; a name the level lacks becomes 0.
    g_modelIndexMap[index] = uint16_t(levelModelIndex(name));
  }
}

// For indices read from a save, after G_ReadModelIndexMap has filled the map; before that each
// index comes back unchanged.
int32_t G_MapSavedModelIndex(int32_t savedIndex) {
  if (savedIndex < 0 || savedIndex >= G_MODEL_INDEX_MAP_SIZE)
    G_SaveError(0, "G_MapSavedModelIndex: model index out of range (%d, MAX = %d)", savedIndex,
                G_MODEL_INDEX_MAP_SIZE);
  return g_modelIndexMap[size_t(savedIndex)];
}
