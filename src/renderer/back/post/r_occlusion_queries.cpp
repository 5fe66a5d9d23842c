// The occlusion-query pool, its issue and read-back, and the fallback
// without query objects.
#include "renderer/back/post/r_occlusion_queries.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/memory/memfile.h"
#include "core/memory/static_state.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_warnings.h"

namespace {

// The records sit in a fixed array, so the index that R_AllocOcclusionQuery hands out is a lasting
// handle. Freeing a record only clears its inUse flag: the query objects and issued flags stay
// with the slot, and the next user inherits them.
struct OcclusionPool {
  GfxOcclusionQueryRecord records[R_OCCLUSION_QUERY_COUNT];
};
constinit StaticState<OcclusionPool> g_pool;

GfxOcclusionQueryRecord* records() { return g_pool.value.records; }

// R_OCCLUSION_QUERY_NONE (65535) fails this test, so a caller may pass on the answer of an
// exhausted pool unchecked.
bool validIndex(uint16_t index) { return index < R_OCCLUSION_QUERY_COUNT; }

// Words the main thread and the render thread share without the lock.
float loadWord(const float& f) {
  // atomic_ref needs a non-const object, hence the cast; nothing is written. Relaxed order keeps a
  // single word whole but says nothing about the words next to it.
  return std::atomic_ref<float>(const_cast<float&>(f)).load(std::memory_order_relaxed);
}
void storeWord(float& f, float v) { std::atomic_ref<float>(f).store(v, std::memory_order_relaxed); }

bool anyIssued(const GfxOcclusionQueryRecord& q) {
  for (uint8_t i : q.issued)
    if (i) return true;
  return false;
}

// The table is searched by name on the first call only; the material itself is fetched anew each
// time. Null when no row has the name.
const Material* additiveMaterial() {
  static const int32_t row = [] {
    for (int32_t r = 0; r < R_BUILTIN_MATERIAL_COUNT; ++r)
      if (const char* name = R_BuiltinMaterialName(r); name && std::strcmp(name, "$additive") == 0) return r;
    return -1;
  }();
  return row >= 0 ? R_GetBuiltinMaterial(row) : nullptr;
}

// Clip coordinates of a point (w 1) or a direction (w 0), rows as vectors.
void project(const float m[4][4], const float* p, float w, float* clip) {
  // With w 0 the translation row m[3] drops out, which is what makes a direction independent of
  // the eye's position.
  for (int32_t j = 0; j < 4; ++j) clip[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + w * m[3][j];
}

// GetData of an 8-byte count: S_OK with the count, or the call's answer.
HRESULT getCount(ID3D11Query* query, uint64_t* value) {
  ID3D11DeviceContext* context = R_GetCreatedContext();
  // A missing context or query object counts as a failure, so callers need only tell failure,
  // S_FALSE (not ready yet) and a count apart.
  if (!context || !query) return E_FAIL;
  return context->GetData(query, value, sizeof(*value), 0);
}

// The count of one slot, waited for. A lost device or a query the driver
// never answers would spin for ever: after many tries the read is an error.
uint64_t waitForCount(ID3D11Query* query) {
  // About a million tries (1,048,576), with a yield after each one that finds no count.
  constexpr uint32_t MAX_TRIES = 1u << 20;
  for (uint32_t tries = 0; tries < MAX_TRIES; ++tries) {
    uint64_t value = 0;
    const HRESULT hr = getCount(query, &value);
    if (FAILED(hr)) return R_OCCLUSION_RESULT_ERROR;
    if (hr != S_FALSE && value != R_OCCLUSION_RESULT_PENDING) return value;
    std::this_thread::yield();
  }
  return R_OCCLUSION_RESULT_ERROR;
}

// Asks once for each outstanding count without waiting, and drops the answer. Clearing the issued
// flags is what matters: issueWithQuery then reads nothing from these slots until the new user has
// issued them.
void drain(GfxOcclusionQueryRecord& q) {
  for (int32_t s = 0; s < R_OCCLUSION_QUERY_RING; ++s) {
    if (!q.issued[s]) continue;
    uint64_t ignored = 0;
    (void)getCount(q.queries[s], &ignored);
    q.issued[s] = 0;
  }
  q.drainPending = 0;
}

// Builds the quad, turns the slot's older count into the visibility, then reuses the same query
// object around the draw. The read must come before Begin, which discards the result the object
// still holds.
void issueWithQuery(GfxOcclusionQueryRecord& q, const GfxOcclusionView* view, uint32_t s) {
  ID3D11DeviceContext* context = R_GetCreatedContext();
  R_BeginBatchSurface(additiveMaterial(), R_TECHNIQUE_2D);
  GfxBatchSurface* batch = R_GetBatchSurface();
  const float vector[3] = {loadWord(q.vector[0]), loadWord(q.vector[1]), loadWord(q.vector[2])};
  bool built = false;
  // Without room, or with the vector behind the eye, no quad is added; the query is still issued
  // and its slot marked.
  if (R_BatchHasRoom(batch, 4, 6)) {
    built = R_BuildOcclusionQuad(view, vector, q.isPoint != 0, q.depthOffset, R_OCCLUSION_QUAD_SIZE,
                                 R_OCCLUSION_QUAD_SIZE, R_OCCLUSION_QUAD_COLOR, batch->vertices + batch->vertexCount);
    if (built) {
      const uint16_t v = uint16_t(batch->vertexCount);
      // Two triangles sharing the diagonal from v to v + 2. With v 4 the indices are 7, 4, 6 and
      // 6, 4, 5.
      const uint16_t tri[6] = {uint16_t(v + 3), v, uint16_t(v + 2), uint16_t(v + 2), v, uint16_t(v + 1)};
      std::memcpy(batch->indices + batch->indexCount, tri, sizeof(tri));
      batch->vertexCount += 4;
      batch->indexCount += 6;
    }
  }
  // Stays 0 when the slot has not been issued yet, so a new record reads as hidden until its first
  // count arrives.
  float fraction = 0.0f;
  if (q.issued[s]) {
    const uint64_t result = R_ReadOcclusionQuery(&q, s);
    if (result == R_OCCLUSION_RESULT_ERROR) {
      q.resultInvalid = 1;
    } else if (result > q.expected[s]) {
      q.resultInvalid = 1;
      R_WarnOncePerFrame(R_WARN_OCCLUSION_SAMPLES, int32_t(std::min<uint64_t>(result, INT32_MAX)),
                         int32_t(q.expected[s]));
    } else {
      // 64 samples of an expected 256 give 0.25. An expected count of 0 gives 0 instead of a
      // division by zero.
      fraction = q.expected[s] ? std::min(float(double(result) / double(q.expected[s])), 1.0f) : 0.0f;
    }
  }
  // An error or an impossible count leaves the previous visibility standing. The flag holds for
  // one issue only; one loaded from a save likewise protects the saved fraction once.
  if (!q.resultInvalid) storeWord(q.visibility, fraction);
  q.resultInvalid = 0;
  if (context) context->Begin(q.queries[s]);
  R_EndBatchSurfaceScissored(view->viewport);
  if (context) context->End(q.queries[s]);
  q.issued[s] = 1;
  // Kept per slot because the count is read in a later frame, when the view's pixel aspect may
  // have changed.
  q.expected[s] = R_OcclusionExpectedSamples(view->pixelAspect);
}

// The visibility is the on-screen share of the box, or 0 when the trace hits. The trace is skipped
// when the box is wholly off screen.
void issueFallback(GfxOcclusionQueryRecord& q, const GfxOcclusionView* view) {
  const float vector[3] = {loadWord(q.vector[0]), loadWord(q.vector[1]), loadWord(q.vector[2])};
  float visibility = R_OcclusionBoxFraction(view, vector);
  if (visibility > 0.0f) {
    float end[3];
    for (int32_t i = 0; i < 3; ++i) end[i] = view->origin[i] + vector[i] * R_OCCLUSION_TRACE_LENGTH;
    const uint32_t hit = R_LightGridTrace(q.traceHint, view->origin, end, nullptr, 0, R_OCCLUSION_TRACE_MASK);
    // The result of this trace goes into the next one as its hint; 0 means nothing was hit.
    q.traceHint = hit;
    if (hit) visibility = 0.0f;
  }
  storeWord(q.visibility, visibility);
}

// std::clamp would let a NaN through, since its comparisons are all false. Infinities become 0
// too, even the positive one.
float clampUnit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

}  // namespace

// Overwrites the query pointers without releasing them, so it must run before
// R_CreateOcclusionQueries.
void R_InitOcclusionQueryRecords() {
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  for (GfxOcclusionQueryRecord& q : g_pool.value.records) {
    q = GfxOcclusionQueryRecord{};
    // A zeroed owner would name local client 0.
    q.owner = R_OCCLUSION_QUERY_NO_OWNER;
  }
}

void R_CreateOcclusionQueries() {
  ID3D11Device* device = R_GetCreatedDevice();
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  D3D11_QUERY_DESC desc{};
  desc.Query = D3D11_QUERY_OCCLUSION;
  for (GfxOcclusionQueryRecord& q : g_pool.value.records)
    for (ID3D11Query*& query : q.queries) {
      // Existing objects are kept, so a repeated call only fills the gaps.
      if (query) continue;
      if (!device || FAILED(device->CreateQuery(&desc, &query))) query = nullptr;
    }
}

// Users, positions and visibilities survive, so records still in use carry on once the objects are
// created again; until then they take the fallback.
void R_ReleaseOcclusionQueries() {
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  for (GfxOcclusionQueryRecord& q : g_pool.value.records) {
    for (int32_t s = 0; s < R_OCCLUSION_QUERY_RING; ++s) {
      if (q.queries[s]) q.queries[s]->Release();
      q.queries[s] = nullptr;
      // Nothing is outstanding on a device that is gone.
      q.issued[s] = 0;
    }
    q.drainPending = 0;
    q.readCursor = 0;
    q.lastResult = R_OCCLUSION_RESULT_ERROR;
  }
}

// Takes the lowest free record in its range. The section is entered and left by hand so that the
// warning is given after it has been left.
uint16_t R_AllocOcclusionQuery(uint32_t owner, const float* vector, bool isPoint, float depthOffset, bool reserved) {
  Sys_EnterCriticalSection(CRITSECT_OCCLUSION_QUERIES);
  // The reserved search covers record 127 alone and the ordinary one 0 to 126, so effects can
  // never use up the sun's record.
  const int32_t first = reserved ? R_SUN_OCCLUSION_QUERY : 0;
  const int32_t last = reserved ? R_SUN_OCCLUSION_QUERY : R_SUN_OCCLUSION_QUERY - 1;
  int32_t found = -1;
  for (int32_t i = first; i <= last && found < 0; ++i)
    if (!records()[i].inUse) found = i;
  if (found < 0) {
    Sys_LeaveCriticalSection(CRITSECT_OCCLUSION_QUERIES);
    R_WarnOncePerFrame(R_WARN_OCCLUSION_QUERIES_EXCEEDED, R_OCCLUSION_QUERY_COUNT);
    return R_OCCLUSION_QUERY_NONE;
  }
  GfxOcclusionQueryRecord& q = records()[found];
  q.inUse = 1;
  q.resultInvalid = 0;
  q.isPoint = isPoint ? 1 : 0;
  q.depthOffset = depthOffset;
  std::atomic_ref<uint8_t>(q.hasPosition).store(vector ? 1 : 0, std::memory_order_release);
  if (vector)
    for (int32_t i = 0; i < 3; ++i) storeWord(q.vector[i], vector[i]);
  storeWord(q.visibility, 0.0f);
  q.owner = owner;
  q.traceHint = 0;
  q.readCursor = 0;
  q.lastResult = R_OCCLUSION_RESULT_ERROR;
  // Queries of an earlier user may still be outstanding. They are only flagged here, because this
  // may run on the main thread; the next issue drains them on the render thread.
  q.drainPending = anyIssued(q) ? 1 : 0;
  Sys_LeaveCriticalSection(CRITSECT_OCCLUSION_QUERIES);
  return uint16_t(found);
}

// The objects and issued flags are left alone for the next allocation to find. Freeing a free
// record changes nothing.
void R_FreeOcclusionQuery(uint16_t index) {
  if (!validIndex(index)) return;
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  records()[index].inUse = 0;
}

void R_SetOcclusionQueryPosition(uint16_t index, const float* vector) {
  if (!validIndex(index) || !vector) return;
  // Held so that a save copying the record never sees half a vector.
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  GfxOcclusionQueryRecord& q = records()[index];
  for (int32_t i = 0; i < 3; ++i) storeWord(q.vector[i], vector[i]);
  // Stored after the vector with release order; it pairs with the acquire load in
  // R_IssueOcclusionQueries, so whoever sees the flag also sees the vector.
  std::atomic_ref<uint8_t>(q.hasPosition).store(1, std::memory_order_release);
}

// Whether the vector is taken as a point or a direction was settled by isPoint at allocation, not
// by which setter is called.
void R_SetOcclusionQueryOrigin(uint16_t index, const float* point) { R_SetOcclusionQueryPosition(index, point); }

// Needs no lock for a single word. The next valid read-back or fallback overwrites the value.
void R_SetOcclusionQueryVisibility(uint16_t index, float visibility) {
  if (validIndex(index)) storeWord(records()[index].visibility, clampUnit(visibility));
}

float R_GetOcclusionQueryVisibility(uint16_t index) {
  return validIndex(index) ? loadWord(records()[index].visibility) : 0.0f;
}

bool R_HasOcclusionQueries(int32_t owner) {
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  for (const GfxOcclusionQueryRecord& q : g_pool.value.records)
    if (q.inUse && q.owner == uint32_t(owner)) return true;
  return false;
}

// Aspect 1 gives 16 x 16 = 256; aspect 1.5 gives ceil(10.67) = 11 columns, so 176. A zero,
// negative or non-finite aspect counts as 1.
uint32_t R_OcclusionExpectedSamples(float pixelAspect) {
  const float a = pixelAspect > 0.0f && std::isfinite(pixelAspect) ? pixelAspect : 1.0f;
  return uint32_t(std::ceil(R_OCCLUSION_QUAD_SIZE / a)) * uint32_t(R_OCCLUSION_QUAD_SIZE);
}

bool R_BuildOcclusionQuad(const GfxOcclusionView* view, const float* vector, bool isPoint, float depthOffset,
                          float width, float height, uint32_t color, GfxBatchVertex* out) {
  if (!view || !vector || !out) return false;
  float p[3];
  float clip[4];
  if (isPoint) {
    // The matrix is eye-relative, so a world point has the eye's origin taken off first.
    for (int32_t i = 0; i < 3; ++i) p[i] = vector[i] - view->origin[i] + depthOffset * view->forward[i];
    project(view->viewProjection, p, 1.0f, clip);
  } else {
    project(view->viewProjection, vector, 0.0f, clip);
  }
  // Written as a negated test so that a NaN is refused as well.
  if (!(clip[3] > 0.0f)) return false;
  const float x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3] + R_OCCLUSION_QUAD_DEPTH_BIAS;
  const float a = view->pixelAspect > 0.0f ? view->pixelAspect : 1.0f;
  const float vw = view->viewport[2] > 0 ? float(view->viewport[2]) : 1.0f;
  const float vh = view->viewport[3] > 0 ? float(view->viewport[3]) : 1.0f;
  // Clip space is 2 wide, so these are half extents: 16 pixels on a 1280 wide viewport at aspect 1
  // give 0.0125, which is 8 pixels to either side.
  const float dx = width / (a * vw), dy = height / vh;
  // The order runs around the quad from the top right; the index list in issueWithQuery relies on
  // it.
  const float corners[4][2] = {{x + dx, y + dy}, {x + dx, y - dy}, {x - dx, y - dy}, {x - dx, y + dy}};
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int32_t k = 0; k < 4; ++k) {
    GfxBatchVertex& v = out[k];
    v.xyzw[0] = corners[k][0];
    v.xyzw[1] = corners[k][1];
    v.xyzw[2] = z;
    v.xyzw[3] = 1.0f;
    v.color = color;
    v.texCoord[0] = st[k][0];
    v.texCoord[1] = st[k][1];
    v.normal = R_BATCH_NORMAL_2D;
  }
  return true;
}

float R_OcclusionBoxFraction(const GfxOcclusionView* view, const float* direction) {
  if (!view || !direction) return 0.0f;
  float clip[4];
  project(view->viewProjection, direction, 0.0f, clip);
  if (!(clip[3] > 0.0f)) return 0.0f;
  const float vx = view->viewport[0], vy = view->viewport[1];
  const float vw = view->viewport[2], vh = view->viewport[3];
  if (vw <= 0.0f || vh <= 0.0f) return 0.0f;
  // From clip space to pixels; y is flipped because the viewport's rows run downwards.
  const float px = vx + (clip[0] / clip[3] * 0.5f + 0.5f) * vw;
  const float py = vy + (0.5f - clip[1] / clip[3] * 0.5f) * vh;
  const float half = R_OCCLUSION_QUAD_SIZE * 0.5f;
  // Overlap of box and viewport. With the centre 4 pixels inside the left edge, w is 12 - 0 = 12;
  // at full height the result is 12 x 16 / 256 = 0.75.
  const float w = std::min(px + half, vx + vw) - std::max(px - half, vx);
  const float h = std::min(py + half, vy + vh) - std::max(py - half, vy);
  if (!(w > 0.0f) || !(h > 0.0f)) return 0.0f;
  return w * h / (R_OCCLUSION_QUAD_SIZE * R_OCCLUSION_QUAD_SIZE);
}

// Slot s must have been issued. The cursor names the next slot to read, plus 1. If that is s, or
// nothing is cached, the count of s is waited for; otherwise the walk has already passed s and
// lastResult is newer. Example: s 0 is read, 1 is ready and 2 is not, so the count of 1 is
// returned and the cursor becomes 3; the next call, for s 1, starts from that cached count and
// tries slot 2.
uint64_t R_ReadOcclusionQuery(GfxOcclusionQueryRecord* q, uint32_t s) {
  s %= R_OCCLUSION_QUERY_RING;
  uint64_t value;
  uint32_t slot;
  if (q->readCursor == 0 || q->readCursor == s + 1) {
    value = waitForCount(q->queries[s]);
    slot = (s + 1) % R_OCCLUSION_QUERY_RING;
  } else {
    value = q->lastResult;
    slot = (q->readCursor - 1) % R_OCCLUSION_QUERY_RING;
  }
  // After an error the newer slots are not tried; the cursor then names the slot after s, so the
  // next frame waits for that one.
  if (value != R_OCCLUSION_RESULT_ERROR && slot != s) {
    // Goes from older to newer and stops at the first count not ready, so the last value taken is
    // the newest available.
    for (; slot != s; slot = (slot + 1) % R_OCCLUSION_QUERY_RING) {
      if (!q->issued[slot]) continue;
      uint64_t newer = 0;
      const HRESULT hr = getCount(q->queries[slot], &newer);
      if (FAILED(hr) || hr == S_FALSE || newer == R_OCCLUSION_RESULT_ERROR || newer == R_OCCLUSION_RESULT_PENDING)
        break;
      value = newer;
    }
  }
  q->lastResult = value;
  q->readCursor = slot + 1;
  return value;
}

void R_IssueOcclusionQueries(const GfxOcclusionView* view) {
  if (!view) return;
  const uint32_t s = view->frameCount % R_OCCLUSION_QUERY_RING;
  // The pool is held for the walk: an allocation on the main thread
  // rewrites the fields the issue reads.
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  for (GfxOcclusionQueryRecord& q : g_pool.value.records) {
    if (!q.inUse || q.owner != uint32_t(view->localClient)) continue;
    if (!std::atomic_ref<uint8_t>(q.hasPosition).load(std::memory_order_acquire)) continue;
    if (q.drainPending) drain(q);
    // Decided per slot, so a record with only some of its objects alternates between query and
    // fallback.
    if (q.queries[s])
      issueWithQuery(q, view, s);
    else
      issueFallback(q, view);
    // Vertices left over are drawn now, outside any query, so that they are not counted in the
    // next record's.
    if (R_GetBatchSurface()->vertexCount) R_EndBatchSurface();
  }
}

// Free records are written too, so the block is always 128 x 32 = 4096 bytes, the size the load
// asks for.
void R_SaveOcclusionQueries(MemFile* file) {
  if (!file) return;
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  for (const GfxOcclusionQueryRecord& q : g_pool.value.records) {
    uint8_t bytes[R_OCCLUSION_QUERY_SAVED_BYTES];
    std::memcpy(bytes, &q, sizeof(bytes));
    MemFile_WriteData(file, int32_t(sizeof(bytes)), bytes);
  }
}

void R_LoadOcclusionQueries(MemFile* file) {
  if (!file) return;
  // Read in full before the pool is touched or locked, so a failed read cannot leave it half
  // loaded.
  uint8_t all[R_OCCLUSION_QUERY_COUNT][R_OCCLUSION_QUERY_SAVED_BYTES];
  MemFile_ReadData(file, int32_t(sizeof(all)), all);
  // A short file leaves the pool as it was.
  if (file->failed) return;
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  for (int32_t i = 0; i < R_OCCLUSION_QUERY_COUNT; ++i) {
    GfxOcclusionQueryRecord& q = records()[i];
    GfxOcclusionQueryRecord read{};
    std::memcpy(&read, all[i], R_OCCLUSION_QUERY_SAVED_BYTES);
    // A save game is outside input: flags are flags, the fraction a
    // fraction, and a vector that is no number is not a position.
    q.inUse = read.inUse ? 1 : 0;
    q.resultInvalid = read.resultInvalid ? 1 : 0;
    q.isPoint = read.isPoint ? 1 : 0;
    bool finite = true;
    for (float v : read.vector) finite = finite && std::isfinite(v);
    std::atomic_ref<uint8_t>(q.hasPosition).store(read.hasPosition && finite ? 1 : 0, std::memory_order_release);
    for (int32_t k = 0; k < 3; ++k) storeWord(q.vector[k], finite ? read.vector[k] : 0.0f);
    q.depthOffset = std::isfinite(read.depthOffset) ? read.depthOffset : 0.0f;
    storeWord(q.visibility, clampUnit(read.visibility));
    q.owner = read.owner;
    q.traceHint = read.traceHint;
    // The issued flags belong to the running device, and their counts to the records just
    // replaced; they must not be credited to the loaded ones.
    q.drainPending = anyIssued(q) ? 1 : 0;
    q.readCursor = 0;
    q.lastResult = R_OCCLUSION_RESULT_ERROR;
  }
}

// The copied query pointers carry no reference of their own.
bool R_GetOcclusionQueryRecord(uint16_t index, GfxOcclusionQueryRecord* out) {
  if (!validIndex(index) || !out) return false;
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  *out = records()[index];
  return true;
}

uint32_t R_CountOcclusionQueryObjects() {
  CriticalSectionScope hold(CRITSECT_OCCLUSION_QUERIES);
  uint32_t n = 0;
  for (const GfxOcclusionQueryRecord& q : g_pool.value.records) n += q.queries[0] ? 1 : 0;
  return n;
}
