// The small shared helpers: fade timers, surface type names, atlas cells,
// the packing of movement event parameters, the turn scuffs with the
// movement sound record, and the tracer and laser lookups.
#include "bgame/bg_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bgame/bg_events.h"
#include "bgame/bg_pmove.h"
#include "bgame_test_env.h"
#include "database/db_test_env.h"
#include "sound/snd_public.h"

namespace {

// ---------------------------------------------------------------------------
// Fade timers
// ---------------------------------------------------------------------------

FadeTimer timer(int32_t start, int32_t duration) {
  // Value-initialised so that the hold flags start clear. The sign of the duration picks the
  // direction: 500 fades in over 500 ms, -500 fades out over the same time.
  FadeTimer t{};
  t.active = 1;
  t.startTime = start;
  t.duration = duration;
  return t;
}

// The fraction is elapsed time over duration: (1250 - 1000) / 500 = 0.5. The queries also write to
// the timer. The first one past the end sets the duration to 0, which is how a finished fade-in is
// stored as steady, so the order of the queries below matters.
TEST(FadeTimer, AFadeInRisesToOneAndThenStaysSteady) {
  FadeTimer t = timer(1000, 500);
  EXPECT_FLOAT_EQ(BG_FadeTimerFraction(&t, 1250), 0.5f);
  EXPECT_TRUE(BG_FadeTimerIsOn(&t, 1250));
  EXPECT_EQ(t.duration, 500);
  EXPECT_FLOAT_EQ(BG_FadeTimerFraction(&t, 1500), 1.0f) << "the end itself still fades";
  EXPECT_EQ(t.duration, 500);
  EXPECT_FLOAT_EQ(BG_FadeTimerFraction(&t, 1600), 1.0f);
  EXPECT_EQ(t.duration, 0) << "then it is steady";
  EXPECT_TRUE(BG_FadeTimerIsShownSteadily(&t));

  // A fresh timer is needed because the fraction query has already settled the first one. Here the
  // on query alone must do it.
  FadeTimer on = timer(1000, 500);
  EXPECT_TRUE(BG_FadeTimerIsOn(&on, 1600));
  EXPECT_EQ(on.duration, 0) << "the on query settles it too";
}

// A fade-out runs the fraction backwards: 1 - 250 / 500 = 0.5. Once it has run out, the query
// clears the active mark instead of the duration, so the timer ends up off and not steady.
TEST(FadeTimer, AFadeOutFallsToZeroAndThenEnds) {
  FadeTimer t = timer(1000, -500);
  EXPECT_FLOAT_EQ(BG_FadeTimerFraction(&t, 1250), 0.5f);
  EXPECT_FALSE(BG_FadeTimerIsShownSteadily(&t));
  EXPECT_FLOAT_EQ(BG_FadeTimerFraction(&t, 1600), 0.0f);
  EXPECT_EQ(t.active, 0);
  // The timer is inactive by now, so this answer comes from the off state and no longer from the
  // fade.
  EXPECT_FLOAT_EQ(BG_FadeTimerFraction(&t, 1700), 0.0f);

  // The end is inclusive here too: 1000 + 500 = 1500 still reads on, and 1501 is the first time
  // that reads off and clears the timer.
  FadeTimer on = timer(1000, -500);
  EXPECT_TRUE(BG_FadeTimerIsOn(&on, 1500));
  EXPECT_FALSE(BG_FadeTimerIsOn(&on, 1501));
  EXPECT_EQ(on.active, 0);
}

// One hold flag, whichever slot it sits in here, is enough to turn the on and steady queries off.
// The fraction ignores holds, so a caller that draws by fraction must ask the on query as well.
TEST(FadeTimer, AHeldTimerReadsOffButStillHasAFraction) {
  FadeTimer t = timer(1000, 500);
  t.holdFlags[1] = 1;
  EXPECT_FALSE(BG_FadeTimerIsOn(&t, 1250));
  EXPECT_FLOAT_EQ(BG_FadeTimerFraction(&t, 1250), 0.5f);
  EXPECT_FALSE(BG_FadeTimerIsShownSteadily(&t));
  // A duration of 0 means no fade at all, so the start time and the distance to 99999 play no
  // part.
  FadeTimer steady = timer(0, 0);
  EXPECT_TRUE(BG_FadeTimerIsOn(&steady, 99999));
  EXPECT_FLOAT_EQ(BG_FadeTimerFraction(&steady, 99999), 1.0f);
  FadeTimer off{};
  EXPECT_FALSE(BG_FadeTimerIsOn(&off, 0));
  EXPECT_EQ(BG_FadeTimerFraction(&off, 0), 0.0f);
}

// ---------------------------------------------------------------------------
// Surface types and atlas cells
// ---------------------------------------------------------------------------

TEST(SurfaceTypes, NamesAndNumbersMatchBothWays) {
  // Both ends of the range are covered: 52 is the last number with a name of its own, while 53 and
  // -1 fall back to the name of type 0.
  EXPECT_STREQ(BG_GetSurfaceTypeName(0), "default");
  EXPECT_STREQ(BG_GetSurfaceTypeName(53), "default");
  EXPECT_STREQ(BG_GetSurfaceTypeName(-1), "default");
  EXPECT_STREQ(BG_GetSurfaceTypeName(1), "bark");
  EXPECT_STREQ(BG_GetSurfaceTypeName(6), "dirt");
  EXPECT_STREQ(BG_GetSurfaceTypeName(29), "riotshield");
  EXPECT_STREQ(BG_GetSurfaceTypeName(52), "cushion");
  // Names are matched without regard to case. An unknown name gives -1 and not 0, so a caller can
  // tell it from a real "default" and must check before using the result as an index.
  EXPECT_EQ(BG_GetSurfaceTypeFromName("DIRT"), 6);
  EXPECT_EQ(BG_GetSurfaceTypeFromName("Default"), 0);
  EXPECT_EQ(BG_GetSurfaceTypeFromName("water_knee"), 48);
  EXPECT_EQ(BG_GetSurfaceTypeFromName("lava"), -1);
  // The round trip also proves the names distinct: if two types shared one, the name could lead
  // back to only one of them.
  for (int32_t type = 0; type < SURF_TYPE_COUNT; ++type)
    EXPECT_EQ(BG_GetSurfaceTypeFromName(BG_GetSurfaceTypeName(type)), type);
}

// Cell 5 in a sheet of 4 columns and 2 rows is column 5 % 4 = 1 and row 5 / 4 = 1, which gives u =
// 1/4 and v = 1/2.
TEST(AtlasCells, CellsRunRowByRow) {
  // The outputs are interleaved: u is followed by the width and v by the height. Swapping w and v
  // would still compile.
  float u, w, v, h;
  Atlas_GetCellUV(5, 4, 2, &u, &w, &v, &h);
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_FLOAT_EQ(w, 0.25f);
  EXPECT_FLOAT_EQ(h, 0.5f);
  // This variant takes the base-two logarithms of the counts: 2 and 1 stand for 4 columns and 2
  // rows, so the results must equal those above.
  Atlas_GetCellUVPow2(5, 2, 1, &u, &w, &v, &h);
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_FLOAT_EQ(w, 0.25f);
  EXPECT_FLOAT_EQ(h, 0.5f);
  // A column count that is no power of two, with the last cell: column 11 % 3 = 2 and row 11 / 3 =
  // 3.
  Atlas_GetCellUV(11, 3, 4, &u, &w, &v, &h);
  EXPECT_FLOAT_EQ(u, 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(v, 0.75f);
}

// ---------------------------------------------------------------------------
// Movement event parameters
// ---------------------------------------------------------------------------

TEST(MovementEventParms, EachLayoutUnpacksWhatItPacked) {
  // The surface takes the low 6 bits and the value sits above them. Flag 1 and 9 << 1 = 0x12 make
  // 0x13. The packer adds 0x1E0, four set bits above those, which come back as value2 = 15.
  const uint32_t a = BG_PackMovementEventParm(6, 0x1 | (9u << 1));
  EXPECT_EQ(a, 6u | ((0x13u | 0x1E0u) << 6));
  MovementEventParm p = BG_UnpackMovementEventParmA(a);
  EXPECT_EQ(p.surface, 6);
  EXPECT_EQ(p.flag, 1);
  EXPECT_EQ(p.value1, 9);
  EXPECT_EQ(p.value2, 15);

  // Here the landing value has the low 7 bits above the surface, so 100 fits below the flag at
  // 0x80. The 0xF000 part is filled in by the packer and returns as value3 = 15.
  const uint32_t b = BG_PackLandEventParm(100, true, 52);
  EXPECT_EQ(b, 52u | ((0xF080u | 100u) << 6));
  p = BG_UnpackMovementEventParmB(b);
  EXPECT_EQ(p.surface, 52);
  EXPECT_EQ(p.value1, 100);
  EXPECT_EQ(p.flag, 1);
  EXPECT_EQ(p.value2, 0);
  EXPECT_EQ(p.value3, 15);
  EXPECT_EQ(BG_UnpackMovementEventParmB(BG_PackLandEventParm(3, false, 1)).flag, 0);

  // The fraction is stored in steps of 1/16384, so 0.75 becomes 12288. The first value has only
  // the low 4 bits here, not 6, and 33 lies 16 bits above the start of the fraction.
  const uint32_t c = BG_PackFractionEventParm(0.75f, 5, 33);
  EXPECT_EQ(c, 5u | ((12288u | (33u << 16)) << 4));
  p = BG_UnpackFractionEventParm(c);
  EXPECT_EQ(p.value1, 5);
  EXPECT_FLOAT_EQ(p.fraction, 0.75f);
  EXPECT_EQ(p.value2, 33);

  // In this layout the filler is 0x1E00, four set bits starting at bit 9 of the value, which
  // unpack as value3 = 15.
  const uint32_t d = BG_PackMovementEventParmD(17, 12);
  EXPECT_EQ(d, 12u | ((17u | 0x1E00u) << 6));
  p = BG_UnpackMovementEventParmD(d);
  EXPECT_EQ(p.surface, 12);
  EXPECT_EQ(p.value1, 17);
  EXPECT_EQ(p.value2, 0);
  EXPECT_EQ(p.value3, 15);
}

// ---------------------------------------------------------------------------
// Turn scuffs and the movement sound record
// ---------------------------------------------------------------------------

class ScuffTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&ps, origin);
    BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
    std::memset(&pml, 0, sizeof(pml));
    // The surface type starts at bit 20 of the flags, and the 6 comes back in the low bits of the
    // event parameter.
    pml.groundTrace.surfaceFlags = 6u << 20;  // dirt
    pml.msec = 200;
  }
  // A turn to yaw after msec.
  void turnTo(float yaw, int32_t msec, bool stationary = true) {
    // The yaw is absolute. The scuff code measures the turn against ps.scuffYaw, and msec is what
    // runs its two timers down.
    ps.viewAngles[1] = yaw;
    pml.msec = msec;
    PM_TurnScuff(&pm, &pml, stationary);
  }
  PlayerState ps;
  Pmove pm;
  PmoveLocals pml;
};

// The first 50 degrees scuff and start a 500 ms cooldown. After 200 ms, 300 are left, so the next
// 50 only move the reference. Another 300 ms bring the cooldown to exactly 0, and that same call
// may scuff again, with the other foot.
TEST_F(ScuffTest, TurningFiftyDegreesTwiceWithinHalfASecondScuffsOnce) {
  turnTo(50.0f, 16);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_SCUFF_STATIONARY);
  EXPECT_EQ(ps.events[0].parm, BG_PackMovementEventParm(6, 1));
  EXPECT_EQ(ps.scuffFoot, 1u);
  EXPECT_EQ(ps.scuffCooldown, 500);
  EXPECT_EQ(ps.scuffYawTimer, 1000);
  EXPECT_FLOAT_EQ(ps.scuffYaw, 50.0f);
  EXPECT_EQ(ps.movementSoundEvent, EV_SCUFF_STATIONARY);
  EXPECT_EQ(ps.movementSoundSurface, 6u);

  turnTo(100.0f, 200);
  EXPECT_EQ(ps.eventSequence, 1) << "still cooling down";
  EXPECT_EQ(ps.scuffCooldown, 300);
  EXPECT_FLOAT_EQ(ps.scuffYaw, 100.0f) << "the reference follows the turn";

  turnTo(150.0f, 300);
  EXPECT_EQ(ps.eventSequence, 2) << "cooled down";
  EXPECT_EQ(ps.scuffFoot, 0u);
}

TEST_F(ScuffTest, TheEventFollowsTheStanceAndOnlyStationaryScuffsChangeFeet) {
  struct Case {
    uint32_t pmFlags;
    bool stationary;
    uint32_t event;  // EV_NONE: none
    uint32_t foot;
  };
  // The foot column starts from 0 in each row, so a 1 means that the scuff changed feet. The
  // sprint row stays at 0 although it is passed as stationary: the stance is looked at before that
  // argument.
  const Case cases[] = {
      {0, false, EV_SCUFF_RUN, 0},
      {PMF_DUCKED, true, EV_SCUFF_STATIONARY_CROUCH, 1},
      {PMF_DUCKED, false, EV_SCUFF_CROUCH, 0},
      {PMF_SPRINT, true, EV_SCUFF_SPRINT, 0},
      {PMF_PRONE, true, EV_NONE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // Without a fresh player the 500 ms cooldown of the case before would block this one, which
    // lasts only 16 ms.
    const float origin[3] = {};
    BgTest_InitPlayer(&ps, origin);
    ps.pmFlags = c.pmFlags;
    turnTo(-60.0f, 16, c.stationary);
    EXPECT_EQ(ps.eventSequence, c.event == EV_NONE ? 0 : 1);
    if (c.event != EV_NONE) {
      EXPECT_EQ(ps.events[0].event, c.event);
    }
    EXPECT_EQ(ps.scuffFoot, c.foot);
    EXPECT_EQ(ps.scuffCooldown, 500) << "a prone turn still starts the cooldown";
  }
}

// When the yaw timer runs out, the reference jumps to the present yaw and the timer restarts at
// 1000. The cooldown would have 400 - 150 = 250 left, so the 0 shows that it is cleared as well.
TEST_F(ScuffTest, TheYawTimerLetsTheReferenceCatchUpWithSlowTurns) {
  ps.scuffYawTimer = 100;
  ps.scuffCooldown = 400;
  turnTo(40.0f, 150);
  EXPECT_FLOAT_EQ(ps.scuffYaw, 40.0f);
  EXPECT_EQ(ps.scuffYawTimer, 1000);
  EXPECT_EQ(ps.scuffCooldown, 0);
  EXPECT_EQ(ps.eventSequence, 0) << "the 40 degrees were no scuff";
  // With the old reference at 0 this would be an 80 degree turn and a scuff. The cooldown is 0, so
  // only the moved reference holds it back.
  turnTo(80.0f, 16);
  EXPECT_EQ(ps.eventSequence, 0) << "40 from the new reference";
}

// Event and surface are replaced together: the weaker crouch step changes neither, and the sprint
// step overwrites both.
TEST(MovementSound, TheStrongestSoundOnASurfaceIsKept) {
  PlayerState ps{};
  SND_RecordMovementEvent(&ps, EV_FOOTSTEP_RUN, 0);
  EXPECT_EQ(ps.movementSoundEvent, 0u) << "no surface, no sound";
  SND_RecordMovementEvent(&ps, EV_FOOTSTEP_WALK, 9);
  SND_RecordMovementEvent(&ps, EV_FOOTSTEP_CROUCH_ENTER, 3);
  EXPECT_EQ(ps.movementSoundEvent, static_cast<uint32_t>(EV_FOOTSTEP_WALK));
  EXPECT_EQ(ps.movementSoundSurface, 9u);
  SND_RecordMovementEvent(&ps, EV_FOOTSTEP_SPRINT, 4);
  EXPECT_EQ(ps.movementSoundEvent, static_cast<uint32_t>(EV_FOOTSTEP_SPRINT));
  EXPECT_EQ(ps.movementSoundSurface, 4u);
}

// ---------------------------------------------------------------------------
// Tracer and laser assets
// ---------------------------------------------------------------------------

using TracerLookup = DbTest;

TEST_F(TracerLookup, ANamedAssetIsFoundAndAMissingOneIsTheDefault) {
  // Tags 0: a laser's record points at materials where the tag would go.
  loadDefaults({ASSET_TYPE_TRACER, ASSET_TYPE_LASER}, 0);
  DbTestZone& zone = loadZone("weapons", DB_ZONE_LEVEL, DB_ZONE_LOAD_SYNC);
  const XAssetEntry* tracer = zone.add(ASSET_TYPE_TRACER, "tracer_red", 0);
  const XAssetEntry* laser = zone.add(ASSET_TYPE_LASER, "laser_sight", 0);
  finishLoads();
  // The addresses are compared, not the contents: a lookup hands out the database's own record.
  EXPECT_EQ(static_cast<const void*>(BG_FindTracer("tracer_red")), tracer->header.data);
  EXPECT_EQ(static_cast<const void*>(BG_FindLaser("laser_sight")), laser->header.data);
  // A missing one is made from the type's default, never null.
  const void* missingTracer = BG_FindTracer("tracer_none");
  const void* missingLaser = BG_FindLaser("laser_none");
  EXPECT_NE(missingTracer, nullptr);
  EXPECT_NE(missingLaser, nullptr);
  // Asked after the lookups above, which are what bring entries of these names into being.
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_TRACER, "tracer_none"));
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_LASER, "laser_none"));
  EXPECT_FALSE(DB_IsAssetDefault(ASSET_TYPE_TRACER, "tracer_red"));
}

}  // namespace
