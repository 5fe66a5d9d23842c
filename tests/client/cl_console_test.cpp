// The console channels and the game-message windows on their own: the
// filters, the line store, the print path (wrapping, colours, glyphs,
// partial lines), typewriter starts, drawing with its fades, subtitles,
// and the save and restore of windows and channels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_start.h"
#include "client/cl_console.h"
#include "client/cl_main.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "core/com_dvars.h"
#include "platform/win/sys_messages.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"
#include "support/renderer/test_2d_frame.h"

namespace {

// Tests print texts into the message windows, then compare the stored lines, their times and the
// drawn output with worked-out values. Line records and time records are kept apart and joined by
// the line's timeSlot. The fixture builds the string table, dvars and channels afresh for each
// test and takes them down afterwards. The server time is set by hand to 1000, so an expected time
// is that start plus known durations. Tests that change a filter dvar call Con_InitFilters before
// they print or look at visibility.
class Console : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    // A fatal save error must not wait for its message box to be closed.
    Sys_SetUnattended();
  }
  void SetUp() override {
    ScrString_Init();
    Dvar_Init();
    Com_RegisterDvars();
    // The range reaches 16 because the subtitle test sets the language that high.
    Dvar_RegisterInt("loc_language", 0, 0, 16, 0);
    Con_InitChannels();
    Con_InitGameMsgDvars();
    Con_ClearGameMsgLines(0);
    CG_SetTimeFromServer(1000);
  }
  void TearDown() override {
    Con_ClearGameMsgLines(0);
    Con_ClearChannels();
    Dvar_Shutdown();
    ScrString_Shutdown();
  }
  static std::string line(int32_t window, uint32_t index) {
    char text[CON_MSG_LINE_BYTES + 1];
    if (!Con_GetGameMsgLineText(window, index, text, sizeof(text))) return "<none>";
    return text;
  }
  // Counts from the oldest line and wraps at the end of the ring: with firstLine 10 and 12 slots,
  // index 3 is slot 1. The caller must keep the index below lineCount, as it is not checked here.
  // The reference points into the live window, so a later print or clear can change what it shows.
  static const GameMsgLine& record(int32_t window, uint32_t index) {
    const GameMsgWindow* w = Con_GetGameMsgWindow(window);
    return w->lines[(w->firstLine + index) % w->lineSlots];
  }
  // Goes through the line's timeSlot because the lines of one wrapped message share a single time
  // record, so line and time indices need not match.
  static const GameMsgTime& timeOf(int32_t window, uint32_t index) {
    return Con_GetGameMsgWindow(window)->times[record(window, index).timeSlot];
  }
  static void print(int32_t channel, const char* text, uint32_t flags = 0) {
    Con_PrintToGameMsgWindows(0, channel, text, 0, 0, flags);
  }
};

TEST_F(Console, StartUpRegistersTheThirtyChannelsInOrder) {
  EXPECT_STREQ(Con_GetChannelName(0), "dontfilter");
  EXPECT_STREQ(Con_GetChannelName(4), "subtitle");
  EXPECT_STREQ(Con_GetChannelName(27), "profile_mapload");
  EXPECT_STREQ(Con_GetChannelName(29), "inventory");
  EXPECT_STREQ(Con_GetChannelName(30), "");
  EXPECT_TRUE(Con_RegisterChannel("GFX", 0)) << "a present name, in any case";
  // Slot 30 is still empty: the call succeeded by finding the present name, not by adding a second
  // entry.
  EXPECT_STREQ(Con_GetChannelName(30), "");
}

TEST_F(Console, TheRegistryRefusesThe257thChannel) {
  char name[16];
  // Starts after the built-in channels, so "extraN" lands in slot N and the last one fills slot
  // 255.
  for (int32_t i = CON_BUILTIN_CHANNEL_COUNT; i < CON_MAX_CHANNELS; ++i) {
    std::snprintf(name, sizeof(name), "extra%d", i);
    ASSERT_TRUE(Con_RegisterChannel(name, 0));
  }
  EXPECT_STREQ(Con_GetChannelName(255), "extra255");
  EXPECT_FALSE(Con_RegisterChannel("onetoomany", 0));
  // A name already present still succeeds in a full registry, so the lookup has to come before the
  // check for room.
  EXPECT_TRUE(Con_RegisterChannel("extra100", 0));
}

// One filter text with channels that must show and channels that must not; a channel in neither
// list is not checked.
struct FilterCase {
  const char* filter;
  std::vector<int32_t> shown;
  std::vector<int32_t> hidden;
};

TEST_F(Console, FiltersShowTheChannelsTheyNameButNeverChannelZero) {
  std::vector<int32_t> allNamed;
  for (int32_t c = 1; c < CON_BUILTIN_CHANNEL_COUNT; ++c) allNamed.push_back(c);
  // Names may be separated by blanks or commas. "game*" reaches channel 2 and "sub?itle" channel
  // 4, while "*" leaves out 30 and 255 because they have no name.
  const FilterCase cases[] = {
      {"gamenotify obituary", {2, 5}, {0, 1, 3, 4, 6}},
      {"*", allNamed, {0, 30, 255}},
      {"game*,sub?itle", {2, 4}, {3, 5}},
      {"", {}, {0, 1, 2}},
  };
  // The cases reuse window 3, so each Con_InitFilters must also drop what the filter before it
  // showed: after "*", channels 3 and 5 have to be hidden again.
  for (const FilterCase& c : cases) {
    Dvar_SetStringByName("con_gameMsgWindow3Filter", c.filter);
    Con_InitFilters();
    for (int32_t ch : c.shown) EXPECT_TRUE(Con_IsChannelVisibleInWindow(3, ch, 0)) << c.filter << " " << ch;
    for (int32_t ch : c.hidden) EXPECT_FALSE(Con_IsChannelVisibleInWindow(3, ch, 0)) << c.filter << " " << ch;
  }
  // Levels 2 and 3 also show in a window that shows the error channel.
  Dvar_SetStringByName("con_gameMsgWindow3Filter", "error");
  Con_InitFilters();
  // The filter does not name channel 9, so only the level bits in the flags can make it show, and
  // level 1 is not enough.
  EXPECT_FALSE(Con_IsChannelVisibleInWindow(3, 9, 1u << CON_PRINT_LEVEL_SHIFT));
  EXPECT_TRUE(Con_IsChannelVisibleInWindow(3, 9, 2u << CON_PRINT_LEVEL_SHIFT));
  EXPECT_TRUE(Con_IsChannelVisibleInWindow(3, 9, 3u << CON_PRINT_LEVEL_SHIFT));
  EXPECT_FALSE(Con_IsChannelVisibleInWindow(3, 30, 2u << CON_PRINT_LEVEL_SHIFT)) << "unnamed channels never show";
}

TEST_F(Console, AFilterTokenOf256CharactersIsRefused) {
  // The valid name in front proves that the error quotes the whole list and not just the token
  // that is too long.
  const std::string list = "gfx " + std::string(256, 'a');
  Dvar_SetStringByName("con_gameMsgWindow3Filter", list.c_str());
  std::string text;
  EXPECT_EQ(ExpectComError([] { Con_InitFilters(); }, &text), 1);
  EXPECT_NE(text.find("Channel name too long in specified list: \"" + list + "\""), std::string::npos) << text;
  Dvar_SetStringByName("con_gameMsgWindow3Filter", std::string(255, 'a').c_str());
  Con_InitFilters();  // 255 characters are a token like any other
}

TEST_F(Console, SevenMessagesInASixLineWindowStartTheOldestFading) {
  // The messages start at 1000, 1010 and so on up to 1060. The seventh is one too many, so message
  // 0 ends at 1560 instead of 6000, yet it stays in the ring while it fades and the count is 7.
  for (int32_t i = 0; i < 7; ++i) {
    CG_SetTimeFromServer(1000 + i * 10);
    // The text has no line feed, yet on this channel each print makes a line at once; text on
    // channel 8 waits for its line feed in the partial-line test.
    print(CON_CHANNEL_GAMENOTIFY, ("message " + std::to_string(i)).c_str());
  }
  const GameMsgWindow* w = Con_GetGameMsgWindow(0);
  ASSERT_EQ(w->lineCount, 7u);
  EXPECT_EQ(line(0, 0), "message 0");
  EXPECT_EQ(timeOf(0, 0).endTime, 1060u + 500u) << "now + the fade-out time";
  EXPECT_EQ(timeOf(0, 1).endTime, 1010u + 5000u);
  EXPECT_EQ(timeOf(0, 6).endTime, 1060u + 5000u);
}

TEST_F(Console, TheTextRingDropsTheLinesItOverwrites) {
  // Twelve-slot rings of 2048 bytes: lines of 400 bytes fit five at a time.
  const std::string text(399, 'x');
  // Five lines take 2000 of the 2048 bytes and the 48 left cannot hold a sixth, so from the sixth
  // print on the oldest line must go.
  for (int32_t i = 0; i < 8; ++i) print(CON_CHANNEL_GAMENOTIFY, text.c_str());
  const GameMsgWindow* w = Con_GetGameMsgWindow(0);
  EXPECT_EQ(w->lineCount, 5u);
  for (uint32_t i = 0; i < w->lineCount; ++i) EXPECT_EQ(line(0, i), text);
}

// The prefix is what the second line must begin with to go on in the message's colour; colour 7
// needs none.
struct WrapCase {
  char color;
  const char* prefix;
};

TEST_F(Console, ALongMessageWrapsIntoLinesSharingOneTimeAndKeepingItsColour) {
  const WrapCase cases[] = {{'3', "^3"}, {'7', ""}};
  for (const WrapCase& c : cases) {
    Con_ClearGameMsgLines(0);
    // 2 + 509 bytes fill a line; the blank at the wrap is dropped.
    const std::string text = std::string("^") + c.color + std::string(509, 'a') + " " + std::string(88, 'b');
    ASSERT_EQ(text.size(), 600u);
    print(CON_CHANNEL_GAMENOTIFY, text.c_str());
    ASSERT_EQ(Con_GetGameMsgWindow(0)->lineCount, 2u) << c.color;
    EXPECT_EQ(line(0, 0), text.substr(0, 511));
    EXPECT_EQ(line(0, 1), std::string(c.prefix) + std::string(88, 'b'));
    // With one time record for both lines, the parts of a message fade and end together.
    EXPECT_EQ(record(0, 0).timeSlot, record(0, 1).timeSlot);
  }
}

TEST_F(Console, TwoTypewriterLinesFollowEachOther) {
  print(CON_CHANNEL_GAMENOTIFY, "abcd", CON_PRINT_TYPEWRITER);
  print(CON_CHANNEL_GAMENOTIFY, "^2ef", CON_PRINT_TYPEWRITER);
  EXPECT_EQ(record(0, 0).typeStart, 1250u) << "250 ms after the print";
  // The first line types four characters at 50 ms each from 1250, so it is done at 1450 and the
  // second starts at 1600.
  EXPECT_EQ(record(0, 1).typeStart, 1250u + 4 * 50 + 150) << "150 ms after the first finished typing";
  // The typed line lives max(typing, decay start) + decay.
  EXPECT_EQ(timeOf(0, 1).endTime, 1600u + 6000 + 700);
  // Long after the first: never earlier than 250 ms from the print.
  CG_SetTimeFromServer(9000);
  print(CON_CHANNEL_GAMENOTIFY, "g", CON_PRINT_TYPEWRITER);
  // The first two lines have ended by 9000, at 7950 and 8300, but index 2 still finds the new
  // line: a print does not remove ended lines, a draw does.
  EXPECT_EQ(record(0, 2).typeStart, 9250u);
}

TEST_F(Console, APartialLineWaitsForItsChannelOrIsFlushedByAnother) {
  Dvar_SetStringByName("con_gameMsgWindow3Filter", "gfx");
  Con_InitFilters();
  print(8, "part");
  EXPECT_EQ(Con_GetGameMsgWindow(3)->lineCount, 0u);
  EXPECT_STREQ(Con_GetAssembledLine(), "part");
  // The line feed closes "partial" and sends it to the window; the rest opens a new line in the
  // same buffer.
  print(8, "ial\nnext");
  ASSERT_EQ(Con_GetGameMsgWindow(3)->lineCount, 1u);
  EXPECT_EQ(line(3, 0), "partial");
  EXPECT_STREQ(Con_GetAssembledLine(), "next");
  // All channels share one assembly buffer, so a print on another channel first sends "next" to
  // window 3, where its own channel shows, and does not join it to "note".
  print(CON_CHANNEL_GAMENOTIFY, "note\n");
  ASSERT_EQ(Con_GetGameMsgWindow(3)->lineCount, 2u);
  EXPECT_EQ(line(3, 1), "next");
  EXPECT_EQ(line(0, 0), "note");
}

// An error's notice closes the half-printed line, so the error's own print
// starts a line of its own; with printing switched off it leaves the line.
TEST_F(Console, TheErrorNoticeEndsTheHalfPrintedLineUnlessPrintingIsOff) {
  Dvar_SetStringByName("con_gameMsgWindow3Filter", "*");
  Con_InitFilters();
  print(8, "half");
  CL_ErrorNotify();
  ASSERT_EQ(Con_GetGameMsgWindow(3)->lineCount, 1u);
  EXPECT_EQ(line(3, 0), "half");
  EXPECT_STREQ(Con_GetAssembledLine(), "");
  CL_ErrorNotify();
  EXPECT_EQ(Con_GetGameMsgWindow(3)->lineCount, 1u) << "nothing open: no empty line";
  print(8, "again");
  // "again" is opened before the switch goes on, so there is an open line for the notice to leave
  // alone.
  Dvar_RegisterBool("cl_noprint", true, 0);
  CL_ErrorNotify();
  EXPECT_EQ(Con_GetGameMsgWindow(3)->lineCount, 1u);
  EXPECT_STREQ(Con_GetAssembledLine(), "again");
}

TEST_F(Console, TheLogfileChannelAndTheNoPrintSwitchReachNoWindow) {
  Dvar_SetStringByName("con_gameMsgWindow3Filter", "*");
  Con_InitFilters();
  print(CON_CHANNEL_LOGFILE_ONLY, "log\n");
  // Registered only after the log-file print, so that print is kept out of the window without the
  // switch. Channel 9 below shows that the switch does not stop every channel.
  Dvar_RegisterBool("cl_lessprint", true, 0);
  print(CON_CHANNEL_PROFILE_MAPLOAD, "load\n");
  EXPECT_EQ(Con_GetGameMsgWindow(3)->lineCount, 0u);
  print(9, "sound\n");
  EXPECT_EQ(Con_GetGameMsgWindow(3)->lineCount, 1u);
}

struct GlyphCase {
  std::string text;
  std::string expected;
};

TEST_F(Console, EmbeddedGlyphsAreCopiedOnlyWhenWhole) {
  // The byte before "xy" gives the length of that last part. The pieces are joined at run time
  // because a hex escape takes in all hex digits after it, so "\x01ab" would be read as one
  // escape.
  const std::string whole = std::string("^\x01") + "ab" + "\x02" + "xy";  // 4 + 2 bytes after the "^"
  const GlyphCase cases[] = {
      {"x" + whole + "z", "x" + whole + "z"},
      // The glyph claims 200 bytes the text does not have.
      {std::string("a^\x01") + "bc" + "\xc8" + "d", std::string("a^\x01") + "bc" + "\xc8" + "d"},
      // Cut short after the marker.
      {std::string("^\x02q"), std::string("^\x02q")},
  };
  // Expected and printed text are the same in each case: a broken glyph stays as plain characters,
  // and nothing is read past the end of the text to satisfy its length byte.
  for (const GlyphCase& c : cases) {
    Con_ClearGameMsgLines(0);
    print(CON_CHANNEL_GAMENOTIFY, c.text.c_str());
    ASSERT_EQ(Con_GetGameMsgWindow(0)->lineCount, 1u);
    EXPECT_EQ(line(0, 0), c.expected);
  }
  // A glyph that would run past the end of the line starts the next one.
  Con_ClearGameMsgLines(0);
  const std::string filled = std::string(508, 'a') + whole;
  // The letters leave 3 of the line's 511 bytes, but the glyph needs 7 with its "^".
  print(CON_CHANNEL_GAMENOTIFY, filled.c_str());
  const GameMsgWindow* w = Con_GetGameMsgWindow(0);
  for (uint32_t i = 0; i < w->lineCount; ++i) EXPECT_LT(record(0, i).textLength, uint32_t(CON_MSG_LINE_BYTES));
}

struct FadeCase {
  int32_t now;
  float alpha;  // -1: nothing drawn
};

TEST_F(Console, AWindowFadesItsLinesInAndOutByItsDvars) {
  print(CON_CHANNEL_GAMENOTIFY, "fading\n");
  const float white[4] = {1, 1, 1, 1};
  // Window 0: 5 s on screen, fade in 0.25 s, out 0.5 s.
  const FadeCase cases[] = {{1125, 0.5f}, {3000, 1.0f}, {5750, 0.5f}, {6000, -1}};
  Test2DFrame frame;
  // The line lives from 1000 to 6000. At 1125 it is 125 of 250 ms into its fade-in and at 5750 it
  // has 250 of 500 ms left, so both give one half; at 6000 exactly it is already gone.
  for (const FadeCase& c : cases) {
    CG_SetTimeFromServer(c.now);
    // The frame gathers draws, so those of the case before must go or the count of one would not
    // hold.
    frame.clear();
    Con_DrawGameMsgWindow(0, 0, 10, 100, 0.5f, 0, 0, nullptr, white, 0, 0, 0);
    const std::vector<Test2DDraw> draws = frame.draws();
    if (c.alpha < 0) {
      EXPECT_TRUE(draws.empty()) << c.now;
      continue;
    }
    ASSERT_EQ(draws.size(), 1u) << c.now;
    ASSERT_TRUE(draws[0].isText());
    EXPECT_EQ(draws[0].text.text.substr(0, 6), "fading");
    // The list keeps the alpha as a byte.
    EXPECT_NEAR(draws[0].color[3], c.alpha * 255.0f, 1.0f) << c.now;
  }
  EXPECT_EQ(Con_GetGameMsgWindow(0)->lineCount, 0u) << "the ended line left the window";
}

struct SubtitleCase {
  int32_t language;
  bool option;
  bool shown;
};

TEST_F(Console, SubtitlesPrintOnlyForTheirLanguagesWithTheOptionOn) {
  const SubtitleCase cases[] = {{0, true, true},   {5, true, true},  {7, true, true}, {10, true, true},
                                {16, true, true},  {1, true, false}, {0, false, false}};
  GamerProfile* profile = GamerProfile_GetForController(0);
  ASSERT_NE(profile, nullptr);
  // SetUp does not rebuild the profile, so the changed option would otherwise reach later tests.
  const uint8_t saved = profile->subtitles;
  for (const SubtitleCase& c : cases) {
    Con_ClearGameMsgLines(0);
    Dvar_SetIntByName("loc_language", c.language);
    profile->subtitles = c.option ? 1 : 0;
    EXPECT_EQ(CL_SubtitlesEnabled(0), c.shown) << c.language;
    // Printed even when subtitles are off, so that CL_PrintSubtitle itself has to hold the text
    // back.
    CL_PrintSubtitle(0, "You there", 0, 0);
    EXPECT_EQ(Con_GetGameMsgWindow(2)->lineCount, c.shown ? 1u : 0u) << c.language;
    if (c.shown) {
      EXPECT_EQ(record(2, 0).printFlags, CON_PRINT_SUBTITLE);
    }
  }
  profile->subtitles = saved;
}

TEST_F(Console, RebasingKeepsEachLinesLength) {
  print(CON_CHANNEL_GAMENOTIFY, "one\n");
  // The start moves from 1000 to 50 and the end from 6000 to 5050, both by 950 ms.
  Con_RebaseGameMsgTimes(0, 50);
  EXPECT_EQ(timeOf(0, 0).startTime, 50u);
  EXPECT_EQ(timeOf(0, 0).endTime, 5050u);
}

// ---- save games ----

std::vector<uint8_t> writeWith(void (*fn)(MemFile*)) {
  std::vector<uint8_t> buffer(64 * 1024);
  MemFile file{};
  MemFile_InitForWriting(&file, buffer.size(), buffer.data(), true, false);
  fn(&file);
  MemFile_StartSegment(&file, -1);
  // Cut to the size the MemFile reports, so a reader gets just the bytes that were written.
  buffer.resize(file.size);
  return buffer;
}

// Takes the bytes by value, because MemFile wants a writable pointer and the caller's save must
// stay as it was.
void readWith(std::vector<uint8_t> bytes, void (*fn)(MemFile*)) {
  MemFile file{};
  MemFile_InitForReading(&file, bytes.size(), bytes.data(), false);
  fn(&file);
  MemFile_MoveToSegment(&file, -1);
}

TEST_F(Console, WindowsSurviveASaveAndRestore) {
  print(CON_CHANNEL_GAMENOTIFY, "first\n");
  print(CON_CHANNEL_BOLDGAME, "bold\n");
  const std::vector<uint8_t> saved = writeWith(Con_SaveRestoreGameMsgWindows);
  // Cleared first, so the lines found afterwards can only come from the save.
  Con_ClearGameMsgLines(0);
  readWith(saved, Con_SaveRestoreGameMsgWindows);
  ASSERT_EQ(Con_GetGameMsgWindow(0)->lineCount, 1u);
  EXPECT_EQ(line(0, 0), "first");
  EXPECT_EQ(line(1, 0), "bold");
  EXPECT_EQ(timeOf(1, 0).endTime, 1000u + 8000u);
}

// Reads a real save through a byte function that overwrites four bytes of
// one transfer: the window restore must check what it reads.
struct Patch {
  // Counted from 0 over one restore; -1 matches no transfer and leaves the data alone.
  int32_t transfer;
  size_t offset;
  uint32_t value;
};
// These are globals because byteFunc is a plain function pointer and cannot carry state of its
// own.
MemFile g_inner;
Patch g_patch;
int32_t g_transfers;

void patchedRead(MemFile* file, int32_t count, void* bytes) {
  MemFile_ReadData(&g_inner, count, bytes);
  // The restore sees only the outer file, so a failed read of the inner one must be passed on.
  file->failed = g_inner.failed;
  // The count goes up in the first operand, so it advances on each transfer, matching or not. A
  // patch that does not fit in the transfer is skipped.
  if (g_transfers++ == g_patch.transfer && g_patch.offset + 4 <= size_t(count))
    std::memcpy(static_cast<uint8_t*>(bytes) + g_patch.offset, &g_patch.value, 4);
}

TEST_F(Console, ACorruptWindowSaveIsRefused) {
  print(CON_CHANNEL_GAMENOTIFY, "first\n");
  std::vector<uint8_t> good = writeWith(Con_SaveRestoreGameMsgWindows);
  // Transfers of window 0: lineCount, firstLine, timeSlot, textPos, the
  // line records, the time records, the text.
  const Patch patches[] = {{0, 0, 13}, {1, 0, 9}, {2, 0, 40}, {3, 0, 5000}, {4, 0, 12}, {4, 4, 4096}, {4, 8, 600}};
  // Each case spoils a single value: 13 lines are more than the twelve slots, and a text position
  // of 5000 lies outside the 2048-byte ring.
  for (const Patch& p : patches) {
    g_patch = p;
    g_transfers = 0;
    std::vector<uint8_t> bytes = good;
    MemFile_InitForReading(&g_inner, bytes.size(), bytes.data(), false);
    MemFile outer{};
    outer.byteFunc = patchedRead;
    // Makes the exit of a fatal error throw instead, so the test program lives on to check the
    // next case.
    ShimProcess_SetExitThrows(true);
    const std::string text = ExpectFatalError([&] { Con_SaveRestoreGameMsgWindows(&outer); });
    ShimProcess_SetExitThrows(false);
    MemFile_MoveToSegment(&g_inner, -1);
    EXPECT_NE(text.find("GAME_ERR_SAVEGAME_BAD"), std::string::npos) << p.transfer << " " << p.offset;
  }
  // The untouched save still restores.
  g_patch = {-1, 0, 0};
  // The transfer counter needs no reset here, since it never equals -1.
  MemFile_InitForReading(&g_inner, good.size(), good.data(), false);
  MemFile outer{};
  outer.byteFunc = patchedRead;
  Con_SaveRestoreGameMsgWindows(&outer);
  MemFile_MoveToSegment(&g_inner, -1);
  EXPECT_EQ(line(0, 0), "first");
}

TEST_F(Console, ChannelsSurviveASaveAndRestoreAndBadRecordsAreRefused) {
  ASSERT_TRUE(Con_RegisterChannel("mine", 0));
  const std::vector<uint8_t> saved = writeWith(Con_SaveChannels);
  Con_ClearChannels();
  // Takes slot 0 in the emptied registry, so the restore meets a slot that is already in use.
  ASSERT_TRUE(Con_RegisterChannel("other", 0));
  readWith(saved, Con_RestoreChannels);
  EXPECT_STREQ(Con_GetChannelName(0), "dontfilter") << "the saved name replaces another";
  EXPECT_STREQ(Con_GetChannelName(30), "mine");

  auto record = [](uint32_t count, uint32_t slot, uint32_t length) {
    // Three 4-byte numbers and 40 bytes of name. Even a name of 31 bytes is there in full, so that
    // case must fail on its length and not on missing data.
    std::vector<uint8_t> bytes(12 + 40, 'n');
    std::memcpy(&bytes[0], &count, 4);
    std::memcpy(&bytes[4], &slot, 4);
    std::memcpy(&bytes[8], &length, 4);
    return bytes;
  };
  // The limits are 256 records, slot 255 and names of 1 to 30 bytes; each case breaks one of them.
  const struct {
    uint32_t count, slot, length;
  } bad[] = {{257, 0, 4}, {1, 256, 4}, {1, 3, 0}, {1, 3, 31}};
  for (const auto& b : bad) {
    std::vector<uint8_t> bytes = record(b.count, b.slot, b.length);
    ShimProcess_SetExitThrows(true);
    const std::string text = ExpectFatalError(
        [&] {
          MemFile mf{};
          std::vector<uint8_t> whole = bytes;
          // A bare stream: the byte function reads from the raw record.
          static std::vector<uint8_t>* src;
          // Static, so the lambda can use it without a capture and still convert to a function
          // pointer. It outlives the case and must be set back to 0 each time.
          static size_t pos;
          src = &whole;
          pos = 0;
          mf.byteFunc = [](MemFile* f, int32_t n, void* out) {
            if (pos + size_t(n) > src->size()) {
              f->failed = 1;
              return;
            }
            std::memcpy(out, src->data() + pos, size_t(n));
            pos += size_t(n);
          };
          Con_RestoreChannels(&mf);
        });
    ShimProcess_SetExitThrows(false);
    EXPECT_NE(text.find("GAME_ERR_SAVEGAME_BAD"), std::string::npos) << b.count << " " << b.slot << " " << b.length;
  }
}

}  // namespace
