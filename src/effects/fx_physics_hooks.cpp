// The physics engine's record of services for effect elements.
#include "effects/fx_physics_hooks.h"

#include "core/hook_records.h"

namespace {

// Keeps one copy of the physics services for the whole program, with each member null until a
// record is installed. The setter replaces that copy whole, while the getter and the registration
// both reach the same object, so callers test a pointer before they call through it.
FxPhysicsHooks g_hooks{};

// The list names every member of FxPhysicsHooks in declaration order; a member added there needs
// its entry here.
const HookRecordRegistration FX_PHYSICS_HOOKS_RECORD{
    "FxPhysicsHooks", [] { return hookRecord(&g_hooks); },
    HOOK_MEMBERS(FxPhysicsHooks,
                 HOOK_NEEDED(objCreate),
                 HOOK_NEEDED(objDestroy),
                 HOOK_NEEDED(objSetModelCollision),
                 HOOK_NEEDED(objSetAngularVelocity),
                 HOOK_NEEDED(objSetContactCallback),
                 HOOK_NEEDED(modelPhysPreset),
                 HOOK_NEEDED(objGetInterpolatedState),
                 HOOK_NEEDED(objGetLinearVelocity),
                 HOOK_NEEDED(queueRunToTime),
                 HOOK_NEEDED(jointDestroy),
                 HOOK_NEEDED(objSave),
                 HOOK_NEEDED(objLoad),
                 HOOK_NEEDED(objSetBoxCollision),
                 HOOK_NEEDED(objIsAsleep),
                 HOOK_NEEDED(objGetAngularVelocity),
                 HOOK_NEEDED(objSetLinearVelocity),
                 HOOK_NEEDED(hingeCreate),
                 HOOK_NEEDED(objSetGlassShape),
                 HOOK_NEEDED(objAddImpulse),
                 HOOK_NEEDED(objBulletImpact),
                 HOOK_NEEDED(objGetCenterOfMass),
                 HOOK_NEEDED(addExplosion),
                 HOOK_NEEDED(objSetCylinderCollision),
                 HOOK_NEEDED(objSetImpactCallback),
                 HOOK_NEEDED(objSetCollmapCollision))};

}  // namespace

// Nothing is merged: a member null in the new record also clears the one installed before.
void FX_SetPhysicsHooks(const FxPhysicsHooks* hooks) { g_hooks = hooks ? *hooks : FxPhysicsHooks{}; }

// The reference is to the live record, so a later install shows through it.
const FxPhysicsHooks& FX_GetPhysicsHooks() { return g_hooks; }
