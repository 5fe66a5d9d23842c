// The client game's record of services for the effects system.
#include "effects/fx_client_hooks.h"

#include "core/hook_records.h"

namespace {

// Keeps one copy of the client game's function table, with every pointer null until a record is
// installed. Installing and reading go through the two functions at the end, and the registration
// record reaches the same object through its lambda.
FxClientGameHooks g_hooks{};

const HookRecordRegistration FX_CLIENT_GAME_HOOKS_RECORD{
    "FxClientGameHooks", [] { return hookRecord(&g_hooks); },
    HOOK_MEMBERS(FxClientGameHooks,
                 HOOK_NEEDED(entityOrientation),
                 HOOK_NEEDED(boneOrientation),
                 HOOK_NEEDED(entityOwner),
                 HOOK_NEEDED(currentTime),
                 HOOK_NEEDED(isBeforePreviousFrameTime),
                 HOOK_NEEDED(viewFov),
                 HOOK_NEEDED(effectTrace),
                 HOOK_NEEDED(elemTrace),
                 HOOK_NEEDED(evaluateTrajectory),
                 HOOK_NEEDED(playSoundAliasAt),
                 HOOK_NEEDED(queueSoundAliasAt),
                 HOOK_NEEDED(playSoundAliasByName),
                 HOOK_NEEDED(soundAliasFor),
                 HOOK_NEEDED(meleeDynEntSound),
                 HOOK_NEEDED(impactTables),
                 HOOK_NEEDED(surfaceEffects),
                 HOOK_NEEDED(stepEffectsPhysics),
                 HOOK_NEEDED(updateAfterEffects),
                 HOOK_NEEDED(updateAfterEffects2),
                 HOOK_NEEDED(mapLightExposure),
                 HOOK_NEEDED(particleTrace))};

}  // namespace

// Replaces the whole record, so a member left null in the new one does not keep its earlier
// function. Passing null clears them all.
void FX_SetClientGameHooks(const FxClientGameHooks* hooks) { g_hooks = hooks ? *hooks : FxClientGameHooks{}; }

// The reference is to the live record, so a holder sees later installs.
const FxClientGameHooks& FX_GetClientGameHooks() { return g_hooks; }
