// Localized message texts, message boxes and the single-instance marker.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/com_startup.h"
#include "platform_test_env.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

namespace {

namespace fs = std::filesystem;

// Checks the localized texts, the message-box modes, the fatal boxes and the single-instance
// marker through shims that record boxes, answer them from a script and turn a process exit into a
// C++ exception. The box mode, box history, scripted answers and marker path are shared by the
// whole process, so SetUp puts them in a known state before each test. The marker tests put an id
// in the file, or leave it absent or damaged, then run Sys_CheckSingleInstance and compare its
// result, the recorded boxes and the id left behind.
class SysMessages : public ::testing::Test {
 protected:
  PlatformTestEnv env_;

  void SetUp() override {
    Sys_InitMainThread();
    Sys_ResetMessagesForTest();
    ShimMsgBox_ClearHistory();
    ShimMsgBox_ClearScript();
    ShimMsgBox_SetQuiet(true);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its texts.
    ASSERT_TRUE(Sys_InitLocalizedMessages(nullptr));
    // The process id and test name keep tests that run in parallel from sharing a marker file.
    dir = fs::temp_directory_path() / ("q7_msg_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    marker = (dir / MARKER_FILE_NAME).string();
    Sys_SetMarkerFilePath(marker.c_str());
  }
  void TearDown() override {
    // Undone here so that a test which made exits throw need not restore it, even when it stops at
    // a failed ASSERT.
    ShimProcess_SetExitThrows(false);
    ShimMsgBox_SetQuiet(false);
    ShimMsgBox_ClearScript();
    fs::remove_all(dir);
    Sys_ResetMessagesForTest();
  }
  void writeMarker(uint32_t pid) { ASSERT_TRUE(ShimProcess_WriteIdFile(marker.c_str(), pid)); }
  // ASSERT macros need a void function, so a failed read is only recorded here and the caller
  // still gets a value to compare.
  uint32_t markerPid() {
    uint32_t pid = 0;
    EXPECT_TRUE(ShimProcess_ReadIdFile(marker.c_str(), &pid));
    return pid;
  }
  // The id of a process that has ended.
  static uint32_t stalePid() {
    pid_t child = fork();
    // _exit skips the exit handlers and stdio buffers the child inherited from the test process.
    if (child == 0) _exit(0);
    int status = 0;
    // Until it is reaped, the ended child remains a zombie whose id still exists.
    waitpid(child, &status, 0);
    return static_cast<uint32_t>(child);
  }
  fs::path dir;
  std::string marker;
};

TEST_F(SysMessages, LocalizedMessagesByKey) {
  EXPECT_STREQ(Sys_LocalizedMessage("WIN_ERROR"), "Fatal Error");
  EXPECT_STREQ(Sys_LocalizedMessage("ERROR"), "Fatal Error");
  EXPECT_STREQ(Sys_LocalizedMessage("WIN_DIRECTX_INIT_TITLE"), "DirectX Error");  // a later resource
  EXPECT_STREQ(Sys_LocalizedMessage("WIN_NO_SUCH_KEY"), "WIN_NO_SUCH_KEY");
  // A key that is only the start of another key is no match.
  EXPECT_STREQ(Sys_LocalizedMessage("WIN_LOW_MEMORY"), "WIN_LOW_MEMORY");
  EXPECT_STREQ(Sys_LocalizedMessage("WIN_DISK_FULL_BODY"),
               "Corvane: Solvaris couldn't write a file.  The hard drive is probably full.");
  // "\n" in the table becomes CR LF.
  EXPECT_STREQ(Sys_LocalizedMessage("WIN_DIRECTX_INIT_BODY"),
               "DirectX encountered an unrecoverable error.\r\n\r\nCheck the readme for possible solutions.");
  // Results from several calls stay apart.
  const char* a = Sys_LocalizedMessage("WIN_LOW_MEMORY_TITLE");
  // Both pointers are fetched before either is compared: with one shared buffer, a would read "Run
  // In Safe Mode?".
  const char* b = Sys_LocalizedMessage("WIN_IMPROPER_QUIT_TITLE");
  EXPECT_STREQ(a, "Low Memory");
  EXPECT_STREQ(b, "Run In Safe Mode?");
  Sys_ClearLocalizedMessages();
  EXPECT_STREQ(Sys_LocalizedMessage("WIN_ERROR"), "WIN_ERROR");
}

TEST_F(SysMessages, UnattendedAnywhereInTheCommandLineSuppressesBoxes) {
  // The switch is found at the start, after another command in mixed case, and even inside a
  // longer word.
  for (const char* line : {"+unattended", "connect_lobby 1 +UnAttended", "x+UNATTENDEDy"}) {
    SCOPED_TRACE(line);
    // A mode left over from the previous line could otherwise make this one pass.
    Sys_ResetMessagesForTest();
    ShimMsgBox_ClearHistory();
    Com_SetCommandLine(line);
    ShimMsgBox_ScriptAnswer(SHIM_IDYES);  // never consulted
    // The default differs from the scripted yes, so getting no back shows that the script was not
    // used.
    EXPECT_EQ(Sys_MessageBox(nullptr, "text", "title", SHIM_MB_YESNO, SHIM_IDNO), SHIM_IDNO);
    EXPECT_EQ(Sys_GetMessageBoxMode(), MESSAGE_BOX_UNATTENDED);
    EXPECT_TRUE(ShimMsgBox_History().empty());
    ShimMsgBox_ClearScript();
  }
}

TEST_F(SysMessages, AttendedBoxesShowAndAnswerTheScriptOrTheDefault) {
  Com_SetCommandLine("connect_lobby 5");
  // With nothing scripted, the box is recorded and returns the default passed in.
  EXPECT_EQ(Sys_MessageBoxActive("body", "head", SHIM_MB_OKCANCEL, SHIM_IDOK), SHIM_IDOK);
  EXPECT_EQ(Sys_GetMessageBoxMode(), MESSAGE_BOX_ATTENDED);
  ShimMsgBox_ScriptAnswer(SHIM_IDCANCEL);
  EXPECT_EQ(Sys_MessageBoxActive("body2", "head2", SHIM_MB_OKCANCEL, SHIM_IDOK), SHIM_IDCANCEL);
  const auto shown = ShimMsgBox_History();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "body");
  EXPECT_EQ(shown[0].title, "head");
  // The caller passed only SHIM_MB_OKCANCEL; the system-modal flag is added on the way to the box.
  EXPECT_EQ(shown[0].flags, SHIM_MB_OKCANCEL | SHIM_MB_SYSTEMMODAL);
  // The "unattended" command silences the rest of the session.
  Sys_SetUnattended();
  EXPECT_EQ(Sys_MessageBoxActive("b", "t", SHIM_MB_OKCANCEL, SHIM_IDCANCEL), SHIM_IDCANCEL);
  EXPECT_EQ(ShimMsgBox_History().size(), 2u);
}

TEST_F(SysMessages, FatalBoxesShowTheirTextsAndExitWithMinusOne) {
  // The exit becomes a ShimProcessExit, so the test can go on and look at the boxes; FAIL is
  // reached only if a fatal call returns.
  ShimProcess_SetExitThrows(true);
  try {
    Sys_OutOfMemError(5);
    FAIL();
  } catch (const ShimProcessExit& e) {
    EXPECT_EQ(e.code, -1);
  }
  try {
    Sys_DiskFullFatal();
    FAIL();
  } catch (const ShimProcessExit& e) {
    EXPECT_EQ(e.code, -1);
  }
  const auto shown = ShimMsgBox_History();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "Out of memory error.  You are probably low on hard disk space. (5)");
  EXPECT_EQ(shown[0].title, "Out of memory error");
  EXPECT_TRUE(shown[0].flags & SHIM_MB_ICONERROR);
  EXPECT_EQ(shown[1].title, "File Write Error");

  // Unattended: no box, the exit all the same.
  Sys_SetUnattended();
  EXPECT_THROW(Sys_DirectXFatal(), ShimProcessExit);
  EXPECT_EQ(ShimMsgBox_History().size(), 2u);
  // One leave for each of the three fatal calls, the unattended one included: each exits with the
  // section held, and this thread could re-enter it only because sections are recursive.
  Sys_LeaveCriticalSection(CRITSECT_FATAL_MESSAGE_BOX);
  Sys_LeaveCriticalSection(CRITSECT_FATAL_MESSAGE_BOX);
  Sys_LeaveCriticalSection(CRITSECT_FATAL_MESSAGE_BOX);
}

TEST_F(SysMessages, AllowDupeSkipsTheCheckOnlyAsAWholeFirstWord) {
  // A tab or the byte 0x80 ends the word, while a letter continues it; a leading space or plus
  // sign means the line does not begin with it.
  const struct {
    const char* line;
    bool allowed;
  } cases[] = {
      {"allowdupe", true},         {"AllowDupe +connect_lobby 1", true}, {"allowdupe\t", true},
      {"allowdupe\x80", true},     {"allowdupex", false},                {" allowdupe", false},
      {"+allowdupe", false},       {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Sys_AllowsDuplicateInstance(c.line), c.allowed) << c.line;
}

TEST_F(SysMessages, NoMarkerFileStartsAndWritesOurId) {
  EXPECT_EQ(Sys_CheckSingleInstance(), 1);
  EXPECT_EQ(markerPid(), ShimProcess_Id());
  EXPECT_TRUE(ShimMsgBox_History().empty());
  Sys_DeleteMarkerFile();
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SysMessages, ARunningInstanceRefusesTheStart) {
  // The parent serves as the running instance: a live process whose id is not ours.
  const uint32_t live = static_cast<uint32_t>(getppid());
  writeMarker(live);
  EXPECT_EQ(Sys_CheckSingleInstance(), 0);
  EXPECT_EQ(markerPid(), live);  // left as it was
  EXPECT_TRUE(ShimMsgBox_History().empty());
}

TEST_F(SysMessages, AStaleIdAsksTheSafeModeQuestion) {
  // Cancel is the one answer that refuses the start; without a script the answer field is unused.
  const struct {
    bool scripted;
    int32_t answer;
    int32_t start;
    bool safeMode;
  } cases[] = {
      {false, 0, 1, false},           // the default, no
      {true, SHIM_IDYES, 1, true},
      {true, SHIM_IDNO, 1, false},
      {true, SHIM_IDCANCEL, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The yes case requests safe mode, which would otherwise still be set when the no case runs.
    Com_ResetStartupFacts();
    ShimMsgBox_ClearHistory();
    writeMarker(stalePid());
    if (c.scripted) ShimMsgBox_ScriptAnswer(c.answer);
    EXPECT_EQ(Sys_CheckSingleInstance(), c.start);
    EXPECT_EQ(Com_IsSafeModeRequested(), c.safeMode);
    // Our id replaces the stale one whatever the answer, even when cancel refuses the start.
    EXPECT_EQ(markerPid(), ShimProcess_Id());
    const auto shown = ShimMsgBox_History();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Run In Safe Mode?");
    EXPECT_EQ(shown[0].flags, SHIM_MB_YESNOCANCEL | SHIM_MB_ICONWARNING | SHIM_MB_SYSTEMMODAL);
  }
}

TEST_F(SysMessages, OurOwnIdMeansAnImproperQuitToo) {
  // An id equal to ours cannot belong to another running instance, so the marker counts as left
  // behind.
  writeMarker(ShimProcess_Id());
  Com_SetCommandLine("+unattended");  // answered by its default, no
  EXPECT_EQ(Sys_CheckSingleInstance(), 1);
  EXPECT_FALSE(Com_IsSafeModeRequested());
}

TEST_F(SysMessages, AShortMarkerFileCountsAsNone) {
  // Two bytes cannot hold a uint32_t id, so no question is asked and the file is overwritten with
  // ours.
  std::ofstream(marker, std::ios::binary) << "ab";
  EXPECT_EQ(Sys_CheckSingleInstance(), 1);
  EXPECT_TRUE(ShimMsgBox_History().empty());
  EXPECT_EQ(markerPid(), ShimProcess_Id());
}

TEST_F(SysMessages, AnUnwritableMarkerIsTheDiskFullFatal) {
  // The "missing" directory is never created, so opening the marker for writing fails.
  const std::string bad = (dir / "missing" / MARKER_FILE_NAME).string();
  Sys_SetMarkerFilePath(bad.c_str());
  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(Sys_CheckSingleInstance(), ShimProcessExit);
  ASSERT_EQ(ShimMsgBox_History().size(), 1u);
  EXPECT_EQ(ShimMsgBox_History()[0].title, "File Write Error");
  Sys_LeaveCriticalSection(CRITSECT_FATAL_MESSAGE_BOX);
}

TEST_F(SysMessages, AnEmptyMarkerNameAlwaysStarts) {
  Sys_SetMarkerFilePath("");
  EXPECT_EQ(Sys_CheckSingleInstance(), 1);
  // The fixture's earlier path must stay unused too, which shows that the empty name replaced it.
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
