// The model lighting cache through the engine's start-up: the atlas and its
// staging textures exist on the recording device, frames turn the slot
// masks over, a map load resets the cache, and an upload reaches the
// atlas's texels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/math/math_half.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_light_grid_tree.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_world.h"
#include "renderer/device/r_image.h"
#include "renderer/r_public.h"
#include "test_level_content.h"

namespace {

// The physics library starts once a process: one engine case a program.
#if ENGINE_CASE == 1
TEST(ModelLightingStartup, TheAtlasExistsFramesTurnTheMasksAndUploadsReachTheAtlas) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_TRUE(R_ModelLightingCacheReady());
    GfxImage* atlas = R_GetModelLightingImage();
    ASSERT_NE(atlas, nullptr);
    ASSERT_NE(atlas->texture, nullptr);
    EXPECT_STREQ(ShimD3D_ObjectName(atlas->texture), "<model lighting>");
    auto* volume = static_cast<ID3D11Texture3D*>(atlas->texture);
    D3D11_TEXTURE3D_DESC desc{};
    volume->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 128u);
    EXPECT_EQ(desc.Depth, 4u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R16G16B16A16_FLOAT);

    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    const uint32_t before = R_GetModelLightingFrame();
    for (int i = 0; i < 3; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    EXPECT_GE(R_GetModelLightingFrame(), before + 3) << "one turn of the masks a frame";

    // An upload of slot 4097's block lands in the atlas.
    R_SyncRenderThread();
    GfxModelLightingRecord record{};
    record.slot = 4096;
    record.changed = 1;
    record.setFactor = 0.5f;
    for (int j = 0; j < 3; ++j) record.packed.halves[0][j] = FloatToHalf(0.75f);
    R_UploadModelLighting(&record, 1);
    std::vector<uint8_t> texels;
    ASSERT_TRUE(ShimD3D_ReadTexels(atlas->texture, 0, &texels));
    ASSERT_EQ(texels.size(), size_t(1024) * 128 * 4 * 8);
    auto texel = [&](int x, int y, int z, int c) {
      uint16_t h;
      const size_t row = size_t(4096 >> 8) * 4 + size_t(y);
      std::memcpy(&h, texels.data() + size_t(z) * 1024 * 128 * 8 + row * 1024 * 8 + size_t(x) * 8 + size_t(c) * 2, 2);
      return HalfToFloat(h);
    };
    EXPECT_FLOAT_EQ(texel(0, 0, 0, 0), 0.75f);
    EXPECT_FLOAT_EQ(texel(3, 3, 3, 2), 0.75f);
    EXPECT_FLOAT_EQ(texel(2, 1, 3, 3), 0.5f);
    EXPECT_FLOAT_EQ(texel(4, 0, 0, 0), 0.0f) << "the next slot";
  });
}

#endif

#if ENGINE_CASE == 2
// At 2 the log goes on from the file the last run wrote; at 1 every load
// starts an empty log, whatever file is there.
TEST(ModelLightingStartup, TheGridLogIsWrittenUnderTheWorldsNameAndReadAtTheNextLoad) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Dvar_SetIntByName("r_vc_makelog", 2);
    EXPECT_EQ(Dvar_GetIntByName("r_vc_makelog"), 2);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    uint32_t count = 99;
    ASSERT_NE(R_GetLightGridLog(&count), nullptr) << "the load starts a log";
    EXPECT_EQ(count, 0u) << "no file yet";
    char name[64];
    const std::string world = R_GetLightGridLogWorld();
    ASSERT_TRUE(R_LightGridLogName(world.c_str(), name, sizeof(name), nullptr)) << world;
    GfxLightGrid grid{};
    const int32_t cells[2][3] = {{4097, 4096, 2048}, {4096, 4096, 2048}};
    for (const auto& c : cells) R_LightGridLogCorners(&grid, c);
    R_GetLightGridLog(&count);
    ASSERT_EQ(count, 12u);
    R_WriteLightGridLog();
    EXPECT_EQ(R_GetLightGridLog(&count), nullptr) << "released once written";
    void* buffer = nullptr;
    const int64_t size = FS_ReadFile(name, &buffer);
    ASSERT_EQ(size, 12 * 6) << name;
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    EXPECT_EQ(b[0] | (b[1] << 8), 4096) << "the smallest point first";
    EXPECT_EQ(b[66] | (b[67] << 8), 4098) << "the largest last";
    FS_FreeFile(buffer);

    // At 1 the load starts empty though the file exists, and leaves it be.
    Dvar_SetIntByName("r_vc_makelog", 1);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    count = 99;
    ASSERT_NE(R_GetLightGridLog(&count), nullptr) << "a log at 1 too";
    EXPECT_EQ(count, 0u) << "the file is not read at 1";
    EXPECT_EQ(R_GetLightGridLogWorld(), world) << "still written under the world's name";
    EXPECT_EQ(FS_ReadFile(name, nullptr), 12 * 6) << "the file is untouched";

    // The next load at 2 reads it back.
    Dvar_SetIntByName("r_vc_makelog", 2);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    R_GetLightGridLog(&count);
    EXPECT_EQ(count, 12u);

    // At 0 there is no log.
    Dvar_SetIntByName("r_vc_makelog", 0);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    EXPECT_EQ(R_GetLightGridLog(&count), nullptr);
  });
}
#endif


#if ENGINE_CASE == 3
// The loaded world's grid takes the renderer's lighting state as its layer;
// a state whose layer the map lacks still finds the cells of layer 0.
TEST(ModelLightingStartup, TheWorldsGridFollowsTheLightingStateAndFallsBackToLayerZero) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    R_SyncRenderThread();
    const GfxLightGrid* grid = R_GetLightGrid();
    ASSERT_NE(grid, nullptr) << "the test level has a light grid";
    EXPECT_EQ(grid->followsLightingState, 1u);
    ASSERT_GE(grid->treeCount, 1u);
    const LightGridTree& base = grid->trees[0];
    ASSERT_TRUE(base.present);
    R_SetLightingState(0);
    GfxLightGridPoint found{};
    bool any = false;
    for (int32_t x = base.minimum[0]; x <= base.maximum[0] && !any; ++x)
      for (int32_t y = base.minimum[1]; y <= base.maximum[1] && !any; ++y)
        any = R_LightGridFindPoint(grid, uint32_t(x), uint32_t(y), uint32_t(base.minimum[2]), &found);
    ASSERT_TRUE(any) << "a cell of layer 0 has an entry";
    const uint32_t missingLayer = grid->treeCount;  // no tree of that number
    R_SetLightingState(int32_t(missingLayer));
    EXPECT_EQ(R_LightGridLayer(grid), missingLayer);
    GfxLightGridPoint again{};
    EXPECT_TRUE(R_LightGridFindPoint(grid, found.x, found.y, found.z, &again));
    EXPECT_EQ(again.entry, found.entry);
    R_SetLightingState(0);
    EXPECT_EQ(R_LightGridLayer(grid), 0u);
  });
}
#endif

#if ENGINE_CASE == 4
// A static model whose draw record asks for the cache's lighting (0x40)
// takes a static slot when the camera job draws it, and its constant
// buffer then carries the slot's atlas coordinates.
TEST(ModelLightingStartup, ACacheLitStaticModelTakesAStaticSlotWhenTheCameraDrawsIt) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    const uint32_t lit = TEST_LEVEL_CACHE_LIT_STATIC_MODEL;
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_GT(world->statics.staticModelCount, lit);
    EXPECT_EQ(world->statics.staticModelInsts[lit].flags & SMODEL_FLAG_LIGHTING_A, SMODEL_FLAG_LIGHTING_A);
    // The reset takes every cache-lit model's slot away.
    R_SyncRenderThread();
    R_ResetModelLightingCache();
    ASSERT_EQ(R_GetStaticModelLightingHandle(lit), 0);
    uint16_t handle = 0;
    for (int i = 0; i < 200 && !handle; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      R_WaitAllWorkerCmds();
      handle = R_GetStaticModelLightingHandle(lit);
    }
    const uint32_t* bits = R_GetStaticModelVisBits(0);
    ASSERT_NE(bits, nullptr);
    EXPECT_NE(bits[lit >> 5] & (0x80000000u >> (lit & 31)), 0u) << "the camera keeps the model";
    ASSERT_NE(handle, 0) << "no slot within 200 frames";
    EXPECT_LE(handle, R_GetModelLightingSizes()->staticSlots) << "a static slot";
    R_SyncRenderThread();
    ID3D11Buffer* constants = R_GetStaticModelConstantBuffer(lit, 0);
    ASSERT_NE(constants, nullptr);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ShimD3D_ReadTexels(constants, 0, &bytes));
    ASSERT_EQ(bytes.size(), size_t(R_SMODEL_CONSTANT_BYTES));
    float coords[4];
    R_GetBaseLightingCoords(handle, coords);
    float written[4];
    std::memcpy(written, bytes.data() + 64, sizeof(written));
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(written[k], coords[k]) << k;
  });
}
#endif

}  // namespace
