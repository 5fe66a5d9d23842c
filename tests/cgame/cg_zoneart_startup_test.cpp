// Zone art through the engine's real start-up: "map" on a writer-made level
// whose zone carries the map's fog settings file (three sets, one staged,
// one with a fog override), the shared lightset table and the map's own
// (transposed), and the sets' ".vision" files; the renderer's world gives
// two art zones along the walk, a portal zone between them off the walk and
// a third zone overlapping the first. Walking from zone A into zone B fades
// channel 0 over B's transition time and switches the lightset; the
// server's "fog" command fades the script fog in and out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_fogcmds.h"
#include "cgame/cg_fogsets.h"
#include "cgame/cg_lightsets.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_zoneart.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "client/cl_input_buttons.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "ff_zone.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/r_artzones_standin.h"
#include "renderer/r_public.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_map_builder.h"

namespace {

// The same name is spelled out in the script path, in the fog file's first set and in the asset
// names below, and it heads a column of the map's lightset table, so a rename has to touch all of
// them.
constexpr char LEVEL[] = "zoneart_level";
// The shared edge of zones A and B. The spawn is at the origin with angle 0, facing along +x, so
// holding forward crosses it after 150 units.
constexpr float BORDER_X = 150.0f;

constexpr const char* ENTITY_STRING =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n\"angle\" \"0\"\n}\n";
constexpr const char* SCRIPT = R"(
file maps/zoneart_level
func main
  CheckArgumentCount
  ReturnNothing
)";

// Sets are numbered in file order from 0, which the checks by index rely on. Start distances 10,
// 100 and 300 differ, so the first value of a fog slot tells which set is shown. Set B and zone B
// both ask for one second, so the fade's length alone does not tell which of the two was used.
constexpr const char* FOG_FILE = R"(// art for the level
main()
{
  ent = maps\_utility::create_vision_set_fog( "zoneart_level" );
  ent.startdist = 10;
  ent.halfwaydist = 1000;
  ent.HDRColorIntensity = 1;

  ent = maps\_utility::create_vision_set_fog( "zone_a" );
  ent.startdist = 100;
  ent.HDRColorIntensity = 1;
  ent.transitiontime = 0.5;
  ent.hdroverride = "zoneart_level";

  ent = maps\_utility::create_vision_set_fog( "zone_b" );
  ent.startdist = 300;
  ent.HDRColorIntensity = 1;
  ent.transitiontime = 1;
  ent.stagedvisionsets = [ "zone_b" ];
}
)";

// The renderer's art zones of the level.
struct LevelZones {
  // Names lie end to end, each with its terminating zero, and a zone refers to one by byte offset:
  // zone_a is at 0, zone_b at 7 and warm at 14.
  std::string names;
  std::vector<GfxArtZone> zones;
  std::vector<GfxArtZoneVolume> volumes;
  std::vector<GfxArtZonePortal> portals;
  // Holds raw pointers into the containers above, so it is filled after the last push_back, and a
  // copy of this struct would still point at the source's storage.
  WorldArtZones tree{};
  int32_t name(const char* n) {
    const int32_t at = int32_t(names.size());
    names += n;
    names.push_back('\0');
    return at;
  }
  // Adds a zone with exactly one box. The volume index is taken before the box is pushed, so it
  // names that box. Centre and half size come from the edges: -1024 to 150 gives centre -437 and
  // half size 587.
  void zone(float x0, float x1, float y0, float y1, uint8_t flags, int32_t set, int32_t lightset, float seconds,
            int32_t portal) {
    GfxArtZone z{};
    z.origin[0] = (x0 + x1) * 0.5f;
    z.origin[1] = (y0 + y1) * 0.5f;
    z.firstVolume = uint32_t(volumes.size());
    z.volumeCount = 1;
    z.flags = flags;
    z.setName = set;
    z.lightsetName = lightset;
    z.colorTableName = z.soundContextName = -1;
    z.transitionTime = seconds;
    z.portal = portal;
    zones.push_back(z);
    GfxArtZoneVolume v{};
    v.centre[0] = z.origin[0];
    v.centre[1] = z.origin[1];
    v.halfSize[0] = (x1 - x0) * 0.5f;
    v.halfSize[1] = (y1 - y0) * 0.5f;
    v.halfSize[2] = 1000.0f;
    volumes.push_back(v);
  }
  LevelZones() {
    const int32_t a = name("zone_a"), b = name("zone_b"), warm = name("warm");
    // The order of these calls gives the zone numbers: 0 for A, 1 for B, 2 for the portal and 3
    // for the overlap. The portal's pair {0, 1} and the check of zoneLightset[1] depend on it. The
    // portal zone begins at y 600 and the overlap ends at x -400, so a walk along y 0 from x 0
    // meets neither.
    zone(-1024, BORDER_X, -400, 400, ART_ZONE_HAS_SET, a, -1, 0.5f, -1);
    zone(BORDER_X, 1024, -400, 400, ART_ZONE_HAS_SET | ART_ZONE_HAS_LIGHTSET, b, warm, 1.0f, -1);
    zone(BORDER_X - 40, BORDER_X + 40, 600, 900, ART_ZONE_PORTAL, -1, -1, 0.0f, 0);
    zone(-600, -400, -400, 400, ART_ZONE_HAS_SET, b, -1, 0.0f, -1);
    portals.push_back(GfxArtZonePortal{{BORDER_X - 40, 700, 0}, {BORDER_X + 40, 700, 0}, {0, 1}});
    tree = WorldArtZones{uint32_t(zones.size()), zones.data(),  uint32_t(portals.size()), portals.data(),
                         uint32_t(volumes.size()), volumes.data(), 0, nullptr, names.data(), uint32_t(names.size())};
  }
};
// A function-local static keeps the storage behind the tree alive after the lambda that hands out
// its address has returned.
const LevelZones& levelZones() {
  static const LevelZones zones;
  return zones;
}

bool writeLevel(const std::filesystem::path& install, std::string* error) {
  TestMapBuilder map;
  map.setEntityString(ENTITY_STRING);
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  TestLevelContent content;
  content.name = LEVEL;
  content.map = &map;
  content.scripts = SCRIPT;
  content.addAssets = [](FFZone& zone, const char*) {
    zone.addRawFile("maps/createart/zoneart_level_fog_hdr.gsc", FOG_FILE);
    // Each vision has its own brightness, so one float identifies the set on screen and how far a
    // fade between 0.2 and 0.6 has got.
    zone.addRawFile("vision/default.vision", "r_filmBrightness 0.01\n");
    zone.addRawFile("vision/zoneart_level.vision", "r_filmBrightness 0.1\n");
    zone.addRawFile("vision/zone_a.vision", "r_filmBrightness 0.2\n");
    zone.addRawFile("vision/zone_b.vision", "r_filmBrightness 0.6\n");
    // One row per lightset here, with fields as columns; the next table has one row per field and
    // one column per lightset. Read in that order they give shared_one 0, Warm 1, zoneart_level 2
    // and warm 3.
    zone.addStringTable("maps/createart/common_lightsets_hdr.csv",
                        {{"name", "ssaopower", "tonemap"}, {"shared_one", "2", "1"}, {"Warm", "9", "9"}});
    zone.addStringTable("maps/createart/zoneart_level_lightsets_hdr.csv",
                        {{"name", "zoneart_level", "warm"}, {"tonemap", "3", "4"}, {"tonemapexposure_time", "0.25", ""}});
  };
  return TestLevel_WriteZone(install, content, error);
}

// Moves the shim clock by a fixed 50 ms, so fades advance by the same step in every run. A failed
// ASSERT returns only from this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
void frame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

// Tests the condition before each frame, so one that already holds costs no frame. The default
// bound of 400 frames is 20 seconds of shim time, after which the test fails instead of hanging.
template <typename Pred>
void framesUntil(Pred pred, int32_t bound = 400) {
  for (int32_t i = 0; i < bound && !pred(); ++i) ASSERT_NO_FATAL_FAILURE(frame());
  ASSERT_TRUE(pred());
}

TEST(ZoneArtStartup, WalkingIntoZoneBAndTheServersFog) {
  TestRunInStartedEngine(
      [](const TestInstallFolder& install) {
        // Given to the renderer before the map command, because the map start resolves the zones'
        // set and lightset names.
        R_StandInSetWorldArtZones(&levelZones().tree);
        TestLevel_LoadCommonZone(install.path());
        std::string error;
        ASSERT_TRUE(writeLevel(install.path(), &error)) << error;
        Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
        ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
        for (int32_t i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(frame());
        const ClientGameState* cgs = CG_GetClientGameState(0);
        VisionState* vs = CG_GetVisionState(0);
        const ZoneArtState* st = CG_GetZoneArtState(0);

        // The map start read the three sets and both lightset tables, the
        // shared one first (its "warm" shadows the map's).
        ASSERT_EQ(CG_GetFogSetCount(), 3);
        EXPECT_EQ(CG_GetFogSet(1)->fogOverride, 0);
        EXPECT_EQ(CG_GetFogSet(2)->stagedCount, 1);
        ASSERT_EQ(CG_GetLightsetCount(), 4);
        EXPECT_EQ(CG_GetSharedLightsetCount(), 2);
        // This lookup ignores case and returns the first match, the shared entry with index 1.
        EXPECT_EQ(CG_FindLightset("WARM")->tonemap, 9);
        EXPECT_EQ(CG_GetLightsetByIndex(2)->tonemapExposure.timeMs, 250);
        EXPECT_EQ(st->zoneCount, 4u);
        EXPECT_EQ(st->zoneLightset[1], 3) << "zones name lightsets case-sensitively, the map's own here";
        EXPECT_TRUE(CG_ZoneArtEnabled(0));
        const LightSetState* sets = CG_GetLightSetState(0);
        EXPECT_EQ(sets->slots[0], CG_GetLightsetByIndex(2)) << "the map's own lightset";
        EXPECT_EQ(Dvar_FindVar("r_tonemap")->current.integer, 3) << "its tonemap mode";

        // The spawn lies in zone A: its set shows with A's fog override.
        ASSERT_STREQ(vs->names[0], "zone_a");
        // The exact comparison holds only once the fade has landed on the set's own value.
        framesUntil([&] { return vs->current[0].filmBrightness == 0.2f; });
        EXPECT_FLOAT_EQ(R_GetFogSlot(0, R_FOG_SLOT_ZONE)->values[0], 10.0f) << "the override's fog";

        // Walk into B: channel 0 fades over B's 1 s and the lightset switches.
        InputButton* forward = IN_GetButton(0, KB_FORWARD);
        IN_KeyDown(forward, 'w', ShimClock_Milliseconds());
        ASSERT_NO_FATAL_FAILURE(framesUntil([&] { return std::strcmp(vs->names[0], "zone_b") == 0; }));
        IN_KeyUp(forward, 'w', ShimClock_Milliseconds());
        EXPECT_GT(cgs->refdef.origin[0], BORDER_X);
        EXPECT_EQ(vs->timing[0].duration, 1000);
        const int32_t start = vs->timing[0].startTime;
        EXPECT_EQ(sets->slots[0], CG_GetLightsetByIndex(3)) << "the map's warm, not the shared Warm";
        EXPECT_EQ(Dvar_FindVar("r_tonemap")->current.integer, 4) << "the map's warm's tonemap mode";
        int32_t between = 0;
        float last = vs->current[0].filmBrightness;
        // 1100 ms covers the 1000 ms fade and two more 50 ms frames, so the last reading is the
        // final value.
        while (cgs->time < start + 1100) {
          ASSERT_NO_FATAL_FAILURE(frame());
          const float b = vs->current[0].filmBrightness;
          EXPECT_GE(b, last - 1e-6f);
          // Counts frames clearly between the two visions. About twenty 50 ms steps fit into the
          // fade, so asking for three leaves room while still catching a jump.
          if (b > 0.21f && b < 0.59f) ++between;
          last = b;
        }
        EXPECT_GE(between, 3) << "the fade took its time";
        EXPECT_FLOAT_EQ(last, 0.6f);
        EXPECT_FLOAT_EQ(R_GetFogSlot(0, R_FOG_SLOT_ZONE)->values[0], 300.0f);

        // The server's fog: in, then faded out over 1000 ms.
        SV_WaitServer();
        SV_GameSendServerCommand(0, "fog 12 0.5 1 1 1 1 1 500 0 0 0 90 0 0");
        ASSERT_NO_FATAL_FAILURE(framesUntil([] { return CG_IsScriptFogActive(0); }, 100));
        EXPECT_FLOAT_EQ(R_GetFogSlot(0, R_FOG_SLOT_OVERRIDE)->values[0], 12.0f);
        EXPECT_EQ(st->atmosFogEnd - st->atmosFogStart, 500);
        SV_WaitServer();
        SV_GameSendServerCommand(0, "fog 1000");
        ASSERT_NO_FATAL_FAILURE(framesUntil([] { return !CG_IsScriptFogActive(0); }, 100));
        EXPECT_EQ(st->atmosFogEnd - st->atmosFogStart, 1000);
        int32_t endWord = 0;
        ASSERT_NO_FATAL_FAILURE(frame());
        // The slot is an array of floats but this word holds an integer time, so its bits are
        // copied out instead of converting the float. The extra frame before it lets the zone fog
        // be written again after the command.
        std::memcpy(&endWord, &R_GetFogSlot(0, R_FOG_SLOT_ZONE)->values[FOG_WORD_END_TIME], sizeof(endWord));
        EXPECT_EQ(endWord, st->atmosFogEnd) << "the zone fog carries the script fog's times";
      },
      [] {
        R_StandInSetWorldArtZones(nullptr);
      });
}

}  // namespace
