// Images and asset buffers through the engine's own start-up: the built-in
// slots hold the images of "code_post_gfx" with their textures, the test
// level's images get textures of their records, a zone of images and
// model surfaces leaves the recording device's live objects and the GPU
// memory total where they were once it is freed, and after the quit the
// device holds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/r_public.h"
#include "test_level_content.h"

namespace {

// The texture's description against the image record it was made for,
// read under the GPU context lock: the database thread's image streaming
// switches a level's textures under it.
void expectTextureOfRecord(const GfxImage* image) {
  struct ContextLock {
    ContextLock() { R_LockGfxContext(); }
    ~ContextLock() { R_UnlockGfxContext(); }
  } hold;
  ASSERT_NE(image, nullptr);
  SCOPED_TRACE(image->name ? image->name : "");
  ASSERT_NE(image->texture, nullptr);
  EXPECT_NE(image->view, nullptr);
  D3D11_RESOURCE_DIMENSION dim{};
  image->texture->GetType(&dim);
  if (image->mapType == MAPTYPE_3D) {
    ASSERT_EQ(dim, D3D11_RESOURCE_DIMENSION_TEXTURE3D);
    D3D11_TEXTURE3D_DESC d{};
    static_cast<ID3D11Texture3D*>(image->texture)->GetDesc(&d);
    EXPECT_EQ(d.Width, image->width);
    EXPECT_EQ(d.Height, image->height);
    EXPECT_EQ(d.Depth, image->depth);
    EXPECT_EQ(d.MipLevels, image->mipCount);
    EXPECT_EQ(d.Format, DXGI_FORMAT(image->format));
    return;
  }
  ASSERT_EQ(dim, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
  D3D11_TEXTURE2D_DESC d{};
  static_cast<ID3D11Texture2D*>(image->texture)->GetDesc(&d);
  EXPECT_EQ(d.Width, image->width);
  EXPECT_EQ(d.Height, image->height);
  EXPECT_EQ(d.MipLevels, image->mipCount);
  if (image->mapType == MAPTYPE_CUBE) {
    EXPECT_EQ(d.ArraySize, 6u);
    EXPECT_EQ(d.Format, R_CubeFormat(image->format));
  } else {
    EXPECT_EQ(d.ArraySize, 1u);
    EXPECT_EQ(d.Format, DXGI_FORMAT(image->format));
  }
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

constexpr char RELEASE_ZONE[] = "image_release_zone";
constexpr char DEFAULTS_ZONE[] = "image_release_defaults";

void writeZoneFiles(const std::filesystem::path& install, FFZone& z, const char* name) {
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / (std::string(name) + ".ff"), z.write(options));
  FFZone language(std::string("eng_") + name);
  writeFile(install / "zone" / "english" / (std::string("eng_") + name + ".ff"), language.write(options));
}

// The default the database copies into the surfaces a freed zone leaves.
void writeDefaultsZone(const std::filesystem::path& install) {
  FFZone z(DEFAULTS_ZONE);
  z.addAsset(ASSET_TYPE_XMODELSURFS, z.makeModelSurfs("empty_model000", 0));
  writeZoneFiles(install, z, DEFAULTS_ZONE);
}

// A zone of two images and model surfaces with every buffer a surface can
// make: vertices, indices, their views, blend vertices and a blend shape.
void writeReleaseZone(const std::filesystem::path& install) {
  FFZone z(RELEASE_ZONE);
  std::vector<uint8_t> pixels(64 + 16 + 4, 0x40);
  GfxImage* mipped = z.makeImage("release_mipped", pixels);
  mipped->mapType = MAPTYPE_2D, mipped->format = 28, mipped->width = mipped->height = 4, mipped->levelCount = 3;
  z.addAsset(ASSET_TYPE_IMAGE, mipped);
  GfxImage* cube = z.makeImage("release_cube", std::vector<uint8_t>(6 * 4, 0x10));
  cube->mapType = MAPTYPE_CUBE, cube->format = 28;
  z.addAsset(ASSET_TYPE_IMAGE, cube);
  XModelSurfs* surfs = z.makeModelSurfs("release_surfs", 2);
  z.fillSurface(&surfs->surfs[0], 30, 20);
  z.fillSurface(&surfs->surfs[1], 10, 5);
  XSurface& s = surfs->surfs[1];
  s.blendVerts = z.make<uint8_t>(32 * 10);
  s.lmapVerts = z.make<uint32_t>(10);
  s.blendShapeCount = 1;
  s.blendShapes = z.make<XSurfaceBlendShape>();
  s.blendShapes->vertCount = 3;
  s.blendShapes->verts = z.make<uint8_t>(96);
  z.addAsset(ASSET_TYPE_XMODELSURFS, surfs);
  writeZoneFiles(install, z, RELEASE_ZONE);
}

// The bytes of the live buffers and textures (the swap chain's back
// buffers are the layer's own).
uint64_t liveResourceBytes() {
  uint64_t bytes = 0;
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects()) {
    const bool resource = o.kind == SHIM_D3D_KIND_BUFFER || o.kind == SHIM_D3D_KIND_TEXTURE1D ||
                          o.kind == SHIM_D3D_KIND_TEXTURE2D || o.kind == SHIM_D3D_KIND_TEXTURE3D;
    if (resource && o.name != "back buffer") bytes += o.bytes;
  }
  return bytes;
}

uint32_t liveOfKind(ShimD3DKind kind) {
  uint32_t n = 0;
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects()) n += o.kind == kind;
  return n;
}

TEST(ImagesInEngine, BuiltinsLevelImagesAndAFreedZoneLeaveTheDeviceAsTheyFoundIt) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_TRUE(Dvar_GetBoolByName("r_loadForRenderer"));
    // The built-in slots are the images of "code_post_gfx", with textures.
    for (int32_t slot = 0; slot < R_BUILTIN_IMAGE_COUNT; ++slot) {
      const char* name = R_BuiltinImageName(RBuiltinImage(slot));
      if (!name || std::string(name) == "$mdao_occluder_lut") continue;
      const GfxImage* image = R_GetBuiltinImage(RBuiltinImage(slot));
      ASSERT_NE(image, nullptr) << name;
      EXPECT_STREQ(image->name, name);
      expectTextureOfRecord(image);
    }
    EXPECT_EQ(R_GetBuiltinImage(R_BUILTIN_IDENTITY_NORMAL_MAP)->width, 4);
    EXPECT_EQ(R_GetBuiltinImage(R_BUILTIN_DEFAULT_DEPTH), R_GetDefaultDepthImage());
    ASSERT_NE(R_GetDefaultDepthImage()->texture, nullptr);
    ASSERT_NE(R_GetRawImage(), nullptr);

    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 4; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    // Every image the zones hold has a texture of its record.
    std::vector<const GfxImage*> images;
    DB_ForEachXAsset(
        ASSET_TYPE_IMAGE,
        [](XAssetHeader h, void* out) { static_cast<std::vector<const GfxImage*>*>(out)->push_back(h.image); },
        &images);
    EXPECT_GE(images.size(), 10u) << "the built-in and the level's images";
    for (const GfxImage* image : images) expectTextureOfRecord(image);
    const GfxImage* plain = R_FindImage(TEST_LEVEL_IMAGE_PLAIN);
    expectTextureOfRecord(plain);
    EXPECT_EQ(plain->mipCount, 1);
    const GfxImage* mipped = R_FindImage(TEST_LEVEL_IMAGE_MIPPED);
    expectTextureOfRecord(mipped);
    EXPECT_EQ(mipped->mipCount, 4);

    // A zone loaded and freed again leaves the device as it was.
    writeDefaultsZone(install.path());
    writeReleaseZone(install.path());
    const XZoneInfo defaults{DEFAULTS_ZONE, DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
    DB_LoadZones(&defaults, 1, DB_LOAD_SYNC);
    DB_SyncZoneLoads();
    ASSERT_TRUE(DB_IsZoneLoaded(DEFAULTS_ZONE, true));
    ASSERT_NE(DB_FindAssetHeader(ASSET_TYPE_XMODELSURFS, "empty_model000", false).data, nullptr);
    const uint32_t liveBefore = ShimD3D_LiveObjectCount();
    const uint32_t buffersBefore = liveOfKind(SHIM_D3D_KIND_BUFFER);
    const uint64_t totalBefore = R_GetGpuMemoryTotal();
    const uint64_t bytesBefore = liveResourceBytes();
    const XZoneInfo load{RELEASE_ZONE, DB_ZONE_FLAG_100 | DB_ZONE_NO_COMPANIONS, 0};
    DB_LoadZones(&load, 1, DB_LOAD_SYNC);
    ASSERT_TRUE(DB_IsZoneLoaded(RELEASE_ZONE, true));
    expectTextureOfRecord(R_FindImage("release_mipped"));
    expectTextureOfRecord(R_FindImage("release_cube"));
    // Per surface a vertex and an index buffer; the second one's lightmap
    // vertices and blend shape add two more (its blend vertices are raw
    // data of a surface without blend vertex counts).
    EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_BUFFER) - buffersBefore, 6u) << ShimD3D_DescribeLiveObjects();
    EXPECT_GT(ShimD3D_LiveObjectCount(), liveBefore);
    EXPECT_GT(R_GetGpuMemoryTotal(), totalBefore);
    EXPECT_EQ(R_GetGpuMemoryTotal() - totalBefore, liveResourceBytes() - bytesBefore)
        << "the total grows by the bytes the zone's textures and buffers take";
    const XZoneInfo freeIt{nullptr, 0, DB_ZONE_FLAG_100};
    DB_LoadZones(&freeIt, 1, DB_LOAD_SYNC);
    DB_SyncZoneLoads();
    EXPECT_FALSE(DB_IsZoneLoaded(RELEASE_ZONE, true));
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
    EXPECT_EQ(R_GetGpuMemoryTotal(), totalBefore);
    EXPECT_EQ(liveResourceBytes(), bytesBefore);

    // A video restart keeps the device: the slots find the zones' images
    // again and the code images stay.
    const GfxImage* white = R_GetBuiltinImage(R_BUILTIN_WHITE);
    const GfxImage* raw = R_GetRawImage();
    Cbuf_ExecuteText(0, 0, "vid_restart\n");
    DB_SyncZoneLoads();
    EXPECT_EQ(R_GetBuiltinImage(R_BUILTIN_WHITE), white);
    EXPECT_EQ(R_GetRawImage(), raw);
    ASSERT_NE(R_GetDefaultDepthImage(), nullptr);
    EXPECT_NE(R_GetDefaultDepthImage()->texture, nullptr);
  });
  EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  EXPECT_EQ(R_GetGpuMemoryTotal(), 0u);
}

}  // namespace
