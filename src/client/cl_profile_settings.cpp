// The profile's settings files: a 12-byte header ("SEMV", version 21, 1),
// then one tagged entry per used slot. Reading parses a file into the
// record's slot cache and copies each slot whose type matches its mapping;
// writing fills the cache from the record and serialises it.
#include <cstring>

#include "client/cl_profile.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/print.h"
#include "renderer/r_public.h"

namespace {

constexpr uint8_t SETTINGS_MAGIC[4] = {'S', 'E', 'M', 'V'};
// The least buffer size Settings_Write accepts: four magic bytes, a four-byte version and a
// four-byte word. Checking it once up front lets the header be written with no room test per item.
constexpr int32_t SETTINGS_HEADER_SIZE = 12;

// A scalar row has no offset or size because its value is held in the slot itself. The type must
// match the field's real width: an INT or FLOAT row copies four bytes, a USHORT row two, and a
// BYTE or BOOL row one.
#define MAP(field, type) {offsetof(GamerProfile, field), type, 0, 0}
// The offset is the place in the file kind's data area, and the size is the capacity there. For a
// STRING the size includes the zero byte, so a size of 5 holds at most four characters.
#define MAP_DATA(field, type, offset, size) {offsetof(GamerProfile, field), type, offset, size}
#define UNUSED {0, PROFILE_TYPE_NONE, 0, 0}

// A row's position is its slot number, and that number is what the file stores. Inserting or
// removing a row would shift the later ones and load existing files into the wrong fields, so gaps
// are held open with UNUSED. The data ranges must stay disjoint: clanPrefix ends at 578 + 5 = 583,
// exactly where sp_mpGearUnlocks begins.
constexpr SettingsMapping MAPPING_C[SETTINGS_SLOT_COUNT] = {
    MAP(invertedPitch, PROFILE_TYPE_BOOL),
    MAP(autoAim, PROFILE_TYPE_BOOL),
    MAP(viewSensitivity, PROFILE_TYPE_FLOAT),
    MAP(optionFloat3, PROFILE_TYPE_FLOAT),
    MAP(optionFloat4, PROFILE_TYPE_FLOAT),
    MAP(blackLevel, PROFILE_TYPE_FLOAT),
    MAP(volume, PROFILE_TYPE_FLOAT),
    MAP(safeareaHorizontal, PROFILE_TYPE_FLOAT),
    MAP(safeareaVertical, PROFILE_TYPE_FLOAT),
    MAP(timePlayedSP, PROFILE_TYPE_INT),
    MAP(timePlayedMP, PROFILE_TYPE_INT),
    MAP(timePlayedSO, PROFILE_TYPE_INT),
    MAP(percentcompletesp, PROFILE_TYPE_INT),
    MAP(percentcompletemp, PROFILE_TYPE_INT),
    MAP(percentcompleteso, PROFILE_TYPE_INT),
    MAP(hasEverPlayed_MainMenu, PROFILE_TYPE_BOOL),
    MAP(hasEverPlayed_SP, PROFILE_TYPE_BOOL),
    MAP(hasEverPlayed_SO, PROFILE_TYPE_BOOL),
    MAP(hasEverPlayed_MP, PROFILE_TYPE_BOOL),
    MAP(canSkipOffensiveMissions, PROFILE_TYPE_BOOL),
    MAP(rumble, PROFILE_TYPE_BOOL),
    UNUSED,  // 21
    MAP_DATA(gpadButtonsConfig, PROFILE_TYPE_STRING, 0, 32),
    MAP_DATA(gpadSticksConfig, PROFILE_TYPE_STRING, 32, 32),
    MAP(viewedPatchNotesVersion, PROFILE_TYPE_INT),
    MAP(viewedGameInfosVersion, PROFILE_TYPE_INT),
    MAP(cardIcon, PROFILE_TYPE_USHORT),
    MAP(cardTitle, PROFILE_TYPE_USHORT),
    MAP(experience_MP, PROFILE_TYPE_INT),
    MAP(prestige_MP, PROFILE_TYPE_INT),
    MAP_DATA(iconUnlocked, PROFILE_TYPE_BYTES, 64, 128),
    MAP_DATA(titleUnlocked, PROFILE_TYPE_BYTES, 192, 128),
    MAP_DATA(iconNew, PROFILE_TYPE_BYTES, 320, 128),
    MAP_DATA(titleNew, PROFILE_TYPE_BYTES, 448, 128),
    MAP_DATA(unlock, PROFILE_TYPE_BYTES, 576, 1),
    MAP_DATA(unlockNew, PROFILE_TYPE_BYTES, 577, 1),
    MAP_DATA(clanPrefix, PROFILE_TYPE_STRING, 578, 5),
    MAP(leanEnabled, PROFILE_TYPE_BOOL),
    MAP(useVexelClanTag, PROFILE_TYPE_BOOL),
    MAP_DATA(vexelClanTagText, PROFILE_TYPE_STRING, 592, 5),
    MAP(vexelClanLevel, PROFILE_TYPE_INT),
    UNUSED,  // 41
    MAP(lastDailyCheck, PROFILE_TYPE_INT),
    UNUSED,  // 43
    MAP(renderColorBlind, PROFILE_TYPE_BOOL),
    MAP(gpadEnabled, PROFILE_TYPE_BOOL),
    UNUSED,  // 46
    MAP(firstTimePlayedSPTime, PROFILE_TYPE_INT),
    MAP(speechReduced, PROFILE_TYPE_BOOL),
    MAP(autoWeaponSwitch, PROFILE_TYPE_BOOL),
    MAP(autoMantle, PROFILE_TYPE_BOOL),
    MAP(aimAssistLockon, PROFILE_TYPE_BOOL),
    MAP(aimAssistSlowdown, PROFILE_TYPE_BOOL),
    MAP(exoShieldHoldEnabled, PROFILE_TYPE_BOOL),
    MAP_DATA(sp_mpGearUnlocks, PROFILE_TYPE_BYTES, 583, 4),
    // 55-71 unused
};

// Slot numbers and data offsets here are independent of the other table, since each file kind has
// its own slots and data area. The difficulty and save game rows are STRING, so only the bytes
// before the first zero byte are kept; a field that may hold zeros in the middle needs BYTES, as
// sp_upgradePurchased has.
constexpr SettingsMapping MAPPING_S[SETTINGS_SLOT_COUNT] = {
    MAP(difficulty, PROFILE_TYPE_INT),
    MAP(takeCoverWarnings, PROFILE_TYPE_INT),
    MAP(cheatPoints, PROFILE_TYPE_INT),
    MAP(intelBits[0], PROFILE_TYPE_INT),
    MAP(intelBits[1], PROFILE_TYPE_INT),
    MAP(subtitles, PROFILE_TYPE_BOOL),
    MAP(highestMission, PROFILE_TYPE_BYTE),
    MAP(missionspecops, PROFILE_TYPE_BYTE),
    UNUSED,  // 8
    MAP_DATA(missionhighestdifficulty, PROFILE_TYPE_STRING, 0, 64),
    MAP_DATA(missionsohighestdifficulty, PROFILE_TYPE_STRING, 64, 64),
    MAP_DATA(saveGameRecord, PROFILE_TYPE_STRING, 128, 256),
    MAP(sp_upgradePoints, PROFILE_TYPE_INT),
    MAP_DATA(sp_upgradePurchased, PROFILE_TYPE_BYTES, 384, 5),
    MAP_DATA(sp_upgradeActionPerformed, PROFILE_TYPE_BYTES, 389, 1),
    MAP(sp_upgradeChallenge[0], PROFILE_TYPE_INT),
    MAP(sp_upgradeChallenge[1], PROFILE_TYPE_INT),
    MAP(sp_upgradeChallenge[2], PROFILE_TYPE_INT),
    MAP(sp_upgradeChallenge[3], PROFILE_TYPE_INT),
    MAP(sp_upgradeChallenge[4], PROFILE_TYPE_INT),
    MAP(sp_upgradeChallenge[5], PROFILE_TYPE_INT),
    MAP(sp_upgradeChallenge[6], PROFILE_TYPE_INT),
    MAP(sp_upgradeChallenge[7], PROFILE_TYPE_INT),
    MAP(hitsoundDisabled, PROFILE_TYPE_BOOL),
    MAP(speakerConfig, PROFILE_TYPE_INT),
    MAP(invertedFlightPitch, PROFILE_TYPE_BOOL),
    MAP(sp_duration_total_seconds, PROFILE_TYPE_INT),
    MAP(sp_duration_total_paused_seconds, PROFILE_TYPE_INT),
    MAP(sp_career_kills_total, PROFILE_TYPE_INT),
    MAP(sp_career_deaths_total, PROFILE_TYPE_INT),
    MAP(ach_escapeArtist, PROFILE_TYPE_INT),
    MAP(ach_loudEnoughForYou, PROFILE_TYPE_INT),
    MAP(ach_maximumOverdrive, PROFILE_TYPE_INT),
    MAP(ach_flySwatter, PROFILE_TYPE_INT),
    MAP(ach_riotControl, PROFILE_TYPE_INT),
    MAP(hasExoUpgradeTokenDLC, PROFILE_TYPE_BOOL),
    // 36-71 unused
};

#undef MAP
#undef MAP_DATA
#undef UNUSED

// Every text and byte set of a mapping lies inside the data area.
constexpr bool mappingFits(const SettingsMapping (&mapping)[SETTINGS_SLOT_COUNT]) {
  for (const SettingsMapping& m : mapping) {
    if (m.type != PROFILE_TYPE_STRING && m.type != PROFILE_TYPE_BYTES) continue;
    // The bound is strict, so a range may not use the last byte of the area. It agrees with
    // dataRangeValid, which means the ranges Settings_Fill stores are accepted again by
    // Settings_Parse. Overlap between rows is not tested here and has to be kept out by hand.
    if (m.size < 1 || m.dataOffset < 0 || m.dataOffset + m.size >= SETTINGS_DATA_SIZE) return false;
  }
  return true;
}
static_assert(mappingFits(MAPPING_C) && mappingFits(MAPPING_S));

// A little-endian reader whose reads past the end give 0.
struct SettingsReader {
  const uint8_t* data;
  int32_t length;
  int32_t pos;

  // The position can move beyond the length, because byte() advances even when nothing is left;
  // the result is held at 0 instead of going negative.
  int32_t left() const { return pos < length ? length - pos : 0; }
  uint8_t byte() {
    const uint8_t value = pos < length ? data[pos] : 0;
    ++pos;
    return value;
  }
  uint16_t u16() {
    // The low byte is read in its own statement because the order of two calls within one
    // expression is not fixed. The bytes 34 12 (hex) give 0x1234.
    const uint16_t lo = byte();
    return static_cast<uint16_t>(lo | (byte() << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
};

bool dataRangeValid(int16_t offset, uint16_t size) {
  // The sum is computed in int, so it cannot wrap: 32767 + 65535 is 98302 and is refused. A stored
  // offset of 0xFFFF arrives here as -1 and fails the first test.
  return offset >= 0 && size >= 1 && offset + size < SETTINGS_DATA_SIZE;
}

// Reads the type byte and then a payload whose layout depends on it. The slot and the data area
// are filled while reading, so after a false result they can hold part of an entry and the caller
// must discard them.
bool parseEntry(SettingsReader& in, SettingsSlot& slot, uint8_t* data) {
  slot.type = in.byte();
  if (in.left() == 0 || slot.type == PROFILE_TYPE_NONE || slot.type > PROFILE_TYPE_BYTES) return false;
  switch (slot.type) {
    case PROFILE_TYPE_BYTE:
    case PROFILE_TYPE_BOOL: slot.value.byteValue = in.byte(); return true;
    case PROFILE_TYPE_USHORT: slot.value.ushortValue = in.u16(); return true;
    case PROFILE_TYPE_INT: slot.value.intValue = static_cast<int32_t>(in.u32()); return true;
    case PROFILE_TYPE_FLOAT: {
      const uint32_t bits = in.u32();
      // Copies the bit pattern, as an assignment from the integer would convert its numeric value
      // instead.
      std::memcpy(&slot.value.floatValue, &bits, 4);
      return true;
    }
    case PROFILE_TYPE_STRING: {
      slot.value.data.offset = static_cast<int16_t>(in.u16());
      slot.value.data.length = in.u16();
      if (!dataRangeValid(slot.value.data.offset, slot.value.data.length)) return false;
      uint8_t* out = data + slot.value.data.offset;
      // The stored length is the capacity, not the number of bytes that follow; the text ends at
      // its zero byte. With a capacity of 32, "abc" takes four bytes here and the next entry
      // starts right after them. Bytes of the data area behind the terminator are left as they
      // were.
      for (int32_t i = 0; i < slot.value.data.length; ++i) {
        if (in.left() == 0) return false;
        out[i] = in.byte();
        if (out[i] == 0) return true;
      }
      return false;  // no terminator within the capacity
    }
    case PROFILE_TYPE_BYTES: {
      slot.value.data.offset = static_cast<int16_t>(in.u16());
      slot.value.data.length = in.u16();
      if (!dataRangeValid(slot.value.data.offset, slot.value.data.length)) return false;
      uint8_t* out = data + slot.value.data.offset;
      std::memset(out, 0, slot.value.data.length);
      // Unlike a text, a byte set is stored at its full length. The length must be compared with
      // the remaining input first, because the memcpy below bypasses the bounds test in byte().
      if (slot.value.data.length > in.left()) return false;
      std::memcpy(out, in.data + in.pos, slot.value.data.length);
      in.pos += slot.value.data.length;
      return true;
    }
    default: return false;
  }
}

// A bounded little-endian writer: an item that does not fit is refused.
struct SettingsWriter {
  uint8_t* data;
  int32_t size;
  int32_t pos;

  bool room(int32_t bytes) const { return pos + bytes <= size; }
  // Does no bounds test itself: the caller has to ask room() for the whole item before writing any
  // of it.
  void byte(uint8_t value) { data[pos++] = value; }
  void u16(uint16_t value) {
    byte(static_cast<uint8_t>(value));
    byte(static_cast<uint8_t>(value >> 8));
  }
  void u32(uint32_t value) {
    u16(static_cast<uint16_t>(value));
    u16(static_cast<uint16_t>(value >> 16));
  }
};

uint8_t* recordField(GamerProfile* profile, const SettingsMapping& m) {
  return reinterpret_cast<uint8_t*>(profile) + m.fieldOffset;
}
const uint8_t* recordField(const GamerProfile* profile, const SettingsMapping& m) {
  return reinterpret_cast<const uint8_t*>(profile) + m.fieldOffset;
}

// The two files' read buffers.
struct SettingsReadBuffer {
  uint8_t bytes[SETTINGS_FILE_MAX];
  int32_t length;
};
// Indexed by SettingsFileKind and shared by all controllers, so a load overwrites what the
// previous one read, and two loads must not run at the same time.
SettingsReadBuffer readBuffers[2];

void readSettingsFile(const char* name, SettingsReadBuffer* buffer) {
  buffer->length = 0;
  std::memset(buffer->bytes, 0, sizeof(buffer->bytes));
  int32_t handle = 0;
  const int64_t length = FS_FOpenFileRead(name, &handle);
  if (length < 0 || !handle) return;
  // Only a complete read counts. A file that is too large or read short leaves zeroed bytes and
  // length 0, the same state as a file that could not be opened, and GamerProfile_Load recognises
  // that state by the first byte.
  if (length <= SETTINGS_FILE_MAX && FS_Read(buffer->bytes, length, handle) == length)
    buffer->length = static_cast<int32_t>(length);
  else
    std::memset(buffer->bytes, 0, sizeof(buffer->bytes));
  FS_FCloseFile(handle);
}

// Empties the caches of both file kinds but leaves the record's own fields alone, so values
// already applied survive and the next Settings_Fill rebuilds the mapped slots from them.
void clearCaches(GamerProfile* profile) {
  std::memset(profile->settingsC, 0, sizeof(profile->settingsC));
  std::memset(profile->settingsCData, 0, sizeof(profile->settingsCData));
  std::memset(profile->settingsS, 0, sizeof(profile->settingsS));
  std::memset(profile->settingsSData, 0, sizeof(profile->settingsSData));
}

// Parses one read buffer into its cache; false clears every cache.
bool loadFromBuffer(GamerProfile* profile, const SettingsReadBuffer& buffer, SettingsFileKind kind) {
  SettingsSlot* slots = kind == SETTINGS_C ? profile->settingsC : profile->settingsS;
  uint8_t* data = kind == SETTINGS_C ? profile->settingsCData : profile->settingsSData;
  // The whole buffer is parsed before anything is applied, so a file that breaks off at its last
  // entry changes no mapped field of the record.
  if (!Settings_Parse(buffer.bytes, buffer.length, slots, data)) {
    clearCaches(profile);
    return false;
  }
  Settings_Apply(Settings_GetMapping(kind), SETTINGS_SLOT_COUNT, slots, data, profile);
  return true;
}

// The time played, the gamepad configuration and the sound dvars come from
// the running game after every load and before every write.
void refreshFromGame(int32_t controller) {
  Profile_ExecGamepadConfig(controller);
  Profile_AccumulateTimePlayed(controller);
  Profile_CopySoundDvars(controller);
}

void writeFile(const char* name, const SettingsSlot* slots, const uint8_t* data) {
  uint8_t buffer[SETTINGS_FILE_MAX] = {};
  const int32_t length = Settings_Write(slots, data, buffer, sizeof(buffer));
  const int32_t handle = FS_FOpenFileWriteToDir(name, SETTINGS_FOLDER, FS_GetCurrentThreadKind());
  if (!handle) return;  // a profile that cannot be written is skipped
  // Writes just the bytes that Settings_Write produced, not the whole buffer.
  FS_Write(buffer, length, handle);
  FS_FCloseFile(handle);
}

}  // namespace

const SettingsMapping* Settings_GetMapping(SettingsFileKind kind) {
  return kind == SETTINGS_C ? MAPPING_C : MAPPING_S;
}

// Stores entries as they are met, so on false the slots may hold a mix of new and old entries. If
// a slot number occurs twice, the later entry replaces the earlier one.
bool Settings_Parse(const uint8_t* buffer, int32_t length, SettingsSlot* slots, uint8_t* data) {
  if (!buffer || length < 0 || !slots || !data) return false;
  SettingsReader in{buffer, length, 0};
  if (in.left() < 4) return false;
  for (uint8_t magic : SETTINGS_MAGIC)
    if (in.byte() != magic) return false;
  if (in.left() < 4 || in.u32() != SETTINGS_VERSION) return false;
  // A file that ends inside the last header word is accepted as having no entries: with 10 bytes,
  // 2 are left here, the position jumps to 10 and the loop does not run.
  if (in.left() < 4)
    in.pos = in.length;
  else
    in.u32();  // written as 1, never checked
  while (in.left() > 0) {
    const int32_t start = in.pos;
    const uint8_t slotNumber = in.byte();
    // A single byte after the last complete entry is tolerated, whatever its value, because this
    // test comes before the range check on the slot number.
    if (in.left() == 0) return true;
    // Only the table size is checked. An entry for an unmapped slot is still parsed and cached,
    // and Settings_Apply then passes over it.
    if (slotNumber >= SETTINGS_SLOT_COUNT) return false;
    if (!parseEntry(in, slots[slotNumber], data)) return false;
    if (in.pos == start) return false;
  }
  return true;
}

void Settings_Apply(const SettingsMapping* mapping, int32_t count, const SettingsSlot* slots, const uint8_t* data,
                    GamerProfile* profile) {
  if (!mapping || !slots || !data || !profile) return;
  for (int32_t i = 0; i < count && i < SETTINGS_SLOT_COUNT; ++i) {
    const SettingsMapping& m = mapping[i];
    const SettingsSlot& slot = slots[i];
    // A slot that was absent from the file or has another type leaves the field at its present
    // value, so defaults set earlier stay in force for it.
    if (m.type == PROFILE_TYPE_NONE || slot.type != m.type) continue;
    uint8_t* field = recordField(profile, m);
    switch (m.type) {
      case PROFILE_TYPE_BYTE:
      case PROFILE_TYPE_BOOL: field[0] = slot.value.byteValue; break;
      case PROFILE_TYPE_USHORT: std::memcpy(field, &slot.value.ushortValue, 2); break;
      case PROFILE_TYPE_INT:
      // The four bytes are moved as raw bits for both types, so a float goes through without
      // numeric conversion.
      case PROFILE_TYPE_FLOAT: std::memcpy(field, &slot.value.intValue, 4); break;
      case PROFILE_TYPE_STRING:
      case PROFILE_TYPE_BYTES: {
        // The file chose the offset and the parser checked it against the
        // file's own length: the mapped size must fit the area as well.
        const int32_t offset = slot.value.data.offset;
        if (offset < 0 || offset + m.size > SETTINGS_DATA_SIZE) break;
        if (m.type == PROFILE_TYPE_STRING) {
          // Looks at no more than size - 1 bytes, which leaves room for the terminator even if the
          // data has none in that span. A row of size 5 takes at most four characters and puts the
          // zero at index 4 or earlier.
          const size_t length = strnlen(reinterpret_cast<const char*>(data + offset), m.size - 1);
          std::memcpy(field, data + offset, length);
          field[length] = '\0';
        } else {
          std::memcpy(field, data + offset, m.size);
        }
        break;
      }
      default: break;
    }
  }
}

// The reverse of Settings_Apply: takes the mapped fields into the cache for Settings_Write. Texts
// and byte sets go to the offsets of the mapping, whatever offsets the loaded file used.
void Settings_Fill(const SettingsMapping* mapping, int32_t count, SettingsSlot* slots, uint8_t* data,
                   const GamerProfile* profile) {
  if (!mapping || !slots || !data || !profile) return;
  for (int32_t i = 0; i < count && i < SETTINGS_SLOT_COUNT; ++i) {
    const SettingsMapping& m = mapping[i];
    // An unmapped slot is not reset, so an entry that the parser cached there is still written out
    // again.
    if (m.type == PROFILE_TYPE_NONE) continue;
    SettingsSlot& slot = slots[i];
    slot = SettingsSlot{};
    slot.type = m.type;
    const uint8_t* field = recordField(profile, m);
    switch (m.type) {
      case PROFILE_TYPE_BYTE:
      case PROFILE_TYPE_BOOL: slot.value.byteValue = field[0]; break;
      case PROFILE_TYPE_USHORT: std::memcpy(&slot.value.ushortValue, field, 2); break;
      case PROFILE_TYPE_INT:
      case PROFILE_TYPE_FLOAT: std::memcpy(&slot.value.intValue, field, 4); break;
      case PROFILE_TYPE_STRING: {
        slot.value.data.offset = m.dataOffset;
        // Stores the capacity rather than the text's length, since the parser fails when it finds
        // no zero byte within this number of bytes.
        slot.value.data.length = m.size;
        const size_t length = strnlen(reinterpret_cast<const char*>(field), m.size - 1);
        std::memcpy(data + m.dataOffset, field, length);
        data[m.dataOffset + length] = 0;
        break;
      }
      case PROFILE_TYPE_BYTES:
        slot.value.data.offset = m.dataOffset;
        slot.value.data.length = m.size;
        std::memcpy(data + m.dataOffset, field, m.size);
        break;
      default: break;
    }
  }
}

// Returns the number of bytes written, or 0 for bad arguments. Slots go out in ascending order,
// and the first one that does not fit ends the output, so later slots are dropped even if they are
// smaller.
int32_t Settings_Write(const SettingsSlot* slots, const uint8_t* data, uint8_t* buffer, int32_t size) {
  if (!slots || !data || !buffer || size < SETTINGS_HEADER_SIZE) return 0;
  SettingsWriter out{buffer, size, 0};
  for (uint8_t magic : SETTINGS_MAGIC) out.byte(magic);
  out.u32(SETTINGS_VERSION);
  out.u32(1);
  for (int32_t i = 0; i < SETTINGS_SLOT_COUNT; ++i) {
    const SettingsSlot& slot = slots[i];
    if (slot.type == PROFILE_TYPE_NONE || slot.type > PROFILE_TYPE_BYTES) continue;
    const int32_t entryStart = out.pos;
    if (!out.room(2)) break;
    out.byte(static_cast<uint8_t>(i));
    out.byte(slot.type);
    bool fits = true;
    switch (slot.type) {
      case PROFILE_TYPE_BYTE:
      case PROFILE_TYPE_BOOL:
        if ((fits = out.room(1))) out.byte(slot.value.byteValue);
        break;
      case PROFILE_TYPE_USHORT:
        if ((fits = out.room(2))) out.u16(slot.value.ushortValue);
        break;
      case PROFILE_TYPE_INT:
      case PROFILE_TYPE_FLOAT:
        if ((fits = out.room(4))) out.u32(static_cast<uint32_t>(slot.value.intValue));
        break;
      case PROFILE_TYPE_STRING: {
        const bool valid = dataRangeValid(slot.value.data.offset, slot.value.data.length);
        const char* text = valid ? reinterpret_cast<const char*>(data + slot.value.data.offset) : "";
        const int32_t capacity = valid ? slot.value.data.length : 0;
        // The text is cut to the room left in the buffer and always ends
        // with its zero byte.
        if (!(fits = out.room(5))) break;
        out.u16(static_cast<uint16_t>(slot.value.data.offset));
        out.u16(slot.value.data.length);
        // One byte is held back for the zero. With a size of 100 and the position at 90, the room
        // is 9, so a text of 12 characters is cut to 9 and its terminator lands at index 99.
        const int32_t room = out.size - out.pos - 1;
        const int32_t length = static_cast<int32_t>(strnlen(text, capacity > 0 ? capacity - 1 : 0));
        const int32_t copied = length < room ? length : room;
        std::memcpy(out.data + out.pos, text, copied);
        out.pos += copied;
        out.byte(0);
        break;
      }
      case PROFILE_TYPE_BYTES: {
        const int32_t length = slot.value.data.length;
        if (!(fits = out.room(4 + length))) break;
        out.u16(static_cast<uint16_t>(slot.value.data.offset));
        out.u16(slot.value.data.length);
        if (dataRangeValid(slot.value.data.offset, slot.value.data.length))
          std::memcpy(out.data + out.pos, data + slot.value.data.offset, length);
        else
          std::memset(out.data + out.pos, 0, length);
        out.pos += length;
        break;
      }
      default: break;
    }
    if (!fits) {
      // Takes back the slot number and type already written. An INT entry needs six bytes: with
      // five left, the first two fit, the value does not, and the position returns to the entry's
      // start. A leftover slot number and type at the end would make Settings_Parse reject the
      // whole file.
      out.pos = entryStart;
      break;
    }
  }
  return out.pos;
}

void GamerProfile_ApplySettings(int32_t controller) {
  const GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  Cmd_ExecuteSingleCommand(controller, controller, "resetViewport");
  Dvar_SetBoolByName("snd_hitsoundDisabled", profile->hitsoundDisabled != 0);
  Dvar_SetIntByName("snd_speakerConfig", profile->speakerConfig);
}

void GamerProfile_InitDefaults() {
  constexpr int32_t controller = 0;
  GamerProfile* profile = GamerProfile_GetForController(controller);
  GamerProfile_SetDefaults(profile);
  Cmd_ExecuteSingleCommand(controller, controller, "difficultymedium");
  Profile_StartPlayingSession(controller);
  // Runs before the copy to the saved record, so the values taken from the game are part of the
  // baseline that GamerProfile_Update compares against.
  refreshFromGame(controller);
  *GamerProfile_GetSavedForController(controller) = *profile;
}

void GamerProfile_Load(int32_t controller) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  // Set before any file is read, so a profile with no files yet also counts as loaded and
  // GamerProfile_Update may write it.
  profile->loaded = 1;
  profile->readFailed = 0;
  R_PushRenderThreadUpdate();
  readSettingsFile(SETTINGS_FILE_C, &readBuffers[SETTINGS_C]);
  readSettingsFile(SETTINGS_FILE_S, &readBuffers[SETTINGS_S]);
  R_PopRenderThreadUpdate();
  // The first byte serves as the test for a file that was read: a failed read leaves it 0, while a
  // valid file starts with 'S'.
  if (readBuffers[SETTINGS_C].bytes[0]) {
    Profile_StartPlayingSession(controller);
    if (loadFromBuffer(profile, readBuffers[SETTINGS_C], SETTINGS_C)) GamerProfile_ApplySettings(controller);
  }
  // Does not depend on the first file's result. If this parse fails, both caches are emptied, but
  // the fields already applied from the first file remain in the record.
  if (readBuffers[SETTINGS_S].bytes[0]) loadFromBuffer(profile, readBuffers[SETTINGS_S], SETTINGS_S);
  refreshFromGame(controller);
  *GamerProfile_GetSavedForController(controller) = *profile;
}

void GamerProfile_Write(int32_t controller) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  // Zero means the time has not been recorded. It is set at the first write that finds a save game
  // name, and later writes keep it. This has to come before Settings_Fill, or the files would get
  // the old value.
  if (profile->firstTimePlayedSPTime == 0 && profile->saveGameRecord[0])
    profile->firstTimePlayedSPTime = static_cast<int32_t>(Sys_UnixTime());
  Profile_UpdateGearUnlocks(controller);
  Settings_Fill(MAPPING_S, SETTINGS_SLOT_COUNT, profile->settingsS, profile->settingsSData, profile);
  Settings_Fill(MAPPING_C, SETTINGS_SLOT_COUNT, profile->settingsC, profile->settingsCData, profile);
  writeFile(SETTINGS_FILE_C, profile->settingsC, profile->settingsCData);
  writeFile(SETTINGS_FILE_S, profile->settingsS, profile->settingsSData);
}

// The refresh from the game takes place even when write is false; the flag only controls the
// comparison and the files.
void GamerProfile_Update(int32_t controller, bool write) {
  GamerProfile* profile = GamerProfile_GetForController(controller);
  if (!profile) return;
  refreshFromGame(controller);
  if (!write) return;
  // Without this test, a record that was never loaded could replace the settings on disk.
  if (!profile->loaded || profile->readFailed) return;
  GamerProfile* saved = GamerProfile_GetSavedForController(controller);
  // Time played alone changes the record every second: differences below
  // five minutes do not count as a change.
  int32_t* const current[3] = {&profile->timePlayedSP, &profile->timePlayedMP, &profile->timePlayedSO};
  int32_t* const previous[3] = {&saved->timePlayedSP, &saved->timePlayedMP, &saved->timePlayedSO};
  int32_t old[3];
  for (int32_t i = 0; i < 3; ++i) {
    old[i] = *previous[i];
    // Widened to 64 bits because the difference of two 32-bit values can overflow. With 1000
    // saved, a current value of 1299 differs by 299 and is ignored, while 1300 differs by 300 and
    // counts.
    const int64_t difference = static_cast<int64_t>(*current[i]) - *previous[i];
    // The saved counter temporarily takes the current value, so the memcmp over the whole record
    // does not see this small difference. Each of the three counters is judged separately.
    if (difference > -300 && difference < 300) *previous[i] = *current[i];
  }
  if (std::memcmp(profile, saved, sizeof(GamerProfile)) == 0) {
    // Puts the old baseline back so that short spans add up. If a check at 200 seconds kept the
    // new value, one at 400 would again see only 200, and time played alone would not trigger a
    // write.
    for (int32_t i = 0; i < 3; ++i) *previous[i] = old[i];
    return;
  }
  // Must come before the copy below, because writing changes the record as well: it refills the
  // caches and may set firstTimePlayedSPTime. Copying first would make the next comparison find a
  // difference and write again.
  GamerProfile_Write(controller);
  *saved = *profile;
}

void GamerProfile_UpdateAndWrite(int32_t controller) { GamerProfile_Update(controller, true); }
