// Body records, handles, creation and destruction, the validated readers
// and the simple writers.
#include "physics/library/qv_body.h"

#include <cstring>

#include "physics/library/qv_aabb.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_world.h"

namespace {

bool finite3(qvVec v) { return qvVec_IsFinite3(v); }

bool finite(float f) { return qvFloat_IsFinite(f); }

qvMat33 identityRows() {
  return {{qvVec_Set(1, 0, 0), qvVec_Set(0, 1, 0), qvVec_Set(0, 0, 1)}};
}

// The body of a valid handle on a world that is not stepping.
qvBody* forChange(qvHandle h, qvWorld** world) {
  // On a locked world the handle still resolves and *world is set, but the result is null, so
  // callers must test the pointer alone. The lock is read only after b is known to be non-null,
  // since otherwise *world was not written.
  qvBody* b = qvBody_Resolve(h, world);
  return b && !qvWorld_IsLocked(*world) ? b : nullptr;
}

const qvBody* resolve(qvHandle h) {
  qvWorld* w;
  return qvBody_Resolve(h, &w);
}

qvAABB unionOfFixtures(qvHandle h, bool world) {
  qvWorld* w;
  const qvBody* b = qvBody_Resolve(h, &w);
  // Returning here keeps the inverted starting box below from reaching a caller whose body has no
  // fixtures.
  if (!b || b->firstFixture < 0) return {qvVec_Zero(), qvVec_Zero()};
  const qvTransform xf = world ? b->transform : qvTransform_Identity();
  const qvFrame frame = qvFrame_FromTransform(xf);
  // The box starts inside out, so the first union replaces both corners: min(QV_FLT_MAX, 3) is 3
  // and max(-QV_FLT_MAX, 5) is 5.
  qvAABB box = {qvVec_Splat(QV_FLT_MAX), qvVec_Splat(-QV_FLT_MAX)};
  const qvIndexPool* fixtures = &w->pools[QV_POOL_FIXTURES];
  for (int32_t f = b->firstFixture; f >= 0;) {
    const qvFixture* fixture = qvIndexPool_Get<qvFixture>(fixtures, f);
    if (fixture->shape) box = qvAABB_Union(box, qvShape_ComputeBounds(fixture->shape, frame));
    f = fixture->next;
  }
  return box;
}

}  // namespace

// ---- handles -------------------------------------------------------------------

bool qvBody_HandlesEqual(qvHandle a, qvHandle b) {
  // Only the handles' own fields are compared and no world is consulted, so two copies of a stale
  // handle are still equal.
  return qvHandle_World(a) == qvHandle_World(b) && qvHandle_Slot(a) == qvHandle_Slot(b) &&
         qvHandle_Generation(a) == qvHandle_Generation(b);
}

bool qvBody_HandlesDiffer(qvHandle a, qvHandle b) { return !qvBody_HandlesEqual(a, b); }

qvBody* qvBody_Resolve(qvHandle h, qvWorld** world) {
  qvWorld* w = qvWorld_FromHandle(h);
  if (!w) return nullptr;
  qvBody* b = qvWorld_ResolveRecord<qvBody>(w, QV_POOL_BODIES, h);
  // *world is written only on success; callers leave their pointer uninitialised and must check
  // the result before using it.
  if (b) *world = w;
  return b;
}

qvHandle qvBody_GetHandle(const qvWorld* world, const qvBody* body) {
  return qvHandle_Make(world->index, body->generation, body->slot);
}

// ---- creation, destruction, iteration ----------------------------------------

void qvBody_Init(qvBody* b, const qvBodyDef& def) {
  // The slot is not written here, as it belongs to the pool record. Position and orientation are
  // copied unchecked; qvBody_Create validates them beforehand.
  b->transform.q = def.orientation;
  b->transform.p = def.position;
  b->userData = def.userData;
  b->firstFixture = -1;
  b->firstJointEdge = -1;

  // The loop stops at 15 characters, leaving room for the terminator: a 20-character name fills
  // name[0] to name[14] and the zero goes to name[15].
  int32_t n = 0;
  if (def.name)
    for (; n < QV_BODY_NAME_LENGTH && def.name[n]; ++n) b->name[n] = def.name[n];
  b->name[n] = '\0';

  // Three bits are kept and qvBody_Kind reads them back as signed: 2 gives (2 ^ 4) - 4 = 2, while
  // -1 is stored as 7 and gives (7 ^ 4) - 4 = -1.
  b->kind = static_cast<uint32_t>(def.kind) & 7u;
  b->flags = static_cast<uint8_t>((def.asleep ? QV_BODY_ASLEEP : 0) | (def.sleepingAllowed ? QV_BODY_SLEEPING_ALLOWED : 0) |
                                  (def.active ? QV_BODY_ACTIVE : 0) | (def.userFlag ? QV_BODY_USER_FLAG : 0));
  b->collected = 0;

  // Start and end of the sweep coincide, so the new body has no motion to interpolate. With a zero
  // local centre, the centre of mass lies at the body's origin.
  b->sweep.q = b->sweep.q0 = def.orientation;
  b->sweep.c = b->sweep.c0 = def.position;
  b->sweep.localCenter = qvVec_Zero();
  b->sweep.alpha0 = qvVec_Zero();
  b->linearVelocity = b->angularVelocity = b->force = b->torque = qvVec_Zero();
  b->localInertia = b->localInverseInertia = {{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()}};

  b->linearDamping = def.linearDamping;
  b->angularDamping = def.angularDamping;
  b->inertiaScale = def.inertiaScale;
  b->gravityScale = def.gravityScale;
  b->sleepTime = 0.0f;
  b->smallestFixtureRadius = 0.0f;
  b->largestFixtureReach = 0.0f;
  b->islandStamp = 0;
  b->continuousSubSteps = 0;

  b->maxLinearSpeed = QV_DEFAULT_MAX_LINEAR_SPEED;
  b->maxAngularSpeed = QV_DEFAULT_MAX_ANGULAR_SPEED;
  const bool dynamic = qvBody_Kind(b) == QV_BODY_DYNAMIC;
  // A dynamic body starts with mass 1, so its inverse mass is usable before mass data is set; its
  // inverse inertia is still zero, so it cannot rotate yet. Other kinds get an inverse mass of 0.
  b->mass = b->inverseMass = dynamic ? 1.0f : 0.0f;
  // Raising the generation makes handles to the slot's previous body stale. It must happen before
  // qvBody_Create builds the new handle, which carries this value.
  ++b->generation;
}

qvHandle qvBody_Create(uint16_t index, const qvBodyDef& def) {
  qvWorld* w = qvWorld_Get(index);
  if (!w) return QV_NULL_HANDLE;
  // Used only in the log messages, where %s needs a non-null string; the body itself takes
  // def.name and stays unnamed when that is null.
  const char* name = def.name ? def.name : "(null)";
  if (!finite3(def.position)) {
    qvLog("Invalid position used to create body %s.\n", name);
    return QV_NULL_HANDLE;
  }
  if (!qvVec_IsFinite4(def.orientation) ||
      !(qvVec_X(qvVec_Dot4(def.orientation, def.orientation)) > QV_TINY)) {
    qvLog("Invalid quaternion used to create body %s.\n", name);
    return QV_NULL_HANDLE;
  }
  // This test comes before the allocation because creation may change the pool's capacity and
  // replace the continuous list, which a running step uses. Since it follows the argument checks,
  // bad arguments are logged even on a locked world.
  if (qvWorld_IsLocked(w)) return QV_NULL_HANDLE;

  qvIndexPool* bodies = &w->pools[QV_POOL_BODIES];
  // Remembered so that growth can be detected afterwards; the list below is remade only when the
  // capacity changed.
  const int32_t before = bodies->capacity;
  const int32_t slot = qvIndexPool_Alloc(bodies);
  // The record is looked up by index after the allocation, never through a pointer taken before
  // it.
  qvBody* b = qvIndexPool_Get<qvBody>(bodies, slot);
  qvBody_Init(b, def);
  if (bodies->capacity != before) {
    // The continuous list has one entry per body the pool can hold; its
    // contents live only within a step.
    qvFree(w->continuousBodies);
    w->continuousCapacity = bodies->capacity;
    w->continuousBodies = static_cast<int32_t*>(
        qvAlloc(w->continuousCapacity * static_cast<int32_t>(sizeof(int32_t)), QV_ALIGNMENT));
  }
  return qvBody_GetHandle(w, b);
}

void qvBody_Destroy(qvHandle h) {
  qvWorld* w;
  qvBody* b = forChange(h, &w);
  if (!b) return;
  // The slot is copied out first and the record freed last, so the body is still live while its
  // joints and fixtures are taken off it.
  const int32_t slot = static_cast<int32_t>(b->slot);
  qvBody_DestroyAttachments(b, w);
  qvIndexPool_Free(&w->pools[QV_POOL_BODIES], slot);
}

namespace {

qvHandle firstLiveFrom(const qvWorld* w, int32_t start) {
  const qvIndexPool* bodies = &w->pools[QV_POOL_BODIES];
  // Slots at or beyond highWater are not visited, and freed slots below it are skipped. A start at
  // highWater runs no iteration and yields the null handle.
  for (int32_t i = start; i < bodies->highWater; ++i)
    if (qvIndexPool_IsLive(bodies, i)) return qvBody_GetHandle(w, qvIndexPool_Get<qvBody>(bodies, i));
  return QV_NULL_HANDLE;
}

}  // namespace

qvHandle qvWorld_GetFirstBody(uint16_t index) {
  const qvWorld* w = qvWorld_Get(index);
  return w ? firstLiveFrom(w, 0) : QV_NULL_HANDLE;
}

qvHandle qvWorld_GetNextBody(qvHandle h) {
  qvWorld* w;
  const qvBody* b = qvBody_Resolve(h, &w);
  // The search resumes from the slot of a body that must still be live: with slots 0, 2 and 5 in
  // use, slot 2 leads to 5. A loop that destroys bodies must fetch the next handle before
  // destroying the current one, or the walk ends early.
  return b ? firstLiveFrom(w, static_cast<int32_t>(b->slot) + 1) : QV_NULL_HANDLE;
}

void qvBody_RefreshFixtures(qvHandle h) {
  qvWorld* w;
  if (qvBody* b = forChange(h, &w)) qvBody_RefreshProxyTags(w, b, qvBody_Kind(b));
}

// ---- readers -------------------------------------------------------------------

qvVec qvBody_GetPosition(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->transform.p : qvVec_Zero();
}

qvVec qvBody_GetOrientation(qvHandle h) {
  const qvBody* b = resolve(h);
  // Taken from the sweep, whereas the position comes from the transform.
  return b ? b->sweep.q : qvVec_Set(0, 0, 0, 1);
}

qvVec qvBody_GetWorldCenter(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->sweep.c : qvVec_Zero();
}

qvVec qvBody_GetLocalCenter(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->sweep.localCenter : qvVec_Zero();
}

qvVec qvBody_GetLinearVelocity(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->linearVelocity : qvVec_Zero();
}

qvVec qvBody_GetAngularVelocity(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->angularVelocity : qvVec_Zero();
}

qvVec qvBody_GetLinearVelocityFromWorldPoint(qvHandle h, qvVec point) {
  const qvBody* b = resolve(h);
  if (!b) return qvVec_Zero();
  // Velocity of a rigid point, v + w × (point - c), with the arm measured from the centre of mass
  // and not the body's origin. For v = (1, 0, 0), w = (0, 0, 2) and an arm of (3, 0, 0) the result
  // is (1, 6, 0).
  return qvVec_Add(b->linearVelocity, qvVec_Cross(b->angularVelocity, qvVec_Sub(point, b->sweep.c)));
}

float qvBody_GetMass(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->mass : 0.0f;
}

float qvBody_GetInverseMass(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->inverseMass : 0.0f;
}

qvMat33 qvBody_GetInertia(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->localInertia : identityRows();
}

qvMat33 qvBody_GetInverseInertia(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->localInverseInertia : identityRows();
}

uint32_t qvBody_GetType(qvHandle h) {
  const qvBody* b = resolve(h);
  // The fallback cannot be 0, since that is the dynamic type.
  return b ? static_cast<uint32_t>(qvBody_Kind(b)) : 0xFFFFFFFFu;
}

void* qvBody_GetUserData(qvHandle h) {
  const qvBody* b = resolve(h);
  return b ? b->userData : nullptr;
}

bool qvBody_IsAsleep(qvHandle h) {
  const qvBody* b = resolve(h);
  // A stale handle reads as awake, so false does not prove that the body exists.
  return b && (b->flags & QV_BODY_ASLEEP);
}

bool qvBody_GetUserFlag(qvHandle h) {
  const qvBody* b = resolve(h);
  return b && (b->flags & QV_BODY_USER_FLAG);
}

qvHandle qvBody_GetFirstFixture(qvHandle h) {
  qvWorld* w;
  const qvBody* b = qvBody_Resolve(h, &w);
  if (!b || b->firstFixture < 0) return QV_NULL_HANDLE;
  return qvFixture_GetHandle(w, qvIndexPool_Get<qvFixture>(&w->pools[QV_POOL_FIXTURES], b->firstFixture));
}

qvAABB qvBody_GetWorldBounds(qvHandle h) { return unionOfFixtures(h, true); }
qvAABB qvBody_GetLocalBounds(qvHandle h) { return unionOfFixtures(h, false); }

// ---- simple writers ------------------------------------------------------------

void qvBody_SetLinearVelocity(qvHandle h, qvVec v) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  // This resolves the handle without the lock test, so it also works while the world steps. It
  // neither wakes a sleeping body nor applies maxLinearSpeed.
  if (b && finite3(v) && qvBody_Kind(b) != QV_BODY_STATIC) b->linearVelocity = v;
}

void qvBody_SetAngularVelocity(qvHandle h, qvVec v) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (b && finite3(v) && qvBody_Kind(b) != QV_BODY_STATIC) b->angularVelocity = v;
}

void qvBody_SetGravityScale(qvHandle h, float scale) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (b && finite(scale)) b->gravityScale = scale;
}

void qvBody_SetMaxLinearSpeed(qvHandle h, float speed) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  // Only the limit is stored; the current velocity is left as it is.
  if (b && finite(speed) && speed >= 0.0f) b->maxLinearSpeed = speed;
}

void qvBody_SetMaxAngularSpeed(qvHandle h, float speed) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (b && finite(speed) && speed >= 0.0f) b->maxAngularSpeed = speed;
}

void qvBody_SetUserFlag(qvHandle h, uint8_t value) {
  qvWorld* w;
  qvBody* b = forChange(h, &w);
  if (!b) return;
  // Only bit 0 counts, so a value of 2 clears the flag. The masks preserve the asleep,
  // sleeping-allowed and active bits in the same byte.
  b->flags = (value & 1) ? static_cast<uint8_t>(b->flags | QV_BODY_USER_FLAG)
                         : static_cast<uint8_t>(b->flags & ~QV_BODY_USER_FLAG);
}
