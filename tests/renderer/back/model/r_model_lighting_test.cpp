// The model lighting cache: sizes and atlas addressing, the three-frame
// guard of dynamic slots, reuse rules for still and moving models, the
// full cache, static slots and their reclaim, the block upload into the
// CPU copy of the atlas.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/print.h"
#include "light_grid_fixture.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_settings.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// Steps the cache through frames by hand, with no engine running, and checks the slots, sampling
// requests and texels that come out. An allocation returns a handle, which is the slot number plus
// one, so 0 can mean "no slot"; the caller passes that handle back in the next frame to ask for
// the same slot. A newly taken slot queues a lighting request, and a separate update turns the
// queued requests into texels. R_ModelLightingFrameStart is the clock for all of it: slots age and
// become free only when it is called. Warnings printed on the way are gathered in this shared
// list.
std::vector<std::string> g_warnings;
// The sink is handed prints of other channels as well; keeping only the renderer's warnings lets a
// test compare the size of the list with an exact count.
void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_warnings.emplace_back(text);
}

// Gives each test a fresh cache of one block: static slots 0 to 4095, then dynamic slots 4096 to
// 8191. The literal handles in the tests, such as 4097 for the first dynamic slot, hold only for
// that size.
class ModelLighting : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    // Dvars outlive a single test, so they are initialised once a process, and a value set by one
    // test is still there in the next unless it is put back.
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterDvars();
    // This dvar is registered as on. It is turned off here so that lookups start the same way in
    // each test; the lookup test turns it on itself.
    Dvar_SetBoolByName("r_useLightGridDefaultModelLightingLookup", false);
    R_ClearWarningTimes();
    g_warnings.clear();
    Com_SetPrintSink(capture);
    R_InitLightGrid();
    R_InitModelLightingCacheWithBlocks(1);
  }
  void TearDown() override {
    // Static model buffers are made by single tests, not by SetUp, yet they are released here for
    // all, so a test that stops at a failed assertion leaves none behind. The print sink goes last
    // and still catches what the shutdown calls print.
    R_ReleaseStaticModelBuffers();
    R_FreeModelLightingCache();
    R_ShutdownLightGrid();
    Com_SetPrintSink(nullptr);
  }
  // Passes the same point for both positions and leaves out the optional outputs. The handle is
  // read as well as written: 0 asks for a new slot, while last frame's handle asks to keep that
  // slot if the lighting need not be sampled again.
  static uint16_t alloc(const float* p, uint16_t* handle, bool moving = false) {
    return R_AllocModelLighting(p, p, handle, nullptr, nullptr, nullptr, nullptr, nullptr, moving);
  }
};

// In these cases the total is the smallest power of two that holds 4096 dynamic slots a block plus
// at least 4096 static ones, and the static part takes what is left. Three blocks: 12288 + 4096 is
// exactly 16384. Four blocks: 16384 + 4096 does not fit in 16384, so the total is 32768 and 16384
// are static. A row of the atlas holds 256 slots of 4 texels, so 16384 slots need 64 rows, or 256
// texels of height.
TEST(ModelLightingSizes, FollowTheBlockCount) {
  struct Case {
    uint32_t blocks, dynamicSlots, staticSlots, total, height;
  } cases[] = {
      {1, 4096, 4096, 8192, 128},
      {2, 8192, 8192, 16384, 256},
      {3, 12288, 4096, 16384, 256},
      {4, 16384, 16384, 32768, 512},
      {0, 4096, 4096, 8192, 128},  // at least one block
  };
  for (const Case& c : cases) {
    const GfxModelLightingSizes s = R_ModelLightingSizes(c.blocks);
    EXPECT_EQ(s.dynamicSlots, c.dynamicSlots) << c.blocks;
    EXPECT_EQ(s.staticSlots, c.staticSlots) << c.blocks;
    EXPECT_EQ(s.totalSlots, c.total) << c.blocks;
    EXPECT_EQ(s.atlasHeight, c.height) << c.blocks;
    EXPECT_FLOAT_EQ(s.texelHeight, 1.0f / float(c.height)) << c.blocks;
    EXPECT_GE(s.staticSlots, R_MODEL_LIGHTING_MIN_STATIC);
    EXPECT_LE(s.totalSlots, 65536u) << "handles fit 16 bits";
  }
}

// Coordinates point at the centre of a slot's 4x4x4 block. Handle 4097 is slot 4096: column 4096 %
// 256 = 0 gives u = 2 / 1024, and row 4096 >> 8 = 16 gives v = (16 * 4 + 2) / 128 = 66 / 128. The
// depth is one block, so its centre is 0.5 for every handle.
TEST_F(ModelLighting, AtlasCoordinatesOfHandles) {
  struct Case {
    uint16_t handle;
    float u, v;
  } cases[] = {
      {1, 2.0f / 1024, 2.0f / 128},
      {256, 1022.0f / 1024, 2.0f / 128},
      {257, 2.0f / 1024, 6.0f / 128},
      {4097, 2.0f / 1024, 66.0f / 128},  // the first dynamic slot
      {8192, 1022.0f / 1024, 126.0f / 128},
  };
  for (const Case& c : cases) {
    float out[4];
    R_GetBaseLightingCoords(c.handle, out);
    EXPECT_FLOAT_EQ(out[0], c.u) << c.handle;
    EXPECT_FLOAT_EQ(out[1], c.v) << c.handle;
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
  }
  GfxModelLightingViewParms parms{};
  R_SetModelLightingViewParms(&parms);
  // From the centre of a block, 1.5 texels reach the centre of its outermost texels. A lookup that
  // stays within this scale never blends in a neighbouring slot under linear filtering. The depth
  // is 4 texels, hence 1.5 / 4 = 0.375.
  EXPECT_FLOAT_EQ(parms.scale[0], 1.5f / 1024);
  EXPECT_FLOAT_EQ(parms.scale[1], 1.5f / 128);
  EXPECT_FLOAT_EQ(parms.scale[2], 0.375f);
}

// A slot used in frame 1 may still be read by frames in flight, so it is takeable again only in
// frame 4. Each model here starts with handle 0 and is asked for once, so the slots go 4128, 4127,
// 4126 and then 4128 again.
TEST_F(ModelLighting, SlotsAreTakenFromBitThirtyOneAndAFreedSlotWaitsTwoFrames) {
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3] = {7, 8, 9}, d[3] = {10, 11, 12};
  R_ModelLightingFrameStart();
  uint16_t ha = 0;
  const uint16_t first = alloc(a, &ha);
  EXPECT_EQ(first, 4096 + 31 + 1) << "the first dynamic word's bit 31";
  EXPECT_EQ(ha, first);
  // Frame 2: model a is gone, its slot is freed now.
  R_ModelLightingFrameStart();
  uint16_t hb = 0;
  EXPECT_EQ(alloc(b, &hb), first - 1) << "the freed slot is not taken in the frame it was freed";
  R_ModelLightingFrameStart();
  uint16_t hc = 0;
  EXPECT_EQ(alloc(c, &hc), first - 2) << "nor one frame later";
  R_ModelLightingFrameStart();
  uint16_t hd = 0;
  EXPECT_EQ(alloc(d, &hd), first) << "two further frames passed";
}

// Nothing completes the requests in this test, so the request count is the number of samplings so
// far. A kept slot has to hand back the stored value too, since the caller gets no new sample to
// take it from.
TEST_F(ModelLighting, AStillModelKeepsItsSlotWithoutSamplingAgain) {
  LightGridFixture fixture;
  const float p[3] = {20.5f, 30.25f, 40.0f};
  R_ModelLightingFrameStart();
  uint16_t h = 0;
  uint64_t value = 0;
  ASSERT_NE(R_AllocModelLighting(p, p, &h, nullptr, nullptr, &value, nullptr, nullptr, false), 0);
  EXPECT_EQ(R_GetLightingRequestCount(), 1u) << "sampled once";
  EXPECT_EQ(value & 0xFFFF, 1u) << "the grid's light set";
  EXPECT_EQ(R_GetModelLightingValue(h), value);
  for (int frame = 0; frame < 5; ++frame) {
    R_ModelLightingFrameStart();
    uint16_t kept = h;
    uint64_t again = 0;
    EXPECT_EQ(R_AllocModelLighting(p, p, &kept, nullptr, nullptr, &again, nullptr, nullptr, false), h);
    EXPECT_EQ(again, value);
  }
  EXPECT_EQ(R_GetLightingRequestCount(), 1u) << "never sampled again";
  // Any change of a coordinate samples a still model again, into a new slot.
  R_ModelLightingFrameStart();
  // The smallest step a float can make above 40, about 0.000004 units. Still models compare
  // coordinates exactly, unlike moving ones, which tolerate small moves. The new handle differs
  // because the old slot is still guarded.
  const float moved[3] = {p[0], p[1], std::nextafter(p[2], 100.0f)};
  uint16_t h2 = h;
  EXPECT_NE(R_AllocModelLighting(moved, moved, &h2, nullptr, nullptr, nullptr, nullptr, nullptr, false), h);
  EXPECT_EQ(R_GetLightingRequestCount(), 2u);
}

TEST_F(ModelLighting, TheDefaultLookupSwitchOnKeepsSlotsAndANewLookupPointSamplesAgainOnce) {
  LightGridFixture fixture;
  dvar* use = Dvar_FindVar("r_useLightGridDefaultModelLightingLookup");
  dvar* point = Dvar_FindVar("r_lightGridDefaultModelLightingLookup");
  ASSERT_TRUE(use && point);
  // The switch as registered (on) with its point untouched: slots are kept.
  Dvar_SetBool(use, true);
  // A modified flag left on the point would count as a new lookup point and make the next apply
  // call turn the override on, so it is cleared first.
  Dvar_ClearModified(point);
  R_ApplyRendererDvarChanges();
  ASSERT_FALSE(R_GetModelLightingLookupOverride()->active);
  const float p[3] = {20.5f, 30.25f, 40.0f};
  R_ModelLightingFrameStart();
  uint16_t h = 0;
  ASSERT_NE(alloc(p, &h), 0);
  for (int frame = 0; frame < 3; ++frame) {
    R_ModelLightingFrameStart();
    uint16_t kept = h;
    EXPECT_EQ(alloc(p, &kept), h) << frame;
  }
  EXPECT_EQ(R_GetLightingRequestCount(), 1u);
  // The point moved: that frame every model samples again; the next frame
  // keeps the new slot.
  Dvar_SetVec3(point, 64.0f, -64.0f, 128.0f);
  R_ApplyRendererDvarChanges();
  ASSERT_TRUE(R_GetModelLightingLookupOverride()->active);
  R_ModelLightingFrameStart();
  uint16_t again = h;
  EXPECT_NE(alloc(p, &again), h);
  EXPECT_EQ(R_GetLightingRequestCount(), 2u);
  // Applying again with no further change ends the override. It lasts for one frame only; if it
  // stayed active, each model would be sampled again every frame.
  R_ApplyRendererDvarChanges();
  EXPECT_FALSE(R_GetModelLightingLookupOverride()->active);
  R_ModelLightingFrameStart();
  uint16_t next = again;
  EXPECT_EQ(alloc(p, &next), again);
  EXPECT_EQ(R_GetLightingRequestCount(), 2u);
  Dvar_SetBool(use, false);
}

// A moving model keeps its slot for moves below 0.01 units. Beyond that it is sampled again when
// its periodic frame comes round or when it has gone further than the maximum distance. The
// periodic frame depends on frame plus slot, which spreads the models over the period; with a
// period of 1 every frame qualifies.
TEST_F(ModelLighting, MovingModelsSampleAgainByPeriodOrDistance) {
  struct Case {
    const char* what;
    float move;
    int32_t period;
    float maxDistance;
    bool resampled;
  } cases[] = {
      {"below 0.01 units", 0.005f, 1, 1000.0f, false},
      {"the period's frame", 1.0f, 1, 1000.0f, true},
      {"inside the distance, off period", 1.0f, 60, 1000.0f, false},
      {"past the distance", 5.0f, 60, 2.0f, true},
  };
  for (const Case& c : cases) {
    R_ResetModelLightingCache();
    Dvar_SetIntByName("r_lightCacheLessFrequentPeriod", c.period);
    Dvar_SetFloatByName("r_lightCacheLessFrequentMaxDistance", c.maxDistance);
    // The second frame's (frame + slot) is off the period of 60.
    while ((R_GetModelLightingFrame() + 2 + 31) % 60 == 0) R_ModelLightingFrameStart();
    R_ModelLightingFrameStart();
    const float p[3] = {0, 0, 0};
    uint16_t h = 0;
    const uint16_t first = alloc(p, &h, true);
    R_ModelLightingFrameStart();
    const float q[3] = {c.move, 0, 0};
    uint16_t again = h;
    const uint16_t got = alloc(q, &again, true);
    EXPECT_EQ(got != first, c.resampled) << c.what;
  }
}

// Slots are not shared by position: 4096 models at the same point use up all the dynamic slots.
// The 4097th gets handle 0, which callers must take as "do not draw".
TEST_F(ModelLighting, AFullCacheWarnsOnceAndRefusesUntilTheNextFrame) {
  R_ModelLightingFrameStart();
  const float p[3] = {0, 0, 0};
  for (uint32_t i = 0; i < 4096; ++i) {
    uint16_t h = 0;
    ASSERT_NE(alloc(p, &h), 0) << i;
  }
  uint16_t h = 0;
  EXPECT_EQ(alloc(p, &h), 0);
  EXPECT_TRUE(R_ModelLightingFull());
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_NE(g_warnings[0].find("model light cache alloc failed - not drawing model"), std::string::npos);
  // Three frames on every slot is free again.
  for (int i = 0; i < 3; ++i) R_ModelLightingFrameStart();
  EXPECT_FALSE(R_ModelLightingFull());
  EXPECT_NE(alloc(p, &h), 0);
}

// The mark is the lowest free count seen, taken before the slot is removed. Before the tenth
// allocation nine slots are gone, so ten allocations leave it at 4096 - 9 = 4087.
TEST_F(ModelLighting, LowWaterMarkCountsSlotsFreeInAllThreeMasks) {
  Dvar_SetBoolByName("r_showModelLightingLowWaterMark", true);
  R_ModelLightingFrameStart();
  const float p[3] = {0, 0, 0};
  for (int i = 0; i < 10; ++i) {
    uint16_t h = 0;
    alloc(p, &h);
  }
  EXPECT_EQ(R_GetModelLightingLowWaterMark(), 4096u - 9) << "counted before each take";
  Dvar_SetBoolByName("r_showModelLightingLowWaterMark", false);
}

TEST_F(ModelLighting, StaticSlotsAreReclaimedAfterFourUnusedFrames) {
  // A map of S + 1 static models lit through the cache: the last one finds
  // a slot only once another has gone unused for four frames.
  const uint32_t s = R_GetModelLightingSizes()->staticSlots;
  std::vector<GfxStaticModelDrawInst> models(s + 1);
  for (auto& m : models) {
    m.flags = R_SMODEL_FLAG_CACHE_LIT;
    m.scale = 1.0f;
  }
  ASSERT_TRUE(R_CreateStaticModelBuffers(models.data(), nullptr, s + 1));
  R_ResetModelLightingCache();
  R_ModelLightingFrameStart();
  // Static slots are handed out upwards from slot 0, so model i gets handle i + 1. Calling the
  // same function for a model that already has a slot keeps the slot and marks it as used in this
  // frame.
  for (uint32_t i = 0; i < s; ++i) ASSERT_TRUE(R_AllocStaticModelLighting(i)) << i;
  EXPECT_EQ(R_GetStaticModelLightingHandle(0), 1);
  EXPECT_EQ(R_GetStaticModelLightingHandle(s - 1), s);
  EXPECT_FALSE(R_AllocStaticModelLighting(s)) << "every slot in use";
  // Every model but 0 stays in use.
  for (int frame = 0; frame < 4; ++frame) {
    R_ModelLightingFrameStart();
    for (uint32_t i = 1; i < s; ++i) ASSERT_TRUE(R_AllocStaticModelLighting(i));
    // Model 0 was last used before the loop. After one, two or three frame starts its slot is
    // still held back and the extra model is refused; the fourth makes it available, which is
    // checked after the loop.
    if (frame < 3) {
      EXPECT_FALSE(R_AllocStaticModelLighting(s)) << frame;
    }
  }
  EXPECT_TRUE(R_AllocStaticModelLighting(s)) << "model 0's slot, unused for four frames";
  EXPECT_EQ(R_GetStaticModelLightingHandle(s), 1);
  EXPECT_EQ(R_GetStaticModelLightingHandle(0), 0) << "the slot's old owner lost it";
}

// If a slot were stacked again in each idle frame, two models could be given the same one. With
// 4096 slots and 8192 models, the second half must take exactly 4096 slots, and one more request
// must fail because each slot now has an owner used in this frame.
TEST_F(ModelLighting, IdleStaticSlotsGoOnTheReclaimStackOnce) {
  // Every static slot idle for many frames: each is stacked once, however
  // long it waits, and all of them can be taken back.
  const uint32_t s = R_GetModelLightingSizes()->staticSlots;
  std::vector<GfxStaticModelDrawInst> models(2 * s);
  for (auto& m : models) m.flags = R_SMODEL_FLAG_CACHE_LIT;
  ASSERT_TRUE(R_CreateStaticModelBuffers(models.data(), nullptr, 2 * s));
  R_ResetModelLightingCache();
  R_ModelLightingFrameStart();
  for (uint32_t i = 0; i < s; ++i) ASSERT_TRUE(R_AllocStaticModelLighting(i));
  for (int frame = 0; frame < 20; ++frame) R_ModelLightingFrameStart();
  for (uint32_t i = s; i < 2 * s; ++i) ASSERT_TRUE(R_AllocStaticModelLighting(i)) << i;
  EXPECT_FALSE(R_AllocStaticModelLighting(0)) << "the stack held each slot once";
  for (uint32_t i = 0; i < s; ++i) ASSERT_EQ(R_GetStaticModelLightingHandle(i), 0) << i;
}

// The source state is built from the code input template, so the code inputs have to be
// initialised first. Setting a constant must also change its version number, as that is what shows
// that the value is new.
TEST_F(ModelLighting, BaseCoordsAndProbeAmbientGoToTheirCodeConstants) {
  auto state = std::make_unique<GfxSourceState>();
  R_InitCodeInputs();
  R_InitSourceState(state.get(), R_GetCodeInputTemplate(), false);
  const uint16_t before = state->constVersions[CONST_SRC_CODE_BASE_LIGHTING_COORDS];
  R_SetBaseLightingCoords(4097, state.get());
  EXPECT_FLOAT_EQ(state->input.consts[CONST_SRC_CODE_BASE_LIGHTING_COORDS][0], 2.0f / 1024);
  EXPECT_FLOAT_EQ(state->input.consts[CONST_SRC_CODE_BASE_LIGHTING_COORDS][1], 66.0f / 128);
  EXPECT_FLOAT_EQ(state->input.consts[CONST_SRC_CODE_BASE_LIGHTING_COORDS][2], 0.5f);
  EXPECT_NE(state->constVersions[CONST_SRC_CODE_BASE_LIGHTING_COORDS], before);
  const uint16_t halves[4] = {FloatToHalf(0.5f), FloatToHalf(1.5f), FloatToHalf(2.0f), FloatToHalf(-1.0f)};
  R_SetLightProbeAmbient(halves, state.get());
  EXPECT_FLOAT_EQ(state->input.consts[CONST_SRC_CODE_LIGHT_PROBE_AMBIENT][1], 1.5f);
  EXPECT_FLOAT_EQ(state->input.consts[CONST_SRC_CODE_LIGHT_PROBE_AMBIENT][3], -1.0f);
  R_ShutdownCodeInputs();
}

// The output is 20 floats: a 4x4 matrix, then four values of lighting whose meaning depends on the
// model's flags. The matrix has the origin in the last column, so element 4 is the y of axis 0
// times the scale: 0.5 * 2 = 1.
TEST_F(ModelLighting, StaticModelConstantsByLightingFlags) {
  GfxStaticModelDrawInst m{};
  m.origin[0] = 10;
  m.origin[1] = 20;
  m.origin[2] = 30;
  m.axis[0][0] = 1;
  m.axis[1][1] = 1;
  m.axis[2][2] = 1;
  m.axis[0][1] = 0.5f;
  m.scale = 2.0f;
  GfxStaticModelLighting lighting{};
  lighting.words[0] = 0x11111111;
  lighting.words[1] = 0x22222222;
  lighting.words[2] = 0x33333333;
  lighting.words[3] = 0x44444444;
  float out[20];
  m.flags = 0x100;
  R_StaticModelConstants(m, &lighting, 0, out);
  // The transposed matrix of scaled axes and origin.
  EXPECT_FLOAT_EQ(out[0], 2.0f);
  EXPECT_FLOAT_EQ(out[3], 10.0f);
  EXPECT_FLOAT_EQ(out[4], 1.0f) << "axis 0's y, scaled";
  EXPECT_FLOAT_EQ(out[11], 30.0f);
  EXPECT_FLOAT_EQ(out[15], 1.0f);
  // The lighting words are raw bits, not numbers, so they are copied out and compared as integers.
  // The two pairs come out swapped: words 2 and 3 first, then 0 and 1.
  uint32_t words[4];
  std::memcpy(words, out + 16, sizeof(words));
  EXPECT_EQ(words[0], 0x33333333u);
  EXPECT_EQ(words[1], 0x44444444u);
  EXPECT_EQ(words[2], 0x11111111u);
  EXPECT_EQ(words[3], 0x22222222u);
  // Invalid instance words fall to the next rule: the atlas coordinates.
  lighting.words[4] = R_SMODEL_NO_LIGHTING_ENTRY;
  m.flags = 0x100 | 0x200;
  R_StaticModelConstants(m, &lighting, 4097, out);
  EXPECT_FLOAT_EQ(out[16], 2.0f / 1024);
  EXPECT_FLOAT_EQ(out[17], 66.0f / 128);
  // Half floats.
  const uint16_t halves[4] = {FloatToHalf(0.5f), FloatToHalf(1.0f), FloatToHalf(2.0f), FloatToHalf(0.25f)};
  // Four half floats fill the first two words. With flag 0x20 they are widened to floats, and the
  // invalid marker still in word 4 plays no part.
  std::memcpy(lighting.words, halves, sizeof(halves));
  m.flags = 0x20;
  R_StaticModelConstants(m, &lighting, 0, out);
  EXPECT_FLOAT_EQ(out[16], 0.5f);
  EXPECT_FLOAT_EQ(out[19], 0.25f);
}

// Records carry slot numbers, not handles, so there is no offset of one here. Only halves[0] is
// filled; the directional parts stay zero, which is why opposite corners of a block hold the same
// colour.
TEST_F(ModelLighting, UploadWritesBlocksAndTracksRowRangesOfBothStagingTextures) {
  GfxModelLightingRecord records[2]{};
  records[0].slot = 5;
  records[0].changed = 1;
  records[0].setFactor = 0.5f;
  records[1].slot = 600;  // texel row (600 >> 8) * 4 = 8
  records[1].changed = 1;
  records[1].setFactor = 1.0f;
  for (int j = 0; j < 3; ++j) {
    records[0].packed.halves[0][j] = FloatToHalf(0.25f);
    records[1].packed.halves[0][j] = FloatToHalf(0.75f);
  }
  R_UploadModelLighting(records, 2);
  const uint8_t* shadow = R_GetModelLightingShadow();
  ASSERT_NE(shadow, nullptr);
  auto texel = [&](uint32_t slot, int x, int y, int z, int c) {
    uint16_t h;
    // The atlas copy has 8 bytes a texel, 8192 a row and 128 rows a slice. Slot 600 is column 600
    // % 256 = 88, so its block starts at byte 88 * 32 = 2816 of texel row 8.
    const size_t at = size_t(z) * 8192 * 128 + size_t((slot >> 8) * 4 + y) * 8192 + (slot % 256) * 32 + x * 8 + c * 2;
    std::memcpy(&h, shadow + at, 2);
    return HalfToFloat(h);
  };
  EXPECT_FLOAT_EQ(texel(5, 0, 0, 0, 0), 0.25f) << "ambient only: every direction alike";
  EXPECT_FLOAT_EQ(texel(5, 3, 3, 3, 2), 0.25f);
  EXPECT_FLOAT_EQ(texel(5, 1, 2, 1, 3), 0.5f) << "alpha: the light-set factor";
  EXPECT_FLOAT_EQ(texel(600, 2, 1, 2, 1), 0.75f);
  EXPECT_FLOAT_EQ(texel(4, 3, 0, 0, 0), 0.0f) << "the neighbouring slot is untouched";
  int32_t lo, hi;
  R_GetModelLightingUploadRange(1, &lo, &hi);
  EXPECT_EQ(lo, 0);
  // The range holds the first texel row of the lowest and highest block written, so 8 stands for
  // the block that covers rows 8 to 11. Code that copies the range has to add the block's height.
  EXPECT_EQ(hi, 8);
  // The next upload goes to the other staging texture with its own rows.
  records[0].changed = 0;
  // Only slot 600 is still marked as changed, so this range starts at 8. A 0 here would mean that
  // rows of the first upload had leaked into the other texture's range.
  R_UploadModelLighting(records, 2);
  R_GetModelLightingUploadRange(0, &lo, &hi);
  EXPECT_EQ(lo, 8);
  EXPECT_EQ(hi, 8);
}

TEST_F(ModelLighting, FrameRequestsAreCompletedIntoTheirSlots) {
  LightGridFixture fixture;
  const float p[3] = {16.0f, 16.0f, 32.0f};  // the middle of cell (4096, 4096, 2048)
  R_ModelLightingFrameStart();
  uint16_t h = 0;
  ASSERT_NE(alloc(p, &h), 0);
  ASSERT_EQ(R_GetLightingRequestCount(), 1u);
  // Completing the requests also empties the queue, so the next frame starts from a count of zero.
  R_UpdateModelLightingCache();
  EXPECT_EQ(R_GetLightingRequestCount(), 0u);
  // The slot's block holds the blend of the cell's eight entries.
  float want = 0;
  // The point is half way along each axis, so each of the eight corners weighs 0.5 * 0.5 * 0.5 =
  // 0.125. Bit 2 of k steps x, bit 1 steps y and bit 0 steps z: k = 5 is corner (4097, 4096,
  // 2049).
  for (int k = 0; k < 8; ++k)
    want += 0.125f * LightGridFixture::coeff(
                         LightGridFixture::entryAt(4096 + ((k >> 2) & 1), 4096 + ((k >> 1) & 1), 2048 + (k & 1)), 0, 0);
  const uint32_t slot = h - 1u;
  const uint8_t* shadow = R_GetModelLightingShadow();
  uint16_t alpha;
  std::memcpy(&alpha, shadow + size_t((slot >> 8) * 4) * 8192 + (slot % 256) * 32 + 6, 2);
  EXPECT_FLOAT_EQ(HalfToFloat(alpha), 1.0f) << "own light set everywhere";
  const uint64_t result = R_GetModelLightingGridResult(h);
  uint16_t halves[4];
  std::memcpy(halves, &result, sizeof(halves));
  // The stored result has only half-float precision, hence the tolerance.
  EXPECT_NEAR(HalfToFloat(halves[0]), want, 1e-3);
}

TEST_F(ModelLighting, ANewLightingStateResetsTheCacheAndAnEqualOneDoesNot) {
  R_ModelLightingFrameStart();
  const float p[3] = {0, 0, 0};
  uint16_t h = 0;
  const uint16_t first = alloc(p, &h);
  // Only the kind decides whether the cache is reset. The other values differ from the current
  // state here; they are stored for the frame, but the slots stay valid.
  const GfxLightingState same{0, {5, 5, 5}, {1, 1, 1}};  // kind 0 equals kind 0
  R_SetLightingState(&same);
  EXPECT_EQ(R_GetPendingLightingState()->point[0], 5.0f) << "kept for the frame";
  uint16_t other = 0;
  EXPECT_EQ(alloc(p, &other), first - 1) << "no reset: the first slot is still taken";
  const GfxLightingState night{1, {0, 0, 0}, {0.1f, 0.1f, 0.1f}};
  R_SetLightingState(&night);
  uint16_t again = 0;
  EXPECT_EQ(alloc(p, &again), first) << "reset: every slot free";
  // The next frame samples again instead of keeping slots.
  R_ModelLightingFrameStart();
  uint16_t kept = again;
  EXPECT_NE(alloc(p, &kept), again);
  R_ApplyLightingState(&night);
  R_ModelLightingFrameStart();
  R_ModelLightingFrameStart();
  // Goes back to kind 0, the kind that this test takes for granted when it starts, so that no
  // other state is left for the tests after it.
  const GfxLightingState day{0, {}, {}};
  R_ApplyLightingState(&day);
}

TEST_F(ModelLighting, ResetFreesEverySlotAndTheTwoArgumentResetReachesTheClientGame) {
  R_ModelLightingFrameStart();
  const float p[3] = {0, 0, 0};
  uint16_t h = 0;
  const uint16_t first = alloc(p, &h);
  R_ResetModelLightingCache();
  uint16_t again = 0;
  EXPECT_EQ(alloc(p, &again), first) << "free in all four masks after the reset";
  // The hook is a plain function pointer, so its lambda cannot capture; a static variable carries
  // the entity number out. The hooks are taken away again before the local struct they were set
  // from goes out of scope.
  static int32_t resetEntity = -1;
  RClientGameHooks hooks{};
  hooks.resetEntityLightingCache = [](int32_t, int32_t entity) { resetEntity = entity; };
  R_SetClientGameHooks(&hooks);
  R_ResetModelLightingCache(0, 33);
  R_SetClientGameHooks(nullptr);
  EXPECT_EQ(resetEntity, 33);
}

// Here the cache itself remembers the handle, by entity number, so the caller passes none. An
// entity number equal to R_MODEL_LIGHTING_ENTITIES is one past the last entry and stands for a
// model without an entity.
TEST_F(ModelLighting, AnEntityKeepsItsSlotUntilItsResetAndAModelOfNoEntityHoldsNone) {
  const float p[3] = {0, 0, 0};
  R_ModelLightingFrameStart();
  uint64_t value = 0;
  const uint16_t h = R_AllocEntityModelLighting(7, p, &value, true);
  ASSERT_NE(h, 0);
  EXPECT_EQ(R_GetEntityModelLightingHandle(7), h);
  EXPECT_EQ(R_GetEntityModelLightingHandle(8), 0u);
  R_ModelLightingFrameStart();
  EXPECT_EQ(R_AllocEntityModelLighting(7, p, nullptr, true), h) << "a still model keeps its slot";
  // The one-entity reset lets the slot go: the next frame takes another.
  R_ResetModelLightingCache(0, 7);
  EXPECT_EQ(R_GetEntityModelLightingHandle(7), 0u);
  R_ModelLightingFrameStart();
  const uint16_t after = R_AllocEntityModelLighting(7, p, nullptr, true);
  EXPECT_NE(after, 0);
  EXPECT_NE(after, h) << "the old slot is still guarded for the frames that read it";
  // No entity: a slot for this call alone, nothing kept.
  const uint16_t a = R_AllocEntityModelLighting(R_MODEL_LIGHTING_ENTITIES, p, nullptr, true);
  const uint16_t b = R_AllocEntityModelLighting(R_MODEL_LIGHTING_ENTITIES, p, nullptr, true);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(R_GetEntityModelLightingHandle(R_MODEL_LIGHTING_ENTITIES), 0u);
  // A full cache leaves the model unlit and its entity with no stale handle.
  for (uint16_t h2 = 0; alloc(p, &h2) != 0; h2 = 0) {
  }
  R_ModelLightingFrameStart();
  // A model that has moved needs a new slot, and one frame start frees none: even the entity's
  // first slot, last used in the second frame, is only takeable in the fifth, and this is the
  // fourth. The remembered handle must drop to 0, or the model would be drawn with lighting from
  // its old place.
  const float elsewhere[3] = {8, 0, 0};
  EXPECT_EQ(R_AllocEntityModelLighting(7, elsewhere, nullptr, true), 0);
  EXPECT_EQ(R_GetEntityModelLightingHandle(7), 0u);
  EXPECT_EQ(R_AllocEntityModelLighting(7, nullptr, nullptr, true), 0) << "no origin";
}

}  // namespace
