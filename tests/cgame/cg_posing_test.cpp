// Render flags of an entity's model and the renderer's visibility marks.
#include "cgame/cg_posing.h"

#include <gtest/gtest.h>

#include "anim/dobj.h"
#include "cgame/cg_public.h"
#include "bgame/bg_entity_state.h"
#include "cgame/cg_snapshot.h"

namespace {

class Posing : public ::testing::Test {
 protected:
  void SetUp() override { CG_ClearEntities(); }
  void TearDown() override {
    CG_SetRenderWeaponScope(false);
    CG_SetHudModelPass(0, false, 0);
    CG_ClearEntities();
  }
};

TEST_F(Posing, RenderFlagsAreBuiltFromZero) {
  struct Case {
    const char* name;
    uint32_t entityFlags;
    uint8_t variant;
    bool scoped;
    uint32_t clientFlags;
    uint32_t stateFlags;
    uint32_t expected;
  };
  const Case cases[] = {
      {"bits 6-11 kept, others dropped", 0xFFFu, 0, false, 0, 0, 0xFC0u},
      {"variant 3", EF_LIGHTING_VARIANT, 3, false, 0, 0, 8u},
      {"variant 9 with bit 28", EF_LIGHTING_VARIANT | EF_LIGHTING_VARIANT_EXTRA, 9, false, 0, 0,
       (20u & 14u) | 16u | 0x4000u},
      {"variant under the weapon scope", EF_LIGHTING_VARIANT | EF_LIGHTING_VARIANT_EXTRA, 3, true, 0, 0, 0u},
      {"a variant without bit 27", 0, 3, false, 0, 0, 0u},
      {"view-linked", 0, 0, false, CG_ENT_VIEW_LINKED_TAG, 0, 0x1001u},
      {"bit 17", EF_RENDER_BIT17, 0, false, 0, 0, 0x8000u},
      {"bit 18 of the current state", 0, 0, false, 0, EF_RENDER_BIT18, 0x1001u},
  };
  for (const Case& c : cases) {
    ClientEntity* cent = CG_GetEntity(12);
    cent->flags = c.clientFlags;
    cent->currentState.eFlags = c.stateFlags;
    CG_SetRenderWeaponScope(c.scoped);
    EXPECT_EQ(CG_GetRenderFlagsForEntity(12, nullptr, c.entityFlags, c.variant), c.expected) << c.name;
  }
}

// During the HUD's model pass (its flag set and a model count above 0) a
// model's detection bits give one flag, the detected bit first.
TEST_F(Posing, TheHudsModelPassMarksAModelByItsDetectionBits) {
  struct Case {
    const char* name;
    uint8_t modelFlags;
    bool pass;
    int32_t count;
    uint32_t expected;
  };
  const Case cases[] = {
      {"detected", DOBJ_FLAG_DETECTED, true, 1, CG_RF_MODEL_DETECTED},
      {"enhanceable", DOBJ_FLAG_ENHANCEABLE, true, 1, CG_RF_MODEL_ENHANCEABLE},
      {"detectable", DOBJ_FLAG_DETECTABLE, true, 1, CG_RF_MODEL_DETECTABLE},
      {"all three: detected wins", DOBJ_DETECTION_FLAGS, true, 3, CG_RF_MODEL_DETECTED},
      {"enhanceable over detectable", DOBJ_FLAG_ENHANCEABLE | DOBJ_FLAG_DETECTABLE, true, 1,
       CG_RF_MODEL_ENHANCEABLE},
      {"bit 5 and the low bits are no detection bits", 0x2F, true, 1, 0},
      {"no detection bits", 0, true, 1, 0},
      {"the pass draws no model", DOBJ_FLAG_DETECTED, true, 0, 0},
      {"a negative count", DOBJ_FLAG_DETECTED, true, -4, 0},
      {"no pass", DOBJ_FLAG_DETECTED, false, 2, 0},
  };
  for (const Case& c : cases) {
    DObj obj{};
    obj.flags = c.modelFlags;
    CG_SetHudModelPass(0, c.pass, c.count);
    EXPECT_EQ(CG_GetRenderFlagsForEntity(12, &obj, 0, 0), c.expected) << c.name;
    // The other rules still add theirs.
    EXPECT_EQ(CG_GetRenderFlagsForEntity(12, &obj, EF_RENDER_BIT17, 0), c.expected | 0x8000u) << c.name;
  }
  // Without a model (a brush model) nothing is added.
  CG_SetHudModelPass(0, true, 1);
  EXPECT_EQ(CG_GetRenderFlagsForEntity(12, nullptr, 0, 0), 0u);
  // Another local client has no state: nothing set.
  CG_SetHudModelPass(1, false, 0);
  DObj detected{};
  detected.flags = DOBJ_FLAG_DETECTED;
  EXPECT_EQ(CG_GetRenderFlagsForEntity(12, &detected, 0, 0), CG_RF_MODEL_DETECTED);
  // The client-game state's reset ends the pass.
  CG_ResetSnapshotState();
  EXPECT_EQ(CG_GetRenderFlagsForEntity(12, &detected, 0, 0), 0u);
}

TEST_F(Posing, ADrawnMarkStaysWhenTheRendererLaterCullsTheEntity) {
  EXPECT_EQ(CG_MarkEntityCulled(0, 30), 0);
  EXPECT_EQ(CG_GetEntityVisibilityMark(0, 30), 1);
  EXPECT_EQ(CG_MarkEntityDrawn(0, 31), 0);
  EXPECT_EQ(CG_MarkEntityCulled(0, 31), 2);
  EXPECT_EQ(CG_GetEntityVisibilityMark(0, 31), 2) << "drawn stays drawn";
  EXPECT_EQ(CG_MarkEntityDrawn(0, 30), 1);
  EXPECT_EQ(CG_GetEntityVisibilityMark(0, 30), 2);
  // Out of range and other local clients: nothing marked.
  EXPECT_EQ(CG_MarkEntityDrawn(0, -1), 0);
  EXPECT_EQ(CG_MarkEntityDrawn(0, int32_t(MAX_GENTITIES)), 0);
  EXPECT_EQ(CG_MarkEntityDrawn(1, 30), 0);
  CG_ClearEntityVisibilityMark(30);
  EXPECT_EQ(CG_GetEntityVisibilityMark(0, 30), 0);
}

}  // namespace

#include "cgame/cg_tags.h"

namespace {

// Distinct effect definitions: the list keeps the definitions themselves.
const FxEffectDef* effect(int32_t i) {
  static const char defs[200] = {};
  return reinterpret_cast<const FxEffectDef*>(&defs[i]);
}

TEST(ViewModelBolts, EachHandKeepsSixtyFourDistinctPairs) {
  for (int32_t hand = 0; hand < CG_VIEW_MODEL_HANDS; ++hand) CG_ClearViewModelBolts(0, hand);
  const int32_t right = CG_ViewModelHandEntity(0, 0), left = CG_ViewModelHandEntity(0, 1);
  ASSERT_EQ(right, 4000);
  ASSERT_EQ(left, 4001);
  for (int32_t i = 0; i < 65; ++i) CG_RecordViewModelBolt(0, effect(100 + i), right, 3);
  const CgViewModelBolt* pairs = nullptr;
  EXPECT_EQ(CG_GetViewModelBolts(0, 0, &pairs), 64) << "a 65th is not recorded";
  EXPECT_EQ(pairs[63].effect, effect(163));
  // One effect bolted twice to one bone is listed once; another bone counts.
  CG_RecordViewModelBolt(0, effect(7), left, 5);
  CG_RecordViewModelBolt(0, effect(7), left, 5);
  CG_RecordViewModelBolt(0, effect(7), left, 6);
  EXPECT_EQ(CG_GetViewModelBolts(0, 1, &pairs), 2);
  // Entities that are not a hand's view model are not recorded.
  for (int32_t entity : {3999, 4002, 4359, 4360}) CG_RecordViewModelBolt(0, effect(9), entity, 1);
  CG_RecordViewModelBolt(1, effect(9), left, 1);
  EXPECT_EQ(CG_GetViewModelBolts(0, 1, &pairs), 2);
  EXPECT_EQ(CG_GetViewModelBolts(0, 2, &pairs), 0);
  EXPECT_EQ(pairs, nullptr);
  for (int32_t hand = 0; hand < CG_VIEW_MODEL_HANDS; ++hand) CG_ClearViewModelBolts(0, hand);
}

}  // namespace
