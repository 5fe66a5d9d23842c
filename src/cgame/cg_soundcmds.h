// The client game's sound side of the server's reliable commands: the
// sound-table presets (equalizer, occlusion, reverb, bus time scales,
// volume-mod groups, whiz-by bands), the sound commands proper with the "sl"
// completion notice back to the server, and the client audio zones, sound
// contexts and world settings. Server text is outside input: a wrong
// argument count, an index out of range or a name that names nothing does
// nothing and reports nothing. Main thread.
#pragma once

#include <cstdint>

#include "renderer/r_public.h"

struct SoundContext;

// ---- sound tables ------------------------------------------------------------------
inline constexpr const char* CG_DEFAULT_SOUND_TABLE = "soundtables/sp_defaults.csv";
// The known section names, in table order; a section ends before the next
// header of any of them.
inline constexpr int32_t CG_SOUND_TABLE_SECTION_COUNT = 13;
extern const char* const CG_SOUND_TABLE_SECTIONS[CG_SOUND_TABLE_SECTION_COUNT];
struct StringTable;
// The row before which the section whose header is at headerRow ends.
int32_t CG_SoundTableSectionEnd(const StringTable* table, const char* section, int32_t headerRow);
// Each true when at least one row of the preset was applied.
bool CG_LoadFilterPreset(const char* table, const char* preset, int32_t eqSlot);
bool CG_LoadOcclusionPreset(const char* table, const char* preset);
bool CG_LoadReverbPreset(const char* table, const char* preset, int32_t reverbSlot);
bool CG_LoadTimescalePreset(const char* table, const char* preset);
bool CG_LoadMixPreset(const char* table, const char* preset, float fadeOverrideSeconds);
bool CG_LoadWhizbyPreset(const char* table, const char* preset);

// ---- the commands -----------------------------------------------------------------
// Runs the sound word of the current tokenization; false when the word is
// no sound command.
bool CG_DispatchSoundCommand(int32_t localClientNum, const char* word);
// Seconds as the commands turn them into milliseconds: max(0, floor(s*1000+0.5)).
int32_t CG_SoundSecondsToMs(float seconds);
// The cache's sound indexes the commands accept.
inline constexpr int32_t CG_SOUND_INDEX_FIRST = 1;
inline constexpr int32_t CG_SOUND_INDEX_LAST = 511;
// "ls" N[, owner]: cached sound N at the player, with the owner's subtitle
// when an owner is given.
void CG_ServerLocalSound(int32_t localClientNum);
// The player's voices of the sound named by the configstring of sound
// index (1 to 511; others do nothing).
void CG_StopConfigSoundOnPlayer(int32_t localClientNum, int32_t soundIndex);
// The entity's voices of the list's alias (no list: nothing).
struct SoundAliasList;
void CG_StopEntitySounds(int32_t localClientNum, int32_t entityNum, const SoundAliasList* list);

// What the notices need of the client shell above the client game: the
// reliable command queue and the co-operative session (null rows: no send,
// not co-operative).
struct CgSoundNoticeHooks {
  void (*sendClientCommand)(int32_t localClientNum, const char* text);
  bool (*coopSession)();
  bool (*coopHosting)();
};
void CG_SetSoundNoticeHooks(const CgSoundNoticeHooks* hooks);
// A completion notice due now: "sl owner index" when the co-operative rule
// lets it go.
void CG_SendSoundNotice(int32_t owner, int32_t soundIndex, bool always, int32_t side);
// The sound system's entity notification when a voice's length is known
// (or with 0 when it never played): the entity number is the upper 16 bits
// of packedEntity; a turret (type 8) holds its barrel-spin sound ladder for
// that many milliseconds (CG_DelayWeaponSpinSounds), other entities are not
// touched. Answers the value unchanged.
int32_t CG_TurretSoundModifier(int32_t value, uint32_t packedEntity);
// A voice's subtitle released for msec: the alias's subtitle text is shown
// for that long, at least the client game's minimum (CG_ShowSubtitle);
// nothing for msec 0, a null alias or one without subtitle.
struct SoundAlias;
void CG_ShowSoundSubtitle(int32_t msec, const SoundAlias* alias);
// The client game's answers to the sound system (contexts, section words,
// notices, subtitles, entity notifications, traces, movement sounds);
// installed at the client game's start-up, removed at shutdown.
void CG_InstallSoundHooks();
void CG_RemoveSoundHooks();
// The weapon-context flag of "cwepctxt".
bool CG_GetWeaponSoundContext(int32_t localClientNum);

// ---- audio zones -------------------------------------------------------------------
inline constexpr uint32_t CG_AUDIO_ZONE_NONE = 256;
inline constexpr uint32_t CG_AUDIO_ZONE_ALL_PARTS = 63;
struct CgAudioZoneState {
  uint32_t audioZoneCurrent;
  uint32_t audioZonePrevious;
  int32_t audioZoneFadeEnd;
  int32_t audioZoneChangeTime;
  uint32_t audioZoneLerpTarget;
  float audioZoneLerpFraction;
  uint32_t audioZonePartMask;
};
static_assert(sizeof(CgAudioZoneState) == 28);
CgAudioZoneState* CG_GetAudioZoneState(int32_t localClientNum);  // null outside the local clients
// The map start's values: no zone, nothing fading.
void CG_ResetAudioZone(int32_t localClientNum);
bool CG_FindAudioZone(const char* name, uint32_t* outIndex);
void CG_SetAudioZone(int32_t localClientNum, const char* name, float fadeSeconds, uint32_t partMask);
void CG_SetAudioZoneLerp(int32_t localClientNum, const char* nameA, const char* nameB, float fraction,
                         uint32_t partMask);
void CG_SetAudioZoneByIndex(int32_t localClientNum, uint32_t zone, float fadeSeconds, uint32_t partMask);
void CG_ClearAudioZone(int32_t localClientNum, float fadeSeconds);
const SoundContext* CG_GetSoundContextAtPoint(int32_t localClientNum, const float* point);
bool CG_IsSoundTableSectionName(const char* word);

// ---- sunlight mode and world settings ------------------------------------------
// What the world configstrings leave for the frame: the sunlight mode byte
// (kept, read by nothing else) and the record the frame hands the renderer.
struct CgWorldSettingsState {
  uint8_t sunlightMode;  // 0, 1 or 2
  uint8_t pad[3];
  GfxWorldSettings settings;
};
static_assert(sizeof(CgWorldSettingsState) == 32);
const CgWorldSettingsState* CG_GetWorldSettingsState(int32_t localClientNum);  // null outside the local clients
// Nothing stored: mode 0 and an invalid, zeroed record.
void CG_ResetWorldSettings(int32_t localClientNum);
