// Notetracks reach the model entity's scripts: a thread waiting on the
// entity for the notify wakes with the notetrack's name.
#include <gtest/gtest.h>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_update.h"
#include "script/scr_asm_fixture.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

constexpr const char* LISTENER = R"(
func listen
  DeclareLocal 0
  CheckArgumentCount
  PushString "anim_done"
  InvokeBuiltin0 5
  WaitForNotify
  StoreOrUndefineLocal 0
  DropArguments
  LoadLocal0
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";

class XAnimScriptNotifyTest : public ScrAsmTest {
 protected:
  void SetUp() override {
    ScrAsmTest::SetUp();
    checkLeaks_ = false;  // the builders' bone and notetrack names are never released
    XAnimInit();
    DObjInit();
  }
  void TearDown() override {
    XAnimShutdown();
    DObjShutdown();
    ScrAsmTest::TearDown();
  }
};

TEST_F(XAnimScriptNotifyTest, TheEntitysWaitingThreadGetsTheNotetrackName) {
  load(LISTENER);
  start("listen");
  XAnimBuilder ab;
  XModelBuilder mb;
  XAnims* table = ab.anims(2);
  XAnimSetNodeChildren(table, 0, 1, 1, 0);
  XAnim* walk = ab.anim("walk", 30, {{"spine", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}}, XANIM_FLAG_LOOPING);
  ab.notetracks(walk, {{"footstep", 0.02f}});
  XAnimSetLeafParts(table, 1, walk);
  XAnimSetupSync(table);
  XAnimTree* tree = XAnimCreateTree(table, XAnimBuilder::allocate);
  DObj obj{};
  DObjModelEntry entry{mb.model("body", {"tag_origin", "spine"}), 0, 0};
  DObjCreate(&entry, 1, tree, &obj, 2);  // entity 1
  obj.flags |= DOBJ_FLAG_SERVER;
  const ScrString notify = ScrString_Intern("anim_done", 0);
  ASSERT_EQ(XAnimSetGoalWeightAndParents(&obj, 1, 1.0f, 0.0f, 1.0f, notify, 0, false), XANIM_RESULT_OK);
  XAnimPrepareUpdate(&obj, 0.05f);
  EXPECT_TRUE(XAnimUpdateToNextNotify(&obj, 0.05f, true));
  frame();  // the server runs script threads between the calls
  EXPECT_EQ(log(), (std::vector<std::string>{"string footstep"}));
  EXPECT_FALSE(XAnimUpdateToNextNotify(&obj, 0.05f, true));
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
  XAnimFreeTree(tree, nullptr);
  DObjFree(&obj);
  ScrString_RemoveRefToString(notify);
}

}  // namespace
