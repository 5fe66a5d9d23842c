// The effects' worker jobs in their least forms: bound to their queues when
// the library loads, pass 5's last command queueing the vertex jobs, the
// frame's sprite limit and the renderer's neutral queries.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "effects/fx_jobs_standin.h"
#include "effects/fx_public.h"
#include "renderer/front/r_workers.h"

namespace {

class EffectsJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    FX_StandInJobRecorder().clear();
    FX_StandInJobRecorder().enable(true);
    FX_StandInClearHudSprites();
  }
  void TearDown() override { FX_StandInJobRecorder().enable(false); }
};

TEST_F(EffectsJobs, TheLastPassFiveCommandQueuesTheVertexJobs) {
  std::atomic<int32_t> remaining{2};
  FxPass5Cmd cmd{};
  cmd.remaining = &remaining;
  R_AddWorkerCmd(WRKCMD_FX_PASS5, &cmd);
  R_AddWorkerCmd(WRKCMD_FX_PASS5, &cmd);
  R_WaitAllWorkerCmds();
  const std::vector<std::string> want = {"FX_Pass5WorkerCmd", "FX_Pass5WorkerCmd", "FX_TransVertsWorkerCmd",
                                         "FX_ShadowVertsWorkerCmd", "FX_VertsWorkerCmd"};
  EXPECT_EQ(FX_StandInJobRecorder().lines(), want);
  EXPECT_EQ(remaining.load(), 0);
}

// A pass waits in its queue until its effects system reaches the stage.
TEST_F(EffectsJobs, APassRunsOnceItsStageIsReached) {
  uint8_t stage = 1;
  FxPass2Cmd cmd{};
  cmd.stage.stageByte = &stage;
  cmd.stage.awaitedStage = 2;
  R_AddWorkerCmd(WRKCMD_FX_PASS2, &cmd);
  EXPECT_EQ(R_ProcessWorkerCmdsUntil(nullptr, 0), 0u);
  EXPECT_TRUE(FX_StandInJobRecorder().lines().empty());
  stage = 2;
  R_WaitAllWorkerCmds();
  EXPECT_EQ(FX_StandInJobRecorder().lines(), std::vector<std::string>{"FX_Pass2WorkerCmd"});
}

TEST_F(EffectsJobs, SpritesStopAtTheFrameLimitAndQueriesFindNothing) {
  const float point[3] = {1, 2, 3};
  const uint8_t colour[4] = {255, 255, 255, 255};
  for (int32_t i = 0; i < FX_MAX_HUD_SPRITES; ++i) EXPECT_TRUE(FX_AddHudSprite(nullptr, colour, point, 4, 0, 0));
  EXPECT_FALSE(FX_AddHudSprite(nullptr, colour, point, 4, 0, 0));
  EXPECT_EQ(FX_StandInHudSpriteCount(), FX_MAX_HUD_SPRITES);

  void* models[2] = {&models, &models};
  EXPECT_EQ(FX_GetSpotLightOwners(0, models), 0);
  EXPECT_EQ(models[0], nullptr);
  uint16_t indices[32];
  int32_t count = -1;
  const float sphere[4] = {0, 0, 0, 100};
  EXPECT_TRUE(Glass_GetPiecesNearSphere(sphere, indices, 32, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Glass_GetPieceMaterial(0), nullptr);
}

}  // namespace
