// Code-mesh buffers: the frame's spaces and counters, the claims, the
// reservations under their limits, surface records, quads, and the sort of
// a buffer's surfaces into a view list.
#include "renderer/front/r_codemesh.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/memory/static_state.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/material/r_material.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"

namespace {

// Capacities and warning numbers of one kind of buffer. LIMITS fills it by position, so the order
// of the fields here must match the order of the values there.
struct Limits {
  uint32_t surfs, verts, indices, args;
  uint32_t warnSurf, warnVert, warnIndex, warnArg;
};
// One row each for the translucent and the emissive buffer, and one shared by all shadow buffers.
// The capacities repeat the array sizes in FrameSpace, and a row larger than its array would let
// reservations run past the array's end. The first two rows allow six indices for every four
// vertices, as quads need: 70656 / 4 * 6 = 105984.
constexpr Limits LIMITS[3] = {
    {R_CODE_MESH_TRANS_SURFS, 70656, 105984, 256, 28, 53, 52, 54},
    {R_CODE_MESH_EMISSIVE_SURFS, 65536, 98304, 256, 27, 43, 42, 44},
    {R_CODE_MESH_SHADOW_SURFS, 16384, R_CODE_MESH_SHADOW_INDICES, 2048, 48, 50, 49, 51},
};
// Numbers from 2 up are shadow cascades and share the last row. Negative numbers are not caught
// here, so callers check with validNumber first.
constexpr const Limits& limitsOf(int32_t number) { return LIMITS[number < 2 ? number : 2]; }

struct FrameSpace {
  GfxCodeMeshVertex vertsTrans[70656];
  GfxCodeMeshVertex vertsEmissive[65536];
  GfxCodeMeshVertex vertsShadow[R_SUN_SHADOW_CASCADE_LIMIT][16384];
  uint16_t indicesTrans[105984];
  uint16_t indicesEmissive[98304];
  uint16_t indicesShadow[R_SUN_SHADOW_CASCADE_LIMIT][R_CODE_MESH_SHADOW_INDICES];
  // Shader arguments are handed out in entries of 16 bytes; the counts and limits are in entries,
  // not bytes.
  uint8_t argsTrans[256][16];
  uint8_t argsEmissive[256][16];
  uint8_t argsShadow[R_SUN_SHADOW_CASCADE_LIMIT][2048][16];
  GfxCodeMeshSurf surfsTrans[R_CODE_MESH_TRANS_SURFS];
  GfxCodeMeshSurf surfsEmissive[R_CODE_MESH_EMISSIVE_SURFS];
  GfxCodeMeshSurf surfsShadow[R_SUN_SHADOW_CASCADE_LIMIT][R_CODE_MESH_SHADOW_SURFS];
  // The views' code-mesh streams of the frame.
  GfxCodeMeshSurf listTrans[R_CODE_MESH_TRANS_SURFS];
  GfxCodeMeshSurf listEmissive[R_CODE_MESH_EMISSIVE_SURFS];
  // Scratch of the sorts: two record orders and the bucket counts.
  uint32_t order[2][R_CODE_MESH_TRANS_SURFS];
  // One key for each record, indexed by the record's number and not by its place in the order.
  // Like the two orders it is sized for the translucent limit, which bounds the number of records
  // a sort can take.
  uint32_t bucketKey[R_CODE_MESH_TRANS_SURFS];
  // One bucket for every 16-bit sort value; the passes over the 14-bit material use only the first
  // 16384.
  uint32_t counts[65536];
};

struct CodeMeshState {
  FrameSpace space;
  CodeMeshBuffer buffers[R_CODE_MESH_BUFFER_COUNT];
  // 0 means free and any other value means claimed. The holder alone may change the matching entry
  // of buffers.
  std::atomic<int32_t> owners[R_CODE_MESH_BUFFER_COUNT];
  // The frame's counters, kept between claims.
  uint32_t surfCounter[R_CODE_MESH_BUFFER_COUNT];
  // Kept in bytes, unlike the index and argument counts beside it; a claim divides it by the
  // vertex size again.
  uint32_t vertBytes[R_CODE_MESH_BUFFER_COUNT];
  uint32_t indexCount[R_CODE_MESH_BUFFER_COUNT];
  uint32_t argCount[R_CODE_MESH_BUFFER_COUNT];
  uint32_t listUsed[2];
  // The test controls: producers on any thread read the current copy
  // while a test may replace it, so each change goes to the next copy of a
  // small ring and the pointer moves to it.
  RCodeMeshTestControls controlCopies[8];
  // Counts every change, and its value modulo 8 picks the copy to write. A copy is overwritten
  // again eight changes later, so a reader must not keep its reference that long.
  std::atomic<uint32_t> nextControls;
  std::atomic<const RCodeMeshTestControls*> controls;
};
constinit StaticState<CodeMeshState> g_state;
CodeMeshState& st() { return g_state.value; }

bool validNumber(int32_t n) { return n >= 0 && n < R_CODE_MESH_BUFFER_COUNT; }

constexpr RCodeMeshTestControls NO_CONTROLS{};
// The acquire load pairs with the release store in R_SetCodeMeshTestControls, so a reader that
// sees the pointer also sees the filled copy. With none set, the default values apply.
const RCodeMeshTestControls& controls() {
  const RCodeMeshTestControls* c = st().controls.load(std::memory_order_acquire);
  return c ? *c : NO_CONTROLS;
}

// Here and in the three functions below, n must already be valid: 0 and 1 have their own arrays,
// and n - 2 is the shadow cascade.
GfxCodeMeshVertex* vertsOf(int32_t n) {
  FrameSpace& s = st().space;
  return n == 0 ? s.vertsTrans : n == 1 ? s.vertsEmissive : s.vertsShadow[n - 2];
}
uint16_t* indicesOf(int32_t n) {
  FrameSpace& s = st().space;
  return n == 0 ? s.indicesTrans : n == 1 ? s.indicesEmissive : s.indicesShadow[n - 2];
}
uint8_t (*argsOf(int32_t n))[16] {
  FrameSpace& s = st().space;
  return n == 0 ? s.argsTrans : n == 1 ? s.argsEmissive : s.argsShadow[n - 2];
}
GfxCodeMeshSurf* surfsOf(int32_t n) {
  FrameSpace& s = st().space;
  return n == 0 ? s.surfsTrans : n == 1 ? s.surfsEmissive : s.surfsShadow[n - 2];
}
// An override can only lower a limit, because the arrays have the real size. With a real limit of
// 256, an override of 100 gives 100, while 300 or -1 gives 256.
uint32_t limit(int32_t override, uint32_t real) { return override >= 0 && uint32_t(override) < real ? uint32_t(override) : real; }

bool renderingOff() {
  if (controls().renderingOff) return true;
  // A dvar that is not registered yet (null pointer) counts as rendering on.
  return rdv.r_loadForRenderer && !Dvar_GetBool(rdv.r_loadForRenderer);
}

// Steps 1-3 of a reservation: every limit, each with its own warning.
bool fits(CodeMeshBuffer* b, uint32_t vertices, uint32_t indices, uint32_t args) {
  // The sum is made in 64 bits because a 32-bit one could wrap: 10 used plus 4294967295 asked
  // would become 9 and pass. Nothing is taken until all three checks pass, so a refused
  // reservation leaves the buffer as it was.
  if (uint64_t(b->vertCount) + vertices > b->maxVerts) {
    R_WarnOncePerFrame(int32_t(b->vertWarning));
    return false;
  }
  if (uint64_t(b->indexCount) + indices > b->maxIndices) {
    R_WarnOncePerFrame(int32_t(b->indexWarning));
    return false;
  }
  if (uint64_t(b->argCount) + args > b->maxArgs) {
    R_WarnOncePerFrame(int32_t(b->argWarning));
    return false;
  }
  return true;
}

// Steps 4-5 for the vertices: a new 16-bit window when the relative first
// vertex of the reservation's last vertex would pass 65535.
void takeVerts(CodeMeshBuffer* b, uint32_t vertices, uint32_t* base, uint16_t* first) {
  // With the window at 0 and 65533 vertices used, four more would give 65537, so the window moves
  // to 65533 and the reservation starts at relative vertex 0. With 65531 used the sum is 65535 and
  // the window stays. A reservation is therefore never split between two windows.
  if (uint64_t(b->vertCount - b->baseVertex) + vertices > 65535u) b->baseVertex = b->vertCount;
  if (base) *base = b->baseVertex;
  if (first) *first = static_cast<uint16_t>(b->vertCount - b->baseVertex);
  b->vertCount += vertices;
}

}  // namespace

// ---- claims ------------------------------------------------------------------

bool R_LockCodeMeshBuffer(int32_t owner, int32_t bufferNumber, CodeMeshBuffer** out) {
  // Cleared before any check, so a failed claim leaves the caller with null and not an old
  // pointer.
  if (out) *out = nullptr;
  if (!validNumber(bufferNumber) || renderingOff()) return false;
  CodeMeshState& s = st();
  int32_t expected = 0;
  // The claim never waits: if the buffer is taken, even by the same owner, it fails at once. An
  // owner of 0 is stored as 1, since 0 would leave the buffer looking free. The acquire order
  // makes the counters written by the previous holder's unlock visible here.
  if (!s.owners[bufferNumber].compare_exchange_strong(expected, owner != 0 ? owner : 1, std::memory_order_acquire))
    return false;
  const Limits& l = limitsOf(bufferNumber);
  constexpr int32_t KEEP[4] = {-1, -1, -1, -1};
  const RCodeMeshTestControls& c = controls();
  // The test controls may give four overrides per buffer, in the order surfaces, vertices,
  // indices, arguments; otherwise -1 keeps each real limit.
  const int32_t* o = c.limits ? c.limits[bufferNumber] : KEEP;
  CodeMeshBuffer& b = s.buffers[bufferNumber];
  b.maxSurfs = limit(o[0], l.surfs);
  b.maxVerts = limit(o[1], l.verts);
  b.maxIndices = limit(o[2], l.indices);
  b.maxArgs = limit(o[3], l.args);
  b.surfWarning = l.warnSurf, b.vertWarning = l.warnVert, b.indexWarning = l.warnIndex, b.argWarning = l.warnArg;
  b.surfCounter = &s.surfCounter[bufferNumber];
  b.surfCount = *b.surfCounter;
  // Each claim opens a new vertex window where the last one stopped. After 100 vertices the next
  // claim starts with base 100 and relative vertex 0, so it can't give back vertices of an earlier
  // claim.
  b.vertCount = b.baseVertex = s.vertBytes[bufferNumber] / sizeof(GfxCodeMeshVertex);
  b.indexCount = s.indexCount[bufferNumber];
  b.argCount = s.argCount[bufferNumber];
  b.vertexData = vertsOf(bufferNumber);
  b.indexData = indicesOf(bufferNumber);
  b.surfaces = surfsOf(bufferNumber);
  b.args = argsOf(bufferNumber);
  b.bufferNumber = uint32_t(bufferNumber);
  // Called with the claim held and the buffer fully set up, but before the caller gets it.
  if (c.onLock) c.onLock(bufferNumber);
  if (out) *out = &b;
  return true;
}

// Writes the working counts back to the frame's counters. Until then the getters and the sort see
// the counts from before the claim. The buffer must not be used after this call, as another thread
// may claim it at once.
void R_UnlockCodeMeshBuffer(CodeMeshBuffer* b) {
  if (!b || !validNumber(int32_t(b->bufferNumber))) return;
  CodeMeshState& s = st();
  const uint32_t n = b->bufferNumber;
  *b->surfCounter = b->surfCount;
  s.vertBytes[n] = b->vertCount * uint32_t(sizeof(GfxCodeMeshVertex));
  s.indexCount[n] = b->indexCount;
  s.argCount[n] = b->argCount;
  // Must stay last: the release store publishes the counters above to the next claimant, which
  // would otherwise start from old counts and overwrite space already handed out.
  s.owners[n].store(0, std::memory_order_release);
}

int32_t R_GetCodeMeshBufferIndex(const CodeMeshBuffer* buffer) { return buffer ? int32_t(buffer->bufferNumber) : -1; }

// ---- reservations ------------------------------------------------------------

bool R_ReserveCodeMeshSpace(CodeMeshReservation* out, CodeMeshBuffer* b, uint32_t vertices, uint32_t indices,
                            uint32_t args) {
  // All or nothing: either the vertices, indices and arguments are all taken or none are. A null
  // out still takes the space.
  if (!b || !fits(b, vertices, indices, args)) return false;
  CodeMeshReservation r{};
  takeVerts(b, vertices, &r.baseVertex, &r.firstVertex);
  // Read before the count moves on, so it points at the first index of this reservation.
  r.indices = b->indexData + b->indexCount;
  r.firstArg = b->argCount;
  b->indexCount += indices;
  b->argCount += args;
  if (out) *out = r;
  return true;
}

// The same steps as the record form, straight into the caller's outputs:
// the effects reserve every quad through this one.
bool R_ReserveCodeMeshSpace(CodeMeshBuffer* b, int32_t vertexCount, int32_t indexCount, int32_t argCount,
                            uint32_t* outVertexBase, uint16_t* outFirstVertex, uint16_t** outFirstIndex,
                            int32_t* outFirstArg) {
  // Checked before the casts, since -1 would turn into 4294967295 as an unsigned count.
  if (vertexCount < 0 || indexCount < 0 || argCount < 0) return false;
  if (!b || !fits(b, uint32_t(vertexCount), uint32_t(indexCount), uint32_t(argCount))) return false;
  takeVerts(b, uint32_t(vertexCount), outVertexBase, outFirstVertex);
  if (outFirstIndex) *outFirstIndex = b->indexData + b->indexCount;
  if (outFirstArg) *outFirstArg = int32_t(b->argCount);
  b->indexCount += uint32_t(indexCount);
  b->argCount += uint32_t(argCount);
  return true;
}

bool R_ReserveCodeMeshVerts(CodeMeshBuffer* b, uint32_t count, uint32_t* outBaseVertex, uint16_t* outFirstVertex) {
  // Asking for zero of the other two kinds passes even when they are exactly full, so only the
  // vertex limit matters here.
  if (!b || !fits(b, count, 0, 0)) return false;
  takeVerts(b, count, outBaseVertex, outFirstVertex);
  return true;
}

bool R_ReserveCodeMeshIndices(CodeMeshBuffer* b, uint32_t count, uint16_t** outIndices) {
  if (!b || !fits(b, 0, count, 0)) return false;
  if (outIndices) *outIndices = b->indexData + b->indexCount;
  b->indexCount += count;
  return true;
}

bool R_ReserveCodeMeshArgs(CodeMeshBuffer* b, uint32_t count, uint16_t* outFirstArg) {
  if (!b || !fits(b, 0, 0, count)) return false;
  // The narrowing loses nothing, because the largest argument limit in LIMITS is 2048.
  if (outFirstArg) *outFirstArg = static_cast<uint16_t>(b->argCount);
  b->argCount += count;
  return true;
}

bool R_ReserveCodeMeshArgs(CodeMeshBuffer* b, int32_t count, int32_t* outFirstArg) {
  if (count < 0) return false;
  uint16_t first = 0;
  if (!R_ReserveCodeMeshArgs(b, uint32_t(count), &first)) return false;
  if (outFirstArg) *outFirstArg = first;
  return true;
}

void R_ReturnCodeMeshVerts(CodeMeshBuffer* b, uint32_t count) {
  if (!b) return;
  // Only the current window's vertices can be given back: those before it
  // may already be named by surfaces of an earlier window.
  const uint32_t inWindow = b->vertCount - b->baseVertex;
  // Vertices are given back from the end, so only the latest ones can be returned, before anything
  // else is reserved. With the window at 100 and 120 used, returning 50 gives back just 20.
  // Indices and arguments stay taken.
  b->vertCount -= std::min(count, inWindow);
}

// Takes the absolute vertex, that is the window's base plus the relative first vertex of a
// reservation. Neither the buffer nor the range is checked.
GfxCodeMeshVertex* R_GetCodeMeshVerts(CodeMeshBuffer* b, uint32_t vertex) { return b->vertexData + vertex; }
uint16_t* R_GetCodeMeshIndexData(CodeMeshBuffer* b) { return b->indexData; }
uint8_t* R_GetCodeMeshArgs(CodeMeshBuffer* b, uint32_t entry) { return b->args[entry]; }

// ---- surfaces ----------------------------------------------------------------

uint32_t R_CodeMeshMaterialIndex(const Material* material) {
  const RCodeMeshTestControls& c = controls();
  // Cut to 13 bits, the width the surface's sort key has for the material.
  if (c.sortedIndexOf) return c.sortedIndexOf(material) & 0x1FFF;
  const RMaterialTemplates* t = R_GetMaterialTemplates(material);
  if (!t) return 0;
  return uint32_t((t->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT);
}

bool R_MaterialDrawsInEffectPass(const Material* material) {
  // A null material is refused here, so an emissive surface without a material is dropped with a
  // warning.
  if (!material || material == controls().nonEffectMaterial) return false;
  // A material whose techniques are loaded must have the effect pass's; one
  // without a technique set (not loaded for drawing) draws nothing anyway.
  const GfxTechniqueSet* set = R_MaterialRecord(material)->techniqueSet;
  return !set || set->techniques[TECHNIQUE_LIST_LIT] != nullptr;
}

void R_AddCodeMeshSurf(CodeMeshBuffer* b, const CodeMeshDrawSurf* surf) {
  if (!b || !surf) return;
  const char* name = surf->name ? surf->name : "(code)";
  // Only the emissive buffer has this check; the others take a surface whatever its material's
  // techniques are.
  if (b->bufferNumber == uint32_t(R_CODE_MESH_EMISSIVE) && !R_MaterialDrawsInEffectPass(surf->material)) {
    R_WarnOncePerFrame(R_WARN_NON_EFFECT_MATERIAL, surf->material ? R_MaterialName(surf->material) : "<none>", name);
    return;
  }
  if (b->surfCount >= b->maxSurfs) {
    R_WarnOncePerFrame(int32_t(b->surfWarning));
    return;
  }
  GfxCodeMeshSurf& r = b->surfaces[b->surfCount++];
  // The record's memory is reused every frame, so it is cleared to keep old values out of the
  // fields not set below.
  r = GfxCodeMeshSurf{};
  // The sort value sits from bit 48 up and the material in bits 34 to 46, so comparing whole keys
  // orders by sort value first. R_SortCodeMeshSurfs reads the two back with the same shifts, so
  // the layout must change in both places.
  r.sortKey = (uint64_t(R_CodeMeshMaterialIndex(surf->material) & 0x1FFF) << 34) | (R_CODE_MESH_SURF_TYPE << 7) |
              (uint64_t(surf->sortKey) << 48);
  // Whole triangles only: 6 indices give 2, and a remainder would be dropped.
  r.triCount = surf->indexCount / 3;
  r.firstVertex = surf->vertexBase;
  r.indices = surf->firstIndex;
  r.valueA = static_cast<uint16_t>(surf->firstArg);
  r.valueB = static_cast<uint16_t>(surf->argCount);
  const RCodeMeshTestControls& c = controls();
  // Runs only for surfaces that were stored, not for those refused above.
  if (c.onSurf) c.onSurf(int32_t(b->bufferNumber), surf);
}

void R_AddCodeMeshQuad(CodeMeshBuffer* b, uint32_t baseVertex, uint16_t firstVertex, uint16_t* indexOut,
                       const float* origin, const float (*axis)[3], float width, float height, float sA, float tA,
                       float sB, float tB, const float* colorWords, const Material* material) {
  // Nothing is reserved here: the caller must already hold four vertices at baseVertex +
  // firstVertex and six indices at indexOut, normally from one R_ReserveCodeMeshSpace call.
  if (!b || !indexOut || !origin || !axis) return;
  // Triangles v, v+1, v+2 and v+2, v+3, v, written as three index pairs.
  const uint16_t v = firstVertex;
  // For v = 8 this gives 8, 9, 10 and 10, 11, 8. The indices are relative to baseVertex, which is
  // why they fit in 16 bits.
  const uint16_t tri[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 3), v};
  std::memcpy(indexOut, tri, sizeof(tri));
  CodeMeshDrawSurf surf{};
  surf.material = material;
  surf.vertexBase = baseVertex;
  surf.firstIndex = indexOut;
  surf.indexCount = 6;
  surf.name = "(code)";
  // The surface may be refused at its limit or for its material; the vertices below are written
  // either way.
  R_AddCodeMeshSurf(b, &surf);
  const float w = width * 0.5f;
  const float h = height * 0.5f;
  // Offsets along axis[1] and axis[2]; axis[0] is not used. A width of 4 and a height of 2 give
  // (2, 1), (-2, 1), (-2, -1) and (2, -1).
  const float corner[4][2] = {{w, h}, {-w, h}, {-w, -h}, {w, -h}};
  const uint32_t hsA = FloatToHalf(sA), htA = uint32_t(FloatToHalf(tA)) << 16;
  const uint32_t hsB = FloatToHalf(sB), htB = uint32_t(FloatToHalf(tB)) << 16;
  // One word per corner, s in the low half and t in the high half, in the order of corner: sA
  // belongs to the +width side and tA to the +height side.
  const uint32_t texCoord[4] = {hsA | htA, hsB | htA, hsB | htB, hsA | htB};
  GfxCodeMeshVertex* out = b->vertexData + baseVertex + firstVertex;
  for (int32_t k = 0; k < 4; ++k) {
    GfxCodeMeshVertex& o = out[k];
    for (int32_t i = 0; i < 3; ++i) o.xyzw[i] = origin[i] + corner[k][0] * axis[1][i] + corner[k][1] * axis[2][i];
    o.xyzw[3] = 1.0f;
    if (colorWords)
      std::memcpy(o.color, colorWords, sizeof(o.color));
    else
      std::memset(o.color, 0, sizeof(o.color));
    o.texCoord = texCoord[k];
    o.normal = 0;
    o.tangent = 0;
  }
}

// ---- the frame ---------------------------------------------------------------

void R_BeginCodeMeshFrame() {
  // Only the counters go back to zero; the arrays keep their contents and the owners are
  // untouched. No buffer may be claimed across this call, because its unlock would write the old
  // counts back over the zeros.
  CodeMeshState& s = st();
  for (int32_t n = 0; n < R_CODE_MESH_BUFFER_COUNT; ++n) {
    s.surfCounter[n] = 0;
    s.vertBytes[n] = 0;
    s.indexCount[n] = 0;
    s.argCount[n] = 0;
  }
  s.listUsed[0] = s.listUsed[1] = 0;
}

uint32_t R_GetCodeMeshSurfCount(int32_t n) { return validNumber(n) ? st().surfCounter[n] : 0; }
const GfxCodeMeshSurf* R_GetCodeMeshSurfs(int32_t n) { return validNumber(n) ? surfsOf(n) : nullptr; }
const GfxCodeMeshVertex* R_GetCodeMeshVertexSpace(int32_t n) { return validNumber(n) ? vertsOf(n) : nullptr; }
const uint16_t* R_GetCodeMeshIndexSpace(int32_t n) { return validNumber(n) ? indicesOf(n) : nullptr; }
uint32_t R_GetCodeMeshVertexCount(int32_t n) {
  return validNumber(n) ? st().vertBytes[n] / uint32_t(sizeof(GfxCodeMeshVertex)) : 0;
}
uint32_t R_GetCodeMeshIndexCount(int32_t n) { return validNumber(n) ? st().indexCount[n] : 0; }
uint32_t R_GetCodeMeshArgCount(int32_t n) { return validNumber(n) ? st().argCount[n] : 0; }

// Hands out the rest of the frame's list array without marking it used. The caller fills it and
// then reports the count to R_UseCodeMeshListSpace; a second take before that returns the same
// space. Shadow buffers have no such array and get an empty list.
GfxCodeMeshList R_TakeCodeMeshListSpace(int32_t n) {
  CodeMeshState& s = st();
  if (n == R_CODE_MESH_TRANSLUCENT)
    return {s.space.listTrans + s.listUsed[0], 0, R_CODE_MESH_TRANS_SURFS - s.listUsed[0]};
  if (n == R_CODE_MESH_EMISSIVE)
    return {s.space.listEmissive + s.listUsed[1], 0, R_CODE_MESH_EMISSIVE_SURFS - s.listUsed[1]};
  return {};
}

void R_UseCodeMeshListSpace(int32_t n, uint32_t count) {
  CodeMeshState& s = st();
  // The clamp keeps the used count within the array, so the unsigned capacity computed by the next
  // take cannot wrap below zero.
  if (n == R_CODE_MESH_TRANSLUCENT) s.listUsed[0] = std::min(s.listUsed[0] + count, R_CODE_MESH_TRANS_SURFS);
  if (n == R_CODE_MESH_EMISSIVE) s.listUsed[1] = std::min(s.listUsed[1] + count, R_CODE_MESH_EMISSIVE_SURFS);
}

int32_t R_GetWorldInOrderSortValue() {
  const GfxWorldFront* w = R_GetWorld();
  // Without a world the value is -1, which R_GetInOrderMaterialRangeOf turns into an empty range.
  return w ? int32_t(w->lateSortThreshold) : -1;
}

void R_GetInOrderMaterialRange(uint32_t* lo, uint32_t* hi) { R_GetInOrderMaterialRangeOf(R_GetWorldInOrderSortValue(), lo, hi); }

// Gives the half-open range from lo up to, but not including, hi: the sorted indices of the
// materials in category `value`.
void R_GetInOrderMaterialRangeOf(int32_t value, uint32_t* lo, uint32_t* hi) {
  const RCodeMeshTestControls& c = controls();
  if (c.inOrderRangeSet) {
    if (lo) *lo = c.inOrderLo;
    if (hi) *hi = c.inOrderHi;
    return;
  }
  // Both ends start at the list's capacity, so a value outside the categories gives an empty
  // range.
  uint32_t a = R_SORTED_LIST_CAPACITY, b = R_SORTED_LIST_CAPACITY;
  if (value >= 0 && uint32_t(value) < R_MATERIAL_CATEGORY_COUNT) {
    a = R_GetMaterialCategoryStart(uint32_t(value));
    b = R_GetMaterialCategoryStart(uint32_t(value) + 1);
    // A next category that starts lower would give a reversed range; it is made empty instead.
    if (b < a) b = a;
  }
  if (lo) *lo = a;
  if (hi) *hi = b;
}

// With lo 10 and hi 12, material 9 stays below bit 62, materials 10 and 11 both get bit 62 and
// then only the record number i, and material 12 gets bit 63. So the in-order materials interleave
// as submitted, between the lower and the higher ones. This needs i below 2^30.
uint64_t R_InOrderSortValue(uint32_t m, uint32_t i, uint32_t lo, uint32_t hi) {
  if (m < lo) return (uint64_t(m) << 30) | i;
  if (m < hi) return (uint64_t(1) << 62) | i;
  return (uint64_t(1) << 63) | (uint64_t(m) << 30) | i;
}

namespace {

// One stable counting pass: the records of `in` reordered into `out` by
// key[record] (below `buckets`).
void countingPass(const uint32_t* in, uint32_t* out, uint32_t count, const uint32_t* key, uint32_t buckets) {
  // The bucket table is shared by all sorts, so two sorts must not run at the same time.
  uint32_t* counts = st().space.counts;
  std::memset(counts, 0, sizeof(uint32_t) * buckets);
  for (uint32_t i = 0; i < count; ++i) ++counts[key[in[i]]];
  uint32_t at = 0;
  for (uint32_t b = 0; b < buckets; ++b) {
    const uint32_t c = counts[b];
    // Turns each count into the bucket's first place in the output: counts 2, 0, 3 become 0, 2, 2.
    counts[b] = at;
    at += c;
  }
  // Reading the input in order and moving the place on after each record keeps equal keys in their
  // order. The two arrays must not be the same.
  for (uint32_t i = 0; i < count; ++i) out[counts[key[in[i]]]++] = in[i];
}

// Few records are sorted in place, stably: the counting passes clear a
// bucket table of 64 or 256 KiB each, which an empty or short list (most
// views' buffers) does not repay.
constexpr uint32_t SHORT_SORT_RECORDS = 64;

void shortStableSort(uint32_t* order, uint32_t count, const uint32_t* key) {
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t record = order[i];
    const uint32_t k = key[record];
    uint32_t j = i;
    // The strict comparison stops at an equal key, which keeps the sort stable.
    for (; j > 0 && key[order[j - 1]] > k; --j) order[j] = order[j - 1];
    order[j] = record;
  }
}

}  // namespace

// Copies a buffer's surfaces, sorted, into the view's list and then empties the buffer's surface
// count. The buffer must be unlocked first, since surfaces added under a claim are counted only at
// the unlock.
void R_SortCodeMeshSurfs(GfxCodeMeshList* list, int32_t n) {
  if (!list || !validNumber(n)) return;
  CodeMeshState& s = st();
  const GfxCodeMeshSurf* surfs = surfsOf(n);
  // When the list is too small the first submitted records are kept, and the rest are lost because
  // the counter is cleared below.
  const uint32_t count = std::min(s.surfCounter[n], list->capacity);
  uint32_t* first = s.space.order[0];
  uint32_t* second = s.space.order[1];
  uint32_t* key = s.space.bucketKey;
  for (uint32_t i = 0; i < count; ++i) first[i] = i;
  const uint32_t* sorted = first;
  const bool depthSorted = n == R_CODE_MESH_TRANSLUCENT && R_IsDepthSortEnabled();
  if (count <= SHORT_SORT_RECORDS) {
    // The same order as the passes below: by sort value, then material
    // (depth sorting), or by material alone; equal keys as submitted.
    uint32_t lo = 0, hi = 0;
    if (!depthSorted) R_GetInOrderMaterialRange(&lo, &hi);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t m = uint32_t(surfs[i].sortKey >> 34) & 0x3FFF;
      // The sort value takes the upper 16 of 30 bits: sort value 3 and material 5 give 3 * 16384 +
      // 5 = 49157. Without depth sorting, all materials in the range get the key lo and so keep
      // their submission order.
      key[i] = depthSorted ? (uint32_t(surfs[i].sortKey >> 48) << 14) | m : (m >= lo && m < hi ? lo : m);
    }
    shortStableSort(first, count, key);
  } else if (depthSorted) {
    // By key, equal keys in submission order (the result of inserting each
    // record after every record whose key is not larger). The keys differ
    // only in the sort value and the material: two stable passes, the
    // material first.
    for (uint32_t i = 0; i < count; ++i) key[i] = uint32_t(surfs[i].sortKey >> 34) & 0x3FFF;
    // The less important key has to go first: the second pass is stable and keeps the material
    // order among equal sort values. It also writes back into first, where sorted already points.
    countingPass(first, second, count, key, 1u << 14);
    for (uint32_t i = 0; i < count; ++i) key[i] = uint32_t(surfs[i].sortKey >> 48);
    countingPass(second, first, count, key, 1u << 16);
  } else {
    // By material, stable; the in-order materials share one place between
    // the lower and the higher ones, so they keep submission order (the
    // order values of R_InOrderSortValue, sorted).
    uint32_t lo = 0, hi = 0;
    R_GetInOrderMaterialRange(&lo, &hi);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t m = uint32_t(surfs[i].sortKey >> 34) & 0x3FFF;
      key[i] = m >= lo && m < hi ? lo : m;
    }
    countingPass(first, second, count, key, 1u << 14);
    // A single pass leaves its result in the second array.
    sorted = second;
  }
  for (uint32_t i = 0; i < count; ++i) list->surfs[i] = surfs[sorted[i]];
  list->count = count;
  // A later sort then takes only surfaces added since. The vertex, index and argument counts stay,
  // because the copied records still refer to that data.
  s.surfCounter[n] = 0;
}

// Moves the cursor past the run of neighbouring surfaces with the same key, so the caller must
// note the start beforehand. Keys A, A, B are passed in two calls, and at the end the cursor no
// longer moves.
void R_NextCodeMeshSurfGroup(GfxCodeMeshCursor* c) {
  if (!c || c->current >= c->end) return;
  const uint64_t key = c->current->sortKey;
  ++c->current;
  while (c->current < c->end && c->current->sortKey == key) ++c->current;
}

// ---- controls for tests ----------------------------------------------------

void R_SetCodeMeshTestControls(const RCodeMeshTestControls* controls) {
  CodeMeshState& s = st();
  if (!controls) {
    s.controls.store(nullptr, std::memory_order_release);
    return;
  }
  // The copy is filled before the pointer moves to it, so a producer never reads a half-written
  // one. Only the struct is copied; a limits table it points to must stay alive while the controls
  // are in use.
  RCodeMeshTestControls& copy = s.controlCopies[s.nextControls.fetch_add(1) % 8];
  copy = *controls;
  s.controls.store(&copy, std::memory_order_release);
}

void R_SetCodeMeshOwnerForTest(int32_t n, int32_t owner) {
  // A value other than 0 makes later claims of the buffer fail as if another owner held it; 0
  // frees it without writing any counts back.
  if (validNumber(n)) st().owners[n].store(owner, std::memory_order_release);
}
