// Carrying a model's anim state over a rebuild: a source DObj and its tree
// recorded, then applied to a target DObj with its own tree of the same
// table (the fixture's: 4 is a blend node over 7 "m1" and 8 "m2").
#include <gtest/gtest.h>

#include <string>

#include "anim/dobj_material.h"
#include "anim/dobj_pool.h"
#include "anim/xanim_transfer.h"
#include "core/memory/immutable_pool.h"
#include "support/expect_error.h"
#include "xanim_play_fixture.h"

namespace {

// Fixture with two objects over one table: obj from the base fixture is the source, target has a
// tree of its own. A save appends an object record and one record for each of the source's infos
// to shared arrays, and a restore applies them to the targets. Records hold references to bone
// maps until an info takes them over or a reset drops them, so several tests compare reference
// counts before and after.
class XAnimTransferTest : public XAnimPlayTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since it provides the table and body that the target is built
    // from.
    XAnimPlayTest::SetUp();
    targetTree = XAnimCreateTree(table, XAnimBuilder::allocate);
    DObjModelEntry entry{body, 0, 0};
    DObjCreate(&entry, 1, targetTree, &target, 3);
    // The record arrays outlive a single test, so they are emptied here for the counts to start at
    // 0.
    DObjResetTransferInfos();
  }
  void TearDown() override {
    // Records may still hold bone map references, so they are dropped before the trees and the
    // base fixture go away.
    DObjResetTransferInfos();
    XAnimFreeTree(targetTree, nullptr);
    DObjFree(&target);
    DObjFree(&obj);
    XAnimPlayTest::TearDown();
  }

  // Source: 4 at full weight, 7 at 0.25 and 8 at 0.75 blending toward
  // 0.5 / 0.5 over 0.4 s, 8 at rate 1.5; two frames played (the second
  // started at 0.1 s).
  void playSource() {
    play(M1, 0.25f);
    play(M2, 0.75f, 1.5f);
    serverFrame(0.1f);
    serverFrame(0.1f);
    // The new goals are set after the last frame, so no blending toward them has happened yet: M1
    // is still at 0.25 and M2 at 0.75 when the state is recorded.
    ASSERT_EQ(XAnimSetGoalWeight(&obj, M1, 0.5f, 0.4f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
    ASSERT_EQ(XAnimSetGoalWeight(&obj, M2, 0.5f, 0.4f, 1.5f, 0, 0, false), XANIM_RESULT_OK);
  }
  // Save and restore in one go. Tests that need several records, or a change between the two
  // steps, call the functions themselves.
  void transfer(float dt = 0.0f) {
    DObjSaveTransferInfo(&obj, &target, dt);
    DObjRestoreTransferInfos();
  }
  XAnimInfo* targetInfo(uint32_t anim) {
    const uint32_t i = XAnimGetInfoIndex(targetTree, anim);
    // Index 0 means that the animation has no info in the target's tree, and callers get a null
    // pointer for it.
    return i ? XAnimGetInfo(i) : nullptr;
  }

  XAnimTree* targetTree = nullptr;
  DObj target{};
};

TEST_F(XAnimTransferTest, AnEmptyTargetGetsTheRecordedInfos) {
  playSource();
  const uint16_t map = info(M1).boneMapHandle;
  // Counted after playing, so the source's own references are already included.
  const uint32_t refs = ImmutablePool_GetRefCount(map);
  transfer();
  for (uint32_t anim : {BLEND, M1, M2}) {
    SCOPED_TRACE(anim);
    const XAnimInfo* in = targetInfo(anim);
    ASSERT_NE(in, nullptr);
    const XAnimPlayback& s = state(anim);
    EXPECT_EQ(in->state.goalWeight, s.goalWeight);
    EXPECT_EQ(in->state.goalTime, s.goalTime);
    EXPECT_EQ(in->state.rate, s.rate);
    EXPECT_EQ(in->state.variant, s.variant);
    EXPECT_EQ(in->state.currentAnimTime, s.oldTime) << "the frame-start time becomes the current time";
    EXPECT_EQ(in->state.cycleCount, s.oldCycleCount);
  }
  // M2 runs at rate 1.5, so its second frame started at 0.15 and ended at 0.3. Finding 0.15 shows
  // that the start of the frame was taken.
  EXPECT_NEAR(targetInfo(M2)->state.currentAnimTime, 0.1f * 1.5f, 1e-6f);
  EXPECT_EQ(targetInfo(M1)->boneMapHandle, map);
  // Info indices belong to one tree's infos, so the links must be made anew among the target's
  // infos and not copied from the source.
  EXPECT_EQ(targetInfo(M1)->parent, XAnimGetInfoIndex(targetTree, BLEND));
  EXPECT_EQ(targetInfo(M1)->next, XAnimGetInfoIndex(targetTree, M2)) << "siblings keep their order";
  // 7 and 8 drive the same bone: one shared map.
  EXPECT_EQ(ImmutablePool_GetRefCount(map), refs + 2) << "the records' references went to the new infos";
  // Clearing the tree frees the two new infos, and the count must fall back to where it started. A
  // higher count would mean a leaked reference.
  XAnimClearTree(targetTree);
  EXPECT_EQ(ImmutablePool_GetRefCount(map), refs);
}

// A target already playing 7 keeps that info; its weight is replaced only
// when the source's weight had been set outright (no blend since).
TEST_F(XAnimTransferTest, APlayingInfoOfTheSameAnimationIsKept) {
  struct Case {
    bool setOutright;
    float expectedWeight;
  };
  // M1 plays at 0.5 on the target. In the first case the source's 0.9 has been through a frame, so
  // the target stays at 0.5; in the second the source is set to 0.25 with no frame after it, and
  // that value is taken.
  for (const Case& c : {Case{false, 0.5f}, Case{true, 0.25f}}) {
    SCOPED_TRACE(c.setOutright);
    // Both trees are emptied because the loop reuses them. An info left from the first case would
    // change the second.
    XAnimClearTree(tree);
    XAnimClearTree(targetTree);
    play(M1, 0.9f);
    serverFrame(0.1f);
    if (c.setOutright) play(M1, 0.25f);
    ASSERT_EQ(XAnimSetGoalWeightAndParents(&target, M1, 0.5f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
    XAnimPrepareUpdate(&target, 0.05f);
    const uint32_t kept = XAnimGetInfoIndex(targetTree, M1);
    transfer();
    // The same index means that the info was updated in place and not freed and made again.
    EXPECT_EQ(XAnimGetInfoIndex(targetTree, M1), kept);
    EXPECT_EQ(targetInfo(M1)->state.weight, c.expectedWeight);
    // Goal weight and time come from the source in both cases; the weight is the one value that
    // depends on how it was set.
    EXPECT_EQ(targetInfo(M1)->state.goalWeight, state(M1).goalWeight);
    EXPECT_NEAR(targetInfo(M1)->state.currentAnimTime, state(M1).oldTime, 1e-7f);
  }
}

TEST_F(XAnimTransferTest, AnInfoTheSourceDidNotPlayIsBlendedOutAtOnce) {
  play(M1, 1.0f);
  ASSERT_EQ(XAnimSetGoalWeightAndParents(&target, M2, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  ASSERT_EQ(XAnimSetGoalWeightAndParents(&target, STOP, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  // The source plays M1 alone, so M2 and STOP on the target have no record to match.
  transfer();
  for (uint32_t anim : {M2, STOP}) {
    SCOPED_TRACE(anim);
    ASSERT_NE(targetInfo(anim), nullptr);
    // The infos are still there after the transfer, but with weight, goal and goal time at 0.
    // Freeing them is left to the next update.
    EXPECT_EQ(targetInfo(anim)->state.weight, 0.0f);
    EXPECT_EQ(targetInfo(anim)->state.goalWeight, 0.0f);
    EXPECT_EQ(targetInfo(anim)->state.goalTime, 0.0f);
  }
  ASSERT_NE(targetInfo(M1), nullptr);
  EXPECT_EQ(targetInfo(M1)->state.weight, 1.0f);
  // The next frame frees what was blended out.
  XAnimUpdate(&target, 0.05f, false, 0);
  EXPECT_EQ(XAnimGetInfoIndex(targetTree, M2), 0u);
  EXPECT_NE(XAnimGetInfoIndex(targetTree, M1), 0u);
}

TEST_F(XAnimTransferTest, ASourceWithoutInfosBlendsTheTargetRootOut) {
  // obj plays nothing in this test, so its tree has no root info to record.
  ASSERT_EQ(XAnimSetGoalWeightAndParents(&target, M2, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  ScrString n = ScrString_Intern("done", 0);
  ASSERT_EQ(XAnimSetGoalWeight(&target, ROOT, 1.0f, 0.0f, 1.0f, n, 0, false), XANIM_RESULT_OK);
  ScrString_RemoveRefToString(n);
  transfer(0.05f);
  const XAnimInfo& root = *XAnimGetInfo(targetTree->infoRoot);
  EXPECT_EQ(root.state.weight, 0.0f);
  EXPECT_EQ(root.state.goalWeight, 0.0f);
  EXPECT_EQ(root.state.weightSet, 1);
  // The pending "done" notify is removed along with the weight, so the root that was blended out
  // no longer carries it.
  EXPECT_EQ(root.notifyName, 0u);
  EXPECT_EQ(targetInfo(M2)->state.weight, 0.0f);
  // The child is zeroed as well, not just hidden behind a root of weight 0.
  EXPECT_EQ(targetInfo(M2)->state.goalWeight, 0.0f);
}

TEST_F(XAnimTransferTest, TheDObjSettingsAreCopied) {
  Material* skin = b.material("mc/skin");
  b.addLod(body, 100.0f, {skin});
  DObjSetMaterialOverride(&obj, skin, nullptr);
  obj.hidePartBits[1] = 0x40;
  obj.flags |= DOBJ_FLAG_DETECTABLE;
  const float origin[3] = {1, 2, 3};
  DObjSetLightingOrigin(&obj, origin);
  DObjSetFade(&obj, 0.5f, 2.0f, true);
  // The source is the server's DObj: the target keeps its own side.
  obj.flags |= DOBJ_FLAG_SERVER;
  // Read before the transfer, so the check below compares against the target's own earlier state.
  const uint8_t targetSide = target.flags & DOBJ_FLAG_SERVER;
  transfer();
  EXPECT_EQ(target.hidePartBits[1], 0x40u);
  // With the server bit masked out on both sides, the remaining flags must match exactly,
  // including the detectable one set above.
  EXPECT_EQ(target.flags & ~DOBJ_FLAG_SERVER, obj.flags & ~DOBJ_FLAG_SERVER);
  EXPECT_EQ(target.flags & DOBJ_FLAG_SERVER, targetSide) << "a client copy does not become a server DObj";
  float got[3];
  EXPECT_TRUE(DObjGetLightingOrigin(&target, got));
  EXPECT_EQ(got[2], 3.0f);
  EXPECT_EQ(target.fadeTarget, obj.fadeTarget);
  EXPECT_EQ(target.fadeTimeLeft, obj.fadeTimeLeft);
  ASSERT_NE(target.materialOverrides, nullptr);
  // Separate storage lets the source clear its overrides below without touching the target's.
  EXPECT_NE(target.materialOverrides, obj.materialOverrides) << "the target gets its own copy";
  // A source without overrides clears the target's.
  DObjClearMaterialOverrides(&obj);
  // Drops the first record, so the second transfer starts from empty arrays and reflects the
  // cleared source.
  DObjResetTransferInfos();
  transfer();
  EXPECT_EQ(target.materialOverrides, nullptr);
}

TEST_F(XAnimTransferTest, The2049thDObjRecordEmptiesBothArrays) {
  play(M1);
  const uint16_t map = info(M1).boneMapHandle;
  const uint32_t refs = ImmutablePool_GetRefCount(map);
  // An object without a tree adds an object record but no animation records. Filling the array
  // with it lets the object limit be reached before the animation limit.
  DObj noTree{};
  for (int32_t i = 0; i < 10; ++i) DObjSaveTransferInfo(&obj, &target, 0.0f);
  for (int32_t i = 10; i < DOBJ_MAX_TRANSFER_INFOS; ++i) DObjSaveTransferInfo(&noTree, &target, 0.0f);
  EXPECT_EQ(DObjGetTransferInfoCount(), DOBJ_MAX_TRANSFER_INFOS);
  // Each of the ten saves of obj recorded M1 once and took one reference to its map.
  EXPECT_EQ(ImmutablePool_GetRefCount(map), refs + 10);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { DObjSaveTransferInfo(&obj, &target, 0.0f); }, &text), ERR_DROP);
  EXPECT_EQ(text, "exceeded maximum number of dobj transfer info");
  // The overflow drops what was collected so far, not just the record that did not fit. Both
  // arrays are emptied together because object records refer to animation records.
  EXPECT_EQ(DObjGetTransferInfoCount(), 0);
  EXPECT_EQ(XAnimGetTransferInfoCount(), 0);
  EXPECT_EQ(ImmutablePool_GetRefCount(map), refs) << "dropped records give their map references back";
}

TEST_F(XAnimTransferTest, The2049thAnimRecordEmptiesBothArrays) {
  play(M1);
  play(M2);
  const uint16_t map = info(M1).boneMapHandle;
  const uint32_t refs = ImmutablePool_GetRefCount(map);
  // Root, 4, 7, 8: four records a DObj; the 513th DObj overflows.
  std::string text;
  EXPECT_EQ(ExpectComError(
                [&] {
                  // 512 saves make 512 * 4 = 2048 records and just fit; the 513th would need 2052.
                  for (int32_t i = 0; i < 513; ++i) DObjSaveTransferInfo(&obj, &target, 0.0f);
                },
                &text),
            ERR_DROP);
  EXPECT_EQ(text, "exceeded maximum number of anim transfer info");
  EXPECT_EQ(DObjGetTransferInfoCount(), 0);
  EXPECT_EQ(XAnimGetTransferInfoCount(), 0);
  // M1 and M2 share the map, so each save held two references to it, and the whole lot has to be
  // given back.
  EXPECT_EQ(ImmutablePool_GetRefCount(map), refs);
}

// A target that lost its tree between recording and applying never merges
// its records: their references come back at the next reset, and the next
// DObj still reads its own records.
TEST_F(XAnimTransferTest, UnmergedRecordsGiveTheirReferencesBackAtTheReset) {
  play(M1);
  // A reference of the test's own keeps the map alive throughout.
  uint16_t map = info(M1).boneMapHandle;
  // Lets the count be read after both trees are cleared, when no info refers to the map any more.
  ImmutablePool_AddRef(&map);
  XAnimTree* otherTree = XAnimCreateTree(table, XAnimBuilder::allocate);
  DObj other{};
  DObjModelEntry entry{body, 0, 0};
  DObjCreate(&entry, 1, otherTree, &other, 4);
  play(M1);
  // The first save records M1 for target. The source is then switched to M2 at rate 2 and saved
  // for other, so the two sets of records can be told apart.
  DObjSaveTransferInfo(&obj, &target, 0.0f);
  XAnimClearTree(tree);
  play(M2, 1.0f, 2.0f);
  DObjSaveTransferInfo(&obj, &other, 0.0f);
  // Makes the restore pass over target's records. It still has to step past them, or other would
  // be given M1.
  target.tree = nullptr;
  DObjRestoreTransferInfos();
  // The tree is put back so that the fixture's tear-down finds the target as it was set up.
  target.tree = targetTree;
  EXPECT_EQ(XAnimGetInfoIndex(otherTree, M1), 0u) << "the second DObj got its own records";
  ASSERT_NE(XAnimGetInfoIndex(otherTree, M2), 0u);
  EXPECT_EQ(XAnimGetInfo(XAnimGetInfoIndex(otherTree, M2))->state.rate, 2.0f);
  // After both trees are cleared their infos no longer count, which leaves just two holders of the
  // map.
  XAnimClearTree(tree);
  XAnimClearTree(otherTree);
  EXPECT_EQ(ImmutablePool_GetRefCount(map), 2u) << "the test's and the unmerged record's";
  DObjResetTransferInfos();
  EXPECT_EQ(ImmutablePool_GetRefCount(map), 1u) << "the reset gave the record's back";
  ImmutablePool_Release(&map);
  XAnimFreeTree(otherTree, nullptr);
  DObjFree(&other);
}

TEST_F(XAnimTransferTest, TheRebuiltFlagRebuildsTheMapsAndIsCleared) {
  play(M1);
  Com_ReleaseDObjs();
  Com_RestoreDObjs();
  // Guards the test itself: the release and restore above must have raised the flag, or its
  // clearing below would prove nothing.
  ASSERT_TRUE(Com_AreDObjsRebuilt());
  transfer();
  EXPECT_FALSE(Com_AreDObjsRebuilt());
  ASSERT_NE(targetInfo(M1), nullptr);
  // A handle of 0 would mean that the info was left without a bone map.
  EXPECT_NE(targetInfo(M1)->boneMapHandle, 0);
}

}  // namespace
