// The animation query builtins by id on a script anim tree the linker built:
// the leaves are given animations with root motion and notetracks, and the
// queries read them through the values scripts hold. The playback points
// and their order, the yaw and the full turn, a blend node's identity
// answers, the length of a leaf only, and the notetracks in list order with
// the first of a name deciding.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "game/builtins/scr_builtins.h"
#include "script/scr_animtree_fixture.h"
#include "xanim_builder.h"

namespace {

using A = BuiltinArg;

enum : uint32_t {
  GET_ANIM_LENGTH = 0x63, HAS_NOTETRACK, GET_NOTETRACK_TIMES,
  GET_MOVE_DELTA = 0x90, GET_ANGLE_DELTA, GET_ANGLE_DELTA_3D = 0x221,
};

constexpr const char* TREE = R"(walk
turn
noted
pair
{
  pair_a
  pair_b
}
)";

class AnimQueryTest : public ScrAnimTree {
 protected:
  enum { WALK, TURN, NOTED, PAIR, REF_COUNT };

  void SetUp() override {
    ScrAnimTree::SetUp();
    for (const char* a : {"void", "walk", "turn", "noted", "pair_a", "pair_b"}) addAnimAsset(a);
    ASSERT_NO_FATAL_FAILURE(build({{"queries", "walk"}, {"", "turn"}, {"", "noted"}, {"", "pair"}}, {{"queries", TREE}}));
    for (size_t i = 0; i < REF_COUNT; ++i) values_[i] = value(i);
    XAnims* set = const_cast<XAnims*>(this->set());
    ASSERT_NE(set, nullptr);

    // 45 frames (1.5 s) moving 60 units along x, the full rotation unchanged.
    XAnim* walk = ab_.anim("walk", 45);
    const float min[3] = {0, 0, 0}, size[3] = {60, 0, 0};
    ab_.deltaTrans(walk, {0, 0, 0, 1, 0, 0}, {0, 45}, false, min, size);
    ab_.deltaQuat(walk, {0, 0, 0, 32767}, {0});
    walk->flags |= XANIM_FLAG_DELTA_ROTATION;
    XAnimSetLeafParts(set, uint32_t(node("walk")), walk);

    // A quarter turn to the left about the vertical, in place.
    XAnim* turn = ab_.anim("turn", 30);
    const int16_t h = 23170;  // sin 45 degrees x 32767
    const float still[3] = {0, 0, 0};
    ab_.deltaTrans(turn, {0, 0, 0, 0, 0, 0}, {0, 30}, false, min, still);
    ab_.deltaQuat2D(turn, {0, 32767, h, h}, {0, 30});
    turn->flags |= XANIM_FLAG_DELTA_ROTATION_2D;
    XAnimSetLeafParts(set, uint32_t(node("turn")), turn);

    // "fire" twice; "early" first at a negative time, then within the
    // animation.
    XAnim* noted = ab_.anim("noted", 30);
    ab_.notetracks(noted, {{"fire", 0.25f}, {"early", -0.5f}, {"reload", 0.5f}, {"fire", 0.75f}, {"early", 0.6f}});
    XAnimSetLeafParts(set, uint32_t(node("noted")), noted);
    noted_ = noted;
    GScr_RegisterBuiltinFunctions();
  }
  // The builder's notetrack names go back before the leak check.
  void TearDown() override {
    for (uint32_t i = 0; noted_ && i < noted_->notifyCount; ++i) ScrString_RemoveRefToString(noted_->notify[i].name);
    ScrAnimTree::TearDown();
  }

  A anim(int which) const { return A::Anim(values_[which]); }

  XAnimBuilder ab_;
  XAnim* noted_ = nullptr;
  uint32_t values_[REF_COUNT] = {};
};

void expectVector(const BuiltinResult& r, float x, float y, float z, const std::string& what) {
  ASSERT_FALSE(r.scriptError) << what;
  ASSERT_EQ(r.type, VAR_VECTOR) << what;
  EXPECT_NEAR(r.vector[0], x, 1e-3f) << what;
  EXPECT_NEAR(r.vector[1], y, 1e-3f) << what;
  EXPECT_NEAR(r.vector[2], z, 1e-3f) << what;
}

float floatOf(const BuiltinResult& r, const std::string& what) {
  EXPECT_FALSE(r.scriptError) << what;
  EXPECT_EQ(r.type, VAR_FLOAT) << what;
  return r.floatValue;
}

TEST_F(AnimQueryTest, TheMoveDeltaRunsBetweenThePlaybackPointsTheArgumentsName) {
  struct Case {
    std::vector<A> points;
    float x;
  };
  const Case cases[] = {
      {{}, 60.0f},                                  // start 0, end 1
      {{A::Float(0.5f)}, 30.0f},                    // argument 1 is the start
      {{A::Float(0.25f), A::Float(0.75f)}, 30.0f},  // argument 2 the end
      {{A::Float(0.75f), A::Float(0.25f)}, -30.0f},
      {{A::Float(1.0f), A::Float(0.0f)}, -60.0f},   // both bounds belong
  };
  for (const Case& c : cases) {
    std::vector<A> args{anim(WALK)};
    args.insert(args.end(), c.points.begin(), c.points.end());
    expectVector(BuiltinCall(GET_MOVE_DELTA, args), c.x, 0, 0, std::to_string(c.points.size()) + " points");
  }
  // A point outside 0 to 1, as a start or as an end, is refused.
  for (const std::vector<A>& bad : std::vector<std::vector<A>>{{A::Float(-0.01f)},
                                                             {A::Float(1.01f)},
                                                             {A::Float(1.0001f)},
                                                             {A::Float(0.5f), A::Float(1.5f)},
                                                             {A::Float(-1.0f), A::Float(0.5f)}}) {
    std::vector<A> args{anim(WALK)};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_TRUE(BuiltinCall(GET_MOVE_DELTA, args).scriptError) << bad.size();
    EXPECT_TRUE(BuiltinCall(GET_ANGLE_DELTA, args).scriptError) << bad.size();
  }
  EXPECT_TRUE(BuiltinCall(GET_MOVE_DELTA, {}).scriptError) << "no animation";
  EXPECT_TRUE(BuiltinCall(GET_MOVE_DELTA, {A::Int(3)}).scriptError) << "not an animation";
}

TEST_F(AnimQueryTest, TheTurnIsTheYawInDegreesAndTheFullRotationAsAngles) {
  EXPECT_NEAR(floatOf(BuiltinCall(GET_ANGLE_DELTA, {anim(TURN)}), "whole"), 90.0f, 0.05f);
  EXPECT_NEAR(floatOf(BuiltinCall(GET_ANGLE_DELTA, {anim(TURN), A::Float(0.5f)}), "second half"), 45.0f, 0.05f);
  // Between keys the rotation is the normalised blend of the two: a
  // quarter of the way it has turned 2 atan2(s / 4, 3 / 4 + c / 4) with
  // s = c = sin 45 degrees, 21.6 degrees, so back from the half way point
  // it turns 23.4.
  const float quarter = float(2.0 * std::atan2(0.25 * std::sqrt(0.5), 0.75 + 0.25 * std::sqrt(0.5)) * 180.0 / M_PI);
  EXPECT_NEAR(floatOf(BuiltinCall(GET_ANGLE_DELTA, {anim(TURN), A::Float(0.5f), A::Float(0.25f)}), "back a quarter"),
              quarter - 45.0f, 0.05f);
  EXPECT_NEAR(floatOf(BuiltinCall(GET_ANGLE_DELTA, {anim(TURN), A::Float(1.0f), A::Float(0.0f)}), "backward"),
              -90.0f, 0.05f);
  const BuiltinResult whole = BuiltinCall(GET_ANGLE_DELTA_3D, {anim(TURN)});
  expectVector(whole, 0.0f, 90.0f, 0.0f, "pitch, yaw and roll");
  expectVector(BuiltinCall(GET_MOVE_DELTA, {anim(TURN)}), 0, 0, 0, "turning in place");
  // Walking straight turns nothing.
  EXPECT_NEAR(floatOf(BuiltinCall(GET_ANGLE_DELTA, {anim(WALK)}), "walk"), 0.0f, 1e-4f);
  expectVector(BuiltinCall(GET_ANGLE_DELTA_3D, {anim(WALK)}), 0, 0, 0, "walk");
}

TEST_F(AnimQueryTest, ABlendNodeMovesAndTurnsNothingAndHasNoLength) {
  expectVector(BuiltinCall(GET_MOVE_DELTA, {anim(PAIR)}), 0, 0, 0, "move");
  EXPECT_EQ(floatOf(BuiltinCall(GET_ANGLE_DELTA, {anim(PAIR)}), "yaw"), 0.0f);
  expectVector(BuiltinCall(GET_ANGLE_DELTA_3D, {anim(PAIR)}), 0, 0, 0, "angles");
  EXPECT_TRUE(BuiltinCall(GET_ANIM_LENGTH, {anim(PAIR)}).scriptError);
  EXPECT_FLOAT_EQ(floatOf(BuiltinCall(GET_ANIM_LENGTH, {anim(WALK)}), "walk"), 1.5f);
  EXPECT_FLOAT_EQ(floatOf(BuiltinCall(GET_ANIM_LENGTH, {anim(TURN)}), "turn"), 1.0f);
}

TEST_F(AnimQueryTest, NotetracksAreFoundInListOrderAndTheFirstOfANameDecides) {
  struct Case {
    int which;
    const char* name;
    int32_t has;
    std::vector<float> times;
  };
  const Case cases[] = {
      {NOTED, "fire", 1, {0.25f, 0.75f}},
      {NOTED, "reload", 1, {0.5f}},
      {NOTED, "early", 0, {-0.5f, 0.6f}},  // its first time is below 0
      {NOTED, "missing", 0, {}},
      {WALK, "fire", 0, {}},  // no notetracks at all
      {PAIR, "fire", 0, {}},  // a blend node
  };
  for (const Case& c : cases) {
    const BuiltinResult has = BuiltinCall(HAS_NOTETRACK, {anim(c.which), A::String(c.name)});
    ASSERT_FALSE(has.scriptError) << c.name;
    EXPECT_EQ(has.type, VAR_INTEGER) << c.name;
    EXPECT_EQ(has.intValue, c.has) << c.name << " on " << c.which;
    const BuiltinResult times = BuiltinCall(GET_NOTETRACK_TIMES, {anim(c.which), A::String(c.name)});
    ASSERT_FALSE(times.scriptError) << c.name;
    ASSERT_EQ(times.elements.size(), c.times.size()) << c.name << " on " << c.which;
    for (size_t i = 0; i < c.times.size(); ++i) EXPECT_FLOAT_EQ(times.elements[i].floatValue, c.times[i]) << c.name;
  }
}

}  // namespace
