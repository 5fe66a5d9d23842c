// Aim assist: the sorted target list (level distances, the actor
// preference, the single-precision threshold, the 64 places), the screen
// rectangles of the game's targets, the stick's turn rates and their climb,
// the auto-aim swing and its end, lock-on tracking without stick input, the
// melee lunge's distance, the scripted mouse slowdown and the save block.
#include "cgame/cg_aimassist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "bgame_test_env.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_snapshot.h"
#include "core/math/graph_file.h"
#include "core/memory/memfile.h"
#include "game/g_client_services.h"

namespace {

// The entity numbers in the aim state are 16 bits wide, so the "no entity" number is narrowed once
// here and compared directly against lockTarget, meleeTarget and trackTarget.
constexpr uint16_t NONE = uint16_t(ENTITYNUM_NONE);
constexpr float RAD = std::numbers::pi_v<float> / 180.0f;

// Shared by the fixture and testValues: SetUp fills it before each test, and testValues copies it
// out whatever weapon, alternate flag or player state it is asked about. A test that wants other
// ranges can change it without touching a weapon definition.
AimWeaponValues g_values;
void testValues(uint32_t, bool, const PlayerState*, AimWeaponValues* out) { *out = g_values; }

// Answers every graph request with the same text, whatever name is asked for, so the aim assist
// needs no graph files. The text goes into the caller's buffer, which is also the return value, so
// it lives as long as that buffer does.
const char* linearGraph(const char*, const char*, const char*, char* buffer, size_t size) {
  std::snprintf(buffer, size, "2 0 0 1 1");
  return buffer;
}

// Fixture for one local client, number 0, with a bullet weapon in hand. Tests place targets with
// addTarget, rebuild the screen list with update, then feed an input to the gamepad or mouse step
// and read the result from the output or from st(). The aim state, the dvars and the hooks are
// global, so SetUp resets them and TearDown takes the hooks out again.
class AimAssistTest : public BgameTest {
 protected:
  // The order matters: the dvars and the graph loader are in place before AimAssist_Init runs, and
  // the weapon values and the predicted player are set before AimAssist_Reset is given that
  // player. The eye is read last, once the player stands at its origin.
  void SetUp() override {
    BgameTest::SetUp();
    G_ClearAimTargets();
    AimAssist_RegisterDvars();
    GraphFloat_SetInfoStringLoader(linearGraph);
    AimAssist_Init(0);
    g_values = AimWeaponValues{};
    g_values.autoAimRange = 2000.0f;
    g_values.aimAssistRange = 2000.0f;
    g_values.aimAssistRangeAds = 2000.0f;
    g_values.meleeRange = 500.0f;
    g_values.meleeBoxWidth = 100.0f;
    g_values.meleeBoxHeight = 100.0f;
    g_values.meleeTurnRate = 10.0f;
    g_values.type = WEAPTYPE_BULLET;
    AimAssist_SetWeaponValuesFunc(testValues);
    ClientGameState* cgs = CG_GetClientGameState(0);
    const float origin[3] = {0.0f, 0.0f, -60.0f};
    BgTest_InitPlayer(&cgs->predictedPlayerState, origin);
    ps().weapon = 1;
    BgTest_SetWeaponIntField(1, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    ps().commandTime = 1000;
    // A frame of 50 ms, from 950 to 1000. Target velocities come out of this span: 5 units moved
    // in it make 100 units per second.
    cgs->time = 1000;
    cgs->oldTime = 950;
    cgs->frameTime = 50;
    AimAssist_Reset(0, &ps());
    // The eye is asked for and not assumed, and addTarget places everything relative to it, so the
    // tests do not depend on the view height.
    CG_GetPlayerViewOrigin(0, &ps(), eye_);
  }
  void TearDown() override {
    AimAssist_SetWeaponValuesFunc(nullptr);
    GraphFloat_SetInfoStringLoader(nullptr);
    G_ClearAimTargets();
    BgameTest::TearDown();
  }
  static PlayerState& ps() { return CG_GetClientGameState(0)->predictedPlayerState; }
  static AimAssistState& st() { return *AimAssist_GetState(0); }

  // A box target of the game and its client entity, `at` from the eye.
  void addTarget(uint32_t num, float x, float y, float z, float half = 10.0f) {
    // A target needs both halves: the game entity supplies the box and its place in the aim target
    // list, the client entity supplies the use flag and the position of this and the previous
    // frame. With both origins equal the target is at rest.
    GameEntity* ent = G_InitEntity(num);
    const float at[3] = {eye_[0] + x, eye_[1] + y, eye_[2] + z};
    std::memcpy(ent->absMidPoint, at, sizeof(at));
    ent->absHalfSize[0] = ent->absHalfSize[1] = ent->absHalfSize[2] = half;
    // A failed ASSERT returns from this helper, not from the test that called it, and it needs a
    // function returning void.
    ASSERT_TRUE(G_AddAimTarget(int32_t(num)));
    G_UpdateAimTargets();
    ClientEntity* cent = CG_GetEntity(int32_t(num));
    cent->inUse = 1;
    std::memcpy(cent->lerpOrigin, at, sizeof(at));
    std::memcpy(cent->prevOrigin, at, sizeof(at));
  }
  // Seen with the given half-angle tangents (by default a 90 degree wide
  // view, which turns faster than the 65 degree one the rates are for).
  void update(float tanX = 1.0f, float tanY = 0.75f) {
    // With all angles at zero the view looks along +x, +y is to the left and +z is up, which is
    // how the offsets given to addTarget are meant. The player state is updated before the
    // targets. Call this again after changing a target, as the screen list is built here and not
    // when the entity changes.
    const float angles[3] = {0.0f, 0.0f, 0.0f};
    AimAssist_UpdatePlayerState(0, &ps(), nullptr, nullptr);
    AimAssist_UpdateTargets(0, eye_, eye_, angles, tanX, tanY);
  }
  // An input with every axis at rest. The target has to be set to NONE by hand, because the zero
  // left by the initialiser would be entity 0.
  static AimInput input(float dt, uint32_t buttons = 0) {
    AimInput in{};
    in.frameSeconds = dt;
    in.clientFrameSeconds = dt;
    in.buttons = buttons;
    in.localClientNum = 0;
    in.aimTarget = NONE;
    return in;
  }

  float eye_[3] = {};
};

// Builds just the fields the sorting tests vary, so the list can be tested without entities, a
// view or the fixture's state.
AimTarget target(uint16_t num, float distSq, float screenDistSq, bool actor) {
  AimTarget t{};
  t.entityNum = num;
  t.distSq = distSq;
  t.screenDistSq = screenDistSq;
  t.isActor = actor ? 1 : 0;
  return t;
}

// ---- the sorted list ------------------------------------------------------------

TEST_F(AimAssistTest, LevelDistancesPutTheCrosshairFirstAndActorsWinByAQuarter) {
  // A goes in as entity 1 and B as entity 2, and `first` is the entity number expected at the
  // front. The dist values are handed over as squared distances, without taking a root.
  struct Case {
    const char* what;
    float distA, screenA;
    bool actorA;
    float distB, screenB;
    bool actorB;
    uint16_t first;
  };
  // The distance gap is measured against the larger value: 1000 and 1100 differ by 100 / 1100 =
  // 0.09, which is level, while 1000 and 3000 differ by 0.67, which is not. An actor's allowance
  // is an absolute screen gap: 0.26 - 0.05 = 0.21 stays within 0.25, 0.31 - 0.05 = 0.26 does not.
  // In the last row target 2 is the nearer one, so it would win if 0.21 counted as apart.
  const Case cases[] = {
      {"level distance: nearer the centre wins", 1000, 0.10f, false, 1100, 0.05f, false, 2},
      {"an actor 0.21 farther out still wins", 1000, 0.26f, true, 1100, 0.05f, false, 1},
      {"an actor more than 0.25 farther out loses", 1000, 0.31f, true, 1100, 0.05f, false, 2},
      {"far apart, level on screen: the nearer wins", 1000, 0.10f, false, 3000, 0.105f, false, 1},
      {"far apart on both: nearer the centre wins", 3000, 0.05f, false, 1000, 0.50f, false, 1},
      // 21 / 100 is 0.21 in single precision, just below the threshold, so
      // the distances count as level and the screen decides.
      {"a gap of exactly 0.21 counts as level", 100, 0.100f, false, 79, 0.105f, false, 1},
  };
  for (const Case& c : cases) {
    // A zeroed state is an empty list, and inserting works on the state it is given, so these
    // cases leave the client's own state alone.
    AimAssistState s{};
    AimAssist_InsertTarget(&s, target(1, c.distA, c.screenA, c.actorA));
    AimAssist_InsertTarget(&s, target(2, c.distB, c.screenB, c.actorB));
    ASSERT_EQ(s.targetCount, 2) << c.what;
    EXPECT_EQ(s.targets[0].entityNum, c.first) << c.what;
    // The order does not depend on which came first.
    AimAssistState r{};
    AimAssist_InsertTarget(&r, target(2, c.distB, c.screenB, c.actorB));
    AimAssist_InsertTarget(&r, target(1, c.distA, c.screenA, c.actorA));
    EXPECT_EQ(r.targets[0].entityNum, c.first) << c.what << " (reversed)";
  }
}

TEST_F(AimAssistTest, TheListKeepsSixtyFourPlacesAndDropsTheWorst) {
  AimAssistState s{};
  // Inserted worst first: each newcomer goes to the front, the list's last
  // entries fall off once it is full.
  for (int32_t i = 70; i >= 1; --i) AimAssist_InsertTarget(&s, target(uint16_t(i), 1000.0f, 0.01f * float(i), false));
  // 70 went in and 64 stay: numbers 65 to 70, with screen values of 0.65 to 0.70, have been pushed
  // off the end by better ones.
  ASSERT_EQ(s.targetCount, AIM_ASSIST_MAX_TARGETS);
  EXPECT_EQ(s.targets[0].entityNum, 1);
  EXPECT_EQ(s.targets[63].entityNum, 64);
  // One worse than every entry would land at place 64: dropped.
  AimAssist_InsertTarget(&s, target(99, 1000.0f, 5.0f, false));
  EXPECT_EQ(s.targetCount, AIM_ASSIST_MAX_TARGETS);
  EXPECT_EQ(s.targets[63].entityNum, 64);
}

TEST_F(AimAssistTest, GameTargetsBecomeScreenRectanglesSeenFromTheEye) {
  addTarget(5, 200.0f, 0.0f, 0.0f);
  addTarget(6, -200.0f, 0.0f, 0.0f);  // behind the eye
  addTarget(7, 200.0f, 600.0f, 0.0f);  // far off to the left
  addTarget(8, 400.0f, -40.0f, 0.0f);
  update();
  // Of the four, entity 6 has a negative distance ahead and entity 7 sits at a tangent of 600 /
  // 200 = 3 against the view's 1, so 5 and 8 remain.
  ASSERT_EQ(st().targetCount, 2);
  const AimTarget& a = st().targets[0];
  EXPECT_EQ(a.entityNum, 5) << "nearer the centre first";
  // The box reaches 10 units either side at 190 to 210 units ahead.
  EXPECT_NEAR(a.minX, -10.0f / 190.0f, 1e-5f);
  // Screen units are tangents divided by the view's half-angle tangent, and the near face at 190
  // gives the widest extent: 10 / 190 = 0.053 across. Upwards the same tangent is divided by 0.75,
  // which gives 0.070.
  EXPECT_NEAR(a.maxX, 10.0f / 190.0f, 1e-5f);
  EXPECT_NEAR(a.maxY, 10.0f / 190.0f / 0.75f, 1e-5f);
  EXPECT_NEAR(a.distSq, 200.0f * 200.0f, 0.5f);
  EXPECT_FLOAT_EQ(a.aimPos[0], eye_[0] + 200.0f) << "a box's aim point is its centre";
  EXPECT_EQ(a.isActor, 0u);
  const AimTarget& b = st().targets[1];
  EXPECT_EQ(b.entityNum, 8);
  EXPECT_GT(b.minX, 0.0f) << "40 units to the right";
  // A client entity not in use this frame is no target.
  CG_GetEntity(5)->inUse = 0;
  // The game still lists entity 5, so the client's use flag alone must drop it, and it takes
  // effect when the list is rebuilt.
  update();
  ASSERT_EQ(st().targetCount, 1);
  EXPECT_EQ(st().targets[0].entityNum, 8);
}

// ---- turn rates --------------------------------------------------------------------

TEST_F(AimAssistTest, AStickRightTurnsOnlyTheYawAndAtFortyFiveDegreesBothAxesKeepTheirValue) {
  // With a frame of one second this climb allows a change of 4000, far above the 260 wanted, so
  // the rates can be checked after a single step.
  Dvar_SetFloatByName("aim_accel_turnrate_lerp", 4000.0f);  // reaches the wanted rate at once
  struct Case {
    float yawAxis, pitchAxis;
    float pitchRate, yawRate;
  };
  // A diagonal push of length 1 has 0.7071 on both axes, so the rates become 0.7071 * 90 = 63.6
  // and 0.7071 * 260 = 183.8, with no extra scaling for the diagonal.
  const float d = std::sqrt(0.5f);
  const Case cases[] = {
      {-1.0f, 0.0f, 0.0f, 260.0f},
      {-d, d, d * 90.0f, d * 260.0f},
      {0.0f, -1.0f, 90.0f, 0.0f},
  };
  // Half of 65 degrees, as the view is described by half-angle tangents. At this width the view
  // scale is 1, so the rates come out unscaled.
  const float tan65 = std::tan(32.5f * RAD);
  for (const Case& c : cases) {
    // Starts the case from rest, so no rate reached by the previous push carries over.
    AimAssist_Reset(0, &ps());
    update(tan65, tan65 * 0.75f);
    EXPECT_NEAR(st().fovScale, 1.0f, 1e-5f);
    AimInput in = input(1.0f);
    in.yawAxis = c.yawAxis;
    in.pitchAxis = c.pitchAxis;
    AimOutput out{};
    AimAssist_UpdateGamepad(&in, &out);
    EXPECT_NEAR(st().pitchRate, c.pitchRate, 1e-3f) << c.yawAxis << " " << c.pitchAxis;
    EXPECT_NEAR(st().yawRate, c.yawRate, 1e-3f) << c.yawAxis << " " << c.pitchAxis;
    // The frame lasts one second, so the angle turned equals the rate. The state keeps the rates
    // unsigned and the output carries the sign: a negative yaw axis, a push to the right, gives a
    // negative yaw.
    EXPECT_NEAR(out.yaw, c.yawAxis < 0 ? -c.yawRate : c.yawRate, 1e-3f);
    float p, y;
    AimAssist_GetTurnRates(0, &p, &y);
    EXPECT_NEAR(y, c.yawAxis < 0 ? -c.yawRate : c.yawRate, 1e-3f) << "signed by the push";
  }
}

TEST_F(AimAssistTest, TheTurnRateClimbsToItsTargetInAboutAFifthOfASecondAndDropsAtOnce) {
  const float tan65 = std::tan(32.5f * RAD);
  update(tan65, tan65 * 0.75f);
  AimInput in = input(0.01f);
  in.yawAxis = -1.0f;
  AimOutput out{};
  int32_t frames = 0;
  // The frame limit keeps the test from hanging if the rate never arrives. A frame adds 1200 *
  // 0.01 = 12, so 21 frames reach 252 and the 22nd gets to 260.
  while (st().yawRate < 260.0f && frames < 1000) {
    AimAssist_UpdateGamepad(&in, &out);
    ++frames;
  }
  // 1200 degrees per second per second: 260 in 0.217 s.
  EXPECT_EQ(frames, 22);
  in.yawAxis = 0.0f;
  AimAssist_UpdateGamepad(&in, &out);
  EXPECT_EQ(st().yawRate, 0.0f) << "released: at once";
  EXPECT_EQ(out.yaw, 0.0f);
}

// ---- auto-aim -----------------------------------------------------------------------

TEST_F(AimAssistTest, AimingWithATargetInTheBoxSwingsAtRateFortyAndEndsWhenSettled) {
  addTarget(5, 500.0f, -40.0f, 0.0f);
  update();
  // The target is 40 to the right at 500 ahead, so the gap is about -4.57 degrees, negative
  // because right is negative yaw.
  const float gap = -std::atan2(40.0f, 500.0f) / RAD;
  AimInput in = input(0.01f, BUTTON_ADS);
  float turned = 0.0f;
  float first = 0.0f;
  int32_t frames = 0;
  // The targets are not updated in the loop, so the view stays put and the lock's own progress
  // drives the swing. The outputs are summed to find where a view that followed them would end.
  for (; frames < 200; ++frames) {
    AimOutput out{};
    AimAssist_UpdateGamepad(&in, &out);
    if (frames == 0) {
      first = out.yaw;
      EXPECT_EQ(st().lockTarget, 5);
    }
    turned += out.yaw;
    if (!st().lockActive) break;
  }
  // 40 * 0.01 = 0.4 of the gap, so about -1.83 degrees in the first frame.
  EXPECT_NEAR(first, gap * 40.0f * 0.01f, 1e-3f) << "the first step is rate x dt of the gap";
  EXPECT_NEAR(turned, gap, 0.01f) << "the view ends on the target";
  EXPECT_LT(frames, 200) << "the lock ends once settled";
  EXPECT_EQ(st().lockTarget, NONE);
  float p, y;
  AimAssist_GetLockAngles(0, &p, &y);
  EXPECT_EQ(y, 0.0f);
  // Not aiming: no lock at all.
  AimAssist_Reset(0, &ps());
  update();
  AimInput hip = input(0.01f);
  AimOutput out{};
  AimAssist_UpdateGamepad(&hip, &out);
  EXPECT_EQ(st().lockActive, 0);
  EXPECT_EQ(out.yaw, 0.0f);
}

// ---- lock-on tracking --------------------------------------------------------------

TEST_F(AimAssistTest, WithoutStickInputTheViewDoesNotFollowAMovingTarget) {
  addTarget(5, 500.0f, 0.0f, 0.0f);
  // The entity moved 5 units to the left during the last 50 ms frame.
  ClientEntity* cent = CG_GetEntity(5);
  // The previous position lies 5 units to the right of the current one, which makes the motion 5 /
  // 0.05 s = +100 along y.
  cent->prevOrigin[1] -= 5.0f;
  update();
  ASSERT_EQ(st().targetCount, 1);
  EXPECT_NEAR(st().targets[0].velocity[1], 100.0f, 1e-3f);
  AimInput still = input(0.05f);
  AimOutput out{};
  AimAssist_UpdateGamepad(&still, &out);
  EXPECT_EQ(out.yaw, 0.0f);
  EXPECT_EQ(st().trackTarget, NONE);
  // A strafe push (the look stick at rest) follows it.
  AimInput strafing = input(0.05f);
  strafing.sideAxis = 0.5f;
  AimAssist_UpdateGamepad(&strafing, &out);
  EXPECT_EQ(st().trackTarget, 5);
  // Speed over distance is the angular speed: 100 / 500 = 0.2 radians, or 11.46 degrees, per
  // second. The view follows with 0.6 of it, so a 50 ms frame turns 0.6 * 11.46 * 0.05 = 0.34
  // degrees, positive because the target moves left.
  const float yawRate = 100.0f / (500.0f * std::numbers::pi_v<float>) * 180.0f;
  EXPECT_NEAR(out.yaw, 0.6f * yawRate * 0.05f, 1e-3f);
}

// ---- melee lunge -------------------------------------------------------------------

TEST_F(AimAssistTest, AMeleePressReportsTheDistanceShortOfTheTarget) {
  struct Case {
    float distance;
    uint8_t expected;
  };
  // The reported distance is 30 less than the target's: 100 gives 70. At 400 the result of 370 is
  // held at 255, the most a byte can carry. At 30 and 20 nothing is left to lunge, and the 7 that
  // came in with the input is passed on.
  const Case cases[] = {{100.0f, 70}, {30.0f, 7}, {20.0f, 7}, {400.0f, 255}};
  for (const Case& c : cases) {
    G_ClearAimTargets();
    addTarget(5, c.distance, 0.0f, 0.0f, 5.0f);
    // Forgets the buttons of the previous case, so the melee button counts as newly pressed again.
    AimAssist_Reset(0, &ps());
    update();
    AimInput in = input(0.05f, BUTTON_MELEE);
    in.meleeDistance = 7;
    AimOutput out{};
    AimAssist_UpdateGamepad(&in, &out);
    EXPECT_EQ(out.meleeDistance, c.expected) << c.distance;
    EXPECT_EQ(out.aimTarget, 5) << c.distance;
    EXPECT_EQ(st().meleeStage, 1);
    // Held, not pressed again: nothing new.
    AimOutput again{};
    AimAssist_UpdateGamepad(&in, &again);
    EXPECT_EQ(again.meleeDistance, 7);
  }
}

// ---- the scripted slowdown -----------------------------------------------------

TEST_F(AimAssistTest, AScriptedSlowdownHalvesMouseTurningFromTheHipAndSlowsItToThirtyPercentAimed) {
  // The factors come as hip pitch, hip yaw, aimed pitch, aimed yaw, an order that the save test
  // shows with unequal values.
  AimAssist_SetSlowdown(0, 0.5f, 0.5f, 0.3f, 0.3f);
  float dx = 10.0f, dy = -8.0f;
  AimAssist_ScaleMouseInput(0, &dx, &dy);
  EXPECT_FLOAT_EQ(dx, 5.0f);
  EXPECT_FLOAT_EQ(dy, -4.0f);
  ps().adsFraction = 1.0f;
  // The new aim fraction is passed on through the player state update and a mouse frame before the
  // scaling is expected to use the aimed factors.
  update();
  AimInput in = input(0.05f);
  AimOutput out{};
  AimAssist_UpdateMouse(&in, &out);
  // The scaling works in place, so both values are filled in again before the next call.
  dx = 10.0f;
  dy = -8.0f;
  AimAssist_ScaleMouseInput(0, &dx, &dy);
  EXPECT_FLOAT_EQ(dx, 3.0f);
  EXPECT_FLOAT_EQ(dy, -2.4f);
  AimAssist_ClearSlowdown(0);
  dx = 10.0f;
  AimAssist_ScaleMouseInput(0, &dx, &dy);
  EXPECT_FLOAT_EQ(dx, 10.0f);
}

TEST_F(AimAssistTest, TheSaveKeepsTheButtonsAndTheSlowdown) {
  // Four factors with unequal hip and aimed pairs, so that a pitch restored as a yaw would show.
  AimAssist_SetSlowdown(0, 0.5f, 0.6f, 0.3f, 0.2f);
  st().lastButtons = BUTTON_ADS | BUTTON_MELEE;
  uint8_t buffer[256];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  AimAssist_SaveRestore(0, &out);
  MemFile_StartSegment(&out, -1);
  // Wipes the live state between saving and loading, so the values checked below can come only
  // from the buffer. The same function does both directions, chosen by how the MemFile was opened.
  AimAssist_Reset(0, &ps());
  MemFile in{};
  MemFile_InitForReading(&in, out.size, buffer, false);
  AimAssist_SaveRestore(0, &in);
  MemFile_MoveToSegment(&in, -1);
  MemFile_Reset();
  EXPECT_EQ(st().lastButtons, BUTTON_ADS | BUTTON_MELEE);
  EXPECT_EQ(st().slowdownSet, 1);
  EXPECT_FLOAT_EQ(st().slowdownHipYaw, 0.6f);
  EXPECT_FLOAT_EQ(st().slowdownAdsYaw, 0.2f);
}

TEST_F(AimAssistTest, ForgettingAnEntityEndsEveryAssistOnIt) {
  // The three assists hold their targets separately, so forgetting an entity has to clear each
  // one. A number left behind could point at whatever entity takes the slot next.
  st().lockTarget = st().meleeTarget = st().trackTarget = 9;
  AimAssist_ForgetEntity(0, 9);
  EXPECT_EQ(st().lockTarget, NONE);
  EXPECT_EQ(st().meleeTarget, NONE);
  EXPECT_EQ(st().trackTarget, NONE);
}

TEST_F(AimAssistTest, TheWeaponValuesComeFromTheDefinition) {
  // Without a values function the ranges are read from the weapon definition itself: pair A
  // becomes the hip range and pair B the aimed one.
  AimAssist_SetWeaponValuesFunc(nullptr);
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_AIM_ASSIST_RANGE, 1500.0f);
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_AIM_ASSIST_PAIR_A, 800.0f);
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_AIM_ASSIST_PAIR_B, 1200.0f);
  AimWeaponValues v{};
  AimAssist_GetWeaponValues(1, false, &ps(), &v);
  EXPECT_EQ(v.autoAimRange, 1500.0f);
  EXPECT_EQ(v.aimAssistRange, 800.0f);
  EXPECT_EQ(v.aimAssistRangeAds, 1200.0f);
  EXPECT_EQ(v.type, WEAPTYPE_BULLET);
  // The struct still holds weapon 1's numbers, so the zero shows that the call clears it for
  // weapon 0 and does not just return early.
  AimAssist_GetWeaponValues(0, false, &ps(), &v);
  EXPECT_EQ(v.autoAimRange, 0.0f) << "no weapon";
}

}  // namespace
