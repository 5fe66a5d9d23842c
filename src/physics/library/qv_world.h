// Worlds of the rigid-body library: independent simulations, each with its
// own bodies, fixtures, contacts and joints (in index pools), broad phase,
// allocators, gravity, flags and step statistics. The process keeps at most
// QV_MAX_WORLDS of them in one table and names a world by its index there;
// every handle carries that index in its top 16 bits.
//
// A world is changed and stepped from one thread at a time (the host holds a
// lock of its own around its calls). The step lock is not a thread lock: it
// is set while the world steps, so that calls made from inside the step (the
// contact listener's reports) that would change the world are refused.
#pragma once

#include <atomic>
#include <cstdint>

#include "physics/library/qv_broad_phase.h"
#include "physics/library/qv_diag.h"
#include "physics/library/qv_handle.h"
#include "physics/library/qv_index_pool.h"
#include "physics/library/qv_memory.h"
#include "physics/library/qv_vector.h"

class qvContactListener;
class qvJobDispatcher;

inline constexpr uint16_t QV_MAX_WORLDS = 128;
// What creation returns when every slot of the table is taken.
inline constexpr uint16_t QV_INVALID_WORLD = 65535;
// Joint kinds, numbered from 1 (qv_joint.h); one pool each.
inline constexpr int32_t QV_JOINT_KIND_COUNT = 7;

// World flags.
inline constexpr uint8_t QV_WORLD_NEW_FIXTURES = 0x01;  // the next step first looks for new pairs
inline constexpr uint8_t QV_WORLD_SLEEPING_ALLOWED = 0x02;
inline constexpr uint8_t QV_WORLD_WARM_STARTING = 0x04;
inline constexpr uint8_t QV_WORLD_CONTINUOUS = 0x08;
inline constexpr uint8_t QV_WORLD_CONTINUOUS_KINEMATIC = 0x40;  // fast bodies also stop at kinematic ones

// The capacities are initial pool sizes: every pool grows when full.
struct qvWorldDef {
  qvVec gravity;
  uint32_t bodyCapacity;
  uint32_t reserved;  // 0
  uint32_t fixtureCapacity;
  uint32_t convexContactCapacity;  // contacts between two convex shapes
  uint32_t meshContactCapacity;    // contacts in which one shape is a mesh
  uint32_t jointCapacities[QV_JOINT_KIND_COUNT];  // distance, mouse, plane, revolute, shoulder, spherical, weld
  uint32_t stackBytes;
  uint32_t stackEntries;
  uint32_t treeNodeCapacity;
  uint32_t moveBufferCapacity;
  uint32_t pairBufferCapacity;
  uint8_t continuousAgainstKinematic;
};

// Milliseconds of the last step and its stages. The four accumulators are
// added to by concurrent stage jobs and cleared at the start of every step.
struct qvStepProfile {
  float step;
  float averageStep;
  float longestStep;
  float collide;
  float longestCollide;
  float solve;
  float longestSolve;
  float continuous;
  float longestContinuous;
  float islandFinalize;
  float snapshots[4];
  int32_t stepCount;
  float totalStep;
  qvAtomicFloat pairUpdate;  // broad-phase pair updates
  qvAtomicFloat islandSetup;
  qvAtomicFloat islandVelocity;
  qvAtomicFloat islandPosition;
};

// Indices into the statistics' per-pool arrays (the pool kinds).
struct qvWorldStatistics {
  int32_t capacityAtCreation[QV_POOL_KIND_COUNT];
  int32_t peakCount[QV_POOL_KIND_COUNT];
  int32_t peakJobs;
};

struct alignas(16) qvWorld {
  uint16_t index;
  qvBroadPhase broadPhase;
  qvBlockAllocator blockAllocator;
  qvStackAllocator stackAllocator;
  qvStepProfile profile;
  qvWorldStatistics statistics;
  qvIndexPool pools[QV_POOL_KIND_COUNT];
  qvVec previousInverseDt;  // of the last step whose time step was positive
  qvVec gravity;
  qvContactListener* contactListener;
  qvJobDispatcher* jobDispatcher;
  // Bodies of the current step's continuous stage; one entry per body of
  // the body pool's capacity; contents do not outlive a step.
  int32_t* continuousBodies;
  int32_t continuousCount;
  int32_t continuousCapacity;
  int32_t islandStamp;
  std::atomic<uint32_t> stepLock;  // nonzero while the world steps
  uint8_t flags;
};

// ---- the world table ---------------------------------------------------------

// The lowest free slot of the table gets a new world; QV_INVALID_WORLD when
// all are taken (nothing is allocated then).
uint16_t qvWorld_Create(const qvWorldDef& def);
// Releases the world and frees its slot. Nothing for an index of 128 or more
// or an empty slot; refused (with a log line) while the world steps, since
// the step is still using every record of it.
void qvWorld_Destroy(uint16_t world);
// The live world at that index, or null.
qvWorld* qvWorld_Get(uint16_t world);

// ---- settings and queries ----------------------------------------------------
// The setters return 0 when the change was made; otherwise 128 for an index
// of 128 or more, the index itself for an empty slot, or the step lock's
// value while the world steps.

uint32_t qvWorld_SetSleepingAllowed(uint16_t world, uint8_t on);
uint32_t qvWorld_SetWarmStarting(uint16_t world, uint8_t on);
uint32_t qvWorld_SetContinuous(uint16_t world, uint8_t on);
// x, y and z are copied; the fourth lane is ignored.
uint32_t qvWorld_SetGravity(uint16_t world, qvVec gravity);
uint32_t qvWorld_SetContactListener(uint16_t world, qvContactListener* listener);
// The zero vector for an invalid index or empty slot.
qvVec qvWorld_GetGravity(uint16_t world);
// Live bodies; 0 for an invalid index or empty slot.
int32_t qvWorld_GetBodyCount(uint16_t world);

// ---- stepping -------------------------------------------------------------------

// Work of a step is cut into jobs for the world's dispatcher: contact
// updates in ranges of QV_CONTACT_JOB_SIZE (of ceil(n / QV_MAX_CONTACT_JOBS)
// above QV_COLLIDE_SPLIT_ABOVE contacts), one job per island, and fast
// bodies' times of impact in ranges of QV_IMPACT_JOB_SIZE (of
// ceil(n / QV_MAX_IMPACT_JOBS) above QV_CONTINUOUS_SPLIT_ABOVE), so that the
// job records of a stage have a fixed size.
inline constexpr int32_t QV_CONTACT_JOB_SIZE = 32;
inline constexpr int32_t QV_MAX_CONTACT_JOBS = 512;
inline constexpr int32_t QV_COLLIDE_SPLIT_ABOVE = 16384;
inline constexpr int32_t QV_IMPACT_JOB_SIZE = 8;
inline constexpr int32_t QV_MAX_IMPACT_JOBS = 256;
inline constexpr int32_t QV_CONTINUOUS_SPLIT_ABOVE = 2048;
static_assert(QV_COLLIDE_SPLIT_ABOVE == QV_CONTACT_JOB_SIZE * QV_MAX_CONTACT_JOBS);
static_assert(QV_CONTINUOUS_SPLIT_ABOVE == QV_IMPACT_JOB_SIZE * QV_MAX_IMPACT_JOBS);
// Contacts per contact-update job for a contact pool whose high-water mark
// is n, and fast bodies per time-of-impact job for n fast bodies.
int32_t qvWorld_ContactJobSize(int32_t n);
int32_t qvWorld_ImpactJobSize(int32_t n);
// A fast body takes at most this many continuous sub-steps per step, then
// finishes its motion unchecked.
inline constexpr int32_t QV_MAX_CONTINUOUS_SUB_STEPS = 12;
// Contacts a fast body's time-of-impact search visits.
inline constexpr int32_t QV_CONTINUOUS_MAX_CONTACTS = 32;
// Contacts (and bodies besides the fast one) of a continuous sub-island; a
// body touching more is solved against the first ones.
inline constexpr int32_t QV_SUB_ISLAND_MAX_CONTACTS = 35;
inline constexpr int32_t QV_CONTINUOUS_POSITION_ITERATIONS = 20;
// An impact this close to the end of the step counts as the end.
inline constexpr float QV_CONTINUOUS_FULL_STEP = 0.9999881f;

// Advances the world by dt seconds: contacts are updated, islands solved,
// fast bodies stopped where they would pass through static bodies. Nothing
// for an invalid index, an empty slot or a world that steps. A dt of 0 or
// less updates contacts and reports every manifold to the listener without
// impulses, and solves nothing.
void qvWorld_Step(uint16_t world, float dt, int32_t velocityIterations, int32_t positionIterations,
                  uint8_t clearForces);

// ---- for the library's own modules -------------------------------------------

inline bool qvWorld_IsLocked(const qvWorld* world) { return qvAtomicLoad(&world->stepLock) != 0; }

// The live record of type T in the given pool named by h (world index
// already checked by the caller), or null: the slot must not be
// QV_NULL_SLOT, must lie in [0, capacity) read as i32, must be live, and its
// generation must equal the handle's.
template <class T>
T* qvWorld_ResolveRecord(const qvWorld* world, qvPoolKind pool, qvHandle h) {
  const uint32_t slot = qvHandle_Slot(h);
  if (slot == QV_NULL_SLOT) return nullptr;
  const qvIndexPool* p = &world->pools[pool];
  const int32_t index = static_cast<int32_t>(slot);
  if (!qvIndexPool_IsLive(p, index)) return nullptr;
  T* record = qvIndexPool_Get<T>(p, index);
  return record->generation == qvHandle_Generation(h) ? record : nullptr;
}

// The world a handle names, or null when its index is 128 or more or the
// slot is empty.
inline qvWorld* qvWorld_FromHandle(qvHandle h) { return qvWorld_Get(qvHandle_World(h)); }
