// Inside the ragdoll module: the definitions the console commands build, the
// instance records and their state machine, and the body, joint and pose
// steps the states run. Tests include it to look at the records.
#pragma once

#include <cstdint>

#include "collision/cm_contents.h"
#include "physics/engine/phys_joint.h"
#include "physics/engine/phys_object.h"
#include "script/scr_stringlist.h"

struct dvar;

// ---- limits ----------------------------------------------------------------------

inline constexpr int32_t RAGDOLL_DEF_COUNT = 3;
inline constexpr int32_t RAGDOLL_MAX_BONES = 17;
inline constexpr int32_t RAGDOLL_MAX_BASELERP_BONES = 9;
// One joint per bone but the root.
inline constexpr int32_t RAGDOLL_MAX_JOINTS = RAGDOLL_MAX_BONES - 1;
inline constexpr int32_t RAGDOLL_MAX_SELF_PAIRS = 39;
inline constexpr int32_t RAGDOLL_MAX_LIMITS = 3;
inline constexpr int32_t RAGDOLL_HITLOC_COUNT = 22;
// Bone names keep 19 characters and the terminator.
inline constexpr int32_t RAGDOLL_NAME_SIZE = 20;
inline constexpr int32_t RAGDOLL_MAX_INSTANCES = 64;
// Pose entries: the bones, then the base-lerp bones.
inline constexpr int32_t RAGDOLL_POSE_ENTRIES = RAGDOLL_MAX_BONES + RAGDOLL_MAX_BASELERP_BONES;
static_assert(RAGDOLL_POSE_ENTRIES == 26);
// Base-lerp times in ms.
inline constexpr int32_t RAGDOLL_MIN_LERP_MSEC = 100;
inline constexpr int32_t RAGDOLL_MAX_LERP_MSEC = 6000;

// Every ragdoll body's collision filter.
inline constexpr uint32_t RAGDOLL_BONE_CATEGORY = 0xFFFFFFFF;
inline constexpr uint32_t RAGDOLL_BONE_MASK = MASK_PHYSICS;
// Surface kind of the bodies: they make no impact sound.
inline constexpr int32_t RAGDOLL_SURFACE_TYPE = 128;
// Wakes reach this far beyond the radius asked.
inline constexpr float RAGDOLL_WAKE_MARGIN = 70.0f;
// An animated base-lerp offset longer than this is not believed.
inline constexpr float RAGDOLL_MAX_BASELERP_OFFSET = 400.0f;
// Share of a hit impulse the hit bone takes; the rest is spread over the
// other bones.
inline constexpr float RAGDOLL_HIT_BONE_SHARE = 0.19999999f;
inline constexpr float RAGDOLL_OTHER_BONES_SHARE = 0.8f;
// Joint friction torque per unit of gravity torque and limit friction.
inline constexpr float RAGDOLL_JOINT_FRICTION_SCALE = 0.0125f;
// Pending instances give up after this many updates without their names.
inline constexpr int32_t RAGDOLL_MAX_PENDING_UPDATES = 3;

enum RagdollShape : int32_t {
  RAGDOLL_SHAPE_NONE = 0,
  RAGDOLL_SHAPE_BOX = 1,
  RAGDOLL_SHAPE_BRUSHMODEL = 2,
  RAGDOLL_SHAPE_BRUSH = 3,
  RAGDOLL_SHAPE_COLLMAP = 4,
  RAGDOLL_SHAPE_CYLINDER = 5,
  RAGDOLL_SHAPE_CAPSULE = 6,
  RAGDOLL_SHAPE_GLASS = 7,
  RAGDOLL_SHAPE_COUNT = 8,
};

enum RagdollJointKind : uint32_t {
  RAGDOLL_JOINT_NONE = 0,
  RAGDOLL_JOINT_HINGE = 1,
  RAGDOLL_JOINT_SWIVEL = 2,
};

enum RagdollState : int32_t {
  RAGDOLL_STATE_IDLE = 0,
  RAGDOLL_STATE_PENDING = 1,
  RAGDOLL_STATE_CAPTURE = 2,
  RAGDOLL_STATE_SETTLE = 3,
  RAGDOLL_STATE_SIMULATE = 4,
  RAGDOLL_STATE_REST = 5,
  RAGDOLL_STATE_COUNT = 6,
};

// ---- definitions -------------------------------------------------------------------

struct RagdollBoneDef {
  char name[RAGDOLL_NAME_SIZE];        // the skeleton bone the body follows
  char secondName[RAGDOLL_NAME_SIZE];  // the bone at its far end, or "none"
  ScrString nameString;                // made when the definition is bound
  ScrString secondNameString;          // 0 for "none"
  float radius;
  float length;  // -1: the distance between the two bones
  int32_t axisIndex;
  uint8_t flip;  // the body is the bone turned 180 degrees about z
  float centerFraction;
  float mass;
  float friction;
  int32_t parent;  // -1 for none
  int32_t shape;   // RagdollShape
  uint32_t category;
  uint32_t mask;
  float sideOffset;
};

struct RagdollBaseLerpBoneDef {
  char name[RAGDOLL_NAME_SIZE];
  ScrString nameString;
  int32_t boneIndex;  // 0: the bone whose second name this is
  int32_t lerpMsec;
};

struct RagdollJointDef {
  uint8_t bone;  // the child; its parent is the other body
  uint32_t kind;  // RagdollJointKind
  uint32_t limitCount;
  float limitAxis[RAGDOLL_MAX_LIMITS][3];
  float minAngle[RAGDOLL_MAX_LIMITS];  // radians
  float maxAngle[RAGDOLL_MAX_LIMITS];
  float limitFriction[RAGDOLL_MAX_LIMITS];
};

struct RagdollDef {
  uint8_t reserved;
  uint8_t bound;
  int32_t boneCount;
  RagdollBoneDef bones[RAGDOLL_MAX_BONES];
  int32_t baseLerpBoneCount;
  RagdollBaseLerpBoneDef baseLerpBones[RAGDOLL_MAX_BASELERP_BONES];
  int32_t jointCount;
  RagdollJointDef joints[RAGDOLL_MAX_JOINTS];
  int32_t selfPairCount;
  uint8_t selfPairs[RAGDOLL_MAX_SELF_PAIRS][2];
  int32_t hitLocMap[RAGDOLL_HITLOC_COUNT];  // a bone index or -1
};

// ---- instances -----------------------------------------------------------------------

struct RagdollPoseEntry {
  float origin[3];
  float quat[4];
};

struct RagdollBone {
  int32_t parent;
  uint8_t skelBone;   // of the first name
  uint8_t skelBone2;  // of the second name, 0 for none
  PhysObjHandle obj;
};

struct RagdollBaseLerpBone {
  int32_t boneIndex;
  uint8_t skelBone;
};

struct Ragdoll {
  int32_t refCount;  // 0: free
  int32_t def;
  uint32_t ownerEntity;
  uint32_t ownerClient;
  uint8_t shared;
  int32_t boneCount;
  int32_t baseLerpBoneCount;
  int32_t jointCount;
  PhysJointHandle joints[RAGDOLL_MAX_JOINTS];
  int32_t state;
  int32_t stateMsec;
  int32_t stateUpdates;
  int32_t captureMsec;
  float prevCenter[3];
  float center[3];
  float displacement[3];
  uint32_t curPose;
  RagdollPoseEntry pose[2][RAGDOLL_POSE_ENTRIES];
  RagdollPoseEntry baseLerpOffsets[RAGDOLL_MAX_BASELERP_BONES];
  RagdollBone bones[RAGDOLL_MAX_BONES];
  RagdollBaseLerpBone baseLerpBones[RAGDOLL_MAX_BASELERP_BONES];
  int32_t hitLocation;
  float impulse[3];
};

struct RagdollDvars {
  dvar* enable;
  dvar* maxLife;
  dvar* maxSimulating;
  dvar* explodeForce;
  dvar* explodeUpBias;
  dvar* explodingBulletForce;
  dvar* explodingBulletUpBias;
  dvar* bulletForce;
  dvar* bulletUpBias;
  dvar* baseLerpTime;
  dvar* jointLerpTime;
  dvar* rotVelScale;
  dvar* jitterScale;
  dvar* selfCollisionScale;
  dvar* dumpAnims;
  dvar* maxStretchPct;
  dvar* stretchIters;
  dvar* idleMinVelSq;
  dvar* resolvePenetrationBias;
};

struct RagdollGlob {
  RagdollDef defs[RAGDOLL_DEF_COUNT];
  Ragdoll instances[RAGDOLL_MAX_INSTANCES];
  uint32_t initializedClients;  // a bit per local client
  uint32_t frameMsec;
  int32_t worldTime;  // the ragdoll world's clock
};

extern RagdollGlob g_ragdoll;
extern RagdollDvars g_ragdollDvars;

// ---- definitions (ragdoll_def.cpp) ---------------------------------------------------

void Ragdoll_RegisterDvars();
void Ragdoll_AddCommands();
void Ragdoll_RemoveCommands();
// Clears definition def: releases its names, zeroes it, maps no hit
// location.
void Ragdoll_ClearDef(int32_t def);
// Turns the definition's names into canonical strings (and finds its
// base-lerp bones); false when a name cannot be or the definition is empty.
bool Ragdoll_BindDef(int32_t def);
// Releases the canonical strings of every bone slot of the definition.
void Ragdoll_ReleaseDefStrings(int32_t def);
// The instances that simulate or wait for their bodies go back to waiting
// for their names (a definition changed under them).
void Ragdoll_ResetInstancesOfDefs();

// ---- instances (ragdoll.cpp) ---------------------------------------------------------

Ragdoll* Ragdoll_FromHandle(int32_t handle);
bool Ragdoll_SetState(Ragdoll* ragdoll, int32_t state);
void Ragdoll_Update(int32_t msec, Ragdoll* ragdoll);
bool Ragdoll_IsDone(const Ragdoll* ragdoll);
// Instances in use in state 3 or 4.
int32_t Ragdoll_CountSimulating();
// Resolves the bones' and base-lerp bones' names in the owner's model.
bool Ragdoll_ResolveBones(Ragdoll* ragdoll);
bool Ragdoll_CapturePose(Ragdoll* ragdoll);
void Ragdoll_ReadBodies(Ragdoll* ragdoll);
bool Ragdoll_CalcCenter(Ragdoll* ragdoll);

// ---- bodies and joints (ragdoll_body.cpp) --------------------------------------------

bool Ragdoll_CreatePhysics(Ragdoll* ragdoll);
void Ragdoll_FreePhysics(Ragdoll* ragdoll);
void Ragdoll_SetBodiesFromPose(Ragdoll* ragdoll);
void Ragdoll_SetInitialVelocities(Ragdoll* ragdoll);
void Ragdoll_ApplyHitImpulse(Ragdoll* ragdoll);
bool Ragdoll_IsStuck(const Ragdoll* ragdoll);
// True when every parent-to-child link below bone was clear.
bool Ragdoll_ResolvePenetration(Ragdoll* ragdoll, int32_t bone, const float* direction, float weight,
                                bool resolve);
bool Ragdoll_CalcBaseLerpOffsets(Ragdoll* ragdoll);
bool Ragdoll_BlendBaseLerpBones(Ragdoll* ragdoll);
