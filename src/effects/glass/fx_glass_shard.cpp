// Shard making: the loops of a region that a crack closed off (or what is
// left at the end) become one new glass piece: its outline, holes,
// dangling cracks and face polygons packed in the pool's geometry format.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "effects/fx_dvars.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_split.h"

namespace {

constexpr uint32_t MAX_LOOPS = 16;
constexpr uint32_t MAX_CHAINS = 64;
// Shard vertex indices are stored in single bytes where 255 means "none", so this limit has to
// stay below 255.
constexpr uint32_t MAX_SHARD_VERTS = 128;
// Each outline edge owns one bit of the 32-bit supportMask, so the outline cannot grow past 32
// edges without a wider mask.
constexpr uint32_t MAX_OUTLINE = 32;
constexpr uint32_t MAX_UNITS = 231;
constexpr uint16_t NO_PARENT = 65535;

// A closed cycle of count half-edges, walked from first through next. As recorded, a loop with a
// parent starts at the vertex where it touches that parent.
struct GlassShardLoop {
  GlassHalfEdge* first;
  uint16_t count;
  uint16_t parent;
};

struct GlassShardChain {
  uint16_t begin;  // into the builder's chain half-edges
  uint16_t count;
};

}  // namespace

// Working state for one shard. The data array is filled strictly in the order outline, inner
// loops, crack chains, faces, and totalUnits is the write position; the later steps find a section
// by adding up the unit counts of those before it.
struct GlassShardBuilder {
  float area;
  float radius;
  float centre[2];
  int16_t packedCentre[2];
  uint32_t loopCount;
  GlassShardLoop loops[MAX_LOOPS];
  uint32_t chainCount;
  GlassShardChain chains[MAX_CHAINS];
  GlassHalfEdge* chainEdges[GLASS_SPLIT_MAX_EDGES];
  uint32_t chainEdgeCount;
  uint32_t vertCount;
  // First shard index given to a context vertex, or GLASS_NO_VERTEX. A vertex numbered twice keeps
  // its first index here, while shardToCtx has an entry for both.
  uint8_t vertMap[GLASS_SPLIT_MAX_VERTS];
  uint8_t shardToCtx[MAX_SHARD_VERTS];
  int32_t shardPoint[MAX_SHARD_VERTS][2];  // packed, relative to the centre
  uint32_t outlineCount;
  uint32_t supportMask;
  uint32_t innerUnits;
  uint32_t chainUnits;
  uint32_t faceUnits;
  uint32_t totalUnits;
  uint32_t data[MAX_UNITS];
  // The dangling chain being gathered by a loop walk (filled from the back).
  GlassHalfEdge* pending[GLASS_SPLIT_MAX_EDGES];
  // Equal to GLASS_SPLIT_MAX_EDGES when nothing is pending; the pending edges lie from here to the
  // end of the array.
  uint32_t pendingBegin;
};

namespace {

// A spike is unwound from its tip to its base, so adding at the front leaves the edges in
// base-to-tip order: for 0-1-2-1-0, edge 1-2 goes in first and 0-1 before it. Edges beyond the
// capacity are dropped.
void pushPendingFront(GlassShardBuilder* b, GlassHalfEdge* e) {
  if (b->pendingBegin > 0) b->pending[--b->pendingBegin] = e;
}

// Closes the pending edges into one chain. When the chain tables are full the edges are dropped,
// but pending is emptied all the same so that they cannot run into the next chain.
void recordPending(GlassShardBuilder* b) {
  const uint32_t n = GLASS_SPLIT_MAX_EDGES - b->pendingBegin;
  if (n == 0) return;
  if (b->chainCount < MAX_CHAINS && b->chainEdgeCount + n <= GLASS_SPLIT_MAX_EDGES) {
    b->chains[b->chainCount++] = {uint16_t(b->chainEdgeCount), uint16_t(n)};
    for (uint32_t i = b->pendingBegin; i < GLASS_SPLIT_MAX_EDGES; ++i) b->chainEdges[b->chainEdgeCount++] = b->pending[i];
  }
  b->pendingBegin = GLASS_SPLIT_MAX_EDGES;
}

struct StackEntry {
  uint8_t vertex;
  GlassHalfEdge* edge;  // the half-edge that reached it
};

// Links stack entries k+1.. and `closing` into one cycle and records it.
bool recordCycle(GlassShardBuilder* b, StackEntry* st, uint32_t k, uint32_t top, GlassHalfEdge* closing,
                 uint32_t walkFirstLoop) {
  if (b->loopCount >= MAX_LOOPS || top <= k + 1) return false;
  // The walk's own links still pass through spikes and inner cycles that have been taken off the
  // stack, so each remaining edge is linked to the next one that belongs to this cycle.
  for (uint32_t j = k + 1; j + 1 < top; ++j) st[j].edge->next = st[j + 1].edge;
  st[top - 1].edge->next = closing;
  closing->next = st[k + 1].edge;
  // The cycle has the edges of entries k+1 to top-1 plus the closing one: with k = 1 and top = 4
  // that is 3 edges.
  const uint32_t li = b->loopCount++;
  b->loops[li] = {st[k + 1].edge, uint16_t(top - k), NO_PARENT};
  // Cycles closed earlier in this walk that hang on a vertex of the new one become its children.
  // Starting at walkFirstLoop keeps loops of other walks out, since they share no stack with this
  // one.
  for (uint32_t r = walkFirstLoop; r < li; ++r) {
    if (b->loops[r].parent != NO_PARENT) continue;
    const uint8_t v = b->loops[r].first->start;
    for (uint32_t j = k; j < top; ++j)
      if (st[j].vertex == v) {
        b->loops[r].parent = uint16_t(li);
        break;
      }
  }
  return true;
}

// Splits one closed walk into simple cycles and dangling chains with a stack of vertices. Stepping
// back to the previous vertex unwinds a spike, reaching a deeper vertex closes a cycle, and any
// other vertex is pushed. Walk 0-1-2-3-1-4-0 first closes 1-2-3 at vertex 1, then 0-1-4 at the
// end, with 1-2-3 as its child. Returns false for a walk that is broken, too long or too short, or
// when a cycle cannot be recorded.
bool Glass_ExtractLoops(GlassShardBuilder* b, GlassHalfEdge* first) {
  // The walk's half-edges first: the cycles are relinked as they close.
  GlassHalfEdge* walk[GLASS_SPLIT_MAX_EDGES];
  uint32_t n = 0;
  GlassHalfEdge* e = first;
  do {
    if (n >= GLASS_SPLIT_MAX_EDGES) return false;
    walk[n++] = e;
    e = e->next;
  } while (e && e != first);
  if (!e || n < 2) return false;
  StackEntry st[GLASS_SPLIT_MAX_EDGES + 1];
  uint32_t top = 0;
  st[top++] = {first->start, nullptr};
  // Marks the vertices where a cycle has closed. A spike that unwinds back to one of them is
  // recorded there instead of being carried on towards the stack's bottom.
  uint8_t anchor[GLASS_SPLIT_MAX_VERTS] = {};
  const uint32_t walkFirstLoop = b->loopCount;
  b->pendingBegin = GLASS_SPLIT_MAX_EDGES;
  // The last half-edge is left for after the loop, because it has to return to the bottom of the
  // stack and close whatever is still there.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    GlassHalfEdge* h = walk[i];
    if (top >= 2 && h->end == st[top - 2].vertex) {
      pushPendingFront(b, st[--top].edge);
      if (anchor[st[top - 1].vertex]) recordPending(b);
      continue;
    }
    // The search starts three entries down: the entry at top - 2 was the spike case above, and the
    // top entry is the vertex h leaves from.
    int32_t k = -1;
    for (int32_t j = int32_t(top) - 3; j >= 0; --j)
      if (st[j].vertex == h->end) {
        k = j;
        break;
      }
    if (k >= 0) {
      recordPending(b);
      if (!recordCycle(b, st, uint32_t(k), top, h, walkFirstLoop)) return false;
      anchor[st[k].vertex] = 1;
      // The vertex at k stays on the stack, as the walk goes on from it.
      top = uint32_t(k) + 1;
      continue;
    }
    st[top++] = {h->end, h};
  }
  GlassHalfEdge* last = walk[n - 1];
  if (last->end != st[0].vertex) return false;
  if (top > 2) {
    recordPending(b);
    if (!recordCycle(b, st, 0, top, last, walkFirstLoop)) return false;
  } else if (top == 2) {
    pushPendingFront(b, st[1].edge);
    recordPending(b);
  }
  // This walk's records in reverse order.
  const uint32_t count = b->loopCount - walkFirstLoop;
  // A parent closes after its children, so reversing puts parents first. Glass_WriteInnerLoops
  // needs that order to find the shared vertex already numbered.
  for (uint32_t i = 0; i < count / 2; ++i)
    std::swap(b->loops[walkFirstLoop + i], b->loops[walkFirstLoop + count - 1 - i]);
  // Parent indices are mirrored like the records: with three loops from index 0, parent 2 becomes
  // 0.
  for (uint32_t i = walkFirstLoop; i < b->loopCount; ++i)
    if (b->loops[i].parent != NO_PARENT)
      b->loops[i].parent = uint16_t(walkFirstLoop + count - 1 - (b->loops[i].parent - walkFirstLoop));
  return true;
}

// Shoelace sum (positive for a clockwise loop) and first moments.
void Glass_LoopAreaAndMoments(const GlassSplitContext* ctx, const GlassShardLoop& l, double* s, double* mx,
                              double* my) {
  *s = *mx = *my = 0.0;
  // The sum is twice the enclosed area. Loops wound the other way, such as holes, give negative
  // values, so adding up all loops yields net area and net moments.
  const GlassHalfEdge* e = l.first;
  for (uint32_t i = 0; i < l.count; ++i, e = e->next) {
    const float* p = ctx->verts[e->start].pos;
    const float* q = ctx->verts[e->end].pos;
    const double c = double(q[0]) * p[1] - double(p[0]) * q[1];
    *s += c;
    *mx += (double(p[0]) + q[0]) * c;
    *my += (double(p[1]) + q[1]) * c;
  }
}

void rerootAt(GlassShardBuilder* b, uint32_t root) {
  // Walk up from the new root reversing each link; each former parent
  // starts at the vertex it shares with its former child.
  uint32_t child = root;
  uint32_t parent = b->loops[root].parent;
  b->loops[root].parent = NO_PARENT;
  while (parent != NO_PARENT) {
    const uint32_t up = b->loops[parent].parent;
    const uint8_t shared = b->loops[child].first->start;
    GlassHalfEdge* e = b->loops[parent].first;
    for (uint32_t i = 0; i < b->loops[parent].count; ++i, e = e->next)
      if (e->start == shared) {
        b->loops[parent].first = e;
        break;
      }
    b->loops[parent].parent = uint16_t(child);
    child = parent;
    parent = up;
  }
  // Move the root to record 0, the ones in between shifting up.
  const GlassShardLoop moved = b->loops[root];
  for (uint32_t i = root; i > 0; --i) b->loops[i] = b->loops[i - 1];
  b->loops[0] = moved;
  // The parent links follow the move: with root 2, parent 2 becomes 0, parents 0 and 1 become 1
  // and 2, and parent 3 stays.
  for (uint32_t i = 0; i < b->loopCount; ++i) {
    uint16_t& p = b->loops[i].parent;
    if (p == NO_PARENT) continue;
    if (p == root)
      p = 0;
    else if (p < root)
      ++p;
  }
}

// Picks the loop with the largest clockwise sum as the outline, brings it to record 0 and sets the
// shard's centre. Fails if no loop exceeds a sum of 8, the outline has too many edges, the holes
// outweigh it, or the centre cannot be packed.
bool Glass_ChooseOuterLoop(const GlassSplitContext* ctx, GlassShardBuilder* b) {
  double sum = 0.0, mx = 0.0, my = 0.0, best = 8.0;
  int32_t outer = -1;
  for (uint32_t i = 0; i < b->loopCount; ++i) {
    double s, x, y;
    Glass_LoopAreaAndMoments(ctx, b->loops[i], &s, &x, &y);
    sum += s;
    mx += x;
    my += y;
    if (s > best) {
      best = s;
      outer = int32_t(i);
    }
  }
  if (outer < 0) return false;
  if (outer != 0) rerootAt(b, uint32_t(outer));
  if (b->loops[0].count > MAX_OUTLINE) return false;
  if (!(sum > 0.0)) return false;
  b->area = float(sum);
  // The centroid is the moment over six times the area; sum is already twice the area, hence the
  // factor 3.
  const double cx = mx / (3.0 * sum), cy = my / (3.0 * sum);
  // The centre is rounded to 1/32 unit, and the float centre is taken from the rounded value so
  // that it agrees exactly with the packed points measured from it. A cx of 1.51 gives 48 and a
  // centre of 1.5.
  const double px = std::floor(cx * 32.0 + 0.5), py = std::floor(cy * 32.0 + 0.5);
  // Has to come before the casts, as a value outside the range of int16_t would not survive them.
  if (std::fabs(px) > GLASS_PACKED_LIMIT || std::fabs(py) > GLASS_PACKED_LIMIT) return false;
  b->packedCentre[0] = int16_t(px);
  b->packedCentre[1] = int16_t(py);
  b->centre[0] = float(px) / 32.0f;
  b->centre[1] = float(py) / 32.0f;
  return true;
}

// Gives a context vertex the next shard index and appends its point, relative to the centre, to
// the data. On failure nothing has changed, so callers can stop or take back their own header.
// Calling it again for the same vertex makes a second index at the same place.
bool numberVertex(const GlassSplitContext* ctx, GlassShardBuilder* b, uint8_t v, uint32_t* out) {
  if (b->vertCount >= MAX_SHARD_VERTS || b->totalUnits >= MAX_UNITS) return false;
  const int32_t x = Glass_PointX(ctx->verts[v].packed) - b->packedCentre[0];
  const int32_t y = Glass_PointY(ctx->verts[v].packed) - b->packedCentre[1];
  if (std::abs(x) > GLASS_PACKED_LIMIT || std::abs(y) > GLASS_PACKED_LIMIT) return false;
  const uint32_t index = b->vertCount++;
  if (b->vertMap[v] == GLASS_NO_VERTEX) b->vertMap[v] = uint8_t(index);
  b->shardToCtx[index] = v;
  b->shardPoint[index][0] = x;
  b->shardPoint[index][1] = y;
  b->data[b->totalUnits++] = Glass_PackPoint(x, y);
  *out = index;
  return true;
}

// Must be the first writer: vertex i of the outline then has index i and its point is data[i],
// which the face code and Glass_RotateOutline rely on.
bool Glass_WriteOutline(const GlassSplitContext* ctx, GlassShardBuilder* b, float halfThickness) {
  const GlassShardLoop& l = b->loops[0];
  const GlassHalfEdge* e = l.first;
  int64_t d2 = 0;
  for (uint32_t i = 0; i < l.count; ++i, e = e->next) {
    // Bit 31 stands for the edge leaving vertex 0. If edges 0 and 2 of four are not free, the mask
    // is 0xA0000000.
    if (!e->isFree) b->supportMask |= 0x80000000u >> i;
    uint32_t index;
    if (!numberVertex(ctx, b, e->start, &index)) return false;
    const int64_t x = b->shardPoint[index][0], y = b->shardPoint[index][1];
    d2 = std::max(d2, x * x + y * y);
  }
  b->outlineCount = l.count;
  // Packed distances are in 1/32 unit, so their squares are divided by 1024. The half thickness is
  // added as the third dimension, so the radius reaches the corners of the slab and not just its
  // middle plane.
  b->radius = std::sqrt(halfThickness * halfThickness + float(d2) / 1024.0f);
  return true;
}

// Each inner loop is a header followed by its points: the point count in the low 16 bits, the
// attach vertex in the next 8, or 255 for none. An attached loop leaves out its first vertex
// because that is numbered already. A triangle hanging on vertex 5 is header 0x00050002 and two
// points.
bool Glass_WriteInnerLoops(const GlassSplitContext* ctx, GlassShardBuilder* b) {
  for (uint32_t li = 1; li < b->loopCount; ++li) {
    const GlassShardLoop& l = b->loops[li];
    const uint8_t firstV = l.first->start;
    const bool attached = l.parent != NO_PARENT && b->vertMap[firstV] != GLASS_NO_VERTEX && b->vertMap[firstV] < 255;
    const uint32_t points = attached ? l.count - 1u : l.count;
    // Room for the whole record is checked before its header is written. Unlike cracks, a loop
    // that does not fit makes the shard fail, since the face would be wrong without it.
    if (b->vertCount + points > MAX_SHARD_VERTS || b->totalUnits + 1 + points > MAX_UNITS) return false;
    b->data[b->totalUnits++] = points | (uint32_t(attached ? b->vertMap[firstV] : 255u) << 16);
    const GlassHalfEdge* e = attached ? l.first->next : l.first;
    for (uint32_t i = 0; i < points; ++i, e = e->next) {
      uint32_t index;
      if (!numberVertex(ctx, b, e->start, &index)) return false;
    }
    b->innerUnits += 1 + points;
  }
  return true;
}

// One contiguous run of a chain's half-edges, written as one or more
// chain records.
void writeChainRun(const GlassSplitContext* ctx, GlassShardBuilder* b, GlassHalfEdge* const* edges, uint32_t n) {
  uint32_t at = 0;
  uint8_t startV = edges[0]->start;
  while (at < n && b->vertCount < MAX_SHARD_VERTS) {
    const uint32_t headerAt = b->totalUnits;
    if (headerAt + 1 >= MAX_UNITS) return;
    const uint32_t savedVerts = b->vertCount;
    b->totalUnits++;
    uint32_t points = 0;
    // A start vertex that already has an index is named in the header and costs no point;
    // otherwise the header says 255 and the record opens with the vertex's own point.
    uint32_t startIndex = b->vertMap[startV];
    if (startIndex == GLASS_NO_VERTEX) {
      uint32_t index;
      if (b->vertCount + 1 >= MAX_SHARD_VERTS || !numberVertex(ctx, b, startV, &index)) {
        // No room for the first point and one more: taken back.
        b->totalUnits = headerAt;
        b->vertCount = savedVerts;
        return;
      }
      startIndex = 255;
      ++points;
    }
    const uint32_t room = std::min<uint32_t>(MAX_SHARD_VERTS - b->vertCount, 31);
    uint32_t endIndex = 255;
    uint32_t written = 0;
    while (at < n) {
      const uint8_t v = edges[at]->end;
      // Meeting a numbered vertex ends the record there. The next record can then start from that
      // vertex by its index, without repeating the point.
      if (b->vertMap[v] != GLASS_NO_VERTEX) {
        endIndex = b->vertMap[v];
        ++at;
        break;
      }
      if (written >= room || b->totalUnits >= MAX_UNITS) break;
      uint32_t index;
      if (!numberVertex(ctx, b, v, &index)) break;
      ++written;
      ++points;
      ++at;
    }
    if (points == 0 && endIndex == 255) {
      // Nothing to draw: taken back.
      b->totalUnits = headerAt;
      return;
    }
    if (startIndex == 255 && points == 1) {
      b->totalUnits = headerAt;
      b->vertCount = savedVerts;
      b->vertMap[startV] = GLASS_NO_VERTEX;
      return;
    }
    // Count in the low 16 bits, start index in the next 8, end index in the top 8. Three new
    // points from vertex 4 with a loose end give 0xFF040003.
    b->data[headerAt] = points | (startIndex << 16) | (endIndex << 24);
    b->chainUnits += b->totalUnits - headerAt;
    // With a loose end the run is either used up or has met a limit; in both cases no more of it
    // is written.
    if (endIndex == 255) return;
    startV = edges[at - 1]->end;
  }
}

// Runs after the loops, so that chains can attach to their vertices. The chain recorded last is
// written first, and running out of room just leaves out the remaining cracks without failing the
// shard.
void Glass_WriteCrackChains(const GlassSplitContext* ctx, GlassShardBuilder* b) {
  for (int32_t c = int32_t(b->chainCount) - 1; c >= 0 && b->vertCount < MAX_SHARD_VERTS; --c) {
    GlassHalfEdge* const* edges = b->chainEdges + b->chains[c].begin;
    const uint32_t n = b->chains[c].count;
    // A chain gathered from several spikes is drawn as its contiguous runs.
    uint32_t runStart = 0;
    // Edges 3-7, 7-8, 3-9 make two runs, 3-7-8 and 3-9, because the third edge does not start
    // where the second ends.
    for (uint32_t i = 1; i <= n; ++i)
      if (i == n || edges[i]->start != edges[i - 1]->end) {
        writeChainRun(ctx, b, edges + runStart, i - runStart);
        runStart = i;
      }
  }
}

// Twice the signed area of the triangle o, a, c in packed units: negative when it is clockwise.
// Integer arithmetic keeps the sign exact, so 0 really means collinear.
int64_t crossAt(const GlassShardBuilder* b, uint32_t o, uint32_t a, uint32_t c) {
  const int64_t ax = b->shardPoint[a][0] - b->shardPoint[o][0], ay = b->shardPoint[a][1] - b->shardPoint[o][1];
  const int64_t cx = b->shardPoint[c][0] - b->shardPoint[o][0], cy = b->shardPoint[c][1] - b->shardPoint[o][1];
  return ax * cy - ay * cx;
}

// The outline vertex farthest from the centroid of the outline's vertices.
uint32_t farthestOutlineVertex(const GlassShardBuilder* b) {
  double rx = 0.0, ry = 0.0;
  for (uint32_t i = 0; i < b->outlineCount; ++i) {
    rx += b->shardPoint[i][0];
    ry += b->shardPoint[i][1];
  }
  rx /= b->outlineCount;
  ry /= b->outlineCount;
  uint32_t apex = 0;
  double best = -1.0;
  for (uint32_t i = 0; i < b->outlineCount; ++i) {
    const double dx = b->shardPoint[i][0] - rx, dy = b->shardPoint[i][1] - ry;
    if (dx * dx + dy * dy > best) {
      best = dx * dx + dy * dy;
      apex = i;
    }
  }
  return apex;
}

// Renumbers the outline so that apex becomes vertex 0, in the points, the support mask and the
// attach indices of loops and chains. Face bytes, shardPoint, vertMap and shardToCtx are not
// renumbered, so this has to be the last step on a shard that stores no face polygons.
void Glass_RotateOutline(GlassShardBuilder* b, uint32_t apex) {
  const uint32_t n = b->outlineCount;
  if (apex == 0 || apex >= n) return;
  uint32_t pts[MAX_OUTLINE];
  for (uint32_t i = 0; i < n; ++i) pts[i] = b->data[(i + apex) % n];
  std::memcpy(b->data, pts, n * sizeof(uint32_t));
  uint32_t mask = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (b->supportMask & (0x80000000u >> ((i + apex) % n))) mask |= 0x80000000u >> i;
  b->supportMask = mask;
  // With n = 5 and apex 2, vertex 2 becomes 0 and vertex 1 becomes 4; inner vertices from 5 up
  // keep their index.
  auto remap = [&](uint32_t v) { return v < n ? (v + n - apex) % n : v; };
  uint32_t at = n;
  const uint32_t innerEnd = n + b->innerUnits;
  while (at < innerEnd) {
    const uint32_t h = b->data[at];
    const uint32_t count = h & 0xffffu, attach = (h >> 16) & 0xffu;
    if (attach != 255) b->data[at] = count | (remap(attach) << 16);
    at += 1 + count;
  }
  const uint32_t chainEnd = innerEnd + b->chainUnits;
  while (at < chainEnd) {
    const uint32_t h = b->data[at];
    const uint32_t count = h & 0xffffu, s = (h >> 16) & 0xffu, e = h >> 24;
    b->data[at] = count | ((s == 255 ? 255u : remap(s)) << 16) | ((e == 255 ? 255u : remap(e)) << 24);
    at += 1 + count;
  }
}

// The fallback face: none for a strictly convex outline (drawn as a fan
// from vertex 0, the apex), else the outline cut into triangles.
bool earCutFace(GlassShardBuilder* b) {
  const uint32_t n = b->outlineCount;
  bool convex = true;
  // Tests the next and previous vertex around each corner. A flat corner gives 0 and counts as not
  // convex.
  for (uint32_t i = 0; i < n && convex; ++i)
    convex = crossAt(b, i, (i + 1) % n, (i + n - 1) % n) < 0;
  if (convex) {
    Glass_RotateOutline(b, farthestOutlineVertex(b));
    return true;
  }
  // Ear cutting on the clockwise outline.
  uint8_t idx[MAX_OUTLINE];
  uint32_t m = n;
  for (uint32_t i = 0; i < n; ++i) idx[i] = uint8_t(i);
  // An outline of 32 vertices gives at most 30 triangles of 4 bytes, which fits.
  uint8_t bytes[4 * MAX_OUTLINE];
  uint32_t byteCount = 0;
  uint32_t guard = 0;
  while (m > 3 && guard < 4 * MAX_OUTLINE * MAX_OUTLINE) {
    bool cut = false;
    for (uint32_t i = 0; i < m && !cut; ++i, ++guard) {
      const uint32_t p = idx[(i + m - 1) % m], c = idx[i], q = idx[(i + 1) % m];
      // Clockwise: a convex corner turns right.
      if (crossAt(b, p, c, q) >= 0) continue;
      bool inside = false;
      // An ear holding another remaining vertex cannot be cut. The comparisons include 0, so a
      // vertex on the triangle's border blocks the cut too.
      for (uint32_t j = 0; j < m && !inside; ++j) {
        const uint32_t v = idx[j];
        if (v == p || v == c || v == q) continue;
        inside = crossAt(b, p, c, v) <= 0 && crossAt(b, c, q, v) <= 0 && crossAt(b, q, p, v) <= 0;
      }
      if (inside) continue;
      bytes[byteCount++] = uint8_t(p);
      bytes[byteCount++] = uint8_t(c);
      bytes[byteCount++] = uint8_t(q);
      bytes[byteCount++] = 255;
      for (uint32_t j = i; j + 1 < m; ++j) idx[j] = idx[j + 1];
      --m;
      cut = true;
    }
    if (!cut) {
      // Only flat or folded corners remain: cut the first.
      bytes[byteCount++] = idx[m - 1];
      bytes[byteCount++] = idx[0];
      bytes[byteCount++] = idx[1];
      bytes[byteCount++] = 255;
      for (uint32_t j = 0; j + 1 < m; ++j) idx[j] = idx[j + 1];
      --m;
    }
  }
  if (m == 3) {
    bytes[byteCount++] = idx[0];
    bytes[byteCount++] = idx[1];
    bytes[byteCount++] = idx[2];
    bytes[byteCount++] = 255;
  }
  // Three indices and the 255 terminator fill exactly one unit, so no padding is needed.
  const uint32_t units = byteCount / 4;
  if (b->totalUnits + units > MAX_UNITS) return true;  // drawn as the outline's fan
  std::memcpy(b->data + b->totalUnits, bytes, units * 4);
  b->totalUnits += units;
  b->faceUnits = units;
  return true;
}

// ---- face polygons by visible fans ---------------------------------------------------

struct FaceEdge {
  uint8_t s, e;
};

// The directed boundary of the part of the face not yet covered, which lies to the right of each
// edge. The extra 64 entries leave space for chords added while fans are cut away.
struct FaceEdges {
  FaceEdge list[MAX_SHARD_VERTS + 64];
  uint32_t count;
  int64_t refX, refY;  // the apex choice's reference point
};

int64_t ptX(const GlassShardBuilder* b, uint32_t v) { return b->shardPoint[v][0]; }
int64_t ptY(const GlassShardBuilder* b, uint32_t v) { return b->shardPoint[v][1]; }

// Cross product of (p1 - p0) and (p2 - p0).
int64_t cross3(const GlassShardBuilder* b, uint32_t p0, uint32_t p1, uint32_t p2) {
  return (ptX(b, p1) - ptX(b, p0)) * (ptY(b, p2) - ptY(b, p0)) - (ptY(b, p1) - ptY(b, p0)) * (ptX(b, p2) - ptX(b, p0));
}

// Every half-edge of the written loops: the outline, then the inner loops.
bool gatherFaceEdges(const GlassShardBuilder* b, FaceEdges* f) {
  f->count = 0;
  const uint32_t n = b->outlineCount;
  for (uint32_t i = 0; i < n; ++i) f->list[f->count++] = {uint8_t(i), uint8_t((i + 1) % n)};
  // Records do not store the indices of their points; next rebuilds them by counting on from the
  // outline in the order Glass_WriteInnerLoops numbered them.
  uint32_t at = n, next = n;
  const uint32_t end = n + b->innerUnits;
  while (at < end) {
    const uint32_t h = b->data[at];
    const uint32_t count = h & 0xffffu, attach = (h >> 16) & 0xffu;
    if (count == 0 || f->count + count + 1 > MAX_SHARD_VERTS + 64) return false;
    // An attached loop runs from its attach vertex through its points and back. With 4 outline
    // vertices, a 2-point loop on vertex 2 gives 2-4, 4-5, 5-2; a free 3-point loop gives 4-5,
    // 5-6, 6-4.
    uint32_t prev = attach != 255 ? attach : next;
    const uint32_t first = prev;
    for (uint32_t k = attach != 255 ? 0 : 1; k < count; ++k) {
      f->list[f->count++] = {uint8_t(prev), uint8_t(next + k)};
      prev = next + k;
    }
    f->list[f->count++] = {uint8_t(prev), uint8_t(first)};
    next += count;
    at += 1 + count;
  }
  return true;
}

// Passes 1 and 2: the edge whose start lies farthest from the reference
// point (which then moves there); later passes: the edge at 3/16 of the
// list.
uint32_t Glass_ChooseApexEdge(const GlassShardBuilder* b, FaceEdges* f, uint32_t pass) {
  // With 20 edges this picks index 3. The result is below count for any non-empty list.
  if (pass >= 3) return uint32_t(3 * f->count / 16);
  uint32_t best = 0;
  int64_t bestD = -1;
  for (uint32_t i = 0; i < f->count; ++i) {
    const int64_t dx = ptX(b, f->list[i].s) - f->refX, dy = ptY(b, f->list[i].s) - f->refY;
    if (dx * dx + dy * dy > bestD) {
      bestD = dx * dx + dy * dy;
      best = i;
    }
  }
  f->refX = ptX(b, f->list[best].s);
  f->refY = ptY(b, f->list[best].s);
  return best;
}

// Whether segment s-e meets segment a-p anywhere but at a.
bool blocks(const GlassShardBuilder* b, uint32_t a, uint32_t p, uint32_t s, uint32_t e) {
  // The signs tell on which side of each segment the other's ends lie; a proper crossing needs
  // opposite signs in both pairs. The zero cases further down catch touching and overlapping
  // segments.
  const int64_t d1 = cross3(b, s, e, a), d2 = cross3(b, s, e, p);
  const int64_t d3 = cross3(b, a, p, s), d4 = cross3(b, a, p, e);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  auto within = [&](uint32_t q0, uint32_t q1, uint32_t t) {
    return std::min(ptX(b, q0), ptX(b, q1)) <= ptX(b, t) && ptX(b, t) <= std::max(ptX(b, q0), ptX(b, q1)) &&
           std::min(ptY(b, q0), ptY(b, q1)) <= ptY(b, t) && ptY(b, t) <= std::max(ptY(b, q0), ptY(b, q1));
  };
  auto same = [&](uint32_t u, uint32_t v) { return ptX(b, u) == ptX(b, v) && ptY(b, u) == ptY(b, v); };
  // Touching at the apex does not block, since its own edges meet there. The comparison is by
  // position, so another vertex lying on the same point is let through too.
  if (d3 == 0 && !same(s, a) && within(a, p, s)) return true;
  if (d4 == 0 && !same(e, a) && within(a, p, e)) return true;
  if (d2 == 0 && within(s, e, p)) return true;
  return false;
}

// Clockwise angle from direction (dx, dy) to the offset (vx, vy), in
// [0, 2 pi).
double clockwiseAngle(int64_t dx, int64_t dy, int64_t vx, int64_t vy) {
  // atan2 measures counterclockwise, so the cross product is negated. From direction (0, 1) to
  // offset (1, 0) the cross is -1 and the result a quarter turn.
  double ang = std::atan2(-double(dx * vy - dy * vx), double(dx * vx + dy * vy));
  if (ang < 0.0) ang += 6.283185307179586;
  return ang;
}

// The fan from the apex edge a->b over the points a sees, in clockwise
// order; false when it would not fit `room` indices.
bool Glass_VisibleFan(const GlassShardBuilder* b, const FaceEdges* f, uint32_t apex, uint8_t* fan, uint32_t* fanCount,
                      uint32_t room) {
  const uint32_t a = f->list[apex].s, bv = f->list[apex].e;
  const int64_t dx = ptX(b, bv) - ptX(b, a), dy = ptY(b, bv) - ptY(b, a);
  // The region's wedge at a ends at the reversed arrival nearest clockwise.
  double limit = 6.283185307179586;
  // Several loops can meet at a, and each arrival there may end the wedge; the smallest clockwise
  // angle belongs to the edge a->b. An arrival along a->b itself counts as a full turn, or the
  // wedge would be empty.
  for (uint32_t i = 0; i < f->count; ++i) {
    if (f->list[i].e != a) continue;
    double ang = clockwiseAngle(dx, dy, ptX(b, f->list[i].s) - ptX(b, a), ptY(b, f->list[i].s) - ptY(b, a));
    if (ang <= 0.0) ang = 6.283185307179586;
    limit = std::min(limit, ang);
  }
  struct Candidate {
    uint8_t v;
    double angle;
    int64_t dist;
  };
  Candidate cands[MAX_SHARD_VERTS];
  uint32_t n = 0;
  uint8_t seen[MAX_SHARD_VERTS] = {};
  // The two vertices that open the fan are marked already. Since a vertex is tested once at most,
  // cands cannot overflow.
  seen[a] = seen[bv] = 1;
  for (uint32_t i = 0; i < f->count; ++i) {
    const FaceEdge& e = f->list[i];
    if (e.s == a) continue;
    // Only edges that have a strictly on their right, or that arrive at a, can offer visible
    // points; the others face away from it.
    if (!(cross3(b, e.s, e.e, a) < 0 || e.e == a)) continue;
    for (uint8_t v : {e.s, e.e}) {
      if (seen[v]) continue;
      seen[v] = 1;
      const int64_t vx = ptX(b, v) - ptX(b, a), vy = ptY(b, v) - ptY(b, a);
      if (vx == 0 && vy == 0) continue;
      const double ang = clockwiseAngle(dx, dy, vx, vy);
      // The small tolerance keeps the start of the arriving edge, whose angle is the limit itself.
      if (!(ang > 0.0) || ang > limit + 1e-12) continue;
      bool hidden = false;
      for (uint32_t j = 0; j < f->count && !hidden; ++j) {
        const FaceEdge& o = f->list[j];
        if (o.s == v || o.e == v) continue;
        hidden = blocks(b, a, v, o.s, o.e);
      }
      if (!hidden) cands[n++] = {v, ang, vx * vx + vy * vy};
    }
  }
  // Directions are compared with exact integers first, as rounding in the angles could put
  // collinear points in either order. The nearer one must come first because the loop below keeps
  // just the first point on a ray.
  std::sort(cands, cands + n, [&](const Candidate& x, const Candidate& y) {
    const int64_t c = cross3(b, a, x.v, y.v);
    const bool sameDir = c == 0 && (ptX(b, x.v) - ptX(b, a)) * (ptX(b, y.v) - ptX(b, a)) +
                                           (ptY(b, x.v) - ptY(b, a)) * (ptY(b, y.v) - ptY(b, a)) > 0;
    if (sameDir) return x.dist < y.dist;
    return x.angle < y.angle;
  });
  uint32_t k = 0;
  fan[k++] = uint8_t(a);
  fan[k++] = uint8_t(bv);
  for (uint32_t i = 0; i < n; ++i) {
    // A point on the ray of the previous one adds nothing.
    const uint8_t last = fan[k - 1];
    const int64_t c = cross3(b, a, last, cands[i].v);
    const int64_t d = (ptX(b, last) - ptX(b, a)) * (ptX(b, cands[i].v) - ptX(b, a)) +
                      (ptY(b, last) - ptY(b, a)) * (ptY(b, cands[i].v) - ptY(b, a));
    if (c == 0 && d > 0) continue;
    if (k >= room) return false;
    fan[k++] = cands[i].v;
  }
  *fanCount = k;
  return k >= 3;
}

bool hasEdge(const FaceEdges* f, uint32_t s, uint32_t e) {
  for (uint32_t i = 0; i < f->count; ++i)
    if (f->list[i].s == s && f->list[i].e == e) return true;
  return false;
}

// Long fans give up the convex bumps between two chords, for later passes.
void Glass_TrimFanConvex(const GlassShardBuilder* b, const FaceEdges* f, uint8_t* fan, uint32_t* fanCount) {
  const uint32_t k = *fanCount;
  // Short fans stay as they are, and so does one that takes in nearly the whole remaining
  // boundary.
  if (k < 7 || k + 1 >= f->count) return;
  const uint32_t a = fan[0];
  uint8_t out[MAX_SHARD_VERTS];
  uint32_t m = 0;
  out[m++] = fan[0];
  out[m++] = fan[1];
  uint32_t p = fan[1];
  for (uint32_t i = 2; i < k; ++i) {
    const uint32_t c = fan[i];
    if (i + 1 < k) {
      const uint32_t n = fan[i + 1];
      const int64_t ux = ptX(b, c) - ptX(b, p), uy = ptY(b, c) - ptY(b, p);
      const int64_t wx = ptX(b, n) - ptX(b, c), wy = ptY(b, n) - ptY(b, c);
      // The region lies right of a clockwise fan: a right turn is negative.
      const double turn = -double(ux * wy - uy * wx);
      const double along = double(ux * wx + uy * wy);
      // Negative when the triangle a, p, n is still clockwise, so skipping c does not fold the fan
      // over.
      const int64_t side = (ptX(b, n) - ptX(b, a)) * (ptY(b, a) - ptY(b, p)) -
                           (ptY(b, n) - ptY(b, a)) * (ptX(b, a) - ptX(b, p));
      // A point is dropped only if it lies between two chords, so no boundary edge is lost. turn /
      // along is the tangent of the bend at c, which makes the threshold about 15 degrees. p stays
      // put after a drop, so the next point is judged against the last one kept.
      if (!hasEdge(f, p, c) && !hasEdge(f, c, n) && turn > 0.0 && turn >= 0.2679492 * along && side < 0) continue;
    }
    out[m++] = uint8_t(c);
    p = c;
  }
  std::memcpy(fan, out, m);
  *fanCount = m;
}

// Sums the fan's triangles with the same sign and scale as the face's own sum, so the two can be
// compared exactly.
int64_t polygonSum(const GlassShardBuilder* b, const uint8_t* poly, uint32_t k) {
  int64_t s = 0;
  for (uint32_t i = 0; i < k; ++i) s += cross3(b, poly[0], poly[i], poly[(i + 1) % k]);
  return s;
}

// Cuts visible fans off the face until no boundary is left, keeping the result only if the areas
// match. With no face units stored, the shard is drawn as a fan from outline vertex 0, which is
// why some ways out leave faceUnits at 0.
bool Glass_BuildFacePolygons(GlassShardBuilder* b) {
  auto f = std::make_unique<FaceEdges>();
  if (!gatherFaceEdges(b, f.get())) return earCutFace(b);
  // The whole face's sum, which the polygons must match.
  int64_t want = 0;
  for (uint32_t i = 0; i < f->count; ++i)
    want += ptX(b, f->list[i].s) * ptY(b, f->list[i].e) - ptX(b, f->list[i].e) * ptY(b, f->list[i].s);
  f->refX = f->refY = 0;
  for (uint32_t i = 0; i < f->count; ++i) {
    f->refX += ptX(b, f->list[i].s);
    f->refY += ptY(b, f->list[i].s);
  }
  f->refX /= int64_t(f->count);
  f->refY /= int64_t(f->count);
  uint8_t bytes[4 * MAX_UNITS];
  // Counted in bytes, as each unit holds four vertex indices.
  const uint32_t room = 4 * (MAX_UNITS - b->totalUnits);
  uint32_t used = 0, polygons = 0;
  int64_t got = 0;
  uint8_t firstApex = 0;
  for (uint32_t pass = 1; f->count > 0; ++pass) {
    if (pass > 4 * MAX_SHARD_VERTS) return earCutFace(b);
    const uint32_t apex = Glass_ChooseApexEdge(b, f.get(), pass);
    uint8_t fan[MAX_SHARD_VERTS];
    uint32_t k = 0;
    if (room <= used + 1) return true;  // no room: drawn as the outline's fan
    if (!Glass_VisibleFan(b, f.get(), apex, fan, &k, std::min<uint32_t>(room - used - 1, MAX_SHARD_VERTS)))
      return k >= 3 ? true : earCutFace(b);
    Glass_TrimFanConvex(b, f.get(), fan, &k);
    if (polygons == 0) firstApex = fan[0];
    std::memcpy(bytes + used, fan, k);
    used += k;
    bytes[used++] = 255;
    ++polygons;
    got += polygonSum(b, fan, k);
    // The fan leaves the face: its edges on the boundary go, its chords
    // become boundary of what is left.
    for (uint32_t i = 0; i < k; ++i) {
      // For a square 0-1-2-3 and the fan 0, 1, 2, edges 0-1 and 1-2 go; 2-0 is a chord, so 0-2 is
      // added, and the rest is the closed triangle 2-3-0.
      const uint8_t u = fan[i], v = fan[(i + 1) % k];
      bool removed = false;
      for (uint32_t j = 0; j < f->count; ++j)
        if (f->list[j].s == u && f->list[j].e == v) {
          std::memmove(f->list + j, f->list + j + 1, (f->count - j - 1) * sizeof(FaceEdge));
          --f->count;
          removed = true;
          break;
        }
      if (!removed) {
        if (f->count >= MAX_SHARD_VERTS + 64) return earCutFace(b);
        f->list[f->count++] = {v, u};
      }
    }
  }
  // Only a decomposition that covers the face exactly is kept.
  if (got != want) return earCutFace(b);
  // One polygon means the outline alone is a fan, so nothing is stored and its apex is rotated to
  // vertex 0. That works only for an apex on the outline and a face without inner loops.
  if (polygons == 1) {
    if (firstApex >= b->outlineCount || b->innerUnits) return earCutFace(b);
    Glass_RotateOutline(b, firstApex);
    return true;
  }
  while (used % 4) bytes[used++] = 255;
  if (used > room) return true;
  // Polygons lie end to end, each closed by 255, then padded to a whole unit: fans of 5 and 3
  // points take 10 bytes, padded to 12, which is 3 units.
  std::memcpy(b->data + b->totalUnits, bytes, used);
  b->faceUnits = used / 4;
  b->totalUnits += used / 4;
  return true;
}

void Glass_CreateShardPiece(GlassSplitContext* ctx, const GlassShardBuilder* b) {
  GlassSystem* gs = ctx->system;
  const uint32_t slot = Glass_AllocPiece(b->outlineCount, b->innerUnits, b->chainUnits, b->faceUnits);
  // Without a free slot the shard is simply not made, and shardsMade does not count it.
  if (slot == GLASS_NO_PIECE) return;
  const uint32_t parent = ctx->slot;
  const GlassPieceState& ps = ctx->state;
  GlassPiecePlace& pl = gs->places[slot];
  std::memcpy(pl.orientation, ctx->place.orientation, sizeof(pl.orientation));
  // The shard's points are relative to its own centre, so its origin is the parent's moved by that
  // centre along the two axes of the pane.
  for (int k = 0; k < 3; ++k)
    pl.origin[k] = ctx->place.origin[k] + ctx->axis[0][k] * b->centre[0] + ctx->axis[1][k] * b->centre[1];
  pl.radius = b->radius;
  GlassPieceState& s = gs->states[slot];
  const GlassPieceDef& def = *ctx->def;
  const float cx = b->packedCentre[0], cy = b->packedCentre[1];
  // The texture origin moves with the centre so that the pattern runs on across the crack. The
  // damaged material uses a plain scale in world units, hence the division by 32; texMatrix is
  // applied to packed units as they are.
  if ((ps.flags & GLASS_PIECE_DAMAGED) && def.damagedMaterial != def.material) {
    const float scale = fxDvars.glass_shattered_scale ? DvarFloat(fxDvars.glass_shattered_scale) : 48.0f;
    s.texCoordOrigin[0] = ps.texCoordOrigin[0] + cx / 32.0f / scale;
    s.texCoordOrigin[1] = ps.texCoordOrigin[1] + cy / 32.0f / scale;
  } else {
    s.texCoordOrigin[0] = ps.texCoordOrigin[0] + cx * def.texMatrix[0] + cy * def.texMatrix[1];
    s.texCoordOrigin[1] = ps.texCoordOrigin[1] + cx * def.texMatrix[2] + cy * def.texMatrix[3];
  }
  s.supportMask = b->supportMask;
  s.glassIndex = ps.glassIndex;
  s.defIndex = ps.defIndex;
  s.lightingIndex = ps.lightingIndex;
  s.flags = uint16_t((ps.flags & ~GLASS_PIECE_FAR) | GLASS_PIECE_BROKEN);
  s.area = b->area;
  gs->halfThickness[slot] = gs->halfThickness[parent];
  GlassPieceMotion& m = gs->motions[slot];
  // Clears whatever motion the slot held before, so fallTime has to be set after it.
  m = GlassPieceMotion{};
  m.fallTime = GLASS_NOT_FALLING;
  // geoDataStart is not set in this function; it comes from Glass_AllocPiece, which was given the
  // size of each section.
  std::memcpy(gs->geoData + s.geoDataStart, b->data, b->totalUnits * sizeof(uint32_t));
  ++ctx->shardsMade;
  Glass_DecideShardFall(ctx, slot, parent);
  // Tested again because the piece may no longer be live after the fall decision.
  if (Glass_IsSlotLive(gs, slot)) Glass_ClassifyPiece(ctx, slot);
}

}  // namespace

// Turns one region into at most one piece. The steps run in the order of the data sections, and a
// failed step returns before a pool slot is taken, so the pool is left as it was. Null entries in
// loopStarts are skipped.
void Glass_EmitRegion(GlassSplitContext* ctx, GlassHalfEdge* const* loopStarts, uint32_t loopCount) {
  if (!ctx || !loopStarts || loopCount == 0) return;
  // Per-thread scratch (the builder is large for a stack).
  thread_local std::unique_ptr<GlassShardBuilder> scratch;
  if (!scratch) scratch = std::make_unique<GlassShardBuilder>();
  GlassShardBuilder* const bp = scratch.get();
  std::memset(static_cast<void*>(bp), 0, sizeof(GlassShardBuilder));
  struct {
    GlassShardBuilder* p;
    GlassShardBuilder* get() const { return p; }
    GlassShardBuilder* operator->() const { return p; }
  } b{bp};
  // The two fields whose empty state is not taken from the zero fill: without this, vertices would
  // look numbered as 0 and pending would look full.
  std::memset(b->vertMap, GLASS_NO_VERTEX, sizeof(b->vertMap));
  b->pendingBegin = GLASS_SPLIT_MAX_EDGES;
  // Loops of separate walks get no parent link between them, so a hole that touches nothing is
  // later written as a free loop with its full set of points.
  for (uint32_t i = 0; i < loopCount; ++i)
    if (loopStarts[i] && !Glass_ExtractLoops(b.get(), loopStarts[i])) return;
  if (b->loopCount == 0 || !Glass_ChooseOuterLoop(ctx, b.get())) return;
  const float half = ctx->system->halfThickness[ctx->slot];
  if (!Glass_WriteOutline(ctx, b.get(), half)) return;
  if (!Glass_WriteInnerLoops(ctx, b.get())) return;
  Glass_WriteCrackChains(ctx, b.get());
  if (!Glass_BuildFacePolygons(b.get())) return;
  Glass_CreateShardPiece(ctx, b.get());
}
