// Frame timing.
#include "core/com_frame.h"

#include <algorithm>

#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/hook_records.h"

namespace {

using Transition = ComTransition;

// Measures, limits, smooths and scales the time of each frame, with all timing state in the one
// g_frame record. The effective scale that Com_ModifyMsec stores feeds back into
// Com_FrameMinimumMsec, which sets the next frame's minimum length. Two linear transitions share
// their set-up code: one drives the com_timescale dvar, the other the private slow-motion scale.
// The common dvars must be registered before the steps that read them run.
struct FrameGlobals {
  ComFrameState s;
  Transition timeScaleTransition;
  Transition slowMotionTransition;
};
FrameGlobals g_frame;
// Kept outside g_frame so that Com_InitFrameState doesn't uninstall it.
bool (*g_isCoopSession)();

}  // namespace

int32_t Com_FrameMinimumMsec() {
  int32_t maxfps = DvarInt(com_dvars.com_maxfps);
  if (g_frame.s.effectiveTimeScale < 0.1f) {
    // At scale 0.05 the cap is 16 frames per second, so a frame lasts at least 1000 / 16 = 62 ms
    // and still holds about 3 ms of scaled time. A lower com_maxfps wins.
    const int32_t limit = std::max(static_cast<int32_t>(g_frame.s.effectiveTimeScale * 320.0f), 1);
    if (maxfps == 0 || maxfps > limit) maxfps = limit;
  }
  int32_t minMsec = 1;
  if (maxfps > 0) {
    minMsec = 1000 / maxfps;
    if (minMsec == 0) minMsec = 1;
  }
  return minMsec;
}

namespace {

// Places the line in time so that it crosses the current value at the last frame time; its length
// stays d. With current 0.75, a 1, b 0.5 and d 1000, it starts 500 ms in the past and ends 500 ms
// ahead.
void startTransition(Transition* t, float current, float a, float b, int32_t d) {
  const int32_t base = g_frame.s.lastFrameTime;
  if (b == a) {
    // Nothing to interpolate; the step below ends it at once.
    t->startTime = base;
    t->endTime = base;
  } else {
    t->startTime = base + static_cast<int32_t>((a - current) * static_cast<float>(d) / (b - a));
    t->endTime = base + static_cast<int32_t>((b - current) * static_cast<float>(d) / (b - a));
  }
  t->start = a;
  t->end = b;
  t->active = true;
}

// Equal ends fall into the "next > t.end" branch and can look unreached, which is why callers also
// test start against end.
bool notYetReached(const Transition& t, float next) {
  return t.end > t.start ? next < t.end : next > t.end;
}

void stepTimeScaleTransition(uint32_t msec) {
  Transition& t = g_frame.timeScaleTransition;
  if (!t.active) return;
  // Equal times come from equal ends or a zero duration; skipping the step avoids a division by
  // zero and goes straight to the end value.
  if (t.endTime != t.startTime) {
    const float current = DvarFloat(com_dvars.com_timescale);
    // Steps from the dvar's present value, not from the clock: 1 to 0.5 over 1000 ms moves by
    // -0.01 in a 20 ms frame.
    const float next = current + (t.end - t.start) * static_cast<float>(msec) /
                                     static_cast<float>(t.endTime - t.startTime);
    if (notYetReached(t, next) && t.start != t.end) {
      DvarSetFloat(com_dvars.com_timescale, next);
      return;
    }
  }
  t.active = false;
  // Storing the exact end value removes any overshoot, so an end of 1 meets the exact comparisons
  // with 1.0f in Com_ModifyMsec.
  DvarSetFloat(com_dvars.com_timescale, t.end);
}

}  // namespace

void Com_SmoothFrameTime(int32_t slot, int32_t serverMsec, int32_t minMsec, int32_t* msec, float* seconds) {
  ComFrameState& s = g_frame.s;
  // A long frame bypasses smoothing and adds at most 40 ms to the other accumulators, so a hitch
  // doesn't spread into later frames. The caller's seconds stay unchanged here.
  if (serverMsec > 40) {
    for (int32_t i = 0; i < 3; ++i) {
      s.msecAccum[i] += 40;
      s.secAccum[i] += 0.04f;
    }
    s.msecAccum[slot] = 0;
    s.secAccum[slot] = 0.0f;
    *msec = serverMsec;
    return;
  }
  for (int32_t i = 0; i < 3; ++i) {
    s.msecAccum[i] += serverMsec;
    s.secAccum[i] += *seconds;
  }
  const int32_t m = std::max(s.msecAccum[slot], minMsec);
  const int32_t sum = s.msecAccum[0] + s.msecAccum[1] + s.msecAccum[2];
  // At a steady 20 ms the accumulators hold 60, 40 and 20 here; the slot with 60 restarts at 2 *
  // (120 - 120) / 6 = 0 and the frame gets 60 / 3 = 20. Adding the slot number before dividing
  // spreads the rounding: 61 gives 20, 20 and 21 over slots 0 to 2.
  s.msecAccum[slot] = (2 * (sum - 2 * m)) / 6;
  *msec = (m + slot) / 3;
  if (*msec == 0) *msec = 1;
  const float sec = std::max(s.secAccum[slot], static_cast<float>(minMsec) * 0.001f);
  s.secAccum[slot] = ((s.secAccum[0] + s.secAccum[1] + s.secAccum[2]) * 2.0f - 4.0f * sec) / 6.0f;
  *seconds = sec / 3.0f;
}

const ComFrameState* Com_GetFrameState() { return &g_frame.s; }
int32_t Com_GetFrameBudgetRemaining() { return g_frame.s.frameBudgetRemaining; }

// Scales return to 1 and both transitions end. The last frame time becomes 0, so call
// Com_ResetFrameClock before measuring a frame.
void Com_InitFrameState() { g_frame = FrameGlobals{}; }

void Com_RecordFrameTime(int32_t msec, float seconds) {
  g_frame.s.lastMsec = msec;
  g_frame.s.lastSeconds = seconds;
}

void Com_CountFrame() { ++g_frame.s.comFrameCount; }

int32_t Com_NextFrameSlot() {
  const int32_t slot = g_frame.s.frameIndex % 3;
  ++g_frame.s.frameIndex;
  return slot;
}

int32_t Com_TakeFrameMsec(int32_t minMsec) {
  ComFrameState& s = g_frame.s;
  const int32_t now = static_cast<int32_t>(Sys_Milliseconds());
  // The last frame time may lie ahead of now, because a short frame moves it to the end of its
  // budget; such a gap counts as 0.
  const int32_t elapsed = std::max(now - s.lastFrameTime, 0);
  const int32_t remaining = minMsec - elapsed;
  if (remaining > 0) {
    s.frameBudgetRemaining = remaining;
    // With a minimum of 16, a last time of 1000 and now 1010, 6 ms remain, the clock moves to 1016
    // and 16 is returned.
    s.lastFrameTime = now + remaining;
    return minMsec;
  }
  s.frameBudgetRemaining = 0;
  s.lastFrameTime = now;
  return elapsed;
}

int32_t Com_ClampFrameMsec(int32_t msec) {
  const int32_t maxMsec = DvarBool(com_dvars.sv_running) ? DvarInt(com_dvars.com_maxFrameTime) : 5000;
  return std::min(msec, maxMsec);
}

uint32_t Com_ModifyMsec(uint32_t msec) {
  // Runs before the dvars are read so this frame already uses the stepped scale; it takes unscaled
  // milliseconds.
  stepTimeScaleTransition(msec);

  const float comTimescale = DvarFloat(com_dvars.com_timescale);
  const float timescale = DvarFloat(com_dvars.timescale);
  float scale = g_frame.s.uiTimeScale;
  if (!(comTimescale == 1.0f && g_frame.s.uiTimeScale == 1.0f && timescale == 1.0f))
    scale = g_frame.s.uiTimeScale * comTimescale * timescale;

  const int32_t fixedtime = DvarInt(com_dvars.fixedtime);
  int32_t result;
  if (fixedtime) {
    g_frame.s.effectiveTimeScale = static_cast<float>(fixedtime) / static_cast<float>(msec);
    g_frame.s.msecFraction = 0.0f;
    result = fixedtime;
  } else if (scale == 1.0f) {
    g_frame.s.effectiveTimeScale = 1.0f;
    g_frame.s.msecFraction = 0.0f;
    result = static_cast<int32_t>(msec);
  } else {
    g_frame.s.effectiveTimeScale = scale;
    // At scale 0.25, two 10 ms frames give 2.5 and then 3.0: results 2 and 3, with 0.5 carried
    // between them.
    const float t = g_frame.s.msecFraction + static_cast<float>(msec) * scale;
    result = static_cast<int32_t>(t);
    g_frame.s.msecFraction = t - static_cast<float>(result);
  }
  return static_cast<uint32_t>(std::max(result, 1));
}

// Leaves out the UI scale; with fixedtime set the result is that number itself, so 50 gives 50.0f.
float Com_GetTimeScale() {
  const int32_t fixedtime = DvarInt(com_dvars.fixedtime);
  if (fixedtime) return static_cast<float>(fixedtime);
  return DvarFloat(com_dvars.timescale) * DvarFloat(com_dvars.com_timescale);
}

float Com_GetTimeScaleProduct() {
  return DvarFloat(com_dvars.timescale) * DvarFloat(com_dvars.com_timescale);
}

// Includes the UI scale but ignores fixedtime.
float Com_GetFullTimeScale() {
  const float ui = g_frame.s.uiTimeScale;
  const float com = DvarFloat(com_dvars.com_timescale);
  const float ts = DvarFloat(com_dvars.timescale);
  if (ui == 1.0f && com == 1.0f && ts == 1.0f) return 1.0f;
  return ui * com * ts;
}

void Com_SetUiTimeScale(float scale) { g_frame.s.uiTimeScale = scale; }

void Com_SetCoopSessionHook(bool (*isCoopSession)()) { g_isCoopSession = isCoopSession; }

namespace {
const HookRecordRegistration COM_SET_COOP_SESSION_HOOK_RECORD{
    "Com_SetCoopSessionHook", [] { return hookRecord(&g_isCoopSession); },
    HOOK_POINTER(decltype(g_isCoopSession), isCoopSession, HOOK_USE_NEEDED)};
}  // namespace

void Com_StartTimeScaleTransition(float start, float end, int32_t durationMs) {
  if (g_isCoopSession && g_isCoopSession()) {
    DvarSetFloat(com_dvars.com_timescale, end);
    return;
  }
  startTransition(&g_frame.timeScaleTransition, DvarFloat(com_dvars.com_timescale), start, end,
                  durationMs);
}

const ComTransition* Com_GetTimeScaleTransition() { return &g_frame.timeScaleTransition; }
const ComTransition* Com_GetSlowMotionTransition() { return &g_frame.slowMotionTransition; }
bool Com_IsCoopSession() { return g_isCoopSession && g_isCoopSession(); }

void Com_StartSlowMotionTransition(float start, float end, int32_t durationMs) {
  startTransition(&g_frame.slowMotionTransition, g_frame.s.slowMotionScale, start, end, durationMs);
}

// Advances the transition as well as reading it, so call it once per frame. The result is scaled
// seconds, at least 0.001: 0.02 at scale 0.5 gives 0.01.
float Com_GetSlowMotionFrameScale(float frameSeconds) {
  const float ms = frameSeconds * 1000.0f;
  Transition& t = g_frame.slowMotionTransition;
  if (t.active && t.endTime != t.startTime) {
    g_frame.s.slowMotionScale +=
        (t.end - t.start) * ms / static_cast<float>(t.endTime - t.startTime);
    if (notYetReached(t, g_frame.s.slowMotionScale) && t.start != t.end)
      return std::max(g_frame.s.slowMotionScale * ms * 0.001f, 0.001f);
    t.active = false;
    g_frame.s.slowMotionScale = t.end;
    return std::max(t.end * ms * 0.001f, 0.001f);
  }
  if (t.active) {
    t.active = false;
    g_frame.s.slowMotionScale = t.end;
  }
  return std::max(g_frame.s.slowMotionScale * ms * 0.001f, 0.001f);
}

void Com_ResetFrameClock() {
  g_frame.s.lastFrameTime = static_cast<int32_t>(Sys_Milliseconds());
  for (int32_t i = 0; i < 3; ++i) {
    g_frame.s.msecAccum[i] = 0;
    g_frame.s.secAccum[i] = 0.0f;
  }
}

// com_timescale keeps whatever value its transition had reached; only the slow-motion scale goes
// back to 1.
void Com_ResetTimeScaleTransitions() {
  g_frame.timeScaleTransition.active = false;
  g_frame.slowMotionTransition.active = false;
  g_frame.s.slowMotionScale = 1.0f;
}

// Passes on the dvar's value from 0 to 2, not just a yes or no.
int32_t Com_IsPaused() { return DvarInt(com_dvars.cl_paused); }
