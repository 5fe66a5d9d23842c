// The local player's prediction replaying 32 user commands the server has
// not answered yet (walking forward over a floor), with the own entity's
// rebuild. Goal: under 150 us a prediction.
// Run a Release build: ./cgame_predict_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstring>

#include "bgame_test_env.h"
#include "cgame/cg_predict.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "localchan/lchan.h"

namespace {

constexpr int32_t COMMANDS = 32;
constexpr int32_t START_TIME = 1000;
constexpr int32_t COMMAND_MS = 16;

struct PredictWorld {
  TestMapBuilder map;
  PlayerState seed;
  PredictWorld() {
    BgTest_StartEngine();
    map.addFloor(0.0f, -4096.0f, -4096.0f, 4096.0f, 4096.0f);
    map.install();
    LChan_Init();
    // One command before the first replayed one: the replay's previous.
    for (int32_t i = 0; i <= COMMANDS; ++i) {
      UserCmd cmd{};
      cmd.serverTime = START_TIME + COMMAND_MS * i;
      cmd.forwardMove = 127;
      cmd.angles[1] = 8192;  // 45 degrees
      LChan_QueueUserCmd(0, cmd);
    }
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&seed, origin);
    seed.commandTime = START_TIME;
    seed.groundEntityNum = uint16_t(ENTITYNUM_WORLD);
    ClientGameState* cgs = CG_GetClientGameState(0);
    cgs->time = START_TIME + COMMAND_MS * COMMANDS;
    cgs->oldTime = cgs->time - 50;
  }
};

void BM_PredictPlayerState32Commands(benchmark::State& state) {
  static PredictWorld world;
  ClientGameState* cgs = CG_GetClientGameState(0);
  for (auto _ : state) {
    cgs->predictedPlayerState = world.seed;
    CG_PredictPlayerState(0);
    benchmark::DoNotOptimize(cgs->predictedPlayerState.origin[0]);
  }
  if (cgs->predictedPlayerState.commandTime != START_TIME + COMMAND_MS * COMMANDS)
    state.SkipWithError("the prediction did not replay every command");
}
BENCHMARK(BM_PredictPlayerState32Commands)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
