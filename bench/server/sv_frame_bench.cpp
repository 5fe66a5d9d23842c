// One server frame of the test level in the started engine: the main
// thread's server step (SV_Frame) to the snapshot the client takes
// (SV_WaitForSnapshot), and the game frame the server thread then runs, with
// the player walking forward. The counters give each game-frame stage's
// share of the game frame's time. Wall time is the measure: the work is
// split between the main thread and the server thread.
// Run a Release build: ./server_frame_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bgame/bg_player_state.h"
#include "client/cl_server_standin.h"
#include "core/common/test_env.h"
#include "core/commands/cmd.h"
#include "ff_zone.h"
#include "game/g_frame.h"
#include "mantle_anims.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/test_engine.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_level.h"

namespace {

constexpr const char* LEVEL = "sv_bench_level";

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

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct BenchLevel {
  TestInstallFolder install;
  TestConsoleInput console;
  BenchLevel() {
    writeFile(install.path() / "zone" / (std::string(LEVEL) + ".ff"), MantleAnims_Write(LEVEL));
    FFZone language(std::string("eng_") + LEVEL);
    FFWriteOptions write;
    write.compression = FFCompression::BLOCKS_LZ4;
    writeFile(install.path() / "zone" / "english" / ("eng_" + std::string(LEVEL) + ".ff"), language.write(write));
    TestStartEngine();
    TestLevel_Install();
    Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
    G_SetFrameStageTrace(traceStage);
  }
};

void BM_ServerFrame(benchmark::State& state) {
  static BenchLevel level;
  for (auto& ticks : g_stageTicks) ticks.store(0);
  UserCmd cmd{};
  cmd.forwardmove = 127;
  cmd.serverTime = SV_FrameWords()->serverTime.load();
  for (auto _ : state) {
    cmd.serverTime += 50;
    // Back and forth across the floor, so the walk never meets a wall.
    cmd.angles[1] = (cmd.serverTime / 2000) % 2 ? 0x8000 : 0;
    CL_StandInQueueUserCmd(0, cmd);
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
