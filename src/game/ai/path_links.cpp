// Path links switched off and on in place, the disconnect record pool with
// its rings, the node groups and the badplace link counts.
//
// Invariant: a link is disabled exactly while its disconnect count is above
// 0, and every disabled link has as many records in some ring as its count
// (entity rings and group rings together); the free ring holds the rest of
// the pool. Each call that takes records checks first that the pool and the
// group array have room, so a refused call changes nothing.
#include "game/ai/path_links.h"

#include <cmath>
#include <cstring>

#include "collision/cm_public.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "game/ai/ai_entity.h"
#include "game/ai/badplace.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "core/memory/memfile.h"
#include "script/scr_stack.h"

namespace {

// One record stands for one unit of a link's disconnect count, so a link cut by an entity and by a
// node group has two. prev and next are pool indexes; record 0 heads the free ring and is never
// handed out, which lets 0 mean an empty ring.
struct DisconnectRecord {
  uint16_t node;    // owner of the link
  uint16_t target;  // the link's target
  uint16_t prev;
  uint16_t next;
};
static_assert(sizeof(DisconnectRecord) == 8);

struct NodeGroup {
  uint16_t node;    // the node whose incoming links were cut
  uint16_t source;  // the one node whose link was cut, PATH_NODE_NONE for all
  uint16_t head;
};
static_assert(sizeof(NodeGroup) == 6);

struct LinkStore {
  DisconnectRecord records[PATH_MAX_DISCONNECTS];
  uint32_t inUse;
  NodeGroup groups[PATH_MAX_NODE_GROUPS];
  uint32_t groupCount;
};
LinkStore g_links;

// Nodes a disconnect pass or a badplace looks at, at most.
constexpr int32_t MAX_NEAR_NODES = 512;
// Nodes a node disconnect looks at, and how far.
constexpr int32_t MAX_NODE_DISCONNECT_CANDIDATES = 256;
constexpr float NODE_DISCONNECT_RADIUS = 256.0f;
constexpr float NODE_DISCONNECT_RADIUS_WIDE = 768.0f;
// The walking volume of a link: a standing actor from 10 to 72 units above
// the node, or centred on it for the 3D kinds.
constexpr float WALK_BOX[6] = {0.0f, 0.0f, 41.0f, 15.0f, 15.0f, 31.0f};
constexpr float WALK_BOX_3D[6] = {0.0f, 0.0f, 0.0f, 15.0f, 15.0f, 36.0f};

uint32_t freeRecords() { return PATH_MAX_DISCONNECTS - 1 - g_links.inUse; }

void refuseFullPool(uint32_t needed) {
  if (needed > freeRecords()) Com_Error(ERR_DROP, "Max number of disconnected paths exceeded");
}

uint16_t takeRecord(uint16_t node, uint16_t target) {
  DisconnectRecord* r = g_links.records;
  // The record comes from the front of the free ring while returned ones join its back, so a freed
  // record is reused last. With the free ring empty this would take record 0, hence the call of
  // refuseFullPool before any record is taken.
  const uint16_t i = r[0].next;
  r[r[i].prev].next = r[i].next;
  r[r[i].next].prev = r[i].prev;
  r[i] = DisconnectRecord{node, target, i, i};
  ++g_links.inUse;
  return i;
}

// Puts record i right after the ring's head (or makes it the head).
void addToRing(uint16_t* head, uint16_t i) {
  DisconnectRecord* r = g_links.records;
  if (*head == 0) {
    *head = i;
    r[i].prev = r[i].next = i;
    return;
  }
  const uint16_t h = *head;
  r[i].prev = h;
  r[i].next = r[h].next;
  r[r[h].next].prev = i;
  r[h].next = i;
}

// Returns a whole ring to the free ring and enables each record's link.
void returnRing(uint16_t head) {
  if (head == 0) return;
  DisconnectRecord* r = g_links.records;
  // The indexes are gathered first because relinking overwrites next. Joining the free ring
  // changes only prev and next, so node and target can still be read when the links are enabled
  // below.
  uint16_t ring[PATH_MAX_DISCONNECTS];
  uint32_t n = 0;
  uint16_t i = head;
  do {
    ring[n++] = i;
    i = r[i].next;
  } while (i != head && n < PATH_MAX_DISCONNECTS);
  for (uint32_t k = 0; k < n; ++k) {
    const uint16_t rec = ring[k];
    r[rec].prev = r[0].prev;
    r[rec].next = 0;
    r[r[0].prev].next = rec;
    r[0].prev = rec;
    --g_links.inUse;
  }
  for (uint32_t k = 0; k < n; ++k) Path_EnableLinkTo(Path_NodeByIndex(r[ring[k]].node), r[ring[k]].target);
}

// Built anew from all links, because a count that falls to 0 says nothing about the node's other
// links. Bit 0 here is team 1, whereas the team masks passed to addBadplaceCounts use bit 1 for
// it.
void recomputeBadplaceTeams(PathNode* node) {
  uint8_t teams = 0;
  const PathLink* links = Path_NodeLinks(node);
  for (uint32_t l = 0; l < node->linkCount; ++l)
    for (uint32_t t = 0; t < 3; ++t)
      if (links[l].badplaceCounts[t]) teams |= uint8_t(1u << t);
  node->badplaceTeams = teams;
}

// Mask 2 is team 1 and count 0, mask 4 is team 2 and count 1, mask 8 is team 3 and count 2. Counts
// raised with one mask come back down only with the same mask and the opposite delta.
void addBadplaceCounts(PathLink& link, uint32_t teamMask, int32_t delta) {
  for (uint32_t t = 0; t < 3; ++t)
    if (teamMask & (2u << t)) link.badplaceCounts[t] = uint8_t(int32_t(link.badplaceCounts[t]) + delta);
}

bool traceHitsEntity(const float* start, const float* end, const float* box6, const GameEntity* ent,
                     uint32_t mask) {
  if (!(ent->contents & mask)) return false;
  CmBounds box;
  std::memcpy(&box, box6, sizeof(box));
  TraceResult tr;
  if (ent->collisionModel) {
    CM_TransformedBoxTraceInit(&tr, start, end, &box, ent->collisionModel, mask, ent->currentOrigin,
                               ent->currentAngles, nullptr, nullptr);
  } else {
    CmBounds entBox;
    std::memcpy(&entBox, &ent->box, sizeof(entBox));
    CM_TransformedEntityBoxTraceInit(&tr, start, end, &box, &entBox, ent->contents, ent->currentOrigin,
                                     ent->currentAngles);
  }
  // Starting inside the entity counts as a hit too, so a link is blocked even when the entity sits
  // right on its first node.
  return tr.fraction < 1.0f || tr.startSolid;
}

// The flag on either node is enough, and the names may match in either direction, so the answer is
// the same for a link and its return link. A name of 0 never matches.
bool partnerLinkKept(const PathNode* a, const PathNode* b) {
  if (!((a->spawnflags | b->spawnflags) & PNF_KEEP_PARTNER_LINK)) return false;
  const ScrString at = a->names[PATH_NAME_TARGET], an = a->names[PATH_NAME_TARGETNAME];
  const ScrString bt = b->names[PATH_NAME_TARGET], bn = b->names[PATH_NAME_TARGETNAME];
  return (at && at == bn) || (bt && bt == an);
}

}  // namespace

// Leaves the links' own counts as they are; Path_ResetLinks clears those. The two belong together,
// since records gone while counts stay would leave cut links that no ring can enable.
void Path_ClearDisconnects() {
  std::memset(&g_links, 0, sizeof(g_links));
  DisconnectRecord* r = g_links.records;
  for (uint32_t i = 0; i < PATH_MAX_DISCONNECTS; ++i) {
    r[i].prev = uint16_t((i + PATH_MAX_DISCONNECTS - 1) % PATH_MAX_DISCONNECTS);
    r[i].next = uint16_t((i + 1) % PATH_MAX_DISCONNECTS);
  }
  AI_ClearEntityStates();
}

void Path_ResetLinks() {
  for (uint32_t n = 0; n < Path_NodeCount(); ++n) {
    PathNode* node = Path_NodeByIndex(n);
    PathLink* links = Path_NodeLinks(node);
    // The link array has two parts, each sorted by target: the enabled links in front up to
    // enabledLinkCount, the disabled ones behind. Here the whole array becomes the enabled part;
    // Path_DisableLinkAt and Path_EnableLinkTo then keep both parts in order.
    node->enabledLinkCount = node->linkCount;
    node->badplaceTeams = 0;
    for (uint32_t l = 0; l < node->linkCount; ++l) {
      links[l].disconnectCount = 0;
      std::memset(links[l].badplaceCounts, 0, sizeof(links[l].badplaceCounts));
    }
    // Insertion sort by target: link lists are short.
    for (uint32_t l = 1; l < node->linkCount; ++l) {
      const PathLink moving = links[l];
      uint32_t p = l;
      while (p > 0 && links[p - 1].nodeNum > moving.nodeNum) {
        links[p] = links[p - 1];
        --p;
      }
      links[p] = moving;
    }
  }
}

void Path_DisableLinkAt(PathNode* node, uint32_t linkIndex) {
  PathLink* links = Path_NodeLinks(node);
  // The count is a byte, and one more would wrap to 0 and make a cut link look open.
  if (links[linkIndex].disconnectCount == 255) {
    Scr_Error();
    return;
  }
  if (++links[linkIndex].disconnectCount != 1) return;
  const PathLink moving = links[linkIndex];
  --node->enabledLinkCount;
  // With targets 2, 4, 7 enabled and 5 disabled, cutting 4 shifts 7 down and puts 4 first in the
  // disabled part: 2, 7 and then 4, 5. Cutting 7 instead passes over 5 and gives 2, 4 and then 5,
  // 7.
  uint32_t p = linkIndex;
  for (; p < node->enabledLinkCount; ++p) links[p] = links[p + 1];
  while (p + 1u < node->linkCount && links[p + 1].nodeNum <= moving.nodeNum) {
    links[p] = links[p + 1];
    ++p;
  }
  links[p] = moving;
}

void Path_EnableLinkTo(PathNode* node, uint32_t target) {
  if (node == nullptr) return;
  PathLink* links = Path_NodeLinks(node);
  uint32_t i = node->enabledLinkCount;
  while (i < node->linkCount && links[i].nodeNum != target) ++i;
  if (i >= node->linkCount) return;
  if (--links[i].disconnectCount != 0) return;
  const PathLink moving = links[i];
  // The first loop brings the link to the front of the disabled part, the second into its sorted
  // place among the enabled: 2, 7 and 4, 5 become 2, 4, 7 and 5. enabledLinkCount rises last
  // because the loops work from the old border.
  uint32_t p = i;
  for (; p > node->enabledLinkCount; --p) links[p] = links[p - 1];
  while (p > 0 && links[p - 1].nodeNum >= moving.nodeNum) {
    links[p] = links[p - 1];
    --p;
  }
  links[p] = moving;
  ++node->enabledLinkCount;
}

// ======== node groups ========

void Path_DisconnectLinksTo(PathNode* node, PathNode* source) {
  // Lifting an earlier cut with the same key first keeps repeated calls from stacking records on
  // the same links.
  Path_RestoreLinksTo(node, source);
  const uint16_t t = uint16_t(Path_NodeIndex(node));
  PathNodeHit near[MAX_NODE_DISCONNECT_CANDIDATES];
  int32_t count = 0;
  if (source) {
    near[count++] = PathNodeHit{source, 0.0f};
  } else {
    float o[3];
    Path_GetNodeOrigin(node, o);
    const float r = Path_NodeIsKind(node, PATH_KINDS_WIDE_DISCONNECT) ? NODE_DISCONNECT_RADIUS_WIDE
                                                                      : NODE_DISCONNECT_RADIUS;
    count = Path_NodesInCylinder(o, nullptr, r, r, near, MAX_NODE_DISCONNECT_CANDIDATES, 0xFFFFFFFFu);
  }
  // Count first: a refused call cuts nothing.
  uint32_t needed = 0;
  for (int32_t c = 0; c < count; ++c) {
    const PathLink* links = Path_NodeLinks(near[c].node);
    for (uint32_t l = 0; l < near[c].node->linkCount; ++l) needed += links[l].nodeNum == t;
  }
  if (needed == 0) return;
  refuseFullPool(needed);
  // One call makes at most one group.
  if (g_links.groupCount >= PATH_MAX_NODE_GROUPS)
    Com_Error(ERR_DROP, "Max number of disconnected node groups exceeded (%u)", PATH_MAX_NODE_GROUPS);
  const uint16_t key = source ? uint16_t(Path_NodeIndex(source)) : PATH_NODE_NONE;
  for (int32_t c = 0; c < count; ++c) {
    PathNode* a = near[c].node;
    const uint16_t ai = uint16_t(Path_NodeIndex(a));
    // Going down is required: disabling the link at l moves it towards the end and shifts only
    // links already visited, so the ones below l stay put and each is handled once.
    for (int32_t l = int32_t(a->linkCount) - 1; l >= 0; --l) {
      if (Path_NodeLinks(a)[l].nodeNum != t) continue;
      const uint16_t rec = takeRecord(ai, t);
      // The restore above removed any older group with this key, so a match can only be the group
      // this call has made.
      NodeGroup* last = g_links.groupCount ? &g_links.groups[g_links.groupCount - 1] : nullptr;
      // The records of one call form one group, keyed as its restore asks
      // for it: a cut of all links never joins a pair's group.
      if (last && last->node == t && last->source == key) {
        addToRing(&last->head, rec);
      } else {
        NodeGroup& g = g_links.groups[g_links.groupCount++];
        g = NodeGroup{t, key, 0};
        addToRing(&g.head, rec);
      }
      Path_DisableLinkAt(a, uint32_t(l));
    }
  }
}

int32_t Path_RestoreLinksTo(PathNode* node, PathNode* source) {
  const uint16_t t = uint16_t(Path_NodeIndex(node));
  const uint16_t s = source ? uint16_t(Path_NodeIndex(source)) : PATH_NODE_NONE;
  for (uint32_t g = 0; g < g_links.groupCount; ++g) {
    // The key has to match exactly: a null source lifts the cut of all links and leaves groups
    // made for a single source.
    if (g_links.groups[g].node != t || g_links.groups[g].source != s) continue;
    const uint16_t head = g_links.groups[g].head;
    std::memmove(&g_links.groups[g], &g_links.groups[g + 1], (g_links.groupCount - g - 1) * sizeof(NodeGroup));
    --g_links.groupCount;
    returnRing(head);
    return head != 0;
  }
  return 0;
}

void Path_ConnectAllNodeGroups() {
  while (g_links.groupCount) {
    const uint16_t head = g_links.groups[0].head;
    std::memmove(&g_links.groups[0], &g_links.groups[1], (g_links.groupCount - 1) * sizeof(NodeGroup));
    --g_links.groupCount;
    returnRing(head);
  }
}

// ======== entities ========

void Path_ConnectEntityPaths(GameEntity* ent) {
  AiEntityState* st = AI_GetEntityState(ent->number);
  st->flags |= AI_ENT_PATHS_RECONNECTED;
  const uint16_t head = st->disconnectHead;
  st->disconnectHead = 0;
  returnRing(head);
}

void Path_DisconnectEntityPaths(GameEntity* ent) {
  // The entity's earlier cuts are lifted before new ones are sought, so an entity that has moved
  // frees the links it left and does not stack records on those it still blocks.
  Path_ConnectEntityPaths(ent);
  AiEntityState* st = AI_GetEntityState(ent->number);
  st->flags &= ~AI_ENT_PATHS_RECONNECTED;
  st->lastDisconnectTime = G_GetTime();

  // The farthest reach on each axis, so the root of their squares covers the entity at any
  // rotation. With a centred box of half size 10, 10, 40 the radius is about 42.4 + 256 + 75.1 =
  // 373.5.
  const float ext[3] = {std::fabs(ent->box.midPoint[0]) + ent->box.halfSize[0],
                        std::fabs(ent->box.midPoint[1]) + ent->box.halfSize[1],
                        std::fabs(ent->box.midPoint[2]) + ent->box.halfSize[2]};
  const float walk = std::sqrt(15.0f * 15.0f + 15.0f * 15.0f + 72.0f * 72.0f);
  const float radius = std::sqrt(ext[0] * ext[0] + ext[1] * ext[1] + ext[2] * ext[2]) + 256.0f + walk;
  static PathNodeHit near[MAX_NEAR_NODES];
  int32_t count = Path_NodesInCylinder(ent->currentOrigin, nullptr, radius, radius, near, MAX_NEAR_NODES, 0xFFFFFFFFu);
  if (count >= MAX_NEAR_NODES) {
    count = 0;
    for (uint32_t i = 0; i < Path_SpawnedNodeCount() && count < MAX_NEAR_NODES; ++i)
      near[count++] = PathNodeHit{Path_NodeByIndex(i), 0.0f};
  }
  // The links the entity blocks, found before any is cut.
  struct Cut {
    PathNode* node;
    // The target is kept instead of a link index because each cut moves links within the node's
    // array.
    uint16_t target;
  };
  static Cut cuts[PATH_MAX_DISCONNECTS];
  uint32_t cutCount = 0;
  for (int32_t c = 0; c < count; ++c) {
    PathNode* a = near[c].node;
    // Nodes attached to the entity keep their links in both directions: here as the owner, below
    // as the target.
    if (Path_NodeParent(a) == ent) continue;
    float from[3];
    Path_GetNodeOrigin(a, from);
    const float* box = Path_NodeIsKind(a, PATH_KINDS_3D) ? WALK_BOX_3D : WALK_BOX;
    const PathLink* links = Path_NodeLinks(a);
    for (int32_t l = int32_t(a->linkCount) - 1; l >= 0; --l) {
      PathNode* b = Path_NodeByIndex(links[l].nodeNum);
      if (partnerLinkKept(a, b) || Path_NodeParent(b) == ent) continue;
      float to[3];
      Path_GetNodeOrigin(b, to);
      if (traceHitsEntity(from, to, box, ent, PATH_TRACE_MASK) && cutCount < PATH_MAX_DISCONNECTS)
        cuts[cutCount++] = Cut{a, links[l].nodeNum};
    }
  }
  // A list filled to its limit is always refused, as at most PATH_MAX_DISCONNECTS - 1 records can
  // be free. Nothing has been cut up to here.
  refuseFullPool(cutCount);
  for (uint32_t k = 0; k < cutCount; ++k) {
    PathNode* a = cuts[k].node;
    addToRing(&st->disconnectHead, takeRecord(uint16_t(Path_NodeIndex(a)), cuts[k].target));
    // The first enabled link to that target (its position may have moved).
    const PathLink* links = Path_NodeLinks(a);
    for (uint32_t l = 0; l < a->linkCount; ++l) {
      // Enabled links lie in front, so the first match is one still open if there is any. With two
      // links to one target, the first cut moves its link back and the second cut finds the other.
      if (links[l].nodeNum == cuts[k].target) {
        Path_DisableLinkAt(a, l);
        break;
      }
    }
  }
}

bool Path_EntityDisconnectsPaths(const GameEntity* ent) {
  const AiEntityState* st = AI_GetEntityState(ent->number);
  return st && (st->flags & AI_ENT_BLOCKS_PATHS);
}

void Path_DisconnectAllEntityPaths() {
  for (uint32_t e = 0; e < G_GetEntityCount(); ++e) {
    GameEntity* ent = G_GetEntity(e);
    const AiEntityState* st = AI_GetEntityState(e);
    constexpr uint32_t BOTH = AI_ENT_BLOCKS_PATHS | AI_ENT_BLOCKS_PATHS_FROM_START;
    if (ent->inUse && (st->flags & BOTH) == BOTH) Path_DisconnectEntityPaths(ent);
  }
}

// ======== badplace counts ========

bool Path_LinkBlockedForTeam(uint32_t from, uint32_t to, int32_t team) {
  const PathNode* node = Path_NodeByIndex(from);
  if (node == nullptr || team < 1) return false;
  const uint32_t t = team > 3 ? 2u : uint32_t(team - 1);
  const PathLink* links = Path_NodeLinks(node);
  for (uint32_t l = 0; l < node->linkCount; ++l)
    if (links[l].nodeNum == to) return links[l].badplaceCounts[t] != 0;
  return false;
}

// Only links from outside the brush to inside are counted, so a path that starts in it can still
// lead out. The links are found by position each time, so taking counts back needs the brush where
// it was when they were added.
void Path_MarkBadplaceBrushLinks(const GameEntity* brush, uint32_t teamMask, int32_t delta) {
  const bounds& b = brush->box;
  const float hx = std::fabs(b.midPoint[0]) + b.halfSize[0];
  const float hy = std::fabs(b.midPoint[1]) + b.halfSize[1];
  static PathNodeHit near[MAX_NEAR_NODES];
  const int32_t count = Path_NodesInCylinder(brush->currentOrigin, nullptr, std::sqrt(hx * hx + hy * hy) + 257.0f,
                                             2.0f * b.halfSize[2] + 257.0f, near, MAX_NEAR_NODES,
                                             PATH_KINDS_ALL_BUT_ERROR);
  // The array outlives the call and holds old answers for nodes not found this time, which is why
  // isInside looks the index up in near before reading it.
  static bool inside[MAX_PATH_NODES];
  for (int32_t c = 0; c < count; ++c) {
    float o[3];
    Path_GetNodeOrigin(near[c].node, o);
    inside[Path_NodeIndex(near[c].node)] = AI_PointInEntity(o, brush);
  }
  auto isInside = [&](uint32_t index) {
    for (int32_t c = 0; c < count; ++c)
      if (Path_NodeIndex(near[c].node) == index) return inside[index];
    return false;
  };
  for (int32_t c = 0; c < count; ++c) {
    PathNode* a = near[c].node;
    if (inside[Path_NodeIndex(a)]) continue;
    bool marked = false;
    PathLink* links = Path_NodeLinks(a);
    for (uint32_t l = 0; l < a->linkCount; ++l) {
      if (!isInside(links[l].nodeNum)) continue;
      addBadplaceCounts(links[l], teamMask, delta);
      marked = true;
    }
    if (marked) recomputeBadplaceTeams(a);
  }
}

void Path_MarkBadplaceArcLinks(const BadPlace* bp, uint32_t teamMask, int32_t delta) {
  const BadPlaceArc& arc = bp->arc;
  const float* O = arc.origin;
  const float r = arc.radius, h = arc.halfHeight, s = arc.startYaw, e = arc.endYaw;
  float span = e - s;
  // Angles may run through 0: from 350 to 10 gives -340, corrected to 20.
  if (span < 0.0f) span += 360.0f;
  const bool narrow = span < 180.0f;
  const bool fullCircle = s == 0.0f && e == 360.0f;
  const float R = r + 15.0f;
  const float degToRad = float(M_PI / 180.0);
  // ks and ke are the normals of the two edges, pointing into the arc. For an arc from 0 to 90
  // they are (0,1) and (1,0), so fs is the y offset and fe the x offset, both positive inside.
  const float ks[2] = {-std::sin(s * degToRad), std::cos(s * degToRad)};
  const float ke[2] = {std::sin(e * degToRad), -std::cos(e * degToRad)};
  const float m = (s + span / 2.0f) * degToRad;
  // The distance from the origin to the centroid of a circular sector, with the degrees folded
  // into 240 / pi: a span of 90 gives about 0.6 r, a full circle 0. The test on span avoids a
  // division by 0.
  const float cdist = span > 0.0f ? (240.0f / float(M_PI)) * std::sin(span / 2.0f * degToRad) / span * r : 0.0f;
  const float C[2] = {O[0] + std::cos(m) * cdist, O[1] + std::sin(m) * cdist};

  static PathNodeHit near[MAX_NEAR_NODES];
  const int32_t count =
      Path_NodesInCylinder(O, nullptr, r + 257.0f, h + 129.0f, near, MAX_NEAR_NODES, PATH_KINDS_ALL_BUT_ERROR);
  auto fs = [&](const float* X) { return ks[0] * (X[0] - O[0]) + ks[1] * (X[1] - O[1]); };
  auto fe = [&](const float* X) { return ke[0] * (X[0] - O[0]) + ke[1] * (X[1] - O[1]); };
  for (int32_t c = 0; c < count; ++c) {
    PathNode* a = near[c].node;
    float P[3];
    Path_GetNodeOrigin(a, P);
    bool marked = false;
    PathLink* links = Path_NodeLinks(a);
    for (uint32_t l = 0; l < a->linkCount; ++l) {
      float Q[3];
      Path_GetNodeOrigin(Path_NodeByIndex(links[l].nodeNum), Q);
      const float u[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
      const float w[3] = {Q[0] - O[0], Q[1] - O[1], Q[2] - O[2]};
      const float g[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
      const float uu = u[0] * u[0] + u[1] * u[1];
      const float ww = w[0] * w[0] + w[1] * w[1];
      const float dA = (P[0] - C[0]) * (P[0] - C[0]) + (P[1] - C[1]) * (P[1] - C[1]);
      const float dB = (Q[0] - C[0]) * (Q[0] - C[0]) + (Q[1] - C[1]) * (Q[1] - C[1]);
      if (dB > dA) {
        // Leaving: a link from inside outwards, or pointing away, is left.
        if (uu < R * R && ww < R * R) continue;
        // A link that gets past this test too is checked like an entering one, since it heads
        // towards the origin and may cross the arc to its far side.
        if (g[0] * u[0] + g[1] * u[1] + g[2] * u[2] > 0.0f) continue;
      }
      if ((u[2] >= h && w[2] >= h) || (u[2] <= -h && w[2] <= -h)) continue;
      if (uu > R * R && ww > R * R) {
        // Both ends lie outside the circle, so the crossing times solve a quadratic along the
        // link. From (-200,0) to (200,0) with R = 100, b is 80000, aa 160000 and D 1.6e9, giving
        // t1 = 0.25 and t2 = 0.75, the points x = -100 and 100.
        const float b = -(g[0] * u[0] + g[1] * u[1]);
        if (b <= 0.0f) continue;
        const float aa = g[0] * g[0] + g[1] * g[1];
        const float D = b * b - (uu - R * R) * aa;
        if (D <= 0.0f) continue;
        const float t1 = (b - std::sqrt(D)) / aa;
        if (t1 >= 1.0f) continue;
        const float z1 = u[2] + g[2] * t1;
        // Entering the circle above or below the height band is not yet a miss: the link may slope
        // into it before leaving at t2. Two heights out of range on opposite sides mean that it
        // passed through the band between.
        if (z1 * z1 > h * h) {
          const float t2 = (b + std::sqrt(D)) / aa;
          if (t2 >= 1.0f) continue;
          const float z2 = u[2] + g[2] * t2;
          if (z2 * z2 > h * h && z1 * z2 >= 0.0f) continue;
        }
      }
      if (!fullCircle) {
        // Below 180 degrees the arc is where the half planes of both edges meet, so a link with
        // both ends behind one edge misses it. From 180 on the arc is their union, and both ends
        // must be behind both edges.
        if (narrow) {
          if ((fs(P) < 0.0f && fs(Q) < 0.0f) || (fe(P) < 0.0f && fe(Q) < 0.0f)) continue;
        } else if (fs(P) < 0.0f && fs(Q) < 0.0f && fe(P) < 0.0f && fe(Q) < 0.0f) {
          continue;
        }
      }
      addBadplaceCounts(links[l], teamMask, delta);
      marked = true;
    }
    if (marked) recomputeBadplaceTeams(a);
  }
}

uint32_t Path_DisconnectRecordsInUse() { return g_links.inUse; }
uint32_t Path_NodeGroupCount() { return g_links.groupCount; }

// ======== save and restore ========

namespace {

void writeRing(uint16_t head, MemFile* save) {
  const DisconnectRecord* r = g_links.records;
  uint16_t i = head;
  uint32_t steps = 0;
  do {
    // Only the contents are written, not the record's index; a load gets that from the head and
    // then from each next.
    MemFile_WriteData(save, sizeof(DisconnectRecord), &r[i]);
    i = r[i].next;
  } while (i != head && ++steps < PATH_MAX_DISCONNECTS);
}

// Records read back and checked before any of them is applied.
struct LoadedRecord {
  uint16_t index;
  DisconnectRecord record;
};
struct LoadScratch {
  LoadedRecord records[PATH_MAX_DISCONNECTS];
  uint32_t count;
  // Marks the indexes a saved ring may not use: record 0, records in use and those already read in
  // this load.
  bool taken[PATH_MAX_DISCONNECTS];
};
LoadScratch g_loadScratch;

void beginLoad() {
  g_loadScratch.count = 0;
  std::memset(g_loadScratch.taken, 0, sizeof(g_loadScratch.taken));
  const DisconnectRecord* r = g_links.records;
  // Mark the records in use so a saved index can only name a free one.
  bool free[PATH_MAX_DISCONNECTS] = {};
  uint32_t steps = 0;
  for (uint16_t i = r[0].next; i != 0 && steps < PATH_MAX_DISCONNECTS; i = r[i].next, ++steps) free[i] = true;
  for (uint32_t i = 1; i < PATH_MAX_DISCONNECTS; ++i) g_loadScratch.taken[i] = !free[i];
  g_loadScratch.taken[0] = true;
}

// The index of the last link of node to target, -1 when it has none.
int32_t lastLinkTo(const PathNode* node, uint32_t target) {
  const PathLink* links = Path_NodeLinks(node);
  // Disabled links lie behind the enabled ones, so searching from the end finds a disabled link
  // first if there is one.
  for (int32_t l = int32_t(node->linkCount) - 1; l >= 0; --l)
    if (links[l].nodeNum == target) return l;
  return -1;
}

// Reads one ring starting at head, checking each record as it comes.
void readRing(const char* what, uint16_t head, MemFile* save) {
  const uint32_t nodes = Path_NodeCount();
  const uint32_t first = g_loadScratch.count;
  uint16_t i = head;
  uint32_t steps = 0;
  do {
    // The code below each check uses the value just checked, so G_SaveError must not return. The
    // index is tested before the record is read, and the record before it is stored.
    if (i == 0 || i >= PATH_MAX_DISCONNECTS)
      G_SaveError(0, "Path_LoadDisconnects: %s names record %u", what, uint32_t(i));
    if (g_loadScratch.taken[i]) G_SaveError(0, "Path_LoadDisconnects: %s names record %u again", what, uint32_t(i));
    if (++steps >= PATH_MAX_DISCONNECTS) G_SaveError(0, "Path_LoadDisconnects: %s's ring does not close", what);
    DisconnectRecord rec;
    MemFile_ReadData(save, sizeof(rec), &rec);
    if (save->failed) G_SaveError(0, "Path_LoadDisconnects: the save ends inside %s", what);
    if (rec.node >= nodes || rec.target >= nodes)
      G_SaveError(0, "Path_LoadDisconnects: %s links node %u to node %u of %u", what, uint32_t(rec.node),
                  uint32_t(rec.target), nodes);
    const int32_t link = lastLinkTo(Path_NodeByIndex(rec.node), rec.target);
    if (link < 0)
      G_SaveError(0, "Path_LoadDisconnects: %s: node %u has no link to node %u", what, uint32_t(rec.node),
                  uint32_t(rec.target));
    g_loadScratch.taken[i] = true;
    // The back links follow from the order read, whatever the save says.
    rec.prev = g_loadScratch.count > first ? g_loadScratch.records[g_loadScratch.count - 1].index : 0;
    g_loadScratch.records[g_loadScratch.count++] = LoadedRecord{i, rec};
    i = rec.next;
  } while (i != head);
  g_loadScratch.records[first].record.prev = g_loadScratch.records[g_loadScratch.count - 1].index;
}

// Raises the loaded records' link counts and moves the records into the
// pool at their own indexes. A count that would pass 255 undoes the counts
// already raised and is the save error, with nothing changed.
void applyLoaded() {
  const uint32_t n = g_loadScratch.count;
  // The nodes' own records came first and put every disconnected link among
  // the disabled ones.
  for (uint32_t k = 0; k < n; ++k) {
    const DisconnectRecord& rec = g_loadScratch.records[k].record;
    PathNode* node = Path_NodeByIndex(rec.node);
    if (lastLinkTo(node, rec.target) < int32_t(node->enabledLinkCount))
      G_SaveError(0, "Path_LoadDisconnects: the link from node %u to %u is not disabled", uint32_t(rec.node),
                  uint32_t(rec.target));
  }
  for (uint32_t k = 0; k < n; ++k) {
    const DisconnectRecord& rec = g_loadScratch.records[k].record;
    PathNode* node = Path_NodeByIndex(rec.node);
    PathLink& link = Path_NodeLinks(node)[lastLinkTo(node, rec.target)];
    if (link.disconnectCount == 255) {
      for (uint32_t j = 0; j < k; ++j) {
        const DisconnectRecord& done = g_loadScratch.records[j].record;
        PathNode* dn = Path_NodeByIndex(done.node);
        --Path_NodeLinks(dn)[lastLinkTo(dn, done.target)].disconnectCount;
      }
      G_SaveError(0, "Path_LoadDisconnects: the link from node %u to node %u is disconnected too often",
                  uint32_t(rec.node), uint32_t(rec.target));
    }
    // Raised directly, as the link already lies in the disabled part; Path_DisableLinkAt would
    // move it and lower enabledLinkCount a second time.
    ++link.disconnectCount;
  }
  DisconnectRecord* r = g_links.records;
  for (uint32_t k = 0; k < n; ++k) {
    const LoadedRecord& lr = g_loadScratch.records[k];
    const uint16_t i = lr.index;
    // Each record is unlinked from the free ring before it is overwritten, because its old prev
    // and next are what tie its free neighbours together.
    r[r[i].prev].next = r[i].next;
    r[r[i].next].prev = r[i].prev;
    r[i] = lr.record;
    ++g_links.inUse;
  }
}

}  // namespace

void Path_SaveDisconnects(MemFile* save) {
  const uint16_t count = uint16_t(g_links.groupCount);
  MemFile_WriteData(save, sizeof(count), &count);
  for (uint32_t g = 0; g < g_links.groupCount; ++g) {
    MemFile_WriteData(save, sizeof(NodeGroup), &g_links.groups[g]);
    writeRing(g_links.groups[g].head, save);
  }
}

void Path_LoadDisconnects(MemFile* save) {
  uint16_t count = 0;
  MemFile_ReadData(save, sizeof(count), &count);
  if (save->failed) G_SaveError(0, "Path_LoadDisconnects: the save ends before the node groups");
  if (count > PATH_MAX_NODE_GROUPS)
    G_SaveError(0, "Path_LoadDisconnects: %u node groups (at most %u)", uint32_t(count), PATH_MAX_NODE_GROUPS);
  static NodeGroup groups[PATH_MAX_NODE_GROUPS];
  // One start serves all groups, so that a record named by two of them is refused.
  beginLoad();
  const uint32_t nodes = Path_NodeCount();
  for (uint32_t g = 0; g < count; ++g) {
    MemFile_ReadData(save, sizeof(NodeGroup), &groups[g]);
    if (save->failed) G_SaveError(0, "Path_LoadDisconnects: the save ends inside node group %u", g);
    if (groups[g].node >= nodes || (groups[g].source != PATH_NODE_NONE && groups[g].source >= nodes))
      G_SaveError(0, "Path_LoadDisconnects: node group %u names node %u and %u of %u", g, uint32_t(groups[g].node),
                  uint32_t(groups[g].source), nodes);
    readRing("a node group", groups[g].head, save);
  }
  applyLoaded();
  // The groups stay in the local array until all checks are passed, so a refused save leaves
  // g_links as it was.
  std::memcpy(g_links.groups, groups, count * sizeof(NodeGroup));
  g_links.groupCount = count;
}

void Path_SaveEntityDisconnects(const GameEntity* ent, MemFile* save) {
  const AiEntityState* st = AI_GetEntityState(ent->number);
  // The ring is written but not its head, so st->disconnectHead has to be set again before
  // Path_LoadEntityDisconnects runs; at 0 nothing is written here and nothing is read there.
  if (st && st->disconnectHead) writeRing(st->disconnectHead, save);
}

void Path_LoadEntityDisconnects(GameEntity* ent, MemFile* save) {
  AiEntityState* st = AI_GetEntityState(ent->number);
  if (st == nullptr || st->disconnectHead == 0) return;
  const uint16_t head = st->disconnectHead;
  // The head stays unset until its ring holds together.
  st->disconnectHead = 0;
  // A new start takes in the records that earlier loads have moved out of the free ring.
  beginLoad();
  readRing("an entity's ring", head, save);
  applyLoaded();
  st->disconnectHead = head;
}
