// Ground placement of the AI code over a floor with a solid block: points
// fall to the floor, a point buried in solid keeps its place, and players
// start their trace from their stance's height.
#include <gtest/gtest.h>

#include "ai_test_env.h"
#include "game/ai/ai_geom.h"

namespace {

class AiGroundTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    map_.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
    const float mins[3] = {200, -50, 0}, maxs[3] = {300, 50, 400};
    map_.addBox(mins, maxs);
    // A low ceiling from 430 up over x 500 to 600.
    const float cmins[3] = {500, -50, 430}, cmaxs[3] = {600, 50, 600};
    map_.addBox(cmins, cmaxs);
    installMap();
  }
};

TEST_F(AiGroundTest, PointsFallToTheFloor) {
  GameEntity* spawner = spawn(5, 0, 0, 500);
  EXPECT_TRUE(Actor_DropEntityToGround(spawner));
  EXPECT_NEAR(spawner->currentOrigin[2], 0.0f, 0.2f);
  // Buried in the block: unchanged, false.
  float buried[3] = {250, 0, 100};
  EXPECT_FALSE(Actor_DropToGround(spawner, buried));
  EXPECT_EQ(buried[2], 100.0f);
  // Nothing below within 1024: the point goes the whole way down.
  float high[3] = {0, 0, 2000};
  EXPECT_TRUE(Actor_DropToGround(spawner, high));
  EXPECT_NEAR(high[2], 2000.0f - 1024.0f, 1e-3f);
}

TEST_F(AiGroundTest, APlayersTraceStartsAtItsStanceHeight) {
  // Under the low ceiling: a standing player's trace (from 40 above the
  // point) starts in the ceiling, a prone one's (from the point) below it.
  GameEntity* p = spawn(0, 0, 0, 0);
  GameClient client{};
  p->client = &client;
  float standing[3] = {550, 0, 395};
  EXPECT_FALSE(Actor_DropToGround(p, standing));
  EXPECT_EQ(standing[2], 395.0f);
  client.ps.pmFlags = PMF_PRONE;
  float prone[3] = {550, 0, 395};
  EXPECT_TRUE(Actor_DropToGround(p, prone));
  EXPECT_NEAR(prone[2], 0.0f, 0.2f);
}

TEST_F(AiGroundTest, BoxesDropAndStayOutOfSolid) {
  const float box[6] = {0, 0, 0, 15, 15, 15};
  float p[3] = {0, 0, 100};
  AI_DropPointToGround(p, box);
  EXPECT_NEAR(p[2], 15.0f, 0.2f) << "the box's centre rests 15 above the floor";
  float inside[3] = {250, 0, 200};
  AI_DropPointToGround(inside, box);
  EXPECT_EQ(inside[2], 200.0f);
  const float up[3] = {0, 0, 1};
  float along[3] = {0, 0, 25};
  AI_DropPointAlongUp(along, box, up);
  EXPECT_NEAR(along[2], 15.0f, 0.2f);
}

}  // namespace
