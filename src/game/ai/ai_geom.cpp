// The AI code's shared geometric tests.
#include "game/ai/ai_geom.h"

#include <cstring>

#include "collision/cm_public.h"
#include "game/ai/path_node.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"

// Distance checks and ground placement for points and entities. The near tests all end in one
// function that limits height difference to 80 units and then compares only the horizontal
// distance, squared, so no square root is taken. The drop functions sweep a box downward through
// one trace helper, passing no entity to skip, and write the stopping place back into the caller's
// point. If the trace starts in solid, the point keeps its old value.
bool AI_PointsWithinDistSq(const float* a, const float* b, float distSq) {
  const float dz = a[2] - b[2];
  if (dz * dz > 6400.0f) return false;
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy <= distSq;
}

bool AI_PointsWithinRadius(const float* a, const float* b, float radius) {
  return AI_PointsWithinDistSq(a, b, radius * radius);
}
bool AI_PointsWithin2(const float* a, const float* b) { return AI_PointsWithinDistSq(a, b, 4.0f); }
bool AI_PointsWithin30(const float* a, const float* b) { return AI_PointsWithinDistSq(a, b, 900.0f); }

bool Actor_PointNearNode(const float* point, const PathNode* node) {
  float o[3];
  Path_GetNodeOrigin(node, o);
  // 225 is 15 squared, because the helper takes a squared distance.
  return AI_PointsWithinDistSq(point, o, 225.0f);
}

void Actor_GetEyeOffset(float* out) {
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = 64.0f;
}

namespace {

constexpr uint32_t ACTOR_DROP_MASK = 0x820011u;
constexpr uint32_t PLAYER_DROP_MASK = 0x810011u;
constexpr float DROP_DEPTH = 1024.0f;
constexpr float DROP_LIFT = 18.0f;

void traceBox(TraceResult* tr, const float* start, const float* end, const float* box6, uint32_t mask) {
  bounds shape;
  std::memcpy(&shape, box6, sizeof(shape));
  G_TraceCapsuleEx(tr, start, end, &shape, ENTITYNUM_NONE, mask, nullptr);
}

void lerp(const float* a, const float* b, float t, float* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * t;
}

}  // namespace

bool Actor_DropToGround(const GameEntity* ent, float* point) {
  float height = 72.0f;
  uint32_t mask = ACTOR_DROP_MASK;
  if (ent->client) {
    const uint32_t flags = ent->client->ps.pmFlags;
    height = (flags & PMF_PRONE) ? 30.0f : (flags & PMF_DUCKED) ? 50.0f : 70.0f;
    mask = PLAYER_DROP_MASK;
  }
  static constexpr float BOX[6] = {0.0f, 0.0f, 15.0f, 15.0f, 15.0f, 15.0f};
  // The box is centred 15 up with half size 15, so its top is 30 above the traced point.
  // Subtracting 30 puts that top at the body's height: for 72 the start is 42 up and the box spans
  // 42 to 72.
  const float start[3] = {point[0], point[1], point[2] + height - 30.0f};
  const float end[3] = {point[0], point[1], point[2] - DROP_DEPTH};
  TraceResult tr;
  traceBox(&tr, start, end, BOX, mask);
  if (tr.startSolid) return false;
  // A trace that hits nothing has fraction 1, so the point lands 1024 below and the result is
  // still true.
  lerp(start, end, tr.fraction, point);
  return true;
}

bool Actor_DropEntityToGround(GameEntity* ent) { return Actor_DropToGround(ent, ent->currentOrigin); }

void AI_DropPointToGround(float* point, const float* box6) {
  const float start[3] = {point[0], point[1], point[2] + DROP_LIFT};
  const float end[3] = {point[0], point[1], point[2] - DROP_DEPTH};
  TraceResult tr;
  traceBox(&tr, start, end, box6, ACTOR_DROP_MASK);
  if (tr.startSolid || tr.allSolid) return;
  lerp(start, end, tr.fraction, point);
}

void AI_DropPointAlongUp(float* point, const float* box6, const float* up) {
  float start[3], end[3];
  for (int k = 0; k < 3; ++k) {
    // The offset scales with up, so a unit vector gives 18 units each way.
    start[k] = point[k] + up[k] * DROP_LIFT;
    end[k] = point[k] - up[k] * DROP_LIFT;
  }
  TraceResult tr;
  traceBox(&tr, start, end, box6, ACTOR_DROP_MASK);
  if (tr.startSolid || tr.allSolid) return;
  lerp(start, end, tr.fraction, point);
}
