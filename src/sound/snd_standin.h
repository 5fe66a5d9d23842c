// Test controls of the sound system stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

bool SND_StandInIsStarted();
void SND_StandInSetRestorePending(bool pending);
float SND_StandInGetLevelVolume();
void SND_StandInReset();
