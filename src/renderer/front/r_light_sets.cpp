// The light-set index: bucket heads into one fixed node pool, each node
// naming one record; a record's chain is walked until count and numbers
// match. Later records sit nearer the head, so a table that lists one
// collection twice answers with the later record.
#include "renderer/front/r_light_sets.h"

#include <algorithm>

#include "core/memory/static_state.h"
#include "renderer/front/r_world.h"

namespace {

constexpr uint16_t NO_NODE = 0xFFFF;

// A node keeps a copy of its record's numbers, so that a chain is walked
// without touching the table.
struct LightSetNode {
  uint16_t record;
  uint16_t next;  // NO_NODE ends the chain
  uint8_t count;
  uint8_t pad;
  uint16_t lights[R_LIGHT_SET_MAX_LIGHTS];
};
static_assert(R_LIGHT_SET_HASH_NODES < NO_NODE);

struct LightSetIndex {
  uint16_t heads[R_LIGHT_SET_HASH_BUCKETS];
  LightSetNode nodes[R_LIGHT_SET_HASH_NODES];
  uint32_t used;
  uint32_t indexedEnd;  // records from here on are not in the chains
  uint32_t tableEnd;    // the table's record count at the build
  const GfxLightSet* table;
  bool built;
};
constinit StaticState<LightSetIndex> g_index;

bool recordMatches(const GfxLightSet& set, int32_t count, const uint16_t* lights) {
  if (set.count != count) return false;
  for (int32_t i = 0; i < count; ++i)
    if (set.lights[i] != lights[i]) return false;
  return true;
}

}  // namespace

uint32_t R_LightSetHash(int32_t count, const uint16_t* lights) {
  uint32_t h = 0;
  uint32_t shift = 0;
  for (int32_t i = 0; i < count; ++i) {
    h ^= static_cast<uint32_t>(lights[i]) << shift;
    shift = (shift + 11) % 32;
  }
  return h;
}

void R_SortLightNumbers(uint16_t* out, int32_t count, const uint16_t* numbers) {
  if (count <= 0) return;
  std::copy(numbers, numbers + count, out);
  auto order = [out](int32_t a, int32_t b) {
    if (out[a] > out[b]) std::swap(out[a], out[b]);
  };
  switch (count) {
    case 1:
      return;
    case 2:
      order(0, 1);
      return;
    case 3:
      order(0, 1);
      order(1, 2);
      order(0, 1);
      return;
    case 4:
      order(0, 1);
      order(2, 3);
      order(0, 2);
      order(1, 3);
      order(1, 2);
      return;
    default:
      std::sort(out, out + count);
  }
}

void R_BuildLightSetIndex() {
  LightSetIndex& x = g_index.value;
  std::fill(std::begin(x.heads), std::end(x.heads), NO_NODE);
  x.used = 0;
  x.indexedEnd = 1;
  x.tableEnd = 0;
  x.table = nullptr;
  x.built = true;
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !w->lightSets || w->lightSetCount < 2) return;
  x.table = w->lightSets;
  x.tableEnd = w->lightSetCount;
  // The pool holds one node a record: a longer table keeps its tail out
  // of the chains (the lookup scans it) rather than writing past the pool.
  const uint32_t end = std::min<uint32_t>(w->lightSetCount, R_LIGHT_SET_HASH_NODES + 1);
  for (uint32_t r = 1; r < end; ++r) {
    const GfxLightSet& set = w->lightSets[r];
    const int32_t n = std::min<int32_t>(set.count, R_LIGHT_SET_MAX_LIGHTS);
    const uint32_t bucket = R_LightSetHash(n, set.lights) % R_LIGHT_SET_HASH_BUCKETS;
    LightSetNode& node = x.nodes[x.used];
    node.record = static_cast<uint16_t>(r);
    node.next = x.heads[bucket];
    node.count = set.count;
    std::copy(std::begin(set.lights), std::end(set.lights), node.lights);
    x.heads[bucket] = static_cast<uint16_t>(x.used++);
  }
  x.indexedEnd = end;
}

void R_InvalidateLightSetIndex() { g_index.value.built = false; }
bool R_IsLightSetIndexBuilt() { return g_index.value.built; }

uint32_t R_FindSortedLightSet(int32_t count, const uint16_t* lights) {
  if (count <= 0 || count > R_LIGHT_SET_MAX_LIGHTS) return 0;
  LightSetIndex& x = g_index.value;
  if (!x.built) R_BuildLightSetIndex();
  const uint32_t bucket = R_LightSetHash(count, lights) % R_LIGHT_SET_HASH_BUCKETS;
  for (uint16_t at = x.heads[bucket]; at != NO_NODE; at = x.nodes[at].next) {
    const LightSetNode& node = x.nodes[at];
    if (node.count != count) continue;
    bool same = true;
    for (int32_t i = 0; i < count; ++i) same &= node.lights[i] == lights[i];
    if (same) return node.record;
  }
  for (uint32_t r = x.tableEnd; r-- > x.indexedEnd;)
    if (recordMatches(x.table[r], count, lights)) return r;
  return 0;
}

uint32_t R_FindLightSet(int32_t count, const uint16_t* lights) {
  if (count <= 0 || count > R_LIGHT_SET_MAX_LIGHTS) return 0;
  uint16_t sorted[R_LIGHT_SET_MAX_LIGHTS];
  R_SortLightNumbers(sorted, count, lights);
  return R_FindSortedLightSet(count, sorted);
}
