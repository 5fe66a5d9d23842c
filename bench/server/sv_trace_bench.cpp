// SV_Trace through the entity sectors against the loop over every entity
// that the game's traces used before: 1000 linked actors, props and
// turned boxes over a 8192-unit floor, rays and capsule sweeps of random
// direction and up to 1024 units long, each answered the same way by both.
// Run a Release build: ./server_trace_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <vector>

#include "bgame/bg_trace.h"
#include "collision/cm_public.h"
#include "game/g_entity.h"
#include "server/sv_world.h"
#include "test_map_builder.h"

namespace {

constexpr float WORLD_HALF = 4096.0f;
constexpr int32_t ENTITY_COUNT = 1000;
// The entities take indices 64 to 1063; loopTrace walks the same range, so both constants must
// change for the two together.
constexpr int32_t FIRST_ENTITY = 64;
constexpr int32_t SEGMENT_COUNT = 4096;
constexpr uint32_t MASK = 0x2000001;

// A repeatable generator: the fixed seed gives the same world and segments on each run.
struct Rng {
  uint32_t state;
  float next(float lo, float hi) {
    // The top 24 bits fit a float exactly and scale to a fraction below 1. From seed 91 the first
    // state is 1165375998, the fraction about 0.2713, and the first half width drawn from 8 to 32
    // about 14.51.
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
  }
};

struct Segment {
  float start[3];
  float end[3];
};

struct World {
  TestMapBuilder builder;
  std::vector<Segment> segments;

  World() {
    CmTest_StartEngine();
    G_InitEntities();
    builder.addFloor(0.0f, -WORLD_HALF, -WORLD_HALF, WORLD_HALF, WORLD_HALF);
    builder.install();
    // The sectors are cleared once the map is installed and before the first SV_LinkEntity, since
    // clearing later would drop the links.
    CM_ClearWorld();
    Rng rng{91};
    for (int32_t n = 0; n < ENTITY_COUNT; ++n) {
      GameEntity* ent = G_InitEntity(uint32_t(FIRST_ENTITY + n));
      ent->contents = n % 4 ? 0x2000000u : CONTENTS_SOLID;
      ent->solid = SOLID_BOX;
      const float half = rng.next(8.0f, 32.0f);
      ent->box = {{0.0f, 0.0f, 36.0f}, {half, half, rng.next(16.0f, 36.0f)}};
      // The 64-unit margin keeps a box over the floor even when turned: a half width of 32 reaches
      // at most about 45 units at its corners.
      ent->currentOrigin[0] = rng.next(-WORLD_HALF + 64.0f, WORLD_HALF - 64.0f);
      ent->currentOrigin[1] = rng.next(-WORLD_HALF + 64.0f, WORLD_HALF - 64.0f);
      // A number is drawn only for each fifth entity, so changing this ratio shifts all later
      // draws and with them the world and the segments.
      ent->currentAngles[1] = n % 5 == 0 ? rng.next(0.0f, 360.0f) : 0.0f;
      // Linked last, after the contents, box, origin and angles are set.
      SV_LinkEntity(ent);
    }
    for (int32_t i = 0; i < SEGMENT_COUNT; ++i) {
      Segment s;
      s.start[0] = rng.next(-WORLD_HALF, WORLD_HALF);
      s.start[1] = rng.next(-WORLD_HALF, WORLD_HALF);
      s.start[2] = rng.next(8.0f, 80.0f);
      for (int a = 0; a < 2; ++a) s.end[a] = s.start[a] + rng.next(-1024.0f, 1024.0f);
      s.end[2] = rng.next(8.0f, 80.0f);
      segments.push_back(s);
    }
  }
};

// Built on the first call and shared by the four benchmarks, so they trace the same segments
// through the same entities. It is never deleted, so no teardown runs at exit.
World& world() {
  static World* w = new World;
  return *w;
}

const bounds POINT = {};
const bounds CAPSULE = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};
const int32_t NO_PASS[2] = {int32_t(ENTITYNUM_NONE), int32_t(ENTITYNUM_NONE)};

// What the game's traces did before: the world, then every entity in turn.
void loopTrace(TraceResult* results, const Segment& s, const bounds* shape) {
  // BG_TraceWorld comes first: the entity clips below carry on with the same sweep and results.
  BgTraceSweep sweep;
  BG_TraceWorld(&sweep, results, s.start, s.end, shape, MASK, nullptr);
  for (int32_t n = 0; n < ENTITY_COUNT; ++n) {
    const GameEntity* ent = G_GetEntity(uint32_t(FIRST_ENTITY + n));
    if (!ent->inUse || !(ent->contents & MASK)) continue;
    BG_ClipTraceToEntityCapsule(&sweep, results, ent->number, ent->currentOrigin, ent->currentAngles, &ent->box,
                                ent->contents);
  }
}

void run(benchmark::State& state, const bounds* shape, bool sectors) {
  // Fetched before the loop, so building the world is not timed.
  World& w = world();
  size_t i = 0;
  for (auto _ : state) {
    // The index wraps after 4096 segments, and each run starts again from segment 0.
    const Segment& s = w.segments[i++ % w.segments.size()];
    TraceResult r;
    if (sectors)
      SV_Trace(&r, s.start, s.end, shape, NO_PASS, MASK, 0, 0, 0, 0);
    else
      loopTrace(&r, s, shape);
    benchmark::DoNotOptimize(r.fraction);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SV_TraceRay(benchmark::State& state) { run(state, &POINT, true); }
void BM_EntityLoopRay(benchmark::State& state) { run(state, &POINT, false); }
void BM_SV_TraceCapsule(benchmark::State& state) { run(state, &CAPSULE, true); }
void BM_EntityLoopCapsule(benchmark::State& state) { run(state, &CAPSULE, false); }

BENCHMARK(BM_SV_TraceRay);
BENCHMARK(BM_EntityLoopRay);
BENCHMARK(BM_SV_TraceCapsule);
BENCHMARK(BM_EntityLoopCapsule);

}  // namespace

BENCHMARK_MAIN();
