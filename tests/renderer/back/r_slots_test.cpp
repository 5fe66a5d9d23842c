// Resource slots, streams and draws on the recording device: dirty ranges
// sent as one call per stage, the flush order, null views, unbinds, the
// index ring's wrap, index counts by topology, probe and lightmap samplers,
// and a draw routine run with a fresh draw context.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_scene.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"

namespace {

// Pairs a private source and device state with the real immediate context. Setters change the
// device state, a flush turns the changes into context calls, and the tests compare the recorded
// calls and the bound objects with what was set.
class Slots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    // The context lock is held for the whole test and released in TearDown, before the device
    // stops.
    R_LockGfxContext();
    context = R_GetCreatedContext();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    // The context is assigned before the reset, which works on this state. What set-up sent is
    // then dropped by takeCalls, so a test begins with an empty record.
    device->context = context;
    R_ResetDeviceState(device.get());
    // A copy of the image record, so a test can alter fields without touching the scene's own. The
    // view pointer in it is borrowed from the target and stays valid while the device runs.
    image = *R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
    takeCalls();
  }
  void TearDown() override {
    // Removes a ring override left by a test before the device is stopped.
    R_OverrideDynamicRings(nullptr, nullptr);
    R_ResetDeviceState(device.get());
    takeCalls();
    R_UnlockGfxContext();
    TestStopRenderDevice();
  }
  // Present closes the recorded frame, and that frame holds the calls made since the previous
  // Present. Taking the calls therefore also empties the record, and some tests call this just to
  // discard what came before.
  std::vector<ShimD3DCallRecord> takeCalls() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame frame;
    EXPECT_TRUE(ShimD3D_LastFrame(&frame));
    return frame.calls;
  }
  // Keeps the recorded order. The default stage 0xFF matches any stage.
  static std::vector<ShimD3DCallRecord> only(const std::vector<ShimD3DCallRecord>& calls, ShimD3DOp op,
                                             uint8_t stage = 0xFF) {
    std::vector<ShimD3DCallRecord> out;
    for (const ShimD3DCallRecord& c : calls)
      if (c.op == op && (stage == 0xFF || c.stage == stage)) out.push_back(c);
    return out;
  }
  // Reads what the context itself has bound, as object ids, where 0 means nothing. This is
  // independent of what the device state believes is bound.
  ShimD3DPipelineState bound() {
    ShimD3DPipelineState s{};
    ShimD3D_GetContextState(context, &s);
    return s;
  }
  GfxDrawContext ctx() { return {source.get(), device.get()}; }
  ID3D11DeviceContext* context = nullptr;
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
  GfxImage image{};
};

TEST_F(Slots, TwoPixelSlotsGoInOneRangeWithTheSlotsBetween) {
  R_SetPsTexture(device.get(), 5, &image);
  R_SetPsTexture(device.get(), 2, &image);
  // Setting a slot only marks it; nothing reaches the context before the flush.
  EXPECT_TRUE(takeCalls().empty());
  R_FlushSlotBindings(device.get());
  const std::vector<ShimD3DCallRecord> views =
      only(takeCalls(), SHIM_D3D_OP_SET_SHADER_RESOURCE, SHIM_D3D_STAGE_PS);
  // Slots 5 and 2 widen the range to 2..5, which is 5 - 2 + 1 = 4 slot records. Slots 3 and 4 were
  // never set and go along as null.
  ASSERT_EQ(views.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(views[i].slot, 2 + i);
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].views[5], ShimD3D_ObjectId(image.view));
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].views[3], 0u);
  // Nothing left pending; the same value again is no change.
  R_SetPsTexture(device.get(), 5, &image);
  R_FlushSlotBindings(device.get());
  EXPECT_TRUE(takeCalls().empty());
}

// The setters run in nearly the reverse of the expected order, textures first and pixel stage
// first among them, so the recorded order can only come from the flush: vertex, domain, pixel for
// samplers, then the same for resources.
TEST_F(Slots, TheFlushSendsSamplersBeforeResourcesStageByStage) {
  R_SetPsTexture(device.get(), 0, &image);
  R_SetDsTexture(device.get(), 1, &image);
  R_SetVsTexture(device.get(), 3, &image);
  // The second argument is the slot and the third an index into the sampler table, which the last
  // check looks up with R_GetSamplerState(98).
  R_SetPsSampler(device.get(), 15, 98);
  R_SetDsSampler(device.get(), 0, 106);
  R_SetVsSampler(device.get(), 2, 114);
  R_FlushSlotBindings(device.get());
  const std::vector<ShimD3DCallRecord> calls = takeCalls();
  ASSERT_EQ(calls.size(), 6u);
  const struct {
    ShimD3DOp op;
    uint8_t stage;
    uint32_t slot;
  } order[] = {{SHIM_D3D_OP_SET_SAMPLER, SHIM_D3D_STAGE_VS, 2},         {SHIM_D3D_OP_SET_SAMPLER, SHIM_D3D_STAGE_DS, 0},
               {SHIM_D3D_OP_SET_SAMPLER, SHIM_D3D_STAGE_PS, 15},        {SHIM_D3D_OP_SET_SHADER_RESOURCE, SHIM_D3D_STAGE_VS, 3},
               {SHIM_D3D_OP_SET_SHADER_RESOURCE, SHIM_D3D_STAGE_DS, 1}, {SHIM_D3D_OP_SET_SHADER_RESOURCE, SHIM_D3D_STAGE_PS, 0}};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(calls[i].op, order[i].op) << i;
    EXPECT_EQ(calls[i].stage, order[i].stage) << i;
    EXPECT_EQ(calls[i].slot, order[i].slot) << i;
  }
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].samplers[15], ShimD3D_ObjectId(R_GetSamplerState(98)));
}

TEST_F(Slots, AnImageWithoutAViewBindsNone) {
  // A real view is bound and flushed first, so that the null set afterwards is a change the flush
  // has to send.
  R_SetPsTexture(device.get(), 4, &image);
  R_FlushSlotBindings(device.get());
  GfxImage noView = image;
  noView.view = nullptr;
  R_SetPsTexture(device.get(), 4, &noView);
  EXPECT_EQ(device->psTextures[4], nullptr);
  R_FlushSlotBindings(device.get());
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].views[4], 0u);
  // Slots past a stage's count are ignored.
  R_SetVsTexture(device.get(), R_VS_TEXTURE_SLOTS, &image);
  R_SetPsSampler(device.get(), R_PS_SAMPLER_SLOTS, 3);
  // A range whose first slot lies above its last is empty. The slot numbers passed are one past
  // the last valid index, and nothing may be left pending for them.
  EXPECT_GT(device->vsTextureDirty.first, device->vsTextureDirty.last);
  EXPECT_GT(device->psSamplerDirty.first, device->psSamplerDirty.last);
}

TEST_F(Slots, UnbindingEverythingLeavesNothingBound) {
  ID3D11Buffer* buffer = R_GetDynamicBuffers()->vertexRing.vertexBuffer;
  const GfxMeshBuffers mesh{R_GetDynamicBuffers()->indexRing.buffer, buffer, 32};
  R_SetMeshBuffers(device.get(), &mesh);
  R_SetVertexStream(device.get(), 2, buffer, 4, 0);
  // Slot 63 of the pixel stage and slot 0 of the vertex stage leave a wide gap, which shows below
  // whether unbinding sends the empty slots too.
  R_SetPsTexture(device.get(), 63, &image);
  R_SetVsTexture(device.get(), 0, &image);
  R_FlushSlotBindings(device.get());
  EXPECT_EQ(bound().indexBuffer, ShimD3D_ObjectId(mesh.indexBuffer));
  EXPECT_EQ(bound().vertexBuffers[0].stride, 32u);
  // Discards the binding calls, so the counts below belong to the unbind alone.
  takeCalls();
  R_UnbindAllResources(device.get());
  const ShimD3DPipelineState s = bound();
  EXPECT_EQ(s.indexBuffer, 0u);
  for (uint32_t k = 0; k < R_VERTEX_STREAMS; ++k) EXPECT_EQ(s.vertexBuffers[k].buffer, 0u) << k;
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_PS].views[63], 0u);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_VS].views[0], 0u);
  // Only the slots that held an image were sent.
  const std::vector<ShimD3DCallRecord> calls = takeCalls();
  EXPECT_EQ(only(calls, SHIM_D3D_OP_SET_SHADER_RESOURCE, SHIM_D3D_STAGE_PS).size(), 1u);
  // Streams are counted differently from textures: three stream records are expected here, against
  // one for the single pixel slot that was held.
  EXPECT_EQ(only(calls, SHIM_D3D_OP_SET_VERTEX_BUFFER).size(), 3u);
  // A second unbind has nothing to send.
  R_UnbindAllResources(device.get());
  EXPECT_TRUE(takeCalls().empty());
}

// Ten primitives take 2 indices each as lines, 3 as triangles, and as many as their control points
// as patches, so 16 points give 160. Point lists, strips and the 32-point patch return 0 in place
// of a count.
TEST_F(Slots, IndexCountsByTopology) {
  const struct {
    uint32_t topology, count;
  } cases[] = {{D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, 0},
               {D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 20},
               {D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, 0},
               {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 30},
               {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 0},
               {D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, 30},
               {D3D11_PRIMITIVE_TOPOLOGY_16_CONTROL_POINT_PATCHLIST, 160},
               {D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST, 0}};
  for (const auto& c : cases) EXPECT_EQ(R_IndexCountForTopology(c.topology, 10), c.count) << c.topology;
  R_SetPrimitiveTopology(device.get(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_TRUE(takeCalls().empty());  // the reset's topology
  R_SetPrimitiveTopology(device.get(), D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  EXPECT_EQ(only(takeCalls(), SHIM_D3D_OP_SET_TOPOLOGY).size(), 1u);
}

TEST_F(Slots, TheIndexRingWrapsWithADiscard) {
  // Capacity and position count indices, three to a triangle. Ten triangles at position 10 end at
  // 40: too far for a ring of 32, which restarts at 0, but fine in one of 64. Discard hands back
  // fresh memory, while no-overwrite promises to leave the earlier indices alone. Writing from
  // position 0 discards even when nothing wrapped.
  const struct {
    uint32_t capacity, position, triangles;
    uint32_t first, after, mapType;
  } cases[] = {
      {32, 10, 10, 0, 30, D3D11_MAP_WRITE_DISCARD},        // 10 + 30 > 32: from 0
      {64, 10, 10, 10, 40, D3D11_MAP_WRITE_NO_OVERWRITE},  // fits after the earlier indices
      {64, 0, 2, 0, 6, D3D11_MAP_WRITE_DISCARD},           // a new ring
      {30, 0, 10, 0, 30, D3D11_MAP_WRITE_DISCARD},         // exactly full
  };
  ID3D11Buffer* ring = R_GetDynamicBuffers()->indexRing.buffer;
  std::vector<uint16_t> indices(30);
  for (uint16_t i = 0; i < 30; ++i) indices[i] = uint16_t(100 + i);
  for (const auto& c : cases) {
    const GfxDynamicRing r{ring, c.capacity, c.position};
    R_OverrideDynamicRings(&r, nullptr);
    // Forgets the bound index buffer, so that each upload has to bind the ring again and the count
    // of one holds for every case.
    device->indexBuffer = nullptr;
    EXPECT_EQ(R_UploadQuadIndices(ctx(), indices.data(), c.triangles), c.first);
    EXPECT_EQ(R_GetDynamicIndexRing()->position, c.after);
    const std::vector<ShimD3DCallRecord> calls = takeCalls();
    const std::vector<ShimD3DCallRecord> maps = only(calls, SHIM_D3D_OP_MAP);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].a, c.mapType) << c.capacity << " " << c.position;
    EXPECT_EQ(only(calls, SHIM_D3D_OP_SET_INDEX_BUFFER).size(), 1u);
  }
  std::vector<uint8_t> texels;
  // The last case wrote from index 0, so the first two bytes of the buffer are the first source
  // value, 100.
  ASSERT_TRUE(ShimD3D_ReadTexels(ring, 0, &texels));
  uint16_t first;
  std::memcpy(&first, texels.data(), 2);
  EXPECT_EQ(first, 100);
  // A run longer than the whole ring writes nothing.
  const GfxDynamicRing small{ring, 3, 0};
  R_OverrideDynamicRings(&small, nullptr);
  // Two triangles need 6 indices and the ring holds 3. The returned 0 is also a valid start
  // position, so the absence of a map call is what shows that nothing was written.
  EXPECT_EQ(R_UploadQuadIndices(ctx(), indices.data(), 2), 0u);
  EXPECT_TRUE(only(takeCalls(), SHIM_D3D_OP_MAP).empty());
}

TEST_F(Slots, ProbeAndLightmapTexturesFollowThePassFlags) {
  GfxImage probe = image, first = image, second = image;
  GfxImage* probes[] = {&probe};
  GfxImage* lightmaps[] = {&first, &second};
  const GfxWorldTextures world{probes, 1, lightmaps, 1, {nullptr, nullptr}};
  R_SetWorldTextures(&world);
  GfxTechniquePass pass{};
  // The state now points at a local pass, and the world textures at local arrays. Both are cleared
  // at the end of the test, before these go out of scope.
  device->pass = &pass;
  R_SetProbeTexture(ctx(), 0);
  R_SetLightmapTextures(ctx(), 0);
  // With no custom sampler flags both setters leave the slots alone, so the dirty range is still
  // empty.
  EXPECT_GT(device->psTextureDirty.first, device->psTextureDirty.last);
  // The primary lightmap flag is left out on purpose of the case: slot 3 must get its sampler
  // while slot 2 keeps the default.
  pass.customSamplerFlags = R_CUSTOM_SAMPLER_PROBE | R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY;
  for (bool bilinear : {false, true}) {
    Dvar_SetBoolByName("r_texFilterProbeBilinear", bilinear);
    R_SetProbeTexture(ctx(), 0);
    EXPECT_EQ(device->psSamplers[1], bilinear ? R_SAMPLER_PROBE_BILINEAR : R_SAMPLER_PROBE_TRILINEAR);
  }
  // Puts the setting back to false, since a dvar outlives this test's device state.
  Dvar_SetBoolByName("r_texFilterProbeBilinear", false);
  R_SetLightmapTextures(ctx(), 0);
  EXPECT_EQ(device->psTextures[1], probe.view);
  EXPECT_EQ(device->psSamplers[2], R_DEFAULT_SAMPLER_INDEX);  // bit 1 clear
  EXPECT_EQ(device->psSamplers[3], R_SAMPLER_LIGHTMAP);
  // A probe index past the world's binds none.
  R_SetProbeTexture(ctx(), 7);
  // The world holds one probe, so index 7 is out of range. Slot 1 held a view before this call and
  // must be cleared, not left with the old probe.
  EXPECT_EQ(device->psTextures[1], nullptr);
  R_SetWorldTextures(nullptr);
  device->pass = nullptr;
}

struct RunRecord {
  GfxDrawContext seen{};
  bool lockHeld = false;
};
// The routine's argument arrives as const, yet the record it points to is a non-const local of the
// test, so casting the const away to write is valid. The context is copied out, because the test
// reads it after the run has ended.
void recordRun(const void* argument, GfxDrawContext c) {
  auto* r = static_cast<RunRecord*>(const_cast<void*>(argument));
  r->seen = c;
}

TEST_F(Slots, ADrawRoutineRunsWithTheSourceStateOfItsView) {
  auto view = std::make_unique<GfxViewInfo>();
  // A value that differs from zero, so that finding it in the source state's eye origin proves the
  // view was applied.
  view->viewParms.origin[0] = 5.0f;
  GfxBackendViewParms parms{};
  parms.time = 2.0f;
  RunRecord record;
  // On the immediate context: the shared record.
  R_RunWithDrawContext(recordRun, &record, source.get(), &parms, view.get(), nullptr, context);
  EXPECT_EQ(record.seen.source, source.get());
  // The device state handed over is the shared one of the immediate context, not the private one
  // this fixture created.
  EXPECT_EQ(record.seen.device, R_GetImmediateDeviceState());
  EXPECT_EQ(source->eyeOrigin[0], 5.0f);
  EXPECT_EQ(source->viewMode, R_VIEW_MODE_3D);
}

}  // namespace
