// View and portal frustums. The planes are built in world space so that the
// walk tests cell bounds and portal vertices without moving them.
#include "renderer/front/r_frustum.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "renderer/front/r_view.h"

namespace {

CullFrustum s_frustums[CULL_VIEW_SLOTS][CULL_FRUSTUMS_PER_VIEW];
DpvsCullMatrices s_cullMatrices;
// Each element of the two matrices spread over a register (set with them):
// the portal frustum carries four points through a matrix at a time.
struct SpreadMatrices {
  __m128 culling[4][4];
  __m128 inverse[4][4];
};
SpreadMatrices s_spread;

void SpreadCullMatrices() {
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      s_spread.culling[i][j] = _mm_set1_ps(s_cullMatrices.culling[i][j]);
      s_spread.inverse[i][j] = _mm_set1_ps(s_cullMatrices.inverse[i][j]);
    }
}
DpvsWalkPlanes s_walk;
float s_mapFarPlaneDist;

// The renderer registers these; until it has, their defaults hold.
DvarKeptLookup s_zfar{"r_zfar"};
DvarKeptLookup s_portalBevels{"r_portalBevels"};
DvarKeptLookup s_portalBevelsOnly{"r_portalBevelsOnly"};
DvarKeptLookup s_portalMinClipArea{"r_portalMinClipArea"};

inline float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// std::fmin and std::fmax as the C library answers them (a NaN loses; of
// two zeros the second), without the call.
inline float MinOf(float a, float b) {
  if (b != b) return a;
  if (a != a) return b;
  return a < b ? a : b;
}
inline float MaxOf(float a, float b) {
  if (b != b) return a;
  if (a != a) return b;
  return a > b ? a : b;
}

inline void Normalize3(float* v) {
  const float lengthSq = Dot3(v, v);
  if (lengthSq == 0.0f) return;
  const float inv = 1.0f / std::sqrt(lengthSq);
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
}

inline void Cross3(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

inline void Normalize2(float* x, float* y) {
  const float lengthSq = *x * *x + *y * *y;
  if (lengthSq == 0.0f) return;
  const float inv = 1.0f / std::sqrt(lengthSq);
  *x *= inv;
  *y *= inv;
}

// Normal i: the plane through the eye and the edge p_i -> p_i+1 (the last
// edge closing back to p_0), or for an orthographic eye the plane along the
// eye direction through that edge. Faces the inside of a clockwise hull.
void PolygonEdgePlaneNormals(const float (*points)[3], int32_t count, const DpvsWalkPlanes& walk,
                             bool orthographic, float (*normalsOut)[3]) {
  if (count <= 0) return;
  if (orthographic) {
    for (int32_t i = 0; i < count; ++i) {
      const float* p0 = points[i];
      const float* p1 = points[i + 1 == count ? 0 : i + 1];
      const float edge[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
      Cross3(walk.eye, edge, normalsOut[i]);
      Normalize3(normalsOut[i]);
    }
    return;
  }
  // Each point's offset from the eye serves the two edges that meet there;
  // four edges are crossed and normalised at a time, each lane doing what
  // the single-edge code below does, so the normals are the same bits.
  constexpr int32_t MAX = CONVEX_HULL_MAX_POINTS;
  if (count > MAX) {
    for (int32_t i = 0; i < count; ++i) {
      const float* p0 = points[i];
      const float* p1 = points[i + 1 == count ? 0 : i + 1];
      const float d1[3] = {p1[0] - walk.eye[0], p1[1] - walk.eye[1], p1[2] - walk.eye[2]};
      const float d0[3] = {p0[0] - walk.eye[0], p0[1] - walk.eye[1], p0[2] - walk.eye[2]};
      Cross3(d1, d0, normalsOut[i]);
      Normalize3(normalsOut[i]);
    }
    return;
  }
  const int32_t n = count;
  // Offsets padded to whole groups of four edges: the lanes past the last
  // edge repeat its closing point and are not written out.
  float rx[MAX + 4], ry[MAX + 4], rz[MAX + 4];
  for (int32_t i = 0; i < n; ++i) {
    rx[i] = points[i][0] - walk.eye[0];
    ry[i] = points[i][1] - walk.eye[1];
    rz[i] = points[i][2] - walk.eye[2];
  }
  for (int32_t i = n; i < ((n + 3) & ~3) + 1; ++i) rx[i] = rx[0], ry[i] = ry[0], rz[i] = rz[0];
  for (int32_t i = 0; i < n; i += 4) {
    const __m128 ax = _mm_loadu_ps(rx + i + 1), ay = _mm_loadu_ps(ry + i + 1), az = _mm_loadu_ps(rz + i + 1);
    const __m128 bx = _mm_loadu_ps(rx + i), by = _mm_loadu_ps(ry + i), bz = _mm_loadu_ps(rz + i);
    __m128 nx = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
    __m128 ny = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
    __m128 nz = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
    const __m128 lengthSq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
    const __m128 zero = _mm_cmpeq_ps(lengthSq, _mm_setzero_ps());  // left as they are
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(lengthSq));
    nx = _mm_or_ps(_mm_and_ps(zero, nx), _mm_andnot_ps(zero, _mm_mul_ps(nx, inv)));
    ny = _mm_or_ps(_mm_and_ps(zero, ny), _mm_andnot_ps(zero, _mm_mul_ps(ny, inv)));
    nz = _mm_or_ps(_mm_and_ps(zero, nz), _mm_andnot_ps(zero, _mm_mul_ps(nz, inv)));
    float x[4], y[4], z[4];
    _mm_storeu_ps(x, nx);
    _mm_storeu_ps(y, ny);
    _mm_storeu_ps(z, nz);
    for (int32_t k = 0; k < 4 && i + k < n; ++k) {
      normalsOut[i + k][0] = x[k];
      normalsOut[i + k][1] = y[k];
      normalsOut[i + k][2] = z[k];
    }
  }
}

inline bool IsZero3(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

int32_t AddEdgePlanes(DpvsPlane* planesOut, int32_t hullCount, const float (*hullPoints)[3],
                      const float (*normals)[3]) {
  int32_t count = 0;
  for (int32_t i = 0; i < hullCount; ++i) {
    if (IsZero3(normals[i])) continue;
    DpvsPlane& plane = planesOut[count++];
    std::memcpy(plane.normal, normals[i], sizeof(plane.normal));
    plane.dist = 0.001f - Dot3(normals[i], hullPoints[i]);
  }
  return count;
}

// Points p0..p3 a lane each (x, y and z apart), read a float at a time:
// the points were written just before, and a wide read across several
// narrow writes waits for them to reach the cache.
inline void PointLanes(const float* p0, const float* p1, const float* p2, const float* p3, __m128* x, __m128* y,
                       __m128* z) {
  *x = _mm_setr_ps(p0[0], p1[0], p2[0], p3[0]);
  *y = _mm_setr_ps(p0[1], p1[1], p2[1], p3[1]);
  *z = _mm_setr_ps(p0[2], p1[2], p2[2], p3[2]);
}

// Four points of a hull from point i on; a last, partial group repeats
// its first point.
inline void LoadPointLanes(const float (*points)[3], int32_t i, int32_t count, __m128* x, __m128* y, __m128* z) {
  if (i + 4 <= count) {
    PointLanes(points[i], points[i + 1], points[i + 2], points[i + 3], x, y, z);
    return;
  }
  auto at = [&](int32_t k) { return points[i + k < count ? i + k : i]; };
  PointLanes(at(0), at(1), at(2), at(3), x, y, z);
}

// Four points of a ring from point i on (i at most count), going round
// past its last point to its first.
inline void LoadRingLanes(const float (*points)[3], int32_t i, int32_t count, __m128* x, __m128* y, __m128* z) {
  if (i + 4 <= count) {
    PointLanes(points[i], points[i + 1], points[i + 2], points[i + 3], x, y, z);
    return;
  }
  auto at = [&](int32_t k) {
    int32_t j = i + k;
    if (j >= count) j -= count;
    return points[j < count ? j : 0];
  };
  PointLanes(at(0), at(1), at(2), at(3), x, y, z);
}

// Projects the hull through the culling matrix. Sets the screen bounds and
// returns whether the precise walk goes on through the portal. Four points
// are carried through the matrix at a time, each lane the sums
// MatrixTransformVector44 forms for its point (whose w of 1 adds the last
// row as it is); the bounds and the area then take the points in order.
int32_t PortalScreenArea(int32_t hullCount, const float (*hullPoints)[3], float minClip, float* boundsMin,
                         float* boundsMax) {
  const __m128(*m)[4] = s_spread.culling;
  const __m128 nearW = _mm_set1_ps(0.125f), one = _mm_set1_ps(1.0f);
  alignas(16) float projectedX[CONVEX_HULL_MAX_POINTS];
  alignas(16) float projectedY[CONVEX_HULL_MAX_POINTS];
  for (int32_t i = 0; i < hullCount; i += 4) {
    __m128 vx, vy, vz;
    LoadPointLanes(hullPoints, i, hullCount, &vx, &vy, &vz);
    const __m128 cw = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, m[0][3]), _mm_mul_ps(vy, m[1][3])), _mm_mul_ps(vz, m[2][3])), m[3][3]);
    if (_mm_movemask_ps(_mm_cmplt_ps(cw, nearW))) {
      // Too close to the eye to project well: treat it as filling the screen.
      boundsMin[0] = boundsMin[1] = -1.0f;
      boundsMax[0] = boundsMax[1] = 1.0f;
      return 1;
    }
    const __m128 cx = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, m[0][0]), _mm_mul_ps(vy, m[1][0])), _mm_mul_ps(vz, m[2][0])), m[3][0]);
    const __m128 cy = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, m[0][1]), _mm_mul_ps(vy, m[1][1])), _mm_mul_ps(vz, m[2][1])), m[3][1]);
    const __m128 invW = _mm_div_ps(one, cw);
    _mm_store_ps(projectedX + i, _mm_mul_ps(cx, invW));
    _mm_store_ps(projectedY + i, _mm_mul_ps(cy, invW));
  }
  float minX = 1.0f, minY = 1.0f, maxX = -1.0f, maxY = -1.0f;
  for (int32_t i = 0; i < hullCount; ++i) {
    const float x = projectedX[i], y = projectedY[i];
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
  boundsMin[0] = minX, boundsMin[1] = minY;
  boundsMax[0] = maxX, boundsMax[1] = maxY;
  if (minClip > (maxY - minY) * (maxX - minX) * 0.25f) return 0;
  // Each point's term with its two neighbours, in point order; the first
  // and the last point wrap round, so they are summed apart from the
  // points between (a hull has at least three).
  const int32_t last = hullCount - 1;
  float doubledArea = 0.0f;
  doubledArea += projectedX[0] * (projectedY[1] - projectedY[last]);
  for (int32_t i = 1; i < last; ++i) doubledArea += projectedX[i] * (projectedY[i + 1] - projectedY[i - 1]);
  doubledArea += projectedX[last] * (projectedY[0] - projectedY[last - 1]);
  return minClip <= 0.125f * doubledArea ? 1 : 0;
}

// The corners of the projected bounds back in the world at clip depth 1, in
// the order (min x, max y), (min x, min y), (max x, min y), (max x, max y):
// a corner a lane, each the sums MatrixTransformVector44 forms for it
// (whose z and w of 1 add the last two rows as they are).
struct CornerLanes {
  __m128 x, y, z;
};

CornerLanes BevelCornerLanes(const float* boundsMin, const float* boundsMax) {
  const __m128(*m)[4] = s_spread.inverse;
  const __m128 x = _mm_setr_ps(boundsMin[0], boundsMin[0], boundsMax[0], boundsMax[0]);
  const __m128 y = _mm_setr_ps(boundsMax[1], boundsMin[1], boundsMin[1], boundsMax[1]);
  auto column = [&](int32_t j) {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m[0][j]), _mm_mul_ps(y, m[1][j])), m[2][j]), m[3][j]);
  };
  const __m128 invW = _mm_div_ps(_mm_set1_ps(1.0f), column(3));
  return {_mm_mul_ps(column(0), invW), _mm_mul_ps(column(1), invW), _mm_mul_ps(column(2), invW)};
}

void BevelCorners(const float* boundsMin, const float* boundsMax, float (*corners)[3]) {
  const CornerLanes lanes = BevelCornerLanes(boundsMin, boundsMax);
  alignas(16) float cx[4], cy[4], cz[4];
  _mm_store_ps(cx, lanes.x);
  _mm_store_ps(cy, lanes.y);
  _mm_store_ps(cz, lanes.z);
  for (int32_t k = 0; k < 4; ++k) {
    corners[k][0] = cx[k];
    corners[k][1] = cy[k];
    corners[k][2] = cz[k];
  }
}

// Screen-aligned planes through the corners (normals: the corners' edge
// normals), skipping sides that an edge plane already bounds (unless only
// bevels are used).
int32_t BevelPlanesFrom(DpvsPlane* planesOut, const float (*corners)[3], const float (*normals)[3],
                        int32_t hullCount, const float (*edgeNormals)[3], bool bevelsOnly, float bevelDot) {
  int32_t count = 0;
  for (int32_t k = 0; k < 4; ++k) {
    if (!bevelsOnly) {
      bool covered = false;
      for (int32_t i = 0; i < hullCount && !covered; ++i) covered = Dot3(normals[k], edgeNormals[i]) > bevelDot;
      if (covered) continue;
    }
    const float d = Dot3(normals[k], corners[k]);
    const float epsilon = MaxOf(0.001f, 1e-6f * std::fabs(d));
    DpvsPlane& plane = planesOut[count++];
    std::memcpy(plane.normal, normals[k], sizeof(plane.normal));
    plane.dist = epsilon - d;
  }
  return count;
}

// Screen-aligned planes along the projected bounds.
int32_t PortalBevelPlanes(DpvsPlane* planesOut, const float* boundsMin, const float* boundsMax,
                          int32_t hullCount, const float (*edgeNormals)[3], bool bevelsOnly, float bevelDot) {
  float corners[4][3];
  BevelCorners(boundsMin, boundsMax, corners);
  float normals[4][3];
  PolygonEdgePlaneNormals(corners, 4, s_walk, false, normals);
  return BevelPlanesFrom(planesOut, corners, normals, hullCount, edgeNormals, bevelsOnly, bevelDot);
}

// The perspective edge normals of the hull, made four edges at a time and
// kept in lanes (edge i in lane i), with the hull's points. Each lane does
// what PolygonEdgePlaneNormals does for its edge: the same bits.
constexpr int32_t HULL_LANES = CONVEX_HULL_MAX_POINTS;
struct EdgeNormalLanes {
  alignas(16) float x[HULL_LANES];
  alignas(16) float y[HULL_LANES];
  alignas(16) float z[HULL_LANES];
  // The hull's points themselves, a lane each (the edge planes' distances).
  alignas(16) float px[HULL_LANES];
  alignas(16) float py[HULL_LANES];
  alignas(16) float pz[HULL_LANES];
};

// Four edges' normals from their first points b and second points a,
// offsets from the eye: each lane what PolygonEdgePlaneNormals makes of its
// edge (a zero normal left as it is).
inline void EdgeNormalGroup(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz, __m128* outX,
                            __m128* outY, __m128* outZ) {
  const __m128 nx = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
  const __m128 ny = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
  const __m128 nz = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
  const __m128 lengthSq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
  const __m128 zero = _mm_cmpeq_ps(lengthSq, _mm_setzero_ps());  // left as they are
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(lengthSq));
  *outX = _mm_or_ps(_mm_and_ps(zero, nx), _mm_andnot_ps(zero, _mm_mul_ps(nx, inv)));
  *outY = _mm_or_ps(_mm_and_ps(zero, ny), _mm_andnot_ps(zero, _mm_mul_ps(ny, inv)));
  *outZ = _mm_or_ps(_mm_and_ps(zero, nz), _mm_andnot_ps(zero, _mm_mul_ps(nz, inv)));
}

// The hull's perspective edge normals, four at a time. They need nothing
// of the screen test, so they are made first and overlap it.
void HullNormals(const float (*hull)[3], int32_t hullCount, EdgeNormalLanes* out) {
  const __m128 ex = _mm_set1_ps(s_walk.eye[0]), ey = _mm_set1_ps(s_walk.eye[1]), ez = _mm_set1_ps(s_walk.eye[2]);
  // Edge i runs from point i to point i + 1 (the last back to the first).
  // The hull's points are kept as they are as well (the lanes past the
  // last one repeat a point of its group).
  for (int32_t i = 0; i < hullCount; i += 4) {
    __m128 x, y, z, nextX, nextY, nextZ;
    LoadPointLanes(hull, i, hullCount, &x, &y, &z);
    LoadRingLanes(hull, i + 1, hullCount, &nextX, &nextY, &nextZ);
    _mm_store_ps(out->px + i, x), _mm_store_ps(out->py + i, y), _mm_store_ps(out->pz + i, z);
    __m128 nx, ny, nz;
    EdgeNormalGroup(_mm_sub_ps(nextX, ex), _mm_sub_ps(nextY, ey), _mm_sub_ps(nextZ, ez), _mm_sub_ps(x, ex),
                    _mm_sub_ps(y, ey), _mm_sub_ps(z, ez), &nx, &ny, &nz);
    _mm_store_ps(out->x + i, nx), _mm_store_ps(out->y + i, ny), _mm_store_ps(out->z + i, nz);
  }
}

// The bevel corners' edge normals (corner k to corner k + 1, the last back
// to the first), a corner a lane.
CornerLanes CornerNormals(const CornerLanes& corners) {
  const __m128 bx = _mm_sub_ps(corners.x, _mm_set1_ps(s_walk.eye[0]));
  const __m128 by = _mm_sub_ps(corners.y, _mm_set1_ps(s_walk.eye[1]));
  const __m128 bz = _mm_sub_ps(corners.z, _mm_set1_ps(s_walk.eye[2]));
  constexpr int NEXT = _MM_SHUFFLE(0, 3, 2, 1);
  CornerLanes normals;
  EdgeNormalGroup(_mm_shuffle_ps(bx, bx, NEXT), _mm_shuffle_ps(by, by, NEXT), _mm_shuffle_ps(bz, bz, NEXT), bx, by, bz,
                  &normals.x, &normals.y, &normals.z);
  return normals;
}

// BevelPlanesFrom over lanes: a candidate is compared with four of the
// hull's edge normals at a time (each dot product the same sum in the same
// order as Dot3), and dropped when any is above bevelDot.
int32_t BevelPlanesFromLanes(DpvsPlane* planesOut, const CornerLanes& corners, const CornerLanes& cornerNormals,
                             const EdgeNormalLanes& normals, int32_t hullCount, bool bevelsOnly, float bevelDot) {
  // The four candidates' distances at once: each d the sum Dot3 forms, and
  // max(0.001, 1e-6 |d|) - d with the larger taken as MaxOf takes it.
  const __m128 nx = cornerNormals.x, ny = cornerNormals.y, nz = cornerNormals.z;
  const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, corners.x), _mm_mul_ps(ny, corners.y)), _mm_mul_ps(nz, corners.z));
  const __m128 scaled = _mm_mul_ps(_mm_set1_ps(1e-6f), _mm_andnot_ps(_mm_set1_ps(-0.0f), d));
  alignas(16) float dist[4], candidateX[4], candidateY[4], candidateZ[4];
  _mm_store_ps(dist, _mm_sub_ps(_mm_max_ps(scaled, _mm_set1_ps(0.001f)), d));
  _mm_store_ps(candidateX, nx), _mm_store_ps(candidateY, ny), _mm_store_ps(candidateZ, nz);
  int32_t count = 0;
  const __m128 limit = _mm_set1_ps(bevelDot);
  const int32_t tailLanes = (1 << (hullCount & 3)) - 1;  // the hull's lanes of a last, partial group
  for (int32_t k = 0; k < 4; ++k) {
    const float normal[3] = {candidateX[k], candidateY[k], candidateZ[k]};
    if (!bevelsOnly) {
      const __m128 cx = _mm_set1_ps(normal[0]), cy = _mm_set1_ps(normal[1]), cz = _mm_set1_ps(normal[2]);
      bool covered = false;
      for (int32_t i = 0; i < hullCount; i += 4) {
        const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, _mm_load_ps(normals.x + i)),
                                                 _mm_mul_ps(cy, _mm_load_ps(normals.y + i))),
                                      _mm_mul_ps(cz, _mm_load_ps(normals.z + i)));
        const int32_t valid = i + 4 <= hullCount ? 0xF : tailLanes;
        if (_mm_movemask_ps(_mm_cmpgt_ps(dot, limit)) & valid) {
          covered = true;
          break;
        }
      }
      if (covered) continue;
    }
    DpvsPlane& plane = planesOut[count++];
    std::memcpy(plane.normal, normal, sizeof(plane.normal));
    plane.dist = dist[k];
  }
  return count;
}

// AddEdgePlanes over lanes (the hull's points are in the lanes too).
int32_t AddEdgePlanesFromLanes(DpvsPlane* planesOut, int32_t hullCount, const EdgeNormalLanes& normals) {
  // Four edges at a time: each distance the sum Dot3 forms, in its order.
  alignas(16) float dist[HULL_LANES];
  uint64_t zero = 0;  // edges whose normal is exactly zero (no plane)
  const __m128 offset = _mm_set1_ps(0.001f), nothing = _mm_setzero_ps();
  for (int32_t i = 0; i < hullCount; i += 4) {
    const __m128 nx = _mm_load_ps(normals.x + i), ny = _mm_load_ps(normals.y + i), nz = _mm_load_ps(normals.z + i);
    __m128 d = _mm_add_ps(_mm_mul_ps(nx, _mm_load_ps(normals.px + i)), _mm_mul_ps(ny, _mm_load_ps(normals.py + i)));
    d = _mm_add_ps(d, _mm_mul_ps(nz, _mm_load_ps(normals.pz + i)));
    _mm_store_ps(dist + i, _mm_sub_ps(offset, d));
    const __m128 isZero = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(nx, nothing), _mm_cmpeq_ps(ny, nothing)),
                                     _mm_cmpeq_ps(nz, nothing));
    zero |= static_cast<uint64_t>(_mm_movemask_ps(isZero)) << i;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < hullCount; ++i) {
    if ((zero >> i) & 1u) continue;
    DpvsPlane& plane = planesOut[count++];
    plane.normal[0] = normals.x[i];
    plane.normal[1] = normals.y[i];
    plane.normal[2] = normals.z[i];
    plane.dist = dist[i];
  }
  return count;
}

// --- quickhull -------------------------------------------------------------

// The hull as a ring of point indices: next[i] follows point i.
struct HullBuild {
  const float (*points)[2];
  int32_t next[CONVEX_HULL_MAX_POINTS];
  int32_t count;
};

inline void HullInsertAfter(HullBuild* build, int32_t after, int32_t point) {
  build->next[point] = build->next[after];
  build->next[after] = point;
  ++build->count;
}

void HullRefine(HullBuild* build, int32_t a, int32_t b, const int32_t* group, int32_t groupCount);

// A group of one point: the far one exactly when it is kept, and the two
// refinements after it have no points left.
[[gnu::always_inline]] inline void HullRefineOne(HullBuild* build, int32_t a, int32_t b, int32_t point) {
  const float* pa = build->points[a];
  const float* pb = build->points[b];
  const float nx = pa[1] - pb[1];
  const float ny = pb[0] - pa[0];
  const float* p = build->points[point];
  const float d = nx * (p[0] - pa[0]) + ny * (p[1] - pa[1]);
  if (!(d > 0.0f) || d <= 0.001f * std::sqrt(nx * nx + ny * ny)) return;
  HullInsertAfter(build, a, point);
}

// HullRefine, with the groups of one or two points (most of them: a side's
// far point alone in its group, a portal seen along one path, or two paths'
// outlines sharing corners) settled here.
[[gnu::always_inline]] inline void HullRefineEdge(HullBuild* build, int32_t a, int32_t b, const int32_t* group,
                                                  int32_t groupCount) {
  if (groupCount == 0) return;
  if (groupCount > 2) {
    HullRefine(build, a, b, group, groupCount);
    return;
  }
  const float* pa = build->points[a];
  const float* pb = build->points[b];
  const float nx = pa[1] - pb[1];
  const float ny = pb[0] - pa[0];
  if (groupCount == 1) {
    HullRefineOne(build, a, b, group[0]);
    return;
  }
  const float* p = build->points[group[0]];
  const float d = nx * (p[0] - pa[0]) + ny * (p[1] - pa[1]);
  // Two points, as HullRefine takes them: the far one is the first with the
  // largest positive distance; the other goes on only when it is in front
  // as well, alone in its group.
  const float* q = build->points[group[1]];
  const float e = nx * (q[0] - pa[0]) + ny * (q[1] - pa[1]);
  const bool secondFar = e > (d > 0.0f ? d : 0.0f);
  const float farDist = secondFar ? e : d;
  if (!(farDist > 0.0f) || farDist <= 0.001f * std::sqrt(nx * nx + ny * ny)) return;
  const int32_t far = secondFar ? group[1] : group[0];
  HullInsertAfter(build, a, far);
  const int32_t other = secondFar ? group[0] : group[1];
  const int32_t rest = (secondFar ? d : e) > 0.0f ? 1 : 0;
  if (!rest) return;
  HullRefineOne(build, far, b, other);
  HullRefineOne(build, a, far, other);
}

void HullRefine(HullBuild* build, int32_t a, int32_t b, const int32_t* group, int32_t groupCount) {
  const float* pa = build->points[a];
  const float* pb = build->points[b];
  // Distances stay scaled by the edge length; only the tolerance needs
  // the true distance, so the square root waits until the end.
  const float nx = pa[1] - pb[1];
  const float ny = pb[0] - pa[0];
  int32_t kept[CONVEX_HULL_MAX_POINTS];
  int32_t keptCount = 0;
  int32_t far = -1;
  float farDist = 0.0f;
  for (int32_t i = 0; i < groupCount; ++i) {
    const float* p = build->points[group[i]];
    const float d = nx * (p[0] - pa[0]) + ny * (p[1] - pa[1]);
    // Branch-free: which side a point falls is unpredictable.
    kept[keptCount] = group[i];
    keptCount += d > 0.0f ? 1 : 0;
    const bool farther = d > farDist;
    far = farther ? group[i] : far;
    farDist = farther ? d : farDist;
  }
  if (far < 0 || farDist <= 0.001f * std::sqrt(nx * nx + ny * ny)) return;
  HullInsertAfter(build, a, far);
  int32_t rest = 0;
  for (int32_t i = 0; i < keptCount; ++i) {
    if (kept[i] != far) kept[rest++] = kept[i];
  }
  HullRefineEdge(build, far, b, kept, rest);
  HullRefineEdge(build, a, far, kept, rest);
}

}  // namespace

DpvsWalkPlanes* R_GetWalkPlanes() { return &s_walk; }
const DpvsCullMatrices* R_GetCullMatrices() { return &s_cullMatrices; }

const CullFrustum* R_GetCullFrustum(int32_t viewIndex, int32_t frustum) {
  return &s_frustums[viewIndex][frustum];
}

void R_ClearFrustums() {
  std::memset(s_frustums, 0, sizeof(s_frustums));
  std::memset(&s_cullMatrices, 0, sizeof(s_cullMatrices));
  SpreadCullMatrices();
  std::memset(&s_walk, 0, sizeof(s_walk));
  s_mapFarPlaneDist = 0.0f;
}

void R_TransformPlanes(const Mat44 matrix, const DpvsPlane* planesIn, int32_t count, DpvsPlane* planesOut) {
  for (int32_t k = 0; k < count; ++k) {
    const float in[4] = {planesIn[k].normal[0], planesIn[k].normal[1], planesIn[k].normal[2], planesIn[k].dist};
    float out[4];
    for (int32_t i = 0; i < 4; ++i) {
      out[i] = matrix[i][0] * in[0] + matrix[i][1] * in[1] + matrix[i][2] * in[2] + matrix[i][3] * in[3];
    }
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    const float inv = length > 0.0f ? 1.0f / length : 0.0f;
    planesOut[k].normal[0] = out[0] * inv;
    planesOut[k].normal[1] = out[1] * inv;
    planesOut[k].normal[2] = out[2] * inv;
    planesOut[k].dist = out[3] * inv;
  }
}

void R_SetMapFarPlaneDist(float distance) { s_mapFarPlaneDist = distance > 0.0f ? distance : 0.0f; }

float R_GetMapFarPlaneDist() { return s_mapFarPlaneDist; }

float R_GetFarPlaneDist() {
  const float zfar = Dvar_GetKeptFloat(&s_zfar, 0.0f);
  return zfar != 0.0f ? zfar : s_mapFarPlaneDist;
}

void R_SetupViewPlanes(const GfxViewParms* viewParams) {
  s_walk.eye[0] = viewParams->origin[0];
  s_walk.eye[1] = viewParams->origin[1];
  s_walk.eye[2] = viewParams->origin[2];
  s_walk.eye[3] = 1.0f;
  s_walk.orthographic = false;
  const float* forward = viewParams->axis[0];
  std::memcpy(s_walk.nearPlane.normal, forward, sizeof(s_walk.nearPlane.normal));
  s_walk.nearPlane.dist = 0.1f - Dot3(forward, viewParams->origin);
  const float far = R_GetFarPlaneDist();
  if (far > 0.0f) {
    s_walk.farPlane.normal[0] = -forward[0];
    s_walk.farPlane.normal[1] = -forward[1];
    s_walk.farPlane.normal[2] = -forward[2];
    s_walk.farPlane.dist = far + Dot3(forward, viewParams->origin);
    s_walk.farPlanePtr = &s_walk.farPlane;
  } else {
    s_walk.farPlanePtr = nullptr;
  }
}

void R_SetupViewFrustum(const GfxViewParms* viewParams, int32_t viewIndex) {
  CullFrustum& frustum = s_frustums[viewIndex][0];
  frustum.exclusionMask = 0;

  std::memcpy(s_cullMatrices.culling, viewParams->viewProjectionMatrix, sizeof(Mat44));
  const float eyeRow[4] = {-viewParams->origin[0], -viewParams->origin[1], -viewParams->origin[2], 1.0f};
  MatrixTransformVector44(eyeRow, viewParams->viewProjectionMatrix, s_cullMatrices.culling[3]);
  std::memcpy(s_cullMatrices.inverse, viewParams->inverseViewProjectionMatrix, sizeof(Mat44));
  SpreadCullMatrices();

  static const DpvsPlane kClipSides[4] = {
      {{-1.0f, 0.0f, 0.0f}, 1.0f}, {{1.0f, 0.0f, 0.0f}, 1.0f}, {{0.0f, -1.0f, 0.0f}, 1.0f}, {{0.0f, 1.0f, 0.0f}, 1.0f}};
  R_TransformPlanes(s_cullMatrices.culling, kClipSides, 4, frustum.planes);

  R_SetupViewPlanes(viewParams);
  s_walk.currentNearPlane = &s_walk.nearPlane;
  s_walk.currentViewPlanes = frustum.planes;

  frustum.planes[4] = s_walk.nearPlane;
  if (s_walk.farPlanePtr) {
    frustum.planes[5] = s_walk.farPlane;
    frustum.planeCount = 6;
  } else {
    frustum.planeCount = 5;
  }
}

int32_t ConvexHull2D(float (*points)[2], int32_t count, float (*hullOut)[2]) {
  if (count <= 0) return 0;
  if (count > CONVEX_HULL_MAX_POINTS) count = CONVEX_HULL_MAX_POINTS;
  const float originX = points[0][0];
  const float originY = points[0][1];
  points[0][0] -= originX;
  points[0][1] -= originY;

  // Each point is moved as it is looked at.
  int32_t lowest = 0;
  int32_t highest = 0;
  float lowY = points[0][1];
  float highY = points[0][1];
  for (int32_t i = 1; i < count; ++i) {
    points[i][0] -= originX;
    const float y = points[i][1] -= originY;
    const bool lower = y < lowY;
    const bool higher = y >= highY;
    lowest = lower ? i : lowest;
    lowY = lower ? y : lowY;
    highest = higher ? i : highest;
    highY = higher ? y : highY;
  }
  if (lowest == highest) return 0;  // every point at one height: a line

  const float* low = points[lowest];
  const float* high = points[highest];
  float nx = high[1] - low[1];
  float ny = low[0] - high[0];
  Normalize2(&nx, &ny);

  int32_t right[CONVEX_HULL_MAX_POINTS];
  int32_t left[CONVEX_HULL_MAX_POINTS];
  int32_t rightCount = 0;
  int32_t leftCount = 0;
  int32_t r = -1;
  int32_t l = -1;
  float rDist = 0.001f;
  float lDist = -0.001f;
  for (int32_t i = 0; i < count; ++i) {
    if (i == lowest || i == highest) continue;
    const float d = nx * (points[i][0] - low[0]) + ny * (points[i][1] - low[1]);
    // Branch-free: which side a point falls is unpredictable.
    const bool isRight = d >= 0.0f;
    right[rightCount] = i;
    left[leftCount] = i;
    rightCount += isRight ? 1 : 0;
    leftCount += isRight ? 0 : 1;
    const bool newR = d > rDist;  // implies the right group
    r = newR ? i : r;
    rDist = newR ? d : rDist;
    const bool newL = d < lDist;
    l = newL ? i : l;
    lDist = newL ? d : lDist;
  }
  if (r < 0 && l < 0) return 0;

  HullBuild build;
  build.points = points;
  build.next[lowest] = highest;
  build.next[highest] = lowest;
  build.count = 2;
  // The far points stay in their groups: against an edge that ends at it a
  // point's scaled distance is exactly 0 (the two products are the same
  // product), so the refinement neither keeps nor picks it.
  if (r >= 0) {
    HullInsertAfter(&build, highest, r);
    HullRefineEdge(&build, r, lowest, right, rightCount);
    HullRefineEdge(&build, highest, r, right, rightCount);
  }
  if (l >= 0) {
    HullInsertAfter(&build, lowest, l);
    HullRefineEdge(&build, l, highest, left, leftCount);
    HullRefineEdge(&build, lowest, l, left, leftCount);
  }

  int32_t at = lowest;
  for (int32_t i = 0; i < build.count; ++i) {
    hullOut[i][0] = points[at][0] + originX;
    hullOut[i][1] = points[at][1] + originY;
    at = build.next[at];
  }
  return build.count;
}

namespace {

// R_PolygonMinPlaneDist's walk over a convex polygon's values (value(i):
// vertex i's, looked at only as the walk reaches it).
template <typename Value>
[[gnu::always_inline]] inline float MinPlaneDistWalk(int32_t count, float planeDist, Value value) {
  const float tolerance = 1e-6f * std::fabs(planeDist);
  const float first = value(0);
  const float last = value(count - 1);
  if (std::fabs(first - last) <= tolerance) {
    float best = first;
    for (int32_t i = 1; i < count; ++i) best = MinOf(best, value(i));
    return best;
  }
  // Convex: the values fall towards the minimum and rise after it, so the
  // walk from the smaller end stops once they climb past it.
  float best;
  if (first < last) {
    best = first;
    for (int32_t i = 1; i < count - 1; ++i) {
      const float v = value(i);
      if (v > best + tolerance) break;
      best = MinOf(best, v);
    }
  } else {
    best = last;
    for (int32_t i = count - 2; i >= 1; --i) {
      const float v = value(i);
      if (v > best + tolerance) break;
      best = MinOf(best, v);
    }
  }
  return MinOf(best, last);
}

}  // namespace

float R_PolygonMinPlaneDist(const float (*points)[3], int32_t count, const DpvsPlane* plane) {
  if (count <= 0) return 0.0f;
  return MinPlaneDistWalk(count, plane->dist,
                          [&](int32_t i) { return Dot3(points[i], plane->normal) + plane->dist; });
}

namespace {

// The near plane moved up to the hull, and the far plane when one is
// active; answers how many were written.
int32_t NearAndFarPlanes(DpvsPlane* planesOut, int32_t hullCount, const float (*hullPoints)[3]) {
  int32_t count = 0;
  DpvsPlane& nearPlane = planesOut[count++];
  nearPlane = s_walk.currentNearPlane ? *s_walk.currentNearPlane : s_walk.nearPlane;
  const float m = R_PolygonMinPlaneDist(hullPoints, hullCount, &nearPlane);
  if (m > 0.0f) nearPlane.dist -= m;  // forward to the nearest hull point, never back
  if (s_walk.farPlanePtr) planesOut[count++] = *s_walk.farPlanePtr;
  return count;
}

// NearAndFarPlanes with the hull's points in lanes: every vertex's value
// against the near plane made four at a time (the sums Dot3 forms), then
// the same walk over them.
int32_t NearAndFarPlanesFromLanes(DpvsPlane* planesOut, int32_t hullCount, const EdgeNormalLanes& lanes) {
  int32_t count = 0;
  DpvsPlane& nearPlane = planesOut[count++];
  nearPlane = s_walk.currentNearPlane ? *s_walk.currentNearPlane : s_walk.nearPlane;
  alignas(16) float values[CONVEX_HULL_MAX_POINTS];
  const __m128 nx = _mm_set1_ps(nearPlane.normal[0]), ny = _mm_set1_ps(nearPlane.normal[1]);
  const __m128 nz = _mm_set1_ps(nearPlane.normal[2]), nd = _mm_set1_ps(nearPlane.dist);
  for (int32_t i = 0; i < hullCount; i += 4) {
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(lanes.px + i), nx), _mm_mul_ps(_mm_load_ps(lanes.py + i), ny)),
                                  _mm_mul_ps(_mm_load_ps(lanes.pz + i), nz));
    _mm_store_ps(values + i, _mm_add_ps(dot, nd));
  }
  const float m = MinPlaneDistWalk(hullCount, nearPlane.dist, [&](int32_t i) { return values[i]; });
  if (m > 0.0f) nearPlane.dist -= m;  // forward to the nearest hull point, never back
  if (s_walk.farPlanePtr) planesOut[count++] = *s_walk.farPlanePtr;
  return count;
}

}  // namespace

PortalFrustumSettings R_GetPortalFrustumSettings() {
  PortalFrustumSettings settings;
  settings.bevelDot = Dvar_GetKeptFloat(&s_portalBevels, 0.7f);
  settings.bevelsOnly = Dvar_GetKeptBool(&s_portalBevelsOnly, false);
  settings.minClipArea = Dvar_GetKeptFloat(&s_portalMinClipArea, 0.02f);
  return settings;
}

int32_t R_PortalFrustumPlanes(DpvsPlane* planesOut, int32_t hullCount, const float (*hullPoints)[3],
                              int32_t* walkOnOut) {
  return R_PortalFrustumPlanesWith(R_GetPortalFrustumSettings(), planesOut, hullCount, hullPoints, walkOnOut);
}

int32_t R_PortalFrustumPlanesWith(const PortalFrustumSettings& settings, DpvsPlane* planesOut, int32_t hullCount,
                                  const float (*hullPoints)[3], int32_t* walkOnOut) {
  if (hullCount > CONVEX_HULL_MAX_POINTS) hullCount = CONVEX_HULL_MAX_POINTS;
  if (hullCount < 3) {
    *walkOnOut = 0;  // no outline: nothing is seen through it
    return 0;
  }
  const bool small = hullCount <= PORTAL_SMALL_HULL_POINTS;
  const float bevelDot = settings.bevelDot;
  bool bevelsOnly = true;
  bool bevels = true;
  if (small && !settings.bevelsOnly) {
    bevelsOnly = false;
    bevels = bevelDot > 0.0f;
  }

  float normals[CONVEX_HULL_MAX_POINTS][3];
  int32_t count = 0;
  const float minClip = settings.minClipArea;
  if (!bevels && !(minClip > 0.0f)) {
    PolygonEdgePlaneNormals(hullPoints, hullCount, s_walk, s_walk.orthographic, normals);
    *walkOnOut = 1;
  } else {
    float boundsMin[2];
    float boundsMax[2];
    if (bevels && !s_walk.orthographic) {
      // The hull's normals need nothing of the screen test; its bounds give
      // the bevel corners and theirs.
      EdgeNormalLanes lanes;
      HullNormals(hullPoints, hullCount, &lanes);
      *walkOnOut = PortalScreenArea(hullCount, hullPoints, minClip, boundsMin, boundsMax);
      const CornerLanes corners = BevelCornerLanes(boundsMin, boundsMax);
      const CornerLanes cornerNormals = CornerNormals(corners);
      count += BevelPlanesFromLanes(planesOut + count, corners, cornerNormals, lanes, hullCount, bevelsOnly, bevelDot);
      if (small) count += AddEdgePlanesFromLanes(planesOut + count, hullCount, lanes);
      return count + NearAndFarPlanesFromLanes(planesOut + count, hullCount, lanes);
    } else {
      *walkOnOut = PortalScreenArea(hullCount, hullPoints, minClip, boundsMin, boundsMax);
      PolygonEdgePlaneNormals(hullPoints, hullCount, s_walk, s_walk.orthographic, normals);
      if (bevels) {
        count += PortalBevelPlanes(planesOut + count, boundsMin, boundsMax, hullCount, normals, bevelsOnly, bevelDot);
      }
    }
  }
  if (small) count += AddEdgePlanes(planesOut + count, hullCount, hullPoints, normals);
  return count + NearAndFarPlanes(planesOut + count, hullCount, hullPoints);
}

int32_t R_PortalSidePlanes(DpvsPlane* planesOut, int32_t hullCount, const float (*hullPoints)[3]) {
  if (hullCount > PORTAL_SMALL_HULL_POINTS) return 0;
  float normals[PORTAL_SMALL_HULL_POINTS][3];
  PolygonEdgePlaneNormals(hullPoints, hullCount, s_walk, true, normals);
  return AddEdgePlanes(planesOut, hullCount, hullPoints, normals);
}

void R_SetPartitionFrustum(const GfxViewParms* viewParams, const DpvsPlane* planes, int32_t planeCount,
                           int32_t partition, int32_t viewIndex) {
  CullFrustum& frustum = s_frustums[viewIndex][partition + 1];
  frustum.exclusionMask = CULL_PARTITION_EXCLUSION_MASK;
  if (planeCount > CULL_FRUSTUM_MAX_PLANES) planeCount = CULL_FRUSTUM_MAX_PLANES;
  if (planeCount < 0) planeCount = 0;
  std::memcpy(frustum.planes, planes, sizeof(DpvsPlane) * planeCount);
  frustum.planeCount = static_cast<uint32_t>(planeCount);
  std::memcpy(frustum.viewAxis, viewParams->axis, sizeof(frustum.viewAxis));
}

void R_GetPartitionFrustums(int32_t viewIndex, CullPartitionFrustum* out) {
  for (int32_t p = 0; p < CULL_FRUSTUMS_PER_VIEW - 1; ++p) {
    const CullFrustum& frustum = s_frustums[viewIndex][p + 1];
    CullPartitionFrustum& copy = out[p];
    copy.planeCount = frustum.planeCount;
    for (uint32_t i = 0; i < frustum.planeCount; ++i) {
      copy.planes[i] = frustum.planes[i];
      copy.planes[i].dist = -frustum.planes[i].dist;
    }
    std::memcpy(copy.viewAxis, frustum.viewAxis, sizeof(copy.viewAxis));
  }
}

void R_CopyViewSidePlanes(DpvsPlane* sidePlanesOut, int32_t viewIndex) {
  std::memcpy(sidePlanesOut, s_frustums[viewIndex][0].planes, sizeof(DpvsPlane) * 4);
}

void R_CopyViewFrustums(CullFrustum (*out)[CULL_FRUSTUMS_PER_VIEW]) {
  std::memcpy(out, s_frustums, sizeof(s_frustums));
}
