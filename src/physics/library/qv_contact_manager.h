// The contact manager: finds new pairs of overlapping proxies after proxies
// move and makes contacts for those that may collide, updates each contact's
// manifolds once per step with the narrow phase (carrying accumulated
// impulses from matching old points so the solver can warm-start), keeps the
// per-pair caches, destroys contacts whose proxies no longer overlap, and
// computes the time of impact of one contact for the continuous stage.
//
// The update of one contact touches only that contact, its cache and its
// manifolds; what it shares with other contacts (the block allocator, the
// fixtures' contact lists) it touches under the caller's critical section,
// so contact-update jobs of one step may run in parallel.
#pragma once

#include <cstdint>

#include "physics/library/qv_sweep.h"
#include "physics/library/qv_time_of_impact.h"

struct qvWorld;
struct qvBody;
struct qvContact;
struct qvMeshCache;
struct ShimCriticalSection;

// The enlargement of a mesh pair's cached box beyond the shape's box (5 cm),
// and the motion of the relative velocity over which it also reaches.
inline constexpr float QV_MESH_CACHE_MARGIN = 1.9685039f;
inline constexpr float QV_MESH_CACHE_LOOKAHEAD = 0.016666668f;
// cos 5 degrees: manifolds of a mesh pair whose normals are closer share a
// cluster; an old manifold this close to a new one hands it its impulses.
inline constexpr float QV_MESH_CLUSTER_COSINE = 0.9961947f;
inline constexpr int32_t QV_MESH_MAX_MANIFOLDS = 3;
// Rounds that refine the clusters' normals.
inline constexpr int32_t QV_MESH_CLUSTER_PASSES = 4;
// Inline room of the scratch lists (heap beyond).
inline constexpr int32_t QV_MESH_SCRATCH_MANIFOLDS = 16;
inline constexpr int32_t QV_MESH_SCRATCH_POINTS = 64;
inline constexpr int32_t QV_MESH_SCRATCH_CANDIDATES = 128;
// Below this a time-of-impact candidate whose cached axis separates it
// stops being skipped (the axis closes faster than the slop).
inline constexpr float QV_MESH_AXIS_CLOSING = -0.19685039f;

// qvContact_Update's answer for a touching contact.
inline constexpr int32_t QV_CONTACT_UPDATE_TOUCHING = 2;

// Finds overlapping proxy pairs for every moved proxy and creates contacts
// for the new ones; empties the move buffer.
void qvWorld_UpdatePairs(qvWorld* world);
// Creates a contact for the pair of proxy tags when every test passes.
void qvWorld_AddPair(qvWorld* world, uint64_t tag1, uint64_t tag2);
// Body-level pair test: at least one body dynamic, and no joint between them
// that forbids collision.
bool qvBody_ShouldCollide(const qvWorld* world, const qvBody* bodyA, const qvBody* bodyB);

// One contact-update job: contacts [first, end) of the pool.
void qvWorld_UpdateContactRange(qvWorld* world, ShimCriticalSection* lock, int32_t first, int32_t end);
// Recomputes the manifolds and the touching flag; QV_CONTACT_UPDATE_TOUCHING
// when touching, else 0. The lock (may be null) guards allocation.
int32_t qvContact_Update(qvContact* contact, qvWorld* world, ShimCriticalSection* lock);
// Time of impact of the pair over the sweeps. Separated (with t 1 for a
// convex pair, QV_FLT_MAX for a mesh pair without a touching triangle) unless
// a triangle or the pair touches or overlaps.
// The lock (may be null) guards the reallocation of a mesh pair's candidates.
void qvContact_EvaluateTOI(qvContact* contact, qvTOIOutput* output, qvWorld* world, const qvSweep& sweepA,
                           const qvSweep& sweepB, ShimCriticalSection* lock = nullptr);

// Process-wide counters of the pair update, kept atomically since worlds
// step on several threads.
struct qvPairStatistics {
  int64_t updates;
  int64_t movedTotal;
  int32_t movedPeak;
};
qvPairStatistics qvPairStatistics_Get();
void qvPairStatistics_Reset();
