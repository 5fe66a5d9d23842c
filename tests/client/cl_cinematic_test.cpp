// Cinematic playback driven pass by pass on the test's thread: the render
// frame's hand-over, the cinematic thread's passes, the frame step with its
// pacing under the virtual clock, seeks, loops, the end, "filler_load",
// saves, pausing, the preload, the track and volume tables, textures,
// device resets and the letterbox.
#include "client/cl_cinematic.h"
#include "client/cl_cinematic_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/com_assets.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "core/memory/physmem.h"
#include "core/print.h"
#include "core/stringtable.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/device/r_image.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "sound/snd_standin.h"
#include "support/expect_error.h"
#include "support/renderer/test_2d_frame.h"
#include "support/renderer/test_render_device.h"
#include "support/video/test_video.h"
#include "sound/snd_test_requests.h"

namespace {

// Drives playback from one thread: a test makes a request, pass() hands it over and lets the
// cinematic pass act on it, and the test then reads the state back. Virtual time moves when a test
// advances it, which is why many frame numbers can be checked exactly. Videos are written into a
// temporary install folder, and string tables are built in memory and found by name through an
// asset hook. One fixture holds this setup; two derived ones add a render device with leak
// counting and the memory that preloading needs.
class Table {
 public:
  // Builds the flat cell array that StringTable expects from rows of any length. The cells point
  // into the strings of rows_, so a Table has to stay where it was built and outlive every use of
  // get().
  Table(std::string name, std::vector<std::vector<std::string>> rows) : name_(std::move(name)), rows_(std::move(rows)) {
    int32_t columns = 0;
    for (const auto& row : rows_) columns = std::max(columns, static_cast<int32_t>(row.size()));
    // Short rows are padded with empty cells so that there are exactly rows times columns of them.
    // This must come before the cells are filled, because resizing a row can move its strings.
    for (auto& row : rows_) row.resize(columns);
    for (const auto& row : rows_)
      for (const std::string& c : row)
        cells_.push_back(StringTableCell{c.c_str(), StringTable_HashString(c.c_str()), {}});
    // The pointer to the cells is taken last, since the vector may reallocate while it grows.
    table_ = StringTable{name_.c_str(), columns, static_cast<int32_t>(rows_.size()), cells_.data()};
  }
  const StringTable* get() const { return &table_; }

 private:
  std::string name_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<StringTableCell> cells_;
  StringTable table_{};
};

// Tables by name, shared between the tests and the lookup hook, which captures nothing. The
// pointers are borrowed; SetUp empties the map, and storing under the same name replaces a table
// in the middle of a test.
std::map<std::string, const Table*>& tables() {
  static std::map<std::string, const Table*> t;
  return t;
}

void installTables() {
  ComAssetHooks hooks{};
  // An unknown name gives null, so a test that adds no table runs as if the game had none.
  hooks.findStringTable = [](const char* name) -> const StringTable* {
    const auto it = tables().find(name);
    return it == tables().end() ? nullptr : it->second->get();
  };
  Com_SetAssetHooks(hooks);
}

// In the first section a row holds a video name, a language and the track for each of four
// positions, with -1 for no track. In the second it holds a name and a volume. The French row
// lists the tracks backwards, so choosing the wrong language would show.
const std::vector<std::vector<std::string>> TRACK_ROWS = {
    {"language_channels", "", "", "", "", ""}, {"generic", "english", "0", "1", "2", "3"},
    {"talk", "english", "0", "-1", "2", "3"},  {"audio_log_irs", "english", "1", "0", "-1", "-1"},
    {"generic", "french", "3", "2", "1", "0"}, {"end_section", "", "", "", "", ""},
    {"volume_table", "", "", "", "", ""},      {"generic", "0.5", "", "", "", ""},
    {"audio_log_irs", "0.25", "", "", "", ""}, {"end_section", "", "", "", "", ""},
};

class Cinematic : public ::testing::Test {
 protected:
  // Runs once for each suite, and a derived fixture without its own version runs it again for its
  // suite.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_InitParseSessions();
    ScrString_Init();
    Dvar_Init();
  }

  void SetUp() override {
    // The clock comes first, so that everything set up after it already sees virtual time.
    ShimClock_InstallVirtual(1000);
    install_ = std::make_unique<TestInstallFolder>();
    tables().clear();
    installTables();
    R_StandInRecorder().enable(true);
    R_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    SND_StandInRecorder().clear();
    // Playback state is global, so each test starts by resetting it.
    R_Cinematic_InitState();
  }

  void TearDown() override {
    // A stop is just a request until a pass carries it out. The pass closes the video before its
    // folder is removed below and before the clock goes.
    R_Cinematic_StopPlayback();
    pass();
    R_Cinematic_InitState();
    R_StandInRecorder().enable(false);
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    Com_SetAssetHooks(ComAssetHooks{});
    install_.reset();
    ShimClock_UninstallVirtual();
  }

  std::filesystem::path videoFolder() const { return install_->path() / "raw" / "video"; }
  void writeVideo(const std::string& name, const TestVideoSpec& spec = {}) {
    TestVideo_Write(videoFolder(), name, spec);
  }

  // One render frame and one pass of the cinematic thread.
  static void pass() {
    // The order matters: the first call hands the request over and the second acts on it, so one
    // pass() is enough to open a video.
    R_Cinematic_UpdateFrame(0);
    R_Cinematic_ThreadPass();
  }
  // Passes a frame time apart until the condition holds (at most limit).
  template <typename F>
  static int32_t passUntil(F done, int32_t limit = 400, uint32_t ms = 34) {
    for (int32_t i = 0; i < limit; ++i) {
      // The condition is tested before the clock moves, so a condition that already holds costs no
      // pass.
      if (done()) return i;
      ShimClock_AdvanceMs(ms);
      pass();
    }
    return -1;
  }

  // Gives an empty string when nothing plays, so one comparison covers both the name and the
  // playing state.
  static std::string playing() {
    char name[CINEMATIC_NAME_SIZE] = {};
    uint32_t time = 0;
    return R_Cinematic_GetPlaying(name, sizeof(name), &time) ? name : "";
  }

  // The save record as a save game's memory file carries it.
  static CinematicSaveInfo save() {
    // The record is written and read back through one buffer, so the tests see what survives the
    // memory file and not the player's own variables.
    std::vector<uint8_t> buffer(4096);
    MemFile out{};
    MemFile_InitForWriting(&out, buffer.size(), buffer.data(), true, false);
    R_Cinematic_SaveInfo(&out);
    MemFile_StartSegment(&out, -1);
    MemFile in{};
    // The length comes from the finished output file, so this has to follow the writes and the
    // segment call.
    MemFile_InitForReading(&in, out.size, buffer.data(), false);
    CinematicSaveInfo info{};
    MemFile_ReadData(&in, CINEMATIC_SAVE_INFO_SIZE, &info);
    MemFile_MoveToSegment(&in, -1);
    return info;
  }
  // Writes the record directly without asking the player for it, so a test can also load one that
  // the player would not save, such as a name without a terminator.
  static void load(const CinematicSaveInfo& info) {
    std::vector<uint8_t> buffer(4096);
    MemFile out{};
    MemFile_InitForWriting(&out, buffer.size(), buffer.data(), true, false);
    MemFile_WriteData(&out, CINEMATIC_SAVE_INFO_SIZE, &info);
    MemFile_StartSegment(&out, -1);
    MemFile in{};
    MemFile_InitForReading(&in, out.size, buffer.data(), false);
    R_Cinematic_LoadInfo(&in);
    MemFile_MoveToSegment(&in, -1);
  }

  // What a cinematic code-image slot was bound by, and the texels of the
  // image it holds (empty when it holds none).
  static std::string slotName(int32_t slot) {
    char name[64] = {};
    R_GetCinematicImageName(slot, name, sizeof(name));
    return name;
  }
  static std::vector<uint8_t> slotTexels(int32_t slot) {
    // Stays empty when the slot has no image or the image has no texture; tests check for that
    // before they look at single texels.
    std::vector<uint8_t> texels;
    const GfxImage* image = R_GetCinematicImage(slot);
    if (image && image->texture) ShimD3D_ReadTexels(image->texture, 0, &texels);
    return texels;
  }

  std::unique_ptr<TestInstallFolder> install_;
};

// The textures are made on the recording render device.
class CinematicOnDevice : public Cinematic {
 protected:
  void SetUp() override {
    Cinematic::SetUp();
    // Counted before the device starts, so that the count after it stops must match again. The
    // error count below is taken after the start, so it covers the test's own work alone.
    liveBefore_ = ShimD3D_LiveObjectCount();
    TestStartRenderDevice();
    errorsBefore_ = ShimD3D_ErrorCount();
  }
  // The base teardown closes the video first. The textures can then be released while the device
  // still exists, and the leak check comes last, once the device is gone too.
  void TearDown() override {
    Cinematic::TearDown();
    R_Cinematic_ReleaseTextures();
    EXPECT_EQ(R_GetCinematicTextureCount(), 0);
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore_) << ShimD3D_DescribeLiveObjects();
  }
  uint32_t liveBefore_ = 0;
  uint64_t errorsBefore_ = 0;
};

// A stop made before the hand-over cancels the request, so the later passes neither open the video
// nor report it as finished.
TEST_F(Cinematic, RequestThenStopBeforeTheThreadRunsPlaysNothing) {
  writeVideo("intro");
  R_Cinematic_StartPlayback("intro", 0, 0);
  EXPECT_TRUE(R_Cinematic_IsPending());
  EXPECT_TRUE(R_Cinematic_IsActiveForRenderer());
  R_Cinematic_StopPlayback();
  // The second pass shows that the request does not come back later.
  pass();
  pass();
  EXPECT_FALSE(R_Cinematic_IsOpen());
  EXPECT_FALSE(R_Cinematic_IsPlaying());
  EXPECT_FALSE(R_Cinematic_IsPending());
  EXPECT_FALSE(R_Cinematic_IsFinished());
}

TEST_F(Cinematic, PlaysToItsEndAndReportsFinished) {
  // Five frames keep the run short and give a last frame number that can be checked exactly.
  writeVideo("intro", {.frames = 5});
  R_Cinematic_StartPlayback("intro", 0, 0);
  pass();
  EXPECT_TRUE(R_Cinematic_IsOpen());
  EXPECT_EQ(playing(), "intro");
  EXPECT_FALSE(R_Cinematic_IsPending());
  ASSERT_GE(passUntil([] { return R_Cinematic_IsFinished(); }), 0);
  EXPECT_FALSE(R_Cinematic_IsPlaying());
  EXPECT_EQ(playing(), "");
  // The last frame stays decoded; a stop then clears the finished state.
  EXPECT_EQ(R_Cinematic_GetCurrentFrame(), 5u);
  R_Cinematic_StopPlayback();
  pass();
  EXPECT_FALSE(R_Cinematic_IsFinished());
  EXPECT_FALSE(R_Cinematic_IsOpen());
}

TEST_F(Cinematic, LanguageFolderComesFirst) {
  // The two files differ in length, so the final frame number tells which one played: 5 for the
  // common folder, 7 for the language's.
  writeVideo("intro", {.frames = 5});
  TestVideo_Write(install_->path() / "raw" / "english" / "video", "intro", {.frames = 7});
  R_Cinematic_StartPlayback("intro", 0, 0);
  pass();
  ASSERT_GE(passUntil([] { return R_Cinematic_IsFinished(); }), 0);
  EXPECT_EQ(R_Cinematic_GetCurrentFrame(), 7u) << "the video of the language's folder played";
}

TEST_F(Cinematic, FramesComeAtTheVideosRateAndTimeFollowsThem) {
  // At 10 frames a second a frame lasts 100 ms, which makes the time below simply the frame number
  // times 100.
  writeVideo("intro", {.frames = 40, .rate = 10});
  R_Cinematic_StartPlayback("intro", 0, 0);
  pass();
  const uint32_t first = R_Cinematic_GetCurrentFrame();
  // Passes of 15 ms: a frame of 100 ms every seventh pass or so.
  for (int32_t i = 0; i < 20; ++i) {
    ShimClock_AdvanceMs(15);
    pass();
  }
  const uint32_t later = R_Cinematic_GetCurrentFrame();
  // Twenty passes of 15 ms make 300 ms, or about three frames. One frame either way is allowed,
  // because the first pass may fall anywhere within a frame.
  EXPECT_GE(later - first, 2u);
  EXPECT_LE(later - first, 4u);
  EXPECT_EQ(R_Cinematic_GetCurrentTime(), later * 100u);
}

TEST_F(Cinematic, LoopingVideoNeverFinishes) {
  writeVideo("loop", {.frames = 4});
  R_Cinematic_StartPlayback("loop", CINEMATIC_LOOP, 0);
  pass();
  uint32_t wraps = 0, last = 0;
  for (int32_t i = 0; i < 60; ++i) {
    ShimClock_AdvanceMs(34);
    pass();
    const uint32_t frame = R_Cinematic_GetCurrentFrame();
    // The frame number falls only when the video starts over, so each drop counts as one loop.
    if (frame < last) ++wraps;
    last = frame;
    EXPECT_FALSE(R_Cinematic_IsFinished());
  }
  EXPECT_GE(wraps, 3u);
  EXPECT_TRUE(R_Cinematic_IsPlaying());
}

// The flag has two effects: a save made meanwhile holds an empty name, and the end leads into the
// looping filler instead of the finished state.
TEST_F(Cinematic, NotSavedVideoIsFollowedByFillerLoadAndSavesRecordNone) {
  writeVideo("briefing", {.frames = 3});
  writeVideo("filler_load", {.frames = 2});
  R_Cinematic_StartPlayback("briefing", CINEMATIC_NOT_SAVED, 0);
  pass();
  EXPECT_EQ(playing(), "briefing");
  EXPECT_STREQ(save().name, "") << "the save records no cinematic";
  // Three frames are soon over, so the filler is reached well within the default limit.
  ASSERT_GE(passUntil([] { return R_Cinematic_IsFillerLoad(); }), 0);
  EXPECT_TRUE(R_Cinematic_IsPlaying());
  // The filler loops and is never saved either.
  for (int32_t i = 0; i < 20; ++i) {
    ShimClock_AdvanceMs(34);
    pass();
  }
  EXPECT_TRUE(R_Cinematic_IsFillerLoad());
  EXPECT_FALSE(R_Cinematic_IsFinished());
  EXPECT_STREQ(save().name, "");
}

TEST_F(Cinematic, SavedVideoIsRestoredThroughTheDeferredRequest) {
  writeVideo("outro", {.frames = 100});
  // Looping keeps the video playing whatever the number of passes, and the volume of 0.5 differs
  // from the plain 1.0, so a lost value would show.
  R_Cinematic_StartPlaybackEx("outro", CINEMATIC_LOOP, 0, 0.5f);
  pass();
  // The result is not checked here because the saved time is required to be above 0 below.
  passUntil([] { return R_Cinematic_GetCurrentTime() > 0; });
  const CinematicSaveInfo saved = save();
  EXPECT_STREQ(saved.name, "outro");
  EXPECT_EQ(saved.flags, static_cast<uint32_t>(CINEMATIC_LOOP));
  EXPECT_FLOAT_EQ(saved.volume, 0.5f);
  EXPECT_GT(saved.time, 0u);
  // The player is stopped before the load, so that what plays afterwards can come only from the
  // restored record.
  R_Cinematic_StopPlayback();
  pass();
  load(saved);
  EXPECT_TRUE(R_Cinematic_StartDeferred());
  EXPECT_FALSE(R_Cinematic_StartDeferred()) << "the deferred request is used once";
  pass();
  EXPECT_EQ(playing(), "outro");
}

TEST_F(Cinematic, SavedNameWithoutTerminatorGivesAnEmptyRequest) {
  CinematicSaveInfo saved{};
  // Fills the whole field and leaves no terminator, which makes the name unreadable as a string.
  // The load must then leave nothing to start.
  std::memset(saved.name, 'a', sizeof(saved.name));
  saved.flags = CINEMATIC_LOOP;
  saved.volume = 1.0f;
  load(saved);
  EXPECT_FALSE(R_Cinematic_StartDeferred());
  pass();
  EXPECT_FALSE(R_Cinematic_IsPending());
  EXPECT_FALSE(R_Cinematic_IsOpen());
  // A name that ends on the record's last byte is whole.
  saved.name[sizeof(saved.name) - 1] = '\0';
  load(saved);
  ASSERT_TRUE(R_Cinematic_StartDeferred());
  pass();
  // No video of this name exists, yet the save still records the request's name and flags.
  const CinematicSaveInfo again = save();
  EXPECT_EQ(std::string(again.name), std::string(255, 'a'));
  EXPECT_EQ(again.flags, static_cast<uint32_t>(CINEMATIC_LOOP));
}

TEST_F(Cinematic, ColonSeeksTheSameVideoAndOpensAnother) {
  // A key frame every 30 frames puts them at 1, 31, 61, 91 and 121.
  const TestVideoSpec spec{.frames = 300, .rate = 30, .keyInterval = 30};
  writeVideo("intro", spec);
  writeVideo("outro", spec);
  R_Cinematic_StartPlayback("intro", 0, 0);
  pass();
  // Playback moves off the start first, so that the seek begins from a running video.
  passUntil([] { return R_Cinematic_GetCurrentFrame() >= 5; });
  R_Cinematic_StartPlayback("intro:120", 0, 0);
  pass();
  // The key frame at or after 120 is 121; decoding starts 0.6 s (18
  // frames) before it, and the same video stays open. (The pass decodes
  // the frame it went to and stands at the next.)
  EXPECT_EQ(playing(), "intro");
  EXPECT_EQ(R_Cinematic_GetCurrentFrame(), 121u - 18u + 1u);
  EXPECT_EQ(R_Cinematic_GetCurrentTime(), 0u) << "no time until the key frame shows";

  // Another name opens a new video but lands in the same place: decoding starts at 103, which
  // leaves the player at 104.
  R_Cinematic_StartPlayback("outro:120", 0, 0);
  pass();
  EXPECT_EQ(playing(), "outro");
  EXPECT_EQ(R_Cinematic_GetCurrentFrame(), 104u);
  ASSERT_GE(passUntil([] { return R_Cinematic_GetCurrentTime() > 0; }), 0);
  // Time begins to count once the key frame at 121 has been passed, so the frames decoded on the
  // way to it add nothing.
  EXPECT_GT(R_Cinematic_GetCurrentFrame(), 121u);
}

TEST_F(Cinematic, SeekNearTheStartNeverGoesBeforeFrameOne) {
  // Key frames at 1, 6, 11 and so on make 6 the target. The lead of 0.6 s is 18 frames at 30 a
  // second, and 6 - 18 = -12 has to be held at frame 1.
  writeVideo("intro", {.frames = 300, .keyInterval = 5});
  R_Cinematic_StartPlayback("intro:6", 0, 0);
  pass();
  EXPECT_EQ(R_Cinematic_GetCurrentFrame(), 2u) << "frame 1 decoded";
}

// The print sink captures nothing, so the lines it gathers are kept in a function static.
std::vector<std::string>& printed() {
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(Cinematic, MissingFilePlaysDefaultAndNeitherFinishesAtOnce) {
  printed().clear();
  Com_SetPrintSink([](int32_t, const char* text) { printed().push_back(text); });
  writeVideo("default", {.frames = 20});
  R_Cinematic_StartPlayback("missing", 0, 0);
  pass();
  EXPECT_TRUE(printed().empty()) << "a video that plays under \"default\" is not a failure";
  EXPECT_TRUE(R_Cinematic_IsOpen());
  EXPECT_TRUE(R_Cinematic_IsPlaying());
  EXPECT_EQ(playing(), "missing") << "the request's name stays what plays";

  // With the fallback removed as well, the second request has nothing left to open. It counts as
  // finished at once, so code that waits for the end is not left waiting.
  std::filesystem::remove(videoFolder() / "default.bik");
  R_Cinematic_StartPlayback("missing", 0, 0);
  pass();
  EXPECT_FALSE(R_Cinematic_IsOpen());
  EXPECT_TRUE(R_Cinematic_IsFinished());
  EXPECT_FALSE(R_Cinematic_IsPlaying());
  EXPECT_NE(std::string(R_Cinematic_GetLastError()).find("BinkOpen: "), std::string::npos);
  // The sink is taken out before the ASSERT below, which would leave the test early on a failure.
  Com_SetPrintSink(nullptr);
  // The failure is said once on the console, with its text.
  ASSERT_EQ(printed().size(), 1u);
  EXPECT_EQ(printed()[0], std::string("Cinematic 'missing' did not open: ") + R_Cinematic_GetLastError() + "\n");
}

TEST_F(Cinematic, OpenFailureTexts) {
  // "default" carries the same fault, so the last attempt's text is the
  // case's.
  std::filesystem::create_directories(videoFolder());
  const std::string junk(200, 'j');
  struct Case {
    const char* name;
    const char* content;  // null: no file
    uint32_t flags;
    const char* text;
  };
  // The first two rows fail while reading the file whole, before the video library sees any data.
  // The last two give the library the same junk from memory and from disk and expect the same
  // text.
  const Case cases[] = {
      {"empty", "", CINEMATIC_IN_MEMORY, "Zero file size"},
      {"absent", nullptr, CINEMATIC_IN_MEMORY, "Open failed"},
      {"junk", junk.c_str(), CINEMATIC_IN_MEMORY, "BinkOpen: Not a video file"},
      {"junk", junk.c_str(), 0, "BinkOpen: Not a video file"},
  };
  for (const Case& c : cases) {
    // The fallback of the row before must go, or the absent row would open it and report "Zero
    // file size".
    std::filesystem::remove(videoFolder() / "default.bik");
    if (c.content) {
      // The stream is a temporary, so the file is written and closed by the end of the statement,
      // before playback opens it.
      std::ofstream(videoFolder() / (std::string(c.name) + ".bik")) << c.content;
      std::ofstream(videoFolder() / "default.bik") << c.content;
    }
    R_Cinematic_StartPlayback(c.name, c.flags, 0);
    pass();
    EXPECT_FALSE(R_Cinematic_IsOpen()) << c.name;
    EXPECT_TRUE(R_Cinematic_IsFinished()) << c.name;
    EXPECT_STREQ(R_Cinematic_GetLastError(), c.text) << c.name;
  }
}

TEST_F(Cinematic, PauseWithoutForceLeavesAHeldVideo) {
  writeVideo("intro", {.frames = 100});
  struct Case {
    uint32_t startFlags;
    int32_t state;
    bool force;
    int32_t expected;
  };
  // A held video ignores a change of state unless it is forced; one that is not held takes the
  // change either way. Both start flags lead to the held state.
  const Case cases[] = {
      {CINEMATIC_START_HELD, CINEMATIC_PLAYING, false, CINEMATIC_HELD},
      {CINEMATIC_START_HELD, CINEMATIC_PLAYING, true, CINEMATIC_PLAYING},
      {CINEMATIC_HELD_STEP, CINEMATIC_PAUSED, false, CINEMATIC_HELD},
      {0, CINEMATIC_PAUSED, false, CINEMATIC_PAUSED},
  };
  for (const Case& c : cases) {
    R_Cinematic_StartPlayback("intro", c.startFlags, 0);
    // No pass runs in between, so the pause state is set by the request itself and not by opening
    // the video.
    R_Cinematic_SetPauseState(c.state, c.force);
    EXPECT_EQ(R_Cinematic_GetPauseState(), c.expected);
    // Held counts as paused too, so callers of R_Cinematic_IsPaused cannot tell the two apart.
    EXPECT_EQ(R_Cinematic_IsPaused(), c.expected != CINEMATIC_PLAYING);
  }
}

TEST_F(Cinematic, HeldVideoStandsUntilReleased) {
  writeVideo("intro", {.frames = 100});
  R_Cinematic_StartPlayback("intro", CINEMATIC_START_HELD, 0);
  pass();
  // Ten passes cover 340 ms, time enough for several frames if the video were running.
  for (int32_t i = 0; i < 10; ++i) {
    ShimClock_AdvanceMs(34);
    pass();
  }
  EXPECT_EQ(R_Cinematic_GetCurrentFrame(), 1u);
  // The release has to be forced, since an unforced change leaves a held video as it is.
  R_Cinematic_SetPauseState(CINEMATIC_PLAYING, true);
  ASSERT_GE(passUntil([] { return R_Cinematic_GetCurrentFrame() > 3; }), 0);
}

TEST_F(Cinematic, ReadFillThresholds) {
  constexpr uint32_t MB16 = 1u << 24;
  struct Case {
    CinematicReadFill fill;
    int32_t percent;
  };
  // Percentages are cut, not rounded. 16777216 / 100 drops to 167772, and 97 times that is
  // 16273884, a little under 97 percent, so the result is 96.
  const Case cases[] = {
      {{true, 0, 0, false, 100, 30, 1}, 100},           {{false, MB16, MB16 / 4, false, 100, 30, 1}, 25},
      {{false, MB16, MB16 / 2, false, 100, 30, 1}, 50}, {{false, MB16, MB16 / 100 * 97, false, 100, 30, 1}, 96},
      {{false, MB16, 10, true, 100, 30, 1}, 100},       {{false, 4096, 4096, true, 100, 30, 1}, 100},
      {{false, 4096, 4096, true, 30, 30, 1}, 0},        {{false, 4096, 100, false, 100, 30, 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(R_Cinematic_ReadFillPercent(c.fill), c.percent);
  struct Decision {
    bool reading;
    int32_t percent;
    bool after;
  };
  // Two thresholds keep reading from switching on and off at every pass. Reading goes on up to 95
  // and stops at 96; once stopped, it starts again at 49 but not at 50. In between the state
  // stays: 70 remains idle and 60 remains reading.
  const Decision decisions[] = {
      {true, 95, true}, {true, 96, false}, {false, 50, false}, {false, 49, true}, {false, 70, false}, {true, 60, true},
  };
  for (const Decision& d : decisions)
    EXPECT_EQ(R_Cinematic_ShouldRead(d.reading, d.percent), d.after) << d.reading << " " << d.percent;
}

TEST_F(Cinematic, TracksAndVolumesFromTheTables) {
  const Table tracks("video/bink_localized_audio_tracks.csv", TRACK_ROWS);
  const Table nonLocalized("video/bink_nonlocalized_audio.csv", {{"raw_mix"}});
  tables()[tracks.get()->name] = &tracks;
  tables()[nonLocalized.get()->name] = &nonLocalized;
  struct Case {
    const char* video;
    int32_t map[4];
    int32_t count;
    float volume;
  };
  // A name without a row of its own uses the generic one. The count stops at the first missing
  // track, so 0, -1, 2, 3 gives 1 although later positions are mapped. AUDIO_LOG_IRS12 finds the
  // audio_log_irs row despite its case and its number, and talk, which has no volume row, takes
  // the generic 0.5.
  const Case cases[] = {
      {"intro", {0, 1, 2, 3}, 4, 0.5f},
      {"talk", {0, CINEMATIC_TRACK_NONE, 2, 3}, 1, 0.5f},
      {"AUDIO_LOG_IRS12", {1, 0, CINEMATIC_TRACK_NONE, CINEMATIC_TRACK_NONE}, 2, 0.25f},
      {"raw_mix", {0, 1, 2, 3}, 4, 0.5f},
  };
  for (const Case& c : cases) {
    int32_t map[4];
    // No case expects -1, so a count that is never written is noticed.
    int32_t count = -1;
    R_Cinematic_ChooseTracks(c.video, map, &count);
    EXPECT_EQ(std::vector<int32_t>(map, map + 4), std::vector<int32_t>(c.map, c.map + 4)) << c.video;
    EXPECT_EQ(count, c.count) << c.video;
    EXPECT_FLOAT_EQ(R_Cinematic_TableVolume(c.video), c.volume) << c.video;
  }
  // A non-localized video ignores even a language row naming it.
  const Table override("video/bink_localized_audio_tracks.csv", {{"language_channels", "", "", "", "", ""},
                                                                 {"raw_mix", "english", "3", "3", "3", "3"},
                                                                 {"end_section", "", "", "", "", ""}});
  // The name is the same, so this replaces the first table in the map.
  tables()[override.get()->name] = &override;
  int32_t map[4];
  int32_t count = 0;
  R_Cinematic_ChooseTracks("raw_mix", map, &count);
  // The plain order 0, 1, 2, 3 is kept; had the language row been used, this entry would be 3.
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(count, 4);
  const Table otherList("video/bink_nonlocalized_audio.csv", {{"other"}});
  // Replaces the list by one without raw_mix, and the next lookup must see the change, so the
  // earlier answer may not be kept.
  tables()[otherList.get()->name] = &otherList;
  R_Cinematic_ChooseTracks("raw_mix", map, &count);
  EXPECT_EQ(map[0], 3) << "once the video is not listed, its language row counts";
  // A table of fewer than six columns counts for nothing.
  const Table narrow("video/bink_localized_audio_tracks.csv", {{"volume_table", "x"}, {"generic", "0.1"}});
  tables()[narrow.get()->name] = &narrow;
  // The narrow table does have a volume row of 0.1, but it is passed over and the volume falls
  // back to 1.0.
  EXPECT_FLOAT_EQ(R_Cinematic_TableVolume("intro"), 1.0f);
}

TEST_F(Cinematic, SpeakersForEachPosition) {
  struct Case {
    int32_t position, channels;
    std::vector<int32_t> speakers;
  };
  // With two output channels each position goes to both speakers. With six, the first position
  // takes the front pair, the next two take one speaker each, and the last takes the pair 4 and 5.
  const Case cases[] = {
      {0, 2, {0, 1}}, {1, 2, {0, 1}}, {2, 2, {0, 1}}, {3, 2, {0, 1}},
      {0, 6, {0, 1}}, {1, 6, {2}},    {2, 6, {3}},    {3, 6, {4, 5}},
  };
  for (const Case& c : cases) {
    int32_t speakers[2] = {-1, -1};
    int32_t count = 0;
    R_Cinematic_SpeakersForPosition(c.position, c.channels, speakers, &count);
    // Only the first count entries are meaningful, so the comparison stops there.
    EXPECT_EQ(std::vector<int32_t>(speakers, speakers + count), c.speakers) << c.position << " " << c.channels;
  }
}

TEST_F(Cinematic, StereoOutputPlaysMappedTracksOnTheFrontSpeakersAndFeedsTheStreams) {
  const Table tracks("video/bink_localized_audio_tracks.csv", {{"language_channels", "", "", "", "", ""},
                                                               {"generic", "english", "0", "2", "-1", "-1"},
                                                               {"end_section", "", "", "", "", ""}});
  tables()[tracks.get()->name] = &tracks;
  // The video has three tracks and the row maps tracks 0 and 2, so track 1 must stay closed.
  writeVideo("music", {.frames = 30, .tracks = 3});
  R_Cinematic_StartPlayback("music", 0, 0);
  pass();
  passUntil([] { return R_Cinematic_GetCurrentFrame() > 3; });
  // Only the two mapped tracks open, both at the video's rate.
  EXPECT_EQ(SND_CinematicAudioTrackCount(), 2);
  SndCinematicTrackInfo t0{}, t1{};
  ASSERT_TRUE(SND_CinematicAudioGetTrack(0, &t0));
  ASSERT_TRUE(SND_CinematicAudioGetTrack(1, &t1));
  EXPECT_EQ(t0.channels, 2u);
  EXPECT_EQ(t1.channels, 1u);
  EXPECT_EQ(t0.rate, 48000u);
  // Track 0 (stereo) takes the front pair, the mono track the centre; the
  // volume is the table's 1.0 times the default scale 0.85.
  EXPECT_FLOAT_EQ(t0.gains[0], 0.85f);
  // The gains hold six speakers for each input channel, so 6 + 1 is the second channel on speaker
  // 1. The pair therefore keeps its left and right sides apart.
  EXPECT_FLOAT_EQ(t0.gains[6 + 1], 0.85f);
  EXPECT_FLOAT_EQ(t1.gains[0], 0.0f);
  EXPECT_FLOAT_EQ(t1.gains[2], 0.85f);
  // More than one submission shows that the streams are fed as the video runs, not just filled
  // once.
  EXPECT_GE(t0.submissions, 2u);
  EXPECT_GE(t1.submissions, 2u);
  R_Cinematic_StopPlayback();
  pass();
  EXPECT_EQ(SND_CinematicAudioTrackCount(), 0) << "the tracks closed with the video";
}

TEST_F(CinematicOnDevice, BlackOrWhiteBeforeTheFirstFrameThenTheVideosPlanes) {
  writeVideo("intro", {.frames = 30});
  for (bool white : {false, true}) {
    Dvar_RegisterBool("com_cinematicEndInWhite", false, 0);
    Dvar_SetBoolByName("com_cinematicEndInWhite", white);
    // The held start keeps the video from showing a frame, so the plain images stay bound long
    // enough to be checked.
    R_Cinematic_StartPlayback("intro", CINEMATIC_START_HELD, 0);
    pass();
    // The pass ends with the cinematic side's work, so another render frame is needed to bind what
    // it left.
    R_Cinematic_UpdateFrame(0);
    const char* plain = white ? "$white" : "$black";
    EXPECT_EQ(slotName(R_CINEMATIC_IMAGE_Y), plain);
    EXPECT_EQ(slotName(R_CINEMATIC_IMAGE_A), plain);
    EXPECT_EQ(slotName(R_CINEMATIC_IMAGE_CR), "$gray");
    EXPECT_EQ(slotName(R_CINEMATIC_IMAGE_CB), "$gray");
  }
  R_Cinematic_SetPauseState(CINEMATIC_PLAYING, true);
  passUntil([] { return R_Cinematic_GetCurrentFrame() > 2; });
  R_Cinematic_UpdateFrame(0);
  const GfxImage* y = R_GetCinematicImage(R_CINEMATIC_IMAGE_Y);
  ASSERT_NE(y, nullptr);
  ASSERT_NE(y->texture, nullptr);
  EXPECT_NE(y->view, nullptr) << "the shaders sample the display texture";
  // 16 by 9 is the size of a test video when the spec names none.
  EXPECT_EQ(y->width, 16u);
  EXPECT_EQ(y->height, 9u);
  EXPECT_EQ(y->format, uint32_t(R_TEXTURE_FORMAT_R8_UNORM));
  EXPECT_EQ(y->mipCount, 1u);
  EXPECT_STREQ(y->name, "#R_Cinematic_MakeBinkTexture");
  // The display holds a decoded frame: every byte the Y value of one frame.
  const std::vector<uint8_t> bytes = slotTexels(R_CINEMATIC_IMAGE_Y);
  ASSERT_EQ(bytes.size(), 16u * 9u);
  EXPECT_EQ(bytes.front() % 4, 0);
  // A cleared Y plane holds 0, so a value above 0 shows that a decoded frame reached the texture.
  EXPECT_GT(bytes.front(), 0);
  EXPECT_EQ(bytes.back(), bytes.front());
  EXPECT_EQ(slotName(R_CINEMATIC_IMAGE_A), "$white") << "a video without alpha";
  EXPECT_EQ(slotName(R_CINEMATIC_IMAGE_CR), "#R_Cinematic_MakeBinkTexture");
  EXPECT_EQ(ShimD3D_ErrorCount(), errorsBefore_) << ShimD3D_LastError();
}

TEST_F(CinematicOnDevice, DeviceResetPausesClearsAndRestores) {
  // Alpha gives the video its fourth plane, which the texture counts below depend on.
  writeVideo("intro", {.frames = 300, .alpha = true});
  R_Cinematic_StartPlayback("intro", 0, 0);
  pass();
  passUntil([] { return R_Cinematic_GetCurrentFrame() > 3; });
  const int32_t liveBefore = R_GetCinematicTextureCount();
  EXPECT_EQ(liveBefore, 12) << "two buffers of four planes and four display textures";
  R_Cinematic_BeforeDeviceReset();
  EXPECT_EQ(R_Cinematic_GetPauseState(), CINEMATIC_PAUSED);
  // The four display textures go, while the two buffers of four planes stay: 12 - 4 = 8.
  EXPECT_EQ(R_GetCinematicTextureCount(), 8);
  const uint32_t frame = R_Cinematic_GetCurrentFrame();
  R_Cinematic_AfterDeviceReset();
  EXPECT_EQ(R_GetCinematicTextureCount(), 12);
  EXPECT_EQ(R_Cinematic_GetPauseState(), CINEMATIC_PLAYING);
  // The display textures come back cleared: Y and alpha 0, cR and cB 128.
  R_Cinematic_BindTextures(0);
  const std::vector<uint8_t> y = slotTexels(R_CINEMATIC_IMAGE_Y);
  const std::vector<uint8_t> cr = slotTexels(R_CINEMATIC_IMAGE_CR);
  const std::vector<uint8_t> a = slotTexels(R_CINEMATIC_IMAGE_A);
  ASSERT_FALSE(y.empty());
  ASSERT_FALSE(cr.empty());
  ASSERT_FALSE(a.empty());
  // Y at 0 with both colour planes at their middle value of 128 is black, so no stray colour shows
  // before the next frame.
  EXPECT_EQ(y.front(), 0);
  EXPECT_EQ(cr.front(), 128);
  EXPECT_EQ(cr.back(), 128);
  EXPECT_EQ(a.front(), 0);
  // Going on from the frame noted before the reset shows that playback resumes and that the
  // decoder still has usable textures.
  ASSERT_GE(passUntil([&] { return R_Cinematic_GetCurrentFrame() > frame + 2; }), 0) << "the video plays on";
  EXPECT_EQ(ShimD3D_ErrorCount(), errorsBefore_) << ShimD3D_LastError();
}

TEST_F(Cinematic, LetterboxOfAWidescreenVideo) {
  struct Case {
    float width, height, pixelAspect, videoHeight, bar;
  };
  // The video is as high as the width times 9/16 times the pixel aspect, and at most the screen's
  // height; the bars share the rest. 1280 gives 720 and (1024 - 720) / 2 = 152. With wide pixels
  // 640 gives 540, which is cut to 480.
  const Case cases[] = {
      {640, 480, 1.0f, 360, 60},     // 4:3: bars of one eighth
      {1920, 1080, 1.0f, 1080, 0},   // 16:9: none
      {1280, 1024, 1.0f, 720, 152},  // 5:4
      {640, 480, 1.5f, 480, 0},      // wide pixels fill the height
  };
  for (const Case& c : cases) {
    float h = 0, bar = 0;
    R_Cinematic_LetterboxGeometry(c.width, c.height, c.pixelAspect, &h, &bar);
    EXPECT_NEAR(h, c.videoHeight, 0.01f);
    EXPECT_NEAR(bar, c.bar, 0.01f);
  }
  Test2DFrame frame;
  R_Cinematic_DrawFullscreen();
  // Two black bars, then the video between them.
  struct Expected {
    float rect[4];
    uint8_t grey;
  };
  // Each rectangle is x, y, width and height. The lower bar starts at 60 + 360 = 420, so the three
  // parts meet without gap or overlap.
  const Expected expected[] = {{{0, 0, 640, 60}, 0}, {{0, 420, 640, 60}, 0}, {{0, 60, 640, 360}, 255}};
  std::vector<Test2DDraw> draws;
  // Other commands in the frame are passed over, so that the order of the pictures alone is
  // checked.
  for (const Test2DDraw& d : frame.draws())
    if (d.type == RC_STRETCH_PIC) draws.push_back(d);
  ASSERT_EQ(draws.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(draws[i].rect[k], expected[i].rect[k]) << i << " " << k;
    // The corners run from 0 to 1, so each picture shows its whole image.
    EXPECT_FLOAT_EQ(draws[i].st[0], 0.0f) << i;
    EXPECT_FLOAT_EQ(draws[i].st[1], 0.0f) << i;
    EXPECT_FLOAT_EQ(draws[i].st[2], 1.0f) << i;
    EXPECT_FLOAT_EQ(draws[i].st[3], 1.0f) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(draws[i].color[k], expected[i].grey) << i;
    EXPECT_EQ(draws[i].color[3], 255) << i;
  }
}

TEST_F(Cinematic, QueuedCinematicStartsOnceAndPublishesMeanwhile) {
  writeVideo("scripted", {.frames = 30});
  R_Cinematic_Queue("scripted", 0, 0.75f);
  // Runs the thread's side alone, without a hand-over. That is enough for a save to record the
  // queued video, although nothing has started it yet.
  R_Cinematic_ThreadPass();
  const CinematicSaveInfo saved = save();
  EXPECT_STREQ(saved.name, "scripted");
  EXPECT_FLOAT_EQ(saved.volume, 0.75f);
  EXPECT_TRUE(R_Cinematic_StartQueued());
  // Starting takes the video out of the queue, so a second call finds none and cannot restart it.
  EXPECT_FALSE(R_Cinematic_StartQueued());
  pass();
  EXPECT_EQ(playing(), "scripted");
}

TEST_F(Cinematic, LoopFromTimeGoesBackToTheStartTimesKeyFrame) {
  // A key frame every 10 frames puts them at 1, 11, 21, 31 and so on. 1000 ms at 30 frames a
  // second is frame 30, and 31 is the nearest of these.
  writeVideo("menu", {.frames = 60, .rate = 30, .keyInterval = 10});
  R_Cinematic_StartPlayback("menu", CINEMATIC_LOOP_FROM_TIME, 1000);
  pass();
  EXPECT_EQ(R_Cinematic_GetCurrentFrame(), 2u) << "the start time is not applied when opening (frame 1 decoded)";
  uint32_t last = 0;
  bool wrapped = false;
  // 200 passes of 34 ms are 6.8 s, far more than the two seconds the video lasts, so it must wrap
  // within the limit.
  for (int32_t i = 0; i < 200 && !wrapped; ++i) {
    ShimClock_AdvanceMs(34);
    pass();
    const uint32_t frame = R_Cinematic_GetCurrentFrame();
    if (frame < last) {
      wrapped = true;
      EXPECT_EQ(frame, 31u) << "the key frame nearest frame 30";
    }
    last = frame;
  }
  EXPECT_TRUE(wrapped);
  EXPECT_FALSE(R_Cinematic_IsFinished());
}

TEST_F(Cinematic, StartTimePlacesTheFirstFrame) {
  writeVideo("intro", {.frames = 100, .rate = 30, .keyInterval = 10});
  struct Case {
    uint32_t flags, startTime, frame;
  };
  // At 30 frames a second 1000 ms skips 30 frames and gives 31. 1500 ms comes to 45, and the key
  // frame 41 is taken. 5000 ms comes to 150, which in a looping video of 100 frames wraps to 50
  // and gives 51.
  const Case cases[] = {
      {0, 1000, 31},
      {CINEMATIC_SEEK_KEY_FRAME, 1500, 41},
      {CINEMATIC_LOOP, 5000, 51},
  };
  for (const Case& c : cases) {
    // Each round replaces the video of the round before without a stop, so a new request has to
    // place the frame afresh.
    R_Cinematic_StartPlayback("intro", c.flags, c.startTime);
    pass();
    // The opening pass decodes that frame and stands at the next.
    EXPECT_EQ(R_Cinematic_GetCurrentFrame(), c.frame + 1) << c.flags;
  }
}

TEST_F(Cinematic, SynchronousStartKeepsTheRendererWaitingForOneFrame) {
  writeVideo("intro", {.frames = 30});
  R_Cinematic_StartPlayback("intro", CINEMATIC_SYNC_START, 0);
  R_Cinematic_UpdateFrame(0);
  EXPECT_TRUE(R_Cinematic_IsActiveForRenderer()) << "handed over this frame, to be waited for";
  // The pass runs before R_Cinematic_SyncStart because this thread is the one that has to open the
  // video.
  R_Cinematic_ThreadPass();
  R_Cinematic_SyncStart();
  EXPECT_TRUE(R_Cinematic_IsOpen());
  // The next render frame ends the hold, so the renderer waits for the hand-over frame alone.
  R_Cinematic_UpdateFrame(0);
  EXPECT_FALSE(R_Cinematic_IsActiveForRenderer());
  // Without the flag the hand-over frame is not held.
  R_Cinematic_StartPlayback("intro", 0, 0);
  R_Cinematic_UpdateFrame(0);
  EXPECT_FALSE(R_Cinematic_IsActiveForRenderer());
}

TEST_F(Cinematic, VideoReadWholeBeyondTheLibrarysBlockIsFatal) {
  // Five frames of 6 MB: more than the 25 MB block.
  const TestVideoSpec spec{.frames = 5, .width = 2048, .height = 2048};
  writeVideo("huge", spec);
  // The size is worked out from the header, so the expected message follows the test video's
  // format.
  const int64_t size = static_cast<int64_t>(Video_FileBytes(TestVideo_Header(spec)));
  R_Cinematic_StartPlayback("huge", CINEMATIC_IN_MEMORY, 0);
  // Only the hand-over runs here, so the error is raised inside ExpectComError below and not by
  // the fixture's pass().
  R_Cinematic_UpdateFrame(0);
  std::string text;
  EXPECT_EQ(ExpectComError([] { R_Cinematic_ThreadPass(); }, &text), ERR_FATAL);
  char expected[160];
  // The free amount is what would be left after the request. It is negative here because the file
  // is larger than the block, which is why the subtraction uses signed 64-bit numbers.
  std::snprintf(expected, sizeof(expected), "CinematicHunk_Alloc failed for size %d bytes; only %d kilobytes free",
                static_cast<int32_t>(size), static_cast<int32_t>((int64_t{CINEMATIC_MEMORY_SIZE} - size) / 1024));
  EXPECT_EQ(text, expected);
  EXPECT_FALSE(R_Cinematic_IsOpen());
}

// ---- preload ----

class CinematicPreload : public Cinematic {
 protected:
  // Hides the base version, so it has to call it. Physical memory must be ready before a test
  // allocates the preload block from it.
  static void SetUpTestSuite() {
    Cinematic::SetUpTestSuite();
    PMem_Init();
  }
};

TEST_F(CinematicPreload, StoresAtMost32AndSkipsWhatDoesNotFit) {
  std::vector<std::vector<std::string>> rows;
  // A video too large for what the first leaves of the block.
  const TestVideoSpec big{.frames = 7, .width = 2048, .height = 2048};
  writeVideo("big_a", big);
  writeVideo("big_b", big);
  rows.push_back({"big_a"});
  rows.push_back({"big_b"});
  rows.push_back({"missing"});
  // With 34 small videos the list is longer than the 32 places, so the count and not the end of
  // the list stops the loading.
  for (int32_t i = 0; i < 34; ++i) {
    const std::string name = "level_" + std::to_string(i);
    writeVideo(name, {.frames = 2});
    rows.push_back({name});
  }
  const Table list("video/LevelSelectBinks.csv", rows);
  tables()[list.get()->name] = &list;
  R_Cinematic_AllocPreloadMemory();
  R_Cinematic_RequestPreload();
  // The request alone starts nothing; it waits until preloading is also allowed.
  EXPECT_FALSE(R_Cinematic_IsPreloading());
  R_Cinematic_AllowPreload();
  EXPECT_TRUE(R_Cinematic_IsPreloading());
  R_Cinematic_ThreadPass();
  EXPECT_FALSE(R_Cinematic_IsPreloading());
  ASSERT_EQ(R_Cinematic_GetPreloadedCount(), CINEMATIC_MAX_PRELOADED);
  EXPECT_NE(std::string(R_Cinematic_GetPreloadedPath(0)).find("big_a.bik"), std::string::npos);
  // Entries keep the list's order and those skipped leave no gap: big_b and missing are passed
  // over, so level_0 is second. The remaining places go to level_1 up to level_30.
  EXPECT_NE(std::string(R_Cinematic_GetPreloadedPath(1)).find("level_0.bik"), std::string::npos);
  EXPECT_EQ(R_Cinematic_GetPreloadedPath(CINEMATIC_MAX_PRELOADED), nullptr);
  // A preloaded video plays from memory; the one skipped plays from disk.
  R_Cinematic_StartPlayback("level_3", CINEMATIC_PRELOADED, 0);
  pass();
  EXPECT_EQ(playing(), "level_3");
  R_Cinematic_StartPlayback("big_b", 0, 0);
  pass();
  EXPECT_EQ(playing(), "big_b");
  // This video came after the places ran out. Its file is on disk, but the flag looks among the
  // preloaded videos alone, so the start fails.
  R_Cinematic_StartPlayback("level_33", CINEMATIC_PRELOADED, 0);
  pass();
  EXPECT_EQ(playing(), "");
  EXPECT_NE(std::string(R_Cinematic_GetLastError()).find("Did not find file"), std::string::npos);
  // Releasing the block stops a video that plays from it first.
  R_Cinematic_StartPlayback("level_4", CINEMATIC_PRELOADED, 0);
  pass();
  ASSERT_TRUE(R_Cinematic_IsOpen());
  R_Cinematic_StopPreload();
  // The thread's pass alone closes the video and empties the list; no render frame is needed in
  // between.
  R_Cinematic_ThreadPass();
  EXPECT_FALSE(R_Cinematic_IsOpen());
  EXPECT_EQ(R_Cinematic_GetPreloadedCount(), 0);
}

}  // namespace
