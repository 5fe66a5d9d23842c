// The convex hull of a glass shard's polygon, as physics turns shards into
// slabs.
#include "physics/engine/phys_glass_shards.h"

#include <algorithm>

namespace {

int64_t cross(const int16_t* v, int32_t o, int32_t a, int32_t b) {
  const int64_t ax = v[2 * a] - v[2 * o], ay = v[2 * a + 1] - v[2 * o + 1];
  const int64_t bx = v[2 * b] - v[2 * o], by = v[2 * b + 1] - v[2 * o + 1];
  return ax * by - ay * bx;
}

}  // namespace

uint32_t Glass_GetShardHullMask(const GlassShardSet* set, int32_t shard) {
  if (!set || shard < 0 || shard >= set->shardCount) return 0;
  const GlassShard& s = set->shards[shard];
  const int32_t n = s.vertexCount;
  if (n > GLASS_SHARD_MAX_VERTICES || !s.vertices) return 0;
  if (n < 3) return n ? ~0u << (32 - n) : 0;
  // Monotone chain over the vertices sorted by x, then y; collinear points
  // on an edge of the hull are not hull vertices.
  int32_t order[GLASS_SHARD_MAX_VERTICES];
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  const int16_t* v = s.vertices;
  std::sort(order, order + n, [v](int32_t a, int32_t b) {
    return v[2 * a] != v[2 * b] ? v[2 * a] < v[2 * b] : v[2 * a + 1] < v[2 * b + 1];
  });
  int32_t hull[2 * GLASS_SHARD_MAX_VERTICES];
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    while (k >= 2 && cross(v, hull[k - 2], hull[k - 1], order[i]) <= 0) --k;
    hull[k++] = order[i];
  }
  for (int32_t i = n - 2, lower = k + 1; i >= 0; --i) {
    while (k >= lower && cross(v, hull[k - 2], hull[k - 1], order[i]) <= 0) --k;
    hull[k++] = order[i];
  }
  uint32_t mask = 0;
  for (int32_t i = 0; i + 1 < k; ++i) mask |= 0x80000000u >> hull[i];
  return mask;
}
