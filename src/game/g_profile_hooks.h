// What the game asks of the local players' gamer profiles, which live in
// the client above it: the local server installs the row when it starts
// (SV_Init). With no row every player reads as not local and the
// controller-independent record as empty.
#pragma once

#include <cstdint>

// A typed profile value: type 0 means no such field; types 6 and 7 point
// at text or bytes (or at "1"/"0" for one bit of a byte set).
struct GProfileValue {
  uint32_t type;
  union {
    uint8_t byteValue;
    uint16_t ushortValue;
    int32_t intValue;
    float floatValue;
    const void* pointer;
  } value;
};

inline constexpr uint32_t G_PROFILE_TYPE_NONE = 0;
inline constexpr uint32_t G_PROFILE_TYPE_BYTE = 1;
inline constexpr uint32_t G_PROFILE_TYPE_BOOL = 2;
inline constexpr uint32_t G_PROFILE_TYPE_USHORT = 3;
inline constexpr uint32_t G_PROFILE_TYPE_INT = 4;
inline constexpr uint32_t G_PROFILE_TYPE_FLOAT = 5;
inline constexpr uint32_t G_PROFILE_TYPE_STRING = 6;
inline constexpr uint32_t G_PROFILE_TYPE_BYTES = 7;

struct GProfileHooks {
  // The local, connected client of that number, and its controller.
  bool (*isLocalClient)(int32_t clientNum);
  int32_t (*controllerForClient)(int32_t clientNum);
  // The field table: a name's row (-1 none), a row's type and size (bytes).
  int32_t (*dataIndexByName)(const char* name);
  uint32_t (*dataType)(int32_t row);
  uint32_t (*dataSize)(int32_t row);
  void (*getData)(GProfileValue* out, int32_t controller, const char* name, int32_t bitIndex);
  void (*getGlobalData)(GProfileValue* out, const char* name, int32_t bitIndex);
  void (*setData)(int32_t controller, int32_t row, const GProfileValue* value, int32_t bitIndex);
  // Type 7 values hand over the field's whole size of bytes.
  void (*setGlobalData)(int32_t row, const GProfileValue* value);
  // The 64 flag bits of a controller's profile, numbered 1..64: whether
  // one is set, and setting one (a flag is never cleared; numbers outside
  // 1..64 read as clear and set nothing).
  bool (*getFlag)(int32_t controller, int32_t flag);
  void (*setFlag)(int32_t controller, int32_t flag);
  // Whether the game has players (in co-op once the party's state is 2,
  // else with any client in use), and the primary controller: what the
  // scripts' gamer-profile update waits for and names.
  bool (*gameHasPlayers)();
  int32_t (*primaryControllerIndex)();
  // The first local player's key bindings: the names of up to two keys
  // bound to the command (each of size bytes; "KEY_UNBOUND" for none) and
  // how many were found; the command bound to a named key ("" when unbound
  // or no such key).
  int32_t (*keyNamesForCommand)(const char* command, char* key1, char* key2, int32_t size);
  const char* (*commandForKeyName)(const char* keyName);
};
void G_SetProfileHooks(const GProfileHooks* hooks);  // null: none
const GProfileHooks* G_GetProfileHooks();
