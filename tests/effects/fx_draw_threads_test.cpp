// The three code-mesh passes on three threads read the system under read
// tickets while the four "fx pass 5" jobs of the next frame draw list 1
// through their shared cursor and the main thread's update takes the
// write ticket between frames, for 1,000 frames.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <thread>
#include <vector>

#include "effects/fx_draw.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "renderer/r_fx_standin.h"

namespace {

// Builds 64 effects of four elements each, then steps eight threads through every frame with two
// barriers. The main thread changes the system only while the seven workers are parked at start,
// and reads the draw records only after done. The workers are created once and loop until they
// find stop set. Totals gathered over the run and the meshes left by the last frame are checked
// after the join.
constexpr int32_t FRAMES = 1000;
constexpr int32_t EFFECTS = 64;
constexpr int32_t PASS5_JOBS = 4;

TEST(EffectsDrawThreads, ThreePassesAndFourListJobsDrawWhileTheUpdateWritesBetweenFrames) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->drawCamera = FxTest_CameraAlongX();
  system->camera = system->drawCamera;
  FX_GetCameraCascade(&system->drawCamera, 0)->planeCount = 0;
  R_FxStandInResetCodeMesh();
  R_FxStandInSetSunShadows(true, 1);
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD,
               FX_ELEM_TYPE_MODEL});
  d.def.flags = FX_DEF_EMISSIVE | FX_DEF_DRAW_IN_SHADOWS;
  // Elements 1 and 2 carry the emissive and the shadow flag, so the meshes checked at the end have
  // something to hold; element 3 is the model that the list jobs draw.
  d.elems[1].flags2 = FX_ELEM2_EMISSIVE_B;
  d.elems[2].flags = FX_ELEM_DRAW_IN_SHADOWS;
  // 2^30 ms is about 12 days, while the last frame's clock is 16 * 999 = 15,984 ms, so the model
  // never expires during the run.
  d.elems[3].lifeSpanMsec = {1 << 30, 0};
  alignas(16) static unsigned char material[512];
  for (FxElemDef& e : d.elems) e.visual.material = reinterpret_cast<Material*>(material);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_BILLBOARD, FxTest_SpriteDrawer);
  FX_SetElemDrawRoutine(FX_ELEM_TYPE_MODEL, FxTest_SpriteDrawer);
  std::vector<FxEffect*> effects;
  for (int32_t i = 0; i < EFFECTS; ++i) {
    FxEffect* e = FX_AllocEffect(system);
    FX_SetupNewEffect(system, e, &d.def, 0, nullptr, 1);
    e->frameNow = FxSpatialFrame{{0, 0, 0, 1}, {100.0f + float(i), 0, 0}};
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t list = FX_ElemListOfType(d.elems[k].elemType);
      const uint32_t h = FX_AllocElem(system, e, list, k, 0);
      // A handle is twelve times the slot index: handle 24 names elems[2].
      system->elems[h / 12].origin[0] = 100.0f + float(i);
    }
    effects.push_back(e);
  }
  FX_PublishNewEffects(system);

  std::atomic<uint32_t> cursor{0};
  std::atomic<bool> stop{false};
  // Three passes, four list jobs and the main thread make 8; a wrong count would hang the test or
  // release a frame early.
  std::barrier start(3 + PASS5_JOBS + 1);
  std::barrier done(3 + PASS5_JOBS + 1);
  FxVertsCmd verts{};
  verts.system = system;
  FxPass5Cmd pass5{};
  pass5.system = system;
  pass5.cursor = &cursor;
  void (*const passes[3])(const void*) = {FX_DrawTranslucent, FX_DrawEmissive, FX_DrawShadowCascades};
  std::vector<std::thread> threads;
  // pass is copied because the loop variable ends with its iteration; what is captured by
  // reference lives until the join.
  for (auto pass : passes)
    threads.emplace_back([&, pass] {
      for (;;) {
        start.arrive_and_wait();
        if (stop.load()) return;
        pass(&verts);
        done.arrive_and_wait();
      }
    });
  for (int32_t j = 0; j < PASS5_JOBS; ++j)
    threads.emplace_back([&] {
      for (;;) {
        start.arrive_and_wait();
        if (stop.load()) return;
        FX_DrawNonSpriteElems(&pass5);
        done.arrive_and_wait();
      }
    });

  int32_t translucentSurfs = 0;
  for (int32_t frame = 0; frame < FRAMES; ++frame) {
    // The update between frames: the write ticket; each frame's code meshes
    // start empty.
    R_BeginCodeMeshFrame();
    FX_WriteLock(system->lockWord);
    system->msecDraw = 16 * frame;
    system->msecDelta = 16;
    for (FxEffect* e : effects) e->frameNow.origin[1] = float(frame % 7);
    FX_WriteUnlock(system->lockWord);
    // Rewound while the jobs are parked, so that each frame's walk begins at the first active
    // effect.
    cursor.store(system->firstActiveEffect);
    start.arrive_and_wait();
    done.arrive_and_wait();
    // Adds at most 1 a frame, so the total equals FRAMES only if no frame came out empty.
    translucentSurfs += int32_t(R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT).surfs.size() > 0);
    FxTest_TakeDrawn();
  }
  stop.store(true);
  start.arrive_and_wait();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(translucentSurfs, FRAMES) << "every frame drew its translucent sprites";
  EXPECT_EQ(R_FxStandInSparkMeshUsers(), 0) << "every pass-5 job closed its spark-mesh access";
  EXPECT_GT(R_FxStandInSparkMeshMaxUsers(), 0);
  // No new code-mesh frame was begun after the last one, so its surfaces are still there.
  EXPECT_FALSE(R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE).surfs.empty());
  EXPECT_FALSE(R_FxStandInCodeMesh(R_CODE_MESH_FIRST_SHADOW).surfs.empty());
  for (int32_t t = 0; t < FX_DRAWN_ELEM_TYPE_COUNT; ++t) FX_SetElemDrawRoutine(t, nullptr);
  R_FxStandInResetCodeMesh();
  FX_ShutdownSystem(0);
}

}  // namespace
