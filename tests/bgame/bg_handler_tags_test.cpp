// The tag entries of both sides' handler rows: a tag's world position on
// the entity's DObj (server DObjs at the game entity's current placement,
// client DObjs at the client entity's interpolated one), as the actor aim
// point asks for it; the DObj's own skeleton is left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_entity_state.h"
#include "bgame_test_env.h"
#include "core/memory/scratch_stack.h"
#include "cgame/cg_public.h"
#include "game/g_pmove.h"
#include "xmodel_builder.h"

namespace {

constexpr int32_t ACTOR = 40;

class HandlerTagTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    // The pose calculation works on the thread's scratch stack.
    ScratchStack_Init();
    DObjInit();
    Com_InitDObjs();
    // tag_origin, the spine 50 up, the neck 10 above it and 5 forward.
    const float spine[3] = {0, 0, 50}, neck[3] = {5, 0, 10};
    actorModel = b.model("actor", {"tag_origin", "j_spine4", "j_neck"});
    XModelBuilder::setLocalPose(actorModel, 1, spine);
    XModelBuilder::setLocalPose(actorModel, 2, neck);
    // A model without a neck: the aim falls back to the spine.
    headless = b.model("headless", {"tag_origin", "j_spine4"});
    XModelBuilder::setLocalPose(headless, 1, spine);
  }
  void TearDown() override {
    Com_ShutdownDObjs();
    DObjShutdown();
    ScratchStack_Shutdown();
    BgameTest::TearDown();
  }

  XModelBuilder b;
  XModel* actorModel = nullptr;
  XModel* headless = nullptr;
  const float origin[3] = {100.0f, 0.0f, 8.0f};
  const float angles[3] = {0.0f, 90.0f, 0.0f};  // facing +y
};

TEST_F(HandlerTagTest, TheServerRowPlacesTheTagAtTheGameEntity) {
  GameEntity* ent = G_InitEntity(ACTOR);
  ent->eType = ET_ACTOR;
  std::memcpy(ent->currentOrigin, origin, sizeof(origin));
  std::memcpy(ent->currentAngles, angles, sizeof(angles));
  float at[3];
  EXPECT_FALSE(BG_GetActorAimTagPos(PMOVE_HANDLER_SERVER, ACTOR, at)) << "no DObj";
  const DObjModelEntry entry{actorModel, 0, 0};
  DObj* obj = Com_ServerDObjCreate(&entry, 1, nullptr, ACTOR);
  ASSERT_TRUE(BG_GetActorAimTagPos(PMOVE_HANDLER_SERVER, ACTOR, at));
  // The neck 5 forward of the spine: forward is +y here.
  EXPECT_NEAR(at[0], 100.0f, 1e-4f);
  EXPECT_NEAR(at[1], 5.0f, 1e-4f);
  EXPECT_NEAR(at[2], 68.0f, 1e-4f);
  EXPECT_EQ(DObjGetBoneMatrices(obj), nullptr) << "the DObj keeps no skeleton of the query";
  const PmoveHandler* row = BG_GetPmoveHandler(PMOVE_HANDLER_SERVER);
  EXPECT_FALSE(row->tagPosition(ACTOR, ScrString_InternConst("tag_missing"), at));
  EXPECT_FALSE(row->tagPosition(ACTOR + 1, ScrString_Find("j_neck"), at)) << "not in use";

  Com_SafeServerDObjFree(ACTOR);
  const DObjModelEntry spineOnly{headless, 0, 0};
  Com_ServerDObjCreate(&spineOnly, 1, nullptr, ACTOR);
  ASSERT_TRUE(BG_GetActorAimTagPos(PMOVE_HANDLER_SERVER, ACTOR, at));
  EXPECT_NEAR(at[1], 0.0f, 1e-4f);
  EXPECT_NEAR(at[2], 58.0f, 1e-4f);
}

TEST_F(HandlerTagTest, TheClientRowPlacesTheTagAtTheInterpolatedEntity) {
  ClientEntity* cent = CG_GetEntity(ACTOR);
  cent->inUse = 1;
  cent->currentState.eType = ET_ACTOR;
  std::memcpy(cent->lerpOrigin, origin, sizeof(origin));
  std::memcpy(cent->lerpAngles, angles, sizeof(angles));
  float at[3];
  EXPECT_FALSE(BG_GetActorAimTagPos(PMOVE_HANDLER_CLIENT, ACTOR, at)) << "no DObj";
  const DObjModelEntry entry{actorModel, 0, 0};
  Com_ClientDObjCreate(&entry, 1, nullptr, ACTOR);
  ASSERT_TRUE(BG_GetActorAimTagPos(PMOVE_HANDLER_CLIENT, ACTOR, at));
  EXPECT_NEAR(at[0], 100.0f, 1e-4f);
  EXPECT_NEAR(at[1], 5.0f, 1e-4f);
  EXPECT_NEAR(at[2], 68.0f, 1e-4f);
  // A skeleton the frame already computed is answered as it stands.
  DObj* obj = Com_GetClientDObj(ACTOR, 0);
  std::vector<DObjAnimMat> mats(DObjGetSkelAllocSize(obj) / sizeof(DObjAnimMat) + 1);
  DObjSetSkel(obj, mats.data(), 3);
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {0xE0000000u};
  DObjCalcSkel(obj, mask);
  mats[2].trans[2] = 90.0f;
  ASSERT_TRUE(BG_GetActorAimTagPos(PMOVE_HANDLER_CLIENT, ACTOR, at));
  EXPECT_NEAR(at[2], 98.0f, 1e-4f);
  EXPECT_EQ(DObjGetBoneMatrices(obj), mats.data());
  DObjSetSkel(obj, nullptr, 0);
}

}  // namespace
