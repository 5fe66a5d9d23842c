// The headless window manager: classes, windows, the queue.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/window.h"

namespace {

// Exercises the headless window manager through its window class, window, message queue and metric
// calls. The fixture clears the manager's state around each test and registers one class, whose
// procedure logs the messages it receives in a shared list. Creating and destroying a window reach
// that procedure directly, while posted messages sit in the queue until they are peeked and then
// dispatched. The list therefore shows what was delivered, not what was posted.
std::vector<uint32_t> g_seen;
// Returning wParam + 1 lets a test see that dispatch passed wParam in and handed the result back:
// a posted 1 comes out as 2.
intptr_t recordingProc(ShimWindow*, uint32_t message, uintptr_t wParam, intptr_t) {
  g_seen.push_back(message);
  return static_cast<intptr_t>(wParam) + 1;
}

class ShimWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must precede the registration: a "test" class left from an earlier test would make it fail
    // as a duplicate.
    ShimWnd_ResetForTest();
    g_seen.clear();
    const ShimWndClass cls{"test", recordingProc, 0, 0};
    ASSERT_TRUE(ShimWnd_RegisterClass(&cls));
  }
  void TearDown() override {
    // Done here so that a test stopped early by a failed ASSERT does not leave the virtual clock
    // to the next one.
    ShimClock_UninstallVirtual();
    ShimWnd_ResetForTest();
  }
};

TEST_F(ShimWindows, ClassesRegisterOnceAndCanFail) {
  const ShimWndClass again{"test", recordingProc, 0, 0};
  EXPECT_FALSE(ShimWnd_RegisterClass(&again));
  // The forced failure covers one call and leaves no entry behind, so the same class registers on
  // the second try.
  ShimWnd_FailNextRegister();
  const ShimWndClass other{"other", nullptr, 0, 0};
  EXPECT_FALSE(ShimWnd_RegisterClass(&other));
  EXPECT_TRUE(ShimWnd_RegisterClass(&other));
  EXPECT_EQ(ShimWnd_Create("nope", "", 0, 0, 0, 1, 1), nullptr);
}

TEST_F(ShimWindows, CreateAndDestroySendTheirMessages) {
  ShimWindow* w = ShimWnd_Create("test", "title", 7, 1, 2, 3, 4);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(ShimWnd_GetTitle(w), "title");
  EXPECT_STREQ(ShimWnd_GetClassName(w), "test");
  EXPECT_FALSE(ShimWnd_IsVisible(w));
  ShimWnd_Show(w, SHIM_SW_SHOW);
  EXPECT_TRUE(ShimWnd_IsVisible(w));
  EXPECT_EQ(ShimWnd_GetActive(), w);
  ShimWnd_Show(w, SHIM_SW_MINIMIZE);
  EXPECT_TRUE(ShimWnd_IsMinimized(w));
  // Never peeked, so this message must not show up in the procedure's log.
  ShimWnd_Post(w, SHIM_WM_CHAR, 'a', 0);
  ShimWnd_Destroy(w);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{SHIM_WM_CREATE, SHIM_WM_DESTROY}));
  EXPECT_FALSE(ShimWnd_IsWindow(w));
  EXPECT_EQ(ShimWnd_QueueLength(), 0);  // its queued message went with it
}

TEST_F(ShimWindows, QueueKeepsOrderAndTimeAcrossThreads) {
  ShimClock_InstallVirtual(400);
  ShimWindow* w = ShimWnd_Create("test", "", 0, 0, 0, 1, 1);
  g_seen.clear();
  ShimWnd_Post(w, SHIM_WM_KEYDOWN, 1, 0);
  ShimClock_AdvanceMs(3);
  // Joining before the quit is posted fixes the queue order as key down, key up, quit.
  std::thread([w] { ShimWnd_Post(w, SHIM_WM_KEYUP, 2, 0); }).join();
  ShimWnd_PostQuit(0);
  ShimMsg m;
  ASSERT_TRUE(ShimWnd_Peek(&m));
  // Both peeks come after the clock moved to 403, so a stamp of 400 proves that time is taken at
  // posting.
  EXPECT_EQ(m.time, 400u);
  EXPECT_EQ(ShimWnd_Dispatch(&m), 2);
  ASSERT_TRUE(ShimWnd_Peek(&m));
  EXPECT_EQ(m.time, 403u);
  EXPECT_EQ(m.message, SHIM_WM_KEYUP);
  ASSERT_TRUE(ShimWnd_Peek(&m));
  EXPECT_EQ(m.message, SHIM_WM_QUIT);
  EXPECT_EQ(m.window, nullptr);
  EXPECT_FALSE(ShimWnd_Peek(&m));
}

TEST_F(ShimWindows, RegisteredMessagesAndKeyCharacters) {
  const uint32_t a = ShimWnd_RegisterMessage("MSWHEEL_ROLLMSG");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(ShimWnd_RegisterMessage("MSWHEEL_ROLLMSG"), a);
  EXPECT_NE(ShimWnd_RegisterMessage("other"), a);
  EXPECT_EQ(ShimWnd_VirtualKeyToChar('A'), static_cast<uint32_t>('A'));
  EXPECT_EQ(ShimWnd_VirtualKeyToChar(0x67), static_cast<uint32_t>('7'));
  EXPECT_EQ(ShimWnd_VirtualKeyToChar(0xBF), static_cast<uint32_t>('/'));
  EXPECT_EQ(ShimWnd_VirtualKeyToChar(0x91), 0u);
  ShimWnd_SetVirtualKeyCharForTest(0xBF, 223);
  EXPECT_EQ(ShimWnd_VirtualKeyToChar(0xBF), 223u);
}

TEST_F(ShimWindows, SystemMetricsFollowTheDesktopUntilATestSetsThem) {
  ShimDesktop_SetSizeForTest(2560, 1440);
  EXPECT_EQ(ShimWnd_GetSystemMetrics(SHIM_SM_CXVIRTUALSCREEN), 2560);
  EXPECT_EQ(ShimWnd_GetSystemMetrics(SHIM_SM_CYVIRTUALSCREEN), 1440);
  EXPECT_EQ(ShimWnd_GetSystemMetrics(SHIM_SM_REMOTESESSION), 0);
  ShimWnd_SetSystemMetricForTest(SHIM_SM_CXVIRTUALSCREEN, 3840);
  ShimWnd_SetSystemMetricForTest(SHIM_SM_REMOTESESSION, 1);
  EXPECT_EQ(ShimWnd_GetSystemMetrics(SHIM_SM_CXVIRTUALSCREEN), 3840);
  EXPECT_EQ(ShimWnd_GetSystemMetrics(SHIM_SM_REMOTESESSION), 1);
  ShimWnd_ResetForTest();
  // The reset drops the overrides and the 2560 desktop width alike; otherwise this would read 3840
  // or 2560.
  EXPECT_EQ(ShimWnd_GetSystemMetrics(SHIM_SM_CXVIRTUALSCREEN), 1920);
  EXPECT_EQ(ShimWnd_GetSystemMetrics(SHIM_SM_REMOTESESSION), 0);
}

TEST_F(ShimWindows, AdjustWindowRectAddsTheFrameOfACaptionOnly) {
  int32_t popup[4] = {0, 0, 1280, 720};
  ShimWnd_AdjustWindowRect(popup, SHIM_WS_POPUP | SHIM_WS_VISIBLE);
  EXPECT_EQ(popup[0], 0);
  EXPECT_EQ(popup[2], 1280);
  int32_t framed[4] = {0, 0, 1280, 720};
  ShimWnd_AdjustWindowRect(framed, SHIM_WS_CAPTION | SHIM_WS_SYSMENU);
  // Edges are left, top, right, bottom. The frame pushes each one outward and the caption raises
  // only the top, so height grows by two frames plus a caption.
  EXPECT_EQ(framed[0], -SHIM_WND_FRAME_SIZE);
  EXPECT_EQ(framed[1], -SHIM_WND_FRAME_SIZE - SHIM_WND_CAPTION_SIZE);
  EXPECT_EQ(framed[2], 1280 + SHIM_WND_FRAME_SIZE);
  EXPECT_EQ(framed[3], 720 + SHIM_WND_FRAME_SIZE);
}

}  // namespace
