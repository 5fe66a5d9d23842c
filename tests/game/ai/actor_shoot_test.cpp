// Actor shooting: the chance from the accuracy graphs and the target's
// stance and motion over many seeded shots, where hits and misses aim, the
// drop error of a weapon without a graph, and a shot through the weapon
// fire stand-in with the team's "gunshot_team".
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai_perception_env.h"
#include "bgame/bg_events.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "game/ai/actor_shoot.h"
#include "game/ai/ai_events.h"
#include "game/g_combat.h"
#include "game/g_random.h"
#include "game/g_standin.h"
#include "support/bgame/weapon_def_builder.h"
#include "support/expect_error.h"

namespace {

constexpr uint32_t TEST_WEAPON = 1;

class ActorShootTest : public PerceptionTest {
 protected:
  void SetUp() override {
    PerceptionTest::SetUp();
    BgTest_ResetWeapons();
    BgTest_Weapons().set<int32_t>(TEST_WEAPON, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    G_StandInReset();
    // A fixed seed gives each test the same rolls on each run, so a bound on a share or a distance
    // cannot fail by chance from one run to the next.
    G_SeedRandom(1234);
    shooter_ = actorAt(0, 0);
    ScrString_SetText(&shooter_->weapon, "test_weapon_1");
    // The spawn's accuracy fields, as the rig's actors do not pass the spawn.
    shooter_->accuracy = 1.0f;
    shooter_->accuracyMultiplier = 1.0f;
    shooter_->finalaccuracy = AI_FINAL_ACCURACY_NONE;
  }
  void TearDown() override {
    // The client is a member of this fixture, while the entity only points at it. The link is cut
    // before the base tears down, so nothing there follows it into the fixture.
    if (player_) player_->client = nullptr;
    BgTest_ResetWeapons();
    PerceptionTest::TearDown();
  }
  // The allied player standing 1000 units ahead of the actor, its enemy.
  Sentient* placePlayer(float x = 1000.0f) {
    client_ = GameClient{};
    player_ = spawn(0, x, 0, 0);
    player_->client = &client_;
    Sentient* s = sentientFor(player_, TEAM_ALLIES, SENTIENT_PLAYER);
    player_->sentient = s;
    Sentient_SetEnemy(shooter_->sentient, player_, false);
    return s;
  }
  // The share of `count` rolls that hit.
  float hitShare(int32_t count) {
    int32_t hits = 0;
    for (int32_t i = 0; i < count; ++i) {
      WeaponFireParams p;
      // Filled anew for each roll, because the roll writes the shot's direction over p.forward.
      Actor_FillWeaponFireParams(shooter_, &p);
      const int32_t before = shooter_->hitCount;
      Actor_RollShot(shooter_, &p, 1.0f);
      hits += shooter_->hitCount - before;
    }
    return static_cast<float>(hits) / static_cast<float>(count);
  }

  Actor* shooter_ = nullptr;
  GameEntity* player_ = nullptr;
  GameClient client_{};
};

TEST_F(ActorShootTest, ChanceFollowsStanceAndLateralMotion) {
  struct Case {
    const char* what;
    uint32_t pmFlags;
    float velocity[3];
    float chance;
  };
  // The player stands on +x of the actor: y is across the line, x along it.
  const Case cases[] = {
      {"standing still", 0, {0, 0, 0}, 1.0f},
      {"prone", PMF_PRONE, {0, 0, 0}, 0.5f},
      {"crouched", PMF_DUCKED, {0, 0, 0}, 0.75f},
      {"crossing at 175", 0, {0, 175, 0}, 0.3f},
      {"crossing at 400", 0, {0, -400, 0}, 0.3f},
      {"crossing at 100", 0, {0, 100, 0}, 0.6f},
      {"running straight at the actor", 0, {-300, 0, 0}, 1.0f},
      {"running straight away", 0, {300, 0, 0}, 1.0f},
      {"prone and crossing at 100", PMF_PRONE, {0, 100, 0}, 0.3f},
  };
  placePlayer();
  for (const Case& c : cases) {
    client_.ps.pmFlags = c.pmFlags;
    for (int k = 0; k < 3; ++k) client_.ps.velocity[k] = c.velocity[k];
    WeaponFireParams p;
    Actor_FillWeaponFireParams(shooter_, &p);
    EXPECT_NEAR(Actor_ComputeFinalAccuracy(shooter_, &p, 1.0f), c.chance, 1e-4f) << c.what;
    EXPECT_NEAR(shooter_->finalaccuracy, c.chance, 1e-4f) << c.what;
    // The spread is widest at a chance of 0.5, where one standard deviation is sqrt(0.25 / 4000),
    // about 0.008. The tolerance of 0.03 is more than three of these.
    const int32_t rolls = 4000;
    // Four thousand rolls put the share well within 0.03 of the chance.
    EXPECT_NEAR(hitShare(rolls), c.chance, 0.03f) << c.what;
  }
}

TEST_F(ActorShootTest, TheGraphsAreReadByDistanceAndKind) {
  // AI vs player falls from 1 at 0 to 0.2 at 4000; AI vs AI is flat at 0.5.
  static const float playerGraph[] = {0.0f, 1.0f, 1.0f, 0.2f};
  static const float aiGraph[] = {0.0f, 0.5f, 1.0f, 0.5f};
  BgTest_Weapons().set<const float*>(TEST_WEAPON, WEAPON_FIELD_ACCURACY_GRAPH_KNOTS[1], playerGraph);
  BgTest_Weapons().set<const float*>(TEST_WEAPON, WEAPON_FIELD_ACCURACY_GRAPH_KNOTS[0], aiGraph);
  struct Case {
    const char* what;
    float distance;
    int32_t kind;
    float value;
  };
  const Case cases[] = {
      {"player at 0", 0, 1, 1.0f},        {"player at 2000", 2000, 1, 0.6f}, {"player at 4000", 4000, 1, 0.2f},
      {"player past the range", 9000, 1, 0.2f}, {"actor at 2000", 2000, 0, 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Actor_GetAccuracyGraphValue(shooter_, c.distance, TEST_WEAPON, c.kind), c.value, 1e-5f) << c.what;
  // Weapon 0 gives a plain zero and raises no error, unlike a real weapon whose graph has no
  // knots.
  EXPECT_EQ(Actor_GetAccuracyGraphValue(shooter_, 100, 0, 1), 0.0f) << "no weapon";
  // An actor target uses the AI graph, and the target's attacker accuracy.
  Actor* other = actorAt(2000, 0, 0, TEAM_ALLIES);
  Sentient_SetEnemy(shooter_->sentient, other->ent, false);
  other->sentient->attackeraccuracy = 0.5f;
  WeaponFireParams p;
  Actor_FillWeaponFireParams(shooter_, &p);
  // The flat AI graph gives 0.5, times the target's 0.5 makes 0.25. The player graph would give
  // 0.6 * 0.5 = 0.3 at this distance, so the value also shows which graph was read.
  EXPECT_NEAR(Actor_ComputeFinalAccuracy(shooter_, &p, 1.0f), 0.25f, 1e-5f);
}

TEST_F(ActorShootTest, AWeaponWithoutAGraphEndsTheMap) {
  placePlayer();
  struct Case {
    int32_t kind;
    const char* text;
  };
  const Case cases[] = {
      {0, "No 'AI vs AI' accuracy graph for weapon 'test_weapon_1' for AI %d"},
      {1, "No 'AI vs Player' accuracy graph for weapon 'test_weapon_1' for AI %d"},
  };
  for (const Case& c : cases) {
    BgTest_Weapons().set<uint16_t>(TEST_WEAPON, WEAPON_FIELD_ACCURACY_GRAPH_KNOT_COUNT[c.kind], 0);
    std::string text;
    EXPECT_EQ(ExpectComError([&] { Actor_GetAccuracyGraphValue(shooter_, 100, TEST_WEAPON, c.kind); }, &text),
              ERR_DROP);
    char expected[128];
    std::snprintf(expected, sizeof(expected), c.text, static_cast<int>(shooter_->ent->number));
    EXPECT_EQ(text, expected);
    // The knots come back before the next case, so each case has just one kind of graph missing.
    BgTest_Weapons().set<uint16_t>(TEST_WEAPON, WEAPON_FIELD_ACCURACY_GRAPH_KNOT_COUNT[c.kind], 2);
  }
}

TEST_F(ActorShootTest, AMissNeverPassesCloserThanEightUnitsBesideAPlayer) {
  placePlayer(600.0f);
  shooter_->accuracy = 0.0f;
  float closest = 1e9f;
  for (int32_t i = 0; i < 3000; ++i) {
    // Seven crossing speeds, 0 to 240, and five weapon angles, 0 to 0.2 radians, have no common
    // factor, so 35 rolls in a row cover each pairing once.
    client_.ps.velocity[1] = static_cast<float>(i % 7) * 40.0f;
    WeaponFireParams p;
    Actor_FillWeaponFireParams(shooter_, &p);
    // Weapons pointing anywhere from the target to well off it.
    const float off = static_cast<float>(i % 5) * 0.05f;
    p.forward[0] = std::cos(off);
    p.forward[1] = std::sin(off);
    p.forward[2] = 0.0f;
    float eye[3];
    Sentient_GetEyePosition(player_->sentient, eye);
    float to[3] = {eye[0] - p.muzzle[0], eye[1] - p.muzzle[1], eye[2] - p.muzzle[2]};
    const float toLen = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    // Worked out before the roll, which replaces p.forward. The forward is of unit length, so the
    // dot product over toLen is the cosine of the angle between weapon and eye.
    const bool farOff = (p.forward[0] * to[0] + p.forward[1] * to[1] + p.forward[2] * to[2]) / toLen <
                        AI_MISS_NEAR_FORWARD_COS;
    EXPECT_EQ(Actor_RollShot(shooter_, &p, 1.0f), farOff) << "a miss reports the weapon far off the target";
    // Horizontal distance from the player's vertical axis to the shot line.
    const float* o = player_->currentOrigin;
    const float dx = p.forward[0], dy = p.forward[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    const float rx = o[0] - p.muzzle[0], ry = o[1] - p.muzzle[1];
    // The cross product over the line's length is the distance from the axis to the line. With the
    // muzzle at the origin, the player 600 ahead and the shot turned by 0.05 radians, it is 600 *
    // sin(0.05), about 30 units. Height plays no part.
    closest = std::min(closest, std::fabs(rx * dy - ry * dx) / len);
  }
  EXPECT_EQ(shooter_->hitCount, 0);
  EXPECT_GE(closest, AI_MISS_PLAYER_MARGIN);
  // Without an upper bound, misses flung far to the side would satisfy the margin too.
  EXPECT_LT(closest, 30.0f) << "misses still pass near";
}

TEST_F(ActorShootTest, HitsAimAtThePlayer) {
  placePlayer(600.0f);
  for (int32_t i = 0; i < 500; ++i) {
    WeaponFireParams p;
    Actor_FillWeaponFireParams(shooter_, &p);
    ASSERT_TRUE(Actor_RollShot(shooter_, &p, 1.0f));
    // Runs the shot line on to the player's x. With 600 units to go and a forward of (1, 0.01, 0),
    // t is 600 and the line is 6 units to the side there, within the margin. The player's y is 0,
    // so y is itself the offset.
    const float t = (player_->currentOrigin[0] - p.muzzle[0]) / p.forward[0];
    const float y = p.muzzle[1] + p.forward[1] * t;
    const float z = p.muzzle[2] + p.forward[2] * t;
    EXPECT_LE(std::fabs(y), AI_MISS_PLAYER_MARGIN + 0.01f);
    EXPECT_GE(z, player_->currentOrigin[2] - 0.01f);
    EXPECT_LE(z, player_->currentOrigin[2] + 72.01f);
  }
}

TEST_F(ActorShootTest, AShotGoesThroughTheWeaponFireOncePerFrame) {
  placePlayer();
  Actor* mate = actorAt(0, 300);
  // Starts the mate unaware, so that a raised level can only come from the shot.
  mate->alertlevel = 0;
  EXPECT_FLOAT_EQ(shooter_->finalaccuracy, AI_FINAL_ACCURACY_NONE) << "before the first shot";
  Actor_Shoot(shooter_, 1.0f, nullptr, true, false);
  // Asks for the last shot, so if it were not ignored it would show twice: as a second bullet and
  // as EV_FIRE_WEAPON_LASTSHOT in place of the begin event checked below.
  Actor_Shoot(shooter_, 1.0f, nullptr, true, true);  // same frame: ignored
  const auto shots = G_StandInBulletShots();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].shooterNum, shooter_->ent->number);
  EXPECT_NEAR(shots[0].aimPoint[1] / shots[0].aimPoint[0], 0.0f, 0.02f) << "aimed down the line at the player";
  EXPECT_FLOAT_EQ(shooter_->finalaccuracy, 1.0f);
  EXPECT_GE(mate->alertlevel, 2) << "the team heard gunshot_team";
  const EntityState& s = shooter_->ent->s;
  // The sequence counts events added, so the newest is at sequence - 1, wrapped by the mask. The
  // mask works only for a power of two: with a ring of 4, sequence 5 leads to slot 0.
  EXPECT_EQ(s.events[(s.eventSequence - 1) & (ES_EVENT_COUNT - 1)], EV_FIRE_WEAPON_BEGIN);
  // Moving the clock on makes this a new frame, so the next call fires. The reference s then shows
  // the new event without being read again.
  G_SetTime(G_GetTime() + 50);
  Actor_Shoot(shooter_, 1.0f, nullptr, false, true);
  EXPECT_EQ(G_StandInBulletShots().size(), 2u);
  EXPECT_EQ(s.events[(s.eventSequence - 1) & (ES_EVENT_COUNT - 1)], EV_FIRE_WEAPON_LASTSHOT);
}

TEST_F(ActorShootTest, ShotsTurnAtMostFifteenDegreesFromTheMuzzle) {
  struct Case {
    const char* what;
    float degrees;
    float expected;
  };
  // An angle inside the limit stays as it is and a wider one is cut to 15. The 120 degree case
  // points behind the muzzle, where the dot product is negative. A positive result shows that the
  // shot stays on its own side of the muzzle.
  const Case cases[] = {{"10 degrees off", 10, 10}, {"40 degrees off", 40, 15}, {"120 degrees off", 120, 15}};
  const float muzzle[3] = {1, 0, 0};
  for (const Case& c : cases) {
    const float r = c.degrees * 0.017453292f;
    float shot[3] = {std::cos(r), std::sin(r), 0};
    Actor_ClampShotToWeapon(muzzle, shot);
    EXPECT_NEAR(std::atan2(shot[1], shot[0]) * 57.29578f, c.expected, 0.05f) << c.what;
  }
}

}  // namespace
