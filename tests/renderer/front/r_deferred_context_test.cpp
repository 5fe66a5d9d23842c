// Draw lists recorded on worker threads into the device's deferred contexts:
// eleven lists recorded on eight threads through the pool's claim and
// finish, then executed on the immediate context in list order. The frame
// the device presents holds each list's calls in that order, and no pool
// context was ever held by two threads at once (threads: run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_deferred_context.h"
#include "renderer/r_backend.h"
#include "support/renderer/test_render_device.h"

namespace {

constexpr int32_t LISTS = 11;
constexpr int32_t THREADS = 8;

// What list k records: k % 4 + 2 viewports whose x names the list and
// whose y counts the call within it.
struct Call {
  float list, index;
  bool operator==(const Call&) const = default;
};
int32_t callsOf(int32_t list) { return list % 4 + 2; }

void recordList(ID3D11DeviceContext* context, int32_t list) {
  for (int32_t i = 0; i < callsOf(list); ++i) {
    const D3D11_VIEWPORT vp{float(list), float(i), 64.0f, 32.0f, 0.0f, 1.0f};
    context->RSSetViewports(1, &vp);
    // Another thread's turn in the middle of a list, so recordings overlap.
    std::this_thread::yield();
  }
}

class DeferredContexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    liveBefore = ShimD3D_LiveObjectCount();
    TestStartRenderDevice();
    ASSERT_NE(R_GetCreatedContext(), nullptr);
    for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i) ASSERT_NE(R_GetDeferredContext(i), nullptr);
  }
  void TearDown() override {
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
  }
  uint32_t liveBefore = 0;
};

TEST_F(DeferredContexts, ElevenListsOnEightThreadsReplayInListOrder) {
  GfxDrawListSlot slots[LISTS]{};
  for (GfxDrawListSlot& s : slots) s.pending.store(1);
  std::atomic<int32_t> next{0};
  std::atomic<int32_t> holders[R_DEFERRED_CONTEXT_COUNT]{};
  std::atomic<int32_t> sharedClaims{0};
  std::vector<std::thread> workers;
  for (int32_t t = 0; t < THREADS; ++t)
    workers.emplace_back([&] {
      for (int32_t k = next.fetch_add(1); k < LISTS; k = next.fetch_add(1)) {
        GfxDrawListSlot& slot = slots[k];
        R_AcquireDeferredContext(&slot);
        if (holders[slot.poolIndex].fetch_add(1) != 0) sharedClaims.fetch_add(1);
        recordList(slot.context, k);
        holders[slot.poolIndex].fetch_sub(1);
        R_FinishDeferredContext(&slot);
        slot.pending.store(0, std::memory_order_release);
      }
    });
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(sharedClaims.load(), 0) << "a pool context is claimed by one list at a time";
  for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i)
    EXPECT_EQ(R_GetDeferredContextPool()->busy[i].load(), 0u) << "pool context " << i << " was given back";

  std::vector<uint32_t> listIds;
  std::vector<Call> expected;
  for (int32_t k = 0; k < LISTS; ++k) {
    ASSERT_EQ(slots[k].pending.load(std::memory_order_acquire), 0u);
    ASSERT_NE(slots[k].commandList, nullptr) << "list " << k;
    EXPECT_EQ(slots[k].context, R_GetDeferredContext(int32_t(slots[k].poolIndex)));
    listIds.push_back(ShimD3D_ObjectId(slots[k].commandList));
    for (int32_t i = 0; i < callsOf(k); ++i) expected.push_back({float(k), float(i)});
  }

  R_LockGfxContext();
  ID3D11DeviceContext* immediate = R_GetCreatedContext();
  for (GfxDrawListSlot& s : slots) {
    immediate->ExecuteCommandList(s.commandList, 0);
    s.commandList->Release();
    s.commandList = nullptr;
    R_ReleaseDeferredContextClaim(s.poolIndex);
  }
  ASSERT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
  R_UnlockGfxContext();

  ShimD3DFrame frame;
  ASSERT_TRUE(ShimD3D_LastFrame(&frame));
  std::vector<uint32_t> executed;
  std::vector<Call> replayed;
  for (const ShimD3DCallRecord& r : frame.calls) {
    if (r.op == SHIM_D3D_OP_EXECUTE_COMMAND_LIST) executed.push_back(r.object);
    if (r.op == SHIM_D3D_OP_SET_VIEWPORTS && r.deferred) replayed.push_back({r.f[0], r.f[1]});
  }
  EXPECT_EQ(executed, listIds) << "each list executed once, in list order";
  EXPECT_EQ(replayed, expected) << "the immediate log is the lists' calls one list after another";
}

// Eight workers record frame after frame of eleven lists while a render
// thread executes the previous frame's lists and gives their contexts back:
// a worker waits for a context only while the render thread is executing,
// and every list is executed once in order.
TEST_F(DeferredContexts, WorkersRecordWhileTheRenderThreadExecutesTheirLists) {
  constexpr int32_t FRAMES = 12;
  constexpr int32_t TOTAL = FRAMES * LISTS;
  GfxDrawListSlot slots[2][LISTS]{};
  std::atomic<int32_t> next{0}, published{0}, handed{-1}, executedFrames{0};
  std::atomic<int32_t> holders[R_DEFERRED_CONTEXT_COUNT]{};
  std::atomic<int32_t> sharedClaims{0};
  std::vector<std::thread> workers;
  for (int32_t t = 0; t < THREADS; ++t)
    workers.emplace_back([&] {
      for (int32_t k = next.fetch_add(1); k < TOTAL; k = next.fetch_add(1)) {
        while (published.load(std::memory_order_acquire) <= k) std::this_thread::yield();
        GfxDrawListSlot& slot = slots[(k / LISTS) % 2][k % LISTS];
        R_AcquireDeferredContext(&slot);
        if (holders[slot.poolIndex].fetch_add(1) != 0) sharedClaims.fetch_add(1);
        recordList(slot.context, k % LISTS);
        holders[slot.poolIndex].fetch_sub(1);
        R_FinishDeferredContext(&slot);
        slot.pending.store(0, std::memory_order_release);
      }
    });
  std::atomic<int32_t> executedLists{0};
  std::thread render([&] {
    for (int32_t f = 0; f < FRAMES; ++f) {
      while (handed.load(std::memory_order_acquire) < f) std::this_thread::yield();
      R_LockGfxContext();
      ID3D11DeviceContext* immediate = R_GetCreatedContext();
      for (GfxDrawListSlot& s : slots[f % 2]) {
        if (s.commandList) {
          immediate->ExecuteCommandList(s.commandList, 0);
          s.commandList->Release();
          s.commandList = nullptr;
          executedLists.fetch_add(1);
        }
        R_ReleaseDeferredContextClaim(s.poolIndex);
      }
      R_GetWindowSwapChain(0)->Present(0, 0);
      R_UnlockGfxContext();
      executedFrames.store(f + 1, std::memory_order_release);
    }
  });
  for (int32_t f = 0; f < FRAMES; ++f) {
    // The frame's slots were last used two frames ago: executed by now.
    while (executedFrames.load(std::memory_order_acquire) < f - 1) std::this_thread::yield();
    for (GfxDrawListSlot& s : slots[f % 2]) s.pending.store(1);
    published.store((f + 1) * LISTS, std::memory_order_release);
    for (GfxDrawListSlot& s : slots[f % 2])
      while (s.pending.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    handed.store(f, std::memory_order_release);
  }
  for (std::thread& w : workers) w.join();
  render.join();
  EXPECT_EQ(sharedClaims.load(), 0);
  EXPECT_EQ(executedLists.load(), TOTAL);
  for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i) {
    EXPECT_EQ(R_GetDeferredContextPool()->busy[i].load(), 0u) << i;
    EXPECT_EQ(R_GetDeferredContextPool()->claim[i].load(), 0u) << i;
  }
}

// The render thread drawing a list itself draws into the immediate context.
TEST_F(DeferredContexts, TheImmediateHolderNamesTheImmediateContext) {
  GfxContextHolder holder{R_GetDeferredContext(0)};
  R_GetImmediateContext(&holder);
  EXPECT_EQ(holder.context, R_GetImmediateContext());
  EXPECT_EQ(holder.context, R_GetCreatedContext());
}

}  // namespace
