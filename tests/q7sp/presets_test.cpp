// The recommended settings in the engine as its start-up leaves it: the
// preset table "configure.csv" comes in a writer-made zone, its lines are
// written against this machine's own facts (so the qualifying lines are
// known whatever the machine), and the questions are answered as scripted.
//
// A raw file named without a folder keeps the copy of the zone that brought
// it first, so the built-in code zone's table would hide every table loaded
// after it: this install folder's code zone is one of the test's own,
// without a table. A zone's memory is given back newest first, so the
// table's zone is kept the newest one while the tables change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/com_config.h"
#include "core/com_presets.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/memory/hunk.h"
#include "core/text/com_parse.h"
#include "database/db_file.h"
#include "database/db_lookup.h"
#include "database/db_public.h"
#include "database/db_zone.h"
#include "ff_zone.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "q7sp/startup.h"
#include "q7sp/steps.h"
#include "renderer/device/r_init.h"
#include "support/expect_error.h"
#include "support/renderer/builtin_materials.h"

namespace {

// "exec configure.cfg" puts the preset dvars back first.
constexpr const char* BASE_CONFIG = "set t_cpu base\nset t_base 1\nset t_vid base\n";

std::string csvField(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.4f", value);
  return text;
}

using RawFiles = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> writeZone(const std::string& name, const RawFiles& rawFiles) {
  FFZone zone(name);
  for (const auto& [file, text] : rawFiles) zone.addRawFile(file, text);
  // The code zone brings what the renderer's start finds by name.
  if (name == "code_pre_gfx") TestContent_AddBuiltinMaterials(zone);
  return zone.write(FFWriteOptions{});
}

uint16_t loadZone(const std::string& name, const RawFiles& rawFiles) {
  const std::vector<uint8_t> bytes = writeZone(name, rawFiles);
  XZoneFile file{};
  file.fd = -1;
  file.memory = bytes.data();
  file.memoryLength = bytes.size();
  std::snprintf(file.name, sizeof(file.name), "%s", name.c_str());
  // As the code zones, which loading the interface and levels never frees.
  return DB_LoadZoneFile(&file, DB_ZONE_CODE);
}

class Presets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new TestInstallFolder;
    // The code zone brings the content's defaults and the sound data, but
    // no table.
    const std::vector<uint8_t> code = writeZone("code_pre_gfx", {{"codescripts/$default", "// default\n"},
                                                                 {"sounddata/dspbuses.csv", "name,limit,policy\ndefault,,\n"},
                                                                 {"sounddata/volumemodgroups.def", "default,1\n"}});
    std::ofstream(install_->path() / "zone" / "code_pre_gfx.ff", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
    console_ = new TestConsoleInput;
    // The sound output plays through the null device, never the machine's
    // sound card.
    setenv(SHIM_AUDIO_DEVICE_ENV, "null", 0);
    ShimClock_InstallVirtual(0);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_InitParseSessions();
    Dvar_Init();
    Sys_DetectHardware();
    Sys_GetHardwareInfo(&hw_);
    startupTable_ = machineTable();
    // The table arrives just before the recommended settings are chosen.
    Com_SetStepTrace([](const char* table, const char* step) {
      if (std::string(table) != "Com_Init" || std::string(step) != "Com_ApplyRecommendedSettings") return;
      tableZone_ = loadZone("table0", {{"configure.csv", startupTable_}, {"configure.cfg", BASE_CONFIG}});
      // The renderer's start loads no zones here: the table's zone stays the
      // newest but for the interface zone, which the test frees.
      static const RendererStartParms noZones{
          0, {1, 1, 4032, 3999, 3998, 18, 154}, nullptr, nullptr, nullptr, 0, DVAR_SAVED | DVAR_LATCHED};
      R_SetStartParms(&noZones);
    });
    // The entry registers the game window's class, which the renderer's
    // start opens.
    if (!ShimWnd_IsClassRegistered(MAIN_WINDOW_CLASS)) Sys_RegisterWindowClass();
    static char cmdLine[] = "";
    Com_Init(cmdLine);
    Com_SetStepTrace(nullptr);
    // The interface zones the front end loaded after the table's go again,
    // through the masks that free them before a level.
    XZoneInfo freeInterface{nullptr, 0, DB_ZONE_UI};
    DB_LoadZones(&freeInterface, 1, DB_LOAD_SYNC);
  }
  static void TearDownTestSuite() {
    delete console_;
    delete install_;
    ShimClock_UninstallVirtual();
  }
  void SetUp() override {
    Cbuf_Init();
    ShimMsgBox_ClearHistory();
    ShimMsgBox_ClearScript();
    ShimMsgBox_SetQuiet(true);
  }
  void TearDown() override {
    ShimMsgBox_ClearScript();
    ShimMsgBox_SetQuiet(false);
    Sys_ResetMessagesForTest();
    Sys_SetUnattended();
    ASSERT_TRUE(Sys_InitLocalizedMessages(nullptr));
    Cbuf_Init();
  }

  // The questions are shown (and answered as scripted) from here on.
  static void attended() {
    Sys_ResetMessagesForTest();
    ASSERT_TRUE(Sys_InitLocalizedMessages(nullptr));
  }

  static bool nvidia() { return Com_PresetMatch("NVIDIA", hw_.gpuDescription); }
  static std::string flag(bool on) { return on ? "1" : "0"; }
  // The description's first word: a find string that names this machine's
  // card.
  static std::string cardWord() {
    std::string word;
    for (const char* p = hw_.gpuDescription; *p && *p != ' ' && *p != '('; ++p) word += *p;
    return word.empty() ? "*" : word;
  }
  static std::string cpuHeader(const std::string& dvars = "t_cpu,t_detail") {
    return "cpu ghz,sys mb,cpu cores,gpuIsNVIDIA," + dvars + "\n";
  }
  // A processor line at fractions of this machine.
  static std::string cpuLine(double ghzFactor, int32_t mbDelta, int32_t coresDelta, bool nv, const std::string& values) {
    return number(hw_.configureGHz * ghzFactor) + "," + std::to_string(std::max(128, hw_.systemMB + mbDelta)) + "," +
           std::to_string(std::max(1, hw_.physicalCores + coresDelta)) + "," + flag(nv) + "," + values + "\n";
  }
  static std::string restOfTable() { return "vidmem,t_vid\n0,none\ngpu,t_gpu\n" + csvField(cardWord()) + ",matched\n"; }
  static std::string machineTable() {
    return "# presets of the test machine\n" + cpuHeader() + cpuLine(0.0, -1000000, -1000, nvidia(), "low,1") +
           cpuLine(0.5, -1000000, -1000, nvidia(), "mid,2") + "\n" + restOfTable();
  }

  // The table's zone is the newest, so unloading it frees no other zone's
  // memory.
  static void unloadTable() {
    if (!tableZone_) return;
    ASSERT_EQ(DB_GetZoneInLoadOrder(DB_GetZoneCount() - 1), tableZone_);
    DB_UnloadZoneFile(tableZone_);
    tableZone_ = 0;
  }

  // Replaces the table the engine finds.
  static void useTable(const std::string& text, const std::string& config = BASE_CONFIG) {
    unloadTable();
    static int32_t count = 0;
    tableZone_ = loadZone("table" + std::to_string(++count), {{"configure.csv", text}, {"configure.cfg", config}});
    ASSERT_NE(tableZone_, 0);
  }

  static std::string value(const char* name) { return Dvar_FindVar(name) ? Dvar_GetStringByName(name) : "<none>"; }

  static TestInstallFolder* install_;
  static TestConsoleInput* console_;
  static HardwareInfo hw_;
  static std::string startupTable_;
  static uint16_t tableZone_;
};
TestInstallFolder* Presets::install_;
TestConsoleInput* Presets::console_;
HardwareInfo Presets::hw_;
std::string Presets::startupTable_;
uint16_t Presets::tableZone_;

TEST_F(Presets, StartUpAppliesTheTableOnceAndRecordsTheMachine) {
  ASSERT_NE(tableZone_, 0);
  EXPECT_TRUE(Dvar_GetBoolByName("com_recommendedSet"));
  // The best processor line, after "configure.cfg" reset its dvars.
  EXPECT_EQ(value("t_cpu"), "mid");
  EXPECT_EQ(value("t_detail"), "2");
  EXPECT_EQ(value("t_base"), "1");
  EXPECT_EQ(value("t_vid"), "none");
  EXPECT_EQ(value("t_gpu"), "matched");
  // Every preset dvar is saved from now on.
  for (const char* name : {"t_cpu", "t_detail", "t_vid", "t_gpu"})
    EXPECT_TRUE(Dvar_FindVar(name)->flags & DVAR_SAVED) << name;
  EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), Com_PresetTableChecksum(startupTable_.c_str()));
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("sys_configureGHz"), static_cast<float>(hw_.configureGHz));
  EXPECT_EQ(Dvar_GetIntByName("sys_sysMB"), hw_.systemMB);
  EXPECT_STREQ(Dvar_GetStringByName("sys_gpu"), hw_.gpuDescription);
}

TEST_F(Presets, TheBestProcessorLineThatFitsWins) {
  if (hw_.physicalCores < 2) GTEST_SKIP() << "the core comparisons need two cores";
  const bool nv = nvidia();
  struct Case {
    const char* what;
    std::string lines;
    const char* winner;
  };
  const Case cases[] = {
      // The speed is loosened by 2% and the memory by 8 MB.
      {"just faster than the machine", cpuLine(0.5, -1000000, -1000, nv, "a,1") + cpuLine(1.015, 0, 0, nv, "b,1"), "b"},
      {"too fast", cpuLine(0.5, -1000000, -1000, nv, "a,1") + cpuLine(1.025, 0, 0, nv, "b,1"), "a"},
      {"8 MB more memory", cpuLine(0.5, -1000000, -1000, nv, "a,1") + cpuLine(0.5, 8, 0, nv, "b,1"), "b"},
      {"9 MB more memory", cpuLine(0.5, -1000000, -1000, nv, "a,1") + cpuLine(0.5, 9, 0, nv, "b,1"), "a"},
      {"more cores", cpuLine(0.5, -1000000, -1000, nv, "a,1") + cpuLine(0.5, 0, 1, nv, "b,1"), "a"},
      {"the other vendor", cpuLine(0.5, -1000000, -1000, nv, "a,1") + cpuLine(0.6, 0, 0, !nv, "b,1"), "a"},
      {"equal speed: more memory", cpuLine(0.5, -1000000, -1000, nv, "a,1") + cpuLine(0.5, -1000, 0, nv, "b,1"), "b"},
      {"equal speed and memory: more cores",
       cpuLine(0.5, -1000000, -1000, nv, "a,1") + cpuLine(0.5, -1000000, 0, nv, "b,1"), "b"},
      {"all equal: the first", cpuLine(0.5, 0, 0, nv, "a,1") + cpuLine(0.5, 0, 0, nv, "b,1"), "a"},
      {"a slower line later", cpuLine(0.5, 0, 0, nv, "a,1") + cpuLine(0.4, 0, 0, nv, "b,1"), "a"},
  };
  for (const Case& c : cases) {
    useTable(cpuHeader() + c.lines + restOfTable());
    Com_ApplyHardwarePresets(0, false);
    EXPECT_EQ(value("t_cpu"), c.winner) << c.what;
  }
  // No line fits: the machine as measured is named.
  useTable(cpuHeader() + cpuLine(2.0, 0, 0, nv, "a,1") + restOfTable());
  std::string text;
  EXPECT_EQ(ExpectComError([] { Com_ApplyHardwarePresets(0, false); }, &text), ERR_FATAL);
  char expected[256];
  std::snprintf(expected, sizeof(expected), "\x1f" "configure.csv: " "\x1e" "EXE_ERR_COULDNT_CONFIGURE" "\x1f" " %.0f GHz %i MB\n",
                hw_.configureGHz, hw_.systemMB);
  EXPECT_EQ(text, expected);
}

TEST_F(Presets, TheLargestFittingVideoMemoryLineAndTheFirstMatchingCardWin) {
  const int64_t vm = static_cast<int64_t>(hw_.videoMemory >> 20);
  const std::string cpu = cpuHeader() + cpuLine(0.5, -1000000, -1000, nvidia(), "a,1");
  useTable(cpu + "vidmem,t_vid\n" + std::to_string(vm + 1) + ",over\n0,zero\n" + std::to_string(vm) + ",exact\n" +
           "gpu,t_gpu\n\"no such card 9999\",x\n" + csvField(cardWord()) + ",y\n*,z\n");
  Com_ApplyHardwarePresets(0, false);
  EXPECT_EQ(value("t_vid"), vm > 0 ? "exact" : "zero");
  EXPECT_EQ(value("t_gpu"), "y");

  // Lines after the match are still checked.
  useTable(cpu + "vidmem,t_vid\n0,zero\ngpu,t_gpu\n*,y\nlater,one,two\n");
  std::string text;
  EXPECT_EQ(ExpectComError([] { Com_ApplyHardwarePresets(0, false); }, &text), ERR_FATAL);
  EXPECT_EQ(text, "\x1f" "configure.csv: extra dvar value column(s): value = two\n");
}

TEST_F(Presets, TheChoiceIsSavedByTheNextFrame) {
  useTable(cpuHeader("t_saved_new") + cpuLine(0.5, -1000000, -1000, nvidia(), "yes") + restOfTable());
  Dvar_ClearModifiedFlags(DVAR_SAVED);
  Com_ApplyHardwarePresets(0, false);
  EXPECT_TRUE(Dvar_GetModifiedFlags() & DVAR_SAVED);
  Com_WriteConfiguration();
  const std::string config = readFile(install_->path() / CONFIG_FOLDER / CONFIG_FILE);
  EXPECT_NE(config.find("\nseta t_saved_new \"yes\"\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nseta sys_configSum "), std::string::npos) << config;
}

TEST_F(Presets, ARestartQueuesTheGraphicsOptionsAndASoundRestartForLatchedValues) {
  Dvar_RegisterInt("t_latched", 0, 0, 10, DVAR_LATCHED);
  struct Case {
    const char* latchedValue;
    const char* queued;
  };
  const Case cases[] = {
      {"0", "exec options_graphics.cfg\n"},
      {"5", "snd_restart\nexec options_graphics.cfg\n"},
  };
  for (const Case& c : cases) {
    Cbuf_Init();
    useTable(cpuHeader("t_latched") + cpuLine(0.5, -1000000, -1000, nvidia(), c.latchedValue) + restOfTable());
    Com_ApplyHardwarePresets(0, true);
    char queued[256];
    Cbuf_GetText(0, queued, sizeof(queued));
    EXPECT_STREQ(queued, c.queued);
    Dvar_MakeLatchedValueCurrent(Dvar_FindVar("t_latched"));
  }
  // Without restart nothing is queued.
  Cbuf_Init();
  Com_ApplyHardwarePresets(0, false);
  EXPECT_EQ(Cbuf_GetTextSize(0), 0);
}

TEST_F(Presets, AMalformedTableIsFatalAndGivesItsResourcesBack) {
  const std::string nv = flag(nvidia());
  const std::string cpu = cpuHeader() + cpuLine(0.5, -1000000, -1000, nvidia(), "a,1");
  const std::string longName(32, 'n');
  std::string manyNames;
  for (int32_t i = 0; i < 65; ++i) manyNames += ",d" + std::to_string(i);
  struct Case {
    std::string table;
    std::string message;
  };
  const Case cases[] = {
      {"cpu mhz,sys mb,cpu cores,gpuIsNVIDIA,a\n", "\"cpu ghz\" should be the first column\n"},
      {"cpu ghz,sys kb,cpu cores,gpuIsNVIDIA,a\n", "\"sys mb\" should be the second column\n"},
      {"cpu ghz,sys mb,cores,gpuIsNVIDIA,a\n", "\"cpu cores\" should be the third column\n"},
      {"cpu ghz,sys mb,cpu cores\n", "\"gpuIsNVIDIA\" should be the fourth column\n"},
      {cpuHeader() + "-1,128,1," + nv + ",a,1\n", "cpu ghz -1 not allowed to be less than 0\n"},
      {cpuHeader() + "1,127,1," + nv + ",a,1\n", "sys mb 127 not allowed to be less than 128\n"},
      {cpuHeader() + "1,128,0," + nv + ",a,1\n", "cpu cores 0 not allowed to be less than 1\n"},
      {cpuHeader(longName) + "1,128,1,0,a\n", "dvar name \"" + longName + "\" longer than 31\n"},
      {cpuHeader("a" + manyNames) + "1,128,1,0,a\n", "more than 64 dvars\n"},
      {cpuHeader() + "1,128,1," + nv + ",a\n", "missing entry in dvar value column 2\n"},
      {cpuHeader() + "1,128,1," + nv + ",," + "1\n", "missing entry in dvar value column 1\n"},
      {cpuHeader() + "1,128,1," + nv + "," + std::string(32, 'v') + ",1\n",
       "entry '" + std::string(32, 'v') + "' in dvar value column 1 is longer than 31\n"},
      {cpuHeader() + "1,128,1," + nv + ",a,1,extra\n", "extra dvar value column(s): value = extra\n"},
      {cpuHeader() + "1,128,1," + nv + ",a,1,,,late\n", "extra dvar value column(s): value = late\n"},
      {cpuHeader() + "1,128,1," + nv + ",a", "unexpected end-of-file"},
      {cpuHeader() + "1,128", "unexpected end-of-file"},
      {cpu + "gpu,t_gpu\n*,x\n", "\"vidmem\" should be the first column\n"},
      {cpu, "\"vidmem\" should be the first column\n"},
      {cpu + "vidmem,t_vid\n-1,x\n", "vidmem -1 not allowed to be less than 0\n"},
      {cpu + "vidmem,t_vid\n0,x\ngpu,t_gpu\n" + std::string(1022, 'g') + ",x\n", "\"find\" string is too long\n"},
      {"cpu ghz,sys mb,cpu cores,gpuIsNVIDIA,a,,b\n", "empty dvar name before \"b\"\n"},
  };
  std::string card = "\x1f" "configure.csv: " "\x1e" "EXE_ERR_COULDNT_CONFIGURE" "\x1f" " \"";
  card += hw_.gpuDescription;
  card += "\"\n";
  const Case machineCases[] = {
      {cpu + "vidmem,t_vid\n" + std::to_string((hw_.videoMemory >> 20) + 1) + ",x\ngpu,t_gpu\n*,x\n", card},
      {cpu + "vidmem,t_vid\n0,x\n", card},
      {cpu + "vidmem,t_vid\n0,x\ngpu,t_gpu\n\"no such card 9999\",x\n", card},
  };
  const HunkMarks marks = Hunk_GetMarks();
  const auto expectFatal = [&](const Case& c, const std::string& expected) {
    useTable(c.table);
    std::string text;
    EXPECT_EQ(ExpectComError([] { Com_ApplyHardwarePresets(0, false); }, &text), ERR_FATAL) << c.table;
    EXPECT_EQ(text, expected) << c.table;
    EXPECT_EQ(Com_GetParseSessionDepth(), 0);
    EXPECT_EQ(Hunk_GetMarks().lowTemp, marks.lowTemp);
  };
  for (const Case& c : cases) expectFatal(c, "\x1f" "configure.csv: " + c.message);
  for (const Case& c : machineCases) expectFatal(c, c.message);
}

TEST_F(Presets, TheTableChangedOrTheMachineChangedAskBeforeApplying) {
  const std::string first = cpuHeader() + cpuLine(0.5, -1000000, -1000, nvidia(), "first,1") + restOfTable();
  const std::string second = cpuHeader() + cpuLine(0.5, -1000000, -1000, nvidia(), "second,1") + restOfTable();
  useTable(first);
  Com_ApplyHardwarePresets(0, false);
  attended();

  struct Case {
    const char* what;
    const std::string* table;
    int32_t mbDelta;         // the recorded memory against the machine's
    std::vector<int32_t> answers;
    size_t asked;
    const char* result;
    bool sumForgotten;  // a declined machine change forgets the table
  };
  const Case cases[] = {
      {"nothing changed", &first, 0, {}, 0, "set aside", false},
      {"the table changed, yes", &second, 0, {SHIM_IDYES}, 1, "second", false},
      {"the table changed, no", &first, 0, {SHIM_IDNO}, 1, "set aside", false},
      {"declined before: not asked again", &first, 0, {}, 0, "set aside", false},
      {"the machine changed, yes", &first, 100, {SHIM_IDYES}, 1, "first", false},
      {"the machine changed, no", &first, 100, {SHIM_IDNO}, 1, "set aside", true},
      // ...so the next start records the table without asking.
      {"after a declined change", &second, 0, {}, 0, "set aside", false},
  };
  for (const Case& c : cases) {
    useTable(*c.table);
    Dvar_SetInt(Dvar_FindVar("sys_sysMB"), hw_.systemMB + c.mbDelta);
    Dvar_SetStringByName("t_cpu", "set aside");
    ShimMsgBox_ClearHistory();
    for (int32_t answer : c.answers) ShimMsgBox_ScriptAnswer(answer);
    Com_ApplyRecommendedSettings();
    ShimMsgBox_ClearScript();
    EXPECT_EQ(ShimMsgBox_History().size(), c.asked) << c.what;
    EXPECT_EQ(value("t_cpu"), c.result) << c.what;
    EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), c.sumForgotten ? 0 : Com_PresetTableChecksum(c.table->c_str()))
        << c.what;
  }
}

// A zone brought content but no zone brought the table: the engine cannot
// choose its settings, which is fatal whichever way the table is asked for.
TEST_F(Presets, AMissingTableIsFatal) {
  unloadTable();
  ASSERT_TRUE(DB_AssetExists(ASSET_TYPE_RAWFILE, DB_GetDefaultAssetName(ASSET_TYPE_RAWFILE)));
  attended();
  struct Case {
    const char* what;
    void (*ask)();
  };
  const Case cases[] = {
      {"applying the presets", [] { Com_ApplyHardwarePresets(0, false); }},
      {"checking the table's checksum", [] { Com_CheckConfigureChecksum(); }},
      {"the first start's recommended settings",
       [] {
         Dvar_SetBool(Dvar_FindVar("com_recommendedSet"), false);
         Com_ApplyRecommendedSettings();
       }},
      {"a later start's recommended settings",
       [] {
         Dvar_SetBool(Dvar_FindVar("com_recommendedSet"), true);
         Com_ApplyRecommendedSettings();
       }},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(ExpectComError(c.ask, &text), ERR_FATAL) << c.what;
    EXPECT_EQ(text, "\x1f" "configure.csv not found") << c.what;
  }
  EXPECT_TRUE(ShimMsgBox_History().empty());
  EXPECT_EQ(Cbuf_GetTextSize(0), 0);
}

}  // namespace
