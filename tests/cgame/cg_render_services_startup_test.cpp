// The services the render back end asks of the core, the database and the
// client game, in the engine as Com_Init starts it: start-up runs its table
// as before (the full order is checked by the application's start-up test),
// and each added operation answers from the started engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_lens.h"
#include "cgame/cg_public.h"
#include "cgame/cg_render_services.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "core/dvars/dvar.h"
#include "core/math/math_geom.h"
#include "core/text/com_string.h"
#include "database/db_asset_types.h"
#include "database/db_image_stream.h"
#include "database/db_record_fields.h"
#include "q7sp/frame.h"
#include "renderer/r_public.h"
#include "q7sp/step_recorder.h"
#include "q7sp/test_engine.h"

namespace {

TEST(RenderServicesStartup, TheStartedEngineAnswersTheBackEndsNeighbourServices) {
  TestInstallFolder install;
  TestConsoleInput console;
  StepRecorder steps;
  ShimProcess_SetExitThrows(true);
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  // Start-up ran its table from the top and finished as before.
  const std::vector<std::string> init = steps.of("Com_Init");
  ASSERT_GE(init.size(), 2u);
  EXPECT_EQ(init[0], "Com_ParseCommandLine");
  EXPECT_EQ(init[1], "SL_Init");
  EXPECT_EQ(steps.of("Com_Init finish"),
            (std::vector<std::string>{"Com_AddStartupCommands", "Com_LoadFrontEnd", "G_ResetFrameCounter",
                                      "DB_InitEmptyModel", "Com_ResetLaunchMode"}));

  // A settings file of listed dvars over dvars start-up registered.
  const char* const names[] = {"com_maxFrameTime", "intro"};
  char saved[256];
  ASSERT_NE(Dvar_WriteListToText(names, 2, saved, sizeof(saved)), 0);
  EXPECT_STREQ(saved, "com_maxFrameTime \"100\"\nintro \"1\"\n");
  EXPECT_NE(Dvar_SetListFromText(names, 2, "intro \"0\"\ncom_maxFrameTime \"200\"\n", "sun/startup.sun"), 0);
  EXPECT_STREQ(Dvar_GetValueStringByName("com_maxFrameTime"), "200");
  EXPECT_STREQ(Dvar_GetValueStringByName("intro"), "0");
  EXPECT_NE(Dvar_SetListFromText(names, 2, saved, "sun/startup.sun"), 0);
  EXPECT_STREQ(Dvar_GetValueStringByName("com_maxFrameTime"), "100");

  char stripped[64];
  Com_StripExtension("maps/test_level.d3dbsp", stripped, sizeof(stripped));
  EXPECT_STREQ(stripped, "maps/test_level");
  const LightVolume omni{LIGHT_VOLUME_OMNI, {0, 0, 0}, {1, 0, 0}, 10, 1, 0};
  const float near[3] = {0, 9, 0}, far[3] = {0, 10, 0};
  EXPECT_TRUE(PointInLightVolume(&omni, near));
  EXPECT_FALSE(PointInLightVolume(&omni, far));

  // The material pool keeps its first 512 places for the renderer's own
  // materials, none of which waits for streamed images.
  EXPECT_LE(DB_GetAssetPoolFreeCount(ASSET_TYPE_MATERIAL),
            DB_GetAssetPoolSize(ASSET_TYPE_MATERIAL) - DB_RESERVED_MATERIAL_COUNT);
  for (uint32_t index : {0u, 31u, 32u, DB_RESERVED_MATERIAL_COUNT - 1}) {
    const Material* material = DB_GetMaterialAtIndex(index);
    ASSERT_NE(material, nullptr) << index;
    EXPECT_EQ(DB_GetMaterialIndex(material), index);
    EXPECT_FALSE(DB_IsMaterialStreamPending(material)) << index;
    EXPECT_EQ(Material_GetTechnique(material, TECHNIQUE_2D), nullptr) << index;  // not loaded: no set
  }

  // The client game's side: the HUD effects' state and the shadow marks.
  EXPECT_NE(CG_GetHudFxState(0), nullptr);
  ClientEntity cent{};
  CG_MarkShadowCulled(&cent);
  CG_MarkShadowCasting(&cent);
  EXPECT_EQ(cent.shadowMark, CG_SHADOW_CASTING);

  // The HUD's frame-time ring is fed by the renderer's frame starts.
  CG_ResetFrameTimes();
  const uint32_t starts = R_GetFrameCount();
  for (int32_t i = 0; i < CG_FRAME_TIME_RING; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
  }
  EXPECT_EQ(CG_GetFrameTimeSampleCount(), R_GetFrameCount() - starts) << "one sample a frame start";
  EXPECT_GE(CG_GetFrameTimeSampleCount(), uint32_t(CG_FRAME_TIME_RING));

  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

}  // namespace
