// The owners' rows, kept by value. They are installed on the main thread at
// start-up while the database thread may already be loading, so each is
// read as a copy taken under the rows' lock.
#include "core/hook_records.h"
#include "database/db_owner_hooks.h"

#include <mutex>

namespace {
std::mutex g_lock;
DBCollisionHooks g_collision;
DBScriptedAnimHooks g_scriptedAnims;
DBScriptableHooks g_scriptables;

template <typename Row>
void store(Row& into, const Row* row) {
  std::lock_guard<std::mutex> hold(g_lock);
  into = row ? *row : Row{};
}

template <typename Row>
Row load(const Row& from) {
  std::lock_guard<std::mutex> hold(g_lock);
  return from;
}
}  // namespace

void DB_SetCollisionHooks(const DBCollisionHooks* hooks) { store(g_collision, hooks); }
DBCollisionHooks DB_GetCollisionHooks() { return load(g_collision); }

void DB_SetScriptedAnimHooks(const DBScriptedAnimHooks* hooks) { store(g_scriptedAnims, hooks); }

namespace {
const HookRecordRegistration DB_COLLISION_HOOKS_RECORD{
    "DBCollisionHooks", [] { return hookRecord(&g_collision); },
    HOOK_MEMBERS(DBCollisionHooks,
                 HOOK_NEEDED(globalCollisionTables),
                 HOOK_NEEDED(clearMap))};
const HookRecordRegistration DB_SCRIPTABLE_HOOKS_RECORD{
    "DBScriptableHooks", [] { return hookRecord(&g_scriptables); },
    HOOK_MEMBERS(DBScriptableHooks,
                 HOOK_NEEDED(buildRuntimeTables),
                 HOOK_NEEDED(clearRuntimeTables))};
const HookRecordRegistration DB_SCRIPTED_ANIM_HOOKS_RECORD{
    "DBScriptedAnimHooks", [] { return hookRecord(&g_scriptedAnims); },
    HOOK_MEMBERS(DBScriptedAnimHooks,
                 HOOK_NEEDED(registerParts),
                 HOOK_NEEDED(unregisterParts))};
}  // namespace
DBScriptedAnimHooks DB_GetScriptedAnimHooks() { return load(g_scriptedAnims); }

void DB_SetScriptableHooks(const DBScriptableHooks* hooks) { store(g_scriptables, hooks); }
DBScriptableHooks DB_GetScriptableHooks() { return load(g_scriptables); }
