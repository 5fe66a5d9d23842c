// Image stream priorities: the tabulation of model and material distances
// into part priorities.
#include "database/db_stream_priority.h"

#include <algorithm>

#include "database/db_image_stream.h"
#include "database/db_stream.h"
#include "database/db_stream_sched.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_public.h"

namespace {

struct MaterialLink {
  uint32_t material;
  uint32_t linked;
};

struct TabulationState {
  MaterialLink links[STREAM_MAX_MATERIAL_LINKS];
  std::atomic<int32_t> linkCount;
  float distanceScale = 1.0f;
  bool reset;
  bool pending;
  bool noLowPriority;
  bool inlineTabulation;
  StreamTabulateRequest request;
};
TabulationState g_tab;
std::atomic<int32_t> g_pendingUpdates{0};

// Priority constants of the levels.
constexpr float LEVEL0_FORCED = -0.0015f;
constexpr float LEVEL1_FORCED = -0.0005f;
constexpr float LEVEL2_FORCED = 0.0005f;
constexpr float LEVEL0_CAP = 16.0f;
constexpr float LEVEL2_CAP = 5.0f;
constexpr float RISE_A_MSEC = 30000.0f;
constexpr float RISE_B_MSEC = 15000.0f;
constexpr float LEVEL_STEP = 0.001f;
constexpr float LEVEL3_NEAR = 0.49f;
constexpr float LEVEL3_OFFSET = 0.51f;

void setMin(float* priority, const uint32_t* locked, uint32_t part, float value) {
  if (DB_StreamBitTest(locked, part)) return;
  priority[part] = std::min(priority[part], value);
}

void assign(float* priority, const uint32_t* locked, uint32_t part, float value) {
  if (DB_StreamBitTest(locked, part)) return;
  priority[part] = value;
}

bool modelOk(uint32_t model) { return model < STREAM_MAX_MODELS; }
bool materialOk(uint32_t material) { return material < STREAM_MAX_MATERIALS; }

void tabulateWorkerCmd(const void* data) { DB_StreamTabulate(static_cast<const StreamTabulateRequest*>(data)); }

bool databaseIdle() { return Sys_IsDatabaseSyncDone() && Sys_IsDatabaseReady(); }

}  // namespace

// ===========================================================================
// Reports
// ===========================================================================

void DB_StreamReportModelDistance(uint32_t model, float distance, float scale) {
  if (!modelOk(model)) return;
  ModelStreamState& s = DB_GetStreamTables()->modelState[model];
  s.reportedDistance = std::min(s.reportedDistance, (distance - s.radius + STREAM_DISTANCE_OFFSET) * scale);
}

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

void DB_StreamUseModel(uint32_t model) {
  if (!modelOk(model)) return;
  DBStreamTables* t = DB_GetStreamTables();
  DB_StreamBitSet(t->modelUsed, model);
  t->modelState[model].frameDistance = std::min(t->modelState[model].frameDistance, STREAM_REPORT_DISTANCE_CAP);
}

void DB_StreamLinkMaterial(uint32_t material, uint32_t linked) {
  const int32_t n = g_tab.linkCount.load(std::memory_order_relaxed);
  if (n >= STREAM_MAX_MATERIAL_LINKS) return;
  g_tab.links[n] = {material, linked};
  g_tab.linkCount.store(n + 1, std::memory_order_relaxed);
}

void DB_StreamClearMaterialLinks() { g_tab.linkCount.store(0); }
int32_t DB_StreamGetMaterialLinkCount() { return g_tab.linkCount.load(); }
void DB_StreamSetDistanceScale(float scale) { g_tab.distanceScale = scale; }

// ===========================================================================
// Tabulation
// ===========================================================================

void DB_StreamInitTabulation() {
  g_tab.linkCount.store(0);
  g_tab.distanceScale = 1.0f;
  g_tab.reset = false;
  g_tab.pending = false;
  g_tab.noLowPriority = false;
  g_tab.inlineTabulation = false;
  g_pendingUpdates.store(0);
  R_SetWorkerCmdHandler(WRKCMD_STREAM_TABULATION, tabulateWorkerCmd);
}

void DB_StreamSetResetFlag(bool reset) { g_tab.reset = reset; }
bool DB_StreamGetResetFlag() { return g_tab.reset; }
bool DB_StreamIsTabulationPending() { return g_tab.pending; }
void DB_StreamSetNoLowPriority() { g_tab.noLowPriority = true; }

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

void DB_StreamBeginTabulation() {
  if (!databaseIdle() || !R_IsWorldSetUp()) return;
  g_tab.request = {};
  g_tab.request.frameMsec = static_cast<uint32_t>(std::max(Stream_GetFrameMsec(), 0));
  g_tab.request.reset = g_tab.reset;
  g_tab.request.noLowPriority = g_tab.noLowPriority;
  g_tab.noLowPriority = false;
  DB_StreamApplyMaterialLinks();
  R_AddWorkerCmd(WRKCMD_STREAM_TABULATION, &g_tab.request);
  g_tab.pending = true;
}

void DB_StreamTabulateModelMaterials(bool reset) {
  DBStreamTables* t = DB_GetStreamTables();
  for (uint32_t model = 0; model < STREAM_MAX_MODELS; ++model) {
    if (!DB_StreamBitTest(t->hasStreamInfo, model)) continue;
    const ModelStreamInfo& info = t->models[model];
    if (!info.materialCount) continue;
    ModelStreamState& s = t->modelState[model];
    const float d = std::min({s.drawnDistance, s.frameDistance, s.viewDistance});
    if (d == STREAM_DISTANCE_FAR) continue;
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
      texel = std::min(texel, static_cast<float>(info.materials[k].texelDensity) * d / 65536.0f);
    }
  }
}

void DB_StreamComputePartPriorities(const StreamTabulateRequest& request) {
  DBStreamTables* t = DB_GetStreamTables();
  float* priority = DB_GetStreamSchedule()->priority;
  const uint32_t* locked = t->locked;
  if (!request.reset) DB_StreamResetPriorities();
  const float frameTime = static_cast<float>(request.frameMsec);
  const float scale = g_tab.distanceScale;
  auto lowPenalty = [&](uint32_t image) {
    return !request.noLowPriority && DB_StreamBitTest(t->lowPriority, image) ? STREAM_PRIORITY_UNWANTED : 0.0f;
  };
  for (uint32_t m = 0; m < STREAM_MAX_MATERIALS; ++m) {
    if (!DB_StreamBitTest(t->streamable, m)) continue;
    const MaterialStreamInfo& info = t->materials[m];
    MaterialStreamState& st = t->materialState[m];
    const bool forced = DB_StreamBitTest(t->materialForced, m);
    const float D = std::max(st.distance, 0.0f);
    const float a0 = st.smoothedA;
    const float b0 = st.smoothedB;
    const float inv = info.invSmallestDiagonal;
    auto run = [&](int32_t level, auto&& each) {
      for (uint32_t k = 0; k < info.levelRunLength[level]; ++k) {
        const uint32_t image = info.images[info.levelRunStart[level] + k];
        each(image, DB_ImagePartSlot(image, level));
      }
    };
    float s = 0.0f;
    float a = a0;
    if (!DB_StreamBitTest(t->levelComplete[0], m)) {
      a = std::min({a0 + frameTime / RISE_A_MSEC, LEVEL0_CAP, D + 2.0f});
      st.smoothedA = a;
      st.distance = a;
      s = D;
      run(0, [&](uint32_t, uint32_t part) {
        if (forced)
          assign(priority, locked, part, LEVEL0_FORCED);
        else
          setMin(priority, locked, part, D <= 1.0f ? 0.0f : D * 0.5f);
      });
    }
    const float T = std::max(st.texelValue, 0.0f);
    st.texelValue = STREAM_TEXEL_AT_REST;
    if (!DB_StreamBitTest(t->levelComplete[1], m)) {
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
      s = std::max(s + LEVEL_STEP, T) * inv;
      run(3, [&](uint32_t image, uint32_t part) {
        const float p = s * t->diagonal[image];
        setMin(priority, locked, part,
               (p <= 1.0f ? p * LEVEL3_NEAR : p - LEVEL3_OFFSET) + LEVEL3_OFFSET * scale + lowPenalty(image));
      });
    }
  }
  for (uint32_t& w : t->materialForced) w = 0;
}

void DB_StreamCheckReselect() {
  DBStreamSchedule* s = DB_GetStreamSchedule();
  if (s->threshold < 0) return;
  const DBStreamTables* t = DB_GetStreamTables();
  const float limit = static_cast<float>(s->threshold) / static_cast<float>(STREAM_QUANTUM);
  for (uint32_t part = 0; part < STREAM_PART_SLOTS; ++part) {
    if (DB_StreamBitTest(t->resident, part)) continue;
    if (s->quantised[part] >= s->threshold && s->priority[part] < limit) {
      s->reselect = true;
      return;
    }
  }
}

void DB_StreamTabulate(const StreamTabulateRequest* request) {
  // View positions, brush models and glass need the renderer's world and
  // the glass data, which report their distances through the models here.
  DB_StreamTabulateModelMaterials(request->reset != 0);
  DB_StreamComputePartPriorities(*request);
  DB_StreamCheckReselect();
  if (request->lockFlag) request->lockFlag->store(0);
}

void DB_StreamRequestUpdate() {
  int32_t n = g_pendingUpdates.load();
  while (n < 2 && !g_pendingUpdates.compare_exchange_weak(n, n + 2)) {
  }
  Sys_WakeDatabaseThread();
}

int32_t DB_StreamGetPendingUpdates() { return g_pendingUpdates.load(); }

void DB_StreamFoldFrameDistances() {
  DB_StreamRequestUpdate();
  DBStreamTables* t = DB_GetStreamTables();
  for (ModelStreamState& s : t->modelState) {
    s.frameDistance = std::min(s.frameDistance, s.reportedDistance);
    s.reportedDistance = STREAM_DISTANCE_FAR;
  }
}

void DB_StreamFinishTabulation(int32_t wake) {
  if (g_tab.pending) {
    g_tab.pending = false;
    g_tab.reset = false;
    R_WaitWorkerCmdQueue(WRKCMD_STREAM_TABULATION);
    DB_StreamFoldFrameDistances();
  } else if (wake) {
    DB_StreamRequestUpdate();
  } else {
    g_tab.reset = false;
  }
}
