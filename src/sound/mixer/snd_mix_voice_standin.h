// Test controls of the mixer voices (sound/voice/snd_mix_voices.cpp): the
// log of the starts and stops they received, a forced end of a voice and
// forced start failures. Only tests include this header.
#pragma once

#include <cstdint>
#include <vector>

struct SoundAlias;

struct SndMixVoiceStart {
  int32_t slot;
  const SoundAlias* alias;
  float volume;
  float pitch;
  uint32_t startTimeMs;
};
struct SndMixVoiceStop {
  int32_t slot;
  bool immediate;
};
// Oldest first.
std::vector<SndMixVoiceStart> SND_StandInMixVoiceStarts();
std::vector<SndMixVoiceStop> SND_StandInMixVoiceStops();
// The slot's mixer voice reports the end of its sound (a start clears it).
void SND_StandInSetMixVoiceFinished(int32_t slot, bool finished);
// Starts fail (-1) while set.
void SND_StandInSetMixVoiceStartFails(bool fail);
void SND_StandInClearMixVoices();
