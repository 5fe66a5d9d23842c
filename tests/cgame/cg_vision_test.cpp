// Vision sets on their own: the file text's rules (first valid line wins,
// keys in any case, unreadable values keep the defaults), the blend, the
// cache's choice of entry, the slots' transitions and commands, the view's
// post-effect block by priority and mix, and the save's name check. Visions
// are put in the cache by hand, so no file is read.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_standin.h"

namespace {

class VisionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A recoverable error needs the main thread and no message box.
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
  }
  void SetUp() override {
    if (!Dvar_IsInitialized()) Dvar_Init();
    CG_ClearVisionState(0);
    CG_GetClientGameState(0)->time = 1000;
  }
  VisionState& state() { return *CG_GetVisionState(0); }
  // A cached vision whose film brightness tells it apart.
  void cache(int32_t entry, const char* name, float brightness, int32_t time = 0) {
    VisionSet v;
    CG_InitVisionSet(&v);
    v.filmBrightness = brightness;
    state().cache.sets[entry] = v;
    std::snprintf(state().cache.names[entry], VISION_NAME_SIZE, "%s", name);
    state().cache.times[entry] = time;
  }
  static VisionSet parsed(const char* text) {
    VisionSet v;
    CG_InitVisionSet(&v);
    EXPECT_TRUE(CG_ParseVisionText(text, "vision/test.vision", &v));
    return v;
  }
};

TEST_F(VisionTest, TheFieldTableCoversEveryFieldOnceInRecordOrder) {
  const auto table = CG_GetVisionFieldTable();
  ASSERT_EQ(table.size(), size_t(VISION_FIELD_COUNT));
  EXPECT_STREQ(table[0].key, "r_filmEnable");
  EXPECT_STREQ(table[41].key, "r_chromaticSeparation");
  const uint32_t sizes[] = {1, 4, 12, 4};
  uint32_t covered = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_STREQ(table[i].altKey, "");
    if (i > 0) {
      EXPECT_GT(table[i].offset, table[i - 1].offset) << table[i].key;
    }
    covered += sizes[table[i].type];
  }
  // Every byte of the record but the padding after the five bools.
  EXPECT_EQ(covered + 5 * 3, uint32_t(sizeof(VisionSet)));
  EXPECT_EQ(CG_GetVisionIgnoredKeys().size(), size_t(VISION_IGNORED_KEY_COUNT));
}

TEST_F(VisionTest, TextRules) {
  struct Case {
    const char* text;
    float brightness;
    float lightTint0;
    int32_t mode;
    uint8_t film;
  };
  const Case cases[] = {
      // two lines with one key: the first valid one wins
      {"r_filmBrightness 0.25\nr_filmBrightness 0.75\n", 0.25f, 0.0f, 0, 0},
      // an unreadable value leaves the key open for a later line
      {"r_filmBrightness abc\nr_filmBrightness 0.5\n", 0.5f, 0.0f, 0, 0},
      // keys in capitals; a vector in one quoted token
      {"R_FILMBRIGHTNESS 0.125\nR_FilmLightTint \"0.5 0.25 1\"\n", 0.125f, 0.5f, 0, 0},
      // a vector with two numbers does not read
      {"r_filmLightTint \"0.5 0.25\"\n", 0.0f, 0.0f, 0, 0},
      // ignored and unknown keys are skipped with their line
      {"r_glow 1 r_filmBrightness 9\nno_such_key 3\nr_filmEnable 7 trailing words\n", 0.0f, 0.0f, 0, 1},
      // the value must be on the key's line
      {"r_filmBrightness\n0.5\n", 0.0f, 0.0f, 0, 0},
      // ints read as integers
      {"r_chromaticAberrationMode 3\n", 0.0f, 0.0f, 3, 0},
      {"r_chromaticAberrationMode 99999999999\n", 0.0f, 0.0f, 2147483647, 0},
      {"", 0.0f, 0.0f, 0, 0},
      {"r_filmBrightness", 0.0f, 0.0f, 0, 0},
  };
  for (const Case& c : cases) {
    const VisionSet v = parsed(c.text);
    EXPECT_FLOAT_EQ(v.filmBrightness, c.brightness) << c.text;
    EXPECT_FLOAT_EQ(v.filmLightTint[0], c.lightTint0) << c.text;
    EXPECT_EQ(v.chromaticAberrationMode, c.mode) << c.text;
    EXPECT_EQ(v.filmEnable, c.film) << c.text;
  }
}

// Texts an artist's editor or a damaged file could hand over: each parses,
// keeps what it can and reads nothing past its end.
TEST_F(VisionTest, HostileTextsParse) {
  const std::string longToken(3000, 'k');
  const std::string longValue = "r_filmBrightness " + std::string(2000, '7') + "\nr_filmContrast 0.5\n";
  struct Case {
    std::string text;
    float contrast;
  };
  const Case cases[] = {
      {"r_filmLightTint \"1 2", 0.0f},                       // quote never closed
      {longToken + " 1\nr_filmContrast 0.5\n", 0.5f},          // a key longer than a token
      {longValue, 0.5f},                                       // a value longer than a token
      {"\"\"\n\"\"\n r_filmContrast 0.5", 0.5f},           // empty tokens
      {"// only a comment\n/* and a block", 0.0f},
      {"r_filmContrast 1e999\n", std::numeric_limits<float>::infinity()},
      {std::string("r_filmContrast 0.5") + std::string(1, '\0') + "r_filmContrast 9", 0.5f},
  };
  for (const Case& c : cases) {
    // An exact copy: a read past the terminator would leave the buffer.
    std::vector<char> exact(c.text.begin(), c.text.end());
    exact.push_back('\0');
    const VisionSet v = parsed(exact.data());
    EXPECT_EQ(v.filmContrast, c.contrast) << c.text.substr(0, 40);
  }
}

TEST_F(VisionTest, ValuesThatDoNotReadKeepTheDefaults) {
  VisionSet v;
  CG_InitVisionSet(&v);
  EXPECT_FALSE(CG_ParseVisionValue(29, "", &v));
  EXPECT_FALSE(CG_ParseVisionValue(29, "x1", &v));
  EXPECT_FLOAT_EQ(v.rimLightDiffuseIntensity, 1.0f);
  EXPECT_FALSE(CG_ParseVisionValue(-1, "1", &v));
  EXPECT_FALSE(CG_ParseVisionValue(VISION_FIELD_COUNT, "1", &v));
  EXPECT_TRUE(CG_ParseVisionValue(0, "2", &v));
  EXPECT_EQ(v.filmEnable, 1);
  EXPECT_FLOAT_EQ(v.rimLight0Color[1], 0.702f);
  EXPECT_FLOAT_EQ(v.rimLightFalloffMinIntensity, 0.25f);
}

TEST_F(VisionTest, BlendIsASmoothstepThatOrsBoolsAndTakesTheLargerInt) {
  VisionSet a, b, out;
  CG_InitVisionSet(&a);
  CG_InitVisionSet(&b);
  a.filmEnable = 1;
  b.filmEnable = 0;
  a.chromaticAberrationMode = -3;
  b.chromaticAberrationMode = 2;
  a.filmBrightness = 0.0f;
  b.filmBrightness = 1.0f;
  b.filmDarkTint[2] = 4.0f;
  struct Case {
    float t;
    uint8_t film;
    int32_t mode;
    float brightness;
  };
  const Case cases[] = {{0.0f, 1, -3, 0.0f}, {0.25f, 1, 2, 0.15625f}, {0.5f, 1, 2, 0.5f}, {1.0f, 0, 2, 1.0f}};
  for (const Case& c : cases) {
    CG_BlendVisionSets(&a, &b, &out, c.t);
    EXPECT_EQ(out.filmEnable, c.film) << c.t;
    EXPECT_EQ(out.chromaticAberrationMode, c.mode) << c.t;
    EXPECT_FLOAT_EQ(out.filmBrightness, c.brightness) << c.t;
    EXPECT_FLOAT_EQ(out.filmDarkTint[2], 4.0f * c.brightness) << c.t;
  }
  // Into one of its own inputs.
  VisionSet self = a;
  CG_BlendVisionSets(&self, &b, &self, 0.5f);
  EXPECT_FLOAT_EQ(self.filmBrightness, 0.5f);
}

TEST_F(VisionTest, TheCacheHitsWithoutCaseAndRefreshesTheTime) {
  cache(0, "alpha", 1.0f, 10);
  cache(1, "beta", 2.0f, 5);
  VisionSet out;
  ASSERT_TRUE(CG_GetVisionSet(&state(), "BETA", 77, &out));
  EXPECT_FLOAT_EQ(out.filmBrightness, 2.0f);
  EXPECT_EQ(state().cache.times[1], 77);
  EXPECT_EQ(state().cache.times[0], 10);
  EXPECT_FALSE(CG_GetVisionSet(&state(), "", 78, &out));
  EXPECT_FALSE(CG_GetVisionSet(&state(), nullptr, 78, &out));
}

TEST_F(VisionTest, SlotTransitionsAndTheirEdges) {
  cache(0, "day", 0.0f);
  cache(1, "night", 1.0f);
  VisionState& s = state();
  // Never set: a timed start switches at once.
  ASSERT_TRUE(CG_StartVisionSlotTransition(&s, VISION_SLOT_NIGHT, "night", 1000, 100));
  EXPECT_EQ(s.timing[VISION_SLOT_NIGHT].state, uint32_t(VISION_SLOT_SET));
  EXPECT_FLOAT_EQ(s.current[VISION_SLOT_NIGHT].filmBrightness, 1.0f);
  // 0 ms switches at once too.
  ASSERT_TRUE(CG_StartVisionSlotTransition(&s, VISION_SLOT_NIGHT, "day", 0, 100));
  EXPECT_EQ(s.timing[VISION_SLOT_NIGHT].state, uint32_t(VISION_SLOT_SET));
  EXPECT_FLOAT_EQ(s.current[VISION_SLOT_NIGHT].filmBrightness, 0.0f);
  // A 1000 ms transition from 100: half way at 600; at exactly 1100 t = 1
  // and still transitioning; ended on the next frame.
  ASSERT_TRUE(CG_StartVisionSlotTransition(&s, VISION_SLOT_NIGHT, "night", 1000, 100));
  CG_UpdateVisionSets(0, &s, 600);
  EXPECT_FLOAT_EQ(s.current[VISION_SLOT_NIGHT].filmBrightness, 0.5f);
  CG_UpdateVisionSets(0, &s, 1100);
  EXPECT_FLOAT_EQ(s.current[VISION_SLOT_NIGHT].filmBrightness, 1.0f);
  EXPECT_EQ(s.timing[VISION_SLOT_NIGHT].state, uint32_t(VISION_SLOT_TRANSITIONING));
  CG_UpdateVisionSets(0, &s, 1101);
  EXPECT_EQ(s.timing[VISION_SLOT_NIGHT].state, uint32_t(VISION_SLOT_SET));
  // An empty or unknown name changes nothing (nothing to load here).
  EXPECT_FALSE(CG_SetVisionSlot(&s, VISION_SLOT_STAGE, "", 5));
  EXPECT_EQ(s.timing[VISION_SLOT_STAGE].state, uint32_t(VISION_SLOT_NEVER_SET));
}

TEST_F(VisionTest, AFilmEnabledOnOneSideStaysOnThroughTheBlend) {
  cache(0, "plain", 0.0f);
  cache(1, "film", 1.0f);
  state().cache.sets[1].filmEnable = 1;
  VisionState& s = state();
  ASSERT_TRUE(CG_SetVisionSlot(&s, VISION_SLOT_STAGE, "film", 0));
  ASSERT_TRUE(CG_StartVisionSlotTransition(&s, VISION_SLOT_STAGE, "plain", 1000, 0));
  for (int32_t time : {0, 500, 999}) {
    CG_UpdateVisionSets(0, &s, time);
    EXPECT_EQ(s.current[VISION_SLOT_STAGE].filmEnable, 1) << time;
  }
  // At its end the blend is the target alone.
  CG_UpdateVisionSets(0, &s, 1000);
  EXPECT_EQ(s.current[VISION_SLOT_STAGE].filmEnable, 0);
}

TEST_F(VisionTest, AMovingAmbientColourFlagsTheLightingChange) {
  cache(0, "dark", 0.0f);
  cache(1, "lit", 0.0f);
  state().cache.sets[1].charLightAmbient[1] = 1.0f;
  VisionState& s = state();
  ASSERT_TRUE(CG_SetVisionSlot(&s, VISION_SLOT_SCRIPT, "dark", 0));
  ASSERT_TRUE(CG_StartVisionSlotTransition(&s, VISION_SLOT_SCRIPT, "lit", 1000, 0));
  StandInRecorder& rec = R_StandInRecorder();
  rec.clear();
  rec.enable(true);
  CG_UpdateVisionSets(0, &s, 500);
  CG_UpdateVisionSets(0, &s, 2000);  // ended: nothing moves any more
  CG_UpdateVisionSets(0, &s, 2050);
  rec.enable(false);
  EXPECT_EQ(rec.names(), std::vector<std::string>{"R_SetLightingChangedThisFrame"});
  rec.clear();
}

TEST_F(VisionTest, TheOverdriveRampsItsWeight) {
  cache(0, "od", 0.0f);
  VisionState& s = state();
  CG_GetClientGameState(0)->time = 1000;
  CG_VisionSlotCommand(0, VISION_SLOT_OVERDRIVE, "od", 400);
  EXPECT_EQ(s.overdriveStart, 1000);
  EXPECT_FLOAT_EQ(s.overdriveTo, 1.0f);
  CG_UpdateVisionSets(0, &s, 1100);
  EXPECT_FLOAT_EQ(s.overdrive, 0.25f);
  // The same target and time again does not restart the ramp.
  CG_GetClientGameState(0)->time = 1100;
  CG_VisionSlotCommand(0, VISION_SLOT_OVERDRIVE, "od", 400);
  EXPECT_EQ(s.overdriveStart, 1000);
  CG_UpdateVisionSets(0, &s, 1500);
  EXPECT_FLOAT_EQ(s.overdrive, 1.0f);
  // Off: back down from where it is.
  CG_GetClientGameState(0)->time = 1500;
  CG_VisionSlotCommand(0, VISION_SLOT_OVERDRIVE, "", 200);
  CG_UpdateVisionSets(0, &s, 1600);
  EXPECT_FLOAT_EQ(s.overdrive, 0.5f);
}

TEST_F(VisionTest, TheScriptVisionStartsFromTheStageAndFadesOutOnAnEmptyName) {
  cache(0, "stage", 0.0f);
  cache(1, "script", 1.0f);
  VisionState& s = state();
  ASSERT_TRUE(CG_SetVisionSlot(&s, VISION_SLOT_STAGE, "stage", 0));
  CG_GetClientGameState(0)->time = 1000;
  CG_VisionScriptCommand(0, "script", 1000);
  EXPECT_EQ(s.scriptActive, 1);
  EXPECT_STREQ(s.names[VISION_SLOT_SCRIPT], "script");
  CG_UpdateVisionSets(0, &s, 1500);
  EXPECT_FLOAT_EQ(s.current[VISION_SLOT_SCRIPT].filmBrightness, 0.5f);
  CG_GetClientGameState(0)->time = 3000;
  CG_VisionScriptCommand(0, "", 700);
  EXPECT_EQ(s.scriptActive, 0);
  EXPECT_EQ(s.scriptFadeEnd, 3700);
  EXPECT_EQ(s.scriptFadeDuration, 700);
  EXPECT_FLOAT_EQ(s.current[VISION_SLOT_SCRIPT].filmBrightness, 1.0f);
  // Slerp: a fraction between the two names.
  CG_VisionScriptSlerpCommand(0, "stage", "script", 0.5f);
  EXPECT_EQ(s.scriptActive, 1);
  EXPECT_FLOAT_EQ(s.current[VISION_SLOT_SCRIPT].filmBrightness, 0.5f);
  CG_VisionScriptSlerpCommand(0, "stage", "", 1.0f);  // only one name: nothing loads
  EXPECT_FLOAT_EQ(s.current[VISION_SLOT_SCRIPT].filmBrightness, 0.5f);
}

class ViewVisionTest : public VisionTest {
 protected:
  ViewPostEffects fill(bool night = false, float fade = 1.0f) {
    ViewDefinition view{};
    CG_FillViewVision(&view, &state(), night, fade);
    return CG_GetViewPostEffects(&view);
  }
  void set(int32_t slot, const char* name) { ASSERT_TRUE(CG_SetVisionSlot(&state(), slot, name, 0)); }
};

TEST_F(ViewVisionTest, TheSlotIsChosenByPriority) {
  cache(0, "zero", 0.0f);
  cache(1, "one", 1.0f);
  cache(2, "two", 2.0f);
  cache(3, "three", 3.0f);
  VisionState& s = state();
  // Nothing set: the film off and neutral light.
  ViewPostEffects post = fill();
  EXPECT_EQ(post.filmEnable, 0);
  EXPECT_FLOAT_EQ(post.primaryDiffuseStrength, 1.0f);
  EXPECT_FLOAT_EQ(post.viewModelSpecularStrength, 1.0f);
  set(VISION_SLOT_STAGE, "zero");
  set(VISION_SLOT_SCRIPT, "one");
  set(VISION_SLOT_NIGHT, "two");
  set(VISION_SLOT_THERMAL, "three");
  set(VISION_SLOT_MISSILE_CAMERA, "one");
  EXPECT_FLOAT_EQ(fill().filmBrightness, 0.0f);
  s.scriptActive = 1;
  EXPECT_FLOAT_EQ(fill().filmBrightness, 1.0f);
  EXPECT_FLOAT_EQ(fill(true).filmBrightness, 2.0f);
  s.thermalActive = 1;
  EXPECT_FLOAT_EQ(fill(true).filmBrightness, 3.0f);
  // Pain with a fraction of 0.5 mixes the script vision, not the stage.
  s.thermalActive = 0;
  set(VISION_SLOT_PAIN, "three");
  s.painActive = 1;
  s.painFraction = 0.5f;
  EXPECT_FLOAT_EQ(fill().filmBrightness, 2.0f);
  s.scriptActive = 0;
  EXPECT_FLOAT_EQ(fill().filmBrightness, 1.5f);
  // Water, then overdrive, on top.
  s.painActive = 0;
  set(VISION_SLOT_WATER, "two");
  set(VISION_SLOT_OVERDRIVE, "three");
  s.waterFraction = 0.5f;
  EXPECT_FLOAT_EQ(fill().filmBrightness, 1.0f);
  s.overdrive = 1.0f;
  EXPECT_FLOAT_EQ(fill().filmBrightness, 3.0f);
}

TEST_F(ViewVisionTest, LightTweaksAndTheFade) {
  cache(0, "tweaked", 0.5f);
  VisionSet& v = state().cache.sets[0];
  v.primaryLightTweakDiffuseStrength = 3.0f;
  v.charLightAmbient[0] = 0.5f;
  v.viewModelPrimaryLightUseTweaks = 1;
  v.viewModelPrimaryLightTweakSpecularStrength = 2.0f;
  v.filmContrast = 2.0f;
  set(VISION_SLOT_STAGE, "tweaked");
  ViewPostEffects post = fill();
  // Without the primary switch: neutral strengths and no ambient.
  EXPECT_FLOAT_EQ(post.primaryDiffuseStrength, 1.0f);
  EXPECT_FLOAT_EQ(post.charLightAmbient[0], 0.0f);
  EXPECT_FLOAT_EQ(post.viewModelSpecularStrength, 2.0f);
  EXPECT_FLOAT_EQ(post.rimLightPitch, -44.5f);
  EXPECT_FLOAT_EQ(post.rimLightFalloffMinDistance, 100.0f);
  EXPECT_FLOAT_EQ(post.rimLightFalloffMaxDistance, 700.0f);
  state().current[VISION_SLOT_STAGE].primaryLightUseTweaks = 1;
  post = fill(false, 0.5f);
  EXPECT_FLOAT_EQ(post.primaryDiffuseStrength, 1.5f);
  EXPECT_FLOAT_EQ(post.charLightAmbient[0], 0.25f);
  EXPECT_FLOAT_EQ(post.filmBrightness, 0.5f * 0.5f - 0.5f);
  EXPECT_FLOAT_EQ(post.filmContrast, 1.0f);
  // Fade 0: black.
  post = fill(false, 0.0f);
  EXPECT_FLOAT_EQ(post.filmBrightness, -1.0f);
  EXPECT_FLOAT_EQ(post.filmContrast, 0.0f);
  EXPECT_FLOAT_EQ(post.viewModelSpecularStrength, 0.0f);
}

TEST_F(ViewVisionTest, ChromaticAberrationTweaksOverrideOnlyTheChromaticValues) {
  cache(0, "ca", 0.25f);
  VisionSet& v = state().cache.sets[0];
  v.chromaticAberrationMode = 1;
  v.chromaticAberrationAlpha = 0.5f;
  v.chromaticSeparation[0] = 0.1f;
  v.rimLightBias = 7.0f;
  set(VISION_SLOT_STAGE, "ca");
  dvar* tweaks = Dvar_RegisterBool("r_chromaticAberrationTweaks", false, 0);
  Dvar_RegisterFloat("r_chromaticSeparationR", 0.75f, -1.0f, 1.0f, 0);
  Dvar_RegisterFloat("r_chromaticSeparationG", 0.5f, -1.0f, 1.0f, 0);
  Dvar_RegisterFloat("r_chromaticSeparationB", 0.25f, -1.0f, 1.0f, 0);
  Dvar_RegisterInt("r_chromaticAberration", 2, 0, 3, 0);
  Dvar_RegisterFloat("r_chromaticAberrationAlpha", 0.9f, 0.0f, 1.0f, 0);
  ViewPostEffects post = fill();
  EXPECT_EQ(post.chromaticAberrationMode, 1);
  EXPECT_FLOAT_EQ(post.chromaticSeparation[0], 0.1f);
  Dvar_SetBool(tweaks, true);
  post = fill();
  EXPECT_EQ(post.chromaticAberrationMode, 2);
  EXPECT_FLOAT_EQ(post.chromaticAberrationAlpha, 0.9f);
  EXPECT_FLOAT_EQ(post.chromaticSeparation[0], 0.75f);
  EXPECT_FLOAT_EQ(post.chromaticSeparation[2], 0.25f);
  EXPECT_FLOAT_EQ(post.rimLightBias, 7.0f);
  EXPECT_FLOAT_EQ(post.filmBrightness, 0.25f);
  Dvar_SetBool(tweaks, false);
}

// The state through a save and back; a name with no terminator in its 64
// characters is a corrupt save.
TEST_F(VisionTest, TheSaveKeepsNamesAndRefusesAnUnterminatedOne) {
  cache(0, "kept", 0.5f);
  ASSERT_TRUE(CG_SetVisionSlot(&state(), VISION_SLOT_STAGE, "kept", 0));
  std::snprintf(state().names[VISION_SLOT_STAGE], VISION_NAME_SIZE, "kept");
  struct Case {
    const char* info;
    void (*spoil)(VisionState&);
    bool loads;
  };
  const Case cases[] = {
      {"intact", [](VisionState&) {}, true},
      {"slot name", [](VisionState& s) { std::memset(s.names[3], 'x', VISION_NAME_SIZE); }, false},
      {"cache name", [](VisionState& s) { std::memset(s.cache.names[2], 'y', VISION_NAME_SIZE); }, false},
      {"63 characters", [](VisionState& s) { std::memset(s.names[4], 'z', VISION_NAME_SIZE - 1); }, true},
  };
  const VisionState saved = state();
  for (const Case& c : cases) {
    VisionState spoilt = saved;
    c.spoil(spoilt);
    state() = spoilt;
    std::vector<uint8_t> buffer(sizeof(VisionState) + 4096);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    CG_ArchiveVisionState(0, &f);
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    CG_ClearVisionState(0);
    std::string error;
    try {
      MemFile r;
      MemFile_InitForReading(&r, buffer.size(), buffer.data(), false);
      CG_ArchiveVisionState(0, &r);
    } catch (const ComErrorUnwind&) {
      error = Com_GetErrorText();
      Com_ResetErrorState();
    }
    MemFile_Reset();
    if (c.loads) {
      EXPECT_EQ(error, "") << c.info;
      EXPECT_STREQ(state().names[VISION_SLOT_STAGE], "kept") << c.info;
      EXPECT_FLOAT_EQ(state().current[VISION_SLOT_STAGE].filmBrightness, 0.5f) << c.info;
    } else {
      EXPECT_NE(error.find("Invalid save file"), std::string::npos) << c.info;
      // The live record is not touched by the refused copy.
      EXPECT_EQ(state().timing[VISION_SLOT_STAGE].state, uint32_t(VISION_SLOT_NEVER_SET)) << c.info;
    }
  }
}

}  // namespace
