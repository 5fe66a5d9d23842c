// Spawning the map's entities: the parser of the map entity text into
// key/value blocks, and the classname table that turns a block into an
// entity.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct GameEntity;

// The limits of one entity's block: key/value pairs and the bytes of their
// texts (terminators included). A block past either is broken content.
inline constexpr int32_t MAX_SPAWN_VARS = 64;
inline constexpr int32_t MAX_SPAWN_VARS_CHARS = 2048;
// Keys and values longer than this are cut by the text parser.
inline constexpr int32_t MAX_SPAWN_TOKEN_CHARS = 1024;

struct SpawnVar {
  ScrString key;      // lower-cased canonical string (one reference)
  const char* value;  // inside SpawnVars::text
};

// One entity's block of the map text.
struct SpawnVars {
  int32_t count;
  SpawnVar vars[MAX_SPAWN_VARS];
  int32_t textUsed;
  char text[MAX_SPAWN_VARS_CHARS];
};

// Starts again at the map's first entity (CM_GetEntityString).
void G_ResetSpawnVars();
// Reads the next entity's block into vars (releasing the keys it held);
// false after the last. A block that does not start with "{", ends early or
// passes a limit is the error code 1 "G_ParseSpawnVars: ..." naming it.
bool G_ParseSpawnVars(SpawnVars* vars);
// The value of a key (a canonical string, compared as is), or def.
const char* G_SpawnVarValue(const SpawnVars* vars, ScrString key, const char* def);
// The value of a key by text (lower-cased for the look-up), or def.
const char* G_SpawnVarString(const SpawnVars* vars, const char* key, const char* def);
// Releases the keys' references.
void G_ClearSpawnVars(SpawnVars* vars);

// Classnames with this prefix (any case) bind the next path node of the
// level's path data (Path_SpawnNode) instead of making an entity.
inline constexpr const char* PATH_NODE_CLASS_PREFIX = "node_";

// Turns one block into an entity by its classname (the map spawner): path
// nodes are routed as above and make no entity; the world's block
// ("worldspawn") fills the world's record; a classname of the table gets a
// fresh entity with the common keys (classname, targetname, target,
// spawnflags, origin, angles, health, model) and its kind's set-up, linked
// into the world; any other classname spawns nothing (null).
GameEntity* G_SpawnFromVars(const SpawnVars* vars);
// Gives an entity the kind its classname names in the classname table (as
// the map spawner does, with no keys of its own); false, the entity
// untouched, when the table has no row for it.
bool G_CallSpawnEntity(GameEntity* ent);
// Spawns every block of the map text, the spawning flag set meanwhile.
// Returns the number of entities spawned.
int32_t G_SpawnEntitiesFromString();

// The value of a key of the entity being spawned (G_SpawnFromVars), into
// *out; def (and false) when absent or when no entity is spawning.
bool G_SpawnString(const char* key, const char* def, const char** out);
// Copies every field of the entity field table from src to dest (strings
// take their own references).
void G_CopySpawnFields(GameEntity* dest, const GameEntity* src);
// Copies the script variables of src's script object into dest's (nothing
// when src has no object).
void G_CopyScriptVariables(const GameEntity* dest, const GameEntity* src);
// Records the entity's type in the per-entity type cache (after its type
// changed); the cache's entry of an entity number, 0 before any.
void G_CacheEntType(const GameEntity* ent);
uint8_t G_GetCachedEntType(uint32_t entnum);
