// Key bindings of the local client and the key names they are written
// with. A key is bound to one entry of the key-command table, never to free
// command text; the bindings come from the "bind" lines of the start-up
// scripts and go back to "keys.cfg" through the configuration writer.
#include <cstdio>
#include <cstring>

#include "client/cl_public.h"
#include "core/com_config.h"
#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/text/com_string.h"
#include "core/text/localize.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"

namespace {

struct KeyName {
  const char* name;
  int32_t key;
};

// Names of the keys that are not printable characters, searched in order.
// Keys 128 to 147 are the Latin-1 characters of the European keyboards,
// named by their decimal code.
constexpr KeyName KEY_NAMES[] = {
    {"TAB", 9},          {"ENTER", 13},        {"ESCAPE", 27},        {"SPACE", 32},
    {"BACKSPACE", 127},  {"UPARROW", 154},     {"DOWNARROW", 155},    {"LEFTARROW", 156},
    {"RIGHTARROW", 157}, {"ALT", 158},         {"CTRL", 159},         {"SHIFT", 160},
    {"CAPSLOCK", 151},   {"F1", 167},          {"F2", 168},           {"F3", 169},
    {"F4", 170},         {"F5", 171},          {"F6", 172},           {"F7", 173},
    {"F8", 174},         {"F9", 175},          {"F10", 176},          {"F11", 177},
    {"F12", 178},        {"INS", 161},         {"DEL", 162},          {"PGDN", 163},
    {"PGUP", 164},       {"HOME", 165},        {"END", 166},          {"MOUSE1", 200},
    {"MOUSE2", 201},     {"MOUSE3", 202},      {"MOUSE4", 203},       {"MOUSE5", 204},
    {"MWHEELUP", 206},   {"MWHEELDOWN", 205},  {"BUTTON_A", 1},       {"BUTTON_B", 2},
    {"BUTTON_X", 3},     {"BUTTON_Y", 4},      {"BUTTON_LSHLDR", 5},  {"BUTTON_RSHLDR", 6},
    {"BUTTON_START", 14}, {"BUTTON_BACK", 15}, {"BUTTON_LSTICK", 16}, {"BUTTON_RSTICK", 17},
    {"BUTTON_RTRIG", 19}, {"BUTTON_LTRIG", 18}, {"DPAD_UP", 20},      {"DPAD_DOWN", 21},
    {"DPAD_LEFT", 22},   {"DPAD_RIGHT", 23},   {"APAD_UP", 28},       {"APAD_DOWN", 29},
    {"APAD_LEFT", 30},   {"APAD_RIGHT", 31},   {"AUX1", 207},         {"AUX2", 208},
    {"AUX3", 209},       {"AUX4", 210},        {"AUX5", 211},         {"AUX6", 212},
    {"AUX7", 213},       {"AUX8", 214},        {"AUX9", 215},         {"AUX10", 216},
    {"AUX11", 217},      {"AUX12", 218},       {"AUX13", 219},        {"AUX14", 220},
    {"AUX15", 221},      {"AUX16", 222},       {"KP_HOME", 182},      {"KP_UPARROW", 183},
    {"KP_PGUP", 184},    {"KP_LEFTARROW", 185}, {"KP_5", 186},        {"KP_RIGHTARROW", 187},
    {"KP_END", 188},     {"KP_DOWNARROW", 189}, {"KP_PGDN", 190},     {"KP_ENTER", 191},
    {"KP_INS", 192},     {"KP_DEL", 193},      {"KP_SLASH", 194},     {"KP_MINUS", 195},
    {"KP_PLUS", 196},    {"KP_NUMLOCK", 197},  {"KP_STAR", 198},      {"KP_EQUALS", 199},
    {"PAUSE", 153},      {"SEMICOLON", 59},    {"COMMAND", 150},      {"181", 128},
    {"191", 129},        {"223", 130},         {"224", 131},          {"225", 132},
    {"228", 133},        {"229", 134},         {"230", 135},          {"231", 136},
    {"232", 137},        {"233", 138},         {"236", 139},          {"241", 140},
    {"242", 141},        {"243", 142},         {"246", 143},          {"248", 144},
    {"249", 145},        {"250", 146},         {"252", 147},
};

// The bindings text of one client is formatted into this many bytes.
constexpr int32_t BINDINGS_TEXT_SIZE = 8192;

// The display names: "KEY_" and the key's name, except the Latin-1 keys
// 128 to 147, shown as their character (UTF-8 here).
constexpr const char* LATIN1_DISPLAY[20] = {"\u00b5", "\u00bf", "\u00df", "\u00e0", "\u00e1", "\u00e4", "\u00e5",
                                            "\u00e6", "\u00e7", "\u00e8", "\u00e9", "\u00ec", "\u00f1", "\u00f2",
                                            "\u00f3", "\u00f6", "\u00f8", "\u00f9", "\u00fa", "\u00fc"};
// The digit row of a French keyboard, keys '0' to '9'.
constexpr const char* FRENCH_DIGITS[10] = {"\u00e0", "&", "\u00e9", "\"", "'", "(", "-", "\u00e8", "_", "\u00e7"};
constexpr int32_t LANGUAGE_FRENCH = 1;

KeyState g_keyStates[MAX_LOCAL_CLIENTS];

struct KeyNameBuffers {
  char keyName[8];       // the "0x.." and one-character names handed out
  char displayName[64];  // the last display name handed out
};
KeyNameBuffers g_keys;

CmdFunction g_bindCmd, g_bindSwapCmd, g_unbindCmd, g_unbindAllCmd;

bool validClient(int32_t localClientNum) { return localClientNum >= 0 && localClientNum < MAX_LOCAL_CLIENTS; }

// Gamepad bindings hold for the session but are never written.
bool isGamepadKey(int32_t key) {
  return (key >= 1 && key <= 6) || (key >= 14 && key <= 23) || (key >= 28 && key <= 31);
}

int32_t foldToLower(int32_t key) { return key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key; }

int32_t hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The name a binding is written with: printable keys as their upper-case
// character (the semicolon by name, since it separates commands), others by
// the name table, the rest in hex.
const char* keyNameForWriting(int32_t key) {
  return Key_KeynumToString(key, 0, 0);
}

void bindFn() {
  if (Cmd_Argc() < 2) return;
  int32_t key = Key_StringToKeynum(Cmd_Argv(1));
  if (key < 0) return;
  key = foldToLower(key);
  if (Cmd_Argc() == 2) return;
  // Only the first word after the key counts, and only a table command.
  const int32_t command = Key_GetCommandIndex(Cmd_Argv(2));
  if (!command) return;
  Key_SetBinding(0, key, command);
}

void bindSwapFn() {
  if (Cmd_Argc() != 3) return;
  const int32_t a = Key_StringToKeynum(Cmd_Argv(1));
  const int32_t b = Key_StringToKeynum(Cmd_Argv(2));
  if (a < 0 || b < 0) return;
  const int32_t first = foldToLower(a), second = foldToLower(b);
  const int32_t firstCommand = Key_GetBinding(0, first), secondCommand = Key_GetBinding(0, second);
  if (!firstCommand || !secondCommand) return;
  Key_SetBinding(0, first, secondCommand);
  Key_SetBinding(0, second, firstCommand);
}

void unbindFn() {
  if (Cmd_Argc() != 2) return;
  const int32_t key = Key_StringToKeynum(Cmd_Argv(1));
  if (key < 0) return;
  Key_SetBinding(0, key, 0);
}

void unbindAllFn() {
  for (KeyRecord& record : g_keyStates[0].keys) record.binding = 0;
  Dvar_SetModifiedFlags(DVAR_SAVED);
}

const char* tableName(int32_t key) {
  for (const KeyName& row : KEY_NAMES)
    if (row.key == key) return row.name;
  return nullptr;
}

// The display name of a named key: "KEY_" and its name, or the Latin-1
// character of keys 128 to 147.
const char* tableDisplayName(int32_t key) {
  if (key >= 128 && key <= 147) return LATIN1_DISPLAY[key - 128];
  const char* name = tableName(key);
  if (!name) return nullptr;
  std::snprintf(g_keys.displayName, sizeof(g_keys.displayName), "KEY_%s", name);
  return g_keys.displayName;
}

const char* hexName(int32_t key) {
  std::snprintf(g_keys.keyName, sizeof(g_keys.keyName), "0x%02x", static_cast<unsigned>(key));
  return g_keys.keyName;
}

// The first two keys (in key order) bound to the command; gamepad keys only
// when asked.
int32_t keysForCommand(int32_t localClientNum, int32_t command, int32_t* keys, bool gamepadOnly) {
  keys[0] = keys[1] = -1;
  if (!validClient(localClientNum) || command <= 0) return 0;
  int32_t count = 0;
  for (int32_t key = 0; key < MAX_KEYS && count < 2; ++key) {
    if (g_keyStates[localClientNum].keys[key].binding != command) continue;
    if (gamepadOnly && !isGamepadKey(key)) continue;
    keys[count++] = key;
  }
  return count;
}

}  // namespace

void CL_InitKeyCommands() {
  Cmd_AddCommand("bind", bindFn, &g_bindCmd);
  Cmd_AddCommand("bind_swap", bindSwapFn, &g_bindSwapCmd);
  Cmd_AddCommand("unbind", unbindFn, &g_unbindCmd);
  Cmd_AddCommand("unbindall", unbindAllFn, &g_unbindAllCmd);
}

int32_t Key_StringToKeynum(const char* name) {
  if (!name || !name[0]) return -1;
  const auto first = static_cast<unsigned char>(name[0]);
  // A byte of 128 or above names no key here: only the named keys 128 to
  // 147 are bound.
  if (!name[1]) return first < 128 ? first : -1;
  if (name[0] == '0' && name[1] == 'x' && name[2] && name[3] && !name[4])
    return hexDigit(name[2]) * 16 + hexDigit(name[3]);
  for (const KeyName& row : KEY_NAMES)
    if (!I_stricmp(name, row.name)) return row.key;
  return -1;
}

void Key_SetBinding(int32_t localClientNum, int32_t key, int32_t commandIndex) {
  if (!validClient(localClientNum) || key < 0 || key >= MAX_KEYS) return;
  if (commandIndex < 0 || commandIndex >= KEY_COMMAND_COUNT) return;
  g_keyStates[localClientNum].keys[key].binding = commandIndex;
  // The next frame rewrites "keys.cfg".
  Dvar_SetModifiedFlags(DVAR_SAVED);
}

int32_t Key_GetBinding(int32_t localClientNum, int32_t key) {
  if (!validClient(localClientNum) || key < 0 || key >= MAX_KEYS) return 0;
  return g_keyStates[localClientNum].keys[key].binding;
}

void Key_ClearBindings() {
  for (KeyRecord& record : g_keyStates[0].keys) record.binding = 0;
}

int32_t Key_WriteBindings(int32_t localClientNum, char* buffer, int32_t size) {
  if (size <= 0) return 0;
  int32_t length = 0;
  buffer[0] = '\0';
  if (!validClient(localClientNum)) return 0;
  for (int32_t key = 0; key < MAX_KEYS; ++key) {
    const int32_t command = g_keyStates[localClientNum].keys[key].binding;
    if (!command || isGamepadKey(key)) continue;
    const int32_t room = size - 4 - length;
    if (room <= 0) break;
    const int n = std::snprintf(buffer + length, static_cast<size_t>(room), "bind %s \"%s\"\n", keyNameForWriting(key),
                                Key_GetCommandName(command));
    if (n < 0 || n >= room) break;
    length += n;
  }
  buffer[length] = '\0';
  return length;
}

void Key_WriteBindingsToFile(int32_t localClientNum, int32_t fileHandle) {
  char text[BINDINGS_TEXT_SIZE];
  const int32_t length = Key_WriteBindings(localClientNum, text, sizeof(text));
  // Written as it stands: formatting it again would cut it to the file
  // printer's buffer.
  FS_Write(text, length, fileHandle);
}

KeyState* Key_GetState(int32_t localClientNum) { return validClient(localClientNum) ? &g_keyStates[localClientNum] : nullptr; }

bool Key_IsGamepadKey(int32_t key) { return isGamepadKey(key); }

const char* Key_KeynumToString(int32_t key, int32_t translate, int32_t gamepadGlyphs) {
  if (key == -1) return "<KEY NOT FOUND>";
  if (key < 0 || key >= MAX_KEYS) return "<OUT OF RANGE>";
  if (translate && key >= '0' && key <= '9' && Loc_GetLanguage() == LANGUAGE_FRENCH) return FRENCH_DIGITS[key - '0'];
  if (key >= 33 && key <= 126 && key != '"' && !(key == ';' && !translate)) {
    g_keys.keyName[0] = static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
    g_keys.keyName[1] = '\0';
    return g_keys.keyName;
  }
  if (translate) {
    if (gamepadGlyphs == 1 && isGamepadKey(key)) {
      // The fonts draw the button's glyph for its key number.
      g_keys.keyName[0] = static_cast<char>(key);
      g_keys.keyName[1] = '\0';
      return g_keys.keyName;
    }
    if (const char* display = tableDisplayName(key)) return display;
  } else if (const char* name = tableName(key)) {
    return name;
  }
  return hexName(key);
}

void Key_GetKeyNameForDisplay(int32_t key, char* buffer, int32_t size, int32_t gamepadGlyphs) {
  if (!buffer || size <= 0) return;
  I_strncpyz(buffer, Key_KeynumToString(key, 1, gamepadGlyphs), size);
}

const char* Key_GetBindingCommandByKeyName(const char* name) {
  const int32_t key = Key_StringToKeynum(name);
  if (key < 0 || key >= MAX_KEYS) return nullptr;
  return Key_GetCommandName(g_keyStates[0].keys[key].binding);
}

int32_t Key_GetKeyNumsForCommand(int32_t localClientNum, const char* command, int32_t* keys) {
  if (!keys) return 0;
  return keysForCommand(localClientNum, command ? Key_GetCommandIndex(command) : 0, keys, false);
}

bool Key_IsCommandBound(int32_t localClientNum, const char* command) {
  if (!validClient(localClientNum) || !command) return false;
  const int32_t index = Key_GetCommandIndex(command);
  if (!index) return false;
  Sys_EnterCriticalSection(CRITSECT_KEY_BINDINGS);
  bool bound = false;
  for (const KeyRecord& record : g_keyStates[localClientNum].keys)
    if (record.binding == index) bound = true;
  Sys_LeaveCriticalSection(CRITSECT_KEY_BINDINGS);
  return bound;
}

int32_t Key_GetKeyNamesForCommandEx(int32_t localClientNum, const char* command, char (*names)[KEY_NAME_BUFFER_SIZE],
                                    int32_t gamepadOnly) {
  if (!names) return 0;
  names[1][0] = '\0';
  Sys_EnterCriticalSection(CRITSECT_KEY_BINDINGS);
  int32_t keys[2];
  const int32_t count =
      keysForCommand(localClientNum, command ? Key_GetCommandIndex(command) : 0, keys, gamepadOnly == 1);
  for (int32_t i = 0; i < count; ++i) Key_GetKeyNameForDisplay(keys[i], names[i], KEY_NAME_BUFFER_SIZE, gamepadOnly);
  Sys_LeaveCriticalSection(CRITSECT_KEY_BINDINGS);
  if (count == 0) I_strncpyz(names[0], "KEY_UNBOUND", KEY_NAME_BUFFER_SIZE);
  return count;
}

int32_t Key_GetKeyNamesForCommand(int32_t localClientNum, const char* command, char (*names)[KEY_NAME_BUFFER_SIZE]) {
  return Key_GetKeyNamesForCommandEx(localClientNum, command, names, 0);
}

int32_t Key_GetGamepadKeyNamesForCommand(int32_t localClientNum, const char* command,
                                         char (*names)[KEY_NAME_BUFFER_SIZE]) {
  return Key_GetKeyNamesForCommandEx(localClientNum, command, names, 1);
}

bool Key_IsDown(int32_t localClientNum, int32_t key) {
  if (!validClient(localClientNum) || key < 0 || key >= MAX_KEYS) return false;
  return g_keyStates[localClientNum].keys[key].down != 0;
}

bool Key_IsDownByName(int32_t localClientNum, const char* name) {
  const int32_t key = Key_StringToKeynum(name);
  return key >= 0 && Key_IsDown(localClientNum, key);
}

int32_t Key_GetOverstrikeMode(int32_t localClientNum) {
  return validClient(localClientNum) ? g_keyStates[localClientNum].overstrike : 0;
}
void Key_SetOverstrikeMode(int32_t localClientNum, int32_t mode) {
  if (validClient(localClientNum)) g_keyStates[localClientNum].overstrike = mode;
}
