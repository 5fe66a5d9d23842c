// Quitting from the console in the started engine, driven through its main
// loop: the end of input runs every line typed before it, also those behind
// a "wait" that would hold the buffer for ever, and then quits; Ctrl-C and
// SIGTERM quit within a frame or two whatever the buffer holds; a damaged
// save refused after the end of input keeps none of that from happening.
// Start-up runs once per process, so each case runs in a process of its own.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/console.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/shutdown.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"

namespace {

// The arguments of the test command "t_mark", in the order it ran; kept
// past the quit.
std::vector<std::string> g_marks;
CmdFunction g_markRecord;
void markCommand() { g_marks.push_back(Cmd_Argv(1)); }

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return "[" + text + "]";
}

// The started engine with a console the case types into.
class Engine {
 public:
  Engine() {
    TestStartEngine();
    Cmd_AddCommand("t_mark", markCommand, &g_markRecord);
    // As the process entry does for the terminal.
    ShimConsole_InstallSignalHandlers();
    ShimProcess_SetExitThrows(true);
  }
  TestConsoleInput& console() { return console_; }

  // Runs main-loop passes, one frame time apart, until the process exits
  // or the passes are used up; the exit code, if it exited. Each pass gives
  // the console's reader thread a moment to deliver what was typed.
  std::optional<int32_t> runPasses(int32_t passes) {
    for (int32_t i = 0; i < passes; ++i) {
      ShimClock_AdvanceMs(16);
      try {
        Com_MainLoopPass();
      } catch (const ShimProcessExit& exit) {
        return exit.code;
      }
    }
    return std::nullopt;
  }
  // Passes until the marks hold n entries (at most 500, a millisecond of
  // real time apart); false when the process exited or they never came.
  bool runUntilMarked(size_t n) {
    for (int32_t i = 0; i < 500 && g_marks.size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (runPasses(1)) return false;
    }
    return g_marks.size() == n;
  }

 private:
  TestInstallFolder install_;
  TestConsoleInput console_;
};

// Runs a case in this (child) process and ends it: status 0 when the case
// answered no failure, else 1 with the failure on standard error.
[[noreturn]] void runCase(const std::function<std::string(Engine&)>& body) {
  std::string failure;
  {
    Engine engine;
    failure = body(engine);
  }
  std::fputs(failure.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(failure.empty() ? 0 : 1);
}

class ConsoleQuit : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConsoleQuit, TheEndOfInputRunsTheLinesBehindAPendingWaitThenQuits) {
  EXPECT_EXIT(runCase([](Engine& engine) -> std::string {
                engine.console().type("t_mark before");
                engine.console().type("wait 2147483647");
                engine.console().type("t_mark after;wait 3;t_mark last");
                if (!engine.runUntilMarked(1)) return "the first line never ran: " + joined(g_marks);
                // The wait holds the rest while the console is open.
                if (engine.runPasses(20)) return "quit while the console was open";
                if (g_marks.size() != 1) return "the wait held nothing: " + joined(g_marks);
                engine.console().endInput();
                std::optional<int32_t> exitCode;
                for (int32_t i = 0; i < 500 && !exitCode; ++i) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  exitCode = engine.runPasses(1);
                }
                if (exitCode != 0) return "no quit at the end of input";
                if (g_marks != std::vector<std::string>{"before", "after", "last"})
                  return "lines typed before the end: " + joined(g_marks);
                return "";
              }),
              ::testing::ExitedWithCode(0), "");
}

struct StopSignal {
  const char* name;
  int number;
};
void PrintTo(const StopSignal& s, std::ostream* os) { *os << s.name; }

class ConsoleQuitSignal : public ConsoleQuit, public ::testing::WithParamInterface<StopSignal> {};

TEST_P(ConsoleQuitSignal, QuitsWithinTwoPassesWhateverTheBufferHolds) {
  const int number = GetParam().number;
  EXPECT_EXIT(runCase([number](Engine& engine) -> std::string {
                // A negative wait holds nothing; the endless one holds the
                // rest, and the console stays open.
                engine.console().type("wait -5;t_mark now");
                engine.console().type("wait 2147483647;t_mark never");
                if (!engine.runUntilMarked(1)) return "the line after a negative wait never ran: " + joined(g_marks);
                if (engine.runPasses(20)) return "quit before the signal";
                if (raise(number) != 0) return "raise failed";
                const std::optional<int32_t> exitCode = engine.runPasses(2);
                if (!exitCode) return "no quit within two passes of the signal";
                if (*exitCode != 0) return "exit status " + std::to_string(*exitCode);
                if (g_marks != std::vector<std::string>{"now"}) return "lines that ran: " + joined(g_marks);
                return "";
              }),
              ::testing::ExitedWithCode(0), "");
}

// What the engine printed, for the case that must see its load refused.
std::mutex g_printedLock;
std::string g_printed;
void capturePrint(int32_t, const char* text) {
  std::fputs(text, stdout);
  std::lock_guard<std::mutex> hold(g_printedLock);
  g_printed += text;
}
std::string printed() {
  std::lock_guard<std::mutex> hold(g_printedLock);
  return g_printed;
}

// A save whose body is damaged is refused with an error that ends the map
// and empties the command buffer. With no level running, "loadgame" queues
// its load behind the lines typed after it, so "map test_level" spawns
// first; during that spawn the end of input asks for the quit and it is
// queued. The quit must outlive the emptied buffer, or the engine runs on
// for ever.
TEST_F(ConsoleQuit, TheEndOfInputStillQuitsAfterADamagedSaveWasRefused) {
  EXPECT_EXIT(runCase([](Engine& engine) -> std::string {
                // A real save of the test level, then the server stopped.
                Cbuf_ExecuteText(0, 0, "set sv_saveOnStartMap 1\nmap test_level\nsavegame_lastcommit\n");
                if (!Dvar_GetBoolByName("sv_running")) return "the test level did not spawn";
                SV_WaitServer();
                Com_ShutdownGame("EXE_SHUTDOWN");
                if (Dvar_GetBoolByName("sv_running")) return "the server still runs";
                const std::filesystem::path save = std::filesystem::path("main") / "save";
                std::ifstream in(save / "test_level.svg", std::ios::binary);
                std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (bytes.size() < 1400) return "no save written: " + std::to_string(bytes.size()) + " bytes";
                for (size_t i = 1300; i < 1400; ++i) bytes[i] = static_cast<char>(~bytes[i]);
                std::ofstream(save / "bad.svg", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

                Com_SetPrintSink(capturePrint);
                engine.console().type("loadgame bad");
                engine.console().type("wait 20");
                engine.console().type("map test_level");
                engine.console().endInput();
                // The reader sees the end before the first pass takes the
                // lines, as with lines piped in.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::optional<int32_t> exitCode;
                for (int32_t i = 0; i < 500 && !exitCode; ++i) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  exitCode = engine.runPasses(1);
                }
                const std::string console = printed();
                if (console.find("Error: Trying to read corrupted file") == std::string::npos)
                  return "the damaged save was not refused: " + console;
                if (!exitCode) return "no quit after the refused load";
                if (*exitCode != 0) return "exit status " + std::to_string(*exitCode);
                return "";
              }),
              ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleQuitSignal,
                         ::testing::Values(StopSignal{"Interrupt", SIGINT}, StopSignal{"Termination", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
