// The render backend's services to the front end and the HUD: what they
// keep is what their callers read back (HUD effect lists copied to a view,
// the identity colour table and its copy, light sets, marked cells, the
// stage words of the frame being built), and the depth-of-field test
// follows its rules one by one. The calls are recorded with their
// arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/r_backend.h"
#include "renderer/r_backend_standin.h"
#include "renderer/r_public.h"

namespace {

// The services and the recorder keep their state outside the fixture, so it is reset on both sides
// of a test and no test depends on the one before. The recorder is emptied before it is enabled,
// so the names read back belong to the test body.
class BackendServices : public ::testing::Test {
 protected:
  void SetUp() override {
    R_StandInForgetBackendServices();
    R_StandInBackendRecorder().clear();
    R_StandInBackendRecorder().enable(true);
  }
  void TearDown() override {
    R_StandInBackendRecorder().enable(false);
    R_StandInBackendRecorder().clear();
    R_StandInForgetBackendServices();
  }
};

TEST_F(BackendServices, HudEffectsGoToTheViewAndABeginEmptiesThem) {
  // One element more than a list holds, so the refused effect has an address of its own.
  int effects[R_HUD_FX_PER_LIST + 1];
  R_BeginHudFxFrame();
  for (int i = 0; i < R_HUD_FX_PER_LIST; ++i) EXPECT_TRUE(R_AddHudFx(2, &effects[i]));
  EXPECT_FALSE(R_AddHudFx(2, &effects[R_HUD_FX_PER_LIST])) << "a full list refuses";
  EXPECT_TRUE(R_AddHudFx(5, &effects[0]));
  // Valid list numbers run from 0 to R_HUD_FX_LISTS - 1; one past the end and -1 must both be
  // refused.
  EXPECT_FALSE(R_AddHudFx(R_HUD_FX_LISTS, &effects[0]));
  EXPECT_FALSE(R_AddHudFx(-1, &effects[0]));
  GfxHudFxLists view{};
  R_AddHudFxToView(&view);
  EXPECT_EQ(view.counts[2], R_HUD_FX_PER_LIST);
  EXPECT_EQ(view.counts[5], 1);
  EXPECT_EQ(view.counts[0], 0);
  EXPECT_EQ(view.effects[2][R_HUD_FX_PER_LIST - 1], &effects[R_HUD_FX_PER_LIST - 1]);
  R_BeginHudFxFrame();
  // The view still carries the counts of the first copy, so the zeros below show that copying
  // empty lists overwrites them.
  R_AddHudFxToView(&view);
  for (int32_t count : view.counts) EXPECT_EQ(count, 0);
  const std::vector<std::string> names = R_StandInBackendRecorder().names();
  // The R_AddHudFx calls are absent, although many were made: the record holds the begins and the
  // copies to the view.
  EXPECT_EQ(names, (std::vector<std::string>{"R_BeginHudFxFrame", "R_AddHudFxToView", "R_BeginHudFxFrame",
                                             "R_AddHudFxToView"}));
}

TEST_F(BackendServices, LightSetsComeFromTheTableAndTheFramesOwnAreEmpty) {
  const GfxLightSetRecord table[] = {{{1, 0, 0, 0}, 1, 0}, {{4, 7, 9, 0}, 3, 0}};
  R_SetLightSetTable(table, 2);
  struct Case {
    uint32_t value;
    uint8_t count;
    uint16_t first;
  } cases[] = {{0, 1, 1}, {1, 3, 4}, {2, 0, 0}, {0x8000, 0, 0}, {0x8001, 0, 0}};
  // Values 0 and 1 pick table entries, giving 1 light starting with 1 and 3 lights starting with
  // 4. Value 2 is past the two entries and, like 0x8000 and 0x8001, resolves to an empty set.
  for (const Case& c : cases) {
    // Prefilled with values no case expects, so a lookup that leaves the record untouched fails.
    GfxLightSetRecord out{{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0xFF, 0xFF};
    R_ResolveLightSet(&out, c.value, nullptr);
    EXPECT_EQ(out.count, c.count) << c.value;
    EXPECT_EQ(out.lights[0], c.first) << c.value;
  }
}

TEST_F(BackendServices, MarkedCellsRunOnceInTheirOrderUntilMarkedAgain) {
  // Static so that the lambdas below can use it without a capture. It therefore outlives the test
  // body and is emptied first.
  static std::vector<int32_t> seen;
  seen.clear();
  R_ClearCellMarks();
  // Marked out of order on purpose: the cells must come back in ascending order, not in the order
  // of marking.
  for (int32_t cell : {40, 3, 31, 0, 33}) R_MarkCell(cell);
  R_ProcessMarkedCells([](int32_t cell) { seen.push_back(cell); });
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 3, 31, 33, 40}));
  seen.clear();
  R_ProcessMarkedCells([](int32_t cell) { seen.push_back(cell); });
  EXPECT_TRUE(seen.empty()) << "the mark flag was cleared";
  R_MarkCell(5);
  R_ClearCellMarks();
  R_ProcessMarkedCells([](int32_t cell) { seen.push_back(cell); });
  EXPECT_TRUE(seen.empty());
}

TEST_F(BackendServices, DepthOfFieldIsNeededByEachOfItsRules) {
  // Each case changes this all-zero setting just enough to test one rule. The limits themselves
  // don't count: 0.01 for the focus amount and 1 for the view model give false, while 0.02 and 1.5
  // give true. A far end of 5 needs some far blur as well.
  const GfxDepthOfField none{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    void (*change)(GfxDepthOfField*);
    bool needed;
  } cases[] = {
      {"nothing", [](GfxDepthOfField*) {}, false},
      {"focus amount 0.02", [](GfxDepthOfField* d) { d->focusAmount = 0.02f; }, true},
      {"focus amount 0.01", [](GfxDepthOfField* d) { d->focusAmount = 0.01f; }, false},
      {"view model over 1", [](GfxDepthOfField* d) { d->viewModelEnd = 1.5f; }, true},
      {"view model 1", [](GfxDepthOfField* d) { d->viewModelEnd = 1.0f; }, false},
      {"near over 1", [](GfxDepthOfField* d) { d->nearStart = 2, d->nearEnd = 3.5f; }, true},
      {"far over 1 without blur", [](GfxDepthOfField* d) { d->farEnd = 5; }, false},
      {"far over 1 with blur", [](GfxDepthOfField* d) { d->farEnd = 5, d->farBlur = 0.5f; }, true},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps one change from leaking into the next.
    GfxDepthOfField d = none;
    c.change(&d);
    EXPECT_EQ(R_DofNeeded(&d), c.needed) << c.name;
  }
  EXPECT_FALSE(R_DofNeeded(nullptr));
}

TEST_F(BackendServices, StageWordsMarkTheFrameBeingBuilt) {
  R_MarkStage2Done();  // outside a frame: nothing to mark
  R_BeginFrame();
  GfxBackEndData* frame = R_GetFrameData();
  ASSERT_NE(frame, nullptr);
  // Also shows that the mark made before R_BeginFrame was not carried into this record.
  for (const auto& word : frame->stageDone) EXPECT_EQ(word.load(), 0u) << "a new record starts clear";
  // Stage 2 is left out, so its word staying 0 between two set neighbours shows that each call
  // marks its own index.
  R_MarkStage1Done();
  R_MarkStage3Done();
  R_MarkShadowSetupDone();
  EXPECT_EQ(frame->stageDone[1].load(), 1u);
  EXPECT_EQ(frame->stageDone[2].load(), 0u);
  EXPECT_EQ(frame->stageDone[3].load(), 1u);
  EXPECT_EQ(frame->shadowSetupDone.load(), 1u);
  R_EndFrame();
  // The record is handed out between R_BeginFrame and R_EndFrame, so the words are read before the
  // frame ends.
  EXPECT_EQ(R_GetFrameData(), nullptr);
}

}  // namespace
