// Bodies as the engine makes and removes them: creation with one box
// fixture (shape, proxy, mass) and destruction of the oldest, in a world
// that keeps 1000 bodies alive, so slots, generations and proxies are
// reused as in play.
// Run a Release build: ./q7_physics_body_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "physics/library/qv_body.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_world.h"

namespace {

constexpr int32_t LIVE = 1000;

qvWorldDef worldDef() {
  qvWorldDef d;
  std::memset(&d, 0, sizeof(d));
  d.gravity = qvVec_Set(0, 0, -386.0f);
  d.bodyCapacity = 1600;
  d.fixtureCapacity = 3200;
  d.convexContactCapacity = 1024;
  d.meshContactCapacity = 256;
  for (uint32_t& c : d.jointCapacities) c = 64;
  d.stackBytes = 1 << 20;
  d.stackEntries = 64;
  d.treeNodeCapacity = 4096;
  d.moveBufferCapacity = 1024;
  d.pairBufferCapacity = 1024;
  return d;
}

qvBodyDef bodyDef(int32_t i) {
  qvBodyDef d;
  std::memset(&d, 0, sizeof(d));
  d.position = qvVec_Set(static_cast<float>(i % 40) * 20.0f, static_cast<float>((i / 40) % 40) * 20.0f, 10.0f);
  d.orientation = qvVec_Set(0, 0, 0, 1);
  d.inertiaScale = 1.0f;
  d.gravityScale = 1.0f;
  d.sleepingAllowed = 1;
  d.active = 1;
  return d;
}

void BM_CreateAndDestroyBodies(benchmark::State& state) {
  const uint16_t world = qvWorld_Create(worldDef());
  qvPolytopeData box;
  qvPolytopeData_Init(&box);
  qvPolytopeData_SetBoxIdentity(&box, qvVec_Set(4, 4, 4));
  qvFixtureDef fixture;
  std::memset(&fixture, 0, sizeof(fixture));
  fixture.friction = 0.5f;
  fixture.density = 0.01f;
  fixture.filter = {1, 0xFFFFFFFFu, 0};
  fixture.seekPairs = 1;
  fixture.updateMass = 1;
  fixture.shapeType = QV_FIXTURE_POLYTOPE;
  fixture.polytope = {&box, qvTransform_Identity(), 1.0f, 1};

  std::vector<qvHandle> ring(LIVE, QV_NULL_HANDLE);
  int32_t next = 0, made = 0;
  for (auto _ : state) {
    qvBody_Destroy(ring[next]);
    const qvHandle b = qvBody_Create(world, bodyDef(made++));
    qvBody_CreateFixture(b, fixture);
    ring[next] = b;
    next = (next + 1) % LIVE;
    // The move buffer is the step's to empty; keep it from growing here.
    if (qvWorld* w = qvWorld_Get(world); w->broadPhase.moveCount > 512) w->broadPhase.moveCount = 0;
  }
  state.counters["bodies_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  qvWorld_Destroy(world);
  qvPolytopeData_Clear(&box);
}

BENCHMARK(BM_CreateAndDestroyBodies);

}  // namespace

BENCHMARK_MAIN();
