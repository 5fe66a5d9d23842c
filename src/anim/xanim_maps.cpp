// Bone and blend-shape maps of leaf infos (interned in the immutable pool so
// that identical maps are kept once), variant chains and picks, and copies
// of a tree's infos.
#include <cstring>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xmodel.h"
#include "core/hook_records.h"
#include "core/memory/immutable_pool.h"
#include "core/memory/thread_storage.h"
#include "database/db_lookup.h"

namespace {

// The level time picks variants; the server game installs its clock when
// it starts (G_Init), before that the time is 0.
int32_t noLevelTime() { return 0; }

struct MapState {
  int32_t (*levelTime)() = noLevelTime;
};
MapState g_maps;

// The reference points into the shared info storage, so a write through it changes the info for
// every holder of that index.
XAnimInfo& info(uint32_t i) { return *XAnimGetInfo(i); }

// The mask works as a modulo only while XANIM_NAME_HASH_SIZE is a power of two.
uint32_t slotOf(ScrString name) { return name & (XANIM_NAME_HASH_SIZE - 1); }

// Open addressing with linear probing. The probe counter ends the walk after one full round, so a
// full table drops the name instead of looping forever. Name 0 marks a free slot and therefore
// can't be stored itself.
void insertName(XAnimModelNameSlot* hash, ScrString name, uint16_t kind, uint32_t index) {
  if (name == 0) return;
  for (uint32_t s = slotOf(name), probes = 0; probes < XANIM_NAME_HASH_SIZE;
       s = (s + 1) & (XANIM_NAME_HASH_SIZE - 1), ++probes) {
    XAnimModelNameSlot& slot = hash[s];
    if (slot.name == 0) {
      slot.name = name;
      // Index and kind share 16 bits, with the kind in the low two: index 5 with kind 1 is stored
      // as 21, and findName gets 5 back by 21 >> 2. An index above 16383 would lose its upper
      // bits.
      slot.value = uint16_t(index * 4 + kind);
      return;
    }
    // The kind is part of the key, so a bone and a blend shape of the same name each get a slot.
    if (slot.name == name && (slot.value & 3) == kind) return;  // the first model's stays
  }
}

// value >> 2 of the name with that kind, or -1.
int32_t findName(const XAnimModelNameSlot* hash, ScrString name, uint16_t kind) {
  // A free slot ends the search because insertName fills the first free one on the same path and
  // nothing is removed singly.
  for (uint32_t s = slotOf(name), probes = 0; probes < XANIM_NAME_HASH_SIZE && hash[s].name != 0;
       s = (s + 1) & (XANIM_NAME_HASH_SIZE - 1), ++probes)
    if (hash[s].name == name && (hash[s].value & 3) == kind) return hash[s].value >> 2;
  return -1;
}

// A model's own bone names and blend-shape weight names, part by part for a
// composite.
template <typename Fn>
void forEachModelPart(const XModel* model, Fn&& fn) {
  if ((model->flags & XMODEL_FLAG_COMPOSITE) == 0) return fn(model);
  for (uint32_t p = 0; p < model->numParts; ++p)
    if (model->parts[p]) fn(model->parts[p]);
}

// Both new maps are fetched before the old handles are released, because an unchanged map may be
// the very record the leaf already holds.
void rebuildLeaf(DObj* obj, XAnimInfo& in, const XAnimModelNameSlot* hash) {
  const uint16_t bones = XAnimGetBoneMap(in.u.parts, hash);
  const uint16_t shapes = XAnimGetBlendShapeMap(in.u.parts, hash, obj->blendShapeWeightCount);
  if (in.boneMapHandle) {
    ImmutablePool_Release(&in.boneMapHandle);
    ImmutablePool_Release(&in.blendShapeMapHandle);
  }
  in.boneMapHandle = bones;
  in.blendShapeMapHandle = bones ? shapes : 0;
}

// A nonzero bone map handle is what marks a leaf. Inner nodes have none and only pass the walk on
// to their children.
void rebuildRecursive(DObj* obj, uint32_t index, const XAnimModelNameSlot* hash) {
  XAnimInfo& in = info(index);
  if (in.boneMapHandle) return rebuildLeaf(obj, in, hash);
  for (uint16_t c = in.firstChild; c != 0; c = info(c).next) rebuildRecursive(obj, c, hash);
}

// The copy shares the source's maps, so it takes its own reference on each before the handles are
// handed to the new info.
uint32_t cloneInfo(XAnimTree* target, const XAnimInfo& src, uint32_t targetParent) {
  uint16_t bones = src.boneMapHandle, shapes = src.blendShapeMapHandle;
  if (bones) {
    ImmutablePool_AddRef(&bones);
    ImmutablePool_AddRef(&shapes);
  }
  const uint32_t copy =
      XAnimAllocInfo(target, bones, shapes, src.animIndex, src.state.variant, targetParent, true);
  XAnimInfo& c = info(copy);
  c.u = src.u;
  c.state = src.state;
  // Playback is copied but notification is not: the copy reports to nobody until it is given a
  // name or id, and it holds no reference on the source's notify string. Cursor -1 makes the next
  // query search for the notetrack again.
  c.notifyId = 0;
  c.notifyAnim = 0;
  c.notetrackCursor = -1;
  c.notifyName = 0;
  return copy;
}

void cloneRecursive(XAnimTree* target, uint32_t source, uint32_t targetParent) {
  const uint32_t copy = cloneInfo(target, info(source), targetParent);
  for (uint16_t c = info(source).firstChild; c != 0; c = info(c).next) cloneRecursive(target, c, copy);
}

// The info now standing for sourceInfo in the target.
uint32_t cloneInto(XAnimTree* target, uint32_t source, uint32_t targetInfo, uint32_t targetParent) {
  // Source and target are walked in parallel. A target info at the same place with the same
  // animIndex is kept, along with its maps and notify fields, and only its playback state is
  // overwritten; otherwise it is freed and a clone is made.
  const XAnimInfo& src = info(source);
  uint32_t chosen;
  if (targetInfo != 0 && info(targetInfo).animIndex == src.animIndex) {
    chosen = targetInfo;
  } else {
    if (targetInfo != 0) XAnimFreeInfo(target, targetInfo);
    chosen = cloneInfo(target, src, targetParent);
  }
  info(chosen).state = src.state;
  uint32_t t = info(chosen).firstChild;
  for (uint16_t c = src.firstChild; c != 0; c = info(c).next) {
    const uint32_t done = cloneInto(target, c, t, chosen);
    t = info(done).next;
  }
  return chosen;
}

}  // namespace

// Bone and shape numbers run on across all models: if the first has 3 bones, the second's start at
// 3. The counters also advance for empty and repeated names, so that the numbers keep matching the
// bones' positions. A null model takes up no numbers.
void XAnimBuildModelNameHash(XModel* const* models, uint32_t modelCount, XAnimModelNameSlot* hash) {
  std::memset(hash, 0, sizeof(XAnimModelNameSlot) * XANIM_NAME_HASH_SIZE);
  uint32_t bone = 0, shape = 0;
  for (uint32_t m = 0; m < modelCount; ++m) {
    if (models[m] == nullptr) continue;
    forEachModelPart(models[m], [&](const XModel* part) {
      for (uint32_t b = 0; b < part->numBones; ++b) insertName(hash, part->boneNames[b], XANIM_HASH_KIND_BONE, bone++);
    });
    forEachModelPart(models[m], [&](const XModel* part) {
      for (uint32_t w = 0; w < part->numScriptStrings; ++w)
        insertName(hash, part->scriptStrings[w], XANIM_HASH_KIND_BLEND_SHAPE, shape++);
    });
  }
}

// Builds one record: a mask of the object bones the animation drives, the bone count at byte 32,
// then one object bone number per animation bone. The buffer and the one-byte count both limit an
// animation to 255 bones.
uint16_t XAnimGetBoneMap(const XAnim* anim, const XAnimModelNameSlot* hash) {
  uint8_t block[XANIM_BONE_MAP_HEADER + 255] = {};
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  const uint32_t count = anim->boneCount;
  for (uint32_t p = 0; p < count; ++p) {
    const int32_t bone = findName(hash, anim->names[p], XANIM_HASH_KIND_BONE);
    if (bone >= 0 && bone < DOBJ_BONE_MASK_WORDS * 32) {
      // Bits run from the top of each word down: bone 37 sets 0x80000000 >> 5 = 0x04000000 in word
      // 1.
      mask[bone >> 5] |= 0x80000000u >> (bone & 31);
      block[XANIM_BONE_MAP_HEADER + p] = uint8_t(bone);
    } else {
      // An animation bone the models lack keeps its place in the list, so that position p still
      // belongs to the animation's bone p.
      block[XANIM_BONE_MAP_HEADER + p] = DOBJ_BONE_ABSENT;
    }
  }
  std::memcpy(block, mask, sizeof(mask));
  block[32] = uint8_t(count);
  return ImmutablePool_Intern(block, XANIM_BONE_MAP_HEADER + count);
}

// The first element is the channel count and each further one is a weight slot, so 5 channels take
// 2 * 5 + 2 = 12 bytes. Channels beyond the largest record are dropped. Handle 0 means the
// animation has no channels.
uint16_t XAnimGetBlendShapeMap(const XAnim* anim, const XAnimModelNameSlot* hash, uint16_t missingSlot) {
  const uint32_t count = anim->entryCount;
  if (count == 0) return 0;
  // The pool's largest record bounds the channels a map can describe.
  constexpr uint32_t MAX_CHANNELS = (IMMUTABLE_POOL_MAX_BYTES - 2) / 2;
  uint16_t block[1 + MAX_CHANNELS];
  const uint32_t n = count < MAX_CHANNELS ? count : MAX_CHANNELS;
  block[0] = uint16_t(n);
  for (uint32_t c = 0; c < n; ++c) {
    const int32_t slot = findName(hash, anim->entryNames[c], XANIM_HASH_KIND_BLEND_SHAPE);
    // rebuildLeaf passes the object's weight count as missingSlot, which is one past the last
    // weight's index, so an unmatched channel never lands on a real weight.
    block[1 + c] = slot >= 0 ? uint16_t(slot) : missingSlot;
  }
  return ImmutablePool_Intern(block, 2 * n + 2);
}

// Needed whenever an info's animation or the object's models change, since the maps depend on
// both. The name table is built once per call and serves the whole subtree; index 0 stands for no
// info.
void XAnimRebuildBoneMaps(DObj* obj, uint32_t index) {
  if (obj->tree == nullptr || index == 0) return;
  static thread_local std::unique_ptr<XAnimModelNameHash> t_hash;
  // The table is kept per thread to spare the stack. XAnimBuildModelNameHash clears it first, so
  // nothing from the previous object remains.
  XAnimModelNameSlot* hash = Mem_ThreadStorage(t_hash).slots;
  XAnimBuildModelNameHash(obj->models, obj->numModels, hash);
  rebuildRecursive(obj, index, hash);
}

// Zero steps give the animation itself. A link not yet resolved is looked up by secondName and
// cached in nextVariant, so later walks skip the database.
XAnim* XAnimGetVariant(XAnim* anim, uint32_t steps) {
  for (uint32_t i = 0; i < steps && anim; ++i) {
    if (anim->nextVariant == nullptr)
      anim->nextVariant = static_cast<XAnim*>(DB_FindAssetHeader(ASSET_TYPE_XANIM, anim->secondName, true).data);
    anim = anim->nextVariant;
  }
  return anim;
}

void XAnimSetLevelTimeFunc(int32_t (*func)()) { g_maps.levelTime = func ? func : noLevelTime; }

namespace {
// The clock of no level stands in for a missing one; it counts as empty.
const HookRecordRegistration XANIM_SET_LEVEL_TIME_FUNC_RECORD{
    "XAnimSetLevelTimeFunc",
    [] {
      // Static, because hookRecord receives the variable's address and a plain local would be gone
      // once the lambda returns.
      static thread_local decltype(g_maps.levelTime) now;
      now = g_maps.levelTime == noLevelTime ? nullptr : g_maps.levelTime;
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_maps.levelTime), func, HOOK_USE_NEEDED)};
}  // namespace

// Weighted choice among the first animation and its variantCount followers. It depends only on the
// level time and the weights, so the same time gives the same variant. The result counts steps
// from the first animation, as XAnimGetVariant expects.
uint8_t XAnimPickVariant(XAnim* first) {
  uint32_t total = first->variantWeight;
  XAnim* v = first;
  for (uint32_t i = 0; i < first->variantCount; ++i) {
    v = XAnimGetVariant(v, 1);
    total += v->variantWeight;
  }
  const uint32_t level = uint32_t(g_maps.levelTime());
  // Scrambles the time into 16 bits and scales it to 0 .. total - 1. At time 0 the scrambled value
  // is 40643; with weights 1, 1, 2 the total is 4 and r is 162572 >> 16 = 2. The running sums are
  // 1, 2, 4, and the first above 2 belongs to step 2. The product fits 32 bits while total stays
  // within 65536.
  const uint32_t r = (((level * 17405u - 24893u) & 0xFFFFu) * total) >> 16;
  if (first->variantWeight > r) return 0;
  uint32_t sum = first->variantWeight;
  v = first;
  for (uint32_t step = 1; step <= first->variantCount; ++step) {
    v = XAnimGetVariant(v, 1);
    sum += v->variantWeight;
    if (sum > r) return uint8_t(step);
  }
  // Reached only when all weights are 0: r is then 0 and no sum exceeds it.
  return first->variantCount;
}

void XAnimRepickVariant(DObj* obj, uint32_t infoIndex, XAnimInfo* in) {
  if (in->u.parts == nullptr || in->u.parts->secondName == nullptr) return;
  // A new variant is chosen only when the cycle count changed, so a clip is never swapped in the
  // middle of a cycle.
  if (in->state.cycleCount == in->state.oldCycleCount) return;
  // The walk starts at the tree's own entry and not at the clip now playing, because variant
  // numbers count from the first of the chain.
  XAnim* first = obj->tree->anims->entries[in->animIndex].u.parts;
  const uint8_t k = XAnimPickVariant(first);
  in->state.variant = k;
  XAnim* picked = XAnimGetVariant(first, k);
  if (picked == in->u.parts) return;
  in->u.parts = picked;
  // The picked clip may list other bones in another order, so the old maps can't be used with it.
  // The leaf still holds its old handle here, which is how the rebuild recognises it as a leaf.
  XAnimRebuildBoneMaps(obj, infoIndex);
}

// Adds copies to the target without clearing what it already has.
void XAnimCloneTree(const XAnimTree* source, XAnimTree* target) {
  if (source->infoRoot) cloneRecursive(target, source->infoRoot, 0);
}

// An empty source empties the target too.
void XAnimCloneIntoTree(const XAnimTree* source, XAnimTree* target) {
  if (source->infoRoot == 0) return XAnimClearTree(target);
  cloneInto(target, source->infoRoot, target->infoRoot, 0);
}

void XAnimCopyInfoState(const XAnimInfo* from, XAnimInfo* to) {
  to->state = from->state;
  to->notifyAnim = from->notifyAnim;
  to->notetrackCursor = from->notetrackCursor;
  // The new reference is taken before the old one is dropped. If both infos hold the same string,
  // the reverse order could free it in between.
  if (from->notifyName) ScrString_AddRef(from->notifyName);
  if (to->notifyName) ScrString_RemoveRefToString(to->notifyName);
  to->notifyName = from->notifyName;
  to->notifyId = from->notifyId;
}
