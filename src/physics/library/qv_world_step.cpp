// The world step: contact update jobs, island search and island jobs, the
// continuous stage for fast bodies, pool upkeep and timings.
#include <cstring>

#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_contact_listener.h"
#include "physics/library/qv_contact_manager.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_island.h"
#include "physics/library/qv_job_dispatcher.h"
#include "physics/library/qv_joint.h"
#include "physics/library/qv_world.h"
#include "platform/shim/win32/critsec.h"

namespace {

// These four lookups test nothing themselves: callers that scan a pool by index check for life
// first where it matters, while the others follow links from live objects.
qvBody* bodyAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvBody>(&w->pools[QV_POOL_BODIES], i); }
qvFixture* fixtureAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvFixture>(&w->pools[QV_POOL_FIXTURES], i); }
qvContact* contactAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], i); }
qvJoint* jointAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvJoint>(&w->pools[QV_POOL_JOINTS], i); }

// Scratch arrays come from the world's stack allocator, so blocks have to be given back in the
// reverse order of taking, as solve and continuous do.
template <class T>
T* take(qvWorld* w, int32_t count) {
  return static_cast<T*>(qvStackAllocator_Alloc(&w->stackAllocator, count * static_cast<int32_t>(sizeof(T))));
}
void give(qvWorld* w, void* p) { qvStackAllocator_Free(&w->stackAllocator, p); }

// Rounds up for a non-negative a and a positive b: 10 items in ranges of 4 give (10 + 3) / 4 = 3
// jobs.
int32_t ceilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

void raisePeakJobs(qvWorld* w, int32_t jobs) {
  if (jobs > w->statistics.peakJobs) w->statistics.peakJobs = jobs;
}

bool isStatic(const qvBody* b) { return qvBody_Kind(b) == QV_BODY_STATIC; }

// ---- collide -------------------------------------------------------------------

struct ContactJob {
  qvWorld* world;
  ShimCriticalSection* lock;
  int32_t first;
  int32_t end;
};

void contactJob(void* argument) {
  auto* job = static_cast<ContactJob*>(argument);
  qvWorld_UpdateContactRange(job->world, job->lock, job->first, job->end);
}

void collide(qvWorld* w) {
  // The split goes by the high-water mark, not the live count, so a range can contain slots
  // without a live contact.
  const int32_t n = w->pools[QV_POOL_CONTACTS].highWater;
  if (n == 0) return;
  const int32_t range = qvWorld_ContactJobSize(n);
  const int32_t jobs = ceilDiv(n, range);
  // There is room for the maximum number of jobs, whatever the count is. The ranges from
  // qvWorld_ContactJobSize must therefore never yield more jobs than that.
  ContactJob* records = take<ContactJob>(w, QV_MAX_CONTACT_JOBS);
  ShimCriticalSection lock;
  for (int32_t j = 0; j < jobs; ++j) {
    const int32_t first = j * range;
    // The last range is cut off at n: 10 contacts in ranges of 4 become 0 to 4, 4 to 8 and 8 to
    // 10.
    records[j] = {w, &lock, first, first + range < n ? first + range : n};
    w->jobDispatcher->Submit(&contactJob, &records[j]);
  }
  // The jobs use the records and the lock on this stack frame, so the wait must come before the
  // records are given back and before the function returns.
  w->jobDispatcher->Wait();
  raisePeakJobs(w, jobs);
  give(w, records);
}

// ---- islands -------------------------------------------------------------------

// Every island record of the stage: reported, released and returned,
// newest first.
void finishIslands(qvWorld* w, qvIsland* head) {
  while (head) {
    // The link is read first because the record is freed before the loop moves on.
    qvIsland* next = head->next;
    qvIsland_Report(head);
    qvIsland_Release(head);
    qvBlockAllocator_Free(&w->blockAllocator, head, static_cast<int32_t>(sizeof(qvIsland)), false);
    head = next;
  }
}

qvIsland* newIsland(qvWorld* w, const qvIslandSearch& search, qvIsland* head) {
  auto* island = static_cast<qvIsland*>(
      qvBlockAllocator_Alloc(&w->blockAllocator, static_cast<int32_t>(sizeof(qvIsland)), false));
  qvIsland_Init(island, w, search);
  island->next = head;
  return island;
}

// Stamps and the world's counter go back to 0 together. If only the counter did, an old stamp
// could pass for one given in the current step.
void resetStamps(qvWorld* w) {
  for (int32_t i = 0; i < w->pools[QV_POOL_BODIES].highWater; ++i) bodyAt(w, i)->islandStamp = 0;
  for (int32_t i = 0; i < w->pools[QV_POOL_CONTACTS].highWater; ++i) contactAt(w, i)->islandStamp = 0;
  for (int32_t i = 0; i < w->pools[QV_POOL_JOINTS].highWater; ++i) jointAt(w, i)->islandStamp = 0;
  w->islandStamp = 0;
}

// Flood fill that collects one island at a time. The arrays are shared by all islands of a step
// and only the counts are reset between them, so a slotOf entry means something only while its
// body carries the current stamp.
struct Search {
  qvWorld* w;
  uint32_t stamp;
  int32_t* stack;
  int32_t stackCount;
  int32_t* bodies;
  int32_t bodyCount;
  int32_t* contacts;
  int32_t contactCount;
  int32_t* joints;
  int32_t jointCount;
  int32_t* slotOf;  // island slot of a body index

  // The island slot of a body, marking and pushing it when it is new.
  int32_t reach(int32_t index) {
    qvBody* b = bodyAt(w, index);
    // A static body can be stamped again by a later island of the same step. It then gets a new
    // slot there, and its slotOf entry is overwritten.
    if (b->islandStamp == stamp) return slotOf[index];
    b->islandStamp = stamp;
    slotOf[index] = bodyCount;
    bodies[bodyCount++] = index;
    // A static body takes a slot but is never walked, so two piles resting on the same ground stay
    // separate islands. Since a body is pushed only when new, it is on the stack at most once per
    // island.
    if (!isStatic(b)) stack[stackCount++] = index;
    return slotOf[index];
  }

  void walk(int32_t index) {
    qvBody* b = bodyAt(w, index);
    // Whatever the search walks is awake from here on: a sleeping body that touches or is jointed
    // to an awake one joins its island and is woken.
    b->flags &= static_cast<uint8_t>(~QV_BODY_ASLEEP);
    const int32_t mine = slotOf[index];
    for (int32_t fi = b->firstFixture; fi >= 0;) {
      const qvFixture* f = fixtureAt(w, fi);
      for (uint32_t edge = static_cast<uint32_t>(f->firstContactEdge); edge != QV_NO_EDGE;) {
        qvContact* c = contactAt(w, qvContactEdge_Contact(edge));
        const uint32_t side = qvContactEdge_Side(edge);
        // The next edge is read before the tests below, so each continue already stands on the
        // following contact.
        edge = qvContact_NextEdge(c, side);
        // A contact between two walked bodies is met from both sides; the stamp lets it into the
        // island once.
        if (c->islandStamp == stamp) continue;
        if ((c->flags & (QV_CONTACT_ENABLED | QV_CONTACT_TOUCHING)) != (QV_CONTACT_ENABLED | QV_CONTACT_TOUCHING))
          continue;
        c->islandStamp = stamp;
        contacts[contactCount++] = static_cast<int32_t>(c->slot);
        const int32_t other = reach(qvContact_Body(c, side ^ 1u));
        // The solver gets island slots in the contact's own A and B order. If this body is in slot
        // 2 and is side 1, and the other is in slot 5, then A is 5 and B is 2.
        c->islandIndexA = side == 0 ? mine : other;
        c->islandIndexB = side == 0 ? other : mine;
      }
      fi = f->next;
    }
    for (int32_t e = b->firstJointEdge; e >= 0;) {
      qvJoint* j = jointAt(w, qvJointEdge_Joint(e));
      const int32_t side = qvJointEdge_Side(e);
      e = j->edge[side].next;
      if (j->islandStamp == stamp) continue;
      const int32_t otherIndex = j->edge[side ^ 1].body;
      // Tested before the joint is stamped and before reach, so a joint to an inactive body stays
      // out of the island and does not bring that body in.
      if (!(bodyAt(w, otherIndex)->flags & QV_BODY_ACTIVE)) continue;
      j->islandStamp = stamp;
      joints[jointCount++] = static_cast<int32_t>(j->poolIndex);
      const int32_t other = reach(otherIndex);
      j->islandIndexA = side == 0 ? mine : other;
      j->islandIndexB = side == 0 ? other : mine;
    }
  }
};

void solve(qvWorld* w, const qvTimeStep& step) {
  // The stamps are cleared between steps only, since within a step they tell which bodies already
  // belong to an island.
  if (w->islandStamp >= 0x7FFFFFFF) resetStamps(w);
  // Any stamp above this base was given during this step. With a base of 7 the first island stamps
  // 8 and the second 9, and a body holding 8 is not used as a seed again.
  const uint32_t base = static_cast<uint32_t>(w->islandStamp);
  w->continuousCount = 0;

  const int32_t bodyHighWater = w->pools[QV_POOL_BODIES].highWater;
  Search s;
  s.w = w;
  // The live count is enough here because each body is pushed at most once per island. The slotOf
  // array is indexed by body slot and so needs the full high-water mark.
  s.stack = take<int32_t>(w, w->pools[QV_POOL_BODIES].count);
  s.bodies = take<int32_t>(w, bodyHighWater);
  s.contacts = take<int32_t>(w, w->pools[QV_POOL_CONTACTS].highWater);
  s.joints = take<int32_t>(w, w->pools[QV_POOL_JOINTS].highWater);
  s.slotOf = take<int32_t>(w, bodyHighWater);

  qvIsland* islands = nullptr;
  int32_t islandCount = 0;
  const qvIndexPool* bodyPool = &w->pools[QV_POOL_BODIES];
  for (int32_t i = 0; i < bodyHighWater; ++i) {
    if (!qvIndexPool_IsLive(bodyPool, i)) continue;
    qvBody* b = bodyAt(w, i);
    // Static, sleeping and inactive bodies never start an island, so a group in which everything
    // sleeps costs no solving. Sleeping bodies can still be pulled in by reach.
    if (isStatic(b) || (b->flags & QV_BODY_ASLEEP) || !(b->flags & QV_BODY_ACTIVE) || b->islandStamp > base) continue;
    s.stamp = static_cast<uint32_t>(++w->islandStamp);
    s.stackCount = s.bodyCount = s.contactCount = s.jointCount = 0;
    s.reach(i);
    while (s.stackCount > 0) s.walk(s.stack[--s.stackCount]);

    // These arrays are refilled by the next search while this island's job may still be running,
    // so an island must not keep pointers into them after qvIsland_Init.
    const qvIslandSearch found = {step, s.bodies, s.bodyCount, s.contacts, s.contactCount, s.joints, s.jointCount};
    islands = newIsland(w, found, islands);
    ++islandCount;
    w->jobDispatcher->Submit(&qvIsland_Solve, islands);
  }
  // The islands are reported and freed only after this wait, as the jobs work on the records
  // themselves.
  w->jobDispatcher->Wait();
  raisePeakJobs(w, islandCount);

  qvTimer timer;
  qvTimer_Start(&timer);
  finishIslands(w, islands);
  w->profile.islandFinalize = qvTimer_GetMilliseconds(&timer);

  give(w, s.slotOf);
  give(w, s.joints);
  give(w, s.contacts);
  give(w, s.bodies);
  give(w, s.stack);

  qvTimer_Start(&timer);
  const float dt = qvVec_X(step.dt);
  for (int32_t i = 0; i < bodyHighWater; ++i) {
    if (!qvIndexPool_IsLive(bodyPool, i)) continue;
    qvBody* b = bodyAt(w, i);
    // The flags are read afresh, because walk has cleared QV_BODY_ASLEEP on bodies that were
    // asleep when the step began.
    if (isStatic(b) || (b->flags & QV_BODY_ASLEEP) || !(b->flags & QV_BODY_ACTIVE)) continue;
    qvBody_SynchronizeFixtures(w, b);
    // Only dynamic bodies are queued. Once the list is full, further fast bodies keep the solver's
    // end position and get no continuous stage this step.
    if (qvBody_Kind(b) == QV_BODY_DYNAMIC && qvBody_NeedsContinuous(b, dt) &&
        w->continuousCount < w->continuousCapacity) {
      b->continuousSubSteps = 0;
      w->continuousBodies[w->continuousCount++] = i;
    }
  }
  // Pairs are updated once, after all the fixtures have been synchronised with their new
  // positions.
  qvWorld_UpdatePairs(w);
  qvAtomicAddFloat(&w->profile.pairUpdate, qvTimer_GetMilliseconds(&timer));
}

// ---- zero steps ----------------------------------------------------------------

// Every manifold of every contact between two bodies' fixtures, with no
// impulses: what a listener hears when the world is stepped without time.
void reportResting(qvWorld* w) {
  const qvIndexPool* pool = &w->pools[QV_POOL_CONTACTS];
  for (int32_t i = 0; i < pool->highWater; ++i) {
    if (!qvIndexPool_IsLive(pool, i)) continue;
    const qvContact* c = contactAt(w, i);
    const qvFixture* fa = fixtureAt(w, c->fixtureA);
    const qvFixture* fb = fixtureAt(w, c->fixtureB);
    // Fixtures with any other attachment are left out, so both sides of a report belong to a body.
    if (fa->attachment != QV_FIXTURE_ON_BODY || fb->attachment != QV_FIXTURE_ON_BODY) continue;
    for (int32_t m = 0; m < c->manifoldCount; ++m) {
      const qvManifold& mf = c->manifolds[m];
      qvContactReport r;
      // Clearing the report is what makes the impulses zero, as only the geometry is filled in
      // below.
      std::memset(static_cast<void*>(&r), 0, sizeof(r));
      r.normal = mf.normal;
      r.fixtureA = qvFixture_GetHandle(w, fa);
      r.fixtureB = qvFixture_GetHandle(w, fb);
      r.pointCount = mf.pointCount;
      qvVec anchor = qvVec_Zero();
      for (int32_t k = 0; k < mf.pointCount; ++k) {
        r.points[k].position = mf.points[k].position;
        r.points[k].feature = mf.points[k].key;
        anchor = qvVec_Add(anchor, mf.points[k].position);
      }
      // The anchor is the mean of the points: x = 1 and x = 3 give 2. A manifold without points
      // keeps the zero anchor, which also avoids a division by zero.
      if (mf.pointCount > 0) r.anchor = qvVec_Scale(anchor, 1.0f / static_cast<float>(mf.pointCount));
      w->contactListener->Report(r);
    }
  }
}

// ---- continuous ----------------------------------------------------------------

struct ImpactJob {
  qvWorld* world;
  ShimCriticalSection* lock;
  uint8_t* hits;
  float* fractions;
  int32_t first;
  int32_t end;
};

// Whether continuous collision stops the body at the other one.
bool stopsAt(const qvWorld* w, const qvBody* other) {
  const int32_t kind = qvBody_Kind(other);
  // Dynamic bodies never stop a fast one here, so two fast bodies can pass through each other in
  // this stage. Kinematic ones count only when the world flag is set.
  return kind == QV_BODY_STATIC || (kind == QV_BODY_KINEMATIC && (w->flags & QV_WORLD_CONTINUOUS_KINEMATIC));
}

// Ends the sweep at its final pose: start and end become equal and alpha0 becomes 1. The sweep
// follows the centre of mass, so the origin is found by subtracting the rotated local centre:
// without rotation, a centre at x = 5 and a local centre of 1 give an origin at 4.
void moveToEnd(qvBody* b) {
  b->sweep.c0 = b->sweep.c;
  b->sweep.q0 = b->sweep.q;
  b->sweep.alpha0 = qvVec_Splat(1.0f);
  b->transform.q = b->sweep.q;
  b->transform.p = qvVec_Sub(b->sweep.c, qvQuat_Rotate(b->sweep.q, b->sweep.localCenter));
}

// Visits the body's contacts (at most maxVisited) that continuous collision
// stops it at; f(contact) for each.
template <class F>
void forEachStoppingContact(qvWorld* w, const qvBody* b, int32_t maxVisited, F f) {
  int32_t visited = 0;
  for (int32_t fi = b->firstFixture; fi >= 0 && visited < maxVisited;) {
    const qvFixture* fx = fixtureAt(w, fi);
    for (uint32_t edge = static_cast<uint32_t>(fx->firstContactEdge); edge != QV_NO_EDGE && visited < maxVisited;) {
      qvContact* c = contactAt(w, qvContactEdge_Contact(edge));
      const uint32_t side = qvContactEdge_Side(edge);
      edge = qvContact_NextEdge(c, side);
      // Counted before the filters, so disabled contacts use up the limit too. The callback thus
      // runs at most maxVisited times, which is what bounds the kept array in impactEntry.
      ++visited;
      if (!(c->flags & QV_CONTACT_ENABLED)) continue;
      if (stopsAt(w, bodyAt(w, qvContact_Body(c, side ^ 1u)))) f(c);
    }
    fi = fx->next;
  }
}

void impactEntry(qvWorld* w, ShimCriticalSection* lock, int32_t index, uint8_t* hit, float* fraction) {
  *hit = 0;
  // A fraction of 1 marks a body that is finished; later rounds skip it and its hit stays 0.
  if (*fraction == 1.0f) return;
  qvBody* b = bodyAt(w, index);
  // The limit guarantees an end for a body that keeps hitting things: it is put at its final pose
  // even if another impact lies ahead.
  if (b->continuousSubSteps >= QV_MAX_CONTINUOUS_SUB_STEPS) {
    moveToEnd(b);
    *fraction = 1.0f;
    return;
  }
  qvContact* kept[QV_CONTINUOUS_MAX_CONTACTS];
  int32_t keptCount = 0;
  float t = QV_FLT_MAX;
  forEachStoppingContact(w, b, QV_CONTINUOUS_MAX_CONTACTS, [&](qvContact* c) {
    kept[keptCount++] = c;
    qvTOIOutput out;
    qvContact_EvaluateTOI(c, &out, w, bodyAt(w, c->bodyA)->sweep, bodyAt(w, c->bodyB)->sweep, lock);
    const float at = qvVec_X(out.t);
    // Keeps the earliest impact. Contacts that end in another state leave t alone, so it remains
    // QV_FLT_MAX when nothing is hit and the test below sends the body to its end.
    if (out.state == QV_TOI_TOUCHING && at >= 0.0f && at < t) t = at;
  });
  if (!(t <= 1.0f)) {
    moveToEnd(b);
    *fraction = 1.0f;
    return;
  }
  const float alpha0 = qvVec_X(b->sweep.alpha0);
  // The time t runs over what is left of the sweep, while alpha counts from the start of the step.
  // With alpha0 = 0.5 and t = 0.5, alpha is 0.5 + 0.5 * 0.5 = 0.75.
  float alpha = alpha0 + (1.0f - alpha0) * t;
  // An impact this close to the end counts as the end itself. If it touches, the sub-island gets a
  // remaining time of zero and the next round skips the body.
  if (alpha > QV_CONTINUOUS_FULL_STEP) alpha = 1.0f;
  ++b->continuousSubSteps;
  // The move to the impact is a trial, and this copy undoes it if no contact turns out to touch
  // there.
  const qvSweep savedSweep = b->sweep;
  const qvTransform savedTransform = b->transform;
  qvSweep_Advance(&b->sweep, alpha);
  // The end pose is taken from the advanced start pose, so the motion beyond the impact is dropped
  // and the sub-island solves the rest of the step from here.
  b->sweep.c = b->sweep.c0;
  b->sweep.q = b->sweep.q0;
  b->transform = qvSweep_GetTransform(b->sweep, 1.0f);
  bool touching = false;
  // Every kept contact is updated, even after one has been found touching, because subIsland reads
  // their manifolds at this pose.
  for (int32_t i = 0; i < keptCount; ++i) {
    // Contact updates run one at a time across the impact jobs when a lock is given; without one,
    // the caller must make sure that nothing runs alongside.
    if (lock) ShimCritSec_Enter(lock);
    const int32_t result = qvContact_Update(kept[i], w, nullptr);
    if (lock) ShimCritSec_Leave(lock);
    if (result == QV_CONTACT_UPDATE_TOUCHING) touching = true;
  }
  if (touching) {
    *fraction = alpha;
    *hit = 1;
    return;
  }
  // Nothing touched at the impact pose, so the body goes back to the solver's end pose and the
  // fraction of 1 takes it out of later rounds.
  b->sweep = savedSweep;
  b->transform = savedTransform;
  *fraction = 1.0f;
}

void impactJob(void* argument) {
  auto* job = static_cast<ImpactJob*>(argument);
  for (int32_t k = job->first; k < job->end; ++k)
    impactEntry(job->world, job->lock, job->world->continuousBodies[k], &job->hits[k], &job->fractions[k]);
}

// The sub-island of a fast body that hit: the body in slot 0, then the
// bodies it stops at with the contacts that touch them.
qvIsland* subIsland(qvWorld* w, int32_t index, float fraction, const qvTimeStep& step, qvIsland* head) {
  // These arrays end with this call while the island is solved later by a job, so qvIsland_Init
  // must not keep pointers to them.
  int32_t bodies[QV_SUB_ISLAND_MAX_CONTACTS + 1];
  int32_t contacts[QV_SUB_ISLAND_MAX_CONTACTS];
  int32_t count = 0;
  bodies[0] = index;
  const qvBody* b = bodyAt(w, index);
  for (int32_t fi = b->firstFixture; fi >= 0;) {
    const qvFixture* fx = fixtureAt(w, fi);
    for (uint32_t edge = static_cast<uint32_t>(fx->firstContactEdge); edge != QV_NO_EDGE;) {
      qvContact* c = contactAt(w, qvContactEdge_Contact(edge));
      const uint32_t side = qvContactEdge_Side(edge);
      edge = qvContact_NextEdge(c, side);
      // This leaves the inner loop only, but the count stays full, so the remaining fixtures add
      // nothing either.
      if (count == QV_SUB_ISLAND_MAX_CONTACTS) break;
      if (!(c->flags & QV_CONTACT_ENABLED) || c->manifoldCount < 1) continue;
      const int32_t other = qvContact_Body(c, side ^ 1u);
      if (!stopsAt(w, bodyAt(w, other))) continue;
      contacts[count] = static_cast<int32_t>(c->slot);
      // Each contact gets its own slot for the other body, even if two contacts share one. With
      // two contacts already taken, the third uses body slot 3, and contact index 2.
      bodies[count + 1] = other;
      c->islandIndexA = side == 0 ? 0 : count + 1;
      c->islandIndexB = side == 0 ? count + 1 : 0;
      ++count;
    }
    fi = fx->next;
  }
  // Only the time after the impact is solved: a fraction of 0.75 in a step of 0.02 leaves 0.005.
  // Warm starting, sleeping and force clearing are off for it.
  const qvTimeStep sub = qvTimeStep_Make((1.0f - fraction) * qvVec_X(step.dt), qvVec_Zero(), step.velocityIterations,
                                         QV_CONTINUOUS_POSITION_ITERATIONS, 0, 0, 0);
  qvTimeStep ratioOne = sub;
  // The zero inverse passed above makes the ratio 0, so it is set to 1 here by hand.
  ratioOne.dtRatio = qvVec_Splat(1.0f);
  const qvIslandSearch found = {ratioOne, bodies, count + 1, contacts, count, nullptr, 0};
  return newIsland(w, found, head);
}

void continuous(qvWorld* w, const qvTimeStep& step) {
  const int32_t n = w->continuousCount;
  if (n == 0) return;
  float* fractions = take<float>(w, n);
  uint8_t* hits = take<uint8_t>(w, n);
  // Starting from 0 rather than 1 makes the first round examine every queued body.
  std::memset(fractions, 0, sizeof(float) * static_cast<size_t>(n));
  std::memset(hits, 0, static_cast<size_t>(n));
  const int32_t range = qvWorld_ImpactJobSize(n);
  const int32_t jobs = ceilDiv(n, range);
  // Each round finds impacts, solves them and looks again from the new poses. It ends when no body
  // hits, which the sub-step limit brings about, since every hit uses up one sub-step.
  for (;;) {
    ImpactJob* records = take<ImpactJob>(w, QV_MAX_IMPACT_JOBS);
    ShimCriticalSection lock;
    for (int32_t j = 0; j < jobs; ++j) {
      const int32_t first = j * range;
      records[j] = {w, &lock, hits, fractions, first, first + range < n ? first + range : n};
      w->jobDispatcher->Submit(&impactJob, &records[j]);
    }
    w->jobDispatcher->Wait();
    raisePeakJobs(w, jobs);
    give(w, records);

    qvIsland* islands = nullptr;
    for (int32_t k = 0; k < n; ++k) {
      if (!hits[k]) continue;
      // Building and submitting can overlap because the queued bodies are dynamic and stop only at
      // static or kinematic ones, so no contact falls into two sub-islands.
      islands = subIsland(w, w->continuousBodies[k], fractions[k], step, islands);
      w->jobDispatcher->Submit(&qvIsland_SolveContinuous, islands);
    }
    if (!islands) break;
    w->jobDispatcher->Wait();
    finishIslands(w, islands);
    // Only bodies that hit were moved by a sub-island, so only their fixtures are brought up to
    // date before the pairs are refreshed for the next round.
    for (int32_t k = 0; k < n; ++k)
      if (hits[k]) qvBody_SynchronizeFixtures(w, bodyAt(w, w->continuousBodies[k]));
    qvWorld_UpdatePairs(w);
  }
  give(w, hits);
  give(w, fractions);
}

float maxOf(float a, float b) { return a > b ? a : b; }

}  // namespace

int32_t qvWorld_ContactJobSize(int32_t n) {
  // Above the threshold the size grows so that the job count stays within the limit: with a limit
  // of 8, 1000 contacts would make ranges of 125. Below it the fixed size applies, so that size
  // times the job limit must cover the threshold.
  return n > QV_COLLIDE_SPLIT_ABOVE ? ceilDiv(n, QV_MAX_CONTACT_JOBS) : QV_CONTACT_JOB_SIZE;
}

int32_t qvWorld_ImpactJobSize(int32_t n) {
  return n > QV_CONTINUOUS_SPLIT_ABOVE ? ceilDiv(n, QV_MAX_IMPACT_JOBS) : QV_IMPACT_JOB_SIZE;
}

qvTimeStep qvTimeStep_Make(float dt, qvVec previousInverseDt, int32_t velocityIterations, int32_t positionIterations,
                           uint8_t warmStarting, uint8_t sleepingAllowed, uint8_t clearForces) {
  qvTimeStep s;
  s.dt = qvVec_Splat(dt);
  // The magnitude is tested so that a negative dt keeps its inverse, while a dt near zero gets an
  // inverse of 0 instead of a huge or infinite one.
  const float magnitude = dt < 0.0f ? -dt : dt;
  s.inverseDt = magnitude > QV_TINY ? qvVec_RcpNewton(s.dt) : qvVec_Zero();
  // The ratio of this step to the last: 0.02 after 0.01 is 0.02 * 100 = 2. With no earlier step to
  // go by, a zero inverse makes it 0.
  s.dtRatio = qvVec_Mul(s.dt, previousInverseDt);
  s.velocityIterations = velocityIterations;
  s.positionIterations = positionIterations;
  s.warmStarting = warmStarting;
  s.sleepingAllowed = sleepingAllowed;
  s.clearForces = clearForces;
  return s;
}

void qvWorld_Step(uint16_t index, float dt, int32_t velocityIterations, int32_t positionIterations,
                  uint8_t clearForces) {
  qvWorld* w = qvWorld_Get(index);
  if (!w || qvWorld_IsLocked(w)) return;
  // The store of 0 at the very end is the only one that clears this, so no return may be added in
  // between.
  qvAtomicStore(&w->stepLock, 1);
  qvStepProfile& p = w->profile;
  qvAtomicStoreFloat(&p.pairUpdate, 0.0f);
  qvAtomicStoreFloat(&p.islandSetup, 0.0f);
  qvAtomicStoreFloat(&p.islandVelocity, 0.0f);
  qvAtomicStoreFloat(&p.islandPosition, 0.0f);
  qvTimer stepTimer, stageTimer;
  qvTimer_Start(&stepTimer);

  // Fixtures added since the last step get their pairs before collide runs, so they can touch in
  // this very step.
  if (w->flags & QV_WORLD_NEW_FIXTURES) {
    qvTimer_Start(&stageTimer);
    qvWorld_UpdatePairs(w);
    w->flags &= static_cast<uint8_t>(~QV_WORLD_NEW_FIXTURES);
    qvAtomicAddFloat(&p.pairUpdate, qvTimer_GetMilliseconds(&stageTimer));
  }

  const qvTimeStep step =
      qvTimeStep_Make(dt, w->previousInverseDt, velocityIterations, positionIterations,
                      (w->flags & QV_WORLD_WARM_STARTING) ? 1 : 0, (w->flags & QV_WORLD_SLEEPING_ALLOWED) ? 1 : 0,
                      clearForces);

  qvTimer_Start(&stageTimer);
  // Contacts are updated first because the island search follows only those flagged as touching.
  // This happens even when dt is zero.
  collide(w);
  p.collide = qvTimer_GetMilliseconds(&stageTimer);

  // False for zero, negative and NaN, all of which take the branch that moves nothing.
  const bool positive = dt > 0.0f;
  if (positive) {
    qvTimer_Start(&stageTimer);
    solve(w, step);
    p.solve = qvTimer_GetMilliseconds(&stageTimer);
  } else {
    p.solve = 0.0f;
    w->continuousCount = 0;
    if (w->contactListener) reportResting(w);
  }

  p.continuous = 0.0f;
  if ((w->flags & QV_WORLD_CONTINUOUS) && positive) {
    qvTimer_Start(&stageTimer);
    continuous(w, step);
    p.continuous = qvTimer_GetMilliseconds(&stageTimer);
  }
  // A step without time leaves the stored inverse alone, so the next real step is scaled against
  // the last real one.
  if (positive) w->previousInverseDt = step.inverseDt;

  for (int32_t i = 0; i < QV_POOL_KIND_COUNT; ++i) {
    qvIndexPool_Reorder(&w->pools[i]);
    if (w->pools[i].count > w->statistics.peakCount[i]) w->statistics.peakCount[i] = w->pools[i].count;
  }

  p.step = qvTimer_GetMilliseconds(&stepTimer);
  // Raised before the average is taken, so the divisor is at least 1 on the first step.
  ++p.stepCount;
  p.totalStep += p.step;
  p.averageStep = p.totalStep / static_cast<float>(p.stepCount);
  p.longestStep = maxOf(p.longestStep, p.step);
  p.longestCollide = maxOf(p.longestCollide, p.collide);
  p.longestSolve = maxOf(p.longestSolve, p.solve);
  p.longestContinuous = maxOf(p.longestContinuous, p.continuous);
  p.snapshots[0] = qvAtomicLoadFloat(&p.pairUpdate);
  p.snapshots[1] = qvAtomicLoadFloat(&p.islandSetup);
  p.snapshots[2] = qvAtomicLoadFloat(&p.islandVelocity);
  p.snapshots[3] = qvAtomicLoadFloat(&p.islandPosition);
  qvAtomicStore(&w->stepLock, 0);
}
