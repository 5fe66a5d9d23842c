// Draw-list submission: the view's scene surface lists become the backend's
// draw lists, stage by stage, each followed by the "draw" passes that may be
// recorded on workers while the next stage runs.
//
// The stage jobs of a view never overlap (each queues the next), so the
// frame pool count and the list records are only written by one thread at
// a time; the "draw" jobs only read them.
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_markmesh.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_frame_lighting.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_glass.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_sun_shadow.h"
#include "renderer/front/r_sun_vis.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// The surfaces are handed out front to back: `count` is both the number used and the place of the
// next free one. Draw lists keep raw pointers into `surfs`, so an entry once handed out must stay
// where it is until the pool's reset.
struct FramePool {
  DrawSurf surfs[R_FRAME_DRAWSURF_POOL];
  uint32_t count;
};
// Two pools alternate with the low bit of the frame record's index, so resetting and filling one
// frame's pool leaves the lists of the frame with the other parity intact.
FramePool g_pools[2];

// Static world, added lights and glass; the three model sets belong to the
// model-surface passes.
uint32_t g_lightUsage[3][R_LIGHT_USAGE_WORDS];

constexpr int32_t MAX_SHADOWED_SPOTS = 4;
struct ShadowedSpots {
  int32_t lights[MAX_SHADOWED_SPOTS];
  std::atomic<int32_t> count{0};
};
ShadowedSpots g_spots;

// Stored with release and loaded with acquire, so whatever the setter prepared for the callback is
// visible to the thread that calls it. Null means no trace.
std::atomic<void (*)(int32_t)> g_initTrace{nullptr};

// List 23's glass streams of each of the frame's views.
GlassSurf g_glassStreams[R_MAX_FRAME_VIEWS][2][R_GLASS_SURF_LIMIT];

// Moves a code-mesh buffer's surfaces into the room the frame's earlier
// views left of its view-list space.
void moveCodeMeshSurfs(GfxDrawList* list, int32_t buffer) {
  // The order matters: the sort gets the room by pointer and settles its count, and the claim that
  // follows takes just that many surfaces. Claiming earlier would use a count the sort has not
  // settled yet.
  GfxCodeMeshList room = R_TakeCodeMeshListSpace(buffer);
  R_SortCodeMeshSurfs(&room, buffer);
  R_UseCodeMeshListSpace(buffer, room.count);
  list->codeMeshSurfs = room.surfs;
  list->codeMeshCount = room.count;
}

DvarKeptLookup s_smpBackend{"r_smp_backend"};
DvarKeptLookup s_spotLightShadows{"r_spotLightShadows"};
DvarKeptLookup s_sunShadowWorker{"r_sunshadowmap_cmdbuf_worker"};
DvarKeptLookup s_distortion{"r_distortion"};
DvarKeptLookup s_distortionForceOff{"r_distortion_script_force_off"};

// Index 5 gives pool 1, index 6 pool 0. Without a frame record it falls back to pool 0, so callers
// need no null check.
FramePool& currentPool() {
  const GfxBackEndData* frame = R_GetFrameData();
  return g_pools[frame ? frame->recordIndex & 1 : 0];
}

// `bit` is a position, not a mask: 5 tests the value 0x20.
bool viewFlag(const GfxViewInfo* v, int32_t bit) { return (v->viewFlags >> bit) & 1; }

uint32_t litTechnique(const GfxViewInfo* v) {
  return v->setup.noDynamicLights ? TECHNIQUE_LIST_NO_DLIGHTS : TECHNIQUE_LIST_LIT;
}

// Overwrites the index and the flag along with the rest. A caller that wants to keep one of them
// passes the header's present value back in; the others force 0, 1 or -1. The list's surfaces and
// streams are left alone, so this may come before or after they are filled.
void setHeader(GfxViewInfo* v, GfxDrawList* list, uint32_t technique, uint32_t flag, int32_t index) {
  GfxDrawListHeader& h = list->header;
  h.technique = technique;
  h.viewInfo = v;
  std::memcpy(h.origin, v->viewParms.origin, sizeof(h.origin));
  h.one = 1;
  h.flag = flag;
  h.index = index;
}

// Drops the surfaces, code meshes, glass streams and stream capacities as well as the header, so
// anything a later stage needs in the list must be set after this.
void clearList(GfxDrawList* list) {
  *list = GfxDrawList{};
  list->header.index = 0;
  list->initialised = 1;
}

// The list a pass draws, for the "draw" job's record.
const void* passList(GfxViewInfo* v, int32_t pass) {
  // The pre-pass range maps back onto lists 0 to 16: base + 1 draws list 1, the same list the
  // later main pass 1 draws. Passes outside these ranges, such as the sun shadow's, get the view
  // itself, so the pointer's type depends on the pass number.
  if (pass == R_PASS_POST_OPAQUE) return &v->drawLists.postOpaque;
  if (pass >= 0 && pass < R_VIEW_DRAW_LISTS) return &v->drawLists.lists[pass];
  if (pass >= R_PASS_PREPASS_BASE && pass <= R_PASS_PREPASS_BASE + 16)
    return &v->drawLists.lists[pass - R_PASS_PREPASS_BASE];
  return v;
}

// The backend keeps an earlier frame while it may still present it again;
// a worker that records for that frame lets it go.
void releaseHeldFrame(GfxBackEndData* frame) {
  // Tested twice on purpose. The first test avoids taking the flag when there is nothing to
  // release; the second, made while holding it, catches another thread having released the frame
  // in between.
  auto mayRelease = [frame] {
    return R_GetBackendHeldFrame() == frame && !R_IsBackendImageUpdateInProgress() && !R_IsCinematicPlaybackBusy();
  };
  if (!mayRelease()) return;
  std::atomic<uint32_t>& flag = *R_GetBackendHandOffFlag();
  uint32_t expected = 0;
  while (!flag.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    // A failed exchange writes the value it saw into `expected`. Without this reset the next try
    // would compare against 1 and succeed while another thread still holds the flag.
    expected = 0;
    std::this_thread::yield();
  }
  if (mayRelease()) R_ReleaseBackendHeldFrame(frame);
  flag.store(0, std::memory_order_release);
}

bool sceneListEmpty(int32_t list) { return R_GetSceneSurfaceListCount(list) == 0; }

}  // namespace

// ---- lists and passes ------------------------------------------------------

void R_InitViewDrawLists(GfxViewInfo* viewInfo) {
  if (!viewInfo) return;
  // View 0 must be initialised before the frame's other views copy anything: the reset hands the
  // whole pool out again and would let new surfaces overwrite theirs.
  if (viewInfo->viewIndex == 0) R_ResetFrameDrawSurfPool();
  // The backend finds the frame's views through the frame record.
  if (viewInfo->frame && viewInfo->viewIndex >= 0 && viewInfo->viewIndex < R_MAX_FRAME_VIEWS)
    viewInfo->frame->views[viewInfo->viewIndex] = viewInfo;
  auto trace = g_initTrace.load(std::memory_order_acquire);
  for (int32_t list : R_INIT_DRAW_LIST_ORDER) {
    clearList(&viewInfo->drawLists.lists[list]);
    if (trace) trace(list);
  }
  GfxPostOpaqueList& post = viewInfo->drawLists.postOpaque;
  post = GfxPostOpaqueList{};
  // -1 stands for no spot light. The post-opaque submission stores a light here only when one was
  // selected, so without this the index of an earlier use would remain.
  post.spotPrimaryLight = -1;
  viewInfo->drawLists.selectedSpotLight = -1;
  viewInfo->drawLists.selectedSpotLightSet = -1;
  // Copied rather than read from the setup later, because the emissive stage turns the outline and
  // the depth-hack blur off again when their scene lists turn out empty.
  viewInfo->drawLists.hudOutlineEnabled = viewInfo->setup.hudOutline.enabled;
  viewInfo->drawLists.depthHackDof = viewInfo->setup.dof.depthHackActive;
  viewInfo->drawLists.cachedSunShadows = viewInfo->setup.cachedSunShadow;
  R_SetupSunShadowLists(viewInfo, R_GetSunShadowPartitionCount(viewInfo->viewIndex));
}

void R_QueueDrawPass(GfxViewInfo* viewInfo, int32_t pass) {
  if (!viewInfo || pass < 0 || pass >= R_DRAW_LIST_SLOT_COUNT) return;
  // Passes are queued only when the dvar and the view's flag both allow workers. Otherwise this
  // returns before touching the frame, so the pass is neither marked as recorded nor pending.
  if (!Dvar_GetKeptBool(&s_smpBackend, true) || !(viewInfo->viewFlags & GFX_VIEW_LISTS_ON_WORKERS)) return;
  GfxBackEndData* frame = viewInfo->frame;
  if (!frame) return;
  releaseHeldFrame(frame);
  // Both marks are set before the command is added, since a worker may start on it at once.
  // Setting `pending` afterwards could overwrite the job's own completion and leave a waiter
  // stuck.
  std::atomic_ref<uint32_t>(frame->drawListRecorded[pass]).store(1, std::memory_order_relaxed);
  frame->drawListSlots[pass].pending.store(1, std::memory_order_release);
  // The counter goes on rising past the capacity. A pass beyond it is still sent to the workers
  // but is missing from `queuedPasses`, so the count has to be clamped before it is used as that
  // array's length.
  const int32_t at = std::atomic_ref<int32_t>(frame->queuedPassCount).fetch_add(1);
  if (at < R_MAX_FRAME_QUEUED_PASSES) frame->queuedPasses[at] = pass;
  GfxDrawListCmd cmd{frame, pass, &frame->drawListSlots[pass].pending, passList(viewInfo, pass)};
  R_AddWorkerCmd(WRKCMD_DRAW, &cmd);
}

void R_CopySceneListToDrawList(GfxDrawList* list, int32_t sceneList) {
  FramePool& pool = currentPool();
  const uint32_t n = R_GetSceneSurfaceListCount(sceneList);
  // Set before the early returns, so an empty or rejected list still has a valid pointer with a
  // count of 0.
  list->surfs = pool.surfs + pool.count;
  list->surfCount = 0;
  if (n == 0) return;
  // Comparing with the room left cannot wrap, because `count` never exceeds the pool size. A list
  // that does not fit is dropped whole: with 10 places left, a list of 11 draws nothing, while a
  // later one of 10 still fits.
  if (n > R_FRAME_DRAWSURF_POOL - pool.count) {
    R_WarnOncePerFrame(R_WARN_MAX_DRAWSURFS);
    return;
  }
  std::memcpy(pool.surfs + pool.count, R_GetSceneSurfaceList(sceneList), n * sizeof(DrawSurf));
  pool.count += n;
  list->surfCount = n;
}

// ---- the view's visibility jobs ---------------------------------------------

namespace {
// Records whose layout belongs to the effects' glass and marks: the jobs
// read what they need themselves.
template <int32_t TYPE>
void queueZeroRecord() {
  // The queue is given a type and a pointer but no size, so the buffer is as large as the largest
  // record and can stand in for a record of any type.
  alignas(8) unsigned char record[R_WORKER_CMD_LARGEST_RECORD] = {};
  R_AddWorkerCmd(TYPE, record);
}
}  // namespace

void R_SetupCameraVisibility(GfxViewInfo* viewInfo, const GfxSceneDef*, const GfxViewParms* cullParms,
                             bool sunShadowsActive) {
  // The frame's first view starts the world's per-frame state: the run
  // pools, the depth-sort copies, the surface bits and lights in view.
  if (viewInfo->viewIndex == 0) {
    R_ResetWorldRunPool();
    // The lit lists of the frame select their techniques from it: built
    // before any of them is queued for recording.
    R_BuildFrameLighting(viewInfo->frame);
    // The subdivision passes of the frame take the camera's view.
    if (GfxBackEndData* frame = viewInfo->frame) {
      GfxSubdivFrameView& sv = frame->subdivView;
      std::memcpy(sv.viewProjection, viewInfo->viewParms.viewProjectionMatrix, sizeof(sv.viewProjection));
      std::memcpy(sv.origin, viewInfo->viewParms.origin, sizeof(sv.origin));
      R_GetSkinningOffset(sv.skinnedOffset);
    }
    R_BeginDepthSortFrame();
    R_ClearPrimaryLightsInView();
    R_ResetSunShadowLists();
  }
  R_PrepareNewSceneDObjs();
  R_ClearSurfaceVisBits();
  R_ClearWorldViewLists(viewInfo->viewIndex);
  R_SetupViewFrustum(cullParms, viewInfo->viewIndex);
  R_SetupViewPlanes(cullParms);
  // The frame's added lights the view cannot see, and its light list
  // behind the world's static lights.
  R_BeginViewLights(viewInfo->viewIndex, R_GetWorldPrimaryLightCount());
  // The outside flags exist once per frame, not per view. They are redone here for this view and
  // must be used, as the append of its spot lights does, before the next view's culling overwrites
  // them. The planes set up above must already be this view's.
  R_CullOmniLightsForView(viewInfo->viewIndex);
  R_CullSpotLightsForView(viewInfo->viewIndex);
  R_ComputeWorldVisibility(cullParms, viewInfo->viewIndex, viewInfo->localClientNum);
  queueZeroRecord<WRKCMD_GLASS_LIGHT>();
  // The sun's partitions, when the camera sees a cell the sun lights.
  const GfxWorldFront* w = R_GetWorld();
  const bool worldSun = w && w->primaryLights && w->sunLightCount >= 1;
  // The needed test runs after the world visibility because it asks what this view sees. With sun
  // shadows inactive it is not called at all.
  const bool sunNeeded = sunShadowsActive && R_IsSunShadowNeeded(0, worldSun, viewInfo->viewIndex);
  R_ClearSunShadowPartitions(viewInfo->viewIndex);
  // Without a needed sun the frame still gets a unit vector, straight up, instead of whatever the
  // record held before.
  if (!sunNeeded && viewInfo->frame) {
    viewInfo->frame->sunDirection[0] = 0.0f;
    viewInfo->frame->sunDirection[1] = 0.0f;
    viewInfo->frame->sunDirection[2] = 1.0f;
  }
  // The cell jobs are queued only when the partitions were really set up. Publishing follows in
  // either case, so a view without a sun publishes the partitions cleared above rather than old
  // ones.
  if (sunNeeded && R_SetupSunShadowPartitions(viewInfo)) R_QueueSunPartitionCells(viewInfo->viewIndex);
  R_PublishSunShadowCascades(viewInfo->viewIndex);
}

void R_SelectShadowedSpotLights(GfxViewInfo* viewInfo) {
  R_ClearShadowedSpotLights();
  // `selectedSpotLightSet` is left as it is, so it means something only while `selectedSpotLight`
  // is 0 or more; the post-opaque submission checks that first.
  viewInfo->drawLists.selectedSpotLight = -1;
  R_AppendVisibleSpotLights(viewInfo->viewIndex);
}

void R_QueueStaticModelAndGlass(GfxViewInfo* viewInfo) {
  // The cell marks and the view's spot lights have to be settled before the static-model command
  // is added, as its job may begin immediately.
  R_ClearCellMarks();
  R_SelectShadowedSpotLights(viewInfo);
  // The record is a single 64-bit word holding the view's address, so the view must outlive the
  // job.
  uint64_t word = reinterpret_cast<uintptr_t>(viewInfo);
  R_AddWorkerCmd(WRKCMD_ADD_STATICMODEL, &word);
  queueZeroRecord<WRKCMD_GLASS_VERTS>();
}

// The impact marks' model pass takes the scene's static-model visibility
// (none is kept for it yet) and the marks' own settings of this frame.
void R_QueueDynMarkVerts(int32_t localClientNum) {
  // Without a hook the command is queued all the same, with its record zeroed.
  GfxDynMarkVertsCmd cmd{};
  if (RSetupMarksDrawContextFn setup = R_GetMarksDrawContextHook()) setup(localClientNum, &cmd);
  R_AddWorkerCmd(WRKCMD_DYN_MARK_VERTS, &cmd);
}

void R_AddFixedWorldSurfaces(GfxViewInfo* viewInfo) {
  GfxPostOpaqueList& post = viewInfo->drawLists.postOpaque;
  // Cleared before the early return, so a view without a world or lists does not draw the runs of
  // an earlier use.
  post.worldRuns = nullptr;
  post.worldRunCount = 0;
  const GfxWorldFront* w = R_GetWorld();
  GfxWorldViewLists* lists = R_GetWorldViewLists(viewInfo->viewIndex);
  if (!w || !lists) return;
  WorldSurfRunList* out = &lists->lists[R_LIST_R5][0];
  *out = WorldSurfRunList{};
  R_AddWorldSurfacesInOrder(w->rangeFirst[WORLD_RANGE_R5], w->rangeEnd[WORLD_RANGE_R5],
                            {static_cast<int32_t>(R_POST_OPAQUE_LIST_CAPACITY), out});
  // The post-opaque list points at the view's own run list rather than copying it, so that list
  // must not be cleared or refilled until the pass has been recorded.
  post.worldRuns = out;
  post.worldRunCount = out->wordCount;
}

// ---- stage 1 ---------------------------------------------------------------

void R_SubmitLitLists(GfxViewInfo* v) {
  GfxDrawList* lists = v->drawLists.lists;
  const uint32_t t = litTechnique(v);
  // Bit 0 set switches the pre-passes off; the main passes are queued regardless of it.
  const bool prepass = !viewFlag(v, 0);
  // Header and surfaces come before the queue call, because the job may read the list straight
  // away. Lists that are only copied in this stage have their main passes queued by the emissive
  // stage.
  setHeader(v, &lists[18], t, 0, lists[18].header.index);
  R_CopySceneListToDrawList(&lists[18], 6);
  R_QueueDrawPass(v, 18);
  if (!viewFlag(v, 5)) {
    setHeader(v, &lists[19], t, 0, lists[19].header.index);
    R_CopySceneListToDrawList(&lists[19], 7);
    R_QueueDrawPass(v, 19);
  }
  setHeader(v, &lists[0], t, 0, -1);
  if (prepass) R_QueueDrawPass(v, 67);
  setHeader(v, &lists[1], t, 1, lists[1].header.index);
  const bool balanced = viewFlag(v, 4);
  // Kept in the view so that the emissive stage queues the same number of opaque passes as this
  // one prepared lists for, without testing the flag again.
  v->drawLists.balanced = balanced ? 1 : 0;
  for (int32_t i = 2; i <= 12; ++i) {
    if (balanced) {
      // When balancing, lists 2 to 12 start as full copies of list 1, which the balancing then
      // divides among all twelve. Otherwise they are emptied and share just its header, and list 1
      // alone carries the surfaces.
      lists[i] = lists[1];
    } else {
      clearList(&lists[i]);
      lists[i].header = lists[1].header;
    }
  }
  // Must follow the copies and precede the queue calls below: a worker recording list 1 while it
  // is being divided would read it half changed.
  if (balanced) R_BalanceOpaqueLists(&lists[1], 12);
  // Bit 1 set skips the opaque pre-pass. Otherwise there is one pass per list in use: 68 to 79 for
  // lists 1 to 12 when balanced, or 68 alone for list 1.
  if (!viewFlag(v, 1)) {
    if (balanced)
      for (int32_t pass = 68; pass <= 79; ++pass) R_QueueDrawPass(v, pass);
    else
      R_QueueDrawPass(v, 68);
  }
  setHeader(v, &lists[13], t, 0, -1);
  R_CopySceneListToDrawList(&lists[13], 0);
  if (prepass) R_QueueDrawPass(v, 80);
  if (!viewFlag(v, 5)) {
    setHeader(v, &lists[14], t, 0, -1);
    R_CopySceneListToDrawList(&lists[14], 1);
    if (prepass) R_QueueDrawPass(v, 81);
  }
  setHeader(v, &lists[24], TECHNIQUE_LIST_LIT, 0, -1);
  R_CopySceneListToDrawList(&lists[24], 18);
  // Lists 20 and 21 take the technique without dynamic lights whatever the view's setup says,
  // unlike the lists above that use `t`.
  setHeader(v, &lists[20], TECHNIQUE_LIST_NO_DLIGHTS, 0, -1);
  R_CopySceneListToDrawList(&lists[20], 8);
  setHeader(v, &lists[21], TECHNIQUE_LIST_NO_DLIGHTS, 1, -1);
  R_CopySceneListToDrawList(&lists[21], 9);
}

// ---- stage 2 ---------------------------------------------------------------

void R_SubmitEmissiveLists(GfxViewInfo* v) {
  GfxDrawList* lists = v->drawLists.lists;
  // The additional streams of the emissive lists: code meshes and effects.
  lists[15].streamCapacity[0] = 6144;
  lists[16].streamCapacity[0] = 6144;
  // The glass copies below take these capacities as their limits, so they must be set first.
  lists[23].streamCapacity[0] = 768;
  lists[23].streamCapacity[1] = 768;
  moveCodeMeshSurfs(&lists[16], R_CODE_MESH_TRANSLUCENT);
  // The glass pass of the view has published its lists once its job ran.
  R_WaitWorkerCmdQueue(WRKCMD_GLASS_VERTS);
  // A view index out of range is clamped and shares the streams of the nearest valid view: -1 uses
  // those of view 0.
  GlassSurf(*glass)[R_GLASS_SURF_LIMIT] = g_glassStreams[std::clamp(v->viewIndex, 0, R_MAX_FRAME_VIEWS - 1)];
  lists[23].glassSurfs[0] = glass[0];
  lists[23].glassCount[0] = R_CopyGlassSurfacesByMaterial(glass[0], lists[23].streamCapacity[0]);
  lists[23].glassSurfs[1] = glass[1];
  lists[23].glassCount[1] = R_CopyGlassSurfaces(glass[1], lists[23].streamCapacity[1]);
  setHeader(v, &lists[23], TECHNIQUE_LIST_LIT, 0, -1);
  setHeader(v, &lists[15], TECHNIQUE_LIST_LIT, 0, -1);
  setHeader(v, &lists[16], TECHNIQUE_LIST_LIT, 0, 0);
  setHeader(v, &lists[22], TECHNIQUE_LIST_MOTION_BLUR, 0, -1);
  R_CopySceneListToDrawList(&lists[22], 17);
  R_CopySceneListToDrawList(&lists[15], 2);
  R_CopySceneListToDrawList(&lists[16], 3);
  // A view may ask for the outline or the blur while its scene lists 8 and 9 hold nothing; the
  // settings are then withdrawn, before the outline pass is decided below.
  if (sceneListEmpty(8)) v->drawLists.hudOutlineEnabled = 0;
  if (sceneListEmpty(9)) v->drawLists.depthHackDof = 0;
  // These are the pre-passes of lists 15 and 16. They wait for this stage because the two lists
  // are filled only here.
  if (!viewFlag(v, 0)) {
    R_QueueDrawPass(v, 82);
    R_QueueDrawPass(v, 83);
  }
  // From here on come the main passes, including those of lists the lit stage filled. A list must
  // not be changed once its pass is queued.
  R_QueueDrawPass(v, 0);
  if (!viewFlag(v, 5)) R_QueueDrawPass(v, 14);
  if (v->drawLists.balanced)
    for (int32_t pass = 1; pass <= 12; ++pass) R_QueueDrawPass(v, pass);
  else
    R_QueueDrawPass(v, 1);
  for (int32_t pass : {13, 23, 15, 16}) R_QueueDrawPass(v, pass);
  if (!sceneListEmpty(18)) R_QueueDrawPass(v, 24);
  // Pass 20 depends on the setting as well as on its scene list, through the flag lowered above;
  // pass 21 looks at scene list 9 alone.
  if (v->drawLists.hudOutlineEnabled) R_QueueDrawPass(v, 20);
  if (!sceneListEmpty(9)) R_QueueDrawPass(v, 21);
  if (v->setup.velocityNeeded) R_QueueDrawPass(v, 22);
}

// ---- stage 3 ---------------------------------------------------------------

void R_SetupCodeMeshLists(GfxViewInfo* v) {
  GfxPostOpaqueList& post = v->drawLists.postOpaque;
  // Has to run before the post-opaque pass is queued, as the job reads the code meshes from this
  // list.
  moveCodeMeshSurfs(&post.list, R_CODE_MESH_EMISSIVE);
  post.decalCapacity = 256;
  post.cloudCapacity = 64;
  R_SortFrameParticleClouds(&post.clouds);
}

uint32_t R_ChoosePostOpaqueTechnique(const GfxViewInfo* v, int32_t lightSet, uint32_t requested) {
  // Comes first so that it overrides even an explicit request. Any other technique than the plain
  // post-opaque one is then returned unchanged.
  if (v->setup.noDynamicLights) return TECHNIQUE_LIST_NO_DLIGHTS;
  if (requested != TECHNIQUE_POST_OPAQUE) return requested;
  const bool alt = v->setup.altTechnique != 0;
  // The spot variant needs sun shadows, a selected light, the dvar and the light set's bit in the
  // frame's table. Set 70 is bit 6 of word 2; the limit of 256 keeps the word index at 7 or below.
  // A set of -1 fails the range test before the shift.
  if (v->setup.sunShadowsActive && v->drawLists.selectedSpotLight >= 0 &&
      Dvar_GetKeptBool(&s_spotLightShadows, true) && lightSet >= 0 && lightSet < 256 && v->frame &&
      ((v->frame->shadowCastingLights[lightSet / 32] >> (lightSet % 32)) & 1))
    return alt ? TECHNIQUE_POST_OPAQUE_SPOT_ALT : TECHNIQUE_POST_OPAQUE_SPOT;
  return alt ? TECHNIQUE_POST_OPAQUE_ALT : TECHNIQUE_POST_OPAQUE;
}

void R_SubmitPostOpaqueLists(GfxViewInfo* v) {
  GfxPostOpaqueList& post = v->drawLists.postOpaque;
  const bool spot = v->drawLists.selectedSpotLight >= 0;
  const uint32_t t =
      R_ChoosePostOpaqueTechnique(v, spot ? v->drawLists.selectedSpotLightSet : -1, TECHNIQUE_POST_OPAQUE);
  setHeader(v, &post.list, t, 1, post.list.header.index);
  // Without a selected light the field keeps the -1 given at initialisation.
  if (spot) post.spotPrimaryLight = v->drawLists.selectedSpotLight;
  R_CopySceneListToDrawList(&post.list, 4);
  R_QueueDrawPass(v, R_PASS_POST_OPAQUE);
  const bool distortion = Dvar_GetKeptBool(&s_distortion, true) && !Dvar_GetKeptBool(&s_distortionForceOff, false);
  post.special = distortion && !sceneListEmpty(18) ? 1 : 0;
}

void R_SubmitPostEffectList(GfxViewInfo* v) {
  GfxDrawList& list = v->drawLists.lists[17];
  // The flag already in the header is passed back in and so survives, while the index is forced to
  // -1.
  setHeader(v, &list, TECHNIQUE_LIST_LIT, list.header.flag, -1);
  R_CopySceneListToDrawList(&list, 5);
  R_QueueDrawPass(v, 17);
}

void R_QueueSunShadowPasses(GfxViewInfo* v, int32_t partitionCount, const uint32_t* tilesToUpdate) {
  if (!Dvar_GetKeptBool(&s_sunShadowWorker, true)) return;
  // Each partition queues its opening pass, then its changed tiles, then its closing pass. With
  // cached shadows and `tilesToUpdate[1]` equal to 5, partition 1 queues its tiles 0 and 2. A null
  // mask array queues no tile passes, and partitions past the fourth are ignored.
  for (int32_t k = 0; k < partitionCount && k < 4; ++k) {
    R_QueueDrawPass(v, R_PASS_SUN_SHADOW + k);
    if (v->drawLists.cachedSunShadows && tilesToUpdate)
      for (int32_t j = 0; j < R_PASS_SUN_TILES; ++j)
        if (tilesToUpdate[k] & (1u << j)) R_QueueDrawPass(v, R_PASS_SUN_TILE_BASE + R_PASS_SUN_TILES * k + j);
    R_QueueDrawPass(v, R_PASS_SUN_SHADOW_END + k);
  }
}

// ---- keys and bit sets -----------------------------------------------------

uint64_t R_StaticModelMergeKey(uint64_t k, uint32_t stream) {
  // Repacks the key so that ascending order groups by sort value (bits 48 to 63), then material
  // (34 to 46), then light field (13 to 30), then stream (7 to 12). Sort value 1, material 3,
  // light field 5 and stream 2 give 0x0001000C0000A100. The lighting byte is not carried over, so
  // keys that differ only there usually merge.
  const uint64_t lightingByte = k & 0xFF;
  const uint64_t lightField = (k >> 8) & 0x3FFFF;
  const uint64_t materialIndex = (k >> 26) & 0x1FFF;
  const uint64_t sortValue = (k >> 43) & 0xFFFF;
  uint64_t key = (uint64_t(stream) & 0x3F) << 7;
  key |= materialIndex << 34;
  key |= sortValue << 48;
  // The marker replaces the light field and sits above its highest bit, 30, so within one material
  // these surfaces sort behind all the others.
  if (lightingByte == 127 && lightField == 0xFF)
    key |= uint64_t(1) << 32;  // the heat-map marker
  else
    key |= lightField << 13;
  return key;
}

uint32_t* R_GetLightUsageBits(int32_t set) {
  switch (set) {
    case 0:
    case 1:
      return g_lightUsage[set];
    case 2:
    // Sets 2 to 4 live with the model surfaces as 0 to 2, which is why set 5 uses the third local
    // array. The merge reads the sets without a null check, so raising their number needs a new
    // case here.
    case 3:
    case 4:
      return R_GetModelLightUsedBits(set - 2);
    case 5:
      return g_lightUsage[2];
    default:
      return nullptr;
  }
}

void R_ClearLightUsageBits() {
  std::memset(g_lightUsage, 0, sizeof(g_lightUsage));
  R_ClearModelLightUsedBits();
}

namespace {
struct LastLightUsage {
  uint32_t used[R_LIGHT_USAGE_WORDS];
  uint32_t entitiesOnly[R_LIGHT_USAGE_WORDS];
};
constexpr int32_t LAST_USAGE_VIEWS = 4;
LastLightUsage g_lastUsage[LAST_USAGE_VIEWS];
}  // namespace

void R_MergeLightUsage(GfxViewInfo* v) {
  const uint32_t* sets[R_LIGHT_USAGE_SETS];
  for (int32_t i = 0; i < R_LIGHT_USAGE_SETS; ++i) sets[i] = R_GetLightUsageBits(i);
  // A light counts as used by entities only when no world set has it: world bits 0011 and model
  // bits 0110 give 0111 used and 0100 for entities only.
  for (int32_t w = 0; w < R_LIGHT_USAGE_WORDS; ++w) {
    const uint32_t world = sets[0][w] | sets[1][w];
    const uint32_t models = sets[2][w] | sets[3][w] | sets[4][w] | sets[5][w];
    v->drawLists.lightUsed[w] = world | models;
    v->drawLists.lightUsedByEntitiesOnly[w] = models & ~world;
  }
  // Views past the fourth get their own merged bits but leave nothing for a later take.
  if (v->viewIndex >= 0 && v->viewIndex < LAST_USAGE_VIEWS) {
    LastLightUsage& last = g_lastUsage[v->viewIndex];
    std::memcpy(last.used, v->drawLists.lightUsed, sizeof(last.used));
    std::memcpy(last.entitiesOnly, v->drawLists.lightUsedByEntitiesOnly, sizeof(last.entitiesOnly));
  }
}

void R_ClearLastLightUsage() { std::memset(g_lastUsage, 0, sizeof(g_lastUsage)); }

// Gives the view the bits last merged under the same index. After a clear, or before the first
// merge, these are all zero; an index out of range leaves the view's bits untouched.
void R_TakeLastLightUsage(GfxViewInfo* v) {
  if (v->viewIndex < 0 || v->viewIndex >= LAST_USAGE_VIEWS) return;
  const LastLightUsage& last = g_lastUsage[v->viewIndex];
  std::memcpy(v->drawLists.lightUsed, last.used, sizeof(last.used));
  std::memcpy(v->drawLists.lightUsedByEntitiesOnly, last.entitiesOnly, sizeof(last.entitiesOnly));
}

void R_ClearShadowedSpotLights() { g_spots.count.store(0, std::memory_order_relaxed); }
void R_AddShadowedSpotLight(int32_t primaryLight) {
  // A plain load and store rather than an atomic increment, so one thread at a time may add. A
  // fifth light is dropped without a warning, and duplicates are not looked for.
  const int32_t at = g_spots.count.load(std::memory_order_relaxed);
  if (at >= MAX_SHADOWED_SPOTS) return;
  g_spots.lights[at] = primaryLight;
  g_spots.count.store(at + 1, std::memory_order_relaxed);
}
int32_t R_GetShadowedSpotLightCount() { return g_spots.count.load(std::memory_order_relaxed); }

const DrawSurf* R_GetFrameDrawSurfPool() { return currentPool().surfs; }
uint32_t R_GetFrameDrawSurfCount() { return currentPool().count; }
void R_ResetFrameDrawSurfPool() { currentPool().count = 0; }

// Null means only that the surfaces did not fit, in which case none were copied. A count of 0
// returns a valid pointer and never reads `surfs`, which may then be null. The result holds until
// this pool is reset. The count is not atomic, so this must not run beside another writer of the
// pool.
const DrawSurf* R_AddDrawSurfsToFramePool(const DrawSurf* surfs, uint32_t count) {
  FramePool& pool = currentPool();
  if (count > R_FRAME_DRAWSURF_POOL - pool.count) {
    R_WarnOncePerFrame(R_WARN_MAX_DRAWSURFS);
    return nullptr;
  }
  DrawSurf* at = pool.surfs + pool.count;
  if (count) std::memcpy(at, surfs, count * sizeof(DrawSurf));
  pool.count += count;
  return at;
}

void R_SetDrawListInitTrace(void (*trace)(int32_t list)) { g_initTrace.store(trace, std::memory_order_release); }
