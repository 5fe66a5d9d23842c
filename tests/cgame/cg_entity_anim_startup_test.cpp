// The client-game frame's animation step through the engine's own start-up:
// an entity's client model plays its tree forward by the step it is given,
// a second step adds to the first, and an entity without a client model or
// whose model has no tree is left alone.
#include <gtest/gtest.h>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "cgame/cg_entities.h"
#include "q7sp/test_engine.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

constexpr int32_t PLAYING = 40;  // a client model playing a one-second loop
constexpr int32_t TREELESS = 41;  // a client model without a tree
constexpr int32_t BARE = 42;      // no client model at all

TEST(CgEntityAnimStartup, AnEntitysClientModelPlaysByTheFramesStep) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    XModelBuilder models;
    XModel* body = models.model("cg_anim_body", {"root", "hand"});
    DObjModelEntry entry{body, 0, 0};
    XAnimBuilder anims;
    XAnims* table = anims.anims(2);
    XAnimSetNodeChildren(table, 0, 1, 1, 0);
    XAnimSetLeafParts(table, 1,
                      anims.anim("cg_wave", 30, {{"hand", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 3}},
                                 XANIM_FLAG_LOOPING));
    XAnimTree* tree = XAnimCreateTree(table, XAnimBuilder::allocate);
    DObj* playing = Com_ClientDObjCreate(&entry, 1, tree, PLAYING);
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, TREELESS), nullptr);
    ASSERT_EQ(XAnimSetGoalWeight(playing, 1, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);

    CG_AdvanceEntityAnimation(0, PLAYING, 0.05f, false);
    EXPECT_NEAR(XAnimGetTime(tree, 1), 0.05f, 1e-6f);
    CG_AdvanceEntityAnimation(0, PLAYING, 0.1f, false);
    EXPECT_NEAR(XAnimGetTime(tree, 1), 0.15f, 1e-6f);
    // Nothing to play: no change and no fault.
    CG_AdvanceEntityAnimation(0, TREELESS, 0.05f, false);
    CG_AdvanceEntityAnimation(0, BARE, 0.05f, false);
    EXPECT_NEAR(XAnimGetTime(tree, 1), 0.15f, 1e-6f);

    Com_SafeClientDObjFree(PLAYING);
    Com_SafeClientDObjFree(TREELESS);
    XAnimFreeTree(tree, nullptr);
  });
}

}  // namespace
