// Camera shake: four shake slots per local client. A new shake takes a free
// slot or displaces the weakest one; every frame the view adds the single
// strongest active shake to its angles as one sine wave per angle. The slots
// and the wave's phase go into the level save; a level restart clears the
// slots.
#pragma once

#include <cstddef>
#include <cstdint>

struct ClientGameState;
struct MemFile;

struct CameraShake {
  int32_t startTime;  // client-game time (ms) the shake started
  float duration;     // ms
  float radius;       // distance at which it fades to nothing; <= 0: everywhere
  float origin[3];    // source (unused while entityNum names an entity)
  float strength;     // last evaluation: distance falloff x fade
  float fade;         // last evaluation: the time fade alone
  int16_t scale1, scale2, scale3;  // amplitude scales x 100
  int16_t freq1, freq2, freq3;     // frequency scales x 100
  int32_t entityNum;               // entity whose origin is the source; -1 none
  float fadeInTime;                // ms of linear fade-in (0: none)
  float fadeOutTime;               // ms of linear fade-out before the end
  int16_t exponent;                // exponent x 100 on the strength (shaped shakes)
  uint8_t simple;                  // 1: the fixed wave of CG_StartShakeCamera
  uint8_t pad;
};
static_assert(sizeof(CameraShake) == 60);
static_assert(offsetof(CameraShake, strength) == 24);
static_assert(offsetof(CameraShake, entityNum) == 44);
static_assert(offsetof(CameraShake, exponent) == 56);
static_assert(offsetof(CameraShake, simple) == 58);

inline constexpr int32_t CG_CAMERA_SHAKE_SLOTS = 4;
// The four slots and the phase, as one save block.
struct CameraShakeSet {
  CameraShake shakes[CG_CAMERA_SHAKE_SLOTS];
  float phase;
};
static_assert(sizeof(CameraShakeSet) == 244);

// The slots of a local client (null outside the local clients).
CameraShakeSet* CG_GetCameraShakeSet(int32_t localClientNum);

// A simple shake: full-length linear fade-out, one scale on all three angles.
void CG_StartShakeCamera(int32_t localClientNum, float scale, int32_t duration, const float* origin, float radius);
void CG_StartShakeCameraDefault(float scale, int32_t duration, const float* origin, float radius);
// A shaped shake; mode 1 uses the simple wave. The origin is kept only when
// no entity is given.
void CG_StartShakeCameraFull(int32_t localClientNum, int32_t duration, int32_t entityNum, const float* origin,
                             float radius, float scale1, float scale2, float scale3, float freq1, float freq2,
                             float freq3, int32_t fadeIn, int32_t fadeOut, float exponent, int32_t mode);
void CG_StartShakeCameraFullDefault(int32_t duration, int32_t entityNum, const float* origin, float radius,
                                    float scale1, float scale2, float scale3, float freq1, float freq2, float freq3,
                                    int32_t fadeIn, int32_t fadeOut, float exponent, int32_t mode);
// Puts the record into a free slot, else over the weakest strictly weaker
// one; otherwise the shake is dropped.
void CG_AddShakeCamera(int32_t localClientNum, const CameraShake* shake);
// Computes strength and fade for the client-game time and view origin;
// false when the shake is not acting now.
bool CG_EvaluateShakeCamera(int32_t localClientNum, const ClientGameState* cgs, CameraShake* shake);
// Amplitudes (pitch, yaw, roll; degrees) and frequencies of a slot's wave.
void CG_GetShakeCameraWave(const CameraShake* shake, float* amplitudes, float* frequencies);
// Adds the strongest acting shake to the view angles (once a frame).
void CG_ApplyCameraShake(int32_t localClientNum);
// The save block (244 bytes); a restore puts an entity number outside the
// entities back to -1 (its origin is used).
void CG_SaveShakeCamera(int32_t localClientNum, MemFile* file);
void CG_LoadShakeCamera(int32_t localClientNum, MemFile* file);
// Clears the slots; the phase stays.
void CG_ClearShakeCamera(int32_t localClientNum);
