// What the script linker and the anim-tree builder share. Nothing outside
// src/script and its tests includes this.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

// Folds a value into the link checksum (c = c * 31 + value).
void Scr_FoldLinkChecksum(uint32_t value);
// Whether the address lies in the program block of the open load.
bool Scr_IsInProgramBlock(const void* address);

// ======== the linker's view of the anim trees (scr_animtree.cpp) ========

// A load begins: the current tree is cleared, the user lists emptied and
// the registry made anew.
void Scr_AnimTreesBeginLoad();
// The loaded scripts end: the registry (if still alive) and both user lists
// go.
void Scr_AnimTreesShutdown();

// The linker's current tree: its index in the script user's list and its
// array of referenced names (0, 0 for none).
struct ScrCurrentAnimTree {
  uint32_t index;
  uint32_t names;
};
ScrCurrentAnimTree Scr_GetCurrentAnimTree();
void Scr_SetCurrentAnimTree(ScrCurrentAnimTree tree);
// "#using_animtree": the named tree becomes current (registered under the
// script user); a name that is no identifier is the fatal link error
// "bad anim tree name: %s".
void Scr_UsingAnimTree(const char* treeName);
// Chains the 8-byte animation operand to the animation of the current
// tree; without one the fatal link error "#using_animtree was not
// specified". The name's reference stays with the caller.
void Scr_AnimLink(uint8_t* operand, ScrString animName);
