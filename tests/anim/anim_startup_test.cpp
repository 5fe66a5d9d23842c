// The DObj modules as the engine's own start-up, zone changes, restart and
// quit leave them: the shared empty duplicate table, the material override
// pool and the DObj pool ready after start-up, every DObj released and made
// again around a zone free, the pools emptied and ready again after a map
// shutdown, shut down by the quit; and the renderer's IK dvar registered.
#include <gtest/gtest.h>

#include <optional>

#include "anim/dobj.h"
#include "anim/dobj_material.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "anim/xanim_notify.h"
#include "anim/xanim_ik.h"
#include "anim/xanim_transfer.h"
#include "anim/xanim_transition.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "anim/xanim_update.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "database/db_public.h"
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

TEST(AnimStartup, TheEngineStartsRestartsAndQuitsOnTheRealPools) {
  TestInstallFolder install;
  TestConsoleInput console;
  ShimProcess_SetExitThrows(true);
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  EXPECT_NE(DObjGetEmptyDuplicateParts(), nullptr);
  EXPECT_EQ(Com_GetDObjFreeCount(), DOBJ_POOL_SIZE - 1);
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), DOBJ_MATERIAL_OVERRIDE_COUNT);
  // The anim-info pool: every record but the list head free, "end" made.
  EXPECT_EQ(XAnimGetFreeInfoCount(), XANIM_MAX_INFOS - 1);
  EXPECT_NE(XAnimGetEndString(), 0u);
  EXPECT_EQ(XAnimGetEndString(), ScrString_Find("end"));
  const dvar* ik = Dvar_FindVar("r_useXAnimIK");
  ASSERT_NE(ik, nullptr);
  EXPECT_TRUE(ik->current.enabled);
  // The hand IK's configuration names the engine's constant bone strings.
  ASSERT_NE(XAnimIK_GetConfig()->name, nullptr);
  EXPECT_STREQ(XAnimIK_GetConfig()->name, "left_hand");
  EXPECT_NE(*XAnimIK_GetConfig()->shoulderName, 0u);
  EXPECT_EQ(*XAnimIK_GetConfig()->targetName, ScrString_Find("tag_ik_target"));

  XModelBuilder b;
  XModel* body = b.model("body", {"root", "hand"});
  XModel* gun = b.model("gun", {"grip"});
  Material* skin = b.material("mc/skin");
  b.addLod(gun, 100.0f, {skin});
  DObjModelEntry entries[] = {{body, 0, 0}, {gun, XModelBuilder::name("hand"), 0}};
  XAnimBuilder animBuilder;
  XAnims* table = animBuilder.anims(2);
  XAnimSetNodeChildren(table, 0, 1, 1, 0);
  XAnimSetLeafParts(table, 1, animBuilder.anim("wave", 30, {{"hand", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 3}}));
  XAnimTree* tree = XAnimCreateTree(table, XAnimBuilder::allocate);
  DObj* server = Com_ServerDObjCreate(entries, 2, tree, 1);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(XAnimSetGoalWeight(server, 1, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  EXPECT_EQ(XAnimGetFreeInfoCount(), XANIM_MAX_INFOS - 3) << "root and leaf";
  // The server's frame update plays it (30 frames: a cycle per second).
  XAnimPrepareUpdate(server, 0.05f);
  while (XAnimUpdateToNextNotify(server, 0.05f, true)) {
  }
  EXPECT_NEAR(XAnimGetTime(tree, 1), 0.05f, 1e-6f);
  // The inspection list's keys are the start-up's constant strings.
  EXPECT_EQ(XAnimGetDominantLeaf(tree, tree->infoRoot), XAnimGetInfoIndex(tree, 1));
  Scr_MakeArray();
  XAnimPushTreeInfo(tree, tree->infoRoot, 1.0f, false);
  EXPECT_EQ(Scr_GetArraySize(Scr_GetTopValue().u.pointerValue), 2u) << "the root and the leaf";
  Scr_PopValue();
  XAnimAddNotify(server, XAnimGetEndString(), 0.5f, 1);
  EXPECT_EQ(DObjGetAttachBytes(server)[1], 1);
  DObj* client = Com_CopyServerDObjToClient(1);
  Com_CommitPendingClientDObj(1);
  DObjSetMaterialOverride(client, skin, nullptr);
  EXPECT_EQ(Com_GetDObjFreeCount(), DOBJ_POOL_SIZE - 3);

  // Freeing a zone releases every pooled DObj and, with zones left, makes
  // it again; overrides do not survive.
  DB_SyncZoneLoads();
  EXPECT_FALSE(Com_AreDObjsRebuilt());
  const XZoneInfo freeUi = {nullptr, 0, DB_ZONE_UI};
  DB_LoadZones(&freeUi, 1, DB_LOAD_SYNC);
  EXPECT_FALSE(DB_IsZoneLoaded("ui"));
  EXPECT_TRUE(Com_AreDObjsRebuilt());
  ASSERT_EQ(Com_GetClientDObj(1, 0), client);
  EXPECT_EQ(client->numModels, 2);
  EXPECT_EQ(DObjGetAttachBytes(client)[1], 1);
  EXPECT_EQ(client->materialOverrides, nullptr);
  EXPECT_EQ(server->flags & DOBJ_FLAG_SERVER, DOBJ_FLAG_SERVER);
  EXPECT_EQ(server->locked, 1u);

  // The anim-state transfer after the rebuild takes the rebuilt flag down;
  // records it leaves unmerged are emptied by the map shutdown below.
  DObjResetTransferInfos();
  DObjSaveTransferInfo(server, server, 0.05f);
  DObjRestoreTransferInfos();
  EXPECT_FALSE(Com_AreDObjsRebuilt());
  EXPECT_NE(XAnimGetInfoIndex(tree, 1), 0u);
  DObjSaveTransferInfo(server, server, 0.05f);
  EXPECT_EQ(XAnimGetTransferInfoCount(), 4) << "root and leaf, twice: the arrays empty only at a reset";

  // A map shutdown empties the pools and starts them again.
  Com_ResetGameSystems();
  EXPECT_EQ(XAnimGetFreeInfoCount(), XANIM_MAX_INFOS - 1);
  EXPECT_EQ(XAnimGetTransferInfoCount(), 0);
  EXPECT_EQ(DObjGetTransferInfoCount(), 0);
  int32_t notifies = -1;
  XAnimGetNotifyList(&notifies);
  EXPECT_EQ(notifies, 0) << "the client notify list starts empty again";
  EXPECT_EQ(XAnimGetEndString(), ScrString_Find("end"));
  EXPECT_EQ(Com_GetServerDObj(1), nullptr);
  EXPECT_EQ(Com_GetClientDObj(1, 0), nullptr);
  EXPECT_EQ(Com_GetDObjFreeCount(), DOBJ_POOL_SIZE - 1);
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), DOBJ_MATERIAL_OVERRIDE_COUNT);
  EXPECT_NE(DObjGetEmptyDuplicateParts(), nullptr);
  ASSERT_NE(Com_ClientDObjCreate(entries, 2, nullptr, 2), nullptr);

  EXPECT_EQ(quitExitCode(), 0);
  EXPECT_EQ(Com_GetClientDObj(2, 0), nullptr);
  EXPECT_EQ(Com_GetDObjFreeCount(), 0);
  EXPECT_EQ(DObjGetEmptyDuplicateParts(), nullptr);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

}  // namespace
