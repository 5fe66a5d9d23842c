// Images by name, the built-in slots, the render-target image records, the
// code images made with the device, the picmip levels from the variables
// and system memory, and the streamed-level textures: made, uploaded
// (refused when the stored bytes fall short) and filled from the image's
// own mips.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_quality.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// A database of a few images; any other name is the default image.
struct FakeImages {
  // A map keeps its elements in place, so the pointers handed out by fakeFind survive later
  // insertions. Its sorted keys also fix the order of the walk.
  std::map<std::string, GfxImage> byName;
  GfxImage defaultImage{};
  // Every lookup in call order, misses included.
  std::vector<std::string> asked;
};
// The source's callbacks are plain functions without a context argument, so they reach the running
// test's images through this pointer. It is null outside SetUp and TearDown, and the callbacks do
// not check it.
FakeImages* g_fake = nullptr;
// The name must not be null, as a string is built from it. A miss returns the default image, so
// this lookup itself never returns null.
GfxImage* fakeFind(const char* name) {
  g_fake->asked.emplace_back(name);
  auto it = g_fake->byName.find(name);
  return it == g_fake->byName.end() ? &g_fake->defaultImage : &it->second;
}
// Lookup only: the walk entry is null, which is enough for tests that do not list images.
const RImageSource FAKE_SOURCE{fakeFind, nullptr, nullptr, nullptr};
// The database's walk of its loaded images: the fake's, by name, then as
// many copies of the default image as extraImages asks.
int32_t g_extraImages = 0;
// The extra entries are one and the same pointer repeated, which makes a very long walk without
// making that many images.
void fakeForEach(void (*fn)(GfxImage* image, void* argument), void* argument) {
  for (auto& [name, image] : g_fake->byName) fn(&image, argument);
  for (int32_t i = 0; i < g_extraImages; ++i) fn(&g_fake->defaultImage, argument);
}
const RImageSource FAKE_WALKING_SOURCE{fakeFind, fakeForEach, nullptr, nullptr};

// Each test gets its own started device and an empty fake database. A test must release whatever
// device objects it creates, since the teardown expects none to be alive.
class ImageRegistry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    Dvar_SetBoolByName("r_loadForRenderer", true);
    g_fake = &fake;
  }
  void TearDown() override {
    // The source goes before the pointer is cleared, so no lookup during the device's stop can
    // reach fakeFind with a null g_fake.
    R_SetImageSource(nullptr);
    g_fake = nullptr;
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
    EXPECT_EQ(R_GetDefaultDepthImage(), nullptr);
  }
  FakeImages fake;
};

TEST_F(ImageRegistry, BuiltinSlotsAreFoundByNameInOrderAndAMissingNameGetsTheDefault) {
  // Only three of the nine names asked for exist, so both the found and the default path are taken
  // in one run.
  for (const char* name : {"$black", "$gray", "$identitynormalmap"}) fake.byName[name].name = name;
  R_SetImageSource(&FAKE_SOURCE);
  R_FindBuiltinImages();
  // Comparing the whole list fixes the order and also shows that the default depth and colour
  // blind slots are not looked up by name: they come from the render-target records checked below.
  EXPECT_EQ(fake.asked, (std::vector<std::string>{"$white", "$black", "$white_lightmap_ycocg", "$black_lightmap_ycocg",
                                                  "$black_3d", "$black_cube", "$gray", "$identitynormalmap",
                                                  "$mdao_occluder_lut"}));
  EXPECT_EQ(R_GetBuiltinImage(R_BUILTIN_WHITE), &fake.defaultImage) << "\"$white\" missing: the default is stored";
  EXPECT_EQ(R_GetBuiltinImage(R_BUILTIN_BLACK), &fake.byName["$black"]);
  EXPECT_EQ(R_GetBuiltinImage(R_BUILTIN_IDENTITY_NORMAL_MAP), &fake.byName["$identitynormalmap"]);
  EXPECT_EQ(R_GetBuiltinImage(R_BUILTIN_DEFAULT_DEPTH), R_GetDefaultDepthImage());
  EXPECT_EQ(R_GetBuiltinImage(R_BUILTIN_COLOR_BLIND_TABLE),
            R_RenderTargetImageRecord(R_RENDER_TARGET_IMAGE_COLOR_BLIND_TABLE));
  // The count is one past the last slot, so it must give null and not read beyond the table.
  EXPECT_EQ(R_GetBuiltinImage(RBuiltinImage(R_BUILTIN_IMAGE_COUNT)), nullptr);
  EXPECT_EQ(R_RegisterImage("$gray"), &fake.byName["$gray"]);
  EXPECT_EQ(R_FindImage(nullptr), nullptr);
  R_SetImageSource(nullptr);
  EXPECT_EQ(R_FindImage("$gray"), nullptr) << "no database, no image";
}

TEST_F(ImageRegistry, RenderTargetRecordsAreNamedAndTakeTheirCategoryAndSemantic) {
  struct Case {
    int32_t index;
    const char* name;
  } cases[] = {{0, "$shadowmap_large"}, {3, "$trans_shadowmap_small"}, {6, "$stencil"},
               {7, "$post_effect_0"},   {21, "$raw"},                    {89, "$default_depth"}};
  for (const Case& c : cases) ASSERT_STREQ(R_RenderTargetImageRecord(c.index)->name, c.name) << c.index;
  GfxImage* rt = R_RenderTargetImageRecord(40);
  // Both estimates start at the same non-zero value, so the checks can tell the cleared one from
  // the one left alone.
  rt->cardMemory[0] = rt->cardMemory[1] = 1234;
  EXPECT_EQ(R_GetRenderTargetImage(40, 6, 9), rt);
  EXPECT_EQ(rt->category, 6);
  EXPECT_EQ(rt->semantic, 9);
  EXPECT_EQ(rt->cardMemory[0], 0u) << "the first estimate is cleared";
  EXPECT_EQ(rt->cardMemory[1], 1234u);
  // The last valid index, then the first one past it and a negative one: both ends of the range
  // are checked.
  EXPECT_NE(R_RenderTargetImageRecord(R_RENDER_TARGET_IMAGE_COUNT - 1), nullptr);
  EXPECT_EQ(R_GetRenderTargetImage(R_RENDER_TARGET_IMAGE_COUNT, 0, 0), nullptr);
  EXPECT_EQ(R_GetRenderTargetImage(-1, 0, 0), nullptr);
}

TEST_F(ImageRegistry, TheDeviceMakesTheDefaultDepthImageAndTheRawRecord) {
  // The start-up ran the set-up once: one more generation and "$raw".
  const GfxImage* raw = R_GetRawImage();
  ASSERT_EQ(raw, R_RenderTargetImageRecord(R_RENDER_TARGET_IMAGE_RAW));
  EXPECT_EQ(raw->category, IMG_CATEGORY_CODE);
  EXPECT_EQ(raw->semantic, 0);
  EXPECT_EQ(raw->cardMemory[0] + raw->cardMemory[1], 0u);
  const float generation = R_GetImageGeneration();
  EXPECT_GE(generation, 1.0f);
  // Running the set-up again adds exactly one. The test compares with the value read before,
  // because earlier device starts may have raised it already.
  R_InitImageRegistry();
  EXPECT_EQ(R_GetImageGeneration(), generation + 1.0f);

  const GfxImage* depth = R_GetDefaultDepthImage();
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth, R_RenderTargetImageRecord(R_RENDER_TARGET_IMAGE_DEFAULT_DEPTH));
  ASSERT_NE(depth->texture, nullptr);
  ASSERT_NE(depth->view, nullptr);
  EXPECT_EQ(depth->semantic, 1);
  EXPECT_EQ(depth->category, IMG_CATEGORY_CODE);
  EXPECT_EQ(depth->cardMemory[0] + depth->cardMemory[1], 0u);
  D3D11_TEXTURE2D_DESC d{};
  static_cast<ID3D11Texture2D*>(depth->texture)->GetDesc(&d);
  EXPECT_EQ(d.Width, 4u);
  EXPECT_EQ(d.Height, 4u);
  EXPECT_EQ(d.MipLevels, 1u);
  EXPECT_EQ(d.Format, R_TypelessFamily(R_DEPTH_FORMAT)) << "a typeless texture";
  EXPECT_EQ(d.BindFlags, uint32_t(D3D11_BIND_SHADER_RESOURCE));
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  depth->view->GetDesc(&v);
  EXPECT_EQ(v.Format, R_ReadableDepthFormat(R_DEPTH_FORMAT)) << "read through the readable format";
}

TEST_F(ImageRegistry, PicmipLevelsComeFromTheVariablesAndSystemMemoryRaisesThemToOne) {
  // Registered here only if nothing else has done so, so that Dvar_SetInt below has a variable to
  // write.
  dvar* sysMB = Dvar_FindVar("sys_sysMB");
  if (!sysMB) sysMB = Dvar_RegisterInt("sys_sysMB", 0, INT32_MIN, INT32_MAX, 0);
  // The floor works on each level separately: at 2048 MB {2, 0, 3} becomes {2, 1, 3}, so only the
  // 0 is raised and higher levels stay.
  struct Case {
    int32_t systemMB;
    RPicmipLevels set, expected;
  } cases[] = {
      {8192, {2, 0, 3}, {2, 0, 3}},  // enough memory: as set
      {2048, {2, 0, 3}, {2, 1, 3}},  // 2 GiB: every level at least 1
      {1536, {0, 0, 0}, {1, 1, 1}},
  };
  // The three separate variables count only in manual mode.
  Dvar_SetBoolByName("r_picmip_manual", true);
  for (const Case& c : cases) {
    Dvar_SetInt(sysMB, c.systemMB);
    // All three are set again for each case, because R_SetPicmip writes raised values back and the
    // previous case would otherwise leak into this one.
    Dvar_SetIntByName("r_picmip", c.set.general);
    Dvar_SetIntByName("r_picmip_bump", c.set.bump);
    Dvar_SetIntByName("r_picmip_spec", c.set.specular);
    R_SetPicmip();
    const RPicmipLevels l = R_GetPicmipLevels();
    EXPECT_EQ(l.general, c.expected.general) << c.systemMB;
    EXPECT_EQ(l.bump, c.expected.bump) << c.systemMB;
    EXPECT_EQ(l.specular, c.expected.specular) << c.systemMB;
    EXPECT_EQ(Dvar_GetIntByName("r_picmip_bump"), c.expected.bump) << "written back";
  }
  // Not manual: all three follow the video memory's level.
  Dvar_SetBoolByName("r_picmip_manual", false);
  Dvar_SetInt(sysMB, 8192);
  R_SetPicmip();
  const RPicmipLevels l = R_GetPicmipLevels();
  // The level depends on the device's video memory, so the test checks only that the three agree.
  EXPECT_EQ(l.general, l.bump);
  EXPECT_EQ(l.general, l.specular);
  // The levels outlive the test, so they are put back to 0 for the next one.
  R_SetPicmipLevels({0, 0, 0});
}

// An 8 x 8 RGBA8 image streamed in two levels: level 0 the 4 x 4 chain of
// three mips, level 1 the 8 x 8 top mip.
GfxImage streamedImage() {
  GfxImage i{};
  i.name = "streamed";
  i.mapType = MAPTYPE_2D;
  i.format = 28;
  i.width = i.height = 8;
  i.depth = 1;
  i.arraySize = 1;
  i.mipCount = 4;
  i.streamed = 1;
  // One word packs the mip count above the shift and the byte size of the chain below it. At 4
  // bytes a texel the 4 x 4, 2 x 2 and 1 x 1 mips take 64 + 16 + 4 = 84 bytes.
  i.streamedLevels[0] = {4, 4, (3u << R_STREAM_LEVEL_MIPS_SHIFT) | (64 + 16 + 4)};
  // The size covers the whole chain, 256 + 84 = 340 bytes, though an upload of this level brings
  // only the 256 of its top mip.
  i.streamedLevels[1] = {8, 8, (4u << R_STREAM_LEVEL_MIPS_SHIFT) | (256 + 84)};
  return i;
}

// Returns the first texel of one mip by way of a staging copy, which the CPU can map. The edge
// must be that mip's own size, as the whole subresource is copied. On failure the result is empty,
// so a comparison with four bytes fails.
std::vector<uint8_t> readTexel(ID3D11Resource* texture, uint32_t subresource, uint32_t edge) {
  ID3D11Device* device = R_GetCreatedDevice();
  D3D11_TEXTURE2D_DESC d{edge, edge, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0,
                         D3D11_CPU_ACCESS_READ, 0};
  ID3D11Texture2D* staging = nullptr;
  if (FAILED(device->CreateTexture2D(&d, nullptr, &staging))) return {};
  // The copy, the map and the unmap share one hold of the lock, so no other thread uses the
  // context between them.
  R_LockGfxContext();
  ID3D11DeviceContext* context = R_GetCreatedContext();
  context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, subresource, nullptr);
  D3D11_MAPPED_SUBRESOURCE m{};
  std::vector<uint8_t> texel;
  if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
    const uint8_t* p = static_cast<const uint8_t*>(m.pData);
    // The first texel lies at the start of the mapping, so the row pitch does not matter.
    texel.assign(p, p + 4);
    context->Unmap(staging, 0);
  }
  R_UnlockGfxContext();
  staging->Release();
  return texel;
}

TEST_F(ImageRegistry, StreamedLevelsAreMadeUploadedAndFilledFromTheImagesOwnMips) {
  // The baseline for the check at the end that both textures were given back.
  const uint64_t before = R_GetGpuMemoryTotal();
  GfxImage image = streamedImage();
  RImageTexture small{}, large{};
  ASSERT_TRUE(R_CreateStreamedLevelTexture(&image, 0, &small));
  EXPECT_EQ(image.texture, nullptr) << "the image keeps its own texture";
  D3D11_TEXTURE2D_DESC d{};
  static_cast<ID3D11Texture2D*>(small.texture)->GetDesc(&d);
  EXPECT_EQ(d.Width, 4u);
  EXPECT_EQ(d.MipLevels, 3u);
  EXPECT_NE(small.view, nullptr);

  // Level 0 writes its whole chain; each mip holds its number.
  std::vector<uint8_t> level0;
  // Edges 4, 2 and 1 add 64 bytes of 1, 16 of 2 and 4 of 3, so a texel read back tells which
  // source mip it came from.
  for (uint32_t mip = 0, edge = 4; mip < 3; ++mip, edge /= 2) level0.insert(level0.end(), edge * edge * 4, uint8_t(mip + 1));
  EXPECT_FALSE(R_UploadImageLevels(small.texture, &image, 0, level0.data(), uint32_t(level0.size() - 1)))
      << "one byte short: nothing uploaded";
  R_LockGfxContext();
  EXPECT_TRUE(R_UploadImageLevels(small.texture, &image, 0, level0.data(), uint32_t(level0.size())));
  R_UnlockGfxContext();
  // Subresource 2 is the 1 x 1 mip, the last 4 bytes of the data: reading 3 there shows that the
  // upload reached the end of the chain.
  EXPECT_EQ(readTexel(small.texture, 2, 1), (std::vector<uint8_t>{3, 3, 3, 3}));

  // The shown texture becomes the small one; the large level takes its top
  // mip from its data and its lower mips from the image.
  image.texture = small.texture;
  image.view = small.view;
  ASSERT_TRUE(R_CreateStreamedLevelTexture(&image, 1, &large));
  std::vector<uint8_t> top(256, 9);
  R_LockGfxContext();
  EXPECT_TRUE(R_UploadImageLevels(large.texture, &image, 1, top.data(), uint32_t(top.size())));
  // Source mips 0 to 2 go to destination mips 1 to 3, where the sizes match: 4 x 4, 2 x 2 and 1 x
  // 1.
  R_CopyMips(large.texture, 1, &image, 0, 3);
  // Three mips from 2 would end at mip 4, but the chain stops at 3. A partial copy would put
  // source mip 1 into mip 3, and the last read below would give 2 instead of 3.
  R_CopyMips(large.texture, 2, &image, 0, 3);  // past the destination's chain: nothing
  R_UnlockGfxContext();
  EXPECT_EQ(readTexel(large.texture, 0, 8), (std::vector<uint8_t>{9, 9, 9, 9}));
  EXPECT_EQ(readTexel(large.texture, 1, 4), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(readTexel(large.texture, 3, 1), (std::vector<uint8_t>{3, 3, 3, 3}));

  R_ReleaseImageResources(&image);
  // The large texture needs an image record to be released through. The copy supplies one, with
  // all three pointers replaced so that it names only the large texture's objects.
  GfxImage largeImage = image;
  largeImage.texture = large.texture, largeImage.view = large.view, largeImage.alternateView = nullptr;
  R_ReleaseImageResources(&largeImage);
  EXPECT_EQ(R_GetGpuMemoryTotal(), before) << "both level textures left the total";
  // A level without an entry makes nothing.
  RImageTexture none{};
  // The image fills entries 0 and 1 only, so entry 2 is all zero. The call reports failure and
  // leaves the result empty.
  EXPECT_FALSE(R_CreateStreamedLevelTexture(&image, 2, &none));
  EXPECT_EQ(none.texture, nullptr);
}

TEST_F(ImageRegistry, DepthViewsUseTheSelectorsFormat) {
  GfxImage image{};
  image.name = "depth_target";
  R_CreateDepthTargetImage(&image, 16, 16, 0, R_DEPTH_FORMAT, "depth_target");
  ASSERT_NE(image.texture, nullptr);
  // A read-only depth view, whose flag must come through to the view's description.
  ID3D11DepthStencilView* view = R_CreateImageDepthView(0, &image, D3D11_DSV_READ_ONLY_DEPTH);
  ASSERT_NE(view, nullptr);
  D3D11_DEPTH_STENCIL_VIEW_DESC v{};
  view->GetDesc(&v);
  EXPECT_EQ(v.Format, R_DEPTH_FORMAT);
  EXPECT_EQ(v.Flags, D3D11_DSV_READ_ONLY_DEPTH);
  EXPECT_EQ(v.ViewDimension, D3D11_DSV_DIMENSION_TEXTURE2D);
  // The view belongs to the caller and is not released with the image. Left out, it would show up
  // in the teardown's count of live objects.
  view->Release();
  GfxImage none{};
  // Without a texture there is nothing to view, so the result is null.
  EXPECT_EQ(R_CreateImageDepthView(0, &none, 0), nullptr);
  R_ReleaseImageResources(&image);
}

// "imagelist": the loaded images smallest estimate first (equal ones as
// the database walked them), the render-target records with a map type
// only with "all", never more than 16384.
TEST_F(ImageRegistry, TheImageListOrdersLoadedImagesByTheirEstimateAndAllAddsTheTargets) {
  struct Named {
    const char* name;
    uint32_t estimate;
  };
  // The two estimates of 64 test the order of equals: the walk meets b_small before d_small, and
  // the sorted list must keep them so.
  for (const Named& n : {Named{"a_big", 4096}, Named{"b_small", 64}, Named{"c_mid", 512}, Named{"d_small", 64}}) {
    GfxImage& image = fake.byName[n.name];
    image.name = n.name;
    image.mapType = MAPTYPE_2D;
    image.cardMemory[0] = n.estimate;
  }
  R_SetImageSource(&FAKE_WALKING_SOURCE);
  std::vector<GfxImage*> list(R_IMAGE_LIST_MAX);
  ASSERT_EQ(R_GatherImageList(false, list.data(), R_IMAGE_LIST_MAX), 4);
  std::vector<std::string> names;
  for (int32_t i = 0; i < 4; ++i) names.emplace_back(list[size_t(i)]->name);
  EXPECT_EQ(names, (std::vector<std::string>{"b_small", "d_small", "c_mid", "a_big"}));
  // Room for 2 of the 4 images: the return value is the number written, not the number found.
  EXPECT_EQ(R_GatherImageList(false, list.data(), 2), 2) << "the caller's room bounds it";
  // A null list gives 0 even with room stated.
  EXPECT_EQ(R_GatherImageList(false, nullptr, 2), 0);

  int32_t targets = 0;
  // The number of targets depends on what the started device made, so it is counted here by the
  // same map type rule that the listing uses.
  for (int32_t i = 0; i < R_RENDER_TARGET_IMAGE_COUNT; ++i) targets += R_RenderTargetImageRecord(i)->mapType != 0;
  EXPECT_GT(targets, 0) << "the started device's records";
  const int32_t withAll = R_GatherImageList(true, list.data(), R_IMAGE_LIST_MAX);
  EXPECT_EQ(withAll, 4 + targets);
  // The targets are sorted in among the loaded images and not appended, so the order must hold
  // over the whole list.
  for (int32_t i = 1; i < withAll; ++i) EXPECT_LE(list[size_t(i - 1)]->cardMemory[0], list[size_t(i)]->cardMemory[0]);

  // Far more images than the listing takes; the handler reads them all
  // and prints nothing of its own.
  g_extraImages = R_IMAGE_LIST_MAX + 100;
  // The walk offers 100 images more than the limit, plus the four named ones, and the list must
  // stop exactly at its size.
  EXPECT_EQ(R_GatherImageList(false, list.data(), R_IMAGE_LIST_MAX), R_IMAGE_LIST_MAX);
  R_ImageList_f();
  // This is a global and not part of the fixture, so it would lengthen the walk in later tests if
  // it were not reset.
  g_extraImages = 0;
}

}  // namespace
