// What the render backend reads of the device code, service by service on a
// started recording device (no render thread: the test plays its part):
// the GPU context lock's depth and owner, fences through scripted not-ready
// answers, the frame limiter with frames not yet presented, the error text, the GPU
// memory total, the sRGB view swap of each format family, the rasterizer
// and depth-stencil objects and their cache, the instancing buffers, the
// multi-GPU hint, the photometric conversions and the warning texts the
// backend raises.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/rb_present.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_photometric.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// Each test gets its own started device. Live objects are counted before the start and after the
// stop, so a reference that a test forgets to release fails here.
class DeviceServices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    liveBefore = ShimD3D_LiveObjectCount();
    TestStartRenderDevice();
    Dvar_SetBoolByName("r_loadForRenderer", true);
    ASSERT_NE(R_GetCreatedDevice(), nullptr);
  }
  void TearDown() override {
    // Cleared first: not-ready answers left over from a test would otherwise meet the queries of
    // the stopping device or of the next test.
    ShimD3D_ScriptQueryAnswers(0, false, 0);
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
  }
  uint32_t liveBefore = 0;
};

TEST_F(DeviceServices, TheLockKeepsItsOwnerThroughEveryNestingLevel) {
  for (const uint32_t depth : {1u, 2u, 3u, 6u}) {
    for (uint32_t i = 0; i < depth; ++i) {
      // Both ways of taking it nest on the same lock.
      if (i % 2) R_LockGfxContextForThread();
      else R_LockGfxContext();
      EXPECT_EQ(R_GetGfxContextOwner(), ShimThread_CurrentId()) << depth << " " << i;
      EXPECT_EQ(R_GetGfxContextDepth(), i + 1) << depth;
      // The waiter count includes the owner's own holds: with no other thread about, it equals the
      // depth.
      EXPECT_EQ(R_GetGfxContextWaiters(), int32_t(i + 1)) << depth;
    }
    for (uint32_t left = depth; left > 0; --left) {
      R_UnlockGfxContext();
      EXPECT_EQ(R_GetGfxContextDepth(), left - 1) << depth;
      // Only the last unlock clears the owner. From depth 3, left runs 3, 2, 1 and the owner goes
      // when left is 1; clearing it earlier would mark the lock unowned while outer levels still
      // hold it.
      EXPECT_EQ(R_GetGfxContextOwner(), left > 1 ? ShimThread_CurrentId() : R_GFX_NO_OWNER) << depth << " " << left;
    }
    EXPECT_EQ(R_GetGfxContextWaiters(), 0) << depth;
  }
}

TEST_F(DeviceServices, AFenceWaitOutlastsTheNotReadyAnswersOfItsQuery) {
  for (const uint32_t notReady : {0u, 1u, 5u, 40u}) {
    ShimD3D_ScriptQueryAnswers(notReady, false, 0);
    ID3D11Query* fence = nullptr;
    R_IssueGpuFence(&fence);
    ASSERT_NE(fence, nullptr);
    bool armed = true;
    // The wait polls until the query answers, then lowers the armed flag, so a caller that tests
    // the flag does not wait for the same fence twice.
    R_WaitGpuFence(&armed, &fence);
    EXPECT_FALSE(armed) << notReady;
    // Passed: the query answers its result now.
    int32_t done = 0;
    R_LockGfxContext();
    // The immediate context is not free-threaded, so it is used under the lock. The scripted
    // answers are used up by the wait, so a single GetData succeeds.
    EXPECT_EQ(R_GetCreatedContext()->GetData(fence, &done, sizeof(done), 0), S_OK) << notReady;
    R_UnlockGfxContext();
    EXPECT_EQ(done, 1);
  }
  // The ring's next use of a query still answering not-ready waits it out.
  ShimD3D_ScriptQueryAnswers(3, false, 0);
  std::vector<ID3D11Query*> ring;
  // 33 fences in a row pass every slot of the 32 once and come back to the first, whatever slot
  // the earlier waits left the ring at. The queries belong to the ring, so the test releases none.
  for (int32_t i = 0; i < R_FENCE_RING + 1; ++i) {
    ID3D11Query* q = nullptr;
    R_IssueGpuFence(&q);
    ring.push_back(q);
  }
  EXPECT_EQ(ring.front(), ring.back()) << "the 33rd fence is the first query again";
}

TEST_F(DeviceServices, TheLimiterIssuesAFrameAtOnceWhileFewerThanThreeAreNotYetPresented) {
  // The backend's present of a frame: the swap chain presented and the
  // frame's fence recorded for the limiter.
  auto present = [] { EXPECT_EQ(R_PresentFrame(R_GetWindowSwapChain(0), nullptr, 0, false), S_OK); };
  for (const uint32_t inFlight : {0u, 1u, 2u, 3u}) {
    // Brings presented level with issued, so that the loop below sets the distance between them
    // exactly.
    R_FinishGpuFrames();
    for (uint32_t i = 0; i < inFlight; ++i) R_FrameLimiterIssue(nullptr);
    const RGpuFrameCounters c = R_GetGpuFrameCounters();
    EXPECT_EQ(c.issued - c.presented, inFlight);
    // The main thread issues the next frame; another thread plays the
    // render thread, presenting one frame once the limiter had time to
    // let the frame through if it would.
    std::atomic<bool> issued{false};
    std::atomic<bool> held{false};
    std::thread renderThread([&] {
      if (inFlight < R_MAX_FRAMES_IN_FLIGHT) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Read before the present: if the main thread were not held, issued would normally have been
      // set within the 20 ms.
      held.store(!issued.load());
      present();  // one of them is presented: the next may go
    });
    GfxBackEndData frame{};
    // With three in flight this blocks until the other thread presents one: 3 - 1 leaves 2, and
    // the new frame makes 3 again.
    R_FrameLimiterIssue(&frame);
    issued.store(true);
    renderThread.join();
    if (inFlight >= R_MAX_FRAMES_IN_FLIGHT) {
      EXPECT_TRUE(held.load()) << "three frames not yet presented hold the next";
    }
    EXPECT_EQ(frame.issueSequence, R_GetGpuFrameCounters().issued) << inFlight << ": the frame carries its issued count";
    EXPECT_EQ(R_GetGpuFrameCounters().issued, c.issued + 1) << inFlight;
    while (R_GetGpuFrameCounters().presented != R_GetGpuFrameCounters().issued) present();
  }
  // The presented ring keeps the fences of the last eight presents by
  // present number: eight distinct queries, the ninth in the first's slot.
  R_FinishGpuFrames();
  // Presents are numbered by the count before each of them, so the first one made below has the
  // number first.
  const uint32_t first = R_GetGpuFrameCounters().presented;
  std::vector<ID3D11Query*> fences;
  // Nine rounds for eight slots: the ninth, i = 8, lands where i = 0 was. Each present has an
  // issue of its own, so the two counters stay level.
  for (uint32_t i = 0; i <= R_PRESENTED_RING; ++i) {
    R_FrameLimiterIssue(nullptr);
    present();
    fences.push_back(R_GetPresentedFence(first + i));
    ASSERT_NE(fences.back(), nullptr) << i;
  }
  for (uint32_t i = 1; i < R_PRESENTED_RING; ++i)
    for (uint32_t j = 0; j < i; ++j) EXPECT_NE(fences[i], fences[j]) << i << " " << j;
  EXPECT_NE(fences[R_PRESENTED_RING], fences[0]);
  // Asking by an overwritten number gives the newer fence, not null, so a caller must ask within
  // the last eight presents.
  EXPECT_EQ(R_GetPresentedFence(first), fences[R_PRESENTED_RING]) << "the ninth present's fence took the first's slot";
  R_FinishGpuFrames();
}

TEST(DeviceErrorText, EveryCodeHasTheNumericForm) {
  struct Case {
    int32_t code;
    const char* text;
  };
  // Hex digits are lower case and not padded, and a negative code is shown by its 32 bits: -1 is
  // 0xffffffff.
  for (const Case c : {Case{int32_t(0x887A0005u), "(error 0x887a0005)"}, Case{int32_t(0x8007000Eu), "(error 0x8007000e)"},
                       Case{0x12345678, "(error 0x12345678)"}, Case{0, "(error 0x0)"}, Case{-1, "(error 0xffffffff)"}})
    EXPECT_STREQ(R_ErrorText(c.code), c.text);
}

TEST_F(DeviceServices, TheMemoryTotalFollowsCreatesAndReleases) {
  struct Case {
    const char* what;
    D3D11_BUFFER_DESC desc;
    uint32_t counted;
  };
  const uint64_t before = R_GetGpuMemoryTotal();
  std::vector<ID3D11Buffer*> made;
  uint64_t expected = before;
  for (const Case& c :
       {Case{"vertex 64", {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, 64},
        Case{"constant 4096", {4096, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0}, 4096},
        Case{"index 6", {6, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0}, 6}}) {
    ID3D11Buffer* b = nullptr;
    ASSERT_EQ(R_CreateGpuBuffer(&c.desc, nullptr, &b), S_OK) << c.what;
    expected += c.counted;
    EXPECT_EQ(R_GetGpuMemoryTotal(), expected) << c.what;
    made.push_back(b);
  }
  // A dynamic constant buffer's size is rounded up to 16.
  ID3D11Buffer* rounded = nullptr;
  // Direct3D 11 wants constant buffer sizes in multiples of 16: 100 becomes 7 * 16 = 112, and the
  // total counts the rounded size.
  R_CreateDynamicConstantBuffer(100, "rounded", &rounded);
  ASSERT_NE(rounded, nullptr);
  EXPECT_EQ(R_GetGpuBufferSize(rounded), 112u);
  EXPECT_EQ(R_GetGpuMemoryTotal(), expected + 112);
  made.push_back(rounded);
  for (ID3D11Buffer* b : made) R_ReleaseGpuBuffer(b);
  EXPECT_EQ(R_GetGpuMemoryTotal(), before);
}

TEST_F(DeviceServices, SrgbReadSwapsTheViewOfEachFormatFamilyAndLeavesOthers) {
  struct Case {
    const char* family;
    uint32_t format;  // the image's typed format
    DXGI_FORMAT srgb;
  };
  // As many images as cases. The vector is sized once, so the pointers taken in the loop stay
  // valid.
  std::vector<GfxImage> images(6);
  // For the five families with an sRGB form, its DXGI number is the plain one plus 1; the float
  // format has none and maps to itself.
  const Case cases[] = {{"R8G8B8A8", 28, DXGI_FORMAT(29)}, {"BC1", 71, DXGI_FORMAT(72)},
                        {"BC2", 74, DXGI_FORMAT(75)},      {"BC3", 77, DXGI_FORMAT(78)},
                        {"BC7", 98, DXGI_FORMAT(99)},      {"R16G16B16A16 float (none)", 10, DXGI_FORMAT(10)}};
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    GfxImage* i = &images[n];
    i->name = c.family;
    i->mapType = MAPTYPE_2D;
    i->format = c.format;
    // Typeless storage is what lets a plain and an sRGB view share one texture; on a fully typed
    // texture Direct3D 11 would refuse a view of the other format.
    R_InitImageSimple(i, 8, 8, 1, IMG_CREATE_ONE_LEVEL | IMG_CREATE_TYPELESS, c.format, c.family);
    ASSERT_NE(i->view, nullptr) << c.family;
    ID3D11ShaderResourceView* plain = i->view;
    R_SetImageColorSpace(i, true);
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    i->view->GetDesc(&v);
    EXPECT_EQ(v.Format, c.srgb) << c.family;
    if (c.srgb == DXGI_FORMAT(c.format)) {
      EXPECT_EQ(i->view, plain) << c.family << ": nothing to swap";
      EXPECT_EQ(i->alternateView, nullptr) << c.family;
      continue;
    }
    // The views trade places: the plain one waits in alternateView and comes back as the same
    // object when the colour space is set back.
    EXPECT_EQ(i->alternateView, plain) << c.family;
    R_SetImageColorSpace(i, false);
    EXPECT_EQ(i->view, plain) << c.family << ": back to the plain view";
  }
  for (GfxImage& i : images) R_ReleaseImageResources(&i);
}

TEST_F(DeviceServices, ThirtyTwoRasterizerObjectsByCullBiasAndFill) {
  struct Case {
    uint32_t word0, word1;
    int32_t index;
    D3D11_CULL_MODE cull;
    D3D11_FILL_MODE fill;
    int32_t bias;
  };
  // Defaults: r_polygonOffsetBias -1, sm_polygonOffsetBias 128.
  for (const Case c : {Case{0x00, 0x00, 0, D3D11_CULL_NONE, D3D11_FILL_SOLID, 0},
                       Case{0x10, 0x00, 2, D3D11_CULL_BACK, D3D11_FILL_SOLID, 0},
                       Case{0x18, 0x10, 7, D3D11_CULL_FRONT, D3D11_FILL_SOLID, 1},
                       Case{0x08, 0x20, 9, D3D11_CULL_NONE, D3D11_FILL_SOLID, 2},
                       Case{0x30, 0x30, 30, D3D11_CULL_BACK, D3D11_FILL_WIREFRAME, -128},
                       Case{0x38, 0x30, 31, D3D11_CULL_FRONT, D3D11_FILL_WIREFRAME, -128}}) {
    // The index is the cull field (word0 bits 3 and 4), plus 4 times the bias level (word1 bits 4
    // and 5), plus 16 for wireframe (word0 bit 5). For 0x30 and 0x30 that is 2 + 4 * 3 + 16 = 30.
    ASSERT_EQ(R_RasterizerIndex(c.word0, c.word1), c.index);
    ID3D11RasterizerState* r = R_GetRasterizerState(c.index);
    ASSERT_NE(r, nullptr) << c.index;
    D3D11_RASTERIZER_DESC d{};
    r->GetDesc(&d);
    EXPECT_EQ(d.CullMode, c.cull) << c.index;
    EXPECT_EQ(d.FillMode, c.fill) << c.index;
    // Level 0 has no bias. Levels 1 and 2 give 1 and 2, and level 3 gives -128; the 1 and the -128
    // are the two dvars' defaults with their sign turned.
    EXPECT_EQ(d.DepthBias, c.bias) << c.index;
    EXPECT_TRUE(d.DepthClipEnable && d.ScissorEnable) << c.index;
  }
  EXPECT_EQ(R_GetRasterizerState(32), nullptr);
}

TEST_F(DeviceServices, DepthStencilObjectsFollowTheStateWordsAndAreCachedWithoutTheBias) {
  struct Case {
    const char* what;
    uint32_t word1;
    bool depthOn;
    D3D11_DEPTH_WRITE_MASK write;
    D3D11_COMPARISON_FUNC func;
    bool stencil;
  };
  for (const Case c :
       {Case{"state words 0", 0x0, true, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, false},
        Case{"write, less-equal", 0x1 | 5 << 1, true, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS_EQUAL, false},
        Case{"test off", 6 << 1, false, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, false},
        Case{"greater-equal, back stencil", 3 << 1 | 0x80, true, D3D11_DEPTH_WRITE_MASK_ZERO,
             D3D11_COMPARISON_GREATER_EQUAL, true}}) {
    // In word1, bit 0 is the depth write, bits 1 to 3 the test, bits 4 and 5 the bias level and
    // 0x80 the back stencil. Of the test values used here, 0 always passes, 3 is greater-equal, 5
    // is less-equal and 6 turns depth off.
    ID3D11DepthStencilState* s = R_GetDepthStencilStateCached(c.word1, 0xFF, 0x0F);
    ASSERT_NE(s, nullptr) << c.what;
    D3D11_DEPTH_STENCIL_DESC d{};
    s->GetDesc(&d);
    EXPECT_EQ(bool(d.DepthEnable), c.depthOn) << c.what;
    EXPECT_EQ(d.DepthWriteMask, c.write) << c.what;
    EXPECT_EQ(d.DepthFunc, c.func) << c.what;
    EXPECT_EQ(bool(d.StencilEnable), c.stencil) << c.what;
    EXPECT_EQ(d.StencilReadMask, 0xFF) << c.what;
    EXPECT_EQ(d.StencilWriteMask, 0x0F) << c.what;
    // The bias belongs to the rasterizer object, so its bits must be left out of the lookup, or
    // each level would take a cache entry of its own: 16 in place of the 4 counted below.
    for (uint32_t level = 1; level < 4; ++level)
      EXPECT_EQ(R_GetDepthStencilStateCached(c.word1 | level << 4, 0xFF, 0x0F), s) << c.what << ": bias level " << level;
  }
  const int32_t count = R_GetDepthStencilCacheCount();
  EXPECT_EQ(count, 4);
  EXPECT_NE(R_GetDepthStencilStateCached(0x0, 0xFF, 0xFF), R_GetDepthStencilStateCached(0x0, 0xFF, 0x0F))
      << "the masks are part of the key";
  // Front stencil: pass replace (2), fail keep (0), depth-fail increment (6), function equal (2).
  const uint32_t front = 0x40 | 2u << 8 | 0u << 11 | 6u << 14 | 2u << 17;
  D3D11_DEPTH_STENCIL_DESC d{};
  // 0x40 turns the front stencil on, and each of its fields is three bits wide: pass from bit 8,
  // fail from 11, depth fail from 14, function from 17. The whole word is 0x58240.
  R_GetDepthStencilStateCached(front, 1, 1)->GetDesc(&d);
  EXPECT_EQ(d.FrontFace.StencilPassOp, D3D11_STENCIL_OP_REPLACE);
  EXPECT_EQ(d.FrontFace.StencilFailOp, D3D11_STENCIL_OP_KEEP);
  EXPECT_EQ(d.FrontFace.StencilDepthFailOp, D3D11_STENCIL_OP_INCR);
  EXPECT_EQ(d.FrontFace.StencilFunc, D3D11_COMPARISON_EQUAL);
  // The default object is state words 0.
  R_GetDefaultDepthStencilState()->GetDesc(&d);
  EXPECT_EQ(d.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);
  EXPECT_FALSE(d.StencilEnable);
}

TEST_F(DeviceServices, TheDepthStencilCacheStopsAtItsBoundAndDrawsWithTheDefault) {
  ID3D11DepthStencilState* last = nullptr;
  // Distinct pairs: every read and write mask pair of a stencil-off word.
  int32_t made = R_GetDepthStencilCacheCount();
  // Each new mask pair makes one entry, so made follows the cache count without asking for it;
  // read 0 alone gives up to 256 pairs. Both loops test the bound, which stops them exactly at it.
  for (uint32_t read = 0; made < R_DEPTH_STENCIL_CACHE_SIZE; ++read)
    for (uint32_t write = 0; write < 256 && made < R_DEPTH_STENCIL_CACHE_SIZE; ++write, ++made)
      last = R_GetDepthStencilStateCached(0x41, uint8_t(read), uint8_t(write));
  EXPECT_EQ(R_GetDepthStencilCacheCount(), R_DEPTH_STENCIL_CACHE_SIZE);
  EXPECT_NE(last, R_GetDefaultDepthStencilState());
  // 0x43 is not among the words cached above, so it would need an entry; with none left it gets
  // the default object and the count stays put.
  EXPECT_EQ(R_GetDepthStencilStateCached(0x43, 7, 7), R_GetDefaultDepthStencilState()) << "past the bound";
  EXPECT_EQ(R_GetDepthStencilCacheCount(), R_DEPTH_STENCIL_CACHE_SIZE);
  EXPECT_EQ(R_GetDepthStencilStateCached(0x41, 0, 0), R_GetDepthStencilStateCached(0x41, 0, 0))
      << "what is cached stays reachable";
}

TEST_F(DeviceServices, TheInstancingBuffersAreDynamicConstantBuffersOf8192And2048Bytes) {
  const RDynamicBuffers* b = R_GetDynamicBuffers();
  struct Case {
    const char* what;
    ID3D11Buffer* buffer;
    uint32_t bytes;
  };
  for (const Case c : {Case{"transforms", b->instanceTransforms, 8192}, Case{"lighting", b->instanceLighting, 2048}}) {
    ASSERT_NE(c.buffer, nullptr) << c.what;
    D3D11_BUFFER_DESC d{};
    c.buffer->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, c.bytes) << c.what;
    EXPECT_EQ(d.Usage, D3D11_USAGE_DYNAMIC) << c.what;
    EXPECT_EQ(d.BindFlags, uint32_t(D3D11_BIND_CONSTANT_BUFFER)) << c.what;
    EXPECT_EQ(d.CPUAccessFlags, uint32_t(D3D11_CPU_ACCESS_WRITE)) << c.what;
  }
  EXPECT_EQ(R_SetSliResourceHint(R_GetCreatedDevice(), b->instanceTransforms), 1) << "no multi-GPU: nothing to hint";
}

TEST(Photometric, ConversionsKeepTheOffsetAndKeyGrey) {
  struct Case {
    float ev;
    float luminance, key;
  };
  for (const Case c : {Case{2.84f, 1.0f, 0.18f * std::exp2(2.84f)}, Case{0.0f, std::exp2(-2.84f), 0.18f},
                       Case{-8.0f, std::exp2(-10.84f), 0.18f / 256.0f}}) {
    // Luminance is 2 to the power (ev - 2.84), and the key is 0.18 times 2 to the power ev, so an
    // ev of 2.84 gives a luminance of 1. The tolerance scales with the expected value, which falls
    // to about 0.0005 here.
    EXPECT_NEAR(PhotometricConversions::Luminance(c.ev), c.luminance, 1e-6f * c.luminance) << c.ev;
    EXPECT_NEAR(PhotometricConversions::Key(c.ev), c.key, 1e-6f * c.key) << c.ev;
    // The exposure value of a luminance gives it back where the floor is
    // far below it.
    if (c.luminance > 0.1f) {
      EXPECT_NEAR(PhotometricConversions::Ev(c.luminance), c.ev, 1e-3f) << c.ev;
    }
  }
  // The result is 0.18 / (luminance * calibration): at 2.84 the luminance is 1, so 0.18 / 2 =
  // 0.09.
  EXPECT_NEAR(PhotometricConversions::Scale(2.84f, 2.0f), 0.09f, 1e-6f);
  // A zero or negative calibration must not divide by zero or turn the sign: both give 180, which
  // is 0.18 / 0.001.
  for (const float bad : {0.0f, -3.0f})
    EXPECT_NEAR(PhotometricConversions::Scale(2.84f, bad), 180.0f, 1e-3f) << "a calibration of " << bad;
  // The floor of 6.1e-5 keeps log2 away from zero; black comes out near -11.16.
  EXPECT_NEAR(PhotometricConversions::Ev(0.0f), std::log2(6.1e-5f) + 2.84f, 1e-5f) << "black has an exposure value";
}

// The numbered warnings the backend raises, with their texts.
TEST(BackendWarnings, TheNumbersTheBackendRaisesCarryTheirTexts) {
  struct Case {
    int32_t number;
    const char* text;
  };
  // The limits are spelled as expressions and compared as text: ((1536 * 4) * 6) stands for 36864.
  // The number of %s in a text must match what its callers pass: two strings for 34, three for 68.
  const Case cases[] = {
      {6, "model light cache alloc failed - not drawing model\n"},
      {9, "MAX_SCENE_SURFS_SIZE(( 1 << ( 16 + 2 ) )) exceeded - not drawing surface\n"},
      {10, "max surface buffer exceeded\n"},
      {30, "GFX_MARK_SURF_LIMIT((1536 * 4)) exceeded - not drawing mark mesh\n"},
      {31, "GFX_SPARK_SURF_LIMIT(64) exceeded - not drawing spark mesh\n"},
      {34, "non effect material '%s' used for effect (or code geom) '%s'\n"},
      {57, "GFX_MARK_SURF_INDEX_LIMIT(((1536 * 4) * 6)) exceeded\n"},
      {58, "GFX_MARK_SURF_VERT_LIMIT(((1536 * 4) * 4)) exceeded\n"},
      {59, "GFX_SPARK_MESH_VERT_LIMIT(((64 * 96) * 6)) exceeded\n"},
      {68, "Invalid or unassigned pre-compiled material index for staticmodel (material '%s' technique '%s' shader "
           "'%s')\n"},
      {71, "Too many light grid points\n"},
      {72, "Fogable material '%s' used for 2D text '%s'\n"},
      {94, "Camera outside Umbra view volume\n"},
      {95, "Umbra query out of memory. Tighten occlusion or r_umbraAccurateQueryDistance\n"},
      {96, "Internal Umbra failure. Most likely far outside Umbra view volume.\n"},
      {99, "motionblur work buffer exceeded\n"},
      {103, "Lightgrid patch list overflow, model lighting will be incorrect.\n"},
      {105, "Compute command list overflow\n"},
      {106, "MDAO Occluder limit exceeded - not adding ellipsoid.\n"},
  };
  for (const Case& c : cases) {
    const char* format = R_GetWarningFormat(c.number);
    ASSERT_NE(format, nullptr) << c.number;
    EXPECT_STREQ(format, c.text) << c.number;
  }
}

}  // namespace
