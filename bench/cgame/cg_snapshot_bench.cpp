// The client game's snapshot path: one capture of 4000 entities with the
// entity transition that takes it, and one client-game frame (begin, time
// and snapshots, the frame's steps) over a capture of 1000 entities on the
// recording stand-ins of the frame's later parts. The fake server hands the
// records over as the local server does.
// And the entity walk over 2000 moving entities. The frame case gives each
// step's cost as counters: microseconds per frame of the frame's own parts
// (begin, transition, departures, time and snapshots) and of each step of
// CG_RunFrame, timed by the frame's step trace.
// Run a Release build: ./cgame_snapshot_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_trajectory.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "localchan/lchan.h"

namespace {

struct FakeServer {
  uint32_t serverTime = 1000;
  int32_t entityCount = 0;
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
  h.localClientConnected = [](int32_t) { return true; };
  return h;
}

void setUp(int32_t entities) {
  static const CgClientHooks row = hooks();
  CG_SetClientHooks(&row);
  static const CgServerSnapshotHooks source = [] {
    CgServerSnapshotHooks h{};
    h.fillServerSnapshot = fill;
    return h;
  }();
  CG_SetServerSnapshotHooks(&source);
  // The client's copy of the local player's state, which each capture copies.
  LChan_SetLocalPlayerState(0, server.ps);
  server.entityCount = entities;
  for (int32_t i = 1; i <= entities; ++i) {
    LChan_WriteSnapshotEntityState(i)->eType = uint8_t(2 + i % 3);
    LChan_WriteSnapshotEntityState(i)->pos.trBase[0] = float(i);
  }
  CG_ResetSnapshotState();
  CG_ResetFrameState();
  CG_StartMapSnapshots(0);
}

// Every entity moves each frame: the transitions interpolate them, and one
// in 50 teleports and is reset.
void moveEntities(int32_t entities, uint32_t frame) {
  for (int32_t i = 1; i <= entities; ++i) {
    LChan_WriteSnapshotEntityState(i)->pos.trBase[1] = float(frame);
    if ((i + frame) % 50 == 0) LChan_WriteSnapshotEntityState(i)->eFlags ^= EF_TELEPORT_BIT;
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

// Per-step times of the frame: the frame's own parts, then the steps of
// CG_RunFrame in order (a step's time runs from its trace call to the next).
struct StepClock {
  static constexpr int32_t PARTS = 4;
  static constexpr const char* PART_NAMES[PARTS] = {"CG_BeginFrame", "CG_TransitionEntities",
                                                    "CG_FreeDepartedEntities", "CG_UpdateTimeAndSnapshots"};
  uint64_t ns[PARTS + CG_RUN_FRAME_STEP_COUNT] = {};
  int32_t current = -1;
  std::chrono::steady_clock::time_point since;

  void mark(int32_t slot) {
    const auto now = std::chrono::steady_clock::now();
    if (current >= 0) ns[current] += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - since).count());
    current = slot;
    since = now;
  }
};
StepClock g_steps;

void traceStep(const char* step) {
  for (int32_t i = 0; i < CG_RUN_FRAME_STEP_COUNT; ++i) {
    if (std::strcmp(CG_GetRunFrameStepName(i), step) == 0) {
      g_steps.mark(StepClock::PARTS + i);
      return;
    }
  }
}

void BM_ClientGameFrame1000(benchmark::State& state) {
  constexpr int32_t ENTITIES = 1000;
  setUp(ENTITIES);
  g_steps = StepClock{};
  CG_SetFrameStepTrace(traceStep);
  uint32_t frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    moveEntities(ENTITIES, ++frame);
    server.serverTime += 50;
    CG_CaptureServerFrame(0.05f, 1);
    CG_CapturePlayerState(0, 1);
    state.ResumeTiming();
    // The capture is taken in the frame, as after a finished server frame.
    g_steps.mark(0);
    CG_BeginFrame(3, int32_t(server.serverTime), 0, 0);
    g_steps.mark(1);
    CG_TransitionEntities();
    g_steps.mark(2);
    CG_FreeDepartedEntities();
    g_steps.mark(3);
    CG_UpdateTimeAndSnapshots(0);
    CG_RunFrame(0, 1, 3, 0, 0, 3);
    g_steps.mark(-1);
  }
  CG_SetFrameStepTrace(nullptr);
  const double frames = double(state.iterations());
  for (int32_t i = 0; i < StepClock::PARTS + CG_RUN_FRAME_STEP_COUNT; ++i) {
    const char* name = i < StepClock::PARTS ? StepClock::PART_NAMES[i] : CG_GetRunFrameStepName(i - StepClock::PARTS);
    state.counters[std::to_string(100 + i).substr(1) + "_" + name + "_us"] = double(g_steps.ns[i]) / frames / 1000.0;
  }
}
BENCHMARK(BM_ClientGameFrame1000)->Unit(benchmark::kMicrosecond);

// The entity walk alone over 2000 entities that all move every frame: each
// interpolates, relinks and (past 16 units) is refiltered.
void BM_EntityWalk2000(benchmark::State& state) {
  constexpr int32_t ENTITIES = 2000;
  CG_SetClientHooks(nullptr);
  CG_SetServerSnapshotHooks(nullptr);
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
