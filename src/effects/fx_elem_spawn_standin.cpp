// The element spawner's least form, until element spawning is built: a new
// effect gets one element for each looping and one-shot definition that
// makes list elements, a sound definition plays its sound and a runner
// queues its child effect; new elements need no sorting yet.
#include "effects/fx_spawn.h"

namespace {

void spawnEach(FxSystem* system, FxEffect* effect, uint32_t handle, const FxOrientation* frame, int32_t msecBegin,
               int32_t first, int32_t count) {
  const FxEffectDef* def = effect->def;
  if (!def || !def->elemDefs) return;
  const int32_t total = FX_ElemDefCount(def);
  for (int32_t i = first; i < first + count && i < total; ++i) {
    const FxElemDef& elemDef = def->elemDefs[i];
    const int32_t seed = (effect->randomSeed + static_cast<int32_t>(elemDef.seedOffset)) % FX_RANDOM_SEED_LIMIT;
    if (elemDef.elemType == FX_ELEM_TYPE_SOUND) {
      FX_PlayElemSound(static_cast<int32_t>(system->localClientNum), effect, &elemDef, frame, seed, msecBegin);
    } else if (elemDef.elemType == FX_ELEM_TYPE_RUNNER) {
      FX_SpawnRunner(system, effect, handle, &elemDef, frame, seed, msecBegin);
    } else {
      const int32_t list = FX_ElemListOfType(elemDef.elemType);
      if (list >= 0) FX_AllocElem(system, effect, list, i, msecBegin);
    }
  }
}

}  // namespace

void FX_SpawnInitialLoopingElems(FxSystem* system, FxEffect* effect, uint32_t handle, const FxOrientation* frame,
                                 int32_t msecBegin) {
  if (effect->def) spawnEach(system, effect, handle, frame, msecBegin, 0, effect->def->elemDefCountLooping);
}

void FX_SpawnOneShotElems(FxSystem* system, FxEffect* effect, uint32_t handle, const FxOrientation* frame,
                          int32_t msecBegin) {
  if (effect->def)
    spawnEach(system, effect, handle, frame, msecBegin, effect->def->elemDefCountLooping,
              effect->def->elemDefCountOneShot);
}

void FX_SortNewElems(FxSystem*) {}
