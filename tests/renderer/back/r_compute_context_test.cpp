// The compute dispatch context on the recording device: flushes send only
// changed spans, a UAV change unbinds the bound resources first, the
// vendor overlap brackets and the barrier (reached with a fake extension),
// and the buffer and view helpers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"

namespace {

// The callbacks are plain function pointers and can't carry state, so they log here: b for begin,
// e for end. The log outlives a test, so it must be cleared before it is checked.
std::vector<char> g_vendorCalls;
void fakeBegin(ID3D11DeviceContext*) { g_vendorCalls.push_back('b'); }
void fakeEnd(ID3D11DeviceContext*) { g_vendorCalls.push_back('e'); }
// Kept at file scope because the overlap settings hold a pointer to it.
const GfxUavOverlapVendor FAKE_VENDOR{fakeBegin, fakeEnd};

// Runs each test on the immediate context of the recording device, with three buffers that have
// both a shader resource view and an unordered access view. A test can then bind one buffer for
// reading and writing and watch the conflict being resolved.
class ComputeContexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    // The immediate context is shared, so the lock is taken before it is used and given back in
    // TearDown only after the last call on it.
    R_LockGfxContext();
    device = std::make_unique<GfxDeviceState>();
    device->context = R_GetCreatedContext();
    ID3D11Device* d = R_GetCreatedDevice();
    for (auto& b : buffers) ASSERT_NE(R_AllocGpuBuffer(64, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                                                       D3D11_USAGE_DEFAULT, nullptr, "test", &b), nullptr);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(R_CreateRawBufferView(buffers[i], "test", &views[i]), S_OK);
      ASSERT_EQ(R_CreateRawBufferUav(buffers[i], "test", &uavs[i]), S_OK);
    }
    (void)d;
    // Throws away the calls made by the set-up, so a test sees only its own.
    takeCalls();
  }
  void TearDown() override {
    // The settings and the barrier shader are global and may point at locals of the test that has
    // just run, so both are cleared here.
    R_SetUavOverlapSettings(nullptr);
    R_SetComputeBarrierShader(nullptr);
    device->context->CSSetShaderResources(0, 0, nullptr);
    for (int i = 0; i < 3; ++i) {
      R_ReleaseAndClear(&views[i]);
      R_ReleaseAndClear(&uavs[i]);
    }
    for (auto& b : buffers) R_ReleaseAndClearGpuBuffer(&b);
    takeCalls();
    R_UnlockGfxContext();
    TestStopRenderDevice();
    // Every view and buffer must be released before the device stops; anything left over would
    // show up in this count.
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  // Present closes a frame, and the recording device hands out the calls of the last closed frame.
  // So each use returns what was recorded since the previous use, and an ignored result simply
  // empties the record.
  std::vector<ShimD3DCallRecord> takeCalls() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame frame;
    EXPECT_TRUE(ShimD3D_LastFrame(&frame));
    return frame.calls;
  }
  std::unique_ptr<GfxDeviceState> device;
  ID3D11Buffer* buffers[3] = {};
  ID3D11ShaderResourceView* views[3] = {};
  ID3D11UnorderedAccessView* uavs[3] = {};
};

// A setter only marks a slot changed when its value differs, and a flush sends the marked slots
// and clears the marks. So a second flush, and one after setting an equal view, must send nothing.
TEST_F(ComputeContexts, FlushesSendOnlyChangedSpans) {
  GfxComputeContext cc;
  R_BeginComputeContext(&cc, device.get());
  ID3D11Buffer* cbs[2] = {buffers[0], buffers[1]};
  R_SetComputeConstantBuffers(&cc, 3, 2, cbs);
  R_SetComputeResources(&cc, 1, 1, &views[0]);
  R_FlushComputeContext(&cc);
  std::vector<ShimD3DCallRecord> calls = takeCalls();
  uint32_t cb = 0, srv = 0;
  for (const ShimD3DCallRecord& c : calls) {
    // Adds the comparison's 0 or 1, which counts the matching records.
    cb += c.op == SHIM_D3D_OP_SET_CONSTANT_BUFFER;
    srv += c.op == SHIM_D3D_OP_SET_SHADER_RESOURCE;
  }
  EXPECT_EQ(cb, 2u);  // slots 3 and 4, one record per slot
  EXPECT_EQ(srv, 1u);
  R_FlushComputeContext(&cc);
  R_SetComputeResources(&cc, 1, 1, &views[0]);  // the same again
  R_FlushComputeContext(&cc);
  EXPECT_TRUE(takeCalls().empty());
  R_EndComputeContext(&cc);
  takeCalls();
}

// Direct3D 11 doesn't let one buffer be bound for reading and writing at the same time. The flush
// therefore has to clear the old resource slots before it binds the new UAV.
TEST_F(ComputeContexts, AUavChangeUnbindsResourcesFirst) {
  GfxComputeContext cc;
  R_BeginComputeContext(&cc, device.get());
  ID3D11ShaderResourceView* two[2] = {views[0], views[1]};
  // Slot 2 gets the view of buffer 0 and slot 3 that of buffer 1; buffer 0 is the one that is made
  // writable below.
  R_SetComputeResources(&cc, 2, 2, two);
  R_FlushComputeContext(&cc);
  takeCalls();
  // A new UAV of the first resource's buffer, and slot 3 set again.
  R_SetComputeUavs(&cc, 0, 1, &uavs[0]);
  // Set after the UAV change, so slot 3 must come back with this new view although the unbinding
  // clears the slots first.
  R_SetComputeResources(&cc, 3, 1, &views[2]);
  R_FlushComputeContext(&cc);
  const std::vector<ShimD3DCallRecord> calls = takeCalls();
  ASSERT_FALSE(calls.empty());
  // The call count stands for "not found", which the ASSERT_LT below rejects.
  size_t uavAt = calls.size();
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].op == SHIM_D3D_OP_SET_UAV) uavAt = std::min(uavAt, i);
  ASSERT_LT(uavAt, calls.size());
  // Everything sent before the first UAV must be a resource slot set to nothing, recorded as
  // object 0.
  for (size_t i = 0; i < uavAt; ++i) {
    EXPECT_EQ(calls[i].op, SHIM_D3D_OP_SET_SHADER_RESOURCE);
    EXPECT_EQ(calls[i].object, 0u);
  }
  ShimD3DPipelineState s{};
  ShimD3D_GetContextState(device->context, &s);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_CS].views[2], 0u);  // stays unbound until set again
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_CS].views[3], ShimD3D_ObjectId(views[2]));
  EXPECT_EQ(s.computeUavs[0], ShimD3D_ObjectId(uavs[0]));
  // Ending the context takes its bindings off the device as well, so the buffers are free for the
  // graphics stages.
  R_EndComputeContext(&cc);
  ShimD3D_GetContextState(device->context, &s);
  EXPECT_EQ(s.computeUavs[0], 0u);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_CS].views[3], 0u);
  takeCalls();
}

// The same calls run three times: with no extension, with a fake one, and with the setting off.
// The first and last must leave no trace on the device.
TEST_F(ComputeContexts, OverlapAndBarrierOnlyWithAVendorExtension) {
  // The shader object is null, but the barrier only needs its dispatch to be recorded.
  GfxComputeShader nop{R_COMPUTE_BARRIER_SHADER, nullptr};
  R_SetComputeBarrierShader(&nop);
  GfxComputeContext cc;
  R_BeginComputeContext(&cc, device.get());
  // No extension on this machine: no call at all.
  GfxUavOverlapSettings settings{true, false, true, nullptr, nullptr};
  R_SetUavOverlapSettings(&settings);
  R_BeginUavOverlap(&cc);
  R_ComputeBarrier(&cc);
  EXPECT_EQ(cc.overlapOn, 0);
  EXPECT_TRUE(takeCalls().empty());
  // A fake AMD extension: begin, then the barrier ends, dispatches, reopens.
  g_vendorCalls.clear();
  settings.amdExtension = &FAKE_VENDOR;
  R_SetUavOverlapSettings(&settings);
  R_BeginUavOverlap(&cc);
  EXPECT_EQ(cc.overlapOn, 1);
  R_ComputeBarrier(&cc);
  // The first b is from R_BeginUavOverlap. The barrier then adds e and b, because the GPU only
  // waits between dispatches while the overlap is closed.
  EXPECT_EQ(g_vendorCalls, (std::vector<char>{'b', 'e', 'b'}));
  uint32_t dispatches = 0;
  for (const ShimD3DCallRecord& c : takeCalls()) dispatches += c.op == SHIM_D3D_OP_DISPATCH;
  EXPECT_EQ(dispatches, 1u);
  // The setting off: nothing, whatever the vendor.
  settings.overlap = false;
  R_SetUavOverlapSettings(&settings);
  g_vendorCalls.clear();
  // The overlap opened above is still marked on in the context, so it's the setting alone that
  // stops the barrier here.
  R_ComputeBarrier(&cc);
  EXPECT_TRUE(g_vendorCalls.empty());
  EXPECT_TRUE(takeCalls().empty());
  R_EndComputeContext(&cc);
  takeCalls();
}

// Covers sizes and formats at their limits: a buffer smaller than the minimum, a typed view with a
// rejected and an accepted format, and a texture with more than one layer.
TEST_F(ComputeContexts, BufferHelpers) {
  ID3D11Buffer* small = nullptr;
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  ASSERT_NE(R_AllocGpuBuffer(5, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, five, "small", &small), nullptr);
  // Five bytes are raised to the minimum size of 12. The rest has to be filled with zeros, since
  // the source array ends after its fifth byte: byte 4 holds the 5 and byte 5 a 0.
  EXPECT_EQ(R_GetGpuBufferSize(small), R_GPU_BUFFER_MIN_SIZE);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ShimD3D_ReadTexels(small, 0, &bytes));
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(bytes[4], 5);
  EXPECT_EQ(bytes[5], 0);
  R_ReleaseAndClearGpuBuffer(&small);
  EXPECT_EQ(small, nullptr);
  ID3D11ShaderResourceView* view = nullptr;
  // A 16-bit format is refused with an error code and no view.
  EXPECT_EQ(R_CreateTypedBufferView(buffers[0], DXGI_FORMAT_R16_FLOAT, &view), E_INVALIDARG);
  ASSERT_EQ(R_CreateTypedBufferView(buffers[0], DXGI_FORMAT_R32G32B32A32_FLOAT, &view), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  view->GetDesc(&d);
  // The buffer has 64 bytes and an element of four floats takes 16, which makes 4 elements.
  EXPECT_EQ(d.Buffer.NumElements, 4u);
  R_ReleaseAndClear(&view);
  GfxUavTexture t{};
  ASSERT_EQ(R_CreateUavTexture(32, 16, 2, DXGI_FORMAT_R32_FLOAT, "uav", &t), S_OK);
  EXPECT_NE(t.uav, nullptr);
  t.view->GetDesc(&d);
  // Two layers were asked for, so the view must be an array view.
  EXPECT_EQ(d.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2DARRAY);
  R_ReleaseUavTexture(&t);
  EXPECT_EQ(t.texture, nullptr);
}

TEST(DrawKeyMasks, TheColourMapHash) {
  uint32_t h = 0;
  // Setting bit 32 turns capital letters into small ones, so both spellings hash alike. The first
  // two steps: C gives 99, then o gives 111 ^ (99 * 33) = 111 ^ 3267 = 3244. The unsigned product
  // wraps at 32 bits, which is part of the hash.
  for (const char* c = "COLORMAP"; *c; ++c) h = (uint32_t(*c) | 32u) ^ (h * 33u);
  EXPECT_EQ(R_COLOR_MAP_HASH, h);
  EXPECT_EQ(R_ArgNameHash("ColorMap"), R_COLOR_MAP_HASH);
  EXPECT_EQ(R_DRAW_KEY_MASK_UNLIT.low, 0xFFFFFFFFC1000000ull);
}

}  // namespace
