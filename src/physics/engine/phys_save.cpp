// Level saves of the server world and of single client objects.
#include "physics/engine/phys_save.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/memfile.h"
#include "physics/engine/phys_local.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_manifold.h"
#include "physics/library/qv_world.h"

namespace {

constexpr PhysWorldId SAVED_WORLD = PHYS_ID_SERVER;
// One past the last entity number, so it can't be mistaken for a slot. The loader stops on exactly
// 4000 and refuses anything larger.
constexpr uint32_t ENTITY_LIST_END = PHYS_ENTITY_SLOT_COUNT;
// Takes the place of a body slot in the move list. No ordinal byte follows it, so the loader has
// to test for it before reading one.
constexpr uint16_t MOVES_END = 0xFFFF;
// Entries of the pending-move list a load accepts: far more than a world's
// proxies ever buffer, few enough that a hostile list cannot grow the
// buffer without end.
constexpr int32_t MAX_SAVED_MOVES = 65536;
// Candidate triangles a restored mesh contact may keep.
constexpr int32_t MAX_SAVED_MESH_CANDIDATES = 65536;

// A load between its phases, and the entity proxies whose fixtures must
// be back before the second phase is read (their saved kind, 0 for none).
struct PendingLoad {
  // Set as the last act of a successful phase 1, so a load refused halfway never reports itself as
  // waiting for phase 2.
  bool betweenPhases;
  // Indexed by entity number. Only model and stance proxies are noted here, because phase 1 saves
  // no key for them and so can't rebuild their fixtures itself.
  uint8_t kind[PHYS_ENTITY_SLOT_COUNT];
};
PendingLoad pending;
// May be null. It is called for a proxy whose slot has an object but no kind yet, and its work is
// judged by whether the slot's kind is set afterwards.
PhysEntityRestoreHook entityRestoreHook;
// Size of the scratch buffer in skipContact, whose largest single read is 48 bytes.
constexpr int32_t MANIFOLD_BLOCK_BYTES = 64;

// The world lock over a save or load; a refused load unwinds through it.
struct WorldLock {
  WorldLock() { Phys_LockWorld(SAVED_WORLD); }
  ~WorldLock() { Phys_UnlockWorld(SAVED_WORLD); }
  WorldLock(const WorldLock&) = delete;
  WorldLock& operator=(const WorldLock&) = delete;
};

// Callers use the value they have just tested without another guard, so this must not return.
[[noreturn]] void invalidSave() { Com_Error(ERR_DROP, "\x1fSavegame is invalid"); }

// Writes the object's bytes as they lie in memory, so the argument's type fixes the width in the
// file. That is why callers cast explicitly: dropping a cast or widening a field changes the save
// format.
template <class T>
void put(MemFile* f, const T& v) {
  MemFile_WriteData(f, static_cast<int32_t>(sizeof(T)), &v);
}
template <class T>
T get(MemFile* f) {
  T v;
  // Zeroed first, so that no byte of the result is indeterminate even if the read leaves some of
  // it unfilled.
  std::memset(&v, 0, sizeof(v));
  MemFile_ReadData(f, static_cast<int32_t>(sizeof(T)), &v);
  return v;
}
void putBytes(MemFile* f, const void* p, int32_t n) { MemFile_WriteData(f, n, p); }
void getBytes(MemFile* f, void* p, int32_t n) { MemFile_ReadData(f, n, p); }

// The aligned store needs a 16-byte aligned array. Only the first lanes go to the file: 3 lanes
// take 12 bytes, and getVec must be asked for the same number.
void putVec(MemFile* f, qvVec v, int lanes) {
  alignas(16) float x[4];
  _mm_store_ps(x, v);
  putBytes(f, x, 4 * lanes);
}
// A vector of finite lanes, or the save is refused.
qvVec getVec(MemFile* f, int lanes) {
  // Lanes that aren't read stay zero, so a three-lane vector comes back with 0 in its fourth lane.
  float x[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  getBytes(f, x, 4 * lanes);
  for (int i = 0; i < lanes; ++i)
    if (!std::isfinite(x[i])) invalidSave();
  return qvVec_Set(x[0], x[1], x[2], x[3]);
}
float getFinite(MemFile* f) {
  const float v = get<float>(f);
  if (!std::isfinite(v)) invalidSave();
  return v;
}

// Null when the server world doesn't exist. The loaders test for that, while the writers are
// entered only after Phys_WorldExists has said yes.
qvWorld* savedLibWorld() {
  if (!Phys_WorldExists(SAVED_WORLD)) return nullptr;
  return qvWorld_Get(g_phys.worlds[SAVED_WORLD].libWorld);
}

qvBody* bodyAt(qvWorld* w, int32_t slot) {
  const qvIndexPool* p = &w->pools[QV_POOL_BODIES];
  return qvIndexPool_IsLive(p, slot) ? qvIndexPool_Get<qvBody>(p, slot) : nullptr;
}
qvFixture* fixtureAt(qvWorld* w, int32_t slot) {
  const qvIndexPool* p = &w->pools[QV_POOL_FIXTURES];
  return qvIndexPool_IsLive(p, slot) ? qvIndexPool_Get<qvFixture>(p, slot) : nullptr;
}
// The fixture's place in its body's list.
int32_t ordinalOf(qvWorld* w, const qvFixture* fixture) {
  const qvBody* b = bodyAt(w, fixture->body);
  if (!b) return -1;
  // The ordinal stands in for the fixture's slot, which the save doesn't record. With a list of
  // slots 7, 3, 9 the fixture in slot 9 has ordinal 2, and findFixture turns body and ordinal back
  // into a slot. It stays correct only while the list is rebuilt in the same order.
  int32_t n = 0;
  for (int32_t f = b->firstFixture; f >= 0; ++n) {
    const qvFixture* x = fixtureAt(w, f);
    if (!x) return -1;
    if (x == fixture) return n;
    f = x->next;
  }
  return -1;
}
// Fixture slot by body slot and ordinal, -1 when there is none.
int32_t findFixture(qvWorld* w, uint32_t bodySlot, uint32_t ordinal) {
  // Slots are signed in the pool, so a number that would turn negative in the cast is answered as
  // not found first.
  if (bodySlot > 0x7FFFFFFFu) return -1;
  const qvBody* b = bodyAt(w, static_cast<int32_t>(bodySlot));
  if (!b) return -1;
  int32_t f = b->firstFixture;
  for (uint32_t n = 0; f >= 0; ++n) {
    const qvFixture* x = fixtureAt(w, f);
    if (!x) return -1;
    if (n == ordinal) return f;
    f = x->next;
  }
  return -1;
}
// Fixtures whose state phase 2 keeps: those of moving bodies, slot order.
template <class Fn>
void forEachMovingFixture(qvWorld* w, Fn fn) {
  // The save stores no fixture identity beside the per-fixture data, so body slot order and then
  // list order is the only thing that pairs a record with its fixture. Writer and loader must walk
  // the same fixtures in the same order, or each later read in the file is shifted.
  const qvIndexPool* p = &w->pools[QV_POOL_BODIES];
  for (int32_t i = 0; i < p->capacity; ++i) {
    qvBody* b = bodyAt(w, i);
    if (!b || qvBody_Kind(b) == PHYS_BODY_STATIC) continue;
    for (int32_t f = b->firstFixture; f >= 0;) {
      qvFixture* x = fixtureAt(w, f);
      if (!x) break;
      fn(x);
      // Read after the callback has run, so the callback must neither destroy the fixture nor
      // unlink it.
      f = x->next;
    }
  }
}

// ---- phase 1 ----------------------------------------------------------------------

void writeWorld(MemFile* f) {
  const WorldLock lock;
  qvWorld* w = savedLibWorld();
  const PhysWorld& pw = g_phys.worlds[SAVED_WORLD];
  // The callbacks are this process's addresses (a load keeps its own): the
  // save holds zeros in their place.
  PhysWorld record = pw;
  record.vehicleContactCallback = nullptr;
  record.gameContactCallback = nullptr;
  putBytes(f, &record, sizeof(PhysWorld));
  const qvIndexPool* pool = &w->pools[QV_POOL_BODIES];
  const uint32_t capacity = static_cast<uint32_t>(pool->capacity);
  put(f, capacity);
  // Live slots become free slots chained lowest first in front of the old
  // free list, one generation back, so that re-creating the bodies in slot
  // order puts each in its own slot with its own generation.
  uint32_t chain = static_cast<uint32_t>(pool->freeHead);
  // Walking downwards makes the lowest live slot the head. With slots 2 and 5 live and the old
  // head 3, slot 5 is written with link 3, slot 2 with link 5, and the head becomes 2; creating
  // two bodies then takes 2 and 5 and leaves 3 as the head. Slot 0 is the ground body and stays
  // out of the chain.
  for (int32_t i = pool->capacity - 1; i >= 1; --i) {
    const qvBody* b = qvIndexPool_Get<qvBody>(pool, i);
    if (qvIndexPool_IsLive(pool, i)) {
      // The cast keeps the step back within 16 bits, so generation 0 is stored as 65535.
      put(f, static_cast<uint16_t>(b->generation - 1));
      put(f, chain);
      chain = static_cast<uint32_t>(i);
    } else {
      put(f, b->generation);
      put(f, qvIndexPool_IndexField(pool, i));
    }
  }
  put(f, chain);
  put(f, static_cast<uint32_t>(pool->dirtyBound));
  put(f, static_cast<uint32_t>(pool->highWater));
  // The ground body gets no description record, because the loader finds it already made with the
  // new world. Only its orientation, sweep and sleep state are carried over.
  const qvBody* ground = qvIndexPool_Get<qvBody>(pool, 0);
  putVec(f, ground->transform.q, 4);
  putVec(f, ground->sweep.q0, 4);
  putVec(f, ground->sweep.q, 4);
  put(f, static_cast<uint8_t>((ground->flags & QV_BODY_ASLEEP) ? 1 : 0));
  // One lane is enough, since the loader spreads the value over all lanes again.
  put(f, qvVec_X(ground->sweep.alpha0));

  // Leaves out the ground body, just as the walk below does. The two must agree, because the
  // loader reads exactly this many descriptions.
  put(f, static_cast<uint32_t>(pool->count - 1));
  const PhysObjHandle groundHandle = Phys_GetGroundBody(SAVED_WORLD);
  // Order matters here: the loader creates bodies in the order of these records, and the k-th one
  // takes the k-th slot of the free chain written above.
  for (qvHandle h = qvWorld_GetFirstBody(pw.libWorld); h != QV_NULL_HANDLE; h = qvWorld_GetNextBody(h)) {
    if (Phys_FromLib(h) == groundHandle) continue;
    PhysObjDesc desc;
    Phys_ObjDescribe(SAVED_WORLD, Phys_FromLib(h), &desc);
    put(f, desc);
  }
  for (int32_t e = 0; e < PHYS_ENTITY_SLOT_COUNT; ++e) {
    const PhysEntitySlot* slot = Phys_GetEntitySlot(SAVED_WORLD, e);
    if (!slot->obj) continue;
    put(f, static_cast<uint32_t>(e));
    put(f, static_cast<uint32_t>(qvHandle_Slot(slot->obj)));
    put(f, static_cast<uint8_t>(slot->kind));
    // The key follows only for these two kinds, and the loader branches on the same test. For the
    // others the kind byte ends the entry.
    if (slot->kind == PHYS_ENTITY_BRUSH_MODEL || slot->kind == PHYS_ENTITY_MODEL_INDEX)
      put(f, static_cast<uint16_t>(slot->key));
  }
  put(f, ENTITY_LIST_END);
}

// The saved free list must chain distinct free slots of the pool, so that
// each re-created body takes a slot no other body holds.
void checkFreeChain(const qvIndexPool* pool) {
  // Marks visited slots, which also bounds the walk. Links 4 to 7 and back to 4 would otherwise
  // loop forever, or hand slot 4 to two bodies; here the second visit to 4 refuses the save.
  std::vector<uint8_t> seen(static_cast<size_t>(pool->capacity), 0);
  uint32_t i = static_cast<uint32_t>(pool->freeHead);
  for (int32_t steps = 0; i != QV_POOL_NONE; ++steps) {
    if (i == 0 || i >= static_cast<uint32_t>(pool->capacity) || seen[i] || steps >= pool->capacity) invalidSave();
    seen[i] = 1;
    i = qvIndexPool_IndexField(pool, static_cast<int32_t>(i));
  }
}

void checkDesc(const PhysObjDesc& d) {
  if (d.kind < PHYS_BODY_DYNAMIC || d.kind > PHYS_BODY_STATIC) invalidSave();
  const float* v = d.origin;
  for (size_t i = 0; i < offsetof(PhysObjDesc, continuousSubSteps) / sizeof(float); ++i)
    if (!std::isfinite(v[i])) invalidSave();
  for (float x : {d.mass, d.friction, d.bounce, d.sleepTime, d.gravityScale})
    if (!std::isfinite(x)) invalidSave();
  // Zero is allowed, because objects made without a preset are kinematic and have mass 0.
  if (d.mass < 0.0f) invalidSave();
  if (d.sleepingAllowed > 1 || d.asleep > 1 || d.active > 1 || d.gameContactFlag > 1) invalidSave();
}

void readWorld(MemFile* f) {
  // Drops the kinds noted by an earlier load that never reached phase 2, so they can't be applied
  // to this one's entities.
  Phys_ForgetPendingLoad();
  Phys_CreateServerWorld();  // destroys the world first; only its ground body is left
  qvWorld* w = savedLibWorld();
  if (!w) invalidSave();
  const WorldLock lock;
  PhysWorld& pw = g_phys.worlds[SAVED_WORLD];
  // Kept because the whole record is overwritten below: the saved identity is compared with this
  // copy, and the callbacks are taken from it.
  const PhysWorld made = pw;
  PhysWorld saved;
  getBytes(f, &saved, sizeof(saved));
  // The re-created world is the saved one's twin: same library index, same
  // ground body. The rest of the record is taken as saved, except what no
  // file may give: callbacks are this process's own and the server world
  // holds no water bodies.
  if (saved.libWorld != made.libWorld || std::memcmp(saved.groundBody, made.groundBody, 8) != 0) invalidSave();
  if (saved.jitterCount < 0 || saved.jitterCount > PHYS_MAX_JITTERS || saved.waterCount != 0) invalidSave();
  for (float x : {saved.frac, saved.gravityDir[0], saved.gravityDir[1], saved.gravityDir[2]})
    if (!std::isfinite(x)) invalidSave();
  saved.vehicleContactCallback = made.vehicleContactCallback;
  saved.gameContactCallback = made.gameContactCallback;
  // The count was required to be zero, and the array is cleared too so that no bytes from the file
  // stay in it.
  std::memset(saved.waterBodies, 0, sizeof(saved.waterBodies));
  pw = saved;

  qvIndexPool* pool = &w->pools[QV_POOL_BODIES];
  get<uint32_t>(f);  // the saved capacity: the same fixed size as ours
  // Runs from the highest slot down to 1, as the writer did. The entries carry no slot number, so
  // the direction is part of the format.
  for (int32_t i = pool->capacity - 1; i >= 1; --i) {
    const uint16_t generation = get<uint16_t>(f);
    const uint32_t link = get<uint32_t>(f);
    // A link may end the chain or name another slot of the pool, but not the ground body's slot 0
    // and not its own. Longer cycles are left to checkFreeChain.
    if (link != QV_POOL_NONE && (link == 0 || link >= static_cast<uint32_t>(pool->capacity) ||
                                 link == static_cast<uint32_t>(i)))
      invalidSave();
    qvBody* b = qvIndexPool_Get<qvBody>(pool, i);
    b->generation = generation;
    std::memcpy(qvIndexPool_Record(pool, i) + pool->layout.indexOffset, &link, sizeof(link));
  }
  const uint32_t head = get<uint32_t>(f);
  const uint32_t dirty = get<uint32_t>(f);
  const uint32_t high = get<uint32_t>(f);
  const uint32_t cap = static_cast<uint32_t>(pool->capacity);
  // A head of QV_POOL_NONE means that no slot is free. The two bounds may equal the capacity,
  // while the head is a slot number and must stay below it.
  if ((head != QV_POOL_NONE && (head == 0 || head >= cap)) || (dirty != QV_POOL_NONE && dirty > cap) ||
      high == 0 || high > cap)
    invalidSave();
  pool->freeHead = static_cast<int32_t>(head);
  pool->dirtyBound = static_cast<int32_t>(dirty);
  pool->highWater = static_cast<int32_t>(high);
  // Only the ground body is live at this point, so the count starts from it and not from a number
  // in the file.
  pool->count = 1;
  // Has to come after the links and the head are stored, since it walks the pool itself, and
  // before the first body is created from that chain.
  checkFreeChain(pool);

  qvBody* ground = qvIndexPool_Get<qvBody>(pool, 0);
  // The three reads run left to right, as separate declarators do, and match the order transform,
  // sweep start, sweep end in which they were written.
  const qvVec q = getVec(f, 4), q0 = getVec(f, 4), qs = getVec(f, 4);
  const uint8_t asleep = get<uint8_t>(f);
  const float alpha = getFinite(f);
  if (asleep > 1) invalidSave();
  ground->transform.q = q;
  ground->sweep.q0 = q0;
  ground->sweep.q = qs;
  ground->flags = static_cast<uint8_t>(asleep ? (ground->flags | QV_BODY_ASLEEP) : (ground->flags & ~QV_BODY_ASLEEP));
  ground->sweep.alpha0 = qvVec_Splat(alpha);

  const uint32_t n = get<uint32_t>(f);
  // Equality is refused as well, because the ground body already takes one place.
  if (n >= static_cast<uint32_t>(PHYS_BODIES_SERVER))
    Com_Error(ERR_DROP, "\x1fInvalid physics body count (%i) for world %i. Max: %i.  Savegame is invalid.",
              static_cast<int32_t>(n), SAVED_WORLD, PHYS_BODIES_SERVER);
  for (uint32_t i = 0; i < n; ++i) {
    const PhysObjDesc desc = get<PhysObjDesc>(f);
    checkDesc(desc);
    if (!Phys_ObjCreateFromDesc(SAVED_WORLD, &desc, true)) invalidSave();
  }

  // The slots are cleared before any is claimed, so the in-use count raised for each entry below
  // starts from an empty table.
  Phys_ClearEntitySlots(SAVED_WORLD);
  int32_t last = -1;
  for (int32_t entries = 0;; ++entries) {
    const uint32_t entity = get<uint32_t>(f);
    if (entity == ENTITY_LIST_END) break;
    // Entity numbers must rise strictly. No slot can then be claimed twice, and the list ends
    // after at most 4000 entries whatever the file holds.
    if (entity > ENTITY_LIST_END || static_cast<int32_t>(entity) <= last) invalidSave();
    last = static_cast<int32_t>(entity);
    const uint32_t bodySlot = get<uint32_t>(f);
    const uint8_t kind = get<uint8_t>(f);
    if (kind > PHYS_ENTITY_STANCE) invalidSave();
    // Slot 0 is the ground body, which can't serve as an entity's proxy, so it is turned into 0
    // and refused like a slot with no body.
    const PhysObjHandle h = bodySlot > 0 ? Phys_ObjHandleFromIndex(SAVED_WORLD, bodySlot) : 0;
    if (!h) invalidSave();
    PhysEntitySlot* slot = Phys_GetEntitySlot(SAVED_WORLD, static_cast<int32_t>(entity));
    slot->obj = h;
    // The slot stays at this kind until fixtures exist. For model and stance proxies that is how
    // the second phase recognises what still has to be rebuilt.
    slot->kind = PHYS_ENTITY_NONE;
    slot->key = 0;
    ++g_phys.entitySlotsInUse[SAVED_WORLD];
    if (kind == PHYS_ENTITY_BRUSH_MODEL || kind == PHYS_ENTITY_MODEL_INDEX) {
      const uint16_t key = get<uint16_t>(f);
      if (kind == PHYS_ENTITY_BRUSH_MODEL) {
        if (key >= g_phys.map.brushModelCount) invalidSave();
        Phys_ObjSetBrushModelCollision(SAVED_WORLD, h, key, 0, true);
      } else {
        Phys_ObjSetModelIndexCollision(SAVED_WORLD, h, key, 1.0f, true);
      }
      // An all-ones filter only holds the place until phase 2 puts back each fixture's saved one.
      // Passing keep means that no new pairs are sought for it meanwhile.
      Phys_ObjSetFilter(SAVED_WORLD, h, 0xFFFFFFFFu, 0xFFFFFFFFu, true);
      slot->kind = kind;
      slot->key = key;
    } else if (kind == PHYS_ENTITY_MODEL || kind == PHYS_ENTITY_STANCE) {
      pending.kind[entity] = kind;
    }
  }
  pending.betweenPhases = true;
}

// The proxies phase 1 could not rebuild get their fixtures back, so that
// phase 2 walks the fixtures the save walked, in the same order.
void rebuildPendingProxies() {
  // Done or refused, the load is no longer between its phases.
  struct Forget {
    ~Forget() { Phys_ForgetPendingLoad(); }
  } forget;
  for (int32_t e = 0; e < PHYS_ENTITY_SLOT_COUNT; ++e) {
    const uint8_t kind = pending.kind[e];
    if (!kind) continue;
    PhysEntitySlot* slot = Phys_GetEntitySlot(SAVED_WORLD, e);
    // An owner may have rebuilt the proxy already, in which case its kind is set and the hook
    // isn't called. The test is repeated afterwards because the hook may have filled the slot or
    // removed its object.
    if (slot->obj && slot->kind == PHYS_ENTITY_NONE && entityRestoreHook) entityRestoreHook(SAVED_WORLD, e);
    if (!slot->obj || slot->kind != PHYS_ENTITY_NONE) continue;
    // The file holds only the kind of such a proxy and not which model it used, so without the
    // owner's help there is nothing to build from.
    if (kind == PHYS_ENTITY_MODEL) invalidSave();
    // A stance proxy can fall back to a capsule made with 0 as its stance. Phase 2 then replaces
    // the fixture's filter and proxy box with the saved ones.
    Phys_ObjSetStanceCapsuleEx(SAVED_WORLD, slot->obj, 0, true);
    Phys_ObjSetFilter(SAVED_WORLD, slot->obj, 0xFFFFFFFFu, 0xFFFFFFFFu, true);
    slot->kind = PHYS_ENTITY_STANCE;
    slot->key = 0;
  }
}

// ---- phase 2 ----------------------------------------------------------------------

void writeWorldState(MemFile* f) {
  const WorldLock lock;
  qvWorld* w = savedLibWorld();
  forEachMovingFixture(w, [&](qvFixture* x) {
    put(f, x->filter.categoryBits);
    put(f, x->filter.maskBits);
    put(f, static_cast<uint32_t>(x->filter.group));
    putVec(f, x->box.lower, 3);
    putVec(f, x->box.upper, 3);
  });
  const qvBroadPhase& bp = w->broadPhase;
  // Proxy ids mean nothing in the reloaded tree, so each buffered move is saved as body slot and
  // fixture ordinal. Negative entries name no proxy and are passed over.
  for (int32_t i = 0; i < bp.moveCount; ++i) {
    const int32_t id = bp.moveBuffer[i];
    if (id < 0) continue;
    const uint64_t tag = (id < bp.tree.capacity) ? qvDynamicTree_GetUserData(&bp.tree, id) : 0;
    put(f, static_cast<uint16_t>(qvProxyTag_Body(tag)));
    put(f, static_cast<uint8_t>(qvProxyTag_Ordinal(tag) & 0xFF));
  }
  put(f, MOVES_END);

  const qvIndexPool* contacts = &w->pools[QV_POOL_CONTACTS];
  put(f, static_cast<uint32_t>(contacts->count));
  for (int32_t i = 0; i < contacts->capacity; ++i) {
    if (!qvIndexPool_IsLive(contacts, i)) continue;
    const qvContact* c = qvIndexPool_Get<qvContact>(contacts, i);
    const qvFixture* fa = fixtureAt(w, c->fixtureA);
    const qvFixture* fb = fixtureAt(w, c->fixtureB);
    // A side whose fixture is gone or not in its body's list is written as body 0xFFFF with
    // ordinal 255. The record still has its full length, so the contact count above holds.
    const int32_t oa = fa ? ordinalOf(w, fa) : -1, ob = fb ? ordinalOf(w, fb) : -1;
    put(f, static_cast<uint16_t>(oa >= 0 ? c->bodyA : 0xFFFF));
    put(f, static_cast<uint16_t>(ob >= 0 ? c->bodyB : 0xFFFF));
    put(f, c->friction);
    put(f, c->restitution);
    put(f, static_cast<uint8_t>(c->manifoldCount));
    put(f, static_cast<uint8_t>(oa >= 0 ? oa : 255));
    put(f, static_cast<uint8_t>(ob >= 0 ? ob : 255));
    put(f, static_cast<uint8_t>(c->kind));
    for (int32_t m = 0; m < c->manifoldCount; ++m) {
      const qvManifold& mf = c->manifolds[m];
      putVec(f, mf.normal, 4);
      putVec(f, mf.tangentImpulse, 4);
      putVec(f, mf.rollingImpulse, 4);
      put(f, mf.twistImpulse);
      put(f, mf.pointCount);
      // Eight bytes always written as zero. Both readers step over them, so they are part of the
      // record's length.
      put(f, static_cast<uint64_t>(0));
      for (int32_t p = 0; p < mf.pointCount; ++p) {
        qvManifoldPoint point = mf.points[p];
        uint8_t raw[sizeof(qvManifoldPoint)];
        std::memcpy(raw, &point, sizeof(raw));
        // Only the first 34 bytes of a point are kept. Zeroing the rest keeps leftover memory out
        // of the file, and the loader clears the same range again.
        std::memset(raw + 34, 0, sizeof(raw) - 34);
        putBytes(f, raw, sizeof(raw));
      }
    }
    if (c->kind == QV_CONTACT_CONVEX) {
      const qvConvexCache* cc = qvIndexPool_Get<qvConvexCache>(&w->pools[QV_POOL_CONVEX_CONTACT_DATA], c->cache);
      putBytes(f, &cc->simplex, 12);
    } else {
      const qvMeshCache* mc = qvIndexPool_Get<qvMeshCache>(&w->pools[QV_POOL_MESH_CONTACT_DATA], c->cache);
      putVec(f, mc->box.lower, 3);
      putVec(f, mc->box.upper, 3);
      put(f, mc->count);
      // The capacity is saved beside the count so that the loader can allocate a block of the same
      // size, but only count candidates follow.
      put(f, mc->capacity);
      putBytes(f, mc->candidates, mc->count * static_cast<int32_t>(sizeof(qvMeshCandidate)));
    }
  }
  put(f, static_cast<uint32_t>(contacts->count));
  // The links below are in terms of these old slot numbers, so the loader needs the list to
  // translate them. The walk makes it strictly ascending, which remapEdge's binary search relies
  // on.
  for (int32_t i = 0; i < contacts->capacity; ++i)
    if (qvIndexPool_IsLive(contacts, i)) put(f, static_cast<uint16_t>(i));
  for (int32_t i = 0; i < contacts->capacity; ++i) {
    if (!qvIndexPool_IsLive(contacts, i)) continue;
    const qvContact* c = qvIndexPool_Get<qvContact>(contacts, i);
    put(f, c->nextEdgeA);
    put(f, c->previousEdgeA);
    put(f, c->nextEdgeB);
    put(f, c->previousEdgeB);
  }
  forEachMovingFixture(w, [&](qvFixture* x) { put(f, x->firstContactEdge); });
  put(f, static_cast<uint8_t>(w->flags & QV_WORLD_NEW_FIXTURES));
  put(f, qvVec_X(w->previousInverseDt));
  putVec(f, w->gravity, 3);
}

// Skips a contact that has nowhere to go: its manifolds, points and cache.
void skipContact(MemFile* f, int32_t manifolds, uint8_t kind) {
  // Must consume exactly what the writer produced, or everything after it is misread. A convex
  // contact with one manifold of two points takes 48 + 4 + 4 + 8 bytes, then 2 * 48 for the points
  // and 12 for the cache: 172 in all.
  uint8_t scratch[MANIFOLD_BLOCK_BYTES];
  for (int32_t m = 0; m < manifolds; ++m) {
    getBytes(f, scratch, 48);
    get<float>(f);
    const int32_t points = get<int32_t>(f);
    get<uint64_t>(f);
    if (points < 0 || points > QV_MANIFOLD_POINTS) invalidSave();
    for (int32_t p = 0; p < points; ++p) getBytes(f, scratch, 48);
  }
  if (kind == QV_CONTACT_CONVEX) {
    getBytes(f, scratch, 12);
  } else {
    getBytes(f, scratch, 24);
    const int32_t count = get<int32_t>(f);
    const int32_t capacity = get<int32_t>(f);
    if (count < 0 || count > capacity || capacity > MAX_SAVED_MESH_CANDIDATES) invalidSave();
    for (int32_t i = 0; i < count; ++i) getBytes(f, scratch, 32);
  }
}

void readManifold(MemFile* f, qvManifold* m) {
  std::memset(m, 0, sizeof(*m));
  m->normal = getVec(f, 4);
  m->tangentImpulse = getVec(f, 4);
  m->rollingImpulse = getVec(f, 4);
  m->twistImpulse = getFinite(f);
  m->pointCount = get<int32_t>(f);
  get<uint64_t>(f);
  // Checked before the loop, because the points go into an array of fixed size inside the
  // manifold.
  if (m->pointCount < 0 || m->pointCount > QV_MANIFOLD_POINTS) invalidSave();
  for (int32_t p = 0; p < m->pointCount; ++p) {
    uint8_t raw[sizeof(qvManifoldPoint)];
    getBytes(f, raw, sizeof(raw));
    std::memset(raw + 34, 0, sizeof(raw) - 34);
    std::memcpy(&m->points[p], raw, sizeof(raw));
    const qvManifoldPoint& pt = m->points[p];
    for (float x : {qvVec_X(pt.position), pt.separation, pt.normalImpulse})
      if (!std::isfinite(x)) invalidSave();
  }
}

// A saved contact edge as one of the new pool: the saved contact slot found
// among the saved slots, whose position is the new slot.
uint32_t remapEdge(const std::vector<uint16_t>& saved, uint32_t edge) {
  if (edge == QV_NO_EDGE) return QV_NO_EDGE;
  // An edge is twice the contact slot plus the side. With saved slots 2, 5, 9, edge 11 is slot 5,
  // side 1; slot 5 stands at position 1, so the result is 1 * 2 + 1 = 3.
  const uint32_t slot = edge >> 1;
  const auto it = std::lower_bound(saved.begin(), saved.end(), slot);
  if (it == saved.end() || *it != slot) invalidSave();
  return static_cast<uint32_t>(it - saved.begin()) * 2 + (edge & 1u);
}

void readWorldState(MemFile* f) {
  qvWorld* w = savedLibWorld();
  if (!w) invalidSave();
  const WorldLock lock;
  // Must come before the first walk over the fixtures: a proxy still without its fixture would
  // drop out of the walk and shift the records of all that follow.
  rebuildPendingProxies();
  forEachMovingFixture(w, [&](qvFixture* x) {
    qvFilter filter;
    filter.categoryBits = get<uint32_t>(f);
    filter.maskBits = get<uint32_t>(f);
    filter.group = static_cast<int32_t>(get<uint32_t>(f));
    qvAABB box;
    box.lower = getVec(f, 3);
    box.upper = getVec(f, 3);
    for (int i = 0; i < 3; ++i)
      if (!(qvVec_Lane(box.lower, i) <= qvVec_Lane(box.upper, i))) invalidSave();
    x->filter = filter;
    qvFixture_SetProxyBox(x, w, box);
  });
  for (int32_t moves = 0;; ++moves) {
    const uint16_t body = get<uint16_t>(f);
    if (body == MOVES_END) break;
    const uint8_t ordinal = get<uint8_t>(f);
    if (moves >= MAX_SAVED_MOVES) invalidSave();
    const int32_t fx = findFixture(w, body, ordinal);
    const qvFixture* x = fx >= 0 ? fixtureAt(w, fx) : nullptr;
    // A move whose fixture can't be found, or has no proxy, is dropped without refusing the load.
    if (x && x->proxy >= 0) qvBroadPhase_BufferMove(&w->broadPhase, x->proxy);
  }

  // Contacts are made in saved order into a pool holding none, so the k-th
  // saved contact gets slot k.
  qvIndexPool* contacts = &w->pools[QV_POOL_CONTACTS];
  if (contacts->count != 0) invalidSave();
  const uint32_t count = get<uint32_t>(f);
  // Contact slots are saved in 16 bits, so a larger count can't come from a valid list. The test
  // also limits the vectors sized from it.
  if (count > static_cast<uint32_t>(std::numeric_limits<uint16_t>::max())) invalidSave();
  std::vector<int32_t> made;
  made.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t bodyA = get<uint16_t>(f), bodyB = get<uint16_t>(f);
    const float friction = getFinite(f), restitution = getFinite(f);
    const uint8_t manifolds = get<uint8_t>(f), ordA = get<uint8_t>(f), ordB = get<uint8_t>(f);
    const uint8_t kind = get<uint8_t>(f);
    // A mesh contact may have up to three manifolds and a convex one a single manifold. The bound
    // also limits the allocation made from this number.
    if (kind > QV_CONTACT_MESH || manifolds > (kind == QV_CONTACT_MESH ? 3 : 1)) invalidSave();
    const int32_t fa = findFixture(w, bodyA, ordA), fb = findFixture(w, bodyB, ordB);
    const int32_t c = (fa >= 0 && fb >= 0 && fa != fb) ? qvContact_Create(w, fa, fb) : -1;
    qvContact* contact = c >= 0 ? qvIndexPool_Get<qvContact>(contacts, c) : nullptr;
    // The order of the fixtures matters as well as the pair, since saved edges refer to side A or
    // B. A contact created the other way round is therefore given up.
    if (!contact || contact->kind != kind || contact->fixtureA != fa) {
      // The pair is not there or not as saved: it gets no contact.
      if (contact) qvContact_Destroy(w, c);
      skipContact(f, manifolds, kind);
      continue;
    }
    made.push_back(c);
    contact->friction = friction;
    contact->restitution = restitution;
    contact->manifoldCount = manifolds;
    // Touching isn't stored in the file but follows from the manifold count: a contact with no
    // manifold doesn't touch.
    contact->flags = static_cast<uint8_t>(manifolds >= 1 ? (contact->flags | QV_CONTACT_TOUCHING)
                                                          : (contact->flags & ~QV_CONTACT_TOUCHING));
    if (manifolds) {
      contact->manifolds = static_cast<qvManifold*>(qvBlockAllocator_Alloc(
          &w->blockAllocator, manifolds * static_cast<int32_t>(sizeof(qvManifold)), QV_CONTACT_BLOCKS_DIRECT));
      for (int32_t m = 0; m < manifolds; ++m) readManifold(f, &contact->manifolds[m]);
    }
    if (kind == QV_CONTACT_CONVEX) {
      qvConvexCache* cc = qvIndexPool_Get<qvConvexCache>(&w->pools[QV_POOL_CONVEX_CONTACT_DATA], contact->cache);
      // Indices are checked against the shapes wherever the cache is used.
      getBytes(f, &cc->simplex, 12);
    } else {
      qvMeshCache* mc = qvIndexPool_Get<qvMeshCache>(&w->pools[QV_POOL_MESH_CONTACT_DATA], contact->cache);
      mc->box.lower = getVec(f, 3);
      mc->box.upper = getVec(f, 3);
      const int32_t n = get<int32_t>(f), capacity = get<int32_t>(f);
      if (n < 0 || n > capacity || capacity > MAX_SAVED_MESH_CANDIDATES) invalidSave();
      // Whatever creation gave the cache is released before its fields are overwritten. With a
      // saved capacity of 0 the cache then stays empty, with a null pointer.
      qvMeshCache_Release(w, mc);
      mc->count = 0;
      mc->capacity = 0;
      mc->candidates = nullptr;
      if (capacity > 0) {
        mc->candidates = static_cast<qvMeshCandidate*>(qvBlockAllocator_Alloc(
            &w->blockAllocator, capacity * static_cast<int32_t>(sizeof(qvMeshCandidate)), QV_CONTACT_BLOCKS_DIRECT));
        mc->capacity = capacity;
        getBytes(f, mc->candidates, n * static_cast<int32_t>(sizeof(qvMeshCandidate)));
        mc->count = n;
      }
    }
  }

  // The lists: only contacts that were all re-created keep their saved
  // links; otherwise the lists the creation built stand.
  const uint32_t again = get<uint32_t>(f);
  if (again != count) invalidSave();
  std::vector<uint16_t> savedSlots(count);
  for (uint32_t i = 0; i < count; ++i) {
    savedSlots[i] = get<uint16_t>(f);
    if (i > 0 && savedSlots[i] <= savedSlots[i - 1]) invalidSave();
  }
  // One contact left out moves all later ones to lower slots, so saved links could no longer be
  // matched by position. It is all or nothing.
  const bool allMade = made.size() == count;
  // The saved links are checked as whole lists before any is taken: each
  // moving fixture's list visits contacts of that fixture once, its back
  // links match, and every moving side of every contact is in a list. A
  // damaged file would otherwise leave lists with cycles that the step's
  // island search and the world's teardown follow forever.
  struct Links {
    uint32_t edge[4];  // next A, previous A, next B, previous B
  };
  std::vector<Links> links(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Read even when the links won't be used, because the heads and world values behind them are
    // still needed.
    for (uint32_t& x : links[i].edge) x = get<uint32_t>(f);
    if (allMade)
      for (uint32_t& x : links[i].edge) x = remapEdge(savedSlots, x);
  }
  std::vector<std::pair<qvFixture*, uint32_t>> heads;
  forEachMovingFixture(w, [&](qvFixture* x) {
    const uint32_t edge = get<uint32_t>(f);
    heads.emplace_back(x, allMade ? remapEdge(savedSlots, edge) : edge);
  });
  if (allMade) {
    // Static bodies' fixtures are outside the walk that saves list heads. Their side of a contact
    // therefore isn't checked against the file and keeps the links that creation gave it.
    const auto moving = [&](const qvContact* c, uint32_t side) {
      const qvBody* body = bodyAt(w, side ? c->bodyB : c->bodyA);
      return body && qvBody_Kind(body) != PHYS_BODY_STATIC;
    };
    // Bit 0 records that side A was met in a list, bit 1 side B.
    std::vector<uint8_t> listed(count, 0);
    for (const auto& [x, head] : heads) {
      uint32_t previous = QV_NO_EDGE;
      for (uint32_t edge = head; edge != QV_NO_EDGE;) {
        // Edge 7 is contact 3, side B: its next link is edge[2] and its previous one edge[3].
        // Finding a side already listed stops a cycle or a contact shared by two lists.
        const uint32_t i = edge >> 1, side = edge & 1u;
        const qvContact* c = qvIndexPool_Get<qvContact>(contacts, made[i]);
        if (listed[i] & (1u << side) || !moving(c, side) || fixtureAt(w, qvContact_Fixture(c, side)) != x ||
            links[i].edge[side * 2 + 1] != previous)
          invalidSave();
        listed[i] = static_cast<uint8_t>(listed[i] | (1u << side));
        previous = edge;
        edge = links[i].edge[side * 2];
      }
    }
    // Catches the opposite damage: a contact whose moving side no list reaches.
    for (uint32_t i = 0; i < count; ++i) {
      const qvContact* c = qvIndexPool_Get<qvContact>(contacts, made[i]);
      for (uint32_t side = 0; side < 2; ++side)
        if (moving(c, side) && !(listed[i] & (1u << side))) invalidSave();
    }
    // Nothing is written until all lists have passed, so a refused file never leaves the pool with
    // half of its links replaced.
    for (uint32_t i = 0; i < count; ++i) {
      qvContact* c = qvIndexPool_Get<qvContact>(contacts, made[i]);
      const uint32_t* e = links[i].edge;
      if (moving(c, 0)) c->nextEdgeA = e[0], c->previousEdgeA = e[1];
      if (moving(c, 1)) c->nextEdgeB = e[2], c->previousEdgeB = e[3];
    }
    for (const auto& [x, head] : heads) x->firstContactEdge = static_cast<int32_t>(head);
  }
  const uint8_t flag = get<uint8_t>(f);
  // The byte holds the masked flag bit itself, so it can be put back by or-ing it in once it is
  // known to be 0 or 1.
  if (flag > 1) invalidSave();
  w->flags = static_cast<uint8_t>((w->flags & ~QV_WORLD_NEW_FIXTURES) | flag);
  w->previousInverseDt = qvVec_Splat(getFinite(f));
  w->gravity = getVec(f, 3);
}

}  // namespace

// The file's mode picks the direction. Bodies and entity slots restored here are what phase 2
// looks up by slot, so the phases must run in this order for saving and loading alike.
void Phys_SaveRestorePhase1(MemFile* file) {
  if (MemFile_IsWriting(file)) {
    if (Phys_WorldExists(SAVED_WORLD)) writeWorld(file);
  } else {
    readWorld(file);
  }
}

// On loading, the owners of re-created bodies must have rebuilt their collision by now, with
// fixtures in the order they had when saved. Bodies come back from phase 1 without any, apart from
// the entity proxies rebuilt from a key.
void Phys_SaveRestorePhase2(MemFile* file) {
  if (MemFile_IsWriting(file)) {
    if (Phys_WorldExists(SAVED_WORLD)) writeWorldState(file);
  } else {
    readWorldState(file);
  }
}

// Writes one fixed 232-byte record. For a handle that names no live object it is the zeroed
// description, so the length in the file doesn't depend on the handle.
void Phys_ObjSave(PhysWorldId world, PhysObjHandle h, MemFile* file) {
  PhysObjDesc desc;
  Phys_ObjDescribe(world, h, &desc);
  put(file, desc);
}

// The object gets whatever slot the world gives it, so its handle may differ from the one that was
// saved and the caller must keep the returned one. It is 0 when creation fails, and the body has
// no fixtures until its owner builds them.
PhysObjHandle Phys_ObjLoad(PhysWorldId world, MemFile* file) {
  const PhysObjDesc desc = get<PhysObjDesc>(file);
  checkDesc(desc);
  return Phys_ObjCreateFromDesc(world, &desc, true);
}

// Replaces the hook set before. With null, pending stance proxies get the fallback capsule and a
// pending model proxy makes phase 2 refuse the save.
void Phys_SetEntityRestoreHook(PhysEntityRestoreHook hook) { entityRestoreHook = hook; }

namespace {
const HookRecordRegistration PHYS_SET_ENTITY_RESTORE_HOOK_RECORD{
    "Phys_SetEntityRestoreHook", [] { return hookRecord(&entityRestoreHook); },
    HOOK_POINTER(decltype(entityRestoreHook), hook, HOOK_USE_NEEDED)};
}  // namespace

// True from the end of a successful phase 1 until phase 2 has dealt with the pending proxies, or
// the load is forgotten.
bool Phys_IsLoadBetweenPhases() { return pending.betweenPhases; }

void Phys_ForgetPendingLoad() {
  pending.betweenPhases = false;
  std::memset(pending.kind, 0, sizeof(pending.kind));
}
