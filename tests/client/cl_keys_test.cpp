// Key bindings: the "bind" family of commands, key names both ways, and the
// lines written into "keys.cfg".
#include <gtest/gtest.h>

#include <string>

#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"

namespace {

class KeyBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    Cmd_Init();
    CL_InitKeyCommands();
    Key_ClearBindings();
    Dvar_ClearModifiedFlags(~0u);
  }
  void TearDown() override {
    Key_ClearBindings();
    Cmd_ClearAll();
    Dvar_Shutdown();
  }
  static void run(const char* line) { Cmd_ExecuteSingleCommand(0, 0, line); }
  static std::string bound(int32_t key) { return Key_GetCommandName(Key_GetBinding(0, key)); }
  static std::string written() {
    char text[8192];
    Key_WriteBindings(0, text, sizeof(text));
    return text;
  }
};

TEST_F(KeyBindings, KeyNamesGiveTheirKeys) {
  struct Case {
    const char* name;
    int32_t key;
  } cases[] = {
      {"a", 'a'},        {"A", 'A'},         {";", ';'},          {"enter", 13},     {"MOUSE1", 200},
      {"mwheelup", 206}, {"BUTTON_A", 1},    {"0x7f", 127},       {"0x0a", 10},      {"0xzz", 0},
      {"0x7", -1},       {"", -1},           {"NO_SUCH_KEY", -1}, {"\xe9", -1},      {"181", 128},
  };
  for (const Case& c : cases) EXPECT_EQ(Key_StringToKeynum(c.name), c.key) << c.name;
  EXPECT_EQ(Key_StringToKeynum(nullptr), -1);
}

TEST_F(KeyBindings, BindTakesOnlyATableCommandOnALowerCaseKey) {
  run("bind a +forward");
  EXPECT_EQ(bound('a'), "+forward");
  run("bind A +back");  // the same key
  EXPECT_EQ(bound('a'), "+back");
  EXPECT_EQ(bound('A'), "");
  run("bind x say hello");  // not a table command
  EXPECT_EQ(bound('x'), "");
  run("bind x +attack extra");  // only the first word
  EXPECT_EQ(bound('x'), "+attack");
  run("bind 0x7f +reload");
  EXPECT_EQ(bound(127), "+reload");
  run("bind 0x7 +reload");  // three characters: looked up as a name
  EXPECT_EQ(bound(7), "");
  run("bind y");            // no listing, no change
  EXPECT_EQ(bound('y'), "");
  run("unbind A");  // not folded: key 65, not 97
  EXPECT_EQ(bound('a'), "+back");
  run("unbind a");
  EXPECT_EQ(bound('a'), "");
}

TEST_F(KeyBindings, SwapAndUnbindAll) {
  run("bind q +melee");
  run("bind e +frag");
  run("bind_swap Q e");
  EXPECT_EQ(bound('q'), "+frag");
  EXPECT_EQ(bound('e'), "+melee");
  run("bind_swap q r");  // r is unbound: nothing happens
  EXPECT_EQ(bound('q'), "+frag");
  run("unbindall");
  EXPECT_EQ(bound('q'), "");
  EXPECT_EQ(bound('e'), "");
}

// Every change asks the next frame to rewrite the configuration files.
TEST_F(KeyBindings, ChangesAskForTheFilesToBeWritten) {
  const char* lines[] = {"bind a +forward", "unbind a", "unbindall"};
  for (const char* line : lines) {
    Dvar_ClearModifiedFlags(DVAR_SAVED);
    run(line);
    EXPECT_TRUE(Dvar_GetModifiedFlags() & DVAR_SAVED) << line;
  }
  Dvar_ClearModifiedFlags(DVAR_SAVED);
  run("bind x say hello");
  EXPECT_FALSE(Dvar_GetModifiedFlags() & DVAR_SAVED);
}

TEST_F(KeyBindings, WrittenLinesNameTheKeysAndLeaveOutTheGamepad) {
  run("bind ; +reload");
  run("bind a +forward");
  run("bind MOUSE1 +attack");
  run("bind BUTTON_A +gostand");
  run("bind 0x07 +attack");
  run("bind KP_ENTER togglemenu");
  run("bind 0x82 \"vote yes\"");
  EXPECT_EQ(written(),
            "bind 0x07 \"+attack\"\n"
            "bind SEMICOLON \"+reload\"\n"
            "bind A \"+forward\"\n"
            "bind 223 \"vote yes\"\n"
            "bind KP_ENTER \"togglemenu\"\n"
            "bind MOUSE1 \"+attack\"\n");
  // A line that does not fit ends the text.
  char small[40];
  EXPECT_EQ(Key_WriteBindings(0, small, sizeof(small)), 20);
  EXPECT_STREQ(small, "bind 0x07 \"+attack\"\n");
}

}  // namespace
