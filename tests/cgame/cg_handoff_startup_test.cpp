// The client game's hand-off to the client shell through the engine's real
// start-up on the built-in test level: each frame the view sensitivity,
// the weapon choice, the view-input values and the pending command bits
// reach the client's record; the client game's 2D draws are placed by the
// shell's screen placement; subtitles keep their minimum time and width;
// the offhand ammo readers follow the player state and the HUD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bgame/bg_ammo.h"
#include "cg_level_frames.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_predicted.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_console.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_scrplace.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "renderer/r_standin.h"
#include "support/renderer/test_2d_frame.h"
#include "level_writer.h"

namespace {

void spawnWithPlayer(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
}

struct SubtitleLine {
  std::string text;
  int32_t msec;
  int32_t width;
};
std::vector<SubtitleLine> g_subtitles;
float g_aspect = 0.0f;

void frameHandsItsValuesToTheClient() {
  {
    CgShellHandOff* h = CG_GetShellHandOff(0);
    ASSERT_NE(h, nullptr);
    EXPECT_FLOAT_EQ(h->baseSensitivity, 1.0f) << "a level starts with the base sensitivity";
    constexpr uint32_t BIT = 0x8u;
    // The shell shock's update sets its own scale each frame (1 with no
    // shock); its start-up test follows a shock's scale to the client.
    h->baseSensitivity = 0.5f;
    h->selectionFlag = 7;
    h->viewInput.values[0] = 1.5f;
    h->viewInput.words[1] = 42;
    CG_SetOffhandItem(0, 9);
    EXPECT_NE(h->hudChangedItems & CG_HUD_ITEM_OFFHAND_CHANGED, 0u);
    h->pendingButtons = BIT;
    const int32_t before = CL_GetCurrentCmdNumber(0);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    const ClientActive* ca = CL_GetClientActive(0);
    EXPECT_FLOAT_EQ(ca->mouseSensitivityScale, 0.5f);
    EXPECT_EQ(ca->offhand, 9u);
    EXPECT_EQ(ca->weapon, CG_GetFrameState()->selectedWeapon);
    EXPECT_EQ(ca->clientGameFlag, 1);
    EXPECT_FLOAT_EQ(ca->clientGameValues.values[0], 1.5f);
    EXPECT_EQ(ca->clientGameValues.words[1], 42u);
    EXPECT_EQ(h->pendingButtons, 0u) << "handed over once";
    // The bits reach one of the user commands built after the hand-off.
    bool carried = false;
    for (int32_t i = 0; i < 20 && !carried; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      const int32_t newest = CL_GetCurrentCmdNumber(0);
      for (int32_t n = std::max(before + 1, newest - 63); n <= newest && !carried; ++n) {
        UserCmd cmd{};
        if (CL_GetUserCmd(0, n, &cmd) && (cmd.buttons & BIT)) carried = true;
      }
    }
    EXPECT_TRUE(carried) << "the pending bits went into a user command";
    // Without a shell-shock scale the base alone.
    h->shockSensitivityScale = 0.0f;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_FLOAT_EQ(ca->mouseSensitivityScale, 0.5f);
    // A zero selection flag clears the byte; the setters outside the frame.
    h->selectionFlag = 0;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(ca->clientGameFlag, 0);
    const float base[3] = {1.0f, -2.0f, 3.0f};
    CL_SetViewAngleBase(0, base);
    EXPECT_FLOAT_EQ(ca->viewAngleBase[1], -2.0f);
    EXPECT_FLOAT_EQ(ca->viewAngleBase[2], 3.0f);
    CL_SetClientFlagByte(0, 1);
    EXPECT_EQ(ca->adsToggle, 1);
    CL_SetClientFlagByte(0, 0);
    CL_SetViewAngleBase(5, base);  // no such client: nothing
  }
}

void drawsArePlacedByTheShellsPlacement() {
  {
    const ScreenPlacement* placement = ScrPlace_GetViewPlacement();
    float x = 100, y = 50, w = 20, h = 10;
    ScrPlace_ApplyRect(placement, &x, &y, &w, &h, SCRPLACE_RIGHT, SCRPLACE_CENTER);
    Test2DFrame frame;
    const float color[4] = {1, 1, 1, 1};
    CG_DrawStretchPic(placement, 100, 50, 20, 10, SCRPLACE_RIGHT, SCRPLACE_CENTER, 0, 0, 1, 1, color, nullptr);
    std::vector<Test2DDraw> draws;
    for (const Test2DDraw& d : frame.draws())
      if (d.type == RC_STRETCH_PIC) draws.push_back(d);
    ASSERT_EQ(draws.size(), 1u);
    const float* v = draws[0].rect;
    EXPECT_FLOAT_EQ(v[0], x);
    EXPECT_FLOAT_EQ(v[1], y);
    EXPECT_FLOAT_EQ(v[2], w);
    EXPECT_FLOAT_EQ(v[3], h);
    EXPECT_NE(v[0], 100.0f) << "the right alignment moved it";
  }
}

void subtitlesKeepTheirMinimumTimeAndWidth() {
  // The client's start-up hands subtitles to its console channel.
  EXPECT_EQ(CG_GetHandOffHooks().printSubtitle, &CL_PrintSubtitle);
  {
    Dvar_SetFloat(Dvar_FindVar("cg_subtitleMinTime"), 2.0f);
    Dvar_SetInt(Dvar_FindVar("cg_subtitleWidthStandard"), 400);
    Dvar_SetInt(Dvar_FindVar("cg_subtitleWidthWidescreen"), 700);
    CgHandOffHooks row = CG_GetHandOffHooks();
    row.printSubtitle = [](int32_t, const char* text, int32_t msec, int32_t width) {
      g_subtitles.push_back({text, msec, width});
    };
    row.screenDimensions = [](int32_t* w, int32_t* h, float* a) {
      *w = 640;
      *h = 480;
      *a = g_aspect;
    };
    CG_SetHandOffHooks(&row);
    struct Case {
      int32_t msec;
      float aspect;
      int32_t expectMsec;
      int32_t expectWidth;
    };
    const Case cases[] = {
        {500, 4.0f / 3.0f, 2000, 400},    // shorter than the minimum; exactly 4:3 is standard
        {2500, 4.0f / 3.0f, 2500, 400},   // longer: its own time
        {2000, 1.3333335f, 2000, 700},    // just wider than 4:3
        {0, 16.0f / 9.0f, 2000, 700},
    };
    for (const Case& c : cases) {
      g_subtitles.clear();
      g_aspect = c.aspect;
      EXPECT_EQ(CG_ShowSubtitle(c.msec, "hello"), c.expectMsec);
      ASSERT_EQ(g_subtitles.size(), 1u);
      EXPECT_EQ(g_subtitles[0].text, "hello");
      EXPECT_EQ(g_subtitles[0].msec, c.expectMsec) << c.msec;
      EXPECT_EQ(g_subtitles[0].width, c.expectWidth) << c.aspect;
    }
    // The minimum rounds to whole milliseconds.
    Dvar_SetFloat(Dvar_FindVar("cg_subtitleMinTime"), 1.0006f);
    g_subtitles.clear();
    EXPECT_EQ(CG_ShowSubtitle(0, "x"), 1001);
    CL_InstallClientGameHandOffHooks();
  }
}

void offhandAmmoFollowsThePlayerAndTheHud() {
  {
    PlayerState* ps = CG_GetPredictedPlayerState(0);
    ASSERT_NE(ps, nullptr);
    CgShellHandOff* h = CG_GetShellHandOff(0);
    struct Case {
      const char* what;
      uint8_t pmType;
      uint32_t weaponFlags;
      uint32_t eFlags;
      bool hudHides;
      bool force;
      bool shown;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, false, false, true},
        {"dead", 5, 0, 0, false, false, false},
        {"dead, forced", 5, 0, 0, false, true, true},
        {"weapons put away", 0, 128, 0, false, false, false},
        {"in a vehicle seat", 0, 0, EF_VEHICLE_SEAT, false, false, false},
        {"in a seat, stance-linked", 0, 0, EF_VEHICLE_SEAT | EF_STANCE_LINKED, false, false, true},
        {"the HUD hides offhands", 0, 0, 0, true, false, false},
        {"the HUD hides offhands, forced", 0, 0, 0, true, true, true},
    };
    const PlayerState saved = *ps;
    for (const Case& c : cases) {
      *ps = PlayerState{};
      ps->offhandPrimary = 3;
      ps->offhandSecondary = 4;
      BG_SetAmmo(ps, BG_GetAmmoIndexForWeapon(3, false), 2);
      BG_SetAmmo(ps, BG_GetAmmoIndexForWeapon(4, false), 5);
      ps->pmType = c.pmType;
      ps->weaponFlags = c.weaponFlags;
      ps->eFlags = c.eFlags;
      h->hudHidesOffhands = c.hudHides;
      EXPECT_EQ(CG_GetPlayerFragAmmo(0, c.force), c.shown ? 2 : 0) << c.what;
      EXPECT_EQ(CG_GetPlayerSmokeAmmo(0, c.force), c.shown ? 5 : 0) << c.what;
    }
    EXPECT_EQ(BG_GetAmmoNotInClip(ps, 3, false), 2);
    EXPECT_EQ(BG_GetAmmoNotInClip(nullptr, 3, false), 0);
    h->hudHidesOffhands = false;
    *ps = saved;
  }
}

// One engine per process: the parts run in turn on one spawned level.
TEST(ClientGameHandOffStartup, HandOffDrawsSubtitlesAndOffhandAmmo) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(spawnWithPlayer(install));
    SV_WaitServer();
    {
      SCOPED_TRACE("the frame's hand-off");
      ASSERT_NO_FATAL_FAILURE(frameHandsItsValuesToTheClient());
    }
    {
      SCOPED_TRACE("the draws' placement");
      ASSERT_NO_FATAL_FAILURE(drawsArePlacedByTheShellsPlacement());
    }
    {
      SCOPED_TRACE("subtitles");
      ASSERT_NO_FATAL_FAILURE(subtitlesKeepTheirMinimumTimeAndWidth());
    }
    {
      SCOPED_TRACE("offhand ammo");
      ASSERT_NO_FATAL_FAILURE(offhandAmmoFollowsThePlayerAndTheHud());
    }
  });
}

}  // namespace
