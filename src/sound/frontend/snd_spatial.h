// The per-frame voice update: the start of the mixer voice after the start
// delay, the end of the sound, the entity the sound follows, distance
// falloff, smart-pan and focus, panning over the speakers, dry and reverb
// levels, doppler pitch, occlusion traces, and the parameters published to
// the mixer. Main thread, inside the sound frame; the mix side only takes
// published parameter copies (SND_TakeMixVoiceParams), lock-free.
#pragma once

#include <cstdint>

#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_voice.h"
#include "sound/mixer/snd_mix_voice.h"

// ---------------------------------------------------------------------------
// Start and frame
// ---------------------------------------------------------------------------

// Registers the spatial settings ("snd_useOldPanning", "snd_enableReverb",
// "snd_musicDisabledForCustomSoundtrack", the doppler and occlusion ones).
void SND_RegisterSpatialDvars();
// Doppler re-armed, occlusion records free, mixer parameters cleared, the
// environment's levels back to dry 1, wet 0; and the settings forgotten.
void SND_InitSpatial();
void SND_ShutdownSpatial();

// The frame's voice pass: listener 0 from the client game's view, doppler
// (when not paused), then for every slot its per-frame step and its
// protect time lowered by the frame time.
void SND_UpdateVoiceFrame(int32_t frameMs, bool paused);
// Listener 0 from the client game's view (nothing without its hook or a
// view).
void SND_UpdateListenerFromView();
// No zoom and no focus on the listener (the sound start-up and the level
// reset); kept with the listener lens until the focus and zoom code exists.
void SND_ResetListenerLens();
// The game time scale the voices' pitch follows (1 when not positive).
void SND_SetGameTimescale(float scale);
float SND_GetGameTimescale();
// The current environment's dry and wet levels (dry 1, wet 0 by default).
void SND_SetEnvironmentLevels(float dry, float wet);

// ---------------------------------------------------------------------------
// One voice
// ---------------------------------------------------------------------------

// The entity's sound point: its origin plus the offset turned by its axis
// (the world's origin for no entity).
void SND_GetEntitySoundOrigin(int32_t entity, const float* offset, float* out);
// The per-frame step of a slot (free and paused slots are skipped); slots
// 64..77 take the stream form.
void SND_UpdateLoadedVoice(int32_t slot, int32_t frameMs);
void SND_UpdateStreamVoice(int32_t slot, int32_t frameMs);
void SND_UpdateVoiceStep(int32_t slot, int32_t frameMs);
void SND_UpdateVoice(int32_t slot, int32_t frameMs, bool spatial);
void SND_UpdateVoiceSpatial(int32_t slot);
void SND_ComputeVoiceLevel(int32_t slot);
// Play position / length: 1 and more is finished; 1 without a position.
float SND_GetVoicePlayFraction(int32_t slot, bool wrap);
// The alias's low-pass curve at the voice's distance (at least 1), or -1
// for a 2D alias or one without a usable curve.
float SND_GetVoiceLowPass(int32_t slot);
void SND_SetVoicePitch(int32_t slot, float pitch);
int32_t SND_GetVoicePlaybackRate(int32_t slot);
void SND_SetVoiceMixVolume(int32_t slot, float volume);
// The dry and send matrices from one or two gain sets (the second set is
// read for stereo voices only).
void SND_SetVoiceSpeakerLevels(int32_t slot, const float* gains, float dry0, float dry1, float wet0, float wet1);
// The voice's dry level (1 for full-dry aliases, else the environment's)
// and reverb send (the environment's wet level, the alias's override, at
// most 4, 0 with "snd_enableReverb" off; with `curve` also the alias's
// reverb send curve at distance fraction x unless the curve is a default).
void SND_GetVoiceDryWet(int32_t slot, float x, bool curve, float* dry, float* wet);
inline constexpr int32_t SND_FILTER_PARAM_COUNT = 23;
// Four bands of (type, gain, frequency, q, enabled), two stage weights and
// the low-pass cutoff.
void SND_SetVoiceFilterParams(int32_t slot, const float* values);
void SND_SetVoiceOrigin(int32_t slot, const float* point);

struct SndVoiceSaveInfo {
  float playFraction;
  int32_t playbackRate;  // without the game time scale
  float baseVolume;
  float volume;  // the mixer volume over the premix volume
  float origin[3];
  int32_t musicSlot;  // 0, 1, or -1
};
void SND_GetVoiceSaveInfo(int32_t slot, SndVoiceSaveInfo* out);
void SND_SetVoiceMixVolumeFromSave(int32_t slot, const SndVoiceSaveInfo* saved);
// Samples * 1000 / rate of the loaded sound, truncated (0 without one).
int32_t SND_GetVoiceSoundLengthMs(int32_t slot);
int32_t SND_GetAliasSoundLengthMs(const SoundAlias* alias);

// ---------------------------------------------------------------------------
// Doppler (voices 32..63)
// ---------------------------------------------------------------------------

void SND_UpdateDoppler(int32_t frameMs);
void SND_ResetDoppler();
// The audition preset the game sets (null: none).
void SND_SetDopplerPreset(const DopplerPreset* preset);
const DopplerPreset* SND_GetDopplerPreset();

// ---------------------------------------------------------------------------
// Occlusion
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_OCCLUSION_RECORDS = 128;
struct SndOcclusionValue {
  float current;
  float goal;
  float rate;  // per ms
};
struct SndEntityOcclusion {
  int32_t entity;  // -1: free
  SndOcclusionValue value;
  float unused;
  int32_t lastUpdate;
  int32_t nextTrace;
  uint8_t traced;
};
// The entity's record: found, or the least recently used one taken over.
SndEntityOcclusion* SND_GetOcclusionRecord(int32_t entity);
void SND_ClearOcclusionRecords();
float SND_GetVoiceOcclusion(int32_t slot);
bool SND_IsVoiceOccluded(int32_t slot);
// Target clamped to 0..1, reached linearly over "snd_occlusionLerpTime".
void SND_SetOcclusionTarget(int32_t slot, float target);
void SND_SetOcclusionFromTrace(int32_t slot, bool occluded);
void SND_SnapOcclusion(int32_t slot);
void SND_AdvanceOcclusion(int32_t slot, int32_t ms, uint32_t now);
bool SND_TraceOcclusion(int32_t slot);
bool SND_UpdateOcclusion(int32_t slot, int32_t frameMs);

// ---------------------------------------------------------------------------
// The hand-over to the mixer voice
// ---------------------------------------------------------------------------

// The main thread's record of the slot (null outside 0..141).
const SndMixVoiceParams* SND_GetVoiceMixParams(int32_t slot);
void SND_StartMixVoiceParams(int32_t slot);
void SND_UpdateMixVoiceParams(int32_t slot, int32_t frameMs);
// The pause flag of the slot's mixer parameters, handed over at once (the
// mixer voice then mixes silence and holds its place).
void SND_SetMixVoicePaused(int32_t slot, bool paused);
bool SND_MixVoiceHasParams(int32_t slot);
bool SND_MixVoiceFinished(int32_t slot);
void SND_UpdateVoiceMeter(int32_t slot);
void SND_UpdateVoiceMuteAmount(int32_t slot);
// The mix side: the newest copy published for the slot since its last
// take (false when none is new). Any thread, lock-free.
bool SND_TakeMixVoiceParams(int32_t slot, SndMixVoiceParams* out);
// The slot became free: its parameters, speaker map and mixer copy clear.
void SND_OnVoiceStopped(int32_t slot);
// Copies published for the slot since the front end started.
uint32_t SND_GetMixVoicePublishCount(int32_t slot);
