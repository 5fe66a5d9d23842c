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
// differs never matches. Twelve bytes a node: the pool and the bucket heads
// together stay about the size of a core's second-level cache.
constexpr uint16_t NO_LIGHT = 0xFFFF;
struct LightSetNode {
  uint32_t keyLow;
  uint32_t keyHigh;
  uint16_t record;
  uint16_t next;  // NO_NODE ends the chain
};
static_assert(sizeof(LightSetNode) == 12);
static_assert(R_LIGHT_SET_HASH_NODES < NO_NODE);
static_assert(R_MAX_PRIMARY_LIGHTS < NO_LIGHT);
// The key of no collection a lookup can ask for (it would be the empty one).
constexpr uint64_t NO_KEY = ~0ull;

inline uint64_t nodeKey(const LightSetNode& node) { return uint64_t(node.keyHigh) << 32 | node.keyLow; }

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

inline uint32_t hashOf(int32_t count, const uint16_t* lights) {
  uint32_t h = 0;
  uint32_t shift = 0;
  for (int32_t i = 0; i < count; ++i) {
    h ^= static_cast<uint32_t>(lights[i]) << shift;
    shift = (shift + 11) % 32;
  }
  return h;
}

// A compare-exchange without a branch: the orders are random. On register
// values, so that it compiles to conditional moves.
inline void order(uint32_t& a, uint32_t& b) {
  const uint32_t lo = a < b ? a : b;
  const uint32_t hi = a < b ? b : a;
  a = lo;
  b = hi;
}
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

// A collection of one to four numbers as four places, those past the count
// NO_LIGHT. Lookups come with random counts and orders, so nothing here
// branches on either: a place past the count reads the first number (always
// there) and is then replaced.
struct LightSetQuery {
  uint32_t v[R_LIGHT_SET_MAX_LIGHTS];
};

inline LightSetQuery queryOf(int32_t count, const uint16_t* lights) {
  LightSetQuery q;
  for (int32_t i = 0; i < R_LIGHT_SET_MAX_LIGHTS; ++i) {
    const uint32_t number = lights[i < count ? i : 0];
    q.v[i] = i < count ? number : NO_LIGHT;
  }
  return q;
}

// The places in ascending order; NO_LIGHT, the largest number, ends last.
inline void sortQuery(LightSetQuery& q) {
  order(q.v[0], q.v[1]);
  order(q.v[2], q.v[3]);
  order(q.v[0], q.v[2]);
  order(q.v[1], q.v[3]);
  order(q.v[1], q.v[2]);
}

inline uint64_t keyOf(const LightSetQuery& q) {
  return uint64_t(q.v[0]) | uint64_t(q.v[1]) << 16 | uint64_t(q.v[2]) << 32 | uint64_t(q.v[3]) << 48;
}

// hashOf over the places before the count, each shifted 11 bits further
// (mod 32) than the one before; the places past it add nothing.
inline uint32_t hashOfQuery(int32_t count, const LightSetQuery& q) {
  const uint32_t take1 = 0u - uint32_t(count > 1), take2 = 0u - uint32_t(count > 2), take3 = 0u - uint32_t(count > 3);
  return q.v[0] ^ (q.v[1] & take1) << 11 ^ (q.v[2] & take2) << 22 ^ (q.v[3] & take3) << 1;
}

uint32_t findQuery(int32_t count, const LightSetQuery& q);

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
    const LightSetQuery q = queryOf(n, set.lights);
    // A record claiming more than four numbers matches no collection, and
    // nor does one holding NO_LIGHT (no lookup asks for that number); its
    // key would otherwise be that of the shorter collection before it.
    bool findable = set.count <= R_LIGHT_SET_MAX_LIGHTS;
    for (int32_t i = 0; i < n; ++i) findable &= set.lights[i] != NO_LIGHT;
    const uint64_t key = findable ? keyOf(q) : NO_KEY;
    LightSetNode& node = x.nodes[x.used];
    node.keyLow = static_cast<uint32_t>(key);
    node.keyHigh = static_cast<uint32_t>(key >> 32);
    node.record = static_cast<uint16_t>(r);
    node.next = x.heads[bucket];
    x.heads[bucket] = static_cast<uint16_t>(x.used++);
  }
  x.indexedEnd = end;
}

void R_InvalidateLightSetIndex() { g_index.value.built = false; }
bool R_IsLightSetIndexBuilt() { return g_index.value.built; }

namespace {
uint32_t findQuery(int32_t count, const LightSetQuery& q) {
  LightSetIndex& x = g_index.value;
  if (!x.built) R_BuildLightSetIndex();
  // NO_LIGHT is no light's number: asked for, it would look like a
  // shorter collection. Exactly the places past the count hold it.
  const uint32_t padding = uint32_t(q.v[0] == NO_LIGHT) + uint32_t(q.v[1] == NO_LIGHT) +
                           uint32_t(q.v[2] == NO_LIGHT) + uint32_t(q.v[3] == NO_LIGHT);
  if (padding != uint32_t(R_LIGHT_SET_MAX_LIGHTS - count)) return 0;
  const uint32_t bucket = hashOfQuery(count, q) % R_LIGHT_SET_HASH_BUCKETS;
  const uint64_t key = keyOf(q);
  for (uint16_t at = x.heads[bucket]; at != NO_NODE; at = x.nodes[at].next)
    if (nodeKey(x.nodes[at]) == key) return x.nodes[at].record;
  if (x.tableEnd > x.indexedEnd) {
    uint16_t lights[R_LIGHT_SET_MAX_LIGHTS];
    for (int32_t i = 0; i < R_LIGHT_SET_MAX_LIGHTS; ++i) lights[i] = static_cast<uint16_t>(q.v[i]);
    for (uint32_t r = x.tableEnd; r-- > x.indexedEnd;)
      if (recordMatches(x.table[r], count, lights)) return r;
  }
  return 0;
}
}  // namespace

uint32_t R_FindSortedLightSet(int32_t count, const uint16_t* lights) {
  if (count <= 0 || count > R_LIGHT_SET_MAX_LIGHTS) return 0;
  return findQuery(count, queryOf(count, lights));
}

uint32_t R_FindLightSet(int32_t count, const uint16_t* lights) {
  if (count <= 0 || count > R_LIGHT_SET_MAX_LIGHTS) return 0;
  LightSetQuery q = queryOf(count, lights);
  sortQuery(q);
  return findQuery(count, q);
}
