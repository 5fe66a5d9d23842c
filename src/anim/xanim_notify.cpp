// Notetracks of playing anim trees: split fractions, server notifies, the
// client notify list and the notetrack queries.
#include "anim/xanim_notify.h"

#include <algorithm>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_update.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

XAnimInfo& info(uint32_t i) { return *XAnimGetInfo(i); }

bool isLeaf(const XAnimInfo& in) { return in.boneMapHandle != 0; }
// The flags are read only after the leaf test, since a leaf uses u for its animation instead.
bool isSyncNode(const XAnimInfo& in) {
  return !isLeaf(in) && (in.u.animParent.flags & (XANIM_NODE_LOOPSYNC | XANIM_NODE_NONLOOPSYNC)) != 0;
}

// The first count records are valid and sorted by rising timeFrac; XAnimAddNotify keeps that
// order.
struct ClientList {
  XAnimNotifyInfo records[XANIM_MAX_CLIENT_NOTIFIES];
  int32_t count;
};
ClientList g_client;
// Null unless a trace is installed; XAnimSendNotify tests it on each call.
XAnimNotifyTrace g_trace;

XAnimPosition blockOf(const XAnimPlayback& s) {
  return {s.currentAnimTime, s.oldTime, s.cycleCount, s.oldCycleCount};
}

// Only server models with an entity report to scripts.
bool sendsToScript(const DObj* obj, const XAnimInfo& in) {
  return (obj->flags & DOBJ_FLAG_SERVER) && DObjGetEntNum(obj) != 0 && in.notifyName != 0;
}

// The animation whose notetracks an info reports: a leaf's own, a sync
// node's chosen leaf's.
const XAnim* notetrackAnim(const DObj* obj, const XAnimInfo& in) {
  if (isLeaf(in)) return in.u.parts;
  if (in.notifyAnim == 0 || obj->tree == nullptr) return nullptr;
  // notifyAnim is an index into the tree's entries, with 0 for none. An entry with children is a
  // blend node and has no notetracks of its own.
  const XAnimEntry& e = obj->tree->anims->entries[in.notifyAnim];
  return e.numChildren == 0 ? e.u.parts : nullptr;
}

// A cursor can outlast the clip it was found in, for example after a switch to a variant with
// fewer notetracks. One outside the list counts as -1, which makes the callers search again.
int16_t validCursor(const XAnimInfo& in, const XAnim* anim) {
  return in.notetrackCursor >= 0 && in.notetrackCursor < anim->notifyCount ? in.notetrackCursor : int16_t(-1);
}

// Where the coming step would put a leaf or sync group, from the snapshot.
struct Predicted {
  float time;
  int16_t cycle;
};
Predicted predict(const XAnimPlayback& s, float d, bool looping) {
  Predicted p{s.oldTime + d, s.oldCycleCount};
  if (d >= 0.0f) {
    if (p.time >= 1.0f) {
      if (!looping) {
        // A clip that doesn't loop first stops at XANIM_LAST_TIME and reaches 1 only on a step
        // that starts from there, so 1 always means that the end was already shown.
        p.time = s.oldTime - XANIM_LAST_TIME >= 0.0f ? 1.0f : XANIM_LAST_TIME;
      } else {
        // Each wrap counts one cycle: 0.9 + 1.3 = 2.2 becomes 0.2 with the cycle raised by 2.
        while (p.time >= 1.0f) {
          p.time -= 1.0f;
          ++p.cycle;
        }
      }
    }
  } else if (p.time < 0.0f) {
    if (!looping) {
      p.time = 0.0f;
    } else {
      while (p.time <= 0.0f) {
        p.time += 1.0f;
        --p.cycle;
      }
      if (p.time == 1.0f) p.time = 1.0f - XANIM_LAST_TIME;
    }
  }
  return p;
}

bool carriesNotify(const XAnimInfo& in) { return in.notifyName != 0 || in.notifyId != 0; }

// True when the position already reached lies ahead of the prediction, with time and cycle taken
// together. Current 0.3 in cycle 2 against predicted 0.9 in cycle 1 gives -0.6 > -1, so it is
// ahead although its time is smaller.
bool behind(const XAnimPlayback& s, const Predicted& p) {
  return s.currentAnimTime - p.time > float(p.cycle - s.cycleCount);
}

// The smallest fraction wins, as the step must stop at the first notetrack of the group. All
// members are measured with the group's positions and step, and children without weight or goal
// weight are left out together with their subtrees.
float subtreeFraction(const DObj* obj, uint32_t index, const XAnimPosition& from, const XAnimPosition& to,
                      float step) {
  float f = XAnimGetNotifyFractionInfo(obj, index, from, to, step);
  for (uint16_t c = info(index).firstChild; c != 0; c = info(c).next) {
    const XAnimPlayback& s = info(c).state;
    if (s.weight != 0.0f && s.goalWeight != 0.0f) f = std::min(f, subtreeFraction(obj, c, from, to, step));
  }
  return f;
}

// Sends notetracks k .. while below `limit` (to the end for limit > 1).
void sendFrom(const DObj* obj, ScrString notifyName, const XAnim* anim, int32_t k, float limit) {
  // Stops at the first notetrack at or past the limit, which relies on the list being sorted by
  // time. The limit itself is excluded, so a notetrack exactly there is left for the next step.
  for (; k < anim->notifyCount && anim->notify[k].time < limit; ++k)
    XAnimSendNotify(obj, notifyName, anim->notify[k].name);
}

// Runs on a step already taken, so the info's own state serves as both snapshot and step for the
// fraction.
void addFrom(const DObj* obj, const XAnimInfo& in, const XAnim* anim, int32_t k, float limit, float step) {
  const XAnimPosition block = blockOf(in.state);
  for (; k < anim->notifyCount && anim->notify[k].time < limit; ++k)
    XAnimAddNotify(obj, anim->notify[k].name, XAnimGetStepFraction(block, block, anim->notify[k].time, step),
                   in.notifyId);
}

// Beyond every notetrack time.
constexpr float ALL = 2.0f;

}  // namespace

// ======== fractions ========

int16_t XAnimFindNotetrackIndex(const XAnim* anim, float time) {
  // Finds the earliest notetrack at or after the time, or -1. Among equal times the lowest index
  // wins, so sending onward from it includes the others: with times 0.2, 0.5, 0.5 and time 0.3 the
  // result is 1.
  int16_t best = -1;
  float bestTime = 2.0f;
  if (anim->notify == nullptr) return -1;
  for (int32_t i = 0; i < anim->notifyCount; ++i) {
    const float t = anim->notify[i].time;
    if (t >= time && t < bestTime) {
      best = int16_t(i);
      bestTime = t;
    }
  }
  return best;
}

// Tells what part of the step has passed when time t is reached, with 1 also standing for not
// reached. The distance is measured from the snapshot's oldTime, while `to` decides whether t lies
// on the way. `step` is in animation time and must not be 0.
float XAnimGetStepFraction(const XAnimPosition& from, const XAnimPosition& to, float t, float step) {
  const float n = to.time, p = to.oldTime;
  if (p == 1.0f) return 1.0f;
  // Whole cycles already completed between the snapshot and the start of this step.
  const float cycles = float(to.oldCycle - from.oldCycle);
  if (p <= n) {
    // A notetrack at the step's end belongs to the next step, except at 1, where there may be no
    // next one.
    if (n <= t && n != 1.0f) return 1.0f;
  } else if (n > t) {
    // The step wrapped and t lies in the new cycle. From 0.9 to 0.1 with step 0.2, a notetrack at
    // 0.05 gives (1 + 0.05 - 0.9) / 0.2 = 0.75, while one at 0.95 falls through to the last line
    // and gives 0.25.
    return (cycles + 1.0f + t - from.oldTime) / step;
  }
  if (t < p) return 1.0f;
  return (cycles + t - from.oldTime) / step;
}

float XAnimGetNotifyFractionInfo(const DObj* obj, uint32_t index, const XAnimPosition& from, const XAnimPosition& to,
                                 float step) {
  XAnimInfo& in = info(index);
  if (!sendsToScript(obj, in)) return 1.0f;
  const XAnim* anim = notetrackAnim(obj, in);
  if (anim == nullptr) return 1.0f;
  int16_t cursor = validCursor(in, anim);
  if (cursor == -1 && in.state.currentAnimTime != 1.0f) {
    cursor = XAnimFindNotetrackIndex(anim, in.state.currentAnimTime);
    // Remembered in the info, so later queries and XAnimSendNotifies needn't search again.
    in.notetrackCursor = cursor;
  }
  // With no notetrack left the clip's end is the next event, since the end string is reported
  // there.
  const float t = cursor >= 0 ? anim->notify[cursor].time : 1.0f;
  return XAnimGetStepFraction(from, to, t, step);
}

// Gives the part of dt that can pass before some info in the subtree has something to report, or 1
// for all of it. Infos without weight or goal weight don't limit the step.
float XAnimGetNotifyFraction(const DObj* obj, uint32_t index, float dt) {
  const XAnimInfo& in = info(index);
  const XAnimPlayback& s = in.state;
  if (s.weight == 0.0f || s.goalWeight == 0.0f) return 1.0f;
  if (isLeaf(in)) {
    // With dt 0.05, frequency 2 and rate 1, d is 0.1. From old and current time 0.4, a notetrack
    // at 0.45 gives 0.05 / 0.1 = 0.5, so half of dt may pass.
    const float d = dt * in.u.parts->frequency * s.rate;
    if (d == 0.0f) return 1.0f;
    const Predicted p = predict(s, d, XAnimIsLooping(in.u.parts));
    // The prediction starts from the snapshot, so it may fall short of where the info already is.
    // There is then nothing new to report.
    if (carriesNotify(in) && behind(s, p)) return 1.0f;
    return XAnimGetNotifyFractionInfo(obj, index, blockOf(s), {p.time, s.currentAnimTime, p.cycle, s.cycleCount}, d);
  }
  if (isSyncNode(in)) {
    const float d = XAnimGetSyncFrequency(obj->tree, index) * dt * s.rate;
    // A sync group does not move on a negative step (see the time pass).
    if (d <= 0.0f) return 1.0f;
    const Predicted p = predict(s, d, (in.u.animParent.flags & XANIM_NODE_LOOPSYNC) != 0);
    if (carriesNotify(in) && behind(s, p)) return 1.0f;
    return subtreeFraction(obj, index, blockOf(s), {p.time, s.currentAnimTime, p.cycle, s.cycleCount}, d);
  }
  // A plain blend node has no time of its own; it only scales the step by its rate before passing
  // it down.
  const float d = dt * s.rate;
  if (d == 0.0f) return 1.0f;
  float f = 1.0f;
  for (uint16_t c = in.firstChild; c != 0; c = info(c).next) f = std::min(f, XAnimGetNotifyFraction(obj, c, d));
  return f;
}

// ======== server ========

void XAnimSetNotifyTrace(XAnimNotifyTrace trace) { g_trace = trace; }

namespace {
const HookRecordRegistration XANIM_SET_NOTIFY_TRACE_RECORD{
    "XAnimSetNotifyTrace", [] { return hookRecord(&g_trace); },
    HOOK_POINTER(decltype(g_trace), trace, HOOK_USE_SEAM)};
}  // namespace

// The notetrack name is pushed first because the notify takes it as its one parameter.
// DObjGetEntNum is one above the script's entity number, with 0 for none, so callers must rule out
// 0 as sendsToScript does.
void XAnimSendNotify(const DObj* obj, ScrString notifyName, ScrString noteName) {
  if (g_trace) g_trace(obj, notifyName, noteName);
  Scr_AddConstString(noteName);
  Scr_NotifyNum(uint32_t(DObjGetEntNum(obj) - 1), 0, notifyName, 1);
}

// Must run while the state still holds the time before the move: it reports what lies from the
// current time up to n, the time about to be set. A smaller n means the animation wraps.
void XAnimSendNotifies(const DObj* obj, uint32_t index, float n) {
  XAnimInfo& in = info(index);
  if (!sendsToScript(obj, in)) return;
  const ScrString notifyName = in.notifyName;
  const float c = in.state.currentAnimTime;
  // Already at its end, so the end string is all that is left to report.
  if (c == 1.0f) return XAnimSendNotify(obj, notifyName, XAnimGetEndString());
  const XAnim* anim = notetrackAnim(obj, in);
  if (anim != nullptr && anim->notify != nullptr) {
    int16_t k = validCursor(in, anim);
    if (k == -1) in.notetrackCursor = k = XAnimFindNotetrackIndex(anim, c);
    if (k != -1) {
      const float t = anim->notify[k].time;
      if (c <= n) {
        // A step that arrives at 1 also sends the notetracks at exactly 1, which the exclusive
        // limit would otherwise leave out.
        if (n == 1.0f && t >= c) sendFrom(obj, notifyName, anim, k, ALL);
        else if (n < 1.0f && t < n && t >= c) sendFrom(obj, notifyName, anim, k, n);
      } else if (t < n) {
        // Only a remembered cursor leads here, since a fresh search returns a time at or after c,
        // and c is above n.
        sendFrom(obj, notifyName, anim, k, n);
      } else if (t >= c) {
        // The rest of the old cycle goes out before the start of the new one. From 0.9 to 0.1 with
        // notetracks at 0.05 and 0.95, the one at 0.95 is sent first.
        sendFrom(obj, notifyName, anim, k, ALL);
        sendFrom(obj, notifyName, anim, 0, n);
      }
      return;
    }
  }
  // Without a notetrack to go by, a wrap or the arrival at 1 is reported with the end string.
  if (c > n || n == 1.0f) XAnimSendNotify(obj, notifyName, XAnimGetEndString());
}

// ======== client ========

void XAnimAddNotifies(const DObj* obj, uint32_t index, float step) {
  // The client counterpart of XAnimSendNotifies, run after the move: it looks back from oldTime to
  // the current time and queues records with fractions instead of notifying at once.
  const XAnimInfo& in = info(index);
  if (in.notifyId == 0) return;
  const float o = in.state.oldTime, c = in.state.currentAnimTime;
  if (o == 1.0f) return XAnimAddNotify(obj, XAnimGetEndString(), 1.0f, in.notifyId);
  if (!isLeaf(in)) {
    // Inner nodes report only their end, which is a wrap or the arrival at 1.
    if (o > c || c == 1.0f) {
      const XAnimPosition block = blockOf(in.state);
      XAnimAddNotify(obj, XAnimGetEndString(), XAnimGetStepFraction(block, block, 1.0f, step), in.notifyId);
    }
    return;
  }
  const XAnim* anim = in.u.parts;
  if (anim->notify == nullptr) return;
  // Searched afresh from oldTime; the info's cursor is neither used nor changed here.
  const int16_t k = XAnimFindNotetrackIndex(anim, o);
  if (k == -1) return;
  const float t = anim->notify[k].time;
  if (o <= c) {
    if (c == 1.0f && t >= o) addFrom(obj, in, anim, k, ALL, step);
    else if (c < 1.0f && t < c && t >= o) addFrom(obj, in, anim, k, c, step);
  } else if (t < c) {
    addFrom(obj, in, anim, k, c, step);
  } else if (t >= o) {
    addFrom(obj, in, anim, k, ALL, step);
    addFrom(obj, in, anim, 0, c, step);
  }
}

void XAnimAddNotify(const DObj* obj, ScrString noteName, float fraction, uint16_t notifyId) {
  // A full list keeps what it has: the records of one client frame are
  // expected to fit.
  if (g_client.count >= XANIM_MAX_CLIENT_NOTIFIES) return;
  int32_t at = g_client.count;
  // Inserts from the back, so the list stays in playing order whatever order the infos are visited
  // in. Adding 0.5 to 0.2, 0.7 moves 0.7 up by one. Equal fractions keep their order of arrival.
  while (at > 0 && g_client.records[at - 1].timeFrac > fraction) {
    g_client.records[at] = g_client.records[at - 1];
    --at;
  }
  g_client.records[at] = {ScrString_GetText(noteName), notifyId, DObjGetEntNum(obj), fraction};
  ++g_client.count;
}

// Only the count is reset; old records stay in place until they are overwritten.
void XAnimClearNotifyList() { g_client.count = 0; }

const XAnimNotifyInfo* XAnimGetNotifyList(int32_t* count) {
  *count = g_client.count;
  // This is the live list, not a copy, so the next add or clear changes what the caller sees.
  return g_client.records;
}

// ======== queries ========

namespace {

// An index out of range and a blend node both give null, which the queries below treat as having
// no notetracks.
const XAnim* leafAnim(const XAnims* anims, uint32_t index) {
  if (anims == nullptr || index >= anims->size) return nullptr;
  const XAnimEntry& e = anims->entries[index];
  return e.numChildren == 0 ? e.u.parts : nullptr;
}

}  // namespace

// Compares interned names and returns the first match in list order. -1 means not found and can't
// be confused with a time between 0 and 1.
float XAnimPartsGetNotetrackTime(const XAnim* anim, ScrString name) {
  if (anim == nullptr || anim->notify == nullptr) return -1.0f;
  for (int32_t i = 0; i < anim->notifyCount; ++i)
    if (anim->notify[i].name == name) return anim->notify[i].time;
  return -1.0f;
}

float XAnimGetNotetrackTime(const XAnims* anims, uint32_t index, ScrString name) {
  return XAnimPartsGetNotetrackTime(leafAnim(anims, index), name);
}

// Compares the text without regard to case, so it also works for a name the caller has not
// interned, at the cost of a string comparison per notetrack.
float XAnimPartsGetNotetrackTimeByText(const XAnim* anim, const char* text) {
  if (anim == nullptr || anim->notify == nullptr || text == nullptr) return -1.0f;
  for (int32_t i = 0; i < anim->notifyCount; ++i) {
    const char* own = ScrString_GetText(anim->notify[i].name);
    if (own && I_stricmp(own, text) == 0) return anim->notify[i].time;
  }
  return -1.0f;
}

float XAnimGetNotetrackTimeByText(const XAnims* anims, uint32_t index, const char* text) {
  return XAnimPartsGetNotetrackTimeByText(leafAnim(anims, index), text);
}

bool XAnimNotetrackExists(const XAnims* anims, uint32_t index, ScrString name) {
  const XAnim* anim = leafAnim(anims, index);
  if (anim == nullptr || anim->notify == nullptr) return false;
  // A notetrack with a negative time counts as absent, in line with the -1 of the time queries.
  for (int32_t i = 0; i < anim->notifyCount; ++i)
    if (anim->notify[i].name == name && anim->notify[i].time >= 0.0f) return true;
  return false;
}

// Unlike the time queries this reports every match, in list order. No array is started here, so
// with no match the script stack is left as it was.
void XAnimPushNotetrackTimes(const XAnims* anims, uint32_t index, ScrString name) {
  const XAnim* anim = leafAnim(anims, index);
  if (anim == nullptr || anim->notify == nullptr) return;
  for (int32_t i = 0; i < anim->notifyCount; ++i) {
    if (anim->notify[i].name != name) continue;
    Scr_AddFloat(anim->notify[i].time);
    Scr_AddArray();
  }
}
