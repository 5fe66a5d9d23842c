// An animated-model instance as the pose guard sees it through the model
// services: a used-bone mask, bone boxes, a pose that counts its
// computations, and counters of the skeleton lock and the pose hooks.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include "renderer/back/material/r_model_services.h"
#include "renderer/back/model/r_model_pose.h"

struct TestPoseModel {
  uint32_t mask[8] = {};
  int32_t bones = 0;
  std::vector<float> boxes;  // 6 floats a bone
  std::vector<float> pose;   // 8 floats a bone
  bool poseFails = false;
  std::atomic<int> computed{0}, locks{0}, unlocks{0}, used{0}, released{0};
  std::atomic<bool> inCompute{false};
  void (*duringCompute)() = nullptr;
  void reset() {
    std::memset(mask, 0, sizeof(mask));
    bones = 0;
    boxes.clear();
    pose.clear();
    poseFails = false;
    computed = locks = unlocks = used = released = 0;
    duringCompute = nullptr;
  }
};
inline TestPoseModel* g_testPoseModel = nullptr;

inline RModelServices TestPoseServices() {
  RModelServices s{};
  s.usedBones = [](const DObj*, uint32_t* mask) { std::memcpy(mask, g_testPoseModel->mask, 32); };
  s.boneCount = [](const DObj*) { return g_testPoseModel->bones; };
  s.boneBoxes = [](const DObj*, float* out) {
    std::memcpy(out, g_testPoseModel->boxes.data(), g_testPoseModel->boxes.size() * sizeof(float));
  };
  s.lockSkeleton = [](DObj*) { ++g_testPoseModel->locks; };
  s.unlockSkeleton = [](DObj*) { ++g_testPoseModel->unlocks; };
  s.computePose = [](DObj*, uint32_t*) -> const float* {
    TestPoseModel& m = *g_testPoseModel;
    ++m.computed;
    m.inCompute = true;
    if (m.duringCompute) m.duringCompute();
    m.inCompute = false;
    return m.poseFails ? nullptr : m.pose.data();
  };
  s.usePose = [](DObj*) { ++g_testPoseModel->used; };
  s.releasePose = [](DObj*) { ++g_testPoseModel->released; };
  return s;
}

// A stand-in instance pointer: the services never look inside it.
inline DObj* TestPoseObj() {
  static int object;
  return reinterpret_cast<DObj*>(&object);
}
