// Stage lookups and the remap table. The table is changed on the main
// thread (the client game's commands, save and restore) and read by the
// front end's threads, so every access holds its lock.
#include "renderer/back/model/r_stages.h"

#include <cstring>
#include <mutex>

#include "core/hook_records.h"
#include "core/memory/memfile.h"

namespace {

constinit GfxStageHooks g_hooks{nullptr, nullptr, nullptr};
const HookRecordRegistration R_SET_STAGE_HOOKS_RECORD{
    "GfxStageHooks", [] { return hookRecord(&g_hooks); },
    HOOK_MEMBERS(GfxStageHooks, HOOK_NEEDED(stageCount), HOOK_NEEDED(stageRecords), HOOK_NEEDED(pointInShape))};

std::mutex g_lock;
GfxStageRemapTable g_table;

uint32_t stageCount() {
  if (!g_hooks.stageCount || !g_hooks.stageRecords || !g_hooks.stageRecords()) return 0;
  const uint32_t n = g_hooks.stageCount();
  return n > 255 ? 255 : n;
}

uint32_t findStage(const float* point) {
  const uint32_t count = stageCount();
  if (count < 2 || !point || !g_hooks.pointInShape) return 0;
  const GfxStageRecord* stages = g_hooks.stageRecords();
  for (uint32_t s = 1; s < count; ++s) {
    const float local[3] = {point[0] - stages[s].origin[0], point[1] - stages[s].origin[1],
                            point[2] - stages[s].origin[2]};
    if (g_hooks.pointInShape(stages[s].shape, local)) return s;
  }
  return 0;
}

int32_t entryOf(const GfxStageRemapTable& t, uint32_t from) {
  for (int32_t i = 0; i < R_MAX_STAGE_REMAPS; ++i)
    if (t.entries[i].from == from) return i;
  return -1;
}

}  // namespace

void R_SetStageHooks(const GfxStageHooks* hooks) { g_hooks = hooks ? *hooks : GfxStageHooks{nullptr, nullptr, nullptr}; }

uint32_t R_FindStageAtPoint(const float* point) { return findStage(point); }

uint32_t R_GetRemappedStage(const float* point) {
  const uint32_t stage = findStage(point);
  if (stage == 0) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  const int32_t at = entryOf(g_table, stage);
  return at >= 0 ? g_table.entries[at].to : stage;
}

const GfxStageRecord* R_GetStageRecord(uint32_t index) {
  return index < stageCount() ? &g_hooks.stageRecords()[index] : nullptr;
}

void R_GetStageAtPoint(GfxStageAtPoint* out, const float* point) {
  if (!out) return;
  std::memset(out, 0, sizeof(*out));
  const GfxStageRecord* r = R_GetStageRecord(R_GetRemappedStage(point));
  if (!r) r = R_GetStageRecord(0);
  if (!r) return;
  out->record = *r;
  out->valid = 1;
}

void R_RemapStage(bool remove, const float* pointA, const float* pointB) {
  const uint32_t a = findStage(pointA);
  const uint32_t b = findStage(pointB);
  // Stage 0 marks an empty entry, so the whole map cannot be redirected.
  if (a == 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  GfxStageRemapTable& t = g_table;
  const int32_t at = entryOf(t, a);
  if (at < 0) {
    if (remove) return;
    const int32_t free = entryOf(t, 0);
    if (free >= 0) t.entries[free] = GfxStageRemap{a, b};
    return;
  }
  if (!remove) {
    t.entries[at].to = b;
    return;
  }
  for (int32_t i = at; i + 1 < R_MAX_STAGE_REMAPS; ++i) t.entries[i] = t.entries[i + 1];
  t.entries[R_MAX_STAGE_REMAPS - 1] = GfxStageRemap{0, 0};
}

void R_ClearStageRemaps() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_table = GfxStageRemapTable{};
}

void R_ArchiveStageRemaps(MemFile* file) {
  if (!file) return;
  if (MemFile_IsWriting(file)) {
    GfxStageRemapTable copy;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      copy = g_table;
    }
    MemFile_WriteData(file, int32_t(sizeof(copy)), &copy);
    return;
  }
  GfxStageRemapTable read{};
  MemFile_ReadData(file, int32_t(sizeof(read)), &read);
  if (file->failed) return;  // a short file leaves the table as it was
  // A save game is outside input: keep only entries that name stages of
  // this map, the first of each stage, packed to the front.
  const uint32_t count = stageCount();
  GfxStageRemapTable kept{};
  int32_t n = 0;
  for (const GfxStageRemap& e : read.entries) {
    if (e.from == 0 || e.from >= count || e.to >= count) continue;
    if (entryOf(kept, e.from) >= 0) continue;
    kept.entries[n++] = e;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  g_table = kept;
}

const GfxStageRemapTable* R_GetStageRemaps() { return &g_table; }
