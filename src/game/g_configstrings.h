// Configstring name lists of the server game: a range of configstrings
// whose first entry is left empty, each later entry holding one name.
#pragma once

#include <cstdint>

// The lists the game keeps: first index and how many names each holds. A
// list of n names spans n + 1 configstrings (entries first + 1 .. first + n;
// the first stays empty), and G_FindConfigstringIndex takes that entry
// count: G_ConfigstringEntries(MAX_...).
inline constexpr int32_t CS_HINTSTRINGS = 204;
inline constexpr int32_t MAX_HINTSTRINGS = 31;  // added at any time
inline constexpr int32_t CS_LOCALIZED_STRINGS = 236;
inline constexpr int32_t MAX_LOCALIZED_STRINGS = 2149;  // added at any time
inline constexpr int32_t CS_RUMBLES = 2389;
inline constexpr int32_t MAX_RUMBLES = 31;
inline constexpr int32_t CS_MAP_OVERLAYS = 2428;
inline constexpr int32_t MAX_MAP_OVERLAYS = 2;  // while spawning only
// Vehicle definition names: index i is configstring CS_VEHICLES + i, and
// the index is also the slot of the definition tables on both sides.
inline constexpr int32_t CS_VEHICLES = 3455;
inline constexpr int32_t MAX_VEHICLES_CS = 63;  // while spawning only
inline constexpr int32_t CS_SOUND_ALIASES = 3519;
inline constexpr int32_t MAX_SOUND_ALIASES = 255;            // the fixed part: indexes 1..255
inline constexpr int32_t SOUND_ALIAS_TRANSIENT_FIRST = 256;  // the ring: 256 .. 511
inline constexpr int32_t SOUND_ALIAS_TRANSIENT_LAST = 511;
inline constexpr int32_t CS_EFFECTS = 4095;
inline constexpr int32_t MAX_EFFECTS = 511;  // while spawning only
inline constexpr int32_t CS_EFFECT_TAGS = 4607;
inline constexpr int32_t MAX_EFFECT_TAGS = 511;
inline constexpr int32_t CS_SHELLSHOCKS = 5119;
inline constexpr int32_t MAX_SHELLSHOCKS = 15;  // while spawning only
inline constexpr int32_t CS_MENUS = 5135;
inline constexpr int32_t MAX_MENUS = 31;
inline constexpr int32_t CS_MATERIALS = 5167;
inline constexpr int32_t MAX_MATERIALS = 127;  // while spawning only
inline constexpr int32_t CS_HEAD_ICONS = 5359;
inline constexpr int32_t MAX_HEAD_ICONS = 14;  // while spawning only
inline constexpr int32_t CS_STATE_ICONS = 5376;
inline constexpr int32_t MAX_STATE_ICONS = 31;  // while spawning only

inline constexpr int32_t G_ConfigstringEntries(int32_t names) { return names + 1; }

// Single configstrings the game writes.
inline constexpr int32_t CS_LEVEL_VECTOR = 4;  // "%g %g %g"
inline constexpr int32_t CS_GAME_STATE = 7;
inline constexpr int32_t CS_NORTH_YAW = 2421;    // "%g" of the level's north yaw
inline constexpr int32_t CS_MINIMAP = 2422;      // "\"material\" x1 y1 x2 y2"
inline constexpr int32_t CS_LEVEL_MATERIAL = 2423;
inline constexpr int32_t CS_LEADERBOARDS = 5375;  // names separated by blanks
// The level's key/value pairs: key i at CS_CLIENT_KEYS + i, its value at
// CS_CLIENT_VALUES + i; a pair with an empty value is free.
inline constexpr int32_t CS_CLIENT_KEYS = 5408;
inline constexpr int32_t CS_CLIENT_VALUES = 5440;
inline constexpr int32_t MAX_CLIENT_KEY_VALUES = 32;

static_assert(CS_HINTSTRINGS + G_ConfigstringEntries(MAX_HINTSTRINGS) <= CS_LOCALIZED_STRINGS &&
                  CS_LOCALIZED_STRINGS + G_ConfigstringEntries(MAX_LOCALIZED_STRINGS) <= CS_RUMBLES &&
                  CS_RUMBLES + G_ConfigstringEntries(MAX_RUMBLES) <= CS_NORTH_YAW &&
                  CS_VEHICLES + G_ConfigstringEntries(MAX_VEHICLES_CS) <= CS_SOUND_ALIASES &&
                  CS_EFFECTS + G_ConfigstringEntries(MAX_EFFECTS) <= CS_EFFECT_TAGS &&
                  CS_SHELLSHOCKS + G_ConfigstringEntries(MAX_SHELLSHOCKS) <= CS_MENUS &&
                  CS_MENUS + G_ConfigstringEntries(MAX_MENUS) <= CS_MATERIALS &&
                  CS_HEAD_ICONS + G_ConfigstringEntries(MAX_HEAD_ICONS) <= CS_LEADERBOARDS &&
                  CS_STATE_ICONS + G_ConfigstringEntries(MAX_STATE_ICONS) <= CS_CLIENT_KEYS &&
                  CS_CLIENT_KEYS + MAX_CLIENT_KEY_VALUES <= CS_CLIENT_VALUES,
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
// The localized-string list (a message text's index): found or added.
int32_t G_LocalizedStringIndex(const char* text);
// The hint-string list (1..31): a text is added whenever it is new.
int32_t G_HintStringIndex(const char* text);
// The vehicle-definition list (1..63). While the level spawns a new name is
// added (the 64th is the overflow error); afterwards a name not registered
// is a script error and gives 0. An empty name gives 0.
int32_t G_VehicleIndex(const char* name);
// The configstring index of a vehicle index (CS_VEHICLES + index).
inline int32_t G_VehicleConfigstring(int32_t vehicleIndex) { return CS_VEHICLES + vehicleIndex; }
