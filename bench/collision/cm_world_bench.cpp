// The entity sectors under a server's load: random entities over an
// 8192-unit world, relinked as they move, with area queries of several
// sizes and the server's entity walks along random segments (the server's
// per-entity routines are the test recorder's, which answer at once).
// Run a Release build: ./collision_world_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "collision/cm_public.h"
#include "cm_walk_recorder.h"
#include "test_map_builder.h"

namespace {

constexpr float WORLD_HALF = 4096.0f;
constexpr int QUERY_COUNT = 4096;

struct Rng {
  uint32_t state;
  float next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
  }
};

struct WorldSetup {
  TestMapBuilder builder;
  Rng rng{77};
  int linked = 0;

  WorldSetup() {
    CmTest_StartEngine();
    CmTest_InstallWalkRecorder();
    builder.addFloor(0.0f, -WORLD_HALF, -WORLD_HALF, WORLD_HALF, WORLD_HALF);
    builder.install();
    CM_ClearWorld();
  }
  // Actors, items and a few large triggers, as a busy level has them.
  void place(uint16_t e) {
    const bool trigger = e % 20 == 0;
    const float size = trigger ? rng.next(64.0f, 512.0f) : rng.next(8.0f, 32.0f);
    const float x = rng.next(-WORLD_HALF + size, WORLD_HALF - size), y = rng.next(-WORLD_HALF + size, WORLD_HALF - size);
    const float mins[3] = {x - size, y - size, 0.0f}, maxs[3] = {x + size, y + size, trigger ? 256.0f : 72.0f};
    CmTest_LinkEntity(e, mins, maxs, trigger ? TEST_CONTENTS_TRIGGER : 0x2000000u,
                      trigger ? TEST_CONTENTS_TRIGGER : 0xFFFFFFFFu);
  }
  void populate(int count) {
    for (int e = linked; e < count; ++e) place(uint16_t(e));
    for (int e = count; e < linked; ++e) CmTest_UnlinkEntity(uint16_t(e));
    linked = count;
  }
};

WorldSetup& world() {
  static WorldSetup* w = new WorldSetup;
  return *w;
}

void BM_AreaEntities(benchmark::State& state) {
  WorldSetup& w = world();
  w.populate(int(state.range(0)));
  const float half = float(state.range(1));
  std::vector<CmBounds> boxes(QUERY_COUNT);
  for (CmBounds& b : boxes) b = {{w.rng.next(-WORLD_HALF, WORLD_HALF), w.rng.next(-WORLD_HALF, WORLD_HALF), 36.0f},
                                 {half, half, 64.0f}};
  uint16_t list[1024];
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    found += CM_AreaEntities(&boxes[i++ % boxes.size()], list, 1024, 0x2000000u | TEST_CONTENTS_TRIGGER);
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = benchmark::Counter(double(found) / double(state.iterations()));
}

// One entity moved a little and linked again, as every moving entity is
// each server frame.
void BM_RelinkMovingEntity(benchmark::State& state) {
  WorldSetup& w = world();
  w.populate(int(state.range(0)));
  uint16_t e = 0;
  for (auto _ : state) {
    e = uint16_t((e + 7) % w.linked);
    const CmSectorLink* link = CM_GetEntityLink(e);
    const float dx = w.rng.next(-8.0f, 8.0f), dy = w.rng.next(-8.0f, 8.0f);
    float mins[3] = {link->mins[0] + dx, link->mins[1] + dy, 0.0f}, maxs[3] = {link->maxs[0] + dx, link->maxs[1] + dy, 72.0f};
    for (int k = 0; k < 2; ++k)
      if (mins[k] < -WORLD_HALF || maxs[k] > WORLD_HALF) {
        mins[k] -= 2.0f * (k ? dy : dx);
        maxs[k] -= 2.0f * (k ? dy : dx);
      }
    CmTest_LinkEntity(e, mins, maxs, 0x2000000u, link->contents ? link->contents : 0xFFFFFFFFu);
  }
  state.SetItemsProcessed(state.iterations());
}

struct Segment {
  float start[4], end[4];
};
std::vector<Segment> segments(Rng& rng, float length) {
  std::vector<Segment> out(QUERY_COUNT);
  for (Segment& s : out) {
    const float a = rng.next(0.0f, 6.2831853f);
    s.start[0] = rng.next(-WORLD_HALF, WORLD_HALF);
    s.start[1] = rng.next(-WORLD_HALF, WORLD_HALF);
    s.start[2] = 40.0f;
    s.start[3] = 0.0f;
    s.end[0] = s.start[0] + length * std::cos(a);
    s.end[1] = s.start[1] + length * std::sin(a);
    s.end[2] = 40.0f;
    s.end[3] = 1.0f;
  }
  return out;
}

void BM_ClipMoveToEntities(benchmark::State& state) {
  WorldSetup& w = world();
  w.populate(int(state.range(0)));
  const std::vector<Segment> segs = segments(w.rng, float(state.range(1)));
  size_t i = 0;
  for (auto _ : state) {
    const Segment& s = segs[i++ % segs.size()];
    const CmMoveClip clip = {{s.start[0], s.start[1], s.start[2], s.start[3]},
                             {s.end[0], s.end[1], s.end[2], s.end[3]},
                             {15.0f, 15.0f, 36.0f},
                             0x2000000u,
                             nullptr};
    TraceResult r;
    CM_ClearTraceResult(&r, nullptr);
    CM_ClipMoveToEntities(&clip, &r);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PointSightTraceToEntities(benchmark::State& state) {
  WorldSetup& w = world();
  w.populate(int(state.range(0)));
  const std::vector<Segment> segs = segments(w.rng, float(state.range(1)));
  size_t i = 0;
  for (auto _ : state) {
    const Segment& s = segs[i++ % segs.size()];
    const CmPointTrace trace = {{s.start[0], s.start[1], s.start[2], s.start[3]},
                                {s.end[0], s.end[1], s.end[2], s.end[3]},
                                0x2000000u,
                                0,
                                nullptr};
    benchmark::DoNotOptimize(CM_PointSightTraceToEntities(&trace));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_AreaEntities)->ArgsProduct({{256, 1000, 3000}, {64, 256, 1024}});
BENCHMARK(BM_RelinkMovingEntity)->Arg(1000)->Arg(3000);
BENCHMARK(BM_ClipMoveToEntities)->ArgsProduct({{1000, 3000}, {64, 1024}});
BENCHMARK(BM_PointSightTraceToEntities)->ArgsProduct({{1000, 3000}, {1024, 4096}});

}  // namespace

BENCHMARK_MAIN();
