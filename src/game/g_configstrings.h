// Configstring name lists of the server game: a range of configstrings
// whose first entry is left empty, each later entry holding one name.
#pragma once

#include <cstdint>

// The ranges the game's lists use: first index and entry count. A range of
// n entries holds n - 1 names (entries first + 1 .. first + n - 1).
inline constexpr int32_t CS_HINTSTRINGS = 204;
inline constexpr int32_t MAX_HINTSTRINGS = 32;  // indexes 1..31, added at any time
inline constexpr int32_t CS_RUMBLES = 2389;
inline constexpr int32_t MAX_RUMBLES = 31;
inline constexpr int32_t CS_MAP_OVERLAYS = 2428;
inline constexpr int32_t MAX_MAP_OVERLAYS = 2;  // while spawning only
// Vehicle definition names: index i is configstring CS_VEHICLES + i, and
// the index is also the slot of the definition tables on both sides.
inline constexpr int32_t CS_VEHICLES = 3455;
inline constexpr int32_t MAX_VEHICLES_CS = 64;  // indexes 1..63, while spawning only
inline constexpr int32_t CS_SOUND_ALIASES = 3519;
inline constexpr int32_t MAX_SOUND_ALIASES = 256;            // the fixed part
inline constexpr int32_t SOUND_ALIAS_TRANSIENT_FIRST = 256;  // the ring: 256 .. 511
inline constexpr int32_t SOUND_ALIAS_TRANSIENT_LAST = 511;
inline constexpr int32_t CS_EFFECT_TAGS = 4607;
inline constexpr int32_t MAX_EFFECT_TAGS = 511;
inline constexpr int32_t CS_SHELLSHOCKS = 5119;
inline constexpr int32_t MAX_SHELLSHOCKS = 15;  // while spawning only
inline constexpr int32_t CS_MENUS = 5135;
inline constexpr int32_t MAX_MENUS = 31;
inline constexpr int32_t CS_MATERIALS = 5167;
inline constexpr int32_t MAX_MATERIALS = 127;  // while spawning only
inline constexpr int32_t CS_STATE_ICONS = 5376;
inline constexpr int32_t MAX_STATE_ICONS = 31;  // while spawning only
// A single configstring the game writes.
inline constexpr int32_t CS_GAME_STATE = 7;

static_assert(CS_VEHICLES + MAX_VEHICLES_CS <= CS_SOUND_ALIASES, "vehicle names end before the sound aliases");
static_assert(CS_SHELLSHOCKS + MAX_SHELLSHOCKS <= CS_MENUS && CS_MENUS + MAX_MENUS <= CS_MATERIALS &&
                  CS_MATERIALS + MAX_MATERIALS <= CS_STATE_ICONS,
              "the lists do not overlap");

// The index (1 .. count - 1) of a name in the range starting at first: the
// texts are compared lower-cased; when absent and create is set, the name
// (lower-cased) goes into the first empty entry. 0 for an empty name, or an
// absent one without create. A full range is error code 1
// "G_FindConfigstringIndex: overflow (%d, max is %d): '%s'" (first, count,
// name). kind names the list for the console.
int32_t G_FindConfigstringIndex(const char* name, int32_t first, int32_t count, bool create, const char* kind);

// The menu list: while the level spawns a name is added, afterwards only
// found (0 when absent).
int32_t G_MenuIndex(const char* name);

// The hint-string list (1..31): a text is added whenever it is new.
int32_t G_HintStringIndex(const char* text);
// The vehicle-definition list (1..63). While the level spawns a new name is
// added (the 64th is the overflow error); afterwards a name not registered
// is a script error and gives 0. An empty name gives 0.
int32_t G_VehicleIndex(const char* name);
// The configstring index of a vehicle index (CS_VEHICLES + index).
inline int32_t G_VehicleConfigstring(int32_t vehicleIndex) { return CS_VEHICLES + vehicleIndex; }
