// The small shared services, each from its cases: the falloff at its ends,
// colour bytes, spheres against planes, the memory levels, budget and
// estimates, the clear colour by "r_clear" and by the blended fog, the name
// hash, and the settings slots through a memory file (including damaged
// active indexes, which must restore nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_2d.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_services.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// Sixty-four bits wide, because sizes such as 8192 * MIB do not fit in 32.
constexpr uint64_t MIB = 1ull << 20;

// The falloff reaches zero at sqrt(r * r - 1), a little inside the radius: about 3.873 for a
// radius of 4. Radii of 0.5 and 1 count as 1.01, which puts their zero near 0.142.
TEST(RendererServices, InverseSquareFalloffAtItsEnds) {
  for (float r : {0.5f, 1.0f, 1.01f, 4.0f, 100.0f}) {
    SCOPED_TRACE(r);
    EXPECT_FLOAT_EQ(R_InverseSquareFalloff(0.0f, r), 1.0f);
    const float rr = r > 1.01f ? r : 1.01f;
    const float zeroAt = std::sqrt(rr * rr - 1.0f);
    // Near and not equal, since zeroAt is itself rounded. Well past it, in the next check, the
    // result must be exactly zero and not negative.
    EXPECT_NEAR(R_InverseSquareFalloff(zeroAt, r), 0.0f, 1e-5f);
    EXPECT_EQ(R_InverseSquareFalloff(zeroAt * 1.5f + 1.0f, r), 0.0f);
    const float mid = R_InverseSquareFalloff(zeroAt * 0.5f, r);
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 1.0f);
  }
  // A radius of 1 counts as 1.01.
  EXPECT_EQ(R_InverseSquareFalloff(0.3f, 1.0f), R_InverseSquareFalloff(0.3f, 1.01f));
}

TEST(RendererServices, ColoursBecomeRoundedAndLimitedBytes) {
  struct Case {
    float color[4];
    uint8_t bytes[4];
  } cases[] = {
      {{1.0f, 0.5f, 0.0f, -1.0f}, {255, 128, 0, 0}},
      {{2.0f, 0.001f, 0.998f, 0.5f}, {255, 0, 254, 128}},
      {{0.2f, 0.4f, 0.6f, 0.8f}, {51, 102, 153, 204}},
  };
  for (const Case& c : cases) {
    uint8_t out[4] = {};
    R_ColorToRgba8(c.color, out);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.bytes[i]) << i;
  }
  // A null colour stands for opaque white. The bytes start at zero, so every 255 was written by
  // the call.
  uint8_t white[4] = {};
  R_ColorToRgba8(nullptr, white);
  for (uint8_t b : white) EXPECT_EQ(b, 255);
}

TEST(RendererServices, ASphereIsOutsideOnlyWhenWhollyBeyondAPlane) {
  // x >= 0 and y <= 10.
  const RCullPlane planes[2] = {{{1, 0, 0}, 0}, {{0, -1, 0}, 10}};
  // A sphere is outside when its signed distance to a plane is below minus its radius. At x = -2
  // that is -2 < -1, outside; at x = -1 it is equal, so not. The centre at y = 12 is 2 beyond the
  // second plane, which counts only when two planes are passed, and with no planes nothing is
  // outside.
  struct Case {
    float centre[3];
    float radius;
    uint32_t count;
    bool outside;
  } cases[] = {
      {{5, 5, 0}, 1, 2, false},   {{-2, 5, 0}, 1, 2, true},  {{-1, 5, 0}, 1, 2, false},  // tangent
      {{-0.5f, 5, 0}, 1, 2, false}, {{5, 12, 0}, 1, 2, true}, {{5, 12, 0}, 1, 1, false},
      {{-50, 50, 0}, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.centre[0]) + "," + std::to_string(c.centre[1]) + " n=" + std::to_string(c.count));
    EXPECT_EQ(R_SphereOutsidePlanes(c.centre, c.radius, planes, c.count), c.outside);
  }
}

TEST(RendererServices, VideoMemoryLevelsBudgetsAndEstimates) {
  // The limits of 2300, 1800 and 1300 MiB belong to the better level, so each is tried at its
  // value and one MiB below.
  struct Level {
    uint64_t bytes;
    uint32_t picmip;
  } levels[] = {{2300 * MIB, 0}, {2299 * MIB, 1}, {1800 * MIB, 1}, {1799 * MIB, 2},
                {1300 * MIB, 2}, {1299 * MIB, 3}, {512 * MIB, 3},  {0, 3},  {8192 * MIB, 0}};
  for (const Level& l : levels) EXPECT_EQ(R_GetPicmipForVideoMemory(l.bytes), l.picmip) << l.bytes / MIB;

  // The level in the second argument sets a floor under the budget: at level 0, 1024 MiB is raised
  // to 2400 while 3072 stays, and at level 2 even no memory gives 1400. At level 3, 1024 MiB comes
  // back as it went in.
  EXPECT_EQ(R_ChooseTextureMemoryBudget(1024 * MIB, 0), 2400 * MIB);
  EXPECT_EQ(R_ChooseTextureMemoryBudget(3072 * MIB, 0), 3072 * MIB);
  EXPECT_EQ(R_ChooseTextureMemoryBudget(1024 * MIB, 3), 1024 * MIB);
  EXPECT_EQ(R_ChooseTextureMemoryBudget(0, 2), 1400 * MIB);

  // With manual set, the three levels count and the video memory does not. Without it the memory
  // picks one level for all: 2300 MiB gives level 0 and so 755, whatever levels are passed. Taking
  // colour alone from 0 to 3 saves 408 (755 to 347), most of the 584 that all three save.
  struct Estimate {
    bool manual;
    uint64_t video;
    uint32_t color, normal, specular;
    uint32_t mib;
  } estimates[] = {
      {true, 0, 0, 0, 0, 755},          {true, 0, 3, 3, 3, 171},          {true, 0, 0, 3, 3, 580},
      {true, 8192 * MIB, 3, 0, 0, 347}, {false, 2300 * MIB, 3, 3, 3, 755}, {false, 1400 * MIB, 0, 0, 0, 321},
      {false, 512 * MIB, 0, 0, 0, 171},
  };
  for (const Estimate& e : estimates) {
    SCOPED_TRACE(std::to_string(e.color) + std::to_string(e.normal) + std::to_string(e.specular));
    EXPECT_EQ(R_EstimateTextureMemoryMB(e.video, e.manual, e.color, e.normal, e.specular), e.mib);
  }
}

TEST(RendererServices, TheNameHashFoldsCase) {
  EXPECT_EQ(R_HashString(""), 0u);
  EXPECT_EQ(R_HashString("a"), 0x61u);
  EXPECT_EQ(R_HashString("A"), 0x61u);
  EXPECT_EQ(R_HashString("colorMap"), R_HashString("COLORMAP"));
  // Each step multiplies the hash by 33 and then xors in the next byte: 0x61 * 33 is 0xC81, and
  // with 0x62 that makes 0xCE3.
  EXPECT_EQ(R_HashString("ab"), (0x62u ^ (0x61u * 33u)));
  // Bytes above 127 count as negative.
  EXPECT_EQ(R_HashString("\xE9"), 0xFFFFFFE9u);
}

TEST(RendererServices, StateBytesMapToThreeOrOne) {
  // The second value has every bit except 0x08 and the first has that bit, so it alone decides
  // between 3 and 1.
  const uint8_t withBit = 0x0F, without = 0xF7;
  EXPECT_EQ(R_StateByteMode(withBit), 3u);
  EXPECT_EQ(R_StateByteMode(without), 1u);
  EXPECT_EQ(R_StateByteModeOf(&withBit), 3u);
  EXPECT_EQ(R_StateByteModeOf(&without), 1u);
}

TEST(RendererServices, PagesComeFromTheCoreAllocator) {
  auto* pages = static_cast<uint8_t*>(R_AllocPages(1 << 16));
  ASSERT_NE(pages, nullptr);
  // The first and last bytes are written to show that the whole 64 KiB can be used.
  pages[0] = 1;
  pages[(1 << 16) - 1] = 2;
  R_FreePages(pages);
}

// ---- the clear colour ----

class ClearColor : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the virtual clock the milliseconds move only when a test advances them, which the blink
    // cases need to choose their phase.
    ShimClock_InstallVirtual(0);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    Dvar_RegisterBool("sys_smp_allowed", false, 0);
    R_RegisterDvars();
    R_ResetFogSlots(0);
  }
  // Hooks and fog slots are renderer state that outlives the test, so both are put back before the
  // dvars and the clock go.
  void TearDown() override {
    R_SetClearColorHooks(nullptr);
    R_ResetFogSlots(0);
    Dvar_Shutdown();
    ShimClock_UninstallVirtual();
  }
  // The blended fog record with one colour group (blue, green, red, alpha
  // bytes) in each mode.
  static void blendedFog(bool atmospheric, float simpleStrength, float ev) {
    // The record is an array of floats, but some entries hold four packed bytes. These are copied
    // in raw, because assigning them as numbers would change the bits. The atmospheric colour
    // {255, 51, 0, 255} reads back as blue 1, green 51 / 255 = 0.2 and red 0.
    GfxFogBlock fog{};
    const uint8_t mode[4] = {uint8_t(atmospheric ? 1 : 0), 0, 0, 0};
    std::memcpy(&fog.values[15], mode, 4);
    const uint8_t simple[4] = {0, 0, 255, 255};    // red
    const uint8_t atmos[4] = {255, 51, 0, 255};   // blue with some green
    std::memcpy(&fog.values[31], simple, 4);
    std::memcpy(&fog.values[37], atmos, 4);
    fog.values[32] = simpleStrength;
    fog.values[34] = ev;
    // Both exposures get the same value, so a case need not care which one its mode reads.
    fog.values[35] = ev;
    R_SetFogSlot(0, &fog, R_FOG_SLOT_BLENDED);
  }
};

// The two colours differ in red, 0.2 and 1, so the red channel tells which one was chosen. The
// blinking modes swap them every 512 ms, "steady" stays on the first, and "fog color" blinks here
// too, as there is no fog to take a colour from.
TEST_F(ClearColor, ByTheClearSettingWithoutAFarPlane) {
  Dvar_SetFromStringByName("r_clearColor", "0.2 0.4 0.6 1");
  Dvar_SetFromStringByName("r_clearColor2", "1 1 1 1");
  struct Case {
    const char* clear;
    int32_t developer;
    bool secondPhase;  // bit 9 of the millisecond clock set
    bool cleared;
    float red;
  } cases[] = {
      {"never", 1, false, false, 0.0f},          {"dev-only blink", 0, true, false, 0.0f},
      {"dev-only blink", 1, false, true, 0.2f},  {"dev-only blink", 1, true, true, 1.0f},
      {"blink", 0, false, true, 0.2f},           {"blink", 0, true, true, 1.0f},
      {"steady", 0, true, true, 0.2f},           {"fog color", 0, false, true, 0.2f},
      {"fog color", 0, true, true, 1.0f},
  };
  // The clock only goes forward, so each case steps it by 16 ms until the wanted phase comes
  // round, which takes at most 32 steps.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clear) + " dev " + std::to_string(c.developer) + (c.secondPhase ? " 2nd" : " 1st"));
    Dvar_SetFromStringByName("r_clear", c.clear);
    Dvar_SetIntByName("developer", c.developer);
    while (((Sys_Milliseconds() & 512) != 0) != c.secondPhase) ShimClock_AdvanceMs(16);
    // Filled with 9 so that the zeros expected when nothing is cleared must have been written by
    // the call.
    float out[4] = {9, 9, 9, 9};
    EXPECT_EQ(R_GetClearColor(out, 0), c.cleared);
    EXPECT_NEAR(out[0], c.red, 0.002f);
    EXPECT_EQ(out[3], c.cleared ? 1.0f : 0.0f);
    if (!c.cleared) {
      for (float v : out) EXPECT_EQ(v, 0.0f);
    }
  }
}

TEST_F(ClearColor, TheBlendedFogColourWhileThereIsAFarPlane) {
  // With "never" the setting itself gives no colour, so a true result can only come from the fog.
  Dvar_SetFromStringByName("r_clear", "never");
  Dvar_SetFloatByName("r_zfar", 5000.0f);
  float out[4] = {};
  // Atmospheric fog, no exposure (-8): its colour as stored.
  blendedFog(true, 0.0f, -8.0f);
  EXPECT_TRUE(R_GetClearColor(out, 0));
  EXPECT_NEAR(out[0], 0.0f, 1e-6f);
  EXPECT_NEAR(out[1], 0.2f, 1e-3f);
  EXPECT_NEAR(out[2], 1.0f, 1e-6f);
  EXPECT_EQ(out[3], 1.0f);
  // Simple fog with a strength, scaled by its exposure and the client's.
  const RClearColorHooks hooks{[](int32_t) { return 0.5f; }};
  R_SetClearColorHooks(&hooks);
  blendedFog(false, 0.7f, 3.84f);
  EXPECT_TRUE(R_GetClearColor(out, 0));
  EXPECT_NEAR(out[0], 1.0f, 1e-4f);  // 2^(3.84 - 2.84) x 0.5
  EXPECT_NEAR(out[2], 0.0f, 1e-6f);
  // Simple fog without strength: the clear setting decides.
  blendedFog(false, 0.0f, 0.0f);
  EXPECT_FALSE(R_GetClearColor(out, 0));
  // "fog color" without a far plane: the atmospheric colour while the
  // simple fog has a strength, even in simple mode.
  Dvar_SetFloatByName("r_zfar", 0.0f);
  Dvar_SetFromStringByName("r_clear", "fog color");
  blendedFog(false, 0.7f, -8.0f);
  EXPECT_TRUE(R_GetClearColor(out, 0));
  // Blue and no red: the atmospheric colour was taken although the record's mode byte says simple.
  EXPECT_NEAR(out[2], 1.0f, 1e-6f);
  EXPECT_NEAR(out[0], 0.0f, 1e-6f);
}

// ---- the settings slots ----

class SettingsSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    R_ResetFogSlots(0);
  }
  void TearDown() override { R_ResetFogSlots(0); }
  // The same archive function saves and loads, and the way the memory file was opened decides
  // which. The closing call comes before the size is read.
  static std::vector<uint8_t> save() {
    std::vector<uint8_t> buffer(8192);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    R_ArchiveSettingsSlots(&f);
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  }
  // The saved form of eight records and an index as they lie in memory.
  static std::vector<uint8_t> image(const GfxFogSlots& slots, int32_t active) {
    // Writes the records and then the four-byte index by hand, so that an index the renderer's own
    // slots do not hold can be put in a save.
    std::vector<uint8_t> buffer(8192);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    MemFile_WriteData(&f, int32_t(sizeof(slots.slots)), slots.slots);
    MemFile_WriteData(&f, 4, &active);
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  }
  // Returns the error text, or an empty string when the load succeeds. The bytes come by value, so
  // a caller's saved image stays as it was.
  static std::string load(std::vector<uint8_t> bytes) {
    std::string error;
    try {
      MemFile f;
      MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
      R_ArchiveSettingsSlots(&f);
      MemFile_MoveToSegment(&f, -1);
    } catch (const ComErrorUnwind&) {
      // The text is taken before the error state is reset. The reset of the memory file further
      // down runs on both paths, so a failed load does not affect the next one.
      error = Com_GetErrorText();
      Com_ResetErrorState();
    }
    MemFile_Reset();
    return error;
  }
};

TEST_F(SettingsSlots, TheRecordsAndTheActiveIndexComeBackAsSaved) {
  GfxFogBlock fog{};
  // Every value is different and exact in binary, so the byte comparison below would show one that
  // was moved or rounded.
  for (int32_t i = 0; i < 39; ++i) fog.values[i] = float(i) + 0.25f;
  R_SetFogSlot(0, &fog, 3);
  R_GetFogSlotsForSave(0)->activeSlots = 5;
  const std::vector<uint8_t> saved = save();
  // A copy and not the pointer, since the reset on the next line changes the slots that the
  // pointer leads to.
  const GfxFogSlots before = *R_GetFogSlotsForSave(0);
  R_ResetFogSlots(0);
  EXPECT_EQ(load(saved), "");
  EXPECT_EQ(std::memcmp(R_GetFogSlotsForSave(0), &before, sizeof(before)), 0);
  EXPECT_EQ(R_GetFogSlotsForSave(0)->activeSlots, 5u);
}

TEST_F(SettingsSlots, AnActiveIndexOutsideTheEightRecordsFailsTheLoadAndRestoresNothing) {
  GfxFogSlots other{};
  // Every record is marked, so if a refused load had restored even one of them the comparison with
  // the earlier state would fail.
  for (GfxFogBlock& b : other.slots) b.values[0] = 42.0f;
  // One past the last record, a negative index and one far outside.
  for (int32_t active : {8, -1, 1000}) {
    SCOPED_TRACE(active);
    const GfxFogSlots before = *R_GetFogSlotsForSave(0);
    EXPECT_EQ(load(image(other, active)), "Trying to read corrupted file");
    EXPECT_EQ(std::memcmp(R_GetFogSlotsForSave(0), &before, sizeof(before)), 0);
  }
  // The same records load with the first and last valid index, which shows that the refusals above
  // were due to the index alone.
  for (int32_t active : {0, 7}) {
    EXPECT_EQ(load(image(other, active)), "");
    EXPECT_EQ(R_GetFogSlotsForSave(0)->activeSlots, uint32_t(active));
    EXPECT_EQ(R_GetFogSlotsForSave(0)->slots[7].values[0], 42.0f);
  }
}

}  // namespace
