// The portal walk. Portals are expanded nearest first from a bounded heap
// so each portal's hull gathers the clipped outlines of every path that
// reaches it before it is expanded once; the plane sets handed to the cell
// jobs live in one pool that is reused only after the jobs reading it ran.
#include "renderer/front/r_portal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <exception>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_occlusion.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"

namespace {

DvarKeptLookup s_skipPvs{"r_skipPvs"};
DvarKeptLookup s_singleCell{"r_singleCell"};
DvarKeptLookup s_walkLimit{"r_portalWalkLimit"};
DvarKeptLookup s_minRecurseDepth{"r_portalMinRecurseDepth"};
DvarKeptLookup s_makeLog{"r_vc_makelog"};

int32_t keptInt(DvarKeptLookup* lookup, int32_t fallback) {
  const dvar* d = Dvar_FindVarKept(lookup);
  return d ? Dvar_GetInt(d) : fallback;
}

struct HullBlock {
  float points[R_PORTAL_HULL_POINTS][2];
};
static_assert(sizeof(HullBlock) == 512);

struct QueueEntry {
  GfxPortal* portal;
  float key;
};

// A walk's cell jobs, held for a few cells. Each of the five queues is
// shared with the workers: one record at a time, every add is a reservation,
// a publish and a hint on lines the takers read, and the takers chase the
// producer a record at a time; a run of records costs one of each.
constexpr int32_t STAGED_CELLS = 16;
struct StagedCellJobs {
  GfxCellStaticCmd statics[STAGED_CELLS];
  GfxCellDynCmd dyn[STAGED_CELLS];  // "cell dyn model", "cell scene ent" and "cell dyn brush"
  GfxCellGlassCmd glass[STAGED_CELLS];
  int32_t staticCount = 0;
  int32_t dynCount = 0;
  int32_t glassCount = 0;
  bool active = false;
};

struct ViewCells {
  uint32_t bits[R_CELL_BIT_WORDS];
  int32_t startCell = -1;
};

struct Walk {
  ViewCells views[CULL_VIEW_SLOTS];
  uint32_t* currentBits = nullptr;
  // One walk's hull blocks (one 128 KB block) on a free list.
  HullBlock blocks[R_PORTAL_HULL_BLOCKS];
  HullBlock* freeList = nullptr;
  QueueEntry* heap = nullptr;
  int32_t heapCount = 0;
  DpvsPlane planePool[R_PORTAL_PLANE_POOL];
  int32_t planeOffset = 0;
  uint32_t flushes = 0;
  int32_t expanded = 0;
  float lodScale = 1.0f;
  // Read once a walk: the occlusion runtime owns the camera's static geometry.
  bool occlusionOwnsStatic = false;
  // While a walk runs, its cells' jobs are held here and go to their queues
  // STAGED_CELLS cells at a time (see stageCellJobs).
  StagedCellJobs staged;
  // The clip distances of one portal's points against a cell's plane list.
  alignas(16) float laneDist[R_PORTAL_CLIP_POINTS][(2 + PORTAL_MAX_PLANES + 3) / 4 * 4];
  void (*trace)(int32_t, int32_t, const DpvsPlane*, int32_t, int32_t) = nullptr;
};
Walk g_walk;

const GfxWorldFront* world() { return R_GetWorld(); }

inline float planeDot(const float* p, const DpvsPlane& plane) {
  return p[0] * plane.normal[0] + p[1] * plane.normal[1] + p[2] * plane.normal[2] + plane.dist;
}
inline float eyeDist(const GfxPortal* portal) {
  const float* e = R_GetWalkPlanes()->eye;
  return e[0] * portal->plane[0] + e[1] * portal->plane[1] + e[2] * portal->plane[2] + e[3] * portal->plane[3];
}
inline void setBit(uint32_t* bits, int32_t i) { bits[i >> 5] |= 0x80000000u >> (i & 31); }

void linkHullBlocks() {
  g_walk.freeList = nullptr;
  for (int32_t i = R_PORTAL_HULL_BLOCKS - 1; i >= 0; --i) {
    HullBlock* b = &g_walk.blocks[i];
    std::memcpy(static_cast<void*>(b), &g_walk.freeList, sizeof(HullBlock*));
    g_walk.freeList = b;
  }
}
void freeHull(GfxPortal* portal) {
  if (!portal->hull) return;
  HullBlock* b = reinterpret_cast<HullBlock*>(portal->hull);
  std::memcpy(static_cast<void*>(b), &g_walk.freeList, sizeof(HullBlock*));
  g_walk.freeList = b;
  portal->hull = nullptr;
}

void addHullPoint(GfxPortal* portal, const float* p) {
  if (!portal->hull) {
    if (!g_walk.freeList) Com_Error(ERR_DROP, "more than %i queued portals", R_PORTAL_HULL_BLOCKS);
    HullBlock* b = g_walk.freeList;
    std::memcpy(&g_walk.freeList, static_cast<const void*>(b), sizeof(HullBlock*));
    portal->hull = b->points;
    portal->hullPointCount = 0;
  }
  if (portal->hullPointCount == R_PORTAL_HULL_POINTS) {
    float hull[R_PORTAL_HULL_POINTS][2];
    const int32_t n = ConvexHull2D(portal->hull, R_PORTAL_HULL_POINTS, hull);
    if (n >= R_PORTAL_HULL_POINTS)
      Com_Error(ERR_DROP, "More than %i points on a clipped portal's convex hull\n", R_PORTAL_HULL_POINTS);
    std::memcpy(portal->hull, hull, sizeof(float[2]) * n);
    portal->hullPointCount = static_cast<uint8_t>(n);
  }
  const float* a = portal->basis[0];
  const float* b = portal->basis[1];
  float* out = portal->hull[portal->hullPointCount++];
  out[0] = p[0] * a[0] + p[1] * a[1] + p[2] * a[2];
  out[1] = p[0] * b[0] + p[1] * b[1] + p[2] * b[2];
}

// addHullPoint for each of n points, the basis read once for every run of
// points that fits the block as it is.
void addHullPoints(GfxPortal* portal, const float (*points)[3], int32_t n) {
  const float a0 = portal->basis[0][0], a1 = portal->basis[0][1], a2 = portal->basis[0][2];
  const float b0 = portal->basis[1][0], b1 = portal->basis[1][1], b2 = portal->basis[1][2];
  int32_t i = 0;
  while (i < n) {
    if (!portal->hull || portal->hullPointCount == R_PORTAL_HULL_POINTS) {
      addHullPoint(portal, points[i++]);  // takes a block or reduces a full one
      continue;
    }
    const int32_t room = std::min<int32_t>(n - i, R_PORTAL_HULL_POINTS - portal->hullPointCount);
    float (*out)[2] = portal->hull + portal->hullPointCount;
    for (int32_t k = 0; k < room; ++k) {
      const float* p = points[i + k];
      out[k][0] = p[0] * a0 + p[1] * a1 + p[2] * a2;
      out[k][1] = p[0] * b0 + p[1] * b1 + p[2] * b2;
    }
    portal->hullPointCount = static_cast<uint8_t>(portal->hullPointCount + room);
    i += room;
  }
}

// Hull points back to 3D through the portal's basis: the plane's point
// nearest the origin plus x and y along the two axes.
void hullTo3D(const GfxPortal* portal, const float (*hull2d)[2], int32_t count, float (*out)[3]) {
  float origin[3], a[3], b[3];
  for (int32_t k = 0; k < 3; ++k) {
    origin[k] = -portal->plane[3] * portal->plane[k];
    a[k] = portal->basis[0][k];
    b[k] = portal->basis[1][k];
  }
  for (int32_t i = 0; i < count; ++i) {
    const float x = hull2d[i][0], y = hull2d[i][1];
    out[i][0] = origin[0] + x * a[0] + y * b[0];
    out[i][1] = origin[1] + x * a[1] + y * b[1];
    out[i][2] = origin[2] + x * a[2] + y * b[2];
  }
}

// The key: the largest distance of the portal's own vertices from the near
// plane, found by walking the convex polygon uphill from one end.
float portalKey(const GfxPortal* portal) {
  const DpvsPlane& nearPlane = R_GetWalkPlanes()->nearPlane;
  const int32_t n = portal->vertexCount;
  if (n == 0) return 0.0f;
  auto value = [&](int32_t i) { return planeDot(portal->vertices[i], nearPlane); };
  const float first = value(0), last = value(n - 1);
  float best;
  if (first > last) {
    best = first;
    for (int32_t i = 1; i <= n - 2; ++i) {
      const float v = value(i);
      if (v < best) break;
      best = v;
    }
  } else {
    best = last;
    for (int32_t i = n - 2; i >= 1; --i) {
      const float v = value(i);
      if (v < best) break;
      best = v;
    }
  }
  return best;
}

void queuePortal(GfxPortal* portal) {
  if (g_walk.heapCount >= R_PORTAL_QUEUE_SIZE) Com_Error(ERR_DROP, "More than %i queued portals", R_PORTAL_QUEUE_SIZE);
  portal->flags |= PORTAL_FLAG_QUEUED;
  const QueueEntry entry{portal, portalKey(portal)};
  int32_t i = g_walk.heapCount++;
  while (i > 0) {
    const int32_t parent = (i - 1) / 2;
    if (g_walk.heap[parent].key <= entry.key) break;
    g_walk.heap[i] = g_walk.heap[parent];
    i = parent;
  }
  g_walk.heap[i] = entry;
}

// A portal reached through parent at depth: queued the first time; reached
// again, it keeps the smaller depth, and a second parent leaves it without one.
void queueOrMergePortal(GfxPortal* portal, GfxPortal* parent, int32_t depth) {
  if (!(portal->flags & PORTAL_FLAG_QUEUED)) {
    portal->parent = parent;
    portal->depth = static_cast<uint8_t>(std::min(depth, 255));
    queuePortal(portal);
  } else {
    portal->depth = static_cast<uint8_t>(std::min<int32_t>(portal->depth, depth));
    if (portal->parent != parent) portal->parent = nullptr;
  }
}

GfxPortal* popNearestPortal() {
  QueueEntry* h = g_walk.heap;
  GfxPortal* top = h[0].portal;
  top->flags &= ~PORTAL_FLAG_QUEUED;
  const QueueEntry moved = h[--g_walk.heapCount];
  const int32_t count = g_walk.heapCount;
  int32_t i = 0;
  for (;;) {
    int32_t child = 2 * i + 1;
    if (child >= count) break;
    // The smaller child (the left one on equal keys, or when it is alone:
    // then "right" is the left child itself) chosen without a branch,
    // since which it is cannot be foreseen.
    const int32_t right = child + 1 < count ? child + 1 : child;
    const float childKey = h[child].key, rightKey = h[right].key;
    const bool takeRight = rightKey < childKey;
    child = takeRight ? right : child;
    const float key = takeRight ? rightKey : childKey;
    if (moved.key <= key) break;
    h[i] = h[child];
    i = child;
  }
  if (g_walk.heapCount > 0) h[i] = moved;
  return top;
}

void emptyQueue() {
  while (g_walk.heapCount > 0) {
    GfxPortal* p = g_walk.heap[--g_walk.heapCount].portal;
    p->flags &= ~PORTAL_FLAG_QUEUED;
    freeHull(p);
  }
}

// The portal's distance limit or cull sphere rejects it (s: the eye's
// value against the portal's plane).
bool portalBeyondLimit(const GfxPortal* portal, float s) {
  if (!portal->distanceLimit) return false;
  if (portal->cullSphere & PORTAL_CULL_SPHERE_USED) {
    const GfxWorldFront* w = world();
    const GfxCullSphere& sphere = w->cullSpheres[portal->cullSphere & 0x7FFFu];
    const float* e = R_GetWalkPlanes()->eye;
    const float dx = e[0] - sphere.centre[0], dy = e[1] - sphere.centre[1], dz = e[2] - sphere.centre[2];
    return dx * dx + dy * dy + dz * dz > sphere.radiusSq;
  }
  return s * g_walk.lodScale < -static_cast<float>(portal->distanceLimit);
}

// R_IsPortalOutsidePlanes and R_IsPortalCulled, inlined into the walk.
inline bool portalOutsidePlanes(const GfxPortal* portal, const DpvsPlane* planes, int32_t planeCount) {
  if (portal->vertexCount == 0) return true;
  const float (*vertices)[3] = portal->vertices;
  const int32_t n = portal->vertexCount;
  for (int32_t i = 0; i < planeCount; ++i) {
    const DpvsPlane& plane = planes[i];
    int32_t v = 0;
    while (v < n && planeDot(vertices[v], plane) <= 0.0f) ++v;
    if (v == n) return true;
  }
  return false;
}

inline bool portalCulled(const GfxPortal* portal, const DpvsPlane* planes, int32_t planeCount) {
  if (portal->flags & (PORTAL_FLAG_ON_PATH | PORTAL_FLAG_DISABLED)) return true;
  const float s = eyeDist(portal);
  if (s * g_walk.lodScale > 0.0f) return true;
  if (portalOutsidePlanes(portal, planes, planeCount)) return true;
  return portalBeyondLimit(portal, s);
}

// The points kept and the crossings added where a plane cuts a polygon
// (dist: each point's value against it less the tolerance).
template <int32_t STRIDE, bool CAPPED>
[[gnu::always_inline]] inline int32_t cutPolygonWith(const float (*points)[3], int32_t n, const float* dist,
                                                     float (*out)[3]) {
  constexpr float EPSILON = 0.001f;
  auto sideOf = [](float v) { return v < -EPSILON ? -1 : (v > EPSILON ? 1 : 0); };
  int32_t written = 0;
  int32_t side = sideOf(dist[0]);
  const int32_t firstSide = side;
  for (int32_t i = 0; i < n && (!CAPPED || written < R_PORTAL_CLIP_POINTS); ++i) {
    const int32_t next = i + 1 == n ? 0 : i + 1;
    const int32_t nextSide = next == 0 ? firstSide : sideOf(dist[next * STRIDE]);
    const float* p = points[i];
    if (side >= 0) std::memcpy(out[written++], p, sizeof(float[3]));
    // Both off the plane, on different sides: -1 ^ 1.
    if ((side ^ nextSide) == -2 && (!CAPPED || written < R_PORTAL_CLIP_POINTS)) {
      const float* q = points[next];
      const float t = dist[i * STRIDE] / (dist[i * STRIDE] - dist[next * STRIDE]);
      float* o = out[written++];
      o[0] = p[0] + (q[0] - p[0]) * t;
      o[1] = p[1] + (q[1] - p[1]) * t;
      o[2] = p[2] + (q[2] - p[2]) * t;
    }
    side = nextSide;
  }
  return written;
}

// Each point gives at most two: a polygon of up to half the limit cannot
// reach it.
template <int32_t STRIDE>
int32_t cutPolygon(const float (*points)[3], int32_t n, const float* dist, float (*out)[3]) {
  if (n <= R_PORTAL_CLIP_POINTS / 2) return cutPolygonWith<STRIDE, false>(points, n, dist, out);
  return cutPolygonWith<STRIDE, true>(points, n, dist, out);
}

// One plane's clip (R_ClipPolygonToPlane). Most planes leave the polygon
// whole: that is judged inline in one pass over the points, and only a
// plane that cuts walks them again.
[[gnu::always_inline]] inline const float (*clipToPlane(const float (*points)[3], int32_t* count,
                                                        const DpvsPlane* plane, float (*out)[3]))[3] {
  constexpr float EPSILON = 0.001f;
  const int32_t n = *count;
  const float nx = plane->normal[0], ny = plane->normal[1], nz = plane->normal[2], d = plane->dist;
  // The input is a clipped outline (at most 128 points) or a portal's own
  // vertices, whose count is a byte: up to 255 from the map.
  constexpr int32_t MOST_POINTS = std::max<int32_t>(R_PORTAL_CLIP_POINTS, UINT8_MAX);
  float dist[MOST_POINTS + 1];
  float most = -FLT_MAX, least = FLT_MAX;
  for (int32_t i = 0; i < n; ++i) {
    const float v = points[i][0] * nx + points[i][1] * ny + points[i][2] * nz + d - EPSILON;
    dist[i] = v;
    most = v > most ? v : most;
    least = v < least ? v : least;
  }
  if (!(most > EPSILON)) {  // no point in front
    *count = 0;
    return out;
  }
  if (!(least < -EPSILON)) return points;  // no point behind
  *count = cutPolygon<1>(points, n, dist, out);
  return out;
}

// The clipped portal outline; 0 points when nothing remains.
int32_t clipPortal(const GfxPortal* portal, const DpvsPlane* extraPlane, const DpvsPlane* planes, int32_t planeCount,
                   float (*buffers)[R_PORTAL_CLIP_POINTS][3], const float (**out)[3]) {
  int32_t count = portal->vertexCount;
  const float (*points)[3] = portal->vertices;
  int32_t which = 0;
  const DpvsPlane* first[2] = {extraPlane, R_GetWalkPlanes()->farPlanePtr};
  // The extra plane, the far plane, then the planes in order, as one run.
  for (int32_t i = 0; i < planeCount + 2 && count > 0; ++i) {
    const DpvsPlane* plane = i < 2 ? first[i] : &planes[i - 2];
    if (!plane) continue;
    const float (*result)[3] = clipToPlane(points, &count, plane, buffers[which]);
    if (result == buffers[which]) which ^= 1;
    points = result;
  }
  *out = points;
  return count;
}

// ---- one cell's portals against its whole plane list --------------------------
//
// A visited cell tests each of its portals against the same planes: the
// plane that led in and the far plane (clipping only), then the cell's
// planes (rejection and clipping). They are kept here four to a register,
// so that one pass over a polygon's points gives every plane's distances
// and which planes leave it whole. The distances are the sums the
// one-plane rules form, term by term, so the clip that follows cuts with
// the same values and the same planes in the same order: planes that keep
// the polygon whole are skipped, the first that cuts (or empties) it is
// applied, and the rest are judged again on what it left.

constexpr int32_t LANE_PLANES = 2 + PORTAL_MAX_PLANES;
constexpr int32_t LANE_GROUPS = (LANE_PLANES + 3) / 4;
// Larger polygons take the one-plane path.
constexpr int32_t LANE_POINTS = 32;

struct PlaneLanes {
  alignas(16) float nx[LANE_GROUPS * 4];
  alignas(16) float ny[LANE_GROUPS * 4];
  alignas(16) float nz[LANE_GROUPS * 4];
  alignas(16) float d[LANE_GROUPS * 4];
  int32_t count;  // planes in the list
  int32_t first;  // where the cell's planes start (after the extra and far planes)
};

void setLanePlane(PlaneLanes* lanes, int32_t i, const DpvsPlane& plane) {
  lanes->nx[i] = plane.normal[0];
  lanes->ny[i] = plane.normal[1];
  lanes->nz[i] = plane.normal[2];
  lanes->d[i] = plane.dist;
}

void buildLanes(PlaneLanes* lanes, const DpvsPlane* extraPlane, const DpvsPlane* far, const DpvsPlane* planes,
                int32_t planeCount) {
  int32_t n = 0;
  if (extraPlane) setLanePlane(lanes, n++, *extraPlane);
  if (far) setLanePlane(lanes, n++, *far);
  lanes->first = n;
  // Four planes at a time: their rows turned into the lanes' columns.
  int32_t k = 0;
  for (; k + 4 <= planeCount; k += 4, n += 4) {
    __m128 p0 = _mm_loadu_ps(&planes[k].normal[0]), p1 = _mm_loadu_ps(&planes[k + 1].normal[0]);
    __m128 p2 = _mm_loadu_ps(&planes[k + 2].normal[0]), p3 = _mm_loadu_ps(&planes[k + 3].normal[0]);
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    _mm_storeu_ps(lanes->nx + n, p0);
    _mm_storeu_ps(lanes->ny + n, p1);
    _mm_storeu_ps(lanes->nz + n, p2);
    _mm_storeu_ps(lanes->d + n, p3);
  }
  for (; k < planeCount; ++k) setLanePlane(lanes, n++, planes[k]);
  lanes->count = n;
  // The rest of the last group: judged with the others, never looked at.
  for (int32_t i = n; i & 3; ++i) lanes->nx[i] = lanes->ny[i] = lanes->nz[i] = lanes->d[i] = 0.0f;
}

void buildPlaneLanes(PlaneLanes* lanes, const DpvsPlane* extraPlane, const DpvsPlane* planes, int32_t planeCount) {
  buildLanes(lanes, extraPlane, R_GetWalkPlanes()->farPlanePtr, planes, planeCount);
}

// The lanes from `from` up: every point's distance (value less the 0.001
// tolerance) into dist[point][plane], and per plane whether a point lies in
// front, behind, and (allOutside) whether every point has value <= 0.
struct LaneJudgement {
  uint32_t front = 0, behind = 0, allOutside = 0;
};

// One group of four lanes (planes 4g to 4g + 3), added to j.
template <bool WANT_OUTSIDE>
[[gnu::always_inline]] inline void judgeGroup(const float (*points)[3], int32_t n, const PlaneLanes& lanes, int32_t g,
                                              float (*dist)[LANE_GROUPS * 4], LaneJudgement* j) {
  const __m128 eps = _mm_set1_ps(0.001f), negEps = _mm_set1_ps(-0.001f), zero = _mm_setzero_ps();
  const __m128 nx = _mm_load_ps(lanes.nx + 4 * g), ny = _mm_load_ps(lanes.ny + 4 * g);
  const __m128 nz = _mm_load_ps(lanes.nz + 4 * g), d = _mm_load_ps(lanes.d + 4 * g);
  __m128 front = zero, behind = zero, outside = _mm_cmpeq_ps(zero, zero);
  for (int32_t v = 0; v < n; ++v) {
    const float* p = points[v];
    __m128 a = _mm_add_ps(_mm_mul_ps(_mm_load1_ps(p), nx), _mm_mul_ps(_mm_load1_ps(p + 1), ny));
    a = _mm_add_ps(a, _mm_mul_ps(_mm_load1_ps(p + 2), nz));
    a = _mm_add_ps(a, d);
    if constexpr (WANT_OUTSIDE) outside = _mm_and_ps(outside, _mm_cmple_ps(a, zero));
    const __m128 t = _mm_sub_ps(a, eps);
    _mm_store_ps(dist[v] + 4 * g, t);
    front = _mm_or_ps(front, _mm_cmpgt_ps(t, eps));
    behind = _mm_or_ps(behind, _mm_cmplt_ps(t, negEps));
  }
  j->front |= static_cast<uint32_t>(_mm_movemask_ps(front)) << (4 * g);
  j->behind |= static_cast<uint32_t>(_mm_movemask_ps(behind)) << (4 * g);
  if constexpr (WANT_OUTSIDE) j->allOutside |= static_cast<uint32_t>(_mm_movemask_ps(outside)) << (4 * g);
}

template <bool WANT_OUTSIDE>
[[gnu::always_inline]] inline LaneJudgement judgePointsNarrow(const float (*points)[3], int32_t n,
                                                        const PlaneLanes& lanes, int32_t from,
                                                        float (*dist)[LANE_GROUPS * 4]) {
  const __m128 eps = _mm_set1_ps(0.001f), negEps = _mm_set1_ps(-0.001f), zero = _mm_setzero_ps();
  LaneJudgement j;
  const int32_t groups = (lanes.count + 3) >> 2;
  if (groups - (from >> 2) == 2) {
    // Two groups (a list of five to eight planes): each point's
    // coordinates are spread once for both.
    const int32_t g = from >> 2;
    const float* nx = lanes.nx + 4 * g;
    const float* ny = lanes.ny + 4 * g;
    const float* nz = lanes.nz + 4 * g;
    const float* nd = lanes.d + 4 * g;
    const __m128 all = _mm_cmpeq_ps(zero, zero);
    __m128 front0 = zero, behind0 = zero, outside0 = all, front1 = zero, behind1 = zero, outside1 = all;
    for (int32_t v = 0; v < n; ++v) {
      const float* p = points[v];
      const __m128 px = _mm_load1_ps(p), py = _mm_load1_ps(p + 1), pz = _mm_load1_ps(p + 2);
      __m128 a0 = _mm_add_ps(_mm_mul_ps(px, _mm_load_ps(nx)), _mm_mul_ps(py, _mm_load_ps(ny)));
      __m128 a1 = _mm_add_ps(_mm_mul_ps(px, _mm_load_ps(nx + 4)), _mm_mul_ps(py, _mm_load_ps(ny + 4)));
      a0 = _mm_add_ps(_mm_add_ps(a0, _mm_mul_ps(pz, _mm_load_ps(nz))), _mm_load_ps(nd));
      a1 = _mm_add_ps(_mm_add_ps(a1, _mm_mul_ps(pz, _mm_load_ps(nz + 4))), _mm_load_ps(nd + 4));
      if constexpr (WANT_OUTSIDE) {
        outside0 = _mm_and_ps(outside0, _mm_cmple_ps(a0, zero));
        outside1 = _mm_and_ps(outside1, _mm_cmple_ps(a1, zero));
      }
      const __m128 t0 = _mm_sub_ps(a0, eps), t1 = _mm_sub_ps(a1, eps);
      _mm_store_ps(dist[v] + 4 * g, t0);
      _mm_store_ps(dist[v] + 4 * g + 4, t1);
      front0 = _mm_or_ps(front0, _mm_cmpgt_ps(t0, eps));
      front1 = _mm_or_ps(front1, _mm_cmpgt_ps(t1, eps));
      behind0 = _mm_or_ps(behind0, _mm_cmplt_ps(t0, negEps));
      behind1 = _mm_or_ps(behind1, _mm_cmplt_ps(t1, negEps));
    }
    j.front = static_cast<uint32_t>(_mm_movemask_ps(front0) | (_mm_movemask_ps(front1) << 4)) << (4 * g);
    j.behind = static_cast<uint32_t>(_mm_movemask_ps(behind0) | (_mm_movemask_ps(behind1) << 4)) << (4 * g);
    if constexpr (WANT_OUTSIDE)
      j.allOutside = static_cast<uint32_t>(_mm_movemask_ps(outside0) | (_mm_movemask_ps(outside1) << 4)) << (4 * g);
    return j;
  }
  for (int32_t g = from >> 2; g < groups; ++g) judgeGroup<WANT_OUTSIDE>(points, n, lanes, g, dist, &j);
  return j;
}

// judgePointsNarrow eight planes a register: the same products and sums
// lane by lane (a multiply, then the adds in the same order; nothing is
// fused), so every distance and every mask is the same; a last odd group
// takes four lanes. The judgement goes to the caller's record a field at a
// time: returned, its three words went back through the stack into a
// register pair, each 64-bit half read right after two 32-bit stores,
// which the processor cannot forward (a stall per judgement).
template <bool WANT_OUTSIDE>
[[gnu::target("avx2")]] void judgePointsWide(const float (*points)[3], int32_t n, const PlaneLanes& lanes,
                                             int32_t from, float (*dist)[LANE_GROUPS * 4], LaneJudgement* out) {
  LaneJudgement j;
  const int32_t groups = (lanes.count + 3) >> 2;
  int32_t g = from >> 2;
  for (; g + 2 <= groups; g += 2) {
    const __m256 eps = _mm256_set1_ps(0.001f), negEps = _mm256_set1_ps(-0.001f), zero = _mm256_setzero_ps();
    const __m256 nx = _mm256_loadu_ps(lanes.nx + 4 * g), ny = _mm256_loadu_ps(lanes.ny + 4 * g);
    const __m256 nz = _mm256_loadu_ps(lanes.nz + 4 * g), d = _mm256_loadu_ps(lanes.d + 4 * g);
    __m256 front = zero, behind = zero, outside = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (int32_t v = 0; v < n; ++v) {
      const float* p = points[v];
      __m256 a = _mm256_add_ps(_mm256_mul_ps(_mm256_broadcast_ss(p), nx), _mm256_mul_ps(_mm256_broadcast_ss(p + 1), ny));
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(p + 2), nz));
      a = _mm256_add_ps(a, d);
      if constexpr (WANT_OUTSIDE) outside = _mm256_and_ps(outside, _mm256_cmp_ps(a, zero, _CMP_LE_OS));
      const __m256 t = _mm256_sub_ps(a, eps);
      _mm256_storeu_ps(dist[v] + 4 * g, t);
      front = _mm256_or_ps(front, _mm256_cmp_ps(t, eps, _CMP_GT_OS));
      behind = _mm256_or_ps(behind, _mm256_cmp_ps(t, negEps, _CMP_LT_OS));
    }
    j.front |= static_cast<uint32_t>(_mm256_movemask_ps(front)) << (4 * g);
    j.behind |= static_cast<uint32_t>(_mm256_movemask_ps(behind)) << (4 * g);
    if constexpr (WANT_OUTSIDE) j.allOutside |= static_cast<uint32_t>(_mm256_movemask_ps(outside)) << (4 * g);
  }
  if (g < groups) judgeGroup<WANT_OUTSIDE>(points, n, lanes, g, dist, &j);
  out->front = j.front;
  out->behind = j.behind;
  out->allOutside = j.allOutside;
}

// Eight lanes where the processor has them; the four-lane judgement stays
// the one every x86-64 runs.
// Read during the library's own start-up, which may run before the
// compiler's processor check has: hence its explicit start.
bool cpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
bool s_wideLanes = cpuHasAvx2();

template <bool WANT_OUTSIDE, bool WIDE>
[[gnu::always_inline]] inline LaneJudgement judgePointsAs(const float (*points)[3], int32_t n, const PlaneLanes& lanes,
                                                          int32_t from, float (*dist)[LANE_GROUPS * 4]) {
  if constexpr (WIDE) {
    LaneJudgement j;
    judgePointsWide<WANT_OUTSIDE>(points, n, lanes, from, dist, &j);
    return j;
  } else {
    return judgePointsNarrow<WANT_OUTSIDE>(points, n, lanes, from, dist);
  }
}
template <bool WANT_OUTSIDE>
[[gnu::always_inline]] inline LaneJudgement judgePoints(const float (*points)[3], int32_t n, const PlaneLanes& lanes,
                                                        int32_t from, float (*dist)[LANE_GROUPS * 4]) {
  if (s_wideLanes) return judgePointsAs<WANT_OUTSIDE, true>(points, n, lanes, from, dist);
  return judgePointsNarrow<WANT_OUTSIDE>(points, n, lanes, from, dist);
}

inline uint32_t lanesFrom(int32_t from, int32_t count) {
  const uint32_t below = count >= 32 ? ~0u : (1u << count) - 1u;
  return below & ~((1u << from) - 1u);
}

// Clips points (the judgement j and distances of planes from `from` on
// already made) by the remaining planes of the list; the rule of
// R_ClipPortalToPlanes plane by plane. The judgement is read a field at a
// time (by value it would be loaded 64 bits at once from fields just
// stored 32 bits at a time).
template <bool WIDE>
int32_t clipByLanes(const float (*points)[3], int32_t n, const PlaneLanes& lanes, int32_t from,
                    const LaneJudgement& first, float (*dist)[LANE_GROUPS * 4],
                    float (*buffers)[R_PORTAL_CLIP_POINTS][3], const float (**out)[3]) {
  int32_t which = 0;
  uint32_t front = first.front, behind = first.behind;
  for (;;) {
    const uint32_t live = lanesFrom(from, lanes.count);
    const uint32_t stops = ((~front) | behind) & live;
    if (!stops) break;  // every remaining plane keeps it whole
    const int32_t i = __builtin_ctz(stops);
    if (!(front & (1u << i))) {  // no point in front of plane i
      *out = points;
      return 0;
    }
    n = cutPolygon<LANE_GROUPS * 4>(points, n, &dist[0][i], buffers[which]);
    points = buffers[which];
    which ^= 1;
    from = i + 1;
    if (n == 0 || from >= lanes.count) break;
    const LaneJudgement j = judgePointsAs<false, WIDE>(points, n, lanes, from, dist);
    front = j.front;
    behind = j.behind;
  }
  *out = points;
  return n;
}

// The eye inside the portal's polygon, seen along the plane's main axis.
bool eyeInPortal(const GfxPortal* portal) {
  const float* n = portal->plane;
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  int32_t i, j;
  if (az >= ax && az >= ay) {
    i = n[2] > 0 ? 0 : 1;
    j = n[2] > 0 ? 1 : 0;
  } else if (ay >= ax) {
    i = n[1] > 0 ? 2 : 0;
    j = n[1] > 0 ? 0 : 2;
  } else {
    i = n[0] > 0 ? 1 : 2;
    j = n[0] > 0 ? 2 : 1;
  }
  const float* e = R_GetWalkPlanes()->eye;
  const int32_t count = portal->vertexCount;
  for (int32_t k = 0, prevIndex = count - 1; k < count; prevIndex = k++) {
    const float* prev = portal->vertices[prevIndex];
    const float* cur = portal->vertices[k];
    if ((e[j] - prev[j]) * (prev[i] - cur[i]) + (e[i] - prev[i]) * (cur[j] - prev[j]) < 0.0f) return false;
  }
  return true;
}

// A fresh pool copy of a plane list lengthened by one plane: the jobs
// queued with the shorter list keep reading theirs. Null when the pool has
// no room (the portal is then not entered).
DpvsPlane* lengthenedCopy(const DpvsPlane* planes, int32_t planeCount, const DpvsPlane& extra) {
  if (g_walk.planeOffset + planeCount + 1 > R_PORTAL_PLANE_POOL) {
    R_WarnOncePerFrame(R_WARN_PORTAL_PLANES_FULL);
    return nullptr;
  }
  DpvsPlane* copy = &g_walk.planePool[g_walk.planeOffset];
  std::copy(planes, planes + planeCount, copy);
  copy[planeCount] = extra;
  g_walk.planeOffset += planeCount + 1;
  return copy;
}

void floodVisibleCells(int32_t cell, const DpvsPlane* extraPlane, const DpvsPlane* planes, int32_t planeCount,
                       int32_t skipCount);

// The held cell jobs into their queues, each queue's in activation order,
// the queues in the order a cell's jobs are queued.
void publishStagedCellJobs() {
  StagedCellJobs& st = g_walk.staged;
  if (st.staticCount)
    R_AddWorkerCmds(WRKCMD_CELL_STATIC, st.statics, static_cast<uint32_t>(st.staticCount), sizeof(st.statics[0]));
  if (st.dynCount) {
    for (int32_t type : {WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT, WRKCMD_CELL_DYN_BRUSH})
      R_AddWorkerCmds(type, st.dyn, static_cast<uint32_t>(st.dynCount), sizeof(st.dyn[0]));
  }
  if (st.glassCount)
    R_AddWorkerCmds(WRKCMD_CELL_GLASS, st.glass, static_cast<uint32_t>(st.glassCount), sizeof(st.glass[0]));
  st.staticCount = st.dynCount = st.glassCount = 0;
}

// Holds a walk's cell jobs from its start to its end (or its plane pool's
// flush, which publishes them before it waits for their queues). An error
// that unwinds the walk still hands over what it had activated.
class StagedCellJobsScope {
 public:
  StagedCellJobsScope() : unwinding_(std::uncaught_exceptions()) {
    g_walk.staged.staticCount = g_walk.staged.dynCount = g_walk.staged.glassCount = 0;
    g_walk.staged.active = true;
  }
  ~StagedCellJobsScope() {
    if (!g_walk.staged.active) return;
    g_walk.staged.active = false;
    if (std::uncaught_exceptions() > unwinding_) {
      // Already unwinding: a second error from a job run here is dropped.
      try {
        publishStagedCellJobs();
      } catch (const ComErrorUnwind&) {
      }
    }
  }
  // The walk's normal end.
  void finish() {
    publishStagedCellJobs();
    g_walk.staged.active = false;
  }
  StagedCellJobsScope(const StagedCellJobsScope&) = delete;
  StagedCellJobsScope& operator=(const StagedCellJobsScope&) = delete;

 private:
  int unwinding_;
};

// R_AddCellToView; ownsStatic: the occlusion runtime owns the view's static
// geometry (the walk reads it once). The walk's own activations (mayHold)
// are held while it runs and handed over a run at a time; the trace still
// sees each activation as it happens. Anyone else's go in at once.
void addCellToView(int32_t viewKind, int32_t cell, const DpvsPlane* planes, int32_t planeCount, int32_t skipCount,
                   bool ownsStatic, bool mayHold) {
  if (g_walk.trace) g_walk.trace(viewKind, cell, planes, planeCount, skipCount);
  const GfxWorldFront* w = world();
  const uint8_t count = static_cast<uint8_t>(planeCount);
  const uint8_t skip = static_cast<uint8_t>(skipCount);
  const void* tree = !ownsStatic && w && w->statics.trees ? w->statics.trees[cell] : nullptr;
  const float* eye = R_GetWalkPlanes()->eye;
  StagedCellJobs& st = g_walk.staged;
  if (mayHold && st.active) {
    // Written field by field where they are held: a record made on the
    // stack and copied there is read back whole right after its narrow
    // stores, which the processor cannot forward (a stall per record).
    if (!ownsStatic) {
      GfxCellStaticCmd& cmd = st.statics[st.staticCount++];
      cmd.planes = planes;
      cmd.treeRoot = tree;
      cmd.planeCount = count;
      cmd.skipCount = skip;
      cmd.viewKind = static_cast<uint16_t>(viewKind);
      cmd.cell = static_cast<uint32_t>(cell);
    }
    GfxCellDynCmd& dyn = st.dyn[st.dynCount++];
    dyn.planes = planes;
    dyn.cell = static_cast<uint32_t>(cell);
    dyn.planeCount = count;
    dyn.skipCount = skip;
    dyn.viewKind = static_cast<uint16_t>(viewKind);
    if (viewKind == 0) {
      GfxCellGlassCmd& glass = st.glass[st.glassCount++];
      glass.planes = planes;
      glass.planeCount = static_cast<uint16_t>(planeCount);
      glass.cell = static_cast<uint16_t>(cell);
      glass.eye[0] = eye[0];
      glass.eye[1] = eye[1];
      glass.eye[2] = eye[2];
      glass.fxSystem = nullptr;
    }
    // Every count is at most the dynamic one.
    if (st.dynCount == STAGED_CELLS) publishStagedCellJobs();
    return;
  }
  if (!ownsStatic) {
    const GfxCellStaticCmd cmd{planes, tree, count, skip, static_cast<uint16_t>(viewKind),
                               static_cast<uint32_t>(cell)};
    R_AddWorkerCmd(WRKCMD_CELL_STATIC, &cmd);
  }
  const GfxCellDynCmd dyn{planes, static_cast<uint32_t>(cell), count, skip, static_cast<uint16_t>(viewKind)};
  R_AddWorkerCmd(WRKCMD_CELL_DYN_MODEL, &dyn);
  R_AddWorkerCmd(WRKCMD_CELL_SCENE_ENT, &dyn);
  R_AddWorkerCmd(WRKCMD_CELL_DYN_BRUSH, &dyn);
  if (viewKind == 0) {
    GfxCellGlassCmd glass{};
    glass.planes = planes;
    glass.planeCount = static_cast<uint16_t>(planeCount);
    glass.cell = static_cast<uint16_t>(cell);
    std::copy(eye, eye + 3, glass.eye);
    R_AddWorkerCmd(WRKCMD_CELL_GLASS, &glass);
  }
}

// The portal's plane in the map's record, read as a culling plane.
const DpvsPlane* portalPlaneOf(const GfxPortal* portal) {
  static_assert(sizeof(DpvsPlane) == sizeof(portal->plane));
  return reinterpret_cast<const DpvsPlane*>(portal->plane);
}

// A chain is at most as long as the portals expanded on one path; the
// bound only guards against a chain that a damaged walk left circular.
void setOnPath(GfxPortal* parent, bool on) {
  int32_t guard = 0;
  for (GfxPortal* p = parent; p && guard < R_PORTAL_QUEUE_SIZE * 4; p = p->parent, ++guard) {
    if (on)
      p->flags |= PORTAL_FLAG_ON_PATH;
    else
      p->flags &= ~PORTAL_FLAG_ON_PATH;
  }
}

void visitCell(int32_t cell, GfxPortal* parent, const DpvsPlane* extraPlane, const DpvsPlane* planes,
               int32_t maxPlanes, int32_t planeCount, int32_t skipCount, int32_t depth, int32_t walkOn);

template <bool WIDE>
[[gnu::always_inline]] inline void visitCellAs(int32_t cell, GfxPortal* parent, const DpvsPlane* extraPlane,
                                               const DpvsPlane* planes, int32_t maxPlanes, int32_t planeCount,
                                               int32_t skipCount, int32_t depth, int32_t walkOn) {
  const GfxWorldFront* w = world();
  addCellToView(0, cell, planes, planeCount, skipCount, g_walk.occlusionOwnsStatic, true);
  setBit(g_walk.currentBits, cell);
  setOnPath(parent, true);
  if (!walkOn) {
    floodVisibleCells(cell, extraPlane, planes, planeCount, skipCount);
    setOnPath(parent, false);
    return;
  }
  GfxCell& c = w->cells[cell];
  float buffers[2][R_PORTAL_CLIP_POINTS][3];
  PlaneLanes lanes;
  buildPlaneLanes(&lanes, extraPlane, planes, planeCount);
  const float* eye = R_GetWalkPlanes()->eye;
  const float lodScale = g_walk.lodScale;
  float (*dist)[LANE_GROUPS * 4] = g_walk.laneDist;
  for (uint32_t k = 0; k < c.portalCount; ++k) {
    GfxPortal* portal = &c.portals[k];
    // R_IsPortalCulled, with the rejection by the cell's planes read from
    // the same pass that judges the clip.
    if (portal->flags & (PORTAL_FLAG_ON_PATH | PORTAL_FLAG_DISABLED)) continue;
    const float s =
        eye[0] * portal->plane[0] + eye[1] * portal->plane[1] + eye[2] * portal->plane[2] + eye[3] * portal->plane[3];
    if (s * lodScale > 0.0f) continue;
    const int32_t vertexCount = portal->vertexCount;
    if (vertexCount == 0) continue;  // no outline counts as outside
    const float (*vertices)[3] = portal->vertices;
    LaneJudgement j;
    if (vertexCount <= LANE_POINTS) {
      j = judgePointsAs<true, WIDE>(vertices, vertexCount, lanes, 0, dist);
      if (j.allOutside & lanesFrom(lanes.first, lanes.count)) continue;
    } else if (portalOutsidePlanes(portal, planes, planeCount)) {
      continue;
    }
    if (portalBeyondLimit(portal, s)) continue;
    if (s > -0.125f && eyeInPortal(portal)) {
      portal->parent = nullptr;
      if (planeCount < maxPlanes && extraPlane) {
        const DpvsPlane* longer = lengthenedCopy(planes, planeCount, *extraPlane);
        if (!longer) continue;
        planes = longer;
        ++planeCount;
        visitCell(portal->targetCell, portal, portalPlaneOf(portal), planes, maxPlanes, planeCount, skipCount,
                  depth + 1, walkOn);
        // The remaining portals are judged against the lengthened list.
        buildPlaneLanes(&lanes, extraPlane, planes, planeCount);
      }
      continue;
    }
    const float (*clipped)[3] = nullptr;
    const int32_t n = vertexCount <= LANE_POINTS
                          ? clipByLanes<WIDE>(vertices, vertexCount, lanes, 0, j, dist, buffers, &clipped)
                          : clipPortal(portal, extraPlane, planes, planeCount, buffers, &clipped);
    if (n == 0) continue;
    addHullPoints(portal, clipped, n);
    queueOrMergePortal(portal, parent, depth);
  }
  setOnPath(parent, false);
}

// The cell visit built for each judgement width, so that the wide one's
// judgements are made in place.
[[gnu::target("avx2"), gnu::flatten]] void visitCellWide(int32_t cell, GfxPortal* parent,
                                                         const DpvsPlane* extraPlane, const DpvsPlane* planes,
                                                         int32_t maxPlanes, int32_t planeCount, int32_t skipCount,
                                                         int32_t depth, int32_t walkOn) {
  visitCellAs<true>(cell, parent, extraPlane, planes, maxPlanes, planeCount, skipCount, depth, walkOn);
}

void visitCell(int32_t cell, GfxPortal* parent, const DpvsPlane* extraPlane, const DpvsPlane* planes,
               int32_t maxPlanes, int32_t planeCount, int32_t skipCount, int32_t depth, int32_t walkOn) {
  if (s_wideLanes)
    visitCellWide(cell, parent, extraPlane, planes, maxPlanes, planeCount, skipCount, depth, walkOn);
  else
    visitCellAs<false>(cell, parent, extraPlane, planes, maxPlanes, planeCount, skipCount, depth, walkOn);
}

void floodCellsThroughPortals(int32_t cell, const DpvsPlane* extraPlane, const DpvsPlane* planes, int32_t planeCount,
                              const DpvsPlane* extraPlanes, int32_t extraCount, uint32_t* visited) {
  const GfxWorldFront* w = world();
  GfxCell& c = w->cells[cell];
  float buffers[2][R_PORTAL_CLIP_POINTS][3];
  for (uint32_t k = 0; k < c.portalCount; ++k) {
    GfxPortal* portal = &c.portals[k];
    const int32_t target = portal->targetCell;
    if (visited[target >> 5] & (0x80000000u >> (target & 31))) continue;
    if (portalCulled(portal, planes, planeCount)) continue;
    if (extraPlanes && portalOutsidePlanes(portal, extraPlanes, extraCount)) continue;
    const float (*clipped)[3] = nullptr;
    if (clipPortal(portal, extraPlane, planes, planeCount, buffers, &clipped) == 0) continue;
    DpvsPlane own[PORTAL_MAX_PLANES];
    int32_t walkOn = 0;
    const int32_t n = R_PortalFrustumPlanes(own, std::min<int32_t>(portal->vertexCount, CONVEX_HULL_MAX_POINTS),
                                            portal->vertices, &walkOn);
    if (n < 1) continue;
    setBit(visited, target);
    floodCellsThroughPortals(target, extraPlane, planes, planeCount, own, n, visited);
  }
}

void floodVisibleCells(int32_t cell, const DpvsPlane* extraPlane, const DpvsPlane* planes, int32_t planeCount,
                       int32_t skipCount) {
  const GfxWorldFront* w = world();
  uint32_t visited[R_CELL_BIT_WORDS] = {};
  floodCellsThroughPortals(cell, extraPlane, planes, planeCount, nullptr, 0, visited);
  for (uint32_t c = 0; c < w->cellCount; ++c)
    if (visited[c >> 5] & (0x80000000u >> (c & 31))) {
      addCellToView(0, static_cast<int32_t>(c), planes, planeCount, skipCount, g_walk.occlusionOwnsStatic, true);
      setBit(g_walk.currentBits, static_cast<int32_t>(c));
    }
}

// A cell reached along the sun: marked in the row being built; its
// portals gather the outline seen through the portal that led here (the
// start cell's portals whole). Nothing is queued for the cell.
void visitSunCell(int32_t cell, GfxPortal* parent, const DpvsPlane* extraPlane, const DpvsPlane* planes,
                  int32_t planeCount, int32_t depth) {
  const GfxWorldFront* w = world();
  setBit(g_walk.currentBits, cell);
  setOnPath(parent, true);
  GfxCell& c = w->cells[cell];
  float buffers[2][R_PORTAL_CLIP_POINTS][3];
  for (uint32_t k = 0; k < c.portalCount; ++k) {
    GfxPortal* portal = &c.portals[k];
    if (portalCulled(portal, planes, planeCount)) continue;
    int32_t n = portal->vertexCount;
    const float (*points)[3] = portal->vertices;
    if (extraPlane) {
      int32_t which = 0;
      auto clip = [&](const DpvsPlane* plane) {
        if (n == 0) return;
        const float (*result)[3] = clipToPlane(points, &n, plane, buffers[which]);
        if (result == buffers[which]) which ^= 1;
        points = result;
      };
      clip(extraPlane);
      for (int32_t i = 0; i < planeCount && n > 0; ++i) clip(&planes[i]);
    }
    if (n == 0) continue;
    for (int32_t i = 0; i < n; ++i) addHullPoint(portal, points[i]);
    queueOrMergePortal(portal, parent, depth);
  }
  setOnPath(parent, false);
}

// The queues whose jobs read the plane pool, drained in this order before
// the pool starts again. The glass cull reads its cell's plane list from
// the pool too, so its queue drains last: left out, a glass job still
// queued at a flush would cull against the next portals' planes.
constexpr int32_t POOL_READERS[] = {WRKCMD_CELL_DYN_BRUSH, WRKCMD_CELL_DYN_MODEL, WRKCMD_UMBRA_STATIC,
                                    WRKCMD_CELL_STATIC,    WRKCMD_CELL_SCENE_ENT, WRKCMD_DPVS_ENT,
                                    WRKCMD_CELL_GLASS};

}  // namespace

void R_SetPortalLodScale(float scale) { g_walk.lodScale = scale; }
int32_t R_SetPortalLaneWidth(int32_t planes) {
  s_wideLanes = planes >= 8 && __builtin_cpu_supports("avx2");
  return s_wideLanes ? 8 : 4;
}
int32_t R_GetPortalPlanePoolOffset() { return g_walk.planeOffset; }
uint32_t R_GetPortalPlaneFlushCount() { return g_walk.flushes; }
const DpvsPlane* R_GetPortalPlanePool() { return g_walk.planePool; }
int32_t R_GetPortalWalkExpandedCount() { return g_walk.expanded; }
void R_SetCellActivationTrace(void (*trace)(int32_t, int32_t, const DpvsPlane*, int32_t, int32_t)) {
  g_walk.trace = trace;
}

void R_ClearPortalWalkState() {
  for (ViewCells& v : g_walk.views) v = ViewCells{};
  g_walk.planeOffset = 0;
  g_walk.expanded = 0;
}

const uint32_t* R_GetViewCellBits(int32_t viewIndex) {
  return g_walk.views[viewIndex >= 0 && viewIndex < CULL_VIEW_SLOTS ? viewIndex : 0].bits;
}
int32_t R_GetLastWalkStartCell(int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < CULL_VIEW_SLOTS ? g_walk.views[viewIndex].startCell : -1;
}

bool R_IsPortalOutsidePlanes(const GfxPortal* portal, const DpvsPlane* planes, int32_t planeCount) {
  if (portal->vertexCount == 0) return true;
  if (portal->vertexCount > LANE_POINTS || planeCount > PORTAL_MAX_PLANES + 2)
    return portalOutsidePlanes(portal, planes, planeCount);
  PlaneLanes lanes;
  buildLanes(&lanes, nullptr, nullptr, planes, planeCount);
  alignas(16) float dist[LANE_POINTS][LANE_GROUPS * 4];
  const LaneJudgement j = judgePoints<true>(portal->vertices, portal->vertexCount, lanes, 0, dist);
  return (j.allOutside & lanesFrom(0, lanes.count)) != 0;
}

int32_t R_ClipPortalToPlanes(const GfxPortal* portal, const DpvsPlane* extraPlane, const DpvsPlane* planes,
                             int32_t planeCount, float (*buffers)[R_PORTAL_CLIP_POINTS][3], const float (**out)[3]) {
  const DpvsPlane* far = R_GetWalkPlanes()->farPlanePtr;
  if (portal->vertexCount > LANE_POINTS || planeCount > PORTAL_MAX_PLANES)
    return clipPortal(portal, extraPlane, planes, planeCount, buffers, out);
  PlaneLanes lanes;
  buildLanes(&lanes, extraPlane, far, planes, planeCount);
  const LaneJudgement j = judgePoints<false>(portal->vertices, portal->vertexCount, lanes, 0, g_walk.laneDist);
  if (s_wideLanes) return clipByLanes<true>(portal->vertices, portal->vertexCount, lanes, 0, j, g_walk.laneDist, buffers, out);
  return clipByLanes<false>(portal->vertices, portal->vertexCount, lanes, 0, j, g_walk.laneDist, buffers, out);
}

bool R_IsPortalCulled(const GfxPortal* portal, const DpvsPlane* planes, int32_t planeCount) {
  return portalCulled(portal, planes, planeCount);
}

const float (*R_ClipPolygonToPlane(const float (*points)[3], int32_t* count, const DpvsPlane* plane,
                                   float (*out)[3]))[3] {
  return clipToPlane(points, count, plane, out);
}

void R_AddCellToView(int32_t viewKind, int32_t cell, const DpvsPlane* planes, int32_t planeCount, int32_t skipCount) {
  addCellToView(viewKind, cell, planes, planeCount, skipCount, R_OcclusionOwnsStaticGeometry(viewKind), false);
}

void R_PortalWalk(int32_t startCell, const DpvsPlane* extraPlane, const DpvsPlane* planes, int32_t planeCount) {
  QueueEntry heap[R_PORTAL_QUEUE_SIZE];
  linkHullBlocks();
  g_walk.heap = heap;
  g_walk.heapCount = 0;
  g_walk.planeOffset = 0;
  g_walk.expanded = 0;
  DpvsWalkPlanes* walkPlanes = R_GetWalkPlanes();
  walkPlanes->currentNearPlane = &walkPlanes->nearPlane;
  walkPlanes->currentViewPlanes = planes;
  g_walk.occlusionOwnsStatic = R_OcclusionOwnsStaticGeometry(0);
  StagedCellJobsScope stagedJobs;
  visitCell(startCell, nullptr, extraPlane, planes, CULL_FRUSTUM_MAX_PLANES, planeCount, planeCount, 0, 1);
  const int32_t limit = keptInt(&s_walkLimit, 0);
  const PortalFrustumSettings frustumSettings = R_GetPortalFrustumSettings();
  const int32_t minRecurse = keptInt(&s_minRecurseDepth, 0);
  int32_t walked = 0;
  while (g_walk.heapCount > 0) {
    GfxPortal* portal = popNearestPortal();
    float hull2d[R_PORTAL_HULL_POINTS][2];
    const int32_t hullCount = ConvexHull2D(portal->hull, portal->hullPointCount, hull2d);
    freeHull(portal);
    if (hullCount == 0) continue;
    if (++walked == limit) {
      emptyQueue();
      break;
    }
    ++g_walk.expanded;
    float hull3d[R_PORTAL_HULL_POINTS][3];
    hullTo3D(portal, hull2d, hullCount, hull3d);
    if (g_walk.planeOffset + PORTAL_MAX_PLANES > R_PORTAL_PLANE_POOL) {
      R_WarnOncePerFrame(R_WARN_PORTAL_PLANES_FULL);
      publishStagedCellJobs();  // the held jobs read the pool as well
      for (int32_t type : POOL_READERS) R_WaitWorkerCmdQueueMainThread(type);
      g_walk.planeOffset = 0;
      ++g_walk.flushes;
    }
    DpvsPlane* newPlanes = &g_walk.planePool[g_walk.planeOffset];
    int32_t walkOn = 0;
    const int32_t n = R_PortalFrustumPlanesWith(frustumSettings, newPlanes, hullCount, hull3d, &walkOn);
    g_walk.planeOffset += n;
    if (portal->depth < minRecurse) walkOn = 1;
    visitCell(portal->targetCell, portal, portalPlaneOf(portal), newPlanes,
              PORTAL_MAX_PLANES, n, 0, portal->depth + 1, walkOn);
  }
  stagedJobs.finish();
  g_walk.heap = nullptr;
}

void R_SunPortalWalk(int32_t startCell, uint32_t* rowBits) {
  const GfxWorldFront* w = world();
  if (!w || !rowBits || startCell < 0 || static_cast<uint32_t>(startCell) >= w->cellCount) return;
  QueueEntry heap[R_PORTAL_QUEUE_SIZE];
  linkHullBlocks();
  g_walk.heap = heap;
  g_walk.heapCount = 0;
  uint32_t* const savedBits = g_walk.currentBits;
  g_walk.currentBits = rowBits;
  visitSunCell(startCell, nullptr, nullptr, nullptr, 0, 0);
  while (g_walk.heapCount > 0) {
    GfxPortal* portal = popNearestPortal();
    float hull2d[R_PORTAL_HULL_POINTS][2];
    const int32_t hullCount = ConvexHull2D(portal->hull, portal->hullPointCount, hull2d);
    freeHull(portal);
    if (hullCount == 0) continue;
    float hull3d[R_PORTAL_HULL_POINTS][3];
    for (int32_t i = 0; i < hullCount; ++i)
      for (int32_t k = 0; k < 3; ++k)
        hull3d[i][k] = -portal->plane[3] * portal->plane[k] + hull2d[i][0] * portal->basis[0][k] +
                       hull2d[i][1] * portal->basis[1][k];
    // Every expansion writes the pool's start: nothing else reads it.
    const int32_t n = R_PortalSidePlanes(g_walk.planePool, hullCount, hull3d);
    visitSunCell(portal->targetCell, portal, portalPlaneOf(portal), g_walk.planePool, n, portal->depth + 1);
  }
  g_walk.heap = nullptr;
  g_walk.currentBits = savedBits;
}

void R_WalkCellsFromView(const float* origin, int32_t viewIndex) {
  const GfxWorldFront* w = world();
  if (viewIndex < 0 || viewIndex >= CULL_VIEW_SLOTS) return;
  ViewCells& view = g_walk.views[viewIndex];
  const uint32_t cellCount = w ? w->cellCount : 0;
  std::fill(view.bits, view.bits + (cellCount + 31) / 32, 0u);
  g_walk.currentBits = view.bits;
  view.startCell = -1;
  if (!w || Dvar_GetKeptBool(&s_skipPvs, false)) return;
  const CullFrustum* frustum = R_GetCullFrustum(viewIndex, 0);
  const int32_t planeCount = static_cast<int32_t>(frustum->planeCount);
  const int32_t cell = R_CellForPoint(origin);
  view.startCell = cell;
  if (cell >= 0 && Dvar_GetKeptBool(&s_singleCell, false)) {
    R_GetWalkPlanes()->farPlanePtr = nullptr;
    R_AddCellToView(0, cell, frustum->planes, planeCount, planeCount);
    setBit(view.bits, cell);
  } else if (cell >= 0) {
    R_PortalWalk(cell, &R_GetWalkPlanes()->nearPlane, frustum->planes, planeCount);
  } else {
    for (uint32_t c = 0; c < cellCount; ++c) {
      R_AddCellToView(0, static_cast<int32_t>(c), frustum->planes, planeCount, planeCount);
      setBit(view.bits, static_cast<int32_t>(c));
    }
  }
}

void R_ComputeWorldVisibility(const GfxViewParms* viewParams, int32_t viewIndex, int32_t localClientNum) {
  if (!viewParams) return;
  R_DispatchOcclusionQuery(viewParams, viewIndex, localClientNum);
  if (R_GetWalkPlanes()->farPlanePtr && viewIndex >= 0 && viewIndex < CULL_VIEW_SLOTS) {
    // The eye's volume keeps its surfaces past the far plane.
    const CullFrustum* frustum = R_GetCullFrustum(viewIndex, 0);
    R_MarkEyeVolumeSurfaces(viewParams->origin, frustum->planes,
                            std::max<int32_t>(static_cast<int32_t>(frustum->planeCount) - 1, 0));
  }
  R_WalkCellsFromView(viewParams->origin, viewIndex);
  if (keptInt(&s_makeLog, 0) != 0) {
    // The visibility-log writer of the backend takes the eye and planes.
    const CullFrustum* frustum = R_GetCullFrustum(viewIndex, 0);
    R_WriteVisibilityLog(viewParams->origin, frustum->planes, static_cast<int32_t>(frustum->planeCount));
  }
}
