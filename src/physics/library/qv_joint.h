// Joints tie two bodies of one world together. Every joint has a common
// record in the world's joint pool, linked into both bodies' joint lists
// (doubly linked edges numbered joint x 2 + side, side 0 for body A), which
// points at a record of its kind in one of seven kind pools. Joints are named
// by handles over the joint pool. The kinds' solvers read these records.
#pragma once

#include <cstdint>

#include "physics/library/qv_handle.h"
#include "physics/library/qv_vector.h"

struct qvWorld;
struct qvBody;
struct qvIndexPool;

enum qvJointType : uint32_t {
  QV_JOINT_DISTANCE = 1,
  QV_JOINT_MOUSE = 2,
  QV_JOINT_PLANE = 3,
  QV_JOINT_REVOLUTE = 4,
  QV_JOINT_SHOULDER = 5,
  QV_JOINT_SPHERICAL = 6,
  QV_JOINT_WELD = 7,
};

// Motor modes of the plane, revolute and shoulder joints.
enum qvMotorMode : uint32_t {
  QV_MOTOR_OFF = 0,
  QV_MOTOR_TO_TARGET = 1,
  QV_MOTOR_AT_SPEED = 2,
};

// Limit states of the plane, revolute and shoulder-twist limits.
enum qvLimitState : uint32_t {
  QV_LIMIT_DISABLED = 0,
  QV_LIMIT_INACTIVE = 1,
  QV_LIMIT_AT_LOWER = 2,
  QV_LIMIT_AT_UPPER = 3,
  QV_LIMIT_EQUAL = 4,
};

// Bounds of a shoulder joint's cone angle (10 and 170 degrees).
inline constexpr float QV_SHOULDER_MIN_CONE = 0.17453294f;
inline constexpr float QV_SHOULDER_MAX_CONE = 2.9670596f;

struct qvJointEdge {
  int32_t body;
  int32_t next;      // edge number, -1 at the end
  int32_t previous;  // edge number, -1 at the head
};

struct alignas(16) qvJoint {
  qvMat33 localInverseInertiaA;  // copied from the bodies at every prepare
  qvMat33 localInverseInertiaB;
  float inverseMassA;
  float inverseMassB;
  uint32_t islandStamp;
  uint32_t kind;         // qvJointType
  uint32_t kindRecord;   // index in the kind's pool
  uint32_t poolIndex;    // pool index field
  qvJointEdge edge[2];   // side 0 body A, side 1 body B
  int32_t islandIndexA;  // -1 outside a step
  int32_t islandIndexB;
  uint16_t generation;
  uint8_t collideConnected;  // 0: the two bodies never get contacts with each other
};
static_assert(sizeof(qvJoint) % 16 == 0, "pool records stay 16-byte aligned");

inline int32_t qvJointEdge_Joint(int32_t edge) { return edge >> 1; }
inline int32_t qvJointEdge_Side(int32_t edge) { return edge & 1; }

// ---- kind records --------------------------------------------------------------
// Each begins with its pool index field; then the definition's parameters,
// what prepare derives for the iterations, and the accumulated impulses that
// carry from step to step.

struct alignas(16) qvDistanceJoint {
  uint32_t slot;
  qvVec localAnchorA;
  qvVec localAnchorB;
  qvVec localCenterA;
  qvVec localCenterB;
  qvVec axis;
  qvVec leverA;
  qvVec leverB;
  qvVec inertiaLeverA;
  qvVec inertiaLeverB;
  qvVec impulse;  // splatted
  qvVec length;   // splatted
  qvVec mass;     // splatted
};

struct alignas(16) qvMouseJoint {
  uint32_t slot;
  qvVec localAnchorB;
  qvVec target;
  qvVec impulse;
  qvMat33 armRows;
  qvMat33 angularResponseRows;
  qvMat33 mass;
  qvVec bias;
  float gamma;
  float maxForce;
  float frequency;
  float dampingRatio;
};

struct alignas(16) qvPlaneJoint {
  uint32_t slot;
  qvVec frameA;
  qvVec localAnchorA;
  qvVec frameB;
  qvVec localAnchorB;
  qvVec localCenterA;
  qvVec localCenterB;
  qvVec axisX;
  qvVec axisY;
  qvVec slideAxis;
  qvVec leverXA;
  qvVec leverXB;
  qvVec leverYA;
  qvVec leverYB;
  float perpendicularMass[3];  // m11, m12, m22
  float perpendicularImpulse[2];
  qvMat33 angularMass;
  qvVec angularImpulse;
  uint32_t motorMode;
  float motorSpeed;
  float maxMotorForce;
  float axialMass;
  float motorGoalSpeed;
  float motorTarget;
  qvVec axialLeverA;
  qvVec axialLeverB;
  float motorImpulse;
  uint32_t limitState;
  float lowerTranslation;
  float upperTranslation;
  float limitImpulse;
};

struct alignas(16) qvRevoluteJoint {
  uint32_t slot;
  qvVec frameA;
  qvVec localAnchorA;
  qvVec frameB;
  qvVec localAnchorB;
  qvVec localCenterA;
  qvVec localCenterB;
  qvMat33 pointMass;
  qvVec hingeAxis;
  qvVec inertiaAxisA;
  qvVec inertiaAxisB;
  qvMat33 armRowsA;
  qvMat33 armRowsB;
  qvMat33 responseRowsA;
  qvMat33 responseRowsB;
  qvMat33 angularRows;
  qvMat33 angularMass;
  float axialMass;
  qvVec angularImpulse;
  qvVec pointImpulse;
  float motorImpulse;
  float limitImpulse;
  float motorGoalSpeed;
  uint32_t motorMode;
  float maxMotorTorque;
  float motorSpeed;
  float motorTarget;
  uint32_t limitState;
  float lowerAngle;
  float upperAngle;
};

struct alignas(16) qvShoulderJoint {
  uint32_t slot;
  qvVec frameA;
  qvVec localAnchorA;
  qvVec frameB;
  qvVec localAnchorB;
  qvVec localCenterA;
  qvVec localCenterB;
  qvVec pointImpulse;
  qvVec motorImpulse;
  float twistImpulse;
  float swingImpulse;
  qvMat33 armRowsA;
  qvMat33 armRowsB;
  qvMat33 responseRowsA;
  qvMat33 responseRowsB;
  qvVec twistAxis;
  qvVec inertiaTwistA;
  qvVec inertiaTwistB;
  qvVec swingAxis;
  qvVec inertiaSwingA;
  qvVec inertiaSwingB;
  qvMat33 pointMass;
  qvMat33 motorMass;
  float twistMass;
  float swingMass;
  float maxMotorTorque;
  qvVec motorAngularVelocity;
  qvVec motorTarget;  // orientation of B relative to A
  qvVec motorGoal;
  float twistLower;
  float twistUpper;
  float coneAngle;
  uint32_t motorMode;
  uint32_t twistState;
  uint32_t swingState;  // QV_LIMIT_INACTIVE inside the cone, QV_LIMIT_AT_UPPER at or beyond it
};

struct alignas(16) qvSphericalJoint {
  uint32_t slot;
  qvVec localAnchorA;
  qvVec localAnchorB;
  qvVec localCenterA;
  qvVec localCenterB;
  qvMat33 pointMass;
  qvVec pointImpulse;
  qvMat33 armRowsA;
  qvMat33 armRowsB;
  qvMat33 frictionMass;
  qvVec frictionImpulse;
  float maxMotorTorque;  // the friction torque
};

struct alignas(16) qvWeldJoint {
  uint32_t slot;
  qvVec frameA;
  qvVec localAnchorA;
  qvVec frameB;
  qvVec localAnchorB;
  qvVec localCenterA;
  qvVec localCenterB;
  qvMat33 angularMass;
  qvVec angularImpulse;
  qvMat33 linearMass;
  qvVec linearImpulse;
  qvMat33 armRowsA;
  qvMat33 armRowsB;
  qvVec angularGamma;
  qvVec angularBias;
  qvVec linearGamma;
  qvVec linearBias;
  float angularFrequency;
  float angularDampingRatio;
  float linearFrequency;
  float linearDampingRatio;
};

// ---- definitions ---------------------------------------------------------------
// Anchors are in their body's frame relative to its origin; frame rotations
// orient the joint frame in each body.

struct qvDistanceJointDef {
  qvVec localAnchorA;
  qvVec localAnchorB;
  float length;
};
struct qvMouseJointDef {
  qvVec target;  // world point
  qvVec localAnchorB;
  float maxForce;
  float frequency;  // Hz
  float dampingRatio;
};
struct qvPlaneJointDef {
  qvVec frameA;
  qvVec localAnchorA;
  qvVec frameB;
  qvVec localAnchorB;
  float lowerTranslation;
  float upperTranslation;
  uint8_t enableLimit;
  uint32_t motorMode;
  float maxMotorForce;
};
struct qvRevoluteJointDef {
  qvVec frameA;
  qvVec localAnchorA;
  qvVec frameB;
  qvVec localAnchorB;
  float lowerAngle;
  float upperAngle;
  float maxMotorTorque;
  uint32_t motorMode;
  uint8_t enableLimit;
};
struct qvShoulderJointDef {
  qvVec frameA;
  qvVec localAnchorA;
  qvVec frameB;
  qvVec localAnchorB;
  float twistLower;
  float twistUpper;
  float coneAngle;
  float maxMotorTorque;
  uint32_t motorMode;
  uint8_t enableTwistLimit;
};
struct qvSphericalJointDef {
  qvVec localAnchorA;
  qvVec localAnchorB;
  float maxMotorTorque;  // the friction torque
};
struct qvWeldJointDef {
  qvVec frameA;
  qvVec localAnchorA;
  qvVec frameB;
  qvVec localAnchorB;
  float angularFrequency;  // Hz; 0 is rigid
  float linearFrequency;
  float angularDampingRatio;
  float linearDampingRatio;
};

struct qvJointDef {
  uint32_t kind;  // qvJointType
  qvHandle bodyA;
  qvHandle bodyB;
  uint8_t collideConnected;
  union {
    qvDistanceJointDef distance;
    qvMouseJointDef mouse;
    qvPlaneJointDef plane;
    qvRevoluteJointDef revolute;
    qvShoulderJointDef shoulder;
    qvSphericalJointDef spherical;
    qvWeldJointDef weld;
  };
};

// ---- set-ups -------------------------------------------------------------------
// Fill a kind record from the definition; every accumulated impulse and
// derived value starts at zero.

void qvDistanceJoint_Setup(qvDistanceJoint* joint, const qvJointDef& def);
void qvMouseJoint_Setup(qvMouseJoint* joint, const qvJointDef& def);
void qvPlaneJoint_Setup(qvPlaneJoint* joint, const qvJointDef& def);
void qvRevoluteJoint_Setup(qvRevoluteJoint* joint, const qvJointDef& def);
void qvShoulderJoint_Setup(qvShoulderJoint* joint, const qvJointDef& def);
void qvSphericalJoint_Setup(qvSphericalJoint* joint, const qvJointDef& def);
void qvWeldJoint_Setup(qvWeldJoint* joint, const qvJointDef& def);

// ---- creation and destruction ------------------------------------------------

// Null handle for an invalid world, a world that steps, body handles that
// are stale or of another world, both handles naming one body, or a kind
// outside 1 to 7. Without collideConnected the bodies' existing contacts
// with each other are destroyed at once.
qvHandle qvJoint_Create(uint16_t world, const qvJointDef& def);
// Wakes both bodies when asleep; without collideConnected queues body B's
// proxies so the pair's contacts can form again. Nothing for a stale handle
// or a world that steps.
void qvJoint_Destroy(qvHandle joint);
// Destroys a live joint by record (body destruction uses it).
void qvJoint_DestroyRecord(qvWorld* world, int32_t joint);

// ---- queries and settings (no step-lock test) ------------------------------------

qvHandle qvJoint_GetBodyA(qvHandle joint);  // null when stale
qvHandle qvJoint_GetBodyB(qvHandle joint);
// |local anchor - local centre| on that body; 0 when stale, and on side A of
// a mouse joint (it has no anchor there).
float qvJoint_GetAnchorArmA(qvHandle joint);
float qvJoint_GetAnchorArmB(qvHandle joint);
// Each does nothing for a kind without the field or a value equal to the
// stored one; otherwise stores it and, unless noWake, wakes both bodies.
// Revolute and shoulder joints' motor torque, spherical joints' friction.
void qvJoint_SetMaxMotorTorque(qvHandle joint, float torque, uint8_t noWake);
// Plane, revolute and shoulder joints.
void qvJoint_SetMotorMode(qvHandle joint, int32_t mode, uint8_t noWake);
void qvPlaneJoint_SetMotorTarget(qvHandle joint, float target, uint8_t noWake);
// Equal when x, y and z lie within FLT_EPSILON of the stored value.
void qvShoulderJoint_SetMotorSpeed(qvHandle joint, qvVec angularVelocity, uint8_t noWake);
void qvShoulderJoint_SetMotorTarget(qvHandle joint, qvVec orientation, uint8_t noWake);

// ---- for the library's own modules -------------------------------------------

qvJoint* qvJoint_Resolve(qvHandle h, qvWorld** world);
qvHandle qvJoint_GetHandle(const qvWorld* world, const qvJoint* joint);
// The kind record's local anchor on the given side and whether it has one.
bool qvJoint_GetLocalAnchor(const qvWorld* world, const qvJoint* joint, int32_t side, qvVec* anchor);
// The pool of a joint kind (1 to 7).
qvIndexPool* qvJoint_KindPool(qvWorld* world, uint32_t kind);
