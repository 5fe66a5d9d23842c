// The shadow-map passes on the recording device, read through the scene
// pass trace: caching off, a current cached slot, the no-stencil mode, a
// patch, the order of the maps, the copy's material table and the sun
// partitions' order.
#include "renderer/back/draw/r_shadow_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/r_backend.h"
#include "support/renderer/test_render_device.h"

namespace {

// Runs the spot shadow passes on hand-written records and checks the text trace they leave. A test
// sets the cache mode, appends records with add, then calls run and looks up lines by content and
// position.
class ShadowPasses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    frame = std::make_unique<GfxBackEndData>();
    // The fixture does not run these stages. They are marked as finished in advance, so that a
    // pass waiting for one finds it done.
    for (auto& s : frame->stageDone) s.store(1);
    frame->complete.store(1);
    R_SetBackendCurrentFrame(frame.get());
    view = GfxScenePassView{};
    view.frame = frame.get();
    view.shadowFlag = 1;
    // Tests write their shadows straight into this block. It is emptied here and again in
    // TearDown, so no record or count carries over.
    shadows = R_GetSpotShadowFrame(frame.get());
    *shadows = GfxSpotShadowFrame{};
    R_TraceScenePasses(true);
    R_ClearScenePassTrace();
  }
  // The order matters: the records are reset while the frame still exists, the back end lets go of
  // the frame before the fixture frees it, and the scene passes shut down before their device
  // stops.
  void TearDown() override {
    R_TraceScenePasses(false);
    R_ClearScenePassTrace();
    *shadows = GfxSpotShadowFrame{};
    R_SetBackendCurrentFrame(nullptr);
    R_ShutdownScenePasses();
    TestStopRenderDevice();
  }
  // Appends a record and gives it a square tile below the earlier ones: record 1 at size 512 gets
  // y = 512. The cache slot equals the index unless the test changes it. Tile values are int16_t,
  // so size times index has to stay below 32768.
  GfxSpotShadowRecord& add(uint32_t target, int16_t size) {
    const uint32_t i = shadows->count++;
    GfxSpotShadowRecord& r = shadows->records[i];
    r = GfxSpotShadowRecord{};
    r.target = target;
    r.tile[1] = int16_t(size * int16_t(i));
    r.tile[2] = r.tile[3] = size;
    r.cacheSlot = i;
    return r;
  }
  std::vector<std::string> run() {
    // Clearing first makes the returned trace that of this run, which matters to tests that call
    // run in a loop.
    R_ClearScenePassTrace();
    R_DrawSpotShadows(frame.get(), &view);
    return R_ScenePassTrace();
  }
  static bool has(const std::vector<std::string>& t, const std::string& s) {
    return std::find(t.begin(), t.end(), s) != t.end();
  }
  static bool hasPrefix(const std::vector<std::string>& t, const std::string& p) {
    // rfind with position 0 can match at the start of the string and nowhere else, which makes it
    // a prefix test.
    return std::any_of(t.begin(), t.end(), [&](const std::string& s) { return s.rfind(p, 0) == 0; });
  }
  // Index of the first equal line, or the trace's size when there is none. A missing line thus
  // sorts after all others, so an order check needs its later line to be known as present.
  static int64_t at(const std::vector<std::string>& t, const std::string& s) {
    return std::find(t.begin(), t.end(), s) - t.begin();
  }
  std::unique_ptr<GfxBackEndData> frame;
  GfxScenePassView view{};
  GfxSpotShadowFrame* shadows = nullptr;
};

TEST_F(ShadowPasses, CachingOffSkipsTheCacheAndClearsWithTheFirstShadow) {
  shadows->cacheMode = R_SPOT_CACHE_DISABLED;
  // Only this record asks for a clear; the second leaves the flag at 0 and must not wipe the tile
  // of the first.
  add(R_RENDERTARGET_SHADOWMAP_SMALL, 512).clear = 1;
  add(R_RENDERTARGET_SHADOWMAP_SMALL, 512);
  const std::vector<std::string> t = run();
  for (int32_t id = R_DRAWLIST_SPOT_SHADOW_CACHED_0; id < R_DRAWLIST_SPOT_SHADOW_CACHED_0 + 4; ++id)
    EXPECT_FALSE(has(t, R_DrawListMarker(id))) << id;
  EXPECT_FALSE(hasPrefix(t, "spot copy"));
  EXPECT_TRUE(has(t, "spot shadow 0 clear 27"));
  EXPECT_FALSE(hasPrefix(t, "spot shadow 1 clear"));
  // The list number follows the shadow's index: 32 for shadow 0 and 33 for shadow 1.
  EXPECT_TRUE(has(t, "spot shadow 0 list 32 stencil 7"));
  EXPECT_TRUE(has(t, "spot shadow 1 list 33 stencil 7"));
}

TEST_F(ShadowPasses, ACurrentSlotCopiesStenciledThenDrawsTheDynamicCasters) {
  // For a slot that needs no redraw, both modes must take the same path.
  for (uint32_t mode : {R_SPOT_CACHE_ENABLED, R_SPOT_CACHE_FORCE_FLUSH}) {
    // The fixture lives on through the loop, so the count is reset to make the next record index 0
    // again.
    shadows->count = 0;
    shadows->cacheMode = mode;
    GfxSpotShadowRecord& r = add(R_RENDERTARGET_SHADOWMAP_LARGE, 1024);
    r.useCache = 1;
    const std::vector<std::string> t = run();
    EXPECT_FALSE(has(t, R_DrawListMarker(R_DRAWLIST_SPOT_SHADOW_CACHED_0)));
    EXPECT_FALSE(hasPrefix(t, "spot cache"));
    const int64_t copy = at(t, "spot copy 0 $floatz_writedepth_stenciled stencil 9 technique 8");
    const int64_t list = at(t, "spot shadow 0 list 32 stencil 7");
    // Both lines must exist before their order means anything, since a missing one would be given
    // the trace's size.
    ASSERT_LT(copy, int64_t(t.size())) << mode;
    ASSERT_LT(list, int64_t(t.size()));
    EXPECT_LT(copy, list);
    EXPECT_TRUE(has(t, "spot copy clear stencil 26"));
    EXPECT_FALSE(has(t, "spot copy clear stencil 27"));
  }
}

TEST_F(ShadowPasses, NoStencilModeCopiesWithPlainWriteDepth) {
  shadows->cacheMode = R_SPOT_CACHE_NO_STENCIL;
  add(R_RENDERTARGET_SHADOWMAP_LARGE, 1024).useCache = 1;
  const std::vector<std::string> t = run();
  EXPECT_TRUE(has(t, "spot copy 0 $floatz_writedepth stencil 0 technique 8"));
}

TEST_F(ShadowPasses, ARedrawDrawsBothCacheTargetsBeforeTheCopy) {
  shadows->cacheMode = R_SPOT_CACHE_ENABLED;
  GfxSpotShadowRecord& r = add(R_RENDERTARGET_SHADOWMAP_LARGE, 1024);
  // A changed light also selects the copy material that clears the stencil.
  r.useCache = r.redrawCache = r.lightChanged = 1;
  // Slot 5 differs from shadow index 0, which shows that the trace lines below count by shadow and
  // not by slot.
  r.cacheSlot = 5;
  const std::vector<std::string> t = run();
  const int64_t world = at(t, "spot cache 0 redraw world-only 115");
  const int64_t full = at(t, "spot cache 0 redraw full 131");
  const int64_t copy = at(t, "spot copy 0 $floatz_writedepth_clear_stencil stencil 9 technique 8");
  // This one check covers the whole chain: each line below must come before the next, so none of
  // them can be missing once the copy is found.
  ASSERT_LT(copy, int64_t(t.size()));
  EXPECT_LT(at(t, R_DrawListMarker(R_DRAWLIST_SPOT_SHADOW_CACHED_0)), world);
  EXPECT_LT(world, full);
  EXPECT_LT(full, copy);
  // The cached list itself is not drawn into the tile: the copy brings it.
  EXPECT_FALSE(has(t, "spot shadow 0 list 36 stencil 7"));
}

TEST_F(ShadowPasses, APatchRestoresOnlyItsRectangles) {
  shadows->cacheMode = R_SPOT_CACHE_ENABLED;
  GfxSpotShadowRecord& r = add(R_RENDERTARGET_SHADOWMAP_LARGE, 1024);
  r.useCache = r.patch = 1;
  r.rectCount = 3;
  // A rectangle is stored as x0, x1, y0, y1. This one starts at (100, 200) and measures 164 - 100
  // = 64 by 232 - 200 = 32.
  r.rects[0] = {0, 16, 0, 8};
  r.rects[1] = {100, 164, 200, 232};
  r.rects[2] = {512, 1024, 1000, 1024};
  const std::vector<std::string> t = run();
  EXPECT_TRUE(has(t, "spot cache 0 patch quad 0 buffer 0 at 0 0 size 16 8"));
  EXPECT_TRUE(has(t, "spot cache 0 patch quad 1 buffer 0 at 100 200 size 64 32"));
  EXPECT_TRUE(has(t, "spot cache 0 patch quad 2 buffer 0 at 512 1000 size 512 24"));
  // Three rectangles give quads 0 to 2; the unused entries of the array are not drawn.
  EXPECT_FALSE(hasPrefix(t, "spot cache 0 patch quad 3"));
  EXPECT_LT(at(t, "spot cache 0 patch quad 2 buffer 0 at 512 1000 size 512 24"), at(t, "spot cache 0 patch models"));
  EXPECT_FALSE(hasPrefix(t, "spot cache 0 redraw"));
  EXPECT_TRUE(has(t, "spot copy 0 $floatz_writedepth_clear_stencil stencil 9 technique 8"));
}

TEST_F(ShadowPasses, APatchsQuadsAreWrittenIntoTheShadowsQuadBufferAndDrawnTogether) {
  // The cached-spot set of quad buffers, as the cached shadow targets make it.
  R_SetCachedShadowSets(true, false);
  // The dynamic meshes are made again after the setting changes, so that the set of cached-spot
  // quad buffers exists for this run.
  R_ShutdownDynamicMesh();
  R_InitDynamicMesh();
  shadows->cacheMode = R_SPOT_CACHE_ENABLED;
  add(R_RENDERTARGET_SHADOWMAP_SMALL, 512);  // shadow 0: no patch
  // The patch belongs to shadow 1, so a buffer chosen by anything but the shadow's index would
  // show up in the checks on buffers 0 and 1.
  GfxSpotShadowRecord& r = add(R_RENDERTARGET_SHADOWMAP_SMALL, 512);
  r.useCache = r.patch = 1;
  r.rectCount = 2;
  r.rects[0] = {0, 16, 0, 8};
  r.rects[1] = {100, 164, 200, 232};
  const std::vector<std::string> t = run();
  EXPECT_TRUE(has(t, "spot cache 1 patch quads drawn from buffer 1"));
  GfxDynamicMesh* mesh = R_GetSpotSetMeshForWrite(1);
  ASSERT_NE(mesh, nullptr);
  // Two rectangles at six indices each, in a single buffer and a single draw.
  EXPECT_EQ(mesh->usedIndices, 12u);
  EXPECT_EQ(mesh->vertexBuffer.used, 2 * R_QUAD_VERTEX_BYTES);
  EXPECT_EQ(R_GetSpotSetMeshForWrite(0)->usedIndices, 0u) << "shadow 0's is left alone";
  EXPECT_EQ(R_GetSpotSetMeshForWrite(5)->usedIndices, 0u) << "and so is the other data buffer's";
  R_MapDynamicBuffer(mesh);
  ASSERT_NE(mesh->vertexWrite, nullptr);
  ASSERT_NE(mesh->indexWrite, nullptr);
  // The second quad repeats the first pattern with 4 added, because its vertices start at 4: 3, 0,
  // 2 becomes 7, 4, 6.
  const uint16_t pattern[12] = {3, 0, 2, 2, 0, 1, 7, 4, 6, 6, 4, 5};
  EXPECT_EQ(std::memcmp(mesh->indexWrite, pattern, sizeof(pattern)), 0);
  GfxBatchVertex v[8];
  // The vertices are copied out because the mapped pointer must not be used after the unmap.
  std::memcpy(v, mesh->vertexWrite, sizeof(v));
  R_UnmapDynamicBuffer(mesh);
  // Rectangle 1 at (100, 200) size 64 x 32; texture coordinates in the
  // small map's half-size tiles (s = 2, tile 512 x 512).
  EXPECT_EQ(v[4].xyzw[0], 100.0f);
  EXPECT_EQ(v[4].xyzw[1], 200.0f);
  EXPECT_EQ(v[6].xyzw[0], 164.0f);
  EXPECT_EQ(v[6].xyzw[1], 232.0f);
  EXPECT_FLOAT_EQ(v[4].texCoord[0], 100.0f / 1024.0f);
  EXPECT_FLOAT_EQ(v[4].texCoord[1], 200.0f / 1024.0f);
  EXPECT_FLOAT_EQ(v[6].texCoord[0], 164.0f / 1024.0f);
  EXPECT_FLOAT_EQ(v[6].texCoord[1], 232.0f / 1024.0f);
  for (const GfxBatchVertex& x : v) EXPECT_EQ(x.color, 0xFFFFFFFFu);
  R_SetCachedShadowSets(false, false);
}

TEST_F(ShadowPasses, SmallMapShadowsComeBeforeLargeMapOnes) {
  shadows->cacheMode = R_SPOT_CACHE_ENABLED;
  // The large shadows are added first and take indices 0 to 2, the small one index 3. Plain record
  // order would therefore draw the small one last.
  for (int32_t i = 0; i < 3; ++i) add(R_RENDERTARGET_SHADOWMAP_LARGE, 1024).useCache = 1;
  add(R_RENDERTARGET_SHADOWMAP_SMALL, 512);  // not using the cache: cleared by "shadowclear"
  const std::vector<std::string> t = run();
  const int64_t small = at(t, R_DrawListMarker(R_DRAWLIST_SPOT_SHADOW_0 + 3));
  ASSERT_LT(small, int64_t(t.size()));
  for (int32_t i = 0; i < 3; ++i) EXPECT_LT(small, at(t, R_DrawListMarker(R_DRAWLIST_SPOT_SHADOW_0 + i))) << i;
  EXPECT_TRUE(has(t, "spot copy 3 shadowclear"));
}

// The choice depends on the record's flags and the mode alone, so no device or fixture is needed.
TEST(ShadowPassCopy, MaterialAndStencilByFlagsAndMode) {
  struct Case {
    uint32_t lightChanged, patch, mode;
    const char* material;
    uint32_t stencil;
  };
  // The flags outrank the mode: with lightChanged set, even the no-stencil mode gets the
  // stencil-clearing material and stencil 9. With both flags at 0 the mode decides, and plain
  // write depth with stencil 0 remains for the no-stencil mode.
  const Case cases[] = {
      {1, 0, R_SPOT_CACHE_NO_STENCIL, "$floatz_writedepth_clear_stencil", 9},
      {0, 1, R_SPOT_CACHE_ENABLED, "$floatz_writedepth_clear_stencil", 9},
      {0, 0, R_SPOT_CACHE_FORCE_STENCIL_CLEAR, "$floatz_writedepth_clear_stencil", 9},
      {0, 0, R_SPOT_CACHE_FORCE_INVALIDATE, "$floatz_writedepth_clear_stencil", 9},
      {0, 0, R_SPOT_CACHE_NO_STENCIL, "$floatz_writedepth", 0},
      {0, 0, R_SPOT_CACHE_ENABLED, "$floatz_writedepth_stenciled", 9},
      {0, 0, R_SPOT_CACHE_FORCE_FLUSH, "$floatz_writedepth_stenciled", 9},
  };
  for (const Case& k : cases) {
    GfxSpotShadowRecord r{};
    r.lightChanged = k.lightChanged;
    r.patch = k.patch;
    const GfxSpotShadowCopyChoice c = R_ChooseSpotShadowCopy(&r, k.mode);
    // Compares the text of the names, as two equal literals need not share an address.
    EXPECT_STREQ(c.material, k.material) << k.mode;
    EXPECT_EQ(c.stencilMode, k.stencil) << k.mode;
  }
}

}  // namespace
