// Anim trees: the shape of a script anim tree (XAnims, built once by the
// anim-tree parser and others), the run-time state of one tree (XAnimTree)
// as infos taken from one process-wide pool of XANIM_MAX_INFOS records,
// the goal-weight controls, the bone and blend-shape maps of leaf infos,
// variants, tree copies, and the save and load of a tree's infos.
//
// Infos are addressed by 16-bit pool indices, 0 meaning none; per tree they
// form a small tree mirroring the active part of the XAnims hierarchy.
// Children of an info are linked through next/prev in ascending animIndex,
// infos with the same animIndex (a restarted animation and its fading
// copy) adjacent, the newest first. A leaf info always holds a non-zero
// bone-map handle: that is the test for a leaf everywhere.
//
// Only the pool's free list is locked (CRITSECT_ANIM_INFO); a tree and its
// infos belong to one thread at a time. Running out of infos is fatal.
#pragma once

#include <cstdint>

#include "anim/xanim_data.h"
#include "script/scr_anim_table.h"
#include "script/scr_stringlist.h"

struct DObj;
struct MemFile;
struct XModel;

// ---------------------------------------------------------------------------
// Tables (XAnims)
// ---------------------------------------------------------------------------

// The table's layout, its transitions and node flags are the anim-tree
// parser's (script/scr_anim_table.h); what follows makes and plays them.

// Memory for a table (and a tree): lives as long as its owner wants.
using XAnimAllocator = void* (*)(int32_t size);
using XAnimDeallocator = void (*)(void* block, int32_t size);

// Header and size entries from the allocator (entries not cleared).
XAnims* XAnimCreateAnims(const char* name, uint32_t size, XAnimAllocator allocator);
// Entry index becomes a node over the consecutive entries firstChild ..
// firstChild + numChildren - 1, which get it as parent. An additive node
// below another additive node raises "Do not nest additives" (code 1);
// nodes must be set up from the root down.
void XAnimSetNodeChildren(XAnims* anims, uint32_t index, uint32_t firstChild, uint32_t numChildren, uint32_t flags);
// The entry becomes a leaf playing the "xanim" asset of that name (its
// type's default when missing, so never null).
XAnim* XAnimSetLeafAnim(XAnims* anims, uint32_t index, const char* name);
void XAnimSetLeafParts(XAnims* anims, uint32_t index, XAnim* anim);
// Marks the sync roots and checks every sync group (code-1 errors); run
// once after the whole table is built.
void XAnimSetupSync(XAnims* anims);
// Installs the four builders above as the script VM's anim-tree row
// (ScrAnimTreeHooks); XAnimInit runs it.
void XAnim_InstallScriptHooks();

uint32_t XAnimGetNumChildren(const XAnims* anims, uint32_t index);
bool XAnimIsLeaf(const XAnims* anims, uint32_t index);
bool XAnimIsLooped(const XAnims* anims, uint32_t index);
bool XAnimIsLeafOrSync(const XAnims* anims, uint32_t index);
uint32_t XAnimGetChildIndex(const XAnims* anims, uint32_t index, uint32_t k);
// Child number `child` of a node (its table index), as XAnimGetChildIndex:
// the name the vehicle and AI code use.
uint32_t XAnimGetChild(const XAnims* anims, uint32_t node, uint32_t child);
// A node's name for messages, as XAnimGetAnimName.
const char* XAnimGetChildName(const XAnims* anims, uint32_t index);
// "no anims" for an empty table, "error" for an index at or past size, a
// node's index as text, a leaf's animation name.
const char* XAnimGetAnimName(const XAnims* anims, uint32_t index);
// Leaves only.
float XAnimGetLength(const XAnims* anims, uint32_t index);
uint32_t XAnimGetLengthMsec(const XAnims* anims, uint32_t index);
// A leaf's animation; for a node a shared empty record (empty name, no
// frames, no notetracks), so a caller may read it alike.
const XAnim* XAnimGetEntryAnim(const XAnims* anims, uint32_t index);

// ---------------------------------------------------------------------------
// Trees and infos
// ---------------------------------------------------------------------------

struct XAnimTree {
  XAnims* anims;
  uint16_t infoRoot;  // info of entry 0; 0 while the tree plays nothing
};

// The playback block: saved as one 40-byte block, cleared as a whole when
// an info is created fresh.
struct XAnimPlayback {
  float currentAnimTime;  // fraction 0 .. 1
  float oldTime;
  int16_t cycleCount;
  int16_t oldCycleCount;
  float goalTime;  // seconds left to reach goalWeight
  float goalWeight;
  float startDelay;
  float blendHold;
  float weight;
  float rate;
  uint8_t weightSet;
  uint8_t variant;
  uint8_t reserved[2];
};
static_assert(sizeof(XAnimPlayback) == 40);

struct XAnimInfo {
  uint16_t notifyAnim;
  int16_t notetrackCursor;  // -1: search again
  ScrString notifyName;     // one reference held; 0 for none
  uint16_t notifyId;
  uint16_t prev;
  uint16_t next;
  uint16_t firstChild;
  uint16_t parent;
  uint16_t animIndex;
  uint16_t boneMapHandle;  // non-zero exactly for leaves
  uint16_t blendShapeMapHandle;
  XAnimEntryUnion u;  // leaf: the XAnim played (variant applied); node: the entry's
  XAnimPlayback state;
};

// All trees of the process share these records; record 0 heads the free list.
inline constexpr int32_t XANIM_MAX_INFOS = 4096;
static_assert(XANIM_MAX_INFOS <= 0x10000, "info links are 16 bits");

// Builds the free list and makes the "end" string (start-up and restart);
// the shutdown drops the string.
void XAnimInit();
void XAnimShutdown();
// The canonical "end" string made by XAnimInit.
ScrString XAnimGetEndString();
// Free infos in the pool (diagnostics and tests).
int32_t XAnimGetFreeInfoCount();

XAnimTree* XAnimCreateTree(XAnims* anims, XAnimAllocator allocator);
// The byte of the entry's animation that follows its notetrack count, as a
// script query returns it (0 for a node).
uint8_t XAnimGetEntryByte(const XAnimTree* tree, uint32_t index);
// Frees every info, then the tree through the deallocator when given.
void XAnimFreeTree(XAnimTree* tree, XAnimDeallocator deallocator);
void XAnimClearTree(XAnimTree* tree);
void XAnimClearDObjTree(DObj* obj);

XAnimInfo* XAnimGetInfo(uint32_t index);
// Takes a record and links it under parentInfo (or into the tree's root
// list) among its equals: after them with afterEquals, else before. Fatal
// "exceeded maximum number of anim info" when the pool is empty.
uint32_t XAnimAllocInfo(XAnimTree* tree, uint16_t boneMapHandle, uint16_t blendShapeMapHandle, uint32_t animIndex,
                        uint32_t variant, uint32_t parentInfo, bool afterEquals);
// An info for the animation, its ancestors ensured, a leaf with its maps
// for the DObj's models; variant -1 picks one at random.
uint32_t XAnimCreateInfo(DObj* obj, uint32_t animIndex, int32_t variant, bool afterEquals);
XAnimInfo* XAnimCreateInfoRecord(DObj* obj, uint32_t animIndex, int32_t variant, bool afterEquals);
// The info of a node, creating it and its ancestors (weight 0; the root at
// weight 1) when absent.
uint32_t XAnimEnsureInfo(DObj* obj, uint32_t animIndex);
// Frees the info and its whole subtree.
void XAnimFreeInfo(XAnimTree* tree, uint32_t info);
void XAnimFreeInfosIfDone(XAnimTree* tree, uint32_t info, bool active);
// The newest info playing animIndex at or below fromInfo, or 0.
uint32_t XAnimFindInfo(const XAnimTree* tree, uint32_t animIndex, uint32_t fromInfo);
uint32_t XAnimGetInfoIndex(const XAnimTree* tree, uint32_t animIndex);

// ---------------------------------------------------------------------------
// Goal weights, rates and times. "tree" arguments may be any holder whose
// first field is the tree (a DObj); the setters create infos on demand.
// Results: 0 done, 1 the ancestor was not above the animation, 2 a notify
// on a sync node without a leaf to report from.
// ---------------------------------------------------------------------------

inline constexpr uint32_t XANIM_RESULT_OK = 0;
inline constexpr uint32_t XANIM_RESULT_NOT_ANCESTOR = 1;
inline constexpr uint32_t XANIM_RESULT_NO_NOTIFY_LEAF = 2;
// Goal weights below this are 0 (or this, when a notify is asked for).
inline constexpr float XANIM_MIN_GOAL_WEIGHT = 0.001f;

uint32_t XAnimSetGoalWeight(DObj* obj, uint32_t anim, float weight, float time, float rate, ScrString notify,
                            uint16_t notifyId, bool restart);
uint32_t XAnimSetGoalWeightAndParents(DObj* obj, uint32_t anim, float weight, float time, float rate,
                                      ScrString notify, uint16_t notifyId, bool restart);
uint32_t XAnimSetGoalWeightClearSiblings(DObj* obj, uint32_t anim, float weight, float time, float rate,
                                         ScrString notify, bool restart);
uint32_t XAnimSetGoalWeightClearSiblingsAndParents(DObj* obj, uint32_t anim, float weight, float time, float rate,
                                                   ScrString notify, bool restart);
uint32_t XAnimSetGoalWeightUpTo(DObj* obj, uint32_t anim, uint32_t ancestorAnim, float weight, float time, float rate,
                                ScrString notify, bool restart);
uint32_t XAnimSetGoalWeightUpToAndParents(DObj* obj, uint32_t anim, uint32_t ancestorAnim, float weight, float time,
                                          float rate, ScrString notify, bool restart);
uint32_t XAnimSetInfoGoalWeight(XAnimTree* tree, uint32_t info, float weight, float time, float rate,
                                ScrString notify, uint16_t notifyId);
uint32_t XAnimSetInfoGoalWeightAndParents(XAnimTree* tree, uint32_t info, float weight, float time, float rate,
                                          ScrString notify, uint16_t notifyId);
void XAnimClearGoalWeight(XAnimTree* tree, uint32_t anim, float time);
void XAnimClearChildrenGoalWeights(XAnimTree* tree, uint32_t nodeAnim, float time);
// Every animation under the node (its children and, through them, their
// subtrees) blends to weight 0 over blendTime; the node keeps its own.
void XAnimClearTreeGoalWeights(XAnimTree* tree, uint32_t node, float blendTime);
void XAnimClearInfoGoalWeight(XAnimTree* tree, uint32_t info, float time, bool firstOfEquals);
void XAnimClearInfoGoalWeightRecursive(XAnimTree* tree, uint32_t info, float time, bool firstOfEquals);
void XAnimClearSiblingGoalWeights(XAnimTree* tree, uint32_t info, float weight, float factor);
void XAnimSetTime(XAnimTree* tree, uint32_t anim, float time);
void XAnimSetRate(XAnimTree* tree, uint32_t anim, float rate);
float XAnimGetTime(const XAnimTree* tree, uint32_t anim);
float XAnimGetWeight(const XAnimTree* tree, uint32_t anim);
float XAnimGetGoalWeight(const XAnimTree* tree, uint32_t anim);
float XAnimGetGoalTime(const XAnimTree* tree, uint32_t anim);
float XAnimGetRate(const XAnimTree* tree, uint32_t anim);
bool XAnimIsFinished(const XAnimTree* tree, uint32_t anim);
// The info to apply a goal to after restarting (a fork fading the old one).
uint32_t XAnimRestart(XAnimTree* tree, uint32_t info, float blendTime);
uint32_t XAnimRestartInfo(XAnimTree* tree, uint32_t info, float blendTime);
uint32_t XAnimForkInfo(XAnimTree* tree, uint32_t info, uint32_t parentInfo);
void XAnimResetTimeRecursive(uint32_t info);
uint32_t XAnimGetNotifyLeaf(const XAnimTree* tree, uint32_t info);

// ---------------------------------------------------------------------------
// Bone maps, variants and copies
// ---------------------------------------------------------------------------

// The name hash of a DObj's models: name & 4095 then linear probing;
// value = index * 4 + kind (0 bone, 1 blend-shape weight).
inline constexpr uint32_t XANIM_NAME_HASH_SIZE = 4096;
inline constexpr uint16_t XANIM_HASH_KIND_BONE = 0;
inline constexpr uint16_t XANIM_HASH_KIND_BLEND_SHAPE = 1;
struct XAnimModelNameSlot {
  ScrString name;  // 0 = empty
  uint16_t value;
};
static_assert((XANIM_NAME_HASH_SIZE & (XANIM_NAME_HASH_SIZE - 1)) == 0);
struct XAnimModelNameHash {
  XAnimModelNameSlot slots[XANIM_NAME_HASH_SIZE];
};
// Bone maps: the driven-bone mask, the part count, one bone byte per part.
inline constexpr uint32_t XANIM_BONE_MAP_HEADER = 33;

void XAnimBuildModelNameHash(XModel* const* models, uint32_t modelCount, XAnimModelNameSlot* hash);
uint16_t XAnimGetBoneMap(const XAnim* anim, const XAnimModelNameSlot* hash);
uint16_t XAnimGetBlendShapeMap(const XAnim* anim, const XAnimModelNameSlot* hash, uint16_t missingSlot);
void XAnimRebuildBoneMaps(DObj* obj, uint32_t info);
XAnim* XAnimGetVariant(XAnim* anim, uint32_t steps);
uint8_t XAnimPickVariant(XAnim* first);
void XAnimRepickVariant(DObj* obj, uint32_t infoIndex, XAnimInfo* info);
// The level time variant picks draw from (the server game installs its own
// in G_Init; 0 until then; null restores that).
void XAnimSetLevelTimeFunc(int32_t (*func)());
void XAnimCloneTree(const XAnimTree* source, XAnimTree* target);
void XAnimCloneIntoTree(const XAnimTree* source, XAnimTree* target);
void XAnimCopyInfoState(const XAnimInfo* from, XAnimInfo* to);

// ---------------------------------------------------------------------------
// Save and load: one record per info in pre-order, then 0xFFFF. A DObj
// without a tree writes and reads nothing.
// ---------------------------------------------------------------------------

inline constexpr uint16_t XANIM_SAVE_END = 0xFFFF;
void XAnimSaveTree(const DObj* obj, MemFile* file);
// Raises "Trying to read corrupted file" (code 1) on a record naming an
// entry past the table or a variant past its animation's chain.
void XAnimLoadTree(DObj* obj, MemFile* file);
