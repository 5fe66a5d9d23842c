// What the effects and their dynamic entities use of the collision model
// beside its traces: the map's volume records, the sphere cull of a sweep,
// a brush model traced at a pose and the dynamic-entity reading of a hit.
#include <atomic>
#include <cmath>
#include <cstring>

#include "collision/cm_public.h"
#include "core/math/math_angles.h"

namespace {

struct VolumeTable {
  std::atomic<const CollisionVolumeRecord*> records{nullptr};
  std::atomic<uint32_t> count{0};
};
VolumeTable g_volumes;

}  // namespace

const CollisionVolumeRecord* CM_GetCollisionVolumeRecords(uint32_t* outCount) {
  const CollisionVolumeRecord* records = g_volumes.records.load(std::memory_order_acquire);
  const uint32_t count = records ? g_volumes.count.load(std::memory_order_acquire) : 0;
  if (outCount) *outCount = count;
  return count ? records : nullptr;
}

void CM_SetCollisionVolumeRecords(const CollisionVolumeRecord* records, uint32_t count) {
  g_volumes.records.store(nullptr, std::memory_order_release);
  g_volumes.count.store(records ? count : 0, std::memory_order_release);
  g_volumes.records.store(records, std::memory_order_release);
}

uint16_t Trace_GetDynEntHit(const TraceResult* result, int32_t* outList) {
  return Trace_GetDynEntHitId(result, outList);
}

bool CM_TraceSphereCull(const TraceExtents* extents, const float* centre, float radius, float fraction) {
  // The segment runs from start to end; t in 0..fraction along it.
  float delta[3];
  float rel[3];
  float lengthSq = 0.0f;
  float along = 0.0f;
  for (int32_t i = 0; i < 3; ++i) {
    delta[i] = extents->end[i] - extents->start[i];
    rel[i] = centre[i] - extents->start[i];
    lengthSq += delta[i] * delta[i];
    along += rel[i] * delta[i];
  }
  float t = lengthSq > 0.0f ? along / lengthSq : 0.0f;
  t = std::fmax(0.0f, std::fmin(t, fraction));
  float distSq = 0.0f;
  for (int32_t i = 0; i < 3; ++i) {
    const float d = extents->start[i] + t * delta[i] - centre[i];
    distSq += d * d;
  }
  return distSq >= radius * radius;
}

void CM_TransformedBrushModelTrace(TraceResult* result, const TraceExtents* extents, uint32_t brushModel,
                                   const float (*axis)[3], const float* origin) {
  Axis pose;
  std::memcpy(pose, axis, sizeof(pose));
  float angles[3];
  AxisToAngles(pose, angles);
  const CmBounds point{};
  CM_TransformedBoxTrace(result, extents->start, extents->end, &point, brushModel, ~0u, origin, angles, nullptr);
}
