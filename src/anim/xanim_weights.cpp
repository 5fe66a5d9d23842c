// Goal weights, rates and times of anim trees: the setters write the target
// and the time left; the weights themselves move in the frame update.
#include <algorithm>
#include <cmath>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "core/memory/immutable_pool.h"

namespace {

XAnimInfo& info(uint32_t i) { return *XAnimGetInfo(i); }

XAnimTree* treeOf(DObj* obj) { return obj->tree; }

// A non-zero notifyName owns one string reference, which is given back here. notifyId and
// notifyAnim are not touched; callers that need them cleared do so themselves.
void releaseNotify(XAnimInfo& in) {
  if (in.notifyName) ScrString_RemoveRefToString(in.notifyName);
  in.notifyName = 0;
  in.notetrackCursor = -1;
}

// The flags exist only in the node member of the union, so the handle is tested first to rule out
// leaves.
bool isSyncNode(const XAnimInfo& in) {
  return in.boneMapHandle == 0 && (in.u.animParent.flags & (XANIM_NODE_LOOPSYNC | XANIM_NODE_NONLOOPSYNC)) != 0;
}

// Step 4 of the goal-weight law: how long the blend toward w still takes.
void blendTime(XAnimPlayback& s, float w, float t) {
  // Starting at a thousandth of the target keeps the weight from being an exact 0, which the frame
  // update treats as not playing.
  if (s.weight == 0.0f) s.weight = w * 0.001f;
  const float d = s.weight - w;
  // The product is zero or negative when the old goal equals w or lies beyond it, so the weight is
  // already moving toward w and may keep its shorter remaining time. At weight 0.2 with old goal 1
  // and w = 1 the smaller time wins; with old goal 0 the product is 0.8 and the full t applies.
  if (d != 0.0f && (s.goalWeight - w) * d <= 0.0f) s.goalTime = std::min(s.goalTime, t);
  else s.goalTime = t;
  if (w != 0.0f) {
    // A lower limit that keeps the change from being too abrupt: t scaled by the share of the
    // larger weight still to cover. From 0.25 to 1 with t = 0.4 at least 0.3 is needed, even if
    // only 0.1 was left before. A goal of 0 has no such limit.
    const float needed = w >= s.weight ? t * (w - s.weight) / w : t * (s.weight - w) / s.weight;
    s.goalTime = std::max(s.goalTime, needed);
  }
}

void raiseAncestors(uint32_t index, float t) {
  for (uint32_t p = info(index).parent; p != 0; p = info(p).parent) {
    XAnimInfo& up = info(p);
    // An ancestor that already has a goal keeps its weight, rate and notify, but the walk goes on,
    // since one further up may still be at 0.
    if (up.state.goalWeight != 0.0f) continue;
    // The info of animation 0 comes in at full weight at once; the others blend over t.
    const float time = up.animIndex == 0 ? 0.0f : t;
    releaseNotify(up);
    if (time == 0.0f) {
      up.state.weight = 1.0f;
      up.state.goalTime = 0.0f;
      up.state.weightSet = 1;
    } else {
      blendTime(up.state, 1.0f, time);
    }
    up.state.goalWeight = 1.0f;
    up.state.rate = 1.0f;
    up.notifyId = 0;
    up.notifyAnim = 0;
  }
}

void clearOne(XAnimInfo& in, float t, bool keepShorter) {
  // With keepShorter, an info already on its way to 0 is not slowed down: 0.1 left and a new clear
  // of 0.5 stays at 0.1.
  in.state.goalTime = keepShorter && in.state.goalWeight == 0.0f ? std::min(in.state.goalTime, t) : t;
  in.state.goalWeight = 0.0f;
  // A clear without blend time takes effect here and does not wait for the next weight pass.
  if (t == 0.0f) {
    in.state.weight = 0.0f;
    in.state.weightSet = 1;
  }
  releaseNotify(in);
}

void clearChildren(XAnimTree* tree, uint32_t index, float t, bool firstOfEquals) {
  bool first = true;
  uint16_t previous = 0;
  for (uint16_t c = info(index).firstChild; c != 0; c = info(c).next) {
    // Neighbours with the same animIndex are several infos of one animation, as XAnimForkInfo
    // produces them. For indices 5, 5, 7 the first 5 and the 7 get the full time, while the second
    // 5 and everything below it may keep a shorter fade that is already running.
    const bool differs = first || info(c).animIndex != previous;
    XAnimClearInfoGoalWeightRecursive(tree, c, t, firstOfEquals && differs);
    first = false;
    previous = info(c).animIndex;
  }
}

// Weight clamp and the info to apply it to (created when needed); 0 when
// nothing is to be done.
struct Target {
  uint32_t info;
  float weight;
};

Target findOrCreate(DObj* obj, uint32_t anim, float w, float t, bool notify, bool restart, bool skipZero) {
  // Tiny weights count as 0, except when a notify is attached: then the minimum is used, so that
  // the info has a weight to play with.
  if (w < XANIM_MIN_GOAL_WEIGHT) w = notify ? XANIM_MIN_GOAL_WEIGHT : 0.0f;
  XAnimTree* tree = treeOf(obj);
  uint32_t index = XAnimGetInfoIndex(tree, anim);
  if (index != 0) {
    // A restart with a blend may fork, so the index it returns replaces the one that was found.
    if (restart) index = XAnimRestart(tree, index, t);
    return {index, w};
  }
  if (skipZero && w == 0.0f) return {0, w};
  index = XAnimCreateInfo(obj, anim, -1, false);
  XAnimInfo& in = info(index);
  // The variant was settled when the info was created, so it is carried over the reset of the
  // playback block.
  const uint8_t variant = in.state.variant;
  in.state = XAnimPlayback{};
  in.state.variant = variant;
  in.notetrackCursor = -1;
  in.notifyName = 0;
  in.notifyAnim = 0;
  in.notifyId = 0;
  return {index, w};
}

uint32_t setGoal(DObj* obj, uint32_t anim, float w, float t, float r, ScrString n, uint16_t id, bool restart,
                 bool clearSiblings, bool parents, bool skipZero) {
  if (treeOf(obj) == nullptr) return XANIM_RESULT_OK;
  const Target target = findOrCreate(obj, anim, w, t, n != 0 || id != 0, restart, skipZero);
  if (target.info == 0) return XANIM_RESULT_OK;
  // Has to run before the info's own goal is set: the blend time of the siblings depends on how
  // far the info's current weight is from the new one, and setting the goal may change that
  // weight.
  if (clearSiblings) XAnimClearSiblingGoalWeights(treeOf(obj), target.info, target.weight, t);
  return parents ? XAnimSetInfoGoalWeightAndParents(treeOf(obj), target.info, target.weight, t, r, n, id)
                 : XAnimSetInfoGoalWeight(treeOf(obj), target.info, target.weight, t, r, n, id);
}

uint32_t setUpTo(DObj* obj, uint32_t anim, uint32_t ancestor, float w, float t, float r, ScrString n, bool restart,
                 bool parents) {
  if (treeOf(obj) == nullptr) return XANIM_RESULT_OK;
  uint32_t result = setGoal(obj, anim, w, t, r, n, 0, restart, true, parents, false);
  const XAnims* anims = treeOf(obj)->anims;
  // Climbs the parents recorded in the animation set, which works for ancestors that have no info
  // yet. With the chain 7, 3, 1, 0 and ancestor 1, animations 7 and 3 are set and the walk stops
  // at 1 without touching it.
  for (uint32_t a = anims->entries[anim].parent;; a = anims->entries[a].parent) {
    if (a == ancestor && anim != 0) return result;
    if (a == 0 && anim == 0) break;
    // Each animation on the way gets full weight at normal rate without a notify, and its siblings
    // are cleared, so the path to the animation is the one that blends in.
    setGoal(obj, a, 1.0f, t, 1.0f, 0, 0, restart, true, parents, false);
    if (a == 0) break;
  }
  // Reached when the ancestor was not met on the way up. The goals set along the path stay in
  // place, so this result does not mean that nothing changed.
  return XANIM_RESULT_NOT_ANCESTOR;
}

const XAnimInfo* findInfo(const XAnimTree* tree, uint32_t anim) {
  const uint32_t i = XAnimGetInfoIndex(tree, anim);
  return i ? &info(i) : nullptr;
}

}  // namespace

// ======== the law ========

uint32_t XAnimSetInfoGoalWeight(XAnimTree* tree, uint32_t index, float w, float t, float r, ScrString n,
                                uint16_t id) {
  XAnimInfo& in = info(index);
  releaseNotify(in);
  // The info of animation 0 is pinned at full weight and normal rate, whatever was asked for.
  if (in.animIndex == 0) {
    w = 1.0f;
    t = 0.0f;
    r = 1.0f;
  }
  if (t == 0.0f) {
    in.state.weight = w;
    in.state.goalTime = 0.0f;
    in.state.weightSet = 1;
  } else {
    blendTime(in.state, w, t);
  }
  in.state.goalWeight = w;
  in.state.rate = r;
  // The info takes its own reference to the name, which releaseNotify gives back later.
  if (n) ScrString_AddRef(n);
  in.notifyName = n;
  in.notifyId = id;
  // A named notify on a sync node needs a leaf below it to stand for the group. If none is found
  // the result says so, but goal, rate and name have been stored by then.
  if (n && isSyncNode(in)) {
    in.notifyAnim = uint16_t(XAnimGetNotifyLeaf(tree, index));
    return in.notifyAnim ? XANIM_RESULT_OK : XANIM_RESULT_NO_NOTIFY_LEAF;
  }
  in.notifyAnim = 0;
  return XANIM_RESULT_OK;
}

uint32_t XAnimSetInfoGoalWeightAndParents(XAnimTree* tree, uint32_t index, float w, float t, float r, ScrString n,
                                          uint16_t id) {
  const uint32_t result = XAnimSetInfoGoalWeight(tree, index, w, t, r, n, id);
  // The ancestors come second and do not affect the result, which speaks for the info alone.
  raiseAncestors(index, t);
  return result;
}

uint32_t XAnimGetNotifyLeaf(const XAnimTree* tree, uint32_t index) {
  const XAnimInfo& in = info(index);
  if (in.boneMapHandle) return in.animIndex;
  uint32_t best = 0;
  float bestWeight = 0.0f;
  for (uint16_t c = in.firstChild; c != 0; c = info(c).next) {
    const uint32_t leaf = XAnimGetNotifyLeaf(tree, c);
    // A child competes with its own goal weight, not with that of the leaf found below it. The
    // comparison is strict, so the first of equals wins and a child with goal 0 is never chosen; a
    // heavy child without a leaf is passed over.
    if (leaf != 0 && info(c).state.goalWeight > bestWeight) {
      best = leaf;
      bestWeight = info(c).state.goalWeight;
    }
  }
  return best;
}

// ======== setters ========

uint32_t XAnimSetGoalWeight(DObj* obj, uint32_t anim, float w, float t, float r, ScrString n, uint16_t id,
                            bool restart) {
  // The one setter that skips zero: a weight of 0 for an animation without an info creates
  // nothing. The other setters create the info even then.
  return setGoal(obj, anim, w, t, r, n, id, restart, false, false, true);
}

uint32_t XAnimSetGoalWeightAndParents(DObj* obj, uint32_t anim, float w, float t, float r, ScrString n, uint16_t id,
                                      bool restart) {
  return setGoal(obj, anim, w, t, r, n, id, restart, false, true, false);
}

uint32_t XAnimSetGoalWeightClearSiblings(DObj* obj, uint32_t anim, float w, float t, float r, ScrString n,
                                         bool restart) {
  return setGoal(obj, anim, w, t, r, n, 0, restart, true, false, false);
}

uint32_t XAnimSetGoalWeightClearSiblingsAndParents(DObj* obj, uint32_t anim, float w, float t, float r, ScrString n,
                                                   bool restart) {
  return setGoal(obj, anim, w, t, r, n, 0, restart, true, true, false);
}

uint32_t XAnimSetGoalWeightUpTo(DObj* obj, uint32_t anim, uint32_t ancestor, float w, float t, float r, ScrString n,
                                bool restart) {
  return setUpTo(obj, anim, ancestor, w, t, r, n, restart, false);
}

uint32_t XAnimSetGoalWeightUpToAndParents(DObj* obj, uint32_t anim, uint32_t ancestor, float w, float t, float r,
                                          ScrString n, bool restart) {
  return setUpTo(obj, anim, ancestor, w, t, r, n, restart, true);
}

// ======== clears ========

void XAnimClearSiblingGoalWeights(XAnimTree* tree, uint32_t index, float w, float factor) {
  const XAnimInfo& self = info(index);
  // An info without a parent has its siblings in the chain that starts at the tree's root info.
  const uint16_t first = self.parent ? info(self.parent).firstChild : tree->infoRoot;
  // The blend is scaled by the largest weight change in the group. Going to 1 from 0.2 next to a
  // sibling at 0.5 gives 0.8, and with a factor of 0.5 all siblings fade over 0.4.
  float m = std::fabs(w - self.state.weight);
  for (uint16_t c = first; c != 0; c = info(c).next)
    if (c != index) m = std::max(m, info(c).state.weight);
  const float blend = m * factor;
  for (uint16_t c = first; c != 0; c = info(c).next) {
    // Compared by info, not by animation, so an older fork of the same animation is faded out like
    // the other siblings. Only the siblings themselves are cleared, not what lies below them.
    if (c == index) continue;
    XAnimInfo& s = info(c);
    s.state.goalTime = s.state.goalWeight == 0.0f ? std::min(s.state.goalTime, blend) : blend;
    s.state.goalWeight = 0.0f;
    if (blend == 0.0f) {
      s.state.weight = 0.0f;
      s.state.weightSet = 1;
    }
    releaseNotify(s);
  }
}

void XAnimClearInfoGoalWeight(XAnimTree*, uint32_t index, float t, bool firstOfEquals) {
  // The flag is inverted on the way: the first of a run of equals takes t as given, the others may
  // keep a shorter time.
  clearOne(info(index), t, !firstOfEquals);
}

void XAnimClearInfoGoalWeightRecursive(XAnimTree* tree, uint32_t index, float t, bool firstOfEquals) {
  XAnimClearInfoGoalWeight(tree, index, t, firstOfEquals);
  clearChildren(tree, index, t, firstOfEquals);
}

void XAnimClearGoalWeight(XAnimTree* tree, uint32_t anim, float t) {
  const uint32_t index = XAnimGetInfoIndex(tree, anim);
  if (index == 0) return;
  // The animation named by the caller gets exactly t, even if it was already fading out faster.
  clearOne(info(index), t, false);
  clearChildren(tree, index, t, true);
}

void XAnimClearChildrenGoalWeights(XAnimTree* tree, uint32_t nodeAnim, float t) {
  if (tree == nullptr) return;
  const XAnimEntry& e = tree->anims->entries[nodeAnim];
  // Goes through the consecutive children in the animation set, not through the live infos;
  // children without an info are skipped by the call.
  for (uint32_t k = 0; k < e.numChildren; ++k) XAnimClearGoalWeight(tree, e.u.animParent.firstChild + k, t);
}

void XAnimClearTreeGoalWeights(XAnimTree* tree, uint32_t node, float blendTime) {
  // Each child's clear reaches its own subtree.
  XAnimClearChildrenGoalWeights(tree, node, blendTime);
}

// ======== direct setters and getters ========

void XAnimSetTime(XAnimTree* tree, uint32_t anim, float time) {
  const uint32_t index = XAnimGetInfoIndex(tree, anim);
  if (index == 0) return;
  XAnimInfo& in = info(index);
  in.state.currentAnimTime = time;
  // The snapshot moves along with the time, so the next time pass counts from here and the jump
  // does not look like a wrap to XAnimIsFinished.
  in.state.oldTime = time;
  in.state.cycleCount = 0;
  in.state.oldCycleCount = 0;
  in.state.startDelay = 0.0f;
  in.state.blendHold = 0.0f;
  in.notetrackCursor = -1;
}

void XAnimSetRate(XAnimTree* tree, uint32_t anim, float rate) {
  if (const uint32_t index = XAnimGetInfoIndex(tree, anim)) info(index).state.rate = rate;
}

float XAnimGetTime(const XAnimTree* tree, uint32_t anim) {
  const XAnimInfo* in = findInfo(tree, anim);
  return in ? in->state.currentAnimTime : 0.0f;
}
float XAnimGetWeight(const XAnimTree* tree, uint32_t anim) {
  const XAnimInfo* in = findInfo(tree, anim);
  return in ? in->state.weight : 0.0f;
}
float XAnimGetGoalWeight(const XAnimTree* tree, uint32_t anim) {
  const XAnimInfo* in = findInfo(tree, anim);
  return in ? in->state.goalWeight : 0.0f;
}
float XAnimGetGoalTime(const XAnimTree* tree, uint32_t anim) {
  const XAnimInfo* in = findInfo(tree, anim);
  return in ? in->state.goalTime : 0.0f;
}
float XAnimGetRate(const XAnimTree* tree, uint32_t anim) {
  const XAnimInfo* in = findInfo(tree, anim);
  return in ? in->state.rate : 0.0f;
}

bool XAnimIsFinished(const XAnimTree* tree, uint32_t anim) {
  const XAnimInfo* in = findInfo(tree, anim);
  // An animation without an info is not playing, which counts as finished.
  if (in == nullptr) return true;
  const XAnimPlayback& s = in->state;
  // Playing forward, a wrap shows as a time below the snapshot (0.95 to 0.05) or as a raised
  // cycle, so a looping animation reads as finished in the frame it wraps. A non-looping one
  // resting at XANIM_LAST_TIME is not finished until it reaches 1.0. Negative rates mirror this
  // toward 0.
  if (s.rate >= 0.0f)
    return s.oldTime > s.currentAnimTime || s.currentAnimTime == 1.0f || s.cycleCount > s.oldCycleCount;
  return s.currentAnimTime > s.oldTime || s.currentAnimTime == 0.0f || s.cycleCount < s.oldCycleCount;
}

// ======== restart ========

void XAnimResetTimeRecursive(uint32_t index) {
  // Only times, delay and hold are reset; weights, goals, rates and notifies stay as they are
  // throughout the subtree.
  XAnimInfo& in = info(index);
  in.state.currentAnimTime = 0.0f;
  in.state.oldTime = 0.0f;
  in.state.cycleCount = 0;
  in.state.oldCycleCount = 0;
  in.state.startDelay = 0.0f;
  in.state.blendHold = 0.0f;
  in.notetrackCursor = -1;
  for (uint16_t c = in.firstChild; c != 0; c = info(c).next) XAnimResetTimeRecursive(c);
}

uint32_t XAnimForkInfo(XAnimTree* tree, uint32_t index, uint32_t parentInfo) {
  XAnimInfo& src = info(index);
  uint16_t bones = src.boneMapHandle, shapes = src.blendShapeMapHandle;
  // The copy is a second holder of the bone and blend shape maps, so both get another reference
  // before the handles are passed on.
  if (bones) {
    ImmutablePool_AddRef(&bones);
    ImmutablePool_AddRef(&shapes);
  }
  const uint32_t copy = XAnimAllocInfo(tree, bones, shapes, src.animIndex, src.state.variant, parentInfo, false);
  XAnimInfo& c = info(copy);
  const XAnimInfo& s = info(index);
  c.u = s.u;
  // The copy takes over goal, goal time and rate but neither weight nor times, so it blends in
  // from the start of the animation.
  c.state = XAnimPlayback{};
  c.state.variant = s.state.variant;
  c.state.goalWeight = s.state.goalWeight;
  c.state.goalTime = s.state.goalTime;
  c.state.rate = s.state.rate;
  c.state.weightSet = 1;
  // Both infos release the name on their own later, so the copy needs its own reference.
  if (s.notifyName) ScrString_AddRef(s.notifyName);
  c.notifyName = s.notifyName;
  c.notifyId = s.notifyId;
  c.notifyAnim = s.notifyAnim;
  c.notetrackCursor = -1;
  // The subtree is forked under the copy, so the old branch can fade out with its own times while
  // the new one plays.
  for (uint16_t k = s.firstChild; k != 0; k = info(k).next) XAnimForkInfo(tree, k, copy);
  return copy;
}

uint32_t XAnimRestartInfo(XAnimTree* tree, uint32_t index, float blendTime) {
  XAnimInfo& in = info(index);
  if (in.state.currentAnimTime == 0.0f && in.state.cycleCount == 0) return index;
  // An info whose cycle changed since the snapshot has just wrapped and is left to run on.
  if (in.state.cycleCount != in.state.oldCycleCount) return index;
  if (blendTime != 0.0f && in.state.weight != 0.0f) {
    // The fork must come before the old info is cleared, because it copies the goal, rate and
    // notify that the lines below take away.
    const uint32_t copy = XAnimForkInfo(tree, index, in.parent);
    XAnimInfo& old = info(index);
    old.state.goalWeight = 0.0f;
    old.state.goalTime = blendTime;
    releaseNotify(old);
    clearChildren(tree, index, blendTime, true);
    // The copy now stands for the animation; callers must go on with this index, since the old
    // info is fading out.
    return copy;
  }
  XAnimResetTimeRecursive(index);
  return index;
}

uint32_t XAnimRestart(XAnimTree* tree, uint32_t index, float blendTime) {
  const uint16_t anim = info(index).animIndex;
  for (uint32_t up = index; up != 0; up = info(up).parent) {
    const XAnimInfo& u = info(up);
    // The first sync root on the way up, or the info itself if it is one, restarts as a whole,
    // because the infos below it follow its time and one of them cannot be restarted alone.
    if (u.boneMapHandle == 0 && (u.u.animParent.flags & XANIM_NODE_SYNC_ROOT)) {
      XAnimRestartInfo(tree, up, blendTime);
      // A restart with a blend may have forked the group, so the animation is looked up again
      // instead of reusing the index into the fading branch.
      const uint32_t found = XAnimGetInfoIndex(tree, anim);
      return found ? found : index;
    }
  }
  // Outside a sync group only a leaf restarts; a plain node is returned unchanged.
  if (info(index).boneMapHandle) return XAnimRestartInfo(tree, index, blendTime);
  return index;
}
