// The game window's procedure, key maps and pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/com_events.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform_test_env.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"

namespace {

// Drives a shim window with key, mouse, focus and system messages and checks what comes out:
// queued events, calls logged by the fakes, dvars, the process priority and the window's own
// state. The fixture resets the shim and the window state, registers the class and creates the
// window, so a test begins with a live main window. Posted messages wait in the queue, stamped
// with their time, until the pump runs; sent ones reach the window procedure at once. Text-input
// state is shared through one global that a provider function hands to the key map, so a test
// changes it by plain assignment.
constexpr intptr_t EXTENDED = intptr_t{1} << 24;
// In a key message's lParam the scan code starts at bit 16 and bit 24 marks an extended key, so
// scan(0x29) is 0x290000 and leaves the EXTENDED bit clear.
constexpr intptr_t scan(int code) { return static_cast<intptr_t>(code) << 16; }

SysTextInputState g_input{};
SysTextInputState currentInput() { return g_input; }

class SysWindow : public ::testing::Test {
 protected:
  // As a member it is constructed before SetUp and destroyed after TearDown, so it spans both.
  PlatformTestEnv env_;

  // The order matters: state left by an earlier test goes first, and the class has to be
  // registered before a window can be created from it.
  void SetUp() override {
    ShimWnd_ResetForTest();
    Sys_ResetWindowForTest();
    Sys_InitMainThread();
    g_input = {};
    Sys_SetTextInputProvider(currentInput);
    Sys_RegisterWindowClass();
    // The two escapes are the UTF-8 bytes of the registered sign. The second one ends at the colon
    // because that is no hex digit; a letter from a to f there would be read as part of it.
    window = ShimWnd_Create(MAIN_WINDOW_CLASS, "Corvane\xC2\xAE: Solvaris", 0, 10, 20, 800, 600);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    ShimClock_UninstallVirtual();
    ShimWnd_ClearVirtualKeyCharsForTest();
    ShimWnd_ResetForTest();
    Sys_SetTextInputProvider(nullptr);
  }
  void pump() { Sys_PumpMessages(); }
  ShimWindow* window = nullptr;
};

TEST_F(SysWindow, RegistrationFailureIsAFatalError) {
  // SetUp has already registered the class, so it is removed before the armed failure is put in
  // the way of a new registration.
  ShimWnd_UnregisterClass(MAIN_WINDOW_CLASS);
  ShimWnd_FailNextRegister();
  try {
    Sys_RegisterWindowClass();
    FAIL() << "no error";
  } catch (const ComErrorUnwind& e) {
    EXPECT_EQ(e.code, ERR_FATAL);
    EXPECT_STREQ(Com_GetErrorText(), "EXE_ERR_COULDNT_REGISTER_WINDOW");
  }
}

TEST_F(SysWindow, CreateAndDestroyTrackTheMainWindow) {
  EXPECT_EQ(Sys_GetMainWindow(), window);
  EXPECT_EQ(fakes::dvarValue("r_autopriority"), 0);
  ShimWnd_Destroy(window);
  EXPECT_EQ(Sys_GetMainWindow(), nullptr);
}

// A row holds the message's lParam, its virtual key and the engine key expected from the two.
struct KeyCase {
  intptr_t lParam;
  uintptr_t wParam;
  int32_t key;
};

// The scan code is looked at before the virtual key: with scan code 0x29 even 'Q' gives the
// console key. The extended bit then separates keys that share a virtual key, as with 13, which
// gives 13 or 191.
TEST_F(SysWindow, KeyMapTranslatesVirtualKeys) {
  const KeyCase cases[] = {
      {scan(0x29), 0xC0, K_CONSOLE},       // the key left of "1", any layout
      {scan(0x29), 'Q', K_CONSOLE},
      {0, 'A', 'a'},                       // letters are lower case ...
      {EXTENDED, 'A', 'A'},                // ... except in their extended form
      {0, '7', '7'},
      {0, 13, 13},                         // Enter
      {EXTENDED, 13, 191},                 // keypad Enter
      {0, 12, 186},                        // keypad 5 without Num Lock
      {EXTENDED, 12, 0},
      {0, 33, 184},                        // Page Up on the keypad ...
      {EXTENDED, 33, 164},                 // ... and the grey one
      {0, 37, 185},
      {EXTENDED, 37, 156},
      {0, 112, 167},                       // F1
      {0, 123, 178},                       // F12
      {0, 103, 182},                       // keypad 7
      {EXTENDED, 103, 182},
      {0, 110, 193},                       // keypad point
      {0, 144, 197},                       // Num Lock
      {0, 16, 160},
      {0, 0xBA, ';'},                      // no table entry: the layout's character
      {0, 0xDE, '\''},
  };
  // A failing row prints only its virtual key in decimal, so the plain and extended rows of one
  // key look alike in the output.
  for (const KeyCase& c : cases) EXPECT_EQ(Sys_MapKey(c.lParam, c.wParam), c.key) << c.wParam;
}

// Whether a keypad key gives its character or its engine key depends on the input state. The
// console alone or a text field gives the character, and the raw-key flag overrides both: key 96
// is '0' with {0x40, true, false} but 192 with {0x40, true, true}.
TEST_F(SysWindow, KeypadTypesDigitsWhileTextIsEntered) {
  g_input = {KEYCATCH_CONSOLE, false, false};  // console open
  EXPECT_EQ(Sys_MapKey(0, 103), '7');
  EXPECT_EQ(Sys_MapKey(0, 110), '.');
  EXPECT_EQ(Sys_MapKey(EXTENDED, 103), 182);  // the extended form is no digit
  EXPECT_EQ(Sys_MapKey(0, 33), 184);          // not a digit key
  g_input = {KEYCATCH_CONSOLE | 0x10, false, false};  // console and interface, no text field
  EXPECT_EQ(Sys_MapKey(0, 103), 182);
  g_input = {0x40, true, false};  // interface text field
  EXPECT_EQ(Sys_MapKey(0, 96), '0');
  g_input = {0x40, true, true};  // raw keys wanted
  EXPECT_EQ(Sys_MapKey(0, 96), 192);
  g_input = {KEYCATCH_CONSOLE, false, true};
  EXPECT_EQ(Sys_MapKey(0, 103), 182);
}

TEST_F(SysWindow, HighCharactersMapToEngineKeys) {
  // The overrides stand in for a keyboard layout and are dropped in TearDown, so later tests see
  // the shim's own characters again.
  ShimWnd_SetVirtualKeyCharForTest(0xDB, 223);  // a layout with sharp s there
  ShimWnd_SetVirtualKeyCharForTest(0xDC, 233);
  ShimWnd_SetVirtualKeyCharForTest(0xDD, 200);  // no engine key: the character itself
  EXPECT_EQ(Sys_MapKey(0, 0xDB), 130);
  EXPECT_EQ(Sys_MapKey(0, 0xDC), 138);
  EXPECT_EQ(Sys_MapKey(0, 0xDD), 200);
}

TEST_F(SysWindow, KeyMessagesQueueEventsWithTheMessageTime) {
  // An event takes the time its message was posted, not the time it was pumped: 'W' is posted at
  // 7000 and pumped at 7005, and its event still says 7000.
  ShimClock_InstallVirtual(7000);
  ShimWnd_Post(window, SHIM_WM_KEYDOWN, 'W', 0);
  ShimClock_AdvanceMs(5);
  ShimWnd_Post(window, SHIM_WM_KEYUP, 0xC0, scan(0x29));
  ShimWnd_Post(window, SHIM_WM_KEYDOWN, 0xFF, 0);           // maps to nothing
  ShimWnd_Post(window, SHIM_WM_SYSKEYDOWN, SHIM_VK_RETURN, 0);  // Alt+Enter is refused
  ShimWnd_Post(window, SHIM_WM_SYSKEYUP, 18, 0);
  ShimWnd_Post(window, SHIM_WM_CHAR, 'w', 0);
  pump();
  const std::vector<SysEvent> events = fakes::takeEvents();
  // Six messages were posted and two of them, key 0xFF and Alt+Enter, leave no event. The
  // assertion also guards the indexing below.
  ASSERT_EQ(events.size(), 4u);
  // For a key event, value is the engine key and value2 is 1 on press and 0 on release. Virtual
  // key 18, the Alt key, arrives as 158.
  struct Expected {
    uint32_t time;
    uint32_t type;
    int32_t value;
    int32_t value2;
  } expected[] = {
      {7000, SE_KEY, 'w', 1}, {7005, SE_KEY, K_CONSOLE, 0}, {7005, SE_KEY, 158, 0}, {7005, SE_CHAR, 'w', 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].time, expected[i].time) << i;
    EXPECT_EQ(events[i].type, expected[i].type) << i;
    EXPECT_EQ(events[i].value, expected[i].value) << i;
    EXPECT_EQ(events[i].value2, expected[i].value2) << i;
  }
  EXPECT_EQ(ShimWnd_QueueLength(), 0);
  EXPECT_GT(ShimDesktop_DisplayRequiredCount(), 0u);
}

TEST_F(SysWindow, WheelMessagesGiveDownAndUpOfTheWheelKeys) {
  // A registered message has no fixed number, so the test asks for it by the same name.
  const uint32_t wheel = ShimWnd_RegisterMessage(WHEEL_MESSAGE_NAME);
  ShimWnd_Send(window, wheel, 0, 0);  // delta 0 counts as downward
  ShimWnd_Send(window, wheel, 120, 0);
  // This message carries a signed 16-bit delta in the high word of wParam, while the registered
  // one above takes it unshifted. The cast turns -120 into 0xFF88, so no sign bits spill above
  // that word.
  ShimWnd_Send(window, SHIM_WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(-120)) << 16, 0);
  ShimWnd_Send(window, SHIM_WM_MOUSEWHEEL, uintptr_t{120} << 16, 0);
  const int32_t keys[] = {K_MWHEELDOWN, K_MWHEELUP, K_MWHEELDOWN, K_MWHEELUP};
  const std::vector<SysEvent> events = fakes::takeEvents();
  ASSERT_EQ(events.size(), 8u);
  // A wheel has no held state, so one message yields a press and a release: message i owns events
  // 2i and 2i + 1.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[2 * i].value, keys[i]);
    EXPECT_EQ(events[2 * i].value2, 1);
    EXPECT_EQ(events[2 * i + 1].value, keys[i]);
    EXPECT_EQ(events[2 * i + 1].value2, 0);
  }
}

TEST_F(SysWindow, MouseButtonsClosePowerAndQuit) {
  // The button mask is repacked into five adjacent bits. Left and the second extra button give 17,
  // and the other three give 14, which together fill 31.
  ShimWnd_Send(window, SHIM_WM_LBUTTONDOWN, SHIM_MK_LBUTTON | SHIM_MK_XBUTTON2, 0);
  ShimWnd_Send(window, SHIM_WM_MOUSEMOVE, SHIM_MK_RBUTTON | SHIM_MK_MBUTTON | SHIM_MK_XBUTTON1, 0);
  ShimWnd_Send(window, SHIM_WM_LBUTTONDBLCLK, SHIM_MK_LBUTTON, 0);  // default processing only
  EXPECT_TRUE(fakes::hasCall("IN_MouseEvent 17"));
  EXPECT_TRUE(fakes::hasCall("IN_MouseEvent 14"));
  // Three messages but two calls: the double click added none.
  EXPECT_EQ(fakes::countCalls("IN_MouseEvent"), 2);

  EXPECT_EQ(ShimWnd_Send(window, SHIM_WM_POWERBROADCAST, SHIM_PBT_APMQUERYSUSPEND, 0), SHIM_BROADCAST_QUERY_DENY);
  EXPECT_EQ(ShimWnd_Send(window, SHIM_WM_POWERBROADCAST, SHIM_PBT_APMQUERYSTANDBY, 0), SHIM_BROADCAST_QUERY_DENY);
  EXPECT_EQ(ShimWnd_Send(window, SHIM_WM_POWERBROADCAST, 7, 0), 0);

  EXPECT_EQ(ShimWnd_Send(window, SHIM_WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(Sys_IsQuitRequested());
  // Queued once, as a command-buffer callback that quits.
  EXPECT_TRUE(Sys_IsQuitQueued());
  EXPECT_EQ(Cbuf_GetCallbackCount(0), 1);

  // The quit message quits at once (here: the process exit comes back as an
  // exception, with exit code 0).
  ShimWnd_PostQuit(0);
  try {
    pump();
    ADD_FAILURE() << "the quit message did not quit";
  } catch (const ShimProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  // The pump left its critical section before quitting.
  bool free = false;
  // A critical section can be entered again by the thread that owns it, so trying from this thread
  // would succeed even if the pump still held it. Another thread gives a real answer, and join()
  // makes sure it is there before it is read.
  std::thread([&] {
    free = Sys_TryEnterCriticalSection(CRITSECT_SYS_EVENT_QUEUE);
    if (free) Sys_LeaveCriticalSection(CRITSECT_SYS_EVENT_QUEUE);
  }).join();
  EXPECT_TRUE(free);
}

TEST_F(SysWindow, PumpAnswersTheDeviceState) {
  EXPECT_TRUE(Sys_PumpMessages());
  fakes::setDeviceState(false);
  EXPECT_FALSE(Sys_PumpMessages());
}

TEST_F(SysWindow, MoveSetsTheWindowPositionDvarsInAWindowedMode) {
  fakes::setDvar("r_displayMode", 2);
  fakes::setDvar("vid_xpos", 0);
  fakes::setDvar("vid_ypos", 0);
  // The low word is x and the high word is y. -8 is packed as 0xFFF8 and would read back as 65528
  // without sign extension.
  const intptr_t pos = (static_cast<intptr_t>(static_cast<uint16_t>(-8)) << 16) | 300;
  ShimWnd_Send(window, SHIM_WM_MOVE, 0, pos);
  EXPECT_EQ(fakes::dvarValue("vid_xpos"), 300);
  EXPECT_EQ(fakes::dvarValue("vid_ypos"), -8);  // signed
  // Set by the window, not by the player: the change is not a modification.
  EXPECT_FALSE(Dvar_FindVar("vid_xpos")->modified);
  EXPECT_TRUE(fakes::hasCall("R_WindowMoved"));
  fakes::setDvar("r_displayMode", 0);
  ShimWnd_Send(window, SHIM_WM_MOVE, 0, 0);
  EXPECT_TRUE(fakes::hasCall("IN_DeactivateMouse 0"));
}

TEST_F(SysWindow, FocusFollowsThePriorityClassWithAutoPriority) {
  ShimProcess_SetPriorityClass(SHIM_PRIORITY_CLASS_NORMAL);
  ShimWnd_Send(window, SHIM_WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(ShimProcess_GetPriorityClass(), SHIM_PRIORITY_CLASS_NORMAL);  // off by default
  fakes::setDvar("r_autopriority", 1);
  fakes::setDvar("r_elevatedPriority", 1);
  ShimWnd_Send(window, SHIM_WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(ShimProcess_GetPriorityClass(), SHIM_PRIORITY_CLASS_IDLE);
  ShimWnd_Send(window, SHIM_WM_SETFOCUS, 0, 0);
  EXPECT_EQ(ShimProcess_GetPriorityClass(), SHIM_PRIORITY_CLASS_HIGH);
  // The priority class belongs to the process and TearDown does not restore it, so the test does.
  ShimProcess_SetPriorityClass(SHIM_PRIORITY_CLASS_NORMAL);
}

TEST_F(SysWindow, ActivationRequestMinimizesAFullScreenWindowWithoutFocus) {
  ShimWnd_Send(window, SHIM_WM_ACTIVATEAPP, 0, 0);
  // Taking the flag also clears it, hence the second call's false.
  EXPECT_TRUE(Sys_TakeActivationChanged());
  EXPECT_FALSE(Sys_TakeActivationChanged());

  fakes::setDvar("r_displayMode", 0);
  ShimWnd_Show(window, SHIM_SW_SHOW);
  ShimWnd_SetFocus(nullptr);
  ShimWnd_Send(window, WM_RENDERER_ACTIVATION, 0, 1);
  EXPECT_TRUE(ShimWnd_IsMinimized(window));
  EXPECT_TRUE(Sys_IsAppInactive());
  EXPECT_FALSE(Sys_IsMouseActive());
  EXPECT_TRUE(fakes::hasCall("CL_ClearKeyStates 0"));
  EXPECT_TRUE(fakes::hasCall("IN_ActivateMouse 0"));
  EXPECT_TRUE(fakes::hasCall("R_LockGfxContext"));
  EXPECT_TRUE(fakes::hasCall("R_UnlockGfxContext"));

  // The message is the same as before, lParam included; only the focus differs, and it turns
  // minimizing into restoring.
  ShimWnd_SetFocus(window);
  ShimWnd_Send(window, WM_RENDERER_ACTIVATION, 0, 1);
  EXPECT_EQ(ShimWnd_GetShowCommand(window), SHIM_SW_RESTORE);
  EXPECT_FALSE(Sys_IsAppInactive());
  EXPECT_TRUE(Sys_IsMouseActive());
  EXPECT_TRUE(fakes::hasCall("IN_ActivateMouse 1"));
}

TEST_F(SysWindow, DisplayChangeMovesAMonitorSizedWindowToTheOrigin) {
  ShimWnd_Move(window, 50, 60, 1920, 1080);
  ShimWnd_Send(window, SHIM_WM_DISPLAYCHANGE, 0, 0);
  int32_t x, y, w, h;
  ShimWnd_GetRect(window, &x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_TRUE(fakes::hasCall("IN_RecenterMouse"));
  // The counter-case: a window smaller than the monitor stays where it was put.
  ShimWnd_Move(window, 50, 60, 800, 600);
  ShimWnd_Send(window, SHIM_WM_DISPLAYCHANGE, 0, 0);
  ShimWnd_GetRect(window, &x, &y, &w, &h);
  EXPECT_EQ(x, 50);
}

TEST_F(SysWindow, RestoreDisplayHidesTheGameWindowsAndSetsALinearRamp) {
  const ShimWndClass other{"other", nullptr, 0, 0};
  ShimWnd_RegisterClass(&other);
  ShimWindow* untitled = ShimWnd_Create("other", "", 0, 0, 0, 1, 1);
  ShimWindow* foreign = ShimWnd_Create("other", "Notes", 0, 0, 0, 1, 1);
  // All three are shown first, so a window hidden afterwards was hidden by the restore.
  for (ShimWindow* w : {window, untitled, foreign}) ShimWnd_Show(w, SHIM_SW_SHOW);
  const uint32_t before = ShimDesktop_RestoreCount();
  Sys_RestoreDisplay();
  EXPECT_EQ(ShimDesktop_RestoreCount(), before + 1);
  EXPECT_FALSE(ShimWnd_IsVisible(window));
  EXPECT_FALSE(ShimWnd_IsVisible(untitled));
  EXPECT_TRUE(ShimWnd_IsVisible(foreign));
  uint16_t ramp[3][256];
  ASSERT_TRUE(ShimDesktop_GetGammaRamp(ramp));
  EXPECT_EQ(ramp[0][0], 0);
  // A linear ramp scales the 8-bit index by 257 to fill 16 bits: 128 gives 32896 and 255 gives
  // 65535. One entry is sampled per channel.
  EXPECT_EQ(ramp[1][128], 128 * 257);
  EXPECT_EQ(ramp[2][255], 65535);
}

TEST_F(SysWindow, CheckOSVersionClearsTheQuitRequestAndStartsInput) {
  // The request is raised first so that its clearing can be seen.
  Sys_RequestQuit();
  Sys_CheckOSVersion();
  EXPECT_FALSE(Sys_IsQuitRequested());
  EXPECT_TRUE(fakes::hasCall("IN_Init"));
}

}  // namespace
