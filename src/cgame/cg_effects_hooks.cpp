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
#include "cgame/hud/cg_hud.h"
#include "collision/cm_public.h"
#include <cstring>

#include "anim/dobj_pool.h"
#include "bgame/bg_trajectory.h"
#include "effects/fx_client_hooks.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_voice.h"

namespace {

// A bolted effect's owner: its client model, type and client. Entity
// numbers are not yet told apart by generation (0 always).
bool entityOwner(int32_t localClientNum, int32_t entityNum, FxEntityOwner* out) {
  *out = FxEntityOwner{nullptr, 0, 0, -1};
  const ClientEntity* cent = CG_GetEntityIfValid(localClientNum, entityNum, true);
  if (!cent) return false;
  out->obj = Com_GetClientDObj(entityNum, localClientNum);
  out->eType = cent->currentState.eType;
  out->clientNum = cent->currentState.clientByte;
  return true;
}

const SoundAliasList* soundAliasFor(const char* name) {
  return SND_AnyListenerActive() ? SND_FindAliasList(name) : nullptr;
}

// A spark's arc chord against the world and every client entity.
void particleTrace(int32_t, const float* start, const float* end, uint32_t contentMask, float* outFraction,
                   float* outNormal) {
  TraceResult trace{};
  CG_PointTrace(&trace, start, end, int32_t(ENTITYNUM_NONE), contentMask);
  *outFraction = trace.fraction;
  outNormal[0] = trace.normal[0], outNormal[1] = trace.normal[1], outNormal[2] = trace.normal[2];
}

// A moving element's sweep in the effects' own result record.
void elemTrace(int32_t, const float* start, const float* end, const float* mins, const float* maxs,
               uint32_t contentMask, FxElemTraceResult* out) {
  TraceResult trace{};
  CG_EffectTrace(&trace, start, end, mins, maxs, contentMask, int32_t(ENTITYNUM_NONE));
  out->fraction = trace.fraction;
  out->normal[0] = trace.normal[0], out->normal[1] = trace.normal[1], out->normal[2] = trace.normal[2];
  out->surfaceFlags = trace.surfaceFlags;
  out->startSolid = trace.startSolid;
  out->allSolid = trace.allSolid;
}

// An effect's trajectory as the game sent it (9 words).
void evaluateTrajectory(const uint32_t* words, int32_t time, float* outOrigin) {
  static_assert(sizeof(Trajectory) == 9 * sizeof(uint32_t));
  Trajectory tr;
  std::memcpy(&tr, words, sizeof(tr));
  BG_EvaluateTrajectory(&tr, time, outOrigin);
}

// The map-wide record of the collision map's volume table holds the
// exposure of the first effect frame.
bool CG_GetMapLightExposure(float* out) {
  uint32_t count = 0;
  const CollisionVolumeRecord* records = CM_GetCollisionVolumeRecords(&count);
  if (!records || count == 0) return false;
  *out = records[0].mapExposure;
  return true;
}

const FxClientGameHooks EFFECTS_HOOKS = {
    .entityOrientation = CG_GetEntityAxisAndOrigin,
    .boneOrientation = CG_GetDObjBoneOrientation,
    .entityOwner = entityOwner,
    .currentTime = CG_CurrentTime,
    .isBeforePreviousFrameTime = CG_IsTimeBeforeOldTime,
    .viewFov = CG_GetViewFov,
    .effectTrace = CG_EffectTrace,
    .elemTrace = elemTrace,
    .evaluateTrajectory = evaluateTrajectory,
    .playSoundAliasAt = CG_PlaySoundAliasIfCurrent,
    .queueSoundAliasAt = CG_QueueSoundAliasAt,
    .playSoundAliasByName = CG_PlaySoundAliasByName,
    .soundAliasFor = soundAliasFor,
    .meleeDynEntSound = [] { return cgMeleeDynEntSound; },
    .impactTables = CG_GetImpactTables,
    .surfaceEffects = CG_GetSurfaceEffects,
    .stepEffectsPhysics = CG_UpdatePlayerPhysicsBody,
    .updateAfterEffects = CG_UpdateAfterEffects,
    .updateAfterEffects2 = CG_UpdateAfterEffects2,
    .mapLightExposure = CG_GetMapLightExposure,
    .particleTrace = particleTrace,
};

}  // namespace

void CG_UpdateAfterEffects(int32_t) {}

void CG_InstallEffectsHooks() { FX_SetClientGameHooks(&EFFECTS_HOOKS); }

void CG_RemoveEffectsHooks() { FX_SetClientGameHooks(nullptr); }
