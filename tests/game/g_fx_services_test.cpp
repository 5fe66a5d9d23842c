// What the effects and the dynamic entities use of the game: the hinge pool
// (64 records, impulses about the axis, the centre of mass, the rest timer)
// and the game's effect entities, which receive the effect made for them
// and give its reference back when every effect is killed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "game/g_hinge.h"
#include "game/g_snapshot.h"

namespace {

constexpr float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class Hinges : public ::testing::Test {
 protected:
  void SetUp() override { Hinge_ClearAll(); }
  void TearDown() override { Hinge_ClearAll(); }
  HingeDef def{{0, 0, 0}, {0, 0, 1}};  // turns about the vertical through the origin
};

TEST_F(Hinges, SixtyFourAtMostAndAFreedOneIsTakenAgain) {
  std::vector<Hinge*> taken;
  for (int32_t i = 0; i < HINGE_LIMIT; ++i) taken.push_back(Hinge_Create(&def, nullptr, nullptr, 0.0f));
  for (Hinge* h : taken) ASSERT_NE(h, nullptr);
  EXPECT_EQ(Hinge_Create(&def, nullptr, nullptr, 0.0f), nullptr) << "the 65th";
  Hinge_Free(taken[10]);
  EXPECT_EQ(Hinge_Create(&def, nullptr, nullptr, 0.0f), taken[10]);
  EXPECT_EQ(Hinge_Count(), HINGE_LIMIT);
}

TEST_F(Hinges, AnImpulseTurnsItByItsMomentAboutTheAxis) {
  struct Case {
    float point[3];
    float impulse[3];
    float velocity;
  };
  const Case cases[] = {
      {{2, 0, 0}, {0, 3, 0}, 6.0f},   // a push across the arm
      {{2, 0, 0}, {3, 0, 0}, 0.0f},   // along the arm: no moment
      {{0, 2, 0}, {3, 0, 0}, -6.0f},  // the other way round
      {{2, 0, 5}, {0, 0, 3}, 0.0f},   // along the axis
  };
  for (const Case& c : cases) {
    Hinge* h = Hinge_Create(&def, nullptr, nullptr, 0.0f);
    Hinge_AddImpulse(h, c.point, c.impulse);
    EXPECT_FLOAT_EQ(h->angularVelocity, c.velocity);
    Hinge_Free(h);
  }
}

TEST_F(Hinges, TheCentreOfMassTurnsWithTheAngleAndRestComesAfterTheTimer) {
  const float offset[3] = {10, 0, 0};
  Hinge* h = Hinge_Create(&def, nullptr, offset, 90.0f);
  float com[3];
  Hinge_GetCenterOfMass(h, com);
  EXPECT_NEAR(com[0], 0.0f, 1e-4f);
  EXPECT_NEAR(com[1], 10.0f, 1e-4f);
  EXPECT_FLOAT_EQ(h->restTimer, 0.9f) << "phys_autoDisableTime's default";
  EXPECT_FALSE(Hinge_IsAtRest(h));
  Hinge_Update(h, 0.5f);
  EXPECT_FALSE(Hinge_IsAtRest(h)) << "0.4 s left";
  Hinge_Update(h, 0.5f);
  EXPECT_TRUE(Hinge_IsAtRest(h));
  const float point[3] = {10, 0, 0};
  const float push[3] = {0, 1, 0};
  Hinge_AddImpulse(h, point, push);
  EXPECT_FALSE(Hinge_IsAtRest(h)) << "a push wakes it";
}

TEST(GameFxEntities, TheRecordReceivesItsEffectAndKillAllGivesTheReferenceBack) {
  static_assert(sizeof(GameFxEntity) == 56);
  G_InstallFxEntityHooks();
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  FxEffectDef empty{};
  empty.name = "held";
  const float origin[3] = {4, 5, 6};
  ASSERT_TRUE(FX_PlayEffectForFxEntity(0, &empty, 0, origin, IDENTITY, 17, 900));
  FX_WriteLock(system->lockWord);
  FX_ProcessSpawnRequests(system, 1, nullptr, 0, FX_GetGameEntityRecords());
  FX_WriteUnlock(system->lockWord);
  GameFxEntity* record = &G_GetFxEntityRecords()[17];
  ASSERT_NE(record->link.effect, nullptr);
  EXPECT_EQ(record->link.fxEntityTime, 900u);
  EXPECT_EQ(record->link.effect->status & FX_STATUS_REF_COUNT_MASK, 1u) << "held by the entity alone";
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 1);

  FX_KillAllEffects(0);
  EXPECT_EQ(record->link.effect, nullptr);
  EXPECT_EQ(FX_LiveEffectCount(system), 0);
  FX_ShutdownSystem(0);
  FX_SetGameEntityRecords(nullptr, nullptr);
}

}  // namespace
