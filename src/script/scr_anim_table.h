// The table of a script anim tree (XAnims): the shape the anim-tree parser
// builds, one entry per node, with the transitions read from the tree's
// transition table. The parser names the entries and fills the transitions
// itself; the animation system, which sits above the script VM, makes the
// table and sets up its nodes and leaves through the builders it installs
// (ScrAnimTreeHooks) and plays the trees from it. Plain data, declared here
// so that both sides read the same layout without the VM needing the
// animation system's headers.
#pragma once

#include <cstdint>

struct XAnim;

// One transition between two animations of a table (40 bytes): the
// anim-tree parser fills them from the tree's transition table.
struct ScrAnimTransition {
  uint64_t from;  // source entry in bits 0-15 (while the tree is built: a chain link)
  uint64_t to;    // target entry in bits 0-15 (likewise)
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

// Node flags (XAnimFlags). Complete is the parser's own (it keeps every
// animation of the block); sync root is set by XAnimSetupSync only.
inline constexpr uint16_t XANIM_NODE_LOOPSYNC = 1;
inline constexpr uint16_t XANIM_NODE_NONLOOPSYNC = 2;
inline constexpr uint16_t XANIM_NODE_SYNC_ROOT = 4;
inline constexpr uint16_t XANIM_NODE_COMPLETE = 8;
inline constexpr uint16_t XANIM_NODE_ADDITIVE = 16;

struct XAnimNodeParent {
  uint16_t flags;
  uint16_t firstChild;
};

union XAnimEntryUnion {
  XAnim* parts;  // leaf: the animation it plays
  XAnimNodeParent animParent;
};
static_assert(sizeof(XAnimEntryUnion) == 8);

struct XAnimEntry {
  uint16_t numChildren;  // 0 for a leaf
  uint16_t parent;       // the root's is 0
  XAnimEntryUnion u;
  int32_t firstTransition;  // -1 for none
  const char* name;         // the parser's bookkeeping; the animation system never reads it
};

struct XAnims {
  uint32_t size;
  uint16_t reserved;
  ScrAnimTransition* transitions;  // null when the table has none
  uint32_t transitionCount;        // set with transitions by the parser
  const char* name;                // the caller's bookkeeping
  XAnimEntry entries[1];           // size entries
};
