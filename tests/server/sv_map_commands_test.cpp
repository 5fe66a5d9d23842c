// The server's map commands without a running level: the server id across
// spawns and restarts, the loadgame paths, the dvarstring forms of the map
// argument, the save-request queue and the save-header names the map command
// refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/com_dvars.h"
#include "core/common/test_env.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "script/scr_stringlist.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "support/expect_error.h"
#include "game/g_save_standin.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "server/sv_local.h"
#include "core/files/fs.h"
#include "server/sv_public.h"

namespace {

class MapCommands : public ::testing::Test {
 protected:
  TestConsoleInput console_;
  std::string root_;
  void SetUp() override {
    ShimClock_InstallVirtual(1000);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    SL_Init();
    ScratchStack_Init();
    Dvar_Init();
    Cbuf_Init();
    Cmd_Init();
    Com_RegisterDvars();
    // Save files are read through the file system, from a folder of the
    // test's own.
    char pattern[] = "/tmp/q7svmap_XXXXXX";
    // mkdtemp writes the folder's real name over the X characters, so the pattern has to be a
    // writable array and root_ is copied from it afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Both paths are set before FS_Startup, so the file system starts on the test's folder and not
    // on the defaults.
    Dvar_SetCommand("fs_basepath", root_.c_str());
    Dvar_SetCommand("fs_homepath", root_.c_str());
    FS_Startup("main");
    SV_Init();
    SaveGame_StandInReset();
    SV_ClearSaveRequests();
    SV_ClearPendingLoad();
  }
  void TearDown() override {
    // The file system lets go of the folder before the folder is deleted.
    FS_Shutdown();
    std::filesystem::remove_all(root_);
    // The flag lives in static state while Cmd_ClearAll below drops the commands. It has to be
    // reset with them, or it would claim commands that are gone when the next test runs SV_Init.
    SV_Static()->commandsRegistered = false;
    Cbuf_Init();
    Cmd_ClearAll();
    Dvar_Shutdown();
    Com_ResetDvarRecords();
    ScrString_ClearUserState();
    ScratchStack_Shutdown();
    ShimClock_UninstallVirtual();
  }
};

// The high nibble counts spawns 1..15 and never shows 0; the low nibble
// counts restarts modulo 16 under the same high nibble.
TEST_F(MapCommands, TheServerIdCountsSpawnsAndRestartsInItsNibbles) {
  SV_Static()->serverId = 0;
  std::vector<uint32_t> highs;
  // Sixteen spawns go once round: 0x10, 0x20 and so on up to 0xF0, then 0x10 again, since the high
  // nibble skips 0.
  for (int i = 0; i < 16; ++i) {
    SV_AdvanceServerIdForSpawn();
    highs.push_back(SV_GetServerId() >> 4);
    EXPECT_EQ(SV_GetServerId() & 0xF, 0u) << "a spawn starts the restarts over";
  }
  EXPECT_EQ(highs, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1}));
  std::vector<uint32_t> lows;
  // The id stands at 0x10 here. Seventeen restarts run from 0x11 to 0x1F, then 0x10 and 0x11: the
  // low nibble wraps without carrying into the high one.
  for (int i = 0; i < 17; ++i) {
    SV_AdvanceServerIdForRestart();
    lows.push_back(SV_GetServerId() & 0xF);
    EXPECT_EQ(SV_GetServerId() >> 4, 1u);
  }
  EXPECT_EQ(lows, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}));
  // The next spawn keeps counting the high nibble.
  SV_AdvanceServerIdForSpawn();
  // From 0x11 the high nibble goes from 1 to 2 and the low nibble back to 0.
  EXPECT_EQ(SV_GetServerId(), 0x20u);
}

TEST_F(MapCommands, LoadgamePathsGoUnderSaveWithOneExtension) {
  struct Case {
    std::string arg;
    std::string path;  // "" loads nothing
  };
  const std::string longName(55, 'a');  // "save/" + 55 + ".svg" = 64 bytes
  // Backslashes become slashes. The folder is added unless the argument already starts with
  // "save/" in any case, so "saves/foo" still gets it. The extension is added unless it is there
  // in any case, and existing letters keep their case.
  const Case cases[] = {
      {"foo", "save/foo.svg"},
      {"save\\foo.SVG", "save/foo.SVG"},
      {"save/foo", "save/foo.svg"},
      {"SAVE/bar.svg", "SAVE/bar.svg"},
      {"saves/foo", "save/saves/foo.svg"},
      {"a\\b", "save/a/b.svg"},
      {std::string(54, 'a'), "save/" + std::string(54, 'a') + ".svg"},  // 63 bytes: fits
      {longName, ""},
      {std::string(200, 'b'), ""},
  };
  for (const Case& c : cases) {
    // The buffer starts with text so that a path that does not fit is seen to leave an empty
    // string, not the old bytes.
    char out[SV_SAVE_NAME_BYTES] = "junk";
    const bool fits = SV_BuildLoadGamePath(c.arg.c_str(), out, sizeof(out));
    EXPECT_EQ(fits, !c.path.empty()) << c.arg;
    EXPECT_EQ(std::string(out), c.path) << c.arg;
  }
}

TEST_F(MapCommands, TheLoadgameCommandLeavesALoadPendingOnlyWhenThePathFits) {
  Dvar_SetBool(SV_Dvars().sv_running, true);  // picked up by the next frame
  // A restart is already waiting; taking a load must cancel it, so that the two are not both
  // pending.
  SV_Static()->pendingRestart = 1;
  Cmd_ExecuteSingleCommand(0, 0, "loadgame foo");
  EXPECT_STREQ(SV_Static()->pendingLoadName, "save/foo.svg");
  EXPECT_EQ(SV_Static()->pendingRestart, 0);
  // The path would take 5 + 60 + 4 = 69 characters, more than the 63 that fit. The refused command
  // also wipes the name left by the one before, so the earlier load does not run in its place.
  Cmd_ExecuteSingleCommand(0, 0, ("loadgame " + std::string(60, 'x')).c_str());
  EXPECT_STREQ(SV_Static()->pendingLoadName, "");
}

TEST_F(MapCommands, DvarstringNamesTheMapThroughADvar) {
  Dvar_SetString(SV_Dvars().nextmap, "village");
  // A dvar text longer than a map name is cut at 63 bytes.
  Dvar_RegisterString("t_longmap", std::string(100, 'm').c_str(), 0);
  struct Case {
    const char* arg;
    std::string map;
  };
  // A missing closing parenthesis is tolerated, and empty or absent parentheses give an empty
  // name. A dvar that does not exist gives the text between the parentheses, and an argument
  // without the form passes unchanged.
  const Case cases[] = {
      {"dvarstring(nextmap)", "village"},
      {"dvarstring(nextmap", "village"},
      {"dvarstring()", ""},
      {"dvarstring", ""},
      {"dvarstring(q)", "q"},            // one character: the name itself
      {"dvarstring(nosuchdvar)", "nosuchdvar"},
      {"dvarstring(t_longmap)", std::string(63, 'm')},
      {"plainmap", "plainmap"},
  };
  for (const Case& c : cases) {
    char name[SV_MAP_NAME_BYTES];
    I_strncpyz(name, c.arg, sizeof(name));
    // The name is resolved in place, so the buffer is both the argument and the result; its size
    // sets the cut at 63 characters plus the terminator.
    SV_ResolveDvarString(name, sizeof(name));
    EXPECT_EQ(std::string(name), c.map) << c.arg;
  }
}

TEST_F(MapCommands, SaveRequestsAnswerTheirIdOrWhyTheyWereRefused) {
  // An "internal/" save is accepted with id 0 and uses up no number; the others count from 1.
  EXPECT_EQ(SV_QueueSaveRequest("internal/a", "", "", 0, 4, 0), 0);
  EXPECT_EQ(SV_QueueSaveRequest("lvl", "Start Level Save", "", 1, 6, 1), 1) << "the game's first save id";
  // The queue still has room for one more here, so this refusal comes from the level-start request
  // already waiting and not from the limit of three.
  EXPECT_EQ(SV_QueueSaveRequest("lvl", "Start Level Save", "", 1, 6, 1), SV_SAVE_REFUSED_SECOND_LEVEL_START);
  EXPECT_EQ(SV_QueueSaveRequest("internal/b", "", "", 0, 4, 0), 0);
  EXPECT_EQ(SV_QueueSaveRequest("internal/c", "", "", 0, 4, 0), SV_SAVE_REFUSED_QUEUE_FULL);
  EXPECT_EQ(SV_Static()->saveRequestCount, 3);

  // While reloading nothing is queued and the queue waits.
  Dvar_SetInt(SV_Dvars().g_reloading, 1);
  // The queue is still full at this point, yet the answer is the reloading one: that check comes
  // before the check for room.
  EXPECT_EQ(SV_QueueSaveRequest("internal/d", "", "", 0, 4, 0), SV_SAVE_REFUSED_RELOADING);
  EXPECT_FALSE(SV_ProcessSaveRequests());
  EXPECT_TRUE(SaveGame_StandInWritten().empty());
  Dvar_SetInt(SV_Dvars().g_reloading, 0);

  EXPECT_TRUE(SV_ProcessSaveRequests());
  // The batch is written in the order it was queued.
  const std::vector<SaveRequest> written = SaveGame_StandInWritten();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_STREQ(written[0].name, "internal/a");
  EXPECT_STREQ(written[1].description, "Start Level Save");
  EXPECT_EQ(written[1].saveId, 1u);
  EXPECT_EQ(written[1].saveFlags, 6u);
  EXPECT_EQ(written[1].continueFlag, 1);
  EXPECT_EQ(SV_Static()->saveRequestCount, 0);
  // A new batch may hold a level-start save again.
  EXPECT_EQ(SV_QueueSaveRequest("lvl", "Start Level Save", "", 1, 6, 1), 2);
}

TEST_F(MapCommands, SaveRequestTextsAreBounded) {
  const std::string longText(400, 'd');
  SV_QueueSaveRequest(longText.c_str(), longText.c_str(), longText.c_str(), 0, 4, 0);
  // The request is read straight from the queue, unprocessed. It sits at index 0 because SetUp
  // emptied the queue.
  const SaveRequest& r = SV_Static()->saveRequests[0];
  EXPECT_EQ(std::strlen(r.name), 63u);
  EXPECT_EQ(std::strlen(r.description), 255u);
  EXPECT_EQ(std::strlen(r.third), 63u);
}

TEST_F(MapCommands, RestartSavesQueueTheirReloadCommands) {
  SV_QueueInternalVidRestart();
  SV_QueueInternalSndRestart();
  EXPECT_TRUE(SV_ProcessSaveRequests());
  const std::vector<SaveRequest> written = SaveGame_StandInWritten();
  // Both requests fit in one batch. The first is checked in full: an internal name, flags 4 and
  // save type 0.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_STREQ(written[0].name, "internal/vid_restart");
  EXPECT_EQ(written[0].saveFlags, 4u);
  EXPECT_EQ(written[0].saveType, 0u);
}

TEST_F(MapCommands, MemoryAndDeviceSaves) {
  struct Case {
    bool specialops, running, saveOnStart;
    const char* name;
    bool memory, device;
  };
  // In these cases a name whose last folder is "internal", in any case and with either slash, is
  // kept neither in memory nor on the device. Other names always go to the device; they also go to
  // memory with specialops set, or with a running server while sv_saveOnStartMap is off.
  const Case cases[] = {
      {false, false, false, "save/a.svg", false, true},
      {false, true, false, "save/a.svg", true, true},
      {false, true, true, "save/a.svg", false, true},
      {false, true, true, "internal/snd_restart", false, false},
      {false, true, true, "save/Internal\\x", false, false},
      {true, false, true, "internal/vid_restart", false, false},
      {true, false, true, "save/a.svg", true, true},
  };
  for (const Case& c : cases) {
    Dvar_SetBool(SV_Dvars().specialops, c.specialops);
    Dvar_SetBool(SV_Dvars().sv_running, c.running);
    Dvar_SetBool(SV_Dvars().sv_saveOnStartMap, c.saveOnStart);
    EXPECT_EQ(SV_UseMemorySave(c.name), c.memory) << c.name;
    EXPECT_EQ(SV_IsDeviceSave(c.name), c.device) << c.name;
  }
}

// Names from a save header become zone names and map paths: anything that
// could leave their folders is refused like an unreadable header.
TEST_F(MapCommands, ASaveHeaderWithUnsafeNamesIsRefused) {
  struct Case {
    const char* map;
    const char* transient;
  };
  // The names cover parent steps, drive letters and leading slashes of both kinds, and an empty
  // map name. The transient zone is checked even when the map name is good.
  const Case cases[] = {
      {"../evil", ""}, {"a/../../b", ""}, {"c:/x", ""},   {"/abs", ""},
      {"\\abs", ""},   {"good", "..\\up"}, {"good", "d:z"}, {"good", "/root"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SaveHeader header{};
    // The version is a valid one, so the names are the one reason left for refusing the header.
    header.saveVersion = SAVE_VERSION;
    I_strncpyz(header.mapName, c.map, sizeof(header.mapName));
    I_strncpyz(header.transientZones[0], c.transient, sizeof(header.transientZones[0]));
    SaveGame_StandInAddFile("bad.svg", header);
    std::string text;
    // SV_Map_f reads its argument from the tokenized string, so the string must be set first.
    // ExpectComError catches the error, which lets the matching end call run and keeps the
    // tokenizer balanced for the next case.
    SV_Cmd_TokenizeString("map bad.svg");
    EXPECT_EQ(ExpectComError([] { SV_Map_f(); }, &text), ERR_DROP) << c.map << " " << c.transient;
    SV_Cmd_EndTokenizedString();
    EXPECT_NE(text.find("Unable to extract map string name from save game."), std::string::npos) << text;
    EXPECT_FALSE(Dvar_GetBoolByName("sv_running")) << "nothing spawned";
  }
  // A missing file fails the same way.
  SV_Cmd_TokenizeString("map missing.svg");
  std::string text;
  EXPECT_EQ(ExpectComError([] { SV_Map_f(); }, &text), ERR_DROP);
  SV_Cmd_EndTokenizedString();
  EXPECT_NE(text.find("Unable to extract map string name from save game."), std::string::npos);
}

TEST_F(MapCommands, FastRestartWithoutARunningServerDoesNothing) {
  Cmd_ExecuteSingleCommand(0, 0, "fast_restart");
  EXPECT_EQ(SV_Static()->pendingRestart, 0) << "taken at once and dropped";
  EXPECT_FALSE(Dvar_GetBoolByName("sv_running"));
}

TEST_F(MapCommands, ContinueWithoutAUsableSaveFailsOrRestartsAfterAFailedMission) {
  SaveGame_StandInSetProfileSaveName("save/gone.svg");
  std::string text;
  EXPECT_EQ(ExpectComError([] { Cmd_ExecuteSingleCommand(0, 0, "loadgame_continue"); }, &text), ERR_DROP);
  EXPECT_NE(text.find("Unable to find save."), std::string::npos) << text;
  EXPECT_STREQ(SV_Static()->pendingLoadName, "");

  // After a failed mission the level restarts instead (taken at once and
  // dropped, as no server runs here).
  Cmd_ExecuteSingleCommand(0, 0, "loadgame_continue_missionfailed");
  EXPECT_STREQ(SV_Static()->pendingLoadName, "");
  EXPECT_EQ(SV_Static()->pendingRestart, 0);

  // A readable save is taken: without a running server its map is queued.
  SaveHeader header{};
  header.saveVersion = SAVE_VERSION;
  I_strncpyz(header.mapName, "harbor", sizeof(header.mapName));
  SaveGame_StandInAddFile("save/gone.svg", header);
  Cmd_ExecuteSingleCommand(0, 0, "loadgame_continue");
  EXPECT_STREQ(SV_Static()->pendingLoadName, "") << "processed at once";
  EXPECT_EQ(SaveGame_StandInSaveToLoad(), "save/gone.svg");
}

TEST_F(MapCommands, DifficultyCommandsSetBothSkills) {
  // Hard comes before easy, so the second command has to overwrite a value that is not already 0.
  Cmd_ExecuteSingleCommand(0, 0, "difficultyHard");
  EXPECT_EQ(Dvar_GetIntByName("g_gameskill"), 2);
  EXPECT_EQ(Dvar_GetIntByName("g_gameskill_player_1"), 2);
  Cmd_ExecuteSingleCommand(0, 0, "difficultyEasy");
  EXPECT_EQ(Dvar_GetIntByName("g_gameskill"), 0);
  EXPECT_EQ(Dvar_GetIntByName("g_gameskill_player_1"), 0);
}

}  // namespace
