// Entity sectors: a tree of up to 1024 sectors over the world's horizontal
// extent, each split in two on x or y. An entity sits in the deepest sector
// whose split it does not cross; a sector pushes its entities down only when
// it is sorted (when an entity is linked into it), so entities may also sit
// higher than they need to. Each sector's contents words are ORs over its
// subtree (a superset after unlinks until refreshed), which lets queries
// skip whole subtrees.
//
// Invariant: an entity in child 0 of a sector has its linked minimum on the
// sector's axis above dist, one in child 1 its maximum below dist.
#include <cmath>
#include <cstring>

#include "collision/cm_local.h"
#include "core/error.h"
#include "core/hook_records.h"

namespace {

// The highest index is CM_MAX_SECTORS - 1, so that value, and not the count, has to fit.
static_assert(CM_MAX_SECTORS - 1 <= 0xFFFF, "sector indices are u16");
// The largest stored value is CM_MAX_ENTITY_LINKS itself, for the last entity, and 0 is kept as
// the end of a list.
static_assert(CM_MAX_ENTITY_LINKS < 0xFFFF, "sector lists hold entity number + 1 in a u16");

// Index 0 is never a real sector: it stands for no child, no parent and, in a link, not linked.
// Zeroed memory therefore reads as an empty tree.
constexpr uint16_t ROOT_SECTOR = 1;

struct SectorWorld {
  CmBounds worldBounds;
  // Free sectors are chained through parentOrNextFree, which holds the parent once a sector is in
  // use.
  uint16_t freeHead;  // 0: every sector is in use
  CmSector sectors[CM_MAX_SECTORS];
  // Indexed by entity number, so a link's position identifies its entity and the link needs no
  // number of its own.
  CmSectorLink links[CM_MAX_ENTITY_LINKS];
};
SectorWorld g_world;
// Kept outside g_world so that the memset in CM_ResetWorldSectors leaves the installed hooks
// alone.
CmEntityHooks g_entityHooks;

inline uint16_t linkNumber(const CmSectorLink* link) { return uint16_t(link - g_world.links); }

// The game's contents word of a linked entity.
inline uint32_t gameContents(uint16_t entnum) { return g_entityHooks.contents(entnum); }

void checkLink(const CmSectorLink* link, const char* caller) {
  if (link < g_world.links || link >= g_world.links + CM_MAX_ENTITY_LINKS)
    Com_Error(ERR_DROP, "\x1f%s: not an entity link", caller);
}

// A free sector split across the longer horizontal side of the box, or 0
// when that side is too short to split or no sector is free.
uint16_t allocSector(const float* boxMin, const float* boxMax) {
  // A tie goes to y. A box 1000 wide on x and 600 on y gives axis 0 and size 1000.
  const uint16_t axis = boxMax[1] - boxMin[1] >= boxMax[0] - boxMin[0] ? 1 : 0;
  const float size = boxMax[axis] - boxMin[axis];
  // The negated comparison also turns away a size that is not a number.
  if (!(size > CM_SECTOR_MIN_SPLIT_SIZE) || g_world.freeHead == 0) return 0;
  const uint16_t index = g_world.freeHead;
  CmSector& sector = g_world.sectors[index];
  // The next free index has to be read before the sector is cleared, because it lives in the
  // sector itself. After the clear the parent is 0 until sortSector fills it in.
  g_world.freeHead = sector.parentOrNextFree;
  sector = CmSector{};
  sector.axis = axis;
  sector.dist = (boxMin[axis] + boxMax[axis]) * 0.5f;
  return index;
}

// Inserts in ascending entity-number order.
void addEntityToSector(uint16_t sectorIndex, uint16_t entnum) {
  // slot points at the field to rewrite, so inserting at the head and in the middle are the same
  // step. With entities 3 and 7 listed (stored as 4 and 8), inserting 5 passes the 4, stops at the
  // 8, stores 8 as the new link's next and 6 in entity 3's link.
  uint16_t* slot = &g_world.sectors[sectorIndex].firstEntity;
  while (*slot && *slot - 1 < entnum) slot = &g_world.links[*slot - 1].nextEntity;
  g_world.links[entnum].nextEntity = *slot;
  *slot = uint16_t(entnum + 1);
  g_world.links[entnum].sector = sectorIndex;
}

// Pushes the sector's entities that lie wholly on one side of its split
// into that child, making a missing child (over the given box) when a
// sector is free.
void sortSector(uint16_t sectorIndex, const float* boxMin, const float* boxMax) {
  // Entities move down one level only, since the child is not sorted in turn. This sector's
  // contents words stay as they are because they cover the whole subtree.
  CmSector& sector = g_world.sectors[sectorIndex];
  const int a = sector.axis;
  uint16_t* slot = &sector.firstEntity;
  while (*slot) {
    const uint16_t entnum = uint16_t(*slot - 1);
    CmSectorLink& link = g_world.links[entnum];
    int side = -1;
    // Both tests are strict, so an entity that touches the split stays here, as the invariant on
    // the children requires. They read the box stored in the link, which must be up to date before
    // sorting.
    if (link.mins[a] > sector.dist)
      side = 0;
    else if (sector.dist > link.maxs[a])
      side = 1;
    if (side >= 0 && !sector.children[side]) {
      if (const uint16_t child = allocSector(boxMin, boxMax)) {
        sector.children[side] = child;
        g_world.sectors[child].parentOrNextFree = sectorIndex;
      }
    }
    // The entity crosses the split, or no child could be made for it. Only here does slot advance:
    // after a move, *slot already names the following entity.
    if (side < 0 || !sector.children[side]) {
      slot = &link.nextEntity;
      continue;
    }
    const uint16_t child = sector.children[side];
    *slot = link.nextEntity;
    // This overwrites link.nextEntity, so the entity must already be out of this sector's list, or
    // the rest of that list would be lost.
    addEntityToSector(child, entnum);
    // Queries reject a sector by these words before looking at its list, so an entity moved
    // without them could not be found.
    g_world.sectors[child].entityContents |= gameContents(entnum);
    g_world.sectors[child].modelContents |= link.contents;
  }
}

// Recomputes the contents words from the sector up, stopping at the first
// sector they do not change.
void refreshSectorContents(uint16_t sectorIndex) {
  // The root's parent is 0, which ends the climb.
  while (sectorIndex) {
    CmSector& sector = g_world.sectors[sectorIndex];
    uint32_t entityContents = 0, modelContents = 0;
    for (uint16_t child : sector.children) {
      if (!child) continue;
      entityContents |= g_world.sectors[child].entityContents;
      modelContents |= g_world.sectors[child].modelContents;
    }
    for (uint16_t e = sector.firstEntity; e; e = g_world.links[e - 1].nextEntity) {
      // The game's word is asked for afresh, so a change since the entity was linked is picked up
      // here.
      entityContents |= gameContents(uint16_t(e - 1));
      modelContents |= g_world.links[e - 1].contents;
    }
    // A parent depends on this sector only through these two words, so nothing above can change
    // either.
    if (entityContents == sector.entityContents && modelContents == sector.modelContents) return;
    sector.entityContents = entityContents;
    sector.modelContents = modelContents;
    sectorIndex = sector.parentOrNextFree;
  }
}

// ---- area query ------------------------------------------------------------------

struct AreaQuery {
  const CmBounds* box;
  uint16_t* list;
  uint32_t maxCount;
  uint32_t contentsMask;
  uint32_t count;
};

// False once the list is full.
bool areaEntities(uint16_t sectorIndex, AreaQuery& q) {
  const CmBounds& box = *q.box;
  while (sectorIndex) {
    const CmSector& sector = g_world.sectors[sectorIndex];
    // True means only that this subtree has nothing to add; the search goes on elsewhere.
    if (!(sector.entityContents & q.contentsMask)) return true;
    for (uint16_t e = sector.firstEntity; e; e = g_world.links[e - 1].nextEntity) {
      if (!(gameContents(uint16_t(e - 1)) & q.contentsMask)) continue;
      float midPoint[3], halfSize[3];
      // The overlap test uses the box the hook gives now, not the mins and maxs stored when the
      // entity was linked.
      g_entityHooks.absBox(uint16_t(e - 1), midPoint, halfSize);
      // Written so that a box that is not a number overlaps nothing.
      bool overlap = true;
      for (int i = 0; i < 3 && overlap; ++i)
        overlap = std::fabs(midPoint[i] - box.midPoint[i]) <= halfSize[i] + box.halfSize[i];
      if (!overlap) continue;
      // Checked only once a further match is found, so exactly maxCount matches still finish the
      // walk and return true, and a maxCount of 0 never writes to the list.
      if (q.count >= q.maxCount) return false;
      q.list[q.count++] = uint16_t(e - 1);
    }
    // Entities of child 0 start above dist and those of child 1 end below
    // it, so a box touching dist from one side needs only that side.
    const int a = sector.axis;
    const bool above = box.midPoint[a] + box.halfSize[a] > sector.dist;
    const bool below = box.midPoint[a] - box.halfSize[a] < sector.dist;
    if (above && below) {
      if (!areaEntities(sector.children[0], q)) return false;
      sectorIndex = sector.children[1];
    } else if (above) {
      sectorIndex = sector.children[0];
    } else if (below) {
      sectorIndex = sector.children[1];
    } else {
      // A box with no extent lying exactly on the split, such as midPoint 64 and halfSize 0 with
      // dist 64, meets neither child, as their entities lie strictly to one side.
      return true;
    }
  }
  return true;
}

// ---- segment walks ---------------------------------------------------------------

inline void lerp4(const float* a, const float* b, float t, float* out) {
  // The fourth component is interpolated along with the position; the walks that fill a
  // TraceResult compare it with result->fraction. out may be the same array as a, since each
  // component is read before it is written.
  for (int i = 0; i < 4; ++i) out[i] = a[i] + t * (b[i] - a[i]);
}

// Where a box sweep's segment crosses a sector's split, widened by the box's
// extent: the sectors split only a segment whose ends lie at different
// distances, however close (see CM_SplitSegment).
using Split = CmSplit;
inline Split splitAt(float t1, float t2, float offset) { return CM_SplitSegment(t1, t2, offset, 0.0f); }

// Recurses into the nearer piece of a split segment and loops on the farther one, so hits found
// early shorten the result before the rest is walked.
void clipMoveToEntities(uint16_t sectorIndex, const CmMoveClip* clip, const float* p1In, const float* p2,
                        TraceResult* result) {
  float p1[4];
  std::memcpy(p1, p1In, sizeof(p1));
  while (sectorIndex) {
    const CmSector& sector = g_world.sectors[sectorIndex];
    // The two words may be matched by different entities, so passing this test promises no hit;
    // each link's own contents are tested again below.
    if (!(sector.entityContents & clip->contentsMask) || !(sector.modelContents & clip->contentsMask)) return;
    for (uint16_t e = sector.firstEntity; e; e = g_world.links[e - 1].nextEntity) {
      const CmSectorLink& link = g_world.links[e - 1];
      if (link.contents & clip->contentsMask) g_entityHooks.clipMoveToEntity(clip, &link, uint16_t(e - 1), result);
    }
    const int a = sector.axis;
    const float t1 = p1[a] - sector.dist, t2 = p2[a] - sector.dist;
    const float offset = clip->extents[a];
    // The box must clear the split by its whole extent to need one child. With dist 100 and an
    // extent of 16, a move from 150 to 120 gives 50 and 20 and stays in child 0, while one to 110
    // gives 50 and 10 and visits both.
    if (CM_Min(t1, t2) >= offset) {
      sectorIndex = sector.children[0];
      continue;
    }
    if (CM_Max(t1, t2) <= -offset) {
      sectorIndex = sector.children[1];
      continue;
    }
    // What is left of the segment starts no nearer than the closest hit so far, so neither child
    // can improve on it.
    if (p1[3] >= result->fraction) return;
    const Split s = splitAt(t1, t2, offset);
    float mid[4];
    lerp4(p1, p2, s.frac, mid);
    clipMoveToEntities(sector.children[s.side], clip, p1, mid, result);
    // Both pieces are measured from the same p1, so it may be moved forward only after mid has
    // been computed and the near piece walked.
    lerp4(p1, p2, s.frac2, p1);
    sectorIndex = sector.children[1 - s.side];
  }
}

// Takes the same path as clipMoveToEntities but keeps no fraction: the first nonzero answer from a
// hook ends the whole walk, and 0 means nothing answered.
uint32_t clipSightTraceToEntities(uint16_t sectorIndex, const CmMoveClip* clip, const float* p1In, const float* p2) {
  float p1[4];
  std::memcpy(p1, p1In, sizeof(p1));
  while (sectorIndex) {
    const CmSector& sector = g_world.sectors[sectorIndex];
    if (!(sector.entityContents & clip->contentsMask) || !(sector.modelContents & clip->contentsMask)) return 0;
    for (uint16_t e = sector.firstEntity; e; e = g_world.links[e - 1].nextEntity)
      if (const uint32_t answer = g_entityHooks.sightTraceToEntity(clip, &g_world.links[e - 1])) return answer;
    const int a = sector.axis;
    const float t1 = p1[a] - sector.dist, t2 = p2[a] - sector.dist;
    const float offset = clip->extents[a];
    if (CM_Min(t1, t2) >= offset) {
      sectorIndex = sector.children[0];
      continue;
    }
    if (CM_Max(t1, t2) <= -offset) {
      sectorIndex = sector.children[1];
      continue;
    }
    const Split s = splitAt(t1, t2, offset);
    float mid[4];
    lerp4(p1, p2, s.frac, mid);
    if (const uint32_t answer = clipSightTraceToEntities(sector.children[s.side], clip, p1, mid)) return answer;
    lerp4(p1, p2, s.frac2, p1);
    sectorIndex = sector.children[1 - s.side];
  }
  return 0;
}

// Unlike the other walks, this one asks the children before the sector's own entities, so which
// blocker is answered depends on that order.
uint32_t pointSightTraceToEntities(uint16_t sectorIndex, const CmPointTrace* trace, const float* p1,
                                   const float* p2) {
  if (!sectorIndex) return 0;
  const CmSector& sector = g_world.sectors[sectorIndex];
  if (!(sector.entityContents & trace->contentsMask) || !(sector.modelContents & trace->contentsMask)) return 0;
  const int a = sector.axis;
  const float d1 = p1[a] - sector.dist, d2 = p2[a] - sector.dist;
  uint32_t answer;
  // An end lying on the split counts with the other end's side: distances 0 and -5 go to child 1,
  // 0 and 5 to child 0.
  if (d1 * d2 >= 0.0f) {
    answer = pointSightTraceToEntities(sector.children[CM_Min(d1, d2) >= 0.0f ? 0 : 1], trace, p1, p2);
  } else {
    float mid[4];
    // The signs differ here, so the divisor cannot be zero. Distances 30 and -10 put the crossing
    // at 30 / 40 = 0.75 of the segment.
    lerp4(p1, p2, d1 / (d1 - d2), mid);
    const int first = d1 > 0.0f ? 0 : 1;
    answer = pointSightTraceToEntities(sector.children[first], trace, p1, mid);
    if (!answer) answer = pointSightTraceToEntities(sector.children[1 - first], trace, mid, p2);
  }
  if (answer) return answer;
  for (uint16_t e = sector.firstEntity; e; e = g_world.links[e - 1].nextEntity)
    if ((answer = g_entityHooks.pointSightTraceToEntity(trace, &g_world.links[e - 1]))) return answer;
  return 0;
}

void pointTraceToEntities(uint16_t sectorIndex, const CmPointTrace* trace, const float* p1In, const float* p2,
                          TraceResult* result) {
  float p1[4];
  std::memcpy(p1, p1In, sizeof(p1));
  while (sectorIndex) {
    const CmSector& sector = g_world.sectors[sectorIndex];
    if (!(sector.entityContents & trace->contentsMask)) return;
    // With ignoreModelContents set, only the game's contents word can rule out a subtree.
    if (!trace->ignoreModelContents && !(sector.modelContents & trace->contentsMask)) return;
    for (uint16_t e = sector.firstEntity; e; e = g_world.links[e - 1].nextEntity)
      g_entityHooks.clipMoveToEntityModel(trace, &g_world.links[e - 1], uint16_t(e - 1), result);
    const int a = sector.axis;
    const float d1 = p1[a] - sector.dist, d2 = p2[a] - sector.dist;
    if (d1 * d2 >= 0.0f) {
      sectorIndex = sector.children[CM_Min(d1, d2) >= 0.0f ? 0 : 1];
      continue;
    }
    if (p1[3] >= result->fraction) return;
    float mid[4];
    lerp4(p1, p2, d1 / (d1 - d2), mid);
    const int first = d1 > 0.0f ? 0 : 1;
    pointTraceToEntities(sector.children[first], trace, p1, mid, result);
    // A point has no width, so the far piece starts exactly where the near one ended.
    std::memcpy(p1, mid, sizeof(p1));
    sectorIndex = sector.children[1 - first];
  }
}

}  // namespace

// The record is copied, so the caller's need not outlive the call. Null clears every hook, after
// which CM_LinkEntity raises a fatal error.
void CM_SetEntityHooks(const CmEntityHooks* hooks) { g_entityHooks = hooks ? *hooks : CmEntityHooks{}; }

namespace {
const HookRecordRegistration CM_ENTITY_HOOKS_RECORD{
    "CmEntityHooks", [] { return hookRecord(&g_entityHooks); },
    HOOK_MEMBERS(CmEntityHooks,
                 HOOK_NEEDED(contents),
                 HOOK_NEEDED(absBox),
                 HOOK_NEEDED(clipMoveToEntity),
                 HOOK_NEEDED(clipMoveToEntityModel),
                 HOOK_NEEDED(pointSightTraceToEntity),
                 HOOK_NEEDED(sightTraceToEntity))};
}  // namespace

// Zeroing leaves every entity unlinked and the free list empty, so no sector can be split until
// CM_ClearWorld builds the list.
void CM_ResetWorldSectors() {
  std::memset(&g_world, 0, sizeof(g_world));
  CM_SetStaticModelLayer(0);
}

void CM_ClearWorld() {
  CM_ResetWorldSectors();
  if (g_cm.map.modelCount) g_world.worldBounds = g_cm.map.models[0].bounds;
  // Indices 0 and 1 are left out, being the null sector and the root. The chain runs 2, 3 and so
  // on to the last sector, which ends it with 0.
  for (uint16_t i = 2; i < CM_MAX_SECTORS; ++i)
    g_world.sectors[i].parentOrNextFree = i + 1 < CM_MAX_SECTORS ? uint16_t(i + 1) : 0;
  g_world.freeHead = 2;
  CmSector& root = g_world.sectors[ROOT_SECTOR];
  const CmBounds& w = g_world.worldBounds;
  // The same choice of axis as in allocSector, but with no least size: the root exists however
  // small the world is.
  root.axis = w.halfSize[1] >= w.halfSize[0] ? 1 : 0;
  root.dist = w.midPoint[root.axis];
}

CmSectorLink* CM_GetEntityLink(uint32_t entnum) {
  // The literal is split after the escape because a hex escape takes in every hex digit that
  // follows, and the C of the name is one.
  if (entnum >= uint32_t(CM_MAX_ENTITY_LINKS))
    Com_Error(ERR_DROP, "\x1f" "CM_GetEntityLink: entity %u cannot be linked", entnum);
  return &g_world.links[entnum];
}

uint16_t CM_GetLinkEntityNumber(const CmSectorLink* link) { return linkNumber(link); }

// Walks down to the deepest existing sector that fits the box, then updates, inserts or relinks.
// Only x and y of mins and maxs are read. They must not point into the link itself, because
// relinking clears the link's box before they are read again.
void CM_LinkEntity(CmSectorLink* link, const float* mins, const float* maxs, uint32_t linkContents) {
  checkLink(link, "CM_LinkEntity");
  if (!g_entityHooks.contents) Com_Error(ERR_FATAL, "CM_LinkEntity: the server has not installed its entity routines");
  if (!linkContents) {
    CM_UnlinkEntity(link);
    return;
  }
  const uint16_t entnum = linkNumber(link);
  const uint32_t contents = gameContents(entnum);
  const CmBounds& w = g_world.worldBounds;
  float boxMin[2] = {w.midPoint[0] - w.halfSize[0], w.midPoint[1] - w.halfSize[1]};
  float boxMax[2] = {w.midPoint[0] + w.halfSize[0], w.midPoint[1] + w.halfSize[1]};

  uint16_t sectorIndex = ROOT_SECTOR;
  uint32_t oldEntityContents, oldModelContents;
  bool missingChild = false;
  for (;;) {
    CmSector& sector = g_world.sectors[sectorIndex];
    oldEntityContents = sector.entityContents;
    oldModelContents = sector.modelContents;
    // Every sector passed on the way down takes the entity's bits, so its ancestors cover it
    // without a refresh. The old words are kept for the last sector visited only.
    sector.entityContents |= contents;
    sector.modelContents |= linkContents;
    const int a = sector.axis;
    int side;
    // The box shrinks to the chosen half before the child is looked up, so a missing child is made
    // over its own extent. In a world from -1024 to 1024 on both axes the root splits y at 0; an
    // entity above it gives a box of 1024 on y and 2048 on x, so the new child would split x.
    if (mins[a] > sector.dist) {
      boxMin[a] = sector.dist;
      side = 0;
    } else if (sector.dist > maxs[a]) {
      boxMax[a] = sector.dist;
      side = 1;
    } else {
      break;
    }
    if (!sector.children[side]) {
      missingChild = true;
      break;
    }
    sectorIndex = sector.children[side];
  }

  if (link->sector == sectorIndex) {
    // Still where it was: the sector's words need no refresh when they held
    // nothing but this entity's bits.
    if (!(oldEntityContents & ~contents) && !(oldModelContents & ~linkContents)) {
      link->contents = linkContents;
      link->mins[0] = mins[0];
      link->mins[1] = mins[1];
      link->maxs[0] = maxs[0];
      link->maxs[1] = maxs[1];
      // Without a missing child the entity crosses the split and has nowhere lower to go.
      if (missingChild) sortSector(sectorIndex, boxMin, boxMax);
      return;
    }
  } else if (link->sector == 0) {
    // The entity must be in the list with its box stored before the sort, which finds it there and
    // may move it down one level.
    addEntityToSector(sectorIndex, entnum);
    link->contents = linkContents;
    link->mins[0] = mins[0];
    link->mins[1] = mins[1];
    link->maxs[0] = maxs[0];
    link->maxs[1] = maxs[1];
    sortSector(sectorIndex, boxMin, boxMax);
    return;
  }
  CM_UnlinkEntity(link);
  // Unlinking set link->sector to 0, so this call takes the insert branch and cannot recurse
  // again.
  CM_LinkEntity(link, mins, maxs, linkContents);
}

void CM_UnlinkEntity(CmSectorLink* link) {
  checkLink(link, "CM_UnlinkEntity");
  const uint16_t entnum = linkNumber(link);
  uint16_t sectorIndex = link->sector;
  link->contents = 0;
  link->mins[0] = link->mins[1] = link->maxs[0] = link->maxs[1] = 0.0f;
  // Unlinking an entity that is not linked only clears its contents and box.
  if (!sectorIndex) return;
  link->sector = 0;
  uint16_t* slot = &g_world.sectors[sectorIndex].firstEntity;
  while (*slot && *slot != entnum + 1) slot = &g_world.links[*slot - 1].nextEntity;
  if (*slot) *slot = link->nextEntity;
  link->nextEntity = 0;
  // Emptied leaf sectors go back to the free list, the root never.
  for (;;) {
    CmSector& sector = g_world.sectors[sectorIndex];
    const uint16_t parent = sector.parentOrNextFree;
    // The root is recognised by its parent of 0.
    if (sector.firstEntity || sector.children[0] || sector.children[1] || !parent) break;
    sector.entityContents = 0;
    sector.modelContents = 0;
    // The parent was read above because this field now becomes the free-list link.
    sector.parentOrNextFree = g_world.freeHead;
    g_world.freeHead = sectorIndex;
    CmSector& up = g_world.sectors[parent];
    for (uint16_t& child : up.children)
      if (child == sectorIndex) child = 0;
    // The parent may have become an empty leaf itself. If root, 5 and 9 form a chain and the only
    // entity leaves 9, then 9 and 5 are both freed and the refresh starts at the root.
    sectorIndex = parent;
  }
  refreshSectorContents(sectorIndex);
}

// A return equal to maxCount may mean that more entities matched than the list could hold.
uint32_t CM_AreaEntities(const CmBounds* box, uint16_t* list, uint32_t maxCount, uint32_t contentsMask) {
  AreaQuery q{box, list, maxCount, contentsMask, 0};
  areaEntities(ROOT_SECTOR, q);
  return q.count;
}

const CmSector* CM_GetSector(uint32_t index) {
  // Index 0 passes and gives the unused null sector.
  if (index >= uint32_t(CM_MAX_SECTORS))
    Com_Error(ERR_DROP, "\x1f" "CM_GetSector: sector %u beyond %d", index, CM_MAX_SECTORS);
  return &g_world.sectors[index];
}

// The fraction already in result limits the walk, so it must be set before the call, and a nearer
// hit found earlier saves work here.
void CM_ClipMoveToEntities(const CmMoveClip* clip, TraceResult* result) {
  clipMoveToEntities(ROOT_SECTOR, clip, clip->start, clip->end, result);
}

uint32_t CM_ClipSightTraceToEntities(const CmMoveClip* clip) {
  return clipSightTraceToEntities(ROOT_SECTOR, clip, clip->start, clip->end);
}

uint32_t CM_PointSightTraceToEntities(const CmPointTrace* trace) {
  return pointSightTraceToEntities(ROOT_SECTOR, trace, trace->start, trace->end);
}

void CM_PointTraceToEntities(const CmPointTrace* trace, TraceResult* result) {
  pointTraceToEntities(ROOT_SECTOR, trace, trace->start, trace->end, result);
}
