// The protocol number, the launch-mode table, identifier texts and the edit
// line.
#include "net/net_protocol.h"

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "online/live_public.h"
#include "script/scr_memorytree.h"

namespace {

// Builds the protocol number, keeps the current launch mode and converts ids and keys to hex text
// and back. The mode is one process-wide index into a constant table; looking up a tag does not
// change it, so a caller passes the result to Com_SetLaunchMode itself. Both hex parsers read
// words of up to eight digits through readHexWord and use how far it advanced to tell whether a
// word was whole.
constexpr int32_t SCRIPT_MEM_TYPE_ANIM_TREE = 6;

// The multiplayer executable's modes. Row 0 is "no mode".
constexpr LaunchMode LAUNCH_MODES[LAUNCH_MODE_COUNT] = {
    {0, 0, 0, "", "", "", "", "", "", "", "", "", "", "", 0},
    {1, 1, 0, "-mp", "ui_mp", "common_mp", "dlc_mp", "mp_", "mp", "+set ui_mode mp", "dm", "mp_default",
     "mp_start.cfg", "mp_switch.cfg", 0},
    {2, 2, 0, "-coop", "ui_coop", "common_coop", "dlc_coop", "co_", "coop", "+set ui_mode coop", "coop", "co_default",
     "coop_start.cfg", "coop_switch.cfg", 0},
    {3, 3, 0, "-survival", "ui_survival", "common_survival", "dlc_survival", "sv_", "survival",
     "+set ui_mode survival", "survival", "sv_default", "survival_start.cfg", "survival_switch.cfg", 0},
    {4, 4, 1, "-arena", "ui_arena", "common_arena", "dlc_arena", "ar_", "arena", "+set ui_mode arena", "arena",
     "ar_default", "arena_start.cfg", "arena_switch.cfg", 1},
    {5, 5, 0, "-training", "ui_training", "common_training", "dlc_training", "tr_", "training",
     "+set ui_mode training", "training", "tr_default", "training_start.cfg", "training_switch.cfg", 0},
};
static_assert(sizeof(LAUNCH_MODES) / sizeof(LAUNCH_MODES[0]) == LAUNCH_MODE_COUNT);

// Always a valid row of LAUNCH_MODES: it starts at 0, and only Com_SetLaunchMode, which checks the
// range, and Com_ResetLaunchMode change it.
int32_t g_launchMode;

int32_t hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The terminating zero also lands here, which is what stops readHexWord at the end of the text.
  return -1;
}

// Up to 8 hex digits from *text, advancing it past them; stops at the
// text's end or the first other character.
uint32_t readHexWord(const char** text) {
  uint32_t value = 0;
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t d = hexDigit(**text);
    if (d < 0) break;
    // Eight digits of four bits fill the word exactly, so nothing is shifted out. "1aF" gives
    // 0x1AF.
    value = value << 4 | static_cast<uint32_t>(d);
    ++*text;
  }
  return value;
}

}  // namespace

uint32_t Com_GetNetworkProtocol() {
  // Fifteen bits, so the shifted build value fills bits 16 to 30 and stays clear of bit 31. A
  // build value of 5 gives 0x80050000 combined with the base.
  const uint32_t build = static_cast<uint32_t>(Live_GetBuildValue()) & 0x7FFF;
  return 0x80000000u | build << 16 | NET_PROTOCOL_BASE;
}

int32_t Com_GetLaunchModeForTag(const char* tag) {
  const char* t = tag ? tag : "";
  for (const LaunchMode& row : LAUNCH_MODES)
    if (std::strcmp(row.tag, t) == 0) return static_cast<int32_t>(row.mode);
  // No return follows, so this relies on Com_Error not coming back.
  Com_Error(ERR_DROP, "Could not find MP Launch Mode for server command, %s.\n", t);
}

bool Com_IsLaunchModeTag(const char* text) {
  // Unlike Com_GetLaunchModeForTag, this can be asked about any text: an unknown one gives false,
  // not an error.
  if (!text || !*text) return false;
  for (const LaunchMode& row : LAUNCH_MODES)
    if (std::strcmp(row.tag, text) == 0) return true;
  return false;
}

// Needs no range check, and the pointer stays valid for the whole run.
const LaunchMode* Com_GetCurrentLaunchMode() { return &LAUNCH_MODES[g_launchMode]; }
bool Com_IsLaunchMode4() { return g_launchMode == 4; }
void Com_ResetLaunchMode() { g_launchMode = 0; }
int32_t Com_GetLaunchMode() { return g_launchMode; }

void Com_SetLaunchMode(int32_t mode) {
  // A mode out of range is ignored and the current one stays.
  if (mode >= 0 && mode < LAUNCH_MODE_COUNT) g_launchMode = mode;
}

// out must hold XUID_STRING_SIZE bytes.
void Com_XuidToString(uint64_t id, char* out) { Com_XuidToHexString(id, out, XUID_STRING_SIZE); }

void Com_XuidToHexString(uint64_t id, char* out, int32_t size) {
  if (!out || size <= 0) return;
  // Always 16 lower-case digits, high word first, cut short if size is below 17. 0x1234ABCD
  // becomes "000000001234abcd".
  std::snprintf(out, static_cast<size_t>(size), "%08x%08x", static_cast<uint32_t>(id >> 32),
                static_cast<uint32_t>(id));
}

void Com_HexStringToXuid(const char* text, uint64_t* id) {
  const char* p = text ? text : "";
  const char* start = p;
  // Short text fills the high word: "12" gives 0x0000001200000000. Text from Com_XuidToHexString
  // has all 16 digits and reads back unchanged.
  const uint64_t high = readHexWord(&p);
  // The low word follows only a whole high word.
  const uint64_t low = p - start == 8 ? readHexWord(&p) : 0;
  *id = high << 32 | low;
}

void Com_KeyToHexString(const uint8_t* key, char* out) {
  uint32_t words[4];
  // Words are taken in the machine's byte order, so on a little-endian one the bytes 01 02 03 04
  // print as "04030201". Com_HexStringToKey copies them back the same way.
  std::memcpy(words, key, sizeof(words));
  std::snprintf(out, KEY_STRING_SIZE, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
}

void Com_HexStringToKey(const char* text, uint8_t* key) {
  const char* p = text ? text : "";
  uint32_t words[4] = {};
  for (uint32_t& w : words) {
    const char* start = p;
    w = readHexWord(&p);
    // A short word is kept but ends the parse, and the words after it stay zero. key receives 16
    // bytes in every case.
    if (p - start != 8) break;
  }
  std::memcpy(key, words, sizeof(words));
}

void Com_ClearEditField(EditField* field) {
  field->cursor = 0;
  field->capacity = EDIT_FIELD_SIZE;
  std::memset(field->text, 0, sizeof(field->text));
}

void* Com_AllocScriptMemType6(int32_t size) { return MT_Alloc(size, SCRIPT_MEM_TYPE_ANIM_TREE); }
