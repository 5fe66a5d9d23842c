// What ragdolls ask of an owner's animated model and of the client game that
// places it: the model instance of an entity, bone lookups by canonical
// name, base-pose matrices, the computed skeleton, the bone-write claim, the
// entity's placement and its client flags. Every call goes through one table
// so the skeleton side can change under it; tests may install their own.
//
// Skeleton matrices (calcSkel) are world poses minus the client game's
// skeleton origin, the layout of DObjAnimMat.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct DObj;
struct DObjAnimMat;

// The client flag of an entity whose ragdoll root started inside solid.
inline constexpr uint32_t RAGDOLL_ENTITY_FLAG_STUCK = 0x20000;

struct RagdollSkelHooks {
  // The entity's client model instance, or null.
  DObj* (*getDObj)(int32_t entityNum, int32_t localClientNum);
  void (*lock)(DObj* obj);
  void (*unlock)(DObj* obj);
  // True with the bone's index (below 255) in *outBone.
  bool (*getBoneIndex)(const DObj* obj, ScrString name, uint8_t* outBone);
  // The bone's base pose in model space.
  void (*getBaseBoneMatrix)(const DObj* obj, int32_t bone, DObjAnimMat* out);
  // The skeleton for at least the bones of the eight-word mask, or null
  // when it cannot be computed. Valid until the next call.
  const DObjAnimMat* (*calcSkel)(int32_t localClientNum, int32_t entityNum, DObj* obj, const uint32_t* mask);
  // True when the bone is not in the mask, or is and no writer wrote it yet
  // (it is then marked written).
  bool (*claimBone)(DObj* obj, const uint32_t* mask, int32_t bone);
  // The entity's origin and angles (degrees); false for no entity.
  bool (*getEntityPlacement)(int32_t localClientNum, int32_t entityNum, float* origin, float* angles);
  // Sets flags on the entity's client record.
  void (*addEntityFlags)(int32_t localClientNum, int32_t entityNum, uint32_t flags);
  // The client game's skeleton origin and bone-matrix origin.
  void (*getSkelOrigin)(float* out);
  void (*getBoneMatrixOrigin)(float* out);
};

// The engine's table: the model code and the client game.
const RagdollSkelHooks* Ragdoll_GetDefaultSkelHooks();
// null restores the engine's table.
void Ragdoll_SetSkelHooks(const RagdollSkelHooks* hooks);
const RagdollSkelHooks* Ragdoll_GetSkelHooks();
