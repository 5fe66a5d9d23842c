// Eight workers apply state bits, targets and surface marks through their
// own deferred-context device states while this thread opens and closes
// scopes on the immediate context: each context's caches are its own, the
// shared record is touched only under the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// Runs state-setting calls on several threads at once, with the lock depth at the end as the
// closing check. The state objects and the four state records are built before the workers start
// and are only read while they run. Each worker has its own source, device record and deferred
// context. The main thread opens scopes until the workers report done, then joins them before it
// finishes their contexts and stops the device.
constexpr int WORKERS = 8;
constexpr int DRAWS = 2000;

TEST(StateScopeThreads, WorkersAndImmediateScopesShareNothingUnlocked) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  TestStartRenderDevice();
  R_InitCodeInputs();
  ID3D11DepthStencilState* ds = R_GetDefaultDepthStencilState();
  ID3D11BlendState* blend = nullptr;
  D3D11_BLEND_DESC desc;
  const uint32_t words[3] = {0x0F000000, 0x0F000000, 0x0F000000};
  R_BlendDescFromBits(&desc, words);
  ASSERT_EQ(R_GetCreatedDevice()->CreateBlendState(&desc, &blend), S_OK);
  ID3D11DepthStencilState* dsArray[1] = {ds};
  ID3D11BlendState* blendArray[1] = {blend};
  // The set points at local arrays, which stay alive until it is uninstalled near the end of the
  // test.
  const GfxStateSet set{dsArray, 1, blendArray, 1};
  R_SetStateSets(&set, 1);
  GfxStateBits records[4] = {};
  // Neighbouring records differ in their second word (0, 0x10, 0x20, 0x30), so stepping through
  // them changes the state at each draw.
  for (uint32_t i = 0; i < 4; ++i) {
    records[i].words[0] = (i & 1) ? 0x10 : 0;
    records[i].words[1] = i << 4;
    records[i].words[3] = 0x0F000000;
    records[i].rasterizer = uint8_t(R_RasterizerIndex(records[i].words[0], records[i].words[1]));
  }
  std::vector<ID3D11DeviceContext*> contexts(WORKERS);
  // Created before any thread exists: a failed ASSERT returns from the test, and destroying a
  // vector of unjoined threads would end the program.
  for (auto& c : contexts) ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateDeferredContext(0, &c)));
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < WORKERS; ++w) {
    // The loop variable is captured by value because it moves on; the rest is captured by
    // reference and outlives the threads, which are joined below.
    workers.emplace_back([&, w] {
      auto source = std::make_unique<GfxSourceState>();
      auto device = std::make_unique<GfxDeviceState>();
      R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
      // With fresh state the worker's scope starts from a reset and does not copy the shared
      // record, which the main thread is changing meanwhile.
      source->flags |= R_SOURCE_FLAG_FRESH_STATE;
      device->context = contexts[size_t(w)];
      R_BeginStateScope(source.get(), device.get());
      const GfxDrawContext c{source.get(), device.get()};
      for (int i = 0; i < DRAWS; ++i) {
        // The target changes at each draw and the stencil at every second one, while the viewport
        // width cycles from 16 to 23.
        R_SetRenderTarget(c, (i & 1) ? R_RENDERTARGET_SCENE : R_RENDERTARGET_FLOAT_Z);
        R_SetPassStateBits(c, &records[i & 3]);
        R_SetSurfaceStencil(c, (i & 2) ? (1u << 19) : 0u);
        const int16_t rect[4] = {0, 0, int16_t(16 + (i & 7)), 16};
        R_SetViewport(device.get(), rect);
      }
      R_EndStateScope(source.get(), device.get());
      done.fetch_add(1);
    });
  }
  auto source = std::make_unique<GfxSourceState>();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  GfxDeviceState* shared = R_GetImmediateDeviceState();
  shared->context = R_GetCreatedContext();
  int scopes = 0;
  // Does at least 100 scopes even when the workers finish early.
  while (done.load() < WORKERS || scopes < 100) {
    R_BeginStateScope(source.get(), shared);
    const GfxDrawContext c{source.get(), shared};
    R_SetPassStateBits(c, &records[scopes & 3]);
    R_EndStateScope(source.get(), shared);
    ++scopes;
  }
  for (std::thread& t : workers) t.join();
  for (ID3D11DeviceContext* c : contexts) {
    ID3D11CommandList* list = nullptr;
    if (SUCCEEDED(c->FinishCommandList(0, &list)) && list) list->Release();
    c->Release();
  }
  R_LockGfxContext();
  R_ResetDeviceState(shared);
  R_UnlockGfxContext();
  shared->context = nullptr;
  EXPECT_EQ(R_GetGfxContextDepth(), 0u);
  blend->Release();
  R_SetStateSets(nullptr, 0);
  TestStopRenderDevice();
}

}  // namespace
