// GPU buffers on a started recording device: the descriptions each creator
// asks for, the GPU memory total against the layer's live bytes, releases
// still referenced elsewhere, the dynamic buffer sets and the particle
// cloud buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// Makes buffers through the renderer's creators and checks them from two sides: the description
// the device holds, and the renderer's running memory total against the byte count the layer keeps
// itself. The two counts differ by what the backend makes on its own, so SetUp measures that
// difference once and later comparisons add it back. A buffer bound in an open recorded frame
// outlives its release until a present, so the test that rebuilds the dynamic buffers presents
// between shutdown and the next count. The set count and the cloud distance order are also checked
// as plain functions.
class GpuBuffers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    Dvar_SetBoolByName("r_loadForRenderer", true);
    // With loading off the creators would hand out null handles; a fatal failure here skips the
    // test body.
    ASSERT_TRUE(R_LoadForRenderer());
    // What the backend makes on its own (its targets, the back buffer) is
    // not a buffer of ours: the total follows the layer from there.
    untracked = ShimD3D_VideoMemoryUsed() - R_GetGpuMemoryTotal();
  }
  // With 600 untracked bytes and a total of 400, the layer shows 1000; a new 64-byte buffer must
  // move the two sides to 464 + 600 and 1064.
  bool totalMatchesLayer() const { return R_GetGpuMemoryTotal() + untracked == ShimD3D_VideoMemoryUsed(); }
  uint64_t untracked = 0;
  // The device start's reset binds the instance buffers on the immediate
  // context; the recorder holds what its open frame bound until the frame
  // ends, so released buffers leave the layer at the present.
  static void endRecordedFrame() { EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK); }
  void TearDown() override {
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  static D3D11_BUFFER_DESC desc(ID3D11Buffer* b) {
    D3D11_BUFFER_DESC d{};
    b->GetDesc(&d);
    return d;
  }
  // A buffer's bytes, copied into a staging buffer and mapped for reading.
  static std::vector<uint8_t> readBack(ID3D11Buffer* b) {
    // CopyResource needs two buffers of the same size, so the width comes from the source. A
    // staging buffer may not carry bind flags.
    const D3D11_BUFFER_DESC d{R_GetGpuBufferSize(b), D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ID3D11Buffer* staging = nullptr;
    // A failed create or map gives an empty vector, which a caller can tell by its size.
    if (FAILED(R_GetCreatedDevice()->CreateBuffer(&d, nullptr, &staging))) return {};
    // The immediate context is shared, so the lock is held from the copy until the unmap.
    R_LockGfxContext();
    ID3D11DeviceContext* ctx = R_GetCreatedContext();
    ctx->CopyResource(staging, b);
    D3D11_MAPPED_SUBRESOURCE m{};
    std::vector<uint8_t> out;
    if (SUCCEEDED(ctx->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
      // The bytes are copied out before Unmap, because pData is not valid after it.
      out.assign(static_cast<uint8_t*>(m.pData), static_cast<uint8_t*>(m.pData) + d.ByteWidth);
      ctx->Unmap(staging, 0);
    }
    R_UnlockGfxContext();
    // Released directly: this buffer came straight from the device and never entered the
    // renderer's total.
    staging->Release();
    return out;
  }
  // The handle written at a 4-aligned place inside a loaded record.
  static ID3D11Buffer* bufferAt(const uint8_t* slot) {
    ID3D11Buffer* b;
    std::memcpy(&b, slot, sizeof(b));
    return b;
  }
};

TEST_F(GpuBuffers, TheTotalFollowsTheLayersLiveBytes) {
  const uint64_t before = R_GetGpuMemoryTotal();
  // The slot at record + 4 is 4 bytes past an 8-aligned address, so the creator has to write a
  // handle that is not 8-aligned. It takes bytes 4 to 11 of the 20.
  alignas(8) uint8_t record[20] = {};
  const uint8_t verts[64] = {1, 2, 3};
  Load_VertexBuffer(record + 4, verts, sizeof(verts));
  ID3D11Buffer* vb = bufferAt(record + 4);
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(R_GetGpuMemoryTotal() - before, 64u);
  EXPECT_TRUE(totalMatchesLayer());
  const D3D11_BUFFER_DESC d = desc(vb);
  EXPECT_EQ(d.Usage, D3D11_USAGE_IMMUTABLE);
  EXPECT_EQ(d.BindFlags, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_SHADER_RESOURCE);
  EXPECT_EQ(d.MiscFlags, D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
  // The result is the count of references left; 0 means this was the last one, and only then do
  // the bytes leave the total.
  EXPECT_EQ(R_ReleaseGpuBuffer(vb), 0u);
  EXPECT_EQ(R_GetGpuMemoryTotal(), before);
  EXPECT_TRUE(totalMatchesLayer());
}

TEST_F(GpuBuffers, EachCreatorAsksForItsDescription) {
  const uint8_t data[200] = {7};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  ID3D11Buffer* ib = nullptr;
  Load_IndexBuffer(&ib, indices, 6);
  ASSERT_NE(ib, nullptr);
  ID3D11Buffer* structured = nullptr;
  R_LoadStructuredBuffer(&structured, data, 3, "blendShapeVerts");
  ID3D11Buffer* raw = nullptr;
  R_LoadRawBuffer(&raw, data, 8, "tensionData");
  ID3D11Buffer* constant = nullptr;
  R_CreateDynamicConstantBuffer(100, "constants", &constant);
  ID3D11Buffer* dynIndex = nullptr;
  R_CreateDynamicIndexBuffer(&dynIndex, 4096, "indices");
  // Widths follow from the counts passed above: 6 indices of 2 bytes make 12, and 3 elements of 32
  // bytes make 96. The 100 bytes grow to 112 because D3D11 takes constant buffer widths only in
  // multiples of 16.
  struct Case {
    ID3D11Buffer* buffer;
    uint32_t width;
    D3D11_USAGE usage;
    uint32_t bind, cpu, misc, stride;
  } cases[] = {
      {ib, 12, D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, 0,
       D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0},
      {structured, 96, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 32},
      // A raw buffer of 8 bytes is made with 12.
      {raw, 12, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0,
       D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0},
      // A constant buffer of 100 bytes is made with 112.
      {constant, 112, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
      {dynIndex, 4096, D3D11_USAGE_DYNAMIC, D3D11_BIND_INDEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.buffer, nullptr);
    const D3D11_BUFFER_DESC d = desc(c.buffer);
    EXPECT_EQ(d.ByteWidth, c.width);
    EXPECT_EQ(d.Usage, c.usage);
    EXPECT_EQ(d.BindFlags, c.bind);
    EXPECT_EQ(d.CPUAccessFlags, c.cpu);
    EXPECT_EQ(d.MiscFlags, c.misc);
    EXPECT_EQ(d.StructureByteStride, c.stride);
  }
  // Views: structured by 32-byte elements, raw by words in R32_TYPELESS.
  ID3D11ShaderResourceView* structuredView = nullptr;
  R_LoadStructuredBufferView(&structuredView, structured, "blendShapeVertsView");
  ID3D11ShaderResourceView* rawView = nullptr;
  R_LoadRawBufferView(&rawView, raw, data, 8, "tensionDataView");
  ASSERT_NE(structuredView, nullptr);
  ASSERT_NE(rawView, nullptr);
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  structuredView->GetDesc(&v);
  EXPECT_EQ(v.Buffer.NumElements, 3u);
  rawView->GetDesc(&v);
  EXPECT_EQ(v.Format, DXGI_FORMAT_R32_TYPELESS);
  // The view was asked for with 8 bytes but covers the widened buffer: 12 / 4 = 3 words.
  EXPECT_EQ(v.BufferEx.NumElements, 3u);
  EXPECT_EQ(v.BufferEx.Flags, D3D11_BUFFEREX_SRV_FLAG_RAW);
  // Views go before their buffers: each holds a reference, and a buffer still referenced would
  // stay in the total.
  structuredView->Release();
  rawView->Release();
  for (const Case& c : cases) R_ReleaseGpuBuffer(c.buffer);
  EXPECT_TRUE(totalMatchesLayer());
}

TEST_F(GpuBuffers, NothingToMakeLeavesANullHandleAndTheTotalAlone) {
  const uint64_t before = R_GetGpuMemoryTotal();
  const uint16_t indices[1] = {0};
  // A handle of 1 is never used as a pointer; it shows that the creator itself writes null and
  // does not just leave the slot as it was. It is set again before each call for the same reason.
  ID3D11Buffer* b = reinterpret_cast<ID3D11Buffer*>(uintptr_t(1));
  // 0 indices ask for a 0-byte buffer, which the device refuses.
  Load_IndexBuffer(&b, indices, 0);
  EXPECT_EQ(b, nullptr);
  b = reinterpret_cast<ID3D11Buffer*>(uintptr_t(1));
  Load_VertexBuffer(&b, nullptr, 64);
  EXPECT_EQ(b, nullptr) << "no data, no buffer";
  b = reinterpret_cast<ID3D11Buffer*>(uintptr_t(1));
  R_LoadRawBuffer(&b, nullptr, 64, "raw");
  EXPECT_EQ(b, nullptr);
  ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(uintptr_t(1));
  R_LoadVertexBufferRawView(&view, nullptr, 0, "vb0View");
  EXPECT_EQ(view, nullptr);
  // With r_loadForRenderer off nothing is made at all.
  Dvar_SetBoolByName("r_loadForRenderer", false);
  const uint8_t data[32] = {};
  b = reinterpret_cast<ID3D11Buffer*>(uintptr_t(1));
  // The data and size are valid this time, so the setting alone can be the cause of the null
  // handle.
  Load_VertexBuffer(&b, data, 32);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(R_GetGpuMemoryTotal(), before);
}

TEST_F(GpuBuffers, AReleaseWhileReferencedElsewhereKeepsTheTotal) {
  const uint8_t data[256] = {};
  ID3D11Buffer* b = nullptr;
  Load_VertexBuffer(&b, data, 256);
  ASSERT_NE(b, nullptr);
  const uint64_t held = R_GetGpuMemoryTotal();
  // Stands in for another holder, such as a view or a binding, and makes two references in all.
  b->AddRef();
  EXPECT_EQ(R_ReleaseGpuBuffer(b), 1u);
  EXPECT_EQ(R_GetGpuMemoryTotal(), held) << "the other reference keeps it";
  EXPECT_EQ(R_ReleaseGpuBuffer(b), 0u);
  EXPECT_EQ(R_GetGpuMemoryTotal(), held - 256);
  ID3D11Buffer* only = nullptr;
  Load_VertexBuffer(&only, data, 128);
  // This release takes its bytes off the total too: the load brought it to held - 256 + 128, and
  // it has to end at held - 256.
  R_ReleaseGpuBufferUntracked(only);
  EXPECT_EQ(R_GetGpuMemoryTotal(), held - 256);
}

// Needs no device, since the count depends on the two arguments alone. With FXAA a limit of 1
// turns two sets into three; with a limit of 0, SMAA T2x and both Filmic modes still ask for
// three.
TEST(GpuBufferSets, TwoOrThreeSetsByAntiAliasingAndMotionBlur) {
  struct Case {
    const char* postAA;
    int32_t mbLimit;
    int32_t sets;
  } cases[] = {{"FXAA", 0, 2},           {"FXAA", 1, 3},        {"None", 0, 2},          {"SMAA 1x", 0, 2},
               {"SMAA T2x", 0, 3},       {"Filmic SMAA 1x", 0, 3}, {"Filmic SMAA T2x", 0, 3}};
  for (const Case& c : cases) EXPECT_EQ(R_DynamicBufferSetCountFor(c.postAA, c.mbLimit), c.sets) << c.postAA;
}

TEST_F(GpuBuffers, DynamicBuffersAreMadeWithTheDeviceAndCounted) {
  // r_loadForRenderer was off while the device started: make them again.
  R_ShutdownDynamicBuffers();
  endRecordedFrame();
  // Both settings have to be in place before the init, which picks the number of sets from them:
  // FXAA with a limit of 0 gives two.
  Dvar_SetIntByName("r_mbLimit", 0);
  Dvar_SetStringByName("r_postAA", "FXAA");
  R_InitDynamicBuffers();
  const RDynamicBuffers* d = R_GetDynamicBuffers();
  EXPECT_EQ(d->setCount, 2);
  ASSERT_NE(d->vertexRing.vertexBuffer, nullptr);
  // The ring has a vertex buffer alone, while each set in use also carries a raw buffer with its
  // two views.
  EXPECT_EQ(d->vertexRing.rawBuffer, nullptr);
  EXPECT_EQ(R_GetGpuBufferSize(d->vertexRing.vertexBuffer), R_DYNAMIC_VERTEX_RING_BYTES);
  for (int32_t i = 0; i < d->setCount; ++i) {
    EXPECT_EQ(R_GetGpuBufferSize(d->sets[i].vertexBuffer), R_DYNAMIC_SET_BYTES);
    EXPECT_NE(d->sets[i].rawBuffer, nullptr);
    EXPECT_NE(d->sets[i].rawView, nullptr);
    EXPECT_NE(d->sets[i].rawUav, nullptr);
  }
  // The third slot exists in the array but stays null when only two sets are in use.
  EXPECT_EQ(d->sets[2].vertexBuffer, nullptr);
  EXPECT_EQ(d->indexRing.capacity, R_DYNAMIC_INDEX_CAPACITY);
  EXPECT_EQ(R_GetGpuBufferSize(d->indexRing.buffer), R_DYNAMIC_INDEX_BYTES);
  EXPECT_TRUE(totalMatchesLayer());
  // Mapped under the lock, written, unmapped.
  R_LockGfxContext();
  auto* p = static_cast<uint8_t*>(
      R_MapBuffer(R_GetCreatedContext(), d->vertexRing.vertexBuffer, 16, D3D11_MAP_WRITE_DISCARD));
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  R_UnmapBuffer(R_GetCreatedContext(), d->vertexRing.vertexBuffer);
  R_UnlockGfxContext();
  Dvar_SetIntByName("r_mbLimit", 1);
  R_ShutdownDynamicBuffers();
  // Without this present the layer would still count the released buffers that the open frame had
  // bound, and the totals below would not match.
  endRecordedFrame();
  R_InitDynamicBuffers();
  EXPECT_EQ(R_GetDynamicBuffers()->setCount, 3);
  EXPECT_TRUE(totalMatchesLayer());
}

TEST_F(GpuBuffers, ParticleCloudsAreSortedNearestFirstWithTheirIndicesIntact) {
  const RParticleCloudBuffers* c = R_GetParticleCloudBuffers();
  ASSERT_NE(c->cloudVerts, nullptr);
  ASSERT_NE(c->sparkIndices, nullptr);
  // The sizes fit 1024 clouds: 81920 bytes are 4 vertices of 20 bytes for each, and 12288 bytes
  // are 6 two-byte indices for each.
  EXPECT_EQ(R_GetGpuBufferSize(c->cloudVerts), 81920u);
  EXPECT_EQ(R_GetGpuBufferSize(c->cloudIndices), 12288u);
  EXPECT_EQ(R_GetGpuBufferSize(c->sparkVerts), 163840u);
  EXPECT_EQ(R_GetGpuBufferSize(c->sparkIndices), 36864u);
  const std::vector<uint8_t> verts = readBack(c->cloudVerts);
  const std::vector<uint8_t> indices = readBack(c->cloudIndices);
  ASSERT_EQ(verts.size(), 81920u);
  const auto* v = reinterpret_cast<const ParticleCloudVertex*>(verts.data());
  const auto* idx = reinterpret_cast<const uint16_t*>(indices.data());
  // Below any squared distance, so the first group passes whatever its place.
  float last = -1.0f;
  for (int32_t n = 0; n < R_PARTICLE_CLOUD_COUNT; ++n) {
    const ParticleCloudVertex* g = v + 4 * n;
    // The squared distance from the origin gives the same order as the distance itself, so no root
    // is needed.
    const float d = g->xyz[0] * g->xyz[0] + g->xyz[1] * g->xyz[1] + g->xyz[2] * g->xyz[2];
    EXPECT_GE(d, last) << "group " << n;
    last = d;
    // The four corners of a cloud share one position and differ in uv, so a sort that moved single
    // vertices and not whole groups of four would show here.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(std::memcmp(g[i].xyz, g->xyz, 12), 0) << "one centre per cloud";
    EXPECT_EQ(g[1].uv[1], 1.0f);
    EXPECT_EQ(g[2].uv[0], 1.0f);
    for (int c3 = 0; c3 < 3; ++c3) {
      EXPECT_GE(g->xyz[c3], -1.0f);
      EXPECT_LE(g->xyz[c3], 1.0f);
    }
    const uint16_t want[6] = {0, 1, 2, 2, 1, 3};
    // Sorting moves vertices only; the index pattern stays in order, shifted by 4 for each cloud.
    // Group 2 must read 8, 9, 10, 10, 9, 11.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(idx[6 * n + i], want[i] + 4 * n);
  }
  // Squared lengths are about 0.01, 0.04 and 0.01: a is nearer than b, while a and same lie on
  // different axes at equal distance and must compare as 0.
  const float a[3] = {0.1f, 0, 0}, b[3] = {0, 0.2f, 0}, same[3] = {0, 0, 0.1f};
  EXPECT_EQ(R_CompareCloudDistance(a, b), -1);
  EXPECT_EQ(R_CompareCloudDistance(b, a), 1);
  EXPECT_EQ(R_CompareCloudDistance(a, same), 0);
}

}  // namespace
