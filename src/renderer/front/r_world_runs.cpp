// World surface runs. Every builder is the one walk below, given a source
// of candidate surfaces and a material filter; only the camera builder
// differs (two outputs, depth order, streaming distances, lights in view).
#include "renderer/front/r_world_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"
#include "renderer/front/r_world.h"

namespace {

// One pool and one set of view lists per frame record: the backend draws
// one record's runs while the front end builds the other's.
constexpr int32_t WORLD_RUN_VIEWS = 4;
// Each pool is large enough to need static storage: 513024 words of 4 bytes plus 513024 depth
// words of 2 bytes come to about 3 MB a record.
WorldRunPool g_pools[2];
GfxWorldViewLists g_viewLists[2][WORLD_RUN_VIEWS];
// The record the front end builds into, chosen when the frame's first view
// resets the pool (workers building the frame's runs read it after that).
std::atomic<uint32_t> g_current{0};

WorldRunPool& currentPool() { return g_pools[g_current.load(std::memory_order_relaxed)]; }
std::vector<uint32_t> g_surfaceVis[R_SURFACE_VIS_SETS];
uint32_t g_surfaceVisWords = 0;
// Borrowed pointer: the caster set must outlive its use here, and null means there is no set to
// test against.
const uint32_t* g_sunCasterBits = nullptr;
std::atomic<uint32_t> g_lightsInView[R_PRIMARY_LIGHT_WORDS];
// Static storage starts at 0, which a positive distance cannot lower, so R_ResetImageMinDistances
// has to run before distances are gathered.
float g_imageMinDistance[R_STREAM_IMAGE_SLOTS];

DvarKeptLookup s_fastSunShadow{"sm_fastSunShadow"};

// The two bit orders are not interchangeable. For index 33 both read word 1, but this one tests
// 0x40000000 (visibility and light sets) and bitLow tests 0x00000002 (the sun caster set).
inline bool bitHigh(const uint32_t* bits, uint32_t i) { return bits[i >> 5] & (0x80000000u >> (i & 31)); }
inline bool bitLow(const uint32_t* bits, uint32_t i) { return bits[i >> 5] & (1u << (i & 31)); }

// One output's reservation and run state.
struct RunWriter {
  WorldRunPool* pool = nullptr;
  uint32_t start = 0;
  uint32_t pos = 0;
  // First position at which add refuses to begin another run. It is not the end of the
  // reservation, since finish still writes past it.
  uint32_t limit = 0;
  WorldSurfRunList* out = nullptr;
  bool open = false;
  uint32_t count = 0;
  uint32_t last = 0;
  // Belongs to the open run and says whether its key differed from the run before it. It is held
  // here because the run's words are written only when the run closes.
  uint32_t stateChange = 0;
  uint16_t depth = 0;
  uint64_t key0 = 0, key1 = 0;
  uint32_t lighting = 0;
  uint32_t vertexBase = 0;
  // The index at which the next surface must start to join the open run: firstIndex 300 with 20
  // triangles gives 360.
  uint32_t nextIndex = 0;
  bool full = false;

  // False when the pool is spent: nothing is built.
  bool reserve(const WorldRunCapacity& cap) {
    out = cap.out;
    pool = &currentPool();
    const uint32_t want = cap.capacity > 0 ? static_cast<uint32_t>(cap.capacity) : 0;
    // The atomic add hands concurrent builders separate stretches of the pool. The counter keeps
    // growing once the pool is spent, so later builders fail too until R_ResetWorldRunPool.
    start = pool->used.fetch_add(want, std::memory_order_relaxed);
    if (start >= R_WORLD_RUN_POOL_WORDS) return false;
    // The last reservation may be cut short: a start of 512000 with 6144 words wanted gets the
    // 1024 that remain.
    const uint32_t available = std::min(R_WORLD_RUN_POOL_WORDS - start, want);
    pos = start;
    // Room for the last run and the terminator stays behind the limit.
    limit = available > 4 ? start + available - 4 : start;
    return true;
  }
  void writeOpen() {
    if (!open) return;
    // Packs the run into two words, with the count stored less one. Surfaces 10, 11 and 12 give 2
    // and then 12 + 1 - 3 = 10, the first surface, so a run has to hold consecutive surface
    // numbers.
    pool->words[pos] = (count - 1) | stateChange;
    pool->words[pos + 1] = last + 1 - count;
    // Depth words are written at the same positions as the run words, so a cursor can step both
    // arrays by two.
    pool->depthWords[pos] = depth;
    pool->depthWords[pos + 1] = depth;
    pos += 2;
    open = false;
  }
  // False when the list is full and the walk must stop.
  bool add(const GfxWorldFront* w, uint32_t s, uint64_t maskedKey1, uint16_t depthKey, bool* began) {
    const GfxSurface& surf = w->surfaces[s];
    // Fields that must not split a run are masked out before comparing, so surfaces differing only
    // in those can still share a draw.
    const uint64_t k0 = w->drawSurfs[s].fields & ~drawsurf::RUN_KEY0_IGNORED;
    uint32_t light;
    // Copied as raw bytes: the lighting only has to be bit-identical, and memcpy reads it without
    // alignment or aliasing trouble.
    std::memcpy(&light, surf.lighting, sizeof(light));
    *began = false;
    // Joining costs no pool space, so this test comes before the limit check: a full list can
    // still lengthen its open run.
    if (open && surf.firstIndex == nextIndex && light == lighting && k0 == key0 && maskedKey1 == key1 &&
        surf.vertexBase == vertexBase) {
      ++count;
      last = s;
      nextIndex = surf.firstIndex + 3u * surf.triCount;
      return true;
    }
    // With 1024 words the limit is 1020. A run closing at 1018 moves pos to 1020, the open run
    // then takes 1020 and 1021, and the terminator takes 1022, so at most 511 runs fit.
    if (pos >= limit) {
      R_WarnOncePerFrame(R_WARN_SURF_LIST_FULL);
      full = true;
      return false;
    }
    const bool hadRun = open || pos > start;
    // Must be worked out before the key fields are overwritten below. A break caused only by
    // lighting, vertex base or an index gap leaves the flag clear, as does the first run of a
    // list, and R_NextWorldRunGroup relies on that.
    const bool keyChanged = hadRun && (k0 != key0 || maskedKey1 != key1);
    // Closes the previous run while count, last, depth and stateChange still describe it; the
    // assignments that follow replace them.
    writeOpen();
    stateChange = keyChanged ? R_RUN_STATE_CHANGE : 0;
    open = true;
    count = 1;
    last = s;
    depth = depthKey;
    key0 = k0;
    key1 = maskedKey1;
    lighting = light;
    vertexBase = surf.vertexBase;
    nextIndex = surf.firstIndex + 3u * surf.triCount;
    *began = true;
    return true;
  }
  // Closes the open run and publishes the list. A walk that found no visible surface still yields
  // a list of one word, the terminator, while a failed reserve leaves the caller's list untouched.
  void finish() {
    writeOpen();
    pool->words[pos] = R_RUN_END;
    pool->depthWords[pos] = 0;
    ++pos;
    if (out) *out = WorldSurfRunList{pos - start, &pool->words[start], &pool->depthWords[start]};
  }
};

enum class Filter { None, Dynamic, Static };

// Dynamic and Static are exact complements, so building both covers what None covers. A surface
// whose material is out of range, or a world with no materials, counts as Static.
bool passes(const GfxWorldFront* w, uint32_t s, Filter filter) {
  if (filter == Filter::None) return true;
  const uint32_t m = DrawSurf_MaterialSortedIndex(w->drawSurfs[s]);
  const bool everyFrame = w->materials && m < w->materialCount && w->materials[m].everyFrameShadow;
  return filter == Filter::Dynamic ? everyFrame : !everyFrame;
}

// The family's walk: source(i) gives the candidate at position i, or
// -1 when it is not visible.
template <typename Source>
void buildRuns(Source source, uint32_t first, uint32_t end, const WorldRunCapacity& cap, Filter filter) {
  const GfxWorldFront* w = R_GetWorld();
  // An empty range writes nothing, not even a terminator.
  if (!w || !w->surfaces || first >= end) return;
  RunWriter out;
  // When the pool is spent the output list keeps its previous contents, so views should be cleared
  // before they are built.
  if (!out.reserve(cap)) return;
  for (uint32_t i = first; i < end; ++i) {
    const int64_t s = source(i);
    // Rejects both the source's -1 and numbers past the world's surfaces before they are used as
    // an index.
    if (s < 0 || static_cast<uint64_t>(s) >= w->surfaceCount) continue;
    if (!passes(w, static_cast<uint32_t>(s), filter)) continue;
    bool began;
    // A full list ends the walk, but finish still runs, so the runs gathered so far stay drawable.
    if (!out.add(w, static_cast<uint32_t>(s), 0, 0, &began)) break;
  }
  out.finish();
}

// Maps a walk position to a surface number. The two differ only while depth sorting is on and the
// world has an order table.
uint32_t surfaceOrder(const GfxWorldFront* w, uint32_t i, bool depthOrder) {
  return depthOrder && w->depthOrder ? w->depthOrder[i].surface : i;
}

// Puts position k back to surface k with key 0, so that an order left by an earlier sort is not
// read by a walk over this range.
void resetDepthOrder(const GfxWorldFront* w, uint32_t first, uint32_t end) {
  if (!w->depthOrder) return;
  for (uint32_t k = first; k < end && k < w->surfaceCount; ++k) w->depthOrder[k] = GfxDepthOrderEntry{0, k};
}

// Both ends must match: part of a range does not count as that range.
bool isRange(const GfxWorldFront* w, uint32_t first, uint32_t end, int32_t range) {
  return first == w->rangeFirst[range] && end == w->rangeEnd[range];
}

// Values below lightSetCount name a set of up to four lights; larger ones encode a single light.
// With 100 sets and firstSingleLight 1, the value 103 means light 103 - 100 + 1 = 4.
void markLightsInView(const GfxWorldFront* w, uint32_t lightSet) {
  auto mark = [](uint32_t light) {
    // Lights from 2048 up have no bit and are dropped. Light 37 sets 0x04000000 in word 1, and the
    // atomic OR keeps marks made at the same time by other threads.
    if (light < R_PRIMARY_LIGHT_WORDS * 32)
      g_lightsInView[light >> 5].fetch_or(0x80000000u >> (light & 31), std::memory_order_relaxed);
  };
  if (lightSet < w->lightSetCount) {
    if (!w->lightSets) return;
    const GfxLightSet& set = w->lightSets[lightSet];
    for (uint32_t k = 0; k < set.count && k < 4; ++k) mark(set.lights[k]);
  } else {
    mark(lightSet - w->lightSetCount + w->firstSingleLight);
  }
}

// Null until R_SizeSurfaceVisBits has run for a world with surfaces, and for a set number out of
// range. The builders taking visibility bits return at once on null.
const uint32_t* visSet(int32_t set) {
  return g_surfaceVisWords && set >= 0 && set < R_SURFACE_VIS_SETS ? g_surfaceVis[set].data() : nullptr;
}

}  // namespace

WorldRunPool* R_GetWorldRunPool() { return &currentPool(); }
void R_ResetWorldRunPool() {
  const GfxBackEndData* frame = R_GetFrameData();
  // Record numbers reduce to one of the two pools by parity, as R_GetFrameWorldViewLists does when
  // the lists are read back.
  const uint32_t record = frame ? frame->recordIndex & 1 : 0;
  g_current.store(record, std::memory_order_relaxed);
  // Resetting the counter is enough. Old words stay in place until overwritten, so lists kept from
  // this record's earlier use must not be drawn after this.
  g_pools[record].used.store(0, std::memory_order_relaxed);
}

GfxWorldViewLists* R_GetWorldViewLists(int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < WORLD_RUN_VIEWS ? &g_viewLists[g_current.load(std::memory_order_relaxed)][viewIndex]
                                                      : nullptr;
}
const GfxWorldViewLists* R_GetFrameWorldViewLists(uint32_t recordIndex, int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < WORLD_RUN_VIEWS ? &g_viewLists[recordIndex & 1][viewIndex] : nullptr;
}
void R_ClearWorldViewLists(int32_t viewIndex) {
  // A zero wordCount means no runs. This matters because a builder given an empty range or a spent
  // pool leaves its list alone, and old pointers into the pool would otherwise survive.
  if (GfxWorldViewLists* l = R_GetWorldViewLists(viewIndex)) *l = GfxWorldViewLists{};
}

// The cast only restores access to storage that is not const, so the visibility pass can fill the
// bits that the builders read.
uint32_t* R_GetSurfaceVisBits(int32_t set) { return const_cast<uint32_t*>(visSet(set)); }
uint32_t R_GetSurfaceVisWordCount() { return g_surfaceVisWords; }
void R_ClearSurfaceVisBits() {
  for (auto& v : g_surfaceVis) std::fill(v.begin(), v.end(), 0u);
}
void R_SizeSurfaceVisBits(uint32_t surfaceCount) {
  // Rounds up to whole words: 33 surfaces need 2.
  g_surfaceVisWords = (surfaceCount + 31) / 32;
  // May reallocate, so pointers from R_GetSurfaceVisBits must be fetched again after a resize.
  for (auto& v : g_surfaceVis) v.assign(g_surfaceVisWords, 0u);
}
void R_SetSunCasterBits(const uint32_t* bits) { g_sunCasterBits = bits; }

const uint32_t* R_GetPrimaryLightsInView() { return reinterpret_cast<const uint32_t*>(g_lightsInView); }
void R_ClearPrimaryLightsInView() {
  for (auto& w : g_lightsInView) w.store(0, std::memory_order_relaxed);
}
// R_GetPrimaryLightsInView hands out the atomics as plain words, which needs the two to have the
// same size. Reads through that pointer are not atomic, so they belong after the marking is done.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

float R_GetImageMinDistance(uint32_t image) {
  return image < R_STREAM_IMAGE_SLOTS ? g_imageMinDistance[image] : 0.0f;
}
// Close to the largest float, so the first ordinary distance replaces it and std::min keeps the
// nearest from then on.
void R_ResetImageMinDistances() { std::fill(std::begin(g_imageMinDistance), std::end(g_imageMinDistance), 3.0e38f); }

// ---- the family ----

void R_BuildWorldSurfRunsBits(const uint32_t* visible, uint32_t first, uint32_t end, const WorldRunCapacity& cap) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !visible) return;
  const bool depthOrder = R_IsDepthSortEnabled();
  // The range counts positions, while the visibility bit is tested for the surface found at that
  // position.
  buildRuns(
      [&](uint32_t i) -> int64_t {
        const uint32_t s = surfaceOrder(w, i, depthOrder);
        return bitHigh(visible, s) ? int64_t{s} : -1;
      },
      first, end, cap, Filter::None);
}

void R_BuildWorldSurfRunsPtrs(const GfxSurface* const* list, uint32_t first, uint32_t end,
                              const WorldRunCapacity& cap) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !list) return;
  // Subtracting the base of the surface array turns a pointer into its surface number, so the
  // entries must point into this world's array.
  buildRuns([&](uint32_t i) -> int64_t { return list[i] - w->surfaces; }, first, end, cap, Filter::None);
}

// Here first and end are positions in the list, and the list's values are the surface numbers.
#define INDEX_MEMBER(name, filter)                                                                        \
  void name(const uint32_t* list, uint32_t first, uint32_t end, const WorldRunCapacity& cap) {            \
    if (!list) return;                                                                                    \
    buildRuns([&](uint32_t i) -> int64_t { return list[i]; }, first, end, cap, filter);                   \
  }
INDEX_MEMBER(R_BuildWorldSurfRunsIndices, Filter::None)
INDEX_MEMBER(R_BuildWorldSurfRunsIndicesDynamic, Filter::Dynamic)
INDEX_MEMBER(R_BuildWorldSurfRunsIndicesStatic, Filter::Static)
#undef INDEX_MEMBER

#define SUN_MEMBER(name, casters, filter)                                                                 \
  void name(const uint32_t* visible, uint32_t first, uint32_t end, const WorldRunCapacity& cap) {         \
    if (!visible) return;                                                                                 \
    const uint32_t* casterBits = g_sunCasterBits;                                                         \
    buildRuns(                                                                                            \
        [&](uint32_t s) -> int64_t {                                                                      \
          if (!bitHigh(visible, s)) return -1;                                                            \
          if (casters && (!casterBits || !bitLow(casterBits, s))) return -1;                              \
          return s;                                                                                       \
        },                                                                                                \
        first, end, cap, filter);                                                                         \
  }
SUN_MEMBER(R_BuildWorldSurfRunsSunCasters, true, Filter::None)
SUN_MEMBER(R_BuildWorldSurfRunsSunCastersDynamic, true, Filter::Dynamic)
SUN_MEMBER(R_BuildWorldSurfRunsSunCastersStatic, true, Filter::Static)
SUN_MEMBER(R_BuildWorldSurfRunsSun, false, Filter::None)
SUN_MEMBER(R_BuildWorldSurfRunsSunDynamic, false, Filter::Dynamic)
SUN_MEMBER(R_BuildWorldSurfRunsSunStatic, false, Filter::Static)
#undef SUN_MEMBER

// ---- the camera ----

void R_TouchWorldSurfaceImages(const WorldCameraArgs& args, uint32_t surface, const DrawSurf& drawSurf) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !w->bounds || !w->materials) return;
  const uint32_t m = DrawSurf_MaterialSortedIndex(drawSurf);
  // A material's images come first in its list: none, no distance.
  if (m >= w->materialCount || w->materials[m].images[0] >= R_STREAM_IMAGE_SLOTS) return;
  // The surface number is not checked here; the camera builder tests it against surfaceCount
  // before calling.
  const GfxSurfaceBounds& b = w->bounds[surface];
  const float dx = b.centre[0] - args.lodOrigin[0], dy = b.centre[1] - args.lodOrigin[1],
              dz = b.centre[2] - args.lodOrigin[2];
  // Distance to the bounding sphere's near side, scaled. At distance 500 with radius 100 and a
  // scale of 1/16384 it is 400/16384, about 0.024; inside the sphere it turns negative and so wins
  // the minimum.
  const float v = (std::sqrt(dx * dx + dy * dy + dz * dz) - b.radius) * args.streamScale;
  for (int32_t j = 0; j < R_MATERIAL_STREAM_IMAGES; ++j) {
    const uint16_t image = w->materials[m].images[j];
    // The image numbers are packed at the front, so the first one out of range ends the list.
    if (image >= R_STREAM_IMAGE_SLOTS) break;
    g_imageMinDistance[image] = std::min(g_imageMinDistance[image], v * b.density[j]);
  }
}

void R_BuildCameraWorldSurfRuns(const WorldCameraArgs& args, uint32_t first, uint32_t end,
                                const WorldRunCapacity& sunLit, const WorldRunCapacity& rest) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !w->surfaces || !args.visible || first >= end) return;
  const bool depthSort = R_IsDepthSortEnabled();
  bool depthOrdered = false;
  if (depthSort) {
    // Sorting applies to the whole R4 range and needs a view origin; other ranges go back to
    // surface order, which keeps their index ranges adjacent and their runs long.
    if (isRange(w, first, end, WORLD_RANGE_R4) && args.viewOrigin) {
      R_SortWorldSurfsByDepth(w, first, end, args.viewOrigin);
      depthOrdered = true;
    } else {
      resetDepthOrder(w, first, end);
    }
  }
  RunWriter outs[2];
  // Both outputs are reserved before the walk, and if either fails neither list is written.
  if (!outs[0].reserve(sunLit)) return;
  if (!outs[1].reserve(rest)) return;
  for (uint32_t i = first; i < end && i < w->surfaceCount; ++i) {
    const uint32_t s = depthSort && w->depthOrder ? w->depthOrder[i].surface : i;
    if (s >= w->surfaceCount || !bitHigh(args.visible, s)) continue;
    const DrawSurf& ds = w->drawSurfs[s];
    R_TouchWorldSurfaceImages(args, s, ds);
    bool inPartition = false;
    // One visible partition is enough. Partitions not in use are null, so with none in use every
    // visible surface goes to the second output.
    for (const uint32_t* p : args.partitionVisible) inPartition = inPartition || (p && bitHigh(p, s));
    RunWriter& out = outs[inPartition ? 0 : 1];
    // The key is read at position i, not s, because it was stored in the same entry as the surface
    // number.
    const uint16_t depthKey = depthOrdered ? w->depthOrder[i].key : 0;
    // Putting the depth into the compared key stops surfaces of different depth from merging,
    // which would lose their order.
    const uint64_t key1 = depthOrdered ? uint64_t{depthKey} << drawsurf::SORT_KEY_SHIFT : 0;
    bool began;
    // Either output filling up stops the walk for both; the runs already in each are still
    // finished below.
    if (!out.add(w, s, key1, depthKey, &began)) break;
    // Marking once a run, from the surface that opened it, avoids an atomic operation for each
    // surface.
    if (began) markLightsInView(w, DrawSurf_LightSet(ds));
  }
  outs[0].finish();
  outs[1].finish();
}

void R_AddWorldSurfacesCamera(int32_t viewIndex, const float* viewOrigin, float lodRamp, int32_t sunPartitions) {
  const GfxWorldFront* w = R_GetWorld();
  GfxWorldViewLists* lists = R_GetWorldViewLists(viewIndex);
  // Without sized visibility bits there is nothing to walk, and the view's lists stay as they
  // were.
  if (!w || !lists || !visSet(0)) return;
  WorldCameraArgs args{};
  args.visible = visSet(0);
  for (int32_t p = 0; p < R_SUN_PARTITIONS; ++p) args.partitionVisible[p] = p < sunPartitions ? visSet(1 + p) : nullptr;
  std::copy(viewOrigin, viewOrigin + 3, args.lodOrigin);
  args.streamScale = lodRamp / 16384.0f;
  args.viewOrigin = viewOrigin;
  // How surfaces will split between the outputs is not known beforehand, so each gets the full
  // capacity. The four ranges together reserve 2 x 22528 = 45056 words.
  auto range = [&](int32_t r, int32_t listA, int32_t slotA, int32_t listB, int32_t slotB, int32_t capacity) {
    R_BuildCameraWorldSurfRuns(args, w->rangeFirst[r], w->rangeEnd[r], {capacity, &lists->lists[listA][slotA]},
                               {capacity, &lists->lists[listB][slotB]});
  };
  // R1 splits into two list numbers, while the other ranges use the two slots of one list.
  range(WORLD_RANGE_R1, R_LIST_CAMERA_SUN, 0, R_LIST_CAMERA, 0, R_CAPACITY_R1);
  range(WORLD_RANGE_R2, R_LIST_R2, 0, R_LIST_R2, 1, R_CAPACITY_R2);
  range(WORLD_RANGE_R3, R_LIST_R3, 0, R_LIST_R3, 1, R_CAPACITY_R3);
  range(WORLD_RANGE_R4, R_LIST_R4, 0, R_LIST_R4, 1, R_CAPACITY_R4);
  // The lights of the surfaces the camera sees are the frame's static-world
  // light usage (merged into the view's light-used set).
  if (uint32_t* usage = R_GetLightUsageBits(0))
    for (uint32_t k = 0; k < R_PRIMARY_LIGHT_WORDS && k < uint32_t(R_LIGHT_USAGE_WORDS); ++k)
      usage[k] |= g_lightsInView[k].load(std::memory_order_relaxed);
}

void R_AddWorldSurfacesSun(int32_t viewIndex, const WorldSunRunsParms& parms) {
  const GfxWorldFront* w = R_GetWorld();
  GfxWorldViewLists* lists = R_GetWorldViewLists(viewIndex);
  if (!w || !lists) return;
  using Member = void (*)(const uint32_t*, uint32_t, uint32_t, const WorldRunCapacity&);
  // A sun moved off the map's own direction casts from surfaces the caster
  // sets do not hold.
  const GfxBackEndData* frame = R_GetFrameData();
  const bool moved = parms.casterTestOverride || (frame && frame->sunCasterTestOverride);
  // The caster builders drop every surface when there is no caster set, so its presence is tested
  // here; otherwise the sun would cast nothing.
  const bool casters = Dvar_GetKeptBool(&s_fastSunShadow, true) && !moved && g_sunCasterBits;
  // With caching on, the tiles hold the static surfaces, so the partition lists need only those
  // whose material must be redrawn every frame. With it off, one list carries both kinds.
  const Member partitionMember = parms.cached ? (casters ? R_BuildWorldSurfRunsSunCastersDynamic : R_BuildWorldSurfRunsSunDynamic)
                                              : (casters ? R_BuildWorldSurfRunsSunCasters : R_BuildWorldSurfRunsSun);
  const Member tileMember = casters ? R_BuildWorldSurfRunsSunCastersStatic : R_BuildWorldSurfRunsSunStatic;
  // A single walk runs from the start of R1 to the end of R5, so it takes in whatever surfaces are
  // numbered between them.
  const uint32_t first = w->rangeFirst[WORLD_RANGE_R1], end = w->rangeEnd[WORLD_RANGE_R5];
  const int32_t partitions = std::min(parms.partitionCount, R_SUN_PARTITIONS);
  for (int32_t p = 0; p < partitions; ++p)
    partitionMember(visSet(1 + p), first, end, {R_CAPACITY_SUN[p], &lists->lists[R_LIST_SUN_PARTITION + p][0]});
  if (!parms.cached) return;
  // Tiles not flagged for refresh reserve nothing. Partition 1, tile 2 reads visibility set 4 + 9
  // + 2 = 15 and fills list 40 + 9 + 2 = 51. Refreshing all 27 tiles reserves 9 x 43008 = 387072
  // words, most of the pool.
  for (int32_t p = 0; p < partitions; ++p)
    for (int32_t c = 0; c < std::min(parms.tileCount[p], R_SUN_TILES); ++c)
      if (parms.tileRefresh[p][c])
        tileMember(visSet(4 + R_SUN_TILES * p + c), first, end,
                   {R_CAPACITY_SUN[p], &lists->lists[R_LIST_SUN_TILE + R_SUN_TILES * p + c][0]});
}

void R_AddWorldSurfacesInOrder(uint32_t first, uint32_t end, const WorldRunCapacity& cap) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w) return;
  // The bit walk follows the depth table while sorting is on, and the camera may have left R4
  // sorted. Resetting it restores surface order; camera runs already built hold their own copy of
  // the order.
  if (R_IsDepthSortEnabled() && isRange(w, first, end, WORLD_RANGE_R4)) resetDepthOrder(w, first, end);
  R_BuildWorldSurfRunsBits(visSet(0), first, end, cap);
}

void R_AddWorldSurfacesSpotShadow(int32_t viewIndex, int32_t slot, const WorldSpotShadowParms& parms) {
  GfxWorldViewLists* lists = R_GetWorldViewLists(viewIndex);
  if (!lists || slot < 0 || slot >= R_SPOT_SHADOW_SLOTS || !parms.surfaces) return;
  // Slot 2, for example, uses list 34 for the frame's runs and list 38 for the cache.
  WorldSurfRunList* perFrame = &lists->lists[R_LIST_SPOT_SHADOW + slot][0];
  if (parms.cacheOn) {
    // The static half is rebuilt only on refresh; the dynamic half is built on every call, since
    // it is not kept in the cache.
    if (parms.needsRefresh)
      R_BuildWorldSurfRunsIndicesStatic(parms.surfaces, 0, parms.count,
                                        {R_CAPACITY_SPOT_SHADOW, &lists->lists[R_LIST_SPOT_SHADOW_CACHE + slot][0]});
    R_BuildWorldSurfRunsIndicesDynamic(parms.surfaces, 0, parms.count, {R_CAPACITY_SPOT_SHADOW, perFrame});
  } else {
    R_BuildWorldSurfRunsIndices(parms.surfaces, 0, parms.count, {R_CAPACITY_SPOT_SHADOW, perFrame});
  }
}

void R_AddWorldSurfacesLight(const GfxSurface** list, int32_t count, const WorldRunCapacity& cap) {
  if (!list || count <= 0) return;
  // Address order is surface order, which brings surfaces with adjoining index ranges together so
  // they can merge. The caller's array is reordered in place.
  std::sort(list, list + count);
  R_BuildWorldSurfRunsPtrs(list, 0, static_cast<uint32_t>(count), cap);
}

void R_AddWorldSurfacesLightDepthSorted(const GfxSurface** list, int32_t count, const WorldRunCapacity& cap,
                                        const float* viewOrigin) {
  if (!list || count <= 0) return;
  std::sort(list, list + count);
  // Runs after this sort by depth merge only where neighbours stay adjacent. The shared walk
  // passes depth 0, so the order lives in the sequence of runs and not in their depth words.
  R_SortWorldSurfListByDepth(R_GetWorld(), 0, count, list, viewOrigin);
  R_BuildWorldSurfRunsPtrs(list, 0, static_cast<uint32_t>(count), cap);
}

int32_t R_NextWorldRunGroup(WorldRunCursor* cursor) {
  const GfxWorldFront* w = R_GetWorld();
  // Returns 0 at the terminator or the end, which is how a caller's loop knows to stop.
  if (!cursor || !cursor->run || cursor->run >= cursor->end || *cursor->run == R_RUN_END) return 0;
  auto groupKey = [w](const uint32_t* run, uint16_t depth) -> uint64_t {
    uint64_t key = uint64_t{depth} << 48;
    // The second word of a run is its first surface, which stands for the whole run. An
    // out-of-range number leaves just the depth in the key.
    if (w && run[1] < w->surfaceCount) {
      const DrawSurf& ds = w->drawSurfs[run[1]];
      key |= (uint64_t{DrawSurf_MaterialSortedIndex(ds)} << 34) | (uint64_t{DrawSurf_LightSet(ds)} << 13);
    }
    return key;
  };
  const uint64_t current = groupKey(cursor->run, *cursor->depthWord);
  int32_t runs = 0;
  // A run without the state-change flag joins without a key comparison. A flagged run joins only
  // if depth, material and light set are equal, as the flag can also come from other key fields.
  // Three runs of which only the third is flagged, with a new material, give 2.
  do {
    cursor->run += 2;
    cursor->depthWord += 2;
    ++runs;
  } while (cursor->run < cursor->end && *cursor->run != R_RUN_END &&
           !((*cursor->run & R_RUN_STATE_CHANGE) && groupKey(cursor->run, *cursor->depthWord) != current));
  return runs;
}

void R_AddWorldSurfacesCameraWorkerCmd(const void* viewInfo) {
  const GfxViewInfo* view = static_cast<const GfxViewInfo*>(viewInfo);
  if (!view || !R_GetWorld()) return;
  const float ramp = R_GetClientFrameLodParms() ? R_GetClientFrameLodParms()->ramp : 1.0f;
  // With no active sun shadow, zero partitions are passed, so the R1 surfaces all go to
  // R_LIST_CAMERA.
  R_AddWorldSurfacesCamera(view->viewIndex, view->viewParms.origin, ramp, view->sunShadowActive ? R_SUN_PARTITIONS : 0);
}
