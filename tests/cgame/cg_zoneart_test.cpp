// Zone art, the fog and light server commands and night vision on the
// movement tests' engine: a small world of art zones given to the renderer
// stand-in, fog sets read from text, visions answered from the cache, and
// the recording HUD lighting stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_states.h"
#include "bgame_test_env.h"
#include "cgame/cg_fogcmds.h"
#include "cgame/cg_fogsets.h"
#include "cgame/cg_lightsets.h"
#include "cgame/cg_nightvision.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_zoneart.h"
#include "cgame/hud/cg_colorlut.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "database/records/db_records.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "renderer/r_artzones_standin.h"
#include "renderer/r_standin.h"
#include "weapon_def_builder.h"

namespace {

// Start distances 10, 100, 300, 500, 1000 and 2000 are all different, so the first value of a fog
// slot identifies the set or shows how far a blend has got. The text "ent.red = 0.1;" occurs once
// and serves the stage test as the place to insert staged sets, so it must stay unique.
constexpr const char* FOG_TEXT = R"(main()
{
  ent = maps\_utility::create_vision_set_fog( "zoneart" );
  ent.startdist = 10; ent.halfwaydist = 1000; ent.HDRColorIntensity = 1; ent.red = 0.1;
  ent = maps\_utility::create_vision_set_fog( "zone_a" );
  ent.startdist = 100; ent.halfwaydist = 2000; ent.HDRColorIntensity = 1; ent.transitiontime = 2;
  ent = maps\_utility::create_vision_set_fog( "zone_b" );
  ent.startdist = 300; ent.halfwaydist = 4000; ent.HDRColorIntensity = 1;
  ent = maps\_utility::create_vision_set_fog( "zone_c" );
  ent.startdist = 500; ent.HDRColorIntensity = 1;
  ent = maps\_utility::create_vision_set_fog( "stage_a" );
  ent.startdist = 1000; ent.HDRColorIntensity = 1;
  ent = maps\_utility::create_vision_set_fog( "stage_b" );
  ent.startdist = 2000; ent.HDRColorIntensity = 1;
}
)";

// Zone 0 "zone_a" (x -200..0, transition 2 s), zone 1 "zone_b" (x 0..200,
// lightset "warm", colour table "clut_b"), zone 2 a portal zone across
// x -20..20 joining them, zone 3 "zone_c" overlapping zone 0 at x -100..-50
// (a later number), zone 4 a slab-cut volume.
struct TestZones {
  std::string names;
  std::vector<GfxArtZone> zones;
  std::vector<GfxArtZoneVolume> volumes;
  std::vector<GfxArtZonePortal> portals;
  std::vector<GfxArtZoneSlab> slabs;
  // Points into the vectors and the name string above. Changing an element in place shows through
  // it at once, but growing a container can move its storage and leaves the counts here behind
  // until finish() runs.
  WorldArtZones tree{};
  int32_t name(const char* n) {
    const int32_t at = int32_t(names.size());
    names += n;
    names.push_back('\0');
    return at;
  }
  // Adds a zone and its single box, linked by the volume index taken before the push. The box is
  // centred on 0 in y and z with half size 500, so in these tests x alone decides which zones hold
  // the view. The colour table time is a fixed 0.5 s, apart from the zone's own transition time.
  void zone(float x0, float x1, uint8_t flags, int32_t set, int32_t lightset, int32_t clut, float seconds,
            int32_t portal = -1) {
    GfxArtZone z{};
    z.origin[0] = (x0 + x1) * 0.5f;
    z.firstVolume = uint32_t(volumes.size());
    z.volumeCount = 1;
    z.flags = flags;
    z.setName = set;
    z.lightsetName = lightset;
    z.colorTableName = clut;
    z.soundContextName = -1;
    z.transitionTime = seconds;
    z.colorTransitionTime = 0.5f;
    z.portal = portal;
    zones.push_back(z);
    GfxArtZoneVolume v{};
    v.centre[0] = (x0 + x1) * 0.5f;
    v.halfSize[0] = (x1 - x0) * 0.5f;
    v.halfSize[1] = v.halfSize[2] = 500.0f;
    volumes.push_back(v);
  }
  TestZones() {
    const int32_t a = name("zone_a"), b = name("zone_b"), c = name("zone_c"), warm = name("warm"),
                  clut = name("clut_b");
    // Call order gives the zone numbers that the portal's {0, 1} and the tests' indices use. Zone
    // 3 comes last so that it has a higher number than zone 0, which it overlaps.
    zone(-200, 0, ART_ZONE_HAS_SET, a, -1, -1, 2.0f);
    zone(0, 200, ART_ZONE_HAS_SET | ART_ZONE_HAS_LIGHTSET | ART_ZONE_HAS_COLOR_TABLE, b, warm, clut, 1.0f);
    zone(-20, 20, ART_ZONE_PORTAL, -1, -1, -1, 0.0f, 0);
    zone(-100, -50, ART_ZONE_HAS_SET, c, -1, -1, 0.0f);
    // The portal's line runs from x -20 to x 20, so the fraction of the second zone is (x + 20) /
    // 40: 0 at the A end, 0.5 in the middle, 1 at the B end.
    portals.push_back(GfxArtZonePortal{{-20, 0, 0}, {20, 0, 0}, {0, 1}});
    finish();
  }
  // Rebuilds the tree from the containers' present addresses and sizes. Call it again after adding
  // to any of them; the slab test does so because the slab table was empty when the constructor
  // ran.
  void finish() {
    tree = WorldArtZones{uint32_t(zones.size()), zones.data(),  uint32_t(portals.size()), portals.data(),
                         uint32_t(volumes.size()), volumes.data(), uint32_t(slabs.size()), slabs.data(),
                         names.data(), uint32_t(names.size())};
  }
};

bool connected(int32_t) { return true; }

class ZoneArtTest : public BgameTest {
 protected:
  // Order matters here. The zones, the cached visions and the fog sets must all be in place before
  // CG_ResolveZoneArtTables, which looks up the zones' names and puts the default set on channel
  // 0. The clock starts at 1000, the base for the end times that the tests expect.
  void SetUp() override {
    BgameTest::SetUp();
    CgClientHooks hooks{};
    hooks.localClientConnected = connected;
    CG_SetClientHooks(&hooks);
    R_StandInResetClientState();
    R_StandInSetWorldArtZones(&zones_.tree);
    std::memset(&cgs()->predictedPlayerState, 0, sizeof(PlayerState));
    cgs()->viewReset = 0;
    CG_ClearVisionState(0);
    CG_ClearZoneArt(0);
    CG_ResetNightVision(0);
    setTime(1000);
    // The visions the sets show, told apart by their brightness.
    const char* visions[VISION_CACHE_SIZE] = {"zoneart", "zone_a", "zone_b", "zone_c"};
    // Brightness is the entry number plus one: zoneart 1, zone_a 2, zone_b 3 and zone_c 4. A mix
    // of A and B therefore reads between 2 and 3.
    for (int32_t i = 0; i < VISION_CACHE_SIZE; ++i) cacheVision(i, visions[i], float(i + 1));
    CG_LoadFogSettingsFile(FOG_TEXT, "zoneart_fog_hdr.gsc");
    CG_ResolveZoneArtTables(0, "zoneart");
  }
  // The renderer lets go of the tree first, since zones_ dies with the fixture object. The base
  // class is torn down last, after the client state that was set up on top of it.
  void TearDown() override {
    R_StandInSetWorldArtZones(nullptr);
    CG_SetClientHooks(nullptr);
    CG_ResetFogSets(0);
    CG_ClearZoneArt(0);
    CG_ClearVisionState(0);
    BgameTest::TearDown();
  }
  static ClientGameState* cgs() { return CG_GetClientGameState(0); }
  static void setTime(int32_t t) { cgs()->time = t; }
  // Overwrites a cache entry completely: the set is reset to its initial values before the
  // brightness is written, and the name is cut to fit. Tests reuse entries this way when they need
  // another vision.
  static void cacheVision(int32_t entry, const char* name, float brightness) {
    VisionState* vs = CG_GetVisionState(0);
    CG_InitVisionSet(&vs->cache.sets[entry]);
    vs->cache.sets[entry].filmBrightness = brightness;
    std::snprintf(vs->cache.names[entry], VISION_NAME_SIZE, "%s", name);
  }
  // The view at x, then one zone-art frame at time t.
  static void stand(float x, int32_t t) {
    cgs()->refdef.origin[0] = x;
    cgs()->refdef.origin[1] = cgs()->refdef.origin[2] = 0.0f;
    setTime(t);
    CG_UpdateZoneArt(0);
  }
  static float shownBrightness() { return CG_GetVisionState(0)->current[0].filmBrightness; }
  static float zoneFogStart() { return R_GetFogSlot(0, R_FOG_SLOT_ZONE)->values[0]; }
  // Runs a command line through the handler without a server. The tokenizer state is opened and
  // closed around the call, so the arguments are valid only inside it, and the command takes its
  // start time from the last setTime.
  static void command(const char* text) {
    Cmd_TokenizeString(text, 0);
    CG_FogVisionServerCommand(0, Cmd_Argv(0));
    Cmd_EndTokenizedString();
  }
  // A member, not a shared static, because several tests edit the zones, portals or slabs and the
  // next test needs them unchanged.
  TestZones zones_;
};

TEST_F(ZoneArtTest, TheMapStartResolvesZoneSetsAndTheDefault) {
  const ZoneArtState& st = *CG_GetZoneArtState(0);
  EXPECT_EQ(st.zoneCount, 4u);
  EXPECT_EQ(st.zoneSet[0], CG_FindFogSet("zone_a"));
  EXPECT_EQ(st.zoneSet[2], FOG_SET_NONE) << "a portal zone has no set";
  EXPECT_EQ(st.defaultSet, CG_FindFogSet("zoneart"));
  EXPECT_TRUE(CG_ZoneArtEnabled(0));
  EXPECT_STREQ(CG_GetVisionState(0)->names[0], "zoneart") << "the map's default set on channel 0";
  EXPECT_FLOAT_EQ(zoneFogStart(), 10.0f);
}

TEST_F(ZoneArtTest, WalkingIntoAZoneAndBackBeforeTheFadeEnds) {
  stand(-150.0f, 1000);  // zone A: the default fades to A over A's 2 s
  EXPECT_STREQ(CG_GetVisionState(0)->names[0], "zone_a");
  EXPECT_EQ(CG_GetVisionState(0)->timing[0].duration, 2000);
  // 1000 of 2000 ms gives 0.5, which smoothstep leaves at 0.5, so brightness is 1 + 0.5 * (2 - 1)
  // = 1.5.
  stand(-150.0f, 2000);
  EXPECT_NEAR(shownBrightness(), 1.5f, 1e-4f) << "halfway by smoothstep";
  EXPECT_GT(zoneFogStart(), 10.0f);
  EXPECT_LT(zoneFogStart(), 100.0f);
  stand(-150.0f, 3000);
  EXPECT_FLOAT_EQ(shownBrightness(), 2.0f);
  EXPECT_FLOAT_EQ(zoneFogStart(), 100.0f);

  // Into B over B's 1 s; back into A halfway: a new 2 s fade starts from
  // the partly faded picture.
  stand(150.0f, 4000);
  stand(150.0f, 4500);
  const float partly = shownBrightness();
  EXPECT_GT(partly, 2.0f);
  EXPECT_LT(partly, 3.0f);
  // Same time as the frame before, so the picture has not moved on and the new fade's starting
  // point can be compared exactly with the value just read.
  stand(-150.0f, 4500);
  EXPECT_FLOAT_EQ(CG_GetVisionState(0)->from[0].filmBrightness, partly);
  EXPECT_EQ(CG_GetVisionState(0)->timing[0].duration, 2000);
  // 4500 + 2000 = 6500, the exact end of the new fade.
  stand(-150.0f, 6500);
  EXPECT_FLOAT_EQ(shownBrightness(), 2.0f);
}

TEST_F(ZoneArtTest, APortalBlendsByPositionAndWinsOverSetZones) {
  // x 0 is also on the edge of both set zones, so this position needs the portal to win. Fog start
  // is halfway between 100 and 300.
  stand(0.0f, 1000);  // the middle of the portal
  EXPECT_FLOAT_EQ(CG_GetZoneArtState(0)->channels[0].blend, 0.5f);
  EXPECT_NEAR(shownBrightness(), 2.5f, 1e-5f) << "an even mix of A and B";
  EXPECT_NEAR(zoneFogStart(), 200.0f, 1e-3f);
  // (-10 + 20) / 40 = 0.25. The channel keeps this fraction by position; the time between the two
  // frames plays no part.
  stand(-10.0f, 1050);
  EXPECT_FLOAT_EQ(CG_GetZoneArtState(0)->channels[0].blend, 0.25f);
  // Out of the portal into B: a switch without a further fade.
  stand(100.0f, 1100);
  // The portal has already mixed A into B by position, so B's own 1 s transition is not started on
  // leaving it and the new set shows in full in the same frame.
  EXPECT_EQ(CG_GetVisionState(0)->timing[0].duration, 0);
  EXPECT_FLOAT_EQ(shownBrightness(), 3.0f);
  // Overlapping set zones: the lower number wins.
  stand(-75.0f, 1200);
  // x -75 is inside zone 0 and zone 3, whose sets are zone_a and zone_c.
  EXPECT_STREQ(CG_GetVisionState(0)->names[0], "zone_a");
}

TEST_F(ZoneArtTest, ADegeneratePortalGivesFractionZero) {
  // Both ends now have x -20, so the portal line has length zero and no fraction can be divided
  // out. At x 10 the intact portal would give 30 / 40 = 0.75. The edit is in place, so finish() is
  // not needed.
  zones_.portals[0].p1[0] = zones_.portals[0].p0[0];
  stand(10.0f, 1000);
  EXPECT_FLOAT_EQ(CG_GetZoneArtState(0)->channels[0].blend, 0.0f);
  EXPECT_FLOAT_EQ(shownBrightness(), 2.0f) << "the first zone";
}

TEST_F(ZoneArtTest, TheColourTableOfTheZoneIsSelectedOnce) {
  // No zone holds "clut_b": selecting it empties the base slot (the
  // identity table), which a table put back between the frames shows.
  static const Clut other{};
  // The table's contents do not matter; its address is a marker that shows whether a frame has
  // written the slot. It is put back before the second frame in the same zone, and surviving there
  // proves that the selection is not repeated.
  ColorLUTState* lut = CG_GetColorLUTState(0);
  lut->slots[0] = &other;
  stand(150.0f, 1000);
  EXPECT_EQ(lut->slots[0], nullptr);
  EXPECT_EQ(lut->blendEndTime, 1500) << "the zone's 0.5 s";
  lut->slots[0] = &other;
  stand(150.0f, 1050);
  EXPECT_EQ(lut->slots[0], &other) << "selected once";
}

TEST_F(ZoneArtTest, ANonFiniteViewSkipsTheFrame) {
  // The fields are set by hand because stand() would write 0 over the NaN in y. The x value is
  // inside zone A, so zone_a would show if the frame were not skipped.
  cgs()->refdef.origin[1] = std::numeric_limits<float>::quiet_NaN();
  cgs()->refdef.origin[0] = -150.0f;
  setTime(1000);
  CG_UpdateZoneArt(0);
  EXPECT_STREQ(CG_GetVisionState(0)->names[0], "zoneart");
}

TEST_F(ZoneArtTest, AScriptSetOverridesTheZonesUntilItNamesNone) {
  // The second argument is in seconds: 0.5 becomes a duration of 500 ms. The view stands in zone
  // B, so zone_c can come only from the override.
  command("setvsovrd zone_c 0.5");
  stand(150.0f, 1000);
  EXPECT_STREQ(CG_GetVisionState(0)->names[0], "zone_c");
  EXPECT_EQ(CG_GetVisionState(0)->timing[0].duration, 500);
  // The name matches no fog set, which is what ends the override; the next frame goes back to the
  // zone under the view.
  command("setvsovrd nothing 0");
  stand(150.0f, 2000);
  EXPECT_STREQ(CG_GetVisionState(0)->names[0], "zone_b");
  command("setvsovrd zone_c");  // two arguments: nothing
  EXPECT_EQ(CG_GetZoneArtState(0)->scriptZone, ZONE_ART_NO_ZONE);
}

TEST_F(ZoneArtTest, AStageChangeBlendsTheStagedSetsAndAnUnchangedStageDoesNothing) {
  std::string staged = FOG_TEXT;
  const std::string mark = "ent.red = 0.1;";
  // Adds the two staged sets to the map's default set by putting them after the marker. That set
  // is the one shown outside the zones, so the test needs no zone of its own.
  staged.replace(staged.find(mark), mark.size(), mark + " ent.stagedvisionsets = [ \"stage_a\", \"stage_b\" ];");
  CG_LoadFogSettingsFile(staged.c_str(), "zoneart_fog_hdr.gsc");
  // Entries 3 and 1 held zone_c and zone_b, which this test never stands in. Entry 0 keeps the
  // default set's own vision.
  cacheVision(3, "stage_a", 10.0f);
  cacheVision(1, "stage_b", 20.0f);
  // The tables were resolved in SetUp from the earlier text, so they are cleared and resolved
  // again after the reload.
  CG_ClearZoneArt(0);
  CG_ResolveZoneArtTables(0, "zoneart");
  stand(1000.0f, 1000);  // outside every zone: the map's default set
  EXPECT_FLOAT_EQ(zoneFogStart(), 1000.0f) << "stage 0 shows the first staged set";
  // Arguments are the stage number and a time in ms, counted from the current time: 1000 + 3000 =
  // 4000.
  command("visionset_stage 1 3000");
  const ZoneArtState& st = *CG_GetZoneArtState(0);
  EXPECT_EQ(st.stageStart, 1000);
  EXPECT_EQ(st.stageEnd, 4000);
  stand(1000.0f, 2500);
  // 2500 is halfway from 1000 to 4000, so the fog start lies halfway between the staged sets' 1000
  // and 2000.
  EXPECT_NEAR(zoneFogStart(), 1500.0f, 1e-2f);
  stand(1000.0f, 4000);
  EXPECT_FLOAT_EQ(zoneFogStart(), 2000.0f);
  stand(1000.0f, 9000);
  EXPECT_FLOAT_EQ(zoneFogStart(), 2000.0f) << "it stays on the last";
  // Had the repeated stage restarted the blend, the end would be 9000 + 10 = 9010.
  command("visionset_stage 1 10");
  EXPECT_EQ(st.stageEnd, 4000) << "the current stage changes nothing";
}

TEST_F(ZoneArtTest, ArtTweaksAtMapStartKeepZoneArtOff) {
  // The dvar has to be on before the tables are resolved, because that is when the choice is made.
  // Turning it off afterwards does not bring zone art back, and it also leaves the dvar off for
  // whatever runs next.
  Dvar_RegisterBool("r_artUseTweaks", true, 0);
  CG_ClearZoneArt(0);
  CG_ResolveZoneArtTables(0, "zoneart");
  EXPECT_FALSE(CG_ZoneArtEnabled(0));
  Dvar_SetBoolByName("r_artUseTweaks", false);
  stand(-150.0f, 1000);
  EXPECT_STRNE(CG_GetVisionState(0)->names[0], "zone_a") << "never ready in this session";
}

TEST_F(ZoneArtTest, AWorldOfMoreThan256ZonesUsesNone) {
  // Only the count is raised; the array still has four zones. The resolve must therefore refuse by
  // the count before it walks the table.
  zones_.tree.zoneCount = ART_ZONE_MAX + 1;  // the tables past the fourth are never read
  CG_ClearZoneArt(0);
  CG_ResolveZoneArtTables(0, "zoneart");
  EXPECT_EQ(CG_GetZoneArtState(0)->zoneCount, 0u);
  stand(-150.0f, 1000);
  EXPECT_STRNE(CG_GetVisionState(0)->names[0], "zone_a");
}

TEST_F(ZoneArtTest, BlendingFogSetsOfEachKind) {
  VisionFogSet plainA, plainB, atmosA, atmosB, out;
  // Each set gets its initial values first, since the test fills in only the few fields it
  // compares.
  for (VisionFogSet* s : {&plainA, &plainB, &atmosA, &atmosB}) CG_InitFogSet(s);
  plainA.startDist = 0.0f;
  plainB.startDist = 100.0f;
  plainB.sunFogEnabled = 1;
  plainA.halfwayDist = 400.0f;
  atmosA.atmosFogEnabled = atmosB.atmosFogEnabled = 1;
  atmosA.atmosFogExtinctionStrength = 2.0f;
  atmosB.atmosFogExtinctionStrength = 4.0f;
  atmosA.atmosFogSunDirection[0] = 1.0f;
  atmosB.atmosFogSunDirection[1] = 1.0f;
  CG_BlendFogSets(&plainA, &plainB, &out, 0.25f);
  // Smoothstep of 0.25 is 3 * 0.0625 - 2 * 0.015625 = 0.15625, so the start distance becomes
  // 15.625 and not the linear 25.
  EXPECT_FLOAT_EQ(out.startDist, 100.0f * 0.15625f) << "smoothstep";
  // Sun fog enabled in just one of the two sets is enough to enable it in the blend.
  EXPECT_EQ(out.sunFogEnabled, 1);
  EXPECT_STREQ(out.name, "__blend");
  CG_BlendFogSets(&atmosA, &atmosB, &out, 0.5f);
  EXPECT_FLOAT_EQ(out.atmosFogExtinctionStrength, 3.0f);
  // Halfway between the x and y axes is (0.5, 0.5, 0). Its length is the square root of 0.5, and
  // dividing by it gives about 0.7071 in each component.
  EXPECT_NEAR(out.atmosFogSunDirection[0], std::sqrt(0.5f), 1e-6f) << "linear and normalised";
  // Mixed: the fog thins to nothing at the midpoint.
  CG_BlendFogSets(&plainA, &atmosB, &out, 0.25f);
  // A plain set and an atmospheric one cannot be mixed field by field, so each gets half of the
  // range. At 0.25 the plain half is 0.5 through, which smoothstep keeps, and the halfway distance
  // is mixed evenly from 400 towards 1e10, where the fog is practically gone.
  EXPECT_EQ(out.atmosFogEnabled, 0);
  EXPECT_FLOAT_EQ(out.halfwayDist, 0.5f * 1e10f + 0.5f * 400.0f);
  CG_BlendFogSets(&plainA, &atmosB, &out, 0.75f);
  EXPECT_EQ(out.atmosFogEnabled, 1);
  // In the second half the atmospheric set grows from nothing. 0.75 is the middle of that half, so
  // the extinction strength is 0.5 * 4 = 2, and it reaches the full 4 at 1.
  EXPECT_FLOAT_EQ(out.atmosFogExtinctionStrength, 2.0f);
  CG_BlendFogSets(&plainA, &atmosB, &out, 1.0f);
  EXPECT_FLOAT_EQ(out.atmosFogExtinctionStrength, 4.0f);
}

TEST_F(ZoneArtTest, PointInZoneWithSlabs) {
  // A slab limits the box along a direction, here z, by a middle and a half width. The margin of 1
  // passed below widens it from 10 to 11 and widens the box's x edge from -200 to -201, which is
  // why 10.5 and -200.5 are inside but 11.5 and -201.5 are not.
  zones_.slabs.push_back(GfxArtZoneSlab{{0, 0, 1}, 0.0f, 10.0f});  // |z| < 11 with the margin
  zones_.volumes[0].firstSlab = 0;
  zones_.volumes[0].slabCount = 1;
  zones_.finish();
  struct Case {
    float p[3];
    bool inside;
  };
  const Case cases[] = {{{-100, 0, 0}, true}, {{-100, 0, 10.5f}, true}, {{-100, 0, 11.5f}, false},
                        {{-200.5f, 0, 0}, true}, {{-201.5f, 0, 0}, false}};
  for (const Case& c : cases) {
    // The same point relative to the centre of the volume, which is x -100, so adding 100 to x is
    // enough.
    const float local[3] = {c.p[0] + 100.0f, c.p[1], c.p[2]};
    EXPECT_EQ(CG_PointInZone(&zones_.tree, 0, c.p, 1.0f, local), c.inside) << c.p[0] << " " << c.p[2];
  }
  // The slab table has one entry, so a range of five runs past it and the point counts as outside.
  // The local point's x of -100 is still within the box's half size of 100, so the box is not what
  // rejects it.
  zones_.volumes[0].slabCount = 5;  // past the slab table
  EXPECT_FALSE(CG_PointInZone(&zones_.tree, 0, cases[0].p, 1.0f, cases[0].p));
}

// ---- the fog commands ----------------------------------------------------------

int32_t word(const char* field) {
  static const std::pair<const char*, size_t> fields[] = {
      {"startDist", offsetof(VisionFogSet, startDist)},
      {"maxOpacity", offsetof(VisionFogSet, maxOpacity)},
      {"sunFogEnabled", offsetof(VisionFogSet, sunFogEnabled)},
      {"hdrColorIntensity", offsetof(VisionFogSet, hdrColorIntensity)},
      {"hdrSunColorIntensity", offsetof(VisionFogSet, hdrSunColorIntensity)},
      {"skyFogMaxAngle", offsetof(VisionFogSet, skyFogMaxAngle)},
      {"atmosFogEnabled", offsetof(VisionFogSet, atmosFogEnabled)},
      {"atmosFogHazeStrength", offsetof(VisionFogSet, atmosFogHazeStrength)},
      {"atmosFogSunDirection", offsetof(VisionFogSet, atmosFogSunDirection)},
      {"normalFogScale", offsetof(VisionFogSet, normalFogScale)},
  };
  for (const auto& f : fields)
    if (std::strcmp(f.first, field) == 0) return CG_FogWordOf(f.second);
  return -1;
}
// A reference to the live slot, not a snapshot: a test that keeps it sees what later commands
// write.
const GfxFogBlock& scriptFog() { return *R_GetFogSlot(0, R_FOG_SLOT_OVERRIDE); }

TEST_F(ZoneArtTest, FogAndAtmosFogKeepTheOtherFormsFields) {
  // The line gives start distance, density, colour, colour intensity and, as the eighth value, the
  // transition in ms. The 1 after it turns sun fog on, followed by the sun's colour 0 0 1 and its
  // intensity 3.
  command("fog 12 0.5 1 0.5 0 2 0.9 1500 1 0 0 1 3 0 0 1 10 20 0.5 0.1 5 60 40 0.01");
  const GfxFogBlock& b = scriptFog();
  EXPECT_FLOAT_EQ(b.values[word("startDist")], 12.0f);
  EXPECT_FLOAT_EQ(b.values[FOG_WORD_DENSITY], 0.5f);
  // Packed as alpha, red, green, blue, one byte each: red 1 is ff, green 0.5 is 80 and blue 0 is
  // 00, with alpha ff. Integer words are read through CG_FogBlockWord, as their bits mean nothing
  // when taken as a float.
  EXPECT_EQ(CG_FogBlockWord(&b, FOG_WORD_COLOR), 0xffff8000u);
  EXPECT_FLOAT_EQ(b.values[word("hdrColorIntensity")], 2.0f);
  EXPECT_EQ(CG_FogBlockWord(&b, word("sunFogEnabled")), 1u);
  EXPECT_EQ(CG_FogBlockWord(&b, FOG_WORD_SUN_COLOR), 0xff0000ffu);
  EXPECT_FLOAT_EQ(b.values[word("hdrSunColorIntensity")], 3.0f);
  EXPECT_FLOAT_EQ(b.values[word("normalFogScale")], 0.5f);
  EXPECT_FLOAT_EQ(b.values[word("skyFogMaxAngle")], 60.0f);
  EXPECT_FLOAT_EQ(b.values[FOG_WORD_HEIGHT_DENSITY], 0.01f);
  int32_t start = 0, duration = 0;
  ASSERT_TRUE(R_StandInGetFogBlend(0, R_FOG_SLOT_OVERRIDE, &start, &duration));
  EXPECT_EQ(duration, 0) << "the first script fog starts its blend at once";
  // 1000 + 1500. The zone-art state keeps the full transition even though the renderer's blend has
  // no duration.
  EXPECT_EQ(CG_GetZoneArtState(0)->atmosFogEnd, 2500);

  command("atmosfog 50 0.2 700 1 1 1 0 0 0 0.3 0.4 0.5 0.6 1 1000 0 90 0 0 2 10 0.02");
  EXPECT_EQ(CG_FogBlockWord(&b, word("atmosFogEnabled")), 1u);
  EXPECT_FLOAT_EQ(b.values[word("atmosFogHazeStrength")], 0.3f);
  // The direction is given as 0 0 2, so its third component, two words past the first, comes out
  // as 1.
  EXPECT_FLOAT_EQ(b.values[word("atmosFogSunDirection") + 2], 1.0f) << "normalised";
  EXPECT_FLOAT_EQ(b.values[word("hdrSunColorIntensity")], 3.0f) << "the sun fog as the block held it";
  // The atmosfog line has 0.2 as its second value, but the plain fog's density keeps the 0.5 of
  // the earlier command.
  EXPECT_FLOAT_EQ(b.values[FOG_WORD_DENSITY], 0.5f);
  ASSERT_TRUE(R_StandInGetFogBlend(0, R_FOG_SLOT_OVERRIDE, &start, &duration));
  EXPECT_EQ(duration, 700) << "an active script fog blends over the transition";

  // Back to the plain form with the sun flag 0. It clears the atmospheric flag but leaves the haze
  // written before, while the scale and sun colour return to their values without sun fog.
  command("fog 12 0.25 1 1 1 1 1 0 0 0 0 90 0 0");
  EXPECT_EQ(CG_FogBlockWord(&b, word("atmosFogEnabled")), 0u);
  EXPECT_FLOAT_EQ(b.values[word("atmosFogHazeStrength")], 0.3f) << "the atmospheric fields as they were";
  EXPECT_FLOAT_EQ(b.values[word("normalFogScale")], 1.0f) << "no sun fog";
  EXPECT_EQ(CG_FogBlockWord(&b, FOG_WORD_SUN_COLOR), CG_FogBlockWord(&b, FOG_WORD_COLOR));
}

TEST_F(ZoneArtTest, FogFadesOutAndComesBackFromWhereItReached) {
  command("fog 12 0.5 1 1 1 1 1 0 0 0 0 90 0 0");
  EXPECT_TRUE(CG_IsScriptFogActive(0));
  // With a single argument the command fades the fog out over that many ms, and the fog stops
  // counting as active at once, not at the end of the fade.
  command("fog 2000");
  const ZoneArtState& st = *CG_GetZoneArtState(0);
  EXPECT_FALSE(CG_IsScriptFogActive(0));
  EXPECT_EQ(st.atmosFogStart, 1000);
  EXPECT_EQ(st.atmosFogEnd, 3000);
  setTime(1500);  // a quarter of the fade-out: f = 0.75
  command("fog 12 0.5 1 1 1 1 1 1000 0 0 0 90 0 0");
  EXPECT_TRUE(CG_IsScriptFogActive(0));
  EXPECT_EQ(st.atmosFogEnd, 2500);
  // The fog returns at the strength it had, 0.75, and must be full at 1500 + 1000 = 2500. The last
  // quarter then takes 1000 ms, so a whole fade would take 4000 and the start is moved back to
  // 2500 - 4000 = -1500. Check: (1500 + 1500) / 4000 = 0.75.
  EXPECT_EQ(st.atmosFogStart, -1500);
  int32_t start = 0, duration = 0;
  ASSERT_TRUE(R_StandInGetFogBlend(0, R_FOG_SLOT_OVERRIDE, &start, &duration));
  // The renderer's blend is not moved back: it begins at the current time and runs for the 1000 ms
  // given.
  EXPECT_EQ(start, 1500);
  EXPECT_EQ(duration, 1000);
  command("wfog 5");
  EXPECT_FLOAT_EQ(R_GetFogSlot(0, R_FOG_SLOT_UNDERWATER)->values[0], 0.0f) << "wfog without argument 2: nothing";
}

TEST_F(ZoneArtTest, NightAndThermalFogLayouts) {
  struct Case {
    const char* line;
    float hdr, startDist, density, hdrSun;
    uint32_t sunColor;
  };
  // The first row leaves out the colour intensity and so is one argument shorter than the second;
  // it expects -8 in its place and the same fog otherwise. Rows two and three differ only in the
  // command, which changes the sun values used without sun fog. The last row passes the longer sun
  // form.
  const Case cases[] = {
      {"nightfog 1 0 0 0 100 0.5 0.8 0 5 10 80", -8, 100, 0.5f, -8, 0xff000000u},
      {"nightfog 1 0 0 0 4 100 0.5 0.8 0 5 10 80", 4, 100, 0.5f, -8, 0xff000000u},
      {"thermalfog 1 0 0 0 4 100 0.5 0.8 0 5 10 80", 4, 100, 0.5f, 1, 0x00000000u},
      {"nightfog 1 0 0 0 4 100 0.5 0.8 1 1 1 1 6 0 0 1 10 20 1 5 10 80", 4, 100, 0.5f, 6, 0xffffffffu},
  };
  VisionState* vs = CG_GetVisionState(0);
  for (const Case& c : cases) {
    // Clears the slot between rows, so a value left from the row before cannot satisfy a check.
    R_StandInResetClientState();
    // Applied at once while the mode is on.
    vs->thermalActive = std::strncmp(c.line, "thermal", 7) == 0;
    // Flag 0x4000 turns night vision on without goggles. Exactly one of the two modes is on in
    // each row, matching the command, or the fog would be kept back and the slot would stay empty.
    cgs()->predictedPlayerState.otherFlags = vs->thermalActive ? 0 : 0x4000;
    command(c.line);
    const GfxFogBlock& b = scriptFog();
    EXPECT_FLOAT_EQ(b.values[word("hdrColorIntensity")], c.hdr) << c.line;
    EXPECT_FLOAT_EQ(b.values[word("startDist")], c.startDist) << c.line;
    EXPECT_FLOAT_EQ(b.values[FOG_WORD_DENSITY], c.density) << c.line;
    EXPECT_FLOAT_EQ(b.values[word("hdrSunColorIntensity")], c.hdrSun) << c.line;
    EXPECT_EQ(CG_FogBlockWord(&b, FOG_WORD_SUN_COLOR), c.sunColor) << c.line;
    EXPECT_FLOAT_EQ(b.values[FOG_WORD_HEIGHT_DENSITY], 100000.0f) << c.line;
    EXPECT_FLOAT_EQ(b.values[word("skyFogMaxAngle")], 80.0f) << c.line;
    command(vs->thermalActive ? "clearthermalfog" : "clearnightfog");
  }
  vs->thermalActive = 0;
}

TEST_F(ZoneArtTest, ANightFogWhileTheGogglesAreOffWaitsForThem) {
  R_StandInResetClientState();
  // The first argument is the blend time in seconds, seen below as a duration of 250 ms.
  command("nightfog 0.25 0 0 0 100 0.5 0.8 0 5 10 80");
  EXPECT_FLOAT_EQ(scriptFog().values[0], 0.0f) << "kept, not applied";
  // An update with the goggles still off must not apply the kept fog either.
  CG_UpdateFogOverrides(0);
  EXPECT_FLOAT_EQ(scriptFog().values[0], 0.0f);
  cgs()->predictedPlayerState.weaponFlags |= WF_NIGHT_VISION;
  CG_UpdateFogOverrides(0);
  EXPECT_FLOAT_EQ(scriptFog().values[0], 100.0f);
  int32_t start = 0, duration = 0;
  ASSERT_TRUE(R_StandInGetFogBlend(0, R_FOG_SLOT_OVERRIDE, &start, &duration));
  EXPECT_EQ(duration, 250);
  // Switching off restores what the slot held before the night fog, which after the reset above is
  // zero.
  cgs()->predictedPlayerState.weaponFlags &= ~WF_NIGHT_VISION;
  CG_UpdateFogOverrides(0);
  EXPECT_FLOAT_EQ(scriptFog().values[0], 0.0f) << "the saved override is back";
}

TEST_F(ZoneArtTest, LightAndColourCommandsReachTheHud) {
  LightSetState* sets = CG_GetLightSetState(0);
  // Letter b writes slot 1 and makes it active, c returns to slot 0, and an unknown letter such as
  // z changes nothing. The fixture loads no lightset table, so the lookup of dusk gives null.
  command("lightset b dusk 300");
  EXPECT_EQ(sets->activeSlot, 1) << "an override the table lacks still becomes active";
  EXPECT_EQ(sets->slots[1], nullptr);
  command("lightset c 200");
  EXPECT_EQ(sets->activeSlot, 0);
  command("lightset z x");
  EXPECT_EQ(sets->activeSlot, 0);
  // Two separate objects used for their addresses alone, so that each slot starts out non-null and
  // a change can be seen.
  static const Clut base{}, override{};
  ColorLUTState* lut = CG_GetColorLUTState(0);
  lut->slots[0] = &base;
  lut->slots[1] = &override;
  lut->activeSlot = 0;
  // Here the time comes before the name, the reverse of the lightset command, which lets the name
  // be left out as in the b form below. Letter a writes the base slot 0.
  command("clut a 400 clut_x");
  EXPECT_EQ(lut->slots[0], nullptr) << "no zone holds clut_x";
  EXPECT_EQ(lut->blendEndTime, cgs()->time + 400);
  command("clut b 100");
  EXPECT_EQ(lut->slots[1], CG_GetMapColorLUT()) << "an empty name is the level's table";
  EXPECT_EQ(lut->activeSlot, 1);
  command("clut c 50");
  EXPECT_EQ(lut->activeSlot, 0);
}

// ---- night vision --------------------------------------------------------------

constexpr uint32_t GOGGLES = 1;
// Wear 1000 ms: fade-out ends at 300, power-up at 500; remove 800 ms:
// power-down at 200, fade-in from 400.
constexpr int32_t TIMING[6] = {1000, 300, 500, 800, 200, 400};

class NightVisionTest : public ZoneArtTest {
 protected:
  // Must follow the base set-up, which zeroes the predicted player state and would wipe the weapon
  // set here. The six times are consecutive 4-byte integers starting at the on-time field, in the
  // order of TIMING.
  void SetUp() override {
    ZoneArtTest::SetUp();
    CG_RegisterNightVisionDvars();
    for (uint32_t i = 0; i < 6; ++i)
      BgTest_Weapons().set<int32_t>(GOGGLES, WEAPON_FIELD_NIGHT_VISION_ON_TIME + i * 4, TIMING[i]);
    PlayerState& ps = cgs()->predictedPlayerState;
    ps.weapon = GOGGLES;
  }
  // The weapon time counts down, so the elapsed time is subtracted from the animation's total: 250
  // ms into the wear leaves 1000 - 250 = 750.
  static void at(uint32_t state, int32_t elapsed) {
    PlayerState& ps = cgs()->predictedPlayerState;
    ps.weaponHands[0].weaponState = state;
    ps.weaponHands[0].weaponTime = (state == WS_NIGHTVISION_WEAR ? TIMING[0] : TIMING[3]) - elapsed;
  }
};

TEST_F(NightVisionTest, FadeAndDarkPhases) {
  struct Case {
    uint32_t state;
    int32_t elapsed;
    float fade;
    bool active, dark;
  };
  // With the fade time of 0.1 s, the wear's fade-out runs from 200 to 300, so 250 gives (300 -
  // 250) / 100 = 0.5. On removal the picture returns from 400, so 450 gives (450 - 400) / 100 =
  // 0.5. The 300 and 201 rows sit at or just past a phase change, where the active state flips.
  const Case cases[] = {
      {WS_NIGHTVISION_WEAR, 0, 1.0f, false, false},     {WS_NIGHTVISION_WEAR, 250, 0.5f, false, true},
      {WS_NIGHTVISION_WEAR, 300, 0.0f, true, true},     {WS_NIGHTVISION_WEAR, 400, 0.0f, true, false},
      {WS_NIGHTVISION_WEAR, 650, 0.5f, true, false},    {WS_NIGHTVISION_WEAR, 900, 1.0f, true, false},
      {WS_NIGHTVISION_REMOVE, 100, 1.0f, true, false},  {WS_NIGHTVISION_REMOVE, 201, 0.0f, false, true},
      {WS_NIGHTVISION_REMOVE, 450, 0.5f, false, true},
  };
  for (const Case& c : cases) {
    at(c.state, c.elapsed);
    EXPECT_NEAR(CG_NightVisionFade(0), c.fade, 1e-5f) << c.state << " " << c.elapsed;
    EXPECT_EQ(CG_NightVisionActive(0), c.active) << c.state << " " << c.elapsed;
    EXPECT_EQ(CG_NightVisionDark(0), c.dark) << c.state << " " << c.elapsed;
  }
  at(WS_READY, 0);
  // Outside both animations the goggles flag alone decides: active and fully faded in.
  cgs()->predictedPlayerState.weaponFlags = WF_NIGHT_VISION;
  EXPECT_TRUE(CG_NightVisionActive(0));
  EXPECT_FLOAT_EQ(CG_NightVisionFade(0), 1.0f);
}

TEST_F(NightVisionTest, ZeroFadeTimeCutsAndDisabledEffectsStillDarken) {
  Dvar_SetFloatByName("nightVisionFadeInOutTime", 0.0f);
  // With no fade time there is no ramp to divide by, and the picture is at full strength on both
  // sides of the 300 ms mark.
  for (int32_t e : {300, 299}) {
    at(WS_NIGHTVISION_WEAR, e);
    EXPECT_FLOAT_EQ(CG_NightVisionFade(0), 1.0f) << e;
  }
  // The ramp is needed again for the next step, where 400 ms into the wear must still give a fade
  // of 0.
  Dvar_SetFloatByName("nightVisionFadeInOutTime", 0.1f);
  Dvar_SetBoolByName("nightVisionDisableEffects", true);
  at(WS_NIGHTVISION_WEAR, 400);
  // The table test expects active at this same moment, so the dvar alone makes the difference,
  // while the fade to black stays.
  EXPECT_FALSE(CG_NightVisionActive(0));
  EXPECT_FLOAT_EQ(CG_NightVisionFade(0), 0.0f);
  Dvar_SetBoolByName("nightVisionDisableEffects", false);
  // Forced on by the player state without the goggles' state.
  at(WS_READY, 0);
  // CG_NightVisionState counts the forced flag but CG_NightVisionActive looks at the goggles only,
  // so the two differ here. The fade starts at 0 to show that the call really writes it.
  cgs()->predictedPlayerState.otherFlags = 0x4000;
  float fade = 0.0f;
  EXPECT_TRUE(CG_NightVisionState(0, &fade));
  EXPECT_FALSE(CG_NightVisionActive(0));
  EXPECT_FLOAT_EQ(fade, 1.0f);
}

}  // namespace
