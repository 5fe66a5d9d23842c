// The game's answers to the client's dynamic entities: its hinge pool and
// the scriptables their "scriptableinst" entities belong to.
#include "game/g_dynent_hooks.h"

#include "effects/dynent/fx_dynent.h"
#include "game/g_client_services.h"
#include "game/g_hinge.h"

namespace {

// A dynamic entity's hinge definition begins with the pivot and the axis,
// which is all the pool reads of it.
static_assert(sizeof(HingeDef) <= sizeof(DynEntityHingeDef));

const FxDynEntGameHooks DYNENT_GAME_HOOKS = {
    .hingeCreate = [](const DynEntityHingeDef* def, const PhysPreset* preset, const float* centerOfMassOffset,
                      float angleDegrees) -> void* {
      return Hinge_Create(reinterpret_cast<const HingeDef*>(def), preset, centerOfMassOffset, angleDegrees);
    },
    .hingeAddImpulse = [](void* hinge, const float* point, const float* impulse) {
      Hinge_AddImpulse(static_cast<Hinge*>(hinge), point, impulse);
    },
    .hingeGetCenterOfMass = [](const void* hinge, float* out) {
      Hinge_GetCenterOfMass(static_cast<const Hinge*>(hinge), out);
    },
    .hingeGetRotation = [](const void* hinge, float* outQuat) {
      Hinge_GetRotation(static_cast<const Hinge*>(hinge), outQuat);
    },
    .hingeIsAtRest = [](const void* hinge) { return Hinge_IsAtRest(static_cast<const Hinge*>(hinge)); },
    .hingeUpdate = [](void* hinge, float dt) { Hinge_Update(static_cast<Hinge*>(hinge), dt); },
    .hingeFree = [](void* hinge) { Hinge_Free(static_cast<Hinge*>(hinge)); },
    .hingeClearAll = Hinge_ClearAll,
    .scriptableRegister = Scriptable_RegisterDynEnt,
    .scriptableDamage = Scriptable_Damage,
    .scriptableCastsShadow = Scriptable_CastsShadow,
};

}  // namespace

void G_InstallDynEntHooks() { DynEnt_SetGameHooks(&DYNENT_GAME_HOOKS); }
