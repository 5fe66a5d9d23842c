// The HUD frame: CG_Draw2D's step order and each step's gate, the screen
// fade, slow motion and blur as the server commands set them, the
// cinematic's letterbox fade, the pause overlay, and the HUD menus and
// flash elements with their fade times and input tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../cg_servercmds_fixture.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_cinematic_hooks.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_view.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hudelem.h"
#include "core/calllog.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "localchan/lchan.h"
#include "platform/shim/win32/clock.h"

namespace {

using Lines = std::vector<std::string>;

// The lambdas in the hook tables below capture nothing, so what they record and what they answer
// lives in these globals. The globals outlive a single test, which is why SetUp clears them.
Lines g_ui;           // what the HUD asked of the user interfaces
Lines g_steps;        // CG_Draw2D's traced steps
bool g_cinematicPlaying = false;
bool g_cinematicFinished = false;
bool g_coop = false;
bool g_pausedMenuOpen = false;
// The older command is at index 0 and the newest at 1. Writing to them changes nothing for the HUD
// until queueCommands puts them in the local channel.
UserCmd g_cmds[2];
int32_t g_cmdNumber = 0;

void ui(const std::string& line) { g_ui.push_back(line); }

// Turns the drawing and menu calls into lines of text, so that a test can compare whole lines and
// their order. A flash event carries the element's name instead of its index. Only "pausedmenu"
// can be reported open, and only while g_pausedMenuOpen is set.
const CgHudUiHooks RECORDING_UI = {
    .luiFrame = [](int32_t lc, int32_t drawHud) { ui("lui " + std::to_string(lc) + " " + std::to_string(drawHud)); },
    .flashEvent =
        [](int32_t, int32_t index, bool show) {
          ui(std::string(show ? "show_hud_menu " : "hide_hud_menu ") + CG_GetFlashElementName(index));
        },
    .paintMenus = [](int32_t) { ui("paint"); },
    .finishMenuFrame = [](int32_t) { ui("finish"); },
    .showMenu = [](int32_t, const char* name) { ui(std::string("show ") + name); },
    .hideMenu = [](int32_t, const char* name) { ui(std::string("hide ") + name); },
    .closeMenu = [](int32_t, const char* name) { ui(std::string("close ") + name); },
    .menuOpenAndVisible = [](int32_t, const char* name) { return g_pausedMenuOpen && !std::strcmp(name, "pausedmenu"); },
    .fillRectPhysical =
        [](float x, float y, float w, float h, const float* c) {
          // %g drops the zeros after the point while the alpha keeps three decimals, so a
          // full-screen fill at alpha 1 reads "fill 0 0 640 480 a=1.000". Expected strings must
          // have exactly this form.
          char line[128];
          std::snprintf(line, sizeof(line), "fill %g %g %g %g a=%.3f", x, y, w, h, c[3]);
          ui(line);
        },
    .closeHud = nullptr,
};

const CgHudShellHooks RECORDING_SHELL = {
    .coopActive = [](int32_t) { return g_coop; },
};
// Playing and finished are separate switches, so a test can take the player from playing through
// just finished to idle. Nothing is ever queued or pending here.
const CgCinematicHooks RECORDING_CINEMATIC = {
    .stopPlayback = [] { ui("stop cinematic"); },
    .isPlaying = [] { return g_cinematicPlaying; },
    .currentFrame = [] { return 0u; },
    .startQueued = [] { return false; },
    .isFinished = [] { return g_cinematicFinished; },
    .isPending = [] { return false; },
    .drawFullscreen = [] { ui("cinematic"); },
    .drawLetterbox =
        [](float alpha) {
          char line[64];
          std::snprintf(line, sizeof(line), "letterbox %.2f", alpha);
          ui(line);
        },
};

// The client's newest g_cmdNumber commands in the local channel, the last
// two g_cmds[0] and g_cmds[1].
void queueCommands() {
  // The channel is emptied first, so its contents depend on g_cmdNumber alone and not on the case
  // before.
  LChan_ClearUserCmds(0);
  // With g_cmdNumber 3 the channel gets an empty command, then g_cmds[0], then g_cmds[1]. With 1
  // it gets g_cmds[1] alone, and with 0 it stays empty.
  for (int32_t n = 1; n <= g_cmdNumber; ++n)
    LChan_QueueUserCmd(0, n == g_cmdNumber ? g_cmds[1] : n == g_cmdNumber - 1 ? g_cmds[0] : UserCmd{});
}

// Two of the tests call TearDown and SetUp themselves between their cases, so the pair must be
// repeatable on one object. The framework's own TearDown then matches the last SetUp.
class HudFrameTest : public ServerCommandTest {
 protected:
  // The order matters: dvars are registered before setBool looks them up by name, and the
  // recorders are cleared after the hooks and resets, so that nothing recorded during set-up
  // counts in a test.
  void SetUp() override {
    ServerCommandTest::SetUp();
    CG_RegisterDvars();
    Dvar_RegisterBool("lui_pausemenu", false, 0);
    setBool("lui_pausemenu", false);
    Dvar_RegisterInt("cl_paused", 0, 0, 2, 0);
    // The tests set the pause through this pointer, so it has to point at the registered dvar
    // before the first Dvar_SetInt.
    com_dvars.cl_paused = Dvar_FindVar("cl_paused");
    Dvar_SetInt(com_dvars.cl_paused, 0);
    // Opens the gates these dvars control, so that a case can close a single one and see the
    // effect of that one alone.
    for (const char* name : {"cg_draw2D", "cg_drawHUD", "hud_drawHUD", "cg_drawDamageDirection", "cg_drawpaused",
                             "cg_cinematicFullscreen"})
      setBool(name, true);
    setBool("cg_drawFriendlyFireCrosshair", false);
    // A value other than 0 here makes CG_Draw2D stop early; the cases called "skip word" set it to
    // 1.
    cgs().frameValueA = 0;
    CG_SetHudUiHooks(&RECORDING_UI);
    CG_SetHudShellHooks(&RECORDING_SHELL);
    CG_SetCinematicHooks(&RECORDING_CINEMATIC);
    LChan_ClearUserCmds(0);
    CG_SetDraw2DStepTrace([](const char* name) { g_steps.emplace_back(name); });
    // The hud-element layers and kinds the frame asks for, in the call log
    // beside the other parts' calls.
    CG_SetHudElemPassTrace([](int32_t lc, const char* what, int32_t n) {
      // The CG_ prefix is what drawn() selects by, so both forms must keep it. Layer 2 of client 0
      // is logged as "CG_DrawHudElemLayer 0 2".
      CallLog_Recordf(std::strcmp(what, "layer") == 0 ? "CG_DrawHudElemLayer %d %d" : "CG_DrawHudElemsOfKind %d %d",
                      lc, n);
    });
    CG_ResetHudFrameState(0);
    CG_ResetMenuState(0);
    g_ui.clear();
    g_steps.clear();
    g_cinematicPlaying = g_cinematicFinished = g_coop = g_pausedMenuOpen = false;
    g_cmdNumber = 0;
    std::memset(g_cmds, 0, sizeof(g_cmds));
    CallLog_Clear();
    CallLog_Enable(true);
    Com_SetUiTimeScale(1.0f);
    // A virtual clock that is already running is left in place. The flag remembers whether this
    // fixture installed one, so that TearDown removes only its own.
    installedClock = !ShimClock_IsVirtual();
    if (installedClock) ShimClock_InstallVirtual(5000);
    // Real time 0 marks an idle record: the tests start later than that.
    (void)Sys_Milliseconds();  // the clock's base
    ShimClock_AdvanceMs(10);
  }
  bool installedClock = false;
  // Takes the traces and hooks off before the base fixture tears down, so that a later test does
  // not record into these globals.
  void TearDown() override {
    CallLog_Enable(false);
    CallLog_Clear();
    CG_SetDraw2DStepTrace(nullptr);
    CG_SetHudElemPassTrace(nullptr);
    LChan_ClearUserCmds(0);
    CG_SetHudShellHooks(nullptr);
    CG_SetCinematicHooks(nullptr);
    CG_SetHudUiHooks(nullptr);
    CG_ResetHudFrameState(0);
    Com_SetUiTimeScale(1.0f);
    if (installedClock) ShimClock_UninstallVirtual();
    installedClock = false;
    ServerCommandTest::TearDown();
  }
  static void setBool(const char* name, bool on) { Dvar_SetBool(Dvar_FindVar(name), on); }
  static ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  static PlayerState& ps() { return cgs().predictedPlayerState; }
  static CgHudFrameState& hud() { return *CG_GetHudFrameState(0); }
  // The later parts' calls the frame made, in order.
  static Lines drawn() {
    Lines out;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Entries without the CG_ prefix are passed over.
    for (const std::string& e : CallLog_Entries())
      if (e.rfind("CG_", 0) == 0) out.push_back(e);
    return out;
  }
  // Empties the three recorders and then draws, so the checks after it see this one frame. The HUD
  // state and the clock are left alone: a fade or slow motion carries on from where it was.
  static void frame() {
    g_ui.clear();
    g_steps.clear();
    CallLog_Clear();
    CG_Draw2D(0);
  }
  // Compares whole lines, so "lui 0 1" does not match "lui 0 10" and a fill with another alpha
  // does not count.
  static bool has(const Lines& lines, const std::string& what) {
    return std::find(lines.begin(), lines.end(), what) != lines.end();
  }
};

// ---- CG_Draw2D's steps --------------------------------------------------------------

TEST_F(HudFrameTest, AFullFrameRunsTheTwentyTwoStepsInOrderAndTheLaterPartsInTheirPlaces) {
  frame();
  // This has to be an ASSERT: the loop below indexes g_steps, and a shorter list would be read
  // past its end.
  ASSERT_EQ(g_steps.size(), size_t(CG_DRAW2D_STEP_COUNT));
  for (int32_t i = 0; i < CG_DRAW2D_STEP_COUNT; ++i) EXPECT_EQ(g_steps[size_t(i)], CG_GetDraw2DStepName(i));
  // The lists are compared as a whole, so an extra call fails the test as surely as a lost or
  // misplaced one. Layer 1 comes after the 3D effects begin, and kinds 14 to 17 come before they
  // end.
  const Lines want = {
      "CG_DrawHudElemLayer 0 0",
      "CG_BeginHud3DEffects 0",     "CG_DrawHudElemLayer 0 1",
      "CG_DrawHudElemLayer 0 2",
      "CG_DrawHudElemsOfKind 0 14", "CG_DrawHudElemsOfKind 0 15", "CG_DrawHudElemsOfKind 0 16",
      "CG_DrawHudElemsOfKind 0 17", "CG_EndHud3DEffects 0 0",
  };
  EXPECT_EQ(drawn(), want);
  // The second number is the drawHud argument, so the line also shows that the Lua interface was
  // told to draw the HUD.
  EXPECT_TRUE(has(g_ui, "lui 0 1"));
  EXPECT_TRUE(has(g_ui, "paint"));
}

// Each case closes one gate on an otherwise full frame, then checks how many steps were traced and
// which lines appear or stay away. The lists name only the telling lines; others may be present.
TEST_F(HudFrameTest, EachGateLeavesOutWhatItGuards) {
  struct Case {
    const char* name;
    void (*setup)();
    // 22 means that all the steps were still traced and the gate acted inside them. The skip word
    // ends the frame after 2 steps, and cg_draw2D off after 3.
    size_t steps;                     // steps traced
    std::vector<std::string> present;  // among the later parts' calls and the interfaces' lines
    std::vector<std::string> absent;
  } cases[] = {
      {"cg_draw2D off: layers 0 and 1 and the fade", [] { setBool("cg_draw2D", false); }, 3,
       {"CG_DrawHudElemLayer 0 0", "CG_DrawHudElemLayer 0 1"},
       {"CG_DrawCrosshair 0", "paint", "lui 0 1", "CG_DrawDamageFlash 0"}},
      {"the skip word", [] { cgs().frameValueA = 1; }, 2, {}, {"CG_DrawHudElemLayer 0 0", "paint"}},
      {"hidehud: texts, names, menus and cinematics stay", [] { CG_HideHud_f(); }, 22,
       {"paint", "lui 0 1", "cinematic"},
       {"CG_DrawHudElemLayer 0 0", "CG_DrawHudElemLayer 0 1", "CG_DrawDamageDirection 0", "CG_DrawCrosshair 0",
        "CG_DrawGrenadeIndicators 0"}},
      {"the player state hides the HUD", [] { ps().otherFlags |= 0x20000; }, 22, {},
       {"CG_DrawHudElemLayer 0 0", "CG_DrawCrosshair 0"}},
      {"hud_drawHUD off", [] { setBool("hud_drawHUD", false); }, 22, {"paint"}, {"CG_DrawHudElemLayer 0 1"}},
      {"dead: no crosshair", [] { ps().pmType = 5; }, 22, {"CG_DrawHudElemLayer 0 1"},
       {"CG_DrawCrosshair 0", "CG_DrawGrenadeIndicators 0"}},
      {"the Lua pause menu: no layer 2, no fade", [] { setBool("lui_pausemenu", true); }, 22,
       {"CG_DrawHudElemLayer 0 1"}, {"CG_DrawHudElemLayer 0 2", "fill 0 0 640 480 a=1.000"}},
      {"no damage direction", [] { setBool("cg_drawDamageDirection", false); }, 22, {"CG_DrawHudElemLayer 0 1"},
       {"CG_DrawDamageDirection 0"}},
      {"remote camera and friend-or-foe", [] { ps().otherFlags |= 0x20 | 0x10; }, 22, {"CG_DrawRemoteViewOverlay 0"},
       {}},
  };
  for (const Case& c : cases) {
    // The setups change dvars, player flags and the HUD's visibility, so the fixture is rebuilt
    // for each case to keep one gate from staying closed in the next.
    TearDown();
    SetUp();
    // A fade at full black shows whether the frame drew the fade.
    CG_StartScreenFade(0, 255, 0, 0);
    // Lets the hidehud case find its "cinematic" line. It must come after SetUp, which clears the
    // flag.
    g_cinematicPlaying = true;
    c.setup();
    frame();
    // The log's calls and the interfaces' lines are joined one after the other. The order between
    // the two groups is lost, so only presence can be tested on the result.
    Lines all = drawn();
    all.insert(all.end(), g_ui.begin(), g_ui.end());
    EXPECT_EQ(g_steps.size(), c.steps) << c.name;
    for (const std::string& p : c.present) EXPECT_TRUE(has(all, p)) << c.name << ": " << p;
    for (const std::string& a : c.absent) EXPECT_FALSE(has(all, a)) << c.name << ": " << a;
    // The case is picked out by the start of its name, so renaming it would silently drop this
    // check.
    if (std::string(c.name).rfind("cg_draw2D", 0) == 0) {
      EXPECT_TRUE(has(all, "fill 0 0 640 480 a=1.000")) << "the fade still draws";
    }
  }
}

// ---- the fade, slow motion and blur from the server ----------------------------------

TEST_F(HudFrameTest, AFadeAlreadyOverSetsItsAlphaAtOnceAndARunningOneMovesWithRealTime) {
  run("scr_fade 0.5 100 200");  // over at the frame time 1200
  EXPECT_FLOAT_EQ(hud().fade.currentAlpha, 127.0f / 255.0f);
  // The alpha is 1, the start 1200 and the duration 500 ms. The fade moves by elapsed time over
  // duration, so 100 ms adds 100 / 500 = 0.2, however far away the target is.
  run("scr_fade 1 1200 500");
  EXPECT_FLOAT_EQ(hud().fade.targetAlpha, 1.0f);
  EXPECT_FLOAT_EQ(hud().fade.currentAlpha, 127.0f / 255.0f) << "running: it moves only as frames are drawn";
  struct Step {
    uint32_t advanceMs;
    float alpha;  // after the frame
  } steps[] = {
      {600, 127.0f / 255.0f},       // the first measured step is a stall: skipped
      {100, 127.0f / 255.0f + 0.2f},
      {0, 127.0f / 255.0f + 0.2f},  // no time passed: no move
      {500, 127.0f / 255.0f + 0.2f},  // 500 ms or more: skipped
      {250, 1.0f},                  // clamped at the target
  };
  // The rows build on each other, as neither the fade nor the clock is reset between them. In the
  // last row 250 / 500 adds 0.5 to about 0.698, which passes 1 and is cut there.
  for (const Step& s : steps) {
    ShimClock_AdvanceMs(s.advanceMs);
    CG_DrawScreenFade(0);
    EXPECT_NEAR(hud().fade.currentAlpha, s.alpha, 1e-5f) << s.advanceMs;
  }
  // The clock has not moved since the last row, so the frame draws the finished fade where it
  // stands. A fade that has reached its target keeps covering the screen.
  frame();
  EXPECT_TRUE(has(g_ui, "fill 0 0 640 480 a=1.000"));
  // Outside input: alphas beyond 0..1 are clamped, a NaN reads as 0.
  run("scr_fade 7 0 0");
  EXPECT_FLOAT_EQ(hud().fade.currentAlpha, 1.0f);
  run("scr_fade nan 0 0");
  EXPECT_FLOAT_EQ(hud().fade.currentAlpha, 0.0f);
  run("scr_fade");
  EXPECT_FLOAT_EQ(hud().fade.targetAlpha, 0.0f);
}

TEST_F(HudFrameTest, SlowMotionLerpsTheFrameScaleAndEndsAtTheEndScale) {
  run("time_slow 1000 0.5 1");
  ShimClock_AdvanceMs(500);
  // Half of the 1000 ms has passed, so the scale is 0.5 + (1 - 0.5) * 0.5 = 0.75.
  CG_UpdateSlowMotion();
  EXPECT_NEAR(Com_GetFrameState()->uiTimeScale, 0.75f, 1e-3f);
  ShimClock_AdvanceMs(500);
  CG_UpdateSlowMotion();
  EXPECT_FLOAT_EQ(Com_GetFrameState()->uiTimeScale, 1.0f);
  // A start time of 0 marks the record as idle, so later frames leave the scale alone.
  EXPECT_EQ(CG_GetSlowMotion()->startTime, 0u);

  // Duration 0: the end scale on the next drawn frame.
  run("time_slow 0 1 0.25");
  CG_UpdateSlowMotion();
  EXPECT_FLOAT_EQ(Com_GetFrameState()->uiTimeScale, 1.0f) << "not in the same millisecond";
  // One millisecond is enough to end a change of duration 0. Going through frame() also shows that
  // CG_Draw2D itself runs the slow-motion update.
  ShimClock_AdvanceMs(1);
  frame();
  EXPECT_FLOAT_EQ(Com_GetFrameState()->uiTimeScale, 0.25f);
  // A negative duration ends at once; scales outside the frame's range are
  // clamped.
  run("time_slow -5 1 1e30");
  ShimClock_AdvanceMs(1);
  CG_UpdateSlowMotion();
  EXPECT_FLOAT_EQ(Com_GetFrameState()->uiTimeScale, 100.0f);
}

TEST_F(HudFrameTest, ABlurInRealTimeMovesWhilePausedAndOneInGameTimeWaits) {
  // The second pass leaves a blur of priority 2 heading for 4, and the lines after the loop need
  // it: priority 1 must leave that 4 alone, while priority 2 replaces it with 3.
  for (int32_t mode : {1, 0}) {
    run("clear_blur");
    run("scr_blur 1000 4 " + std::to_string(mode) + " 2");
    EXPECT_EQ(hud().blur.timeMode, mode);
    // Only real time advances. In mode 1 the blur reaches 4 * 250 / 1000 = 1, while in mode 0 the
    // game time has not moved and the blur stays at 0.
    ShimClock_AdvanceMs(250);  // the game time stands still: paused
    CG_UpdateScreenBlur(0);
    EXPECT_NEAR(CG_GetScreenBlur(0), mode == 1 ? 1.0f : 0.0f, 1e-4f) << mode;
  }
  // Lower priority dropped, equal accepted; at its end the record is idle.
  run("scr_blur 100 9 0 1");
  EXPECT_FLOAT_EQ(hud().blur.targetBlur, 4.0f);
  run("scr_blur 100 3 0 2");
  EXPECT_FLOAT_EQ(hud().blur.targetBlur, 3.0f);
  // The last accepted blur runs in game time for 100 ms, so this step takes it exactly to its end:
  // the value stays at 3 while the priority and start time go back to 0.
  cgs().time += 100;
  CG_UpdateScreenBlur(0);
  EXPECT_FLOAT_EQ(CG_GetScreenBlur(0), 3.0f);
  EXPECT_FLOAT_EQ(CG_GetViewState(0)->scriptedBlur, 3.0f) << "the view takes the blur";
  EXPECT_EQ(hud().blur.priority, 0);
  EXPECT_EQ(hud().blur.startTime, 0);
  // Mode 1 and priority 5 both differ from what the finished blur left, so the checks can tell the
  // value that clear_blur resets from the one it keeps.
  run("scr_blur 100 1 1 5");
  run("clear_blur");
  EXPECT_EQ(hud().blur.timeMode, 1) << "the time mode stays";
  EXPECT_EQ(hud().blur.priority, 0);
  EXPECT_FLOAT_EQ(hud().blur.currentBlur, 0.0f);
}

// ---- the cinematic and the pause overlay ------------------------------------------------

TEST_F(HudFrameTest, AFinishedCinematicLeavesLetterboxBarsThatFadeOverTheirTime) {
  g_cinematicPlaying = true;
  CG_DrawFullscreenCinematic(0);
  EXPECT_EQ(g_ui, Lines{"cinematic"});
  g_cinematicPlaying = false;
  g_cinematicFinished = true;
  g_ui.clear();
  // The first call after the end stops playback and draws the bars at full strength. The fade is
  // measured from the game time of this call.
  CG_DrawFullscreenCinematic(0);
  EXPECT_EQ(g_ui, (Lines{"stop cinematic", "letterbox 1.00"}));
  // From here on the player reports neither playing nor finished, so the bars come from the
  // remembered end time alone.
  g_cinematicFinished = false;
  struct {
    int32_t after;
    const char* line;  // null: nothing drawn
  } cases[] = {{250, "letterbox 0.75"}, {1000, "letterbox 0.00"}, {1001, nullptr}};
  // Saved before the loop, because the loop overwrites the game time. After 250 ms the bars have 1
  // - 250 / 1000 = 0.75 left. At 1000 they are still drawn with alpha 0, and from 1001 nothing is
  // drawn.
  const int32_t ended = cgs().time;
  for (const auto& c : cases) {
    g_ui.clear();
    cgs().time = ended + c.after;
    CG_DrawFullscreenCinematic(0);
    EXPECT_EQ(g_ui, c.line ? Lines{c.line} : Lines{}) << c.after;
  }
}

TEST_F(HudFrameTest, ThePauseShowsTheHudMenusAndACoopPauseTheObjectivesAlone) {
  // The record is looked up once and read again after CG_ResetMenuState, which clears it in place.
  CgMenuState* menus = CG_GetMenuState(0);
  Dvar_SetInt(com_dvars.cl_paused, 1);
  CG_DrawPauseHud(0);
  for (int32_t stamp : menus->noticeStamps) EXPECT_EQ(stamp, CLIENT_TIME);
  // Puts the stamps back to 0; otherwise those from the ordinary pause would hide what the co-op
  // pause does.
  CG_ResetMenuState(0);
  Dvar_SetInt(com_dvars.cl_paused, 0);
  g_coop = true;
  CG_DrawPauseHud(0);
  EXPECT_EQ(menus->noticeStamps[CG_HUD_OBJECTIVE_INFO], 0) << "no paused menu open";
  // Co-op alone is not enough: the objectives are stamped only once the paused menu is open as
  // well, and the health stamp stays at 0.
  g_pausedMenuOpen = true;
  CG_DrawPauseHud(0);
  EXPECT_EQ(menus->noticeStamps[CG_HUD_OBJECTIVE_INFO], CLIENT_TIME);
  EXPECT_EQ(menus->noticeStamps[CG_HUD_HEALTH], 0);
}

// ---- HUD menus and flash elements -------------------------------------------------------

TEST_F(HudFrameTest, HudMenusFadeAfterTheirTimesUnlessTheirCauseStays) {
  CgMenuState* menus = CG_GetMenuState(0);
  CgHudHooks health{};
  // Static, so that the capture-less health hook and the setup functions can both reach it.
  static int32_t hp = 100;
  health.health = [](int32_t, int32_t* h, int32_t* m) {
    *h = hp;
    *m = 100;
  };
  CG_SetHudHooks(&health);
  struct Case {
    const char* name;
    void (*setup)(CgMenuState* m);
    // Several rows sit right at a limit: objectiveinfo is kept at 300 ms and hidden at 301, and
    // the compass goes at 8001 ms with its fade time of 8 seconds.
    int32_t later;  // ms after the stamps
    std::vector<std::string> hidden;
    std::vector<std::string> kept;
  } cases[] = {
      {"compass and health fade", [](CgMenuState* m) { m->noticeStamps[CG_HUD_COMPASS] = m->noticeStamps[CG_HUD_HEALTH] = CLIENT_TIME; }, 8001,
       {"hide Compass", "hide Health"}, {}},
      {"hud_fade_compass 0 keeps the compass",
       [](CgMenuState* m) {
         // A fade time of 0 turns the fade off instead of hiding at once, so the compass is still
         // there after 60 seconds.
         Dvar_SetFloat(cg_hudDvars.hud_fade_compass, 0.0f);
         m->noticeStamps[CG_HUD_COMPASS] = CLIENT_TIME;
       },
       60000, {}, {"hide Compass"}},
      {"health below the pulse threshold keeps Health",
       [](CgMenuState* m) {
         // 40 of 100 is 0.4, below the threshold of 0.5, so Health stays however old its stamp is.
         // With the loop's defaults, 100 of 100 is not below 1.0 and Health may fade.
         hp = 40;
         Dvar_SetFloat(cg_hudDvars.hud_health_startpulse_injured, 0.5f);
         m->noticeStamps[CG_HUD_HEALTH] = CLIENT_TIME;
       },
       60000, {}, {"hide Health"}},
      {"objectiveinfo after 300 ms", [](CgMenuState* m) { m->noticeStamps[CG_HUD_OBJECTIVE_INFO] = CLIENT_TIME; }, 301,
       {"hide objectiveinfo"}, {}},
      {"objectiveinfo within 300 ms", [](CgMenuState* m) { m->noticeStamps[CG_HUD_OBJECTIVE_INFO] = CLIENT_TIME; }, 300,
       {}, {"hide objectiveinfo"}},
      {"an objectives request shows it without a stamp",
       [](CgMenuState*) { CG_SetObjectiveInfoRequest(0, true); }, 5000, {}, {"hide objectiveinfo"}},
      {"the voice menu closes after 2.5 s", [](CgMenuState*) { CG_SetVoiceMenuOpenTime(0, CLIENT_TIME); }, 2501,
       {"close voiceMenu"}, {}},
  };
  // The setups change the health and two dvars, so these are put back along with the menu and
  // frame state. The defaults come before setup, and the time moves only after the stamps are
  // made.
  for (const Case& c : cases) {
    CG_ResetMenuState(0);
    CG_ResetHudFrameState(0);
    hp = 100;
    Dvar_SetFloat(cg_hudDvars.hud_fade_compass, 8.0f);
    Dvar_SetFloat(cg_hudDvars.hud_health_startpulse_injured, 1.0f);
    c.setup(menus);
    cgs().time = CLIENT_TIME + c.later;
    g_ui.clear();
    CG_UpdateHudMenus(0);
    for (const std::string& h : c.hidden) EXPECT_TRUE(has(g_ui, h)) << c.name << ": " << h;
    for (const std::string& k : c.kept) EXPECT_FALSE(has(g_ui, k)) << c.name << ": " << k;
  }
  // The fixture's TearDown does not take these hooks off, so the test does it itself.
  CG_SetHudHooks(nullptr);
}

TEST_F(HudFrameTest, AnExpiredSplashSlotIsFreedAndTheChallengeMenuHidden) {
  CgMenuState* menus = CG_GetMenuState(0);
  // This slot started 2000 ms ago and lasts 1000, so it has run out. Slot 3 is only 100 ms into
  // its 1000 and must survive the same update.
  menus->splashes[1] = CgSplash{3, CLIENT_TIME - 2000, 1000, 0};
  menus->splashes[3] = CgSplash{4, CLIENT_TIME - 100, 1000, 0};
  CG_UpdateHudMenus(0);
  EXPECT_EQ(menus->splashes[1].startTime, 0) << "run out: freed";
  EXPECT_EQ(menus->splashes[3].startTime, CLIENT_TIME - 100);
  EXPECT_TRUE(has(g_ui, "hide challenge")) << "no table: no slot names the challenge menu";
}

TEST_F(HudFrameTest, FlashElementsReportOnlyChangesAndAForcedFlashOnce) {
  run("menu_show_notify 3");
  EXPECT_EQ(hud().flashForced[CG_FLASH_STANCE], 1u);
  // The loop covers all the elements, and the list is compared whole, so it also shows that the
  // others report nothing. The forced request is used up here, which is why the next pass hides
  // Stance and the third is silent.
  for (int32_t i = 0; i < CG_FLASH_ELEMENT_COUNT; ++i) CG_UpdateFlashElement(0, i);
  EXPECT_EQ(g_ui, Lines{"show_hud_menu Stance"});
  g_ui.clear();
  for (int32_t i = 0; i < CG_FLASH_ELEMENT_COUNT; ++i) CG_UpdateFlashElement(0, i);
  EXPECT_EQ(g_ui, Lines{"hide_hud_menu Stance"});
  g_ui.clear();
  for (int32_t i = 0; i < CG_FLASH_ELEMENT_COUNT; ++i) CG_UpdateFlashElement(0, i);
  EXPECT_TRUE(g_ui.empty());
  EXPECT_EQ(CG_MenuNotifyToFlashElement(1), CG_FLASH_AMMO);
  EXPECT_EQ(CG_MenuNotifyToFlashElement(4), CG_FLASH_OFFHAND);
  // -1 means that the number names no flash element; such a request goes to the HUD menus, as the
  // last check shows for 0.
  EXPECT_EQ(CG_MenuNotifyToFlashElement(0), -1);
  // An index outside the elements gives an empty string and not null. The flashEvent hook relies
  // on that when it appends the name to its line.
  EXPECT_STREQ(CG_GetFlashElementName(-1), "");
  EXPECT_STREQ(CG_GetFlashElementName(3), "");
  run("menu_show_notify 0");
  EXPECT_EQ(CG_GetMenuState(0)->noticeStamps[CG_HUD_HEALTH], CLIENT_TIME) << "other numbers show HUD menus";
}

TEST_F(HudFrameTest, WithFewerThanTwoCommandsOnlyFlagsAndForcedRequestsFlash) {
  struct Case {
    const char* name;
    // Held buttons count only when there are two commands. With one, the button bits are ignored
    // but the player's eFlags can still flash Stance.
    int32_t cmdNumber;
    uint32_t newestButtons;
    uint32_t eFlags;
    std::vector<std::string> want;
  } cases[] = {
      {"one command: the held stance and offhand bits do nothing", 1, 0x1300 | 0xC000, 0, {}},
      {"one command: the flag words' stance test", 1, 0, 0x1008, {"show_hud_menu Stance"}},
      {"two commands: stance and offhand held", 2, 0x100 | 0x4000, 0,
       {"show_hud_menu Stance", "show_hud_menu Offhand"}},
      {"two commands: attack is weapon use", 2, 0x1, 0, {"show_hud_menu Ammo"}},
      {"two commands: attack while locked is not", 2, 0x1, 0x3000, {}},
  };
  for (const Case& c : cases) {
    // Forgets which elements were last reported shown. Otherwise one still shown from the previous
    // case would report a hide, or no change at all.
    CG_ResetHudFrameState(0);
    g_cmdNumber = c.cmdNumber;
    std::memset(g_cmds, 0, sizeof(g_cmds));
    g_cmds[1].buttons = c.newestButtons;
    queueCommands();
    ps().eFlags = c.eFlags;
    g_ui.clear();
    for (int32_t i = 0; i < CG_FLASH_ELEMENT_COUNT; ++i) CG_UpdateFlashElement(0, i);
    // The lines come in element order because the loop runs by index, so Stance precedes Offhand.
    EXPECT_EQ(g_ui, c.want) << c.name;
  }
}

TEST_F(HudFrameTest, TheInputRevealShowsTheCompassOnAnyInput) {
  struct Case {
    const char* name;
    int32_t cmdNumber;
    // Edits the newest command only. The one before it is all zero, so a single field set here is
    // a difference between the two.
    void (*change)(UserCmd& newest);
    bool shown;
  } cases[] = {
      {"no input", 2, [](UserCmd&) {}, false},
      {"a turn", 2, [](UserCmd& c) { c.angles[1] = 5; }, true},
      {"a move", 2, [](UserCmd& c) { c.rightMove = -3; }, true},
      {"a button change", 2, [](UserCmd& c) { c.buttons = 0x2; }, true},
      {"one command only", 1, [](UserCmd& c) { c.forwardMove = 100; }, false},
  };
  for (const Case& c : cases) {
    CG_ResetMenuState(0);
    g_cmdNumber = c.cmdNumber;
    std::memset(g_cmds, 0, sizeof(g_cmds));
    c.change(g_cmds[1]);
    queueCommands();
    CG_UpdateHudMenus(0);
    // The reset left the stamp at 0, so finding CLIENT_TIME means this update set it. With one
    // command there is nothing to compare against, and even a large move reveals nothing.
    EXPECT_EQ(CG_GetMenuState(0)->noticeStamps[CG_HUD_COMPASS] == CLIENT_TIME, c.shown) << c.name;
  }
}

TEST_F(HudFrameTest, WeaponUseInputFollowsTheLockAndReloadBits) {
  struct Case {
    uint32_t buttons, eFlags, pmFlags, weaponState;
    bool want;
  } cases[] = {
      {0x1, 0, 0, 0, true},       {0x1, 0x1000, 0, 0, false}, {0x800, 0, 0, 1, true},
      {0x800, 0, 0, 0, false},    {0x800, 0x2000, 0, 1, false}, {0x10, 0, 0, 0, true},
      {0x10, 0, 0x4, 0, false},   {0x10, 0x3000, 0, 0, false}, {0x0, 0, 0, 1, false},
  };
  // The rows show that eFlags 0x1000 blocks button 0x1, and that 0x800 needs weaponState 1 and is
  // blocked by 0x2000. Button 0x10 is blocked by pmFlags 0x4 or eFlags 0x3000. The three player
  // fields are written for each row, so no reset is needed.
  for (const Case& c : cases) {
    ps().eFlags = c.eFlags;
    ps().pmFlags = c.pmFlags;
    ps().weaponHands[0].weaponState = c.weaponState;
    EXPECT_EQ(CG_IsWeaponUseInput(0, c.buttons), c.want) << std::hex << c.buttons << " " << c.eFlags << " "
                                                         << c.pmFlags << " " << c.weaponState;
  }
}

TEST_F(HudFrameTest, TheReticlePassRunsOnlyWhenTheHudAndThePlayerAllowIt) {
  struct Case {
    const char* name;
    void (*setup)();
    bool runs;
  } cases[] = {
      {"normal play", [] {}, true},
      {"skip word", [] { cgs().frameValueA = 1; }, false},
      {"cg_draw2D off", [] { setBool("cg_draw2D", false); }, false},
      {"hidehud", [] { CG_SetHudVisible(0, 0); }, false},
      {"dead", [] { ps().pmType = 6; }, false},
      {"friendly-fire crosshair on but not shown", [] { setBool("cg_drawFriendlyFireCrosshair", true); }, true},
  };
  // Rebuilt for each case, as in the gate test, since the setups leave dvars and player state
  // changed.
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    c.setup();
    // The scope pass asks for the reticle zoom first thing.
    static int32_t zoomAsks;
    // The static is initialised only once, so it is set back for each case. It is static so that
    // the capture-less lambda can count in it.
    zoomAsks = 0;
    CgWeaponViewQueries queries{};
    queries.reticleZoom = [](int32_t) {
      ++zoomAsks;
      return 0.0f;
    };
    CG_SetWeaponViewQueries(&queries);
    CG_DrawReticlePass(0);
    // The queries struct lives for one pass of the loop, so it is taken off before the pass ends.
    CG_SetWeaponViewQueries(nullptr);
    EXPECT_EQ(zoomAsks > 0, c.runs) << c.name;
  }
}

}  // namespace
