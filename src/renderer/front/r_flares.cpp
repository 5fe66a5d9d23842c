// Flare elements. Writing is open inside one effects job at a time (the
// writing flag marks it); the views' stage-3 jobs take the pending elements
// under a lock of their own, since two views' stages may run at once. The
// list form's claims and reads also take a lock: tests and the backend read
// it from other threads.
#include "renderer/front/r_flares.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/memory/static_state.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"

namespace {

// The storage behind one frame record's buffer. The GfxFlareBuffer at the end points into the
// arrays above it, so a record must not be moved or copied once bufferOf has filled it.
struct FlareRecord {
  alignas(16) uint8_t verts[R_MAX_FLARE_VERTS * R_FLARE_VERTEX_STRIDE];
  uint16_t indices[R_MAX_FLARE_INDICES];
  GfxFlareElement draws[R_MAX_FRAME_FLARE_ELEMENTS];
  GfxFlareBuffer buffer;
};

// A distinct material of a batch: its first and last element.
struct MaterialRun {
  uint32_t sortedIndex;
  const Material* material;
  uint32_t first, last;
};

// The writing flag guards the writer and the pending elements while effects write, takeLock guards
// the takers and the grouping scratch (runs, next), and listLock guards the list form's fields.
struct FlareState {
  FlareRecord records[2];
  std::atomic<uint32_t> writing;
  GfxFlareWriter writer;
  // Brought up to date when writing closes. While it is open the writer's own count is ahead of
  // this one, so newly added elements cannot be taken yet.
  uint32_t pendingCount;
  GfxFlareElement pending[R_MAX_PENDING_FLARE_ELEMENTS];
  std::mutex takeLock;
  // One entry per pending element at most: a batch of all-distinct
  // materials fits.
  MaterialRun runs[R_MAX_PENDING_FLARE_ELEMENTS];
  // Each element's next element of its material (the copy follows them
  // instead of walking every element between a material's first and last).
  uint16_t next[R_MAX_PENDING_FLARE_ELEMENTS];
  // The list form.
  std::mutex listLock;
  GfxFlareWriter* listWriter;
  GfxFlareSurf surfs[R_MAX_FLARE_SURFS];
  uint32_t surfCount;
};
constinit StaticState<FlareState> g_flares;

GfxFlareBuffer* bufferOf(int32_t record) {
  FlareRecord& r = g_flares.value.records[record];
  GfxFlareBuffer& b = r.buffer;
  // The fixed fields are filled on first use, with a null vertexData meaning not yet done. The
  // used counts are left to R_BeginFlareFrame.
  if (!b.vertexData) {
    b.maxIndices = R_MAX_FLARE_INDICES;
    b.indexData = r.indices;
    b.maxVertexBytes = sizeof(r.verts);
    b.vertexData = r.verts;
    b.vertexStride = R_FLARE_VERTEX_STRIDE;
    b.draws = r.draws;
  }
  return &b;
}

uint32_t materialIndex(const Material* material, uint32_t (*sortedIndexOf)(const Material*)) {
  return sortedIndexOf ? sortedIndexOf(material) : R_CodeMeshMaterialIndex(material);
}

// The material pointer breaks ties, so two materials with the same sorted index still get separate
// runs. std::less is used because a plain < on pointers to unrelated objects has no specified
// order.
bool runBefore(const MaterialRun& run, uint32_t sortedIndex, const Material* material) {
  if (run.sortedIndex != sortedIndex) return run.sortedIndex < sortedIndex;
  return std::less<const Material*>()(run.material, material);
}

}  // namespace

GfxFlareBuffer* R_GetFrameFlareBuffer() {
  const GfxBackEndData* frame = R_GetFrameData();
  return bufferOf(frame && frame->recordIndex == 1 ? 1 : 0);
}

GfxFlareBuffer* R_GetFlareBufferOfRecord(uint32_t recordIndex) { return bufferOf(recordIndex == 1 ? 1 : 0); }

// Only the counts are reset. The old bytes stay until overwritten, and pending elements not yet
// taken are kept.
void R_BeginFlareFrame() {
  GfxFlareBuffer* b = R_GetFrameFlareBuffer();
  b->usedIndices = 0;
  b->usedVertexBytes = 0;
  b->drawCount = 0;
}

GfxFlareWriter* R_BeginFlareElements(GfxFlareWriter** outWriter) {
  FlareState& s = g_flares.value;
  uint32_t closed = 0;
  // A second opener does not wait: it gets null and must skip its sprites.
  if (!s.writing.compare_exchange_strong(closed, 1)) {
    if (outWriter) *outWriter = nullptr;
    return nullptr;
  }
  GfxFlareWriter& w = s.writer;
  GfxFlareBuffer* b = R_GetFrameFlareBuffer();
  // The backend maps the frame's buffer for the upload; the CPU copy is ours.
  R_MapFlareBuffer(b);
  // The counts carry on from the last close, so several open and close pairs in a frame append to
  // each other until a view takes the elements.
  w.pendingCount = s.pendingCount;
  w.vertexData = b->vertexData;
  w.indexData = b->indexData;
  w.vertexStride = b->vertexStride;
  w.usedVerts = b->usedVertexBytes / b->vertexStride;
  w.usedIndices = b->usedIndices;
  w.maxVerts = b->maxVertexBytes / b->vertexStride;
  w.maxIndices = b->maxIndices;
  w.baseVertex = 0;
  w.vertexWarning = R_WARN_MAX_FLARE_VERTS;
  w.indexWarning = R_WARN_MAX_FLARE_INDICES;
  w.buffer = b;
  if (outWriter) *outWriter = &w;
  return &w;
}

bool R_ReserveFlareGeometry(GfxFlareReservation* out, GfxFlareWriter* w, uint32_t vertexCount, uint32_t indexCount) {
  if (!w) return false;
  // Both limits are checked before anything changes, so a refused claim leaves the writer as it
  // was. The 64-bit sum cannot wrap on a huge count. With 4096 vertices, 4092 used plus 4 fits and
  // 4094 plus 4 is refused.
  if (uint64_t{w->usedVerts} + vertexCount > w->maxVerts) {
    R_WarnOncePerFrame(w->vertexWarning);
    return false;
  }
  if (uint64_t{w->usedIndices} + indexCount > w->maxIndices) {
    R_WarnOncePerFrame(w->indexWarning);
    return false;
  }
  // 16-bit indices reach 65536 vertices past the window's base.
  if (w->usedVerts - w->baseVertex + vertexCount > 65535) w->baseVertex = w->usedVerts;
  // Indices are written relative to baseVertex. The frame's own buffer holds 4096 vertices, so
  // there the window stays at base 0 and firstVertex equals the vertices used before this claim.
  if (out) *out = GfxFlareReservation{w->baseVertex, w->usedVerts - w->baseVertex, w->indexData + w->usedIndices};
  w->usedVerts += vertexCount;
  w->usedIndices += indexCount;
  return true;
}

// The vertex number counts from the start of the buffer, so after a reservation it is baseVertex +
// firstVertex plus the corner.
uint8_t* R_GetFlareVertex(const GfxFlareWriter* w, uint32_t vertex) {
  return w->vertexData + size_t(w->vertexStride) * vertex;
}

void R_AddFlareElement(uint32_t* pendingCount, const Material* material, uint32_t first, uint32_t kind,
                       uint32_t count) {
  if (!pendingCount) return;
  if (*pendingCount >= R_MAX_PENDING_FLARE_ELEMENTS) {
    R_WarnOncePerFrame(R_WARN_TOO_MANY_FLARES);
    return;
  }
  // The caller's counter picks the slot in the one shared pending array, so it has to be the open
  // writer's pendingCount. The element stores kind before first, the reverse of the parameter
  // order.
  g_flares.value.pending[(*pendingCount)++] = GfxFlareElement{material, kind, first, count, 0};
}

bool R_EndFlareElements(GfxFlareWriter** writer) {
  FlareState& s = g_flares.value;
  GfxFlareWriter* w = writer ? *writer : nullptr;
  if (writer) *writer = nullptr;
  if (w) {
    // The counts go back before the flag is cleared below, so whoever opens writing next starts
    // from them. With a null writer only the flag is cleared.
    s.pendingCount = w->pendingCount;
    w->buffer->usedIndices = w->usedIndices;
    w->buffer->usedVertexBytes = w->usedVerts * w->vertexStride;
  }
  uint32_t open = 1;
  return s.writing.compare_exchange_strong(open, 0);
}

bool R_FlareWritingOpen() { return g_flares.value.writing.load() != 0; }
uint32_t R_GetPendingFlareElementCount() { return g_flares.value.pendingCount; }
const GfxFlareElement* R_GetPendingFlareElements() { return g_flares.value.pending; }

// Keeps a sorted array of materials and links each one's elements through next. Materials A, B, A
// with sorted indices 2, 1, 2 give run B (1) and run A (0, then 2), so the output order is 1, 0,
// 2. The scratch arrays are shared: calls must not overlap, and out needs room for count elements
// and must not overlap the input.
uint32_t R_GroupFlareElementsByMaterial(const GfxFlareElement* elements, uint32_t count, GfxFlareElement* out,
                                        uint32_t (*sortedIndexOf)(const Material*)) {
  FlareState& s = g_flares.value;
  count = std::min(count, R_MAX_PENDING_FLARE_ELEMENTS);
  MaterialRun* runs = s.runs;
  uint32_t runCount = 0;
  const Material* lastMaterial = nullptr;
  uint32_t lastRun = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Material* m = elements[i].material;
    // The i > 0 test matters when the first element has a null material, which would otherwise
    // match the initial lastMaterial before any run exists.
    if (i > 0 && m == lastMaterial) {
      s.next[runs[lastRun].last] = uint16_t(i);
      runs[lastRun].last = i;
      continue;
    }
    const uint32_t key = materialIndex(m, sortedIndexOf);
    // The 0 is a placeholder, as lower_bound wants a value to pass on; the lambda compares with
    // key and m instead.
    MaterialRun* at = std::lower_bound(runs, runs + runCount, 0, [key, m](const MaterialRun& r, int) {
      return runBefore(r, key, m);
    });
    if (at == runs + runCount || at->material != m || at->sortedIndex != key) {
      std::move_backward(at, runs + runCount, runs + runCount + 1);
      *at = MaterialRun{key, m, i, i};
      ++runCount;
    } else {
      s.next[at->last] = uint16_t(i);
      at->last = i;
    }
    // The next element of the same material reuses this lookup.
    lastMaterial = m;
    lastRun = uint32_t(at - runs);
  }
  uint32_t written = 0;
  for (uint32_t r = 0; r < runCount; ++r)
    for (uint32_t i = runs[r].first;; i = s.next[i]) {
      out[written++] = elements[i];
      // Stopping at last is required: next is never cleared, so the last element's link may be
      // left over from an earlier batch.
      if (i == runs[r].last) break;
    }
  return written;
}

void R_TakeFlareElements(GfxViewInfo* viewInfo) {
  FlareState& s = g_flares.value;
  std::lock_guard<std::mutex> hold(s.takeLock);
  GfxFlareBuffer* b = R_GetFrameFlareBuffer();
  uint32_t n = std::min(s.pendingCount, R_MAX_PENDING_FLARE_ELEMENTS);
  // The first view to get here takes the whole batch; a later one finds nothing and records a
  // count of 0. What does not fit below is dropped, not kept for the next view.
  s.pendingCount = 0;
  // The inner min keeps the unsigned subtraction from wrapping. With 4000 draws used the room is
  // 96, so of 200 pending elements the first 96 submitted stay.
  const uint32_t room = R_MAX_FRAME_FLARE_ELEMENTS - std::min(b->drawCount, R_MAX_FRAME_FLARE_ELEMENTS);
  if (n > room) {
    R_WarnOncePerFrame(R_WARN_TOO_MANY_FLARES);
    n = room;
  }
  const uint32_t first = b->drawCount;
  const uint32_t written = n ? R_GroupFlareElementsByMaterial(s.pending, n, b->draws + first, nullptr) : 0;
  b->drawCount = first + written;
  if (viewInfo) {
    viewInfo->firstFlareElement = uint16_t(first);
    viewInfo->flareElementCount = uint16_t(written);
  }
}

// ===========================================================================
// The list form
// ===========================================================================

void R_BeginFlareList() {
  FlareState& s = g_flares.value;
  std::lock_guard<std::mutex> hold(s.listLock);
  // A list left open must be closed first. Otherwise the writing flag would refuse the new
  // opening, and a close after the resets below would put the old counts back.
  if (s.listWriter) R_EndFlareElements(&s.listWriter);
  R_BeginFlareFrame();
  s.pendingCount = 0;
  s.surfCount = 0;
  // If writing is already open outside the list form, listWriter stays null and the list counts as
  // closed, though the buffer has been emptied.
  R_BeginFlareElements(&s.listWriter);
}

void R_EndFlareList() {
  FlareState& s = g_flares.value;
  std::lock_guard<std::mutex> hold(s.listLock);
  if (s.listWriter) R_EndFlareElements(&s.listWriter);
}

bool R_FlareListOpen() {
  FlareState& s = g_flares.value;
  std::lock_guard<std::mutex> hold(s.listLock);
  return s.listWriter != nullptr;
}

bool R_ReserveFlareSpace(uint32_t vertexCount, uint32_t indexCount, uint32_t* outFirstVertex,
                         uint16_t** outIndices) {
  FlareState& s = g_flares.value;
  std::lock_guard<std::mutex> hold(s.listLock);
  GfxFlareReservation r{};
  if (!s.listWriter || !R_ReserveFlareGeometry(&r, s.listWriter, vertexCount, indexCount)) return false;
  // The sum is the number from the start of the buffer, whatever the index window.
  if (outFirstVertex) *outFirstVertex = r.baseVertex + r.firstVertex;
  if (outIndices) *outIndices = r.indices;
  return true;
}

GfxCodeMeshVertex* R_GetFlareVerts() {
  return reinterpret_cast<GfxCodeMeshVertex*>(R_GetFrameFlareBuffer()->vertexData);
}
uint16_t* R_GetFlareIndexBase() { return R_GetFrameFlareBuffer()->indexData; }

void R_AddFlareSurf(const Material* material, uint32_t firstIndex, uint32_t triCount, uint32_t vertCount) {
  FlareState& s = g_flares.value;
  std::lock_guard<std::mutex> hold(s.listLock);
  GfxFlareWriter* w = s.listWriter;
  // firstIndex is checked before it is subtracted, so the remainder cannot wrap. With 12 indices
  // used and firstIndex 6, 2 triangles fit (6 of 6) and 3 do not. The 0xFFFF limits match the
  // 16-bit fields of GfxFlareSurf. A closed list also ends here, with the same warning.
  if (!w || firstIndex > w->usedIndices || uint64_t{triCount} * 3 > w->usedIndices - firstIndex ||
      w->pendingCount >= R_MAX_PENDING_FLARE_ELEMENTS || triCount > 0xFFFF || vertCount > 0xFFFF) {
    R_WarnOncePerFrame(R_WARN_TOO_MANY_FLARES);
    return;
  }
  R_AddFlareElement(&w->pendingCount, material, firstIndex, vertCount, triCount);
  // No separate bound is needed: surfCount starts at 0 with the list's pending count and never
  // passes it, and that count was checked above.
  s.surfs[s.surfCount++] =
      GfxFlareSurf{material, firstIndex, static_cast<uint16_t>(triCount), static_cast<uint16_t>(vertCount)};
}

uint32_t R_GetFlareVertCount() {
  FlareState& s = g_flares.value;
  std::lock_guard<std::mutex> hold(s.listLock);
  // While the list is open the writer holds the current count; the buffer's catches up only at
  // closing.
  return s.listWriter ? s.listWriter->usedVerts : R_GetFrameFlareBuffer()->usedVertexBytes / R_FLARE_VERTEX_STRIDE;
}
uint32_t R_GetFlareIndexCount() {
  FlareState& s = g_flares.value;
  std::lock_guard<std::mutex> hold(s.listLock);
  return s.listWriter ? s.listWriter->usedIndices : R_GetFrameFlareBuffer()->usedIndices;
}
uint32_t R_GetFlareSurfCount() {
  FlareState& s = g_flares.value;
  std::lock_guard<std::mutex> hold(s.listLock);
  return s.surfCount;
}
const GfxFlareSurf* R_GetFlareSurfs() { return g_flares.value.surfs; }
