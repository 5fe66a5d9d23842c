// The server world's entity linking, as much of it as the shared game code
// needs: the absolute box and the link into the entity sectors.
#include "core/calllog.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "server/sv_game_services.h"
#include "server/sv_public.h"
#include "server/sv_world.h"

// Rebuilds the absolute box from the current origin without applying rotation: on one axis, origin
// 100, midpoint 4 and half size 16 give 104, with bounds 88 to 120.
void SV_LinkEntity(GameEntity* ent) {
  CallLog_Recordf("SV_LinkEntity %u", uint32_t(ent->number));
  float mins[3], maxs[3];
  for (int i = 0; i < 3; ++i) {
    ent->absMidPoint[i] = ent->currentOrigin[i] + ent->box.midPoint[i];
    ent->absHalfSize[i] = ent->box.halfSize[i];
    mins[i] = ent->absMidPoint[i] - ent->absHalfSize[i];
    maxs[i] = ent->absMidPoint[i] + ent->absHalfSize[i];
  }
  // Set before the range check, so an entity numbered past the link table still counts as linked,
  // with its box updated.
  ent->linkFlags |= ENT_LINKED;
  if (ent->number >= CM_MAX_ENTITY_LINKS) return;
  // Without a collision model, nonzero contents widen to all 32 bits (1 links as 0xFFFFFFFF); zero
  // stays zero.
  const uint32_t linkContents = ent->collisionModel ? ent->contents : (ent->contents ? 0xFFFFFFFFu : 0u);
  CM_LinkEntity(CM_GetEntityLink(ent->number), mins, maxs, linkContents);
}

static_assert(CM_MAX_ENTITY_LINKS <= int32_t(MAX_GENTITIES), "every linked entity has a game entity");

void SV_InstallCollisionHooks() {
  CmEntityHooks hooks{};
  hooks.contents = [](uint16_t entnum) { return G_GetEntity(entnum)->contents; };
  // Answers with the box stored at the last link; a changed origin shows here only after
  // SV_LinkEntity runs again.
  hooks.absBox = [](uint16_t entnum, float* midPoint, float* halfSize) {
    const GameEntity* ent = G_GetEntity(entnum);
    for (int i = 0; i < 3; ++i) {
      midPoint[i] = ent->absMidPoint[i];
      halfSize[i] = ent->absHalfSize[i];
    }
  };
  hooks.clipMoveToEntity = SV_ClipMoveToEntity;
  hooks.clipMoveToEntityModel = SV_ClipMoveToEntityModel;
  hooks.pointSightTraceToEntity = SV_PointSightTraceToEntity;
  hooks.sightTraceToEntity = SV_SightTraceToEntity;
  CM_SetEntityHooks(&hooks);
}

// SV_Init calls this before it reads the row back and adds the sync, culled sound and player count
// entries, which this row leaves null.
void SV_InstallGameHooks() {
  GServerHooks hooks{};
  hooks.linkEntity = SV_LinkEntity;
  hooks.unlinkEntity = SV_UnlinkEntity;
  hooks.sendServerCommand = SV_GameSendServerCommand;
  hooks.setConfigstring = SV_SetConfigstring;
  hooks.getConfigstring = SV_GetConfigstring;
  hooks.queueSave = SV_QueueSave;
  hooks.entityContact = SV_EntityContact;
  hooks.entityContactPoint = SV_EntityContactPoint;
  hooks.sightTrace = SV_SightTrace;
  hooks.fxVisibility = SV_FxVisibility;
  hooks.syncCheckAddString = SyncCheck_AddString;
  hooks.persistentData = SV_GetClientPersistentData;
  hooks.persistentDirtyMask = SV_GetClientPersistentDirtyMask;
  G_SetServerHooks(&hooks);
}
