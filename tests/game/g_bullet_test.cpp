// The game's bullets on a small world: the damage a hit deals by the
// shooter and the distance, every pellet of a shot, panes of glass broken
// on the way and a pane already broken flown through, and a shot without a
// direction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bgame/bg_weapon_fields.h"
#include "collision/cm_public.h"
#include "database/records/db_records.h"
#include "game/g_bullet.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_glass.h"
#include "game/g_public.h"
#include "game/g_standin.h"
#include "test_level.h"
#include "test_map_builder.h"
#include "weapon_def_builder.h"

namespace {

constexpr uint32_t GUN = 1;

// A rifle: 50 near, 35 in the middle and 20 far for a shooter with a
// client; 90, 30 and 10 for one without; ranges 100 and 300.
void armGun(int32_t pellets = 1) {
  BgTest_ResetWeapons();
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_BULLET_DAMAGE_NEAR, 50);
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_BULLET_DAMAGE_MID, 35);
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_BULLET_DAMAGE_FAR, 20);
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_DAMAGE, 90);
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_MID_DAMAGE, 30);
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_MIN_DAMAGE, 10);
  BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_DAMAGE_RANGE_NEAR, 100.0f);
  BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_DAMAGE_RANGE_FAR, 300.0f);
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_SHOT_COUNT, pellets);
}

// Two panes of the game's glass across +x at x = 100 and x = 140, with
// their glass brushes in the world.
constexpr float PANE_X[2] = {100.0f, 140.0f};

class BulletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CmTest_StartEngine();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    for (uint16_t i = 0; i < 2; ++i) {
      const float mins[3] = {PANE_X[i] - 0.5f, -32.0f, 0.0f}, maxs[3] = {PANE_X[i] + 0.5f, 32.0f, 64.0f};
      map_.addGlass(mins, maxs, i);
      const float origin[3] = {PANE_X[i], 0.0f, 32.0f};
      std::memcpy(paneBytes_ + 12 * i, origin, sizeof(origin));
    }
    map_.install();
    CM_ClearWorld();
    level_ = std::make_unique<TestLevel>(1000);
    glassData_.pieces = paneBytes_;
    glassData_.pieceCount = 2;
    glassMap_.name = "maps/test.d3dbsp";
    glassMap_.data = &glassData_;
    Glass_InitLevel(&glassMap_);
    G_StandInReset();
    armGun();
  }
  void TearDown() override {
    Glass_ShutdownLevel();
    BgTest_ResetWeapons();
    level_.reset();
    CmTest_StopEngine();
  }
  GameEntity* target(float x, float y = 0.0f) {
    const float at[3] = {x, y, 32.0f}, half[3] = {8.0f, 8.0f, 32.0f};
    GameEntity* ent = level_->spawnSolid(at, half);
    ent->takeDamage = 1;
    ent->health = 1000;
    return ent;
  }
  GameBulletShot fire(GameEntity* shooter, const float* from, const float* to, float spread = 0.0f) {
    WeaponFireParams params;
    G_InitWeaponParams(&params, GUN, false, 0);
    for (int k = 0; k < 3; ++k) {
      params.muzzle[k] = from[k];
      params.forward[k] = to[k] - from[k];
    }
    G_FireBullets(shooter, spread, &params, level_->time());
    const std::vector<BulletShotRecord> shots = G_StandInBulletShots();
    return shots.empty() ? GameBulletShot{} : shots.back();
  }

  TestMapBuilder map_;
  std::unique_ptr<TestLevel> level_;
  uint8_t paneBytes_[24]{};
  GlassMapData glassData_{};
  GlassMap glassMap_{};
};

TEST_F(BulletTest, AHitDealsTheShootersDamageForTheDistance) {
  struct Case {
    float y;         // beside the panes
    float distance;  // from the muzzle to the target's face
    bool client;
    int32_t damage;
  };
  const Case cases[] = {
      {200.0f, 50.0f, false, 90}, {300.0f, 200.0f, false, 30}, {400.0f, 500.0f, false, 10},
      {500.0f, 50.0f, true, 50},  {600.0f, 200.0f, true, 35},  {700.0f, 500.0f, true, 20},
  };
  GameEntity* actor = level_->spawn();
  const float playerAt[3] = {0.0f, -300.0f, 0.0f};
  GameEntity* player = level_->addPlayer(0, playerAt);
  for (const Case& c : cases) {
    // The target's face (x - 8) lies the distance from the muzzle.
    GameEntity* t = target(c.distance + 8.0f, c.y);
    const float from[3] = {0.0f, c.y, 32.0f}, to[3] = {c.distance + 8.0f, c.y, 32.0f};
    const GameBulletShot shot = fire(c.client ? player : actor, from, to);
    EXPECT_EQ(shot.hitEntityNum, t->number) << c.distance;
    EXPECT_EQ(shot.damage, c.damage) << c.distance << (c.client ? " from the player" : "");
    EXPECT_EQ(t->health, 1000 - c.damage);
    EXPECT_NEAR(shot.end[0], c.distance, 0.25f);
  }
}

TEST_F(BulletTest, EveryPelletOfAShotHitsAndTheShotIsKeptOnce) {
  armGun(3);
  GameEntity* t = target(58.0f, 200.0f);
  const float from[3] = {0.0f, 200.0f, 32.0f}, to[3] = {58.0f, 200.0f, 32.0f};
  const GameBulletShot shot = fire(level_->spawn(), from, to);
  EXPECT_EQ(shot.pellets, 3);
  EXPECT_EQ(t->health, 1000 - 3 * 90);
  EXPECT_EQ(G_StandInBulletShots().size(), 1u);
  // The aimed point lies on the line whatever the spread.
  const GameBulletShot spread = fire(level_->spawn(), from, to, 5.0f);
  EXPECT_FLOAT_EQ(spread.aimPoint[0], G_BULLET_RANGE);
  EXPECT_FLOAT_EQ(spread.spread, 5.0f);
}

TEST_F(BulletTest, ABulletBreaksThePanesOnItsWayAndFliesThroughABrokenOne) {
  GameEntity* behind = target(208.0f);
  const float from[3] = {0.0f, 0.0f, 32.0f}, to[3] = {200.0f, 0.0f, 32.0f};
  GameBulletShot shot = fire(level_->spawn(), from, to);
  EXPECT_EQ(shot.panesBroken, 2);
  EXPECT_EQ(Glass_GetState(0), GLASS_STATE_DESTROYED);
  EXPECT_EQ(Glass_GetState(1), GLASS_STATE_DESTROYED);
  EXPECT_EQ(shot.hitEntityNum, behind->number) << "on through both panes";
  EXPECT_EQ(behind->health, 1000 - 30);
  const GlassStateChange* changes = nullptr;
  ASSERT_EQ(Glass_GetStateChanges(&changes), 2);
  EXPECT_EQ(changes[0].piece, 0u);
  EXPECT_NEAR(changes[0].origin[0], PANE_X[0] - 0.5f, 0.25f) << "where the bullet met the pane";
  EXPECT_FLOAT_EQ(changes[0].direction[0], 1.0f);
  EXPECT_EQ(changes[1].piece, 1u);
  // The panes are gone: the next shot meets only the target.
  shot = fire(level_->spawn(), from, to);
  EXPECT_EQ(shot.panesBroken, 0);
  EXPECT_EQ(shot.hitEntityNum, behind->number);
  EXPECT_EQ(Glass_GetStateChanges(&changes), 2) << "nothing more to tell the clients";
  // A deleted pane lets bullets through as well.
  ASSERT_TRUE(Glass_DeletePiece(0));
  EXPECT_FALSE(Glass_IsPieceSolid(0));
}

TEST_F(BulletTest, AShotWithoutADirectionFiresNoPelletButIsKept) {
  const float from[3] = {0.0f, 0.0f, 32.0f};
  const GameBulletShot shot = fire(level_->spawn(), from, from);
  EXPECT_EQ(shot.pellets, 0);
  EXPECT_EQ(shot.hitEntityNum, uint32_t(ENTITYNUM_NONE));
  EXPECT_EQ(Glass_GetState(0), GLASS_STATE_INTACT);
  EXPECT_EQ(G_StandInBulletShots().size(), 1u);
}

}  // namespace
