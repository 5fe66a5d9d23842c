#include "anim/dobj_physics_hooks.h"

namespace {
DObjPhysicsHooks g_physicsHooks;
}  // namespace

void DObjSetPhysicsHooks(const DObjPhysicsHooks* hooks) { g_physicsHooks = hooks ? *hooks : DObjPhysicsHooks{}; }
const DObjPhysicsHooks& DObjGetPhysicsHooks() { return g_physicsHooks; }
