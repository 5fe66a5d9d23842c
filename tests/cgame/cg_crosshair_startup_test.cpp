// The crosshair and the damage direction icons through the engine's real
// start-up on the built-in test level: the level arms the player with its
// rifle, and every rendered frame's HUD queues the rifle's centre dot and
// its four pieces at the rifle's spread distance around it; a damage record
// draws its direction icon in the frame, fading out over
// "cg_hudDamageIconTime".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bgame/bg_weapons.h"
#include "cg_level_frames.h"
#include "cgame/cg_crosshair.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_media.h"
#include "cgame/cg_snapshot.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "support/renderer/test_2d_frame.h"
#include "level_writer.h"

namespace {

void spawnWithPlayer(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
}

std::vector<Test2DDraw> executedWith(const Material* m) {
  R_SyncRenderThread();
  std::vector<Test2DDraw> out;
  for (const Test2DDraw& d : Test2DExecutedDraws())
    if (d.material == m) out.push_back(d);
  return out;
}

void centreOf(const Test2DDraw& d, float* out) {
  out[0] = out[1] = 0.0f;
  for (const auto& c : d.quad.corners) out[0] += c[0] * 0.25f, out[1] += c[1] * 0.25f;
}

TEST(CrosshairStartup, TheRiflesPiecesSitAtItsSpreadAndADamageIconFadesOverItsTime) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(spawnWithPlayer(install));
    // The rifle is registered when the level gives it.
    Cbuf_ExecuteText(0, 0, (std::string("set ") + TEST_LEVEL_GIVE_RIFLE_DVAR + " 1\n").c_str());
    const ClientGameState* cgs = CG_GetClientGameState(0);
    for (int32_t i = 0; i < 100 && BG_GetWeaponIndex(cgs->predictedPlayerState.weapon) == 0; ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    const uint32_t rifle = BG_FindWeaponByName(TEST_LEVEL_RIFLE);
    ASSERT_NE(rifle, 0u) << "the level's rifle is registered";
    ASSERT_EQ(BG_GetWeaponIndex(cgs->predictedPlayerState.weapon), rifle) << "the level armed the player";
    const WeaponDef* def = BG_GetWeaponDef(rifle, false);
    const Material* pieceMaterial = def->materials3F8[0];
    const Material* dotMaterial = def->materials3F8[1];
    ASSERT_NE(pieceMaterial, nullptr);

    std::vector<Test2DDraw> pieces;
    std::vector<Test2DDraw> dot;
    for (int32_t i = 0; i < 40 && pieces.size() != 4; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      pieces = executedWith(pieceMaterial);
      dot = executedWith(dotMaterial);
    }
    ASSERT_EQ(pieces.size(), 4u) << "the frame's HUD queued the four pieces";
    ASSERT_EQ(dot.size(), 1u) << "and the centre dot";
    // The pieces lie at the spread distance (virtual units, through the
    // placement's scales) above, right, below and left of the dot.
    const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(0));
    const float r = CG_GetCrosshairSpreadOffset(0, cgs->predictedPlayerState.weapon, false);
    const float minR = std::tan(TEST_LEVEL_RIFLE_SPREAD_MIN * 0.017453292f) * 240.0f / cgs->refdef.tanHalfFovY;
    const float maxR = std::tan(TEST_LEVEL_RIFLE_SPREAD_MAX * 0.017453292f) * 240.0f / cgs->refdef.tanHalfFovY;
    EXPECT_GE(r, minR - 1e-3f);
    EXPECT_LE(r, maxR + 1e-3f);
    float centre[2];
    centreOf(dot[0], centre);
    const float rx = r / m.scaleToVirtual[0];
    const float ry = r / m.scaleToVirtual[1];
    const float want[4][2] = {{0, -ry}, {rx, 0}, {0, ry}, {-rx, 0}};
    for (int i = 0; i < 4; ++i) {
      float at[2];
      centreOf(pieces[size_t(i)], at);
      EXPECT_NEAR(at[0] - centre[0], want[i][0], 0.05f) << "piece " << i;
      EXPECT_NEAR(at[1] - centre[1], want[i][1], 0.05f) << "piece " << i;
    }

    // A hit from straight ahead: its icon shows in the frame at full alpha,
    // then fades through its second half and is gone at its time.
    Dvar_SetInt(cg_dvars.cg_hudDamageIconTime, 1000);
    const float dir[3] = {1, 0, 0};
    CG_AddDamageDirection(0, dir, cgs->viewAngles[1], CG_DAMAGE_KIND_DAMAGE);
    const int32_t start = CG_GetIndicatorState(0)->damage[0].startTime;
    const Material* icon = CG_GetMedia()->hudMaterials[12];
    std::vector<int32_t> alphas;
    for (int32_t i = 0; i < 60 && cgs->time - start < 1200; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      const std::vector<Test2DDraw> d = executedWith(icon);
      const int32_t elapsed = cgs->time - start;
      if (elapsed >= 1000) {
        EXPECT_TRUE(d.empty()) << "gone after cg_hudDamageIconTime, at " << elapsed;
        continue;
      }
      ASSERT_EQ(d.size(), 1u) << elapsed;
      const float wantAlpha = std::min(1.0f, 2.0f - 2.0f * float(elapsed) / 1000.0f);
      EXPECT_NEAR(d[0].color[3], wantAlpha * 255.0f, 2.0f) << elapsed;
      alphas.push_back(d[0].color[3]);
      // Straight ahead: above the crosshair.
      float at[2];
      centreOf(d[0], at);
      EXPECT_LT(at[1], centre[1]);
      EXPECT_NEAR(at[0], centre[0], 0.05f);
    }
    ASSERT_GE(alphas.size(), 2u);
    EXPECT_LT(alphas.back(), alphas.front()) << "the icon faded";
  });
}

}  // namespace
