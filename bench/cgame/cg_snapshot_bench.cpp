// The client game's snapshot path: one capture of 4000 entities with the
// entity transition that takes it, and one client-game frame (begin, time
// and snapshots, the frame's steps) over a capture of 1000 entities on the
// recording stand-ins of the frame's later parts. The fake server hands the
// records over as the local server does.
// Run a Release build: ./cgame_snapshot_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cgame/cg_frame.h"
#include "cgame/cg_frame_standin.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"

namespace {

struct FakeServer {
  uint32_t serverTime = 1000;
  int32_t entityCount = 0;
  EntityState states[MAX_GENTITIES];
  PlayerState ps;
};
FakeServer server;

void fill(ServerSnapshot* out) {
  out->serverTime = server.serverTime;
  out->entityCount = server.entityCount;
  for (int32_t i = 0; i < server.entityCount; ++i) out->entities[i] = uint16_t(i + 1);
}

CgClientHooks hooks() {
  CgClientHooks h{};
  h.fillServerSnapshot = fill;
  h.entityState = [](int32_t n) -> const EntityState* { return &server.states[n]; };
  h.copyPlayerState = [](int32_t, PlayerState* out) {
    std::memcpy(out, &server.ps, sizeof(PlayerState));
    return 0;
  };
  h.localClientConnected = [](int32_t) { return true; };
  return h;
}

void setUp(int32_t entities) {
  static const CgClientHooks row = hooks();
  CG_SetClientHooks(&row);
  server.entityCount = entities;
  for (int32_t i = 1; i <= entities; ++i) {
    server.states[i].eType = uint8_t(2 + i % 3);
    server.states[i].pos.trBase[0] = float(i);
  }
  CG_ResetSnapshotState();
  CG_ResetFrameState();
  CG_StartMapSnapshots(0);
}

// Every entity moves each frame: the transitions interpolate them, and one
// in 50 teleports and is reset.
void moveEntities(int32_t entities, uint32_t frame) {
  for (int32_t i = 1; i <= entities; ++i) {
    server.states[i].pos.trBase[1] = float(frame);
    if ((i + frame) % 50 == 0) server.states[i].eFlags ^= CG_EF_TELEPORT_BIT;
  }
}

void BM_CaptureAndTransition4000(benchmark::State& state) {
  constexpr int32_t ENTITIES = 3997;
  setUp(ENTITIES);
  uint32_t frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    moveEntities(ENTITIES, ++frame);
    server.serverTime += 50;
    state.ResumeTiming();
    CG_CaptureServerFrame(0.05f, 1);
    CG_CapturePlayerState(0, 1);
    CG_TransitionEntities();
    CG_FreeDepartedEntities();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ENTITIES);
}
BENCHMARK(BM_CaptureAndTransition4000)->Unit(benchmark::kMicrosecond);

void BM_ClientGameFrame1000(benchmark::State& state) {
  constexpr int32_t ENTITIES = 1000;
  setUp(ENTITIES);
  uint32_t frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    moveEntities(ENTITIES, ++frame);
    server.serverTime += 50;
    CG_CaptureServerFrame(0.05f, 1);
    CG_CapturePlayerState(0, 1);
    state.ResumeTiming();
    // The capture is taken in the frame, as after a finished server frame.
    CG_BeginFrame(3, int32_t(server.serverTime), 0, 0);
    CG_TransitionEntities();
    CG_FreeDepartedEntities();
    CG_UpdateTimeAndSnapshots(0);
    CG_RunFrame(0, 1, 3, 0, 0, 3);
  }
}
BENCHMARK(BM_ClientGameFrame1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
