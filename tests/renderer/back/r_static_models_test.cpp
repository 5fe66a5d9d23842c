// Static model drawing on the recording device: layout 0's warning and
// empty batches, probes bound once while they stay, one instanced draw per
// probe run, the precompiled buffer at vertex slot 0 with the slot's
// record cleared, large groups drawn in runs of 128, and the subdivision
// and patch branches' refined levels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_model_instances.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_static_models.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/back/model/r_subdiv_draw.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_warnings.h"
#include "support/renderer/test_render_device.h"

namespace {

// Runs the static model draw entries over hand-built job data and checks the draws and bindings
// that the recording device reports. Batch packs groups and draw records into the byte layout the
// entries read, and MeshRecord supplies the surface they name. The StaticModels fixture installs
// instances, probes, constant buffers and a three-level subdivision surface, and holds the
// graphics lock for the whole case. A case sets the pass layout, calls run, then takeFrame, whose
// present closes the frame so that the next run is counted on its own. Routine traces show the
// binds that lead to no draw.
ID3D11Buffer* makeBuffer(uint32_t bytes, uint32_t bind) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  ID3D11Buffer* buffer = nullptr;
  EXPECT_EQ(R_GetCreatedDevice()->CreateBuffer(&desc, nullptr, &buffer), S_OK);
  return buffer;
}

// A model surface record as the model's surface array holds it: the
// fields drawing reads at their places.
struct MeshRecord {
  // Aligned to 8 because the bytes are read in place as a structure that holds pointers.
  alignas(8) uint8_t bytes[R_XSURFACE_BYTES]{};
  GfxXSurfaceHead& head() { return *reinterpret_cast<GfxXSurfaceHead*>(bytes); }
  const XSurface* surface() const { return reinterpret_cast<const XSurface*>(bytes); }
};

// The job's model records with group records, and a batch of records
// naming them.
struct Batch {
  // Kept in 32-bit words because a group is named by the word it starts at.
  std::vector<uint32_t> data;
  std::vector<uint8_t> records;
  // A group of surface `surface` of `surfaces` with these instances (and,
  // for the subdivision records, their level-of-detail bytes and the
  // surface's patch-data base).
  uint16_t group(const XSurface* surfaces, uint32_t surface, const std::vector<uint16_t>& instances,
                 const std::vector<uint8_t>& lods = {}, uint32_t patchBase = 0) {
    const size_t at = data.size();
    // A group is the surface array's pointer, a 16-bit count, two bytes and then one level byte
    // for each instance, and a 32-bit patch base for each surface up to this one. Three instances
    // of surface 0 take 8 + 2 + 9 + 4 = 23 bytes with 8-byte pointers, which the next line turns
    // into 7 words.
    const size_t bytes = sizeof(void*) + 2 + instances.size() * 3 + 4 * (surface + 1);
    // The new words are zero, so a group given no level bytes asks for level 0. The resize may
    // move the storage, so the pointer is taken after it.
    data.resize(at + (bytes + 3) / 4 + 1, 0);
    uint8_t* p = reinterpret_cast<uint8_t*>(&data[at]);
    std::memcpy(p, &surfaces, sizeof(surfaces));
    const uint16_t count = uint16_t(instances.size());
    std::memcpy(p + sizeof(void*), &count, 2);
    std::memcpy(p + sizeof(void*) + 2, instances.data(), instances.size() * 2);
    uint8_t* lodBytes = p + sizeof(void*) + 2 + instances.size() * 2;
    if (!lods.empty()) std::memcpy(lodBytes, lods.data(), lods.size());
    // The patch bases follow an odd or even number of level bytes and can be unaligned, hence the
    // memcpy. With three instances, surface 0's base is at byte 19.
    std::memcpy(lodBytes + instances.size() + 4 * surface, &patchBase, 4);
    // The low 4 bits hold the surface and the upper 12 the start word, so a group of surface 0 at
    // word 7 becomes 0x70. Surfaces above 15 or starts above 4095 do not fit.
    return uint16_t(surface | at << 4);
  }
  void record(const std::vector<uint16_t>& groups) {
    // The header stores the number of groups less one from bit 39 up, so a record needs at least
    // one group; an empty list would wrap around.
    const uint64_t w = uint64_t(groups.size() - 1) << 39;
    const size_t at = records.size();
    // Records are packed back to back: 8 header bytes and 2 for each group, so three groups take
    // 14 bytes and the next header may be unaligned.
    records.resize(at + 8 + 2 * groups.size());
    std::memcpy(&records[at], &w, 8);
    std::memcpy(&records[at + 8], groups.data(), 2 * groups.size());
  }
  GfxMergeFrame frame() const {
    GfxMergeFrame f{};
    // Points into the batch's own vector, so adding another group can leave an earlier frame with
    // a stale pointer.
    f.staticModelRecords = data.data();
    f.staticModelRecordWords = uint32_t(data.size());
    return f;
  }
};

class StaticModels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    // Held until TearDown, because the fixture's record uses the immediate context throughout the
    // case.
    R_LockGfxContext();
    context = R_GetCreatedContext();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    device->context = context;
    R_ResetDeviceState(device.get());
    // Set after the reset so that it lasts; the patch cases check that this topology is back once
    // they have drawn.
    R_SetPrimitiveTopology(device.get(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device->pass = &pass;
    device->technique = nullptr;
    mesh.head().indexBuffer = makeBuffer(1024, D3D11_BIND_INDEX_BUFFER);
    mesh.head().vertexBuffer = makeBuffer(1024, D3D11_BIND_VERTEX_BUFFER);
    mesh.head().triCount = 5;
    const GfxImage& target = *R_GetRenderTarget(R_RENDERTARGET_SCENE)->image;
    // The three probes share the scene target's texture, but each has a view of its own, so the
    // checks can tell which one was bound. TearDown therefore releases only the views.
    for (int i = 0; i < 3; ++i) {
      probes[i] = target;
      ASSERT_EQ(R_GetCreatedDevice()->CreateShaderResourceView(target.texture, nullptr, &probes[i].view), S_OK);
      probePointers[i] = &probes[i];
    }
    textures.reflectionProbes = probePointers;
    textures.reflectionProbeCount = 3;
    R_SetWorldTextures(&textures);
    instances.resize(400);
    constantsA.resize(400);
    constantsB.resize(400);
    // Each instance starts with probe 1; cases that need a change of probe overwrite single
    // entries.
    for (size_t i = 0; i < 400; ++i) {
      instances[i] = GfxStaticModelInstance{};
      instances[i].scale = 1.0f;
      instances[i].probe = 1;
    }
    bufferA = makeBuffer(256, D3D11_BIND_CONSTANT_BUFFER);
    bufferB = makeBuffer(256, D3D11_BIND_CONSTANT_BUFFER);
    // All instances share the same two buffers, so a case that has to tell instances apart swaps
    // one entry.
    for (size_t i = 0; i < 400; ++i) constantsA[i] = bufferA, constantsB[i] = bufferB;
    install();
    // The mesh's subdivision data: three levels, their refined quads,
    // regular patches (none at level 1) and output vertices.
    const uint32_t quads[3] = {4, 16, 64}, patches[3] = {2, 0, 8}, outputs[3] = {9, 25, 81};
    uint32_t offset = 0;
    for (uint32_t l = 0; l < 3; ++l) {
      GfxSubdivLevel& level = subdivLevels[l];
      level = GfxSubdivLevel{};
      level.quadCount = quads[l];
      level.regularPatchCount = patches[l];
      level.outputVertexCount = outputs[l];
      // Each level's vertices follow those of the levels before it, which gives the offsets 0, 9
      // and 34.
      level.outputVertexOffset = offset;
      offset += outputs[l];
      level.triangleIndexBuffer = makeBuffer(1024, D3D11_BIND_INDEX_BUFFER);
      level.patchIndexBuffer = makeBuffer(1024, D3D11_BIND_INDEX_BUFFER);
    }
    subdiv = GfxSubdivSurface{};
    subdiv.baseVertexCount = 4;
    subdiv.levelCount = 3;
    subdiv.levels = subdivLevels;
    subdiv.vertices.inUse = 1;
    subdiv.vertices.buffer = makeBuffer(65536, D3D11_BIND_VERTEX_BUFFER);
    t_subdiv = &subdiv;
    t_subdivMesh = mesh.surface();
    // The lambda captures nothing, so it reaches the fixture's surface through the two static
    // pointers. Any surface other than the fixture's mesh has no subdivision data.
    R_SetSubdivSurfaceLookup([](const XSurface* s) -> const GfxSubdivSurface* {
      return s == t_subdivMesh ? t_subdiv : nullptr;
    });
    // The level-of-detail byte chooses the level.
    const GfxSubdivSettings settings{R_ADAPTIVE_SUBDIV_TAGGED, 3, 1.0f, 1.0f};
    R_SetSubdivSettings(&settings);
    // Closes the frame that holds the setup calls, so the first frame a case takes has only its
    // own.
    takeFrame();
  }
  void TearDown() override {
    // The lookup goes first, so that it no longer hands out levels whose buffers are released
    // next.
    R_SetSubdivSurfaceLookup(nullptr);
    R_SetSubdivSettings(nullptr);
    for (GfxSubdivLevel& l : subdivLevels)
      for (ID3D11Buffer* b : {l.triangleIndexBuffer, l.patchIndexBuffer}) b->Release();
    subdiv.vertices.buffer->Release();
    // Takes away the installed pointers before the constant buffers they lead to are released.
    R_SetStaticModelDrawData(nullptr);
    R_SetWorldTextures(nullptr);
    R_ResetDeviceState(device.get());
    for (GfxImage& p : probes) p.view->Release();
    for (ID3D11Buffer* b : {mesh.head().indexBuffer, mesh.head().vertexBuffer, bufferA, bufferB}) b->Release();
    takeFrame();
    R_UnlockGfxContext();
    TestStopRenderDevice();
  }
  void install() {
    // Hands over pointers into the vectors, so these must not be resized while the data is
    // installed; changing their elements is fine.
    const GfxStaticModelDrawData data{instances.data(), nullptr, uint32_t(instances.size()), constantsA.data(),
                                      constantsB.data(), nullptr};
    R_SetStaticModelDrawData(&data);
  }
  ShimD3DFrame takeFrame() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame frame;
    EXPECT_TRUE(ShimD3D_LastFrame(&frame));
    return frame;
  }
  // The default stage 0xFF and slot 0xFFFFFFFF match any stage and any slot.
  static size_t count(const ShimD3DFrame& f, ShimD3DOp op, uint8_t stage = 0xFF, uint32_t slot = 0xFFFFFFFFu) {
    size_t n = 0;
    for (const ShimD3DCallRecord& c : f.calls)
      if (c.op == op && (stage == 0xFF || c.stage == stage) && (slot == 0xFFFFFFFFu || c.slot == slot)) ++n;
    return n;
  }
  using Entry = void (*)(GfxDrawContext, const GfxMergeFrame*, const uint8_t*, const uint8_t*);
  void run(Entry entry, const Batch& b) {
    const GfxMergeFrame f = b.frame();
    // The entry gets the records as a begin and end pointer; the merge frame is a local and lasts
    // only for this call.
    entry(GfxDrawContext{source.get(), device.get()}, &f, b.records.data(), b.records.data() + b.records.size());
  }
  // One group of the listed instances.
  Batch oneGroup(const std::vector<uint16_t>& list) {
    Batch b;
    b.record({b.group(mesh.surface(), 0, list)});
    return b;
  }

  ID3D11DeviceContext* context = nullptr;
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
  GfxTechniquePass pass{};
  MeshRecord mesh{};
  GfxImage probes[3]{};
  GfxImage* probePointers[3]{};
  GfxWorldTextures textures{};
  std::vector<GfxStaticModelInstance> instances;
  std::vector<ID3D11Buffer*> constantsA, constantsB;
  ID3D11Buffer* bufferA = nullptr;
  ID3D11Buffer* bufferB = nullptr;
  GfxSubdivLevel subdivLevels[3]{};
  GfxSubdivSurface subdiv{};
  static inline const GfxSubdivSurface* t_subdiv = nullptr;
  static inline const XSurface* t_subdivMesh = nullptr;
};

TEST_F(StaticModels, LayoutZeroWarnsAndTheInstancedAndPlainBranchesDrawNothing) {
  pass.perObjectLayout = 0;
  const Batch b = oneGroup({0, 1, 2});
  for (Entry entry : {R_DrawStaticModels, R_DrawStaticModelsLit, R_DrawStaticModelsInstanced,
                      R_DrawStaticModelsInstancedLit}) {
    // Clears the warning times so that the warning printed for one entry cannot hold back the next
    // one's.
    R_ClearWarningTimes();
    device->techniqueType = 13;
    testing::internal::CaptureStdout();
    run(entry, b);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Invalid or unassigned pre-compiled material index for staticmodel"), std::string::npos)
        << printed;
    EXPECT_TRUE(takeFrame().draws.empty());
    // Technique type 55 draws nothing either, without the warning.
    R_ClearWarningTimes();
    // The times were cleared again just above, so the silence checked here comes from the
    // technique type and not from a recent warning.
    device->techniqueType = R_TECHNIQUE_TYPE_NO_LAYOUT_WARNING;
    testing::internal::CaptureStdout();
    run(entry, b);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("staticmodel"), std::string::npos) << printed;
    EXPECT_TRUE(takeFrame().draws.empty());
  }
  EXPECT_NE(R_GetWarningFormat(R_WARN_SMODEL_LAYOUT), nullptr);
  EXPECT_NE(std::strstr(R_GetWarningFormat(R_WARN_SMODEL_LAYOUT), "pre-compiled material index for staticmodel"),
            nullptr);
}

TEST_F(StaticModels, APlainGroupDrawsEachInstanceWithItsBufferAndLeavesSlotZeroUnrecorded) {
  pass.perObjectLayout = 1;
  pass.customSamplerFlags = R_CUSTOM_SAMPLER_PROBE;
  // The list 3, 7, 4 now has the probes 1, 1, 2, which makes one change of probe within the group.
  instances[4].probe = 2;
  // The record claims buffer B while the draws bind each instance's own buffer at the same slot.
  // The entry must leave the record null, or a later bind of B could be skipped as already done.
  device->categories[R_ARGS_PER_PRIM].vertexPixelBuffer = bufferB;
  run(R_DrawStaticModelsLit, oneGroup({3, 7, 4}));
  const ShimD3DFrame f = takeFrame();
  ASSERT_EQ(f.draws.size(), 3u);
  for (const ShimD3DDrawRecord& d : f.draws) {
    EXPECT_EQ(d.kind, SHIM_D3D_DRAW_INDEXED);
    // Three indices for each of the mesh's five triangles.
    EXPECT_EQ(d.count, 15u);
    EXPECT_EQ(d.start, 0u);
  }
  // Three binds although all three instances use buffer A: the bind is made for each instance,
  // even when the buffer is the same.
  EXPECT_EQ(count(f, SHIM_D3D_OP_SET_CONSTANT_BUFFER, SHIM_D3D_STAGE_VS, 0), 3u);
  EXPECT_EQ(device->categories[R_ARGS_PER_PRIM].vertexPixelBuffer, nullptr);
  // Instances 3 and 7 share probe 1: bound once; instance 4's probe 2 once.
  EXPECT_EQ(count(f, SHIM_D3D_OP_SET_SHADER_RESOURCE, SHIM_D3D_STAGE_PS), 2u);
  EXPECT_EQ(device->psTextures[1], probes[2].view);
  // The lit entry cleared the per-primitive keys of registers 0-7.
  for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(device->categories[R_ARGS_PER_PRIM].cacheKeys[r], 0u) << r;
  // The unlit entry binds no probe.
  run(R_DrawStaticModels, oneGroup({4, 3}));
  // Going from instance 4 to instance 3 would need a change from probe 2 to probe 1, so a count of
  // 0 shows that this entry leaves probes alone.
  EXPECT_EQ(count(takeFrame(), SHIM_D3D_OP_SET_SHADER_RESOURCE, SHIM_D3D_STAGE_PS), 0u);
}

TEST_F(StaticModels, InstancedProbeRunsDrawOncePerRunOfEqualProbes) {
  pass.perObjectLayout = 1;
  pass.customSamplerFlags = R_CUSTOM_SAMPLER_PROBE;
  // Entry k of probes goes to instance k, and the list keeps that order. Only neighbours are
  // joined: 1, 1, 2, 2, 2 gives draws of 2 and 3 instances, while 1, 2, 1, 2 is not sorted and
  // gives four.
  const struct {
    std::vector<uint8_t> probes;
    std::vector<uint32_t> draws;  // instances per draw
  } cases[] = {
      {{1, 2, 1, 2}, {1, 1, 1, 1}},  // alternating: one draw each
      {{1, 1, 2, 2, 2}, {2, 3}},
      {{0, 0, 0}, {3}},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> list;
    for (size_t k = 0; k < c.probes.size(); ++k) {
      instances[k].probe = c.probes[k];
      list.push_back(uint16_t(k));
    }
    run(R_DrawStaticModelsInstancedLit, oneGroup(list));
    const ShimD3DFrame f = takeFrame();
    ASSERT_EQ(f.draws.size(), c.draws.size());
    for (size_t k = 0; k < c.draws.size(); ++k) {
      EXPECT_EQ(f.draws[k].kind, SHIM_D3D_DRAW_INDEXED_INSTANCED);
      EXPECT_EQ(f.draws[k].instances, c.draws[k]) << k;
    }
  }
  // Unlit: no probe runs, one draw.
  run(R_DrawStaticModelsInstanced, oneGroup({0, 1, 2, 3}));
  // Instance 3 still has probe 2 from the second case while 0 to 2 have probe 0, so splitting by
  // probe would have given two draws.
  EXPECT_EQ(takeFrame().draws.size(), 1u);
}

TEST_F(StaticModels, AGroupLargerThanTheInstanceBuffersDrawsInRunsOf128) {
  std::vector<uint16_t> list(300);
  for (size_t k = 0; k < list.size(); ++k) list[k] = uint16_t(k);
  for (uint8_t layout : {1, 2, 3}) {
    pass.perObjectLayout = layout;
    run(R_DrawStaticModelsInstanced, oneGroup(list));
    const ShimD3DFrame f = takeFrame();
    // 300 instances split into 128, 128 and the remaining 44.
    ASSERT_EQ(f.draws.size(), 3u) << int(layout);
    EXPECT_EQ(f.draws[0].instances, 128u);
    EXPECT_EQ(f.draws[1].instances, 128u);
    EXPECT_EQ(f.draws[2].instances, 44u);
    // Buffer B is written for the layouts that use it.
    EXPECT_EQ(count(f, SHIM_D3D_OP_MAP), layout == 2 ? 3u : 6u) << int(layout);
  }
}

TEST_F(StaticModels, GroupsOfARecordAndBadGroupWordsAreRead) {
  pass.perObjectLayout = 2;
  Batch b;
  const uint16_t g1 = b.group(mesh.surface(), 0, {1, 2});
  const uint16_t g2 = b.group(mesh.surface(), 0, {3});
  // The word 0xFFF0 means surface 0 at word 4095, while the two groups fill only 12 words. The bad
  // word must be passed over without stopping the walk.
  b.record({g1, g2, uint16_t(0xFFF0)});  // the third lies past the data
  b.record({g2});
  run(R_DrawStaticModelsInstanced, b);
  const ShimD3DFrame f = takeFrame();
  // Two draws come from the first record and one from the second, which names the same group
  // again; a group can be used by more than one record.
  ASSERT_EQ(f.draws.size(), 3u);
  EXPECT_EQ(f.draws[0].instances, 2u);
  EXPECT_EQ(f.draws[1].instances, 1u);
}

TEST_F(StaticModels, TheTransformRowsAndTheObjectMatrix) {
  GfxStaticModelInstance m{};
  m.origin[0] = 10, m.origin[1] = 20, m.origin[2] = 30;
  // A quarter turn, so that swapped rows and columns or a lost sign would change the result.
  const float axes[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  std::memcpy(m.axes, axes, sizeof(axes));
  m.scale = 2.0f;
  float t[16];
  R_StaticModelTransform(m, t);
  // Each row takes one component of the three axes times the scale, then that component of the
  // origin. Row 0 is 2 * (0, -1, 0) followed by 10.
  const float rows[16] = {0, -2, 0, 10, 2, 0, 0, 20, 0, 0, 2, 30, 0, 0, 0, 1};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(t[k], rows[k]) << k;
  R_SetStaticModelObjectMatrix(source.get(), m);
  const float* w = R_GetWorldMatrixForWrite(source.get());
  // The transpose of the rows above: the scaled axes lie along the rows and the origin is at
  // elements 12 to 14.
  const float world[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(w[k], world[k]) << k;
}

TEST_F(StaticModels, TheWorldsReleaseFreesOnlyTheVertexColoursInstancesOwn) {
  std::vector<GfxStaticModelInstance> list(3);
  std::vector<GfxStaticModelInstanceLighting> lighting(3);
  for (uint32_t i = 0; i < 3; ++i) lighting[i].vertexColors = makeBuffer(64, D3D11_BIND_VERTEX_BUFFER);
  // Entries 0 and 2 carry the vertex colour flag and entry 1 does not, although all three have a
  // buffer. The extra lightmap flag on entry 2 must not hinder the release.
  list[0].lightingFlags = R_SMODEL_FLAG_VERTEX_COLORS;
  list[2].lightingFlags = R_SMODEL_FLAG_VERTEX_COLORS | R_SMODEL_FLAG_LIGHTMAP;
  ID3D11Buffer* kept = lighting[1].vertexColors;
  R_ReleaseWorldGpuResources(list.data(), lighting.data(), 3);
  EXPECT_EQ(lighting[0].vertexColors, nullptr);
  EXPECT_EQ(lighting[1].vertexColors, kept);
  EXPECT_EQ(lighting[2].vertexColors, nullptr);
  // The call left this buffer alone, so the test gives back its own reference.
  kept->Release();
  // Twice is harmless.
  R_ReleaseWorldGpuResources(list.data(), lighting.data(), 3);
}

}  // namespace

namespace {

// Collects traced routine calls in static storage, because the trace hook takes a plain function
// with no context. The log lasts across cases, so each case that uses it clears it first.
struct BindLog {
  static std::vector<GfxRoutineDraw>& draws() {
    static std::vector<GfxRoutineDraw> d;
    return d;
  }
  static void record(const GfxRoutineDraw& d) { draws().push_back(d); }
  // Counts by the text of the routine name, so equal names match whatever pointer they come from.
  static size_t named(const char* name) {
    size_t n = 0;
    for (const GfxRoutineDraw& d : draws()) n += std::strcmp(d.routine, name) == 0 ? 1 : 0;
    return n;
  }
};

TEST_F(StaticModels, SubdivisionAndPatchBranchesFallBackPerInstanceAtLayoutZero) {
  BindLog::draws().clear();
  R_SetRoutineDrawTrace(BindLog::record);
  pass.perObjectLayout = 0;
  // Gives instance 2, the last in the first list, a position that can be recognised in the world
  // matrix afterwards.
  instances[2].origin[0] = 64.0f;
  // Unlit subdivision entries of technique type 53: the fallback, silently.
  device->techniqueType = 53;
  testing::internal::CaptureStdout();
  run(R_DrawSubdivStaticModels, oneGroup({1, 2}));
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("staticmodel"), std::string::npos) << printed;
  EXPECT_EQ(BindLog::named("subdiv level bind"), 2u) << "one level a instance";
  // The last instance's world matrix was written.
  EXPECT_EQ(R_GetWorldMatrixForWrite(source.get())[12], 64.0f);
  // Lit patches of another type warn and still draw through the fallback:
  // one level bind a level up to the instance's level of detail.
  R_ClearWarningTimes();
  device->techniqueType = 13;
  testing::internal::CaptureStdout();
  run(R_DrawPatchStaticModelsLit, oneGroup({1, 2, 3}));
  printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("staticmodel"), std::string::npos) << printed;
  // No level bytes were given, so each of the three instances stops at level 0 and binds once. The
  // log was not cleared between the runs, but the subdivision binds have another name and do not
  // mix in.
  EXPECT_EQ(BindLog::named("patch level bind"), 3u);
  EXPECT_EQ(BindLog::named("static model lighting"), 3u);
  EXPECT_EQ(device->topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
  R_SetRoutineDrawTrace(nullptr);
  takeFrame();
}

}  // namespace

namespace {

// The draws a frame issued, with what was bound for each.
std::vector<std::pair<ShimD3DDrawRecord, ShimD3DPipelineState>> drawsOf(const ShimD3DFrame& f) {
  std::vector<std::pair<ShimD3DDrawRecord, ShimD3DPipelineState>> out;
  // The index k picks both the draw and its state, so each pair describes the same draw.
  for (size_t k = 0; k < f.draws.size(); ++k) {
    ShimD3DPipelineState state{};
    EXPECT_TRUE(ShimD3D_DrawState(f, uint32_t(k), &state));
    out.emplace_back(f.draws[k], state);
  }
  return out;
}

// Each instance draws the refined output of the last level its byte
// chooses: that level's triangles from its own index buffer, positions and
// attributes from the level's output vertices, its own constants at
// vertex slot 0.
TEST_F(StaticModels, TheSubdivisionBranchDrawsEachInstancesRefinedLevel) {
  pass.perObjectLayout = 1;
  device->techniqueType = 0;
  // Gives instance 4 a buffer of its own, so the slot 0 check below can tell whether constants
  // follow the instance.
  constantsA[4] = bufferB;
  Batch b;
  // Level bytes 0, 1 and 7 for instances 3, 4 and 5.
  b.record({b.group(mesh.surface(), 0, {3, 4, 5}, {0, 1, 7})});
  run(R_DrawSubdivStaticModels, b);
  const auto draws = drawsOf(takeFrame());
  ASSERT_EQ(draws.size(), 3u);
  const uint32_t a = R_SubdivAttributeSize(&subdiv, 0);
  // Byte 7 asks past the last level: the last level is drawn.
  const uint32_t levelOf[3] = {0, 1, 2};
  for (uint32_t k = 0; k < 3; ++k) {
    const auto& [d, state] = draws[k];
    const GfxSubdivLevel& level = subdivLevels[levelOf[k]];
    EXPECT_EQ(d.kind, SHIM_D3D_DRAW_INDEXED) << k;
    // Each quad is two triangles, so levels 0, 1 and 2 draw 24, 96 and 384 indices.
    EXPECT_EQ(d.count, 6u * level.quadCount) << k;
    EXPECT_EQ(d.start, 0u) << k;
    EXPECT_EQ(state.indexBuffer, ShimD3D_ObjectId(level.triangleIndexBuffer)) << k;
    // A level's block holds 16-byte positions and then its attributes of a bytes each, and the
    // blocks follow one another. Level 1 therefore starts at 9 * (a + 16), and its attributes
    // begin 16 * 25 = 400 bytes later.
    const uint32_t positions = level.outputVertexOffset * (a + 16);
    EXPECT_EQ(state.vertexBuffers[0].buffer, ShimD3D_ObjectId(subdiv.vertices.buffer)) << k;
    EXPECT_EQ(state.vertexBuffers[0].offset, positions) << k;
    EXPECT_EQ(state.vertexBuffers[0].stride, 16u) << k;
    EXPECT_EQ(state.vertexBuffers[1].offset, positions + 16 * level.outputVertexCount) << k;
    EXPECT_EQ(state.vertexBuffers[1].stride, a) << k;
    EXPECT_EQ(state.stages[SHIM_D3D_STAGE_VS].constantBuffers[0], ShimD3D_ObjectId(k == 1 ? bufferB : bufferA)) << k;
  }
}

// The patch branch draws, for each instance, every level up to its own
// that has regular patches, as 16-point patches from the level's patch
// index buffer; the patch-data base runs on by four a drawn patch, and a
// level without patches is bound for nothing and leaves it.
TEST_F(StaticModels, ThePatchBranchDrawsEveryLevelWithPatchesFromTheRunningBase) {
  pass.perObjectLayout = 1;
  device->techniqueType = 0;
  BindLog::draws().clear();
  R_SetRoutineDrawTrace(BindLog::record);
  Batch b;
  // Instance 6 asks for level 2 and instance 7 for level 0, both with the patch base 100.
  b.record({b.group(mesh.surface(), 0, {6, 7}, {2, 0}, 100)});
  run(R_DrawPatchStaticModels, b);
  R_SetRoutineDrawTrace(nullptr);
  // For this routine the trace carries the level in primCount and the patch base in baseIndex.
  std::vector<std::pair<uint32_t, uint32_t>> binds;  // level, patch base
  for (const GfxRoutineDraw& d : BindLog::draws())
    if (std::strcmp(d.routine, "patch level bind") == 0) binds.emplace_back(d.primCount, d.baseIndex);
  // Instance 6 to level 2, instance 7 at level 0 alone; each from the
  // group's base.
  EXPECT_EQ(binds, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 100}, {1, 108}, {2, 108}, {0, 100}}));
  const ShimD3DFrame f = takeFrame();
  const auto draws = drawsOf(f);
  // Four binds but three draws, since level 1 has no regular patches.
  ASSERT_EQ(draws.size(), 3u);
  ASSERT_NE(R_GetSubdivPatchConstantBuffer(), nullptr);
  const uint32_t levelOf[3] = {0, 2, 0};
  for (uint32_t k = 0; k < 3; ++k) {
    const auto& [d, state] = draws[k];
    const GfxSubdivLevel& level = subdivLevels[levelOf[k]];
    EXPECT_EQ(state.topology, D3D11_PRIMITIVE_TOPOLOGY_16_CONTROL_POINT_PATCHLIST) << k;
    // Gives 32 indices for level 0's 2 patches and 128 for level 2's 8.
    EXPECT_EQ(d.count, 16u * level.regularPatchCount) << k;
    EXPECT_EQ(state.indexBuffer, ShimD3D_ObjectId(level.patchIndexBuffer)) << k;
    // In this branch the instance's constants are checked at slot 0 of the hull stage, next to the
    // patch constants in their own slot.
    EXPECT_EQ(state.stages[SHIM_D3D_STAGE_HS].constantBuffers[0], ShimD3D_ObjectId(bufferA)) << k;
    EXPECT_EQ(state.stages[SHIM_D3D_STAGE_HS].constantBuffers[R_SUBDIV_PATCH_CONSTANTS_SLOT],
              ShimD3D_ObjectId(R_GetSubdivPatchConstantBuffer()))
        << k;
  }
  EXPECT_EQ(device->topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
}

// A model surface without subdivision data draws nothing in either branch.
TEST_F(StaticModels, ASurfaceWithoutSubdivisionDataDrawsNothingInTheSubdivisionBranches) {
  pass.perObjectLayout = 1;
  device->techniqueType = 0;
  // The mesh itself stays valid and the layout is 1, so the absent subdivision data is what keeps
  // both entries from drawing.
  R_SetSubdivSurfaceLookup(nullptr);
  Batch b;
  b.record({b.group(mesh.surface(), 0, {1, 2}, {1, 1})});
  run(R_DrawSubdivStaticModels, b);
  run(R_DrawPatchStaticModels, b);
  EXPECT_TRUE(takeFrame().draws.empty());
}

}  // namespace
