// Materials through the engine's own start-up: Com_Init fills the built-in
// compute-shader and material tables from the start-up content and builds
// the override materials; the test level's frames sort the loaded
// materials; a lost-device reset makes every loaded shader object again
// from the bytes its load kept, and the next frames draw without a refused
// call (threads).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_frame_start.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/r_public.h"

namespace {

struct LoadedShader {
  void* record;
  std::vector<uint8_t> kept;
};

std::vector<LoadedShader> loadedShaders() {
  std::vector<LoadedShader> out;
  for (XAssetType type : {ASSET_TYPE_COMPUTESHADER, ASSET_TYPE_VERTEXSHADER, ASSET_TYPE_HULLSHADER,
                          ASSET_TYPE_DOMAINSHADER, ASSET_TYPE_PIXELSHADER}) {
    DB_EnumAssets(type, [](XAssetHeader h, void* o) {
      uint32_t length = 0;
      const auto* bytes = static_cast<const uint8_t*>(R_GetKeptShaderBytecode(h.data, &length));
      static_cast<std::vector<LoadedShader>*>(o)->push_back({h.data, std::vector<uint8_t>(bytes, bytes + length)});
    }, &out, true);
  }
  return out;
}

ID3D11DeviceChild* objectOf(const void* shader) {
  ID3D11DeviceChild* object;
  std::memcpy(&object, static_cast<const uint8_t*>(shader) + R_SHADER_OBJECT_OFFSET, sizeof(object));
  return object;
}

void frames(int count) {
  for (int i = 0; i < count; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

TEST(MaterialsInEngine, StartUpFindsTheBuiltinsAndAResetRemakesTheShaders) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // Every row found, in its order; the rows of one name share the asset.
    for (int32_t row = 0; row < R_BUILTIN_COMPUTE_SHADER_COUNT; ++row)
      ASSERT_EQ(R_GetBuiltinComputeShader(row),
                DB_FindAssetHeader(ASSET_TYPE_COMPUTESHADER, R_BuiltinComputeShaderName(row), false).data)
          << R_BuiltinComputeShaderName(row);
    for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row)
      ASSERT_NE(R_GetBuiltinMaterial(row), nullptr) << R_BuiltinMaterialName(row);
    EXPECT_EQ(R_GetDefaultMaterial(), R_GetBuiltinMaterial(0));
    EXPECT_EQ(R_RegisterMaterial("", 0), R_GetDefaultMaterial());
    EXPECT_EQ(R_GetThermalDefaultMaterial(), R_FindMaterial("m/thermalbody_default"));
    EXPECT_STREQ(*reinterpret_cast<const char* const*>(R_GetOverrideMaterial(3)), "mtl_ovrd_3");
    EXPECT_EQ(R_GetOverrideMaterial(3), DB_GetMaterialAtIndex(3));

    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_NO_FATAL_FAILURE(frames(5));
    R_SyncRenderThread();
    // The frames sorted every loaded material with the override block.
    EXPECT_FALSE(R_MaterialSortPending());
    EXPECT_GE(R_GetSortedMaterialCount(), uint32_t(R_BUILTIN_MATERIAL_COUNT - 1 + R_OVERRIDE_MATERIAL_COUNT));
    const RMaterialTemplates* shadowclear = R_GetMaterialTemplates(R_FindMaterial("shadowclear"));
    ASSERT_NE(shadowclear, nullptr);
    const uint32_t sorted = uint32_t((shadowclear->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> 30);
    EXPECT_LT(sorted, R_GetSortedMaterialCount());
    EXPECT_EQ(R_GetSortedMaterial(sorted), DB_GetMaterialIndex(R_FindMaterial("shadowclear")));

    // A lost-device reset: every loaded shader that keeps a copy of the
    // bytes it was loaded from exists again, made from those bytes.
    const std::vector<LoadedShader> before = loadedShaders();
    size_t made = 0;
    for (const LoadedShader& s : before) {
      made += !s.kept.empty();
    }
    // At least each built-in compute shader (the rows name 163 distinct).
    EXPECT_GE(made, size_t(R_BUILTIN_COMPUTE_SHADER_COUNT - 70));
    const uint64_t errors = ShimD3D_ErrorCount();
    ASSERT_TRUE(R_RecoverLostDevice());
    for (const LoadedShader& s : before) {
      uint32_t length = 0;
      const auto* bytes = static_cast<const uint8_t*>(R_GetKeptShaderBytecode(s.record, &length));
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), s.kept);
      ID3D11DeviceChild* object = objectOf(s.record);
      if (s.kept.empty()) continue;  // vertex shaders and copies without bytes of their own
      ASSERT_NE(object, nullptr) << *static_cast<const char* const*>(s.record);
      EXPECT_EQ(ShimD3D_ShaderBytecode(object), s.kept) << *static_cast<const char* const*>(s.record);
    }
    ASSERT_NO_FATAL_FAILURE(frames(3));
    R_SyncRenderThread();
    EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();
  });
}

}  // namespace
