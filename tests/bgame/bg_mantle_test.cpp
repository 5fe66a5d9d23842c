// The mantle over the ledge world with the player mantle animations loaded
// from a zone our writer made: the animation table and its drop rule, the
// type by height, the probes only a jump reaches, the quantised distances,
// a climb and two vaults through the movement frame (one landing beyond
// the wall, one falling into a pit), the wait for the aim, the view's pitch
// and yaw limits, the yaw input, the weapon, a script's query and cancel,
// and a root motion without a horizontal part.
#include "bgame/bg_mantle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_player.h"
#include "bgame/bg_pmove_stages.h"
#include "pmove_stage_recorder.h"
#include "bgame/bg_standin.h"
#include "bgame/bg_weapon_modules.h"
#include "bgame/bg_weapon_move_states.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_xanim_reader.h"
#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "core/memory/hunk.h"
#include "database/records/db_records.h"
#include "ledge_world.h"
#include "script/scr_stringlist.h"
#include "mantle_anims.h"
#include "movement_world.h"
#include "support/expect_error.h"

namespace {

// Traces keep their shapes this far off what they meet.
constexpr float REST = MOVEMENT_REST_Z;
// The ledge point of a lane: 4 past where the face trace (half size 0.1)
// stopped.
constexpr float LEDGE_POINT_X = LEDGE_FACE_X - 0.1f - REST + 4.0f;

class MantleTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    MantleAnims_StartDatabase();
    loadAnims(MantleAnimOptions());
    LedgeWorld_Add(&map);
    map.install();
    standAt(LEDGE_LANE_58, 100.0f);
  }
  void TearDown() override {
    Mantle_ClearAnims();
    CM_Shutdown();
    MantleAnims_StopDatabase();
    BgameTest::TearDown();
  }

  void loadAnims(const MantleAnimOptions& options) {
    std::string error;
    ASSERT_TRUE(MantleAnims_Load(MantleAnims_Write(MANTLE_TEST_ZONE, options), MANTLE_TEST_ZONE, &error)) << error;
    Mantle_CreateAnims(Hunk_AllocLow);
    ASSERT_TRUE(Mantle_HasAnims());
  }

  // A standing player at x on the lane facing +x, on the ground, on the
  // server's row.
  void standAt(LedgeLane lane, float x, float z = REST) {
    float spot[3];
    LedgeWorld_Spot(lane, spot);
    spot[0] = x;
    spot[2] = z;
    BgTest_InitPlayer(&ps, spot);
    ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    ps.commandTime = MOVEMENT_START_TIME;
    BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
    BG_GetPlayerBounds(&ps, &pm.bounds);
  }
  void command(int32_t msec, UserCmdBuilder cmd = UserCmdBuilder()) {
    pm.cmd = cmd.time(ps.commandTime + msec);
    const UserCmd sent = pm.cmd;
    Pmove_Execute(&pm);
    pm.oldcmd = sent;
  }
  // Commands of msec until the mantle ends (at most a few seconds).
  void runMantle(int32_t msec = 16) {
    for (int32_t i = 0; i < 400 && mantling(); ++i) command(msec);
  }
  bool mantling() const { return (ps.pmFlags & PMF_MANTLE) != 0; }
  // The weapon pass stands still, so the hands show what the mantle's start
  // gave them.
  void holdWeaponStates() {
    BgTest_SetStage(PMSTAGE_WEAPON, [](PmoveStage, Pmove*, PmoveLocals*, PlayerState*) { return false; });
  }
  void releaseWeaponStates() { BgTest_SetStage(PMSTAGE_WEAPON, nullptr); }
  PmoveLocals locals(int32_t msec) {
    PmoveLocals pml;
    std::memset(&pml, 0, sizeof(pml));
    pml.msec = msec;
    pml.frametime = static_cast<float>(msec) * 0.001f;
    AngleVectors(ps.viewAngles, pml.forward, pml.right, pml.up);
    return pml;
  }
  std::vector<PlayerEvent> eventsSince(int32_t from) const {
    std::vector<PlayerEvent> out;
    for (int32_t s = std::max(from, ps.eventSequence - PS_EVENT_COUNT); s < ps.eventSequence; ++s)
      out.push_back(ps.events[s & (PS_EVENT_COUNT - 1)]);
    return out;
  }
  void setDvar(const char* name, const char* value) { Dvar_SetFromString(Dvar_FindVar(name), value); }

  PlayerState ps;
  Pmove pm;
  TestMapBuilder map;
};

// ---------------------------------------------------------------------------
// The animation table
// ---------------------------------------------------------------------------

TEST_F(MantleTest, TheTableBindsTheFourteenAnimationsAndMeasuresEachVaultsDrop) {
  EXPECT_EQ(Mantle_GetAnim(MANTLE_ANIM_ROOT), nullptr) << "the root is a node";
  const char* names[] = {"player_mantle_64_up", "player_mantle_16_up", "player_mantle_64_over", "player_mantle_16_over"};
  const int32_t entries[] = {1, 7, 8, 14};
  for (int i = 0; i < 4; ++i) {
    const XAnim* anim = Mantle_GetAnim(entries[i]);
    ASSERT_NE(anim, nullptr) << names[i];
    EXPECT_STREQ(anim->name, names[i]);
  }
  EXPECT_EQ(BG_XAnimLengthMs(Mantle_GetAnim(1)), MANTLE_TEST_UP_MS);
  EXPECT_FLOAT_EQ(BG_XAnimNotetrackTime(Mantle_GetAnim(8), "ledge"), MANTLE_TEST_LEDGE_TIME);
  EXPECT_EQ(BG_XAnimNotetrackTime(Mantle_GetAnim(14), "ledge"), -1.0f);
  // The root motion between the keys of the 56 climb: frame 12 of 18 lies
  // half way from (4, 0, 28) to (16, 0, 56).
  float t[3];
  BG_XAnimRootTranslation(Mantle_GetAnim(2), 12.0f / 18.0f, t);
  EXPECT_NEAR(t[0], 10.0f, 1e-3f);
  EXPECT_NEAR(t[2], 42.0f, 1e-3f);
  for (int32_t type = 0; type < MANTLE_TYPE_COUNT; ++type) EXPECT_EQ(Mantle_GetVaultDrop(type), 18.0f) << type;
  // A second build keeps the table as it is.
  const XAnim* before = Mantle_GetAnim(3);
  Mantle_CreateAnims(Hunk_AllocLow);
  EXPECT_EQ(Mantle_GetAnim(3), before);
}

TEST_F(MantleTest, AVaultWithoutALedgeNotetrackMustComeDown18) {
  struct Case {
    float drop;
    bool accepted;
  };
  for (const Case& c : {Case{17.5f, true}, Case{12.0f, false}, Case{19.25f, false}}) {
    SCOPED_TRACE(c.drop);
    Mantle_ClearAnims();
    MantleAnims_StopDatabase();
    MantleAnims_StartDatabase();
    MantleAnimOptions options;
    options.lastVaultDrop = c.drop;
    ASSERT_TRUE(MantleAnims_Load(MantleAnims_Write(MANTLE_TEST_ZONE, options), MANTLE_TEST_ZONE));
    if (c.accepted) {
      Mantle_CreateAnims(Hunk_AllocLow);
      EXPECT_TRUE(Mantle_HasAnims());
      EXPECT_EQ(Mantle_GetVaultDrop(6), 18.0f) << "the fixed drop, not the measured one";
      continue;
    }
    std::string text;
    EXPECT_EQ(ExpectComError([] { Mantle_CreateAnims(Hunk_AllocLow); }, &text), ERR_DROP);
    char expected[128];
    std::snprintf(expected, sizeof(expected), "Mantle anim [player_mantle_16_over] has Z translation %f, should be %f\n",
                  static_cast<double>(-c.drop), -18.0);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_FALSE(Mantle_HasAnims()) << "no half-checked table is kept";
  }
}

TEST_F(MantleTest, WithoutTheTableNoMantleStarts) {
  Mantle_ClearAnims();
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_FALSE(mantling());
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_NONE) << "the press jumps instead";
}

// ---------------------------------------------------------------------------
// Finding the ledge
// ---------------------------------------------------------------------------

TEST_F(MantleTest, TheTypeIsTheNearestHeightTheTallerOnATie) {
  struct Case {
    LedgeLane lane;
    int32_t type;
  };
  for (const Case& c : {Case{LEDGE_LANE_58, 1}, Case{LEDGE_LANE_60, 0}, Case{LEDGE_LANE_52, 1}}) {
    SCOPED_TRACE(c.lane);
    standAt(c.lane, 100.0f);
    command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
    ASSERT_TRUE(mantling());
    EXPECT_EQ(ps.mantle.type, c.type);
  }
  MantleCheck check{};
  const float rises[] = {64.0f, 60.0f, 59.9f, 52.0f, 51.9f, 20.0f, 16.0f, 0.0f, 200.0f};
  const int32_t types[] = {0, 0, 1, 1, 2, 5, 6, 6, 0};
  for (int i = 0; i < 9; ++i) {
    check.ledge[2] = rises[i];
    EXPECT_EQ(Mantle_GetType(&check), types[i]) << rises[i];
  }
}

TEST_F(MantleTest, ALedgeOnlyTheHighProbesFindIsMarkedAndNotMantled) {
  standAt(LEDGE_LANE_HIGH, 112.5f);  // touching the face
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_FALSE(mantling());
  EXPECT_EQ(ps.mantle.flags & (MANTLE_FLAG_LEDGE_IN_JUMP_REACH | MANTLE_FLAG_LEDGE_IN_RANGE),
            MANTLE_FLAG_LEDGE_IN_JUMP_REACH);

  // A jump in progress does not mark it.
  standAt(LEDGE_LANE_HIGH, 112.5f);
  ps.pmFlags = PMF_JUMPING;
  command(16);
  EXPECT_FALSE(ps.mantle.flags & MANTLE_FLAG_LEDGE_IN_JUMP_REACH);
}

TEST_F(MantleTest, TheChecksThatRuleAMantleOut) {
  struct Case {
    const char* name;
    void (*setUp)(PlayerState* ps);
  };
  const Case cases[] = {
      {"mantling off for the player", [](PlayerState* p) { p->pmFlags |= 0x40000000; }},
      {"landing", [](PlayerState* p) { p->pmFlags |= PMF_TIME_LAND; }},
      {"crouched", [](PlayerState* p) { p->eFlags |= EF_CROUCHING; }},
      {"an offhand in use", [](PlayerState* p) { p->weaponFlags |= WF_OFFHAND_IN_USE; }},
      {"an item in the hand", [](PlayerState* p) { p->weaponHands[0].weaponState = 55; }},
      {"a weapon of kind 12", [](PlayerState* p) { p->weapon = 4; }},
      {"looking 61 degrees away", [](PlayerState* p) { p->viewAngles[1] = 61.0f; }},
      {"too far and standing still", [](PlayerState* p) { p->origin[0] = 70.0f; }},
  };
  BgTest_SetWeaponByteField(4, WEAPON_FIELD_WEAPON_KIND, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standAt(LEDGE_LANE_58, 100.0f);
    c.setUp(&ps);
    pm.cmd = UserCmdBuilder().time(ps.commandTime).buttons(BUTTON_JUMP);
    PmoveLocals pml = locals(16);
    PM_GroundTrace(&pm, &pml);
    const int32_t saved[PM_SPRINT_WORD_COUNT] = {};
    Mantle_Check(&pm, &pml, ps.pmFlags, saved);
    EXPECT_FALSE(mantling());
  }
  // Running at the ledge from there reaches it in time.
  standAt(LEDGE_LANE_58, 70.0f);
  ps.velocity[0] = 200.0f;
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_TRUE(mantling());
}

TEST_F(MantleTest, DistancesAreQuantisedToSixtyFourStepsOver128Units) {
  EXPECT_EQ(Mantle_QuantizeDistance(10.0f), 5u);
  EXPECT_EQ(Mantle_QuantizeDistance(0.0f), 0u);
  EXPECT_EQ(Mantle_QuantizeDistance(-3.0f), 0u);
  EXPECT_EQ(Mantle_QuantizeDistance(128.0f), 63u);
  EXPECT_EQ(Mantle_QuantizeDistance(500.0f), 63u);
  EXPECT_EQ(Mantle_QuantizeDistance(2.0317461f), 1u);
  const uint32_t q[6] = {3, 7, 5, 0, 63, 1};
  float out[6];
  Mantle_QuantizedToFloat(q, out);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 7.0f);
  EXPECT_NEAR(out[2], 10.159f, 1e-3f);
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_NEAR(out[4], 128.0f, 1e-4f);
}

// ---------------------------------------------------------------------------
// Mantles through the frame
// ---------------------------------------------------------------------------

TEST_F(MantleTest, AClimbFollowsTheStretchedRootMotionOntoTheLedge) {
  holdWeaponStates();
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  ASSERT_TRUE(mantling());
  const MantleState& m = ps.mantle;
  EXPECT_EQ(m.type, 1);
  EXPECT_FALSE(m.flags & MANTLE_FLAG_VAULT);
  EXPECT_TRUE(m.flags & MANTLE_FLAG_STAND_AT_END) << "room to stand on the ledge";
  EXPECT_EQ(m.flags2, MANTLE_FLAG2_STARTED);
  EXPECT_EQ(m.yaw, 0.0f);
  EXPECT_EQ(Mantle_GetAnimRate(&ps), 1.0f) << "standing still: the slowest rate";
  EXPECT_EQ(Mantle_GetTotalTime(&ps), MANTLE_TEST_UP_MS);
  // The ledge point 4 past the face's hit, 58 up: quantised to 16 and 29
  // steps.
  EXPECT_EQ(m.startToLedgeH, Mantle_QuantizeDistance(LEDGE_POINT_X - 100.0f));
  EXPECT_EQ(m.startToLedgeH, 16u);
  EXPECT_EQ(m.startToLedgeV, 29u);
  EXPECT_EQ(m.ledgeToOverH, 0u);

  const std::vector<PlayerEvent> events = eventsSince(0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].event, EV_MANTLE_UP_HIGH);
  const MovementEventParm parm = BG_UnpackFractionEventParm(events[0].parm);
  EXPECT_EQ(parm.value1, 2) << "the 56 climb's entry";
  EXPECT_EQ(parm.fraction, 1.0f);
  EXPECT_EQ(ps.movementSoundEvent, 0u) << "no typed surface under the player";
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_MANTLE_UP) << "the weapon goes down for the climb";
  EXPECT_EQ(ps.weaponHands[0].weaponTime, MANTLE_TEST_UP_MS);
  EXPECT_EQ(ps.weaponHands[0].weaponAnim & WEAPON_ANIM_MASK, 44u + 1u);
  releaseWeaponStates();

  // Half way: the climb's own motion, stretched.
  const float start[3] = {m.startOrigin[0], m.startOrigin[1], m.startOrigin[2]};
  float half[3];
  Mantle_GetOffsetAtTime(&ps, 300, half);
  const float h = static_cast<float>(m.startToLedgeH) * 128.0f / 63.0f;
  const float v = static_cast<float>(m.startToLedgeV) * 128.0f / 63.0f;
  // Frame 9 of 18 lies a quarter of the way from (4, 0, 28) to (16, 0, 56).
  EXPECT_NEAR(half[0], 7.0f * h / 16.0f, 1e-3f);
  EXPECT_NEAR(half[2], 35.0f * v / 56.0f, 1e-3f);
  while (ps.commandTime - m.startTime < 300) command(4);
  EXPECT_NEAR(ps.origin[0], start[0] + 7.0f * h / 16.0f, 1e-3f);
  EXPECT_NEAR(ps.origin[2], start[2] + 35.0f * v / 56.0f, 1e-3f);
  EXPECT_FALSE(m.flags & MANTLE_FLAG_LANDED);

  const int32_t from = ps.eventSequence;
  runMantle();
  EXPECT_NEAR(ps.origin[0], LEDGE_POINT_X, 1e-3f) << "on the ledge point";
  EXPECT_NEAR(ps.origin[2], 58.0f + REST, 1e-3f);
  EXPECT_TRUE(m.flags & MANTLE_FLAG_FINISHED);
  EXPECT_TRUE(m.flags & MANTLE_FLAG_LANDED);
  EXPECT_LE(ps.velocity[2], 0.0f);
  bool stood = false;
  for (const PlayerEvent& e : eventsSince(from)) stood |= e.event == EV_STANCE_FORCE_STAND;
  EXPECT_TRUE(stood);
  // And the player stands there.
  command(16);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_NEAR(ps.origin[2], 58.0f + REST, 0.02f);
}

TEST_F(MantleTest, PushingForwardMantlesFaster) {
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP).move(127, 0));
  ASSERT_TRUE(mantling());
  // 115 units/s of the 300 that make the fastest rate: index 5 of 15.
  EXPECT_EQ(ps.mantle.rateIndex, 5u);
  EXPECT_FLOAT_EQ(Mantle_GetAnimRate(&ps), (1.0f - 1.0f / 3.0f) + 1.5f / 3.0f);
  const int32_t started = ps.mantle.startTime;
  runMantle(8);
  EXPECT_LT(ps.commandTime - started, MANTLE_TEST_UP_MS);
}

TEST_F(MantleTest, AVaultLandsOnTheFloorBeyondTheWall) {
  standAt(LEDGE_LANE_VAULT, 100.0f);
  holdWeaponStates();
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  ASSERT_TRUE(mantling());
  const MantleState& m = ps.mantle;
  EXPECT_EQ(m.type, 3);
  EXPECT_TRUE(m.flags & MANTLE_FLAG_VAULT);
  EXPECT_FALSE(m.flags & MANTLE_FLAG_FALL);
  EXPECT_EQ(Mantle_GetTotalTime(&ps), MANTLE_TEST_OVER_MS) << "one motion: climb and vault";
  EXPECT_EQ(Mantle_GetClimbDuration(&ps), static_cast<int32_t>(MANTLE_TEST_LEDGE_TIME * MANTLE_TEST_OVER_MS));
  EXPECT_EQ(m.ledgeToOverH, Mantle_QuantizeDistance(30.0f)) << "the shortest vault, standing still";
  EXPECT_EQ(eventsSince(0)[0].event, EV_MANTLE_OVER_MEDIUM);
  EXPECT_EQ(BG_UnpackFractionEventParm(eventsSince(0)[0].parm).value1, 4 + 7);
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_MANTLE_OVER);
  EXPECT_EQ(ps.weaponHands[0].weaponAnim & WEAPON_ANIM_MASK, 51u + 3u);
  releaseWeaponStates();
  runMantle();
  EXPECT_NEAR(ps.origin[0], LEDGE_POINT_X + 30.0f, 1e-3f);
  EXPECT_LT(ps.origin[2], 1.0f) << "down on the floor behind the wall";
  command(16);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(MantleTest, AVaultWithNoFloorBeyondEndsFallingWithTheAnimationsLastSpeed) {
  standAt(LEDGE_LANE_VAULT_PIT, 100.0f);
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  ASSERT_TRUE(mantling());
  const MantleState& m = ps.mantle;
  ASSERT_TRUE(m.flags & MANTLE_FLAG_VAULT);
  ASSERT_TRUE(m.flags & MANTLE_FLAG_FALL);
  EXPECT_TRUE(m.flags2 & MANTLE_FLAG2_FALL_SPRINT_ENDED);
  // The fall begins at the "falling" notetrack.
  const int32_t falling = static_cast<int32_t>(MANTLE_TEST_OVER_FALLING * MANTLE_TEST_OVER_MS);
  runMantle();
  ASSERT_FALSE(mantling());
  EXPECT_EQ(ps.commandTime - m.startTime, falling + (16 - falling % 16) % 16);
  float end[3], before[3];
  Mantle_GetOffsetAtTime(&ps, falling, end);
  Mantle_GetOffsetAtTime(&ps, falling - 50, before);
  EXPECT_NEAR(ps.velocity[0], (end[0] - before[0]) * 20.0f, 1e-2f);
  EXPECT_GT(ps.velocity[0], 0.0f) << "on over the wall";
  EXPECT_LE(ps.velocity[2], 0.0f) << "at most mantle_max_vertical_end_velocity";
  EXPECT_TRUE(m.flags & MANTLE_FLAG_FALL);
  EXPECT_FALSE(m.flags & MANTLE_FLAG_LANDED);
  // Into the pit.
  for (int i = 0; i < 20; ++i) command(50);
  EXPECT_LT(ps.origin[2], -50.0f);
  EXPECT_GT(ps.origin[0], LEDGE_FACE_X + LEDGE_WALL_DEPTH);
}

TEST_F(MantleTest, ATriggerWhileAimingWaitsForTheAimToDrop) {
  // The aim is set by hand: the weapon pass, which would move it, is left
  // out.
  BgTest_SetStage(PMSTAGE_WEAPON, [](PmoveStage, Pmove*, PmoveLocals*, PlayerState*) { return false; });
  ps.adsFraction = 0.5f;
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_FALSE(mantling());
  EXPECT_TRUE(ps.mantle.flags & MANTLE_FLAG_WAIT_ADS);
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD) << "nor does the press jump meanwhile";
  ps.adsFraction = 0.1f;
  command(16);
  EXPECT_TRUE(mantling()) << "released, without the button";
}

TEST_F(MantleTest, AScriptAllowsAMantleWithoutThePressAndCanCancelIt) {
  command(16);
  EXPECT_FALSE(mantling());
  Mantle_Allow(&ps);
  command(16);
  ASSERT_TRUE(mantling());
  EXPECT_FALSE(ps.mantle.flags & MANTLE_FLAG_SCRIPT_ALLOWED) << "used once";
  const int32_t from = ps.eventSequence;
  Mantle_Cancel(&ps);
  EXPECT_FALSE(mantling());
  EXPECT_TRUE(ps.mantle.flags & MANTLE_FLAG_FINISHED);
  ASSERT_EQ(eventsSince(from).size(), 1u);
  EXPECT_EQ(eventsSince(from)[0].event, EV_STANCE_FORCE_STAND);
  Mantle_Cancel(&ps);
  EXPECT_EQ(ps.eventSequence, from + 1) << "nothing left to cancel";
}

TEST_F(MantleTest, AMantlesStartAsksTheSideToEndThePlayersRideOnATag) {
  static std::vector<int32_t> unlinked;
  unlinked.clear();
  const PmoveHandler* saved = BG_GetPmoveHandler(PMOVE_HANDLER_SERVER);
  static PmoveHandler row;
  row = *saved;
  row.unlinkPlayer = [](int32_t entityNum) { unlinked.push_back(entityNum); };
  BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, &row);
  command(16);
  EXPECT_TRUE(unlinked.empty()) << "no mantle, no unlink";
  Mantle_Allow(&ps);
  command(16);
  EXPECT_TRUE(mantling());
  EXPECT_EQ(unlinked, std::vector<int32_t>{ps.clientNum});
  BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, saved);
}

TEST_F(MantleTest, AScriptAsksWhetherThePlayerCouldMantle) {
  MantleCheck check{};
  ASSERT_TRUE(Mantle_FindLedge(&pm, &check));
  EXPECT_EQ(Mantle_CanMantle(&ps, PMOVE_HANDLER_SERVER, pm.tracemask, true, 0.0f, &check), 1);
  setDvar("mantle_enable", "0");
  EXPECT_EQ(Mantle_CanMantle(&ps, PMOVE_HANDLER_SERVER, pm.tracemask, true, 0.0f, &check), 0);
  setDvar("mantle_enable", "1");

  standAt(LEDGE_LANE_HIGH, 112.5f);
  std::memset(&check, 0, sizeof(check));
  ASSERT_TRUE(Mantle_FindLedge(&pm, &check));
  EXPECT_EQ(Mantle_CanMantle(&ps, PMOVE_HANDLER_SERVER, pm.tracemask, false, 0.0f, &check), 0);
  EXPECT_EQ(Mantle_CanMantle(&ps, PMOVE_HANDLER_SERVER, pm.tracemask, false, 36.0f, &check), 2);
}

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

class MantleViewTest : public MantleTest {
 protected:
  // A climb of the 58 ledge started with the view 20 down at time 0 of
  // the mantle.
  void startClimb() {
    ps.viewAngles[0] = 20.0f;
    ps.deltaAngles[0] = 20.0f;  // the command's angles are 0
    command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
    ASSERT_TRUE(mantling());
  }
  void at(int32_t elapsed) { ps.commandTime = ps.mantle.startTime + elapsed; }
  float pitch() const { return AngleDelta(ps.viewAngles[0], 0.0f); }
};

TEST_F(MantleViewTest, ThePitchGoesLevelUntilContactAndComesBackAfterTheReturnPoint) {
  startClimb();
  EXPECT_EQ(ps.mantle.pitchReturnTarget, 20 + 85);
  const UserCmd cmd = UserCmdBuilder();
  // Contact at a third of 600 ms; the 56 type's pitch before it is 0.
  at(100);
  Mantle_ApplyViewLimits(&ps, &cmd, false);
  EXPECT_NEAR(pitch(), 10.0f, 1e-4f);
  EXPECT_NEAR(ps.deltaAngles[0], 20.0f - 10.0f, 1e-4f) << "the command's angles stay absolute";
  at(250);
  const float held = pitch();
  Mantle_ApplyViewLimits(&ps, &cmd, false);
  EXPECT_EQ(pitch(), held) << "between contact and the return point";
  // The return point at half the climb; the lerp shortened to end with it.
  at(400);
  Mantle_ApplyViewLimits(&ps, &cmd, false);
  EXPECT_NEAR(pitch(), held + (20.0f - held) / 3.0f, 1e-3f);
  at(600);
  Mantle_ApplyViewLimits(&ps, &cmd, false);
  EXPECT_NEAR(pitch(), 20.0f, 1e-3f);
}

TEST_F(MantleViewTest, TurningDuringThePitchReturnCancelsItForTheRestOfTheMantle) {
  startClimb();
  const UserCmd cmd = UserCmdBuilder();
  at(100);
  Mantle_ApplyViewLimits(&ps, &cmd, false);
  at(350);
  Mantle_ApplyViewLimits(&ps, &cmd, true);
  EXPECT_EQ(ps.mantle.pitchReturnTarget, MANTLE_NO_PITCH_RETURN);
  const float kept = pitch();
  for (int32_t t : {400, 500, 590}) {
    at(t);
    Mantle_ApplyViewLimits(&ps, &cmd, false);
    EXPECT_EQ(pitch(), kept) << t;
  }
}

TEST_F(MantleViewTest, TheYawStaysWithinTheCapAndACapOfZeroHoldsItOnTheMantle) {
  startClimb();
  const UserCmd cmd = UserCmdBuilder();
  at(250);
  struct Case {
    const char* cap;
    float view;
    float expectedView;
    float expectedDelta;
  };
  const Case cases[] = {
      {"60", 40.0f, 40.0f, 0.0f},     // within the cap: untouched
      {"60", 100.0f, 60.0f, -40.0f},  // one cap off: back to the cap
      {"60", 300.0f, 300.0f, 0.0f},   // 60 is within the cap
      {"50", 290.0f, 310.0f, 20.0f},  // -70: back to -50
      {"0", 100.0f, 0.0f, -100.0f},   // no turning: held on the mantle's yaw
      {"0", 350.0f, 0.0f, 10.0f},
      // A tiny cap is no long loop: what the view keeps of the difference
      // lies within one cap.
      {"0.001", 100.0f, 0.001f, -0.001f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cap) + " " + std::to_string(c.view));
    setDvar("mantle_view_yawcap", c.cap);
    ps.viewAngles[1] = c.view;
    ps.deltaAngles[1] = 0.0f;
    Mantle_ApplyViewLimits(&ps, &cmd, false);
    EXPECT_NEAR(ps.viewAngles[1], c.expectedView, 2e-3f);
    EXPECT_NEAR(ps.deltaAngles[1], c.expectedDelta, 2e-3f);
  }
}

TEST_F(MantleViewTest, TheYawInputSlowsNearTheCap) {
  EXPECT_EQ(Mantle_ScaleYawInput(&ps, -2.0f), -2.0f) << "not mantling";
  startClimb();
  ps.viewAngles[1] = 330.0f;  // 30 right of the mantle's yaw
  EXPECT_FLOAT_EQ(Mantle_ScaleYawInput(&ps, -2.0f), -1.0f) << "turning further away: half way to the cap";
  EXPECT_EQ(Mantle_ScaleYawInput(&ps, 2.0f), 2.0f) << "turning back";
  ps.viewAngles[1] = 290.0f;
  EXPECT_EQ(Mantle_ScaleYawInput(&ps, 2.0f), 0.0f) << "past the cap";
  setDvar("mantle_view_yawcap", "0");
  ps.viewAngles[1] = 0.0f;
  EXPECT_EQ(Mantle_ScaleYawInput(&ps, 2.0f), 0.0f);
}

// ---------------------------------------------------------------------------
// The weapon
// ---------------------------------------------------------------------------

TEST_F(MantleTest, TheWeaponFiresOnlyFromTheBeginFiringNotetrackOn) {
  EXPECT_TRUE(Mantle_WeaponCanFire(&pm, true)) << "not mantling";
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  ASSERT_TRUE(mantling());
  // "begin_firing" at two thirds of the 600 ms climb.
  ps.commandTime = ps.mantle.startTime + 399;
  EXPECT_FALSE(Mantle_WeaponCanFire(&pm, false));
  ps.commandTime = ps.mantle.startTime + 400;
  EXPECT_TRUE(Mantle_WeaponCanFire(&pm, false));
  EXPECT_FALSE(Mantle_WeaponCanFire(&pm, true));
  EXPECT_EQ(Mantle_GetElapsed(&pm), 400);
  ps.weapon = 5;
  ps.heldWeapons[0] = 5;
  ps.heldWeaponStates[0].marks[0] = 1;
  EXPECT_FALSE(Mantle_WeaponCanFire(&pm, false)) << "the hand is marked";
}

TEST_F(MantleTest, TheWeaponComesBackAtItsBlendPointAndLeavesTheMantleStateWhenTheMantleTimeRunsOut) {
  BG_InstallWeaponModules();
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_MOVE_SCALE, 1.0f);
  // The climb's view-model animation (value 45, index 93) blends back at
  // half its time.
  XAnimNotetrack note{ScrString_InternConst("start_blend"), 0.5f};
  XAnim climb{};
  climb.notify = &note;
  climb.notifyCount = 1;
  const auto arm = [&] {
    ps.weapon = 1;
    ps.heldWeapons[0] = 1;
    for (auto& table : ps.weaponAnimTables) table[1] = table[93] = &climb;  // idle marks them built
  };
  arm();

  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  ASSERT_TRUE(mantling());
  const WeaponHandState& h = ps.weaponHands[0];
  EXPECT_EQ(h.weaponState, WS_MANTLE_UP);
  EXPECT_EQ(h.weaponAnim & WEAPON_ANIM_MASK, 45u);
  bool blended = false;
  while (mantling()) {
    command(16);
    if (!mantling()) break;
    if (h.weaponTime <= 0) break;  // the weapon's time ends with the mantle's
    const bool passed = Mantle_GetElapsed(&pm) >= MANTLE_TEST_UP_MS / 2;
    EXPECT_EQ(h.weaponAnim & WEAPON_ANIM_MASK, passed ? 1u : 45u) << "elapsed " << Mantle_GetElapsed(&pm);
    EXPECT_EQ(h.weaponState, WS_MANTLE_UP) << "the state lasts the mantle's time";
    blended = blended || passed;
  }
  EXPECT_TRUE(blended);
  for (int32_t i = 0; i < 4 && h.weaponState == WS_MANTLE_UP; ++i) command(16);
  EXPECT_EQ(h.weaponState, WS_READY);
  EXPECT_EQ(h.weaponAnim & WEAPON_ANIM_MASK, 0u);

  // A sprinting player's weapon blends into the sprint loop instead.
  standAt(LEDGE_LANE_58, 100.0f);
  arm();
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  ASSERT_TRUE(mantling());
  while (mantling() && Mantle_GetElapsed(&pm) < MANTLE_TEST_UP_MS / 2 - 16) command(16);
  ASSERT_TRUE(mantling());
  ASSERT_EQ(h.weaponAnim & WEAPON_ANIM_MASK, 45u);
  // (The movement's own sprint update stops a sprint without forward
  // input, so the flag is set for the finish alone.)
  ps.commandTime = ps.mantle.startTime + MANTLE_TEST_UP_MS / 2;
  ps.pmFlags |= PMF_SPRINT;
  EXPECT_FALSE(PM_Weapon_FinishMantle(&pm, 0)) << "the fire decision follows";
  EXPECT_EQ(h.weaponState, WS_MANTLE_UP);
  EXPECT_EQ(h.weaponAnim & WEAPON_ANIM_MASK, 34u);

  // At the end the sprint goes on: the loop when the blend already played
  // it, the sprint-in otherwise.
  ps.pmFlags |= PMF_SPRINT;
  for (const uint32_t anim : {34u, 45u}) {
    ps.weaponHands[0].weaponState = WS_MANTLE_UP;
    ps.weaponHands[0].weaponTime = 0;
    ps.weaponHands[0].weaponAnim = anim;
    EXPECT_TRUE(PM_Weapon_FinishMantle(&pm, 0));
    EXPECT_EQ(h.weaponState, anim == 34u ? WS_SPRINT_LOOP : WS_SPRINT_RAISE) << anim;
    EXPECT_EQ(h.weaponAnim & WEAPON_ANIM_MASK, anim == 34u ? 34u : 31u) << anim;
  }
  BG_SetWeaponStateHooks(nullptr);
  BgTest_ResetWeapons();
}

// ---------------------------------------------------------------------------
// A root motion that does not move the player horizontally
// ---------------------------------------------------------------------------

// The fit divides by the length of the motion's horizontal part: a climb
// straight up has none, and its horizontal part stays as it is (zero)
// instead of becoming a NaN.
TEST_F(MantleTest, AClimbStraightUpLeavesTheHorizontalPartUnstretched) {
  Mantle_ClearAnims();
  MantleAnims_StopDatabase();
  MantleAnims_StartDatabase();
  MantleAnimOptions options;
  options.climbRun = 0.0f;
  options.lastVaultRun = 0.0f;
  loadAnims(options);
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  ASSERT_TRUE(mantling());
  for (int32_t t : {0, 150, 300, 600}) {
    float offset[3];
    Mantle_GetOffsetAtTime(&ps, t, offset);
    EXPECT_TRUE(std::isfinite(offset[0]) && std::isfinite(offset[1]) && std::isfinite(offset[2])) << t;
    EXPECT_EQ(offset[0], 0.0f) << t;
  }
  runMantle();
  EXPECT_TRUE(std::isfinite(ps.origin[0]));
  EXPECT_NEAR(ps.origin[2], 58.0f + REST, 0.02f);

  // The vault after a climb (type 6, no "ledge" notetrack) that only comes
  // down: its horizontal part is left as it is too.
  ps.mantle.type = 6;
  ps.mantle.flags = MANTLE_FLAG_VAULT;
  ps.mantle.ledgeToOverH = 10;
  ps.mantle.ledgeToOverV = 9;
  ps.pmFlags |= PMF_MANTLE;
  float offset[3];
  Mantle_GetOffsetAtTime(&ps, Mantle_GetTotalTime(&ps), offset);
  EXPECT_TRUE(std::isfinite(offset[0]));
  EXPECT_NEAR(offset[2], static_cast<float>(ps.mantle.startToLedgeV - 9) * 128.0f / 63.0f, 1e-3f);
}

}  // namespace
