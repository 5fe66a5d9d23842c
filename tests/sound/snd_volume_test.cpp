// Fades, the bus and volume-mod tables read from their files' texts, the
// level fade and the ducking of slaves by a master.
#include <gtest/gtest.h>

#include <string>

#include "snd_test_aliases.h"
#include "sound/snd_public.h"
#include "support/expect_error.h"

namespace {

// The tests load tables from text held in memory and move fades by hand with explicit
// milliseconds, so no file and no clock takes part. busError() and groupError() turn a raised
// error into a string, which lets one test load several good and bad texts in turn. After an empty
// answer the loaded table stays in place for the test to read.
class SoundVolumes : public ::testing::Test {
 protected:
  // Errors unwind to the test, as to the engine's recovery point.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override { SND_StartFrontEndForTest(); }
  void TearDown() override { SND_ShutdownFrontEnd(); }
  // The error text of loading the texts, "" when they load.
  static std::string busError(const std::string& text) {
    // The text must be read before the error state is reset. The reset then lets the next load of
    // the same test begin without a pending error. The path is only passed along so that the
    // messages can name it.
    std::string error;
    try {
      SND_LoadDspBusTable(text.c_str(), "sounddata/dspbuses.csv");
    } catch (const ComErrorUnwind&) {
      error = Com_GetErrorText();
      Com_ResetErrorState();
    }
    return error;
  }
  static std::string groupError(const std::string& text) {
    std::string error;
    try {
      SND_LoadVolModGroupTable(text.c_str(), "sounddata/volumemodgroups.def");
    } catch (const ComErrorUnwind&) {
      error = Com_GetErrorText();
      Com_ResetErrorState();
    }
    return error;
  }
};

TEST_F(SoundVolumes, ShapedFadesFollowTheCubeBothWays) {
  struct Case {
    float from, to, at500;
  };
  // Both directions pass 0.125 halfway, since 0.5 cubed is 0.125: the rising fade cubes the part
  // done and the falling one the part left.
  const Case cases[] = {{1.0f, 0.0f, 0.125f}, {0.0f, 1.0f, 0.125f}};
  for (const Case& c : cases) {
    SndFade fade{};
    SND_SetFadeImmediate(&fade, c.from);
    SND_StartFade(&fade, c.to, 0.0f, 1.0f, 1000, 1.0f);
    SND_AdvanceFade(&fade, 500);
    // The stored curve is the cube at 32 knots: 0.125 within its steps.
    EXPECT_NEAR(fade.value, c.at500, 1e-3f) << c.from << " to " << c.to;
    // 500 + 600 = 1100 ms oversteps the 1000 ms fade. The value must land exactly on the goal and
    // the rate must be 0, so later steps do not carry it further.
    SND_AdvanceFade(&fade, 600);
    EXPECT_EQ(fade.value, c.to);
    EXPECT_EQ(fade.rate, 0.0f);
  }
  // A linear fade stops at its goal.
  SndFade linear{};
  SND_SetFadeImmediate(&linear, 0.0f);
  linear.shaped = 0;
  // The goal of 2 is held to the maximum of 1, so the fade covers 0 to 1 in 100 ms and stands at
  // 0.5 after 50 ms. An unclamped goal would give 1.0 there.
  SND_SetFadeLinear(&linear, 2.0f, 0.0f, 1.0f, 100);
  SND_AdvanceFade(&linear, 50);
  EXPECT_FLOAT_EQ(linear.value, 0.5f);
  SND_AdvanceFade(&linear, 500);
  EXPECT_EQ(linear.value, 1.0f);
}

TEST_F(SoundVolumes, TheLevelFadeAtOnceIsNotClamped) {
  // A time of 0 sets both value and goal in the same call, and 1.5 passes through unchanged.
  SND_FadeLevelSounds(1.5f, 0);
  EXPECT_EQ(SND_GetLevelFade()->value, 1.5f);
  EXPECT_EQ(SND_GetLevelFade()->goal, 1.5f);
  SND_FadeLevelSounds(1.5f, 100);
  EXPECT_EQ(SND_GetLevelFade()->goal, 1.0f) << "a timed fade is clamped";
  // The slave fade time is held between 0 and 5000 ms: 9000 becomes 5000 and -3 becomes 0.
  SND_SetSlaveFadeTime(9000);
  EXPECT_EQ(SND_GetSlaveFadeTime(), 5000);
  SND_SetSlaveFadeTime(-3);
  EXPECT_EQ(SND_GetSlaveFadeTime(), 0);
}

TEST_F(SoundVolumes, BusLimitsAndPoliciesFollowTheirWords) {
  ASSERT_EQ(busError("name,limit,policy\n"
                     "# a comment\n"
                     "\n"
                     "a,unlimited,replaceOldest\n"
                     "b,Unlimited,REPLACEQUIETER\n"
                     "c,3,\n"
                     "d,,other\n"),
            "");
  struct Case {
    const char* name;
    int32_t limit;
    uint32_t policy;
  };
  // An empty limit counts like "unlimited", but "Unlimited" with a capital is not that word and
  // gives 1. Policy words match in any case, and an empty or unknown policy gives 0. Looking up
  // "D" finds the bus "d", so names ignore case too.
  const Case cases[] = {{"a", 142, 2}, {"b", 1, 1}, {"c", 3, 0}, {"D", 142, 0}};
  // The header, the comment and the blank line make no bus, so four remain of the seven lines.
  ASSERT_EQ(SND_GetDspBusCount(), 4);
  for (const Case& c : cases) {
    const DspBus* bus = SND_GetDspBus(SND_GetDspBusIndex(c.name));
    ASSERT_NE(bus, nullptr) << c.name;
    EXPECT_EQ(bus->voiceLimit, c.limit) << c.name;
    EXPECT_EQ(bus->policy, c.policy) << c.name;
  }
  EXPECT_EQ(SND_GetDspBusIndex("e"), -1);
}

TEST_F(SoundVolumes, BadBusFilesAreErrorsWithTheirMessages) {
  // The first line of a bus text is skipped as a header, so it must be there for all 33 buses to
  // count, one more than the 32 allowed.
  std::string many = "header\n";
  for (int i = 0; i < 33; ++i) many += "bus" + std::to_string(i) + ",,\n";
  // The name has 33 characters, one over the limit, and it is the only bus, so the count cannot be
  // what fails.
  const std::string longName = "header\n" + std::string(33, 'x') + ",,\n";
  EXPECT_NE(busError(many).find("ERROR: DSP groups definition file exceeded max number of DSP groups (32)."),
            std::string::npos);
  EXPECT_NE(busError(longName).find("ERORR: DSP group name too long (max chars 32): " + std::string(33, 'x') +
                                    " in file [sounddata/dspbuses.csv]."),
            std::string::npos);
}

TEST_F(SoundVolumes, VolumeModGroupsLoadUpTo180WithTheirDefaults) {
  std::string groups;
  // Group texts have no header line: each of the 180 lines makes a group, and the table is exactly
  // full.
  for (int i = 0; i < 180; ++i) groups += "g" + std::to_string(i) + ",0.5,,\n";
  ASSERT_EQ(groupError(groups), "");
  EXPECT_EQ(SND_GetVolModCount(), 180);
  const VolModGroup* g = SND_GetVolModGroup(SND_GetVolModIndex("G179"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->scale, 1.0f) << "an empty scale";
  EXPECT_EQ(g->mixCategory, 0);
  EXPECT_EQ(SND_GetVolModLevel(179)->value, 0.5f);
  // One more line makes 181 groups, which is an error and not a silent cut.
  EXPECT_NE(groupError(groups + "one_more,1\n").find("Too many volmod groups defined (max 180) in file "
                                                     "[sounddata/volumemodgroups.def]."),
            std::string::npos);
  // A blank level is an error, unlike the blank scale and category above, which take their
  // defaults of 1 and 0.
  EXPECT_NE(groupError("blank,,2\n").find("A blank volume mod value was given in file [sounddata/volumemodgroups.def]."),
            std::string::npos);
  // A level set is scaled and clamped.
  ASSERT_EQ(groupError("half,1,0.5,3\n"), "");
  // The requested level 1.0 times the group's scale 0.5 gives the goal 0.5. Index 0 is now "half",
  // so loading a table replaces the old groups and does not add to them.
  SND_SetVolModLevel(0, 1.0f, 0);
  EXPECT_EQ(SND_GetVolModLevel(0)->goal, 0.5f);
}

TEST_F(SoundVolumes, AHigherMasterDucksTheSlavesOverTheSlaveFadeTime) {
  SndTestAliases aliases;
  SoundAliasList* master = aliases.make("master");
  SoundAliasList* slave = aliases.make("slave");
  // Priority 5 stands above the slave's 3, which decides who ducks whom. The master's percentage
  // of 0.25 is the level the slaves are to be taken to, and the slave's percentage of 1 lets it
  // follow in full.
  master->head[0].masterPriority = 5;
  master->head[0].masterPercentage = 0.25f;
  slave->head[0].masterPriority = 3;
  slave->head[0].slavePercentage = 1.0f;
  const int32_t m = SND_PlaySoundAliasAtOrigin(master->head, 1, nullptr, 0, 0, 0);
  const int32_t s = SND_PlaySoundAliasAtOrigin(slave->head, 2, nullptr, 0, 0, 0);
  ASSERT_GT(m, 0);
  ASSERT_GT(s, 0);
  // The mixer's meter says both are loud.
  for (int32_t h : {m, s}) SND_GetVoice(SND_FindVoiceByHandle(h))->meterPeak = 1.0f;
  SND_SetSlaveFadeTime(100);
  // Twelve steps of 10 ms make 120 ms, past the fade time of 100 ms, so the amounts have reached
  // their ends when they are compared.
  for (int i = 0; i < 12; ++i) SND_UpdateDucking(10);
  EXPECT_EQ(SND_GetDuckingState()->masterPriority, 5);
  EXPECT_FLOAT_EQ(SND_GetDuckingState()->masterLevel, 0.25f);
  EXPECT_FLOAT_EQ(SND_GetVoice(SND_FindVoiceByHandle(s))->slaveAmount, 1.0f);
  // The master is not ducked by its own priority, so its amount stays at 0.
  EXPECT_FLOAT_EQ(SND_GetVoice(SND_FindVoiceByHandle(m))->slaveAmount, 0.0f);
}

}  // namespace
