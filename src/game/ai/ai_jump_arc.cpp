// The jump arc test.
#include "game/ai/ai_jump_arc.h"

#include <cmath>

#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"
#include "game/g_entity.h"
#include "game/g_traces.h"

namespace {

// A standing player's box on the traced point, swept through the world,
// clips and vehicles (bodies do not bar a jump's path).
constexpr bounds JUMP_ARC_BOX = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};
constexpr int32_t JUMP_ARC_MASK = 0x820011;

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

bool sweepIsClear(const float* from, const float* to) {
  TraceResult trace;
  G_TraceCapsule(&trace, from, to, &JUMP_ARC_BOX, static_cast<int32_t>(ENTITYNUM_NONE), JUMP_ARC_MASK);
  return trace.fraction == 1.0f && !trace.startSolid;
}

}  // namespace

namespace {

// The arc between the moved ends: false when it cannot be computed (no
// horizontal distance, no gravity, a speed below what reaches the end).
bool computeArc(const float* startPos, const float* startDir, const float* endPos, const float* endDir, float gravity,
                float speedScale, float* start, float* end, float* apex) {
  for (int i = 0; i < 3; ++i) {
    start[i] = startPos[i] + startDir[i] * JUMP_ARC_END_OFFSET;
    end[i] = endPos[i] + endDir[i] * JUMP_ARC_END_OFFSET;
  }
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  const float d = std::sqrt(dx * dx + dy * dy);
  const float h = end[2] - start[2];
  const float g = gravity;
  // The least launch speed that reaches the end, then the launch angle of
  // the lower arc at the scaled speed and the time it flies.
  const float lift = 2.0f * g * h;
  const float minSpeed = std::sqrt((std::sqrt(4.0f * g * g * d * d + lift * lift) + lift) * 0.5f);
  const float v = minSpeed * speedScale;
  const float theta = std::atan((v * v - std::sqrt(v * v * v * v - g * (2.0f * h * v * v + g * d * d))) / (g * d));
  const float flightTime = d / (std::cos(theta) * v);
  // Vertical launch speed under the gravity vector (0, 0, -g).
  const float vz = (h + 0.5f * flightTime * flightTime * g) / flightTime;
  const float half = flightTime * 0.5f;
  apex[0] = (start[0] + end[0]) * 0.5f;
  apex[1] = (start[1] + end[1]) * 0.5f;
  apex[2] = start[2] + vz * half - 0.5f * g * half * half;
  // Degenerate input gives no arc: never sweep a shape to a point that is
  // not a number.
  return flightTime > 0.0f && finite3(apex) && finite3(start) && finite3(end);
}

// The AI's jump test: a small box centred on the arc, through the world,
// clips and player clips.
constexpr bounds PATH_JUMP_ARC_BOX = {{0.0f, 0.0f, 0.0f}, {15.5f, 15.5f, 15.5f}};
constexpr int32_t PATH_JUMP_ARC_MASK = 0x00800211;

bool pathSweepIsClear(const float* from, const float* to) {
  TraceResult trace;
  G_TraceCapsule(&trace, from, to, &PATH_JUMP_ARC_BOX, static_cast<int32_t>(ENTITYNUM_NONE), PATH_JUMP_ARC_MASK);
  return trace.fraction == 1.0f && !trace.startSolid && !trace.allSolid;
}

}  // namespace

bool JumpArcTest(const float* startPos, const float* startDir, const float* endPos, const float* endDir,
                 float gravity, float speedScale) {
  float start[3], end[3], apex[3];
  if (!computeArc(startPos, startDir, endPos, endDir, gravity, speedScale, start, end, apex)) return false;
  return sweepIsClear(start, apex) && sweepIsClear(apex, end);
}

bool Path_IsJumpArcClear(const float* startPos, const float* startDir, const float* endPos, const float* endDir,
                         float gravity, float speedScale, float (*arc)[3]) {
  float start[3], end[3], apex[3];
  const bool computed = computeArc(startPos, startDir, endPos, endDir, gravity, speedScale, start, end, apex);
  if (arc) {
    for (int i = 0; i < 3; ++i) {
      arc[0][i] = start[i];
      arc[1][i] = end[i];
      arc[2][i] = apex[i];
    }
  }
  return computed && pathSweepIsClear(start, apex) && pathSweepIsClear(apex, end);
}
