// Transitions, dominant leaves and the inspection list of anim trees.
#include "anim/xanim_transition.h"

#include <algorithm>
#include <cstring>

#include "anim/xanim.h"
#include "script/scr_const_strings.h"
#include "script/scr_animtree.h"
#include "script/scr_stack.h"

namespace {

// Record flags: what a transition sets on the incoming side.
constexpr uint32_t SET_START = SCR_ANIM_TRANSITION_START;          // start time
constexpr uint32_t ADD_BLEND_HOLD = SCR_ANIM_TRANSITION_DELAY;     // delay added to blendHold
constexpr uint32_t SET_BLEND_TIME = SCR_ANIM_TRANSITION_DURATION;  // blend time
constexpr uint32_t SET_RATE = SCR_ANIM_TRANSITION_RATE;
constexpr uint32_t ADD_START_DELAY = SCR_ANIM_TRANSITION_HOLD;       // delay added to startDelay
constexpr uint32_t START_IS_FRACTION = SCR_ANIM_TRANSITION_FRACTION;  // start is a time fraction
constexpr uint32_t START_AT_OUTGOING = SCR_ANIM_TRANSITION_PERCENT;   // start at the outgoing time

XAnimInfo& info(uint32_t i) { return *XAnimGetInfo(i); }

// Judged by the map handle the info holds, not by the table. Test it before reading the union: a
// leaf's u holds parts, a node's holds animParent.
bool isLeaf(const XAnimInfo& in) { return in.boneMapHandle != 0; }
bool isAdditiveNode(const XAnimInfo& in) {
  return !isLeaf(in) && (in.u.animParent.flags & XANIM_NODE_ADDITIVE) != 0;
}
bool isLeafEntry(const XAnims* anims, uint32_t animIndex) { return anims->entries[animIndex].numChildren == 0; }

// Walks down greedily: at each level the heaviest child is taken and its siblings are dropped for
// good. When the children of the chosen node all weigh 0 the answer is 0, even if a lighter
// sibling of that node has a playing leaf. The comparison is strict, so of two equal children the
// first in the list wins.
uint32_t dominant(const XAnimTree* tree, uint32_t index, bool byGoal) {
  while (index != 0) {
    const XAnimInfo& in = info(index);
    if (isLeaf(in)) return index;
    uint32_t best = 0;
    float bestWeight = 0.0f;
    for (uint16_t c = in.firstChild; c != 0; c = info(c).next) {
      const XAnimInfo& child = info(c);
      // Ends the scan rather than skipping this child, so siblings after an additive node are not
      // considered either.
      if (isAdditiveNode(child)) break;
      if (XAnimIsScriptedTalking(tree, c)) continue;
      const float w = byGoal ? child.state.goalWeight : child.state.weight;
      if (w > bestWeight) {
        best = c;
        bestWeight = w;
      }
    }
    index = best;
  }
  return 0;
}

bool isAncestorOrSelf(uint32_t ancestor, uint32_t index) {
  for (uint32_t i = index; i != 0; i = info(i).parent)
    if (i == ancestor) return true;
  return false;
}

// The child of `ancestor` on the way up from `index` (index itself when its
// parent is the ancestor).
uint32_t childBelow(uint32_t ancestor, uint32_t index) {
  while (info(index).parent != ancestor) index = info(index).parent;
  return index;
}

// Follows the linked records of the outgoing animation until next is negative. The first match
// wins, so a record that fits any target hides those linked after it.
const ScrAnimTransition* findRecord(const XAnims* anims, uint32_t fromIndex, uint32_t to) {
  if (anims->transitions == nullptr) return nullptr;
  for (int32_t r = anims->entries[info(fromIndex).animIndex].firstTransition; r >= 0;) {
    if (anims->transitionCount && uint32_t(r) >= anims->transitionCount) return nullptr;
    const ScrAnimTransition& record = anims->transitions[r];
    // Only the low 16 bits name the target animation: 0x20005 gives 5. A target of 0 fits any
    // incoming leaf; otherwise the leaf and its parents are compared, so a record naming a group
    // serves each leaf below it.
    const uint32_t toAnim = uint32_t(record.to & 0xFFFF);
    if (toAnim == 0) return &record;
    for (uint32_t i = to; i != 0; i = info(i).parent)
      if (info(i).animIndex == toAnim) return &record;
    r = record.next;
  }
  return nullptr;
}

void setStartTime(const XAnims* anims, uint32_t index, float start, bool fraction) {
  XAnimInfo& in = info(index);
  if (!isLeafEntry(anims, in.animIndex)) return;
  float t = start;
  // A start of 0.5 in an animation of length 2 becomes 0.25; a start of 3 would give 1.5 and is
  // held just below 1.
  if (!fraction) t = std::min(start / XAnimGetLength(anims, in.animIndex), 0.9999999f);
  in.state.currentAnimTime = t;
  // Both times get the same value, so the jump to the start does not count as played time: the
  // step between them is 0.
  in.state.oldTime = t;
}

void pushFloat(float value, ScrString key) {
  Scr_AddFloat(value);
  Scr_AddArrayStringIndexed(key);
}

void pushAnim(const XAnims* anims, uint32_t animIndex) {
  Scr_AddAnim((Scr_FindAnimTreeIndex(anims, 1) << 16) | animIndex);
  Scr_AddArrayStringIndexed(scr_const.animation);
}

}  // namespace

uint32_t XAnimGetDominantLeaf(const XAnimTree* tree, uint32_t index) { return dominant(tree, index, false); }
uint32_t XAnimGetDominantGoalLeaf(const XAnimTree* tree, uint32_t index) { return dominant(tree, index, true); }

bool XAnimIsScriptedTalking(const XAnimTree* tree, uint32_t index) {
  const char* name = XAnimGetAnimName(tree->anims, info(index).animIndex);
  return std::strncmp(name, XANIM_SCRIPTED_TALKING_PREFIX, sizeof(XANIM_SCRIPTED_TALKING_PREFIX) - 1) == 0;
}

void XAnimUpdateTransition(XAnimTree* tree) {
  if (tree == nullptr || tree->infoRoot == 0) return;
  const uint32_t root = tree->infoRoot;
  const uint32_t from = XAnimGetDominantLeaf(tree, root);
  const uint32_t to = XAnimGetDominantGoalLeaf(tree, root);
  if (from == 0 || to == 0 || from == to) return;
  uint32_t ancestor = info(from).parent;
  while (ancestor != 0 && !isAncestorOrSelf(ancestor, to)) ancestor = info(ancestor).parent;
  if (ancestor == 0) return;  // not in one tree
  // For two siblings these are the leaves themselves. Otherwise they are the branches that
  // cross-fade under the shared parent, and the leaves lie deeper.
  const uint32_t fromSub = childBelow(ancestor, from);
  const uint32_t toSub = childBelow(ancestor, to);
  XAnimApplyTransition(tree->anims, findRecord(tree->anims, from, to), fromSub, toSub, from, to);
}

void XAnimApplyTransition(const XAnims* anims, const ScrAnimTransition* record, uint32_t fromSub, uint32_t toSub,
                          uint32_t fromLeaf, uint32_t toLeaf) {
  XAnimPlayback& inSub = info(toSub).state;
  XAnimPlayback& outSub = info(fromSub).state;
  // Without a blend time in the record the shorter goal time serves both sides: 0.2 and 0.5 give
  // 0.2 each, so both fades end together.
  const float blend = record && (record->flags & SET_BLEND_TIME) ? record->duration
                                                                 : std::min(inSub.goalTime, outSub.goalTime);
  inSub.goalTime = blend;
  outSub.goalTime = blend;
  if (record == nullptr) return;
  const uint32_t flags = record->flags;
  const bool leafToo = toLeaf != toSub;
  // The rate goes to the top of the incoming subtree only; start time and delays also reach the
  // leaf when it lies deeper.
  if (flags & SET_RATE) inSub.rate = record->rate;
  if (flags & SET_START) {
    // The fraction is tested first, so it wins when START_AT_OUTGOING is set too. Neither flag has
    // an effect without SET_START.
    if (flags & START_IS_FRACTION) {
      // setStartTime ignores group nodes, so when toSub is a group just the call for the leaf
      // takes effect.
      setStartTime(anims, toSub, record->start, true);
      if (leafToo) setStartTime(anims, toLeaf, record->start, true);
    } else if (flags & START_AT_OUTGOING) {
      inSub.oldTime = outSub.oldTime;
      inSub.currentAnimTime = outSub.currentAnimTime;
      if (leafToo) {
        info(toLeaf).state.oldTime = info(fromLeaf).state.oldTime;
        info(toLeaf).state.currentAnimTime = info(fromLeaf).state.currentAnimTime;
      }
    } else {
      setStartTime(anims, toSub, record->start, false);
      if (leafToo) setStartTime(anims, toLeaf, record->start, false);
    }
  }
  if (flags & ADD_BLEND_HOLD) {
    // Added, not assigned: a hold already there is kept, and applying the same record twice adds
    // the delay twice.
    inSub.blendHold += record->delay;
    if (leafToo) info(toLeaf).state.blendHold += record->delay;
  }
  if (flags & ADD_START_DELAY) {
    inSub.startDelay += record->delay;
    if (leafToo) info(toLeaf).state.startDelay += record->delay;
  }
}

void XAnimPushTreeInfo(const XAnimTree* tree, uint32_t index, float w, bool includeZero) {
  if (tree == nullptr || tree->anims == nullptr || tree->anims->size == 0 || index == 0) return;
  const XAnims* anims = tree->anims;
  const XAnimInfo& in = info(index);
  Scr_MakeArray();
  pushAnim(anims, in.animIndex);
  if (isLeaf(in)) {
    Scr_AddString(in.u.parts ? in.u.parts->name : "");
    Scr_AddArrayStringIndexed(scr_const.name);
    pushFloat(w, scr_const.weight);
    pushFloat(in.state.goalWeight, scr_const.goalWeight);
    pushFloat(in.state.goalTime, scr_const.goalTime);
    pushFloat(in.state.oldTime, scr_const.oldTime);
    pushFloat(in.state.currentAnimTime, scr_const.currentAnimTime);
    float step = in.state.currentAnimTime - in.state.oldTime;
    // A negative step means the time wrapped past the end: going from 0.9 to 0.1 gives -0.8,
    // corrected to 0.2.
    if (step < 0.0f) step += 1.0f;
    const float frequency = in.u.parts ? in.u.parts->frequency : 0.0f;
    pushFloat(frequency == 0.0f ? 0.0f : step / frequency, scr_const.realTimeDelta);
    pushFloat(in.state.rate, scr_const.rate);
    if (in.notifyName) {
      Scr_AddConstString(in.notifyName);
      Scr_AddArrayStringIndexed(scr_const.notifyName);
    }
    Scr_AddArray();
    return;
  }
  Scr_AddArray();
  // Ordinary children share w in proportion to their weights: 0.5 and 1.5 sum to 2, so with w at 1
  // they report 0.25 and 0.75. Talking overlays stay out of the sum and report the full w.
  float sum = 0.0f;
  for (uint16_t c = in.firstChild; c != 0; c = info(c).next) {
    if (isAdditiveNode(info(c))) break;
    if (!XAnimIsScriptedTalking(tree, c)) sum += info(c).state.weight;
  }
  for (uint16_t c = in.firstChild; c != 0; c = info(c).next) {
    const XAnimInfo& child = info(c);
    float share;
    if (XAnimIsScriptedTalking(tree, c)) share = 1.0f;
    else if (isAdditiveNode(child)) share = child.state.weight;
    else share = sum == 0.0f ? 0.0f : child.state.weight / sum;
    // Without includeZero a share of 0 leaves out the child together with its whole subtree.
    if (share > 0.0f || includeZero) XAnimPushTreeInfo(tree, c, share * w, includeZero);
  }
}
