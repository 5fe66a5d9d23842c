// The sun's settings from the dvars (cosines, whole milliseconds, empty
// material names), the sun file names that stay in the folder, the fade
// function, and the "Sun" and "SunPost" steps on a world set up in memory
// without a device: the sprite only in front, the fades out behind, the
// first step's 10 ms, the overlay threshold, and the save and load of the
// sun state with its query index checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/back/post/r_sun.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// Saves the current sun state through R_SaveSunState into a memory file and returns just the bytes
// used. The 4096 bytes are only a working size: the segment is ended first, then f.size gives the
// length to cut to.
std::vector<uint8_t> saveSun() {
  std::vector<uint8_t> buffer(4096);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  R_SaveSunState(&f);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}

// Takes the bytes by value, so the memory file reads from a writable copy of its own and the
// caller can load the same image again.
void loadSun(std::vector<uint8_t> bytes) {
  MemFile f;
  MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
  R_LoadSunState(&f);
  MemFile_MoveToSegment(&f, -1);
  MemFile_Reset();
}

// A saved sun state of the given record.
std::vector<uint8_t> sunImage(const GfxSunFlareState& state) {
  std::vector<uint8_t> buffer(4096);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  // The layout has to match what R_LoadSunState reads: one byte that says a query is allocated,
  // then the raw record. Building it by hand lets a test restore values that a running sun would
  // not produce, such as a NaN visibility.
  const uint8_t allocated = 1;
  MemFile_WriteData(&f, 1, &allocated);
  MemFile_WriteData(&f, int32_t(sizeof(state)), &state);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}

// A view looking along +x with a plain perspective (rows as vectors: x'
// = -y, y' = z, w = x), 640 x 480.
GfxOcclusionView forwardView() {
  GfxOcclusionView v{};
  v.localClient = 0;
  v.viewProjection[1][0] = -1.0f;
  v.viewProjection[2][1] = 1.0f;
  // w is the x coordinate, so a sun at (1, 0, 0) projects to the middle of the screen with w = 1.
  v.viewProjection[0][3] = 1.0f;
  // The facing is separate from the matrix. Tests put the sun behind the viewer by setting only
  // this to -1, which turns the cosine to -1 and leaves the projection as it is.
  v.forward[0] = 1.0f;
  v.viewport[2] = 640;
  v.viewport[3] = 480;
  v.pixelAspect = 1.0f;
  return v;
}

// Pairs of a dvar's name and its default. SetUp writes them back before each test, so a test may
// leave these six changed; other dvars it must restore itself.
constexpr const char* SIZE[2] = {"r_sunsprite_size", "16"};
constexpr const char* FLARE_MIN[2] = {"r_sunflare_min_size", "0"};
constexpr const char* FLARE_IN[2] = {"r_sunflare_fadein", "1"};
constexpr const char* BLIND_OUT[2] = {"r_sunblind_fadeout", "3"};
constexpr const char* FLARE_MAX_ANGLE[2] = {"r_sunflare_max_angle", "2"};
constexpr const char* GLARE_MIN_ANGLE[2] = {"r_sunglare_min_angle", "30"};

// Gives each test a sun without a query, a cleared state and an empty world in memory whose sun
// settings come from the dvars.
class Sun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterDvars();
  }
  void SetUp() override {
    // No material names: the steps' sprite and flare stay off the batch,
    // which has no device to draw on here.
    Dvar_SetFromStringByName("r_sunsprite_shader", "");
    Dvar_SetFromStringByName("r_sunflare_shader", "");
    Dvar_SetFromStringByName("r_drawSun", "1");
    // Angles of 0 face +x, straight along forwardView, so the cosine starts at 1.
    Dvar_SetFromStringByName("r_sun_fx_position", "0 0 0");
    // The defaults of the dvars the tests change.
    for (const char* const* d : {SIZE, FLARE_MIN, FLARE_IN, BLIND_OUT, FLARE_MAX_ANGLE, GLARE_MIN_ANGLE})
      Dvar_SetFromStringByName(d[0], d[1]);
    R_InitOcclusionQueryRecords();
    // R_ResetSunState keeps an allocated query, so the query has to be freed as well for a test to
    // start without one.
    R_FreeSunQuery();
    R_ResetSunState();
    // The world is set before its sun settings are filled, because without a world there is no
    // record to fill. The null passed next means no level lights, so the direction comes from the
    // angles dvar.
    R_SetWorld(&world);
    R_InitWorldSunSettings(nullptr);
  }
  void TearDown() override {
    R_ResetSurfaceBatch();
    R_FreeSunQuery();
    // The world is a member of the fixture and is destroyed with it, so the renderer must not keep
    // pointing at it.
    R_SetWorld(nullptr);
  }
  GfxWorldFront world{};
};

TEST_F(Sun, TheSettingsAreTheDvarsInCosinesAndWholeMilliseconds) {
  struct Case {
    const char* dvar;
    const char* value;
    // Each row sets just one of the two member pointers, and that choice says whether the result
    // is compared as a float or as a whole number.
    float GfxSunSettings::*f;
    int32_t GfxSunSettings::*i;
    double want;
  };
  // Times are seconds rounded to the nearest millisecond: 0.0004 s is 0.4 ms and becomes 0, 0.0006
  // s becomes 1. Angles are stored as cosines, cos 2 degrees = 0.99939, and the flare sizes as
  // halves, 2500 to 1250.
  const Case cases[] = {
      {"r_sunflare_fadein", "0.0004", nullptr, &GfxSunSettings::flareFadeInMs, 0},
      {"r_sunflare_fadein", "0.0006", nullptr, &GfxSunSettings::flareFadeInMs, 1},
      {"r_sunblind_fadeout", "3", nullptr, &GfxSunSettings::blindFadeOutMs, 3000},
      {"r_sunflare_max_angle", "2", &GfxSunSettings::flareMaxCos, nullptr, 0.99939},
      {"r_sunglare_min_angle", "90", &GfxSunSettings::glareMinCos, nullptr, 0.0},
      {"r_sunflare_max_size", "2500", &GfxSunSettings::flareMaxHalfSize, nullptr, 1250},
      {"r_sunflare_min_size", "10", &GfxSunSettings::flareMinHalfSize, nullptr, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dvar) + " " + c.value);
    Dvar_SetFromStringByName(c.dvar, c.value);
    GfxSunSettings s{};
    // Fills the record it is given from the dvars, with no need for a world, so a local one will
    // do.
    R_ApplySunSettings(&s);
    EXPECT_EQ(s.valid, 1);
    if (c.i) {
      EXPECT_EQ(s.*(c.i), int32_t(c.want));
    }
    if (c.f) {
      EXPECT_NEAR(s.*(c.f), c.want, 1e-5);
    }
  }
  // Empty names give no materials (the flare is then never drawn); the
  // angles (0, 0, 0) face +x.
  GfxSunSettings s{};
  R_ApplySunSettings(&s);
  EXPECT_EQ(s.spriteMaterial, nullptr);
  EXPECT_EQ(s.flareMaterial, nullptr);
  EXPECT_NEAR(s.direction[0], 1.0f, 1e-6f);
  // The order is pitch, yaw, roll in degrees; a yaw of 90 turns +x to +y.
  Dvar_SetFromStringByName("r_sun_fx_position", "0 90 0");
  R_ApplySunSettings(&s);
  EXPECT_NEAR(s.direction[1], 1.0f, 1e-6f);
}

TEST_F(Sun, TheWorldsRecordFollowsTheDvarsOnlyUnderSunFromDvars) {
  Dvar_SetFromStringByName("r_sunsprite_size", "16");
  R_InitWorldSunSettings(nullptr);
  // Changed after the world's record was filled, so the record still holds 16 until a refresh is
  // allowed to read the dvars again.
  Dvar_SetFromStringByName("r_sunsprite_size", "30");
  Dvar_SetFromStringByName("r_sun_from_dvars", "0");
  R_RefreshSunSettingsAtFrameStart();
  GfxSunSettings s;
  ASSERT_TRUE(R_CopyWorldSunSettings(&s));
  EXPECT_FLOAT_EQ(s.spriteSize, 16.0f);
  Dvar_SetFromStringByName("r_sun_from_dvars", "1");
  R_RefreshSunSettingsAtFrameStart();
  ASSERT_TRUE(R_CopyWorldSunSettings(&s));
  EXPECT_FLOAT_EQ(s.spriteSize, 30.0f);
  // This dvar is not among those SetUp restores; left at 1 it would let later frame refreshes
  // overwrite the world's record.
  Dvar_SetFromStringByName("r_sun_from_dvars", "0");
  // The client game's angles set the direction; without a world nothing.
  const float angles[3] = {-90.0f, 0.0f, 0.0f};
  // The angles take effect even though r_sun_from_dvars is 0: that switch governs the refresh from
  // the dvars, not this call.
  R_SetSunDirectionFromAngles(angles);
  ASSERT_TRUE(R_CopyWorldSunSettings(&s));
  EXPECT_NEAR(s.direction[2], 1.0f, 1e-6f) << "pitch -90 looks up";
  R_SetWorld(nullptr);
  EXPECT_FALSE(R_CopyWorldSunSettings(&s));
  EXPECT_EQ(R_GetWorldSunSettings(), nullptr);
  EXPECT_FALSE(R_SunDrawEnabled());
}

TEST_F(Sun, AWorldsFirstSunLightGivesTheDirection) {
  GfxWorldPrimaryLight lights[2] = {};
  // The sun is entry 1 of the primary lights, not entry 0. Its length of 2 shows that the
  // direction is normalised on the way in: 2 / 2 = 1.
  lights[1].dir[2] = 2.0f;  // up, not normalised
  GfxWorldFront w{};
  w.primaryLights = lights;
  w.primaryLightCount = 2;
  w.sunLightCount = 1;
  // The local world only supplies the lights; the fixture's world remains the one set with
  // R_SetWorld.
  R_InitWorldSunSettings(&w);
  GfxSunSettings s;
  ASSERT_TRUE(R_CopyWorldSunSettings(&s));
  EXPECT_FLOAT_EQ(s.direction[2], 1.0f);
  EXPECT_FLOAT_EQ(s.direction[0], 0.0f);
}

// An accepted name becomes "sun/" + name + ".sun" and may have subfolders. Parent steps anywhere
// in the name, a leading slash or backslash, a colon and an empty name are refused.
TEST_F(Sun, OnlyPlainNamesMakeSunFilePaths) {
  struct Case {
    const char* name;
    const char* path;  // null: refused
  } cases[] = {
      {"a", "sun/a.sun"},          {"a/b", "sun/a/b.sun"}, {"../a", nullptr}, {"a/../../b", nullptr},
      {"/a", nullptr},             {"\\a", nullptr},       {"c:a", nullptr},  {"", nullptr},
      {"test_level", "sun/test_level.sun"},
  };
  for (const Case& c : cases) {
    char out[64];
    const bool ok = R_SunFilePath(c.name, out, sizeof(out));
    EXPECT_EQ(ok, c.path != nullptr) << c.name;
    if (c.path && ok) {
      EXPECT_STREQ(out, c.path);
    }
  }
  EXPECT_FALSE(R_SunFilePath(nullptr, nullptr, 0));
  char tiny[8];
  // "sun/test_level.sun" needs 18 characters and the terminator, and the buffer has 8; the call
  // fails instead of giving a shortened path.
  EXPECT_FALSE(R_SunFilePath("test_level", tiny, sizeof(tiny))) << "a path that does not fit";
  EXPECT_FALSE(R_WriteSunFile("../../players2/config"));
  GfxSunSettings s{};
  EXPECT_FALSE(R_LoadSunFile("/etc/passwd", &s));
  EXPECT_EQ(s.valid, 0) << "a refused name refreshes nothing";
}

// A step moves by dt / time, with the first time for rising and the second for falling: 25 / 100 =
// 0.25 up, 100 / 400 = 0.25 down from 1 to 0.75. It stops at the target, so 0.9 + 0.25 ends at 1.
// A time of 0 or less jumps to the target, and a dt of 0 changes nothing.
TEST(SunFade, RisesAndFallsAtItsRatesAndJumpsWithoutOne) {
  struct Case {
    float current, target;
    int32_t in, out;
    uint32_t dt;
    float want;
  } cases[] = {
      {0.0f, 1.0f, 100, 100, 25, 0.25f},  {0.9f, 1.0f, 100, 100, 25, 1.0f},  // never past the target
      {1.0f, 0.0f, 100, 400, 100, 0.75f}, {0.1f, 0.0f, 100, 400, 100, 0.0f},
      {0.2f, 0.8f, 0, 100, 5, 0.8f},      {0.8f, 0.2f, 100, 0, 5, 0.2f},     // no time: at once
      {0.2f, 0.8f, -5, 100, 5, 0.8f},     {0.5f, 0.5f, 100, 100, 50, 0.5f},
      {0.5f, 0.6f, 100, 100, 0, 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(R_SunFade(c.current, c.target, c.in, c.out, c.dt), c.want)
        << c.current << " -> " << c.target << " in " << c.in << " out " << c.out << " dt " << c.dt;
}

TEST_F(Sun, TheSunStepTakesItsQueryAndTheCosine) {
  GfxOcclusionView view = forwardView();
  EXPECT_TRUE(R_SunDrawEnabled());
  // The first sun step allocates the query, since SetUp left the sun without one.
  R_DrawSun(&view);
  EXPECT_TRUE(R_IsSunQueryAllocated());
  GfxSunFlareState st = R_GetSunState();
  EXPECT_EQ(st.queryIndex, R_SUN_OCCLUSION_QUERY);
  EXPECT_FLOAT_EQ(st.cosine, 1.0f);
  GfxOcclusionQueryRecord q;
  ASSERT_TRUE(R_GetOcclusionQueryRecord(R_SUN_OCCLUSION_QUERY, &q));
  // The query is made for a direction, not a point in the world, so its vector is the sun's
  // direction itself.
  EXPECT_TRUE(q.inUse && q.hasPosition && !q.isPoint);
  EXPECT_EQ(q.owner, 0u);
  EXPECT_FLOAT_EQ(q.vector[0], 1.0f);
  // Another local client has no sun.
  view.localClient = 1;
  // The view is also turned round, so that if this client were handled the cosine would change to
  // -1; it staying 1 proves the call was ignored.
  view.forward[0] = -1.0f;
  R_DrawSun(&view);
  EXPECT_FLOAT_EQ(R_GetSunState().cosine, 1.0f);
  // The reset keeps the query.
  R_ResetSunState();
  EXPECT_EQ(R_GetSunState().queryIndex, R_SUN_OCCLUSION_QUERY);
  EXPECT_EQ(R_GetSunState().cosine, 0.0f);
  // Only the explicit free gives up the record and the index; the reset above cleared the cosine
  // but kept both.
  R_FreeSunQuery();
  ASSERT_TRUE(R_GetOcclusionQueryRecord(R_SUN_OCCLUSION_QUERY, &q));
  EXPECT_FALSE(q.inUse);
  EXPECT_EQ(R_GetSunState().queryIndex, R_OCCLUSION_QUERY_NONE);
}

TEST_F(Sun, TheSpriteAndTheFlareNeedTheirMaterialsASizeAndTheSunInFront) {
  // A material with no techniques: the batch takes its quads and draws
  // nothing without a device.
  alignas(16) static uint8_t fake[sizeof(GfxMaterialRecord)] = {};
  const Material* material = reinterpret_cast<const Material*>(fake);
  struct Case {
    const char* name;
    bool sprite, flare;
    float forward;
    // "-1" means no override, so the size comes from r_sunsprite_size; 0 counts as an override and
    // removes the sprite while the flare stays.
    const char* sizeOverride;
    bool spriteDrawn, flareDrawn;
    float halfWidth;  // of the sprite, clip space
  } cases[] = {
      {"both in front", true, true, 1.0f, "-1", true, true, 16.0f / 640.0f},
      {"the size override", true, true, 1.0f, "32", true, true, 32.0f / 640.0f},
      {"an override of 0 draws no sprite", true, true, 1.0f, "0", false, true, 0},
      {"no sprite material", false, true, 1.0f, "-1", false, true, 0},
      {"no flare material", true, false, 1.0f, "-1", true, false, 16.0f / 640.0f},
      {"behind", true, true, -1.0f, "-1", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R_FreeSunQuery();
    R_ResetSunState();
    R_InitWorldSunSettings(nullptr);
    GfxSunSettings* world = R_GetWorldSunSettings();
    ASSERT_NE(world, nullptr);
    world->spriteMaterial = c.sprite ? material : nullptr;
    world->flareMaterial = c.flare ? material : nullptr;
    Dvar_SetFromStringByName("r_sunsprite_size_override", c.sizeOverride);
    // A fully visible sun: the flare fades in at once.
    Dvar_SetFromStringByName("r_sunflare_fadein", "0");
    R_InitWorldSunSettings(nullptr);
    // The second initialisation was needed to take over the new fade-in time, and with the shader
    // names empty it also cleared the materials, so they are put back. The pointer to the world's
    // record is still good.
    world->spriteMaterial = c.sprite ? material : nullptr;
    world->flareMaterial = c.flare ? material : nullptr;
    GfxOcclusionView view = forwardView();
    view.forward[0] = c.forward;
    // The first call allocates the query, which must exist before its visibility can be set; the
    // second call below then reads the full visibility.
    R_DrawSun(&view);
    R_SetOcclusionQueryVisibility(R_SUN_OCCLUSION_QUERY, 1.0f);
    // The counters are running totals, so only the difference across the two steps tells what this
    // case drew.
    const GfxSunDrawCounts before = R_GetSunDrawCounts();
    R_DrawSun(&view);
    R_DrawSunPostEffects(&view, 100);
    const GfxSunDrawCounts after = R_GetSunDrawCounts();
    EXPECT_EQ(after.sprites - before.sprites, c.spriteDrawn ? 1u : 0u);
    EXPECT_EQ(after.flares - before.flares, c.flareDrawn ? 1u : 0u);
    if (c.spriteDrawn) {
      GfxBatchVertex quad[4];
      ASSERT_TRUE(R_GetLastSunSpriteQuad(quad));
      // Clip space is 2 wide over 640 pixels, so 16 / 640 = 0.025 is 8 pixels to each side, a
      // sprite 16 pixels across. Corners 0 and 2 are opposite, right and left of the centre.
      EXPECT_NEAR(quad[0].xyzw[0], c.halfWidth, 1e-6f);
      EXPECT_NEAR(quad[2].xyzw[0], -c.halfWidth, 1e-6f);
      EXPECT_EQ(quad[0].color, 0xFFFFFFFFu);
    }
    if (c.flareDrawn) {
      // Straight at the sun: the full size (2500 / 2) and alpha 1.
      GfxBatchVertex quad[4];
      ASSERT_TRUE(R_GetLastSunFlareQuad(quad));
      EXPECT_NEAR(quad[0].xyzw[0], 1250.0f / 640.0f, 1e-4f);
      EXPECT_EQ(quad[0].color, 0xFFFFFFFFu);
    }
  }
  // The size override is not among the dvars SetUp restores, and a leftover 0 would remove the
  // sprite in later tests.
  Dvar_SetFromStringByName("r_sunsprite_size_override", "-1");
  Dvar_SetFromStringByName("r_sunflare_fadein", "1");
}

TEST_F(Sun, BehindTheViewerTheFadesGoOutAtTheirRatesAndTheFirstStepIs10Ms) {
  Dvar_SetFromStringByName("r_sunblind_fadeout", "0.1");  // 100 ms
  Dvar_SetFromStringByName("r_sunglare_fadeout", "0.2");
  // The fades read their times from the world's record, not from the dvars, so the record is
  // filled again after the change.
  R_InitWorldSunSettings(nullptr);
  GfxOcclusionView view = forwardView();
  // lastTimeMs stays 0, and that makes the next step count as the first: it takes 10 ms, not 5000.
  // The overlay test below loads 1000 instead and gets a true step of 0.
  GfxSunFlareState full{};
  full.flareFade = full.blindFade = full.glareFade = 1.0f;
  full.visibility = 1.0f;
  full.cosine = 1.0f;
  full.queryIndex = R_SUN_OCCLUSION_QUERY;
  loadSun(sunImage(full));
  // The sun behind: cosine -1, so no sprite whatever the size.
  view.forward[0] = -1.0f;
  R_DrawSun(&view);
  EXPECT_FLOAT_EQ(R_GetSunState().cosine, -1.0f);
  // The first step after a load: 10 ms.
  R_DrawSunPostEffects(&view, 5000);
  GfxSunFlareState st = R_GetSunState();
  EXPECT_EQ(st.lastTimeMs, 5000u);
  // 10 ms of 100 takes 0.1 from the blind fade, and 10 ms of 200 takes 0.05 from the glare.
  EXPECT_FLOAT_EQ(st.blindFade, 0.9f);
  EXPECT_FLOAT_EQ(st.glareFade, 0.95f);
  // Then the time between frames; a clock gone backwards is 10 ms again.
  R_DrawSunPostEffects(&view, 5050);
  st = R_GetSunState();
  // 50 ms have passed: 0.9 - 50 / 100 = 0.4 and 0.95 - 50 / 200 = 0.7.
  EXPECT_NEAR(st.blindFade, 0.4f, 1e-6f);
  EXPECT_NEAR(st.glareFade, 0.7f, 1e-6f);
  R_DrawSunPostEffects(&view, 100);
  st = R_GetSunState();
  // The time fell from 5050 to 100. An unsigned difference would wrap to a huge step and end the
  // fade at once; with 10 ms it goes from 0.4 to 0.3.
  EXPECT_NEAR(st.blindFade, 0.3f, 1e-6f);
  EXPECT_LT(st.flareFade, 1.0f) << "the flare fades out too";
  Dvar_SetFromStringByName("r_sunblind_fadeout", "3");
  // The glare time has to be restored here, as SetUp does not cover it.
  Dvar_SetFromStringByName("r_sunglare_fadeout", "3");
}

// The blind fade is scaled by 0.75 before it is compared with 0.01, so the limit lies between
// 0.0133 and 0.0134. The glare alone, however strong, does not bring the overlay up.
TEST_F(Sun, TheOverlayNeedsABlindAmountAbove001) {
  GfxOcclusionView view = forwardView();
  struct Case {
    float blindFade, glareFade;
    bool drawn;
  } cases[] = {
      {0.0133f, 1.0f, false},  // 0.009975 with strong glare
      {0.0f, 1.0f, false},
      {0.0134f, 0.0f, true},  // 0.01005
      {0.02f, 0.0f, true},
      {1.0f, 0.5f, true},
  };
  // A step of 0 ms keeps the restored fades as they are.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blindFade);
    GfxSunFlareState st{};
    st.blindFade = c.blindFade;
    st.glareFade = c.glareFade;
    st.cosine = 1.0f;
    st.visibility = 1.0f;
    // The same time as the step below, and not 0, so the step really is 0 ms and the loaded fades
    // reach the overlay unchanged.
    st.lastTimeMs = 1000;
    st.queryIndex = R_SUN_OCCLUSION_QUERY;
    loadSun(sunImage(st));
    const uint32_t overlays = R_GetSunDrawCounts().overlays;
    R_DrawSunPostEffects(&view, 1000);  // dt 0
    EXPECT_EQ(R_GetSunDrawCounts().overlays - overlays, c.drawn ? 1u : 0u);
    if (c.drawn) {
      const uint32_t color = R_GetLastSunOverlayColor();
      // Each part is rounded to the nearest byte: a blind fade of 0.02 gives 0.02 x 0.75 x 255 =
      // 3.825, so 4, and a glare of 0.5 gives 95.625, so 96.
      EXPECT_EQ(color >> 24, uint32_t(std::floor(c.blindFade * 0.75f * 255.0f + 0.5f))) << "blind in alpha";
      EXPECT_EQ(color & 0xFF, uint32_t(std::floor(c.glareFade * 0.75f * 255.0f + 0.5f))) << "glare in red";
    }
  }
}

TEST_F(Sun, TheSunStateSurvivesASaveAndARestoreChecksItsIndex) {
  GfxOcclusionView view = forwardView();
  R_DrawSun(&view);
  // The two steps give the state values a reset would not have: a cosine of 1, a query index and a
  // last time of 777. Without them a load that did nothing could pass.
  R_DrawSunPostEffects(&view, 777);
  const GfxSunFlareState before = R_GetSunState();
  const std::vector<uint8_t> image = saveSun();
  ASSERT_FALSE(image.empty());
  R_ResetSunState();
  loadSun(image);
  const GfxSunFlareState after = R_GetSunState();
  // The records are compared byte for byte, so a new field is covered without a change here.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
  EXPECT_TRUE(R_IsSunQueryAllocated());

  // An index other than the sun's record or none is restored as none.
  struct Case {
    uint16_t index, want;
  } cases[] = {{5, R_OCCLUSION_QUERY_NONE},
               {128, R_OCCLUSION_QUERY_NONE},
               {40000, R_OCCLUSION_QUERY_NONE},
               {R_SUN_OCCLUSION_QUERY, R_SUN_OCCLUSION_QUERY},
               {R_OCCLUSION_QUERY_NONE, R_OCCLUSION_QUERY_NONE}};
  for (const Case& c : cases) {
    GfxSunFlareState st{};
    st.queryIndex = c.index;
    // The floats of a save are checked too: a visibility that is not a number becomes 0, and a
    // fade of 7 is brought down to 1.
    st.visibility = std::nanf("");
    st.flareFade = 7.0f;
    loadSun(sunImage(st));
    EXPECT_EQ(R_GetSunState().queryIndex, c.want) << c.index;
    // The image's allocated byte is 1 in all the cases, so a refused index has to clear the
    // allocation as well; otherwise the sun would claim a query it has no index for.
    EXPECT_EQ(R_IsSunQueryAllocated(), c.want != R_OCCLUSION_QUERY_NONE) << c.index;
    EXPECT_EQ(R_GetSunState().visibility, 0.0f);
    EXPECT_EQ(R_GetSunState().flareFade, 1.0f);
  }
}

}  // namespace
