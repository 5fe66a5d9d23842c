// Set-up of the seven joint kinds' records from a joint definition.
#include <cstring>

#include "physics/library/qv_joint.h"

namespace {

// Everything but the pool index field starts at zero: accumulated impulses,
// derived rows and masses.
template <class T>
void clearRecord(T* record) {
  // The pool index is read before the wipe and put back after it, so a record can be set up again
  // in place without losing its slot. The byte-wise clear needs T to be a plain record, with no
  // virtual functions or members that own memory.
  const uint32_t slot = record->slot;
  std::memset(static_cast<void*>(record), 0, sizeof(T));
  record->slot = slot;
}

// An enabled limit starts inactive and is moved by qvJoint_UpdateLimitState once the joint's
// current value is known. That function never leaves the disabled state, so a limit disabled here
// stays disabled through its calls.
uint32_t limitState(uint8_t enabled) { return enabled ? QV_LIMIT_INACTIVE : QV_LIMIT_DISABLED; }

}  // namespace

void qvDistanceJoint_Setup(qvDistanceJoint* j, const qvJointDef& def) {
  // The clear has to come first, as it wipes whatever was written before it. Fields that a setup
  // does not assign afterwards stay zero.
  clearRecord(j);
  j->localAnchorA = def.distance.localAnchorA;
  j->localAnchorB = def.distance.localAnchorB;
  j->length = qvVec_Splat(def.distance.length);
}

void qvMouseJoint_Setup(qvMouseJoint* j, const qvJointDef& def) {
  clearRecord(j);
  j->target = def.mouse.target;
  j->localAnchorB = def.mouse.localAnchorB;
  j->maxForce = def.mouse.maxForce;
  j->frequency = def.mouse.frequency;
  j->dampingRatio = def.mouse.dampingRatio;
}

void qvPlaneJoint_Setup(qvPlaneJoint* j, const qvJointDef& def) {
  clearRecord(j);
  const qvPlaneJointDef& d = def.plane;
  j->frameA = d.frameA;
  j->localAnchorA = d.localAnchorA;
  j->frameB = d.frameB;
  j->localAnchorB = d.localAnchorB;
  j->limitState = limitState(d.enableLimit);
  j->lowerTranslation = d.lowerTranslation;
  j->upperTranslation = d.upperTranslation;
  j->motorMode = d.motorMode;
  j->maxMotorForce = d.maxMotorForce;
}

void qvRevoluteJoint_Setup(qvRevoluteJoint* j, const qvJointDef& def) {
  clearRecord(j);
  const qvRevoluteJointDef& d = def.revolute;
  j->frameA = d.frameA;
  j->localAnchorA = d.localAnchorA;
  j->frameB = d.frameB;
  j->localAnchorB = d.localAnchorB;
  j->lowerAngle = d.lowerAngle;
  j->upperAngle = d.upperAngle;
  j->maxMotorTorque = d.maxMotorTorque;
  j->motorMode = d.motorMode;
  j->limitState = limitState(d.enableLimit);
}

void qvShoulderJoint_Setup(qvShoulderJoint* j, const qvJointDef& def) {
  clearRecord(j);
  const qvShoulderJointDef& d = def.shoulder;
  j->frameA = d.frameA;
  j->localAnchorA = d.localAnchorA;
  j->frameB = d.frameB;
  j->localAnchorB = d.localAnchorB;
  j->twistLower = d.twistLower;
  j->twistUpper = d.twistUpper;
  j->maxMotorTorque = d.maxMotorTorque;
  j->motorMode = d.motorMode;
  // Clamps the cone angle into the allowed range, upper bound first. A NaN angle fails the
  // comparison and so becomes the maximum.
  const float cone = d.coneAngle < QV_SHOULDER_MAX_CONE ? d.coneAngle : QV_SHOULDER_MAX_CONE;
  j->coneAngle = cone > QV_SHOULDER_MIN_CONE ? cone : QV_SHOULDER_MIN_CONE;
  j->twistState = limitState(d.enableTwistLimit);
  // The definition's flag governs the twist limit alone; the swing limit starts inactive, never
  // disabled, whatever the definition holds.
  j->swingState = QV_LIMIT_INACTIVE;
  // The identity rotation. The zeros left by the clear would not be a rotation at all, since a
  // zero quaternion has no length to normalise.
  j->motorTarget = qvVec_Set(0, 0, 0, 1);
}

void qvSphericalJoint_Setup(qvSphericalJoint* j, const qvJointDef& def) {
  clearRecord(j);
  j->localAnchorA = def.spherical.localAnchorA;
  j->localAnchorB = def.spherical.localAnchorB;
  j->maxMotorTorque = def.spherical.maxMotorTorque;
}

void qvWeldJoint_Setup(qvWeldJoint* j, const qvJointDef& def) {
  clearRecord(j);
  const qvWeldJointDef& d = def.weld;
  j->frameA = d.frameA;
  j->localAnchorA = d.localAnchorA;
  j->frameB = d.frameB;
  j->localAnchorB = d.localAnchorB;
  j->angularFrequency = d.angularFrequency;
  j->linearFrequency = d.linearFrequency;
  j->angularDampingRatio = d.angularDampingRatio;
  j->linearDampingRatio = d.linearDampingRatio;
}
