// Through the engine's real start-up on the built-in test level: the level
// script plays "fx/test_flare", "fx/test_light" and "fx/test_spot" before
// the player's view and a tracer flies past him; the frame's records hold
// one flare surface, one added omni light of the definition's colour
// scaled by the exposure, one effect model instance, one added spot light,
// and the tracer's strip in the emissive code-mesh buffer with the
// default tracer's segment count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cg_level_frames.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tracers.h"
#include "database/db_lookup.h"
#include "effects/fx_beam.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_flares.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/r_fx_standin.h"

namespace {

// The beam surfaces of the emissive buffer's last claim.
int32_t beamSurfaces(uint32_t* indexCount) {
  int32_t n = 0;
  for (const CodeMeshDrawSurf& s : R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE).surfs)
    if (s.name && std::strcmp(s.name, FX_BEAM_SURF_NAME) == 0) {
      ++n;
      *indexCount = s.indexCount;
    }
  return n;
}

TEST(EffectSceneStartup, TheLevelsFlareLightsModelAndATracerReachTheFramesRecords) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    R_FxStandInResetCodeMesh();

    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_PLAY_LIGHTS_DVAR + " 1\n").c_str());
    const auto asked = [] { return std::string(Dvar_GetStringByName(TEST_LEVEL_PLAY_LIGHTS_DVAR)) == "1"; };
    for (int32_t i = 0; i < 20 && asked(); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_FALSE(asked()) << "the level script took the request";
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));

    // The frame's records, as its passes left them.
    EXPECT_EQ(R_GetFlareSurfCount(), 1u) << "one flare surface";
    const GfxSceneLights* lights = R_GetSceneLights();
    ASSERT_EQ(R_GetSceneOmniLightCount(), 1) << "one added omni light";
    const FxSystem* system = FX_GetSystem(0);
    ASSERT_GT(system->lightExposure, 0.0f);
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_NEAR(lights->omni[0].color[c], TEST_LEVEL_OMNI_COLOR[c] * system->lightExposure,
                  1e-3f * system->lightExposure)
          << "the definition's colour scaled by the exposure, channel " << c;
    EXPECT_NEAR(lights->omni[0].radius, TEST_LEVEL_OMNI_RADIUS, 1e-3f);
    EXPECT_NEAR(lights->omni[0].origin[0], TEST_LEVEL_LIGHTS_ORIGIN[0], 0.5f);
    EXPECT_EQ(R_GetSceneSpotLightCount(), 1) << "one added spot light";
    int32_t effectModels = 0;
    const XModel* lightModel = DB_FindAssetHeader(ASSET_TYPE_XMODEL, TEST_LEVEL_FX_LIGHT_MODEL, false).model;
    for (uint32_t i = 0; i < R_GetSceneModelCount(); ++i)
      if (R_GetFxModelColors(i)) {
        ++effectModels;
        EXPECT_EQ(R_GetSceneModels()[i].model, lightModel);
      }
    EXPECT_EQ(effectModels, 1) << "one model instance";

    // A tracer of the default tracer flies across the view, 200 ahead of
    // the player, as the bullet path starts one for another shooter.
    const ClientGameState* cgs = CG_GetClientGameState(0);
    ASSERT_NE(cgs, nullptr);
    const float* eye = cgs->refdef.origin;
    const float start[3] = {eye[0] + 200.0f, eye[1] + 600.0f, eye[2]};
    const float end[3] = {eye[0] + 200.0f, eye[1] - 600.0f, eye[2]};
    CG_SpawnTracer(0, start, end, nullptr, 0, false, false);
    uint32_t indices = 0;
    int32_t strips = 0;
    for (int32_t i = 0; i < 10 && strips == 0; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      strips = beamSurfaces(&indices);
    }
    ASSERT_EQ(strips, 1) << "the tracer's strip";
    // The default tracer: 160 long with a 160-unit texture, 8 segments.
    EXPECT_EQ(indices, FX_BeamIndexCount(8, false));
  });
}

}  // namespace
