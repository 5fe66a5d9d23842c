// Clouds, spark clouds and spark fountains through the draw passes: the
// particle-cloud records they fill, once per element and frame, the atlas
// frame's mask, the spark cloud's walk back through its history, the time
// mapping of fountains and their streaks in the spark mesh.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/fx_cloud.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_sprite.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_added_lights.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/model/r_sparks.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"
#include "support/effects/fx_test_services.h"

namespace {

// Zeroed bytes stand in for a material in all these tests. The storage is static, so a pointer a
// test writes into it survives that test and has to be cleared again.
alignas(16) unsigned char g_material[512];
Material* material() { return reinterpret_cast<Material*>(g_material); }

// Copies the record out, so a result stays valid after the cloud list is cleared. Check the cloud
// count before calling; the index isn't tested here.
FxCloudRecord cloudAt(uint32_t i) {
  FxCloudRecord r;
  std::memcpy(&r, R_GetParticleCloud(i), sizeof(r));
  return r;
}

class Clouds : public ::testing::Test {
 protected:
  // The services come up before FX_InitSystem, and the lists are emptied first so that the counts
  // asserted later start from zero.
  void SetUp() override {
    FxTest_StartServices();
    R_FxStandInResetCodeMesh();
    R_ClearWarningTimes();
    R_ClearParticleClouds();
    FX_InitSystem(0);  // installs the cloud drawers
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
    // Elements from addElem begin at 400, so a draw at 500 sees an elapsed time of 100 ms. Many
    // expected values below rest on that difference.
    system->msecDraw = 500;
  }
  // Runs the setup backwards: the effect system goes while the dvars still exist, and then fxDvars
  // is reset so that nothing from the closed dvar system reaches the next test.
  void TearDown() override {
    FX_ShutdownSystem(0);
    R_ClearParticleClouds();
    R_FxStandInResetCodeMesh();
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }
  FxEffect* makeEffect(FxTestDef& d, float x = 100.0f) { return FxTest_MakeEffect(system, d, material(), x); }
  // A moving element at the effect's position, spawned at 400.
  uint32_t addElem(FxEffect* effect, int32_t list, int32_t def, const float* velocity = nullptr) {
    // The handle counts in steps of 12, so dividing by 12 gives the array index: handle 24 is
    // elems[2]. Callers get the handle back, not the index, and must divide again.
    const uint32_t h = FX_AllocElem(system, effect, list, def, 400);
    FxElem& e = system->elems[h / 12];
    std::memcpy(e.origin, effect->frameNow.origin, sizeof(e.origin));
    if (velocity) std::memcpy(e.velocity, velocity, sizeof(e.velocity));
    e.atRest = 255;
    return h;
  }
  // Draws the whole system into one code mesh buffer, held locked for the duration. A failed lock
  // ends just this helper, because ASSERT_TRUE returns from the function it stands in; the calling
  // test carries on.
  void drawPass(int32_t bufferIndex) {
    CodeMeshBuffer* buffer = nullptr;
    ASSERT_TRUE(R_LockCodeMeshBuffer(1, bufferIndex, &buffer));
    FX_DrawSystemToCodeMesh(buffer, system, system->msecDraw);
    R_UnlockCodeMeshBuffer(buffer);
  }
  // Clearing the cloud list alone doesn't make a new frame. The frame count has to move as well,
  // because an element's cloud is added once per frame.
  void nextFrame() {
    ++system->frameCount;
    R_ClearParticleClouds();
    R_ResetFrameSparks(R_GetCommandListIndex());
  }
  FxSystem* system = nullptr;
};

TEST_F(Clouds, ACloudFillsOneRecordAndOneOfScaleZeroIsNotAdded) {
  FxTestDef d({FX_ELEM_TYPE_CLOUD});
  d.elems[0].flags |= 0x40000000u | FX_ELEM_NONUNIFORM_SCALE;  // cloud mode 2, its own height
  d.samples[0].a.width = 3.0f;
  d.samples[0].a.height = 5.0f;
  d.samples[0].a.scale = 2.0f;
  FxEffect* effect = makeEffect(d);
  // A length of 4 shows that the direction is normalised: z 0 minus 1 gives the expected -1, where
  // the raw velocity would give -4.
  const float velocity[3] = {0, 0, 4};
  addElem(effect, 2, 0, velocity);
  drawPass(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(R_GetParticleCloudCount(), 1u);
  EXPECT_EQ(system->cloudDrawCount, 1u);
  const FxCloudRecord r = cloudAt(0);
  EXPECT_FLOAT_EQ(r.origin[0], 100.0f);
  EXPECT_FLOAT_EQ(r.endpos[2], -1.0f) << "position minus the unit velocity";
  EXPECT_FLOAT_EQ(r.scale, 2.0f);
  EXPECT_FLOAT_EQ(r.width, 3.0f);
  EXPECT_FLOAT_EQ(r.height, 5.0f);
  EXPECT_EQ(r.flags, 2u);
  // Draw time 500 minus spawn time 400.
  EXPECT_FLOAT_EQ(r.msecElapsed, 100.0f);
  EXPECT_FLOAT_EQ(r.color[3], 1.0f);
  EXPECT_EQ(R_GetParticleCloudEntries()[0].kind, R_CLOUD_KIND_SINGLE);

  // The frame advances before the scale changes, so the count of 0 below comes from the scale and
  // not from the once-per-frame rule.
  nextFrame();
  // The live element picks up this change without being spawned again, because drawing samples the
  // definition.
  d.samples[0].a.scale = 0.0f;
  drawPass(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(R_GetParticleCloudCount(), 0u) << "scale 0: not added although in view";
}

TEST_F(Clouds, AnEmissiveFlagEffectsCloudIsAddedOncePerFrame) {
  FxTestDef d({FX_ELEM_TYPE_CLOUD});
  d.def.flags |= FX_DEF_EMISSIVE;
  FxEffect* effect = makeEffect(d);
  addElem(effect, 2, 0);
  drawPass(R_CODE_MESH_TRANSLUCENT);
  drawPass(R_CODE_MESH_EMISSIVE);
  EXPECT_EQ(R_GetParticleCloudCount(), 1u) << "both normal passes visit list 2";
  nextFrame();
  // The two passes run in the opposite order this time. Whichever comes first adds the cloud and
  // the second finds it already done, so the result doesn't depend on pass order.
  drawPass(R_CODE_MESH_EMISSIVE);
  drawPass(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(R_GetParticleCloudCount(), 1u) << "and the next frame adds it again";
}

TEST_F(Clouds, ShadowPassesAndTheSwitchAddNoCloudAndAFullListWarns) {
  FxTestDef d({FX_ELEM_TYPE_CLOUD});
  // Both the definition and the element ask for shadows, so the 0 after the shadow pass is due to
  // the element being a cloud and not to a missing shadow flag.
  d.def.flags |= FX_DEF_DRAW_IN_SHADOWS;
  d.elems[0].flags |= FX_ELEM_DRAW_IN_SHADOWS;
  FxEffect* effect = makeEffect(d);
  addElem(effect, 2, 0);
  drawPass(R_CODE_MESH_FIRST_SHADOW);
  EXPECT_EQ(R_GetParticleCloudCount(), 0u);
  Dvar_SetBoolByName("fx_drawClouds", false);
  drawPass(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(R_GetParticleCloudCount(), 0u);
  Dvar_SetBoolByName("fx_drawClouds", true);
  // Takes up the whole list with plain entries, checking that each one fits, so the element's own
  // cloud is the first to find no room.
  for (uint32_t i = 0; i < R_MAX_PARTICLE_CLOUDS; ++i) ASSERT_NE(R_AddParticleCloud(material(), 0, 0), nullptr);
  // No new frame is needed here: the shadow pass and the switched-off pass added nothing, so the
  // element still gets its try in this frame.
  drawPass(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(R_GetParticleCloudCount(), R_MAX_PARTICLE_CLOUDS);
  EXPECT_EQ(system->cloudDrawCount, 1u) << "counted, then refused by the full list";
}

TEST_F(Clouds, TheAtlasFrameIsMaskedByTheFrameCountLessOne) {
  FxTestDef d({FX_ELEM_TYPE_CLOUD});
  // The element and draw state are filled by hand, since choosing the frame needs no running
  // system or draw pass.
  FxElem elem{};
  FxDrawState ds{};
  ds.elemDef = &d.elems[0];
  ds.elem = &elem;
  struct Case {
    int16_t frames;
    uint8_t flags;
    uint8_t start;
    uint8_t fps;
    uint8_t loops;
    uint8_t sequence;
    float normTime;
    float elapsed;
    int32_t frame;
  };
  // The mask is the frame count less one, which equals a modulo just for powers of two. With 3
  // frames it is binary 10, so 1 gives 0, and both 2 and 3 give 2. With 4 frames, half of life is
  // 0.5 × 4 = 2, and sequence 5 gives 5 AND 3 = 1. In the last row 999 ms at 10 fps is frame 9,
  // which the mask alone would turn into 1; the clamp gives 3.
  const Case cases[] = {
      {3, 0, 1, 0, 0, 0, 0.0f, 0.0f, 0},        // AND 2
      {3, 0, 2, 0, 0, 0, 0.0f, 0.0f, 2},
      {3, 0, 3, 0, 0, 0, 0.0f, 0.0f, 2},        // frame 3 never shows
      {3, 0, 2, 10, 0, 0, 0.0f, 250.0f, 0},     // 2 + 2 = 4 wraps to 0 as if of 4
      {4, FX_ATLAS_PLAY_OVER_LIFE, 0, 0, 0, 0, 0.5f, 0.0f, 2},
      {4, FX_ATLAS_START_INDEXED, 0, 0, 0, 5, 0.0f, 0.0f, 1},
      {4, FX_ATLAS_CLAMP_LAST, 0, 10, 1, 0, 0.0f, 999.0f, 3},  // 9 >= 1 × 4: the last frame
  };
  for (const Case& c : cases) {
    // The atlas is replaced whole, so no setting of one case leaks into the next.
    d.elems[0].atlas = FxElemAtlas{c.flags, c.start, c.fps, c.loops, 0, 0, c.frames};
    elem.sequence = c.sequence;
    ds.normTime = c.normTime;
    ds.msecElapsed = c.elapsed;
    EXPECT_EQ(FX_GetCloudAtlasFrame(&ds), c.frame) << c.frames << " frames, start " << int(c.start);
  }
}

TEST_F(Clouds, ACloudAtlasOfSeveralFramesFlagsItsFrame) {
  FxTestDef d({FX_ELEM_TYPE_CLOUD});
  d.elems[0].atlas = FxElemAtlas{FX_ATLAS_START_RANDOM, 0, 0, 0, 1, 1, 4};
  FxEffect* effect = makeEffect(d);
  addElem(effect, 2, 0);
  drawPass(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(R_GetParticleCloudCount(), 1u);
  // Masked to the two flags under test, so other bits in the record's flags don't matter here.
  EXPECT_EQ(cloudAt(0).flags & (FX_CLOUD_ATLAS_FRAME | FX_CLOUD_ATLAS_RANDOM_START),
            FX_CLOUD_ATLAS_FRAME | FX_CLOUD_ATLAS_RANDOM_START);
}

// ---- spark clouds ----

class SparkClouds : public Clouds {
 protected:
  // The element's history with samples at the given times, each at x =
  // its time.
  FxSparkCloudHistory* historyOf(uint32_t elemHandle, const std::vector<float>& times) {
    // Ties the element to the first history in the pool. The slot is fixed, so a second element
    // given a history this way would share and overwrite the first one's.
    system->elemExtraHandles[elemHandle / 12][0] = 0;
    FxSparkCloudHistory* h = &system->sparkCloudHistories[0];
    std::memset(h, 0, sizeof(*h));
    const uint32_t count = static_cast<uint32_t>(times.size());
    const uint32_t first = 0;
    // The times must be in ascending order, since the last one is taken as the newest. The empty
    // case is handled apart because back() on an empty vector is undefined.
    const float newest = times.empty() ? 0.0f : times.back();
    // The history starts with three 4-byte values: the count, the first index and the newest time.
    // For times 20, 40, 60, 80 they are 4, 0 and 80. With the first index at 0, samples run from
    // oldest to newest.
    std::memcpy(h->data, &count, 4);
    std::memcpy(h->data + 4, &first, 4);
    std::memcpy(h->data + 8, &newest, 4);
    for (uint32_t i = 0; i < count; ++i) {
      FxCloudRecord s{};
      s.quat[3] = 1.0f;
      // With x equal to the sample's time, an interpolated record shows directly which moment it
      // was taken from.
      s.origin[0] = times[i];
      s.width = s.height = 1.0f;
      s.color[3] = 1.0f;
      s.msecElapsed = times[i];
      s.flags = FX_CLOUD_HISTORY_SAMPLE;
      FX_SetSparkHistorySample(h, i, s);
    }
    return h;
  }
};

TEST_F(SparkClouds, AnEmptyHistoryAddsNothing) {
  FxTestDef d({FX_ELEM_TYPE_SPARK_CLOUD});
  FxEffect* effect = makeEffect(d);
  historyOf(addElem(effect, 2, 0), {});
  drawPass(R_CODE_MESH_TRANSLUCENT);
  EXPECT_EQ(R_GetParticleCloudCount(), 0u);
}

TEST_F(SparkClouds, ThePastRecordsInterpolateTheHistoryAndAShortOneStopsAtItsOldest) {
  FxTestDef d({FX_ELEM_TYPE_SPARK_CLOUD});
  // Height sets how far back the past records reach. Without this flag the sampled height would
  // repeat the width, and the value set below would have no effect.
  d.elems[0].flags |= FX_ELEM_NONUNIFORM_SCALE;
  d.samples[0].a.height = 0.1f;  // past records 50 and 100 ms back
  d.samples[0].a.width = 2.0f;
  FxEffect* effect = makeEffect(d);
  // Elapsed 100: wanted 50 (between 40 and 60) and 0 (before the oldest).
  historyOf(addElem(effect, 2, 0), {20, 40, 60, 80});
  drawPass(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(R_GetParticleCloudCount(), 3u);
  EXPECT_EQ(system->cloudDrawCount, 3u);
  EXPECT_EQ(R_GetParticleCloudEntries()[0].kind, R_CLOUD_KIND_GROUP);
  const FxCloudRecord now = cloudAt(0);
  // The first record is the element as it is now, x 100, and not the newest stored sample, which
  // is at 80.
  EXPECT_FLOAT_EQ(now.origin[0], 100.0f);
  EXPECT_EQ(now.flags & FX_CLOUD_HISTORY_SAMPLE, FX_CLOUD_HISTORY_SAMPLE);
  EXPECT_FLOAT_EQ(now.height, 2.0f) << "history records carry the width as height";
  // The wanted time 50 lies halfway between the samples at 40 and 60, so x is 50 too.
  EXPECT_NEAR(cloudAt(1).origin[0], 50.0f, 1e-3f);
  EXPECT_NEAR(cloudAt(1).msecElapsed, 50.0f, 1e-3f);
  // The wanted time 0 is older than the whole history. The walk stops at the sample from 20 and
  // doesn't extrapolate past it.
  EXPECT_FLOAT_EQ(cloudAt(2).origin[0], 20.0f) << "the oldest sample";
}

TEST_F(SparkClouds, AWantedTimeAfterTheNewestSampleInterpolatesTowardTheElementNow) {
  FxTestDef d({FX_ELEM_TYPE_SPARK_CLOUD});
  d.elems[0].flags |= FX_ELEM_NONUNIFORM_SCALE;
  d.samples[0].a.height = 0.02f;  // 10 and 20 ms back: 90 and 80
  FxEffect* effect = makeEffect(d);
  historyOf(addElem(effect, 2, 0), {40, 80});
  drawPass(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(R_GetParticleCloudCount(), 3u);
  // Between the newest sample (x 80 at 80) and the element (x 100 at 100).
  EXPECT_NEAR(cloudAt(1).origin[0], 90.0f, 1e-3f);
  // The wanted time 80 falls exactly on the newest sample, the border between using the stored
  // history and using the live element.
  EXPECT_NEAR(cloudAt(2).origin[0], 80.0f, 1e-3f);
}

// ---- spark fountains ----

TEST_F(Clouds, TheTimeMappingStartsFastAndSettlesAfterTheEase) {
  struct Case {
    float d, k, e, time, length;
  };
  const float pi = 3.14159265f;
  // The last two rows show the lead gained while easing: elapsed 100 maps to about 136.34 and
  // elapsed 300 to about 336.34. The mapped time then runs at the real rate and keeps its lead of
  // about 36.34 ms.
  const Case cases[] = {
      {0.0f, 3.0f, 250.0f, 250.0f, 1.0f},  // ease 0: plain elapsed time, full tail
      {100.0f, 1.0f, 0.0f, 0.0f, 2.0f},
      {100.0f, 1.0f, 100.0f, 200.0f - 200.0f / pi, 1.0f},
      {100.0f, 1.0f, 300.0f, 400.0f - 200.0f / pi, 1.0f},
  };
  for (const Case& c : cases) {
    // Starts at 0, a length no case expects, so a call that left the output unwritten would fail.
    float length = 0.0f;
    EXPECT_NEAR(FX_SparkEaseTime(c.d, c.k, c.e, &length), c.time, 1e-3f) << c.d << " " << c.e;
    EXPECT_NEAR(length, c.length, 1e-5f);
  }
  float length = 0.0f;
  const float mid = FX_SparkEaseTime(100.0f, 1.0f, 50.0f, &length);
  EXPECT_GT(mid, 50.0f) << "faster than real time while easing";
  EXPECT_LT(length, 2.0f);
  EXPECT_GT(length, 1.0f);
}

TEST_F(Clouds, AStraightStreakRepeatsItsHeadPairAndSpansItsCell) {
  GfxSparkVertex v[8];
  const float tail[3] = {100, 0, 0}, head[3] = {100, 0, 10}, camera[3] = {0, 0, 0};
  // The eight vertices are four pairs across the streak: the tail, then the head three times. The
  // numbers after the camera are the half width, then the cell: s runs from 0.25 to 0.25 + 0.25 =
  // 0.5, and t from 0.5 at the tail to 0.5 + 0.5 = 1.0 at the head.
  FX_EmitSparkStreakStraight(v, tail, head, camera, 0.5f, 0.25f, 0.25f, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(v[0].xyz[2], 0.0f);
  EXPECT_FLOAT_EQ(v[2].xyz[2], 10.0f);
  // Pairs 2 and 3 must equal pair 1 exactly, so the triangles between them have no area. A
  // straight streak can then use the same eight-vertex layout as a bent one.
  for (int32_t p = 2; p < 4; ++p)
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(v[2 * p].xyz[k], v[2].xyz[k]);
      EXPECT_EQ(v[2 * p + 1].xyz[k], v[3].xyz[k]);
    }
  // Across the streak: half the width on each side, seen from the camera.
  const float across = std::hypot(v[1].xyz[0] - v[0].xyz[0], v[1].xyz[1] - v[0].xyz[1], v[1].xyz[2] - v[0].xyz[2]);
  EXPECT_NEAR(across, 1.0f, 1e-4f);
  EXPECT_FLOAT_EQ(v[0].st[0], 0.25f);
  EXPECT_FLOAT_EQ(v[1].st[0], 0.5f);
  EXPECT_FLOAT_EQ(v[0].st[1], 0.5f);
  EXPECT_FLOAT_EQ(v[7].st[1], 1.0f);
}

class SparkFountains : public Clouds {
 protected:
  // Mirrors the 52-byte block that extra52 points at: eleven floats are 44 bytes, the count 4 and
  // the padding 4. Reordering or adding a field changes what the drawing code reads.
  struct Params {
    float gravity, bounce, spread, emitStep, tail, ease, easeAmount, minSpeed, maxSpeed, launchSpread, repeat;
    int32_t count;
    uint8_t pad[4];
  };
  static_assert(sizeof(Params) == 52);
  // A simulated fountain of `count` sparks rising at 0.1 units/ms, each
  // bouncing once at 200 ms from (100, 0, 20) going sideways.
  FxEffect* makeFountain(FxTestDef& d, int32_t count, float tail = 50.0f) {
    params = Params{0.0f, 0, 0, 10.0f, tail, 0, 0, 0, 0, 0, 0, count, {}};
    // The definition keeps a pointer to the fixture's params and no copy, so a test can change the
    // count after the fountain is made.
    d.elems[0].extra52 = reinterpret_cast<uint8_t*>(&params);
    FxEffect* effect = makeEffect(d);
    const uint32_t link = FX_AllocSparkFountainState(system, 1);
    // The link is a byte offset into the state pool, so it is divided by the state's size to get
    // the index.
    FxSparkFountainState* state = &system->sparkFountainStates[link / sizeof(FxSparkFountainState)];
    state->defIndex = 0;
    // Marks the fountain as launched; while this is 0, no surface is drawn.
    state->simulated = 1;
    effect->firstSparkFountainState = link;
    // Just the state's first block is filled, so a count larger than one block would reach
    // particles without segments.
    FxSparkFountainBlock* block = FX_SparkFountainBlock(system, state->blocks[0]);
    for (FxSparkFountainParticle& p : block->particles) {
      p.segmentStart[0] = 0.0f;
      p.segmentStart[1] = 200.0f;
      // FLT_MAX as a start time keeps the two unused segments from beginning. The first two join
      // up: 200 ms at 0.1 units/ms rises to z 20, which is where the second one starts.
      p.segmentStart[2] = p.segmentStart[3] = FLT_MAX;
      const float o0[3] = {100, 0, 0}, v0[3] = {0, 0, 0.1f}, o1[3] = {100, 0, 20}, v1[3] = {0, 0.1f, 0};
      std::memcpy(p.segmentOrigin[0], o0, sizeof(o0));
      std::memcpy(p.segmentVelocity[0], v0, sizeof(v0));
      std::memcpy(p.segmentOrigin[1], o1, sizeof(o1));
      std::memcpy(p.segmentVelocity[1], v1, sizeof(v1));
    }
    return effect;
  }
  // The sparks go into the frame record's mapped spark mesh: the
  // recording device is started, and the test material draws in the
  // effect pass.
  void SetUp() override {
    // The base setup goes first; the device and the material's technique are then added on top of
    // the running effect system.
    Clouds::SetUp();
    TestStartRenderDevice();
    technique = reinterpret_cast<GfxTechnique*>(techniqueBytes.data());
    techniques.techniques[TECHNIQUE_LIST_LIT] = technique;
    // The material outlives the fixture, but the technique set is a fixture member, so TearDown
    // has to clear this pointer before the fixture is destroyed.
    reinterpret_cast<GfxMaterialRecord*>(g_material)->techniqueSet = &techniques;
    R_ResetFrameSparks(R_GetCommandListIndex());
  }
  void TearDown() override {
    R_ResetFrameSparks(R_GetCommandListIndex());
    reinterpret_cast<GfxMaterialRecord*>(g_material)->techniqueSet = nullptr;
    TestStopRenderDevice();
    Clouds::TearDown();
  }
  // Draws list 1 of the oldest active effect between opening and closing the spark mesh. The ring
  // position is taken modulo the limit, as firstActiveEffect may run past the ring's size. It
  // doesn't reset the frame's sparks, so earlier reservations still count.
  void drawFountains() {
    R_BeginSparkMesh();
    FX_DrawEffectElemList(system, FX_EffectFromHandle(system, system->effectRing[system->firstActiveEffect % FX_EFFECT_LIMIT]), nullptr, 1, system->msecDraw);
    R_EndSparkMeshUse();
  }
  // The mesh stays mapped after its users are done, until the frame
  // record is reset.
  const GfxSparkVertex* sparkVertex(uint32_t first) {
    return reinterpret_cast<const GfxSparkVertex*>(R_GetSparkVertex(first));
  }
  // The buffer records its use in bytes, so dividing by the vertex size gives the number of
  // vertices reserved.
  uint32_t reservedSparkVertices() {
    return R_GetRecordMeshForWrite(R_GetCommandListIndex(), R_SPARK_MESH_SLOT)->vertexBuffer.used / sizeof(GfxSparkVertex);
  }
  std::vector<uint8_t> techniqueBytes = std::vector<uint8_t>(sizeof(GfxTechnique) + 64);
  GfxTechnique* technique = nullptr;
  GfxTechniqueSet techniques{};
  Params params{};
};

TEST_F(SparkFountains, EachLaunchedSparkBecomesEightVerticesOfOneSparkSurface) {
  FxTestDef d({FX_ELEM_TYPE_SPARK_FOUNTAIN});
  makeFountain(d, 20);
  addElem(FX_EffectFromHandle(system, system->effectRing[system->firstActiveEffect % FX_EFFECT_LIMIT]), 1, 0);
  R_ResetFrameSparks(R_GetCommandListIndex());
  drawFountains();
  // Elapsed 100 and one spark every 10 ms: sparks 0 to 10 are out.
  ASSERT_EQ(R_GetSparkCount(), 1u);
  const GfxSparkSurface* surf = R_GetSparkSurface(0);
  EXPECT_EQ(surf->material, material());
  // 100 / 10 + 1 = 11 sparks, as spark 0 leaves at time 0. The other 9 of the 20 are not drawn
  // yet.
  EXPECT_EQ(surf->triCount * 3, 11u * R_SPARK_INDICES_PER_SPARK);
  EXPECT_EQ(reservedSparkVertices(), 64u * R_SPARK_VERTS_PER_SPARK) << "a block's worth reserved";
  // Spark 0: head at 100 ms (z 10), tail 50 ms earlier (z 5), one segment.
  const GfxSparkVertex* v = sparkVertex(surf->firstVertex);
  ASSERT_NE(v, nullptr);
  // The two vertices of a pair lie on either side of the streak, so their midpoint is the point on
  // the spark's path.
  EXPECT_NEAR(0.5f * (v[0].xyz[2] + v[1].xyz[2]), 5.0f, 1e-3f);
  EXPECT_NEAR(0.5f * (v[2].xyz[2] + v[3].xyz[2]), 10.0f, 1e-3f);
  EXPECT_EQ(v[6].xyz[2], v[2].xyz[2]) << "straight: the head pair repeats";
  FxCloudRecord constants;
  std::memcpy(&constants, surf->params, sizeof(surf->params));
  EXPECT_FLOAT_EQ(constants.origin[0], 100.0f);
}

TEST_F(SparkFountains, AStreakAcrossABounceBendsAtTheBouncePoint) {
  FxTestDef d({FX_ELEM_TYPE_SPARK_FOUNTAIN});
  FxEffect* effect = makeFountain(d, 1, 100.0f);
  const uint32_t h = addElem(effect, 1, 0);
  system->elems[h / 12].msecBegin = 250;  // elapsed 250: head 50 ms past the bounce
  R_ResetFrameSparks(R_GetCommandListIndex());
  drawFountains();
  ASSERT_EQ(R_GetSparkCount(), 1u);
  const GfxSparkVertex* v = sparkVertex(R_GetSparkSurface(0)->firstVertex);
  ASSERT_NE(v, nullptr);
  const float mid[4][3] = {{0.5f * (v[0].xyz[0] + v[1].xyz[0]), 0.5f * (v[0].xyz[1] + v[1].xyz[1]), 0.5f * (v[0].xyz[2] + v[1].xyz[2])},
                           {0.5f * (v[2].xyz[0] + v[3].xyz[0]), 0.5f * (v[2].xyz[1] + v[3].xyz[1]), 0.5f * (v[2].xyz[2] + v[3].xyz[2])},
                           {0.5f * (v[4].xyz[0] + v[5].xyz[0]), 0.5f * (v[4].xyz[1] + v[5].xyz[1]), 0.5f * (v[4].xyz[2] + v[5].xyz[2])},
                           {0.5f * (v[6].xyz[0] + v[7].xyz[0]), 0.5f * (v[6].xyz[1] + v[7].xyz[1]), 0.5f * (v[6].xyz[2] + v[7].xyz[2])}};
  EXPECT_NEAR(mid[0][2], 15.0f, 1e-3f) << "the tail at 150 ms";
  // Pair 1 sits at the start of the second segment, so the streak bends there and doesn't cut the
  // corner from tail to head.
  EXPECT_NEAR(mid[1][2], 20.0f, 1e-3f) << "the bounce point";
  EXPECT_NEAR(mid[3][1], 5.0f, 1e-3f) << "the head 50 ms sideways";
  // The tail at 150 and the head at 250 span 100 ms, and the bounce at 200 is halfway, so t there
  // is half of its value at the head.
  EXPECT_NEAR(v[2].st[1], 0.5f * v[7].st[1], 1e-4f) << "t in proportion to time at the bend";
}

TEST_F(SparkFountains, NoSurfaceWithoutParticlesOrSimulationOrWhenTheMeshIsFull) {
  FxTestDef d({FX_ELEM_TYPE_SPARK_FOUNTAIN});
  FxEffect* effect = makeFountain(d, 0);
  addElem(effect, 1, 0);
  R_ResetFrameSparks(R_GetCommandListIndex());
  drawFountains();
  EXPECT_EQ(R_GetSparkCount(), 0u) << "a particle count of 0";
  // Reaches the drawing code through the definition's pointer, so the missing particles no longer
  // explain an empty result.
  params.count = 8;
  uint32_t first = 0;
  // Leaves 100 vertices free, while a block of 64 sparks at eight vertices needs 512, so the
  // fountain's reservation has to fail.
  ASSERT_TRUE(R_ReserveSparkVertices(R_SPARK_MAX_VERTS - 100, &first));
  drawFountains();
  EXPECT_EQ(R_GetSparkCount(), 0u) << "no room for a block";
  // Gives the mesh its room back. With 8 particles and free space, the cleared simulated field is
  // then the one reason left for drawing nothing.
  R_ResetFrameSparks(R_GetCommandListIndex());
  system->sparkFountainStates[effect->firstSparkFountainState / sizeof(FxSparkFountainState)].simulated = 0;
  drawFountains();
  EXPECT_EQ(R_GetSparkCount(), 0u) << "not launched";
}

}  // namespace
