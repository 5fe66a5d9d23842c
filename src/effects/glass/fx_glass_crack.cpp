// Crack generation: a piece's packed geometry becomes a half-edge graph in
// its own plane, radial cracks grow from the impact with random turns,
// growth and branching, and each part a crack closes off goes to the shard
// maker. Shards still too large are split again from the crack pattern.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "effects/fx_defs.h"
#include "effects/fx_dvars.h"
#include "effects/fx_public.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_split.h"
#include "effects/marks/fx_marks.h"

namespace {

// Breaks a pane into shards by rebuilding its stored geometry as loops of half-edges and letting
// cracks cut that graph apart. A shatter fills one per-thread context, then works through a queue
// of slots: the piece is loaded, crack fronts are seeded at the impact and grown one after
// another, and a part that a crack closes off is handed out at once, while the remainder follows
// at the end. A split that made a crack frees its source slot; one that made none leaves the piece
// and sorts it by size and support. Throughout, the glass lies to the right of its half-edges, so
// a region's outline has negative area, a hole's boundary positive and a lone crack zero. Loop 0
// is the outer boundary of the region being worked on and keeps that index through merges and
// cuts. Random choices come from one shared table cursor, so the order of draws is part of the
// result.
constexpr float TWO_PI = 6.28318530718f;

// ---- the random table --------------------------------------------------------------

uint32_t g_randomCursor = 0;

float cross2(const float* a, const float* b) { return a[0] * b[1] - a[1] * b[0]; }
float dot2(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1]; }

// Reads a setting, or gives the fallback while the setting's pointer is still null.
float dvarF(dvar* d, float fallback) { return d ? DvarFloat(d) : fallback; }
int32_t dvarI(dvar* d, int32_t fallback) { return d ? DvarInt(d) : fallback; }

// Counter-clockwise angle from a to b in [0, 2pi).
float ccwAngle(const float* a, const float* b) {
  // atan2 answers in (-pi, pi], so a clockwise turn comes out negative and is shifted by a full
  // turn: -90 degrees becomes 270.
  float ang = std::atan2(cross2(a, b), dot2(a, b));
  if (ang < 0.0f) ang += TWO_PI;
  return ang;
}

void rotate(const float* d, float ang, float* out) {
  const float c = std::cos(ang), s = std::sin(ang);
  // Both results are computed before either is stored, because the crack growth passes the same
  // array as input and output.
  const float x = d[0] * c - d[1] * s, y = d[1] * c + d[0] * s;
  out[0] = x;
  out[1] = y;
}

// Rounds to the nearest grid step with halves going up on both sides of zero (-1.5 gives -1),
// where a plain cast would pull values towards zero.
int32_t roundGrid(float v) { return int32_t(std::floor(v + 0.5f)); }

// ---- the graph ------------------------------------------------------------------------

uint8_t addVertex(GlassSplitContext* ctx, int32_t x32, int32_t y32) {
  // A point beyond the packed range is refused before anything is stored, so the caller ends its
  // crack instead of wrapping the coordinate. The limitStops counter is left for a full vertex
  // array.
  if (std::abs(x32) > GLASS_PACKED_LIMIT || std::abs(y32) > GLASS_PACKED_LIMIT) return GLASS_NO_VERTEX;
  if (ctx->vertCount >= GLASS_SPLIT_MAX_VERTS) {
    ++ctx->limitStops;
    return GLASS_NO_VERTEX;
  }
  GlassSplitVertex& v = ctx->verts[ctx->vertCount];
  v.packed = Glass_PackPoint(x32, y32);
  // The float position is taken from the rounded grid value, not from the caller's exact point, so
  // the lengths and directions worked out here match what is stored in the pool.
  v.pos[0] = float(x32) / 32.0f;
  v.pos[1] = float(y32) / 32.0f;
  return uint8_t(ctx->vertCount++);
}

// Half-edges still to be had: the untouched tail of the array plus the recycled ones. Growth code
// asks this before it changes any links, since a pair that is half linked could not be undone.
uint32_t edgesAvailable(const GlassSplitContext* ctx) {
  return GLASS_SPLIT_MAX_EDGES - ctx->edgeCount + ctx->freeEdgeCount;
}

// Prefers recycled half-edges over the untouched tail of the array. Null means the pool is out;
// addPair and joinPair use the result unchecked, so their callers must have tested edgesAvailable
// first. The fields are stale until setEdge fills them.
GlassHalfEdge* allocEdge(GlassSplitContext* ctx) {
  if (ctx->freeEdges) {
    GlassHalfEdge* e = ctx->freeEdges;
    ctx->freeEdges = e->next;
    --ctx->freeEdgeCount;
    return e;
  }
  if (ctx->edgeCount >= GLASS_SPLIT_MAX_EDGES) return nullptr;
  return &ctx->edges[ctx->edgeCount++];
}

// Fills a half-edge from its two vertices, which must already hold their positions. It also clears
// twin and next, so a caller that reuses a linked half-edge has to save those two first, as
// splitEdge does.
void setEdge(GlassSplitContext* ctx, GlassHalfEdge* e, uint8_t a, uint8_t b, uint8_t loop, uint8_t isFree) {
  e->start = a;
  e->end = b;
  e->loop = loop;
  e->isFree = isFree;
  const float dx = ctx->verts[b].pos[0] - ctx->verts[a].pos[0];
  const float dy = ctx->verts[b].pos[1] - ctx->verts[a].pos[1];
  e->length = std::sqrt(dx * dx + dy * dy);
  if (e->length > 1e-6f) {
    e->dir[0] = dx / e->length;
    e->dir[1] = dy / e->length;
  } else {
    // Two vertices on the same spot give a zero direction instead of a division by almost nothing.
    e->dir[0] = e->dir[1] = 0.0f;
  }
  e->twin = nullptr;
  e->next = nullptr;
}

// The dead loop number is what makes the scans over the whole edge array skip this entry. Its next
// pointer now links the free list and no longer a cycle, so next may be followed on live
// half-edges alone.
void freeEdge(GlassSplitContext* ctx, GlassHalfEdge* e) {
  e->loop = GLASS_DEAD_LOOP;
  e->twin = nullptr;
  e->next = ctx->freeEdges;
  ctx->freeEdges = e;
  ++ctx->freeEdgeCount;
}

// Visits a loop's cycle (bounded: a corrupt cycle cannot spin forever).
template <typename Visit>
void forEachInCycle(GlassHalfEdge* first, Visit visit) {
  GlassHalfEdge* e = first;
  for (uint32_t n = 0; e && n < GLASS_SPLIT_MAX_EDGES; ++n) {
    // The successor is read before the visit, so the visitor may relink the half-edge it is given
    // without derailing the walk.
    GlassHalfEdge* next = e->next;
    visit(e);
    e = next;
    if (e == first) break;
  }
}

// Start vertices are enough, as in a closed cycle one half-edge's end is the next one's start. A
// record without a first half-edge is left with inverted bounds, which overlap nothing.
void Glass_ComputeLoopBounds(GlassSplitContext* ctx, uint32_t li) {
  GlassSplitLoop& l = ctx->loops[li];
  l.mins[0] = l.mins[1] = 1e30f;
  l.maxs[0] = l.maxs[1] = -1e30f;
  forEachInCycle(l.first, [&](GlassHalfEdge* e) {
    const float* p = ctx->verts[e->start].pos;
    l.mins[0] = std::min(l.mins[0], p[0]);
    l.mins[1] = std::min(l.mins[1], p[1]);
    l.maxs[0] = std::max(l.maxs[0], p[0]);
    l.maxs[1] = std::max(l.maxs[1], p[1]);
  });
}

void addToBounds(GlassSplitLoop& l, const float* p) {
  l.mins[0] = std::min(l.mins[0], p[0]);
  l.mins[1] = std::min(l.mins[1], p[1]);
  l.maxs[0] = std::max(l.maxs[0], p[0]);
  l.maxs[1] = std::max(l.maxs[1], p[1]);
}

// Writes a loop number into the half-edges reached from the record's first pointer, so that
// pointer must already lead into the right cycle.
void relabel(GlassSplitContext* ctx, uint32_t from, uint32_t to) {
  forEachInCycle(ctx->loops[from].first, [&](GlassHalfEdge* e) { e->loop = uint8_t(to); });
}

// Removes loop record li: the last record moves into its index.
void dropLoopRecord(GlassSplitContext* ctx, uint32_t li) {
  const uint32_t last = ctx->loopCount - 1;
  if (li != last) {
    ctx->loops[li] = ctx->loops[last];
    relabel(ctx, li, li);
  }
  --ctx->loopCount;
}

// The wedge a half-edge arriving at its end vertex opens on the region's
// side: the counter-clockwise angle from the reversed arrival to the next
// half-edge (a crack tip opens the whole turn).
float wedgeOf(const GlassHalfEdge* in) {
  const float back[2] = {-in->dir[0], -in->dir[1]};
  const GlassHalfEdge* out = in->next;
  if (!out) return 0.0f;
  if (out->end == in->start && out->start == in->end) return TWO_PI;
  float a = ccwAngle(back, out->dir);
  // A next half-edge that leaves exactly back along the arrival measures zero, which here stands
  // for the full turn around it.
  if (a <= 0.0f) a = TWO_PI;
  return a;
}

// The live half-edge arriving at v whose region wedge holds direction d.
GlassHalfEdge* findWedgeEdge(GlassSplitContext* ctx, uint8_t v, const float* d, int32_t onlyLoop = -1) {
  GlassHalfEdge* best = nullptr;
  for (uint32_t i = 0; i < ctx->edgeCount; ++i) {
    GlassHalfEdge* e = &ctx->edges[i];
    if (e->loop == GLASS_DEAD_LOOP || e->end != v || !e->next) continue;
    if (onlyLoop >= 0 && e->loop != onlyLoop) continue;
    const float back[2] = {-e->dir[0], -e->dir[1]};
    const float a = ccwAngle(back, d);
    if (a > 0.0f && a < wedgeOf(e)) {
      best = e;
      break;
    }
  }
  return best;
}

bool vertexHasLiveEdge(const GlassSplitContext* ctx, uint8_t v) {
  for (uint32_t i = 0; i < ctx->edgeCount; ++i)
    if (ctx->edges[i].loop != GLASS_DEAD_LOOP && ctx->edges[i].end == v) return true;
  return false;
}

// Splits half-edge e (and its twin) at vertex v; false when the pool is out.
bool splitEdge(GlassSplitContext* ctx, GlassHalfEdge* e, uint8_t v) {
  if (edgesAvailable(ctx) < (e->twin ? 2u : 1u)) {
    ++ctx->limitStops;
    return false;
  }
  GlassHalfEdge* t = e->twin;
  const uint8_t a = e->start, b = e->end;
  GlassHalfEdge* e2 = allocEdge(ctx);
  // Taken now, because setEdge below clears the link of e.
  GlassHalfEdge* oldNext = e->next;
  setEdge(ctx, e2, v, b, e->loop, e->isFree);
  GlassHalfEdge* twinKeep = t;
  setEdge(ctx, e, a, v, e->loop, e->isFree);
  e->next = e2;
  e2->next = oldNext;
  if (twinKeep) {
    GlassHalfEdge* t2 = allocEdge(ctx);
    GlassHalfEdge* tNext = twinKeep->next;
    setEdge(ctx, t2, v, a, twinKeep->loop, twinKeep->isFree);
    setEdge(ctx, twinKeep, b, v, twinKeep->loop, twinKeep->isFree);
    twinKeep->next = t2;
    t2->next = tNext;
    e->twin = t2;
    t2->twin = e;
    e2->twin = twinKeep;
    twinKeep->twin = e2;
  }
  return true;
}

// A twin pair a->b inserted after the half-edge `in` that arrives at a
// (null: the pair opens loop `loop` on its own). Returns the forward edge.
GlassHalfEdge* addPair(GlassSplitContext* ctx, GlassHalfEdge* in, uint8_t a, uint8_t b, uint8_t loop) {
  GlassHalfEdge* f = allocEdge(ctx);
  GlassHalfEdge* r = allocEdge(ctx);
  setEdge(ctx, f, a, b, loop, 1);
  setEdge(ctx, r, b, a, loop, 1);
  f->twin = r;
  r->twin = f;
  f->next = r;
  if (in) {
    r->next = in->next;
    in->next = f;
  } else {
    r->next = f;
  }
  return f;
}

// Joins the tip of a chain (`tip` arrives at vertex c) to vertex p, where
// `inP` arrives on the other side.
void joinPair(GlassSplitContext* ctx, GlassHalfEdge* tip, uint8_t c, uint8_t p, GlassHalfEdge* inP, uint8_t loop,
              GlassHalfEdge** outF, GlassHalfEdge** outR) {
  GlassHalfEdge* f = allocEdge(ctx);
  GlassHalfEdge* r = allocEdge(ctx);
  setEdge(ctx, f, c, p, loop, 1);
  setEdge(ctx, r, p, c, loop, 1);
  f->twin = r;
  r->twin = f;
  GlassHalfEdge* tipNext = tip ? tip->next : f;
  f->next = inP->next;
  inP->next = r;
  r->next = tip ? tipNext : f;
  if (tip) tip->next = f;
  *outF = f;
  *outR = r;
}

// ---- loading the piece ------------------------------------------------------------------------

bool Glass_BuildOutlineLoop(GlassSplitContext* ctx, const uint32_t* geo, uint32_t n, uint32_t support) {
  // The support mask has 32 bits, one for an outline edge, which sets the upper limit.
  if (n < 3 || n > 32) return false;
  double area = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = geo[i], b = geo[(i + 1) % n];
    // Twice the signed area in grid units; its sign alone is used, to tell which way round the
    // outline was stored.
    area += double(Glass_PointX(a)) * Glass_PointY(b) - double(Glass_PointX(b)) * Glass_PointY(a);
    // Outline point i becomes vertex i, with inner loop and crack points numbered after them in
    // stored order. The attach, start and end numbers in the geometry headers are vertex indices
    // in that same order.
    ctx->verts[i].packed = a;
    ctx->verts[i].pos[0] = float(Glass_PointX(a)) / 32.0f;
    ctx->verts[i].pos[1] = float(Glass_PointY(a)) / 32.0f;
  }
  ctx->vertCount = n;
  GlassHalfEdge* edges[32];
  // The region lies right of its outline: a counter-clockwise outline is
  // walked backwards (each edge keeps its support bit).
  const bool reversed = area > 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    edges[i] = allocEdge(ctx);
    // The top bit belongs to edge 0: a mask of 0xC0000000 makes edges 0 and 1 supported by the
    // frame and the others free.
    const uint8_t isFree = (support & (0x80000000u >> i)) ? 0 : 1;
    if (reversed)
      setEdge(ctx, edges[i], uint8_t((i + 1) % n), uint8_t(i), 0, isFree);
    else
      setEdge(ctx, edges[i], uint8_t(i), uint8_t((i + 1) % n), 0, isFree);
  }
  // A reversed outline keeps its edge numbers but is walked downwards, so edge i is followed by
  // edge i-1, wrapping from 0 to n-1.
  for (uint32_t i = 0; i < n; ++i) edges[i]->next = reversed ? edges[(i + n - 1) % n] : edges[(i + 1) % n];
  ctx->loops[0].first = edges[0];
  ctx->loopCount = 1;
  return true;
}

}  // namespace

// ---- public helpers -----------------------------------------------------------------------

float Glass_RandomDraw() {
  // The cursor advances before the read, so after setting the cursor to c the next draw reads
  // entry c+1, or entry 0 past the end of the table.
  g_randomCursor = g_randomCursor + 1 >= GLASS_RANDOM_TABLE_SIZE ? 0 : g_randomCursor + 1;
  // Any uniform sequence serves; the effects' table is one, kept off 0 and 1.
  return std::clamp(FX_RANDOM_VALUES[g_randomCursor], 1.0e-6f, 0.999999f);
}

// Takes four bits out of the middle of the drawn float's mantissa, giving 0 to 15. It uses up one
// draw from the table like any other random choice.
uint32_t Glass_RandomBits() {
  const float v = Glass_RandomDraw();
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof(bits));
  return (bits & 0xffffu) >> 12;
}

uint32_t Glass_GetRandomCursor() { return g_randomCursor; }
// The remainder keeps a cursor that comes from outside within the table, which Glass_RandomDraw
// relies on when it indexes.
void Glass_SetRandomCursor(uint32_t cursor) { g_randomCursor = cursor % GLASS_RANDOM_TABLE_SIZE; }

// Turns a unit quaternion stored as x, y, z, w into three rows: rows 0 and 1 span the piece's
// plane and row 2 is its normal. The quaternion 0, 0, 0, 1 gives the identity.
void Glass_AxisFromOrientation(const float* q, float (*axis)[3]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  axis[0][0] = 1 - 2 * (y * y + z * z);
  axis[0][1] = 2 * (x * y + w * z);
  axis[0][2] = 2 * (x * z - w * y);
  axis[1][0] = 2 * (x * y - w * z);
  axis[1][1] = 1 - 2 * (x * x + z * z);
  axis[1][2] = 2 * (y * z + w * x);
  axis[2][0] = 2 * (x * z + w * y);
  axis[2][1] = 2 * (y * z - w * x);
  axis[2][2] = 1 - 2 * (x * x + y * y);
}

// Half the sum of cross products round the cycle. A clockwise 10 by 10 region gives -100, and a
// crack that runs out and back gives 0, since its twin half-edges cancel. The crack growth reads
// region, hole or crack tree from this sign.
float Glass_LoopSignedArea(const GlassSplitContext* ctx, const GlassHalfEdge* first) {
  double s = 0.0;
  forEachInCycle(const_cast<GlassHalfEdge*>(first), [&](GlassHalfEdge* e) {
    const float* a = ctx->verts[e->start].pos;
    const float* b = ctx->verts[e->end].pos;
    s += double(a[0]) * b[1] - double(b[0]) * a[1];
  });
  return float(s * 0.5);
}

// Tests a point in 1/32 units against the stored geometry, not against the graph: it must lie
// within the outline and outside the inner loops. Cracks do not matter here. A slot that is not
// live or whose block runs past the pool gives false.
bool Glass_PointInPiece(const GlassSystem* gs, uint32_t slot, int32_t px, int32_t py) {
  if (!Glass_IsSlotLive(gs, slot)) return false;
  const GlassPieceState& s = gs->states[slot];
  const uint32_t* geo = gs->geoData + s.geoDataStart;
  if (uint32_t(s.geoDataStart) + Glass_PieceUnits(s) > gs->geoDataLimit) return false;
  // Winding count of one closed polygon of packed points.
  auto winding = [&](const uint32_t* pts, uint32_t n, uint32_t first, bool hasFirst) {
    int32_t w = 0;
    auto pt = [&](uint32_t i, int32_t* x, int32_t* y) {
      const uint32_t p = hasFirst ? (i == 0 ? first : pts[i - 1]) : pts[i];
      *x = Glass_PointX(p);
      *y = Glass_PointY(p);
    };
    for (uint32_t i = 0; i < n; ++i) {
      int32_t ax, ay, bx, by;
      pt(i, &ax, &ay);
      pt((i + 1) % n, &bx, &by);
      // Differences of 16-bit coordinates can reach 65534, and the product of two such values does
      // not fit in 32 bits.
      const int64_t c = int64_t(bx - ax) * (py - ay) - int64_t(by - ay) * (px - ax);
      // One end counts with "at or below" and the other with "above", so a vertex at exactly the
      // point's height is counted for one of its two edges and not for both.
      if (ay <= py && by > py && c > 0) ++w;
      if (ay > py && by <= py && c < 0) --w;
    }
    return w;
  };
  const uint32_t n = s.outlineCount;
  if (n < 3 || winding(geo, n, 0, false) == 0) return false;
  uint32_t at = n;
  const uint32_t end = n + s.innerLoopUnits;
  while (at < end) {
    const uint32_t header = geo[at++];
    const uint32_t count = header & 0xffffu;
    // An attach value of 255 marks a free-standing hole. Otherwise the loop hangs from that
    // outline point, which is not stored again and so is put in front of the loop's own points for
    // the winding test.
    const uint32_t attach = (header >> 16) & 0xffu;
    if (at + count > end) break;
    if (attach == 255) {
      if (count >= 3 && winding(geo + at, count, 0, false) != 0) return false;
    } else if (attach < n && count >= 2) {
      if (winding(geo + at, count + 1, geo[attach], true) != 0) return false;
    }
    at += count;
  }
  return true;
}

// ---- the split --------------------------------------------------------------------------

float Glass_TurnMeasure(const float* d, const float* u) {
  const float side = cross2(d, u) >= 0.0f ? 1.0f : -1.0f;
  return (dot2(d, u) - 1.0f) * side;
}

namespace {

// The incoming half-edge at v (in the last loop that has one) for going on
// towards w: the sharpest turn to the region's side.
GlassHalfEdge* Glass_FindIncomingEdge(GlassSplitContext* ctx, uint8_t v, uint8_t w) {
  float d[2] = {ctx->verts[w].pos[0] - ctx->verts[v].pos[0], ctx->verts[w].pos[1] - ctx->verts[v].pos[1]};
  const float len = std::sqrt(dot2(d, d));
  if (len > 0.0f) {
    d[0] /= len;
    d[1] /= len;
  }
  for (int32_t li = int32_t(ctx->loopCount) - 1; li >= 0; --li) {
    GlassHalfEdge* best = nullptr;
    float bestValue = 1e30f;
    forEachInCycle(ctx->loops[li].first, [&](GlassHalfEdge* e) {
      if (e->end != v) return;
      const float value = Glass_TurnMeasure(d, e->dir);
      if (value < bestValue) {
        bestValue = value;
        best = e;
      }
    });
    if (best) return best;
  }
  return nullptr;
}

void Glass_AddInnerLoops(GlassSplitContext* ctx, const uint32_t* geo, uint32_t at, uint32_t end) {
  while (at < end) {
    const uint32_t header = geo[at++];
    const uint32_t count = header & 0xffffu;
    const uint32_t attach = (header >> 16) & 0xffu;
    if (count == 0 || at + count > end) return;
    const uint32_t first = ctx->vertCount;
    // Room for the whole loop is checked before its first point is added; when it does not fit,
    // this loop and those after it are left out of the graph. The extra half-edge is the one that
    // closes an attached loop.
    if (ctx->vertCount + count > GLASS_SPLIT_MAX_VERTS || edgesAvailable(ctx) < count + 1) return;
    for (uint32_t k = 0; k < count; ++k) addVertex(ctx, Glass_PointX(geo[at + k]), Glass_PointY(geo[at + k]));
    at += count;
    if (attach != 255) {
      if (attach >= ctx->vertCount || attach >= first) continue;
      GlassHalfEdge* in = Glass_FindIncomingEdge(ctx, uint8_t(attach), uint8_t(first));
      if (!in) continue;
      GlassHalfEdge* prev = in;
      // An attached loop is spliced into the cycle it hangs from: attach vertex, the loop's
      // points, back to the attach vertex, then on to the old successor. Outline and attached hole
      // therefore stay one loop with one label.
      GlassHalfEdge* after = in->next;
      uint8_t from = uint8_t(attach);
      for (uint32_t k = 0; k <= count; ++k) {
        const uint8_t to = k < count ? uint8_t(first + k) : uint8_t(attach);
        GlassHalfEdge* e = allocEdge(ctx);
        setEdge(ctx, e, from, to, in->loop, 1);
        prev->next = e;
        prev = e;
        from = to;
      }
      prev->next = after;
    } else {
      if (count < 3 || ctx->loopCount >= GLASS_SPLIT_MAX_LOOPS) continue;
      // A free-standing hole gets a loop record of its own, with its points taken in stored order.
      const uint8_t li = uint8_t(ctx->loopCount++);
      GlassHalfEdge* firstEdge = nullptr;
      GlassHalfEdge* prev = nullptr;
      for (uint32_t k = 0; k < count; ++k) {
        GlassHalfEdge* e = allocEdge(ctx);
        setEdge(ctx, e, uint8_t(first + k), uint8_t(first + (k + 1) % count), li, 1);
        if (prev) prev->next = e;
        else firstEdge = e;
        prev = e;
      }
      prev->next = firstEdge;
      ctx->loops[li].first = firstEdge;
    }
  }
}

// The lower index survives, which keeps the outer boundary at 0 when a crack tree joins it. The
// caller must already have linked both cycles into one, as the relabelling starts from the higher
// record's first half-edge and has to reach them all.
void mergeLoops(GlassSplitContext* ctx, uint32_t a, uint32_t b) {
  if (a == b) return;
  const uint32_t lo = std::min(a, b), hi = std::max(a, b);
  relabel(ctx, hi, lo);
  GlassSplitLoop& l = ctx->loops[lo];
  l.mins[0] = std::min(l.mins[0], ctx->loops[hi].mins[0]);
  l.mins[1] = std::min(l.mins[1], ctx->loops[hi].mins[1]);
  l.maxs[0] = std::max(l.maxs[0], ctx->loops[hi].maxs[0]);
  l.maxs[1] = std::max(l.maxs[1], ctx->loops[hi].maxs[1]);
  dropLoopRecord(ctx, hi);
}

void Glass_AddCrackChains(GlassSplitContext* ctx, const uint32_t* geo, uint32_t at, uint32_t end) {
  while (at < end) {
    const uint32_t header = geo[at++];
    // The header holds the point count in its low 16 bits, then a start and an end vertex of 8
    // bits each, 255 meaning none. Example: 0x05020003 is three new points on a crack from vertex
    // 2 to vertex 5, which makes four segments and eight half-edges.
    const uint32_t count = header & 0xffffu;
    const uint32_t startV = (header >> 16) & 0xffu;
    const uint32_t endV = header >> 24;
    if (at + count > end) return;
    const uint32_t firstNew = ctx->vertCount;
    if (ctx->vertCount + count > GLASS_SPLIT_MAX_VERTS || edgesAvailable(ctx) < 2 * (count + 1)) return;
    for (uint32_t k = 0; k < count; ++k) addVertex(ctx, Glass_PointX(geo[at + k]), Glass_PointY(geo[at + k]));
    at += count;
    uint8_t cur;
    uint32_t k = 0;
    GlassHalfEdge* tip = nullptr;
    int32_t loop = -1;
    if (startV == 255) {
      if (count == 0) continue;
      // A chain with no start vertex begins at its own first point, so point 0 is used up here and
      // the segments start with point 1.
      cur = uint8_t(firstNew);
      k = 1;
    } else {
      if (startV >= firstNew) continue;
      cur = uint8_t(startV);
      // The direction of the first segment picks the wedge to enter. A chain without points of its
      // own aims straight at its end vertex.
      const uint8_t toward = count ? uint8_t(firstNew) : uint8_t(endV < firstNew ? endV : startV);
      tip = Glass_FindIncomingEdge(ctx, cur, toward);
      if (!tip) continue;
      loop = tip->loop;
    }
    for (; k < count; ++k) {
      if (loop < 0) {
        if (ctx->loopCount >= GLASS_SPLIT_MAX_LOOPS) break;
        loop = int32_t(ctx->loopCount++);
        tip = addPair(ctx, nullptr, cur, uint8_t(firstNew + k), uint8_t(loop));
        ctx->loops[loop].first = tip;
      } else {
        tip = addPair(ctx, tip, cur, uint8_t(firstNew + k), uint8_t(loop));
      }
      cur = uint8_t(firstNew + k);
    }
    if (endV != 255 && endV < firstNew && endV != cur) {
      GlassHalfEdge* inP = Glass_FindIncomingEdge(ctx, uint8_t(endV), cur);
      // A join inside the chain's own loop would cut it; the chain stays
      // free there.
      if (inP && int32_t(inP->loop) != loop) {
        GlassHalfEdge *f, *r;
        const uint32_t other = inP->loop;
        joinPair(ctx, loop < 0 ? nullptr : tip, cur, uint8_t(endV), inP, uint8_t(loop < 0 ? other : uint32_t(loop)),
                 &f, &r);
        if (loop >= 0) mergeLoops(ctx, uint32_t(loop), other);
      }
    }
  }
}

// ---- crack growth -----------------------------------------------------------------------

struct TraceHit {
  // A plain edge hit needs the edge split at the crossing, a vertex hit joins what is there
  // already, and 0 lets the crack end inside the glass.
  int32_t kind;  // 0 none, 1 edge, 2 vertex
  GlassHalfEdge* edge;
  uint8_t vertex;
  float t;
  // Set when the chosen vertex lies off the ray: the crack must first be turned towards it and
  // traced again, as another boundary may lie on the new path.
  bool snapPending;
  float snapDist;
  float snapDir[2];
  // The ray passed too close to an edge's end without settling on it. Unless a later test replaces
  // this record, the trace fails rather than leave a tiny sliver.
  bool nearEnd;
};

// The half-edge that leaves vertex v of half-edge e: e itself at its start,
// the next one round the loop at its end.
const GlassHalfEdge* leavingAt(const GlassHalfEdge* e, uint8_t v) {
  return e->end == v && e->next ? e->next : e;
}

// Whether the straight path from p to q crosses half-edge e (or, at a
// vertex hit, the half-edge that leaves the vertex after it).
bool Glass_WedgeTest(const GlassSplitContext* ctx, const float* p, const float* q, const GlassHalfEdge* e) {
  auto crosses = [&](const GlassHalfEdge* h) {
    const float* a = ctx->verts[h->start].pos;
    const float* b = ctx->verts[h->end].pos;
    const float pq[2] = {q[0] - p[0], q[1] - p[1]};
    const float ab[2] = {b[0] - a[0], b[1] - a[1]};
    const float pa[2] = {a[0] - p[0], a[1] - p[1]}, pb[2] = {b[0] - p[0], b[1] - p[1]};
    const float ap[2] = {p[0] - a[0], p[1] - a[1]}, aq[2] = {q[0] - a[0], q[1] - a[1]};
    const float d1 = cross2(pq, pa), d2 = cross2(pq, pb);
    const float d3 = cross2(ab, ap), d4 = cross2(ab, aq);
    return ((d1 > 0.0f && d2 < 0.0f) || (d1 < 0.0f && d2 > 0.0f)) && ((d3 > 0.0f && d4 < 0.0f) || (d3 < 0.0f && d4 > 0.0f));
  };
  if (!e) return false;
  return crosses(e) || (e->next && crosses(e->next));
}

// Tests one half-edge and, if it is the better hit, records it and shortens the reach L for the
// tests that follow. Crossings at least 4 units from both ends hit the edge itself; nearer ones
// try to use the end vertex instead, so that cracks meet at corners and do not leave short edges.
void Glass_TestCrackEdge(GlassSplitContext* ctx, GlassHalfEdge* e, const float* start, const float* d, float* L,
                   const float* base, float bendCos, TraceHit* hit) {
  const float* a = ctx->verts[e->start].pos;
  const float E = e->length;
  if (E <= 0.0f) return;
  const float w[2] = {start[0] - a[0], start[1] - a[1]};
  const float den = cross2(e->dir, d);
  const float uw = cross2(e->dir, w);
  // The start must be on the half-edge's right, the glass side, and the ray must cross towards its
  // left. This lets the ray meet a twin pair once, through the half-edge facing it.
  if (!(den > 0.0f) || !(uw < 0.0f)) return;
  const float t = -uw / den;
  // h is the crossing's place along the half-edge. Up to 4 units past either end still counts,
  // because the vertex there may attract the crack.
  const float h = cross2(w, d) / den;
  if (t > *L + 0.01f || h < -4.0f || h > E + 4.0f) return;
  // Distance from the crossing to the nearer end, negative past it. With a length of 10, h = 3
  // gives 5 - 2 = 3 and h = -2 gives 5 - 7 = -2.
  const float m = E * 0.5f - std::fabs(h - E * 0.5f);
  if (m >= 4.0f) {
    *hit = TraceHit{1, e, GLASS_NO_VERTEX, t, false, 0.0f, {0, 0}, false};
    *L = t;
    return;
  }
  const uint8_t v = h < E * 0.5f ? e->start : e->end;
  const float* vp = ctx->verts[v].pos;
  float q[2] = {vp[0] - start[0], vp[1] - start[1]};
  const float r = std::sqrt(dot2(q, q));
  if (r > 0.0f) {
    q[0] /= r;
    q[1] /= r;
  }
  if (std::fabs(m) <= 0.01f) {
    // Exactly at V. A vertex reached again through the same pair of
    // half-edges (the one arriving and the one leaving, so through either
    // of them) changes nothing; reached through another pair at the same
    // distance, the pair whose leaving half-edge turns least from the
    // crack's direction keeps it.
    if (hit->kind == 2 && !hit->snapPending) {
      const GlassHalfEdge* leaving = leavingAt(e, v);
      const GlassHalfEdge* recorded = leavingAt(hit->edge, hit->vertex);
      if (hit->vertex == v && leaving == recorded) return;
      if (t >= *L - 0.02f && Glass_TurnMeasure(d, leaving->dir) > Glass_TurnMeasure(d, recorded->dir)) return;
    }
    *hit = TraceHit{2, e, v, t, false, 0.0f, {0, 0}, false};
    *L = t;
    return;
  }
  // Passing this close to an end fails the crack unless a later rule of
  // this test, or a clean hit elsewhere, settles it.
  if (!hit->snapPending && m >= -0.005f) hit->nearEnd = true;
  if (r > *L && m <= 0.0f) return;
  if (hit->kind == 2 && r > *L - 0.02f && !(hit->snapPending && r <= hit->snapDist)) return;
  if (hit->kind != 0 && Glass_WedgeTest(ctx, start, vp, hit->edge)) return;
  // The vertex would bend the crack further from its base direction than allowed. A crossing that
  // is really on the edge is then taken as it is, though within 2 units of the end it is marked as
  // too close.
  if (dot2(q, base) < bendCos) {
    if (m <= 0.0f) return;
    *hit = TraceHit{1, e, GLASS_NO_VERTEX, t, false, 0.0f, {0, 0}, m < 2.0f};
    *L = t;
    return;
  }
  *hit = TraceHit{2, e, v, t, true, r, {q[0], q[1]}, false};
  *L = t;
}

// The first boundary hit of the segment from vertex s along d; false when
// the trace fails.
bool Glass_TraceCrackSegment(GlassSplitContext* ctx, uint8_t s, float* d, float* L, const float* base, float bendCos,
                       TraceHit* out) {
  const float* p = ctx->verts[s].pos;
  const float before = *L;
  // A turn towards a vertex starts the search over, and the bound on repeats stops two vertices
  // from passing the crack back and forth without end.
  for (uint32_t repeat = 0; repeat <= ctx->vertCount; ++repeat) {
    // Looks 4 units past the segment's end, so a crack that would stop just short of a boundary
    // joins it instead. With L = 5 a boundary 8 away is still reached.
    float search = *L + 4.0f;
    const float q[2] = {p[0] + d[0] * search, p[1] + d[1] * search};
    const float mins[2] = {std::min(p[0], q[0]) - 4.0f, std::min(p[1], q[1]) - 4.0f};
    const float maxs[2] = {std::max(p[0], q[0]) + 4.0f, std::max(p[1], q[1]) + 4.0f};
    TraceHit hit{0, nullptr, GLASS_NO_VERTEX, 0.0f, false, 0.0f, {0, 0}, false};
    for (uint32_t li = 0; li < ctx->loopCount; ++li) {
      const GlassSplitLoop& l = ctx->loops[li];
      if (li != 0 && (l.maxs[0] < mins[0] || l.mins[0] > maxs[0] || l.maxs[1] < mins[1] || l.mins[1] > maxs[1]))
        continue;
      forEachInCycle(l.first, [&](GlassHalfEdge* e) {
        // Half-edges touching the start vertex would report a hit at distance zero.
        if (e->start == s || e->end == s) return;
        Glass_TestCrackEdge(ctx, e, p, d, &search, base, bendCos, &hit);
      });
    }
    if (hit.kind == 2 && hit.snapPending) {
      // Aimed at the vertex, the next round finds it exactly on the ray and records a final vertex
      // hit, unless something nearer is in the way.
      d[0] = hit.snapDir[0];
      d[1] = hit.snapDir[1];
      *L = hit.snapDist + 0.01f;
      continue;
    }
    if (hit.nearEnd) return false;
    if (hit.kind == 0) {
      *L = before;
    } else {
      *L = hit.t;
    }
    *out = hit;
    return true;
  }
  return false;
}

// Turns d to a random side by an angle whose cosine lies between cMin and cMax. Squaring the draw
// favours cMax, the smaller turn: a draw of 0.5 goes a quarter of the way towards cMin. Both
// results are computed before storing, so out may be d itself.
void Glass_PerturbDirection(const float* d, float cMin, float cMax, float* out) {
  const float side = Glass_RandomDraw() >= 0.5f ? 1.0f : -1.0f;
  const float r = Glass_RandomDraw();
  const float c = r * r * (cMin - cMax) + cMax;
  const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
  const float x = d[0] * c - d[1] * s * side, y = d[1] * c + d[0] * s * side;
  out[0] = x;
  out[1] = y;
}

// One of 15 to 45 degrees.
float branchAngle() {
  const float r = Glass_RandomDraw();
  // A draw near 0 gives a cosine of 0.966, about 15 degrees; one near 1 gives 0.707, about 45. The
  // square makes narrow forks more common than wide ones.
  return std::acos(std::clamp(0.9659258f - r * r * 0.25881904f, -1.0f, 1.0f));
}

bool Glass_LoopContainsLoop(GlassSplitContext* ctx, uint32_t a, uint32_t b);

// Cuts loop ci (a region, already labelled) off, takes the loops inside it
// along (but not those inside the kept region `keep`; `alsoMove` goes in
// any case), and hands them to the shard maker.
void Glass_CutOffRegion(GlassSplitContext* ctx, uint32_t ci, uint32_t keep, int32_t alsoMove) {
  ++ctx->regionsCut;
  Glass_ComputeLoopBounds(ctx, ci);
  Glass_ComputeLoopBounds(ctx, keep);
  uint8_t moved[GLASS_SPLIT_MAX_LOOPS] = {};
  moved[ci] = 1;
  if (alsoMove >= 0) moved[alsoMove] = 1;
  for (uint32_t li = 0; li < ctx->loopCount; ++li) {
    // Loop 0 is an outer boundary and so is not considered as a hole of the cut region.
    if (moved[li] || li == keep || li == 0) continue;
    const GlassSplitLoop& l = ctx->loops[li];
    const GlassSplitLoop& c = ctx->loops[ci];
    if (l.mins[0] < c.mins[0] || l.mins[1] < c.mins[1] || l.maxs[0] > c.maxs[0] || l.maxs[1] > c.maxs[1]) continue;
    if (Glass_LoopContainsLoop(ctx, ci, li) && !Glass_LoopContainsLoop(ctx, keep, li)) moved[li] = 1;
  }
  // Cracks between the parts become boundaries of both.
  for (uint32_t i = 0; i < ctx->edgeCount; ++i) {
    GlassHalfEdge* e = &ctx->edges[i];
    if (e->loop == GLASS_DEAD_LOOP || !e->twin) continue;
    // A crack with its two sides in different parts loses its twin links before the region is
    // handed over, so both parts see it as an outer edge and no pointer is left into half-edges
    // about to be freed.
    if (moved[e->loop] != moved[e->twin->loop]) {
      e->twin->twin = nullptr;
      e->twin = nullptr;
    }
  }
  GlassHalfEdge* starts[GLASS_SPLIT_MAX_LOOPS];
  uint32_t n = 0;
  starts[n++] = ctx->loops[ci].first;
  for (uint32_t li = 0; li < ctx->loopCount; ++li)
    if (moved[li] && li != ci) starts[n++] = ctx->loops[li].first;
  Glass_EmitRegion(ctx, starts, n);
  for (uint32_t i = 0; i < ctx->edgeCount; ++i) {
    GlassHalfEdge* e = &ctx->edges[i];
    if (e->loop != GLASS_DEAD_LOOP && moved[e->loop]) freeEdge(ctx, e);
  }
  // Renumber what is left, in order.
  uint32_t to = 0;
  uint8_t map[GLASS_SPLIT_MAX_LOOPS];
  for (uint32_t li = 0; li < ctx->loopCount; ++li) {
    if (moved[li]) continue;
    map[li] = uint8_t(to);
    // Moving the survivors down in order keeps loop 0 at 0. The map then corrects the labels on
    // the half-edges that are still live.
    ctx->loops[to++] = ctx->loops[li];
  }
  for (uint32_t i = 0; i < ctx->edgeCount; ++i) {
    GlassHalfEdge* e = &ctx->edges[i];
    if (e->loop != GLASS_DEAD_LOOP) e->loop = map[e->loop];
  }
  ctx->loopCount = to;
}

// Grows one crack from the front; the crack's half-edges stay whatever
// ends it.
void Glass_GrowCrack(GlassSplitContext* ctx, GlassCrackFront front, GlassHalfEdge* tip, int32_t loop) {
  uint8_t cur = front.startVertex;
  float dir[2] = {front.dir[0], front.dir[1]};
  float L = front.segLength;
  float base[2] = {front.baseDir[0], front.baseDir[1]};
  float bendCos = front.bendCos;
  float accum = front.accumLength;
  uint32_t sinceBranch = 0;
  for (;;) {
    TraceHit hit;
    if (!Glass_TraceCrackSegment(ctx, cur, dir, &L, base, bendCos, &hit)) return;
    // Reaching its own loop again will split that loop in two, which needs a free record. It is
    // checked before the graph is touched.
    if (hit.kind != 0 && loop >= 0 && hit.edge->loop == loop && ctx->loopCount >= GLASS_SPLIT_MAX_LOOPS) return;
    if (hit.kind == 0 && loop < 0 && ctx->loopCount >= GLASS_SPLIT_MAX_LOOPS) return;
    uint8_t endV;
    // Two half-edges for the new segment, plus one to split the edge that was hit, or two if that
    // edge has a twin.
    const uint32_t need = 2 + (hit.kind == 1 ? (hit.edge->twin ? 2u : 1u) : 0u);
    if (edgesAvailable(ctx) < need) {
      ++ctx->limitStops;
      return;
    }
    if (hit.kind == 2) {
      endV = hit.vertex;
    } else {
      const float* p = ctx->verts[cur].pos;
      endV = addVertex(ctx, roundGrid((p[0] + dir[0] * L) * 32.0f), roundGrid((p[1] + dir[1] * L) * 32.0f));
      if (endV == GLASS_NO_VERTEX) return;
      // A step that rounds back to the current grid point would make a half-edge of zero length.
      // The vertex just added is the last one, so lowering the count takes it back.
      if (ctx->verts[endV].packed == ctx->verts[cur].packed) {
        --ctx->vertCount;
        return;
      }
    }
    if (hit.kind == 0) {
      if (loop < 0) {
        // The first segment from a point inside the glass touches no boundary, so it starts a loop
        // of its own, which is later merged with the loop it runs into.
        loop = int32_t(ctx->loopCount++);
        tip = addPair(ctx, nullptr, cur, endV, uint8_t(loop));
        ctx->loops[loop].first = tip;
        ctx->loops[loop].mins[0] = ctx->loops[loop].maxs[0] = ctx->verts[cur].pos[0];
        ctx->loops[loop].mins[1] = ctx->loops[loop].maxs[1] = ctx->verts[cur].pos[1];
      } else {
        tip = addPair(ctx, tip, cur, endV, uint8_t(loop));
      }
      addToBounds(ctx->loops[loop], ctx->verts[endV].pos);
      ++ctx->cracksMade;
      cur = endV;
      accum += L;
      ++sinceBranch;
      // The draw is 0 to 15 and the bar doubles with the segments since the last fork: 2 in 16
      // after one, 4 after two, 8 after three, and certain after four.
      if (ctx->frontCount < GLASS_SPLIT_MAX_FRONTS && Glass_RandomBits() < (1u << std::min(sinceBranch, 8u))) {
        GlassCrackFront& b = ctx->fronts[ctx->frontCount++];
        b.startEdge = tip;
        b.startVertex = cur;
        // The branch takes its length and direction from the present L and dir, so this must come
        // before both are changed for the crack that carries on.
        b.segLength = (0.4375f * Glass_RandomDraw() + 1.53125f) * L;
        rotate(dir, -branchAngle(), b.dir);
        b.baseDir[0] = b.dir[0];
        b.baseDir[1] = b.dir[1];
        b.bendCos = 0.9659258f;
        b.accumLength = accum;
        // After a fork the length is multiplied by 1.53 to 1.97, so 4 becomes about 6.1 to 7.9.
        // Without a fork, the other case below merely adds that amount: 4 becomes 5.5 to 6.0.
        L *= 0.4375f * Glass_RandomDraw() + 1.53125f;
        rotate(dir, branchAngle(), dir);
        base[0] = dir[0];
        base[1] = dir[1];
        bendCos = 0.9659258f;
        sinceBranch = 0;
      } else {
        // The base is the direction before the random turn. The new segment leans 15 to 45 degrees
        // from it, and a vertex may attract it within 45 degrees of the base.
        base[0] = dir[0];
        base[1] = dir[1];
        bendCos = 0.70710677f;
        L += 0.4375f * Glass_RandomDraw() + 1.53125f;
        Glass_PerturbDirection(dir, 0.70710677f, 0.9659258f, dir);
      }
      continue;
    }
    // The crack ends on a boundary.
    GlassHalfEdge* inP;
    const uint32_t hitLoop = hit.edge->loop;
    if (hit.kind == 1) {
      if (!splitEdge(ctx, hit.edge, endV)) return;
      // After the split the edge that was hit ends at the new vertex, which makes it the half-edge
      // arriving there on the crack's side.
      inP = hit.edge;
    } else {
      const float back[2] = {ctx->verts[cur].pos[0] - ctx->verts[endV].pos[0],
                             ctx->verts[cur].pos[1] - ctx->verts[endV].pos[1]};
      // More than one crack may already meet at this vertex; the one wanted is in the loop that
      // was hit, with its wedge facing the vertex the crack comes from.
      inP = findWedgeEdge(ctx, endV, back, int32_t(hitLoop));
      if (!inP) return;
    }
    GlassHalfEdge *f, *r;
    const uint8_t joinLoop = loop >= 0 ? uint8_t(loop) : uint8_t(hitLoop);
    joinPair(ctx, loop >= 0 ? tip : nullptr, cur, endV, inP, joinLoop, &f, &r);
    ++ctx->cracksMade;
    if (loop < 0 || uint32_t(loop) != hitLoop) {
      // Two loops become one.
      if (loop >= 0) {
        forEachInCycle(f, [&](GlassHalfEdge* e) { e->loop = uint8_t(loop); });
        mergeLoops(ctx, uint32_t(loop), hitLoop);
      } else {
        f->loop = r->loop = uint8_t(hitLoop);
      }
      return;
    }
    // The loop splits into two cycles.
    const float areaF = Glass_LoopSignedArea(ctx, f);
    const float areaR = Glass_LoopSignedArea(ctx, r);
    const uint32_t ci = ctx->loopCount++;
    if (loop == 0 || (areaF < 0.0f && areaR < 0.0f)) {
      // The frame's loop: two regions; the smaller is cut off.
      GlassHalfEdge* cut = areaF > areaR ? f : r;
      ctx->loops[loop].first = cut == f ? r : f;
      ctx->loops[ci].first = cut;
      forEachInCycle(cut, [&](GlassHalfEdge* e) { e->loop = uint8_t(ci); });
      Glass_CutOffRegion(ctx, ci, uint32_t(loop), -1);
      return;
    }
    GlassHalfEdge* enclosed = areaF < areaR ? f : r;
    GlassHalfEdge* rest = enclosed == f ? r : f;
    ctx->loops[loop].first = rest;
    // The cycles' areas add up to the loop's before the crack: a hole's is
    // positive, a crack tree's none.
    const float before = areaF + areaR;
    // Example: a hole of area 100 with a crack closing off a pocket of 10 gives cycles of -10 and
    // 110, which sum to 100. A crack tree closing round 20 gives -20 and 20, sum 0, and goes on to
    // the island case. The tolerance scales with the areas to absorb rounding.
    if (before > 1e-3f * (std::fabs(areaF) + std::fabs(areaR)) + 1e-4f) {
      // A hole's boundary: the part the crack closed off against it goes.
      ctx->loops[ci].first = enclosed;
      forEachInCycle(enclosed, [&](GlassHalfEdge* e) { e->loop = uint8_t(ci); });
      Glass_CutOffRegion(ctx, ci, uint32_t(loop), -1);
      return;
    }
    // A crack tree closed on itself: the island it encloses becomes the
    // current region, and the old outer region (with what is left of the
    // tree as its hole) is cut off.
    ctx->loops[ci] = ctx->loops[0];
    relabel(ctx, ci, ci);
    ctx->loops[0].first = enclosed;
    forEachInCycle(enclosed, [&](GlassHalfEdge* e) { e->loop = 0; });
    ++ctx->islands;
    Glass_CutOffRegion(ctx, ci, 0, loop);
    return;
  }
}

// Starts a waiting front if its vertex still belongs to the region. The wedge is looked up now and
// not when the front was made, since cracks grown in the meantime may have split it or cut it
// away.
void Glass_PropagateFront(GlassSplitContext* ctx, const GlassCrackFront& front) {
  GlassHalfEdge* in = nullptr;
  int32_t loop = -1;
  if (vertexHasLiveEdge(ctx, front.startVertex)) {
    in = findWedgeEdge(ctx, front.startVertex, front.dir);
    if (!in) return;
    loop = in->loop;
  } else if (front.startVertex != ctx->impactVertex || ctx->impactHadEdges) {
    // Its part of the piece was cut off already.
    return;
  }
  Glass_GrowCrack(ctx, front, in, loop);
  // Once the impact vertex has had half-edges, finding none there later means it was cut off, and
  // its remaining fronts are dropped. Before that it means that no crack has started yet.
  if (front.startVertex == ctx->impactVertex && vertexHasLiveEdge(ctx, ctx->impactVertex)) ctx->impactHadEdges = true;
}

// The nearest point is on the half-edge itself or at one of its ends; along is the raw projection
// and may lie outside the half-edge.
struct NearestEdge {
  GlassHalfEdge* edge;
  float dist2;
  float point[2];
  float along;
};

NearestEdge Glass_FindNearestEdge(GlassSplitContext* ctx, const float* p) {
  NearestEdge best{nullptr, 1e30f, {0, 0}, 0};
  for (uint32_t li = 0; li < ctx->loopCount; ++li)
    forEachInCycle(ctx->loops[li].first, [&](GlassHalfEdge* e) {
      const float* a = ctx->verts[e->start].pos;
      const float* b = ctx->verts[e->end].pos;
      const float w[2] = {p[0] - a[0], p[1] - a[1]};
      const float s = dot2(w, e->dir);
      const float perp = std::fabs(cross2(e->dir, w));
      float d2, pt[2];
      // A point between the ends is used when the impact is within 1 unit of the line, or when the
      // foot is at least 4 units from both ends; otherwise the nearer end vertex stands for the
      // edge.
      if (s > 0.0f && s < e->length && (perp < 1.0f || (s >= 4.0f && e->length - s >= 4.0f))) {
        d2 = perp * perp;
        pt[0] = a[0] + e->dir[0] * s;
        pt[1] = a[1] + e->dir[1] * s;
      } else {
        const float* v = s < e->length * 0.5f ? a : b;
        d2 = (p[0] - v[0]) * (p[0] - v[0]) + (p[1] - v[1]) * (p[1] - v[1]);
        pt[0] = v[0];
        pt[1] = v[1];
      }
      if (d2 < best.dist2) best = NearestEdge{e, d2, {pt[0], pt[1]}, s};
    });
  return best;
}

// Moves an impact within 1 unit of an edge onto it: onto the nearer end
// within 1 unit of it, else onto a new vertex splitting the edge (and its
// twin). `in` gets the half-edge arriving there on the impact's side.
uint8_t Glass_SnapToEdge(GlassSplitContext* ctx, const NearestEdge& near, const float* p, GlassHalfEdge** in) {
  GlassHalfEdge* e = near.edge;
  const float along = std::clamp(near.along, 0.0f, e->length);
  uint8_t impact;
  if (along <= 1.0f) {
    impact = e->start;
  } else if (e->length - along <= 1.0f) {
    impact = e->end;
  } else {
    const float* a = ctx->verts[e->start].pos;
    impact = addVertex(ctx, roundGrid((a[0] + e->dir[0] * along) * 32.0f), roundGrid((a[1] + e->dir[1] * along) * 32.0f));
    if (impact == GLASS_NO_VERTEX || !splitEdge(ctx, e, impact)) return GLASS_NO_VERTEX;
  }
  // The wedge on the impact's side, else the widest one that arrives.
  const float* v = ctx->verts[impact].pos;
  float toward[2] = {p[0] - v[0], p[1] - v[1]};
  const float len = std::sqrt(dot2(toward, toward));
  *in = nullptr;
  if (len > 1e-4f) {
    toward[0] /= len;
    toward[1] /= len;
    *in = findWedgeEdge(ctx, impact, toward);
  }
  // Reached when the impact sits on the vertex itself or points exactly along a half-edge, so that
  // no wedge holds the direction; the widest wedge gives the cracks the most room.
  float bestWedge = -1.0f;
  for (uint32_t i = 0; i < ctx->edgeCount && !*in; ++i) {
    GlassHalfEdge* x = &ctx->edges[i];
    if (x->loop == GLASS_DEAD_LOOP || x->end != impact || !x->next) continue;
    const float w = wedgeOf(x);
    if (w > bestWedge) {
      bestWedge = w;
      *in = x;
    }
  }
  return *in ? impact : GLASS_NO_VERTEX;
}

// What is left at the end is the last shard: loop 0 from a half-edge
// without a twin, the others from one or from a crack tip.
void Glass_EmitRemainingRegion(GlassSplitContext* ctx) {
  // The shard maker gets one starting half-edge for each loop, the outer boundary first.
  GlassHalfEdge* starts[GLASS_SPLIT_MAX_LOOPS];
  uint32_t n = 0;
  for (uint32_t li = 0; li < ctx->loopCount; ++li) {
    GlassHalfEdge* pick = ctx->loops[li].first;
    GlassHalfEdge* tipPick = nullptr;
    GlassHalfEdge* freePick = nullptr;
    forEachInCycle(ctx->loops[li].first, [&](GlassHalfEdge* e) {
      if (!e->twin && !freePick) freePick = e;
      if (e->next && e->next->end == e->start && !tipPick) tipPick = e;
    });
    if (freePick) pick = freePick;
    else if (li != 0 && tipPick) pick = tipPick;
    starts[n++] = pick;
  }
  Glass_EmitRegion(ctx, starts, n);
}


// Grows the cracks of one split; true when any crack was made.
bool Glass_GrowCracks(GlassSplitContext* ctx, int32_t ix, int32_t iy) {
  const float p[2] = {float(ix) / 32.0f, float(iy) / 32.0f};
  NearestEdge near = Glass_FindNearestEdge(ctx, p);
  if (!near.edge) return false;
  uint8_t impact = GLASS_NO_VERTEX;
  GlassHalfEdge* in = nullptr;
  if (near.dist2 <= 1.0f) {
    impact = Glass_SnapToEdge(ctx, near, p, &in);
    if (impact == GLASS_NO_VERTEX) return false;
  } else {
    impact = addVertex(ctx, ix, iy);
    if (impact == GLASS_NO_VERTEX) return false;
  }
  ctx->impactVertex = impact;
  ctx->impactHadEdges = in != nullptr;
  uint32_t count;
  float stepAngle, start[2];
  if (in) {
    // At an edge or corner the cracks share the open wedge. On a straight edge that is half a
    // turn: (3 to 6) * 0.5 gives 1 or 2 cracks, and dividing by count + 1 keeps them off both
    // neighbouring edges.
    const float a = wedgeOf(in);
    start[0] = -in->dir[0];
    start[1] = -in->dir[1];
    count = uint32_t((3.0f * Glass_RandomDraw() + 3.0f) * a / TWO_PI);
    if (count == 0) {
      if (a > GLASS_MIN_WEDGE)
        count = 1;
      else
        return false;
    }
    stepAngle = a / float(count + 1);
  } else {
    // Inside the glass there are 3 to 5 cracks spread over the full turn, measured from the
    // direction of the nearest edge point; the last one heads roughly there.
    count = uint32_t(3.0f * Glass_RandomDraw()) + 3;
    stepAngle = TWO_PI / float(count);
    float d[2] = {near.point[0] - p[0], near.point[1] - p[1]};
    const float len = std::sqrt(dot2(d, d));
    start[0] = len > 0.0f ? d[0] / len : 1.0f;
    start[1] = len > 0.0f ? d[1] / len : 0.0f;
  }
  const uint32_t baseCount = ctx->frontCount;
  for (uint32_t k = 1; k <= count && ctx->frontCount < GLASS_SPLIT_MAX_FRONTS; ++k) {
    GlassCrackFront& f = ctx->fronts[ctx->frontCount++];
    f.startEdge = nullptr;
    f.startVertex = impact;
    rotate(start, float(k) * stepAngle, f.baseDir);
    f.segLength = (0.25f * Glass_RandomDraw() + 0.875f) * 4.0f;
    // Neighbouring cracks that lie closer together may bend less. Four cracks 90 degrees apart get
    // a bend cosine of 0.75, about 41 degrees, and their first direction may stray to a cosine of
    // 0.875, about 29 degrees.
    f.bendCos = std::cos(stepAngle) * 0.25f + 0.75f;
    Glass_PerturbDirection(f.baseDir, f.bendCos * 0.5f + 0.5f, 1.0f, f.dir);
    f.accumLength = 0.0f;
  }
  // The newest front goes first, so the branches of a crack are finished before the next crack
  // from the impact. The front is copied out because its array place is reused as soon as a branch
  // is added.
  while (ctx->frontCount > baseCount) {
    const GlassCrackFront front = ctx->fronts[--ctx->frontCount];
    Glass_PropagateFront(ctx, front);
  }
  if (ctx->cracksMade == 0) return false;
  Glass_EmitRemainingRegion(ctx);
  return true;
}

// Winding count over a loop's half-edges (an upward half-edge with the
// point on its left counts -1, a downward one with it on its right +1):
// inside when above 0.
bool Glass_PointInLoop(GlassSplitContext* ctx, uint32_t loop, const float* m) {
  int32_t w = 0;
  forEachInCycle(ctx->loops[loop].first, [&](GlassHalfEdge* e) {
    const float* p0 = ctx->verts[e->start].pos;
    const float* p1 = ctx->verts[e->end].pos;
    const float c = (p1[0] - p0[0]) * (m[1] - p0[1]) - (p1[1] - p0[1]) * (m[0] - p0[0]);
    if (p0[1] <= m[1] && p1[1] > m[1] && c > 0.0f) --w;
    if (p0[1] > m[1] && p1[1] <= m[1] && c < 0.0f) ++w;
  });
  return w > 0;
}

bool Glass_LoopContainsLoop(GlassSplitContext* ctx, uint32_t a, uint32_t b) {
  const GlassSplitLoop& la = ctx->loops[a];
  const GlassSplitLoop& lb = ctx->loops[b];
  // Bounds rule out most pairs cheaply; the winding test then needs a single point of b, as the
  // loops do not cross.
  if (lb.mins[0] < la.mins[0] || lb.mins[1] < la.mins[1] || lb.maxs[0] > la.maxs[0] || lb.maxs[1] > la.maxs[1])
    return false;
  GlassHalfEdge* probe = nullptr;
  forEachInCycle(lb.first, [&](GlassHalfEdge* e) {
    // A half-edge whose twin is in a lies on the boundary of a, where the winding test cannot
    // decide. If b has no other kind, it counts as contained.
    if (!probe && !(e->twin && e->twin->loop == a)) probe = e;
  });
  if (!probe) return true;
  const float* s = ctx->verts[probe->start].pos;
  const float* t = ctx->verts[probe->end].pos;
  const float m[2] = {(s[0] + t[0]) * 0.5f, (s[1] + t[1]) * 0.5f};
  return Glass_PointInLoop(ctx, a, m);
}

// Lays rings of 8 points round the first impact, the radius doubling from ring to ring. The points
// are kept in world space, because shards have planes and origins of their own and the pattern is
// projected into each of them later.
void Glass_MakeCrackPattern(GlassSplitContext* ctx, int32_t ix, int32_t iy) {
  static const float DIRS[8][2] = {{-1, 0}, {-0.7071f, 0.7071f}, {0, 1}, {0.7071f, 0.7071f},
                                   {1, 0},  {0.7071f, -0.7071f}, {0, -1}, {-0.7071f, -0.7071f}};
  ctx->patternCount = 0;
  ctx->hasPattern = true;
  const int32_t rings = ctx->def ? ctx->def->crackRingCount : -1;
  float radius = ctx->place.radius * dvarF(fxDvars.glass_crack_pattern_scale, 1.0f);
  // A negative ring count makes no points, and the shatter then picks random outline points
  // instead.
  for (int32_t ring = 0; ring < rings && ctx->patternCount < GLASS_CRACK_PATTERN_POINTS; ++ring) {
    for (int32_t k = 0; k < 8 && ctx->patternCount < GLASS_CRACK_PATTERN_POINTS; ++k) {
      const int32_t x = int16_t(uint16_t(ix + int32_t(radius * DIRS[k][0])));
      const int32_t y = int16_t(uint16_t(iy + int32_t(radius * DIRS[k][1])));
      float* w = ctx->pattern[ctx->patternCount];
      for (int c = 0; c < 3; ++c)
        w[c] = ctx->place.origin[c] + ctx->axis[0][c] * (float(x) / 32.0f) + ctx->axis[1][c] * (float(y) / 32.0f);
      ctx->patternAvailable[ctx->patternCount++] = 1;
    }
    radius *= 2.0f;
  }
}

void projectPoint(const GlassPiecePlace& place, const float (*axis)[3], const float* p, int32_t* x, int32_t* y) {
  const float d[3] = {p[0] - place.origin[0], p[1] - place.origin[1], p[2] - place.origin[2]};
  *x = roundGrid((d[0] * axis[0][0] + d[1] * axis[0][1] + d[2] * axis[0][2]) * 32.0f);
  *y = roundGrid((d[0] * axis[1][0] + d[1] * axis[1][1] + d[2] * axis[1][2]) * 32.0f);
}

// The first available pattern point inside the slot's piece.
bool Glass_TakePatternPoint(GlassSplitContext* ctx, uint32_t slot, int32_t* x, int32_t* y) {
  const GlassSystem* gs = ctx->system;
  float axis[3][3];
  Glass_AxisFromOrientation(gs->places[slot].orientation, axis);
  for (uint32_t k = 0; k < ctx->patternCount; ++k) {
    if (!ctx->patternAvailable[k]) continue;
    int32_t px, py;
    projectPoint(gs->places[slot], axis, ctx->pattern[k], &px, &py);
    if (std::abs(px) > GLASS_PACKED_LIMIT || std::abs(py) > GLASS_PACKED_LIMIT) continue;
    if (Glass_PointInPiece(gs, slot, px, py)) {
      ctx->patternAvailable[k] = 0;
      *x = px;
      *y = py;
      return true;
    }
  }
  return false;
}

// Picks a stored outline vertex, so the split starts at the piece's edge. The index is held below
// the count in case the float product rounds up.
uint32_t randomOutlinePoint(const GlassSystem* gs, uint32_t slot) {
  const GlassPieceState& s = gs->states[slot];
  // A piece without an outline (or whose block lies outside the pool) has
  // no vertex to offer; its split fails on the outline.
  if (s.outlineCount == 0 || !gs->geoData || uint32_t(s.geoDataStart) + Glass_PieceUnits(s) > gs->geoDataLimit)
    return Glass_PackPoint(0, 0);
  uint32_t k = uint32_t(float(s.outlineCount) * Glass_RandomDraw());
  if (k >= s.outlineCount) k = s.outlineCount - 1u;
  return gs->geoData[s.geoDataStart + k];
}

void initContext(GlassSplitContext* ctx, GlassSystem* gs, uint32_t slot, const float* impulse) {
  // Clears queues, pattern, counters and graph left by the shatter before, since the same context
  // is used again. This works as long as the structure holds plain data.
  std::memset(static_cast<void*>(ctx), 0, sizeof(*ctx));
  ctx->system = gs;
  if (impulse) std::memcpy(ctx->impulse, impulse, sizeof(ctx->impulse));
  // Which side of the pane the impulse pushes towards.
  float axis[3][3];
  Glass_AxisFromOrientation(gs->places[slot].orientation, axis);
  // +1 when the impulse goes along the piece's normal, else -1; a zero impulse also gives -1.
  ctx->side = ctx->impulse[0] * axis[2][0] + ctx->impulse[1] * axis[2][1] + ctx->impulse[2] * axis[2][2] > 0.0f ? 1.0f
                                                                                                               : -1.0f;
}

}  // namespace

// Decides what happens to a piece that exists but may still be too big. With limits of 600 and
// 300, an area of 700 is split again, 400 is split again if the frame holds it and left alone if
// not, and 200 held by the frame counts as fringe.
void Glass_ClassifyPiece(GlassSplitContext* ctx, uint32_t slot) {
  const GlassSystem* gs = ctx->system;
  const GlassPieceState& s = gs->states[slot];
  const float a = s.area;
  const uint32_t m = s.supportMask;
  auto fringeRule = [&] {
    // Fringe is glass still held by the frame with no fall time set. Its summed area is what the
    // coverage limit is compared with at the end of the shatter.
    if (m != 0 && gs->motions[slot].fallTime == GLASS_NOT_FALLING && ctx->fringeCount < GLASS_SPLIT_QUEUE_SIZE) {
      ctx->fringe[ctx->fringeCount++] = uint16_t(slot);
      ctx->fringeArea += a;
    }
  };
  auto queue = [&] {
    if (ctx->splitCount < GLASS_SPLIT_QUEUE_SIZE)
      ctx->splitQueue[ctx->splitCount++] = uint16_t(slot);
    else
      fringeRule();
  };
  if (a > ctx->maxShardArea)
    queue();
  else if (m == 0)
    return;
  else if (a > ctx->maxFringeArea)
    queue();
  else
    fringeRule();
}

// Resets the graph and nothing else: the impulse, split queue, fringe list and crack pattern in
// the context belong to the whole shatter and must last over many pieces. The place and state are
// copied, so the split does not depend on the slot's records staying unchanged.
bool Glass_BuildPieceGraph(GlassSplitContext* ctx, GlassSystem* gs, uint32_t slot, const float (*axis)[3]) {
  if (!Glass_IsSlotLive(gs, slot)) return false;
  const GlassPieceState& s = gs->states[slot];
  if (uint32_t(s.geoDataStart) + Glass_PieceUnits(s) > gs->geoDataLimit || s.defIndex >= gs->defCount) return false;
  ctx->system = gs;
  // A fresh graph for this piece.
  ctx->vertCount = 0;
  ctx->edgeCount = 0;
  ctx->freeEdges = nullptr;
  ctx->freeEdgeCount = 0;
  ctx->loopCount = 0;
  ctx->cracksMade = 0;
  ctx->slot = slot;
  ctx->place = gs->places[slot];
  ctx->state = s;
  ctx->def = &gs->defs[s.defIndex];
  std::memcpy(ctx->axis, axis, sizeof(ctx->axis));
  const uint32_t* geo = gs->geoData + s.geoDataStart;
  if (!Glass_BuildOutlineLoop(ctx, geo, s.outlineCount, s.supportMask)) return false;
  const uint32_t innerEnd = uint32_t(s.outlineCount) + s.innerLoopUnits;
  // Inner loops come before cracks, since a crack header may name a vertex of an inner loop.
  Glass_AddInnerLoops(ctx, geo, s.outlineCount, innerEnd);
  Glass_AddCrackChains(ctx, geo, innerEnd, innerEnd + s.crackUnits);
  for (uint32_t li = 0; li < ctx->loopCount; ++li) Glass_ComputeLoopBounds(ctx, li);
  return true;
}

void Glass_SplitPiece(GlassSplitContext* ctx, GlassSystem* gs, uint32_t slot, const float (*axis)[3],
                      uint32_t packedImpact, const float* impulse, float step) {
  if (!Glass_IsSlotLive(gs, slot)) return;
  if (impulse) std::memcpy(ctx->impulse, impulse, sizeof(ctx->impulse));
  ctx->step = step;
  bool ok = Glass_BuildPieceGraph(ctx, gs, slot, axis);
  if (ok) ok = Glass_GrowCracks(ctx, Glass_PointX(packedImpact), Glass_PointY(packedImpact));
  // Shards were made in between, so the slot is looked at again before it is freed or sorted.
  if (!Glass_IsSlotLive(gs, slot)) return;
  if (ok)
    Glass_FreePiece(slot);
  else
    Glass_ClassifyPiece(ctx, slot);
}

namespace {

void shatterWith(GlassSplitContext* ctx, GlassSystem* gs, uint32_t slot, const float* point,
                 const GlassFrameShatterInfo* info) {
  GlassPieceState& st = gs->states[slot];
  float axis[3][3];
  Glass_AxisFromOrientation(gs->places[slot].orientation, axis);
  // The mark effects are placed from the impact marks on the piece, so they have to play before
  // those marks are removed below.
  Glass_PlayMarkEffects(gs, slot, ctx->impulse, axis);
  if (!(st.flags & GLASS_PIECE_BROKEN)) FX_RemoveGlassPieceMarks(0, uint16_t(slot));
  st.flags |= GLASS_PIECE_BROKEN;
  int32_t ix, iy;
  projectPoint(gs->places[slot], axis, point, &ix, &iy);
  ix = std::clamp(ix, -GLASS_PACKED_LIMIT, GLASS_PACKED_LIMIT);
  iy = std::clamp(iy, -GLASS_PACKED_LIMIT, GLASS_PACKED_LIMIT);
  // Copied now, because the slot is freed by its first successful split while the pane's area is
  // still needed for the fringe limit.
  const float paneArea = st.area;
  const float shardMax = std::max(dvarF(fxDvars.glass_shard_maxsize, 300.0f), 1.0f);
  const float infoArea = info ? info->areaSum : 0.0f;
  const float maxPieces = float(std::max(dvarI(fxDvars.glass_max_pieces_per_frame, 100), 1));
  // The size limit rises when much glass breaks in one frame. With the fallback settings it is
  // 600; a summed area of 60000 gives 60000 / 100 * 1.5 = 900, so fewer and larger shards.
  ctx->maxShardArea = std::max(2.0f * shardMax, infoArea / maxPieces * 1.5f);
  ctx->maxFringeArea = 2.0f * dvarF(fxDvars.glass_fringe_maxsize, 150.0f);
  ctx->firstRadius = gs->places[slot].radius;
  std::memcpy(ctx->impactWorld, point, sizeof(ctx->impactWorld));
  if (info && info->viewOrigin) {
    std::memcpy(ctx->viewOrigin, info->viewOrigin, sizeof(ctx->viewOrigin));
    ctx->hasViewOrigin = true;
  }
  if (ctx->impulse[0] != 0.0f || ctx->impulse[1] != 0.0f || ctx->impulse[2] != 0.0f) {
    // This pane's share of the frame's shatter effects.
    const float fxMax = float(std::max(dvarI(fxDvars.glass_max_shatter_fx_per_frame, 6), 1));
    // The pane gets effects by its share of the area: a quarter of the frame's glass with a limit
    // of 6 gets a budget of 1.5. Without a summed area it gets the full limit.
    const float budget = infoArea > 0.0f ? paneArea / infoArea * fxMax : fxMax;
    Glass_PlayShatterEffects(gs, slot, axis, ctx->impulse, budget);
  }
  ctx->splitQueue[0] = uint16_t(slot);
  ctx->splitCount = 1;
  uint32_t last = GLASS_NO_PIECE, repeats = 0;
  bool first = true;
  while (ctx->splitCount > 0) {
    const uint32_t s = ctx->splitQueue[--ctx->splitCount];
    if (!Glass_IsSlotLive(gs, s)) continue;
    if (s == last) {
      ++repeats;
      // A split that fails may queue the same slot again and retry from another point. After more
      // than 10 repeats, and more than twice its outline points, the piece is left as it is:
      // beyond 10 for 4 points, beyond 16 for 8.
      if (repeats > 10 && repeats > 2u * gs->states[s].outlineCount) continue;
    } else {
      repeats = 0;
    }
    last = s;
    float sAxis[3][3];
    Glass_AxisFromOrientation(gs->places[s].orientation, sAxis);
    const GlassPieceDef& def = gs->defs[gs->states[s].defIndex];
    uint32_t packed;
    if (first) {
      first = false;
      if (Glass_PointInPiece(gs, s, ix, iy))
        packed = Glass_PackPoint(ix, iy);
      else
        packed = randomOutlinePoint(gs, s);
      if (def.crackRingCount >= 0) {
        ctx->place = gs->places[s];
        std::memcpy(ctx->axis, sAxis, sizeof(ctx->axis));
        ctx->def = &def;
        Glass_MakeCrackPattern(ctx, Glass_PointX(packed), Glass_PointY(packed));
      }
    } else if (def.crackRingCount < 0) {
      packed = randomOutlinePoint(gs, s);
    } else {
      int32_t px, py;
      // With a ring pattern, a piece that holds no unused point is left whole, even above the size
      // limit.
      if (!Glass_TakePatternPoint(ctx, s, &px, &py)) continue;
      packed = Glass_PackPoint(px, py);
    }
    Glass_SplitPiece(ctx, gs, s, sAxis, packed, ctx->impulse, 8.0f);
  }
  // Too much of the pane hangs in the frame: release the largest fringe
  // pieces.
  const float limit = paneArea * dvarF(fxDvars.glass_fringe_maxcoverage, 0.2f);
  if (ctx->fringeArea > limit) {
    // Largest first, so that few pieces have to fall. For a pane of 10000 the fallback limit is
    // 2000: with 2300 hanging, dropping 290 and then 250 leaves 1760 and stops.
    std::sort(ctx->fringe, ctx->fringe + ctx->fringeCount,
              [&](uint16_t a, uint16_t b) { return gs->states[a].area > gs->states[b].area; });
    for (uint32_t k = 0; k < ctx->fringeCount && ctx->fringeArea > limit; ++k) {
      const uint32_t f = ctx->fringe[k];
      if (!Glass_IsSlotLive(gs, f)) continue;
      const float area = gs->states[f].area;
      // The support is taken away before the fall starts, so the piece no longer counts as held by
      // the frame.
      gs->states[f].supportMask = 0;
      Glass_MakePieceFall(ctx, f, f);
      ctx->fringeArea -= area;
    }
  }
  Glass_CompactGeometry();
}

// Per-thread scratch for a shatter (the context is large).
GlassSplitContext* scratchContext() {
  thread_local std::unique_ptr<GlassSplitContext> ctx;
  if (!ctx) ctx = std::make_unique<GlassSplitContext>();
  return ctx.get();
}

}  // namespace

// Breaks a whole pane down to the size limits. It does nothing when the slot is not live or there
// is no impact point; info may be null, which drops the frame's area and the view origin from the
// sums.
void Glass_ShatterPiece(uint32_t slot, const float* point, const float* impulse, const GlassFrameShatterInfo* info) {
  GlassSystem* gs = Glass_GetSystem();
  if (!Glass_IsSlotLive(gs, slot) || !point) return;
  GlassSplitContext* ctx = scratchContext();
  initContext(ctx, gs, slot, impulse);
  shatterWith(ctx, gs, slot, point, info);
}

// Splits a piece once at the hit instead of working it down through the queue. The system passed
// in must be the started one, because the slot functions called from here take no system and work
// on that one.
void Glass_ShatterPieceAt(GlassSystem* gs, uint32_t slot, const float* hit, const float* impulse,
                          const float* viewOrigin) {
  if (gs != Glass_GetSystem() || !Glass_IsSlotLive(gs, slot) || !hit) return;
  GlassSplitContext* ctx = scratchContext();
  initContext(ctx, gs, slot, impulse);
  FX_RemoveGlassPieceMarks(0, uint16_t(slot));
  float axis[3][3];
  Glass_AxisFromOrientation(gs->places[slot].orientation, axis);
  int32_t ix, iy;
  projectPoint(gs->places[slot], axis, hit, &ix, &iy);
  // With limits this high, classification queues nothing for a further split.
  ctx->maxShardArea = ctx->maxFringeArea = 3.4028235e38f;
  // The split pieces fly off from the hit.
  ctx->firstRadius = gs->places[slot].radius;
  std::memcpy(ctx->impactWorld, hit, sizeof(ctx->impactWorld));
  if (viewOrigin) {
    std::memcpy(ctx->viewOrigin, viewOrigin, sizeof(ctx->viewOrigin));
    ctx->hasViewOrigin = true;
  }
  // Read before the split, which may free the slot. The definition is not part of the slot, so the
  // reference to it can be used afterwards.
  const uint16_t flags = gs->states[slot].flags;
  const GlassPieceDef& def = gs->defs[gs->states[slot].defIndex];
  const float normal[3] = {axis[2][0], axis[2][1], axis[2][2]};
  if (ctx->impulse[0] != 0.0f || ctx->impulse[1] != 0.0f || ctx->impulse[2] != 0.0f)
    Glass_PlayShatterEffects(gs, slot, axis, ctx->impulse, 1.0f);
  uint32_t packed;
  if (std::abs(ix) <= GLASS_PACKED_LIMIT && std::abs(iy) <= GLASS_PACKED_LIMIT && Glass_PointInPiece(gs, slot, ix, iy))
    packed = Glass_PackPoint(ix, iy);
  else
    packed = randomOutlinePoint(gs, slot);
  Glass_SplitPiece(ctx, gs, slot, axis, packed, impulse, 8.0f);
  Glass_CompactGeometry();
  // The impact effect is for pieces that were not yet falling. It plays along the impulse, or
  // along the piece's normal when there is none.
  if (!(flags & (GLASS_PIECE_FALLING | GLASS_PIECE_SIMPLE_FALL))) {
    const bool zero = !impulse || (impulse[0] == 0.0f && impulse[1] == 0.0f && impulse[2] == 0.0f);
    Glass_PlayEffectAt(def.impactEffect, hit, zero ? normal : impulse);
  }
}
