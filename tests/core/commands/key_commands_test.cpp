// The key command table and the button-notification list.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/memory/memfile.h"
#include "core/text/error_capture.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

// The hook lambdas in SetUp capture nothing, so what they observe lands in these two
// namespace-scope variables. SetUp resets both, which keeps one test's notifications and errors
// out of the next.
std::vector<std::pair<int32_t, std::string>> g_notified;
int32_t g_scriptErrors;

class KeyCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Sys_InitMainThread(); }
  void SetUp() override {
    ScrString_Init();
    // The list outlives a fixture, so it is emptied on both sides of every test; the count and
    // order checks rely on starting from nothing.
    Cmd_ClearButtonNotifies();
    g_notified.clear();
    g_scriptErrors = 0;
    ButtonNotifyHooks hooks{};
    // The notification arrives as a string id. Its text is copied here, so the record stays
    // readable after the list drops its reference.
    hooks.notifyEntityNum = [](int32_t entityNum, uint32_t notify) {
      g_notified.emplace_back(entityNum, ScrString_GetText(notify));
    };
    hooks.scriptError = [](const char*) { ++g_scriptErrors; };
    Cmd_SetButtonNotifyHooks(hooks);
  }
  void TearDown() override {
    Cmd_ClearButtonNotifies();
    Cmd_SetButtonNotifyHooks({});
  }
  // Cmd_NotifyButtonCommand receives only the entity; the command index travels in the tokenized
  // string. "n 1" therefore has to be tokenized before the call and released after it.
  static void sendButton(int32_t entityNum, const char* command) {
    SV_Cmd_TokenizeString(command);
    Cmd_NotifyButtonCommand(entityNum);
    SV_Cmd_EndTokenizedString();
  }
  // Flattens each entry to "entity:command:notify", such as "1:+attack:a", in list order, so one
  // comparison covers both contents and order.
  static std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Cmd_GetButtonNotifyCount(); ++i) {
      const ButtonNotifyInfo e = Cmd_GetButtonNotify(i);
      out.push_back(std::to_string(e.entityNum) + ":" + Key_GetCommandName(e.command) + ":" +
                    ScrString_GetText(e.notify));
    }
    return out;
  }
};

TEST_F(KeyCommandsTest, CommandTableNumbering) {
  EXPECT_EQ(Key_GetCommandIndex("+attack"), 1);
  EXPECT_EQ(Key_GetCommandIndex("+ATTACK"), 1);
  EXPECT_EQ(Key_GetCommandIndex("-attack"), 2);
  // Index 0 is shared by the empty name and by names not found, so real commands start at 1.
  EXPECT_EQ(Key_GetCommandIndex(""), 0);
  EXPECT_EQ(Key_GetCommandIndex("+nothing"), 0);
  EXPECT_EQ(Key_GetCommandIndex("+actionslot 1"), 15);
  EXPECT_EQ(Key_GetCommandIndex("togglemenu"), 87);
  EXPECT_EQ(Key_GetCommandIndex("Vote Yes"), 99);
  EXPECT_EQ(Key_GetCommandIndex("skip"), KEY_COMMAND_COUNT - 1);
  EXPECT_STREQ(Key_GetCommandName(0), "");
  EXPECT_STREQ(Key_GetCommandName(KEY_COMMAND_COUNT), "");
  // Every name is distinct, so each index reads back.
  for (int32_t i = 1; i < KEY_COMMAND_COUNT; ++i) EXPECT_EQ(Key_GetCommandIndex(Key_GetCommandName(i)), i);
}

TEST_F(KeyCommandsTest, AddingTheSameNotificationTwiceKeepsOne) {
  Cmd_AddButtonNotify(-1, "+attack", "fire");
  // Lookup ignores case, so both spellings resolve to index 1 and the second add is a duplicate.
  // It must not keep a second string reference either.
  Cmd_AddButtonNotify(-1, "+ATTACK", "fire");
  EXPECT_EQ(Cmd_GetButtonNotifyCount(), 1);
  EXPECT_EQ(ScrString_GetRefCount(ScrString_Find("fire")), 1u);
  Cmd_AddButtonNotify(-1, "+unknown", "x");
  EXPECT_EQ(Cmd_GetButtonNotifyCount(), 1);
}

TEST_F(KeyCommandsTest, FullListRaisesAScriptError) {
  // Entity and string differ on each pass, so no add is folded away as a duplicate and the list
  // fills exactly.
  for (int32_t i = 0; i < MAX_BUTTON_NOTIFIES; ++i)
    Cmd_AddButtonNotify(i, "+melee", ("n" + std::to_string(i)).c_str());
  EXPECT_EQ(Cmd_GetButtonNotifyCount(), MAX_BUTTON_NOTIFIES);
  Cmd_AddButtonNotify(100, "+melee", "extra");
  EXPECT_EQ(Cmd_GetButtonNotifyCount(), MAX_BUTTON_NOTIFIES);
  EXPECT_EQ(g_scriptErrors, 1);
  // A refused add must not leave its string behind in the string table.
  EXPECT_EQ(ScrString_Find("extra"), 0u);
}

TEST_F(KeyCommandsTest, NotificationsReachTheRightEntities) {
  Cmd_AddButtonNotify(-1, "+attack", "fire_any");
  Cmd_AddButtonNotify(5, "+attack", "fire_five");
  Cmd_AddButtonNotify(5, "+melee", "melee_five");
  // 1 is the index of "+attack". The entry for -1 matches any entity, and the hook is given the
  // entity that pressed, 5, not -1.
  sendButton(5, "n 1");
  EXPECT_EQ(g_notified, (std::vector<std::pair<int32_t, std::string>>{{5, "fire_any"}, {5, "fire_five"}}));
  g_notified.clear();
  sendButton(7, "n 1");
  EXPECT_EQ(g_notified, (std::vector<std::pair<int32_t, std::string>>{{7, "fire_any"}}));
  g_notified.clear();
  // A missing index, the reserved 0, and 50, a table index that no entry here uses, all notify
  // nobody.
  sendButton(5, "n");
  sendButton(5, "n 0");
  sendButton(5, "n 50");
  EXPECT_TRUE(g_notified.empty());
}

TEST_F(KeyCommandsTest, RemovingKeepsTheOrderOfTheRest) {
  Cmd_AddButtonNotify(1, "+attack", "a");
  Cmd_AddButtonNotify(1, "+melee", "b");
  Cmd_AddButtonNotify(1, "+frag", "c");
  Cmd_RemoveButtonNotify(1, "+melee", "b");
  EXPECT_EQ(entries(), (std::vector<std::string>{"1:+attack:a", "1:+frag:c"}));
  // The list held the only reference to "b", so removing the entry frees the string.
  EXPECT_EQ(ScrString_Find("b"), 0u);
  Cmd_RemoveButtonNotify(2, "+attack", "a");  // another entity: nothing
  Cmd_RemoveButtonNotify(1, "+attack", "zzz");
  EXPECT_EQ(Cmd_GetButtonNotifyCount(), 2);
  EXPECT_EQ(ScrString_Find("zzz"), 0u);
}

TEST_F(KeyCommandsTest, ClearDropsEveryReference) {
  Cmd_AddButtonNotify(-1, "+attack", "gone");
  Cmd_AddButtonNotify(3, "+reload", "gone_too");
  Cmd_ResetState();
  EXPECT_EQ(Cmd_GetButtonNotifyCount(), 0);
  EXPECT_EQ(ScrString_Find("gone"), 0u);
  EXPECT_EQ(ScrString_Find("gone_too"), 0u);
}

TEST_F(KeyCommandsTest, SaveAndLoadRestoreTheList) {
  Cmd_AddButtonNotify(-1, "+attack", "fire");
  Cmd_AddButtonNotify(4, "+activate", "use_pressed");
  uint8_t buffer[4096];
  MemFile file{};
  MemFile_InitForWriting(&file, sizeof(buffer), buffer, true, false);
  Cmd_SaveButtonNotifies(&file);
  MemFile_StartSegment(&file, -1);

  // Emptying the list first frees the strings too, so the load has to recreate them from the
  // buffer's text.
  Cmd_ClearButtonNotifies();
  EXPECT_EQ(ScrString_Find("fire"), 0u);
  MemFile_InitForReading(&file, file.size, buffer, false);
  Cmd_LoadButtonNotifies(&file);
  MemFile_MoveToSegment(&file, -1);
  EXPECT_EQ(entries(), (std::vector<std::string>{"-1:+attack:fire", "4:+activate:use_pressed"}));
  EXPECT_EQ(ScrString_GetRefCount(ScrString_Find("fire")), 1u);
  // 69 is the index of "+activate", so the restored entry for entity 4 fires while the "+attack"
  // entry stays silent.
  sendButton(4, "n 69");
  EXPECT_EQ(g_notified, (std::vector<std::pair<int32_t, std::string>>{{4, "use_pressed"}}));
}

TEST_F(KeyCommandsTest, LoadRefusesACountBeyondTheList) {
  uint8_t buffer[256];
  MemFile file{};
  MemFile_InitForWriting(&file, sizeof(buffer), buffer, true, false);
  // Only the count is written, one above the limit with no entries behind it, so the load must
  // raise its error from the count alone and leave the list empty.
  const int32_t count = MAX_BUTTON_NOTIFIES + 1;
  MemFile_WriteData(&file, sizeof(count), &count);
  MemFile_StartSegment(&file, -1);
  MemFile_InitForReading(&file, file.size, buffer, false);
  auto error = CaptureComError([&] { Cmd_LoadButtonNotifies(&file); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ERR_DROP);
  EXPECT_EQ(Cmd_GetButtonNotifyCount(), 0);
}

}  // namespace
