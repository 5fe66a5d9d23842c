// The console's print channels and the four game-message windows drawn on
// top of the game: the channel registry, each window's channel filter, the
// line store of the windows, the print path from text to lines, the
// drawing of a window, the subtitle print, the pulse sounds of typed text,
// and the save and restore of the windows and of the registry.
//
// Start-up: Con_InitChannels (registry and filters), Con_InitGameMsgDvars
// (window dvars and window records); Con_ClearChannels at the error
// cleanup. Prints take critical section 0; drawing runs on the main thread.
#pragma once

#include <cstdint>

struct Font;
struct MemFile;

inline constexpr int32_t CON_MAX_CHANNELS = 256;
inline constexpr int32_t CON_CHANNEL_NAME_CHARS = 32;
inline constexpr int32_t CON_FILTER_TOKEN_CHARS = 256;  // a token this long or longer is refused
inline constexpr int32_t CON_MSG_LINE_BYTES = 512;
inline constexpr uint32_t CON_MSG_TEXT_BYTES = 2048;
inline constexpr uint32_t CON_MSG_SPARE_SLOTS = 3;
inline constexpr uint32_t CON_MSG_MAX_LINE_SLOTS = 12;
static_assert((CON_MSG_TEXT_BYTES & (CON_MSG_TEXT_BYTES - 1)) == 0, "text positions are taken modulo the size");

// Channels the print path treats apart.
inline constexpr int32_t CON_CHANNEL_GAMENOTIFY = 2;
inline constexpr int32_t CON_CHANNEL_BOLDGAME = 3;
inline constexpr int32_t CON_CHANNEL_SUBTITLE = 4;
inline constexpr int32_t CON_CHANNEL_OBITUARY = 5;
inline constexpr int32_t CON_CHANNEL_LOGFILE_ONLY = 6;
inline constexpr int32_t CON_CHANNEL_PROFILE_MAPLOAD = 27;

// Print flags of a line.
inline constexpr uint32_t CON_PRINT_TYPEWRITER = 1;
inline constexpr uint32_t CON_PRINT_GLOW_COMPLETED = 4;
inline constexpr uint32_t CON_PRINT_GLOW_FAILED = 8;
inline constexpr uint32_t CON_PRINT_GLOW_CHECKPOINT = 16;
inline constexpr uint32_t CON_PRINT_LEVEL_SHIFT = 5;
inline constexpr uint32_t CON_PRINT_LEVEL_MASK = 31u << CON_PRINT_LEVEL_SHIFT;
inline constexpr uint32_t CON_PRINT_SUBTITLE = 1u << CON_PRINT_LEVEL_SHIFT;  // level 1

struct GameMsgLine {
  uint32_t timeSlot;
  uint32_t textOffset;
  uint32_t textLength;
  uint32_t typeStart;  // 0: a plain line
  uint32_t lastPulseTime;
  uint32_t printFlags;
};
static_assert(sizeof(GameMsgLine) == 24, "line records are saved whole");

struct GameMsgTime {
  uint32_t startTime;
  uint32_t endTime;
};
static_assert(sizeof(GameMsgTime) == 8, "time records are saved whole");

struct GameMsgWindow {
  GameMsgLine* lines;
  GameMsgTime* times;
  char* text;
  uint32_t textSize;
  uint32_t lineSlots;
  uint32_t spareSlots;
  uint32_t scrollTime;
  uint32_t fadeInTime;
  uint32_t fadeOutTime;
  uint32_t textPos;
  uint32_t firstLine;
  uint32_t lineCount;
  uint32_t timeSlot;
};

// ---- channels and filters ----
void Con_InitChannels();
void Con_ClearChannels();
void Con_InitFilters();
// True when the name is present or was added; false when all 256 are named.
bool Con_RegisterChannel(const char* name, uint8_t flags);
// The channel's name, "" for a free slot or one outside 0..255.
const char* Con_GetChannelName(int32_t channel);
bool Con_IsChannelVisibleInWindow(int32_t window, int32_t channel, uint32_t printFlags);

// ---- windows ----
void Con_InitGameMsgDvars();
void Con_SetupGameMsgWindows();
void Con_LayoutGameMsg();
int32_t Con_GetDefaultWrapWidth();
int32_t Con_GetConsoleLineCount();
void Con_PrintToGameMsgWindows(int32_t localClientNum, int32_t channel, const char* text, int32_t durationMs,
                               int32_t wrapWidth, uint32_t printFlags);
// Adds the line being assembled to one window (scroll: count it in).
void Con_AddGameMsgLine(int32_t window, bool scroll, uint32_t printFlags);
void Con_EndGameMsgLine();
void Con_ClearGameMsgLines(int32_t localClientNum);
void Con_ResetGameMsg(int32_t localClientNum);
bool Con_IsGameMsgWindowActive(int32_t localClientNum, int32_t window);
bool Con_IsValidGameMsgWindow(int32_t window);
void Con_RebaseGameMsgTimes(int32_t localClientNum, uint32_t time);
// Alignment flags: bits 0-1 1 centre, 2 right; bits 2-3 1 (4) down by the
// font height, 2 (8) by half of it.
void Con_DrawGameMsgWindow(int32_t localClientNum, int32_t window, float x, float y, float textScale,
                           int32_t horzAlign, int32_t vertAlign, const Font* font, const float* color, int32_t style,
                           int32_t drawMode, int32_t alignFlags);
// Read-only views for the engine's tests and tools.
const GameMsgWindow* Con_GetGameMsgWindow(int32_t window);
// The text of a held line (index 0 = the oldest) into out; false past the
// held lines.
bool Con_GetGameMsgLineText(int32_t window, uint32_t index, char* out, int32_t size);
// The line being assembled (a partial line of the last channel).
const char* Con_GetAssembledLine();

// ---- subtitles and pulse sounds ----
bool CL_SubtitlesEnabled(int32_t localClientNum);
void CL_PrintSubtitle(int32_t localClientNum, const char* textKey, int32_t durationMs, int32_t wrapWidth);
void CL_PulseTextSound(int32_t localClientNum, int32_t now, int32_t characters, int32_t startTime, int32_t speed,
                       int32_t decayStart, int32_t* lastSoundTime);

// ---- save games ----
void Con_SaveRestoreGameMsgWindows(MemFile* file);
void Con_SaveChannels(MemFile* file);
void Con_RestoreChannels(MemFile* file);
