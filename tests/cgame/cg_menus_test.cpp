// The client game's menu requests from the server: menus by number and the
// "bad" reply, the popup that waits (one at a time, "noop" for the one
// displaced) and its retry, the HUD notices' stamps, the splash slots and
// the Lua interface's events with the server's element count capped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg_servercmds_fixture.h"
#include "cgame/cg_menus.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"

namespace {

// Runs server command lines through the client game and compares, as text, what the menu code does
// with them. A table of recording hooks turns each menu call into one line in g_menuCalls, while
// answers to the server are read back from the command buffer. The fixture installs the table and
// names a few menus and one Lua event by configstring before each test. Two flags let the script
// menu or the Lua event refuse, which is how the waiting and failure paths are reached.
std::vector<std::string> g_menuCalls;
// What the openScriptMenu hook answers; false makes a popup wait.
bool g_scriptMenuOpens = true;
// True makes beginEvent refuse. The hook notes the call first, so a refused event still leaves its
// "event" line.
bool g_beginFails = false;

void note(const std::string& call) { g_menuCalls.push_back(call); }

const CgMenuHooks RECORDING_MENUS = {
    .openMenu = [](int32_t lc, const char* name) { note("open " + std::to_string(lc) + " " + name); },
    .closeMenu = [](int32_t lc, const char* name) { note("close " + std::to_string(lc) + " " + name); },
    .openScriptMenu =
        [](int32_t, const char* name, bool compact) {
          note(std::string("script ") + name + (compact ? " compact" : " full"));
          // The call is noted before the answer, so refused attempts count in the record too.
          return g_scriptMenuOpens;
        },
    .closeScriptMenu = [](int32_t, int32_t flag) { note("closescript " + std::to_string(flag)); },
    .showHudMenu = [](int32_t, const char* name) { note(std::string("show ") + name); },
    .showSplashMenu = [](int32_t, const char* name) { note(std::string("splash ") + name); },
    .menusHoldKeys = [](int32_t) { return false; },
    .beginEvent =
        [](int32_t, const char* name) {
          note(std::string("event ") + name);
          return !g_beginFails;
        },
    .setFieldNumber = [](const char* name, double v) { note(std::string(name) + "=" + std::to_string(int(v))); },
    .setFieldBool = [](const char* name, bool v) { note(std::string(name) + (v ? "=true" : "=false")); },
    .beginTableField = [](const char* name) { note(std::string(name) + "={"); },
    .setArrayNumber = [](int32_t i, double v) { note("[" + std::to_string(i) + "]=" + std::to_string(int(v))); },
    .endTableField = [] { note("}"); },
    .endEvent = [] { note("end"); },
    .openLuiMenu =
        [](int32_t controller, const char* name, bool immediate, bool replaceTop, bool exclusive) {
          // The three flags print as digits in the order immediate, replaceTop, exclusive: "001"
          // means only exclusive is set.
          note("luimenu " + std::to_string(controller) + " " + name + " " + std::to_string(immediate) +
               std::to_string(replaceTop) + std::to_string(exclusive));
        },
    .sendCloseHud = nullptr,
    .sendInitHud = nullptr,
    .loadScriptMenu = nullptr,
    .initContext = nullptr,
    .addMenuList = nullptr,
    .openContextMenu = nullptr,
    .menuSize = nullptr,
    .refreshBriefing = nullptr,
    .luiMapStart = nullptr,
    .sendGameMessage = nullptr,
    .closeAllMenus = nullptr,
};

class MenuCommandTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    Cbuf_Init();
    // The record and both flags are globals that outlive a test, so each test has to start them
    // afresh.
    g_menuCalls.clear();
    g_scriptMenuOpens = true;
    g_beginFails = false;
    CG_SetMenuHooks(&RECORDING_MENUS);
    // Slots 1, 2 and 31 get names and slot 3 stays empty, so the tests have a menu number that is
    // in range yet names nothing.
    CG_SetConfigstring(CS_SCRIPT_MENUS + 1, "popup_a");
    CG_SetConfigstring(CS_SCRIPT_MENUS + 2, "popup_b");
    CG_SetConfigstring(CS_SCRIPT_MENUS + 31, "last_menu");
    CG_SetConfigstring(CS_LUI_NAMES + 3, "hud_event");
  }
  void TearDown() override {
    // Hooks come off before the base fixture is torn down, the reverse of the order in SetUp.
    CG_SetMenuHooks(nullptr);
    Cbuf_Init();
    ServerCommandTest::TearDown();
  }
  // The menu calls and the command-buffer replies of one command.
  static Lines menuRun(const std::string& line) {
    // Cleared first, so the result holds the calls of this one line only.
    g_menuCalls.clear();
    run(line);
    return g_menuCalls;
  }
  static std::string takeReplies() {
    char text[1024];
    Cbuf_GetText(0, text, int32_t(sizeof(text)));
    // Emptying the buffer after reading keeps one command's reply out of the next check.
    Cbuf_Init();
    return text;
  }
};

// A missing number is answered as 0, and an unnamed slot (3) gets the same "bad" as numbers out of
// range (32, -1). The reply repeats the number as it was sent.
TEST_F(MenuCommandTest, MenusByNumberOpenOrCloseAndANumberNamingNoMenuIsAnsweredBad) {
  struct Case {
    const char* line;
    Lines calls;
    const char* reply;
  };
  const Case cases[] = {
      {"openmenu 1", {"open 0 popup_a"}, ""},
      {"openmenu 31", {"open 0 last_menu"}, ""},
      {"closemenu 2", {"close 0 popup_b"}, ""},
      {"openmenu", {}, "cmd mr 0 bad\n"},
      {"openmenu 3", {}, "cmd mr 3 bad\n"},
      {"openmenu 32", {}, "cmd mr 32 bad\n"},
      {"closemenu -1", {}, "cmd mr -1 bad\n"},
      {"popupopen 0", {}, "cmd mr 0 bad\n"},
      {"popupopen 1", {"script popup_a compact"}, ""},
      {"popupopen 1 x", {"script popup_a full"}, ""},
      {"popupclose", {"closescript 1"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menuRun(c.line), c.calls) << c.line;
    EXPECT_EQ(takeReplies(), c.reply) << c.line;
  }
}

TEST_F(MenuCommandTest, APopupThatCannotOpenWaitsAndOnlyADifferentOneDisplacesItWithNoop) {
  const CgPendingPopup& popup = CG_GetMenuState(0)->popup;
  // An already open script menu counts as opened: nothing waits.
  run("popupopen 1");
  // An empty name is the mark that no popup waits.
  EXPECT_STREQ(popup.name, "");
  EXPECT_EQ(takeReplies(), "");

  g_scriptMenuOpens = false;
  run("popupopen 1 x");
  EXPECT_STREQ(popup.name, "popup_a");
  EXPECT_EQ(popup.menu, 1);
  // The extra argument "x" asks for the full form, so compact is 0.
  EXPECT_EQ(popup.compact, 0);
  // The same name in other letters keeps the one waiting, unanswered.
  CG_SetConfigstring(CS_SCRIPT_MENUS + 3, "POPUP_A");
  run("popupopen 3");
  EXPECT_STREQ(popup.name, "popup_a");
  EXPECT_EQ(takeReplies(), "");
  // Another name takes its place; the displaced one is answered.
  run("popupopen 2");
  EXPECT_STREQ(popup.name, "popup_b");
  EXPECT_EQ(popup.compact, 1);
  // The reply carries the number of the displaced popup, 1, not that of the new one, 2.
  EXPECT_EQ(takeReplies(), "cmd mr 1 noop\n");

  // The retry keeps it while the menus refuse, and ends the wait once open.
  g_menuCalls.clear();
  CG_RetryPendingPopup(0);
  EXPECT_STREQ(popup.name, "popup_b");
  g_scriptMenuOpens = true;
  CG_RetryPendingPopup(0);
  EXPECT_STREQ(popup.name, "");
  // One refused retry and one that opened. Both say "compact", so the form asked for is kept while
  // the popup waits.
  EXPECT_EQ(g_menuCalls, (Lines{"script popup_b compact", "script popup_b compact"}));
  g_menuCalls.clear();
  CG_RetryPendingPopup(0);
  EXPECT_EQ(g_menuCalls, Lines{}) << "nothing waits any more";

  // "popupclose" drops a waiting popup too.
  g_scriptMenuOpens = false;
  run("popupopen 1");
  run("popupclose");
  EXPECT_STREQ(popup.name, "");
}

TEST_F(MenuCommandTest, TheLongestPopupNameIsKeptTo63Characters) {
  g_scriptMenuOpens = false;
  const std::string longName(100, 'm');
  CG_SetConfigstring(CS_SCRIPT_MENUS + 4, longName.c_str());
  run("popupopen 4");
  // Building a string from the name stops at its terminator, so this also checks that the cut name
  // is terminated.
  EXPECT_EQ(std::string(CG_GetMenuState(0)->popup.name), longName.substr(0, 63));
}

TEST_F(MenuCommandTest, NoticesRaiseTheirFlagsOrShowTheirElementOncePerClientTime) {
  EXPECT_EQ(run("menu_show_notify 1"), Lines{"CG_FlagHudItemChanged 0 0"});
  EXPECT_EQ(run("menu_show_notify 3"), Lines{"CG_FlagHudItemChanged 0 1"});
  EXPECT_EQ(run("menu_show_notify 4"), Lines{"CG_FlagHudItemChanged 0 2"});
  EXPECT_EQ(menuRun("menu_show_notify 0"), Lines{"show Health"});
  EXPECT_EQ(menuRun("menu_show_notify 0"), Lines{}) << "twice in one client time: once";
  EXPECT_EQ(menuRun("menu_show_notify 2"), Lines{"show Compass"});
  EXPECT_EQ(menuRun("menu_show_notify 5"), Lines{"show objectiveinfo"});
  EXPECT_EQ(menuRun("menu_show_notify 6"), Lines{"show sprintMeter"});
  EXPECT_EQ(menuRun("menu_show_notify 7"), Lines{});
  // Health is already stamped with the old time and would be skipped; moving the clock by 50 lets
  // it show again.
  CG_GetClientGameState(0)->time = CLIENT_TIME + 50;
  g_menuCalls.clear();
  CG_NoticeAllHudElements(0);
  EXPECT_EQ(g_menuCalls, (Lines{"show Health", "show Compass", "show sprintMeter", "show objectiveinfo"}));
  EXPECT_EQ(CG_GetMenuState(0)->noticeStamps[CG_HUD_HEALTH], CLIENT_TIME + 50);
}

TEST_F(MenuCommandTest, ASplashSlotOutsideTheFiveIsSlotZero) {
  dvar* draw2D = Dvar_RegisterBool("cg_draw2D", false, 0);
  run("splash 7 12 99");
  const CgSplash& zero = CG_GetMenuState(0)->splashes[0];
  // The arguments are slot, row and value: "7 12 99" puts row 12 and value 99 into slot 0.
  EXPECT_EQ(zero.row, 12);
  EXPECT_EQ(zero.startTime, CLIENT_TIME);
  EXPECT_EQ(zero.value, 99);
  EXPECT_EQ(zero.duration, 0) << "no splash table: no duration";
  run("splash 4 3 1");
  EXPECT_EQ(CG_GetMenuState(0)->splashes[4].row, 3);
  run("splash -1 5 1");
  EXPECT_EQ(zero.row, 5);
  (void)draw2D;
}

TEST_F(MenuCommandTest, LuiEventsCarryTheServersCountOfElementsUpToTheCap) {
  EXPECT_EQ(menuRun("luinotifyevent 3 0"), (Lines{"event hud_event", "controller=0", "immediate=true", "end"}));
  // The count says 3 but only two values follow, so the third element is sent as 0.
  EXPECT_EQ(menuRun("luinotifyevent 3 3 7 -2"),
            (Lines{"event hud_event", "controller=0", "immediate=true", "data={", "[1]=7", "[2]=-2", "[3]=0", "}",
                   "end"}));
  // A count of 2^31 saturates and is capped: 512 elements, not a loop the
  // server chooses.
  const Lines capped = menuRun("luinotifyevent 3 2147483648 1");
  // Three opening lines, "data={" and "}", the elements, then "end". Element n therefore sits at
  // index 3 + n: [1] at 4 and [512] at 515.
  ASSERT_EQ(capped.size(), size_t(3 + 2 + CG_MAX_LUI_EVENT_ELEMENTS + 1));
  EXPECT_EQ(capped[4], "[1]=1");
  EXPECT_EQ(capped[4 + CG_MAX_LUI_EVENT_ELEMENTS - 1], "[512]=0");
  // A negative count acts like 0: the event is sent with no data table.
  EXPECT_EQ(menuRun("luinotifyevent 3 -5"), (Lines{"event hud_event", "controller=0", "immediate=true", "end"}));
  // Stays set to the end of the test, so the out-of-range name below also stops after its "event"
  // line; luiopenmenu goes through another hook and is unaffected.
  g_beginFails = true;
  EXPECT_EQ(menuRun("luinotifyevent 3 2 1 2"), Lines{"event hud_event"}) << "nothing is sent without the event";
  EXPECT_EQ(menuRun("luinotifyevent 999999 0"), Lines{"event "}) << "a name outside the range is empty";
  EXPECT_EQ(menuRun("luiopenmenu 3"), Lines{"luimenu 0 hud_event 001"});
}

}  // namespace
