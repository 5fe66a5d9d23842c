// Lines typed at the console travel the real road: the terminal's reader,
// the event queue, the command buffer, the command and dvar handlers.
// Hostile lines end in what the rules say, never in a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/com_events.h"
#include "core/com_dvars.h"
#include "core/common/test_env.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

class ConsoleInput : public ::testing::Test {
 protected:
  TestInstallFolder install_;
  TestConsoleInput console_;

  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    SL_Init();
    ScratchStack_Init();
    Com_InitParseSessions();
    Dvar_Init();
    Com_RegisterDvars();
    Cbuf_Init();
    Cmd_Init();
    FS_Init();
  }
  void TearDown() override {
    FS_Shutdown();
    Cmd_ClearAll();
    Dvar_Shutdown();
    Com_ResetDvarRecords();
    ScratchStack_Shutdown();
    ScrString_ClearUserState();
    Sys_ClearEvents();
    Com_ResetErrorState();
    Sys_ResetQuitState();
  }

  // Runs event loops and the buffer, as frames do, until the console's end
  // asks for the quit; false when it never does.
  bool runUntilQuitRequested() {
    for (int i = 0; i < 4000 && !Sys_IsQuitRequested(); ++i) {
      Com_EventLoop();
      if (Sys_IsQuitRequested()) break;
      Cbuf_Execute(0, 0);
      ShimClock_Sleep(1);
    }
    return Sys_IsQuitRequested();
  }

  // Types the lines, then runs event loops and the buffer until a marker
  // line typed last has run (the reader thread delivers lines on its own).
  void typeAndRun(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) console_.type(line);
    console_.type("set console_test_done 1");
    // Bounded by wall time, not passes: on a loaded machine the reader
    // thread may take a while to deliver a paste.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Dvar_GetBoolByName("console_test_done") && std::chrono::steady_clock::now() < deadline) {
      Com_EventLoop();
      Cbuf_Execute(0, 0);
      ShimClock_Sleep(1);
    }
    ASSERT_TRUE(Dvar_GetBoolByName("console_test_done")) << "typed lines never ran";
  }
};

TEST_F(ConsoleInput, TypedLinesSetDvarsThroughTheCommandBuffer) {
  typeAndRun({"set typed_value 42", "seta typed_saved \"two words\""});
  EXPECT_EQ(Dvar_GetIntByName("typed_value"), 42);
  EXPECT_STREQ(Dvar_GetStringByName("typed_saved"), "two words");
}

TEST_F(ConsoleInput, LinesTypedFasterThanFramesAreAllRun) {
  // A paste delivers many lines before the next frame takes any.
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back("set pasted_" + std::to_string(i) + " " + std::string(100, 'p'));
  typeAndRun(lines);
  for (int i = 0; i < 40; ++i) EXPECT_NE(Dvar_FindVar(("pasted_" + std::to_string(i)).c_str()), nullptr) << i;
}

TEST_F(ConsoleInput, HostileLinesNeverCrash) {
  std::string manyArgs = "set many_args";
  for (int i = 0; i < 600; ++i) manyArgs += " a" + std::to_string(i);
  const std::string overLong = "set long_value " + std::string(6000, 'x');
  typeAndRun({
      "exec no_such_file.cfg",  // silently nothing
      overLong,                 // the input line keeps what it holds
      manyArgs,                 // the stack keeps what fits
      "unknown_command 1 2 3",  // silent
      "\"unterminated quote",
  });
  EXPECT_FALSE(Com_IsHandlingError());
  // The over-long line was cut to what the input line holds, not lost and
  // not overrun.
  const std::string longValue = Dvar_GetStringByName("long_value");
  EXPECT_FALSE(longValue.empty());
  EXPECT_LT(longValue.size(), overLong.size());
  EXPECT_EQ(longValue.find_first_not_of('x'), std::string::npos);
  // 600 arguments: the dvar takes the arguments after its name.
  const std::string many = Dvar_GetStringByName("many_args");
  EXPECT_EQ(many.rfind("a0 a1 a2", 0), 0u);
}

// A paste of about 36 KB, more than twice the command buffer: the lines
// that do not fit wait in the console's queue, and every line runs, in the
// order pasted. Each line copies the dvar the line before it made, so a
// line lost or run early breaks the chain.
TEST_F(ConsoleInput, APasteLargerThanTheCommandBufferRunsEveryLineInOrder) {
  constexpr int LINES = 900;
  auto name = [](int i) {
    char text[32];
    std::snprintf(text, sizeof(text), "paste_chain_%04d", i);
    return std::string(text);
  };
  std::vector<std::string> lines = {"set " + name(0) + " start"};
  size_t bytes = 0;
  for (int i = 1; i < LINES; ++i) {
    lines.push_back("setfromdvar " + name(i) + " " + name(i - 1));
    bytes += lines.back().size() + 1;
  }
  ASSERT_GT(bytes, 2u * CMD_BUFFER_SIZE);
  for (const std::string& line : lines) console_.type(line);
  // Everything is waiting before the first loop takes any of it.
  ShimClock_Sleep(200);
  typeAndRun({});
  for (int i = 0; i < LINES; ++i) ASSERT_STREQ(Dvar_GetStringByName(name(i).c_str()), "start") << name(i);
}

// The end of input asks for the quit only once every line typed before it
// has run, also lines a "wait" holds back, and only as a request for the
// main loop: nothing is queued that would run before the lines.
TEST_F(ConsoleInput, TheEndOfInputQuitsAfterEveryLineTypedBeforeIt) {
  console_.type("set typed_first 1");
  console_.type("wait 3");
  console_.type("set typed_after_wait 1");
  console_.type("set typed_last 1");
  console_.endInput();
  ShimClock_Sleep(100);
  ASSERT_TRUE(runUntilQuitRequested());
  EXPECT_TRUE(Dvar_GetBoolByName("typed_first"));
  EXPECT_TRUE(Dvar_GetBoolByName("typed_after_wait"));
  EXPECT_TRUE(Dvar_GetBoolByName("typed_last"));
  EXPECT_EQ(Cbuf_GetTextSize(0), 0);
  EXPECT_EQ(Cbuf_GetCallbackCount(0), 0);
  EXPECT_FALSE(Sys_IsQuitQueued());
}

}  // namespace
