// The background material's captured image put back after a device reset:
// only its "colorMap" entry changes, the pending image stays, and nothing
// changes while none is pending (over the material code's small pool).
#include <gtest/gtest.h>

#include "material_fixture.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/draw/r_pass_records.h"

namespace {

TEST(TransientSyncBackground, TheSavedImageGoesBackIntoTheColorMapEntry) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  MaterialFixturePool pool;
  for (int32_t row = 0; row < R_BUILTIN_COMPUTE_SHADER_COUNT; ++row)
    pool.add(R_ASSET_COMPUTESHADER, R_BuiltinComputeShaderName(row), pool.techSet(R_BuiltinComputeShaderName(row)));
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row) pool.material(R_BuiltinMaterialName(row));
  Material* background = R_FindMaterial("$transient_sync_background");
  ASSERT_NE(background, nullptr);
  GfxImage* captured = reinterpret_cast<GfxImage*>(0x1000);
  GfxImage* detail = reinterpret_cast<GfxImage*>(0x2000);
  GfxImage* saved = reinterpret_cast<GfxImage*>(0x3000);
  GfxMaterialTexture textures[2] = {{R_ArgNameHash("detailMap"), 0, {0, 0}, 3, {detail}},
                                    {R_COLOR_MAP_HASH, 0, {0, 0}, 2, {captured}}};
  GfxMaterialRecord* record = reinterpret_cast<GfxMaterialRecord*>(background);
  record->textures = textures;
  record->textureCount = 2;
  R_InitBuiltinMaterialTables();
  R_SetTransientSyncBackgroundSaved(nullptr);
  R_RestoreTransientSyncBackgroundNow();
  EXPECT_EQ(textures[1].u.image, captured) << "nothing pending";
  R_SetTransientSyncBackgroundSaved(saved);
  R_RestoreTransientSyncBackgroundNow();
  EXPECT_EQ(textures[1].u.image, saved);
  EXPECT_EQ(textures[0].u.image, detail);
  EXPECT_EQ(R_GetTransientSyncBackgroundSaved(), saved) << "the pending image stays";
  // The save-screen swap: the capture goes in, the entry's image becomes
  // pending; while one is pending a second capture changes nothing.
  GfxImage* capture = reinterpret_cast<GfxImage*>(0x4000);
  GfxImage* later = reinterpret_cast<GfxImage*>(0x5000);
  R_SetTransientSyncBackgroundSaved(nullptr);
  R_SwapInTransientSyncBackground(capture);
  EXPECT_EQ(textures[1].u.image, capture);
  EXPECT_EQ(R_GetTransientSyncBackgroundSaved(), saved);
  EXPECT_EQ(textures[0].u.image, detail);
  R_SwapInTransientSyncBackground(later);
  EXPECT_EQ(textures[1].u.image, capture);
  EXPECT_EQ(R_GetTransientSyncBackgroundSaved(), saved);
  // The restore after a reset puts the material's own image back.
  R_RestoreTransientSyncBackgroundNow();
  EXPECT_EQ(textures[1].u.image, saved);
  R_SetTransientSyncBackgroundSaved(nullptr);
  R_SwapInTransientSyncBackground(nullptr);
  EXPECT_EQ(textures[1].u.image, saved) << "no capture, no swap";
  EXPECT_EQ(R_GetTransientSyncBackgroundSaved(), nullptr);
  record->textures = nullptr;
  record->textureCount = 0;
}

}  // namespace
