// The backend's small shared operations: rectangle intersection, list
// cursors, the velocity resolve's suite and material pair, the buffer-range
// copy and the saved-screen capture on the recording device, 11:11:10
// pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_backend_utils.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "support/renderer/test_render_device.h"

namespace {

TEST(BackendUtils, IntersectRect) {
  struct Row {
    int16_t a[4], b[4], want[4];
  };
  // Rectangles are x, y, width and height. Without an overlap the result has size 0 at the larger
  // of the two origins. In the last row the second rectangle ends at 31000 + 1767 = 32767, the
  // largest int16_t, and the overlap from 31000 to 32000 is 1000 wide.
  const Row rows[] = {
      {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, 0, 0}},
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 0}},  // touching edges do not overlap
      {{2, 3, 4, 5}, {0, 0, 100, 100}, {2, 3, 4, 5}},
      {{-5, -5, 10, 10}, {0, 0, 3, 30}, {0, 0, 3, 5}},
      {{30000, 0, 2000, 10}, {31000, 0, 1767, 10}, {31000, 0, 1000, 10}},  // no overflow near the i16 limit
  };
  for (const Row& r : rows) {
    // The function overwrites its first argument with the result, so the constant row is copied
    // first.
    int16_t a[4] = {r.a[0], r.a[1], r.a[2], r.a[3]};
    R_IntersectRect(a, r.b);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], r.want[i]) << r.a[0] << " " << r.b[0] << " [" << i << "]";
  }
}

TEST(BackendUtils, ListCursorsSkipSingleSortEntries) {
  uint32_t sort[3] = {1, 2, 3};
  uint32_t second[2] = {7, 8};
  uint8_t e16[32], e32[64], e24[48], e8[8];
  int base = 0;
  // Each byte buffer is its count times its element size, for example 2 * 16 = 32, so the ends
  // checked below are one past the last element. The 4-byte arrays differ: their end is the last
  // entry itself.
  GfxListArrays l{sort, &base, 3, second, 2, e16, 2, e32, 2, e24, 2, e8, 1};
  GfxListCursor c{};
  R_InitListCursor(&c, &l);
  EXPECT_EQ(c.sortBegin, sort);
  EXPECT_EQ(c.sortEnd, sort + 2) << "the 4-byte end is the last entry";
  EXPECT_EQ(c.sortBase, &base);
  EXPECT_EQ(c.secondEnd, second + 1);
  EXPECT_EQ(c.end16, e16 + 32);
  EXPECT_EQ(c.end32, e32 + 64);
  EXPECT_EQ(c.end24, e24 + 48);
  EXPECT_EQ(c.end8, e8 + 8);
  // One sort entry: merged drawing passes the array over.
  l.sortCount = 1;
  l.secondCount = 1;
  // The cursor is reused from the first call, so the nulls show that its earlier pointers are
  // overwritten.
  R_InitListCursor(&c, &l);
  EXPECT_EQ(c.sortBegin, nullptr);
  EXPECT_EQ(c.sortEnd, nullptr);
  EXPECT_EQ(c.secondBegin, nullptr);
  // The short form leaves the second, 24- and 8-byte arrays alone.
  l.sortCount = 3;
  // The cursor was just filled by the full form, so null 24- and 8-byte pointers here mean that
  // the short form clears them instead of keeping old values.
  R_InitListCursorShort(&c, &l);
  EXPECT_EQ(c.sortEnd, sort + 2);
  EXPECT_EQ(c.begin24, nullptr);
  EXPECT_EQ(c.begin8, nullptr);
  EXPECT_EQ(c.secondBegin, nullptr);
  EXPECT_EQ(c.begin16, e16);
}

TEST(BackendUtils, UnpacksElevenElevenTenPixels) {
  struct Row {
    uint32_t packed;
    float want[3];
  };
  // 1.0 is exponent 15, mantissa 0: 15 << 6 in the 11-bit fields, 15 << 5 in the 10-bit one.
  const uint32_t one11 = 15u << 6, one10 = 15u << 5;
  // The fields start at bits 0, 11 and 22. In the second row, exponent 16 with mantissa 32 of 64
  // gives 1.5 * 2 = 3, and exponent 14 gives 0.5. The third row has exponent 0 with every mantissa
  // bit set, which unpacks to exactly zero and not to a tiny fraction.
  const Row rows[] = {
      {one11 | (one11 << 11) | (one10 << 22), {1.0f, 1.0f, 1.0f}},
      {(16u << 6 | 32u) | (14u << 6) << 11, {3.0f, 0.5f, 0.0f}},
      {63u | (63u << 11) | (31u << 22), {0.0f, 0.0f, 0.0f}},  // below the smallest normal
      {0, {0.0f, 0.0f, 0.0f}},
  };
  for (const Row& r : rows) {
    float out[3];
    R_UnpackR11G11B10(r.packed, out);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], r.want[i]) << std::hex << r.packed << " [" << i << "]";
  }
}

// Runs on the recording device with the graphics context locked for the whole test. The source and
// device states are rebuilt for each test, so bindings do not carry over.
class BackendUtilsDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    // The code inputs must be ready before R_InitSourceState, which receives their template below.
    R_InitCodeInputs();
    R_LockGfxContext();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    device->context = R_GetCreatedContext();
    R_ResetDeviceState(device.get());
  }
  void TearDown() override {
    // Unbinding the targets makes the context drop its references to their views before the device
    // is stopped.
    R_GetCreatedContext()->OMSetRenderTargets(0, nullptr, nullptr);
    R_UnlockGfxContext();
    TestStopRenderDevice();
  }
  // Present closes the frame, so the result is the calls made since the previous Present. Tests
  // also call this and ignore the result to start from an empty record.
  std::vector<ShimD3DCallRecord> takeCalls() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame f;
    EXPECT_TRUE(ShimD3D_LastFrame(&f));
    return f.calls;
  }
  // The returned context borrows both states, so it is valid only while the fixture holds them.
  GfxDrawContext ctx() { return {source.get(), device.get()}; }
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
};

TEST_F(BackendUtilsDevice, VelocityResolvePicksItsSuiteAndPair) {
  GfxScenePassView v = *R_GetScenePassView(0);
  const uint32_t V = R_RENDERTARGET_SCENE_VELOCITY, M = R_RENDERTARGET_SCENE_MOTIONBLUR_VELOCITY,
                 N = R_RENDERTARGET_NONE;
  struct Row {
    uint32_t source, mode;
    uint32_t suite[3];
    uint32_t pair;
    bool copy;
    uint32_t copyTarget;
  };
  // Mode 1 selects M alone, mode 2 V alone, and modes 3 and 0 both, with pairs 0, 1 and 2 to
  // match. With V as the source, a copy is drawn for modes 1 and 3, into M. With the scene as the
  // source, mode 2 draws its copy through the generic suite.
  const Row rows[] = {
      {V, 1, {M, N, N}, 0, true, M},
      {V, 2, {V, N, N}, 1, false, 0},
      {V, 3, {V, M, N}, 2, true, M},
      {V, 0, {V, M, N}, 2, false, 0},
      {R_RENDERTARGET_SCENE, 2, {V, N, N}, 1, true, R_RENDERTARGET_SUITE_GENERIC},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.source << " mode " << r.mode);
    const GfxVelocityResolve got = R_ResolveVelocityPasses(ctx(), &v, r.source, V, M, r.mode);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got.suite[i], r.suite[i]) << i;
    EXPECT_EQ(got.pair, r.pair);
    EXPECT_EQ(got.drewCopy, r.copy);
    // The copy target is compared only when a copy was drawn.
    if (r.copy) {
      EXPECT_EQ(got.copyTarget, r.copyTarget);
    }
    // The generic suite of the source state holds them for the binds.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(source->targetSuites[R_RENDERTARGET_SUITE_GENERIC][i], r.suite[i]) << i;
  }
}

TEST_F(BackendUtilsDevice, BufferRangeCopyAndSavedScreenCapture) {
  ID3D11Device* dev = R_GetCreatedDevice();
  ASSERT_NE(dev, nullptr);
  // Both ranges of the copy, 16 to 80 and 32 to 96, lie within the 256 bytes.
  const D3D11_BUFFER_DESC d{256, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  ID3D11Buffer* a = nullptr;
  ID3D11Buffer* b = nullptr;
  ASSERT_EQ(dev->CreateBuffer(&d, nullptr, &a), S_OK);
  ASSERT_EQ(dev->CreateBuffer(&d, nullptr, &b), S_OK);
  // Drops the calls recorded so far, so that the copy must be the only one in the next frame.
  takeCalls();
  R_CopyBufferRange(R_GetCreatedContext(), a, 16, b, 32, 64);
  auto calls = takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, SHIM_D3D_OP_COPY_SUBRESOURCE_REGION);
  a->Release();
  b->Release();

  // The frame buffer has the saved screen's size; it is captured into it.
  const uint64_t errors = ShimD3D_ErrorCount();
  R_SetRenderTarget(ctx(), R_RENDERTARGET_FRAME_BUFFER);
  takeCalls();
  EXPECT_EQ(R_CaptureSavedScreen(ctx()), R_GetRenderTarget(R_RENDERTARGET_SAVED_SCREEN));
  calls = takeCalls();
  uint32_t copies = 0;
  for (const ShimD3DCallRecord& c : calls)
    copies += c.op == SHIM_D3D_OP_COPY_SUBRESOURCE_REGION || c.op == SHIM_D3D_OP_RESOLVE_SUBRESOURCE;
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();
}

TEST_F(BackendUtilsDevice, AoTweaksReplaceTheViewsDiminish) {
  GfxAoViewSettings s{};
  // The switch is set explicitly, so the first half does not depend on its default; with it off,
  // the view's own 0.25 is used.
  Dvar_SetBool(rdv.r_aoUseTweaks, false);
  R_SetupAoViewSettings(&s, 0.25f);
  EXPECT_FLOAT_EQ(s.diminish, 0.25f);
  Dvar_SetBool(rdv.r_aoUseTweaks, true);
  R_SetupAoViewSettings(&s, 0.25f);
  // The expected values are read from the dvars, so the test holds whatever their defaults are.
  EXPECT_FLOAT_EQ(s.diminish, rdv.r_aoDiminish->current.value);
  EXPECT_FLOAT_EQ(s.blurSharpness, rdv.r_aoBlurSharpness->current.value);
  // Dvars are shared through rdv and not owned by the fixture, so the switch is turned off again
  // for later tests.
  Dvar_SetBool(rdv.r_aoUseTweaks, false);
}

}  // namespace
