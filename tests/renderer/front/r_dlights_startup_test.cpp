// Dynamic lights through the engine's start-up on the built-in test level:
// two omni lights an effect adds next to the wall ahead of the player are
// selected by the frame and their light views hold the wall's runs; with
// "r_dlightLimit" 1 only the nearer one stays.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

// The wall between the level's first two cells stands at x = 64; the
// player starts at the origin looking along +x.
constexpr float WALL_X = -0.5f * TEST_LEVEL_WORLD_CELL_SIZE + TEST_LEVEL_WORLD_CELL_SIZE;
const float NEAR_LIGHT[3] = {WALL_X - 14.0f, 30.0f, 64.0f};
const float FAR_LIGHT[3] = {WALL_X - 8.0f, -44.0f, 64.0f};
constexpr float LIGHT_RADIUS = 40.0f;

std::atomic<uint32_t> g_framesWithLights{0};

// The effects fixture: once a frame, as the scene is rendered, the two
// lights join the frame's omni array as an effect's adder claims them.
void addLights(const char* step) {
  if (std::strcmp(step, "R_RenderScene") != 0) return;
  GfxSceneLights* lights = R_GetSceneLights();
  if (lights->omniCount.load() != 0) return;
  for (const float* origin : {NEAR_LIGHT, FAR_LIGHT}) {
    const int32_t i = lights->omniCount.fetch_add(1);
    SceneLight& l = lights->omni[i];
    l = SceneLight{};
    l.type = R_LIGHT_OMNI;
    l.inverseSquare = 1;
    std::memcpy(l.origin, origin, sizeof(l.origin));
    l.radius = LIGHT_RADIUS;
    l.color[0] = l.color[1] = l.color[2] = 1.0f;
    l.slot = -1;
    l.def = R_GetDefaultLightDef();
  }
  g_framesWithLights.fetch_add(1);
}

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

// A run's first word holds its surface count less one.
std::set<uint32_t> runSurfaces(const WorldSurfRunList& runs) {
  std::set<uint32_t> out;
  if (!runs.runs) return out;
  for (uint32_t i = 0; i + 1 < runs.wordCount && runs.runs[i] != R_RUN_END; i += 2)
    for (uint32_t k = 0; k <= (runs.runs[i] & R_RUN_COUNT_MASK); ++k) out.insert(runs.runs[i + 1] + k);
  return out;
}

TEST(DynamicLightsStartup, AddedLightsNextToAWallAreSelectedAndLightIt) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    const GfxWorldFront* w = R_GetWorld();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(R_GetDefaultLightDef(), nullptr) << "the renderer's start-up took the default definition";
    // The wall's surfaces: those whose bounds are centred on its plane.
    std::set<uint32_t> wall;
    for (uint32_t s = 0; s < w->surfaceCount; ++s)
      if (std::fabs(w->bounds[s].centre[0] - WALL_X) < 1.0f) wall.insert(s);
    ASSERT_FALSE(wall.empty());

    R_SetFrontEndStepTrace(addLights);
    ASSERT_NO_FATAL_FAILURE(runFrames(3));
    EXPECT_GE(g_framesWithLights.load(), 3u) << "the frame rendered its scene";
    const GfxViewLights* view = R_GetViewLights(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->keptCount, 2u);
    ASSERT_EQ(view->dynamicCount, 2u);
    for (uint32_t s = 0; s < 2; ++s) {
      SCOPED_TRACE(s);
      const GfxLightSlot* slot = R_GetLightSlot(int32_t(s));
      EXPECT_EQ(slot->view.valid, 1);
      EXPECT_EQ(slot->view.header.technique, TECHNIQUE_LIGHT_OMNI);
      EXPECT_EQ(slot->view.header.index, int32_t(view->staticCount + s));
      const std::set<uint32_t> lit = runSurfaces(slot->view.worldRuns);
      bool litWall = false;
      for (uint32_t surface : lit) litWall |= wall.count(surface) != 0;
      EXPECT_TRUE(litWall) << "the light's runs hold the wall (" << lit.size() << " surfaces)";
    }

    Dvar_SetIntByName("r_dlightLimit", 1);
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    EXPECT_EQ(view->keptCount, 1u);
    ASSERT_EQ(view->dynamicCount, 1u);
    EXPECT_EQ(view->dynamic[0].origin[1], NEAR_LIGHT[1]) << "the nearer light stays";
    EXPECT_FALSE(runSurfaces(R_GetLightSlot(0)->view.worldRuns).empty());
    std::printf("wall surfaces %zu, static lights %u\n", wall.size(), view->staticCount);
    R_SetFrontEndStepTrace(nullptr);
    Dvar_SetIntByName("r_dlightLimit", 8);
  });
}

}  // namespace
