// Visions and the water surface through the engine's real start-up: "map"
// on a writer-made level whose zone carries ".vision" raw files ("default",
// the map's own and "night") and whose collision map has a thin water brush
// above one end of the floor. The stage slot takes the map's vision at the
// spawn; a night transition of 1000 ms blends the view's post-effect block
// frame by frame; the cache reads each file once and falls back on the
// default vision; walking under the water raises the water weight and the
// underwater fog word, walking out lowers both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_player_state.h"
#include "cgame/cg_nightvision.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_water.h"
#include "client/cl_input_buttons.h"
#include "collision/cm_contents.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "ff_zone.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/r_public.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_map_builder.h"

namespace {

constexpr char LEVEL[] = "vision_level";
constexpr float WATER_X0 = 200.0f;
constexpr float WATER_X1 = 600.0f;
constexpr float WATER_BOTTOM = 80.0f;  // above the standing eye

constexpr const char* ENTITY_STRING =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n\"angle\" \"0\"\n}\n";
constexpr const char* SCRIPT = R"(
file maps/vision_level
func main
  CheckArgumentCount
  ReturnNothing
)";

constexpr const char* DEFAULT_VISION = "r_filmEnable 0\nr_filmBrightness 0.05\n";
constexpr const char* LEVEL_VISION =
    "// the level's own grade\n"
    "r_filmEnable 1\n"
    "r_filmBrightness 0.1\n"
    "r_filmLightTint \"1 0.5 0\"\n"
    "r_filmDarkTint \"0 0.5 1\"\n"
    "r_glowBloomCutoff 0.9\n";
constexpr const char* NIGHT_VISION = "r_filmEnable 1\nR_FILMBRIGHTNESS 0.9\nr_filmContrast 2\n";

bool writeLevel(const std::filesystem::path& install, std::string* error) {
  TestMapBuilder map;
  map.setEntityString(ENTITY_STRING);
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  const uint16_t water = map.addMaterial("water", 0x1500000, 0x20);
  const float mins[3] = {WATER_X0, -400.0f, WATER_BOTTOM};
  const float maxs[3] = {WATER_X1, 400.0f, WATER_BOTTOM + 1.0f};
  map.addBox(mins, maxs, 0x20, water);
  TestLevelContent content;
  content.name = LEVEL;
  content.map = &map;
  content.scripts = SCRIPT;
  content.addAssets = [](FFZone& zone, const char*) {
    zone.addRawFile("vision/default.vision", DEFAULT_VISION);
    zone.addRawFile("vision/vision_level.vision", LEVEL_VISION);
    zone.addRawFile("vision/night.vision", NIGHT_VISION);
  };
  return TestLevel_WriteZone(install, content, error);
}

void setGogglesOn(bool on) {
  GameEntity* player = G_GetEntity(0);
  ASSERT_TRUE(player && player->client);
  if (on)
    player->client->ps.weaponFlags |= WF_NIGHT_VISION;
  else
    player->client->ps.weaponFlags &= ~WF_NIGHT_VISION;
}

void frame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

int32_t underwaterFogWord() {
  int32_t v = 0;
  std::memcpy(&v, &R_GetFogSlot(0, R_FOG_SLOT_UNDERWATER)->values[CG_UNDERWATER_FOG_WORD], sizeof(v));
  return v;
}

// Holds the button until the player's x passes the mark (a bounded walk).
void walkUntil(int32_t button, const ClientGameState* cgs, bool (*reached)(float x)) {
  InputButton* b = IN_GetButton(0, button);
  IN_KeyDown(b, button == KB_FORWARD ? 'w' : 's', ShimClock_Milliseconds());
  for (int32_t i = 0; i < 400 && !reached(cgs->predictedPlayerState.origin[0]); ++i) ASSERT_NO_FATAL_FAILURE(frame());
  IN_KeyUp(b, button == KB_FORWARD ? 'w' : 's', ShimClock_Milliseconds());
  ASSERT_TRUE(reached(cgs->predictedPlayerState.origin[0])) << cgs->predictedPlayerState.origin[0];
  // Let the player stop and the view catch up.
  for (int32_t i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(frame());
}

TEST(VisionStartup, TheMapsVisionTheNightBlendAndTheWaterSurface) {
  TestRunInStartedEngine(
      [](const TestInstallFolder& install) {
        TestLevel_LoadCommonZone(install.path());
        std::string error;
        ASSERT_TRUE(writeLevel(install.path(), &error)) << error;
        Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
        ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
        for (int32_t i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(frame());
        const ClientGameState* cgs = CG_GetClientGameState(0);
        VisionState* vs = CG_GetVisionState(0);

        // The stage slot holds the map's vision; the medium tint is the
        // average of the light and dark tints; the view shows it.
        ASSERT_EQ(vs->timing[VISION_SLOT_STAGE].state, uint32_t(VISION_SLOT_SET));
        const VisionSet& stage = vs->current[VISION_SLOT_STAGE];
        EXPECT_FLOAT_EQ(stage.filmBrightness, 0.1f);
        EXPECT_FLOAT_EQ(stage.filmMediumTint[0], 0.5f);
        EXPECT_FLOAT_EQ(stage.filmMediumTint[1], 0.5f);
        EXPECT_FLOAT_EQ(stage.filmMediumTint[2], 0.5f);
        EXPECT_FLOAT_EQ(stage.filmDesaturationDark, stage.filmDesaturation);
        ViewPostEffects post = CG_GetViewPostEffects(&cgs->refdef);
        EXPECT_EQ(post.filmEnable, 1);
        EXPECT_FLOAT_EQ(post.filmBrightness, 0.1f);
        EXPECT_FLOAT_EQ(post.rimLightFalloffMaxDistance, 700.0f);

        // A name with no file of its own gets the default vision under its
        // name; a name too long for the path is cut and gets it too.
        VisionSet missing;
        ASSERT_TRUE(CG_GetVisionSet(vs, "no_such_vision", cgs->time, &missing));
        EXPECT_FLOAT_EQ(missing.filmBrightness, 0.05f);
        const std::string longName(80, 'n');
        ASSERT_TRUE(CG_LoadVisionFile((std::string("night") + longName).c_str(), &missing));
        EXPECT_FLOAT_EQ(missing.filmBrightness, 0.05f);
        ASSERT_TRUE(CG_LoadVisionFile("night", &missing));
        EXPECT_FLOAT_EQ(missing.filmBrightness, 0.9f);

        // Night vision on a slot set to the default vision, then 1000 ms
        // towards "night": the block moves frame by frame from one to the
        // other and stays there.
        // The goggles are on (the player state's night-vision flag, which the
        // prediction carries to the client).
        SV_WaitServer();
        setGogglesOn(true);
        CG_VisionSlotCommand(0, VISION_SLOT_NIGHT, "default", 0);
        for (int32_t i = 0; i < 20 && !CG_NightVisionOn(0); ++i) ASSERT_NO_FATAL_FAILURE(frame());
        ASSERT_TRUE(CG_NightVisionOn(0));
        ASSERT_NO_FATAL_FAILURE(frame());
        EXPECT_FLOAT_EQ(CG_GetViewPostEffects(&cgs->refdef).filmBrightness, 0.05f);
        const int32_t start = cgs->time;
        CG_VisionSlotCommand(0, VISION_SLOT_NIGHT, "night", 1000);
        EXPECT_STREQ(vs->names[VISION_SLOT_NIGHT], "night");
        float last = 0.05f;
        int32_t between = 0;
        for (int32_t i = 0; i < 200 && cgs->time <= start + 1050; ++i) {
          ASSERT_NO_FATAL_FAILURE(frame());
          post = CG_GetViewPostEffects(&cgs->refdef);
          EXPECT_GE(post.filmBrightness, last - 1e-6f) << cgs->time - start;
          EXPECT_EQ(post.filmEnable, 1);
          if (post.filmBrightness > 0.06f && post.filmBrightness < 0.89f) ++between;
          last = post.filmBrightness;
        }
        EXPECT_GT(cgs->time, start + 1050);
        EXPECT_GE(between, 3) << "the blend took its time";
        EXPECT_FLOAT_EQ(last, 0.9f);
        EXPECT_FLOAT_EQ(post.filmContrast, 2.0f);
        EXPECT_EQ(vs->timing[VISION_SLOT_NIGHT].state, uint32_t(VISION_SLOT_SET));
        SV_WaitServer();
        setGogglesOn(false);
        for (int32_t i = 0; i < 20 && CG_NightVisionOn(0); ++i) ASSERT_NO_FATAL_FAILURE(frame());
        ASSERT_FALSE(CG_NightVisionOn(0));

        // The water: under the brush the eye is 20 below its surface.
        Dvar_SetBoolByName("cg_enableWaterSurfaceTransitionFx", true);
        ASSERT_NO_FATAL_FAILURE(frame());
        EXPECT_FLOAT_EQ(vs->waterFraction, 0.0f);
        EXPECT_EQ(underwaterFogWord(), 0);
        ASSERT_NO_FATAL_FAILURE(walkUntil(KB_FORWARD, cgs, [](float x) { return x > WATER_X0 + 60.0f; }));
        EXPECT_FLOAT_EQ(vs->waterFraction, 1.0f);
        EXPECT_EQ(underwaterFogWord(), 100000);
        EXPECT_EQ(CG_GetWaterSurfaceState(0)->wasUnder, 1);
        ASSERT_NO_FATAL_FAILURE(walkUntil(KB_BACK, cgs, [](float x) { return x < WATER_X0 - 60.0f; }));
        EXPECT_FLOAT_EQ(vs->waterFraction, 0.0f);
        EXPECT_EQ(underwaterFogWord(), 0);
        EXPECT_EQ(CG_GetWaterSurfaceState(0)->wasUnder, 0);
        SV_WaitServer();

        // The cache is full now: the map's vision, the missing name, the
        // default and the night vision. A fifth name takes the entry used
        // longest ago; a cached name is answered from its entry (here
        // changed by hand, so a read of the file would show).
        ASSERT_STREQ(vs->cache.names[1], "no_such_vision");
        const int32_t times[VISION_CACHE_SIZE] = {40, 10, 30, 20};
        std::memcpy(vs->cache.times, times, sizeof(times));
        VisionSet fifth;
        ASSERT_TRUE(CG_GetVisionSet(vs, "fifth", 50, &fifth));
        EXPECT_STREQ(vs->cache.names[1], "fifth");
        EXPECT_EQ(vs->cache.times[1], 50);
        EXPECT_FLOAT_EQ(fifth.filmBrightness, 0.05f);
        vs->cache.sets[3].filmBrightness = 42.0f;
        ASSERT_STREQ(vs->cache.names[3], "night");
        ASSERT_TRUE(CG_GetVisionSet(vs, "NIGHT", 60, &fifth));
        EXPECT_FLOAT_EQ(fifth.filmBrightness, 42.0f);
        EXPECT_EQ(vs->cache.times[3], 60);
      },
      [] {});
}

}  // namespace
