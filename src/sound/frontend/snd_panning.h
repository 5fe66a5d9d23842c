// The front end's panning: the angle-based pan over the ring of five
// speakers, the stereo spread by distance, the centre and low-frequency
// split, and the vector panning of one source channel or a stereo pair.
//
// A gain set is 6 floats in speaker order (front left, front right, centre,
// low frequency, surround left, surround right); a stereo voice has two
// sets, the left (or only) source channel's first. Pure functions: any
// thread may call them.
#pragma once

#include <cstdint>

inline constexpr int32_t SND_SPEAKER_COUNT = 6;
inline constexpr int32_t SND_SPEAKER_FRONT_LEFT = 0;
inline constexpr int32_t SND_SPEAKER_FRONT_RIGHT = 1;
inline constexpr int32_t SND_SPEAKER_CENTER = 2;
inline constexpr int32_t SND_SPEAKER_LFE = 3;
inline constexpr int32_t SND_SPEAKER_SURROUND_LEFT = 4;
inline constexpr int32_t SND_SPEAKER_SURROUND_RIGHT = 5;
// Two source channels' sets.
inline constexpr int32_t SND_GAIN_SET_SIZE = 2 * SND_SPEAKER_COUNT;

// The -3 dB and -9 dB factors of the vector panning, and the level below
// which a factor counts as silence (about -96.3 dB).
inline constexpr float SND_PAN_MINUS_3DB = 0.70794576f;
inline constexpr float SND_PAN_MINUS_9DB = 0.3548134f;
inline constexpr float SND_PAN_SILENT_FACTOR = 1.52879e-05f;

// Adds the gain panned at theta (radians, growing clockwise from straight
// ahead, any value) to the two ring speakers around it: the first gets
// cos(t * pi / 2) * gain, the second sin(t * pi / 2) * gain, each clamped
// to 0..1 before it is added.
void SND_PanByAngle(float theta, float gain, float* gains);
// Half the spread angle in radians of a stereo voice at distance d: the
// full angle (degrees) near, none far, linear between near and far.
float SND_StereoSpread(float angleDegrees, float nearDist, float farDist, float d);
// Moves `center` of the four corner speakers' gains into the centre and
// makes the low channel the loudest corner (or its own gain) times `lfe`.
void SND_ApplyCenterAndLfe(float* gains, float lfe, float center);
// The speaker angles in speaker order (radians): 7pi/4, pi/4, 0, 0, 5pi/4,
// 3pi/4.
const float* SND_GetSpeakerAngles();

// The vector panning. p is the direction to the sound in the listener's
// frame (forward, left, up); a zero vector counts as straight ahead's
// length. Centre and low-frequency entries are written as 0.
// One set (6 floats).
void SND_PanVector(const float* p, float* gains, float gain);
// Two sets (12 floats) for a stereo pair at the standard 45-degree spread.
void SND_PanVectorStereo(const float* p, float* gains, float gain);
// Two sets for any other spread (degrees). Spreads above 180 degrees are
// taken as 180, the widest the formula covers.
void SND_PanVectorSpread(const float* p, float* gains, float spreadDegrees, float gain);
