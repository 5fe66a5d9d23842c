// Key events: the key record, auto-repeats and the menu scroll repeat,
// location answers, Escape, the interfaces, and the bound key command, for
// keyboard and gamepad keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cl_key_commands.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "core/calllog.h"
#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_threads.h"

namespace {

// The 'w' key's slot in a key table.
constexpr int32_t KEY_W = 'w';

// The hooks in SetUp are plain lambdas that capture nothing, so they reach this record through the
// file-level object below. Calls of the menu and Lua hooks land in events in the order they come,
// each with a prefix that tells the hook; commands is filled by the observer alone, so a test can
// check that a key went to one side and not the other.
struct UiRecorder {
  int32_t menu = 0;
  std::vector<std::string> events;
  std::vector<std::string> commands;  // what the key layer handed to the dispatch
};
UiRecorder ui;

class KeyEvents : public ::testing::Test {
 protected:
  // The virtual clock stays in place for the whole suite, so time moves only when a test advances
  // it and no test has to wait.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ShimClock_InstallVirtual(1000);
  }
  static void TearDownTestSuite() { ShimClock_UninstallVirtual(); }
  // Bindings, catchers, key states and the window queue outlive a test, so each one is emptied
  // here before the hooks go in. The dvar and command systems come up before the key commands that
  // are built on them.
  void SetUp() override {
    Dvar_Init();
    Cmd_Init();
    CL_InitKeyCommands();
    Key_ClearBindings();
    Key_ResetRouting();
    CL_ClearKeyStates(0);
    ShimWnd_ClearQueue();
    ui = UiRecorder{};
    ClUiHooks hooks{};
    // No test writes ui.menu, so the active menu reads as 0 throughout.
    hooks.getActiveMenu = [](int32_t) { return ui.menu; };
    hooks.setActiveMenu = [](int32_t, int32_t menu) { ui.events.push_back("menu " + std::to_string(menu)); };
    hooks.uiKeyEvent = [](int32_t, int32_t key, int32_t down, uint32_t) {
      ui.events.push_back("ui " + std::to_string(key) + " " + std::to_string(down));
    };
    CL_SetUiHooks(&hooks);
    ClLuiHooks lui{};
    lui.luiKeyEvent = [](int32_t, int32_t key, int32_t down, uint32_t) {
      ui.events.push_back("lui " + std::to_string(key) + " " + std::to_string(down));
    };
    lui.luiCharEvent = [](int32_t, int32_t c) { ui.events.push_back("luichar " + std::to_string(c)); };
    CL_SetLuiHooks(&lui);
    // An entry reads "n index key release". For example "0 47 119 0" is command index 47 run by
    // the press of key 119 ('w'), and "0 48 119 1" is index 48 run by its release.
    CL_SetKeyCommandObserver([](int32_t n, int32_t index, int32_t key, int32_t release) {
      ui.commands.push_back(std::to_string(n) + " " + std::to_string(index) + " " + std::to_string(key) + " " +
                            std::to_string(release));
    });
    CL_SetConnectionState(0, CA_ACTIVE);
    // A test that sets this to 1 does not put it back, so it is reset here; at 1 most keyboard
    // binds would stay silent.
    GamerProfile_GetForController(0)->gpadEnabled = 0;
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    CL_SetUiHooks(nullptr);
    CL_SetLuiHooks(nullptr);
    CL_SetKeyCommandObserver(nullptr);
    CL_SetConnectionState(0, 0);
    Cmd_ClearAll();
    Dvar_Shutdown();
  }
  static void run(const char* line) { Cmd_ExecuteSingleCommand(0, 0, line); }
  static std::vector<std::string> commands() { return ui.commands; }
  static int32_t logged(const std::string& entry) {
    int32_t n = 0;
    for (const std::string& e : CallLog_Entries()) n += e == entry;
    return n;
  }
};

TEST_F(KeyEvents, AltF4QuitsBeforeTheRecordChanges) {
  CL_KeyEvent(0, 158, 1, 10);  // ALT
  CL_KeyEvent(0, 170, 1, 20);  // F4
  EXPECT_FALSE(Key_IsDown(0, 170));
  ShimMsg msg{};
  ASSERT_TRUE(ShimWnd_Peek(&msg));
  EXPECT_EQ(msg.window, nullptr) << "the quit message";
  CL_KeyEvent(0, 158, 0, 30);
  // ALT went up at 30, so this press takes the ordinary path and posts no second message.
  CL_KeyEvent(0, 170, 1, 40);
  EXPECT_TRUE(Key_IsDown(0, 170)) << "F4 alone is an ordinary key";
  EXPECT_FALSE(ShimWnd_Peek(&msg));
}

TEST_F(KeyEvents, AHeldKeyOutsideMenusRunsItsCommandOnceAndItsReleaseOnce) {
  run("bind w +forward");
  for (int32_t t = 0; t < 5; ++t) CL_KeyEvent(0, 'w', 1, 100 + 30 * t);
  // The first press counts too: the five events at 100, 130, 160, 190 and 220 give 5, not 4.
  EXPECT_EQ(Key_GetState(0)->keys[KEY_W].repeats, 5);
  EXPECT_EQ(Key_GetState(0)->anyKeyDown, 1);
  CL_KeyEvent(0, 'w', 0, 300);
  EXPECT_EQ(commands(), (std::vector<std::string>{"0 47 119 0", "0 48 119 1"}));
  EXPECT_EQ(Key_GetState(0)->anyKeyDown, 0);
  CL_KeyEvent(0, 'w', 0, 310);
  EXPECT_EQ(Key_GetState(0)->anyKeyDown, 0) << "never below 0";
}

TEST_F(KeyEvents, ADownArrowHeldInAMenuRepeatsAfter420MsThenFaster) {
  Key_AddCatcher(0, KEYCATCH_UI);
  CL_MarkUIReady();
  // Repeats of key 155 arrive every 10 ms; the menus see the accepted ones.
  std::vector<int32_t> accepted;
  for (int32_t t = 0; t <= 2000; t += 10) {
    // The hook runs inside CL_KeyEvent, so a longer event list right after the call means that
    // this very press was let through.
    const size_t before = ui.events.size();
    CL_KeyEvent(0, 155, 1, t);
    if (ui.events.size() > before) accepted.push_back(t);
  }
  // This has to be an ASSERT, because the checks below index up to accepted[3] and would read past
  // the end of a shorter list.
  ASSERT_GE(accepted.size(), 6u);
  EXPECT_EQ(accepted[0], 0);
  // The event at 420 is refused and the next one, 10 ms later, is taken, so the wait has to be
  // exceeded and not just reached.
  EXPECT_EQ(accepted[1], 430) << "the first repeat after 420 ms";
  for (size_t i = 2; i < accepted.size(); ++i) {
    const int32_t gap = accepted[i] - accepted[i - 1];
    EXPECT_GE(gap, 50);
    EXPECT_LE(gap, 220);
  }
  EXPECT_LT(accepted[3] - accepted[2], accepted[2] - accepted[1]) << "the intervals shrink";
  Key_RemoveCatcher(0, ~static_cast<uint32_t>(KEYCATCH_UI));
}

// The press at 10 runs index 1 before the menu catches keys. The release at 20 must still run
// index 2, or the attack would stay on behind the menu; the press at 30 goes to the menu and adds
// no command.
TEST_F(KeyEvents, AReleaseUnderAMenuStillRunsTheMinusCommand) {
  run("bind MOUSE1 +attack");
  CL_MarkUIReady();
  CL_KeyEvent(0, 200, 1, 10);
  Key_AddCatcher(0, KEYCATCH_UI);
  CL_KeyEvent(0, 200, 0, 20);
  CL_KeyEvent(0, 200, 1, 30);  // a press while the menu holds the keys
  EXPECT_EQ(commands(), (std::vector<std::string>{"0 1 200 0", "0 2 200 1"}));
  EXPECT_EQ(ui.events.back(), "ui 200 1") << "the menus get the press";
}

TEST_F(KeyEvents, WithTheGamepadEnabledOnlyChatRunsFromTheKeyboard) {
  run("bind w +forward");
  run("bind t chatmodepublic");
  run("bind BUTTON_A +forward");
  GamerProfile_GetForController(0)->gpadEnabled = 1;
  CL_KeyEvent(0, 'w', 1, 10);
  CL_KeyEvent(0, 't', 1, 20);
  CL_GamepadButtonEvent(0, 0, 1, 1, 30);
  // The 'w' press leaves no entry, while key 1 (BUTTON_A) runs the same index 47 that 'w' is bound
  // to.
  EXPECT_EQ(commands(), (std::vector<std::string>{"0 90 116 0", "0 47 1 0"}));
}

TEST_F(KeyEvents, AnyPlainKeyEndsAFullScreenCinematic) {
  // Each press in the cinematic state ends the cinematic (the state falls
  // back to 0); F4 is no plain key and leaves it playing.
  struct Case {
    const char* what;
    bool gamepad;
    int32_t key;
    int32_t stateAfter;
  };
  const Case cases[] = {
      {"a letter", false, 'a', 0},
      {"a mouse button", false, 200, 0},
      {"F4", false, 170, 1},
      {"BUTTON_START", true, 14, 0},
  };
  for (const Case& c : cases) {
    // The case before may have ended the cinematic, so the state is set again for each one.
    CL_SetConnectionState(0, 1);
    if (c.gamepad)
      CL_GamepadButtonEvent(0, 0, c.key, 1, 40);
    else
      CL_KeyEvent(0, c.key, 1, 10);
    EXPECT_EQ(CL_GetConnectionState(0), c.stateAfter) << c.what;
    if (c.gamepad)
      CL_GamepadButtonEvent(0, 0, c.key, 0, 50);
    else
      CL_KeyEvent(0, c.key, 0, 20);
  }
  CL_SetConnectionState(0, 0);
}

TEST_F(KeyEvents, EscapeInGameOpensThePausedMenuUnlessPausingIsDisabled) {
  dvar* disable = Dvar_RegisterBool("cl_disable_pause", true, 0);
  dvar* paused = Dvar_RegisterInt("cl_paused", 0, 0, 2, 0);
  // Keeps only the setActiveMenu entries, since key presses may add "ui" entries of their own.
  // Searching backwards from position 0 can match only at the start, which makes it a prefix test.
  const auto menus = [] {
    std::vector<std::string> out;
    for (const std::string& e : ui.events)
      if (e.rfind("menu", 0) == 0) out.push_back(e);
    return out;
  };
  CL_KeyEvent(0, 27, 1, 10);
  EXPECT_TRUE(menus().empty());
  Dvar_SetInt(paused, 1);
  // Without this release the next Escape would count as a repeat of a held key and not as a new
  // press.
  CL_KeyEvent(0, 27, 0, 15);
  CL_KeyEvent(0, 27, 1, 20);
  EXPECT_EQ(menus(), (std::vector<std::string>{"menu 2"})) << "while paused it opens the paused menu";
  Dvar_SetBool(disable, false);
}

TEST_F(KeyEvents, ClearingKeepsTheTriggersWhenAsked) {
  run("bind BUTTON_RTRIG +attack");
  run("bind w +forward");
  CL_GamepadButtonEvent(0, 0, 19, 1, 10);
  CL_KeyEvent(0, 'w', 1, 10);
  // Drops the record of the two presses, so what is found below comes from the clearing itself.
  CallLog_Clear();
  ui.commands.clear();
  CL_ClearKeyStatesKeepTriggers(0);
  EXPECT_TRUE(Key_IsDown(0, 19)) << "the trigger keeps firing";
  EXPECT_FALSE(Key_IsDown(0, 'w'));
  EXPECT_EQ(commands(), (std::vector<std::string>{"0 48 119 1"})) << "the released key's minus command";
  CL_ClearKeyStates(0);
  EXPECT_FALSE(Key_IsDown(0, 19));
}

// While the catcher is set, key 200 answers 1 and Escape answers 2, and the +attack bound to key
// 200 does not run. Once the mask is emptied, the next key press finds the answer back at 0.
TEST_F(KeyEvents, LocationSelectionTakesTheAnswer) {
  run("bind MOUSE1 +attack");
  Key_AddCatcher(0, KEYCATCH_LOCATION_SELECT);
  CL_KeyEvent(0, 200, 1, 10);
  EXPECT_EQ(Key_GetState(0)->locationAnswer, 1);
  CL_KeyEvent(0, 27, 1, 20);
  EXPECT_EQ(Key_GetState(0)->locationAnswer, 2);
  CL_GamepadButtonEvent(0, 0, 2, 1, 30);  // BUTTON_B
  EXPECT_EQ(Key_GetState(0)->locationAnswer, 2);
  EXPECT_TRUE(commands().empty());
  Key_SetCatcher(0, 0);
  CL_KeyEvent(0, 'q', 1, 40);
  EXPECT_EQ(Key_GetState(0)->locationAnswer, 0);
}

TEST_F(KeyEvents, CharactersGoToTheMenusOrTheLuaInterface) {
  Key_SetCatcher(0, KEYCATCH_UI);
  CL_CharEvent(0, 'a');
  CL_CharEvent(0, '`');
  Key_SetCatcher(0, KEYCATCH_LUI);
  CL_CharEvent(0, 'b');
  Key_AddCatcher(0, KEYCATCH_CONSOLE);
  Key_SetCatcher(0, 0);
  EXPECT_TRUE(Key_IsCatcherActive(0, KEYCATCH_CONSOLE)) << "setting the mask keeps the console";
  CL_CharEvent(0, 'c');
  // Four characters go in and two come out: the backquote never reaches the menus, and 'c' reaches
  // neither interface while the console catcher is set.
  EXPECT_EQ(ui.events, (std::vector<std::string>{"ui " + std::to_string('a' | K_CHAR_FLAG) + " 1", "luichar 98"}));
}

TEST_F(KeyEvents, ThePerpendicularDpadSlipIsDebounced) {
  dvar* debounce = Dvar_RegisterInt("gpad_dpadDebounceTime", 100, 0, 1000, 0);
  run("bind DPAD_UP +forward");
  run("bind DPAD_LEFT +moveleft");
  CL_GamepadButtonEvent(0, 0, 20, 1, 10);
  CL_GamepadButtonEvent(0, 0, 22, 1, 20);  // perpendicular, within the time
  // The debounce follows this clock and not the event times: the last press comes only 30 ms after
  // the first by its argument, yet it is accepted because the clock moved 150 ms, past the 100 ms
  // limit.
  ShimClock_AdvanceMs(150);
  CL_GamepadButtonEvent(0, 0, 22, 0, 30);
  CL_GamepadButtonEvent(0, 0, 22, 1, 40);  // after the time
  // The dropped press left the key up; its release still runs the minus
  // command with the key's previous (up) state as the flag.
  EXPECT_EQ(commands(), (std::vector<std::string>{"0 47 20 0", "0 52 22 0", "0 51 22 0"}));
  Dvar_SetInt(debounce, 0);
}

}  // namespace
