// One server frame of the built-in test level in the started engine: the
// main thread's server step (SV_Frame) to the snapshot the client takes
// (SV_WaitForSnapshot), and the game frame the server thread then runs, with
// the player walking forward, 32 boxes in the server's physics world (a
// stack of them kept tumbling) and 16 level threads that wait one game
// frame after another. The counters give each game-frame stage's
// share of the game frame's time. Wall time is the measure: the work is
// split between the main thread and the server thread.
// Run a Release build: ./server_frame_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bgame/bg_player_state.h"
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

// The boxes stand in columns of four away from the player's walk; each
// column is dropped again from its height when it has come to rest, so the
// physics step always has bodies in motion.
void dropBoxes() {
  const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float still[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < BOX_COUNT; ++i) {
    const float origin[3] = {-200.0f + 48.0f * float((i / 4) % 8), 300.0f, 40.0f + 20.0f * float(i % 4)};
    if (g_boxes.size() < static_cast<size_t>(BOX_COUNT)) {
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

void startWaitingThreads() {
  Scr_BeginLoadScripts();
  Scr_LoadScript(TEST_LEVEL_SCRIPT_FILE);
  const uint32_t handle =
      Scr_GetFunctionHandle(TEST_LEVEL_SCRIPT_FILE, Scr_GetCanonicalName(TEST_LEVEL_WAIT_LOOP_FUNCTION));
  Scr_EndLoadScripts();
  if (!handle) std::abort();
  for (int32_t i = 0; i < WAITING_THREADS; ++i) Scr_FreeThread(Scr_ExecThread(handle, 0));
}

struct BenchLevel {
  TestInstallFolder install;
  TestConsoleInput console;
  BenchLevel() {
    TestStartEngine();
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    G_SetFrameStageTrace(traceStage);
    SV_WaitServer();
    g_boxPreset.type = 3;
    g_boxPreset.mass = 10.0f;
    g_boxPreset.friction = 0.5f;
    g_boxPreset.contents = 0xFFFFFFFFu;
    g_boxPreset.bulletForceScale = 1.0f;
    dropBoxes();
    startWaitingThreads();
  }
};

void BM_ServerFrame(benchmark::State& state) {
  static BenchLevel level;
  for (auto& ticks : g_stageTicks) ticks.store(0);
  UserCmd cmd{};
  cmd.forwardMove = 127;
  cmd.serverTime = SV_FrameWords()->serverTime.load();
  for (auto _ : state) {
    cmd.serverTime += 50;
    // Back and forth across the floor, so the walk never meets a wall.
    cmd.angles[1] = (cmd.serverTime / 2000) % 2 ? 0x8000 : 0;
    CL_StandInQueueUserCmd(0, cmd);
    // Every second the columns at rest fall again (the server thread held).
    if (cmd.serverTime % 1000 == 0) {
      state.PauseTiming();
      SV_WaitServer();
      dropBoxes();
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
BENCHMARK(BM_ServerFrame)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
