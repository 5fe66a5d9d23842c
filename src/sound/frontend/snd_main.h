// The sound system's start and end, its settings, the sound frame the client
// shell runs once per main-loop pass, the keep-alive sweep of looping
// sounds, pause and resume, the stops the rest of the game asks for and the
// per-level reset. SND_Init, SND_Shutdown, SND_Update, SND_ResetLevel and
// SND_SetMenuActive are declared with the rest of the engine's interface in
// sound/snd_public.h. Main thread.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Start and end
// ---------------------------------------------------------------------------

// The driver side: the stream staging buffer, the reverb defaults, the
// output and its threads, the mixer parameter records of the real slots and
// the stream service thread. True once started (a second call only answers).
bool SND_InitDriver();
// Every slot stopped, the stream thread flushed, the output stopped.
void SND_ShutdownDriver();
// The program quits: every voice stops at once under the sound lock (when
// started), then the voice table is cleared.
void SND_StopAllOnQuit();
// The driver side is running (the front end plays only then).
bool SND_IsDriverStarted();
// SND_Shutdown is under way (no voice may move to another slot then).
bool SND_IsShuttingDown();
// SND_Init has run since the process started (the frame keeps the sound
// time from then on, also after a shutdown).
bool SND_HasBeenInitialised();
// 2 or 6: how many speakers the spatial fold feeds (6 once started).
int32_t SND_GetOutputChannels();

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

// The keep-alive sweep: a looping voice not requested again since the last
// sweep stops, unless its alias's loopMinTime has not passed since its
// start. Nothing while sound is not started or paused; `active` false after
// an active sweep only moves the sweep time.
void SND_UpdateLoopingSounds(bool active);
// The time of the last sweep: a request of a looping sound stamps its voice
// with it.
uint32_t SND_GetLoopFrameTime();

// ---------------------------------------------------------------------------
// Pause
// ---------------------------------------------------------------------------

// Every slot in use whose alias is pausable pauses (a playing real voice in
// the mixer too); a second pause does nothing.
void SND_PauseSounds();
// Every paused slot in use resumes.
void SND_ResumeSounds();
void SND_PauseVoice(int32_t slot);
void SND_UnpauseVoice(int32_t slot);
bool SND_IsPaused();
// Since when sounds are paused (0 when not).
uint32_t SND_GetPauseTime();

// ---------------------------------------------------------------------------
// Stops (each only while started)
// ---------------------------------------------------------------------------

// SND_StopSounds flags: 1 keeps the environment entries, 2 the music
// slots' voices, 4 the ambient slots' voices (both only in the streamed
// range), 8 every voice outside the streamed range.
inline constexpr int32_t SND_STOP_KEEP_ENVIRONMENT = 1;
inline constexpr int32_t SND_STOP_KEEP_MUSIC = 2;
inline constexpr int32_t SND_STOP_KEEP_AMBIENCE = 4;
inline constexpr int32_t SND_STOP_STREAMED_ONLY = 8;
// Every slot of the entity on that bus (-1: any bus).
void SND_StopSoundsOnEntBus(int32_t entityNum, int32_t bus);

// The voices the music and ambient slots play (-1: none), as the slot code
// of sound/frontend/snd_music.h keeps them: the stops keep these voices.
inline constexpr int32_t SND_MUSIC_SLOTS = 2;
inline constexpr int32_t SND_AMBIENT_SLOTS = 4;
void SND_SetMusicSlotVoice(int32_t musicSlot, int32_t voiceSlot);
void SND_SetAmbientSlotVoice(int32_t ambientSlot, int32_t voiceSlot);
bool SND_IsMusicVoice(int32_t voiceSlot);
bool SND_IsAmbientVoice(int32_t voiceSlot);
// A stopped voice is no longer named by any music slot.
void SND_ForgetMusicVoice(int32_t voiceSlot);

// ---------------------------------------------------------------------------
// Restore
// ---------------------------------------------------------------------------

// A saved sound state waits to be applied by the next unpaused frame (the
// save code sets it; SND_ClearPendingRestore drops it).
void SND_SetRestorePending(bool pending);
// How many saved states the frame applied since start-up.
uint32_t SND_GetRestoreCount();

// What the frame's restore asks of the layers above: the server thread's
// wait point and the render thread's update bracket, and whether local
// client 0 is in use and connected (the listener follows its view only
// then). Installed by the client shell; each may be null.
struct SndShellHooks {
  bool (*localClientActive)(int32_t localClientNum);
  void (*waitServer)();
  void (*pushRenderThreadUpdate)();
  void (*popRenderThreadUpdate)();
};
void SND_SetShellHooks(const SndShellHooks* hooks);
const SndShellHooks& SND_GetShellHooks();

// ---------------------------------------------------------------------------
// Settings read by the rest of the sound system
// ---------------------------------------------------------------------------

// Health-effect values of "soundtables/sp_defaults.csv" (defaults 5.0,
// 20.0, 1.0).
struct SndHealthFxParams {
  float deathsDoorHPCeil;
  float normalHPChunkSize;
  float deathsDoorHPChunkSize;
};
inline constexpr const char* SND_DEFAULTS_TABLE = "soundtables/sp_defaults.csv";
inline constexpr SndHealthFxParams SND_HEALTH_FX_DEFAULTS{5.0f, 20.0f, 1.0f};
// Reads the table through the string-table service; a missing table keeps
// the defaults.
void SND_LoadHealthFxParams();
struct StringTable;
// The values one table gives (the defaults for a null table): from the row
// after "healthfx_params" (any case) on, named rows set their value from
// the second column, empty first columns are skipped, any other name ends.
SndHealthFxParams SND_ReadHealthFxParams(const StringTable* table);
// deathsDoorHPCeil / 100, normalHPChunkSize, deathsDoorHPChunkSize.
SndHealthFxParams SND_GetHealthFxParams();
// False for a 3D voice of a client entity whose flags lack the sound-EQ
// bit; else "snd_enableEq".
bool SND_IsVoiceEqEnabled(int32_t slot);
// The byte handed to the output (its reverb return is muted while set).
bool SND_IsMenuActive();

// For tests that run the frame without the output and its threads: the
// front end as SND_StartFrontEndForTest starts it, and the sound state as
// a started driver leaves it. SND_Shutdown ends it.
void SND_StartForTest();
