// Bodies of the rigid-body library: rigid objects with a pose, velocities,
// mass properties, accumulated forces and a list of fixtures that give them
// shape. Bodies live in their world's body pool and are named by handles
// (qv_handle.h); every operation validates its handle first. A stale handle
// (a world that does not exist, a slot out of range or free, a generation
// that differs) makes a writer do nothing and a reader return the fallback
// its comment names. Invalid arguments (infinities, NaNs, out-of-range
// values) make a writer a no-op too; only the two teleports log them.
#pragma once

#include <cstdint>

#include "physics/library/qv_handle.h"
#include "physics/library/qv_sweep.h"

struct qvWorld;

enum qvBodyType : int32_t {
  QV_BODY_DYNAMIC = 0,    // integrates forces, gravity and damping; has mass
  QV_BODY_KINEMATIC = 1,  // moves with the velocity it is given; no mass
  QV_BODY_STATIC = 2,     // never moves
};

// Body flags.
inline constexpr uint8_t QV_BODY_ASLEEP = 0x01;
inline constexpr uint8_t QV_BODY_SLEEPING_ALLOWED = 0x02;
inline constexpr uint8_t QV_BODY_ACTIVE = 0x04;  // only active bodies have proxies and enter islands
inline constexpr uint8_t QV_BODY_USER_FLAG = 0x08;  // the host's; never read by the library

// Default speed limits: 120 metres per second, 15 pi radians per second.
inline constexpr float QV_DEFAULT_MAX_LINEAR_SPEED = 4724.4097f;
inline constexpr float QV_DEFAULT_MAX_ANGULAR_SPEED = 47.12389f;
// A body's name keeps this many characters.
inline constexpr int32_t QV_BODY_NAME_LENGTH = 15;

struct alignas(16) qvBody {
  uint32_t slot;  // pool index field
  uint32_t kind;  // bits 0-2: qvBodyType
  uint8_t flags;
  uint32_t islandStamp;
  qvTransform transform;  // rotation, then the body frame's origin
  qvVec linearVelocity;   // of the centre of mass
  qvVec angularVelocity;
  // c is the world centre of mass; q the orientation the solver uses (equal
  // to the transform's between steps); c0, q0 hold at fraction alpha0.
  qvSweep sweep;
  qvMat33 localInertia;  // about the centre of mass, body frame
  qvMat33 localInverseInertia;  // all zero when the body cannot rotate
  qvVec force;
  qvVec torque;
  void* userData;
  int32_t firstFixture;    // -1 when none
  int32_t firstJointEdge;  // joint index x 2 + side, -1 when none
  float mass;  // 0 for kinematic and static bodies
  float inverseMass;
  float gravityScale;
  float linearDamping;
  float angularDamping;
  float inertiaScale;
  float sleepTime;
  float smallestFixtureRadius;  // continuous-collision test
  float largestFixtureReach;
  float maxLinearSpeed;
  float maxAngularSpeed;
  uint16_t generation;
  uint8_t continuousSubSteps;
  uint8_t collected;  // bit 0: reached by a joint-chain walk
  char name[QV_BODY_NAME_LENGTH + 1];
};
static_assert(sizeof(qvBody) % 16 == 0, "pool records stay 16-byte aligned");

struct qvBodyDef {
  qvVec position;
  qvVec orientation;  // not normalised by creation
  int32_t kind;       // low three bits
  float linearDamping;
  float angularDamping;
  float inertiaScale;
  float gravityScale;
  uint8_t sleepingAllowed;
  uint8_t asleep;
  uint8_t active;
  const char* name;  // up to 15 characters are kept; may be null
  void* userData;
  uint8_t userFlag;
};

// The kind field as its signed 3-bit value.
inline int32_t qvBody_Kind(const qvBody* body) { return static_cast<int32_t>((body->kind & 7u) ^ 4u) - 4; }

// ---- handles -----------------------------------------------------------------

// World index, slot and generation all equal.
bool qvBody_HandlesEqual(qvHandle a, qvHandle b);
bool qvBody_HandlesDiffer(qvHandle a, qvHandle b);
// The live body a handle names, with its world; null when stale.
qvBody* qvBody_Resolve(qvHandle h, qvWorld** world);
// The handle of a live body record of the world.
qvHandle qvBody_GetHandle(const qvWorld* world, const qvBody* body);

// ---- creation, destruction, iteration ----------------------------------------

// Null handle for an invalid world, a world that steps, or a definition with
// a non-finite position or a quaternion that is not finite or of squared
// length at or below QV_TINY (the last two are logged with the body's name).
qvHandle qvBody_Create(uint16_t world, const qvBodyDef& def);
// Destroys the body's joints and fixtures with it; nothing for a stale
// handle or a world that steps.
void qvBody_Destroy(qvHandle body);
// Live bodies in slot order; the null handle when there is none (more).
qvHandle qvWorld_GetFirstBody(uint16_t world);
qvHandle qvWorld_GetNextBody(qvHandle body);
// Rewrites the proxy tags of the body's fixtures with its current kind;
// refused while the world steps.
void qvBody_RefreshFixtures(qvHandle body);
// Fills a freshly taken record from a definition and raises its generation.
void qvBody_Init(qvBody* body, const qvBodyDef& def);

// ---- readers (fallback on a stale handle) ------------------------------------

qvVec qvBody_GetPosition(qvHandle body);      // zero
qvVec qvBody_GetOrientation(qvHandle body);   // (0, 0, 0, 1); the sweep rotation
qvVec qvBody_GetWorldCenter(qvHandle body);   // zero
qvVec qvBody_GetLocalCenter(qvHandle body);   // zero
qvVec qvBody_GetLinearVelocity(qvHandle body);   // zero
qvVec qvBody_GetAngularVelocity(qvHandle body);  // zero
qvVec qvBody_GetLinearVelocityFromWorldPoint(qvHandle body, qvVec point);  // zero
float qvBody_GetMass(qvHandle body);         // 0
float qvBody_GetInverseMass(qvHandle body);  // 0
qvMat33 qvBody_GetInertia(qvHandle body);         // identity
qvMat33 qvBody_GetInverseInertia(qvHandle body);  // identity
uint32_t qvBody_GetType(qvHandle body);  // 0xFFFFFFFF
void* qvBody_GetUserData(qvHandle body);  // null
bool qvBody_IsAsleep(qvHandle body);      // false
bool qvBody_GetUserFlag(qvHandle body);   // false
// The null handle also when the body has no fixture.
qvHandle qvBody_GetFirstFixture(qvHandle body);
// Union of the fixtures' shape boxes under the body transform, or under the
// identity; the zero box without fixtures or for a stale handle.
qvAABB qvBody_GetWorldBounds(qvHandle body);
qvAABB qvBody_GetLocalBounds(qvHandle body);

// ---- simple writers ----------------------------------------------------------

// Not for static bodies; the vector must be finite.
void qvBody_SetLinearVelocity(qvHandle body, qvVec velocity);
void qvBody_SetAngularVelocity(qvHandle body, qvVec velocity);
// Finite (any sign).
void qvBody_SetGravityScale(qvHandle body, float scale);
// Finite and not negative.
void qvBody_SetMaxLinearSpeed(qvHandle body, float speed);
void qvBody_SetMaxAngularSpeed(qvHandle body, float speed);
// Bit 0 of value; refused while the world steps.
void qvBody_SetUserFlag(qvHandle body, uint8_t value);

// ---- mass, motion and forces ---------------------------------------------------

// Teleports keep the velocities. Refused silently while the world steps;
// invalid arguments are logged. The rotation is normalised.
void qvBody_SetPosition(qvHandle body, qvVec position);
void qvBody_SetTransform(qvHandle body, const qvTransform& transform);
// asleep is the new value of the asleep flag (1 puts the body to sleep). A
// change zeroes velocities, force and torque; waking zeroes the sleep time.
void qvBody_SetAwake(qvHandle body, uint8_t asleep);
// Disallowing wakes a sleeping body.
void qvBody_SetSleepingAllowed(qvHandle body, uint8_t allowed);
// Activating gives every fixture a proxy whose pairs are sought at the next
// step; deactivating destroys every fixture's contacts and proxy. Refused
// while the world steps.
void qvBody_SetActive(qvHandle body, uint8_t active);
// kind 0, 1 or 2; refused while the world steps. Destroys every contact of
// the body's fixtures and queues their proxies so pairs are found again.
void qvBody_SetType(qvHandle body, int32_t kind);
// Replaces the mass properties of any kind of body: mass finite and not
// negative, centre finite, inertia (about the centre) finite, symmetric and
// of non-negative determinant.
void qvBody_SetMassData(qvHandle body, float mass, qvVec localCenter, const qvMat33& inertia);

// Each ends in a no-wake byte: when it is zero a sleeping body is woken
// first; a body still asleep ignores the call.
void qvBody_ApplyForce(qvHandle body, qvVec force, qvVec point, uint8_t noWake);
void qvBody_ApplyTorque(qvHandle body, qvVec torque, uint8_t noWake);
void qvBody_ApplyLinearImpulse(qvHandle body, qvVec impulse, qvVec point, uint8_t noWake);
void qvBody_ApplyAngularImpulse(qvHandle body, qvVec impulse, uint8_t noWake);

// Conditions the masses of the chain of bodies jointed to this one so that
// it solves stably: each body's inertia grows by inertiaFactor (more where
// its joints' anchors lie beyond its radius of gyration), no body weighs more
// than massRatio times the body it hangs from, and the chain's total mass is
// kept. Both factors must be finite and at least QV_TINY.
void qvBody_ConditionJointChain(qvHandle body, float inertiaFactor, float massRatio);
// Inline room of the chain walk's body list.
inline constexpr int32_t QV_CHAIN_INLINE_BODIES = 64;

// ---- for the world step and the fixtures -------------------------------------

// Mass, centre and inertia from the fixtures' shapes and densities; also
// the smallest fixture radius and largest reach.
void qvBody_ResetMassData(qvWorld* world, qvBody* body);
// Whether the body moves far enough in dt, for its smallest fixture, to need
// the continuous-collision stage.
bool qvBody_NeedsContinuous(const qvBody* body, float dt);
// Moves every proxy of the body to the box its fixtures sweep over the step.
void qvBody_SynchronizeFixtures(qvWorld* world, qvBody* body);
// Wakes a sleeping body as the joint operations and forces do: asleep flag
// and sleep time cleared, velocities, force and torque zero.
void qvBody_WakeUp(qvBody* body);
