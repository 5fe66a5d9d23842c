// What a world tells its host about contacts: after each step's solve, one
// report per manifold of every solved contact goes to the world's listener
// (on the stepping thread, never concurrently). The engine derives its
// impact-sound listener from the base class, whose report does nothing.
#pragma once

#include <cstdint>

#include "physics/library/qv_handle.h"
#include "physics/library/qv_manifold.h"

// Flags of a report point.
inline constexpr uint8_t QV_REPORT_POINT_NEW = 0x1;        // the point appeared this step
inline constexpr uint8_t QV_REPORT_POINT_EDGE_OF_A = 0x2;  // its feature on the first shape is an edge

struct qvContactReportPoint {
  qvVec position;  // world
  float normalVelocity;   // relative normal velocity at set-up
  float tangentSpeed;     // tangential speed at set-up
  float normalImpulse;
  qvContactKey feature;   // the manifold point's key
  uint8_t flags;
};

struct qvContactReport {
  qvContactReportPoint points[QV_MANIFOLD_POINTS];  // the first pointCount are valid
  qvVec normal;          // from A towards B
  qvVec anchor;          // centroid of the points
  qvVec tangentImpulse;  // the manifold's friction impulse after the solve
  qvHandle fixtureA;
  qvHandle fixtureB;
  int32_t pointCount;  // 1 to 4
};

class qvContactListener {
 public:
  virtual ~qvContactListener() = default;
  virtual void Report(const qvContactReport& report);

 protected:
  qvContactListener() = default;
  qvContactListener(const qvContactListener&) = default;
  qvContactListener& operator=(const qvContactListener&) = default;
};
