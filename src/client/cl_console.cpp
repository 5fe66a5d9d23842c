// The console's print channels and the game-message windows.
#include "client/cl_console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cgame/cg_game_message_hooks.h"
#include "cgame/cg_start.h"
#include "client/cl_main.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_scrplace.h"
#include "client/cl_standin_local.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/math/wildcard.h"
#include "core/memory/memfile.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "core/text/localize.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"

namespace {

// ---- channels ----------------------------------------------------------------------

struct ConChannel {
  char name[CON_CHANNEL_NAME_CHARS + 1];  // empty: free
  uint8_t flags;
};

// CON_MAX_CHANNELS must be a multiple of 32, or the highest channels would have no mask word.
constexpr int32_t CHANNEL_MASK_WORDS = CON_MAX_CHANNELS / 32;

// The registry and the filter result. A channel is known by its index in channels, and each window
// has one bit per channel in masks. The bits are worked out from the filter strings by
// Con_InitFilters, so a channel registered later stays hidden by name until the filters are taken
// again.
struct ChannelState {
  ConChannel channels[CON_MAX_CHANNELS];
  uint32_t masks[CON_GAME_MSG_WINDOW_COUNT][CHANNEL_MASK_WORDS];
};
ChannelState g_channels;

// The order matters. Con_InitChannels registers these names into an emptied table, so each gets
// its position here as its channel number: "error" is 1, "gamenotify" 2, "subtitle" 4. Code that
// passes a fixed channel number depends on that.
constexpr const char* BUILTIN_CHANNELS[CON_BUILTIN_CHANNEL_COUNT] = {
    "dontfilter", "error",      "gamenotify",   "boldgame",        "subtitle",         "obituary",
    "logfile_only", "console_only", "gfx",      "sound",           "files",            "devgui",
    "profile",    "ui",         "client",       "server",          "system",           "playerweap",
    "ai",         "anim",       "physics",      "fx",              "leaderboards",     "parserscript",
    "script",     "network",    "varnhold",     "profile_mapload", "dedicated_server", "inventory",
};

// The word is the channel number divided by 32, the bit its remainder: channel 37 is bit 5 of word
// 1. There is no range check, so callers must pass a valid window and channel.
bool maskHas(int32_t window, int32_t channel) {
  return (g_channels.masks[window][channel >> 5] >> (channel & 31)) & 1u;
}
void maskSet(int32_t window, int32_t channel) { g_channels.masks[window][channel >> 5] |= 1u << (channel & 31); }
void maskClear(int32_t window, int32_t channel) { g_channels.masks[window][channel >> 5] &= ~(1u << (channel & 31)); }

// ---- dvars ---------------------------------------------------------------------------

constexpr float FLOAT_WHOLE = 3.402823466e+38f;
// The longest name built here, "con_gameMsgWindow0FadeOutTime", takes 29 characters and the
// terminator.
constexpr int32_t DVAR_NAME_SIZE = 48;

// The settings of one window. Entries 0 to 4 of names are written by Con_InitGameMsgDvars and
// entry 5 by Con_InitFilters. The buffers are static, so the name pointers handed to the dvar
// system stay valid.
struct WindowDvars {
  char names[6][DVAR_NAME_SIZE];
  dvar* msgTime;
  dvar* lineCount;
  dvar* scrollTime;
  dvar* fadeInTime;
  dvar* fadeOutTime;
  dvar* filter;
};

struct ConsoleDvars {
  WindowDvars windows[CON_GAME_MSG_WINDOW_COUNT];
  dvar* printSpeed;
  dvar* decayStartTime;
  dvar* decayDuration;
  dvar* colorBase;
  dvar* glowUpdated;
  dvar* glowCompleted;
  dvar* glowFailed;
  dvar* glowCheckpoint;
};
ConsoleDvars g_dvars;

constexpr float DEFAULT_MSG_TIME[CON_GAME_MSG_WINDOW_COUNT] = {5, 8, 5, 5};
constexpr int32_t DEFAULT_LINE_COUNT[CON_GAME_MSG_WINDOW_COUNT] = {6, 6, 7, 6};
constexpr float DEFAULT_FADE_IN[CON_GAME_MSG_WINDOW_COUNT] = {0.25f, 0.25f, 0.75f, 0.25f};
constexpr const char* DEFAULT_FILTER[CON_GAME_MSG_WINDOW_COUNT] = {"gamenotify obituary", "boldgame", "subtitle", ""};

// A dvar pointer is null until it is registered, so readers pass the default they want to work
// with before then.
int32_t intOf(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }
float floatOf(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

// Rounds to the nearest millisecond and clamps at both ends: 0.25 gives 250, and the largest float
// a setting allows gives 0xFFFFFFFF. The negated test also turns a NaN into 0, since converting it
// to an integer would be undefined.
uint32_t milliseconds(float seconds) {
  const double ms = std::floor(double(seconds) * 1000.0 + 0.5);
  if (!(ms > 0.0)) return 0;
  return ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
}

// ---- the message state -----------------------------------------------------------

struct GameMsgState {
  // The line being put together. It outlives a print call: text without a newline may wait here
  // for the next print on the same channel.
  char line[CON_MSG_LINE_BYTES + 1];
  uint32_t lineLength;
  // The channel of the last print, -1 before the first. A change of channel is what ends a waiting
  // partial line.
  int32_t lastChannel;
  int32_t defaultWrapWidth;
  int32_t consoleLines;
  // Nonzero while printPath runs, so that a print made from inside a print is dropped instead of
  // disturbing the line being assembled.
  int32_t reentry;
  // The windows own no memory. Con_SetupGameMsgWindows points each one at its row of the three
  // stores below.
  GameMsgWindow windows[CON_GAME_MSG_WINDOW_COUNT];
  GameMsgLine lineStore[CON_GAME_MSG_WINDOW_COUNT][CON_MSG_MAX_LINE_SLOTS];
  GameMsgTime timeStore[CON_GAME_MSG_WINDOW_COUNT][CON_MSG_MAX_LINE_SLOTS];
  char textStore[CON_GAME_MSG_WINDOW_COUNT][CON_MSG_TEXT_BYTES];
};
GameMsgState g_msg;

// Only local client 0 has a clock here; another client number reads as time 0.
uint32_t serverTime(int32_t localClientNum) {
  return localClientNum == 0 ? uint32_t(CG_GetServerTime()) : 0;
}

// The range covers the ten digits and the two characters after them in ASCII, ':' and ';'.
bool isColorCode(char c) { return c >= '0' && c <= ';'; }

// UTF-8 characters, not counting the character after a "^" colour code.
int32_t visibleCharacters(const char* text, uint32_t length) {
  int32_t count = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t c = uint8_t(text[i]);
    // The code and its caret take no room on screen, so "^1Hi" counts as 2. A caret at the very
    // end has nothing to pair with and counts as a character.
    if (c == '^' && i + 1 < length && isColorCode(text[i + 1])) {
      ++i;
      continue;
    }
    // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them counts a two-byte letter
    // once.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Copies a held line's text out of the window's ring.
uint32_t copyLineText(const GameMsgWindow& w, const GameMsgLine& line, char* out, uint32_t size) {
  // One byte is kept for the terminator and longer text is cut. The size must be at least 1,
  // because 0 would wrap around in the subtraction.
  const uint32_t n = std::min(line.textLength, size - 1);
  // A line may run past the end of the ring and go on at its start. Masking in place of a
  // remainder needs textSize to be a power of two.
  for (uint32_t i = 0; i < n; ++i) out[i] = w.text[(line.textOffset + i) & (w.textSize - 1)];
  out[n] = '\0';
  return n;
}

// Index 0 is the oldest held line and lineCount - 1 the newest. The window must have been set up,
// since lineSlots is the divisor.
GameMsgLine& heldLine(GameMsgWindow& w, uint32_t index) { return w.lines[(w.firstLine + index) % w.lineSlots]; }

// Moves the start of the ring only. The line's text bytes stay where they are until addLine writes
// over them.
void dropOldest(GameMsgWindow& w) {
  if (w.lineCount == 0) return;
  w.firstLine = (w.firstLine + 1) % w.lineSlots;
  --w.lineCount;
}

// Makes typewriter lines take turns. The newest one held decides: the next starts 150 ms after it
// has finished typing, but no sooner than 250 ms from now. A line begun at 1000 with 20 characters
// at 50 ms each is followed at 2150 if now is 1500, and at 2250 if now is 2000.
uint32_t typewriterStart(GameMsgWindow& w, uint32_t now) {
  const int32_t speed = intOf(g_dvars.printSpeed, 50);
  for (uint32_t i = w.lineCount; i-- > 0;) {
    const GameMsgLine& line = heldLine(w, i);
    if (!(line.printFlags & CON_PRINT_TYPEWRITER)) continue;
    char text[CON_MSG_LINE_BYTES + 1];
    const uint32_t n = copyLineText(w, line, text, sizeof(text));
    const uint32_t next = line.typeStart + uint32_t(speed * visibleCharacters(text, n)) + 150;
    if (next >= now + 250) return next;
    break;
  }
  return now + 250;
}

// Stores a copy of the text in the window's ring under its current time record. The caller must
// have chosen that record beforehand, as printPath does. With scroll false the text and slot are
// written but lineCount stays as it is, so the line does not join the held ones.
void addLine(GameMsgWindow& w, const char* text, uint32_t length, bool scroll, uint32_t flags, uint32_t now) {
  if (w.lineSlots == 0) return;
  // The slot stays right even if lines are dropped below: a drop raises firstLine by one and
  // lowers lineCount by one, so their sum names the same place in the ring.
  const uint32_t slot = (w.firstLine + w.lineCount) % w.lineSlots;
  GameMsgLine line{};
  line.timeSlot = w.timeSlot;
  line.printFlags = flags;
  if (flags & CON_PRINT_TYPEWRITER) {
    line.typeStart = typewriterStart(w, now);
    const int32_t speed = intOf(g_dvars.printSpeed, 50);
    const int32_t decayStart = intOf(g_dvars.decayStartTime, 6000);
    const int32_t decay = intOf(g_dvars.decayDuration, 700);
    const int64_t typed = int64_t(speed) * visibleCharacters(text, length);
    // A typewriter line sets its own end in place of the message's duration. It stays until it is
    // typed or the decay start is reached, whichever is later, then for the decay: 20 characters
    // at 50 ms with the defaults give max(1000, 6000) + 700 = 6700 ms after its start. The product
    // is taken in 64 bits because the speed setting may be as large as 2147483647.
    const int64_t e = std::max<int64_t>(typed, decayStart) + decay;
    w.times[w.timeSlot].endTime = line.typeStart + uint32_t(e);
  }
  // The copy and its line break must not overwrite held lines' text.
  const uint32_t mask = w.textSize - 1;
  const uint32_t needed = length + 1;
  while (w.lineCount > 0) {
    const GameMsgLine& oldest = heldLine(w, 0);
    // The masked difference is the free space between the write position and the oldest text. In a
    // ring of 256 bytes with textPos 250 and the oldest text at 20 it is 26, so a line of 25 bytes
    // and its break fit, while one of 26 makes the oldest line go.
    if (((oldest.textOffset - w.textPos) & mask) >= needed) break;
    dropOldest(w);
  }
  line.textOffset = w.textPos;
  line.textLength = length;
  for (uint32_t i = 0; i < length; ++i) w.text[(w.textPos + i) & mask] = text[i];
  w.text[(w.textPos + length) & mask] = '\n';
  w.textPos = (w.textPos + needed) & mask;
  w.lines[slot] = line;
  if (!scroll) return;
  // In a full ring the new line has just been written over the oldest one's slot. Dropping the
  // oldest moves firstLine past that slot, and the count comes back to lineSlots.
  if (w.lineCount == w.lineSlots) dropOldest(w);
  ++w.lineCount;
  // The spare slots hold lines that are on their way out. With 6 visible lines the seventh makes
  // index 7 - 6 - 1 = 0 surplus, and its end is brought forward to one fade-out from now. An
  // earlier end is kept. The time record is shared, so other lines of the same message leave with
  // it.
  const uint32_t visible = w.lineSlots - w.spareSlots;
  if (w.lineCount > visible) {
    GameMsgTime& t = w.times[heldLine(w, w.lineCount - visible - 1).timeSlot];
    const uint32_t fadeEnd = now + w.fadeOutTime;
    if (t.endTime > fadeEnd) t.endTime = fadeEnd;
  }
}

// Gives every window that passes the channel its own copy. The assembled line itself is left
// alone, so callers empty it afterwards.
void addAssembledToWindows(int32_t localClientNum, int32_t channel, uint32_t flags) {
  const uint32_t now = serverTime(localClientNum);
  for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w)
    if (Con_IsChannelVisibleInWindow(w, channel, flags))
      addLine(g_msg.windows[w], g_msg.line, g_msg.lineLength, true, flags, now);
}

void emptyAssembled() {
  g_msg.lineLength = 0;
  g_msg.line[0] = '\0';
}

// Does not check for room: callers keep lineLength + n within the line's capacity, or the copy
// would run past the buffer.
void append(const char* bytes, uint32_t n) {
  std::memcpy(g_msg.line + g_msg.lineLength, bytes, n);
  g_msg.lineLength += n;
  g_msg.line[g_msg.lineLength] = '\0';
}

// Length of the UTF-8 character at text (1 for a byte that starts none or
// whose sequence is cut short).
uint32_t utf8Length(const char* text) {
  const uint8_t c = uint8_t(text[0]);
  uint32_t n = 1;
  if (c >= 0xF0 && c < 0xF8) n = 4;
  else if (c >= 0xE0) n = c < 0xF0 ? 3 : 1;
  else if (c >= 0xC0) n = 2;
  // Text that ends inside a sequence is caught here, as the terminator is no continuation byte.
  // The loop returns at once, so nothing behind the end of the string is read.
  for (uint32_t i = 1; i < n; ++i)
    if ((uint8_t(text[i]) & 0xC0) != 0x80) return 1;
  return n;
}

// Splits a message into lines and hands them to the windows. It opens a time record, ends another
// channel's partial line, then copies the text character by character into the assembled line,
// sending it out at a newline, at a wrap position or when it is full. Callers hold the console's
// critical section, because the line and the windows are shared.
void printPath(int32_t localClientNum, int32_t channel, const char* text, int32_t durationMs, int32_t wrapWidth,
               char defaultColor, uint32_t flags) {
  if (g_msg.reentry != 0) return;
  ++g_msg.reentry;
  const uint32_t now = serverTime(localClientNum);
  // 2: one time record for the whole message in each window that shows it.
  for (int32_t wi = 0; wi < CON_GAME_MSG_WINDOW_COUNT; ++wi) {
    if (!Con_IsChannelVisibleInWindow(wi, channel, flags)) continue;
    GameMsgWindow& w = g_msg.windows[wi];
    if (w.lineSlots == 0) continue;
    // A positive duration is used as given, and 0 takes the window's own setting, 8000 ms by
    // default for window 1. A negative one gives no time at all, so the next draw already removes
    // the lines.
    uint32_t d = durationMs > 0 ? uint32_t(durationMs) : 0;
    if (durationMs == 0) d = milliseconds(floatOf(g_dvars.windows[wi].msgTime, DEFAULT_MSG_TIME[wi]));
    w.timeSlot = (w.timeSlot + 1) % w.lineSlots;
    w.times[w.timeSlot] = {now, now + d};
  }
  // 3: a partial line of another channel is finished first.
  if (channel != g_msg.lastChannel && g_msg.lineLength > 0) {
    // The waiting line goes out on the channel it was printed to, so that channel's filter
    // applies, but with this call's flags. With lastChannel at -1 there is no channel to show it
    // on, and it is discarded.
    if (g_msg.lastChannel >= 0) addAssembledToWindows(localClientNum, g_msg.lastChannel, flags);
    emptyAssembled();
  }
  // 4, 5
  const ClientStatic* cls = CL_GetStatic();
  const Font* font = cls->consoleFont;
  // The wrap is measured at a scale chosen by channel, so the same width holds more text for small
  // message types than for the rest.
  const float scale = channel == CON_CHANNEL_SUBTITLE ? 0.375f
                      : (channel == CON_CHANNEL_GAMENOTIFY || channel == CON_CHANNEL_BOLDGAME) ? 0.25f
                                                                                              : 1.0f;
  const int32_t width = wrapWidth != 0 ? wrapWidth : g_msg.defaultWrapWidth;
  const int32_t capacity = CON_MSG_LINE_BYTES - 1;  // room for the terminator
  auto wrapSearch = [&](const char* from, int32_t room) {
    return R_TextLineWrapPosition(from, room, width, font, R_NormalizedTextScale(font, scale));
  };
  int32_t wrapAt = wrapSearch(text, capacity - int32_t(g_msg.lineLength));
  // With no wrap position found, a waiting partial line is sent out first and the search is
  // repeated with the whole line free. Empty text skips this, so it does not end a partial line on
  // its own channel.
  if (wrapAt <= 0 && g_msg.lineLength > 0 && text[0]) {
    addAssembledToWindows(localClientNum, channel, flags);
    emptyAssembled();
    wrapAt = wrapSearch(text, capacity);
  }
  // Follows the colour codes met in the text, so that a wrapped message can go on in the colour it
  // had at the break.
  char color = defaultColor;
  const size_t textLength = std::strlen(text);
  size_t p = 0;
  size_t partStart = 0;
  // Ends the current line and prepares the next one. After a wrap the colour is carried over by a
  // prefix: red text under "^1" starts its second line with "^1" again. After a newline the colour
  // returns to the default, with no prefix.
  auto nextPart = [&](bool afterWrap) {
    addAssembledToWindows(localClientNum, channel, flags);
    emptyAssembled();
    if (afterWrap && color != '7') {
      const char prefix[2] = {'^', color};
      append(prefix, 2);
    } else if (!afterWrap) {
      color = defaultColor;
    }
    // The blanks at a wrap would indent the next line, so they are dropped. Those after a newline
    // belong to the text and stay.
    if (afterWrap)
      while (text[p] == ' ') ++p;
    // Wrap positions count from the start of the current part, so partStart and wrapAt must change
    // together. The room passed on is already smaller by the colour prefix.
    partStart = p;
    wrapAt = wrapSearch(text + p, capacity - int32_t(g_msg.lineLength));
  };
  while (p < textLength) {
    // With partStart 100 and wrapAt 40 the line ends before byte 140. A result of 0 or less means
    // no wrap, and the line then runs to a newline or until it is full.
    if (wrapAt > 0 && p - partStart >= size_t(wrapAt)) {
      nextPart(true);
      continue;
    }
    const char c = text[p];
    if (c == '\n') {
      ++p;
      nextPart(false);
      continue;
    }
    uint32_t n = 0;
    if (c == '^' && p + 1 < textLength && isColorCode(text[p + 1])) {
      // The code is copied into the line as well as remembered, and the two bytes go in together
      // so that a line break cannot part them.
      n = 2;
      color = text[p + 1];
    } else if (c == '^' && p + 1 < textLength && (text[p + 1] == 1 || text[p + 1] == 2) && p + 4 < textLength) {
      // An embedded glyph: "^", then 4 + n bytes, n the fourth of them.
      // Copied whole only when it lies inside the text and fits the line.
      const size_t whole = 1 + 4 + uint8_t(text[p + 4]);
      if (p + whole <= textLength && g_msg.lineLength + whole <= uint32_t(capacity)) n = uint32_t(whole);
      else n = 1;
    } else {
      n = utf8Length(text + p);
    }
    if (g_msg.lineLength + n > uint32_t(capacity)) {
      // No room left on this line, whatever the wrap search said.
      nextPart(true);
      // The line now holds at most a colour prefix. If the piece still does not fit, the rest of
      // the text is given up; trying again would loop forever.
      if (g_msg.lineLength + n > uint32_t(capacity)) break;
      continue;
    }
    append(text + p, n);
    p += n;
  }
  // 7
  if (g_msg.lineLength > 0 && channel >= CON_CHANNEL_GAMENOTIFY && channel <= CON_CHANNEL_SUBTITLE) {
    addAssembledToWindows(localClientNum, channel, flags);
    emptyAssembled();
  }
  g_msg.lastChannel = channel;
  --g_msg.reentry;
}

// ---- drawing ------------------------------------------------------------------------

const float* glowColor(uint32_t flags) {
  // If several glow flags are set, checkpoint wins over completed and completed over failed. With
  // none of them the "updated" colour is used.
  const dvar* d = g_dvars.glowUpdated;
  if (flags & CON_PRINT_GLOW_CHECKPOINT) d = g_dvars.glowCheckpoint;
  else if (flags & CON_PRINT_GLOW_COMPLETED) d = g_dvars.glowCompleted;
  else if (flags & CON_PRINT_GLOW_FAILED) d = g_dvars.glowFailed;
  static constexpr float WHITE[4] = {1, 1, 1, 1};
  return d ? d->current.vector : WHITE;
}

// Plays the typing and deleting sounds of one pulse text and notes the time of the last one in
// *lastSound, which the caller must keep between frames. From the end of typing to the end of the
// hold it is silent.
void pulseSound(int32_t localClientNum, int32_t now, int32_t characters, int32_t start, int32_t speed,
                int32_t decayStart, int32_t* lastSound) {
  // In 64 bits: a restored save's times and counts are whatever the file held.
  const int64_t typed = int64_t(characters) * speed;
  const int64_t hold = std::max<int64_t>(decayStart, typed);
  const int64_t age = int64_t(now) - start;
  const int64_t done = int64_t(*lastSound) - start;
  if (age < 0) return;
  if (age <= hold) {
    // Limits typing to one sound per character step. At speed 50 and age 120 the current step
    // began at 100: a last sound at age 70 allows a new one, one at 105 does not. The speed test
    // keeps the division from dividing by 0.
    if (age < typed && speed > 0 && done < (age / speed) * speed) {
      SND_PlayLocalSoundAliasByName(localClientNum, "ui_pulse_text_type");
      *lastSound = now;
    }
  } else if (done < hold) {
    SND_PlayLocalSoundAliasByName(localClientNum, "ui_pulse_text_delete");
    *lastSound = now;
  }
}

void drawLine(int32_t localClientNum, GameMsgWindow& w, GameMsgLine& line, float x, float y, float lineHeight,
              float textScale, int32_t horzAlign, int32_t vertAlign, const Font* font, const float* color,
              int32_t style, int32_t alignFlags, uint32_t now) {
  // A typewriter line queued behind another waits here for its turn. Other lines have typeStart 0
  // and pass.
  if (now < line.typeStart) return;
  char text[CON_MSG_LINE_BYTES + 1];
  const uint32_t n = copyLineText(w, line, text, sizeof(text));
  const float scale = R_NormalizedTextScale(font, lineHeight / 48.0f * textScale);
  // Text is measured as the renderer lays it out: its fonts here give no
  // advance, so a line counts as one unit per visible character.
  const float width = float(visibleCharacters(text, n));
  // The low two bits of alignFlags shift the line left by half its width (1) or all of it (2). The
  // next two move it down by a whole (1) or half (2) line height. A value of 6 is 2 + 4:
  // right-aligned and a whole line down.
  if ((alignFlags & 3) == 1) x -= width * scale / 2.0f;
  else if ((alignFlags & 3) == 2) x -= width * scale;
  if (((alignFlags >> 2) & 3) == 1) y += lineHeight * scale;
  else if (((alignFlags >> 2) & 3) == 2) y += lineHeight * scale / 2.0f;
  const ScreenPlacement* placement = ScrPlace_GetActivePlacement(localClientNum);
  const float px = ScrPlace_ApplyX(placement, x, horzAlign);
  const float py = ScrPlace_ApplyY(placement, y, vertAlign);
  if (line.printFlags & CON_PRINT_TYPEWRITER) {
    const int32_t speed = intOf(g_dvars.printSpeed, 50);
    const int32_t decayStart = intOf(g_dvars.decayStartTime, 6000);
    const int32_t decay = intOf(g_dvars.decayDuration, 700);
    int32_t last = int32_t(line.lastPulseTime);
    pulseSound(localClientNum, int32_t(now), visibleCharacters(text, n), int32_t(line.typeStart), speed, decayStart,
               &last);
    // The sound time lives in the held line, so it lasts from frame to frame and goes into saves
    // with it.
    line.lastPulseTime = uint32_t(last);
    // Typewriter text takes its colour from the dvar, with alpha 1, and not from the caller. The
    // window's fade does not reach it; the decay start and duration given to the renderer end it
    // instead.
    float base[4] = {1, 1, 1, 1};
    if (g_dvars.colorBase) std::memcpy(base, g_dvars.colorBase->current.vector, 3 * sizeof(float));
    R_AddCmdDrawTextWithEffects(text, 0x7FFFFFFF, font, px, py, scale, scale, 0.0f, base, style,
                                glowColor(line.printFlags), nullptr, nullptr, int32_t(line.typeStart), speed,
                                decayStart, decay);
    return;
  }
  const uint32_t level = (line.printFlags & CON_PRINT_LEVEL_MASK) >> CON_PRINT_LEVEL_SHIFT;
  // The level's low bit picks the shadowed subtitle drawing, so levels 1 and 3 get it. The shadow
  // takes the text's alpha so that both fade together.
  if (level & 1) {
    static constexpr float SHADOW[4] = {0, 0, 0, 1};
    float shadow[4] = {SHADOW[0], SHADOW[1], SHADOW[2], color[3]};
    R_AddCmdDrawSubtitleText(text, 0x7FFFFFFF, font, px, py, scale, scale, color, style, shadow);
    return;
  }
  R_AddCmdDrawText(text, 0x7FFFFFFF, font, px, py, scale, scale, 0.0f, color, style);
}

// ---- save games ---------------------------------------------------------------------

void transfer(MemFile* file, int32_t count, void* bytes) { file->byteFunc(file, count, bytes); }

// A save that does not fit the windows or the registry cannot be played on.
[[noreturn]] void badSave() { Sys_Error("%s", Loc_SafeGetLocalizedString("GAME_ERR_SAVEGAME_BAD")); }

}  // namespace

// ---- channels and filters -----------------------------------------------------------

void Con_ClearChannels() { g_channels = ChannelState{}; }

// The table is emptied first so that the built-in names land on their fixed numbers, and the
// filters come last because they are matched against the registered names.
void Con_InitChannels() {
  Con_ClearChannels();
  for (const char* name : BUILTIN_CHANNELS) Con_RegisterChannel(name, 0);
  Con_InitFilters();
}

// Returns true when the name is registered afterwards, whether new or already present. A known
// name, compared without regard to case, keeps its slot and flags. False means an empty name or a
// full table.
bool Con_RegisterChannel(const char* name, uint8_t flags) {
  if (!name || !name[0]) return false;
  int32_t free = -1;
  for (int32_t c = 0; c < CON_MAX_CHANNELS; ++c) {
    const ConChannel& ch = g_channels.channels[c];
    if (!ch.name[0]) {
      // The first free slot is only remembered here. The search must go on, since the name may be
      // registered further up.
      if (free < 0) free = c;
      continue;
    }
    if (I_stricmp(ch.name, name) == 0) return true;
  }
  if (free < 0) return false;
  I_strncpyz(g_channels.channels[free].name, name, int32_t(sizeof(g_channels.channels[free].name)));
  g_channels.channels[free].flags = flags;
  return true;
}

const char* Con_GetChannelName(int32_t channel) {
  if (channel < 0 || channel >= CON_MAX_CHANNELS) return "";
  return g_channels.channels[channel].name;
}

// Rebuilds the masks from the filter strings. Names are separated by spaces or commas and may hold
// wildcards. The default "gamenotify obituary" sets bits 2 and 5 for window 0.
void Con_InitFilters() {
  for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w) {
    WindowDvars& d = g_dvars.windows[w];
    std::snprintf(d.names[5], DVAR_NAME_SIZE, "con_gameMsgWindow%dFilter", w);
    d.filter = Dvar_RegisterString(d.names[5], DEFAULT_FILTER[w], 3);
  }
  for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w) {
    // Channel 0 is left out of the matching and its bit is cleared separately, so even a filter of
    // "*" does not let it through.
    for (int32_t c = 1; c < CON_MAX_CHANNELS; ++c)
      if (g_channels.channels[c].name[0]) maskClear(w, c);
    maskClear(w, 0);
    const dvar* d = g_dvars.windows[w].filter;
    const char* list = d && d->current.string ? d->current.string : "";
    const char* s = list;
    while (*s) {
      while (*s == ' ' || *s == ',') ++s;
      if (!*s) break;
      const char* end = s;
      while (*end && *end != ' ' && *end != ',') ++end;
      const size_t length = size_t(end - s);
      // The test comes before the copy, so that the token and its terminator are sure to fit the
      // buffer.
      if (length >= size_t(CON_FILTER_TOKEN_CHARS))
        Com_Error(ERR_DROP, "Channel name too long in specified list: \"%s\"\n", list);
      char token[CON_FILTER_TOKEN_CHARS];
      std::memcpy(token, s, length);
      token[length] = '\0';
      for (int32_t c = 1; c < CON_MAX_CHANNELS; ++c)
        if (g_channels.channels[c].name[0] && Com_WildcardMatch(token, g_channels.channels[c].name, 0)) maskSet(w, c);
      s = end;
    }
  }
}

bool Con_IsChannelVisibleInWindow(int32_t window, int32_t channel, uint32_t printFlags) {
  if (window < 0 || window >= CON_GAME_MSG_WINDOW_COUNT || channel < 0 || channel >= CON_MAX_CHANNELS) return false;
  if (!g_channels.channels[channel].name[0]) return false;
  if (maskHas(window, channel)) return true;
  const uint32_t level = (printFlags & CON_PRINT_LEVEL_MASK) >> CON_PRINT_LEVEL_SHIFT;
  // Print levels 2 and 3 also reach the windows that show channel 1, "error", whatever channel
  // they were printed on.
  return (level == 2 || level == 3) && maskHas(window, 1);
}

// ---- windows ------------------------------------------------------------------------

namespace {

// What the client game asks of the game-message windows, which lie above it.
void installClientGameMessageHooks() {
  // The table is static because the client game is handed its address, not a copy made here.
  static const CgGameMessageHooks hooks = {
      // Each map start and restart takes the filters and window settings
      // afresh.
      .resetWindows =
          [](int32_t) {
            Con_InitFilters();
            Con_SetupGameMsgWindows();
          },
      .print =
          [](int32_t localClientNum, int32_t channel, const char* text, int32_t wrapWidth, uint32_t flags) {
            Con_PrintToGameMsgWindows(localClientNum, channel, text, 0, wrapWidth, flags);
          },
      .archiveChannels =
          [](MemFile* file) {
            if (MemFile_IsWriting(file))
              Con_SaveChannels(file);
            else
              Con_RestoreChannels(file);
          },
      .archiveWindows = Con_SaveRestoreGameMsgWindows,
      .windowActive = Con_IsGameMsgWindowActive,
  };
  CG_SetGameMessageHooks(&hooks);
}

}  // namespace

// Registers the settings, then sets up the windows, which read them. The hooks go in first, and
// the assembled line starts empty with no previous channel. The filter dvars are not registered
// here but in Con_InitFilters.
void Con_InitGameMsgDvars() {
  CL_InstallCoreHooks();
  installClientGameMessageHooks();
  for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w) {
    WindowDvars& d = g_dvars.windows[w];
    std::snprintf(d.names[0], DVAR_NAME_SIZE, "con_gameMsgWindow%dMsgTime", w);
    std::snprintf(d.names[1], DVAR_NAME_SIZE, "con_gameMsgWindow%dLineCount", w);
    std::snprintf(d.names[2], DVAR_NAME_SIZE, "con_gameMsgWindow%dScrollTime", w);
    std::snprintf(d.names[3], DVAR_NAME_SIZE, "con_gameMsgWindow%dFadeInTime", w);
    std::snprintf(d.names[4], DVAR_NAME_SIZE, "con_gameMsgWindow%dFadeOutTime", w);
    d.msgTime = Dvar_RegisterFloat(d.names[0], DEFAULT_MSG_TIME[w], 0.0f, FLOAT_WHOLE, 1);
    d.lineCount = Dvar_RegisterInt(d.names[1], DEFAULT_LINE_COUNT[w], 1, 9, 1);
    d.scrollTime = Dvar_RegisterFloat(d.names[2], 0.25f, 0.0f, FLOAT_WHOLE, 1);
    d.fadeInTime = Dvar_RegisterFloat(d.names[3], DEFAULT_FADE_IN[w], 0.0f, FLOAT_WHOLE, 1);
    d.fadeOutTime = Dvar_RegisterFloat(d.names[4], 0.5f, 0.01f, FLOAT_WHOLE, 1);
  }
  g_dvars.printSpeed = Dvar_RegisterInt("con_typewriterPrintSpeed", 50, 0, 2147483647, 1);
  g_dvars.decayStartTime = Dvar_RegisterInt("con_typewriterDecayStartTime", 6000, 0, 2147483647, 1);
  g_dvars.decayDuration = Dvar_RegisterInt("con_typewriterDecayDuration", 700, 0, 2147483647, 1);
  g_dvars.colorBase = Dvar_RegisterVec3("con_typewriterColorBase", 1, 1, 1, 0, 1, 64);
  g_dvars.glowUpdated = Dvar_RegisterVec4("con_typewriterColorGlowUpdated", 0, 0.6f, 0.18f, 1, 0, 1, 1);
  g_dvars.glowCompleted = Dvar_RegisterVec4("con_typewriterColorGlowCompleted", 0, 0.3f, 0.8f, 1, 0, 1, 1);
  g_dvars.glowFailed = Dvar_RegisterVec4("con_typewriterColorGlowFailed", 0.8f, 0, 0, 1, 0, 1, 1);
  g_dvars.glowCheckpoint = Dvar_RegisterVec4("con_typewriterColorGlowCheckpoint", 0.6f, 0.5f, 0.6f, 1, 0, 1, 1);
  g_msg.lastChannel = -1;
  emptyAssembled();
  Con_SetupGameMsgWindows();
}

// Ties the windows to their stores, takes the settings afresh and drops all held lines. A changed
// setting has no effect on a window before this runs again.
void Con_SetupGameMsgWindows() {
  for (int32_t wi = 0; wi < CON_GAME_MSG_WINDOW_COUNT; ++wi) {
    GameMsgWindow& w = g_msg.windows[wi];
    const WindowDvars& d = g_dvars.windows[wi];
    w.lines = g_msg.lineStore[wi];
    w.times = g_msg.timeStore[wi];
    w.text = g_msg.textStore[wi];
    w.textSize = CON_MSG_TEXT_BYTES;
    const int32_t count = std::clamp(intOf(d.lineCount, DEFAULT_LINE_COUNT[wi]), 1, 9);
    // The ring is larger than the number of visible lines, so that surplus ones can fade out. The
    // sum must stay within CON_MSG_MAX_LINE_SLOTS, the size of the stores.
    w.lineSlots = uint32_t(count) + CON_MSG_SPARE_SLOTS;
    w.spareSlots = CON_MSG_SPARE_SLOTS;
    w.scrollTime = milliseconds(floatOf(d.scrollTime, 0.25f));
    w.fadeInTime = milliseconds(floatOf(d.fadeInTime, DEFAULT_FADE_IN[wi]));
    w.fadeOutTime = milliseconds(floatOf(d.fadeOutTime, 0.5f));
    w.textPos = 0;
    w.lineCount = 0;
    // A line count changed since: keep the kept indexes inside the ring.
    w.firstLine %= w.lineSlots;
    // The time ring has as many slots as the line ring, so its index is brought into range in the
    // same way.
    w.timeSlot %= w.lineSlots;
  }
}

void Con_LayoutGameMsg() {
  const ClientStatic* cls = CL_GetStatic();
  // Without the console font there is nothing to measure, and both results are 0.
  if (!cls->consoleFont) {
    g_msg.defaultWrapWidth = 0;
    g_msg.consoleLines = 0;
    return;
  }
  // The margin kept from each edge of the view. A negative one puts the edges outside it.
  const float d = com_dvars.cl_modifiedDebugPlacement && com_dvars.cl_modifiedDebugPlacement->current.enabled ? -20.0f
                                                                                                               : 4.0f;
  const ScreenPlacement* view = ScrPlace_GetViewPlacement();
  const float left = std::floor(ScrPlace_ApplyX(view, d, 1));
  const float top = std::floor(ScrPlace_ApplyY(view, d, 1));
  const float right = std::floor(ScrPlace_ApplyX(view, -d, 3));
  const float bottom = std::floor(ScrPlace_ApplyY(view, -d, 3));
  // The console font's pixel height.
  constexpr int32_t F = 16;
  // Two font heights and 24 units are taken off before dividing. A height of 472 leaves 416, which
  // makes 26 lines of 16; a remainder is cut off.
  g_msg.consoleLines = (int32_t(bottom - top) - 2 * F - 24) / F;
  g_msg.defaultWrapWidth = int32_t(right - left - 28.0f);
}

int32_t Con_GetDefaultWrapWidth() { return g_msg.defaultWrapWidth; }
int32_t Con_GetConsoleLineCount() { return g_msg.consoleLines; }

// The entry for prints: it filters out what must not show, then runs printPath under the lock. A
// duration of 0 means the window's own time and a wrap width of 0 the default width.
void Con_PrintToGameMsgWindows(int32_t localClientNum, int32_t channel, const char* text, int32_t durationMs,
                               int32_t wrapWidth, uint32_t printFlags) {
  if (!text) return;
  const dvar* noprint = Dvar_FindVar("cl_noprint");
  if (noprint && noprint->current.enabled) return;
  if (channel == CON_CHANNEL_LOGFILE_ONLY) return;
  const dvar* less = Dvar_FindVar("cl_lessprint");
  if (channel == CON_CHANNEL_PROFILE_MAPLOAD && less && less->current.enabled) return;
  // Held until the function returns. The assembled line is one buffer for all channels, so two
  // threads printing at once would mix their text.
  CriticalSectionScope lock(CRITSECT_CONSOLE);
  printPath(localClientNum, channel, text, durationMs, wrapWidth, '7', printFlags);
}

// Puts the assembled line into one window directly, past the channel filter. It opens no new time
// record and does not empty the line.
void Con_AddGameMsgLine(int32_t window, bool scroll, uint32_t printFlags) {
  // Con_IsValidGameMsgWindow tests the upper bound only, so negative numbers are caught here.
  if (!Con_IsValidGameMsgWindow(window) || window < 0) return;
  addLine(g_msg.windows[window], g_msg.line, g_msg.lineLength, scroll, printFlags, serverTime(0));
}

void Con_EndGameMsgLine() {
  // Printing on channel 0 makes printPath finish a partial line of another channel first. The
  // newline itself adds no line, as channel 0's bit is cleared in every window and the flags carry
  // no level.
  Con_PrintToGameMsgWindows(0, CON_CHANNEL_DONT_FILTER, "\n", 0, 0, 0);
}

// The error's own print then starts a line of its own instead of running on
// from whatever half-line was being printed. The print path skips it when
// "cl_noprint" is set and takes the console's critical section itself. The
// error module keeps the notified mark.
void CL_ErrorNotify() { Con_EndGameMsgLine(); }

void Con_ClearGameMsgLines(int32_t) {
  // Resetting the indexes is enough to empty a window; the stored lines, times and text are no
  // longer reached. A partial line still being assembled is kept.
  for (GameMsgWindow& w : g_msg.windows) w.textPos = w.firstLine = w.lineCount = w.timeSlot = 0;
}

void Con_ResetGameMsg(int32_t localClientNum) {
  if (!CL_GetStatic()->clientInitialized) return;
  Key_RemoveCatcher(localClientNum, ~uint32_t(2));
  Con_ClearGameMsgLines(localClientNum);
}

bool Con_IsGameMsgWindowActive(int32_t, int32_t window) {
  return Con_IsValidGameMsgWindow(window) && window >= 0 && g_msg.windows[window].lineCount > 0;
}

bool Con_IsValidGameMsgWindow(int32_t window) { return window < CON_GAME_MSG_WINDOW_COUNT; }

// Moves the messages to a new clock so that they start at the given time and last as long as
// before: a record from 1000 to 6000 set to 200 runs until 5200. Several lines can share a record,
// so moved marks those already done.
void Con_RebaseGameMsgTimes(int32_t, uint32_t time) {
  for (GameMsgWindow& w : g_msg.windows) {
    bool moved[CON_MSG_MAX_LINE_SLOTS] = {};
    for (uint32_t i = 0; i < w.lineCount; ++i) {
      const uint32_t slot = heldLine(w, i).timeSlot;
      if (slot >= w.lineSlots || moved[slot]) continue;
      moved[slot] = true;
      GameMsgTime& t = w.times[slot];
      const uint32_t length = t.endTime - t.startTime;
      t.startTime = time;
      t.endTime = time + length;
    }
  }
}

// Draws a window's held lines and, on the way, removes those whose time is over, so drawing
// changes the window. Modes 0 and 3 go from the oldest line, 1 and 2 from the newest; 0 and 2 run
// down the screen, 1 and 3 up. Nothing is drawn or removed while paused or while a menu has the
// keys.
void Con_DrawGameMsgWindow(int32_t localClientNum, int32_t window, float x, float y, float textScale,
                           int32_t horzAlign, int32_t vertAlign, const Font* font, const float* color, int32_t style,
                           int32_t drawMode, int32_t alignFlags) {
  if (window < 0 || window >= CON_GAME_MSG_WINDOW_COUNT || drawMode < 0 || drawMode > 3) return;
  if (com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0) return;
  if (Key_IsCatcherActive(localClientNum, KEYCATCH_UI)) return;
  GameMsgWindow& w = g_msg.windows[window];
  if (w.lineSlots == 0) return;
  const uint32_t now = serverTime(localClientNum);
  const float lineHeight = std::floor(textScale * 48.0f + 0.5f);
  static constexpr float WHITE[4] = {1, 1, 1, 1};
  const float* base = color ? color : WHITE;
  // 1: lines whose time is over leave.
  while (w.lineCount > 0 && w.times[heldLine(w, 0).timeSlot].endTime <= now) dropOldest(w);
  const bool newestFirst = drawMode == 1 || drawMode == 2;
  const float step = (drawMode == 0 || drawMode == 2) ? lineHeight : -lineHeight;
  // When running upwards y is the bottom edge, so the first line starts one line height above it.
  float pos = (drawMode == 1 || drawMode == 3) ? y - lineHeight : y;
  const float against = step > 0 ? -1.0f : 1.0f;
  // A new line pushes the whole stack back by part of a line height, shrinking to 0 over the
  // scroll time. At height 24, scroll time 250 and age 125 the offset is 12. Without it the older
  // lines would jump when one arrives.
  if (newestFirst && w.scrollTime > 0) {
    for (uint32_t i = 0; i < w.lineCount; ++i) {
      const GameMsgTime& t = w.times[heldLine(w, i).timeSlot];
      // Signed 64 bits let the age be negative when a record starts later than now; unsigned
      // subtraction would give a huge age.
      const int64_t age = int64_t(now) - int64_t(t.startTime);
      if (age >= 0 && age < int64_t(w.scrollTime))
        pos += against * std::floor(lineHeight * (1.0f - float(age) / float(w.scrollTime)) + 0.5f);
    }
  }
  for (uint32_t k = 0; k < w.lineCount; ++k) {
    const uint32_t i = newestFirst ? w.lineCount - 1 - k : k;
    GameMsgLine& line = heldLine(w, i);
    const GameMsgTime& t = w.times[line.timeSlot];
    // Only expired lines at the front were dropped above. One behind a longer-lasting line is
    // still held and is skipped here without taking up space.
    if (t.endTime <= now) continue;
    if (!newestFirst && t.startTime > now) continue;
    const uint32_t remaining = t.endTime - now;
    // With the oldest first, a line about to end draws the ones after it closer: at height 24 with
    // 100 of 250 ms left the shift is 14. It nears a full line height as the time runs out, so
    // nothing jumps when the line goes.
    if (!newestFirst && remaining < w.scrollTime)
      pos += against * std::floor(lineHeight * float(w.scrollTime - remaining) / float(w.scrollTime) + 0.5f);
    const int64_t age = int64_t(now) - int64_t(t.startTime);
    float alpha = 1.0f;
    if (remaining < w.fadeOutTime) alpha = float(remaining) / float(w.fadeOutTime);
    // With the newest first, a fade-in shorter than the scroll is held back until the scroll's
    // last part. For a scroll of 1000 and a fade-in of 250 the line is invisible up to age 750 and
    // at half strength at 875.
    if (newestFirst && w.fadeInTime < w.scrollTime) {
      const int64_t wait = int64_t(w.scrollTime) - int64_t(w.fadeInTime);
      if (age < wait) alpha = 0.0f;
      else if (age - wait < int64_t(w.fadeInTime)) alpha *= float(age - wait) / float(w.fadeInTime);
    } else if (age >= 0 && age < int64_t(w.fadeInTime)) {
      alpha *= float(age) / float(w.fadeInTime);
    } else if (age < 0) {
      alpha = 0.0f;
    }
    // The caller's alpha scales the fades, so a half-transparent colour stays so at full strength.
    alpha *= base[3];
    const float lineColor[4] = {base[0], base[1], base[2], alpha};
    drawLine(localClientNum, w, line, x, pos, lineHeight, textScale, horzAlign, vertAlign, font, lineColor, style,
             alignFlags, now);
    pos += step;
  }
}

const GameMsgWindow* Con_GetGameMsgWindow(int32_t window) {
  if (window < 0 || window >= CON_GAME_MSG_WINDOW_COUNT) return nullptr;
  // Points at the live window, whose contents change with later prints and draws.
  return &g_msg.windows[window];
}

// Index 0 is the oldest held line. The text keeps its colour codes and is cut to fit the buffer;
// on false the buffer is left untouched.
bool Con_GetGameMsgLineText(int32_t window, uint32_t index, char* out, int32_t size) {
  if (window < 0 || window >= CON_GAME_MSG_WINDOW_COUNT || !out || size <= 0) return false;
  GameMsgWindow& w = g_msg.windows[window];
  if (index >= w.lineCount) return false;
  copyLineText(w, heldLine(w, index), out, uint32_t(size));
  return true;
}

// Returns the shared buffer itself, so the text changes with the next print.
const char* Con_GetAssembledLine() { return g_msg.line; }

// ---- subtitles and pulse sounds -------------------------------------------------------

bool CL_SubtitlesEnabled(int32_t localClientNum) {
  // For a language number outside this list subtitles are off, whatever the profile says.
  switch (Loc_GetLanguage()) {
    case 0: case 5: case 7: case 10: case 16: break;
    default: return false;
  }
  const GamerProfile* profile = GamerProfile_GetForController(CL_ControllerIndexForLocalClient(localClientNum));
  return profile && profile->subtitles != 0;
}

void CL_PrintSubtitle(int32_t localClientNum, const char* textKey, int32_t durationMs, int32_t wrapWidth) {
  if (!textKey || !CL_SubtitlesEnabled(localClientNum)) return;
  const char* text = Loc_GetLocalizedString(textKey);
  // A key with no translation is shown as it stands, so the subtitle is not lost.
  Con_PrintToGameMsgWindows(localClientNum, CON_CHANNEL_SUBTITLE, text ? text : textKey, durationMs, wrapWidth,
                            CON_PRINT_SUBTITLE);
}

void CL_PulseTextSound(int32_t localClientNum, int32_t now, int32_t characters, int32_t startTime, int32_t speed,
                       int32_t decayStart, int32_t* lastSoundTime) {
  if (!lastSoundTime) return;
  pulseSound(localClientNum, now, characters, startTime, speed, decayStart, lastSoundTime);
}

// ---- save games -----------------------------------------------------------------------

void Con_SaveRestoreGameMsgWindows(MemFile* file) {
  const bool writing = MemFile_IsWriting(file);
  for (GameMsgWindow& w : g_msg.windows) {
    if (w.lineSlots == 0 || w.lineSlots > CON_MSG_MAX_LINE_SLOTS) badSave();
    uint32_t counters[4] = {w.lineCount, w.firstLine, w.timeSlot, w.textPos};
    for (uint32_t& c : counters) transfer(file, 4, &c);
    GameMsgLine lines[CON_MSG_MAX_LINE_SLOTS];
    GameMsgTime times[CON_MSG_MAX_LINE_SLOTS];
    if (writing) {
      std::memcpy(lines, w.lines, w.lineSlots * sizeof(GameMsgLine));
      std::memcpy(times, w.times, w.lineSlots * sizeof(GameMsgTime));
    }
    // All slots are transferred, not just the held ones, and their number is not stored. Restoring
    // therefore needs the same line count setting as saving did.
    transfer(file, int32_t(w.lineSlots * sizeof(GameMsgLine)), lines);
    transfer(file, int32_t(w.lineSlots * sizeof(GameMsgTime)), times);
    if (file->failed) return;
    const uint32_t lineCount = counters[0], firstLine = counters[1], timeSlot = counters[2], textPos = counters[3];
    // Every saved index must name a place in this window's rings.
    if (lineCount > w.lineSlots || firstLine >= w.lineSlots || timeSlot >= w.lineSlots || textPos >= w.textSize)
      badSave();
    // The held lines' own indexes are checked too. Drawing uses them without a further test, so a
    // bad time slot would read outside the arrays.
    for (uint32_t i = 0; i < lineCount; ++i) {
      const GameMsgLine& l = lines[(firstLine + i) % w.lineSlots];
      if (l.timeSlot >= w.lineSlots || l.textOffset >= w.textSize || l.textLength >= CON_MSG_LINE_BYTES) badSave();
    }
    const uint32_t mask = w.textSize - 1;
    // Only the text still in use is saved, from the oldest held line to the write position. In a
    // ring of 256 with from at 250 and textPos at 20 that is 26 bytes, transferred as 6 up to the
    // ring's end and then 20. The local buffer holds them in order in either case.
    const uint32_t from = lineCount > 0 ? lines[firstLine].textOffset : textPos;
    const uint32_t length = (textPos - from) & mask;
    char text[CON_MSG_TEXT_BYTES];
    for (uint32_t i = 0; writing && i < length; ++i) text[i] = w.text[(from + i) & mask];
    const uint32_t first = std::min(length, w.textSize - from);
    transfer(file, int32_t(first), text);
    if (length > first) transfer(file, int32_t(length - first), text + first);
    if (file->failed || writing) continue;
    for (uint32_t i = 0; i < length; ++i) w.text[(from + i) & mask] = text[i];
    std::memcpy(w.lines, lines, w.lineSlots * sizeof(GameMsgLine));
    std::memcpy(w.times, times, w.lineSlots * sizeof(GameMsgTime));
    w.lineCount = lineCount;
    w.firstLine = firstLine;
    w.timeSlot = timeSlot;
    w.textPos = textPos;
  }
}

// Writes the number of channels, then slot, name length and name for each one in use. The name
// goes without its terminator, and the flags are not stored.
void Con_SaveChannels(MemFile* file) {
  uint32_t count = 0;
  for (const ConChannel& ch : g_channels.channels)
    if (ch.name[0]) ++count;
  transfer(file, 4, &count);
  for (uint32_t slot = 0; slot < uint32_t(CON_MAX_CHANNELS); ++slot) {
    ConChannel& ch = g_channels.channels[slot];
    if (!ch.name[0]) continue;
    uint32_t length = uint32_t(std::strlen(ch.name));
    transfer(file, 4, &slot);
    transfer(file, 4, &length);
    transfer(file, int32_t(length), ch.name);
  }
}

// Puts saved names back into the slots they had, because prints and filter bits refer to a channel
// by number. Slots the file does not mention stay as they are.
void Con_RestoreChannels(MemFile* file) {
  uint32_t count = 0;
  transfer(file, 4, &count);
  if (file->failed || count == 0) return;
  if (count > uint32_t(CON_MAX_CHANNELS)) badSave();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t slot = 0, length = 0;
    transfer(file, 4, &slot);
    transfer(file, 4, &length);
    if (file->failed) return;
    // Checked before the name is read, since the length decides how many bytes go into the local
    // buffer.
    if (slot >= uint32_t(CON_MAX_CHANNELS) || length < 1 || length > 30) badSave();
    char name[CON_CHANNEL_NAME_CHARS + 1] = {};
    transfer(file, int32_t(length), name);
    if (file->failed) return;
    name[length] = '\0';
    ConChannel& ch = g_channels.channels[slot];
    // The same channel in the same slot keeps its filter bits. When another name takes the slot,
    // the old bits are cleared below, so it does not inherit the former channel's windows.
    if (ch.name[0] && I_stricmp(ch.name, name) == 0) continue;
    if (ch.name[0])
      for (int32_t w = 0; w < CON_GAME_MSG_WINDOW_COUNT; ++w) maskClear(w, int32_t(slot));
    I_strncpyz(ch.name, name, int32_t(sizeof(ch.name)));
  }
}
