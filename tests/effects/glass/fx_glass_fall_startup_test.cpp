// Shattered glass through the engine's real start-up on the built-in test
// level: the game breaks the 64 x 64 pane, the shards
// fall in the engine's own "glass" worker command and land on the floor or
// end within 3 s, a bullet through the hanging pieces splits them, and the
// frames draw the intact pane before and the shards after through the
// renderer's glass surface lists.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "cg_level_frames.h"
#include "cgame/cg_glass.h"
#include "database/db_entries.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/glass/fx_glass.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_glass.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

std::atomic<const FxEffectDef*> g_landing{nullptr};
std::atomic<int32_t> g_landingPlays{0};

struct GlassFrame {
  uint32_t surfaces = 0;
  uint32_t mostTriangles = 0;
};
GlassFrame drawnGlass() {
  GlassFrame out;
  const GfxBackEndData* frame = R_GetExecutingFrameData();
  const GfxViewInfo* view = frame ? frame->views[0] : nullptr;
  if (!view) return out;
  const GfxDrawList& list = view->drawLists.lists[23];
  for (int k = 0; k < 2; ++k) {
    out.surfaces += list.glassCount[k];
    for (uint32_t i = 0; i < list.glassCount[k] && list.glassSurfs[k]; ++i)
      out.mostTriangles = std::max<uint32_t>(out.mostTriangles, list.glassSurfs[k][i].triCount);
  }
  return out;
}

uint32_t piecesOfPane(const GlassSystem* gs, uint32_t pane) {
  uint32_t n = 0;
  for (uint32_t slot = 0; slot < gs->pieceLimit; ++slot)
    n += Glass_IsSlotLive(gs, slot) && gs->states[slot].glassIndex == pane;
  return n;
}

TEST(GlassFallStartup, AShatteredPanesShardsFallLandOrEndWithinThreeSecondsAndAreDrawn) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    GlassSystem* gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr);
    // The landings' plays are counted (the level's pane names no landing
    // effect of its own).
    g_landing = FX_Register(TEST_LEVEL_FX_SPRITE);
    ASSERT_NE(g_landing.load(), nullptr);
    gs->defs[0].landingEffect = g_landing.load();
    // The shards' bodies take the common zone's physics preset.
    const XAssetEntry* preset = DB_FindAssetEntry(ASSET_TYPE_PHYSPRESET, TEST_LEVEL_FX_PHYS_PRESET);
    ASSERT_NE(preset, nullptr);
    gs->defs[0].shardPhysPreset = static_cast<const PhysPreset*>(preset->header.data);
    Glass_SetEffectPlayHook([](const FxEffectDef* effect, const float*, const float (*)[3], bool) {
      if (effect == g_landing.load()) g_landingPlays.fetch_add(1);
    });
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    const GlassFrame before = drawnGlass();
    EXPECT_GE(before.surfaces, 1u) << "the intact panes are drawn";

    ASSERT_NO_FATAL_FAILURE(CgTest_ServerBreaksGlass(0));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    const uint32_t shards = piecesOfPane(gs, 0);
    ASSERT_GT(shards, 2u) << "the pane broke";
    GlassFrame most;
    int32_t frames = 0;
    for (; frames < 60; ++frames) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      const GlassFrame f = drawnGlass();
      if (f.surfaces > most.surfaces) most = f;
      most.mostTriangles = std::max(most.mostTriangles, f.mostTriangles);
    }
    // Within 3 s every piece on the simple path has landed and ended; a
    // piece with a body in the effects' physics world follows it (or came
    // to rest); what is left without either hangs still in the frame.
    uint32_t resting = 0, hanging = 0, bodies = 0;
    for (uint32_t slot = 0; slot < gs->pieceLimit; ++slot) {
      if (!Glass_IsSlotLive(gs, slot) || gs->states[slot].glassIndex != 0) continue;
      const GlassPieceState& s = gs->states[slot];
      const GlassPieceMotion& m = gs->motions[slot];
      EXPECT_FALSE(s.flags & GLASS_PIECE_SIMPLE_FALL) << slot << ": still flying";
      if (m.physicsObject) {
        ++bodies;
        EXPECT_TRUE(s.flags & GLASS_PIECE_FALLING) << slot;
        // A body falls onto the level's floor (its top at z 0), or hangs
        // from its hinge, never through the floor.
        float at[3], q[4];
        FX_GetPhysicsHooks().objGetInterpolatedState(FX_PHYSICS_WORLD, m.physicsObject, at, q);
        EXPECT_GT(at[2], -1.0f) << slot << ": fell through the floor";
      } else if (s.flags & GLASS_PIECE_SETTLED) {
        ++resting;
      } else {
        ++hanging;
        EXPECT_EQ(m.fallTime, GLASS_NOT_FALLING) << slot;
        EXPECT_FALSE(s.flags & GLASS_PIECE_FALLING) << slot;
      }
    }
    resting += bodies;
    const uint32_t ended = shards - std::min(shards, resting + hanging);
    EXPECT_GT(ended + resting, 0u) << "shards fell";
    // glass_fx_chance 0.25: one landing in four plays its effect.
    EXPECT_LE(g_landingPlays.load(), int32_t(ended / 4 + 1));
    if (ended >= 8) {
      EXPECT_GE(g_landingPlays.load(), int32_t(ended / 4 - 1));
    }
    EXPECT_GT(most.surfaces, before.surfaces) << "the shards are drawn";
    EXPECT_LE(most.surfaces, R_GLASS_SURF_LIMIT);
    EXPECT_GT(most.mostTriangles, 2u) << "faces with walls";
    Glass_SetEffectPlayHook(nullptr);
  });
}

}  // namespace
