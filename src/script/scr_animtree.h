// Anim trees for scripts: named trees of animations described by the texts
// "animtrees/<name>.atr" and, optionally, a transitions table
// "animtrees/<name>_transitions.csv". While script files are linked the
// linker registers every tree a file names ("#using_animtree") and chains
// every animation operand of the byte code to its animation's name; once
// all files are linked, each registered tree is parsed, the animations no
// script names are dropped, the nodes are numbered, the animation system
// makes the tree's animation set and binds its leaves, the transitions are
// read, and the final animation values are written into the byte code.
//
// An animation value (kind VAR_ANIMATION) is the tree's index in its user's
// list in bits 16-31 and the animation's node in bits 0-15. Two users keep
// their own lists (0 for game code, 1 for the linker); each has room for
// SCR_MAX_ANIM_TREES trees, numbered from 1. Server thread only.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct XAnim;
struct XAnims;
using XAnimAllocator = void* (*)(int32_t size);

// How a parsed tree becomes an animation set: the animation system sits
// above the VM and installs its builders when it starts (XAnimInit). A tree
// parsed without them is the recoverable error "no animation system to
// build anim tree '%s'".
struct ScrAnimTreeHooks {
  XAnims* (*createAnims)(const char* name, uint32_t size, XAnimAllocator allocator);
  void (*setNodeChildren)(XAnims* anims, uint32_t index, uint32_t firstChild, uint32_t numChildren, uint32_t flags);
  XAnim* (*setLeafAnim)(XAnims* anims, uint32_t index, const char* name);
  void (*setupSync)(XAnims* anims);
};
void Scr_SetAnimTreeHooks(const ScrAnimTreeHooks* hooks);  // null: none

// Trees per user list (index 0 holds no tree).
inline constexpr uint32_t SCR_MAX_ANIM_TREES = 127;
inline constexpr uint32_t SCR_ANIM_TREE_USERS = 2;
inline constexpr uint32_t SCR_ANIM_USER_GAME = 0;
inline constexpr uint32_t SCR_ANIM_USER_SCRIPT = 1;

// ======== registration (while linking) ========

// The tree's array of referenced animation names, registering the tree in
// the user's list when new; its index in the list into *index. A tree past
// the list's room is the recoverable error "too many anim trees (%u) adding
// '%s'".
uint32_t Scr_UsingTree(const char* treeName, uint32_t* index, uint32_t user);
// Chains the 8-byte animation operand (in the program, or a record of game
// code) to the animation of the named tree, for the user.
void Scr_AnimLinkByName(const char* treeName, const char* animName, void* operand, uint32_t user);
// When set, no animation is dropped for want of a reference.
void Scr_SetKeepAllAnims(bool keepAll);

// ======== building ========

// Builds every tree of the user's list, in order: parses its text (fatal
// link errors for the grammar), numbers its nodes, makes its animation set
// from the allocator, binds the leaves, reads the transitions and writes
// the animation values into every chained operand. Recoverable errors:
// "unknown anim tree '%s'", "duplicate animation '%s' in
// 'animtrees/%s.atr'", and "animation '%s' not defined in anim tree '%s'"
// for a name game code referenced (fatal when the operand is the
// program's).
void Scr_LoadAnimTrees(XAnimAllocator allocator, uint32_t user);
// End of the tree-building phase: frees the registry and the referenced
// names (user bit 2). The animation sets stay until the loaded scripts are
// shut down.
void Scr_FreeAnimTrees();

// ======== built trees ========

// Built trees of the script user (1), numbered from 1.
uint32_t Scr_GetAnimTreeCount();
// The animation set of tree `index` (1 to the count), or null.
const XAnims* Scr_GetAnimTreeSet(uint32_t index);
const XAnims* Scr_GetAnimsForTree(uint32_t index);
// The animation set of a registered tree by name (either user), or null.
const XAnims* Scr_FindAnimTree(const char* treeName);
// The index of the set in the user's list, or 0.
uint32_t Scr_FindAnimTreeIndex(const XAnims* set, uint32_t user);
// The name of an animation value's animation, or null when its tree is not
// built.
const char* Scr_GetAnimName(uint32_t anim);
