// The game's simulated entities and their bodies in the server's physics
// world (physics/engine/phys_game_objects.h).
#include "game/g_physics_object.h"

#include <cstring>

#include "anim/xmodel.h"
#include "bgame/bg_player_state.h"
#include "collision/cm_contents.h"
#include "core/memory/memfile.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "game/g_sentry.h"
#include "physics/engine/phys_game_objects.h"
#include "physics/engine/phys_world.h"

namespace {

// The bodies exist only while physics is up (its start-up to its
// shutdown); before and after, no entity gets one.
bool physicsUp() { return Phys_IsInitialized(); }

// The end of the save's list: no entity has this number.
constexpr uint16_t LIST_END = static_cast<uint16_t>(ENTITYNUM_NONE);

// Null both for an entity without a model index and for an index with no model loaded; callers
// treat the two alike.
const XModel* modelOf(const GameEntity* ent) { return ent->modelIndex ? G_GetCachedModel(ent->modelIndex) : nullptr; }

// The entity stands where its body is.
void takeBodyPose(GameEntity* ent) {
  float origin[3], angles[3];
  // Without a pose the entity keeps its place and angles.
  if (!physicsUp() || !Phys_GameObjPose(ent->physicsBody, origin, angles)) return;
  G_SetOrigin(ent, origin);
  G_SetAngle(ent, angles);
}

// The entity is no longer simulated: what a script's physics stop clears.
void leavePhysics(GameEntity* ent) {
  // The body is not destroyed here and the entity stays linked; G_ReadPhysicsObjects, whose old
  // bodies went with the replaced world, unlinks it itself.
  ent->physicsBody = 0;
  ent->physicsKind = 0;
  ent->contents &= ~CONTENTS_PHYSICS_OBJECT;
  ent->eFlags &= ~EF_PHYSICS_SIMULATED;
}

}  // namespace

bool G_EntityHasPhysicsPreset(const GameEntity* ent) {
  const XModel* model = modelOf(ent);
  return model && XModelGetPhysPreset(model);
}

bool G_CreateEntityPhysicsObject(GameEntity* ent) {
  const XModel* model = modelOf(ent);
  if (!model || !physicsUp()) return false;
  // The entity is written only once a body exists, so a failure leaves it unchanged. An earlier
  // handle would be overwritten, so a body already held must be dropped first.
  const uint64_t body = Phys_GameObjCreate(model, ent->currentOrigin, ent->currentAngles);
  if (!body) return false;
  ent->physicsBody = body;
  ent->physicsKind = PHYSICS_KIND_SIMULATED;
  return true;
}

void G_DestroyEntityPhysicsObject(GameEntity* ent) {
  // With physics down there is no body left to destroy, but the stale handle is still cleared. A
  // physicsKind other than PHYSICS_KIND_SIMULATED is kept.
  if (ent->physicsBody && physicsUp()) Phys_GameObjDestroy(ent->physicsBody);
  ent->physicsBody = 0;
  if (ent->physicsKind == PHYSICS_KIND_SIMULATED) ent->physicsKind = 0;
}

void G_UpdatePhysicsObjects() {
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (!ent->inUse || !ent->physicsBody) continue;
    takeBodyPose(ent);
    // Linking follows the pose, so the entity is linked where its body now stands.
    G_LinkEntity(ent);
  }
}

// ---- level saves ----------------------------------------------------------------------

void G_WritePhysicsObjects(MemFile* save) {
  // Entities are written in ascending number, an order G_ReadPhysicsObjects insists on. With
  // physics down the list is just its end mark.
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count; ++i) {
    const GameEntity* ent = G_GetEntity(i);
    if (!ent->inUse || !ent->physicsBody || !physicsUp()) continue;
    const XModel* model = modelOf(ent);
    const uint16_t number = ent->number;
    // The handle itself is not saved: the reader trades this number for a handle in the restored
    // world.
    const uint32_t body = Phys_GameObjSaveNumber(ent->physicsBody);
    MemFile_WriteData(save, sizeof(number), &number);
    MemFile_WriteData(save, sizeof(body), &body);
    MemFile_WriteData(save, sizeof(ent->contents), &ent->contents);
    MemFile_WriteString(save, model ? XModelGetName(model) : "");
  }
  MemFile_WriteData(save, sizeof(LIST_END), &LIST_END);
}

void G_ReadPhysicsObjects(MemFile* save) {
  // The spawned level's bodies were in the world the save replaced.
  const uint32_t count = G_GetEntityCount();
  // Every simulated entity is cleared before the list is read, so one the save does not list ends
  // up without a body.
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->physicsBody) {
      leavePhysics(ent);
      G_UnlinkEntity(ent);
    }
  }
  // Starting at -1 lets entity 0 be the first entry.
  int32_t last = -1;
  for (;;) {
    uint16_t number = LIST_END;
    MemFile_ReadData(save, sizeof(number), &number);
    // The failure test must come before the end test: number starts as LIST_END, so a failed read
    // could otherwise pass for a proper end of the list.
    if (save->failed) G_SaveError(0, "G_ReadPhysicsObjects: the save ends inside the physics entities");
    if (number == LIST_END) return;
    uint32_t body = 0, contents = 0;
    MemFile_ReadData(save, sizeof(body), &body);
    MemFile_ReadData(save, sizeof(contents), &contents);
    const char* name = MemFile_ReadString(save);
    if (save->failed) G_SaveError(0, "G_ReadPhysicsObjects: the save ends inside physics entity %u", number);
    // Numbers must rise strictly, so after entity 5 both another 5 and a 3 are refused. The range
    // is checked before the number is used to fetch an entity.
    if (number >= count || static_cast<int32_t>(number) <= last)
      G_SaveError(0, "G_ReadPhysicsObjects: physics entity %u out of order or range (%u entities)", number, count);
    last = number;
    GameEntity* ent = G_GetEntity(number);
    const XModel* model = ent->inUse ? modelOf(ent) : nullptr;
    if (!model || !name || std::strcmp(XModelGetName(model), name) != 0)
      G_SaveError(0, "G_ReadPhysicsObjects: entity %u of the loaded level is not the saved physics entity of model '%s'",
                  number, name ? name : "");
    const uint64_t handle = physicsUp() ? Phys_GameObjRestore(body, model) : 0;
    if (!handle) G_SaveError(0, "G_ReadPhysicsObjects: entity %u names body %u, which is not a free body", number, body);
    ent->physicsBody = handle;
    ent->physicsKind = PHYSICS_KIND_SIMULATED;
    ent->contents = contents;
    ent->eFlags |= EF_PHYSICS_SIMULATED;
    // The list holds no pose; the restored body supplies it, so the handle must be stored before
    // this call.
    takeBodyPose(ent);
    G_LinkEntity(ent);
  }
}
