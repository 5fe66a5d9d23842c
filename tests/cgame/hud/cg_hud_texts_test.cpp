// The HUD's texts and small pieces on the client game alone, read back
// from their 2D commands: the name and title lines, the co-op wait
// notice, the co-op partner's name, the centre print's fade; beside them
// the frame-time statistics and a shake request's source entity.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../cg_servercmds_fixture.h"
#include "cgame/cg_camera_shake.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_slide.h"
#include "cgame/cg_cinematic_hooks.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "cgame/hud/cg_hudelem.h"
#include "cgame/hud/cg_names.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "renderer/device/r_font.h"
#include "support/renderer/test_2d_frame.h"

namespace {

// One font serves the whole file. It points into this array, so both have static storage and SetUp
// fills the glyphs before it builds the font.
std::array<Glyph, FONT_DIRECT_GLYPHS> glyphs{};
Font font{};
// Gives the test font for any handle, so the text widths do not depend on which font a HUD piece
// asks for.
Font* fontOf(int32_t) { return &font; }

// Counts what the co-op wait does to the menus and the video, and holds the alpha that the server
// hook answers. SetUp starts it afresh for each test.
struct Shell {
  int32_t menuCloses = 0;
  int32_t cinematicStops = 0;
  float alpha = 0.0f;
};
Shell shell;
// Describes single play with one local client. The name is still supplied, so a partner's name
// drawn by mistake would show up as text.
const CgNameShellHooks NAME_HOOKS = {
    .localPlayerName = [](int32_t) { return "Partner"; },
    .coopActive = [](int32_t) { return false; },
    .localClientCount = [] { return int32_t(1); },
};
// The co-op wait closes the menus through the interface's row and stops the
// video through the cinematic player's.
const CgMenuHooks CLOSING_MENUS = [] {
  // Value-initialised, so the members not set here are empty. Only closeAllMenus is answered.
  CgMenuHooks h{};
  h.closeAllMenus = [](int32_t) { ++shell.menuCloses; };
  return h;
}();
const CgCinematicHooks STOPPING_CINEMATIC = [] {
  CgCinematicHooks h{};
  h.stopPlayback = [] { ++shell.cinematicStops; };
  return h;
}();
// The alpha is read when the hook is called, so a test can start the wait halfway through by
// setting shell.alpha.
const CgCoopServerHooks COOP_HOOKS = {.waitWarningAlpha = [](int32_t) { return shell.alpha; }};

class HudTextsTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    CG_RegisterDvars();
    glyphs.fill(Glyph{});
    // A fixed advance of 8 makes the widths easy to work out: "abcd" is 4 * 8 = 32 wide at scale
    // 1.
    for (Glyph& g : glyphs) g.dx = 8;
    font = Font{"test_font", 16, int32_t(glyphs.size()), nullptr, nullptr, glyphs.data()};
    // The current hooks are kept for TearDown, and a copy with only fontHandle replaced is
    // installed, so the other entries go on working as before.
    savedUi = CG_GetHudElemUiHooks();
    CgHudElemUiHooks ui = savedUi;
    ui.fontHandle = fontOf;
    CG_SetHudElemUiHooks(&ui);
    shell = Shell{};
    CG_SetNameShellHooks(&NAME_HOOKS);
    savedMenus = CG_GetMenuHooks();
    CG_SetMenuHooks(&CLOSING_MENUS);
    CG_SetCinematicHooks(&STOPPING_CINEMATIC);
    CG_SetCoopServerHooks(&COOP_HOOKS);
    Dvar_SetBool(Dvar_FindVar("hud_missionFailed"), false);
    cgs()->clientNum = 0;
    frame = std::make_unique<Test2DFrame>();
  }
  // The frame goes first, as it was made last. Saved hook tables are put back and the others
  // removed, and client 0's name and title are emptied because the tests fill them.
  void TearDown() override {
    frame.reset();
    CG_SetNameShellHooks(nullptr);
    CG_SetMenuHooks(&savedMenus);
    CG_SetCinematicHooks(nullptr);
    CG_SetCoopServerHooks(nullptr);
    CG_SetHudElemUiHooks(&savedUi);
    CG_SetConfigstring(9, "");
    CG_SetConfigstring(10, "");
    ServerCommandTest::TearDown();
  }
  static ClientGameState* cgs() { return CG_GetClientGameState(0); }
  // Returns the text draws since the last call and empties the frame, so a second call without
  // drawing finds nothing. Draws that are not text are dropped along the way.
  std::vector<RTextCmd> texts() {
    std::vector<RTextCmd> out;
    for (const Test2DDraw& d : frame->draws())
      if (d.isText()) out.push_back(d.text);
    frame->clear();
    return out;
  }
  std::vector<std::string> textStrings() {
    std::vector<std::string> out;
    for (const RTextCmd& t : texts()) out.push_back(t.text);
    return out;
  }

  CgHudElemUiHooks savedUi{};
  CgMenuHooks savedMenus{};
  std::unique_ptr<Test2DFrame> frame;
};

// ---- name and title lines ---------------------------------------------------------------

TEST_F(HudTextsTest, TheNameLineShowsUnlessEmptyNoneOrMissionFailedAndTheTitleOnlyWithIt) {
  struct Case {
    const char* name;
    const char* title;
    bool missionFailed;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      {"Sgt. Price", "Captain", false, {"Sgt. Price", "Captain"}},
      {"Sgt. Price", "", false, {"Sgt. Price"}},
      {"Sgt. Price", "NoNe", false, {"Sgt. Price"}},
      {"NONE", "Captain", false, {}},
      {"none", "Captain", false, {}},
      {"", "Captain", false, {}},
      {"Sgt. Price", "Captain", true, {}},
  };
  // The rows show that "none" counts as empty in any mix of case, and that without a name the
  // title is not drawn either.
  for (const Case& c : cases) {
    CG_SetConfigstring(9, c.name);
    CG_SetConfigstring(10, c.title);
    Dvar_SetBool(Dvar_FindVar("hud_missionFailed"), c.missionFailed);
    CG_DrawPlayerNameText(0);
    EXPECT_EQ(textStrings(), c.drawn) << c.name << " / " << c.title;
  }
  // Another client number reads its own pair.
  cgs()->clientNum = 1;
  // Client 0's name is configstring 9, and client 1's is two further on at 11. Configstrings 9 and
  // 10 still hold the last row's texts, so drawing only "Second" shows that they were not read.
  CG_SetConfigstring(11, "Second");
  Dvar_SetBool(Dvar_FindVar("hud_missionFailed"), false);
  CG_DrawPlayerNameText(0);
  EXPECT_EQ(textStrings(), std::vector<std::string>{"Second"});
  // TearDown empties only 9 and 10, so this one has to be emptied here.
  CG_SetConfigstring(11, "");
}

TEST_F(HudTextsTest, TheNameTakesTheHostileColourWhileTheWeaponFlagSaysSoAndTheTitleIsWhite) {
  CG_SetConfigstring(9, "Price");
  CG_SetConfigstring(10, "Captain");
  cgs()->predictedPlayerState.weaponFlags = 0;
  CG_DrawPlayerNameText(0);
  std::vector<RTextCmd> t = texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ((std::array<int, 4>{t[0].color[0], t[0].color[1], t[0].color[2], t[0].color[3]}),
            (std::array<int, 4>{89, 255, 255, 255}))
      << "cg_ColorBlind_MyTeam";
  // 0.7 * 255 is 178.5, so the check leaves room for rounding either way.
  EXPECT_NEAR(t[1].color[3], 178, 1) << "the title in white at 0.7";
  EXPECT_LT(t[0].y, t[1].y) << "the title under the name";
  // Only this flag changes between the two draws, so the new colour of the name comes from it
  // alone.
  cgs()->predictedPlayerState.weaponFlags = 0x10;
  CG_DrawPlayerNameText(0);
  t = texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].color[0], 255) << "cg_ColorBlind_EnemyTeam";
  EXPECT_NEAR(t[0].color[1], 127, 1);
  EXPECT_EQ(t[0].color[2], 0);
  // Paused: nothing.
  dvar* const before = com_dvars.cl_paused;
  // Registers the dvar only when nothing has set the shared pointer yet. The pointer is put back
  // at the end, so later tests find it as it was.
  dvar* paused = before ? before : Dvar_RegisterInt("cl_paused", 0, 0, 2, 0);
  com_dvars.cl_paused = paused;
  Dvar_SetInt(paused, 1);
  CG_DrawPlayerNameText(0);
  EXPECT_TRUE(texts().empty());
  Dvar_SetInt(paused, 0);
  com_dvars.cl_paused = before;
}

// ---- co-op texts ------------------------------------------------------------------------

TEST_F(HudTextsTest, TheWaitingNoticeClosesTheMenusEveryFrameItShows) {
  CG_DrawCoopWaitingText(0);
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(shell.menuCloses, 0) << "no wait, no closing";
  shell.alpha = 0.5f;
  // The counters must match the frame number after each draw: the menus are closed and the video
  // stopped on each frame of the wait, not just when it begins.
  for (int32_t frameNum = 1; frameNum <= 3; ++frameNum) {
    CG_DrawCoopWaitingText(0);
    const std::vector<RTextCmd> t = texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, CG_COOP_WAITING_TEXT);
    EXPECT_NEAR(t[0].color[3], 127, 1);
    EXPECT_EQ(shell.menuCloses, frameNum);
    EXPECT_EQ(shell.cinematicStops, frameNum);
  }
  EXPECT_FLOAT_EQ(Coop_GetWaitWarningAlpha(0), 0.5f);
  CG_SetCoopServerHooks(nullptr);
  EXPECT_EQ(Coop_GetWaitWarningAlpha(0), 0.0f) << "no server: no wait";
}

TEST_F(HudTextsTest, ThePartnersNameIsNeverDrawnInSinglePlayOrForThePrimaryClient) {
  CG_DrawCoopPartnerName(0);
  CG_DrawCoopPartnerName(1);
  EXPECT_TRUE(texts().empty());
}

// ---- the centre print -----------------------------------------------------------------

TEST_F(HudTextsTest, TheCenterPrintFadesOverItsLast100MsAndClearsWhenOver) {
  CgOwnerDrawArgs a{};
  a.localClientNum = 0;
  a.rect = CgOwnerDrawRectDef{320, 200, 0, 0, 0, 0};
  a.font = &font;
  a.textScale = 1.0f;
  // With the item's own colour at full alpha, the alpha read back is that of the fade alone.
  for (float& c : a.color) c = 1.0f;
  Dvar_SetFloat(Dvar_FindVar("cg_centertime"), 1.0f);
  CG_SetCenterPrint(0, "abcd", SERVER_TIME);
  struct Case {
    int32_t now;
    int32_t alpha;  // -1: nothing drawn
  };
  // The print lasts 1000 ms. At 899 there are 101 ms left, so it is still at full alpha; at 950
  // half of the last 100 ms is left, giving 255 * 50 / 100 = 127.5. At 1000 it is already over.
  const Case cases[] = {{SERVER_TIME, 255}, {SERVER_TIME + 899, 255}, {SERVER_TIME + 950, 127},
                        {SERVER_TIME + 1000, -1}};
  for (const Case& c : cases) {
    CG_SetTimeFromServer(c.now);
    CG_DrawCenterPrint(a);
    const std::vector<RTextCmd> t = texts();
    if (c.alpha < 0) {
      EXPECT_TRUE(t.empty()) << c.now;
      continue;
    }
    ASSERT_EQ(t.size(), 1u) << c.now;
    EXPECT_NEAR(t[0].color[3], c.alpha, 1) << c.now;
    // Four glyphs of 8 are 32 wide, so the text starts half of that, 16, to the left of x 320.
    EXPECT_FLOAT_EQ(t[0].x, 320.0f - 16.0f) << "centred on the item's x";
  }
  EXPECT_EQ(CG_GetCenterPrintStart(0), 0) << "over: the start is cleared";
  // A second print restarts the time.
  CG_SetCenterPrint(0, "abcd", SERVER_TIME + 1000);
  // This is 950 ms into the second print but 1950 after the first, so the text shows only if the
  // time was restarted.
  CG_SetTimeFromServer(SERVER_TIME + 1950);
  CG_DrawCenterPrint(a);
  EXPECT_EQ(texts().size(), 1u);
  // With cg_centertime at 0 it never shows.
  Dvar_SetFloat(Dvar_FindVar("cg_centertime"), 0.0f);
  CG_SetCenterPrint(0, "never", SERVER_TIME + 1950);
  CG_DrawCenterPrint(a);
  EXPECT_TRUE(texts().empty());
  // Puts the dvar and the client's time back, since both were changed outside the fixture's own
  // set-up.
  Dvar_SetFloat(Dvar_FindVar("cg_centertime"), 3.0f);
  CG_SetTimeFromServer(SERVER_TIME);
}

// ---- frame times ------------------------------------------------------------------------

TEST_F(HudTextsTest, TheFrameRateIsTheSeventeenthSmallestDurationAndZeroWhileThatIsUnrecorded) {
  struct Case {
    const char* what;
    std::vector<uint64_t> durations;  // microseconds, oldest first
    // In frames per second: 16667 microseconds give 60. With durations alternating between 10 and
    // 30 ms, sixteen are 10, so the 17th smallest is 30 ms and the rate is 33.
    uint32_t median;
    // In milliseconds. The alternating case averages 20 ms with each frame 10 away from it, hence
    // 10. Unrecorded slots count as 0, which is why 16 equal frames still give 8.
    uint32_t jitter;
  };
  const Case cases[] = {
      {"15 frames: the 17th smallest is still 0", std::vector<uint64_t>(15, 16667), 0, 8},
      {"16 frames: a rate", std::vector<uint64_t>(16, 16667), 60, 8},
      {"a steady 60", std::vector<uint64_t>(32, 16667), 60, 0},
      {"alternating 10 and 30 ms", [] {
         std::vector<uint64_t> v;
         for (int i = 0; i < 32; ++i) v.push_back(i % 2 ? 30000 : 10000);
         return v;
       }(), 33, 10},
      {"the ring keeps the last 32", [] {
         // 40 slow frames more than fill the ring of 32, and the 32 that follow push them all out.
         // One left over would show in the jitter.
         std::vector<uint64_t> v(40, 100000);
         for (int i = 0; i < 32; ++i) v.push_back(20000);
         return v;
       }(), 50, 0},
  };
  for (const Case& c : cases) {
    CG_ResetFrameTimes();
    uint64_t now = 0;
    // Turns the durations into running time stamps. After a reset the first one counts from time
    // 0, so 16 durations fill 16 slots.
    for (const uint64_t d : c.durations) CG_RecordFrameTimeAt(now += d);
    EXPECT_EQ(CG_GetFrameRateMedian(), c.median) << c.what;
    EXPECT_EQ(CG_GetFrameTimeJitter(), c.jitter) << c.what;
  }
  CG_ResetFrameTimes();
}

// ---- slide feedback -------------------------------------------------------------------

TEST_F(HudTextsTest, ASlideStartsItsLoopingRumbleOnceUnlessEasingOutAndItsEndStopsIt) {
  StandInRecorder& events = CG_EventStandInRecorder();
  events.clear();
  events.enable(true);
  // Returns the rumble lines since the last call and clears the recorder, so each check sees only
  // the updates just before it.
  auto rumbles = [&] {
    std::vector<std::string> out;
    for (const std::string& l : events.lines())
      if (l.rfind("CG_RumbleOp", 0) == 0) out.push_back(l);
    events.clear();
    return out;
  };
  PlayerState& ps = cgs()->predictedPlayerState;
  CG_ResetSlideFeedback(0);
  ps.pmFlags = PMF_SLIDE;
  ps.slideFlags = 0;
  // Three updates while sliding must give one start, as the rumble loops by itself until it is
  // stopped.
  for (int32_t i = 0; i < 3; ++i) CG_UpdateSlideFeedback(0);
  EXPECT_EQ(rumbles(), std::vector<std::string>{"CG_RumbleOp 2 slide_loop 0"}) << "started once";
  ps.pmFlags = 0;
  CG_UpdateSlideFeedback(0);
  CG_UpdateSlideFeedback(0);
  EXPECT_EQ(rumbles(), std::vector<std::string>{"CG_RumbleOp 4 slide_loop 0"}) << "stopped at the end";
  ps.pmFlags = PMF_SLIDE;
  ps.slideFlags = SLIDE_FLAG_EASING_OUT;
  CG_UpdateSlideFeedback(0);
  EXPECT_TRUE(rumbles().empty()) << "easing out: no rumble";
  // Ends the easing slide and runs one more update, so the feedback is not left in a slide when
  // the test ends.
  ps.pmFlags = 0;
  ps.slideFlags = 0;
  CG_UpdateSlideFeedback(0);
  events.enable(false);
  events.clear();
}

// ---- local-client activity ----------------------------------------------------------

struct Activity {
  bool coop;
  int32_t state;
};
// The hooks below read this global when called, so changing it is enough to move on to the next
// case.
Activity activity;
const CgNameShellHooks ACTIVITY_HOOKS = {
    .localPlayerName = nullptr,
    .coopActive = [](int32_t) { return activity.coop; },
    .localClientCount = [] { return int32_t(1); },
};
const CgClientHooks ACTIVITY_CONNECTION = [] {
  CgClientHooks h{};
  h.connectionState = [](int32_t) { return activity.state; };
  return h;
}();

TEST_F(HudTextsTest, ALocalClientIsActiveByItsConnectionInCoopAndByItsNumberOtherwise) {
  struct Case {
    bool coop;
    int32_t state;
    int32_t localClient;
    bool active;
  };
  // Outside co-op only client 0 is active, whatever its connection state. In co-op the number does
  // not matter: state 2 is active and 6 is not.
  const Case cases[] = {
      {false, 0, 0, true},  {false, 6, 1, false}, {false, 6, -1, false},
      {true, 2, 0, true},   {true, 6, 0, false},  {true, 2, 1, true},
  };
  CG_SetNameShellHooks(&ACTIVITY_HOOKS);
  CG_SetClientHooks(&ACTIVITY_CONNECTION);
  for (const Case& c : cases) {
    activity = Activity{c.coop, c.state};
    EXPECT_EQ(CG_IsLocalClientActive(c.localClient), c.active) << c.coop << " " << c.state << " " << c.localClient;
  }
  activity = Activity{false, 0};
  EXPECT_TRUE(CG_IsLocalClientActive());
  CG_SetNameShellHooks(nullptr);
  EXPECT_FALSE(CG_IsLocalClientActive()) << "no client shell, no local client";
  // The fixture's TearDown removes the name hooks but not these, so they are taken off here.
  CG_SetClientHooks(nullptr);
}

// ---- mech values ------------------------------------------------------------------------

TEST_F(HudTextsTest, MechValuesBlendFromTheSameSourceAndJumpFromAnother) {
  const CgMechValues current{7, {10, 20, 30}}, same{7, {0, 0, 0}}, other{8, {0, 0, 0}};
  float a = 0, b = 0, c = 0;
  // Both values come from source 7, so the result goes a quarter of the way from 0 to 10 and is
  // then scaled by 2: 10 * 0.25 * 2 = 5.
  CG_BlendMechValues(&current, &same, 0.25f, 2.0f, &a, &b, &c);
  EXPECT_FLOAT_EQ(a, 5.0f);
  EXPECT_FLOAT_EQ(c, 15.0f);
  // Source 8 differs from 7, so there is no blend and the current values are only scaled: 10 * 2 =
  // 20 and 20 * 2 = 40.
  CG_BlendMechValues(&current, &other, 0.25f, 2.0f, &a, &b, &c);
  EXPECT_FLOAT_EQ(a, 20.0f);
  EXPECT_FLOAT_EQ(b, 40.0f);
}

// ---- shake requests ---------------------------------------------------------------------

TEST_F(HudTextsTest, AShakeFromAnEntityOutsideTheEntitiesShakesFromItsOrigin) {
  const float origin[3] = {1, 2, 3};
  struct Case {
    int32_t entity;
    int32_t kept;
    float originX;  // what the request stored
  };
  // Entities 0 to 3999 keep their number and the origin passed in is not stored. Any number
  // outside that range becomes -1, and the origin is stored instead.
  const Case cases[] = {{-1, -1, 1}, {0, 0, 0}, {3999, 3999, 0}, {4000, -1, 1}, {-7, -1, 1}, {70000, -1, 1}};
  for (const Case& c : cases) {
    // Clearing puts the next request in slot 0 and leaves its origin at 0, so a 0 read back means
    // that no origin was stored.
    CG_ClearShakeCamera(0);
    CG_StartShakeCameraFull(0, 1000, c.entity, origin, 0.0f, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0);
    const CameraShake& s = CG_GetCameraShakeSet(0)->shakes[0];
    EXPECT_EQ(s.entityNum, c.kept) << c.entity;
    EXPECT_EQ(s.origin[0], c.originX) << c.entity;
  }
  CG_ClearShakeCamera(0);
}

}  // namespace
