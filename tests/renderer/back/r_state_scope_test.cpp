// State scopes: the immediate-context lock nests, the shared record is
// copied in and out, a fresh-state view starts from a reset record, and
// the cached constant keys are invalidated; the code-constant setters keep
// an unchanged value's version.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"

namespace {

class StateScopes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    shared = R_GetImmediateDeviceState();
    shared->context = R_GetCreatedContext();
    R_LockGfxContext();
    R_ResetDeviceState(shared);
    R_UnlockGfxContext();
  }
  void TearDown() override {
    R_LockGfxContext();
    R_ResetDeviceState(shared);
    R_UnlockGfxContext();
    shared->context = nullptr;
    TestStopRenderDevice();
  }
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
  GfxDeviceState* shared = nullptr;
};

TEST_F(StateScopes, NestedScopesOnlyDeepenTheLock) {
  const uint32_t depth = R_GetGfxContextDepth();
  R_BeginStateScope(source.get(), shared);
  const uint32_t owner = R_GetGfxContextOwner();
  EXPECT_NE(owner, R_GFX_NO_OWNER);
  R_BeginStateScope(source.get(), shared);
  EXPECT_EQ(R_GetGfxContextDepth(), depth + 2);
  R_EndStateScope(source.get(), shared);
  EXPECT_EQ(R_GetGfxContextOwner(), owner);
  EXPECT_EQ(R_GetGfxContextDepth(), depth + 1);
  R_EndStateScope(source.get(), shared);
  EXPECT_EQ(R_GetGfxContextDepth(), depth);
  if (depth == 0) {
    EXPECT_EQ(R_GetGfxContextOwner(), R_GFX_NO_OWNER);
  }
}

TEST_F(StateScopes, TheSharedRecordIsCopiedInAndOut) {
  shared->renderTarget = R_RENDERTARGET_SCENE;
  R_BeginStateScope(source.get(), device.get());
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(device->categories[0].cacheKeys[79], ~uint64_t(0));
  device->renderTarget = R_RENDERTARGET_FLOAT_Z;
  R_EndStateScope(source.get(), device.get());
  EXPECT_EQ(shared->renderTarget, uint32_t(R_RENDERTARGET_FLOAT_Z));
  EXPECT_EQ(R_GetGfxContextDepth(), 0u);  // the copy's context is the immediate one
}

TEST_F(StateScopes, OnlyTheNamedKeyAreasAreInvalidated) {
  R_BeginStateScope(source.get(), shared);
  for (GfxArgCategory& c : shared->categories) std::memset(c.cacheKeys, 0, sizeof(c.cacheKeys));
  R_EndStateScope(source.get(), shared);
  R_BeginStateScope(source.get(), shared);
  const uint32_t keys[3] = {80, 64, 76};
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(shared->categories[c].cacheKeys[keys[c] - 1], ~uint64_t(0)) << c;
    if (keys[c] < 80) {
      EXPECT_EQ(shared->categories[c].cacheKeys[keys[c]], 0u) << c;
    }
  }
  R_EndStateScope(source.get(), shared);
}

TEST_F(StateScopes, AFreshStateViewStartsFromAResetRecord) {
  source->flags |= R_SOURCE_FLAG_FRESH_STATE;
  ID3D11DeviceContext* deferred = nullptr;
  ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateDeferredContext(0, &deferred)));
  device->context = deferred;
  device->renderTarget = R_RENDERTARGET_SCENE;
  shared->renderTarget = R_RENDERTARGET_FLOAT_Z;
  R_BeginStateScope(source.get(), device.get());
  EXPECT_EQ(R_GetGfxContextDepth(), 0u);  // a deferred context takes no lock
  EXPECT_EQ(device->context, deferred);
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_NONE));
  device->psTextures[2] = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image->view;
  R_EndStateScope(source.get(), device.get());
  EXPECT_EQ(device->psTextures[2], nullptr);
  EXPECT_EQ(shared->renderTarget, uint32_t(R_RENDERTARGET_FLOAT_Z));  // not copied back
  ShimD3DPipelineState s{};
  ShimD3D_GetContextState(deferred, &s);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_PS].views[2], 0u);
  ID3D11CommandList* list = nullptr;
  if (SUCCEEDED(deferred->FinishCommandList(0, &list)) && list) list->Release();
  deferred->Release();
}

TEST_F(StateScopes, ACopiedScopeKeepsEachRecordsContext) {
  ID3D11DeviceContext* deferred = nullptr;
  ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateDeferredContext(0, &deferred)));
  device->context = deferred;
  shared->renderTarget = R_RENDERTARGET_SCENE;
  R_BeginStateScope(source.get(), device.get());
  EXPECT_EQ(device->context, deferred);  // never the immediate context
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(R_GetGfxContextDepth(), 0u);
  R_EndStateScope(source.get(), device.get());
  EXPECT_EQ(shared->context, R_GetCreatedContext());
  ID3D11CommandList* list = nullptr;
  if (SUCCEEDED(deferred->FinishCommandList(0, &list)) && list) list->Release();
  deferred->Release();
}

TEST(CodeConstantSetters, AnUnchangedValueKeepsItsVersion) {
  auto source = std::make_unique<GfxSourceState>();
  R_InitCodeInputs();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_GAMETIME, 1, 2, 3, 4);
  const uint16_t v = source->constVersions[CONST_SRC_CODE_GAMETIME];
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_GAMETIME, 1, 2, 3, 4);
  const float same[4] = {1, 2, 3, 4};
  R_SetCodeConstantVec(source.get(), CONST_SRC_CODE_GAMETIME, same);
  EXPECT_EQ(source->constVersions[CONST_SRC_CODE_GAMETIME], v);
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_GAMETIME, 1, 2, 3, 5);
  EXPECT_EQ(source->constVersions[CONST_SRC_CODE_GAMETIME], uint16_t(v + 1));
  const float a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4.5f};
  EXPECT_EQ(Vec4Compare(a, same), 1);
  EXPECT_EQ(Vec4Compare(a, b), 0);
}

}  // namespace
