// Traces against the world's static models: a walk of the bounding tree
// over the placed instances, then each instance's own model collision in
// the model's coordinates. Instances of a layer other than 0 take part only
// while their layer is the current one.
#include <atomic>
#include <cmath>

#include "collision/cm_local.h"
#include "core/hook_records.h"

namespace {
// Copied in by CM_SetStaticModelHooks. While it is empty every instance reports contents 0, so the
// walk skips them all.
CmStaticModelHooks g_modelHooks;

uint32_t modelContents(const void* model) { return g_modelHooks.contents ? g_modelHooks.contents(model) : 0; }

// A negative return means no hit, and both callers test for that. Without a hook the answer is
// therefore a miss.
int32_t traceModel(const void* model, TraceResult* result, const float* start, const float* end, uint32_t mask) {
  return g_modelHooks.traceCollision ? g_modelHooks.traceCollision(model, result, start, end, mask) : -1;
}
}  // namespace

void CM_SetStaticModelHooks(const CmStaticModelHooks* hooks) { g_modelHooks = hooks ? *hooks : CmStaticModelHooks{}; }

namespace {
const HookRecordRegistration CM_STATIC_MODEL_HOOKS_RECORD{
    "CmStaticModelHooks", [] { return hookRecord(&g_modelHooks); },
    HOOK_MEMBERS(CmStaticModelHooks,
                 HOOK_NEEDED(contents),
                 HOOK_NEEDED(traceCollision))};
}  // namespace

namespace {

// Set by the client game every frame and read by every tracing thread.
std::atomic<uint32_t> g_currentLayer{0};

struct StaticModelWalk {
  TraceExtents extents;
  uint32_t contentsMask;
  TraceResult* result;  // null for the sight walk
  // Raised only by the sight walk. It ends the loops at every level of the recursion.
  bool blocked;
};

// Read afresh for each box, so a hit found earlier in the walk prunes the boxes behind it. The
// sight walk has no result to shorten and tests the whole segment.
inline float walkFraction(const StaticModelWalk& w) { return w.result ? w.result->fraction : 1.0f; }

bool instancePresent(const CmStaticModel& instance, uint32_t layer) {
  return instance.layer == 0 || instance.layer == layer;
}

// The caller tests a node's bounds before descending, so the root's own bounds are not tested.
void walkStaticModelNode(const CollisionGeometry& g, uint32_t nodeIndex, uint32_t layer, StaticModelWalk& w) {
  const CmStaticModelTreeNode& node = g.staticModelNodes[nodeIndex];
  const uint32_t split = g.staticModelTreeSplit;
  // firstChild holds two kinds of index. With a split of 100, the value 103 and a count of 2 mean
  // nodes 3 and 4, while 40 and the same count mean instances 40 and 41.
  if (node.firstChild >= split) {
    for (uint32_t k = 0; k < node.childCount && !w.blocked; ++k) {
      const uint32_t child = uint32_t(node.firstChild - split) + k;
      if (!CM_TraceMissesBox(&w.extents, &g.staticModelNodes[child].bounds, walkFraction(w)))
        walkStaticModelNode(g, child, layer, w);
    }
    return;
  }
  for (uint32_t k = 0; k < node.childCount; ++k) {
    const CmStaticModel& instance = g.staticModels[node.firstChild + k];
    if (!(w.contentsMask & modelContents(instance.model))) continue;
    if (!instancePresent(instance, layer)) continue;
    if (CM_TraceMissesBox(&w.extents, &instance.bounds, walkFraction(w))) continue;
    if (w.result) {
      CM_TraceStaticModel(&instance, w.result, w.extents.start, w.extents.end, w.contentsMask);
    } else if (!CM_SightTraceStaticModel(&instance, w.extents.start, w.extents.end, w.contentsMask)) {
      // One blocking instance settles a sight test, so nothing after it is traced.
      w.blocked = true;
      return;
    }
  }
}

void walkStaticModels(const float* start, const float* end, uint32_t contentsMask, TraceResult* result,
                      StaticModelWalk& w) {
  w.contentsMask = contentsMask;
  w.result = result;
  w.blocked = false;
  for (int i = 0; i < 3; ++i) {
    w.extents.start[i] = start[i];
    w.extents.end[i] = end[i];
  }
  // Runs after both ends are stored, because the remaining extents come from them.
  CM_CalcTraceExtents(&w.extents);
  const CollisionGeometry& g = g_cm.map.world;
  // An empty tree has no node 0 to start from.
  if (g.staticModelNodeCount == 0) return;
  // The layer is loaded once, so a change made during the walk cannot mix the instances of two
  // layers.
  walkStaticModelNode(g, 0, g_currentLayer.load(std::memory_order_relaxed), w);
}

// Model coordinates M^T (p - origin) of a world point.
void toModel(const CmStaticModel& instance, const float* p, float* out) {
  const float d[3] = {p[0] - instance.origin[0], p[1] - instance.origin[1], p[2] - instance.origin[2]};
  for (int j = 0; j < 3; ++j)
    out[j] = instance.axis[0][j] * d[0] + instance.axis[1][j] * d[1] + instance.axis[2][j] * d[2];
}

}  // namespace

void CM_TraceStaticModel(const CmStaticModel* instance, TraceResult* result, const float* start, const float* end,
                         uint32_t contentsMask) {
  float s[3], e[3];
  toModel(*instance, start, s);
  toModel(*instance, end, e);
  // The fraction needs no conversion, since a linear change of coordinates keeps the proportions
  // along a segment. Comparing it with the old value shows whether this instance became the
  // nearest hit.
  const float oldFraction = result->fraction;
  if (traceModel(instance->model, result, s, e, contentsMask) < 0) return;
  // Only a hit the model trace recorded has a model-space normal to turn.
  if (!(result->fraction < oldFraction)) return;
  result->hitType = TRACE_HITTYPE_ENTITY;
  result->hitId = CM_ENTITYNUM_WORLD;
  float n[3];
  for (int i = 0; i < 3; ++i)
    n[i] = instance->axis[i][0] * result->normal[0] + instance->axis[i][1] * result->normal[1] +
           instance->axis[i][2] * result->normal[2];
  const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The axis may carry a scale. With rows of length 0.5 the normal (0, 0, 1) turns into (0, 0,
  // 0.5), and a scale of 2 restores its length. A zero normal stays zero instead of causing a
  // division by zero.
  const float scale = len > 0.0f ? 1.0f / len : 1.0f;
  for (int i = 0; i < 3; ++i) result->normal[i] = n[i] * scale;
}

// Returns true when the line is clear. The hit goes into a local result, so the caller's data is
// untouched.
bool CM_SightTraceStaticModel(const CmStaticModel* instance, const float* start, const float* end,
                              uint32_t contentsMask) {
  float s[3], e[3];
  toModel(*instance, start, s);
  toModel(*instance, end, e);
  TraceResult local;
  CM_ClearTraceResult(&local, nullptr);
  return traceModel(instance->model, &local, s, e, contentsMask) < 0;
}

// The result must be initialised beforehand, because its fraction limits the walk and nearer hits
// from other traces are kept.
void CM_TraceStaticModels(TraceResult* result, const float* start, const float* end, uint32_t contentsMask) {
  StaticModelWalk w;
  walkStaticModels(start, end, contentsMask, result, w);
}

bool CM_SightTraceStaticModels(const float* start, const float* end, uint32_t contentsMask) {
  StaticModelWalk w;
  walkStaticModels(start, end, contentsMask, nullptr, w);
  return !w.blocked;
}

// Relaxed order is enough because the number stands alone and publishes no other data.
void CM_SetStaticModelLayer(uint32_t layer) { g_currentLayer.store(layer, std::memory_order_relaxed); }

uint32_t CM_GetStaticModelLayer() { return g_currentLayer.load(std::memory_order_relaxed); }
