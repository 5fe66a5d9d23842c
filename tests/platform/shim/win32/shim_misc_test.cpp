// Shim process, message boxes, paths and the terminal console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/console.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/paths.h"
#include "platform/shim/win32/process.h"

namespace {

namespace fs = std::filesystem;

TEST(ShimProcess, ExitCanThrowForTests) {
  ShimProcess_SetExitThrows(true);
  try {
    ShimProcess_Exit(-1);
    FAIL();
  } catch (const ShimProcessExit& e) {
    EXPECT_EQ(e.code, -1);
  }
  ShimProcess_SetExitThrows(false);
  // The exit flushes what was written but still buffered before it ends the
  // process: the last words of a fatal path reach the terminal.
  EXPECT_EXIT(
      {
        std::setvbuf(stderr, nullptr, _IOFBF, 4096);
        std::fputs("last words before the exit", stderr);
        ShimProcess_Exit(3);
      },
      ::testing::ExitedWithCode(3), "^last words before the exit$");
}

TEST(ShimProcess, RunningProcessesAndIdFiles) {
  EXPECT_TRUE(ShimProcess_IsRunning(ShimProcess_Id()));
  EXPECT_TRUE(ShimProcess_IsRunning(static_cast<uint32_t>(getppid())));
  pid_t child = fork();
  if (child == 0) _exit(0);
  // Ended but not reaped yet: no longer running.
  for (int i = 0; i < 1000 && ShimProcess_IsRunning(static_cast<uint32_t>(child)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(ShimProcess_IsRunning(static_cast<uint32_t>(child)));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(ShimProcess_IsRunning(static_cast<uint32_t>(child)));
  EXPECT_FALSE(ShimProcess_IsRunning(0));

  const std::string path = (fs::temp_directory_path() / ("q7_id_" + std::to_string(getpid()))).string();
  EXPECT_TRUE(ShimProcess_WriteIdFile(path.c_str(), 0x12345678));
  EXPECT_EQ(fs::file_size(path), 4u);
  uint32_t pid = 0;
  EXPECT_TRUE(ShimProcess_ReadIdFile(path.c_str(), &pid));
  EXPECT_EQ(pid, 0x12345678u);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "xyz";
  EXPECT_FALSE(ShimProcess_ReadIdFile(path.c_str(), &pid));
  EXPECT_TRUE(ShimProcess_DeleteFile(path.c_str()));
  EXPECT_FALSE(ShimProcess_ReadIdFile(path.c_str(), &pid));
  EXPECT_FALSE(ShimProcess_WriteIdFile("/nonexistent-folder/x", 1));
}

TEST(ShimMsgBox, ScriptedAnswersThenDefaults) {
  ShimMsgBox_SetQuiet(true);
  ShimMsgBox_ClearHistory();
  ShimMsgBox_ScriptAnswer(SHIM_IDYES);
  ShimMsgBox_ScriptAnswer(SHIM_IDCANCEL);
  EXPECT_EQ(ShimMsgBox_Show("a", "A", SHIM_MB_YESNOCANCEL, SHIM_IDNO), SHIM_IDYES);
  EXPECT_EQ(ShimMsgBox_Show("b", "B", SHIM_MB_YESNOCANCEL, SHIM_IDNO), SHIM_IDCANCEL);
  EXPECT_EQ(ShimMsgBox_Show("c", "C", SHIM_MB_YESNOCANCEL, SHIM_IDNO), SHIM_IDNO);
  const auto h = ShimMsgBox_History();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[2].text, "c");
  EXPECT_EQ(h[2].result, SHIM_IDNO);
  ShimMsgBox_SetQuiet(false);
  testing::internal::CaptureStderr();
  ShimMsgBox_Show("body text", "Title", SHIM_MB_OK, SHIM_IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Title]\nbody text\n");
  ShimMsgBox_ClearHistory();
}

TEST(ShimPaths, BackslashesBecomeSlashesInOnePlace) {
  char out[16];
  EXPECT_TRUE(ShimPath_ToNative("main\\a\\b.cfg", out, sizeof(out)));
  EXPECT_STREQ(out, "main/a/b.cfg");
  EXPECT_FALSE(ShimPath_ToNative("0123456789abcdefXYZ", out, sizeof(out)));
  EXPECT_STREQ(out, "0123456789abcde");  // cut and terminated

  const fs::path dir = fs::temp_directory_path() / ("q7_find_" + std::to_string(getpid()));
  fs::create_directories(dir / "Sub");
  std::ofstream(dir / "One.CFG") << "1";
  std::ofstream(dir / "two.txt") << "2";
  EXPECT_EQ(ShimPath_Kind((dir.string() + "\\One.CFG").c_str()), SHIM_PATH_FILE);
  EXPECT_EQ(ShimPath_Kind((dir.string() + "\\Sub").c_str()), SHIM_PATH_FOLDER);
  EXPECT_EQ(ShimPath_Kind((dir.string() + "\\none").c_str()), SHIM_PATH_MISSING);

  auto find = [&](const std::string& pattern) {
    std::set<std::string> names;
    ShimFindData fd;
    ShimFind* f = ShimFind_First((dir.string() + "\\" + pattern).c_str(), &fd);
    if (f) {
      do names.insert(std::string(fd.name) + (fd.isFolder ? "/" : ""));
      while (ShimFind_Next(f, &fd));
      ShimFind_Close(f);
    }
    return names;
  };
  EXPECT_EQ(find("*.cfg"), (std::set<std::string>{"One.CFG"}));
  EXPECT_EQ(find("*"), (std::set<std::string>{"./", "../", "Sub/", "One.CFG", "two.txt"}));
  EXPECT_EQ(find("t?o.*"), (std::set<std::string>{"two.txt"}));
  EXPECT_EQ(find("*.dat"), std::set<std::string>{});
  EXPECT_EQ(ShimFind_First((dir.string() + "\\missing\\*").c_str(), nullptr), nullptr);
  fs::remove_all(dir);
  char cwd[512];
  EXPECT_TRUE(ShimPath_CurrentFolder(cwd, sizeof(cwd)));
  EXPECT_EQ(fs::path(cwd), fs::current_path());
  char exe[512];
  EXPECT_TRUE(ShimPath_ExecutablePath(exe, sizeof(exe)));
  EXPECT_TRUE(fs::exists(exe));
}

TEST(ShimConsole, ReaderQueuesLinesAndReportsTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ShimConsole_StartInput(fds[0]);
  EXPECT_TRUE(ShimConsole_IsReading());
  const std::string text = "first\r\nsecond\nlast";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  for (int i = 0; i < 2000 && !ShimConsole_IsClosed(); ++i) {
    char line[64];
    static std::vector<std::string> got;
    if (ShimConsole_TakeLine(line, sizeof(line))) got.emplace_back(line);
    if (got.size() == 3) {
      EXPECT_EQ(got, (std::vector<std::string>{"first", "second", "last"}));
      got.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ShimConsole_IsClosed());
  ShimConsole_StopInput();
  EXPECT_FALSE(ShimConsole_IsClosed());
  close(fds[0]);

  ShimConsole_SimulateClose();
  EXPECT_TRUE(ShimConsole_IsClosed());
  ShimConsole_StopInput();
}

// The threads of this process.
std::set<std::string> threadIds() {
  std::set<std::string> ids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) ids.insert(task.path().filename());
  return ids;
}

// Voluntary context switches of the threads not in `old`.
long newThreadsSwitches(const std::set<std::string>& old) {
  long total = 0;
  for (const std::string& id : threadIds()) {
    if (old.count(id)) continue;
    std::ifstream status("/proc/self/task/" + id + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
  }
  return total;
}

// With no input the reader sleeps until a line or the stop comes: it does
// not wake to look for either, and a stop ends it at once.
TEST(ShimConsole, AnIdleReaderSleepsUntilInputOrTheStop) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A runtime may start a helper thread of its own with the process's first
  // thread (ThreadSanitizer does, and it wakes every 100 ms): one started
  // and ended here first keeps that helper out of the count.
  std::thread([] {}).join();
  const std::set<std::string> before = threadIds();
  ShimConsole_StartInput(fds[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const long started = newThreadsSwitches(before);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Looking every 20 ms would be some 20 wake-ups.
  EXPECT_LE(newThreadsSwitches(before) - started, 3);

  ASSERT_EQ(write(fds[1], "typed\n", 6), 6);
  char line[16] = {};
  for (int i = 0; i < 2000 && !ShimConsole_TakeLine(line, sizeof(line)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_STREQ(line, "typed");

  const auto t0 = std::chrono::steady_clock::now();
  ShimConsole_StopInput();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_FALSE(ShimConsole_IsReading());
  close(fds[0]);
  close(fds[1]);
}

TEST(ShimConsole, OverlongLinesAreCut) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ShimConsole_StartInput(fds[0]);
  const std::string big(3 * SHIM_CONSOLE_LINE_MAX, 'q');
  std::thread writer([&] {
    EXPECT_EQ(write(fds[1], big.data(), big.size()), static_cast<ssize_t>(big.size()));
    EXPECT_EQ(write(fds[1], "\nok\n", 4), 4);
    close(fds[1]);
  });
  static char line[4 * SHIM_CONSOLE_LINE_MAX];
  std::vector<std::string> got;
  for (int i = 0; i < 2000 && got.size() < 2; ++i) {
    if (ShimConsole_TakeLine(line, sizeof(line)))
      got.emplace_back(line);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), SHIM_CONSOLE_LINE_MAX);
  EXPECT_EQ(got[1], "ok");
  ShimConsole_StopInput();
  close(fds[0]);
}

TEST(ShimConsole, ClosedWaitsUntilEveryLineWasTaken) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ShimConsole_StartInput(fds[0]);
  ASSERT_EQ(write(fds[1], "a\nb\n", 4), 4);
  close(fds[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ShimConsole_IsClosed());
  char line[8];
  EXPECT_TRUE(ShimConsole_TakeLine(line, sizeof(line)));
  EXPECT_STREQ(line, "a");
  EXPECT_FALSE(ShimConsole_IsClosed());
  EXPECT_TRUE(ShimConsole_TakeLine(line, 2));  // cut to fit
  EXPECT_STREQ(line, "b");
  EXPECT_TRUE(ShimConsole_IsClosed());
  ShimConsole_StopInput();
  close(fds[0]);
}

// The end of input closes the console; only a stop signal is an interrupt
// (the user asking to quit now), and stopping the reader forgets it.
TEST(ShimConsole, AStopSignalIsAnInterruptAndTheEndOfInputIsNot) {
  for (int sig : {SIGINT, SIGTERM}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ShimConsole_StartInput(fds[0]);
    ShimConsole_InstallSignalHandlers();
    close(fds[1]);
    for (int i = 0; i < 2000 && !ShimConsole_IsClosed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ShimConsole_IsClosed());
    EXPECT_FALSE(ShimConsole_IsInterrupted());
    ASSERT_EQ(raise(sig), 0);
    EXPECT_TRUE(ShimConsole_IsInterrupted()) << sig;
    ShimConsole_StopInput();
    EXPECT_FALSE(ShimConsole_IsInterrupted());
    close(fds[0]);
  }
  // The handlers ran once each and gave the signals back their default.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

// A stop signal whose orderly quit never comes still ends the process: once
// the grace period is over, the signal ends it the default way.
TEST(ShimConsole, AStopSignalEndsTheProcessWhenTheQuitNeverComes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          ShimConsole_SetStopGraceSecondsForTest(1);
          ShimConsole_InstallSignalHandlers();
          raise(sig);
          // The program runs on as if its quit were stuck.
          for (int i = 0; i < 10000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          std::_Exit(0);
        },
        ::testing::KilledBySignal(sig), "did not quit in time after a stop signal")
        << sig;
  }
}

// The coarse clock counts the same milliseconds, behind by at most a
// system tick (so just after the start it may read below 0, wrapped); under
// the virtual clock the two are one.
TEST(ShimClock, TheCoarseClockFollowsTheMillisecondClock) {
  for (int i = 0; i < 100; ++i) {
    const uint32_t before = ShimClock_CoarseMilliseconds();
    const uint32_t ms = ShimClock_Milliseconds();
    const uint32_t after = ShimClock_CoarseMilliseconds();
    EXPECT_GE(int32_t(ms - before), -1);
    EXPECT_LE(int32_t(ms - after), 50);
    EXPECT_GE(int32_t(after - before), 0);
  }
  ShimClock_InstallVirtual(1234);
  EXPECT_EQ(ShimClock_CoarseMilliseconds(), 1234u);
  ShimClock_AdvanceUs(5999);
  EXPECT_EQ(ShimClock_CoarseMilliseconds(), ShimClock_Milliseconds());
  EXPECT_EQ(ShimClock_CoarseMilliseconds(), 1239u);
  ShimClock_UninstallVirtual();
}

}  // namespace
