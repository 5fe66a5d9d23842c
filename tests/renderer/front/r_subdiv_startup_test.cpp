// Subdivision surfaces through the engine's start-up: "map test_level"
// loads the static model whose surface carries a subdivision level, the
// load makes the level's buffers, the cache and the surface's record, and
// every frame the camera draws it its static models request their
// subdivision and queue their static instances in the frame's compute
// list, which the render thread executes before the frame's scene. One
// program per case (ENGINE_CASE): the engine starts once a process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/xmodel.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/back/model/r_subdiv_draw.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"
#include "test_level_content.h"

namespace {

#if ENGINE_CASE == 1
// The records of a kind in a list, newest first.
std::vector<const void*> kindData(const GfxComputeCmdList* list, uint32_t kind) {
  std::vector<const void*> out;
  for (uint32_t r = R_ComputeCmdHead(list, kind); r != R_COMPUTE_CMD_NONE && out.size() < 4096;
       r = R_NextComputeCmd(list, r))
    out.push_back(R_ComputeCmdData(list, r));
  return out;
}
#endif

struct LoadedSurface {
  const XSurface* surface = nullptr;
  const GfxSubdivSurface* record = nullptr;
};

LoadedSurface loadTestLevel() {
  LoadedSurface out;
  Cbuf_ExecuteText(0, 0, "map test_level\n");
  EXPECT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  const GfxWorldFront* world = R_GetWorld();
  if (!world || world->statics.staticModelCount <= uint32_t(TEST_LEVEL_SUBDIV_MODEL_KIND)) return out;
  const XModel* model = world->statics.staticModelInsts[TEST_LEVEL_SUBDIV_MODEL_KIND].model;
  const XSurface* surfs = nullptr;
  if (!model || XModelGetLodSurfaces(model, &surfs, 0) != 1) return out;
  out.surface = surfs;
  out.record = R_FindSubdivSurface(surfs);
  return out;
}

#if ENGINE_CASE == 1
TEST(SubdivStartup, TheLevelsSubdivisionModelGetsItsBuffersAndItsCommandsEachFrame) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const LoadedSurface loaded = loadTestLevel();
    const XSurface* surface = loaded.surface;
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(R_GetSubdivLevelCount(surface), 1u);

    // At load: every buffer the level has data for; it stores no normals.
    for (uint32_t slot = 0; slot < R_SUBDIV_LEVEL_SLOTS; ++slot) {
      void* object = R_GetSubdivLevelObject(surface, 0, GfxSubdivLevelSlot(slot));
      if (slot == R_SUBDIV_SLOT_NORMALS_VIEW)
        EXPECT_EQ(object, nullptr);
      else
        EXPECT_NE(object, nullptr) << "slot " << slot;
    }
    const uint8_t* subdiv = nullptr;
    std::memcpy(&subdiv, reinterpret_cast<const uint8_t*>(surface) + R_SURFACE_SUBDIV_OFFSET, sizeof(subdiv));
    ASSERT_NE(subdiv, nullptr);
    GfxSubdivCacheRecord cache{};
    std::memcpy(&cache, subdiv + R_SUBDIV_CACHE_RECORD_OFFSET, sizeof(cache));
    EXPECT_EQ(cache.size, TEST_LEVEL_SUBDIV_CACHE_BYTES);
    EXPECT_NE(cache.buffer, nullptr);
    EXPECT_NE(cache.view, nullptr);
    // ... and its record for the compute passes and the draws, over those
    // buffers.
    const GfxSubdivSurface* record = loaded.record;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(R_LookupSubdivSurface(surface), record) << "the loader installs the lookup";
    ASSERT_EQ(record->levelCount, 1u);
    EXPECT_EQ(record->levels[0].regularPatchCount, TEST_LEVEL_SUBDIV_PATCHES);
    EXPECT_EQ(record->levels[0].patchViews[0], R_GetSubdivLevelObject(surface, 0, R_SUBDIV_SLOT_PATCH_INDEX_VIEW));
    EXPECT_EQ(record->vertices.buffer, cache.buffer);

    // Each frame: the static models of that model the camera keeps request
    // the whole surface once each, and their instances get factor records
    // placed as the world places them, in the frame's compute list.
    for (int frame = 0; frame < 4; ++frame) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      R_WaitAllWorkerCmds();
      R_SyncRenderThreadFrames();
      const GfxBackEndData* executed = R_GetExecutingFrameData();
      ASSERT_NE(executed, nullptr);
      size_t requests = 0;
      for (const void* d : kindData(&executed->computeCmds, R_COMPUTE_SUBDIV_SURFACE))
        if (static_cast<const GfxSubdivSurfaceCmd*>(d)->surface == record) ++requests;
      EXPECT_GT(requests, 0u) << "frame " << frame;
      size_t instances = 0;
      const GfxWorldFront* world = R_GetWorld();
      for (const void* d : kindData(&executed->computeCmds, R_SubdivLevelKind(0, R_SUBDIV_PASS_TESS_FACTORS))) {
        const auto* c = static_cast<const GfxTessFactorCmd*>(d);
        if (c->surface != record || c->kind != R_TESS_STATIC_MODEL) continue;
        ++instances;
        // Placed as one of the world's instances of the model.
        bool placed = false;
        for (uint32_t i = 0; i < world->statics.staticModelCount; ++i) {
          const GfxStaticModelDrawInst& inst = world->statics.staticModelInsts[i];
          placed = placed || (std::memcmp(inst.origin, c->instance.origin, sizeof(inst.origin)) == 0 &&
                              inst.scale == c->instance.scale);
        }
        EXPECT_TRUE(placed);
      }
      EXPECT_GE(instances, requests) << "frame " << frame;
    }

    // A record given up is left as frames in flight read it, and the frame
    // road decides when a registration may take its slot again: not before
    // two frames have started since.
    R_UnregisterSubdivSurface(surface);
    EXPECT_EQ(record->levels[0].regularPatchCount, TEST_LEVEL_SUBDIV_PATCHES) << "left intact";
    EXPECT_EQ(record->vertices.buffer, cache.buffer);
    const GfxSubdivSurface* during = R_RegisterSubdivSurface(surface);
    ASSERT_NE(during, nullptr);
    EXPECT_NE(during, record) << "no frame has started since it was given up";
    for (int frame = 0; frame < 2; ++frame) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      R_WaitAllWorkerCmds();
    }
    R_UnregisterSubdivSurface(surface);
    EXPECT_EQ(R_RegisterSubdivSurface(surface), record) << "two frame starts later its slot is free again";
    EXPECT_EQ(during->levels[0].regularPatchCount, TEST_LEVEL_SUBDIV_PATCHES) << "the newer one is still guarded";
  });
}
#endif

#if ENGINE_CASE == 2
// The compute shaders of the passes, made on the engine's device (the
// test content has none, and a pass without its shader is left out).
struct TestShaders {
  ID3D11ComputeShader* cs[R_SUBDIV_CS_COUNT] = {};
  GfxComputeShader records[R_SUBDIV_CS_COUNT] = {};
  const GfxComputeShader* table[R_SUBDIV_CS_COUNT] = {};
  void make() {
    ID3D11Device* d = R_GetCreatedDevice();
    ASSERT_NE(d, nullptr);
    for (uint32_t s = 0; s < R_SUBDIV_CS_COUNT; ++s) {
      const char* name = R_SubdivShaderName(s);
      ASSERT_EQ(d->CreateComputeShader(name, std::strlen(name), nullptr, &cs[s]), S_OK);
      records[s] = {name, cs[s]};
      table[s] = &records[s];
    }
    R_SetSubdivShaders(table);
  }
  ~TestShaders() {
    R_SetSubdivShaders(nullptr);
    for (auto*& c : cs)
      if (c) c->Release();
  }
};

// What was bound at each compute dispatch of a presented frame: shader
// resources 0 and 5 by object id.
struct DispatchSeen {
  uint32_t srv0, srv5, groups;
};
std::vector<DispatchSeen> dispatchesOf(const ShimD3DFrame& f) {
  std::vector<DispatchSeen> out;
  uint32_t srv[9] = {};
  for (const ShimD3DCallRecord& c : f.calls) {
    if (c.stage != SHIM_D3D_STAGE_CS && c.op != SHIM_D3D_OP_DISPATCH) continue;
    if (c.op == SHIM_D3D_OP_SET_SHADER_RESOURCE && c.slot < 9) srv[c.slot] = c.object;
    if (c.op == SHIM_D3D_OP_DISPATCH) out.push_back({srv[0], srv[5], c.a});
  }
  return out;
}

TEST(SubdivStartup, AFramesQueuedSubdivisionWorkIsExecutedBeforeItsSceneIsDrawn) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const LoadedSurface loaded = loadTestLevel();
    ASSERT_NE(loaded.record, nullptr);
    TestShaders shaders;
    shaders.make();
    auto* facePointsView = static_cast<IUnknown*>(R_GetSubdivLevelObject(loaded.surface, 0, R_SUBDIV_SLOT_FACE_POINTS_VIEW));
    auto* patchView = static_cast<IUnknown*>(R_GetSubdivLevelObject(loaded.surface, 0, R_SUBDIV_SLOT_PATCH_INDEX_VIEW));
    ASSERT_NE(facePointsView, nullptr);
    ASSERT_NE(patchView, nullptr);
    const uint32_t facePoints = ShimD3D_ObjectId(facePointsView), patches = ShimD3D_ObjectId(patchView);
    const uint32_t executedBefore = R_GetComputeCmdStats().executed;
    const uint64_t firstFrame = ShimD3D_PresentedFrameCount();
    // Frames until two have been presented (a loaded machine presents
    // fewer than it runs).
    for (int frame = 0; frame < 40 && ShimD3D_PresentedFrameCount() < firstFrame + 2; ++frame) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      R_WaitAllWorkerCmds();
      R_SyncRenderThreadFrames();
    }
    EXPECT_GT(R_GetComputeCmdStats().executed, executedBefore);
    // Every frame presented since the shaders came: the whole-surface
    // record's face-point pass over the level's face points (one point, one
    // group) and the static instances' factor passes over its two patches.
    size_t frames = 0;
    for (const ShimD3DFrame& f : ShimD3D_RecentFrames()) {
      if (f.number < firstFrame) continue;
      ++frames;
      size_t facePasses = 0, factorPasses = 0;
      for (const DispatchSeen& d : dispatchesOf(f)) {
        if (d.srv0 == facePoints && d.groups == 1) ++facePasses;
        if (d.srv5 == patches && d.groups == R_ComputeGroups(TEST_LEVEL_SUBDIV_PATCHES)) ++factorPasses;
      }
      EXPECT_GT(facePasses, 0u) << "frame " << f.number;
      EXPECT_GT(factorPasses, 0u) << "frame " << f.number;
    }
    EXPECT_GE(frames, 2u) << "the frames presented";
  });
}
#endif

}  // namespace
