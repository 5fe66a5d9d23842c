// Animation sets: the numbered nodes of one anim tree as the animation
// system keeps them. The script anim-tree builder creates a set with its
// node count, registers every block node with its consecutive children and
// binds every leaf to the "xanim" asset of its name, fills in the
// transition records, and finishes the set. Leaves keep the asset's header
// as the database hands it out (the animation record's fields are the
// animation system's business, read nowhere here).
#pragma once

#include <cstdint>

// One transition between two animations of a set (40 bytes): the script
// builder fills them from the tree's transition table.
struct ScrAnimTransition {
  uint64_t from;  // source node in bits 0-15 (while the tree is built: a chain link)
  uint64_t to;    // target node in bits 0-15 (likewise)
  float start;
  float delay;     // seconds
  float duration;  // seconds
  float rate;
  uint32_t flags;  // SCR_ANIM_TRANSITION_*
  int32_t next;    // the next candidate record, -1 for none
};
static_assert(sizeof(ScrAnimTransition) == 40);

inline constexpr uint32_t SCR_ANIM_TRANSITION_START = 1;
inline constexpr uint32_t SCR_ANIM_TRANSITION_DELAY = 2;
inline constexpr uint32_t SCR_ANIM_TRANSITION_DURATION = 4;
inline constexpr uint32_t SCR_ANIM_TRANSITION_RATE = 8;
inline constexpr uint32_t SCR_ANIM_TRANSITION_HOLD = 16;
inline constexpr uint32_t SCR_ANIM_TRANSITION_FRACTION = 32;
inline constexpr uint32_t SCR_ANIM_TRANSITION_PERCENT = 64;
inline constexpr uint32_t SCR_ANIM_TRANSITION_IGNORED = 128;

// Node flags of a block (the anim-tree text's properties).
inline constexpr uint32_t XANIM_NODE_LOOPSYNC = 1;
inline constexpr uint32_t XANIM_NODE_NONLOOPSYNC = 2;
inline constexpr uint32_t XANIM_NODE_COMPLETE = 8;
inline constexpr uint32_t XANIM_NODE_ADDITIVE = 16;

// Node 0 is the tree's root; every other node's parent has a lower index.
inline constexpr uint32_t XANIM_NO_PARENT = 0xFFFF;

struct XAnimTreeNode {
  const char* name;     // the set's own copy
  void* leaf;           // a leaf's "xanim" asset header; null for blocks
  uint16_t parent;      // XANIM_NO_PARENT for the root and unregistered nodes
  uint16_t firstChild;
  uint16_t childCount;
  uint16_t flags;
  int32_t firstTransition;  // -1 for none
  bool isLeaf;
};

struct XAnimTree {
  const char* name;
  uint32_t nodeCount;
  ScrAnimTransition* transitions;
  uint32_t transitionCount;
  bool finished;
  XAnimTreeNode* nodes;     // nodeCount entries
  void* (*allocator)(int32_t size);  // for the names it copies
};

// Memory for a set and its records; it lives as long as the loaded scripts.
using XAnimAllocator = void* (*)(int32_t size);

// A set of nodeCount empty nodes named after the tree, from the allocator.
XAnimTree* XAnimCreateAnims(const char* treeName, uint32_t nodeCount, XAnimAllocator allocator);
// Called once the nodes and transitions are in place.
void XAnimFinishAnims(XAnimTree* set);
// The node's name, or null for an index outside the set.
const char* XAnimGetAnimName(const XAnimTree* set, uint32_t node);
// Binds the node to the "xanim" asset of that name (the asset's default
// when it is missing). `kind` tells which user's tree it is.
void XAnimSetLeafAnim(XAnimTree* set, uint32_t node, const char* name, int32_t kind);
// Registers a node with its consecutive children (their parent becomes the
// node). Indices outside the set are ignored.
void XAnimSetNodeChildren(XAnimTree* set, uint32_t node, const char* name, uint32_t firstChild, uint32_t childCount,
                          uint32_t flags, int32_t kind);
