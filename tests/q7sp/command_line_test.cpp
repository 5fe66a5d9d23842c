// The command line: its copies, the split into commands and the filter that
// keeps only lobby connections; the build identity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "q7sp/startup.h"

namespace {

std::vector<std::string> parse(std::string text) {
  static char buffer[MAX_COMMAND_LINE];
  Com_ResetStartupState();
  Com_SetCommandLine(text.c_str());
  std::snprintf(buffer, sizeof(buffer), "%s", Com_GetCommandLine());
  Com_ParseCommandLine(buffer);
  std::vector<std::string> out;
  for (int32_t i = 0; i < Com_GetCommandLineCount(); ++i) out.emplace_back(Com_GetCommandLineEntry(i));
  return out;
}

TEST(CommandLine, KeepsOnlyLobbyConnections) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"+set r_fullscreen 0 +connect_lobby 1234", {"", "", "connect_lobby 1234"}},
      {"connect_lobby 77", {"connect_lobby 77"}},
      {"CONNECT_LOBBY 77+map foo", {"CONNECT_LOBBY 77", ""}},
      // The prefix includes its blank: a longer word is not a lobby connection.
      {"+connect_lobbyx 1", {"", ""}},
      {"+safe\n+dvar_restart", {"", "", "", ""}},
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// A lobby connection runs as one line: a ";" (quoted or not) or a carriage
// return in it would start a command of its own.
TEST(CommandLine, ALobbyConnectionKeepsOnlyItsFirstLine) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"+connect_lobby 1;exec x/config.cfg", {"", "connect_lobby 1"}},
      {"+connect_lobby 1 ;exec x/config.cfg", {"", "connect_lobby 1 "}},
      {"+connect_lobby \"1;exec x\"", {"", "connect_lobby \"1"}},
      {"+connect_lobby 1\rexec x", {"", "connect_lobby 1"}},
      {"connect_lobby 2;seta a 1+connect_lobby 3", {"connect_lobby 2", "connect_lobby 3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// The process arguments keep their grouping on the way to the commands: an
// argument with blanks or quotes is quoted so that the tokenizer gives it
// back whole.
TEST(CommandLine, JoinedArgumentsKeepTheirGrouping) {
  struct Case {
    std::vector<const char*> args;
    const char* line;
  } cases[] = {
      {{"+set", "name", "A B"}, "+set name \"A B\""},
      {{"+connect_lobby", "say \"hi\""}, "+connect_lobby \"say \\\"hi\\\"\""},
      {{"+set", "empty", ""}, "+set empty \"\""},
      {{"+set", "tab", "a\tb"}, "+set tab \"a\tb\""},
      {{"allowdupe", "+unattended"}, "allowdupe +unattended"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"q7sp"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Com_JoinArguments(static_cast<int>(argv.size()), argv.data()), c.line);
  }

  // Through the command line and the tokenizer.
  Cmd_Init();
  const char* argv[] = {"q7sp", "+connect_lobby", "A B", "C\"D", "E"};
  const std::vector<std::string> commands = parse(Com_JoinArguments(5, argv));
  ASSERT_EQ(commands.size(), 2u);
  Cmd_TokenizeString(commands[1].c_str(), 0);
  EXPECT_EQ(Cmd_Argc(), 4);
  EXPECT_STREQ(Cmd_Argv(1), "A B");
  EXPECT_STREQ(Cmd_Argv(2), "C\"D");
  EXPECT_STREQ(Cmd_Argv(3), "E");
  Cmd_EndTokenizedString();
  Cmd_ClearAll();
}

TEST(CommandLine, SplitStopsAtThirtyTwoCommands) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "+connect_lobby " + std::to_string(i);
  std::vector<std::string> commands = parse(text);
  ASSERT_EQ(commands.size(), 32u);
  EXPECT_EQ(commands[0], "");
  EXPECT_EQ(commands[1], "connect_lobby 0");
  EXPECT_EQ(commands[30], "connect_lobby 29");
  // The last command holds the rest of the text with its separators.
  std::string rest;
  for (int i = 30; i < 40; ++i) rest += (i > 30 ? "+connect_lobby " : "connect_lobby ") + std::to_string(i);
  EXPECT_EQ(commands[31], rest);
}

// Past the split's limit the last command keeps the text's line feeds; a
// lobby connection there still keeps only its first line.
TEST(CommandLine, TheLastCommandKeepsOnlyItsFirstLineToo) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "+x";
  text += "+connect_lobby 1\nexec x/config.cfg\nquit";
  std::vector<std::string> commands = parse(text);
  ASSERT_EQ(commands.size(), 32u);
  EXPECT_EQ(commands[31], "connect_lobby 1");
}

TEST(CommandLine, CopyKeeps1023Characters) {
  Com_ResetStartupState();
  std::string text(1100, 'a');
  Com_SetCommandLine(text.c_str());
  EXPECT_EQ(std::string(Com_GetCommandLine()), std::string(1023, 'a'));
}

TEST(BuildIdentity, VersionText) {
  EXPECT_STREQ(Com_GetVersionString(), "Q7 1.3 build 1120409 Mon Nov 03 15:57:46 2014 win64");
  EXPECT_STREQ(Com_GetBuildString(), "1120409 Mon Nov 03 15:57:46 2014");
  EXPECT_EQ(Com_GetBuildNumber(), 1120409);
}

}  // namespace

// ---------------------------------------------------------------------------
// The entry's refusals

#include <unistd.h>

#include <filesystem>

#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "step_recorder.h"

namespace {

class EntryRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("q7_entry_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    Sys_ResetMessagesForTest();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, old_;
};

// "allowdupe" as the first word skips the single-instance check; directly
// followed by a letter it does not. A previous-instance handle then makes
// the entry return before start-up, so only the check's effect is seen.
TEST_F(EntryRefusal, AllowDupeSkipsTheSingleInstanceCheck) {
  struct Case {
    const char* commandLine;
    bool checked;
  } cases[] = {
      {"allowdupe", false},       {"ALLOWDUPE +connect_lobby 1", false}, {"AllowDupe\t", false},
      {"allowdupe\x80", false},   {"allowdupex", true},                  {"", true},
      {"+allowdupe", true},
  };
  for (const Case& c : cases) {
    Com_ResetStartupState();
    Sys_ResetMessagesForTest();
    std::string text = c.commandLine;
    EXPECT_EQ(WinMain(nullptr, reinterpret_cast<void*>(1), text.data(), 1), 0) << c.commandLine;
    EXPECT_EQ(std::filesystem::exists(MARKER_FILE_NAME), c.checked) << c.commandLine;
    std::filesystem::remove(MARKER_FILE_NAME);
  }
}

TEST_F(EntryRefusal, RunningInstanceRefusesTheSecond) {
  // A marker naming another live process (our parent) refuses the start.
  const uint32_t other = static_cast<uint32_t>(getppid());
  ASSERT_TRUE(ShimProcess_WriteIdFile(MARKER_FILE_NAME, other));
  std::string text = "+unattended";
  StepRecorder steps;
  EXPECT_EQ(WinMain(nullptr, nullptr, text.data(), 1), 0);
  EXPECT_FALSE(Com_IsInitDone());
  // The entry's first steps ran; start-up did not.
  EXPECT_EQ(steps.of("WinMain"),
            (std::vector<std::string>{"Sys_CheckGraphicsToolConflict", "Steam_WriteAppIdFile", "inEntryPoint",
                                      "Sys_InitCriticalSections", "Sys_InitMainThread"}));
  EXPECT_TRUE(steps.of("WinMain start").empty());
  EXPECT_TRUE(steps.of("Com_Init").empty());
  uint32_t pid = 0;
  ASSERT_TRUE(ShimProcess_ReadIdFile(MARKER_FILE_NAME, &pid));
  EXPECT_EQ(pid, other);
}

}  // namespace
