// The fixture of the path and walk tests: the AI's level state, a scratch
// stack for the searches and a floor map for the traces.
#pragma once

#include "ai_test_env.h"
#include "core/memory/scratch_stack.h"
#include "game/ai/actor_path.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"

class PathTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    ScratchStack_Init();
    Path_Init(&path_);
    path_.pathrandompercent = 0;
    path_.contentMask = PATH_TRACE_MASK;
    path_.team = 1;
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
  }
  void TearDown() override {
    ScratchStack_Shutdown();
    AiTest::TearDown();
  }
  uint32_t findPath(uint16_t from, uint16_t to, const float* goal = nullptr) {
    PathSearchRequest r;
    Path_ClearRequest(&r);
    Path_GetNodeOrigin(node(from), start_);
    if (goal) {
      for (int k = 0; k < 3; ++k) goal_[k] = goal[k];
    } else {
      Path_GetNodeOrigin(node(to), goal_);
    }
    r.path = &path_;
    r.startPos = start_;
    r.goalPos = goal_;
    r.startNode = node(from);
    r.goalNode = node(to);
    r.allowNegotiation = 1;
    r.allowLadders = 1;
    r.jumpFactor = 1.0f;
    return Path_FindPath(&r);
  }

  ActorPath path_{};
  float start_[3]{};
  float goal_[3]{};
};
