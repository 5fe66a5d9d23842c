// Hardware detection on this machine, the memory checks and their
// questions, the processor and adapter texts, and the hardware dvars that
// tell whether the machine changed since the presets were applied.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform_test_env.h"

namespace {

// Detects the machine once per test and keeps the result in hw_, which the tests use as the
// yardstick for stored or measured values. Message boxes are quiet, their answers come from a
// script, and TearDown returns to the unattended state that env_ set up.
class SysHardware : public ::testing::Test {
 protected:
  PlatformTestEnv env_;

  void SetUp() override {
    Sys_DetectHardware();
    Sys_GetHardwareInfo(&hw_);
    ShimMsgBox_ClearHistory();
    ShimMsgBox_ClearScript();
    ShimMsgBox_SetQuiet(true);
  }
  void TearDown() override {
    ShimMsgBox_ClearScript();
    ShimMsgBox_SetQuiet(false);
    Sys_ResetMessagesForTest();
    Sys_SetUnattended();
  }
  // Boxes are shown (and answered as scripted) from here on.
  static void attended() {
    // The messages are reset before they are loaded anew. TearDown performs the same reset and
    // then calls Sys_SetUnattended, so a test that wants questions has to call this itself.
    Sys_ResetMessagesForTest();
    ASSERT_TRUE(Sys_InitLocalizedMessages(nullptr));
  }
  // The presets were applied on this machine.
  void recordThisMachine(int32_t checksum) { Sys_SetConfiguredHardware(checksum); }

  HardwareInfo hw_{};
};

TEST_F(SysHardware, FactsOfThisMachine) {
  EXPECT_EQ(hw_.logicalCpus, Sys_GetCpuCount());
  EXPECT_GE(hw_.physicalCores, 1);
  const uint64_t bytes = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(hw_.systemMB, Sys_SystemMBFromBytes(bytes));
  EXPECT_GT(hw_.systemMB, 0);
  // Every x86-64 processor has SSE, names its vendor in 12 characters and
  // runs at some hundreds of megahertz at least.
  EXPECT_EQ(hw_.hasSSE, 1);
  EXPECT_EQ(std::strlen(hw_.cpuVendor), 12u) << hw_.cpuVendor;
  EXPECT_GT(std::strlen(hw_.cpuName), 0u);
  // The name must not start with a space, so any padding in front of it has to be trimmed.
  EXPECT_NE(hw_.cpuName[0], ' ');
  // The figure grows with the number of cores: on 8 physical cores it must be above 0.8.
  EXPECT_GT(hw_.configureGHz, 0.1 * hw_.physicalCores);
  // Without this folder the system offers no graphics card to look up, and the record must hold
  // the fallback text and no memory.
  if (!std::filesystem::exists("/sys/class/drm")) {
    EXPECT_STREQ(hw_.gpuDescription, "Unknown video card");
    EXPECT_EQ(hw_.videoMemory, 0u);
  }
  // The read-only dvars take the record's values.
  Sys_RegisterHardwareDvars();
  EXPECT_STREQ(Dvar_GetStringByName("sys_cpuName"), hw_.cpuName);
  EXPECT_TRUE(Dvar_GetBoolByName("sys_SSE"));
  EXPECT_EQ(Dvar_GetIntByName("sys_quitMigrateTime"), 15000);
}

// A part of a megabyte counts as a whole one, so 1 byte gives 1 and 8 GiB plus 1 MiB gives 8193.
// The result stops at 65536, which is 64 GiB, so 1 TiB reads the same.
TEST_F(SysHardware, MemoryIsRoundedUpToMegabytesAndCapped) {
  struct Case {
    uint64_t bytes;
    int32_t mb;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {8ull << 30, 8192},
      {(8ull << 30) + (1ull << 20), 8193},
      {64ull << 30, 65536},
      {(64ull << 30) + (1ull << 20), 65536},
      {1ull << 40, 65536},
  };
  for (const Case& c : cases) EXPECT_EQ(Sys_SystemMBFromBytes(c.bytes), c.mb) << c.bytes;
}

// Each case gives the total and the available memory, the scripted answers, the questions expected
// and whether the program ends. When both amounts are too low, the question about available memory
// comes first, and a no there ends the program before the second is asked. In the last case 5 GiB
// with 128 MiB available raises no question.
TEST_F(SysHardware, LowMemoryAsksAndANoEndsTheProgramQuietly) {
  const std::filesystem::path marker =
      std::filesystem::temp_directory_path() / ("q7_hw_marker_" + std::to_string(getpid()));
  struct Case {
    uint64_t total;
    uint64_t available;
    std::vector<int32_t> answers;
    std::vector<std::string> asked;  // body texts' keys, in order
    bool ends;
  };
  const uint64_t plenty = 16ull << 30;
  const uint64_t small = 4ull << 30;
  const Case cases[] = {
      {plenty, plenty, {}, {}, false},
      {small, plenty, {SHIM_IDYES}, {"WIN_MINSPEC_RAM_WARN"}, false},
      {small, plenty, {SHIM_IDNO}, {"WIN_MINSPEC_RAM_WARN"}, true},
      {plenty, 1ull << 20, {SHIM_IDYES}, {"WIN_LOW_MEMORY_BODY"}, false},
      {small, 1ull << 20, {SHIM_IDYES, SHIM_IDYES}, {"WIN_LOW_MEMORY_BODY", "WIN_MINSPEC_RAM_WARN"}, false},
      {small, 1ull << 20, {SHIM_IDNO}, {"WIN_LOW_MEMORY_BODY"}, true},
      {5ull << 30, 0x8000000, {}, {}, false},
  };
  for (const Case& c : cases) {
    attended();
    Sys_SetMarkerFilePath(marker.c_str());
    // The marker file is written afresh for each case, because a no must delete it on the way out
    // and a yes must leave it.
    ASSERT_TRUE(ShimProcess_WriteIdFile(marker.c_str(), 1));
    ShimMsgBox_ClearHistory();
    for (int32_t answer : c.answers) ShimMsgBox_ScriptAnswer(answer);
    bool ended = false;
    try {
      EXPECT_EQ(Sys_CheckMemory(c.total, c.available), Sys_SystemMBFromBytes(c.total));
    } catch (const ShimProcessExit& e) {
      ended = true;
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(ended, c.ends) << c.total << " " << c.available;
    EXPECT_EQ(std::filesystem::exists(marker), !c.ends);
    const std::vector<ShimMsgBoxRecord> shown = ShimMsgBox_History();
    ASSERT_EQ(shown.size(), c.asked.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].text, Sys_LocalizedMessage(c.asked[i].c_str()));
      EXPECT_EQ(shown[i].title, Sys_LocalizedMessage("WIN_LOW_MEMORY_TITLE"));
      // The low byte of the flags holds the buttons and the icon, so other flags in the higher
      // bits do not disturb the comparison.
      EXPECT_EQ(shown[i].flags & 0xFF, SHIM_MB_YESNO | SHIM_MB_ICONWARNING);
    }
    // Drops answers that were not used, so they cannot reply to a question of the next case.
    ShimMsgBox_ClearScript();
    std::filesystem::remove(marker);
  }
}

TEST_F(SysHardware, ProcessorTextsWithAndWithoutTheBrandLeaves) {
  // Packs the 12 letters of a vendor into three 32-bit words in memory order, without a
  // terminator.
  const auto words = [](const char* vendor) {
    std::vector<uint32_t> w(3);
    std::memcpy(w.data(), vendor, 12);
    return w;
  };
  char brand[48];
  std::memset(brand, ' ', sizeof(brand));
  // The text takes positions 5 to 21, with five spaces before it and zeros from 22 on. The
  // expected name has lost the spaces in front.
  std::memcpy(brand + 5, "Some CPU @ 3.0GHz", 17);
  std::memset(brand + 22, 0, sizeof(brand) - 22);
  char blank[48];
  std::memset(blank, ' ', sizeof(blank));
  struct Case {
    const char* vendor;
    uint32_t maxExtended;
    const char* brand;
    const char* name;
  };
  // The brand text is spread over the processor's extended leaves 0x80000002 to 0x80000004, so it
  // is used only if the highest leaf is at least the last of these. 0x80000003 is still too low
  // and falls back to a text chosen by the vendor. A brand of nothing but spaces gives an empty
  // name, not the fallback.
  const Case cases[] = {
      {"GenuineIntel", 0x80000001, brand, "Unknown Intel CPU"},
      {"AuthenticAMD", 0x80000000, brand, "Unknown AMD CPU"},
      {"HygonGenuine", 0x80000003, brand, "Unknown CPU"},
      {"GenuineIntel", 0x80000004, brand, "Some CPU @ 3.0GHz"},
      {"GenuineIntel", 0x80000008, blank, ""},
  };
  for (const Case& c : cases) {
    // 12 letters for the vendor and 48 for the name, each with room for the terminator.
    char vendor[13];
    char name[49];
    Sys_CpuVendorAndNameFromIds(words(c.vendor).data(), c.maxExtended, c.brand, vendor, name);
    EXPECT_STREQ(vendor, c.vendor);
    EXPECT_STREQ(name, c.name) << c.vendor << " " << std::hex << c.maxExtended;
  }
}

TEST_F(SysHardware, EveryAdapterIsDescribedAndTheFirstGivesTheVideoMemory) {
  // Zeroed, so the fields left unset for the second adapter are printed as a plain "0" without
  // "0x".
  SysVideoAdapter adapters[2] = {};
  std::strcpy(adapters[0].description, "NVIDIA GeForce GTX 680");
  adapters[0].vendorId = 0x10de;
  adapters[0].deviceId = 0x1180;
  adapters[0].subsystemId = 0x83f01043;
  adapters[0].revision = 0xa1;
  // In hexadecimal the low 32 bits are 0x80000000, which is what the expected text shows.
  adapters[0].dedicatedVideoMemory = 0x180000000ull;  // 6 GiB: the text keeps the low 32 bits
  adapters[0].dedicatedSystemMemory = 0x100000;
  std::strcpy(adapters[1].description, "Basic Render Driver");
  adapters[1].vendorId = 0x1414;
  adapters[1].deviceId = 0x8c;
  adapters[1].dedicatedVideoMemory = 0x10000000;

  char text[HARDWARE_GPU_DESCRIPTION_SIZE];
  uint64_t memory = 1;
  Sys_DescribeVideoAdapters(adapters, 2, sizeof(text), text, &memory);
  EXPECT_STREQ(text,
               "NVIDIA GeForce GTX 680 (0x10de, 0x1180, 0x83f01043, 0xa1, 0x80000000); "
               "Basic Render Driver (0x1414, 0x8c, 0, 0, 0x10000000)");
  // The sum keeps all 64 bits, unlike the text: 6 GiB of video memory plus 1 MiB of system memory.
  // The second adapter's memory is not added.
  EXPECT_EQ(memory, 0x180000000ull + 0x100000);

  // Cut to the room given, terminated.
  char small[16];
  // 16 bytes hold 15 characters and the terminator, so the cut falls right after the space behind
  // "GeForce".
  Sys_DescribeVideoAdapters(adapters, 2, sizeof(small), small, &memory);
  EXPECT_STREQ(small, "NVIDIA GeForce ");
  // A system that lists no adapter describes none.
  Sys_DescribeVideoAdapters(adapters, 0, sizeof(text), text, &memory);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(memory, 0u);
}

TEST_F(SysHardware, MeasuringTheSpeedPutsTheAffinityModeBack) {
  if (Sys_GetCpuCount() < 2) GTEST_SKIP() << "one processor: the affinity mode never changes";
  const int32_t before = Sys_GetAffinityMode();
  for (int32_t mode : {AFFINITY_NONE, AFFINITY_MINIMAL, AFFINITY_ALL}) {
    Sys_ApplyThreadAffinity(mode);
    // Measures into a copy, so hw_ keeps the first measurement for the comparison below.
    HardwareInfo record = hw_;
    Sys_MeasureConfigureGHz(&record);
    EXPECT_EQ(Sys_GetAffinityMode(), mode);
    // Two measurements are never quite equal, so 5 percent either way is accepted: for 20 that is
    // 19 to 21.
    EXPECT_NEAR(record.configureGHz, hw_.configureGHz, hw_.configureGHz * 0.05);
  }
  Sys_ApplyThreadAffinity(before);
}

// Each case first records this machine and then shifts one stored dvar, which looks the same as a
// machine that has changed. The limits are 10 percent for the speed and 32 MB for the memory, in
// both directions: 32 MB is still the same machine, 33 MB is not. Any other card name counts as a
// change.
TEST_F(SysHardware, TheHardwareChangedWhenSpeedMemoryOrCardMoved) {
  struct Case {
    const char* what;
    double ghzFactor;
    int32_t mbDelta;
    bool otherCard;
    bool changed;
  };
  const Case cases[] = {
      {"same machine", 1.0, 0, false, false},
      {"speed within 10%", 1.09, 0, false, false},
      {"speed within 10% below", 0.91, 0, false, false},
      {"faster", 1.11, 0, false, true},
      {"slower", 0.89, 0, false, true},
      {"32 MB more", 1.0, 32, false, false},
      {"32 MB less", 1.0, -32, false, false},
      {"33 MB more", 1.0, 33, false, true},
      {"33 MB less", 1.0, -33, false, true},
      {"another card", 1.0, 0, true, true},
  };
  attended();
  for (const Case& c : cases) {
    // This must come before the dvars are shifted, since it writes the real values over them. 77
    // is merely a checksum other than 0, so its survival shows that nothing was reset.
    recordThisMachine(77);
    Dvar_SetFloat(Dvar_FindVar("sys_configureGHz"), static_cast<float>(hw_.configureGHz * c.ghzFactor));
    Dvar_SetInt(Dvar_FindVar("sys_sysMB"), hw_.systemMB + c.mbDelta);
    if (c.otherCard) Dvar_SetString(Dvar_FindVar("sys_gpu"), "Another card");
    ShimMsgBox_ClearHistory();
    // An answer is scripted even where no question is expected. If one appears all the same, the
    // history check below reports it.
    ShimMsgBox_ScriptAnswer(SHIM_IDYES);
    EXPECT_EQ(Sys_HardwareChanged(), c.changed) << c.what;
    ShimMsgBox_ClearScript();
    const std::vector<ShimMsgBoxRecord> shown = ShimMsgBox_History();
    ASSERT_EQ(shown.size(), c.changed ? 1u : 0u) << c.what;
    // A change records the machine and forgets the table's checksum before
    // asking.
    EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), c.changed ? 0 : 77) << c.what;
    if (!c.changed) continue;
    EXPECT_EQ(shown[0].text, Sys_LocalizedMessage("WIN_COMPUTER_CHANGE_BODY"));
    EXPECT_EQ(shown[0].title, Sys_LocalizedMessage("WIN_COMPUTER_CHANGE_TITLE"));
    EXPECT_EQ(shown[0].flags & 0xFF, SHIM_MB_YESNO | SHIM_MB_ICONINFORMATION);
    EXPECT_EQ(Dvar_GetIntByName("sys_sysMB"), hw_.systemMB);
    EXPECT_STREQ(Dvar_GetStringByName("sys_gpu"), hw_.gpuDescription);
    // The first call stored the real values, so a second one finds no difference and has nothing
    // to ask.
    EXPECT_FALSE(Sys_HardwareChanged()) << "asked twice: " << c.what;
  }
  // The player's no is the answer; the machine is recorded all the same.
  recordThisMachine(77);
  Dvar_SetInt(Dvar_FindVar("sys_sysMB"), hw_.systemMB + 100);
  ShimMsgBox_ScriptAnswer(SHIM_IDNO);
  // A no makes the result false although the memory differs by 100 MB, so false alone does not
  // mean that the hardware is the same.
  EXPECT_FALSE(Sys_HardwareChanged());
  EXPECT_EQ(Dvar_GetIntByName("sys_sysMB"), hw_.systemMB);
  EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), 0);
}

// A recorded checksum of 0 means the presets were never applied, so a new table raises no
// question. With 5 recorded, 5 is silent and 6 asks, and only a yes returns true.
TEST_F(SysHardware, AnUpdatedTableIsOfferedOnceAndRecordedEitherWay) {
  struct Case {
    int32_t recorded;
    int32_t checksum;
    int32_t answer;  // 0: no question expected
    bool apply;
  };
  const Case cases[] = {
      {0, 5, 0, false},             // never applied: nothing to ask
      {5, 5, 0, false},             // unchanged
      {5, 6, SHIM_IDYES, true},
      {5, 6, SHIM_IDNO, false},
  };
  attended();
  for (const Case& c : cases) {
    recordThisMachine(c.recorded);
    ShimMsgBox_ClearHistory();
    if (c.answer) ShimMsgBox_ScriptAnswer(c.answer);
    EXPECT_EQ(Sys_CheckConfigureUpdated(c.checksum), c.apply);
    ShimMsgBox_ClearScript();
    const std::vector<ShimMsgBoxRecord> shown = ShimMsgBox_History();
    ASSERT_EQ(shown.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(shown[0].text, Sys_LocalizedMessage("WIN_CONFIGURE_UPDATED_BODY"));
      EXPECT_EQ(shown[0].title, Sys_LocalizedMessage("WIN_CONFIGURE_UPDATED_TITLE"));
      EXPECT_EQ(shown[0].flags & 0xFF, SHIM_MB_YESNO | SHIM_MB_ICONINFORMATION);
    }
    // The new checksum is stored in all four cases, also after a no and where nothing was asked,
    // which is why the repeated check below stays silent.
    EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), c.checksum);
    // Declined or not, the next start does not ask again.
    EXPECT_FALSE(Sys_CheckConfigureUpdated(c.checksum));
  }
}

// The missing library is reported by the start-up code, but the count must still be usable: one
// GPU, as if no others were linked. A null pointer for the count is refused with false.
TEST_F(SysHardware, WithoutTheVendorLibraryOneGpuWorksAlone) {
  EXPECT_EQ(AMD_InitADL(), -2);
  // Starts at 0, so the 1 expected below must come from the call.
  int32_t count = 0;
  EXPECT_FALSE(AMD_GetMultiGpuCount(0, nullptr));
  EXPECT_TRUE(AMD_GetMultiGpuCount(0, &count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(AMD_ShutdownADL(), 1);
}

}  // namespace
