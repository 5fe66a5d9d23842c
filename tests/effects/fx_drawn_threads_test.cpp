// Trails, clouds and sparks drawn on several threads at once: the
// translucent and emissive passes ("fx trans verts", "fx verts") on two
// threads write trails and add clouds (an emissive-flag effect's list is
// visited by both) while two "fx pass 5" jobs write spark streaks and count
// themselves as spark-mesh users under its critical section; the main
// thread starts each of 2,000 frames under the write ticket.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cfloat>
#include <cstring>
#include <thread>
#include <vector>

#include "effects/fx_cloud.h"
#include "effects/fx_draw.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/fx_trail.h"
#include "fx_draw_support.h"
#include "renderer/front/r_added_lights.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/model/r_sparks.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/r_backend.h"
#include "renderer/r_fx_standin.h"
#include "support/renderer/test_render_device.h"

namespace {

// Hand-builds 16 effects, each with a trail, a cloud and a simulated spark fountain linked
// straight into the system's pools, and draws them with four worker threads. Two barriers split
// each frame: the main thread empties the records and moves the clock while the workers wait at
// start, then counts the results once all have reached done. The expected counts are exact, so an
// item that is lost or drawn twice spoils its frame. Teardown follows the join, since the workers
// use the system until then.
constexpr int32_t FRAMES = 2000;
constexpr int32_t EFFECTS = 16;
constexpr int32_t PASS5_JOBS = 2;
constexpr int32_t TRAIL_ELEMS = 8;

// Laid over the element's mesh pointer by a cast, so the field order and offsets must match what
// the trail code reads. With 8-byte pointers verts sits at 32, indCount at 40, and pad44 fills 44
// to 47 so that inds starts at 48.
struct TrailRecord {
  int32_t scrollTimeMsec;
  int32_t repeatDist;
  float rates[3];
  float fade[2];
  int32_t vertCount;
  const FxTrailProfileVertex* verts;
  int32_t indCount;
  int32_t pad44;
  const uint16_t* inds;
};
static_assert(sizeof(TrailRecord) == 56);
// A flat ribbon: two profile vertices joined by the one index pair in kPair, which gives two
// triangles, or 6 indices, between neighbouring trail elements.
const FxTrailProfileVertex kRibbon[2] = {{{-1, 0}, {0, 1}, 0, 0, {0, 1}}, {{1, 0}, {0, 1}, 0, 1, {0, 1}}};
const uint16_t kPair[2] = {0, 1};

// Eleven floats, the count and 4 bytes of padding give 44 + 4 + 4 = 52 bytes; it is handed over as
// raw bytes through extra52, so the size is asserted.
struct FountainRecord {
  float gravity, bounce, spread, emitStep, tail, ease, easeAmount, minSpeed, maxSpeed, launchSpread, repeat;
  int32_t count;
  uint8_t pad[4];
};
static_assert(sizeof(FountainRecord) == 52);

TEST(EffectsDrawnThreads, TwoCodeMeshPassesAndTwoSparkJobsDrawTrailsCloudsAndSparksFor2000Frames) {
  // The sparks go into the frame record's mapped spark mesh.
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  TestStartRenderDevice();
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->drawCamera = FxTest_CameraAlongX();
  system->camera = system->drawCamera;
  R_FxStandInResetCodeMesh();
  FxTestDef d({FX_ELEM_TYPE_TRAIL, FX_ELEM_TYPE_CLOUD, FX_ELEM_TYPE_SPARK_FOUNTAIN});
  d.def.flags = FX_DEF_EMISSIVE;  // both normal passes visit the clouds
  for (FxElemDef& e : d.elems) e.lifeSpanMsec = {1 << 30, 0};
  TrailRecord trail{0, 10, {0, 0, 0}, {FX_TRAIL_NO_FADE, FX_TRAIL_NO_FADE}, 2, kRibbon, 2, 0, kPair};
  d.elems[0].mesh = reinterpret_cast<FxElementMesh*>(&trail);
  FountainRecord fountain{-0.0001f, 0, 0, 2.0f, 20.0f, 100.0f, 1.0f, 0, 0, 0, 400.0f, 64, {}};
  d.elems[2].extra52 = reinterpret_cast<uint8_t*>(&fountain);
  alignas(16) static unsigned char material[512];
  for (FxElemDef& e : d.elems) e.visual.material = reinterpret_cast<Material*>(material);
  // It draws in the effect pass, as sparks must.
  std::vector<uint8_t> techniqueBytes(sizeof(GfxTechnique) + 64);
  GfxTechniqueSet techniques{};
  techniques.techniques[TECHNIQUE_LIST_LIT] = reinterpret_cast<GfxTechnique*>(techniqueBytes.data());
  // The static material now points at a local technique set, so the pointer has to be cleared
  // before the test returns.
  reinterpret_cast<GfxMaterialRecord*>(material)->techniqueSet = &techniques;

  for (int32_t i = 0; i < EFFECTS; ++i) {
    FxEffect* e = FX_AllocEffect(system);
    FX_SetupNewEffect(system, e, &d.def, 0, nullptr, 1);
    const float x = 100.0f + 10.0f * float(i);
    // All three frames are equal, so the effect has no movement between them.
    e->frameNow = e->framePrev = e->frameAtSpawn = FxSpatialFrame{{0, 0, 0, 1}, {x, 0, 0}};
    // A trail of TRAIL_ELEMS elements along y.
    const uint32_t th = FX_AllocTrail(system);
    FxTrail* t = FX_TrailFromHandle(system, th);
    e->firstTrailHandle = th;
    for (int32_t k = 0; k < TRAIL_ELEMS; ++k) {
      // The pool returns a slot index, or FX_HANDLE_NONE when it is exhausted; the run needs 16 *
      // 8 = 128 elements.
      const uint32_t index =
          FX_PoolPop(&system->firstFreeTrailElem, system->trailElems, sizeof(FxTrailElem), FX_TRAIL_ELEM_LIMIT);
      ASSERT_NE(index, FX_HANDLE_NONE);
      FxTrailElem& te = system->trailElems[index];
      std::memset(&te, 0, sizeof(te));
      te.origin[0] = x;
      te.origin[1] = 4.0f * float(k);
      // The trail runs straight along y, so the distance travelled equals y: 0, 4, up to 28.
      te.distance = 4.0f * float(k);
      // Needed after the memset, because a handle of 0 would name slot 0 instead of ending the
      // chain.
      te.nextTrailElemHandle = FX_HANDLE_NONE;
      te.basis[0][1] = te.basis[1][2] = 127;
      te.sequence = t->sequence++;
      const uint32_t h = FX_TrailElemHandle(int32_t(index));
      // Appends at the tail: the old last element is linked to the new one before
      // lastTrailElemHandle is overwritten, and the first element becomes the head. Dividing by 9
      // turns a handle back into a slot, so handle 45 is slot 5.
      if (t->lastTrailElemHandle != FX_HANDLE_NONE) system->trailElems[t->lastTrailElemHandle / 9].nextTrailElemHandle = h;
      else t->firstTrailElemHandle = h;
      t->lastTrailElemHandle = h;
    }
    const uint32_t cloud = FX_AllocElem(system, e, 2, 1, 0);
    system->elems[cloud / 12].origin[0] = x;
    system->elems[cloud / 12].atRest = 255;
    // A simulated fountain of one block: sparks rising, then resting.
    const uint32_t link = FX_AllocSparkFountainState(system, 1);
    ASSERT_NE(link, FX_HANDLE_NONE);
    // The link is a byte offset into the state array, hence the division by the state's size.
    FxSparkFountainState* state = &system->sparkFountainStates[link / sizeof(FxSparkFountainState)];
    // Index of the fountain in d.elems; the spark element allocated below uses the same
    // definition.
    state->defIndex = 2;
    state->simulated = 1;
    e->firstSparkFountainState = link;
    for (FxSparkFountainParticle& p : FX_SparkFountainBlock(system, state->blocks[0])->particles) {
      // Segment 0 covers times 0 to 150 and segment 1 follows; FLT_MAX keeps the last two from
      // ever starting. At 0.2 units a millisecond the first climbs 0.2 * 150 = 30, which is the
      // height where segment 1 begins.
      p.segmentStart[0] = 0.0f;
      p.segmentStart[1] = 150.0f;
      p.segmentStart[2] = p.segmentStart[3] = FLT_MAX;
      p.segmentOrigin[0][0] = p.segmentOrigin[1][0] = x;
      p.segmentVelocity[0][2] = 0.2f;
      p.segmentOrigin[1][2] = 30.0f;
      p.segmentVelocity[1][1] = 0.1f;
    }
    const uint32_t spark = FX_AllocElem(system, e, 1, 2, 0);
    system->elems[spark / 12].origin[0] = x;
    system->elems[spark / 12].atRest = 255;
  }
  FX_PublishNewEffects(system);

  std::atomic<uint32_t> cursor{0};
  std::atomic<bool> stop{false};
  // Two passes, two spark jobs and the main thread: 5 arrivals release each barrier.
  std::barrier start(2 + PASS5_JOBS + 1);
  std::barrier done(2 + PASS5_JOBS + 1);
  FxVertsCmd verts{};
  verts.system = system;
  FxPass5Cmd pass5{};
  pass5.system = system;
  pass5.cursor = &cursor;
  void (*const passes[2])(const void*) = {FX_DrawTranslucent, FX_DrawEmissive};
  // No ASSERT may run while these threads are joinable: it would return from the test, and
  // destroying a joinable std::thread terminates the process.
  std::vector<std::thread> threads;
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

  int32_t framesWithAll = 0;
  for (int32_t frame = 0; frame < FRAMES; ++frame) {
    // The records are emptied before the workers start; otherwise the second frame would add to
    // the first frame's counts.
    R_BeginCodeMeshFrame();
    R_ClearParticleClouds();
    R_ResetFrameSparks(R_GetCommandListIndex());
    FX_WriteLock(system->lockWord);
    system->msecDraw = 100 + 16 * frame;
    system->msecDelta = 16;
    // When the counter wraps round, 0 is skipped and the frame number becomes 1.
    if (++system->frameCount == 0) system->frameCount = 1;
    FX_WriteUnlock(system->lockWord);
    cursor.store(system->firstActiveEffect);
    start.arrive_and_wait();
    done.arrive_and_wait();
    // Both passes visit the clouds, so a cloud added by each would make 32 instead of 16.
    const bool clouds = R_GetParticleCloudCount() == uint32_t(EFFECTS);
    const bool sparks = R_GetSparkCount() == uint32_t(EFFECTS);
    // Eight elements leave seven gaps of 6 indices: 16 * 6 * 7 = 672 for all the trails.
    const bool trails = R_GetCodeMeshIndexCount(R_CODE_MESH_TRANSLUCENT) == uint32_t(EFFECTS * 6 * (TRAIL_ELEMS - 1));
    framesWithAll += clouds && sparks && trails;
  }
  stop.store(true);
  // The workers are parked at start, so this arrival lets them see stop and return; they never
  // reach done again, and the main thread must not wait there.
  start.arrive_and_wait();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(framesWithAll, FRAMES) << "every frame: each effect's cloud once, its sparks and its trail";
  EXPECT_EQ(R_GetSparkMeshUseCount(), 0) << "every spark job closed its access";
  // Only 1 is required, as the scheduler may let one job finish before the other opens the mesh.
  EXPECT_GE(R_FxStandInSparkMeshMaxUsers(), 1);
  R_FxStandInResetCodeMesh();
  R_ClearParticleClouds();
  FX_ShutdownSystem(0);
  R_ResetFrameSparks(R_GetCommandListIndex());
  reinterpret_cast<GfxMaterialRecord*>(material)->techniqueSet = nullptr;
  TestStopRenderDevice();
}

}  // namespace
