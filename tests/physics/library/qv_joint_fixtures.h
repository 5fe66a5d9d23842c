// Joints for the solver tests of the rigid-body library: definitions with
// identity frames, bodies with round mass properties, access to a joint's
// kind record, and a two-body island on which a test runs one joint's
// prepare, velocity and position passes by hand.
#pragma once

#include <cmath>
#include <cstring>

#include "physics/library/qv_joint_solver.h"
#include "physics/library/qv_math.h"
#include "qv_scene_fixtures.h"

// A definition of the kind with both anchors at the bodies' origins and
// identity frames; the kind's other fields are zero.
inline qvJointDef KindDef(uint32_t kind, qvHandle a, qvHandle b) {
  qvJointDef d;
  std::memset(&d, 0, sizeof(d));
  d.kind = kind;
  d.bodyA = a;
  d.bodyB = b;
  const qvVec identity = qvVec_Set(0, 0, 0, 1);
  switch (kind) {
    case QV_JOINT_PLANE:
      d.plane.frameA = d.plane.frameB = identity;
      break;
    case QV_JOINT_REVOLUTE:
      d.revolute.frameA = d.revolute.frameB = identity;
      break;
    case QV_JOINT_SHOULDER:
      d.shoulder.frameA = d.shoulder.frameB = identity;
      d.shoulder.coneAngle = QV_SHOULDER_MAX_CONE;
      break;
    case QV_JOINT_WELD:
      d.weld.frameA = d.weld.frameB = identity;
      break;
    default:
      break;
  }
  return d;
}

// The anchors of a definition of any kind but the mouse joint.
inline void SetAnchors(qvJointDef* d, qvVec a, qvVec b) {
  switch (d->kind) {
    case QV_JOINT_DISTANCE:
      d->distance.localAnchorA = a;
      d->distance.localAnchorB = b;
      break;
    case QV_JOINT_PLANE:
      d->plane.localAnchorA = a;
      d->plane.localAnchorB = b;
      break;
    case QV_JOINT_REVOLUTE:
      d->revolute.localAnchorA = a;
      d->revolute.localAnchorB = b;
      break;
    case QV_JOINT_SHOULDER:
      d->shoulder.localAnchorA = a;
      d->shoulder.localAnchorB = b;
      break;
    case QV_JOINT_SPHERICAL:
      d->spherical.localAnchorA = a;
      d->spherical.localAnchorB = b;
      break;
    case QV_JOINT_WELD:
      d->weld.localAnchorA = a;
      d->weld.localAnchorB = b;
      break;
    default:
      break;
  }
}

class QvJointKindTest : public QvSceneTest {
 public:
  // A body of mass 1 and unit inertia about its origin (no fixture), or a
  // static body. A dynamic body's inertia may be given as its diagonal.
  static qvHandle Unit(uint16_t world, float x, float y, float z, qvVec q = qvVec_Set(0, 0, 0, 1),
                       int32_t kind = QV_BODY_DYNAMIC, qvVec inertia = qvVec_Set(1, 1, 1)) {
    qvBodyDef def = BodyAt(x, y, z, kind);
    def.orientation = q;
    const qvHandle h = qvBody_Create(world, def);
    if (kind == QV_BODY_DYNAMIC) {
      const qvMat33 diagonal{{qvVec_Set(X(inertia), 0, 0), qvVec_Set(0, Y(inertia), 0), qvVec_Set(0, 0, Z(inertia))}};
      qvBody_SetMassData(h, 1.0f, qvVec_Zero(), diagonal);
    }
    return h;
  }
  static qvHandle Pinned(uint16_t world, float x, float y, float z) {
    return Unit(world, x, y, z, qvVec_Set(0, 0, 0, 1), QV_BODY_STATIC);
  }
  uint16_t Weightless() {
    const uint16_t w = MakeScene();
    qvWorld_SetGravity(w, qvVec_Zero());
    return w;
  }

  static qvJoint* Common(qvHandle joint) {
    qvWorld* w;
    return qvJoint_Resolve(joint, &w);
  }
  template <class T>
  static T* Kind(qvHandle joint) {
    qvWorld* w;
    const qvJoint* j = qvJoint_Resolve(joint, &w);
    return j ? qvIndexPool_Get<T>(qvJoint_KindPool(w, j->kind), static_cast<int32_t>(j->kindRecord)) : nullptr;
  }
};

// Island arrays for the two bodies of one joint (island indices 0 and 1),
// loaded from the body records as the island solve loads them.
struct TwoBodyIsland {
  qvIslandPosition positions[2];
  qvIslandVelocity velocities[2];
  qvMat33 inertias[2];
  qvSolverData data;
  qvJoint* joint;
  qvIndexPool* pools;

  TwoBodyIsland(qvHandle jointHandle, uint8_t warm = 1, float ratio = 1.0f, float h = STEP) {
    qvWorld* w;
    joint = qvJoint_Resolve(jointHandle, &w);
    pools = &w->pools[QV_POOL_DISTANCE_JOINTS];
    joint->islandIndexA = 0;
    joint->islandIndexB = 1;
    data.bodies = reinterpret_cast<qvBody*>(w->pools[QV_POOL_BODIES].records);
    for (int i = 0; i < 2; ++i) {
      const qvBody* b = Body(i);
      positions[i] = {b->sweep.c, b->sweep.q};
      velocities[i] = {b->linearVelocity, b->angularVelocity};
      inertias[i] = qvBody_Kind(b) == QV_BODY_DYNAMIC
                        ? qvMat33_TransformTensor(qvMat33_FromQuat(b->sweep.q), b->localInverseInertia)
                        : qvMat33{{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()}};
    }
    data.step = qvTimeStep_Make(h, qvVec_Splat(ratio / h), VELOCITY_ITERATIONS, POSITION_ITERATIONS, warm, 1, 1);
    data.positions = positions;
    data.velocities = velocities;
    data.inverseInertias = inertias;
    data.contacts = nullptr;
  }
  const qvBody* Body(int side) const {
    return data.bodies + joint->edge[side].body;
  }
  void Prepare() { qvJoint_Prepare(joint, pools, Body(0), Body(1), data); }
  void SolveVelocity(int32_t iterations = 1) {
    for (int32_t i = 0; i < iterations; ++i) qvJoint_SolveVelocity(joint, pools, data);
  }
  void SolvePosition(int32_t iterations = 1) {
    for (int32_t i = 0; i < iterations; ++i) qvJoint_SolvePosition(joint, pools, data);
  }
};

// The angle of a unit quaternion's turn about z (exact, for checks).
inline float TurnAboutZ(qvVec q) { return 2.0f * std::atan2(qvVec_Z(q), qvVec_W(q)); }
