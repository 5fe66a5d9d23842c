// The centre print, the frame-time ring and the mech suit's value blend.
#include "cgame/hud/cg_hud_pieces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "bgame/bg_slide.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_event.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_actors.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_local_entities.h"
#include "cgame/hud/cg_hudelem.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_media.h"
#include "cgame/hud/cg_rumble.h"
#include "cgame/cg_public.h"
#include "cgame/cg_screen.h"
#include "cgame/cg_servercmds_services.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_names.h"
#include "cgame/hud/cg_ownerdraw_local.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "renderer/front/r_viewinfo.h"

namespace {

// Keeps small per-client HUD state and feeds it to the screen, the rumble and sound calls, and the
// renderer. A centre print is stored with its start time, and drawing it both fades it and retires
// it, so the stored start stays set until a draw finds the fade over. Frame durations go into one
// ring shared by all local clients, from which a median rate and a jitter figure are computed on
// request. Slide feedback is a small state machine stepped from the predicted player state. The
// remaining functions are thin steps over other modules.
struct CenterPrint {
  int32_t startTime;  // 0: nothing shown
  char text[CG_CENTER_PRINT_CHARS + 1];
};
CenterPrint centerPrints[CG_MAX_LOCAL_CLIENTS];

// Null for a client number out of range; the callers turn that into doing nothing, an empty text
// or a start of 0.
CenterPrint* printOf(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &centerPrints[lc] : nullptr; }

constexpr int32_t CENTER_PRINT_FADE_MS = 100;

struct FrameTimes {
  uint64_t durations[CG_FRAME_TIME_RING];
  uint32_t count;
  uint64_t last;
};
FrameTimes frames;

struct SlideFeedback {
  bool sliding;
  bool rumbling;
};
SlideFeedback slides[CG_MAX_LOCAL_CLIENTS];

float medianFps() { return float(CG_GetFrameRateMedian()); }
float jitterMs() { return float(CG_GetFrameTimeJitter()); }
// The renderer is handed this object's address, so it needs static lifetime.
constexpr RFrameRateStats STATS{medianFps, jitterMs};

}  // namespace

void CG_SetCenterPrint(int32_t localClientNum, const char* text, int32_t startTime) {
  CenterPrint* p = printOf(localClientNum);
  if (!p) return;
  I_strncpyz(p->text, text ? text : "", int32_t(sizeof(p->text)));
  // 0 is "nothing shown": a print at time 0 counts from 1 ms.
  p->startTime = startTime != 0 ? startTime : 1;
}

const char* CG_GetCenterPrintText(int32_t localClientNum) {
  const CenterPrint* p = printOf(localClientNum);
  return p && p->startTime ? p->text : "";
}
int32_t CG_GetCenterPrintStart(int32_t localClientNum) {
  const CenterPrint* p = printOf(localClientNum);
  return p ? p->startTime : 0;
}
void CG_ClearCenterPrint(int32_t localClientNum) {
  if (CenterPrint* p = printOf(localClientNum)) *p = CenterPrint{};
}

void CG_DrawCenterPrint(const CgOwnerDrawArgs& a) {
  CenterPrint* p = printOf(a.localClientNum);
  if (!p || !p->startTime || !p->text[0]) return;
  if (com_dvars.cl_paused && Dvar_GetInt(com_dvars.cl_paused) != 0) return;
  const float seconds = cgod::dvarFloat(cg_dvars.cg_centertime, 3.0f);
  // Capped in double before the cast, since a float beyond the int32_t range has no defined
  // conversion. 3 seconds give 3000 ms.
  const double total = std::min(double(seconds) * 1000.0, 2147483647.0);
  const float* fade = CG_FadeColor(CG_GetServerTime(), p->startTime, int32_t(total), CENTER_PRINT_FADE_MS);
  // No fade colour ends the print. Zeroing the start is enough, because the text getter goes by
  // the start and not by the buffer.
  if (!fade) {
    p->startTime = 0;
    return;
  }
  float color[4];
  for (int32_t i = 0; i < 4; ++i) color[i] = a.color[i] * fade[i];
  const float x = std::round(a.rect.x - cgod::textWidth(a, p->text) * 0.5f);
  cgod::drawText(a, p->text, x, a.rect.y, color);
}

void CG_RecordFrameTimeAt(uint64_t nowUs) {
  // The unreduced count picks the slot, so sample 33 (count 32) overwrites slot 0.
  frames.durations[frames.count % CG_FRAME_TIME_RING] = nowUs - frames.last;
  frames.last = nowUs;
  ++frames.count;
}
void CG_RecordFrameTime() { CG_RecordFrameTimeAt(Sys_Microseconds()); }
void CG_ResetFrameTimes() { frames = FrameTimes{}; }
uint32_t CG_GetFrameTimeSampleCount() { return frames.count; }

uint32_t CG_GetFrameRateMedian() {
  uint64_t sorted[CG_FRAME_TIME_RING];
  // Sorted in a copy, because the ring's own order decides which sample is overwritten next.
  std::memcpy(sorted, frames.durations, sizeof(sorted));
  std::sort(sorted, sorted + CG_FRAME_TIME_RING);
  const uint64_t median = sorted[16];
  // Before 17 frames the entry is still 0: no rate yet.
  if (median == 0) return 0;
  // Adding 0.5 before the floor rounds to the nearest: a median of 16667 microseconds gives 59.999
  // and so 60.
  return uint32_t(std::floor(1000000.0 / double(median) + 0.5));
}

uint32_t CG_GetFrameTimeJitter() {
  double mean = 0.0;
  for (const uint64_t d : frames.durations) mean += double(d);
  mean /= CG_FRAME_TIME_RING;
  double deviation = 0.0;
  for (const uint64_t d : frames.durations) deviation += std::fabs(double(d) - mean);
  // The divisor joins 32 samples and 1000 microseconds per ms. Sixteen durations of 16000 and
  // sixteen of 18000 have the mean 17000 and deviations summing to 32000, which gives 1 ms.
  return uint32_t(std::floor(deviation / 32000.0 + 0.5));
}

void CG_InstallFrameRateStats(bool install) { R_SetFrameRateStatsSource(install ? &STATS : nullptr); }

void CG_UpdateSlideFeedback(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs || lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  SlideFeedback& s = slides[lc];
  const PlayerState& ps = cgs->predictedPlayerState;
  const int32_t player = ps.clientNum;
  if (!(ps.pmFlags & PMF_SLIDE)) {
    // The stop is sent once, on the first frame without the slide flag, because the state is
    // cleared right after it.
    if (s.sliding) CG_RumbleOp(lc, 4, CG_SLIDE_RUMBLE, player, nullptr);
    s = SlideFeedback{};
    return;
  }
  s.sliding = true;
  const int32_t surface =
      player >= 0 && player < int32_t(MAX_GENTITIES) ? CG_ClampSurface(CG_GetEventState()->slideSurface[player]) : 0;
  if (const CgSoundMedia* media = CG_GetSoundMedia())
    if (const SoundAliasList* loop = media->slideLoop[0][surface]) CG_PlayLoopSound(lc, loop, 1.0f);
  // The latch holds for the rest of the slide, so the rumble starts once while the loop sound is
  // asked for on each call.
  if (!s.rumbling && !(ps.slideFlags & SLIDE_FLAG_EASING_OUT)) {
    // A level without the rumble slides quietly.
    CG_RumbleOp(lc, 2, CG_SLIDE_RUMBLE, player, nullptr);
    s.rumbling = true;
  }
}
// Forgets the state without sending the rumble stop; a slide still running then counts as new.
void CG_ResetSlideFeedback(int32_t lc) {
  if (lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS) slides[lc] = SlideFeedback{};
}
void CG_UpdateSlideLoopSound(int32_t localClientNum) { CG_UpdateSlideFeedback(localClientNum); }

bool CG_IsLocalClientActive(int32_t localClientNum) {
  const CgNameShellHooks& shell = CG_GetNameShellHooks();
  if (localClientNum < 0 || !shell.localClientCount) return false;
  if (shell.coopActive && shell.coopActive(localClientNum))
    return CG_GetClientHooks().connectionState && CG_GetClientHooks().connectionState(localClientNum) == 2;
  return localClientNum < shell.localClientCount();
}
bool CG_IsLocalClientActive() { return CG_IsLocalClientActive(0); }

// Fraction 0 gives the previous values and 1 the current ones. With 10 before, 20 now, fraction
// 0.25 and scale 2 the result is 12.5 * 2 = 25. Current must not be null; previous and each output
// may be.
void CG_BlendMechValues(const CgMechValues* current, const CgMechValues* previous, float fraction, float scale,
                        float* a, float* b, float* c) {
  float* out[3] = {a, b, c};
  for (int32_t i = 0; i < 3; ++i) {
    float v = current->values[i];
    if (previous && previous->source == current->source)
      v = (1.0f - fraction) * previous->values[i] + fraction * current->values[i];
    if (out[i]) *out[i] = v * scale;
  }
}

void CG_RunLocalEntities(int32_t localClientNum) { CG_AddTracers(localClientNum); }

void CG_DrawHudIn3DPass(int32_t localClientNum) {
  CG_DrawActorOverheadIcons(localClientNum);
  CG_AddHudElemSprites(localClientNum);
}

void CG_ClearGrenadeIndicators(int32_t localClientNum) {
  if (CgIndicatorState* s = CG_GetIndicatorState(localClientNum)) s->grenadeCount = 0;
}
