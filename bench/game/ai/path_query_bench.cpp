// Path node query costs on a level-sized graph: the 8192 nodes a level may
// hold on a 128 x 64 grid of 64 units, each linked to its four neighbours,
// over a flat floor. The radius
// search of a cover scan (256 units) and of a disconnect pass (512) through
// the kd-tree beside the node-by-node scan of the same data, and the
// nearest usable node from a point beside a node (accepted without a
// trace) and between nodes (one sight trace).
// Run a Release build: ./game_ai_path_query_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include "bgame_test_env.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "path_graph_builder.h"

namespace {

constexpr int GRID_X = 128;
constexpr int GRID_Y = 64;
static_assert(GRID_X * GRID_Y == int(MAX_PATH_NODES));
constexpr float SPACING = 64.0f;

struct BenchGraph {
  BenchGraph(bool trees) {
    PathGraphBuilder b;
    b.SetTrees(trees);
    b.AddGrid(GRID_X, GRID_Y, SPACING);
    graph = b.Build("maps/bench.d3dbsp");
  }
  PathGraph graph;
};

struct BenchWorld {
  BenchWorld() {
    BgTest_StartEngine();
    map.addFloor(0.0f, -512.0f, -512.0f, GRID_X * SPACING + 512.0f, GRID_Y * SPACING + 512.0f);
    map.install();
    Path_ClearDisconnects();
    BadPlace_ClearAll();
  }
  TestMapBuilder map;
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

PathGraph& graph(bool trees) {
  static BenchGraph withTrees(true);
  static BenchGraph nodeByNode(false);
  return trees ? withTrees.graph : nodeByNode.graph;
}

// One radius search per item; range(0) the radius, range(1) 1 for the tree.
void BM_NodesInRadius(benchmark::State& state) {
  world();
  Path_SetLevelData(graph(state.range(1) != 0).data());
  static PathNodeHit hits[512];
  const float radius = float(state.range(0));
  int64_t n = 0;
  int64_t found = 0;
  for (auto _ : state) {
    // Points spread over the grid, off the node spots.
    const float origin[3] = {float(n % 120) * 67.0f + 100.0f, float((n / 120) % 60) * 67.0f + 100.0f, 0.0f};
    found += Path_NodesInCylinder(origin, nullptr, radius, 80.0f, hits, 512, PATH_KINDS_ALL_BUT_ERROR);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["nodes"] = benchmark::Counter(double(found) / double(n ? n : 1));
}
BENCHMARK(BM_NodesInRadius)->Args({256, 1})->Args({256, 0})->Args({512, 1})->Args({512, 0});

// One nearest-node search per item: range(0) 0 beside a node (quick
// accept), 1 between four nodes (a sight trace).
void BM_NearestNode(benchmark::State& state) {
  world();
  Path_SetLevelData(graph(true).data());
  const float offset = state.range(0) ? SPACING / 2 : 4.0f;
  int64_t n = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const float at[3] = {float(n % (GRID_X - 8)) * SPACING + offset,
                         float((n / (GRID_X - 8)) % (GRID_Y - 4)) * SPACING + offset, 0.0f};
    found += Path_NearestNodeFromPoint(at, PATH_TRACE_MASK, nullptr) != nullptr;
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = benchmark::Counter(double(found) / double(n ? n : 1));
}
BENCHMARK(BM_NearestNode)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
