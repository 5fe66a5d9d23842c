// Fixtures: creation and destruction with the shapes they own, proxy
// bookkeeping and tags, collision filters and the filter hook, the teardown
// of a body's attachments.
#include "physics/library/qv_fixture.h"

#include <new>

#include "physics/library/qv_body.h"
#include "physics/library/qv_capsule.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_joint.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_sphere.h"
#include "physics/library/qv_world.h"

namespace {

// One hook serves every world in the process, which is why each call passes the world's index.
// While it is null, filters are tested exactly as stored.
qvFilterHook filterHook = nullptr;

qvFixture* fixtureAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvFixture>(&w->pools[QV_POOL_FIXTURES], i); }
qvBody* bodyAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvBody>(&w->pools[QV_POOL_BODIES], i); }
qvContact* contactAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], i); }

// Writes *world only when the fixture is found. Callers must therefore test the returned pointer
// before they read their world variable, which is otherwise left uninitialised.
qvFixture* resolve(qvHandle h, qvWorld** world) {
  qvWorld* w = qvWorld_FromHandle(h);
  if (!w) return nullptr;
  qvFixture* f = qvWorld_ResolveRecord<qvFixture>(w, QV_POOL_FIXTURES, h);
  if (f) *world = w;
  return f;
}

// Whatever size and flag are used here must be matched when the block goes back: shapeBytes has to
// yield the same sizeof(T), and qvFixture_DestroyShape passes the same true.
template <class T>
T* construct(qvWorld* w) {
  void* memory = qvBlockAllocator_Alloc(&w->blockAllocator, static_cast<int32_t>(sizeof(T)), true);
  return new (memory) T;
}

// Recovers the allocation size from the shape's own type fields, since no size is stored with the
// block. A new shape class needs a case here as well as in createShape, or its block is returned
// with the wrong size.
int32_t shapeBytes(const qvShape* shape) {
  switch (shape->type) {
    case QV_SHAPE_SPHERE:
      return static_cast<int32_t>(sizeof(qvSphere));
    case QV_SHAPE_CAPSULE:
      return static_cast<int32_t>(sizeof(qvCapsule));
    case QV_SHAPE_POLYTOPE:
      return static_cast<int32_t>(sizeof(qvPolytope));
    default:
      // Every type not listed above is taken to be a mesh, so the cast to qvMesh is valid only as
      // long as the sphere, capsule and polytope cases come first.
      return static_cast<const qvMesh*>(shape)->meshType == QV_MESH_TREE ? static_cast<int32_t>(sizeof(qvTreeMesh))
                                                                         : static_cast<int32_t>(sizeof(qvHeightField));
  }
}

float length3(qvVec v) { return qvVec_X(qvVec_Length3(v)); }

// Makes the shape the definition names and the fixture's inner radius and
// reach; a type outside the table makes none.
void createShape(qvWorld* w, qvFixture* f, const qvFixtureDef& def) {
  switch (def.shapeType) {
    case QV_FIXTURE_SPHERE: {
      qvSphere* s = construct<qvSphere>(w);
      qvSphere_Set(s, def.sphere.center, def.sphere.radius);
      f->shape = s;
      f->innerRadius = s->radius;
      // The reach is the centre's distance from the body origin, without the radius. A stored
      // centre of (3, 4, 0) with radius 2 gives inner radius 2 and reach 5.
      f->reach = length3(s->center);
      break;
    }
    case QV_FIXTURE_CAPSULE: {
      qvCapsule* c = construct<qvCapsule>(w);
      qvCapsule_Set(c, def.capsule.a, def.capsule.b, def.capsule.radius);
      f->shape = c;
      f->innerRadius = c->radius;
      const float a = length3(c->ends[0]), b = length3(c->ends[1]);
      // The farther of the two end points decides, again without the radius.
      f->reach = a > b ? a : b;
      break;
    }
    case QV_FIXTURE_POLYTOPE: {
      qvPolytope* p = construct<qvPolytope>(w);
      // The polytope receives the world's block allocator, the same one its own block came from.
      qvPolytope_Set(p, def.polytope.data, def.polytope.transform, def.polytope.scale, &w->blockAllocator,
                     def.polytope.share != 0);
      f->shape = p;
      f->innerRadius = qvPolytope_GetMinFaceDistance(p);
      f->reach = qvPolytope_GetMaxVertexDistance(p);
      break;
    }
    case QV_FIXTURE_TREE_MESH: {
      qvTreeMesh* m = construct<qvTreeMesh>(w);
      qvTreeMesh_Set(m, *def.treeMesh.desc, def.treeMesh.scale);
      f->shape = m;
      f->innerRadius = m->radius;
      f->reach = 0.0f;
      break;
    }
    case QV_FIXTURE_HEIGHT_FIELD: {
      qvHeightField* hf = construct<qvHeightField>(w);
      qvHeightField_Set(hf, *def.heightField.desc);
      // Inner radius and reach are not set for a height field; they keep the zeros that
      // qvBody_CreateFixture stored before the call.
      f->shape = hf;
      break;
    }
    default:
      break;
  }
}

// Contacts, proxy and shape of a fixture already out of its body's list,
// then its record.
void destroyFixtureRecord(qvWorld* w, qvFixture* f) {
  qvFixture_DestroyContacts(w, f);
  qvFixture_DestroyProxy(w, f);
  qvFixture_DestroyShape(w, f);
  // The links are cleared before the slot returns to the pool, so a caller walking the body's list
  // must have read next beforehand.
  f->body = -1;
  f->next = -1;
  qvIndexPool_Free(&w->pools[QV_POOL_FIXTURES], static_cast<int32_t>(f->slot));
}

qvFrame frameOf(const qvTransform& xf) { return qvFrame_FromTransform(xf); }

}  // namespace

// ---- proxy tags ----------------------------------------------------------------

uint64_t qvProxyTag_Make(uint32_t fixtureSlot, int32_t bodyKind, uint32_t ordinal, uint32_t bodySlot,
                         uint32_t attachment) {
  // Fixture slots never reach 2^30: the fixture records alone would fill
  // more memory than a process has.
  const uint64_t fixture = fixtureSlot & QV_TAG_FIXTURE_MASK;
  // Kind and attachment are cut to their low two bits rather than saturated, so a kind of -1 is
  // stored as 3 and 5 as 1.
  const uint64_t kind = static_cast<uint32_t>(bodyKind) & 0x3u;
  // Saturating keeps a large value from spilling into the neighbouring field. The largest value
  // itself also counts as not exact: body slots 8191 and 9000 are both stored as 8191.
  const uint64_t order = ordinal < QV_TAG_ORDINAL_SATURATED ? ordinal : QV_TAG_ORDINAL_SATURATED;
  const uint64_t body = bodySlot < QV_TAG_BODY_SATURATED ? bodySlot : QV_TAG_BODY_SATURATED;
  // Fixture slot 5, kind 2, ordinal 3, body slot 7 and attachment 1 give 0x400E000380000005.
  return fixture | (kind << 30) | (order << 32) | (body << 49) | (static_cast<uint64_t>(attachment & 0x3u) << 62);
}

// The attachment is tested first because a proxy that still carries only its fixture slot reads as
// attachment 0 and body 0. Without that test, two such proxies would look like a pair on one body
// and be dropped.
bool qvProxyTag_DropPair(uint64_t a, uint64_t b) {
  const uint32_t attachment = qvProxyTag_Attachment(a);
  if (attachment == 0 || attachment != qvProxyTag_Attachment(b)) return false;
  const uint32_t bodyA = qvProxyTag_Body(a);
  if (bodyA == qvProxyTag_Body(b) && bodyA != QV_TAG_BODY_SATURATED) return true;
  // Kind 0 has to be the dynamic kind for this test to hold. It does not look at the body slots,
  // so it also drops pairs whose body fields are saturated.
  return attachment == QV_FIXTURE_ON_BODY && qvProxyTag_Kind(a) != 0 && qvProxyTag_Kind(b) != 0;
}

// The ordinal counts list positions, so a fixture without a proxy uses up a number too. New
// fixtures go in at the head of the list and shift the ordinals of all the others, so tags written
// earlier go out of date when the list changes. The caller supplies the body's kind; it is not
// read from the body here.
void qvBody_RefreshProxyTags(qvWorld* w, qvBody* b, int32_t kind) {
  uint32_t ordinal = 0;
  for (int32_t i = b->firstFixture; i >= 0; ++ordinal) {
    const qvFixture* f = fixtureAt(w, i);
    if (f->proxy >= 0)
      qvDynamicTree_SetUserData(&w->broadPhase.tree, f->proxy,
                                qvProxyTag_Make(f->slot, kind, ordinal, b->slot, f->attachment));
    i = f->next;
  }
}

// ---- filters -------------------------------------------------------------------

void qvSetFilterHook(qvFilterHook hook) { filterHook = hook; }

// Equal nonzero groups decide alone: group 3 on both sides collides and -3 on both does not,
// whatever the masks say. Otherwise each side's mask must accept the other's category. Category 1
// with mask 2 against category 2 with mask 1 collides, but not if the second mask is 4.
bool qvFilter_ShouldCollide(const qvFilter& a, const qvFilter& b) {
  if (a.group == b.group && a.group != 0) return a.group > 0;
  return (b.categoryBits & a.maskBits) != 0 && (a.categoryBits & b.maskBits) != 0;
}

// The hook works on a copy, so its changes never reach the stored filter and do not build up over
// repeated tests.
qvFilter qvFilter_ThroughHook(const qvWorld* w, const qvShape* shape, const qvFilter& filter) {
  qvFilter copy = filter;
  if (filterHook) filterHook(w->index, shape, &copy);
  return copy;
}

qvFilter qvFixture_GetFilter(const qvFixture* f, const qvWorld* w) { return qvFilter_ThroughHook(w, f->shape, f->filter); }

// ---- creation and destruction ------------------------------------------------

qvHandle qvBody_CreateFixture(qvHandle bodyHandle, const qvFixtureDef& def) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(bodyHandle, &w);
  if (!b || qvWorld_IsLocked(w)) return QV_NULL_HANDLE;

  const int32_t slot = qvIndexPool_Alloc(&w->pools[QV_POOL_FIXTURES]);
  qvFixture* f = fixtureAt(w, slot);
  // Every field below is set explicitly because a slot taken from the pool may have served an
  // earlier fixture. The null shape and zero radii also matter for createShape, which leaves them
  // alone for an unknown shape type.
  f->userData = def.userData;
  f->friction = def.friction;
  f->restitution = def.restitution;
  f->rollingCoefficient = def.rollingCoefficient;
  f->density = def.density;
  f->filter = def.filter;
  f->sensor = def.sensor;
  f->shapeType = def.shapeType;
  f->body = -1;
  f->next = -1;
  f->proxy = -1;
  f->firstContactEdge = -1;
  f->contactCount = 0;
  f->innerRadius = 0.0f;
  f->reach = 0.0f;
  f->shape = nullptr;
  f->box = {qvVec_Zero(), qvVec_Zero()};
  createShape(w, f, def);

  w->flags |= QV_WORLD_NEW_FIXTURES;
  // The generation goes into the handle, so raising it tells this fixture apart from the one that
  // used the slot before.
  ++f->generation;
  f->attachment = QV_FIXTURE_ON_BODY;
  f->body = static_cast<int32_t>(b->slot);
  f->next = b->firstFixture;
  b->firstFixture = slot;

  // A fixture without a shape has nothing to put in the broad phase.
  if ((b->flags & QV_BODY_ACTIVE) && f->shape) qvFixture_CreateProxy(w, f, b->transform, def.seekPairs != 0);

  w->flags |= QV_WORLD_NEW_FIXTURES;
  // The fixture is already linked to the body and has its shape by now, so a mass computed from
  // the body's list can include it.
  if (qvBody_Kind(b) == QV_BODY_DYNAMIC && def.updateMass) qvBody_ResetMassData(w, b);
  return qvFixture_GetHandle(w, f);
}

void qvBody_DestroyFixture(qvHandle bodyHandle, qvHandle fixtureHandle) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(bodyHandle, &w);
  if (!b || qvWorld_IsLocked(w)) return;
  qvWorld* fw;
  qvFixture* f = resolve(fixtureHandle, &fw);
  if (!f || fw != w) return;

  // Unlinking from a list the fixture is not in would leave its own body's
  // list pointing at a freed record.
  int32_t* link = &b->firstFixture;
  while (*link >= 0 && *link != static_cast<int32_t>(f->slot)) link = &fixtureAt(w, *link)->next;
  // Here link points at the field that holds the fixture's slot, either the body's firstFixture or
  // the next of the fixture before it, so a single store unlinks head and later entries alike. A
  // negative value means the walk reached the end of the list, or the list was empty.
  if (*link < 0) {
    qvLog("qvBody_DestroyFixture: fixture %u belongs to body %d, not to body %u; not destroyed\n", f->slot, f->body,
          b->slot);
    return;
  }
  *link = f->next;
  destroyFixtureRecord(w, f);
}

// The joint loop reads the head edge again on each pass and so depends on qvJoint_DestroyRecord
// taking the edge off this body's list.
void qvBody_DestroyAttachments(qvBody* b, qvWorld* w) {
  while (b->firstJointEdge >= 0) qvJoint_DestroyRecord(w, qvJointEdge_Joint(b->firstJointEdge));
  b->firstJointEdge = -1;
  for (int32_t i = b->firstFixture; i >= 0;) {
    qvFixture* f = fixtureAt(w, i);
    // Must come before the destruction, which sets next to -1 and would end the loop after the
    // first fixture.
    i = f->next;
    destroyFixtureRecord(w, f);
  }
  b->firstFixture = -1;
}

void qvFixture_DestroyShape(qvWorld* w, qvFixture* f) {
  if (!f->shape) return;
  // The size is taken before the destructor runs because it is read from the shape object itself.
  const int32_t bytes = shapeBytes(f->shape);
  f->shape->~qvShape();
  qvBlockAllocator_Free(&w->blockAllocator, f->shape, bytes, true);
  // Clearing the pointer makes a second call do nothing.
  f->shape = nullptr;
}

void qvFixture_DestroyContacts(qvWorld* w, qvFixture* f) {
  while (f->firstContactEdge >= 0) {
    const int32_t edge = f->firstContactEdge;
    qvContact_Destroy(w, qvContactEdge_Contact(static_cast<uint32_t>(edge)));
    // Each pass frees a contact that lists this fixture. A list that does
    // not shrink names a contact that is gone or belongs to other fixtures,
    // as a refused restore can leave behind: it ends here rather than spin.
    if (f->firstContactEdge == edge) {
      f->firstContactEdge = -1;
      break;
    }
  }
}

// ---- proxies -------------------------------------------------------------------

void qvFixture_CreateProxy(qvWorld* w, qvFixture* f, const qvTransform& xf, bool seekPairs) {
  if (!f->shape) return;
  f->box = qvShape_ComputeBounds(f->shape, frameOf(xf));
  f->proxy = qvBroadPhase_CreateProxy(&w->broadPhase, f->box, f->slot, seekPairs ? 1 : 0);
}

void qvFixture_MoveProxy(qvWorld* w, qvFixture* f, const qvTransform& xf) {
  if (f->proxy < 0) return;
  f->box = qvShape_ComputeBounds(f->shape, frameOf(xf));
  qvBroadPhase_MoveProxy(&w->broadPhase, f->proxy, f->box);
}

void qvFixture_MoveProxySwept(qvWorld* w, qvFixture* f, const qvTransform& start, const qvTransform& end) {
  if (f->proxy < 0) return;
  f->box = qvShape_ComputeSweptBounds(f->shape, frameOf(start), frameOf(end));
  qvBroadPhase_MoveProxy(&w->broadPhase, f->proxy, f->box);
}

// Queues the proxy for the pair search although its box has not changed, as is needed when only
// the filter is new.
void qvFixture_TouchProxy(qvWorld* w, const qvFixture* f) {
  if (f->proxy >= 0) qvBroadPhase_BufferMove(&w->broadPhase, f->proxy);
}

void qvFixture_DestroyProxy(qvWorld* w, qvFixture* f) {
  if (f->proxy < 0) return;
  qvBroadPhase_DestroyProxy(&w->broadPhase, f->proxy);
  f->proxy = -1;
}

// Without a proxy the id is -1, and the zero box then comes from the range check in
// qvDynamicTree_GetFatBox.
qvAABB qvFixture_GetProxyBox(const qvFixture* f, const qvWorld* w) {
  return qvDynamicTree_GetFatBox(&w->broadPhase.tree, f->proxy);
}

bool qvFixture_SetProxyBox(const qvFixture* f, qvWorld* w, const qvAABB& box) {
  if (f->proxy < 0) return false;
  qvDynamicTree_SetProxyBox(&w->broadPhase.tree, f->proxy, box);
  return true;
}

// ---- by handle -----------------------------------------------------------------

qvHandle qvFixture_GetHandle(const qvWorld* w, const qvFixture* f) {
  return qvHandle_Make(w->index, f->generation, f->slot);
}

qvHandle qvFixture_GetNext(qvHandle h) {
  qvWorld* w;
  const qvFixture* f = resolve(h, &w);
  if (!f || f->attachment != QV_FIXTURE_ON_BODY || f->next < 0) return QV_NULL_HANDLE;
  return qvFixture_GetHandle(w, fixtureAt(w, f->next));
}

qvAABB qvFixture_GetBox(qvHandle h) {
  qvWorld* w;
  const qvFixture* f = resolve(h, &w);
  return f ? f->box : qvAABB{qvVec_Zero(), qvVec_Zero()};
}

qvHandle qvFixture_GetBody(qvHandle h) {
  qvWorld* w;
  const qvFixture* f = resolve(h, &w);
  if (!f || f->attachment != QV_FIXTURE_ON_BODY) return QV_NULL_HANDLE;
  return qvFixture_GetBodyHandle(f, w);
}

qvShape* qvFixture_GetShape(qvHandle h) {
  qvWorld* w;
  const qvFixture* f = resolve(h, &w);
  return f ? f->shape : nullptr;
}

uint32_t qvFixture_GetAttachment(qvHandle h) {
  qvWorld* w;
  const qvFixture* f = resolve(h, &w);
  return f ? f->attachment : 0;
}

// A result of 0 does not prove that the fixture has no mass, since a locked world, a stale handle
// and a missing shape give the same answer. Density 2 and volume 3 give 6.
float qvFixture_GetMass(qvHandle h) {
  qvWorld* w;
  const qvFixture* f = resolve(h, &w);
  if (!f || !f->shape || qvWorld_IsLocked(w)) return 0.0f;
  return f->density * qvVec_X(qvShape_GetVolume(f->shape));
}

qvHandle qvFixture_GetFirstContact(qvHandle h) {
  qvWorld* w;
  const qvFixture* f = resolve(h, &w);
  if (!f || f->firstContactEdge < 0) return QV_NULL_HANDLE;
  // An edge number holds the contact and the side together: edge 7 is contact 3, side 1.
  return qvContact_GetHandle(w, contactAt(w, qvContactEdge_Contact(static_cast<uint32_t>(f->firstContactEdge))));
}

qvHandle qvFixture_GetNextContact(qvHandle fixture, qvHandle contact) {
  qvWorld* w;
  const qvFixture* f = resolve(fixture, &w);
  qvWorld* cw;
  const qvContact* c = qvContact_Resolve(contact, &cw);
  if (!f || !c || cw != w) return QV_NULL_HANDLE;
  uint32_t next;
  // A contact sits in two lists, one for each of its fixtures, so the side this fixture takes
  // decides which link continues its own list.
  if (c->fixtureA == static_cast<int32_t>(f->slot))
    next = c->nextEdgeA;
  else if (c->fixtureB == static_cast<int32_t>(f->slot))
    next = c->nextEdgeB;
  else
    return QV_NULL_HANDLE;
  if (next == QV_NO_EDGE) return QV_NULL_HANDLE;
  return qvContact_GetHandle(w, contactAt(w, qvContactEdge_Contact(next)));
}

void qvFixture_SetFriction(qvHandle h, float friction) {
  qvWorld* w;
  qvFixture* f = resolve(h, &w);
  // An equal value returns early, so contact frictions are not recomputed in that case.
  if (!f || qvWorld_IsLocked(w) || f->friction == friction) return;
  f->friction = friction;
  // An empty list holds -1, which the cast turns into 0xFFFFFFFF, so the loop relies on QV_NO_EDGE
  // having that value.
  for (uint32_t edge = static_cast<uint32_t>(f->firstContactEdge); edge != QV_NO_EDGE;) {
    qvContact* c = contactAt(w, qvContactEdge_Contact(edge));
    const uint32_t side = qvContactEdge_Side(edge);
    // Flipping the lowest bit of the side selects the contact's other fixture.
    const float other = fixtureAt(w, qvContact_Fixture(c, side ^ 1u))->friction;
    // With 0.5 on one fixture and 0.08 on the other the product is 0.04 and the contact gets 0.2.
    c->friction = qvVec_X(qvVec_Sqrt(qvVec_Splat(other * friction)));
    edge = qvContact_NextEdge(c, side);
  }
}

void qvFixture_SetFilter(qvHandle h, const qvFilter& filter, uint8_t seekPairs) {
  qvWorld* w;
  qvFixture* f = resolve(h, &w);
  if (!f || qvWorld_IsLocked(w) || qvFilter_Equal(filter, f->filter)) return;
  // The caller's filter is stored as given, before the hook sees it; later tests pass it through
  // the hook again.
  f->filter = filter;
  // The new filter goes through the hook once for the whole loop, while each other fixture's
  // filter goes through it on every pass.
  const qvFilter tested = qvFilter_ThroughHook(w, f->shape, filter);
  for (uint32_t edge = static_cast<uint32_t>(f->firstContactEdge); edge != QV_NO_EDGE;) {
    qvContact* c = contactAt(w, qvContactEdge_Contact(edge));
    const uint32_t side = qvContactEdge_Side(edge);
    // The next edge is read first because the contact may be destroyed in this pass, and its links
    // with it.
    const uint32_t next = qvContact_NextEdge(c, side);
    const qvFixture* other = fixtureAt(w, qvContact_Fixture(c, side ^ 1u));
    if (!qvFilter_ShouldCollide(tested, qvFixture_GetFilter(other, w))) qvContact_Destroy(w, qvContactEdge_Contact(edge));
    edge = next;
  }
  if (seekPairs) {
    qvFixture_TouchProxy(w, f);
    w->flags |= QV_WORLD_NEW_FIXTURES;
  }
}

// ---- by record -------------------------------------------------------------------

qvVec qvFixture_GetLinearVelocity(const qvFixture* f, const qvWorld* w) { return bodyAt(w, f->body)->linearVelocity; }

qvHandle qvFixture_GetBodyHandle(const qvFixture* f, const qvWorld* w) {
  return qvBody_GetHandle(w, bodyAt(w, f->body));
}

qvTransform qvFixture_GetTransform(const qvFixture* f, const qvWorld* w) { return bodyAt(w, f->body)->transform; }
