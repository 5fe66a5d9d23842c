// Arbitrary sequences of the world's body, fixture, contact and joint
// operations (joints of every kind from arbitrary definitions, and their
// settings), steps of every length (none and negative among them), ray
// casts and box queries, and a wheeled vehicle built from any definition on
// any body and stepped with any inputs, with stale handles, handles of the
// wrong body and repeated calls mixed in, on a world created small so that
// every pool and the step's stack grow. After every operation the lists
// that tie the records together must be whole: each body's fixtures and
// joints, each fixture's contacts, each record in exactly the lists it
// belongs to, the pools' counts, the proxies, and every mass finite; after
// a world or vehicle step every pose and velocity that was finite is still
// finite, the step's stack memory is all returned and the world is no
// longer locked.
//
// Input: a stream of bytes read front to back (zeros once it runs out): an
// operation byte, then its arguments.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/library/qv_aabb.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_joint.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_vehicle.h"
#include "physics/library/qv_world.h"
#include "physics/library/qv_world_query.h"

namespace {

// Reads past the end give zeros, so an operation cut off by the end of the input still completes
// with zero arguments. more() is what ends the run.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  // One byte makes a value in eighths from -16 to 15.875: 0x08 is 1.0 and 0x80 is -16. The two
  // highest bytes stand for NaN and infinity instead of -0.125 and -0.25.
  float value() {
    const uint8_t b = u8();
    if (b == 0xFF) return NAN;
    if (b == 0xFE) return INFINITY;
    return static_cast<float>(static_cast<int8_t>(b)) / 8.0f;
  }
  qvVec vec() { return qvVec_Set(value(), value(), value()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Keeps the library quiet while invalid arguments are being refused.
void discard(const char*) {}

// The index names the pool, record or value concerned, depending on the message; the abort makes
// the fuzzer keep the input.
[[noreturn]] void fail(const char* what, int32_t index) {
  std::fprintf(stderr, "invariant broken: %s (%d)\n", what, index);
  std::abort();
}

// Call live() first for a slot that may be free: this only turns an index into a typed record.
template <class T>
T* at(qvWorld* w, qvPoolKind pool, int32_t i) {
  return qvIndexPool_Get<T>(&w->pools[pool], i);
}
bool live(const qvWorld* w, qvPoolKind pool, int32_t i) { return qvIndexPool_IsLive(&w->pools[pool], i); }

// Counts slots one by one rather than trusting the pool's own count, which check() compares with
// the result.
int32_t liveCount(const qvWorld* w, qvPoolKind pool) {
  int32_t n = 0;
  for (int32_t i = 0; i < w->pools[pool].capacity; ++i) n += live(w, pool, i);
  return n;
}

// Walks the lists from bodies and fixtures, tallies how often each record is met, then compares
// the tallies with the live slots. This finds both a record missing from a list and a list that
// holds a freed record.
void check(qvWorld* w) {
  for (int32_t p = 0; p < QV_POOL_KIND_COUNT; ++p)
    if (liveCount(w, static_cast<qvPoolKind>(p)) != w->pools[p].count) fail("a pool's count", p);

  const qvIndexPool& fixtures = w->pools[QV_POOL_FIXTURES];
  // Sized by capacity rather than count, because live records may sit in any slot of the pool.
  std::vector<int32_t> fixtureSeen(static_cast<size_t>(fixtures.capacity), 0);
  std::vector<int32_t> jointSeen(static_cast<size_t>(w->pools[QV_POOL_JOINTS].capacity), 0);
  int32_t proxies = 0;
  for (int32_t b = 0; b < w->pools[QV_POOL_BODIES].capacity; ++b) {
    if (!live(w, QV_POOL_BODIES, b)) continue;
    const qvBody* body = at<qvBody>(w, QV_POOL_BODIES, b);
    if (!std::isfinite(body->mass) || !std::isfinite(body->inverseMass) || body->mass < 0) fail("a mass", b);
    // The mark belongs to a single walk over a chain of joints; one left set between operations
    // would make a later walk take the body as already visited.
    if (body->collected) fail("a body left marked by a chain walk", b);
    int32_t steps = 0;
    for (int32_t f = body->firstFixture; f >= 0; f = at<qvFixture>(w, QV_POOL_FIXTURES, f)->next) {
      // Tested before the record is read, as the loop goes on to follow its next link.
      if (!live(w, QV_POOL_FIXTURES, f)) fail("a body lists a dead fixture", b);
      const qvFixture* fx = at<qvFixture>(w, QV_POOL_FIXTURES, f);
      if (fx->body != b) fail("a body lists another body's fixture", f);
      // Stops on a list that loops back on itself: the second visit to a fixture raises its tally
      // to 2. Because tallies are shared by all bodies, a fixture in two lists is found as well.
      if (++fixtureSeen[static_cast<size_t>(f)] > 1 || ++steps > fixtures.count) fail("a fixture listed twice", f);
      // An active body's fixtures have proxies, unless their shape has no
      // valid box (a NaN in its parameters); an inactive body's have none.
      const bool wantsProxy = (body->flags & QV_BODY_ACTIVE) && fx->shape;
      // Checks both directions: a proxy where none belongs, and none where the fixture has a valid
      // box and should have one.
      if ((fx->proxy >= 0 && !wantsProxy) || (fx->proxy < 0 && wantsProxy && qvAABB_IsValid(fx->box)))
        fail("a proxy that does not follow the body's activity", f);
      proxies += fx->proxy >= 0;
    }
    int32_t previous = -1, joints = 0;
    // An edge number encodes a joint and which of its two ends is meant, so one joint record can
    // sit in the lists of both its bodies.
    for (int32_t e = body->firstJointEdge; e >= 0;) {
      const int32_t j = qvJointEdge_Joint(e), side = qvJointEdge_Side(e);
      if (!live(w, QV_POOL_JOINTS, j)) fail("a body lists a dead joint", b);
      const qvJoint* joint = at<qvJoint>(w, QV_POOL_JOINTS, j);
      if (joint->edge[side].body != b) fail("a joint edge in the wrong body's list", j);
      // Each edge must point back to the one just left, and the first must hold -1. Unlinking
      // relies on these back links.
      if (joint->edge[side].previous != previous) fail("a joint edge's back link", j);
      if (joint->edge[0].body == joint->edge[1].body) fail("a joint of a body with itself", j);
      // Two sightings are allowed, one for each end. The second limit ends a walk that goes round
      // in a circle.
      if (++jointSeen[static_cast<size_t>(j)] > 2 || ++joints > 2 * w->pools[QV_POOL_JOINTS].count)
        fail("a joint listed too often", j);
      previous = e;
      e = joint->edge[side].next;
    }
  }
  if (proxies != w->broadPhase.proxyCount) fail("the broad phase's proxy count", proxies);
  // A live fixture must have been met exactly once and a free slot not at all.
  for (int32_t f = 0; f < fixtures.capacity; ++f)
    if (live(w, QV_POOL_FIXTURES, f) != (fixtureSeen[static_cast<size_t>(f)] == 1)) fail("a fixture outside its body", f);
  // A live joint between bodies 1 and 4 is met once in each list, giving 2. If one list had lost
  // it the tally would be 1, and a free slot must have 0.
  for (int32_t j = 0; j < w->pools[QV_POOL_JOINTS].capacity; ++j)
    if ((live(w, QV_POOL_JOINTS, j) ? 2 : 0) != jointSeen[static_cast<size_t>(j)]) fail("a joint outside a body", j);

  std::vector<int32_t> contactSeen(static_cast<size_t>(w->pools[QV_POOL_CONTACTS].capacity), 0);
  for (int32_t f = 0; f < fixtures.capacity; ++f) {
    if (!live(w, QV_POOL_FIXTURES, f)) continue;
    const qvFixture* fx = at<qvFixture>(w, QV_POOL_FIXTURES, f);
    uint32_t previous = QV_NO_EDGE;
    int32_t count = 0;
    // Contact edges work like joint edges, but hang from fixtures and end in QV_NO_EDGE instead of
    // a negative number.
    for (uint32_t e = static_cast<uint32_t>(fx->firstContactEdge); e != QV_NO_EDGE;) {
      const int32_t c = qvContactEdge_Contact(e);
      const uint32_t side = qvContactEdge_Side(e);
      if (!live(w, QV_POOL_CONTACTS, c)) fail("a fixture lists a dead contact", f);
      const qvContact* contact = at<qvContact>(w, QV_POOL_CONTACTS, c);
      if (qvContact_Fixture(contact, side) != f) fail("a contact edge in the wrong fixture's list", c);
      if ((side ? contact->previousEdgeB : contact->previousEdgeA) != previous) fail("a contact edge's back link", c);
      // The contact keeps its own copy of the body index, which has to agree with the fixture's.
      if (qvContact_Body(contact, side) != fx->body) fail("a contact names the wrong body", c);
      if (++contactSeen[static_cast<size_t>(c)] > 2 || ++count > 2 * w->pools[QV_POOL_CONTACTS].count)
        fail("a contact listed too often", c);
      previous = e;
      e = qvContact_NextEdge(contact, side);
    }
    // The fixture's stored count must match the edges actually walked.
    if (count != fx->contactCount) fail("a fixture's contact count", f);
  }
  for (int32_t c = 0; c < w->pools[QV_POOL_CONTACTS].capacity; ++c)
    if ((live(w, QV_POOL_CONTACTS, c) ? 2 : 0) != contactSeen[static_cast<size_t>(c)]) fail("a contact outside its fixtures", c);
}

// Handles are never taken out of the lists when their object is destroyed, so stale ones keep
// coming up, and byte FF gives the null handle. With three handles, byte 7 picks number 1. An
// empty list uses up no input.
qvHandle pick(Bytes& in, const std::vector<qvHandle>& handles) {
  if (handles.empty()) return QV_NULL_HANDLE;
  const uint8_t b = in.u8();
  if (b == 0xFF) return QV_NULL_HANDLE;
  return handles[b % handles.size()];  // possibly stale
}

// Covers the state a step integrates: position, all four parts of the rotation, the centre of mass
// and both velocities.
bool finiteBody(const qvBody* body) {
  return qvVec_IsFinite3(body->transform.p) && qvVec_IsFinite4(body->transform.q) && qvVec_IsFinite3(body->sweep.c) &&
         qvVec_IsFinite3(body->linearVelocity) && qvVec_IsFinite3(body->angularVelocity);
}

// Which bodies are finite before a step (a fixture made from non-finite
// parameters may leave its body's centre of mass so; the step must not
// spread that to anyone else).
std::vector<uint8_t> finiteBodies(qvWorld* w) {
  std::vector<uint8_t> finite(static_cast<size_t>(w->pools[QV_POOL_BODIES].capacity), 0);
  // Free slots are recorded as 0, so checkStep() asks nothing of them afterwards.
  for (int32_t b = 0; b < w->pools[QV_POOL_BODIES].capacity; ++b)
    finite[static_cast<size_t>(b)] = live(w, QV_POOL_BODIES, b) && finiteBody(at<qvBody>(w, QV_POOL_BODIES, b));
  return finite;
}

// After a step: bodies finite before it still finite, every contact's
// manifolds allocated as counted, the stack returned, the lock released.
void checkStep(qvWorld* w, const std::vector<uint8_t>& finiteBefore) {
  if (w->stepLock.load() != 0) fail("a world left locked by its step", w->index);
  // The step takes its scratch memory from a stack; an entry left behind would shift the
  // allocations of each later step.
  if (w->stackAllocator.entryCount != 0 || w->stackAllocator.allocation != 0) fail("step memory not returned", 0);
  if (w->continuousCount > w->continuousCapacity) fail("the continuous list overran", w->continuousCount);
  for (int32_t b = 0; b < w->pools[QV_POOL_BODIES].capacity; ++b) {
    if (!live(w, QV_POOL_BODIES, b)) continue;
    // The size test covers a body pool that has become larger than it was when the array was
    // filled.
    if (static_cast<size_t>(b) < finiteBefore.size() && finiteBefore[static_cast<size_t>(b)] &&
        !finiteBody(at<qvBody>(w, QV_POOL_BODIES, b)))
      fail("a step made a pose or velocity non-finite", b);
  }
  for (int32_t c = 0; c < w->pools[QV_POOL_CONTACTS].capacity; ++c) {
    if (!live(w, QV_POOL_CONTACTS, c)) continue;
    const qvContact* contact = at<qvContact>(w, QV_POOL_CONTACTS, c);
    // Zero manifolds must go with a null pointer and one to three with a real one, so a mismatch
    // shows memory kept too long or freed too early.
    if (contact->manifoldCount < 0 || contact->manifoldCount > 3 || (contact->manifoldCount > 0) != (contact->manifolds != nullptr))
      fail("a contact's manifolds", c);
    for (int32_t m = 0; m < contact->manifoldCount; ++m)
      if (contact->manifolds[m].pointCount < 1 || contact->manifolds[m].pointCount > QV_MANIFOLD_POINTS)
        fail("a stored manifold without points", c);
  }
}

// State that lasts across the operations of one input. Fixture definitions point at box and field,
// and field points at samples, so these must stay in place until the world is destroyed.
struct Run {
  uint16_t world;
  qvPolytopeData box;
  std::vector<qvHeightSample> samples;
  qvHeightFieldDesc field;
  std::vector<qvHandle> bodies, fixtures, joints;
  qvVehicle vehicle;
  std::vector<uint8_t> finiteBefore;  // filled just before a step
  bool stepped = false;
};

// Includes a step of no time, a negative one and one of a quarter second beside the usual frame
// lengths.
constexpr float STEPS[] = {1.0f / 60.0f, 1.0f / 30.0f, 0.0f, -0.01f, 1.0f / 240.0f, 0.25f};

void operate(Bytes& in, Run& r) {
  // Used by the cases that need the record itself; the others go through the world's index or a
  // handle.
  qvWorld* w = qvWorld_Get(r.world);
  // Values 0 to 22 have their own case and 23 falls to the default, so each operation is chosen
  // about equally often.
  switch (in.u8() % 24) {
    case 0: {
      qvBodyDef d;
      std::memset(&d, 0, sizeof(d));
      d.position = in.vec();
      // The quaternion is passed as read: it need not have unit length and may be zero or NaN.
      d.orientation = qvVec_Set(in.value(), in.value(), in.value(), in.value());
      d.kind = in.u8() % 4;
      d.inertiaScale = 1.0f;
      d.gravityScale = 1.0f;
      const uint8_t flags = in.u8();
      d.active = flags & 1;
      d.asleep = (flags >> 1) & 1;
      d.sleepingAllowed = (flags >> 2) & 1;
      const qvHandle h = qvBody_Create(r.world, d);
      // A refused body is not remembered; pick() supplies null handles by itself.
      if (h != QV_NULL_HANDLE) r.bodies.push_back(h);
      break;
    }
    case 1:
      // The handle stays in the list on purpose: later operations must cope with it after the body
      // has gone.
      qvBody_Destroy(pick(in, r.bodies));
      break;
    case 2: {
      qvFixtureDef d;
      std::memset(&d, 0, sizeof(d));
      d.density = in.value();
      d.friction = in.value();
      // Integer division gives a last field from -2 to 1, and everything from -63 to 63 becomes 0,
      // so negative, zero and positive values all occur.
      d.filter = {in.u8(), in.u8(), static_cast<int8_t>(in.u8()) / 64};
      d.seekPairs = in.u8() & 1;
      d.updateMass = 1;
      d.shapeType = in.u8() % 5;  // 3, a tree mesh, is given no data: treated as none below
      if (d.shapeType == QV_FIXTURE_SPHERE) {
        d.sphere = {in.vec(), std::fabs(in.value())};
      } else if (d.shapeType == QV_FIXTURE_CAPSULE) {
        d.capsule = {in.vec(), in.vec(), std::fabs(in.value())};
      } else if (d.shapeType == QV_FIXTURE_POLYTOPE) {
        // All polytope fixtures share the one box and differ only in their offset; their rotation
        // is the identity.
        d.polytope = {&r.box, {qvVec_Set(0, 0, 0, 1), in.vec()}, 1.0f, 0};
      } else if (d.shapeType == QV_FIXTURE_HEIGHT_FIELD) {
        d.heightField.desc = &r.field;
      } else {
        // A type number that matches none of the shapes handled above, so no shape data goes with
        // it.
        d.shapeType = 9;
      }
      const qvHandle h = qvBody_CreateFixture(pick(in, r.bodies), d);
      if (h != QV_NULL_HANDLE) r.fixtures.push_back(h);
      break;
    }
    case 3:
      // Body and fixture are picked separately, so the fixture often belongs to another body or no
      // longer exists.
      qvBody_DestroyFixture(pick(in, r.bodies), pick(in, r.fixtures));
      break;
    case 4: {
      // As the pair update would: fixtures of two different live bodies.
      const qvHandle a = pick(in, r.fixtures), b = pick(in, r.fixtures);
      // The call below takes bare slots, which cannot show that a handle is stale, so this has to
      // be ruled out while the handles are still at hand. A contact within one body is excluded
      // too, as check() expects one edge in each of two fixtures.
      if (!qvFixture_GetShape(a) || !qvFixture_GetShape(b) || qvFixture_GetBody(a) == qvFixture_GetBody(b)) break;
      qvContact_Create(w, static_cast<int32_t>(qvHandle_Slot(a)), static_cast<int32_t>(qvHandle_Slot(b)));
      break;
    }
    case 5: {
      qvJointDef d;
      std::memset(&d, 0, sizeof(d));
      d.kind = in.u8() % 9;
      // Both ends may name the same body, a stale one or none; check() then verifies that no joint
      // of a body with itself came into being.
      d.bodyA = pick(in, r.bodies);
      d.bodyB = pick(in, r.bodies);
      d.collideConnected = in.u8() & 1;
      // Every field of the kind's definition from the input, as floats
      // (frames need not be unit quaternions; modes and flags take whatever
      // bits they get).
      float fields[(sizeof(qvJointDef) - offsetof(qvJointDef, distance)) / sizeof(float)];
      for (float& f : fields) f = in.value();
      // Copies bits, not values: a flag or mode stored in this region receives a float's bit
      // pattern, such as 0x3F800000 for 1.0.
      std::memcpy(static_cast<void*>(&d.distance), fields, sizeof(fields));
      const qvHandle h = qvJoint_Create(r.world, d);
      if (h != QV_NULL_HANDLE) r.joints.push_back(h);
      break;
    }
    case 6:
      qvJoint_Destroy(pick(in, r.joints));
      break;
    case 7:
      // The remainder of a signed byte keeps its sign, so the type runs from -3 to 3 and includes
      // negative ones.
      qvBody_SetType(pick(in, r.bodies), static_cast<int8_t>(in.u8()) % 4);
      break;
    case 8:
      qvBody_SetActive(pick(in, r.bodies), in.u8() & 1);
      break;
    case 9:
      qvFixture_SetFilter(pick(in, r.fixtures), {in.u8(), in.u8(), static_cast<int8_t>(in.u8()) / 64}, in.u8() & 1);
      break;
    case 10:
      qvBody_SetTransform(pick(in, r.bodies), {qvVec_Set(in.value(), in.value(), in.value(), in.value()), in.vec()});
      break;
    case 11:
      qvBody_SetAwake(pick(in, r.bodies), in.u8() & 1);
      break;
    case 12:
      qvBody_ConditionJointChain(pick(in, r.bodies), in.value(), in.value());
      break;
    case 13:
      qvBody_RefreshFixtures(pick(in, r.bodies));
      break;
    case 14: {
      const float m = in.value();
      // Only the diagonal comes from the input, but its entries may be zero, negative or
      // non-finite. check() then requires that the body's mass and inverse mass stayed finite.
      const qvMat33 inertia = {{qvVec_Set(in.value(), 0, 0), qvVec_Set(0, in.value(), 0), qvVec_Set(0, 0, in.value())}};
      qvBody_SetMassData(pick(in, r.bodies), m, in.vec(), inertia);
      break;
    }
    case 15:
      qvBody_ApplyLinearImpulse(pick(in, r.bodies), in.vec(), in.vec(), in.u8() & 1);
      break;
    case 16: {
      const float dt = STEPS[in.u8() % (sizeof(STEPS) / sizeof(STEPS[0]))];
      // One byte holds both iteration counts: 0x25 is 37, so the first is 37 % 10 = 7 and the
      // second is 2, from the high four bits. Either may be zero.
      const uint8_t iterations = in.u8();
      // Has to be taken directly before the step: earlier operations may have made a body
      // non-finite themselves, and the step must not be blamed for it.
      r.finiteBefore = finiteBodies(w);
      qvWorld_Step(r.world, dt, iterations % 10, (iterations >> 4) % 4, in.u8() & 1);
      r.stepped = true;
      break;
    }
    case 17: {
      // Scaled up to 1024 units a second per axis, fast enough for a body to cross thin shapes
      // within one step. The angular velocity goes to a body picked afresh.
      qvBody_SetLinearVelocity(pick(in, r.bodies), qvVec_Scale(in.vec(), 64.0f));
      qvBody_SetAngularVelocity(pick(in, r.bodies), in.vec());
      break;
    }
    case 18: {
      const uint8_t flags = in.u8();
      qvWorld_SetContinuous(r.world, flags & 1);
      qvWorld_SetWarmStarting(r.world, (flags >> 1) & 1);
      qvWorld_SetSleepingAllowed(r.world, (flags >> 2) & 1);
      qvWorld_SetGravity(r.world, qvVec_Scale(in.vec(), 50.0f));
      break;
    }
    case 19: {
      qvWorldRayCastInput ray{in.vec(), qvVec_Scale(in.vec(), 4.0f), {in.u8(), in.u8(), static_cast<int8_t>(in.u8()) / 64},
                              0xFFFFFFFFu};
      qvWorldRayCastResult hit;
      // The result is examined only on a hit. The negated range also reports a fraction that is
      // NaN.
      if (qvWorld_RayCast(r.world, pick(in, r.bodies), ray, &hit) &&
          !(hit.fraction >= 0.0f && hit.fraction <= 1.0f && qvVec_IsFinite3(hit.point)))
        fail("a ray hit outside its segment", 0);
      break;
    }
    case 20: {
      qvQueryResult list;
      // The list must be initialised before the query and released after it, or its memory would
      // leak from one operation to the next.
      qvQueryResult_Init(&list);
      const qvVec a = qvVec_Scale(in.vec(), 4.0f), b = qvVec_Scale(in.vec(), 4.0f);
      // The two corners come in any order, so they are sorted per axis into a lower and an upper
      // one.
      qvWorld_QueryBox(r.world, &list, qvVec_Min(a, b), qvVec_Max(a, b), {0xFFFFFFFFu, 0xFFFFFFFFu, 0});
      for (int32_t i = 0; i < list.count; ++i)
        if (!qvFixture_GetShape(list.handles[i])) fail("a box query listed a fixture without a shape", i);
      qvQueryResult_Release(&list);
      break;
    }
    case 21: {
      // A vehicle on any body (stale ones too), from any definition.
      qvAxleDef axles[4];
      std::memset(axles, 0, sizeof(axles));
      // All four axles are read even though the definition may use fewer, so the bytes after them
      // keep their place in the stream whatever the axle count.
      for (qvAxleDef& axle : axles) {
        for (qvWheelDef& wheel : axle.wheels) {
          wheel.attachPoint = qvVec_Scale(in.vec(), 4.0f);
          wheel.radius = in.value();
          wheel.driveWeight = in.value();
          wheel.side = in.u8() % 3;
          // The six lengths and coefficients are scaled to about -256 to 256, and may be negative,
          // NaN or infinite.
          for (float* field : {&wheel.topOffset, &wheel.travel, &wheel.stiffness, &wheel.damping,
                               &wheel.lateralFriction, &wheel.longitudinalFriction})
            *field = in.value() * 16.0f;
          wheel.steered = in.u8() & 1;
          wheel.steeringInverted = in.u8() & 1;
        }
        axle.wheelCount = in.u8() % 4;
      }
      const qvVehicleDef def{in.vec(), in.vec(), pick(in, r.bodies), {in.u8(), in.u8(), 0}, axles, in.u8() % 5};
      // Starts from the vehicle's present tuning, so the settings not read here keep their values.
      qvVehicleTuning tuning = r.vehicle.tuning;
      tuning.antiRollFrequency = in.value();
      tuning.gravityScale = in.value();
      tuning.staticWeightFriction = in.u8() & 1;
      // Initialises the same vehicle again each time. The axle array is a local, so it lasts only
      // until this case ends.
      qvVehicle_Init(&r.vehicle, def, tuning);
      break;
    }
    case 22: {
      qvVehicle& v = r.vehicle;
      v.throttle = in.value();
      v.reverse = in.value();
      v.steering = in.value();
      v.handbrake = in.u8() & 1;
      v.boost = in.u8() & 1;
      // Both forces get the same value, up to 16000 either way, so the boost flag does not change
      // the force available.
      v.driveForce = v.boostDriveForce = in.value() * 1000.0f;
      v.speedDrag = v.contactDrag = in.value();
      // The vehicle acts on bodies of the world, so its step is held to the same rule as a world
      // step.
      r.finiteBefore = finiteBodies(w);
      // May run before any case 21, on the vehicle as qvVehicle_Construct() left it, or after the
      // body it was built on has been destroyed.
      qvVehicle_Step(&v, STEPS[in.u8() % (sizeof(STEPS) / sizeof(STEPS[0]))]);
      r.stepped = true;
      break;
    }
    default: {
      // One handle goes through the setters of several joint kinds, so most of them meet a joint
      // of the wrong kind, a stale one or none.
      const qvHandle joint = pick(in, r.joints);
      qvJoint_SetMaxMotorTorque(joint, in.value(), in.u8() & 1);
      qvJoint_SetMotorMode(joint, in.u8() % 4, in.u8() & 1);
      qvPlaneJoint_SetMotorTarget(joint, in.value(), in.u8() & 1);
      qvShoulderJoint_SetMotorSpeed(joint, in.vec(), in.u8() & 1);
      qvShoulderJoint_SetMotorTarget(joint, qvVec_SetW(in.vec(), in.value()), in.u8() & 1);
      qvFixture_SetFriction(pick(in, r.fixtures), in.value());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process; the handlers then hold for all later inputs.
  static const bool ready = [] {
    qvSetLogHandler(&discard);
    qvSetWarningHandler(&discard);
    return true;
  }();
  (void)ready;
  Bytes in(data, size);
  qvWorldDef def;
  // Capacities not named below stay at zero, so those pools start with no room at all.
  std::memset(&def, 0, sizeof(def));
  def.bodyCapacity = 2;
  def.fixtureCapacity = 2;
  def.convexContactCapacity = 1;
  def.stackBytes = 256;
  def.stackEntries = 2;
  Run r;
  r.world = qvWorld_Create(def);
  // Gives the vehicle a defined state, as an operation may step it or copy its tuning before one
  // has been initialised.
  qvVehicle_Construct(&r.vehicle);
  qvPolytopeData_Init(&r.box);
  qvPolytopeData_SetBoxIdentity(&r.box, qvVec_Set(1, 2, 3));
  // A 4 x 4 height field whose heights the input chooses.
  r.samples.resize(16);
  for (qvHeightSample& sample : r.samples) sample = {static_cast<int16_t>(static_cast<int8_t>(in.u8())), 0, 0};
  // Keeps the address of the samples, so the vector must not be resized from here on.
  r.field = {4, 4, 2.0f, r.samples.data(), 0.0f, 0.125f, 16};
  // The limit bounds the time one input can take, as check() goes through whole pools after each
  // operation.
  for (int32_t op = 0; op < 400 && in.more(); ++op) {
    operate(in, r);
    // The world is looked up again after each operation, and its lists are checked at once so that
    // a failure points to the operation that caused it.
    check(qvWorld_Get(r.world));
    if (r.stepped) checkStep(qvWorld_Get(r.world), r.finiteBefore);
    // operate() only ever sets this flag, so it is cleared here; otherwise later operations would
    // be compared with an outdated finiteBefore.
    r.stepped = false;
  }
  // The world goes first, because its polytope fixtures were made from r.box, which is cleared
  // next.
  qvWorld_Destroy(r.world);
  qvPolytopeData_Clear(&r.box);
  return 0;
}
