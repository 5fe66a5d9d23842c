// Textures and formats: the size tables, textures made for images on the
// recording device with their views and estimates, colour-space swaps, the
// refused texture's error, and loaded images whose stored pixel data is
// shorter than their sizes say.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// The first two tests check the size and format tables with plain calls; the others make images on
// the recording device and read back descriptions, views and the GPU memory total. Each fixture
// test starts its own device and calls SetUpImages before image(), which hands out pointers into a
// vector. TearDown then releases those images and expects the memory total to be back where it
// began and no device object to be alive.
TEST(TextureSizes, ChainsBlocksAndKinds) {
  struct Case {
    uint32_t flags, format, w, h, d, layers, bytes;
  } cases[] = {
      {0, 28, 4, 4, 1, 1, (16 + 4 + 1) * 4},                  // 4 x 4, 2 x 2, 1 x 1
      {0, 28, 2, 1, 1, 1, (2 + 1) * 4},                       // 2 x 1, 1 x 1
      {IMG_CREATE_ONE_LEVEL, 28, 4, 4, 1, 1, 64},             // one level only
      {0, 71, 1, 1, 1, 1, 8},                                 // BC1 1 x 1: one 8-byte block
      {0, 71, 8, 8, 1, 1, 32 + 8 + 8 + 8},                    // blocks round up per level
      {0, 61, 3, 1, 1, 1, 4},                                 // 3 + 1 bytes rounded to 4
      {IMG_CREATE_KIND_CUBE | IMG_CREATE_ONE_LEVEL, 28, 2, 2, 1, 1, 16 * 6},
      {IMG_CREATE_KIND_ARRAY | IMG_CREATE_ONE_LEVEL, 28, 2, 2, 1, 3, 16 * 3},
      {0, 1, 16, 16, 1, 1, 0},                                // a format the table does not list
  };
  for (const Case& c : cases)
    EXPECT_EQ(R_TextureByteSize(c.flags, c.format, c.w, c.h, c.d, c.layers), c.bytes)
        << c.format << " " << c.w << "x" << c.h;
  EXPECT_EQ(R_MipCount(0, 4, 4, 0), 3u);
  // The larger side sets the count: 2048 halves eleven times to reach 1, giving 12 levels, and the
  // 256 side stays at 1 for the last four.
  EXPECT_EQ(R_MipCount(0, 2048, 256, 0), 12u);
  EXPECT_EQ(R_MipCount(0, 4, 4, 16), 5u) << "depth counts when given";
  EXPECT_EQ(R_MipCount(IMG_CREATE_ONE_LEVEL, 4, 4, 0), 1u);
  // Typeless formats are estimated as their typed default.
  EXPECT_EQ(R_EstimateTextureSize(27, 4, 4, 1, 1, 2), 128u);
}

TEST(TextureFormats, Tables) {
  // The numbers are DXGI_FORMAT values: 27 is typeless R8G8B8A8, 28 its UNORM form and 29 its sRGB
  // form.
  EXPECT_EQ(R_TypelessFamily(29), 27u);
  EXPECT_EQ(R_TypelessFamily(99), 97u);
  EXPECT_EQ(R_TypelessFamily(87), 87u);
  // Typeless R32 (39) becomes the float colour format 41, not the depth format 40 that lies
  // between them.
  EXPECT_EQ(R_TypedDefault(39), 41u);
  EXPECT_EQ(R_SrgbFormat(28), 29u);
  // R8_UNORM (61) has no sRGB counterpart, so it comes back unchanged.
  EXPECT_EQ(R_SrgbFormat(61), 61u);
  EXPECT_EQ(R_LinearViewFormat(27), 28u);
  EXPECT_EQ(R_CubeFormat(77), 78u);
  // A shader view cannot use a depth format, so D16_UNORM (55) is read as R16_UNORM (56), which
  // has the same size.
  EXPECT_EQ(R_ReadableDepthFormat(55), 56u);
  const RTextureUsage depth = R_TextureUsageForFlags(0xC2000003u);
  EXPECT_EQ(depth.bind, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_DEPTH_STENCIL);
  const RTextureUsage staging = R_TextureUsageForFlags(IMG_CREATE_STAGING | IMG_CREATE_CPU_WRITE);
  EXPECT_EQ(staging.usage, D3D11_USAGE_STAGING);
  // Direct3D 11 refuses bind flags on a staging resource, so this has to be zero.
  EXPECT_EQ(staging.bind, 0u);
  EXPECT_EQ(staging.cpu, D3D11_CPU_ACCESS_WRITE);
}

class Textures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    Dvar_SetBoolByName("r_loadForRenderer", true);
    // Read after the device has started, so whatever the start itself adds to the total is not
    // charged to the test's images.
    totalBefore = R_GetGpuMemoryTotal();
  }
  void TearDown() override {
    // The release comes first: textures still held would show up in the total below and in the
    // live object count after the device stops.
    for (GfxImage& i : images) R_ReleaseImageResources(&i);
    EXPECT_EQ(R_GetGpuMemoryTotal(), totalBefore) << "every texture's estimate left the total";
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  // Fills in a record only and makes no texture. The pointer aims into the images vector, so
  // growing past the 16 entries SetUpImages reserves would leave earlier pointers dangling.
  GfxImage* image(const char* name, uint8_t mapType, uint32_t format, uint16_t w, uint16_t h, uint8_t mips) {
    GfxImage& i = images.emplace_back();
    i = GfxImage{};
    i.name = name;
    i.mapType = mapType;
    i.format = format;
    i.width = w, i.height = h, i.depth = 1, i.arraySize = 1;
    i.mipCount = mips;
    return &i;
  }
  // The cast holds only for a texture made as 2D, which includes cubes, since those are 2D arrays
  // of six. The texture must not be null, so callers assert that first.
  static D3D11_TEXTURE2D_DESC desc2D(const GfxImage* i) {
    D3D11_TEXTURE2D_DESC d{};
    static_cast<ID3D11Texture2D*>(i->texture)->GetDesc(&d);
    return d;
  }
  std::vector<GfxImage> images = std::vector<GfxImage>();
  uint64_t totalBefore = 0;
  void SetUpImages() { images.reserve(16); }
};

TEST_F(Textures, ALoadedImageGetsATextureOfItsRecord) {
  SetUpImages();
  // Levels of 4 x 4, 2 x 2 and 1 x 1 at four bytes a pixel: 84 bytes, the figure the memory total
  // must rise by.
  std::vector<uint8_t> pixels(64 + 16 + 4, 0x7F);
  GfxImage* i = image("mipped", MAPTYPE_2D, 28, 4, 4, 3);
  R_LoadImageTextureFromData(pixels.data(), uint32_t(pixels.size()), i);
  ASSERT_NE(i->texture, nullptr);
  ASSERT_NE(i->view, nullptr);
  const D3D11_TEXTURE2D_DESC d = desc2D(i);
  EXPECT_EQ(d.Width, 4u);
  EXPECT_EQ(d.Height, 4u);
  EXPECT_EQ(d.MipLevels, 3u);
  EXPECT_EQ(d.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(R_GetGpuMemoryTotal() - totalBefore, 84u) << "the chain's estimate";
}

TEST_F(Textures, PixelDataShorterThanTheSizesSayMakesNoTexture) {
  SetUpImages();
  // Two mips of 4 x 4 RGBA8 take 80 bytes; the file supplied one fewer.
  std::vector<uint8_t> pixels(80, 1);
  GfxImage* shortOne = image("short_by_one", MAPTYPE_2D, 28, 4, 4, 2);
  R_LoadImageTextureFromData(pixels.data(), 79, shortOne);
  EXPECT_EQ(shortOne->texture, nullptr);
  EXPECT_EQ(shortOne->view, nullptr);
  GfxImage* exact = image("exact", MAPTYPE_2D, 28, 4, 4, 2);
  R_LoadImageTextureFromData(pixels.data(), 80, exact);
  EXPECT_NE(exact->texture, nullptr);
  // Semantic 11 stores one byte whatever its size: only the water path
  // (category 5) makes it a texture, without data.
  const uint8_t one = 0;
  GfxImage* semantic11 = image("water_bytes", MAPTYPE_2D, 28, 16, 16, 1);
  semantic11->semantic = IMG_SEMANTIC_WATER;
  R_LoadImageTextureFromData(&one, 1, semantic11);
  EXPECT_EQ(semantic11->texture, nullptr);
  GfxImage* water = image("water", MAPTYPE_2D, 28, 16, 16, 1);
  water->semantic = IMG_SEMANTIC_WATER;
  // The category is the only field that differs in kind from the image refused above. As ordinary
  // pixels, 16 x 16 would need 1024 bytes, yet one byte is enough here.
  water->category = IMG_CATEGORY_WATER;
  R_LoadImageTextureFromData(&one, 1, water);
  ASSERT_NE(water->texture, nullptr);
  EXPECT_EQ(desc2D(water).BindFlags, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  // A cube needs six faces of data.
  std::vector<uint8_t> face(4 * 4 * 4 * 6, 2);
  GfxImage* cube = image("cube_short", MAPTYPE_CUBE, 28, 4, 4, 1);
  // Six faces of 64 bytes make 384; taking one face away leaves 320, enough for five.
  R_LoadImageTextureFromData(face.data(), uint32_t(face.size() - 64), cube);
  EXPECT_EQ(cube->texture, nullptr);
}

TEST_F(Textures, ACubeOfFormat28IsMadeAs29) {
  SetUpImages();
  std::vector<uint8_t> faces(64 * 64 * 4 * 6, 3);
  GfxImage* cube = image("cube", MAPTYPE_CUBE, 28, 64, 64, 1);
  R_LoadImageTextureFromData(faces.data(), uint32_t(faces.size()), cube);
  ASSERT_NE(cube->texture, nullptr);
  const D3D11_TEXTURE2D_DESC d = desc2D(cube);
  // The record asked for UNORM, so the switch to sRGB happens while the cube is loaded.
  EXPECT_EQ(d.Format, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
  EXPECT_EQ(d.ArraySize, 6u);
  EXPECT_EQ(d.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE, D3D11_RESOURCE_MISC_TEXTURECUBE);
}

TEST_F(Textures, ColourSpaceRequestsSwapTwoViews) {
  SetUpImages();
  GfxImage* i = image("swap", MAPTYPE_2D, 28, 8, 8, 1);
  // The typeless flag is what lets one texture carry both a UNORM and an sRGB view; a texture
  // created with a typed format could not be viewed as the other.
  R_InitImageSimple(i, 8, 8, 1, IMG_CREATE_ONE_LEVEL | IMG_CREATE_TYPELESS, 28, "swap");
  ASSERT_NE(i->view, nullptr);
  ID3D11ShaderResourceView* linear = i->view;
  R_SetImageColorSpace(i, false);
  EXPECT_EQ(i->view, linear) << "already linear";
  // The second view is not made up front: it appears with the first request for the other colour
  // space.
  EXPECT_EQ(i->alternateView, nullptr);
  R_SetImageColorSpace(i, true);
  ID3D11ShaderResourceView* srgb = i->view;
  EXPECT_NE(srgb, linear);
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  srgb->GetDesc(&v);
  EXPECT_EQ(v.Format, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
  R_SetImageColorSpace(i, true);
  EXPECT_EQ(i->view, srgb) << "the same request twice changes nothing";
  R_SetImageColorSpace(i, false);
  EXPECT_EQ(i->view, linear);
  // Swapping back parks the sRGB view in alternateView instead of releasing it, so the two views
  // just trade places.
  EXPECT_EQ(i->alternateView, srgb) << "no third view";
}

TEST_F(Textures, ARefusedTextureRaisesTheRecoverableErrorAndLeavesTheViewNull) {
  SetUpImages();
  GfxImage* i = image("refused", MAPTYPE_2D, 0, 8, 8, 1);
  // Starts at a value the error does not use, so a call that fails to throw is caught by the check
  // for 1.
  int32_t code = -1;
  std::string text;
  try {
    Create2DTexture(i, 8, 8, 1, 0, DXGI_FORMAT_UNKNOWN, nullptr);
  } catch (const ComErrorUnwind& e) {
    code = e.code;
    // The text is copied before the error state is reset, so the checks below do not depend on
    // that state.
    text = Com_GetErrorText();
    Com_ResetErrorState();
  }
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("Create2DTexture( refused, 8, 8, 0, 0 ) failed: "), std::string::npos) << text;
  EXPECT_EQ(i->texture, nullptr);
  EXPECT_EQ(i->view, nullptr);
}

TEST_F(Textures, AReleaseWhileTheTextureIsReferencedKeepsItsEstimate) {
  SetUpImages();
  GfxImage* i = image("shared", MAPTYPE_2D, 28, 16, 16, 1);
  R_InitImageSimple(i, 16, 16, 1, IMG_CREATE_ONE_LEVEL, 28, "shared");
  ASSERT_NE(i->texture, nullptr);
  EXPECT_EQ(i->cardMemory[0], 16u * 16 * 4);
  ID3D11Resource* held = i->texture;
  // Stands in for a second owner. With this reference the image's release is not the last one, so
  // the 16 x 16 x 4 = 1024 bytes stay counted, and the test must subtract them itself or
  // TearDown's comparison fails.
  held->AddRef();
  R_ReleaseImageResources(i);
  EXPECT_EQ(R_GetGpuMemoryTotal() - totalBefore, 1024u) << "another reference keeps the texture";
  // The image drops its pointer even though the texture lives on, so TearDown's second release of
  // this image finds no texture to count off.
  EXPECT_EQ(i->texture, nullptr);
  held->Release();
  // The estimate stays counted: only the image's own release takes it off.
  R_SubtractGpuMemory(1024);
}

TEST_F(Textures, TheStreamedSizeIsTheLevelZeroSize) {
  SetUpImages();
  GfxImage* i = image("streamed", MAPTYPE_2D, 28, 2048, 2048, 1);
  i->streamed = 1;
  // Differs from the record's 2048 x 2048 and is not square, so reading the wrong source or
  // swapping width and height would both show.
  i->streamedLevels[0] = {256, 128, 0};
  uint32_t w = 0, h = 0;
  R_GetImageSize(i, &w, &h);
  EXPECT_EQ(w, 256u);
  EXPECT_EQ(h, 128u);
  // With the flag cleared, the same call must ignore the level entry, which is still filled in,
  // and answer from the record's own width.
  i->streamed = 0;
  R_GetImageSize(i, &w, &h);
  EXPECT_EQ(w, 2048u);
}

}  // namespace
