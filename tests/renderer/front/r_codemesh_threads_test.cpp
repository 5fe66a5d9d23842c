// Eight producers at once: each claims code-mesh buffers, writes quads into
// them and adds omni lights, spot lights and particle clouds far past the
// frame's capacities. Every accepted quad is counted once, the counts stop
// at their capacities, and no two producers share a record.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_added_lights.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_world.h"

namespace {

alignas(16) GfxMaterialRecord g_materials[4];
// The index is the distance from the table's start, so it has a meaning only for materials out of
// this table.
uint32_t sortedIndexOf(const Material* m) {
  return uint32_t(reinterpret_cast<const GfxMaterialRecord*>(m) - g_materials);
}
GfxWorldFront g_world{};

TEST(CodeMeshThreads, EightProducersClaimBuffersAndAddLightsAndCloudsAtOnce) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  RCodeMeshTestControls controls{};
  controls.sortedIndexOf = sortedIndexOf;
  R_SetCodeMeshTestControls(&controls);
  R_SetWorld(&g_world);
  // The checks at the end compare whole totals, so buffers, lights and clouds all have to start
  // from zero.
  R_BeginCodeMeshFrame();
  R_ClearSceneLights();
  R_ClearParticleClouds();

  constexpr int32_t PRODUCERS = 8;
  std::atomic<uint32_t> quads[R_CODE_MESH_BUFFER_COUNT]{};
  std::atomic<uint32_t> clouds{0};
  // Each producer appends to its own list, and the lists are read only after the join, so they
  // need no lock.
  std::vector<GfxParticleCloud*> claimed[PRODUCERS];
  // Holds the producers back until all of them exist. Otherwise the first could finish much of its
  // work before the last had started.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < PRODUCERS; ++t) {
    // t is copied because the loop goes on changing it. The rest is taken by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const float origin[3] = {float(t), 0, 0};
      const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      const float color[4] = {1, 1, 1, float(t)};
      const GfxOmniLightParams omni{};
      GfxSpotLightParams spot{};
      spot.radiusScale = spot.outerAngleScale = spot.innerAngleScale = spot.colorScale = 1.0f;
      spot.maxRadius = 500.0f;
      for (int32_t i = 0; i < 2000; ++i) {
        // The producers start on different buffers and move round them. A claim that meets another
        // owner is passed over, not tried again.
        const int32_t n = (t + i) % R_CODE_MESH_BUFFER_COUNT;
        CodeMeshBuffer* b = nullptr;
        if (R_LockCodeMeshBuffer(t + 1, n, &b)) {
          for (int32_t q = 0; q < 4; ++q) {
            CodeMeshReservation r{};
            // Leaves only the quad loop, so the unlock below is still reached. Returning here
            // would keep the buffer claimed for good.
            if (!R_ReserveCodeMeshSpace(&r, b, 4, 6, 0)) break;
            const uint32_t before = b->surfCount;
            R_AddCodeMeshQuad(b, r.baseVertex, r.firstVertex, r.indices, origin, axis, 1, 1, 0, 0, 1, 1, color,
                              reinterpret_cast<const Material*>(&g_materials[t % 4]));
            // The count tells whether the quad was accepted or dropped at the limit. The
            // comparison holds because only the owner adds to a claimed buffer.
            if (b->surfCount > before) quads[n].fetch_add(1);
          }
          R_UnlockCodeMeshBuffer(b);
        }
        R_AddOmniLight(origin, origin, 100.0f, 1, 1, 1, &omni);
        R_AddSpotLight(origin, origin, origin, 100.0f, 0.1f, 0.5f, 1, 1, 1, nullptr, &spot);
        GfxParticleCloud* c = (i & 1) ? R_AddParticleCloudGroup(nullptr, 0, 0, 0) : R_AddParticleCloud(nullptr, 0, 0);
        if (c) {
          // A mark for the check at the end: if two producers were given the same record, one mark
          // would overwrite the other.
          c->color = uint32_t(t);  // only its claimant writes a record
          claimed[t].push_back(c);
          // A group takes three records, though only its first is kept in claimed.
          clouds.fetch_add((i & 1) ? 3 : 1);
        }
      }
    });
  }
  go.store(true);
  for (std::thread& t : threads) t.join();
  // How many claims each producer won depends on the machine's load: the
  // first shadow buffer is then topped up past its capacity, so that its
  // limit is reached whatever the threads managed.
  {
    CodeMeshBuffer* b = nullptr;
    // Owner 9, which none of the producers used.
    ASSERT_TRUE(R_LockCodeMeshBuffer(PRODUCERS + 1, R_CODE_MESH_FIRST_SHADOW, &b));
    const float origin[3] = {0, 0, 0};
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float color[4] = {1, 1, 1, 1};
    // One more try than the capacity, so the limit would be reached even if the threads had put
    // nothing here.
    for (uint32_t q = 0; q <= R_CODE_MESH_SHADOW_SURFS; ++q) {
      CodeMeshReservation r{};
      if (!R_ReserveCodeMeshSpace(&r, b, 4, 6, 0)) break;
      const uint32_t before = b->surfCount;
      R_AddCodeMeshQuad(b, r.baseVertex, r.firstVertex, r.indices, origin, axis, 1, 1, 0, 0, 1, 1, color,
                        reinterpret_cast<const Material*>(&g_materials[0]));
      if (b->surfCount > before) quads[R_CODE_MESH_FIRST_SHADOW].fetch_add(1);
    }
    R_UnlockCodeMeshBuffer(b);
  }

  for (int32_t n = 0; n < R_CODE_MESH_BUFFER_COUNT; ++n) {
    EXPECT_EQ(R_GetCodeMeshSurfCount(n), quads[n].load()) << n;
    EXPECT_LE(R_GetCodeMeshSurfCount(n), n == 0 ? R_CODE_MESH_TRANS_SURFS : n == 1 ? R_CODE_MESH_EMISSIVE_SURFS
                                                                               : R_CODE_MESH_SHADOW_SURFS);
    // Space is still reserved once the surface records are full.
    EXPECT_GE(R_GetCodeMeshVertexCount(n), 4 * quads[n].load()) << n;
    EXPECT_LE(R_GetCodeMeshVertexCount(n), n == 0 ? 70656u : n == 1 ? 65536u : 16384u) << n;
  }
  EXPECT_EQ(R_GetCodeMeshSurfCount(R_CODE_MESH_FIRST_SHADOW), R_CODE_MESH_SHADOW_SURFS) << "filled to the limit";
  // 16000 calls compete for these records, and the counter has to stop exactly at the capacity,
  // not run past it.
  EXPECT_EQ(R_GetSceneLights()->omniCount.load(), R_MAX_ADDED_OMNI_LIGHTS);
  EXPECT_EQ(R_GetSceneLights()->spotCount.load(), R_MAX_ADDED_SPOT_LIGHTS);
  EXPECT_EQ(R_GetParticleCloudCount(), clouds.load());
  // A group of three cannot use the last one or two records, so up to two may stay free.
  EXPECT_GE(R_GetParticleCloudCount(), R_MAX_PARTICLE_CLOUDS - 2u);
  std::set<GfxParticleCloud*> all;
  for (int32_t t = 0; t < PRODUCERS; ++t)
    for (GfxParticleCloud* c : claimed[t]) {
      // insert() reports false when the pointer is already in the set.
      EXPECT_TRUE(all.insert(c).second) << "a record claimed twice";
      EXPECT_EQ(c->color, uint32_t(t));
    }

  // controls is a local of this test, so the renderer must drop its address before the test
  // returns.
  R_SetCodeMeshTestControls(nullptr);
  R_SetWorld(nullptr);
  R_BeginCodeMeshFrame();
  R_ClearSceneLights();
  R_ClearParticleClouds();
}

}  // namespace
