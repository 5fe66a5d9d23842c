// Glass drawing: which pieces each view sees and how (face, walls or both),
// a far-to-near list of them with a lighting sample each, and their thick
// panes written into the renderer's glass buffers as one surface per
// piece. Also the plain triangles of still pieces that impact marks clip
// against.
#include "effects/glass/fx_glass_draw.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/com_dvars.h"
#include "core/hook_records.h"
#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "effects/fx_dvars.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_split.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_glass.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_public.h"

namespace {

// Turns one visibility byte per glass piece into a sorted list and then into vertices, indices and
// surfaces. Cell jobs run Glass_CullCell, which stores the eye in g_view and fills empty bytes in
// visState; Glass_BuildDrawList turns those bytes into entries and zeroes them; Glass_DrawList
// consumes the entries and empties the list, so the three must run in that order. For each entry
// drawPiece reserves what Glass_CountPieceGeometry asks for, lets Glass_BuildPieceMesh write into
// it and returns the rest, so a change to what the mesh emits needs the same change in the count.
// Both rely on readGeometry, which parses a piece's packed words, and so does the triangle query
// for marks.
float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross3(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
// A zero vector is left as it is, so a zero-length edge or two coinciding neighbours give a zero
// normal instead of NaNs.
void normalise(float* v) {
  const float len = std::sqrt(dot3(v, v));
  if (len > 0.0f)
    for (int k = 0; k < 3; ++k) v[k] /= len;
}

// The view the frame's cell jobs saw (every cell job of a view carries the
// same eye), read by the list and draw jobs after them.
struct GlassDrawView {
  // Float bits, one atomic per component, so several cell jobs may write the same eye at once
  // without a data race. The three are not read as one unit: readers must run after the cell jobs.
  std::atomic<uint32_t> eye[3];
  // Raised by Glass_DrawList and kept until Glass_ClearDrawnFlag.
  std::atomic<bool> drawn;
};
constinit GlassDrawView g_view{{0u, 0u, 0u}, false};

// The pointer itself is published, not a copy, so the sink must outlive its use. Release on store
// and acquire on load make the sink's fields visible along with the pointer.
std::atomic<const GlassStreamSink*> g_streamSink{nullptr};
const HookRecordRegistration GLASS_STREAM_SINK_RECORD{
    "GlassStreamSink", [] { return hookRecord(g_streamSink.load(std::memory_order_acquire)); },
    HOOK_MEMBERS(GlassStreamSink, HOOK_NEEDED(reportDistance), HOOK_NEEDED(markReported))};

void storeEye(const float* eye) {
  for (int k = 0; k < 3; ++k) g_view.eye[k].store(std::bit_cast<uint32_t>(eye[k]), std::memory_order_relaxed);
}
void loadEye(float* out) {
  for (int k = 0; k < 3; ++k) out[k] = std::bit_cast<float>(g_view.eye[k].load(std::memory_order_relaxed));
}

uint32_t packUnit(const float* v) {
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    const float c = std::clamp(v[k], -1.0f, 1.0f);
    out |= std::min(uint32_t((c + 1.0f) * 511.5f), 1023u) << (10 * k);
  }
  return out;
}

// The piece's geometry walked the way drawing needs it: the outline, the
// loops as closed polygons over the point table (attached loops start at
// their vertex), the chains as polylines.
struct PieceGeometry {
  // Points into the system's geometry words, not a copy. In order: outline points, loops (a header
  // word, then points), chains (the same), face bytes.
  const uint32_t* geo;
  uint32_t outline;
  uint32_t points;  // outline + loop points: the face's vertices
  uint32_t loopCount;
  struct Loop {
    // Counts vertices and skips header words, unlike firstUnit below. With an outline of 4, the
    // first loop starts at vertex 4 but at geometry word 5.
    uint32_t first;  // point-table index of its own first point
    uint32_t count;
    uint32_t attach;  // point-table index, or GLASS_NO_VERTEX
  } loops[64];
  uint32_t chainCount;
  struct Chain {
    // A word offset from geo with headers counted, so it can be read directly.
    uint32_t firstUnit;  // geometry unit of its first point
    uint32_t count;
    uint32_t start, end;  // vertex numbers, GLASS_NO_VERTEX when free
  } chains[64];
  const uint8_t* face;
  uint32_t faceBytes;
};

// The face's triangles: a fan of the outline without a decomposition, else
// a fan of each polygon of the face bytes (255 ends a polygon).
template <typename Tri>
void forEachFaceTriangle(const PieceGeometry& g, Tri&& tri) {
  // An outline of 5 gives (0,1,2), (0,2,3), (0,3,4).
  if (g.faceBytes == 0) {
    for (uint32_t i = 1; i + 1 < g.outline; ++i) tri(0, i, i + 1);
    return;
  }
  // Bytes 0 1 2 3 255 4 5 6 give (0,1,2), (0,2,3) and (4,5,6). Repeated 255s are skipped, the end
  // of the bytes also closes a polygon, and a run of fewer than three vertices yields nothing.
  uint32_t i = 0;
  while (i < g.faceBytes) {
    if (g.face[i] == 255) {
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j < g.faceBytes && g.face[j] != 255) ++j;
    for (uint32_t k = i + 1; k + 1 < j; ++k) tri(g.face[i], g.face[k], g.face[k + 1]);
    i = j;
  }
}

bool readGeometry(const GlassSystem* gs, uint32_t slot, PieceGeometry* out) {
  const GlassPieceState& s = gs->states[slot];
  // Refuses a piece whose words would run past the geometry limit, or whose outline encloses
  // nothing; callers subtract 2 from the outline count and rely on it being at least 3.
  if (!gs->geoData || uint32_t(s.geoDataStart) + Glass_PieceUnits(s) > gs->geoDataLimit || s.outlineCount < 3)
    return false;
  PieceGeometry& g = *out;
  g.geo = gs->geoData + s.geoDataStart;
  g.outline = s.outlineCount;
  g.points = g.outline;
  g.loopCount = g.chainCount = 0;
  uint32_t at = g.outline;
  const uint32_t loopEnd = at + s.innerLoopUnits;
  while (at < loopEnd && g.loopCount < 64) {
    // Low 16 bits hold the point count, the next 8 the attach vertex: 0x00020003 is a loop of
    // three own points attached at vertex 2.
    const uint32_t header = g.geo[at++];
    const uint32_t count = header & 0xffffu, attach = (header >> 16) & 0xffu;
    if (at + count > loopEnd) break;
    // A loop may attach to the outline or to an earlier loop, whose vertices are numbered by now.
    // A bad header ends the loop walk but keeps the loops read so far.
    if (attach != GLASS_NO_VERTEX && attach >= g.points) break;
    g.loops[g.loopCount++] = {g.points, count, attach};
    g.points += count;
    at += count;
  }
  // Restart from the declared end of the loops, so the chains are found even when the loop walk
  // stopped early.
  at = loopEnd;
  const uint32_t chainEnd = loopEnd + s.crackUnits;
  // Chain points are numbered after the face's points but are not added to g.points, so they can't
  // become face vertices.
  uint32_t numbered = g.points;
  while (at < chainEnd && g.chainCount < 64) {
    const uint32_t header = g.geo[at++];
    const uint32_t count = header & 0xffffu;
    // The end may also name one of the chain's own points, the start may not: with 7 vertices
    // numbered and a chain of 3, start must be below 7 and end below 10.
    const uint32_t start = (header >> 16) & 0xffu, end = header >> 24;
    if (at + count > chainEnd) break;
    // Chain ends name vertices already numbered (outline, loops, earlier
    // chains); anything else is treated as free.
    g.chains[g.chainCount++] = {at, count, start < numbered ? start : GLASS_NO_VERTEX,
                                end < numbered + count ? end : GLASS_NO_VERTEX};
    numbered += count;
    at += count;
  }
  g.face = reinterpret_cast<const uint8_t*>(g.geo + chainEnd);
  // Face data is stored in whole 32-bit words, so the byte count is a multiple of four whatever
  // the polygons need.
  g.faceBytes = uint32_t(s.faceUnits) * 4u;
  return true;
}

// The packed 2D point of a vertex number (outline, loops, then chains).
uint32_t vertexPoint(const PieceGeometry& g, uint32_t v) {
  if (v < g.outline) return g.geo[v];
  // Word offset and vertex number advance together, the offset gaining one extra per loop header.
  // Outline 4 and a loop of 3: vertex 5 is the loop's second point, at word 6.
  uint32_t unit = g.outline;
  uint32_t number = g.outline;
  for (uint32_t i = 0; i < g.loopCount; ++i) {
    ++unit;  // header
    if (v < number + g.loops[i].count) return g.geo[unit + (v - number)];
    number += g.loops[i].count;
    unit += g.loops[i].count;
  }
  for (uint32_t i = 0; i < g.chainCount; ++i) {
    if (v < number + g.chains[i].count) return g.geo[g.chains[i].firstUnit + (v - number)];
    number += g.chains[i].count;
  }
  // A number past the last chain falls back to the first outline point, which keeps the read
  // inside the piece.
  return g.geo[0];
}

// Points in the drawn polyline, named ends included: three own points with one attached end make
// 4, so three segments.
uint32_t chainLength(const PieceGeometry::Chain& c) {
  return c.count + (c.start != GLASS_NO_VERTEX) + (c.end != GLASS_NO_VERTEX);
}

struct Frame {
  float origin[3];
  float axis[3][3];
};

void toWorld(const Frame& f, uint32_t packed, float* out) {
  // Packed coordinates are in 1/32 of a world unit: 64 is 2 units along the axis. The result lies
  // on the pane's middle plane; callers add the half thickness themselves.
  const float x = float(Glass_PointX(packed)) / 32.0f, y = float(Glass_PointY(packed)) / 32.0f;
  for (int k = 0; k < 3; ++k) out[k] = f.origin[k] + f.axis[0][k] * x + f.axis[1][k] * y;
}

// The mesh writer: bound to the piece's reservation.
struct MeshWriter {
  GfxGlassVertex* verts;
  uint32_t vertCap, vertCount;
  uint16_t* indices;
  uint32_t indexCap, indexCount;
  // Copied into every vertex of the piece.
  float value;
  uint32_t wallTangent;
  bool addVertex(const float* pos, float handedness, uint32_t tex, uint32_t normal, uint32_t tangent) {
    // Refuses without writing anything, so vertCount stays equal to the number of complete
    // vertices.
    if (vertCount >= vertCap) return false;
    GfxGlassVertex& v = verts[vertCount++];
    std::memcpy(v.xyz, pos, sizeof(v.xyz));
    v.words[0] = std::bit_cast<uint32_t>(handedness);
    v.words[1] = std::bit_cast<uint32_t>(value);
    v.words[2] = tex;
    v.words[3] = normal;
    v.words[4] = tangent;
    return true;
  }
};

}  // namespace

// ---- visibility ---------------------------------------------------------------------------

void Glass_ClearVisibility() {
  GlassSystem* gs = Glass_GetSystem();
  if (!gs || !gs->visState) return;
  // The size is rounded up to 16 bytes, 100 pieces clearing 112, so visState must be allocated to
  // that rounded length.
  std::memset(gs->visState, 0, (size_t(gs->pieceLimit) + 15) / 16 * 16);
}

uint8_t Glass_PieceVisibility(const GlassPiecePlace& place, float t, const float* viewOrigin, const DpvsPlane* planes,
                              uint32_t planeCount) {
  float axis[3][3];
  Glass_AxisFromOrientation(place.orientation, axis);
  const float* n = axis[2];
  const float d[3] = {place.origin[0] - viewOrigin[0], place.origin[1] - viewOrigin[1],
                      place.origin[2] - viewOrigin[2]};
  const float R = place.radius;
  // The piece is treated as a thick disc inside its bounding sphere. This is the squared radius of
  // the disc's two faces, which lie t to either side of the centre.
  const float disc = R * R - t * t;
  const float dist2 = dot3(d, d);
  // Too small to matter: dropped beyond about 377 disc radii, so a radius of 10 goes at roughly
  // 3770 units.
  if (dist2 * 7.0461542e-06f > disc) return 0;
  for (uint32_t i = 0; planes && i < planeCount; ++i) {
    // Signed distance of the centre, positive on the kept side of the plane.
    const float s = dot3(planes[i].normal, place.origin) + planes[i].dist;
    const float c = dot3(planes[i].normal, n);
    // Distance of whichever face's centre lies deeper on the kept side. From there the disc
    // reaches a further sqrt((1 - c * c) * disc) along the plane's normal.
    const float e = s + std::fabs(c) * t;
    // Compares signed squares to avoid the root. With disc 100 and t 1, a pane parallel to the
    // plane goes once s is below -1, one at right angles to it once s is below -10.
    if (e * std::fabs(e) < -(1.0f - c * c) * disc) return 0;
  }
  // An eye inside or just outside the disc's radius gets face and walls, since the ratios below
  // mean little that close.
  if (dist2 - disc <= 1.0f) return 3;
  const float q = (dist2 - disc) * 0.0013272297f;
  // Distance of the eye from the pane's middle plane: small when the pane is seen edge-on.
  const float h = std::fabs(dot3(n, d));
  // Bit 1 is the face, bit 2 the walls. The face goes when the pane is too edge-on for its
  // distance. R 20, t 0.5, eye 100 straight ahead: q is about 12.7 against R * h = 2000, so the
  // face stays.
  uint8_t value = q > R * h ? 2 : 3;
  // The walls go when thickness times sideways distance is too small. In the same example dist2 -
  // h * h is 0, so the result is 1; seen edge-on from 100 it is 2, as 162 stays under 2500. Both
  // tests failing gives 0.
  if (q * q > (dist2 - h * h) * t * t) value &= uint8_t(~2u);
  return value;
}

void Glass_CullCell(const GfxCellGlassCmd* cmd) {
  GlassSystem* gs = Glass_GetSystem();
  if (!cmd || !gs || !gs->active || gs->initPieceCount == 0 || !gs->cellBits || !gs->visState) return;
  if (cmd->cell >= gs->cellCount) return;
  // The list and draw jobs get no eye of their own and take this one.
  storeEye(cmd->eye);
  const uint32_t* row = gs->cellBits + size_t(cmd->cell) * gs->pieceWordCount;
  for (uint32_t w = 0; w < gs->pieceWordCount; ++w) {
    uint32_t bits = row[w];
    while (bits) {
      // Slots run from the top bit down: 0x40000000 in word 1 is slot 33. The last word can hold
      // bits past pieceLimit, hence the range test below.
      const uint32_t b = uint32_t(__builtin_clz(bits));
      bits &= ~(0x80000000u >> b);
      const uint32_t slot = w * 32 + b;
      if (slot >= gs->pieceLimit || !Glass_IsSlotLive(gs, slot)) continue;
      std::atomic_ref<uint8_t> entry(gs->visState[slot]);
      if (entry.load(std::memory_order_relaxed) != 0) continue;
      const uint8_t v = Glass_PieceVisibility(gs->places[slot], gs->halfThickness[slot], cmd->eye, cmd->planes,
                                              cmd->planeCount);
      // The first cell that sees the piece decides.
      uint8_t expected = 0;
      // A zero result is not stored, so another cell with other planes can still find the piece.
      // The exchange succeeds only on a byte that is still zero, which settles races between cell
      // jobs.
      if (v) entry.compare_exchange_strong(expected, v, std::memory_order_relaxed);
    }
  }
}

// ---- the draw list ----------------------------------------------------------------------------

GlassDrawList* Glass_GetDrawList() {
  static_assert(sizeof(GlassDrawList) <= 28688);
  return reinterpret_cast<GlassDrawList*>(FX_GetGlassDrawBlock(0));
}

void Glass_BuildDrawList(const float* viewOrigin, GlassDrawList* list) {
  GlassSystem* gs = Glass_GetSystem();
  if (!list) return;
  // Emptied before the checks, so every exit below leaves a valid list rather than the previous
  // one.
  list->count = 0;
  if (!gs || !gs->active || gs->initPieceCount == 0 || !gs->visState) return;
  struct Walk {
    GlassDrawList* list;
    const float* view;
  } walk{list, viewOrigin};
  Glass_ForEachPiece(
      gs,
      [](GlassSystem* gs, void* arg, uint32_t slot) {
        Walk& w = *static_cast<Walk*>(arg);
        const uint8_t vis = std::atomic_ref<uint8_t>(gs->visState[slot]).load(std::memory_order_relaxed);
        // Once the list is full, further pieces are dropped in walk order, not by distance,
        // because sorting comes afterwards.
        if (!vis || w.list->count >= GLASS_DRAW_LIST_MAX) return;
        const float* o = gs->places[slot].origin;
        const float d[3] = {o[0] - w.view[0], o[1] - w.view[1], o[2] - w.view[2]};
        w.list->entries[w.list->count++] = {uint16_t(slot), vis, 0, dot3(d, d)};
        // Lighting belongs to an initial piece, not to the slot: pieces with the same index share
        // one handle and one sample, taken at the initial piece's place even after they have
        // moved.
        const uint32_t li = gs->states[slot].lightingIndex;
        if (li < gs->initPieceCount && li < GLASS_MAX_INITIAL_PIECES && gs->lightingHandles) {
          uint64_t sample = 0;
          R_AllocModelLightingAtPoint(gs->initPieces[li].place.origin, &gs->lightingHandles[li], &sample, false);
          std::memcpy(w.list->lighting[li], &sample, sizeof(sample));
        }
      },
      &walk);
  // Stable, so pieces at equal distance keep their walk order.
  std::stable_sort(list->entries, list->entries + list->count,
                   [](const GlassDrawEntry& a, const GlassDrawEntry& b) { return a.distSq > b.distSq; });
  // The visibility is spent: the next frame's cells start from none.
  Glass_ClearVisibility();
}

void Glass_CountPieceGeometry(const GlassSystem* gs, uint32_t slot, uint8_t vis, uint32_t* outVerts,
                              uint32_t* outIndices) {
  *outVerts = *outIndices = 0;
  PieceGeometry g;
  if (!readGeometry(gs, slot, &g)) return;
  // F is face vertices, T face triangles, P wall vertex pairs, Q wall quads. A strip of n walls
  // needs n + 1 pairs, as the last wall doesn't reuse the first pair. A skipped wall frees the
  // pair that restarting the strip costs, so P holds for any mix of walls.
  uint32_t F = g.outline, T = g.outline - 2, P = g.outline + 1, Q = g.outline;
  for (uint32_t i = 0; i < g.loopCount; ++i) {
    const uint32_t pts = g.loops[i].count;
    const bool attached = g.loops[i].attach != GLASS_NO_VERTEX;
    // A free loop is a hole and adds its points plus 2 triangles: a square in a square makes 2 + 6
    // = 8. An attached one has the shared vertex as an extra corner, so it adds one wall and one
    // pair more, but one triangle less.
    F += pts;
    T += pts + 2 - (attached ? 1 : 0);
    P += pts + 1 + (attached ? 1 : 0);
    Q += pts + (attached ? 1 : 0);
  }
  for (uint32_t i = 0; i < g.chainCount; ++i) {
    // Chain segments share no pairs, so each needs two: a polyline of 4 points takes 6 pairs and 3
    // quads.
    const uint32_t L = chainLength(g.chains[i]);
    if (L < 2) continue;
    P += 2 * L - 2;
    Q += L - 1;
  }
  // A plain four-sided pane with both bits set needs 10 + 4 vertices and 24 + 6 indices. The index
  // total is rounded up to even to leave room for the mesh's padding: 9 becomes 10.
  uint32_t verts = 0, indices = 0;
  if (vis & 2) {
    verts += 2 * P;
    indices += 6 * Q;
  }
  if (vis & 1) {
    verts += F;
    indices += 3 * T;
  }
  *outVerts = verts;
  *outIndices = (indices + 1) & ~1u;
}

namespace {

struct DrawState {
  // Glass_BuildPieceMesh makes a DrawState of its own with this field alone filled in, so the wall
  // functions must not read the others.
  float viewOrigin[3];
  float shatteredScale;
  uint8_t damagedOverride;
  // Address of the first index this list can reserve; indexBaseOffset is the frame's index count
  // at that same point. Together they turn a piece's pointer into a frame index.
  uint16_t* indexBase;
  uint32_t indexBaseOffset;
  // Image streaming's: the sink (null: none), the frame's distance factor
  // and whether a surface reported.
  const GlassStreamSink* streamSink;
  float streamScale;
  bool streamReported;
};

// One wall over p0 -> p1 (world points, texture words), its two pairs'
// normals, emitted so that its front faces the viewer. Returns false when
// the reservation is spent.
bool wallQuad(MeshWriter& m, const DrawState& ds, const float* offset, const float* p0, const float* p1, uint32_t tex0,
              uint32_t tex1, const float* n0, const float* n1, bool continues) {
  // A continuing wall uses the last two vertices written as its start pair. The caller must
  // therefore have just emitted a wall ending at p0 with the normal n0. Space is checked for the
  // whole quad first, so none is left half written.
  const uint32_t need = continues ? 2u : 4u;
  if (m.vertCount + need > m.vertCap || m.indexCount + 6 > m.indexCap) return false;
  if (!continues) {
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      lo[k] = p0[k] - offset[k];
      hi[k] = p0[k] + offset[k];
    }
    m.addVertex(lo, 1.0f, tex0, packUnit(n0), m.wallTangent);
    m.addVertex(hi, 1.0f, tex0, packUnit(n0), m.wallTangent);
  }
  // a and a + 1 are the low and high corners at p0, b and b + 1 those at p1.
  const uint32_t a = m.vertCount - 2;
  float lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = p1[k] - offset[k];
    hi[k] = p1[k] + offset[k];
  }
  m.addVertex(lo, 1.0f, tex1, packUnit(n1), m.wallTangent);
  m.addVertex(hi, 1.0f, tex1, packUnit(n1), m.wallTangent);
  const uint32_t b = a + 2;
  // Front faces wind clockwise as the viewer sees them: the triangle's
  // (v1 - v0) x (v2 - v0) points away from the viewer.
  const GfxGlassVertex* v = m.verts;
  float e0[3], e1[3], geo[3], toView[3];
  for (int k = 0; k < 3; ++k) {
    e0[k] = v[a + 1].xyz[k] - v[a].xyz[k];
    e1[k] = v[b].xyz[k] - v[a].xyz[k];
    toView[k] = ds.viewOrigin[k] - v[a].xyz[k];
  }
  cross3(e0, e1, geo);
  // Unflipped the triangles are (a, a+1, b) and (a+1, b+1, b); flipping swaps the last two corners
  // of both.
  const bool flip = dot3(geo, toView) > 0.0f;
  const uint16_t q[6] = {uint16_t(a), uint16_t(flip ? b : a + 1), uint16_t(flip ? a + 1 : b),
                         uint16_t(a + 1), uint16_t(flip ? b : b + 1), uint16_t(flip ? b + 1 : b)};
  std::memcpy(m.indices + m.indexCount, q, sizeof(q));
  m.indexCount += 6;
  return true;
}

// Walls along one closed polygon of point-table indices; outward: the
// wall normal's sign for the polygon's own orientation.
void closedWalls(MeshWriter& m, const DrawState& ds, const float (*world)[3], const uint32_t* tex, const uint32_t* idx,
                 uint32_t count, uint32_t supportMask, bool outline, const float* n, const float* offset,
                 bool towardInside) {
  if (count < 2) return;
  // The polygon's orientation in the pane's plane.
  float area = 0.0f;
  // The cross products sum to twice the area along n. Over a closed polygon the world origin
  // cancels out, so absolute positions will do.
  for (uint32_t i = 0; i < count; ++i) {
    float c[3];
    cross3(world[idx[i]], world[idx[(i + 1) % count]], c);
    area += dot3(c, n);
  }
  // (c - a) x n points out of a counter-clockwise polygon.
  float sign = area > 0.0f ? 1.0f : -1.0f;
  // A loop bounds a hole, so its walls face into the hole, away from the glass.
  if (towardInside) sign = -sign;
  bool previous = false;
  for (uint32_t i = 0; i < count; ++i) {
    // Side i runs from vertex i to i + 1 and is bit i from the top: 0x80000000 leaves out the wall
    // from vertex 0 to 1. Sides from 32 on have no bit and are kept. Any skip ends the strip.
    if (outline && i < 32 && (supportMask & (0x80000000u >> i))) {
      previous = false;
      continue;
    }
    // The wall is b to c; a and d are the neighbours. The normal at b comes from a to c and the
    // one at c from b to d, so adjoining walls agree on their common corner, which is what lets
    // the strip reuse the pair.
    const uint32_t a = idx[(i + count - 1) % count], b = idx[i], c = idx[(i + 1) % count],
                   d = idx[(i + 2) % count];
    float e[3], nb[3], nc[3], mid[3];
    for (int k = 0; k < 3; ++k) e[k] = world[c][k] - world[a][k];
    cross3(e, n, nb);
    for (int k = 0; k < 3; ++k) e[k] = world[d][k] - world[b][k];
    cross3(e, n, nc);
    for (int k = 0; k < 3; ++k) {
      nb[k] *= sign;
      nc[k] *= sign;
      mid[k] = ds.viewOrigin[k] - 0.5f * (world[b][k] + world[c][k]);
    }
    normalise(nb);
    normalise(nc);
    // Facing is judged by the wall's true normal, not the smoothed corner ones. Edge-on and
    // zero-length walls give 0 and are skipped.
    float wallN[3];
    for (int k = 0; k < 3; ++k) e[k] = world[c][k] - world[b][k];
    cross3(e, n, wallN);
    for (float& x : wallN) x *= sign;
    if (dot3(wallN, mid) <= 0.0f) {
      previous = false;
      continue;
    }
    if (!wallQuad(m, ds, offset, world[b], world[c], tex[b], tex[c], nb, nc, previous)) return;
    previous = true;
  }
}

}  // namespace

bool Glass_BuildPieceMesh(const GlassSystem* gs, uint32_t slot, uint8_t vis, const float* viewOrigin,
                          float shatteredScale, GfxGlassVertex* verts, uint32_t vertCap, uint16_t* indices,
                          uint32_t indexCap, uint32_t* outVerts, uint32_t* outIndices) {
  *outVerts = *outIndices = 0;
  PieceGeometry g;
  // The limit keeps world, tex and idx, each of 256 entries, within bounds.
  if (!readGeometry(gs, slot, &g) || g.points > 255) return false;
  const GlassPieceState& s = gs->states[slot];
  // defIndex must be in range here; drawPiece has it checked by Glass_PieceDrawMaterial before it
  // builds the mesh.
  const GlassPieceDef& def = gs->defs[s.defIndex];
  Frame f;
  std::memcpy(f.origin, gs->places[slot].origin, sizeof(f.origin));
  Glass_AxisFromOrientation(gs->places[slot].orientation, f.axis);
  const float* n = f.axis[2];
  const float t = gs->halfThickness[slot];
  float m0 = def.texMatrix[0], m1 = def.texMatrix[1], m2 = def.texMatrix[2], m3 = def.texMatrix[3];
  if ((s.flags & GLASS_PIECE_DAMAGED) && def.damagedMaterial != def.material) {
    // The damaged material ignores the definition's mapping and repeats once per shatteredScale
    // world units. At 48, packed coordinate 1536 (48 * 32) maps to 1.0. A scale of zero or less
    // falls back to 48.
    const float k = (1.0f / 32.0f) / (shatteredScale > 0.0f ? shatteredScale : 48.0f);
    m0 = m3 = k;
    m1 = m2 = 0.0f;
  }
  // The point table: outline, then loop points (attached loops start at an
  // existing vertex).
  float world[256][3];
  uint32_t tex[256];
  for (uint32_t v = 0; v < g.points; ++v) {
    const uint32_t p = vertexPoint(g, v);
    toWorld(f, p, world[v]);
    const float x = float(Glass_PointX(p)), y = float(Glass_PointY(p));
    tex[v] = uint32_t(FloatToHalf(s.texCoordOrigin[0] + m0 * x + m1 * y)) |
             (uint32_t(FloatToHalf(s.texCoordOrigin[1] + m2 * x + m3 * y)) << 16);
  }
  MeshWriter m{verts, vertCap, 0, indices, indexCap, 0, def.vertexValue, packUnit(n)};
  DrawState ds{};
  std::memcpy(ds.viewOrigin, viewOrigin, sizeof(ds.viewOrigin));
  if (vis & 2) {
    // Walls run from -offset to +offset, so they span the full thickness.
    const float offset[3] = {n[0] * t, n[1] * t, n[2] * t};
    uint32_t idx[256];
    for (uint32_t i = 0; i < g.outline; ++i) idx[i] = i;
    closedWalls(m, ds, world, tex, idx, g.outline, s.supportMask, true, n, offset, false);
    for (uint32_t l = 0; l < g.loopCount; ++l) {
      const PieceGeometry::Loop& loop = g.loops[l];
      // The attach vertex comes first, closing the loop through a point that belongs to another
      // polygon.
      uint32_t c = 0;
      if (loop.attach != GLASS_NO_VERTEX) idx[c++] = loop.attach;
      for (uint32_t i = 0; i < loop.count; ++i) idx[c++] = loop.first + i;
      closedWalls(m, ds, world, tex, idx, c, 0, false, n, offset, true);
    }
    // Crack chains: each segment's wall on the side facing the viewer.
    uint32_t numbered = g.points;
    for (uint32_t ci = 0; ci < g.chainCount; ++ci) {
      const PieceGeometry::Chain& ch = g.chains[ci];
      uint32_t poly[40];
      uint32_t len = 0;
      if (ch.start != GLASS_NO_VERTEX) poly[len++] = ch.start;
      // Stopping at 39 leaves the last of the 40 places for the named end.
      for (uint32_t i = 0; i < ch.count && len < 39; ++i) poly[len++] = numbered + i;
      if (ch.end != GLASS_NO_VERTEX) poly[len++] = ch.end;
      // Advances by the full count even when the polyline was cut short, or later chains would
      // look up the wrong points.
      numbered += ch.count;
      for (uint32_t i = 0; i + 1 < len; ++i) {
        float p0[3], p1[3];
        toWorld(f, vertexPoint(g, poly[i]), p0);
        toWorld(f, vertexPoint(g, poly[i + 1]), p1);
        float e[3], wn[3], toView[3];
        for (int k = 0; k < 3; ++k) {
          e[k] = p1[k] - p0[k];
          toView[k] = ds.viewOrigin[k] - p0[k];
        }
        cross3(e, n, wn);
        normalise(wn);
        // A crack has no inside, so its normal is turned to the viewer and the wall is emitted
        // from either side.
        if (dot3(wn, toView) < 0.0f)
          for (float& x : wn) x = -x;
        const uint32_t t0 = poly[i] < g.points ? tex[poly[i]] : 0, t1 = poly[i + 1] < g.points ? tex[poly[i + 1]] : 0;
        if (!wallQuad(m, ds, offset, p0, p1, t0, t1, wn, wn, false)) break;
      }
    }
  }
  if (vis & 1) {
    // Negative when the viewer is on the side the normal points to, as rel runs from the eye to
    // the piece.
    float rel[3];
    for (int k = 0; k < 3; ++k) rel[k] = f.origin[k] - viewOrigin[k];
    const float side = dot3(rel, n);
    // A viewer within the pane's thickness sees no face.
    if (std::fabs(side) > t && m.vertCount + g.points <= m.vertCap) {
      const bool front = side < 0.0f;  // the viewer on the normal's side
      const float sgn = front ? 1.0f : -1.0f;
      // The sign of the texture mapping's determinant: a mirrored mapping gives -1. Seen from
      // behind, the normal is reversed while the tangent stays, so the sign changes once more.
      float handed = m3 * m0 - m2 * m1 >= 0.0f ? 1.0f : -1.0f;
      float tangent[3];
      // The world direction in which the first texture coordinate grows.
      for (int k = 0; k < 3; ++k) tangent[k] = m0 * f.axis[0][k] + m1 * f.axis[1][k];
      normalise(tangent);
      const float faceN[3] = {n[0] * sgn, n[1] * sgn, n[2] * sgn};
      const uint32_t normalWord = packUnit(faceN), tangentWord = packUnit(tangent);
      if (!front) handed = -handed;
      const uint32_t base = m.vertCount;
      for (uint32_t v = 0; v < g.points; ++v) {
        float p[3];
        // Moves the middle-plane point to the surface nearer the viewer; the far face is not
        // emitted.
        for (int k = 0; k < 3; ++k) p[k] = world[v][k] + faceN[k] * t;
        m.addVertex(p, handed, tex[v], normalWord, tangentWord);
      }
      // Walls add indices in sixes, so this is even, and evening out the face count evens out the
      // piece's total.
      const uint32_t faceStart = m.indexCount;
      auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
        // A face byte naming a vertex that doesn't exist costs its triangle, not the whole piece.
        // Below, b and c swap for a viewer behind the pane to keep the winding as seen.
        if (a >= g.points || b >= g.points || c >= g.points || m.indexCount + 3 > m.indexCap) return;
        m.indices[m.indexCount++] = uint16_t(base + a);
        m.indices[m.indexCount++] = uint16_t(base + (front ? b : c));
        m.indices[m.indexCount++] = uint16_t(base + (front ? c : b));
      };
      forEachFaceTriangle(g, tri);
      // Indices go in words of two: an odd face count is padded.
      if (((m.indexCount - faceStart) & 1u) && m.indexCount < m.indexCap) m.indices[m.indexCount++] = 65535;
    }
  }
  *outVerts = m.vertCount;
  *outIndices = m.indexCount;
  return true;
}

const Material* Glass_PieceDrawMaterial(const GlassSystem* gs, uint32_t slot, uint8_t damagedOverride) {
  const GlassPieceState& s = gs->states[slot];
  if (s.defIndex >= gs->defCount) return nullptr;
  const GlassPieceDef& def = gs->defs[s.defIndex];
  // Both materials must be set, even when the undamaged one is the one returned. A nonzero
  // override shows damaged pieces with the normal material.
  if (!def.material || !def.damagedMaterial) return nullptr;
  return (s.flags & GLASS_PIECE_DAMAGED) && damagedOverride == 0 ? def.damagedMaterial : def.material;
}

namespace {

void drawPiece(GlassSystem* gs, const GlassDrawEntry& e, DrawState& ds) {
  const uint32_t slot = e.slot;
  // The entry was written by an earlier job, so the slot is checked again before its state is
  // used.
  if (!Glass_IsSlotLive(gs, slot)) return;
  const Material* material = Glass_PieceDrawMaterial(gs, slot, ds.damagedOverride);
  if (!material) return;
  uint32_t vertsNeeded, indicesNeeded;
  Glass_CountPieceGeometry(gs, slot, e.visibility, &vertsNeeded, &indicesNeeded);
  if (!vertsNeeded || !indicesNeeded) return;
  uint16_t firstVertex = 0;
  if (!R_ReserveGlassVerts(vertsNeeded, &firstVertex)) return;
  uint16_t* indices = nullptr;
  // Both reservations or neither: the vertices go back when the indices can't be had.
  if (!R_ReserveGlassIndices(indicesNeeded, &indices)) {
    R_ReleaseGlassVerts(vertsNeeded);
    return;
  }
  GfxGlassVertex* verts = R_GlassVertexAddress(firstVertex);
  uint32_t written = 0, indexCount = 0;
  if (verts)
    Glass_BuildPieceMesh(gs, slot, e.visibility, ds.viewOrigin, ds.shatteredScale, verts, vertsNeeded, indices,
                         indicesNeeded, &written, &indexCount);
  // Indices count from the frame's first glass vertex.
  for (uint32_t i = 0; i < indexCount; ++i)
    if (indices[i] != 65535) indices[i] = uint16_t(indices[i] + firstVertex);
  const GlassPieceState& s = gs->states[slot];
  const uint32_t li = s.lightingIndex;
  // Handle 0 means no lighting; such a piece submits no surface.
  const uint16_t handle = li < gs->initPieceCount && gs->lightingHandles ? gs->lightingHandles[li] : 0;
  if (indexCount && handle) {
    GlassPieceDesc desc{};
    desc.material = material;
    desc.surfaceIndex = slot;
    desc.param = 0;
    desc.lit = 1;
    desc.list = gs->defs[s.defIndex].surfaceList;
    desc.firstVertex = firstVertex;
    // Low half: the piece's first index in the frame; high half: its lighting handle. With 600
    // indices before this list and the piece 90 past the base, the low half is 690.
    desc.drawArg = uint64_t(ds.indexBaseOffset + uint32_t(indices - ds.indexBase)) | (uint64_t(handle) << 32);
    desc.indexCount = indexCount;
    desc.pieceNumber = slot;
    desc.sortValue = uint16_t(R_CalcDepthSortKey(gs->places[slot].origin, ds.viewOrigin, 0));
    // The definition's images must be as sharp as its nearest piece drawn
    // needs them.
    if (ds.streamSink) {
      const GlassPiecePlace& place = gs->places[slot];
      float d[3];
      for (int k = 0; k < 3; ++k) d[k] = ds.viewOrigin[k] - place.origin[k];
      // Measured to the bounding sphere, not the centre, so it is negative with the eye inside. An
      // eye 100 away from a piece of radius 20 at scale 0.5 reports 40.
      ds.streamSink->reportDistance(s.defIndex, (std::sqrt(dot3(d, d)) - place.radius) * ds.streamScale);
      ds.streamReported = true;
    }
    R_AddGlassSurface(&desc);
  } else {
    // No surface refers to what was written, so the whole reservation is returned below.
    written = indexCount = 0;
  }
  // The count is a worst case. A four-sided pane showing its face and two walls in one strip
  // writes 10 of 14 vertices and 18 of 30 indices, so 4 and 12 go back.
  if (written < vertsNeeded) R_ReleaseGlassVerts(vertsNeeded - written);
  if (indexCount < indicesNeeded) R_ReleaseGlassIndices(indicesNeeded - indexCount);
}

}  // namespace

void Glass_DrawList(GlassDrawList* list, const float* viewOrigin) {
  GlassSystem* gs = Glass_GetSystem();
  if (!list || list->count == 0) return;
  if (!gs || !gs->active) {
    list->count = 0;
    return;
  }
  // Set before any space is reserved, so it tells that there was a list to draw, not that a
  // surface was added.
  g_view.drawn.store(true, std::memory_order_relaxed);
  DrawState ds{};
  std::memcpy(ds.viewOrigin, viewOrigin, sizeof(ds.viewOrigin));
  ds.shatteredScale = fxDvars.glass_shattered_scale ? DvarFloat(fxDvars.glass_shattered_scale) : 48.0f;
  ds.streamSink = g_streamSink.load(std::memory_order_acquire);
  // A sink lacking either callback is treated as none, so the calls further on need no checks.
  if (ds.streamSink && (!ds.streamSink->reportDistance || !ds.streamSink->markReported)) ds.streamSink = nullptr;
  const RLodSettings* lod = R_GetLodSettings();
  ds.streamScale = lod ? lod->streamingFactor : 1.0f;
  R_BeginGlassSurfaces();
  // The count is read just before the zero-length reservation, which takes nothing and yields the
  // address where the next index will go. A reservation between the two would put them out of
  // step.
  ds.indexBaseOffset = R_GetGlassIndexCount();
  if (!R_ReserveGlassIndices(0, &ds.indexBase) || !ds.indexBase) {
    R_EndGlassSurfaces();
    list->count = 0;
    return;
  }
  uint32_t first = 0;
  const uint32_t count = std::min(list->count, GLASS_DRAW_LIST_MAX);
  if (count > R_GLASS_SURF_LIMIT) {
    R_WarnOncePerFrame(R_WARN_GLASS_SURF_LIMIT);
    // The list runs far to near, so skipping its front drops the farthest pieces: 10 over the
    // limit skips the first 10.
    first = count - R_GLASS_SURF_LIMIT;
  }
  for (uint32_t i = first; i < count; ++i) drawPiece(gs, list->entries[i], ds);
  R_EndGlassSurfaces();
  // Called once per list, after the last distance has been reported.
  if (ds.streamReported) ds.streamSink->markReported();
  list->count = 0;
}

void Glass_DrawListJob(const void*) {
  float eye[3];
  loadEye(eye);
  Glass_DrawList(Glass_GetDrawList(), eye);
}

bool Glass_WasDrawnThisFrame() { return g_view.drawn.load(std::memory_order_relaxed); }
void Glass_SetStreamSink(const GlassStreamSink* sink) { g_streamSink.store(sink, std::memory_order_release); }
void Glass_ClearDrawnFlag() { g_view.drawn.store(false, std::memory_order_relaxed); }

// ---- what impact marks ask ------------------------------------------------------------------

bool Glass_GetPiecesNearSphere(const float* sphere, uint16_t* outIndices, int32_t maxCount, int32_t* outCount) {
  // No glass or a missing argument counts as success with nothing found. False means that more
  // pieces matched than maxCount; the ones already written are still counted.
  if (outCount) *outCount = 0;
  GlassSystem* gs = Glass_GetSystem();
  if (!sphere || !outIndices || !outCount || !gs || !gs->active || gs->initPieceCount == 0) return true;
  struct Walk {
    const float* sphere;
    uint16_t* out;
    int32_t max;
    int32_t count;
    bool overflow;
  } walk{sphere, outIndices, maxCount, 0, false};
  Glass_ForEachPiece(
      gs,
      [](GlassSystem* gs, void* arg, uint32_t slot) {
        Walk& w = *static_cast<Walk*>(arg);
        if (gs->states[slot].flags & (GLASS_PIECE_FALLING | GLASS_PIECE_SIMPLE_FALL)) return;
        const GlassPiecePlace& p = gs->places[slot];
        const float d[3] = {p.origin[0] - w.sphere[0], p.origin[1] - w.sphere[1], p.origin[2] - w.sphere[2]};
        // A cheap test of sphere against bounding sphere comes first. The test after it, against
        // the pane's plane, rejects large panes that merely pass nearby.
        const float reach = p.radius + w.sphere[3];
        if (dot3(d, d) > reach * reach) return;
        float axis[3][3];
        Glass_AxisFromOrientation(p.orientation, axis);
        // The plane is taken as endless here, so a piece can be listed though the sphere passes
        // just beyond its edge.
        if (std::fabs(dot3(d, axis[2])) > w.sphere[3] + gs->halfThickness[slot]) return;
        if (w.count >= w.max) {
          w.overflow = true;
          return;
        }
        w.out[w.count++] = uint16_t(slot);
      },
      &walk);
  *outCount = walk.count;
  return !walk.overflow;
}

Material* Glass_GetPieceMaterial(int32_t piece) {
  GlassSystem* gs = Glass_GetSystem();
  if (!gs || piece < 0 || !Glass_IsSlotLive(gs, uint32_t(piece))) return nullptr;
  const GlassPieceState& s = gs->states[piece];
  if (s.defIndex >= gs->defCount) return nullptr;
  const GlassPieceDef& def = gs->defs[s.defIndex];
  // Unlike Glass_PieceDrawMaterial, a missing damaged material falls back to the normal one and no
  // override applies.
  const Material* m = (s.flags & GLASS_PIECE_DAMAGED) && def.damagedMaterial ? def.damagedMaterial : def.material;
  return const_cast<Material*>(m);
}

bool Glass_GetPieceTriangles(int32_t piece, const float* projectionDir, uint16_t* triangles, int32_t triangleCapacity,
                             float* vertices, int32_t vertexCapacity, int32_t* outTriangleCount, float* outNormal) {
  // Zeroed first, so each failure below reports no triangles, whatever the arrays hold by then.
  if (outTriangleCount) *outTriangleCount = 0;
  GlassSystem* gs = Glass_GetSystem();
  PieceGeometry g;
  if (!gs || piece < 0 || !Glass_IsSlotLive(gs, uint32_t(piece)) || !triangles || !vertices || !outTriangleCount ||
      !readGeometry(gs, uint32_t(piece), &g))
    return false;
  Frame f;
  std::memcpy(f.origin, gs->places[piece].origin, sizeof(f.origin));
  Glass_AxisFromOrientation(gs->places[piece].orientation, f.axis);
  if (outNormal) std::memcpy(outNormal, f.axis[2], sizeof(float) * 3);
  if (int32_t(g.points) > vertexCapacity) return false;
  // Points on the middle plane, without the half thickness that the drawn face is moved by.
  for (uint32_t v = 0; v < g.points; ++v) toWorld(f, vertexPoint(g, v), &vertices[3 * v]);
  // The outline's winding about the normal picks which way the fans turn:
  // every triangle faces against the projection.
  float area = 0.0f;
  for (uint32_t i = 0; i < g.outline; ++i) {
    float c[3];
    cross3(&vertices[3 * i], &vertices[3 * ((i + 1) % g.outline)], c);
    area += dot3(c, f.axis[2]);
  }
  // Without a direction the projection is taken to run along the normal.
  const float toward = projectionDir ? dot3(f.axis[2], projectionDir) : 1.0f;
  // A counter-clockwise outline faces along the normal. If the projection runs that way too, the
  // fans are reversed to face it; with one of the two signs changed they already do.
  const bool reverse = (area > 0.0f) == (toward > 0.0f);
  int32_t count = 0;
  bool overflow = false;
  auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
    if (a >= g.points || b >= g.points || c >= g.points) return;
    // Too many triangles fail the whole query rather than return part of the face.
    if (count >= triangleCapacity) {
      overflow = true;
      return;
    }
    triangles[3 * count] = uint16_t(a);
    triangles[3 * count + 1] = uint16_t(reverse ? c : b);
    triangles[3 * count + 2] = uint16_t(reverse ? b : c);
    ++count;
  };
  forEachFaceTriangle(g, tri);
  if (overflow) return false;
  *outTriangleCount = count;
  return true;
}

void Glass_RegisterDrawCmds() {
  R_SetWorkerCmdHandler(WRKCMD_CELL_GLASS,
                        [](const void* data) { Glass_CullCell(static_cast<const GfxCellGlassCmd*>(data)); });
  // Reads the eye left by the cell jobs, so it must run after them and before the vertex job that
  // uses its list.
  R_SetWorkerCmdHandler(WRKCMD_GLASS_LIGHT, [](const void*) {
    float eye[3];
    loadEye(eye);
    Glass_BuildDrawList(eye, Glass_GetDrawList());
  });
  R_SetWorkerCmdHandler(WRKCMD_GLASS_VERTS, Glass_DrawListJob);
}
