// The colour-table slots: the identity table kept as an empty slot, the
// blends the setters start (only when the shown table changes), the blend
// step, the view's block and the save's guard of the active slot.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_colorlut.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/post/r_clut.h"

namespace {

// The table that the setters store as a null slot; the tests pass it to show that it is not kept
// as a pointer.
const Clut* identity() { return R_IdentityClut(); }

// The state belongs to client 0 and outlives each test, while warm and cold are members that go
// with the fixture. SetUp therefore initialises the state again before a test can read slots left
// by the one before. The two tables are zero-filled and told apart by address.
class ColorLUTTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static, so the main thread is registered once per process however many
    // tests run.
    static const bool mainThread = [] {
      Sys_InitMainThread();  // the error path tells the threads apart
      return true;
    }();
    ASSERT_TRUE(mainThread);
    // The setters take a blend's start from this clock, so a blend of 300 ms started in a test
    // ends at 1300.
    setTime(1000);
    state = CG_GetColorLUTState(0);
    CG_InitColorLUTState(0, state);
  }
  static void setTime(int32_t t) { CG_GetClientGameState(0)->time = t; }
  ColorLUTState* state = nullptr;
  Clut warm{}, cold{};
};

TEST_F(ColorLUTTest, InitPointsTheBlendImageAtTheIdentityTexels) {
  EXPECT_EQ(state->blendImage.width, CG_COLOR_LUT_BLEND_SIZE);
  EXPECT_EQ(state->blendImage.depth, CG_COLOR_LUT_BLEND_SIZE);
  ASSERT_NE(state->blendImage.pixels, nullptr);
  EXPECT_EQ(std::memcmp(state->blendImage.pixels, R_IdentityClut()->table, R_CLUT_BYTES), 0);
  EXPECT_EQ(state->slots[0], nullptr);
  EXPECT_EQ(state->activeSlot, 0);
}

// The arguments are the client, the slot to show, the slot to fill, the table and the time in ms.
// Slot 1 becomes active although it is empty, and since both the old and the new shown slot are
// empty the 500 ms are ignored.
TEST_F(ColorLUTTest, TheIdentityTableIsStoredEmptyAndTwoEmptySlotsStartNoBlend) {
  CG_SetColorLUTSlot(0, 1, 1, identity(), 500);
  EXPECT_EQ(state->slots[1], nullptr);
  EXPECT_EQ(state->activeSlot, 1);
  EXPECT_EQ(state->blendEndTime, 0) << "empty to empty: no blend";
  CG_SetColorLUTSlot(0, 0, 0, identity(), 500);
  EXPECT_EQ(state->blendEndTime, 0);
}

// What counts is the table in the active slot before and after the call. From cold in slot 1,
// showing warm or the identity starts a blend; filling the hidden slot 0 or storing cold again
// does not.
TEST_F(ColorLUTTest, BlendsStartOnlyWhenTheShownTableChanges) {
  // Each case starts from: slot 0 warm, slot 1 cold, the override shown.
  const struct {
    const char* what;
    int32_t active, slot;
    bool useCold;
    int32_t ms;
    bool blends;
  } cases[] = {
      {"the base changes under the shown override", CG_COLOR_LUT_KEEP_ACTIVE, 0, true, 300, false},
      {"back to the base", 0, 0, false, 300, true},
      {"the override changes to the same table", 1, 1, true, 300, false},
      {"the override becomes the identity", 1, 1, false, 300, true},
  };
  for (const auto& c : cases) {
    CG_InitColorLUTState(0, state);
    state->slots[0] = &warm;
    state->slots[1] = &cold;
    state->activeSlot = 1;
    // The row's flag picks cold; without it slot 0 gets warm again and slot 1 gets the identity.
    const Clut* table = c.useCold ? &cold : (c.slot == 0 ? &warm : identity());
    CG_SetColorLUTSlot(0, c.active, c.slot, table, c.ms);
    // Init leaves the end time at 0, so a non-zero value means that this call started a blend.
    EXPECT_EQ(state->blendEndTime != 0, c.blends) << c.what;
    if (c.blends) {
      EXPECT_EQ(state->blendLastTime, 1000) << c.what;
      EXPECT_EQ(state->blendEndTime, 1300) << c.what;
      EXPECT_EQ(state->blendFraction, 0.0f) << c.what;
    }
  }
}

TEST_F(ColorLUTTest, ModeAWhileTheOverrideShowsChangesSlotZeroWithoutABlend) {
  // For the override a null name means the identity and still makes slot 1 active, whereas the
  // base setter below ignores a null name.
  CG_SetOverrideColorLUT(0, nullptr, 0);  // the identity override
  CG_UpdateColorLUTBlend(0, state, 1000);
  state->slots[0] = &warm;
  CG_SetBaseColorLUT(0, "no_such_table", 400);
  EXPECT_EQ(state->slots[0], nullptr) << "an unknown name is the identity";
  EXPECT_EQ(state->activeSlot, 1);
  EXPECT_EQ(state->blendLastTime, 1000);
  EXPECT_LE(state->blendEndTime, state->blendLastTime) << "no blend started";
  CG_SetBaseColorLUT(0, nullptr, 400);
  EXPECT_EQ(state->activeSlot, 1) << "a null name does nothing";
}

// A step's fraction is the time since the last step over the time left from there. For 400 ms from
// 1000: at 1100 it is 100 / 400, at 1200 it is 100 / 300, and at 1400 it is 200 / 200. From the
// end on, and for zero or negative times, it is 1.
TEST_F(ColorLUTTest, TheBlendStepCoversTheRemainingShare) {
  struct Case {
    const char* what;
    int32_t blendMs;
    std::vector<std::pair<int32_t, float>> steps;  // now, fraction
  } cases[] = {
      {"400 ms", 400, {{1100, 0.25f}, {1200, 1.0f / 3.0f}, {1400, 1.0f}, {1500, 1.0f}}},
      {"blend 0", 0, {{1000, 1.0f}, {1050, 1.0f}}},
      {"a negative time", -250, {{1010, 1.0f}}},
      {"a frame past the end", 100, {{1300, 1.0f}}},
  };
  for (const Case& c : cases) {
    CG_InitColorLUTState(0, state);
    CG_SetColorLUTSlot(0, 0, 0, &warm, c.blendMs);
    for (const auto& [now, fraction] : c.steps) {
      CG_UpdateColorLUTBlend(0, state, now);
      EXPECT_FLOAT_EQ(state->blendFraction, fraction) << c.what << " at " << now;
      // Each step moves the last time on, which is why the next fraction is a share of the
      // remainder and not of the whole blend.
      EXPECT_EQ(state->blendLastTime, now);
    }
  }
}

// Reset sets the last and the end time both to the clock, an empty interval, so the next step
// gives the full fraction instead of blending from the old table.
TEST_F(ColorLUTTest, ResetTakesTheLevelTableAtOnce) {
  state->slots[0] = &warm;
  CG_ResetColorLUT(0);
  EXPECT_EQ(state->slots[0], CG_GetMapColorLUT());
  EXPECT_EQ(state->blendLastTime, 1000);
  EXPECT_EQ(state->blendEndTime, 1000);
  CG_UpdateColorLUTBlend(0, state, 1050);
  EXPECT_EQ(state->blendFraction, 1.0f);
}

TEST_F(ColorLUTTest, TheViewCarriesTheActiveTableAndWhetherGradingIsInUse) {
  RefDef view{};
  CG_SetupColorLUTForView(0, &view, state);
  EXPECT_EQ(view.colorLut.lut, R_IdentityClut()) << "empty is the identity";
  EXPECT_EQ(view.colorLut.inUse, 0) << "identity, no blend";
  EXPECT_EQ(view.colorLut.blendImage, &state->blendImage);
  CG_SetColorLUTSlot(0, 0, 0, &warm, 200);
  // The blend runs from 1000 to 1200, so at 1100 the fraction is 100 / 200. The setter further
  // down starts at 1000 again, because it reads the client's clock and not the time passed to this
  // step.
  CG_UpdateColorLUTBlend(0, state, 1100);
  CG_SetupColorLUTForView(0, &view, state);
  EXPECT_EQ(view.colorLut.lut, &warm);
  EXPECT_FLOAT_EQ(view.colorLut.blendFraction, 0.5f);
  EXPECT_EQ(view.colorLut.inUse, 1);
  // Back to the identity: in use while the blend toward it runs.
  CG_SetColorLUTSlot(0, 0, 0, nullptr, 200);
  CG_SetupColorLUTForView(0, &view, state);
  EXPECT_EQ(view.colorLut.inUse, 1);
  // Both steps lie past the end at 1200; with an empty slot and no blend left, grading is no
  // longer in use.
  CG_UpdateColorLUTBlend(0, state, 1300);
  CG_UpdateColorLUTBlend(0, state, 1350);
  CG_SetupColorLUTForView(0, &view, state);
  EXPECT_EQ(view.colorLut.inUse, 0);
  CG_SetupColorLUTForView(0, &view, nullptr);
  EXPECT_EQ(view.colorLut.inUse, 0) << "no state: off";
}

// A colour-table archive as the save writes it: two names, the slot.
std::vector<uint8_t> archiveWith(const char* a, const char* b, int32_t active) {
  // Writes the fields in the order in which CG_ArchiveColorLUT reads them. The static buffer is
  // reused by each call, so the result is returned as a copy.
  static uint8_t buffer[4096];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  MemFile_WriteString(&out, a);
  MemFile_WriteString(&out, b);
  MemFile_WriteData(&out, sizeof(active), &active);
  // Closes the written data before its size is read below.
  MemFile_StartSegment(&out, -1);
  return std::vector<uint8_t>(buffer, buffer + out.size);
}

// The active slot is an index into two slots, so a saved 2 or -7 must raise an error. The error
// has to come before the slots are assigned, so that a failed load leaves the state as it was.
TEST_F(ColorLUTTest, ARestoredActiveSlotOtherThanZeroOrOneFailsTheLoad) {
  struct Case {
    int32_t active;
    bool loads;
  } cases[] = {{0, true}, {1, true}, {2, false}, {-7, false}};
  for (const Case& c : cases) {
    CG_InitColorLUTState(0, state);
    // A marker: after a failed load warm must still be here, after a good one it must be gone.
    state->slots[0] = &warm;
    std::vector<uint8_t> bytes = archiveWith("", "no_such_table", c.active);
    MemFile in{};
    MemFile_InitForReading(&in, bytes.size(), bytes.data(), false);
    bool loaded = true;
    try {
      // A bad slot raises an engine error that arrives here as an exception. The handler clears
      // the error state so that the next case does not start with a pending error.
      CG_ArchiveColorLUT(0, &in);
      MemFile_MoveToSegment(&in, -1);
    } catch (const ComErrorUnwind&) {
      Com_ResetErrorState();
      loaded = false;
    }
    // The throw skips the call that ends the reading, so the memory-file state is reset by hand
    // for every case.
    MemFile_Reset();
    EXPECT_EQ(loaded, c.loads) << c.active;
    if (c.loads) {
      EXPECT_EQ(state->activeSlot, c.active);
      EXPECT_EQ(state->slots[0], CG_GetMapColorLUT()) << "an empty name is the level's table";
      EXPECT_EQ(state->slots[1], nullptr);
    } else {
      EXPECT_EQ(state->slots[0], &warm) << "a failed load leaves the slots";
      EXPECT_EQ(state->activeSlot, 0);
    }
  }
}

// Switching on fills and shows slot 1; switching off only shows slot 0 again, which still holds
// the table from before.
TEST_F(ColorLUTTest, ThermalVisionSwitchesToTheOverrideAndBack) {
  state->slots[0] = &warm;
  CG_SetThermalColorLUT(0, true);
  EXPECT_EQ(state->activeSlot, 1);
  EXPECT_EQ(state->slots[1], nullptr) << "no zone holds clut_thermal here";
  CG_SetThermalColorLUT(0, false);
  EXPECT_EQ(state->activeSlot, 0);
  EXPECT_EQ(state->slots[0], &warm);
}

}  // namespace
