// Drawing subdivided surfaces: level choice, storage sizes, the binds of
// refined levels, patch constants, the subdomain mapping table and the
// built-in level operations of instance drawing.
#include "renderer/back/model/r_subdiv_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/device/r_buffers.h"
#include "renderer/front/r_dvars.h"

namespace {

// Picks how far a subdivided surface is refined, works out where each level's vertices lie, binds
// them and draws the levels from coarse to fine. One vertex layout underlies every bind: a block
// of 16-byte positions followed by its attributes, with each level past 0 taking the previous
// level's output as input. Level lookups go through one checked helper, so a missing surface or
// level mostly turns into a zero count or a skipped bind. The patch constant buffer, the subdomain
// table, the test frame and the surface lookup sit in one shared state, so the buffers must be
// created before the draws that use them. The subdomain table is expanded once from a compact byte
// stream and also placed in the device state defaults. Instance drawing reaches the same functions
// through a table of operations that remembers the last surface bound on the thread.
struct SubdivDrawState {
  ID3D11Buffer* patchConstants = nullptr;
  ID3D11Buffer* subdomainMapping = nullptr;
  const GfxBackEndData* testFrame = nullptr;
  GfxSubdivSurfaceLookup lookup = nullptr;
};
SubdivDrawState g_sd;

// The last surface the instance ops bound on this thread: their patch
// constants belong to it.
thread_local const GfxSubdivSurface* t_boundSurface = nullptr;

// Null covers a null surface, a surface without a level array and a level past the end, so callers
// test only the result before reading counts or binding.
const GfxSubdivLevel* levelOf(const GfxSubdivSurface* s, uint32_t level) {
  return s && s->levels && level < s->levelCount ? &s->levels[level] : nullptr;
}

// Byte offsets of level L's input positions and attributes from base.
void inputOffsets(const GfxSubdivSurface* s, uint32_t level, uint32_t base, uint32_t vertexBytes, uint32_t* positions,
                  uint32_t* attributes) {
  // Level 0 reads the unrefined mesh at the start of the storage, where baseVertexCount positions
  // of 16 bytes come before the attributes.
  if (level == 0) {
    *positions = base;
    *attributes = base + uint32_t(s->baseVertexCount) * 16;
    return;
  }
  // Deeper levels read what the level before wrote. With 44 bytes a vertex, a previous output
  // offset of 100 and 300 vertices, positions start at base + 4400 and attributes at base + 9200.
  // Nothing checks the level here, so callers must have passed it through levelOf first.
  const GfxSubdivLevel& prev = s->levels[level - 1];
  *positions = base + prev.outputVertexOffset * vertexBytes;
  *attributes = *positions + prev.outputVertexCount * 16;
}

const GfxBackEndData* drawFrame() { return g_sd.testFrame ? g_sd.testFrame : R_GetExecutingFrameData(); }
// The raw buffer wins over the vertex buffer when the set has both; a null set gives a null
// buffer.
ID3D11Buffer* dynamicBuffer(const DynamicBufferSet* set) {
  return set ? (set->rawBuffer ? set->rawBuffer : set->vertexBuffer) : nullptr;
}

// Lets a debug scalar be either kind of dvar: a bool becomes 1 or 0, other types are read as a
// float, and a missing dvar counts as 0.
float dvarFloatOrBool(const dvar* d) {
  if (!d) return 0.0f;
  if (d->type == DVAR_TYPE_BOOL) return d->current.enabled ? 1.0f : 0.0f;
  return d->current.value;
}

// ---- the subdomain source -------------------------------------------------

constexpr uint8_t SUBDOMAIN_END = 255;
// Corner bytes stay below this value and headers run from it to HEADER_LAST, so a record needs no
// length: its corners end at the first byte of 64 or more.
constexpr uint8_t HEADER_FIRST = 64;
constexpr uint8_t HEADER_LAST = 127;
// Coordinates are counted in 24ths because 24 divides evenly by 2, 3 and 4, which keeps every cut
// of an edge into up to four pieces a whole number.
constexpr uint8_t COORDINATES[8] = {0, 6, 8, 9, 12, 16, 18, 24};

// One record per edge-level triple a >= b >= c: a fan about the centre
// (8, 8, 8) over the three edges, each cut into level + 1 equal pieces
// (edge a from corner (24, 0, 0) to (0, 24, 0), b on to (0, 0, 24), c back).
constexpr uint8_t SUBDOMAIN_SOURCE[] = {
    64, 18, 56, 7, 18, 7, 0, 18, 0, 56,  // 0 0 0
    65, 18, 56, 36, 18, 36, 7, 18, 7, 0, 18, 0, 56,  // 1 0 0
    69, 18, 56, 36, 18, 36, 7, 18, 7, 4, 18, 4, 0, 18, 0, 56,  // 1 1 0
    85, 18, 56, 36, 18, 36, 7, 18, 7, 4, 18, 4, 0, 18, 0, 32, 18, 32, 56,  // 1 1 1
    66, 18, 56, 42, 18, 42, 21, 18, 21, 7, 18, 7, 0, 18, 0, 56,  // 2 0 0
    70, 18, 56, 42, 18, 42, 21, 18, 21, 7, 18, 7, 4, 18, 4, 0, 18, 0, 56,  // 2 1 0
    86, 18, 56, 42, 18, 42, 21, 18, 21, 7, 18, 7, 4, 18, 4, 0, 18, 0, 32, 18, 32, 56,  // 2 1 1
    74, 18, 56, 42, 18, 42, 21, 18, 21, 7, 18, 7, 5, 18, 5, 2, 18, 2, 0, 18, 0, 56,  // 2 2 0
    90, 18, 56, 42, 18, 42, 21, 18, 21, 7, 18, 7, 5, 18, 5, 2, 18, 2, 0, 18, 0, 32, 18, 32, 56,  // 2 2 1
    106, 18, 56, 42, 18, 42, 21, 18, 21, 7, 18, 7, 5, 18, 5, 2, 18, 2, 0, 18, 0, 16, 18, 16, 40, 18, 40, 56,  // 2 2 2
    67, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 0, 18, 0, 56,  // 3 0 0
    71, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 4, 18, 4, 0, 18, 0, 56,  // 3 1 0
    87, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 4, 18, 4, 0, 18, 0, 32, 18, 32, 56,  // 3 1 1
    75, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 5, 18, 5, 2, 18, 2, 0, 18, 0, 56,  // 3 2 0
    91, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 5, 18, 5, 2, 18, 2, 0, 18, 0, 32, 18, 32, 56,  // 3 2 1
    107, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 5, 18, 5, 2, 18, 2, 0, 18, 0, 16, 18, 16, 40, 18, 40,
    56,  // 3 2 2
    79, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 6, 18, 6, 4, 18, 4, 1, 18, 1, 0, 18, 0, 56,  // 3 3 0
    95, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 6, 18, 6, 4, 18, 4, 1, 18, 1, 0, 18, 0, 32, 18, 32,
    56,  // 3 3 1
    111, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 6, 18, 6, 4, 18, 4, 1, 18, 1, 0, 18, 0, 16, 18, 16, 40,
    18, 40, 56,  // 3 3 2
    127, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 6, 18, 6, 4, 18, 4, 1, 18, 1, 0, 18, 0, 8, 18, 8, 32,
    18, 32, 48, 18, 48, 56,  // 3 3 3
    SUBDOMAIN_END,
};

// Bits 3 to 5 and bits 0 to 2 each index COORDINATES, and the third coordinate follows because the
// three sum to 24. Byte 42 is 5 * 8 + 2, which gives (16, 8, 0).
void corner(uint8_t byte, int32_t out[3]) {
  out[0] = COORDINATES[(byte >> 3) & 7];
  out[1] = COORDINATES[byte & 7];
  out[2] = 24 - out[0] - out[1];
}

// Writes the sub-triangles of one record (groups [first, end)) as the
// emission (e0, e1, e2, t, rotation, mirror) asks.
void emit(const uint8_t* groups, size_t triangles, uint32_t e0, uint32_t e1, uint32_t e2, uint32_t t, uint32_t r,
          uint32_t m, float* out) {
  // The edge levels fill the upper bits of the entry index, while t and the mirror share the
  // lowest bit by exclusive or. An emission with t = 1 and a mirror therefore lands in the even
  // entry.
  const uint32_t entry = R_SubdomainEntry(e0, e1, e2, t, m);
  // Selects which two of the three coordinates become u and v. Rotation shifts the pair around,
  // and the mirror exchanges the two: with r = 0 it is (2, 0) unmirrored and (0, 2) mirrored.
  const uint32_t uc = (r + (m ? 0 : 2)) % 3, vc = (r + (m ? 2 : 0)) % 3;
  // The slot bound keeps a long record from running into the next entry's storage.
  for (size_t k = 0; k < triangles && k < R_SUBDOMAIN_SLOTS; ++k) {
    const uint8_t* g = groups + 3 * k;
    int32_t p0[3], p1[3], p2[3];
    corner(g[0], p0);
    // The mirror flag, which must be 0 or 1, also swaps the two outer corners. Exchanging u and v
    // reverses a triangle's winding, and this swap turns it back, so both forms keep the same
    // orientation.
    corner(g[1 + m], p1);
    corner(g[2 - m], p2);
    float* slot = out + (size_t(entry) * R_SUBDOMAIN_SLOTS + k) * R_SUBDOMAIN_SLOT_FLOATS;
    const float unit = 1.0f / 24.0f;
    // Each slot holds an affine map in two rows of four floats: p1 is the origin, p2 - p1 the
    // first axis and p0 - p1 the second. For corners 18, 56, 7 with r = 0 and no mirror, the u row
    // is 0, 1/3, 0 and the v row is -1, -2/3, 1.
    slot[0] = float(p2[uc] - p1[uc]) * unit;
    slot[1] = float(p0[uc] - p1[uc]) * unit;
    slot[2] = float(p1[uc]) * unit;
    // Sets a used slot apart from an unused one, which keeps the 0 that the table was cleared to.
    slot[3] = 1.0f;
    slot[4] = float(p2[vc] - p1[vc]) * unit;
    slot[5] = float(p0[vc] - p1[vc]) * unit;
    slot[6] = float(p1[vc]) * unit;
    slot[7] = 0.0f;
  }
}

// Spreads one sorted record over every ordering of its edge levels, for both values of the entry's
// lowest bit. That is 2 entries for equal levels, 6 when two are equal and 12 when all differ. The
// 20 sorted triples give 4 * 2 + 12 * 6 + 4 * 12 = 128, so the built-in stream fills each entry
// exactly once.
void emitRecord(const uint8_t* groups, size_t n, uint32_t a, uint32_t b, uint32_t c, float* out) {
  auto e = [&](uint32_t x, uint32_t y, uint32_t z, uint32_t t, uint32_t r, uint32_t m) {
    emit(groups, n, x, y, z, t, r, m, out);
  };
  e(c, b, a, 1, 0, 0);
  // With three equal levels, the rotations would only write the same entry again.
  if (c != b || b != a) {
    e(b, a, c, 1, 1, 0);
    e(a, c, b, 1, 2, 0);
    // Three different levels also have orderings that no rotation reaches, and those need the
    // mirrored form.
    if (c != b && b != a) {
      e(b, c, a, 1, 0, 1);
      e(a, b, c, 1, 1, 1);
      e(c, a, b, 1, 2, 1);
    }
  }
  if (c == b && b == a) {
    // Clearing t reaches the even entry of a fully symmetric triple without a mirror.
    e(c, b, a, 0, 0, 0);
  } else if (c == b) {
    // With two equal levels a mirrored ordering is also a rotation, so the mirror here serves to
    // reach the even entries. The rotation numbers differ from the unmirrored ones so that each
    // edge still meets its own level. The last branch does the same for a == b.
    e(c, b, a, 1, 0, 1);
    e(b, a, c, 1, 2, 1);
    e(a, c, b, 1, 1, 1);
  } else if (b != a) {
    // The six orderings again with t = 0, which flips the lowest bit of each entry written above
    // and completes the twelve.
    e(c, b, a, 0, 0, 0);
    e(b, a, c, 0, 1, 0);
    e(a, c, b, 0, 2, 0);
    e(b, c, a, 0, 0, 1);
    e(a, b, c, 0, 1, 1);
    e(c, a, b, 0, 2, 1);
  } else {
    e(c, b, a, 1, 2, 1);
    e(b, a, c, 1, 1, 1);
    e(a, c, b, 1, 0, 1);
  }
}

// ---- the built-in instance operations --------------------------------------

uint32_t opDrawLevel(const XSurface* surface, uint32_t requested) {
  const GfxSubdivSurface* s = R_LookupSubdivSurface(surface);
  return s ? R_SubdivDrawLevel(s, requested) : 0;
}
bool opLevel(const XSurface* surface, uint32_t level, GfxSubdivLevelInfo* out) {
  const GfxSubdivLevel* lv = levelOf(R_LookupSubdivSurface(surface), level);
  if (!lv) return false;
  *out = {lv->quadCount, lv->regularPatchCount, lv->parts, lv->partCount};
  return true;
}
// Remembers the surface even when the lookup finds none. The null then makes a later
// opPatchConstants do nothing instead of using the constants of an earlier surface.
void opBindLevelOutput(GfxDrawContext c, const XSurface* surface, uint32_t level) {
  t_boundSurface = R_LookupSubdivSurface(surface);
  R_BindSubdivLevelOutput(c.device, t_boundSurface, level, nullptr);
}
void opBindPatchData(GfxDrawContext c, const XSurface* surface, uint32_t level) {
  t_boundSurface = R_LookupSubdivSurface(surface);
  R_BindSubdivPatchData(c.device, t_boundSurface, level);
}
void opBindLevel(GfxDrawContext c, const XSurface* surface, uint32_t level) {
  t_boundSurface = R_LookupSubdivSurface(surface);
  R_BindSubdivLevel(c.device, t_boundSurface, level, nullptr);
}
// Receives no surface, so one of the bind operations must have run before it on the same thread
// for the surface being drawn.
void opPatchConstants(GfxDrawContext c, uint32_t level, uint32_t lastLevel, uint32_t firstPatch) {
  if (t_boundSurface) R_SetSubdivPatchConstants(c, t_boundSurface, level, lastLevel, firstPatch);
}
// The initialisers are positional, and the three bind operations have the same signature, so
// exchanging two of them would still compile. Keep this order in step with the fields of
// GfxSubdivDrawOps.
constexpr GfxSubdivDrawOps SUBDIV_OPS{opDrawLevel,     opLevel,     opBindLevelOutput,
                                      opBindPatchData, opBindLevel, opPatchConstants};

}  // namespace

// ===========================================================================
// Level choice and sizes
// ===========================================================================

uint32_t R_SubdivLevelForView(const GfxSubdivView* view, const GfxSubdivSurface* s, const float origin[3],
                              const float axes[3][3], float scale) {
  const GfxSubdivSettings settings = R_GetSubdivSettings();
  const GfxSubdivSettings* set = &settings;
  // Without adaptive subdivision the limit is the answer for every instance, so this comes before
  // the null checks.
  if (set->adaptive == R_ADAPTIVE_SUBDIV_DISABLED) return set->limit;
  if (!view || !s) return 0;
  float centre[3], half[3];
  for (int j = 0; j < 3; ++j) {
    centre[j] = origin[j];
    half[j] = 0.0f;
    // Turns the local bounds into a world axis-aligned box. Taking absolute axis values makes the
    // half size cover the rotated box whichever way the axes point.
    for (int i = 0; i < 3; ++i) {
      centre[j] += s->boundsCenter[i] * scale * axes[i][j];
      half[j] += std::fabs(axes[i][j]) * s->boundsHalfSize[i] * scale;
    }
  }
  float d2 = 0.0f;
  for (int j = 0; j < 3; ++j) {
    // Distance to the box along one axis, which is 0 while the view lies within the box's extent
    // on that axis.
    const float d = std::max(std::fabs(view->origin[j] - centre[j]) - half[j], 0.0f);
    d2 += d * d;
  }
  // The floor of 1 avoids a division by zero when the view is inside the box.
  const float distance = std::max(std::sqrt(d2), 1.0f);
  const float size = scale * s->sizeValue * view->projectionScale / distance;
  const float ratio = size / (set->baseFactor * 0.001f);
  // A non-positive size (or ratio) has no level to refine to.
  const float log = ratio > 0.0f ? std::log10(ratio) * 3.321928f : 0.0f;
  // The factor 3.321928 turns a base 10 logarithm into base 2, so each doubling of the ratio adds
  // a level, rounded to the nearest. A ratio of 6 gives about 2.58 and so level 3; ratios of 1 or
  // less give level 0.
  uint32_t level = uint32_t(std::floor(std::max(log, 0.0f) + 0.5f));
  level = std::min(level, set->limit);
  // Applied after the limit, so a flagged surface gets level 1 even when the limit is 0.
  if (level == 0 && (s->flags & R_SUBDIV_MIN_ONE_LEVEL)) level = 1;
  return level;
}

// Converts a number of levels into the index of the last one to draw. On a surface with 3 levels,
// a choice of 5 becomes 4 and is clamped to 2; a choice of 0 becomes -1 and is clamped to 0. The 0
// returned for a surface without levels looks the same as a real level 0, so callers still have to
// check the level.
uint32_t R_SubdivDrawLevel(const GfxSubdivSurface* s, uint32_t chosen) {
  if (!s || s->levelCount == 0) return 0;
  const int32_t last = int32_t(s->levelCount) - 1;
  const GfxSubdivSettings settings = R_GetSubdivSettings();
  const GfxSubdivSettings* set = &settings;
  // The per-instance choice counts only in tagged mode and on surfaces not marked fixed; all
  // others go to the limit.
  const bool tagged = set->adaptive == R_ADAPTIVE_SUBDIV_TAGGED && (s->flags & R_SUBDIV_FIXED) == 0;
  const int32_t want = tagged ? int32_t(chosen) - 1 : std::max(int32_t(set->limit) - 1, 0);
  return uint32_t(std::clamp(want, 0, last));
}

uint32_t R_SubdivVertexBytes(const GfxSubdivSurface* s, uint8_t lighting) { return R_SubdivAttributeSize(s, lighting) + 16; }

// Measures from the start of the storage to the end of this level's output, not the level alone.
// An offset of 100 and 50 vertices at 44 bytes give 6600.
uint32_t R_SubdivLevelVertexBytes(const GfxSubdivSurface* s, uint32_t level, uint8_t lighting) {
  const GfxSubdivLevel* lv = levelOf(s, level);
  return lv ? (lv->outputVertexCount + lv->outputVertexOffset) * R_SubdivVertexBytes(s, lighting) : 0;
}

// Four bytes for each patch of the level, irregular ones included, although the draw count below
// takes the regular ones only.
uint32_t R_SubdivLevelPatchBytes(const GfxSubdivSurface* s, uint32_t level) {
  const GfxSubdivLevel* lv = levelOf(s, level);
  return lv ? (lv->regularPatchCount + lv->irregularPatchCount) * 4 : 0;
}

void R_SubdivRegularPatchCount(GfxDrawPrimArgs* draw, const GfxSubdivSurface* s, uint32_t level) {
  const GfxSubdivLevel* lv = levelOf(s, level);
  draw->primCount = lv ? lv->regularPatchCount : 0;
  draw->baseIndex = 0;
}

void R_SubdivTriangleCount(GfxDrawPrimArgs* draw, const GfxSubdivSurface* s, uint32_t level) {
  const GfxSubdivLevel* lv = levelOf(s, level);
  draw->primCount = lv ? 2 * lv->quadCount : 0;
  draw->baseIndex = 0;
}

// ===========================================================================
// Binds
// ===========================================================================

void R_SetSubdivVertexStreams(GfxDeviceState* d, ID3D11Buffer* b0, uint32_t o0, uint32_t s0, ID3D11Buffer* b1,
                              uint32_t o1, uint32_t s1) {
  const GfxVertexStream wanted[R_VERTEX_STREAMS] = {{s0, b0, o0}, {s1, b1, o1}, {0, nullptr, 0}};
  int32_t first = -1, last = -1;
  for (uint32_t k = 0; k < R_VERTEX_STREAMS; ++k) {
    // The cached streams must match what the context has bound. Binding vertex buffers elsewhere
    // without updating the cache would make this comparison skip a bind that is needed.
    const GfxVertexStream& have = d->streams[k];
    if (have.buffer == wanted[k].buffer && have.offset == wanted[k].offset && have.stride == wanted[k].stride)
      continue;
    if (first < 0) first = int32_t(k);
    last = int32_t(k);
  }
  if (first < 0) return;
  ID3D11Buffer* buffers[R_VERTEX_STREAMS];
  uint32_t strides[R_VERTEX_STREAMS], offsets[R_VERTEX_STREAMS];
  // An unchanged stream between two changed ones is bound again, since one call can only cover a
  // continuous range. If streams 0 and 2 differ, all three are sent.
  for (int32_t k = first; k <= last; ++k) {
    d->streams[k] = wanted[k];
    buffers[k] = wanted[k].buffer;
    strides[k] = wanted[k].stride;
    offsets[k] = wanted[k].offset;
  }
  if (d->context)
    d->context->IASetVertexBuffers(uint32_t(first), uint32_t(last - first + 1), buffers + first, strides + first,
                                   offsets + first);
}

void R_BindSubdivLevel(GfxDeviceState* d, const GfxSubdivSurface* s, uint32_t level, const GfxSubdivLitEntry* lit) {
  if (!levelOf(s, level)) return;
  const uint8_t lighting = lit ? R_SUBDIV_VERTEX_LIT_LIGHTING : 0;
  const uint32_t a = R_SubdivAttributeSize(s, lighting);
  ID3D11Buffer* buffer = lit ? lit->buffer : s->vertices.buffer;
  uint32_t positions, attributes;
  // A lit instance shares its cache buffer with other data, so its offsets start at vertexLitBase;
  // the surface's own buffer starts at 0. The lighting flag also changes the attribute size, and
  // with it every offset and stride.
  inputOffsets(s, level, lit ? s->vertexLitBase : 0, a + 16, &positions, &attributes);
  R_SetSubdivVertexStreams(d, buffer, positions, 16, buffer, attributes, a);
}

void R_BindSubdivLevelOutput(GfxDeviceState* d, const GfxSubdivSurface* s, uint32_t level,
                             const GfxSubdivLitEntry* lit) {
  const GfxSubdivLevel* lv = levelOf(s, level);
  // Leaves the earlier indices and streams bound when the level has no quads, so a caller must not
  // draw after this without checking the quad count.
  if (!lv || lv->quadCount == 0) return;
  R_SetIndexBuffer(d, lv->triangleIndexBuffer);
  const uint32_t a = R_SubdivAttributeSize(s, lit ? R_SUBDIV_VERTEX_LIT_LIGHTING : 0);
  ID3D11Buffer* buffer = lit ? lit->buffer : s->vertices.buffer;
  const uint32_t positions = (lit ? s->vertexLitBase : 0) + lv->outputVertexOffset * (a + 16);
  R_SetSubdivVertexStreams(d, buffer, positions, 16, buffer, positions + lv->outputVertexCount * 16, a);
}

void R_BindSubdivPatchData(GfxDeviceState* d, const GfxSubdivSurface* s, uint32_t level) {
  const GfxSubdivLevel* lv = levelOf(s, level);
  if (!lv || lv->regularPatchCount == 0) return;
  if (d->context) d->context->HSSetShaderResources(0, 1, &lv->patchViews[1]);
  R_SetIndexBuffer(d, lv->patchIndexBuffer);
}

bool R_BindSubdivTriangles(GfxDrawContext c, const GfxSubdivSurface* s, uint32_t level, uint32_t base,
                           GfxDrawPrimArgs* draw) {
  const GfxSubdivLevel* lv = levelOf(s, level);
  // Returns before draw is written, so its contents mean nothing after a false result.
  if (!lv || lv->quadCount == 0) return false;
  R_SubdivTriangleCount(draw, s, level);
  R_SetIndexBuffer(c.device, lv->triangleIndexBuffer);
  const GfxBackEndData* f = drawFrame();
  ID3D11Buffer* buffer = dynamicBuffer(f ? f->dynamicData : nullptr);
  const uint32_t a = R_SubdivAttributeSize(s, 0);
  const uint32_t positions = base + lv->outputVertexOffset * (a + 16);
  R_SetSubdivVertexStreams(c.device, buffer, positions, 16, buffer, positions + lv->outputVertexCount * 16, a);
  return true;
}

void R_BindSubdivVelocity(GfxDrawContext c, const GfxSubdivSurface* s, uint32_t level, uint32_t base,
                          int32_t previousBase, bool velocity, bool viewModel) {
  const GfxSubdivLevel* lv = levelOf(s, level);
  if (!lv || lv->regularPatchCount == 0) return;
  R_BindSubdivPatchData(c.device, s, level);
  const GfxBackEndData* f = drawFrame();
  const uint32_t a = R_SubdivAttributeSize(s, 0);
  uint32_t positions, attributes;
  inputOffsets(s, level, base, a + 16, &positions, &attributes);
  ID3D11Buffer* buffer = dynamicBuffer(f ? f->dynamicData : nullptr);
  R_SetSubdivVertexStreams(c.device, buffer, positions, 16, buffer, attributes, a);
  if (!velocity) return;
  // A negative previousBase means there is no earlier position data. The offset then stays at the
  // current positions and the view below comes from the current frame, so the two always refer to
  // the same buffer.
  const bool previous = previousBase >= 0;
  uint32_t prevPositions = positions, prevAttributes;
  if (previous) inputOffsets(s, level, uint32_t(previousBase), a + 16, &prevPositions, &prevAttributes);
  const float scalar =
      dvarFloatOrBool(viewModel ? rdv.r_mbDebugViewModelVelocityScalar : rdv.r_mbDebugModelVelocityScalar);
  // The third value equals the 16-byte position stride used by the streams, and the fourth is the
  // byte offset of the earlier positions in the raw view bound below.
  R_SetCodeConstant(c.source, CONST_SRC_CODE_MODEL_VELOCITY_SKINNED_PARMS, scalar, 0.0f, 16.0f, float(prevPositions));
  const DynamicBufferSet* set = f ? (previous ? f->previousDynamicData : f->dynamicData) : nullptr;
  ID3D11ShaderResourceView* view = set ? set->rawView : nullptr;
  // A missing buffer set binds a null view, which clears the slot so that a view from an earlier
  // draw does not remain there.
  if (c.device->context) c.device->context->VSSetShaderResources(5, 1, &view);
}

void R_SetSubdivDrawFrame(const GfxBackEndData* frame) { g_sd.testFrame = frame; }

// ===========================================================================
// Patch constants
// ===========================================================================

void R_SubdivPatchWords(const GfxSubdivSurface* s, uint32_t level, uint32_t drawnLevel, uint32_t firstPatch,
                        uint8_t sourceFlags, uint32_t out[6]) {
  // The helper takes the drawn level before the current one, the reverse of this function's own
  // parameters. Both are plain integers, so a mix-up would compile.
  const GfxSubdivTessScale ts = R_SubdivTessScale(s, drawnLevel, level);
  // Copies the bits of the floats into the integer words without converting them, so 1.0f is
  // stored as 0x3F800000 and not as 1.
  std::memcpy(&out[0], &ts.edgeScale, 4);
  std::memcpy(&out[1], &ts.maxFactor, 4);
  std::memcpy(&out[2], &ts.levelFactor, 4);
  out[3] = level;
  out[4] = firstPatch;
  out[5] = (sourceFlags & 1) ? R_SUBDIV_PATCH_DEPTH_HACK_BIT : 0;
}

void R_SetSubdivPatchConstants(GfxDrawContext c, const GfxSubdivSurface* s, uint32_t level, uint32_t drawnLevel,
                               uint32_t firstPatch) {
  ID3D11DeviceContext* context = c.device ? c.device->context : nullptr;
  ID3D11Buffer* cb = g_sd.patchConstants;
  if (!context || !cb) return;
  // Eight words fill the 32-byte buffer, as constant buffer sizes must be multiples of 16. Only
  // six carry values, and the last two stay 0.
  uint32_t words[8] = {};
  R_SubdivPatchWords(s, level, drawnLevel, firstPatch, c.source ? c.source->flags : 0, words);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Discarding gives the buffer new storage for each draw, so draws already queued keep the
  // constants they were issued with.
  if (SUCCEEDED(context->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
    std::memcpy(mapped.pData, words, sizeof(words));
    context->Unmap(cb, 0);
  }
  context->HSSetConstantBuffers(R_SUBDIV_PATCH_CONSTANTS_SLOT, 1, &cb);
}

void R_CreateSubdivConstantBuffers() {
  ID3D11Buffer* constants = nullptr;
  // Both buffers are created only when absent, so calling this again does not leak the existing
  // ones.
  if (!R_GetSubdivConstantBuffer()) {
    R_CreateDynamicConstantBuffer(R_SUBDIV_CONSTANTS_BYTES, "Subdiv Constants", &constants);
    R_SetSubdivConstantBuffer(constants);
  }
  if (!g_sd.patchConstants)
    R_CreateDynamicConstantBuffer(R_SUBDIV_PATCH_CONSTANTS_BYTES, "Subdiv Patch Constants", &g_sd.patchConstants);
}

void R_ReleaseSubdivConstantBuffers() {
  ID3D11Buffer* constants = R_GetSubdivConstantBuffer();
  R_ReleaseAndClearGpuBuffer(&constants);
  // The release above clears only the local copy, so the shared pointer has to be reset separately
  // or later callers would get a released buffer.
  R_SetSubdivConstantBuffer(nullptr);
  R_ReleaseAndClearGpuBuffer(&g_sd.patchConstants);
}

ID3D11Buffer* R_GetSubdivPatchConstantBuffer() { return g_sd.patchConstants; }

// ===========================================================================
// The subdomain mapping
// ===========================================================================

const uint8_t* R_SubdomainSource(size_t* size) {
  *size = sizeof(SUBDOMAIN_SOURCE);
  return SUBDOMAIN_SOURCE;
}

// Reads records of one header and the corner bytes after it until the end byte; whatever follows
// that byte is ignored. The caller must provide R_SUBDOMAIN_FLOATS floats, since the whole table
// is cleared first.
bool R_BuildSubdomainMapping(const uint8_t* stream, size_t size, float* out) {
  std::memset(out, 0, R_SUBDOMAIN_MAPPING_BYTES);
  size_t at = 0;
  while (at < size) {
    const uint8_t header = stream[at];
    if (header == SUBDOMAIN_END) return true;
    if (header < HEADER_FIRST || header > HEADER_LAST) return false;
    // Two bits hold each edge level. Header 91 is 64 + 16 + 8 + 3, which gives a = 3, b = 2 and c
    // = 1.
    const uint32_t a = header & 3, b = (header >> 2) & 3, c = (header >> 4) & 3;
    const size_t first = ++at;
    while (at < size && stream[at] < HEADER_FIRST) ++at;
    const size_t bytes = at - first;
    // Whole corner groups, at most one entry's slots.
    if (bytes % 3 != 0 || bytes / 3 > R_SUBDOMAIN_SLOTS) return false;
    // Looks at the byte that ended the record before emitting it, so a record followed by a bad
    // byte leaves nothing in the table.
    if (at < size && stream[at] != SUBDOMAIN_END && stream[at] > HEADER_LAST) return false;
    emitRecord(stream + first, bytes / 3, a, b, c, out);
  }
  return false;  // no end byte
}

void R_CreateSubdomainMapping() {
  if (g_sd.subdomainMapping) return;
  auto image = std::make_unique<float[]>(R_SUBDOMAIN_FLOATS);
  size_t size = 0;
  const uint8_t* source = R_SubdomainSource(&size);
  R_BuildSubdomainMapping(source, size, image.get());
  // An immutable buffer takes its contents at creation, so the image must be complete by now and
  // can be freed afterwards. Its 49152 bytes are 3072 four-float rows, within the 4096 that
  // Direct3D 11 lets a shader see in one constant buffer.
  if (FAILED(R_CreateConstantBuffer(R_SUBDOMAIN_MAPPING_BYTES, D3D11_USAGE_IMMUTABLE, image.get(),
                                    "Subdomain Mapping", &g_sd.subdomainMapping)))
    g_sd.subdomainMapping = nullptr;
  GfxDeviceStateDefaults defaults = *R_GetDeviceStateDefaults();
  // Puts the table in the defaults as well, so the release has to remove it from there.
  defaults.subdomainMapping = g_sd.subdomainMapping;
  R_SetDeviceStateDefaults(&defaults);
}

void R_BindSubdomainMapping(GfxDeviceState* d) {
  if (d && d->context) d->context->HSSetConstantBuffers(R_SUBDOMAIN_MAPPING_SLOT, 1, &g_sd.subdomainMapping);
}

void R_ReleaseSubdomainMapping() {
  GfxDeviceStateDefaults defaults = *R_GetDeviceStateDefaults();
  // Removes the pointer from the defaults before the buffer goes away, but only if it is still
  // this table, so a replacement set by other code is kept.
  if (defaults.subdomainMapping == g_sd.subdomainMapping) {
    defaults.subdomainMapping = nullptr;
    R_SetDeviceStateDefaults(&defaults);
  }
  R_ReleaseAndClearGpuBuffer(&g_sd.subdomainMapping);
}

ID3D11Buffer* R_GetSubdomainMapping() { return g_sd.subdomainMapping; }

// ===========================================================================
// Releases
// ===========================================================================

void R_ReleaseSubdivBuffer(GfxSubdivBuffer* b) {
  // The inUse mark makes a second release do nothing.
  if (!b || !b->inUse) return;
  R_ReleaseAndClear(&b->uav);
  R_ReleaseAndClear(&b->view);
  R_ReleaseAndClearGpuBuffer(&b->buffer);
  b->inUse = 0;
}

void R_ReleaseSubdivSurface(GfxSubdivSurface* s) {
  if (!s) return;
  // Releases the GPU objects of each level but leaves the level array and its counts as they are;
  // their memory is not freed here.
  for (uint32_t l = 0; l < s->levelCount && s->levels; ++l) {
    GfxSubdivLevel& lv = s->levels[l];
    R_ReleaseAndClearGpuBuffer(&lv.patchIndexBuffer);
    R_ReleaseAndClearGpuBuffer(&lv.triangleIndexBuffer);
    for (auto& v : lv.patchViews) R_ReleaseAndClear(&v);
    for (auto& v : lv.topologyViews) R_ReleaseAndClear(&v);
    R_ReleaseAndClear(&lv.transitionView);
    R_ReleaseAndClear(&lv.thirdPatchView);
  }
  R_ReleaseSubdivBuffer(&s->vertices);
}

// ===========================================================================
// Drawing
// ===========================================================================

uint32_t R_DrawSubdivLevels(GfxDrawContext c, const GfxSubdivSurface* s, uint32_t drawnLevel,
                            const GfxSubdivLitEntry* lit, uint32_t firstPatch) {
  for (uint32_t level = 0; level <= drawnLevel && levelOf(s, level); ++level) {
    R_BindSubdivLevel(c.device, s, level, lit);
    R_BindSubdivPatchData(c.device, s, level);
    GfxDrawPrimArgs draw{};
    R_SubdivRegularPatchCount(&draw, s, level);
    // Without regular patches the patch data bind above did nothing, so a draw here would use the
    // indices of an earlier level.
    if (draw.primCount == 0) continue;
    R_SetSubdivPatchConstants(c, s, level, drawnLevel, firstPatch);
    R_SetPrimitiveTopology(c.device, R_PATCH_TOPOLOGY_16);
    R_DrawIndexedPrims(c.device, &draw);
    // Continues the numbering across levels and, through the return value, into the caller's next
    // call. Starting at 0 with 10 patches in level 0 and 25 in level 1, level 1 begins at 40 and
    // the result is 140.
    firstPatch += 4 * draw.primCount;
  }
  return firstPatch;
}

void R_SetSubdivSurfaceLookup(GfxSubdivSurfaceLookup lookup) { g_sd.lookup = lookup; }
const GfxSubdivSurface* R_LookupSubdivSurface(const XSurface* surface) {
  return g_sd.lookup && surface ? g_sd.lookup(surface) : nullptr;
}

// The level operations of instance drawing.
const GfxSubdivDrawOps* R_BuiltinSubdivDrawOps() { return &SUBDIV_OPS; }
