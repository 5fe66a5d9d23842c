// The gamer profile in the started engine: start-up loads the settings files
// from "players2", the profile commands change the record, the update
// writes it back only when it changed, and the bookkeeping (time played,
// the daily check, gamepad configurations, clan tags) runs on the engine's
// clocks, commands and tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/cl_profile.h"
#include "client/cl_scrplace.h"
#include "client/cl_standin.h"
#include "core/calllog.h"
#include "core/com_assets.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/stringtable.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/test_engine.h"

namespace {

// The 'w' key's slot in a key table.
constexpr int32_t KEY_W = 'w';

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error. The extra parentheses around
// the first iterator keep the line from being parsed as a function declaration.
std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is a temporary, closed at the end of the statement, so the
// bytes are in the file before the engine reads it. A missing folder is not created.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A "c" settings file of a default profile with this sensitivity.
std::vector<uint8_t> settingsFileWithSensitivity(float sensitivity, size_t padTo = 0) {
  // Takes the engine's own way out: defaults, then the one changed field, then Settings_Fill to
  // move the fields into slots and Settings_Write to turn the slots into bytes.
  GamerProfile p;
  GamerProfile_SetDefaults(&p);
  p.viewSensitivity = sensitivity;
  Settings_Fill(Settings_GetMapping(SETTINGS_C), SETTINGS_SLOT_COUNT, p.settingsC, p.settingsCData, &p);
  std::vector<uint8_t> bytes(SETTINGS_FILE_MAX);
  // The buffer starts at the largest file size and is then cut to the length Settings_Write
  // returns.
  bytes.resize(static_cast<size_t>(Settings_Write(p.settingsC, p.settingsCData, bytes.data(), SETTINGS_FILE_MAX)));
  // Padding can only lengthen the file, so the default of 0 leaves it as written.
  if (padTo > bytes.size()) bytes.resize(padTo, 0);
  return bytes;
}

// The way back: parse the bytes into slots, then apply the slots to a default profile. -1 marks a
// file that does not parse and cannot be mistaken for a setting, as the command holds the value at
// 0.01 or more.
float fileSensitivity(const fs::path& path) {
  const std::vector<uint8_t> bytes = readBytes(path);
  GamerProfile p;
  GamerProfile_SetDefaults(&p);
  if (!Settings_Parse(bytes.data(), static_cast<int32_t>(bytes.size()), p.settingsC, p.settingsCData)) return -1;
  Settings_Apply(Settings_GetMapping(SETTINGS_C), SETTINGS_SLOT_COUNT, p.settingsC, p.settingsCData, &p);
  return p.viewSensitivity;
}

// The engine is started once and shared by the whole suite, so the profile record, the dvars and
// the files in the install folder carry over from test to test. Each test sets the values it
// depends on and puts back what could disturb another.
class ProfileInEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: the folder must exist before the file is written, and the file before the
    // engine starts, because start-up loads it. 2.5 differs from the default of 1.0, so finding it
    // later proves the load.
    install_ = new TestInstallFolder;
    // The profile start-up finds a settings file from an earlier run.
    writeBytes(install_->path() / SETTINGS_FOLDER / SETTINGS_FILE_C, settingsFileWithSensitivity(2.5f));
    console_ = new TestConsoleInput;
    TestStartEngine();
  }
  static void TearDownTestSuite() {
    delete console_;
    delete install_;
    ShimClock_UninstallVirtual();
  }
  void SetUp() override {
    // The log is emptied for each test, so logged() counts this test's entries alone.
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override { CallLog_Enable(false); }
  static void run(const char* text) { Cmd_ExecuteSingleCommand(0, 0, text); }
  static GamerProfile* profile() { return GamerProfile_GetForController(0); }
  static int32_t logged(const std::string& entry) {
    int32_t count = 0;
    // Compares whole entries, so a longer entry that merely contains the text is not counted.
    for (const std::string& e : CallLog_Entries()) count += e == entry;
    return count;
  }
  static fs::path file(const char* name) { return install_->path() / SETTINGS_FOLDER / name; }
  static TestInstallFolder* install_;
  static TestConsoleInput* console_;
};
TestInstallFolder* ProfileInEngine::install_ = nullptr;
TestConsoleInput* ProfileInEngine::console_ = nullptr;

TEST_F(ProfileInEngine, StartUpLoadsTheSettingsAndTheCommandsWriteThemBack) {
  EXPECT_EQ(profile()->loaded, 1);
  // Holds only while nothing else has touched the record, so this test has to run before the
  // others in the suite.
  EXPECT_EQ(profile()->viewSensitivity, 2.5f) << "the file's value is in force after Com_Init";

  // The command changes the record in memory. The file still says 2.5 until updateGamerProfile
  // writes it.
  run("profile_setViewSensitivity 2");
  run("updateGamerProfile");
  EXPECT_EQ(fileSensitivity(file(SETTINGS_FILE_C)), 2.0f);
  EXPECT_TRUE(fs::exists(file(SETTINGS_FILE_S)));

  // The next start runs the same two steps.
  GamerProfile_SetDefaults(profile());
  GamerProfile_InitDefaults();
  // Back at the default, so the 2.0 found after the load can have come only from the file.
  EXPECT_EQ(profile()->viewSensitivity, 1.0f);
  GamerProfile_Load(0);
  EXPECT_EQ(profile()->viewSensitivity, 2.0f);
}

TEST_F(ProfileInEngine, AFileThatIsTooLargeOrDamagedIsIgnoredWhole) {
  const fs::path path = file(SETTINGS_FILE_C);
  // One byte over the limit of 1500. The content is valid apart from its size, so the size alone
  // must get it refused.
  writeBytes(path, settingsFileWithSensitivity(3.0f, SETTINGS_FILE_MAX + 1));
  GamerProfile_InitDefaults();
  GamerProfile_Load(0);
  EXPECT_EQ(profile()->viewSensitivity, 1.0f) << "1501 bytes";

  // The bad slot follows a valid sensitivity of 3.0. The parse meets the good value first, and it
  // still must not be applied.
  std::vector<uint8_t> damaged = settingsFileWithSensitivity(3.0f);
  damaged.push_back(80);  // a slot number the mapping does not have
  damaged.push_back(PROFILE_TYPE_INT);
  writeBytes(path, damaged);
  // With the other file gone, its cache cannot be refilled from disk. The type set on the next
  // line is a mark that has to be cleared although the damage is in the "c" file.
  fs::remove(file(SETTINGS_FILE_S));
  profile()->settingsS[0].type = PROFILE_TYPE_INT;
  GamerProfile_Load(0);
  EXPECT_EQ(profile()->viewSensitivity, 1.0f);
  EXPECT_EQ(profile()->settingsS[0].type, 0) << "a failed parse clears every cache";
  // Removed so that no later load in this shared folder finds the damaged file.
  fs::remove(path);
}

TEST_F(ProfileInEngine, CommandCases) {
  // Each row sets exactly one of the two member pointers, and that choice decides which field is
  // prepared and compared.
  struct Case {
    const char* command;
    float GamerProfile::*floatField;
    uint8_t GamerProfile::*byteField;
    float before;
    float after;
  };
  // The toggle rows end at the opposite of their start with or without an argument:
  // "profile_toggleSubtitles 1" takes 1 to 0, so the 1 is not used as the value. Volume is held
  // between 0 and 1, so 1.5 gives 1 and -2 gives 0, and without an argument it stays at 0.5. A
  // sensitivity of 0 is raised to 0.01.
  const Case cases[] = {
      {"profile_toggleAutoAim 0", nullptr, &GamerProfile::autoAim, 1, 0},
      {"profile_toggleAutoAim", nullptr, &GamerProfile::autoAim, 1, 0},
      {"profile_toggleAutoAim", nullptr, &GamerProfile::autoAim, 0, 1},
      {"profile_toggleAutoAim 5", nullptr, &GamerProfile::autoAim, 0, 1},
      {"profile_toggleSubtitles 1", nullptr, &GamerProfile::subtitles, 1, 0},
      {"profile_setVolume 1.5", &GamerProfile::volume, nullptr, 0.5f, 1.0f},
      {"profile_setVolume -2", &GamerProfile::volume, nullptr, 0.5f, 0.0f},
      {"profile_setVolume", &GamerProfile::volume, nullptr, 0.5f, 0.5f},
      {"profile_setViewSensitivity 0", &GamerProfile::viewSensitivity, nullptr, 1.0f, 0.01f},
      {"profile_SetSpeechReduced", nullptr, &GamerProfile::speechReduced, 0, 1},
      {"profile_enableGamepad", nullptr, &GamerProfile::gpadEnabled, 0, 1},
  };
  for (const Case& c : cases) {
    if (c.floatField) profile()->*c.floatField = c.before;
    if (c.byteField) profile()->*c.byteField = static_cast<uint8_t>(c.before);
    run(c.command);
    if (c.floatField) {
      EXPECT_FLOAT_EQ(profile()->*c.floatField, c.after) << c.command;
    } else {
      EXPECT_EQ(profile()->*c.byteField, static_cast<uint8_t>(c.after)) << c.command;
    }
  }
  // The last row leaves the gamepad enabled, which the tests after this one should not inherit.
  profile()->gpadEnabled = 0;
}

TEST_F(ProfileInEngine, OptionsThatTheServerReadsAreSentAsReliableCommands) {
  // Client commands are queued only while the local server runs a game.
  Dvar_SetBoolByName("sv_running", true);
  // The shared engine may already hold commands, so the test counts from here. The new command
  // then has the old count as its index.
  const int32_t before = CL_StandInGetReliableCommandCount();
  profile()->autoMantle = 1;
  run("profile_toggleAutoMantle");
  // An assertion that stops the test, because the next line reads an entry that exists only if the
  // count went up.
  ASSERT_EQ(CL_StandInGetReliableCommandCount(), before + 1);
  EXPECT_STREQ(CL_StandInGetReliableCommand(before), "automantle \"0\"");
  run("profile_difficultySave 2");
  run("profile_difficultyLoad");
  EXPECT_EQ(profile()->difficulty, 2);
  EXPECT_EQ(Dvar_FindVar("g_gameskill")->latched.integer, 2) << "handed to the game's skill setting";
  // The other tests expect no running server, so the switch goes back off.
  Dvar_SetBoolByName("sv_running", false);
}

// The configuration files "exec" reads: each records its name.
std::vector<std::string> execFiles;
// Replaces the file reader, so no configuration file has to exist. It hands "exec" one harmless
// line, such as "set test_gamepad_last buttons_lefty.cfg".
char* readConfigFile(const char* name, char* buffer, int32_t size) {
  execFiles.push_back(name);
  std::snprintf(buffer, static_cast<size_t>(size), "set test_gamepad_last %s\n", name);
  return buffer;
}

TEST_F(ProfileInEngine, TheGamepadConfigurationRunsItsFilesAndFallsBackToTheDefaults) {
  // Copies all hooks and swaps one, so the rest of the command system works as before. The saved
  // set is put back once the file lists have been checked.
  const CmdHooks saved = Cmd_GetHooks();
  CmdHooks hooks = saved;
  hooks.readRawFile = readConfigFile;
  Cmd_SetHooks(hooks);
  execFiles.clear();
  profile()->gpadEnabled = 1;
  Key_GetState(0)->keys[KEY_W].down = 1;
  // true names the buttons layout and false, further down, the sticks layout.
  Profile_SetGamepadConfig(0, true, "buttons_lefty");
  EXPECT_FALSE(Key_IsDown(0, 'w')) << "a new layout releases the held keys";
  std::strcpy(profile()->gpadSticksConfig, "thumbstick_southpaw");
  Profile_ExecGamepadConfig(0);
  // The list was not cleared after Profile_SetGamepadConfig, so the exact match also shows that
  // choosing a layout runs no file by itself. The order is buttons, sticks, then the menu file.
  EXPECT_EQ(execFiles, (std::vector<std::string>{"buttons_lefty.cfg", "thumbstick_southpaw.cfg", "buttons_menu_sp.cfg"}));
  EXPECT_GE(logged("LUI_Event 0 button_config_updated"), 1);

  std::strcpy(profile()->gpadButtonsConfig, "buttons_nonsense");
  std::strcpy(profile()->gpadSticksConfig, "sticks_nonsense");
  execFiles.clear();
  Profile_ExecGamepadConfig(0);
  EXPECT_EQ(execFiles, (std::vector<std::string>{"buttons_default.cfg", "thumbstick_default.cfg", "buttons_menu_sp.cfg"}))
      << "unknown names run the defaults";
  profile()->gpadEnabled = 0;
  execFiles.clear();
  // With the gamepad off the configured names are not consulted, and the single unbind file
  // replaces all three.
  Profile_ExecGamepadConfig(0);
  EXPECT_EQ(execFiles, (std::vector<std::string>{"buttons_unbind.cfg"}));
  Cmd_SetHooks(saved);

  std::strcpy(profile()->gpadSticksConfig, "thumbstick_default");
  Key_GetState(0)->keys[KEY_W].down = 1;
  // The names differ in case alone, so the comparison has to ignore case for this to count as no
  // change.
  Profile_SetGamepadConfig(0, false, "THUMBSTICK_DEFAULT");
  EXPECT_TRUE(Key_IsDown(0, 'w')) << "the same sticks name releases nothing";
  Key_GetState(0)->keys[KEY_W].down = 0;
  profile()->gpadEnabled = 0;
}

TEST_F(ProfileInEngine, TimePlayedCountsWholeSecondsOfTheCurrentMode) {
  dvar* mode = Dvar_FindVar("gameMode");
  const int32_t oldMode = mode->current.integer;
  mode->current.integer = 1;  // "sp"
  // Settles the time that passed before the test, so the count below starts from this moment.
  Profile_AccumulateTimePlayed(0);
  const int32_t counter = profile()->timePlayedSP;
  ShimClock_AdvanceMs(2500);
  // The counter is in seconds and the result in hundredths, with the time not yet added included:
  // a counter of 10 and 2500 ms give 1000 + 250 = 1250.
  EXPECT_EQ(Profile_GetTimePlayedSP(0), counter * 100 + 250);
  EXPECT_EQ(Profile_GetTimePlayedSO(0), profile()->timePlayedSO * 100) << "another mode's counter";
  Profile_AccumulateTimePlayed(0);
  // Adding the time restarts the measurement and keeps whole seconds, so a counter of 10 becomes
  // 12 and reads 1200, not 1250.
  EXPECT_EQ(profile()->timePlayedSP, counter + 2);
  EXPECT_EQ(Profile_GetTimePlayedSP(0), (counter + 2) * 100) << "the half second is lost";
  mode->current.integer = oldMode;
}

TEST_F(ProfileInEngine, TimePlayedAloneWritesOnlyAfterFiveMinutes) {
  Dvar_FindVar("gameMode")->current.integer = 0;  // no mode: time played stays put
  GamerProfile_UpdateAndWrite(0);  // settle anything pending
  // With the file deleted, its presence tells whether an update wrote anything.
  fs::remove(file(SETTINGS_FILE_C));
  profile()->timePlayedSP += 299;
  GamerProfile_UpdateAndWrite(0);
  EXPECT_FALSE(fs::exists(file(SETTINGS_FILE_C)));
  // The refused update must not have moved the starting point: 299 + 1 reaches 300 only when
  // counted from the last real write.
  profile()->timePlayedSP += 1;  // 300 since the last write
  GamerProfile_UpdateAndWrite(0);
  EXPECT_TRUE(fs::exists(file(SETTINGS_FILE_C)));
}

TEST_F(ProfileInEngine, TheDailyCheckIsTrueOncePerDayAndAgainWhenTheClockMovesBack) {
  ShimClock_SetVirtualUnixTime(2'000'000'000u);
  profile()->lastDailyCheck = 0;
  EXPECT_TRUE(Profile_DailyCheck(0));
  EXPECT_FALSE(Profile_DailyCheck(0));
  ShimClock_SetVirtualUnixTime(2'000'000'000u + 86400);
  // Exactly 86400 seconds is not yet enough. The refusal must also leave the stored time alone, or
  // one second later would not give true.
  EXPECT_FALSE(Profile_DailyCheck(0));
  ShimClock_SetVirtualUnixTime(2'000'000'000u + 86401);
  EXPECT_TRUE(Profile_DailyCheck(0));
  ShimClock_SetVirtualUnixTime(1'000'000'000u);
  EXPECT_TRUE(Profile_DailyCheck(0)) << "a clock moved back by more than a day";
}

// Knows one table with one listed player. Any other name gets an empty table instead of null. The
// tables are static because the engine keeps using the pointer after the return.
const StringTable* gamertags(const char* name) {
  static std::vector<StringTableCell> cells = {{"TrustedPlayer", StringTable_HashString("TrustedPlayer"), {}}};
  static StringTable table = {"mp/qxgamertags_pc.csv", 1, 1, cells.data()};
  static StringTable empty = {"default", 1, 0, nullptr};
  return std::strcmp(name, "mp/qxgamertags_pc.csv") == 0 ? &table : &empty;
}

TEST_F(ProfileInEngine, AReservedClanTagNeedsAListedPlayer) {
  const ComAssetHooks saved = Com_GetAssetHooks();
  ComAssetHooks hooks = saved;
  hooks.findStringTable = gamertags;
  Com_SetAssetHooks(hooks);
  EXPECT_FALSE(Profile_IsClanTagAllowed("Q7S", "SomePlayer"));
  EXPECT_TRUE(Profile_IsClanTagAllowed("Q7S", "TrustedPlayer"));
  EXPECT_TRUE(Profile_IsClanTagAllowed("ABC", "SomePlayer"));
  // The same tag and player were allowed just above, so the setting alone accounts for the
  // refusal.
  Dvar_SetStringByName("profile_reservedClanTags", "ABC");
  EXPECT_FALSE(Profile_IsClanTagAllowed("ABC", "SomePlayer")) << "the reserved tags are a setting";
  Dvar_SetStringByName("profile_reservedClanTags", PROFILE_RESERVED_CLAN_TAGS_DEFAULT);
  Com_SetAssetHooks(saved);

  // The literal is split so that "cdef" is not read as part of the hex escape. The cut comes first
  // and keeps a, ^, b and the control character, and sanitising leaves "a b". The other way round,
  // a "c" would have moved up into the fourth place.
  Profile_SetClanPrefix(0, "a^b\x01" "cdef");
  EXPECT_STREQ(profile()->clanPrefix, "a b") << "four characters, then sanitised";
}

TEST_F(ProfileInEngine, ThePlacementsFollowTheDisplayOnResetViewport) {
  EXPECT_FLOAT_EQ(ScrPlace_GetViewPlacement()->viewportSize[0], float(CL_GetDisplayConfig()->width))
      << "set up at the renderer's start";
  EXPECT_EQ(CL_GetDisplayConfig()->width, 1280) << "the engine cases' desktop";
  // A copy by value, because the next statement overwrites the configuration the pointer refers
  // to.
  const ClDisplayConfig saved = *CL_GetDisplayConfig();
  *CL_GetDisplayConfig() = {1920, 1080, 1920.0f / 1080.0f, 1.0f};
  run("resetViewport");
  // A 4:3 area 1080 high is 1440 wide, which leaves (1920 - 1440) / 2 = 240 on each side.
  EXPECT_NEAR(ScrPlace_GetViewPlacement()->subScreenLeft, 240.0f, 0.01f);
  *CL_GetDisplayConfig() = saved;
  // The placements change when the command runs, so putting the configuration back is not enough
  // by itself.
  run("resetViewport");
}

}  // namespace
