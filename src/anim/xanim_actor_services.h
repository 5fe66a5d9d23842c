// The anim operations under the names the actor code and the anim script
// methods use. Most are the anim module's own operations under another
// name (the goal-weight family, copies, rates, weights, the skeleton's
// invalidation, the debug walk); the rest read the asset data of a table's
// entries and of a DObj's models, or set a weight at once.
#pragma once

#include <cstdint>

#include "anim/dobj_skel.h"
#include "anim/xanim.h"
#include "anim/xanim_transition.h"

struct DObj;

// ---- goal weights: results as XAnimSetGoalWeight's (0 done) ----
// The animation alone, with every ancestor at goal weight 0 raised to 1.
inline uint32_t XAnimSetGoalWeightForDObj(DObj* obj, uint32_t anim, float weight, float time, float rate,
                                          ScrString notify, bool restart) {
  return XAnimSetGoalWeightAndParents(obj, anim, weight, time, rate, notify, 0, restart);
}
// A knob: the siblings fade to 0; the ancestors raised too, or left.
inline uint32_t XAnimSetGoalWeightKnob(DObj* obj, uint32_t anim, float weight, float time, float rate,
                                       ScrString notify, bool restart) {
  return XAnimSetGoalWeightClearSiblingsAndParents(obj, anim, weight, time, rate, notify, restart);
}
inline uint32_t XAnimSetGoalWeightKnobLocal(DObj* obj, uint32_t anim, float weight, float time, float rate,
                                            ScrString notify, bool restart) {
  return XAnimSetGoalWeightClearSiblings(obj, anim, weight, time, rate, notify, restart);
}
// A knob at the animation and at each ancestor up to root; the ancestors
// above the root raised too, or left.
inline uint32_t XAnimSetGoalWeightKnobAll(DObj* obj, uint32_t anim, uint32_t root, float weight, float time,
                                          float rate, ScrString notify, bool restart) {
  return XAnimSetGoalWeightUpToAndParents(obj, anim, root, weight, time, rate, notify, restart);
}
inline uint32_t XAnimSetGoalWeightKnobAllLocal(DObj* obj, uint32_t anim, uint32_t root, float weight, float time,
                                               float rate, ScrString notify, bool restart) {
  return XAnimSetGoalWeightUpTo(obj, anim, root, weight, time, rate, notify, restart);
}

// ---- trees ----
inline void XAnimCopyTree(const XAnimTree* source, XAnimTree* target) { XAnimCloneTree(source, target); }
// The rate of an animation that has state in the tree; nothing otherwise.
inline void XAnimSetPlaybackRate(XAnimTree* tree, uint32_t anim, float rate) { XAnimSetRate(tree, anim, rate); }
// The animation and its descendants fade to 0 (at once for 0 seconds).
inline void XAnimClearGoalWeights(XAnimTree* tree, uint32_t anim, float blendTime) {
  XAnimClearGoalWeight(tree, anim, blendTime);
}
// The current weight; 0 without state in the tree.
inline float XAnimGetWeightValue(const XAnimTree* tree, uint32_t anim) { return XAnimGetWeight(tree, anim); }
inline void DObjInvalidateSkel(DObj* obj) { DObjSkelInvalidate(obj); }
// Appends the description of the tree from its root, at weight 1, to the
// array on top of the script stack (the caller made it).
void XAnimDebugWalk(const DObj* obj, const XAnimTree* tree);

// Weight and goal weight take the value at once, without a blend (the
// animation's state is made when it has none).
void XAnimSetWeightImmediate(DObj* obj, uint32_t anim, float weight);

// ---- asset data of a table's entries ----
// The byte at offset 30 of a leaf's animation record (0 for a node).
uint8_t XAnimGetAssetByte(const XAnims* anims, uint32_t index);
// Bit 0 of the leaf animation's flags, or of the node's flags.
bool XAnimHasFirstFlag(const XAnims* anims, uint32_t index);
// A leaf, or a node with either sync bit: it can report notifies.
bool XAnimIsNotifyCapable(const XAnims* anims, uint32_t index);

// ---- models ----
// Whether any model of the DObj has a non-zero count of its 16-bit
// auxiliary entries (the record's first entry table after its flags).
bool DObjHasModelAuxCount(const DObj* obj);
