// Islands: the awake dynamic and kinematic bodies that touching contacts and
// joints connect, with the static bodies they touch (a static body joins
// every island that touches it but never links two bodies into one). The
// world step finds them and hands each to the job dispatcher; this module
// solves one: velocities are integrated (gravity, forces, an implicit
// gyroscopic term, damping), joints and contacts iterate on velocities,
// positions are integrated within the bodies' speed limits, joints and
// contacts iterate on positions, and the bodies are written back and put to
// sleep together when every one of them has been still long enough. An
// island job never allocates: its memory is taken when it is set up, on the
// stepping thread, and returned after the dispatcher's wait.
#pragma once

#include <cstdint>

#include "physics/library/qv_contact_solver.h"
#include "physics/library/qv_time_step.h"

struct qvWorld;
struct qvBody;
struct qvJoint;
struct qvFixture;
struct qvContact;
struct qvIndexPool;
struct qvStackAllocator;
struct qvAtomicFloat;
class qvContactListener;

// Stillness under which a body counts towards sleep (5 cm/s, 5 degrees/s),
// squared, and how long the whole island must stay under it.
inline constexpr float QV_LINEAR_SLEEP_TOLERANCE_SQ = 3.8750079f;
inline constexpr float QV_ANGULAR_SLEEP_TOLERANCE_SQ = 0.0076154363f;
inline constexpr float QV_TIME_TO_SLEEP = 0.5f;
inline constexpr float QV_BAUMGARTE = 0.2f;
inline constexpr float QV_BAUMGARTE_CONTINUOUS = 0.75f;

struct qvIsland {
  int16_t world;
  qvVec gravity;
  qvBody* bodies;  // the world's body records
  int32_t bodyHighWater;
  qvJoint* joints;
  int32_t jointHighWater;
  qvFixture* fixtures;
  qvContact* contacts;
  qvContactListener* listener;
  qvStackAllocator* stack;
  qvAtomicFloat* profile[3];  // set-up, velocity phase, position phase
  qvIndexPool* jointKindPools;  // the seven kind pools, in kind order
  qvContactSolver contactSolver;
  qvTimeStep step;
  int32_t* bodyList;  // body slots; a body's island index is its place here
  int32_t* contactList;
  int32_t* jointList;
  qvIslandPosition* positions;
  qvIslandVelocity* velocities;
  qvMat33* inverseInertias;
  int32_t bodyCount;
  int32_t jointCount;
  int32_t contactCount;
  qvIsland* next;  // the stage's list
};

// What the island search hands over; the lists are copied.
struct qvIslandSearch {
  qvTimeStep step;
  const int32_t* bodies;
  int32_t bodyCount;
  const int32_t* contacts;
  int32_t contactCount;
  const int32_t* joints;
  int32_t jointCount;
};

// Fills the record from the world and takes its arrays (and the contact
// solver's) from the world's stack allocator.
void qvIsland_Init(qvIsland* island, qvWorld* world, const qvIslandSearch& search);
// The island job (argument: the island).
void qvIsland_Solve(void* island);
// The job of a continuous sub-step: the fast body in slot 0 and the static
// or kinematic bodies it touches, no joints; only body 0 moves on.
void qvIsland_SolveContinuous(void* island);
// One report per manifold to the world's contact listener, if any.
void qvIsland_Report(qvIsland* island);
// Returns the island's stack memory, newest first.
void qvIsland_Release(qvIsland* island);
