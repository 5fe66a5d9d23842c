// The AI code's per-entity state and its contact tests against entities.
#include "game/ai/ai_entity.h"

#include "game/ai/actor.h"

#include <cmath>
#include <cstring>

#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_spawner.h"
#include "game/ai/ai_events.h"
#include "game/ai/ai_perception_dvars.h"
#include "game/ai/badplace.h"
#include "game/ai/corpse.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/ai/threat_bias.h"
#include "game/g_entity.h"

namespace {
// Slots are indexed by entity number, and all zeros is the empty state: sentient slot 0 and ring
// head 0 both mean none. That is why a memset and assigning AiEntityState{} are interchangeable
// here.
AiEntityState g_entityStates[MAX_GENTITIES];
}  // namespace

AiEntityState* AI_GetEntityState(uint32_t entnum) { return entnum < MAX_GENTITIES ? &g_entityStates[entnum] : nullptr; }

void AI_ClearEntityStates() { std::memset(g_entityStates, 0, sizeof(g_entityStates)); }

// Undoes what the entity did to shared AI data, then wipes its slot. The wipe comes last because
// the ring head and the flags decide which of the undo steps run.
void AI_EntityFreed(GameEntity* ent) {
  AiEntityState* st = AI_GetEntityState(ent->number);
  if (st == nullptr) return;
  if (st->disconnectHead) Path_ConnectEntityPaths(ent);
  if (st->flags & AI_ENT_BADPLACE_BRUSH) BadPlace_RemoveForEntity(ent);
  if (Sentient* s = Sentient_ForEntity(ent)) Sentient_Free(s);
  *st = AiEntityState{};
}

void AI_InstallEntityFreeHooks() {
  // Static, because the hooks are installed by address and the row has to outlive this call.
  static const GEntityFreeHooks row = [] {
    GEntityFreeHooks r{};
    r.restorePathLinks = [](GameEntity* ent) { Path_ConnectEntityPaths(ent); };
    r.sentientFree = [](Sentient* s) { Sentient_Free(s); };
    r.actorFree = Actor_Free;
    r.corpseRelease = Corpse_Release;
    r.removeEventListener = [](GameEntity* ent) { AIEvent_RemoveEntity(ent->number); };
    return r;
  }();
  G_SetEntityFreeHooks(&row);
}

bool AI_PointInEntity(const float* point, const GameEntity* ent) {
  float local[3];
  CM_PointToLocal(point, ent->currentOrigin, ent->currentAngles, local);
  // The point is already in the entity's local frame, so the model is tested without origin or
  // angles; nonzero contents mean inside.
  if (ent->collisionModel) return CM_PointContents(ent->collisionModel, local) != 0;
  for (int k = 0; k < 3; ++k)
    if (std::fabs(local[k] - ent->box.midPoint[k]) > ent->box.halfSize[k]) return false;
  return true;
}

bool AI_EntityTouchesEntity(const GameEntity* ent, const GameEntity* volume) {
  CmBounds box;
  std::memcpy(&box, &ent->box, sizeof(box));
  TraceResult tr;
  if (volume->collisionModel) {
    // Start and end are the same point, so nothing is swept: the trace reports whether the box
    // overlaps the model where it stands.
    const TraceOptions options{1, 0, 0, 0};
    CM_TransformedBoxTraceInit(&tr, ent->currentOrigin, ent->currentOrigin, &box, volume->collisionModel, 0xFFFFFFFFu,
                               volume->currentOrigin, volume->currentAngles, &options, nullptr);
    return tr.startSolid || tr.allSolid || tr.fraction < 1.0f;
  }
  // Two boxes: overlap of their world extents.
  for (int k = 0; k < 3; ++k) {
    const float a = ent->currentOrigin[k] + ent->box.midPoint[k];
    const float b = volume->currentOrigin[k] + volume->box.midPoint[k];
    // Rotation is ignored for both boxes. Faces that just meet count as touching: centres 10 apart
    // with half sizes 4 and 6 give 10 > 10, which is false, so this axis does not separate them.
    if (std::fabs(a - b) > ent->box.halfSize[k] + volume->box.halfSize[k]) return false;
  }
  return true;
}

void AI_InitLevel() {
  // Binding map nodes at spawn follows this setting.
  Dvar_RegisterBool("g_spawnai", true, DVAR_NO_CONFIG);
  Suppression_RegisterDvars();
  AI_RegisterEventDvars();
  Sentient_InitGame();
  Path_InitLevel();
}

void AI_LevelSpawned() {
  Path_ResolveNodeParentsOnce();
  Path_DisconnectAllEntityPaths();
  // Spawners stand on the ground the map gives them before anything spawns
  // from them.
  AI_DropSpawnersToGround();
}

void AI_ShutdownLevel() {
  Path_ShutdownLevel();
  Sentient_ClearAll();
  ThreatBias_Clear();
  // The registry may go after the game: nothing keeps pointing into it.
  AI_ForgetEventDvars();
  // Wiped after the path data and sentients are gone, so no ring head or sentient slot number
  // carries over into the next level.
  std::memset(g_entityStates, 0, sizeof(g_entityStates));
}
