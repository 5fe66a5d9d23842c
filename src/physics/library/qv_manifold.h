// The contact manifold every pair generator writes: up to four points that
// share one normal, each keyed by the pair of features that made it so the
// next step can match it and carry its accumulated impulse over. Generators
// write positions in the first shape's frame; the contact update moves them
// to the world.
#pragma once

#include <cstdint>
#include <cstring>

#include "physics/library/qv_vector.h"

inline constexpr int32_t QV_MANIFOLD_POINTS = 4;

// Feature kinds of a contact key.
enum qvFeatureKind : uint8_t {
  QV_FEATURE_FACE = 0,
  QV_FEATURE_EDGE = 1,
  QV_FEATURE_VERTEX = 2,
  QV_FEATURE_NONE = 3,
};

// Edge indices are half-edge indices rounded down to even (one per edge
// pair); a capsule's segment is edge 0 and its end points vertices 0 and 1.
struct qvContactFeature {
  uint8_t indexA;
  uint8_t indexB;
  uint8_t kindA;
  uint8_t kindB;
};
static_assert(sizeof(qvContactFeature) == 4);

// The feature pair and, for mesh contacts, the triangle's index in its mesh,
// so that points of different triangles never share a key. Compared as one
// 64-bit value.
struct qvContactKey {
  qvContactFeature feature;
  uint32_t triangle;
};
static_assert(sizeof(qvContactKey) == 8);

inline qvContactKey qvContactKey_Make(uint8_t indexA, uint8_t indexB, uint8_t kindA, uint8_t kindB,
                                      uint32_t triangle = 0) {
  return {{indexA, indexB, kindA, kindB}, triangle};
}
inline uint64_t qvContactKey_Value(const qvContactKey& key) {
  uint64_t v;
  std::memcpy(&v, &key, sizeof(v));
  return v;
}
// The key seen from the other shape: indices and kinds exchanged.
inline qvContactKey qvContactKey_Swap(const qvContactKey& key) {
  return {{key.feature.indexB, key.feature.indexA, key.feature.kindB, key.feature.kindA}, key.triangle};
}

struct qvManifoldPoint {
  qvVec position;
  float separation;     // negative when the surfaces overlap
  float normalImpulse;  // carried from the previous point with the same key
  qvContactKey key;
  uint8_t isNew;  // set by the contact update when no previous point had the key
  uint8_t flags;  // contact-solver flags
};
static_assert(sizeof(qvManifoldPoint) == 48);

struct qvManifold {
  qvManifoldPoint points[QV_MANIFOLD_POINTS];
  qvVec normal;  // unit, from the first shape towards the second
  // Solver state, carried from the previous manifold by the contact update.
  qvVec tangentImpulse;
  qvVec rollingImpulse;
  float twistImpulse;
  int32_t pointCount;  // 0 means no contact
};

// Picks at most four of count candidates (count >= 1) into manifold->points
// for the normal already in manifold->normal: the deepest, the farthest from
// it, the one spanning the largest triangle with those two, and the one most
// outside that triangle. A later candidate displaces the current choice only
// when better by one percent; a choice that adds too little (squared
// distance or area below QV_MANIFOLD_REDUCE_MIN) ends the selection.
inline constexpr float QV_MANIFOLD_REDUCE_MIN = 0.620001197f;
void qvManifold_Reduce(qvManifold* manifold, const qvManifoldPoint* candidates, int32_t count);
