// Target exposure sampling.
#include "bgame/bg_exposure.h"
#include "core/hook_records.h"
#include "core/math/math_vector.h"

#include <atomic>
#include <cmath>

namespace {

// Installed once by each side's start, read from the server thread and the
// main thread.
std::atomic<BgLocationalTraceFn> g_locationalTrace{nullptr};
std::atomic<BgLineTraceFn> g_lineTrace{nullptr};


// Normalises in place; a zero vector stays zero. Answers the length.
float normalize(float* v) {
  const float length = std::sqrt(Vec3Dot(v, v));
  if (length > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] /= length;
  return length;
}

void place(float* out, const float* c, const float* a, float sa, const float* b, float sb) {
  for (int i = 0; i < 3; ++i) out[i] = c[i] + a[i] * sa + b[i] * sb;
}

bool pointIsClear(const float* source, const float* point, uint16_t targetEntityNum, uint16_t sourceEntityNum,
                  int32_t contentsMask, int32_t traceKind) {
  if (traceKind == BG_EXPOSURE_TRACE_LOCATIONAL) {
    // Loaded once into a local, so the null test and the call use the same pointer even when a
    // setter stores another in between.
    const BgLocationalTraceFn trace = g_locationalTrace.load(std::memory_order_acquire);
    return trace && trace(source, point, targetEntityNum, sourceEntityNum, contentsMask);
  }
  const BgLineTraceFn trace = g_lineTrace.load(std::memory_order_acquire);
  // This trace is given only the source to pass; targetEntityNum has no effect here. Only a
  // fraction of exactly 1.0 counts as clear.
  return trace && trace(source, point, sourceEntityNum, contentsMask) == 1.0f;
}

}  // namespace

// The default store order includes release and pairs with the acquire loads in pointIsClear.
void BG_SetExposureLocationalTrace(BgLocationalTraceFn trace) { g_locationalTrace.store(trace); }

namespace {
const HookRecordRegistration BG_SET_EXPOSURE_LINE_TRACE_RECORD{
    "BG_SetExposureLineTrace", [] {
      // Static keeps the address valid after the lambda returns, and thread_local stops two
      // threads from writing the same copy. It is a snapshot, refreshed on each call.
      static thread_local decltype(g_lineTrace.load()) now;
      now = g_lineTrace.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_lineTrace.load()), trace, HOOK_USE_NEEDED)};
const HookRecordRegistration BG_SET_EXPOSURE_LOCATIONAL_TRACE_RECORD{
    "BG_SetExposureLocationalTrace", [] {
      static thread_local decltype(g_locationalTrace.load()) now;
      now = g_locationalTrace.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_locationalTrace.load()), trace, HOOK_USE_NEEDED)};
}  // namespace
void BG_SetExposureLineTrace(BgLineTraceFn trace) { g_lineTrace.store(trace); }
BgLocationalTraceFn BG_GetExposureLocationalTrace() { return g_locationalTrace.load(); }
BgLineTraceFn BG_GetExposureLineTrace() { return g_lineTrace.load(); }

float BG_GetExposureFraction(uint16_t targetEntityNum, const float* targetBase, const float* targetBox,
                             uint16_t sourceEntityNum, const float* source, bool checkRange, float range,
                             float coneCos, const float* coneDir, bool useCylinder, float width, float height,
                             int32_t contentsMask, int32_t requiredCount, int32_t traceKind, int32_t doTraces) {
  if (checkRange) {
    const float d[3] = {source[0] - targetBase[0], source[1] - targetBase[1], source[2] - targetBase[2]};
    // Comparing squares avoids a root. At range 100, a source exactly 100 away gives 10000 >=
    // 10000 and is out.
    if (Vec3Dot(d, d) >= range * range) return 0.0f;
  }
  // A caller's count below 1 would divide by zero or never stop the loop.
  if (requiredCount < 1) requiredCount = 1;
  bool enabled[BG_EXPOSURE_POINTS] = {true, true, true, true, true};
  float points[BG_EXPOSURE_POINTS][3];
  const float up[3] = {0.0f, 0.0f, 1.0f};
  if (useCylinder) {
    // Height is dropped so the target stays upright. With the source straight above or below the
    // base, d and side stay zero: the corners fall in pairs on the top and bottom centres, yet
    // each still counts.
    float d[3] = {source[0] - targetBase[0], source[1] - targetBase[1], 0.0f};
    normalize(d);
    const float c[3] = {targetBase[0], targetBase[1], targetBase[2] + height * 0.5f};
    const float w = width * 0.5f, h = height * 0.5f;
    const float side[3] = {-d[1], d[0], 0.0f};
    place(points[0], c, side, 0.0f, up, 0.0f);
    place(points[1], c, side, w, up, h);
    place(points[2], c, side, w, up, -h);
    place(points[3], c, side, -w, up, h);
    place(points[4], c, side, -w, up, -h);
  } else {
    const float* c = targetBox;
    const float* e = targetBox + 3;
    float f[3] = {source[0] - c[0], source[1] - c[1], source[2] - c[2]};
    // Must precede normalize, since a zero f gives no direction to build the side and up axes
    // from. It also skips the cone and the traces.
    if (Vec3Dot(f, f) == 0.0f) return 1.0f;
    normalize(f);
    // f turned a quarter in the horizontal plane. It needs its own normalize: f = (0.6, 0, 0.8)
    // gives r = (0, 0.6, 0), of length 0.6.
    float r[3] = {-f[1], f[0], 0.0f};
    if (normalize(r) == 0.0f) {
      // Looking straight up or down: the side direction is x (its y keeps
      // f's x, zero here).
      r[0] = 1.0f;
      r[1] = f[0];
      r[2] = 0.0f;
    }
    // The cross product f x r, of unit length because both are unit and perpendicular. f = (1, 0,
    // 0) and r = (0, 1, 0) give u = (0, 0, 1).
    const float u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    // Half the box's extent as seen from the source, along r and then u; r has no z part. Half
    // extents (16, 16, 36) seen along x give hw = 16 and hh = 36.
    float hw = std::fabs(r[0] * e[0]) + std::fabs(r[1] * e[1]);
    float hh = std::fabs(u[0] * e[0]) + std::fabs(u[1] * e[1]) + std::fabs(u[2] * e[2]);
    if (hw < BG_EXPOSURE_MIN_HALF_SIZE) {
      hw = 0.0f;
      // With hw at 0 the left and right corners coincide, so one of each pair is dropped. Points
      // 0, 2 and 4 remain: middle, top and bottom.
      enabled[1] = enabled[3] = false;
    }
    if (hh < BG_EXPOSURE_MIN_HALF_SIZE) {
      hh = 0.0f;
      enabled[1] = enabled[2] = false;
      // Points 1, 2 and 3 are already off here, so dropping 4 leaves only the middle.
      if (hw == 0.0f) enabled[4] = false;
    }
    place(points[0], c, r, 0.0f, u, 0.0f);
    place(points[1], c, r, hw, u, hh);
    place(points[2], c, r, -hw, u, hh);
    place(points[3], c, r, hw, u, -hh);
    place(points[4], c, r, -hw, u, -hh);
  }

  int32_t count = 0;
  for (int32_t i = 0; i < BG_EXPOSURE_POINTS; ++i) {
    if (!enabled[i]) continue;
    if (coneCos != BG_EXPOSURE_NO_CONE && coneDir != nullptr) {
      float v[3] = {points[i][0] - source[0], points[i][1] - source[1], points[i][2] - source[2]};
      normalize(v);
      // Tested before the trace, so a point outside the cone costs none. A coneCos of 0.5 keeps
      // points within 60 degrees of coneDir.
      if (Vec3Dot(v, coneDir) < coneCos) continue;
    }
    if (doTraces != 0 && !pointIsClear(source, points[i], targetEntityNum, sourceEntityNum, contentsMask, traceKind))
      continue;
    // Stopping here caps the result at 1 and saves the remaining traces. A requiredCount above the
    // enabled points can't reach 1: three clear points of five required give 0.6.
    if (++count == requiredCount) break;
  }
  return float(count) / float(requiredCount);
}

float BG_GetRadiusEffectFraction(uint16_t targetEntityNum, const float* targetBase, float width, float height,
                                 uint16_t sourceEntityNum, const float* source, const float* coneDir, float radius,
                                 float coneDegrees, float minDistance, int32_t contentsMask, int32_t traceKind) {
  // Written as a negation so that a NaN radius also returns 0.
  if (!(radius > 0.0f)) return 0.0f;
  const float d[3] = {targetBase[0] - source[0], targetBase[1] - source[1], targetBase[2] - source[2]};
  const float distance = std::sqrt(Vec3Dot(d, d));
  if (!(distance < radius)) return 0.0f;
  float falloff = 1.0f;
  if (distance > minDistance) {
    if (!(radius > minDistance)) return 0.0f;
    // With minDistance 100 and radius 300, a distance of 200 gives 1 - 100 / 200 = 0.5.
    falloff = 1.0f - (distance - minDistance) / (radius - minDistance);
  }
  float coneCos = BG_EXPOSURE_NO_CONE;
  // Degrees to radians, then the cosine: 60 gives 0.5, and 120 gives -0.5, wider than a half
  // space.
  if (coneDir && coneDegrees > 0.0f && coneDegrees < 180.0f) coneCos = std::cos(coneDegrees * 0.017453292f);
  // The null box is never read because useCylinder is true. With a required count of 1 the
  // exposure is either 0 or 1, so the result is the whole falloff or nothing.
  const float exposure = BG_GetExposureFraction(targetEntityNum, targetBase, nullptr, sourceEntityNum, source, true,
                                                radius, coneCos, coneCos == BG_EXPOSURE_NO_CONE ? nullptr : coneDir,
                                                true, width, height, contentsMask, 1, traceKind, 1);
  return falloff * exposure;
}
