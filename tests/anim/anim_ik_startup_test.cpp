// IK chains on the engine as its own start-up leaves it: the skeleton
// calculation holds both the hand IK's hooks and the chains', pooled DObjs
// of one model list share one IK record, a zone reload gives it back and
// takes it again, and a client DObj's skeleton runs its expression chain.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_ik.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xanim_expression.h"
#include "anim/xanim_ik.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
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

TEST(AnimIkStartup, PooledDObjsShareTheirIkRecordAfterStartUp) {
  TestInstallFolder install;
  TestConsoleInput console;
  ShimProcess_SetExitThrows(true);
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  const DObjSkelHooks hooks = DObjGetSkelHooks();
  EXPECT_EQ(hooks.handIkPrepare, XAnimIK_Prepare);
  EXPECT_EQ(hooks.handIkApply, XAnimIK_Apply);
  EXPECT_EQ(hooks.ikAddBoneBits, DObjIkAddBoneBits);
  EXPECT_EQ(hooks.ikCalcWeights, DObjIkCalcWeights);
  EXPECT_EQ(hooks.ikRunLevel, DObjIkRunLevel);
  EXPECT_EQ(DObjIkGetUsedRecordCount(), 0);

  XModelBuilder b;
  XModel* model = b.expressionBone(
      "ik_gear", {XEXPR_PUSH_CONSTANT, std::bit_cast<uint32_t>(9.0f), XEXPR_STORE_REGISTER, 4, XEXPR_END});
  DObjModelEntry entry{model, 0, 0};
  DObj* first = Com_ClientDObjCreate(&entry, 1, nullptr, 3);
  DObj* second = Com_ClientDObjCreate(&entry, 1, nullptr, 4);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first->ikInfo, nullptr);
  EXPECT_EQ(first->ikInfo, second->ikInfo);
  EXPECT_EQ(first->ikInfo->refCount, 2);
  EXPECT_EQ(DObjIkGetUsedRecordCount(), 1);

  Com_ReleaseDObjs();
  EXPECT_EQ(DObjIkGetUsedRecordCount(), 0) << "released for the zone reload";
  Com_RestoreDObjs();
  first = Com_GetClientDObj(3, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->ikInfo, nullptr);
  EXPECT_EQ(first->ikInfo->refCount, 2) << "made again and shared";

  std::vector<DObjAnimMat> frameMemory(size_t(DObjGetSkelAllocSize(first)) / sizeof(DObjAnimMat));
  DObjSetSkel(first, frameMemory.data(), 1);
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {0xE0000000u};
  DObjCalcSkel(first, mask);
  EXPECT_NEAR(frameMemory[2].trans[0], 9.0f, 1e-4f) << "the expression chain ran";

  Com_SafeClientDObjFree(3);
  Com_SafeClientDObjFree(4);
  EXPECT_EQ(DObjIkGetUsedRecordCount(), 0);
  EXPECT_EQ(quitExitCode(), 0);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

}  // namespace
