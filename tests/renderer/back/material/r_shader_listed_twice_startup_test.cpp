// A zone that lists a pixel shader twice (as an asset of its own and again
// through the technique that names it) loads a second record for it, which
// takes the place of the first. The record that stays must own its kept
// bytecode and its device object: a lost-device style re-creation of all
// shader objects reads those bytes, and releasing the record releases that
// object exactly once. A name the zone's free leaves as a copy of its
// type's default shares the default's object through such a re-creation.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "database/db_lookup.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_2d.h"
#include "renderer/r_public.h"

namespace {

constexpr char ZONE[] = "shader_twice_zone";
constexpr char SHADER[] = "shader_twice_ps";

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const std::vector<uint8_t>& shaderBytes() {
  static const std::vector<uint8_t> bytes{0x44, 0x58, 0x42, 0x43, 0x51, 0x37, 0x02, 0x09, 0x11, 0x22};
  return bytes;
}

void writeZone(const std::filesystem::path& install) {
  FFZone z(ZONE);
  PixelShader* ps = z.makeShader<PixelShader>(SHADER, shaderBytes());
  VertexShader* vs = z.makeShader<VertexShader>("shader_twice_vs", {0x44, 0x58, 0x42, 0x43, 0x51, 0x37, 0x03, 0x0A});
  z.addAsset(ASSET_TYPE_PIXELSHADER, ps);
  Technique* technique = z.makeTechnique("shader_twice_technique", 1);
  technique->passes[0].vertexShader = vs;
  technique->passes[0].pixelShader = ps;
  TechSet* set = z.makeTechSet("shader_twice_techset");
  set->techniques[0] = technique;
  z.addAsset(ASSET_TYPE_TECHSET, set);
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / (std::string(ZONE) + ".ff"), z.write(options));
  FFZone language(std::string("eng_") + ZONE);
  writeFile(install / "zone" / "english" / (std::string("eng_") + ZONE + ".ff"), language.write(options));
}

ID3D11DeviceChild* objectOf(const void* shader) {
  ID3D11DeviceChild* object;
  std::memcpy(&object, static_cast<const uint8_t*>(shader) + R_SHADER_OBJECT_OFFSET, sizeof(object));
  return object;
}

std::vector<uint8_t> keptBytes(const void* shader) {
  uint32_t length = 0;
  const auto* bytes = static_cast<const uint8_t*>(R_GetKeptShaderBytecode(shader, &length));
  return bytes ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>{};
}

// A synchronous load overrides the first record with the second; an
// asynchronous one keeps the first and drops the second.
#if ENGINE_CASE == 1
constexpr DBLoadMode LOAD_MODE = DB_LOAD_SYNC;
#else
constexpr DBLoadMode LOAD_MODE = DB_LOAD_ASYNC;
#endif

uint32_t liveOfKind(ShimD3DKind kind) {
  uint32_t n = 0;
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects()) n += o.kind == kind;
  return n;
}

TEST(ShaderListedTwice, TheSurvivingRecordOwnsItsBytesAndObject) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    writeZone(install.path());
    // The menus' frames and a 2D draw first make the device objects they
    // keep (the shader preload's geometry, the 2D shaders), which the
    // loading screens drawn during the load below would otherwise make
    // inside the count.
    for (int i = 0; i < 200 && !ShaderUpload_IsDone(); ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_BeginFrame();
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    R_AddCmdDrawStretchPic(0, 0, 64, 64, 0, 0, 1, 1, colour, R_RegisterMaterial("white", 7));
    R_EndFrame();
    R_SyncRenderThread();
    const uint64_t errors = ShimD3D_ErrorCount();
    const uint32_t liveBefore = ShimD3D_LiveObjectCount();
    const XZoneInfo load{ZONE, DB_ZONE_FLAG_100 | DB_ZONE_NO_COMPANIONS, 0};
    DB_LoadZones(&load, 1, LOAD_MODE);
    DB_SyncZoneLoads();
    ASSERT_TRUE(DB_IsZoneLoaded(ZONE, true)) << Com_GetErrorText();

    void* shader = DB_FindAssetHeader(ASSET_TYPE_PIXELSHADER, SHADER, false).data;
    ASSERT_NE(shader, nullptr);
    // The technique reaches the same live record.
    const auto* set = static_cast<const TechSet*>(DB_FindAssetHeader(ASSET_TYPE_TECHSET, "shader_twice_techset", false).data);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->techniques[0], nullptr);
    PixelShader* named = nullptr;
    // Loaded records may be only 4-aligned: the pointer is read by copy.
    std::memcpy(&named, &set->techniques[0]->passes[0].pixelShader, sizeof(named));
    EXPECT_EQ(static_cast<void*>(named), shader);

    EXPECT_EQ(keptBytes(shader), shaderBytes());
    ID3D11DeviceChild* object = objectOf(shader);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(ShimD3D_ShaderBytecode(object), shaderBytes());
    EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();

    // Every object made again from the kept bytes.
    R_RecreateAllShaderObjectsNow();
    EXPECT_EQ(keptBytes(shader), shaderBytes());
    object = objectOf(shader);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(ShimD3D_ShaderBytecode(object), shaderBytes());
    EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();

    // Freeing the zone releases what it made, each object once.
    const XZoneInfo freeIt{nullptr, 0, DB_ZONE_FLAG_100};
    DB_LoadZones(&freeIt, 1, DB_LOAD_SYNC);
    DB_SyncZoneLoads();
    EXPECT_FALSE(DB_IsZoneLoaded(ZONE, true));
    EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();

    // The name stays as a copy of the type's default, sharing the default's
    // object and kept bytes. A reset's release and re-creation releases
    // that object once and hands both records the one made again.
    void* left = DB_FindAssetHeader(ASSET_TYPE_PIXELSHADER, SHADER, false).data;
    void* fallback = DB_FindAssetHeader(ASSET_TYPE_PIXELSHADER, "default.hlsl", false).data;
    ASSERT_NE(left, nullptr);
    ASSERT_NE(fallback, nullptr);
    ASSERT_NE(left, fallback);
    ASSERT_NE(objectOf(fallback), nullptr);
    ASSERT_EQ(objectOf(left), objectOf(fallback)) << "the left name is a copy of the default";
    const std::vector<uint8_t> fallbackBytes = keptBytes(fallback);
    const uint32_t liveNow = ShimD3D_LiveObjectCount();
    const uint32_t pixelNow = liveOfKind(SHIM_D3D_KIND_PIXEL_SHADER);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      if (round == 1) R_ReleaseAllShaderObjectsNow();
      R_RecreateAllShaderObjectsNow();
      ASSERT_NE(objectOf(fallback), nullptr);
      EXPECT_EQ(objectOf(left), objectOf(fallback));
      EXPECT_EQ(ShimD3D_ShaderBytecode(objectOf(fallback)), fallbackBytes);
      EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();
      EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_PIXEL_SHADER), pixelNow) << ShimD3D_DescribeLiveObjects();
      // Without a release first, every object is remade in its place.
      if (round == 0) {
        EXPECT_EQ(ShimD3D_LiveObjectCount(), liveNow) << ShimD3D_DescribeLiveObjects();
      }
    }
  });
}

}  // namespace
