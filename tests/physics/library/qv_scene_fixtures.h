// Scenes for the stepping tests of the rigid-body library: a world sized so
// a step never leaves its stack allocator, static ground, dropped boxes and
// spheres, a dispatcher that records the jobs it runs and a listener that
// records the reports it hears.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "physics/library/qv_contact_listener.h"
#include "physics/library/qv_island.h"
#include "physics/library/qv_job_dispatcher.h"
#include "qv_world_fixtures.h"

inline constexpr float GRAVITY = 386.08858f;  // 9.80665 m/s^2 in inches
inline constexpr float STEP = 1.0f / 60.0f;
inline constexpr int32_t VELOCITY_ITERATIONS = 8;
inline constexpr int32_t POSITION_ITERATIONS = 2;

inline qvWorldDef SceneWorldDef(uint32_t bodies = 64) {
  qvWorldDef d = SmallWorldDef(bodies);
  d.gravity = qvVec_Set(0, 0, -GRAVITY);
  d.fixtureCapacity = bodies * 2;
  d.convexContactCapacity = bodies * 4;
  d.meshContactCapacity = bodies;
  d.stackBytes = 1 << 20;
  d.stackEntries = 256;
  d.treeNodeCapacity = bodies * 4;
  d.moveBufferCapacity = bodies * 2;
  d.pairBufferCapacity = bodies * 8;
  return d;
}

// Runs every job at once, as the default dispatcher does, and keeps what it
// was given: the function of each job and, for island jobs, the island's
// body slots as the job saw them.
class RecordingDispatcher final : public qvJobDispatcher {
 public:
  struct Job {
    qvJobFunction function;
    std::vector<int32_t> islandBodies;
    int32_t manifolds = 0;
    int32_t softManifolds = 0;  // solved as springs: no position correction
  };
  struct Stage {
    std::vector<Job> jobs;
  };
  std::vector<Stage> stages{1};

  void Submit(qvJobFunction function, void* argument) override {
    Job job{function, {}};
    const bool island = function == &qvIsland_Solve || function == &qvIsland_SolveContinuous;
    const auto* is = static_cast<const qvIsland*>(argument);
    if (island) job.islandBodies.assign(is->bodyList, is->bodyList + is->bodyCount);
    function(argument);
    if (island) {
      job.manifolds = is->contactSolver.constraintCount;
      for (int32_t i = 0; i < is->contactSolver.constraintCount; ++i)
        if (is->contactSolver.positionConstraints[i].pointCount == 0 && is->contactSolver.velocityConstraints[i].pointCount > 0)
          ++job.softManifolds;
    }
    stages.back().jobs.push_back(job);
  }
  void Wait() override { stages.emplace_back(); }

  // The sizes of the stages whose jobs all ran function, in order.
  std::vector<size_t> StagesOf(qvJobFunction function) const {
    std::vector<size_t> sizes;
    for (const Stage& s : stages)
      if (!s.jobs.empty() && s.jobs.front().function == function) sizes.push_back(s.jobs.size());
    return sizes;
  }
  void Clear() { stages.assign(1, Stage{}); }
};

class RecordingListener final : public qvContactListener {
 public:
  std::vector<qvContactReport> reports;
  void Report(const qvContactReport& r) override { reports.push_back(r); }
};

class QvSceneTest : public QvWorldTest {
 protected:
  // The box data goes back to the heap before the heap is checked.
  void TearDown() override {
    ground_.clear();
    boxes_.clear();
    QvWorldTest::TearDown();
  }
  uint16_t MakeScene(uint32_t bodies = 64) {
    const uint16_t w = qvWorld_Create(SceneWorldDef(bodies));
    EXPECT_NE(w, QV_INVALID_WORLD);
    return w;
  }
  static void Step(uint16_t world, int32_t steps = 1, float dt = STEP) {
    for (int32_t i = 0; i < steps; ++i) qvWorld_Step(world, dt, VELOCITY_ITERATIONS, POSITION_ITERATIONS, 1);
  }

  // A static slab whose top face is the plane z = 0 (tilted by angle about
  // the x axis when given).
  qvHandle Ground(uint16_t world, float angle = 0.0f, float friction = 0.5f, float halfSize = 1000.0f) {
    ground_.emplace_back(new BoxData(qvVec_Set(halfSize, halfSize, 10.0f)));
    qvBodyDef def = BodyAt(0, 0, 0, QV_BODY_STATIC);
    const qvVec q = AxisAngle(1, 0, 0, angle);
    def.orientation = q;
    def.position = qvQuat_Rotate(q, qvVec_Set(0, 0, -10.0f));
    const qvHandle b = qvBody_Create(world, def);
    qvFixtureDef f = PolytopeFixture(&ground_.back()->data, 0.0f);
    f.friction = friction;
    qvBody_CreateFixture(b, f);
    return b;
  }

  // A dynamic box of the given half extent resting its centre at (x, y, z).
  qvHandle Box(uint16_t world, float x, float y, float z, float half = 10.0f, float density = 0.01f,
               float friction = 0.5f, qvVec orientation = qvVec_Set(0, 0, 0, 1)) {
    boxes_.emplace_back(new BoxData(qvVec_Set(half, half, half)));
    qvBodyDef def = BodyAt(x, y, z);
    def.orientation = orientation;
    const qvHandle b = qvBody_Create(world, def);
    qvFixtureDef f = PolytopeFixture(&boxes_.back()->data, density);
    f.friction = friction;
    qvBody_CreateFixture(b, f);
    return b;
  }

  qvHandle Ball(uint16_t world, float x, float y, float z, float radius, float restitution = 0.0f,
                float density = 0.01f) {
    const qvHandle b = qvBody_Create(world, BodyAt(x, y, z));
    qvFixtureDef f = SphereFixture(radius, qvVec_Zero(), density);
    f.restitution = restitution;
    qvBody_CreateFixture(b, f);
    return b;
  }

  static qvWorld* World(uint16_t w) { return qvWorld_Get(w); }

 private:
  std::vector<std::unique_ptr<BoxData>> ground_;
  std::vector<std::unique_ptr<BoxData>> boxes_;
};
