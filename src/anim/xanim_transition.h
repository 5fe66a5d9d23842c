// Transitions between animations of a script anim tree, the dominant
// animation of a tree, and the inspection list scripts use for debugging.
//
// After new goal weights were set, XAnimUpdateTransition finds the leaf
// that plays most now and the one that will play most, and applies the
// table's first record for that pair to the two subtrees meeting at their
// common ancestor: start time, rate, blend time and delays of the incoming
// animation. Talking overlays (animations named "scripted_talking...") never
// count as dominant.
#pragma once

#include <cstdint>

struct ScrAnimTransition;
struct XAnims;
struct XAnimTree;

// Names of the overlays left out of the dominant choice begin with this.
inline constexpr char XANIM_SCRIPTED_TALKING_PREFIX[] = "scripted_talking";

void XAnimUpdateTransition(XAnimTree* tree);
// Blend time for both subtrees; with a record also the incoming side's
// rate, start time and delays (infos are pool indices).
void XAnimApplyTransition(const XAnims* anims, const ScrAnimTransition* record, uint32_t fromSub, uint32_t toSub,
                          uint32_t fromLeaf, uint32_t toLeaf);
// The leaf below `info` chosen by weight (by goal weight); 0 for none.
uint32_t XAnimGetDominantLeaf(const XAnimTree* tree, uint32_t info);
uint32_t XAnimGetDominantGoalLeaf(const XAnimTree* tree, uint32_t info);
bool XAnimIsScriptedTalking(const XAnimTree* tree, uint32_t info);
// Appends one array per node and per reported leaf of the subtree, in
// pre-order, to the array on top of the script stack; `weight` is the
// info's share of the whole.
void XAnimPushTreeInfo(const XAnimTree* tree, uint32_t info, float weight, bool includeZero);
