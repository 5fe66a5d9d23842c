// Ragdoll instances over owners of bone chains: the states from pending to
// rest, sharing and releasing, the first velocities and the hit split,
// a root stuck in solid, the penetration pass, explosions and wakes, the
// done test, base-lerp bones and the bone matrices written back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "anim/dobj_skel.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_snapshot.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "ragdoll_test_env.h"

namespace {

// The root stands 100 units up with x and y at zero, so a sideways push or a yaw shows up as a
// plain number on one axis.
constexpr float ORIGIN[3] = {0.0f, 0.0f, 100.0f};
constexpr int32_t ENT = 10;

// Gives each test a freshly started environment in which a body keeps the velocity it was given.
// Tests that need falling bodies switch gravity back on themselves. With no force acting, a
// velocity read after a frame can be compared with the value worked out by hand.
class Ragdolls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment starts first and the settings are changed afterwards, so the zeros below
    // replace whatever values the start put there.
    env.start();
    // Bodies stay where they are put unless a test pushes them.
    RagdollEnv::setFloat("phys_gravity_ragdoll", 0.0f);
    RagdollEnv::setFloat("phys_dragLinear", 0.0f);
    RagdollEnv::setFloat("phys_dragAngular", 0.0f);
  }
  void TearDown() override {
    // The offset lives in the client game state rather than in the fixture, and one test sets it
    // to a non-zero value. It goes back to zero while the environment is still up.
    setSkeletonOffset(ZERO_OFFSET);
    env.stop();
  }
  // The published view's skeleton offset the ragdolls place bones against.
  static void setSkeletonOffset(const float* offset) {
    // Copies exactly three floats, so the caller must pass at least that many.
    std::memcpy(CG_GetClientGameState(0)->refdef.skeletonOffset, offset, 3 * sizeof(float));
  }
  static constexpr float ZERO_OFFSET[3] = {0.0f, 0.0f, 0.0f};

  // A ragdoll of a chain of `bones` on entity ENT, taken to the simulate
  // state (two frames).
  Ragdoll* simulating(int32_t bones, int32_t* handle = nullptr) {
    // The definition and the owner have to exist before the instance is made. The first frame
    // takes it from pending to capture. The second captures again, makes the bodies, and lets them
    // simulate if nothing blocks them. The state is not checked here, so callers assert it before
    // they touch a body.
    RagdollEnv::chainDef(0, bones);
    obj = env.owner(ENT, bones, ORIGIN);
    // The arguments after the definition index are reset, share, hit location and impulse. A
    // returned handle is the instance's index plus one, which leaves zero free to mean that
    // nothing was created.
    const int32_t h = Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr);
    if (handle) *handle = h;
    Ragdoll* r = Ragdoll_FromHandle(h);
    RagdollEnv::frame();
    RagdollEnv::frame();
    return r;
  }

  static void velocity(const Ragdoll* r, int32_t bone, float* out) {
    // Reads the physics world directly, not the pose, so the bone must already have a body. That
    // holds from the end of the second capture until the ragdoll rests, is reset or is released.
    Phys_ObjGetLinearVelocity(PHYS_ID_RAGDOLLS, r->bones[bone].obj, out);
  }

  RagdollEnv env;
  DObj* obj = nullptr;
};

TEST_F(Ragdolls, StatesRunFromPendingThroughCaptureAndSettleToRest) {
  RagdollEnv::chainDef(0, 3);
  obj = env.owner(ENT, 3, ORIGIN);
  // Frames here last 50 ms, as the captured time below confirms, so a life of 200 ms is used up
  // after about four of them. That is where the bound of six frames further down comes from.
  RagdollEnv::setInt("ragdoll_max_life", 200);
  const int32_t h = Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr);
  ASSERT_EQ(h, 1);
  Ragdoll* r = Ragdoll_FromHandle(h);
  EXPECT_EQ(r->state, RAGDOLL_STATE_PENDING);
  EXPECT_EQ(r->boneCount, 3);
  EXPECT_EQ(r->jointCount, 2);
  float p[3];
  // A pending ragdoll has captured no pose yet, so there is no position to report and the call
  // returns false.
  EXPECT_FALSE(Ragdoll_GetPosition(h, p));

  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_CAPTURE);
  // Chain bone i runs from model bone i to model bone i + 1. The third bone therefore spans model
  // bones 2 and 3, and an owner built for three bones carries four model bones.
  EXPECT_EQ(r->bones[2].skelBone, 2);
  EXPECT_EQ(r->bones[2].skelBone2, 3);
  // One capture is not enough for bodies: their first velocities come from the difference between
  // two captures. A zero handle means that no body exists.
  EXPECT_EQ(r->bones[0].obj, 0u);

  // The second capture makes the bodies (settle) and, with nothing in the
  // way, the same update lets them simulate.
  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  EXPECT_EQ(r->captureMsec, 50);
  for (int32_t i = 0; i < 3; ++i) EXPECT_NE(r->bones[i].obj, 0u) << i;
  EXPECT_NE(r->joints[0], 0u);
  EXPECT_NE(r->joints[1], 0u);
  EXPECT_EQ(Ragdoll_CountSimulating(), 1);
  ASSERT_TRUE(Ragdoll_GetPosition(h, p));
  EXPECT_NEAR(p[0], 0.0f, 1e-3f);
  EXPECT_NEAR(p[2], 100.0f, 1e-3f);
  float body[3];
  Phys_ObjGetPosition(PHYS_ID_RAGDOLLS, r->bones[1].obj, body);
  EXPECT_NEAR(body[0], RAGDOLL_TEST_BONE_SPACING, 1e-3f) << "bodies stand where the bones do";

  // Nothing moves: once its time in the state passes the life, it rests.
  int32_t frames = 0;
  // The cap of 20 frames keeps a ragdoll that never settles from hanging the test; the state check
  // after the loop then reports the failure.
  while (r->state == RAGDOLL_STATE_SIMULATE && frames < 20) {
    RagdollEnv::frame();
    ++frames;
  }
  EXPECT_EQ(r->state, RAGDOLL_STATE_REST);
  EXPECT_LE(frames, 6);
  // Coming to rest gives up the bodies and joints and the place among the simulating ones, but not
  // the pose. That is why the position can still be read afterwards.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(r->bones[i].obj, 0u);
  EXPECT_EQ(r->joints[0], 0u);
  EXPECT_EQ(Ragdoll_CountSimulating(), 0);
  EXPECT_TRUE(Ragdoll_GetPosition(h, p)) << "the last pose stays";
  EXPECT_NEAR(p[2], 100.0f, 1e-2f);
}

TEST_F(Ragdolls, AChainDroppedOnAFloorLandsAndComesToRest) {
  RagdollEnv::floorAt(0.0f);
  RagdollEnv::setFloat("phys_gravity_ragdoll", -800.0f);
  // 600 frames of 17 ms make 10200 ms, far less than this life of 100000 ms. The ragdoll can
  // therefore not rest by running out of time; its bodies have to settle.
  RagdollEnv::setInt("ragdoll_max_life", 100000);
  RagdollEnv::chainDef(0, 5);
  const float high[3] = {0.0f, 0.0f, 60.0f};
  obj = env.owner(ENT, 5, high);
  const int32_t h = Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr);
  Ragdoll* r = Ragdoll_FromHandle(h);
  int32_t frames = 0;
  for (; frames < 600 && r->state != RAGDOLL_STATE_REST; ++frames) RagdollEnv::frame(17);
  EXPECT_EQ(r->state, RAGDOLL_STATE_REST) << "after " << frames << " frames";
  float p[3];
  ASSERT_TRUE(Ragdoll_GetPosition(h, p));
  EXPECT_NEAR(p[2], 2.0f, 1.5f) << "the root lies on the floor, its radius up";
  EXPECT_LT(std::fabs(p[0]) + std::fabs(p[1]), 30.0f) << "it fell, it did not fly";
}

TEST_F(Ragdolls, ABodyOfShapeNHasNoCollisionAndOneWithoutASecondBoneNoLength) {
  RagdollEnv::floorAt(0.0f);
  RagdollEnv::setFloat("phys_gravity_ragdoll", -800.0f);
  // The two definitions differ in what is under test. The first has a second bone, and so a
  // length, but the shape "n"; the second is a box whose second bone is "none". Both owners start
  // at the same height over the same floor.
  RagdollEnv::run("ragdoll_bone 0 j_b0 j_b1 2 0.5 10 0.5 -1 0 n");
  RagdollEnv::run("ragdoll_bone 1 j_b0 none 2 0.5 10 0.5 -1 0 box");
  const float high[3] = {0.0f, 0.0f, 20.0f};
  obj = env.owner(ENT, 1, high);
  env.owner(ENT + 1, 1, high);
  Ragdoll* ghost = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr));
  const int32_t flatHandle = Ragdoll_Create(0, ENT + 1, 1, false, false, 0, nullptr);
  const Ragdoll* flat = Ragdoll_FromHandle(flatHandle);
  // 60 frames of 17 ms are 1020 ms. Two of them go into the captures, leaving about 0.99 s of free
  // fall: 0.5 * 800 * 0.99 * 0.99 is roughly 390 units. From a height of 20, the body without
  // collision ends far below the -100 checked here.
  for (int i = 0; i < 60; ++i) RagdollEnv::frame(17);
  float p[3];
  ASSERT_EQ(ghost->state, RAGDOLL_STATE_SIMULATE);
  Phys_ObjGetPosition(PHYS_ID_RAGDOLLS, ghost->bones[0].obj, p);
  EXPECT_LT(p[2], -100.0f) << "nothing to stop it";
  // The box may already have come to rest, so a state numbered after simulate is accepted too. For
  // the same reason its position is read through the ragdoll handle: a resting ragdoll has no body
  // left to ask.
  EXPECT_GE(flat->state, RAGDOLL_STATE_SIMULATE);
  ASSERT_TRUE(Ragdoll_GetPosition(flatHandle, p));
  EXPECT_TRUE(std::isfinite(p[2]));
  EXPECT_NEAR(p[2], 2.0f, 1.5f) << "a box of no length still lands";
}

TEST_F(Ragdolls, AnOwnerWithoutTheBonesFallsBackToIdleAfterFourUpdates) {
  RagdollEnv::run("ragdoll_bone 0 j_missing none 2 0.5 10 0.5 -1 0 box");
  obj = env.owner(ENT, 2, ORIGIN);
  Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr));
  // A missing bone is not fatal at once, since the owner's model may still gain it. Four updates
  // leave the ragdoll pending and the fifth gives up. Giving up does not drop the reference, so
  // the holder still has to release the handle.
  for (int i = 0; i < 4; ++i) {
    RagdollEnv::frame();
    EXPECT_EQ(r->state, RAGDOLL_STATE_PENDING) << i;
  }
  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_IDLE);
  EXPECT_EQ(r->refCount, 1) << "idle, still held";
}

TEST_F(Ragdolls, SharedInstancesCountTheirOwnersAndTheLastReleaseFreesThem) {
  int32_t h = 0;
  Ragdoll* r = simulating(3, &h);
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  // The handle is copied because the release clears the instance's own copy. A mass of zero for
  // the old handle is then the sign that the physics world has let go of the body.
  const PhysObjHandle root = r->bones[0].obj;
  // Sharing looks for an instance of the same entity and returns its handle with one more
  // reference. Reset is false here, so the bodies go on undisturbed.
  EXPECT_EQ(Ragdoll_Create(0, ENT, 0, false, true, 0, nullptr), h);
  EXPECT_EQ(r->refCount, 2);
  EXPECT_EQ(r->shared, 1);
  EXPECT_EQ(r->state, RAGDOLL_STATE_SIMULATE) << "a shared running instance goes on";
  // Without share a second instance is made for the same entity.
  const int32_t other = Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr);
  EXPECT_EQ(other, 2);
  Ragdoll_Release(other);

  Ragdoll_Release(h);
  EXPECT_EQ(r->refCount, 1);
  EXPECT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  EXPECT_NE(Phys_ObjGetMass(PHYS_ID_RAGDOLLS, root), 0.0f);
  Ragdoll_Release(h);
  EXPECT_EQ(r->refCount, 0);
  EXPECT_EQ(r->state, RAGDOLL_STATE_IDLE);
  EXPECT_EQ(Phys_ObjGetMass(PHYS_ID_RAGDOLLS, root), 0.0f) << "the bodies are gone";
  // The count is already zero. Another release must leave it there, because a negative count would
  // upset the next use of the slot.
  Ragdoll_Release(h);  // a free instance: nothing
  EXPECT_EQ(r->refCount, 0);

  // With share set and a reset, the shared instance starts over.
  const int32_t again = Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr);
  Ragdoll* a = Ragdoll_FromHandle(again);
  RagdollEnv::frame();
  EXPECT_EQ(a->state, RAGDOLL_STATE_CAPTURE);
  // Reset and share are both true: the caller gains a reference to the existing instance, which
  // goes back to pending. The reset must not wipe the count or the shared mark, or the first
  // holder's release would free the instance under the second.
  EXPECT_EQ(Ragdoll_Create(0, ENT, 0, true, true, 0, nullptr), again);
  EXPECT_EQ(a->state, RAGDOLL_STATE_PENDING);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(a->shared, 1) << "kept through the reset";
}

TEST_F(Ragdolls, CreationStopsAtTheSimulatingLimit) {
  RagdollEnv::chainDef(0, 2);
  obj = env.owner(ENT, 2, ORIGIN);
  RagdollEnv::setInt("ragdoll_max_simulating", 0);
  EXPECT_EQ(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr), 0);
  RagdollEnv::setInt("ragdoll_max_simulating", 1);
  const int32_t h = Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr);
  ASSERT_NE(h, 0);
  EXPECT_NE(Ragdoll_Create(0, ENT + 1, 0, false, false, 0, nullptr), 0) << "pending ones do not count";
  // Handle 2 is the instance made just above, as slots are handed out from the first free one.
  // Releasing it leaves a single ragdoll to go on to simulate and fill the limit of one.
  Ragdoll_Release(2);
  RagdollEnv::frame();
  RagdollEnv::frame();
  ASSERT_EQ(Ragdoll_FromHandle(h)->state, RAGDOLL_STATE_SIMULATE);
  EXPECT_EQ(Ragdoll_Create(0, ENT + 1, 0, false, false, 0, nullptr), 0);
  EXPECT_EQ(Ragdoll_Create(0, ENT, 1, false, false, 0, nullptr), 0) << "an empty definition";
  // Writing the reference counts by hand marks each slot as taken without building ragdolls. The
  // limit is then raised to 64 while one ragdoll simulates, so the refusal has to come from the
  // lack of a free slot.
  for (int32_t i = 0; i < RAGDOLL_MAX_INSTANCES; ++i) Ragdoll_FromHandle(i + 1)->refCount = 1;
  RagdollEnv::setInt("ragdoll_max_simulating", 64);
  EXPECT_EQ(Ragdoll_Create(0, ENT + 2, 0, false, false, 0, nullptr), 0) << "no instance free";
  // Starts at index 1 and so leaves handle 1 alone: that instance is real and still owns bodies.
  // The others were only marked and can simply be set back to free.
  for (int32_t i = 1; i < RAGDOLL_MAX_INSTANCES; ++i) Ragdoll_FromHandle(i + 1)->refCount = 0;
}

TEST_F(Ragdolls, FirstVelocitiesContinueTheCapturedMotion) {
  RagdollEnv::chainDef(0, 2);
  obj = env.owner(ENT, 2, ORIGIN);
  Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr));
  RagdollEnv::frame();
  // 5 units in 50 ms, and a quarter turn about z over 500 ms.
  const float moved[3] = {ORIGIN[0] + 5.0f, ORIGIN[1], ORIGIN[2]};
  // The move happens between the first and the second capture, because the starting velocity is
  // the change between those two divided by the time between them: 5 / 0.05 = 100 units a second.
  RagdollEnv::moveOwner(ENT, moved);
  CG_GetEntity(ENT)->lerpAngles[1] = 9.0f;
  RagdollEnv::frame(50, false);
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  float v[3], w[3];
  velocity(r, 0, v);
  EXPECT_NEAR(v[0], 100.0f, 1e-2f);
  EXPECT_NEAR(v[1], 0.0f, 1e-2f);
  EXPECT_NEAR(v[2], 0.0f, 1e-2f);
  Phys_ObjGetAngularVelocity(PHYS_ID_RAGDOLLS, r->bones[0].obj, w);
  EXPECT_NEAR(w[0], 0.0f, 1e-3f);
  // 9 degrees are 0.157 radians, and 50 ms go 20 times into a second, so the spin about z is about
  // 3.14 radians a second.
  EXPECT_NEAR(w[2], 9.0f * 0.017453292f * 20.0f, 1e-3f);
  // The second bone swung about the root too.
  velocity(r, 1, v);
  // The speed comes from the straight line between the two captured positions, not from the arc.
  // That is why the sine of 9 degrees (0.1564) is used and not the angle itself (0.1571).
  EXPECT_NEAR(v[1], RAGDOLL_TEST_BONE_SPACING * std::sin(9.0f * 0.017453292f) * 20.0f, 1e-2f);
}

TEST_F(Ragdolls, AHitGivesTheHitBoneAFifthAndSplitsTheRestOverTheOthers) {
  RagdollEnv::chainDef(0, 5);
  // Hit location 4 is torso_upper, and the mapping ties it to the third bone of the chain. Without
  // this line the location would count as no hit and the impulse would be dropped.
  RagdollEnv::run("ragdoll_hitloc_mapping 0 2 torso_upper");
  obj = env.owner(ENT, 5, ORIGIN);
  const float impulse[3] = {100.0f, 0.0f, -50.0f};
  Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 4, impulse));
  EXPECT_EQ(r->hitLocation, 4);
  RagdollEnv::frame();
  RagdollEnv::frame(50, false);
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  // The hit bone gets a fifth of the impulse, 100 / 5 = 20, and the other four share the remaining
  // 80, which is again 20 each. With five bones both shares are equal, so the whole chain must
  // move alike; on z the same sum gives -10.
  for (int32_t i = 0; i < 5; ++i) {
    float v[3];
    velocity(r, i, v);
    EXPECT_NEAR(v[0], 20.0f, 1e-3f) << i;
    EXPECT_NEAR(v[2], -10.0f, 1e-3f) << i;
  }
  // A hit location the definition does not map is no hit.
  const int32_t plain = Ragdoll_Create(0, ENT + 1, 0, false, false, 2, impulse);
  EXPECT_EQ(Ragdoll_FromHandle(plain)->hitLocation, 0);
  // 99 lies outside the known hit locations. It has to be turned down before it is used as an
  // index into the definition's map.
  EXPECT_EQ(Ragdoll_FromHandle(Ragdoll_Create(0, ENT + 2, 0, false, false, 99, impulse))->hitLocation, 0);
}

TEST_F(Ragdolls, AOneBoneRagdollWhoseHitMapsToNoBodyTakesTheWholeShare) {
  RagdollEnv::run("ragdoll_bone 0 j_b0 j_b1 2 0.5 10 0.5 -1 0 box");
  // The head is mapped to bone 3, which this one-bone definition does not have, so no body takes
  // the fifth meant for the hit bone.
  RagdollEnv::run("ragdoll_hitloc_mapping 0 3 head");
  obj = env.owner(ENT, 1, ORIGIN);
  const float impulse[3] = {0.0f, 50.0f, 0.0f};
  Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 2, impulse));
  RagdollEnv::frame();
  RagdollEnv::frame(50, false);
  ASSERT_NE(r->bones[0].obj, 0u);
  float v[3];
  velocity(r, 0, v);
  // Sharing the rest over the bone count less one would divide by zero here. The single body takes
  // the whole four fifths instead: 50 * 0.8 = 40.
  EXPECT_TRUE(std::isfinite(v[1]));
  EXPECT_NEAR(v[1], 40.0f, 1e-3f);
  EXPECT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
}

TEST_F(Ragdolls, ARootThatStartsInSolidAbandonsTheRagdollAndMarksTheEntity) {
  TestMapBuilder map;
  // The box reaches from 80 to 120 in height around the root at 100. The first frame only
  // captures, so the entity is still unmarked after it; the test for solid matters once the second
  // frame makes the bodies.
  const float mins[3] = {-20.0f, -20.0f, 80.0f}, maxs[3] = {20.0f, 20.0f, 120.0f};
  map.addBox(mins, maxs);
  map.install();
  RagdollEnv::chainDef(0, 3);
  obj = env.owner(ENT, 3, ORIGIN);
  Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr));
  RagdollEnv::frame();
  EXPECT_EQ(CG_GetEntity(ENT)->flags & CG_ENTITY_FLAG_FORCE_HIDDEN, 0u);
  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_IDLE);
  // Giving up removes the bodies and frees the place among the simulating ones, yet the reference
  // stays with whoever created the ragdoll.
  EXPECT_EQ(r->refCount, 1);
  EXPECT_EQ(CG_GetEntity(ENT)->flags & RAGDOLL_ENTITY_FLAG_STUCK, 0x20000u);
  for (const RagdollBone& b : r->bones) EXPECT_EQ(b.obj, 0u);
  EXPECT_EQ(Ragdoll_CountSimulating(), 0);
  CM_Shutdown();
}

TEST_F(Ragdolls, ABlockedLinkKeepsTheRagdollSettlingUntilTheWayIsClear) {
  // A wall around the second bone's centre of mass only.
  TestMapBuilder map;
  const float mins[3] = {12.0f, -10.0f, 90.0f}, maxs[3] = {30.0f, 10.0f, 110.0f};
  map.addBox(mins, maxs);
  map.install();
  RagdollEnv::chainDef(0, 2);
  obj = env.owner(ENT, 2, ORIGIN);
  Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr));
  RagdollEnv::frame();
  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_SETTLE);
  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_SETTLE);
  // A settling ragdoll already has bodies, so it takes up a place under the simulating limit just
  // like one that runs freely.
  EXPECT_EQ(Ragdoll_CountSimulating(), 1);
  // Gone with the wall, the next pass finds every link clear.
  CM_Shutdown();
  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
}

TEST_F(Ragdolls, AJointOnARootBoneIsSkipped) {
  RagdollEnv::run("ragdoll_bone 0 j_b0 j_b1 2 0.5 10 0.5 -1 0 cap 0 -1");
  // The trailing -1 is the parent, so both bones are roots. The joint below names bone 1, which
  // has nothing to be joined to. The joint handle stays zero, while the bone itself still gets a
  // body.
  RagdollEnv::run("ragdoll_bone 0 j_b1 j_b2 2 0.5 10 0.5 -1 0 cap 0 -1");
  RagdollEnv::run("ragdoll_joint 0 1 swivel");
  obj = env.owner(ENT, 2, ORIGIN);
  Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr));
  RagdollEnv::frame();
  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  EXPECT_EQ(r->joints[0], 0u);
  EXPECT_NE(r->bones[1].obj, 0u);
}

TEST_F(Ragdolls, AnExplosionHalfwayOutGivesThreeQuartersOfTheForce) {
  RagdollEnv::run("ragdoll_bone 0 j_b0 j_b1 2 0.5 10 0.5 -1 0 box");
  const float at[3] = {50.0f, 0.0f, 100.0f};
  obj = env.owner(ENT, 1, at);
  Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr));
  RagdollEnv::frame();
  RagdollEnv::frame(50, false);
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  RagdollEnv::setFloat("ragdoll_explode_force", 1000.0f);
  // With the upward bias at zero, the push follows the direction passed in and nothing is added to
  // it, so x must stay at zero although the body stands off to the side.
  RagdollEnv::setFloat("ragdoll_explode_upbias", 0.0f);
  // The explosion gives an impulse, and a velocity is impulse over mass. Multiplying back by the
  // mass and dividing by the force of 1000 leaves the falloff scale on its own.
  const float mass = Phys_ObjGetMass(PHYS_ID_RAGDOLLS, r->bones[0].obj);
  ASSERT_GT(mass, 0.0f);
  const float up[3] = {0.0f, 0.0f, 1.0f};
  Ragdoll_ExplosionEvent(0, false, ORIGIN, 0.0f, 100.0f, up, 1.0f, false);
  float v[3];
  velocity(r, 0, v);
  // The point is jittered by up to a unit per axis: 50 +- 1 units out.
  EXPECT_NEAR(v[2] * mass / 1000.0f, 0.75f, 0.011f);
  EXPECT_NEAR(v[0], 0.0f, 1e-3f);

  // Other clients, bad radii and points beyond the outer radius push nothing.
  const float before = v[2];
  // In turn: another client, an inner radius larger than the outer, an outer radius of zero, and
  // an outer radius of 40 with the body 50 away, which a jitter of one unit cannot bridge. No
  // frame runs in between, so the velocity can be compared exactly.
  Ragdoll_ExplosionEvent(1, false, ORIGIN, 0.0f, 100.0f, up, 1.0f, false);
  Ragdoll_ExplosionEvent(0, false, ORIGIN, 60.0f, 50.0f, up, 1.0f, false);
  Ragdoll_ExplosionEvent(0, false, ORIGIN, 0.0f, 0.0f, up, 1.0f, false);
  Ragdoll_ExplosionEvent(0, false, ORIGIN, 0.0f, 40.0f, up, 1.0f, false);
  velocity(r, 0, v);
  EXPECT_EQ(v[2], before);
  // The exploding-bullet settings, inside the inner radius: the full scale.
  RagdollEnv::setFloat("ragdoll_exploding_bullet_force", 200.0f);
  RagdollEnv::setFloat("ragdoll_exploding_bullet_upbias", 0.0f);
  // The body at 50 units lies within the inner radius of 80, so no falloff applies: 200 * 2 = 400.
  // The push adds to the velocity already there, which is why the earlier value is subtracted.
  Ragdoll_ExplosionEvent(0, false, ORIGIN, 80.0f, 100.0f, up, 2.0f, true);
  velocity(r, 0, v);
  EXPECT_NEAR((v[2] - before) * mass, 400.0f, 1e-2f);
}

TEST_F(Ragdolls, ARestingRagdollSimulatesAgainForAnExplosionWhenASlotIsFree) {
  RagdollEnv::setInt("ragdoll_max_life", 100);
  Ragdoll* r = simulating(2);
  for (int i = 0; i < 10 && r->state != RAGDOLL_STATE_REST; ++i) RagdollEnv::frame();
  ASSERT_EQ(r->state, RAGDOLL_STATE_REST);
  // Despite its name this is the zero vector. Without a direction the push points from the
  // explosion's origin towards the body, and so the second bone, which lies along x, gains a
  // positive x velocity.
  const float down[3] = {0.0f, 0.0f, 0.0f};
  // With no place free, the explosion must leave the resting ragdoll as it is. Making bodies first
  // and checking the limit afterwards would break the check on the body handle.
  RagdollEnv::setInt("ragdoll_max_simulating", 0);
  Ragdoll_ExplosionEvent(0, false, ORIGIN, 10.0f, 200.0f, down, 1.0f, false);
  EXPECT_EQ(r->state, RAGDOLL_STATE_REST);
  EXPECT_EQ(r->bones[0].obj, 0u);
  RagdollEnv::setInt("ragdoll_max_simulating", 32);
  Ragdoll_ExplosionEvent(0, false, ORIGIN, 10.0f, 200.0f, down, 1.0f, false);
  EXPECT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  ASSERT_NE(r->bones[0].obj, 0u);
  float v[3];
  velocity(r, 1, v);
  EXPECT_GT(v[0], 0.0f) << "pushed away from the origin";

  // A wake restarts the clock of a simulating ragdoll in reach only.
  r->stateMsec = 70;
  const float far[3] = {500.0f, 0.0f, 100.0f};
  Ragdoll_WakeNear(far, 10.0f);
  EXPECT_EQ(r->stateMsec, 70);
  Ragdoll_WakeNear(far, 0.0f);
  EXPECT_EQ(r->stateMsec, 70);
  // This point is 75 units from the root and the radius is only 10, yet it counts as in reach. The
  // test therefore allows for more than the bare radius, while a point 500 units off stays out.
  const float near[3] = {0.0f, 75.0f, 100.0f};
  Ragdoll_WakeNear(near, 10.0f);
  EXPECT_EQ(r->stateMsec, 0);
}

TEST_F(Ragdolls, DoneWaitsForTheCentreToStopThenForSleepOrTheLifeToRunOut) {
  RagdollEnv::setInt("ragdoll_max_life", 1000);
  struct Case {
    const char* what;
    float prevCenter[3];
    float displacement[3];
    int32_t stateMsec;
    int32_t bones;
    bool done;
  };
  // The squared lengths of the second and third displacements are 2 and 1.81, so the pair brackets
  // the threshold, and reaching it still counts as moving. A previous centre of zeros means there
  // is none yet, and that outweighs even a life long over. A time of 1001 is one past the life of
  // 1000.
  const Case cases[] = {
      {"no previous centre", {0, 0, 0}, {0, 0, 0}, 5000, 3, false},
      {"moving by the threshold", {1, 0, 0}, {1, 1, 0}, 5000, 3, false},
      {"stopped, life over", {1, 0, 0}, {1, 0.9f, 0}, 1001, 3, true},
      {"stopped, no bones", {1, 0, 0}, {0, 0, 0}, 0, 0, true},
      {"stopped, no bodies", {1, 0, 0}, {0, 0, 0}, 0, 3, true},
  };
  for (const Case& c : cases) {
    Ragdoll r{};
    std::memcpy(r.prevCenter, c.prevCenter, sizeof(r.prevCenter));
    std::memcpy(r.displacement, c.displacement, sizeof(r.displacement));
    r.stateMsec = c.stateMsec;
    r.boneCount = c.bones;
    EXPECT_EQ(Ragdoll_IsDone(&r), c.done) << c.what;
  }
  // An awake body keeps a stopped ragdoll going within its life.
  Ragdoll* live = simulating(2);
  ASSERT_FALSE(Phys_ObjIsAsleep(PHYS_ID_RAGDOLLS, live->bones[0].obj));
  // A non-zero previous centre, no displacement and a time of zero rule out the other answers, so
  // the outcome hangs on whether the bodies are asleep.
  live->prevCenter[0] = 1.0f;
  std::memset(live->displacement, 0, sizeof(live->displacement));
  live->stateMsec = 0;
  EXPECT_FALSE(Ragdoll_IsDone(live));
  // Both bodies are put to sleep before asking again, since one that is still awake would keep the
  // ragdoll going.
  Phys_ObjSetAsleep(PHYS_ID_RAGDOLLS, live->bones[0].obj, true);
  Phys_ObjSetAsleep(PHYS_ID_RAGDOLLS, live->bones[1].obj, true);
  EXPECT_TRUE(Ragdoll_IsDone(live));
}

TEST_F(Ragdolls, BaseLerpBonesHangFromTheirRagdollBone) {
  RagdollEnv::chainDef(0, 2);
  obj = env.owner(ENT, 3, ORIGIN);  // bones j_b0 .. j_b3
  // The first line names the ragdoll bone to hang from, bone 1. The second leaves it out, and it
  // is found by name: j_b2 is where bone 1 ends.
  RagdollEnv::run("ragdoll_baselerp_bone 0 j_b3 500 1");
  RagdollEnv::run("ragdoll_baselerp_bone 0 j_b2");
  Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr));
  RagdollEnv::frame();
  RagdollEnv::frame();
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  EXPECT_EQ(r->baseLerpBones[0].skelBone, 3);
  EXPECT_EQ(r->baseLerpBones[1].boneIndex, 1) << "the bone whose second name it is";
  // j_b3 lies two bones beyond j_b1, where ragdoll bone 1 begins, so the stored offset is twice
  // the spacing.
  EXPECT_NEAR(r->baseLerpOffsets[0].origin[0], 2.0f * RAGDOLL_TEST_BONE_SPACING, 1e-4f);
  // Base-lerp entries follow the ragdoll bones in the same pose array, so the first of them sits
  // at index RAGDOLL_MAX_BONES however few bones the definition has.
  const RagdollPoseEntry& hung = r->pose[r->curPose][RAGDOLL_MAX_BONES];
  const RagdollPoseEntry& from = r->pose[r->curPose][1];
  EXPECT_NEAR(hung.origin[0] - from.origin[0], 2.0f * RAGDOLL_TEST_BONE_SPACING, 1e-3f);
  EXPECT_NEAR(hung.origin[2], ORIGIN[2], 1e-3f);
  EXPECT_NEAR(std::fabs(hung.quat[3]), 1.0f, 1e-4f);
}

TEST_F(Ragdolls, BoneMatricesTakeThePoseOnceLessTheBoneMatrixOrigin) {
  int32_t h = 0;
  Ragdoll* r = simulating(2, &h);
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  const float matrixOrigin[3] = {1.0f, 2.0f, 3.0f};
  setSkeletonOffset(matrixOrigin);
  DObjAnimMat mats[DOBJ_MAX_BONES] = {};
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  // The mask counts bones from the highest bit down: 0x80000000 is bone 0 and 0x40000000 is bone
  // 1.
  mask[0] = 0xC0000000u;  // bones 0 and 1
  // Bones marked as computed are skipped, so the marks are cleared first; otherwise the call could
  // leave the zeroed matrices as they are.
  std::memset(obj->skel.computedBits, 0, sizeof(obj->skel.computedBits));
  Ragdoll_GetBoneMatrices(h, obj, mask, mats);
  const RagdollPoseEntry* pose = r->pose[r->curPose];
  for (int b = 0; b < 2; ++b) {
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(mats[b].trans[a], pose[b].origin[a] - matrixOrigin[a], 1e-4f);
    EXPECT_NEAR(mats[b].transWeight, 2.0f, 1e-4f);
  }
  EXPECT_EQ(mats[2].transWeight, 0.0f) << "not asked for";
  // A bone another writer has written is left alone.
  mats[0].trans[0] = 12345.0f;
  // The first call marked both bones as computed. The second must therefore keep the value planted
  // here instead of writing the pose again.
  Ragdoll_GetBoneMatrices(h, obj, mask, mats);
  EXPECT_EQ(mats[0].trans[0], 12345.0f);
}

// Where a skeleton matrix stands in the world when its frame is at origin
// turned by angles (null: the world's axes).
void placeInFrame(const DObjAnimMat& m, const float* origin, const float* angles, float* outPos, float* outQuat) {
  // The rows are the frame's axes in world terms. With a yaw of 90 degrees the first row is (0, 1,
  // 0), so a matrix at (1, 0, 0) in a frame at (5, -3, 40) stands at (5, -2, 40) in the world.
  Axis axis = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (angles) AnglesToAxis(angles, axis);
  for (int i = 0; i < 3; ++i)
    outPos[i] = origin[i] + m.trans[0] * axis[0][i] + m.trans[1] * axis[1][i] + m.trans[2] * axis[2][i];
  float frame[4];
  AxisToQuat(axis, frame);
  // The bone's own turn comes first and the frame's second; quaternion products depend on the
  // order, so swapping them would give another turn.
  QuatMultiply(m.quat, frame, outQuat);
}

void expectSameTurn(const float* a, const float* b, const char* what) {
  // A quaternion and its negative are the same turn, so the dot product may be 1 or -1. The
  // tolerance of 1e-4 lets through about 1.6 degrees of difference.
  const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << what;
}

// The controllers' ragdoll step: the driven bones' matrices are the bodies'
// pose in the frame asked for, computed and posed before the hierarchy, so
// the hierarchy keeps them and hangs the bones below from them.
TEST_F(Ragdolls, ThePoseStepWritesTheDrivenBonesInTheFrameAndTheHierarchyHangsTheRestFromThem) {
  int32_t h = 0;
  Ragdoll* r = simulating(2, &h);  // model bones j_b0 .. j_b2, the ragdoll on the first two
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  alignas(16) static DObjAnimMat skel[DOBJ_MAX_BONES];
  // The buffer has a fixed size, so it is checked against what the object needs before the object
  // is pointed at it.
  ASSERT_LE(size_t(DObjGetSkelAllocSize(obj)), sizeof(skel));
  std::memset(skel, 0, sizeof(skel));
  DObjSetSkel(obj, skel, 7);
  // Clears the posed and computed marks, so that a mark found afterwards was set by the pose step.
  DObjSkelClearAll(obj);
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  mask[0] = 0xE0000000u;  // bones 0, 1 and 2
  const float frameOrigin[3] = {5.0f, -3.0f, 40.0f};
  const float frameAngles[3] = {0.0f, 90.0f, 0.0f};
  Ragdoll_PoseClientEntity(h, obj, mask, frameOrigin, frameAngles);
  const RagdollPoseEntry* pose = r->pose[r->curPose];
  for (int32_t i = 0; i < r->boneCount; ++i) {
    const int32_t b = r->bones[i].skelBone;
    EXPECT_TRUE(DObjSkelIsBonePosed(obj, b)) << b;
    EXPECT_TRUE(DObjSkelIsBoneUpToDate(obj, b)) << b;
    float at[3], turn[4];
    placeInFrame(skel[b], frameOrigin, frameAngles, at, turn);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(at[a], pose[i].origin[a], 1e-3f) << b;
    expectSameTurn(turn, pose[i].quat, "bone turn");
    // Yawed a quarter turn: the frame's forward is the world's +y.
    EXPECT_NEAR(skel[b].trans[0], pose[i].origin[1] - frameOrigin[1], 1e-3f) << b;
  }
  EXPECT_FALSE(DObjSkelIsBonePosed(obj, 2)) << "the ragdoll does not drive bone 2";

  // The hierarchy keeps the written matrices and hangs bone 2 from bone 1
  // (these models' local offsets are zero: it stands where bone 1 stands,
  // turned as it is, and bone 1 is not where bone 0 is).
  const DObjAnimMat written1 = skel[1];
  // Runs after the pose step on purpose. The hierarchy fills in the bones that are still open, and
  // its result for bone 2 depends on bone 1 having been written already.
  DObjCalcBaseSkel(obj, mask);
  EXPECT_EQ(std::memcmp(&skel[1], &written1, sizeof(written1)), 0);
  EXPECT_GT(std::fabs(skel[1].trans[0] - skel[0].trans[0]) + std::fabs(skel[1].trans[1] - skel[0].trans[1]), 1.0f);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(skel[2].trans[a], skel[1].trans[a], 1e-3f) << a;
  expectSameTurn(skel[2].quat, skel[1].quat, "bone 2 under bone 1");

  // A bone another writer computed is left alone; nothing without a
  // handle or skeleton memory.
  skel[0].trans[0] = 12345.0f;
  Ragdoll_PoseClientEntity(h, obj, mask, frameOrigin, frameAngles);
  EXPECT_EQ(skel[0].trans[0], 12345.0f);
  // With the marks cleared, a posed bone after the next two calls could only come from those
  // calls: one passes handle zero, the other an object without skeleton memory.
  DObjSkelClearAll(obj);
  Ragdoll_PoseClientEntity(0, obj, mask, frameOrigin, frameAngles);
  EXPECT_FALSE(DObjSkelIsBonePosed(obj, 0));
  DObjSetSkel(obj, nullptr, 7);
  Ragdoll_PoseClientEntity(h, obj, mask, frameOrigin, frameAngles);
  EXPECT_FALSE(DObjSkelIsBonePosed(obj, 0));
}

// A client entity with a ragdoll takes the ragdoll's bones in the client
// game's controller step: in its own frame from the skeleton passes (both
// ragdoll fields needed), relative to the view origin from the base-pose
// entry, over the root placement.
TEST_F(Ragdolls, AClientEntityWithARagdollTakesTheRagdollsBonesInItsControllers) {
  int32_t h = 0;
  Ragdoll* r = simulating(2, &h);
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  alignas(16) static DObjAnimMat skel[DOBJ_MAX_BONES];
  ASSERT_LE(size_t(DObjGetSkelAllocSize(obj)), sizeof(skel));
  DObjSetSkel(obj, skel, 9);
  ClientEntity* cent = CG_GetEntity(ENT);
  const float entAngles[3] = {0.0f, 30.0f, 0.0f};
  std::memcpy(cent->lerpAngles, entAngles, sizeof(entAngles));
  const RagdollPoseEntry* pose = r->pose[r->curPose];
  const int32_t b0 = r->bones[0].skelBone;

  struct Case {
    uint8_t ragdoll;
    bool handle;
    bool takes;
  };
  // The flag and the handle must both be set. Each of the last two cases removes one of them, and
  // the ragdoll's bones must then not be posed.
  for (const Case c : {Case{1, true, true}, Case{0, true, false}, Case{1, false, false}}) {
    std::memset(skel, 0, sizeof(skel));
    DObjSkelClearAll(obj);
    cent->ragdoll = c.ragdoll;
    cent->ragdollHandle = c.handle ? uint32_t(h) : 0u;
    uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
    mask[0] = 0xE0000000u;
    CG_DoEntityControllers(obj, mask);
    EXPECT_EQ(DObjSkelIsBonePosed(obj, b0), c.takes) << int(c.ragdoll) << c.handle;
    if (!c.takes) continue;
    float at[3], turn[4];
    placeInFrame(skel[b0], cent->lerpOrigin, entAngles, at, turn);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(at[a], pose[0].origin[a], 1e-3f);
    expectSameTurn(turn, pose[0].quat, "entity frame");
  }

  // The base-pose entry places the root against the view origin; the
  // ragdoll's bones win over that placement.
  std::memset(skel, 0, sizeof(skel));
  DObjSkelClearAll(obj);
  CgControlledEntity ent{};
  std::memcpy(ent.origin, cent->lerpOrigin, sizeof(ent.origin));
  std::memcpy(ent.angles, entAngles, sizeof(ent.angles));
  ent.ragdoll = 1;
  ent.ragdollHandle = uint32_t(h);
  const float view[3] = {100.0f, 50.0f, 0.0f};
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  mask[0] = 0xE0000000u;
  CG_DoControllers(&ent, obj, mask, view);
  for (int32_t i = 0; i < r->boneCount; ++i) {
    const int32_t b = r->bones[i].skelBone;
    EXPECT_TRUE(DObjSkelIsBoneUpToDate(obj, b)) << b;
    // The base-pose entry keeps the world's axes and only subtracts the view origin, so the
    // entity's yaw of 30 degrees plays no part in the expected position.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(skel[b].trans[a], pose[i].origin[a] - view[a], 1e-3f) << b;
  }
  // Bone 2 hangs from bone 1: the root placement leaves it for the base
  // pose, which its parent carries.
  EXPECT_FALSE(DObjSkelIsBonePosed(obj, 2)) << "a child is no root";
  EXPECT_FALSE(DObjSkelIsBoneUpToDate(obj, 2));
  // The entity lets go of the ragdoll and the object lets go of the static buffer, so neither is
  // left pointing at this test's data.
  cent->ragdoll = 0;
  cent->ragdollHandle = 0;
  DObjSetSkel(obj, nullptr, 0);
}

TEST_F(Ragdolls, TheFrameWaitsWhilePausedOrDisabled) {
  Ragdoll* r = simulating(2);
  const int32_t updates = r->stateUpdates;
  const int32_t time = g_ragdoll.worldTime;
  Dvar_SetInt(com_dvars.cl_paused, 1);
  RagdollEnv::frame();
  EXPECT_EQ(r->stateUpdates, updates);
  EXPECT_EQ(g_ragdoll.worldTime, time);
  Dvar_SetInt(com_dvars.cl_paused, 0);
  Dvar_SetBool(Dvar_FindVar("ragdoll_enable"), false);
  RagdollEnv::frame();
  EXPECT_EQ(r->stateUpdates, updates);
  Dvar_SetBool(Dvar_FindVar("ragdoll_enable"), true);
  // The skipped frames are not made up for: one frame of 30 ms adds one update and exactly 30 ms
  // to the clock.
  RagdollEnv::frame(30);
  EXPECT_EQ(r->stateUpdates, updates + 1);
  EXPECT_EQ(g_ragdoll.worldTime, time + 30);
  EXPECT_EQ(Phys_GetCurTime(PHYS_ID_RAGDOLLS) >= time + 30, true) << "the world ran to the ragdoll clock";
}

TEST_F(Ragdolls, ChangingADefinitionSendsRunningInstancesBackToPending) {
  Ragdoll* r = simulating(3);
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  // Kept from before the change, because going back to pending clears the instance's handle and
  // the old body could not be checked otherwise.
  const PhysObjHandle root = r->bones[0].obj;
  RagdollEnv::run("ragdoll_selfpair 0 0 1");
  EXPECT_EQ(r->state, RAGDOLL_STATE_PENDING);
  EXPECT_EQ(r->bones[0].obj, 0u);
  EXPECT_EQ(Phys_ObjGetMass(PHYS_ID_RAGDOLLS, root), 0.0f) << "the old bodies do not stay behind";
  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_CAPTURE);
  // The instance is only capturing here and has no bodies yet, but a changed definition sends it
  // back to pending all the same.
  RagdollEnv::run("ragdoll_clear 0");
  EXPECT_EQ(r->state, RAGDOLL_STATE_PENDING);
}

TEST_F(Ragdolls, RecreatingRemakesTheBodiesOfSimulatingInstancesOnly) {
  RagdollEnv::run("ragdoll_bone 1 j_b0 j_b1 2 0.5 10 0.5 -1 0 box");
  Ragdoll* r = simulating(3);
  ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  const PhysObjHandle oldRoot = r->bones[0].obj;
  const PhysJointHandle oldJoint = r->joints[0];
  const float elsewhere[3] = {300.0f, 0.0f, 100.0f};
  env.owner(ENT + 1, 2, elsewhere);
  // No frame runs before the bodies are remade, so this instance is still pending. Remaking must
  // not give it bodies ahead of its captures.
  Ragdoll* pending = Ragdoll_FromHandle(Ragdoll_Create(0, ENT + 1, 1, false, false, 0, nullptr));
  Ragdoll_RecreateAll();
  EXPECT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
  EXPECT_NE(r->bones[0].obj, oldRoot);
  EXPECT_NE(r->bones[0].obj, 0u);
  EXPECT_EQ(Phys_ObjGetMass(PHYS_ID_RAGDOLLS, oldRoot), 0.0f) << "the old bodies went";
  EXPECT_NE(r->joints[0], 0u);
  EXPECT_NE(r->joints[0], oldJoint);
  EXPECT_EQ(pending->state, RAGDOLL_STATE_PENDING);
  EXPECT_EQ(pending->bones[0].obj, 0u);
  RagdollEnv::frame();
  EXPECT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
}

TEST_F(Ragdolls, EachClientStartsOnceAndItsShutdownGivesTheNamesBack) {
  RagdollEnv::chainDef(0, 2);
  // Binding turns the definition's bone names into counted strings. The count taken below is the
  // measure for the rest of the test.
  ASSERT_TRUE(Ragdoll_BindDef(0));
  const ScrString name = g_ragdoll.defs[0].bones[0].nameString;
  const uint32_t refs = ScrString_GetRefCount(name);
  Ragdoll_Init(0);
  EXPECT_EQ(g_ragdoll.defs[0].bound, 0);
  // Marks an unused slot by hand. The client's first start clears the instances, so whether the
  // mark survives tells a real start from a repeated one.
  g_ragdoll.instances[5].refCount = 1;
  ASSERT_TRUE(Ragdoll_BindDef(0));
  EXPECT_EQ(ScrString_GetRefCount(name), refs) << "a second bind holds no second reference";
  Ragdoll_Init(0);
  EXPECT_EQ(g_ragdoll.instances[5].refCount, 1) << "the client had started already";
  EXPECT_EQ(g_ragdoll.defs[0].bound, 1);
  // The shutdown gives back the one reference the binding held and clears the bound mark, so a
  // later use looks the names up again instead of using a string it no longer holds.
  Ragdoll_Shutdown(0);
  EXPECT_EQ(g_ragdoll.defs[0].bones[0].nameString, 0u);
  EXPECT_EQ(ScrString_GetRefCount(name), refs - 1);
  EXPECT_EQ(g_ragdoll.defs[0].bound, 0) << "names given back are made again before use";
  Ragdoll_Init(0);
  EXPECT_EQ(g_ragdoll.instances[5].refCount, 0);
  EXPECT_EQ(g_ragdoll.defs[0].boneCount, 2) << "the definitions stay";
}

// The hinge's turn of the child relative to its parent, in degrees.
float hingeDegrees(const Ragdoll* r) {
  float p[3], a[4], b[4];
  Phys_ObjGetPositionAndQuat(PHYS_ID_RAGDOLLS, r->bones[0].obj, p, a);
  Phys_ObjGetPositionAndQuat(PHYS_ID_RAGDOLLS, r->bones[1].obj, p, b);
  // a^-1 * b
  const float ax = -a[0], ay = -a[1], az = -a[2], aw = a[3];
  const float w = aw * b[3] - ax * b[0] - ay * b[1] - az * b[2];
  const float x = aw * b[0] + ax * b[3] + ay * b[2] - az * b[1];
  const float y = aw * b[1] - ax * b[2] + ay * b[3] + az * b[0];
  const float z = aw * b[2] + ax * b[1] - ay * b[0] + az * b[3];
  // Gives the size of the turn without its sign, from 0 to 180 degrees. For a turn of 20 degrees
  // the vector part is sin 10 = 0.174 and w is cos 10 = 0.985, and twice the arctangent is 20
  // again. The absolute value of w picks the shorter way round.
  return 2.0f * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w)) * 57.29578f;
}

TEST_F(Ragdolls, AHingeWithoutLimitsTurnsAboutTheBodysZAxisUpToAQuarterTurn) {
  struct Case {
    const char* limit;
    float maxDegrees;
  };
  const Case cases[] = {{nullptr, 90.0f}, {"ragdoll_limit 0 0 z 0 -20 20", 20.0f}};
  for (const Case& c : cases) {
    // Each case starts from a new environment, so the limit, bodies and definitions of one cannot
    // reach the other.
    env.stop();
    env.start();
    RagdollEnv::setFloat("phys_gravity_ragdoll", 0.0f);
    RagdollEnv::chainDef(0, 2);
    if (c.limit) RagdollEnv::run(c.limit);
    obj = env.owner(ENT, 2, ORIGIN);
    Ragdoll* r = Ragdoll_FromHandle(Ragdoll_Create(0, ENT, 0, false, false, 0, nullptr));
    RagdollEnv::frame();
    RagdollEnv::frame(50, false);
    ASSERT_EQ(r->state, RAGDOLL_STATE_SIMULATE);
    const float spin[3] = {0.0f, 0.0f, 10.0f};
    // 10 radians a second over 60 frames of 17 ms would be some 584 degrees if nothing held the
    // bone, so the spin is ample to reach either stop.
    Phys_ObjSetAngularVelocity(PHYS_ID_RAGDOLLS, r->bones[1].obj, spin);
    float most = 0.0f;
    for (int i = 0; i < 60; ++i) {
      RagdollEnv::frame(17);
      // The largest turn is kept because the bone can swing back from the stop; the last frame
      // alone could show a smaller angle.
      most = std::max(most, hingeDegrees(r));
    }
    // The margins give 82 to 98 degrees without a limit and 12 to 28 with one. The ranges do not
    // overlap, so an ignored limit cannot pass.
    EXPECT_GT(most, c.maxDegrees - 8.0f) << (c.limit ? c.limit : "no limit");
    EXPECT_LT(most, c.maxDegrees + 8.0f) << (c.limit ? c.limit : "no limit");
  }
}

}  // namespace
