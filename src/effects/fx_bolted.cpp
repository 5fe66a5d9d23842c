// Effects bolted to an entity: the client game's plays on a tag and the
// stops and kills that end them. A play that follows its bone keeps a bolt
// and moves with the bone every update (FX_UpdateEffectBolt); the stops and
// kills of a tag go through the frame's stop-on-tag list, so that they reach
// effects whose requests are still queued; a stop of every effect on an
// entity happens at once, for callers about to free the entity's model.
#include <atomic>

#include "effects/fx_frame.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "renderer/r_public.h"

namespace {

constinit std::atomic<FxBoltedCallObserver> g_observer{nullptr};

void observe(const FxBoltedCall& call) {
  if (const FxBoltedCallObserver o = g_observer.load(std::memory_order_acquire)) o(call);
}

FxSystem* initialisedSystem(int32_t localClientNum) {
  FxSystem* system = FX_GetSystem(localClientNum);
  return system && (system->flags & FX_SYSTEM_INITIALISED) ? system : nullptr;
}

}  // namespace

void FX_SetBoltedCallObserver(FxBoltedCallObserver observer) {
  g_observer.store(observer, std::memory_order_release);
}

void FX_PlayBoltedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, int32_t entityNum,
                         uint32_t boneIndex, bool killOnLoss) {
  observe({FX_BOLTED_PLAY, localClientNum, def, msecBegin, entityNum, boneIndex, 0});
  FX_PlayBoltedEffectEx(localClientNum, def, msecBegin, entityNum, boneIndex, FX_SPAWN_NO_OWNER,
                        FX_SPAWN_NO_OWNER_SLOT, killOnLoss);
}

void FX_StopBoltedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, uint32_t bone) {
  observe({FX_BOLTED_STOP, localClientNum, def, 0, entityNum, bone, 0});
  if (def && entityNum >= 0) FX_StopEffectOnTag(localClientNum, def, entityNum, bone);
}

void FX_KillBoltedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, uint32_t bone) {
  observe({FX_BOLTED_KILL, localClientNum, def, 0, entityNum, bone, 0});
  if (def && entityNum >= 0) FX_KillEffectOnTag(localClientNum, def, entityNum, bone);
}

int32_t FX_StopEntityEffect(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, int32_t data) {
  observe({FX_BOLTED_STOP_ENTITY, localClientNum, def, 0, entityNum, 0, data});
  FxSystem* system = initialisedSystem(localClientNum);
  if (!system || entityNum < 0 || static_cast<uint32_t>(entityNum) >= FX_SPAWN_NO_ENTITY) return 0;
  FX_WriteLockHelpingPasses(system);
  int32_t stopped = 0;
  for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
    FxEffect* effect = FX_EffectFromHandle(system, system->effectRing[pos % FX_EFFECT_LIMIT]);
    if (!effect || !(effect->status & FX_STATUS_REF_COUNT_MASK) || effect->boltIndex >= FX_BOLT_LIMIT) continue;
    if (def && effect->def != def) continue;
    if ((system->bolts[effect->boltIndex].packed & FX_BOLT_ENTITY_MASK) != static_cast<uint32_t>(entityNum))
      continue;
    // Stopped once: an effect already stopping has nothing left to end.
    if (effect->effectFlags & FX_EFFECT_STOPPING) continue;
    FX_MarkEffectStopping(system, effect);
    FX_StopEffect(system, effect);
    ++stopped;
  }
  FX_WriteUnlock(system->lockWord);
  return stopped;
}
