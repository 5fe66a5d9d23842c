// The steps of a frame on the recording device: the constant blocks of the
// scene step (each used block into its own buffer, mapped with discard),
// the dynamic-data copy (the used range, clamped to the buffer, none with
// compute skinning), compute skinning forced by asynchronous subdivision
// at the frame start, the frame fence, the image update run after a
// completed frame, and the 2D step of a frame without commands or views.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/front/r_reactive_motion.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"
#include "support/renderer/test_render_device.h"

namespace {

class FrameSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    TestStartRenderDevice();
  }
  static void TearDownTestSuite() { TestStopRenderDevice(); }
};

// A record as the main thread leaves it at its end: complete, with the
// given flags (no 2D step without bit 1).
std::unique_ptr<GfxBackEndData> completeRecord(uint32_t flags) {
  auto record = std::make_unique<GfxBackEndData>();
  record->flags = flags;
  record->complete.store(1);
  return record;
}

std::vector<uint8_t> bufferBytes(ID3D11Buffer* buffer) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(ShimD3D_ReadTexels(buffer, 0, &out));
  return out;
}

TEST_F(FrameSteps, EveryUsedConstantBlockIsMappedWithDiscardOnceAndHoldsItsBytes) {
  ReactiveSet* set = R_GetReactiveSet(0);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->buffers[R_REACTIVE_SLOTS - 1], nullptr);
  for (uint32_t i = 0; i < R_REACTIVE_SLOTS; ++i) {
    std::memset(set->slots[i], int(i * 7 + 1), R_REACTIVE_SLOT_BYTES);
    std::memcpy(set->slots[i], &i, sizeof(i));
  }
  // Blocks asked for, blocks uploaded: a count past the set's blocks is
  // held to them.
  const std::pair<int32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {3472, 3472}, {5000, 3472}};
  for (const auto& [count, uploaded] : cases) {
    SCOPED_TRACE(count);
    auto record = completeRecord(R_FRAME_BEGINS_BACKEND_WORK);
    record->constantBlocks = set;
    record->constantBlockCount.store(count);
    const uint32_t before = R_GetBackendStepCounts().constantBlocksUploaded;
    R_ExecuteBackendFrame(record.get());
    EXPECT_EQ(R_GetBackendStepCounts().constantBlocksUploaded - before, uploaded);
    if (uploaded == 0) continue;
    for (uint32_t i : {0u, uploaded - 1}) {
      const std::vector<uint8_t> bytes = bufferBytes(set->buffers[i]);
      ASSERT_EQ(bytes.size(), R_REACTIVE_SLOT_BYTES);
      EXPECT_EQ(std::memcmp(bytes.data(), set->slots[i], R_REACTIVE_SLOT_BYTES), 0) << "block " << i;
    }
  }
  // A record without a block set uploads nothing, whatever it counted.
  auto none = completeRecord(R_FRAME_BEGINS_BACKEND_WORK);
  none->constantBlockCount.store(10);
  const uint32_t before = R_GetBackendStepCounts().constantBlocksUploaded;
  R_ExecuteBackendFrame(none.get());
  EXPECT_EQ(R_GetBackendStepCounts().constantBlocksUploaded, before);
  EXPECT_EQ(R_GetGfxContextDepth(), 0u) << "the upload gives the context lock back";
}

// Writes `bytes` of a pattern into the start of the entry's CPU buffer.
void writeStaging(DynamicBufferSet* set, uint32_t bytes) {
  ID3D11DeviceContext* context = R_GetCreatedContext();
  R_LockGfxContext();
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_TRUE(SUCCEEDED(context->Map(set->vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m)));
  auto* p = static_cast<uint8_t*>(m.pData);
  for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(i * 13 + 5);
  context->Unmap(set->vertexBuffer, 0);
  R_UnlockGfxContext();
}

TEST_F(FrameSteps, TheDynamicDataIsCopiedOnceClampedToItsCapacityAndNotWithComputeSkinning) {
  auto* buffers = const_cast<RDynamicBuffers*>(R_GetDynamicBuffers());
  ASSERT_NE(buffers, nullptr);
  DynamicBufferSet* set = &buffers->sets[0];
  ASSERT_NE(set->rawBuffer, nullptr);
  writeStaging(set, 4096);
  struct Case {
    uint32_t used;
    bool computeSkinning;
    uint32_t copied;  // 0: no copy
  };
  const Case cases[] = {
      {0, false, 0},
      {4096, false, 4096},
      {set->size + 100, false, set->size},
      {4096, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.used << (c.computeSkinning ? " compute" : ""));
    auto record = completeRecord(R_FRAME_BEGINS_BACKEND_WORK);
    record->dynamicData = set;
    record->computeSkinning = c.computeSkinning;
    set->used = c.used;
    const RBackendStepCounts before = R_GetBackendStepCounts();
    R_ExecuteBackendFrame(record.get());
    const RBackendStepCounts after = R_GetBackendStepCounts();
    EXPECT_EQ(after.dynamicCopies - before.dynamicCopies, c.copied ? 1u : 0u);
    if (c.copied) {
      EXPECT_EQ(after.dynamicBytesCopied, c.copied);
    }
  }
  set->used = 0;
  // The GPU copy holds what the CPU wrote.
  const std::vector<uint8_t> copy = bufferBytes(set->rawBuffer);
  ASSERT_GE(copy.size(), 4096u);
  for (uint32_t i : {0u, 1u, 4095u}) EXPECT_EQ(copy[i], uint8_t(i * 13 + 5)) << i;
}

struct SkinningCase {
  bool useComputeSkinning, subdiv, asyncCompute;
  bool computeSkinning;
};

TEST_F(FrameSteps, AsynchronousSubdivisionForcesComputeSkinningWhichNeitherMapsNorCopiesTheDynamicData) {
  const SkinningCase cases[] = {
      {false, false, false, false}, {false, true, false, false}, {false, false, true, false},
      {false, true, true, true},    {true, false, false, true},
  };
  for (const SkinningCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.useComputeSkinning << c.subdiv << c.asyncCompute);
    Dvar_SetBoolByName("r_useComputeSkinning", c.useComputeSkinning);
    Dvar_SetBoolByName("r_subdiv", c.subdiv);
    Dvar_SetBoolByName("r_asyncCompute", c.asyncCompute);
    R_BeginFrame();
    GfxBackEndData* frame = R_GetFrameData();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->computeSkinning, c.computeSkinning);
    EXPECT_EQ(frame->asyncCompute, c.asyncCompute);
    EXPECT_EQ(R_GetMappedFrameDynamicData() != nullptr, !c.computeSkinning);
    ASSERT_NE(frame->dynamicData, nullptr);
    EXPECT_EQ(frame->dynamicData->used, 0u) << "the reused entry starts empty";
    // The front end's skinning wrote into the entry.
    const_cast<DynamicBufferSet*>(frame->dynamicData)->used = 256;
    const uint32_t copies = R_GetBackendStepCounts().dynamicCopies;
    R_EndFrame();
    EXPECT_EQ(R_GetBackendStepCounts().dynamicCopies - copies, c.computeSkinning ? 0u : 1u);
    EXPECT_EQ(R_GetMappedFrameDynamicData(), nullptr) << "unmapped by the frame's end";
  }
  Dvar_SetBoolByName("r_useComputeSkinning", true);
  Dvar_SetBoolByName("r_subdiv", true);
  Dvar_SetBoolByName("r_asyncCompute", true);
}

TEST_F(FrameSteps, TheFrameRecordCarriesItsFenceItsFrameModThreeAndItsConstantBlocks) {
  // Both records' code meshes hold last frames' counts.
  for (int32_t record = 0; record < 2; ++record)
    for (int32_t slot : {0, 4}) {
      GfxDynamicMesh* mesh = R_GetRecordMeshForWrite(record, slot);
      ASSERT_NE(mesh, nullptr);
      mesh->usedIndices = 60;
      mesh->vertexBuffer.used = 480;
    }
  R_BeginFrame();
  GfxBackEndData* frame = R_GetFrameData();
  ASSERT_NE(frame, nullptr);
  // The record begun starts with empty code meshes; the other one, which
  // the backend may still be drawing, keeps its counts.
  for (int32_t slot : {0, 4}) {
    EXPECT_EQ(R_GetRecordMeshForWrite(int32_t(frame->recordIndex), slot)->usedIndices, 0u) << slot;
    EXPECT_EQ(R_GetRecordMeshForWrite(int32_t(frame->recordIndex), slot)->vertexBuffer.used, 0u) << slot;
    EXPECT_EQ(R_GetRecordMeshForWrite(int32_t(frame->recordIndex ^ 1), slot)->usedIndices, 60u) << slot;
  }
  EXPECT_EQ(frame->frameMod3, frame->frameCount % 3);
  EXPECT_EQ(frame->constantBlocks, R_GetFrameReactiveSet());
  EXPECT_EQ(frame->frameFence, nullptr);
  R_EndFrame();
  EXPECT_NE(frame->frameFence, nullptr) << "ended after the scene work";
}

int g_updates = 0;
void countUpdate() { ++g_updates; }

TEST_F(FrameSteps, AnImageUpdateRunsInTheSceneStepAfterACompletedFrameOnlyOnce) {
  g_updates = 0;
  // A completed frame is remembered for the next scene step.
  R_ExecuteBackendFrame(completeRecord(R_FRAME_BEGINS_BACKEND_WORK).get());
  ASSERT_NE(R_GetLastCompletedFrame(), nullptr);
  R_RequestBackendImageUpdate(countUpdate);
  EXPECT_FALSE(R_IsBackendImageUpdateRunning());
  // The next scene step runs it, even for a record that is then given up;
  // that record is not remembered.
  auto aborted = std::make_unique<GfxBackEndData>();
  aborted->flags = R_FRAME_BEGINS_BACKEND_WORK | R_FRAME_DRAWS_2D;
  aborted->aborted.store(1);
  EXPECT_FALSE(R_ExecuteBackendFrame(aborted.get())) << "an aborted record is not presented";
  EXPECT_EQ(g_updates, 1);
  EXPECT_EQ(R_GetLastCompletedFrame(), nullptr);
  // Asked again: without a completed frame before it the scene step leaves
  // it; after one, the next step runs it, once.
  R_RequestBackendImageUpdate(countUpdate);
  auto completed = completeRecord(R_FRAME_BEGINS_BACKEND_WORK);
  R_ExecuteBackendFrame(completed.get());
  EXPECT_EQ(g_updates, 1);
  EXPECT_EQ(R_GetLastCompletedFrame(), completed.get());
  R_ExecuteBackendFrame(completeRecord(R_FRAME_BEGINS_BACKEND_WORK).get());
  EXPECT_EQ(g_updates, 2);
  R_ExecuteBackendFrame(completeRecord(R_FRAME_BEGINS_BACKEND_WORK).get());
  EXPECT_EQ(g_updates, 2) << "not asked again";
  EXPECT_FALSE(R_IsBackendImageUpdateRunning());
}

TEST_F(FrameSteps, AFrameWithoutCommandsOrViewsSetsUpTheFrameBufferAndGivesEveryLockBack) {
  const VidConfig* vid = R_GetVidConfig();
  ASSERT_NE(vid, nullptr);
  const uint32_t letterboxes = R_GetBackendStepCounts().letterboxes;
  GfxSourceState* const batchSource = R_GetBatchDrawContext().source;
  auto record = completeRecord(R_FRAME_BEGINS_BACKEND_WORK | R_FRAME_DRAWS_2D);
  GfxCmdList empty{nullptr, 0, 0, nullptr, 0};
  record->cmdList = &empty;
  EXPECT_TRUE(R_ExecuteBackendFrame(record.get()));
  R_PresentIfRequested(record->flags, false, record->issueSequence);
  EXPECT_EQ(R_GetGfxContextDepth(), 0u);
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &w, &h);
  ASSERT_GT(w, 0);
  EXPECT_FLOAT_EQ(R_GetBackend2DPixelAspect(), float(h) * vid->pixelAspect / float(w));
  const GfxSourceState* source = R_GetBackend2DSourceState();
  ASSERT_NE(source, nullptr);
  EXPECT_FLOAT_EQ(source->aspect2D, R_GetBackend2DPixelAspect());
  EXPECT_EQ(source->viewport[0], 0);
  EXPECT_EQ(source->viewport[1], 0);
  EXPECT_EQ(source->viewport[2], vid->displayWidth);
  EXPECT_EQ(source->viewport[3], vid->displayHeight);
  EXPECT_EQ(R_GetBatchDrawContext().source, batchSource) << "the batch draws with its own state again";
  EXPECT_EQ(R_GetBackendStepCounts().letterboxes, letterboxes) << "no letterbox on this display";
  EXPECT_EQ(R_GetBackendCurrentFrame(), nullptr);
}

}  // namespace
