// Spline table access and segment evaluation.
#include "core/math/spline.h"

#include "core/error.h"

namespace {

// Answers lookups in one spline table held by pointer, and evaluates position, tangent and
// corridor along a segment. The getters go through splineFor or nodeFor, which check the id and
// then the node before touching the arrays. Spline_SetTable must come first, and the table has to
// outlive its use here; with none set the count is 0 and the other lookups raise an error.
struct SplineGlobals {
  const SplineTable* table = nullptr;
};
SplineGlobals g_spline;

const SplineRecord& splineFor(uint16_t id) {
  const SplineTable* table = g_spline.table;
  // Ids start at 1, so 0 is refused and a count of 3 admits 1 to 3, stored at indices 0 to 2.
  if (!table || id == 0 || id > table->count) {
    Com_Error(ERR_DROP, "\x1fSpline: bad spline id %d (count %d)", id, table ? table->count : 0);
  }
  return table->splines[id - 1];
}

const SplineNode& nodeFor(uint16_t id, uint16_t node) {
  const SplineRecord& spline = splineFor(id);
  if (node >= spline.nodeCount) {
    Com_Error(ERR_DROP, "\x1fSpline: bad node %d of spline %d (count %d)", node, id, spline.nodeCount);
  }
  return spline.nodes[node];
}

}  // namespace

void Spline_SetTable(const SplineTable* table) { g_spline.table = table; }

void Spline_Shutdown() { g_spline = SplineGlobals{}; }

uint16_t Spline_GetCount() { return g_spline.table ? g_spline.table->count : 0; }

uint16_t Spline_GetNodeCount(uint16_t id) { return splineFor(id).nodeCount; }

float Spline_GetValue(uint16_t id) { return splineFor(id).value; }

uint32_t Spline_GetNodeInt(uint16_t id, uint16_t node) { return nodeFor(id, node).intValue; }

const char* Spline_GetNodeLabel(uint16_t id, uint16_t node) { return nodeFor(id, node).label; }

float Spline_GetNodeValueA(uint16_t id, uint16_t node) { return nodeFor(id, node).valueA; }

float Spline_GetNodeValueB(uint16_t id, uint16_t node) { return nodeFor(id, node).valueB; }

void Spline_GetNodeVectorA(uint16_t id, uint16_t node, float* out) {
  const SplineNode& n = nodeFor(id, node);
  out[0] = n.vectorA[0]; out[1] = n.vectorA[1]; out[2] = n.vectorA[2];
}

void Spline_GetNodeVectorB(uint16_t id, uint16_t node, float* out) {
  const SplineNode& n = nodeFor(id, node);
  out[0] = n.vectorB[0]; out[1] = n.vectorB[1]; out[2] = n.vectorB[2];
}

void Spline_GetNodeCorridor(uint16_t id, uint16_t node, float* out) {
  const SplineNode& n = nodeFor(id, node);
  out[0] = n.corridor[0];
  out[1] = n.corridor[1];
}

void Spline_GetPosition(uint16_t id, uint16_t node, float t, float* out) {
  const float* c = nodeFor(id, node).position;
  const float t2 = t * t, t3 = t2 * t;
  // Coefficients are stored highest power first, so t = 0 leaves c[9] to c[11] alone, the start of
  // the segment.
  for (int k = 0; k < 3; ++k) out[k] = c[9 + k] + t * c[6 + k] + t2 * c[3 + k] + t3 * c[k];
}

void Spline_GetTangent(uint16_t id, uint16_t node, float t, float* out) {
  const float* c = nodeFor(id, node).tangent;
  const float t2 = t * t;
  for (int k = 0; k < 3; ++k) out[k] = c[6 + k] + t * c[3 + k] + t2 * c[k];
}

void Spline_LerpCorridor(uint16_t id, uint16_t node, float t, float* out) {
  const SplineRecord& spline = splineFor(id);
  // Rejects a bad node before node + 1 is formed; that sum is an int, so 65535 cannot wrap to 0.
  const SplineNode& a = nodeFor(id, node);
  // The last node starts no segment; clamp to it instead of reading the
  // node past the end of the array.
  const SplineNode& b = (node + 1 < spline.nodeCount) ? spline.nodes[node + 1] : a;
  // Values 4 and 8 at t = 0.25 give 5; on the last node b is a, and the difference is 0.
  out[0] = a.corridor[0] + (b.corridor[0] - a.corridor[0]) * t;
  out[1] = a.corridor[1] + (b.corridor[1] - a.corridor[1]) * t;
}
