// Path search costs: Path_FindPath corner to corner over the 8192 nodes a
// level may hold (a 128 x 64 grid of 64 units, four neighbours each) and
// between far nodes of a 2000-node map-like graph (nodes scattered over
// 4096 x 4096 units, linked to the neighbours within 200 units). Counters:
// searches and nodes expanded per second.
// Run a Release build: ./game_ai_path_search_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bgame_test_env.h"
#include "core/memory/scratch_stack.h"
#include "game/ai/actor.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_path.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/path_search.h"
#include "game/ai/path_trace.h"
#include "test_map_builder.h"
#include "path_graph_builder.h"

namespace {

constexpr int GRID_X = 128;
constexpr int GRID_Y = 64;
static_assert(GRID_X * GRID_Y == int(MAX_PATH_NODES));
constexpr float SPACING = 64.0f;

struct BenchWorld {
  BenchWorld() {
    BgTest_StartEngine();
    ScratchStack_Init();
    Path_ClearDisconnects();
    BadPlace_ClearAll();
    PathGraphBuilder g;
    g.AddGrid(GRID_X, GRID_Y, SPACING);
    grid = g.Build("maps/bench_grid.d3dbsp");

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(0.0f, 4096.0f);
    PathGraphBuilder m;
    std::vector<std::pair<float, float>> p;
    for (int i = 0; i < 2000; ++i) {
      p.emplace_back(pos(rng), pos(rng));
      m.AddNode(i % 7 == 0 ? NODE_COVER_STAND : NODE_PATH, p.back().first, p.back().second, 0, 0,
                i % 53 == 0 ? 0x20 : 0);
    }
    for (uint16_t i = 0; i < 2000; ++i)
      for (uint16_t j = uint16_t(i + 1); j < 2000; ++j)
        if (std::hypot(p[i].first - p[j].first, p[i].second - p[j].second) < 200.0f) m.LinkBoth(i, j);
    mapLike = m.Build("maps/bench_map.d3dbsp");
    // The far pair: the nodes nearest two opposite corners.
    auto nearest = [&](float x, float y) {
      uint16_t best = 0;
      float bd = 1e30f;
      for (uint16_t i = 0; i < 2000; ++i) {
        const float d = std::hypot(p[i].first - x, p[i].second - y);
        if (d < bd) {
          bd = d;
          best = i;
        }
      }
      return best;
    };
    mapFrom = nearest(0, 0);
    mapTo = nearest(4096, 4096);

    // The walk tests' map: a floor with a row of 9-unit steps.
    map.addFloor(0.0f, -512.0f, -512.0f, 4096.0f, 4096.0f);
    for (int i = 0; i < 8; ++i) map.addStep(float(i) * 9.0f, 9.0f, 64.0f + float(i) * 32.0f, 256.0f, 4096.0f, 512.0f);
    map.install();
  }
  TestMapBuilder map;
  PathGraph grid;
  PathGraph mapLike;
  uint16_t mapFrom = 0, mapTo = 0;
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

void runSearches(benchmark::State& state, PathGraph& graph, uint16_t from, uint16_t to) {
  Path_SetLevelData(graph.data());
  ActorPath path;
  Path_Init(&path);
  path.team = 1;
  path.pathrandompercent = uint8_t(state.range(0));
  float start[3], goal[3];
  Path_GetNodeOrigin(Path_NodeByIndex(from), start);
  Path_GetNodeOrigin(Path_NodeByIndex(to), goal);
  const uint64_t expandedBefore = Path_ExpandedNodeCount();
  int64_t found = 0;
  for (auto _ : state) {
    PathSearchRequest r;
    Path_ClearRequest(&r);
    r.path = &path;
    r.startPos = start;
    r.goalPos = goal;
    r.startNode = Path_NodeByIndex(from);
    r.goalNode = Path_NodeByIndex(to);
    r.jumpFactor = 1.0f;
    r.useChokepoints = 1;
    // Without a lookahead area the build does not trace (no map here).
    path.areaBudget = 0.0f;
    found += Path_FindPath(&r);
    Path_Clear(&path);
  }
  const double expanded = double(Path_ExpandedNodeCount() - expandedBefore);
  state.SetItemsProcessed(state.iterations());
  state.counters["searches/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["expanded/s"] = benchmark::Counter(expanded, benchmark::Counter::kIsRate);
  state.counters["expanded/search"] = benchmark::Counter(expanded / double(state.iterations()));
  state.counters["found"] = benchmark::Counter(double(found) / double(state.iterations()));
  Path_SetLevelData(nullptr);
}

// range(0): pathrandompercent (0: no random costs).
void BM_FindPathGridCornerToCorner(benchmark::State& state) {
  BenchWorld& w = world();
  runSearches(state, w.grid, 0, uint16_t(GRID_X * GRID_Y - 1));
}
BENCHMARK(BM_FindPathGridCornerToCorner)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_FindPathMapLike(benchmark::State& state) {
  BenchWorld& w = world();
  runSearches(state, w.mapLike, w.mapFrom, w.mapTo);
}
BENCHMARK(BM_FindPathMapLike)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

// One walk test per item over the world (no game entities are linked
// here): range(0) 0 on the flat floor, 1 up the steps.
void BM_TraceMove(benchmark::State& state) {
  world();
  const bool steps = state.range(0) != 0;
  const float from[3] = {0.0f, steps ? 384.0f : 0.0f, 0.0f};
  const float to[3] = {256.0f, steps ? 384.0f : 0.0f, steps ? 63.0f : 0.0f};
  int64_t passed = 0;
  for (auto _ : state) {
    float end[3];
    uint8_t stairs = 0;
    passed += Path_TraceMove(from, to, 3999, 0x820011u, end, PATH_WALK_STEP, true, false, &stairs, 0);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["passed"] = benchmark::Counter(double(passed) / double(state.iterations()));
}
BENCHMARK(BM_TraceMove)->Arg(0)->Arg(1);

// One frame of an actor body's movement per item, beside the walk test
// above over the same world: range(0) 0 resting (the settled shortcut), 1
// walking 8 units a frame on the flat floor, 2 walking up the 9-unit steps
// (the body is put back at the foot every 24 frames).
void BM_ActorPhysMove(benchmark::State& state) {
  world();
  const int64_t mode = state.range(0);
  ActorMotion m{};
  const float start[3] = {0.0f, mode == 2 ? 384.0f : 0.0f, 0.0f};
  auto reset = [&] {
    std::memcpy(m.pos, start, sizeof(m.pos));
    std::memset(m.velocity, 0, sizeof(m.velocity));
    m.groundEntNum = uint16_t(ENTITYNUM_WORLD);
    m.forcedGroundEntNum = uint16_t(ENTITYNUM_NONE);
    m.entnum = uint16_t(ENTITYNUM_NONE);
    m.isAlive = 1;
    m.gravity = 800.0f;
    m.frameMsec = 50;
    m.up[2] = 1.0f;
    m.boxMid[2] = 36.0f;
    m.boxHalf[0] = m.boxHalf[1] = 15.0f;
    m.boxHalf[2] = 36.0f;
    m.contentMask = ACTOR_DEFAULT_PATH_CONTENTS;
    m.motionKind = ACTOR_MOTION_WALK_STEPS;
    m.prevanimdelta[0] = mode == 0 ? 0.0f : 8.0f;
  };
  reset();
  int32_t frames = 0;
  int64_t ok = 0;
  for (auto _ : state) {
    ok += ActorPhys_Move(&m, ACTOR_STEP_CHOOSE);
    if (mode != 0 && ++frames == 24) {
      frames = 0;
      reset();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ok"] = benchmark::Counter(double(ok) / double(state.iterations()));
}
BENCHMARK(BM_ActorPhysMove)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
