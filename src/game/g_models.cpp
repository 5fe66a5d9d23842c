// The level's model table and what physics asks of a model index.
#include "game/g_models.h"

#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xmodel.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_public.h"

namespace {

// A name of 0 marks a free slot. The searches start at 1, so slot 0 is never handed out and index
// 0 can mean no model.
struct ModelSlot {
  ScrString name;  // one reference while registered
  XModel* model;
};
struct ModelTable {
  ModelSlot slots[MAX_MODELS];
};
ModelTable g_models;

bool validIndex(int32_t index) { return index > 0 && index < MAX_MODELS; }

// The registered index of a lower-case name, or 0.
int32_t findName(ScrString lower) {
  // Names are compared as string handles, so the argument must be the interned lower-case form. A
  // 0 would match the first free slot, which is why slotFor does not pass one on.
  for (int32_t i = 1; i < MAX_MODELS; ++i)
    if (g_models.slots[i].name == lower) return i;
  return 0;
}

int32_t freeSlot(const char* name) {
  for (int32_t i = 1; i < MAX_MODELS; ++i)
    if (!g_models.slots[i].name) return i;
  Com_Error(ERR_DROP, "G_ModelIndex: no free model index for '%s' (%d are in use)", name, MAX_MODELS - 1);
}

// Takes one reference to the lower-case form of name in a free or matching
// slot; the model is left to the caller.
int32_t slotFor(const char* name, bool* isNew) {
  const ScrString found = ScrString_FindLowercase(name);
  if (const int32_t index = found ? findName(found) : 0) {
    *isNew = false;
    return index;
  }
  // The slot is found before the name is interned, so a full table raises its error before a
  // reference is taken that no slot would release.
  const int32_t index = freeSlot(name);
  g_models.slots[index].name = ScrString_InternLowercase(name, 0);
  *isNew = true;
  return index;
}

}  // namespace

int32_t G_ModelIndex(const char* name) {
  if (!name || !*name) return 0;
  bool isNew = false;
  const int32_t index = slotFor(name, &isNew);
  // Only a new name loads a model; a known one keeps what its slot holds, including a model put
  // there by G_RegisterModel or G_OverrideModel.
  if (isNew) g_models.slots[index].model = XModelPrecache(name);
  return index;
}

int32_t G_RegisterModel(const char* name, XModel* model) {
  if (!name || !*name) Com_Error(ERR_DROP, "G_RegisterModel: a model needs a name");
  bool isNew = false;
  const int32_t index = slotFor(name, &isNew);
  g_models.slots[index].model = model;
  return index;
}

ScrString G_ModelName(int32_t index) { return validIndex(index) ? g_models.slots[index].name : 0; }

XModel* G_GetCachedModel(int32_t index) { return validIndex(index) ? g_models.slots[index].model : nullptr; }

bool G_IsModelDefault(int32_t index) {
  const XModel* model = G_GetCachedModel(index);
  return model && XModelIsDefault(model);
}

void G_OverrideModel(int32_t index, const char* modelName) {
  if (!validIndex(index) || !g_models.slots[index].name)
    Com_Error(ERR_DROP, "G_OverrideModel: model index %d is not registered", index);
  // The slot keeps its registered name, so G_ModelName and G_EntDetach still go by the old name,
  // and G_ModelIndex of that name now leads to the new model.
  g_models.slots[index].model = XModelPrecache(modelName);
}

void G_ResetModels() {
  for (ModelSlot& slot : g_models.slots) {
    if (slot.name) ScrString_RemoveRefToString(slot.name);
    slot = ModelSlot{};
  }
}

// ---- what physics asks of the game ----------------------------------------

const PhysCollmap* G_GetModelPhysCollmap(int32_t modelIndex) {
  const XModel* model = G_GetCachedModel(modelIndex);
  return model ? XModelGetPhysCollmap(model) : nullptr;
}

bool G_ModelHasBounds(int32_t modelIndex, float* outBounds) {
  const XModel* model = G_GetCachedModel(modelIndex);
  if (!model) return false;
  XModelBounds b;
  XModelGetBounds(model, &b);
  // A model whose box is a point has no geometry to collide with.
  if (b.halfSize[0] == 0.0f && b.halfSize[1] == 0.0f && b.halfSize[2] == 0.0f) return false;
  // outBounds takes six floats, midpoint first: midpoint (0, 0, 36) with half size (16, 16, 36)
  // gives 0, 0, 36, 16, 16, 36. It is left untouched when the answer is false.
  std::memcpy(outBounds, b.midPoint, sizeof(b.midPoint));
  std::memcpy(outBounds + 3, b.halfSize, sizeof(b.halfSize));
  return true;
}

// ---- an entity's models ----------------------------------------------------

void G_SetModel(GameEntity* ent, const char* name) {
  // Only the index changes here; the skeletal object stays as it was until G_DObjUpdate runs.
  ent->modelIndex = static_cast<uint16_t>(name && name[0] ? G_ModelIndex(name) : 0);
}

void G_DObjUpdate(GameEntity* ent) {
  const int32_t entnum = ent->number;
  uint32_t hidden[DOBJ_BONE_MASK_WORDS] = {};
  bool keepHidden = false;
  if (const DObj* old = Com_GetServerDObj(entnum)) {
    // The hidden parts are held by the old object, so they must be copied out before it is freed
    // below.
    DObjGetHidePartBits(old, hidden);
    keepHidden = true;
  }
  Com_SafeServerDObjFree(entnum);
  XModel* main = ent->modelIndex ? G_GetCachedModel(ent->modelIndex) : nullptr;
  if (!main) return;
  DObjModelEntry entries[1 + MAX_MODEL_ATTACHMENTS] = {};
  int32_t count = 0;
  entries[count++] = {main, 0, 0};
  for (const EntityAttachment& a : ent->attachments) {
    // Used slots have no gaps, so the first 0 ends the list. An index without a model is skipped
    // instead: three attachments, one of them lacking its model, leave count at 3 with the main
    // model.
    if (!a.modelIndex) break;
    XModel* model = G_GetCachedModel(a.modelIndex);
    if (!model) continue;
    entries[count++] = {model, a.tagName, a.ignoreCollision};
  }
  DObj* obj = Com_ServerDObjCreate(entries, count, ent->animTree, entnum);
  if (obj && keepHidden) DObjSetHidePartBits(obj, hidden);
}

int32_t G_EntAttachCount(const GameEntity* ent) {
  int32_t n = 0;
  while (n < MAX_MODEL_ATTACHMENTS && ent->attachments[n].modelIndex) ++n;
  return n;
}

bool G_EntAttach(GameEntity* ent, const char* modelName, ScrString tagName, bool ignoreCollision) {
  const int32_t slot = G_EntAttachCount(ent);
  if (slot >= MAX_MODEL_ATTACHMENTS) return false;
  // The slot check comes first, so an entity with no room registers no new model name.
  const int32_t index = G_ModelIndex(modelName);
  if (!index) return false;
  EntityAttachment& a = ent->attachments[slot];
  a.modelIndex = static_cast<uint16_t>(index);
  a.ignoreCollision = ignoreCollision ? 1 : 0;
  ScrString_Set(&a.tagName, tagName);
  G_DObjUpdate(ent);
  return true;
}

bool G_EntDetach(GameEntity* ent, const char* modelName, ScrString tagName) {
  const ScrString lower = ScrString_FindLowercase(modelName);
  const int32_t count = G_EntAttachCount(ent);
  for (int32_t i = 0; i < count; ++i) {
    EntityAttachment& a = ent->attachments[i];
    // A name that was never interned gives 0, which must not match an index whose stored name is
    // also 0. Only the first match is removed; a duplicate takes another call.
    if (!lower || G_ModelName(a.modelIndex) != lower || a.tagName != tagName) continue;
    ScrString_Set(&a.tagName, 0);
    // With three attachments and i = 0, slot 1 moves to 0 and slot 2 to 1. Slot 2 is then blanked
    // without ScrString_Set, because its tag reference now belongs to slot 1.
    for (int32_t j = i; j + 1 < count; ++j) ent->attachments[j] = ent->attachments[j + 1];
    // The moved slots keep their references; the last one is free now.
    ent->attachments[count - 1] = EntityAttachment{};
    G_DObjUpdate(ent);
    return true;
  }
  return false;
}

void G_EntDetachAll(GameEntity* ent) {
  for (EntityAttachment& a : ent->attachments) {
    ScrString_Set(&a.tagName, 0);
    a = EntityAttachment{};
  }
  G_DObjUpdate(ent);
}
