// The entity-type handlers against a small fake server: the handler table,
// missile launch time, trail and ignition, the brush-model link and its
// padding, primary lights with their changed marks and cone clamp, the
// turret's barrel wrap and its aim posed before it is drawn.
#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"
#include "cg_test_tag_models.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "anim/dobj_pool.h"
#include "anim/dobj_render_services.h"
#include "anim/dobj_skel.h"
#include "cg_test_skel_scratch.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_entity_types.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_posing.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_tags.h"
#include "localchan/lchan.h"
#include "renderer/back/material/r_model_services.h"

namespace {

// The server side of a test: the time and the entity numbers the next snapshot will report. Tests
// change both between frames. The entities' own records live elsewhere and are written through the
// fixture's state().
struct FakeServer {
  uint32_t serverTime = 1000;
  std::vector<uint16_t> entities;
};
// The snapshot hook is a captureless lambda, so it reaches the current test's fake server through
// this pointer. SetUp must set it before the first frame().
FakeServer* server;

CgServerSnapshotHooks fakeHooks() {
  CgServerSnapshotHooks h{};
  h.fillServerSnapshot = [](ServerSnapshot* out) {
    out->serverTime = server->serverTime;
    out->entityCount = int32_t(server->entities.size());
    // Only the numbers of the present entities go into the snapshot here. An entity left out of
    // this list is not in the frame, even if its record was filled.
    for (size_t i = 0; i < server->entities.size(); ++i) out->entities[i] = server->entities[i];
  };
  return h;
}
// Kept at namespace scope because SetUp hands its address to the client game, which must be able
// to call through it for the whole test.
const CgServerSnapshotHooks FAKE_HOOKS = fakeHooks();

const FxEffectDef* fx(int32_t n) { return CgTestTagModels::effect(n); }
// Gives a distinct pointer per number, such as 0x9010 for 1, with no sound behind it. It may be
// compared or passed along but must not be read through.
const SoundAliasList* snd(int32_t n) { return reinterpret_cast<const SoundAliasList*>(uintptr_t(0x9000 + 16 * n)); }

class EntityTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = new FakeServer{};
    LChan_Init();
    server = fake;
    CG_SetServerSnapshotHooks(&FAKE_HOOKS);
    CG_ResetSnapshotState();
    CG_ResetFrameState();
    CG_EventStandInReset();
    CG_EventStandInRecorder().enable(true);
    Com_InitDObjs();
    bolted_.emplace();
  }
  void TearDown() override {
    bolted_.reset();
    CG_EventStandInRecorder().enable(false);
    CG_EventStandInReset();
    // The hooks go before the fake server is deleted, since the fill function reads that object.
    CG_SetServerSnapshotHooks(nullptr);
    CG_ResetSnapshotState();
    delete fake;
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  // Steps server time by 50 ms, runs capture, transition and freeing in that order, then sets the
  // client's time to the server's. The first call in a test therefore leaves the client at 1050.
  // Records written through state() reach the handlers only after this.
  void frame() {
    fake->serverTime += 50;
    CG_CaptureServerFrame(0.05f, 1);
    CG_TransitionEntities();
    CG_FreeDepartedEntities();
    cgs().time = int32_t(fake->serverTime);
  }
  // The fake server fills the records the client game captures.
  EntityState& state(int32_t n) { return *LChan_WriteSnapshotEntityState(n); }
  // Counts recorded calls since the last clear(), so a test clears the recorder just before the
  // call it wants to measure.
  size_t count(const std::string& name) {
    size_t n = 0;
    for (const StandInCall& c : CG_EventStandInRecorder().calls())
      if (c.name == name) ++n;
    return n;
  }
  // Creates an animated model with no parts, enough for handlers that only need one to exist. A
  // failed assertion here leaves just this helper, and the test body goes on.
  void model(int32_t n) { ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, n), nullptr); }
  FakeServer* fake;
  std::optional<CgTestBoltedPlays> bolted_;
};

TEST_F(EntityTypes, EachTypeRunsItsHandlerAndTheOthersNone) {
  struct Case {
    uint8_t type;
    const char* call;  // null: nothing at all
  };
  // Types 9 and 11 share the vehicle handler, and 0, 13 and 15 simply draw. A null entry demands
  // that no call at all is recorded. Types 3, 5, 7 and 8 have tests of their own below.
  const Case cases[] = {{0, "CG_AddModelToScene"}, {1, nullptr},  {4, nullptr}, {9, "CG_RunVehicleHandler"},
                        {10, nullptr},             {11, "CG_RunVehicleHandler"}, {12, nullptr},
                        {13, "CG_AddModelToScene"}, {14, nullptr}, {15, "CG_AddModelToScene"}};
  for (const Case& c : cases) {
    fake->entities = {20};
    state(20).eType = c.type;
    model(20);
    frame();
    // Cleared after frame(), so that calls recorded while the frame was built cannot count as the
    // handler's.
    CG_EventStandInRecorder().clear();
    CG_AddEntityOfType(0, CG_GetEntity(20), true, false);
    if (c.call)
      EXPECT_EQ(count(c.call), 1u) << CG_GetEntityTypeName(c.type);
    else
      EXPECT_TRUE(CG_EventStandInRecorder().calls().empty()) << CG_GetEntityTypeName(c.type);
    // The next case creates a model for the same entity number, so this one has to be freed first.
    Com_SafeClientDObjFree(20);
  }
  EXPECT_STREQ(CG_GetEntityTypeName(7), "ET_PRIMARY_LIGHT");
  // Without an animated model a general entity is not drawn.
  CG_EventStandInRecorder().clear();
  // The loop's last step freed entity 20's model, so type 0, which was drawn in the first case,
  // now reaches its handler without one.
  state(20).eType = 0;
  frame();
  CG_AddEntityOfType(0, CG_GetEntity(20), true, false);
  EXPECT_EQ(count("CG_AddModelToScene"), 0u);
}

// The entity handlers hand the entity's model to the render flags: during
// the HUD's model pass a general entity and an actor whose models the game
// made detectable are drawn marked.
TEST_F(EntityTypes, DetectableModelsAreDrawnMarkedDuringTheHudsModelPass) {
  struct Case {
    uint8_t type;
    uint8_t modelFlags;
    bool pass;
    uint32_t mark;
  };
  // The last two cases are the negatives: a detected model outside the pass gets no mark, and
  // neither does an unflagged model inside it.
  const Case cases[] = {
      {0, DOBJ_FLAG_DETECTED, true, CG_RF_MODEL_DETECTED},
      {0, DOBJ_FLAG_ENHANCEABLE, true, CG_RF_MODEL_ENHANCEABLE},
      {13, DOBJ_FLAG_DETECTABLE, true, CG_RF_MODEL_DETECTABLE},
      {13, DOBJ_FLAG_DETECTED, false, 0},
      {0, 0, true, 0},
  };
  for (const Case& c : cases) {
    fake->entities = {20};
    state(20).eType = c.type;
    model(20);
    // Set on the model just created, as each case frees the model of the case before along with
    // its flags.
    Com_GetClientDObj(20, 0)->flags = c.modelFlags;
    frame();
    CG_SetHudModelPass(0, c.pass, 1);
    CG_EventStandInRecorder().clear();
    CG_AddEntityOfType(0, CG_GetEntity(20), true, false);
    // The render flags are the second word of the recorded arguments, so the text after the first
    // space is parsed, and stoul stops at the next space.
    std::vector<uint32_t> flags;
    for (const StandInCall& call : CG_EventStandInRecorder().calls())
      if (call.name == "CG_AddModelToScene")
        flags.push_back(uint32_t(std::stoul(call.args.substr(call.args.find(' ') + 1))));
    ASSERT_EQ(flags.size(), 1u) << int(c.type);
    // Only the three detection bits are compared, so other render flags on the add do not matter.
    // The size check above also guards the read of flags[0].
    EXPECT_EQ(flags[0] & (CG_RF_MODEL_DETECTED | CG_RF_MODEL_ENHANCEABLE | CG_RF_MODEL_DETECTABLE), c.mark)
        << int(c.type) << " " << int(c.modelFlags);
    Com_SafeClientDObjFree(20);
  }
  // Switches the pass off again so that it does not stay on after this test.
  CG_SetHudModelPass(0, false, 0);
}

TEST_F(EntityTypes, AMissileLaunchedInTheFutureIsNeitherDrawnNorHeard) {
  CgEventWeaponInfo rocket{};
  rocket.sounds[CG_WSND_PROJECTILE][0] = snd(1);
  rocket.effects[CG_WFX_TRAIL] = fx(1);
  CG_EventStandInSetWeapon(0, rocket);
  fake->entities = {21};
  state(21).eType = 3;
  model(21);
  frame();
  struct Case {
    int32_t launchOffset;  // from now
    bool seen;
  };
  // The edge lies between 1 and 0: a launch time 1 ms ahead still hides the missile, while a
  // launch time equal to the current time shows it.
  for (const Case c : {Case{100, false}, Case{1, false}, Case{0, true}, Case{-500, true}}) {
    const int32_t launch = cgs().time + c.launchOffset;
    // The launch time is the first four bytes of the type data, copied as bytes. It goes straight
    // into the client's next state, so no further frame is needed and the current time stays the
    // same for each case.
    std::memcpy(CG_GetTransitionState(21)->nextState.typeData, &launch, 4);
    // The handler keeps flags on the entity between calls. They are cleared so that a case does
    // not start with what an earlier one set.
    CG_GetEntity(21)->flags &= ~0x72u;
    CG_EventStandInRecorder().clear();
    CgTest_RecordSounds(true);
    CG_Missile(0, CG_GetEntity(21), true);
    EXPECT_EQ(CgTest_ListPicks().size(), c.seen ? 1u : 0u) << c.launchOffset;
    CgTest_RecordSounds(false);
    EXPECT_EQ(count("CG_AddModelToScene"), c.seen ? 1u : 0u) << c.launchOffset;
  }
  Com_SafeClientDObjFree(21);
}

TEST_F(EntityTypes, ALandedGrenadeLosesItsTrailOnce) {
  CgEventWeaponInfo grenade{};
  grenade.effects[CG_WFX_TRAIL] = fx(1);
  CG_EventStandInSetWeapon(0, grenade);
  fake->entities = {22};
  state(22).eType = 3;
  CgTestTagModels tags;
  // The order of the names gives the bone indices, so "tag_fx" is bone 1, the number expected in
  // the trail's line below.
  tags.give(22, {"tag_origin", "tag_fx"});
  frame();
  CgTestTagModels::clear();
  FX_StandInRecorder().clear();
  FX_StandInRecorder().enable(true);
  ClientEntity* cent = CG_GetEntity(22);
  CG_Missile(0, cent, true);
  // The trail plays on the model's "tag_fx".
  const std::string trail = CgTestTagModels::line(fx(1), 22, 1);
  EXPECT_EQ(CgTestTagModels::plays(), std::vector<std::string>{trail});
  EXPECT_TRUE(cent->flags & CG_MISSILE_TRAIL);
  cent->flags |= CG_MISSILE_LANDED;
  // Three calls after landing, because the point is that the stop happens on one of them and is
  // not repeated on the others.
  for (int32_t i = 0; i < 3; ++i) CG_Missile(0, cent, true);
  size_t stops = 0;
  for (const StandInCall& c : FX_StandInRecorder().calls())
    if (c.name == "FX_StopBoltedEffect") {
      ++stops;
      // The stop must name the same effect, entity and bone as the play did, so it ends this trail
      // and not another.
      EXPECT_EQ(c.args, "0 " + trail);
    }
  EXPECT_EQ(stops, 1u);
  EXPECT_EQ(CgTestTagModels::plays(), std::vector<std::string>{trail}) << "the trail does not come back";
  FX_StandInRecorder().enable(false);
  FX_StandInRecorder().clear();
  CgTestTagModels::clear();
}

TEST_F(EntityTypes, DelayedIgnitionWaitsForItsDelay) {
  CgEventWeaponInfo rocket{};
  rocket.effects[CG_WFX_TRAIL] = fx(1);
  rocket.effects[CG_WFX_IGNITION] = fx(2);
  rocket.ignitionDelayMs = 300;
  struct Case {
    int32_t kind;
    int32_t sinceLaunch;
    bool ignited;
  };
  // With a delay of 300, kind 3 is still waiting at exactly 300 ms and ignites at 301. Kind 6 is
  // not ignited at 100 ms, while kind 5 is, so the delay does not hold kind 5 back.
  const Case cases[] = {{3, 300, false}, {3, 301, true}, {6, 100, false}, {5, 100, true}};
  fake->entities = {23};
  state(23).eType = 3;
  model(23);
  frame();
  for (const Case& c : cases) {
    rocket.projectileKind = c.kind;
    CG_EventStandInSetWeapon(0, rocket);
    const int32_t launch = cgs().time - c.sinceLaunch;
    std::memcpy(CG_GetTransitionState(23)->nextState.typeData, &launch, 4);
    // Needed here because the kind 6 case follows an ignited one and expects both flags to be
    // clear.
    CG_GetEntity(23)->flags &= ~0x72u;
    CG_Missile(0, CG_GetEntity(23), false);
    EXPECT_EQ((CG_GetEntity(23)->flags & CG_MISSILE_IGNITED) != 0, c.ignited) << c.kind << " " << c.sinceLaunch;
    // The trail is expected exactly when ignition is: a missile still waiting for its delay has no
    // trail either.
    EXPECT_EQ((CG_GetEntity(23)->flags & CG_MISSILE_TRAIL) != 0, c.ignited) << c.kind << " " << c.sinceLaunch;
  }
  Com_SafeClientDObjFree(23);
}

TEST_F(EntityTypes, ABrushMoverInsideItsPaddingKeepsItsLink) {
  const float mins[3] = {-8.0f, -8.0f, -8.0f};
  const float maxs[3] = {8.0f, 8.0f, 8.0f};
  CG_EventStandInSetBrushBounds(3, mins, maxs);
  fake->entities = {24};
  state(24).eType = 5;
  state(24).index = 3;
  state(24).modelWord = ES_MODEL_WORD_BRUSH;
  frame();
  ClientEntity* cent = CG_GetEntity(24);
  cent->lerpOrigin[0] = 0.0f;
  CG_EventStandInRecorder().clear();
  // A forced link stores the box without padding, which makes the first small move in the table
  // below leave it.
  CG_UpdateBrushModelLink(24, true);
  float centre[3], half[3];
  ASSERT_TRUE(CG_GetBrushModelLink(24, centre, half));
  EXPECT_FLOAT_EQ(half[0], 8.0f) << "exact when forced";
  struct Case {
    float x;
    bool relinked;
  };
  // Exact box: any move relinks, with 16 units of padding; then moves that
  // keep the box inside the padded one do not.
  const Case cases[] = {{1.0f, true}, {10.0f, false}, {17.0f, false}, {17.5f, true}, {1.6f, false}};
  for (const Case& c : cases) {
    cent->lerpOrigin[0] = c.x;
    CG_EventStandInRecorder().clear();
    CG_UpdateBrushModelLink(24, false);
    EXPECT_EQ(count("CG_LinkBrushModel"), c.relinked ? 1u : 0u) << c.x;
  }
  ASSERT_TRUE(CG_GetBrushModelLink(24, centre, half));
  EXPECT_FLOAT_EQ(half[0], 24.0f);
  // While the renderer holds the world, nothing is relinked.
  CG_EventStandInSetWorldLockCount(1);
  // Far outside the padded box and with a forced call, so the lock count is the one thing that can
  // hold the relink back.
  cent->lerpOrigin[0] = 500.0f;
  CG_EventStandInRecorder().clear();
  CG_UpdateBrushModelLink(24, true);
  EXPECT_EQ(count("CG_LinkBrushModel"), 0u);
}

TEST_F(EntityTypes, APrimaryLightIsMarkedChangedOnlyForItsShape) {
  // Four lights make indices 0 to 3 valid: light 2 is used first, and index 7 at the end is out of
  // range.
  CG_EventStandInSetPrimaryLights(4);
  CgPrimaryLightDef def{};
  def.coneLimit = 1.0f;  // no cone: the direction is not animated
  CG_EventStandInSetPrimaryLightDef(2, def);
  fake->entities = {25};
  EntityState& s = state(25);
  s.eType = 7;
  s.index = 2;
  // In a light's type data the colour bytes start at offset 0, the intensity is a float at 4 and
  // the radius a float at 8.
  const float intensity = 1.0f, radius = 200.0f;
  std::memcpy(s.typeData + 4, &intensity, 4);
  std::memcpy(s.typeData + 8, &radius, 4);
  frame();
  frame();
  // This first call stores the light's starting shape. It is not counted, and the cases below are
  // judged against what it left.
  CG_PrimaryLight(0, CG_GetEntity(25));
  struct Case {
    const char* what;
    uint8_t red;
    float radius;
    bool marked;
  };
  // Each case is compared with the one before it. Red changes while the radius stays 200, so there
  // is no mark; 200 to 300 marks; 300 again does not.
  const Case cases[] = {{"colour only", 255, 200.0f, false}, {"radius", 255, 300.0f, true}, {"same", 255, 300.0f, false}};
  for (const Case& c : cases) {
    s.typeData[0] = c.red;
    std::memcpy(s.typeData + 8, &c.radius, 4);
    frame();
    frame();
    CG_EventStandInRecorder().clear();
    CG_PrimaryLight(0, CG_GetEntity(25));
    EXPECT_EQ(count("CG_MarkPrimaryLightChanged"), c.marked ? 1u : 0u) << c.what;
  }
  // The colour still reached the runtime light, with byte 255 read as 1.0, although the
  // colour-only change set no mark.
  EXPECT_FLOAT_EQ(CG_GetPrimaryLightRuntime(2)->color[0], 1.0f);
  // A light index the map does not have is skipped.
  s.index = 7;
  frame();
  CG_EventStandInRecorder().clear();
  CG_PrimaryLight(0, CG_GetEntity(25));
  EXPECT_EQ(count("CG_MarkPrimaryLightChanged"), 0u);
}

TEST_F(EntityTypes, ALightTurnedOppositeItsMapDirectionKeepsTheMapDirection) {
  CG_EventStandInSetPrimaryLights(1);
  CgPrimaryLightDef def{};
  def.coneLimit = 0.5f;
  def.direction[0] = 1.0f;  // the map's light shines along +x
  CG_EventStandInSetPrimaryLightDef(0, def);
  struct Case {
    float yaw;  // the light's forward; its direction is the negation
    float expected[3];
  };
  // The cone limit is the cosine of its half angle, here 0.5 for 60 degrees. A unit direction on
  // the edge has 0.5 along the map's axis and sqrt(1 - 0.25), about 0.866, across it.
  const float s = std::sqrt(0.75f);
  const Case cases[] = {
      {180.0f, {1.0f, 0.0f, 0.0f}},  // inside the cone
      {0.0f, {1.0f, 0.0f, 0.0f}},    // exactly opposite: 1 - d^2 is 0
      {90.0f, {0.5f, -s, 0.0f}},     // pulled onto the cone's edge
  };
  fake->entities = {26};
  for (const Case& c : cases) {
    EntityState& st = state(26);
    st.eType = 7;
    st.index = 0;
    st.apos.trBase[1] = c.yaw;
    frame();
    frame();
    CG_PrimaryLight(0, CG_GetEntity(26));
    const float* d = CG_GetPrimaryLightRuntime(0)->direction;
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.expected[i], 1e-4f) << c.yaw << " axis " << i;
    // In the opposite case the part across the axis has zero length, and scaling it to unit length
    // would divide by zero and give NaN.
    for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(d[i]));
  }
}

TEST_F(EntityTypes, ATurretBarrelWrapsIntoAFullTurn) {
  CgEventWeaponInfo gun{};
  gun.spinningBarrel = true;
  gun.barrelSpinSpeed = 1.0f;
  CG_EventStandInSetWeapon(0, gun);
  CG_EventStandInSetSpinFraction(1.0f);
  fake->entities = {27};
  state(27).eType = 8;
  frame();
  struct Case {
    float before;
    int32_t frameTime;  // ms; the step is frame time x 0.36
    float after;
  };
  // At speed 1 and full spin, 5 ms steps 1.8 degrees, so 359 becomes 360.8 and wraps to 0.8. A
  // step of 0.72 from 359.28 lands on 360 and must read 0. A step of 36 from 10 does not wrap, and
  // 1000 ms is one whole turn.
  const Case cases[] = {{359.0f, 5, 0.8f}, {359.28f, 2, 0.0f}, {10.0f, 100, 46.0f}, {0.0f, 1000, 0.0f}};
  for (const Case& c : cases) {
    CG_SetTurretBarrelAngle(27, c.before);
    cgs().frameTime = c.frameTime;
    CG_UpdateTurretPose(27);
    EXPECT_NEAR(CG_GetTurretBarrelAngle(27), c.after, 1e-3f) << c.before << " + " << c.frameTime;
    EXPECT_LT(CG_GetTurretBarrelAngle(27), 360.0f);
  }
  // 359 plus a step of 2 is 1.
  gun.barrelSpinSpeed = 2.0f / (0.36f * 50.0f);
  // At speed 1, 50 ms would step 18 degrees, so a speed of 2 / 18 makes the step exactly 2.
  CG_EventStandInSetWeapon(0, gun);
  CG_SetTurretBarrelAngle(27, 359.0f);
  cgs().frameTime = 50;
  CG_UpdateTurretPose(27);
  EXPECT_NEAR(CG_GetTurretBarrelAngle(27), 1.0f, 1e-3f);
  // The five bones are looked up once.
  const CgEntityTransitionState* ts = CG_GetTransitionState(27);
  // Entity 27 was given no model in this test, so none of the bones can be found and each slot
  // reads 255.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(ts->turretBones[i], 255) << i;
}

// A turret drawn this frame (its model has no anim tree) goes to the scene
// with its aim kept by the client game, not posed: the renderer's pose of
// the model (the animation code's render services, on the renderer's
// thread) turns its pivot by the aim of the add, whatever the entity's aim
// is by then.
TEST_F(EntityTypes, ADrawnTurretIsPosedByTheRendererWithTheAimItWentToTheSceneWith) {
  CgTestTagModels tags;
  CgTestSkelScratch::install();
  DObj_InstallRenderServices();
  // The pivot is fourth in this list, which is why its matrix is read at index 3 further down.
  DObj* obj = tags.give(27, {"tag_origin", "tag_aim", "tag_aim_animated", "tag_aim_pivot", "tag_flash"});
  ASSERT_NE(obj, nullptr);
  fake->entities = {27};
  state(27).eType = 8;
  const float aim[2] = {0.0f, 90.0f};  // pitch, yaw
  std::memcpy(state(27).typeData, aim, sizeof(aim));
  frame();
  // Only one frame has run, so the previous state is made equal to the new one. Blending between
  // them then yields the full 90 degrees of yaw.
  CG_GetEntity(27)->currentState = CG_GetEntity(27)->nextState;
  CgTestSkelScratch::nextFrame();
  CG_AddEntityOfType(0, CG_GetEntity(27), true, false);
  ASSERT_EQ(count("CG_AddModelToScene"), 1u);
  uint32_t stamp = 0;
  ASSERT_TRUE(CG_GetSkelTimeStamp(&stamp));
  // One bit per bone, counted from the top of the first word: the five highest bits are the
  // turret's five bones, and the remaining words are zero.
  uint32_t all[DOBJ_BONE_MASK_WORDS] = {0xF8000000u};
  EXPECT_FALSE(DObjSkelIsValid(obj, stamp) && DObjSkelAreBonesUpToDate(obj, all)) << "left to the renderer";
  // If the pose read the entity's aim now instead of the one kept at the add, the pivot would come
  // out unturned and the checks below would fail.
  CG_GetEntity(27)->turretAngles[1] = 0.0f;  // the main thread goes on
  const RModelServices* sv = R_GetModelServices();
  ASSERT_NE(sv, nullptr);
  // The skeleton is locked around the pose computation, as the pose is written into the model's
  // shared skeleton.
  sv->lockSkeleton(obj);
  const auto* mats = reinterpret_cast<const DObjAnimMat*>(sv->computePose(obj, all));
  sv->unlockSkeleton(obj);
  ASSERT_NE(mats, nullptr);
  // The pivot (the yaw bone) turns a quarter about z.
  const DObjAnimMat& pivot = mats[3];
  // The quaternion need not have unit length, so its parts are divided by its length before they
  // are compared.
  const float len = std::sqrt(pivot.quat[0] * pivot.quat[0] + pivot.quat[1] * pivot.quat[1] +
                              pivot.quat[2] * pivot.quat[2] + pivot.quat[3] * pivot.quat[3]);
  // A 90 degree turn about z has z = sin 45 and w = cos 45, both sqrt(0.5). Absolute values are
  // used because a quaternion and its negation are the same rotation.
  EXPECT_NEAR(std::fabs(pivot.quat[2]) / len, std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(std::fabs(pivot.quat[3]) / len, std::sqrt(0.5f), 1e-4f);
  CgTestSkelScratch::remove();
}

}  // namespace
