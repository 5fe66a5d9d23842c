// Subdivision-surface compute: the lock-free compute command list, the
// executor and the passes of each kind, and the paths that run the list
// on a worker or on the render thread.
//
// Every offset the executor reads back from the list is checked against
// the list's capacity before it is followed, so a damaged chain ends the
// kind's walk instead of reading outside the buffer.
#include "renderer/back/model/r_subdiv_compute.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"

namespace {

constexpr int32_t WARN_COMPUTE_CMD_OVERFLOW = 105;
constexpr uint32_t COUNT_SHIFT = 24;
constexpr uint32_t COUNT_STEP = 1u << COUNT_SHIFT;

// ---- the list -------------------------------------------------------------

std::atomic_ref<uint32_t> headOf(const GfxComputeCmdList* list, uint32_t kind) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(list->base + list->headsOffset + 4 * kind));
}

// Bytes are claimed from `used` by one atomic add. A claim past the end is
// not given back: every later claim of the frame fails too, and the next
// reset clears it.
uint8_t* claimShared(GfxComputeCmdList* list, uint32_t want) {
  const uint32_t at = list->used.fetch_add(want, std::memory_order_relaxed);
  if (uint64_t(at) + want > list->capacity) return nullptr;
  return list->base + at;
}

// Small claims come from a span each recording thread takes from the list
// (so eight threads fight over `used` once a span, not twice a command,
// and their records do not share cache lines). A span is taken only while
// it fits, so it never pushes `used` past the end.
constexpr uint32_t SPAN_BYTES = 2048;
constexpr uint32_t SPAN_LARGEST_CLAIM = SPAN_BYTES / 8;
struct ThreadSpan {
  const GfxComputeCmdList* list;
  const uint8_t* base;
  uint32_t generation;
  uint32_t at, end;  // offsets into the list
};
// Initial-exec: the renderer is linked at start-up, never loaded later, so
// its span is found without a call on every claim.
thread_local ThreadSpan t_span __attribute__((tls_model("initial-exec"))){};

bool takeSpan(GfxComputeCmdList* list, ThreadSpan* span) {
  uint32_t used = list->used.load(std::memory_order_relaxed);
  do {
    if (uint64_t(used) + SPAN_BYTES > list->capacity) return false;
  } while (!list->used.compare_exchange_weak(used, used + SPAN_BYTES, std::memory_order_relaxed));
  *span = {list, list->base, list->generation.load(std::memory_order_relaxed), used, used + SPAN_BYTES};
  return true;
}

uint8_t* claim(GfxComputeCmdList* list, uint32_t size, uint32_t alignment) {
  if (!list || !list->base || size == 0) return nullptr;
  const uint32_t extra = alignment > 1 ? alignment : 0;
  // Claims are whole words, so that every record (two u32) a claim leaves
  // room for stays word-aligned.
  const uint64_t want = (uint64_t(size) + extra + 3) & ~uint64_t(3);
  if (want > list->capacity) {
    R_WarnOncePerFrame(WARN_COMPUTE_CMD_OVERFLOW);
    return nullptr;
  }
  uint8_t* p = nullptr;
  if (want <= SPAN_LARGEST_CLAIM) {
    ThreadSpan& span = t_span;
    const bool current = span.list == list && span.base == list->base &&
                         span.generation == list->generation.load(std::memory_order_relaxed);
    if ((current && span.end - span.at >= want) || takeSpan(list, &span)) {
      p = list->base + span.at;
      span.at += uint32_t(want);
    }
  }
  if (!p) p = claimShared(list, uint32_t(want));
  if (!p) {
    R_WarnOncePerFrame(WARN_COMPUTE_CMD_OVERFLOW);
    return nullptr;
  }
  if (alignment > 1) {
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~uintptr_t(alignment - 1);
    p = reinterpret_cast<uint8_t*>(a);
  }
  return p;
}

bool inList(const GfxComputeCmdList* list, uint32_t offset, uint32_t bytes) {
  return list && list->base && uint64_t(offset) + bytes <= list->capacity && offset >= R_COMPUTE_CMD_HEADS_BYTES;
}

// ---- module state ---------------------------------------------------------

struct SubdivComputeState {
  // Latched on the main thread, read by the render thread and the
  // recording workers: each word on its own atomic.
  std::atomic<uint32_t> settings[4] = {R_ADAPTIVE_SUBDIV_TAGGED, 3, std::bit_cast<uint32_t>(1.0f),
                                       std::bit_cast<uint32_t>(1.0f)};
  const GfxComputeShader* const* testShaders = nullptr;
  GfxComputeSkinningRoutine skinning = nullptr;
  ID3D11Buffer* constants = nullptr;
  std::atomic<uint32_t> executed{0};
  std::atomic<uint32_t> workerRuns{0};
};
SubdivComputeState g_sc;

// The frame whose pending mark the flush waits on.
thread_local GfxBackEndData* t_waitFrame = nullptr;

constexpr const char* SHADER_NAMES[R_SUBDIV_CS_COUNT] = {
    "subdiv/cs_face_point",
    "subdiv/cs_edge_point",
    "subdiv/cs_vertex_point",
    "subdiv/cs_face_point_tension",
    "subdiv/cs_edge_point_tension",
    "subdiv/cs_vertex_point_tension",
    "subdiv/cs_normal",
    "subdiv/cs_normal_color",
    "subdiv/cs_normal_vertexlit",
    "subdiv/cs_normal_vertexlit_color",
    "subdiv/cs_normal_lightmap",
    "subdiv/cs_normal_lightmap_color",
    "subdiv/cs_normal_tension",
    "subdiv/cs_transition_point",
    "subdiv/cs_transition_point_color",
    "subdiv/cs_transition_point_vertexlit",
    "subdiv/cs_transition_point_vertexlit_color",
    "subdiv/cs_transition_point_lightmap",
    "subdiv/cs_transition_point_lightmap_color",
    "subdiv/cs_transition_point_tension",
    "subdiv/cs_packed_to_subdiv",
    "subdiv/cs_packed_to_subdiv_color",
    "subdiv/cs_packed_to_subdiv_vertexlit",
    "subdiv/cs_packed_to_subdiv_vertexlit_color",
    "subdiv/cs_packed_to_subdiv_lightmap",
    "subdiv/cs_packed_to_subdiv_lightmap_color",
    "subdiv/cs_packed_to_subdiv_skinned",
    "subdiv/cs_packed_to_subdiv_skinned_color",
    "subdiv/cs_packed_to_subdiv_skinned_tension",
    "subdiv/cs_tessfactor",
    "subdiv/cs_tessfactor_skinned",
};

// The built-in table's row of each shader, found once by name.
const int32_t* builtinRows() {
  static const auto rows = [] {
    struct Rows {
      int32_t row[R_SUBDIV_CS_COUNT];
    } r{};
    for (uint32_t s = 0; s < R_SUBDIV_CS_COUNT; ++s) {
      r.row[s] = -1;
      for (int32_t row = 0; row < R_BUILTIN_COMPUTE_SHADER_COUNT; ++row)
        if (std::strcmp(R_BuiltinComputeShaderName(row), SHADER_NAMES[s]) == 0) r.row[s] = row;
    }
    return r;
  }();
  return rows.row;
}

bool noColor(const GfxSubdivSurface* s) { return (s->surfaceFlags & R_SUBDIV_SURF_NO_COLOR) != 0; }
bool lightmapped(const GfxSubdivSurface* s) { return (s->surfaceFlags & R_SUBDIV_SURF_LIGHTMAP) != 0; }
bool tension(const GfxSubdivSurface* s) { return (s->surfaceFlags & R_SUBDIV_SURF_TENSION) != 0; }

bool dvarOn(const dvar* d) { return d && Dvar_LoadWord(d->current) != 0; }

// ---- pass helpers ---------------------------------------------------------

void barrier(GfxComputeContext* cc) { R_ComputeBarrier(cc); }

// A pass whose shader the content lacks (the renderer started without
// its zones) is left out: the surface is then not refined this frame.
void dispatch(GfxComputeContext* cc, uint32_t count) {
  if (!cc->shader || !cc->shader->cs) return;
  R_DispatchCompute(cc, R_ComputeGroups(count), 1, 1);
}

// Maps the constants, lets `fill` write them over a zeroed block, binds
// them as constant buffer 0.
template <typename Fill>
void writeConstants(GfxComputeContext* cc, Fill&& fill) {
  ID3D11Buffer* cb = g_sc.constants;
  uint8_t block[R_SUBDIV_CONSTANTS_BYTES] = {};
  fill(block);
  if (!cb) return;
  if (void* mapped = R_MapComputeConstants(cc, 0, cb)) {
    std::memcpy(mapped, block, sizeof(block));
    R_UnmapComputeConstants(cc, cb);
  }
}

void putWords(uint8_t* block, uint32_t firstWord, const uint32_t* words, uint32_t count) {
  std::memcpy(block + 4 * firstWord, words, 4 * count);
}

ID3D11UnorderedAccessView* dynamicUav(const GfxBackEndData* f) {
  return f && f->dynamicData ? f->dynamicData->rawUav : nullptr;
}

uint32_t passCount(const GfxSubdivLevel& lv, GfxSubdivLevelPass pass) {
  switch (pass) {
    case R_SUBDIV_PASS_FACE: return lv.faceCount;
    case R_SUBDIV_PASS_EDGE: return lv.edgeCount;
    case R_SUBDIV_PASS_VERTEX: return lv.vertexCount;
    case R_SUBDIV_PASS_NORMAL: return lv.normalCount;
    case R_SUBDIV_PASS_TRANSITION: return lv.transitionCount;
    default: return 0;
  }
}

uint32_t pointShader(GfxSubdivLevelPass pass, const GfxSubdivSurface* s, bool vertexLit, bool tensionForms) {
  const uint32_t t = tensionForms && tension(s) ? 3 : 0;
  switch (pass) {
    case R_SUBDIV_PASS_FACE: return R_SUBDIV_CS_FACE + t;
    case R_SUBDIV_PASS_EDGE: return R_SUBDIV_CS_EDGE + t;
    case R_SUBDIV_PASS_VERTEX: return R_SUBDIV_CS_VERTEX + t;
    case R_SUBDIV_PASS_NORMAL: return R_SubdivVariant(R_SUBDIV_CS_NORMAL, s, vertexLit);
    default: return R_SubdivVariant(R_SUBDIV_CS_TRANSITION, s, vertexLit);
  }
}

// One point, normal or transition pass of level L over vertices at base,
// written through `uav`.
void levelPass(GfxComputeContext* cc, const GfxSubdivSurface* s, uint32_t level, GfxSubdivLevelPass pass,
               uint32_t base, ID3D11UnorderedAccessView* uav, bool vertexLit, bool tensionForms) {
  if (level >= s->levelCount || !s->levels) return;
  const GfxSubdivLevel& lv = s->levels[level];
  const uint32_t count = passCount(lv, pass);
  if (count == 0) return;
  R_SetComputeShader(cc, R_GetSubdivShader(pointShader(pass, s, vertexLit, tensionForms)));
  const uint32_t a = R_SubdivAttributeSize(s, vertexLit ? R_SUBDIV_VERTEX_LIT_LIGHTING : 0);
  uint32_t words[R_SUBDIV_POINT_WORDS];
  R_SubdivPointWords(s, level, base, a, words);
  const GfxSubdivLevel* patchLevel = &lv;
  if (pass == R_SUBDIV_PASS_TRANSITION && (s->flags & R_SUBDIV_TRANSITION_LEVEL0)) {
    // Transitions of every level read level 0's patches and inputs.
    uint32_t level0[R_SUBDIV_POINT_WORDS];
    R_SubdivPointWords(s, 0, base, a, level0);
    words[10] = level0[10];
    words[11] = level0[11];
    patchLevel = &s->levels[0];
  }
  writeConstants(cc, [&](uint8_t* block) { putWords(block, 0, words, R_SUBDIV_POINT_WORDS); });
  R_SetComputeUavs(cc, 0, 1, &uav);
  R_SetComputeResources(cc, 0, 4, lv.topologyViews);
  if (pass == R_SUBDIV_PASS_TRANSITION) {
    ID3D11ShaderResourceView* const views[3] = {lv.transitionView, patchLevel->patchViews[0],
                                                patchLevel->patchViews[1]};
    R_SetComputeResources(cc, 4, 3, views);
  }
  dispatch(cc, count);
}

// ---- the kinds ------------------------------------------------------------

using Records = void (*)(GfxComputeContext* cc, GfxBackEndData* f, const void* data, uint32_t level);

template <typename Each>
void walk(GfxBackEndData* f, uint32_t kind, Each&& each) {
  const GfxComputeCmdList* list = &f->computeCmds;
  // Threads link records in any order of their offsets, so a damaged chain
  // is told by its length: no chain holds more records than fit.
  uint32_t left = list->capacity / sizeof(GfxComputeCmdRecord);
  for (uint32_t r = R_ComputeCmdHead(list, kind); r != R_COMPUTE_CMD_NONE && left; r = R_NextComputeCmd(list, r), --left)
    if (const void* data = R_ComputeCmdData(list, r)) each(data);
}

void skinningKind(GfxComputeContext* cc, GfxBackEndData* f, uint32_t) {
  const uint32_t first = R_ComputeCmdHead(&f->computeCmds, R_COMPUTE_SKINNING);
  if (g_sc.skinning && first != R_COMPUTE_CMD_NONE) g_sc.skinning(cc, &f->computeCmds, first);
  R_ClearComputeUavs(cc, 0, 4);
}

void surfaceRecord(GfxComputeContext* cc, const GfxSubdivSurfaceCmd* cmd) {
  const GfxSubdivSurface* s = cmd->surface;
  if (!s) return;
  const GfxSubdivLitEntry* lit = cmd->vertexLit;
  ID3D11UnorderedAccessView* out = lit ? lit->uav : s->vertices.uav;
  const uint32_t outOffset = lit ? s->vertexLitBase : 0;
  ID3D11ShaderResourceView* extra = lit ? lit->lightingStream : lightmapped(s) ? s->lightmapStream : nullptr;
  const uint32_t extraOffset = lit ? s->lightingStreamIndex * 20 : 0;
  // The multi-GPU hint and the vendor's resource-rendering bracket need the
  // vendor library's object of the output buffer; this platform has none,
  // so both are left out whatever r_nvidiaGPU and r_multiGPU say.

  // Unpack the packed source vertices.
  R_SetComputeShader(cc, R_GetSubdivShader(R_SubdivVariant(R_SUBDIV_CS_UNPACK, s, lit != nullptr)));
  const uint32_t unpack[5] = {s->baseVertexCount, 0, outOffset, outOffset + s->baseVertexCount * 16u, extraOffset};
  writeConstants(cc, [&](uint8_t* block) { putWords(block, 14, unpack, 5); });
  R_SetComputeResources(cc, 7, 1, &s->packedVertices);
  R_SetComputeResources(cc, 8, 1, &extra);  // none clears an earlier record's
  R_SetComputeUavs(cc, 0, 1, &out);
  if (s->baseVertexCount) {
    dispatch(cc, s->baseVertexCount);
    barrier(cc);
  }
  static constexpr GfxSubdivLevelPass ORDER[] = {R_SUBDIV_PASS_FACE, R_SUBDIV_PASS_EDGE, R_SUBDIV_PASS_VERTEX,
                                                 R_SUBDIV_PASS_TRANSITION, R_SUBDIV_PASS_NORMAL};
  for (uint32_t level = 0; level < s->levelCount && s->levels; ++level) {
    for (GfxSubdivLevelPass pass : ORDER) {
      if (passCount(s->levels[level], pass) == 0) continue;
      levelPass(cc, s, level, pass, outOffset, out, lit != nullptr, false);
      barrier(cc);
    }
  }
}

void surfaceKind(GfxComputeContext* cc, GfxBackEndData* f, uint32_t) {
  walk(f, R_COMPUTE_SUBDIV_SURFACE,
       [&](const void* data) { surfaceRecord(cc, static_cast<const GfxSubdivSurfaceCmd*>(data)); });
  R_ClearComputeUavs(cc, 0, 4);
}

void unpackSkinnedKind(GfxComputeContext* cc, GfxBackEndData* f, uint32_t) {
  ID3D11UnorderedAccessView* uav = dynamicUav(f);
  walk(f, R_COMPUTE_SUBDIV_UNPACK_SKINNED, [&](const void* data) {
    const auto* cmd = static_cast<const GfxSubdivUnpackCmd*>(data);
    if (!cmd->surface || cmd->vertexCount == 0) return;
    const GfxSubdivSurface* s = cmd->surface;
    const uint32_t shader = tension(s)    ? R_SUBDIV_CS_UNPACK_SKINNED_TENSION
                            : noColor(s) ? R_SUBDIV_CS_UNPACK_SKINNED
                                         : R_SUBDIV_CS_UNPACK_SKINNED_COLOR;
    R_SetComputeShader(cc, R_GetSubdivShader(shader));
    const uint32_t words[4] = {cmd->vertexCount, cmd->streamValue, cmd->outputOffset,
                               cmd->outputOffset + cmd->vertexCount * 16u};
    writeConstants(cc, [&](uint8_t* block) { putWords(block, 14, words, 4); });
    R_SetComputeUavs(cc, 0, 1, &uav);
    dispatch(cc, cmd->vertexCount);
  });
  R_ClearComputeUavs(cc, 0, 4);
}

void tessFactorKind(GfxComputeContext* cc, GfxBackEndData* f, uint32_t level) {
  ID3D11UnorderedAccessView* dyn = dynamicUav(f);
  walk(f, R_SubdivLevelKind(level, R_SUBDIV_PASS_TESS_FACTORS), [&](const void* data) {
    const auto* cmd = static_cast<const GfxTessFactorCmd*>(data);
    const GfxSubdivSurface* s = cmd->surface;
    if (!s || level >= s->levelCount || !s->levels) return;
    uint8_t block[R_SUBDIV_CONSTANTS_BYTES];
    uint32_t patches = 0;
    if (!R_BuildTessFactorBlock(cmd, level, &f->subdivView, block, &patches)) return;
    const bool skinned = cmd->kind == R_TESS_SKINNED;
    R_SetComputeShader(cc, R_GetSubdivShader(skinned ? R_SUBDIV_CS_TESS_FACTOR_SKINNED : R_SUBDIV_CS_TESS_FACTOR));
    if (skinned) {
      R_SetComputeUavs(cc, 0, 1, &dyn);
    } else {
      const bool lit = cmd->kind != R_TESS_WORLD && (cmd->instance.flags & R_TESS_INSTANCE_VERTEX_LIT) &&
                       cmd->instance.lighting;
      ID3D11UnorderedAccessView* const uavs[2] = {lit ? cmd->instance.lighting->uav : s->vertices.uav, dyn};
      R_SetComputeUavs(cc, 0, 2, uavs);
    }
    const GfxSubdivLevel& lv = s->levels[level];
    ID3D11ShaderResourceView* const views[3] = {lv.patchViews[0], lv.patchViews[1], lv.thirdPatchView};
    R_SetComputeResources(cc, 5, 3, views);
    writeConstants(cc, [&](uint8_t* out) { std::memcpy(out, block, sizeof(block)); });
    dispatch(cc, patches);
    R_ClearComputeUavs(cc, 0, 2);
  });
}

void levelKind(GfxComputeContext* cc, GfxBackEndData* f, uint32_t level, GfxSubdivLevelPass pass) {
  ID3D11UnorderedAccessView* dyn = dynamicUav(f);
  walk(f, R_SubdivLevelKind(level, pass), [&](const void* data) {
    const auto* cmd = static_cast<const GfxSubdivLevelCmd*>(data);
    if (cmd->surface) levelPass(cc, cmd->surface, level, pass, cmd->base, dyn, false, true);
  });
  R_ClearComputeUavs(cc, 0, 4);
}

void runKind(GfxComputeContext* cc, GfxBackEndData* f, uint32_t kind) {
  if (kind == R_COMPUTE_SKINNING) return skinningKind(cc, f, 0);
  if (kind == R_COMPUTE_SUBDIV_SURFACE) return surfaceKind(cc, f, 0);
  if (kind == R_COMPUTE_SUBDIV_UNPACK_SKINNED) return unpackSkinnedKind(cc, f, 0);
  const uint32_t level = (kind - R_COMPUTE_SUBDIV_LEVEL_FIRST) / 6;
  const auto pass = GfxSubdivLevelPass((kind - R_COMPUTE_SUBDIV_LEVEL_FIRST) % 6);
  if (pass == R_SUBDIV_PASS_TESS_FACTORS) return tessFactorKind(cc, f, level);
  levelKind(cc, f, level, pass);
}

void markAllDirty(GfxComputeContext* cc) {
  cc->cbDirty = {0, uint8_t(R_COMPUTE_CB_SLOTS)};
  cc->srvDirty = {0, uint8_t(R_COMPUTE_SRV_SLOTS)};
  cc->uavDirty = {0, uint8_t(R_COMPUTE_UAV_SLOTS)};
}

uint32_t computeNotPending() {
  GfxBackEndData* f = t_waitFrame;
  return !f || f->computePending.load(std::memory_order_acquire) == 0;
}

}  // namespace

// ===========================================================================
// The list
// ===========================================================================

void R_InitComputeCmdList(GfxComputeCmdList* list, uint8_t* buffer, uint32_t capacity) {
  list->base = buffer;
  // Offsets must stay below the empty marker.
  list->capacity = std::min(capacity, R_COMPUTE_CMD_NONE);
  list->used.store(0);
  list->headsOffset = 0;
  list->generation.fetch_add(1, std::memory_order_relaxed);
}

void R_ResetComputeCmdList(GfxComputeCmdList* list) {
  if (!list || !list->base || list->capacity < R_COMPUTE_CMD_HEADS_BYTES) return;
  list->headsOffset = 0;
  for (uint32_t k = 0; k < R_COMPUTE_CMD_KINDS; ++k) headOf(list, k).store(R_COMPUTE_CMD_NONE);
  list->used.store(R_COMPUTE_CMD_HEADS_BYTES);
  list->generation.fetch_add(1, std::memory_order_relaxed);
}

bool R_AddComputeCmd(GfxComputeCmdList* list, uint32_t kind, const void* data) {
  if (!list || !list->base || kind >= R_COMPUTE_CMD_KINDS) return false;
  const auto* d = static_cast<const uint8_t*>(data);
  if (d < list->base || d >= list->base + list->capacity) return false;
  auto* rec = reinterpret_cast<GfxComputeCmdRecord*>(claim(list, sizeof(GfxComputeCmdRecord), 0));
  if (!rec) return false;
  const uint32_t at = uint32_t(reinterpret_cast<uint8_t*>(rec) - list->base);
  rec->data = uint32_t(d - list->base);
  std::atomic_ref<uint32_t> head = headOf(list, kind);
  uint32_t old = head.load(std::memory_order_relaxed);
  for (;;) {
    rec->previous = old & R_COMPUTE_CMD_NONE;
    const uint32_t next = ((old & ~R_COMPUTE_CMD_NONE) + COUNT_STEP) | at;
    if (head.compare_exchange_weak(old, next, std::memory_order_release, std::memory_order_relaxed)) return true;
    std::this_thread::yield();
  }
}

void* R_AllocComputeCmdData(GfxComputeCmdList* list, uint32_t size) { return claim(list, size, 0); }

void* R_AllocComputeCmdDataAligned(GfxComputeCmdList* list, uint32_t size, uint32_t alignment) {
  if (alignment & (alignment - 1)) return nullptr;
  return claim(list, size, alignment);
}

uint32_t R_ComputeCmdHead(const GfxComputeCmdList* list, uint32_t kind) {
  if (!list || !list->base || kind >= R_COMPUTE_CMD_KINDS || list->capacity < R_COMPUTE_CMD_HEADS_BYTES)
    return R_COMPUTE_CMD_NONE;
  const uint32_t at = headOf(list, kind).load(std::memory_order_acquire) & R_COMPUTE_CMD_NONE;
  return inList(list, at, sizeof(GfxComputeCmdRecord)) ? at : R_COMPUTE_CMD_NONE;
}

const void* R_ComputeCmdData(const GfxComputeCmdList* list, uint32_t record) {
  if (!inList(list, record, sizeof(GfxComputeCmdRecord))) return nullptr;
  const auto* rec = reinterpret_cast<const GfxComputeCmdRecord*>(list->base + record);
  return inList(list, rec->data, 1) ? list->base + rec->data : nullptr;
}

uint32_t R_NextComputeCmd(const GfxComputeCmdList* list, uint32_t record) {
  if (!inList(list, record, sizeof(GfxComputeCmdRecord))) return R_COMPUTE_CMD_NONE;
  const uint32_t previous = reinterpret_cast<const GfxComputeCmdRecord*>(list->base + record)->previous;
  return inList(list, previous, sizeof(GfxComputeCmdRecord)) ? previous : R_COMPUTE_CMD_NONE;
}

bool R_ComputeCmdListEmpty(const GfxComputeCmdList* list) {
  for (uint32_t k = 0; k < R_COMPUTE_CMD_KINDS; ++k)
    if (R_ComputeCmdHead(list, k) != R_COMPUTE_CMD_NONE) return false;
  return true;
}

// ===========================================================================
// Records, constants and shaders
// ===========================================================================

uint32_t R_SubdivAttributeSize(const GfxSubdivSurface* s, uint8_t instanceLighting) {
  if (!s) return 0;
  if (instanceLighting >= R_SUBDIV_VERTEX_LIT_LIGHTING) return noColor(s) ? 28 : 32;
  if (lightmapped(s)) return noColor(s) ? 16 : 20;
  if (tension(s)) return 12;
  return noColor(s) ? 8 : 12;
}

bool R_ComputeKindRunsWithoutBarrier(uint32_t kind) {
  if (kind == R_COMPUTE_SKINNING || kind == R_COMPUTE_SUBDIV_UNPACK_SKINNED) return true;
  if (kind == R_COMPUTE_SUBDIV_SURFACE || kind >= R_COMPUTE_CMD_KINDS) return false;
  const uint32_t level = (kind - R_COMPUTE_SUBDIV_LEVEL_FIRST) / 6;
  switch ((kind - R_COMPUTE_SUBDIV_LEVEL_FIRST) % 6) {
    case R_SUBDIV_PASS_TESS_FACTORS: return level != 0;
    case R_SUBDIV_PASS_TRANSITION:
    case R_SUBDIV_PASS_FACE: return true;
    default: return false;
  }
}

void R_SubdivPointWords(const GfxSubdivSurface* s, uint32_t level, uint32_t base, uint32_t a,
                        uint32_t out[R_SUBDIV_POINT_WORDS]) {
  std::memset(out, 0, 4 * R_SUBDIV_POINT_WORDS);
  if (!s || !s->levels || level >= s->levelCount) return;
  const GfxSubdivLevel& lv = s->levels[level];
  const uint32_t vertexBytes = a + 16;
  out[0] = lv.faceCount;
  out[1] = lv.faceValue;
  out[2] = lv.edgeCount;
  out[3] = lv.edgeValues[0];
  out[4] = lv.edgeValues[1];
  out[5] = lv.vertexCount;
  out[6] = lv.vertexValue;
  out[7] = lv.normalCount;
  out[8] = lv.transitionCount;
  out[9] = a;
  if (level == 0) {
    out[10] = base;
    out[11] = base + uint32_t(s->baseVertexCount) * 16;
  } else {
    const GfxSubdivLevel& prev = s->levels[level - 1];
    out[10] = base + prev.outputVertexOffset * vertexBytes;
    out[11] = out[10] + prev.outputVertexCount * 16;
  }
  out[12] = base + lv.outputVertexOffset * vertexBytes;
  out[13] = out[12] + lv.outputVertexCount * 16;
}

namespace {
void storeSettings(const GfxSubdivSettings& s) {
  g_sc.settings[0].store(s.adaptive, std::memory_order_relaxed);
  g_sc.settings[1].store(s.limit, std::memory_order_relaxed);
  g_sc.settings[2].store(std::bit_cast<uint32_t>(s.baseFactor), std::memory_order_relaxed);
  g_sc.settings[3].store(std::bit_cast<uint32_t>(s.patchFactor), std::memory_order_relaxed);
}
}  // namespace

void R_LatchSubdivSettings() {
  GfxSubdivSettings s = R_GetSubdivSettings();
  if (const dvar* d = rdv.r_adaptiveSubdiv) {
    // The enum's index is the setting; anything past the last name is
    // taken as the last.
    s.adaptive = std::min<uint32_t>(Dvar_LoadWord(d->current), R_ADAPTIVE_SUBDIV_ALWAYS);
  }
  if (const dvar* d = rdv.r_subdivLimit) s.limit = uint32_t(std::max<int32_t>(int32_t(Dvar_LoadWord(d->current)), 0));
  if (const dvar* d = rdv.r_adaptiveSubdivBaseFactor) s.baseFactor = std::bit_cast<float>(Dvar_LoadWord(d->current));
  if (const dvar* d = rdv.r_adaptiveSubdivPatchFactor)
    s.patchFactor = std::bit_cast<float>(Dvar_LoadWord(d->current));
  storeSettings(s);
}
GfxSubdivSettings R_GetSubdivSettings() {
  return {g_sc.settings[0].load(std::memory_order_relaxed), g_sc.settings[1].load(std::memory_order_relaxed),
          std::bit_cast<float>(g_sc.settings[2].load(std::memory_order_relaxed)),
          std::bit_cast<float>(g_sc.settings[3].load(std::memory_order_relaxed))};
}
void R_SetSubdivSettings(const GfxSubdivSettings* s) {
  storeSettings(s ? *s : GfxSubdivSettings{R_ADAPTIVE_SUBDIV_TAGGED, 3, 1.0f, 1.0f});
}

bool R_SubdivIsAdaptive(const GfxSubdivSurface* s) {
  const uint32_t mode = R_GetSubdivSettings().adaptive;
  return mode == R_ADAPTIVE_SUBDIV_ALWAYS ||
         (mode == R_ADAPTIVE_SUBDIV_TAGGED && s && (s->flags & R_SUBDIV_FIXED) == 0);
}

GfxSubdivTessScale R_SubdivTessScale(const GfxSubdivSurface* s, uint32_t drawnLevel, uint32_t level) {
  const float levelFactor = std::ldexp(1.0f, int32_t(drawnLevel) - int32_t(level) + 1);
  if (R_SubdivIsAdaptive(s)) return {1.0f / (R_GetSubdivSettings().patchFactor * 0.001f), 15.0f, levelFactor};
  return {3.4028235e38f, levelFactor, levelFactor};
}

bool R_BuildTessFactorBlock(const GfxTessFactorCmd* cmd, uint32_t level, const GfxSubdivFrameView* view,
                            uint8_t out[R_SUBDIV_CONSTANTS_BYTES], uint32_t* patchCount) {
  std::memset(out, 0, R_SUBDIV_CONSTANTS_BYTES);
  *patchCount = 0;
  const GfxSubdivSurface* s = cmd ? cmd->surface : nullptr;
  if (!s || !s->levels || level >= s->levelCount) return false;
  const GfxSubdivLevel& lv = s->levels[level];
  static const GfxSubdivFrameView NO_VIEW{};
  if (!view) view = &NO_VIEW;

  float m[4][4] = {};
  uint32_t base = 0;
  bool vertexLit = false;
  const float* origin = view->origin;
  static constexpr float ZERO[3] = {};
  if (cmd->kind == R_TESS_WORLD) {
    GfxInstanceTransform t{};
    std::memcpy(t.rotation, cmd->world.rotation, sizeof(t.rotation));
    for (int i = 0; i < 3; ++i) t.origin[i] = int32_t(cmd->world.position[i] * float(R_INSTANCE_FIXED_ONE));
    const float sc = cmd->world.scale;
    const float scale[4] = {sc, sc, sc, sc};
    const float eye[4] = {view->origin[0], view->origin[1], view->origin[2], -1.0f};
    R_BuildInstanceMatrix(m, t, scale, eye);
    origin = ZERO;
  } else if (cmd->kind == R_TESS_SKINNED) {
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
    for (int i = 0; i < 3; ++i) m[3][i] = view->skinnedOffset[i];
    base = cmd->skinned.vertexOffset;
  } else {
    const GfxTessInstance& in = cmd->instance;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] = in.axes[r][c] * in.scale;
    for (int c = 0; c < 3; ++c) m[3][c] = in.origin[c];
    m[3][3] = 1.0f;
    vertexLit = (in.flags & R_TESS_INSTANCE_VERTEX_LIT) != 0;
    base = vertexLit ? s->vertexLitBase : 0;
  }

  uint32_t first = 0, count = lv.regularPatchCount;
  if (cmd->kind == R_TESS_WORLD && cmd->world.part >= 0) {
    if (uint32_t(cmd->world.part) >= lv.partCount || !lv.parts) return false;
    first = lv.parts[cmd->world.part].firstPatch;
    count = lv.parts[cmd->world.part].patchCount;
  }
  const GfxSubdivTessScale ts = R_SubdivTessScale(s, cmd->drawnLevel, level);
  uint32_t words[R_SUBDIV_POINT_WORDS];
  R_SubdivPointWords(s, level, base, R_SubdivAttributeSize(s, vertexLit ? R_SUBDIV_VERTEX_LIT_LIGHTING : 0), words);
  auto put32 = [&](uint32_t at, const void* v) { std::memcpy(out + at, v, 4); };
  put32(40, &words[10]);
  put32(44, &words[11]);
  const uint32_t factorOut = cmd->factorBase + lv.irregularPatchCount * 4;
  put32(48, &factorOut);
  put32(76, &first);
  put32(80, &count);
  put32(84, &ts.edgeScale);
  put32(88, &ts.maxFactor);
  put32(92, &ts.levelFactor);
  std::memcpy(out + 96, m, sizeof(m));
  std::memcpy(out + 160, view->viewProjection, sizeof(view->viewProjection));
  std::memcpy(out + 224, origin, 12);
  *patchCount = count;
  return count != 0;
}

const char* R_SubdivShaderName(uint32_t shader) { return shader < R_SUBDIV_CS_COUNT ? SHADER_NAMES[shader] : nullptr; }

uint32_t R_SubdivVariant(uint32_t family, const GfxSubdivSurface* s, bool vertexLit) {
  const uint32_t color = noColor(s) ? 0 : 1;
  if (vertexLit) return family + 2 + color;
  if (lightmapped(s)) return family + 4 + color;
  // The unpack family has no tension form: it takes the plain rule.
  if (tension(s) && family != R_SUBDIV_CS_UNPACK) return family + 6;
  return family + color;
}

void R_SetSubdivShaders(const GfxComputeShader* const* shaders) { g_sc.testShaders = shaders; }

const GfxComputeShader* R_GetSubdivShader(uint32_t shader) {
  if (shader >= R_SUBDIV_CS_COUNT) return nullptr;
  if (g_sc.testShaders) return g_sc.testShaders[shader];
  // The built-in records start with the name and the shader object, as the
  // compute shader record does.
  return static_cast<const GfxComputeShader*>(R_GetBuiltinComputeShader(builtinRows()[shader]));
}

void R_SetComputeSkinningRoutine(GfxComputeSkinningRoutine routine) { g_sc.skinning = routine; }

GfxComputeCmdStats R_GetComputeCmdStats() {
  return {g_sc.executed.load(std::memory_order_relaxed), g_sc.workerRuns.load(std::memory_order_relaxed)};
}

ID3D11Buffer* R_GetSubdivConstantBuffer() { return g_sc.constants; }
void R_SetSubdivConstantBuffer(ID3D11Buffer* buffer) { g_sc.constants = buffer; }

// ===========================================================================
// The executor
// ===========================================================================

void R_ExecuteComputeCmds(GfxComputeContext* cc, GfxBackEndData* f) {
  if (!cc || !f || !cc->context) return;
  g_sc.executed.fetch_add(1, std::memory_order_relaxed);
  R_BeginUavOverlap(cc);
  bool barrierPending = false;
  for (uint32_t kind = 0; kind < R_COMPUTE_CMD_KINDS; ++kind) {
    if (!R_ComputeKindRunsWithoutBarrier(kind)) barrierPending = true;
    if (R_ComputeCmdHead(&f->computeCmds, kind) == R_COMPUTE_CMD_NONE) continue;
    if (barrierPending) {
      barrier(cc);
      barrierPending = false;
    }
    runKind(cc, f, kind);
    R_ClearComputeResources(cc, 0, R_COMPUTE_SRV_SLOTS);
    R_ClearComputeUavs(cc, 0, R_COMPUTE_UAV_SLOTS);
    markAllDirty(cc);
  }
  R_ResetComputeBindings(cc);
  barrier(cc);
  R_EndUavOverlap(cc);
}

// ===========================================================================
// Queue, worker and flush
// ===========================================================================

void R_QueueComputeCmds() {
  GfxBackEndData* f = R_GetFrameData();
  if (!f) return;
  ID3D11DeviceContext* deferred = nullptr;
  if (R_BackendRecordsListsOnWorkers()) {
    if (const GfxRecordMeshes* m = R_GetRecordMeshes(int32_t(f->recordIndex))) deferred = m->deferred;
  }
  R_QueueComputeCmdsFor(f, deferred);
}

void R_QueueComputeCmdsFor(GfxBackEndData* f, ID3D11DeviceContext* deferred) {
  if (!f) return;
  f->computeDeferred = deferred;
  if (deferred) {
    // One compute job at a time: the static context of the worker and the
    // deferred context are shared by the two frame records.
    R_WaitWorkerCmdQueue(WRKCMD_COMPUTE_CMDS);
    f->computePending.store(1, std::memory_order_release);
    GfxBackEndData* record = f;
    R_AddWorkerCmd(WRKCMD_COMPUTE_CMDS, &record);
  }
  f->stageDone[0].store(1, std::memory_order_release);
}

void R_ComputeCmdsWorker(void* record) {
  GfxBackEndData* f = nullptr;
  if (record) std::memcpy(&f, record, sizeof(f));
  if (!f) return;
  if (f->computeDeferred) {
    static GfxComputeContext* cc = new GfxComputeContext();
    static GfxDeviceState* device = new GfxDeviceState();
    std::memset(cc, 0, sizeof(*cc));
    std::memset(static_cast<void*>(device), 0, sizeof(*device));
    device->context = f->computeDeferred;
    R_BeginComputeContext(cc, device);
    cc->backEndData = f;
    markAllDirty(cc);
    if (!R_ComputeCmdListEmpty(&f->computeCmds)) R_ExecuteComputeCmds(cc, f);
    R_EndComputeContext(cc);
    g_sc.workerRuns.fetch_add(1, std::memory_order_relaxed);
  }
  f->computePending.store(0, std::memory_order_release);
}

void R_FlushComputeCmds(GfxBackEndData* f) {
  if (!f) return;
  if (f->computeDeferred) {
    t_waitFrame = f;
    R_ProcessWorkerCmdsUntil(computeNotPending, 1);
    t_waitFrame = nullptr;
    R_LockGfxContext();
    ID3D11CommandList* commands = nullptr;
    if (SUCCEEDED(f->computeDeferred->FinishCommandList(false, &commands)) && commands) {
      if (ID3D11DeviceContext* immediate = R_GetCreatedContext()) {
        immediate->ExecuteCommandList(commands, false);
        if (dvarOn(rdv.r_flushAfterExecute)) immediate->Flush();
        // The immediate context is back at its defaults; so is its mirror.
        R_ForgetImmediateDeviceState();
      }
      commands->Release();
    }
    R_UnlockGfxContext();
    f->computeDeferred = nullptr;
    return;
  }
  // The shared record when it names the immediate context; else a record
  // of its own on the immediate context (the compute context keeps what it
  // sent, so the record's other state is not read).
  GfxDeviceState* device = R_GetImmediateDeviceState();
  std::unique_ptr<GfxDeviceState> own;
  if (!device->context) {
    own = std::make_unique<GfxDeviceState>();
    own->context = R_GetCreatedContext();
    device = own.get();
  }
  if (!device->context) return;
  GfxComputeContext cc;
  R_BeginComputeContext(&cc, device);
  cc.backEndData = f;
  R_ExecuteComputeCmds(&cc, f);
  // Ending the context unbinds all 9 resources and 8 UAVs, as the worker's
  // end does on the deferred context: both paths send the same calls.
  R_EndComputeContext(&cc);
}

// The job of queue 32.
void R_RecordComputeCmds(void* record) { R_ComputeCmdsWorker(record); }
