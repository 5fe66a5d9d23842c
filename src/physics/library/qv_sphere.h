// The sphere shape: a centre and a radius, closed forms for every operation.
// Its local ray cast is also the end-cap test of the capsule.
#pragma once

#include "physics/library/qv_shape.h"

class qvSphere : public qvShape {
 public:
  qvSphere() : qvShape(QV_SHAPE_SPHERE, 0.0f), center(qvVec_Zero()) {}

  qvAABB ComputeBounds(const qvFrame& frame) const override;
  qvAABB ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const override;
  bool RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const override;
  qvMassData ComputeMass(float density) const override;
  qvVec GetCentroid() const override;
  qvVec GetSurfaceArea() const override;
  qvVec GetVolume() const override;
  qvVec GetProjectedArea(qvVec direction) const override;
  qvVec ComputeSubmergedVolume(qvVec* centroid, const qvTransform& xf, qvVec normal, qvVec offset) const override;
  // Overlap when (r + rq)^2 > |c - q|^2: touching is not overlap.
  bool TestPoint(qvVec queryCenter, float queryRadius) const override;
  // Centre times s per component; radius times the mean of the factors.
  void Scale(qvVec scale) override;

  qvVec center;  // local
};

void qvSphere_Set(qvSphere* sphere, qvVec center, float radius);

// Local ray p1 -> p2 (up to maxFraction) swept by rayRadius against a sphere
// of the given centre and radius. A ray starting inside reports no hit. On a
// hit writes the local normal and the fraction.
bool qvRayCastSphere(qvRayCastOutput* out, qvVec center, float radius, qvVec p1, qvVec p2, qvVec maxFraction,
                     qvVec rayRadius);

// Part of a sphere (world centre, radius) below a world plane; shared by the
// sphere and the capsule. Volume 0 and centroid 0 when nothing is below.
float qvSphere_SubmergedVolume(qvVec* centroid, qvVec worldCenter, float radius, qvVec normal, float offset);
