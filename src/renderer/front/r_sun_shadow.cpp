// Sun shadow partitions. Everything is computed in the sun plane (the
// coordinates along the sun axes X and Y): the view's footprint there
// decides how the partition's square is placed and which of its sides need
// culling planes, and snapping every origin to whole texels of its
// partition keeps the shadow still while the view moves.
#include "renderer/front/r_sun_shadow.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "core/math/math_vector.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_sun_vis.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_viewinfo.h"
#include "renderer/front/r_world.h"
#include "renderer/r_fx_services.h"
#include "renderer/r_backend.h"

namespace {

// Places the sun's shadow maps for a view and keeps a cache of map tiles between frames.
// R_SetupSunShadowPartitions gathers the inputs from the view, the world and the dvars, computes
// the partitions and hands their planes on as cull frusta; R_QueueSunPartitionCells,
// R_PublishSunShadowCascades and the getters work from what it stored for that view, so it must
// run first. A stored partition count of 0 means the view has no set-up. R_GatherCachedSunTiles
// then covers each partition with fixed squares of the sun plane and reuses those drawn earlier
// under the same key.
DvarKeptLookup s_cascades{"sm_usedSunCascadeCount"};
DvarKeptLookup s_cameraOffset{"sm_cameraOffset"};
DvarKeptLookup s_centre{"sm_sunShadowCenter"};
DvarKeptLookup s_centreMode{"sm_sunShadowCenterMode"};
DvarKeptLookup s_boundsOverride{"sm_sunShadowBoundsOverride"};
DvarKeptLookup s_boundsMin{"sm_sunShadowBoundsMin"};
DvarKeptLookup s_boundsMax{"sm_sunShadowBoundsMax"};
DvarKeptLookup s_cacheSun{"sm_cacheSunShadow"};
DvarKeptLookup s_offsetBias{"sm_polygonOffsetBias"};
DvarKeptLookup s_offsetScale{"sm_polygonOffsetScale"};
DvarKeptLookup s_offsetClamp{"sm_polygonOffsetClamp"};

// Turns smaller than this count as none: the two corner rays are then nearly in line in the sun
// plane, and the sign of their cross product would be noise.
constexpr float TURN_EPSILON = 0.001f;

inline void normalize3(float* v) {
  const float len = std::sqrt(Vec3Dot(v, v));
  if (len > 0.0f)
    for (int32_t k = 0; k < 3; ++k) v[k] /= len;
}
// Positive when b lies counter-clockwise of a in the sun plane.
inline float cross2(const float* a, const float* b) { return a[0] * b[1] - a[1] * b[0]; }
// The texel size ratio of partition i to partition 0: 1, 4, 16.
inline float pow4(int32_t i) { return static_cast<float>(1 << (2 * i)); }

// A missing dvar gives zeros, which the partition set-up reads as no centre set.
void keptVec3(DvarKeptLookup* lookup, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  if (const dvar* d = Dvar_FindVarKept(lookup)) std::copy(d->current.vector, d->current.vector + 3, out);
}

// One set-up for each view; setups[i] is valid while partitions[i] is not 0.
struct SunState {
  SunShadowSetup setups[R_MAX_FRAME_VIEWS];
  int32_t partitions[R_MAX_FRAME_VIEWS];
};
SunState g_state;
// The main view's cascade count for readers off the render path, and a
// test's forced count (-1: none forced).
std::atomic<int32_t> g_mainViewCascades{0};
std::atomic<int32_t> g_forcedCascades{-1};

// A plane through the point p with normal n (inside: dot(x, n) + d >= 0).
DpvsPlane planeThrough(const float* n, const float* p, float margin = 0.0f) {
  // A positive margin moves the plane outwards: with n = (1, 0, 0), p.x = 5 and margin 2 the
  // distance is -3, so points from x = 3 on are kept.
  return DpvsPlane{{n[0], n[1], n[2]}, margin - Vec3Dot(n, p)};
}
// The point has no depth along the sun. The planes tested against it are parallel to the sun axis,
// so the depth would not change the result.
void sunPoint(const SunShadowSetup& s, float a, float b, float* out) {
  for (int32_t k = 0; k < 3; ++k) out[k] = a * s.axes[0][k] + b * s.axes[1][k];
}

// The segment of an edge (sun-plane ends a-b) kept by the planes from
// `first` on: true when at least 1% of it survives.
bool edgeSurvives(const SunShadowSetup& s, const SunShadowPartition& p, uint32_t first, const float* a,
                  const float* b) {
  float t0 = 0.0f, t1 = 1.0f;
  float pa[3], pb[3];
  sunPoint(s, a[0], a[1], pa);
  sunPoint(s, b[0], b[1], pb);
  for (uint32_t i = first; i < p.planeCount; ++i) {
    const DpvsPlane& q = p.planes[i];
    const float da = Vec3Dot(pa, q.normal) + q.dist, db = Vec3Dot(pb, q.normal) + q.dist;
    if (da < 0.0f && db < 0.0f) return false;
    // The signed distances change linearly along the edge, so it crosses the plane at da / (da -
    // db): with da = -1 and db = 3 the kept part starts at 0.25.
    if (da < 0.0f) t0 = std::max(t0, da / (da - db));
    if (db < 0.0f) t1 = std::min(t1, da / (da - db));
    if (t1 - t0 < 0.01f) return false;
  }
  return t1 - t0 >= 0.01f;
}

void addPlane(SunShadowPartition& p, const DpvsPlane& plane) {
  // A plane that no longer fits is dropped, which leaves the volume larger, not smaller. The order
  // in which planes are added therefore decides which ones still count.
  if (p.planeCount < uint32_t(R_SUN_PARTITION_PLANES)) p.planes[p.planeCount++] = plane;
}

// Fits the footprint lo..hi, with the eye at 0, into usedSize texels with a texel free at each
// end. c is the eye's texel position, ending in .5 so that the eye's texel centre matches
// snappedOrigin, and k is the scale. For lo = -1, hi = 1 and 102 texels the first try is k = 50, c
// = 51.5; the last branch makes it c = 50.5, k = 49.5, so the footprint runs from texel 1 to texel
// 100.
void placement(float lo, float hi, int32_t usedSize, float* cOut, float* kOut) {
  const float U = static_cast<float>(usedSize);
  const float extent = std::max(hi - lo, 1e-6f);
  float k = (U - 2.0f) / extent;
  float c = std::ceil(0.5f - k * lo) + 0.5f;
  const float other = std::floor(U - 0.5f - k * hi) - 0.5f;
  // Rounding c shifts the footprint, so the scale is worked out again from the longer side, whose
  // end is put on the free texel's edge: c + k * hi = U - 1, or c + k * lo = 1.
  if (other != c) {
    if (hi > -lo && hi > 0.0f) {
      c = std::floor(U - 0.5f - k * hi) + 0.5f;
      k = (U - 1.0f - c) / hi;
    } else if (lo < 0.0f) {
      c = c - 1.0f;
      k = (1.0f - c) / lo;
    }
  }
  *cOut = c;
  *kOut = k;
}

// The result is constant while the coordinate stays within one texel: with t = 0.25, both 10.3 and
// 10.45 give 41.5 * 0.25 = 10.375. The shift moves the origin by a number of texels that does not
// depend on the view's position.
float snappedOrigin(float coordinate, float t, float shift) { return (std::floor(coordinate / t) + 0.5f + shift) * t; }

// Partition i's used square: lower corner and width, sun-plane units.
void usedSquare(const SunShadowSetup& s, const SunShadowPartition& p, int32_t U, float* lo, float* width) {
  // The origin sits at texel (cx, cy) of the used square, so the corner lies that many texels
  // below it.
  lo[0] = p.origin[0] - s.cx * p.texelSize;
  lo[1] = p.origin[1] - s.cy * p.texelSize;
  *width = static_cast<float>(U) * p.texelSize;
}

// The area partition i - 1 already covers for partition i, as rectangles
// (x0, y0, x1, y1) in the sun plane: the finer partition's used square
// shrunk by 1/16 of its width on every side, then per axis the strip of its
// whole used square that lies below (or else above) partition i's own used
// square shrunk by 1/16 of its width. Returns the rectangle count.
int32_t coveredRects(const SunShadowInputs& in, const SunShadowSetup& s, int32_t i, float (*rects)[4]) {
  // Needs i >= 1. The result has one to three rectangles, so the caller must give room for three.
  float flo[2], fw, clo[2], cw;
  usedSquare(s, s.part[i - 1], in.usedSize, flo, &fw);
  usedSquare(s, s.part[i], in.usedSize, clo, &cw);
  const float fs = fw / 16.0f, cs = cw / 16.0f;
  const float shrunk[4] = {flo[0] + fs, flo[1] + fs, flo[0] + fw - fs, flo[1] + fw - fs};
  std::memcpy(rects[0], shrunk, sizeof(shrunk));
  int32_t count = 1;
  for (int32_t a = 0; a < 2; ++a) {
    // Partition i's own square is shrunk because its rim is not relied on; where the finer square
    // reaches past that, its full width counts there. With a finer square from -8 and partition
    // i's from -10, 64 wide, lo is -6 and the strip is -8 to -6.
    const float lo = clo[a] + cs, hi = clo[a] + cw - cs;
    float strip[4] = {flo[0], flo[1], flo[0] + fw, flo[1] + fw};
    if (flo[a] < lo)
      strip[a + 2] = std::min(lo, flo[a] + fw);
    else if (flo[a] + fw > hi)
      strip[a] = std::max(hi, flo[a]);
    else
      continue;
    std::memcpy(rects[count++], strip, sizeof(strip));
  }
  return count;
}

// Where a ray from start along dir enters one of the rectangles again after
// t (slab test; the nearest entry), then leaves the covered area once more.
bool laterExit(const float* start, const float* dir, float t, const float (*rects)[4], int32_t count, float* out) {
  float entry = FLT_MAX;
  for (int32_t r = 0; r < count; ++r) {
    float t0 = -FLT_MAX, t1 = FLT_MAX;
    bool misses = false;
    for (int32_t k = 0; k < 2; ++k) {
      // Nearly parallel to this pair of sides: the ray never crosses them, so it misses the
      // rectangle unless it starts between them.
      if (std::fabs(dir[k]) < 0.001f) {
        misses |= start[k] < rects[r][k] || start[k] > rects[r][k + 2];
        continue;
      }
      const float a = (rects[r][k] - start[k]) / dir[k], b = (rects[r][k + 2] - start[k]) / dir[k];
      t0 = std::max(t0, std::min(a, b));
      t1 = std::min(t1, std::max(a, b));
    }
    // Only an entry past the first exit counts; a rectangle the ray had already entered by then is
    // not a second crossing.
    if (!misses && t0 <= t1 && t0 > t + 0.01f) entry = std::min(entry, t0);
  }
  if (entry == FLT_MAX) return false;
  const float from[2] = {start[0] + dir[0] * entry, start[1] + dir[1] * entry};
  float further = 0.0f;
  if (!R_Clip2DRayToRects(from, dir, rects, count, &further)) return false;
  out[0] = from[0] + dir[0] * further;
  out[1] = from[1] + dir[1] * further;
  return true;
}

// Adds the plane that cuts off the part of partition i which the finer partition already covers.
// It passes through the points where the two silhouette rays leave the covered area. Each early
// return leaves the partition without this plane and draws more than needed; a segment crossing
// uncovered ground must not be used, since casters there would be lost.
void boundaryPlane(const SunShadowInputs& in, SunShadowSetup& s, int32_t i) {
  SunShadowPartition& p = s.part[i];
  float rects[3][4];
  const int32_t count = coveredRects(in, s, i, rects);
  // Per silhouette ray: where it leaves the covered area, and where it
  // leaves it again after crossing a gap (when it does).
  float ends[2][2], later[2][2];
  bool hasLater[2];
  for (int32_t r = 0; r < 2; ++r) {
    const int32_t corner = r == 0 ? s.cornerA : s.cornerB;
    float d[2] = {s.cornerSun[corner][0], s.cornerSun[corner][1]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (len <= 0.0f) return;
    d[0] /= len;
    d[1] /= len;
    float t = 0.0f;
    if (!R_Clip2DRayToRects(s.eyeSun, d, rects, count, &t)) return;
    ends[r][0] = s.eyeSun[0] + d[0] * t;
    ends[r][1] = s.eyeSun[1] + d[1] * t;
    hasLater[r] = count > 1 && laterExit(s.eyeSun, d, t, rects, count, later[r]);
  }
  // One rectangle is convex: the segment between its exits lies in it.
  // Several may leave the segment across a gap; a ray's later exit in place
  // of its first may bring it back inside.
  if (count > 1 && !R_Ray2DCoveredByRects(ends[0], ends[1], rects, count)) {
    // One ray at a time takes its later exit; the pair of both later exits is not tried.
    bool found = false;
    for (int32_t r = 0; r < 2 && !found; ++r) {
      if (!hasLater[r]) continue;
      float tried[2][2];
      std::memcpy(tried, ends, sizeof(ends));
      std::memcpy(tried[r], later[r], sizeof(later[r]));
      if (R_Ray2DCoveredByRects(tried[0], tried[1], rects, count)) {
        std::memcpy(ends, tried, sizeof(ends));
        found = true;
      }
    }
    if (!found) return;
  }
  // cornerA is the clockwise ray and cornerB the counter-clockwise one, so this normal points away
  // from the eye: ends (1, -1) and (1, 1) give (2, 0). The far side of the segment is kept.
  float n[2] = {ends[1][1] - ends[0][1], ends[0][0] - ends[1][0]};
  const float len = std::sqrt(n[0] * n[0] + n[1] * n[1]);
  if (len <= 0.0f) return;
  n[0] /= len;
  n[1] /= len;
  DpvsPlane plane{};
  for (int32_t k = 0; k < 3; ++k) plane.normal[k] = n[0] * s.axes[0][k] + n[1] * s.axes[1][k];
  // The added term is half the extent of a texel square along the normal, so texels that the
  // segment merely touches are still inside.
  plane.dist = (std::fabs(n[0]) + std::fabs(n[1])) * p.texelSize * 0.5f - (n[0] * ends[0][0] + n[1] * ends[0][1]);
  addPlane(p, plane);
  p.boundaryPlane = true;
  std::memcpy(p.segment, ends, sizeof(ends));
}

// Rows count from the top: a sun-plane Y texel position v is row R - v.
void cutScissorByRay(const SunShadowInputs& in, const SunShadowSetup& s, SunShadowPartition& p, int32_t corner,
                     float sign) {
  // Narrows the scissor to the side of one silhouette ray where the view lies. The sign tells
  // which side that is: -1 for cornerA, 1 for cornerB.
  float dx = s.cornerSun[corner][0], dy = s.cornerSun[corner][1];
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len <= 0.0f) return;
  dx /= len;
  dy /= len;
  const float t = p.texelSize;
  const float R = static_cast<float>(in.mapSize);
  const float border = static_cast<float>(in.border);
  float sq[2], w;
  usedSquare(s, p, in.usedSize, sq, &w);
  // d and e are the distances from the eye to the square's sides that the ray heads for, along X
  // and along Y.
  const float d = dx >= 0.0f ? sq[0] + w - s.eyeSun[0] : s.eyeSun[0] - sq[0];
  const float e = dy >= 0.0f ? sq[1] + w - s.eyeSun[1] : s.eyeSun[1] - sq[1];
  int32_t x0 = p.scissor[0], y0 = p.scissor[1];
  int32_t x1 = x0 + p.scissor[2], y1 = y0 + p.scissor[3];
  // The ray reaches the X side first when d / |dx| <= e / |dy|, written without division so that a
  // zero component does no harm. With d = e = 8 and direction (0.8, 0.6) this is 6.4 >= 4.8, so
  // the ray leaves through the X side and v is its Y texel there.
  if (e * std::fabs(dx) >= std::fabs(dy) * d) {
    if (dx == 0.0f) return;
    const float v = dy * d / (std::fabs(dx) * t) + (s.eyeSun[1] - p.origin[1]) / t + s.cy + border;
    // The exit bounds the view only when the ray runs outwards on its way there. Otherwise the
    // area near the eye reaches further than the exit, and a cut would remove visible texels.
    if (dx * dy * sign >= 0.0f) {
      if (dy < 0.0f)
        y1 = std::min(y1, static_cast<int32_t>(R - std::floor(v - 0.5f)));
      else
        y0 = std::max(y0, static_cast<int32_t>(R - std::ceil(v + 0.5f)));
    }
  } else {
    if (dy == 0.0f) return;
    const float v = dx * e / (std::fabs(dy) * t) + (s.eyeSun[0] - p.origin[0]) / t + s.cx + border;
    if (dx * dy * sign <= 0.0f) {
      if (dx < 0.0f)
        x0 = std::max(x0, static_cast<int32_t>(std::floor(v - 0.5f)));
      else
        x1 = std::min(x1, static_cast<int32_t>(std::ceil(v + 0.5f)));
    }
  }
  // Cuts may cross each other; an empty scissor is kept at width or height 0 because a negative
  // one would wrap in the unsigned fields.
  x1 = std::max(x1, x0);
  y1 = std::max(y1, y0);
  p.scissor[0] = static_cast<uint16_t>(x0);
  p.scissor[1] = static_cast<uint16_t>(y0);
  p.scissor[2] = static_cast<uint16_t>(x1 - x0);
  p.scissor[3] = static_cast<uint16_t>(y1 - y0);
}

// Narrows the scissor to what lies beyond the boundary segment. An end of the segment bounds a
// side only when its ray leads back inwards from that side; a ray leading outwards goes past the
// end, so that side stays as it is.
void cutScissorByBoundary(const SunShadowInputs& in, const SunShadowSetup& s, SunShadowPartition& p) {
  const float t = p.texelSize;
  const float R = static_cast<float>(in.mapSize), border = static_cast<float>(in.border);
  auto vx = [&](const float* e) { return (e[0] - p.origin[0]) / t + s.cx + border; };
  auto vy = [&](const float* e) { return (e[1] - p.origin[1]) / t + s.cy + border; };
  auto dirOf = [&](int32_t r, int32_t k) { return s.cornerSun[r == 0 ? s.cornerA : s.cornerB][k]; };
  int32_t x0 = p.scissor[0], y0 = p.scissor[1];
  int32_t x1 = x0 + p.scissor[2], y1 = y0 + p.scissor[3];
  const int32_t minX = p.segment[0][0] <= p.segment[1][0] ? 0 : 1, maxX = 1 - minX;
  const int32_t minY = p.segment[0][1] <= p.segment[1][1] ? 0 : 1, maxY = 1 - minY;
  if (dirOf(minX, 0) > 0.0f) x0 = std::max(x0, static_cast<int32_t>(std::floor(vx(p.segment[minX]) - 0.5f)));
  if (dirOf(maxX, 0) < 0.0f) x1 = std::min(x1, static_cast<int32_t>(std::ceil(vx(p.segment[maxX]) + 0.5f)));
  // The lower end in Y moves the bottom edge y1, since rows count downwards.
  if (dirOf(minY, 1) > 0.0f) y1 = std::min(y1, static_cast<int32_t>(R - std::floor(vy(p.segment[minY]) - 0.5f)));
  if (dirOf(maxY, 1) < 0.0f) y0 = std::max(y0, static_cast<int32_t>(R - std::ceil(vy(p.segment[maxY]) + 0.5f)));
  x1 = std::max(x1, x0);
  y1 = std::max(y1, y0);
  p.scissor[0] = static_cast<uint16_t>(x0);
  p.scissor[1] = static_cast<uint16_t>(y0);
  p.scissor[2] = static_cast<uint16_t>(x1 - x0);
  p.scissor[3] = static_cast<uint16_t>(y1 - y0);
}

// The view rotates into the sun axes (depth along -D) and moves the
// partition's origin to x = y = 0; the projection puts that origin at
// texel border + c.
void viewAndProjection(const SunShadowInputs& in, const SunShadowSetup& s, SunShadowPartition& p) {
  // Matrices are for row vectors: the translation is in row 3 and the view is multiplied before
  // the projection.
  Mat44& v = p.view;
  std::memset(v, 0, sizeof(Mat44));
  for (int32_t r = 0; r < 3; ++r) {
    v[r][0] = s.axes[0][r];
    v[r][1] = s.axes[1][r];
    v[r][2] = -s.axes[2][r];
  }
  v[3][0] = -p.origin[0];
  v[3][1] = -p.origin[1];
  v[3][3] = 1.0f;
  const float R = static_cast<float>(in.mapSize);
  const float range = std::max(in.depthFar - in.depthNear, 1e-6f);
  Mat44& m = p.projection;
  std::memset(m, 0, sizeof(Mat44));
  m[0][0] = 2.0f / (R * p.texelSize);
  m[1][1] = 2.0f / (R * p.texelSize);
  // Depth is (depthFar - z) / range, so depthFar maps to 0 and depthNear to 1: with -100 and 300,
  // z = -100 gives 0.75 + 0.25 = 1.
  m[2][2] = -1.0f / range;
  m[3][0] = 2.0f * (static_cast<float>(in.border) + s.cx) / R - 1.0f;
  m[3][1] = 2.0f * (static_cast<float>(in.border) + s.cy) / R - 1.0f;
  m[3][2] = in.depthFar / range;
  m[3][3] = 1.0f;
  MatrixMultiply44(p.view, p.projection, p.viewProjection);
  MatrixInverse44(p.viewProjection, p.inverseViewProjection);
}

// Fills the constants that turn a position in partition 0's map into one in partition k's, so that
// one matrix serves for all partitions. The maps lie below one another in an image of `rows` equal
// rows.
void lookupConstants(const SunShadowInputs& in, SunShadowSetup& s) {
  std::memset(s.constants, 0, sizeof(s.constants));
  const float R = static_cast<float>(in.mapSize), rows = static_cast<float>(in.rows);
  const float border = static_cast<float>(in.border);
  for (int32_t k = 1; k < s.partitions; ++k) {
    const float sc = 1.0f / pow4(k);
    const SunShadowPartition& p0 = s.part[0];
    const SunShadowPartition& pk = s.part[k];
    float* c = &s.constants[4 * (k - 1)];
    // Partition 0's coordinate is scaled by sc, the ratio of the texel sizes. The offset makes up
    // for the shared origin texel, which must not be scaled, and for the distance between the two
    // origins in partition k's texels.
    c[0] = ((1.0f - sc) * (border + s.cx) + (p0.origin[0] - pk.origin[0]) / pk.texelSize) / R;
    // V runs downwards while sun-plane Y runs upwards, so the offset is subtracted; k moves the
    // result down to partition k's row.
    c[1] = (static_cast<float>(k) + 1.0f - sc -
            ((1.0f - sc) * (border + s.cy) + (p0.origin[1] - pk.origin[1]) / pk.texelSize) / R) /
           rows;
    c[2] = s.blending ? 1.0f : 0.0f;
    c[3] = sc;
  }
  float* f = &s.constants[4 * (R_SUN_MAX_PARTITIONS - 1)];
  const float S = in.scale;
  f[0] = 16.0f / S;
  f[1] = rows * 16.0f / S;
  f[2] = -8.0f / S;
  f[3] = -24.0f / S;
  f[4] = 0.0f;
  f[5] = 2.0f / rows;
  f[6] = 0.0f;
  const float reach = pow4(s.partitions - 1) * in.shadowDistance;
  f[8] = reach * reach;
  const float sample = R * in.frameSampleSize * 0.0625f;
  f[9] = sample != 0.0f ? 1.0f / (sample * sample) : 0.0f;
  f[10] = 0.0f;
  const int32_t count = s.partitions;
  // The count's bits are copied unconverted; the slot has to be read as an integer, not as a
  // float.
  std::memcpy(&f[12], &count, sizeof(count));
  const float* F = in.axis[0];
  const float r0 = s.r0 != 0.0f ? s.r0 : 1.0f;
  // The plane gives the depth in front of the eye in units of r0: 0 at the eye, 1 at r0.
  s.depthPlane[0] = F[0] / r0;
  s.depthPlane[1] = F[1] / r0;
  s.depthPlane[2] = F[2] / r0;
  s.depthPlane[3] = -Vec3Dot(in.eye, F) / r0;
  Mat44 toMap{};
  // Clip space goes to the first row of the image: clip y of 1 gives 0 and -1 gives 1 / rows,
  // which is 0.25 with four rows.
  toMap[0][0] = 0.5f;
  toMap[1][1] = -0.5f / rows;
  toMap[2][2] = 1.0f;
  toMap[3][0] = 0.5f;
  toMap[3][1] = 0.5f / rows;
  toMap[3][3] = 1.0f;
  MatrixMultiply44(s.part[0].viewProjection, toMap, s.lookup);
}

}  // namespace

// ---- geometry --------------------------------------------------------------

void R_SunShadowAxes(const float* d, float (*axes)[3]) {
  // The reference must not be parallel to d, or the cross product vanishes; a steep sun therefore
  // uses X in place of Z. d must have unit length, as axes[1] is not normalized again. The axes
  // are right-handed: axes[0] x axes[1] = d.
  const float ref[3] = {std::fabs(d[2]) > 0.9f ? 1.0f : 0.0f, 0.0f, std::fabs(d[2]) > 0.9f ? 0.0f : 1.0f};
  Vec3Cross(ref, d, axes[0]);
  normalize3(axes[0]);
  Vec3Cross(d, axes[0], axes[1]);
  std::copy(d, d + 3, axes[2]);
}

void R_FrustumCornerDirs(const float* f, const float* l, const float* u, float tx, float ty, float (*out)[3]) {
  // The corners go round the frustum, so corner c and corner c + 1 share a side. The turns and the
  // side planes built later depend on this order.
  static constexpr float SIGNS[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int32_t c = 0; c < 4; ++c) {
    for (int32_t k = 0; k < 3; ++k) out[c][k] = f[k] + SIGNS[c][0] * tx * l[k] + SIGNS[c][1] * ty * u[k];
    normalize3(out[c]);
  }
}

void R_SunSpaceDepthRange(const float* dir, float* minOut, float* maxOut) {
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  if (Dvar_GetKeptBool(&s_boundsOverride, false)) {
    keptVec3(&s_boundsMin, lo);
    keptVec3(&s_boundsMax, hi);
  } else if (const GfxWorldFront* w = R_GetWorld()) {
    std::copy(w->boundsMin, w->boundsMin + 3, lo);
    std::copy(w->boundsMax, w->boundsMax + 3, hi);
  }
  float mn = 0.0f, mx = 0.0f;
  for (int32_t k = 0; k < 3; ++k) {
    // Taking the smaller and larger product on each axis gives the range over all eight box
    // corners: -10..20 with a direction component of -0.5 adds -10 to the minimum and 5 to the
    // maximum. With neither an override nor a world both ends are 0.
    const float a = lo[k] * dir[k], b = hi[k] * dir[k];
    mn += std::min(a, b);
    mx += std::max(a, b);
  }
  *minOut = mn;
  *maxOut = mx;
}

bool R_Clip2DRayToRects(const float* start, const float* dir, const float (*rects)[4], int32_t count, float* tOut) {
  // The exit of the rectangle the ray is in, then of any rectangle that
  // holds that exit point (a chain of overlapping rectangles).
  float t = 0.0f;
  // dir must have unit length for t to be a distance. A start outside the rectangles returns false
  // with t = 0.
  bool inside = false;
  // Each pass goes on from the furthest exit found; as a rectangle can extend the chain once,
  // count + 1 passes are enough.
  for (int32_t guard = 0; guard <= count; ++guard) {
    const float p[2] = {start[0] + dir[0] * t, start[1] + dir[1] * t};
    bool advanced = false;
    for (int32_t r = 0; r < count; ++r) {
      const float* q = rects[r];
      if (p[0] < q[0] - 0.01f || p[0] > q[2] + 0.01f || p[1] < q[1] - 0.01f || p[1] > q[3] + 0.01f) continue;
      float exit = FLT_MAX;
      for (int32_t k = 0; k < 2; ++k) {
        if (std::fabs(dir[k]) < 0.001f) continue;
        const float edge = dir[k] > 0.0f ? q[k + 2] : q[k];
        exit = std::min(exit, (edge - start[k]) / dir[k]);
      }
      // A zero direction leaves exit at FLT_MAX, so t stays 0 and the call only tells whether the
      // start lies in a rectangle. R_Ray2DCoveredByRects uses that for a segment without length.
      if (exit > t + 0.01f && exit < FLT_MAX) {
        t = exit;
        advanced = true;
      }
      inside = true;
    }
    if (!advanced) break;
  }
  *tOut = t;
  return inside;
}

bool R_Ray2DCoveredByRects(const float* a, const float* b, const float (*rects)[4], int32_t count) {
  const float d[2] = {b[0] - a[0], b[1] - a[1]};
  float t = 0.0f;
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (len <= 0.0f) {
    float unused;
    const float zero[2] = {0.0f, 0.0f};
    return R_Clip2DRayToRects(a, zero, rects, count, &unused);
  }
  const float dir[2] = {d[0] / len, d[1] / len};
  if (!R_Clip2DRayToRects(a, dir, rects, count, &t)) return false;
  // The stretch covered from a must reach b; the small allowance matches the one used when
  // clipping.
  return t + 0.01f >= len;
}

// ---- the per-frame set-up -------------------------------------------------

void R_ComputeSunShadowPartitions(const SunShadowInputs& in, SunShadowSetup* out) {
  SunShadowSetup& s = *out;
  s = SunShadowSetup{};
  s.partitions = std::clamp(in.partitions, 1, R_SUN_MAX_PARTITIONS);
  const float* F = in.axis[0];
  // 1. Axes and footprint.
  R_SunShadowAxes(in.sunDir, s.axes);
  R_FrustumCornerDirs(in.axis[0], in.axis[1], in.axis[2], in.tanHalfFovX, in.tanHalfFovY, s.cornerDirs);
  s.lo[0] = s.lo[1] = FLT_MAX;
  s.hi[0] = s.hi[1] = -FLT_MAX;
  for (int32_t c = 0; c < 4; ++c) {
    for (int32_t a = 0; a < 2; ++a) {
      s.cornerSun[c][a] = Vec3Dot(s.cornerDirs[c], s.axes[a]);
      s.lo[a] = std::min(s.lo[a], s.cornerSun[c][a]);
      s.hi[a] = std::max(s.hi[a], s.cornerSun[c][a]);
    }
  }
  float wMin = FLT_MAX, wMax = -FLT_MAX;
  for (int32_t c = 0; c < 4; ++c) {
    // The cross product also equals the component along the sun axis of the frustum side's normal;
    // the side planes further down rely on that.
    s.turning[c] = cross2(s.cornerSun[c], s.cornerSun[(c + 1) & 3]);
    wMin = std::min(wMin, s.turning[c]);
    wMax = std::max(wMax, s.turning[c]);
  }
  // 2. Silhouette corners.
  s.cornerA = s.cornerB = -1;
  // Turns of both signs mean that the eye lies outside the footprint's rim, so two rays bound it.
  // If they all have one sign, the corner rays surround the eye and there is no silhouette.
  if (wMin <= -TURN_EPSILON && wMax >= TURN_EPSILON)
    for (int32_t k = 0; k < 4; ++k) {
      const float before = s.turning[(k + 3) & 3], at = s.turning[k];
      // A starts the run of counter-clockwise turns and B the run of clockwise ones: for turns +,
      // +, -, - they are corners 0 and 2. A is thus the clockwise bounding ray and B the
      // counter-clockwise one.
      if (at > TURN_EPSILON && before <= TURN_EPSILON) s.cornerA = k;
      if (at < -TURN_EPSILON && before >= -TURN_EPSILON) s.cornerB = k;
    }
  if (s.cornerA < 0 || s.cornerB < 0) s.cornerA = s.cornerB = -1;
  const bool silhouette = s.cornerA >= 0;
  // 3. Placement.
  placement(s.lo[0], s.hi[0], in.usedSize, &s.cx, &s.kx);
  placement(s.lo[1], s.hi[1], in.usedSize, &s.cy, &s.ky);
  // 4. Texel sizes.
  const float t0 = in.nearSampleSize / in.scale;
  for (int32_t i = 0; i < s.partitions; ++i) s.part[i].texelSize = t0 * pow4(i);
  // 5. Focus and covered distances.
  std::copy(in.eye, in.eye + 3, s.focus);
  if (in.cameraOffset > 0.0f && std::fabs(F[2]) > 1.1920929e-7f) {
    // Follows the view direction until the height has changed by cameraOffset: with F[2] = -0.5
    // and an offset of 100 the focus lies 200 units ahead and 100 lower. A level view has no such
    // point and keeps the eye.
    const float along = std::fabs(in.cameraOffset / F[2]);
    for (int32_t k = 0; k < 3; ++k) s.focus[k] = in.eye[k] + F[k] * along;
  }
  s.eyeSun[0] = Vec3Dot(in.eye, s.axes[0]);
  s.eyeSun[1] = Vec3Dot(in.eye, s.axes[1]);
  // k texels span the footprint of rays of length 1, so k times the texel size is the ray length
  // that the square holds: 1000 * 0.25 = 250 units. The widest corner's cosine turns that into the
  // view depth r0; with 0.8 it is 200.
  s.g = std::min(s.kx, s.ky) * t0;
  float minCos = 1.0f;
  for (const auto& c : s.cornerDirs) minCos = std::min(minCos, Vec3Dot(F, c));
  s.r0 = s.g * minCos;
  for (int32_t i = 0; i < s.partitions; ++i) s.part[i].covered = std::max(s.kx, s.ky) * s.part[i].texelSize;
  // 6. Origins.
  const bool centreSet = in.centre[0] != 0.0f || in.centre[1] != 0.0f || in.centre[2] != 0.0f;
  const float halfU = static_cast<float>(in.usedSize) / 2.0f;
  for (int32_t i = 0; i < s.partitions; ++i) {
    SunShadowPartition& p = s.part[i];
    const float* around = nullptr;
    // A camera offset moves every partition to the focus. A set centre takes partition 1, or every
    // partition when centreMode is on.
    if (in.cameraOffset > 0.0f)
      around = s.focus;
    else if (centreSet && (i == 1 || in.centreMode))
      around = in.centre;
    if (around) {
      // The shift by cx - halfU puts the chosen point in the middle of the used square. Around the
      // eye there is no shift, as placement already put the eye where the footprint fits.
      p.origin[0] = snappedOrigin(Vec3Dot(around, s.axes[0]), p.texelSize, s.cx - halfU);
      p.origin[1] = snappedOrigin(Vec3Dot(around, s.axes[1]), p.texelSize, s.cy - halfU);
    } else {
      p.origin[0] = snappedOrigin(s.eyeSun[0], p.texelSize, 0.0f);
      p.origin[1] = snappedOrigin(s.eyeSun[1], p.texelSize, 0.0f);
    }
  }
  // Off when partition 1 sits around a set centre while the others follow the eye. The coarser
  // partitions then also keep their scissors uncut by the rays.
  s.blending = !(in.cameraOffset <= 0.0f && centreSet && !in.centreMode);
  // 7. Culling planes.
  for (int32_t i = 0; i < s.partitions; ++i) {
    SunShadowPartition& p = s.part[i];
    // The index of the first plane parallel to the sun; UINT32_MAX means that there is no
    // silhouette to test the square's sides against.
    uint32_t firstPerpendicular = UINT32_MAX;
    if (silhouette) {
      for (int32_t r = 0; r < 2; ++r) {
        const int32_t corner = r == 0 ? s.cornerA : s.cornerB;
        float dx = s.cornerSun[corner][0], dy = s.cornerSun[corner][1];
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len > 0.0f) {
          dx /= len;
          dy /= len;
        }
        float n[3];
        for (int32_t k = 0; k < 3; ++k)
          n[k] = r == 0 ? -dy * s.axes[0][k] + dx * s.axes[1][k] : dy * s.axes[0][k] - dx * s.axes[1][k];
        const float m = (std::fabs(dx) + std::fabs(dy)) * t0 * 0.5f;
        // Half a texel of the finest partition, plus half of the partition's own for the coarser
        // ones: partition 1 gets m * 5.
        const float margin = i == 0 ? m : m * (1.0f + pow4(i));
        if (firstPerpendicular == UINT32_MAX) firstPerpendicular = p.planeCount;
        addPlane(p, planeThrough(n, in.eye, margin));
      }
    } else if (wMax < -TURN_EPSILON) {
      // The footprint surrounds the eye, so depth is what separates the partitions: each starts
      // where the one before ends, partition 1 at r0 and partition 2 at 4 * r0.
      const float z = i == 0 ? in.zNear : pow4(i - 1) * s.r0;
      addPlane(p, DpvsPlane{{F[0], F[1], F[2]}, -Vec3Dot(F, in.eye) - z});
    }
    float sq[2], width;
    usedSquare(s, p, in.usedSize, sq, &width);
    // Each side is tested against the planes added before it, so the order matters; the axis with
    // the wider footprint goes first.
    const int32_t firstAxis = (s.hi[0] - s.lo[0]) >= (s.hi[1] - s.lo[1]) ? 0 : 1;
    for (int32_t a : {firstAxis, 1 - firstAxis}) {
      const int32_t o = 1 - a;
      const float* axis = s.axes[a];
      for (int32_t side = 0; side < 2; ++side) {
        DpvsPlane plane{};
        const float sign = side == 0 ? 1.0f : -1.0f;
        for (int32_t k = 0; k < 3; ++k) plane.normal[k] = sign * axis[k];
        plane.dist = side == 0 ? -sq[a] : sq[a] + width;
        if (firstPerpendicular != UINT32_MAX) {
          // The side's segment across the other axis.
          float e0[2], e1[2];
          e0[a] = e1[a] = side == 0 ? sq[a] : sq[a] + width;
          e0[o] = sq[o];
          e1[o] = sq[o] + width;
          // A side whose edge is cut away by the planes so far does not bound the volume any more;
          // leaving it out saves one of the limited plane places.
          if (!edgeSurvives(s, p, firstPerpendicular, e0, e1)) continue;
        }
        addPlane(p, plane);
      }
    }
    // The rays start at the eye, so this applies only where the partitions are placed around it.
    // It also needs the finer partition's placement.
    if (i >= 1 && silhouette && in.cameraOffset <= 0.0f && !centreSet) boundaryPlane(in, s, i);
    // Marks the end of the partition's own planes; the view's side planes added next are shared by
    // the partitions.
    p.basePlaneCount = p.planeCount;
  }
  if (wMin < -TURN_EPSILON)
    for (int32_t j = 0; j < 4; ++j) {
      // A negative turn means that the side's normal points against the sun axis. Moving a caster
      // against that axis therefore cannot take it out through this plane. The other sides could
      // cut off casters whose shadows still fall into the view.
      if (s.turning[j] >= -TURN_EPSILON) continue;
      float n[3];
      Vec3Cross(s.cornerDirs[j], s.cornerDirs[(j + 1) & 3], n);
      normalize3(n);
      for (int32_t i = 0; i < s.partitions; ++i) addPlane(s.part[i], planeThrough(n, in.eye));
    }
  // 8. Scissors.
  for (int32_t i = 0; i < s.partitions; ++i) {
    SunShadowPartition& p = s.part[i];
    p.scissor[0] = p.scissor[1] = static_cast<uint16_t>(in.border);
    p.scissor[2] = p.scissor[3] = static_cast<uint16_t>(in.usedSize);
    // The rays bound partition 0 at any time, but the coarser ones only while blending is on.
    if (silhouette && (i == 0 || s.blending)) {
      cutScissorByRay(in, s, p, s.cornerA, -1.0f);
      cutScissorByRay(in, s, p, s.cornerB, 1.0f);
    }
    if (p.boundaryPlane) cutScissorByBoundary(in, s, p);
  }
  // 9. Views, projections and the published constants.
  for (int32_t i = 0; i < s.partitions; ++i) viewAndProjection(in, s, s.part[i]);
  lookupConstants(in, s);
}

bool R_GetSunShadowInputs(const GfxViewInfo* v, SunShadowInputs* out) {
  if (!v) return false;
  SunShadowInputs& in = *out;
  in = SunShadowInputs{};
  const GfxSunShadowSetup& sun = v->setup.sun;
  const dvar* cascades = Dvar_FindVarKept(&s_cascades);
  in.partitions = std::clamp(cascades ? Dvar_GetInt(cascades) : 2, 1, R_SUN_MAX_PARTITIONS);
  in.mapSize = sun.mapSize > 0 ? sun.mapSize : 1024;
  in.rows = v->setup.spotShadowInView ? 4 : 3;
  in.scale = std::clamp(sun.scale > 0.0f ? sun.scale : 1.0f, 0.25f, 1.0f);
  // Rounded up to an even count so that an even map leaves equal borders: 1024 * 0.3 = 307.2 gives
  // 308 texels and a border of 358.
  in.usedSize = 2 * static_cast<int32_t>(std::ceil(static_cast<float>(in.mapSize) * in.scale * 0.5f));
  in.border = (in.mapSize - in.usedSize) / 2;
  in.nearSampleSize = sun.scaledNearSampleSize > 0.0f ? sun.scaledNearSampleSize : 0.25f;
  // The frame's sun; a frame without one casts along the world's sun.
  const float* dir = v->frame ? v->frame->sunDirection : nullptr;
  float d[3] = {0.0f, 0.0f, 0.0f};
  if (dir) std::copy(dir, dir + 3, d);
  const GfxWorldFront* w = R_GetWorld();
  if (Vec3Dot(d, d) < 1e-6f && w && w->primaryLights && w->sunLightCount >= 1)
    std::copy(w->primaryLights[1].dir, w->primaryLights[1].dir + 3, d);
  if (Vec3Dot(d, d) < 1e-6f) return false;
  normalize3(d);
  std::copy(d, d + 3, in.sunDir);
  // The partition views measure depth against the sun direction, so the range must be taken along
  // the same axis.
  const float neg[3] = {-d[0], -d[1], -d[2]};
  R_SunSpaceDepthRange(neg, &in.depthNear, &in.depthFar);
  std::copy(v->viewParms.origin, v->viewParms.origin + 3, in.eye);
  std::memcpy(in.axis, v->viewParms.axis, sizeof(in.axis));
  in.tanHalfFovX = v->viewParms.tanHalfFovX;
  in.tanHalfFovY = v->viewParms.tanHalfFovY;
  in.zNear = v->viewParms.zNear;
  in.cameraOffset = Dvar_GetKeptFloat(&s_cameraOffset, 0.0f);
  keptVec3(&s_centre, in.centre);
  in.centreMode = Dvar_GetKeptBool(&s_centreMode, false);
  in.shadowDistance = R_GetFarPlaneDist();
  in.frameSampleSize = in.nearSampleSize;
  return true;
}

bool R_SetupSunShadowPartitions(GfxViewInfo* v) {
  if (!v || v->viewIndex < 0 || v->viewIndex >= R_MAX_FRAME_VIEWS) return false;
  // Cleared first: if no inputs can be had, the view counts as having no partitions and last
  // frame's set-up is not handed out.
  g_state.partitions[v->viewIndex] = 0;
  SunShadowInputs in;
  if (!R_GetSunShadowInputs(v, &in)) return false;
  SunShadowSetup& s = g_state.setups[v->viewIndex];
  R_ComputeSunShadowPartitions(in, &s);
  for (int32_t i = 0; i < s.partitions; ++i)
    R_SetPartitionFrustum(&v->viewParms, s.part[i].planes, static_cast<int32_t>(s.part[i].planeCount), i,
                          v->viewIndex);
  g_state.partitions[v->viewIndex] = s.partitions;
  return true;
}

void R_ClearSunShadowPartitions(int32_t viewIndex) {
  if (viewIndex >= 0 && viewIndex < R_MAX_FRAME_VIEWS) g_state.partitions[viewIndex] = 0;
}

void R_PublishSunShadowCascades(int32_t viewIndex) {
  // Relaxed order is enough, since readers take just the number and no other data through it.
  if (viewIndex == 0) g_mainViewCascades.store(g_state.partitions[0], std::memory_order_relaxed);
}

// The effects draw their shadow quads from worker jobs of the client
// game's frame, before this frame's views are set up: they follow the main
// view's partitions as last set up.
bool R_SunShadowsActive() { return R_GetSunShadowCascadeCount() > 0; }
int32_t R_GetSunShadowCascadeCount() {
  const int32_t forced = g_forcedCascades.load(std::memory_order_relaxed);
  // A forced count of 0 also wins, which turns the shadows off for a test.
  const int32_t n = forced >= 0 ? forced : g_mainViewCascades.load(std::memory_order_relaxed);
  return std::clamp(n, 0, R_SUN_SHADOW_CASCADE_LIMIT);
}
void R_SetSunShadowCascadesForTest(int32_t cascades) {
  g_forcedCascades.store(cascades < 0 ? -1 : cascades, std::memory_order_relaxed);
}

void R_QueueSunPartitionCells(int32_t viewIndex) {
  if (viewIndex < 0 || viewIndex >= R_MAX_FRAME_VIEWS) return;
  // Frusta are asked for from 1 on, one above the partition index that R_SetupSunShadowPartitions
  // passes.
  for (int32_t p = 1; p <= g_state.partitions[viewIndex]; ++p)
    R_AddSunPartitionCells(R_GetCullFrustum(viewIndex, p), p, viewIndex);
}

const SunShadowSetup* R_GetSunShadowSetup(int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < R_MAX_FRAME_VIEWS && g_state.partitions[viewIndex] ? &g_state.setups[viewIndex]
                                                                                            : nullptr;
}
int32_t R_GetSunShadowPartitionCount(int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < R_MAX_FRAME_VIEWS ? g_state.partitions[viewIndex] : 0;
}

// ---- cached tiles ----------------------------------------------------------

namespace {

constexpr int32_t RING_TOTAL = 25 + 25 + 30;
// The first record of each partition's ring. It must agree with R_SUN_TILE_RING_SIZES and
// RING_TOTAL.
constexpr int32_t RING_FIRST[R_SUN_MAX_PARTITIONS] = {0, 25, 50};

// Each partition owns a stretch of records, linked by index into a circle. front is the record
// used last and its prev the one unused for longest. The inUse lists hold the tiles of the latest
// gathering.
struct TileCache {
  SunTileRecord records[RING_TOTAL];
  int16_t front[R_SUN_MAX_PARTITIONS];
  SunTileInUse inUse[R_SUN_MAX_PARTITIONS][R_SUN_TILES_PER_PARTITION];
  uint32_t inUseCount[R_SUN_MAX_PARTITIONS];
};
TileCache g_tiles;
uint32_t g_cacheInits = 0;

// The record keeps its old links, so it has to be linked again at once.
void unlink(int16_t r) {
  SunTileRecord& rec = g_tiles.records[r];
  g_tiles.records[rec.prev].next = rec.next;
  g_tiles.records[rec.next].prev = rec.prev;
}
void linkBefore(int16_t r, int16_t at) {
  SunTileRecord& rec = g_tiles.records[r];
  SunTileRecord& next = g_tiles.records[at];
  rec.next = at;
  rec.prev = next.prev;
  g_tiles.records[next.prev].next = r;
  next.prev = r;
}
void moveToFront(int32_t partition, int16_t r) {
  int16_t& front = g_tiles.front[partition];
  if (r == front) return;
  unlink(r);
  linkBefore(r, front);
  // In a circle the place before the front is also the back; moving the front index is what makes
  // the record the newest.
  front = r;
}

// Division in C++ rounds towards zero, which would give tiles -1 and 0 the same index: -1 / 512 is
// 0, while this gives -1. b must be positive.
int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Reads the square from the record's key, so the key has to be set first. A key x of -2 with size
// 128 covers -256 to -128, centred on -192. The four planes bound the sides only; along the sun
// the volume is open.
void buildTile(SunTileRecord& r, const SunShadowSetup& s, float depthNear, float depthFar) {
  const float size = r.key.size;
  const float x0 = static_cast<float>(r.key.x) * size, y0 = static_cast<float>(r.key.y) * size;
  Mat44& v = r.view;
  std::memset(v, 0, sizeof(Mat44));
  for (int32_t k = 0; k < 3; ++k) {
    v[k][0] = s.axes[0][k];
    v[k][1] = s.axes[1][k];
    v[k][2] = -s.axes[2][k];
  }
  v[3][0] = -(x0 + 0.5f * size);
  v[3][1] = -(y0 + 0.5f * size);
  v[3][3] = 1.0f;
  const float range = std::max(depthFar - depthNear, 1e-6f);
  Mat44& m = r.projection;
  std::memset(m, 0, sizeof(Mat44));
  m[0][0] = m[1][1] = 2.0f / size;
  m[2][2] = -1.0f / range;
  m[3][2] = depthFar / range;
  m[3][3] = 1.0f;
  MatrixMultiply44(r.view, r.projection, r.viewProjection);
  MatrixInverse44(r.viewProjection, r.inverseViewProjection);
  const float* X = s.axes[0];
  const float* Y = s.axes[1];
  r.planes[0] = DpvsPlane{{X[0], X[1], X[2]}, -x0};
  r.planes[1] = DpvsPlane{{-X[0], -X[1], -X[2]}, x0 + size};
  r.planes[2] = DpvsPlane{{Y[0], Y[1], Y[2]}, -y0};
  r.planes[3] = DpvsPlane{{-Y[0], -Y[1], -Y[2]}, y0 + size};
}

bool sameKey(const SunTileKey& a, const SunTileKey& b) {
  // The direction must match bit for bit, so a moving sun makes the earlier tiles miss and they
  // are drawn anew.
  return std::memcmp(a.dir, b.dir, sizeof(a.dir)) == 0 && a.x == b.x && a.y == b.y && a.size == b.size;
}

}  // namespace

void R_InitSunShadowCache() {
  for (int32_t p = 0; p < R_SUN_MAX_PARTITIONS; ++p) {
    const int32_t first = RING_FIRST[p], n = R_SUN_TILE_RING_SIZES[p];
    for (int32_t i = 0; i < n; ++i) {
      SunTileRecord& r = g_tiles.records[first + i];
      r = SunTileRecord{};
      // Closes the circle: in partition 0's ring of 25, record 0 has record 24 before it.
      r.prev = static_cast<int16_t>(first + (i + n - 1) % n);
      r.next = static_cast<int16_t>(first + (i + 1) % n);
    }
    g_tiles.front[p] = static_cast<int16_t>(first);
    g_tiles.inUseCount[p] = 0;
  }
  ++g_cacheInits;
}

uint32_t R_GetSunShadowCacheInitCount() { return g_cacheInits; }

namespace {
// The cached tiles were drawn with the polygon offset of their time: a
// changed offset makes every one of them stale.
struct PolygonOffset {
  int32_t bias;
  float scale, clamp;
  bool operator==(const PolygonOffset&) const = default;
};
PolygonOffset g_tileOffset{};
bool g_tileOffsetKnown = false;
void checkPolygonOffset() {
  const dvar* bias = Dvar_FindVarKept(&s_offsetBias);
  const PolygonOffset now{bias ? Dvar_GetInt(bias) : 0, Dvar_GetKeptFloat(&s_offsetScale, 0.0f),
                          Dvar_GetKeptFloat(&s_offsetClamp, 0.0f)};
  // The first call has no earlier offset to compare with and just stores the present one.
  if (g_tileOffsetKnown && !(now == g_tileOffset)) R_InitSunShadowCache();
  g_tileOffset = now;
  g_tileOffsetKnown = true;
}
}  // namespace

void R_GatherCachedSunTiles(GfxViewInfo* v, bool allowCache) {
  // Cleared before any return, so a frame that does not use the cache reports no tiles in use.
  for (uint32_t& c : g_tiles.inUseCount) c = 0;
  // Done ahead of the returns below, so a change of offset is noticed even while the cache is not
  // used.
  checkPolygonOffset();
  if (!v || !v->setup.cachedSunShadow || !allowCache) return;
  const SunShadowSetup* s = R_GetSunShadowSetup(v->viewIndex);
  if (!s) return;
  SunShadowInputs in;
  if (!R_GetSunShadowInputs(v, &in)) return;
  // Once the ring is linked, record 0 has a neighbour other than itself; both links at 0 mean that
  // it was never set up.
  if (g_tiles.records[0].prev == 0 && g_tiles.records[0].next == 0) R_InitSunShadowCache();
  const dvar* cache = Dvar_FindVarKept(&s_cacheSun);
  const bool flushEveryFrame = cache && Dvar_GetInt(cache) == 2;
  const int32_t half = std::max(in.mapSize / 2, 1);
  for (int32_t p = 0; p < s->partitions; ++p) {
    const SunShadowPartition& part = s->part[p];
    for (int32_t i = 0; i < R_SUN_TILE_RING_SIZES[p]; ++i) g_tiles.records[RING_FIRST[p] + i].inUse = 0;
    // The whole texel at the used square's lower edge. Around the eye the added 0.5 puts the value
    // midway between integers, away from rounding trouble: origin / texel = 41.5 and cx = 511.5
    // give -469.5, so wx is -470.
    const int32_t wx = static_cast<int32_t>(std::floor(part.origin[0] / part.texelSize + 0.5f - s->cx));
    const int32_t wy = static_cast<int32_t>(std::floor(part.origin[1] / part.texelSize + 0.5f - s->cy));
    // Tiles lie on a fixed grid of half a map, independent of the view, which is what lets them be
    // reused as it moves. From -470 with 1024 texels and half = 512 the indices run from -1 to 1.
    const int32_t tx0 = floorDiv(wx, half), tx1 = floorDiv(wx + in.usedSize - 1, half);
    const int32_t ty0 = floorDiv(wy, half), ty1 = floorDiv(wy + in.usedSize - 1, half);
    const float size = static_cast<float>(half) * part.texelSize;
    for (int32_t ty = ty0; ty <= ty1; ++ty)
      for (int32_t tx = tx0; tx <= tx1; ++tx) {
        if (g_tiles.inUseCount[p] >= uint32_t(R_SUN_TILES_PER_PARTITION)) break;
        SunTileKey key{{in.sunDir[0], in.sunDir[1], in.sunDir[2]}, tx, ty, size};
        int16_t found = -1;
        int16_t at = g_tiles.front[p];
        for (int32_t k = 0; k < R_SUN_TILE_RING_SIZES[p]; ++k, at = g_tiles.records[at].next)
          if (g_tiles.records[at].valid && sameKey(g_tiles.records[at].key, key)) {
            found = at;
            break;
          }
        bool rebuilt = false;
        // A flush treats a hit as a miss, so the tile is drawn again; the record is invalidated so
        // that a later search cannot match it.
        if (found >= 0 && (g_tiles.records[found].inUse || flushEveryFrame)) {
          g_tiles.records[found].key.dir[0] = g_tiles.records[found].key.dir[1] = g_tiles.records[found].key.dir[2] = 0;
          g_tiles.records[found].valid = 0;
          found = -1;
        }
        if (found < 0) {
          found = g_tiles.records[g_tiles.front[p]].prev;  // the least recently used
          SunTileRecord& r = g_tiles.records[found];
          r.key = key;
          r.valid = 1;
          buildTile(r, *s, in.depthNear, in.depthFar);
          rebuilt = true;
        }
        // Each tile used goes to the front, which keeps the ring in order of use and moves this
        // frame's tiles away from the end where records are taken.
        moveToFront(p, found);
        SunTileRecord& r = g_tiles.records[found];
        r.inUse = 1;
        const uint32_t slot = g_tiles.inUseCount[p]++;
        SunTileInUse& use = g_tiles.inUse[p][slot];
        // Offsets from the used square's lower left texel, stored modulo 65536: tile -1 with half
        // = 512 and wx = -470 gives -42, kept as 65494.
        use.viewport[0] = static_cast<uint16_t>(tx * half - wx);
        use.viewport[1] = static_cast<uint16_t>(wy - half * (ty + 1));
        use.viewport[2] = use.viewport[3] = static_cast<uint16_t>(half);
        use.record = &r;
        use.rebuilt = rebuilt;
        // A reused tile already has its casters drawn, so only rebuilt ones gather cells. The
        // volume number gives each partition its own run of slots.
        if (rebuilt) R_AddCellsInsideVolume(r.planes, 4 + R_SUN_TILES_PER_PARTITION * p + static_cast<int32_t>(slot));
      }
  }
}

uint32_t R_GetSunTilesInUse(int32_t partition, const SunTileInUse** out) {
  if (partition < 0 || partition >= R_SUN_MAX_PARTITIONS) return 0;
  // The list belongs to the cache and is overwritten by the next gathering.
  if (out) *out = g_tiles.inUse[partition];
  return g_tiles.inUseCount[partition];
}

int32_t R_GetSunTileRingOrder(int32_t partition, const SunTileRecord** out, int32_t max) {
  if (partition < 0 || partition >= R_SUN_MAX_PARTITIONS) return 0;
  int32_t n = 0;
  // Goes from the most recently used record towards the one that would be taken next, and stops
  // after one round of the ring.
  int16_t at = g_tiles.front[partition];
  for (; n < std::min(max, R_SUN_TILE_RING_SIZES[partition]); ++n, at = g_tiles.records[at].next)
    out[n] = &g_tiles.records[at];
  return n;
}
