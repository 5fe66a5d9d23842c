// World surface drawing on the recording device: the draw per run and its
// triangle range, the streams per vertex layer (one call over the changed
// streams), the second stream by vertex format, probe and lightmap binds
// only on a key change and only for the slots whose image differs, the
// tessellated passes' levels, and the merged drawing's world batches.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_draw_routine_services.h"
#include "renderer/back/draw/r_merge.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_world_draw.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "support/renderer/test_render_device.h"

namespace {

ID3D11Buffer* makeBuffer(uint32_t bytes) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  ID3D11Buffer* buffer = nullptr;
  EXPECT_EQ(R_GetCreatedDevice()->CreateBuffer(&desc, nullptr, &buffer), S_OK);
  return buffer;
}

class WorldDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    R_LockGfxContext();
    context = R_GetCreatedContext();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    device->context = context;
    R_ResetDeviceState(device.get());
    R_SetPrimitiveTopology(device.get(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    vertices = makeBuffer(4096);
    second = makeBuffer(4096);
    // Images with views of their own: four probes and three lightmap pairs.
    const GfxImage& target = *R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
    for (int i = 0; i < 10; ++i) {
      images[i] = target;
      ASSERT_EQ(R_GetCreatedDevice()->CreateShaderResourceView(target.texture, nullptr, &images[i].view), S_OK);
      pointers[i] = &images[i];
    }
    textures.reflectionProbes = pointers;
    textures.reflectionProbeCount = 4;
    textures.lightmaps = pointers + 4;
    textures.lightmapCount = 3;
    R_SetWorldTextures(&textures);
    pass.customSamplerFlags = 0;
    resetDevice();
  }
  void TearDown() override {
    R_SetWorldDrawData(nullptr);
    R_SetWorldTextures(nullptr);
    R_ResetDeviceState(device.get());
    for (GfxImage& i : images)
      if (i.view) i.view->Release();
    vertices->Release();
    second->Release();
    takeCalls();
    R_UnlockGfxContext();
    TestStopRenderDevice();
  }
  ShimD3DFrame takeFrame() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame frame;
    EXPECT_TRUE(ShimD3D_LastFrame(&frame));
    return frame;
  }
  std::vector<ShimD3DCallRecord> takeCalls() { return takeFrame().calls; }
  static std::vector<ShimD3DCallRecord> only(const std::vector<ShimD3DCallRecord>& calls, ShimD3DOp op) {
    std::vector<ShimD3DCallRecord> out;
    for (const ShimD3DCallRecord& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  ShimD3DPipelineState bound() {
    ShimD3DPipelineState s{};
    ShimD3D_GetContextState(context, &s);
    return s;
  }
  // A reset record with its streams empty (a reset forces the next bind
  // of every stream) and the pass current again.
  void resetDevice() {
    R_ResetDeviceState(device.get());
    R_SetPrimitiveTopology(device.get(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    R_SetVertexStream0(device.get(), nullptr, 0, 0);
    device->pass = &pass;
    device->vertexFormat = 14;
    takeCalls();
  }
  // Installs the surfaces (and boxes) as the world's.
  void install(const std::vector<GfxWorldDrawSurface>& s, const std::vector<GfxWorldDrawBounds>* b = nullptr) {
    surfaces = s;
    if (b) bounds = *b;
    const GfxWorldDrawData data{surfaces.data(), b ? bounds.data() : nullptr, uint32_t(surfaces.size()), vertices,
                                second, nullptr};
    R_SetWorldDrawData(&data);
  }
  // A run list of (first surface, count) pairs, the last one marked.
  static std::vector<uint32_t> runs(std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
    std::vector<uint32_t> words;
    for (const auto& r : list) {
      words.push_back(r.second - 1);
      words.push_back(r.first);
    }
    if (!words.empty()) words[words.size() - 2] |= R_WORLD_RUN_LAST;
    return words;
  }
  void drawRuns(std::vector<uint32_t> words, bool lit, uint32_t* wordCount = nullptr) {
    GfxWorldRunCursor cursor{words.data(), words.data() + words.size(), 0};
    if (lit)
      R_DrawWorldSurfacesLit(&cursor, GfxDrawContext{source.get(), device.get()});
    else
      R_DrawWorldSurfaces(&cursor, GfxDrawContext{source.get(), device.get()});
    if (wordCount) *wordCount = cursor.wordCount;
  }

  ID3D11DeviceContext* context = nullptr;
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
  ID3D11Buffer* vertices = nullptr;
  ID3D11Buffer* second = nullptr;
  GfxImage images[10]{};
  GfxImage* pointers[10]{};
  GfxWorldTextures textures{};
  GfxTechniquePass pass{};
  GfxShaderRecord hull{};
  std::vector<GfxWorldDrawSurface> surfaces;
  std::vector<GfxWorldDrawBounds> bounds;
};

// Surface i: layer `layer`, triangles following on from the previous ones.
std::vector<GfxWorldDrawSurface> chain(std::initializer_list<std::pair<uint32_t, uint16_t>> layerTris,
                                       uint16_t key = 0) {
  std::vector<GfxWorldDrawSurface> out;
  uint32_t index = 0;
  for (const auto& lt : layerTris) {
    out.push_back(GfxWorldDrawSurface{0, lt.first, 1.0f, index, lt.second, key});
    index += 3u * lt.second;
  }
  return out;
}

TEST_F(WorldDraw, ARunDrawsTheTrianglesFromItsFirstToItsLastSurface) {
  install(chain({{0, 2}, {0, 5}, {0, 7}, {0, 1}}));
  struct Case {
    uint32_t first, count;
    uint32_t start, indices;
  } cases[] = {
      {1, 1, 6, 15},   // one surface: exactly its own triangles
      {0, 3, 0, 42},   // three surfaces: 2 + 5 + 7 triangles
      {2, 2, 21, 24},  // the last two
  };
  for (const Case& c : cases) {
    uint32_t words = 0;
    drawRuns(runs({{c.first, c.count}}), false, &words);
    const ShimD3DFrame f = takeFrame();
    ASSERT_EQ(f.draws.size(), 1u) << c.first;
    EXPECT_EQ(f.draws[0].kind, SHIM_D3D_DRAW_INDEXED);
    EXPECT_EQ(f.draws[0].start, c.start);
    EXPECT_EQ(f.draws[0].count, c.indices);
    EXPECT_EQ(f.draws[0].baseVertex, 0);
    EXPECT_EQ(words, 2u);
  }
}

TEST_F(WorldDraw, RunsOfOneLayerAndKeyAreDrawsWithNothingBetween) {
  install(chain({{3, 2}, {3, 4}, {3, 1}}, 0x0102));
  pass.customSamplerFlags = R_CUSTOM_SAMPLER_PROBE | R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY;
  for (bool lit : {false, true}) {
    resetDevice();
    drawRuns(runs({{0, 1}, {1, 1}, {2, 1}}), lit);
    const std::vector<ShimD3DCallRecord> calls = takeCalls();
    std::vector<size_t> draws;
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].op == SHIM_D3D_OP_DRAW) draws.push_back(i);
    ASSERT_EQ(draws.size(), 3u) << lit;
    EXPECT_EQ(draws[1], draws[0] + 1) << lit;
    EXPECT_EQ(draws[2], draws[1] + 1) << lit;
    // The layer's stream went out once, in one call.
    EXPECT_EQ(only(calls, SHIM_D3D_OP_SET_VERTEX_BUFFER).size(), 1u);
    EXPECT_EQ(bound().vertexBuffers[0].offset, 3u * R_WORLD_VERTEX_BYTES);
    EXPECT_EQ(bound().vertexBuffers[0].stride, R_WORLD_VERTEX_BYTES);
  }
}

TEST_F(WorldDraw, TheListEndsAfterTheRunMarkedLast) {
  install(chain({{0, 1}, {0, 1}, {0, 1}}));
  std::vector<uint32_t> words = runs({{0, 1}, {1, 1}});
  // A third run after the one marked last is not read.
  words.push_back(0);
  words.push_back(2);
  uint32_t count = 0;
  drawRuns(words, false, &count);
  EXPECT_EQ(takeFrame().draws.size(), 2u);
  EXPECT_EQ(count, 4u);
  // Runs past the table are passed over; the list goes on.
  drawRuns(runs({{2, 2}, {7, 1}, {0xFFFFFFFFu, 1}, {2, 1}}), false, &count);
  EXPECT_EQ(takeFrame().draws.size(), 1u);
  EXPECT_EQ(count, 8u);
  // Without a world nothing is drawn.
  R_SetWorldDrawData(nullptr);
  drawRuns(runs({{0, 1}}), false);
  EXPECT_TRUE(takeFrame().draws.empty());
}

TEST_F(WorldDraw, StreamZeroAloneClearsTheOthersInOneCall) {
  ID3D11Buffer* a = vertices;
  R_SetVertexStreams01(device.get(), a, 44, 44, second, 8, 12);
  R_SetVertexStream(device.get(), 2, second, 4, 0);
  takeCalls();
  R_SetVertexStream0(device.get(), a, 88, 44);
  // One call over streams 0-2 (the layer records each slot of it).
  std::vector<ShimD3DCallRecord> calls = only(takeCalls(), SHIM_D3D_OP_SET_VERTEX_BUFFER);
  ASSERT_EQ(calls.size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(calls[k].slot, k);
  const ShimD3DPipelineState s = bound();
  EXPECT_EQ(s.vertexBuffers[0].offset, 88u);
  EXPECT_EQ(s.vertexBuffers[1].buffer, 0u);
  EXPECT_EQ(s.vertexBuffers[2].buffer, 0u);
  for (uint32_t k = 1; k < R_VERTEX_STREAMS; ++k) EXPECT_EQ(device->streams[k].buffer, nullptr);
  // The same again sends nothing.
  R_SetVertexStream0(device.get(), a, 88, 44);
  EXPECT_TRUE(takeCalls().empty());
  // Stream 0 unchanged, stream 2 held: the call starts at stream 2.
  R_SetVertexStream(device.get(), 2, second, 4, 0);
  takeCalls();
  R_SetVertexStream0(device.get(), a, 88, 44);
  calls = only(takeCalls(), SHIM_D3D_OP_SET_VERTEX_BUFFER);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].slot, 2u);
  EXPECT_EQ(bound().vertexBuffers[2].buffer, 0u);
}

TEST_F(WorldDraw, FormatsWithASecondStreamBindItAtTheSurfacesOffset) {
  const struct {
    uint32_t format, stride;
  } strides[] = {{14, 0}, {15, 8}, {16, 12}, {17, 16}, {18, 20}, {19, 24}, {20, 24}, {21, 28},
                 {22, 32}, {23, 36}, {24, 32}, {25, 36}, {26, 40}, {27, 44}, {28, 48}, {29, 0}, {1, 0}};
  for (const auto& c : strides) EXPECT_EQ(R_WorldSecondStreamStride(c.format), c.stride) << c.format;
  std::vector<GfxWorldDrawSurface> s = chain({{2, 1}, {5, 1}});
  s[0].secondStreamOffset = 64;
  s[1].secondStreamOffset = 128;
  install(s);
  device->vertexFormat = 17;
  drawRuns(runs({{0, 1}, {1, 1}}), false);
  std::vector<ShimD3DCallRecord> calls = takeCalls();
  // Each layer change sets streams 0 and 1.
  EXPECT_EQ(only(calls, SHIM_D3D_OP_SET_VERTEX_BUFFER).size(), 4u);
  const ShimD3DPipelineState state = bound();
  EXPECT_EQ(state.vertexBuffers[0].offset, 5u * R_WORLD_VERTEX_BYTES);
  EXPECT_EQ(state.vertexBuffers[1].buffer, ShimD3D_ObjectId(second));
  EXPECT_EQ(state.vertexBuffers[1].offset, 128u);
  EXPECT_EQ(state.vertexBuffers[1].stride, 16u);
  // One surface's streams by the same rule; back to one stream.
  device->vertexFormat = 14;
  R_SetWorldSurfaceStream(device.get(), s[0]);
  EXPECT_EQ(bound().vertexBuffers[1].buffer, 0u);
  EXPECT_EQ(bound().vertexBuffers[0].offset, 2u * R_WORLD_VERTEX_BYTES);
}

TEST_F(WorldDraw, TheLitFormBindsOnlyWhatThePassAsksAndOnlyWhatChanged) {
  std::vector<GfxWorldDrawSurface> s = chain({{0, 1}, {0, 1}, {0, 1}, {0, 1}});
  s[0].probeLightmapKey = 0x0100;  // probe 1, lightmap 0
  s[1].probeLightmapKey = 0x0101;  // probe 1, lightmap 1
  s[2].probeLightmapKey = 0x0101;
  s[3].probeLightmapKey = 0x0201;  // probe 2
  install(s);
  struct Case {
    uint8_t flags;
    uint32_t views;  // PS resource binds expected
  } cases[] = {
      {0, 0},                                                                 // nothing asked
      {R_CUSTOM_SAMPLER_PROBE, 2},                                            // probe 1, then probe 2
      {R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY, 2},                                 // lightmap 0, then 1
      {R_CUSTOM_SAMPLER_PROBE | R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY, 4},      // 2 probes, 2 second lightmaps
  };
  for (const Case& c : cases) {
    resetDevice();
    pass.customSamplerFlags = c.flags;
    drawRuns(runs({{0, 1}, {1, 1}, {2, 1}, {3, 1}}), true);
    const std::vector<ShimD3DCallRecord> calls = takeCalls();
    EXPECT_EQ(only(calls, SHIM_D3D_OP_SET_SHADER_RESOURCE).size(), c.views) << int(c.flags);
    EXPECT_EQ(only(calls, SHIM_D3D_OP_DRAW).size(), 4u);
    if (c.flags == 0) {
      EXPECT_TRUE(only(calls, SHIM_D3D_OP_SET_SAMPLER).empty());
    }
    // The record holds what the context holds in the slots the pass uses.
    const ShimD3DPipelineState state = bound();
    for (uint32_t k = 1; k <= 3; ++k)
      if (c.flags & (1u << (k - 1))) {
        EXPECT_EQ(ShimD3D_ObjectId(device->psTextures[k]), state.stages[SHIM_D3D_STAGE_PS].views[k]) << k;
      }
  }
  // The probe sampler follows r_texFilterProbeBilinear.
  pass.customSamplerFlags = R_CUSTOM_SAMPLER_PROBE | R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY;
  drawRuns(runs({{0, 1}}), true);
  EXPECT_EQ(device->psSamplers[1], R_SAMPLER_PROBE_TRILINEAR);
  EXPECT_EQ(device->psSamplers[2], R_SAMPLER_LIGHTMAP);
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].views[1], ShimD3D_ObjectId(images[1].view));
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].views[2], ShimD3D_ObjectId(images[4].view));
}

TEST_F(WorldDraw, TheFirstKeyIsComparedAgainstTheUnsetKey) {
  // A run whose key is the unset key binds nothing; the next one binds.
  std::vector<GfxWorldDrawSurface> s = chain({{0, 1}, {0, 1}});
  s[0].probeLightmapKey = R_WORLD_KEY_UNSET;
  s[1].probeLightmapKey = 0x0300;
  install(s);
  pass.customSamplerFlags = R_CUSTOM_SAMPLER_PROBE;
  drawRuns(runs({{0, 1}}), true);
  EXPECT_TRUE(only(takeCalls(), SHIM_D3D_OP_SET_SHADER_RESOURCE).empty());
  drawRuns(runs({{1, 1}}), true);
  EXPECT_EQ(only(takeCalls(), SHIM_D3D_OP_SET_SHADER_RESOURCE).size(), 1u);
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].views[1], ShimD3D_ObjectId(images[3].view));
}

TEST_F(WorldDraw, TessellatedPassesDrawInstancedAtTheRunsLargestLevel) {
  // Boxes in front of the eye: near ones want the most subdomains.
  std::vector<GfxWorldDrawSurface> s = chain({{0, 1}, {0, 1}, {0, 1}});
  std::vector<GfxWorldDrawBounds> b(3);
  for (auto& box : b) box = GfxWorldDrawBounds{{0, 0, 0}, {1, 1, 1}};
  install(s, &b);
  // Clip w = distance along x: the view-projection's fourth column.
  Mat44& vp = source->viewParms.viewProjectionMatrix;
  Mat44& proj = source->viewParms.projectionMatrix;
  std::memset(&vp, 0, sizeof(vp));
  vp[0][3] = 1.0f;
  std::memset(&proj, 0, sizeof(proj));
  proj[1][1] = 1.0f;
  source->eyeOrigin[0] = -1001.0f;
  // Level for w' = 1000: floor(1 / 1000 x 1 x 60 x 1 / 64) = 0; a box next
  // to the eye (w' below 0.001) gives r_subdomainLimit.
  bounds[2].centre[0] = -1000.5f;
  pass.hullShader = &hull;
  R_SetPrimitiveTopology(device.get(), D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST);
  takeCalls();
  drawRuns(runs({{0, 2}}), false);  // far boxes only
  drawRuns(runs({{0, 3}}), false);  // the near box in the run
  ShimD3DFrame f = takeFrame();
  ASSERT_EQ(f.draws.size(), 2u);
  EXPECT_EQ(f.draws[0].kind, SHIM_D3D_DRAW_INDEXED);
  EXPECT_EQ(f.draws[1].kind, SHIM_D3D_DRAW_INDEXED_INSTANCED);
  EXPECT_EQ(f.draws[1].instances, R_SubdomainInstanceCount(3));
  EXPECT_EQ(f.draws[1].count, 9u);
  // With r_subdomainLimit 0 every tessellated run draws with DrawIndexed.
  ASSERT_NE(rdv.r_subdomainLimit, nullptr);
  const int32_t limit = rdv.r_subdomainLimit->current.integer;
  Dvar_SetInt(rdv.r_subdomainLimit, 0);
  drawRuns(runs({{0, 3}}), false);
  f = takeFrame();
  ASSERT_EQ(f.draws.size(), 1u);
  EXPECT_EQ(f.draws[0].kind, SHIM_D3D_DRAW_INDEXED);
  Dvar_SetInt(rdv.r_subdomainLimit, limit);
  pass.hullShader = nullptr;
}

TEST_F(WorldDraw, AMergedWorldBatchDrawsEveryRunItHolds) {
  install(chain({{0, 1}, {0, 1}, {1, 2}, {1, 1}}));
  // The front end's pairs: bit 16 marks a run that starts a new key.
  const uint32_t entries[] = {0 | R_WORLD_RUN_LAST, 0, 0, 1, 1, 2, 0xFFFFFFFFu, 0};
  GfxMergeCursors cursors{};
  const auto* begin = reinterpret_cast<const uint8_t*>(entries);
  R_DrawWorldRunSurfaces(GfxDrawContext{source.get(), device.get()}, &cursors, R_KIND_WORLD_RUNS, begin, begin + 24,
                         false);
  const ShimD3DFrame f = takeFrame();
  ASSERT_EQ(f.draws.size(), 3u);
  EXPECT_EQ(f.draws[2].start, 6u);
  EXPECT_EQ(f.draws[2].count, 9u);
}

// A lightmap list's world batches: its runs drawn through the lightmap
// kinds, each batch opened as the world's lightmap surface type and drawn
// as one indexed draw per run; the kinds those lists do not draw (typed
// draw surfaces, subdivision records) are never opened.
std::vector<uint32_t>& openedTypes() {
  static std::vector<uint32_t> t;
  return t;
}
const GfxTechniquePass* g_openedPass = nullptr;
const GfxTechnique* g_openedTechnique = nullptr;
bool openBatch(GfxDrawContext c, uint64_t packed) {
  openedTypes().push_back(uint32_t(packed >> 7) & 0x3F);
  c.device->technique = g_openedTechnique;
  c.device->pass = g_openedPass;
  c.device->techniqueType = 0;
  return true;
}

TEST_F(WorldDraw, ALightmapListDrawsItsWorldRunsAsTheLightmapType) {
  install(chain({{0, 2}, {0, 1}, {0, 3}}));
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = 256;
  desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
  ID3D11Buffer* indices = nullptr;
  ASSERT_EQ(R_GetCreatedDevice()->CreateBuffer(&desc, nullptr, &indices), S_OK);
  // Surfaces 0 and 1 share a material and sort value, surface 2 has its own.
  const uint64_t worldSort[6] = {uint64_t(5) << 30, uint64_t(10) << 6, uint64_t(5) << 30,
                                 uint64_t(10) << 6, uint64_t(6) << 30, uint64_t(20) << 6};
  // A run of surfaces 0-1, a run of surface 2 starting a new key, the
  // closing entry.
  const GfxWorldRunEntry runs[3] = {{1, 1, 0, 0}, {0, 1, 0, 2}, {0, 1, 0, 0}};
  const uint16_t depth[3] = {0, 0, 0};
  const DrawSurf typed[1] = {};
  alignas(8) uint8_t subdiv[16] = {};
  GfxMergeFrame frame{};
  frame.worldSort = worldSort;
  frame.worldSortCount = 3;
  frame.worldIndexBuffer = indices;
  GfxMergeList list{};
  list.begin[R_KIND_WORLD_RUNS] = runs;
  list.count[R_KIND_WORLD_RUNS] = 3;
  list.worldDepth[0] = depth;
  list.begin[R_KIND_DRAW_SURFS] = typed;
  list.count[R_KIND_DRAW_SURFS] = 1;
  list.begin[R_KIND_RECORDS_6] = subdiv;
  list.count[R_KIND_RECORDS_6] = sizeof(subdiv);
  alignas(16) uint8_t technique[sizeof(GfxTechnique) + sizeof(GfxTechniquePass)] = {};
  reinterpret_cast<GfxTechnique*>(technique)->passCount = 1;
  g_openedTechnique = reinterpret_cast<GfxTechnique*>(technique);
  g_openedPass = &pass;
  openedTypes().clear();
  R_SetSurfaceTechniqueSelector(openBatch);
  const GfxMergeListDraw draw{&list, GfxMergeEnv{nullptr, 0, &frame, nullptr}};
  R_DrawMergedDrawList(GfxDrawContext{source.get(), device.get()}, &draw);
  R_SetSurfaceTechniqueSelector(nullptr);
  EXPECT_EQ(openedTypes(), (std::vector<uint32_t>{1, 1}));
  const ShimD3DFrame f = takeFrame();
  std::vector<std::pair<uint32_t, uint32_t>> drawn;  // first index, indices
  for (const ShimD3DDrawRecord& d : f.draws)
    if (d.kind == SHIM_D3D_DRAW_INDEXED) drawn.emplace_back(d.start, d.count);
  EXPECT_EQ(drawn, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 9}, {9, 9}}));
  indices->Release();
}

}  // namespace
