// The client game's snapshot path: one capture of 4000 entities with the
// entity transition that takes it, and one client-game frame (begin, time
// and snapshots, the frame's steps) over a capture of 1000 entities on the
// recording stand-ins of the frame's later parts. The fake server hands the
// records over as the local server does.
// And the entity walk over 2000 moving entities.
// Run a Release build: ./cgame_snapshot_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bgame/bg_trajectory.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_frame.h"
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
    if ((i + frame) % 50 == 0) server.states[i].eFlags ^= EF_TELEPORT_BIT;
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

// The entity walk alone over 2000 entities that all move every frame: each
// interpolates, relinks and (past 16 units) is refiltered.
void BM_EntityWalk2000(benchmark::State& state) {
  constexpr int32_t ENTITIES = 2000;
  CG_SetClientHooks(nullptr);
  CG_ResetSnapshotState();
  CG_ResetFrameState();
  static ServerSnapshot prev;
  static ServerSnapshot next;
  prev.serverTime = 1000;
  next.serverTime = 1050;
  next.entityCount = ENTITIES;
  for (int32_t i = 0; i < ENTITIES; ++i) {
    const int32_t n = i + 1;
    next.entities[i] = uint16_t(n);
    ClientEntity* cent = CG_GetEntity(n);
    cent->currentState.eType = uint8_t(2 + i % 3);
    cent->currentState.pos.trType = TR_LINEAR;
    cent->currentState.pos.trTime = 1000;
    cent->currentState.pos.trBase[0] = float(i);
    cent->currentState.pos.trDelta[1] = 400.0f;
    cent->currentState.apos.trType = TR_LINEAR;
    cent->currentState.apos.trDelta[1] = 90.0f;
    CG_GetTransitionState(n)->nextState = cent->currentState;
  }
  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->prevSnap = &prev;
  cgs->snap = &next;
  uint16_t deferred[ENTITIES];
  int32_t count = 0;
  float fraction = 0.0f;
  for (auto _ : state) {
    fraction += 0.05f;
    if (fraction > 1.0f) fraction -= 1.0f;
    cgs->frameInterpolation = fraction;
    CG_AddPacketEntities(0, deferred, &count);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ENTITIES);
}
BENCHMARK(BM_EntityWalk2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
