// One server frame of the built-in test level in the started engine: the
// main thread's server step (SV_Frame) to the snapshot the client takes
// (SV_WaitForSnapshot), and the game frame the server thread then runs, with
// the player walking forward, 32 boxes in the server's physics world (a
// stack of them kept tumbling) and 16 level threads that wait one game
// frame after another. The counters give each game-frame stage's
// share of the game frame's time. Wall time is the measure: the work is
// split between the main thread and the server thread.
//
// The level-scale case runs a writer-made level of the same engine: 32
// actors on an 8 by 8 grid of path nodes, thinking every frame and each
// given a new goal node across the grid once a second (a path search every
// frame or two), beside 64 boxes in the server's physics world kept falling.
// Run a Release build: ./server_frame_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "bgame/bg_player_state.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/path_node.h"
#include "game/g_entity.h"
#include "path_graph_builder.h"
#include "test_map_builder.h"
#include "client/cl_server_standin.h"
#include "core/common/test_env.h"
#include "core/commands/cmd.h"
#include "database/records/db_records.h"
#include "game/g_frame.h"
#include "level_writer.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_vm.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

// Nanoseconds per stage, summed on the server thread (real time: the
// engine's own clocks are virtual here). The last stage's own time is not
// split out: nothing marks its end.
std::atomic<uint64_t> g_stageTicks[G_FRAME_STAGE_COUNT];
std::atomic<int32_t> g_framesDone{0};
uint64_t g_stageStart;
int32_t g_stage = -1;

void traceStage(int32_t stage, const char*) {
  if (!Sys_IsServerThread()) return;
  const uint64_t now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  if (g_stage >= 0 && stage != 0) g_stageTicks[g_stage].fetch_add(now - g_stageStart);
  g_stage = stage;
  g_stageStart = now;
  if (stage == G_FRAME_STAGE_COUNT - 1) g_framesDone.fetch_add(1);
}

constexpr int32_t BOX_COUNT = 32;
constexpr int32_t WAITING_THREADS = 16;
constexpr float BOX_HALF = 8.0f;

PhysPreset g_boxPreset;
std::vector<PhysObjHandle> g_boxes;
int32_t g_boxCount = BOX_COUNT;

// The boxes stand in columns of four away from the player's walk; each
// column is dropped again from its height when it has come to rest, so the
// physics step always has bodies in motion.
void dropBoxes() {
  const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float still[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < g_boxCount; ++i) {
    const float origin[3] = {-200.0f + 48.0f * float((i / 4) % 8), 300.0f + 48.0f * float(i / 32),
                             40.0f + 20.0f * float(i % 4)};
    if (g_boxes.size() < static_cast<size_t>(g_boxCount)) {
      const PhysObjHandle h = Phys_ObjCreate(PHYS_ID_SERVER, origin, identity, still, &g_boxPreset);
      const PhysBounds bounds = {{0.0f, 0.0f, 0.0f}, {BOX_HALF, BOX_HALF, BOX_HALF}};
      Phys_ObjAddBox(PHYS_ID_SERVER, h, &bounds, false);
      g_boxes.push_back(h);
    } else if (Phys_ObjIsAsleep(PHYS_ID_SERVER, g_boxes[static_cast<size_t>(i)])) {
      Phys_ObjSetPosition(PHYS_ID_SERVER, g_boxes[static_cast<size_t>(i)], origin);
      Phys_ObjSetAsleep(PHYS_ID_SERVER, g_boxes[static_cast<size_t>(i)], false);
    }
  }
}

// The level's own script starts them on request: a second script load in a
// running level would install a program without the level's other files,
// and the handles the level keeps (its actors' scripts) would name nothing.
void startWaitingThreads() {
  static_assert(WAITING_THREADS == TEST_LEVEL_WAITERS, "the level starts them all at once");
  const auto asked = [] { return std::string(Dvar_GetStringByName(TEST_LEVEL_WAITERS_DVAR)) == "1"; };
  Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_WAITERS_DVAR + " 1\n").c_str());
  for (int32_t i = 0; i < 8 && asked(); ++i) {
    ShimClock_AdvanceMs(50);
    SV_Frame(50);
    if (SV_IsFrameInProgress()) SV_WaitForSnapshot();
    SV_WaitServer();
  }
  if (asked()) std::abort();
}

// The engine, started once for both levels.
struct BenchEngine {
  TestInstallFolder install;
  TestConsoleInput console;
  BenchEngine() {
    TestStartEngine();
    TestLevel_LoadCommonZone(install.path());
    G_SetFrameStageTrace(traceStage);
    g_boxPreset.type = 3;
    g_boxPreset.mass = 10.0f;
    g_boxPreset.friction = 0.5f;
    g_boxPreset.contents = 0xFFFFFFFFu;
    g_boxPreset.bulletForceScale = 1.0f;
  }
};
BenchEngine& engine() {
  static BenchEngine e;
  return e;
}

enum class Level { NONE, TEST_LEVEL, ACTORS };
Level g_level = Level::NONE;

void useTestLevel() {
  if (g_level == Level::TEST_LEVEL) return;
  engine();
  Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
  SV_WaitServer();
  g_boxes.clear();
  g_boxCount = BOX_COUNT;
  dropBoxes();
  startWaitingThreads();
  g_level = Level::TEST_LEVEL;
}

// ---- the level-scale case ----

constexpr int32_t ACTOR_COUNT = 32;
constexpr int32_t ACTOR_BOX_COUNT = 64;
constexpr int32_t GRID = 8;
constexpr float GRID_STEP = 160.0f;
constexpr float GRID_ORIGIN = -560.0f;

std::vector<Actor*> g_actors;
uint32_t g_goalSeed = 1;

float gridAt(int32_t i) { return GRID_ORIGIN + GRID_STEP * float(i); }

// A goal node on the far side of the grid from where the actor stands.
void giveNewGoal(Actor* actor) {
  g_goalSeed = g_goalSeed * 1664525u + 1013904223u;
  const int32_t node = int32_t((g_goalSeed >> 8) % uint32_t(GRID * GRID));
  actor->scriptGoal.node = Path_NodeByIndex(uint32_t(node));
  actor->scriptGoal.radius = 16.0f;
}

void useActorLevel() {
  if (g_level == Level::ACTORS) return;
  static TestMapBuilder map;
  static PathGraphBuilder graph;
  static bool built = false;
  if (!built) {
    built = true;
    map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
    std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    for (int32_t a = 0; a < ACTOR_COUNT; ++a) {
      const int32_t cell = (a * 2 + (a / 4) % 2) % (GRID * GRID);
      entities += "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"" + std::to_string(gridAt(cell % GRID)) +
                  " " + std::to_string(gridAt(cell / GRID)) + " 1\"\n}\n";
    }
    map.setEntityString(entities.c_str());
    for (int32_t y = 0; y < GRID; ++y)
      for (int32_t x = 0; x < GRID; ++x) graph.AddNode(NODE_PATH, gridAt(x), gridAt(y), 1);
    for (int32_t y = 0; y < GRID; ++y) {
      for (int32_t x = 0; x < GRID; ++x) {
        const uint16_t n = uint16_t(y * GRID + x);
        if (x + 1 < GRID) graph.LinkBoth(n, uint16_t(n + 1));
        if (y + 1 < GRID) graph.LinkBoth(n, uint16_t(n + GRID));
      }
    }
  }
  TestLevelContent level;
  level.name = "sv_bench_actors";
  level.map = &map;
  level.pathGraph = &graph;
  std::string error;
  if (!ActorStartup_SpawnWithAIHeld(engine().install.path(), level, &error)) std::abort();
  ActorStartup_MovePlayersTo(900.0f, 900.0f);
  static ActorRig rig;
  g_actors.clear();
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (!ent->inUse || ent->eType != ET_ACTOR || !ent->actor) continue;
    if (!rig.giveBody(ent->actor)) std::abort();
    g_actors.push_back(ent->actor);
    giveNewGoal(ent->actor);
  }
  if (g_actors.size() != size_t(ACTOR_COUNT)) std::abort();
  Dvar_SetBoolByName("g_ai", true);
  g_boxes.clear();
  g_boxCount = ACTOR_BOX_COUNT;
  dropBoxes();
  g_level = Level::ACTORS;
}

// ---- the frames ----

// Server frames as the common frame runs them, with `everySecond` run once a
// second of game time while the server thread is held.
template <typename EverySecond>
void runServerFrames(benchmark::State& state, EverySecond everySecond) {
  for (auto& ticks : g_stageTicks) ticks.store(0);
  UserCmd cmd{};
  cmd.forwardMove = 127;
  cmd.serverTime = SV_FrameWords()->serverTime.load();
  int32_t frames = 0;
  for (auto _ : state) {
    cmd.serverTime += 50;
    // Back and forth across the floor, so the walk never meets a wall.
    cmd.angles[1] = (cmd.serverTime / 2000) % 2 ? 0x8000 : 0;
    CL_StandInQueueUserCmd(0, cmd);
    // Every second the columns at rest fall again (the server thread held).
    if (++frames % 20 == 0) {
      state.PauseTiming();
      SV_WaitServer();
      dropBoxes();
      everySecond();
      state.ResumeTiming();
    }
    const int32_t before = g_framesDone.load();
    ShimClock_AdvanceMs(50);
    SV_Frame(50);
    if (SV_IsFrameInProgress()) SV_WaitForSnapshot();
    // The game frame the server thread runs for the next snapshot.
    while (g_framesDone.load() == before) std::this_thread::yield();
  }
  uint64_t total = 0;
  for (auto& ticks : g_stageTicks) total += ticks.load();
  for (int32_t s = 0; s < G_FRAME_STAGE_COUNT - 1; ++s) {
    const std::string name = std::to_string(s) + "_" + G_FRAME_STAGE_NAMES[s];
    state.counters[name] = total ? static_cast<double>(g_stageTicks[s].load()) / static_cast<double>(total) : 0.0;
  }
}

void BM_ServerFrame(benchmark::State& state) {
  useTestLevel();
  runServerFrames(state, [] {});
}
BENCHMARK(BM_ServerFrame)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ServerFrameActorsAndPhysics(benchmark::State& state) {
  useActorLevel();
  int32_t searches = 0;
  runServerFrames(state, [&searches] {
    // A new goal for every actor each second: their path searches fall in
    // the frames that follow.
    for (Actor* actor : g_actors) giveNewGoal(actor);
    searches += ACTOR_COUNT;
  });
  state.counters["goals_per_frame"] = double(searches) / double(state.iterations());
  int32_t withPath = 0;
  for (Actor* actor : g_actors) withPath += Path_Exists(&actor->path) ? 1 : 0;
  state.counters["actors_with_path"] = withPath;
}
BENCHMARK(BM_ServerFrameActorsAndPhysics)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
