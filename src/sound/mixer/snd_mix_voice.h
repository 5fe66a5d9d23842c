// The mixer voices the front end's voices start and stop (main thread).
#pragma once

#include <cstdint>

struct SndStartParams;

// Starts the mixer voice of front-end voice `slot` from its start
// parameters at startTimeMs into the sound: the play handle (the slot's
// own) or -1 when no mixer voice could be started.
int32_t SND_StartMixVoice(const SndStartParams* params, int32_t slot, uint32_t startTimeMs);
// Stops it: with a fade unless immediate.
void SND_StopMixVoice(int32_t slot, bool immediate);
// Whether the slot's mixer voice has ended (its source ran out or failed).
bool SND_IsMixVoiceFinished(int32_t slot);
