// The GPU context lock under load: a loader thread (as the database thread)
// creates buffers and textures while the main thread maps a dynamic buffer
// under the lock and the render thread takes it for each of 2,000 frames,
// presenting each with its fence. Meant for ThreadSanitizer: no data race,
// no frame lost, every object given back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

void drawFrame(int32_t n) {
  R_BeginFrame();
  const float color[4] = {float(n % 5) / 5.0f, 0.5f, 0.25f, 1.0f};
  R_AddClearScreenCmd(4, color, 1.0f, 0);
  R_EndFrame();
}

TEST(GpuThreads, LoaderMainAndRenderThreadShareTheDeviceFor2000Frames) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  R_InitRenderThread();
  TestStartRenderDevice();
  Dvar_SetBoolByName("r_loadForRenderer", true);
  R_ShutdownDynamicBuffers();
  R_InitDynamicBuffers();
  ASSERT_NE(R_GetDynamicBuffers()->vertexRing.vertexBuffer, nullptr);
  const uint64_t totalBefore = R_GetGpuMemoryTotal();
  const RGpuFrameCounters countersBefore = R_GetGpuFrameCounters();
  const uint32_t executedBefore = R_GetBackendFramesExecuted();

  constexpr int32_t FRAMES = 2000;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> made{0};
  std::thread loader([&] {
    std::vector<uint8_t> verts(256, 5);
    std::vector<uint8_t> pixels(64 + 16 + 4, 9);
    while (!stop.load()) {
      ID3D11Buffer* vb = nullptr;
      Load_VertexBuffer(&vb, verts.data(), int32_t(verts.size()));
      GfxImage image{};
      image.name = "loader";
      image.mapType = MAPTYPE_2D;
      image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
      image.width = image.height = 4;
      image.depth = image.arraySize = 1;
      image.mipCount = 3;
      R_LoadImageTextureFromData(pixels.data(), uint32_t(pixels.size()), &image);
      // A fence the loader waits on, as an upload would.
      ID3D11Query* fence = nullptr;
      R_IssueGpuFence(&fence);
      bool armed = true;
      R_WaitGpuFence(&armed, &fence);
      if (vb && image.texture) made.fetch_add(1);
      R_ReleaseImageResources(&image);
      R_ReleaseGpuBuffer(vb);
    }
  });
  ID3D11Buffer* ring = R_GetDynamicBuffers()->vertexRing.vertexBuffer;
  for (int32_t n = 0; n < FRAMES; ++n) {
    R_LockGfxContextForThread();
    auto* p = static_cast<uint8_t*>(R_MapBuffer(R_GetCreatedContext(), ring, 0, D3D11_MAP_WRITE_DISCARD));
    p[n % 64] = uint8_t(n);
    R_UnmapBuffer(R_GetCreatedContext(), ring);
    R_UnlockGfxContext();
    drawFrame(n);
  }
  R_SyncRenderThread();
  stop.store(true);
  loader.join();

  EXPECT_GT(made.load(), 0);
  EXPECT_EQ(R_GetBackendFramesExecuted() - executedBefore, uint32_t(FRAMES));
  const RGpuFrameCounters after = R_GetGpuFrameCounters();
  EXPECT_EQ(after.issued - countersBefore.issued, uint32_t(FRAMES));
  EXPECT_EQ(after.presented, after.issued) << "every begun frame was presented";
  R_RetireFrames();
  EXPECT_EQ(R_GetGpuFrameCounters().retired, after.presented);
  EXPECT_EQ(R_GetGpuMemoryTotal(), totalBefore) << "the loader gave everything back";
  EXPECT_EQ(R_GetGfxContextWaiters(), 0);
  TestStopRenderDevice();
  EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
}

}  // namespace
