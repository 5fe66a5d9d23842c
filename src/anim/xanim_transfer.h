// Carrying a model's animation state over a rebuild: before the client
// rebuilds the DObj of an entity it records the transferable settings of the
// old DObj and a flat copy of its anim tree's infos; after the rebuild every
// record is applied to its new DObj, the recorded infos merged into the new
// tree (infos playing the same animation kept, missing ones created, every
// other one blended out at once).
//
// Two process-wide arrays of DOBJ_MAX_TRANSFER_INFOS records each, emptied
// at the start of every transfer. Anim records hold one reference on each
// of their map handles; a record that is never merged (its target lost its
// tree, or the arrays were emptied on overflow) gives them back when the
// arrays are emptied. Main thread only.
#pragma once

#include <cstdint>

struct DObj;
struct XAnimTree;

inline constexpr int32_t DOBJ_MAX_TRANSFER_INFOS = 2048;
inline constexpr int32_t XANIM_MAX_TRANSFER_INFOS = 2048;

// Empties both arrays (the references of unmerged anim records released).
void DObjResetTransferInfos();
// Records `source` for `target`; raises "exceeded maximum number of dobj
// transfer info" (code 1, both arrays emptied) when the array is full.
void DObjSaveTransferInfo(const DObj* source, DObj* target, float dt);
// Records the info and its subtree; raises "exceeded maximum number of anim
// transfer info" (code 1, both arrays emptied) when the array is full.
void XAnimSaveTransferInfo(const XAnimTree* tree, uint32_t info);
// Applies every DObj record in recording order; then the pool's rebuilt
// flag is cleared.
void DObjRestoreTransferInfos();
// Merges the next recorded subtree into `existing` (or a new info under
// `parentInfo` when existing is 0 or plays an earlier animation).
uint32_t XAnimRestoreTransferInfo(XAnimTree* tree, uint32_t existing, uint32_t parentInfo);

// Records in use (tests and diagnostics).
int32_t DObjGetTransferInfoCount();
int32_t XAnimGetTransferInfoCount();
