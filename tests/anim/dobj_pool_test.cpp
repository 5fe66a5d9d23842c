// The DObj pool and the entity handles: the record order and the rover, the
// exhaustion limit, server DObjs and their changed bits, client copies and
// their hand-over, previous skeletons, and the release and rebuild of every
// pooled DObj around a reload.
#include <gtest/gtest.h>

#include "anim_test_env.h"
#include "script/scr_memorytree.h"

namespace {

class DobjPool : public AnimTest {
 protected:
  // Finds a record's place in the pool from its previous skeleton, since those lie in an array in
  // record order. Record 1 gives 0 and record 4 gives 3. The argument must be a pool record: other
  // DObjs have no previous skeleton.
  int32_t indexOf(const DObj* obj) { return int32_t(Com_GetDObjPrevSkel(obj) - Com_GetDObjPrevSkel(first_)); }
  void SetUp() override {
    AnimTest::SetUp();
    // Record 1, the first handed out, is the origin of the indices.
    first_ = Com_ClientDObjCreate(nullptr, 0, nullptr, 4001);
  }
  DObj* first_ = nullptr;
};

TEST_F(DobjPool, RecordsAreHandedOutInOrderAfterTheRoverAndWrapAtTheEnd) {
  EXPECT_EQ(Com_GetDObjFreeCount(), DOBJ_POOL_SIZE - 2);
  DObj* a = Com_ClientDObjCreate(nullptr, 0, nullptr, 0);
  DObj* c = Com_ClientDObjCreate(nullptr, 0, nullptr, 1);
  EXPECT_EQ(indexOf(a), 1);
  EXPECT_EQ(indexOf(c), 2);
  // The stored number is the entity number plus one: entity 1 reads as 2.
  EXPECT_EQ(DObjGetEntNum(c), 2);
  // A freed record is not reused before the rover wraps.
  Com_SafeClientDObjFree(0);
  EXPECT_EQ(Com_GetClientDObj(0, 0), nullptr);
  // Entity 0 held record 2 and entity 1 holds record 3, so the rover moves on to 4 although 2 is
  // free again.
  EXPECT_EQ(Com_AllocDObj(), 4);
  while (Com_GetDObjFreeCount() > 1) Com_AllocDObj();
  // Records 2..4095 are taken: the search wraps to the freed record 2.
  EXPECT_EQ(Com_AllocDObj(), 2);
  EXPECT_EQ(Com_AllocDObj(), 0);
}

TEST_F(DobjPool, TheCreationThatTakesTheLastRecordIsFatal) {
  while (Com_GetDObjFreeCount() > 2) Com_AllocDObj();
  // The 4094th live DObj.
  ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, 5), nullptr);
  EXPECT_EQ(Com_GetDObjFreeCount(), 1);
  // Fatal although one record is still free, so the working limit is 4094 live DObjs, one less
  // than the 4095 records that can be handed out.
  EXPECT_EQ(ExpectFatalError([] { Com_ServerDObjCreate(nullptr, 0, nullptr, 6); }),
            "No free DObjs (4096 exhausted).\n");
  // With none free at all nothing is made.
  EXPECT_EQ(ExpectFatalError([] { Com_ClientDObjCreate(nullptr, 0, nullptr, 7); }),
            "No free DObjs (4096 exhausted).\n");
  EXPECT_EQ(Com_GetClientDObj(7, 0), nullptr);
}

TEST_F(DobjPool, EntityNumbersOutsideTheTablesAreRefusedOrAnswerNothing) {
  // ExpectFatalError returns the error text, so anything but an empty string means the call was
  // fatal.
  EXPECT_NE(ExpectFatalError([] { Com_ClientDObjCreate(nullptr, 0, nullptr, DOBJ_CLIENT_HANDLE_COUNT); }), "");
  EXPECT_NE(ExpectFatalError([] { Com_ServerDObjCreate(nullptr, 0, nullptr, DOBJ_SERVER_HANDLE_COUNT); }), "");
  // Lookups, changed-bit queries and frees take a number outside the tables quietly; creation is
  // what raises an error.
  EXPECT_EQ(Com_GetServerDObj(-1), nullptr);
  EXPECT_EQ(Com_GetClientDObj(DOBJ_CLIENT_HANDLE_COUNT, 0), nullptr);
  EXPECT_FALSE(Com_ServerDObjChanged(DOBJ_SERVER_HANDLE_COUNT));
  Com_SafeServerDObjFree(DOBJ_SERVER_HANDLE_COUNT);
  Com_SafeClientDObjFree(17);  // no DObj: nothing happens
  // Still the count SetUp left, so the refused creations kept no record.
  EXPECT_EQ(Com_GetDObjFreeCount(), DOBJ_POOL_SIZE - 2);
}

TEST_F(DobjPool, ServerCreationsAndFreesSetTheChangedBitAndServerDObjsLiveLocked) {
  XModel* body = b.chain("body", "b", 2);
  DObjModelEntry entry{body, 0, 0};
  DObj* server = Com_ServerDObjCreate(&entry, 1, nullptr, 9);
  ASSERT_EQ(Com_GetServerDObj(9), server);
  EXPECT_EQ(server->flags & DOBJ_FLAG_SERVER, DOBJ_FLAG_SERVER);
  EXPECT_EQ(server->locked, 1u);
  EXPECT_EQ(DObjGetEntNum(server), 10);
  // The neighbours on both sides are read too, so a bit set in the wrong place would show.
  for (int32_t n = 7; n <= 11; ++n) EXPECT_EQ(Com_ServerDObjChanged(n), n == 9) << n;
  Com_ClearServerDObjChanged(9);
  EXPECT_FALSE(Com_ServerDObjChanged(9));
  EXPECT_EQ(Com_GetServerDObj(9), server);  // clearing the bit leaves the DObj
  Com_SafeServerDObjFree(9);
  // The bit was cleared just before, so it is the free that sets it again.
  EXPECT_TRUE(Com_ServerDObjChanged(9));
  EXPECT_EQ(Com_GetServerDObj(9), nullptr);
  EXPECT_EQ(Com_GetDObjFreeCount(), DOBJ_POOL_SIZE - 2);
}

TEST_F(DobjPool, ACopyOfTheServerDObjIsPendingUntilCommitted) {
  XModel* body = b.chain("body", "b", 2);
  DObjModelEntry entry{body, 0, 0};
  DObj* server = Com_ServerDObjCreate(&entry, 1, nullptr, 30);
  EXPECT_EQ(Com_CopyServerDObjToClient(31), nullptr);  // no server DObj
  Com_CommitPendingClientDObj(30);                      // nothing pending
  EXPECT_EQ(Com_GetClientDObj(30, 0), nullptr);

  DObj* copy = Com_CopyServerDObjToClient(30);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, server);
  // The copy takes over the models but neither the server flag nor the lock.
  EXPECT_EQ(copy->flags & DOBJ_FLAG_SERVER, 0);
  EXPECT_EQ(copy->locked, 0u);
  EXPECT_EQ(DObjGetModel(copy, 0), body);
  EXPECT_EQ(Com_GetPendingClientDObj(30), copy);
  // Until the commit the copy is reached through the pending table alone.
  EXPECT_EQ(Com_GetClientDObj(30, 0), nullptr);
  Com_CommitPendingClientDObj(30);
  // The commit hands over the same DObj and empties the pending slot; nothing is copied a second
  // time.
  EXPECT_EQ(Com_GetClientDObj(30, 0), copy);
  EXPECT_EQ(Com_GetPendingClientDObj(30), nullptr);
}

TEST_F(DobjPool, ACopyNeverTakenOverGoesBackWhenTheNextIsMade) {
  XModel* body = b.chain("body", "b", 2);
  DObjModelEntry entry{body, 0, 0};
  Com_ServerDObjCreate(&entry, 1, nullptr, 30);
  // Counted after the server DObj is made, so the difference below comes from the copies alone.
  // Two copies without a commit would cost two records if the second didn't release the first.
  const int32_t free = Com_GetDObjFreeCount();
  ASSERT_NE(Com_CopyServerDObjToClient(30), nullptr);
  ASSERT_NE(Com_CopyServerDObjToClient(30), nullptr);
  EXPECT_EQ(Com_GetDObjFreeCount(), free - 1) << "one pending copy holds one record";
}

TEST_F(DobjPool, InitFreesLiveRecordsAndForgetsPendingCopies) {
  XModel* body = b.chain("body", "b", 2);
  DObjModelEntry entry{body, 0, 0};
  Com_ServerDObjCreate(&entry, 1, nullptr, 3);
  Com_CopyServerDObjToClient(3);
  Com_ClientDObjCreate(&entry, 1, nullptr, 4);
  const uint32_t freeUnits = MT_GetFreeUnitCount();
  Com_InitDObjs();
  // Every record is free again, including the one SetUp took.
  EXPECT_EQ(Com_GetDObjFreeCount(), DOBJ_POOL_SIZE - 1);
  EXPECT_EQ(Com_GetPendingClientDObj(3), nullptr);
  EXPECT_EQ(Com_GetServerDObj(3), nullptr);
  EXPECT_EQ(Com_GetClientDObj(4, 0), nullptr);
  // Creating and freeing a server DObj both set this bit, so the init has to leave it clear
  // despite the live DObj it frees.
  EXPECT_FALSE(Com_ServerDObjChanged(3));
  EXPECT_GT(MT_GetFreeUnitCount(), freeUnits);  // their model lists went back
  // The first creation after it takes record 1 again.
  EXPECT_EQ(Com_ClientDObjCreate(nullptr, 0, nullptr, 0), first_);
}

TEST_F(DobjPool, PreviousSkeletonsBelongToPoolRecordsOnly) {
  DObj outside{};
  EXPECT_EQ(Com_GetDObjPrevSkel(&outside), nullptr);
  DObjPrevSkel* prev = Com_GetDObjPrevSkel(first_);
  ASSERT_NE(prev, nullptr);
  // Nonzero values go into the previous skeleton and the DObj's current one, since the clear has
  // to reset both.
  prev->numBones = 5;
  prev->skel.timeStamp = 3;
  first_->skel.computedBits[0] = 0x80000000u;
  Com_ClearClientDObjSkels();
  EXPECT_EQ(prev->numBones, 0u);
  EXPECT_EQ(prev->skel.timeStamp, 0u);
  EXPECT_EQ(first_->skel.computedBits[0], 0u);
}

TEST_F(DobjPool, AReloadReleasesAndRebuildsEveryPooledDObj) {
  XModel* body = b.model("body", {"root", "hand"});
  XModel* gun = b.model("gun", {"grip"});
  // The gun hangs on the body's "hand" bone; the body has no parent bone.
  DObjModelEntry entries[] = {{body, 0, 0}, {gun, XModelBuilder::name("hand"), 0}};
  DObj* server = Com_ServerDObjCreate(entries, 2, nullptr, 40);
  DObj* client = Com_ClientDObjCreate(entries, 2, nullptr, 40);
  // Sets a flag on the client DObj that the rebuild has to carry over.
  DObjSetDetectionMode(client, 1);
  DObj* pending = Com_CopyServerDObjToClient(40);

  Com_ReleaseDObjs();
  // The release empties the DObjs but keeps their records, so these pointers stay good and the
  // handles needn't change. The pending copy is covered as well, though it isn't in the client
  // table yet.
  for (DObj* obj : {server, client, pending}) EXPECT_EQ(obj->numModels, 0);
  EXPECT_FALSE(Com_AreDObjsRebuilt());
  Com_RestoreDObjs();
  EXPECT_TRUE(Com_AreDObjsRebuilt());
  for (DObj* obj : {server, client, pending}) {
    ASSERT_EQ(obj->numModels, 2);
    // "hand" is bone 1 of the body, found again from its name.
    EXPECT_EQ(DObjGetAttachBytes(obj)[1], 1);
    EXPECT_EQ(DObjGetEntNum(obj), 41);
  }
  EXPECT_EQ(server->flags & DOBJ_FLAG_SERVER, DOBJ_FLAG_SERVER);
  EXPECT_EQ(server->locked, 1u);
  EXPECT_EQ(client->locked, 0u);
  EXPECT_EQ(DObjGetDetectionFlags(client), DOBJ_FLAG_ENHANCEABLE);
  // The rebuilt mark stays set after the restore until it is cleared here.
  Com_ClearDObjsRebuilt();
  EXPECT_FALSE(Com_AreDObjsRebuilt());
}

TEST_F(DobjPool, ShutdownEmptiesThePoolAndRefusesCreations) {
  XModel* body = b.chain("body", "b", 2);
  DObjModelEntry entry{body, 0, 0};
  Com_ClientDObjCreate(&entry, 1, nullptr, 2);
  Com_ShutdownDObjs();
  EXPECT_EQ(Com_GetClientDObj(2, 0), nullptr);
  // None free here means the pool is closed, not full: the next allocation answers 0 until
  // Com_InitDObjs opens it again.
  EXPECT_EQ(Com_GetDObjFreeCount(), 0);
  EXPECT_EQ(Com_AllocDObj(), 0);
  Com_InitDObjs();
  EXPECT_EQ(Com_GetDObjFreeCount(), DOBJ_POOL_SIZE - 1);
  // The rover starts over as well, so records come out from 1 again.
  EXPECT_EQ(Com_AllocDObj(), 1);
  EXPECT_EQ(Com_AllocDObj(), 2);
}

}  // namespace
