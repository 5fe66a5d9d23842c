// The client game's media registration, configstring table, sound caches,
// music tracks and start step on the database alone: zones the tests write
// hold the tables and sounds each case needs.
#include <gtest/gtest.h>

#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"

#include <cstring>
#include <string>
#include <vector>

#include "cg_fx_register_log.h"
#include "cgame/cg_init.h"
#include "cgame/cg_media.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_start_standin.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "platform/shim/win32/clock.h"
#include "renderer/r_standin.h"
#include "sound/snd_standin.h"
#include "database/ff_test_env.h"
#include "sound/snd_test_requests.h"

namespace {

// Any material name answers this one record.
Material g_material;
// Installed as the renderer's material lookup, it answers with a non-null pointer whatever the
// name. A null sentry ping therefore comes from the registration's own choice. The test of the
// material sets still expects misses with this lookup in place, so that check must look in the
// loaded zones instead.
Material* anyMaterial(const char*) { return &g_material; }

// The briefing refreshes the legacy menus were asked for.
int32_t g_briefingRefreshes;
int32_t briefingRefreshes() { return g_briefingRefreshes; }
// The hooks are handed over by address, so the object has to outlive each test that installs it.
// The lambda captures nothing, as a plain function pointer requires, which is why its counter is a
// namespace variable.
const CgMenuHooks COUNTING_MENUS = [] {
  CgMenuHooks h{};
  h.refreshBriefing = [](int32_t) { ++g_briefingRefreshes; };
  return h;
}();

// Gives each case an emptied client game: configstrings, sound cache, start state and init state
// are process-wide and would otherwise carry over from the test before.
class ClientGameStart : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    CG_ClearConfigstrings();
    CG_ClearSoundCache();
    CG_StandInResetStart();
    CG_ClearInitState();
    g_briefingRefreshes = 0;
    CG_SetMenuHooks(&COUNTING_MENUS);
    R_StandInSetMaterialLookup(anyMaterial);
  }
  // Takes the hooks out and drops the client game's references first. The base goes last, so its
  // environment is still up while they are released.
  void TearDown() override {
    CG_SetMenuHooks(nullptr);
    R_StandInSetMaterialLookup(nullptr);
    CG_ReleaseConfigstrings();
    CG_ClearMedia();
    FFTest::TearDown();
  }

  // Loads a zone with the tables asked for, and the sounds and submix the
  // cache cases use.
  void loadContent(bool impacts, bool surfaces, const std::vector<std::string>& materials = {}) {
    // The zone is built in memory, written out and loaded under one fixed name. Callers that load
    // twice in a test call unloadAll() first, so a table of the earlier case cannot be found.
    FFZone z("cg_content");
    for (const std::string& name : materials) {
      Material* m = z.make<Material>();
      m->info.name = z.keep(name);
      z.addAsset(ASSET_TYPE_MATERIAL, m);
    }
    // Added whatever the flags say, so a case that leaves out a table fails for that table and not
    // for the tracer.
    TracerDef* tracer = z.make<TracerDef>();
    tracer->name = z.keep("defaulttracer");
    z.addAsset(ASSET_TYPE_TRACER, tracer);
    if (impacts) {
      ImpactFx* t = z.make<ImpactFx>();
      t->name = z.keep("");
      t->rows = z.make<ImpactFxRow>(19);
      z.addAsset(ASSET_TYPE_IMPACTFX, t);
    }
    if (surfaces) {
      SurfaceFxTable* t = z.make<SurfaceFxTable>();
      t->name = z.keep("");
      t->effects = z.make<FxEffectDef*>(318);
      z.addAsset(ASSET_TYPE_SURFACEFX, t);
    }
    SoundAliasList* full = z.make<SoundAliasList>();
    full->name = z.keep("snd_full");
    full->count = 1;
    full->head = z.make<SoundAlias>(1);
    full->head[0].aliasName = z.keep("snd_full");
    z.addAsset(ASSET_TYPE_SOUND, full);
    // Gets a name but, unlike snd_full, no count or head: the list is found by name yet has no
    // alias to play.
    SoundAliasList* empty = z.make<SoundAliasList>();
    empty->name = z.keep("snd_empty");
    z.addAsset(ASSET_TYPE_SOUND, empty);
    SoundSubmix* mix = z.make<SoundSubmix>();
    mix->name = z.keep("mix_a");
    z.addAsset(ASSET_TYPE_SOUNDSUBMIX, mix);
    const FFLoad r = load(z.write(options(FFCompression::STORED)), "cg_content");
    // A fatal assertion leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_FALSE(r.failed) << r.error;
  }

  // Runs the registration; the error's text, or "" (and its code).
  std::string registerMedia(int32_t* code = nullptr) {
    CgTestFxRegisterLog effects;
    try {
      CG_RegisterMedia(0);
    } catch (const ComErrorUnwind& e) {
      // Written only when an error is raised. After a clean run the caller's variable keeps its
      // starting value.
      if (code) *code = e.code;
      // The text is copied into a string before the error state is reset, so the returned value
      // does not depend on that state. Without the reset, the next registration in the same test
      // would start with the old error pending.
      std::string text = Com_GetErrorText();
      Com_ResetErrorState();
      return text;
    }
    return "";
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ClientGameStart, AMissingEffectTableRaisesItsMessage) {
  struct Case {
    bool impacts, surfaces;
    const char* message;  // "" none
  };
  // With both tables absent the impact message is expected, which fixes the order of the checks:
  // impact effects first, then surface effects. The case that succeeds must stay last, because the
  // media are inspected after the loop.
  const Case cases[] = {
      {false, true, "Error reading CSV files in the fx directory to identify impact effects"},
      {false, false, "Error reading CSV files in the fx directory to identify impact effects"},
      {true, false, "Error reading CSV files in the fx directory to identify surface effects"},
      {true, true, ""},
  };
  for (const Case& c : cases) {
    unloadAll();
    ASSERT_NO_FATAL_FAILURE(loadContent(c.impacts, c.surfaces));
    const std::string error = registerMedia();
    // The empty message needs its own comparison: searching for an empty string succeeds in any
    // text, so contains() would accept an error here.
    if (c.message[0])
      EXPECT_TRUE(contains(error, c.message)) << c.impacts << c.surfaces << ": " << error;
    else
      EXPECT_EQ(error, "");
  }
  EXPECT_NE(CG_GetMedia()->impactEffects, nullptr);
  EXPECT_NE(CG_GetMedia()->surfaceEffects, nullptr);
}

TEST_F(ClientGameStart, OnlyConfigstring2424ExactlyOneGivesTheSentryPings) {
  ASSERT_NO_FATAL_FAILURE(loadContent(true, true));
  struct Case {
    const char* value;
    bool pings;
  };
  // The values "11", "1 " and "true" rule out a prefix match, a number parse and a truth test.
  // Only the exact text "1" may count.
  const Case cases[] = {{"1", true}, {"", false}, {"0", false}, {"11", false}, {"1 ", false}, {"true", false}};
  for (const Case& c : cases) {
    // The first case fills the pings and the second expects null from the same loaded zone, so
    // registering again must also clear what an earlier run set.
    CG_SetConfigstring(CS_SENTRIES, c.value);
    ASSERT_EQ(registerMedia(), "") << c.value;
    for (int32_t k = 0; k < CG_SENTRY_PING_KIND_COUNT; ++k)
      for (int32_t slot = 0; slot < 2; ++slot)
        EXPECT_EQ(CG_GetMedia()->sentryPings[k][slot] != nullptr, c.pings) << "'" << c.value << "' " << k << slot;
    // The other compass pings do not depend on it.
    EXPECT_NE(CG_GetMedia()->compassPings[0][1], nullptr);
  }
}

TEST_F(ClientGameStart, ModelsAndEffectsStopAtTheFirstEmptyConfigstring) {
  ASSERT_NO_FATAL_FAILURE(loadContent(true, true));
  const char* models[] = {"m_first", "m_second", "", "m_after_gap"};
  // Index 2 is empty, so the scan ends there: m_first and m_second are registered, m_after_gap at
  // index 3 is not, and modelCount is 2.
  for (int32_t i = 0; i < 4; ++i) CG_SetConfigstring(CS_MODELS + i, models[i]);
  CG_SetConfigstring(CS_EFFECTS, "fx_first");
  // The slot between the two effects was emptied by SetUp and is the gap that ends the scan.
  CG_SetConfigstring(CS_EFFECTS + 2, "fx_after_gap");
  CallLog_Clear();
  ASSERT_EQ(registerMedia(), "");
  std::vector<std::string> registered, effects;
  for (const std::string& e : CallLog_Entries()) {
    // The prefix with its space is 16 characters long, so the rest of the entry is the model's
    // name.
    if (e.rfind("R_RegisterModel ", 0) == 0) registered.push_back(e.substr(16));
    // Matches only names starting with fx_, which keeps other registered effects out of the list.
    // The cut is at 12, not at the full length of the prefix, so fx_ stays part of the name.
    if (e.rfind("FX_Register fx_", 0) == 0) effects.push_back(e.substr(12));
  }
  EXPECT_EQ(registered, (std::vector<std::string>{"m_first", "m_second"}));
  EXPECT_EQ(effects, (std::vector<std::string>{"fx_first"}));
  EXPECT_EQ(CG_GetMedia()->modelCount, 2);
  EXPECT_EQ(CG_GetMedia()->effectCount, 1);
  // The loading screen refreshes at the start and before models, at most
  // once in 100 ms: the registration here takes no time.
  EXPECT_EQ(briefingRefreshes(), 1);
}

TEST_F(ClientGameStart, AShockFileThatDoesNotLoadEndsTheMap) {
  ASSERT_NO_FATAL_FAILURE(loadContent(true, true));
  CG_SetConfigstring(CS_SHOCKS, "no_such_shock");
  const std::string error = registerMedia();
  EXPECT_TRUE(contains(error, "couldn't register shell shock 'no_such_shock' -- see console")) << error;
  // An empty first shock configstring registers none, whatever follows.
  CG_SetConfigstring(CS_SHOCKS, "");
  // The bad name sits in the second slot. If the scan went past the empty first one, this
  // registration would raise the same error as above.
  CG_SetConfigstring(CS_SHOCKS + 1, "no_such_shock");
  EXPECT_EQ(registerMedia(), "");
  EXPECT_EQ(CG_GetMedia()->shockCount, 0);
}

TEST_F(ClientGameStart, TheRenderersMaterialSetsMustAllBeInTheDatabase) {
  const std::vector<std::string> nightVision = {
      "nightvision_overlay_goggles_grain", "postfx_grain", "postfx_grain_color", "postfx_grain_color2",
      "postfx_grain_dof", "postfx_grain_dof_color", "postfx_grain_dof_color2", "nightvision_grain"};
  struct Case {
    int32_t configstring;
    std::vector<std::string> present;
    const char* missing;  // "" none
  };
  std::vector<std::string> allButLast = nightVision;
  allButLast.pop_back();
  // An empty zone must report the first name of its set and a partial one the first name absent,
  // so the names are checked in list order and the first miss ends the registration.
  const Case cases[] = {
      {CS_NIGHT_VISION, nightVision, ""},
      {CS_NIGHT_VISION, allButLast, "nightvision_grain"},
      {CS_NIGHT_VISION, {}, "nightvision_overlay_goggles_grain"},
      {CS_DISTORTION, {"digital_distort"}, ""},
      {CS_DISTORTION, {}, "digital_distort"},
      {CS_VISION_MATERIALS, {"sonar_vision_hss"}, "harmonic_breach_hss"},
      {CS_VISION_MATERIALS, {"sonar_vision_hss", "harmonic_breach_hss"}, ""},
  };
  for (const Case& c : cases) {
    unloadAll();
    ASSERT_NO_FATAL_FAILURE(loadContent(true, true, c.present));
    // All three are cleared for each case, since a "1" left by the case before would demand that
    // set from a zone that does not hold it.
    CG_SetConfigstring(CS_NIGHT_VISION, "");
    CG_SetConfigstring(CS_DISTORTION, "");
    CG_SetConfigstring(CS_VISION_MATERIALS, "");
    CG_SetConfigstring(c.configstring, "1");
    // A starting value other than the expected 0, so the check below passes only if an error
    // really delivered its code.
    int32_t code = -1;
    const std::string error = registerMedia(&code);
    if (c.missing[0]) {
      EXPECT_EQ(error, std::string("Could not find material '") + c.missing + "'") << c.configstring;
      EXPECT_EQ(code, 0) << c.missing;
    } else {
      EXPECT_EQ(error, "") << c.configstring;
    }
  }
  // Without the map asking for a set, none is looked for.
  unloadAll();
  ASSERT_NO_FATAL_FAILURE(loadContent(true, true));
  // The zone loaded here holds none of the sets, so a clean result shows that "0" does not ask for
  // one.
  CG_SetConfigstring(CS_NIGHT_VISION, "0");
  CG_SetConfigstring(CS_DISTORTION, "");
  CG_SetConfigstring(CS_VISION_MATERIALS, "");
  EXPECT_EQ(registerMedia(), "");
}

TEST_F(ClientGameStart, TheCachesHoldOnlySoundsWithAliasesAndRealSubmixes) {
  ASSERT_NO_FATAL_FAILURE(loadContent(true, true));
  struct Case {
    const char* name;
    bool cached;
  };
  const Case sounds[] = {{"snd_full", true}, {"snd_empty", false}, {"snd_missing", false}, {"", false}};
  for (int32_t i = 0; i < 4; ++i) {
    CG_SetConfigstring(CS_SOUNDS + i, sounds[i].name);
    CG_CacheSoundConfigstring(i);
    EXPECT_EQ(CG_GetCachedSound(i) != nullptr, sounds[i].cached) << sounds[i].name;
  }
  // Index 2 is snd_missing, whose cache entry is null. Picking an alias from it must give null and
  // not fail.
  EXPECT_EQ(CG_PickCachedSoundAlias(2, 0), nullptr);
  const Case submixes[] = {{"mix_a", true}, {"mix_missing", false}};
  for (int32_t i = 0; i < 2; ++i) {
    CG_SetConfigstring(CS_SUBMIXES + i, submixes[i].name);
    CG_CacheSubmixConfigstring(i);
    EXPECT_EQ(CG_GetCachedSubmix(i) != nullptr, submixes[i].cached) << submixes[i].name;
  }
}

TEST_F(ClientGameStart, AfterARestartEveryConfigstringIsEmptyUntilTheServerSendsIt) {
  ASSERT_NO_FATAL_FAILURE(loadContent(true, true));
  for (int32_t i = 0; i < CG_MAX_CONFIGSTRINGS; i += 97) CG_SetConfigstring(i, ("text" + std::to_string(i)).c_str());
  // Steps of 97 need not land on the final slot, so it is filled by hand to cover the table's
  // upper end.
  CG_SetConfigstring(CG_MAX_CONFIGSTRINGS - 1, "last");
  CG_SetConfigstring(CS_SOUNDS, "snd_full");
  CG_CacheSoundConfigstring(0);
  // Shows that the cache entry exists beforehand, so the null found later is the work of the
  // restart's reset.
  ASSERT_NE(CG_GetCachedSound(0), nullptr);
  CG_ResetForMapRestart(0);
  for (int32_t i = 0; i < CG_MAX_CONFIGSTRINGS; ++i) ASSERT_STREQ(CL_GetConfigstring(i), "") << i;
  EXPECT_EQ(CG_GetCachedSound(0), nullptr);
  // The emptied table must still take new strings, as the server sends them again after a restart.
  CG_SetConfigstring(CS_MODELS, "m_back");
  EXPECT_STREQ(CL_GetConfigstring(CS_MODELS), "m_back");
  // Outside the table: nothing set, the empty string read.
  CG_SetConfigstring(CG_MAX_CONFIGSTRINGS, "beyond");
  EXPECT_STREQ(CL_GetConfigstring(CG_MAX_CONFIGSTRINGS), "");
  EXPECT_STREQ(CL_GetConfigstring(-1), "");
}

TEST_F(ClientGameStart, TheCreditsPresenceNeedsUiPlayCreditsExactlyOne) {
  ASSERT_NO_FATAL_FAILURE(loadContent(true, true));
  struct Case {
    bool exists;
    int32_t value;
    bool presence;
  };
  // The case without the dvar has to come first, because the later ones register it and nothing in
  // the loop removes it.
  const Case cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}, {true, 2, false}, {true, -1, false}};
  for (const Case& c : cases) {
    // The range of -10 to 10 lets 2 and -1 through unclamped, so they test the comparison with
    // exactly 1.
    if (c.exists) Dvar_SetInt(Dvar_RegisterInt("ui_play_credits", 0, -10, 10, 0), c.value);
    CallLog_Clear();
    try {
      // Both kinds of error are caught and turned into a failure, so the remaining cases still
      // run.
      CG_StartMap(0);
    } catch (const ComErrorUnwind&) {
      ADD_FAILURE() << Com_GetErrorText();
      Com_ResetErrorState();
    } catch (const ShimProcessExit&) {
      ADD_FAILURE() << Sys_GetFatalMessage();
      Com_ResetErrorState();
    }
    const std::vector<std::string> log = CallLog_Entries();
    EXPECT_EQ(std::count(log.begin(), log.end(), "CG_StartCreditsPresence"), c.presence ? 1 : 0)
        << c.exists << " " << c.value;
  }
}

TEST_F(ClientGameStart, MusicTracksStopFadeClampAndStartAsTheirKeysSay) {
  struct Case {
    const char* info;
    const char* call;  // the sound call it makes, "" none
  };
  // The v value counts in thousandths and is held to 0 to 1: 500 gives 0.5, 2500 gives 1 and -5
  // gives 0. A negative t becomes 0. An empty or absent n stops all music, s of 1 stops the named
  // track, and otherwise the track plays, with e as the last argument, or 0 when absent.
  const Case cases[] = {
      {"", ""},
      {"\\n\\\\t\\500", "SND_StopMusic 500"},
      {"\\t\\-30", "SND_StopMusic 0"},
      {"\\n\\mus_a\\s\\1\\t\\250", "SND_StopMusicByName mus_a 250"},
      {"\\n\\mus_a\\s\\0\\v\\2500\\t\\-40\\e\\3", "SND_PlayMusic 0 * 1 0 1 3"},
      {"\\n\\mus_a\\v\\-5\\t\\100", "SND_PlayMusic 0 * 0 100 1 0"},
      {"\\n\\mus_a\\v\\500", "SND_PlayMusic 0 * 0.5 0 1 0"},
  };
  SND_StandInRecorder().enable(true);
  SndTest_RecordRequests(true);
  for (const Case& c : cases) {
    CG_SetConfigstring(CS_MUSIC_TRACK_FIRST, c.info);
    // Emptied for each case, so that a call recorded for the previous track string is not counted
    // again.
    SND_StandInRecorder().clear();
    CG_ApplyMusicTrack(0, CS_MUSIC_TRACK_FIRST);
    std::vector<std::string> calls;
    for (std::string line : SND_StandInRecorder().lines()) {
      if (line.rfind("SND_PlayMusic ", 0) == 0) {
        // The alias pointer is the stand-in's; the rest is compared.
        const size_t a = line.find(' ', 14), b = line.find(' ', a + 1);
        // The search starts at 14, just past "SND_PlayMusic ". The first space found ends the
        // first argument and the next ends the pointer, so "SND_PlayMusic 0 1234 1 0 1 3" becomes
        // "SND_PlayMusic 0 * 1 0 1 3".
        line = line.substr(0, a + 1) + "*" + line.substr(b);
      }
      if (line.rfind("SND_", 0) == 0 && line.find("Music") != std::string::npos) calls.push_back(line);
    }
    if (c.call[0])
      EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.info;
    else
      EXPECT_TRUE(calls.empty()) << c.info;
  }
  SND_StandInRecorder().enable(false);
  SndTest_RecordRequests(false);
}

// The client game's segments as CG_SaveRestore writes them for a
// connected client, in a memory file after five empty segments.
std::vector<uint8_t> writeClientGameSave(bool swapSegments, int32_t cutFromSegment7) {
  // One memory file works at a time: each is ended before the next starts.
  // The effect system's pools make the client segment large.
  std::vector<uint8_t> buffer(1 << 24);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  // Opens segments 1 to 5 without data, so that the client game's own segments follow in the
  // numbering a full save has.
  for (int32_t segment = 1; segment < CG_SAVE_SEGMENT_SOUND; ++segment) MemFile_StartSegment(&f, segment);
  // The same function both writes and reads. The mode the memory file was opened in decides which.
  CG_SaveRestore(&f);
  // Closes the last segment. Only after this is f.size the final length to cut the buffer to.
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  if (!swapSegments && cutFromSegment7 == 0) return buffer;

  // The bytes of segments 6 and 7, laid out again wrongly.
  std::vector<uint8_t> segments[2];
  for (int32_t k = 0; k < 2; ++k) {
    MemFile r;
    MemFile_InitForReading(&r, buffer.size(), buffer.data(), false);
    MemFile_MoveToSegment(&r, CG_SAVE_SEGMENT_SOUND + k);
    try {
      // The length of a segment is not asked for. Bytes are read one at a time until a read past
      // the end raises an error, which is the normal way out of this loop and is reset below.
      for (;;) {
        uint8_t byte = 0;
        MemFile_ReadData(&r, 1, &byte);
        segments[k].push_back(byte);
      }
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
    }
    MemFile_Reset();
  }
  // Takes bytes off the end of segment 7. The cut must not exceed the segment's size, or the
  // unsigned subtraction would wrap to a huge length.
  segments[1].resize(segments[1].size() - size_t(cutFromSegment7));
  if (swapSegments) std::swap(segments[0], segments[1]);
  std::vector<uint8_t> out(1 << 24);
  MemFile_InitForWriting(&f, out.size(), out.data(), true, false);
  for (int32_t segment = 1; segment <= CG_SAVE_SEGMENT_CLIENT; ++segment) {
    MemFile_StartSegment(&f, segment);
    // Negative for segments 1 to 5, which stay empty; segment 6 gives 0 and segment 7 gives 1.
    const int32_t k = segment - CG_SAVE_SEGMENT_SOUND;
    if (k >= 0) MemFile_WriteData(&f, int32_t(segments[k].size()), segments[k].data());
  }
  MemFile_StartSegment(&f, -1);
  out.resize(f.size);
  return out;
}

// Reads the client game's segments back: the recoverable or fatal error's
// text, or "".
std::string readClientGameSave(std::vector<uint8_t> bytes) {
  std::string error;
  Sys_SetUnattended();
  // Turns a process exit into an exception, so a fatal load error can be caught here and does not
  // end the test program.
  ShimProcess_SetExitThrows(true);
  try {
    MemFile f;
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    CG_SaveRestore(&f);
    // Kept inside the try, so an error raised on leaving the last segment is reported as well.
    MemFile_MoveToSegment(&f, -1);
  } catch (const ComErrorUnwind&) {
    error = Com_GetErrorText();
    Com_ResetErrorState();
  } catch (const ShimProcessExit&) {
    error = Sys_GetFatalMessage();
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
  }
  ShimProcess_SetExitThrows(false);
  // Reached on success and after a caught error alike: a failed read leaves the memory file open
  // halfway, and the next case needs it free.
  MemFile_Reset();
  return error;
}

// Reports client 0 as connected and the others as not, so the save code has one client to write
// and read.
const CgClientHooks CONNECTED = [] {
  CgClientHooks h{};
  h.localClientConnected = [](int32_t n) { return n == 0; };
  return h;
}();

TEST_F(ClientGameStart, TheSaveSegmentsReadBackOnlyInTheirOrderAndSize) {
  CG_SetClientHooks(&CONNECTED);
  uint8_t* blocks = CG_StandInSaveBlocks();
  // Byte 0 is 1, byte 1 is 14, and byte 20 is 261 cut to 5. The varied values make shifted or
  // missing data show up.
  for (size_t i = 0; i < CG_STANDIN_SAVE_BYTES; ++i) blocks[i] = uint8_t(i * 13 + 1);
  const std::vector<uint8_t> saved(blocks, blocks + CG_STANDIN_SAVE_BYTES);
  struct Case {
    bool swap;
    int32_t cut;
    bool loads;
  };
  // The intact file comes first. It is the only case whose contents are compared, and later cases
  // write whatever the blocks hold by then. A loss of one byte must already be refused.
  const Case cases[] = {{false, 0, true}, {true, 0, false}, {false, 1, false}, {false, 64, false}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = writeClientGameSave(c.swap, c.cut);
    // Zeroed between writing and reading, so a match with the saved copy can only come from the
    // load.
    std::memset(blocks, 0, CG_STANDIN_SAVE_BYTES);
    const std::string error = readClientGameSave(file);
    EXPECT_EQ(error.empty(), c.loads) << c.swap << " " << c.cut << ": " << error;
    if (c.loads) {
      EXPECT_EQ(std::memcmp(blocks, saved.data(), saved.size()), 0);
    }
  }
  // TearDown does not remove these hooks, so the test has to do it itself.
  CG_SetClientHooks(nullptr);
}

TEST_F(ClientGameStart, TheBriefingRefreshesAtMostOnceIn100MsBeforeTheFirstSnapshot) {
  ShimClock_InstallVirtual(1000);
  struct Step {
    uint32_t advance;
    int32_t refreshes;  // after the call
  };
  // The limit runs from the last refresh, not the last call. The refused call at 99 ms does not
  // restart it, so 1 ms more gives the second refresh. After that 50 ms is too early, and 50 + 100
  // = 150 ms gives the third.
  const Step steps[] = {{0, 1}, {0, 1}, {99, 1}, {1, 2}, {50, 2}, {100, 3}};
  for (const Step& s : steps) {
    ShimClock_AdvanceMs(s.advance);
    CG_RefreshLoadingBriefing(0);
    EXPECT_EQ(briefingRefreshes(), s.refreshes) << s.advance;
  }
  // Once a snapshot was seen the loading screen is gone.
  CG_GetClientGameState(0)->snapshotSeen = true;
  // Far more than 100 ms, so the time limit cannot be what holds the refresh back; only the
  // snapshot flag can.
  ShimClock_AdvanceMs(500);
  CG_RefreshLoadingBriefing(0);
  EXPECT_EQ(briefingRefreshes(), 3);
  CG_GetClientGameState(0)->snapshotSeen = false;
  // The virtual clock is process-wide, so it is removed before other tests measure time.
  ShimClock_UninstallVirtual();
}

}  // namespace
