// The cinematic player's textures on the recording device: what a usage
// may be mapped for, the bytes a map and unmap leave in the texture, whole
// copies, releases that empty the slots, the slots' built-in images, and
// the backend frame's hand-over of the slots to the views' code images.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/r_cinematic.h"
#include "support/renderer/test_render_device.h"

namespace {

// The image source takes plain function pointers, which cannot carry the fixture, so SetUp points
// this at the running test's images_ and TearDown nulls it after the source is gone.
std::map<std::string, GfxImage>* g_images = nullptr;
// Null for a name the map lacks. Map nodes do not move when the map grows, so a pointer given out
// here holds as long as the fixture does.
GfxImage* findImage(const char* name) {
  auto it = g_images->find(name);
  return it == g_images->end() ? nullptr : &it->second;
}
const RImageSource SOURCE{findImage, nullptr, nullptr, nullptr};

constexpr const char* NAME = "#R_Cinematic_MakeBinkTexture";

class CinematicTextures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  // The live count is taken before the device starts, so TearDown's comparison covers the device's
  // own objects; the error count is taken after, which leaves start-up out of it. The three images
  // and the source must be in place before R_FindBuiltinImages runs.
  void SetUp() override {
    liveBefore_ = ShimD3D_LiveObjectCount();
    TestStartRenderDevice();
    errorsBefore_ = ShimD3D_ErrorCount();
    for (const char* n : {"$white", "$black", "$gray"}) images_[n].name = n;
    g_images = &images_;
    R_SetImageSource(&SOURCE);
    R_FindBuiltinImages();
  }
  // The order matters: textures are counted while the device still runs, so a test must have
  // released its own by then, and live objects only after the device has stopped.
  void TearDown() override {
    EXPECT_EQ(ShimD3D_ErrorCount(), errorsBefore_) << ShimD3D_LastError();
    EXPECT_EQ(R_GetCinematicTextureCount(), 0);
    TestStopRenderDevice();
    R_SetImageSource(nullptr);
    g_images = nullptr;
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore_) << ShimD3D_DescribeLiveObjects();
  }
  static std::vector<uint8_t> texels(const GfxTexture* t) {
    std::vector<uint8_t> out;
    ShimD3D_ReadTexels(R_GetCinematicTextureImage(t)->texture, 0, &out);
    return out;
  }
  static void fill(GfxTexture* t, RTextureMap mode, uint8_t value) {
    uint8_t* data = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(R_MapTexture(t, mode, &data, &pitch));
    const GfxImage* image = R_GetCinematicTextureImage(t);
    ASSERT_GE(pitch, image->width);
    // Row by row, since the pitch may be larger than the width; at one byte a texel the width is
    // also the row's byte count.
    for (uint32_t y = 0; y < image->height; ++y) std::memset(data + y * pitch, value, image->width);
    R_UnmapTexture(t);
  }
  std::map<std::string, GfxImage> images_;
  uint32_t liveBefore_ = 0;
  uint64_t errorsBefore_ = 0;
};

TEST_F(CinematicTextures, RefusedDescriptionsMakeNoTexture) {
  struct Case {
    uint32_t width, height;
    int32_t format;
  };
  // One fault per row: a zero edge, an edge one past Direct3D 11's limit of 16384, then a good
  // size with format 28 in place of 61, which is R8_UNORM.
  const Case cases[] = {{0, 9, 61}, {16, 0, 61}, {16385, 9, 61}, {16, 16385, 61}, {16, 9, 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " format " << c.format);
    EXPECT_EQ(Image_Create2DTexture(c.width, c.height, 1, c.format, 0, NAME), nullptr);
  }
  EXPECT_EQ(R_GetCinematicTextureCount(), 0);
  // The device refusing one (a removed device) leaves the video without
  // it: a warning names it, nothing is raised on the calling thread.
  std::vector<std::string> printed;
  // Static because the sink is a plain function pointer: its lambda may capture nothing, yet may
  // use a static local.
  static std::vector<std::string>* sink = nullptr;
  sink = &printed;
  Com_SetPrintSink([](int32_t, const char* text) { sink->emplace_back(text); });
  ShimD3D_FailCall(SHIM_D3D_CALL_CREATE_TEXTURE, 0, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(Image_Create2DTexture(16, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, 0, NAME), nullptr);
  EXPECT_EQ(ShimD3D_ErrorCount(), errorsBefore_ + 1) << "the device reports the refusal it was told to make";
  // The scripted refusal counts as a device error; taking the count again keeps TearDown's check
  // for errors the test did not ask for.
  errorsBefore_ = ShimD3D_ErrorCount();
  // Unset before the ASSERT below, which can return early: the sink would otherwise keep a pointer
  // to a destroyed vector.
  Com_SetPrintSink(nullptr);
  ShimD3D_ClearFaults();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NE(printed[0].find("Create2DTexture( #R_Cinematic_MakeBinkTexture, 16, 9, 0, 61 ) failed"), std::string::npos)
      << printed[0];
  EXPECT_EQ(R_GetCinematicTextureCount(), 0);
  GfxTexture* after = Image_Create2DTexture(16, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, 0, NAME);
  EXPECT_NE(after, nullptr) << "the next one is made";
  R_ReleaseTexture2D(after);
}

TEST_F(CinematicTextures, EachUsageIsMadeAndMappedAsTheDeviceAllows) {
  struct Case {
    uint32_t usage;
    D3D11_USAGE deviceUsage;
    bool sampled;
    bool discard, write, read;
  };
  // Usage 0 is a default texture that shaders sample, and it takes only a discarding map. The
  // dynamic and staging usages both become staging textures, which Direct3D 11 cannot bind to a
  // shader, so they have no view but can be mapped in all three modes.
  const Case cases[] = {
      {0, D3D11_USAGE_DEFAULT, true, true, false, false},
      {R_TEXTURE_USAGE_DYNAMIC, D3D11_USAGE_STAGING, false, true, true, true},
      {R_TEXTURE_USAGE_STAGING, D3D11_USAGE_STAGING, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usage);
    GfxTexture* t = Image_Create2DTexture(16, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, c.usage, NAME);
    ASSERT_NE(t, nullptr);
    const GfxImage* image = R_GetCinematicTextureImage(t);
    EXPECT_STREQ(image->name, NAME);
    EXPECT_EQ(image->mapType, MAPTYPE_2D);
    EXPECT_EQ(image->mipCount, 1u);
    D3D11_TEXTURE2D_DESC desc{};
    static_cast<ID3D11Texture2D*>(image->texture)->GetDesc(&desc);
    EXPECT_EQ(desc.Usage, c.deviceUsage);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8_UNORM);
    EXPECT_EQ(desc.MipLevels, 1u);
    EXPECT_EQ(image->view != nullptr, c.sampled);
    const std::pair<RTextureMap, bool> modes[] = {
        {R_MAP_WRITE_DISCARD, c.discard}, {R_MAP_WRITE, c.write}, {R_MAP_READ, c.read}};
    for (const auto& [mode, allowed] : modes) {
      uint8_t* data = nullptr;
      uint32_t pitch = 0;
      EXPECT_EQ(R_MapTexture(t, mode, &data, &pitch), allowed) << "mode " << mode;
      if (!allowed) continue;
      EXPECT_NE(data, nullptr);
      // The second map is refused while the first is open and does not disturb it: the single
      // unmap below closes it, and the next mode can be mapped.
      EXPECT_FALSE(R_MapTexture(t, mode, &data, &pitch)) << "mapped twice";
      R_UnmapTexture(t);
    }
    R_ReleaseTexture2D(t);
  }
}

TEST_F(CinematicTextures, MappedBytesReachTheTextureAndCopiesCarryThemWhole) {
  GfxTexture* plane = Image_Create2DTexture(16, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, R_TEXTURE_USAGE_DYNAMIC, NAME);
  GfxTexture* display = Image_Create2DTexture(16, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, 0, NAME);
  GfxTexture* other = Image_Create2DTexture(8, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, 0, NAME);
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(display, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(R_GetCinematicTextureCount(), 3);
  fill(display, R_MAP_WRITE_DISCARD, 128);
  EXPECT_EQ(texels(display), std::vector<uint8_t>(16 * 9, 128)) << "the unmap writes a shader texture";
  fill(plane, R_MAP_WRITE, 77);
  // The plane's bytes read back, then carried into the display texture.
  uint8_t* data = nullptr;
  uint32_t pitch = 0;
  ASSERT_TRUE(R_MapTexture(plane, R_MAP_READ, &data, &pitch));
  // The last texel: row 8 of 9, column 15 of 16.
  EXPECT_EQ(data[8 * pitch + 15], 77);
  // The plane is still mapped, so the call must change nothing and, by TearDown's error count,
  // raise no device error.
  R_CopyTexture(display, plane);
  EXPECT_EQ(texels(display), std::vector<uint8_t>(16 * 9, 128)) << "a mapped texture is not copied";
  R_UnmapTexture(plane);
  R_CopyTexture(display, plane);
  EXPECT_EQ(texels(display), std::vector<uint8_t>(16 * 9, 77));
  fill(other, R_MAP_WRITE_DISCARD, 5);
  // A whole copy needs equal sizes: 16 x 9 into 8 x 9 leaves the 72 bytes of 5 as they were.
  R_CopyTexture(other, plane);
  EXPECT_EQ(texels(other), std::vector<uint8_t>(8 * 9, 5)) << "textures of two sizes are not copied";
  for (GfxTexture* t : {plane, display, other}) R_ReleaseTexture2D(t);
}

TEST_F(CinematicTextures, SlotsHoldTexturesOrBuiltinImagesAndReleasesEmptyThem) {
  GfxTexture* y = Image_Create2DTexture(16, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, 0, NAME);
  ASSERT_NE(y, nullptr);
  R_SetCinematicImage(R_CINEMATIC_IMAGE_Y, y);
  R_SetCinematicBuiltinImage(R_CINEMATIC_IMAGE_CR, "$gray");
  R_SetCinematicBuiltinImage(R_CINEMATIC_IMAGE_CB, "$gray");
  R_SetCinematicBuiltinImage(R_CINEMATIC_IMAGE_A, "$white");
  R_SetCinematicImage(R_CINEMATIC_IMAGE_COUNT, y);  // no such slot: nothing
  struct Expect {
    int32_t slot;
    const GfxImage* image;
    const char* name;
  };
  // Images are compared by address: a slot points at the texture's own image or at the source's,
  // not at a copy, and Cr and Cb may share one.
  const Expect expected[] = {{R_CINEMATIC_IMAGE_Y, R_GetCinematicTextureImage(y), NAME},
                             {R_CINEMATIC_IMAGE_CR, &images_["$gray"], "$gray"},
                             {R_CINEMATIC_IMAGE_CB, &images_["$gray"], "$gray"},
                             {R_CINEMATIC_IMAGE_A, &images_["$white"], "$white"}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.slot);
    EXPECT_EQ(R_GetCinematicImage(e.slot), e.image);
    char name[64];
    ASSERT_TRUE(R_GetCinematicImageName(e.slot, name, sizeof(name)));
    EXPECT_STREQ(name, e.name);
  }
  // The backend frame's start hands the slots to every source state set up
  // after it; until then the views keep what they had.
  auto viewImage = [](int32_t slot) {
    auto source = std::make_unique<GfxSourceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), true);
    // Slots are offsets from the Y code image, so the slot numbers and the code images must keep
    // the same order.
    return source->input.codeImages[TEXTURE_SRC_CODE_CINEMATIC_Y + slot];
  };
  const GfxImage* tableBlack = R_GetCodeInputTemplate()->codeImages[TEXTURE_SRC_CODE_CINEMATIC_Y];
  EXPECT_EQ(viewImage(R_CINEMATIC_IMAGE_Y), tableBlack) << "nothing handed over yet";
  const uint32_t handed = R_GetCinematicPublishCount();
  R_PublishCinematicImages();
  EXPECT_EQ(R_GetCinematicPublishCount(), handed + 1);
  GfxImage* published[R_CINEMATIC_IMAGE_COUNT];
  R_GetPublishedCinematicImages(published);
  for (const Expect& e : expected) {
    EXPECT_EQ(viewImage(e.slot), e.image) << e.slot;
    EXPECT_EQ(published[e.slot], e.image) << e.slot;
  }
  // A released texture leaves its slot, and the next hand-over gives the
  // views the table's black. A frame being drawn when it was released, or
  // one recorded for the frame after it, may still sample it: its device
  // objects stay until the second hand-over after the one that took it out.
  const uint32_t liveBound = ShimD3D_LiveObjectCount();
  // The slot and the texture count change at once; the device objects and what the views are
  // handed change only with later hand-overs.
  R_ReleaseTexture2D(y);
  EXPECT_EQ(R_GetCinematicImage(R_CINEMATIC_IMAGE_Y), nullptr);
  EXPECT_EQ(R_GetCinematicTextureCount(), 0);
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBound);
  EXPECT_EQ(viewImage(R_CINEMATIC_IMAGE_Y), R_GetCinematicTextureImage(y)) << "not before the hand-over";
  // The first hand-over takes the image from the views and the second still keeps its objects; the
  // third, after the loop, frees them.
  for (int32_t handOver = 0; handOver < 2; ++handOver) {
    R_PublishCinematicImages();
    EXPECT_EQ(viewImage(R_CINEMATIC_IMAGE_Y), tableBlack) << handOver;
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBound) << handOver << ": kept while a frame may sample it";
  }
  R_PublishCinematicImages();
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBound - 2) << "the texture and its view went";
  // A texture never bound goes at once.
  GfxTexture* plane = Image_Create2DTexture(16, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, R_TEXTURE_USAGE_DYNAMIC, NAME);
  ASSERT_NE(plane, nullptr);
  // Never published, so no frame can sample it. Being a staging texture it has no view: one object
  // came and one went, which leaves the count where it was.
  R_ReleaseTexture2D(plane);
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBound - 2);
  EXPECT_EQ(viewImage(R_CINEMATIC_IMAGE_A), &images_["$white"]);
  // Clearing empties the slots and what the views were handed, and frees a
  // released texture at once (the device goes).
  GfxTexture* last = Image_Create2DTexture(16, 9, 1, R_TEXTURE_FORMAT_R8_UNORM, 0, NAME);
  ASSERT_NE(last, nullptr);
  R_SetCinematicImage(R_CINEMATIC_IMAGE_Y, last);
  R_PublishCinematicImages();
  R_ReleaseTexture2D(last);
  R_PublishCinematicImages();
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBound) << "still kept";
  // Only one hand-over has followed the release, so without the clear the texture would live
  // through one more and go at the next.
  R_ClearCinematicImages();
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBound - 2);
  R_GetPublishedCinematicImages(published);
  for (GfxImage* image : published) EXPECT_EQ(image, nullptr);
  // The A slot held $white until now: clearing drops built-in images as well as textures.
  EXPECT_EQ(viewImage(R_CINEMATIC_IMAGE_A), tableBlack);
}

// A slot keeps at most 63 characters of its image's name, ended; a shorter
// name after a long one leaves nothing of the long one.
TEST_F(CinematicTextures, ASlotsNameIsTruncatedAndEnded) {
  const std::string longName(100, 'n');
  struct Case {
    std::string name;
    std::string kept;
  } cases[] = {{longName, longName.substr(0, 63)},
               {std::string(63, 'm'), std::string(63, 'm')},
               {"$gray", "$gray"},
               {std::string(64, 'k'), std::string(63, 'k')},
               {"", ""}};
  // The lengths stand on both sides of the bound: 63 is kept whole, 64 and 100 lose their tail.
  // $gray follows 63 characters of m, so a missing terminator would show the rest of them.
  for (const Case& c : cases) {
    // The long names are not in the image map; the slot still keeps the name it was asked for.
    R_SetCinematicBuiltinImage(R_CINEMATIC_IMAGE_CR, c.name.c_str());
    char name[128];
    // The buffer is larger than a kept name and filled with x, so the truncation must come from
    // the slot and a missing terminator would be seen.
    std::memset(name, 'x', sizeof(name));
    ASSERT_TRUE(R_GetCinematicImageName(R_CINEMATIC_IMAGE_CR, name, sizeof(name))) << c.name;
    EXPECT_EQ(std::string(name), c.kept);
  }
  R_ClearCinematicImages();
}

}  // namespace
