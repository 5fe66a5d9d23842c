// Contact manager: pair finding, the per-step narrow phase of convex and mesh
// pairs with impulse carry-over, and the time of impact of one contact.
#include "physics/library/qv_contact_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "physics/library/qv_aabb.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_collide.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_joint.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_world.h"
#include "platform/shim/win32/critsec.h"

namespace {

// Turns overlapping broad-phase proxies into contacts and keeps the contacts' manifolds current.
// Pair finding queries the tree for each buffered moved proxy, sorts the pairs, skips repeats and
// lets qvWorld_AddPair filter and create. The update destroys contacts whose proxy boxes have
// parted and sends the rest, if an awake body that is not static takes part, down a convex or mesh
// path that computes points, brings over old impulses and stores the result. Mesh pairs work from
// a cached triangle list, which the time of impact also uses. During updates, changes to shared
// allocators happen under the caller's lock, if there is one.
struct PairCounters {
  std::atomic<int64_t> updates{0};
  std::atomic<int64_t> movedTotal{0};
  std::atomic<int32_t> movedPeak{0};
};
PairCounters pairCounters;

qvFixture* fixtureAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvFixture>(&w->pools[QV_POOL_FIXTURES], i); }
qvBody* bodyAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvBody>(&w->pools[QV_POOL_BODIES], i); }
qvContact* contactAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], i); }
qvJoint* jointAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvJoint>(&w->pools[QV_POOL_JOINTS], i); }

// Holds the step's shared section, when there is one, for its scope.
class Guard {
 public:
  // A null section makes both ends of the guard do nothing, for callers that have no section to
  // share.
  explicit Guard(ShimCriticalSection* cs) : cs_(cs) {
    if (cs_) ShimCritSec_Enter(cs_);
  }
  ~Guard() {
    if (cs_) ShimCritSec_Leave(cs_);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  ShimCriticalSection* cs_;
};

// A list of plain records with inline room, doubling on the library heap.
template <class T, int32_t N>
class Scratch {
 public:
  Scratch() : data_(inline_) {}
  ~Scratch() {
    if (data_ != inline_) qvFree(data_);
  }
  // data_ can point into the object itself, so a member-wise copy would refer to the other list's
  // storage or free its heap block twice.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Returns an unset slot that the caller must assign. The pointer lasts only until the next push,
  // since growing moves all records to a new block.
  T* push() {
    if (count_ == capacity_) {
      const int32_t grown = capacity_ * 2;
      auto* p = static_cast<T*>(qvAlloc(grown * static_cast<int32_t>(sizeof(T)), QV_ALIGNMENT));
      // Records move as raw bytes, so T must be a type that allows this. The old block is freed
      // only after the copy.
      std::memcpy(static_cast<void*>(p), data_, sizeof(T) * static_cast<size_t>(count_));
      if (data_ != inline_) qvFree(data_);
      data_ = p;
      capacity_ = grown;
    }
    return &data_[count_++];
  }
  // Keeps the storage, so a list reused in a loop does not allocate again for the room it already
  // has.
  void clear() { count_ = 0; }
  int32_t count() const { return count_; }
  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }
  T* data() { return data_; }

 private:
  T inline_[N];
  T* data_;
  int32_t count_ = 0;
  int32_t capacity_ = N;
};

bool isStatic(const qvBody* b) { return qvBody_Kind(b) == QV_BODY_STATIC; }
bool isAwake(const qvBody* b) { return (b->flags & QV_BODY_ASLEEP) == 0; }

// B's placement in A's frame.
qvTransform relative(const qvTransform& a, const qvTransform& b) {
  // Negating x, y and z gives the conjugate, which is the inverse only while the quaternion has
  // unit length.
  const qvVec conj = qvVec_Mul(a.q, qvVec_Set(-1, -1, -1, 1));
  return {qvQuat_Multiply(conj, b.q), qvQuat_RotateInverse(a.q, qvVec_Sub(b.p, a.p))};
}

// ---- manifold storage ----------------------------------------------------------

constexpr int32_t MANIFOLD_BYTES = static_cast<int32_t>(sizeof(qvManifold));

// Makes the contact hold exactly count manifolds (reallocating under the
// lock when the count changes) and copies them in.
void storeManifolds(qvWorld* w, qvContact* c, ShimCriticalSection* lock, const qvManifold* ms, int32_t count) {
  // With an unchanged count the block is reused and the lock is not taken, which keeps a steady
  // contact from waiting on the other threads. Zero manifolds on an already empty contact also
  // passes straight through.
  if (count != c->manifoldCount || (count > 0 && !c->manifolds)) {
    Guard g(lock);
    // The old block goes with its old count, before the count is overwritten. Its impulses are
    // lost here, so callers carry them into the new manifolds first.
    if (c->manifolds)
      qvBlockAllocator_Free(&w->blockAllocator, c->manifolds, c->manifoldCount * MANIFOLD_BYTES,
                            QV_CONTACT_BLOCKS_DIRECT);
    c->manifolds = count > 0 ? static_cast<qvManifold*>(qvBlockAllocator_Alloc(&w->blockAllocator,
                                                                                 count * MANIFOLD_BYTES,
                                                                                 QV_CONTACT_BLOCKS_DIRECT))
                             : nullptr;
    c->manifoldCount = count;
  }
  for (int32_t i = 0; i < count; ++i) c->manifolds[i] = ms[i];
}

// For a manifold with no predecessor: the solver's stored impulses start at zero and each point is
// marked as new.
void clearImpulses(qvManifold* m) {
  m->tangentImpulse = m->rollingImpulse = qvVec_Zero();
  m->twistImpulse = 0.0f;
  for (int32_t i = 0; i < m->pointCount; ++i) {
    m->points[i].normalImpulse = 0.0f;
    m->points[i].isNew = 1;
  }
}

// Carries the patch impulses of old, and the normal impulse of every old
// point whose key a new point has (each old point once).
void carryImpulses(qvManifold* fresh, const qvManifold* old) {
  // The patch impulses belong to the manifold as a whole and carry over even when no point key
  // matches.
  fresh->tangentImpulse = old->tangentImpulse;
  fresh->rollingImpulse = old->rollingImpulse;
  fresh->twistImpulse = old->twistImpulse;
  // Without these marks, two fresh points with the same key would both take one old impulse and
  // double it. With a single old match, the first point gets the impulse and the second starts at
  // zero as new.
  bool used[QV_MANIFOLD_POINTS] = {};
  for (int32_t i = 0; i < fresh->pointCount; ++i) {
    qvManifoldPoint& p = fresh->points[i];
    p.normalImpulse = 0.0f;
    p.isNew = 1;
    const uint64_t key = qvContactKey_Value(p.key);
    for (int32_t j = 0; j < old->pointCount; ++j) {
      if (used[j] || qvContactKey_Value(old->points[j].key) != key) continue;
      used[j] = true;
      p.normalImpulse = old->points[j].normalImpulse;
      p.isNew = 0;
      break;
    }
  }
}

// Zeroing sets pointCount to 0 as well, so a generator that returns without writing anything reads
// as no contact.
void emptyManifold(qvManifold* m) {
  std::memset(static_cast<void*>(m), 0, sizeof(*m));
}

// Points and normal from A's frame to the world.
void toWorld(qvManifold* m, const qvTransform& xf) {
  // The normal is a direction and is only rotated, while points are also translated. Separations
  // are lengths and stay as they are.
  m->normal = qvQuat_Rotate(xf.q, m->normal);
  for (int32_t i = 0; i < m->pointCount; ++i) m->points[i].position = qvTransform_Apply(xf, m->points[i].position);
}

// ---- convex pairs ----------------------------------------------------------------

// The generator of the pair; points in the world.
void collideConvex(qvManifold* m, qvWorld* w, qvContact* c, const qvFixture* fa, const qvFixture* fb) {
  const qvTransform xa = qvFixture_GetTransform(fa, w);
  const qvTransform xb = qvFixture_GetTransform(fb, w);
  const qvShape* sa = fa->shape;
  const qvShape* sb = fb->shape;
  auto* cache = qvIndexPool_Get<qvConvexCache>(&w->pools[QV_POOL_CONVEX_CONTACT_DATA], c->cache);
  emptyManifold(m);
  if (sa->type == QV_SHAPE_POLYTOPE) {
    const auto* pa = static_cast<const qvPolytope*>(sa);
    // A polytope A stays in its own frame and B is brought to it, so A's vertices and planes need
    // no transforming.
    const qvTransform rel = relative(xa, xb);
    if (sb->type == QV_SHAPE_SPHERE) {
      const auto* s = static_cast<const qvSphere*>(sb);
      qvSphere local;
      qvSphere_Set(&local, qvTransform_Apply(rel, s->center), s->radius);
      qvCollidePolytopeSphere(m, &cache->simplex, pa, &local);
    } else if (sb->type == QV_SHAPE_CAPSULE) {
      const auto* s = static_cast<const qvCapsule*>(sb);
      qvCapsule local;
      qvCapsule_Set(&local, qvTransform_Apply(rel, s->ends[0]), qvTransform_Apply(rel, s->ends[1]), s->radius);
      qvCollidePolytopeCapsule(m, &cache->simplex, pa, &local);
    } else {
      qvCollidePolytopes(m, &cache->separation, pa, static_cast<const qvPolytope*>(sb), rel);
    }
    // Only this branch works in A's frame. The round pairs below place both shapes in the world
    // first and must not be transformed again.
    toWorld(m, xa);
    return;
  }
  // A holds the larger shape type, so once polytopes are dealt with, B can only be a sphere or a
  // capsule. For the same reason a sphere A below implies a sphere B, and capsuleB is not needed
  // there.
  qvSphere sphereB;
  qvCapsule capsuleB;
  if (sb->type == QV_SHAPE_SPHERE) {
    const auto* s = static_cast<const qvSphere*>(sb);
    qvSphere_Set(&sphereB, qvTransform_Apply(xb, s->center), s->radius);
  } else {
    const auto* s = static_cast<const qvCapsule*>(sb);
    qvCapsule_Set(&capsuleB, qvTransform_Apply(xb, s->ends[0]), qvTransform_Apply(xb, s->ends[1]), s->radius);
  }
  if (sa->type == QV_SHAPE_SPHERE) {
    const auto* s = static_cast<const qvSphere*>(sa);
    qvSphere sphereA;
    qvSphere_Set(&sphereA, qvTransform_Apply(xa, s->center), s->radius);
    qvCollideSpheres(m, &sphereA, &sphereB);
    return;
  }
  const auto* s = static_cast<const qvCapsule*>(sa);
  qvCapsule capsuleA;
  qvCapsule_Set(&capsuleA, qvTransform_Apply(xa, s->ends[0]), qvTransform_Apply(xa, s->ends[1]), s->radius);
  if (sb->type == QV_SHAPE_SPHERE)
    qvCollideCapsuleSphere(m, &capsuleA, &sphereB);
  else
    qvCollideCapsules(m, &capsuleA, &capsuleB);
}

int32_t updateConvex(qvContact* c, qvWorld* w, ShimCriticalSection* lock) {
  const qvFixture* fa = fixtureAt(w, c->fixtureA);
  const qvFixture* fb = fixtureAt(w, c->fixtureB);
  // These are the fixtures' own boxes, not the proxy boxes tested in qvWorld_UpdateContactRange. A
  // miss here empties the contact but keeps its record, so it can touch again without a new pair
  // being found.
  if (!qvAABB_Overlaps(fa->box, fb->box)) {
    storeManifolds(w, c, lock, nullptr, 0);
    return 0;
  }
  qvManifold m;
  collideConvex(&m, w, c, fa, fb);
  if (m.pointCount <= 0) {
    storeManifolds(w, c, lock, nullptr, 0);
    return 0;
  }
  // The old manifold is read here, before storeManifolds overwrites it.
  if (c->manifoldCount > 0)
    carryImpulses(&m, &c->manifolds[0]);
  else
    clearImpulses(&m);
  storeManifolds(w, c, lock, &m, 1);
  return QV_CONTACT_UPDATE_TOUCHING;
}

// ---- mesh pairs ------------------------------------------------------------------

qvMeshCache* meshCacheOf(const qvWorld* w, const qvContact* c) {
  return qvIndexPool_Get<qvMeshCache>(&w->pools[QV_POOL_MESH_CONTACT_DATA], c->cache);
}

// Compares x, y and z of both corners exactly and ignores the fourth lanes, whose content does not
// matter to the box.
bool isZeroBox(const qvAABB& b) {
  const qvVec zero = qvVec_Zero();
  const int same = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(b.lower, zero), _mm_cmpeq_ps(b.upper, zero)));
  return (same & QV_XYZ_MASK) == QV_XYZ_MASK;
}

// Clearing the whole record also zeroes the axis, which means no cached axis, and the unused
// field. The two caches then get their own empty marks, because zero bytes are not relied on to
// mean empty.
qvMeshCandidate freshCandidate(uint32_t triangle) {
  qvMeshCandidate r;
  std::memset(&r, 0, sizeof(r));
  r.triangle = triangle;
  r.simplex = qvSimplexCache_Empty();
  r.separation.kind = QV_SEPARATION_EMPTY;
  return r;
}

// Re-queries the mesh when the other shape has left the cached box, keeping
// the records of triangles found again.
void refreshCandidates(qvWorld* w, qvMeshCache* cache, ShimCriticalSection* lock, const qvFixture* meshFixture,
                       const qvFixture* other) {
  const qvBody* meshBody = bodyAt(w, meshFixture->body);
  const qvBody* otherBody = bodyAt(w, other->body);
  const qvTransform rel = relative(meshBody->transform, otherBody->transform);
  const qvAABB box = qvShape_ComputeBounds(other->shape, qvFrame_FromTransform(rel));
  // Inside the cached box the list stands, empty or not: nothing new can
  // be near until the shape leaves it. A new cache's box is the zero box,
  // which names no query yet.
  if (!isZeroBox(cache->box) && qvAABB_Contains(cache->box, box)) return;

  // The distance the other body will travel relative to the mesh body over the lookahead, turned
  // into the mesh's frame. Only linear velocity counts; spin is not included.
  const qvVec d = qvVec_Scale(
      qvQuat_RotateInverse(meshBody->transform.q, qvVec_Sub(otherBody->linearVelocity, meshBody->linearVelocity)),
      QV_MESH_CACHE_LOOKAHEAD);
  const qvVec margin = qvVec_Splat(QV_MESH_CACHE_MARGIN);
  const qvVec size = qvVec_Sub(box.upper, box.lower);
  const qvVec center = qvVec_Scale(qvVec_Add(box.lower, box.upper), 0.5f);
  // Each side reaches out by the margin or by the travel, whichever is further. Take x from 0 to
  // 10, a margin of 2 and a travel of 30: upper becomes 40 and lower becomes -2.
  qvVec upper = qvVec_Max(qvVec_Add(box.upper, margin), qvVec_Add(box.upper, d));
  qvVec lower = qvVec_Min(qvVec_Sub(box.lower, margin), qvVec_Add(box.lower, d));
  // Limits the box to one full size either side of the centre, so a fast body does not pull in a
  // long strip of triangles. In the example the centre is 5 and the size 10, so upper drops from
  // 40 to 15 and lower stays at -2. The limit lies half a size beyond the shape's own box, so that
  // box remains inside.
  upper = qvVec_Min(upper, qvVec_Add(center, size));
  lower = qvVec_Max(lower, qvVec_Sub(center, size));
  cache->box = {lower, upper};

  qvIndexList found;
  static_cast<const qvMesh*>(meshFixture->shape)->QueryAABB(&found, cache->box);
  Scratch<qvMeshCandidate, QV_MESH_SCRATCH_CANDIDATES> merged;
  // A single merge walk, which relies on both lists being in ascending triangle order. With cached
  // triangles 2, 5, 9 and found triangles 5, 7, 9, the walk drops 2, keeps the records of 5 and 9
  // with their caches, and makes a fresh one for 7.
  int32_t k = 0;
  for (int32_t i = 0; i < found.count; ++i) {
    const uint32_t t = found.data[i];
    while (k < cache->count && cache->candidates[k].triangle < t) ++k;
    if (k < cache->count && cache->candidates[k].triangle == t)
      *merged.push() = cache->candidates[k++];
    else
      *merged.push() = freshCandidate(t);
  }
  // Grows to twice the need, at least 4: one triangle gives room for 4, three give 6. The old
  // block can be freed without copying because the merge has already taken the records worth
  // keeping. A shorter list keeps the larger block.
  if (merged.count() > cache->capacity) {
    const int32_t capacity = merged.count() * 2 > 4 ? merged.count() * 2 : 4;
    Guard g(lock);
    constexpr int32_t BYTES = static_cast<int32_t>(sizeof(qvMeshCandidate));
    if (cache->candidates)
      qvBlockAllocator_Free(&w->blockAllocator, cache->candidates, cache->capacity * BYTES, QV_CONTACT_BLOCKS_DIRECT);
    cache->candidates = static_cast<qvMeshCandidate*>(
        qvBlockAllocator_Alloc(&w->blockAllocator, capacity * BYTES, QV_CONTACT_BLOCKS_DIRECT));
    cache->capacity = capacity;
  }
  // An empty result may go with a null array, which must not be passed to memcpy.
  if (merged.count() > 0)
    std::memcpy(static_cast<void*>(cache->candidates), merged.data(), sizeof(qvMeshCandidate) * merged.count());
  cache->count = merged.count();
}

// Whether the triangle passes the filter of the other fixture.
bool triangleCollides(const qvWorld* w, const qvTriangle* tri, const qvFilter& otherFilter) {
  // Begins with both masks full, lets the world's hook narrow them for this triangle, and then
  // tests the outcome like any pair of fixtures.
  const qvFilter open = qvFilter_ThroughHook(w, tri, qvFilter{0xFFFFFFFFu, 0xFFFFFFFFu, 0});
  return qvFilter_ShouldCollide(open, otherFilter);
}

// Works in the mesh's frame with the triangle as first shape, so round shapes are moved there by
// rel. Round shapes use the record's simplex cache and polytopes its separation cache; another
// shape type leaves the manifold empty.
void collideTriangle(qvManifold* m, qvMeshCandidate* rec, const qvTriangle* tri, const qvShape* other,
                     const qvTransform& rel) {
  emptyManifold(m);
  if (other->type == QV_SHAPE_SPHERE) {
    const auto* s = static_cast<const qvSphere*>(other);
    qvSphere local;
    qvSphere_Set(&local, qvTransform_Apply(rel, s->center), s->radius);
    qvCollideSphereTriangle(m, &rec->simplex, tri, &local);
  } else if (other->type == QV_SHAPE_CAPSULE) {
    const auto* s = static_cast<const qvCapsule*>(other);
    qvCapsule local;
    qvCapsule_Set(&local, qvTransform_Apply(rel, s->ends[0]), qvTransform_Apply(rel, s->ends[1]), s->radius);
    qvCollideCapsuleTriangle(m, &rec->simplex, tri, &local);
  } else if (other->type == QV_SHAPE_POLYTOPE) {
    qvCollidePolytopeTriangle(m, &rec->separation, tri, static_cast<const qvPolytope*>(other), rel);
  }
}

// Groups the manifolds by normal into at most three and reduces each group
// to one manifold; returns the count.
int32_t clusterManifolds(qvManifold out[QV_MESH_MAX_MANIFOLDS],
                         const Scratch<qvManifold, QV_MESH_SCRATCH_MANIFOLDS>& ms) {
  qvVec normals[QV_MESH_MAX_MANIFOLDS];
  int32_t clusters = 0;
  // The list must hold at least one manifold; updateMesh returns earlier when it found none.
  normals[clusters++] = ms[0].normal;
  // Picks starting normals: a manifold opens a new group only if its normal is far enough from
  // each one chosen so far. Once the groups run out, the remaining manifolds simply join the
  // nearest group below.
  for (int32_t i = 1; i < ms.count() && clusters < QV_MESH_MAX_MANIFOLDS; ++i) {
    bool apart = true;
    for (int32_t j = 0; j < clusters; ++j)
      if (!(qvVec_Dot3f(ms[i].normal, normals[j]) < QV_MESH_CLUSTER_COSINE)) apart = false;
    if (apart) normals[clusters++] = ms[i].normal;
  }

  Scratch<int32_t, QV_MESH_SCRATCH_MANIFOLDS> assigned;
  // No group has index -1, so the first pass counts as a change and the group normals are averaged
  // at least once.
  for (int32_t i = 0; i < ms.count(); ++i) *assigned.push() = -1;
  for (int32_t pass = 0; pass < QV_MESH_CLUSTER_PASSES; ++pass) {
    qvVec sums[QV_MESH_MAX_MANIFOLDS] = {qvVec_Zero(), qvVec_Zero(), qvVec_Zero()};
    bool changed = false;
    for (int32_t i = 0; i < ms.count(); ++i) {
      int32_t best = 0;
      float bestDot = qvVec_Dot3f(ms[i].normal, normals[0]);
      for (int32_t j = 1; j < clusters; ++j) {
        const float d = qvVec_Dot3f(ms[i].normal, normals[j]);
        // Strictly greater, so a tie goes to the group with the lower index and the result does
        // not flicker between passes.
        if (d > bestDot) {
          bestDot = d;
          best = j;
        }
      }
      if (assigned[i] != best) changed = true;
      assigned[i] = best;
      sums[best] = qvVec_Add(sums[best], ms[i].normal);
    }
    // If no manifold changed group, the sums equal those of the pass before, and the normals
    // already made from them still hold.
    if (!changed) break;
    for (int32_t j = 0; j < clusters; ++j) {
      // A group left without members sums to zero and cannot be normalized. It gets a zero normal
      // instead.
      const float lengthSq = qvVec_LengthSq3f(sums[j]);
      normals[j] = lengthSq > QV_TINY ? qvVec_ClearW(qvVec_Normalize3(sums[j])) : qvVec_Zero();
    }
  }

  int32_t count = 0;
  Scratch<qvManifoldPoint, QV_MESH_SCRATCH_POINTS> points;
  for (int32_t j = 0; j < clusters; ++j) {
    points.clear();
    for (int32_t i = 0; i < ms.count(); ++i)
      if (assigned[i] == j)
        for (int32_t p = 0; p < ms[i].pointCount; ++p) *points.push() = ms[i].points[p];
    // Groups without points are skipped, so the output is packed: entries 0 to count - 1 are
    // filled even when a middle group is empty.
    if (points.count() == 0) continue;
    qvManifold& m = out[count++];
    emptyManifold(&m);
    m.normal = normals[j];
    qvManifold_Reduce(&m, points.data(), points.count());
  }
  return count;
}

int32_t updateMesh(qvContact* c, qvWorld* w, ShimCriticalSection* lock) {
  const qvFixture* fa = fixtureAt(w, c->fixtureA);
  const qvFixture* fb = fixtureAt(w, c->fixtureB);
  qvMeshCache* cache = meshCacheOf(w, c);
  // Must come before the loop, because the candidate list has to cover the other shape's present
  // place.
  refreshCandidates(w, cache, lock, fa, fb);
  if (cache->count == 0) {
    storeManifolds(w, c, lock, nullptr, 0);
    return 0;
  }

  const qvTransform xa = qvFixture_GetTransform(fa, w);
  const qvTransform rel = relative(xa, qvFixture_GetTransform(fb, w));
  const auto* mesh = static_cast<const qvMesh*>(fa->shape);
  const qvFilter otherFilter = qvFixture_GetFilter(fb, w);
  Scratch<qvManifold, QV_MESH_SCRATCH_MANIFOLDS> found;
  qvTriangle tri;
  for (int32_t i = 0; i < cache->count; ++i) {
    qvMeshCandidate* rec = &cache->candidates[i];
    // One triangle object serves the whole loop, so it is reset before each fill to keep adjacency
    // from the previous triangle out.
    tri.Reset();
    mesh->GetTriangleWithAdjacency(&tri, static_cast<int32_t>(rec->triangle));
    tri.radius = QV_MESH_TRIANGLE_RADIUS;
    // The filter is tested after the triangle is loaded, since the hook looks at the triangle
    // itself.
    if (!triangleCollides(w, &tri, otherFilter)) continue;
    qvManifold m;
    collideTriangle(&m, rec, &tri, fb->shape, rel);
    if (m.pointCount > 0) *found.push() = m;
  }
  if (found.count() == 0) {
    storeManifolds(w, c, lock, nullptr, 0);
    return 0;
  }

  qvManifold merged[QV_MESH_MAX_MANIFOLDS];
  const int32_t count = clusterManifolds(merged, found);
  // Each old manifold may hand its impulses to one new manifold only; giving them to two would
  // start the solver with twice the push.
  bool oldUsed[QV_MESH_MAX_MANIFOLDS] = {};
  for (int32_t i = 0; i < count; ++i) {
    // Grouping ran in the mesh's frame, but stored manifolds are in the world. The conversion must
    // come before the normals are compared.
    toWorld(&merged[i], xa);
    int32_t match = -1;
    for (int32_t j = 0; j < c->manifoldCount && j < QV_MESH_MAX_MANIFOLDS; ++j)
      if (!oldUsed[j] && qvVec_Dot3f(merged[i].normal, c->manifolds[j].normal) > QV_MESH_CLUSTER_COSINE) {
        match = j;
        break;
      }
    if (match >= 0) {
      oldUsed[match] = true;
      carryImpulses(&merged[i], &c->manifolds[match]);
    } else {
      clearImpulses(&merged[i]);
    }
  }
  storeManifolds(w, c, lock, merged, count);
  return count > 0 ? QV_CONTACT_UPDATE_TOUCHING : 0;
}

// ---- time of impact against mesh triangles ---------------------------------------

// The separation of the other shape from the triangle along a mesh-frame
// axis at fraction beta of both sweeps, radii included.
float separationAlong(qvVec axis, const qvTriangle& tri, const qvDistanceProxy& other, const qvSweep& meshSweep,
                      const qvSweep& otherSweep, float beta) {
  // Both bodies are placed at the same fraction, and the other shape is expressed in the mesh's
  // frame, where the axis and triangle live.
  const qvTransform rel =
      relative(qvSweep_GetTransform(meshSweep, beta), qvSweep_GetTransform(otherSweep, beta));
  // The support point against the axis is the other shape's nearest point to the triangle's side.
  const int32_t index = qvDistanceProxy_GetSupport(&other, qvQuat_RotateInverse(rel.q, qvVec_Neg(axis)));
  const float lowest = qvVec_Dot3f(axis, qvTransform_Apply(rel, other.vertices[index]));
  float highest = qvVec_Dot3f(axis, tri.vertices[0]);
  for (int32_t i = 1; i < 3; ++i) highest = std::max(highest, qvVec_Dot3f(axis, tri.vertices[i]));
  // With the lowest point at 5, the triangle's highest at 3 and radii adding up to 0.5, the
  // separation is 1.5. A negative value means overlap along this axis.
  return lowest - highest - (tri.radius + qvVec_X(other.radius));
}

// Undoes the scaling of storeAxis. Three zeros give a zero vector, which meshTOI reads as no axis.
qvVec axisOf(const qvMeshCandidate& rec) {
  constexpr float SCALE = 1.0f / 32767.0f;
  return qvVec_Set(rec.axis[0] * SCALE, rec.axis[1] * SCALE, rec.axis[2] * SCALE);
}

void storeAxis(qvMeshCandidate* rec, qvVec axis) {
  for (int32_t i = 0; i < 3; ++i) {
    // A component of 0.6 becomes 19660 after truncation. Rounding in a normalized vector can push
    // a component just past 1, which would not fit in 16 bits, hence the clamp.
    float v = qvVec_Lane(axis, i) * 32767.0f;
    v = v > 32767.0f ? 32767.0f : (v < -32767.0f ? -32767.0f : v);
    rec->axis[i] = static_cast<int16_t>(v);
  }
}

void meshTOI(qvContact* c, qvTOIOutput* out, qvWorld* w, const qvSweep& sweepA, const qvSweep& sweepB,
             ShimCriticalSection* lock) {
  const qvFixture* fa = fixtureAt(w, c->fixtureA);
  const qvFixture* fb = fixtureAt(w, c->fixtureB);
  qvMeshCache* cache = meshCacheOf(w, c);
  refreshCandidates(w, cache, lock, fa, fb);
  // If no triangle is hit, the caller sees the separated state together with this huge fraction,
  // not the 1 that qvContact_EvaluateTOI wrote before.
  out->t = qvVec_Splat(QV_FLT_MAX);

  const auto* mesh = static_cast<const qvMesh*>(fa->shape);
  const qvFilter otherFilter = qvFixture_GetFilter(fb, w);
  qvDistanceProxy otherProxy;
  qvDistanceProxy_Set(&otherProxy, fb->shape);
  const qvTransform startRel = relative(qvSweep_GetTransform(sweepA, 0.0f), qvSweep_GetTransform(sweepB, 0.0f));
  // The other shape's centroid at the start of the sweeps, in the mesh's frame; it decides below
  // which triangles face the shape.
  const qvVec centroid = qvTransform_Apply(startRel, qvShape_GetCentroid(fb->shape));
  // Axes are kept in the mesh's frame as it stands at the end of the sweep.
  const qvVec meshEndRotation = qvSweep_GetTransform(sweepA, 1.0f).q;

  qvTOIOutput best = *out;
  bool touched = false;
  qvTriangle tri;
  for (int32_t i = 0; i < cache->count; ++i) {
    qvMeshCandidate* rec = &cache->candidates[i];
    tri.Reset();
    mesh->GetTriangle(&tri, static_cast<int32_t>(rec->triangle));
    tri.radius = QV_MESH_TRIANGLE_RADIUS;
    if (!triangleCollides(w, &tri, otherFilter)) continue;

    const qvVec axis = axisOf(*rec);
    if (qvVec_LengthSq3f(axis) > 0.0f) {
      const float s0 = separationAlong(axis, tri, otherProxy, sweepA, sweepB, 0.0f);
      const float s1 = separationAlong(axis, tri, otherProxy, sweepA, sweepB, 1.0f);
      // Skips the costly query when the old axis still separates the two at both ends and the gap
      // does not shrink beyond the limit. Going from 2 to 3 is a change of +1, going from 2 to 1.5
      // is -0.5, and it is this change that is compared. The end values alone would say nothing
      // about how fast the shapes approach.
      if (s0 > 0.0f && s1 > 0.0f && s1 - s0 >= QV_MESH_AXIS_CLOSING) continue;
    }
    const qvVec faceNormal = qvVec_Cross(qvVec_Sub(tri.vertices[1], tri.vertices[0]),
                                         qvVec_Sub(tri.vertices[2], tri.vertices[0]));
    // Triangles are one-sided: one whose plane has the centroid on it or in front of it is
    // ignored. A triangle without area has a zero normal, gives 0 here and is skipped as well.
    if (!(qvVec_Dot3f(faceNormal, qvVec_Sub(centroid, tri.vertices[0])) > 0.0f)) continue;

    qvTOIInput in;
    // The query starts from the simplex kept for this triangle, and its final simplex is written
    // back below for the next one.
    in.cache = rec->simplex;
    qvDistanceProxy_Set(&in.proxyA, &tri);
    in.proxyB = otherProxy;
    in.sweepA = sweepA;
    in.sweepB = sweepB;
    qvTOIOutput result;
    qvTimeOfImpact(&result, in);
    rec->simplex = result.cache;
    if (result.state == QV_TOI_SEPARATED) {
      const qvVec gap = qvVec_Sub(result.pointB, result.pointA);
      // Points that practically coincide give no direction, so the axis is cleared and the next
      // call runs the full query.
      if (qvVec_LengthSq3f(gap) > QV_TINY)
        storeAxis(rec, qvQuat_RotateInverse(meshEndRotation, qvVec_Normalize3(gap)));
      else
        storeAxis(rec, qvVec_Zero());
      continue;
    }
    // An axis that did not separate this time must not be used to skip the triangle later.
    storeAxis(rec, qvVec_Zero());
    if (result.state != QV_TOI_TOUCHING) {
      *out = result;
      // A result that is neither separated nor touching ends the search at once and takes
      // precedence over any touch already found. Later triangles are not examined.
      return;
    }
    // Keeps the earliest touch; at equal fractions the triangle that came first in the list stays.
    if (!touched || qvVec_X(result.t) < qvVec_X(best.t)) best = result;
    touched = true;
  }
  if (touched) *out = best;
}

// ---- pair finding ----------------------------------------------------------------

struct PairQuery {
  qvBroadPhase* broadPhase;
  int32_t proxy;
  uint64_t tag;
};

void pairCallback(void* context, int32_t proxy, uint64_t tag) {
  auto* q = static_cast<PairQuery*>(context);
  // The query box is the proxy's own, so the tree reports the proxy itself too.
  if (proxy == q->proxy) return;
  if (qvProxyTag_DropPair(q->tag, tag)) return;
  qvBroadPhase_BufferPair(q->broadPhase, q->tag, tag);
}

// Orders by keyA and then keyB, so (3, 9) comes before (4, 1). This puts equal pairs side by side
// and makes the order in which contacts are created independent of the order in which the tree
// reported them.
bool pairLess(const qvProxyPair& a, const qvProxyPair& b) {
  return a.keyA < b.keyA || (a.keyA == b.keyA && a.keyB < b.keyB);
}

// A failed exchange reloads seen, so the loop tries again only while value is still larger, and
// ends without writing if another thread has stored a higher peak.
void raise(std::atomic<int32_t>* target, int32_t value) {
  int32_t seen = target->load(std::memory_order_relaxed);
  while (value > seen && !target->compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

void qvWorld_UpdatePairs(qvWorld* w) {
  qvBroadPhase* bp = &w->broadPhase;
  qvDynamicTree_Rebalance(&bp->tree, 4);
  bp->pairCount = 0;
  pairCounters.updates.fetch_add(1, std::memory_order_relaxed);
  pairCounters.movedTotal.fetch_add(bp->moveCount, std::memory_order_relaxed);
  raise(&pairCounters.movedPeak, bp->moveCount);

  for (int32_t i = 0; i < bp->moveCount; ++i) {
    const int32_t id = bp->moveBuffer[i];
    // Entries without a proxy are passed over, though they were counted in the statistics above.
    if (id == QV_TREE_NULL) continue;
    PairQuery q{bp, id, qvDynamicTree_GetUserData(&bp->tree, id)};
    qvDynamicTree_Query(&bp->tree, qvDynamicTree_GetFatBox(&bp->tree, id), &pairCallback, &q);
  }
  // Emptied only after all queries have run. A pair needs just one of its proxies in this buffer,
  // because the query also finds partners that did not move.
  bp->moveCount = 0;

  std::sort(bp->pairBuffer, bp->pairBuffer + bp->pairCount, &pairLess);
  for (int32_t i = 0; i < bp->pairCount; ++i) {
    const qvProxyPair& p = bp->pairBuffer[i];
    // Two moved proxies can each report the other; after sorting, comparing with the previous
    // entry is enough to catch the repeat.
    if (i > 0 && p.keyA == bp->pairBuffer[i - 1].keyA && p.keyB == bp->pairBuffer[i - 1].keyB) continue;
    qvWorld_AddPair(w, p.keyA, p.keyB);
  }
}

void qvWorld_AddPair(qvWorld* w, uint64_t tag1, uint64_t tag2) {
  const qvIndexPool* fixtures = &w->pools[QV_POOL_FIXTURES];
  const int32_t s1 = static_cast<int32_t>(qvProxyTag_Fixture(tag1));
  const int32_t s2 = static_cast<int32_t>(qvProxyTag_Fixture(tag2));
  // A record that is not live has no body or list to read.
  if (!qvIndexPool_IsLive(fixtures, s1) || !qvIndexPool_IsLive(fixtures, s2)) return;
  const qvFixture* f1 = fixtureAt(w, s1);
  const qvFixture* f2 = fixtureAt(w, s2);
  // A body number names the same owner only under the same attachment, so both are compared.
  // Fixtures of one owner do not collide.
  if (f1->attachment == f2->attachment && f1->body == f2->body) return;
  if (!qvFilter_ShouldCollide(qvFixture_GetFilter(f1, w), qvFixture_GetFilter(f2, w))) return;

  // A contact between the two would be on both lists, so the shorter one is searched: with 40 and
  // 2 contacts, 2 steps settle it.
  const qvFixture* walked = f2->contactCount > f1->contactCount ? f1 : f2;
  const int32_t other = walked == f1 ? s2 : s1;
  for (uint32_t edge = static_cast<uint32_t>(walked->firstContactEdge); edge != QV_NO_EDGE;) {
    const qvContact* c = contactAt(w, qvContactEdge_Contact(edge));
    const uint32_t side = qvContactEdge_Side(edge);
    // The opposite side of the edge holds the partner. Finding it there keeps a pair to a single
    // contact, however often it is reported.
    if (qvContact_Fixture(c, side ^ 1u) == other) return;
    edge = qvContact_NextEdge(c, side);
  }

  // The joint and body-kind rules need two real bodies, so the body numbers are looked up only
  // when both fixtures sit on bodies.
  if (f1->attachment == QV_FIXTURE_ON_BODY && f2->attachment == QV_FIXTURE_ON_BODY &&
      !qvBody_ShouldCollide(w, bodyAt(w, f1->body), bodyAt(w, f2->body)))
    return;
  qvContact_Create(w, s1, s2);
}

// At least one body must be dynamic. After that a single joint between the two that has
// collideConnected off is enough to refuse. Searching only a's list suffices because a joint has
// an edge for each of its two bodies.
bool qvBody_ShouldCollide(const qvWorld* w, const qvBody* a, const qvBody* b) {
  if (qvBody_Kind(a) != QV_BODY_DYNAMIC && qvBody_Kind(b) != QV_BODY_DYNAMIC) return false;
  for (int32_t e = a->firstJointEdge; e >= 0;) {
    const qvJoint* j = jointAt(w, qvJointEdge_Joint(e));
    const int32_t side = qvJointEdge_Side(e);
    if (j->edge[side ^ 1].body == static_cast<int32_t>(b->slot) && !j->collideConnected) return false;
    e = j->edge[side].next;
  }
  return true;
}

// Handles slots first up to but not including end, so separate ranges can run on separate threads.
// Slots in the range that are not live are skipped.
void qvWorld_UpdateContactRange(qvWorld* w, ShimCriticalSection* lock, int32_t first, int32_t end) {
  const qvIndexPool* contacts = &w->pools[QV_POOL_CONTACTS];
  for (int32_t i = first; i < end; ++i) {
    if (!qvIndexPool_IsLive(contacts, i)) continue;
    qvContact* c = contactAt(w, i);
    const qvFixture* fa = fixtureAt(w, c->fixtureA);
    const qvFixture* fb = fixtureAt(w, c->fixtureB);
    if (!qvAABB_Overlaps(qvFixture_GetProxyBox(fa, w), qvFixture_GetProxyBox(fb, w))) {
      // Destruction changes fixture lists and pools that other ranges use as well. Afterwards the
      // record is gone, so the loop moves on without touching c.
      Guard g(lock);
      qvContact_Destroy(w, i);
      continue;
    }
    const qvBody* a = bodyAt(w, c->bodyA);
    const qvBody* b = bodyAt(w, c->bodyB);
    // One body must be awake and not static. A sleeping crate on static ground is therefore
    // skipped and keeps its manifolds from the last update.
    if ((isAwake(a) && !isStatic(a)) || (isAwake(b) && !isStatic(b))) qvContact_Update(c, w, lock);
  }
}

int32_t qvContact_Update(qvContact* c, qvWorld* w, ShimCriticalSection* lock) {
  const int32_t result = c->kind == QV_CONTACT_MESH ? updateMesh(c, w, lock) : updateConvex(c, w, lock);
  // Only the touching bit follows the result; the enabled bit and any others are preserved.
  c->flags = result == QV_CONTACT_UPDATE_TOUCHING ? static_cast<uint8_t>(c->flags | QV_CONTACT_TOUCHING)
                                                  : static_cast<uint8_t>(c->flags & ~QV_CONTACT_TOUCHING);
  return result;
}

void qvContact_EvaluateTOI(qvContact* c, qvTOIOutput* out, qvWorld* w, const qvSweep& sweepA, const qvSweep& sweepB,
                           ShimCriticalSection* lock) {
  std::memset(static_cast<void*>(out), 0, sizeof(*out));
  out->state = QV_TOI_SEPARATED;
  // Defaults for a pair that stays apart: the whole step can be taken.
  out->t = qvVec_Splat(1.0f);
  if (c->kind == QV_CONTACT_MESH) {
    meshTOI(c, out, w, sweepA, sweepB, lock);
    return;
  }
  qvTOIInput in;
  // Starts from an empty simplex, because the cache of two polytopes holds separation data in the
  // same memory and could not be read as a simplex.
  in.cache = qvSimplexCache_Empty();
  qvDistanceProxy_Set(&in.proxyA, fixtureAt(w, c->fixtureA)->shape);
  qvDistanceProxy_Set(&in.proxyB, fixtureAt(w, c->fixtureB)->shape);
  in.sweepA = sweepA;
  in.sweepB = sweepB;
  qvTimeOfImpact(out, in);
}

// Each counter is read on its own, so values taken while an update is running may not belong to
// the same moment.
qvPairStatistics qvPairStatistics_Get() {
  return {pairCounters.updates.load(), pairCounters.movedTotal.load(), pairCounters.movedPeak.load()};
}

void qvPairStatistics_Reset() {
  pairCounters.updates = 0;
  pairCounters.movedTotal = 0;
  pairCounters.movedPeak = 0;
}
