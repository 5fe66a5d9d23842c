// The game's bullets through the engine's real start-up on the built-in
// test level with its panes' glass brushes: a shot the player fires at the intact 64 x 64 pane breaks it
// on the server where it hits, the client's glass shatters it into shards,
// and the next shot along the same line flies through the opening to the
// far wall; a shot beside the pane leaves it standing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cg_level_frames.h"
#include "core/math/math_vector.h"
#include "effects/glass/fx_glass.h"
#include "game/g_bullet.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_glass.h"
#include "game/g_public.h"
#include "game/g_weapon.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

uint32_t piecesOfPane(const GlassSystem* gs, uint32_t pane) {
  uint32_t n = 0;
  for (uint32_t slot = 0; slot < gs->pieceLimit; ++slot)
    n += Glass_IsSlotLive(gs, slot) && gs->states[slot].glassIndex == pane;
  return n;
}

GameBulletShot lastShot() {
  std::vector<GameBulletShot> shots(G_BULLET_SHOTS_KEPT);
  const int32_t n = G_CopyBulletShots(shots.data(), G_BULLET_SHOTS_KEPT);
  return n > 0 ? shots[size_t(n - 1)] : GameBulletShot{};
}

// The player fires one shot of the level's smg from its eye at the point,
// with the server thread idle.
GameBulletShot playerShootsAt(const float* point) {
  SV_WaitServer();
  GameEntity* player = G_GetEntity(0);
  EXPECT_TRUE(player && player->inUse && player->client);
  WeaponFireParams params;
  const uint32_t weapon = G_GetWeaponForName(TEST_LEVEL_SMG);
  EXPECT_NE(weapon, 0u);
  G_InitWeaponParams(&params, weapon, false, 0);
  // The player's view: its origin raised by its view height.
  for (int k = 0; k < 3; ++k) params.muzzle[k] = player->client->ps.origin[k];
  params.muzzle[2] += player->client->ps.viewHeightCurrent;
  Vec3Sub(point, params.muzzle, params.forward);
  Vec3Normalize(params.forward);
  G_FireBullets(player, 0.0f, &params, G_GetTime());
  return lastShot();
}

TEST(BulletStartup, APlayersShotBreaksThePaneItHitsAndTheNextFliesThrough) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    std::string error;
    ASSERT_TRUE(TestLevel_WriteBuiltInLevelWithGlassBrushes(install.path(), &error)) << error;
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    GlassSystem* gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr);
    ASSERT_EQ(piecesOfPane(gs, 0), 1u) << "the pane stands whole";
    const float* pane = TEST_LEVEL_GLASS_PANE_ORIGIN[0];

    // Level past the pane's side edge (y 32): the shot meets the far wall
    // and breaks nothing.
    SV_WaitServer();
    const GameEntity* player = G_GetEntity(0);
    ASSERT_TRUE(player && player->client);
    const float eyeZ = player->client->ps.origin[2] + player->client->ps.viewHeightCurrent;
    const float beside[3] = {pane[0], pane[1] + 40.0f, eyeZ};
    GameBulletShot shot = playerShootsAt(beside);
    EXPECT_EQ(shot.panesBroken, 0);
    EXPECT_EQ(shot.hitEntityNum, uint32_t(ENTITYNUM_WORLD));
    EXPECT_NEAR(shot.end[0], TEST_LEVEL_HALF_SIZE, 1.0f) << "stopped at the far wall";
    EXPECT_EQ(Glass_GetState(0), GLASS_STATE_INTACT);

    // Into the pane a little off its centre: it breaks where the bullet
    // meets its face, and the bullet flies on.
    const float aim[3] = {pane[0], pane[1] + 8.0f, pane[2] + 8.0f};
    shot = playerShootsAt(aim);
    EXPECT_EQ(shot.shooterNum, 0u);
    EXPECT_EQ(shot.panesBroken, 1);
    EXPECT_EQ(Glass_GetState(0), GLASS_STATE_DESTROYED);
    EXPECT_EQ(Glass_GetState(1), GLASS_STATE_INTACT) << "the other pane is off the line";
    const GlassStateChange* changes = nullptr;
    const int32_t changeCount = Glass_GetStateChanges(&changes);
    ASSERT_GT(changeCount, 0);
    const GlassStateChange& c = changes[changeCount - 1];
    EXPECT_EQ(c.piece, 0u);
    EXPECT_EQ(c.kind, GLASS_STATE_INTACT);
    EXPECT_NEAR(c.origin[0], pane[0] - TEST_LEVEL_GLASS_HALF_THICKNESS, 0.25f) << "on the face the bullet met";
    EXPECT_NEAR(c.origin[1], aim[1], 0.5f);
    EXPECT_NEAR(c.origin[2], aim[2], 0.5f);
    EXPECT_NEAR(c.direction[0], shot.dir[0], 1e-5f);
    // Down from the eye through the pane, on to the floor.
    EXPECT_EQ(shot.hitEntityNum, uint32_t(ENTITYNUM_WORLD));
    EXPECT_GT(shot.end[0], pane[0] + 64.0f) << "through the pane";
    EXPECT_NEAR(shot.end[2], 0.0f, 0.25f) << "to the floor";
    const float floorX = shot.end[0];

    // The snapshot tells the client, whose glass shatters the pane.
    for (int32_t i = 0; i < 40 && piecesOfPane(gs, 0) <= 2; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_GT(piecesOfPane(gs, 0), 2u) << "the client's pane shattered";

    // The opening no longer stops the server's bullets.
    shot = playerShootsAt(aim);
    EXPECT_EQ(shot.panesBroken, 0);
    EXPECT_NEAR(shot.end[0], floorX, 0.5f);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
  });
}

}  // namespace
