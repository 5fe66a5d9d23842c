// Subdivision surfaces: the buffers a loaded level gets (sizes, padding,
// the loading switch, their release), the cache buffer, the per-frame
// requests of a model LOD and the compute commands in their lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

template <typename T>
void put(uint8_t* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof(value));
}

// A loaded surface with subdivision levels, laid out as the database
// leaves it.
struct FakeSurface {
  alignas(16) uint8_t surface[R_XSURFACE_BYTES] = {};
  alignas(16) uint8_t subdiv[R_SUBDIV_RECORD_BYTES] = {};
  alignas(16) uint8_t levels[3][R_SUBDIV_LEVEL_BYTES] = {};
  std::vector<uint8_t> arrays[3][9];

  explicit FakeSurface(uint8_t levelCount) {
    put<const void*>(surface, R_SURFACE_SUBDIV_OFFSET, subdiv);
    surface[R_SURFACE_SUBDIV_LEVELS_OFFSET] = levelCount;
    put<const void*>(subdiv, 0, levels);
  }
  XSurface* get() { return reinterpret_cast<XSurface*>(surface); }
  // Counts of level l and arrays of their stored sizes (byte i holds i + 1).
  void setLevel(int l, const GfxSubdivLevelCounts& c) {
    uint8_t* r = levels[l];
    put(r, 0x08, c.faceCount);
    put(r, 0x0C, c.regularPatchCount);
    put(r, 0x1C, c.facePointBytes);
    put(r, 0x20, c.edgePointCount);
    put(r, 0x34, c.vertexPointBytes);
    put(r, 0x38, c.normalCount);
    put(r, 0x3C, c.normalBytes);
    put(r, 0x40, c.transitionPointCount);
    const size_t sizes[9] = {12u * c.faceCount,      32u * c.regularPatchCount,     4u * c.regularPatchCount,
                             c.facePointBytes / 4 * 4, 8u * c.edgePointCount,       c.vertexPointBytes / 4 * 4,
                             c.normalBytes / 4 * 4,    4u * c.transitionPointCount, c.hasCones ? 32u * c.regularPatchCount : 0};
    for (int a = 0; a < 9; ++a) {
      arrays[l][a].resize(sizes[a]);
      for (size_t i = 0; i < sizes[a]; ++i) arrays[l][a][i] = uint8_t(i + 1);
      put<const void*>(r, 0x50 + 8 * size_t(a), sizes[a] ? arrays[l][a].data() : nullptr);
    }
  }
};

GfxSubdivLevelCounts fivePatches(bool cones) {
  GfxSubdivLevelCounts c{};
  c.faceCount = 2;
  c.regularPatchCount = 5;
  c.facePointBytes = 20;
  c.edgePointCount = 3;
  c.vertexPointBytes = 36;
  c.normalCount = 4;
  c.normalBytes = 40;
  c.transitionPointCount = 5;
  c.hasCones = cones;
  return c;
}

TEST(SubdivSizes, EachBufferHasItsRoundedSize) {
  struct Case {
    const char* what;
    GfxSubdivLevelCounts counts;
    GfxSubdivLevelSizes sizes;
  } cases[] = {
      {"five patches with cones", fivePatches(true), {160, 32, 160, 24, 32, 32, 48, 48, 32}},
      {"five patches, no cones", fivePatches(false), {160, 32, 0, 24, 32, 32, 48, 48, 32}},
      {"one of each", {1, 1, 1, 1, 1, 1, 1, 1, true}, {32, 16, 32, 12, 16, 16, 16, 16, 16}},
      // Normal bytes without the normals' count make no buffer.
      {"no normals", {0, 0, 0, 0, 0, 0, 64, 0, false}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Damaged counts past what a buffer can be make none.
      {"huge", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF8u, 0, 0, 0, 0, 0, false}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GfxSubdivLevelSizes s = R_SubdivLevelBufferSizes(c.counts);
    EXPECT_EQ(s.patchIndices, c.sizes.patchIndices);
    EXPECT_EQ(s.patchFlags, c.sizes.patchFlags);
    EXPECT_EQ(s.patchCones, c.sizes.patchCones);
    EXPECT_EQ(s.faceIndices, c.sizes.faceIndices);
    EXPECT_EQ(s.facePoints, c.sizes.facePoints);
    EXPECT_EQ(s.edgePoints, c.sizes.edgePoints);
    EXPECT_EQ(s.vertexPoints, c.sizes.vertexPoints);
    EXPECT_EQ(s.normals, c.sizes.normals);
    EXPECT_EQ(s.transitionPoints, c.sizes.transitionPoints);
  }
}

class SubdivBuffers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    Dvar_SetBoolByName("r_loadForRenderer", true);
    ASSERT_TRUE(R_LoadForRenderer());
    before = R_GetGpuMemoryTotal();
  }
  void TearDown() override {
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  static ID3D11Buffer* bufferOf(void* object, bool isView) {
    if (!object) return nullptr;
    if (!isView) return static_cast<ID3D11Buffer*>(object);
    ID3D11Resource* r = nullptr;
    static_cast<ID3D11ShaderResourceView*>(object)->GetResource(&r);
    r->Release();  // the view still holds it
    return static_cast<ID3D11Buffer*>(r);
  }
  static std::vector<uint8_t> readBack(ID3D11Buffer* b) {
    const D3D11_BUFFER_DESC d{R_GetGpuBufferSize(b), D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ID3D11Buffer* staging = nullptr;
    if (FAILED(R_GetCreatedDevice()->CreateBuffer(&d, nullptr, &staging))) return {};
    R_LockGfxContext();
    ID3D11DeviceContext* ctx = R_GetCreatedContext();
    ctx->CopyResource(staging, b);
    D3D11_MAPPED_SUBRESOURCE m{};
    std::vector<uint8_t> out;
    if (SUCCEEDED(ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
      out.assign(static_cast<uint8_t*>(m.pData), static_cast<uint8_t*>(m.pData) + d.ByteWidth);
      ctx->Unmap(staging, 0);
    }
    R_UnlockGfxContext();
    staging->Release();
    return out;
  }
  uint64_t before = 0;
};

TEST_F(SubdivBuffers, ALevelGetsItsBuffersAndViewsAndGivesThemBack) {
  FakeSurface s(1);
  s.setLevel(0, fivePatches(true));
  R_LoadSubdivLevelBuffers(s.get());
  struct Slot {
    GfxSubdivLevelSlot slot;
    bool view;
    uint32_t width;
    uint32_t bind;
    int array;  // the stored array it was made of
  } slots[] = {
      {R_SUBDIV_SLOT_PATCH_INDICES, false, 160, D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, 1},
      {R_SUBDIV_SLOT_PATCH_INDEX_VIEW, true, 160, D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, 1},
      {R_SUBDIV_SLOT_PATCH_FLAGS_VIEW, true, 32, D3D11_BIND_SHADER_RESOURCE, 2},
      {R_SUBDIV_SLOT_PATCH_CONES_VIEW, true, 160, D3D11_BIND_SHADER_RESOURCE, 8},
      {R_SUBDIV_SLOT_FACE_INDICES, false, 24, D3D11_BIND_INDEX_BUFFER, 0},
      {R_SUBDIV_SLOT_FACE_POINTS_VIEW, true, 32, D3D11_BIND_SHADER_RESOURCE, 3},
      {R_SUBDIV_SLOT_EDGE_POINTS_VIEW, true, 32, D3D11_BIND_SHADER_RESOURCE, 4},
      {R_SUBDIV_SLOT_VERTEX_POINTS_VIEW, true, 48, D3D11_BIND_SHADER_RESOURCE, 5},
      {R_SUBDIV_SLOT_NORMALS_VIEW, true, 48, D3D11_BIND_SHADER_RESOURCE, 6},
      {R_SUBDIV_SLOT_TRANSITION_VIEW, true, 32, D3D11_BIND_SHADER_RESOURCE, 7},
  };
  uint64_t widths = 0;
  for (const Slot& c : slots) {
    SCOPED_TRACE(int(c.slot));
    ID3D11Buffer* b = bufferOf(R_GetSubdivLevelObject(s.get(), 0, c.slot), c.view);
    ASSERT_NE(b, nullptr);
    D3D11_BUFFER_DESC d{};
    b->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, c.width);
    EXPECT_EQ(d.BindFlags, c.bind);
    EXPECT_EQ(d.Usage, D3D11_USAGE_IMMUTABLE);
    if (c.slot != R_SUBDIV_SLOT_PATCH_INDEX_VIEW) widths += c.width;
    // The stored bytes, then zeros: the file holds fewer than the width.
    const std::vector<uint8_t> bytes = readBack(b);
    const std::vector<uint8_t>& stored = s.arrays[0][c.array];
    ASSERT_EQ(bytes.size(), c.width);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), bytes.begin()));
    for (size_t i = stored.size(); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
  }
  EXPECT_EQ(R_GetGpuMemoryTotal() - before, widths);
  R_ReleaseSurfaceSubdivBuffers(s.surface);
  EXPECT_EQ(R_GetGpuMemoryTotal(), before);
  for (const Slot& c : slots) EXPECT_EQ(R_GetSubdivLevelObject(s.get(), 0, c.slot), nullptr);
}

TEST_F(SubdivBuffers, NothingIsMadeWhileLoadingForTheRendererIsOff) {
  Dvar_SetBoolByName("r_loadForRenderer", false);
  FakeSurface s(2);
  s.setLevel(0, fivePatches(true));
  s.setLevel(1, fivePatches(false));
  // Whatever the file stored in the slots is not an object.
  std::memset(s.levels[0] + R_SUBDIV_LEVEL_SLOTS_OFFSET, 0xAB, 8 * R_SUBDIV_LEVEL_SLOTS);
  R_LoadSubdivLevelBuffers(s.get());
  for (uint32_t l = 0; l < 2; ++l)
    for (uint32_t slot = 0; slot < R_SUBDIV_LEVEL_SLOTS; ++slot)
      EXPECT_EQ(R_GetSubdivLevelObject(s.get(), l, GfxSubdivLevelSlot(slot)), nullptr);
  EXPECT_EQ(R_GetGpuMemoryTotal(), before);
}

TEST_F(SubdivBuffers, ALevelWithoutConesOrWithMissingArraysMakesOnlyWhatItHas) {
  FakeSurface s(1);
  GfxSubdivLevelCounts c = fivePatches(false);
  s.setLevel(0, c);
  // A damaged file: edge points counted but not stored.
  put<const void*>(s.levels[0], 0x70, nullptr);
  R_LoadSubdivLevelBuffers(s.get());
  EXPECT_EQ(R_GetSubdivLevelObject(s.get(), 0, R_SUBDIV_SLOT_PATCH_CONES_VIEW), nullptr);
  EXPECT_EQ(R_GetSubdivLevelObject(s.get(), 0, R_SUBDIV_SLOT_EDGE_POINTS_VIEW), nullptr);
  EXPECT_NE(R_GetSubdivLevelObject(s.get(), 0, R_SUBDIV_SLOT_PATCH_FLAGS_VIEW), nullptr);
  R_ReleaseSurfaceSubdivBuffers(s.surface);
  EXPECT_EQ(R_GetGpuMemoryTotal(), before);
}

TEST_F(SubdivBuffers, TheCacheIsAWritableVertexBufferWithARawView) {
  alignas(8) uint8_t cache[24] = {};
  put<uint32_t>(cache, 0, 64);
  R_LoadSubdivCacheBuffer(cache);
  ID3D11Buffer* b = nullptr;
  std::memcpy(&b, cache + 8, sizeof(b));
  void* view = nullptr;
  std::memcpy(&view, cache + 16, sizeof(view));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(view, nullptr);
  D3D11_BUFFER_DESC d{};
  b->GetDesc(&d);
  EXPECT_EQ(d.ByteWidth, 64u);
  EXPECT_EQ(d.BindFlags, R_SUBDIV_CACHE_BIND_FLAGS);
  EXPECT_EQ(d.Usage, D3D11_USAGE_DEFAULT);
  R_ReleaseSubdivCacheBuffer(cache);
  EXPECT_EQ(R_GetGpuMemoryTotal(), before);

  alignas(8) uint8_t empty[24] = {};
  R_LoadSubdivCacheBuffer(empty);
  std::memcpy(&b, empty + 8, sizeof(b));
  EXPECT_EQ(b, nullptr);
}

// ---- requests and commands ----

// The data of every record of a kind in the list, newest first.
std::vector<const void*> kindData(const GfxComputeCmdList* list, int32_t kind) {
  std::vector<const void*> out;
  for (uint32_t r = R_ComputeCmdHead(list, uint32_t(kind)); r != R_COMPUTE_CMD_NONE && out.size() < 1024;
       r = R_NextComputeCmd(list, r))
    out.push_back(R_ComputeCmdData(list, r));
  return out;
}

class SubdivCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    R_InitComputeCmdList(&stream, memory.data(), uint32_t(memory.size()));
    R_ResetComputeCmdList(&stream);
    R_SetSubdivCmdBuffer(&stream);
    R_ClearSubdivRequests();
    // LOD 1 has three surfaces; the first and last carry subdivision data.
    std::memset(model, 0, sizeof(model));
    put<uint16_t>(model, R_XMODEL_LODS_OFFSET + R_XMODEL_LOD_BYTES + 4, 3);
    put<const void*>(model, R_XMODEL_LODS_OFFSET + R_XMODEL_LOD_BYTES + 0x30, surfaces);
    std::memset(surfaces, 0, sizeof(surfaces));
    for (int i : {0, 2}) {
      put<const void*>(surfaces + i * R_XSURFACE_BYTES, R_SURFACE_SUBDIV_OFFSET, subdiv.subdiv);
      surfaces[i * R_XSURFACE_BYTES + R_SURFACE_SUBDIV_LEVELS_OFFSET] = 3;
      put<uint16_t>(surfaces + i * R_XSURFACE_BYTES, 0x02, uint16_t(100 + i));  // base vertices
    }
    for (int l = 0; l < 3; ++l) subdiv.setLevel(l, fivePatches(false));
    // No frame runs here: what earlier cases gave up is free again.
    R_NoteSubdivFramesDrained();
    registerAll();
  }
  void TearDown() override {
    R_UnregisterSubdivSurface(surface(0));
    R_UnregisterSubdivSurface(surface(2));
    R_ClearSubdivRequests();
    R_SetSubdivCmdBuffer(nullptr);
  }
  // The records are built of the levels as they stand.
  void registerAll() {
    record0 = R_RegisterSubdivSurface(surface(0));
    record2 = R_RegisterSubdivSurface(surface(2));
    ASSERT_NE(record0, nullptr);
    ASSERT_NE(record2, nullptr);
  }
  const XModel* xmodel() const { return reinterpret_cast<const XModel*>(model); }
  const XSurface* surface(int i) const { return reinterpret_cast<const XSurface*>(surfaces + i * R_XSURFACE_BYTES); }
  std::vector<const void*> list(int32_t kind) const { return kindData(&stream, kind); }
  std::vector<uint8_t> memory = std::vector<uint8_t>(65536);
  GfxComputeCmdList stream;
  alignas(16) uint8_t model[680];
  alignas(16) uint8_t surfaces[3 * R_XSURFACE_BYTES];
  FakeSurface subdiv{3};
  const GfxSubdivSurface* record0 = nullptr;
  const GfxSubdivSurface* record2 = nullptr;
};

TEST_F(SubdivCommands, ALoadedSurfacesRecordHoldsItsLevelsCountsAndPlacesTheirOutputs) {
  EXPECT_EQ(R_FindSubdivSurface(surface(0)), record0);
  EXPECT_EQ(R_FindSubdivSurface(surface(1)), nullptr) << "no subdivision data: no record";
  ASSERT_EQ(record0->levelCount, 3u);
  EXPECT_EQ(record0->baseVertexCount, 100u);
  // Five patches' level: 20 bytes of face points (one 16-byte point), 3
  // edge points, 36 bytes of vertex points (two), 4 normals, 5 transitions.
  const GfxSubdivLevel& l0 = record0->levels[0];
  EXPECT_EQ(l0.regularPatchCount, 5u);
  EXPECT_EQ(l0.faceCount, 1u);
  EXPECT_EQ(l0.edgeCount, 3u);
  EXPECT_EQ(l0.vertexCount, 2u);
  EXPECT_EQ(l0.normalCount, 4u);
  EXPECT_EQ(l0.transitionCount, 5u);
  // Each level's refined vertices follow the previous level's.
  EXPECT_EQ(record0->levels[0].outputVertexOffset, 100u);
  EXPECT_EQ(record0->levels[1].outputVertexOffset, 106u);
  EXPECT_EQ(record0->levels[2].outputVertexOffset, 112u);
  // A release takes the record away; the other surface's stays found.
  R_UnregisterSubdivSurface(surface(0));
  EXPECT_EQ(R_FindSubdivSurface(surface(0)), nullptr);
  EXPECT_EQ(R_FindSubdivSurface(surface(2)), record2);
  EXPECT_TRUE(R_QueueSubdivEvaluation(&stream, surface(0), 0, 0, 0)) << "nothing to refine is no failure";
  EXPECT_TRUE(list(R_SubdivInstanceList(0)).empty());
}

TEST_F(SubdivCommands, ARegistrationAgainNeverRewritesTheRecordFramesMayBeReading) {
  // The same data keeps the record as it is.
  EXPECT_EQ(R_RegisterSubdivSurface(surface(0)), record0);
  EXPECT_EQ(R_FindSubdivSurface(surface(0)), record0);
  // Changed data is a new record; the old one still holds what a frame
  // that took it reads, and the lookup answers the new one.
  put<uint16_t>(surfaces, 0x02, 150);
  const GfxSubdivSurface* again = R_RegisterSubdivSurface(surface(0));
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, record0);
  EXPECT_EQ(again->baseVertexCount, 150u);
  EXPECT_EQ(again->levels[0].outputVertexOffset, 150u);
  EXPECT_EQ(record0->baseVertexCount, 100u);
  EXPECT_EQ(record0->levels[0].outputVertexOffset, 100u);
  EXPECT_EQ(R_FindSubdivSurface(surface(0)), again);
  EXPECT_EQ(R_FindSubdivSurface(surface(2)), record2);
  // It counts once: a release leaves no record behind.
  R_UnregisterSubdivSurface(surface(0));
  EXPECT_EQ(R_FindSubdivSurface(surface(0)), nullptr);
}

TEST_F(SubdivCommands, AReleasedRecordStaysIntactAndUnusedUntilTheFramesThatMayReadItAreDone) {
  // Frames still in flight hold the pointer: the release leaves the record
  // as it was.
  R_UnregisterSubdivSurface(surface(0));
  EXPECT_EQ(record0->levelCount, 3u);
  EXPECT_EQ(record0->baseVertexCount, 100u);
  EXPECT_EQ(record0->levels[0].outputVertexOffset, 100u);
  // The same surface probes the same slots first: with frames in flight
  // its old slot is passed over, for one frame start and still for the
  // next one's predecessor.
  put<uint16_t>(surfaces, 0x02, 150);
  R_NoteSubdivFrameStart();
  const GfxSubdivSurface* during = R_RegisterSubdivSurface(surface(0));
  ASSERT_NE(during, nullptr);
  EXPECT_NE(during, record0) << "one frame start: the frame that may have read it can still run";
  EXPECT_EQ(record0->baseVertexCount, 100u);
  // Replaced by changed data: the replaced record is retired the same way.
  put<uint16_t>(surfaces, 0x02, 160);
  const GfxSubdivSurface* changed = R_RegisterSubdivSurface(surface(0));
  ASSERT_NE(changed, nullptr);
  EXPECT_NE(changed, record0);
  EXPECT_NE(changed, during);
  EXPECT_EQ(during->baseVertexCount, 150u);
  R_UnregisterSubdivSurface(surface(0));
  // Two frame starts after its release the first slot is free again; the
  // later ones are not.
  R_NoteSubdivFrameStart();
  const GfxSubdivSurface* after = R_RegisterSubdivSurface(surface(0));
  EXPECT_EQ(after, record0);
  EXPECT_EQ(after->baseVertexCount, 160u);
  EXPECT_EQ(during->baseVertexCount, 150u) << "a slot retired one frame start ago is untouched";
  EXPECT_EQ(changed->baseVertexCount, 160u);
  EXPECT_EQ(R_FindSubdivSurface(surface(0)), record0);
  EXPECT_EQ(R_FindSubdivSurface(surface(2)), record2);
  // With every frame drained and none being built, anything given up is
  // free at once.
  R_UnregisterSubdivSurface(surface(0));
  R_NoteSubdivFramesDrained();
  put<uint16_t>(surfaces, 0x02, 170);
  EXPECT_EQ(R_RegisterSubdivSurface(surface(0)), record0);
  EXPECT_EQ(record0->baseVertexCount, 170u);
  put<uint16_t>(surfaces, 0x02, 100);
}

TEST_F(SubdivCommands, TheFirstRequestOfALodQueuesItsSubdivisionSurfacesAndASecondNothing) {
  ASSERT_TRUE(R_RequestModelSubdiv(xmodel(), 1, nullptr, nullptr));
  std::vector<const void*> requests = list(R_SUBDIV_LIST_REQUESTS);
  ASSERT_EQ(requests.size(), 2u);
  // Newest first: whole-surface records of the executor's kind 1.
  EXPECT_EQ(static_cast<const GfxSubdivSurfaceCmd*>(requests[0])->surface, record2);
  EXPECT_EQ(static_cast<const GfxSubdivSurfaceCmd*>(requests[1])->surface, record0);
  EXPECT_EQ(static_cast<const GfxSubdivSurfaceCmd*>(requests[1])->vertexLit, nullptr);
  EXPECT_EQ(R_GetSubdivRequestBits(xmodel(), 1, nullptr, nullptr), 2u);

  const uint32_t used = stream.used.load();
  ASSERT_TRUE(R_RequestModelSubdiv(xmodel(), 1, nullptr, nullptr));
  EXPECT_EQ(list(R_SUBDIV_LIST_REQUESTS).size(), 2u);
  EXPECT_EQ(stream.used.load(), used);

  // Between frames the bits go, and the LOD may be requested again.
  R_ClearSubdivRequests();
  EXPECT_EQ(R_GetSubdivRequestBits(xmodel(), 1, nullptr, nullptr), 0u);
  ASSERT_TRUE(R_RequestModelSubdiv(xmodel(), 1, nullptr, nullptr));
  EXPECT_EQ(list(R_SUBDIV_LIST_REQUESTS).size(), 4u);
}

TEST_F(SubdivCommands, AStaticModelOfTheWorldUsesTheWorldsWordForItsIndex) {
  const GfxSubdivEntity world{R_SUBDIV_ENTITY_STATIC_MODEL};
  const GfxSubdivRequestInfo seven{7}, eight{8};
  ASSERT_TRUE(R_RequestModelSubdiv(xmodel(), 1, &world, &seven));
  EXPECT_EQ(R_GetSubdivRequestBits(xmodel(), 1, nullptr, nullptr), 0u);  // the model's own word is untouched
  EXPECT_EQ(R_GetSubdivRequestBits(xmodel(), 1, &world, &seven), 2u);
  EXPECT_EQ(R_GetSubdivRequestBits(xmodel(), 1, &world, &eight), 0u);
  // Another static model of the same model is its own request.
  ASSERT_TRUE(R_RequestModelSubdiv(xmodel(), 1, &world, &eight));
  EXPECT_EQ(list(R_SUBDIV_LIST_REQUESTS).size(), 4u);
}

TEST_F(SubdivCommands, InstancesGoIntoTheFactorKindOfEveryLevelUpToTheChosenOne) {
  const GfxSubdivPlacement placement{{0, 0, 0, 1}, {4096, 8192, -4096}};
  ASSERT_TRUE(R_QueueSubdivInstance(&stream, surface(0), 2, 64, 5, placement, 2.0f));
  ASSERT_TRUE(R_QueueSubdivEvaluation(&stream, surface(0), 1, 128, 256));
  // The static instance is placed as the world places static model 1.
  GfxStaticModelDrawInst insts[2] = {};
  insts[1].origin[0] = 10.0f;
  insts[1].axis[0][0] = insts[1].axis[1][1] = insts[1].axis[2][2] = 1.0f;
  insts[1].scale = 3.0f;
  GfxWorldFront world{};
  world.statics.staticModelCount = 2;
  world.statics.staticModelInsts = insts;
  R_SetWorld(&world);
  const uint32_t values[3] = {1, 1, 0};
  const bool staticQueued = R_QueueSubdivStaticInstance(&stream, surface(2), 0, values);
  const uint32_t outside[3] = {2, 1, 0};
  const bool outsideQueued = R_QueueSubdivStaticInstance(&stream, surface(2), 0, outside);
  R_SetWorld(nullptr);
  ASSERT_TRUE(staticQueued);
  EXPECT_FALSE(outsideQueued) << "a static model the world does not hold is not placed";
  // Level 0's kind holds all three, level 1's two, level 2's the instance.
  EXPECT_EQ(list(R_SubdivInstanceList(0)).size(), 3u);
  EXPECT_EQ(list(R_SubdivInstanceList(1)).size(), 2u);
  ASSERT_EQ(list(R_SubdivInstanceList(2)).size(), 1u);
  const auto* rigid = static_cast<const GfxTessFactorCmd*>(list(R_SubdivInstanceList(2))[0]);
  EXPECT_EQ(rigid, list(R_SubdivInstanceList(0))[2]) << "one record's data for all its levels";
  EXPECT_EQ(rigid->kind, R_TESS_WORLD);
  EXPECT_EQ(rigid->surface, record0);
  EXPECT_EQ(rigid->drawnLevel, 2u);
  EXPECT_EQ(rigid->factorBase, 64u);
  EXPECT_EQ(rigid->world.position[1], 2.0f);
  EXPECT_EQ(rigid->world.position[2], -1.0f);
  EXPECT_EQ(rigid->world.part, -1);
  EXPECT_EQ(rigid->world.scale, 2.0f);
  const auto* skinned = static_cast<const GfxTessFactorCmd*>(list(R_SubdivInstanceList(1))[0]);
  EXPECT_EQ(skinned->kind, R_TESS_SKINNED);
  EXPECT_EQ(skinned->factorBase, 128u);
  EXPECT_EQ(skinned->skinned.vertexOffset, 256u);
  const auto* placed = static_cast<const GfxTessFactorCmd*>(list(R_SubdivInstanceList(0))[0]);
  EXPECT_EQ(placed->kind, R_TESS_STATIC_MODEL);
  EXPECT_EQ(placed->surface, record2);
  EXPECT_EQ(placed->instance.origin[0], 10.0f);
  EXPECT_EQ(placed->instance.scale, 3.0f);
  // A level past the surface's three is its last; the list holds four.
  ASSERT_TRUE(R_QueueSubdivEvaluation(&stream, surface(0), 7, 0, 0));
  EXPECT_EQ(list(R_SubdivInstanceList(3)).size(), 0u);
  EXPECT_EQ(list(R_SubdivInstanceList(2)).size(), 2u);
}

TEST_F(SubdivCommands, ARefinementGoesToTheKindsOfTheDataEachLevelHas) {
  GfxSubdivLevelCounts c0{};
  c0.facePointBytes = 16;
  c0.vertexPointBytes = 16;
  GfxSubdivLevelCounts c1 = fivePatches(false);
  c1.facePointBytes = 0;
  subdiv.setLevel(0, c0);
  subdiv.setLevel(1, c1);
  subdiv.setLevel(2, fivePatches(false));
  registerAll();
  ASSERT_TRUE(R_QueueSubdivRefinement(&stream, surface(0), 1024, 1, 2048));
  struct Case {
    int32_t kind;
    size_t count;
  } cases[] = {
      {R_SUBDIV_LIST_REFINE, 1},
      {R_SubdivFaceList(0), 1},       {R_SubdivEdgeList(0), 0},    {R_SubdivVertexList(0), 1},
      {R_SubdivTransitionList(0), 0}, {R_SubdivNormalList(0), 0},  {R_SubdivFaceList(1), 0},
      {R_SubdivEdgeList(1), 1},       {R_SubdivVertexList(1), 1},  {R_SubdivTransitionList(1), 1},
      {R_SubdivNormalList(1), 1},     {R_SubdivFaceList(2), 0},    {R_SubdivVertexList(2), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(list(c.kind).size(), c.count) << c.kind;
  const auto* unpack = static_cast<const GfxSubdivUnpackCmd*>(list(R_SUBDIV_LIST_REFINE)[0]);
  EXPECT_EQ(unpack->surface, record0);
  EXPECT_EQ(unpack->vertexCount, 100u);
  EXPECT_EQ(unpack->streamValue, 1024u);
  EXPECT_EQ(unpack->outputOffset, 2048u);
  const auto* pass = static_cast<const GfxSubdivLevelCmd*>(list(R_SubdivEdgeList(1))[0]);
  EXPECT_EQ(pass->surface, record0);
  EXPECT_EQ(pass->base, 2048u);
}

TEST_F(SubdivCommands, AFullListFailsTheQueuesAndTheRequest) {
  // Room for the heads and a little: the first claims fail.
  std::vector<uint8_t> small(R_COMPUTE_CMD_HEADS_BYTES + 16);
  GfxComputeCmdList tiny;
  R_InitComputeCmdList(&tiny, small.data(), uint32_t(small.size()));
  R_ResetComputeCmdList(&tiny);
  const GfxSubdivPlacement placement{};
  EXPECT_FALSE(R_QueueSubdivInstance(&tiny, surface(0), 0, 0, 0, placement, 1.0f));
  EXPECT_FALSE(R_QueueSubdivEvaluation(&tiny, surface(0), 0, 0, 0));
  EXPECT_FALSE(R_QueueSubdivRefinement(&tiny, surface(0), 0, 0, 0));
  R_SetSubdivCmdBuffer(&tiny);
  EXPECT_FALSE(R_RequestModelSubdiv(xmodel(), 1, nullptr, nullptr));
  EXPECT_FALSE(R_QueueSubdivRefinement(nullptr, surface(0), 0, 0, 0));
  for (uint32_t kind = 0; kind < R_COMPUTE_CMD_KINDS; ++kind)
    EXPECT_EQ(R_ComputeCmdHead(&tiny, kind), R_COMPUTE_CMD_NONE) << kind;
}

}  // namespace
