// Anim trees: building XAnims tables and their sync groups, the info pool
// with its free list, and creating, finding, linking and freeing infos.
//
// The pool's record 0 is never handed out: its next field is the head of
// the free list, which is doubly linked through prev/next; only the pop and
// the push run under the lock.
#include "anim/xanim.h"

#include <cstring>

#include "anim/dobj.h"
#include "anim/xanim_ik.h"
#include "anim/xanim_notify.h"
#include "anim/xanim_transfer.h"
#include "core/error.h"
#include "core/memory/immutable_pool.h"
#include "core/memory/thread_storage.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_animtree.h"

namespace {

// Infos refer to each other by 16-bit index, and 0 means "none" in prev, next, parent and
// firstChild. That works because record 0 is never a live info.
struct InfoPool {
  XAnimInfo infos[XANIM_MAX_INFOS];
  ScrString endString;
};

InfoPool g_pool;

XAnimInfo& info(uint32_t i) { return g_pool.infos[i]; }

const XAnimEntry& entry(const XAnims* anims, uint32_t i) { return anims->entries[i]; }

bool isSyncNode(uint16_t flags) { return (flags & (XANIM_NODE_LOOPSYNC | XANIM_NODE_NONLOOPSYNC)) != 0; }

// ======== sync set-up ========

uint32_t levelsToLeaf(const XAnims* anims, uint32_t i) {
  uint32_t levels = 0;
  while (entry(anims, i).numChildren != 0) {
    i = entry(anims, i).u.animParent.firstChild;
    ++levels;
  }
  return levels;
}

// Passes the sync kind down to the inner nodes and demands that each leaf below loops, or does not
// loop, as the sync node says. The flags are written on the way, so a second run over the same
// table would meet its own marks and raise the duplicate error: set up each table once.
void checkSyncChildren(XAnims* anims, uint32_t node, bool looping) {
  const XAnimEntry& n = entry(anims, node);
  for (uint32_t k = 0; k < n.numChildren; ++k) {
    const uint32_t c = n.u.animParent.firstChild + k;
    XAnimEntry& child = anims->entries[c];
    if (child.numChildren != 0) {
      if (isSyncNode(child.u.animParent.flags))
        Com_Error(ERR_DROP, "duplicate specification of animation sync, %d nodes above '%s'",
                  int32_t(levelsToLeaf(anims, c)), XAnimGetAnimName(anims, c));
      child.u.animParent.flags |= looping ? XANIM_NODE_LOOPSYNC : XANIM_NODE_NONLOOPSYNC;
      checkSyncChildren(anims, c, looping);
      continue;
    }
    const XAnim* anim = child.u.parts;
    // Only a default copy standing in under the name (not a leaf made
    // outside the database, nor a transient asset's placeholder).
    if (!DB_IsAssetAbsent(ASSET_TYPE_XANIM, anim->name) && DB_IsAssetDefault(ASSET_TYPE_XANIM, anim->name))
      Com_Error(ERR_DROP, "Cannot find 'xanim/%s'.", anim->name);
    if (XAnimIsLooping(anim) != looping)
      Com_Error(ERR_DROP,
                looping ? "animation '%s' cannot be sync looping and nonlooping"
                        : "animation '%s' cannot be sync nonlooping and looping",
                anim->name);
  }
}

// Finds the topmost sync node of each branch. Plain nodes are passed through; below a sync node
// checkSyncChildren takes over, which rejects any further sync node, so sync groups never nest.
void setupSync(XAnims* anims, uint32_t node) {
  XAnimEntry& n = anims->entries[node];
  if (n.numChildren == 0) return;
  const uint16_t flags = n.u.animParent.flags;
  if ((flags & XANIM_NODE_LOOPSYNC) && (flags & XANIM_NODE_NONLOOPSYNC))
    Com_Error(ERR_DROP, "animation cannot be sync looping and sync nonlooping");
  if (!isSyncNode(flags)) {
    for (uint32_t k = 0; k < n.numChildren; ++k) setupSync(anims, n.u.animParent.firstChild + k);
    return;
  }
  n.u.animParent.flags |= XANIM_NODE_SYNC_ROOT;
  checkSyncChildren(anims, node, (flags & XANIM_NODE_LOOPSYNC) != 0);
}

// ======== infos ========

void clearPlayback(XAnimInfo& in) {
  // The variant has to survive the reset, because the info's parts were chosen by it.
  const uint8_t variant = in.state.variant;
  in.state = XAnimPlayback{};
  in.state.variant = variant;
}

// Drops the name without releasing its reference, so it suits only infos that hold none, such as
// one just taken from the pool: XAnimFreeInfo released the name before the record went back.
void clearNotify(XAnimInfo& in) {
  in.notifyId = 0;
  in.notifyAnim = 0;
  in.notetrackCursor = -1;
  in.notifyName = 0;
}

// Gives 0 when the list is empty, which XAnimAllocInfo turns into an error. The last free record
// links back to 0, so taking it touches no record but 0.
uint16_t popFree() {
  CriticalSectionScope lock(CRITSECT_ANIM_INFO);
  const uint16_t h = info(0).next;
  if (h != 0) {
    info(0).next = info(h).next;
    info(info(0).next).prev = 0;
  }
  return h;
}

// The record freed last is handed out first, so an index kept after the free soon names another
// info. Only next is set here; XAnimFreeInfo has already cleared prev.
void pushFree(uint16_t i) {
  CriticalSectionScope lock(CRITSECT_ANIM_INFO);
  info(i).next = info(0).next;
  info(info(0).next).prev = i;
  info(0).next = i;
}

// Returns a reference, so that inserting and unlinking work the same for the root list and for a
// parent's child list.
uint16_t& firstOf(XAnimTree* tree, uint32_t parent) { return parent ? info(parent).firstChild : tree->infoRoot; }

}  // namespace

// ======== tables ========

XAnims* XAnimCreateAnims(const char* name, uint32_t size, XAnimAllocator allocator) {
  const size_t bytes = offsetof(XAnims, entries) + sizeof(XAnimEntry) * (size ? size : 1);
  XAnims* anims = static_cast<XAnims*>(allocator(int32_t(bytes)));
  anims->size = size;
  anims->reserved = 0;
  anims->transitions = nullptr;
  anims->transitionCount = 0;
  anims->name = name;
  return anims;
}

// The children must be a contiguous run of entries. Their parent links are written here, and the
// additive check climbs those links up to entry 0, so set the nodes from the root downwards.
void XAnimSetNodeChildren(XAnims* anims, uint32_t index, uint32_t firstChild, uint32_t numChildren, uint32_t flags) {
  XAnimEntry& n = anims->entries[index];
  n.numChildren = uint16_t(numChildren);
  n.u.animParent.flags = uint16_t(flags);
  n.u.animParent.firstChild = uint16_t(firstChild);
  for (uint32_t c = firstChild; c < firstChild + numChildren; ++c) anims->entries[c].parent = uint16_t(index);
  if (numChildren == 0 || !(flags & XANIM_NODE_ADDITIVE) || index == 0) return;
  for (uint32_t p = n.parent;; p = entry(anims, p).parent) {
    const XAnimEntry& up = entry(anims, p);
    if (up.numChildren != 0 && (up.u.animParent.flags & XANIM_NODE_ADDITIVE))
      Com_Error(ERR_DROP, "Do not nest additives");
    if (p == 0) break;
  }
}

XAnim* XAnimSetLeafAnim(XAnims* anims, uint32_t index, const char* name) {
  XAnim* anim = static_cast<XAnim*>(DB_FindAssetHeader(ASSET_TYPE_XANIM, name, true).data);
  XAnimSetLeafParts(anims, index, anim);
  return anim;
}

void XAnimSetLeafParts(XAnims* anims, uint32_t index, XAnim* anim) {
  XAnimEntry& e = anims->entries[index];
  // A count of 0 is what marks the entry as a leaf and tells readers that the union holds parts.
  e.numChildren = 0;
  e.u.parts = anim;
}

// Call it when all nodes and leaves are set, since it reads the parts of each leaf below a sync
// node.
void XAnimSetupSync(XAnims* anims) {
  if (anims->size) setupSync(anims, 0);
}

uint32_t XAnimGetNumChildren(const XAnims* anims, uint32_t i) { return entry(anims, i).numChildren; }
bool XAnimIsLeaf(const XAnims* anims, uint32_t i) { return entry(anims, i).numChildren == 0; }

bool XAnimIsLooped(const XAnims* anims, uint32_t i) {
  const XAnimEntry& e = entry(anims, i);
  // For a node the sync flag decides, and nodes inside a sync group get theirs only in
  // XAnimSetupSync.
  return e.numChildren == 0 ? XAnimIsLooping(e.u.parts) : (e.u.animParent.flags & XANIM_NODE_LOOPSYNC) != 0;
}

bool XAnimIsLeafOrSync(const XAnims* anims, uint32_t i) {
  const XAnimEntry& e = entry(anims, i);
  return e.numChildren == 0 || isSyncNode(e.u.animParent.flags);
}

// Nothing is checked: the entry must be a node, as a leaf's union holds parts, and k must be below
// its child count.
uint32_t XAnimGetChildIndex(const XAnims* anims, uint32_t i, uint32_t k) {
  return entry(anims, i).u.animParent.firstChild + k;
}

const char* XAnimGetAnimName(const XAnims* anims, uint32_t i) {
  // The fallbacks give text even without a usable entry. A node has no name of its own and answers
  // its index, so node 12 is "12".
  if (anims == nullptr || anims->size == 0) return "no anims";
  if (i >= anims->size) return "error";
  const XAnimEntry& e = entry(anims, i);
  if (e.numChildren != 0) return va("%i", int32_t(i));
  return e.u.parts ? e.u.parts->name : "";
}

uint32_t XAnimGetChild(const XAnims* anims, uint32_t node, uint32_t child) {
  return XAnimGetChildIndex(anims, node, child);
}

const char* XAnimGetChildName(const XAnims* anims, uint32_t index) { return XAnimGetAnimName(anims, index); }

// For leaves only: the union is read as parts without a look at numChildren.
float XAnimGetLength(const XAnims* anims, uint32_t i) { return XAnimGetAnimLength(entry(anims, i).u.parts); }
uint32_t XAnimGetLengthMsec(const XAnims* anims, uint32_t i) {
  return XAnimGetAnimLengthMsec(entry(anims, i).u.parts);
}

// Never returns null, so XAnimGetEntryByte can read a field without a test.
const XAnim* XAnimGetEntryAnim(const XAnims* anims, uint32_t i) {
  // A node plays nothing: it answers a record that names nothing.
  static const XAnim EMPTY_ANIM = [] {
    XAnim empty{};
    empty.name = "";
    return empty;
  }();
  const XAnimEntry& e = entry(anims, i);
  return e.numChildren == 0 && e.u.parts ? e.u.parts : &EMPTY_ANIM;
}

uint8_t XAnimGetEntryByte(const XAnimTree* tree, uint32_t i) { return XAnimGetEntryAnim(tree->anims, i)->scriptByte; }

// ======== pool ========

void XAnimInit() {
  // Each record is reset without giving back its map or name references, so clear the trees before
  // calling this again. The links form a ring through record 0: its next is 1, and the last
  // record's next is 0, which ends the free list.
  for (int32_t i = 0; i < XANIM_MAX_INFOS; ++i) {
    XAnimInfo& in = info(uint32_t(i));
    in = XAnimInfo{};
    in.prev = uint16_t((i + XANIM_MAX_INFOS - 1) % XANIM_MAX_INFOS);
    in.next = uint16_t((i + 1) % XANIM_MAX_INFOS);
    in.notetrackCursor = -1;
  }
  // The test keeps a repeated init from taking another reference; XAnimShutdown releases the
  // string and zeroes it, so a later init interns it anew.
  if (g_pool.endString == 0) g_pool.endString = ScrString_Intern("end", 0);
  XAnim_InstallScriptHooks();
  XAnimClearNotifyList();
  // The hand IK takes part in every skeleton pass.
  XAnimIK_InitConfig();
  XAnimIK_InstallHooks();
}

void XAnimShutdown() {
  // Transfer records still holding map references give them back.
  DObjResetTransferInfos();
  XAnimIK_ClearConfig();
  if (g_pool.endString) ScrString_RemoveRefToString(g_pool.endString);
  g_pool.endString = 0;
}

ScrString XAnimGetEndString() { return g_pool.endString; }

int32_t XAnimGetFreeInfoCount() {
  CriticalSectionScope lock(CRITSECT_ANIM_INFO);
  int32_t n = 0;
  // Record 0 is not counted, so a fresh pool gives XANIM_MAX_INFOS - 1. The bound on n ends the
  // walk even if the links form a loop.
  for (uint16_t i = info(0).next; i != 0 && n < XANIM_MAX_INFOS; i = info(i).next) ++n;
  return n;
}

// The pool never moves, so the pointer stays valid, but after XAnimFreeInfo the record may belong
// to another tree.
XAnimInfo* XAnimGetInfo(uint32_t index) { return &info(index); }

XAnimTree* XAnimCreateTree(XAnims* anims, XAnimAllocator allocator) {
  XAnimTree* tree = static_cast<XAnimTree*>(allocator(int32_t(sizeof(XAnimTree))));
  tree->anims = anims;
  tree->infoRoot = 0;
  return tree;
}

// A restarted sync root leaves its fading copy beside the root: the whole
// root list goes.
void XAnimClearTree(XAnimTree* tree) {
  while (tree && tree->infoRoot) XAnimFreeInfo(tree, tree->infoRoot);
}

// The infos return to the pool before the tree's memory goes. The XAnims table is left alone, and
// with a null deallocator so is the memory.
void XAnimFreeTree(XAnimTree* tree, XAnimDeallocator deallocator) {
  if (tree == nullptr) return;
  XAnimClearTree(tree);
  if (deallocator) deallocator(tree, int32_t(sizeof(XAnimTree)));
}

void XAnimClearDObjTree(DObj* obj) { XAnimClearTree(obj->tree); }

// The caller's references on the two maps pass to the info: none is added here, and XAnimFreeInfo
// releases them.
uint32_t XAnimAllocInfo(XAnimTree* tree, uint16_t boneMapHandle, uint16_t blendShapeMapHandle, uint32_t animIndex,
                        uint32_t variant, uint32_t parentInfo, bool afterEquals) {
  const uint16_t h = popFree();  // the lock is left before the program ends
  if (h == 0) Sys_Error("exceeded maximum number of anim info");
  uint16_t prev = 0;
  uint16_t next = firstOf(tree, parentInfo);
  // Keeps siblings sorted ascending by animIndex, which the transfer merge and XAnimFindInfo rely
  // on. Among siblings 3, 5, 5, 8 a new 5 goes before the first 5, or with afterEquals between the
  // last 5 and the 8.
  while (next != 0 && (afterEquals ? info(next).animIndex <= animIndex : info(next).animIndex < animIndex)) {
    prev = next;
    next = info(next).next;
  }
  XAnimInfo& in = info(h);
  in.prev = prev;
  in.next = next;
  in.parent = uint16_t(parentInfo);
  in.animIndex = uint16_t(animIndex);
  in.firstChild = 0;
  in.boneMapHandle = boneMapHandle;
  in.blendShapeMapHandle = boneMapHandle ? blendShapeMapHandle : 0;
  // Of the playback state only the variant is written; the rest still holds what the record's
  // previous use left, which is why XAnimEnsureInfo clears it after the call.
  in.state.variant = uint8_t(variant);
  const XAnimEntry& e = entry(tree->anims, animIndex);
  if (e.numChildren == 0) in.u.parts = XAnimGetVariant(e.u.parts, variant);
  else in.u = e.u;
  if (next) info(next).prev = h;
  if (prev) info(prev).next = h;
  else firstOf(tree, parentInfo) = h;
  return h;
}

uint32_t XAnimEnsureInfo(DObj* obj, uint32_t animIndex) {
  XAnimTree* tree = obj->tree;
  if (animIndex == 0) {
    if (tree->infoRoot) return tree->infoRoot;
    const uint32_t root = XAnimAllocInfo(tree, 0, 0, 0, 0, 0, false);
    XAnimInfo& in = info(root);
    in.state = XAnimPlayback{};
    in.state.goalWeight = 1.0f;
    in.state.weight = 1.0f;
    in.state.rate = 1.0f;
    clearNotify(in);
    return root;
  }
  // Recurses to the root first, so missing parents are created from the top down: for 7 under 3
  // under 0 the order is 0, 3, 7. Of several siblings playing the same animation the first is
  // returned.
  const uint32_t parent = XAnimEnsureInfo(obj, entry(tree->anims, animIndex).parent);
  for (uint16_t c = info(parent).firstChild; c != 0; c = info(c).next)
    if (info(c).animIndex == animIndex) return c;
  const uint32_t created = XAnimAllocInfo(tree, 0, 0, animIndex, 0, parent, false);
  clearPlayback(info(created));
  clearNotify(info(created));
  return created;
}

// Unlike XAnimEnsureInfo this makes a new info even when one with the same animIndex exists; only
// the parents are reused.
uint32_t XAnimCreateInfo(DObj* obj, uint32_t animIndex, int32_t variant, bool afterEquals) {
  XAnimTree* tree = obj->tree;
  if (animIndex == 0) return XAnimAllocInfo(tree, 0, 0, 0, 0, 0, afterEquals);
  const XAnimEntry& e = entry(tree->anims, animIndex);
  const uint32_t parent = XAnimEnsureInfo(obj, e.parent);
  uint16_t bones = 0, shapes = 0;
  uint32_t chosen = 0;
  if (e.numChildren == 0) {
    // A negative variant asks for a pick. An animation without variants ignores the argument and
    // keeps 0.
    if (e.u.parts->variantCount > 0) chosen = variant < 0 ? XAnimPickVariant(e.u.parts) : uint32_t(variant);
    // Scratch space for each thread, so concurrent calls do not share it; it is refilled from the
    // object's models before each use.
    static thread_local std::unique_ptr<XAnimModelNameHash> t_hash;
    XAnimModelNameSlot* hash = Mem_ThreadStorage(t_hash).slots;
    XAnimBuildModelNameHash(obj->models, obj->numModels, hash);
    // The maps are built for the variant that will play, the same one XAnimAllocInfo puts into the
    // info.
    const XAnim* played = XAnimGetVariant(e.u.parts, chosen);
    bones = XAnimGetBoneMap(played, hash);
    shapes = XAnimGetBlendShapeMap(played, hash, obj->blendShapeWeightCount);
  }
  return XAnimAllocInfo(tree, bones, shapes, animIndex, chosen, parent, afterEquals);
}

XAnimInfo* XAnimCreateInfoRecord(DObj* obj, uint32_t animIndex, int32_t variant, bool afterEquals) {
  return &info(XAnimCreateInfo(obj, animIndex, variant, afterEquals));
}

void XAnimFreeInfo(XAnimTree* tree, uint32_t index) {
  XAnimInfo& in = info(index);
  // An info with a bone map gives back its map references; any other frees its children first.
  // Each freed child unlinks itself and so moves firstChild on, which ends the loop.
  if (in.boneMapHandle) {
    ImmutablePool_Release(&in.boneMapHandle);
    ImmutablePool_Release(&in.blendShapeMapHandle);
    in.boneMapHandle = 0;
    in.blendShapeMapHandle = 0;
  } else {
    while (in.firstChild) XAnimFreeInfo(tree, in.firstChild);
  }
  if (in.prev == 0) firstOf(tree, in.parent) = in.next;
  else info(in.prev).next = in.next;
  if (in.next) info(in.next).prev = in.prev;
  if (in.notifyName) ScrString_RemoveRefToString(in.notifyName);
  in.notifyName = 0;
  in.notetrackCursor = -1;
  in.prev = 0;
  // Comes last: once the record is in the free list another thread may take it.
  pushFree(uint16_t(index));
}

void XAnimFreeInfosIfDone(XAnimTree* tree, uint32_t index, bool active) {
  XAnimInfo& in = info(index);
  // Activity counts only while each weight on the way down is nonzero. With goal 0, a childless
  // info of weight 0.3 stays under active parents but is freed when a parent's weight is 0.
  const bool passed = in.state.weight == 0.0f ? false : active;
  for (uint16_t c = in.firstChild; c != 0;) {
    // Read before the call, which may free c and reuse its next for the free list.
    const uint16_t next = info(c).next;
    XAnimFreeInfosIfDone(tree, c, passed);
    c = next;
  }
  // Tested after the children, so a parent emptied by this pass can go in the same pass.
  if (in.firstChild == 0 && !passed && in.state.goalWeight == 0.0f) XAnimFreeInfo(tree, index);
}

uint32_t XAnimFindInfo(const XAnimTree* tree, uint32_t animIndex, uint32_t from) {
  (void)tree;
  if (from == 0) return 0;
  if (info(from).animIndex == animIndex) return from;
  bool first = true;
  uint16_t previous = 0;
  for (uint16_t c = info(from).firstChild; c != 0; c = info(c).next) {
    // Equal siblings are adjacent, so only the first of a run is searched: with children 4, 4, 9
    // the second 4 is skipped. The separate first flag is needed because previous starts at 0,
    // which is itself an index.
    if (first || info(c).animIndex != previous) {
      if (const uint32_t found = XAnimFindInfo(tree, animIndex, c)) return found;
    }
    first = false;
    previous = info(c).animIndex;
  }
  return 0;
}

uint32_t XAnimGetInfoIndex(const XAnimTree* tree, uint32_t animIndex) {
  if (tree == nullptr || tree->infoRoot == 0) return 0;
  return XAnimFindInfo(tree, animIndex, tree->infoRoot);
}

void XAnim_InstallScriptHooks() {
  // The script VM's anim trees are built into animation sets here.
  const ScrAnimTreeHooks trees{XAnimCreateAnims, XAnimSetNodeChildren, XAnimSetLeafAnim, XAnimSetupSync};
  Scr_SetAnimTreeHooks(&trees);
}
