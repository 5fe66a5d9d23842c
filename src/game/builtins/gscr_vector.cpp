// Vector, angle, frame, trajectory and spline builtins: pure computations
// on their arguments (the spline family reads the collision map's table).
#include <cmath>

#include "collision/cm_public.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/math/math_types.h"
#include "core/math/math_vector.h"
#include "core/math/spline.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure.h"
#include "game/builtins/gscr_pure_local.h"
#include "script/scr_const_strings.h"

using gscr::fail;

namespace {

// How far above 1 rounding can take the dot product of two normalised
// quaternions.
constexpr double ANGLES_DELTA_ROUNDING = 1e-9;

// Shared by the four length builtins, which differ in the measure they pass. A three-float vector
// is read in each case, also for the 2D measures.
float vectorArgLength(float (*measure)(const float*)) {
  float v[3];
  Scr_GetVector(0, v);
  return measure(v);
}

// v divided by its length; a zero vector stays zero.
void normalizeOrZero(const float* in, float* out) {
  // The exact test for 0 guards the division below; without it a zero vector would turn into NaNs.
  const float length = Vec3Length(in);
  if (length == 0.0f) {
    Vec3Clear(out);
    return;
  }
  Vec3Scale(in, 1.0f / length, out);
}

// The frame (axis rows, origin row) of an origin and angles.
void frameOf(const float* origin, const float* angles, Mat43 out) {
  // AnglesToAxis fills the first three rows of the 4x3 matrix and the origin goes in row 3, the
  // layout the MatrixMultiply43 callers rely on when they read out[3] as a position.
  AnglesToAxis(angles, out);
  Vec3Copy(origin, out[3]);
}

// Takes two consecutive arguments, origin then angles, so a caller with several frames steps
// `first` by 2.
void frameArgs(uint32_t first, Mat43 out) {
  float origin[3], angles[3];
  Scr_GetVector(first, origin);
  Scr_GetVector(first + 1, angles);
  frameOf(origin, angles, out);
}

void axisArg(uint32_t index, Axis out) {
  float angles[3];
  Scr_GetVector(index, angles);
  AnglesToAxis(angles, out);
}

// Goes from axis rows back to angles. The rows are forward, left and up, so callers holding a
// right vector must negate it first.
void pushAxisAngles(const Axis axis) {
  float angles[3];
  AxisToAngles(axis, angles);
  Scr_AddVector(angles);
}

// The sum of an array of vectors and their count; 0 after a script error
// (not an array, empty, or an element that is no vector).
uint32_t sumOfVectors(const char* name, float* sum) {
  // The type is tested before the pointer type, as the second question makes sense for a pointer
  // value alone.
  if (Scr_GetType(0) != VAR_POINTER || Scr_GetPointerType(0) != VAR_ARRAY)
    return fail(va("%s: the argument must be an array of vectors", name));
  // The sum is cleared here, so callers may pass an uninitialised array. They must not use it when
  // 0 comes back.
  const uint32_t array = Scr_GetObject(0);
  Vec3Clear(sum);
  uint32_t count = 0;
  // The callback returns false at the first element that is no vector, after raising the error.
  // The partial count is then dropped in favour of 0.
  const bool ok = gscr::forEachElement(array, [&](ScrValueType type, const ScrValuePayload& u) {
    if (type != VAR_VECTOR) return fail(va("%s: every element must be a vector", name));
    Vec3Add(sum, u.vectorValue, sum);
    ++count;
    return true;
  });
  if (!ok) return 0;
  // An empty array is an error of its own, which also keeps AveragePoint from dividing by zero.
  if (count == 0) fail(va("%s: the array is empty", name));
  return count;
}

// The minimum launch speed from start to end under gravity g (positive).
float minimumSpeed(const float* start, const float* end, float g) {
  // Solves v² = g(h + sqrt(d² + h²)), with d the horizontal distance and h the rise. For d 100, h
  // 0 and g 800 the inner root is 160000, half of it is 80000, and the speed is about 282.8. A
  // target below the start makes h negative and the speed smaller.
  const float d = Vec2Distance(start, end);
  const float h = end[2] - start[2];
  const float twoGH = 2.0f * g * h;
  return std::sqrt((std::sqrt(4.0f * g * g * d * d + twoGH * twoGH) + twoGH) * 0.5f);
}

// The lower of the two angles that hit a point at distance d and height h, in degrees; a plus
// before the root would give the steeper one. For v 400, g 800, d 100 and h 0, vv is 160000, the
// root about 138564 and the angle about 15. The speed must be at least minimumSpeed for the point,
// or the root has a negative argument; at exactly that speed the root is 0 and the angle here 45.
float launchAngle(float v, float g, float d, float h) {
  const float vv = v * v;
  return std::atan((vv - std::sqrt(vv * vv - g * (2.0f * h * vv + g * d * d))) / (g * d)) * RAD2DEG;
}

// ---- splines ----

// The collision map owns the table; it is made current for each read so
// that a map change is always seen.
SplineTable currentSplines;

// Spline_SetTable gets a pointer, so the table copy has to live in a variable that outlasts the
// call. With no records, null is set instead. Run this before other Spline_ calls; splineArg does
// so for the builtins that take an id.
void refreshSplines() {
  const CM_SplineTable table = CM_GetSplineTable();
  currentSplines.count = table.count;
  currentSplines.splines = static_cast<const SplineRecord*>(table.splines);
  Spline_SetTable(currentSplines.splines ? &currentSplines : nullptr);
}

// Argument `index` as a spline id (1 to the count); 0 after a script error.
uint16_t splineArg(uint32_t index) {
  refreshSplines();
  // Ids start at 1, which leaves 0 free as the error result. The range test is done on the signed
  // 32-bit number, before narrowing, so that 65537 can't pass as id 1.
  const int32_t id = Scr_GetInt(index);
  if (id < 1 || id > int32_t(Spline_GetCount())) {
    fail(va("spline id %d is not between 1 and %d", id, int32_t(Spline_GetCount())));
    return 0;
  }
  return uint16_t(id);
}

// (id, node) arguments; false after a script error.
bool splineNodeArgs(uint32_t count, const char* usage, uint16_t* id, uint16_t* node) {
  // The order matters: the argument count, then the id, then the node, since the node's range
  // depends on the spline. On false, *node has not been written.
  if (!gscr::countIs(count, usage)) return false;
  *id = splineArg(0);
  if (!*id) return false;
  // Nodes count from 0, unlike spline ids: a spline of 5 nodes takes 0 to 4.
  const int32_t n = Scr_GetInt(1);
  const int32_t nodeCount = Spline_GetNodeCount(*id);
  if (n < 0 || n >= nodeCount) return fail(va("spline node %d is not between 0 and %d", n, nodeCount - 1));
  *node = uint16_t(n);
  return true;
}

// (id, node, t) arguments; false after a script error.
bool splineSegmentArgs(const char* usage, uint16_t* id, uint16_t* node, float* t) {
  // The count of 3 is passed down, so the number of arguments is checked once, before any of them
  // is read.
  if (!splineNodeArgs(3, usage, id, node)) return false;
  *t = Scr_GetFloat(2);
  // Negated so that NaN is refused as well. Both 0 and 1 are accepted.
  if (!(*t >= 0.0f && *t <= 1.0f)) return fail(va("spline parameter %g is not between 0 and 1", *t));
  return true;
}

// A corridor is two floats, but scripts receive it as a vector: the pair in x and y, with z set to
// 0.
void pushCorridor(const float* pair) {
  const float v[3] = {pair[0], pair[1], 0.0f};
  Scr_AddVector(v);
}

}  // namespace

// ======== lengths and products ========

void GScr_Length(ScrEntRef, uint32_t) { Scr_AddFloat(vectorArgLength(Vec3Length)); }
void GScr_Length2D(ScrEntRef, uint32_t) { Scr_AddFloat(vectorArgLength(Vec2Length)); }
void GScr_LengthSquared(ScrEntRef, uint32_t) { Scr_AddFloat(vectorArgLength(Vec3LengthSq)); }
void GScr_Length2DSquared(ScrEntRef, uint32_t) { Scr_AddFloat(vectorArgLength(Vec2LengthSq)); }

void GScr_Closer(ScrEntRef, uint32_t) {
  float ref[3], a[3], b[3];
  Scr_GetVector(0, ref);
  Scr_GetVector(1, a);
  Scr_GetVector(2, b);
  // Squared distances order the same way as distances and save two roots. The comparison is
  // strict, so equal distances give 0.
  Scr_AddInt(Vec3DistanceSq(a, ref) < Vec3DistanceSq(b, ref));
}

void GScr_VectorDot(ScrEntRef, uint32_t) {
  float a[3], b[3];
  Scr_GetVector(0, a);
  Scr_GetVector(1, b);
  Scr_AddFloat(Vec3Dot(a, b));
}

void GScr_VectorCross(ScrEntRef, uint32_t) {
  float a[3], b[3], out[3];
  Scr_GetVector(0, a);
  Scr_GetVector(1, b);
  // The order of the arguments matters: swapping them negates the result.
  Vec3Cross(a, b, out);
  Scr_AddVector(out);
}

// ======== directions and angles ========

void GScr_AxisVectorsToAngles(ScrEntRef, uint32_t) {
  // The three vectors become axis rows as given, without being normalised or made perpendicular
  // here.
  if (!gscr::countIs(3, "USAGE: AxisVectorsToAngles( <forward>, <right>, <up> )")) return;
  Axis axis;
  float right[3];
  Scr_GetVector(0, axis[0]);
  Scr_GetVector(1, right);
  Scr_GetVector(2, axis[2]);
  // The middle axis row points left, so the script's right vector is negated on the way in;
  // AnglesToAxisArray does the reverse on the way out.
  Vec3Negate(right, axis[1]);
  pushAxisAngles(axis);
}

void GScr_VectorNormalize(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: VectorNormalize( <vector> )")) return;
  float v[3], out[3];
  Scr_GetVector(0, v);
  normalizeOrZero(v, out);
  Scr_AddVector(out);
}

void GScr_VectorToAngles(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: VectorToAngles( <vector> )")) return;
  float v[3], angles[3];
  Scr_GetVector(0, v);
  VecToAngles(v, angles);
  // A direction says nothing about roll, so it is set to 0 whatever the conversion left there.
  angles[2] = 0.0f;
  Scr_AddVector(angles);
}

void GScr_VectorToYaw(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: VectorToYaw( <vector> )")) return;
  float v[3];
  Scr_GetVector(0, v);
  Scr_AddFloat(VecToYaw(v));
}

void GScr_VectorLerp(ScrEntRef, uint32_t) {
  if (!gscr::countIs(3, "USAGE: VectorLerp( <from>, <to>, <fraction> )")) return;
  float a[3], b[3], out[3];
  Scr_GetVector(0, a);
  Scr_GetVector(1, b);
  const float t = Scr_GetFloat(2);
  // The fraction is not clamped: from 10 to 20, 0.5 gives 15 and 1.5 extrapolates to 25.
  for (int i = 0; i < 3; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
  Scr_AddVector(out);
}

void GScr_AnglesToUp(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: AnglesToUp( <angles> )")) return;
  float angles[3], up[3];
  Scr_GetVector(0, angles);
  // AngleVectors is asked for one direction at a time; a null skips an output that is not needed.
  // AnglesToRight and AnglesToForward do the same with another slot filled.
  AngleVectors(angles, nullptr, nullptr, up);
  Scr_AddVector(up);
}

void GScr_AnglesToRight(ScrEntRef, uint32_t) {
  float angles[3], right[3];
  Scr_GetVector(0, angles);
  AngleVectors(angles, nullptr, right, nullptr);
  Scr_AddVector(right);
}

void GScr_AnglesToForward(ScrEntRef, uint32_t) {
  float angles[3], forward[3];
  Scr_GetVector(0, angles);
  AngleVectors(angles, forward, nullptr, nullptr);
  Scr_AddVector(forward);
}

void GScr_AnglesDelta(ScrEntRef, uint32_t) {
  float a[3], b[3], qa[4], qb[4];
  Scr_GetVector(0, a);
  Scr_GetVector(1, b);
  AnglesToQuat(a, qa);
  AnglesToQuat(b, qb);
  // The quaternions are unit only to within the polynomial sine's error,
  // which near a dot product of 1 the arc cosine magnifies into tenths of a
  // degree: normalise in double, and take a product above 1 by no more
  // than rounding as 1, so that equal angles give 0.
  double dot = 0, lengthA = 0, lengthB = 0;
  for (int i = 0; i < 4; ++i) {
    dot += double(qa[i]) * qb[i];
    lengthA += double(qa[i]) * qa[i];
    lengthB += double(qb[i]) * qb[i];
  }
  // The squared lengths are multiplied first, so one root normalises both quaternions at once.
  double d = dot / std::sqrt(lengthA * lengthB);
  if (d > 1.0 + ANGLES_DELTA_ROUNDING) {
    fail(va("AnglesDelta: quaternion dot product %g above 1", d));
    return;
  }
  if (d > 1.0) d = 1.0;
  Scr_AddFloat(float(std::acos(std::fabs(d)) * RAD2DEG));
}

void GScr_CombineAngles(ScrEntRef, uint32_t) {
  Axis a, b, out;
  axisArg(0, a);
  axisArg(1, b);
  // The second rotation is the left factor and the first the right one. Rotations do not commute
  // in general, so swapping the factors changes the result.
  MatrixMultiply(b, a, out);
  pushAxisAngles(out);
}

// Carries a frame along when its reference moves from the old frame to the new. Arguments come in
// pairs of origin and angles: new, old, then the frame itself. With zero angles, old at x 10, new
// at x 50 and the frame at x 12, the local offset is 2 and the result is x 52.
void GScr_TransformMove(ScrEntRef, uint32_t) {
  Mat43 newFrame, oldFrame, frame, oldInverse, local, out;
  frameArgs(0, newFrame);
  frameArgs(2, oldFrame);
  frameArgs(4, frame);
  // The orthogonal inverse is enough because the rows built from angles are perpendicular unit
  // vectors, with no scale to undo.
  MatrixInverseOrthogonal43(oldFrame, oldInverse);
  // First the frame is expressed relative to the old reference, then the next product places that
  // local frame in the new one.
  MatrixMultiply43(frame, oldInverse, local);
  MatrixMultiply43(local, newFrame, out);
  float angles[3];
  AxisToAngles(out, angles);
  Scr_MakeArray();
  // Each value is pushed before the call that files it under its key. The same pairing is used in
  // AnglesToAxisArray.
  Scr_AddVector(out[3]);
  Scr_AddArrayStringIndexed(scr_const.origin);
  Scr_AddVector(angles);
  Scr_AddArrayStringIndexed(scr_const.angles);
}

void GScr_RotateVector(ScrEntRef, uint32_t) {
  float v[3], out[3];
  Axis axis;
  Scr_GetVector(0, v);
  // The angles are argument 1; axisArg reads them and builds the rows in one step.
  axisArg(1, axis);
  MatrixTransformVector(v, axis, out);
  Scr_AddVector(out);
}

void GScr_RotatePointAroundDir(ScrEntRef, uint32_t) {
  float dir[3], point[3], out[3];
  Scr_GetVector(0, dir);
  Scr_GetVector(1, point);
  const float degrees = Scr_GetFloat(2);
  Axis m;
  // The script's angle is in degrees and the matrix builder takes radians. No pivot is given, so
  // the point turns about a line through the origin.
  MatrixFromAxisAngle(dir, degrees * DEG2RAD, m);
  for (int i = 0; i < 3; ++i) out[i] = Vec3Dot(point, m[i]);
  Scr_AddVector(out);
}

void GScr_AveragePoint(ScrEntRef, uint32_t) {
  float sum[3];
  // The name is passed so that errors raised in the shared helper tell which builtin was called.
  // On 0 nothing is pushed.
  const uint32_t count = sumOfVectors("AveragePoint", sum);
  if (!count) return;
  Vec3Scale(sum, 1.0f / float(count), sum);
  Scr_AddVector(sum);
}

void GScr_AverageNormal(ScrEntRef, uint32_t) {
  float sum[3], out[3];
  if (!sumOfVectors("AverageNormal", sum)) return;
  // Normalising makes the division by the count unnecessary. Vectors that cancel, such as (1,0,0)
  // and (-1,0,0), sum to zero and give the zero vector without an error.
  normalizeOrZero(sum, out);
  Scr_AddVector(out);
}

void GScr_AnglesToAxisArray(ScrEntRef, uint32_t) {
  Axis axis;
  axisArg(0, axis);
  float right[3];
  // Scripts expect right, the opposite of the left vector in the middle row.
  Vec3Negate(axis[1], right);
  Scr_MakeArray();
  Scr_AddVector(axis[0]);
  Scr_AddArrayStringIndexed(scr_const.forward);
  Scr_AddVector(right);
  Scr_AddArrayStringIndexed(scr_const.right);
  Scr_AddVector(axis[2]);
  Scr_AddArrayStringIndexed(scr_const.up);
}

void GScr_InvertAngles(ScrEntRef, uint32_t) {
  Axis axis, transposed;
  axisArg(0, axis);
  // For a pure rotation the transpose is the inverse, so no general inversion is needed. Negating
  // the three angles would not do, as they are applied in a fixed order.
  MatrixTranspose(axis, transposed);
  pushAxisAngles(transposed);
}

void GScr_RotateVectorInverted(ScrEntRef, uint32_t) {
  float v[3], out[3];
  Axis axis;
  Scr_GetVector(0, v);
  axisArg(1, axis);
  // Each dot product is the component of v along one axis row, which is multiplication by the
  // transposed matrix. As the rows are orthonormal, this undoes RotateVector with the same angles.
  for (int i = 0; i < 3; ++i) out[i] = Vec3Dot(v, axis[i]);
  Scr_AddVector(out);
}

void GScr_TransformRelative(ScrEntRef, uint32_t) {
  Mat43 a, b, aInverse, out;
  frameArgs(0, a);
  frameArgs(2, b);
  MatrixInverseOrthogonal43(a, aInverse);
  MatrixMultiply43(aInverse, b, out);
  float angles[3];
  AxisToAngles(out, angles);
  // The result is a plain list, origin first and angles second, unlike the string keys of
  // TransformMove; the order of the two appends is what scripts index by.
  Scr_MakeArray();
  gscr::appendVector(out[3]);
  gscr::appendVector(angles);
}

void GScr_ClampVectorLength(ScrEntRef, uint32_t) {
  float v[3];
  Scr_GetVector(0, v);
  const float maxLength = Scr_GetFloat(1);
  // The minimum is optional and 0 means none. It may equal the maximum, which forces that exact
  // length.
  const float minLength = Scr_GetNumParam() > 2 ? Scr_GetFloat(2) : 0.0f;
  if (maxLength < 0.0f) {
    fail(va("ClampVectorLength: the maximum %g is below 0", maxLength));
    return;
  }
  if (minLength > maxLength) {
    fail(va("ClampVectorLength: the minimum %g is above the maximum %g", minLength, maxLength));
    return;
  }
  // Lengths are compared squared, so a vector already within the limits costs no root and is
  // returned unchanged.
  const float lengthSq = Vec3LengthSq(v);
  if (lengthSq > maxLength * maxLength) {
    // For (6,8,0) and a maximum of 5, 100 is above 25, the factor is 5/10 and the result (3,4,0).
    // With a minimum of 20 and a maximum of 30 the branch below scales by 2 to (12,16,0). Its test
    // for a positive minimum matters because squaring would make a negative one look large.
    Vec3Scale(v, maxLength / std::sqrt(lengthSq), v);
  } else if (minLength > 0.0f && minLength * minLength > lengthSq) {
    // A zero vector has no direction to keep: it points along x.
    if (lengthSq > 0.0f) Vec3Scale(v, minLength / std::sqrt(lengthSq), v);
    else Vec3Set(v, minLength, 0.0f, 0.0f);
  }
  Scr_AddVector(v);
}

// ======== trajectories ========

void GScr_TrajectoryInitialVelocity(ScrEntRef, uint32_t) {
  if (!gscr::countIs(4, "USAGE: TrajectoryInitialVelocity( <start>, <end>, <gravity>, <time> )")) return;
  float start[3], end[3], g[3], out[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  Scr_GetVector(2, g);
  const float t = Scr_GetFloat(3);
  // Solves end = start + v·t + g·t²/2 for v on each axis. Gravity is a signed vector here: with
  // (0,0,-800), a time of 1 and an end 100 away along x, the velocity is (100,0,400). The other
  // trajectory builtins take gravity as a positive number pulling down.
  for (int i = 0; i < 3; ++i) out[i] = (end[i] - start[i] - 0.5f * t * t * g[i]) / t;
  Scr_AddVector(out);
}

void GScr_TrajectoryMinimumSpeed(ScrEntRef, uint32_t) {
  if (!gscr::countIs(3, "USAGE: TrajectoryMinimumSpeed( <start>, <end>, <gravity> )")) return;
  float start[3], end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  Scr_AddFloat(minimumSpeed(start, end, Scr_GetFloat(2)));
}

void GScr_TrajectoryLaunchAngle(ScrEntRef, uint32_t) {
  if (!gscr::countIs(4, "USAGE: TrajectoryLaunchAngle( <speed>, <gravity>, <distance>, <height> )")) return;
  const float v = Scr_GetFloat(0);
  const float g = Scr_GetFloat(1);
  const float d = Scr_GetFloat(2);
  const float h = Scr_GetFloat(3);
  // Distance is the horizontal one and height the rise of the target above the start, as in
  // TrajectoryFlightTime, which derives both from two points.
  Scr_AddFloat(launchAngle(v, g, d, h));
}

void GScr_TrajectoryFlightTime(ScrEntRef, uint32_t) {
  if (!gscr::countIs(4, "USAGE: TrajectoryFlightTime( <start>, <end>, <speed>, <gravity> )")) return;
  float start[3], end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  const float v = Scr_GetFloat(2);
  const float g = Scr_GetFloat(3);
  const float d = Vec2Distance(start, end);
  // launchAngle returns degrees, so the result goes back to radians for the cosine. Speed and
  // gravity must meet the same precondition as there.
  const float theta = launchAngle(v, g, d, end[2] - start[2]) * DEG2RAD;
  // Horizontal speed is constant, so the time is horizontal distance over v·cos(theta): 100 at
  // speed 400 and 15 degrees takes about 0.26 s.
  Scr_AddFloat(d / (std::cos(theta) * v));
}

void GScr_TrajectoryHeightAtTime(ScrEntRef, uint32_t) {
  if (!gscr::countIs(3, "USAGE: TrajectoryHeightAtTime( <speed>, <gravity>, <time> )")) return;
  const float v = Scr_GetFloat(0);
  const float g = Scr_GetFloat(1);
  const float t = Scr_GetFloat(2);
  // The speed is the vertical one and the height is relative to the launch point. With 400 and
  // 800, at 0.5 s it is 200 - 100 = 100, the top of the arc.
  Scr_AddFloat(v * t - 0.5f * g * t * t);
}

// ======== splines ========

void GScr_GetSplineCount(ScrEntRef, uint32_t) {
  // There is no id argument and so no splineArg to refresh the table; it has to be done here.
  refreshSplines();
  Scr_AddInt(Spline_GetCount());
}

void GScr_GetSplineNodeCount(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetSplineNodeCount( <spline id> )")) return;
  // splineArg raises its own error, so 0 just means that nothing is pushed.
  const uint16_t id = splineArg(0);
  if (id) Scr_AddInt(Spline_GetNodeCount(id));
}

void GScr_GetSplineValue(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetSplineValue( <spline id> )")) return;
  const uint16_t id = splineArg(0);
  if (id) Scr_AddFloat(Spline_GetValue(id));
}

void GScr_GetSplineNodeInt(ScrEntRef, uint32_t) {
  uint16_t id, node;
  if (splineNodeArgs(2, "USAGE: GetSplineNodeInt( <spline id>, <node> )", &id, &node))
    Scr_AddInt(int32_t(Spline_GetNodeInt(id, node)));
}

void GScr_GetSplineNodeLabel(ScrEntRef, uint32_t) {
  uint16_t id, node;
  if (splineNodeArgs(2, "USAGE: GetSplineNodeLabel( <spline id>, <node> )", &id, &node)) {
    const char* label = Spline_GetNodeLabel(id, node);
    // A node without a label gives a null pointer; the script still receives a string, not a
    // missing value.
    Scr_AddString(label ? label : "");
  }
}

void GScr_GetSplineNodeFloat(ScrEntRef, uint32_t) {
  uint16_t id, node;
  if (splineNodeArgs(2, "USAGE: GetSplineNodeFloat( <spline id>, <node> )", &id, &node))
    Scr_AddFloat(Spline_GetNodeValueA(id, node));
}

void GScr_GetSplineNodePosition(ScrEntRef, uint32_t) {
  uint16_t id, node;
  if (!splineNodeArgs(2, "USAGE: GetSplineNodePosition( <spline id>, <node> )", &id, &node)) return;
  float v[3];
  // Position reads the node's vector A and GetSplineNodeVector its vector B. The two float
  // builtins divide values A and B in the same way.
  Spline_GetNodeVectorA(id, node, v);
  Scr_AddVector(v);
}

void GScr_GetSplineNodeCorridor(ScrEntRef, uint32_t) {
  uint16_t id, node;
  if (!splineNodeArgs(2, "USAGE: GetSplineNodeCorridor( <spline id>, <node> )", &id, &node)) return;
  float pair[2];
  // Reads the pair stored at the node itself; GetSplineCorridor takes a parameter t as well and
  // interpolates.
  Spline_GetNodeCorridor(id, node, pair);
  pushCorridor(pair);
}

void GScr_GetSplineNodeVector(ScrEntRef, uint32_t) {
  uint16_t id, node;
  if (!splineNodeArgs(2, "USAGE: GetSplineNodeVector( <spline id>, <node> )", &id, &node)) return;
  float v[3];
  Spline_GetNodeVectorB(id, node, v);
  Scr_AddVector(v);
}

void GScr_GetSplineNodeFloat2(ScrEntRef, uint32_t) {
  uint16_t id, node;
  if (splineNodeArgs(2, "USAGE: GetSplineNodeFloat2( <spline id>, <node> )", &id, &node))
    Scr_AddFloat(Spline_GetNodeValueB(id, node));
}

void GScr_GetSplinePosition(ScrEntRef, uint32_t) {
  uint16_t id, node;
  float t, v[3];
  // Once the arguments pass, id, node and t are all set and in range. After an error they may be
  // unset, so the return has to come before any use.
  if (!splineSegmentArgs("USAGE: GetSplinePosition( <spline id>, <node>, <t> )", &id, &node, &t)) return;
  Spline_GetPosition(id, node, t, v);
  Scr_AddVector(v);
}

void GScr_GetSplineTangent(ScrEntRef, uint32_t) {
  uint16_t id, node;
  float t, v[3];
  if (!splineSegmentArgs("USAGE: GetSplineTangent( <spline id>, <node>, <t> )", &id, &node, &t)) return;
  Spline_GetTangent(id, node, t, v);
  Scr_AddVector(v);
}

void GScr_GetSplineCorridor(ScrEntRef, uint32_t) {
  uint16_t id, node;
  float t, pair[2];
  if (!splineSegmentArgs("USAGE: GetSplineCorridor( <spline id>, <node>, <t> )", &id, &node, &t)) return;
  Spline_LerpCorridor(id, node, t, pair);
  pushCorridor(pair);
}
