/*
 * Holds the single row of physics callbacks that the DObj pool reads on each create and free, and
 * registers it as a hook record.
 */
#include "anim/dobj_physics_hooks.h"
#include "core/hook_records.h"

namespace {
DObjPhysicsHooks g_physicsHooks;
}  // namespace

// Copies the row, so the caller's struct need not outlive the call; null stores all-null members,
// which physicsCreate and physicsFree skip.
void DObjSetPhysicsHooks(const DObjPhysicsHooks* hooks) { g_physicsHooks = hooks ? *hooks : DObjPhysicsHooks{}; }

namespace {
const HookRecordRegistration DOBJ_PHYSICS_HOOKS_RECORD{
    "DObjPhysicsHooks", [] { return hookRecord(&g_physicsHooks); },
    HOOK_MEMBERS(DObjPhysicsHooks,
                 HOOK_NEEDED(create),
                 HOOK_NEEDED(free),
                 HOOK_NEEDED(getBoneMask),
                 HOOK_NEEDED(update))};
}  // namespace
const DObjPhysicsHooks& DObjGetPhysicsHooks() { return g_physicsHooks; }
