// The occlusion query's dispatch and its parts. The occlusion runtime sits
// behind our own layer; a part that cannot query (switched off, no data, a
// failure) opens its view's masks, so the culling that honours them hides
// nothing it would not hide without them.
#include "renderer/front/r_occlusion.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "renderer/back/frame/r_umbra.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"

namespace {

// Splits a view's occlusion query into screen parts, runs each as a worker job and counts them
// until the view is done. The dispatch reads the dvars, resets the view's counters, stores the
// shared settings in g_views and queues one record per part. Each part rebuilds its job from the
// record, the view parameters and those settings, runs it and adds itself to the completed count.
// Counters and settings must be stored before the first part is queued, since a part may start at
// once.
const char* const UMBRA_MODES[] = {"off", "gameplay only", "always on", nullptr};
constexpr int32_t UMBRA_OFF = 0;
constexpr int32_t UMBRA_GAMEPLAY = 1;

DvarKeptLookup s_umbra{"r_umbra"};
DvarKeptLookup s_queryParts{"r_umbraQueryParts"};
DvarKeptLookup s_useDpvsCullDist{"r_umbraUseDpvsCullDist"};
DvarKeptLookup s_exclusive{"r_umbraExclusive"};
DvarKeptLookup s_threshold{"r_umbraAccurateOcclusionThreshold"};
DvarKeptLookup s_lockPvs{"r_lockPvs"};

ROcclusionHooks g_hooks{};
const HookRecordRegistration R_OCCLUSION_HOOKS_RECORD{"ROcclusionHooks", [] { return hookRecord(&g_hooks); },
                                                      HOOK_MEMBERS(ROcclusionHooks, HOOK_NEEDED(playerViewMode))};

// One slot per view, reused by each dispatch: completed restarts at zero, while completions keeps
// growing.
struct ViewQuery {
  std::atomic<uint32_t> completed{0};
  std::atomic<uint32_t> dispatched{0};
  std::atomic<uint32_t> completions{0};
  // What the parts read of the dvars, taken by the dispatch on the main
  // thread (the dvar lookups belong to it).
  std::atomic<bool> exclusive{false};
  std::atomic<float> farDistance{R_OCCLUSION_DEFAULT_FAR};
};
ViewQuery g_views[R_OCCLUSION_VIEWS];
// Counts parts, not views: four unskipped parts on a map with occlusion data add 4.
std::atomic<uint32_t> g_queriesRun{0};

bool validView(int32_t v) { return v >= 0 && v < R_OCCLUSION_VIEWS; }

}  // namespace

// Null restores the empty hooks; the view mode then reads as 0, which never skips the query.
void R_SetOcclusionHooks(const ROcclusionHooks* hooks) { g_hooks = hooks ? *hooks : ROcclusionHooks{}; }

void R_RegisterOcclusionDvars() {
  rdv.r_umbra = Dvar_RegisterEnum("r_umbra", UMBRA_MODES, UMBRA_GAMEPLAY, DVAR_NO_CONFIG);
  rdv.r_umbraQueryParts = Dvar_RegisterVec2("r_umbraQueryParts", 4.0f, 1.0f, 0.0f, 4.0f, DVAR_NO_CONFIG);
  rdv.r_umbraUseDpvsCullDist = Dvar_RegisterBool("r_umbraUseDpvsCullDist", false, DVAR_NO_CONFIG);
}

// Reads the dvar afresh, not the copy held for the parts; the portal walk queues no static cell
// jobs while this is true.
bool R_OcclusionOwnsStaticGeometry(int32_t viewIndex) {
  return viewIndex == 0 && Dvar_GetKeptBool(&s_exclusive, false);
}

// The records carry the address of viewParams, not its contents, so it must stay alive and
// unchanged until every queued part has run. A null pointer or bad index leaves the view's last
// counts as they were.
void R_DispatchOcclusionQuery(const GfxViewParms* viewParams, int32_t viewIndex, int32_t localClientNum) {
  if (!viewParams || !validView(viewIndex)) return;
  GfxOcclusionQuery q{};
  q.viewParms = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(viewParams));
  q.viewIndex = static_cast<uint32_t>(viewIndex);
  const GfxLodParms* lod = R_GetClientFrameLodParms();
  q.lodScale = lod ? lod->clampedRamp : 1.0f;
  q.accurateThreshold = Dvar_GetKeptFloat(&s_threshold, 256.0f);
  const dvar* mode = Dvar_FindVarKept(&s_umbra);
  const int32_t umbra = mode ? Dvar_GetInt(mode) : UMBRA_GAMEPLAY;
  if (umbra == UMBRA_OFF) {
    q.skip = 1;
  } else if (umbra == UMBRA_GAMEPLAY) {
    const int32_t viewMode = g_hooks.playerViewMode ? g_hooks.playerViewMode(localClientNum) : 0;
    // Mode 3 always skips; mode 2 skips unless r_lockPvs is set. With "always on" neither branch
    // runs and skip stays 0.
    q.skip = viewMode == 3 || (viewMode == 2 && !Dvar_GetKeptBool(&s_lockPvs, false)) ? 1u : 0u;
  }
  ViewQuery& v = g_views[viewIndex];
  v.completed.store(0, std::memory_order_relaxed);
  R_UmbraBeginView(static_cast<uint32_t>(viewIndex));
  v.exclusive.store(Dvar_GetKeptBool(&s_exclusive, false), std::memory_order_relaxed);
  float far = Dvar_GetKeptBool(&s_useDpvsCullDist, false) ? R_GetMapFarPlaneDist() : R_GetFarPlaneDist();
  // A distance of exactly 0 means no far plane is set.
  v.farDistance.store(far == 0.0f ? R_OCCLUSION_DEFAULT_FAR : far, std::memory_order_relaxed);
  const dvar* parts = Dvar_FindVarKept(&s_queryParts);
  // The cast drops fractions: 2.9 gives 2 parts, and 0.9 gives 0, which takes the unqueued path
  // below.
  int32_t across = parts ? static_cast<int32_t>(parts->current.vector[0]) : 4;
  int32_t down = parts ? static_cast<int32_t>(parts->current.vector[1]) : 1;
  // A zero on either axis runs the whole view as one part on the calling thread, finished before
  // this returns.
  if (across * down == 0) {
    q.partsAcross = q.partsDown = 1;
    v.dispatched.store(1, std::memory_order_release);
    R_RunOcclusionQueryPart(&q);
    return;
  }
  if (viewIndex != 0) across = down = 1;
  q.partsAcross = static_cast<uint32_t>(across);
  q.partsDown = static_cast<uint32_t>(down);
  // The clamp may change both numbers, so the count is taken after it; the records carry the same
  // clamped values, which the completion test multiplies again.
  R_UmbraClampParts(q.viewIndex, &q.partsAcross, &q.partsDown);
  const uint32_t count = q.partsAcross * q.partsDown;
  v.dispatched.store(count, std::memory_order_release);
  // The queue's records are 40 bytes: the query padded with zeros. Queued
  // as many at once as the queue holds.
  constexpr uint32_t AT_ONCE = 4;
  uint8_t records[AT_ONCE][40] = {};
  static_assert(sizeof(records[0]) >= sizeof(GfxOcclusionQuery));
  // Six parts go out as 0 to 3, then 4 and 5. Refilling a record overwrites only its first 36
  // bytes, so the padding stays zero.
  for (uint32_t part = 0; part < count;) {
    const uint32_t n = std::min(count - part, AT_ONCE);
    for (uint32_t i = 0; i < n; ++i) {
      q.partIndex = part + i;
      std::memcpy(records[i], &q, sizeof(q));
    }
    R_AddWorkerCmds(WRKCMD_UMBRA_STATIC, records, n, sizeof(records[0]));
    part += n;
  }
}

void R_RunOcclusionQueryPart(const void* record) {
  GfxOcclusionQuery q;
  std::memcpy(&q, record, sizeof(q));
  const int32_t view = static_cast<int32_t>(q.viewIndex);
  if (!validView(view)) return;
  ViewQuery& v = g_views[view];
  GfxViewParms parms;
  std::memcpy(&parms, reinterpret_cast<const void*>(static_cast<uintptr_t>(q.viewParms)), sizeof(parms));
  GfxUmbraQueryJob job{};
  std::memcpy(job.axis, parms.axis, sizeof(job.axis));
  std::memcpy(job.origin, parms.origin, sizeof(job.origin));
  job.tanHalfFovX = parms.tanHalfFovX;
  job.tanHalfFovY = parms.tanHalfFovY;
  job.zNear = parms.zNear;
  job.farDistance = v.farDistance.load(std::memory_order_relaxed);
  job.viewIndex = q.viewIndex;
  job.partIndex = q.partIndex;
  job.partsX = q.partsAcross;
  job.partsY = q.partsDown;
  job.accurateDistance = q.accurateThreshold;
  // A skipped part still runs its job and is still counted, so the view completes either way.
  job.skip = q.skip;
  job.exclusive = v.exclusive.load(std::memory_order_relaxed) ? 1u : 0u;
  const GfxWorldFront* w = R_GetWorld();
  if (!q.skip && w && w->statics.occlusionData) g_queriesRun.fetch_add(1, std::memory_order_relaxed);
  R_UmbraQueryJob(&job);
  const uint32_t parts = std::max(1u, q.partsAcross * q.partsDown);
  // fetch_add returns the count before this part: of four parts, only the one that gets 3 sees 3 +
  // 1 == 4, so one part alone records the completion, whatever order they end in.
  if (v.completed.fetch_add(1, std::memory_order_acq_rel) + 1 == parts)
    v.completions.fetch_add(1, std::memory_order_relaxed);
}

// An index outside the views reads as 0, as in the two getters below.
uint32_t R_GetOcclusionCompletedParts(int32_t viewIndex) {
  return validView(viewIndex) ? g_views[viewIndex].completed.load() : 0;
}
uint32_t R_GetOcclusionDispatchedParts(int32_t viewIndex) {
  return validView(viewIndex) ? g_views[viewIndex].dispatched.load() : 0;
}
uint32_t R_GetOcclusionCompletionCount(int32_t viewIndex) {
  return validView(viewIndex) ? g_views[viewIndex].completions.load() : 0;
}
uint32_t R_GetOcclusionQueriesRun() { return g_queriesRun.load(); }
