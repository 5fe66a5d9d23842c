// What the game keeps for the client side: the aim targets and their
// refresh, the look-at pairs and their limits, and the client-side
// scriptable stand-in's answers and record.
#include "game/g_client_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "bgame_test_env.h"
#include "game/g_client_services_standin.h"

namespace {

class ClientServicesTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    G_ClearAimTargets();
    G_ClearLookAtPairs();
  }
  void TearDown() override {
    G_ClearAimTargets();
    G_ClearLookAtPairs();
    Scriptable_StandInReset();
    Scriptable_StandInRecorder().enable(false);
    Scriptable_StandInRecorder().clear();
    BgameTest::TearDown();
  }
  // The box stands on the ground: centre height 36 with half height 36 spans z 0 to 72. The
  // trajectory delta of 40 is what the target later reports as its velocity on x.
  static GameEntity* boxAt(uint32_t number, float x) {
    GameEntity* ent = G_InitEntity(number);
    ent->absMidPoint[0] = x;
    ent->absMidPoint[2] = 36.0f;
    ent->absHalfSize[0] = ent->absHalfSize[1] = 15.0f;
    ent->absHalfSize[2] = 36.0f;
    ent->s.pos.trDelta[0] = 40.0f;
    return ent;
  }
  static std::vector<GAimTarget> targets(int32_t localClientNum = 0) {
    std::vector<GAimTarget> out(G_MAX_AIM_TARGETS);
    // The count starts at -1 so that a call that left it unwritten would make the resize fail;
    // even for a local client without targets it has to be set to 0.
    int32_t count = -1;
    G_GetAimTargets(localClientNum, out.data(), &count);
    out.resize(size_t(count));
    return out;
  }
};

TEST_F(ClientServicesTest, AimTargetsFollowTheirEntitiesAndLeaveWithThem) {
  GameEntity* a = boxAt(5, 100.0f);
  boxAt(6, 200.0f);
  ASSERT_TRUE(G_AddAimTarget(5));
  ASSERT_TRUE(G_AddAimTarget(6));
  EXPECT_FALSE(G_AddAimTarget(5)) << "once each";
  EXPECT_FALSE(G_AddAimTarget(7)) << "no entity in use";
  EXPECT_FALSE(G_AddAimTarget(int32_t(ENTITYNUM_WORLD)));

  std::vector<GAimTarget> list = targets();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].entityNum, 5);
  EXPECT_EQ(list[0].centre[0], 100.0f);
  EXPECT_EQ(list[0].halfSize[2], 36.0f);
  EXPECT_EQ(list[0].velocity[0], 40.0f);
  EXPECT_TRUE(targets(1).empty()) << "one local client";

  // The frame's refresh takes the entity's new box; a freed entity leaves
  // the list, and its number does not come back as a target.
  a->absMidPoint[0] = 130.0f;
  G_UpdateAimTargets();
  EXPECT_EQ(targets()[0].centre[0], 130.0f);
  G_FreeEntity(a);
  // Number 5 is in use again before the refresh runs, so a check for a used slot alone could not
  // tell the freed target from the new entity.
  boxAt(5, 0.0f);
  G_UpdateAimTargets();
  list = targets();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].entityNum, 6);
}

TEST_F(ClientServicesTest, TheAimTargetListHoldsSixtyFourEntities) {
  // The loop takes numbers 10 to 73. Entity 200 is in use and not yet listed, which leaves the
  // full list as the one reason for its refusal.
  for (uint32_t n = 0; n < uint32_t(G_MAX_AIM_TARGETS); ++n) {
    boxAt(10 + n, float(n));
    ASSERT_TRUE(G_AddAimTarget(int32_t(10 + n))) << n;
  }
  boxAt(200, 0.0f);
  EXPECT_FALSE(G_AddAimTarget(200));
  EXPECT_EQ(targets().size(), size_t(G_MAX_AIM_TARGETS));
}

TEST_F(ClientServicesTest, LookAtPairsReplaceTheirEntitysPairAndStopAtFive) {
  const float offset[3] = {0, 0, 60};
  for (int32_t e = 1; e <= G_MAX_LOOK_AT_PAIRS; ++e) ASSERT_TRUE(G_SetLookAtPair(e, 100, "tag_eye", offset, 2)) << e;
  EXPECT_FALSE(G_SetLookAtPair(9, 100, "", nullptr, 0)) << "five pairs at most";
  // Entities 1 to 5 fill the list, yet entity 3 is accepted because it needs no new slot. Its pair
  // keeps its place, index 2, and the empty tag replaces "tag_eye".
  ASSERT_TRUE(G_SetLookAtPair(3, 101, "", nullptr, 1)) << "an entity's own pair is replaced";

  GLookAtPair pairs[G_MAX_LOOK_AT_PAIRS];
  ASSERT_EQ(G_GetLookAtPairs(pairs), G_MAX_LOOK_AT_PAIRS);
  EXPECT_EQ(pairs[0].targetEntityNum, 100);
  EXPECT_STREQ(pairs[0].tag, "tag_eye");
  EXPECT_EQ(pairs[0].offset[2], 60.0f);
  EXPECT_EQ(pairs[2].entityNum, 3);
  EXPECT_EQ(pairs[2].targetEntityNum, 101);
  EXPECT_STREQ(pairs[2].tag, "");

  // This leaves four pairs and a free slot, so the refusals that follow come from their arguments
  // and not from a full list.
  G_ClearLookAtPair(3);
  EXPECT_EQ(G_GetLookAtPairs(pairs), G_MAX_LOOK_AT_PAIRS - 1);
  // Refused: a tag that does not fit, numbers outside the entities.
  const std::string longTag(G_LOOK_AT_TAG_SIZE, 'x');
  // The tag has as many characters as the buffer has bytes, which leaves no room for the
  // terminating zero.
  EXPECT_FALSE(G_SetLookAtPair(3, 100, longTag.c_str(), nullptr, 0));
  EXPECT_FALSE(G_SetLookAtPair(-1, 100, "", nullptr, 0));
  EXPECT_FALSE(G_SetLookAtPair(3, int32_t(ENTITYNUM_WORLD), "", nullptr, 0));
  EXPECT_EQ(G_GetLookAtPairs(pairs), G_MAX_LOOK_AT_PAIRS - 1);
}

TEST_F(ClientServicesTest, TheScriptableStandInAnswersForMarkedEntitiesAndRecordsTheCalls) {
  Scriptable_StandInRecorder().clear();
  Scriptable_StandInRecorder().enable(true);
  const bounds box{{0, 0, 16}, {8, 8, 16}};
  // Entity 40 gets index 3 with a box and brush 0, entity 41 index 4 with brush 7 and no box. The
  // later queries go by these indices, not by entity numbers.
  Scriptable_StandInSetClientScriptable(40, 3, 0, &box);
  Scriptable_StandInSetClientScriptable(41, 4, 7, nullptr);

  EntityState marked{};
  marked.number = 40;
  EntityState plain{};
  plain.number = 42;
  int32_t index = -1;
  EXPECT_TRUE(Scriptable_FindClientHit(0, &marked, &index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(Scriptable_FindClientHit(0, &plain, &index));
  // A null entity state is answered with false and still recorded, with -1 in place of the entity
  // number.
  EXPECT_FALSE(Scriptable_IsClientScriptable(0, nullptr));
  const float start[3] = {1, 2, 3}, end[3] = {4, 5, 6};
  Scriptable_ClientBulletHit(0, 40, 0, start, end, 1, 12, true, 2, 9);

  bounds out{};
  EXPECT_TRUE(Scriptable_GetClientCollisionBounds(0, 3, &out));
  EXPECT_EQ(out.halfSize[2], 16.0f);
  // Brush and model start with values other than zero and null, so the checks below prove that a
  // failed query clears both outputs. The model pointer is just a marker and is never read
  // through.
  uint32_t brush = 99;
  const XModel* model = reinterpret_cast<const XModel*>(&out);
  EXPECT_FALSE(Scriptable_GetClientCollisionModel(0, 3, &brush, &model)) << "bounds alone, no shape";
  EXPECT_EQ(brush, 0u);
  EXPECT_EQ(model, nullptr);
  EXPECT_TRUE(Scriptable_GetClientCollisionModel(0, 4, &brush, &model));
  EXPECT_EQ(brush, 7u);
  // No entity was given index 5, so there is nothing to collide with.
  EXPECT_FALSE(Scriptable_HasClientCollision(0, 5));
  Scriptable_ResetClient(0);

  const std::vector<std::string> want = {
      "Scriptable_FindClientHit 0 40",
      "Scriptable_FindClientHit 0 42",
      "Scriptable_IsClientScriptable 0 -1",
      "Scriptable_ClientBulletHit 0 40 0 (1 2 3) (4 5 6) 1 12 1 2 9",
      "Scriptable_GetClientCollisionBounds 0 3",
      "Scriptable_GetClientCollisionModel 0 3",
      "Scriptable_GetClientCollisionModel 0 4",
      "Scriptable_HasClientCollision 0 5",
      "Scriptable_ResetClient 0",
  };
  EXPECT_EQ(Scriptable_StandInRecorder().lines(), want);
}

}  // namespace
