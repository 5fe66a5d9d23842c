// The frame records' dynamic meshes on the recording device: the eight
// meshes of each record with their capacities and strides, the deferred
// contexts and compute memory, the per-parity meshes, the optional sets
// with their quad index pattern, a reset that keeps the compute memory, a
// shutdown that a second call leaves alone, and only capacities while
// r_loadForRenderer is off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/device/r_buffers.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"

namespace {

// Starts one render device for the whole suite, checks the dynamic meshes that come with it,
// rebuilds them under other settings, and then runs whole frames to check a flag and the recorded
// backend steps. Since the tests share the device, each one that shuts the meshes down or changes
// a setting puts things back before it ends. Shutdown comes before a setting changes and init
// after it, because init is where the settings take effect.
struct Row {
  uint32_t indices, vertexBytes, stride;
};
// The second column is in bytes, not vertices: 3391488 / 48 = 70656 vertices in the first mesh.
// The last row has no indices, so that mesh must have no index buffer.
constexpr Row RECORD_ROWS[R_DYNAMIC_MESHES_PER_RECORD] = {
    {105984, 3391488, 48}, {98304, 3145728, 48}, {24576, 786432, 48}, {24576, 786432, 48},
    {24576, 786432, 48},   {18432, 270336, 32},  {36864, 1081344, 44}, {0, 737280, 20},
};

// Asks the buffer itself for its size, so a recorded capacity that differs from what was really
// created shows up.
uint32_t bufferBytes(ID3D11Buffer* buffer) {
  D3D11_BUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  return desc.ByteWidth;
}

class DynamicMeshes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // Taken before the device starts, so teardown compares against whatever was already alive
    // instead of assuming zero.
    liveBefore = ShimD3D_LiveObjectCount();
    TestStartRenderDevice();
  }
  static void TearDownTestSuite() {
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
  }
  static uint32_t liveBefore;
};
uint32_t DynamicMeshes::liveBefore = 0;

TEST_F(DynamicMeshes, EachRecordHasItsEightMeshesADeferredContextAndComputeMemory) {
  // With loading off the buffers are null, so the checks below would have nothing to look at.
  ASSERT_TRUE(R_LoadForRenderer());
  for (int32_t record = 0; record < 2; ++record) {
    const GfxRecordMeshes* r = R_GetRecordMeshes(record);
    ASSERT_NE(r, nullptr);
    for (int32_t i = 0; i < R_DYNAMIC_MESHES_PER_RECORD; ++i) {
      const GfxDynamicMesh& m = r->meshes[i];
      EXPECT_EQ(m.indexCapacity, RECORD_ROWS[i].indices) << i;
      EXPECT_EQ(m.vertexBuffer.capacity, RECORD_ROWS[i].vertexBytes) << i;
      EXPECT_EQ(m.vertexStride, RECORD_ROWS[i].stride) << i;
      ASSERT_NE(m.vertexBuffer.buffer, nullptr) << i;
      EXPECT_EQ(bufferBytes(m.vertexBuffer.buffer), RECORD_ROWS[i].vertexBytes) << i;
      if (RECORD_ROWS[i].indices) {
        ASSERT_NE(m.indexBuffer, nullptr) << i;
        // Indices are 16 bits wide: 105984 of them take 211968 bytes.
        EXPECT_EQ(bufferBytes(m.indexBuffer), RECORD_ROWS[i].indices * 2) << i;
      } else {
        EXPECT_EQ(m.indexBuffer, nullptr) << "the vertex-only stream";
      }
    }
    EXPECT_NE(r->deferred, nullptr);
    EXPECT_NE(r->computeListMemory, nullptr);
    const GfxDynamicMesh* parity = R_GetParityMesh(record);
    ASSERT_NE(parity->indexBuffer, nullptr);
    EXPECT_EQ(bufferBytes(parity->indexBuffer), 49152u);
    EXPECT_EQ(bufferBytes(parity->vertexBuffer.buffer), 786432u);
  }
  EXPECT_EQ(R_GetSpotSetMesh(0)->indexBuffer, nullptr) << "no cached shadows: no optional sets";
}

TEST_F(DynamicMeshes, AResetMakesTheSameMeshesAgainAndKeepsTheComputeMemory) {
  // Kept from before the shutdown, so the test can tell the same block from a fresh one of equal
  // content.
  const uint8_t* memory = R_GetRecordMeshes(1)->computeListMemory;
  const uint64_t gpuBytes = R_GetGpuMemoryTotal();
  R_ShutdownDynamicMesh();
  EXPECT_EQ(R_GetRecordMeshes(0)->meshes[0].indexBuffer, nullptr);
  EXPECT_LT(R_GetGpuMemoryTotal(), gpuBytes) << "released buffers leave the total";
  R_ShutdownDynamicMesh();  // a second call does nothing
  R_InitDynamicMesh();
  EXPECT_EQ(R_GetRecordMeshes(1)->computeListMemory, memory);
  // An equal total means the rebuild left no buffer counted twice, and that the second shutdown
  // subtracted nothing more.
  EXPECT_EQ(R_GetGpuMemoryTotal(), gpuBytes);
  EXPECT_EQ(bufferBytes(R_GetRecordMeshes(0)->meshes[0].vertexBuffer.buffer), 3391488u);
}

TEST_F(DynamicMeshes, TheOptionalSetsHoldTheFixedQuadPattern) {
  R_ShutdownDynamicMesh();
  R_SetCachedShadowSets(true, true);
  R_InitDynamicMesh();
  // Cleared right after init so that the later init builds no optional sets for the tests that
  // follow. The meshes already made stay in place.
  R_SetCachedShadowSets(false, false);
  const GfxDynamicMesh* spot = R_GetSpotSetMesh(15);
  const GfxDynamicMesh* sun = R_GetSunSetMesh(107);
  ASSERT_NE(spot->indexBuffer, nullptr);
  ASSERT_NE(sun->indexBuffer, nullptr);
  // 12288 bytes are 6144 indices, or 1024 quads of six. The sun set's 0xC000 bytes hold 4096
  // quads.
  EXPECT_EQ(bufferBytes(spot->indexBuffer), 12288u);
  EXPECT_EQ(bufferBytes(spot->vertexBuffer.buffer), 0x20000u);
  EXPECT_EQ(bufferBytes(sun->indexBuffer), 0xC000u);
  EXPECT_EQ(bufferBytes(sun->vertexBuffer.buffer), 0x80000u);
  ASSERT_NE(R_GetSpotSetQuad(1)->vertexBuffer, nullptr);
  EXPECT_EQ(bufferBytes(R_GetSpotSetQuad(1)->indexBuffer), 12u);
  EXPECT_EQ(bufferBytes(R_GetSunSetQuad(107)->vertexBuffer), 128u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ShimD3D_ReadTexels(sun->indexBuffer, 0, &bytes));
  ASSERT_EQ(bytes.size(), 0xC000u);
  const uint16_t* indices = reinterpret_cast<const uint16_t*>(bytes.data());
  // Two quads of two triangles each. The second repeats the first with 4 added, since each quad
  // has four vertices of its own.
  const uint16_t first[12] = {3, 0, 2, 2, 0, 1, 7, 4, 6, 6, 4, 5};
  EXPECT_EQ(std::memcmp(indices, first, sizeof(first)), 0);
  uint16_t last[6];
  R_QuadPatternIndices(4095, last);
  EXPECT_EQ(std::memcmp(indices + 4095 * 6, last, sizeof(last)), 0);
  // The last quad is number 4095, and its first index is 4095 x 4 + 3 = 16383, which still fits in
  // 16 bits.
  EXPECT_EQ(last[0], 16383);
  R_ShutdownDynamicMesh();
  // The set flags are already off here, so shutdown must release the sets that exist, whatever the
  // flags say.
  EXPECT_EQ(R_GetSunSetMesh(107)->indexBuffer, nullptr);
  R_InitDynamicMesh();
}

TEST_F(DynamicMeshes, WithoutLoadingForTheRendererOnlyTheCapacitiesAreKept) {
  R_ShutdownDynamicMesh();
  Dvar_SetBoolByName("r_loadForRenderer", false);
  R_InitDynamicMesh();
  const GfxRecordMeshes* r = R_GetRecordMeshes(0);
  // Capacities and strides are filled in even when no buffer is made, so a null buffer does not
  // mean a zero capacity.
  EXPECT_EQ(r->meshes[0].indexCapacity, 105984u);
  EXPECT_EQ(r->meshes[6].vertexStride, 44u);
  EXPECT_EQ(r->meshes[0].indexBuffer, nullptr);
  EXPECT_EQ(r->meshes[0].vertexBuffer.buffer, nullptr);
  EXPECT_EQ(r->deferred, nullptr);
  R_ShutdownDynamicMesh();
  Dvar_SetBoolByName("r_loadForRenderer", true);
  R_InitDynamicMesh();
  EXPECT_NE(R_GetRecordMeshes(0)->meshes[0].indexBuffer, nullptr);
}

// The device's dynamic data ring with every entry showing `used` bytes (as
// the front end's skinning leaves them).
void fillDynamicData(uint32_t used) {
  auto* buffers = const_cast<RDynamicBuffers*>(R_GetDynamicBuffers());
  ASSERT_NE(buffers, nullptr);
  ASSERT_GT(buffers->setCount, 0);
  // Every entry gets the same value, so the result does not depend on which one the frame uses.
  for (int32_t i = 0; i < buffers->setCount; ++i) buffers->sets[i].used = used;
}

TEST_F(DynamicMeshes, AFrameEndingWithNearlyFullDynamicDataTellsTheClient) {
  // The limit is inclusive: 0xE00000 bytes (14 MiB) counts as nearly full, and one byte less does
  // not.
  const std::pair<uint32_t, bool> cases[] = {{0, false}, {0xDFFFFF, false}, {0xE00000, true}, {0xFFFFFF, true}};
  for (const auto& [used, nearlyFull] : cases) {
    // The front end's skinning fills the frame's entry while it builds the
    // frame (the frame start empties the entry it reuses).
    R_BeginFrame();
    fillDynamicData(used);
    R_EndFrame();
    EXPECT_EQ(R_IsFrameDataNearlyFull(), nearlyFull) << used;
  }
  // Empties the ring again so that later frames do not start out nearly full.
  fillDynamicData(0);
}

TEST_F(DynamicMeshes, AFrameRunsItsStepsInOrderAndOneWithoutBitOneSkipsTheTwoDimensionalStep) {
  const std::vector<std::string> full = {
      "R_BeginBackendFrame", "R_CopyViewportScale", "ShaderUpload_Frame", "R_CinematicTextureUpdate",
      "R_ResetSurfaceBatch", "R_ExecuteFrameScene", "R_UploadConstantBlocks", "R_UploadMdaoOccluders",
      "R_CopyDynamicData", "R_DrawSceneView", "R_InsertGpuFrameFence", "R_CinematicUpdate",
      "R_RunPendingImageUpdate", "R_WaitFrameComplete", "R_HandOffDeviceLock", "R_ExecuteFrame2D",
      "R_FinishSceneViews", "R_InitSourceState", "R_SetFrameBufferTarget", "R_WalkRenderCmds",
      "R_EndBatchSurface", "R_ApplyLetterbox", "R_UnbindIndexBuffer"};
  R_RecordBackendSteps(true);
  R_ClearBackendSteps();
  // Earlier tests may have presented frames on this device, so only the difference counts.
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  R_BeginFrame();
  R_EndFrame();
  EXPECT_EQ(R_BackendStepNames(), full);
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
  // Flags without bit 1: the scene step only, and no present.
  R_ClearBackendSteps();
  R_BeginFrame();
  // The commands are issued by hand with this one flag. The R_EndFrame that follows must then add
  // no steps and no present of its own.
  R_IssueRenderCommands(R_FRAME_BEGINS_BACKEND_WORK);
  R_EndFrame();
  R_RecordBackendSteps(false);
  // The first 15 names run up to and including R_HandOffDeviceLock; the two-dimensional step
  // starts at R_ExecuteFrame2D.
  const std::vector<std::string> sceneOnly(full.begin(), full.begin() + 15);
  EXPECT_EQ(R_BackendStepNames(), sceneOnly);
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
}

}  // namespace
