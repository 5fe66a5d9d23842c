// Virtual voices: when every voice a loaded, non-looping sound could use is
// taken, a sound with enough priority and enough left to play carries on in
// one of the 64 virtual slots (78..141), silent and without a mixer voice
// but keeping time; once a real voice is free and the sound is still worth
// hearing it comes back at its current position. Main thread, under the
// sound lock (critical section 146) like the rest of the voice table.
//
// SND_MayStartVirtual, SND_MayVirtualizeVoice and SND_VirtualizeVoice are
// declared with the voice table (sound/frontend/snd_voice.h), whose
// allocation asks them.
#pragma once

#include <cstdint>

struct SndPlayRequest;

// "snd_virtualMinPri", "snd_virtualMinDur", "snd_virtualReviveVoices",
// "snd_virtualWaitToReviveTime", "snd_virtualMinTimeLeftToRevive".
void SND_RegisterVirtualVoiceDvars();

// The sound time when the slot's voice started or became virtual.
void SND_StampVoiceStart(int32_t slot);
uint32_t SND_GetVoiceStartStamp(int32_t slot);

// Once a frame: every virtual voice that waited long enough, has enough
// left, is not silenced by its own volume and is audible where it is gets
// a real voice, taking over its volume and pitch fades, its offset, its
// play handle and its subtitle queue.
void SND_ReviveVirtualVoices();

// The playing voice as a request (out is cleared first): its aliases and
// blend, entity, origin, volume and pitch, start delay (0 once it runs),
// timescale weight, master priority, slave amount and its play position
// as the start fraction.
void SND_BuildPlayRequestFromVoice(SndPlayRequest* out, int32_t slot);

// How many virtual slots are in use.
int32_t SND_CountVirtualVoices();
