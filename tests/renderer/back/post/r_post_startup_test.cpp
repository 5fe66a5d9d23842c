// The colour tables, the scattering kernel and the physical depth of field
// through the engine's own start-up and "map test_level": the device's
// start makes every view's pair of colour textures and registers the bokeh
// dvars, the database answers the renderer's table lookups, the client
// game installs its lens, and with the depth-of-field tweaks on the frame's
// scene runs the bokeh pass.
#include <gtest/gtest.h>

#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/post/r_clut.h"
#include "renderer/back/post/r_dof_bokeh.h"
#include "renderer/back/post/r_sss.h"
#include "renderer/device/r_image.h"
#include "renderer/r_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

void runFrame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

TEST(PostTablesStartup, TheEnginesStartWiresTheTablesTheKernelAndTheBokehPass) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    for (int32_t v = 0; v < R_CLUT_VIEWS; ++v)
      for (int32_t i = 0; i < 2; ++i) {
        GfxImage* image = R_GetClutTexture(v, i);
        ASSERT_NE(image, nullptr) << v << " " << i;
        EXPECT_NE(image->texture, nullptr) << v << " " << i;
      }
    ASSERT_NE(Dvar_FindVar("r_dof_physical_bokehShape"), nullptr);
    EXPECT_GE(R_GetSssKernelBuilds(), 1u) << "the dvars' registration builds the kernel";
    EXPECT_GT(R_GetSssKernels()[0].weight[0], 0.0f);
    const Clut* identity = R_IdentityClut();
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->dimension0, R_CLUT_EDGE);

    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    const Clut* level = R_FindClut(TEST_LEVEL_COLOR_LUT);
    ASSERT_NE(level, nullptr) << "the database answers the renderer's lookup";
    EXPECT_STREQ(level->name, TEST_LEVEL_COLOR_LUT);
    EXPECT_EQ(R_FindVisionSetClut(TEST_LEVEL_NAME), level);
    EXPECT_NE(R_GetDofLensHooks(), nullptr) << "the client game's start installs its lens";

    // The tweaks turn the physical depth of field and its bokeh on.
    Dvar_SetIntByName("r_dof_tweak", 1);
    Dvar_SetBoolByName("r_dof_physical_enable", true);
    Dvar_SetBoolByName("r_dof_physical_bokehEnable", true);
    for (int32_t frame = 0; frame < 10; ++frame) ASSERT_NO_FATAL_FAILURE(runFrame());
    // The render thread writes the record: read it once the thread is idle.
    R_SyncRenderThread();
    const GfxDofBokehPlan* plan = R_GetLastDofBokehPlan();
    EXPECT_EQ(plan->shape, R_DOF_SHAPE_CIRCULAR);
    EXPECT_EQ(plan->passCount, 7u) << "the tile passes and the circular four";
    EXPECT_GT(plan->radius, 0.0f);
  });
}

}  // namespace
