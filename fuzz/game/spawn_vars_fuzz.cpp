// The map entity text from random input.
//
// Input: the text of the map's entities (the map itself is empty).
//
// Every text must parse without a crash or an overrun (or end in the
// engine's error): each block read keeps its limits, every value lies
// inside the block's text buffer and ends there, every key is a lower-case
// string the block finds its value by; spawning the blocks leaves every
// entity below the world's number, and once the blocks and entities are
// let go no script string is left behind.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "collision/cm_public.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "fuzz_engine.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_models.h"
#include "game/g_spawn.h"
#include "script/scr_memorytree.h"
#include "script/scr_stringlist.h"

namespace {

std::string g_text;
char g_emptyText[1];
CollisionMap g_map;
MapEnts g_ents;
SpawnVars g_vars;

void checkBlock(const SpawnVars& vars) {
  if (vars.count < 0 || vars.count > MAX_SPAWN_VARS) std::abort();
  if (vars.textUsed < 0 || vars.textUsed > MAX_SPAWN_VARS_CHARS) std::abort();
  for (int32_t i = 0; i < vars.count; ++i) {
    const SpawnVar& v = vars.vars[i];
    if (v.value < vars.text || v.value >= vars.text + vars.textUsed) std::abort();
    if (!std::memchr(v.value, 0, static_cast<size_t>(vars.text + vars.textUsed - v.value))) std::abort();
    const char* key = ScrString_GetText(v.key);
    if (!key) std::abort();
    for (const char* c = key; *c; ++c)
      if (std::isupper(static_cast<unsigned char>(*c))) std::abort();
    // The first pair of that key answers.
    const char* found = G_SpawnVarValue(&vars, v.key, nullptr);
    if (!found) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint32_t freeUnits = [] {
    FuzzEngine_Start();
    ScrString_Init();
    Com_InitParseSessions();
    G_InitEntities();
    // An empty map whose entity text is the input.
    g_map.name = "fuzz";
    g_ents.name = "fuzz";
    g_ents.entityString = g_emptyText;
    g_map.mapEnts = &g_ents;
    CM_InstallCollisionMap(&g_map);
    return MT_GetFreeUnitCount();
  }();
  g_text.assign(reinterpret_cast<const char*>(data), size);
  g_ents.entityString = g_text.data();
  g_ents.entityStringLength = static_cast<int32_t>(g_text.size() + 1);

  G_ResetSpawnVars();
  try {
    while (G_ParseSpawnVars(&g_vars)) checkBlock(g_vars);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    Com_ResetParseSessions();
  }
  G_ClearSpawnVars(&g_vars);
  try {
    G_SpawnEntitiesFromString();
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    Com_ResetParseSessions();
  }
  if (G_IsSpawning()) std::abort();
  if (G_GetEntityCount() > ENTITYNUM_WORLD) std::abort();
  G_InitEntities();
  // Models the blocks named stay registered until the level ends, as here.
  G_ResetModels();
  if (MT_GetFreeUnitCount() != freeUnits) std::abort();  // a block or entity kept a string
  return 0;
}
