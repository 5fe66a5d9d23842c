// The renderer world through the engine's start-up: "map test_level" sets
// the level's world up from the client's map start, the camera in cell 0
// looking down the row sees every cell through the openings, and "add bsp"
// builds the runs of the surfaces those cells hold. The client game's
// dynamic entities are seen in the cells they are linked into, and the
// "lighting_state" omnvar the game sets decides which static models show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bgame/bg_omnvars.h"
#include "cgame/cg_dynent_render.h"
#include "cgame/cg_snapshot.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "database/db_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_occlusion.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_world.h"

namespace {

// The surface numbers the view's camera runs cover.
std::vector<uint32_t> runSurfaces(const WorldSurfRunList& list) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; list.runs && i + 1 < list.wordCount; i += 2)
    for (uint32_t k = 0; k <= (list.runs[i] & R_RUN_COUNT_MASK); ++k) out.push_back(list.runs[i + 1] + k);
  return out;
}

TEST(WorldStartup, TheTestLevelsWorldIsWalkedAndItsRunsBuilt) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    EXPECT_EQ(R_GetWorld(), nullptr);
    // The installation's omnvar table names the lighting state, as the
    // engine's game-data step reads it, in a zone that stays across levels.
    TestLevelContent common;
    common.name = "world_common";
    common.stringTables.push_back({OMNVAR_TABLE_NAME, {{"lighting_state", "0", "0", "", "", "i", "0", "0", "3"}}});
    std::string error;
    ASSERT_TRUE(TestLevel_WriteZone(install.path(), common, &error)) << error;
    const XZoneInfo commonZone{"world_common", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
    DB_LoadZones(&commonZone, 1, DB_LOAD_SYNC);
    BG_LoadOmnvarDefs();
    const int32_t lightingOmnvar = BG_FindOmnvarIndex("lighting_state");
    ASSERT_GE(lightingOmnvar, 0);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 8; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    ASSERT_NE(R_GetWorld(), nullptr);
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->cellCount, static_cast<uint32_t>(TEST_LEVEL_WORLD_CELLS));
    const ClientGameState* cgs = CG_GetClientGameState(0);
    ASSERT_NE(cgs, nullptr);
    EXPECT_EQ(R_CellForPoint(cgs->refdef.origin), 0);
    EXPECT_EQ(R_GetLastWalkStartCell(0), 0);
    const uint32_t* bits = R_GetViewCellBits(0);
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c)
      EXPECT_TRUE(bits[0] & (0x80000000u >> c)) << "cell " << c << " is seen down the row";
    // The camera's opaque runs (lists 0, what the sun's partitions see as
    // well, and 1) cover the floors of every cell; the translucent panes
    // go to list 16.
    const TestWorld reference(TestLevel_RendererWorldShape());
    // The world's surfaces were put into draw order on its first frame: a
    // surface of the reference is found by its first index, which moves
    // with it.
    auto inWorld = [&](uint32_t s) {
      const uint32_t firstIndex = const_cast<TestWorld&>(reference).front()->surfaces[s].firstIndex;
      for (uint32_t k = 0; k < world->surfaceCount; ++k)
        if (world->surfaces[k].firstIndex == firstIndex) return k;
      ADD_FAILURE() << "surface " << s << " is not in the world";
      return s;
    };
    const GfxWorldViewLists* lists = R_GetWorldViewLists(0);
    std::vector<uint32_t> opaque = runSurfaces(lists->lists[R_LIST_CAMERA][0]);
    const std::vector<uint32_t> sunLit = runSurfaces(lists->lists[R_LIST_CAMERA_SUN][0]);
    opaque.insert(opaque.end(), sunLit.begin(), sunLit.end());
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c) {
      const uint32_t floor = inWorld(reference.cellSurfaces(c).front());
      EXPECT_NE(std::find(opaque.begin(), opaque.end(), floor), opaque.end()) << "floor of cell " << c;
    }
    EXPECT_FALSE(runSurfaces(lists->lists[R_LIST_R4][0]).empty() && runSurfaces(lists->lists[R_LIST_R4][1]).empty());
    // The client game's question about a cell's visibility.
    EXPECT_TRUE(R_CellsCanSee(3, 0));

    // The cells' static geometry: the eye's cell is activated with the
    // view's own frustum, so its surfaces and static models marked are
    // exactly those inside it (the model tagged with lighting state 2 stays
    // hidden in state 0); every other surface marked belongs to a visible
    // cell and lies inside the frustum.
    const CullFrustum* frustum = R_GetCullFrustum(0, 0);
    auto insideFrustum = [&](const float* c, const float* h) {
      for (uint32_t i = 0; i < frustum->planeCount; ++i) {
        const DpvsPlane& p = frustum->planes[i];
        const float d = c[0] * p.normal[0] + c[1] * p.normal[1] + c[2] * p.normal[2] + p.dist;
        const float r = h[0] * std::fabs(p.normal[0]) + h[1] * std::fabs(p.normal[1]) + h[2] * std::fabs(p.normal[2]);
        if (d + r <= 0.0f) return false;
      }
      return true;
    };
    auto bit = [](const uint32_t* b, uint32_t i) { return (b[i >> 5] & (0x80000000u >> (i & 31))) != 0; };
    const uint32_t* surfaceBits = R_GetSurfaceVisBits(0);
    const uint32_t* modelBits = R_GetStaticModelVisBits(0);
    ASSERT_NE(modelBits, nullptr);
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c)
      for (uint32_t referenceSurface : reference.cellSurfaces(c)) {
        const uint32_t s = inWorld(referenceSurface);
        const GfxCullBox& b = world->statics.surfaceBoxes[s];
        if (c == 0) {
          EXPECT_EQ(bit(surfaceBits, s), insideFrustum(b.centre, b.halfSize)) << "surface " << s << " of the eye's cell";
        } else if (bit(surfaceBits, s)) {
          EXPECT_TRUE(insideFrustum(b.centre, b.halfSize)) << "surface " << s << " of cell " << c;
        }
      }
    int32_t modelsMarked = 0;
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c)
      for (uint32_t m : reference.cellStaticModels(c)) {
        const GfxStaticModelBounds& b = reference.staticModelBounds()[m];
        const bool tagged = m % TEST_LEVEL_WORLD_STATIC_MODELS_PER_CELL == 0;
        if (c == 0) {
          EXPECT_EQ(bit(modelBits, m), !tagged && insideFrustum(b.centre, b.halfSize)) << "static model " << m;
        } else if (bit(modelBits, m)) {
          EXPECT_TRUE(!tagged && insideFrustum(b.centre, b.halfSize)) << "static model " << m;
        }
        modelsMarked += bit(modelBits, m) ? 1 : 0;
      }
    EXPECT_GT(modelsMarked, 0);
    // The query parts ran for the camera and, without occlusion data, left
    // every mask open.
    EXPECT_GT(R_GetOcclusionCompletionCount(0), 0u);
    EXPECT_EQ(R_GetOcclusionCompletedParts(0), R_GetOcclusionDispatchedParts(0));
    for (int32_t k = 0; k < 4; ++k) {
      const uint32_t* mask = R_GetOcclusionSurfaceMask(k);
      for (uint32_t i = 0; i < R_GetSurfaceVisWordCount(); ++i) EXPECT_EQ(mask[i], 0xFFFFFFFFu) << "view " << k;
      const uint32_t* modelMask = R_GetOcclusionStaticModelMask(k);
      for (uint32_t i = 0; i < R_GetOcclusionStaticModelMaskWords(); ++i)
        EXPECT_EQ(modelMask[i], 0xFFFFFFFFu) << "view " << k;
    }
    EXPECT_EQ(world->statics.dynModelCount, TEST_LEVEL_WORLD_DYN_MODELS);
    EXPECT_EQ(world->statics.eyeVolumeCount, static_cast<uint32_t>(TEST_LEVEL_WORLD_CELLS));

    // The engine's start-up installed the dynamic-entity source and the
    // player-view mode the occlusion query reads.
    for (const char* name : {"RDynEntSource", "ROcclusionHooks"}) {
      const HookRecordRegistration* record = Hook_FindRecord(name);
      ASSERT_NE(record, nullptr) << name;
      for (uint32_t i = 0; i < record->members.count; ++i)
        EXPECT_FALSE(Hook_IsMemberEmpty(record, record->members.members[i])) << name << " " << record->members.members[i].name;
    }

    // Two dynamic models and a dynamic brush linked into the eye's cell (as
    // the link code does): the model ahead of the eye and the brush around
    // the world are seen by the camera, the model behind the eye is not.
    EXPECT_EQ(R_GetLightingState(), 0) << "the omnvar's default";
    const float* eye = cgs->refdef.origin;
    const float ahead[3] = {eye[0] + 40.0f, eye[1], eye[2]};
    const float behind[3] = {eye[0] - 40.0f, eye[1], eye[2]};
    const float radius = 4.0f;
    const float reach[3] = {radius, radius, radius};
    ASSERT_TRUE(insideFrustum(ahead, reach));
    ASSERT_FALSE(insideFrustum(behind, reach));
    // The brush model placed ahead of the eye, as its entity's placement
    // sets its world bounds.
    GfxBrushModel* brush = R_GetBrushModel(0);
    ASSERT_NE(brush, nullptr);
    for (int32_t k = 0; k < 3; ++k) {
      brush->worldMins[k] = ahead[k] - 8.0f;
      brush->worldMaxs[k] = ahead[k] + 8.0f;
    }
    CG_SetDynModelSphere(1, ahead, radius);
    CG_SetDynModelSphere(2, behind, radius);
    CG_SetDynBrushModel(3, 0);
    R_GetDynModelCellBits(0)[0] |= (0x80000000u >> 1) | (0x80000000u >> 2) | (0x80000000u >> 5);
    R_GetDynBrushCellBits(0)[0] |= 0x80000000u >> 3;

    // The game sets the lighting state the tagged static models wait for.
    SV_WaitServer();
    OmnvarSlot* slot = BG_GetGameOmnvarSlot(lightingOmnvar);
    ASSERT_NE(slot, nullptr);
    slot->value = TEST_LEVEL_WORLD_TAGGED_STATE;
    BG_SetOmnvarChangeTime(slot);
    for (int i = 0; i < 4; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    EXPECT_EQ(R_GetLightingState(), static_cast<int32_t>(TEST_LEVEL_WORLD_TAGGED_STATE));
    const uint8_t* dynModels = R_GetDynModelVisBytes(0);
    const uint8_t* dynBrushes = R_GetDynBrushVisBytes(0);
    ASSERT_NE(dynModels, nullptr);
    ASSERT_NE(dynBrushes, nullptr);
    EXPECT_EQ(dynModels[1], 1) << "the model ahead of the eye";
    EXPECT_EQ(dynModels[2], 0) << "the model behind the eye";
    EXPECT_EQ(dynModels[5], 0) << "a model without a pose";
    EXPECT_EQ(dynModels[0], 0) << "a model in no cell";
    EXPECT_EQ(dynBrushes[3], 1) << "the brush placed ahead of the eye";
    EXPECT_EQ(dynBrushes[0], 0) << "a brush in no cell";
    // The tagged models now show where they lie in view, as the untagged
    // ones still do.
    modelBits = R_GetStaticModelVisBits(0);
    frustum = R_GetCullFrustum(0, 0);
    int32_t taggedMarked = 0;
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c)
      for (uint32_t m : reference.cellStaticModels(c)) {
        const GfxStaticModelBounds& b = reference.staticModelBounds()[m];
        if (c == 0) {
          EXPECT_EQ(bit(modelBits, m), insideFrustum(b.centre, b.halfSize)) << "static model " << m << " in state 2";
        } else if (bit(modelBits, m)) {
          EXPECT_TRUE(insideFrustum(b.centre, b.halfSize)) << "static model " << m << " in state 2";
        }
        if (m % TEST_LEVEL_WORLD_STATIC_MODELS_PER_CELL == 0 && bit(modelBits, m)) ++taggedMarked;
      }
    EXPECT_GT(taggedMarked, 0) << "a tagged model in view shows in state 2";
  });
  EXPECT_EQ(R_GetWorld(), nullptr) << "the device's shutdown cleared the world";
}

}  // namespace
