// Transfer records of DObjs and anim trees across a client-side rebuild.
//
// The anim stream is pre-order: an info, then the subtrees of its children
// from the last child to the first, so that the merge can walk the target's
// children backwards (they are sorted ascending by animIndex).
#include "anim/xanim_transfer.h"

#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_material.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "anim/xanim_update.h"
#include "core/error.h"
#include "core/memory/immutable_pool.h"

namespace {

// The lighting and fade fields of a DObj, copied as one block.
struct LightingBlock {
  float lightingOrigin[3];
  uint8_t hasLightingOrigin;
  uint8_t lightingHandle;
  uint8_t fadeEnabled;
  uint8_t fadeCurrent;
  uint8_t fadeTarget;
  float fadeTimeLeft;
};

struct DObjTransferInfo {
  DObj* target;
  uint32_t hidePartBits[DOBJ_BONE_MASK_WORDS];
  float dt;
  uint32_t hadInfos;
  uint8_t flags;
  LightingBlock lighting;
  DObjMaterialOverride* materialOverrides;
  int32_t firstAnim;  // where this DObj's anim records start
};

struct XAnimTransferInfo {
  uint8_t hasChildren;
  uint8_t hasPrev;
  uint16_t animIndex;
  uint16_t boneMapHandle;
  uint16_t blendShapeMapHandle;
  int16_t oldCycleCount;
  float oldTime;
  float goalTime;
  float goalWeight;
  float weight;  // -1: the weight was never set outright
  float startDelay;
  float blendHold;
  float rate;
  uint8_t variant;
};

struct TransferState {
  DObjTransferInfo dobjs[DOBJ_MAX_TRANSFER_INFOS];
  XAnimTransferInfo anims[XANIM_MAX_TRANSFER_INFOS];
  int32_t dobjCount;
  int32_t animCount;   // records written
  int32_t animCursor;  // the next record to merge
};

TransferState g_transfer;

XAnimInfo& info(uint32_t i) { return *XAnimGetInfo(i); }

LightingBlock lightingOf(const DObj* obj) {
  LightingBlock b{};
  std::memcpy(b.lightingOrigin, obj->lightingOrigin, sizeof(b.lightingOrigin));
  b.hasLightingOrigin = obj->hasLightingOrigin;
  b.lightingHandle = obj->lightingHandle;
  b.fadeEnabled = obj->fadeEnabled;
  b.fadeCurrent = obj->fadeCurrent;
  b.fadeTarget = obj->fadeTarget;
  b.fadeTimeLeft = obj->fadeTimeLeft;
  return b;
}

void setLighting(DObj* obj, const LightingBlock& b) {
  std::memcpy(obj->lightingOrigin, b.lightingOrigin, sizeof(b.lightingOrigin));
  obj->hasLightingOrigin = b.hasLightingOrigin;
  obj->lightingHandle = b.lightingHandle;
  obj->fadeEnabled = b.fadeEnabled;
  obj->fadeCurrent = b.fadeCurrent;
  obj->fadeTarget = b.fadeTarget;
  obj->fadeTimeLeft = b.fadeTimeLeft;
}

// Records not merged still hold their map references (merged ones passed
// them to their infos and hold none).
void releaseUnmerged() {
  for (int32_t i = 0; i < g_transfer.animCount; ++i) {
    XAnimTransferInfo& r = g_transfer.anims[i];
    ImmutablePool_Release(&r.boneMapHandle);
    ImmutablePool_Release(&r.blendShapeMapHandle);
    r.boneMapHandle = 0;
    r.blendShapeMapHandle = 0;
  }
  g_transfer.dobjCount = 0;
  g_transfer.animCount = 0;
  g_transfer.animCursor = 0;
}

uint16_t lastChild(uint32_t index) {
  uint16_t c = info(index).firstChild;
  if (c == 0) return 0;
  while (info(c).next) c = info(c).next;
  return c;
}

// Blended out at once: goal and weight 0 now, notify released, and the
// whole subtree the same.
void clearNow(XAnimTree* tree, uint32_t index) { XAnimClearInfoGoalWeightRecursive(tree, index, 0.0f, true); }

void clearPlaybackKeepVariant(XAnimInfo& in) {
  const uint8_t variant = in.state.variant;
  in.state = XAnimPlayback{};
  in.state.variant = variant;
  if (in.notifyName) ScrString_RemoveRefToString(in.notifyName);
  in.notifyName = 0;
  in.notifyId = 0;
  in.notifyAnim = 0;
  in.notetrackCursor = -1;
}

}  // namespace

void DObjResetTransferInfos() { releaseUnmerged(); }

int32_t DObjGetTransferInfoCount() { return g_transfer.dobjCount; }
int32_t XAnimGetTransferInfoCount() { return g_transfer.animCount; }

void DObjSaveTransferInfo(const DObj* source, DObj* target, float dt) {
  if (g_transfer.dobjCount >= DOBJ_MAX_TRANSFER_INFOS) {
    releaseUnmerged();
    Com_Error(ERR_DROP, "exceeded maximum number of dobj transfer info");
  }
  DObjTransferInfo& r = g_transfer.dobjs[g_transfer.dobjCount++];
  r = DObjTransferInfo{};
  r.target = target;
  std::memcpy(r.hidePartBits, source->hidePartBits, sizeof(r.hidePartBits));
  r.flags = source->flags;
  r.lighting = lightingOf(source);
  r.materialOverrides = source->materialOverrides;
  r.firstAnim = g_transfer.animCount;
  if (source->tree == nullptr || target->tree == nullptr) return;
  const uint16_t root = source->tree->infoRoot;
  if (root) XAnimSaveTransferInfo(source->tree, root);
  r.dt = dt;
  r.hadInfos = root != 0;
}

void XAnimSaveTransferInfo(const XAnimTree* tree, uint32_t index) {
  if (g_transfer.animCount >= XANIM_MAX_TRANSFER_INFOS) {
    releaseUnmerged();
    Com_Error(ERR_DROP, "exceeded maximum number of anim transfer info");
  }
  const XAnimInfo& in = info(index);
  XAnimTransferInfo& r = g_transfer.anims[g_transfer.animCount++];
  r.hasChildren = in.firstChild != 0;
  r.hasPrev = in.prev != 0;
  r.animIndex = in.animIndex;
  r.boneMapHandle = in.boneMapHandle;
  r.blendShapeMapHandle = in.boneMapHandle ? in.blendShapeMapHandle : 0;
  ImmutablePool_AddRef(&r.boneMapHandle);
  ImmutablePool_AddRef(&r.blendShapeMapHandle);
  r.oldCycleCount = in.state.oldCycleCount;
  r.oldTime = in.state.oldTime;
  r.goalTime = in.state.goalTime;
  r.goalWeight = in.state.goalWeight;
  r.weight = in.state.weightSet ? in.state.weight : -1.0f;
  r.startDelay = in.state.startDelay;
  r.blendHold = in.state.blendHold;
  r.rate = in.state.rate;
  r.variant = in.state.variant;
  for (uint16_t c = lastChild(index); c != 0; c = info(c).prev) XAnimSaveTransferInfo(tree, c);
}

uint32_t XAnimRestoreTransferInfo(XAnimTree* tree, uint32_t existing, uint32_t parentInfo) {
  // A stream cut short (the parent said more children follow) ends here.
  if (g_transfer.animCursor >= g_transfer.animCount) return existing;
  XAnimTransferInfo& r = g_transfer.anims[g_transfer.animCursor++];
  uint32_t index = existing;
  if (existing == 0 || info(existing).animIndex < r.animIndex) {
    index = XAnimAllocInfo(tree, r.boneMapHandle, r.blendShapeMapHandle, r.animIndex, r.variant, parentInfo, false);
    clearPlaybackKeepVariant(info(index));
  } else if (r.boneMapHandle) {
    XAnimInfo& in = info(index);
    if (in.state.variant != r.variant) {
      in.u.parts = XAnimGetVariant(tree->anims->entries[r.animIndex].u.parts, r.variant);
      in.state.variant = r.variant;
    }
    ImmutablePool_Release(&in.boneMapHandle);
    ImmutablePool_Release(&in.blendShapeMapHandle);
    in.boneMapHandle = r.boneMapHandle;
    in.blendShapeMapHandle = r.blendShapeMapHandle;
  }
  // The references went to the info.
  r.boneMapHandle = 0;
  r.blendShapeMapHandle = 0;

  XAnimInfo& in = info(index);
  in.state.currentAnimTime = r.oldTime;
  in.state.cycleCount = r.oldCycleCount;
  in.state.goalTime = r.goalTime;
  in.state.goalWeight = r.goalWeight;
  in.state.rate = r.rate;
  in.state.startDelay = r.startDelay;
  in.state.blendHold = r.blendHold;
  in.state.variant = r.variant;
  if (r.weight >= 0.0f) in.state.weight = r.weight;

  uint16_t c = lastChild(index);
  bool more = r.hasChildren != 0;
  while (more && g_transfer.animCursor < g_transfer.animCount) {
    const XAnimTransferInfo& next = g_transfer.anims[g_transfer.animCursor];
    while (c != 0 && (info(c).animIndex > next.animIndex || info(c).state.weight == 0.0f)) {
      clearNow(tree, c);
      c = info(c).prev;
    }
    more = next.hasPrev != 0;
    const uint32_t merged = XAnimRestoreTransferInfo(tree, c, index);
    c = info(merged).prev;
  }
  for (; c != 0; c = info(c).prev) clearNow(tree, c);
  return index;
}

void DObjRestoreTransferInfos() {
  g_transfer.animCursor = 0;
  for (int32_t k = 0; k < g_transfer.dobjCount; ++k) {
    const DObjTransferInfo& r = g_transfer.dobjs[k];
    DObj* target = r.target;
    std::memcpy(target->hidePartBits, r.hidePartBits, sizeof(r.hidePartBits));
    // The source may be the server's DObj: its side flag stays the
    // target's own (a client copy is never locked as a server DObj).
    target->flags = uint8_t((r.flags & ~DOBJ_FLAG_SERVER) | (target->flags & DOBJ_FLAG_SERVER));
    setLighting(target, r.lighting);
    if (r.materialOverrides) {
      // A list the target already holds is its own.
      if (r.materialOverrides != target->materialOverrides) DObjCopyMaterialOverrides(target, r.materialOverrides);
    } else if (target->materialOverrides) {
      DObjClearMaterialOverrides(target);
    }
    XAnimTree* tree = target->tree;
    if (tree == nullptr) continue;
    const uint16_t root = tree->infoRoot;
    if (root) {
      const XAnimPlayback zero{};
      XAnimUpdateWeights(target, root, &zero, r.dt, true);
      if (!r.hadInfos) {
        clearNow(tree, root);
        continue;
      }
    } else if (!r.hadInfos) {
      continue;
    }
    // Each DObj reads its own records, so one whose target lost its tree
    // since the recording does not shift the others.
    g_transfer.animCursor = r.firstAnim;
    XAnimRestoreTransferInfo(tree, root, 0);
    if (Com_AreDObjsRebuilt()) XAnimRebuildBoneMaps(target, tree->infoRoot);
  }
  Com_ClearDObjsRebuilt();
}
