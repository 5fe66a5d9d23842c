// Test controls of the sound system stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

bool SND_StandInIsStarted();
void SND_StandInSetRestorePending(bool pending);
float SND_StandInGetLevelVolume();
void SND_StandInReset();

// Alias lists SND_FindAliasList finds by name while a test keeps them (a
// record whose first member is its name); without any it finds none.
#include <vector>
struct SoundAliasList;
const SoundAliasList* SND_StandInAddAlias(const char* name);
void SND_StandInClearAliases();
// The alias lists whose subtitles were shown, oldest first.
std::vector<const SoundAliasList*> SND_StandInSubtitles();
