// The server world's links: packed bounds, the absolute box by solid type
// and angles, the sector link (widened for entities whose hit boxes reach
// past their box) and the physics proxy of model entities; brush-model
// bounds; and the rows the collision model and the game call through.
#include "server/sv_world.h"

#include <algorithm>
#include <cmath>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_trajectory.h"
#include "core/error.h"
#include "core/math/math_quat.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "script/scr_stringlist.h"
#include "server/sv_client.h"
#include "server/sv_configstrings.h"
#include "server/sv_coop_frame.h"
#include "server/sv_coop_stats.h"
#include "server/sv_game_services.h"
#include "server/sv_public.h"
#include "server/sv_sync.h"

static_assert(CM_MAX_ENTITY_LINKS <= int32_t(MAX_GENTITIES), "every linked entity has a game entity");

namespace {

// The sector box of an actor whose hit volumes are tested: its origin
// +- this on x and y, whatever its own box.
constexpr float ACTOR_HITBOX_LINK_HALF = SV_ACTOR_HITBOX_HALF_XY;

// Packed-bounds fields hold a byte; 0 would read as "no box".
uint32_t packField(float value) {
  int32_t v = int32_t(value);
  if (v > 255) v = 255;
  if (v < 2) v = 1;
  return uint32_t(v);
}

uint32_t packedBounds(const GameEntity* ent) {
  // Model entities and brush movers are linked by their model, not a box.
  if (ent->solid == SOLID_MODEL) return SV_PACKED_BOUNDS_MODEL;
  if (ent->solid == SOLID_BRUSHMODEL && ent->s.modelWord == ES_MODEL_WORD_BRUSH) return SV_PACKED_BOUNDS_MODEL;
  if (!(ent->contents & SV_PACKED_BOUNDS_CONTENTS)) return 0;
  const bounds& b = ent->box;
  const uint32_t x = packField(b.halfSize[0]);
  const uint32_t zd = packField(b.midPoint[2] - b.halfSize[2] + 1.0f);
  const uint32_t zu = packField(b.midPoint[2] + b.halfSize[2] + 32.0f);
  return x | zd << 8 | zu << 16;
}

void absoluteBox(GameEntity* ent) {
  const float* origin = ent->currentOrigin;
  const float* angles = ent->currentAngles;
  const bounds& b = ent->box;
  if (ent->solid == SOLID_BOX || (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f)) {
    for (int i = 0; i < 3; ++i) {
      ent->absMidPoint[i] = origin[i] + b.midPoint[i];
      ent->absHalfSize[i] = b.halfSize[i];
    }
  } else if (angles[0] != 0.0f || angles[2] != 0.0f) {
    // Any turn: a cube around the origin that holds the box however turned.
    float reach[3];
    for (int i = 0; i < 3; ++i) reach[i] = std::fabs(b.midPoint[i]) + b.halfSize[i];
    const float radius = std::sqrt(reach[0] * reach[0] + reach[1] * reach[1] + reach[2] * reach[2]);
    for (int i = 0; i < 3; ++i) {
      ent->absMidPoint[i] = origin[i];
      ent->absHalfSize[i] = radius;
    }
  } else {
    // A yaw alone turns the box about z: a square of its 2D reach, z kept.
    const float rx = std::fabs(b.midPoint[0]) + b.halfSize[0];
    const float ry = std::fabs(b.midPoint[1]) + b.halfSize[1];
    const float radius = std::sqrt(rx * rx + ry * ry);
    ent->absMidPoint[0] = origin[0];
    ent->absMidPoint[1] = origin[1];
    ent->absMidPoint[2] = origin[2] + b.midPoint[2];
    ent->absHalfSize[0] = radius;
    ent->absHalfSize[1] = radius;
    ent->absHalfSize[2] = b.halfSize[2];
  }
  // A margin so that touching boxes still meet in the area queries.
  for (float& h : ent->absHalfSize) h += 1.0f;
}

uint32_t modelLinkContents(const GameEntity* ent) {
  if ((ent->solid == SOLID_MODEL || ent->solid == SOLID_BRUSHMODEL) && ent->collisionModel != 0 &&
      CM_IsModelIndexValid(ent->collisionModel))
    return CM_GetModelContents(ent->collisionModel);
  return 0xFFFFFFFFu;
}

void destroyPhysicsProxy(const GameEntity* ent) {
  if (Phys_WorldExists(PHYS_ID_SERVER)) Phys_EntityObjDestroy(PHYS_ID_SERVER, ent->number);
}

// Pitch, yaw and roll rates (degrees per second) at the given angles as an
// angular velocity in radians per second about the world's axes: the roll
// turns about the entity's forward axis, the pitch about its yawed right
// axis, the yaw about z.
void angularVelocity(const float* angles, const float* rates, float* out) {
  constexpr float DEG2RAD = 0.017453292f;
  const float yaw = angles[1] * DEG2RAD, pitch = angles[0] * DEG2RAD;
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const float forward[3] = {cp * cy, cp * sy, -sp};
  const float left[3] = {-sy, cy, 0.0f};
  for (int i = 0; i < 3; ++i)
    out[i] = (rates[2] * forward[i] + rates[0] * left[i] + (i == 2 ? rates[1] : 0.0f)) * DEG2RAD;
}

}  // namespace

void SV_LinkPhysicsObject(GameEntity* ent) {
  // A script model the physics system moves has its own body, not a proxy.
  const bool keeps = ent->solid == SOLID_MODEL &&
                     ((ent->eType == SV_PHYSICS_ENTITY_TYPE_A && !ent->physicsBody) ||
                      ent->eType == SV_PHYSICS_ENTITY_TYPE_B);
  if (!keeps || ent->collisionModel == 0 || !(ent->contents & SV_PHYSICS_PROXY_CONTENTS)) {
    destroyPhysicsProxy(ent);
    return;
  }
  if (!Phys_WorldExists(PHYS_ID_SERVER)) return;
  float quat[4];
  AnglesToQuat(ent->currentAngles, quat);
  float velocity[3] = {}, spin[3] = {};
  const int32_t time = G_GetTime();
  BG_EvaluateTrajectoryDelta(&ent->pos, time, velocity);
  float rates[3] = {};
  BG_EvaluateTrajectoryDelta(&ent->apos, time, rates);
  angularVelocity(ent->currentAngles, rates, spin);
  Phys_EntityObjSetBrushModel(PHYS_ID_SERVER, ent->number, ent->currentOrigin, quat, velocity, spin,
                              uint16_t(ent->collisionModel), 0xFFFFFFFFu, ent->contents);
}

void SV_LinkEntity(GameEntity* ent) {
  ent->packedBounds = packedBounds(ent);
  // The client links a packed box by the snapshot's copy of it.
  if (ent->packedBounds != SV_PACKED_BOUNDS_MODEL) ent->s.modelWord = ent->packedBounds;
  absoluteBox(ent);
  ent->linkFlags |= ENT_LINKED;
  if (ent->number >= CM_MAX_ENTITY_LINKS) return;
  CmSectorLink* link = CM_GetEntityLink(ent->number);
  if (!ent->contents) {
    destroyPhysicsProxy(ent);
    CM_UnlinkEntity(link);
    return;
  }
  SV_LinkPhysicsObject(ent);
  const uint32_t linkContents = modelLinkContents(ent);

  float mins[2], maxs[2];
  const DObj* obj = Com_GetServerDObj(ent->number);
  if (obj && (ent->svFlags & (SVF_ACTOR_HITBOXES | SVF_MODEL_HITBOXES))) {
    // Hit boxes reach as far as the model's pose does, not only the box.
    const float reach = (ent->svFlags & SVF_ACTOR_HITBOXES) && !(ent->svFlags & SVF_RADIUS_BOX)
                            ? ACTOR_HITBOX_LINK_HALF
                            : DObjGetRadius(obj);
    for (int i = 0; i < 2; ++i) {
      mins[i] = ent->currentOrigin[i] - reach;
      maxs[i] = ent->currentOrigin[i] + reach;
    }
  } else {
    for (int i = 0; i < 2; ++i) {
      mins[i] = ent->absMidPoint[i] - ent->absHalfSize[i];
      maxs[i] = ent->absMidPoint[i] + ent->absHalfSize[i];
    }
  }
  const float minsZ[3] = {mins[0], mins[1], 0.0f}, maxsZ[3] = {maxs[0], maxs[1], 0.0f};
  CM_LinkEntity(link, minsZ, maxsZ, linkContents);
}

void SV_UnlinkEntity(GameEntity* ent) {
  ent->linkFlags &= uint8_t(~ENT_LINKED);
  destroyPhysicsProxy(ent);
  if (ent->number < CM_MAX_ENTITY_LINKS) CM_UnlinkEntity(CM_GetEntityLink(ent->number));
}

bool SV_SetBrushModel(GameEntity* ent) {
  if (ent->collisionModel == 0 || !CM_IsModelIndexValid(ent->collisionModel)) {
    const char* name = ent->classname ? ScrString_GetText(ent->classname) : "";
    Com_Error(ERR_DROP, "Invalid brush model assigned to entity [%s]\n", name);
    return false;
  }
  return SV_SetModelBounds(ent);
}

bool SV_SetModelBounds(GameEntity* ent) {
  float b[6];
  CM_GetModelBounds(ent->collisionModel, b);
  for (int i = 0; i < 3; ++i) {
    ent->box.midPoint[i] = b[i];
    ent->box.halfSize[i] = b[3 + i];
  }
  ent->contents = CM_GetModelContents(ent->collisionModel);
  SV_LinkEntity(ent);
  return true;
}

void SV_InstallCollisionHooks() {
  CmEntityHooks hooks{};
  hooks.contents = [](uint16_t entnum) { return G_GetEntity(entnum)->contents; };
  hooks.absBox = [](uint16_t entnum, float* midPoint, float* halfSize) {
    const GameEntity* ent = G_GetEntity(entnum);
    for (int i = 0; i < 3; ++i) {
      midPoint[i] = ent->absMidPoint[i];
      halfSize[i] = ent->absHalfSize[i];
    }
  };
  hooks.clipMoveToEntity = SV_ClipToEntity;
  hooks.clipMoveToEntityModel = SV_ClipToEntityHitboxes;
  hooks.pointSightTraceToEntity = SV_SightToEntityHitboxes;
  hooks.sightTraceToEntity = SV_SightToEntityCallback;
  CM_SetEntityHooks(&hooks);
}

void SV_InstallGameHooks() {
  GServerHooks hooks{};
  hooks.linkEntity = SV_LinkEntity;
  hooks.sendServerCommand = SV_GameSendServerCommand;
  hooks.trace = SV_Trace;
  hooks.tracePassed = SV_TracePassed;
  hooks.unlinkEntity = SV_UnlinkEntity;
  hooks.setConfigstring = SV_SetConfigstring;
  hooks.getConfigstring = SV_GetConfigstring;
  hooks.queueSave = SV_QueueSave;
  hooks.entityContact = SV_EntityContact;
  hooks.entityContactPoint = SV_EntityContactPoint;
  hooks.sightTrace = SV_SightTrace;
  hooks.fxVisibility = SV_FxVisibility;
  hooks.syncCheckAddString = [](const char* text) { SV_SyncHashString(text, __FILE__, __LINE__); };
  hooks.persistentData = SV_GetClientPlayerData;
  hooks.persistentDirtyMask = SV_GetClientPlayerDataDirtyBits;
  hooks.persistentDataChanged = SV_MarkClientPlayerDataDirty;
  hooks.persistentStatsGroups = [](int32_t clientNum) -> uint8_t {
    const ServerClient* client = SV_GetClient(clientNum);
    return client ? client->playerDataGroups : 0;
  };
  hooks.clientConnected = [](int32_t clientNum) {
    const ServerClient* client = SV_GetClient(clientNum);
    return client && client->state != SV_CLIENT_FREE;
  };
  G_SetServerHooks(&hooks);
}
