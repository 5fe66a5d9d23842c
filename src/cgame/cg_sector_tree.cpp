// The client entities' sector tree. Invariant: an entity's link names the
// node whose list holds it, every list runs in entity-number order, and a
// node other than the root that is in use has a parent whose child it is;
// a free node is on the free list (through its parent word) and nowhere
// else.
#include "cgame/cg_sector_tree.h"

#include <cmath>
#include <cstring>

#include "cgame/cg_public.h"
#include "collision/cm_public.h"
#include "core/memory/static_state.h"

namespace {

constexpr uint16_t ROOT = 1;
static_assert(CG_SECTOR_NODE_COUNT <= 65536 && CG_SECTOR_LINK_COUNT < 65535, "links and nodes are 16-bit");

// A node's area in the plane: minimum x, minimum y, maximum x, maximum y.
struct Box2 {
  float v[4];
  float min(int32_t axis) const { return v[axis]; }
  float max(int32_t axis) const { return v[2 + axis]; }
};

struct SectorClient {
  CgSectorTree tree;
  CgSectorLink links[CG_SECTOR_LINK_COUNT];
  // Per node in use: its halves are long enough to split (so that a link
  // that stops there only needs the node's area when a child can be made).
  uint8_t halvesSplittable[CG_SECTOR_NODE_COUNT];
  // Per node in use: where a box must lie to descend to it, the world's
  // edges open (a box past them still descends by the splits alone).
  Box2 reach[CG_SECTOR_NODE_COUNT];
};

struct SectorState {
  SectorClient clients[CG_MAX_LOCAL_CLIENTS];
  uint32_t traceWord;
};
constinit StaticState<SectorState> g_sectors;

SectorClient* clientOf(int32_t lc) {
  return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &g_sectors.value.clients[lc] : nullptr;
}

Box2 worldBox(const CgSectorTree& t) {
  return {{t.centre[0] - t.halfSize[0], t.centre[1] - t.halfSize[1], t.centre[0] + t.halfSize[0],
           t.centre[1] + t.halfSize[1]}};
}

// -1 the low side, 1 the high side, 0 across the split.
int32_t sideOf(const float* box, const CgSectorNode& node) {
  if (box[node.axis] > node.split) return 1;
  if (box[2 + node.axis] < node.split) return -1;
  return 0;
}

// The descent's rule: above a split on the high side, below it on the low.
bool within(const Box2& reach, const float* box) {
  return box[0] > reach.v[0] && box[1] > reach.v[1] && box[2] < reach.v[2] && box[3] < reach.v[3];
}

Box2 halfBox(Box2 area, const CgSectorNode& node, int32_t side) {
  if (side > 0)
    area.v[node.axis] = node.split;
  else
    area.v[2 + node.axis] = node.split;
  return area;
}

void insertInList(SectorClient& c, uint16_t node, int32_t entityNum) {
  uint16_t* at = &c.tree.nodes[node].firstLink;
  while (*at && *at - 1 < entityNum) at = &c.links[*at - 1].next;
  CgSectorLink& link = c.links[entityNum];
  link.next = *at;
  *at = uint16_t(entityNum + 1);
  link.node = node;
}

void removeFromList(SectorClient& c, int32_t entityNum) {
  CgSectorLink& link = c.links[entityNum];
  uint16_t* at = &c.tree.nodes[link.node].firstLink;
  const uint16_t me = uint16_t(entityNum + 1);
  while (*at && *at != me) at = &c.links[*at - 1].next;
  if (*at == me) *at = link.next;
  link.next = 0;
  link.node = 0;
}

// Dividing an area along its longer side: whether the pool and the size
// allow it.
bool longEnough(const Box2& area) {
  const float sizeX = area.max(0) - area.min(0);
  const float sizeY = area.max(1) - area.min(1);
  return (sizeY >= sizeX ? sizeY : sizeX) > CG_SECTOR_MIN_SPLIT_SIZE;
}

bool canSplit(const SectorClient& c, const Box2& area) { return c.tree.freeHead && longEnough(area); }

// The node's area, from the world's down through its ancestors' splits.
Box2 nodeArea(const SectorClient& c, uint16_t n) {
  uint16_t path[CG_SECTOR_NODE_COUNT];
  int32_t depth = 0;
  for (uint16_t at = n; at != ROOT && depth < CG_SECTOR_NODE_COUNT; at = c.tree.nodes[at].parent) path[depth++] = at;
  Box2 area = worldBox(c.tree);
  uint16_t parent = ROOT;
  while (depth > 0) {
    const uint16_t child = path[--depth];
    const CgSectorNode& p = c.tree.nodes[parent];
    area = halfBox(area, p, p.highChild == child ? 1 : -1);
    parent = child;
  }
  return area;
}

// A child of parent over its half area; 0 when the pool is empty or the
// area is too small to split.
uint16_t createNode(SectorClient& c, uint16_t parent, int32_t side, const Box2& area) {
  CgSectorTree& t = c.tree;
  if (!canSplit(c, area)) return 0;
  const float sizeX = area.max(0) - area.min(0);
  const float sizeY = area.max(1) - area.min(1);
  const uint16_t axis = sizeY >= sizeX ? 1 : 0;
  const uint16_t n = t.freeHead;
  CgSectorNode& node = t.nodes[n];
  t.freeHead = node.parent;
  node = CgSectorNode{};
  node.axis = axis;
  node.split = (area.min(axis) + area.max(axis)) * 0.5f;
  node.parent = parent;
  c.halvesSplittable[n] = longEnough(halfBox(area, node, 1));
  c.reach[n] = halfBox(c.reach[parent], t.nodes[parent], side);
  return n;
}

// Moves every entity of the node that lies wholly on one side of its split
// into the child on that side, making the child when it is missing.
void sink(SectorClient& c, uint16_t n) {
  // No entity of a list has a child on its side (it would have moved when
  // the child was made): without a child to make, nothing moves.
  if (!c.tree.freeHead || !c.halvesSplittable[n]) return;
  const Box2 area = nodeArea(c, n);
  uint16_t next = c.tree.nodes[n].firstLink;
  while (next) {
    const int32_t e = next - 1;
    next = c.links[e].next;
    CgSectorNode& node = c.tree.nodes[n];
    const int32_t side = sideOf(c.links[e].box, node);
    if (!side) continue;
    uint16_t& child = side > 0 ? node.highChild : node.lowChild;
    if (!child) {
      const uint16_t made = createNode(c, n, side, halfBox(area, node, side));
      if (!made) continue;
      child = made;
    }
    const uint16_t to = child;
    removeFromList(c, e);
    insertInList(c, to, e);
  }
}

}  // namespace

const CgSectorTree* CG_GetSectorTree(int32_t lc) {
  const SectorClient* c = clientOf(lc);
  return c ? &c->tree : nullptr;
}

const CgSectorLink* CG_GetSectorLink(int32_t lc, int32_t entityNum) {
  const SectorClient* c = clientOf(lc);
  if (!c || entityNum < 0 || entityNum >= CG_SECTOR_LINK_COUNT) return nullptr;
  return &c->links[entityNum];
}

void CG_ClearSectorTree(int32_t lc) {
  float b[6] = {};
  if (CM_IsModelIndexValid(0)) CM_GetModelBounds(0, b);
  CG_ClearSectorTreeOver(lc, b, b + 3);
}

void CG_ClearSectorTreeOver(int32_t lc, const float* centre, const float* halfSize) {
  SectorClient* c = clientOf(lc);
  if (!c) return;
  std::memset(c, 0, sizeof(*c));
  CgSectorTree& t = c->tree;
  std::memcpy(t.centre, centre, sizeof(t.centre));
  std::memcpy(t.halfSize, halfSize, sizeof(t.halfSize));
  for (uint16_t i = 2; i < CG_SECTOR_NODE_COUNT - 1; ++i) t.nodes[i].parent = uint16_t(i + 1);
  t.freeHead = 2;
  CgSectorNode& root = t.nodes[ROOT];
  root.axis = t.halfSize[1] >= t.halfSize[0] ? 1 : 0;
  root.split = t.centre[root.axis];
  c->halvesSplittable[ROOT] = longEnough(halfBox(worldBox(t), root, 1));
  c->reach[ROOT] = {{-INFINITY, -INFINITY, INFINITY, INFINITY}};
}

void CG_LinkEntityToSectors(int32_t lc, int32_t entityNum, float centreX, float centreY, float halfX, float halfY) {
  SectorClient* c = clientOf(lc);
  if (!c || entityNum < 0 || entityNum >= CG_SECTOR_LINK_COUNT) return;
  CgSectorLink& link = c->links[entityNum];
  const float box[4] = {centreX - halfX, centreY - halfY, centreX + halfX, centreY + halfY};
  if (link.node && std::memcmp(box, link.box, sizeof(box)) == 0) return;
  for (;;) {
    // A box still inside the reach of its node descends from there: the
    // way from the root to it is the same.
    uint16_t n = link.node && within(c->reach[link.node], box) ? link.node : ROOT;
    bool missingChild = false;
    for (;;) {
      const CgSectorNode& node = c->tree.nodes[n];
      const int32_t side = sideOf(box, node);
      if (!side) break;
      const uint16_t child = side > 0 ? node.highChild : node.lowChild;
      if (!child) {
        missingChild = true;
        break;
      }
      n = child;
    }
    if (link.node == n) {
      std::memcpy(link.box, box, sizeof(box));
      if (missingChild) sink(*c, n);
      return;
    }
    if (link.node) {
      // Unlinking may free nodes on the way: descend again.
      CG_UnlinkEntityFromSectors(lc, entityNum);
      continue;
    }
    std::memcpy(link.box, box, sizeof(box));
    insertInList(*c, n, entityNum);
    sink(*c, n);
    return;
  }
}

void CG_UnlinkEntityFromSectors(int32_t lc, int32_t entityNum) {
  SectorClient* c = clientOf(lc);
  if (!c || entityNum < 0 || entityNum >= CG_SECTOR_LINK_COUNT) return;
  uint16_t n = c->links[entityNum].node;
  if (!n) return;
  removeFromList(*c, entityNum);
  CgSectorTree& t = c->tree;
  while (n && !t.nodes[n].firstLink && !t.nodes[n].highChild && !t.nodes[n].lowChild && t.nodes[n].parent) {
    const uint16_t parent = t.nodes[n].parent;
    CgSectorNode& p = t.nodes[parent];
    if (p.highChild == n) p.highChild = 0;
    if (p.lowChild == n) p.lowChild = 0;
    t.nodes[n] = CgSectorNode{};
    t.nodes[n].parent = t.freeHead;
    t.freeHead = n;
    n = parent;
  }
}

void CG_SetSectorTraceWord(uint32_t value) { g_sectors.value.traceWord = value; }
uint32_t CG_GetSectorTraceWord() { return g_sectors.value.traceWord; }
