// Client models posed on demand in a small skeleton scratch the test hands
// the client game, and the tag queries placed with the entity's pose.
#include "cgame/cg_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_vehicle_hooks.h"
#include "bgame/bg_entity_state.h"
#include "cgame/cg_effects_hooks.h"
#include "effects/fx_defs.h"
#include "effects/fx_standin.h"
#include "effects/fx_system.h"
#include "support/effects/fx_pending_requests.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/memory/scratch_stack.h"
#include "platform/shim/win32/process.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"
#include "cg_test_skel_scratch.h"
#include "xmodel_builder.h"

namespace {

constexpr int32_t ENTITY = 12;

CgTestSkelScratch& scratch() { return CgTestSkelScratch::get(); }

class Tags : public ::testing::Test {
 protected:
  void SetUp() override {
    ownStrings_ = !ScrString_IsInitialized();
    if (ownStrings_) ScrString_Init();
    ScratchStack_Init();
    DObjInit();
    Com_InitDObjs();
    CG_ClearEntities();
    CgTestSkelScratch::install();
    // tag_origin at the root; tag_a 10 forward and 40 up of it; tag_b 5
    // left of tag_a.
    model_ = models_.model("tags_test", {"tag_origin", "tag_a", "tag_b"});
    const float a[3] = {10.0f, 0.0f, 40.0f};
    const float b[3] = {0.0f, 5.0f, 0.0f};
    XModelBuilder::setLocalPose(model_, 1, a);
    XModelBuilder::setLocalPose(model_, 2, b);
    XModelBuilder::computeBasePose(model_);
    DObjModelEntry entry{model_, 0, 0};
    obj_ = Com_ClientDObjCreate(&entry, 1, nullptr, ENTITY);
    ClientEntity* cent = CG_GetEntity(ENTITY);
    cent->inUse = 1;
    const float origin[3] = {100.0f, 0.0f, 0.0f};
    const float angles[3] = {0.0f, 90.0f, 0.0f};
    std::memcpy(cent->lerpOrigin, origin, sizeof(origin));
    std::memcpy(cent->lerpAngles, angles, sizeof(angles));
  }
  void TearDown() override {
    CgTestSkelScratch::remove();
    Com_SafeClientDObjFree(ENTITY);
    CG_ClearEntities();
    Com_ShutdownDObjs();
    DObjShutdown();
    ScratchStack_Shutdown();
    if (ownStrings_) ScrString_Shutdown();
  }
  XModelBuilder models_;
  XModel* model_ = nullptr;
  DObj* obj_ = nullptr;
  bool ownStrings_ = false;
};

TEST_F(Tags, ATagIsPlacedWithTheEntitysOriginAndAngles) {
  ASSERT_NE(obj_, nullptr);
  float at[3];
  ASSERT_TRUE(CG_GetEntityTagPos(0, ENTITY, "tag_a", at));
  // Turned 90 degrees: the model's forward is the world's +y.
  EXPECT_NEAR(at[0], 100.0f, 1e-4f);
  EXPECT_NEAR(at[1], 10.0f, 1e-4f);
  EXPECT_NEAR(at[2], 40.0f, 1e-4f);
  ASSERT_TRUE(CG_GetEntityTagPos(0, ENTITY, "tag_b", at));
  EXPECT_NEAR(at[0], 95.0f, 1e-4f) << "the model's left is the world's -x";
  EXPECT_NEAR(at[1], 10.0f, 1e-4f);
  float axis[3][3], origin[3];
  ASSERT_TRUE(CG_GetEntityTagMatrix(0, ENTITY, "tag_a", axis, origin));
  EXPECT_NEAR(axis[0][1], 1.0f, 1e-5f);
  EXPECT_NEAR(axis[1][0], -1.0f, 1e-5f);
  EXPECT_NEAR(axis[2][2], 1.0f, 1e-5f);
  float quat[4];
  EXPECT_FALSE(CG_DObjGetTagQuat(nullptr, obj_, "tag_a", quat)) << "no pose, no answer";
  CgModelPose pose;
  ASSERT_TRUE(CG_GetEntityModelPose(0, ENTITY, &pose));
  ASSERT_TRUE(CG_DObjGetTagQuat(&pose, obj_, "tag_a", quat));
  Axis back;
  UnitQuatToAxis(quat, back);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(back[r][c], axis[r][c], 1e-5f) << r << c;
  uint8_t bone = 0;
  ASSERT_TRUE(CG_GetEntityTagBoneIndex(0, ENTITY, "tag_b", &bone));
  EXPECT_EQ(bone, 2);
  EXPECT_EQ(CG_GetEntityBoneName(0, ENTITY, 2), ScrString_Find("tag_b"));
}

TEST_F(Tags, TheSameTagTwiceInOneFramePosesOnceAndAgainNextFrame) {
  CgModelPose pose;
  ASSERT_TRUE(CG_GetEntityModelPose(0, ENTITY, &pose));
  float first[3], second[3];
  ASSERT_TRUE(CG_DObjGetWorldTagPos(&pose, obj_, "tag_a", first));
  EXPECT_EQ(scratch().allocations, 1);
  EXPECT_TRUE(CG_DObjPrepareBone(obj_, 1)) << "posed in this frame";
  EXPECT_FALSE(CG_DObjPrepareBone(obj_, 2)) << "the child was not asked for";
  // Mark the posed matrix: a second query that posed again would lose it.
  DObjGetBoneMatrices(obj_)[1].trans[2] += 500.0f;
  ASSERT_TRUE(CG_DObjGetWorldTagPos(&pose, obj_, "tag_a", second));
  EXPECT_NEAR(second[2], first[2] + 500.0f, 1e-3f) << "not posed again";
  EXPECT_EQ(scratch().allocations, 1) << "one skeleton a frame";
  CgTestSkelScratch::nextFrame();
  EXPECT_FALSE(CG_DObjPrepareBone(obj_, 1)) << "a new frame's skeleton starts unposed";
  ASSERT_TRUE(CG_DObjGetWorldTagPos(&pose, obj_, "tag_a", second));
  EXPECT_NEAR(second[2], first[2], 1e-4f) << "posed again in the next frame";
  EXPECT_EQ(scratch().allocations, 1);
}

TEST_F(Tags, TheWholeSkeletonIsPosedForAMask) {
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  mask[0] = 0x80000000u >> 2;  // bone 2
  const DObjAnimMat* mats = CG_DObjCalcSkel(nullptr, obj_, mask);
  ASSERT_NE(mats, nullptr);
  EXPECT_NEAR(mats[2].trans[0], 10.0f, 1e-4f);
  EXPECT_NEAR(mats[2].trans[1], 5.0f, 1e-4f);
  EXPECT_NEAR(mats[2].trans[2], 40.0f, 1e-4f);
  EXPECT_TRUE(CG_DObjPrepareBone(obj_, 1)) << "the parent was posed with it";
}

TEST_F(Tags, TheLockedPosingAnswersOnlyForTheFramesStamp) {
  uint32_t stamp = 0;
  ASSERT_TRUE(CG_GetSkelTimeStamp(&stamp));
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  mask[0] = 0x80000000u >> 2;  // bone 2
  EXPECT_EQ(CG_DObjCalcSkelLocked(obj_, stamp + 1, mask), nullptr) << "not this frame's stamp";
  EXPECT_EQ(scratch().allocations, 0) << "nothing posed for it";
  const DObjAnimMat* mats = CG_DObjCalcSkelLocked(obj_, stamp, mask);
  ASSERT_NE(mats, nullptr);
  EXPECT_NEAR(mats[2].trans[1], 5.0f, 1e-4f);
  EXPECT_TRUE(CG_DObjPrepareBone(obj_, 2));
  EXPECT_EQ(CG_DObjCalcSkelLocked(nullptr, stamp, mask), nullptr);
  CgTestSkelScratch::remove();
  EXPECT_FALSE(CG_GetSkelTimeStamp(&stamp)) << "no hooks, no stamp";
  EXPECT_EQ(CG_DObjCalcSkelLocked(obj_, stamp, mask), nullptr);
}

// A vehicle's bone controller on the client game's skeleton passes: the
// vehicles' row names "tag_a" the turret, turned 90 degrees about its up
// axis, counting the passes that ask for it and the turns it makes (the
// passes that find tag_a still free to claim).
struct TurnLog {
  int32_t passes = 0;
  int32_t turns = 0;
};
TurnLog g_turns;
const DObj* g_turnModel = nullptr;
bool turnTagA(int32_t, const ClientEntity*, CgVehicleControl* out) {
  ++g_turns.passes;
  if (g_turnModel && !DObjSkelIsBonePosed(g_turnModel, 1)) ++g_turns.turns;
  *out = CgVehicleControl{};
  out->bodyBone = out->barrelBone = out->tiltBone = CG_NO_BONE;
  std::memset(out->wheelBones, CG_NO_BONE, sizeof(out->wheelBones));
  std::memset(out->linkBones, CG_NO_BONE, sizeof(out->linkBones));
  out->turretBone = 1;
  out->turretYaw = 16384;
  out->suspensionHeight = CG_VEHICLE_NO_SUSPENSION;
  return true;
}

TEST_F(Tags, ABoneControllerTurnsTheTagOnceAFrame) {
  CgVehicleHooks row{};
  row.pose = turnTagA;
  CG_SetVehicleHooks(&row);
  g_turns = TurnLog{};
  g_turnModel = obj_;
  ClientEntity* cent = CG_GetEntity(ENTITY);
  cent->nextState.eType = ET_VEHICLE;
  float at[3], axis[3][3], origin[3];
  // tag_b (5 left of tag_a) swings round with tag_a's turn to 5 behind it:
  // model (5, 0, 40), in the world (turned 90) (100, 5, 40).
  ASSERT_TRUE(CG_GetEntityTagPos(0, ENTITY, "tag_b", at));
  EXPECT_NEAR(at[0], 100.0f, 1e-4f);
  EXPECT_NEAR(at[1], 5.0f, 1e-4f);
  EXPECT_NEAR(at[2], 40.0f, 1e-4f);
  ASSERT_TRUE(CG_GetEntityTagMatrix(0, ENTITY, "tag_a", axis, origin));
  EXPECT_NEAR(axis[0][0], -1.0f, 1e-5f) << "tag_a faces the world's -x (90 + 90 degrees)";
  EXPECT_NEAR(origin[1], 10.0f, 1e-4f) << "its own position stays";
  EXPECT_EQ(g_turns.turns, 1);
  EXPECT_EQ(g_turns.passes, 1) << "the second query found the bones posed";
  ASSERT_TRUE(CG_GetEntityTagPos(0, ENTITY, "tag_b", at));
  EXPECT_NEAR(at[1], 5.0f, 1e-4f) << "not turned twice";
  EXPECT_EQ(g_turns.passes, 1);
  // The next frame poses and turns again, once, though it asks for the
  // parent first and the child in a second pass.
  CgTestSkelScratch::nextFrame();
  ASSERT_TRUE(CG_GetEntityTagPos(0, ENTITY, "tag_a", at));
  ASSERT_TRUE(CG_GetEntityTagPos(0, ENTITY, "tag_b", at));
  EXPECT_NEAR(at[0], 100.0f, 1e-4f);
  EXPECT_NEAR(at[1], 5.0f, 1e-4f);
  EXPECT_EQ(g_turns.passes, 3);
  EXPECT_EQ(g_turns.turns, 2);
  // The whole-skeleton pose takes the same step.
  CgTestSkelScratch::nextFrame();
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  mask[0] = 0x80000000u >> 2;
  const DObjAnimMat* mats = CG_DObjCalcSkel(nullptr, obj_, mask);
  ASSERT_NE(mats, nullptr);
  // Placed in the world (the model has no tree): read back in model space.
  DObjAnimMat tagB;
  DObjSkelBoneToModel(obj_, &mats[2], &tagB);
  EXPECT_NEAR(tagB.trans[0], 5.0f, 1e-4f);
  EXPECT_NEAR(tagB.trans[1], 0.0f, 1e-4f);
  EXPECT_EQ(g_turns.turns, 3);
  // An entity of another type has no vehicle controllers: the tag stays.
  CgTestSkelScratch::nextFrame();
  cent->nextState.eType = 0;
  ASSERT_TRUE(CG_GetEntityTagPos(0, ENTITY, "tag_b", at));
  EXPECT_NEAR(at[0], 95.0f, 1e-4f);
  EXPECT_NEAR(at[1], 10.0f, 1e-4f);
  EXPECT_EQ(g_turns.passes, 4);
  CG_SetVehicleHooks(nullptr);
  g_turnModel = nullptr;
}

TEST_F(Tags, AnExhaustedScratchIsFatal) {
  scratch().exhausted = true;
  ShimProcess_SetExitThrows(true);
  float at[3];
  const std::string message = ExpectFatalError([&] { CG_GetEntityTagPos(0, ENTITY, "tag_a", at); });
  ShimProcess_SetExitThrows(false);
  EXPECT_EQ(message, "TOO MANY ANIMATED BONES - check if the total game bone count can be reduced");
}

TEST_F(Tags, AModelsBoneIsPlacedWithThePoseOfTheEntityItBelongsTo) {
  ASSERT_NE(obj_, nullptr);
  float axis[3][3], origin[3];
  // Bone 1 is tag_a: 10 forward and 40 up, the entity turned to +y.
  ASSERT_TRUE(CG_GetDObjBoneOrientation(0, obj_, 1, axis, origin));
  EXPECT_NEAR(origin[0], 100.0f, 1e-4f);
  EXPECT_NEAR(origin[1], 10.0f, 1e-4f);
  EXPECT_NEAR(origin[2], 40.0f, 1e-4f);
  EXPECT_NEAR(axis[0][1], 1.0f, 1e-5f);
  EXPECT_NEAR(axis[1][0], -1.0f, 1e-5f);
  // The entity moves: so does the bone.
  CG_GetEntity(ENTITY)->lerpOrigin[2] = 8.0f;
  ASSERT_TRUE(CG_GetDObjBoneOrientation(0, obj_, 1, axis, origin));
  EXPECT_NEAR(origin[2], 48.0f, 1e-4f);
  struct Case {
    const char* name;
    DObj* obj;
    int32_t bone;
  };
  const Case cases[] = {{"no model", nullptr, 0}, {"past the last bone", obj_, 3}, {"a negative bone", obj_, -1}};
  for (const Case& c : cases) EXPECT_FALSE(CG_GetDObjBoneOrientation(0, c.obj, c.bone, axis, origin)) << c.name;
}

TEST_F(Tags, MissingModelsTagsAndSkeletonsAnswerNothing) {
  float at[3];
  uint8_t bone = 7;
  struct Case {
    const char* name;
    int32_t entity;
    const char* tag;
  };
  const Case cases[] = {
      {"no such tag", ENTITY, "tag_missing"},
      {"empty tag name", ENTITY, ""},
      {"null tag name", ENTITY, nullptr},
      {"an entity without a model", ENTITY + 1, "tag_a"},
      {"the world", 3998, "tag_a"},
      {"a number past the view models", 4360, "tag_a"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CG_GetEntityTagPos(0, c.entity, c.tag, at)) << c.name;
    EXPECT_FALSE(CG_GetEntityTagBoneIndex(0, c.entity, c.tag, &bone)) << c.name;
  }
  EXPECT_EQ(CG_GetEntityBoneName(0, ENTITY, 3), 0u) << "past the last bone";
  EXPECT_EQ(CG_GetEntityBoneName(0, ENTITY + 1, 0), 0u);
  CgModelPose pose;
  ASSERT_TRUE(CG_GetEntityModelPose(0, ENTITY, &pose));
  EXPECT_FALSE(CG_DObjGetBoneWorldPos(&pose, obj_, 3, at));
  EXPECT_FALSE(CG_DObjGetBoneWorldPos(&pose, obj_, -1, at));
  // The effects system places no bone in this build: the world matrix
  // query answers what it answers.
  float matrix[4][3];
  EXPECT_FALSE(CG_GetEntityTagWorldMatrix(0, ENTITY, "tag_missing", matrix));
  // Without the client's scratch nothing is posed.
  CG_SetSkelHooks(nullptr);
  EXPECT_FALSE(CG_GetEntityTagPos(0, ENTITY, "tag_a", at));
  EXPECT_EQ(CG_DObjGetTagMatrixLocal(&pose, obj_, "tag_a"), nullptr);
  EXPECT_FALSE(CG_DObjPrepareBone(obj_, 0));
}

TEST_F(Tags, TheAxisOfABoneMatrixDoesNotDependOnTheQuaternionsLength) {
  float angles[3] = {20.0f, -35.0f, 10.0f};
  DObjAnimMat mat{};
  AnglesToQuat(angles, mat.quat);
  Axis unit, scaled;
  CG_BoneMatrixToAxis(&mat, unit);
  for (float& q : mat.quat) q *= 3.0f;
  CG_BoneMatrixToAxis(&mat, scaled);
  Axis want;
  AnglesToAxis(angles, want);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(unit[r][c], want[r][c], 1e-5f) << r << c;
      EXPECT_NEAR(scaled[r][c], want[r][c], 1e-5f) << r << c;
    }
}

// ---- effects bolted to tags ------------------------------------------------------

// Effects bolted to the entity's tags, played and stopped through the
// recording effects system; the plays are for local client 0 at the
// client-game time.
class BoltedEffects : public Tags {
 protected:
  void SetUp() override {
    Tags::SetUp();
    FX_StandInRecorder().clear();
    FX_StandInRecorder().enable(true);
    // The plays go through the real spawn: the client game answers the
    // entities' bones, and the entities are in the snapshot.
    FX_TestClearPlays();
    CG_InstallEffectsHooks();
    for (int32_t entity : {ENTITY, OTHER}) {
      CG_GetEntity(entity)->inUse = 1;
      CG_GetEntity(entity)->flags |= CG_ENT_IN_SNAPSHOT;
    }
    for (int32_t hand = 0; hand < CG_VIEW_MODEL_HANDS; ++hand) CG_ClearViewModelBolts(0, hand);
    CG_GetClientGameState(0)->time = 4321;
  }
  void TearDown() override {
    for (int32_t hand = 0; hand < CG_VIEW_MODEL_HANDS; ++hand) CG_ClearViewModelBolts(0, hand);
    Com_SafeClientDObjFree(CG_ViewModelHandEntity(0, 0));
    Com_SafeClientDObjFree(OTHER);
    CG_GetClientGameState(0)->time = 0;
    FX_StandInRecorder().enable(false);
    FX_StandInRecorder().clear();
    CG_RemoveEffectsHooks();
    FX_TestDropPendingRequests();
    FX_ShutdownSystem(0);
    Tags::TearDown();
  }
  // Small effects of one element that runs in the effect's frame, so a
  // play keeps following its entity's bone.
  static const FxEffectDef* effect(int32_t i) {
    static FxElemDef elem = [] {
      FxElemDef e{};
      e.flags = FX_ELEM_RUN_RELATIVE_TO_EFFECT;
      e.visualCount = 1;
      return e;
    }();
    static FxEffectDef defs[128] = {};
    defs[i].name = "bolted";
    defs[i].elemDefCountOneShot = 1;
    defs[i].elemDefs = &elem;
    return &defs[i];
  }
  // The plays queued on the effects system, oldest first.
  struct BoltedPlay {
    const FxEffectDef* def;
    int32_t time;
    int32_t entityNum;
    uint32_t tag;
  };
  static std::vector<BoltedPlay> plays() {
    std::vector<BoltedPlay> out;
    for (const FxSpawnRequest& r : FX_TestQueuedRequests())
      out.push_back({r.def, r.msecBegin, static_cast<int32_t>(r.entityNum), r.boneIndex});
    return out;
  }
  static std::vector<std::string> fxCalls(const char* name) {
    std::vector<std::string> out;
    for (const StandInCall& c : FX_StandInRecorder().calls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  static std::string fxArgs(const FxEffectDef* def, int32_t entity, uint32_t bone) {
    char text[96];
    std::snprintf(text, sizeof(text), "0 %p %d %u", static_cast<const void*>(def), entity, bone);
    return text;
  }
  // A model on the right hand's view-model entity.
  int32_t giveRightHand() {
    const int32_t hand = CG_ViewModelHandEntity(0, 0);
    DObjModelEntry entry{model_, 0, 0};
    EXPECT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, hand), nullptr);
    return hand;
  }
  static constexpr int32_t OTHER = 13;
};

TEST_F(BoltedEffects, APlayFindsTheTagsBoneForTheFirstClientAtTheGameTime) {
  CG_PlayBoltedEffectOnTag(1, effect(1), ENTITY, "tag_b");
  CG_PlayBoltedEffectOnTagForMask(3, effect(2), ENTITY, "tag_a");
  const std::vector<BoltedPlay> got = plays();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].def, effect(1));
  EXPECT_EQ(got[0].entityNum, ENTITY);
  EXPECT_EQ(got[0].tag, 2u) << "the bone, not the name";
  EXPECT_EQ(got[0].time, 4321);
  EXPECT_EQ(got[1].def, effect(2));
  EXPECT_EQ(got[1].tag, 1u);
  // Spawned where the bone stands: tag_b is (10, 5, 40) of the entity at
  // (100, 0, 0) turned by yaw 90.
  const FxSpawnRequest first = FX_TestQueuedRequests()[0];
  EXPECT_NEAR(first.origin[0], 95.0f, 1e-3f);
  EXPECT_NEAR(first.origin[1], 10.0f, 1e-3f);
  EXPECT_NEAR(first.origin[2], 40.0f, 1e-3f);
  const CgViewModelBolt* pairs = nullptr;
  EXPECT_EQ(CG_GetViewModelBolts(0, 0, &pairs) + CG_GetViewModelBolts(0, 1, &pairs), 0)
      << "a world entity is no view model";
  CG_StopBoltedEffectOnTag(0, effect(3), ENTITY, "tag_a");
  CG_KillBoltedEffectOnTag(0, effect(4), ENTITY, "tag_origin");
  EXPECT_EQ(fxCalls("FX_StopBoltedEffect"), std::vector<std::string>{fxArgs(effect(3), ENTITY, 1)});
  EXPECT_EQ(fxCalls("FX_KillBoltedEffect"), std::vector<std::string>{fxArgs(effect(4), ENTITY, 0)});
}

TEST_F(BoltedEffects, AMissingModelOrTagDoesNothing) {
  for (const char* tag : {"tag_missing", "", static_cast<const char*>(nullptr)}) {
    CG_PlayBoltedEffectOnTag(0, effect(1), ENTITY, tag);
    CG_PlayBoltedEffectOnTagForMask(0, effect(1), ENTITY, tag);
    CG_PlayBoltedEffectOnSecondTag(0, effect(1), ENTITY, tag);
    CG_StopBoltedEffectOnTag(0, effect(1), ENTITY, tag);
    CG_KillBoltedEffectOnTag(0, effect(1), ENTITY, tag);
  }
  // An entity without a model, and a hand without one.
  for (int32_t entity : {OTHER, CG_ViewModelHandEntity(0, 0)}) {
    CG_PlayBoltedEffectOnTag(0, effect(1), entity, "tag_a");
    CG_PlayBoltedEffectOnSecondTag(0, effect(1), entity, "tag_a");
    CG_StopBoltedEffectOnTag(0, effect(1), entity, "tag_a");
    CG_KillBoltedEffectOnTag(0, effect(1), entity, "tag_a");
  }
  EXPECT_TRUE(plays().empty());
  EXPECT_TRUE(FX_StandInRecorder().calls().empty());
  const CgViewModelBolt* pairs = nullptr;
  EXPECT_EQ(CG_GetViewModelBolts(0, 0, &pairs), 0);
}

TEST_F(BoltedEffects, AHandRecordsSixtyFourDistinctBoltsAndPlaysThemAll) {
  const int32_t hand = giveRightHand();
  for (int32_t i = 0; i < 65; ++i) CG_PlayBoltedEffectOnTag(0, effect(i), hand, "tag_a");
  const CgViewModelBolt* pairs = nullptr;
  ASSERT_EQ(CG_GetViewModelBolts(0, 0, &pairs), 64) << "the 65th is not recorded";
  EXPECT_EQ(pairs[0].effect, effect(0));
  EXPECT_EQ(pairs[0].bone, 1u);
  EXPECT_EQ(pairs[63].effect, effect(63));
  ASSERT_EQ(plays().size(), 65u) << "but it still plays";
  EXPECT_EQ(plays()[64].def, effect(64));
  EXPECT_EQ(plays()[64].entityNum, hand);
}

TEST_F(BoltedEffects, OneEffectTwiceOnOneBoneIsRecordedOnce) {
  const int32_t hand = giveRightHand();
  CG_PlayBoltedEffectOnTag(0, effect(5), hand, "tag_b");
  CG_PlayBoltedEffectOnTag(0, effect(5), hand, "tag_b");
  CG_PlayBoltedEffectOnTag(0, effect(5), hand, "tag_a");
  // The mask's form plays without recording.
  CG_PlayBoltedEffectOnTagForMask(0, effect(6), hand, "tag_b");
  const CgViewModelBolt* pairs = nullptr;
  ASSERT_EQ(CG_GetViewModelBolts(0, 0, &pairs), 2);
  EXPECT_EQ(pairs[0].bone, 2u);
  EXPECT_EQ(pairs[1].bone, 1u);
  EXPECT_EQ(pairs[1].effect, effect(5));
  EXPECT_EQ(plays().size(), 4u);
}

TEST_F(BoltedEffects, TheSecondTagIsTheSameNameInALaterModel) {
  // Two weapons of three bones each: the second's tag_a is bone 4.
  XModel* second = models_.model("tags_test_second", {"tag_origin", "tag_a", "tag_c"});
  const DObjModelEntry entries[2] = {{model_, 0, 0}, {second, 0, 0}};
  ASSERT_NE(Com_ClientDObjCreate(entries, 2, nullptr, OTHER), nullptr);
  CG_PlayBoltedEffectOnSecondTag(2, effect(7), OTHER, "tag_a");
  CG_PlayBoltedEffectOnSecondTag(0, effect(8), OTHER, "tag_b");  // only in the first
  CG_PlayBoltedEffectOnSecondTag(0, effect(9), OTHER, "tag_c");  // only in the second
  CG_PlayBoltedEffectOnSecondTag(0, effect(10), ENTITY, "tag_a");  // one model
  const std::vector<BoltedPlay> got = plays();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].def, effect(7));
  EXPECT_EQ(got[0].entityNum, OTHER);
  EXPECT_EQ(got[0].tag, 4u);
  EXPECT_EQ(got[0].time, 4321);
}

}  // namespace
