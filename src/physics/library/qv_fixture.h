// Fixtures: one collision shape on a body, with what the contacts need
// besides geometry (density, friction, restitution, rolling coefficient, a
// collision filter, a sensor flag) and the shape's broad-phase proxy. A body
// keeps a singly linked list of its fixtures; a fixture keeps a doubly
// linked list of its contacts (edges contact x 2 + side). The fixture owns
// its shape, allocated from the world's block allocator.
#pragma once

#include <cstdint>

#include "physics/library/qv_handle.h"
#include "physics/library/qv_height_field.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_tree_mesh.h"

struct qvWorld;
struct qvBody;

// The shape kinds a fixture definition names (not the qvShapeType numbers).
enum qvFixtureShapeType : uint32_t {
  QV_FIXTURE_SPHERE = 0,
  QV_FIXTURE_CAPSULE = 1,
  QV_FIXTURE_POLYTOPE = 2,
  QV_FIXTURE_TREE_MESH = 3,
  QV_FIXTURE_HEIGHT_FIELD = 4,
};

// The only attachment the system makes: a fixture on a body.
inline constexpr uint32_t QV_FIXTURE_ON_BODY = 1;

struct qvFilter {
  uint32_t categoryBits;
  uint32_t maskBits;
  int32_t group;  // nonzero equal groups: positive always collide, negative never
};

inline bool qvFilter_Equal(const qvFilter& a, const qvFilter& b) {
  return a.categoryBits == b.categoryBits && a.maskBits == b.maskBits && a.group == b.group;
}

struct alignas(16) qvFixture {
  qvAABB box;  // of the shape under the transform last used for the proxy
  uint32_t shapeType;  // qvFixtureShapeType
  qvShape* shape;
  uint64_t userData;
  int32_t firstContactEdge;  // -1 when the list is empty
  int32_t contactCount;
  int32_t body;  // owning body's slot
  int32_t next;  // next fixture of the body, -1 at the end
  float density;  // 0 or not finite: no mass
  float innerRadius;  // smallest characteristic radius (continuous collision)
  float reach;        // farthest extent from the body origin
  float friction;
  float restitution;
  float rollingCoefficient;  // times the shape radius: a contact's rolling resistance
  qvFilter filter;
  uint32_t slot;  // pool index field
  int32_t proxy;  // -1 without one
  uint16_t generation;
  uint8_t sensor;  // contacts are never enabled for the solver
  uint32_t attachment;
};
static_assert(sizeof(qvFixture) % 16 == 0, "pool records stay 16-byte aligned");

struct qvSphereParams {
  qvVec center;
  float radius;
};
struct qvCapsuleParams {
  qvVec a;
  qvVec b;
  float radius;
};
// As qvPolytope_Set takes them; share asks for a shallow copy.
struct qvPolytopeParams {
  const qvPolytopeData* data;
  qvTransform transform;
  float scale;
  uint8_t share;
};
// The description must have passed qvTreeMesh_Validate.
struct qvTreeMeshParams {
  qvVec scale;
  const qvTreeMeshDesc* desc;
};
struct qvHeightFieldParams {
  const qvHeightFieldDesc* desc;
};

struct qvFixtureDef {
  uint64_t userData;
  float friction;
  float restitution;
  float rollingCoefficient;
  float density;
  qvFilter filter;
  uint8_t sensor;
  uint8_t seekPairs;   // queue the new proxy for pair finding at once
  uint8_t updateMass;  // a dynamic body recomputes its mass afterwards
  uint32_t shapeType;  // qvFixtureShapeType
  union {
    qvSphereParams sphere;
    qvCapsuleParams capsule;
    qvPolytopeParams polytope;
    qvTreeMeshParams treeMesh;
    qvHeightFieldParams heightField;
  };
};

// ---- proxy tags ----------------------------------------------------------------
// The 64-bit value stored with a fixture's proxy, which lets the pair search
// drop pairs of one body before it reads any fixture: bits 0-29 the fixture
// slot, 30-31 the body kind, 32-48 the fixture's ordinal in its body's list,
// 49-61 the body slot, 62-63 the attachment. A proxy starts with the fixture
// slot alone (attachment 0: the pre-filter does not apply); the refresh
// writes the rest. A body slot or ordinal that does not fit its field is
// stored as the field's largest value, which marks it as not exact.

inline constexpr uint32_t QV_TAG_BODY_SATURATED = 0x1FFFu;
inline constexpr uint32_t QV_TAG_ORDINAL_SATURATED = 0x1FFFFu;
inline constexpr uint32_t QV_TAG_FIXTURE_MASK = 0x3FFFFFFFu;

uint64_t qvProxyTag_Make(uint32_t fixtureSlot, int32_t bodyKind, uint32_t ordinal, uint32_t bodySlot,
                         uint32_t attachment);
inline uint32_t qvProxyTag_Fixture(uint64_t tag) { return static_cast<uint32_t>(tag) & QV_TAG_FIXTURE_MASK; }
inline uint32_t qvProxyTag_Kind(uint64_t tag) { return static_cast<uint32_t>(tag >> 30) & 0x3u; }
inline uint32_t qvProxyTag_Ordinal(uint64_t tag) { return static_cast<uint32_t>(tag >> 32) & 0x1FFFFu; }
inline uint32_t qvProxyTag_Body(uint64_t tag) { return static_cast<uint32_t>(tag >> 49) & 0x1FFFu; }
inline uint32_t qvProxyTag_Attachment(uint64_t tag) { return static_cast<uint32_t>(tag >> 62); }
// The pair search's pre-filter: true when a pair of proxies may be dropped
// on their tags alone: both attached alike and the same body, or both on
// bodies that are not dynamic. Saturated body fields never compare equal,
// so two bodies whose slots do not fit are left to the full test.
bool qvProxyTag_DropPair(uint64_t tagA, uint64_t tagB);
// Rewrites the tags of the body's fixtures in list order (ordinals from 0).
void qvBody_RefreshProxyTags(qvWorld* world, qvBody* body, int32_t bodyKind);

// ---- filters -------------------------------------------------------------------

// Called as hook(world, shape, filter) before the library tests a filter; it
// may rewrite the copy it is given. One per process, installed at start-up.
using qvFilterHook = void (*)(uint16_t world, const qvShape* shape, qvFilter* filter);
void qvSetFilterHook(qvFilterHook hook);
bool qvFilter_ShouldCollide(const qvFilter& a, const qvFilter& b);

// ---- by handle -----------------------------------------------------------------

// The invalid handle for a stale body or a world that steps. A shape type
// outside the table gives a fixture without a shape.
qvHandle qvBody_CreateFixture(qvHandle body, const qvFixtureDef& def);
// Destroys the fixture with its contacts, proxy and shape; the body's mass
// is not recomputed. Nothing for stale handles or a world that steps; a
// fixture that is not in this body's list is left alone with a log line.
void qvBody_DestroyFixture(qvHandle body, qvHandle fixture);
qvHandle qvFixture_GetNext(qvHandle fixture);      // null at the end or when stale
qvAABB qvFixture_GetBox(qvHandle fixture);         // zero box when stale
qvHandle qvFixture_GetBody(qvHandle fixture);      // null when stale
qvShape* qvFixture_GetShape(qvHandle fixture);     // null when stale
uint32_t qvFixture_GetAttachment(qvHandle fixture);  // 0 when stale
// density x volume; 0 when stale or while the world steps.
float qvFixture_GetMass(qvHandle fixture);
qvHandle qvFixture_GetFirstContact(qvHandle fixture);
// The contact after the given one in this fixture's list; null at the end,
// for stale handles, handles of different worlds, or a contact the fixture
// is not part of.
qvHandle qvFixture_GetNextContact(qvHandle fixture, qvHandle contact);
// Refused while the world steps. A new value is stored and the friction of
// every contact of the fixture becomes sqrt(other friction x new friction).
void qvFixture_SetFriction(qvHandle fixture, float friction);
// Refused while the world steps. A filter equal to the stored one does
// nothing; otherwise it is stored and every contact whose pair the new
// filter (through the hook) no longer lets collide is destroyed; with
// seekPairs the proxy is queued so new pairs are found.
void qvFixture_SetFilter(qvHandle fixture, const qvFilter& filter, uint8_t seekPairs);

// ---- by record (the world step, contacts and queries) ----------------------

qvHandle qvFixture_GetHandle(const qvWorld* world, const qvFixture* fixture);
qvVec qvFixture_GetLinearVelocity(const qvFixture* fixture, const qvWorld* world);
qvHandle qvFixture_GetBodyHandle(const qvFixture* fixture, const qvWorld* world);
qvTransform qvFixture_GetTransform(const qvFixture* fixture, const qvWorld* world);
// The proxy's fat box; the zero box without a proxy.
qvAABB qvFixture_GetProxyBox(const qvFixture* fixture, const qvWorld* world);
// Sets the proxy's box exactly; false without a proxy.
bool qvFixture_SetProxyBox(const qvFixture* fixture, qvWorld* world, const qvAABB& box);
// The stored filter passed through the hook.
qvFilter qvFixture_GetFilter(const qvFixture* fixture, const qvWorld* world);
// The filter hook applied to a filter for a shape (the mesh triangles' too).
qvFilter qvFilter_ThroughHook(const qvWorld* world, const qvShape* shape, const qvFilter& filter);

// Proxy maintenance.
void qvFixture_CreateProxy(qvWorld* world, qvFixture* fixture, const qvTransform& xf, bool seekPairs);
// After a teleport: the box under the new transform.
void qvFixture_MoveProxy(qvWorld* world, qvFixture* fixture, const qvTransform& xf);
// After a step: the box swept from start to end.
void qvFixture_MoveProxySwept(qvWorld* world, qvFixture* fixture, const qvTransform& start, const qvTransform& end);
void qvFixture_TouchProxy(qvWorld* world, const qvFixture* fixture);
void qvFixture_DestroyProxy(qvWorld* world, qvFixture* fixture);
// Destroys every contact in the fixture's list.
void qvFixture_DestroyContacts(qvWorld* world, qvFixture* fixture);
// Destroys the shape: its destructor, then its block returned.
void qvFixture_DestroyShape(qvWorld* world, qvFixture* fixture);
// Every joint, then every fixture of the body (for body destruction).
void qvBody_DestroyAttachments(qvBody* body, qvWorld* world);
