// The game's effect entities: the records the snapshot sends and the effect
// each one holds once the effect system created it.
#include "effects/fx_system.h"
#include "game/g_snapshot.h"

namespace {

GameFxEntity g_fxEntities[G_MAX_FX_ENTITIES];

}  // namespace

const GameFxEntity* G_GetFxEntity(int32_t i) {
  if (i < 0 || i >= G_MAX_FX_ENTITIES) return nullptr;
  return &g_fxEntities[i];
}

GameFxEntity* G_GetFxEntityRecords() { return g_fxEntities; }

void G_ReleaseFxEntityEffects(int32_t localClientNum) {
  FxSystem* system = FX_GetSystem(localClientNum);
  for (GameFxEntity& record : g_fxEntities) {
    if (!record.link.effect) continue;
    if (system) FX_ReleaseEffect(system, record.link.effect);
    record.link.effect = nullptr;
  }
}

void G_InstallFxEntityHooks() { FX_SetGameEntityRecords(g_fxEntities, G_ReleaseFxEntityEffects); }
