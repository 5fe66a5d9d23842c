// Water of the client worlds: sensor bodies made from the map's water
// volumes, buoyancy and drag on the bodies in them, entry splashes at most
// once per interval, and the limit of water bodies per world.
#include "support/effects/fx_pending_requests.h"
#include <cmath>
#include <vector>

#include "effects/fx_standin.h"
#include "physics/engine/phys_water.h"
#include "phys_test_env.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_mesh_fixtures.h"

namespace {

constexpr PhysWorldId W = PHYS_ID_CLIENT_ENTS;
constexpr float HALF = 8.0f;
constexpr float DENSITY = 0.01f;
constexpr float LINEAR_DRAG = 0.5f;
constexpr int32_t INTERVAL = 500;

// A water preset as the asset lays it out.
struct alignas(8) TestWaterPreset {
  const char* name;
  float flow[3];
  float density, linearDrag, angularDrag, waveHeight, noiseScale, turbulence;
  float smallSize, largeSize, slowSpeed, fastSpeed, surfaceSpeed, surfaceFraction;
  int32_t splashInterval;
  const FxEffectDef* effects[7];
};
static_assert(sizeof(TestWaterPreset) == PHYS_WATER_PRESET_SIZE);

class PhysWaterTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    FX_TestClearPlays();
    std::memset(&preset_, 0, sizeof(preset_));
    preset_.density = DENSITY;
    preset_.linearDrag = LINEAR_DRAG;
    preset_.noiseScale = 64.0f;
    preset_.smallSize = 100.0f;
    preset_.largeSize = 10000.0f;
    preset_.slowSpeed = 50.0f;
    preset_.fastSpeed = 400.0f;
    preset_.splashInterval = INTERVAL;
    for (int i = 0; i < 7; ++i) preset_.effects[i] = reinterpret_cast<const FxEffectDef*>(&effectIds_[i]);
  }
  void TearDown() override {
    Phys_DestroyClientWorlds();
    Phys_UnloadWorld();
    for (qvPolytopeData& p : pieces_) qvPolytopeData_Clear(&p);
    FX_TestClearPlays();
    PhysTest::TearDown();
  }

  // A map whose brush model 0 is empty and whose brush models 1.. are
  // water boxes 200 wide with their top at z = 0, one per volume.
  void loadWaterMap(int32_t volumes) {
    pieces_.resize(static_cast<size_t>(volumes));
    models_.assign(static_cast<size_t>(volumes) + 1, PhysBrushModelRec{0, 0, -1});
    waters_.assign(static_cast<size_t>(volumes), PhysWaterVolume{});
    for (int32_t i = 0; i < volumes; ++i) {
      qvPolytopeData_Init(&pieces_[i]);
      qvPolytopeData_SetBox(&pieces_[i], {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, -100.0f)},
                            qvVec_Set(100.0f, 100.0f, 100.0f));
      pieces_[i].tag = -1;
      models_[i + 1] = {i, 1, -1};
      waters_[i].preset = reinterpret_cast<const PhysWaterPreset*>(&preset_);
      waters_[i].origin[0] = 1000.0f * static_cast<float>(i);
      waters_[i].brushModel = static_cast<uint16_t>(i + 1);
    }
    PhysWorldMapView& m = g_phys.map;
    m.name = "water_test";
    m.brushModels = models_.data();
    m.brushModelCount = static_cast<uint32_t>(models_.size());
    m.pieces = pieces_.data();
    m.pieceCount = static_cast<uint32_t>(pieces_.size());
    m.waters = waters_.data();
    m.waterCount = static_cast<uint32_t>(waters_.size());
    Phys_CreateClientWorlds();
  }

  PhysObjHandle cube(float z, const PhysPreset* p) { return box(W, 0.0f, 0.0f, z, HALF, p); }
  // Runs the world by one 20 ms step.
  void step() {
    now_ += 20;
    Phys_RunToTimeNow(W, now_);
  }
  static std::vector<FxTestPlay> splashes() { return FX_TestPlays(); }

  TestWaterPreset preset_;
  int effectIds_[7] = {};
  std::vector<qvPolytopeData> pieces_;
  std::vector<PhysBrushModelRec> models_;
  std::vector<PhysWaterVolume> waters_;
  int32_t now_ = 0;
};

TEST_F(PhysWaterTest, EveryClientWorldGetsOneSensorPerVolumeAndTheServerWorldNone) {
  loadWaterMap(2);
  Phys_CreateServerWorld();
  for (PhysWorldId w : {PHYS_ID_CLIENT_ENTS, PHYS_ID_RAGDOLLS, PHYS_ID_MODEL_FIRST + 7}) {
    const PhysWorld& pw = g_phys.worlds[w];
    ASSERT_EQ(pw.waterCount, 2u) << "world " << w;
    const qvBody* b = body(pw.waterBodies[1].body);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(qvBody_Kind(b), QV_BODY_KINEMATIC);
    EXPECT_EQ(pw.waterBodies[1].entity, 3999);
    EXPECT_NEAR(qvVec_X(b->transform.p), 1000.0f, 1e-3f);
    const qvFixture* f = qvIndexPool_Get<qvFixture>(&qvWorld_Get(lib(w))->pools[QV_POOL_FIXTURES], b->firstFixture);
    EXPECT_EQ(f->sensor, 1);
  }
  EXPECT_EQ(g_phys.worlds[PHYS_ID_SERVER].waterCount, 0u);
  Phys_DestroyWaterBodies(W);
  EXPECT_EQ(g_phys.worlds[W].waterCount, 0u);
}

TEST_F(PhysWaterTest, MoreThanSixteenVolumesFillSixteenWaterBodies) {
  loadWaterMap(20);
  EXPECT_EQ(g_phys.worlds[W].waterCount, static_cast<uint32_t>(PHYS_MAX_WATER_BODIES));
  EXPECT_NE(body(g_phys.worlds[W].waterBodies[PHYS_MAX_WATER_BODIES - 1].body), nullptr);
}

TEST_F(PhysWaterTest, AHalfSubmergedBoxInStillWaterGetsBuoyancyAtItsSubmergedCentreAndDrag) {
  loadWaterMap(1);
  const PhysObjHandle h = cube(0.0f, preset(4.0f));
  step();  // the pair is found and touches
  // Put it back half under with a known velocity and clear what the step left.
  Phys_ObjSetPosition(W, h, PHYS_TEST_ZERO);
  const float v[3] = {3.0f, 0.0f, -10.0f};
  Phys_ObjSetLinearVelocity(W, h, v);
  Phys_ObjSetAngularVelocity(W, h, PHYS_TEST_ZERO);
  qvBody* b = body(h);
  b->force = b->torque = qvVec_Zero();

  Phys_LockWorld(W);
  Phys_ApplyWaterBodies(W);
  Phys_UnlockWorld(W);
  const float volume = 16.0f * 16.0f * 8.0f;  // the lower half
  const float g = 800.0f, m = 4.0f, phi = 0.5f;
  EXPECT_NEAR(qvVec_Z(b->force), DENSITY * g * volume - LINEAR_DRAG * m * phi * v[2], 0.05f);
  EXPECT_NEAR(qvVec_X(b->force), -LINEAR_DRAG * m * phi * v[0], 1e-3f);
  // Applied at the centroid of the submerged half (4 below the centre):
  // the x drag at that arm turns the box about y.
  EXPECT_NEAR(qvVec_Y(b->torque), -4.0f * qvVec_X(b->force), 0.01f);
  EXPECT_NEAR(qvVec_X(b->torque), 0.0f, 0.01f);
}

TEST_F(PhysWaterTest, AnAsleepBodyIsWokenWithItsVelocitiesClearedBeforeThePush) {
  loadWaterMap(1);
  const PhysObjHandle h = cube(0.0f, preset(4.0f));
  step();
  Phys_ObjSetPosition(W, h, PHYS_TEST_ZERO);
  qvBody* b = body(h);
  b->force = b->torque = qvVec_Zero();
  b->linearVelocity = qvVec_Set(0, 0, -50.0f);
  b->flags |= QV_BODY_ASLEEP;
  b->sleepTime = 1.0f;
  Phys_LockWorld(W);
  Phys_ApplyWaterBodies(W);
  Phys_UnlockWorld(W);
  EXPECT_FALSE(b->flags & QV_BODY_ASLEEP);
  EXPECT_EQ(b->sleepTime, 0.0f);
  EXPECT_EQ(qvVec_Z(b->linearVelocity), 0.0f);
  EXPECT_GT(qvVec_Z(b->force), 0.0f);
}

TEST_F(PhysWaterTest, AFastEntryMakesOneSplashPerIntervalAndRestMakesNone) {
  loadWaterMap(1);
  // A body's splash time starts at 0: a clock well past the interval.
  now_ = 10000;
  Phys_ResetTime(W, now_);
  const PhysObjHandle h = cube(HALF + 2.0f, preset(4.0f));
  const float down[3] = {0.0f, 0.0f, -600.0f};
  Phys_ObjSetLinearVelocity(W, h, down);
  for (int i = 0; i < 10; ++i) step();  // 200 ms in the water
  auto made = splashes();
  ASSERT_EQ(made.size(), 1u);
  // Fast and small (a face of 256 square units lies between the sizes: medium).
  EXPECT_EQ(made[0].def, preset_.effects[3]);
  EXPECT_NEAR(made[0].axis[0][2], 1.0f, 1e-5f);  // facing up out of the water

  // In again within the interval: nothing; after it: one more.
  const float up[3] = {0.0f, 0.0f, HALF + 40.0f};
  Phys_ObjSetPosition(W, h, up);
  Phys_ObjSetLinearVelocity(W, h, down);
  for (int i = 0; i < 5; ++i) step();
  EXPECT_EQ(splashes().size(), 1u);
  for (int i = 0; i < 20; ++i) step();  // well past the interval, resting
  Phys_ObjSetPosition(W, h, up);
  Phys_ObjSetLinearVelocity(W, h, down);
  for (int i = 0; i < 5; ++i) step();
  EXPECT_EQ(splashes().size(), 2u);
}

TEST_F(PhysWaterTest, ASlowEntryJustUnderTheSurfacePlaysTheSurfaceEffectOnTheSurface) {
  preset_.slowSpeed = 1000.0f;  // no entry splash at this speed
  preset_.fastSpeed = 2000.0f;
  preset_.surfaceSpeed = 20.0f;
  preset_.surfaceFraction = 0.5f;
  loadWaterMap(1);
  now_ = 10000;
  Phys_ResetTime(W, now_);
  const PhysObjHandle h = cube(HALF + 1.0f, preset(4.0f));
  const float down[3] = {0.0f, 0.0f, -100.0f};
  Phys_ObjSetLinearVelocity(W, h, down);
  for (int i = 0; i < 3; ++i) step();
  const auto made = splashes();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].def, preset_.effects[PHYS_WATER_EFFECT_SURFACE]);
  EXPECT_NEAR(made[0].origin[2], 0.0f, 1e-3f);  // on the still surface above the centroid
  EXPECT_NEAR(made[0].origin[0], 0.0f, 0.5f);
}

TEST_F(PhysWaterTest, AVolumeWhoseBrushModelIsOnlyAMeshPushesNothing) {
  // A flat square of two triangles at z = 0 over [0, 200]^2.
  TriangleSoup soup;
  soup.vertices = {qvVec_Set(0, 0, 0), qvVec_Set(200, 0, 0), qvVec_Set(200, 200, 0), qvVec_Set(0, 200, 0)};
  soup.triangles.push_back({{0, 1, 2}, {-1, -1, 3}, 0, 0xFFFFFFFFu});
  soup.triangles.push_back({{0, 2, 3}, {1, -1, -1}, 0, 0xFFFFFFFFu});
  TreeMeshData mesh = BuildTreeMesh(soup);
  for (qvTreeMeshTriangle& t : mesh.triangles) t.attribute = 0;
  qvTreeMeshDesc desc = mesh.Desc();
  desc.category = 0xFFFFFFFFu;
  loadWaterMap(1);
  Phys_DestroyClientWorlds();
  models_[1] = {0, 0, 0};  // no piece, the mesh
  g_phys.map.meshes = &desc;
  g_phys.map.meshCount = 1;
  Phys_CreateClientWorlds();
  const PhysObjHandle h = box(W, 100.0f, 100.0f, 0.0f, HALF, preset(4.0f));
  step();
  qvBody* b = body(h);
  const qvFixture* f = qvIndexPool_Get<qvFixture>(&qvWorld_Get(lib(W))->pools[QV_POOL_FIXTURES], b->firstFixture);
  ASSERT_GT(f->contactCount, 0);  // it is in touch with the water's mesh
  b->force = b->torque = qvVec_Zero();
  Phys_LockWorld(W);
  Phys_ApplyWaterBodies(W);
  Phys_UnlockWorld(W);
  EXPECT_EQ(qvVec_LengthSq3f(b->force), 0.0f);
  EXPECT_EQ(qvVec_LengthSq3f(b->torque), 0.0f);
  g_phys.map.meshes = nullptr;
  g_phys.map.meshCount = 0;
}

TEST_F(PhysWaterTest, ABodyFloatingAtRestMakesNoSplash) {
  loadWaterMap(1);
  now_ = 10000;
  Phys_ResetTime(W, now_);
  const PhysObjHandle h = cube(0.0f, preset(4.0f));
  for (int i = 0; i < 30; ++i) {
    Phys_ObjSetLinearVelocity(W, h, PHYS_TEST_ZERO);
    step();
  }
  EXPECT_TRUE(splashes().empty());
}

}  // namespace
