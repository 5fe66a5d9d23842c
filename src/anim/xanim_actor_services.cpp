// The anim operations the actor code uses that read asset data or set a
// weight at once.
#include "anim/xanim_actor_services.h"

#include "anim/dobj.h"
#include "database/records/db_records.h"

// Does nothing for a null tree or one without root info. Otherwise the walk starts at the root
// with weight 1.
void XAnimDebugWalk(const DObj*, const XAnimTree* tree) {
  if (tree && tree->infoRoot) XAnimPushTreeInfo(tree, tree->infoRoot, 1.0f, false);
}

void XAnimSetWeightImmediate(DObj* obj, uint32_t anim, float weight) {
  // Index 0 means no state could be had, so nothing is written.
  const uint32_t index = XAnimEnsureInfo(obj, anim);
  if (index == 0) return;
  XAnimPlayback& state = XAnimGetInfo(index)->state;
  state.weight = weight;
  // The goal moves with the weight and the goal time is zeroed, so no earlier blend stays pending
  // to pull the weight away again.
  state.goalWeight = weight;
  state.goalTime = 0.0f;
}

uint8_t XAnimGetAssetByte(const XAnims* anims, uint32_t index) {
  // The range test must precede the leaf test, which looks at the entry.
  if (!anims || index >= anims->size || !XAnimIsLeaf(anims, index)) return 0;
  return XAnimGetEntryAnim(anims, index)->scriptByte;
}

bool XAnimHasFirstFlag(const XAnims* anims, uint32_t index) {
  if (!anims || index >= anims->size) return false;
  // An entry holds either an animation or node data in a union, so the leaf test decides which
  // member may be read.
  if (XAnimIsLeaf(anims, index)) return (XAnimGetEntryAnim(anims, index)->flags & 1u) != 0;
  return (anims->entries[index].u.animParent.flags & 1u) != 0;
}

bool XAnimIsNotifyCapable(const XAnims* anims, uint32_t index) {
  if (!anims || index >= anims->size) return false;
  if (XAnimIsLeaf(anims, index)) return true;
  return (anims->entries[index].u.animParent.flags & (XANIM_NODE_LOOPSYNC | XANIM_NODE_NONLOOPSYNC)) != 0;
}

bool DObjHasModelAuxCount(const DObj* obj) {
  if (!obj) return false;
  for (int32_t m = 0; m < DObjGetNumModels(obj); ++m) {
    const XModel* model = DObjGetModel(obj, m);
    if (model && model->numEntries208 != 0) return true;
  }
  return false;
}
