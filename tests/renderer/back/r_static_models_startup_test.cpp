// The map's static models through the engine's own frames: on "map
// test_level" the world's load installs one drawing instance a static
// model with its precompiled constant buffers; each frame record keeps its
// own camera streams and model records, whose group records name model
// surfaces with their meshes; the list passes hand the camera's plain
// streams to the merge, and every listed instance of the drawn model is
// one indexed draw of its whole mesh with its own buffer at vertex slot 0.
// The world's clearing at shutdown takes the drawing data away. The spot
// light's shadows draw the static casters as the default material; the
// subdivision model's static models draw their refined levels. One
// program per case (ENGINE_CASE): the engine starts once a process.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_model_instances.h"
#include "renderer/back/draw/r_static_models.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "support/renderer/test_surface_mesh.h"
#include "test_level_content.h"

namespace {


#if ENGINE_CASE == 1 || ENGINE_CASE == 2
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

constexpr int32_t CAMERA_LISTS[] = {R_LIST_CAMERA_SUN, R_LIST_CAMERA};
// The spot lights' shadow lists, drawn each frame and cached.
constexpr int32_t SPOT_SHADOW_LISTS[] = {R_LIST_SPOT_SHADOW,           R_LIST_SPOT_SHADOW + 1,
                                         R_LIST_SPOT_SHADOW + 2,       R_LIST_SPOT_SHADOW + 3,
                                         R_LIST_SPOT_SHADOW_CACHE,     R_LIST_SPOT_SHADOW_CACHE + 1,
                                         R_LIST_SPOT_SHADOW_CACHE + 2, R_LIST_SPOT_SHADOW_CACHE + 3};

// The instances of model `kind` in the plain streams of a record's lists
// (view 0; the camera's unless told), with their surfaces; the reactive
// bush among them only when asked.
template <size_t N = std::size(CAMERA_LISTS)>
std::map<uint32_t, TestSurfaceMesh> listedOf(uint32_t record, int32_t kind,
                                             const int32_t (&lists)[N] = CAMERA_LISTS, bool bush = false) {
  std::map<uint32_t, TestSurfaceMesh> all, out;
  for (const int32_t list : lists) {
    const StaticModelViewList* view = R_GetFrameStaticModelViewList(record, 0, list);
    if (!view) continue;
    const StaticModelStreamDesc& d = view->modes[0];
    if (d.bytes == 0) continue;
    Listing l{static_cast<const uint8_t*>(d.recordPool), &all};
    uint32_t bad = 0;
    EXPECT_TRUE(R_WalkStaticModelStream(d.stream, d.bytes, visitGroup, &l, &bad)) << "list " << list << " at " << bad;
  }
  for (const auto& [m, s] : all)
    if (int32_t(m) % TEST_LEVEL_WORLD_STATIC_MODEL_KINDS == kind && (bush || m != uint32_t(TEST_LEVEL_REACTIVE_BUSH)))
      out[m] = s;
  return out;
}

// The last frame's indexed draws with an instance's constants at vertex
// slot 0 (its set A), each with its pipeline state and instance.
struct InstanceDraw {
  ShimD3DDrawRecord draw;
  ShimD3DPipelineState state;
  uint32_t instance;
};

std::vector<InstanceDraw> lastFrameInstanceDraws(const GfxStaticModelDrawData* data) {
  std::map<uint32_t, uint32_t> instanceOfBuffer;
  for (uint32_t i = 0; i < data->instanceCount; ++i) instanceOfBuffer[ShimD3D_ObjectId(data->constantsA[i])] = i;
  const std::vector<ShimD3DFrame> frames = ShimD3D_RecentFrames();
  std::vector<InstanceDraw> out;
  if (frames.empty()) {
    ADD_FAILURE() << "no frame was recorded";
    return out;
  }
  const ShimD3DFrame& last = frames.back();
  for (size_t k = 0; k < last.draws.size(); ++k) {
    const ShimD3DDrawRecord& d = last.draws[k];
    if (d.kind != SHIM_D3D_DRAW_INDEXED || d.dropped) continue;
    ShimD3DPipelineState state{};
    if (!ShimD3D_DrawState(last, uint32_t(k), &state)) {
      ADD_FAILURE() << "draw " << k << " has no state";
      continue;
    }
    const auto it = instanceOfBuffer.find(state.stages[SHIM_D3D_STAGE_VS].constantBuffers[0]);
    if (it != instanceOfBuffer.end()) out.push_back({d, state, it->second});
  }
  return out;
}
#endif

#if ENGINE_CASE == 1
TEST(StaticModelsStartup, TheCamerasStaticModelsAreEachDrawnWithTheirOwnConstants) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // Model 0 carries subdivision data: without subdivision its static
    // models are listed in the plain streams too.
    Dvar_SetBoolByName("r_subdiv", false);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_TRUE(TestRunEngineFrames(3, 50));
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

    ASSERT_TRUE(TestRunEngineFrames(4, 50));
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
    // The shadow casters among the static models draw the same way in the
    // spot light's shadows.
    for (uint32_t record = 0; record < 2; ++record)
      for (const auto& [m, s] : listedOf(record, TEST_LEVEL_SHADOW_STATIC_MODEL_KIND, SPOT_SHADOW_LISTS, true))
        listed.emplace(m, s);
    // The last frame's indexed draws with an instance's buffer at vertex
    // slot 0: each a listed instance's, from its own mesh, the whole
    // surface (the plain branch at layout 1).
    std::set<uint32_t> drawn;
    for (const auto& [d, state, i] : lastFrameInstanceDraws(data)) {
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

#endif
}  // namespace

#if ENGINE_CASE == 2
namespace {

// The level's shadow-casting static models ask to cast as the renderer's
// default material: the spot light's shadow lists key them under its
// sorted index, and its pass binds their precompiled constants, so they
// draw each with its own buffer and the frames warn of no material
// without a static-model layout.
TEST(StaticModelsStartup, TheSpotShadowCastersDrawAsTheDefaultMaterial) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    testing::internal::CaptureStdout();
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    const bool running = Dvar_GetBoolByName("sv_running");
    for (int i = 0; running && i < 8; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      if (Com_IsHandlingError()) break;
    }
    R_SyncRenderThread();
    R_WaitAllWorkerCmds();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(running) << Com_GetErrorText();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    EXPECT_EQ(printed.find("Invalid or unassigned pre-compiled material index"), std::string::npos) << printed;

    // The sort gave the default material's index to the static models.
    const RMaterialTemplates* t = R_GetMaterialTemplates(R_GetDefaultMaterial());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(R_GetStaticModelDefaultMaterial(),
              uint32_t((t->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT));

    // The casters the last drawn record lists in its spot shadows, each
    // drawn from its mesh with its own constants.
    const GfxStaticModelDrawData* data = R_GetStaticModelDrawData();
    ASSERT_GT(data->instanceCount, 0u);
    std::set<uint32_t> drawn;
    for (const InstanceDraw& d : lastFrameInstanceDraws(data)) drawn.insert(d.instance);
    // A record the backend drew last has its every caster drawn.
    bool listedAny = false, drewAll = false;
    for (uint32_t record = 0; record < 2; ++record) {
      const auto listed = listedOf(record, TEST_LEVEL_SHADOW_STATIC_MODEL_KIND, SPOT_SHADOW_LISTS, true);
      if (listed.empty()) continue;
      listedAny = true;
      bool all = true;
      for (const auto& [m, s] : listed) all = all && drawn.count(m) != 0;
      drewAll = drewAll || all;
    }
    ASSERT_TRUE(listedAny) << "the spot light's shadows list no static model";
    EXPECT_TRUE(drewAll) << "no record's spot-shadow casters were all drawn";
  });
}

}  // namespace
#endif

#if ENGINE_CASE == 3
namespace {

// The subdivision model's static models reach the subdivision or patch
// branch with subdivision on, and draw their refined levels: each drawn
// batch binds a level and issues indexed draws.
struct SubdivDraws {
  std::mutex lock;
  std::map<std::string, uint32_t> named;
};
SubdivDraws& subdivDraws() {
  static SubdivDraws d;
  return d;
}
void recordSubdiv(const GfxRoutineDraw& d) {
  const std::string routine = d.routine;
  if (routine.find("subdiv") == std::string::npos && routine.find("patch") == std::string::npos) return;
  std::lock_guard<std::mutex> hold(subdivDraws().lock);
  ++subdivDraws().named[routine];
}

TEST(StaticModelsStartup, TheSubdivisionModelsStaticModelsDrawTheirRefinedLevels) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Dvar_SetBoolByName("r_subdiv", true);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_TRUE(TestRunEngineFrames(3, 50));
    R_SyncRenderThread();
    R_SetRoutineDrawTrace(recordSubdiv);
    ASSERT_TRUE(TestRunEngineFrames(4, 50));
    R_SyncRenderThread();
    R_SetRoutineDrawTrace(nullptr);
    std::lock_guard<std::mutex> hold(subdivDraws().lock);
    std::string seen;
    for (const auto& [name, n] : subdivDraws().named) seen += name + " x" + std::to_string(n) + "; ";
    const auto count = [&](const char* name) {
      const auto it = subdivDraws().named.find(name);
      return it == subdivDraws().named.end() ? 0u : it->second;
    };
    const uint32_t binds = count("subdiv level bind") + count("patch level bind");
    const uint32_t draws = count("static model subdiv draw") + count("static model patch draw");
    EXPECT_GT(binds, 0u) << seen;
    EXPECT_GT(draws, 0u) << seen;
  });
}

}  // namespace
#endif
