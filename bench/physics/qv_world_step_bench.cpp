// The world step on a pyramid of 210 boxes (a base of 20) resting on static
// ground: steps per second with the whole pyramid awake, heap blocks taken
// per step in that steady state, the simulated time until the pyramid
// sleeps and how far its boxes drift in ten seconds. When Bullet is found at
// configure time the same scene (in metres) runs in it in the same process,
// with the same time step and velocity iterations.
// Run a Release build: ./q7_physics_world_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/library/qv_body.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_polytope_builders.h"
#include "bench_ratio.h"
#include "physics/library/qv_world.h"
#include "qv_pyramid.h"

namespace {

std::atomic<int64_t> heapBlocks{0};

void* countingAlloc(int32_t size, int32_t alignment) {
  heapBlocks.fetch_add(1, std::memory_order_relaxed);
  const size_t align = alignment < 16 ? 16 : static_cast<size_t>(alignment);
  return std::aligned_alloc(align, (static_cast<size_t>(size) + align - 1) & ~(align - 1));
}
void countingFree(void* p) { std::free(p); }

// Inches: a box of half extent 10 comes to rest on the two polytope skins.
constexpr float HALF = 10.0f;
constexpr float REST = HALF + 2.0f * QV_POLYTOPE_RADIUS - 0.19685039f;
constexpr float LAYER = HALF + REST;  // centre to centre between resting layers
constexpr float GAP = 1.0f;
constexpr float METRES_PER_INCH = 0.0254f;

struct Point {
  float x, y, z;
};

class QvPyramid {
 public:
  QvPyramid(bool sleeping, int32_t iterations) : iterations_(iterations) {
    qvWorldDef d;
    std::memset(&d, 0, sizeof(d));
    d.gravity = qvVec_Set(0, 0, -PYRAMID_GRAVITY / METRES_PER_INCH);
    d.bodyCapacity = 256;
    d.fixtureCapacity = 256;
    d.convexContactCapacity = 2048;
    d.meshContactCapacity = 16;
    for (uint32_t& c : d.jointCapacities) c = 4;
    d.stackBytes = 4 << 20;
    d.stackEntries = 1024;
    d.treeNodeCapacity = 1024;
    d.moveBufferCapacity = 512;
    d.pairBufferCapacity = 4096;
    world_ = qvWorld_Create(d);
    qvWorld_SetSleepingAllowed(world_, sleeping ? 1 : 0);
    qvPolytopeData_Init(&box_);
    qvPolytopeData_SetBoxIdentity(&box_, qvVec_Set(HALF, HALF, HALF));
    qvPolytopeData_Init(&ground_);
    qvPolytopeData_SetBoxIdentity(&ground_, qvVec_Set(2000, 2000, 10));

    qvBodyDef g = bodyDef(0, 0, -10, QV_BODY_STATIC);
    qvBody_CreateFixture(qvBody_Create(world_, g), fixture(&ground_, 0.0f));
    for (const PyramidBox& p : PyramidLayout(PYRAMID_BASE)) {
      const float x = p.x * (2.0f * HALF + GAP);
      const float z = REST + static_cast<float>(p.row) * LAYER;
      const qvHandle b = qvBody_Create(world_, bodyDef(x, 0, z, QV_BODY_DYNAMIC));
      qvBody_CreateFixture(b, fixture(&box_, 0.01f));
      bodies_.push_back(b);
      const qvVec at = qvBody_GetPosition(b);
      start_.push_back({qvVec_X(at), qvVec_Y(at), qvVec_Z(at)});
    }
  }
  ~QvPyramid() {
    qvWorld_Destroy(world_);
    qvPolytopeData_Clear(&box_);
    qvPolytopeData_Clear(&ground_);
  }
  QvPyramid(const QvPyramid&) = delete;
  QvPyramid& operator=(const QvPyramid&) = delete;

  void Step() { qvWorld_Step(world_, PYRAMID_STEP, iterations_, PYRAMID_POSITION_ITERATIONS, 1); }
  bool Asleep() const {
    for (qvHandle b : bodies_)
      if (!qvBody_IsAsleep(b)) return false;
    return true;
  }
  // The largest distance any box moved from where it started, in metres.
  float Drift() const {
    float worst = 0.0f;
    for (size_t i = 0; i < bodies_.size(); ++i) {
      const qvVec from = qvVec_Set(start_[i].x, start_[i].y, start_[i].z);
      const float d = std::sqrt(qvVec_LengthSq3f(qvVec_Sub(qvBody_GetPosition(bodies_[i]), from)));
      worst = d > worst ? d : worst;
    }
    return worst * METRES_PER_INCH;
  }

 private:
  static qvBodyDef bodyDef(float x, float y, float z, int32_t kind) {
    qvBodyDef d;
    std::memset(&d, 0, sizeof(d));
    d.position = qvVec_Set(x, y, z);
    d.orientation = qvVec_Set(0, 0, 0, 1);
    d.kind = kind;
    d.inertiaScale = 1.0f;
    d.gravityScale = 1.0f;
    d.sleepingAllowed = 1;
    d.active = 1;
    return d;
  }
  static qvFixtureDef fixture(const qvPolytopeData* data, float density) {
    qvFixtureDef f;
    std::memset(&f, 0, sizeof(f));
    f.friction = PYRAMID_FRICTION;
    f.density = density;
    f.filter = {1, 0xFFFFFFFFu, 0};
    f.seekPairs = 1;
    f.updateMass = 1;
    f.shapeType = QV_FIXTURE_POLYTOPE;
    f.polytope = {data, qvTransform_Identity(), 1.0f, 1};
    return f;
  }

  int32_t iterations_;
  uint16_t world_;
  qvPolytopeData box_;
  qvPolytopeData ground_;
  std::vector<qvHandle> bodies_;
  std::vector<Point> start_;
};

void BM_QuillonPyramidStep(benchmark::State& state) {
  qvSetAllocator(&countingAlloc, &countingFree);
  {
    QvPyramid scene(false, static_cast<int32_t>(state.range(0)));
    for (int32_t i = 0; i < PYRAMID_WARM_UP_STEPS; ++i) scene.Step();
    const int64_t before = heapBlocks.load();
    for (auto _ : state) scene.Step();
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    state.counters["heap_blocks_per_step"] =
        static_cast<double>(heapBlocks.load() - before) / static_cast<double>(state.iterations());
  }
  qvSetAllocator(nullptr, nullptr);
}
BENCHMARK(BM_QuillonPyramidStep)->Arg(PYRAMID_VELOCITY_ITERATIONS)->Arg(PYRAMID_MORE_ITERATIONS)->Unit(benchmark::kMillisecond);

void BM_QuillonPyramidSettle(benchmark::State& state) {
  for (auto _ : state) {
    float sleptAfter = -1.0f, drift = 0.0f;
    {
      QvPyramid scene(true, static_cast<int32_t>(state.range(0)));
      for (int32_t i = 1; i <= PYRAMID_SETTLE_STEPS && sleptAfter < 0.0f; ++i) {
        scene.Step();
        if (scene.Asleep()) sleptAfter = static_cast<float>(i) * PYRAMID_STEP;
      }
    }
    {
      QvPyramid scene(false, static_cast<int32_t>(state.range(0)));
      for (int32_t i = 0; i < PYRAMID_DRIFT_STEPS; ++i) scene.Step();
      drift = scene.Drift();
    }
    state.counters["sleep_s"] = sleptAfter;
    state.counters["drift_10s_mm"] = drift * 1000.0f;
  }
}
BENCHMARK(BM_QuillonPyramidSettle)->Arg(PYRAMID_VELOCITY_ITERATIONS)->Arg(PYRAMID_MORE_ITERATIONS)->Iterations(1)->Unit(benchmark::kMillisecond);

// Bullet's runs are absent from builds without it: those pairs print as not
// run.
constexpr BenchRatioPair PAIRS[] = {
    {"pyramid step, 8 velocity iterations, vs Bullet", "BM_QuillonPyramidStep/8", "BM_BulletPyramidStep/8",
     BENCH_RATIO_TIME},
    {"pyramid step, 20 velocity iterations, vs Bullet", "BM_QuillonPyramidStep/20", "BM_BulletPyramidStep/20",
     BENCH_RATIO_TIME},
};

}  // namespace

int main(int argc, char** argv) { return BenchRatio_Run(argc, argv, PAIRS, std::size(PAIRS)); }
