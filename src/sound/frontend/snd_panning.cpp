// Angle and vector panning of the front end.
#include "sound/frontend/snd_panning.h"

#include <cmath>

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr float TWO_PI = 2.0f * PI;

// The negated comparison also sends a NaN to 0, so a bad dot product or ratio ends as silence
// instead of spreading through the gains.
float clamp01(float v) {
  if (!(v >= 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

// One sector of the ring: from `start` over `width` radians, from speaker
// `first` to speaker `second`.
struct RingSector {
  float start;
  float width;
  int32_t first;
  int32_t second;
};
// Sorted by start and without gaps over the full turn, which the first-match search in
// SND_PanByAngle relies on. The boundaries are the angles in SPEAKER_ANGLES, so the two tables
// must change together.
constexpr RingSector RING[5] = {
    {0.0f, PI / 4.0f, SND_SPEAKER_CENTER, SND_SPEAKER_FRONT_RIGHT},
    {PI / 4.0f, PI / 2.0f, SND_SPEAKER_FRONT_RIGHT, SND_SPEAKER_SURROUND_RIGHT},
    {3.0f * PI / 4.0f, PI / 2.0f, SND_SPEAKER_SURROUND_RIGHT, SND_SPEAKER_SURROUND_LEFT},
    {5.0f * PI / 4.0f, PI / 2.0f, SND_SPEAKER_SURROUND_LEFT, SND_SPEAKER_FRONT_LEFT},
    {7.0f * PI / 4.0f, PI / 4.0f, SND_SPEAKER_FRONT_LEFT, SND_SPEAKER_CENTER},
};

const float SPEAKER_ANGLES[SND_SPEAKER_COUNT] = {7.0f * PI / 4.0f, PI / 4.0f, 0.0f, 0.0f, 5.0f * PI / 4.0f,
                                                 3.0f * PI / 4.0f};

// The panning's directions and axes, computed once in single precision.
struct PanTables {
  // Angles here grow counterclockwise, since x is forward and y is left: 45 is front left and 315
  // front right. Rows follow CORNERS.
  float quad[4][3];         // 45, 315, 135, 225 degrees
  // The quad angles turned by -45 for the left channel and +45 for the right, so a sound straight
  // ahead puts the left channel on front left alone and the right one on front right alone.
  float stereoLeft[4][3];   // 0, 270, 90, 180
  float stereoRight[4][3];  // 90, 0, 180, 270
};

void direction(float degrees, float* out) {
  const float a = degrees * (PI / 180.0f);
  out[0] = std::cos(a);
  out[1] = std::sin(a);
  out[2] = 0.0f;
}

const PanTables& tables() {
  // A local static is initialized once even when several threads make the first call, which keeps
  // the panning callable from any thread.
  static const PanTables t = [] {
    PanTables p{};
    const float quad[4] = {45.0f, 315.0f, 135.0f, 225.0f};
    const float left[4] = {0.0f, 270.0f, 90.0f, 180.0f};
    const float right[4] = {90.0f, 0.0f, 180.0f, 270.0f};
    for (int i = 0; i < 4; ++i) {
      direction(quad[i], p.quad[i]);
      direction(left[i], p.stereoLeft[i]);
      direction(right[i], p.stereoRight[i]);
    }
    return p;
  }();
  return t;
}

// The four corner speakers of a set, in the order of the direction tables.
constexpr int32_t CORNERS[4] = {SND_SPEAKER_FRONT_LEFT, SND_SPEAKER_FRONT_RIGHT, SND_SPEAKER_SURROUND_LEFT,
                                SND_SPEAKER_SURROUND_RIGHT};

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The direction the gains are computed from: (p0, p1, -p2), unit length.
void panDirection(const float* p, float* d) {
  d[0] = p[0];
  d[1] = p[1];
  d[2] = -p[2];
  float len = std::sqrt(dot(d, d));
  // A zero vector is divided by 1 instead of 0; its components stay 0 and panSet then gives every
  // corner 0.
  if (!(len > 0.0f)) len = 1.0f;
  for (int i = 0; i < 3; ++i) d[i] /= len;
}

// One set of six gains from four speaker directions with floor factor k.
void panSet(const float* d, const float (*dirs)[3], float k, float factor, float* set) {
  constexpr float UP[3] = {0.0f, 0.0f, 1.0f};
  constexpr float SIDE[3] = {0.0f, -1.0f, 0.0f};
  const float a = std::fmax(0.0f, dot(d, UP) * k);
  const float b = std::fmax(0.0f, dot(d, SIDE) * k);
  for (int i = 0; i < 4; ++i) {
    float g = clamp01(dot(d, dirs[i]));
    g = clamp01(std::fmax(g, a));
    g = clamp01(std::fmax(g, b));
    set[CORNERS[i]] = g * factor;
  }
  set[SND_SPEAKER_CENTER] = 0.0f;
  set[SND_SPEAKER_LFE] = 0.0f;
}

float silentAsZero(float f) { return f < SND_PAN_SILENT_FACTOR ? 0.0f : f; }

float wrapDegrees(float a) {
  while (a < 0.0f) a += 360.0f;
  while (a >= 360.0f) a -= 360.0f;
  return a;
}

}  // namespace

void SND_PanByAngle(float theta, float gain, float* gains) {
  // fmod keeps the sign of theta, so one added turn is enough for a negative angle. An infinite
  // theta gives NaN and is panned straight ahead.
  float t = std::fmod(theta, TWO_PI);
  if (!(t == t)) t = 0.0f;
  if (t < 0.0f) t += TWO_PI;
  // A tiny negative angle plus a turn can round to exactly TWO_PI, which is the same direction as
  // 0.
  if (t >= TWO_PI) t = 0.0f;
  // The last sector is the fallback for an angle so close to a full turn that rounding in start +
  // width leaves no match.
  const RingSector* sector = &RING[4];
  for (const RingSector& s : RING) {
    if (t < s.start + s.width) {
      sector = &s;
      break;
    }
  }
  // At theta = pi/2 the second sector gives x = (pi/2 - pi/4) / (pi/2) = 0.5, so front right and
  // surround right each get 0.707 of the gain.
  float x = (t - sector->start) / sector->width;
  x = clamp01(x);
  gains[sector->first] += clamp01(std::cos(x * PI / 2.0f) * gain);
  gains[sector->second] += clamp01(std::sin(x * PI / 2.0f) * gain);
}

float SND_StereoSpread(float angleDegrees, float nearDist, float farDist, float d) {
  float t;
  // Nearly equal distances would divide by almost 0, so the spread becomes a step: full below
  // nearDist, none from there on.
  if (std::fabs(nearDist - farDist) < 0.01f) {
    t = nearDist > d ? 1.0f : 0.0f;
  } else {
    const float lo = nearDist < farDist ? nearDist : farDist;
    const float hi = nearDist < farDist ? farDist : nearDist;
    float c = d < lo ? lo : (d > hi ? hi : d);
    t = clamp01((c - lo) / (hi - lo));
    // For 90 degrees, near 100, far 300 and d 150, t is 0.25 and flips to 0.75, giving about 0.589
    // radians.
    if (farDist > nearDist) t = 1.0f - t;
  }
  return angleDegrees * (PI / 180.0f) * t * 0.5f;
}

void SND_ApplyCenterAndLfe(float* gains, float lfe, float center) {
  float low = gains[SND_SPEAKER_LFE];
  for (int32_t i : CORNERS) {
    float& g = gains[i];
    // Taken before the corner gives up its centre share: a corner of 0.8 with center 0.25 feeds
    // 0.8 to the low channel, adds 0.2 to the centre and keeps 0.6.
    low = std::fmax(low, g);
    gains[SND_SPEAKER_CENTER] = clamp01(gains[SND_SPEAKER_CENTER] + center * g);
    g *= 1.0f - center;
  }
  gains[SND_SPEAKER_LFE] = low * lfe;
}

const float* SND_GetSpeakerAngles() { return SPEAKER_ANGLES; }

void SND_PanVector(const float* p, float* gains, float gain) {
  float d[3];
  panDirection(p, d);
  panSet(d, tables().quad, SND_PAN_MINUS_3DB, gain, gains);
}

void SND_PanVectorStereo(const float* p, float* gains, float gain) {
  float d[3];
  panDirection(p, d);
  const float factor = gain * SND_PAN_MINUS_3DB;
  panSet(d, tables().stereoLeft, SND_PAN_MINUS_9DB, factor, gains);
  panSet(d, tables().stereoRight, SND_PAN_MINUS_9DB, factor, gains + SND_SPEAKER_COUNT);
}

void SND_PanVectorSpread(const float* p, float* gains, float spreadDegrees, float gain) {
  // Past 180 degrees (w below -135) the floor and gain formulas leave their
  // range: the widest spread they cover stands in.
  if (!(spreadDegrees <= 180.0f)) spreadDegrees = spreadDegrees == spreadDegrees ? 180.0f : 45.0f;
  // w is how far the left channel's directions turn, and the right channel's turn by -w. A spread
  // of 45 gives w = 0, the tables of SND_PanVectorStereo; a spread of 0 gives w = 45, where both
  // channels fall on the quad directions.
  float w = 45.0f - spreadDegrees;
  float x;
  if (w > 45.0f) {
    w = 45.0f;
    x = 1.0f;
  } else if (w > 0.0f) {
    x = w / 45.0f;
  } else if (w < -90.0f) {
    x = 1.0f - (w + 135.0f) / 45.0f;
  } else {
    x = 0.0f;
  }
  // x blends the floor from -9 dB at 0 to -6 dB at 1; the 0.05 turns decibels into an amplitude
  // exponent.
  const float k = silentAsZero(std::pow(10.0f, (-6.0f * x - 9.0f * (1.0f - x)) * 0.05f));
  const float factor = silentAsZero(gain * SND_PAN_MINUS_3DB * std::pow(10.0f, -3.0f * x * 0.05f));
  constexpr float A[4] = {0.0f, 270.0f, 90.0f, 180.0f};
  constexpr float B[4] = {90.0f, 0.0f, 180.0f, 270.0f};
  float left[4][3];
  float right[4][3];
  for (int i = 0; i < 4; ++i) {
    // With w between -135 and 45 these angles lie between -135 and 405, so wrapping takes one step
    // at most.
    direction(wrapDegrees(w + A[i]), left[i]);
    direction(wrapDegrees(B[i] - w), right[i]);
  }
  float d[3];
  panDirection(p, d);
  panSet(d, left, k, factor, gains);
  panSet(d, right, k, factor, gains + SND_SPEAKER_COUNT);
}
