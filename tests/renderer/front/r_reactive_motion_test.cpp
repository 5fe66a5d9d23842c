// Reactive motion: the polynomial sine, the wind-only result, helicopter
// downwash, an effector's push, the 16-bone slot, the slot counter's limit
// and warning, and the job over a small world (reactive distance, bone
// count 0, the models past the last slot).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_reactive_motion.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"

namespace {

// Checks the reactive motion results, four floats a bone, against values worked out here with the
// library's sine. A test fills a ReactiveMotionBlock, useBlock makes it current and begins the
// frame, and R_EvalReactiveModel then runs on one Model; windResult gives the wind part of the
// expected values. ReactiveJob instead builds a world of static models, marks them visible and
// lets R_UpdateReactiveMotion hand out the slots. Warnings, effector lists, the world and the
// model hooks are global, so the fixtures reset them around each test.
constexpr float TWO_PI = 6.28318530717958647692f;
std::vector<std::string> g_warnings;
void captureWarning(int32_t channel, const char* text) {
  // Other channels are dropped, so that unrelated prints cannot upset the tests that expect an
  // exact number of warnings.
  if (channel == R_WARNING_CHANNEL) g_warnings.emplace_back(text);
}

// Rows 0 to 2 are the axes and row 3 is the model's origin, which is why the tests pass
// IDENTITY[3] to windResult as the origin.
constexpr float IDENTITY[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};

// The direction has length 1 and no y part, so the wind's expected y is 0 throughout; strength 2
// makes the expected fourth float 4.
ReactiveMotionBlock windBlock() {
  ReactiveMotionBlock b{};
  b.windDir[0] = 0.6f, b.windDir[1] = 0.0f, b.windDir[2] = 0.8f;
  b.windStrength = 2.0f;
  b.windAreaScale = 0.01f;
  b.windAmplitudeScale = 3.0f;
  b.windTime = 1.25f;
  b.velocityTailScale = 2.0f;
  b.effectorStrengthScale = 50.0f;
  return b;
}
void useBlock(const ReactiveMotionBlock& b) {
  R_SetReactiveMotionBlock(&b);
  R_BeginReactiveFrame();
}

// data.restPositions points into rest, so a copied Model would still read the storage of the one
// it came from. The tests keep each Model in place and pass pointers.
struct Model {
  std::vector<float> rest;  // four floats a bone
  RReactiveModelData data{};
  explicit Model(uint32_t bones, float famp = 0.5f) : rest(4 * bones) {
    // Only z differs between bones. windResult takes its phase from x and y, so it expects the
    // same wind for every bone of a model.
    for (uint32_t b = 0; b < bones; ++b) rest[4 * b + 2] = 10.0f * float(b);  // up the trunk
    data.boneCount = bones;
    data.restPositions = rest.data();
    data.restStride = 4;
    data.factors[0] = 1.0f, data.factors[1] = famp, data.factors[2] = 1.0f, data.factors[3] = 1.0f;
    data.extent[0] = data.extent[1] = data.extent[2] = 20.0f;
  }
};

// The wind result of one bone, computed as the shaders expect it, with the
// library's sine.
void windResult(const ReactiveMotionBlock& b, const Model& m, uint32_t bone, const float* origin, float amp,
                float* out) {
  const float ka = m.data.factors[0] * b.windAreaScale, kt = m.data.factors[2] * b.windTime;
  const float* q = &m.rest[4 * bone];
  float s[2];
  // With windBlock and an origin of (100, -40), ka is 0.01 and s becomes 1 and -0.4, so the factor
  // in front of F[j] below is 2 - 1 + 0.4 = 1.4.
  for (int k = 0; k < 2; ++k) s[k] = (q[k] / m.data.extent[k] + origin[k]) * ka;
  const float F[3] = {3.6230521f, 8.250203f, 19.577715f}, w[3] = {0.9f, 1.5f, 1.2f};
  float W[3];
  for (int j = 0; j < 3; ++j) W[j] = std::sin((2.0f - s[0] - s[1]) * F[j] + (kt + 0.5f) * TWO_PI * w[j]);
  const float S = b.windStrength;
  // A default Model under windBlock has amp 0.5 * 3 = 1.5, so x swings as 0.6 * (2 + 11.25 *
  // W[0]); y and z have a smaller gust factor.
  out[0] = b.windDir[0] * (S + 7.5f * amp * W[0]);
  out[1] = b.windDir[1] * (S + 1.7f * amp * W[1]);
  out[2] = b.windDir[2] * (S + 1.7f * amp * W[2]);
  out[3] = S * S;
}

class ReactiveMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    R_RegisterShadowTweakDvars(0);
    R_ClearWarningTimes();
    // g_warnings outlives a test, and the checks on its size need it to start empty.
    g_warnings.clear();
    Com_SetPrintSink(captureWarning);
    R_ClearReactiveEffectors();
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetReactiveModelHooks(nullptr);
    // Matters most for ReactiveJob, whose world and instance arrays are members that go away with
    // the fixture.
    R_SetWorld(nullptr);
    R_ShutdownReactiveMotion();
    Dvar_Shutdown();
  }
};

TEST(ReactiveSin, PolynomialFollowsTheSine) {
  // ASSERT stops at the first miss; there are more than 5800 steps, and a wrong polynomial would
  // otherwise print thousands of failures.
  for (float x = -40.0f; x <= 40.0f; x += 0.0137f) ASSERT_NEAR(R_ReactiveSin(x), std::sin(x), 2e-5f) << x;
}

TEST_F(ReactiveMotion, WindOnlyResultWithNoEffectorInReach) {
  ReactiveMotionBlock b = windBlock();
  // The sphere is counted but lies 4900 units along x from the model with a radius of 40, so it is
  // the distance that has to rule it out, not an empty list.
  b.sphereCount = 1;  // far away
  b.spheres[0][0] = 5000.0f;
  b.spheres[0][3] = 40.0f;
  useBlock(b);
  Model m(3);
  float matrix[4][4];
  std::memcpy(matrix, IDENTITY, sizeof(matrix));
  matrix[3][0] = 100.0f, matrix[3][1] = -40.0f;
  float out[12] = {};
  R_EvalReactiveModel(&m.data, matrix, 1.0f, 3, out);
  for (uint32_t bone = 0; bone < 3; ++bone) {
    float want[4];
    windResult(b, m, bone, matrix[3], m.data.factors[1] * b.windAmplitudeScale, want);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[4 * bone + k], want[k], 1e-4f) << bone << " " << k;
  }
}

TEST_F(ReactiveMotion, HelicopterDownwashRaisesTheAmplitude) {
  ReactiveMotionBlock b = windBlock();
  b.helicopterCount = 1;
  b.helicopters[0][0] = 0.0f, b.helicopters[0][1] = 0.0f, b.helicopters[0][2] = 30.0f;
  b.helicopters[0][3] = 800.0f;
  for (int k = 4; k < 8; ++k) b.helicopters[0][k] = 5.0f;
  useBlock(b);
  Model m(1);
  float out[4];
  R_EvalReactiveModel(&m.data, IDENTITY, 1.0f, 1, out);
  // The model's origin lies 30 units from the helicopter, inside its reach.
  float q = 0.0f;
  // Adds the squared sum of reach and model extent for each axis: 3 * 820 * 820 = 2017200.
  for (int i = 0; i < 3; ++i) q += (800.0f + 20.0f) * (800.0f + 20.0f);
  // The falloff is 1 - 900 / 2017200, about 0.99955, so the amplitude rises from 1.5 to about
  // 6.498.
  const float amp = m.data.factors[1] * b.windAmplitudeScale + (1.0f - 900.0f / q) * 5.0f;
  float want[4];
  windResult(b, m, 0, IDENTITY[3], amp, want);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], want[k], 1e-3f) << k;
}

TEST_F(ReactiveMotion, AnEffectorPushesTheBoneAway) {
  ReactiveMotionBlock b = windBlock();
  b.sphereCount = 1;
  b.spheres[0][0] = -10.0f;  // 10 units along -x of the bone, same height
  b.spheres[0][3] = 40.0f;
  useBlock(b);
  Model m(1);
  float out[4];
  R_EvalReactiveModel(&m.data, IDENTITY, 1.0f, 1, out);
  // T = (1 - 100/1600) (1, 0, 0): below 1, so the push blends with the wind.
  const float a = 1.0f - 100.0f / 1600.0f, m2 = a * a;
  float wind[4];
  windResult(b, m, 0, IDENTITY[3], m.data.factors[1] * b.windAmplitudeScale, wind);
  EXPECT_NEAR(out[0], m2 * 50.0f + (1.0f - m2) * wind[0], 1e-3f);
  EXPECT_NEAR(out[1], (1.0f - m2) * wind[1], 1e-3f);
  EXPECT_NEAR(out[2], (1.0f - m2) * wind[2], 1e-3f);
  // The fourth float blends the -r / L terms the same way.
  EXPECT_NEAR(out[3], -4.0f * m2 * 50.0f + (1.0f - m2) * wind[3], 1e-2f);
}

TEST_F(ReactiveMotion, OnlySixteenBonesFitTheSlot) {
  useBlock(windBlock());
  Model m(20);
  // The buffer has room for all 20 bones, so a write past the 16th would land in owned memory and
  // show up as a changed marker.
  std::vector<float> out(4 * 20, -123.0f);
  R_EvalReactiveModel(&m.data, IDENTITY, 1.0f, 20, out.data());
  for (uint32_t i = 0; i < 4 * 16; ++i) EXPECT_NE(out[i], -123.0f) << i;
  for (uint32_t i = 4 * 16; i < 4 * 20; ++i) EXPECT_EQ(out[i], -123.0f) << i;
}

TEST_F(ReactiveMotion, SlotCounterStopsBeforeTheLastSlot) {
  uint32_t counter = R_REACTIVE_SLOTS - 2;
  EXPECT_EQ(R_AllocReactiveSlot(&counter), R_REACTIVE_SLOTS - 2);
  EXPECT_EQ(counter, R_REACTIVE_SLOTS - 1);
  EXPECT_TRUE(g_warnings.empty());
  // A refused request returns 0, which is also a valid slot; only the unmoved counter and the
  // warning tell the two apart.
  EXPECT_EQ(R_AllocReactiveSlot(&counter), 0u);
  EXPECT_EQ(counter, R_REACTIVE_SLOTS - 1) << "the counter stays";
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_NE(g_warnings[0].find("Maximum visible reactive motion models for the frame.\n"), std::string::npos);
}

TEST_F(ReactiveMotion, ActorAndHelicopterRecords) {
  Dvar_SetFloatByName("r_reactiveMotionActorRadius", 30.0f);
  Dvar_SetFloatByName("r_reactiveMotionActorZOffset", 5.0f);
  Dvar_SetFloatByName("r_reactiveMotionActorVelocityMax", 0.5f);
  const float pos[3] = {1, 2, 3};
  struct Case {
    float v[2];
    float dir[2];
    float speed;
  } cases[] = {{{0, 0}, {0, 0}, 0.0f}, {{3, 4}, {0.6f, 0.8f}, 1.0f}, {{0.2f, 0}, {1, 0}, 0.4f}};
  for (const Case& c : cases) R_AddReactiveActor(pos, c.v, 7);
  uint32_t n = 0;
  ReactiveActor* actors = R_GetReactiveActors(&n);
  ASSERT_EQ(n, 3u);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_FLOAT_EQ(actors[i].position[2], 3.0f + 30.0f + 5.0f);
    EXPECT_FLOAT_EQ(actors[i].radius, 30.0f);
    EXPECT_NEAR(actors[i].direction[0], cases[i].dir[0], 1e-6f);
    EXPECT_NEAR(actors[i].direction[1], cases[i].dir[1], 1e-6f);
    EXPECT_FLOAT_EQ(actors[i].direction[2], 0.0f);
    EXPECT_NEAR(actors[i].speedFactor, cases[i].speed, 1e-6f);
    EXPECT_EQ(actors[i].flags, 7u);
  }
  // Adds more than either list holds, on top of the three actors already there: the surplus is
  // dropped and the counts stop at their limits. A null velocity is accepted.
  for (int i = 0; i < 40; ++i) {
    R_AddReactiveActor(pos, nullptr, 1);
    R_AddReactiveHelicopter(pos);
  }
  R_GetReactiveActors(&n);
  EXPECT_EQ(n, R_REACTIVE_MAX_ACTORS);
  const ReactiveHelicopter* h = R_GetReactiveHelicopters(&n);
  EXPECT_EQ(n, R_REACTIVE_MAX_HELICOPTERS);
  EXPECT_FLOAT_EQ(h[0].radius, 800.0f);
  EXPECT_FLOAT_EQ(h[0].strength[3], 5.0f);
  ReactiveActor a{}, b{};
  a.sortDistance = 1.0f, b.sortDistance = 2.0f;
  EXPECT_EQ(R_CompareReactiveActors(&a, &b), -1);
  EXPECT_EQ(R_CompareReactiveActors(&b, &a), 1);
  EXPECT_EQ(R_CompareReactiveActors(&a, &a), 0);
  R_ClearReactiveEffectors();
  R_GetReactiveActors(&n);
  EXPECT_EQ(n, 0u);
}

// ---- the job over a world of static models ----

Model* g_models[4];
// The handle is the address of a g_models entry, not a real XModel, and only modelData may look
// behind it. The extra step lets a valid handle lead to a null entry, which marks a model that is
// not reactive.
const XModel* handle(int i) { return reinterpret_cast<const XModel*>(&g_models[i]); }
bool modelData(const XModel* model, RReactiveModelData* out) {
  const auto* slot = reinterpret_cast<Model* const*>(model);
  if (!*slot) return false;
  *out = (*slot)->data;
  return true;
}

class ReactiveJob : public ReactiveMotion {
 protected:
  // Both lists need count entries, and modelOf holds indices into g_models. The world keeps raw
  // pointers into insts_ and bounds_, so neither vector may be resized after this.
  void build(uint32_t count, const std::vector<int>& modelOf, const std::vector<uint16_t>& reactiveDistance) {
    insts_.assign(count, GfxStaticModelDrawInst{});
    bounds_.assign(count, GfxStaticModelBounds{});
    for (uint32_t i = 0; i < count; ++i) {
      GfxStaticModelDrawInst& s = insts_[i];
      s.axis[0][0] = s.axis[1][1] = s.axis[2][2] = 1.0f;
      s.scale = 1.0f;
      s.origin[0] = 1000.0f;  // every model 1000 units from the view
      s.model = handle(modelOf[i]);
      s.reactiveDistance = reactiveDistance[i];
    }
    world_ = GfxWorldFront{};
    world_.statics.staticModelCount = count;
    world_.statics.staticModelInsts = insts_.data();
    world_.statics.staticModelBounds = bounds_.data();
    R_SetWorld(&world_);
    const RReactiveModelHooks hooks{modelData};
    R_SetReactiveModelHooks(&hooks);
    useBlock(windBlock());
    // The client frame's LOD record: distances as they are, from the origin.
    lod_ = const_cast<GfxLodParms*>(R_GetClientFrameLodParms());
    *lod_ = GfxLodParms{};
    // With both factors at 1 and the rest zero, the models' distance of 1000 is compared unscaled
    // with limits such as 500 and 2000.
    lod_->lodScaleSkinned = 1.0f;
    lod_->clampedRamp = 1.0f;
    uint32_t* camera = R_GetStaticModelVisBits(0);
    ASSERT_NE(camera, nullptr);
    // Bits run from the top of each word: model 33 is word 1, bit 0x40000000.
    for (uint32_t i = 0; i < count; ++i) camera[i >> 5] |= 0x80000000u >> (i & 31);
  }
  void TearDown() override {
    // The record belongs to the renderer and outlives the test, so the changed values are cleared;
    // lod_ is still null if build never got that far.
    if (lod_) *lod_ = GfxLodParms{};
    ReactiveMotion::TearDown();
  }
  GfxLodParms* lod_ = nullptr;
  GfxWorldFront world_{};
  std::vector<GfxStaticModelDrawInst> insts_;
  std::vector<GfxStaticModelBounds> bounds_;
};

TEST_F(ReactiveJob, ReactiveDistanceZeroMeansAnyDistanceAndBoneCountZeroTakesASlot) {
  Model two(2), none(0);
  g_models[0] = &two;
  g_models[1] = &none;
  g_models[2] = nullptr;  // not reactive
  // Models: 0 distance 0 (any), 1 limit 500 (too far at 1000), 2 not
  // reactive, 3 no bones, 4 limit 2000 (near enough).
  build(5, {0, 0, 2, 1, 0}, {0, 500, 0, 0, 2000});
  ReactiveSet* set = R_GetFrameReactiveSet();
  // Filled after build and before the update, so that a slot the job never writes can be
  // recognised byte by byte.
  std::memset(set->slots, 0x7F, 4 * R_REACTIVE_SLOT_BYTES);
  R_UpdateReactiveMotion(nullptr);
  EXPECT_EQ(R_GetReactiveSlotCount(), 3u);
  EXPECT_EQ(R_GetReactiveSlotOfStaticModel(0), 0);
  EXPECT_EQ(R_GetReactiveSlotOfStaticModel(1), 0);  // skipped
  EXPECT_EQ(R_GetReactiveSlotOfStaticModel(3), 1);
  EXPECT_EQ(R_GetReactiveSlotOfStaticModel(4), 2);
  float first[4];
  std::memcpy(first, set->slots[0], sizeof(first));
  EXPECT_FLOAT_EQ(first[3], 4.0f);  // S squared
  // The model without bones wrote nothing into its slot.
  for (uint32_t i = 0; i < R_REACTIVE_SLOT_BYTES; ++i) ASSERT_EQ(set->slots[1][i], 0x7F) << i;
  EXPECT_NE(set->slots[2][0], 0x7F);
}

TEST_F(ReactiveJob, ModelsPastTheLastSlotShareSlotZeroWithoutWritingIt) {
  Model one(1);
  // Its amplitude is 4 * 3 = 12 against 1.5 for the first model, so a stray write into slot 0
  // would change the values compared at the end.
  Model other(1, 4.0f);  // a different amplitude: different results
  g_models[0] = &one;
  g_models[1] = &other;
  const uint32_t count = R_REACTIVE_SLOTS + 2;
  std::vector<int> modelOf(count, 0);
  // Slots 0 to R_REACTIVE_SLOTS - 2 go to the models of the same index; these last three find none
  // left.
  modelOf[R_REACTIVE_SLOTS - 1] = modelOf[R_REACTIVE_SLOTS] = modelOf[R_REACTIVE_SLOTS + 1] = 1;
  build(count, modelOf, std::vector<uint16_t>(count, 0));
  R_UpdateReactiveMotion(nullptr);
  EXPECT_EQ(R_GetReactiveSlotCount(), R_REACTIVE_SLOTS - 1);
  EXPECT_EQ(R_GetReactiveSlotOfStaticModel(R_REACTIVE_SLOTS - 2), R_REACTIVE_SLOTS - 2);
  EXPECT_EQ(R_GetReactiveSlotOfStaticModel(R_REACTIVE_SLOTS - 1), 0);  // the 3472nd
  EXPECT_EQ(R_GetReactiveSlotOfStaticModel(R_REACTIVE_SLOTS + 1), 0);
  // Three models go without a slot, yet a single warning is expected.
  ASSERT_EQ(g_warnings.size(), 1u);
  // Slot 0 still holds model 0's results.
  float want[4], got[4];
  windResult(windBlock(), one, 0, insts_[0].origin, one.data.factors[1] * windBlock().windAmplitudeScale, want);
  std::memcpy(got, R_GetFrameReactiveSet()->slots[0], sizeof(got));
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-3f);
}

}  // namespace
