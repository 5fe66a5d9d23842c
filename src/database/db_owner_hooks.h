// What the record loaders and the asset release ask of the subsystems above
// the database: one row per family, each installed by its owner when it
// starts. A missing row (or member) does nothing; its assets then load and
// go as plain records.
#pragma once

struct ColMap;
struct XAnim;

// The collision model (CM_InstallDatabaseHooks, run by CM_Init).
struct DBCollisionHooks {
  // Where a loaded "col_map_sp" record's geometry pointers point: the
  // collision model's own copy of the map's tables.
  void* globalCollisionTables;
  // A "col_map_sp" asset is released.
  void (*clearMap)(ColMap* record);
};
void DB_SetCollisionHooks(const DBCollisionHooks* hooks);  // null: none
DBCollisionHooks DB_GetCollisionHooks();

// The shared game code's scripted view-model animations
// (BG_InstallDatabaseHooks, run by G_Init and the client game's map start): an "xanim" asset
// joins them as it loads and leaves them when released.
struct DBScriptedAnimHooks {
  void (*registerParts)(XAnim* anim);
  void (*unregisterParts)(const XAnim* anim);
};
void DB_SetScriptedAnimHooks(const DBScriptedAnimHooks* hooks);  // null: none
DBScriptedAnimHooks DB_GetScriptedAnimHooks();

// The server game's scriptable definitions (G_InstallDatabaseHooks, run by
// G_Init): their run-time copies are rebuilt after a load added a collision
// map and forgotten when the collision map is released.
struct DBScriptableHooks {
  void (*buildRuntimeTables)();
  void (*clearRuntimeTables)();
};
void DB_SetScriptableHooks(const DBScriptableHooks* hooks);  // null: none
DBScriptableHooks DB_GetScriptableHooks();
