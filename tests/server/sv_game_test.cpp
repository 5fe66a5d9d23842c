// Server services for the game: the skeleton arena and its stamps, DObj
// skeletons made from it, the entity DObj forwarders, the script dvar
// filter and the sync checksum, game data and the restore values.
#include <gtest/gtest.h>

#include <string>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame_test_env.h"
#include "client/cl_restore.h"
#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "server/sv_game.h"
#include "server/sv_sync.h"
#include "support/expect_error.h"
#include "xmodel_builder.h"

namespace {

// Checks the services the server offers the game against real DObjs, entities and dvars on top of
// the game test environment. Skeleton memory comes from one arena that starts over when a request
// no longer fits. Each restart advances a stamp, and a skeleton carrying an older stamp counts as
// gone. SetUp clears the stamp before it resets the arena, so the reset moves it from 0 to 1 and
// every test begins in period 1. The DObj pool and the sync checksum are process-wide, so they are
// reset on both sides of a test.
class SvGameTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    Com_InitDObjs();
    ScratchStack_Init();
    SV_ClearSkeletonStamp();
    SV_ResetSkeletonArena();
    SV_SyncHashReset();
  }
  void TearDown() override {
    ScratchStack_Shutdown();
    Com_InitDObjs();
    SV_SyncHashReset();
    BgameTest::TearDown();
  }
  XModelBuilder models;
};

TEST_F(SvGameTest, TheFirstStampOfALevelIsOneAndAResetAdvancesIt) {
  EXPECT_EQ(SV_GetSkeletonStamp(), 1u);
  EXPECT_EQ(SV_GetSkeletonArenaUsed(), 0u);
  SV_AllocSkeleton(40);
  EXPECT_EQ(SV_GetSkeletonArenaUsed(), 48u) << "rounded up to 16";
  SV_ResetSkeletonArena();
  EXPECT_EQ(SV_GetSkeletonStamp(), 2u);
  EXPECT_EQ(SV_GetSkeletonArenaUsed(), 0u);
}

TEST_F(SvGameTest, AnExactFillIsServedAndTheNextRequestStartsANewPeriod) {
  unsigned char* first = static_cast<unsigned char*>(SV_AllocSkeleton(16));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % SV_SKELETON_ALIGN, 0u);
  // Together with the first 16 bytes this asks for the arena's whole size, the largest total one
  // period can serve.
  unsigned char* rest = static_cast<unsigned char*>(SV_AllocSkeleton(SV_SKELETON_ARENA_SIZE - 16));
  EXPECT_EQ(rest, first + 16) << "the exact fill comes from the current period";
  EXPECT_EQ(SV_GetSkeletonArenaUsed(), SV_SKELETON_ARENA_SIZE);
  EXPECT_EQ(SV_GetSkeletonStamp(), 1u);
  unsigned char* next = static_cast<unsigned char*>(SV_AllocSkeleton(1));
  // Pointers from the earlier period now alias new memory, and only the stamp tells the two apart.
  EXPECT_EQ(next, first) << "the arena starts over";
  EXPECT_EQ(SV_GetSkeletonStamp(), 2u);
  EXPECT_EQ(SV_GetPreviousSkeletonStamp(), 1u);
  // One byte still takes a full 16-byte unit.
  EXPECT_EQ(SV_GetSkeletonArenaUsed(), 16u);
}

TEST_F(SvGameTest, ARequestLargerThanTheArenaIsAnErrorAndHandsOutNothing) {
  SV_AllocSkeleton(64);
  std::string text;
  EXPECT_EQ(ExpectComError([] { SV_AllocSkeleton(SV_SKELETON_ARENA_SIZE + 1); }, &text), ERR_DROP);
  EXPECT_NE(text.find("524273 bytes exceed the skeleton arena of 524272 bytes"), std::string::npos) << text;
  // The size is checked before anything changes: the earlier 64 bytes stay allocated and no new
  // period begins.
  EXPECT_EQ(SV_GetSkeletonArenaUsed(), 64u);
  EXPECT_EQ(SV_GetSkeletonStamp(), 1u);
}

TEST_F(SvGameTest, TheStampNeverTakesZero) {
  SV_ClearSkeletonStamp();
  for (uint32_t i = 0; i < 3; ++i) SV_ResetSkeletonArena();
  EXPECT_EQ(SV_GetSkeletonStamp(), 3u);
}

TEST_F(SvGameTest, ASkeletonMadeBeforeTheArenaStartedOverReadsAsNotComputed) {
  XModel* body = models.chain("body", "bone", 3);
  const DObjModelEntry entry{body, 0, 0};
  DObj* obj = Com_ServerDObjCreate(&entry, 1, nullptr, 4);
  ASSERT_NE(obj, nullptr);
  // Bone 0 is the highest bit, so the top three bits select bones 0 to 2, the whole chain.
  uint32_t all[DOBJ_BONE_MASK_WORDS] = {0xE0000000u};
  // False does not mean failure: the call has attached arena memory to the object, which
  // DObjCalcSkel then fills. The same call returns true once all the bones asked for are computed.
  EXPECT_FALSE(SV_DObjCreateSkelForBones(obj, all)) << "nothing computed in a new skeleton";
  EXPECT_GE(SV_GetSkeletonArenaUsed(), uint32_t(DObjGetSkelAllocSize(obj)));
  DObjCalcSkel(obj, all);
  EXPECT_TRUE(SV_DObjCreateSkelForBones(obj, all));
  EXPECT_TRUE(SV_DObjCreateSkelForBone(obj, 2));

  // The arena overflows within the frame: the skeleton is stale.
  SV_AllocSkeleton(SV_SKELETON_ARENA_SIZE);
  // A request for the whole arena cannot fit behind the skeleton, so it began a new period and
  // left the skeleton with an old stamp. It also filled that period, so attaching a fresh skeleton
  // here starts yet another one.
  EXPECT_FALSE(SV_DObjCreateSkelForBone(obj, 2));
  // The stamp has to be read after the call above, which can advance it.
  EXPECT_TRUE(DObjSkelExists(obj, SV_GetSkeletonStamp())) << "a fresh one was attached";
  EXPECT_FALSE(DObjSkelIsBoneUpToDate(obj, 2));
}

TEST_F(SvGameTest, TheEntityForwardersReachTheEntitysServerDObj) {
  XModel* body = models.model("body", {"root", "tag_a", "tag_b"});
  XModelBuilder::setRadius(body, 25.0f);
  GameEntity* ent = G_InitEntity(6);
  EXPECT_FALSE(SV_EntityHasDObj(ent));
  // Without a DObj the answer is -1, the same as for a bone name the model lacks, so callers that
  // must tell the two apart ask SV_EntityHasDObj.
  EXPECT_EQ(SV_DObjGetBoneIndex(ent, XModelBuilder::name("tag_a")), -1);
  float bounds[6] = {};
  EXPECT_FALSE(SV_DObjGetBounds(ent, bounds));
  EXPECT_FALSE(SV_DObjAdvanceAnims(ent, 0.05f, false));
  const DObjModelEntry entry{body, 0, 0};
  // The last argument is the entity's number, 6, which is how the forwarders find this object from
  // the entity.
  ASSERT_NE(Com_ServerDObjCreate(&entry, 1, nullptr, 6), nullptr);
  EXPECT_EQ(Com_GetServerDObjForEnt(ent), Com_GetServerDObj(6));
  EXPECT_TRUE(SV_EntityHasDObj(ent));
  EXPECT_EQ(SV_DObjGetBoneIndex(ent, XModelBuilder::name("tag_b")), 2);
  EXPECT_EQ(SV_DObjGetBoneIndex(ent, XModelBuilder::name("tag_c")), -1);
  EXPECT_EQ(SV_DObjGetBoneName(ent, 1), XModelBuilder::name("tag_a"));
  // The model has bones 0 to 2, so index 3 is just past the end and yields the null string id.
  EXPECT_EQ(SV_DObjGetBoneName(ent, 3), 0u);
  ASSERT_TRUE(SV_DObjGetBounds(ent, bounds));
  // A zero first and the radius last fit a centre followed by half sizes. With corners the first
  // value would be -25.
  EXPECT_EQ(bounds[0], 0.0f);
  EXPECT_EQ(bounds[5], 25.0f);

  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {0x40000000u};  // bone 1
  DObj* obj = Com_GetServerDObj(6);
  // Attaches the skeleton in which the marks below are kept.
  SV_DObjCreateSkelForBone(obj, 1);
  EXPECT_FALSE(SV_DObjMarkBoneComputed(ent, mask, 2)) << "not in the mask";
  EXPECT_TRUE(SV_DObjMarkBoneComputed(ent, mask, 1));
  EXPECT_FALSE(SV_DObjMarkBoneComputed(ent, mask, 1)) << "marked already";
  // No bone was calculated here: marking alone makes it count as up to date, so whoever marks a
  // bone must also supply its matrix.
  EXPECT_TRUE(DObjSkelIsBoneUpToDate(obj, 1));
}

TEST_F(SvGameTest, ScriptsReadOnlyFlaggedDvarsAndEveryReadFeedsTheSyncChecksum) {
  Dvar_RegisterString("sv_test_hidden", "secret", 0);
  Dvar_RegisterString("sv_test_shown", "open", 0x4);
  SV_SyncHashEnable();
  const uint32_t before = SV_SyncHashGet();
  EXPECT_STREQ(SV_ScriptDvarValue("sv_test_hidden", "fallback"), "fallback");
  const uint32_t afterHidden = SV_SyncHashGet();
  // A refused read feeds the checksum too.
  EXPECT_NE(afterHidden, before);
  EXPECT_STREQ(SV_ScriptDvarValue("sv_test_shown", "fallback"), "open");
  EXPECT_NE(SV_SyncHashGet(), afterHidden);
  EXPECT_STREQ(SV_ScriptDvarValue("sv_test_missing", "dflt"), "dflt");

  // The checksum's string rule: name, then value.
  SV_SyncHashReset();
  SV_SyncHashEnable();
  SV_ScriptDvarValue("sv_test_hidden", "");
  uint32_t expected = 0;
  const char* name = "sv_test_hidden";
  uint32_t sum = 0;
  // Each character is weighted by its position, so order matters: "sv" gives 115 + (118 + 4447) =
  // 4680.
  for (uint32_t i = 0; name[i]; ++i) sum += uint32_t(name[i]) + (i % 137) * 4447;
  expected += 2791 + sum * 2791;
  expected += 2791;  // the empty default
  EXPECT_EQ(SV_SyncHashGet(), expected);
  SV_SyncHashDisable();
  SV_ScriptDvarValue("sv_test_hidden", "x");
  // Disabling stops further input but keeps the sum readable.
  EXPECT_EQ(SV_SyncHashGet(), expected) << "off: nothing changes it";
}

TEST_F(SvGameTest, GameDataChecksumRestoreValuesAndAlignedHunk) {
  GameClient clients[3];
  SV_LocateGameData(G_GetEntity(0), 100, clients, int32_t(sizeof(GameClient)));
  // Clients are found by the stride given above, here sizeof(GameClient).
  EXPECT_EQ(SV_GameClientNum(2), &clients[2]);
  EXPECT_EQ(SV_GetGameEntities(), G_GetEntity(0));
  EXPECT_EQ(SV_GetGameEntityCount(), 100);
  EXPECT_EQ(SV_GameClientNum(-1), nullptr);
  // The clients array lives on this test's stack, so the server must let go of it before the test
  // returns.
  SV_LocateGameData(nullptr, 0, nullptr, 0);

  SV_SetMapChecksum(0xDEADBEEFu);
  EXPECT_EQ(SV_GetMapChecksum(), 0xDEADBEEFu);

  SV_SetClientRestoreValues(0, 7, XModelBuilder::name("one"), XModelBuilder::name("two"));
  const ClRestoreValues* values = CL_GetRestoreValues(0);
  ASSERT_NE(values, nullptr);
  EXPECT_TRUE(values->pending);
  EXPECT_EQ(values->number, 7);
  EXPECT_EQ(values->text2, XModelBuilder::name("two"));
  // Takes back the pending values, which would otherwise remain set for client 0 after this test.
  CL_ClearRestoreValues(0);

  void* block = SV_AllocHunkAligned(100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
}

}  // namespace
