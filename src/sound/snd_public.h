// Sound: the whole interface the rest of the engine uses. Alias lists and
// their selection, volumes, buses, voices, the start-up and the frame are
// the front end's (sound/frontend/); the mixer (sound/mixer/) and the
// output with its mix thread (sound/output/) play; the client-game
// commands that are not built yet are stand-ins (snd_standin.cpp,
// snd_client_standin.cpp, snd_output_standin.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_frontend.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_queue.h"
#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_voice.h"
#include "sound/frontend/snd_volume.h"

struct GraphFloat;

// The stored graph "SND-db" that shapes the shaped fades: 32 knots at
// x = i / 31 with y = x^3, scale 1.
const GraphFloat* SND_GetDbGraph();

// Voices the mixer plays.
inline constexpr int32_t SND_MAX_VOICES = 142;
// SND_StopSounds flag: keep voices outside the streamed range.
inline constexpr int32_t SND_KEEP_NON_STREAMED = SND_STOP_STREAMED_ONLY;

// Registers every sound setting, clears the sound state, reads the DSP bus,
// volume-mod and health tables (a missing bus or volume-mod file ends the
// start-up) and starts the driver: the output opens the default audio
// device and starts the mix, decode and stream threads.
void SND_Init();
// Stops every voice, the driver and its threads, and clears the whole sound
// state (nothing of the driver when it is not started). SND_Init starts it
// again.
void SND_Shutdown();
// The output alone: the device and the sound threads (SND_Init and
// SND_Shutdown run them; each does nothing a second time).
void SND_StartOutput();
void SND_StopOutput();
// Points the sound output at its static buffer.
void SND_InitOutputBuffers();
// Drops sound state waiting to be restored.
void SND_ClearPendingRestore();
// True while sound state loaded from a save game waits to be applied.
bool SND_IsRestorePending();
// Resets the 28 stream requests and closes the 14 stream files.
void SND_StreamCloseFiles();
// What positional culling reads of a list's first alias: its flag word
// (SND_FLAG_*: a looping alias may stand as a positional emitter, the
// minimum distance culls with SND_FLAG_DIST_MIN_CULL, a 2D alias is heard
// at any distance) and its minimum and maximum distances.
struct SoundAliasDistances {
  uint32_t flags;
  float minDistance;
  float maxDistance;
};
// False for a null or unknown list.
bool SND_GetFirstAliasDistances(const SoundAliasList* list, SoundAliasDistances* out);
// The update after voices of unloading transient sounds were stopped.
void SND_AfterVoicesStopped();
// Shows the subtitle of a list's sound just played (a stand-in: recorded).
void SND_ShowSubtitle(const SoundAliasList* list);

// ---------------------------------------------------------------------------
// What the client shell and the client game use of sound beside the front
// end. Until the mixer exists a recording stand-in (snd_client_standin.cpp);
// the settings that have stated rules (listener zoom and focus, whizby
// bands, reverb slots, the speed-sound queue) keep their values.
// ---------------------------------------------------------------------------

struct SoundAlias;
struct SoundContext;
struct SoundSubmix;
struct SndContext;

inline constexpr int32_t SND_NO_VOICE = SND_NO_HANDLE;
inline constexpr int32_t SND_ENTITY_WORLD = SND_ID_WORLD;
inline constexpr int32_t SND_ENTITY_NONE = SND_ID_NONE;
inline constexpr int32_t SND_BUS_COUNT = SND_MAX_DSP_BUSES;
inline constexpr int32_t SND_REVERB_SLOTS = 4;
inline constexpr int32_t SND_SPEED_SOUND_QUEUE = 32;
inline constexpr int32_t SND_WHIZBY_BANDS = 3;
inline constexpr int32_t SND_AUDIO_ZONE_COUNT = 256;
inline constexpr int32_t SND_AUDIO_ZONE_NONE = 256;

// The output's eight speaker directions, (cos a, sin a, 0) for 0, 270, 90,
// 180, 90, 0, 180 and 270 degrees, and the four-speaker mixer's directions
// for 45, 315, 135 and 225 degrees; both filled at start-up.
extern float SND_SpeakerDirections[8][3];
extern float SND_QuadSpeakerDirections[4][3];

// What sound asks of the client game; installed by it (each may be null:
// no answer, nothing shown, nothing played).
struct TraceResult;
struct SndClientGameHooks {
  const SoundContext* (*getSoundContextAtPoint)(int32_t localClientNum, const float* point);
  bool (*isSoundTableSectionName)(const char* name);
  // A voice's completion notice ("sl") for the owner's sound index, with
  // the notice's always flag and side.
  void (*voiceNotice)(int32_t owner, int32_t soundIndex, bool always, int32_t side);
  // The other two releases of a voice's subtitle queue: the alias's
  // subtitle shown for msec (nothing for 0), and the entity notification
  // with the time (the entity number in bits 16 to 31 of the value; only a
  // turret reacts). The notification answers the value it was given.
  void (*showSubtitle)(int32_t msec, const SoundAlias* alias);
  int32_t (*entityNotice)(int32_t msec, uint32_t packedEntity);
  // The occlusion's point trace through the world and the client entities.
  void (*pointTrace)(TraceResult* results, const float* start, const float* end, int32_t skipEntity,
                     uint32_t contentMask);
  // Movement sounds: a mantle type's sound and its delay in seconds (null
  // and 0 outside types 0 to 14), the scaled play (-1: nothing played), the
  // fade of an entity's sound, whether an entity is the local player and
  // whether it moves in boost mode, and an entity's origin and axis rows.
  const SoundAliasList* (*mantleSoundAlias)(int32_t mantleType);
  float (*mantleSoundDelay)(int32_t mantleType);
  int32_t (*playSoundAliasByNameScaled)(int32_t localClientNum, int32_t entityNum, const float* origin,
                                        const SoundAliasList* list, float volume, float pitch);
  void (*stopSoundAliasOnEntity)(int32_t localClientNum, int32_t entityNum, const SoundAliasList* list,
                                 int32_t fadeMsec);
  bool (*isLocalPlayerEntity)(int32_t entityNum);
  bool (*isEntityBoostMode)(int32_t localClientNum, int32_t entityNum);
  void (*entityOriginAndAxis)(int32_t localClientNum, int32_t entityNum, float* origin, float (*axis)[3]);
  // The listener: the view of the local client (origin, axis rows forward,
  // left, up, and velocity); false while it has no view to hear from.
  bool (*listenerView)(int32_t localClientNum, float* origin, float (*axis)[3], float* velocity);
  // Where occlusion traces start: the predicted player's origin plus view
  // height; false without a player.
  bool (*occlusionStart)(int32_t localClientNum, float* out);
  // The client entity's type byte, -1 for an entity not in use.
  int32_t (*entityType)(int32_t localClientNum, int32_t entityNum);
  // Whether the occlusion trace from start to end hits: the point trace
  // (pointTrace) for masks with bit 0x800, else the world and the client
  // entities other than skipEntity.
  bool (*occlusionBlocked)(int32_t localClientNum, const float* start, const float* end, int32_t skipEntity,
                           uint32_t contentMask, bool pointTrace);
  // The "soundsubmix" and "sndcontext" assets of a name (null for none or
  // a default).
  const SoundSubmix* (*findSubmix)(const char* name);
  const SndContext* (*findContext)(const char* name);
};
void SND_SetClientGameHooks(const SndClientGameHooks* hooks);
const SndClientGameHooks& SND_GetClientGameHooks();
// The sound context the client game names for a point (null without one).
const SoundContext* SND_GetSoundContextAtPoint(int32_t localClientNum, const float* point);
// Whether a sound-table line names a section, as the client game says.
bool SND_IsSoundTableSectionName(const char* name);

// The name of an alias ("" for null).
const char* SND_GetAliasName(const SoundAlias* alias);
// The name of audio zone index (0 to SND_AUDIO_ZONE_COUNT - 1; "" for an
// unused entry or an index outside the table).
const char* SND_GetAudioZoneName(int32_t index);
// The loaded sound context of that name (null: none) and its priority.
const SoundContext* SND_FindSoundContext(const char* name);
uint8_t SND_GetSoundContextPriority(const SoundContext* context);

// ---- cinematic audio tracks (up to four, by the player's track number) ----
// No tracks, not paused, enabled; the next open sets the rate.
void SND_CinematicAudioReset();
// Every track closed and the cinematic audio silent until the next reset.
void SND_CinematicAudioClear();
// The next track: 1 or 2 channels of 16-bit samples; the first open's rate
// is the rate of all. False when four are open or the format is not one.
bool SND_CinematicAudioOpen(int32_t trackNumber, int32_t rate, int32_t channels);
// Offers size bytes of interleaved samples: taken whole when the track has
// room, and then `third` comes back; otherwise the `third` of the buffer
// taken last. `last` is kept whatever happens. An unknown track gives back
// `third`.
uint64_t SND_CinematicAudioSubmit(int32_t trackNumber, const void* buffer, uint64_t size, uint64_t third,
                                  uint64_t last);
// count gains (at most 12: the first channel to the six speakers, then the
// second) for the track.
void SND_CinematicAudioSetGains(int32_t trackNumber, const float* gains, int32_t count);
void SND_CinematicAudioPause(bool paused);
int32_t SND_CinematicAudioTrackCount();
struct SndCinematicTrackInfo {
  uint32_t channels;
  uint32_t submissions;  // buffers offered since the track opened
  uint32_t rate;         // the tracks' rate
  float gains[12];
};
// What the open track of that number holds; false when none is open.
bool SND_CinematicAudioGetTrack(int32_t trackNumber, SndCinematicTrackInfo* out);
// The output's channel count (6 for surround; 2 here).
int32_t SND_GetOutputChannelCount();

// ---- entities and voices ----
void SND_StopVoicesOfEntity(int32_t entityNum);
// SND_GetSoundLength of a play handle.
bool SND_GetLengthMs(int32_t voice, int32_t* outMs);
void SND_NotifyWhenVoiceEnds(int32_t voice, int32_t owner, int32_t flags, int32_t soundIndex);
bool SND_HasVoiceNotify(int32_t owner, int32_t soundIndex);
void SND_StopSoundsOnEnt(int32_t entityNum, const char* aliasName);
void SND_StopSoundsOnEntByIndex(int32_t entityNum, int32_t soundIndex);
void SND_StopAllSoundsOnEnt(int32_t entityNum);
// The frame's effect sounds: SND_AddPendingSound; the sound frame plays
// them and starts the list anew.
inline constexpr int32_t SND_MAX_EFFECT_SOUNDS = SND_PENDING_SOUNDS;
void SND_AddEffectSound(const SoundAlias* alias, int32_t entityNum, const float* origin);
// Queues a speed-scaled sound (SND_QueueSoundAtOrigin); a full queue drops
// it.
void SND_QueueSpeedSound(const SoundAliasList* list, const float* origin, float volume, float pitch);

// ---- mixing ----
void SND_SetTraceMask(int32_t channel, uint32_t mask);
void SND_SetEqFilter(const char* busName, int32_t slot, int32_t type, float gain, float frequency, float q);
void SND_DisableEqSlotAllBuses(int32_t slot);
void SND_DisableEqSlot(const char* busName, int32_t slot);
void SND_SetOcclusionFilter(int32_t bus, float frequency, int32_t type, float gain, float q);
void SND_DisableOcclusion(int32_t bus);
// The EQ-lerp weight and pain vision (sound/mixer/snd_bus_filter.h).
void SND_SetEqLerp(float weight);
void SND_PainVisionEqOn();
void SND_PainVisionEqOff();
// Focus and zoom by local client (sound/frontend/snd_focus_zoom.h).
struct SndListenerLens {
  float zoom;        // 0.01 .. 100
  float focusInner;  // radians, 0 .. pi
  float focusOuter;
  float focusLevel;  // 0 .. 1
};
void SND_EnableZoom(int32_t client, float zoom, int32_t ms);
void SND_DisableZoom(int32_t client, int32_t ms);
void SND_EnableFocus(int32_t client, float innerDegrees, float outerDegrees, float level, int32_t ms);
void SND_DisableFocus(int32_t client, int32_t ms);
SndListenerLens SND_GetListenerLens(int32_t client);
// Submixes by canonical name string (sound/frontend/snd_submix.h).
void SND_AddSubmix(uint32_t name, int32_t fadeMs, float scale, int32_t pairCount, const int32_t* groups,
                   const float* levels);
void SND_ClearSubmix(uint32_t name, int32_t fadeMs);
void SND_ClearAllSubmixes(int32_t fadeMs);
void SND_BlendSubmix(uint32_t name, float blend, int32_t ms);
void SND_SetSubmixSticky(uint32_t name, bool sticky);
// Contexts (sound/frontend/snd_context.h) and the mute device
// (sound/frontend/snd_mute_device.h; the radii squared).
void SND_EnableContext(const char* name);
void SND_DisableContext();
void SND_AddMuteDevice(int32_t entityNum, float innerRadiusSq, float outerRadiusSq, int32_t ms);
void SND_RemoveMuteDevice(int32_t entityNum, int32_t ms);
void SND_PlayMusic(int32_t localClientNum, const SoundAlias* alias, float level, int32_t fadeMs, int32_t flag,
                   int32_t track);

// ---- whizby bands ----
struct SndWhizbySettings {
  float radii[SND_WHIZBY_BANDS];
  float spreads[SND_WHIZBY_BANDS];
  float probabilities[SND_WHIZBY_BANDS];  // running sums, each at least 0
  float offset;                           // at least 0
  int32_t counts[SND_WHIZBY_BANDS];
};
void SND_SetWhizbyRadii(float a, float b, float c);
void SND_SetWhizbyOffset(float offset);
// The whiz-by parameter set (sound/frontend/snd_whizby.h) as the client
// game's placement reads it: the band values are the spreads, the running
// kind weights the probabilities, the table sizes the counts.
SndWhizbySettings SND_GetWhizbySettings();

// ---- per map and per frame ----
void SND_ResetLevel(bool restart);
// The per-client update and the frame's update (critical section 146).
void SND_UpdateClient(int32_t localClientNum);
void SND_Update();
void SND_SetMenuActive(bool active);
void SND_ResetListener(int32_t localClientNum);

// ---- what the vehicle code reads of a loaded alias ----
inline constexpr int32_t SND_ALIAS_RECORD_SIZE = sizeof(SoundAlias);
// The alias's volume range (volMin, volMax); false (levels 0) for a null
// alias.
bool SND_GetAliasLevels(const SoundAlias* alias, float* outFirst, float* outSecond);
// Whether the vehicle code scales the alias's volume by the vehicle's
// fade-in: a looping alias.
bool SND_AliasUsesVehicleFade(const SoundAlias* alias);

// "snd_cinematicVolumeScale": the cinematic streams' volume scale
// (default 0.85, 0 to 3), registered by SND_Init.
float SND_GetCinematicVolumeScale();

// ---------------------------------------------------------------------------
// What the game's builtins use of sound: alias lists from the loaded zones,
// the mixer's names by index, the cinematic sound queue, the slave fade and
// the doppler preset.
// ---------------------------------------------------------------------------

struct DopplerPreset;

// Sounds waiting for a frame of the playing cinematic: 16 slots; a request
// is dropped (false) when all are taken or the list is null.
inline constexpr int32_t SND_CINEMATIC_SOUND_SLOTS = 16;
struct SndCinematicSound {
  int32_t frame;
  int32_t entityNum;
  const SoundAliasList* list;
  int32_t startOffsetMs;
  int32_t flag;
};
bool SND_QueueCinematicSound(int32_t frame, int32_t entityNum, const SoundAliasList* list, int32_t startOffsetMs,
                             int32_t flag);
// The cinematic reached `frame`: every queued sound of that frame or an
// earlier one starts (its slot freed); the count started.
int32_t SND_StartCinematicSounds(int32_t frame);
// The queued requests in slot order, and dropping them all (a cinematic
// that stops).
std::vector<SndCinematicSound> SND_GetQueuedCinematicSounds();
void SND_ClearCinematicSounds();

// "snd_slaveFadeTime" (ms, integer, default 100, 0..5000): the ducking's
// slave fade time at start-up; SND_SetSlaveFadeTime clamps to these limits.
inline constexpr int32_t SND_SLAVE_FADE_DEFAULT_MS = 100;
inline constexpr int32_t SND_SLAVE_FADE_MAX_MS = 5000;

// The current doppler preset (null: none) the doppler builtins read.
void SND_SetDopplerPreset(const DopplerPreset* preset);
const DopplerPreset* SND_GetDopplerPreset();

// ---------------------------------------------------------------------------
// What the game's sound builtins read and write of loaded aliases, and the
// two ambient slots the sound system keeps beside their configstrings.
// ---------------------------------------------------------------------------

// The first alias of a list (null for a null or empty list). Loaded alias
// records are the zone's memory; the game's field builtin writes into them.
SoundAlias* SND_GetFirstAliasOfList(const SoundAliasList* list);
// Where the members of the alias record lie, for the game's field builtin,
// which reads and writes them by kind.
namespace snd_alias {
inline constexpr int32_t NAME = offsetof(SoundAlias, aliasName), SUBTITLE = offsetof(SoundAlias, subtitle),
                         SECONDARY_NAME = offsetof(SoundAlias, secondaryAliasName),
                         CHAIN_NAME = offsetof(SoundAlias, chainAliasName), SOUND_FILE = offsetof(SoundAlias, soundFile),
                         SQUELCH_NAME = offsetof(SoundAlias, squelchName), POLY = offsetof(SoundAlias, poly),
                         DSP_BUS = offsetof(SoundAlias, dspBusIndex), PRIORITY = offsetof(SoundAlias, priority),
                         VOL_MIN = offsetof(SoundAlias, volMin), VOL_MAX = offsetof(SoundAlias, volMax),
                         VOL_MOD = offsetof(SoundAlias, volModIndex), PITCH_MIN = offsetof(SoundAlias, pitchMin),
                         PITCH_MAX = offsetof(SoundAlias, pitchMax), DIST_MIN = offsetof(SoundAlias, distMin),
                         DIST_MAX = offsetof(SoundAlias, distMax), VELOCITY_MIN = offsetof(SoundAlias, velocityMin),
                         FLAGS = offsetof(SoundAlias, flags), MASTER_PRIORITY = offsetof(SoundAlias, masterPriority),
                         MASTER_PERCENT = offsetof(SoundAlias, masterPercentage),
                         SLAVE_PERCENT = offsetof(SoundAlias, slavePercentage),
                         PLAYBACK_PERCENT = offsetof(SoundAlias, playbackPercentage),
                         PROBABILITY = offsetof(SoundAlias, probability), CONTEXT = offsetof(SoundAlias, context),
                         SEQUENCE = offsetof(SoundAlias, sequence), LFE_PERCENT = offsetof(SoundAlias, lfePercentage),
                         CENTER_PERCENT = offsetof(SoundAlias, centerPercentage),
                         START_DELAY = offsetof(SoundAlias, startDelay), SPEAKER_MAP = offsetof(SoundAlias, speakerMap),
                         REVERB_OVERRIDE = offsetof(SoundAlias, reverbOverride),
                         FOCUS_PERCENT = offsetof(SoundAlias, focusPercentage),
                         SMARTPAN_2D = offsetof(SoundAlias, smartpanDistance2d),
                         SMARTPAN_3D = offsetof(SoundAlias, smartpanDistance3d),
                         SMARTPAN_ATTENUATION_3D = offsetof(SoundAlias, smartpanAttenuation3d),
                         STEREO_3D_ANGLE = offsetof(SoundAlias, stereo3dAngle),
                         STEREO_3D_START = offsetof(SoundAlias, stereo3dStart),
                         STEREO_3D_END = offsetof(SoundAlias, stereo3dEnd);
inline constexpr uint32_t FLAG_LOOPING = SND_FLAG_LOOPING, FLAG_FULL_DRY = SND_FLAG_FULL_DRY,
                          FLAG_RANDOM_START = SND_FLAG_RANDOM_START, FLAG_2D = SND_FLAG_2D;
}  // namespace snd_alias
// The texts of an alias's members ("" for a null alias or member; an offset
// that is not a text member's: "").
const char* SND_GetAliasText(const SoundAlias* alias, int32_t offset);
// The name of the alias's context ("" without one).
const char* SND_GetAliasContextName(const SoundAlias* alias);
// Whether the alias has a speaker map, and its name ("" without a name).
bool SND_GetAliasSpeakerMapName(const SoundAlias* alias, const char** name);
// The length of the alias's sound in seconds: a stream's milliseconds, or
// frames / rate of a loaded or primed sound; 0 with no file, a file not
// loaded, or a rate of 0.
float SND_GetAliasLengthSeconds(const SoundAlias* alias);

// Ambient slots: the two state strings of sound/frontend/snd_env.h, info
// texts of at most SND_AMBIENT_TEXT_SIZE - 1 bytes (longer ones are cut),
// each with a change number that every store changes. Stores come from the
// server thread, reads from the client's frame.
inline constexpr int32_t SND_AMBIENT_SLOT_COUNT = 2;
inline constexpr int32_t SND_AMBIENT_TEXT_SIZE = 1016;
// False (nothing stored) for a slot outside 0..1.
bool SND_SetAmbientSlot(int32_t slot, const char* text);
// The slot's text copied into out (size bytes; "" outside 0..1).
void SND_GetAmbientSlot(int32_t slot, char* out, int32_t size);
int32_t SND_GetAmbientSlotChange(int32_t slot);
// Empties both slots (a new game).
void SND_ClearAmbientSlots();
