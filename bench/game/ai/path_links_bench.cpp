// A path-blocking door that moves every frame on a level-sized graph (8192
// nodes on a 128 x 64 grid of 64 units, each linked to its four
// neighbours): one disconnect pass per item, which gives back the links it
// cut the frame before, gathers the nodes within its reach and sweeps a
// standing actor's box along each of their links against the door. Beside
// it, the same door standing still and the reconnect alone.
// Run a Release build: ./game_ai_path_links_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include "bgame_test_env.h"
#include "game/ai/ai_entity.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/g_entity.h"
#include "path_graph_builder.h"

namespace {

constexpr int GRID_X = 128;
constexpr int GRID_Y = 64;
static_assert(GRID_X * GRID_Y == int(MAX_PATH_NODES));
constexpr float SPACING = 64.0f;

struct BenchWorld {
  BenchWorld() {
    BgTest_StartEngine();
    map.addFloor(0.0f, -512.0f, -512.0f, GRID_X * SPACING + 512.0f, GRID_Y * SPACING + 512.0f);
    map.install();
    PathGraphBuilder b;
    b.AddGrid(GRID_X, GRID_Y, SPACING);
    graph = b.Build("maps/bench.d3dbsp");
    Path_SetLevelData(graph.data());
    Path_ClearDisconnects();
    BadPlace_ClearAll();
    // A door 128 wide, 8 thick and 96 high, across the links between two
    // rows of nodes.
    door = G_InitEntity(40);
    door->contents = TEST_CONTENTS_SOLID;
    door->box = bounds{{0.0f, 0.0f, 48.0f}, {64.0f, 4.0f, 48.0f}};
    AI_GetEntityState(40)->flags |= AI_ENT_BLOCKS_PATHS;
  }
  void place(int64_t n) {
    door->currentOrigin[0] = float(n % (GRID_X - 8)) * SPACING + 256.0f + SPACING / 2;
    door->currentOrigin[1] = float((n / (GRID_X - 8)) % (GRID_Y - 8)) * SPACING + 256.0f + SPACING / 2;
    door->currentOrigin[2] = 0.0f;
  }
  TestMapBuilder map;
  PathGraph graph;
  GameEntity* door = nullptr;
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

// range(0): 1 the door moves one grid step every frame, 0 it stands.
void BM_DoorDisconnectPass(benchmark::State& state) {
  BenchWorld& w = world();
  int64_t n = 0;
  int64_t cut = 0;
  w.place(0);
  for (auto _ : state) {
    if (state.range(0)) w.place(n);
    Path_DisconnectEntityPaths(w.door);
    cut += Path_DisconnectRecordsInUse();
    ++n;
  }
  Path_ConnectEntityPaths(w.door);
  state.SetItemsProcessed(state.iterations());
  state.counters["links_cut"] = benchmark::Counter(double(cut) / double(n ? n : 1));
}
BENCHMARK(BM_DoorDisconnectPass)->Arg(1)->Arg(0);

// The reconnect alone: the ring of a pass returned and its links enabled.
void BM_DoorReconnect(benchmark::State& state) {
  BenchWorld& w = world();
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.place(n++);
    Path_DisconnectEntityPaths(w.door);
    state.ResumeTiming();
    Path_ConnectEntityPaths(w.door);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoorReconnect);

}  // namespace

BENCHMARK_MAIN();
