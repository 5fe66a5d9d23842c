// Contact records: creation, destruction and the fixtures' contact lists.
#include "physics/library/qv_contact.h"

#include <cstring>

#include "physics/library/qv_contact_listener.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_world.h"

namespace {

// Creates and destroys contact records and keeps each one threaded on the lists of both its
// fixtures. A link is an edge number, slot * 2 + side, so one record holds two separate doubly
// linked entries, and a link tells both the record and which half of it to follow. Creation checks
// the pair, orders it by shape type, takes a cache from the pool of the contact's kind and links
// both sides. Destruction unlinks first, while the record can still be read, then gives back
// manifolds, cache and record.
qvFixture* fixtureAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvFixture>(&w->pools[QV_POOL_FIXTURES], i); }
qvContact* contactAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], i); }

void setNextEdge(qvContact* c, uint32_t side, uint32_t edge) { (side ? c->nextEdgeB : c->nextEdgeA) = edge; }
void setPreviousEdge(qvContact* c, uint32_t side, uint32_t edge) { (side ? c->previousEdgeB : c->previousEdgeA) = edge; }
uint32_t previousEdge(const qvContact* c, uint32_t side) { return side ? c->previousEdgeB : c->previousEdgeA; }

// Pushes edge (of contact c) at the head of the fixture's list.
void linkAtHead(qvWorld* w, qvFixture* f, qvContact* c, uint32_t side) {
  // Slot 5 on side 1 gives edge 11; shifting right gives 5 again and the low bit gives 1.
  const uint32_t edge = c->slot * 2u + side;
  // The fixture keeps its head signed, so QV_NO_EDGE is stored there as -1 and the casts turn one
  // into the other.
  const uint32_t head = static_cast<uint32_t>(f->firstContactEdge);
  setPreviousEdge(c, side, QV_NO_EDGE);
  setNextEdge(c, side, head);
  // The old head may hold this fixture on its other side, so the side comes from its own edge and
  // not from the argument.
  if (head != QV_NO_EDGE) setPreviousEdge(contactAt(w, qvContactEdge_Contact(head)), qvContactEdge_Side(head), edge);
  f->firstContactEdge = static_cast<int32_t>(edge);
  ++f->contactCount;
}

void unlink(qvWorld* w, qvFixture* f, qvContact* c, uint32_t side) {
  const uint32_t previous = previousEdge(c, side);
  const uint32_t next = qvContact_NextEdge(c, side);
  // An edge without a predecessor is the head, so the fixture itself must move on to the next one.
  if (previous != QV_NO_EDGE)
    setNextEdge(contactAt(w, qvContactEdge_Contact(previous)), qvContactEdge_Side(previous), next);
  else
    f->firstContactEdge = static_cast<int32_t>(next);
  if (next != QV_NO_EDGE) setPreviousEdge(contactAt(w, qvContactEdge_Contact(next)), qvContactEdge_Side(next), previous);
  setNextEdge(c, side, QV_NO_EDGE);
  setPreviousEdge(c, side, QV_NO_EDGE);
  --f->contactCount;
}

float rollingResistance(const qvFixture* f) { return f->shape ? f->shape->radius * f->rollingCoefficient : 0.0f; }

}  // namespace

void qvContactListener::Report(const qvContactReport&) {}

// Every refusal comes before the first allocation, so -1 leaves pools and lists as they were. A
// fixture without a shape is refused too. An existing contact of the same pair is not looked for
// here; qvWorld_AddPair does that before it calls.
int32_t qvContact_Create(qvWorld* w, int32_t fixture1, int32_t fixture2) {
  const qvIndexPool* fixtures = &w->pools[QV_POOL_FIXTURES];
  if (!qvIndexPool_IsLive(fixtures, fixture1) || !qvIndexPool_IsLive(fixtures, fixture2)) return -1;
  qvFixture* f1 = fixtureAt(w, fixture1);
  qvFixture* f2 = fixtureAt(w, fixture2);
  if (!f1->shape || !f2->shape) return -1;
  if (f1->shape->type == QV_SHAPE_MESH && f2->shape->type == QV_SHAPE_MESH) return -1;

  const int32_t slot = qvIndexPool_Alloc(&w->pools[QV_POOL_CONTACTS]);
  qvContact* c = contactAt(w, slot);
  // The larger shape type first: a mesh, then a polytope, capsule, sphere.
  qvFixture* a = f2->shape->type > f1->shape->type ? f2 : f1;
  // The comparison is strict, so with equal types fixture1 stays A.
  qvFixture* b = a == f1 ? f2 : f1;
  c->fixtureA = static_cast<int32_t>(a->slot);
  c->bodyA = a->body;
  c->fixtureB = static_cast<int32_t>(b->slot);
  c->bodyB = b->body;
  c->flags = (a->sensor || b->sensor) ? 0 : QV_CONTACT_ENABLED;
  c->manifolds = nullptr;
  c->manifoldCount = 0;
  // Geometric mean: 0.4 and 0.9 give 0.6, and a zero on either side gives zero.
  c->friction = qvVec_X(qvVec_Sqrt(qvVec_Splat(a->friction * b->friction)));
  c->restitution = a->restitution > b->restitution ? a->restitution : b->restitution;
  const float ra = rollingResistance(a), rb = rollingResistance(b);
  c->rollingResistance = ra > rb ? ra : rb;
  c->islandIndexA = c->islandIndexB = -1;
  c->islandStamp = 0;

  // Testing A is enough: a mesh sorts first and two meshes were refused, so B is not a mesh here.
  if (a->shape->type == QV_SHAPE_MESH) {
    c->kind = QV_CONTACT_MESH;
    c->cache = qvIndexPool_Alloc(&w->pools[QV_POOL_MESH_CONTACT_DATA]);
    qvMeshCache* cache = qvIndexPool_Get<qvMeshCache>(&w->pools[QV_POOL_MESH_CONTACT_DATA], c->cache);
    // The zero box marks a cache that has made no query, which makes the first refresh fetch
    // triangles.
    cache->box = {qvVec_Zero(), qvVec_Zero()};
    cache->count = cache->capacity = 0;
    cache->candidates = nullptr;
  } else {
    c->kind = QV_CONTACT_CONVEX;
    c->cache = qvIndexPool_Alloc(&w->pools[QV_POOL_CONVEX_CONTACT_DATA]);
    qvConvexCache* cache = qvIndexPool_Get<qvConvexCache>(&w->pools[QV_POOL_CONVEX_CONTACT_DATA], c->cache);
    // The two caches share a union, so this choice must match the member that collideConvex later
    // reads for the same shapes.
    if (a->shape->type == QV_SHAPE_POLYTOPE && b->shape->type == QV_SHAPE_POLYTOPE) {
      std::memset(&cache->separation, 0, sizeof(cache->separation));
      cache->separation.kind = QV_SEPARATION_EMPTY;
    } else {
      cache->simplex = qvSimplexCache_Empty();
    }
  }

  linkAtHead(w, a, c, 0);
  linkAtHead(w, b, c, 1);
  ++c->generation;
  return slot;
}

// The size handed back is that of capacity, not count, because capacity is what was allocated.
// Clearing the fields makes a second call do nothing.
void qvMeshCache_Release(qvWorld* w, qvMeshCache* cache) {
  if (cache->candidates)
    qvBlockAllocator_Free(&w->blockAllocator, cache->candidates,
                          cache->capacity * static_cast<int32_t>(sizeof(qvMeshCandidate)), QV_CONTACT_BLOCKS_DIRECT);
  cache->candidates = nullptr;
  cache->count = cache->capacity = 0;
}

void qvContact_Destroy(qvWorld* w, int32_t slot) {
  if (!qvIndexPool_IsLive(&w->pools[QV_POOL_CONTACTS], slot)) return;
  qvContact* c = contactAt(w, slot);
  unlink(w, fixtureAt(w, c->fixtureA), c, 0);
  unlink(w, fixtureAt(w, c->fixtureB), c, 1);
  // The block's size is worked out from manifoldCount, so the count must still be the one it was
  // allocated for.
  if (c->manifolds)
    qvBlockAllocator_Free(&w->blockAllocator, c->manifolds,
                          c->manifoldCount * static_cast<int32_t>(sizeof(qvManifold)), QV_CONTACT_BLOCKS_DIRECT);
  c->manifolds = nullptr;
  c->manifoldCount = 0;
  if (c->kind == QV_CONTACT_MESH) {
    qvIndexPool* pool = &w->pools[QV_POOL_MESH_CONTACT_DATA];
    // The candidate array hangs on the cache record and must go before that record returns to its
    // pool.
    qvMeshCache_Release(w, qvIndexPool_Get<qvMeshCache>(pool, c->cache));
    qvIndexPool_Free(pool, c->cache);
  } else {
    qvIndexPool_Free(&w->pools[QV_POOL_CONVEX_CONTACT_DATA], c->cache);
  }
  qvIndexPool_Free(&w->pools[QV_POOL_CONTACTS], slot);
}

qvHandle qvContact_GetHandle(const qvWorld* w, const qvContact* c) {
  return qvHandle_Make(w->index, c->generation, c->slot);
}

// The world is written only on success; after a null result the caller's pointer is unchanged.
qvContact* qvContact_Resolve(qvHandle h, qvWorld** world) {
  qvWorld* w = qvWorld_FromHandle(h);
  if (!w) return nullptr;
  qvContact* c = qvWorld_ResolveRecord<qvContact>(w, QV_POOL_CONTACTS, h);
  if (c) *world = w;
  return c;
}
