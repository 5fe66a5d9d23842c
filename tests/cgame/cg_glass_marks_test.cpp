// Marks on glass through the client game's effects hooks, as the front
// end's draw-list stage asks for them: a mark is drawn only on a piece the
// glass pass drew this frame, on the face its origin is in front of, pushed
// out by the pane's half thickness, with the parameter and owner value of
// the piece's glass record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cgame/cg_effects_hooks.h"
#include "core/dvars/dvar.h"
#include "effects/fx_dvars.h"
#include "effects/fx_frame.h"
#include "effects/glass/fx_glass.h"
#include "effects/marks/fx_marks.h"
#include "effects/marks/fx_marks_draw.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_glass.h"
#include "renderer/front/r_markmesh.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/r_backend.h"
#include "script/scr_stringlist.h"
#include "support/effects/glass_map_fixture.h"
#include "support/renderer/test_render_device.h"
#include "support/effects/fx_test_services.h"

namespace {

alignas(16) GfxMaterialRecord g_material;
const float AXIS_S[3] = {0.0f, 1.0f, 0.0f};
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

class GlassMarks : public ::testing::Test {
 protected:
  GlassMapFixture m{2, 64, 1024};
  // The marks are written into the frame's mapped mark buffer, which the
  // recording device holds.
  static void SetUpTestSuite() {
    FxTest_StartServices();
    TestStartRenderDevice();
  }
  static void TearDownTestSuite() {
    TestStopRenderDevice();
    Dvar_Shutdown();
  }
  void SetUp() override {
    RCodeMeshTestControls c{};
    c.sortedIndexOf = [](const Material*) { return 0u; };
    R_SetCodeMeshTestControls(&c);
    m.defs[0].material = reinterpret_cast<const Material*>(&g_material);
    m.defs[0].halfThickness = 0.5f;
    Glass_StartWith(&m.gs, "maps/glass_test");
    FX_InitMarksSystem(0);
    R_ResetFrameMarks(R_GetCommandListIndex());
    R_ClearGlassSurfaces();
    CG_InstallEffectsHooks();
    FX_RegisterFrameStageHooks();
  }
  void TearDown() override {
    R_SetFxStageHooks(nullptr, nullptr);
    CG_RemoveEffectsHooks();
    Glass_Shutdown();
    R_ClearGlassSurfaces();
    R_SetCodeMeshTestControls(nullptr);
    R_ResetFrameMarks(R_GetCommandListIndex());
  }
  // One triangle of a mark on glass slot `slot`, at z above pane `slot`.
  void mark(uint16_t slot, float z) {
    const float x = float(slot) * 100.0f;
    FxMarkPoint points[3] = {{{x, 0, z}, {0, 0}, {0, 0, 1}}, {{x, 1, z}, {1, 0}, {0, 0, 1}},
                             {{x, 0, z + 1}, {0, 1}, {0, 0, 1}}};
    FxMarkTri tri{};
    tri.indices[0] = 0, tri.indices[1] = 1, tri.indices[2] = 2;
    tri.context.kind = FX_MARK_GLASS;
    tri.context.owner = slot;
    const float origin[3] = {x, 0, z};
    FX_AllocAndLinkMark(0, 1, 3, reinterpret_cast<const Material*>(&g_material), 0, 0, 0, &tri, points, origin, 4.0f,
                        AXIS_S, WHITE, 0);
  }
  // The glass pass drew slot `slot` this frame.
  static void drawn(uint32_t slot, uint8_t param, uint16_t firstVertex) {
    GlassPieceDesc d{};
    d.material = reinterpret_cast<const Material*>(&g_material);
    d.surfaceIndex = slot;
    d.param = param;
    d.lit = 1;
    d.firstVertex = firstVertex;
    d.indexCount = 3;
    d.pieceNumber = slot;
    R_AddGlassSurface(&d);
  }
  // The heights of the vertices written into this frame's mark buffer.
  static std::vector<float> vertexZ() {
    const GfxDynamicMesh* mesh = R_GetRecordMeshForWrite(R_GetCommandListIndex(), R_MARK_MESH_SLOT);
    std::vector<float> z;
    for (uint32_t i = 0; i < mesh->vertexBuffer.used / R_MARK_VERT_BYTES; ++i) {
      float xyz[3];
      std::memcpy(xyz, mesh->vertexWrite + size_t(i) * R_MARK_VERT_BYTES, sizeof(xyz));
      z.push_back(xyz[2]);
    }
    return z;
  }
};

TEST_F(GlassMarks, TheRenderRecordReadsTheGlassPassesEntry) {
  EXPECT_EQ(R_GetGlassPieceRenderInfo(3).visible, 0);
  drawn(3, 9, 40);
  const GfxGlassPieceRenderInfo info = R_GetGlassPieceRenderInfo(3);
  EXPECT_EQ(info.visible, 1);
  EXPECT_EQ(info.surfParam, 9);
  EXPECT_EQ(info.owner, 40);
  EXPECT_EQ(R_GetGlassPieceRenderInfo(4).visible, 0);
  EXPECT_EQ(R_GetGlassPieceRenderInfo(R_GLASS_LIGHT_ENTRIES).visible, 0) << "past the table: nothing";
  R_ClearGlassSurfaces();
  EXPECT_EQ(R_GetGlassPieceRenderInfo(3).visible, 0) << "a new frame forgets it";
}

TEST_F(GlassMarks, OnlyMarksOnDrawnPiecesAreDrawnOnTheirFaceWithThePiecesRecord) {
  mark(0, 2.0f);   // in front of pane 0
  mark(1, -2.0f);  // behind pane 1
  struct Case {
    const char* what;
    bool drawn0, drawn1;
    std::vector<float> z;  // the vertices' heights, in list order
  };
  const Case cases[] = {
      {"no piece drawn", false, false, {}},
      {"the front of pane 0", true, false, {2.5f, 2.5f, 3.5f}},
      {"the back of pane 1", false, true, {-2.5f, -2.5f, -1.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_ClearGlassSurfaces();
    if (c.drawn0) drawn(0, 9, 40);
    if (c.drawn1) drawn(1, 9, 40);
    R_ResetFrameMarks(R_GetCommandListIndex());
    R_FxGenerateImpactMarkSurfs(0);  // the front end's stage 2
    std::vector<float> z = vertexZ();
    EXPECT_EQ(z, c.z);
    uint32_t count = 0;
    const GfxMarkSurface* surfs = R_GetMarkSurfaces(R_MARKS_WORLD, &count);
    ASSERT_EQ(count, c.z.empty() ? 0u : 1u);
    if (c.z.empty()) continue;
    EXPECT_EQ(surfs[0].extra, 40) << "the piece's owner value";
    EXPECT_EQ(surfs[0].param, 9);
  }
}

}  // namespace
