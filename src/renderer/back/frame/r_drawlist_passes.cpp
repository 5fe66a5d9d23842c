// Draw lists joined from a worker's recording or drawn by their routines.
#include "renderer/back/frame/r_drawlist_passes.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_frame_lighting.h"
#include "renderer/back/draw/r_merge.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_static_models.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/draw/r_world_draw.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_fog_constants.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_deferred_context.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

std::atomic<uint32_t> g_recorded{0};
std::atomic<uint32_t> g_executed{0};
thread_local GfxListDrawSettings t_last{};
// The render thread's worker-wait slot: the pending word it waits on.
thread_local const std::atomic<uint32_t>* t_waitPending = nullptr;

uint32_t pendingDropped() {
  return !t_waitPending || t_waitPending->load(std::memory_order_acquire) == 0 ? 1u : 0u;
}

bool dvarOn(const dvar* d) { return d && d->current.enabled; }

// The marker names, made once.
struct Markers {
  char names[R_DRAWLIST_COUNT][40];
  Markers() {
    for (int32_t i = 0; i < R_DRAWLIST_COUNT; ++i)
      std::snprintf(names[i], sizeof(names[i]), "list %d %s", i, R_DrawListName(i));
  }
};
const Markers& markers() {
  static const Markers m;
  return m;
}

// How a list binds its output in the callback.
struct ListBinding {
  uint32_t suite;   // R_RENDERTARGET_SET_NONE: one target
  uint32_t target;  // R_RENDERTARGET_NONE: the chosen target
};

struct ListDraw {
  const GfxDrawListView* view;
  int32_t listId;
  ListBinding bind;
  int32_t prepassMode;
  bool depthSorted;
  bool zprepassSuite;  // prepass lists: the prepass suite when it has a target
  int16_t viewport[4];
  int16_t scissor[4];
  bool partition;  // sun-shadow partitions: viewport and scissor are the rectangle
  int32_t clearPartition;  // 0 none, 1 colour and depth to 0, 2 colour to 1
  bool transparentShadow;
  const GfxDrawList* list;  // the surfaces (null: none)
};

// The list's surfaces through merged drawing: the front end hands each list
// its draw surfaces (the typed kind); the list id picks the variant.
// A transparent sun-shadow list's code meshes (the effects' shadow quads of
// its cascade) as the backend's code-mesh records: the index pointer as a
// byte offset into the cascade buffer's index space, the producer's two
// values as the draw's argument entries.
const uint8_t* sunCodeMeshRecords(const GfxDrawList* l, int32_t partition, uint32_t* count) {
  *count = 0;
  if (!l->codeSurfs || l->codeSurfCount == 0 || partition < 0 || partition >= R_SUN_SHADOW_CASCADE_LIMIT)
    return nullptr;
  thread_local std::unique_ptr<GfxCodeMeshRecord[]> records;
  if (!records) records = std::make_unique<GfxCodeMeshRecord[]>(R_CODE_MESH_SHADOW_SURFS);
  const uint16_t* indexSpace = R_GetCodeMeshIndexSpace(R_CODE_MESH_FIRST_SHADOW + partition);
  // The space's whole size, not its count: the next frame's producers may
  // already be filling it while this one draws.
  const uint32_t indexCount = R_CODE_MESH_SHADOW_INDICES;
  uint32_t n = 0;
  for (uint32_t i = 0; i < l->codeSurfCount && n < R_CODE_MESH_SHADOW_SURFS; ++i) {
    const GfxCodeMeshSurf& s = l->codeSurfs[i];
    // A record whose indices lie outside the cascade's index space is
    // dropped rather than drawn from elsewhere.
    if (!indexSpace || !s.indices || s.indices < indexSpace || s.indices >= indexSpace + indexCount) continue;
    const uint32_t first = uint32_t(s.indices - indexSpace);
    if (uint64_t(first) + uint64_t(s.triCount) * 3 > indexCount) continue;
    GfxCodeMeshRecord& r = records[n++];
    r = GfxCodeMeshRecord{};
    r.key = s.sortKey;
    r.triCount = s.triCount;
    r.baseVertex = int32_t(s.firstVertex);
    r.indexByteOffset = first * 2;
    r.argIndex = s.valueA;
    r.argCount = s.valueB;
  }
  *count = n;
  return reinterpret_cast<const uint8_t*>(records.get());
}

void drawMergedList(const ListDraw& d, GfxDrawContext c) {
  const GfxDrawList* l = d.list;
  if (!l) return;
  GfxMergeList list{};
  GfxMergeFrame frame{};
  // The world's own surfaces of the list come as the front end's runs (a
  // prepass list shares those of its list). Balanced lightmap lists are
  // copies of the first: each draws its share of that one's contents.
  const bool lightmap = d.prepassMode < 0 && !d.partition && d.listId >= R_DRAWLIST_LIGHTMAP_FIRST &&
                        d.listId <= R_DRAWLIST_LIGHTMAP_LAST;
  const bool balanced = lightmap && d.view->info && d.view->info->drawLists.balanced;
  const int32_t runsOf = balanced                                 ? R_DRAWLIST_LIGHTMAP_FIRST
                         : d.listId >= R_DRAWLIST_OPAQUE_PREPASS ? d.listId - R_DRAWLIST_PREPASS_OFFSET
                                                                  : d.listId;
  const bool worldRuns = R_AttachWorldRuns(&list, &frame, d.view->info, runsOf);
  // So do the map's static models, as the front end's static-model streams.
  const bool staticModels = R_AttachStaticModelRecords(&list, &frame, d.view->info, runsOf);
  // Model draw surfaces name their instance lists in the scene surface
  // data of the frame record the view belongs to.
  if (d.view->info && d.view->info->frame)
    if (const unsigned char* data = R_GetFrameSceneSurfaceBuffer(d.view->info->frame->recordIndex)) {
      frame.surfaceData = reinterpret_cast<const uint32_t*>(data);
      frame.surfaceDataWords = R_MAX_SCENE_SURFS_SIZE / 4;
    }
  uint32_t codeMeshes = 0;
  if (d.transparentShadow) {
    const int32_t p = d.listId - R_DRAWLIST_TRANS_SHADOW_MAP_0;
    if (const uint8_t* records = sunCodeMeshRecords(l, p, &codeMeshes)) {
      list.begin[R_KIND_PACKED_32] = records;
      list.count[R_KIND_PACKED_32] = codeMeshes;
      frame.codeMeshBuffer = uint32_t(R_CODE_MESH_FIRST_SHADOW + p);
    }
  }
  const bool surfs = l->surfs && l->surfCount != 0;
  if (!surfs && !worldRuns && !staticModels && codeMeshes == 0) return;
  if (surfs) {
    list.begin[R_KIND_DRAW_SURFS] = l->surfs;
    list.count[R_KIND_DRAW_SURFS] = l->surfCount;
  }
  const uint32_t technique = d.prepassMode >= 0 ? uint32_t(d.prepassMode) : l->header.technique;
  const GfxLightingView* lighting = d.view->info ? R_GetFrameLighting(d.view->info->frame) : nullptr;
  const GfxMergeListDraw draw{&list, GfxMergeEnv{lighting, technique, &frame, nullptr}};
  const int32_t id = d.listId;
  if (d.partition || (id >= R_DRAWLIST_SPOT_SHADOW_0 && id < R_DRAWLIST_SUN_CACHED_FIRST)) {
    R_DrawSequentialShadowList(c, &draw);
  } else if (d.prepassMode >= 0) {
    if (d.depthSorted)
      R_DrawMergedPrepassListDepthSorted(c, &draw);
    else
      R_DrawMergedPrepassList(c, &draw);
  } else if (id == R_DRAWLIST_DECAL || id == R_DRAWLIST_TRANS) {
    GfxLitListView lit{};
    lit.viewParms = d.view->info ? &d.view->info->viewParms : nullptr;
    std::memcpy(lit.viewport, d.view->viewport, sizeof(lit.viewport));
    std::memcpy(lit.scissor, d.scissor, sizeof(lit.scissor));
    lit.depthSortEnable = dvarOn(rdv.r_depthSortEnable);
    R_DrawLitDrawList(&lit, c, &draw, id == R_DRAWLIST_DECAL ? 0 : 1);
  } else if (lightmap) {
    // The lightmap kinds: the world's runs and the static models' plain and
    // instanced records, each drawn as the lightmap surface types.
    if (balanced) {
      // Split in merge order; piece i is list 1 + i.
      GfxMergeList pieces[R_DRAWLIST_LIGHTMAP_LAST - R_DRAWLIST_LIGHTMAP_FIRST + 1];
      pieces[0] = list;
      R_SplitDrawList(pieces, uint32_t(std::size(pieces)), &draw.env);
      const GfxMergeListDraw piece{&pieces[id - R_DRAWLIST_LIGHTMAP_FIRST], draw.env};
      R_DrawMergedDrawList(c, &piece);
    } else {
      R_DrawMergedDrawList(c, &draw);
    }
  } else {
    // The camera lists: every kind, merged by key, under the list's light
    // set.
    R_DrawSurfaceList(c, &draw);
  }
}

// The common callback: the list's targets, 3D mode with the view's scissor,
// the list's marker in the call stream (on the same context either road
// takes), the merged drawing of its surfaces, then no scissor.
void listCallback(const void* argument, GfxDrawContext c) {
  const ListDraw& d = *static_cast<const ListDraw*>(argument);
  if (d.zprepassSuite && R_SuiteHasTarget(c, R_RENDERTARGET_SUITE_ZPREPASS)) {
    R_SetRenderTargetSuite(c, R_RENDERTARGET_SUITE_ZPREPASS);
    t_last.boundSuite = R_RENDERTARGET_SUITE_ZPREPASS;
    t_last.boundTarget = R_RENDERTARGET_NONE;
  } else if (d.bind.suite != R_RENDERTARGET_SET_NONE) {
    R_SetRenderTargetSuite(c, d.bind.suite);
    t_last.boundSuite = d.bind.suite;
    t_last.boundTarget = R_RENDERTARGET_NONE;
  } else {
    R_SetRenderTarget(c, d.bind.target);
    t_last.boundSuite = R_RENDERTARGET_SET_NONE;
    t_last.boundTarget = d.bind.target;
  }
  R_Set3DMode(c.source);
  if (d.clearPartition == 1) {
    static constexpr float zero[4] = {0, 0, 0, 0};
    R_ClearBoundTargets(c.device, R_CLEAR_COLOR | R_CLEAR_DEPTH, zero, 0.0f, 0);
  } else if (d.clearPartition == 2) {
    static constexpr float one[4] = {1, 1, 1, 1};
    R_ClearBoundTargets(c.device, R_CLEAR_COLOR, one, 0.0f, 0);
  }
  if (d.partition) {
    R_SetViewportAndScissor(c.device, d.viewport, d.viewport);
    if (c.device->depthRangeMode != -1) R_SetDepthRange(c.device, -1);
  } else {
    R_CommitViewportScissor(c, d.scissor);
  }
  if (c.device->context) c.device->context->SetMarker(markers().names[d.listId]);
  drawMergedList(d, c);
  R_ClearScissor(c.device);
  t_last.drew = true;
}

bool onDeferred(ID3D11DeviceContext* context) { return context && context != R_GetCreatedContext(); }

// Runs a list's callback in a scope on the context. A deferred context
// draws from a fresh record of its own; the immediate one through a record
// naming it, which takes the shared record's state in and gives it back.
void runWithContext(GfxDrawCallback callback, const void* argument, GfxSourceState* source,
                    const GfxViewInfo* view, ID3D11DeviceContext* context) {
  R_SetupSourceStateForView(source, nullptr, view, nullptr);
  // One record per thread: lists are drawn one after another on a thread.
  thread_local std::unique_ptr<GfxDeviceState> device;
  if (!device) device = std::make_unique<GfxDeviceState>();
  R_RunInStateScope(callback, argument, source, device.get(), context);
}

// Builds the list's source state and runs the callback on the context.
// The thread's source-state record for the list it draws.
GfxSourceState* threadSource() {
  thread_local std::unique_ptr<GfxSourceState> source;
  if (!source) source = std::make_unique<GfxSourceState>();
  return source.get();
}

void runList(ListDraw& d, ID3D11DeviceContext* context, uint32_t chosenTarget, int32_t depthStencilMode,
             uint32_t extraFlags, bool perView, const float* fogScaleOrNull, uint8_t velocityOutput,
             uint8_t velocityStateMode) {
  struct Borrowed {
    GfxSourceState* p;
    GfxSourceState* get() const { return p; }
    GfxSourceState* operator->() const { return p; }
  } source{threadSource()};
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), perView);
  R_SetWorldLightingSource(source.get(), d.view->info ? d.view->info->frame : nullptr);
  R_SetViewFogConstants(source.get(), d.view->info);
  // A deferred context starts from defaults: nothing of the immediate
  // context's record is copied into it or back.
  if (onDeferred(context)) source->flags |= R_SOURCE_FLAG_FRESH_STATE;
  R_SetTargetViewport(source.get(), chosenTarget);
  if (!d.partition) {
    R_SetViewRect(source.get(), d.view->viewport);
  } else {
    R_SetViewRect(source.get(), d.viewport);
  }
  source->viewMode = R_VIEW_MODE_NONE;
  source->flags |= R_SOURCE_FLAG_VIEWPORT_DIRTY;
  if (depthStencilMode >= 0) source->depthStencilMode = uint32_t(depthStencilMode);
  source->stateFlags |= extraFlags;
  t_last = GfxListDrawSettings{};
  t_last.listId = d.listId;
  t_last.target = chosenTarget;
  t_last.depthStencilMode = depthStencilMode;
  t_last.flags = extraFlags;
  t_last.velocityOutput = velocityOutput;
  t_last.velocityStateMode = velocityStateMode;
  t_last.prepassMode = d.prepassMode;
  t_last.depthSorted = d.depthSorted;
  if (fogScaleOrNull) {
    // The view-model lists fade the fog by the depth-hack scale.
    const float s = *fogScaleOrNull;
    const float* f = source->input.consts[CONST_SRC_CODE_FOG];
    R_SetCodeConstant(source.get(), CONST_SRC_CODE_FOG, f[0] * s, (f[1] - 1.0f) * s + 1.0f, f[2] * s, f[3] * s);
    const float* a = source->input.consts[CONST_SRC_CODE_ATMOS_FOG_PARMS_2];
    R_SetCodeConstant(source.get(), CONST_SRC_CODE_ATMOS_FOG_PARMS_2, a[0], a[1], a[2], a[3] * s);
    t_last.fogScaled = true;
  }
  std::memcpy(t_last.fog, source->input.consts[CONST_SRC_CODE_FOG], sizeof(t_last.fog));
  std::memcpy(t_last.atmosFog2, source->input.consts[CONST_SRC_CODE_ATMOS_FOG_PARMS_2], sizeof(t_last.atmosFog2));
  // Without a device there is nothing to draw into.
  if (!context) return;
  runWithContext(listCallback, &d, source.get(), d.view->info, context);
}

// The front end's record of a list: the one the worker was handed, or the
// view's own (prepass lists share the records of their lists).
const GfxDrawList* listOf(const GfxDrawListView* view, int32_t id) {
  if (view->list) return view->list;
  if (!view->info) return nullptr;
  const int32_t index = id >= R_DRAWLIST_OPAQUE_PREPASS ? id - R_DRAWLIST_PREPASS_OFFSET : id;
  if (index < 0 || index >= R_VIEW_DRAW_LISTS) return nullptr;
  return &view->info->drawLists.lists[index];
}

ListDraw makeDraw(const GfxDrawListView* view, int32_t listId, uint32_t suite, uint32_t target) {
  ListDraw d{};
  d.view = view;
  d.listId = listId;
  d.list = listOf(view, listId);
  d.bind = ListBinding{suite, target};
  d.prepassMode = -1;
  std::memcpy(d.scissor, view->scissor, sizeof(d.scissor));
  return d;
}

constexpr uint32_t FLAG_BIT6 = 0x40;
constexpr uint32_t FLAG_BIT7 = 0x80;

void drawCameraList(const GfxDrawListView* v, int32_t id, ID3D11DeviceContext* context) {
  const bool code0 = (v->codeInputFlags & 1) != 0;
  const bool code1 = (v->codeInputFlags & 2) != 0;
  const uint32_t sssSuite = (v->flags & R_SCENE_VIEW_SSS_SUITE) ? R_RENDERTARGET_SUITE_SSS : R_RENDERTARGET_SUITE_LIT;
  const uint32_t none = R_RENDERTARGET_SET_NONE;
  const float fogScale = rdv.r_fog_depthhack_scale ? rdv.r_fog_depthhack_scale->current.value : 1.0f;
  const float* fog = fogScale < 1.0f ? &fogScale : nullptr;
  ListDraw d{};
  switch (id) {
    case R_DRAWLIST_OPAQUE:
    case R_DRAWLIST_OPAQUE1:
    case R_DRAWLIST_GLASS_OPAQUE:
    case R_DRAWLIST_POST_RESOLVE_LIT: {
      const bool post = id == R_DRAWLIST_POST_RESOLVE_LIT;
      d = makeDraw(v, id, post ? R_RENDERTARGET_SUITE_POST_OPAQUE : R_RENDERTARGET_SUITE_LIT, R_RENDERTARGET_NONE);
      runList(d, context, R_DrawListSceneTarget(v, d.listId), post || code0 ? 5 : 0, 0, true, nullptr, 0, 0);
      return;
    }
    case R_DRAWLIST_SSS:
      d = makeDraw(v, id, sssSuite, R_RENDERTARGET_NONE);
      runList(d, context, R_DrawListSceneTarget(v, d.listId), code0 ? 6 : 1, 0, true, nullptr, 0, 0);
      return;
    case R_DRAWLIST_DECAL:
    case R_DRAWLIST_TRANS:
      d = makeDraw(v, id, id == R_DRAWLIST_DECAL ? R_RENDERTARGET_SUITE_LIT : R_RENDERTARGET_SUITE_POST_OPAQUE,
                   R_RENDERTARGET_NONE);
      runList(d, context, R_DrawListSceneTarget(v, d.listId), 0, code0 ? FLAG_BIT6 : 0, true, nullptr, 0, 0);
      return;
    case R_DRAWLIST_POST_MOTIONBLUR:
      d = makeDraw(v, id, R_RENDERTARGET_SUITE_MOTIONBLUR, R_RENDERTARGET_NONE);
      runList(d, context, R_DrawListSceneTarget(v, d.listId), 0, 0, true, nullptr, 0, 0);
      return;
    case R_DRAWLIST_DEPTH_HACK:
      d = makeDraw(v, id, R_RENDERTARGET_SUITE_LIT, R_RENDERTARGET_NONE);
      runList(d, context, R_DrawListSceneTarget(v, d.listId), 3, 0, true, fog, 0, 0);
      return;
    case R_DRAWLIST_DEPTH_HACK_SSS:
      d = makeDraw(v, id, sssSuite, R_RENDERTARGET_NONE);
      runList(d, context, R_DrawListSceneTarget(v, d.listId), 4, 0, true, fog, 0, 0);
      return;
    case R_DRAWLIST_HUD_OUTLINE:
      d = makeDraw(v, id, none, R_RENDERTARGET_SCENE);
      runList(d, context, R_RENDERTARGET_SCENE, 0, FLAG_BIT7, true, nullptr, 0, 0);
      return;
    case R_DRAWLIST_DEPTH_HACK_DOF:
      d = makeDraw(v, id, none, R_RENDERTARGET_DEPTH_HACK_DOF);
      runList(d, context, R_RENDERTARGET_DEPTH_HACK_DOF, 0, 0, true, nullptr, 0, 0);
      return;
    case R_DRAWLIST_MOTIONBLUR:
      d = makeDraw(v, id, none, R_RENDERTARGET_SCENE_VELOCITY);
      runList(d, context, R_RENDERTARGET_SCENE_VELOCITY, 2, 0, true, nullptr, 0, 0);
      return;
    case R_DRAWLIST_EMISSIVE:
      d = makeDraw(v, id, R_RENDERTARGET_SUITE_POST_OPAQUE, R_RENDERTARGET_NONE);
      runList(d, context, R_DrawListSceneTarget(v, d.listId), 0, 0, true, nullptr, 0, 0);
      return;
    default:
      if (id >= R_DRAWLIST_LIGHTMAP_FIRST && id <= R_DRAWLIST_LIGHTMAP_LAST) {
        d = makeDraw(v, id, R_RENDERTARGET_SUITE_LIT, R_RENDERTARGET_NONE);
        runList(d, context, R_DrawListSceneTarget(v, d.listId), 0, code1 ? FLAG_BIT6 : 0, true, nullptr, 0, 0);
      }
      return;
  }
}

// The sun-shadow partitions: stacked vertically in one target.
void drawSunShadowPartition(const GfxDrawListView* v, int32_t id, ID3D11DeviceContext* context, bool transparent) {
  const int32_t p = id - (transparent ? R_DRAWLIST_TRANS_SHADOW_MAP_0 : R_DRAWLIST_SHADOW_MAP_0);
  const uint32_t target = transparent ? R_RENDERTARGET_TRANS_SHADOWMAP_LARGE : R_RENDERTARGET_SHADOWMAP_LARGE;
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_SHADOWMAP_LARGE, &w, &h);
  const int16_t size = int16_t(w);
  ListDraw d = makeDraw(v, id, R_RENDERTARGET_SET_NONE, target);
  d.partition = true;
  d.viewport[0] = 0;
  d.viewport[1] = int16_t(p * size);
  d.viewport[2] = size;
  d.viewport[3] = size;
  if (p == 0) d.clearPartition = transparent ? 2 : 1;
  d.transparentShadow = transparent;
  runList(d, context, target, -1, 0, false, nullptr, 0, 0);
}

// A sun cache cell: the frame carries no cell records yet, so every cell
// reads as neither redrawn nor dirty and records only its state set-up.
void drawSunCacheCell(const GfxDrawListView* v, int32_t id, ID3D11DeviceContext* context) {
  struct Borrowed {
    GfxSourceState* p;
    GfxSourceState* get() const { return p; }
    GfxSourceState* operator->() const { return p; }
  } source{threadSource()};
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  if (onDeferred(context)) source->flags |= R_SOURCE_FLAG_FRESH_STATE;
  source->samplerFilterCap = 2;
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_SHADOWMAP_LARGE, &w, &h);
  R_SetViewRectXYWH(source.get(), 0, 0, uint16_t(w / 2), uint16_t(w / 2));
  t_last = GfxListDrawSettings{};
  t_last.listId = id;
  t_last.target = R_RENDERTARGET_NONE;
  t_last.depthStencilMode = -1;
  t_last.prepassMode = -1;
  t_last.boundSuite = R_RENDERTARGET_SET_NONE;
  t_last.boundTarget = R_RENDERTARGET_NONE;
  if (!context) return;
  runWithContext([](const void*, GfxDrawContext) {}, nullptr, source.get(), v->info, context);
}

void prepassCommon(ListDraw& d, const GfxDrawListView* v, ID3D11DeviceContext* context, uint8_t velocityOutput,
                   uint8_t velocityStateMode) {
  d.zprepassSuite = true;
  runList(d, context, R_DrawListSceneTarget(v, d.listId), -1, 0, true, nullptr, velocityOutput, velocityStateMode);
}

}  // namespace

const char* R_DrawListMarker(int32_t listId) {
  return listId >= 0 && listId < R_DRAWLIST_COUNT ? markers().names[listId] : "other";
}

GfxListDrawSettings R_LastListDrawSettings() { return t_last; }
uint32_t R_GetDrawListsRecorded() { return g_recorded.load(); }
uint32_t R_GetDrawListsExecuted() { return g_executed.load(); }

uint32_t R_DrawListSceneTarget(const GfxDrawListView* v, int32_t id) {
  const bool beforeComposite = (id >= R_DRAWLIST_OPAQUE && id <= R_DRAWLIST_DECAL) || id == R_DRAWLIST_DEPTH_HACK ||
                               id == R_DRAWLIST_DEPTH_HACK_SSS || id == R_DRAWLIST_GLASS_OPAQUE ||
                               (id >= R_DRAWLIST_OPAQUE_PREPASS && id < R_DRAWLIST_COUNT);
  if (!beforeComposite) return v->sceneTarget;
  const uint32_t first = v->firstSceneTarget;
  return first == R_RENDERTARGET_SCENE || first == R_RENDERTARGET_SCENE_PINGPONG ? first : v->sceneTarget;
}

void R_DrawListViewOf(const GfxViewInfo* info, GfxDrawListView* out) {
  *out = GfxDrawListView{};
  out->info = info;
  out->sceneTarget = R_RENDERTARGET_SCENE;
  out->firstSceneTarget = R_RENDERTARGET_SCENE;
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &w, &h);
  const int16_t rect[4] = {0, 0, int16_t(w), int16_t(h)};
  std::memcpy(out->viewport, rect, sizeof(rect));
  std::memcpy(out->scissor, rect, sizeof(rect));
  // Only what the view's set-up wrote before its lists were queued: a
  // worker reads it while the front end goes on with the view.
  if (!info) return;
  out->flags = info->viewFlags;
  // The target the front end chose as it set the view up: the render
  // thread takes the same one.
  const uint32_t first = R_ViewSetupFirstSceneTarget(info);
  if (first != R_RENDERTARGET_NONE) out->firstSceneTarget = first;
}

// ---- the join ---------------------------------------------------------------

void R_WaitDrawListRecording(GfxBackEndData* frame, int32_t listId) {
  if (!frame || listId < 0 || listId >= R_DRAW_LIST_SLOT_COUNT) return;
  t_waitPending = &frame->drawListSlots[listId].pending;
  R_ProcessWorkerCmdsUntil(pendingDropped, 1);
  t_waitPending = nullptr;
}

bool R_DrawDrawList(GfxBackEndData* frame, int32_t listId) {
  if (!frame || listId < 0 || listId >= R_DRAW_LIST_SLOT_COUNT) return true;
  if (std::atomic_ref<uint32_t>(frame->drawListRecorded[listId]).load(std::memory_order_acquire) == 0) return true;
  GfxDrawListSlot* slot = &frame->drawListSlots[listId];
  R_WaitDrawListRecording(frame, listId);
  R_ExecuteRecordedDrawList(listId, slot, R_DrawListName(listId));
  return false;
}

void R_ExecuteRecordedDrawList(int32_t listId, GfxDrawListSlot* slot, const char* name) {
  (void)listId;
  (void)name;
  if (!slot || !slot->commandList) return;
  R_LockGfxContext();
  if (ID3D11DeviceContext* immediate = R_GetCreatedContext()) {
    immediate->ExecuteCommandList(slot->commandList, 0);
    if (dvarOn(rdv.r_flushAfterExecute)) immediate->Flush();
    // Executing a list without restoring leaves the immediate context in its
    // default state: the shared record that mirrors it must say so, or the
    // next pass takes its old target for still bound.
    R_ForgetImmediateDeviceState();
  }
  slot->commandList->Release();
  slot->commandList = nullptr;
  R_UnlockGfxContext();
  g_executed.fetch_add(1, std::memory_order_relaxed);
}

void R_DrawViewList(const GfxDrawListView* view, GfxBackEndData* frame, int32_t listId) {
  R_TraceScenePass(R_DrawListMarker(listId));
  if (R_DrawDrawList(frame, listId)) R_DrawListWithRoutine(view, listId, R_GetCreatedContext(), false);
}

void R_DrawLightmapPrepassLists(const GfxDrawListView* v, GfxBackEndData* frame) {
  const int32_t count = (v->flags & R_SCENE_VIEW_ALL_LIGHTMAP_PREPASS) ? 12 : 1;
  for (int32_t i = 0; i < count; ++i) R_DrawViewList(v, frame, R_DRAWLIST_LIGHTMAP_PREPASS_FIRST + i);
}

void R_DrawOpaquePrepassLists(const GfxDrawListView* v, GfxBackEndData* frame) {
  R_DrawViewList(v, frame, R_DRAWLIST_OPAQUE_PREPASS);
  R_DrawLightmapPrepassLists(v, frame);
  R_DrawViewList(v, frame, R_DRAWLIST_OPAQUE1_PREPASS);
  if (!(v->flags & R_SCENE_VIEW_NO_SSS)) R_DrawViewList(v, frame, R_DRAWLIST_SSS_PREPASS);
}

void R_DrawLitTablePrepassList(const GfxDrawListView* v, GfxBackEndData* frame, int32_t index) {
  if (index < 0 || index > 1) return;
  R_DrawViewList(v, frame, R_LIT_TABLE_LISTS[index] + R_DRAWLIST_PREPASS_OFFSET);
}

void R_DrawPrepassLists(const GfxDrawListView* v, GfxBackEndData* frame) {
  R_DrawViewList(v, frame, R_DRAWLIST_DEPTH_HACK);
  if (!(v->flags & R_SCENE_VIEW_NO_SSS)) R_DrawViewList(v, frame, R_DRAWLIST_DEPTH_HACK_SSS);
  R_DrawOpaquePrepassLists(v, frame);
  R_DrawLitTablePrepassList(v, frame, 0);
  R_DrawLitTablePrepassList(v, frame, 1);
}

void R_DrawLightmapLists(const GfxDrawListView* v, GfxBackEndData* frame) {
  for (int32_t id = R_DRAWLIST_LIGHTMAP_FIRST; id <= R_DRAWLIST_LIGHTMAP_LAST; ++id) R_DrawViewList(v, frame, id);
}

void R_DrawLitTableList(const GfxDrawListView* v, GfxBackEndData* frame, int32_t index) {
  if (index < 0 || index > 1) return;
  R_DrawViewList(v, frame, R_LIT_TABLE_LISTS[index]);
}

void R_DrawOpaqueLists(const GfxDrawListView* v, GfxBackEndData* frame) {
  R_DrawViewList(v, frame, R_DRAWLIST_OPAQUE);
  R_DrawLightmapLists(v, frame);
  R_DrawViewList(v, frame, R_DRAWLIST_OPAQUE1);
  if (!(v->flags & R_SCENE_VIEW_NO_SSS)) R_DrawViewList(v, frame, R_DRAWLIST_SSS);
  R_DrawViewList(v, frame, R_DRAWLIST_GLASS_OPAQUE);
  R_DrawLitTableList(v, frame, 0);
  if (v->hudOutline) R_DrawViewList(v, frame, R_DRAWLIST_HUD_OUTLINE);
}

// ---- the list routines ------------------------------------------------------

void R_DrawOpaquePrepassList(const GfxDrawListView* v, int32_t listId, ID3D11DeviceContext* context, int32_t index) {
  (void)index;
  if (v->flags & R_SCENE_VIEW_NO_PREPASS) return;
  ListDraw d = makeDraw(v, listId, R_RENDERTARGET_SET_NONE, R_DrawListSceneTarget(v, listId));
  d.prepassMode = (v->flags & R_SCENE_VIEW_MODEL_AO) ? 3 : 0;
  prepassCommon(d, v, context, v->velocityPrepassMode == 1 ? 1 : 0, v->velocityPrepassMode > 0 ? 2 : 0);
}

void R_DrawLightmapPrepassList(const GfxDrawListView* v, int32_t listId, ID3D11DeviceContext* context,
                               int32_t index) {
  (void)index;
  if (v->flags & R_SCENE_VIEW_NO_LIGHTMAP_PREPASS) return;
  ListDraw d = makeDraw(v, listId, R_RENDERTARGET_SET_NONE, R_DrawListSceneTarget(v, listId));
  d.prepassMode = 0;
  prepassCommon(d, v, context, 0, 0);
}

void R_DrawLitPrepassList(const GfxDrawListView* v, int32_t listId, ID3D11DeviceContext* context, int32_t index) {
  if (v->flags & R_SCENE_VIEW_NO_PREPASS) return;
  const uint8_t velocity = index != 0 && v->velocityPrepassMode == 1 ? 1 : 0;
  ListDraw d = makeDraw(v, listId, R_RENDERTARGET_SET_NONE, R_DrawListSceneTarget(v, listId));
  d.prepassMode = (v->flags & R_SCENE_VIEW_MODEL_AO) && index == 1 ? 3 : 0;
  d.depthSorted = dvarOn(rdv.r_depthSortEnable);
  prepassCommon(d, v, context, velocity, velocity ? 2 : 0);
}

void R_DrawListWithRoutine(const GfxDrawListView* v, int32_t id, ID3D11DeviceContext* context, bool recorded) {
  t_last = GfxListDrawSettings{};
  t_last.listId = id;
  if (!v || id < 0 || id >= R_DRAWLIST_POST_MOTIONBLUR_PREPASS) return;
  if (id == R_DRAWLIST_OPAQUE_PREPASS || id == R_DRAWLIST_OPAQUE1_PREPASS || id == R_DRAWLIST_SSS_PREPASS) {
    R_DrawOpaquePrepassList(v, id, context, id - R_DRAWLIST_PREPASS_OFFSET);
  } else if (id >= R_DRAWLIST_LIGHTMAP_PREPASS_FIRST && id <= R_DRAWLIST_LIGHTMAP_PREPASS_LAST) {
    // The render thread draws these like the opaque prepass; a worker's
    // recording takes the lightmap prepass routine.
    if (recorded)
      R_DrawLightmapPrepassList(v, id, context, id - R_DRAWLIST_PREPASS_OFFSET);
    else
      R_DrawOpaquePrepassList(v, id, context, id - R_DRAWLIST_PREPASS_OFFSET);
  } else if (id == R_DRAWLIST_DECAL_PREPASS || id == R_DRAWLIST_TRANS_PREPASS) {
    R_DrawLitPrepassList(v, id, context, id == R_DRAWLIST_DECAL_PREPASS ? 0 : 1);
  } else if (id >= R_DRAWLIST_SHADOW_MAP_0 && id < R_DRAWLIST_SHADOW_MAP_0 + 3) {
    drawSunShadowPartition(v, id, context, false);
  } else if (id >= R_DRAWLIST_TRANS_SHADOW_MAP_0 && id < R_DRAWLIST_TRANS_SHADOW_MAP_0 + 3) {
    drawSunShadowPartition(v, id, context, true);
  } else if (id >= R_DRAWLIST_SUN_CACHED_FIRST && id <= R_DRAWLIST_SUN_CACHED_LAST) {
    drawSunCacheCell(v, id, context);
  } else if (id >= R_DRAWLIST_SPOT_SHADOW_0 && id < R_DRAWLIST_SUN_CACHED_FIRST) {
    // Spot shadows are the shadow-map passes' own drawing.
  } else {
    drawCameraList(v, id, context);
  }
}

// ---- worker recording -------------------------------------------------------

void R_RecordDrawList(const GfxDrawListCmd* cmd) {
  if (!cmd || !cmd->frame || cmd->pass < 0 || cmd->pass >= R_DRAW_LIST_SLOT_COUNT) return;
  GfxBackEndData* frame = cmd->frame;
  const int32_t id = cmd->pass;
  GfxDrawListSlot* slot = &frame->drawListSlots[id];
  R_AcquireDeferredContext(slot);
  // The view: the list's header names it; the shadow passes carry the view
  // itself.
  const GfxViewInfo* info = nullptr;
  if (cmd->list) {
    if ((id >= 0 && id < R_VIEW_DRAW_LISTS) || (id >= R_DRAWLIST_OPAQUE_PREPASS && id < R_DRAWLIST_COUNT))
      info = static_cast<const GfxDrawList*>(cmd->list)->header.viewInfo;
    else
      info = static_cast<const GfxViewInfo*>(cmd->list);
  }
  GfxDrawListView view;
  R_DrawListViewOf(info, &view);
  if (cmd->list && ((id >= 0 && id < R_VIEW_DRAW_LISTS) || (id >= R_DRAWLIST_OPAQUE_PREPASS && id < R_DRAWLIST_COUNT)))
    view.list = static_cast<const GfxDrawList*>(cmd->list);
  if (id < R_DRAWLIST_POST_MOTIONBLUR_PREPASS) R_DrawListWithRoutine(&view, id, slot->context, true);
  R_FinishDeferredContext(slot);
  // A finished command list no longer needs its context: the context goes
  // back at once, so a recording never waits for the render thread to
  // reach an earlier list in pass order.
  R_ReleaseDeferredContextClaim(slot->poolIndex);
  g_recorded.fetch_add(1, std::memory_order_relaxed);
  // Written after the command list: the render thread reads a complete
  // slot once it sees 0.
  slot->pending.store(0, std::memory_order_release);
}
