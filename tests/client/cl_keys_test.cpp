// Key bindings: the "bind" family of commands, key names both ways, and the
// lines written into "keys.cfg".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "platform/win/sys_threads.h"

namespace {

// The 'w' key's slot in a key table.
constexpr int32_t KEY_W = 'w';

// Each test starts with fresh dvars and commands and no bindings, changes them through real
// command lines with run, and reads the result back through the key functions. Down flags, the
// overstrike mode and the language are not reset here, so a test that changes one must restore it.
class KeyBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    Cmd_Init();
    CL_InitKeyCommands();
    Key_ClearBindings();
    // Clears what the set-up itself may have marked, so a flag seen later comes from the test's
    // own commands.
    Dvar_ClearModifiedFlags(~0u);
  }
  void TearDown() override {
    Key_ClearBindings();
    Cmd_ClearAll();
    Dvar_Shutdown();
  }
  static void run(const char* line) { Cmd_ExecuteSingleCommand(0, 0, line); }
  // Goes from key to command index to command name; a key without a binding gives an empty string.
  static std::string bound(int32_t key) { return Key_GetCommandName(Key_GetBinding(0, key)); }
  static std::string written() {
    char text[8192];
    Key_WriteBindings(0, text, sizeof(text));
    return text;
  }
};

// Letters keep their case here: "a" is 97 and "A" is 65. The hexadecimal form needs exactly two
// digits after "0x", so "0x7" is an unknown name and gives -1, while "0xzz" has the right length
// and gives 0.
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
  // The folding is done by bind and not by the name lookup, so slot 65 stays empty.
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
  // A swap with an unbound key is refused as a whole; 'q' does not lose its command to 'r'.
  run("bind_swap q r");  // r is unbound: nothing happens
  EXPECT_EQ(bound('q'), "+frag");
  run("unbindall");
  EXPECT_EQ(bound('q'), "");
  EXPECT_EQ(bound('e'), "");
}

// Every change asks the next frame to rewrite the configuration files.
TEST_F(KeyBindings, ChangesAskForTheFilesToBeWritten) {
  // The order matters: the first line gives "unbind a" something to remove. By the time
  // "unbindall" runs no key is bound, and it still raises the flag.
  const char* lines[] = {"bind a +forward", "unbind a", "unbindall"};
  for (const char* line : lines) {
    Dvar_ClearModifiedFlags(DVAR_SAVED);
    run(line);
    EXPECT_TRUE(Dvar_GetModifiedFlags() & DVAR_SAVED) << line;
  }
  Dvar_ClearModifiedFlags(DVAR_SAVED);
  // A refused bind changes nothing, so it must not cause a rewrite either.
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
  // Lines come in key order and not in the order of binding: 7, 59, 97, 130, then KP_ENTER and
  // 200. Key 1, the gamepad button, is skipped, and key 130, bound as 0x82, is written under its
  // name "223".
  EXPECT_EQ(written(),
            "bind 0x07 \"+attack\"\n"
            "bind SEMICOLON \"+reload\"\n"
            "bind A \"+forward\"\n"
            "bind 223 \"vote yes\"\n"
            "bind KP_ENTER \"togglemenu\"\n"
            "bind MOUSE1 \"+attack\"\n");
  // A line that does not fit ends the text.
  char small[40];
  // The first line takes 20 characters and the SEMICOLON line would need 25 more, which is over
  // 40. It is left out whole, never cut in the middle.
  EXPECT_EQ(Key_WriteBindings(0, small, sizeof(small)), 20);
  EXPECT_STREQ(small, "bind 0x07 \"+attack\"\n");
}

// Without translate the result is the name used in bind lines, with it the text shown to the
// player. The glyphs flag changes only the gamepad key here: key 1 becomes the single character 1,
// while ENTER keeps its text.
TEST_F(KeyBindings, KeyNumbersGiveTheirNamesAndDisplayNames) {
  struct Case {
    int32_t key, translate, glyphs;
    const char* text;
  } cases[] = {
      {-1, 0, 0, "<KEY NOT FOUND>"},  {256, 0, 0, "<OUT OF RANGE>"}, {-5, 1, 0, "<OUT OF RANGE>"},
      {'a', 0, 0, "A"},               {'a', 1, 0, "A"},              {';', 0, 0, "SEMICOLON"},
      {';', 1, 0, ";"},               {'"', 0, 0, "0x22"},           {13, 0, 0, "ENTER"},
      {13, 1, 0, "KEY_ENTER"},        {1, 0, 0, "BUTTON_A"},         {1, 1, 0, "KEY_BUTTON_A"},
      {1, 1, 1, "\x01"},              {13, 1, 1, "KEY_ENTER"},       {7, 0, 0, "0x07"},
      {7, 1, 0, "0x07"},              {128, 0, 0, "181"},            {128, 1, 0, "\u00b5"},
      {'2', 1, 0, "2"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(Key_KeynumToString(c.key, c.translate, c.glyphs), c.text) << c.key << " " << c.translate;
}

TEST_F(KeyBindings, TheFrenchKeyboardShowsItsDigitRow) {
  FS_SetLanguage(1);
  EXPECT_STREQ(Key_KeynumToString('2', 1, 0), "\u00e9");
  EXPECT_STREQ(Key_KeynumToString('0', 1, 0), "\u00e0");
  EXPECT_STREQ(Key_KeynumToString('2', 0, 0), "2") << "names are never translated";
  run("bind 2 +reload");
  EXPECT_EQ(bound('2'), "+reload") << "the key is still bound by its character";
  // The language is global and SetUp leaves it alone, so later tests would see French digits
  // without this.
  FS_SetLanguage(0);
}

TEST_F(KeyBindings, QueriesFindTheKeysOfACommand) {
  run("bind b +attack");
  run("bind MOUSE1 +attack");
  run("bind BUTTON_RTRIG +attack");
  int32_t keys[2];
  // Three keys carry the command, but the result is capped at the two slots of the array: 19 and
  // 98 are stored and 200 is dropped.
  EXPECT_EQ(Key_GetKeyNumsForCommand(0, "+attack", keys), 2);
  EXPECT_EQ(keys[0], 19) << "in key order";
  EXPECT_EQ(keys[1], 'b');
  EXPECT_EQ(Key_GetKeyNumsForCommand(0, "say", keys), 0);
  // Unused slots are set to -1, so a caller never reads an old key.
  EXPECT_EQ(keys[0], -1);
  EXPECT_TRUE(Key_IsCommandBound(0, "+ATTACK"));
  EXPECT_FALSE(Key_IsCommandBound(0, "+melee"));
  char names[2][KEY_NAME_BUFFER_SIZE];
  EXPECT_EQ(Key_GetKeyNamesForCommand(0, "+attack", names), 2);
  EXPECT_STREQ(names[0], "KEY_BUTTON_RTRIG");
  EXPECT_STREQ(names[1], "B") << "MOUSE1, the third key, is not reported";
  EXPECT_EQ(Key_GetGamepadKeyNamesForCommand(0, "+attack", names), 1);
  EXPECT_STREQ(names[0], "\x13");
  EXPECT_STREQ(names[1], "") << "the second name is emptied";
  // Plants old text to show that a search without a match overwrites both names.
  std::strcpy(names[1], "stale");
  EXPECT_EQ(Key_GetKeyNamesForCommand(0, "+melee", names), 0);
  EXPECT_STREQ(names[0], "KEY_UNBOUND");
  EXPECT_STREQ(names[1], "");
  EXPECT_STREQ(Key_GetBindingCommandByKeyName("mouse1"), "+attack");
  EXPECT_STREQ(Key_GetBindingCommandByKeyName("c"), "");
  // A known key without a binding gives an empty string, but an unknown key name gives null, so
  // the result needs a check before use.
  EXPECT_EQ(Key_GetBindingCommandByKeyName("NO_SUCH_KEY"), nullptr);
}

TEST_F(KeyBindings, TheKeyStateHoldsEachKeysBindingAndDownFlag) {
  run("bind w +forward");
  KeyState* state = Key_GetState(0);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->keys[KEY_W].binding, Key_GetCommandIndex("+forward"));
  EXPECT_EQ(Key_GetState(1), nullptr);
  // The pointer leads to the live state and not to a copy, so this write is what Key_IsDown reads
  // next.
  state->keys[KEY_W].down = 1;
  EXPECT_TRUE(Key_IsDown(0, 'w'));
  EXPECT_TRUE(Key_IsDownByName(0, "w"));
  EXPECT_FALSE(Key_IsDownByName(0, "W")) << "names are not folded: key 87";
  EXPECT_FALSE(Key_IsDown(0, -1));
  EXPECT_FALSE(Key_IsDownByName(0, "NO_SUCH_KEY"));
  state->keys[KEY_W].down = 0;
  Key_SetOverstrikeMode(0, 1);
  EXPECT_EQ(Key_GetOverstrikeMode(0), 1);
  Key_SetOverstrikeMode(0, 0);
}

}  // namespace
