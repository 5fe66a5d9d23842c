// The client game's record of services for the effects system.
#include "cgame/cg_effects_hooks.h"

#include "cgame/cg_accessors.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_fov.h"
#include "cgame/cg_init.h"
#include "cgame/cg_public.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_world.h"
#include "effects/fx_client_hooks.h"

namespace {

const FxClientGameHooks EFFECTS_HOOKS = {
    .entityOrientation = CG_GetEntityAxisAndOrigin,
    .boneOrientation = CG_GetDObjBoneOrientation,
    // Entity generations and client models for bolts are not answered yet.
    .entityOwner = nullptr,
    .currentTime = CG_CurrentTime,
    .isBeforePreviousFrameTime = CG_IsTimeBeforeOldTime,
    .viewFov = CG_GetViewFov,
    .effectTrace = CG_EffectTrace,
    .playSoundAliasAt = CG_PlaySoundAliasIfCurrent,
    .queueSoundAliasAt = CG_QueueEffectSound,
    .playSoundAliasByName = CG_PlaySoundAliasByName,
    .meleeDynEntSound = [] { return cgMeleeDynEntSound; },
    .impactTables = CG_GetImpactTables,
    .surfaceEffects = CG_GetSurfaceEffects,
    .stepEffectsPhysics = CG_UpdatePlayerPhysicsBody,
    .updateAfterEffects = CG_UpdateAfterEffects,
};

}  // namespace

void CG_UpdateAfterEffects(int32_t) {}

void CG_InstallEffectsHooks() { FX_SetClientGameHooks(&EFFECTS_HOOKS); }

void CG_RemoveEffectsHooks() { FX_SetClientGameHooks(nullptr); }
