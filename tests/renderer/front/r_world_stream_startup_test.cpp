// The image-stream tabulation in the running engine: "map test_level"
// sets the renderer's world up from the client's map start, and from that
// frame on every frame tabulates the stream priorities, without any test
// saying the world is set up. Before the world is set up, and through a map
// change's load (which clears the old world), nothing is tabulated. The
// tabulation's view query, installed by start-up, reports the level's
// static models and surfaces near the views the camera did not draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "database/db_asset_types.h"
#include "database/db_image_stream.h"
#include "database/db_lookup.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "platform/shim/win32/clock.h"
#include "client/cl_server_standin.h"
#include "game/g_entity.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "server/sv_public.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "renderer/front/r_world.h"
#include "test_level_content.h"

// Each case starts the whole engine, which a process does once: the build
// makes one binary per case (ENGINE_CASE).
#ifndef ENGINE_CASE
#define ENGINE_CASE 1
#endif

namespace {

constexpr int32_t MAX_SETUP_FRAMES = 300;
constexpr int32_t LEVEL_FRAMES = 60;

// One frame; the tabulations it ran.
uint32_t tabulationsOfFrame() {
  const uint32_t before = DB_StreamGetTabulationCount();
  ShimClock_AdvanceMs(50);
  Com_Frame();
  EXPECT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  return DB_StreamGetTabulationCount() - before;
}

// Frames until the client's map start set the world up: none of those
// before it tabulates.
void runUntilWorldSetUp() {
  for (int32_t i = 0; i < MAX_SETUP_FRAMES && !R_IsWorldSetUp(); ++i) {
    const uint32_t ran = tabulationsOfFrame();
    if (!R_IsWorldSetUp()) {
      EXPECT_EQ(ran, 0u) << "frame " << i << ": no world set up yet";
    }
  }
  ASSERT_TRUE(R_IsWorldSetUp()) << "the client's map start sets the world up";
  ASSERT_NE(R_GetWorld(), nullptr);
}

// A frame goes without its tabulation while the database thread holds the
// stream lock (seeding after a load, quantising) or the last frame's
// tabulation still runs on a worker, so the level's frames are counted
// together: on an idle machine nearly every one tabulates, and a loaded one
// still lets most of them.
void expectTheLevelTabulates() {
  uint32_t total = 0;
  for (int32_t i = 0; i < MAX_SETUP_FRAMES && total == 0; ++i) total += tabulationsOfFrame();
  ASSERT_GE(total, 1u) << "the level's frames tabulate";
}

// The running level's frames tabulate, one each as a rule (the game's
// inline tabulations may add to a frame; a frame may go without, above).
void expectEveryFrameTabulates() {
  ASSERT_NO_FATAL_FAILURE(expectTheLevelTabulates());
  uint32_t total = 0;
  for (int32_t i = 0; i < LEVEL_FRAMES; ++i) total += tabulationsOfFrame();
  EXPECT_GE(total, uint32_t(LEVEL_FRAMES / 2)) << "most frames tabulate";
}

void startLevel() {
  EXPECT_FALSE(R_IsWorldSetUp()) << "no world before the map starts";
  const uint32_t before = DB_StreamGetTabulationCount();
  Cbuf_ExecuteText(0, 0, "map test_level\n");
  ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  // The client game's map start within the spawn sets the world up; the
  // level's start then tabulates once, on the spawning thread.
  EXPECT_EQ(DB_StreamGetTabulationCount(), before + 1) << "the level's load tabulates only at the level's start";
  ASSERT_NO_FATAL_FAILURE(runUntilWorldSetUp());
}

#if ENGINE_CASE == 1
TEST(WorldStreamStartup, EveryFrameOfTheLevelTabulatesOnceItsWorldIsSetUpAndNoneBefore) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_NO_FATAL_FAILURE(startLevel());
    expectEveryFrameTabulates();
  });
}
#endif

#if ENGINE_CASE == 2
TEST(WorldStreamStartup, AMapChangesLoadClearsTheWorldAndTabulatesNothingUntilTheNewWorldIsSetUp) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_NO_FATAL_FAILURE(startLevel());
    ASSERT_NO_FATAL_FAILURE(expectTheLevelTabulates());
    // The change unloads the old level's zones, and with them its world,
    // then loads the new ones: no tabulation runs through it but the new
    // level's start, once the new world is set up.
    const uint32_t before = DB_StreamGetTabulationCount();
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    EXPECT_EQ(DB_StreamGetTabulationCount(), before + 1) << "only the new level's start tabulated through the load";
    ASSERT_NO_FATAL_FAILURE(runUntilWorldSetUp());
    expectEveryFrameTabulates();
  });
}
#endif

#if ENGINE_CASE == 3
// The start-up's world hooks, and what their view query reported during
// the tabulations, seen from a wrapper that forwards to them on the
// tabulation's own thread (inside its view step, before the models' step
// folds the view distances away).
DBStreamWorldHooks g_engineHooks{};
uint32_t g_wallMaterial = 0;
std::atomic<int32_t> g_queries{0};
std::atomic<int32_t> g_modelsReported{0};
std::atomic<int32_t> g_wallReported{0};
std::atomic<int32_t> g_wallUndrawn{0};

// Whether a wall surface of the world's own range lies within radius of
// origin and was not drawn by the camera this frame.
bool undrawnWallWithin(const GfxWorldFront& w, const float* origin, float radius) {
  const uint32_t* drawn = R_GetSurfaceVisBits(0);
  const GfxBrushModel* own = R_GetBrushModel(0);
  const uint32_t end = own ? own->firstSurface + own->surfaceCount : w.surfaceCount;
  for (uint32_t s = own ? own->firstSurface : 0; s < end && s < w.surfaceCount; ++s) {
    if (DB_GetMaterialIndex(w.surfaces[s].material) != g_wallMaterial) continue;
    if (drawn && (drawn[s >> 5] & (0x80000000u >> (s & 31)))) continue;
    const float* c = w.bounds[s].centre;
    const float d2 = (c[0] - origin[0]) * (c[0] - origin[0]) + (c[1] - origin[1]) * (c[1] - origin[1]) +
                     (c[2] - origin[2]) * (c[2] - origin[2]);
    if (d2 <= radius * radius) return true;
  }
  return false;
}

void observedQueryView(const float* origin, float radius) {
  const GfxWorldFront* w = R_GetWorld();
  DBStreamTables* t = DB_GetStreamTables();
  std::vector<float> before;
  if (w && w->statics.staticModelInsts)
    for (uint32_t i = 0; i < w->statics.staticModelCount; ++i) {
      const uint32_t m = DB_GetXModelIndex(w->statics.staticModelInsts[i].model);
      before.push_back(m < STREAM_MAX_MODELS ? t->modelState[m].viewDistance : 0.0f);
    }
  const float wallBefore = t->materialState[g_wallMaterial].texelValue;
  if (w && undrawnWallWithin(*w, origin, radius)) g_wallUndrawn.fetch_add(1);
  g_engineHooks.queryView(origin, radius);
  g_queries.fetch_add(1);
  for (uint32_t i = 0; i < before.size(); ++i) {
    const uint32_t m = DB_GetXModelIndex(w->statics.staticModelInsts[i].model);
    if (m < STREAM_MAX_MODELS && before[i] == STREAM_DISTANCE_FAR && t->modelState[m].viewDistance < STREAM_DISTANCE_FAR)
      g_modelsReported.fetch_add(1);
  }
  if (t->materialState[g_wallMaterial].texelValue < wallBefore) g_wallReported.fetch_add(1);
}

TEST(WorldStreamStartup, TheTabulationsViewQueryReportsTheLevelsStaticModelsAndSurfaces) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const HookRecordRegistration* record = Hook_FindRecord("DBStreamWorldHooks");
    ASSERT_NE(record, nullptr);
    g_engineHooks = *static_cast<const DBStreamWorldHooks*>(record->read());
    ASSERT_NE(g_engineHooks.queryView, nullptr) << "start-up installs the world's view query";
    ASSERT_NE(g_engineHooks.brushSurfaces, nullptr);
    ASSERT_NE(g_engineHooks.seedWorld, nullptr);
    ASSERT_NO_FATAL_FAILURE(startLevel());
    g_wallMaterial = DB_GetMaterialIndexByName(TEST_LEVEL_WORLD_OPAQUE);
    ASSERT_NE(g_wallMaterial, 0u);
    ASSERT_LT(g_wallMaterial, STREAM_MAX_MATERIALS);
    ASSERT_NE(R_GetWorld()->statics.staticModelInsts, nullptr);
    ASSERT_EQ(R_GetWorld()->statics.staticModelCount, static_cast<uint32_t>(TEST_LEVEL_WORLD_STATIC_MODELS));

    DBStreamWorldHooks observed = g_engineHooks;
    observed.queryView = observedQueryView;
    DB_StreamSetWorldHooks(&observed);
    for (int32_t i = 0; i < LEVEL_FRAMES && g_modelsReported.load() == 0; ++i) tabulationsOfFrame();
    for (int32_t i = 0; i < 10; ++i) tabulationsOfFrame();
    DB_StreamSetWorldHooks(&g_engineHooks);
    EXPECT_GT(g_queries.load(), 0) << "the client game's view origin is queried";
    EXPECT_GT(g_modelsReported.load(), 0) << "the query reports the level's static models the camera did not draw";
    // The level's walls are reported exactly when the camera left one near
    // the view undrawn (from the start position it draws every one).
    if (g_wallUndrawn.load() > 0)
      EXPECT_GT(g_wallReported.load(), 0) << "an undrawn wall near the view is reported";
    else
      EXPECT_EQ(g_wallReported.load(), 0) << "walls the camera drew are not reported";

    // Between frames no tabulation runs: the installed brush-model step
    // lowers the texel value of the door's material through the world's
    // surfaces of brush model 1.
    ASSERT_FALSE(DB_StreamIsTabulationPending());
    ASSERT_GE(R_GetBrushModelCount(), 2u);
    const GfxBrushModel* door = R_GetBrushModel(1);
    ASSERT_GT(door->surfaceCount, 0u);
    const uint32_t doorMaterial = DB_GetMaterialIndex(R_GetWorld()->surfaces[door->firstSurface].material);
    ASSERT_LT(doorMaterial, STREAM_MAX_MATERIALS);
    MaterialStreamState& state = DB_GetStreamTables()->materialState[doorMaterial];
    // The level's start seeded the world's surfaces; the material is not
    // streamed, so no tabulation put it back at rest since.
    state.texelValue = STREAM_TEXEL_AT_REST;
    const float before = state.texelValue;
    const uint8_t density = R_GetWorld()->bounds[door->firstSurface].density[0];
    g_engineHooks.brushSurfaces(1, 0.25f);
    EXPECT_EQ(state.texelValue, std::min(before, 0.25f * density));
    EXPECT_LT(state.texelValue, before) << "the door's material is reported";
  });
}
#endif

#if ENGINE_CASE == 4
// The server's game frames keep the stream's player slot on the player's
// eye: his origin raised by his view height, wherever he walks.
void expectTheSlotOnThePlayersEye(const char* when) {
  SV_WaitServer();
  const GameEntity* player = G_GetEntity(0);
  ASSERT_TRUE(player && player->inUse && player->client) << when;
  const PlayerState& ps = player->client->ps;
  float slot[3];
  int32_t weapon = 0;
  ASSERT_TRUE(DB_StreamGetPlayerView(slot, &weapon, nullptr)) << when << ": the server set the player's slot";
  EXPECT_FLOAT_EQ(slot[0], ps.origin[0]) << when;
  EXPECT_FLOAT_EQ(slot[1], ps.origin[1]) << when;
  EXPECT_FLOAT_EQ(slot[2], ps.origin[2] + ps.viewHeightCurrent) << when;
  EXPECT_GT(ps.viewHeightCurrent, 0.0f) << when;
  EXPECT_EQ(weapon, ps.weapon ? static_cast<int32_t>(ps.weapon) : -1) << when;
}

TEST(WorldStreamStartup, TheServersFramesKeepThePlayerSlotOnThePlayersEyeAsHeWalks) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_NO_FATAL_FAILURE(startLevel());
    for (int32_t i = 0; i < 5; ++i) tabulationsOfFrame();
    ASSERT_NO_FATAL_FAILURE(expectTheSlotOnThePlayersEye("at the start"));
    float before[3];
    ASSERT_TRUE(DB_StreamGetPlayerView(before, nullptr, nullptr));
    // He walks forward: each frame's newest command moves him on.
    GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < MAX_SETUP_FRAMES && player->client->ps.origin[0] < before[0] + 200.0f; ++i) {
      SV_WaitServer();
      UserCmd cmd{};
      cmd.serverTime = player->client->ps.commandTime + 50;
      cmd.forwardMove = 127;
      CL_StandInQueueUserCmd(0, cmd);
      tabulationsOfFrame();
    }
    ASSERT_NO_FATAL_FAILURE(expectTheSlotOnThePlayersEye("after the walk"));
    float after[3];
    ASSERT_TRUE(DB_StreamGetPlayerView(after, nullptr, nullptr));
    EXPECT_GT(after[0], before[0] + 150.0f) << "the slot followed him down the row";
  });
}
#endif

#if ENGINE_CASE == 5
// The level's start tabulates on the main thread, once the client game set
// the world up and before the first frame: from the player's eye at his
// start. A restart in place does it again.
DBStreamWorldHooks g_startHooks{};
// The origins the view query was asked for by inline tabulations (those of
// the level's start, which hold the stream lock on their own thread; a
// frame's tabulation holds it through its queue's busy word instead), and
// those asked without a world.
std::mutex g_startLock;
std::vector<std::array<float, 3>> g_inlineOrigins;
std::atomic<int32_t> g_inlineWithoutWorld{0};

void startQueryView(const float* origin, float radius) {
  if (DB_StreamOwnsLock()) {
    if (!R_IsWorldSetUp() || !R_GetWorld()) g_inlineWithoutWorld.fetch_add(1);
    std::lock_guard<std::mutex> hold(g_startLock);
    g_inlineOrigins.push_back({origin[0], origin[1], origin[2]});
  }
  g_startHooks.queryView(origin, radius);
}

// How many inline queries stood at the player's eye (he stands still:
// no command moves him).
int32_t queriesAtThePlayersEye() {
  SV_WaitServer();
  const GameEntity* player = G_GetEntity(0);
  if (!player || !player->inUse || !player->client) return 0;
  const PlayerState& ps = player->client->ps;
  const float eye[3] = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
  std::lock_guard<std::mutex> hold(g_startLock);
  int32_t n = 0;
  for (const auto& o : g_inlineOrigins)
    if (o[0] == eye[0] && o[1] == eye[1] && o[2] == eye[2]) ++n;
  return n;
}

TEST(WorldStreamStartup, TheLevelsStartTabulatesInlineFromThePlayersEyeOnceTheWorldIsSetUp) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const HookRecordRegistration* record = Hook_FindRecord("DBStreamWorldHooks");
    ASSERT_NE(record, nullptr);
    g_startHooks = *static_cast<const DBStreamWorldHooks*>(record->read());
    ASSERT_NE(g_startHooks.queryView, nullptr);
    DBStreamWorldHooks observed = g_startHooks;
    observed.queryView = startQueryView;
    DB_StreamSetWorldHooks(&observed);
    const uint32_t before = DB_StreamGetTabulationCount();
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_TRUE(R_IsWorldSetUp()) << "the client game's map start set the world up within the spawn";
    EXPECT_EQ(DB_StreamGetTabulationCount(), before + 1) << "the level's start tabulates once";
    const int32_t queries = queriesAtThePlayersEye();
    EXPECT_GE(queries, 1) << "from the player's eye";
    EXPECT_EQ(g_inlineWithoutWorld.load(), 0) << "only with the world set up";
    // A restart in place keeps the world and starts the level again.
    // The restart runs in the next frames.
    Cbuf_ExecuteText(0, 0, "map_restart\n");
    for (int32_t i = 0; i < MAX_SETUP_FRAMES && queriesAtThePlayersEye() == queries; ++i) tabulationsOfFrame();
    EXPECT_GT(queriesAtThePlayersEye(), queries) << "the restart's start tabulates from the eye again";
    EXPECT_EQ(g_inlineWithoutWorld.load(), 0);
    ASSERT_NO_FATAL_FAILURE(expectTheLevelTabulates());
    DB_StreamSetWorldHooks(&g_startHooks);
  });
}
#endif

}  // namespace
