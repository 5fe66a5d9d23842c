// The two questions a host asks a world between steps: which fixture a ray
// hits first, and which fixtures' broad-phase boxes overlap a box. Both walk
// the world's dynamic tree and test each candidate's collision filter; the
// ray then asks the fixture's shape for the exact hit and shortens itself to
// it, so the rest of the walk only visits boxes in front of the nearest hit.
// Neither changes the world; neither may overlap a step of the same world.
#pragma once

#include <cstdint>

#include "physics/library/qv_fixture.h"
#include "physics/library/qv_handle.h"

struct qvWorldRayCastInput {
  qvVec from;
  qvVec to;
  qvFilter filter;
  uint32_t triangleMask;  // matched against tree-mesh triangle flags
};

struct qvWorldRayCastResult {
  qvVec point;   // from + (to - from) fraction
  qvVec normal;  // the shape's surface normal
  float fraction;
  int32_t featureIndex;  // -1 when the shape names none
  uint16_t material;     // 0 when the shape names none
  qvHandle fixture;
};

// True when the ray hit an accepted fixture (the nearest one is reported);
// false otherwise, for an invalid world index or an empty slot (the result
// is then untouched) and for a ray with a non-finite end. Fixtures of the
// body whose slot ignoreBody names are skipped (QV_NULL_HANDLE: none).
bool qvWorld_RayCast(uint16_t world, qvHandle ignoreBody, const qvWorldRayCastInput& input,
                     qvWorldRayCastResult* result);

// Room for this many handles before the list moves to the heap.
inline constexpr int32_t QV_QUERY_INLINE_RESULTS = 32;

// The fixtures a box query found. Its owner calls qvQueryResult_Release when
// it discards a list that may have grown.
struct qvQueryResult {
  qvHandle inlineRoom[QV_QUERY_INLINE_RESULTS];
  qvHandle* handles;  // inlineRoom or a heap block
  int32_t capacity;
  int32_t count;
};

void qvQueryResult_Init(qvQueryResult* list);
void qvQueryResult_Release(qvQueryResult* list);
// Appends, doubling into a new heap block when full.
void qvQueryResult_Push(qvQueryResult* list, qvHandle fixture);

// Fills the list with every fixture whose broad-phase box overlaps the box
// and whose filter accepts the query's. An invalid world leaves the list
// untouched.
void qvWorld_QueryBox(uint16_t world, qvQueryResult* list, qvVec lower, qvVec upper, const qvFilter& filter);
