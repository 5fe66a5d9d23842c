// Read-only access to the current map's spline table: chains of nodes joined
// by cubic segments. Splines are addressed by a 1-based id, nodes by a
// 0-based index; t runs over [0, 1] along the segment that starts at a node.
// The collision model owns the table and makes it current when it loads a
// map (Spline_SetTable); the script builtins check ids, indices and t before
// calling, and a call that would still read outside the table is an error
// of code 1.
#pragma once

#include <cstddef>
#include <cstdint>

struct SplineNode {
  uint32_t reserved;      // not read here
  uint32_t intValue;
  const char* label;      // char[64] or null
  float valueA;
  float vectorA[3];
  float corridor[2];
  float vectorB[3];
  float valueB;
  const float* position;  // 12 floats: a, b, c, d of P(t) = a t^3 + b t^2 + c t + d
  const float* tangent;   // 9 floats: e, f, g of T(t) = e t^2 + f t + g
};
static_assert(sizeof(SplineNode) == 72);
static_assert(offsetof(SplineNode, label) == 8);
static_assert(offsetof(SplineNode, valueA) == 16);
static_assert(offsetof(SplineNode, vectorA) == 20);
static_assert(offsetof(SplineNode, corridor) == 32);
static_assert(offsetof(SplineNode, vectorB) == 40);
static_assert(offsetof(SplineNode, valueB) == 52);
static_assert(offsetof(SplineNode, position) == 56);
static_assert(offsetof(SplineNode, tangent) == 64);

struct SplineRecord {
  uint16_t nodeCount;
  float value;
  const SplineNode* nodes;
};
static_assert(sizeof(SplineRecord) == 16);
static_assert(offsetof(SplineRecord, value) == 4);
static_assert(offsetof(SplineRecord, nodes) == 8);

// The table as held by the collision map: a count and the record array.
struct SplineTable {
  uint16_t count;
  const SplineRecord* splines;
};

// Makes a table current (null: no map loaded). The table is not copied.
void Spline_SetTable(const SplineTable* table);
void Spline_Shutdown();

uint16_t Spline_GetCount();
uint16_t Spline_GetNodeCount(uint16_t id);
float Spline_GetValue(uint16_t id);
uint32_t Spline_GetNodeInt(uint16_t id, uint16_t node);
const char* Spline_GetNodeLabel(uint16_t id, uint16_t node);
float Spline_GetNodeValueA(uint16_t id, uint16_t node);
float Spline_GetNodeValueB(uint16_t id, uint16_t node);
void Spline_GetNodeVectorA(uint16_t id, uint16_t node, float* out);
void Spline_GetNodeVectorB(uint16_t id, uint16_t node, float* out);
void Spline_GetNodeCorridor(uint16_t id, uint16_t node, float* out);
void Spline_GetPosition(uint16_t id, uint16_t node, float t, float* out);
void Spline_GetTangent(uint16_t id, uint16_t node, float t, float* out);
// Corridor interpolated toward the next node; on the last node (no next
// node) the last node's corridor.
void Spline_LerpCorridor(uint16_t id, uint16_t node, float t, float* out);

// Registers "cSplineDebugRender", "cSplineDebugRenderData",
// "cSplineDebugRenderCorridor" and "cSplineDebugRenderSplineId".
void Spline_RegisterDvars();
