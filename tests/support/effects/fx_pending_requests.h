// What tests read of the effect requests queued so far: the pending stack of
// a client's effect system, newest first, read without popping (the test
// is the only thread touching the system); every request queued since the
// last drop, kept as it was queued; and a way to drop them all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/math/math_quat.h"
#include "core/standin_recorder.h"
#include "effects/fx_standin.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"

inline std::vector<FxSpawnRequest> FX_TestPendingRequests(int32_t localClientNum = 0) {
  std::vector<FxSpawnRequest> out;
  FxSystem* system = FX_GetSystem(localClientNum);
  if (!system || !system->pendingRequestHead) return out;
  uint32_t index = static_cast<uint32_t>(*system->pendingRequestHead & 0xFFFFFFFFu);
  while (index < static_cast<uint32_t>(FX_SPAWN_REQUEST_LIMIT) && out.size() < size_t{FX_SPAWN_REQUEST_LIMIT}) {
    out.push_back(system->spawnRequests[index]);
    index = system->spawnRequests[index].next;
  }
  return out;
}

// The pending requests oldest first (the order the callers queued them).
// The running frame turns requests into effects, so what was queued is
// kept as it is queued (every test that includes this header watches).
struct FxTestQueuedRecord {
  std::mutex lock;
  std::vector<FxSpawnRequest> requests[2];
};
inline FxTestQueuedRecord& FX_TestQueuedRecord() {
  static FxTestQueuedRecord record;
  return record;
}
inline void FX_TestObserveRequest(int32_t localClientNum, const FxSpawnRequest* request) {
  if (localClientNum < 0 || localClientNum > 1 || !request) return;
  FxTestQueuedRecord& record = FX_TestQueuedRecord();
  std::lock_guard<std::mutex> hold(record.lock);
  if (record.requests[localClientNum].size() < size_t{4 * FX_SPAWN_REQUEST_LIMIT})
    record.requests[localClientNum].push_back(*request);
}
inline const bool g_fxTestWatchesRequests = (FX_SetSpawnRequestObserver(FX_TestObserveRequest), true);

// Every request queued since the last drop, whether or not a frame has
// taken it since.
inline std::vector<FxSpawnRequest> FX_TestQueuedRequests(int32_t localClientNum = 0) {
  if (localClientNum < 0 || localClientNum > 1) return {};
  FxTestQueuedRecord& record = FX_TestQueuedRecord();
  std::lock_guard<std::mutex> hold(record.lock);
  return record.requests[localClientNum];
}

// Returns every pending request to the free stack, releasing the parents
// the requests retained.
inline void FX_TestDropPendingRequests(int32_t localClientNum = 0) {
  if (localClientNum >= 0 && localClientNum <= 1) {
    FxTestQueuedRecord& record = FX_TestQueuedRecord();
    std::lock_guard<std::mutex> hold(record.lock);
    record.requests[localClientNum].clear();
  }
  FxSystem* system = FX_GetSystem(localClientNum);
  if (!system || !system->pendingRequestHead) return;
  while (FxSpawnRequest* request = FX_PopPendingRequest(system)) {
    if (FxEffect* parent = FX_EffectFromHandle(system, request->parent)) FX_ReleaseEffect(system, parent);
    FX_PushFreeRequest(system, request);
  }
}

// One queued play as its caller gave it: the axis is the request's
// quaternion turned back into rows (forward, left, up).
struct FxTestPlay {
  int32_t localClientNum;
  const FxEffectDef* def;
  int32_t startTime;
  float origin[3];
  float axis[3][3];
  uint32_t entityNum;
  uint32_t boneIndex;
  uint32_t markEntnum;
  uint16_t flags;
  FxSpawnRequest request;
};

// The plays queued on client 0 since the last clear, oldest first.
inline std::vector<FxTestPlay> FX_TestPlays() {
  std::vector<FxTestPlay> out;
  for (const FxSpawnRequest& r : FX_TestQueuedRequests(0)) {
    FxTestPlay play{};
    play.localClientNum = 0;
    play.def = r.def;
    play.startTime = r.msecBegin;
    for (int32_t i = 0; i < 3; ++i) play.origin[i] = r.origin[i];
    QuatToAxis(r.quat, play.axis);
    play.entityNum = r.entityNum;
    play.boneIndex = r.boneIndex;
    play.markEntnum = r.markEntnum;
    play.flags = r.flags;
    play.request = r;
    out.push_back(play);
  }
  return out;
}

// One queued play that follows a bone of an entity's model, as its caller
// gave it: the effect, its start time, the entity and the bone.
struct FxTestBolt {
  const FxEffectDef* def;
  int32_t startTime;
  uint32_t entityNum;
  uint32_t boneIndex;
};

// The queued plays on client 0 that follow an entity's bone (not its
// origin), oldest first. A bolted play whose effect does not follow keeps no
// entity and is not among them.
inline std::vector<FxTestBolt> FX_TestBoltedPlays() {
  std::vector<FxTestBolt> out;
  for (const FxSpawnRequest& r : FX_TestQueuedRequests(0))
    if (r.entityNum != 4095 && r.boneIndex != 1023) out.push_back({r.def, r.msecBegin, r.entityNum, r.boneIndex});
  return out;
}

// Forgets the queued plays; the first call starts client 0's effect system
// when nothing started it (unit tests without the engine's start-up).
inline void FX_TestClearPlays() {
  FxSystem* system = FX_GetSystem(0);
  if (!(system->flags & FX_SYSTEM_INITIALISED)) FX_InitSystem(0);
  FX_TestDropPendingRequests(0);
}

// The queued plays as calls of the entry points that queue such requests,
// oldest first, each with the arguments its caller gave: an entity-following
// play as "FX_PlayEntityEffect" ("<client> <effect> <time> <entity> <x> <y>
// <z> <mark entity> <follow axis>"), a play with both mark options as
// "FX_PlayOrientedEffectOwnedMarks" ("<client> <effect> <time> <x> <y> <z>"),
// and every other play both as "FX_PlayOrientedEffectWithMarks" (the same
// and "<mark entity>") and as "FX_PlayOrientedEffect".
inline std::vector<StandInCall> FX_TestPlayCalls() {
  std::vector<StandInCall> out;
  char text[256];
  for (const FxTestPlay& p : FX_TestPlays()) {
    const void* def = p.def;
    const float* o = p.origin;
    if (p.entityNum != 4095) {
      std::snprintf(text, sizeof(text), "%d %p %d %u %g %g %g %u %d", p.localClientNum, def, p.startTime, p.entityNum,
                    o[0], o[1], o[2], p.markEntnum, (p.flags & FX_EFFECT_PLAYED_FOR_ENTITY) ? 1 : 0);
      out.push_back({"FX_PlayEntityEffect", text});
    } else if ((p.flags & (FX_EFFECT_MARKS_SKIP_WORLD | FX_EFFECT_MARKS_VIEW_MODEL)) ==
               (FX_EFFECT_MARKS_SKIP_WORLD | FX_EFFECT_MARKS_VIEW_MODEL)) {
      std::snprintf(text, sizeof(text), "%d %p %d %g %g %g", p.localClientNum, def, p.startTime, o[0], o[1], o[2]);
      out.push_back({"FX_PlayOrientedEffectOwnedMarks", text});
    } else {
      std::snprintf(text, sizeof(text), "%d %p %d %g %g %g %u", p.localClientNum, def, p.startTime, o[0], o[1], o[2],
                    p.markEntnum);
      out.push_back({"FX_PlayOrientedEffectWithMarks", text});
      std::snprintf(text, sizeof(text), "%d %p %d %g %g %g", p.localClientNum, def, p.startTime, o[0], o[1], o[2]);
      out.push_back({"FX_PlayOrientedEffect", text});
    }
  }
  return out;
}

// The effects stand-in's recorded calls followed by the queued plays.
inline std::vector<StandInCall> FX_TestRecordedCalls() {
  std::vector<StandInCall> out = FX_StandInRecorder().calls();
  for (StandInCall& c : FX_TestPlayCalls()) out.push_back(std::move(c));
  return out;
}

// A definition of one element that runs in the effect's frame: a bolted play
// of it keeps following its entity's bone in the queued request.
inline FxEffectDef FX_TestFollowingEffect(const char* name) {
  static FxElemDef elem = [] {
    FxElemDef e{};
    e.flags = FX_ELEM_RUN_RELATIVE_TO_EFFECT;
    e.visualCount = 1;
    return e;
  }();
  FxEffectDef def{};
  def.name = name;
  def.elemDefCountOneShot = 1;
  def.elemDefs = &elem;
  return def;
}
