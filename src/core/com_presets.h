// Recommended settings for the machine: the preset table "configure.csv"
// chooses graphics and performance dvars from the processor speed, the
// memory, the video memory and the graphics card's description.
#pragma once

#include <cstdint>

// The raw-file asset holding the table.
inline constexpr const char* PRESET_TABLE_NAME = "configure.csv";
// Names and values in the table hold at most this many characters.
inline constexpr int32_t PRESET_MAX_TEXT = 31;
// Dvar columns of one section's header at most.
inline constexpr int32_t PRESET_MAX_DVARS = 64;
// Patterns built from a find string hold at most this many characters.
inline constexpr int32_t PRESET_MAX_PATTERN = 1023;

// ---------------------------------------------------------------------------
// Services of the asset database
// ---------------------------------------------------------------------------

// How the table's text is found. Either entry may be null, which reads as a
// database without the table.
struct ComPresetHooks {
  // The buffer size the raw file's text needs (its length plus one), or 0
  // when the raw file is missing or only a default.
  int32_t (*rawFileSize)(const char* name);
  // The raw file's text into destination, terminated.
  void (*readRawFile)(const char* name, char* destination, int32_t size);
};
void Com_SetPresetHooks(const ComPresetHooks& hooks);

// ---------------------------------------------------------------------------
// Presets
// ---------------------------------------------------------------------------

// Applies the table's rows that fit this machine: the best processor row
// (after "exec configure.cfg" reset the preset dvars), the video-memory row
// and the first matching graphics-card row; each value is set from the
// console source and its dvar becomes saved. Then records the hardware and
// the table's checksum in the hardware dvars. With restart, queues
// "snd_restart" when a latched value waits and "exec options_graphics.cfg".
// A malformed table, or a machine that no row fits, is a fatal error.
void Com_ApplyHardwarePresets(int32_t localClientNum, bool restart);
// True when "configure.csv" changed since the presets were applied and the
// user agreed to apply them again. The new checksum is recorded either way.
bool Com_CheckConfigureChecksum();
// The recommended-settings step of start-up: the presets on the first run,
// after the table changed (when the user agrees) and after the hardware
// changed (when the user agrees).
void Com_ApplyRecommendedSettings();

// The table's checksum: never 0.
int32_t Com_PresetTableChecksum(const char* text);

// Whether the table's find string names the text (a graphics card's
// description): letters match in either case, "?" any one character, "*"
// any run, a blank any run without a decimal digit; the find string may
// appear anywhere in the text. A find string that does not fit a pattern of
// PRESET_MAX_PATTERN characters (with a "*" before and after) is a fatal
// error.
bool Com_PresetMatch(const char* find, const char* text);
// The same matcher on a built pattern, anchored at both ends: 0 for a match,
// otherwise -1 or 1 by the order of the characters where it failed.
int32_t Com_PresetMatchPattern(const char* pattern, const char* text);
