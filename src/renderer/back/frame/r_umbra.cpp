// Visibility from the occlusion runtime's queries.
#include "renderer/back/frame/r_umbra.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/dvars/dvar.h"
#include "platform/shim/occlusion/occlusion.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"

namespace {

constexpr int32_t WARN_OUTSIDE = 94;
constexpr int32_t WARN_MEMORY = 95;
constexpr int32_t WARN_FAILURE = 96;

// The query objects' work memory, reserved with the program.
alignas(64) constinit uint8_t g_work[R_UMBRA_QUERY_SLOTS][R_UMBRA_WORK_BYTES] = {};

struct Remap {
  const uint32_t* table;
  uint32_t count;
};

struct Umbra {
  OcclusionQueryObject* queries[R_UMBRA_QUERY_SLOTS] = {};
  std::atomic<const OcclusionTome*> tome{nullptr};
  std::atomic<const Remap*> remapA{nullptr};
  std::atomic<const Remap*> remapB{nullptr};
  Remap tables[2][2] = {};  // [which set][generation]
  uint32_t generation = 0;
  std::atomic<uint32_t> finished[R_UMBRA_QUERY_SLOTS] = {};
  std::atomic<uint32_t> merges{0};
};

// The query objects are made on first use, once for the process.
Umbra& umbra() {
  static Umbra* u = [] {
    auto* p = new Umbra();
    for (uint32_t i = 0; i < R_UMBRA_QUERY_SLOTS; ++i) {
      p->queries[i] = Occlusion_CreateQuery();
      Occlusion_SetWorkMemory(p->queries[i], g_work[i], R_UMBRA_WORK_BYTES);
    }
    return p;
  }();
  return *u;
}

DvarKeptLookup s_exclusive{"r_umbraExclusive"};

bool validView(uint32_t v) { return v < R_UMBRA_QUERY_SLOTS; }

uint32_t partCount(const GfxUmbraQueryJob& job) { return std::max(1u, job.partsX * job.partsY); }

// The fetch buffer of a worker: on the heap, not in the thread's stack.
uint32_t* fetchBuffer() {
  thread_local std::unique_ptr<uint32_t[]> ids;
  if (!ids) ids = std::make_unique<uint32_t[]>(R_UMBRA_FETCH_IDS);
  return ids.get();
}

void setBit(uint32_t* words, uint32_t wordCount, uint32_t bit) {
  if (!words || (bit >> 5) >= wordCount) return;
  __atomic_fetch_or(&words[bit >> 5], 0x80000000u >> (bit & 31), __ATOMIC_RELAXED);
}

// Merges the set into the world's array, the bits past its count in the
// last word left out. An OR rather than a copy: the camera's eye-volume
// marks land in the same array while the parts run, and the frame's start
// cleared it, so without them the two are the same.
void mergeClearingTail(uint32_t* to, uint32_t toWords, const uint32_t* from, uint32_t fromWords, uint32_t bits) {
  if (!to || !from || toWords == 0) return;
  const uint32_t words = std::min(toWords, fromWords);
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t w = __atomic_load_n(&from[i], __ATOMIC_RELAXED);
    if (i == toWords - 1 && bits > i * 32 && bits - i * 32 < 32) w &= ~(0xFFFFFFFFu >> (bits - i * 32));
    if (i * 32 >= bits) w = 0;
    __atomic_fetch_or(&to[i], w, __ATOMIC_RELAXED);
  }
}

void finishPart(const GfxUmbraQueryJob& job) {
  if (!validView(job.viewIndex)) return;
  if (umbra().finished[job.viewIndex].fetch_add(1, std::memory_order_acq_rel) + 1 == partCount(job))
    R_FinishUmbraView(&job);
}

}  // namespace

void R_InitUmbraQueries(void** tomeSlot, const void* data, uint32_t size) {
  Umbra& u = umbra();
  OcclusionTome* tome = data && size ? Occlusion_LoadTome(data, size) : nullptr;
  const OcclusionTome* previous = u.tome.exchange(tome);
  if (previous && previous != tome) Occlusion_ReleaseTome(const_cast<OcclusionTome*>(previous));
  // The slot lies in a loaded record, which is only 4-aligned.
  if (tomeSlot) std::memcpy(static_cast<void*>(tomeSlot), &tome, sizeof(tome));
  for (uint32_t i = 0; i < R_UMBRA_QUERY_SLOTS; ++i) {
    Occlusion_SetWorkMemory(u.queries[i], g_work[i], R_UMBRA_WORK_BYTES);
    Occlusion_AttachTome(u.queries[i], tome);
    Occlusion_ResetQuery(u.queries[i]);
  }
}

const void* R_GetUmbraTome() { return umbra().tome.load(); }

void R_SetUmbraRemapTables(const uint32_t* tableA, uint32_t countA, const uint32_t* tableB, uint32_t countB) {
  // Set on the main thread between frames; a generation of its own lets a
  // late reader finish with the tables it took.
  Umbra& u = umbra();
  u.generation ^= 1;
  u.tables[0][u.generation] = Remap{tableA, tableA ? countA : 0};
  u.tables[1][u.generation] = Remap{tableB, tableB ? countB : 0};
  u.remapA.store(&u.tables[0][u.generation], std::memory_order_release);
  u.remapB.store(&u.tables[1][u.generation], std::memory_order_release);
}

void R_UmbraClampParts(uint32_t viewIndex, uint32_t* partsX, uint32_t* partsY) {
  if (!partsX || !partsY) return;
  uint32_t x = *partsX, y = *partsY;
  if (x * y == 0) x = y = 1;
  // Each part needs a slot of its own (view index + part index), so the
  // grid shrinks to the slots left rather than dropping parts of the
  // screen.
  const uint32_t slots = viewIndex < R_UMBRA_QUERY_SLOTS ? R_UMBRA_QUERY_SLOTS - viewIndex : 1;
  while (x * y > slots) {
    if (x >= y)
      --x;
    else
      --y;
  }
  *partsX = x;
  *partsY = y;
}

void R_UmbraBeginView(uint32_t viewIndex) {
  if (validView(viewIndex)) umbra().finished[viewIndex].store(0, std::memory_order_release);
}

void R_UmbraMarkAllVisible(uint32_t viewIndex) {
  if (validView(viewIndex)) R_OpenOcclusionMasks(static_cast<int32_t>(viewIndex));
}

uint32_t R_UmbraApplyResults(uint32_t slot, uint32_t objectCount, uint32_t viewIndex) {
  Umbra& u = umbra();
  if (slot >= R_UMBRA_QUERY_SLOTS || !validView(viewIndex)) return 0;
  const int32_t view = static_cast<int32_t>(viewIndex);
  uint32_t* setA = R_GetOcclusionStaticModelMask(view);
  uint32_t* setB = R_GetOcclusionSurfaceMask(view);
  const uint32_t wordsA = R_GetOcclusionStaticModelMaskWords();
  const uint32_t wordsB = R_GetSurfaceVisWordCount();
  const Remap* remapA = u.remapA.load(std::memory_order_acquire);
  const Remap* remapB = u.remapB.load(std::memory_order_acquire);
  uint32_t* ids = fetchBuffer();
  uint32_t visible = 0;
  for (uint32_t list = 0; list < objectCount; ++list) {
    const uint32_t n = Occlusion_FetchVisibleIds(u.queries[slot], list, ids, R_UMBRA_FETCH_IDS);
    visible += n;
    for (uint32_t i = 0; i < n; ++i) {
      const bool inA = (ids[i] & R_UMBRA_SET_A_FLAGS) != 0;
      const Remap* remap = inA ? remapA : remapB;
      const uint32_t id = ids[i] & R_UMBRA_ID_MASK;
      // An id past its table names nothing of this world.
      if (!remap || !remap->table || id >= remap->count) continue;
      if (inA)
        setBit(setA, wordsA, remap->table[id]);
      else
        setBit(setB, wordsB, remap->table[id]);
    }
  }
  return visible;
}

void R_UmbraQueryJob(const GfxUmbraQueryJob* job) {
  if (!job) return;
  Umbra& u = umbra();
  const GfxWorldFront* world = R_GetWorld();
  const void* tome = world ? world->statics.occlusionData : nullptr;
  const uint32_t slot = job->viewIndex + job->partIndex;
  if (!tome || job->skip || !validView(job->viewIndex) || slot >= R_UMBRA_QUERY_SLOTS) {
    R_UmbraMarkAllVisible(job->viewIndex);
    finishPart(*job);
    return;
  }
  const float farDistance = job->farDistance == 0.0f ? R_UMBRA_DEFAULT_FAR : job->farDistance;
  OcclusionCamera camera{};
  std::memcpy(camera.axis, job->axis, sizeof(camera.axis));
  std::memcpy(camera.origin, job->origin, sizeof(camera.origin));
  camera.fovY = 2.0f * std::atan(job->tanHalfFovY);
  camera.aspect = job->tanHalfFovY != 0.0f ? job->tanHalfFovX / job->tanHalfFovY : 1.0f;
  camera.zNear = job->zNear;
  camera.zFar = farDistance;
  OcclusionQueryObject* q = u.queries[slot];
  Occlusion_ResetQuery(q);
  Occlusion_SetCamera(q, &camera);
  Occlusion_SetPartGrid(q, std::max(1u, job->partsX), std::max(1u, job->partsY));
  if (job->accurateDistance >= 0.0f && job->accurateDistance <= 1.0f)
    Occlusion_SetAccurateDistance(q, job->accurateDistance);
  uint32_t objectLists = 0;
  const OcclusionResult result = Occlusion_QueryVisibility(q, job->partIndex, job->queryFlags, &objectLists);
  if (result == OCCLUSION_OUT_OF_MEMORY) R_WarnOncePerFrame(WARN_MEMORY);
  if (result == OCCLUSION_OUTSIDE_VOLUME) R_WarnOncePerFrame(WARN_OUTSIDE);
  if (result == OCCLUSION_INTERNAL_FAILURE) R_WarnOncePerFrame(WARN_FAILURE);
  if (result != OCCLUSION_OK)
    R_UmbraMarkAllVisible(job->viewIndex);
  else
    R_UmbraApplyResults(slot, objectLists, job->viewIndex);
  finishPart(*job);
}

void R_FinishUmbraView(const GfxUmbraQueryJob* job) {
  if (!job || !validView(job->viewIndex)) return;
  const GfxWorldFront* world = R_GetWorld();
  if (job->viewIndex == 0 && world && world->statics.occlusionData && job->exclusive && !job->skip) {
    mergeClearingTail(R_GetStaticModelVisBits(0), R_GetStaticModelVisWordCount(), R_GetOcclusionStaticModelMask(0),
                     R_GetOcclusionStaticModelMaskWords(), world->statics.staticModelCount);
    mergeClearingTail(R_GetSurfaceVisBits(0), R_GetSurfaceVisWordCount(), R_GetOcclusionSurfaceMask(0),
                     R_GetSurfaceVisWordCount(), world->surfaceCount);
    umbra().merges.fetch_add(1, std::memory_order_relaxed);
  }
  // The views after this one have no query of their own this frame.
  for (uint32_t further = job->viewIndex + 1; further < R_UMBRA_QUERY_SLOTS; ++further) R_UmbraMarkAllVisible(further);
}

bool R_UmbraExclusive(int32_t viewIndex) { return viewIndex == 0 && Dvar_GetKeptBool(&s_exclusive, false); }

uint32_t R_GetUmbraFinishedParts(uint32_t viewIndex) {
  return validView(viewIndex) ? umbra().finished[viewIndex].load() : 0;
}
uint32_t R_GetUmbraMergeCount() { return umbra().merges.load(); }

OcclusionQueryObject* R_GetUmbraQueryObject(uint32_t slot) {
  return slot < R_UMBRA_QUERY_SLOTS ? umbra().queries[slot] : nullptr;
}

void R_ShutdownUmbraQueries() {
  Umbra& u = umbra();
  const OcclusionTome* tome = u.tome.exchange(nullptr);
  if (tome) Occlusion_ReleaseTome(const_cast<OcclusionTome*>(tome));
  for (OcclusionQueryObject* q : u.queries) {
    Occlusion_AttachTome(q, nullptr);
    Occlusion_ResetQuery(q);
  }
  R_SetUmbraRemapTables(nullptr, 0, nullptr, 0);
}
