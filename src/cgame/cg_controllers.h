// The bone controllers of client models: before a model's skeleton is
// computed for a frame, some bones are driven from entity state instead of
// animation (a turret's aim, a vehicle's body, turret, tilt, wheels and
// suspension links, a simple rotating model's turn) and the model's roots
// are placed in the world relative to the view origin. A controller claims
// a bone (requested and not posed yet) and writes its local pose; the
// skeleton is then computed over the claimed poses. Under the model's lock:
// on the main thread from the entity's values, or on the renderer's thread
// from the copy of them the client game kept when the model went to the
// scene.
#pragma once

#include <cstdint>

struct DObj;
struct DObjAnimMat;

// Bone bytes 254 and 255 name no bone.
inline constexpr uint8_t CG_NO_BONE = 254;
inline constexpr uint8_t CG_NO_BONE_AT_ALL = 255;
// Packed angles: 65536 units a turn.
inline constexpr float CG_SHORT_ANGLE_TO_DEGREES = 360.0f / 65536.0f;
// A vehicle's tilt bone corrects the body by at most this (degrees).
inline constexpr float CG_VEHICLE_TILT_PITCH_MAX = 20.0f;
inline constexpr float CG_VEHICLE_TILT_ROLL_MAX = 10.0f;
// A wheel's travel: the suspension height of "no suspension", and the
// travel a wheel has at rest.
inline constexpr float CG_VEHICLE_NO_SUSPENSION = -1.0f;
inline constexpr float CG_VEHICLE_WHEEL_REST = 40.0f;
inline constexpr int32_t CG_VEHICLE_WHEELS = 6;

// The entity types with controllers.
inline constexpr uint8_t CG_CONTROLLED_TURRET = 8;
inline constexpr uint8_t CG_CONTROLLED_VEHICLE = 9;
inline constexpr uint8_t CG_CONTROLLED_VEHICLE_CORPSE = 11;
inline constexpr uint8_t CG_CONTROLLED_ROTATING = 13;
inline constexpr uint8_t CG_CONTROLLED_ROTATING_ALT = 15;

struct CgTurretControl {
  uint8_t followReference;       // 0: aim by aimAngles; else follow the reference's angles
  const float* referenceAngles;  // pitch, yaw, roll (degrees) of the reference
  float aimAngles[2];            // pitch, yaw (degrees)
  float pitchOffset;             // degrees
  uint8_t pitchBoneA, pitchBoneB, yawBone, offsetBone, rollBone;
  float barrelRoll;  // degrees
};

struct CgVehicleControl {
  // Packed angles (65536 a turn).
  int16_t bodyPitch, turretYaw, bodyRoll, barrelPitch, steeringYaw;
  uint8_t bodyBone, turretBone, barrelBone, tiltBone;
  float suspensionHeight;  // CG_VEHICLE_NO_SUSPENSION: none
  uint8_t wheelBones[CG_VEHICLE_WHEELS];
  uint16_t wheelCompression[CG_VEHICLE_WHEELS];  // 0..65535
  int16_t linkAnglesA[CG_VEHICLE_WHEELS];
  int16_t linkAnglesB[CG_VEHICLE_WHEELS];
  uint8_t linkBones[3][CG_VEHICLE_WHEELS];
};

struct CgRotatingControl {
  uint8_t mode;  // 0 none, 2 two angles, any other one angle
  float angle1, angle2;  // degrees
  float height;
};

// What the controllers read of a client entity: its type, its interpolated
// placement and the record of its type.
struct CgControlledEntity {
  uint8_t type;
  float origin[3];
  float angles[3];  // pitch, yaw, roll (degrees)
  CgTurretControl turret;
  CgVehicleControl vehicle;
  CgRotatingControl rotating;
  // The client entity's ragdoll: the flag that one was made and its handle
  // (0: none). With both set the ragdoll poses the bones it drives.
  uint8_t ragdoll;
  uint32_t ragdollHandle;
  // Set for a model without an animation tree (and no ragdoll): its roots
  // are placed in the world relative to the client game's view origin as
  // it was when these values were read, and its skeleton's bones are then
  // relative to that origin. A model with a tree keeps its skeleton in
  // model space: its animation poses every root before the placement
  // could reach one (the pose step fills every bone it is asked for).
  uint8_t placeRoots;
  float viewOrigin[3];
};

// The controllers of the entity's type over the request mask, then its roots
// placed relative to the view origin, then (both ragdoll fields set) the
// bones its ragdoll drives written from the ragdoll's bodies: relative to
// the view origin when one is given, else in the entity's own frame (its
// origin and angles), the space the roots are in. Called after the
// skeleton's memory is ready and before its hierarchy is computed.
void CG_DoControllers(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask, const float* viewOrigin);
void CG_TurretController(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask);
void CG_VehicleController(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask);
void CG_RotatingModelController(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask);
// The model's root bones (those that hang from no bone: the first model's
// roots and those of a later model attached to none) outside posedBefore
// (the bones animation posed) are placed: a root still free takes the
// entity's rotation and its origin less the view origin, one a controller
// posed is carried by them. Other bones keep their local poses, which the
// roots carry. Nothing when animation posed every bone.
void CG_PlaceRootBones(const CgControlledEntity* ent, DObj* obj, const uint32_t* mask, const uint32_t* posedBefore,
                       const float* viewOrigin);
// What the controllers read of a client entity (0..3999): its interpolated
// placement and ragdoll fields, and by type the turret's aim, state angles
// and cached bones; a vehicle's values of the vehicles' last update
// (through CgVehicleHooks::pose; without the row or a record the vehicle
// has no controller); an actor's or corpse's plant turn (its fade mode as
// the rotation mode, the fade values as height, first and second angle).
// The type is left 0 when the type's controller has nothing to do. False
// when nothing drives a bone: no controller and no ragdoll, or no entity.
// A controlled model without a tree takes the view origin to place its
// roots against (placeRoots).
bool CG_GetControlledEntity(int32_t entityNum, CgControlledEntity* out);
// The view origin a controlled entity's roots are placed against: the one
// the values were read with when they say so, else none (model space).
inline const float* CG_ControlledViewOrigin(const CgControlledEntity* ent) {
  return ent && ent->placeRoots ? ent->viewOrigin : nullptr;
}
// The controllers of the client entity whose model this is (none for a
// model of no client entity), from CG_GetControlledEntity. The skeleton
// passes of the client game run it before they compute the bones of the
// mask. A model without a tree has its roots placed against the view
// origin; every other model's skeleton stays in model space, placed by its
// entity's pose (the readers of a skeleton ask which: DObjSkelGetPlacementOffset).
void CG_DoEntityControllers(DObj* obj, const uint32_t* mask);
// A model a controller drives, about to go to the scene: with an animation
// tree its whole skeleton is posed here, on the main thread where the
// controllers' values live; without one the client game keeps a copy of
// those values (CG_KeepSceneControls) and the renderer poses the model on
// its own thread through CG_DObjCalcBaseSkel with the copy (the skeleton
// hook CG_ScenePose). A frame whose copies ran out poses the model here as
// a model with a tree. Nothing for a model no controller drives or without
// skeleton memory.
void CG_PoseControlledModel(int32_t localClientNum, int32_t entityNum);
// The copies of one frame (a frame's scene holds at most this many models).
inline constexpr int32_t CG_SCENE_CONTROL_COPIES = 512;
// Keeps what the controllers read of the entity (CG_GetControlledEntity)
// for its model this frame, so that a pose on another thread reads the
// copy rather than the entity the main thread goes on updating. Main
// thread; the copies of the last frame stay while this frame's are taken.
// False when the entity has no model or nothing drives a bone, without
// the frame's skeleton stamp, or when the frame's copies ran out.
bool CG_KeepSceneControls(int32_t localClientNum, int32_t entityNum);
// Forgets every copy (the frame stamps they were kept under start again
// with a new skeleton scratch). Main thread, with no pose running.
void CG_ClearSceneControls();
// The copy kept for the model in the frame of the skeleton stamp; false
// when none was kept for it (another model of the entity counts as none).
// Any thread.
bool CG_GetSceneControls(const DObj* obj, uint32_t skelTimeStamp, CgControlledEntity* out);
// The client game's pose of a scene model for the renderer (installed as
// the skeleton hook of client models; the caller holds the model's lock and
// gave it this frame's skeleton memory): a model kept this frame and without
// an animation tree is posed by CG_DObjCalcBaseSkel under its copy; null
// for any other model.
DObjAnimMat* CG_ScenePose(DObj* obj, uint32_t* mask);
// The pose of a model without an animation tree for the impact marks: the
// frame's skeleton (already posed: as it is), else the base pose under the
// controllers; null for a model with a tree or without skeleton memory.
DObjAnimMat* CG_DObjCalcBaseSkel(const CgControlledEntity* ent, DObj* obj, uint32_t* mask, const float* viewOrigin);
