// The gamer profile record, its field table and the co-operative summary.
#include <cstring>
#include <strings.h>

#include "client/cl_profile.h"
#include "core/dvars/dvar.h"
#include "core/text/localize.h"
#include "net/net_msg.h"

namespace {

// The live records, one for each local controller. The getters hand out pointers into this array,
// so a change made through them is visible everywhere at once.
GamerProfile profiles[MAX_LOCAL_CLIENTS];
// Copies that the profile commands bring level with the live record after a write.
GamerProfile savedProfiles[MAX_LOCAL_CLIENTS];
GamerProfile globalProfile;
// Receives a co-operative summary while it is being read; globalProfile changes only when
// GamerProfile_CommitCoopSummary copies this over.
GamerProfile globalProfileStaging;

// The member's name doubles as the row's lookup name, so renaming a member also renames the field
// for every lookup by string.
#define PROFILE_FIELD(name, type, size) {#name, offsetof(GamerProfile, name), type, size}
// For rows whose name differs from the member, such as single elements of sp_upgradeChallenge, or
// highestCinematic, which shares the byte of highestMission: writing one changes the other.
#define PROFILE_FIELD_AT(name, field, type, size) {name, offsetof(GamerProfile, field), type, size}

// The position in this table is the row number used by the index-based functions, so inserting or
// moving a row shifts the numbers after it. Type and size steer how getValue and setValue copy the
// bytes, and a wrong pair would touch neighbouring members.
constexpr GamerProfileField FIELDS[GAMER_PROFILE_FIELD_COUNT] = {
    PROFILE_FIELD(percentcompletesp, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(percentcompletemp, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(percentcompleteso, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(autoAim, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(renderColorBlind, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(invertedPitch, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(viewSensitivity, PROFILE_TYPE_FLOAT, 4),
    PROFILE_FIELD(gpadButtonsConfig, PROFILE_TYPE_STRING, 32),
    PROFILE_FIELD(gpadSticksConfig, PROFILE_TYPE_STRING, 32),
    PROFILE_FIELD(rumble, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(canSkipOffensiveMissions, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(leanEnabled, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(safeareaHorizontal, PROFILE_TYPE_FLOAT, 4),
    PROFILE_FIELD(safeareaVertical, PROFILE_TYPE_FLOAT, 4),
    PROFILE_FIELD(hasEverPlayed_MainMenu, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(hasEverPlayed_SP, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(hasEverPlayed_SO, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(hasEverPlayed_MP, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(sp_mpGearUnlocks, PROFILE_TYPE_BYTES, 4),
    PROFILE_FIELD(highestMission, PROFILE_TYPE_BYTE, 1),
    PROFILE_FIELD_AT("highestCinematic", highestMission, PROFILE_TYPE_BYTE, 1),
    PROFILE_FIELD(subtitles, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(takeCoverWarnings, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(cheatPoints, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(missionspecops, PROFILE_TYPE_BYTE, 1),
    PROFILE_FIELD(missionhighestdifficulty, PROFILE_TYPE_STRING, 64),
    PROFILE_FIELD(missionsohighestdifficulty, PROFILE_TYPE_STRING, 64),
    PROFILE_FIELD(invertedFlightPitch, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(sp_upgradePoints, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(sp_upgradePurchased, PROFILE_TYPE_BYTES, 5),
    PROFILE_FIELD(sp_upgradeActionPerformed, PROFILE_TYPE_BYTES, 1),
    PROFILE_FIELD_AT("sp_upgradeChallengeStage_0", sp_upgradeChallenge[0], PROFILE_TYPE_INT, 4),
    PROFILE_FIELD_AT("sp_upgradeChallengeProgress_0", sp_upgradeChallenge[1], PROFILE_TYPE_INT, 4),
    PROFILE_FIELD_AT("sp_upgradeChallengeStage_1", sp_upgradeChallenge[2], PROFILE_TYPE_INT, 4),
    PROFILE_FIELD_AT("sp_upgradeChallengeProgress_1", sp_upgradeChallenge[3], PROFILE_TYPE_INT, 4),
    PROFILE_FIELD_AT("sp_upgradeChallengeStage_2", sp_upgradeChallenge[4], PROFILE_TYPE_INT, 4),
    PROFILE_FIELD_AT("sp_upgradeChallengeProgress_2", sp_upgradeChallenge[5], PROFILE_TYPE_INT, 4),
    PROFILE_FIELD_AT("sp_upgradeChallengeStage_3", sp_upgradeChallenge[6], PROFILE_TYPE_INT, 4),
    PROFILE_FIELD_AT("sp_upgradeChallengeProgress_3", sp_upgradeChallenge[7], PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(sp_career_kills_total, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(sp_career_deaths_total, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(sp_duration_total_seconds, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(sp_duration_total_paused_seconds, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(ach_escapeArtist, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(ach_loudEnoughForYou, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(ach_maximumOverdrive, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(ach_flySwatter, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(ach_riotControl, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(hasExoUpgradeTokenDLC, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(viewedPatchNotesVersion, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(viewedGameInfosVersion, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(cardIcon, PROFILE_TYPE_USHORT, 2),
    PROFILE_FIELD(cardTitle, PROFILE_TYPE_USHORT, 2),
    PROFILE_FIELD(experience_MP, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(prestige_MP, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(iconUnlocked, PROFILE_TYPE_BYTES, 128),
    PROFILE_FIELD(titleUnlocked, PROFILE_TYPE_BYTES, 128),
    PROFILE_FIELD(iconNew, PROFILE_TYPE_BYTES, 128),
    PROFILE_FIELD(titleNew, PROFILE_TYPE_BYTES, 128),
    PROFILE_FIELD(unlock, PROFILE_TYPE_BYTES, 1),
    PROFILE_FIELD(unlockNew, PROFILE_TYPE_BYTES, 1),
    PROFILE_FIELD(clanPrefix, PROFILE_TYPE_STRING, 5),
    PROFILE_FIELD(useVexelClanTag, PROFILE_TYPE_BYTE, 1),
    PROFILE_FIELD(vexelClanTagText, PROFILE_TYPE_STRING, 5),
    PROFILE_FIELD(vexelClanLevel, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(gpadEnabled, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(firstTimePlayedSPTime, PROFILE_TYPE_INT, 4),
    PROFILE_FIELD(speechReduced, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(autoWeaponSwitch, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(autoMantle, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(aimAssistLockon, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(aimAssistSlowdown, PROFILE_TYPE_BOOL, 1),
    PROFILE_FIELD(exoShieldHoldEnabled, PROFILE_TYPE_BOOL, 1),
};

#undef PROFILE_FIELD
#undef PROFILE_FIELD_AT

// Every row's size must be the size of the field it designates.
constexpr bool fieldSizesMatch() {
  // Fails the build if a row is empty or reaches past the end of the record. Should the table have
  // fewer rows than GAMER_PROFILE_FIELD_COUNT, the remainder is zero-filled, and its size of 0 is
  // caught here too.
  for (const GamerProfileField& f : FIELDS)
    if (f.size == 0 || f.offset + f.size > sizeof(GamerProfile)) return false;
  return true;
}
static_assert(fieldSizesMatch());

// Single bits are exchanged as text. Reading returns one of these two constants, and writing
// compares the characters, so a caller may pass its own "1".
constexpr const char* BIT_SET = "1";
constexpr const char* BIT_CLEAR = "0";

// Languages whose players get subtitles by default.
constexpr int32_t SUBTITLED_LANGUAGES[] = {5, 7, 10, 16};

bool validController(int32_t controller) { return controller >= 0 && controller < MAX_LOCAL_CLIENTS; }

// Does no checking; callers must pass a non-null profile and a row from FIELDS, whose offsets were
// verified at compile time.
uint8_t* fieldIn(GamerProfile* profile, const GamerProfileField& field) {
  return reinterpret_cast<uint8_t*>(profile) + field.offset;
}

// Shared by the controller and global lookups. The output is cleared first, so an unknown name or
// a null profile leaves it zeroed instead of holding old data.
void getValue(GamerProfileValue* out, GamerProfile* profile, const char* name, int32_t bitIndex) {
  *out = GamerProfileValue{};
  const int32_t row = GamerProfile_GetDataIndexByName(name);
  if (row < 0 || !profile) return;
  const GamerProfileField& field = FIELDS[row];
  uint8_t* data = fieldIn(profile, field);
  out->type = field.type;
  switch (field.type) {
    case PROFILE_TYPE_BYTE:
    case PROFILE_TYPE_BOOL: out->value.byteValue = data[0]; break;
    // Copying bytes avoids reading the record through a pointer of another type.
    case PROFILE_TYPE_USHORT: std::memcpy(&out->value.ushortValue, data, 2); break;
    case PROFILE_TYPE_INT:
    // A float travels as its four raw bytes through intValue, with no conversion; setValue does
    // the same in reverse.
    case PROFILE_TYPE_FLOAT: std::memcpy(&out->value.intValue, data, 4); break;
    case PROFILE_TYPE_STRING:
    case PROFILE_TYPE_BYTES:
      // A negative index asks for the whole field. The pointer then leads into the record itself,
      // so it sees later changes and must not be freed.
      if (bitIndex < 0) {
        out->value.pointer = data;
      } else if (static_cast<uint32_t>(bitIndex) < field.size * 8) {
        // Bits count from the lowest bit of the first byte: index 10 is bit 2 of byte 1. An index
        // past the end reads as clear.
        out->value.pointer = (data[bitIndex / 8] >> (bitIndex % 8)) & 1 ? BIT_SET : BIT_CLEAR;
      } else {
        out->value.pointer = BIT_CLEAR;
      }
      break;
    default: break;
  }
}

// Writes one row, with value in the member that matches the row's type. A null argument or a row
// outside the table is ignored.
void setValue(GamerProfile* profile, int32_t row, const GamerProfileValue* value, int32_t bitIndex, bool global) {
  if (!profile || !value || row < 0 || row >= GAMER_PROFILE_FIELD_COUNT) return;
  const GamerProfileField& field = FIELDS[row];
  uint8_t* data = fieldIn(profile, field);
  switch (field.type) {
    case PROFILE_TYPE_BYTE:
    case PROFILE_TYPE_BOOL: data[0] = value->value.byteValue; break;
    case PROFILE_TYPE_USHORT: std::memcpy(data, &value->value.ushortValue, 2); break;
    case PROFILE_TYPE_INT:
    case PROFILE_TYPE_FLOAT: std::memcpy(data, &value->value.intValue, 4); break;
    case PROFILE_TYPE_STRING: {
      const char* text = static_cast<const char*>(value->value.pointer);
      if (!text) text = "";
      // Leaves room for the terminator: a 5-byte field such as clanPrefix keeps 4 characters. A
      // null pointer was replaced by an empty string above, so it clears the text.
      const size_t length = strnlen(text, field.size - 1);
      std::memcpy(data, text, length);
      data[length] = '\0';
      break;
    }
    case PROFILE_TYPE_BYTES:
      // Replaces the whole byte set, so the pointer must lead to at least field.size readable
      // bytes: 128 for titleUnlocked. Null leaves the set as it was.
      if (global || bitIndex < 0) {
        if (value->value.pointer) std::memcpy(data, value->value.pointer, field.size);
      } else if (static_cast<uint32_t>(bitIndex) < field.size * 8) {
        const char* text = static_cast<const char*>(value->value.pointer);
        const uint8_t mask = static_cast<uint8_t>(1u << (bitIndex % 8));
        // Exactly "1" sets the bit; any other text, or null, clears it. The other seven bits of
        // the byte are kept.
        if (text && std::strcmp(text, BIT_SET) == 0)
          data[bitIndex / 8] |= mask;
        else
          data[bitIndex / 8] &= static_cast<uint8_t>(~mask);
      }
      break;
    default: break;
  }
}

// The bytes of a byte-set field found by name, with their count.
uint8_t* bitField(int32_t controller, const char* fieldName, uint32_t* size) {
  if (!validController(controller)) return nullptr;
  const int32_t row = GamerProfile_GetDataIndexByName(fieldName);
  // Strings are refused along with unknown names, so the bit functions cannot alter text. On
  // failure size is left unset, which is why callers start it at 0 and test the pointer first.
  if (row < 0 || FIELDS[row].type != PROFILE_TYPE_BYTES) return nullptr;
  *size = FIELDS[row].size;
  return fieldIn(&profiles[controller], FIELDS[row]);
}

// Needs a non-null text and a size of at least 1, since size - 1 would otherwise wrap around.
// Longer text is cut, and the result is always terminated.
void copyText(char* out, size_t size, const char* text) {
  const size_t length = strnlen(text, size - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

// Null for an index outside the local clients is what the other profile functions rely on as their
// range check. A record is returned whether or not it has been loaded.
GamerProfile* GamerProfile_GetForController(int32_t controller) {
  return validController(controller) ? &profiles[controller] : nullptr;
}
GamerProfile* GamerProfile_GetSavedForController(int32_t controller) {
  return validController(controller) ? &savedProfiles[controller] : nullptr;
}
GamerProfile* GamerProfile_GetGlobal() { return &globalProfile; }
GamerProfile* GamerProfile_GetGlobalStaging() { return &globalProfileStaging; }

const GamerProfileField* GamerProfile_GetField(int32_t row) {
  return row >= 0 && row < GAMER_PROFILE_FIELD_COUNT ? &FIELDS[row] : nullptr;
}

// A linear search that ignores case and returns the row number, or -1 for an unknown or null name.
// Code that uses a field often can keep the number and call the index-based functions.
int32_t GamerProfile_GetDataIndexByName(const char* name) {
  if (!name) return -1;
  for (int32_t row = 0; row < GAMER_PROFILE_FIELD_COUNT; ++row)
    if (strcasecmp(FIELDS[row].name, name) == 0) return row;
  return -1;
}

uint32_t GamerProfile_GetDataType(int32_t row) {
  return row >= 0 && row < GAMER_PROFILE_FIELD_COUNT ? FIELDS[row].type : PROFILE_TYPE_NONE;
}

// Passes an invalid controller on as a null profile, which getValue answers with a cleared value.
void GamerProfile_GetDataByName(GamerProfileValue* out, int32_t controller, const char* name, int32_t bitIndex) {
  if (!out) return;
  getValue(out, GamerProfile_GetForController(controller), name, bitIndex);
}

void GamerProfile_GetGlobalDataByName(GamerProfileValue* out, const char* name, int32_t bitIndex) {
  if (!out) return;
  getValue(out, &globalProfile, name, bitIndex);
}

void GamerProfile_SetDataByIndex(int32_t controller, int32_t row, const GamerProfileValue* value, int32_t bitIndex) {
  setValue(GamerProfile_GetForController(controller), row, value, bitIndex, false);
}

// Global values are written whole: index -1 together with the global flag means a byte set is
// replaced, not changed bit by bit.
void GamerProfile_SetGlobalDataByIndex(int32_t row, const GamerProfileValue* value) {
  setValue(&globalProfile, row, value, -1, true);
}

// An unknown field, a negative bit and a bit past the end all read as false. In the 5-byte
// sp_upgradePurchased, bits 0 to 39 are valid, and bit 18 is bit 2 of byte 2.
bool GamerProfile_TestBit(int32_t controller, int32_t bit, const char* fieldName) {
  uint32_t size = 0;
  const uint8_t* bytes = bitField(controller, fieldName, &size);
  if (!bytes || bit < 0 || static_cast<uint32_t>(bit) >= size * 8) return false;
  return (bytes[bit / 8] >> (bit % 8)) & 1;
}

// Changes the live record only, leaving storage and the saved copy to the caller. A bit outside
// the field is ignored.
void GamerProfile_SetBit(int32_t controller, int32_t bit, const char* fieldName) {
  uint32_t size = 0;
  uint8_t* bytes = bitField(controller, fieldName, &size);
  if (!bytes || bit < 0 || static_cast<uint32_t>(bit) >= size * 8) return;
  bytes[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

void GamerProfile_ClearBit(int32_t controller, int32_t bit, const char* fieldName) {
  uint32_t size = 0;
  uint8_t* bytes = bitField(controller, fieldName, &size);
  if (!bytes || bit < 0 || static_cast<uint32_t>(bit) >= size * 8) return;
  bytes[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
}

// Scans whole bytes, which is enough to tell whether anything is set. An unknown field counts as
// empty.
bool GamerProfile_AnyBitSet(int32_t controller, const char* fieldName) {
  uint32_t size = 0;
  const uint8_t* bytes = bitField(controller, fieldName, &size);
  if (!bytes) return false;
  for (uint32_t i = 0; i < size; ++i)
    if (bytes[i]) return true;
  return false;
}

// Handles "gameskill", whose value lives in the g_gameskill dvar instead of the record. Null means
// either that the name is not backed by a dvar or that the dvar does not exist yet.
const char* GamerProfile_GetDvarBackedValue(const char* name) {
  if (!name || strcasecmp(name, "gameskill") != 0) return nullptr;
  const dvar* skill = Dvar_FindVar("g_gameskill");
  return skill ? Dvar_CurrentValueToString(skill) : nullptr;
}

void GamerProfile_SetDefaults(GamerProfile* profile) {
  if (!profile) return;
  // Zeroes the entire record first, so the lines below mainly set what must not be zero. This
  // clears the loaded flag too, so writeIfLoaded skips the profile until it has been loaded.
  std::memset(profile, 0, sizeof(*profile));
  profile->viewSensitivity = 1.0f;
  profile->volume = 1.0f;
  profile->optionFloat3 = 1.0f;
  profile->optionFloat4 = 1.0f;
  profile->safeareaHorizontal = 1.0f;
  profile->safeareaVertical = 1.0f;
  profile->autoAim = 1;
  profile->leanEnabled = 1;
  profile->rumble = 1;
  profile->gpadEnabled = 0;
  copyText(profile->gpadButtonsConfig, sizeof(profile->gpadButtonsConfig), "buttons_default");
  copyText(profile->gpadSticksConfig, sizeof(profile->gpadSticksConfig), "thumbstick_default");
  profile->takeCoverWarnings = -1;
  const int32_t language = Loc_GetLanguage();
  for (int32_t subtitled : SUBTITLED_LANGUAGES)
    if (language == subtitled) profile->subtitles = 1;
  // One '0' character for each of 50 positions. The field has 64 bytes, and the zeroes left by the
  // memset behind them end the string.
  std::memset(profile->missionhighestdifficulty, '0', 50);
  std::memset(profile->missionsohighestdifficulty, '0', 50);
  profile->autoWeaponSwitch = 1;
  profile->autoMantle = 1;
  profile->aimAssistLockon = 1;
  profile->aimAssistSlowdown = 1;
  profile->exoShieldHoldEnabled = 1;
  profile->speechReduced = 0;
}

// Field order and widths are the format here: GamerProfile_ReadCoopSummary reads the same sequence
// without names or tags, so a change has to be made in both at once. Note that percentcompletemp
// comes third, after percentcompleteso.
void GamerProfile_WriteCoopSummary(MsgBuffer* msg, int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!msg || !profile) return;
  MSG_WriteLong(msg, profile->percentcompletesp);
  MSG_WriteLong(msg, profile->percentcompleteso);
  MSG_WriteLong(msg, profile->percentcompletemp);
  MSG_WriteLong(msg, profile->experience_MP);
  // Sent as one byte, so values from 0 to 255 survive the trip.
  MSG_WriteByte(msg, profile->prestige_MP);
  MSG_WriteShort(msg, profile->cardTitle);
  MSG_WriteShort(msg, profile->cardIcon);
  MSG_WriteString(msg, profile->clanPrefix);
  MSG_WriteLong(msg, profile->takeCoverWarnings);
  MSG_WriteByte(msg, profile->missionspecops);
  MSG_WriteString(msg, profile->missionsohighestdifficulty);
}

// Fills the staging record and leaves globalProfile alone until the summary is committed. Members
// that are not part of the message are zero, as the record is cleared first.
void GamerProfile_ReadCoopSummary(MsgBuffer* msg) {
  if (!msg) return;
  GamerProfile& staging = globalProfileStaging;
  std::memset(&staging, 0, sizeof(staging));
  staging.percentcompletesp = MSG_ReadLong(msg);
  staging.percentcompleteso = MSG_ReadLong(msg);
  staging.percentcompletemp = MSG_ReadLong(msg);
  staging.experience_MP = MSG_ReadLong(msg);
  // The mask turns a negative result into the 0 to 255 range, so -1 becomes 255.
  staging.prestige_MP = MSG_ReadByte(msg) & 0xff;
  // The cast brings back values above 32767, which a signed short shows as negative: a title of
  // 40000 read as -25536 becomes 40000 again.
  staging.cardTitle = static_cast<uint16_t>(MSG_ReadShort(msg));
  staging.cardIcon = static_cast<uint16_t>(MSG_ReadShort(msg));
  // The summary comes from a peer: the tag keeps at most 4 characters and
  // its terminator, whatever the peer sent.
  MSG_ReadString(msg, staging.clanPrefix, sizeof(staging.clanPrefix));
  staging.takeCoverWarnings = MSG_ReadLong(msg);
  staging.missionspecops = static_cast<uint8_t>(MSG_ReadByte(msg));
  // Also limited by the size of its field, as the length comes from the message.
  MSG_ReadString(msg, staging.missionsohighestdifficulty, sizeof(staging.missionsohighestdifficulty));
}

// Copies the whole record, so members the summary does not carry become zero in globalProfile too.
// Call it after GamerProfile_ReadCoopSummary has filled the staging record.
void GamerProfile_CommitCoopSummary() { globalProfile = globalProfileStaging; }
