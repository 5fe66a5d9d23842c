// What the collision model's own files share: the module state, the sweep
// record every trace builds, and the walks the trace files call in each
// other.
#pragma once

#include <cmath>
#include <cstdint>

#include "collision/cm_public.h"
#include "platform/win/sys_threads.h"

// Contact epsilon of the sweeps: a sweep stops this far before a surface,
// and a shape this close to a surface in its way counts as touching it.
inline constexpr float CM_SURFACE_CLIP_EPSILON = 0.125f;
// Splits of a tree walk closer than this run as if the sweep were parallel.
inline constexpr float CM_SPLIT_EPSILON = 4.7683716e-7f;  // 2^-21
// Hits whose normal points at least this far up can be walked on.
inline constexpr float CM_MIN_WALK_NORMAL = 0.7f;
// Leafs a world position test visits at most.
inline constexpr int32_t CM_MAX_POSITION_TEST_LEAFS = 1024;

// Minimum and maximum as plain compares (std::fmin and std::fmax are calls
// that honour NaN, which the checked map data never holds).
inline float CM_Min(float a, float b) { return b < a ? b : a; }
inline float CM_Max(float a, float b) { return b > a ? b : a; }

// A tracing thread's partition stamps: a partition whose stamp equals the
// thread's current check count was already tested by the running trace.
struct CmTraceThreadInfo {
  uint32_t checkCount;
  uint32_t* partitionStamps;  // one per partition of the world; null: no stamps
};

// One sweep, built per call on the caller's stack.
struct CmSweepState {
  TraceExtents extents;  // start and end include the bounds midpoint
  float size[4];         // bounds half size
  float delta[4];        // end - start
  float deltaLen;
  float deltaLenSq;
  float deltaLen2D;
  float deltaLen2DSq;
  float sweptHalf[4];  // |start - midpoint| + radius per axis, + capsule half length
  uint32_t contents;   // mask
  uint8_t isPoint;     // size is all zero: a ray
  uint8_t tightBox;    // the swept box is tight: tree walks skip the cross-axis tests
  const CollisionGeometry* geom;
  float radius;
  float halfSegment[3];     // from the capsule's centre to one sphere centre
  float capsuleBoxHalf[3];  // |halfSegment| + radius per axis
  float boundingRadius;
  // How far the traced shape reaches from its centre, along each axis and
  // along any direction: what the swept tree walks widen a split by, and
  // the triangle trees' nodes along each axis. The
  // capsule can reach beyond the box (turned into a model's frame, or a box
  // lower than it is wide), so both are the larger of box and capsule.
  float splitReach[3];
  float splitRadius;
  uint32_t checkCount;
  uint32_t* stamps;
  const CmTraceHooks* hooks;
  uint8_t deltaZero[3];  // |delta| below 1e-6 per axis
};

struct CmState {
  alignas(16) CollisionMap map;  // ColMapGlobalCopy
  const CollisionMap* installed;  // the asset record the copy was made from
  bool loaded;                    // CM_LoadMap ran for the installed map
  AddonMapEnts* addon;
  uint32_t mapModelCount;   // the map's own models (before the addon's)
  CModel* mapModels;
  uint32_t stampCount;      // partitions covered by each thread's stamps
  CmTraceThreadInfo threadInfo[THREAD_CONTEXT_COUNT];
};
extern CmState g_cm;

// The calling thread's stamp record. Every thread context has one; a thread
// outside the context table gets a record of its own without stamps, whose
// traces test a partition as often as their walks reach it.
CmTraceThreadInfo* CM_GetThreadTraceInfo();
// Starts a trace's stamping: the thread's next check count into the work.
void CM_BeginTraceCheck(CmSweepState* work);
// Whether a partition was already tested by this trace (stamps it if not).
inline bool CM_PartitionAlreadyTested(const CmSweepState* work, uint32_t partitionIndex) {
  if (!work->stamps) return false;
  if (work->stamps[partitionIndex] == work->checkCount) return true;
  work->stamps[partitionIndex] = work->checkCount;
  return false;
}

// Glass piece test of a glass brush (id = glass piece id + 1). Without
// hooks every glass brush is solid.
inline bool CM_GlassIsSolid(const CmSweepState* work, uint16_t glassId) {
  if (!work->hooks || !work->hooks->glassIsSolid) return true;
  return work->hooks->glassIsSolid(static_cast<uint16_t>(glassId - 1));
}

// The cross-axis tests of the separating-axis test: true when an axis
// perpendicular to both the sweep direction hd and a box axis separates a
// segment centred at offset c (from the box midpoint) from the box.
inline bool CM_CrossAxesSeparate(const float* c, const float* hd, const float* half) {
  const float ax = std::fabs(hd[0]), ay = std::fabs(hd[1]), az = std::fabs(hd[2]);
  if (std::fabs(c[2] * hd[1] - c[1] * hd[2]) > half[1] * az + half[2] * ay) return true;
  if (std::fabs(c[0] * hd[2] - c[2] * hd[0]) > half[2] * ax + half[0] * az) return true;
  if (std::fabs(c[1] * hd[0] - c[0] * hd[1]) > half[0] * ay + half[1] * ax) return true;
  return false;
}

// Where a tree walk's segment crosses a split widened by offset on both
// sides, t1 and t2 being its ends' distances from the split: the child it
// starts in (side; the near part runs from 0 to frac) and where the part
// for the other child starts (frac2). A segment whose ends' distances differ
// by no more than `parallel` runs along the split: both children take all
// of it, child 0 first. The collision trees pass CM_SPLIT_EPSILON, so that
// nearly parallel segments are not split by a huge 1 / |t2 - t1|; the entity
// sectors pass 0 (their walk only picks sectors: each entity is clipped
// against the whole sweep). A segment that nearly parallel gets frac 1 and
// frac2 0 either way, except within |t2 - t1| of the widened split, so the
// two differ only in which child comes first.
struct CmSplit {
  int side;
  float frac;   // at most 1
  float frac2;  // at least 0
};
inline CmSplit CM_SplitSegment(float t1, float t2, float offset, float parallel) {
  CmSplit s;
  const float dt = t2 - t1;
  if (std::fabs(dt) > parallel) {
    if (dt >= 0.0f) {
      s.side = 1;
      t1 = -t1;
    } else {
      s.side = 0;
    }
    const float d = 1.0f / std::fabs(dt);
    s.frac = CM_Min((t1 + offset) * d, 1.0f);
    s.frac2 = CM_Max((t1 - offset) * d, 0.0f);
  } else {
    s.side = 0;
    s.frac = 1.0f;
    s.frac2 = 0.0f;
  }
  return s;
}

// ---- sweep set-up and dispatch ----------------------------------------------

// Fills extents, size, delta, swept half extents, mask, radius, bounding
// radius, hooks and the zero-delta flags.
void CM_InitSweepState(CmSweepState* work, const float* start, const float* end, const CmBounds* bounds,
                       uint32_t contentsMask, const CmTraceHooks* hooks);
// An upright capsule: half segment (0, 0, size.z - radius), swept z grows by it.
void CM_SetUprightCapsule(CmSweepState* work);
// The dispatcher: sweeps or position tests on the world (model 0) or a model.
void CM_Trace(CmSweepState* work, TraceResult* result, uint32_t modelIndex);
// True when point lies at least radius away from the sweep's segment
// (clamped to the fraction range [0, limit]).
bool CM_PointOutsideTraceCapsule(const CmSweepState* work, const float* point, float radius, float limit);

// ---- swept walks --------------------------------------------------------------

void CM_TraceThroughLeaf(const CmSweepState* work, const CmLeaf* leaf, TraceResult* result);
void CM_TraceThroughAabbTree(const CmSweepState* work, const CmTriangleTreeNode* root, TraceResult* result);

// ---- position tests -----------------------------------------------------------

void CM_TestInWorld(const CmSweepState* work, TraceResult* result);
void CM_TestInLeaf(const CmSweepState* work, const CmLeaf* leaf, TraceResult* result);

struct CmLeafQuery {
  int32_t count;
  int32_t maxCount;
  bool overflowed;
  uint16_t* list;
  CmBounds box;
};
void CM_BoxLeafnums_r(CmLeafQuery* query, int32_t nodeIndex);

// Geometry of the position tests (double precision where it matters).
bool CM_CapsuleTouchesTriangle(const float* p0, const float* p1, float radius, const float* a, const float* b,
                               const float* c);
void CM_ClosestPointOnTriangle(const float* p, const float* a, const float* b, const float* c, float* out);
float CM_PointTriangleDistSq(const float* p, const float* a, const float* b, const float* c);
double CM_SegmentSegmentDistSq(const double* p0, const double* p1, const double* q0, const double* q1);

// ---- entity sectors -------------------------------------------------------------

// Forgets every link and sector and the static-model layer (module shutdown).
void CM_ResetWorldSectors();
