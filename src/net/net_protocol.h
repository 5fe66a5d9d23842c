// Small things the network side shares: the protocol number peers
// compare before they talk, the launch modes of the multiplayer executable
// (named when a peer asks to start one), the text forms of 64-bit player
// ids and 128-bit keys, and the console's edit line.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Protocol number: bit 31 set, bits 16..30 the online layer's 15-bit build
// value, bits 0..15 NET_PROTOCOL_BASE.
// ---------------------------------------------------------------------------

inline constexpr uint32_t NET_PROTOCOL_BASE = 0x8590;
uint32_t Com_GetNetworkProtocol();

// ---------------------------------------------------------------------------
// Launch modes
// ---------------------------------------------------------------------------

inline constexpr int32_t LAUNCH_MODE_COUNT = 6;

struct LaunchMode {
  uint32_t mode;  // its row number
  uint32_t value1;
  uint32_t value2;
  const char* commandLineSwitch;
  const char* dvarName;
  const char* commonZone;
  const char* dlcZone;
  const char* mapPrefix;
  const char* tag;  // "" for row 0
  const char* startCommandLine;
  const char* gameType;
  const char* defaultMap;
  const char* startupConfig;
  const char* switchConfig;
  uint32_t finalValue;
};

// The mode whose tag is tag (case-sensitive); none raises Com_Error code 1
// "Could not find MP Launch Mode for server command, %s.\n".
int32_t Com_GetLaunchModeForTag(const char* tag);
// False for the empty text; true when it is a row's tag.
bool Com_IsLaunchModeTag(const char* text);
const LaunchMode* Com_GetCurrentLaunchMode();
bool Com_IsLaunchMode4();
// The current mode number: 0 after start-up (its last step).
void Com_ResetLaunchMode();
int32_t Com_GetLaunchMode();
// Sets the current mode; a number outside 0..5 is ignored.
void Com_SetLaunchMode(int32_t mode);

// ---------------------------------------------------------------------------
// Identifier texts
// ---------------------------------------------------------------------------

inline constexpr int32_t XUID_STRING_SIZE = 17;
inline constexpr int32_t KEY_STRING_SIZE = 33;
inline constexpr int32_t KEY_SIZE = 16;

// 16 lower-case hex digits, the high 32-bit word first, into 17 bytes.
void Com_XuidToString(uint64_t id, char* out);
// The same into size bytes, cut to fit and always terminated (size > 0).
void Com_XuidToHexString(uint64_t id, char* out, int32_t size);
// Up to 8 hex digits into the high word, then up to 8 into the low word;
// reading stops at the text's end or the first other character, so a short
// or empty text gives the digits it holds (the empty text 0).
void Com_HexStringToXuid(const char* text, uint64_t* id);
// 32 lower-case hex digits, the key's four 32-bit words in memory order,
// into 33 bytes.
void Com_KeyToHexString(const uint8_t* key, char* out);
// Four words of up to 8 hex digits each into the key's 16 bytes; missing
// words are 0.
void Com_HexStringToKey(const char* text, uint8_t* key);

// ---------------------------------------------------------------------------
// Edit line and script memory
// ---------------------------------------------------------------------------

inline constexpr int32_t EDIT_FIELD_SIZE = 256;
struct EditField {
  int32_t cursor;
  int32_t capacity;
  char text[EDIT_FIELD_SIZE];
};
// Cursor 0, capacity 256, text zeroed.
void Com_ClearEditField(EditField* field);

// Script memory of memory type 6 (the animation trees' allocator).
void* Com_AllocScriptMemType6(int32_t size);
