// The release hooks of loaded model surfaces and worlds, on records laid
// out as the database loads them: every buffer and view the creators put
// in a slot goes (views first), the slots are cleared, a second release
// finds nothing, and the device and the GPU memory total are back where
// they were. Also the stream set-up hook's picmip choice.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "database/records/db_records.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_quality.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// Fills zeroed records with GPU resources, hands each record to its release hook and compares the
// live object count and the memory total with a snapshot taken after the device start. Each
// release runs twice, so a slot the hook left set would give the second pass a stale handle. SetUp
// starts a device for each test, and TearDown stops it and expects nothing alive. The last test
// shares the fixture but looks at the two state bytes the stream hook writes.
class AssetRelease : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    // The load creators leave a null handle while this is off, so it has to be on before a test
    // fills a record.
    Dvar_SetBoolByName("r_loadForRenderer", true);
    // Both baselines come after the device start, so what the device makes for itself is already
    // in them.
    liveBefore = ShimD3D_LiveObjectCount();
    totalBefore = R_GetGpuMemoryTotal();
  }
  void TearDown() override {
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  void expectAsBefore() {
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
    EXPECT_EQ(R_GetGpuMemoryTotal(), totalBefore);
  }
  uint32_t liveBefore = 0;
  uint64_t totalBefore = 0;
};

TEST_F(AssetRelease, ASurfaceLetsGoOfEveryBufferAndViewItsLoadMade) {
  std::vector<uint8_t> verts(32 * 6, 1), blend(32 * 6, 2), lmap(4 * 6, 3), shapeVerts(32 * 2, 4);
  const uint16_t indices[] = {0, 1, 2, 3, 4, 5};
  // The record sits at a 4-aligned place, as in a loaded zone.
  auto storage = std::make_unique<uint8_t[]>(sizeof(XSurface) + 4);
  XSurface* s = reinterpret_cast<XSurface*>(storage.get() + 4);
  std::memset(static_cast<void*>(s), 0, sizeof(XSurface));
  XSurfaceBlendShape shape{};
  Load_VertexBuffer(&s->vb0, verts.data(), int32_t(verts.size()));
  void* vb0;
  // An 8-byte handle at a 4-aligned place may miss its natural alignment, so it is copied out and
  // not read through a pointer.
  std::memcpy(&vb0, &s->vb0, sizeof(vb0));
  R_CreateBufferView(&s->vb0View, vb0, uint32_t(verts.size()), "vb0View");
  Load_IndexBuffer(&s->indexBuffer, indices, 6);
  R_CreateDataBuffer(&s->blendVertsBuffer, blend.data(), uint32_t(blend.size()), "blendVerts");
  void* blendBuffer;
  std::memcpy(&blendBuffer, &s->blendVertsBuffer, sizeof(blendBuffer));
  R_CreateDataBufferView(&s->blendVertsView, blendBuffer, blend.data(), uint32_t(blend.size()), "blendVertsView");
  Load_VertexBuffer(&s->vblmap, lmap.data(), int32_t(lmap.size()));
  R_CreateElementBuffer(&shape.buffer, shapeVerts.data(), 2, "blendShapeVerts");
  R_CreateElementBufferView(&shape.view, &shape.buffer, "blendShapeVertsView");
  XSurfaceBlendShape* shapes = &shape;
  // The surface only points at the shape, which stays on this stack frame, so its two slots can
  // still be looked at after the release.
  std::memcpy(&s->blendShapes, &shapes, sizeof(shapes));
  s->blendShapeCount = 1;
  ASSERT_NE(shape.view, nullptr);
  // Eight slots were filled, six in the surface and two in the shape, so at least eight more
  // objects must be alive before the release means anything.
  ASSERT_GT(ShimD3D_LiveObjectCount(), liveBefore + 7);

  R_ReleaseSurfaceBuffers(s);
  expectAsBefore();
  void* slot;
  for (void* const* member : {&s->vb0, &s->vb0View, &s->indexBuffer, &s->blendVertsBuffer, &s->blendVertsView,
                              &s->vblmap}) {
    std::memcpy(&slot, member, sizeof(slot));
    EXPECT_EQ(slot, nullptr);
  }
  EXPECT_EQ(shape.buffer, nullptr);
  EXPECT_EQ(shape.view, nullptr);
  R_ReleaseSurfaceBuffers(s);  // nothing left: nothing happens
  R_ReleaseSurfaceBuffers(nullptr);
  expectAsBefore();
}

TEST_F(AssetRelease, AWorldLetsGoOfItsDrawBuffersInstanceVerticesAndLightingViews) {
  auto map = std::make_unique<GfxMap>();
  std::memset(static_cast<void*>(map.get()), 0, sizeof(GfxMap));
  std::vector<uint8_t> verts(44 * 4, 5), more(64, 6), instance(20 * 3, 7);
  const uint16_t indices[] = {0, 1, 2};
  Load_VertexBuffer(&map->draw.vertexBuffer0.buffer, verts.data(), int32_t(verts.size()));
  Load_VertexBuffer(&map->draw.vertexBuffer1.buffer, more.data(), int32_t(more.size()));
  Load_IndexBuffer(&map->draw.indexBuffer, indices, 3);
  // instanceCount below covers both entries, so the release has to pass over the null buffer in
  // the second.
  GfxMapVertexData data[2] = {};
  Load_VertexBuffer(&data[0].buffer, instance.data(), int32_t(instance.size()));  // the second was skipped
  GfxMapLightingView views[2] = {};
  R_CreateBufferView(&views[0].view, data[0].buffer, uint32_t(instance.size()), "lightingValuesView");
  // Both views sit on the same buffer and each holds a reference to it, so the counts come back
  // only if both views go as well as the buffer.
  R_CreateBufferView(&views[1].view, data[0].buffer, uint32_t(instance.size()), "lightingValuesView");
  map->models.instanceCount = 2;
  map->models.vertexData = data;
  map->models.lightingViewCount = 2;
  map->models.lightingViews = views;
  ASSERT_NE(views[1].view, nullptr);

  R_ReleaseWorldResources(map.get());
  expectAsBefore();
  EXPECT_EQ(map->draw.vertexBuffer0.buffer, nullptr);
  EXPECT_EQ(map->draw.vertexBuffer1.buffer, nullptr);
  EXPECT_EQ(map->draw.indexBuffer, nullptr);
  EXPECT_EQ(data[0].buffer, nullptr);
  EXPECT_EQ(views[0].view, nullptr);
  EXPECT_EQ(views[1].view, nullptr);
  R_ReleaseWorldResources(map.get());
  expectAsBefore();
}

TEST_F(AssetRelease, TheStreamSetUpHookChoosesTheImagesPicmip) {
  // Square levels of 256 to 2048: general picmip 1 leaves out one level;
  // semantic 7 is never reduced.
  GfxImage image{};
  image.name = "streamed";
  image.semantic = 2;
  for (int32_t i = 0; i < 4; ++i) image.streamedLevels[i] = {uint16_t(256 << i), uint16_t(256 << i), 0};
  R_SetPicmipLevels({1, 0, 0});
  // Neither expected result holds 0xFF, so a byte the hook did not write would show.
  uint8_t state[2] = {0xFF, 0xFF};
  R_InitImageStreamState(&image, state);
  EXPECT_EQ(state[0], 1);
  EXPECT_EQ(state[1], 2);
  image.semantic = 7;
  R_InitImageStreamState(&image, state);
  EXPECT_EQ(state[0], 0);
  EXPECT_EQ(state[1], 0);
  // Back to zeros, so that the 1 set above does not carry over into a later test in this process.
  R_SetPicmipLevels({0, 0, 0});
}

}  // namespace
