// Distance between two convex shapes by a simplex iteration over their
// Minkowski difference. Each shape is reduced to a point set with a radius
// (a proxy); the query returns the closest points, the distance and a small
// cache from which the next query for the same pair starts.
#pragma once

#include <cstdint>

#include "physics/library/qv_shape.h"

// Simplex iterations before the query gives up (termination 0).
inline constexpr uint32_t QV_DISTANCE_MAX_ITERATIONS = 20;
// Marks an unused slot of a simplex cache.
inline constexpr uint8_t QV_CACHE_UNUSED = 255;

// Why the iteration stopped.
enum qvDistanceTermination : uint32_t {
  QV_DISTANCE_MAX_ITERATIONS_REACHED = 0,
  QV_DISTANCE_REPEATED_SUPPORT = 2,     // the new support pair is already in the simplex
  QV_DISTANCE_DEGENERATE_DIRECTION = 3,  // search direction at or below QV_TINY
  QV_DISTANCE_OVERLAP = 4,              // four vertices: the origin lies inside
  QV_DISTANCE_NO_PROGRESS = 5,          // the squared distance did not decrease
  QV_DISTANCE_DEGENERATE_SIMPLEX = 6,   // the simplex solver found it degenerate
};

struct qvDistanceProxy {
  const qvVec* vertices;  // local frame; not owned
  int32_t count;
  qvVec radius;  // splatted
};

// Kept per pair and copied in and out as three 32-bit words.
struct qvSimplexCache {
  float metric;  // size of the simplex when stored
  uint8_t indexA[4];
  uint8_t indexB[4];
};
static_assert(sizeof(qvSimplexCache) == 12);

inline qvSimplexCache qvSimplexCache_Empty() {
  return {0.0f, {QV_CACHE_UNUSED, QV_CACHE_UNUSED, QV_CACHE_UNUSED, QV_CACHE_UNUSED},
          {QV_CACHE_UNUSED, QV_CACHE_UNUSED, QV_CACHE_UNUSED, QV_CACHE_UNUSED}};
}

struct qvDistanceInput {
  qvDistanceProxy proxyA;
  qvDistanceProxy proxyB;
  qvTransform transformA;
  qvTransform transformB;
  qvSimplexCache cache;
  uint8_t useRadii;  // nonzero: the proxies' radii apply to the result
};

struct qvDistanceOutput {
  qvVec pointA;  // witness point on A
  qvVec pointB;
  qvVec normal;  // unit, from A towards B; zero when no direction was formed
  qvSimplexCache cache;
  qvVec distance;  // splatted
  uint32_t iterations;
  uint32_t termination;  // qvDistanceTermination
};

// One vertex of the simplex: w = wB - wA with the transformed supports.
struct qvSimplexVertex {
  qvVec w;
  qvVec wA;
  qvVec wB;
  qvVec weight;  // barycentric weight, splatted
  uint32_t indexA;
  uint32_t indexB;
};

struct qvSimplex {
  qvSimplexVertex v[4];
  uint32_t count;
};

// Proxy of a sphere (its centre), capsule (its end points), triangle (its
// vertices) or polytope (its vertex array). Every kind sets the radius; a
// mesh sets only the radius.
void qvDistanceProxy_Set(qvDistanceProxy* proxy, const qvShape* shape);
// Index of the vertex farthest along direction; the first of equal maxima.
int32_t qvDistanceProxy_GetSupport(const qvDistanceProxy* proxy, qvVec direction);

// Writes every field of out. The caller copies out->cache back into its
// stored cache.
void qvDistance(qvDistanceOutput* out, const qvDistanceInput& in);

// The simplex solvers: each rewrites count, order and weights and writes a
// search direction towards the origin; false when the simplex is degenerate.
bool qvSimplex_Solve2(qvSimplex* s, qvVec* direction);
bool qvSimplex_Solve3(qvSimplex* s, qvVec* direction);
bool qvSimplex_Solve4(qvSimplex* s, qvVec* direction);
void qvSimplex_GetWitnessPoints(const qvSimplex* s, qvVec* pointA, qvVec* pointB);
