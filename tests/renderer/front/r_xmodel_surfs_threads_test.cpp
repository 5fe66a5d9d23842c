// Descriptions of the same 100 animated models asked for from eight threads
// at once: each model is described exactly once, every thread gets its
// final state word, and no two descriptions share scene-surface or
// skinned-vertex cache bytes (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "renderer/back/material/r_model_services.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_xmodel_surfs.h"

namespace {

constexpr uint32_t MODELS = 100;
constexpr int THREADS = 8;

struct Fixture {
  std::vector<SkinnedVertex> verts[MODELS];
  std::vector<uint16_t> blend[MODELS];
  RDObjSurface surfaces[MODELS][2];
  std::atomic<int> described[MODELS];
  int dobjs[MODELS];
  float basePose[16] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  uint8_t boneList[2] = {0, 1};
};
Fixture g_fx;

uint32_t indexOf(const DObj* obj) {
  return static_cast<uint32_t>(reinterpret_cast<const int*>(obj) - g_fx.dobjs);
}

bool modelSurfaces(const DObj* obj, int32_t slot, int32_t, RDObjModelSurfaces* out) {
  if (slot != 0) return false;
  *out = RDObjModelSurfaces{0, 2, g_fx.basePose, g_fx.surfaces[indexOf(obj)], 2, false};
  return true;
}
void releasePose(const DObj* obj) { g_fx.described[indexOf(obj)].fetch_add(1); }
constexpr RDObjSurfaceHooks HOOKS{modelSurfaces, nullptr, nullptr, releasePose};

// Sets the models up as posed by their state words, each with two
// surfaces.
void setUpPosedModels() {
  for (uint32_t i = 0; i < MODELS; ++i) {
    const int32_t count = static_cast<int32_t>(i % 7 + 1);
    g_fx.verts[i].assign(count, SkinnedVertex{{1, 2, 3}, 0, {0, 0}, 0, 0});
    g_fx.blend[i].assign(count, 64);
    RDObjSurface cpu{};
    cpu.flags = R_SURF_FLAG_CPU_SKINNED;
    cpu.verts = g_fx.verts[i].data();
    cpu.skin.vertCounts[0] = static_cast<int16_t>(count);
    cpu.skin.blendData = g_fx.blend[i].data();
    RDObjSurface matrix{};
    matrix.boneList = g_fx.boneList;
    matrix.boneListCount = 1 + static_cast<int32_t>(i % 2);
    g_fx.surfaces[i][0] = cpu;
    g_fx.surfaces[i][1] = matrix;
    g_fx.described[i].store(0);
    GfxSceneEntity& e = R_GetSceneDObjs()[i];
    e.obj = reinterpret_cast<const DObj*>(&g_fx.dobjs[i]);
    std::memset(e.lods, -1, sizeof(e.lods));
    e.lods[0] = 0;
    e.packed = (i + 1) << 8;
    ASSERT_TRUE(R_ClaimSceneDObjPose(i));
    R_MarkSceneDObjPosed(i);
  }
}

TEST(XModelSurfsThreads, EachModelDescribedOnceWithoutOverlap) {
  R_InitWorkerCmdQueues();
  R_ResetSceneEntities();
  R_ClearWarningTimes();
  R_SetDObjSurfaceHooks(&HOOKS);
  R_BeginDObjSurfaceFrame(5);
  setUpPosedModels();
  std::vector<float> pose(16, 0.0f);
  pose[3] = pose[11] = 1.0f;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks the models from its own starting point.
      for (uint32_t n = 0; n < MODELS; ++n) {
        const uint32_t i = (n + static_cast<uint32_t>(t) * 13) % MODELS;
        const uint32_t state = R_DescribeSceneDObj(i, pose.data());
        if (state != R_DOBJ_STATE_DESCRIBED + 2 && state != R_DOBJ_STATE_DESCRIBING) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  std::vector<std::pair<uint32_t, uint32_t>> streams, caches;
  for (uint32_t i = 0; i < MODELS; ++i) {
    EXPECT_EQ(g_fx.described[i].load(), 1) << i;
    EXPECT_EQ(R_GetSceneDObjStateWord(i)->load(), R_DOBJ_STATE_DESCRIBED + 2);
    RDObjSurfaceRecords r{};
    ASSERT_TRUE(R_GetDObjSurfaceRecords(i, &r));
    EXPECT_EQ(r.cacheVertices, i % 7 + 1);
    streams.emplace_back(r.streamOffset, r.streamOffset + r.bytes);
    caches.emplace_back(r.cacheOffset, r.cacheOffset + r.cacheVertices * 32);
  }
  for (auto* ranges : {&streams, &caches}) {
    std::sort(ranges->begin(), ranges->end());
    for (size_t k = 1; k < ranges->size(); ++k) EXPECT_LE((*ranges)[k - 1].second, (*ranges)[k].first);
  }
  R_WaitWorkerCmdQueue(WRKCMD_SKIN_MODEL);
  R_SetDObjSurfaceHooks(nullptr);
  R_ResetSceneEntities();
}

// Callers holding the same model-space pose (a spot shadow that waited out
// the camera's) place it into the world at once: only the one that takes
// the description writes the world pose, once (threads: a second writer is
// a race).
TEST(XModelSurfsThreads, APosedModelsWorldPoseIsWrittenByItsDescriberAlone) {
  R_InitWorkerCmdQueues();
  R_ResetSceneEntities();
  R_ClearWarningTimes();
  R_SetDObjSurfaceHooks(&HOOKS);
  RModelServices services{};
  services.boneCount = [](const DObj*) { return int32_t(2); };
  R_SetModelServices(&services);
  R_BeginDObjSurfaceFrame(5);
  setUpPosedModels();
  for (uint32_t i = 0; i < MODELS; ++i) {
    GfxSceneEntity& e = R_GetSceneDObjs()[i];
    const float origin[3] = {float(i), 0.0f, 0.0f}, quat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(e.origin, origin, sizeof(origin));
    std::memcpy(e.quat, quat, sizeof(quat));
  }
  // Two bones at the model's origin, turned by nothing.
  const float local[16] = {0, 0, 0, 1, 0, 0, 5, 1, 0, 0, 0, 1, 1, 2, 3, 1};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t n = 0; n < MODELS; ++n) {
        const uint32_t i = (n + static_cast<uint32_t>(t) * 13) % MODELS;
        DObj* obj = const_cast<DObj*>(R_GetSceneDObjs()[i].obj);
        const uint32_t state = R_DescribePosedSceneDObj(i, obj, local);
        if (state != R_DOBJ_STATE_DESCRIBED + 2 && state != R_DOBJ_STATE_DESCRIBING) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  for (uint32_t i = 0; i < MODELS; ++i) {
    EXPECT_EQ(g_fx.described[i].load(), 1) << i;
    const float* world = R_GetSceneDObjPose(i);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world[4], float(i));
    EXPECT_EQ(world[6], 5.0f);
    EXPECT_EQ(world[12], float(i) + 1.0f);
  }
  R_WaitWorkerCmdQueue(WRKCMD_SKIN_MODEL);
  R_SetModelServices(nullptr);
  R_SetDObjSurfaceHooks(nullptr);
  R_ResetSceneEntities();
}

}  // namespace
