// Contact records: one for every pair of fixtures whose proxies overlap and
// that may collide. This module keeps the records, their per-pair caches and
// their places in both fixtures' contact lists: creation and destruction,
// which the fixtures, bodies and joints call when they remove contacts.
// Finding pairs and updating manifolds belong to the contact manager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_handle.h"

struct qvWorld;
struct qvFixture;

enum qvContactKind : uint32_t {
  QV_CONTACT_CONVEX = 0,  // sphere, capsule or polytope first
  QV_CONTACT_MESH = 1,    // a height field or tree mesh first
};

// Contact flags.
inline constexpr uint8_t QV_CONTACT_ENABLED = 0x1;   // clear when either fixture is a sensor
inline constexpr uint8_t QV_CONTACT_TOUCHING = 0x2;  // at least one manifold after the last update
// End of a contact list.
inline constexpr uint32_t QV_NO_EDGE = 0xFFFFFFFFu;

struct alignas(16) qvContact {
  uint32_t slot;  // pool index field
  int32_t fixtureA;
  int32_t bodyA;
  uint32_t previousEdgeA;  // in fixture A's list; QV_NO_EDGE at the head
  uint32_t nextEdgeA;      // QV_NO_EDGE at the end
  int32_t fixtureB;
  int32_t bodyB;
  uint32_t previousEdgeB;
  uint32_t nextEdgeB;
  qvManifold* manifolds;  // block-allocator memory for manifoldCount manifolds
  int32_t manifoldCount;  // 0 or 1 for convex pairs, up to 3 for mesh pairs
  int32_t cache;          // slot in the cache pool of the contact's kind
  float friction;
  float restitution;
  float rollingResistance;
  int32_t islandIndexA;
  int32_t islandIndexB;
  uint32_t islandStamp;
  uint32_t kind;  // qvContactKind
  uint16_t generation;
  uint8_t flags;
};
static_assert(sizeof(qvContact) % 16 == 0, "pool records stay 16-byte aligned");

// The narrow phase's state of a convex pair: a separation cache for two
// polytopes, a simplex cache for the others.
struct alignas(16) qvConvexCache {
  uint32_t slot;  // pool index field
  union {
    qvSimplexCache simplex;
    qvSeparationCache separation;
  };
};

// One candidate triangle of a mesh pair; level saves store these records as
// they stand.
struct qvMeshCandidate {
  uint32_t triangle;
  qvSimplexCache simplex;          // round shapes and the time of impact
  qvSeparationCache separation;    // polytopes
  int16_t axis[3];  // cached separating axis x 32767, all zero for none
  uint16_t unused;
};
static_assert(sizeof(qvMeshCandidate) == 32);
static_assert(offsetof(qvMeshCandidate, simplex) == 4);
static_assert(offsetof(qvMeshCandidate, separation) == 16);
static_assert(offsetof(qvMeshCandidate, separation) + offsetof(qvSeparationCache, kind) == 22);
static_assert(offsetof(qvMeshCandidate, axis) == 24);

struct alignas(16) qvMeshCache {
  uint32_t slot;  // pool index field
  qvAABB box;     // around the second shape, in the mesh's frame
  int32_t count;
  int32_t capacity;
  qvMeshCandidate* candidates;  // block-allocator memory for capacity records
};

// Whether the blocks of manifolds and candidates may come from the heap
// (they may outgrow the block classes); allocation and release agree on it.
inline constexpr bool QV_CONTACT_BLOCKS_DIRECT = true;

// A new record at the head of both fixtures' lists; the fixture with the
// larger shape type (a mesh, then a polytope, capsule, sphere) becomes A.
// -1 when both shapes are meshes or either slot names no live fixture.
int32_t qvContact_Create(qvWorld* world, int32_t fixture1, int32_t fixture2);
// Unlinks the contact from both lists, releases its manifolds and cache
// and returns the record to the pool. Nothing for a slot that is not live.
void qvContact_Destroy(qvWorld* world, int32_t contact);
// Releases a mesh cache's candidate array.
void qvMeshCache_Release(qvWorld* world, qvMeshCache* cache);

qvHandle qvContact_GetHandle(const qvWorld* world, const qvContact* contact);
// The live contact a handle names, with its world; null when stale.
qvContact* qvContact_Resolve(qvHandle h, qvWorld** world);

// The contact and side of an edge, and the edge's neighbours in its list.
inline int32_t qvContactEdge_Contact(uint32_t edge) { return static_cast<int32_t>(edge >> 1); }
inline uint32_t qvContactEdge_Side(uint32_t edge) { return edge & 1u; }
inline uint32_t qvContact_NextEdge(const qvContact* c, uint32_t side) { return side ? c->nextEdgeB : c->nextEdgeA; }
inline int32_t qvContact_Fixture(const qvContact* c, uint32_t side) { return side ? c->fixtureB : c->fixtureA; }
inline int32_t qvContact_Body(const qvContact* c, uint32_t side) { return side ? c->bodyB : c->bodyA; }
