// Player movement costs: one 16 ms command through the movement frame (the
// stance update, two ground traces, the mantle's ledge search, the walk or
// air move with its step-slide, the view angles, sprint, footsteps and bob),
// on the server's and the client's row over
// the movement course with 256 platform entities and the player mantle
// animations loaded: up the slope lane; a walk that strafes along the wall
// lane's wall and climbs the stairs lane; a run that slides, jumps and
// jumps again; a ladder climb and a swim under the water surface; the
// capsule trace alone; the event transfer; the seeded
// draws.
// Run a Release build: ./bgame_pmove_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <cstring>

#include "bgame/bg_events.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_player.h"
#include "bgame/bg_random.h"
#include "bgame_test_env.h"
#include "cgame/cg_public.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "game/g_pmove.h"
#include "mantle_anims.h"
#include "movement_course.h"
#include "usercmd_builder.h"

namespace {

constexpr int32_t PLATFORMS = 256;

struct BenchWorld {
  TestMapBuilder map;
  MovementCourse course{};
  BenchWorld() {
    BgTest_StartEngine();
    // The level's mantle table: with it every slice searches for a ledge.
    MantleAnims_StartDatabase();
    MantleAnims_Load(MantleAnims_Write(MANTLE_TEST_ZONE), MANTLE_TEST_ZONE);
    Mantle_CreateAnims(Hunk_AllocLow);
    course = MovementCourse_Add(&map);
    map.install();
    // Platforms spread over the course, on both sides.
    for (int32_t i = 0; i < PLATFORMS; ++i) {
      const float origin[3] = {-200.0f + 5.0f * static_cast<float>(i % 64), 512.0f * static_cast<float>(i / 64),
                               300.0f};
      GameEntity* ent = G_InitEntity(static_cast<uint32_t>(100 + i));
      ent->contents = CONTENTS_SOLID;
      ent->solid = SOLID_BRUSHMODEL;
      ent->collisionModel = course.platformModel;
      std::memcpy(ent->currentOrigin, origin, sizeof(origin));
      std::memcpy(ent->box.midPoint, course.platformMidPoint, sizeof(ent->box.midPoint));
      std::memcpy(ent->box.halfSize, course.platformHalfSize, sizeof(ent->box.halfSize));
      G_LinkEntity(ent);
      ClientEntity* cent = CG_GetEntity(100 + i);
      cent->inUse = 1;
      cent->contents = CONTENTS_SOLID;
      cent->collisionModel = course.platformModel;
      std::memcpy(cent->lerpOrigin, origin, sizeof(origin));
      cent->box = ent->box;
    }
    CG_BuildSolidList();
  }
};

// Keeps the moved player state observable to the optimiser. (The library's
// DoNotOptimize of a single float lets GCC overwrite the float: the walks
// would start again from x = 0 every command.)
void keep(const PlayerState& ps) {
  benchmark::DoNotOptimize(&ps);
  benchmark::ClobberMemory();
}

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

// Walks the slope lane for 30 commands, then starts again.
void walkCommands(benchmark::State& state, uint8_t side) {
  world();
  constexpr int32_t START = 1000;
  constexpr int32_t COMMANDS = 30;
  PlayerState ps;
  float spot[3];
  MovementCourse_Spot(LANE_SLOPE, spot);
  spot[2] = 0.125f;
  BgTest_InitPlayer(&ps, spot);
  ps.commandTime = START;
  for (auto _ : state) {
    if (ps.commandTime >= START + 16 * COMMANDS) {
      BgTest_InitPlayer(&ps, spot);
      ps.commandTime = START;
    }
    ps.velocity[0] = 200.0f;
    Pmove pm;
    BgTest_InitPmove(&pm, &ps, side);
    pm.cmd = UserCmdBuilder().time(ps.commandTime + 16).move(127, 0);
    Pmove_Execute(&pm);
    keep(ps);
  }
  state.SetItemsProcessed(state.iterations());
}

// Strafes along the wall lane's wall pressing into it (forward into the
// wall, sideways along it, the side changing every 20 commands), then
// walks up the stairs lane; 60 commands each, then again.
void wallsAndStairsCommands(benchmark::State& state, uint8_t side) {
  world();
  constexpr int32_t START = 1000;
  constexpr int32_t COMMANDS = 60;
  struct Leg {
    MovementLane lane;
    float x;
    bool strafe;
  };
  constexpr Leg LEGS[] = {{LANE_WALL, 90.0f, true}, {LANE_STAIRS, 90.0f, false}};
  PlayerState ps;
  int32_t leg = -1;
  int32_t command = COMMANDS;
  Pmove pm;
  UserCmd old{};
  for (auto _ : state) {
    if (command == COMMANDS) {
      leg = (leg + 1) % 2;
      command = 0;
      float spot[3];
      MovementCourse_Spot(LEGS[leg].lane, spot);
      spot[0] = LEGS[leg].x;
      spot[2] = 0.125f;
      BgTest_InitPlayer(&ps, spot);
      ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
      ps.commandTime = START;
      old = UserCmdBuilder().time(START);
    }
    const int8_t right = LEGS[leg].strafe ? ((command / 20) % 2 ? -127 : 127) : 0;
    BgTest_InitPmove(&pm, &ps, side);
    pm.oldcmd = old;
    pm.cmd = UserCmdBuilder().time(ps.commandTime + 16).move(127, right);
    Pmove_Execute(&pm);
    old = pm.cmd;
    ++command;
    keep(ps);
  }
  state.SetItemsProcessed(state.iterations());
}

// A sprinting run along the floor lane: a slide pressed at the third
// command and held for 28, its free part and ease-out, a jump at the 90th
// command and another at the 140th after landing; 160 commands, then again.
void jumpsAndSlidesCommands(benchmark::State& state, uint8_t side) {
  world();
  constexpr int32_t START = 10000;
  constexpr int32_t COMMANDS = 160;
  PlayerState ps;
  Pmove pm;
  UserCmd old{};
  int32_t command = COMMANDS;
  for (auto _ : state) {
    if (command == COMMANDS) {
      command = 0;
      float spot[3];
      MovementCourse_Spot(LANE_FLOOR, spot);
      spot[0] = -200.0f;
      spot[2] = 0.125f;
      BgTest_InitPlayer(&ps, spot);
      ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
      ps.commandTime = START;
      ps.sprintStartTime = START - 500;
      ps.velocity[0] = 250.0f;
      old = UserCmdBuilder().time(START);
    }
    uint32_t buttons = 0;
    if (command >= 2 && command < 30) buttons |= BUTTON_SLIDE;
    if (command == 90 || command == 140) buttons |= BUTTON_JUMP;
    BgTest_InitPmove(&pm, &ps, side);
    pm.oldcmd = old;
    pm.cmd = UserCmdBuilder().time(ps.commandTime + 16).move(127, 0).buttons(buttons);
    old = pm.cmd;
    Pmove_Execute(&pm);
    ++command;
    keep(ps);
  }
  state.SetItemsProcessed(state.iterations());
}

// Climbs the ladder lane's ladder for 40 commands (taking it, then the
// ladder move), then swims 40 commands across the floor lane's open water
// under a surface; the view bob and footsteps run at the normal bob scale.
void ladderAndSwimCommands(benchmark::State& state, uint8_t side) {
  world();
  constexpr int32_t START = 10000;
  constexpr int32_t COMMANDS = 40;
  Dvar_SetBoolByName("player_swimWaterSurfaceEnabled", true);
  Dvar_SetFloatByName("player_swimWaterSurface", 160.0f);
  PlayerState ps;
  Pmove pm;
  int32_t leg = -1;
  int32_t command = COMMANDS;
  for (auto _ : state) {
    if (command == COMMANDS) {
      leg = (leg + 1) % 2;
      command = 0;
      float spot[3];
      MovementCourse_Spot(leg == 0 ? LANE_LADDER : LANE_FLOOR, spot);
      spot[0] = leg == 0 ? MOVEMENT_FEATURE_X - 17.0f : -200.0f;
      spot[2] = leg == 0 ? 0.125f : 100.0f;
      BgTest_InitPlayer(&ps, spot);
      ps.bobSpeedScale = 1.0f;
      if (leg == 0) ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
      else ps.pmFlags |= PMF_SWIM;
      ps.commandTime = START;
    }
    BgTest_InitPmove(&pm, &ps, side);
    BG_GetPlayerBounds(&ps, &pm.bounds);
    pm.cmd = UserCmdBuilder().time(ps.commandTime + 16).angles(leg == 0 ? -30.0f : 0.0f, 0.0f).move(127, 0);
    if (leg == 1 && (command / 10) % 2) pm.cmd.buttons |= BUTTON_JUMP;
    Pmove_Execute(&pm);
    ++command;
    keep(ps);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LadderAndSwimServerRow(benchmark::State& state) { ladderAndSwimCommands(state, PMOVE_HANDLER_SERVER); }
void BM_LadderAndSwimClientRow(benchmark::State& state) { ladderAndSwimCommands(state, PMOVE_HANDLER_CLIENT); }
void BM_CommandServerRow(benchmark::State& state) { walkCommands(state, PMOVE_HANDLER_SERVER); }
void BM_JumpsAndSlidesServerRow(benchmark::State& state) { jumpsAndSlidesCommands(state, PMOVE_HANDLER_SERVER); }
void BM_JumpsAndSlidesClientRow(benchmark::State& state) { jumpsAndSlidesCommands(state, PMOVE_HANDLER_CLIENT); }
void BM_WallsAndStairsServerRow(benchmark::State& state) { wallsAndStairsCommands(state, PMOVE_HANDLER_SERVER); }
void BM_WallsAndStairsClientRow(benchmark::State& state) { wallsAndStairsCommands(state, PMOVE_HANDLER_CLIENT); }
void BM_CommandClientRow(benchmark::State& state) { walkCommands(state, PMOVE_HANDLER_CLIENT); }

void BM_CapsuleTraceServer(benchmark::State& state) {
  world();
  const bounds shape = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};
  const float start[3] = {0.0f, 512.0f, 0.125f}, end[3] = {3.2f, 512.0f, 0.125f};
  TraceResult r;
  for (auto _ : state) {
    G_TraceCapsuleEx(&r, start, end, &shape, 0, PM_PLAYER_TRACE_MASK, nullptr);
    benchmark::DoNotOptimize(r.fraction);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CapsuleTraceWorldOnly(benchmark::State& state) {
  world();
  const CmBounds shape = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};
  const float start[3] = {0.0f, 512.0f, 0.125f}, end[3] = {3.2f, 512.0f, 0.125f};
  TraceResult r;
  for (auto _ : state) {
    CM_BoxTrace(&r, start, end, &shape, PM_PLAYER_TRACE_MASK, nullptr);
    benchmark::DoNotOptimize(r.fraction);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EventTransfer(benchmark::State& state) {
  PlayerState ps{};
  EntityState es{};
  for (auto _ : state) {
    BG_AddPlayerStateEvent(EV_FOOTSTEP_RUN, 1, &ps);
    BG_AddPlayerStateEvent(EV_RESET_ADS, 0, &ps);
    BG_AddUnpredictableEvent(EV_SLAM_LAND, 7, &ps);
    BG_PlayerStateToEntityStateEvents(&ps, &es);
    benchmark::DoNotOptimize(es.eventSequence);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RandomDraws(benchmark::State& state) {
  uint32_t seed = 1;
  for (auto _ : state) benchmark::DoNotOptimize(BG_RandomFloatRange(-1.0f, 1.0f, &seed));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CommandServerRow);
BENCHMARK(BM_CommandClientRow);
BENCHMARK(BM_WallsAndStairsServerRow);
BENCHMARK(BM_WallsAndStairsClientRow);
BENCHMARK(BM_JumpsAndSlidesServerRow);
BENCHMARK(BM_JumpsAndSlidesClientRow);
BENCHMARK(BM_LadderAndSwimServerRow);
BENCHMARK(BM_LadderAndSwimClientRow);
BENCHMARK(BM_CapsuleTraceServer);
BENCHMARK(BM_CapsuleTraceWorldOnly);
BENCHMARK(BM_EventTransfer);
BENCHMARK(BM_RandomDraws);

}  // namespace

BENCHMARK_MAIN();
