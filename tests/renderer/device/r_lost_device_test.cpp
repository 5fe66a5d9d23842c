// Lost-device recovery on the recording device: the image passes around a
// reset (GPU-only images released, water made again empty at its size,
// the backend's render-target records left alone, an image that cannot be
// rebuilt raising the map-ending error) and a presentation that loses the
// device, recovered by the next check on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/calllog.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_cinematic.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"
#include "support/renderer/test_render_device.h"

namespace {

GfxImage imageOf(const char* name, uint8_t category, uint16_t width, uint16_t height) {
  GfxImage i{};
  i.name = name;
  i.category = category;
  i.width = width;
  i.height = height;
  i.depth = 1;
  i.arraySize = 1;
  i.mipCount = 1;
  i.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  return i;
}

class LostDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    liveBefore = ShimD3D_LiveObjectCount();
    TestStartRenderDevice();
    ASSERT_TRUE(R_CheckDeviceUsable());
  }
  void TearDown() override {
    ShimD3D_ClearFaults();
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
  }
  uint32_t liveBefore = 0;
};

TEST_F(LostDevice, AWaterImageSurvivesWithItsSizeAndAnEmptyTexture) {
  GfxImage water = imageOf("water_test", IMG_CATEGORY_WATER, 64, 32);
  Create2DTexture(&water, 16, 8, 3, IMG_CREATE_RENDER_TARGET, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr);
  ASSERT_NE(water.texture, nullptr);
  const float generation = R_GetImageGeneration();
  GfxImage* images[] = {&water};
  R_ReleaseImagesForResetOf(images, 1);
  EXPECT_EQ(water.texture, nullptr);
  EXPECT_EQ(water.view, nullptr);
  EXPECT_EQ(R_GetImageGeneration(), generation + 1.0f);
  R_RecoverImagesAfterResetOf(images, 1);
  ASSERT_NE(water.texture, nullptr);
  D3D11_TEXTURE2D_DESC d{};
  static_cast<ID3D11Texture2D*>(water.texture)->GetDesc(&d);
  EXPECT_EQ(d.Width, 64u);
  EXPECT_EQ(d.Height, 32u);
  EXPECT_EQ(d.MipLevels, 1u);
  EXPECT_EQ(d.Format, DXGI_FORMAT_R8_UNORM);
  EXPECT_TRUE(d.BindFlags & D3D11_BIND_RENDER_TARGET);
  EXPECT_EQ(std::string(ShimD3D_ObjectName(water.texture)), "<water>");
  R_ReleaseImageResources(&water);
}

TEST_F(LostDevice, FileImagesKeepTheirTexturesAndGpuOnlyImagesLeaveTheMemoryTotal) {
  GfxImage file = imageOf("file_image", 3, 8, 8);
  GfxImage gpuOnly = imageOf("gpu_only", 6, 32, 32);
  GfxImage shared = imageOf("shared", 7, 16, 16);
  const uint64_t start = R_GetGpuMemoryTotal();
  Create2DTexture(&file, 8, 8, 1, 0, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr);
  Create2DTexture(&gpuOnly, 32, 32, 1, IMG_CREATE_RENDER_TARGET, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr);
  Create2DTexture(&shared, 16, 16, 1, IMG_CREATE_RENDER_TARGET, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr);
  const uint64_t sharedBytes = R_EstimateImageTextureBytes(&shared);
  const uint64_t fileBytes = R_EstimateImageTextureBytes(&file);
  // Someone else holds the shared texture: its estimate stays counted.
  ID3D11Resource* held = shared.texture;
  held->AddRef();
  ID3D11Resource* fileTexture = file.texture;
  GfxImage* images[] = {&file, &gpuOnly, &shared};
  R_ReleaseImagesForResetOf(images, 3);
  EXPECT_EQ(file.texture, fileTexture);
  EXPECT_EQ(gpuOnly.texture, nullptr);
  EXPECT_EQ(shared.texture, nullptr);
  EXPECT_EQ(R_GetGpuMemoryTotal(), start + fileBytes + sharedBytes);
  held->Release();
  R_RecoverImagesAfterResetOf(images, 3);
  EXPECT_EQ(gpuOnly.texture, nullptr) << "other GPU-only images are their owners' to make";
  EXPECT_EQ(file.texture, fileTexture);
  R_ReleaseImageResources(&file);
}

TEST_F(LostDevice, AnImageThatCannotBeRebuiltEndsTheMap) {
  GfxImage lost = imageOf("lost_file_image", 2, 8, 8);
  GfxImage* images[] = {&lost};
  int32_t code = -1;
  std::string text;
  try {
    R_RecoverImagesAfterResetOf(images, 1);
  } catch (const ComErrorUnwind& e) {
    code = e.code;
    text = Com_GetErrorText();
    Com_ResetErrorState();
  }
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("No way to recover image 'lost_file_image' from a lost device"), std::string::npos) << text;
}

TEST_F(LostDevice, TheBackendsRenderTargetRecordsAreLeftAlone) {
  // The render targets' own release and creation own these records: the
  // image passes neither rebuild nor refuse them, whatever they hold.
  GfxImage* target = R_GetRenderTargetImage(40, 6, 0);
  ASSERT_NE(target, nullptr);
  ID3D11Resource* const held = target->texture;
  GfxImage* images[] = {target};
  R_RecoverImagesAfterResetOf(images, 1);
  EXPECT_EQ(target->texture, held);
  // A render-target record of the water category is not made again either.
  GfxImage* water = R_GetRenderTargetImage(41, IMG_CATEGORY_WATER, 0);
  ASSERT_NE(water, nullptr);
  ID3D11Resource* const heldWater = water->texture;
  GfxImage* waters[] = {water};
  R_RecoverImagesAfterResetOf(waters, 1);
  EXPECT_EQ(water->texture, heldWater);
}

// The recovery's steps, as the database, the cinematic player and the
// backend see them: zone loads finish first, the player's reading and the
// image streaming stop around the image passes and the swap chain's
// re-creation, and come back last in the reverse order.
TEST_F(LostDevice, TheRecoveryRunsItsStepsInOrder) {
  static const RZoneLoadHooks ZONES{nullptr, [] { CallLog_Record("sync zone loads"); }};
  static const RImageSource IMAGES{nullptr, [](void (*)(GfxImage*, void*), void*) { CallLog_Record("images"); },
                                   [] { CallLog_Record("pause streaming"); },
                                   [] { CallLog_Record("resume streaming"); }};
  static const RCinematicHooks CINEMATICS{nullptr, [] { CallLog_Record("cinematic before"); },
                                          [] { CallLog_Record("cinematic after"); }, nullptr, nullptr};
  R_SetZoneLoadHooks(&ZONES);
  R_SetImageSource(&IMAGES);
  R_SetCinematicHooks(&CINEMATICS);
  CallLog_Clear();
  CallLog_Enable(true);
  R_MarkDeviceLost();
  EXPECT_FALSE(R_CheckDeviceUsable());
  CallLog_Enable(false);
  R_SetCinematicHooks(nullptr);
  R_SetImageSource(nullptr);
  R_SetZoneLoadHooks(nullptr);
  std::vector<std::string> seen;
  for (const std::string& e : CallLog_Entries())
    if (e == "sync zone loads" || e == "images" || e.find("streaming") != std::string::npos ||
        e.find("cinematic") != std::string::npos || e == "R_ReleaseAllShaderObjects" ||
        e == "R_RecreateAllShaderObjects" || e == "R_ResetAmbientOcclusion")
      seen.push_back(e);
  const std::vector<std::string> expected = {
      "sync zone loads", "cinematic before",           "pause streaming",         "images",
      "R_ReleaseAllShaderObjects", "R_RecreateAllShaderObjects", "images", "R_ResetAmbientOcclusion",
      "resume streaming", "cinematic after"};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(R_CheckDeviceUsable());
}

TEST_F(LostDevice, OtherThreadsOnlyNoteTheLoss) {
  R_MarkDeviceLost();
  bool answer = true;
  std::thread other([&] { answer = R_CheckDeviceUsable(); });
  other.join();
  EXPECT_FALSE(answer);
  EXPECT_TRUE(R_IsDeviceLost()) << "not recovered off the main thread";
  EXPECT_FALSE(R_CheckDeviceUsable()) << "the main thread recovers and skips this frame";
  EXPECT_TRUE(R_CheckDeviceUsable());
}

// A presentation that resets or removes the device: the main thread's next
// check recovers it on the same device; the state pools and the swap chain
// are made again and the next presentation works.
TEST_F(LostDevice, APresentationThatLosesTheDeviceIsRecoveredByTheNextCheck) {
  for (const HRESULT loss : {DXGI_ERROR_DEVICE_RESET, DXGI_ERROR_DEVICE_REMOVED}) {
    SCOPED_TRACE(loss == DXGI_ERROR_DEVICE_RESET ? "reset" : "removed");
    ID3D11Device* device = R_GetCreatedDevice();
    const uint32_t chain = ShimD3D_ObjectId(R_GetWindowSwapChain(0));
    const uint8_t before = R_GetConstantBufferIndex(R_CB_PER_OBJECT, 128);
    EXPECT_NE(before, 0);
    ShimD3D_FailCall(SHIM_D3D_CALL_PRESENT, 0, loss);
    R_PresentBackendFrame(false);
    ASSERT_TRUE(R_IsDeviceLost());
    EXPECT_FALSE(R_CheckDeviceUsable());
    EXPECT_FALSE(R_IsDeviceLost());
    EXPECT_EQ(R_GetCreatedDevice(), device) << "the same device";
    EXPECT_NE(ShimD3D_ObjectId(R_GetWindowSwapChain(0)), chain);
    EXPECT_NE(R_GetRasterizerState(0), nullptr);
    EXPECT_NE(R_GetRasterizerState(0x1E), nullptr);
    EXPECT_NE(R_GetDefaultDepthStencilState(), nullptr);
    EXPECT_NE(R_GetSharedConstantBuffer(true), nullptr);
    EXPECT_NE(R_GetSharedConstantBuffer(false), nullptr);
    EXPECT_EQ(R_GetConstantBufferCount(R_CB_PER_OBJECT), 0) << "the class tables start again";
    EXPECT_TRUE(R_CheckDeviceUsable());
    R_PresentBackendFrame(false);
    EXPECT_FALSE(R_IsDeviceLost());
    ShimD3D_ClearFaults();
  }
}

// The message pump runs inside the main thread's wait for the GPU context;
// a recovery there would reset the device under the caller that waits.
// The pump's check only notes the loss; the next check outside any wait
// recovers.
TEST_F(LostDevice, ThePumpInsideAWaitForTheGpuContextOnlyNotesTheLoss) {
  SysWindowRenderHooks hooks{};
  hooks.lockGfxContext = R_LockGfxContext;
  hooks.unlockGfxContext = R_UnlockGfxContext;
  hooks.checkDeviceState = R_CheckDeviceState;
  Sys_SetWindowRenderHooks(hooks);
  const uint32_t recoveries = R_GetDeviceRecoveryCount();
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    R_LockGfxContext();
    held.store(true);
    while (!release.load()) ShimClock_SleepReal(1);
    R_UnlockGfxContext();
  });
  while (!held.load()) ShimClock_SleepReal(1);
  R_MarkDeviceLost();
  std::thread releaser([&] {
    // Long enough for the waiting thread to pump many times.
    ShimClock_SleepReal(40);
    release.store(true);
  });
  R_LockGfxContextPumping();
  EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries) << "recovered from inside the wait";
  EXPECT_TRUE(R_IsDeviceLost());
  R_UnlockGfxContext();
  releaser.join();
  holder.join();
  EXPECT_FALSE(R_CheckDeviceState()) << "outside the wait the pump's check recovers";
  EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries + 1);
  EXPECT_TRUE(R_CheckDeviceState());
  Sys_SetWindowRenderHooks(SysWindowRenderHooks{});
}

// A frame being built waits for its views' worker commands, which pump;
// the frame goes on writing its mapped buffers afterwards, so the pump
// there only notes the loss. Once the frame is closed the pump recovers.
TEST_F(LostDevice, ThePumpInsideAFrameBeingBuiltOnlyNotesTheLoss) {
  SysWindowRenderHooks hooks{};
  hooks.lockGfxContext = R_LockGfxContext;
  hooks.unlockGfxContext = R_UnlockGfxContext;
  hooks.checkDeviceState = R_CheckDeviceState;
  Sys_SetWindowRenderHooks(hooks);
  const uint32_t recoveries = R_GetDeviceRecoveryCount();
  R_SetFrameOpen(true);
  R_MarkDeviceLost();
  EXPECT_FALSE(Sys_PumpMessages());
  EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries);
  EXPECT_TRUE(R_IsDeviceLost());
  R_SetFrameOpen(false);
  EXPECT_FALSE(Sys_PumpMessages());
  EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries + 1);
  EXPECT_TRUE(Sys_PumpMessages());
  Sys_SetWindowRenderHooks(SysWindowRenderHooks{});
}

// A frame that reaches the backend while the device is lost is dropped
// unexecuted; the command lists its workers recorded go with it, or they
// would hold what they draw with past the frame.
TEST_F(LostDevice, AFrameDroppedOnALostDeviceGivesBackItsRecordedLists) {
  ID3D11DeviceContext* deferred = nullptr;
  ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateDeferredContext(0, &deferred)));
  auto frame = std::make_unique<GfxBackEndData>();
  for (const int32_t id : {3, 40}) {
    ID3D11CommandList* list = nullptr;
    ASSERT_TRUE(SUCCEEDED(deferred->FinishCommandList(0, &list)));
    frame->drawListSlots[id].commandList = list;
    frame->drawListRecorded[id] = 1;
  }
  const uint32_t withLists = ShimD3D_LiveObjectCount();
  ShimD3D_FailCall(SHIM_D3D_CALL_PRESENT, 0, DXGI_ERROR_DEVICE_REMOVED);
  R_PresentBackendFrame(false);
  ASSERT_TRUE(R_IsDeviceLost());
  const uint32_t recoveries = R_GetDeviceRecoveryCount();
  EXPECT_FALSE(R_ExecuteBackendFrame(frame.get()));
  EXPECT_EQ(frame->drawListSlots[3].commandList, nullptr);
  EXPECT_EQ(frame->drawListSlots[40].commandList, nullptr);
  EXPECT_EQ(ShimD3D_LiveObjectCount(), withLists - 2);
  deferred->Release();
  // Executed on the main thread, the frame's own check recovered the
  // device before dropping it.
  EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries + 1);
  EXPECT_TRUE(R_CheckDeviceUsable());
}

// The frame's end on the main thread (no render thread taking the frame)
// finds the device lost: it recovers and drops the frame instead of
// executing it on the lost device; the next frame presents.
TEST_F(LostDevice, TheFramesEndRecoversALostDeviceAndDropsTheFrame) {
  Dvar_SetBoolByName("r_smp_backend", false);
  const auto frame = [] {
    R_BeginFrame();
    R_EndFrameCommands();
    R_EndFrameData();
  };
  frame();
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  const uint32_t executed = R_GetBackendFramesExecuted();
  const uint32_t recoveries = R_GetDeviceRecoveryCount();
  R_BeginFrame();
  R_EndFrameCommands();
  R_MarkDeviceLost();
  R_EndFrameData();
  EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries + 1);
  EXPECT_FALSE(R_IsDeviceLost());
  EXPECT_EQ(R_GetBackendFramesExecuted(), executed) << "the frame of the lost device was executed";
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented);
  frame();
  EXPECT_GT(R_GetBackendFramesExecuted(), executed);
  Dvar_SetBoolByName("r_smp_backend", true);
}

}  // namespace
