// Skeletons on the engine as its own start-up leaves it: a client DObj of the
// pool playing an anim tree gets its skeleton on the main thread, whose pose
// buffer comes from the scratch stack that start-up made and goes back to it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xanim.h"
#include "anim/xanim_pose.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"
#include "q7sp/test_engine.h"

namespace {

std::optional<int32_t> quitExitCode() {
  try {
    Com_Quit();
  } catch (const ShimProcessExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

TEST(AnimSkelStartup, AClientDObjGetsItsSkeletonAfterStartUp) {
  TestInstallFolder install;
  TestConsoleInput console;
  ShimProcess_SetExitThrows(true);
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  ASSERT_TRUE(Sys_IsMainThread());

  XModelBuilder b;
  XModel* body = b.model("body", {"root", "hand"});
  body->trans[0] = 3.0f;  // hand sits 3 units along x
  XAnimBuilder ab;
  XAnims* table = ab.anims(2);
  XAnimSetNodeChildren(table, 0, 1, 1, 0);
  XAnim* wave = ab.anim("wave", 30, {{"hand", XANIM_PART_CONST_YAW, XANIM_PART_CONST_TRANS}});
  XAnimSetLeafParts(table, 1, wave);
  XAnimTree* tree = XAnimCreateTree(table, XAnimBuilder::allocate);
  DObjModelEntry entry{body, 0, 0};
  DObj* obj = Com_ClientDObjCreate(&entry, 1, tree, 7);
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(XAnimSetGoalWeight(obj, 1, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  XAnimGetInfo(XAnimGetInfoIndex(tree, 1))->state.weight = 1.0f;

  std::vector<DObjAnimMat> frameMemory(size_t(DObjGetSkelAllocSize(obj)) / sizeof(DObjAnimMat));
  ASSERT_FALSE(DObjSkelExists(obj, 1));
  DObjSetSkel(obj, frameMemory.data(), 1);
  const ScratchStackMarks before = ScratchStack_GetMarks();
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {0x40000000u};
  DObjCalcSkel(obj, mask);
  const ScratchStackMarks after = ScratchStack_GetMarks();
  EXPECT_EQ(after.lowTop, before.lowTop) << "the pose buffer went back";
  EXPECT_GE(after.lowHighWater, before.lowTop + XANIM_CALC_BUFFER_SIZE);
  EXPECT_TRUE(DObjSkelAreBonesUpToDate(obj, mask));
  EXPECT_EQ(mask[0], 0xC0000000u);
  // The builder's constant translation (1, 2, 3) plus the base offset.
  const DObjAnimMat& hand = DObjGetBoneMatrices(obj)[1];
  EXPECT_FLOAT_EQ(hand.trans[0], 4.0f);
  EXPECT_FLOAT_EQ(hand.trans[1], 2.0f);
  EXPECT_FLOAT_EQ(hand.trans[2], 3.0f);
  EXPECT_NEAR(hand.transWeight, 2.0f, 1e-4f);
  EXPECT_TRUE(DObjSkelExists(obj, 1));

  Com_SafeClientDObjFree(7);
  XAnimFreeTree(tree, nullptr);
  EXPECT_EQ(quitExitCode(), 0);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

}  // namespace
