// Mouse input: the cursor taken by the game (hidden, confined, re-centred)
// and given back to the desktop, its movement as view turning or as the
// menus' pointer, the window's activation and the input step's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/cl_cmd_queue.h"
#include "client/cl_gamepad.h"
#include "client/cl_mouse.h"
#include "client/cl_parse.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_scrplace.h"
#include "core/com_dvars.h"
#include "core/com_events.h"
#include "core/dvars/dvar.h"
#include "platform/shim/win32/cursor.h"
#include "platform/shim/win32/window.h"
#include "platform/shim/xinput/pad.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "script/scr_stringlist.h"

namespace {

// Pointer moves as the menu hooks received them, "ui x y" or "lui x y"; the prefix shows which of
// the two menus was called.
std::vector<std::string> g_pointer;

// Runs the mouse code on a shim window, cursor and pad. SetUp builds the window, display size and
// recording hooks but does not start the input layer, so a test can first place the cursor or
// register dvars and then call start(). TearDown takes the hooks off again and resets the shims,
// so nothing carries over to the next test.
class MouseInput : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    Com_RegisterDvars();
    displayMode = Dvar_RegisterInt("r_displayMode", 2, 0, 2, 0);
    ShimWnd_ResetForTest();
    ShimCursor_ResetForTest();
    Sys_ResetWindowForTest();
    Sys_RegisterWindowClass();
    // The class has to be registered before this. The window's place gives the numbers used below:
    // its centre is (100 + 320, 50 + 180) = (420, 230), its right edge is 100 + 640 = 740, and it
    // is half the 1280 x 720 display in both directions.
    window = ShimWnd_Create(MAIN_WINDOW_CLASS, "game", 0, 100, 50, 640, 360);
    ASSERT_EQ(Sys_GetMainWindow(), window);
    ShimWnd_Show(window, SHIM_SW_SHOW);
    ShimWnd_SetFocus(window);
    *CL_GetDisplayConfig() = {1280, 720, 1280.0f / 720.0f, 1.0f};
    Key_ResetRouting();
    CL_ClearClientActive(0);
    IN_ResetMouseForTest();
    g_pointer.clear();
    ClUiHooks hooks{};
    hooks.uiMouseEvent = [](int32_t, int32_t x, int32_t y) {
      g_pointer.push_back("ui " + std::to_string(x) + " " + std::to_string(y));
    };
    CL_SetUiHooks(&hooks);
    ClLuiHooks lui{};
    lui.luiMouseMoveEvent = [](int32_t, int32_t x, int32_t y) {
      g_pointer.push_back("lui " + std::to_string(x) + " " + std::to_string(y));
    };
    CL_SetLuiHooks(&lui);
    Sys_ClearEvents();
  }
  void TearDown() override {
    CL_SetUiHooks(nullptr);
    CL_SetLuiHooks(nullptr);
    IN_ResetMouseForTest();
    *CL_GetDisplayConfig() = {};
    ShimWnd_ResetForTest();
    ShimCursor_ResetForTest();
    Sys_ClearEvents();
    Dvar_Shutdown();
  }
  // The start-up and the window's activation.
  void start() {
    // Initialising comes before activating: IN_Activate takes the mouse only if the start-up left
    // it enabled and the window has the focus.
    IN_Init();
    IN_Activate(1);
  }
  static void moveCursorBy(int32_t dx, int32_t dy) {
    int32_t x, y;
    ShimCursor_GetPos(&x, &y);
    ShimCursor_SetPos(x + dx, y + dy);
  }
  static int32_t accumulatedX() {
    const ClientActive* ca = CL_GetClientActive(0);
    // The movement is kept in more than one slot, and mouseIndex picks the one being filled.
    // Frames add to it, so a test sees the sum since the client was cleared.
    return ca->mouseDx[ca->mouseIndex];
  }
  static int32_t accumulatedY() {
    const ClientActive* ca = CL_GetClientActive(0);
    return ca->mouseDy[ca->mouseIndex];
  }
  static bool cursorAtCentre() {
    int32_t x, y;
    ShimCursor_GetPos(&x, &y);
    return x == 100 + 320 && y == 50 + 180;
  }
  ShimWindow* window = nullptr;
  dvar* displayMode = nullptr;
};

TEST_F(MouseInput, TheFirstFrameGivesNoJumpAndLaterMovesTurnAndRecentre) {
  ShimCursor_SetPos(900, 700);  // wherever the desktop left it
  start();
  EXPECT_TRUE(IN_IsMouseActive());
  ShimPad_Plug(0, true);
  ShimPad_SetState(0, ShimPadState{SHIM_PAD_A, 0, 0, 0, 0, 0, 0});
  IN_Frame();
  EXPECT_EQ(Gamepad_GetState(0)->buttons, SHIM_PAD_A) << "the pad is read with the focus";
  ShimPad_Reset();
  EXPECT_EQ(accumulatedX(), 0) << "no delta from an unknown position";
  EXPECT_TRUE(cursorAtCentre()) << "the first read re-centres";
  EXPECT_EQ(ShimCursor_GetShowCount(), -1) << "hidden while playing";
  ShimRect clip{};
  ASSERT_TRUE(ShimCursor_GetClip(&clip));
  EXPECT_EQ(clip.left, 100);
  EXPECT_EQ(clip.right, 740);
  moveCursorBy(12, -5);
  IN_Frame();
  EXPECT_EQ(accumulatedX(), 12);
  EXPECT_EQ(accumulatedY(), -5);
  EXPECT_TRUE(cursorAtCentre());
  IN_Frame();
  EXPECT_EQ(accumulatedX(), 12) << "no movement, nothing added";
}

TEST_F(MouseInput, WhilePausedTheCursorIsRecentredButTheViewDoesNotTurn) {
  Dvar_SetBoolByName("sv_running", true);
  Dvar_SetInt(com_dvars.cl_paused, 1);
  start();
  IN_Frame();
  // The cursor is pulled back even though the movement is thrown away, so these 30 pixels cannot
  // turn up as a jump when the pause ends.
  moveCursorBy(30, 30);
  IN_Frame();
  EXPECT_EQ(accumulatedX(), 0);
  EXPECT_TRUE(cursorAtCentre());
}

TEST_F(MouseInput, MenusGetThePointerInScreenPixels) {
  struct Case {
    uint32_t catchers;
    const char* expected;
    int32_t showCount;
  };
  const Case cases[] = {
      // The window is half the display's size: client (20, 10) is (40, 20).
      {KEYCATCH_UI, "ui 40 20", 0},
      {KEYCATCH_LUI, "lui 40 20", -1},
  };
  for (const Case& c : cases) {
    g_pointer.clear();
    // The mouse, cursor, key routing and client state are reset for each row, because the catcher
    // and show count of the previous row would otherwise decide this one.
    IN_ResetMouseForTest();
    ShimCursor_ResetForTest();
    Key_ResetRouting();
    CL_ClearClientActive(0);
    Key_SetCatcher(0, c.catchers);
    start();
    ShimCursor_SetPos(120, 60);
    IN_Frame();
    // The cursor stays where it is for a second frame, which would expose any pull towards the
    // centre after the first read.
    moveCursorBy(0, 0);
    IN_Frame();
    ASSERT_FALSE(g_pointer.empty());
    EXPECT_EQ(g_pointer.back(), c.expected);
    EXPECT_EQ(accumulatedX(), 0);
    int32_t x, y;
    ShimCursor_GetPos(&x, &y);
    EXPECT_EQ(x, 120) << "a pointer is never re-centred";
    EXPECT_FALSE(ShimCursor_GetClip(nullptr)) << "nor confined";
    EXPECT_EQ(ShimCursor_GetShowCount(), c.showCount);
  }
}

TEST_F(MouseInput, TheConsoleShowsTheCursorOnlyInAFramedWindow) {
  struct Case {
    int32_t mode;
    int32_t showCount;
  };
  for (const Case& c : {Case{2, 0}, Case{1, -1}}) {
    ShimCursor_ResetForTest();
    // Starting from a hidden cursor at -1 shows the difference: mode 2 raises the count to 0,
    // while mode 1 leaves it at -1. The event is refused in both modes.
    ShimCursor_Show(false);
    Dvar_SetInt(displayMode, c.mode);
    Key_SetCatcher(0, KEYCATCH_CONSOLE);
    EXPECT_FALSE(CL_MouseEvent(1, 1, 4, 4));
    EXPECT_EQ(ShimCursor_GetShowCount(), c.showCount) << c.mode;
  }
}

TEST_F(MouseInput, AWindowWithoutASizeKeepsThePointerUnscaledAndNeverDividesByZero) {
  Key_SetCatcher(0, KEYCATCH_UI);
  start();
  // Scaling divides by the client size, which is 0 here. The pointer is then passed on in client
  // pixels: (130 - 100, 70 - 50) = (30, 20).
  ShimWnd_Move(window, 100, 50, 0, 0);  // not sized yet
  ShimCursor_SetPos(130, 70);
  IN_Frame();
  ASSERT_FALSE(g_pointer.empty());
  EXPECT_EQ(g_pointer.back(), "ui 30 20");
}

TEST_F(MouseInput, LosingFocusGivesTheCursorBackAndTheBackgroundIsNotRead) {
  start();
  IN_Frame();
  EXPECT_EQ(ShimCursor_GetShowCount(), -1);
  // Deactivating has to undo both holds on the cursor, the hidden state and the clip, or the
  // desktop would be left with a hidden or confined cursor.
  IN_Activate(0);
  EXPECT_FALSE(IN_IsMouseActive());
  EXPECT_EQ(ShimCursor_GetShowCount(), 0);
  EXPECT_FALSE(ShimCursor_GetClip(nullptr));
  moveCursorBy(50, 0);
  IN_Frame();
  EXPECT_EQ(accumulatedX(), 0);
  // Another window in front: the mouse is not taken.
  const ShimWndClass otherClass{"other", nullptr, 0, 0};
  ASSERT_TRUE(ShimWnd_RegisterClass(&otherClass));
  ShimWindow* other = ShimWnd_Create("other", "other", 0, 0, 0, 10, 10);
  ShimWnd_SetFocus(other);
  // The activation call alone is not enough: the focus is checked too, so the same call fails here
  // and succeeds once the focus is back on the game's window.
  IN_Activate(1);
  EXPECT_FALSE(IN_IsMouseActive());
  ShimWnd_SetFocus(window);
  IN_Activate(1);
  EXPECT_TRUE(IN_IsMouseActive());
  IN_ShutdownMouse();
  EXPECT_FALSE(IN_IsMouseActive());
  EXPECT_EQ(ShimCursor_GetShowCount(), 0);
}

TEST_F(MouseInput, WithoutTheMouseAtStartUpTheInputStepReadsNothing) {
  // This has to precede start(), since IN_Init looks at the dvar to decide whether the mouse is
  // used at all.
  Dvar_RegisterBool("in_mouse", false, 3);
  start();
  EXPECT_FALSE(IN_IsMouseActive());
  ShimPad_Plug(0, true);
  ShimPad_SetState(0, ShimPadState{SHIM_PAD_A, 0, 0, 0, 0, 0, 0});
  IN_Frame();
  moveCursorBy(10, 10);
  IN_Frame();
  EXPECT_EQ(accumulatedX(), 0);
  EXPECT_EQ(Gamepad_GetState(0)->buttons, 0) << "nor the pad";
  ShimPad_Reset();
  IN_MouseButtons(1);
  SysEvent e;
  EXPECT_FALSE(Sys_TakeQueuedEvent(&e)) << "no buttons either";
}

TEST_F(MouseInput, WithTheGamepadEnabledTheMouseMovesThePointerButNotTheView) {
  GamerProfile_GetForController(0)->gpadEnabled = 1;
  start();
  IN_Frame();
  moveCursorBy(40, 0);
  IN_Frame();
  // Both start at 1 so that the zeros below prove the call wrote them.
  float x = 1, y = 1;
  CL_GetMouseMovement(CL_GetClientActive(0), &x, &y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  Key_SetCatcher(0, KEYCATCH_UI);
  // The frame before put the cursor back at the centre, client (320, 180). Moving by (-20, 10)
  // gives (300, 190), and doubling for the display gives (600, 380).
  moveCursorBy(-20, 10);
  IN_Frame();
  ASSERT_FALSE(g_pointer.empty());
  EXPECT_EQ(g_pointer.back(), "ui 600 380") << "client (300, 190) on the 1280 x 720 screen";
  // SetUp and TearDown leave the profile alone, so the flag is put back by hand for the tests that
  // follow.
  GamerProfile_GetForController(0)->gpadEnabled = 0;
}

TEST_F(MouseInput, ClickToContinuePostsALeftClickEveryFrame) {
  Dvar_RegisterBool("ClickToContinue", true, 0);
  // Creating, showing and focusing the window may have queued messages; they are dropped so that
  // the count covers the two frames only. start() is not called, so the click does not depend on
  // the mouse being taken.
  ShimWnd_ClearQueue();
  IN_Frame();
  IN_Frame();
  int32_t clicks = 0;
  ShimMsg msg;
  while (ShimWnd_Peek(&msg)) clicks += msg.message == SHIM_WM_LBUTTONDOWN && msg.wParam == SHIM_MK_LBUTTON;
  EXPECT_EQ(clicks, 2);
}

// The input step remembers that the dvar is missing: it must still find it
// once a configuration makes it, and after a restart of the dvars that
// leaves the registry at the very size it had at the miss.
TEST_F(MouseInput, AMissingClickToContinueIsFoundOnceMadeAndAfterTheDvarsRestart) {
  auto clicksOfOneFrame = [] {
    ShimWnd_ClearQueue();
    IN_Frame();
    int32_t clicks = 0;
    ShimMsg msg;
    while (ShimWnd_Peek(&msg)) clicks += msg.message == SHIM_WM_LBUTTONDOWN && msg.wParam == SHIM_MK_LBUTTON;
    return clicks;
  };
  Dvar_RegisterBool("in_mouse", true, 0);
  EXPECT_EQ(clicksOfOneFrame(), 0);
  EXPECT_EQ(clicksOfOneFrame(), 0);
  Dvar_RegisterBool("ClickToContinue", true, 0);
  EXPECT_EQ(clicksOfOneFrame(), 1);

  auto restart = [] {
    Dvar_Shutdown();
    Dvar_Init();
    Com_RegisterDvars();
    Dvar_RegisterBool("in_mouse", true, 0);
  };
  restart();
  // This dvar makes the registry one larger than restart() leaves it. After the second restart
  // "ClickToContinue" fills that one place, so the count is the same at the miss and at the hit,
  // and a remembered miss checked against the count alone would wrongly stand.
  Dvar_RegisterInt("r_displayMode", 2, 0, 2, 0);
  const int32_t size = Dvar_GetCount();
  EXPECT_EQ(clicksOfOneFrame(), 0);
  restart();
  Dvar_RegisterBool("ClickToContinue", true, 0);  // in r_displayMode's place
  ASSERT_EQ(Dvar_GetCount(), size);
  EXPECT_EQ(clicksOfOneFrame(), 1);
}

TEST_F(MouseInput, ShowingTheCursorSettlesTheCounterExactly) {
  // The system's show count moves by one for each call and the cursor is visible from 0 up.
  // Starting at 3, showing has to count down three times, and at -4 it has to count up four times,
  // to land on exactly 0; hiding then stops at -1.
  for (int32_t start : {3, 0, -4}) {
    ShimCursor_ResetForTest();
    while (ShimCursor_GetShowCount() < start) ShimCursor_Show(true);
    while (ShimCursor_GetShowCount() > start) ShimCursor_Show(false);
    IN_ShowCursor(true);
    EXPECT_EQ(ShimCursor_GetShowCount(), 0) << start;
    IN_ShowCursor(false);
    EXPECT_EQ(ShimCursor_GetShowCount(), -1) << start;
  }
}

TEST_F(MouseInput, FullScreenHoldsTheCursorOnTheWindow) {
  Dvar_SetInt(displayMode, 0);
  start();
  IN_Frame();
  ShimCursor_Clip(nullptr);  // something let it go
  // Far outside the window. The frame confines the cursor again, which pulls it to 739, the last
  // column before the edge at 740, and only then measures: 739 - 420 = 319, not 2000 - 420 = 1580.
  ShimCursor_SetPos(2000, 10);
  IN_Frame();
  ShimRect clip{};
  ASSERT_TRUE(ShimCursor_GetClip(&clip));
  EXPECT_EQ(clip.right, 740);
  EXPECT_EQ(accumulatedX(), 739 - 420) << "the move counted up to the window's edge";
}

}  // namespace
