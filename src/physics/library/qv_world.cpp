// The world table, world creation and destruction, world settings.
#include "physics/library/qv_world.h"

#include <mutex>
#include <new>

#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_job_dispatcher.h"
#include "physics/library/qv_joint.h"

namespace {

// The reserved pool's records: nothing allocates from it.
struct alignas(16) ReservedRecord {
  // The pool layout names a member of the record for the pool to work with, so even this
  // placeholder needs one.
  uint32_t slot;
};

struct WorldTable {
  // Creation and destruction may run on different threads for different
  // worlds; the table itself is shared.
  std::mutex mutex;
  // A null entry marks a free slot. The table has static storage, so every entry starts as null
  // before any code runs.
  qvWorld* worlds[QV_MAX_WORLDS];
};
WorldTable table;

// Tells a pool which record type it holds and which member of that record carries the pool's own
// index. Most types call that member slot, while qvJoint calls it poolIndex. The reserved pool has
// no case of its own and takes the default.
qvPoolLayout layoutOf(int32_t pool) {
  switch (pool) {
    case QV_POOL_BODIES:
      return QV_POOL_LAYOUT(qvBody, slot);
    case QV_POOL_FIXTURES:
      return QV_POOL_LAYOUT(qvFixture, slot);
    case QV_POOL_CONTACTS:
      return QV_POOL_LAYOUT(qvContact, slot);
    case QV_POOL_MESH_CONTACT_DATA:
      return QV_POOL_LAYOUT(qvMeshCache, slot);
    case QV_POOL_CONVEX_CONTACT_DATA:
      return QV_POOL_LAYOUT(qvConvexCache, slot);
    case QV_POOL_JOINTS:
      return QV_POOL_LAYOUT(qvJoint, poolIndex);
    case QV_POOL_DISTANCE_JOINTS:
      return QV_POOL_LAYOUT(qvDistanceJoint, slot);
    case QV_POOL_MOUSE_JOINTS:
      return QV_POOL_LAYOUT(qvMouseJoint, slot);
    case QV_POOL_PLANE_JOINTS:
      return QV_POOL_LAYOUT(qvPlaneJoint, slot);
    case QV_POOL_REVOLUTE_JOINTS:
      return QV_POOL_LAYOUT(qvRevoluteJoint, slot);
    case QV_POOL_SHOULDER_JOINTS:
      return QV_POOL_LAYOUT(qvShoulderJoint, slot);
    case QV_POOL_SPHERICAL_JOINTS:
      return QV_POOL_LAYOUT(qvSphericalJoint, slot);
    case QV_POOL_WELD_JOINTS:
      return QV_POOL_LAYOUT(qvWeldJoint, slot);
    default:
      return QV_POOL_LAYOUT(ReservedRecord, slot);
  }
}

// Initial size of a pool, taken from the world definition. Some pools are sized from a sum,
// because a contact or joint has a shared record as well as a record of its own kind.
int32_t capacityOf(const qvWorldDef& def, int32_t pool) {
  uint32_t n = 0;
  switch (pool) {
    case QV_POOL_BODIES:
      n = def.bodyCapacity;
      break;
    case QV_POOL_RESERVED:
      n = def.reserved;
      break;
    case QV_POOL_FIXTURES:
      n = def.fixtureCapacity;
      break;
    case QV_POOL_CONTACTS:
      // Both contact kinds draw from this one pool: 100 convex and 20 mesh contacts need 120
      // records here, then 100 and 20 in the two data pools.
      n = def.convexContactCapacity + def.meshContactCapacity;
      break;
    case QV_POOL_MESH_CONTACT_DATA:
      n = def.meshContactCapacity;
      break;
    case QV_POOL_CONVEX_CONTACT_DATA:
      n = def.convexContactCapacity;
      break;
    case QV_POOL_JOINTS:
      for (uint32_t c : def.jointCapacities) n += c;
      break;
    default:
      // Relies on the joint pools being numbered consecutively in the order of jointCapacities:
      // the distance pool reads entry 0 and the weld pool entry 6. A new joint kind must keep both
      // orders in step.
      n = def.jointCapacities[pool - QV_POOL_DISTANCE_JOINTS];
      break;
  }
  return static_cast<int32_t>(n);
}

// The order in which creation sets the pools up.
constexpr int32_t POOL_INIT_ORDER[QV_POOL_KIND_COUNT] = {
    QV_POOL_BODIES,          QV_POOL_RESERVED,           QV_POOL_FIXTURES,          QV_POOL_CONTACTS,
    QV_POOL_CONVEX_CONTACT_DATA, QV_POOL_MESH_CONTACT_DATA, QV_POOL_JOINTS,        QV_POOL_DISTANCE_JOINTS,
    QV_POOL_MOUSE_JOINTS,    QV_POOL_PLANE_JOINTS,       QV_POOL_REVOLUTE_JOINTS,   QV_POOL_SHOULDER_JOINTS,
    QV_POOL_SPHERICAL_JOINTS, QV_POOL_WELD_JOINTS};

// Setters: 128 for an index out of range, the index for an empty slot, the
// lock while stepping; null world unless the change may be made.
qvWorld* forChange(uint16_t index, uint32_t* refusal) {
  if (index >= QV_MAX_WORLDS) {
    *refusal = QV_MAX_WORLDS;
    return nullptr;
  }
  qvWorld* w = table.worlds[index];
  if (!w) {
    *refusal = index;
    return nullptr;
  }
  // A nonzero lock value doubles as the refusal code, so it is loaded once and the value tested is
  // the value reported.
  const uint32_t lock = qvAtomicLoad(&w->stepLock);
  if (lock != 0) {
    *refusal = lock;
    return nullptr;
  }
  *refusal = 0;
  return w;
}

uint32_t setFlag(uint16_t index, uint8_t flag, uint8_t on) {
  uint32_t result;
  qvWorld* w = forChange(index, &result);
  // Other flags keep their values: with flags 0x0E, switching 0x04 off gives 0x0A. The casts are
  // needed because the bit operators widen to int.
  if (w) w->flags = on ? static_cast<uint8_t>(w->flags | flag) : static_cast<uint8_t>(w->flags & ~flag);
  return result;
}

// Shapes and mesh candidate arrays may hold heap blocks (large polytope
// arrays, large candidate lists) that clearing the block allocator would
// not return.
void releaseHeapHeldMemory(qvWorld* w) {
  qvIndexPool* fixtures = &w->pools[QV_POOL_FIXTURES];
  // Freed slots can lie between live ones below the high-water mark, so each slot is tested before
  // its record is used.
  for (int32_t i = 0; i < fixtures->highWater; ++i)
    if (qvIndexPool_IsLive(fixtures, i)) qvFixture_DestroyShape(w, qvIndexPool_Get<qvFixture>(fixtures, i));
  qvIndexPool* meshData = &w->pools[QV_POOL_MESH_CONTACT_DATA];
  for (int32_t i = 0; i < meshData->highWater; ++i)
    if (qvIndexPool_IsLive(meshData, i)) qvMeshCache_Release(w, qvIndexPool_Get<qvMeshCache>(meshData, i));
  qvIndexPool* contacts = &w->pools[QV_POOL_CONTACTS];
  for (int32_t i = 0; i < contacts->highWater; ++i) {
    if (!qvIndexPool_IsLive(contacts, i)) continue;
    qvContact* c = qvIndexPool_Get<qvContact>(contacts, i);
    // The free call needs the block's size, which is rebuilt from manifoldCount; the count must
    // therefore still match the array when this runs.
    if (c->manifolds)
      qvBlockAllocator_Free(&w->blockAllocator, c->manifolds,
                            c->manifoldCount * static_cast<int32_t>(sizeof(qvManifold)), QV_CONTACT_BLOCKS_DIRECT);
    c->manifolds = nullptr;
  }
}

}  // namespace

uint16_t qvWorld_Create(const qvWorldDef& def) {
  // Held until the function returns. The slot is picked at the top but filled only at the end, so
  // a second creator let in between would pick the same one.
  std::lock_guard<std::mutex> lock(table.mutex);
  uint16_t index = 0;
  while (index < QV_MAX_WORLDS && table.worlds[index]) ++index;
  if (index == QV_MAX_WORLDS) return QV_INVALID_WORLD;

  void* memory = qvAlloc(static_cast<int32_t>(sizeof(qvWorld)), QV_ALIGNMENT);
  // Without parentheses this leaves plain members such as the profile floats and pointers
  // uninitialized, so a new field of qvWorld needs its own assignment below.
  qvWorld* w = new (memory) qvWorld;
  qvTimer_InitFrequency();
  qvBroadPhase_Init(&w->broadPhase, static_cast<int32_t>(def.treeNodeCapacity),
                    static_cast<int32_t>(def.moveBufferCapacity), static_cast<int32_t>(def.pairBufferCapacity));
  qvStackAllocator_Init(&w->stackAllocator, static_cast<int32_t>(def.stackBytes),
                        static_cast<int32_t>(def.stackEntries));
  qvBlockAllocator_Init(&w->blockAllocator);

  qvStepProfile& p = w->profile;
  p.step = p.averageStep = p.longestStep = 0.0f;
  p.collide = p.longestCollide = p.solve = p.longestSolve = 0.0f;
  p.continuous = p.longestContinuous = p.islandFinalize = 0.0f;
  for (float& s : p.snapshots) s = 0.0f;
  p.stepCount = 0;
  p.totalStep = 0.0f;
  qvAtomicStoreFloat(&p.pairUpdate, 0.0f);
  qvAtomicStoreFloat(&p.islandSetup, 0.0f);
  qvAtomicStoreFloat(&p.islandVelocity, 0.0f);
  qvAtomicStoreFloat(&p.islandPosition, 0.0f);
  for (int32_t i = 0; i < QV_POOL_KIND_COUNT; ++i) w->statistics.capacityAtCreation[i] = w->statistics.peakCount[i] = 0;
  w->statistics.peakJobs = 0;
  w->contactListener = nullptr;
  w->jobDispatcher = qvDefaultJobDispatcher_Get();

  w->continuousCapacity = static_cast<int32_t>(def.bodyCapacity);
  // One entry per body: a capacity of 100 takes 400 bytes, while 0 allocates nothing and leaves
  // the pointer null.
  w->continuousBodies = w->continuousCapacity > 0 ? static_cast<int32_t*>(qvAlloc(
                                                        w->continuousCapacity * static_cast<int32_t>(sizeof(int32_t)),
                                                        QV_ALIGNMENT))
                                                  : nullptr;
  w->continuousCount = 0;

  for (int32_t pool : POOL_INIT_ORDER) {
    qvIndexPool_Init(&w->pools[pool], layoutOf(pool), capacityOf(def, pool));
    // Read back from the pool rather than from the definition, so the statistic shows what
    // initialization really set up.
    w->statistics.capacityAtCreation[pool] = w->pools[pool].capacity;
  }

  w->gravity = qvVec_ClearW(def.gravity);
  qvAtomicStore(&w->stepLock, 0);
  // These three give 0x0E, or 0x4E with the kinematic option. The new-fixtures flag stays clear
  // since the world has no fixtures yet.
  w->flags = QV_WORLD_SLEEPING_ALLOWED | QV_WORLD_WARM_STARTING | QV_WORLD_CONTINUOUS;
  if (def.continuousAgainstKinematic) w->flags |= QV_WORLD_CONTINUOUS_KINEMATIC;
  w->previousInverseDt = qvVec_Zero();
  w->islandStamp = 0;

  w->index = index;
  // Published last, so the table does not point to a world that is still being set up.
  table.worlds[index] = w;
  return index;
}

// Works in two stages: the world is checked and unlinked under the table's mutex, then torn down
// outside it, so that a long teardown does not hold up creation or destruction of other worlds.
void qvWorld_Destroy(uint16_t index) {
  qvWorld* w;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    if (index >= QV_MAX_WORLDS || !table.worlds[index]) return;
    w = table.worlds[index];
    if (qvWorld_IsLocked(w)) {
      qvLog("qvWorld_Destroy: world %u is stepping; not destroyed\n", index);
      return;
    }
    // From here lookups by this index no longer find the world, and a new world may take the slot
    // while the old one is torn down through w.
    table.worlds[index] = nullptr;
  }
  // Must come before the pools and the block allocator go: it reads pool records and hands
  // manifold arrays back to that allocator.
  releaseHeapHeldMemory(w);
  for (qvIndexPool& pool : w->pools) qvIndexPool_Destroy(&pool);
  qvFree(w->continuousBodies);
  qvBroadPhase_Free(&w->broadPhase);
  qvStackAllocator_Destroy(&w->stackAllocator);
  qvBlockAllocator_Clear(&w->blockAllocator);
  // The world was built by placement new in memory from qvAlloc, so its destructor is called by
  // hand before the raw memory is returned.
  w->~qvWorld();
  qvFree(w);
}

qvWorld* qvWorld_Get(uint16_t index) { return index < QV_MAX_WORLDS ? table.worlds[index] : nullptr; }

uint32_t qvWorld_SetSleepingAllowed(uint16_t index, uint8_t on) {
  return setFlag(index, QV_WORLD_SLEEPING_ALLOWED, on);
}
uint32_t qvWorld_SetWarmStarting(uint16_t index, uint8_t on) { return setFlag(index, QV_WORLD_WARM_STARTING, on); }
uint32_t qvWorld_SetContinuous(uint16_t index, uint8_t on) { return setFlag(index, QV_WORLD_CONTINUOUS, on); }

uint32_t qvWorld_SetGravity(uint16_t index, qvVec gravity) {
  uint32_t result;
  // The fourth lane is cleared as in creation, so gravity added to a velocity brings nothing into
  // that lane.
  if (qvWorld* w = forChange(index, &result)) w->gravity = qvVec_ClearW(gravity);
  return result;
}

// The world borrows the listener and does not delete it on destruction, so the caller keeps it
// alive while it is set. A null pointer restores the state after creation.
uint32_t qvWorld_SetContactListener(uint16_t index, qvContactListener* listener) {
  uint32_t result;
  if (qvWorld* w = forChange(index, &result)) w->contactListener = listener;
  return result;
}

// Looks the world up directly instead of through forChange, so it also answers while the world
// steps, for example from a listener's report.
qvVec qvWorld_GetGravity(uint16_t index) {
  const qvWorld* w = qvWorld_Get(index);
  return w ? w->gravity : qvVec_Zero();
}

int32_t qvWorld_GetBodyCount(uint16_t index) {
  const qvWorld* w = qvWorld_Get(index);
  return w ? w->pools[QV_POOL_BODIES].count : 0;
}
