// The test queries of the output that the tests of the stand-in era read.
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"

bool SND_StandInIsOutputRunning() { return SND_IsOutputRunning(); }
uint32_t SND_StandInGetMixPeriods() { return SND_GetMixPeriodCount(); }
bool SND_StandInGetOutputFormat(ShimAudioFormat* format) { return SND_GetOutputDeviceFormat(format); }
