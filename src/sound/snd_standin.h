// Test controls of the sound system stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool SND_StandInIsStarted();
void SND_StandInSetRestorePending(bool pending);
void SND_StandInReset();

struct SoundAliasList;
// The alias lists whose subtitles were shown, oldest first.
std::vector<const SoundAliasList*> SND_StandInSubtitles();

// The recorder of every call the client side makes into sound (off until
// turned on).
#include "core/standin_recorder.h"
StandInRecorder& SND_StandInRecorder();
// Speed sounds queued and not yet played, oldest first.
struct SndSpeedSoundRequest {
  const SoundAliasList* list;
  float origin[3];
  float volume;
  float pitch;
};
std::vector<SndSpeedSoundRequest> SND_StandInSpeedSounds();
// Forgets what the client side left behind: the held notices and both sound
// queues.
void SND_StandInResetClientState();
// The frame's effect sounds, nearest first.
struct SoundAlias;
struct SndEffectSoundRequest {
  const SoundAlias* alias;
  int32_t entityNum;
  float origin[3];
  float distanceSq;
};
std::vector<SndEffectSoundRequest> SND_StandInEffectSounds();

// The voice ends: its completion notices go to the client game.
void SND_StandInEndVoice(int32_t voice);
// While a test's request hooks answer plays with handles no voice holds,
// the completion notices for those handles are held here until
// SND_StandInEndVoice (true: held).
bool SND_StandInHoldNotice(int32_t voice, int32_t owner, int32_t soundIndex, bool always, int32_t side);
bool SND_StandInHasHeldNotice(int32_t owner, int32_t soundIndex);
// The names SND_GetAudioZoneName answers (index order).
void SND_StandInSetAudioZoneNames(const std::vector<std::string>& names);
struct SoundContext;
// Sound contexts SND_FindSoundContext finds (a record whose first member is
// its name); forgotten with SND_StandInClearSoundContexts.
const SoundContext* SND_StandInAddSoundContext(const char* name, uint8_t priority);
void SND_StandInClearSoundContexts();

// The output: whether it is started, the periods its mix thread completed
// since it started, and the open device's format (false without a device).
struct ShimAudioFormat;
bool SND_StandInIsOutputRunning();
uint32_t SND_StandInGetMixPeriods();
bool SND_StandInGetOutputFormat(ShimAudioFormat* format);
