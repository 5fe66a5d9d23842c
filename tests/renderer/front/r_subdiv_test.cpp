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
#include "renderer/front/r_subdiv.h"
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

class SubdivCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    R_InitComputeCmdBuffer(&stream, memory.data(), uint32_t(memory.size()));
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
    }
  }
  void TearDown() override {
    R_ClearSubdivRequests();
    R_SetSubdivCmdBuffer(nullptr);
  }
  const XModel* xmodel() const { return reinterpret_cast<const XModel*>(model); }
  const XSurface* surface(int i) const { return reinterpret_cast<const XSurface*>(surfaces + i * R_XSURFACE_BYTES); }
  std::vector<void*> list(int32_t n) const {
    std::vector<void*> out(256);
    out.resize(size_t(R_ComputeCmdListCommands(&stream, n, out.data(), 256)));
    return out;
  }
  std::vector<uint8_t> memory = std::vector<uint8_t>(16384);
  GfxComputeCmdBuffer stream;
  alignas(16) uint8_t model[680];
  alignas(16) uint8_t surfaces[3 * R_XSURFACE_BYTES];
  FakeSurface subdiv{3};
};

TEST_F(SubdivCommands, TheFirstRequestOfALodQueuesItsSubdivisionSurfacesAndASecondNothing) {
  ASSERT_TRUE(R_RequestModelSubdiv(xmodel(), 1, nullptr, nullptr));
  std::vector<void*> requests = list(R_SUBDIV_LIST_REQUESTS);
  ASSERT_EQ(requests.size(), 2u);
  // Newest first.
  EXPECT_EQ(static_cast<GfxSubdivRequestCmd*>(requests[0])->surface, surface(2));
  EXPECT_EQ(static_cast<GfxSubdivRequestCmd*>(requests[1])->surface, surface(0));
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
  std::vector<void*> requests = list(R_SUBDIV_LIST_REQUESTS);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(static_cast<GfxSubdivRequestCmd*>(requests[0])->staticModelIndex, 8u);
  EXPECT_EQ(static_cast<GfxSubdivRequestCmd*>(requests[3])->staticModelIndex, 7u);
  EXPECT_EQ(static_cast<GfxSubdivRequestCmd*>(requests[3])->entity, &world);
}

TEST_F(SubdivCommands, InstancesGoIntoTheListOfEveryLevelUpToTheChosenOne) {
  const GfxSubdivPlacement placement{{0, 0, 0, 1}, {4096, 8192, -4096}};
  ASSERT_TRUE(R_QueueSubdivInstance(&stream, surface(0), 2, 64, 5, placement, 2.0f));
  ASSERT_TRUE(R_QueueSubdivEvaluation(&stream, surface(0), 1, 128, 256));
  const uint32_t values[3] = {7, 1, 0};
  ASSERT_TRUE(R_QueueSubdivStaticInstance(&stream, surface(2), 0, values));
  // Level 0's list holds all three, level 1's two, level 2's the instance.
  EXPECT_EQ(list(R_SubdivInstanceList(0)).size(), 3u);
  EXPECT_EQ(list(R_SubdivInstanceList(1)).size(), 2u);
  ASSERT_EQ(list(R_SubdivInstanceList(2)).size(), 1u);
  const auto* rigid = static_cast<const GfxSubdivInstanceCmd*>(list(R_SubdivInstanceList(2))[0]);
  EXPECT_EQ(rigid->kind, uint32_t(R_SUBDIV_CMD_RIGID));
  EXPECT_EQ(rigid->level, 2u);
  EXPECT_EQ(rigid->cacheOffset, 64u);
  EXPECT_EQ(rigid->rigid.origin[1], 8192);
  EXPECT_EQ(rigid->rigid.instanceIndex, 5u);
  EXPECT_EQ(rigid->rigid.scale, 2.0f);
  const auto* first = static_cast<const GfxSubdivInstanceCmd*>(list(R_SubdivInstanceList(0))[0]);
  EXPECT_EQ(first->kind, uint32_t(R_SUBDIV_CMD_STATIC));
  // A level past the surface's three is its last.
  ASSERT_TRUE(R_QueueSubdivEvaluation(&stream, surface(0), 7, 0, 0));
  EXPECT_EQ(list(R_SubdivInstanceList(3)).size(), 0u);
  EXPECT_EQ(list(R_SubdivInstanceList(2)).size(), 2u);
}

TEST_F(SubdivCommands, ARefinementGoesToTheListsOfTheDataEachLevelHas) {
  GfxSubdivLevelCounts c0{};
  c0.faceCount = 1;
  c0.vertexPointBytes = 4;
  GfxSubdivLevelCounts c1 = fivePatches(false);
  c1.faceCount = 0;
  subdiv.setLevel(0, c0);
  subdiv.setLevel(1, c1);
  subdiv.setLevel(2, fivePatches(false));
  ASSERT_TRUE(R_QueueSubdivRefinement(&stream, surface(0), 1024, 1, 2048));
  struct Case {
    int32_t list;
    size_t count;
  } cases[] = {
      {R_SUBDIV_LIST_REFINE, 1},
      {R_SubdivFaceList(0), 1},       {R_SubdivEdgeList(0), 0},       {R_SubdivVertexList(0), 1},
      {R_SubdivTransitionList(0), 0}, {R_SubdivPatchList(0), 0},      {R_SubdivFaceList(1), 0},
      {R_SubdivEdgeList(1), 1},       {R_SubdivVertexList(1), 1},     {R_SubdivTransitionList(1), 1},
      {R_SubdivPatchList(1), 1},      {R_SubdivFaceList(2), 0},       {R_SubdivVertexList(2), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(list(c.list).size(), c.count) << c.list;
  const auto* cmd = static_cast<const GfxSubdivRefineCmd*>(list(R_SUBDIV_LIST_REFINE)[0]);
  EXPECT_EQ(cmd->skinnedOffset, 1024u);
  EXPECT_EQ(cmd->level, 1u);
  EXPECT_EQ(cmd->outputOffset, 2048u);
  EXPECT_EQ(cmd->surface, surface(0));
}

TEST_F(SubdivCommands, AFullStreamFailsTheQueueAndTheRequest) {
  std::vector<uint8_t> small(64);
  GfxComputeCmdBuffer tiny;
  R_InitComputeCmdBuffer(&tiny, small.data(), uint32_t(small.size()));
  const GfxSubdivPlacement placement{};
  // 64 bytes of command, then no room for its link.
  EXPECT_FALSE(R_QueueSubdivInstance(&tiny, surface(0), 0, 0, 0, placement, 1.0f));
  EXPECT_FALSE(R_QueueSubdivEvaluation(&tiny, surface(0), 0, 0, 0));
  R_SetSubdivCmdBuffer(&tiny);
  // Nothing fits any more: the request fails with the stream.
  EXPECT_FALSE(R_RequestModelSubdiv(xmodel(), 1, nullptr, nullptr));
  EXPECT_FALSE(R_QueueSubdivRefinement(nullptr, surface(0), 0, 0, 0));
}

}  // namespace
