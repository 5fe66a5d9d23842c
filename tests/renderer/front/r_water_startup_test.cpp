// Water textures through the engine's start-up: the test level's water
// material loads with its spectrum; binding its texture the way the
// backend's pass arguments do, at one time and then another, rebuilds the
// water image, whose mip 0 read back differs between the two times.
#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "core/commands/cmd.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_readback.h"
#include "renderer/front/r_water.h"
#include "renderer/r_public.h"
#include "test_level_content.h"

namespace {

TEST(WaterStartup, TheTestLevelsWaterImageChangesWithTheTimeItIsBoundFor) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 4; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    const Material* material = DB_FindAssetHeader(ASSET_TYPE_MATERIAL, TEST_LEVEL_WATER_MATERIAL, false).material;
    ASSERT_NE(material, nullptr);
    const GfxMaterialRecord* m = R_MaterialRecord(material);
    ASSERT_EQ(m->textureCount, 1);
    const GfxMaterialTexture entry = R_MaterialTextureAt(m->textures, 0);
    ASSERT_EQ(entry.semantic, R_TEXTURE_SEMANTIC_WATER);
    ASSERT_NE(entry.u.water, nullptr);
    // The fast file keeps the record at 4-byte alignment: read a copy.
    GfxWater record;
    std::memcpy(&record, entry.u.water, sizeof(record));
    const GfxWater* water = &record;
    EXPECT_EQ(water->width, TEST_LEVEL_WATER_SIZE) << "r_picmip_water 0 keeps the spectrum";
    ASSERT_NE(water->image, nullptr);
    EXPECT_STREQ(water->image->name, TEST_LEVEL_IMAGE_WATER);

    // The pass argument that binds the water texture to pixel slot 0.
    auto source = std::make_unique<GfxSourceState>();
    auto device = std::make_unique<GfxDeviceState>();
    device->material = material;
    ShaderArgument arg{};
    arg.kind = 3;
    arg.stageMask = SHADER_STAGE_PIXEL;
    arg.u.nameHash = TEST_LEVEL_WATER_TEXTURE_HASH;
    const GfxDrawContext c{source.get(), device.get()};
    auto bindAt = [&](float time) {
      // The pass set-up is the render thread's: it must be idle.
      R_SyncRenderThread();
      source->sceneTime = time;
      R_SetMaterialTextureArg(c, &arg, 0);
      std::memcpy(&record, entry.u.water, sizeof(record));
      EXPECT_EQ(water->time, Dvar_GetBoolByName("r_drawWater") ? time : R_WATER_FIXED_TIME);
      std::vector<uint8_t> texels(TEST_LEVEL_WATER_SIZE * TEST_LEVEL_WATER_SIZE);
      R_LockGfxContext();
      const int32_t read = R_ReadTextureRegion(static_cast<ID3D11Texture2D*>(water->image->texture), 0, 0,
                                               TEST_LEVEL_WATER_SIZE, TEST_LEVEL_WATER_SIZE, 0, 1, texels.data());
      R_UnlockGfxContext();
      if (!read) {
        // The readback lists four-channel formats only: the recorder's copy.
        std::vector<uint8_t> raw;
        EXPECT_TRUE(ShimD3D_ReadTexels(water->image->texture, 0, &raw));
        texels = raw;
      }
      return texels;
    };
    const std::vector<uint8_t> first = bindAt(0.5f);
    ASSERT_EQ(first.size(), TEST_LEVEL_WATER_SIZE * TEST_LEVEL_WATER_SIZE);
    EXPECT_NE(first, std::vector<uint8_t>(first.size(), 0)) << "the waves show";
    const std::vector<uint8_t> second = bindAt(2.25f);
    EXPECT_NE(second, first) << "mip 0 follows the time";
    // The same time again builds nothing new: the picture stays.
    EXPECT_EQ(bindAt(2.25f), second);
  });
}

}  // namespace
