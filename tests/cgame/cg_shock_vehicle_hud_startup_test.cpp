// Shell shock and the vehicle HUD's targets through the engine's real
// start-up and frames on a writer-made level with a vehicle in front of the
// player: the level's zone carries a shock file; the server names it in the
// shock configstrings and writes the shock into the player state, and the
// client game blurs through the renderer's recorded commands, scales the
// client's mouse sensitivity and kicks the view until the shock's duration
// ends. A target configstring the server sets on the vehicle draws its
// marker around the vehicle's place on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_shock.h"
#include "cgame/cg_public.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vehicle_hud.h"
#include "client/cl_parse.h"
#include "client/cl_scrplace.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/r_standin.h"
#include "server/sv_configstrings.h"
#include "server/sv_public.h"
#include "support/renderer/test_2d_frame.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/veh_zone_writer.h"

namespace {

// Plays one long scenario in a started engine: it builds and loads a map with a player and a
// vehicle, gives the player a shock on the server, and watches the client until the shock is over,
// then marks the vehicle as a HUD target. Everything is set on the server side, through
// configstrings and the player state, and observed on the client side, through client state,
// recorded renderer commands and executed 2D draws. The parts run in order on the same level, and
// time moves only through frame().
constexpr char LEVEL[] = "sp_shockhud";
constexpr char SHOCK_NAME[] = "hud_test_shock";
constexpr int32_t SHOCK_CONFIGSTRING = 5120;  // shock slot 1
// Long enough to hold a steady stretch before the fades: look control fades over the last 200 ms,
// blur and kick over the last 500.
constexpr int32_t SHOCK_MS = 1500;

// The player looks along +x from the origin and the vehicle stands 300 units ahead and 40 to the
// +y side, which is the left. The marker check at the end relies on that.
constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n\"angle\" \"0\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"hud_physcar\"\n\"model\" \"hud_physcar\"\n"
    "\"origin\" \"300 40 40\"\n\"angles\" \"0 0 0\"\n}\n";

// One "key value" pair per line. Times are in seconds here and milliseconds in the client: the
// blend time 0.4 is the 400 that bounds the blur amount below.
std::string shockText() {
  std::string text;
  for (const char* key :
       {"bg_shock_screenType blurred", "bg_shock_screenBlurBlendTime 0.4", "bg_shock_screenBlurBlendFadeTime 0.5",
        "bg_shock_screenFlashWhiteFadeTime 0", "bg_shock_screenFlashShotFadeTime 0", "bg_shock_viewKickPeriod 0.2",
        "bg_shock_viewKickRadius 3", "bg_shock_viewKickFadeTime 0.5", "bg_shock_soundLoop a",
        "bg_shock_soundLoopSilent b", "bg_shock_soundEnd c", "bg_shock_soundEndAbort d", "bg_shock_sound 0",
        "bg_shock_soundFadeInTime 1", "bg_shock_soundFadeOutTime 1", "bg_shock_soundLoopFadeTime 1",
        "bg_shock_soundLoopEndDelay 1", "bg_shock_soundRoomType e", "bg_shock_soundDryLevel 1",
        "bg_shock_soundWetLevel 1", "bg_shock_soundModEndDelay 1", "bg_shock_soundSubmix f",
        "bg_shock_lookControl 1", "bg_shock_lookControl_maxpitchspeed 30", "bg_shock_lookControl_maxyawspeed 40",
        "bg_shock_lookControl_mousesensitivityscale 0.25", "bg_shock_lookControl_fadeTime 0.2",
        "bg_shock_movement 0"})
    text += std::string(key) + "\n";
  return text;
}

// Returns the first vehicle in use, or null when the map spawned none.
GameEntity* findVehicle() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE) return e;
  }
  return nullptr;
}

// One 20 ms step. It waits for the server, so a test may read and write server entities between
// frames. A failed ASSERT leaves just this function, which is why callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void frame() {
  ShimClock_AdvanceMs(20);
  Com_Frame();
  SV_WaitServer();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

int32_t clientTime() { return CG_GetClientGameState(0)->time; }

// A material the lookup hands out: zeroed storage of a loaded material's
// size, since the render thread's 2D pass reads its texture table (none).
alignas(16) unsigned char g_targetMaterial[512];

TEST(ShockAndVehicleHudStartup, AServerShockBlursScalesTheMouseAndKicksTheViewAndATargetMarksTheVehicle) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    {
      FFZone z("shockhud_content");
      VehTest_AddPhysCar(z, "hud_physcar", "hud_speed");
      z.addRawFile("vehicle/hud_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
      // The file is stored under its full path, while the configstring names it without folder and
      // extension.
      z.addRawFile((std::string("shock/") + SHOCK_NAME + ".shock").c_str(), shockText());
      VehTest_WriteAndLoadZone(install.path(), z, "shockhud_content");
    }
    TestMapBuilder map;
    TestLevel_DescribeMap(&map);
    map.setEntityString(ENTITY_TEXT);
    TestLevelContent level;
    level.name = LEVEL;
    level.map = &map;
    level.addAssets = [](FFZone& zone, const char* bspName) { TestLevel_AddPhysicsWorld(&zone, bspName); };
    std::string error;
    ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
    Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    GameEntity* player = G_GetEntity(0);
    // Joining takes several frames, so this polls for the player, its client and a first snapshot,
    // for at most 200 frames or 4 simulated seconds.
    for (int32_t i = 0; i < 200 && !(player->inUse && player->client && CG_GetClientGameState(0)->snap); ++i)
      ASSERT_NO_FATAL_FAILURE(frame());
    ASSERT_TRUE(player->inUse && player->client);
    const GameEntity* car = findVehicle();
    ASSERT_NE(car, nullptr);
    // Entities lie in one array, so the distance from entity 0 is the entity number the target
    // string needs.
    const int32_t carNum = int32_t(car - G_GetEntity(0));

    // ---- the shock ----
    SV_SetConfigstring(SHOCK_CONFIGSTRING, SHOCK_NAME);
    // The name needs a few frames to reach the client, which then loads the file. The shock must
    // not start before its parameters are there.
    for (int32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    ASSERT_EQ(BG_GetShockParams(1)->lookControl, 1) << "the client loaded the named shock file into slot 1";
    ASSERT_FLOAT_EQ(BG_GetShockParams(1)->lookControlSensitivityScale, 0.25f);
    // This is the server's own player state; the client sees the shock once a snapshot carries it
    // over.
    PlayerState& ps = player->client->ps;
    const int32_t start = G_GetTime();
    ps.shockIndex = 1;
    ps.shockStartTime = start;
    ps.shockDuration[0] = ps.shockDuration[1] = SHOCK_MS;
    ps.pmFlags |= PMF_SHELLSHOCK;

    StandInRecorder& r = R_StandInRecorder();
    r.clear();
    r.enable(true);
    const ClientActive* ca = CL_GetClientActive(0);
    // Each flag stays set once seen, because a single frame may miss an effect, such as a kick
    // that passes through zero.
    bool sawBlur = false, sawScaled = false, sawLimit = false, sawKick = false;
    int32_t blurAmount = 0;
    // Runs by client time to 200 ms past the end, with the frame count as a guard against a clock
    // that stands still.
    for (int32_t i = 0; i < 400 && clientTime() < start + SHOCK_MS + 200; ++i) {
      ASSERT_NO_FATAL_FAILURE(frame());
      const int32_t t = clientTime();
      const CgShellShockState* s = CG_GetShellShockState(0);
      // Skips the first 50 ms, in which the snapshot may still be under way, and stops at 1100 ms,
      // before look control starts to fade at 1300. Inside this window the scale is exactly 0.25
      // and the limits exactly 30 and 40.
      if (t >= start + 50 && t < start + SHOCK_MS - 400) {
        if (std::fabs(ca->mouseSensitivityScale - 0.25f) < 1e-4f) sawScaled = true;
        if (ca->pitchSpeedLimit == 30.0f && ca->yawSpeedLimit == 40.0f) sawLimit = true;
        if (s->viewKick[0] != 0.0f || s->viewKick[1] != 0.0f) sawKick = true;
      }
      for (const std::string& line : r.lines())
        if (line.rfind("R_AddCmdBlurScreen ", 0) == 0) {
          sawBlur = true;
          // Keeps the amount of the latest blur, which may come from the fade, so the checks below
          // ask for a range and not for 400.
          std::sscanf(line.c_str(), "R_AddCmdBlurScreen %d", &blurAmount);
        }
      // Emptied after every frame; the check for "no more blur" after the loop therefore sees the
      // lines of one later frame alone.
      r.clear();
    }
    EXPECT_TRUE(sawBlur) << "the renderer's scene step blurred the captured scene";
    EXPECT_GT(blurAmount, 0);
    EXPECT_LE(blurAmount, 400);
    EXPECT_TRUE(sawScaled) << "the client's mouse sensitivity took the shock's scale";
    EXPECT_TRUE(sawLimit) << "the client's turn speeds took the shock's limits";
    EXPECT_TRUE(sawKick) << "the view was kicked";
    // Confirms that the loop ended by time and not by running out of frames.
    ASSERT_GE(clientTime(), start + SHOCK_MS);
    // Over: no kick, no scale, no limits, no more blur.
    ASSERT_NO_FATAL_FAILURE(frame());
    EXPECT_EQ(CG_GetShellShockState(0)->viewKick[0], 0.0f);
    EXPECT_EQ(CG_GetShellShockState(0)->viewKick[1], 0.0f);
    EXPECT_FLOAT_EQ(ca->mouseSensitivityScale, 1.0f);
    EXPECT_EQ(ca->pitchSpeedLimit, 0.0f);
    for (const std::string& line : r.lines()) EXPECT_NE(line.rfind("R_AddCmdBlurScreen ", 0), 0u) << line;
    // The server must be idle before its player state is changed again.
    SV_WaitServer();
    ps.shockIndex = 0;
    ps.shockStartTime = 0;
    ps.pmFlags &= ~PMF_SHELLSHOCK;

    // ---- a target on the vehicle ----
    R_StandInSetMaterialLookup([](const char* name) -> Material* {
      // Just this one name resolves, so a draw with g_targetMaterial must be the target marker.
      return std::strcmp(name, "hud_vehicle_target") == 0 ? reinterpret_cast<Material*>(g_targetMaterial) : nullptr;
    });
    SV_SetConfigstring(CG_CS_VEHICLE_HUD_MATERIALS + 1, "hud_vehicle_target");
    // Backslash-separated key and value pairs. The value 1 for mat refers to the material set at
    // offset 1 above, and offset 2 is the target slot read back below.
    SV_SetConfigstring(CG_CS_VEHICLE_HUD_TARGETS + 2,
                       ("\\ent\\" + std::to_string(carNum) + "\\mat\\1\\flags\\2048\\color\\255 128 0").c_str());
    const Material* target = reinterpret_cast<const Material*>(g_targetMaterial);
    std::vector<Test2DDraw> markers;
    // Stops at the first frame that draws a marker, so the count of one below is a count within a
    // single frame.
    for (int32_t i = 0; i < 50 && markers.empty(); ++i) {
      r.clear();
      ASSERT_NO_FATAL_FAILURE(frame());
      // The frame the render thread executed last is this one.
      R_SyncRenderThread();
      for (const Test2DDraw& d : Test2DExecutedDraws())
        if (d.type == RC_STRETCH_PIC && d.material == target) markers.push_back(d);
    }
    r.enable(false);
    ASSERT_EQ(markers.size(), 1u) << "one stretched marker";
    EXPECT_EQ(CG_GetVehicleHudTarget(2)->entityNum, carNum);
    // Where the vehicle is on the screen, placed as the HUD places it.
    const ClientGameState* cgs = CG_GetClientGameState(0);
    const ClientEntity* cent = CG_GetEntity(carNum);
    float rel[3], at[2];
    // The projection takes a position relative to the view origin, not a world position.
    for (int32_t i = 0; i < 3; ++i) rel[i] = cent->lerpOrigin[i] - cgs->refdef.origin[i];
    ASSERT_TRUE(CG_WorldPosToScreenPos(0, rel, at));
    // A 30 by 30 box centred on the projected point; ScrPlace_ApplyRect then converts it in place
    // to real screen units, the ones the recorded draw uses.
    float x = at[0] - 15.0f, y = at[1] - 15.0f, w = 30.0f, h = 30.0f;
    ScrPlace_ApplyRect(ScrPlace_GetActivePlacement(0), &x, &y, &w, &h, SCRPLACE_CENTER, SCRPLACE_CENTER);
    const float mx = markers[0].rect[0], my = markers[0].rect[1], mw = markers[0].rect[2], mh = markers[0].rect[3];
    // Centres are compared, with 2 units of tolerance, so a small difference in size does not
    // count as a shift.
    EXPECT_NEAR(mx + mw * 0.5f, x + w * 0.5f, 2.0f) << mx << " " << my;
    EXPECT_NEAR(my + mh * 0.5f, y + h * 0.5f, 2.0f) << mx << " " << my;
    EXPECT_NEAR(mw, w, 0.5f);
    // Screen positions are measured from the centre, so left is negative.
    EXPECT_LT(at[0], 0.0f) << "the vehicle stands to the left of the view's centre";

    // An empty configstring clears the target: no marker.
    SV_SetConfigstring(CG_CS_VEHICLE_HUD_TARGETS + 2, "");
    for (int32_t i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    EXPECT_EQ(CG_GetVehicleHudTarget(2)->entityNum, CG_VEHICLE_HUD_NO_ENTITY);
    // Takes the test's lookup out again, so no later material request is answered with
    // g_targetMaterial.
    R_StandInSetMaterialLookup(nullptr);
    r.clear();
  });
}

}  // namespace
