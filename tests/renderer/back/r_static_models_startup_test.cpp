// The map's static models through the engine's own frames: on "map
// test_level" the world's load installs one drawing instance a static
// model with its precompiled constant buffers; each frame record keeps its
// own camera streams and model records, whose group records name model
// surfaces with their meshes; the list passes hand the camera's plain
// streams to the merge, and every listed instance of the drawn model is
// one indexed draw of its whole mesh with its own buffer at vertex slot 0.
// The world's clearing at shutdown takes the drawing data away.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_model_instances.h"
#include "renderer/back/draw/r_static_models.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "support/renderer/test_surface_mesh.h"
#include "test_level_content.h"

namespace {


// A listed instance: its static model and the model surface it draws.
struct Listing {
  const uint8_t* records;
  std::map<uint32_t, TestSurfaceMesh>* surfaceOf;
};

void visitGroup(void* context, StaticModelKey, const uint16_t* entries, uint32_t count) {
  Listing& l = *static_cast<Listing*>(context);
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* record = l.records + 4u * (entries[k] >> 4);
    const XSurface* surfaces = nullptr;
    std::memcpy(&surfaces, record, sizeof(surfaces));
    uint16_t n = 0;
    std::memcpy(&n, record + 8, 2);
    for (uint16_t i = 0; i < n; ++i) {
      uint16_t model = 0;
      std::memcpy(&model, record + 10 + 2 * i, 2);
      (*l.surfaceOf)[model] = TestSurface_Mesh(R_SurfaceAt(surfaces, entries[k] & 0xF));
    }
  }
}

// The instances of model `kind` in the plain streams of a record's camera
// lists (view 0), with their surfaces.
std::map<uint32_t, TestSurfaceMesh> listedOf(uint32_t record, int32_t kind) {
  std::map<uint32_t, TestSurfaceMesh> all, out;
  for (const int32_t list : {R_LIST_CAMERA_SUN, R_LIST_CAMERA}) {
    const StaticModelViewList* view = R_GetFrameStaticModelViewList(record, 0, list);
    if (!view) continue;
    const StaticModelStreamDesc& d = view->modes[0];
    if (d.bytes == 0) continue;
    Listing l{static_cast<const uint8_t*>(d.recordPool), &all};
    uint32_t bad = 0;
    EXPECT_TRUE(R_WalkStaticModelStream(d.stream, d.bytes, visitGroup, &l, &bad)) << "list " << list << " at " << bad;
  }
  for (const auto& [m, s] : all)
    if (int32_t(m) % TEST_LEVEL_WORLD_STATIC_MODEL_KINDS == kind && m != uint32_t(TEST_LEVEL_REACTIVE_BUSH))
      out[m] = s;
  return out;
}

TEST(StaticModelsStartup, TheCamerasStaticModelsAreEachDrawnWithTheirOwnConstants) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // Model 0 carries subdivision data: without subdivision its static
    // models are listed in the plain streams too.
    Dvar_SetBoolByName("r_subdiv", false);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 3; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    // The world's load installed an instance a static model, its sets A
    // and B the static models' precompiled constant buffers.
    const GfxStaticModelDrawData* data = R_GetStaticModelDrawData();
    ASSERT_EQ(data->instanceCount, uint32_t(TEST_LEVEL_WORLD_STATIC_MODELS));
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    for (uint32_t i = 0; i < data->instanceCount; ++i) {
      ASSERT_NE(data->constantsA[i], nullptr) << i;
      EXPECT_EQ(data->constantsA[i], R_GetStaticModelConstantBuffer(i, 0)) << i;
      EXPECT_EQ(data->constantsB[i], R_GetStaticModelConstantBuffer(i, 1)) << i;
      EXPECT_EQ(std::memcmp(data->instances[i].origin, world->statics.staticModelInsts[i].origin, 12), 0) << i;
      EXPECT_EQ(data->instances[i].scale, world->statics.staticModelInsts[i].scale) << i;
    }

    for (int i = 0; i < 4; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_SyncRenderThread();
    R_WaitAllWorkerCmds();
    // Each frame record keeps its own camera streams and model records: the
    // backend reads one record's while the jobs write the other's. Both
    // list the level's static models of every kind in view, each naming a
    // model surface whose mesh the drawing binds.
    const void* pools[2] = {nullptr, nullptr};
    for (uint32_t record = 0; record < 2; ++record) {
      size_t listed = 0;
      for (int32_t kind = 0; kind < TEST_LEVEL_WORLD_STATIC_MODEL_KINDS; ++kind)
        for (const auto& [m, s] : listedOf(record, kind)) {
          ASSERT_LT(m, data->instanceCount);
          EXPECT_NE(s.indexBuffer, nullptr) << "static model " << m;
          EXPECT_NE(s.vertexBuffer, nullptr) << "static model " << m;
          EXPECT_GT(s.triCount, 0u) << "static model " << m;
          ++listed;
        }
      EXPECT_GT(listed, 0u) << "record " << record;
      pools[record] = R_GetFrameStaticModelViewList(record, 0, R_LIST_CAMERA_SUN)->modes[0].recordPool;
    }
    EXPECT_NE(pools[0], pools[1]) << "the records share their model records";

    // The drawn model's instances of both records' plain streams.
    const auto listed0 = listedOf(0, TEST_LEVEL_DRAWN_STATIC_MODEL_KIND);
    const auto listed1 = listedOf(1, TEST_LEVEL_DRAWN_STATIC_MODEL_KIND);
    ASSERT_FALSE(listed0.empty());
    ASSERT_FALSE(listed1.empty());
    std::map<uint32_t, TestSurfaceMesh> listed = listed0;
    listed.insert(listed1.begin(), listed1.end());
    // The last frame's indexed draws with an instance's buffer at vertex
    // slot 0: each a listed instance's, from its own mesh, the whole
    // surface (the plain branch at layout 1).
    std::map<uint32_t, uint32_t> instanceOfBuffer;
    for (uint32_t i = 0; i < data->instanceCount; ++i) instanceOfBuffer[ShimD3D_ObjectId(data->constantsA[i])] = i;
    const std::vector<ShimD3DFrame> frames = ShimD3D_RecentFrames();
    ASSERT_FALSE(frames.empty());
    const ShimD3DFrame& last = frames.back();
    std::set<uint32_t> drawn;
    for (size_t k = 0; k < last.draws.size(); ++k) {
      const ShimD3DDrawRecord& d = last.draws[k];
      if (d.kind != SHIM_D3D_DRAW_INDEXED || d.dropped) continue;
      ShimD3DPipelineState state{};
      ASSERT_TRUE(ShimD3D_DrawState(last, uint32_t(k), &state));
      const auto it = instanceOfBuffer.find(state.stages[SHIM_D3D_STAGE_VS].constantBuffers[0]);
      if (it == instanceOfBuffer.end()) continue;
      const uint32_t i = it->second;
      const auto l = listed.find(i);
      ASSERT_NE(l, listed.end()) << "static model " << i << " drawn without being listed";
      const TestSurfaceMesh& s = l->second;
      EXPECT_EQ(d.count, 3u * s.triCount) << i;
      EXPECT_EQ(d.start, 0u) << i;
      EXPECT_EQ(d.baseVertex, 0) << i;
      EXPECT_EQ(state.indexBuffer, ShimD3D_ObjectId(s.indexBuffer)) << i;
      EXPECT_EQ(state.indexFormat, DXGI_FORMAT_R16_UINT) << i;
      EXPECT_EQ(state.vertexBuffers[0].buffer, ShimD3D_ObjectId(s.vertexBuffer)) << i;
      EXPECT_EQ(state.vertexBuffers[0].stride, 32u) << i;
      drawn.insert(i);
    }
    ASSERT_FALSE(drawn.empty()) << "the backend drew no static model";
    // Every instance both records list was drawn.
    for (const auto& [m, s] : listed0) {
      if (listed1.count(m)) {
        EXPECT_TRUE(drawn.count(m)) << "static model " << m << " listed but not drawn";
      }
    }
  });
  // The device's shutdown cleared the world, and with it the drawing data.
  EXPECT_EQ(R_GetWorld(), nullptr);
  EXPECT_EQ(R_GetStaticModelDrawData()->instanceCount, 0u);
  EXPECT_EQ(R_GetStaticModelDrawData()->instances, nullptr);
}

}  // namespace
