// Shock files served as raw files through the core's asset lookups: the
// dvars they set, the failure of a file that leaves a key out, the fall
// back to the default file, and the parameter record's rounding and floors.
#include <gtest/gtest.h>

#include <string>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_shock.h"
#include "core/memory/scratch_stack.h"

namespace {

// Every key once, with values unlike the defaults.
std::string fullFile() {
  // The values also cover the forms the parser has to take: a quoted string with a space, bare
  // words, a negative number, a comment line and one key in capitals.
  return "// a complete shock\n"
         "bg_shock_screenType flashed\n"
         "bg_shock_screenBlurBlendTime 0.25\n"
         "bg_shock_screenBlurBlendFadeTime 2\n"
         "bg_shock_screenFlashWhiteFadeTime 0.0125\n"
         "bg_shock_screenFlashShotFadeTime 0.5\n"
         "bg_shock_viewKickPeriod 0.5\n"
         "bg_shock_viewKickRadius 0.25\n"
         "bg_shock_viewKickFadeTime 4\n"
         "bg_shock_soundLoop \"loop alias\"\n"
         "bg_shock_soundLoopSilent silent\n"
         "bg_shock_soundEnd end\n"
         "bg_shock_soundEndAbort abort\n"
         "bg_shock_sound 0\n"
         "bg_shock_soundFadeInTime 1\n"
         "bg_shock_soundFadeOutTime 1\n"
         "bg_shock_soundLoopFadeTime 1\n"
         "bg_shock_soundLoopEndDelay -1\n"
         "bg_shock_soundRoomType hall\n"
         "bg_shock_soundDryLevel 0.5\n"
         "bg_shock_soundWetLevel 0.25\n"
         "bg_shock_soundModEndDelay 1\n"
         "bg_shock_soundSubmix mix\n"
         "bg_shock_lookControl 0\n"
         "bg_shock_lookControl_maxpitchspeed 45\n"
         "bg_shock_lookControl_maxyawspeed 30\n"
         "BG_SHOCK_LOOKCONTROL_MOUSESENSITIVITYSCALE 1.5\n"
         "bg_shock_lookControl_fadeTime 0.7506\n"
         "bg_shock_movement 0\n";
}

// Cuts the whole line of a key. The space added to the key keeps bg_shock_sound from matching
// bg_shock_soundLoop. The key must be in the text, since a failed search would return the text
// doubled.
std::string without(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + " ");
  return text.substr(0, at) + text.substr(text.find('\n', at) + 1);
}

// Fixture with the scratch stack running, because loading a shock file takes a block from it.
// file() stores a raw file under its full path, while the loader is given the bare name: "blast"
// reads shock/blast.shock.
class ShockTest : public WeaponCombatTest {
 protected:
  void SetUp() override {
    WeaponCombatTest::SetUp();
    ScratchStack_Init();
  }
  void TearDown() override {
    ScratchStack_Shutdown();
    WeaponCombatTest::TearDown();
  }
  void file(const std::string& path, const std::string& text) { WeaponTest_Content().rawFiles[path] = text; }
  // Builds the record from the current dvars and not from a file, so it shows the last load or
  // whatever a test has set by hand.
  ShockParams params() {
    ShockParams p;
    BG_SetShockParamsFromDvars(&p);
    return p;
  }
};

TEST_F(ShockTest, ACompleteFileSetsEveryDvarAndFillsTheRecord) {
  file("shock/blast.shock", fullFile());
  // The mark is taken before the load and compared at the end, so a block that was not freed would
  // show as a higher top.
  const uint64_t top = ScratchStack_GetMarks().lowTop;
  ASSERT_TRUE(BG_LoadShockFile("blast"));
  EXPECT_STREQ(Dvar_GetString(shock_dvars.bg_shock_soundLoop), "loop alias");
  EXPECT_STREQ(Dvar_GetString(shock_dvars.bg_shock_soundRoomType), "hall");
  EXPECT_FALSE(shock_dvars.bg_shock_sound->current.enabled);
  const ShockParams p = params();
  EXPECT_EQ(p.screenType, SHOCK_SCREEN_FLASHED);
  EXPECT_EQ(p.blurBlendTime, 250);
  EXPECT_EQ(p.blurBlendFadeTime, 2000);
  EXPECT_EQ(p.flashWhiteFadeTime, 13) << "12.5 ms rounds up";
  EXPECT_EQ(p.flashShotFadeTime, 500);
  EXPECT_EQ(p.viewKickFadeTime, 4000);
  // The rate is in cycles per millisecond: a period of 0.5 s is 500 ms, and 1 / 500 is 0.002.
  EXPECT_FLOAT_EQ(p.viewKickRate, 0.002f);
  EXPECT_EQ(p.viewKickRadius, 0.25f);
  EXPECT_EQ(p.lookControl, 0);
  // 0.7506 s is 750.6 ms, which rounds to 751 where truncation would give 750.
  EXPECT_EQ(p.lookControlFadeTime, 751);
  EXPECT_EQ(p.lookControlSensitivityScale, 1.5f) << "keys match without regard to case";
  EXPECT_EQ(p.lookControlMaxPitchSpeed, 45.0f);
  EXPECT_EQ(p.lookControlMaxYawSpeed, 30.0f);
  EXPECT_EQ(p.movement, 0);
  EXPECT_EQ(ScratchStack_GetMarks().lowTop, top) << "the scratch block is given back";
}

TEST_F(ShockTest, AFileThatOmitsAKeyAppliesTheOthersButFails) {
  file("shock/partial.shock", without(fullFile(), "bg_shock_viewKickRadius"));
  // Set it away from its default first: the load resets every key.
  Dvar_SetFloat(shock_dvars.bg_shock_viewKickRadius, 0.9f);
  EXPECT_FALSE(BG_LoadShockFile("partial"));
  EXPECT_EQ(shock_dvars.bg_shock_viewKickRadius->current.value, 0.05f) << "the omitted key keeps its default";
  EXPECT_EQ(shock_dvars.bg_shock_screenType->current.integer, SHOCK_SCREEN_FLASHED);
  EXPECT_EQ(params().blurBlendTime, 250);
  // A key named twice still counts once.
  file("shock/twice.shock", without(fullFile(), "bg_shock_movement") + "bg_shock_sound 1\n");
  EXPECT_FALSE(BG_LoadShockFile("twice"));
}

TEST_F(ShockTest, AMissingFileFallsBackToTheDefaultFile) {
  const uint64_t top = ScratchStack_GetMarks().lowTop;
  EXPECT_FALSE(BG_LoadShockFile("nothing")) << "neither file exists";
  // The type line is taken out and added again as none, so the file stays complete. It now differs
  // from fullFile(), which says flashed, and the dvar tells which file was read.
  file("shock/default.shock", without(fullFile(), "bg_shock_screenType") + "bg_shock_screenType none\n");
  EXPECT_TRUE(BG_LoadShockFile("nothing"));
  EXPECT_EQ(shock_dvars.bg_shock_screenType->current.integer, SHOCK_SCREEN_NONE);
  // A name too long for the path has no file of its own either.
  file("shock/" + std::string(60, 'n') + ".shock", fullFile());
  EXPECT_TRUE(BG_LoadShockFile(std::string(60, 'n').c_str()));
  EXPECT_EQ(shock_dvars.bg_shock_screenType->current.integer, SHOCK_SCREEN_NONE);
  // The comparison covers the failed load as well as the two that fell back, so the scratch block
  // is given back on each of these paths.
  EXPECT_EQ(ScratchStack_GetMarks().lowTop, top);
}

// A period of zero would divide by zero, so it counts as 1 ms and gives a rate of 1. The blur and
// kick times get the same floor of 1 ms, while the white flash may last 0.
TEST_F(ShockTest, ZeroPeriodAndZeroTimesAreFloored) {
  Dvar_SetFloat(shock_dvars.bg_shock_viewKickPeriod, 0.0f);
  Dvar_SetFloat(shock_dvars.bg_shock_screenBlurBlendTime, 0.0f);
  Dvar_SetFloat(shock_dvars.bg_shock_screenBlurBlendFadeTime, 0.0f);
  Dvar_SetFloat(shock_dvars.bg_shock_viewKickFadeTime, 0.0f);
  Dvar_SetFloat(shock_dvars.bg_shock_screenFlashWhiteFadeTime, 0.0f);
  const ShockParams p = params();
  EXPECT_EQ(p.viewKickRate, 1.0f) << "one cycle per ms";
  EXPECT_EQ(p.blurBlendTime, 1);
  EXPECT_EQ(p.blurBlendFadeTime, 1);
  EXPECT_EQ(p.viewKickFadeTime, 1);
  EXPECT_EQ(p.flashWhiteFadeTime, 0) << "no floor";
}

TEST_F(ShockTest, EachIndexHasItsRecordAndOthersAnswerIndexZero) {
  BG_SetShockParamsFromDvars(BG_GetShockParams(3));
  // No file is loaded here, so the 400 ms comes from the dvar's default.
  EXPECT_EQ(BG_GetShockParams(3)->blurBlendTime, 400);
  // The valid indices are 0 to 15. One outside them gets record 0 and not null, so writing through
  // such a pointer changes the record of index 0.
  EXPECT_EQ(BG_GetShockParams(16), BG_GetShockParams(0));
  EXPECT_EQ(BG_GetShockParams(-1), BG_GetShockParams(0));
  EXPECT_NE(BG_GetShockParams(15), BG_GetShockParams(0));
}

}  // namespace
