// The builtin library's notifies to entities: a button the scripts asked
// for wakes the thread waiting on the entity, nothing reaches a VM that is
// down, and the quit's state release takes the button hook away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "game/builtins/scr_builtins_public.h"
#include "game/builtins/scr_const_strings.h"
#include "script/scr_asm_fixture.h"

namespace {

// The tests here park one script thread on entity 1, waiting for "ping", and then try to wake it
// by a direct notify or a button press. A thread that wakes passes "woken" to builtin 1, which
// shows up in the log as "string woken"; a thread still waiting leaves the log empty. Notified
// threads get their turn in Scr_RunCurrentThreads, so the tests call it before they expect the
// wake-up.
constexpr const char* WAITER = R"(
func waitPing
  CheckArgumentCount
  PushString "ping"
  PushSelf
  WaitForNotify
  PushString "woken"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";

class BuiltinNotifyTest : public ScrAsmTest {
 protected:
  void SetUp() override {
    ScrAsmTest::SetUp();
    load(WAITER);
    // The thread runs up to its WaitForNotify here, and giving back the returned handle does not
    // end the wait.
    Scr_FreeThread(Scr_ExecEntThreadNum(1, SCR_CLASS_ENTITY, fn("waitPing"), 0));
    ping_ = ScrString_Intern("ping", 0);
    strings_.push_back(ping_);
  }
  void TearDown() override {
    Cmd_ClearButtonNotifies();
    Cmd_SetButtonNotifyHooks({});
    ScrAsmTest::TearDown();
  }
  static void pressButton(int32_t entityNum, const char* command) {
    // The command travels as its index in the second token, "n <index>", so the string must stay
    // tokenized until the notify call returns.
    const std::string text = "n " + std::to_string(Key_GetCommandIndex(command));
    SV_Cmd_TokenizeString(text.c_str());
    Cmd_NotifyButtonCommand(entityNum);
    SV_Cmd_EndTokenizedString();
  }
  ScrString ping_ = 0;
};

TEST_F(BuiltinNotifyTest, ANotifyWakesTheThreadWaitingOnThatEntity) {
  // The same string on entity 2 must leave the thread waiting, or the notify to entity 1 below
  // would have nothing to wake.
  Scr_NotifyEntityNum(2, ping_);
  Scr_RunCurrentThreads();
  EXPECT_TRUE(log().empty()) << "another entity";
  Scr_NotifyEntityNum(1, ping_);
  Scr_RunCurrentThreads();
  EXPECT_EQ(log(), (std::vector<std::string>{"string woken"}));
}

TEST_F(BuiltinNotifyTest, AButtonTheScriptsAskedForNotifiesThroughTheInstalledHook) {
  Scr_InitConstStrings();
  Cmd_AddButtonNotify(1, "+attack", "ping");
  pressButton(1, "+attack");
  Scr_RunCurrentThreads();
  EXPECT_EQ(log(), (std::vector<std::string>{"string woken"}));
  ScrString_ReleaseUser(SCR_USER_CONST);
}

TEST_F(BuiltinNotifyTest, AfterTheStateIsFreedAButtonReachesNoScript) {
  Scr_InitConstStrings();
  Cmd_AddButtonNotify(1, "+attack", "ping");
  // The button is registered before the release, so the empty log comes from the release and not
  // from a missing request.
  Scr_FreeBuiltinState();
  pressButton(1, "+attack");
  Scr_RunCurrentThreads();
  EXPECT_TRUE(log().empty());
  ScrString_ReleaseUser(SCR_USER_CONST);
}

TEST_F(BuiltinNotifyTest, WithTheVariableSystemDownNothingIsSent) {
  Scr_FreeGameVariables();
  ASSERT_FALSE(Scr_IsSystemActive());
  Scr_NotifyEntityNum(1, ping_);
  EXPECT_TRUE(log().empty());
}

}  // namespace
