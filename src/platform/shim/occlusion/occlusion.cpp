// The occlusion runtime's layer: query objects keep what they are given;
// tomes and answers come from an installed script, else there are none.
#include "platform/shim/occlusion/occlusion.h"

#include <atomic>

struct OcclusionQueryObject {
  OcclusionQueryInfo info;
};

namespace {

// Holds the caller's own pointer, not a copy, so the script must stay alive until it is replaced
// or uninstalled.
std::atomic<const OcclusionRuntimeScript*> g_script{nullptr};

// Sets just what a reset forgets. The tome, the work memory and the reset count are left out on
// purpose, because Occlusion_ResetQuery must keep them.
void resetInfo(OcclusionQueryInfo& i) {
  i.camera = OcclusionCamera{};
  i.cameraSet = false;
  i.partsX = i.partsY = 1;
  i.accurateDistance = -1.0f;
}

}  // namespace

void Occlusion_SetRuntimeScript(const OcclusionRuntimeScript* script) { g_script.store(script); }

OcclusionTome* Occlusion_LoadTome(const void* data, uint32_t size) {
  const OcclusionRuntimeScript* s = g_script.load();
  if (s && s->loadTome) return s->loadTome(data, size);
  return nullptr;
}

void Occlusion_ReleaseTome(OcclusionTome*) {
  // Scripted tomes belong to their test; the layer makes none of its own.
}

OcclusionQueryObject* Occlusion_CreateQuery() {
  // The braces zero the fields resetInfo does not touch: tome, work memory and resets.
  auto* q = new OcclusionQueryObject{};
  resetInfo(q->info);
  return q;
}

// Frees the query object alone; the work memory and the tome it points to stay with their owners.
void Occlusion_DestroyQuery(OcclusionQueryObject* query) { delete query; }

void Occlusion_SetWorkMemory(OcclusionQueryObject* q, void* memory, uint32_t bytes) {
  if (!q) return;
  q->info.workMemory = memory;
  q->info.workBytes = bytes;
}

void Occlusion_AttachTome(OcclusionQueryObject* q, const OcclusionTome* tome) {
  if (q) q->info.tome = tome;
}

void Occlusion_ResetQuery(OcclusionQueryObject* q) {
  if (!q) return;
  resetInfo(q->info);
  ++q->info.resets;
}

void Occlusion_SetCamera(OcclusionQueryObject* q, const OcclusionCamera* camera) {
  if (!q || !camera) return;
  q->info.camera = *camera;
  q->info.cameraSet = true;
}

void Occlusion_SetPartGrid(OcclusionQueryObject* q, uint32_t partsX, uint32_t partsY) {
  if (!q) return;
  q->info.partsX = partsX;
  q->info.partsY = partsY;
}

void Occlusion_SetAccurateDistance(OcclusionQueryObject* q, float distance) {
  if (q) q->info.accurateDistance = distance;
}

OcclusionResult Occlusion_QueryVisibility(OcclusionQueryObject* q, uint32_t part, uint32_t flags,
                                          uint32_t* objectLists) {
  // Set before the checks, so each failure return below reports no lists.
  if (objectLists) *objectLists = 0;
  // A tome must be attached before the script is asked at all; without one even a scripted query
  // fails.
  if (!q || !q->info.tome) return OCCLUSION_INTERNAL_FAILURE;
  const OcclusionRuntimeScript* s = g_script.load();
  if (s && s->query) return s->query(q, part, flags, objectLists);
  return OCCLUSION_INTERNAL_FAILURE;
}

uint32_t Occlusion_FetchVisibleIds(OcclusionQueryObject* q, uint32_t objectList, uint32_t* ids, uint32_t maxIds) {
  const OcclusionRuntimeScript* s = g_script.load();
  if (!q || !ids || maxIds == 0 || !s || !s->fetch) return 0;
  const uint32_t n = s->fetch(q, objectList, ids, maxIds);
  // Limits the returned count, not the writes: a script answering 10 for maxIds 4 yields 4, but it
  // must itself keep to 4 slots in ids.
  return n < maxIds ? n : maxIds;
}

// A null query gives an all-zero record, which differs from a fresh object: the part grid reads 0
// by 0 instead of 1 by 1, and accurateDistance 0 instead of -1.
OcclusionQueryInfo Occlusion_GetQueryInfo(const OcclusionQueryObject* q) { return q ? q->info : OcclusionQueryInfo{}; }
