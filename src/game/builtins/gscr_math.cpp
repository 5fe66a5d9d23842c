// Math, geometry, type-test, conversion and array builtins: pure functions
// of their arguments.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "bgame/bg_entity_state.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_noise.h"
#include "core/math/math_types.h"
#include "core/math/math_vector.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "renderer/r_public.h"
#include "script/scr_const_strings.h"

using gscr::fail;

namespace {

// The inverse trigonometric builtins work in double radians and narrow to float only here, after
// the scaling to degrees.
void pushDegrees(double radians) { Scr_AddFloat(float(radians * RAD2DEG)); }

float clampUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Two vectors from arguments 0 and 1.
void twoPoints(float* a, float* b) {
  Scr_GetVector(0, a);
  Scr_GetVector(1, b);
}

// Parameter of p's projection onto the line through a and b; false (after
// the script error) when a = b leaves no line.
bool lineParam(const float* a, const float* b, const float* p, float* dir, float* t) {
  // Leaves b - a in dir for the caller, who needs it to turn t back into a point. With a =
  // (0,0,0), b = (10,0,0) and p = (5,3,0), the dot product is 50 and lengthSq 100, so t = 0.5. t
  // is not clamped: below 0 or above 1 it lies beyond a or b.
  Vec3Sub(b, a, dir);
  const float lengthSq = Vec3LengthSq(dir);
  if (lengthSq == 0.0f) return fail("the line's two points must differ");
  float rel[3];
  Vec3Sub(p, a, rel);
  *t = Vec3Dot(rel, dir) / lengthSq;
  return true;
}

// A number argument of the lookup's points: integers and floats.
bool numberValue(ScrValueType type, const ScrValuePayload& u, float* out) {
  // out is written only on success, and any other type, numeric strings included, is refused
  // without raising an error; the message is left to the lookup.
  if (type == VAR_FLOAT) *out = u.floatValue;
  else if (type == VAR_INTEGER) *out = float(u.intValue);
  else return false;
  return true;
}

// A point of PiecewiseLinearLookup: a vector's x and y, or an array of
// exactly two numbers (key, value).
bool lookupPoint(ScrValueType type, const ScrValuePayload& u, float* key, float* value) {
  if (type == VAR_VECTOR) {
    *key = u.vectorValue[0];
    *value = u.vectorValue[1];
    return true;
  }
  if (type != VAR_POINTER || Scr_GetObjectType(u.pointerValue) != VAR_ARRAY) return false;
  const uint32_t pair = u.pointerValue;
  // This size check also keeps numbers[n++] below within its two slots. The first element visited
  // is the key, the second the value.
  if (Scr_GetArraySize(pair) != 2) return false;
  float numbers[2];
  int32_t n = 0;
  const bool ok = gscr::forEachElement(pair, [&](ScrValueType t, const ScrValuePayload& e) {
    return numberValue(t, e, &numbers[n++]);
  });
  if (!ok) return false;
  *key = numbers[0];
  *value = numbers[1];
  return true;
}

// Integers of a float: toward zero, saturating at the integer range and 0
// for a NaN (the conversion of such values is undefined).
int32_t truncateToInt(float f) {
  if (std::isnan(f)) return 0;
  // 2147483648 is 2 to the 31st, which a float holds exactly, while INT32_MAX is not representable
  // as one. Testing against the power of two keeps the cast at the end within range; 3.9 gives 3
  // and -3.9 gives -3.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}

// ---- SortByDistance scratch: one record per element read ----
struct SortRecord {
  float position[3];
  uint32_t object;
  float distanceSq;
};
// Shared by every SortByDistance call, so only the first count records of the call in progress
// mean anything and nothing may rely on them afterwards. The builtin checks the array's size
// against this capacity before it writes.
SortRecord sortScratch[GSCR_SORT_BY_DISTANCE_MAX];

}  // namespace

// ======== trigonometry ========

void GScr_Sin(ScrEntRef, uint32_t) { Scr_AddFloat(std::sin(Scr_GetFloat(0) * DEG2RAD)); }
void GScr_Cos(ScrEntRef, uint32_t) { Scr_AddFloat(std::cos(Scr_GetFloat(0) * DEG2RAD)); }

void GScr_Tan(ScrEntRef, uint32_t) {
  const float radians = Scr_GetFloat(0) * DEG2RAD;
  const float c = std::cos(radians);
  if (c == 0.0f) {
    fail("divide by 0");
    return;
  }
  Scr_AddFloat(std::sin(radians) / c);
}

void GScr_ASin(ScrEntRef, uint32_t) {
  const float v = Scr_GetFloat(0);
  // Written as a negated range test so that a NaN, which fails both comparisons, is refused too.
  if (!(v >= -1.0f && v <= 1.0f)) {
    fail(va("%g out of range", v));
    return;
  }
  pushDegrees(std::asin(v));
}

void GScr_ACos(ScrEntRef, uint32_t) {
  const float v = Scr_GetFloat(0);
  if (!(v >= -1.0f && v <= 1.0f)) {
    fail(va("%g out of range", v));
    return;
  }
  pushDegrees(std::acos(v));
}

void GScr_ATan(ScrEntRef, uint32_t) { pushDegrees(std::atan(Scr_GetFloat(0))); }

// The arguments are y, then x. The signs of both choose the quadrant, so (1, -1) gives 135 degrees
// where the plain arctangent of the ratio would give -45.
void GScr_ATan2(ScrEntRef, uint32_t) {
  const float y = Scr_GetFloat(0);
  const float x = Scr_GetFloat(1);
  pushDegrees(std::atan2(y, x));
}

// ======== rounding, limits, powers ========

void GScr_Abs(ScrEntRef, uint32_t) { Scr_AddFloat(std::fabs(Scr_GetFloat(0))); }

void GScr_Min(ScrEntRef, uint32_t) {
  const float a = Scr_GetFloat(0);
  const float b = Scr_GetFloat(1);
  // When the comparison is false, as for equal values or a NaN on either side, the second argument
  // is returned; GScr_Max returns the first in those cases.
  Scr_AddFloat(a < b ? a : b);
}

void GScr_Max(ScrEntRef, uint32_t) {
  const float a = Scr_GetFloat(0);
  const float b = Scr_GetFloat(1);
  Scr_AddFloat(a < b ? b : a);
}

void GScr_Floor(ScrEntRef, uint32_t) { Scr_AddFloat(std::floor(Scr_GetFloat(0))); }
void GScr_Ceil(ScrEntRef, uint32_t) { Scr_AddFloat(std::ceil(Scr_GetFloat(0))); }
void GScr_Exp(ScrEntRef, uint32_t) { Scr_AddFloat(std::exp(Scr_GetFloat(0))); }
void GScr_Log(ScrEntRef, uint32_t) { Scr_AddFloat(std::log(Scr_GetFloat(0))); }

void GScr_Pow(ScrEntRef, uint32_t) {
  const float base = Scr_GetFloat(0);
  const float exponent = Scr_GetFloat(1);
  Scr_AddFloat(std::pow(base, exponent));
}

// A negative argument yields a NaN, not a script error.
void GScr_Sqrt(ScrEntRef, uint32_t) { Scr_AddFloat(std::sqrt(Scr_GetFloat(0))); }

void GScr_Squared(ScrEntRef, uint32_t) {
  const float v = Scr_GetFloat(0);
  Scr_AddFloat(v * v);
}

void GScr_Clamp(ScrEntRef, uint32_t) {
  const float value = Scr_GetFloat(0);
  const float lo = Scr_GetFloat(1);
  const float hi = Scr_GetFloat(2);
  // The lower bound is tested first, so it wins when the bounds are crossed: value 5 with lo 10
  // and hi 0 gives 10.
  Scr_AddFloat(lo >= value ? lo : (value >= hi ? hi : value));
}

void GScr_AngleClamp360(ScrEntRef, uint32_t) {
  float a = Scr_GetFloat(0) / 360.0f;
  // Dropping whole turns with floor also brings negative angles up: -30 / 360 is about -0.083, its
  // floor is -1, and the remaining 0.917 of a turn is 330.
  a = (a - std::floor(a)) * 360.0f;
  // For a tiny negative angle the subtraction above can round to a full 1, which gives 360; this
  // folds it to 0 so the result stays below 360.
  Scr_AddFloat(a - 360.0f >= 0.0f ? a - 360.0f : a);
}

void GScr_AngleClamp180(ScrEntRef, uint32_t) {
  const float a = Scr_GetFloat(0) / 360.0f;
  // Rounds to the nearest whole turn and removes it: 190 / 360 is about 0.528, the floor of 1.028
  // is 1, and -0.472 of a turn is -170. Exactly 180 comes out as -180.
  Scr_AddFloat((a - std::floor(a + 0.5f)) * 360.0f);
}

// ======== distances and segments ========

void GScr_Distance(ScrEntRef, uint32_t) {
  float a[3], b[3];
  twoPoints(a, b);
  Scr_AddFloat(Vec3Distance(a, b));
}

void GScr_Distance2D(ScrEntRef, uint32_t) {
  float a[3], b[3];
  twoPoints(a, b);
  // Uses x and y only; a difference in height does not count.
  Scr_AddFloat(Vec2Distance(a, b));
}

void GScr_DistanceSquared(ScrEntRef, uint32_t) {
  float a[3], b[3];
  twoPoints(a, b);
  // Skips the square root, so scripts must compare the result with a squared limit: a range of 100
  // is 10000 here.
  Scr_AddFloat(Vec3DistanceSq(a, b));
}

void GScr_Distance2DSquared(ScrEntRef, uint32_t) {
  float a[3], b[3];
  twoPoints(a, b);
  Scr_AddFloat(Vec2DistanceSq(a, b));
}

// The line is endless: t is used unclamped, so the nearest point may lie outside a and b. For a =
// (0,0,0), b = (10,0,0) and p = (5,3,0) the result is (0,3,0), pointing from the line to p. Equal
// line points raise the error in lineParam and push no result.
void GScr_VectorFromLineToPoint(ScrEntRef, uint32_t) {
  float a[3], b[3], p[3], dir[3], t;
  Scr_GetVector(0, a);
  Scr_GetVector(1, b);
  Scr_GetVector(2, p);
  if (!lineParam(a, b, p, dir, &t)) return;
  float nearest[3], out[3];
  Vec3Mad(a, t, dir, nearest);
  Vec3Sub(p, nearest, out);
  Scr_AddVector(out);
}

void GScr_PointOnSegmentNearestToPoint(ScrEntRef, uint32_t) {
  float a[3], b[3], p[3], dir[3], t;
  Scr_GetVector(0, a);
  Scr_GetVector(1, b);
  Scr_GetVector(2, p);
  if (!lineParam(a, b, p, dir, &t)) return;
  float out[3];
  // Clamping t is what confines the answer to the segment. For a segment from (0,0,0) to (10,0,0)
  // and the point (15,3,0), t is 1.5, becomes 1, and the result is the end point (10,0,0).
  Vec3Mad(a, clampUnit(t), dir, out);
  Scr_AddVector(out);
}

// Returns an array of two fractions, s along the first segment and t along the second, where the
// segments come closest. For (0,0,0)-(10,0,0) and (4,5,0)-(4,-5,0): a = e = 100, b = 0, c = -40, f
// = 50, so s = 4000 / 10000 = 0.4 and t = 50 / 100 = 0.5, both meaning the point (4,0,0).
void GScr_SegmentsClosestParams(ScrEntRef, uint32_t) {
  float p1[3], q1[3], p2[3], q2[3];
  Scr_GetVector(0, p1);
  Scr_GetVector(1, q1);
  Scr_GetVector(2, p2);
  Scr_GetVector(3, q2);
  float d1[3], d2[3], r[3];
  Vec3Sub(q1, p1, d1);
  Vec3Sub(q2, p2, d2);
  Vec3Sub(p1, p2, r);
  const float a = Vec3Dot(d1, d1);
  const float e = Vec3Dot(d2, d2);
  const float f = Vec3Dot(d2, r);
  float s = 0.0f, t = 0.0f;
  // Degenerate segments are points: their parameter stays 0.
  if (a > 0.0f || e > 0.0f) {
    // A zero squared length means that segment is a point. These branches leave its parameter at
    // 0, project the point onto the other segment, and avoid dividing by zero.
    if (a == 0.0f) {
      t = clampUnit(f / e);
    } else {
      const float c = Vec3Dot(d1, r);
      if (e == 0.0f) {
        s = clampUnit(-c / a);
      } else {
        const float b = Vec3Dot(d1, d2);
        const float denom = a * e - b * b;
        // Parallel segments: any s works; take 0 and fit t to it.
        s = denom != 0.0f ? clampUnit((b * f - c * e) / denom) : 0.0f;
        // The t that best fits the chosen s, with the second segment taken as an endless line; it
        // may therefore fall outside 0 to 1.
        t = (b * s + f) / e;
        // Once t is moved to an end of the second segment, the earlier s no longer fits it. s is
        // therefore solved again for that end point and clamped: -c / a for the start, (b - c) / a
        // for the far end.
        if (t < 0.0f) {
          t = 0.0f;
          s = clampUnit(-c / a);
        } else if (t > 1.0f) {
          t = 1.0f;
          s = clampUnit((b - c) / a);
        }
      }
    }
  }
  Scr_MakeArray();
  gscr::appendFloat(s);
  gscr::appendFloat(t);
}

// Walks the points in the array's iteration order and stops at the first key above x. With (0,0)
// and (10,100), x = 4 gives 0 + 4 * 100 / 10 = 40. Below the first key the first value is
// returned, and from the last key on the last value. Points after the stopping one are not
// checked.
void GScr_PiecewiseLinearLookup(ScrEntRef, uint32_t) {
  const float x = Scr_GetFloat(0);
  const uint32_t points = gscr::arrayArg(1, "PiecewiseLinearLookup: the points must be an array");
  if (!points) return;
  if (Scr_GetArraySize(points) == 0) {
    fail("PiecewiseLinearLookup: the array of points is empty");
    return;
  }
  bool first = true, found = false, broken = false;
  float prevKey = 0.0f, prevValue = 0.0f, result = 0.0f;
  gscr::forEachElement(points, [&](ScrValueType type, const ScrValuePayload& u) {
    float key, value;
    if (!lookupPoint(type, u, &key, &value)) {
      // fail returns false, so broken becomes true. The flag is needed because returning false
      // from the visitor also marks a normal early finish.
      broken = !fail("PiecewiseLinearLookup: each point must be a vector or an array of two numbers");
      return false;
    }
    if (first) {
      first = false;
      if (key > x) {
        result = value;
        found = true;
        return false;
      }
    } else {
      // Equal keys are allowed and make a step: with (10,1) followed by (10,5), x = 10 passes both
      // and continues from 5.
      if (key < prevKey) {
        broken = !fail("PiecewiseLinearLookup: the keys must not decrease");
        return false;
      }
      if (key > x) {
        // The divisor cannot be zero: the walk got past prevKey only because it was not above x,
        // and key is above x.
        result = prevValue + (x - prevKey) * (value - prevValue) / (key - prevKey);
        found = true;
        return false;
      }
    }
    prevKey = key;
    prevValue = value;
    return true;
  });
  if (broken) return;
  Scr_AddFloat(found ? result : prevValue);
}

void GScr_FractalNoise2D(ScrEntRef, uint32_t) {
  const float x = Scr_GetFloat(0);
  const float y = Scr_GetFloat(1);
  const int32_t octaves = Scr_GetInt(2);
  const float frequencyFactor = Scr_GetFloat(3);
  const float amplitudeFactor = Scr_GetFloat(4);
  // Fewer than one octave gives 0 without calling the noise function.
  Scr_AddFloat(octaves < 1 ? 0.0f : PerlinFbm2D(x, y, octaves, frequencyFactor, amplitudeFactor));
}

// ======== types and conversions ========

void GScr_IsDefined(ScrEntRef, uint32_t) {
  const ScrValueType type = Scr_GetType(0);
  if (type == VAR_POINTER) {
    const ScrValueType objectType = Scr_GetPointerType(0);
    // A pointer can outlive what it refers to, so the object's own type decides. Removed entities
    // and types from VAR_DEAD_THREAD upward count as undefined; the test depends on the order of
    // the type values.
    Scr_AddInt(objectType < VAR_DEAD_THREAD && objectType != VAR_DEAD_ENTITY);
    return;
  }
  Scr_AddInt(type != VAR_UNDEFINED);
}

// A localized string has its own type, VAR_ISTRING, and so answers 0.
void GScr_IsString(ScrEntRef, uint32_t) { Scr_AddInt(Scr_GetType(0) == VAR_STRING); }

void GScr_IsRemovedEntity(ScrEntRef, uint32_t) {
  const ScrValueType type = Scr_GetType(0);
  if (type == VAR_POINTER) {
    Scr_AddInt(Scr_GetPointerType(0) == VAR_DEAD_ENTITY);
    return;
  }
  Scr_AddInt(type != VAR_UNDEFINED);
}

// Answers 0 instead of raising an error for values that are not entities, so the types are checked
// before the entity reference is read.
void GScr_IsMissileEntity(ScrEntRef, uint32_t) {
  if (Scr_GetType(0) != VAR_POINTER || Scr_GetPointerType(0) != VAR_ENTITY) {
    Scr_AddInt(0);
    return;
  }
  const ScrEntRef ref = Scr_GetEntityRef(0);
  const uint32_t entnum = ref & 0xFFFF;
  // The reference packs a class in its high 16 bits and a number in the low 16. Only class 0 is
  // looked up as a game entity, since the number of another class must not be used as an index
  // here.
  const GameEntity* ent = (ref >> 16) == 0 ? G_GetEntity(entnum) : nullptr;
  Scr_AddInt(ent && ent->eType == ET_MISSILE);
}

void GScr_Int(ScrEntRef, uint32_t) {
  switch (Scr_GetType(0)) {
    case VAR_INTEGER: Scr_AddInt(Scr_GetInt(0)); return;
    case VAR_FLOAT: Scr_AddInt(truncateToInt(Scr_GetFloat(0))); return;
    case VAR_STRING: {
      // The leading decimal digits, saturating like the float form.
      const long long v = std::strtoll(Scr_GetString(0), nullptr, 10);
      // Text after the digits is ignored and text without leading digits gives 0: "42abc" is 42
      // and "abc" is 0. The value is read as 64 bits and then clamped, so "99999999999" becomes
      // 2147483647.
      Scr_AddInt(int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX)));
      return;
    }
    default: fail(va("cannot cast %s to int", Scr_GetTypeName(0))); return;
  }
}

void GScr_Float(ScrEntRef, uint32_t) {
  switch (Scr_GetType(0)) {
    case VAR_INTEGER:
    case VAR_FLOAT: Scr_AddFloat(Scr_GetFloat(0)); return;
    // Parses the leading number and ignores the rest: "2.5x" gives 2.5, and text with no number
    // gives 0.
    case VAR_STRING: Scr_AddFloat(std::strtof(Scr_GetString(0), nullptr)); return;
    default: fail(va("cannot cast %s to float", Scr_GetTypeName(0))); return;
  }
}

void GScr_AlwaysFalse(ScrEntRef, uint32_t) { Scr_AddInt(0); }

void GScr_Assert(ScrEntRef, uint32_t) {
  if (Scr_GetInt(0) == 0) fail("assert fail");
}

// ======== arrays ========

void GScr_GetArrayKeys(ScrEntRef, uint32_t) {
  const uint32_t array = gscr::arrayArg(0, "GetArrayKeys: the argument must be an array");
  if (!array) return;
  const uint32_t keys = Scr_GetArrayKeys(array);
  // The new keys object comes with a reference this function must give back. It is pushed as the
  // result first and released after, so it is not freed in between.
  Scr_AddObject(keys);
  Scr_RemoveRefToObject(keys);
}

void GScr_GetFirstArrayKey(ScrEntRef, uint32_t) {
  const uint32_t array = gscr::arrayArg(0, "GetFirstArrayKey: the argument must be an array");
  if (!array) return;
  const ScrValue key = Scr_GetFirstArrayKey(array);
  // An empty array has no first key: nothing is pushed, and there is no value to release.
  if (key.type == VAR_UNDEFINED) return;
  Scr_AddValue(key);
  Scr_RemoveRefToValue(key);
}

// Continues a walk begun with GetFirstArrayKey: the script passes the key it last received, and
// when no key follows nothing is pushed, which ends the walk.
void GScr_GetNextArrayKey(ScrEntRef, uint32_t) {
  const uint32_t array = gscr::arrayArg(0, "GetNextArrayKey: the first argument must be an array");
  if (!array) return;
  const ScrValue* given = Scr_GetArgumentAddress(1);
  if (!given) return;  // no key: the getter's script error
  const ScrValue key = Scr_GetNextArrayKey(array, *given);
  if (key.type == VAR_UNDEFINED) return;
  Scr_AddValue(key);
  Scr_RemoveRefToValue(key);
}

// Takes the array, an origin, an optional maximum distance and an optional flag that tolerates bad
// input; returns a new array ordered nearest first. Elements at equal distance may come out in any
// order, since std::sort is not stable.
void GScr_SortByDistance(ScrEntRef, uint32_t) {
  const uint32_t argCount = Scr_GetNumParam();
  bool limited = false;
  float maxDistanceSq = 0.0f;
  // An undefined third argument means no limit, which lets a script set the fourth without
  // choosing a distance. The limit is squared to compare with squared distances: 100 becomes
  // 10000.
  if (argCount > 2 && Scr_GetType(2) != VAR_UNDEFINED) {
    const float d = Scr_GetFloat(2);
    maxDistanceSq = d * d;
    limited = true;
  }
  const bool allowBad = argCount > 3 && Scr_GetInt(3) != 0;
  // With the flag set, an undefined array counts as empty; this must be settled before arrayArg,
  // which expects an array.
  if (allowBad && Scr_GetType(0) == VAR_UNDEFINED) {
    Scr_MakeArray();
    return;
  }
  const uint32_t array = gscr::arrayArg(0, "SortByDistance: the first argument must be an array");
  if (!array) return;
  float origin[3];
  Scr_GetVector(1, origin);
  const uint32_t size = Scr_GetArraySize(array);
  if (size > GSCR_SORT_BY_DISTANCE_MAX) {
    fail(va("SortByDistance: the array holds %u elements, more than %u", size, GSCR_SORT_BY_DISTANCE_MAX));
    return;
  }
  uint32_t count = 0;
  const bool ok = gscr::forEachElement(array, [&](ScrValueType type, const ScrValuePayload& u) {
    // count moves on only for a kept element, so the slot of a bad or too distant one is
    // overwritten by the next. count cannot pass the number of elements, which was checked against
    // the capacity above.
    SortRecord& r = sortScratch[count];
    if (type != VAR_POINTER || !Scr_GetFixedVectorField(u.pointerValue, r.position)) {
      // With the flag, a bad element is skipped and the walk goes on; without it, fail returns
      // false and stops the walk, and the function leaves before any reference is taken or result
      // pushed.
      return allowBad || fail("SortByDistance: an element has no origin");
    }
    r.object = u.pointerValue;
    r.distanceSq = Vec3DistanceSq(r.position, origin);
    if (!limited || r.distanceSq <= maxDistanceSq) ++count;
    return true;
  });
  if (!ok) return;
  std::sort(sortScratch, sortScratch + count,
            [](const SortRecord& a, const SortRecord& b) { return a.distanceSq < b.distanceSq; });
  // The first push releases the argument array, which may hold the last
  // references to its elements: hold them until they are in the result.
  for (uint32_t i = 0; i < count; ++i) Scr_AddRefToObject(sortScratch[i].object);
  Scr_MakeArray();
  for (uint32_t i = 0; i < count; ++i) {
    Scr_AddObject(sortScratch[i].object);
    Scr_AddArray();
    // Gives back the hold taken above once the element is in the result. Holds are counted per
    // record, so an object listed twice is taken and released twice.
    Scr_RemoveRefToObject(sortScratch[i].object);
  }
}

// ======== random numbers ========
// The game's generator: these are the only builtins that change state (the
// seed), so a refused call draws nothing.

void GScr_RandomInt(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: RandomInt( <max> )")) return;
  const int32_t max = Scr_GetInt(0);
  // Zero is refused along with negatives, because a range from 0 to max would be empty.
  if (max <= 0) {
    fail(va("RandomInt parm: %d ", max));
    return;
  }
  Scr_AddInt(G_RandomIntRange(0, max));
}

void GScr_RandomFloat(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: RandomFloat( <max> )")) return;
  Scr_AddFloat(G_RandomFloatRange(0.0f, Scr_GetFloat(0)));
}

void GScr_RandomIntRange(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: RandomIntRange( <min>, <max> )")) return;
  const int32_t min = Scr_GetInt(0);
  const int32_t max = Scr_GetInt(1);
  if (max <= min) {
    fail(va("RandomIntRange's second parameter must be greater than the first: %d, %d", min, max));
    return;
  }
  Scr_AddInt(G_RandomIntRange(min, max));
}

void GScr_RandomFloatRange(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: RandomFloatRange( <min>, <max> )")) return;
  const float min = Scr_GetFloat(0);
  const float max = Scr_GetFloat(1);
  // Negated so that a NaN bound is refused too; max <= min would let it through.
  if (!(min < max)) {
    fail(va("RandomFloatRange's second parameter must be greater than the first: %g, %g", min, max));
    return;
  }
  Scr_AddFloat(G_RandomFloatRange(min, max));
}

// ======== clock and frames ========

void GScr_GetTime(ScrEntRef, uint32_t) { Scr_AddInt(G_GetTime()); }

// Game frames, not renderer frames: the count is the level's (it runs on
// the server thread and goes into level saves with the level record).
void GScr_GetFrameNumber(ScrEntRef, uint32_t) { Scr_AddInt(G_GetLevel()->framenum); }

void GScr_GetFrameRateScale(ScrEntRef, uint32_t) { Scr_AddFloat(1.0f / R_GetFrameRate()); }

namespace {

// (a / 360 - floor(a / 360 + 0.5)) * 360: the angle in [-180, 180).
float wrap180(float angle) {
  const float a = angle / 360.0f;
  return (a - std::floor(a + 0.5f)) * 360.0f;
}

}  // namespace

// Sways the base angles over level time and returns an array with two named entries: the advanced
// yaw under result and the swayed angles under angles. Base angles, yaw, amplitude, period and
// wave length come in that order.
void GScr_GetBobbingAngles(ScrEntRef, uint32_t) {
  // The sway's shape: its roll against its pitch, and the roll's weight.
  constexpr float SIDE_SWAY = 0.3f;
  constexpr float ROLL_SCALE = 1.5f;
  float base[3];
  Scr_GetVector(0, base);
  const float yaw = Scr_GetFloat(1);
  const float amplitude = Scr_GetFloat(2);
  const float period = Scr_GetFloat(3);
  const float waveLength = Scr_GetFloat(4);

  // The given yaw advances by 18 / waveLength degrees per call, so a wave length of 9 adds 2
  // degrees. h is then the shortest turn from the base yaw to that heading, in radians for the
  // sine and cosine below.
  const float result = wrap180(yaw + 18.0f / waveLength);
  const float h = wrap180(result - base[1]) * DEG2RAD;
  // One full turn per period (seconds) of level time (ms).
  const float w = float(G_GetTime()) * 0.006283186f / period;
  // a and b trace an ellipse, b being 0.3 times as wide. With a period of 2 and a time of 500 ms,
  // w is a quarter turn: a is about 0 and b is 0.3 times the amplitude.
  const float a = amplitude * std::cos(w);
  const float b = std::sin(w) * SIDE_SWAY * amplitude;
  // Turns the pair (a, b) by h, so that the sway follows the wave's heading while being expressed
  // as pitch and roll about the base yaw.
  const float pitch = a * std::cos(h) - b * -std::sin(h);
  const float roll = (a * -std::sin(h) + b * std::cos(h)) * ROLL_SCALE;
  const float sway[3] = {pitch, base[1], roll};
  const float baseYaw[3] = {0.0f, base[1], 0.0f};

  Axis baseAxis, yawAxis, yawInverse, swayAxis, partial, combined;
  AnglesToAxis(base, baseAxis);
  AnglesToAxis(baseYaw, yawAxis);
  // The transpose of a pure rotation is its inverse. Both the base angles and the sway contain the
  // base yaw, so it is taken out of the base once before the two are multiplied; otherwise it
  // would count twice. A base with yaw alone thus yields exactly the sway angles, apart from
  // rounding.
  MatrixTranspose(yawAxis, yawInverse);
  AnglesToAxis(sway, swayAxis);
  MatrixMultiply(baseAxis, yawInverse, partial);
  MatrixMultiply(partial, swayAxis, combined);
  float angles[3];
  AxisToAngles(combined, angles);

  Scr_MakeArray();
  // Each value is pushed before the call that files it under its name, so every pair must stay
  // together and in this order.
  Scr_AddFloat(result);
  Scr_AddArrayStringIndexed(scr_const.result);
  Scr_AddVector(angles);
  Scr_AddArrayStringIndexed(scr_const.angles);
}

// Like IsMissileEntity, answers 0 for anything that is not a live game entity: other types,
// references of another class and entities that are not found.
void GScr_IsSentient(ScrEntRef, uint32_t) {
  if (Scr_GetType(0) != VAR_POINTER || Scr_GetPointerType(0) != VAR_ENTITY) {
    Scr_AddInt(0);
    return;
  }
  const ScrEntRef ref = Scr_GetEntityRef(0);
  const GameEntity* ent = (ref >> 16) == 0 ? G_GetEntity(ref & 0xFFFF) : nullptr;
  Scr_AddInt(ent && ent->sentient != nullptr);
}
