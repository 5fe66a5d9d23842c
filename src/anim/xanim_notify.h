// Notetracks of playing anim trees: where in a frame step the next one is
// reached (the server splits its step there), the server's script notifies
// on the model's entity, the client's per-frame list of notify records, and
// the queries of notetrack times by name.
//
// The client list is written and read on the main thread only; it holds
// XANIM_MAX_CLIENT_NOTIFIES records, and records beyond that in one client
// frame are dropped.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct DObj;
struct XAnim;
struct XAnims;

// A position block: a time and cycle count with those before the step.
struct XAnimPosition {
  float time;
  float oldTime;
  int16_t cycle;
  int16_t oldCycle;
};

// One record of the client list. entnum is the DObj's entity number + 1.
struct XAnimNotifyInfo {
  const char* name;
  uint16_t notifyId;
  uint16_t entnum;
  float timeFrac;  // where in the frame step it was passed, 0 .. 1
};
inline constexpr int32_t XANIM_MAX_CLIENT_NOTIFIES = 128;

// The notetrack with the smallest time at or after `time` (the first of
// equal times), -1 for none.
int16_t XAnimFindNotetrackIndex(const XAnim* anim, float time);
// The fraction of the step (measured from `from`'s old position) at which
// `to` reaches noteTime; 1 when the step does not reach it.
float XAnimGetStepFraction(const XAnimPosition& from, const XAnimPosition& to, float noteTime, float step);
// The earliest such fraction over the info's subtree for the coming step of
// dt seconds; 1 when none fires.
float XAnimGetNotifyFraction(const DObj* obj, uint32_t info, float dt);
float XAnimGetNotifyFractionInfo(const DObj* obj, uint32_t info, const XAnimPosition& from, const XAnimPosition& to,
                                 float step);

// Server: script notifies for the step from currentAnimTime to newTime
// (called before the new time is stored).
void XAnimSendNotifies(const DObj* obj, uint32_t info, float newTime);
void XAnimSendNotify(const DObj* obj, ScrString notifyName, ScrString noteName);
// Order tests: called with every server notify as it is sent (null: none).
using XAnimNotifyTrace = void (*)(const DObj* obj, ScrString notifyName, ScrString noteName);
void XAnimSetNotifyTrace(XAnimNotifyTrace trace);
// Client: records for the step from oldTime to currentAnimTime (called
// after the new time is stored).
void XAnimAddNotifies(const DObj* obj, uint32_t info, float step);
// Inserts after the records whose fraction is not greater; dropped when
// the list is full.
void XAnimAddNotify(const DObj* obj, ScrString noteName, float fraction, uint16_t notifyId);
void XAnimClearNotifyList();
const XAnimNotifyInfo* XAnimGetNotifyList(int32_t* count);

// The time of the first notetrack of that name, -1 when there is none (by
// text: compared without case). Entries that are nodes have none.
float XAnimGetNotetrackTime(const XAnims* anims, uint32_t animIndex, ScrString name);
float XAnimPartsGetNotetrackTime(const XAnim* anim, ScrString name);
float XAnimGetNotetrackTimeByText(const XAnims* anims, uint32_t animIndex, const char* text);
float XAnimPartsGetNotetrackTimeByText(const XAnim* anim, const char* text);
bool XAnimNotetrackExists(const XAnims* anims, uint32_t animIndex, ScrString name);
// Appends the time of every notetrack of that name to the array on top of
// the script stack (the caller made it).
void XAnimPushNotetrackTimes(const XAnims* anims, uint32_t animIndex, ScrString name);
