// Joints between two objects of one world, given in world terms: an anchor
// point and world axes. Body A of the library joint is the second object
// (or the world's ground body for 0), body B the first. Friction and motor
// strengths come from the gravity torque of the bodies about the anchor.
// Handles are the library's joint handles, 0 for none.
#pragma once

#include <cstdint>

#include "physics/engine/phys_object.h"

class qvShape;

using PhysJointHandle = uint64_t;

// Gravity of the torque estimate, fixed whatever "phys_gravity" says.
inline constexpr float PHYS_JOINT_TORQUE_GRAVITY = 800.0f;

// Creators take the world lock; 0 when the library refuses the joint.
// A ball joint whose friction torque is the gravity torque about the anchor.
PhysJointHandle Phys_JointCreateSpherical(PhysWorldId world, PhysObjHandle obj1, PhysObjHandle obj2,
                                          const float* anchor);
// A hinge about the world axis; the angle limit is on when upper >= lower.
PhysJointHandle Phys_JointCreateRevolute(PhysWorldId world, PhysObjHandle obj1, PhysObjHandle obj2,
                                         const float* anchor, const float* axis, float maxTorque, float lower,
                                         float upper);
// A slider along the world axis; the translation limit is on when upper >= lower.
PhysJointHandle Phys_JointCreatePlane(PhysWorldId world, PhysObjHandle obj1, PhysObjHandle obj2,
                                      const float* anchor, const float* axis, float maxForce, float lower,
                                      float upper);
// A cone-and-twist joint with one world frame per body (frame1 for obj1's
// side, frame2 for obj2's); the twist limit is on when upper >= lower.
PhysJointHandle Phys_JointCreateShoulder(PhysWorldId world, PhysObjHandle obj1, PhysObjHandle obj2,
                                         const float* anchor, const float (*frame1)[3], const float (*frame2)[3],
                                         float maxTorque, float coneAngle, float twistLower, float twistUpper);
void Phys_JointDestroy(PhysWorldId world, PhysJointHandle joint);

// Setters (no lock), each waking the bodies.
void Phys_JointSetMaxTorque(PhysWorldId world, PhysJointHandle joint, float torque);
void Phys_JointSetShoulderSpeed(PhysWorldId world, PhysJointHandle joint, const float* angularVelocity);
void Phys_JointSetShoulderTarget(PhysWorldId world, PhysJointHandle joint, const float* quat);
void Phys_JointSetPlaneTarget(PhysWorldId world, PhysJointHandle joint, float target);

// |mass x 800 x distance of the centre of mass from the point| of obj1, or
// of obj2 when that is 0 (objects of 0 count as massless).
float Phys_GravityTorqueAt(PhysWorldId world, PhysObjHandle obj1, PhysObjHandle obj2, const float* point);
// The same for a joint's body B and its anchor arm, then body A.
float Phys_JointGravityTorque(PhysWorldId world, PhysJointHandle joint);

// Materials of a mesh triangle and of a polytope feature.
uint8_t Phys_GetMeshTriangleMaterial(const qvShape* shape, int32_t triangle);
uint8_t Phys_GetPolytopeFeatureMaterial(const qvShape* shape, int32_t feature, int32_t featureKind);
