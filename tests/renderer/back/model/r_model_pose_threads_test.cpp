// The pose guard called for one instance from 8 threads at once, frame
// after frame: exactly one computes, every caller with the wait flag gets
// that pose, every other caller gets none (threads).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pose_fixture.h"

namespace {

TEST(ModelPoseThreads, EightCallersOneComputation) {
  TestPoseModel model;
  g_testPoseModel = &model;
  const RModelServices* before = R_GetModelServices();
  const RModelServices services = TestPoseServices();
  R_SetModelServices(&services);
  model.bones = 4;
  model.mask[0] = 0xF0000000u;
  model.boxes.assign(24, 0.5f);
  model.pose.assign(32, 0.0f);
  for (int b = 0; b < 4; ++b) model.pose[8 * b + 3] = 1.0f, model.pose[8 * b + 7] = 2.0f;
  // The computation takes a while, so that callers pile up behind it.
  model.duringCompute = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };

  constexpr int THREADS = 8, FRAMES = 50;
  std::atomic<uint32_t> state{0};
  GfxModelPoseInstance inst{TestPoseObj(), &state, {}, {}, nullptr};
  for (int frame = 0; frame < FRAMES; ++frame) {
    state = R_SKIN_STATE_NONE;
    std::atomic<int> ready{0};
    std::vector<const float*> got(THREADS);
    std::vector<DObj*> objs(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < THREADS) std::this_thread::yield();
        got[t] = R_PrepareModelPose(&inst, &objs[t], t % 2 == 0);
      });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(model.computed.load(), frame + 1) << "exactly one computation a frame";
    int withPose = 0;
    for (int t = 0; t < THREADS; ++t) {
      if (t % 2 == 0) {
        EXPECT_EQ(got[t], model.pose.data()) << t;
        EXPECT_EQ(objs[t], TestPoseObj()) << t;
      }
      withPose += got[t] != nullptr;
    }
    // The odd callers get none unless one of them was the one computing.
    EXPECT_GE(withPose, THREADS / 2);
    EXPECT_LE(withPose, THREADS / 2 + 1);
    EXPECT_EQ(state.load(), R_SKIN_STATE_POSED);
    EXPECT_FLOAT_EQ(inst.boundsHalfSize[0], 0.5f);
  }
  EXPECT_EQ(model.locks.load(), model.unlocks.load());
  R_SetModelServices(before);
  g_testPoseModel = nullptr;
}

}  // namespace
