// Mouse buttons: only the buttons whose state changed become key events,
// stamped with the time of the window message being handled.
#include "client/cl_mouse.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/cl_public.h"
#include "core/com_events.h"
#include "platform/win/sys_threads.h"

namespace {

struct Key {
  int32_t key;
  int32_t down;
  bool operator==(const Key&) const = default;
};

class MouseButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_ClearEvents();
    IN_ClearMouseButtons();
    Sys_SetInputMessageTime(1234);
  }
  void TearDown() override {
    Sys_ClearEvents();
    IN_ClearMouseButtons();
    Sys_SetInputMessageTime(0);
  }
  static std::vector<Key> events(int32_t state) {
    IN_MouseEvent(state);
    std::vector<Key> out;
    SysEvent e;
    while (Sys_TakeQueuedEvent(&e)) {
      EXPECT_EQ(e.type, SE_KEY);
      EXPECT_EQ(e.time, 1234u);
      out.push_back({e.value, e.value2});
    }
    return out;
  }
};

TEST_F(MouseButtons, OnlyChangedButtonsBecomeKeyEvents) {
  struct Case {
    int32_t state;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {1, {{K_MOUSE1, 1}}},                       // left down
      {1 | 4, {{K_MOUSE1 + 2, 1}}},               // middle joins; left unchanged
      {4 | 16, {{K_MOUSE1, 0}, {K_MOUSE1 + 4, 1}}},  // left up, last extra down
      {4 | 16, {}},                               // no change
      {4 | 16 | 32, {}},                          // past the five buttons
      {0, {{K_MOUSE1 + 2, 0}, {K_MOUSE1 + 4, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(events(c.state), c.keys) << "state " << c.state;
    EXPECT_EQ(IN_GetMouseButtons(), c.state);
  }
}

TEST_F(MouseButtons, ClearedStateQueuesEveryButtonDownAgain) {
  EXPECT_EQ(events(1 | 2).size(), 2u);
  IN_ClearMouseButtons();
  EXPECT_EQ(events(1 | 2), (std::vector<Key>{{K_MOUSE1, 1}, {K_MOUSE1 + 1, 1}}));
}

}  // namespace
