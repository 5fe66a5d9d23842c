// The interface stand-in as the client side drives it: a menu opened and
// answered, the Lua events it sends, and the script menu's response queued
// for the server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_public.h"
#include "core/commands/cmd.h"
#include "platform/win/sys_threads.h"
#include "ui/ui_public.h"
#include "script/scr_stringlist.h"
#include "ui/ui_standin.h"

namespace {

// The client game's configstring copy, set as the server's "cs" commands
// set it.
void setConfigStrings(const std::vector<std::pair<int32_t, std::string>>& strings) {
  // Packs the commands end to end into the client's reliable copy, then runs them through the
  // client's own command code, so the configstrings arrive as they would from a server. The state
  // is cleared first, so strings of an earlier call do not mix in.
  CG_ClearServerCommandState();
  ReliableCommandQueue* copy = CG_GetReliableCopy(0);
  // A failed assertion leaves just this helper; the calling test goes on.
  ASSERT_NE(copy, nullptr);
  int32_t used = 0;
  for (const auto& [index, text] : strings) {
    const std::string command = "cs " + std::to_string(index) + " " + text;
    // The command numbered sequence + 1 takes the slot of that number, wrapped by the mask, and
    // the sequence moves on once its text is in place. With the sequence at 0 the first command
    // uses slot 1.
    copy->offsets[(copy->sequence + 1) & (SV_MAX_RELIABLE_COMMANDS - 1)] = static_cast<uint32_t>(used);
    // The terminating zero is copied too and counted in `used`: after "cs 5 ab", 7 characters, the
    // next command starts 8 further on.
    std::memcpy(copy->text + used, command.c_str(), command.size() + 1);
    used += static_cast<int32_t>(command.size()) + 1;
    ++copy->sequence;
  }
  copy->used = used;
  CG_ExecuteNewServerCommands(0);
}

std::string queuedCommands() {
  char text[4096] = {};
  Cbuf_GetText(0, text, sizeof(text));
  return text;
}

class InterfaceClientStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    // The client game's configstrings are canonical strings.
    ScrString_Init();
    Cbuf_Init();
    UI_StandInReset();
    // Cleared before it is enabled, so each test's expected list starts from its own first call.
    UI_StandInRecorder().clear();
    UI_StandInRecorder().enable(true);
  }
  void TearDown() override {
    UI_StandInRecorder().enable(false);
    CG_ClearServerCommandState();
  }
};

TEST_F(InterfaceClientStandIn, AMenuOpenSendsItsEventsAndNoMenuIsVisible) {
  LUI_OpenMenu(0, "pause_menu", true, false, false, 0);
  LUI_ActionSlotEvent(0, 2, true);
  EXPECT_TRUE(LUI_BeginEvent(0, "omnvar_update", 0));
  // The refused event must leave no trace: the one close_hud line expected below comes from
  // LUI_SendCloseHud.
  EXPECT_FALSE(LUI_BeginEvent(0, "close_hud", 0)) << "one event is built at a time";
  LUI_SetFieldString("omnvar", "ui_hud_hidden", 0);
  LUI_BeginTableField("list", 0);
  LUI_SetArrayNumber(1, 0.5, 0);
  LUI_EndTableField(0);
  LUI_EndEvent(0);
  LUI_SendCloseHud(0, true, 0);
  // These queries answer no although pause_menu was opened above, and they add no lines to the
  // recorder.
  EXPECT_FALSE(UI_IsAnyMenuVisible(0));
  EXPECT_FALSE(UI_IsMenuOpenAndVisible(0, "pause_menu"));
  EXPECT_FALSE(LUI_WantsKey(0, 'x'));
  EXPECT_FALSE(LUI_AnyActiveMenusInStack(0));
  UI_KeyEvent(0, 13, true);
  Font* font = UI_GetFontHandle(nullptr, 0);
  ASSERT_NE(font, nullptr);

  // The whole list is compared in order, so an extra, missing or swapped call fails. Opening a
  // menu is recorded as a restoreMenu event.
  const std::vector<std::string> want = {
      "LUI_Event restoreMenu name=\"pause_menu\" immediate=true replaceTop=false controller=-1",
      "LUI_Event action_slot_pressed index=2 down=true",
      "LUI_Event omnvar_update omnvar=\"ui_hud_hidden\" list={ [1]=0.5 }",
      "LUI_Event close_hud immediate=true",
      "UI_KeyEvent 0 13 1",
  };
  EXPECT_EQ(UI_StandInRecorder().lines(), want);
}

TEST_F(InterfaceClientStandIn, TheScriptMenuResponseNamesTheMenusConfigstringAndCannotAddCommands) {
  // Slots 2 and 5 differ just in case. A search for "team_select" has to stop at 2, although 5
  // matches exactly.
  setConfigStrings({{UI_SCRIPT_MENU_CONFIGSTRINGS + 0, "briefing"},
                    {UI_SCRIPT_MENU_CONFIGSTRINGS + 2, "Team_Select"},
                    {UI_SCRIPT_MENU_CONFIGSTRINGS + 5, "team_select"}});
  // In the last case the semicolon, the newline and the quote each turn into a space, which leaves
  // two spaces before the command's own newline. The text thus stays one command, and "quit" does
  // not run by itself.
  struct Case {
    const char* open;  // null: no script menu
    const char* response;
    const char* queued;
  } cases[] = {
      {"team_select", "ready", "cmd mr 2 ready\n"},  // the first match, any case
      {"briefing", "skip", "cmd mr 0 skip\n"},
      {"unknown_menu", "x", "cmd mr -1 x\n"},
      {nullptr, "x", "cmd mr -1 x\n"},
      {"team_select", "ok;quit\n\"", "cmd mr 2 ok quit  \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    // Empties the command buffer, so each case sees its own command alone.
    Cbuf_Init();
    // The menu state carries over between cases, so a case without a menu has to close the one
    // before.
    if (c.open)
      UI_OpenScriptMenu(0, c.open, 0);
    else
      UI_CloseScriptMenu(0, 0);
    UI_ScriptMenuResponse(0, c.response);
    EXPECT_EQ(queuedCommands(), c.queued);
  }
}

}  // namespace

namespace {

// What the HUD and the worker queues use of the Lua interface.
TEST_F(InterfaceClientStandIn, HudMenuEventsTheFrameAndTheCollectionJob) {
  LUI_UpdateAndDrawFrame(0, 1);
  // No configstrings are set in this test, so index 3 has no name to give and is recorded like -1,
  // with an empty menu.
  LUI_SendShowHudMenuEvent(0, 3);
  LUI_SendHideHudMenuEvent(0, -1);
  const uint32_t full = 1;
  const uint32_t step = 0;
  // The job takes a pointer to its argument, as a worker queue hands it over: 1 asks for a full
  // collection, 0 for a step.
  LUI_GarbageCollectWorkerCmd(&full);
  LUI_GarbageCollectWorkerCmd(&step);
  const std::vector<std::string> want = {
      "LUI_UpdateAndDrawFrame 0 1",
      "LUI_Event show_hud_menu menu=\"\"",
      "LUI_Event hide_hud_menu menu=\"\"",
      "LUI_GarbageCollectWorkerCmd full",
      "LUI_GarbageCollectWorkerCmd step",
  };
  EXPECT_EQ(UI_StandInRecorder().lines(), want);
}

}  // namespace
