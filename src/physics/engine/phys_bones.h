// Physics bones of animated models. A model can carry physics bones: bones
// simulated as bodies (hanging cables, antennas, loose parts) or animated
// bones that act as kinematic anchors for the simulated ones. Every client
// DObj whose models have physics bones takes one of 100 records, and record
// n owns the private physics world PHYS_ID_MODEL_FIRST + n, with one body
// per physics bone, joints to the parent bodies and the local player's
// capsule. Each skeleton computation of the DObj drives the kinematic
// bodies toward the animated pose, runs the world to the client physics
// time, and writes the simulated bodies' poses back into the bone matrices,
// dragging the ordinary bones that hang from them along.
//
// What the skeleton computation (anim) must do for a DObj with a record:
//   1. DObjPhysics_GetBoneMask: when the bones it is asked for meet the mask,
//      it computes the bones of the mask as well;
//   2. once those bones' animated matrices are in obj->skel.mat (relative to
//      the client's render origin), call DObjPhysics_Update(obj) under the
//      DObj's lock; it overwrites the simulated bones and their followers.
//
// Limits: at most DOBJ_PHYS_MAX_BODIES physics bones over one DObj, and
// joint axis codes 0-5. A DObj beyond them gets no record (with a warning);
// so does one whose physics bones name bones or parents its models lack.
#pragma once

#include <cstdint>

#include "physics/engine/phys_joint.h"
#include "physics/engine/phys_object.h"

struct DObj;
struct PhysPreset;

inline constexpr int32_t DOBJ_PHYS_RECORD_COUNT = PHYS_MODEL_WORLD_COUNT;
inline constexpr int32_t DOBJ_PHYS_MAX_BODIES = 16;
inline constexpr int32_t DOBJ_PHYS_MASK_WORDS = 8;  // bit b: word b / 32, value 0x80000000 >> (b % 32)
inline constexpr uint8_t DOBJ_PHYS_NONE = 255;
// Highest axis code: 0-2 the body's own x, y, z, 3-5 its parent's.
inline constexpr uint32_t DOBJ_PHYS_MAX_AXIS_CODE = 5;
// A kinematic body never trails its animated pose by more than this.
inline constexpr float DOBJ_PHYS_MAX_KINEMATIC_LAG = 100.0f;
// Length of the first step of a record's world, in ms.
inline constexpr int32_t DOBJ_PHYS_FIRST_STEP_MSEC = 17;
// Kinematic weight above which a physics bone is animated, not simulated.
inline constexpr float DOBJ_PHYS_KINEMATIC_WEIGHT = 0.999f;

// The physics bone definition of a model (the model's phys parts).
struct XModelPhysBone {
  const PhysPreset* preset;
  const void* joint;    // joint definition words, or null
  const void* collmap;  // PhysCollmap, or null
  float kinematicWeight;
  uint8_t bone;    // within its model
  uint8_t parent;  // physics-bone index within the model, DOBJ_PHYS_NONE for none
  uint8_t pad[2];
};
static_assert(sizeof(XModelPhysBone) == 32);

// The record a DObj points at (DObj::physBones).
struct DObjPhysBones {
  int32_t count;
  uint8_t boneOfBody[DOBJ_PHYS_MAX_BODIES];    // global bone, increasing
  uint8_t parentOfBody[DOBJ_PHYS_MAX_BODIES];  // DOBJ_PHYS_NONE for none
  PhysObjHandle body[DOBJ_PHYS_MAX_BODIES];
  PhysJointHandle joint[DOBJ_PHYS_MAX_BODIES];  // to the parent body, 0 for none
  const PhysPreset* preset[DOBJ_PHYS_MAX_BODIES];
  uint32_t dynamicMask[DOBJ_PHYS_MASK_WORDS];
  uint32_t kinematicMask[DOBJ_PHYS_MASK_WORDS];
  uint32_t followerMask[DOBJ_PHYS_MASK_WORDS];
  uint8_t followerOfBone[254];  // nearest dynamic physics ancestor bone, DOBJ_PHYS_NONE for none
  uint32_t lastTime;            // all ones before the first update
  // Engine bookkeeping.
  DObj* owner;
  int32_t slot;             // the record's index; its world is PHYS_ID_MODEL_FIRST + slot
  DObjPhysBones* nextFree;  // free list
};

// Resets the pool and the clock (0) and enables the records. With
// buildExisting set, also builds the physics of every client entity's DObj
// that has physics bones.
void DObjPhysics_Init(bool buildExisting);
// Frees every record and disables them.
void DObjPhysics_Shutdown();
bool DObjPhysics_IsEnabled();
// Builds / frees the DObj's physics (the DObj pool calls them through
// DObjPhysicsCreate / DObjPhysicsFree).
void DObjPhysics_Create(DObj* obj);
void DObjPhysics_Free(DObj* obj);
bool DObj_HasPhysicsObjects(const DObj* obj);
// The client physics clock in ms, advanced by the client frame.
void DObjPhysics_AdvanceTime(int32_t msec);
uint32_t DObjPhysics_GetTime();
// The union of the DObj's dynamic, kinematic and follower bones into
// out[8]; false (out zeroed) for a DObj without a record.
bool DObjPhysics_GetBoneMask(const DObj* obj, uint32_t* out);
// Drives, steps and writes back (see the top of this header).
void DObjPhysics_Update(DObj* obj);
// A bullet's push on the body of that bone of that model.
void DObjPhysics_BulletImpact(DObj* obj, int32_t model, int32_t bone, const float* point, const float* direction,
                              float speed);
// An explosion's push on every body within the outer radius (horizontal
// distance when flat); a zero direction pushes away from the origin, lifted
// by upBias, and then skips bodies whose push is below minimum.
void DObjPhysics_Explosion(DObj* obj, bool flat, const float* origin, float innerRadius, float outerRadius,
                           const float* direction, float strength, float scale, float upBias, float spread,
                           float minimum);
