// Engine joints over the library's joint kinds.
#include "physics/engine/phys_joint.h"

#include <cmath>
#include <cstring>

#include "physics/engine/phys_contact_effects.h"
#include "physics/engine/phys_local.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_joint.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_shape.h"
#include "physics/library/qv_world.h"

namespace {

// Builds library joints from world-space anchors, axes and frames, and adjusts their motors
// afterwards. Each creator starts from baseDef, converts the world-space input into the local
// frame of both bodies at their present pose, and hands the definition to create, which makes the
// joint under the world lock. The bodies must therefore already stand where the joint is to join
// them. The motor setters and torque queries do not take the lock themselves. The torque helpers
// size a motor by the weight it has to hold.
qvVec conjugate(qvVec q) { return qvVec_Set(-qvVec_Lane(q, 0), -qvVec_Lane(q, 1), -qvVec_Lane(q, 2), qvVec_Lane(q, 3)); }

// Body A is the second object or the ground body, body B the first.
qvHandle bodyA(PhysWorldId world, PhysObjHandle obj2) {
  // A zero second object ties the joint to the world by way of the ground body.
  return Phys_ToLib(obj2 ? obj2 : Phys_GetGroundBody(world));
}

// The anchor in the body's frame.
qvVec localAnchor(qvHandle body, qvVec anchor) {
  // The offset is taken from the body's position, not its mass centre, and then turned back by the
  // body's orientation.
  return qvQuat_RotateInverse(qvBody_GetOrientation(body), _mm_sub_ps(anchor, qvBody_GetPosition(body)));
}

// The joint frame of a body whose joint axis (frame z) is the world axis.
qvVec axisFrame(qvHandle body, qvVec axis) {
  // Undoing the body's rotation after the arc leaves a frame that, turned by the body, gives the
  // world arc again. Both bodies get the same world frame, so their relative angle is zero at
  // creation and limits count from that pose.
  return qvQuat_Multiply(conjugate(qvBody_GetOrientation(body)), qvQuat_ShortestArc(qvVec_Set(0, 0, 1), axis));
}

qvVec matrixFrame(qvHandle body, const float (*frame)[3]) {
  const qvMat33 m = {{Phys_Vec3(frame[0]), Phys_Vec3(frame[1]), Phys_Vec3(frame[2])}};
  // Same conversion as in axisFrame, but the caller gives the full frame, so the two bodies may
  // start with different ones.
  return qvQuat_Multiply(conjugate(qvBody_GetOrientation(body)), qvQuat_FromMatrix(m));
}

qvJointDef baseDef(PhysWorldId world, uint32_t kind, PhysObjHandle obj1, PhysObjHandle obj2) {
  qvJointDef def;
  // The creators fill in only some fields and rely on the rest being zero; the spherical joint,
  // for one, sets no motor mode.
  std::memset(&def, 0, sizeof(def));
  def.kind = kind;
  def.bodyA = bodyA(world, obj2);
  def.bodyB = Phys_ToLib(obj1);
  def.collideConnected = 0;
  return def;
}

PhysJointHandle create(PhysWorldId world, const qvJointDef& def) {
  // A missing world gives the same 0 that callers must expect for no joint.
  if (!Phys_WorldExists(world)) return 0;
  Phys_LockWorld(world);
  const qvHandle h = qvJoint_Create(g_phys.worlds[world].libWorld, def);
  Phys_UnlockWorld(world);
  return Phys_FromLib(h);
}

float torqueOf(qvHandle body, float arm) {
  // The full distance serves as the arm, so this is the most gravity can exert, as when the body
  // hangs out level. The absolute value makes the sign of the constant irrelevant; doubling the
  // mass or the arm doubles the torque.
  return std::fabs(qvBody_GetMass(body) * -PHYS_JOINT_TORQUE_GRAVITY * arm);
}

float torqueAbout(PhysObjHandle obj, qvVec point) {
  const qvHandle h = Phys_ToLib(obj);
  const qvVec d = _mm_sub_ps(qvBody_GetWorldCenter(h), point);
  return torqueOf(h, std::sqrt(qvVec_Dot3f(d, d)));
}

}  // namespace

PhysJointHandle Phys_JointCreateSpherical(PhysWorldId world, PhysObjHandle obj1, PhysObjHandle obj2,
                                          const float* anchor) {
  qvJointDef def = baseDef(world, QV_JOINT_SPHERICAL, obj1, obj2);
  const qvVec p = Phys_Vec3(anchor);
  def.spherical.localAnchorA = localAnchor(def.bodyA, p);
  def.spherical.localAnchorB = localAnchor(def.bodyB, p);
  // The cap follows the weight of the bodies: a heavier one, or one whose centre lies further from
  // the anchor, gets a stronger motor.
  def.spherical.maxMotorTorque = Phys_GravityTorqueAt(world, obj1, obj2, anchor);
  return create(world, def);
}

PhysJointHandle Phys_JointCreateRevolute(PhysWorldId world, PhysObjHandle obj1, PhysObjHandle obj2,
                                         const float* anchor, const float* axis, float maxTorque, float lower,
                                         float upper) {
  qvJointDef def = baseDef(world, QV_JOINT_REVOLUTE, obj1, obj2);
  const qvVec p = Phys_Vec3(anchor), a = Phys_Vec3(axis);
  qvRevoluteJointDef& r = def.revolute;
  r.localAnchorA = localAnchor(def.bodyA, p);
  r.localAnchorB = localAnchor(def.bodyB, p);
  r.frameA = axisFrame(def.bodyA, a);
  r.frameB = axisFrame(def.bodyB, a);
  r.maxMotorTorque = maxTorque;
  r.lowerAngle = lower;
  r.upperAngle = upper;
  // Passing lower above upper, such as 1 and -1, asks for no limit. Equal values keep the limit on
  // and allow just that one angle.
  r.enableLimit = upper >= lower ? 1 : 0;
  r.motorMode = QV_MOTOR_OFF;
  return create(world, def);
}

PhysJointHandle Phys_JointCreatePlane(PhysWorldId world, PhysObjHandle obj1, PhysObjHandle obj2,
                                      const float* anchor, const float* axis, float maxForce, float lower,
                                      float upper) {
  qvJointDef def = baseDef(world, QV_JOINT_PLANE, obj1, obj2);
  const qvVec p = Phys_Vec3(anchor), a = Phys_Vec3(axis);
  qvPlaneJointDef& r = def.plane;
  r.localAnchorA = localAnchor(def.bodyA, p);
  r.localAnchorB = localAnchor(def.bodyB, p);
  r.frameA = axisFrame(def.bodyA, a);
  r.frameB = axisFrame(def.bodyB, a);
  r.maxMotorForce = maxForce;
  r.lowerTranslation = lower;
  r.upperTranslation = upper;
  // The same rule as for the hinge, applied to distance: a lower bound above the upper one leaves
  // the travel free.
  r.enableLimit = upper >= lower ? 1 : 0;
  r.motorMode = QV_MOTOR_OFF;
  return create(world, def);
}

PhysJointHandle Phys_JointCreateShoulder(PhysWorldId world, PhysObjHandle obj1, PhysObjHandle obj2,
                                         const float* anchor, const float (*frame1)[3], const float (*frame2)[3],
                                         float maxTorque, float coneAngle, float twistLower, float twistUpper) {
  qvJointDef def = baseDef(world, QV_JOINT_SHOULDER, obj1, obj2);
  const qvVec p = Phys_Vec3(anchor);
  qvShoulderJointDef& r = def.shoulder;
  r.localAnchorA = localAnchor(def.bodyA, p);
  r.localAnchorB = localAnchor(def.bodyB, p);
  // The frames cross over here because body A is the second object: frame2 belongs to obj2 and
  // frame1 to obj1.
  r.frameA = matrixFrame(def.bodyA, frame2);
  r.frameB = matrixFrame(def.bodyB, frame1);
  r.maxMotorTorque = maxTorque;
  r.coneAngle = coneAngle;
  r.twistLower = twistLower;
  r.twistUpper = twistUpper;
  // Reversed bounds switch off the twist limit alone; the cone angle is handed over either way.
  r.enableTwistLimit = twistUpper >= twistLower ? 1 : 0;
  r.motorMode = QV_MOTOR_OFF;
  return create(world, def);
}

void Phys_JointDestroy(PhysWorldId world, PhysJointHandle joint) {
  if (!Phys_WorldExists(world)) return;
  Phys_LockWorld(world);
  qvJoint_Destroy(Phys_ToLib(joint));
  Phys_UnlockWorld(world);
}

void Phys_JointSetMaxTorque(PhysWorldId, PhysJointHandle joint, float torque) {
  qvJoint_SetMaxMotorTorque(Phys_ToLib(joint), torque, 0);
}

void Phys_JointSetShoulderSpeed(PhysWorldId, PhysJointHandle joint, const float* angularVelocity) {
  // The mode is set on every call because the joint is created with its motor off and may since
  // have been driven to a target; the speed alone would not change that.
  qvJoint_SetMotorMode(Phys_ToLib(joint), QV_MOTOR_AT_SPEED, 0);
  qvShoulderJoint_SetMotorSpeed(Phys_ToLib(joint), Phys_Vec3(angularVelocity), 0);
}

void Phys_JointSetShoulderTarget(PhysWorldId, PhysJointHandle joint, const float* quat) {
  qvJoint_SetMotorMode(Phys_ToLib(joint), QV_MOTOR_TO_TARGET, 0);
  qvShoulderJoint_SetMotorTarget(Phys_ToLib(joint), Phys_Quat(quat), 0);
}

void Phys_JointSetPlaneTarget(PhysWorldId, PhysJointHandle joint, float target) {
  qvJoint_SetMotorMode(Phys_ToLib(joint), QV_MOTOR_TO_TARGET, 0);
  qvPlaneJoint_SetMotorTarget(Phys_ToLib(joint), target, 0);
}

float Phys_GravityTorqueAt(PhysWorldId, PhysObjHandle obj1, PhysObjHandle obj2, const float* point) {
  const qvVec p = Phys_Vec3(point);
  const float t1 = torqueAbout(obj1, p);
  // The first object decides unless its torque is zero, as when its mass centre lies exactly on
  // the point; then the second object's torque is used.
  return t1 > 0.0f ? t1 : torqueAbout(obj2, p);
}

float Phys_JointGravityTorque(PhysWorldId, PhysJointHandle joint) {
  const qvHandle j = Phys_ToLib(joint);
  const float tb = torqueOf(qvJoint_GetBodyB(j), qvJoint_GetAnchorArmB(j));
  // Body B comes first because baseDef puts the first object there, which keeps the order of
  // Phys_GravityTorqueAt.
  return tb > 0.0f ? tb : torqueOf(qvJoint_GetBodyA(j), qvJoint_GetAnchorArmA(j));
}

uint8_t Phys_GetMeshTriangleMaterial(const qvShape* shape, int32_t triangle) {
  return Phys_GetContactMaterial(shape, 0, 0, static_cast<uint32_t>(triangle));
}

uint8_t Phys_GetPolytopeFeatureMaterial(const qvShape* shape, int32_t feature, int32_t featureKind) {
  // Feature and kind are cut to their low eight bits, so a feature of 256 would be looked up as 0.
  return Phys_GetContactMaterial(shape, static_cast<uint8_t>(feature), static_cast<uint8_t>(featureKind), 0);
}
