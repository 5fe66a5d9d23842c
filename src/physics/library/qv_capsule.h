// The capsule shape: the segment between two end points swept by a radius.
#pragma once

#include "physics/library/qv_shape.h"

class qvCapsule : public qvShape {
 public:
  qvCapsule() : qvShape(QV_SHAPE_CAPSULE, 0.0f), ends{qvVec_Zero(), qvVec_Zero()} {}

  qvAABB ComputeBounds(const qvFrame& frame) const override;
  qvAABB ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const override;
  bool RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const override;
  qvMassData ComputeMass(float density) const override;
  qvVec GetCentroid() const override;
  qvVec GetSurfaceArea() const override;
  qvVec GetVolume() const override;
  // r |d x (B - A)| + pi r^2 (d used as given).
  qvVec GetProjectedArea(qvVec direction) const override;
  qvVec ComputeSubmergedVolume(qvVec* centroid, const qvTransform& xf, qvVec normal, qvVec offset) const override;
  // Overlap when the query centre is nearer than rq + r to the segment.
  bool TestPoint(qvVec queryCenter, float queryRadius) const override;
  void Scale(qvVec scale) override;

  // End points A and B, local; contiguous so distance queries read them as a
  // point set.
  qvVec ends[2];
};

void qvCapsule_Set(qvCapsule* capsule, qvVec a, qvVec b, float radius);
