// The client entities' sector tree: per local client, a two-dimensional
// binary tree over the level in which each node halves its area along its
// longer side and each entity sits in the deepest node that holds its box,
// so that a client trace finds the entities near its line quickly. Nodes
// are made when an entity can sink into them and freed when they empty.
// Main thread.
#pragma once

#include <cstdint>

// The node pool: node 0 means none, node 1 is the root, the rest are spare.
inline constexpr int32_t CG_SECTOR_NODE_COUNT = 1024;
// One link per entity number.
inline constexpr int32_t CG_SECTOR_LINK_COUNT = 4000;
// An area this long (or shorter) along its longer side is not split: small
// clusters of entities share a node.
inline constexpr float CG_SECTOR_MIN_SPLIT_SIZE = 512.0f;

struct CgSectorNode {
  float split;
  uint16_t axis;       // 0 x, 1 y
  uint16_t parent;     // a free node: the next free node
  uint16_t highChild;  // the side above the split
  uint16_t lowChild;
  uint16_t firstLink;  // entity number + 1, 0 none; the list runs in entity-number order
  uint16_t pad;
};
static_assert(sizeof(CgSectorNode) == 16);

struct CgSectorTree {
  float centre[3];  // of the world (model 0)
  float halfSize[3];
  uint16_t freeHead;
  uint16_t pad;
  CgSectorNode nodes[CG_SECTOR_NODE_COUNT];
};

struct CgSectorLink {
  uint16_t node;  // 0 not linked
  uint16_t next;  // entity number + 1 of the next in the node's list, 0 none
  float box[4];   // minimum x, minimum y, maximum x, maximum y as last linked
};
static_assert(sizeof(CgSectorLink) == 20);

// Null outside the local clients (and entity numbers outside the links).
const CgSectorTree* CG_GetSectorTree(int32_t localClientNum);
const CgSectorLink* CG_GetSectorLink(int32_t localClientNum, int32_t entityNum);

// Everything unlinked, the spare nodes free, the root split across the
// world's longer side (the level's start).
void CG_ClearSectorTree(int32_t localClientNum);
// The same over a given world box (centre and half sizes, three each).
void CG_ClearSectorTreeOver(int32_t localClientNum, const float* centre, const float* halfSize);
// Links the entity by its box (centre and half sizes in x and y); a box that
// did not change leaves the tree as it was.
void CG_LinkEntityToSectors(int32_t localClientNum, int32_t entityNum, float centreX, float centreY, float halfX,
                            float halfY);
// Unlinks the entity and frees the chain of nodes it leaves empty.
void CG_UnlinkEntityFromSectors(int32_t localClientNum, int32_t entityNum);
// A word the client traces read back (the client-game frame sets it to 0).
void CG_SetSectorTraceWord(uint32_t value);
uint32_t CG_GetSectorTraceWord();
