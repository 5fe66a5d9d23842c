// The game entity array and the lookups between entities and their script
// objects.
#include "game/g_entity.h"

#include <cstring>

#include "core/error.h"
#include "game/g_scr_fields.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace {

GameEntity g_entities[MAX_GENTITIES];
// One past the highest entity number taken since the array was reset: the
// walks over all entities stop there.
uint32_t g_entityCount;

void releaseStrings(GameEntity& ent) {
  ScrString_Set(&ent.classname, 0);
  ScrString_Set(&ent.targetname, 0);
  ScrString_Set(&ent.target, 0);
}

}  // namespace

void G_InitEntities() {
  for (uint32_t i = 0; i < MAX_GENTITIES; ++i) {
    releaseStrings(g_entities[i]);
    std::memset(&g_entities[i], 0, sizeof(GameEntity));
    g_entities[i].number = static_cast<uint16_t>(i);
  }
  g_entityCount = 0;
  // The script VM reads and writes the classes' code fields through the
  // game's table.
  G_InstallScrFieldHooks();
}

uint32_t G_GetEntityCount() { return g_entityCount; }

GameEntity* G_GetEntity(uint32_t entnum) { return entnum < MAX_GENTITIES ? &g_entities[entnum] : nullptr; }

GameEntity* G_InitEntity(uint32_t entnum) {
  GameEntity* ent = G_GetEntity(entnum);
  if (!ent) Sys_Error("\x1fG_InitEntity: entity number %u out of range", entnum);
  releaseStrings(*ent);
  std::memset(ent, 0, sizeof(GameEntity));
  ent->number = static_cast<uint16_t>(entnum);
  ent->inUse = 1;
  ent->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ent->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  if (entnum >= g_entityCount) g_entityCount = entnum + 1;
  return ent;
}

void G_FreeEntity(GameEntity* ent) {
  const uint32_t entnum = ent->number;
  Scr_FreeEntityNum(entnum, SCR_CLASS_ENTITY);
  releaseStrings(*ent);
  std::memset(ent, 0, sizeof(GameEntity));
  ent->number = static_cast<uint16_t>(entnum);
}

GameEntity* Scr_GetEntity(uint32_t index) {
  if (index < Scr_GetNumParam() && Scr_GetType(index) == VAR_POINTER && Scr_GetPointerType(index) == VAR_ENTITY) {
    const ScrEntRef ref = Scr_GetEntityRef(index);
    if (Scr_EntRefClass(ref) == SCR_CLASS_ENTITY && Scr_EntRefNum(ref) < MAX_GENTITIES)
      return &g_entities[Scr_EntRefNum(ref)];
  }
  Scr_Error();
  return nullptr;
}

void Scr_AddEntity(const GameEntity* ent) { Scr_AddEntityNum(ent->number, SCR_CLASS_ENTITY); }
