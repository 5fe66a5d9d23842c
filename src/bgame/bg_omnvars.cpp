// Omnvar definitions and their value slots.
//
// Invariant: defs[0 .. count) are the accepted rows in csv order, each name
// pointing into namePool below poolUsed; defaults[i] holds defs[i]'s default
// with change stamp 0; the rows past count are zero.
#include "bgame/bg_omnvars.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "bgame/bg_weapons.h"
#include "core/com_assets.h"
#include "core/com_weapondefs.h"
#include "core/hook_records.h"
#include "core/stringtable.h"
#include "renderer/back/frame/r_settings.h"

namespace {

// csv columns
constexpr int32_t COLUMN_NAME = 0;
constexpr int32_t COLUMN_NOTIFY = 1;
constexpr int32_t COLUMN_NOTIFY_EVERY_SET = 2;
constexpr int32_t COLUMN_TYPE = 5;
constexpr int32_t COLUMN_DEFAULT = 6;
constexpr int32_t COLUMN_MIN = 7;
constexpr int32_t COLUMN_MAX = 8;

constexpr int32_t UNRANGED_INT_BITS = -31;

struct OmnvarState {
  OmnvarDef defs[OMNVAR_MAX_COUNT];
  char namePool[OMNVAR_NAME_POOL_SIZE];
  int32_t poolUsed;
  int32_t count;
  OmnvarSlot defaults[OMNVAR_MAX_COUNT];
  OmnvarSlot clients[OMNVAR_LOCAL_CLIENT_COUNT][OMNVAR_MAX_COUNT];
  int32_t (*levelTime)();
  OmnvarSlot* gameRow;
};
OmnvarState g_omnvar;

// The table's integers are read as 32-bit numbers that saturate at their
// range's ends, so an oversized cell gives the nearest representable value
// on every platform.
int32_t parseSigned(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
uint32_t parseUnsignedAnyBase(const char* text) {
  const unsigned long long v = std::strtoull(text, nullptr, 0);
  // strtoull wraps a leading '-' instead of refusing it; column 8 reads
  // those as signed numbers before it gets here.
  return static_cast<uint32_t>(std::min<unsigned long long>(v, std::numeric_limits<uint32_t>::max()));
}

uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// The type letter and default of a row; false rejects the row.
bool parseTypeAndDefault(const StringTable* table, int32_t row, OmnvarDef* def) {
  const char* letter = StringTable_GetColumnValueForRow(table, row, COLUMN_TYPE);
  const char* value = StringTable_GetColumnValueForRow(table, row, COLUMN_DEFAULT);
  def->bits = 0;
  def->minValue = 0;
  def->lowerLimit = 0;
  def->upperLimit = 0;
  if (std::strcmp(letter, "b") == 0) {
    def->type = OMNVAR_TYPE_BOOL;
    def->defaultValue = std::strcmp(value, "1") == 0 ? 1u : 0u;
    def->bits = 1;
  } else if (std::strcmp(letter, "f") == 0) {
    def->type = OMNVAR_TYPE_FLOAT;
    def->defaultValue = floatBits(std::strtof(value, nullptr));
  } else if (std::strcmp(letter, "i") == 0) {
    def->type = OMNVAR_TYPE_INT;
    const int32_t initial = parseSigned(value);
    const char* minText = StringTable_GetColumnValueForRow(table, row, COLUMN_MIN);
    const char* maxText = StringTable_GetColumnValueForRow(table, row, COLUMN_MAX);
    const int32_t min = parseSigned(minText);
    const int64_t max = maxText[0] == '-' ? int64_t{parseSigned(maxText)} : int64_t{parseUnsignedAnyBase(maxText)};
    if (minText[0] && maxText[0] && min < max) {
      def->minValue = min;
      def->lowerLimit = min;
      def->upperLimit = max;
      def->defaultValue = static_cast<uint32_t>(initial) - static_cast<uint32_t>(min);
    } else {
      def->lowerLimit = std::numeric_limits<int32_t>::min();
      def->upperLimit = std::numeric_limits<int32_t>::max();
      def->bits = UNRANGED_INT_BITS;
      def->defaultValue = static_cast<uint32_t>(initial);
    }
  } else if (std::strcmp(letter, "p") == 0) {
    // Player-typed: -1 (no player) is the smallest value.
    def->type = OMNVAR_TYPE_INT;
    def->minValue = -1;
    def->lowerLimit = -1;
    def->upperLimit = 0;
    def->defaultValue = static_cast<uint32_t>(parseSigned(value)) + 1u;
  } else if (std::strcmp(letter, "t") == 0) {
    def->type = OMNVAR_TYPE_TIME;
    def->defaultValue = static_cast<uint32_t>(parseSigned(value));
  } else {
    return false;
  }
  return true;
}

void loadTable(const StringTable* table) {
  const int32_t rows = StringTable_GetRowCount(table);
  for (int32_t row = 0; row < rows; ++row) {
    const char* name = StringTable_GetColumnValueForRow(table, row, COLUMN_NAME);
    if (!name[0]) continue;
    if (g_omnvar.count == OMNVAR_MAX_COUNT) break;
    const int32_t size = static_cast<int32_t>(std::strlen(name)) + 1;
    if (size > OMNVAR_NAME_POOL_SIZE - g_omnvar.poolUsed) continue;
    OmnvarDef def{};
    def.row = static_cast<uint32_t>(row);
    if (!parseTypeAndDefault(table, row, &def)) continue;
    char* stored = g_omnvar.namePool + g_omnvar.poolUsed;
    std::memcpy(stored, name, static_cast<size_t>(size));
    g_omnvar.poolUsed += size;
    def.name = stored;
    if (std::strcmp(StringTable_GetColumnValueForRow(table, row, COLUMN_NOTIFY), "1") == 0)
      def.flags |= OMNVAR_FLAG_NOTIFY;
    if (std::strcmp(StringTable_GetColumnValueForRow(table, row, COLUMN_NOTIFY_EVERY_SET), "1") == 0)
      def.flags |= OMNVAR_FLAG_NOTIFY_EVERY_SET;
    g_omnvar.defs[g_omnvar.count++] = def;
  }
}

// The renderer follows the lighting state as the definition's base plus
// the local client's stored value.
bool readLightingStateWords(int32_t client, int32_t index, uint32_t* definitionWord, uint32_t* slotWord) {
  const OmnvarDef* def = BG_GetOmnvarDef(index);
  const OmnvarSlot* slot = BG_GetOmnvarData(client, index);
  if (!def || !slot) return false;
  *definitionWord = uint32_t(def->minValue);
  *slotWord = slot->value;
  return true;
}
constexpr RLightingStateOmnvarHooks LIGHTING_STATE_HOOKS{BG_FindOmnvarIndex, readLightingStateWords};

}  // namespace

void BG_LoadOmnvarDefs() {
  // This is the shared game code's one step of the engine's start-up, so it
  // also installs the weapon-table reset the core's owner record calls and
  // the renderer's reads of the lighting-state omnvar.
  Com_SetWeaponDefResetHook(BG_ClearWeaponDefs);
  R_SetLightingStateOmnvarHooks(&LIGHTING_STATE_HOOKS);

  int32_t (*levelTime)() = g_omnvar.levelTime;
  OmnvarSlot* gameRow = g_omnvar.gameRow;
  std::memset(&g_omnvar, 0, sizeof(g_omnvar));
  g_omnvar.levelTime = levelTime;
  g_omnvar.gameRow = gameRow;
  // A missing table stands as the database's default table, which names
  // no omnvars of this game: the table stays empty.
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  if (hooks.isStringTableDefault && hooks.isStringTableDefault(OMNVAR_TABLE_NAME)) return;
  const StringTable* table = nullptr;
  StringTable_GetAsset(OMNVAR_TABLE_NAME, &table);
  if (!table) return;
  loadTable(table);
  for (int32_t i = 0; i < g_omnvar.count; ++i) g_omnvar.defaults[i] = OmnvarSlot{0, g_omnvar.defs[i].defaultValue};
}

int32_t BG_GetOmnvarCount() { return g_omnvar.count; }

int32_t BG_FindOmnvarIndex(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < g_omnvar.count; ++i)
    if (std::strcmp(g_omnvar.defs[i].name, name) == 0) return i;
  return -1;
}

const OmnvarDef* BG_GetOmnvarDef(int32_t index) {
  return index >= 0 && index < g_omnvar.count ? &g_omnvar.defs[index] : nullptr;
}

OmnvarSlot* BG_GetOmnvarData(int32_t client, int32_t index) {
  if (client < 0 || client >= OMNVAR_LOCAL_CLIENT_COUNT || index < 0 || index >= g_omnvar.count) return nullptr;
  return &g_omnvar.clients[client][index];
}

uint32_t BG_GetOmnvarSlotValue(const OmnvarSlot* slot) { return slot->value; }

int32_t BG_GetOmnvarIntValue(const OmnvarDef* def, const OmnvarSlot* slot) {
  return static_cast<int32_t>(slot->value + static_cast<uint32_t>(def->minValue));
}

void BG_ResetClientOmnvars(int32_t client) {
  if (client < 0 || client >= OMNVAR_LOCAL_CLIENT_COUNT || g_omnvar.count == 0) return;
  std::memcpy(g_omnvar.clients[client], g_omnvar.defaults, sizeof(OmnvarSlot) * static_cast<size_t>(g_omnvar.count));
}

void BG_CopyOmnvarDefaults(OmnvarSlot* destination) {
  if (g_omnvar.count == 0) return;
  std::memcpy(destination, g_omnvar.defaults, sizeof(OmnvarSlot) * static_cast<size_t>(g_omnvar.count));
}

void BG_SetOmnvarChangeTime(OmnvarSlot* slot) {
  const int32_t time = g_omnvar.levelTime ? g_omnvar.levelTime() : 0;
  slot->changeStamp = static_cast<uint32_t>(std::max(time, 1));
}

void BG_SetOmnvarTimeSource(int32_t (*levelTime)()) { g_omnvar.levelTime = levelTime; }

void BG_SetGameOmnvarRow(OmnvarSlot* row) { g_omnvar.gameRow = row; }

namespace {
const HookRecordRegistration BG_SET_OMNVAR_TIME_SOURCE_RECORD{
    "BG_SetOmnvarTimeSource", [] { return hookRecord(&g_omnvar.levelTime); },
    HOOK_POINTER(decltype(g_omnvar.levelTime), levelTime, HOOK_USE_LEVEL)};
const HookRecordRegistration BG_SET_GAME_OMNVAR_ROW_RECORD{
    "BG_SetGameOmnvarRow", [] { return hookRecord(&g_omnvar.gameRow); },
    HOOK_POINTER(decltype(g_omnvar.gameRow), row, HOOK_USE_LEVEL)};
}  // namespace

OmnvarSlot* BG_GetGameOmnvarSlot(int32_t index) {
  if (!g_omnvar.gameRow || index < 0 || index >= g_omnvar.count) return nullptr;
  return &g_omnvar.gameRow[index];
}
