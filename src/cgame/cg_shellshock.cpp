/*
 * Turns the player state's shock into look limits, a view kick and screen commands for a local
 * client. CG_UpdateShellShock copies the shock into the client's CgShellShockState and hands it to
 * CG_UpdateShockLook, which derives the sensitivity, the turn limits and the kick from the elapsed
 * and remaining time. CG_UpdateShockScreen reads the same state, so it shows the slot and times
 * that the last update stored. The capture flags in that state carry the screen effect from one
 * frame to the next. For the look, the kick and the blur, a start time of 0 means no shock.
 */
#include "cgame/cg_shellshock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bgame/bg_player_state.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "core/math/math_vector.h"
#include "core/memory/memfile.h"
#include "renderer/r_public.h"

namespace {

// The third flag word's bit that forces thermal vision.

// A fixed uniform table in [-1, 1]: the first four points are fixed, the
// rest come from a small linear congruential generator, and points 0 to 2
// are repeated at the end.
struct NoiseTable {
  float p[CG_SHOCK_NOISE_TABLE_SIZE][2];
};
// Being constexpr, it runs at compile time for NOISE, so the table needs no start-up step and is
// the same in every run.
constexpr NoiseTable makeNoise() {
  NoiseTable t{};
  constexpr float FIRST[4][2] = {{-0.5636f, -0.0044f}, {-0.2821f, -0.7579f}, {0.4130f, 0.2442f}, {0.5279f, -0.7239f}};
  for (int32_t i = 0; i < 4; ++i) {
    t.p[i][0] = FIRST[i][0];
    t.p[i][1] = FIRST[i][1];
  }
  uint32_t seed = 0x5eed1234u;
  for (int32_t i = 4; i < CG_SHOCK_NOISE_POINTS; ++i) {
    for (int32_t c = 0; c < 2; ++c) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits of the seed fit a float exactly; divided by 2^24 they lie in [0, 1), then
      // in [-1, 1). For example 12582912 / 16777216 = 0.75 becomes 0.5. The seed is unsigned, so
      // its multiplication wraps by definition.
      t.p[i][c] = float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
    }
  }
  for (int32_t i = 0; i < 3; ++i) {
    t.p[CG_SHOCK_NOISE_POINTS + i][0] = t.p[i][0];
    t.p[CG_SHOCK_NOISE_POINTS + i][1] = t.p[i][1];
  }
  return t;
}
constexpr NoiseTable NOISE = makeNoise();

// Not an all-zero state: the sensitivity scale must rest at 1, since 0 would cancel the mouse
// input it scales.
constexpr CgShellShockState START_STATE{.slot = 0,
                                        .startTime = 0,
                                        .duration = 0,
                                        .secondDuration = 0,
                                        .fallbackStartTime = 0,
                                        .fallbackDuration = 0,
                                        .sensitivityScale = 1.0f,
                                        .viewKick = {0.0f, 0.0f},
                                        .maxPitchSpeed = 0.0f,
                                        .maxYawSpeed = 0.0f,
                                        .blurApplied = false,
                                        .sceneCaptured = false,
                                        .hudCaptured = false};
// The initialiser below lists one START_STATE per client. With a larger count the extra entries
// would be zeroed and get a sensitivity scale of 0.
static_assert(CG_MAX_LOCAL_CLIENTS == 2);
CgShellShockState shocks[CG_MAX_LOCAL_CLIENTS]{START_STATE, START_STATE};
int32_t thermalSceneBlur[CG_MAX_LOCAL_CLIENTS]{};

// The viewport of the local client for the screen commands (normalised).
constexpr float VIEWPORT[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// CG_GetClientGameState has a state for client 0 alone, so any other client reads time 0 here.
int32_t clientTime(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? cgs->time : 0;
}

bool thermalOn() { return CG_GetFrameState()->thermalActive; }

// Writes the state and the shell hand-off together so that the two never disagree after a change
// of scale made here.
void setSensitivityScale(int32_t localClientNum, CgShellShockState* s, float scale) {
  s->sensitivityScale = scale;
  if (CgShellHandOff* h = CG_GetShellHandOff(localClientNum)) h->shockSensitivityScale = scale;
}

// The start point of the noise for a kick time index and a duration:
// (i + duration x 61) mod 128, always in 0..127 (a negative kick rate
// gives a negative i).
int32_t noiseStart(double index, int32_t duration) {
  // Reduced as a double first, because a large index would not fit an int32_t. Example: index 130
  // and duration 1000 give 2 + (61000 mod 128 = 72) = 74.
  const double a = std::fmod(index, double(CG_SHOCK_NOISE_POINTS));
  // The product is taken in 64 bits because a long duration times the step can exceed 32 bits.
  const int32_t b = int32_t((int64_t(duration) * CG_SHOCK_NOISE_DURATION_STEP) % CG_SHOCK_NOISE_POINTS);
  int32_t k = (int32_t(a) + b) % CG_SHOCK_NOISE_POINTS;
  if (k < 0) k += CG_SHOCK_NOISE_POINTS;
  return k;
}

// Leaves the kick at zero unless at least 1 ms of the shock remains and the noise position is
// finite.
void computeViewKick(CgShellShockState* s, const ShockParams* p, int32_t elapsed, int32_t duration) {
  s->viewKick[0] = s->viewKick[1] = 0.0f;
  const int32_t remaining = duration - elapsed;
  if (remaining < 1) return;
  // With a fade time of 0 or less the first branch is taken, since remaining is at least 1 here,
  // so the division never sees a zero.
  const float a = remaining >= p->viewKickFadeTime ? 1.0f : float(remaining) / float(p->viewKickFadeTime);
  // A smooth step takes the amplitude to zero without a jump. With 250 ms left of a 1000 ms fade,
  // a is 0.25 and the factor is 2.5 x 0.0625 = 0.156.
  const float amplitude = (3.0f - 2.0f * a) * a * a * p->viewKickRadius;
  const double t = double(elapsed) * double(p->viewKickRate);
  // A rate that is not a number (or overflows) gives no kick.
  if (!std::isfinite(t)) return;
  const double i = std::floor(t);
  const float frac = float(t - i);
  const int32_t k = noiseStart(i, duration);
  for (int32_t c = 0; c < 2; ++c) {
    // k is at most 127, so k + 3 is at most 130, the last of the repeated points.
    const float c0 = NOISE.p[k][c], c1 = NOISE.p[k + 1][c], c2 = NOISE.p[k + 2][c], c3 = NOISE.p[k + 3][c];
    const float A = c3 - c2 + c1 - c0;
    // The cubic gives c1 at frac 0 and c2 at frac 1, so the path stays continuous when k moves on
    // by one point; c0 and c3 shape the slopes between.
    s->viewKick[c] = (((c0 - c1 - A + A * frac) * frac + (c2 - c0)) * frac + c1) * amplitude;
  }
}

// The first flash frame asks for a capture and draws nothing; later frames draw the flash while
// sceneCaptured stays set.
void runFlash(int32_t localClientNum, CgShellShockState* s, const ShockParams* p) {
  const int32_t remaining = s->startTime + s->duration - clientTime(localClientNum);
  if (s->startTime == 0 || s->duration < 1 || remaining <= 0) {
    s->blurApplied = false;
    s->sceneCaptured = false;
    return;
  }
  // Both ratios stay at 1 until less than the fade time is left, then fall towards 0. The fade
  // time exceeds a positive remaining time when it divides, so it cannot be zero.
  const float w = p->flashWhiteFadeTime > remaining ? float(remaining) / float(p->flashWhiteFadeTime) : 1.0f;
  const float shot = p->flashShotFadeTime > remaining ? float(remaining) / float(p->flashShotFadeTime) : 1.0f;
  if (s->sceneCaptured) {
    constexpr float PI = std::numbers::pi_v<float>;
    // Maps 0..1 to 0..1 along a sine, flat at both ends: w = 0.25 gives (sin(-pi/4) + 1) / 2,
    // about 0.146.
    const float white = (std::sin((w - 0.5f) * PI) + 1.0f) * 0.5f;
    const float shotFactor = (std::sin((shot - 0.5f) * PI) + 1.0f) * 0.5f;
    R_AddCmdFlashScreen(white, shotFactor, VIEWPORT[0], VIEWPORT[1], VIEWPORT[2], VIEWPORT[3]);
  } else if (!s->hudCaptured) {
    R_AddCmdCaptureScene(localClientNum);
    s->sceneCaptured = true;
  } else {
    s->blurApplied = true;
  }
}

// A dvar that is not registered reads as 0, which the callers take as no blur. The integer member
// is read without a type check, so the name must belong to an integer dvar.
int32_t intDvar(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.integer : 0;
}

}  // namespace

CgShellShockState* CG_GetShellShockState(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? &shocks[localClientNum] : nullptr;
}

// Resets the stored values alone. The hand-off's sensitivity and the hook's turn limits keep their
// last values until CG_UpdateShockLook next sends them.
void CG_ResetShellShock(int32_t localClientNum) {
  if (CgShellShockState* s = CG_GetShellShockState(localClientNum)) *s = START_STATE;
  if (localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS) thermalSceneBlur[localClientNum] = 0;
}

void CG_SetThermalSceneBlur(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  int32_t blur = 0;
  if (thermalOn()) {
    const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
    // The scope is tested first, so its factor wins when the player state forces thermal vision as
    // well.
    if (CG_IsZoomedThroughThermal(localClientNum))
      blur = intDvar("thermalBlurFactorScope");
    else if (cgs && (cgs->predictedPlayerState.otherFlags & POF_THERMAL))
      blur = intDvar("thermalBlurFactorNoScope");
  }
  thermalSceneBlur[localClientNum] = blur;
}

int32_t CG_GetThermalSceneBlur(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? thermalSceneBlur[localClientNum] : 0;
}

const float (*CG_GetShockNoiseTable())[2] { return NOISE.p; }

void CG_UpdateShellShock(int32_t localClientNum) {
  CgShellShockState* s = CG_GetShellShockState(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!s || !cgs) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  // Slot 0 means that the server names no record. The fallback then fills both durations with the
  // same value.
  if (ps.shockIndex != 0) {
    s->slot = ps.shockIndex;
    s->startTime = ps.shockStartTime;
    s->duration = ps.shockDuration[0];
    s->secondDuration = ps.shockDuration[1];
  } else {
    s->slot = 0;
    s->startTime = s->fallbackStartTime;
    s->duration = s->fallbackDuration;
    s->secondDuration = s->fallbackDuration;
  }
  // The look and the kick last for the longer of the two durations, while the blur, the flash and
  // CG_IsShockActive go by the first one.
  CG_UpdateShockLook(localClientNum, BG_GetShockParams(s->slot), s->startTime,
                     std::max(s->duration, s->secondDuration));
}

void CG_UpdateShockLook(int32_t localClientNum, const ShockParams* p, int32_t start, int32_t duration) {
  CgShellShockState* s = CG_GetShellShockState(localClientNum);
  if (!s || !p) return;
  const int32_t elapsed = clientTime(localClientNum) - start;
  // A negative elapsed time means that the shock starts later than the client's present time; it
  // is treated like no shock until then.
  if (start == 0 || elapsed < 0) {
    setSensitivityScale(localClientNum, s, 1.0f);
    CG_SetLookControlSpeeds(localClientNum, 0.0f, 0.0f);
    s->viewKick[0] = s->viewKick[1] = 0.0f;
    // With thermal vision on, the flags are left for CG_UpdateShockScreen to settle.
    if (!thermalOn()) {
      s->blurApplied = false;
      s->sceneCaptured = false;
    }
    return;
  }
  if (p->lookControl) {
    const int32_t remaining = duration - elapsed;
    const int32_t fade = p->lookControlFadeTime;
    // The finished case must come before the fading one, which divides by f and so needs a
    // remaining time above zero.
    if (remaining < fade && remaining < 1) {
      setSensitivityScale(localClientNum, s, 1.0f);
      CG_SetLookControlSpeeds(localClientNum, 0.0f, 0.0f);
    } else if (remaining < fade && float(remaining) / float(fade) != 1.0f) {
      // Fading out: the scale returns to 1 and the limits open up.
      const float f = float(remaining) / float(fade);
      // With 250 ms left of a 1000 ms fade, f is 0.25: a scale of 0.5 becomes 0.875 and a yaw
      // limit of 90 becomes 360. A limit of 0 stays 0, which is still no limit.
      setSensitivityScale(localClientNum, s, (p->lookControlSensitivityScale - 1.0f) * f + 1.0f);
      CG_SetLookControlSpeeds(localClientNum, p->lookControlMaxPitchSpeed / f, p->lookControlMaxYawSpeed / f);
    } else {
      setSensitivityScale(localClientNum, s, p->lookControlSensitivityScale);
      CG_SetLookControlSpeeds(localClientNum, p->lookControlMaxPitchSpeed, p->lookControlMaxYawSpeed);
    }
  } else {
    setSensitivityScale(localClientNum, s, 1.0f);
    CG_SetLookControlSpeeds(localClientNum, 0.0f, 0.0f);
  }
  computeViewKick(s, p, elapsed, duration);
}

int32_t CG_GetShockBlurTime(int32_t localClientNum) {
  const CgShellShockState* s = CG_GetShellShockState(localClientNum);
  if (!s || s->startTime == 0 || s->duration <= 0) return 0;
  const int32_t remaining = s->startTime + s->duration - clientTime(localClientNum);
  if (remaining <= 0) return 0;
  const ShockParams* p = BG_GetShockParams(s->slot);
  if (remaining >= p->blurBlendFadeTime) return p->blurBlendTime;
  // Rounds to the nearest whole number: 355 ms left of a 1000 ms fade with a blend time of 10
  // gives 3.55, hence 4. The result can reach 0 shortly before the shock ends, and the callers
  // then see no blur.
  return int32_t(std::floor(float(remaining) / float(p->blurBlendFadeTime) * float(p->blurBlendTime) + 0.5f));
}

void CG_UpdateShockScreen(int32_t localClientNum) {
  CgShellShockState* s = CG_GetShellShockState(localClientNum);
  if (!s) return;
  const ShockParams* p = BG_GetShockParams(s->slot);
  const int32_t b = CG_GetShockBlurTime(localClientNum);
  // A flash record takes this path alone; the thermal amount below is not mixed into it.
  if (b > 0 && p->screenType == SHOCK_SCREEN_FLASHED) {
    runFlash(localClientNum, s, p);
    return;
  }
  int32_t amount = b > 0 && p->screenType == SHOCK_SCREEN_BLURRED ? b : 0;
  // The thermal factor can raise the amount while the shock has blur time left, but does not start
  // a blur here without one.
  if (thermalOn() && b != 0) {
    // Thermal here is always the player state's forced thermal; the scope's
    // own thermal has no source yet.
    const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
    const bool forced = cgs && (cgs->predictedPlayerState.otherFlags & POF_THERMAL);
    const int32_t thermal = forced ? intDvar("thermalBlurFactorNoScope") : 0;
    amount = std::max(amount, thermal);
  }
  // Dropping sceneCaptured makes the next blur begin with a fresh capture instead of an old
  // picture.
  if (amount < 1) {
    s->blurApplied = false;
    s->sceneCaptured = false;
    return;
  }
  // The blur draws the capture asked for in an earlier frame; the capture below then serves the
  // next frame. So the blur command must come before it.
  if (s->sceneCaptured)
    R_AddCmdBlurScreen(amount, VIEWPORT[0], VIEWPORT[1], VIEWPORT[2], VIEWPORT[3], localClientNum);
  // The HUD has already captured the scene this frame, so a second capture is skipped.
  if (s->hudCaptured) {
    s->blurApplied = true;
    return;
  }
  R_AddCmdCaptureScene(localClientNum);
  s->sceneCaptured = true;
}

void CG_ApplyShockViewKick(const CgShellShockState* shock, float (*axis)[3]) {
  // A zero kick leaves the axis untouched, bit for bit.
  if (!shock || !axis || (shock->viewKick[0] == 0.0f && shock->viewKick[1] == 0.0f)) return;
  Axis kick;
  kick[0][0] = 1.0f;
  kick[0][1] = shock->viewKick[0];
  kick[0][2] = shock->viewKick[1];
  Vec3Normalize(kick[0]);
  const float up[3] = {0.0f, 0.0f, 1.0f};
  // The forward vector keeps a positive x part, so it is never parallel to up and the cross
  // product has a length to normalise.
  Vec3Cross(up, kick[0], kick[1]);
  Vec3Normalize(kick[1]);
  Vec3Cross(kick[0], kick[1], kick[2]);
  Axis in;
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) in[r][c] = axis[r][c];
  Axis out;
  MatrixMultiply(kick, in, out);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) axis[r][c] = out[r][c];
}

int32_t CG_GetShockFlashTime(int32_t localClientNum) {
  const CgShellShockState* s = CG_GetShellShockState(localClientNum);
  if (!s || BG_GetShockParams(s->slot)->screenType != SHOCK_SCREEN_FLASHED) return 0;
  const int32_t remaining = s->startTime + s->duration - clientTime(localClientNum);
  return remaining >= 1 ? remaining : 0;
}

bool CG_IsShockActive(int32_t localClientNum) {
  const CgShellShockState* s = CG_GetShellShockState(localClientNum);
  return s && clientTime(localClientNum) < s->startTime + s->duration;
}

void CG_SetLookControlSpeeds(int32_t localClientNum, float maxPitchSpeed, float maxYawSpeed) {
  CgShellShockState* s = CG_GetShellShockState(localClientNum);
  if (!s) return;
  // The limits are stored even when no hook is installed, so readers of the state see them either
  // way.
  s->maxPitchSpeed = maxPitchSpeed;
  s->maxYawSpeed = maxYawSpeed;
  if (const auto set = CG_GetHandOffHooks().setLookControlSpeeds) set(localClientNum, maxPitchSpeed, maxYawSpeed);
}

void CG_SetShockHudCaptured(int32_t localClientNum, bool captured) {
  if (CgShellShockState* s = CG_GetShellShockState(localClientNum)) s->hudCaptured = captured;
}

void CG_ArchiveShellShock(int32_t localClientNum, MemFile* file) {
  CgShellShockState* s = CG_GetShellShockState(localClientNum);
  int32_t value = s ? s->fallbackStartTime : 0;
  // Four bytes go through the file even when the client has no state, which keeps the data after
  // them at the same place.
  file->byteFunc(file, 4, &value);
  if (s) s->fallbackStartTime = value;
}

// The crosshair step clears the HUD's scene capture of the shell shock.
void CG_UpdateCrosshair(int32_t localClientNum) { CG_SetShockHudCaptured(localClientNum, false); }
