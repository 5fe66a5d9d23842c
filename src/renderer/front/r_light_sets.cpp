// The light-set index: bucket heads into one fixed node pool, each node
// naming one record; a record's chain is walked until count and numbers
// match. Later records sit nearer the head, so a table that lists one
// collection twice answers with the later record.
#include "renderer/front/r_light_sets.h"

#include <algorithm>
#include <cstring>

#include "core/memory/static_state.h"
#include "renderer/front/r_world.h"

namespace {

constexpr uint16_t NO_NODE = 0xFFFF;

// A node keeps its record's numbers as one key: the numbers in order, the
// places past the count filled with NO_LIGHT (no light has that number),
// so that a chain is walked without touching the table and a count that
// differs never matches.
constexpr uint16_t NO_LIGHT = 0xFFFF;
struct LightSetNode {
  uint64_t key;
  uint16_t record;
  uint16_t next;  // NO_NODE ends the chain
};
static_assert(R_LIGHT_SET_HASH_NODES < NO_NODE);
static_assert(R_MAX_PRIMARY_LIGHTS < NO_LIGHT);
// The key of no collection a lookup can ask for (it would be the empty one).
constexpr uint64_t NO_KEY = ~0ull;

inline uint64_t keyOf(int32_t count, const uint16_t* lights) {
  uint16_t padded[R_LIGHT_SET_MAX_LIGHTS] = {NO_LIGHT, NO_LIGHT, NO_LIGHT, NO_LIGHT};
  for (int32_t i = 0; i < count && i < R_LIGHT_SET_MAX_LIGHTS; ++i) padded[i] = lights[i];
  uint64_t key;
  std::memcpy(&key, padded, sizeof(key));
  return key;
}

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

namespace {

inline uint32_t hashOf(int32_t count, const uint16_t* lights) {
  uint32_t h = 0;
  uint32_t shift = 0;
  for (int32_t i = 0; i < count; ++i) {
    h ^= static_cast<uint32_t>(lights[i]) << shift;
    shift = (shift + 11) % 32;
  }
  return h;
}

// A compare-exchange without a branch: the orders are random.
inline void order(uint16_t& a, uint16_t& b) {
  const uint16_t lo = std::min(a, b), hi = std::max(a, b);
  a = lo;
  b = hi;
}

inline void sortNumbers(uint16_t* out, int32_t count, const uint16_t* numbers) {
  if (count <= 0) return;
  std::copy(numbers, numbers + count, out);
  switch (count) {
    case 1:
      return;
    case 2:
      order(out[0], out[1]);
      return;
    case 3:
      order(out[0], out[1]);
      order(out[1], out[2]);
      order(out[0], out[1]);
      return;
    case 4:
      order(out[0], out[1]);
      order(out[2], out[3]);
      order(out[0], out[2]);
      order(out[1], out[3]);
      order(out[1], out[2]);
      return;
    default:
      std::sort(out, out + count, [](uint16_t a, uint16_t b) { return int32_t(a) - int32_t(b) < 0; });
  }
}

uint32_t findSorted(int32_t count, const uint16_t* lights);

}  // namespace

uint32_t R_LightSetHash(int32_t count, const uint16_t* lights) { return hashOf(count, lights); }

void R_SortLightNumbers(uint16_t* out, int32_t count, const uint16_t* numbers) { sortNumbers(out, count, numbers); }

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
    const uint32_t bucket = hashOf(n, set.lights) % R_LIGHT_SET_HASH_BUCKETS;
    LightSetNode& node = x.nodes[x.used];
    // A record claiming more than four numbers matches no collection.
    node.key = set.count <= R_LIGHT_SET_MAX_LIGHTS ? keyOf(n, set.lights) : NO_KEY;
    node.record = static_cast<uint16_t>(r);
    node.next = x.heads[bucket];
    x.heads[bucket] = static_cast<uint16_t>(x.used++);
  }
  x.indexedEnd = end;
}

void R_InvalidateLightSetIndex() { g_index.value.built = false; }
bool R_IsLightSetIndexBuilt() { return g_index.value.built; }

namespace {
uint32_t findSorted(int32_t count, const uint16_t* lights) {
  if (count <= 0 || count > R_LIGHT_SET_MAX_LIGHTS) return 0;
  LightSetIndex& x = g_index.value;
  if (!x.built) R_BuildLightSetIndex();
  // NO_LIGHT is no light's number: asked for, it would look like a
  // shorter collection.
  bool valid = true;
  for (int32_t i = 0; i < count; ++i) valid &= lights[i] != NO_LIGHT;
  if (!valid) return 0;
  const uint32_t bucket = hashOf(count, lights) % R_LIGHT_SET_HASH_BUCKETS;
  const uint64_t key = keyOf(count, lights);
  for (uint16_t at = x.heads[bucket]; at != NO_NODE; at = x.nodes[at].next)
    if (x.nodes[at].key == key) return x.nodes[at].record;
  for (uint32_t r = x.tableEnd; r-- > x.indexedEnd;)
    if (recordMatches(x.table[r], count, lights)) return r;
  return 0;
}
}  // namespace

uint32_t R_FindSortedLightSet(int32_t count, const uint16_t* lights) { return findSorted(count, lights); }

uint32_t R_FindLightSet(int32_t count, const uint16_t* lights) {
  if (count <= 0 || count > R_LIGHT_SET_MAX_LIGHTS) return 0;
  // The four places sorted by one network, the empty ones (NO_LIGHT, the
  // largest number) ending last: no branch on the count or the order.
  uint16_t sorted[R_LIGHT_SET_MAX_LIGHTS] = {NO_LIGHT, NO_LIGHT, NO_LIGHT, NO_LIGHT};
  for (int32_t i = 0; i < count; ++i) sorted[i] = lights[i];
  order(sorted[0], sorted[1]);
  order(sorted[2], sorted[3]);
  order(sorted[0], sorted[2]);
  order(sorted[1], sorted[3]);
  order(sorted[1], sorted[2]);
  return findSorted(count, sorted);
}
