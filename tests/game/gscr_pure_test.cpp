// The pure builtins as a running script calls them: math and geometry, type
// tests and conversions, array walks, vectors and angles, trajectories,
// splines, strings and string tables. Expected values come from the rule
// each builtin states; every test ends with nothing left on the script
// heap, so a lost or extra reference shows.
#include "game/builtins/gscr_pure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "builtin_call.h"
#include "collision/cm_standin.h"
#include "core/com_assets.h"
#include "core/math/spline.h"
#include "core/stringtable.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "script/scr_const_strings.h"
#include "script/scr_vm_test.h"

namespace {

using A = BuiltinArg;

// Function ids of the builtins under test.
enum : uint32_t {
  // An enumerator without a value takes the previous one plus one, so a name's place in its run
  // fixes its id. An id inserted or dropped in the middle of a run shifts the names after it up to
  // the next explicit value.
  ASSERT = 0x1A,
  IS_DEFINED = 0x2F,
  IS_MISSILE_ENTITY = 0x30,
  IS_STRING = 0x31,
  SIN = 0xB3, COS, TAN, ASIN, ACOS, ATAN,
  INT = 0xB9, FLOAT, ABS, MIN,
  IS_ARRAY = 0xCB,
  // Counting from 0xDE puts CLAMP seven places on, at 0xE5, the id the start-up test calls as
  // Clamp.
  MAX = 0xDE, FLOOR, CEIL, EXP, LOG, SQRT, SQUARED, CLAMP, ANGLE_CLAMP_360, ANGLE_CLAMP_180,
  VECTOR_FROM_LINE_TO_POINT, POINT_ON_SEGMENT_NEAREST_TO_POINT, DISTANCE, DISTANCE_2D, DISTANCE_SQUARED,
  LENGTH, LENGTH_2D, LENGTH_SQUARED, LENGTH_2D_SQUARED, CLOSER, VECTOR_DOT, VECTOR_CROSS, AXIS_VECTORS_TO_ANGLES,
  FRACTAL_NOISE_2D = 0xFE,
  // The run goes on over the next two lines: GET_SUB_STR is the fifteenth name, 0x110 + 14 =
  // 0x11E, and STR_TOK ends up at 0x120.
  VECTOR_NORMALIZE = 0x110, VECTOR_TO_ANGLES, VECTOR_TO_YAW, VECTOR_LERP, ANGLES_TO_UP, ANGLES_TO_RIGHT,
  ANGLES_TO_FORWARD, ANGLES_DELTA, COMBINE_ANGLES, TRANSFORM_MOVE, ROTATE_VECTOR, ROTATE_POINT_AROUND_DIR,
  IS_SUB_STR, STR_ENDS_WITH, GET_SUB_STR, TO_LOWER, STR_TOK, STR_ICMP,
  GET_NEXT_ARRAY_KEY = 0x1B5, SORT_BY_DISTANCE, TABLE_LOOKUP,
  TABLE_LOOKUP_ISTRING = 0x1B9,
  TABLE_LOOKUP_ROW_NUM = 0x1BB,
  AVERAGE_POINT = 0x1C0, AVERAGE_NORMAL,
  GET_ARRAY_KEYS = 0x1CF, GET_FIRST_ARRAY_KEY,
  POW = 0x1EE, ATAN2,
  DISTANCE_2D_SQUARED = 0x220,
  TRAJECTORY_INITIAL_VELOCITY = 0x223, TRAJECTORY_MINIMUM_SPEED, TRAJECTORY_LAUNCH_ANGLE, TRAJECTORY_FLIGHT_TIME,
  TRAJECTORY_HEIGHT_AT_TIME,
  PIECEWISE_LINEAR_LOOKUP = 0x246, ANGLES_TO_AXIS_ARRAY,
  INVERT_ANGLES = 0x24C, ROTATE_VECTOR_INVERTED, TRANSFORM_RELATIVE,
  GET_SPLINE_COUNT = 0x252, GET_SPLINE_NODE_COUNT, GET_SPLINE_VALUE, GET_SPLINE_NODE_INT, GET_SPLINE_NODE_LABEL,
  GET_SPLINE_NODE_FLOAT, GET_SPLINE_NODE_POSITION, GET_SPLINE_NODE_CORRIDOR, GET_SPLINE_NODE_VECTOR,
  GET_SPLINE_NODE_FLOAT2, GET_SPLINE_POSITION, GET_SPLINE_TANGENT, GET_SPLINE_CORRIDOR,
  CLAMP_VECTOR_LENGTH = 0x284,
  TABLE_LOOKUP_IN_SECTION = 0x28E, TABLE_GET_SECTION_ROWS, TABLE_LOOKUP_IN_RANGE,
  SEGMENTS_CLOSEST_PARAMS = 0x293, IS_REMOVED_ENTITY,
  GET_ANIM_NAME = 0x2A2,
  IS_VECTOR = 0x2AE,
  IS_NUMBER = 0x2BA, ALWAYS_FALSE_A, ALWAYS_FALSE_B,
};

using namespace builtin_args;

// Fixture for calls into a script VM that holds just the pure builtins. SetUp makes the constant
// strings, notes the free heap units, then prepares entities, class arrays and the function table;
// TearDown undoes this and checks the heap, so a test must give back any reference it takes
// itself.
class PureBuiltins : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    Scr_MakeConstStrings();
    // The count is taken after the constant strings are made, which keeps them in the baseline.
    // The class arrays are allocated after it and so have to be freed again before the check in
    // TearDown.
    freeUnits_ = MT_GetFreeUnitCount();
    G_InitEntities();
    Scr_AllocClassArrays(0);
    // The table is emptied first so that the ids resolve to what the two calls below register and
    // not to leftovers of another test.
    Scr_ClearBuiltins();
    GScr_RegisterBuiltinFunctions();
    GScr_RegisterBuiltinMethods();
  }
  void TearDown() override {
    // Covers the entity numbers the tests use (2, 3, 4 and 6). A test that makes a script object
    // for entity 8 or higher needs a larger bound here, or the object stays on the heap when the
    // check runs.
    for (uint32_t n = 0; n < 8; ++n) Scr_FreeEntityNum(n, 0);
    Scr_FreeDeadEntities();
    Scr_FreeClassArrays(0);
    G_InitEntities();
    Scr_ClearBuiltins();
    // Has to come after the releases above, or they would count as leaks, and before the base
    // class takes the VM down.
    expectNothingLeft();
    ScrVmTest::TearDown();
  }
};

// Compares a vector result by component. The ASSERT lines leave this helper but not the calling
// test, so they keep the vector from being read when the call failed or gave another type, and the
// test still goes on.
void expectVector(const BuiltinResult& r, float x, float y, float z, float tolerance = 1e-4f) {
  ASSERT_FALSE(r.scriptError);
  ASSERT_EQ(r.type, VAR_VECTOR);
  EXPECT_NEAR(r.vector[0], x, tolerance);
  EXPECT_NEAR(r.vector[1], y, tolerance);
  EXPECT_NEAR(r.vector[2], z, tolerance);
}

// Angles compared modulo 360.
void expectAngles(const BuiltinResult& r, const float* angles, float tolerance) {
  ASSERT_FALSE(r.scriptError);
  ASSERT_EQ(r.type, VAR_VECTOR);
  for (int i = 0; i < 3; ++i) {
    // std::remainder brings the difference into -180 to 180, so a full turn vanishes: 240 against
    // -120 differs by 360, which becomes 0. A plain difference would fail on equal directions.
    const float d = std::remainder(r.vector[i] - angles[i], 360.0f);
    EXPECT_NEAR(d, 0.0f, tolerance) << "component " << i << ": " << r.vector[i] << " for " << angles[i];
  }
}

// ======== math ========

struct FloatCase {
  // Printed when a check fails; with all rows sharing one loop, it is what tells which row broke.
  const char* what;
  uint32_t id;
  std::vector<A> args;
  // Used by MathCases alone; the rows of MathErrors put 0 here as a filler.
  float expected;
};

TEST_F(PureBuiltins, MathCases) {
  // Some rows pin a rule. AngleClamp180 of 540 is 540 - 360 = 180, reported as -180, so the range
  // includes -180 and not 180. The lookup of 15 over pairs lies halfway between key 10 (value 10)
  // and key 20 (value 30) and gives 20. Outside the keys the end value holds: x = -1 gives 7, x =
  // 11 gives 100.
  const FloatCase cases[] = {
      {"Sin 30", SIN, {F(30)}, 0.5f},
      {"Cos 60", COS, {F(60)}, 0.5f},
      {"Cos of an integer", COS, {I(0)}, 1.0f},
      {"Tan 45", TAN, {F(45)}, 1.0f},
      {"ASin 0.5", ASIN, {F(0.5f)}, 30.0f},
      {"ASin -1", ASIN, {F(-1)}, -90.0f},
      {"ACos 0.5", ACOS, {F(0.5f)}, 60.0f},
      {"ATan 1", ATAN, {F(1)}, 45.0f},
      {"ATan2 (y 1, x -1)", ATAN2, {F(1), F(-1)}, 135.0f},
      {"Abs -3", ABS, {F(-3)}, 3.0f},
      {"Min 3 3", MIN, {F(3), F(3)}, 3.0f},
      {"Min 2 5", MIN, {F(2), F(5)}, 2.0f},
      {"Max 3 3", MAX, {F(3), F(3)}, 3.0f},
      {"Max 2 5", MAX, {F(2), F(5)}, 5.0f},
      {"Floor -1.5", FLOOR, {F(-1.5f)}, -2.0f},
      {"Ceil -1.5", CEIL, {F(-1.5f)}, -1.0f},
      {"Exp 0", EXP, {F(0)}, 1.0f},
      {"Log e", LOG, {F(2.7182817f)}, 1.0f},
      {"Pow 2 10", POW, {F(2), F(10)}, 1024.0f},
      {"Sqrt 16", SQRT, {F(16)}, 4.0f},
      {"Squared -3", SQUARED, {F(-3)}, 9.0f},
      {"Clamp 5 in 10..20", CLAMP, {F(5), F(10), F(20)}, 10.0f},
      {"Clamp 25 in 10..20", CLAMP, {F(25), F(10), F(20)}, 20.0f},
      {"Clamp 15 in 10..20", CLAMP, {F(15), F(10), F(20)}, 15.0f},
      {"Clamp with min above max takes min first", CLAMP, {F(15), F(20), F(10)}, 20.0f},
      {"AngleClamp180 190", ANGLE_CLAMP_180, {F(190)}, -170.0f},
      {"AngleClamp180 -190", ANGLE_CLAMP_180, {F(-190)}, 170.0f},
      {"AngleClamp180 540", ANGLE_CLAMP_180, {F(540)}, -180.0f},
      {"AngleClamp360 -10", ANGLE_CLAMP_360, {F(-10)}, 350.0f},
      {"AngleClamp360 720", ANGLE_CLAMP_360, {F(720)}, 0.0f},
      {"Distance", DISTANCE, {V(0, 0, 0), V(3, 4, 12)}, 13.0f},
      {"Distance2D", DISTANCE_2D, {V(0, 0, 0), V(3, 4, 12)}, 5.0f},
      {"DistanceSquared", DISTANCE_SQUARED, {V(1, 1, 1), V(4, 5, 13)}, 169.0f},
      {"Distance2DSquared", DISTANCE_2D_SQUARED, {V(1, 1, 1), V(4, 5, 13)}, 25.0f},
      {"PiecewiseLinearLookup 5 over (0,0) (10,100)", PIECEWISE_LINEAR_LOOKUP,
       {F(5), A::ArrayOf({V(0, 0, 0), V(10, 100, 0)})}, 50.0f},
      {"PiecewiseLinearLookup before the first key", PIECEWISE_LINEAR_LOOKUP,
       {F(-1), A::ArrayOf({V(0, 7, 0), V(10, 100, 0)})}, 7.0f},
      {"PiecewiseLinearLookup after the last key", PIECEWISE_LINEAR_LOOKUP,
       {F(11), A::ArrayOf({V(0, 0, 0), V(10, 100, 0)})}, 100.0f},
      {"PiecewiseLinearLookup over pairs", PIECEWISE_LINEAR_LOOKUP,
       {F(15), A::ArrayOf({A::ArrayOf({I(0), I(0)}), A::ArrayOf({I(10), F(10)}), A::ArrayOf({I(20), I(30)})})},
       20.0f},
      {"PiecewiseLinearLookup on a key", PIECEWISE_LINEAR_LOOKUP,
       {F(10), A::ArrayOf({V(0, 0, 0), V(10, 100, 0), V(20, 0, 0)})}, 100.0f},
      {"FractalNoise2D with no octave", FRACTAL_NOISE_2D, {F(0.3f), F(0.7f), I(0), F(2), F(0.5f)}, 0.0f},
  };
  for (const FloatCase& c : cases) {
    const BuiltinResult r = BuiltinCall(c.id, c.args);
    // An ASSERT, so the first row with a script error ends the test; the value checks below would
    // mean nothing for it.
    ASSERT_FALSE(r.scriptError) << c.what;
    // The type is tested apart from the value, since a builtin that answered with an integer is
    // wrong for a script even where the number fits. The Cos row passes an integer and still wants
    // a float back.
    EXPECT_EQ(r.type, VAR_FLOAT) << c.what;
    // The tolerance is absolute. At 1024, the largest value in the table, it is smaller than the
    // step to the next higher float (about 0.00012), so Pow has to be almost exact.
    EXPECT_NEAR(r.floatValue, c.expected, 1e-4f) << c.what;
    // A call can return the right number and still report a stack fault, so this is checked on its
    // own.
    EXPECT_TRUE(r.stackFault.empty()) << c.what << ": " << r.stackFault;
  }
}

TEST_F(PureBuiltins, MathErrors) {
  // With a = b a line has no direction and its squared length, the divisor of the projection, is
  // 0. In the row with falling keys x = 50 lies beyond all keys, so a walk along them gets as far
  // as the drop from 10 to 5.
  const FloatCase cases[] = {
      {"ASin above 1", ASIN, {F(1.5f)}, 0},
      {"ACos below -1", ACOS, {F(-1.01f)}, 0},
      {"VectorFromLineToPoint with a = b", VECTOR_FROM_LINE_TO_POINT, {V(1, 2, 3), V(1, 2, 3), V(0, 0, 0)}, 0},
      {"PointOnSegmentNearestToPoint with a = b", POINT_ON_SEGMENT_NEAREST_TO_POINT,
       {V(1, 2, 3), V(1, 2, 3), V(0, 0, 0)}, 0},
      {"PiecewiseLinearLookup of no points", PIECEWISE_LINEAR_LOOKUP, {F(1), A::Array()}, 0},
      {"PiecewiseLinearLookup of a number", PIECEWISE_LINEAR_LOOKUP, {F(1), F(2)}, 0},
      {"PiecewiseLinearLookup with falling keys", PIECEWISE_LINEAR_LOOKUP,
       {F(50), A::ArrayOf({V(0, 0, 0), V(10, 1, 0), V(5, 2, 0)})}, 0},
      {"PiecewiseLinearLookup with a string point", PIECEWISE_LINEAR_LOOKUP, {F(1), A::ArrayOf({S("x")})}, 0},
      {"PiecewiseLinearLookup with a pair of three", PIECEWISE_LINEAR_LOOKUP,
       {F(1), A::ArrayOf({A::ArrayOf({I(0), I(1), I(2)})})}, 0},
      {"Sin of a string", SIN, {S("x")}, 0},
      {"Distance of a number", DISTANCE, {F(1), V(0, 0, 0)}, 0},
      {"Int of a vector", INT, {V(1, 2, 3)}, 0},
      {"Float of undefined", FLOAT, {A::Undefined()}, 0},
      {"Assert 0", ASSERT, {I(0)}, 0},
  };
  // EXPECT and not ASSERT, so one row that is wrongly accepted does not hide the rows after it.
  for (const FloatCase& c : cases) EXPECT_TRUE(BuiltinCall(c.id, c.args).scriptError) << c.what;
  // The counterpart to the Assert 0 row: a true condition raises nothing and returns no value,
  // which shows as undefined.
  const BuiltinResult passed = BuiltinCall(ASSERT, {I(1)});
  EXPECT_FALSE(passed.scriptError);
  EXPECT_EQ(passed.type, VAR_UNDEFINED);
}

TEST_F(PureBuiltins, LinesAndSegments) {
  // The line runs on past b: the nearest point to (20, 5, 0) is (20, 0, 0), and the result is the
  // offset from there to the point, (0, 5, 0).
  expectVector(BuiltinCall(VECTOR_FROM_LINE_TO_POINT, {V(0, 0, 0), V(10, 0, 0), V(20, 5, 0)}), 0, 5, 0);
  // The segment clamps where the infinite line would not.
  expectVector(BuiltinCall(POINT_ON_SEGMENT_NEAREST_TO_POINT, {V(0, 0, 0), V(10, 0, 0), V(20, 5, 0)}), 10, 0, 0);
  // The projection at x = 4 lies inside the segment, so nothing clamps and the offsets in y and z
  // drop out.
  expectVector(BuiltinCall(POINT_ON_SEGMENT_NEAREST_TO_POINT, {V(0, 0, 0), V(10, 0, 0), V(4, -5, 3)}), 4, 0, 0);

  // s and t are the places of the closest points as fractions of the segments: 0 at a0 or b0, 1 at
  // a1 or b1.
  struct Case {
    A a0, a1, b0, b1;
    float s, t;
  } cases[] = {
      {V(0, 0, 0), V(10, 0, 0), V(5, -5, 1), V(5, 5, 1), 0.5f, 0.5f},    // crossing
      {V(0, 0, 0), V(10, 0, 0), V(20, -5, 0), V(20, 5, 0), 1.0f, 0.5f},  // beyond a's end
      {V(0, 0, 0), V(0, 0, 0), V(-5, 3, 0), V(5, 3, 0), 0.0f, 0.5f},     // a is a point
      {V(0, 0, 0), V(10, 0, 0), V(2, 2, 0), V(2, 2, 0), 0.2f, 0.0f},     // b is a point
  };
  // In the crossing row the closest points are at x = 5 of 10 and y = 0 between -5 and 5, hence
  // 0.5 and 0.5 although the segments are 1 apart in z. In the second row a would have to reach x
  // = 20 and stops at 1. A segment that is a point has length 0 and gets the parameter 0 instead
  // of a division by it.
  for (const Case& c : cases) {
    const BuiltinResult r = BuiltinCall(SEGMENTS_CLOSEST_PARAMS, {c.a0, c.a1, c.b0, c.b1});
    // Guards the two lookups by key below, which need both elements to be there.
    ASSERT_EQ(r.elements.size(), 2u);
    EXPECT_NEAR(r.at("0").floatValue, c.s, 1e-5f);
    EXPECT_NEAR(r.at("1").floatValue, c.t, 1e-5f);
  }
}

// ======== types, conversions, arrays ========

TEST_F(PureBuiltins, TypeTestsAndConversions) {
  // Entity 3 is made a missile and entity 4 is left with its initial type, so IsMissileEntity is
  // seen to look at the type and not just at whether the argument is an entity.
  G_InitEntity(3)->eType = ET_MISSILE;
  G_InitEntity(4);
  // Makes the value a script holds after its entity is gone. The extra reference keeps the object
  // alive when the entity number is freed; without it the id could be reused and the rows below
  // would test some other object.
  const uint32_t removed = Scr_GetEntityId(6, 0);
  Scr_AddRefToObject(removed);
  Scr_FreeEntityNum(6, 0);
  // Checks the premise of the two rows that use the removed entity; if the object had another
  // type, they would prove nothing.
  ASSERT_EQ(Scr_GetObjectType(removed), VAR_DEAD_ENTITY);

  // For Int the rows fix these rules: text is read up to the first character that does not fit
  // (12abc gives 12, abc gives 0), leading blanks are skipped, floats are cut toward zero (-7.9
  // gives -7), and values too large stop at INT32_MAX. IsRemovedEntity answers 1 for the integer 5
  // but 0 for undefined.
  struct Case {
    const char* what;
    uint32_t id;
    A arg;
    int32_t expected;
  } cases[] = {
      {"IsDefined undefined", IS_DEFINED, A::Undefined(), 0},
      {"IsDefined 0", IS_DEFINED, I(0), 1},
      {"IsDefined a struct", IS_DEFINED, A::Struct(), 1},
      {"IsDefined an entity", IS_DEFINED, A::Entity(2), 1},
      {"IsDefined a removed entity", IS_DEFINED, A::Object(removed), 0},
      {"IsRemovedEntity 5", IS_REMOVED_ENTITY, I(5), 1},
      {"IsRemovedEntity undefined", IS_REMOVED_ENTITY, A::Undefined(), 0},
      {"IsRemovedEntity an entity", IS_REMOVED_ENTITY, A::Entity(2), 0},
      {"IsRemovedEntity a removed entity", IS_REMOVED_ENTITY, A::Object(removed), 1},
      {"IsString a string", IS_STRING, S("a"), 1},
      {"IsString a localized string", IS_STRING, A::IString("A"), 0},
      {"IsMissileEntity a missile", IS_MISSILE_ENTITY, A::Entity(3), 1},
      {"IsMissileEntity another entity", IS_MISSILE_ENTITY, A::Entity(4), 0},
      {"IsMissileEntity a number", IS_MISSILE_ENTITY, I(3), 0},
      {"IsVector", IS_VECTOR, V(0, 0, 0), 1},
      {"IsVector a float", IS_VECTOR, F(1), 0},
      {"IsNumber an int", IS_NUMBER, I(1), 1},
      {"IsNumber a float", IS_NUMBER, F(1), 1},
      {"IsNumber a string", IS_NUMBER, S("1"), 0},
      {"IsArray an array", IS_ARRAY, A::Array(), 1},
      {"IsArray a struct", IS_ARRAY, A::Struct(), 0},
      {"Int of 12abc", INT, S("12abc"), 12},
      {"Int of abc", INT, S("abc"), 0},
      {"Int of -42", INT, S("  -42"), -42},
      {"Int of a huge text", INT, S("99999999999"), INT32_MAX},
      {"Int of 7.9", INT, F(7.9f), 7},
      {"Int of -7.9", INT, F(-7.9f), -7},
      {"Int of a huge float", INT, F(1e20f), INT32_MAX},
      {"Int of an int", INT, I(-3), -3},
  };
  for (const Case& c : cases) {
    const BuiltinResult r = BuiltinCall(c.id, {c.arg});
    ASSERT_FALSE(r.scriptError) << c.what;
    // The yes-or-no builtins answer with an integer too, so one type check serves the whole table.
    EXPECT_EQ(r.type, VAR_INTEGER) << c.what;
    EXPECT_EQ(r.intValue, c.expected) << c.what;
  }
  // Both are called without arguments and still have to answer 0 without needing one.
  for (uint32_t id : {ALWAYS_FALSE_A, ALWAYS_FALSE_B}) EXPECT_EQ(BuiltinCall(id).intValue, 0);

  const BuiltinResult seven = BuiltinCall(FLOAT, {I(7)});
  EXPECT_EQ(seven.type, VAR_FLOAT);
  EXPECT_EQ(seven.floatValue, 7.0f);
  // Like Int, Float reads the number at the start of the text and ignores the rest; text without
  // one gives 0 and not an error. 2.5 has an exact float form, so exact comparison is fine.
  EXPECT_EQ(BuiltinCall(FLOAT, {S("2.5x")}).floatValue, 2.5f);
  EXPECT_EQ(BuiltinCall(FLOAT, {S("x")}).floatValue, 0.0f);
  // Gives back the reference taken at the top, which the heap check in TearDown would otherwise
  // report.
  Scr_RemoveRefToObject(removed);
}

TEST_F(PureBuiltins, ArrayKeys) {
  // ArrayOf numbers its elements from 0, so the walk is: first key 0, next after 0 is 1, next
  // after 1 is undefined.
  const A two = A::ArrayOf({S("a"), S("b")});
  const BuiltinResult keys = BuiltinCall(GET_ARRAY_KEYS, {two});
  ASSERT_EQ(keys.elements.size(), 2u);
  EXPECT_EQ(keys.at("0").intValue, 0);
  EXPECT_EQ(keys.at("1").intValue, 1);
  EXPECT_EQ(BuiltinCall(GET_FIRST_ARRAY_KEY, {two}).intValue, 0);
  // An empty array has no first key. The answer is undefined and not 0, which a script could take
  // for a real key.
  EXPECT_EQ(BuiltinCall(GET_FIRST_ARRAY_KEY, {A::Array()}).type, VAR_UNDEFINED);
  EXPECT_EQ(BuiltinCall(GET_NEXT_ARRAY_KEY, {two, I(0)}).intValue, 1);
  // The end of the walk must differ from a failure: undefined without a script error. A loop in a
  // script ends on this value.
  const BuiltinResult end = BuiltinCall(GET_NEXT_ARRAY_KEY, {two, I(1)});
  EXPECT_FALSE(end.scriptError);
  EXPECT_EQ(end.type, VAR_UNDEFINED);
  for (uint32_t id : {GET_ARRAY_KEYS, GET_FIRST_ARRAY_KEY}) EXPECT_TRUE(BuiltinCall(id, {A::Struct()}).scriptError);
  EXPECT_TRUE(BuiltinCall(GET_NEXT_ARRAY_KEY, {I(1), I(0)}).scriptError);
  // Leaving out the key is an error and does not count as a request for the first key.
  EXPECT_TRUE(BuiltinCall(GET_NEXT_ARRAY_KEY, {two}).scriptError) << "no key";
}

TEST_F(PureBuiltins, SortByDistance) {
  // The distances from the origin are 10, 1 and 5, so the sorted order is the second, third and
  // first element. They differ in axis as well, so each result below can be traced to its input.
  const A points = A::ArrayOf({A::StructAt(10, 0, 0), A::StructAt(-1, 0, 0), A::StructAt(0, 5, 0)});
  const BuiltinResult sorted = BuiltinCall(SORT_BY_DISTANCE, {points, V(0, 0, 0)});
  ASSERT_EQ(sorted.elements.size(), 3u);
  EXPECT_EQ(sorted.elements[0].vector[0], -1.0f);
  EXPECT_EQ(sorted.elements[1].vector[1], 5.0f);
  EXPECT_EQ(sorted.elements[2].vector[0], 10.0f);

  // The third argument is a maximum distance: 6 keeps the elements at 1 and 5 and drops the one at
  // 10.
  const BuiltinResult near = BuiltinCall(SORT_BY_DISTANCE, {points, V(0, 0, 0), F(6)});
  EXPECT_EQ(near.elements.size(), 2u);
  // Undefined counts as no maximum. A script needs this to pass the fourth argument without
  // setting a limit.
  const BuiltinResult unlimited = BuiltinCall(SORT_BY_DISTANCE, {points, V(0, 0, 0), A::Undefined()});
  EXPECT_EQ(unlimited.elements.size(), 3u);

  // One good element, a struct without an origin, and a number. By default one bad element refuses
  // the whole call; with 1 as the fourth argument the bad ones are skipped and a single element is
  // left.
  const A withBad = A::ArrayOf({A::StructAt(3, 0, 0), A::Struct(), I(4)});
  EXPECT_TRUE(BuiltinCall(SORT_BY_DISTANCE, {withBad, V(0, 0, 0)}).scriptError);
  EXPECT_EQ(BuiltinCall(SORT_BY_DISTANCE, {withBad, V(0, 0, 0), A::Undefined(), I(1)}).elements.size(), 1u);
  // With the same fourth argument even an undefined array is accepted and sorts to an empty one.
  // The object type is checked because an undefined result would also show no elements.
  const BuiltinResult none = BuiltinCall(SORT_BY_DISTANCE, {A::Undefined(), V(0, 0, 0), A::Undefined(), I(1)});
  EXPECT_EQ(none.objectType, VAR_ARRAY);
  EXPECT_TRUE(none.elements.empty());

  // The limit: 4000 elements are read, 4001 refused.
  std::vector<A> many(GSCR_SORT_BY_DISTANCE_MAX, A::StructAt(1, 2, 3));
  // All elements are at the same distance, so this shows too that ties are kept and not merged.
  EXPECT_EQ(BuiltinCall(SORT_BY_DISTANCE, {A::ArrayOf(many), V(0, 0, 0)}).elements.size(),
            size_t(GSCR_SORT_BY_DISTANCE_MAX));
  many.push_back(A::StructAt(1, 2, 3));
  EXPECT_TRUE(BuiltinCall(SORT_BY_DISTANCE, {A::ArrayOf(many), V(0, 0, 0)}).scriptError);
}

// Where no script runs, Scr_Error returns: each failed check must then end
// the routine without a result and without reading past what it checked.
TEST_F(PureBuiltins, FailedChecksOutsideAScriptReturnWithoutAResult) {
  // Calls a routine without the function table or a running script and returns how many values it
  // pushed, 0 or 1 here. It does by hand what a script call would do: push the arguments, set the
  // counts, run, clean the stack.
  const auto callDirect = [](void (*routine)(ScrEntRef, uint32_t), const std::vector<A>& args) {
    // Arguments are pushed from last to first, so that the first one ends up on top of the stack.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
      const A& a = *it;
      // Builds the array in place: the new array lies on the stack, an element is pushed above it,
      // and Scr_AddArray moves that element into the array. Structs are added empty, without an
      // origin, and any other element is pushed as an integer.
      if (a.kind == A::ARRAY) {
        Scr_MakeArray();
        for (const A& e : a.elements) {
          if (e.kind == A::STRUCT) Scr_AddStruct();
          else Scr_AddInt(e.intValue);
          Scr_AddArray();
        }
      } else if (a.kind == A::VECTOR) {
        Scr_AddVector(a.vector);
      } else if (a.kind == A::STRING) {
        Scr_AddString(a.text.c_str());
      } else if (a.kind == A::INT) {
        Scr_AddInt(a.intValue);
      } else {
        // Takes the kinds not named above. A case that passes, say, undefined or an entity needs
        // its own branch first, or it would arrive as a float.
        Scr_AddFloat(a.floatValue);
      }
    }
    // The argument count tells the routine what it may read. The pushed count is cleared after the
    // arguments went on, so that what is counted below is the routine's own result.
    Scr_SetArgCount(uint32_t(args.size()));
    Scr_ClearPushedCount();
    routine(0, 0);
    // Read before the clean-up, which changes the stack. The result is popped first because it
    // lies above the arguments.
    const uint32_t pushed = Scr_GetPushedCount();
    if (pushed) Scr_PopValue();
    Scr_ClearOutParams();
    return pushed;
  };
  // The array is given but not the key, so a routine that went on after its failed check would
  // read an argument that does not exist.
  EXPECT_EQ(callDirect(GScr_GetNextArrayKey, {A::ArrayOf({I(1)})}), 0u) << "no key";
  EXPECT_EQ(callDirect(GScr_GetSubStr, {S("abc"), I(-1)}), 0u) << "negative start";
  EXPECT_EQ(callDirect(GScr_ClampVectorLength, {V(1, 0, 0), F(1), F(2)}), 0u) << "min above max";
  EXPECT_EQ(callDirect(GScr_SortByDistance, {A::ArrayOf({A::Struct()}), V(0, 0, 0)}), 0u) << "no origin";
  EXPECT_EQ(callDirect(GScr_AveragePoint, {A::ArrayOf({I(1)})}), 0u) << "not a vector";
  EXPECT_EQ(callDirect(GScr_PiecewiseLinearLookup, {F(1), A::ArrayOf({I(1)})}), 0u) << "not a point";
  EXPECT_EQ(callDirect(GScr_VectorNormalize, {V(1, 0, 0), V(1, 0, 0)}), 0u) << "two arguments";
  // The control case: it shows that callDirect does see a pushed value, without which the zeros
  // above could come from a broken helper.
  EXPECT_EQ(callDirect(GScr_GetSubStr, {S("abc"), I(1)}), 1u) << "a sound call still answers";
  Scr_ClearErrorSuppression();
  // Holds if the results and the arguments of all the calls above were taken off again, the failed
  // ones included.
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
}

// ======== vectors and angles ========

TEST_F(PureBuiltins, LengthsAndProducts) {
  // 9 + 16 + 144 = 169, whose root is exactly 13, so these lengths can be compared without a
  // tolerance.
  EXPECT_EQ(BuiltinCall(LENGTH, {V(3, 4, 12)}).floatValue, 13.0f);
  // Length does not test its count; VectorNormalize does.
  EXPECT_EQ(BuiltinCall(LENGTH, {V(3, 4, 12), I(1)}).floatValue, 13.0f);
  EXPECT_EQ(BuiltinCall(LENGTH_2D, {V(3, 4, 12)}).floatValue, 5.0f);
  EXPECT_EQ(BuiltinCall(LENGTH_SQUARED, {V(3, 4, 12)}).floatValue, 169.0f);
  EXPECT_EQ(BuiltinCall(LENGTH_2D_SQUARED, {V(3, 4, 12)}).floatValue, 25.0f);
  // 1*4 + 2*(-5) + 3*6 = 4 - 10 + 18 = 12.
  EXPECT_EQ(BuiltinCall(VECTOR_DOT, {V(1, 2, 3), V(4, -5, 6)}).floatValue, 12.0f);
  expectVector(BuiltinCall(VECTOR_CROSS, {V(1, 0, 0), V(0, 1, 0)}), 0, 0, 1);
  // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3. Swapped operands would flip the
  // signs.
  expectVector(BuiltinCall(VECTOR_CROSS, {V(1, 2, 3), V(4, 5, 6)}), -3, 6, -3);

  // The first vector is the reference, and the answer is 1 if the second is strictly nearer to it
  // than the third. A tie gives 0, as the third call shows.
  EXPECT_EQ(BuiltinCall(CLOSER, {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0)}).intValue, 1);
  EXPECT_EQ(BuiltinCall(CLOSER, {V(0, 0, 0), V(2, 0, 0), V(1, 0, 0)}).intValue, 0);
  EXPECT_EQ(BuiltinCall(CLOSER, {V(0, 0, 0), V(0, 3, 0), V(3, 0, 0)}).intValue, 0) << "equal candidates";

  // A zero vector has no direction; it comes back as zero and not as NaN from a division by its
  // length.
  expectVector(BuiltinCall(VECTOR_NORMALIZE, {V(0, 0, 0)}), 0, 0, 0);
  expectVector(BuiltinCall(VECTOR_NORMALIZE, {V(0, 3, 4)}), 0, 0.6f, 0.8f);
  EXPECT_TRUE(BuiltinCall(VECTOR_NORMALIZE, {V(0, 3, 4), I(1)}).scriptError);
  EXPECT_TRUE(BuiltinCall(VECTOR_NORMALIZE, {F(1)}).scriptError);

  // In y this is 10 + 0.25 * (20 - 10) = 12.5, in z 0.25 * -4 = -1.
  expectVector(BuiltinCall(VECTOR_LERP, {V(0, 10, 0), V(10, 20, -4), F(0.25f)}), 2.5f, 12.5f, -1);
  EXPECT_TRUE(BuiltinCall(VECTOR_LERP, {V(0, 10, 0), V(10, 20, -4)}).scriptError);
  // The yaw of -y is reported as 270 and not as -90.
  EXPECT_NEAR(BuiltinCall(VECTOR_TO_YAW, {V(0, -1, 0)}).floatValue, 270.0f, 1e-3f);
  expectVector(BuiltinCall(VECTOR_TO_ANGLES, {V(1, 1, 0)}), 0, 45, 0, 1e-3f);

  expectVector(BuiltinCall(ANGLES_TO_FORWARD, {V(0, 90, 0)}), 0, 1, 0);
  // Unturned, forward is +x and up is +z, so right is -y: the positive y axis points left.
  expectVector(BuiltinCall(ANGLES_TO_RIGHT, {V(0, 0, 0)}), 0, -1, 0);
  expectVector(BuiltinCall(ANGLES_TO_UP, {V(0, 0, 0)}), 0, 0, 1);
  EXPECT_TRUE(BuiltinCall(ANGLES_TO_UP, {V(0, 0, 0), V(0, 0, 0)}).scriptError);

  // The array is keyed by name and not by number. Turned by 90 degrees, forward goes from +x to +y
  // and right from -y to +x, while up stays.
  const BuiltinResult axis = BuiltinCall(ANGLES_TO_AXIS_ARRAY, {V(0, 90, 0)});
  expectVector(axis.at("forward"), 0, 1, 0);
  expectVector(axis.at("right"), 1, 0, 0);
  expectVector(axis.at("up"), 0, 0, 1);
}

// Turns angles into three axes and back for 42 pairs of pitch and yaw. Pitch stops at 89 degrees
// on both sides because at 90 forward is vertical and no longer tells the yaw. Roll is 0
// throughout.
TEST_F(PureBuiltins, AxisVectorsToAnglesRoundTrips) {
  for (float pitch : {-89.0f, -45.0f, -10.0f, 0.0f, 30.0f, 60.0f, 89.0f}) {
    for (float yaw : {0.0f, 45.0f, 90.0f, 170.0f, -120.0f, 300.0f}) {
      const float angles[3] = {pitch, yaw, 0.0f};
      const A x = V(pitch, yaw, 0);
      const BuiltinResult f = BuiltinCall(ANGLES_TO_FORWARD, {x});
      const BuiltinResult r = BuiltinCall(ANGLES_TO_RIGHT, {x});
      const BuiltinResult u = BuiltinCall(ANGLES_TO_UP, {x});
      const BuiltinResult back = BuiltinCall(AXIS_VECTORS_TO_ANGLES,
                                             {V(f.vector[0], f.vector[1], f.vector[2]),
                                              V(r.vector[0], r.vector[1], r.vector[2]),
                                              V(u.vector[0], u.vector[1], u.vector[2])});
      SCOPED_TRACE(testing::Message() << "pitch " << pitch << " yaw " << yaw);
      // A yaw of -120 may come back as 240, hence the comparison modulo 360. The tolerance is
      // wider than elsewhere because at a pitch of 89 the level part of forward is just cos 89,
      // about 0.017, and rounding weighs more in the yaw.
      expectAngles(back, angles, 0.02f);
    }
  }
  // Two axes do not do: the third is not worked out from them.
  EXPECT_TRUE(BuiltinCall(AXIS_VECTORS_TO_ANGLES, {V(1, 0, 0), V(0, -1, 0)}).scriptError);
}

TEST_F(PureBuiltins, AnglesAndFrames) {
  // Exactly 0 is asked for. Rounding can push the cosine of equal angles slightly past 1, where an
  // arc cosine gives NaN, and NaN would fail this comparison as well.
  for (const A& x : {V(10, 20, 30), V(0, 0, 0), V(-80, 275, 13), V(45, 45, 45)})
    EXPECT_EQ(BuiltinCall(ANGLES_DELTA, {x, x}).floatValue, 0.0f) << "equal angles";
  // The result is half the turn between the two angles: 180 degrees apart gives 90, and 90 apart
  // gives 45. Scripts that compare it with a limit have to count in these halves.
  EXPECT_NEAR(BuiltinCall(ANGLES_DELTA, {V(0, 0, 0), V(0, 180, 0)}).floatValue, 90.0f, 1e-3f);
  EXPECT_NEAR(BuiltinCall(ANGLES_DELTA, {V(0, 0, 0), V(0, 90, 0)}).floatValue, 45.0f, 1e-3f);

  const float seventy[3] = {0, 70, 0};
  expectAngles(BuiltinCall(COMBINE_ANGLES, {V(0, 30, 0), V(0, 40, 0)}), seventy, 1e-3f);
  const float minusThirty[3] = {0, -30, 0};
  expectAngles(BuiltinCall(INVERT_ANGLES, {V(0, 30, 0)}), minusThirty, 1e-3f);

  expectVector(BuiltinCall(ROTATE_VECTOR, {V(1, 0, 0), V(0, 90, 0)}), 0, 1, 0);
  // Undoes the line before: the same angles take +y back to +x.
  expectVector(BuiltinCall(ROTATE_VECTOR_INVERTED, {V(0, 1, 0), V(0, 90, 0)}), 1, 0, 0);
  // The axis comes first, then the point, then the degrees: +x turned by 90 around +z gives +y.
  expectVector(BuiltinCall(ROTATE_POINT_AROUND_DIR, {V(0, 0, 1), V(1, 0, 0), F(90)}), 0, 1, 0);

  // The old frame equal to the new one leaves the frame as it is.
  const BuiltinResult same = BuiltinCall(TRANSFORM_MOVE, {V(5, 6, 7), V(0, 45, 0), V(5, 6, 7), V(0, 45, 0),
                                                          V(100, 200, 300), V(10, 20, 0)});
  expectVector(same.at("origin"), 100, 200, 300, 1e-2f);
  const float given[3] = {10, 20, 0};
  expectAngles(same.at("angles"), given, 1e-2f);
  // A frame turned by 90 degrees around the origin moves with it.
  const BuiltinResult moved = BuiltinCall(TRANSFORM_MOVE, {V(0, 0, 0), V(0, 90, 0), V(0, 0, 0), V(0, 0, 0),
                                                           V(10, 0, 0), V(0, 0, 0)});
  // The first two arguments are the new frame, the next two the old one, and the last two what
  // moves along. The point (10, 0, 0) turns by 90 to (0, 10, 0), and its yaw goes from 0 to 90.
  expectVector(moved.at("origin"), 0, 10, 0, 1e-3f);
  const float ninety[3] = {0, 90, 0};
  expectAngles(moved.at("angles"), ninety, 1e-3f);

  // inverse(A)-then-B: with A unturned at (10, 0, 0) and B turned 90 at
  // (10, 5, 0), the origin is (-10, 0, 0) * B's axis + (10, 5, 0), that is
  // -10 * B's forward (0, 1, 0) + (10, 5, 0).
  const BuiltinResult relative =
      BuiltinCall(TRANSFORM_RELATIVE, {V(10, 0, 0), V(0, 0, 0), V(10, 5, 0), V(0, 90, 0)});
  // Unlike TransformMove, whose result has named keys, this one is numbered: 0 holds the origin
  // and 1 the angles.
  ASSERT_EQ(relative.elements.size(), 2u);
  expectVector(relative.at("0"), 10, -5, 0, 1e-3f);
  expectAngles(relative.at("1"), ninety, 1e-3f);
  // A turned: its inverse turns (-10, 0, 0) back by 90 first.
  const BuiltinResult turned =
      BuiltinCall(TRANSFORM_RELATIVE, {V(10, 0, 0), V(0, 90, 0), V(0, 0, 0), V(0, 90, 0)});
  // Turned back by 90, (-10, 0, 0) becomes (0, 10, 0); B's yaw of 90 then turns that to (-10, 0,
  // 0), and B's origin adds nothing. The two yaws cancel, so the angles are 0.
  expectVector(turned.at("0"), -10, 0, 0, 1e-3f);
  const float none[3] = {0, 0, 0};
  expectAngles(turned.at("1"), none, 1e-3f);
}

TEST_F(PureBuiltins, Averages) {
  expectVector(BuiltinCall(AVERAGE_POINT, {A::ArrayOf({V(0, 0, 0), V(2, 4, 6)})}), 1, 2, 3);
  // Opposite normals cancel to a sum of zero, which stays zero instead of being divided by its
  // length.
  expectVector(BuiltinCall(AVERAGE_NORMAL, {A::ArrayOf({V(1, 0, 0), V(-1, 0, 0)})}), 0, 0, 0);
  // The sum (3, 4, 0) has length 5, hence (0.6, 0.8, 0). The inputs are not normalized first, so
  // longer ones weigh more; with unit inputs both components would be about 0.707.
  expectVector(BuiltinCall(AVERAGE_NORMAL, {A::ArrayOf({V(3, 0, 0), V(0, 4, 0)})}), 0.6f, 0.8f, 0);
  // An empty array would mean a division by a count of 0, so it is refused, as are a bare vector
  // and an array with one element that is no vector.
  for (uint32_t id : {AVERAGE_POINT, AVERAGE_NORMAL}) {
    EXPECT_TRUE(BuiltinCall(id, {A::Array()}).scriptError);
    EXPECT_TRUE(BuiltinCall(id, {V(1, 0, 0)}).scriptError);
    EXPECT_TRUE(BuiltinCall(id, {A::ArrayOf({V(1, 0, 0), F(2)})}).scriptError);
  }
}

TEST_F(PureBuiltins, ClampVectorLength) {
  // The arguments are the vector, the maximum and, if given, the minimum.
  struct Case {
    const char* what;
    std::vector<A> args;
    float x, y, z;
  } cases[] = {
      {"zero below min", {V(0, 0, 0), F(10), F(5)}, 5, 0, 0},
      {"zero without min", {V(0, 0, 0), F(10)}, 0, 0, 0},
      {"above max", {V(30, 40, 0), F(10)}, 6, 8, 0},
      {"below min", {V(0, 0, 3), F(10), F(5)}, 0, 0, 5},
      {"inside", {V(6, 0, 0), F(10), F(5)}, 6, 0, 0},
      {"max 0", {V(6, 0, 0), F(0)}, 0, 0, 0},
  };
  // (30, 40, 0) has length 50 and is scaled by 10 / 50 to (6, 8, 0); (0, 0, 3) is stretched to 5
  // along its own direction. A zero vector has no direction to stretch, so with a minimum of 5 it
  // becomes (5, 0, 0), along +x.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectVector(BuiltinCall(CLAMP_VECTOR_LENGTH, c.args), c.x, c.y, c.z);
  }
  // The maximum comes before the minimum, so this asks for at least 10 and at most 5, which no
  // length can meet.
  EXPECT_TRUE(BuiltinCall(CLAMP_VECTOR_LENGTH, {V(0, 0, 0), F(5), F(10)}).scriptError) << "min above max";
  EXPECT_TRUE(BuiltinCall(CLAMP_VECTOR_LENGTH, {V(0, 0, 0), F(-1)}).scriptError) << "negative max";
}

// ======== trajectories ========

TEST_F(PureBuiltins, Trajectories) {
  EXPECT_EQ(BuiltinCall(TRAJECTORY_HEIGHT_AT_TIME, {F(300), F(800), F(0)}).floatValue, 0.0f);
  // Height is v t - g t^2 / 2: 300 * 0.5 - 800 * 0.25 / 2 = 150 - 100 = 50.
  EXPECT_NEAR(BuiltinCall(TRAJECTORY_HEIGHT_AT_TIME, {F(300), F(800), F(0.5f)}).floatValue, 50.0f, 1e-3f);
  // The starting velocity is distance / t - a t / 2: 10 / 1 in x, and in z 0 + 800 / 2 = 400, the
  // rise that gravity uses up within the second.
  expectVector(BuiltinCall(TRAJECTORY_INITIAL_VELOCITY, {V(0, 0, 0), V(10, 0, 0), V(0, 0, -800), F(1)}), 10, 0,
               400);
  // Division by zero is the float result, not an error.
  const BuiltinResult atOnce =
      BuiltinCall(TRAJECTORY_INITIAL_VELOCITY, {V(0, 0, 0), V(10, 0, 0), V(0, 0, -800), F(0)});
  ASSERT_FALSE(atOnce.scriptError);
  // 10 / 0 gives infinity in x. The launch angle below comes to 0 / 0 with no gravity and no
  // distance, hence NaN; a script has to rule out such input itself.
  EXPECT_TRUE(std::isinf(atOnce.vector[0]));
  EXPECT_TRUE(std::isnan(BuiltinCall(TRAJECTORY_LAUNCH_ANGLE, {F(300), F(0), F(0), F(0)}).floatValue));

  // Flat ground: the minimum speed is sqrt(g d).
  EXPECT_NEAR(BuiltinCall(TRAJECTORY_MINIMUM_SPEED, {V(0, 0, 0), V(60, 80, 0), F(800)}).floatValue,
              std::sqrt(800.0f * 100.0f), 1e-2f);
  // The expected values are worked out here in double, apart from the builtins, for a target 100
  // away and 20 up at a speed of 400.
  const double v = 400, g = 800, d = 100, h = 20;
  // Two angles reach such a target; the minus before the root picks the flatter one. Here the
  // fraction is about 41341 / 80000 = 0.517, so theta is about 27.3 degrees. A plus would give the
  // steep arc.
  const double theta = std::atan((v * v - std::sqrt(v * v * v * v - g * (2 * h * v * v + g * d * d))) / (g * d));
  EXPECT_NEAR(BuiltinCall(TRAJECTORY_LAUNCH_ANGLE, {F(400), F(800), F(100), F(20)}).floatValue,
              theta * 180.0 / M_PI, 1e-2);
  // The time follows from the level distance at the same flat angle: 100 / (cos 27.3 * 400), about
  // 0.28 seconds. If the two builtins chose different arcs, this would fail.
  EXPECT_NEAR(BuiltinCall(TRAJECTORY_FLIGHT_TIME, {V(0, 0, 0), V(100, 0, 20), F(400), F(800)}).floatValue,
              d / (std::cos(theta) * v), 1e-4);

  // The argument count has to match exactly: one too few here, one too many in the next line, one
  // too few in the last.
  EXPECT_TRUE(BuiltinCall(TRAJECTORY_HEIGHT_AT_TIME, {F(1), F(2)}).scriptError);
  EXPECT_TRUE(BuiltinCall(TRAJECTORY_MINIMUM_SPEED, {V(0, 0, 0), V(1, 0, 0), F(1), F(1)}).scriptError);
  EXPECT_TRUE(BuiltinCall(TRAJECTORY_FLIGHT_TIME, {V(0, 0, 0), V(1, 0, 0), F(1)}).scriptError);
}

// ======== splines ========

class SplineBuiltins : public PureBuiltins {
 protected:
  void SetUp() override {
    PureBuiltins::SetUp();
    // Node 0: P(t) = (1,2,3) + t (10,0,0), T(t) = (10,0,0).
    position_[6] = 10;
    // Elements 9 to 11 are the constant part of the position and 6 to 8 the factor of t. The first
    // six stay 0, so the curve is a straight line that is easy to check by hand.
    position_[9] = 1;
    position_[10] = 2;
    position_[11] = 3;
    tangent_[6] = 10;
    // The values differ from field to field, so a getter that read the wrong field would show.
    nodes_[0] = {0, 7, "start", 1.5f, {4, 5, 6}, {10, 20}, {7, 8, 9}, 2.5f, position_, tangent_};
    // Has no label, to cover the null pointer, and a corridor other than node 0's, so that a blend
    // between the two can be seen.
    nodes_[1] = {0, 8, nullptr, 0, {0, 0, 0}, {30, 40}, {0, 0, 0}, 0, position_, tangent_};
    splines_[0] = {2, 0.75f, nodes_};
    CM_StandInSetSplineTable(1, splines_);
  }
  void TearDown() override {
    // The table points into this fixture's members, so it is taken away before the fixture is
    // destroyed; a later test would otherwise reach freed memory.
    CM_StandInSetSplineTable(0, nullptr);
    Spline_Shutdown();
    PureBuiltins::TearDown();
  }
  // Zeroed here, so SetUp sets just the coefficients that are not 0.
  float position_[12] = {};
  float tangent_[9] = {};
  SplineNode nodes_[2];
  SplineRecord splines_[1];
};

TEST_F(SplineBuiltins, ReadTheNodes) {
  EXPECT_EQ(BuiltinCall(GET_SPLINE_COUNT).intValue, 1);
  // Scripts number splines from 1 but nodes from 0: spline 1 is splines_[0], while node 1 in the
  // calls below is nodes_[1].
  EXPECT_EQ(BuiltinCall(GET_SPLINE_NODE_COUNT, {I(1)}).intValue, 2);
  EXPECT_EQ(BuiltinCall(GET_SPLINE_VALUE, {I(1)}).floatValue, 0.75f);
  EXPECT_EQ(BuiltinCall(GET_SPLINE_NODE_INT, {I(1), I(1)}).intValue, 8);
  EXPECT_EQ(BuiltinCall(GET_SPLINE_NODE_LABEL, {I(1), I(0)}).text, "start");
  // A null label reaches the script as an empty string, which can be compared like any other.
  EXPECT_EQ(BuiltinCall(GET_SPLINE_NODE_LABEL, {I(1), I(1)}).text, "");
  EXPECT_EQ(BuiltinCall(GET_SPLINE_NODE_FLOAT, {I(1), I(0)}).floatValue, 1.5f);
  EXPECT_EQ(BuiltinCall(GET_SPLINE_NODE_FLOAT2, {I(1), I(0)}).floatValue, 2.5f);
  expectVector(BuiltinCall(GET_SPLINE_NODE_POSITION, {I(1), I(0)}), 4, 5, 6);
  expectVector(BuiltinCall(GET_SPLINE_NODE_VECTOR, {I(1), I(0)}), 7, 8, 9);
  // A corridor is a pair of numbers; it is returned as a vector with z = 0.
  expectVector(BuiltinCall(GET_SPLINE_NODE_CORRIDOR, {I(1), I(0)}), 10, 20, 0);
  // 1 + 0.5 * 10 = 6 in x; y and z keep their constants 2 and 3.
  expectVector(BuiltinCall(GET_SPLINE_POSITION, {I(1), I(0), F(0.5f)}), 6, 2, 3);
  expectVector(BuiltinCall(GET_SPLINE_TANGENT, {I(1), I(0), F(0.5f)}), 10, 0, 0);
  // The corridor is blended toward the next node: halfway from (10, 20) to (30, 40) is (20, 30).
  expectVector(BuiltinCall(GET_SPLINE_CORRIDOR, {I(1), I(0), F(0.5f)}), 20, 30, 0);
}

TEST_F(SplineBuiltins, RangesAndCountsAreChecked) {
  // With one spline of two nodes the valid ranges are 1 to 1 for the spline, 0 to 1 for the node
  // and 0 to 1 for t. The rows step just outside these or pass one argument too many or too few.
  const std::vector<std::pair<uint32_t, std::vector<A>>> refused = {
      {GET_SPLINE_NODE_COUNT, {I(0)}},
      {GET_SPLINE_NODE_COUNT, {I(2)}},
      {GET_SPLINE_NODE_COUNT, {I(1), I(0)}},
      {GET_SPLINE_VALUE, {I(-1)}},
      {GET_SPLINE_NODE_INT, {I(1), I(2)}},
      {GET_SPLINE_NODE_INT, {I(1), I(-1)}},
      {GET_SPLINE_NODE_LABEL, {I(1)}},
      {GET_SPLINE_CORRIDOR, {I(1), I(0), F(1.5f)}},
      {GET_SPLINE_POSITION, {I(1), I(0), F(-0.1f)}},
      {GET_SPLINE_TANGENT, {I(1), I(2), F(0.5f)}},
  };
  for (const auto& [id, args] : refused) EXPECT_TRUE(BuiltinCall(id, args).scriptError) << std::hex << id;
  // The last node has no node after it to blend with, yet the call must answer. A check that
  // wanted a next node would refuse the end of the spline.
  EXPECT_FALSE(BuiltinCall(GET_SPLINE_CORRIDOR, {I(1), I(1), F(1)}).scriptError) << "t = 1 on the last node";
  // The count is looked up anew on a call: once the table is gone, spline 1, valid a moment ago,
  // is refused.
  CM_StandInSetSplineTable(0, nullptr);
  EXPECT_EQ(BuiltinCall(GET_SPLINE_COUNT).intValue, 0);
  EXPECT_TRUE(BuiltinCall(GET_SPLINE_NODE_COUNT, {I(1)}).scriptError);
}

// ======== strings ========

TEST_F(PureBuiltins, SubStrings) {
  // The end is exclusive: 2 to 4 of abcdef is cd. An end before the start or a start past the text
  // gives an empty string, and an end past the text stops at its last character.
  struct Case {
    std::vector<A> args;
    const char* expected;
  } cases[] = {
      {{S("abcdef"), I(2)}, "cdef"},   {{S("abcdef"), I(2), I(4)}, "cd"}, {{S("abcdef"), I(4), I(2)}, ""},
      {{S("abcdef"), I(0)}, "abcdef"}, {{S("abcdef"), I(6)}, ""},         {{S("abcdef"), I(100)}, ""},
      {{S("abcdef"), I(3), I(100)}, "def"}, {{S(""), I(0)}, ""},
  };
  for (const Case& c : cases) {
    const BuiltinResult r = BuiltinCall(GET_SUB_STR, c.args);
    ASSERT_FALSE(r.scriptError) << c.expected;
    EXPECT_EQ(r.type, VAR_STRING);
    EXPECT_EQ(r.text, c.expected);
  }
  EXPECT_TRUE(BuiltinCall(GET_SUB_STR, {S("abcdef"), I(-1)}).scriptError) << "a negative start";

  // 1023 characters fit, 1024 do not.
  const std::string text(2000, 'x');
  EXPECT_EQ(BuiltinCall(GET_SUB_STR, {S(text.c_str()), I(0), I(1023)}).text.size(), 1023u);
  EXPECT_TRUE(BuiltinCall(GET_SUB_STR, {S(text.c_str()), I(0), I(1024)}).scriptError);
  // Without an end the whole rest counts, here 2000 characters. The result is refused and not cut
  // short.
  EXPECT_TRUE(BuiltinCall(GET_SUB_STR, {S(text.c_str()), I(0)}).scriptError);
  // The limit applies to the piece and not to the text: 2000 - 977 = 1023 characters just fit.
  EXPECT_EQ(BuiltinCall(GET_SUB_STR, {S(text.c_str()), I(977)}).text.size(), 1023u);
}

TEST_F(PureBuiltins, TextTests) {
  EXPECT_EQ(BuiltinCall(IS_SUB_STR, {S("abcdef"), S("cd")}).intValue, 1);
  EXPECT_EQ(BuiltinCall(IS_SUB_STR, {S("abcdef"), S("CD")}).intValue, 0);
  EXPECT_EQ(BuiltinCall(STR_ENDS_WITH, {S("abc"), S("")}).intValue, 1);
  // An ending longer than the text must be answered before the two are lined up from the back,
  // since that would start ahead of the text.
  EXPECT_EQ(BuiltinCall(STR_ENDS_WITH, {S("abc"), S("abcd")}).intValue, 0);
  EXPECT_EQ(BuiltinCall(STR_ENDS_WITH, {S("abc"), S("bc")}).intValue, 1);
  EXPECT_EQ(BuiltinCall(STR_ENDS_WITH, {S("abc"), S("ab")}).intValue, 0);
  EXPECT_EQ(BuiltinCall(STR_ICMP, {S("ABC"), S("abc")}).intValue, 0);
  // In raw character codes a (97) comes after B (66), so -1 shows that case is dropped for the
  // order as well as for equality. Results are -1, 0 or 1 and not the difference of the codes.
  EXPECT_EQ(BuiltinCall(STR_ICMP, {S("a"), S("B")}).intValue, -1);
  EXPECT_EQ(BuiltinCall(STR_ICMP, {S("b"), S("A")}).intValue, 1);
  EXPECT_EQ(BuiltinCall(STR_ICMP, {A::IString("ABC"), A::IString("abc")}).intValue, 0);
  EXPECT_TRUE(BuiltinCall(STR_ICMP, {I(1), S("1")}).scriptError);
  EXPECT_TRUE(BuiltinCall(STR_ICMP, {S("a"), A::IString("a")}).scriptError) << "the type of a decides";
}

TEST_F(PureBuiltins, ToLower) {
  EXPECT_EQ(BuiltinCall(TO_LOWER, {S("ABC def")}).text, "abc def");
  EXPECT_EQ(BuiltinCall(TO_LOWER, {S("already")}).text, "already");
  EXPECT_EQ(BuiltinCall(TO_LOWER, {S("")}).text, "");
  // The long text is already in lower case, so it is its length that is refused, even with nothing
  // to change.
  const std::string fits(1023, 'A'), tooLong(1024, 'a');
  EXPECT_EQ(BuiltinCall(TO_LOWER, {S(fits.c_str())}).text, std::string(1023, 'a'));
  EXPECT_TRUE(BuiltinCall(TO_LOWER, {S(tooLong.c_str())}).scriptError);
}

TEST_F(PureBuiltins, StrTok) {
  // Runs of separators count as one, and those at the ends add no empty tokens, so five commas
  // leave two tokens.
  const BuiltinResult r = BuiltinCall(STR_TOK, {S(",,a,,b,"), S(",")});
  ASSERT_EQ(r.elements.size(), 2u);
  EXPECT_EQ(r.at("0").text, "a");
  EXPECT_EQ(r.at("1").text, "b");
  // The second argument is a set of characters and not one separator string: a blank or a
  // semicolon splits on its own.
  const BuiltinResult words = BuiltinCall(STR_TOK, {S("one two;three"), S(" ;")});
  ASSERT_EQ(words.elements.size(), 3u);
  EXPECT_EQ(words.at("2").text, "three");
  EXPECT_TRUE(BuiltinCall(STR_TOK, {S(""), S(",")}).elements.empty());
  // With no separators the whole text is a single token.
  EXPECT_EQ(BuiltinCall(STR_TOK, {S("abc"), S("")}).at("0").text, "abc");
  // The limit is per token: the text is 1025 characters long, but its longest token has 1023.
  const std::string fits = std::string(1023, 'x') + "," + "y";
  EXPECT_EQ(BuiltinCall(STR_TOK, {S(fits.c_str()), S(",")}).elements.size(), 2u);
  // The short token comes first, so the error strikes when the result array already holds an
  // element. The heap check in TearDown then shows whether that array was given back.
  const std::string tooLong = "y," + std::string(1024, 'x');
  EXPECT_TRUE(BuiltinCall(STR_TOK, {S(tooLong.c_str()), S(",")}).scriptError);
}

TEST_F(PureBuiltins, GetAnimNameWantsAnAnimation) {
  // A string that might name an animation is refused just like a missing argument.
  EXPECT_TRUE(BuiltinCall(GET_ANIM_NAME, {S("anim")}).scriptError);
  EXPECT_TRUE(BuiltinCall(GET_ANIM_NAME).scriptError);
}

// ======== string tables ========

// Tables the asset hooks find: "sp/test.csv" (rows with the value x in rows
// 2 and 5) and "sp/sections.csv" (two sections); every other name finds the
// empty default.
class TableBuiltins : public PureBuiltins {
 protected:
  // Owns the cells that its StringTable points to, so the two have to live and stay in place
  // together.
  struct Table {
    std::vector<StringTableCell> cells;
    StringTable table{};
    // Fills the cells row by row; the row count is the number of texts divided by the columns. It
    // is meant to run once per table, as a second call would append to the old cells. The texts
    // are kept as pointers, so they must outlive the table, as the literals used here do.
    void build(const char* name, int32_t columns, std::vector<const char*> texts) {
      // The hash is stored beside the text, and a null text gets the hash of the empty string. A
      // cell with a wrong hash could be missed by a search that compares hashes.
      for (const char* t : texts) cells.push_back({t, StringTable_HashString(t ? t : ""), {}});
      // The address of the cells is taken after the last push_back, because growing the vector can
      // move them.
      table = {name, columns, int32_t(texts.size()) / columns, cells.data()};
    }
  };
  // A static inside the function, because the asset hooks are plain function pointers without
  // access to the fixture. It lives on across tests.
  static Table& test() {
    static Table t;
    return t;
  }
  static Table& sections() {
    static Table t;
    return t;
  }
  static Table& fallback() {
    static Table t;
    return t;
  }
  // An unknown name gets the fallback table and not null, so a caller cannot tell a missing table
  // from the pointer alone and has to ask isDefault.
  static const StringTable* find(const char* name) {
    if (!std::strcmp(name, "sp/test.csv")) return &test().table;
    if (!std::strcmp(name, "sp/sections.csv")) return &sections().table;
    return &fallback().table;
  }
  // Compares addresses, so a real table that happened to be empty would not pass for the default.
  static bool isDefault(const char* name) { return find(name) == &fallback().table; }

  void SetUp() override {
    PureBuiltins::SetUp();
    // The tables outlive a single test, so they are built by the first one to get here; without
    // this check the cells would be appended again.
    if (test().cells.empty()) {
      test().build("sp/test.csv", 2, {"name", "value", "a", "1", "x", "2", "b", "3", "c", "4", "x", "5"});
      sections().build("sp/sections.csv", 2,
                       {"sec_one", "", "k1", "v1", "k2", "v2", "grp_two", "", "k1", "w1", "k3", "w3"});
      // No texts and one column give 0 / 1 = 0 rows; the column count must not be 0, since build
      // divides by it.
      fallback().build("default", 1, {});
    }
    // The changed hooks start as a copy, so those not set here keep working, and the originals are
    // kept for TearDown.
    saved_ = Com_GetAssetHooks();
    ComAssetHooks hooks = saved_;
    hooks.findStringTable = find;
    hooks.isStringTableDefault = isDefault;
    Com_SetAssetHooks(hooks);
  }
  void TearDown() override {
    // The hooks are global, so without this later tests would find these tables.
    Com_SetAssetHooks(saved_);
    PureBuiltins::TearDown();
  }
  ComAssetHooks saved_{};
};

TEST_F(TableBuiltins, Lookups) {
  // The arguments are the table, the column to search, the value and the column to return. Rows 2
  // and 5 both hold x; the search goes downward and stops at row 2.
  const BuiltinResult first = BuiltinCall(TABLE_LOOKUP, {S("sp/test.csv"), I(0), S("x"), I(1)});
  EXPECT_EQ(first.type, VAR_STRING);
  EXPECT_EQ(first.text, "2") << "the first matching row";
  EXPECT_EQ(BuiltinCall(TABLE_LOOKUP, {S("sp/test.csv"), I(0), S("X"), I(1)}).text, "2") << "case ignored";
  // No match in a table that exists gives an empty string, while a missing table below gives
  // undefined, so a script can tell the two apart.
  EXPECT_EQ(BuiltinCall(TABLE_LOOKUP, {S("sp/test.csv"), I(0), S("zz"), I(1)}).text, "");
  EXPECT_EQ(BuiltinCall(TABLE_LOOKUP, {S("sp/test.csv"), I(0), S("x"), I(7)}).text, "") << "no such result column";
  const BuiltinResult missing = BuiltinCall(TABLE_LOOKUP, {S("sp/none.csv"), I(0), S("x"), I(1)});
  EXPECT_FALSE(missing.scriptError);
  EXPECT_EQ(missing.type, VAR_UNDEFINED);
  EXPECT_TRUE(BuiltinCall(TABLE_LOOKUP, {S("sp/test.csv"), I(0), S("x")}).scriptError);

  const BuiltinResult localized = BuiltinCall(TABLE_LOOKUP_ISTRING, {S("sp/test.csv"), I(0), S("b"), I(1)});
  EXPECT_EQ(localized.type, VAR_ISTRING);
  EXPECT_EQ(localized.text, "3");

  // Rows 3 to 6 skip the first x and reach row 5. The end row is exclusive: the next call, 0 to 2,
  // does not find the x in row 2.
  EXPECT_EQ(BuiltinCall(TABLE_LOOKUP_IN_RANGE, {S("sp/test.csv"), I(0), S("x"), I(1), I(3), I(6)}).text, "5");
  EXPECT_EQ(BuiltinCall(TABLE_LOOKUP_IN_RANGE, {S("sp/test.csv"), I(0), S("x"), I(1), I(0), I(2)}).text, "");
  EXPECT_EQ(BuiltinCall(TABLE_LOOKUP_IN_RANGE, {S("sp/none.csv"), I(0), S("x"), I(1), I(0), I(6)}).type,
            VAR_UNDEFINED);
}

TEST_F(TableBuiltins, RowNumbers) {
  // This search runs upward from the start row to row 0, opposite to TableLookup. From row 4 it
  // therefore finds row 2, and from row 1 it finds nothing.
  struct Case {
    std::vector<A> args;
    int32_t expected;
  } cases[] = {
      {{S("sp/test.csv"), I(0), S("x")}, 5},          // from the last row backwards
      {{S("sp/test.csv"), I(0), S("x"), I(4)}, 2},    // from the start row down
      {{S("sp/test.csv"), I(0), S("x"), I(5)}, 5},
      {{S("sp/test.csv"), I(0), S("x"), I(-1)}, 5},   // a negative start: from the last row
      {{S("sp/test.csv"), I(0), S("x"), I(1)}, -1},
      {{S("sp/test.csv"), I(0), S("zz")}, -1},
      {{S("sp/none.csv"), I(0), S("x")}, -1},         // the default is searched
  };
  for (const Case& c : cases) {
    // A missing table is not undefined here: the default has no rows, so its search ends with -1,
    // the same as for a value that is not there.
    const BuiltinResult r = BuiltinCall(TABLE_LOOKUP_ROW_NUM, c.args);
    ASSERT_FALSE(r.scriptError);
    EXPECT_EQ(r.intValue, c.expected);
  }
  EXPECT_TRUE(BuiltinCall(TABLE_LOOKUP_ROW_NUM, {S("sp/test.csv"), I(0)}).scriptError);
  EXPECT_TRUE(BuiltinCall(TABLE_LOOKUP_ROW_NUM, {S("sp/test.csv"), I(0), S("x"), I(1), I(2)}).scriptError);
}

TEST_F(TableBuiltins, Sections) {
  // The last argument lists the prefixes, split by semicolons, that mark a row as the head of a
  // section. The result is the head's row and the row after the section's last: grp_two starts at
  // 3 and the table has 6 rows.
  const BuiltinResult last = BuiltinCall(TABLE_GET_SECTION_ROWS, {S("sp/sections.csv"), S("grp_two"), S("sec_;grp_")});
  ASSERT_EQ(last.elements.size(), 2u);
  EXPECT_EQ(last.at("0").intValue, 3);
  EXPECT_EQ(last.at("1").intValue, 6) << "the last section ends at the row count";
  const BuiltinResult first = BuiltinCall(TABLE_GET_SECTION_ROWS, {S("sp/sections.csv"), S("sec_one"), S("sec_;grp_")});
  EXPECT_EQ(first.at("0").intValue, 0);
  // sec_one ends at row 3, where grp_two begins. That row counts as a head because its prefix grp_
  // is in the list.
  EXPECT_EQ(first.at("1").intValue, 3);
  // An unknown section gives an empty string and not an array, so a script has to test the result
  // before it reads keys from it.
  const BuiltinResult unknown = BuiltinCall(TABLE_GET_SECTION_ROWS, {S("sp/sections.csv"), S("sec_x"), S("sec_")});
  EXPECT_EQ(unknown.type, VAR_STRING);
  EXPECT_EQ(unknown.text, "");
  EXPECT_EQ(BuiltinCall(TABLE_GET_SECTION_ROWS, {S("sp/none.csv"), S("sec_one"), S("sec_")}).type, VAR_UNDEFINED);

  // Looks up a key in column 0 within one section and returns column 1. The key k1 stands in both
  // sections with different values, so the answer shows which rows were searched.
  const auto inSection = [](const char* key, const char* section) {
    return BuiltinCall(TABLE_LOOKUP_IN_SECTION,
                       {S("sp/sections.csv"), I(0), S(key), I(1), S(section), S("sec_;grp_")});
  };
  EXPECT_EQ(inSection("k1", "sec_one").text, "v1");
  EXPECT_EQ(inSection("k1", "grp_two").text, "w1");
  EXPECT_EQ(inSection("k3", "sec_one").text, "") << "a row of another section";
  EXPECT_EQ(inSection("k1", "sec_none").text, "");
  // Without the list of prefixes the end of the section cannot be known, so the call is refused.
  EXPECT_TRUE(BuiltinCall(TABLE_LOOKUP_IN_SECTION, {S("sp/sections.csv"), I(0), S("k1"), I(1), S("sec_one")})
                  .scriptError);
}

}  // namespace
