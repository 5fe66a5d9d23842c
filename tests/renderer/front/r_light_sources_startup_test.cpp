// What the lights take from the rest of the engine, through its start-up on
// the built-in test level: the renderer installs the scene's entity-surface
// source for the dynamic lights; the client game keeps copies of the map's
// primary lights made at map start; model lighting at the player's start
// takes the probe whose volume holds it over the nearer one; the effects'
// light list is rebuilt each frame before the particle passes, from the
// lights the frame added so far.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cgame/cg_frame.h"
#include "cgame/cg_primary_lights.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_primary_lights.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

// A game-side fixture: before the effects' update passes a light joins the
// frame's omni array; once they are queued the effects' list is noted.
const float FX_LIGHT_ORIGIN[3] = {32.0f, 8.0f, 48.0f};
uint32_t g_fxListCount = 0;
float g_fxListOrigin[3] = {};
void traceEffectsFrame(const char* step) {
  if (std::strcmp(step, "CG_EffectsPasses45") == 0) {
    GfxSceneLights* lights = R_GetSceneLights();
    SceneLight& l = lights->omni[lights->omniCount.fetch_add(1)];
    l = SceneLight{};
    l.type = R_LIGHT_OMNI;
    std::memcpy(l.origin, FX_LIGHT_ORIGIN, sizeof(l.origin));
    l.radius = 64.0f;
    l.color[0] = l.color[1] = l.color[2] = 1.0f;
    l.slot = -1;
    l.def = R_GetDefaultLightDef();
  } else if (std::strcmp(step, "CG_UpdateAimAssist") == 0) {
    g_fxListCount = R_GetFxLightCount();
    if (const SceneLight* l = R_GetFxLight(0)) std::memcpy(g_fxListOrigin, l->origin, sizeof(g_fxListOrigin));
  }
}

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

TEST(LightSourcesStartup, TheEngineWiresTheLightsSourcesOnTheTestLevel) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const RLightSurfaceSource* source = R_GetLightSurfaceSource();
    ASSERT_EQ(source, R_GetSceneLightSurfaceSource()) << "the renderer's start-up installed the scene's source";
    EXPECT_NE(source->dobjSurfaces, nullptr);
    EXPECT_NE(source->modelSurfaces, nullptr);
    EXPECT_NE(source->brushSurfaces, nullptr);

    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    ASSERT_NE(R_GetWorld(), nullptr);

    // The client's copies of the primary lights equal the world's own.
    const uint32_t lights = R_GetWorldPrimaryLightCount();
    ASSERT_GT(lights, TEST_LEVEL_SPOT_LIGHT);
    ASSERT_EQ(CG_GetScenePrimaryLightCount(), lights);
    const SceneLight* world = R_GetWorldSceneLights();
    ASSERT_NE(world, nullptr);
    for (uint32_t i = 0; i < lights; ++i) {
      SCOPED_TRACE(i);
      const SceneLight* copy = CG_GetScenePrimaryLight(i);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->type, world[i].type);
      EXPECT_EQ(copy->dynamicShadow, world[i].dynamicShadow);
      EXPECT_EQ(0, std::memcmp(copy->origin, world[i].origin, sizeof(copy->origin)));
      EXPECT_EQ(0, std::memcmp(copy->dir, world[i].dir, sizeof(copy->dir)));
      EXPECT_EQ(copy->radius, world[i].radius);
      EXPECT_EQ(copy->def, world[i].def);
    }
    EXPECT_EQ(CG_GetScenePrimaryLight(lights), nullptr);
    EXPECT_EQ(CG_GetScenePrimaryLight(TEST_LEVEL_SPOT_LIGHT)->type, R_LIGHT_SPOT);

    // The player's start lies in probe 2's volume; probe 1 is nearer.
    R_SyncRenderThread();
    const float start[3] = {0.0f, 0.0f, 40.0f};
    const GfxWorldFront* w = R_GetWorld();
    ASSERT_EQ(R_NearestProbe(w->probes, start, 0), TEST_LEVEL_NEAR_PROBE);
    uint16_t handle = 0;
    uint64_t record = 0;
    R_AllocModelLightingAtPoint(start, &handle, &record, true);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ((record >> 32) & 0xFF, TEST_LEVEL_VOLUME_PROBE) << "the model takes the probe of its volume";

    // The effects' light list of a frame holds the light added before its
    // update passes.
    CG_SetFrameStepTrace(traceEffectsFrame);
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    CG_SetFrameStepTrace(nullptr);
    EXPECT_EQ(g_fxListCount, 1u);
    EXPECT_EQ(0, std::memcmp(g_fxListOrigin, FX_LIGHT_ORIGIN, sizeof(g_fxListOrigin)));
    ASSERT_NO_FATAL_FAILURE(runFrames(1));

    // What the client makes of its copies stays its own until the next map
    // start takes new ones.
    CG_GetScenePrimaryLight(TEST_LEVEL_SPOT_LIGHT)->radius = 1.0f;
    EXPECT_NE(world[TEST_LEVEL_SPOT_LIGHT].radius, 1.0f);
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    ASSERT_EQ(CG_GetScenePrimaryLightCount(), R_GetWorldPrimaryLightCount());
    EXPECT_EQ(CG_GetScenePrimaryLight(TEST_LEVEL_SPOT_LIGHT)->radius,
              R_GetWorldSceneLights()[TEST_LEVEL_SPOT_LIGHT].radius);
  });
}

}  // namespace
