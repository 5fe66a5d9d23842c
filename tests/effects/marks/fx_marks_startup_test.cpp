// Impact marks through the engine's real start-up on the built-in test
// level: the level script's PlayFX of its decal against the +x wall leaves
// one world mark on the wall with the decal's world material and fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "effects/fx_defs.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/marks/fx_marks.h"
#include "effects/marks/fx_marks_draw.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "renderer/front/r_workers.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

uint64_t sortedIndexOf(const Material* material) {
  const RMaterialTemplates* t = R_GetMaterialTemplates(material);
  return t ? (t->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT : ~0ull;
}

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

uint32_t worldMarkCount(const FxMarksSystem* s) {
  uint32_t n = 0;
  for (uint32_t i = s->worldMarks; i != FX_MARK_NONE && n <= FX_MARKS_LIMIT; i = s->marks[i].nextMark) ++n;
  return n;
}

TEST(MarksStartup, TheLevelsDecalAgainstTheWallLeavesOneWorldMarkOnIt) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_spawn 0\n");
    const FxMarksSystem* marks = FX_GetMarksSystem(0);
    ASSERT_EQ(worldMarkCount(marks), 0u);

    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_PLAY_DECAL_DVAR + " 1\n").c_str());
    for (int32_t i = 0; i < 40 && worldMarkCount(marks) == 0; ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_EQ(worldMarkCount(marks), 1u) << "one mark, made once";
    ASSERT_NO_FATAL_FAILURE(runFrames(3));
    EXPECT_EQ(worldMarkCount(marks), 1u);

    const FxMark& mark = marks->marks[marks->worldMarks];
    const FxEffectDef* def = FX_Register(TEST_LEVEL_FX_DECAL);
    ASSERT_NE(def, nullptr);
    const Material* worldMaterial;
    std::memcpy(&worldMaterial, def->elemDefs[0].markVisuals, sizeof(worldMaterial));
    EXPECT_EQ(mark.material, worldMaterial);
    EXPECT_EQ(mark.context.kind, FX_MARK_WORLD);
    EXPECT_FLOAT_EQ(mark.radius, TEST_LEVEL_DECAL_RADIUS);
    EXPECT_EQ(mark.fadeInTime, TEST_LEVEL_DECAL_FADE_IN);
    EXPECT_EQ(mark.fadeOutTime, TEST_LEVEL_DECAL_FADE_OUT);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(mark.origin[i], TEST_LEVEL_DECAL_ORIGIN[i], 1e-3f);
    // Every point on the wall's inner face, inside the decal's square.
    ASSERT_GT(mark.pointCount, 0);
    for (uint32_t g = mark.firstPointGroup; g != FX_MARK_NONE; g = marks->pointGroups[g].nextGroup)
      for (const FxMarkPoint& p : marks->pointGroups[g].points) {
        if (p.normal[0] == 0.0f && p.normal[1] == 0.0f && p.normal[2] == 0.0f) continue;  // a group's spare
        // (the trace stops its surface epsilon short of the face)
        EXPECT_NEAR(p.xyz[0], TEST_LEVEL_HALF_SIZE, 0.25f);
        EXPECT_LE(std::fabs(p.xyz[1] - TEST_LEVEL_DECAL_ORIGIN[1]), TEST_LEVEL_DECAL_RADIUS + 0.01f);
        EXPECT_LE(std::fabs(p.xyz[2] - TEST_LEVEL_DECAL_ORIGIN[2]), TEST_LEVEL_DECAL_RADIUS + 0.01f);
        EXPECT_NEAR(p.normal[0], -1.0f, 1e-4f);
      }

    // The frame's mapped mark buffer: one surface on the wall with the decal's
    // world material, its alpha as the fade says for the mark's age.
    bool faded = false;
    for (int32_t frame = 0; frame < 40 && !faded; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      R_WaitWorkerCmdQueueMainThread(WRKCMD_MARK_VERTS);
      uint32_t surfCount = 0;
      const GfxMarkSurface* surfs = R_GetMarkSurfaces(R_MARKS_WORLD, &surfCount);
      ASSERT_EQ(surfCount, 1u);
      const GfxMarkSurface& surf = surfs[0];
      EXPECT_EQ(surf.packed >> R_MARK_PACKED_MATERIAL_SHIFT & 0x1FFFu, sortedIndexOf(worldMaterial));
      EXPECT_EQ(surf.triCount, mark.triCount);
      EXPECT_EQ(surf.kind, FX_MARK_WORLD);
      // The backend drew the record and unmapped its mark buffer: once it
      // is done, the buffer is mapped again (its contents kept) to read.
      R_SyncRenderThread();
      GfxDynamicMesh* mesh = R_GetRecordMeshForWrite(R_GetCommandListIndex(), R_MARK_MESH_SLOT);
      ASSERT_EQ(mesh->vertexBuffer.used, mark.pointCount * R_MARK_VERT_BYTES) << "in the frame's mark buffer";
      ASSERT_EQ(mesh->vertexWrite, nullptr) << "unmapped by the scene passes";
      R_MapDynamicBuffer(mesh);
      ASSERT_NE(mesh->vertexWrite, nullptr);
      std::vector<uint8_t> vertexBytes(mesh->vertexWrite, mesh->vertexWrite + mesh->vertexBuffer.used);
      R_UnmapDynamicBuffer(mesh);
      const uint8_t* vertices = vertexBytes.data();
      uint8_t rgba[4];
      std::memcpy(rgba, vertices + 16, sizeof(rgba));
      const uint32_t expected = FX_MarkFadedColor(&mark, static_cast<uint32_t>(mark.lastDrawTime));
      uint8_t want[4];
      std::memcpy(want, &expected, sizeof(want));
      EXPECT_EQ(rgba[3], want[3]) << "frame " << frame;
      float x;
      std::memcpy(&x, vertices, sizeof(x));
      EXPECT_NEAR(x, TEST_LEVEL_HALF_SIZE, 0.25f);
      const int32_t age = mark.lastDrawTime - mark.createTime;
      if (age >= (TEST_LEVEL_DECAL_FADE_IN + TEST_LEVEL_DECAL_FADE_OUT) * FX_MARK_FADE_UNIT_MSEC) {
        EXPECT_EQ(rgba[3], 0) << "faded out, still drawn";
        faded = true;
      }
    }
    EXPECT_TRUE(faded);
  });
}

}  // namespace
