// The gamer profile: the player's options, campaign progress and a few online
// items, one record per controller plus a controller-independent record for
// the co-operative partner's summary. Other code reads and writes items by
// name through a 73-row field table or through small accessors; the record
// is kept on disk in two tagged settings files in "players2" ("c": options
// and online items, "s": campaign progress), which it also caches slot by
// slot so that a write never loses slots it does not map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/cl_public.h"

struct MsgBuffer;

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

inline constexpr int32_t SETTINGS_SLOT_COUNT = 72;
inline constexpr int32_t SETTINGS_DATA_SIZE = 1000;
inline constexpr int32_t SETTINGS_FILE_MAX = 1500;
inline constexpr uint32_t SETTINGS_VERSION = 21;

// Field types of the table, the settings slots and GamerProfileValue.
enum GamerProfileDataType : uint32_t {
  PROFILE_TYPE_NONE = 0,
  PROFILE_TYPE_BYTE = 1,
  PROFILE_TYPE_BOOL = 2,
  PROFILE_TYPE_USHORT = 3,
  PROFILE_TYPE_INT = 4,
  PROFILE_TYPE_FLOAT = 5,
  PROFILE_TYPE_STRING = 6,  // at most size characters with the terminator
  PROFILE_TYPE_BYTES = 7,   // size bytes: a bit set of size * 8 bits, or raw bytes
};

// One 8-byte slot of a settings cache: a type (0 empty) and its value; texts
// and byte sets keep their offset into the cache's data area and their
// length.
struct SettingsSlot {
  uint8_t type;
  uint8_t pad[3];
  union {
    uint8_t byteValue;
    uint16_t ushortValue;
    int32_t intValue;
    float floatValue;
    struct {
      int16_t offset;
      uint16_t length;
    } data;
  } value;
};
static_assert(sizeof(SettingsSlot) == 8);
static_assert(offsetof(SettingsSlot, value) == 4);

struct GamerProfile {
  uint8_t loaded;
  uint8_t readFailed;
  float viewSensitivity;
  float volume;
  float blackLevel;
  float optionFloat3;
  float optionFloat4;
  float safeareaHorizontal;
  float safeareaVertical;
  int32_t timePlayedSP;
  int32_t timePlayedMP;
  int32_t timePlayedSO;
  int32_t percentcompletesp;
  int32_t percentcompletemp;
  int32_t percentcompleteso;
  int32_t lastDailyCheck;
  uint8_t hasEverPlayed_MainMenu;
  uint8_t hasEverPlayed_SP;
  uint8_t hasEverPlayed_SO;
  uint8_t hasEverPlayed_MP;
  uint8_t invertedPitch;
  uint8_t autoAim;
  uint8_t renderColorBlind;
  uint8_t canSkipOffensiveMissions;
  uint8_t leanEnabled;
  uint8_t rumble;
  char gpadButtonsConfig[32];
  char gpadSticksConfig[32];
  int32_t viewedPatchNotesVersion;
  int32_t viewedGameInfosVersion;
  uint16_t cardIcon;
  uint16_t cardTitle;
  int32_t experience_MP;
  int32_t prestige_MP;
  uint8_t iconUnlocked[128];
  uint8_t titleUnlocked[128];
  uint8_t iconNew[128];
  uint8_t titleNew[128];
  uint8_t unlock[1];
  uint8_t unlockNew[1];
  char clanPrefix[5];
  uint8_t useVexelClanTag;
  char vexelClanTagText[5];
  int32_t vexelClanLevel;
  uint8_t gpadEnabled;
  int32_t firstTimePlayedSPTime;
  uint8_t speechReduced;
  uint8_t autoWeaponSwitch;
  uint8_t autoMantle;
  uint8_t aimAssistLockon;
  uint8_t aimAssistSlowdown;
  uint8_t exoShieldHoldEnabled;
  uint8_t sp_mpGearUnlocks[4];
  SettingsSlot settingsC[SETTINGS_SLOT_COUNT];
  uint8_t settingsCData[SETTINGS_DATA_SIZE];
  int32_t difficulty;
  int32_t takeCoverWarnings;
  int32_t cheatPoints;
  uint32_t intelBits[2];
  uint8_t subtitles;
  uint8_t highestMission;
  uint8_t missionspecops;
  char missionhighestdifficulty[64];
  char missionsohighestdifficulty[64];
  char saveGameRecord[256];
  int32_t sp_upgradePoints;
  uint8_t sp_upgradePurchased[5];
  uint8_t sp_upgradeActionPerformed[1];
  int32_t sp_upgradeChallenge[8];  // stage 0, progress 0, stage 1, progress 1, ...
  uint8_t hitsoundDisabled;
  int32_t speakerConfig;
  uint8_t invertedFlightPitch;
  int32_t sp_duration_total_seconds;
  int32_t sp_duration_total_paused_seconds;
  int32_t sp_career_kills_total;
  int32_t sp_career_deaths_total;
  int32_t ach_escapeArtist;
  int32_t ach_loudEnoughForYou;
  int32_t ach_maximumOverdrive;
  int32_t ach_flySwatter;
  int32_t ach_riotControl;
  uint8_t hasExoUpgradeTokenDLC;
  SettingsSlot settingsS[SETTINGS_SLOT_COUNT];
  uint8_t settingsSData[SETTINGS_DATA_SIZE];
};
static_assert(offsetof(GamerProfile, viewSensitivity) == 4);
static_assert(offsetof(GamerProfile, timePlayedSP) == 32);
static_assert(offsetof(GamerProfile, hasEverPlayed_MainMenu) == 60);
static_assert(offsetof(GamerProfile, gpadButtonsConfig) == 70);
static_assert(offsetof(GamerProfile, viewedPatchNotesVersion) == 136);
static_assert(offsetof(GamerProfile, iconUnlocked) == 156);
static_assert(offsetof(GamerProfile, unlock) == 668);
static_assert(offsetof(GamerProfile, vexelClanLevel) == 684);
static_assert(offsetof(GamerProfile, settingsC) == 708);
static_assert(offsetof(GamerProfile, difficulty) == 2284);
static_assert(offsetof(GamerProfile, saveGameRecord) == 2435);
static_assert(offsetof(GamerProfile, sp_upgradeChallenge) == 2704);
static_assert(offsetof(GamerProfile, settingsS) == 2788);
static_assert(sizeof(GamerProfile) == 4364);

// A value read from or handed to the field table: the field's type (0: no
// such field), then the value or a pointer to the field's text or bytes (or
// to "1"/"0" for one bit).
struct GamerProfileValue {
  uint32_t type;
  uint32_t pad;
  union {
    uint8_t byteValue;
    uint16_t ushortValue;
    int32_t intValue;
    float floatValue;
    const void* pointer;
  } value;
};
static_assert(sizeof(GamerProfileValue) == 16);
static_assert(offsetof(GamerProfileValue, value) == 8);

struct GamerProfileField {
  const char* name;
  uint32_t offset;  // of the profile field in GamerProfile
  uint32_t type;
  uint32_t size;
};
inline constexpr int32_t GAMER_PROFILE_FIELD_COUNT = 73;

GamerProfile* GamerProfile_GetForController(int32_t controller);
// The last written copy of a controller's record (change detection).
GamerProfile* GamerProfile_GetSavedForController(int32_t controller);
GamerProfile* GamerProfile_GetGlobal();
GamerProfile* GamerProfile_GetGlobalStaging();
const GamerProfileField* GamerProfile_GetField(int32_t row);  // null outside the table

// Row 0-72 of a name (case-insensitive), -1 when absent.
int32_t GamerProfile_GetDataIndexByName(const char* name);
uint32_t GamerProfile_GetDataType(int32_t row);
void GamerProfile_GetDataByName(GamerProfileValue* out, int32_t controller, const char* name, int32_t bitIndex);
void GamerProfile_GetGlobalDataByName(GamerProfileValue* out, const char* name, int32_t bitIndex);
void GamerProfile_SetDataByIndex(int32_t controller, int32_t row, const GamerProfileValue* value, int32_t bitIndex);
void GamerProfile_SetGlobalDataByIndex(int32_t row, const GamerProfileValue* value);
// One bit of a byte-set field found by name; bits outside the field read
// false and are never written.
bool GamerProfile_TestBit(int32_t controller, int32_t bit, const char* fieldName);
void GamerProfile_SetBit(int32_t controller, int32_t bit, const char* fieldName);
void GamerProfile_ClearBit(int32_t controller, int32_t bit, const char* fieldName);
bool GamerProfile_AnyBitSet(int32_t controller, const char* fieldName);
// For "gameskill" the value text of "g_gameskill"; null for other names.
const char* GamerProfile_GetDvarBackedValue(const char* name);
void GamerProfile_SetDefaults(GamerProfile* profile);

// The co-operative summary: written from the local profile, read into the
// staging record (zeroed first), committed to the global record.
void GamerProfile_WriteCoopSummary(MsgBuffer* msg, int32_t controller);
void GamerProfile_ReadCoopSummary(MsgBuffer* msg);
void GamerProfile_CommitCoopSummary();

// ---------------------------------------------------------------------------
// Settings files
// ---------------------------------------------------------------------------

inline constexpr const char* SETTINGS_FOLDER = "players2";
inline constexpr const char* SETTINGS_FILE_C = "settings_c.zip.q7";
inline constexpr const char* SETTINGS_FILE_S = "settings_s.zip.q7";

// One slot's place in the record (type 0: the slot is not used).
struct SettingsMapping {
  uint32_t fieldOffset;
  uint8_t type;
  int16_t dataOffset;  // types 6 and 7
  uint16_t size;       // types 6 and 7
};
enum SettingsFileKind : int32_t { SETTINGS_C = 0, SETTINGS_S = 1 };
const SettingsMapping* Settings_GetMapping(SettingsFileKind kind);  // SETTINGS_SLOT_COUNT entries

// Parses a settings file into a slot cache and its data area; bytes read
// past the buffer's end read as 0. False when any check fails.
bool Settings_Parse(const uint8_t* buffer, int32_t length, SettingsSlot* slots, uint8_t* data);
// Copies each slot whose type matches its mapping into the record.
void Settings_Apply(const SettingsMapping* mapping, int32_t count, const SettingsSlot* slots, const uint8_t* data,
                    GamerProfile* profile);
// Fills a slot cache and its data area from the record.
void Settings_Fill(const SettingsMapping* mapping, int32_t count, SettingsSlot* slots, uint8_t* data,
                   const GamerProfile* profile);
// Serialises a slot cache; returns the bytes written (never more than size).
int32_t Settings_Write(const SettingsSlot* slots, const uint8_t* data, uint8_t* buffer, int32_t size);

void GamerProfile_InitDefaults();
void GamerProfile_Load(int32_t controller);
void GamerProfile_Write(int32_t controller);
void GamerProfile_Update(int32_t controller, bool write);
void GamerProfile_UpdateAndWrite(int32_t controller);
void GamerProfile_ApplySettings(int32_t controller);

// ---------------------------------------------------------------------------
// Commands, options and bookkeeping
// ---------------------------------------------------------------------------

// Registers the menu-option dvars and the profile commands (client start).
void Profile_RegisterCommands();
void Profile_UnregisterCommands();
// Lets the unlock tables set the profile's unlock bits and syncs them when
// the stats are read (client start).
void Profile_InstallUnlockHooks();

void Profile_MenuDvarsSetup(int32_t controller);
void Profile_MenuDvarsFinish(int32_t controller);
void Profile_UpdateDvarsFromProfile();
void Profile_SetGamepadConfig(int32_t controller, bool buttons, const char* name);
void Profile_ExecGamepadConfig(int32_t controller);
void Profile_AccumulateTimePlayed(int32_t controller);
void Profile_StartPlayingSession(int32_t controller);
// Hundredths of seconds played in the game mode.
int32_t Profile_GetTimePlayedSP(int32_t controller);
int32_t Profile_GetTimePlayedSO(int32_t controller);
int32_t Profile_GetTimePlayedMP(int32_t controller);
// Copies "snd_hitsoundDisabled" and "snd_speakerConfig" into the record.
void Profile_CopySoundDvars(int32_t controller);
bool Profile_DailyCheck(int32_t controller);
void Profile_GetStatsSummary(int32_t controller, char* out, int32_t size);
void Profile_UpdateGearUnlocks(int32_t controller);
bool Profile_IsClanTagAllowed(const char* tag, const char* playerName);
void Profile_SanitizeText(char* text);
void Profile_SetClanPrefix(int32_t controller, const char* text);
void Profile_ClearClanTag(int32_t controller);
void Profile_UpdateClanFromOnline(int32_t controller);
void GamerProfile_SetUseVexelClanTag(int32_t controller, bool use);

bool Profile_HasIntel(int32_t controller, int32_t item);
void Profile_SetIntel(int32_t controller, int32_t item);
bool Profile_GetInvertedPitch(int32_t controller);
void Profile_SetInvertedPitch(int32_t controller, bool value);
bool Profile_GetInvertedFlightPitch(int32_t controller);
void Profile_SetInvertedFlightPitch(int32_t controller, bool value);
bool Profile_GetRenderColorBlind(int32_t controller);
void Profile_SetRenderColorBlind(int32_t controller, bool value);
bool Profile_GetSubtitles(int32_t controller);
void Profile_SetSubtitles(int32_t controller, bool value);
bool Profile_GetAutoWeaponSwitch(int32_t controller);
bool Profile_GetAimAssistLockon(int32_t controller);
bool Profile_GetAimAssistSlowdown(int32_t controller);
const char* Profile_GetButtonsConfig(int32_t controller);
const char* Profile_GetSticksConfig(int32_t controller);
const char* Profile_GetSaveGameRecord(int32_t controller);
void Profile_SetSaveGameRecord(int32_t controller, const char* name);
void Profile_GetSafeArea(float* horizontal, float* vertical);
bool Profile_IsTitleUnlocked(int32_t controller, int32_t bit);
bool Profile_IsEmblemUnlocked(int32_t controller, int32_t bit);  // bit + 256
bool Profile_IsUnlockSet(int32_t controller, int32_t bit);
void Profile_SetGamepadEnabled(int32_t controller, bool value);

// What the profile asks of the local server above the client shell: the
// game's skill setting (a missing entry does nothing). The menus are told of
// gamepad configuration changes through ClLuiHooks.
struct ProfileHooks {
  void (*setGameSkill)(int32_t difficulty);
};
void Profile_SetHooks(const ProfileHooks* hooks);  // null: none

// Reserved three-character clan tags, comma-separated ("profile_reservedClanTags").
inline constexpr const char* PROFILE_RESERVED_CLAN_TAGS_DEFAULT = "Q7S,Q7s,q7s";
