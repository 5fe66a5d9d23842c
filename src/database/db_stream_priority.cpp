// Image stream priorities: the tabulation of model and material distances
// into part priorities.
#include "database/db_stream_priority.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "database/db_asset_types.h"
#include "database/db_image_stream.h"
#include "database/db_stream.h"
#include "database/db_stream_sched.h"
#include "effects/dynent/fx_dynent.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_draw.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_stream_world.h"
#include "renderer/r_public.h"

namespace {

// One link of the table: `linked` is forced and takes the lower of its own and `material`'s
// distance and texel value when DB_StreamApplyMaterialLinks runs.
struct MaterialLink {
  uint32_t material;
  uint32_t linked;
};

struct ViewSlot {
  bool set;
  float origin[3];
};

// Distances live in two sets. The tabulation reads the `Distance` arrays, while the `Accumulator`
// arrays gather reports as it may be running; DB_StreamFoldFrameDistances moves the second set
// into the first. STREAM_DISTANCE_FAR means nothing was reported, and the tabulation skips such an
// entry.
struct TabulationState {
  MaterialLink links[STREAM_MAX_MATERIAL_LINKS];
  ViewSlot views[STREAM_VIEW_SLOTS];
  // The server thread writes the player's slot every game frame while a
  // worker's tabulation may be reading it: the slot is taken and read as a
  // whole under playerLock.
  std::mutex playerLock;
  ViewSlot player;
  // -1 for no weapon.
  int32_t playerWeapon;
  // STREAM_MAX_MODELS for no held model; modelOk refuses that number, so it can be passed on
  // unchecked.
  uint32_t playerModel;
  // Set by DB_StreamTabulateViewPositions before its queries, as the view reports they cause
  // multiply by it.
  float viewFactor;  // of the query running
  float brushDistance[STREAM_MAX_BRUSH_MODELS];
  float brushAccumulator[STREAM_MAX_BRUSH_MODELS];
  float glassDistance[STREAM_MAX_GLASS];
  float glassAccumulator[STREAM_MAX_GLASS];
  std::atomic<bool> glassAccumulated;
  DBStreamWorldHooks world;
  std::atomic<int32_t> linkCount;
  float distanceScale = 1.0f;
  // Set by the scheduler and cleared by the main thread's frame step while
  // the database thread reads it to choose its next batch.
  std::atomic<bool> reset;
  // A worker command was queued and DB_StreamFinishTabulation has not waited for it yet.
  bool pending;
  bool noLowPriority;
  bool inlineTabulation;
  StreamTabulateRequest request;
  // Tabulations run (the worker command's and the inline ones).
  std::atomic<uint32_t> tabulations{0};
};
TabulationState g_tab;
// Updates asked of the database thread. A request adds 2 while the count is below 2, so it goes
// from 0 to 2 or from 1 to 3 and stays at 2 or 3.
std::atomic<int32_t> g_pendingUpdates{0};

// Priority constants of the levels.
constexpr float LEVEL0_FORCED = -0.0015f;
// The forced priorities are 0.001 apart, so the levels of a forced material keep their order.
// Levels 0 and 1 are negative and so come before an unforced level 0 part, whose lowest value is
// 0.
constexpr float LEVEL1_FORCED = -0.0005f;
constexpr float LEVEL2_FORCED = 0.0005f;
constexpr float LEVEL0_CAP = 16.0f;
constexpr float LEVEL2_CAP = 5.0f;
// The smoothed values climb by frame time over these: a 30 ms frame adds 0.001 to smoothedA and
// 0.002 to smoothedB. Falling is not slowed.
constexpr float RISE_A_MSEC = 30000.0f;
constexpr float RISE_B_MSEC = 15000.0f;
constexpr float LEVEL_STEP = 0.001f;
// Level 3 maps p up to 1 to p * 0.49 and a larger p to p - 0.51, which meet at 0.49, then adds
// 0.51 times the distance scale. At scale 1, p = 0 gives 0.51, p = 1 gives 1.0 and p = 8 gives
// 8.0, so level 3 stays above the urgent limit of 0.5.
constexpr float LEVEL3_NEAR = 0.49f;
constexpr float LEVEL3_OFFSET = 0.51f;

// An image can be reached through several materials, so its part keeps the lowest value offered. A
// locked part keeps the priority it has.
void setMin(float* priority, const uint32_t* locked, uint32_t part, float value) {
  if (DB_StreamBitTest(locked, part)) return;
  priority[part] = std::min(priority[part], value);
}

// Overwrites even a lower value; a material handled later can still lower the part again through
// setMin.
void assign(float* priority, const uint32_t* locked, uint32_t part, float value) {
  if (DB_StreamBitTest(locked, part)) return;
  priority[part] = value;
}

bool modelOk(uint32_t model) { return model < STREAM_MAX_MODELS; }
bool materialOk(uint32_t material) { return material < STREAM_MAX_MATERIALS; }

void tabulateWorkerCmd(const void* data) { DB_StreamTabulate(static_cast<const StreamTabulateRequest*>(data)); }

bool databaseIdle() { return Sys_IsDatabaseSyncDone() && Sys_IsDatabaseReady(); }

constexpr float VIEW_RESET_RADIUS = 4096.0f;
constexpr float SEED_DISTANCE = 16384.0f;
constexpr int32_t MAX_WEAPON_MODELS = 64;

void setMinFloat(float* value, float v) { *value = std::min(*value, v); }
// The glass drawing reports from the renderer's workers while the main
// thread may fold: the accumulators are read and lowered atomically.
void atomicMinFloat(float* value, float v) {
  // A failed exchange reloads `now`, so the loop ends either with v stored or with another
  // thread's value that is no higher. Relaxed order is enough here because nothing else is
  // published through the float.
  std::atomic_ref<float> a(*value);
  float now = a.load(std::memory_order_relaxed);
  while (v < now && !a.compare_exchange_weak(now, v, std::memory_order_relaxed)) {
  }
}
// Reading and resetting are one exchange, so a report landing between the two steps cannot be
// lost.
float atomicTakeFloat(float* value, float rest) {
  return std::atomic_ref<float>(*value).exchange(rest, std::memory_order_relaxed);
}

// The glass definitions: a test's answer when it installed one, else the
// map's glass system itself (the effects' record in the "fx_map" asset)
// while it runs.
const GlassSystem* runningGlass() {
  const GlassSystem* gs = Glass_GetSystem();
  return gs && gs->active && gs->defs && gs->defCount > 0 ? gs : nullptr;
}
bool glassPresent();
bool glassDefinition(uint32_t glass, DBStreamGlassDef* out);

// Both bits are needed: DB_StreamTabulateModelMaterials looks at modelForced only for a model
// marked used. The distance of 0 keeps the model from being skipped there as far away.
void forceModel(uint32_t model) {
  if (!modelOk(model)) return;
  DBStreamTables* t = DB_GetStreamTables();
  DB_StreamBitSet(t->modelForced, model);
  DB_StreamBitSet(t->modelUsed, model);
  t->modelState[model].frameDistance = 0.0f;
}

// The result is divided by, so a dvar set to 0 falls back to the constant, as a missing dvar does.
float shatteredDivisor() {
  const dvar* d = Dvar_FindVar("glass_shattered_scale");
  const float v = d ? Dvar_GetFloatByName("glass_shattered_scale") : STREAM_GLASS_SHATTERED_DIVISOR;
  return v != 0.0f ? v : STREAM_GLASS_SHATTERED_DIVISOR;
}

void resetWorldDistances() {
  for (float& d : g_tab.brushDistance) d = STREAM_DISTANCE_FAR;
  for (float& d : g_tab.brushAccumulator) d = STREAM_DISTANCE_FAR;
  for (float& d : g_tab.glassDistance) d = STREAM_DISTANCE_FAR;
  // The glass drawing may still be reporting from a worker.
  for (float& d : g_tab.glassAccumulator) std::atomic_ref<float>(d).store(STREAM_DISTANCE_FAR, std::memory_order_relaxed);
  g_tab.glassAccumulated.store(false);
}

}  // namespace

// ===========================================================================
// Reports
// ===========================================================================

void DB_StreamReportModelDistance(uint32_t model, float distance, float scale) {
  // Gathers in reportedDistance, which the tabulation does not read. The report counts once
  // DB_StreamFoldFrameDistances has moved it to frameDistance, so it may be made while a worker
  // tabulates.
  if (!modelOk(model)) return;
  ModelStreamState& s = DB_GetStreamTables()->modelState[model];
  // Taking the radius off measures from the model's edge. Close by, the result can be negative;
  // DB_StreamComputePartPriorities clamps it at 0.
  s.reportedDistance = std::min(s.reportedDistance, (distance - s.radius + STREAM_DISTANCE_OFFSET) * scale);
}

// Lasts for one tabulation: DB_StreamComputePartPriorities clears the forced bits when it has been
// through the materials.
void DB_StreamForceMaterial(uint32_t material) {
  if (!materialOk(material)) return;
  DBStreamTables* t = DB_GetStreamTables();
  DB_StreamBitSet(t->materialForced, material);
  t->materialState[material].distance = 0.0f;
  t->materialState[material].texelValue = 0.0f;
}

void DB_StreamForceModel(uint32_t model) {
  if (!modelOk(model)) return;
  DBStreamTables* t = DB_GetStreamTables();
  DB_StreamBitSet(t->modelForced, model);
  DB_StreamBitSet(t->modelUsed, model);
  t->modelState[model].frameDistance = 0.0f;
}

// A used model gives its materials distance 0 as a forced one does, but they are not forced. Its
// frame distance still matters, as the texel values are worked out from it.
void DB_StreamUseModel(uint32_t model) {
  if (!modelOk(model)) return;
  DBStreamTables* t = DB_GetStreamTables();
  DB_StreamBitSet(t->modelUsed, model);
  t->modelState[model].frameDistance = std::min(t->modelState[model].frameDistance, STREAM_REPORT_DISTANCE_CAP);
}

// The count is loaded and stored in two steps, so two threads must not add links at once. A link
// that finds the table full is dropped. Links stay and are applied again at later tabulations
// until they are cleared.
void DB_StreamLinkMaterial(uint32_t material, uint32_t linked) {
  const int32_t n = g_tab.linkCount.load(std::memory_order_relaxed);
  if (n >= STREAM_MAX_MATERIAL_LINKS) return;
  g_tab.links[n] = {material, linked};
  g_tab.linkCount.store(n + 1, std::memory_order_relaxed);
}

void DB_StreamClearMaterialLinks() { g_tab.linkCount.store(0); }
int32_t DB_StreamGetMaterialLinkCount() { return g_tab.linkCount.load(); }
// Multiplies the view distances and the level 3 offset; below 1 it makes both more urgent.
void DB_StreamSetDistanceScale(float scale) { g_tab.distanceScale = scale; }

// ===========================================================================
// Tabulation
// ===========================================================================

namespace {

// The renderer's world answers the view, brush-model and seed steps with
// its own models and materials; these turn them into pool numbers.
int32_t materialNumbers(const Material* const* materials, int32_t count, uint16_t* out) {
  // The callers' arrays hold R_STREAM_MAX_SURFACE_MATERIALS entries, so the count is cut to that
  // before anything is written.
  count = std::clamp(count, 0, R_STREAM_MAX_SURFACE_MATERIALS);
  for (int32_t k = 0; k < count; ++k) {
    // A material outside the pool (a built-in one) has no stream state.
    const uint32_t n = DB_GetMaterialIndex(materials[k]);
    // The number is turned back into a pointer and compared, since an index in range alone does
    // not prove the material is the pool's. A refused one still takes its place as 0xFFFF, so that
    // out[k] keeps matching densities[k].
    out[k] = n < STREAM_MAX_MATERIALS && DB_GetMaterialAtIndex(n) == materials[k] ? static_cast<uint16_t>(n) : 0xFFFFu;
  }
  return count;
}

void viewStaticModel(const XModel* model, float distance, float scale, void*) {
  DB_StreamViewStaticModel(DB_GetXModelIndex(model), distance, scale);
}
void viewSurface(const Material* const* materials, const uint8_t* densities, int32_t count, float distance,
                 float radius, void*) {
  uint16_t numbers[R_STREAM_MAX_SURFACE_MATERIALS];
  DB_StreamViewSurface(numbers, densities, materialNumbers(materials, count, numbers), distance, radius);
}
void worldQueryView(const float* origin, float radius) {
  R_StreamQueryView(origin, radius, RStreamWorldSink{viewStaticModel, viewSurface, nullptr, nullptr});
}

void brushSurface(const Material* const* materials, const uint8_t* densities, int32_t count, float, float,
                  void* argument) {
  uint16_t numbers[R_STREAM_MAX_SURFACE_MATERIALS];
  // The distance and radius of the sink call are unused: the value comes through the argument,
  // already worked out for the whole brush model, or 1.0 when seeding.
  DB_StreamSurfaceTexel(numbers, densities, materialNumbers(materials, count, numbers),
                        *static_cast<const float*>(argument));
}
void worldBrushSurfaces(uint32_t brush, float value) {
  // The sink carries the address of this function's parameter, which is good only until the
  // function returns.
  R_StreamBrushSurfaces(brush, RStreamWorldSink{nullptr, brushSurface, nullptr, &value});
}

void worldSeed() {
  float value = 1.0f;
  R_StreamSeedWorld(RStreamWorldSink{
      [](const XModel* model, float, float, void*) { DB_StreamSeedStaticModel(DB_GetXModelIndex(model)); },
      brushSurface, [](const XModel* model, void*) { DB_StreamSeedFrameModel(DB_GetXModelIndex(model)); },
      &value});
}

}  // namespace

void DB_StreamInitTabulation() {
  // The glass drawing reports its definitions' distances here.
  static constexpr GlassStreamSink GLASS_SINK{DB_StreamAccumulateGlassDistance, DB_StreamMarkGlassAccumulated};
  // GLASS_SINK is static, so its address stays good after this function returns.
  Glass_SetStreamSink(&GLASS_SINK);
  // The renderer's world answers the world steps; the weapons' models lie
  // with the weapon definitions above the database and stay unasked.
  static constexpr DBStreamWorldHooks WORLD_HOOKS{worldQueryView, worldBrushSurfaces, nullptr, worldSeed, nullptr};
  // With no glassDefinition hook the running glass system answers, and with no weaponModels hook
  // only the held model is forced.
  DB_StreamSetWorldHooks(&WORLD_HOOKS);
  g_tab.linkCount.store(0);
  g_tab.distanceScale = 1.0f;
  g_tab.reset = false;
  g_tab.pending = false;
  g_tab.noLowPriority = false;
  g_tab.inlineTabulation = false;
  for (ViewSlot& v : g_tab.views) v = ViewSlot{};
  {
    const std::lock_guard<std::mutex> hold(g_tab.playerLock);
    g_tab.player = ViewSlot{};
    g_tab.playerWeapon = -1;
    g_tab.playerModel = STREAM_MAX_MODELS;
  }
  resetWorldDistances();
  g_pendingUpdates.store(0);
  // The command's data is a StreamTabulateRequest, so the size given here has to follow that type.
  R_SetQueuedWorkerCmdHandler(WRKCMD_STREAM_TABULATION, tabulateWorkerCmd, sizeof(StreamTabulateRequest));
}

void DB_StreamSetResetFlag(bool reset) { g_tab.reset.store(reset, std::memory_order_release); }
bool DB_StreamGetResetFlag() { return g_tab.reset.load(std::memory_order_acquire); }
bool DB_StreamIsTabulationPending() { return g_tab.pending; }
void DB_StreamSetNoLowPriority() { g_tab.noLowPriority = true; }

// One pass in table order, so a chain depends on how it was added: with links 1 to 2 and then 2 to
// 3, material 3 also gets the distance of 1; added the other way round, it gets what 2 had before.
// It runs ahead of the model step, so the source's distance is what the last tabulation left, or a
// lower value set since.
void DB_StreamApplyMaterialLinks() {
  DBStreamTables* t = DB_GetStreamTables();
  const int32_t n = g_tab.linkCount.load();
  for (int32_t i = 0; i < n; ++i) {
    const MaterialLink& l = g_tab.links[i];
    if (!materialOk(l.material) || !materialOk(l.linked)) continue;
    DB_StreamBitSet(t->materialForced, l.linked);
    MaterialStreamState& to = t->materialState[l.linked];
    const MaterialStreamState& from = t->materialState[l.material];
    to.distance = std::min(to.distance, from.distance);
    to.texelValue = std::min(to.texelValue, from.texelValue);
  }
}

// Queues the frame's tabulation for a worker, and DB_StreamFinishTabulation must follow to wait
// for it. On an early return nothing is queued, and the noLowPriority flag waits for a later call.
void DB_StreamBeginTabulation() {
  if (!databaseIdle() || !R_IsWorldSetUp()) return;
  // While the database thread quantises (or seeds after a load) the frame
  // goes without a tabulation rather than wait for it.
  std::atomic<uint32_t>* lockFlag = nullptr;
  // A null flag has two meanings, so ownership is tested first. If this thread holds the lock, the
  // flag stays null and the worker leaves the lock alone; if it does not, null means another
  // thread has it and the frame is skipped.
  if (!DB_StreamOwnsLock() && !(lockFlag = DB_StreamLockForWorker())) return;
  g_tab.request = {};
  g_tab.request.frameMsec = static_cast<uint32_t>(std::max(Stream_GetFrameMsec(), 0));
  g_tab.request.reset = g_tab.reset;
  g_tab.request.noLowPriority = g_tab.noLowPriority;
  g_tab.noLowPriority = false;
  // The forced bits and link results must be in the tables before the command is queued, since the
  // worker may start at once.
  DB_StreamMarkPlayerWeaponModels();
  DB_StreamApplyMaterialLinks();
  g_tab.request.lockFlag = lockFlag;
  R_AddWorkerCmd(WRKCMD_STREAM_TABULATION, &g_tab.request);
  g_tab.pending = true;
}

// Passes each model's nearest distance on to its materials in two forms: relative to the last LOD
// distance, as `distance`, and weighted by texel density, as `texelValue`.
void DB_StreamTabulateModelMaterials(bool reset) {
  DBStreamTables* t = DB_GetStreamTables();
  for (uint32_t model = 0; model < STREAM_MAX_MODELS; ++model) {
    if (!DB_StreamBitTest(t->hasStreamInfo, model)) continue;
    const ModelStreamInfo& info = t->models[model];
    if (!info.materialCount) continue;
    ModelStreamState& s = t->modelState[model];
    const float d = std::min({s.drawnDistance, s.frameDistance, s.viewDistance});
    // Far in all three means nobody reported the model since the last time, so its materials are
    // left alone.
    if (d == STREAM_DISTANCE_FAR) continue;
    // The distances are used up here; a model has to be reported again to count in the next
    // tabulation.
    s.drawnDistance = s.frameDistance = s.viewDistance = STREAM_DISTANCE_FAR;
    if (info.invLastLodDistance != 0.0f) {
      float m;
      if (DB_StreamBitTest(t->modelUsed, model)) {
        m = 0.0f;
        DB_StreamBitClear(t->modelUsed, model);
        if (DB_StreamBitTest(t->modelForced, model)) {
          DB_StreamBitClear(t->modelForced, model);
          for (uint32_t k = 0; k < info.materialCount; ++k)
            if (materialOk(info.materials[k].material)) DB_StreamBitSet(t->materialForced, info.materials[k].material);
        }
      } else {
        // With an inverse of 0.001, a distance of 500 gives 0.5. A reset counts the model as
        // nearer by STREAM_RESET_REACH; a negative result is clamped later.
        m = (reset ? d - STREAM_RESET_REACH : d) * info.invLastLodDistance;
      }
      for (uint32_t k = 0; k < info.materialCount; ++k) {
        const uint32_t mat = info.materials[k].material;
        if (materialOk(mat)) t->materialState[mat].distance = std::min(t->materialState[mat].distance, m);
      }
    }
    for (uint32_t k = 0; k < info.materialCount; ++k) {
      const uint32_t mat = info.materials[k].material;
      if (!materialOk(mat)) continue;
      float& texel = t->materialState[mat].texelValue;
      // Density 256 at distance 512 gives 256 * 512 / 65536 = 2. This uses the plain distance,
      // without the reset's reach, and also serves models whose inverse LOD distance is 0.
      texel = std::min(texel, static_cast<float>(info.materials[k].texelDensity) * d / 65536.0f);
    }
  }
}

// Turns each streamable material's distance and texel value into priorities for its images' parts,
// level by level, where lower is more urgent. The running value s is carried up through the levels
// so that a higher level does not start below the one before it. Levels already complete are
// passed over.
void DB_StreamComputePartPriorities(const StreamTabulateRequest& request) {
  DBStreamTables* t = DB_GetStreamTables();
  float* priority = DB_GetStreamSchedule()->priority;
  const uint32_t* locked = t->locked;
  // On a reset the priorities are left as found here, so setMin can only lower them.
  if (!request.reset) DB_StreamResetPriorities();
  const float frameTime = static_cast<float>(request.frameMsec);
  const float scale = g_tab.distanceScale;
  // Not applied to level 0 or to the forced values, so a low-priority image still gets its first
  // level at the normal priority.
  auto lowPenalty = [&](uint32_t image) {
    return !request.noLowPriority && DB_StreamBitTest(t->lowPriority, image) ? STREAM_PRIORITY_UNWANTED : 0.0f;
  };
  for (uint32_t m = 0; m < STREAM_MAX_MATERIALS; ++m) {
    if (!DB_StreamBitTest(t->streamable, m)) continue;
    const MaterialStreamInfo& info = t->materials[m];
    MaterialStreamState& st = t->materialState[m];
    const bool forced = DB_StreamBitTest(t->materialForced, m);
    const float D = std::max(st.distance, 0.0f);
    // Kept from before this run: level 1 and level 2 work with these old values even after the
    // smoothed ones are overwritten below.
    const float a0 = st.smoothedA;
    const float b0 = st.smoothedB;
    const float inv = info.invSmallestDiagonal;
    // A level's images lie in one run of info.images; an image and a level together give the
    // part's slot.
    auto run = [&](int32_t level, auto&& each) {
      for (uint32_t k = 0; k < info.levelRunLength[level]; ++k) {
        const uint32_t image = info.images[info.levelRunStart[level] + k];
        each(image, DB_ImagePartSlot(image, level));
      }
    };
    float s = 0.0f;
    float a = a0;
    if (!DB_StreamBitTest(t->levelComplete[0], m)) {
      // Falls at once but rises slowly. With a0 = 5, a 30 ms frame and D = 1, the result is
      // min(5.001, 16, 3) = 3; with D = 10 it is 5.001.
      a = std::min({a0 + frameTime / RISE_A_MSEC, LEVEL0_CAP, D + 2.0f});
      st.smoothedA = a;
      // The next tabulation starts from this value and reports lower it. A material at D = 1 that
      // is no longer reported therefore counts as up to 3 the next time and then drifts off by 1
      // in 30 seconds, rather than turning far at once.
      st.distance = a;
      s = D;
      // Up to D = 1 the priority is 0; beyond that it is half of D, so D = 3 gives 1.5. The step
      // at 1 takes the part from most urgent to just past the urgent limit of 0.5.
      run(0, [&](uint32_t, uint32_t part) {
        if (forced)
          assign(priority, locked, part, LEVEL0_FORCED);
        else
          setMin(priority, locked, part, D <= 1.0f ? 0.0f : D * 0.5f);
      });
    }
    const float T = std::max(st.texelValue, 0.0f);
    // Unlike the distance, the texel value is not smoothed or kept: without a new report it is at
    // rest in the next tabulation.
    st.texelValue = STREAM_TEXEL_AT_REST;
    if (!DB_StreamBitTest(t->levelComplete[1], m)) {
      // For T = 8 and a0 = 5, c is min(10, 2) = 2. With D = 1, s becomes max(1.001, 2) = 2, and
      // the material's part gets 2 * 0.5 = 1.0 where inv times the image's diagonal is 1, or 2.0
      // for an image with twice that diagonal.
      const float c = std::min(2.0f * a0, T * 0.25f);
      s += LEVEL_STEP;
      a = std::min(a, std::max(s, c) * 0.5f + 2.0f);
      st.smoothedA = a;
      s = std::max(s, std::min(c, 12.0f));
      run(1, [&](uint32_t image, uint32_t part) {
        if (forced)
          assign(priority, locked, part, LEVEL1_FORCED);
        else
          setMin(priority, locked, part, s * inv * 0.5f * t->diagonal[image] + lowPenalty(image));
      });
    }
    if (!DB_StreamBitTest(t->levelComplete[2], m)) {
      // Continuing with s = 2, T = 8 and b0 = 5: s becomes max(2.001, min(5, 4)) = 4, so the
      // priority is 4 where inv times the diagonal is 1. smoothedB is then held to s + 1 = 5, and
      // to 5 by its cap.
      s = std::max(s + LEVEL_STEP, std::min(b0, T * 0.5f));
      st.smoothedB = std::min({b0 + frameTime / RISE_B_MSEC, s + 1.0f, LEVEL2_CAP});
      run(2, [&](uint32_t image, uint32_t part) {
        if (forced)
          assign(priority, locked, part, LEVEL2_FORCED);
        else
          setMin(priority, locked, part, s * inv * t->diagonal[image] + lowPenalty(image));
      });
    }
    if (!DB_StreamBitTest(t->levelComplete[3], m)) {
      // The smoothed values no longer hold this level back: T counts in full. There is no forced
      // branch either, so forcing a material does not by itself hurry its level 3.
      s = std::max(s + LEVEL_STEP, T) * inv;
      run(3, [&](uint32_t image, uint32_t part) {
        const float p = s * t->diagonal[image];
        setMin(priority, locked, part,
               (p <= 1.0f ? p * LEVEL3_NEAR : p - LEVEL3_OFFSET) + LEVEL3_OFFSET * scale + lowPenalty(image));
      });
    }
  }
  // Cleared after the whole pass, as each material's bit is read for three levels; a force must be
  // renewed for the next tabulation.
  for (uint32_t& w : t->materialForced) w = 0;
}

// Asks for a new batch when a part that is not resident was quantised at or above the batch's
// threshold but has now dropped below it. One such part is enough. A negative threshold leaves
// nothing to compare with.
void DB_StreamCheckReselect() {
  DBStreamSchedule* s = DB_GetStreamSchedule();
  if (s->threshold < 0) return;
  const DBStreamTables* t = DB_GetStreamTables();
  // Brings the threshold back to the scale of the unquantised priorities.
  const float limit = static_cast<float>(s->threshold) / static_cast<float>(STREAM_QUANTUM);
  for (uint32_t part = 0; part < STREAM_PART_SLOTS; ++part) {
    if (DB_StreamBitTest(t->resident, part)) continue;
    if (s->quantised[part] >= s->threshold && s->priority[part] < limit) {
      s->reselect = true;
      return;
    }
  }
}

// The order matters: the view queries fill model distances and texel values, the model, brush and
// glass steps lower the materials' values, and the priorities use them up. The reselect check
// needs the new priorities.
void DB_StreamTabulate(const StreamTabulateRequest* request) {
  if (R_IsWorldSetUp()) DB_StreamTabulateViewPositions(request->reset != 0);
  DB_StreamTabulateModelMaterials(request->reset != 0);
  DB_StreamTabulateBrushModels();
  DB_StreamTabulateGlass();
  DB_StreamComputePartPriorities(*request);
  DB_StreamCheckReselect();
  g_tab.tabulations.fetch_add(1, std::memory_order_relaxed);
  // Must be the last step, since clearing the flag frees the stream lock for the database thread.
  // It is null when the lock belongs to the calling side.
  if (request->lockFlag) request->lockFlag->store(0);
}

uint32_t DB_StreamGetTabulationCount() { return g_tab.tabulations.load(std::memory_order_relaxed); }

// The thread is woken even when the count was already 2 or more. A failed exchange reloads n, so
// the test is made again on the current count.
void DB_StreamRequestUpdate() {
  int32_t n = g_pendingUpdates.load();
  while (n < 2 && !g_pendingUpdates.compare_exchange_weak(n, n + 2)) {
  }
  Sys_WakeDatabaseThread();
}

int32_t DB_StreamGetPendingUpdates() { return g_pendingUpdates.load(); }
// Stops at 0, so lowering after a clear does not make the count negative.
void DB_StreamLowerPendingUpdates() {
  int32_t n = g_pendingUpdates.load();
  while (n > 0 && !g_pendingUpdates.compare_exchange_weak(n, n - 1)) {
  }
}
void DB_StreamClearPendingUpdates() { g_pendingUpdates.store(0); }

// Moves the gathered distances to where the next tabulation reads them. No tabulation may be
// running, as it reads and resets the same frame and brush distances without a lock.
void DB_StreamFoldFrameDistances() {
  DB_StreamRequestUpdate();
  // The flag is cleared before the values are taken, so reports marked during the loop are folded
  // the next time. Glass distances are replaced rather than lowered, because
  // DB_StreamTabulateGlass does not put them back to far.
  if (glassPresent() && g_tab.glassAccumulated.exchange(false)) {
    for (uint32_t g = 0; g < STREAM_MAX_GLASS; ++g)
      g_tab.glassDistance[g] = atomicTakeFloat(&g_tab.glassAccumulator[g], STREAM_DISTANCE_FAR);
  }
  DBStreamTables* t = DB_GetStreamTables();
  for (ModelStreamState& s : t->modelState) {
    s.frameDistance = std::min(s.frameDistance, s.reportedDistance);
    s.reportedDistance = STREAM_DISTANCE_FAR;
  }
  for (uint32_t b = 0; b < STREAM_MAX_BRUSH_MODELS; ++b) {
    g_tab.brushDistance[b] = std::min(g_tab.brushDistance[b], g_tab.brushAccumulator[b]);
    g_tab.brushAccumulator[b] = STREAM_DISTANCE_FAR;
  }
}

// Ends the frame step in one of three ways: wait and fold after a queued tabulation; with `wake`,
// just ask for an update and leave the reset flag set; otherwise clear the reset flag.
void DB_StreamFinishTabulation(int32_t wake) {
  if (g_tab.pending) {
    g_tab.pending = false;
    g_tab.reset = false;
    // The fold has to wait for the worker, which still reads and resets the distances the fold
    // writes. The reset flag may go earlier because the request carries its own copy.
    R_WaitWorkerCmdQueue(WRKCMD_STREAM_TABULATION);
    DB_StreamFoldFrameDistances();
  } else if (wake) {
    DB_StreamRequestUpdate();
  } else {
    g_tab.reset = false;
  }
}

// ===========================================================================
// Inline tabulations
// ===========================================================================

void DB_StreamTabulateNow() {
  // The zeroed request has a frame time of 0, so the smoothed values do not rise, and a null lock
  // flag, so the tabulation does not release a lock its caller holds.
  StreamTabulateRequest request{};
  request.reset = g_tab.reset;
  // The seed request is tested first and so is taken even when no reset is set. Seeding comes
  // before the tabulation, which uses the seeded distances up.
  if (DB_StreamTakeSeedRequest() && g_tab.reset) DB_StreamSeedWorldDistances();
  DB_StreamMarkPlayerWeaponModels();
  DB_StreamApplyMaterialLinks();
  g_tab.inlineTabulation = true;
  DB_StreamTabulate(&request);
  g_tab.inlineTabulation = false;
  g_tab.noLowPriority = false;
  DB_StreamFoldFrameDistances();
}

void DB_StreamTabulateIfReady() {
  if (databaseIdle() && R_IsWorldSetUp()) DB_StreamTabulateNow();
}

void DB_StreamSyncTabulate() {
  // Held through the wait and the tabulation, so no other thread can take the stream lock in
  // between.
  DB_StreamLock();
  while (!databaseIdle() || !R_IsWorldSetUp()) {
    R_PushRenderThreadUpdate();
    // A wait for the database thread's load and the renderer's set-up: no
    // game time passes for either (real time under the tests' clock).
    ShimClock_SleepReal(1);
    R_PopRenderThreadUpdate();
  }
  DB_StreamTabulateNow();
  DB_StreamUnlock();
  // Counts from the priorities just worked out, so it has to follow the tabulation.
  DB_StreamRecordUrgentBytesMissing();
}

// ===========================================================================
// View positions
// ===========================================================================

void DB_StreamSetViewPosition(int32_t slot, const float* origin) {
  if (slot < 0 || slot >= STREAM_VIEW_SLOTS || !origin) return;
  ViewSlot& v = g_tab.views[slot];
  std::copy(origin, origin + 3, v.origin);
  v.set = true;
}

void DB_StreamClearViewPosition(int32_t slot) {
  if (slot >= 0 && slot < STREAM_VIEW_SLOTS) g_tab.views[slot].set = false;
}

// A null origin just asks whether the slot is set.
bool DB_StreamGetViewPosition(int32_t slot, float* origin) {
  if (slot < 0 || slot >= STREAM_VIEW_SLOTS || !g_tab.views[slot].set) return false;
  if (origin) std::copy(g_tab.views[slot].origin, g_tab.views[slot].origin + 3, origin);
  return true;
}

void DB_StreamSetPlayerView(const float* origin, int32_t weapon, uint32_t heldModel) {
  if (!origin) return;
  const std::lock_guard<std::mutex> hold(g_tab.playerLock);
  std::copy(origin, origin + 3, g_tab.player.origin);
  g_tab.player.set = true;
  g_tab.playerWeapon = weapon;
  g_tab.playerModel = heldModel;
}

void DB_StreamClearPlayerView() {
  const std::lock_guard<std::mutex> hold(g_tab.playerLock);
  // The old origin, weapon and model stay in place, but DB_StreamGetPlayerView gives none of them
  // out while `set` is false.
  g_tab.player.set = false;
}

bool DB_StreamGetPlayerView(float* origin, int32_t* weapon, uint32_t* heldModel) {
  const std::lock_guard<std::mutex> hold(g_tab.playerLock);
  if (!g_tab.player.set) return false;
  if (origin) std::copy(g_tab.player.origin, g_tab.player.origin + 3, origin);
  if (weapon) *weapon = g_tab.playerWeapon;
  if (heldModel) *heldModel = g_tab.playerModel;
  return true;
}

void DB_StreamMarkPlayerWeaponModels() {
  int32_t weapon = -1;
  uint32_t heldModel = STREAM_MAX_MODELS;
  if (!DB_StreamGetPlayerView(nullptr, &weapon, &heldModel)) return;
  if (g_tab.world.weaponModels && weapon >= 0) {
    uint32_t models[MAX_WEAPON_MODELS];
    // The returned count is cut to the array's size before the loop; a negative one runs no turn.
    const int32_t n = std::min(g_tab.world.weaponModels(weapon, models, MAX_WEAPON_MODELS), MAX_WEAPON_MODELS);
    for (int32_t i = 0; i < n; ++i) forceModel(models[i]);
  }
  forceModel(heldModel);
}

void DB_StreamTabulateViewPositions(bool reset) {
  const float radius = reset ? VIEW_RESET_RADIUS : STREAM_VIEW_RADIUS;
  // The worker's tabulation counts view distances double against an inline one: at scale 1 the
  // factor is 2, or 1 inline.
  g_tab.viewFactor = (g_tab.inlineTabulation ? 1.0f : 2.0f) * g_tab.distanceScale;
  auto query = [&](const ViewSlot& v) {
    if (v.set && g_tab.world.queryView) g_tab.world.queryView(v.origin, radius);
  };
  for (const ViewSlot& v : g_tab.views) query(v);
  // The player's slot is copied out first, so the lock is not held during the world query and the
  // server thread need not wait for it.
  ViewSlot player{};
  player.set = DB_StreamGetPlayerView(player.origin, nullptr, nullptr);
  query(player);
  // Slots 1 and 2 are the frame's; slot 0 stays until the game clears it.
  for (int32_t slot = 1; slot < STREAM_VIEW_SLOTS; ++slot) g_tab.views[slot].set = false;
}

// Lowers frameDistance directly, the value the tabulation reads and resets, so unlike
// DB_StreamReportModelDistance it must not run beside one.
void DB_StreamReportModelFrameDistance(uint32_t model, float distance, float scale) {
  if (!modelOk(model)) return;
  ModelStreamState& s = DB_GetStreamTables()->modelState[model];
  setMinFloat(&s.frameDistance, (distance - s.radius + STREAM_DISTANCE_OFFSET) * scale);
}

namespace {
float distanceBetween(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
}  // namespace

// Reports model entities, brush entities and live glass pieces by their distance from the origin
// less their radius. Pieces that share a definition also share its entry, so the nearest one
// decides.
void DB_StreamReportDynEntDistances(const float* origin, float scale) {
  if (!origin) return;
  for (uint16_t i = 0; i < DynEnt_GetCount(DYNENT_LIST_MODEL); ++i) {
    DynEntityClient client{};
    const DynEntityPose* pose = DynEnt_GetPose(DYNENT_LIST_MODEL, i);
    if (!pose || !DynEnt_GetClient(DYNENT_LIST_MODEL, i, &client) || !client.model) continue;
    DB_StreamReportModelFrameDistance(DB_GetXModelIndex(client.model), distanceBetween(origin, pose->origin), scale);
  }
  for (uint16_t i = 0; i < DynEnt_GetCount(DYNENT_LIST_BRUSH); ++i) {
    DynEntityDef def{};
    const DynEntityPose* pose = DynEnt_GetPose(DYNENT_LIST_BRUSH, i);
    if (!pose || !DynEnt_GetDef(DYNENT_LIST_BRUSH, i, &def)) continue;
    const GfxBrushModel* brush = R_GetBrushModel(def.brushModel);
    if (!brush || !brush->surfaceCount) continue;
    DB_StreamReportBrushModelDistance(
        def.brushModel, (distanceBetween(origin, pose->origin) - brush->radius + STREAM_DISTANCE_OFFSET) * scale);
  }
  // Only the running glass has pieces; a test's definitions alone have none.
  const GlassSystem* gs = runningGlass();
  if (!gs || !gs->places || !gs->states) return;
  for (uint32_t slot = 0; slot < gs->pieceLimit; ++slot) {
    if (!Glass_IsSlotLive(gs, slot)) continue;
    const GlassPiecePlace& place = gs->places[slot];
    const uint32_t def = gs->states[slot].defIndex;
    if (def >= gs->defCount) continue;
    DB_StreamReportGlassDistance(def, (distanceBetween(origin, place.origin) - place.radius + STREAM_DISTANCE_OFFSET) * scale);
  }
}

bool DB_StreamWorldIsSetUp() { return R_IsWorldSetUp(); }

void DB_StreamViewStaticModel(uint32_t model, float distance, float modelScale) {
  if (!modelOk(model) || modelScale == 0.0f) return;
  ModelStreamState& s = DB_GetStreamTables()->modelState[model];
  // Dividing by the scale measures in the model's own size: at distance 1000 a model drawn at
  // scale 2 counts as 500 away. That is why a scale of 0 is refused above.
  setMinFloat(&s.viewDistance, (distance / modelScale - s.radius + STREAM_DISTANCE_OFFSET) * g_tab.viewFactor);
}

void DB_StreamViewSurface(const uint16_t* materials, const uint8_t* densities, int32_t count, float distance,
                          float surfaceRadius) {
  const float v = (distance - surfaceRadius + STREAM_DISTANCE_OFFSET) * g_tab.viewFactor / STREAM_DISTANCE_UNITS;
  DB_StreamSurfaceTexel(materials, densities, count, v);
}

// The value is weighted by each material's density: 0.5 with density 64 gives 32. The lowest
// result stays until DB_StreamComputePartPriorities takes it.
void DB_StreamSurfaceTexel(const uint16_t* materials, const uint8_t* densities, int32_t count, float value) {
  if (!materials || !densities) return;
  DBStreamTables* t = DB_GetStreamTables();
  for (int32_t k = 0; k < count; ++k)
    if (materialOk(materials[k]))
      setMinFloat(&t->materialState[materials[k]].texelValue, value * static_cast<float>(densities[k]));
}

// Assigned, not lowered, so it replaces an earlier distance. The model then no longer counts as
// far and is not skipped; the view queries that follow can still bring it nearer.
void DB_StreamSeedStaticModel(uint32_t model) {
  if (modelOk(model)) DB_GetStreamTables()->modelState[model].viewDistance = SEED_DISTANCE;
}

void DB_StreamSeedFrameModel(uint32_t model) {
  if (modelOk(model)) DB_GetStreamTables()->modelState[model].frameDistance = SEED_DISTANCE;
}

// ===========================================================================
// Brush models and glass
// ===========================================================================

void DB_StreamSetWorldHooks(const DBStreamWorldHooks* hooks) { g_tab.world = hooks ? *hooks : DBStreamWorldHooks{}; }

namespace {
const HookRecordRegistration DB_STREAM_WORLD_HOOKS_RECORD{
    "DBStreamWorldHooks", [] { return hookRecord(&g_tab.world); },
    HOOK_MEMBERS(DBStreamWorldHooks,
                 HOOK_NEEDED(queryView),
                 HOOK_NEEDED(brushSurfaces),
                 HOOK_SEAM(glassDefinition),
                 HOOK_NEEDED(seedWorld),
                 HOOK_UNOWNED(weaponModels))};
}  // namespace

void DB_StreamReportBrushModelDistance(uint32_t brush, float distance) {
  if (brush < STREAM_MAX_BRUSH_MODELS) setMinFloat(&g_tab.brushDistance[brush], distance);
}
// Not read by the tabulation until the next fold moves it to brushDistance.
void DB_StreamAccumulateBrushModelDistance(uint32_t brush, float distance) {
  if (brush < STREAM_MAX_BRUSH_MODELS) setMinFloat(&g_tab.brushAccumulator[brush], distance);
}
float DB_StreamGetBrushModelDistance(uint32_t brush) {
  return brush < STREAM_MAX_BRUSH_MODELS ? g_tab.brushDistance[brush] : STREAM_DISTANCE_FAR;
}
void DB_StreamReportGlassDistance(uint32_t glass, float distance) {
  if (glass < STREAM_MAX_GLASS) setMinFloat(&g_tab.glassDistance[glass], distance);
}
void DB_StreamAccumulateGlassDistance(uint32_t glass, float distance) {
  if (glass < STREAM_MAX_GLASS) atomicMinFloat(&g_tab.glassAccumulator[glass], distance);
}
// To be called after the accumulated reports, since the fold leaves the glass accumulators alone
// until this flag is set.
void DB_StreamMarkGlassAccumulated() { g_tab.glassAccumulated.store(true); }
// Both values go back to far; an earlier report left in the accumulator would otherwise return at
// the next fold.
void DB_StreamResetGlassDistance(uint32_t glass) {
  if (glass >= STREAM_MAX_GLASS) return;
  g_tab.glassDistance[glass] = STREAM_DISTANCE_FAR;
  std::atomic_ref<float>(g_tab.glassAccumulator[glass]).store(STREAM_DISTANCE_FAR, std::memory_order_relaxed);
}
float DB_StreamGetGlassDistance(uint32_t glass) {
  return glass < STREAM_MAX_GLASS ? g_tab.glassDistance[glass] : STREAM_DISTANCE_FAR;
}

void DB_StreamTabulateBrushModels() {
  for (uint32_t b = 0; b < STREAM_MAX_BRUSH_MODELS; ++b) {
    const float d = g_tab.brushDistance[b];
    if (d == STREAM_DISTANCE_FAR) continue;
    // Used up before the surfaces are visited, so the brush model has to be reported again for the
    // next tabulation.
    g_tab.brushDistance[b] = STREAM_DISTANCE_FAR;
    if (g_tab.world.brushSurfaces) g_tab.world.brushSurfaces(b, d / STREAM_DISTANCE_UNITS);
  }
}

namespace {

bool glassPresent() { return g_tab.world.glassDefinition || runningGlass(); }

bool glassDefinition(uint32_t glass, DBStreamGlassDef* out) {
  if (g_tab.world.glassDefinition) return g_tab.world.glassDefinition(glass, out);
  const GlassSystem* gs = runningGlass();
  if (!gs || glass >= gs->defCount) return false;
  const GlassPieceDef& def = gs->defs[glass];
  // A missing material becomes STREAM_MAX_MATERIALS, which materialOk refuses at the callers.
  out->intactMaterial = def.material ? DB_GetMaterialIndex(def.material) : STREAM_MAX_MATERIALS;
  out->shatteredMaterial = def.damagedMaterial ? DB_GetMaterialIndex(def.damagedMaterial) : STREAM_MAX_MATERIALS;
  out->intactScale = def.intactStreamScale;
  out->shatteredScale = def.shatteredStreamScale;
  return true;
}

}  // namespace

// The glass distances are read but not reset: they count again in later tabulations until a fold
// with marked reports replaces them.
void DB_StreamTabulateGlass() {
  if (!glassPresent()) return;
  DBStreamTables* t = DB_GetStreamTables();
  const float divisor = shatteredDivisor();
  for (uint32_t g = 0; g < STREAM_MAX_GLASS; ++g) {
    const float d = g_tab.glassDistance[g];
    if (d == STREAM_DISTANCE_FAR) continue;
    DBStreamGlassDef def{};
    if (!glassDefinition(g, &def)) continue;
    if (materialOk(def.intactMaterial)) setMinFloat(&t->materialState[def.intactMaterial].texelValue, d * def.intactScale);
    if (materialOk(def.shatteredMaterial))
      setMinFloat(&t->materialState[def.shatteredMaterial].texelValue, d * def.shatteredScale / divisor);
  }
}

// Gives the world's models, surfaces and glass a first value so that the tabulation after it does
// not skip them. Glass goes straight into the texel values, by minimum, so a nearer value already
// there stays.
void DB_StreamSeedWorldDistances() {
  if (g_tab.world.seedWorld) g_tab.world.seedWorld();
  if (!glassPresent()) return;
  DBStreamTables* t = DB_GetStreamTables();
  const float divisor = shatteredDivisor();
  for (uint32_t g = 0; g < STREAM_MAX_GLASS; ++g) {
    DBStreamGlassDef def{};
    if (!glassDefinition(g, &def)) continue;
    if (materialOk(def.intactMaterial))
      setMinFloat(&t->materialState[def.intactMaterial].texelValue, SEED_DISTANCE * def.intactScale);
    if (materialOk(def.shatteredMaterial))
      setMinFloat(&t->materialState[def.shatteredMaterial].texelValue, SEED_DISTANCE * def.shatteredScale / divisor);
  }
}
