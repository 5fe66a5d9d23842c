// Model draw surfaces through the engine's own frames: on "map test_level"
// the level script spawns a script model without an anim tree before the
// player's view; the placed model's surface records in the frame's scene
// surface data are instance lists of one, the camera lists hand their
// type-9 draw surfaces to instance drawing, and that binds the model
// surface's own mesh and draws its whole surface.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "anim/xmodel.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_model_instances.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/r_public.h"
#include "support/renderer/test_surface_mesh.h"
#include "test_level_content.h"

namespace {


TEST(ModelInstancesStartup, APlacedScriptModelIsDrawnAsAnInstanceList) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_PLACE_INSTANCE_MODEL_DVAR + " 1\n").c_str());
    // The meshes of the model's first level, by vertex buffer.
    std::map<uint32_t, TestSurfaceMesh> meshes;
    for (const char* name : {TEST_LEVEL_INSTANCE_MODEL}) {
      const XModel* model = DB_FindAssetHeader(ASSET_TYPE_XMODEL, name, false).model;
      ASSERT_NE(model, nullptr) << name;
      const XSurface* surfaces = nullptr;
      const int32_t n = XModelGetLodSurfaces(model, &surfaces, 0);
      ASSERT_GT(n, 0) << name;
      for (int32_t i = 0; i < n; ++i) {
        const TestSurfaceMesh m = TestSurface_Mesh(R_SurfaceAt(surfaces, i));
        ASSERT_NE(m.vertexBuffer, nullptr) << name;
        meshes[ShimD3D_ObjectId(m.vertexBuffer)] = m;
      }
    }
    // A loaded machine may take a while to show it: up to 60 frames for one
    // that draws every surface.
    std::map<uint32_t, uint32_t> drawn;
    for (int frame = 0; frame < 60 && drawn.size() < meshes.size(); ++frame) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      R_SyncRenderThread();
      const std::vector<ShimD3DFrame> frames = ShimD3D_RecentFrames();
      if (frames.empty()) continue;
      const ShimD3DFrame& last = frames.back();
      for (size_t k = 0; k < last.draws.size(); ++k) {
        const ShimD3DDrawRecord& d = last.draws[k];
        if (d.kind != SHIM_D3D_DRAW_INDEXED || d.dropped) continue;
        ShimD3DPipelineState state{};
        ASSERT_TRUE(ShimD3D_DrawState(last, uint32_t(k), &state));
        const auto it = meshes.find(state.vertexBuffers[0].buffer);
        if (it == meshes.end()) continue;
        const TestSurfaceMesh& m = it->second;
        // The whole surface from its own buffers, after its own matrix.
        EXPECT_EQ(d.count, 3u * m.triCount);
        EXPECT_EQ(d.start, 0u);
        EXPECT_EQ(d.baseVertex, 0);
        EXPECT_EQ(state.vertexBuffers[0].stride, 32u);
        EXPECT_EQ(state.indexBuffer, ShimD3D_ObjectId(m.indexBuffer));
        EXPECT_EQ(state.indexFormat, DXGI_FORMAT_R16_UINT);
        ++drawn[it->first];
      }
    }
    EXPECT_EQ(drawn.size(), meshes.size()) << "every surface of the model drawn";
  });
}

}  // namespace
