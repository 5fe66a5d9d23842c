// The physics services effects, glass and dynamic entities use: the
// effects' record as physics start-up installs it, non-finite pushes
// ignored, collision setters that replace, hinges and the preset fields.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <limits>

#include "effects/fx_physics_hooks.h"
#include "effects/glass/fx_glass.h"
#include "physics/engine/phys_fx_services.h"
#include "physics/engine/phys_world.h"
#include "renderer/front/r_workers.h"
#include "phys_test_env.h"

namespace {

class PhysFxServicesTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    Phys_CreateClientWorlds();
  }
  static constexpr PhysWorldId W = 1;
};

TEST_F(PhysFxServicesTest, StartUpHandsEffectsObjectsOfTheirWorld) {
  const FxPhysicsHooks& hooks = FX_GetPhysicsHooks();
  ASSERT_NE(hooks.objCreate, nullptr);
  const float at[3] = {0, 0, 50};
  const uint64_t h = hooks.objCreate(FX_PHYSICS_WORLD, at, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, preset(1.0f));
  ASSERT_NE(h, 0u);
  EXPECT_FLOAT_EQ(z(W, h), 50.0f);
  EXPECT_EQ(hooks.modelPhysPreset(nullptr), nullptr);
  EXPECT_GT(Phys_ObjGetMass(W, h), 0.0f);
  hooks.objDestroy(FX_PHYSICS_WORLD, h);
  EXPECT_EQ(Phys_ObjGetMass(W, h), 0.0f) << "a stale handle answers the fallbacks";
  // What effects read of a gone object is what they had.
  float where[3] = {1, 2, 3}, turn[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  hooks.objGetInterpolatedState(FX_PHYSICS_WORLD, h, where, turn);
  EXPECT_EQ(where[0], 1.0f);
  EXPECT_EQ(where[2], 3.0f);
  EXPECT_EQ(turn[0], 0.5f);
  EXPECT_EQ(turn[3], 0.5f);
}

// The effects' step of their world is queued as kind 0, which the physics
// queue holds back while the effects' draw passes are pending: it must not
// move bodies the glass update and the passes of the frame still change.
TEST_F(PhysFxServicesTest, TheEffectsStepIsQueuedAsTheKindThatWaitsForTheirPasses) {
  const FxPhysicsHooks& hooks = FX_GetPhysicsHooks();
  ASSERT_NE(hooks.queueRunToTime, nullptr);
  const WorkerCmdQueue* queue = R_GetWorkerCmdQueue(WRKCMD_PHYSICS);
  const uint32_t head = queue->readIndex.load() % queue->capacity;
  hooks.queueRunToTime(FX_PHYSICS_WORLD, 20);
  ASSERT_EQ(queue->pendingCount.load(), 1);
  PhysRunCmd queued;
  std::memcpy(&queued, queue->buffer + head * queue->recordSize, sizeof(queued));
  EXPECT_EQ(queued.kind, 0u);
  EXPECT_EQ(queued.world, W);
  EXPECT_EQ(queued.timeMsec, 20);
  Phys_WaitForWorkerCmds();
  EXPECT_EQ(Phys_GetCurTime(W), 34) << "two minimum steps";
}

TEST_F(PhysFxServicesTest, ANonFinitePushIsIgnoredAndAFiniteOneMovesTheBody) {
  noDrag();
  const PhysObjHandle h = box(W, 0, 0, 100, 4, preset(1.0f));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float centre[3] = {0, 0, 100};
  const float bad[3] = {nan, 0, 0};
  Phys_ObjAddImpulse(W, h, centre, bad);
  const float badPoint[3] = {std::numeric_limits<float>::infinity(), 0, 0};
  const float push[3] = {10, 0, 0};
  Phys_ObjAddImpulse(W, h, badPoint, push);
  float v[3];
  Phys_ObjGetLinearVelocity(W, h, v);
  EXPECT_EQ(v[0], 0.0f);
  Phys_ObjAddImpulse(W, h, centre, push);
  Phys_ObjGetLinearVelocity(W, h, v);
  EXPECT_GT(v[0], 0.0f);
  EXPECT_TRUE(std::isfinite(v[0]));
}

TEST_F(PhysFxServicesTest, CollisionSettersReplaceTheShapeAndAHingeJoinsABodyToTheWorld) {
  const PhysObjHandle h = box(W, 0, 0, 100, 4, preset(1.0f));
  const PhysBounds b = {{0, 0, 0}, {8, 8, 2}};
  Phys_ObjSetCylinderCollision(W, h, &b, 0);
  EXPECT_TRUE(Phys_ObjHasCollision(W, h));
  Phys_ObjSetBoxCollision(W, h, &b, 0);
  EXPECT_TRUE(Phys_ObjHasCollision(W, h));
  const float anchor[3] = {8, 0, 100}, axis[3] = {0, 0, 1};
  const PhysJointHandle joint = Phys_HingeCreate(W, h, 0, anchor, axis, 0.0f, 10.0f, -0.7853982f, 0.7853982f);
  EXPECT_NE(joint, 0u);
  Phys_JointDestroy(W, joint);
}

// A glass system of one definition and two slots; slot 0 live.
struct OneGlassSlot {
  GlassPieceDef def{};
  GlassPieceState states[2]{};
  uint32_t geo[8]{};
  uint32_t inUse[1] = {0x80000000u};
  GlassSystem gs{};
  explicit OneGlassSlot(std::initializer_list<std::pair<int32_t, int32_t>> outline) {
    def.halfThickness = 0.25f;
    uint8_t n = 0;
    for (const auto& [x, y] : outline) geo[n++] = Glass_PackPoint(x, y);
    states[0].outlineCount = n;
    gs.defCount = 1;
    gs.defs = &def;
    gs.pieceLimit = 2;
    gs.states = states;
    gs.geoData = geo;
    gs.geoDataLimit = 8;
    gs.inUse = inUse;
  }
};

TEST_F(PhysFxServicesTest, AGlassPieceGetsASlabOfItsOutlinesHullAndItsDefinitionsThickness) {
  const FxPhysicsHooks& hooks = FX_GetPhysicsHooks();
  ASSERT_NE(hooks.objSetGlassShape, nullptr) << "physics start-up installs it";
  // In 1/32 units: a 4 x 2 rectangle with a notch (a concave corner).
  OneGlassSlot glass({{0, 0}, {128, 0}, {128, 64}, {64, 32}, {0, 64}});
  const PhysObjHandle h = box(W, 0, 0, 100, 4, preset(1.0f));
  float before[3];
  Phys_ObjGetCenterOfMass(W, h, before);
  hooks.objSetGlassShape(FX_PHYSICS_WORLD, h, &glass.gs, 0, 0);
  EXPECT_TRUE(Phys_ObjHasCollision(W, h));
  // The hull is the whole rectangle: its centre of mass is the middle.
  float c[3];
  Phys_ObjGetCenterOfMass(W, h, c);
  EXPECT_NEAR(c[0] - before[0], 2.0f, 1e-3f);
  EXPECT_NEAR(c[1] - before[1], 1.0f, 1e-3f);
  EXPECT_NEAR(c[2], before[2], 1e-3f);
  // A slot not live, or an outline without area, keeps the body solid with
  // a box.
  hooks.objSetGlassShape(FX_PHYSICS_WORLD, h, &glass.gs, 1, 0);
  EXPECT_TRUE(Phys_ObjHasCollision(W, h));
  OneGlassSlot flat({{0, 0}, {64, 0}, {128, 0}});
  hooks.objSetGlassShape(FX_PHYSICS_WORLD, h, &flat.gs, 0, 1);
  EXPECT_TRUE(Phys_ObjHasCollision(W, h));
}

TEST_F(PhysFxServicesTest, PresetFieldsAreReadAtTheirBytes) {
  PhysPreset* p = preset(2.0f);
  p->bulletForceScale = 1.5f;
  const float explosion[2] = {2.5f, 3.5f};
  std::memcpy(reinterpret_cast<uint8_t*>(p) + 28, explosion, sizeof(explosion));
  reinterpret_cast<uint8_t*>(p)[88] = 1;
  EXPECT_FLOAT_EQ(Phys_PresetBulletForceScale(p), 1.5f);
  EXPECT_FLOAT_EQ(Phys_PresetExplosionForceScale(p), 2.5f);
  EXPECT_FLOAT_EQ(Phys_PresetExplosionSpreadScale(p), 3.5f);
  EXPECT_TRUE(Phys_PresetUsesCylinder(p));
  EXPECT_FALSE(Phys_PresetUsesCylinder(nullptr));
  EXPECT_FLOAT_EQ(Dvar_FindVar("phys_gravityChangeWakeupRadius")->current.value, 120.0f);
  EXPECT_FLOAT_EQ(Dvar_FindVar("phys_autoDisableTime")->current.value, 0.9f);
}

}  // namespace
