// The frame update of anim trees: the weight pass, the time passes of
// leaves and sync groups, and the DObj fade.
#include "anim/xanim_update.h"

#include <cmath>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_notify.h"
#include "platform/win/sys_threads.h"

namespace {

XAnimInfo& info(uint32_t i) { return *XAnimGetInfo(i); }

// A non-zero boneMapHandle marks a leaf. It also tells which member of the union u is in use:
// parts for a leaf, animParent for a node, so this test has to come before either one is read.
bool isLeaf(const XAnimInfo& in) { return in.boneMapHandle != 0; }
bool isSyncNode(const XAnimInfo& in) {
  return !isLeaf(in) && (in.u.animParent.flags & (XANIM_NODE_LOOPSYNC | XANIM_NODE_NONLOOPSYNC)) != 0;
}
// Either a name or an id is enough. Infos that carry one are held to the behind() check in the
// time passes.
bool carriesNotify(const XAnimInfo& in) { return in.notifyName != 0 || in.notifyId != 0; }

const XAnimPlayback ZERO_SYNC{};

struct Position {
  float time;
  int16_t cycle;
};

// Forward from the snapshot: a looping animation wraps, another stops just
// short of its end, or at the end once it had already stopped there.
Position advanceForward(float oldTime, int16_t oldCycle, float delta, bool looping) {
  Position p{oldTime + delta, oldCycle};
  if (p.time < 1.0f) return p;
  if (!looping) {
    // A non-looping step past the end takes two updates to reach 1.0: from 0.95 a delta of 0.1
    // gives XANIM_LAST_TIME, and the next step that starts there gives 1.0.
    p.time = oldTime - XANIM_LAST_TIME >= 0.0f ? 1.0f : XANIM_LAST_TIME;
    return p;
  }
  // Steps longer than one cycle are counted in full: 0.9 plus 1.3 is 2.2, which becomes 0.2 with
  // the cycle raised by 2.
  while (p.time >= 1.0f) {
    p.time -= 1.0f;
    ++p.cycle;
  }
  return p;
}

// A step that lies behind where an earlier split step of the frame went.
bool behind(const XAnimPlayback& s, const Position& p) {
  // Compares cycle plus time on both sides without adding them up. With the info at 0.1 of cycle 3
  // and the step at 0.9 of cycle 2, -0.8 > -1 holds, so the step lies behind.
  return s.currentAnimTime - p.time > float(p.cycle - s.cycleCount);
}

}  // namespace

// ======== weights ========

bool XAnimUpdateWeights(DObj* obj, uint32_t index, const XAnimPlayback* sync, float dt, bool active) {
  XAnimInfo& in = info(index);
  XAnimPlayback& s = in.state;
  if (active && dt < s.goalTime) {
    // Covers the share dt / goalTime of what remains, which gives a straight line. From 0 toward 1
    // with 0.2 left, a dt of 0.05 gives 0.25 with 0.15 left, and the next one gives 0.5.
    s.weight += (s.goalWeight - s.weight) * dt / s.goalTime;
    // An exact 0 means "not playing" to the time passes, so a blend toward a non-zero goal is kept
    // just above it. With a goal of 0 this yields 0.
    if (s.weight < XANIM_WEIGHT_EPSILON) s.weight = s.goalWeight * 0.001f;
    // While the hold lasts the weight still moves but goalTime stays put, so the blend is
    // stretched. The update in which the hold runs out does not shorten goalTime either.
    if (s.blendHold > 0.0f) {
      s.blendHold -= dt;
      if (s.blendHold < 0.0f) s.blendHold = 0.0f;
    } else {
      s.goalTime -= dt;
    }
  } else {
    s.goalTime = 0.0f;
    s.weight = s.goalWeight;
  }
  // A parent with no weight makes everything below it inactive, and inactive infos jump straight
  // to their goal weights instead of blending unseen.
  const bool live = active && s.weight != 0.0f;
  s.weightSet = 0;

  bool playing = false;
  if (isLeaf(in)) {
    playing = in.u.parts->frequency != 0.0f;
  } else {
    // A sync root hands its own playback block down, so the infos below it align with the group
    // rather than with the tree's top.
    const XAnimPlayback* childSync = (in.u.animParent.flags & XANIM_NODE_SYNC_ROOT) ? &s : sync;
    for (uint16_t c = in.firstChild; c != 0;) {
      const uint16_t next = info(c).next;
      // The call comes before the test of its result, so each child gets its weight and snapshot
      // even after an earlier one was found playing.
      if (XAnimUpdateWeights(obj, c, childSync, dt, live)) playing = true;
      c = next;
    }
  }

  const bool reported = live && playing;
  // An info that does not play is parked at its group's time, or at zero at the top of the tree,
  // so that it is in step when it starts to play.
  if (!reported) {
    if (!isLeaf(in) && (in.u.animParent.flags & XANIM_NODE_SYNC_ROOT)) {
      // With a blend time of 0 the restart works in place and never forks, so the references in
      // and s still name the same info. It must run before the snapshot below, because it compares
      // cycleCount with the previous oldCycleCount.
      XAnimRestartInfo(obj->tree, index, 0.0f);
    } else if (s.currentAnimTime != sync->currentAnimTime || s.cycleCount != sync->cycleCount) {
      s.currentAnimTime = sync->currentAnimTime;
      s.cycleCount = sync->cycleCount;
      in.notetrackCursor = -1;
    }
  }
  s.oldTime = s.currentAnimTime;
  s.oldCycleCount = s.cycleCount;
  return reported;
}

// ======== time ========

void XAnimUpdateTime(DObj* obj, uint32_t index, float dt, bool notify) {
  XAnimInfo& in = info(index);
  XAnimPlayback& s = in.state;
  // The children are not visited from here: without weight the whole branch is only a candidate
  // for freeing.
  if (s.weight == 0.0f) return XAnimFreeInfosIfDone(obj->tree, index, false);
  if (s.startDelay != 0.0f) {
    s.startDelay -= dt;
    // The part of dt left over after the delay is dropped: a delay of 0.03 with a dt of 0.05 ends
    // at 0, and the time starts moving on the next pass.
    if (s.startDelay < 0.0f) s.startDelay = 0.0f;
    return;
  }
  // An info that is fading out reports nothing, and since the narrowed flag is passed on, neither
  // does anything below it.
  notify = notify && s.goalWeight != 0.0f;
  if (isLeaf(in)) return XAnimUpdateLeafTime(obj, index, dt, notify);
  if (isSyncNode(in)) {
    // The step of a sync group is in cycles, not seconds: a mean frequency of 0.5 at rate 2 over
    // 0.05 seconds is 0.05 cycles.
    const float f = XAnimGetSyncFrequency(obj->tree, index) * s.rate * dt;
    if (f == 0.0f) return XAnimFreeInfosIfDone(obj->tree, index, true);
    return XAnimUpdateSyncTime(obj, index, f, notify);
  }
  // Rates multiply down the tree: under a node with rate 0.5 the children see half the time.
  const float d = dt * s.rate;
  if (d == 0.0f) return XAnimFreeInfosIfDone(obj->tree, index, true);
  for (uint16_t c = in.firstChild; c != 0;) {
    const uint16_t next = info(c).next;
    XAnimUpdateTime(obj, c, d, notify);
    c = next;
  }
}

void XAnimUpdateLeafTime(DObj* obj, uint32_t index, float dt, bool notify) {
  XAnimInfo& in = info(index);
  XAnimPlayback& s = in.state;
  const XAnim* anim = in.u.parts;
  const float delta = dt * s.rate * anim->frequency;
  if (delta == 0.0f) return;
  const bool looping = XAnimIsLooping(anim);
  // Measured from the snapshot, not from currentAnimTime, so a later pass of the same frame with a
  // larger dt replaces the earlier result instead of adding to it.
  Position p{s.oldTime + delta, s.oldCycleCount};
  if (delta >= 0.0f) {
    p = advanceForward(s.oldTime, s.oldCycleCount, delta, looping);
  } else if (p.time < 0.0f) {
    if (!looping) {
      p.time = 0.0f;
    } else {
      // Backward wrap: 0.1 with a delta of -0.3 gives -0.2, which becomes 0.8 one cycle earlier.
      while (p.time <= 0.0f) {
        p.time += 1.0f;
        --p.cycle;
      }
      // A backward wrap lands just above 0, never on the end.
      if (p.time == 1.0f) p.time = 1.0f - XANIM_LAST_TIME;
    }
  }
  if (carriesNotify(in) && behind(s, p)) return;
  // At this point the info still holds its previous position and the new one goes in as an
  // argument. XAnimAddNotifies below runs only after the new position is stored.
  if (notify) XAnimSendNotifies(obj, index, p.time);
  s.currentAnimTime = p.time;
  s.cycleCount = p.cycle;
  XAnimRepickVariant(obj, index, &in);
  in.notetrackCursor = -1;
  if (notify && Sys_IsMainThread()) XAnimAddNotifies(obj, index, delta);
}

void XAnimUpdateSyncTime(DObj* obj, uint32_t index, float f, bool notify) {
  XAnimInfo& in = info(index);
  XAnimPlayback& s = in.state;
  // Sync groups only move forwards: a negative rate holds the group where
  // it is (the times would otherwise leave 0 .. 1).
  if (f < 0.0f) return;
  // Whether the group wraps depends on the node's own flag, not on the animations below it.
  const Position p = advanceForward(s.oldTime, s.oldCycleCount, f, (in.u.animParent.flags & XANIM_NODE_LOOPSYNC) != 0);
  if (carriesNotify(in) && behind(s, p)) return;
  if (notify) XAnimSendNotifies(obj, index, p.time);
  s.currentAnimTime = p.time;
  s.cycleCount = p.cycle;
  in.notetrackCursor = -1;
  if (notify) XAnimAddNotifies(obj, index, f);
  for (uint16_t c = in.firstChild; c != 0;) {
    const uint16_t next = info(c).next;
    XAnimSyncChildTime(obj, c, notify, &s, f);
    c = next;
  }
}

void XAnimSyncChildTime(DObj* obj, uint32_t index, bool notify, const XAnimPlayback* sync, float f) {
  XAnimInfo& in = info(index);
  XAnimPlayback& s = in.state;
  if (s.weight == 0.0f) return XAnimFreeInfosIfDone(obj->tree, index, false);
  notify = notify && s.goalWeight != 0.0f;
  // An info that joined the group out of step is first put on the group's snapshot, so its
  // notifies are measured from the same start as the group's.
  if (s.oldTime != sync->oldTime || s.oldCycleCount != sync->oldCycleCount) {
    s.currentAnimTime = s.oldTime = sync->oldTime;
    s.cycleCount = s.oldCycleCount = sync->oldCycleCount;
    in.notetrackCursor = -1;
  }
  if (isLeaf(in)) XAnimRepickVariant(obj, index, &in);
  if (notify) XAnimSendNotifies(obj, index, sync->currentAnimTime);
  s.currentAnimTime = sync->currentAnimTime;
  s.cycleCount = sync->cycleCount;
  in.notetrackCursor = -1;
  if (notify) XAnimAddNotifies(obj, index, f);
  for (uint16_t c = in.firstChild; c != 0;) {
    const uint16_t next = info(c).next;
    // The same block goes all the way down. Rates and frequencies of the infos below do not enter
    // here; they count only through XAnimGetSyncFrequency.
    XAnimSyncChildTime(obj, c, notify, sync, f);
    c = next;
  }
}

float XAnimGetSyncFrequency(const XAnimTree* tree, uint32_t index) {
  const XAnimInfo& in = info(index);
  if (isLeaf(in)) return in.u.parts->frequency;
  float sum = 0.0f, weights = 0.0f;
  for (uint16_t c = in.firstChild; c != 0; c = info(c).next) {
    const XAnimPlayback& s = info(c).state;
    if (s.weight == 0.0f) continue;
    const float f = XAnimGetSyncFrequency(tree, c);
    // Children that stand still are left out of both sums, so they do not slow the group.
    // Frequencies 1 and 2 with weights 0.75 and 0.25 at rate 1 give 1.25; with nothing moving the
    // result is 0.
    if (f == 0.0f) continue;
    sum += f * s.weight * s.rate;
    weights += s.weight;
  }
  return weights != 0.0f ? sum / weights : 0.0f;
}

// ======== entry points ========

void XAnimPrepareUpdate(DObj* obj, float dt) {
  XAnimTree* tree = obj->tree;
  if (tree && tree->infoRoot) XAnimUpdateWeights(obj, tree->infoRoot, &ZERO_SYNC, dt, true);
}

bool XAnimUpdateToNextNotify(DObj* obj, float dt, bool splitAtNotifies) {
  obj->animTime += dt;
  DObjUpdateFade(obj, dt);
  XAnimTree* tree = obj->tree;
  if (tree == nullptr || tree->infoRoot == 0) return false;
  if (splitAtNotifies) {
    const float f = XAnimGetNotifyFraction(obj, tree->infoRoot, dt);
    // A fraction of 1 means there is nothing to stop at, and the whole dt is taken in one pass
    // below.
    if (f != 1.0f) {
      // With a dt of 0.05 and a fraction of 0.4 the pass runs to 0.021. At a fraction of 0.99 the
      // margin would overshoot the frame (0.0505), so the full step is taken instead.
      const float s = f * dt + XANIM_SPLIT_MARGIN;
      if (s <= dt) {
        XAnimUpdateTime(obj, tree->infoRoot, s, true);
        // A step too slow for the margin to carry the time past the
        // notetrack would stop at it again on every call: end the frame.
        if (XAnimGetNotifyFraction(obj, tree->infoRoot, dt) > f) return true;
        // The full dt is right even after the shorter pass, because leaf and group times are
        // counted from the snapshot.
        XAnimUpdateTime(obj, tree->infoRoot, dt, true);
        return false;
      }
    }
  }
  XAnimUpdateTime(obj, tree->infoRoot, dt, splitAtNotifies);
  return false;
}

void XAnimUpdate(DObj* obj, float dt, bool notify, uint32_t startInfo) {
  obj->animTime += dt;
  DObjUpdateFade(obj, dt);
  XAnimTree* tree = obj->tree;
  if (tree == nullptr || tree->infoRoot == 0) return;
  const uint32_t start = startInfo ? startInfo : tree->infoRoot;
  XAnimUpdateWeights(obj, start, &ZERO_SYNC, dt, true);
  // The weight pass may not free, so the start info still stands.
  XAnimUpdateTime(obj, start, dt, notify);
}

void DObjUpdateFade(DObj* obj, float dt) {
  if (!obj->fadeEnabled || obj->fadeTimeLeft == 0.0f) return;
  // The last step lands exactly on the target, so rounding in the earlier steps leaves no
  // remainder.
  if (dt >= obj->fadeTimeLeft) {
    obj->fadeCurrent = obj->fadeTarget;
    obj->fadeTimeLeft = 0.0f;
    return;
  }
  const int32_t current = obj->fadeCurrent, target = obj->fadeTarget;
  // The step is cut to a whole number: from 255 to 0 with 1.0 left, a dt of 0.1 takes off 25. The
  // next step is computed from the value and time that remain, so the lost fraction is caught up.
  const int32_t step = int32_t(float(std::abs(target - current)) * dt / obj->fadeTimeLeft);
  obj->fadeCurrent = uint8_t(target > current ? current + step : current - step);
  obj->fadeTimeLeft -= dt;
}
