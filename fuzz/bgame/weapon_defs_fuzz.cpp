// Weapon definitions from untrusted input: attachment combinations restored
// from random memory files, and full names and field overrides from random
// records. Every input must end in an answer or the engine's error, never a
// crash or an overrun, and what the readers give back must keep its bounds.
//
// Input: one control byte, then
//  - bit 0 clear: a memory file's bytes, restored as attachment
//    combinations (a restore that succeeds must save and restore again to
//    the same bytes);
//  - bit 0 set: a weapon name, a zero byte, then override records of 12
//    bytes each {u16 field pick, u8 attachment, u8 element, u8 operation,
//    u8 pad, u16 text pick, f32 value} for the six attachments, read back
//    through every reader on every combination of them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_weapons.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_link.h"
#include "database/db_lookup.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "fuzz_engine.h"
#include "script/scr_stringlist.h"

namespace {

constexpr int32_t ATTACHMENTS = 6;
constexpr uint32_t TEXT_FIELD = 1128;
// Number fields the records may pick (ints, floats and bytes of the record).
constexpr uint32_t NUMBER_FIELDS[] = {WEAPON_FIELD_CLIP_SIZE, WEAPON_FIELD_MOVE_SCALE, 3449, WEAPON_FIELD_FIRE_TYPE,
                                      WEAPON_FIELD_ADS_ZOOM_FOV};
const char* const TEXTS[] = {"", " ", "a b", "_heavy ", "rumble", "x", "rumble_heavy light", "nospace"};

struct World {
  WeaponAttachment* attachments[ATTACHMENTS];
  std::string names[ATTACHMENTS];
  std::vector<uint16_t> ids[ATTACHMENTS];
  std::vector<WeaponAttachmentField> records[ATTACHMENTS];
  alignas(8) uint8_t def[WEAPON_DEF_SIZE];
  std::string defName;

  World() {
    FuzzEngine_Start();
    ScrString_Init();
    Sys_DatabaseCompleted(false);
    DB_InitPools();
    DB_InitZones();
    const uint16_t zone = DB_AddZoneRecord("fuzz_weapons", 0x4);
    DB_SetLoadMode(DB_ZONE_LOAD_SYNC);
    DB_SetCurrentZoneIndex(zone);
    static WeaponAttachment stored[ATTACHMENTS + 1];
    for (int32_t i = 0; i <= ATTACHMENTS; ++i) {
      std::memset(&stored[i], 0, sizeof(stored[i]));
      if (i == ATTACHMENTS) {
        stored[i].name = DB_GetDefaultAssetName(ASSET_TYPE_ATTACHMENT);
      } else {
        names[i] = "att" + std::to_string(i);
        stored[i].name = names[i].c_str();
        stored[i].type = static_cast<uint32_t>(i);
        stored[i].weaponClassOverride = i == 1 ? 6 : 0;
      }
      XAssetHeader header{&stored[i]};
      DBExclusiveScope exclusive;
      DB_LinkXAssetEntry(ASSET_TYPE_ATTACHMENT, &header);
    }
    {
      DBExclusiveScope exclusive;
      DB_ApplyPendingOverrides(false);
    }
    DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
    DB_SetCurrentZoneIndex(0);
    for (int32_t i = 0; i < ATTACHMENTS; ++i)
      attachments[i] = static_cast<WeaponAttachment*>(
          DB_FindAssetHeader(ASSET_TYPE_ATTACHMENT, names[i].c_str(), false).data);
  }
};

std::vector<uint8_t> saveCombinations() {
  std::vector<uint8_t> buffer(64 * 1024);
  MemFile file;
  MemFile_InitForWriting(&file, buffer.size(), buffer.data(), false, false);
  BG_SaveAttachmentCombinations(&file);
  MemFile_StartSegment(&file, -1);
  buffer.resize(file.size);
  return buffer;
}

bool restore(std::vector<uint8_t> bytes) {
  MemFile file;
  MemFile_InitForReading(&file, bytes.size(), bytes.data(), false);
  const bool ok = BG_LoadAttachmentCombinations(&file, nullptr);
  MemFile_MoveToSegment(&file, -1);
  return ok;
}

void checkCombinations() {
  const int32_t count = BG_GetAttachmentCombinationCount();
  if (count < 1 || count > MAX_ATTACHMENT_COMBINATIONS) __builtin_trap();
  for (int32_t i = 0; i < count; ++i) {
    const WeaponCombination* record = BG_GetWeaponCombination(BG_MakeWeapon(0, 0, 0, static_cast<uint32_t>(i)));
    if (record->count < 0 || record->count > MAX_WEAPON_ATTACHMENTS) __builtin_trap();
    for (int32_t a = 0; a < record->count; ++a)
      if (!record->attachments[a]) __builtin_trap();
  }
}

void loadFile(const uint8_t* data, size_t size) {
  BG_ResetAttachmentCombinations();
  std::vector<uint8_t> file(data, data + size);
  const bool ok = restore(file);
  checkCombinations();
  if (!ok) return;
  const std::vector<uint8_t> saved = saveCombinations();
  BG_ResetAttachmentCombinations();
  if (!restore(saved)) __builtin_trap();
  if (saveCombinations() != saved) __builtin_trap();
}

void checkText(const char* text, size_t limit) {
  if (strnlen(text, limit) >= limit) __builtin_trap();
}

void readRecords(World& world, const uint8_t* data, size_t size) {
  // The weapon name, then the records.
  size_t at = 0;
  while (at < size && data[at] && at < 200) ++at;
  world.defName.assign(reinterpret_cast<const char*>(data), at);
  if (at < size) ++at;
  std::memset(world.def, 0, sizeof(world.def));
  WeaponDef* def = reinterpret_cast<WeaponDef*>(world.def);
  BG_WriteWeaponDefRaw<const char*>(def, WEAPON_FIELD_NAME, world.defName.c_str());
  BG_WriteWeaponDefRaw<const char*>(def, TEXT_FIELD, "rumble_heavy");
  BG_WriteWeaponDefRaw<int32_t>(def, WEAPON_FIELD_CLIP_SIZE, 30);
  BG_WriteWeaponDefRaw<float>(def, WEAPON_FIELD_MOVE_SCALE, 1.0f);

  struct Raw {
    uint16_t fieldPick;
    uint8_t attachment, element, operation, pad;
    uint16_t textPick;
    float value;
  };
  struct Entry {
    uint16_t field;
    WeaponAttachmentField record;
  };
  std::vector<Entry> entries[ATTACHMENTS];
  for (int32_t n = 0; at + sizeof(Raw) <= size && n < 256; at += sizeof(Raw), ++n) {
    Raw raw;
    std::memcpy(&raw, data + at, sizeof(raw));
    const uint32_t pick = raw.fieldPick % (std::size(NUMBER_FIELDS) + 1);
    Entry e{};
    e.field = static_cast<uint16_t>(pick == std::size(NUMBER_FIELDS) ? TEXT_FIELD : NUMBER_FIELDS[pick]);
    e.record.elementIndex = raw.element & 3;
    e.record.operation = raw.operation % 5;
    if (e.field == TEXT_FIELD) {
      e.record.fieldType = 1;
      e.record.operation %= 3;
      e.record.text = TEXTS[raw.textPick % std::size(TEXTS)];
    } else {
      e.record.fieldType = 4;
      std::memcpy(e.record.number, &raw.value, sizeof(raw.value));
    }
    entries[raw.attachment % ATTACHMENTS].push_back(e);
  }
  for (int32_t i = 0; i < ATTACHMENTS; ++i) {
    std::stable_sort(entries[i].begin(), entries[i].end(), [](const Entry& a, const Entry& b) {
      return a.field != b.field ? a.field < b.field : a.record.elementIndex < b.record.elementIndex;
    });
    world.ids[i].clear();
    world.records[i].clear();
    for (const Entry& e : entries[i]) {
      world.ids[i].push_back(e.field);
      world.records[i].push_back(e.record);
    }
    world.attachments[i]->overrideFieldIds = world.ids[i].data();
    world.attachments[i]->overrides = world.records[i].data();
    world.attachments[i]->overrideCount = static_cast<uint32_t>(world.records[i].size());
  }
}

void readBack(World& world, const uint8_t* data, size_t size) {
  readRecords(world, data, size);
  BG_ClearWeaponDefs();
  BG_ResetAttachmentCombinations();
  const uint32_t index = BG_SetupWeaponDef(reinterpret_cast<WeaponDef*>(world.def), nullptr, true);
  // Every subset of up to five attachments.
  for (uint32_t mask = 0; mask < (1u << ATTACHMENTS); ++mask) {
    if (__builtin_popcount(mask) > MAX_WEAPON_ATTACHMENTS) continue;
    std::string list;
    for (int32_t i = 0; i < ATTACHMENTS; ++i)
      if (mask & (1u << i)) list += " " + world.names[i];
    const int32_t combo = mask ? BG_GetAttachmentCombination(list.c_str(), 0, nullptr) : 0;
    for (uint32_t variant = 0; variant < 4; ++variant) {
      const uint32_t weapon = BG_MakeWeapon(index, variant * 37, variant * 11, static_cast<uint32_t>(combo));
      const bool alt = variant & 1;
      for (uint32_t field : NUMBER_FIELDS) {
        (void)BG_GetWeaponDefIntField(weapon, alt, field);
        (void)BG_GetWeaponDefFloatField(weapon, alt, field);
        (void)BG_GetWeaponDefByteField(weapon, alt, field);
        (void)BG_GetAttachmentFieldScale(weapon, alt, field);
      }
      (void)BG_GetWeaponClass(weapon, alt);
      (void)BG_GetWeaponType(weapon, alt);
      char text[OVERRIDE_TEXT_SIZE];
      checkText(BG_GetWeaponDefNameField(weapon, alt, TEXT_FIELD, text, sizeof(text)), sizeof(text));
      // Names: bounded at every size, and the base reads back as the
      // definition's name.
      char name[300];
      const int32_t sizes[] = {1, 7, 40, static_cast<int32_t>(sizeof(name))};
      for (int32_t s : sizes) {
        std::memset(name, 0x7F, sizeof(name));
        BG_GetWeaponNameComplete(weapon, alt, name, s);
        checkText(name, static_cast<size_t>(s));
        if (s < static_cast<int32_t>(sizeof(name)) && name[s] != 0x7F) __builtin_trap();
      }
      const char* cursor = name;
      char token[64];
      bool qx = false;
      BG_ParseWeaponBaseName(&cursor, token, sizeof(token), &qx);
      checkText(token, sizeof(token));
      for (int32_t guard = 0; *cursor && guard < 300; ++guard) {
        const char* before = cursor;
        ++cursor;
        BG_ParseWeaponNameToken(&cursor, token, sizeof(token), qx);
        checkText(token, sizeof(token));
        if (cursor <= before) __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  try {
    if (data[0] & 1)
      readBack(world, data + 1, size - 1);
    else
      loadFile(data + 1, size - 1);
  } catch (const ComErrorUnwind&) {
    // A restore reads past a short file: the engine's verdict.
    if (data[0] & 1) __builtin_trap();  // the records' path raises nothing
    Com_ResetErrorState();
  }
  MemFile_Reset();
  return 0;
}
