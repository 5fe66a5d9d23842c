// The AI code's shared geometric tests.
#include "game/ai/ai_geom.h"

#include "game/ai/path_node.h"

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
  return AI_PointsWithinDistSq(point, o, 225.0f);
}

void Actor_GetEyeOffset(float* out) {
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = 64.0f;
}
