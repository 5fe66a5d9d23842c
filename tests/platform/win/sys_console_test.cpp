// The splash window and the console window on the terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "platform_test_env.h"
#include "platform/shim/win32/console.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"

namespace {

// The sink is a plain function without a context argument, so the captured text has to live at
// file level. SetUp empties it before the sink is installed.
std::string g_terminal;
void captureTerminal(const char* text) { g_terminal += text; }

// Feeds the console through a pipe in place of a keyboard: a test writes to fds[1] and the console
// reads fds[0]. env_ is built before SetUp and destroyed after TearDown, so the core services are
// up during both.
class SysConsole : public ::testing::Test {
 protected:
  PlatformTestEnv env_;

  void SetUp() override {
    ShimWnd_ResetForTest();
    Sys_InitMainThread();
    Sys_ResetConsoleForTest();
    Sys_ResetMessagesForTest();
    Sys_InitLocalizedMessages(nullptr);
    ShimMsgBox_SetQuiet(true);
    ShimMsgBox_ClearHistory();
    g_terminal.clear();
    ShimConsole_SetOutputSinkForTest(captureTerminal);
    ASSERT_EQ(pipe(fds), 0);
    Sys_SetConsoleInputFd(fds[0]);
  }
  void TearDown() override {
    closeInput();
    Sys_ResetConsoleForTest();
    // The read end is closed only after the reset, so the descriptor stays valid for as long as
    // the console may still poll it.
    close(fds[0]);
    ShimConsole_SetOutputSinkForTest(nullptr);
    ShimMsgBox_SetQuiet(false);
    ShimWnd_ResetForTest();
  }
  void type(const std::string& text) { ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  void closeInput() {
    // The -1 makes a second call harmless: several tests close the input themselves and TearDown
    // does it again.
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  // Polls like the frame does until a line arrives (or two seconds pass).
  std::string nextInput() {
    for (int i = 0; i < 2000; ++i) {
      if (const char* line = Sys_ConsoleInput()) return line;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A timeout gives a text that no test types, so the comparison in the test fails with a
    // readable message.
    return "<none>";
  }
  // Polls like the frame does until the console reads as closed.
  bool waitForEnd() {
    for (int i = 0; i < 2000 && !Sys_ConsoleInputEnded(); ++i) {
      // Lines that arrive during this wait are thrown away, so a test that needs them must call
      // nextInput() first.
      Sys_ConsoleInput();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more after the loop, so running out of tries reports false.
    return Sys_ConsoleInputEnded();
  }
  // The console itself asks for no quit: the event loop does, once the
  // lines typed before the end have run.
  static bool noQuitAsked() { return !Sys_IsQuitRequested() && Cbuf_GetCallbackCount(0) == 0; }
  int fds[2] = {-1, -1};
};

TEST_F(SysConsole, TypedLinesArriveWithALineFeedAndEmptyLinesAreDropped) {
  EXPECT_EQ(Sys_ConsoleInput(), nullptr);  // nothing typed: the frame goes on
  type("map foo\n");
  EXPECT_EQ(nextInput(), "map foo\n");
  type("\n");
  type("status\r\n");
  // The empty line typed before it yields nothing, and "\r\n" is reduced to a single line feed.
  EXPECT_EQ(nextInput(), "status\n");
  EXPECT_EQ(Sys_ConsoleInput(), nullptr);
  EXPECT_FALSE(Sys_IsQuitRequested());
}

TEST_F(SysConsole, LinesAreEchoedOnceTheConsoleWindowExists) {
  Sys_CreateConsole(nullptr);
  type("devmap x\n");
  EXPECT_EQ(nextInput(), "devmap x\n");
  // The echo is the line behind a "]". The window's text ends lines with "\r\n", the terminal's
  // with "\n" alone.
  EXPECT_EQ(Sys_GetConsoleTextForTest(), "]devmap x\r\n");
  EXPECT_EQ(g_terminal, "]devmap x\n");
}

TEST_F(SysConsole, LongLinesAreCutToTheInputLine) {
  type(std::string(600, 'a') + "\n");
  const std::string got = nextInput();
  // Of the 600 characters the first 506 are kept, and the line feed is added after the cut, which
  // makes 507.
  EXPECT_EQ(got, std::string(506, 'a') + "\n");
}

TEST_F(SysConsole, EndOfInputClosesTheConsoleAfterTheLastLine) {
  type("say bye");  // no line feed before the end
  closeInput();
  // Gives the end of the input time to arrive, so the next check shows that a pending line holds
  // the closing back.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Sys_ConsoleInputEnded());  // the last line is still to be handed out
  EXPECT_EQ(nextInput(), "say bye\n");
  EXPECT_TRUE(waitForEnd());
  Sys_PumpMessages();
  EXPECT_TRUE(noQuitAsked());
}

TEST_F(SysConsole, StopSignalsCloseTheConsole) {
  // The handlers must be in place before the raise, since the default action of SIGTERM would end
  // the test process.
  ShimConsole_InstallSignalHandlers();
  raise(SIGTERM);
  EXPECT_TRUE(waitForEnd());
  EXPECT_TRUE(noQuitAsked());
}

TEST_F(SysConsole, ClosingTheConsoleEndsTheFatalWait) {
  Sys_ShowConsole();
  ASSERT_NE(Sys_GetConsoleWindow(), nullptr);
  EXPECT_TRUE(ShimWnd_IsVisible(Sys_GetConsoleWindow()));
  Sys_ShowErrorInConsole("Something broke");
  const auto shown = ShimMsgBox_History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Something broke");
  EXPECT_EQ(shown[0].title, "Fatal Error");
  type("ignored\n");  // the input line is gone
  // The pump below returns only on a quit message, so the input has to be closed before it is
  // entered.
  closeInput();
  Sys_PumpUntilQuitMessage();  // returns once the closed console posts the quit message
  EXPECT_TRUE(Sys_ConsoleInputEnded());
  EXPECT_EQ(Sys_ConsoleInput(), nullptr);
}

// Here the end of input is noticed while no window exists. A window made later must still be told
// of it, or the pump would wait for ever.
TEST_F(SysConsole, AConsoleMadeAfterTheEndOfInputStillCloses) {
  closeInput();
  EXPECT_TRUE(waitForEnd());  // the quit is under way ...
  Sys_ShowConsole();          // ... when a fatal error opens the console
  Sys_PumpUntilQuitMessage();  // returns: the console window heard of the end
  EXPECT_TRUE(Sys_ConsoleInputEnded());
}

TEST_F(SysConsole, AppendKeepsTheLastPartAndDropsColourCodes) {
  Sys_CreateConsole(nullptr);
  Sys_ConsoleWindowPrint("^1red^7 and ^;plain^x\n");
  // A caret followed by "1", "7" or ";" is removed with that character, while "^x" stays as typed.
  EXPECT_EQ(Sys_GetConsoleTextForTest(), "red and plain^x\r\n");
  EXPECT_EQ(g_terminal, "red and plain^x\n");
  Sys_ConsoleAppend("a\rb\n\rc\r\nd");
  // "\r", "\n\r" and "\r\n" each count as one line break and are stored as "\r\n".
  EXPECT_EQ(Sys_GetConsoleTextForTest(), "red and plain^x\r\na\r\nb\r\nc\r\nd");

  // The 3617 x and 16383 y make 20000 characters. Keeping the last 16383 leaves only y, so a
  // single x in the box would show a cut in the wrong place.
  const std::string big = std::string(3617, 'x') + std::string(16383, 'y');
  Sys_ConsoleAppend(big.c_str());  // 20000 characters: the last 16383 remain, replacing the box
  std::string box = Sys_GetConsoleTextForTest();
  EXPECT_EQ(box.size(), 16383u);
  EXPECT_EQ(box.find_first_not_of('y'), std::string::npos);
  Sys_ConsoleAppend("z");  // 16384 characters still fit
  EXPECT_EQ(Sys_GetConsoleTextForTest().size(), 16384u);
  // The box holds 16384 characters by now. Text that would pass that limit does not push out the
  // oldest part but replaces everything, which leaves "w" alone.
  Sys_ConsoleAppend("w");  // the 16385th replaces the box
  EXPECT_EQ(Sys_GetConsoleTextForTest(), "w");
}

TEST_F(SysConsole, PrintFromAnotherThreadOrWithoutTheWindowIsIgnored) {
  Sys_ConsoleWindowPrint("no window\n");
  EXPECT_EQ(g_terminal, "");
  Sys_CreateConsole(nullptr);
  // The join comes before the check, so the other thread's print has surely run by then.
  std::thread([] { Sys_ConsoleWindowPrint("other thread\n"); }).join();
  EXPECT_EQ(g_terminal, "");
  Sys_DestroyConsole();
  EXPECT_EQ(Sys_GetConsoleWindow(), nullptr);
}

TEST_F(SysConsole, LogoIsShownWhenTheFileIsThere) {
  Sys_CreateConsole(nullptr);
  const bool had = std::filesystem::exists(CONSOLE_LOGO_FILE);
  if (!had) {
    EXPECT_FALSE(Sys_ConsoleHasLogo());
  }
  Sys_DestroyConsole();
  // The file is made and removed only if it was not there, so a real logo is neither overwritten
  // nor deleted. The window is built anew because the logo is looked up when the console is
  // created.
  if (!had) {
    std::ofstream(CONSOLE_LOGO_FILE, std::ios::binary) << "BM0000";
  }
  Sys_CreateConsole(nullptr);
  EXPECT_TRUE(Sys_ConsoleHasLogo());
  EXPECT_STREQ(ShimWnd_GetTitle(Sys_GetConsoleWindow()), CONSOLE_TITLE);
  if (!had) std::filesystem::remove(CONSOLE_LOGO_FILE);
}

TEST_F(SysConsole, SplashIsCentredAndGoesAway) {
  Sys_CreateSplash();
  ShimWindow* splash = Sys_GetSplashWindow();
  ASSERT_NE(splash, nullptr);
  int32_t x, y, w, h;
  ShimWnd_GetRect(splash, &x, &y, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 100);
  // The screen is taken as 1920 by 1080, which puts the splash at x 800 and y 490.
  EXPECT_EQ(x, (1920 - 320) / 2);
  EXPECT_EQ(y, (1080 - 100) / 2);
  EXPECT_STREQ(ShimWnd_GetTitle(splash), GAME_WINDOW_TITLE);
  Sys_ShowSplash();
  EXPECT_TRUE(ShimWnd_IsVisible(splash));
  Sys_HideSplash();
  EXPECT_FALSE(ShimWnd_IsVisible(splash));
  Sys_DestroySplash();
  EXPECT_EQ(Sys_GetSplashWindow(), nullptr);
  // The old pointer is only handed to the lookup, which must no longer know it as a window.
  EXPECT_FALSE(ShimWnd_IsWindow(splash));
}

}  // namespace
