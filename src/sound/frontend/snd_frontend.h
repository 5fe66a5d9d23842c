// The sound front end's start and end, and the settings it reads: the
// front end of alias selection, volumes and voices is started by the sound
// start-up and left with nothing kept by its shutdown.
#pragma once

#include <cstdint>

// Registers the front end's settings, clears the voices, the play history,
// the fades, buses, overrides and ducking, and reads the DSP bus and
// volume-mod files (their errors end the start-up). Sound counts as started
// afterwards.
void SND_InitFrontEnd();
// Stops every voice and forgets everything SND_InitFrontEnd made.
void SND_ShutdownFrontEnd();
// Whether the front end runs (plays are refused otherwise).
bool SND_IsStarted();
// For tests that play without the engine's start-up: started with empty
// tables and the settings' defaults; SND_ShutdownFrontEnd ends it.
void SND_StartFrontEndForTest();

// The settings (their defaults when not registered).
bool SND_GetErrorOnMissing();       // "snd_errorOnMissing"
bool SND_GetHitsoundDisabled();     // "snd_hitsoundDisabled"
bool SND_GetInheritSecondary();     // "snd_inheritSecondaryPitchVol"
int32_t SND_GetLoopFadeTime();      // "snd_loopFadeTime"
int32_t SND_GetSlaveFadeSetting();  // "snd_slaveFadeTime"
float SND_GetPremixSetting();       // "snd_premixVolume"
float SND_GetVolumeSetting();       // "snd_volume"
// Whether "snd_premixVolume" or "snd_volume" changed since the last call.
bool SND_TakeVolumeSettingsChanged();
