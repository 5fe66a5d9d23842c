// The mute device: one point in the world (following an entity until it is
// removed) whose amount ducks the volume-mod groups of nearby voices to the
// levels of the "mute_device" submix and fades in the "mute_device" filter
// preset. Main thread.
#pragma once

#include <cstdint>

#include "sound/frontend/snd_volume.h"

struct SoundVoice;

inline constexpr int32_t SND_MAX_MUTE_DEVICES = 1;
// The entity of a device that no longer follows one.
inline constexpr uint16_t SND_MUTE_DEVICE_NO_ENTITY = 3999;

struct SndMuteDevice {
  uint16_t entityNum;
  float innerRadiusSq;
  float outerRadiusSq;
  float origin[3];
  SndFade amount;  // 0..1
};

struct SndMuteDevices {
  uint32_t count;
  SndMuteDevice devices[SND_MAX_MUTE_DEVICES];
};

// No device, and the mute levels read again from the "mute_device" submix
// (1.0 for a group it does not name).
void SND_InitMuteDevices();
// Ignored while a device exists. The radii come squared (they were whole
// numbers); the amount fades from 0 to 1 over ms.
void SND_AddMuteDevice(int32_t entityNum, float innerRadiusSq, float outerRadiusSq, int32_t ms);
// The device of that entity stops following it and fades to 0 over ms.
void SND_RemoveMuteDevice(int32_t entityNum, int32_t ms);
// Each frame: devices follow their entities, fades advance, settled ones go.
void SND_UpdateMuteDevices(int32_t ms);
// The voice's mute amount from the listener's and the voice's squared
// distances to each device.
void SND_UpdateVoiceMuteAmount(int32_t slot);
float SND_GetVoiceMuteAmount(int32_t slot);
// 1 - (1 - mute level of the voice's group) x amount; 1 without an amount.
float SND_GetMuteVolumeScale(const SoundVoice* voice);
// The contribution of one device at squared distance distSq.
float SND_MuteDeviceContribution(const SndMuteDevice& device, float distSq);

const SndMuteDevices* SND_GetMuteDevices();
float SND_GetMuteLevel(int32_t group);
