// The light-set index: a table of cache-line buckets built over the map's
// records at its load. A bucket holds six keys (a collection's numbers) with
// the record of each; a lookup compares all six without a branch, so it
// costs one line of memory and, almost always, no mispredicted jump. A
// bucket that filled up passes further keys on to the next one and says so.
// A table that lists one collection twice answers with the later record.
#include "renderer/front/r_light_sets.h"

#include <algorithm>

#include "core/memory/static_state.h"
#include "renderer/front/r_world.h"

namespace {

// A key is a collection's numbers in ascending order, 16 bits each, the
// places past its count filled with NO_LIGHT (no light has that number), so
// that a count that differs never matches.
constexpr uint16_t NO_LIGHT = 0xFFFF;
static_assert(R_MAX_PRIMARY_LIGHTS < NO_LIGHT);
// The key of no collection a lookup can ask for (it would be the empty one):
// an empty place of a bucket.
constexpr uint64_t NO_KEY = ~0ull;

constexpr int32_t BUCKET_KEYS = 6;
struct alignas(64) LightSetBucket {
  uint64_t keys[BUCKET_KEYS];
  uint16_t records[BUCKET_KEYS];
  uint8_t used;
  uint8_t passedOn;  // a key whose hash names this bucket lives further on
};
static_assert(sizeof(LightSetBucket) == 64);

// Three keys a bucket on average (half the places): a bucket seldom fills,
// and the table stays small. It is sized for the distinct collections, not
// the records: a table listing one collection many times answers with one
// key. The records the index holds are 1 to R_LIGHT_SET_INDEXED_RECORDS
// (the rest of a longer table is scanned).
constexpr uint32_t KEYS_PER_BUCKET = 3;
constexpr uint32_t MAX_BUCKETS = (R_LIGHT_SET_INDEXED_RECORDS + KEYS_PER_BUCKET - 1) / KEYS_PER_BUCKET;
static_assert(R_LIGHT_SET_INDEXED_RECORDS <= 0xFFFF);

struct LightSetIndex {
  LightSetBucket buckets[MAX_BUCKETS];
  uint32_t bucketCount;
  uint32_t indexedEnd;  // records from here on are not in the buckets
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
// there) and masks it out.
struct LightSetQuery {
  uint32_t v[R_LIGHT_SET_MAX_LIGHTS];
};

inline uint32_t placeOf(int32_t count, const uint16_t* lights, int32_t i) {
  const uint32_t inside = 0u - uint32_t(i < count);
  const uint32_t number = lights[i & static_cast<int32_t>(inside)];
  return number | (NO_LIGHT & ~inside);
}

inline LightSetQuery queryOf(int32_t count, const uint16_t* lights) {
  return {{placeOf(count, lights, 0), placeOf(count, lights, 1), placeOf(count, lights, 2), placeOf(count, lights, 3)}};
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

// What the places past a count (all NO_LIGHT) add to a hash of all four
// places, and which places of a key hold NO_LIGHT (the top bit of each).
struct LightSetPadding {
  uint32_t hash[R_LIGHT_SET_MAX_LIGHTS + 1];
  uint64_t places[R_LIGHT_SET_MAX_LIGHTS + 1];
};
constexpr LightSetPadding PADDING = [] {
  LightSetPadding p{};
  constexpr uint32_t SHIFTS[R_LIGHT_SET_MAX_LIGHTS] = {0, 11, 22, 1};
  for (int32_t count = 0; count <= R_LIGHT_SET_MAX_LIGHTS; ++count)
    for (int32_t i = count; i < R_LIGHT_SET_MAX_LIGHTS; ++i) {
      p.hash[count] ^= uint32_t(NO_LIGHT) << SHIFTS[i];
      p.places[count] |= 0x8000ull << (16 * i);
    }
  return p;
}();

// hashOf over the places before the count, each shifted 11 bits further
// (mod 32) than the one before: all four hashed, what the padding added
// taken out again.
inline uint32_t hashOfQuery(int32_t count, const LightSetQuery& q) {
  return q.v[0] ^ q.v[1] << 11 ^ q.v[2] << 22 ^ q.v[3] << 1 ^ PADDING.hash[count];
}

// The places of a key that hold NO_LIGHT, as the top bit of each: the low
// fifteen bits all set carry into the top one.
inline uint64_t noLightPlaces(uint64_t key) {
  constexpr uint64_t LOW = 0x7FFF7FFF7FFF7FFFull, ONE = 0x0001000100010001ull, TOP = 0x8000800080008000ull;
  return ((key & LOW) + ONE) & key & TOP;
}

// The bucket of a hash: a multiply spreads it over 32 bits, which are then
// scaled to the bucket count.
inline uint32_t bucketOf(const LightSetIndex& x, uint32_t hash) {
  return static_cast<uint32_t>((uint64_t(hash * 0x9E3779B1u) * x.bucketCount) >> 32);
}
inline uint32_t nextBucket(const LightSetIndex& x, uint32_t b) { return b + 1 == x.bucketCount ? 0 : b + 1; }

uint32_t scanUnindexed(int32_t count, uint64_t key);

}  // namespace

uint32_t R_LightSetHash(int32_t count, const uint16_t* lights) { return hashOf(count, lights); }

void R_SortLightNumbers(uint16_t* out, int32_t count, const uint16_t* numbers) { sortNumbers(out, count, numbers); }

namespace {

void clearBuckets(LightSetIndex& x, uint32_t count) {
  x.bucketCount = count;
  for (uint32_t b = 0; b < count; ++b) {
    LightSetBucket& bucket = x.buckets[b];
    std::fill(std::begin(bucket.keys), std::end(bucket.keys), NO_KEY);
    std::fill(std::begin(bucket.records), std::end(bucket.records), uint16_t{0});
    bucket.used = 0;
    bucket.passedOn = 0;
  }
}

// Records 1 to end - 1 into the buckets; returns the number of keys.
uint32_t fillBuckets(LightSetIndex& x, const GfxLightSet* table, uint32_t end) {
  uint32_t keys = 0;
  for (uint32_t r = 1; r < end; ++r) {
    const GfxLightSet& set = table[r];
    // A record claiming more than four numbers matches no collection, and
    // nor does one holding NO_LIGHT (no lookup asks for that number); its
    // key would otherwise be that of the shorter collection before it.
    if (set.count == 0 || set.count > R_LIGHT_SET_MAX_LIGHTS) continue;
    bool findable = true;
    for (int32_t i = 0; i < set.count; ++i) findable &= set.lights[i] != NO_LIGHT;
    if (!findable) continue;
    const uint64_t key = keyOf(queryOf(set.count, set.lights));
    uint32_t b = bucketOf(x, hashOf(set.count, set.lights));
    for (;;) {
      LightSetBucket& bucket = x.buckets[b];
      int32_t at = 0;
      while (at < bucket.used && bucket.keys[at] != key) ++at;
      if (at < bucket.used) {
        bucket.records[at] = static_cast<uint16_t>(r);  // the later record answers
        break;
      }
      if (bucket.used < BUCKET_KEYS) {
        bucket.keys[bucket.used] = key;
        bucket.records[bucket.used++] = static_cast<uint16_t>(r);
        ++keys;
        break;
      }
      // Full: the key is further on or goes there. There are twice as many
      // places as keys, so a free one comes.
      bucket.passedOn = 1;
      b = nextBucket(x, b);
    }
  }
  return keys;
}

uint32_t bucketsFor(uint32_t keys) { return std::max<uint32_t>(1, (keys + KEYS_PER_BUCKET - 1) / KEYS_PER_BUCKET); }

}  // namespace

void R_BuildLightSetIndex() {
  LightSetIndex& x = g_index.value;
  const GfxWorldFront* w = R_GetWorld();
  const bool any = w && w->lightSets && w->lightSetCount >= 2;
  // One key at most a record: a longer table keeps its tail out of the
  // buckets (the lookup scans it).
  const uint32_t end = any ? std::min<uint32_t>(w->lightSetCount, R_LIGHT_SET_INDEXED_RECORDS + 1) : 1;
  x.indexedEnd = end;
  x.tableEnd = any ? w->lightSetCount : 0;
  x.table = any ? w->lightSets : nullptr;
  x.built = true;
  // Sized first for one key a record; when many records repeat a
  // collection, again for the keys found.
  clearBuckets(x, bucketsFor(end - 1));
  if (!any) return;
  const uint32_t keys = fillBuckets(x, w->lightSets, end);
  if (bucketsFor(keys) < x.bucketCount) {
    clearBuckets(x, bucketsFor(keys));
    fillBuckets(x, w->lightSets, end);
  }
}

void R_InvalidateLightSetIndex() { g_index.value.built = false; }
bool R_IsLightSetIndexBuilt() { return g_index.value.built; }

namespace {

// The records past those the index holds, latest first.
uint32_t scanUnindexed(int32_t count, uint64_t key) {
  const LightSetIndex& x = g_index.value;
  uint16_t lights[R_LIGHT_SET_MAX_LIGHTS];
  for (int32_t i = 0; i < R_LIGHT_SET_MAX_LIGHTS; ++i) lights[i] = static_cast<uint16_t>(key >> (16 * i));
  for (uint32_t r = x.tableEnd; r-- > x.indexedEnd;)
    if (recordMatches(x.table[r], count, lights)) return r;
  return 0;
}

// Inlined into both lookups, so that the places stay in registers.
[[gnu::always_inline]] inline uint32_t findQuery(int32_t count, const LightSetQuery& q) {
  LightSetIndex& x = g_index.value;
  if (!x.built) R_BuildLightSetIndex();
  // NO_LIGHT is no light's number: asked for, it would look like a
  // shorter collection. Exactly the places past the count hold it.
  const uint64_t key = keyOf(q);
  if (noLightPlaces(key) != PADDING.places[count]) return 0;
  uint32_t b = bucketOf(x, hashOfQuery(count, q));
  for (;;) {
    const LightSetBucket& bucket = x.buckets[b];
    // Keys are unique in the table and an empty place is NO_KEY: at most
    // one place matches. (A mask, not a choice: the compiler keeps a
    // choice as a jump.)
    uint32_t record = 0;
#pragma GCC unroll 6
    for (int32_t i = 0; i < BUCKET_KEYS; ++i) record |= bucket.records[i] & (0u - uint32_t(bucket.keys[i] == key));
    if (record) return record;
    if (!bucket.passedOn) break;
    b = nextBucket(x, b);
  }
  return x.tableEnd > x.indexedEnd ? scanUnindexed(count, key) : 0;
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
