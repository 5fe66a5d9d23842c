// Model ambient occlusion: the view's settings, the fade, the volume and
// ellipsoid records and their limits, the claims that gather each occluder
// once a frame, the cells' dynamic models, the animated models' bones
// through installed model hooks, and the frame and tile buffers on a
// started recording device.
#include <gtest/gtest.h>

#include <mutex>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_mdao.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"

namespace {

// Warnings may come from the worker threads at once.
std::mutex g_printsLock;
// The list outlives a single test, so a test that counts messages has to empty it before it starts
// counting.
std::vector<std::string> g_prints;
// Installed as the print sink. It ignores the first argument and appends the text under the lock,
// since a vector cannot take appends from several threads at once.
void capture(int32_t, const char* text) {
  std::lock_guard<std::mutex> hold(g_printsLock);
  g_prints.emplace_back(text);
}

// A camera at the origin looking down +x, 90 degrees each way.
GfxViewParms cameraParms() {
  // Zeroing the whole struct also leaves the view at the world origin, so a point's distance from
  // the camera is the length of its own coordinates. The tests rely on this when they write a
  // distance straight into x.
  GfxViewParms p{};
  p.axis[0][0] = 1.0f;
  p.axis[1][1] = 1.0f;
  p.axis[2][2] = 1.0f;
  p.tanHalfFovX = p.tanHalfFovY = 1.0f;
  return p;
}
// The defaults give a fade band 100 units wide, from 900 to 1000. With volume strength 0.5 a
// volume's fade is 0.5 up to 900 and climbs to 1 at 1000. The leading 2 is the mode, and 0.75 is
// the capsule strength that later shows up as the frame's strength.
MdaoSettings settings(float cull = 1000.0f, float fadeStart = 900.0f, float volumeStrength = 0.5f) {
  return MdaoSettings{2, cull, fadeStart, 0.75f, volumeStrength};
}

// Fake models: a model asset is a pointer to one of these.
struct FakeModel {
  // A fake has to outlive the gathering that uses it, because the hook hands out a pointer into
  // this vector instead of a copy.
  std::vector<MdaoModelVolume> volumes;
};
// Stands in for the lookup of a model's volumes: the opaque pointer is cast back to the fake it
// was made from. An empty model gives a null array and a count of 0.
uint32_t fakeVolumes(const XModel* model, const MdaoModelVolume** out) {
  const auto* m = reinterpret_cast<const FakeModel*>(model);
  *out = m->volumes.empty() ? nullptr : m->volumes.data();
  return uint32_t(m->volumes.size());
}
// A cube centred on the model's origin, so size is half an edge: volume(10) spans -10 to 10 on
// each axis.
MdaoModelVolume volume(float size, uint16_t dim = 8) {
  return MdaoModelVolume{{-size, -size, -size}, {size, size, size}, {dim, dim, dim}, 0, nullptr};
}
FakeModel g_threeVolumes{{volume(10), volume(5, 4), volume(2, 16)}};

// Fake DObjs: bones along the view axis, each with a box.
struct FakeDObj {
  // Indexed by bone number, as is halfSizes. The positions are relative to the entity, whose own
  // origin and rotation are applied on top when its occluders are gathered.
  std::vector<std::array<float, 3>> bonePositions;
  std::vector<std::array<float, 3>> halfSizes;
  // One bit per bone, 256 in all, with bone 0 in the highest bit of the first word. 0x80000000
  // flags bone 0 and 0xE0000000 flags bones 0, 1 and 2.
  uint32_t mask[8];
};
const FakeDObj* asFake(const DObj* obj) { return reinterpret_cast<const FakeDObj*>(obj); }

// Builds a hook table that answers from the fakes above. The lambdas capture nothing, so whatever
// varies between tests has to travel through the object pointer.
MdaoModelHooks fakeHooks() {
  MdaoModelHooks h{};
  h.modelVolumes = fakeVolumes;
  // With no models reported, an animated object has no model volumes to offer, and the tests that
  // use it look at bone ellipsoids alone.
  h.numModels = [](const DObj*) { return 0; };
  h.numBones = [](const DObj* obj) { return int32_t(asFake(obj)->bonePositions.size()); };
  // 32 bytes are the eight mask words, so the caller's array must hold all eight.
  h.occluderBones = [](const DObj* obj, uint32_t* mask) { std::memcpy(mask, asFake(obj)->mask, 32); };
  // The rotation is the identity with w stored last, so a bone's box axes stay parallel to the
  // entity's. The 12 bytes copied are the three floats of the position.
  h.boneMatrix = [](const DObj* obj, int32_t bone, float* quat, float* position) {
    quat[0] = quat[1] = quat[2] = 0.0f;
    quat[3] = 1.0f;
    std::memcpy(position, asFake(obj)->bonePositions[bone].data(), 12);
    return true;
  };
  h.boneBounds = [](const DObj* obj, float (*offsets)[3], float (*halfSizes)[3], int32_t max) {
    // The caller's arrays hold max entries, so the count is capped before anything is written. The
    // capped number is also the return value, which tells the caller how many entries are filled.
    const int32_t n = std::min<int32_t>(max, int32_t(asFake(obj)->halfSizes.size()));
    for (int32_t b = 0; b < n; ++b) {
      for (int i = 0; i < 3; ++i) {
        offsets[b][i] = 0.0f;
        halfSizes[b][i] = asFake(obj)->halfSizes[b][i];
      }
    }
    return n;
  };
  return h;
}

// Runs the gathering on frame record 0 without starting a render device: these tests read the
// record's arrays and counts in memory. The two pointers are fetched once and stay in use when a
// test begins frame 0 again with other settings.
class Mdao : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ScrString_IsInitialized()) ScrString_Init();
    Dvar_Init();
    R_RegisterDvars();
    R_RegisterWarningDvars();
    // A warning is held back for a while after it is printed. Clearing the times keeps a warning
    // from an earlier test from silencing the one a later test counts.
    R_ClearWarningTimes();
    const MdaoModelHooks hooks = fakeHooks();
    R_SetMdaoModelHooks(&hooks);
    R_BeginMdaoFrame(0, cameraParms(), settings());
    frame = R_GetMdaoFrame(0);
    view = R_GetMdaoFrameView(0);
  }
  // The hooks, the dynamic model source and the print sink are global and would carry over into
  // the next test, so all three are taken out here, including in tests that set just some of them.
  void TearDown() override {
    R_SetMdaoModelHooks(nullptr);
    R_SetMdaoDynModelSource(nullptr);
    Com_SetPrintSink(nullptr);
    Dvar_Shutdown();
  }
  MdaoFrame* frame = nullptr;
  const MdaoView* view = nullptr;
};

// Checks where the settings come from, the view or the tweak dvars, and then which inputs force
// the mode to 0. The first part sets the depth prepass by hand, because its default would give
// mode 0 throughout.
TEST_F(Mdao, SettingsComeFromTheViewOrTheTweaksAndAreOffWithoutAo) {
  RefDefAmbientOcclusion ao{};
  ao.ssaoStrength = 0.5f;
  ao.hemiAoStrength = 0.0f;
  ao.mdao = 2;
  ao.mdaoOccluderCullDistance = 700.0f;
  ao.mdaoOccluderFadeOutStartDistance = 600.0f;
  ao.mdaoCapsuleStrength = 0.3f;
  ao.mdaoVolumeStrength = 0.4f;
  // The default depth prepass ("None") leaves no depth to occlude.
  rdv.r_depthPrepass->current.integer = 1;
  MdaoSettings s{};
  R_ComputeMdaoSettings(&s, ao);
  EXPECT_EQ(s.mode, 2);
  EXPECT_EQ(s.cullDistance, 700.0f);
  EXPECT_EQ(s.fadeStart, 600.0f);
  EXPECT_EQ(s.capsuleStrength, 0.3f);
  EXPECT_EQ(s.volumeStrength, 0.4f);
  // The tweaks replace all five; their distances start at 1000 and 900.
  Dvar_SetBoolByName("r_mdaoUseTweaks", true);
  R_ComputeMdaoSettings(&s, ao);
  EXPECT_EQ(s.cullDistance, 1000.0f);
  EXPECT_EQ(s.fadeStart, 900.0f);
  Dvar_SetFloatByName("r_mdaoOccluderCullDistance", 1234.0f);
  // Turning the feature off under the tweaks changes the mode alone: the distance is still filled
  // in, here with 1234.
  Dvar_SetBoolByName("r_mdao", false);
  R_ComputeMdaoSettings(&s, ao);
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.cullDistance, 1234.0f);
  Dvar_SetBoolByName("r_mdao", true);
  R_ComputeMdaoSettings(&s, ao);
  EXPECT_EQ(s.mode, 2);
  // The table below changes the view's strengths, and these count again once the tweaks are off.
  Dvar_SetBoolByName("r_mdaoUseTweaks", false);

  // A row sets each input that the loop varies, so no row depends on what the row before it left
  // behind.
  struct Case {
    const char* what;
    float ssao, hemi;
    bool hemiEnable;
    int32_t ssaoLimit, mdaoLimit, depthPrepass;
    int32_t mode;
  };
  // The view asks for mode 2. A limit lowers it, so min(2, 1) gives 1, while a zero strength, a
  // zero r_ssaoLimit or a missing depth prepass gives 0. The strength that counts is the
  // hemispheric one when that is enabled and the screen-space one otherwise, which is why 0.9 does
  // not help in the fifth row.
  const Case cases[] = {
      {"on", 0.5f, 0.0f, false, 2, 2, 1, 2},
      {"limited to 1", 0.5f, 0.0f, false, 2, 1, 1, 1},
      {"no screen-space strength", 0.0f, 0.8f, false, 2, 2, 1, 0},
      {"the hemispheric strength in use", 0.0f, 0.8f, true, 2, 2, 1, 2},
      {"hemispheric strength 0", 0.9f, 0.0f, true, 2, 2, 1, 0},
      {"r_ssaoLimit 0", 0.5f, 0.0f, false, 0, 2, 1, 0},
      {"r_depthPrepass None", 0.5f, 0.0f, false, 2, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ao.ssaoStrength = c.ssao;
    ao.hemiAoStrength = c.hemi;
    rdv.r_hemiAoEnable->current.enabled = c.hemiEnable;
    rdv.r_ssaoLimit->current.integer = c.ssaoLimit;
    rdv.r_mdaoLimit->current.integer = c.mdaoLimit;
    rdv.r_depthPrepass->current.integer = c.depthPrepass;
    R_ComputeMdaoSettings(&s, ao);
    EXPECT_EQ(s.mode, c.mode);
  }
}

// The fade is 1 - strength up to the fade start and then rises in a straight line to 1 at the cull
// distance. At 950 that is 0.5 + 0.5 x 50 / 100 = 0.75. A fade start at or past the cull distance
// leaves no band to divide by, and the fade stays at 0.5.
TEST_F(Mdao, TheFadeGrowsFromTheFadeStartAndEndsPastTheCullDistance) {
  struct Case {
    float fadeStart, distance;
    bool inRange;
    float fade;
  };
  // Volume strength 0.5.
  const Case cases[] = {
      {900, 100, true, 0.5f},  {900, 900, true, 0.5f},  {900, 950, true, 0.75f}, {900, 1000, true, 1.0f},
      {900, 1000.5f, false, 0}, {1000, 1000, true, 0.5f}, {1200, 1000, true, 0.5f},
  };
  for (const Case& c : cases) {
    MdaoView v{};
    // The view is built into a local, so the fade is tested without touching the frame record.
    R_BuildMdaoView(&v, cameraParms(), settings(1000.0f, c.fadeStart, 0.5f));
    const float p[3] = {c.distance, 0, 0};
    // Starts at a value no row expects, so a call that reports in range without writing the fade
    // fails the comparison. Out of range the output is not looked at.
    float fade = -1.0f;
    EXPECT_EQ(R_MdaoFadeFactor(&v, p, &fade), c.inRange) << c.fadeStart << " " << c.distance;
    if (c.inRange) {
      EXPECT_NEAR(fade, c.fade, 1e-5f) << c.fadeStart << " " << c.distance;
    }
  }
}

// The box is turned a quarter about z and moved off the axis, so that a swapped axis, a wrong sign
// or a transposed matrix shows up in the corner check.
TEST_F(Mdao, AVolumeMapsItsBoxOntoTheUnitCubeAndThe129thIsIgnored) {
  const float origin[3] = {100, 20, -5};
  const float axis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  const float mins[3] = {-4, -2, -1}, maxs[3] = {4, 2, 3};
  const uint16_t dims[3] = {8, 4, 16};
  R_AddMdaoVolume(frame, view, origin, axis, mins, maxs, dims, 0.25f, nullptr);
  ASSERT_EQ(frame->volumeCount.load(), 1u);
  const MdaoVolume& v = frame->volumes[0];
  EXPECT_EQ(v.invMinDimension, 0.25f);
  EXPECT_EQ(v.fade, 0.25f);
  // The product of the two matrices is the identity.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      // The matrices are row-major, with element (r, c) at r * 4 + c, and multiply column vectors.
      for (int k = 0; k < 4; ++k) sum += v.viewToBox[r * 4 + k] * v.boxToView[k * 4 + c];
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-4f) << r << c;
    }
  // The box's far corner: world origin + axis x maxs, in view space
  // (x -left, y up, z forward).
  float world[3];
  // With these numbers the corner is (100, 20, -5) + 4 x (0, 1, 0) + 2 x (-1, 0, 0) + 3 x (0, 0,
  // 1) = (98, 24, -2), which is (-24, -2, 98) in view space.
  for (int i = 0; i < 3; ++i) world[i] = origin[i] + maxs[0] * axis[0][i] + maxs[1] * axis[1][i] + maxs[2] * axis[2][i];
  const float expect[3] = {-world[1], world[2], world[0]};
  for (int r = 0; r < 3; ++r) {
    // The sum of a row is that row times (1, 1, 1, 1), the far corner of the unit cube.
    const float got = v.boxToView[r * 4 + 0] + v.boxToView[r * 4 + 1] + v.boxToView[r * 4 + 2] + v.boxToView[r * 4 + 3];
    EXPECT_NEAR(got, expect[r], 1e-3f) << r;
  }
  // 139 more requests follow the first, 140 in all. The count must rest at 128, since code that
  // walks the array trusts it as the number of filled records.
  for (int i = 1; i < 140; ++i) R_AddMdaoVolume(frame, view, origin, axis, mins, maxs, dims, 0.25f, nullptr);
  EXPECT_EQ(frame->volumeCount.load(), R_MDAO_MAX_VOLUMES);
  // A box without extent or a texture without texels adds nothing.
  R_BeginMdaoFrame(0, cameraParms(), settings());
  const uint16_t none[3] = {0, 4, 4};
  R_AddMdaoVolume(frame, view, origin, axis, mins, maxs, none, 1.0f, nullptr);
  // Passing mins as maxs gives a box of size zero, whose mapping to the unit cube could not be
  // inverted.
  R_AddMdaoVolume(frame, view, origin, axis, mins, mins, dims, 1.0f, nullptr);
  EXPECT_EQ(frame->volumeCount.load(), 0u);
}

// The marks matter to the order here: a model is claimed once, so each later step clears its mark
// first. Otherwise the claim would refuse the model before its distance came into play.
TEST_F(Mdao, ASceneModelAddsItsThreeVolumesOnceAFrameWithinTheCullDistance) {
  GfxSceneModel model{};
  model.model = reinterpret_cast<const XModel*>(&g_threeVolumes);
  model.quat[3] = 1.0f;
  model.origin[0] = 300.0f;
  R_AddMdaoModelVolumes(frame, view, &model);
  EXPECT_EQ(frame->volumeCount.load(), 3u);
  EXPECT_EQ(frame->volumes[0].fade, 0.5f);
  R_AddMdaoModelVolumes(frame, view, &model);
  EXPECT_EQ(frame->volumeCount.load(), 3u) << "claimed once a frame";
  // Added again (its mark cleared) beyond the cull distance: nothing.
  R_ClearModelMdaoMark(&model);
  // Twice the cull distance. The count stays at the three volumes from the first call, as nothing
  // is added and nothing already gathered is taken away.
  model.origin[0] = 2000.0f;
  R_AddMdaoModelVolumes(frame, view, &model);
  EXPECT_EQ(frame->volumeCount.load(), 3u);
  // Exactly at the cull distance with the fade starting there.
  R_BeginMdaoFrame(0, cameraParms(), settings(1000.0f, 1000.0f, 0.5f));
  R_ClearModelMdaoMark(&model);
  model.origin[0] = 1000.0f;
  R_AddMdaoModelVolumes(frame, view, &model);
  ASSERT_EQ(frame->volumeCount.load(), 3u);
  // The last of the three is checked here, as the first was above: one fade is worked out for the
  // model's placement and applies to its volumes alike.
  EXPECT_EQ(frame->volumes[2].fade, 0.5f) << "1 - volume strength";
}

// A scene item's one volume: claimed once a frame (also when it then lies
// too far), culled past the cull distance but kept exactly at it, and
// placed with the item's origin and rotation.
TEST_F(Mdao, ASceneItemAddsItsOneVolumeOnceAFrameAtItsPlacement) {
  struct Case {
    float distance, fadeStart;
    bool added;
    float fade;
  };
  // Cull distance 1000, volume strength 0.5.
  const Case cases[] = {
      {300, 900, true, 0.5f},
      {1000, 900, true, 1.0f},    // exactly at the cull distance
      {1000, 1000, true, 0.5f},   // there, with the fade starting there
      {1000.5f, 900, false, 0},   // just past it
      {5000, 900, false, 0},
  };
  // The box is uneven in each direction and its mins and maxs are not mirror images, so the two
  // corner checks below cannot pass with corners or axes mixed up.
  const MdaoModelVolume box{{-4, -2, -1}, {4, 2, 3}, {8, 4, 16}, 0, nullptr};
  // A quarter turn about z: the item's x along world y.
  const float quat[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
  // The same turn as the quaternion, written as rows: the item's x, y and z axes in world space.
  // The expected corners are worked out from this, independently of the quaternion code.
  const float axis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  for (const Case& c : cases) {
    R_BeginMdaoFrame(0, cameraParms(), settings(1000.0f, c.fadeStart, 0.5f));
    // The claim is a plain flag owned by the item: it reads 1 after a claim whichever frame is
    // running. Beginning a frame has no access to it, so each row starts with a fresh one.
    std::atomic<uint32_t> claim{0};
    const float origin[3] = {c.distance, 0, 0};
    R_AddMdaoSceneVolume(frame, view, &claim, origin, quat, &box);
    // The claim is taken first, so an item that is too far is also finished for the frame, and a
    // second call returns without measuring it again.
    EXPECT_EQ(claim.load(), 1u) << c.distance << ": claimed before the distance check";
    ASSERT_EQ(frame->volumeCount.load(), c.added ? 1u : 0u) << c.distance << " " << c.fadeStart;
    R_AddMdaoSceneVolume(frame, view, &claim, origin, quat, &box);
    EXPECT_EQ(frame->volumeCount.load(), c.added ? 1u : 0u) << c.distance << ": once a frame";
    if (!c.added) continue;
    const MdaoVolume& v = frame->volumes[0];
    EXPECT_NEAR(v.fade, c.fade, 1e-5f) << c.distance << " " << c.fadeStart;
    EXPECT_EQ(v.invMinDimension, 0.25f);
    // The unit cube's far corner is the item's box corner: origin + axis x
    // maxs, in view space (x -left, y up, z forward); its near corner mins.
    for (int corner = 0; corner < 2; ++corner) {
      const float* p = corner ? box.maxs : box.mins;
      float world[3];
      // For the row at distance 300 the far corner is (298, 4, 3) in the world and (-4, 3, 298) in
      // view space; the near corner is (302, -4, -1) and (4, -1, 302).
      for (int i = 0; i < 3; ++i) world[i] = origin[i] + p[0] * axis[0][i] + p[1] * axis[1][i] + p[2] * axis[2][i];
      const float expect[3] = {-world[1], world[2], world[0]};
      for (int r = 0; r < 3; ++r) {
        const float* row = &v.boxToView[r * 4];
        // The near corner of the unit cube is (0, 0, 0), so just the translation in the row's last
        // element remains.
        const float got = corner ? row[0] + row[1] + row[2] + row[3] : row[3];
        EXPECT_NEAR(got, expect[r], 1e-3f) << c.distance << " corner " << corner << " row " << r;
      }
    }
  }
  // A cleared claim adds the item again in the same frame.
  R_BeginMdaoFrame(0, cameraParms(), settings());
  std::atomic<uint32_t> claim{0};
  const float near[3] = {100, 0, 0};
  R_AddMdaoSceneVolume(frame, view, &claim, near, quat, &box);
  // Without this the second call would be refused and the count below would be 1. Clearing the
  // claim does not remove the volume already gathered.
  R_ClearMdaoFrameMark(&claim);
  R_AddMdaoSceneVolume(frame, view, &claim, near, quat, &box);
  EXPECT_EQ(frame->volumeCount.load(), 2u);
  // Mode 0 neither claims nor adds.
  MdaoSettings off = settings();
  off.mode = 0;
  R_BeginMdaoFrame(0, cameraParms(), off);
  std::atomic<uint32_t> untouched{0};
  R_AddMdaoSceneVolume(frame, view, &untouched, near, quat, &box);
  // With gathering off the item stays unclaimed, so it is still free to be added once a gathering
  // with another mode begins.
  EXPECT_EQ(untouched.load(), 0u);
  EXPECT_EQ(frame->volumeCount.load(), 0u);
  // The frame holds 128 volumes: the items after them add nothing.
  R_BeginMdaoFrame(0, cameraParms(), settings());
  // Atomics can be neither copied nor moved, so the vector gets its full size at once. Each of the
  // 131 items needs its own claim: with a shared one the second item would be refused as a
  // duplicate and the limit would not be reached.
  std::vector<std::atomic<uint32_t>> claims(R_MDAO_MAX_VOLUMES + 3);
  for (auto& k : claims) {
    k.store(0);
    R_AddMdaoSceneVolume(frame, view, &k, near, quat, &box);
  }
  EXPECT_EQ(frame->volumeCount.load(), R_MDAO_MAX_VOLUMES);
}

// Both the model and the bone lie 50 units ahead, well inside the cull distance, so the mode alone
// is what keeps them out.
TEST_F(Mdao, ModeZeroGathersNothing) {
  MdaoSettings off = settings();
  off.mode = 0;
  R_BeginMdaoFrame(0, cameraParms(), off);
  GfxSceneModel model{};
  model.model = reinterpret_cast<const XModel*>(&g_threeVolumes);
  model.quat[3] = 1.0f;
  model.origin[0] = 50.0f;
  R_AddMdaoModelVolumes(frame, view, &model);
  FakeDObj obj{{{{50, 0, 0}}}, {{{5, 5, 5}}}, {0x80000000u}};
  // The scene's entity array may be null, in which case the bone half is left out and the volume
  // half still counts.
  GfxSceneEntity* ent = R_GetSceneDObjs();
  if (ent) {
    ent->quat[3] = 1.0f;
    R_AddMdaoDObjOccluders(frame, view, reinterpret_cast<const DObj*>(&obj), ent);
  }
  EXPECT_EQ(frame->volumeCount.load(), 0u);
  EXPECT_EQ(frame->ellipsoidCount.load(), 0u);
}

// The cells' dynamic models: model b at distance table[b].
struct DynModels {
  std::vector<float> distance;
  std::vector<bool> hasModel;
};
// The placement callback receives just a model number, so the table it reads has to be global.
DynModels g_dyn;
// Returns false for a number past the table and true with a null model for an entry that has a
// place but no model. The gathering has to cope with both.
bool dynPlacement(uint32_t m, const XModel** model, float* origin, float* quat) {
  if (m >= g_dyn.distance.size()) return false;
  *model = g_dyn.hasModel[m] ? reinterpret_cast<const XModel*>(&g_threeVolumes) : nullptr;
  origin[0] = g_dyn.distance[m];
  origin[1] = origin[2] = 0.0f;
  quat[0] = quat[1] = quat[2] = 0.0f;
  quat[3] = 1.0f;
  return true;
}

TEST_F(Mdao, AFarCellModelIsSkippedAndTheNearerOnesAfterItStillCount) {
  // Model 0 comes first and is too far, so a loop that stopped at the first model out of range,
  // instead of going on to the next, would gather nothing.
  g_dyn = {{5000, 200, 300, 100, 400}, {true, true, false, true, true}};
  const MdaoDynModelSource source{dynPlacement};
  R_SetMdaoDynModelSource(&source);
  // Models 0 (far), 1, 2 (no model), 3 and, in the second word, nothing.
  const uint32_t bits[2] = {0xF0000000u, 0};
  // Bits run from the highest down, so 0xF0000000 names models 0 to 3. Model 0 is at 5000, past
  // the cull distance, model 2 has no model, and models 1 and 3 add three volumes each, 6 in all.
  R_AddMdaoVolumesForCellModels(frame, view, bits, 2);
  EXPECT_EQ(frame->volumeCount.load(), 6u) << "models 1 and 3, three volumes each";
  // Another cell naming the same models adds nothing more; model 4 is new.
  const uint32_t again[1] = {0xF8000000u};
  // 0xF8000000 names models 0 to 4. Models 1 and 3 are already claimed, and model 4 at 400 adds
  // its three: 6 + 3 = 9.
  R_AddMdaoVolumesForCellModels(frame, view, again, 1);
  EXPECT_EQ(frame->volumeCount.load(), 9u);
  // The next frame claims them anew.
  R_BeginMdaoFrame(0, cameraParms(), settings());
  // No mark is cleared by hand here, unlike for scene models and scene items: beginning the frame
  // is enough to free the cell models' claims.
  R_AddMdaoVolumesForCellModels(frame, view, bits, 2);
  EXPECT_EQ(frame->volumeCount.load(), 6u);
}

// An ellipsoid is built from the smallest and the largest half size of the bone's box. A bone that
// cannot occlude returns false and takes no slot, so the records stay packed.
TEST_F(Mdao, BoneEllipsoidsAreSizedFromTheirBoundsAndSkippedWhenTheyCannotOcclude) {
  const float q[4] = {0, 0, 0, 1};
  const float offset[3] = {0, 0, 0};
  const float at[3] = {100, 0, 0};
  const float half[3] = {2, 6, 3};
  ASSERT_TRUE(R_AddMdaoBoneEllipsoid(frame, view, q, at, offset, half));
  const MdaoEllipsoid& e = frame->ellipsoids[0];
  // For half sizes 2, 6 and 3 the minor radius is 0.9 x 2 = 1.8, the radius 6 + 1.8 = 7.8, the
  // inner radius 0.85 x 7.8 = 6.63 and the inverse axis ratio 1.8 / 6 = 0.3.
  const float minor = 0.9f * 2.0f;
  EXPECT_FLOAT_EQ(e.minorRadius, minor);
  EXPECT_FLOAT_EQ(e.radius, 6.0f + 1.0f * minor);
  EXPECT_FLOAT_EQ(e.innerRadius, 0.85f * e.radius);
  EXPECT_FLOAT_EQ(e.invAxisRatio, minor / 6.0f);
  // Centre in view space: 100 ahead; the major axis (world y, left) is
  // view -x.
  EXPECT_FLOAT_EQ(e.centre[2], 100.0f);
  EXPECT_FLOAT_EQ(e.axis0[0], -1.0f);
  // The bounds array runs parallel to the ellipsoids: the same index means the same bone.
  EXPECT_EQ(frame->bounds[0].radius, e.radius);
  struct Case {
    const char* what;
    float at[3];
    float half[3];
    float minBounds;
  };
  // A point 10 ahead and 200 to the left is far outside a view that is 10 wide to each side at
  // that depth. In the last row the full box is 2 x 2 x 2 = 8, just under the minimum of 8.5.
  const Case skipped[] = {
      {"no bounds", {100, 0, 0}, {0, 0, 0}, 0},
      {"behind the view", {-100, 0, 0}, {2, 2, 2}, 0},
      {"beside the view", {10, 200, 0}, {2, 2, 2}, 0},
      {"below the minimum box volume", {100, 0, 0}, {1, 1, 1}, 8.5f},
  };
  for (const Case& c : skipped) {
    // Set for each row, so the first three run with a minimum of 0 and are refused for their own
    // reason, not for their size.
    rdv.r_mdaoMinBoneBoundsToOcclude->current.value = c.minBounds;
    EXPECT_FALSE(R_AddMdaoBoneEllipsoid(frame, view, q, c.at, offset, c.half)) << c.what;
  }
  EXPECT_EQ(frame->ellipsoidCount.load(), 1u);
}

// Filling the last slot must stay silent; the first request beyond it warns. The second refusal
// falls within the repeat delay and adds no message.
TEST_F(Mdao, The513thEllipsoidIsDroppedWithWarning106Once) {
  Com_SetPrintSink(capture);
  g_prints.clear();
  const float q[4] = {0, 0, 0, 1};
  const float offset[3] = {0, 0, 0}, at[3] = {100, 0, 0}, half[3] = {2, 2, 2};
  for (uint32_t i = 0; i < R_MDAO_MAX_ELLIPSOIDS; ++i) ASSERT_TRUE(R_AddMdaoBoneEllipsoid(frame, view, q, at, offset, half));
  EXPECT_TRUE(g_prints.empty());
  EXPECT_FALSE(R_AddMdaoBoneEllipsoid(frame, view, q, at, offset, half));
  EXPECT_FALSE(R_AddMdaoBoneEllipsoid(frame, view, q, at, offset, half));
  // Refused requests must not leave the count above the limit, since it doubles as the number of
  // valid records.
  EXPECT_EQ(frame->ellipsoidCount.load(), R_MDAO_MAX_ELLIPSOIDS);
  size_t warned = 0;
  // Each message that contains the text adds 1, whatever else the warning puts around it.
  for (const std::string& p : g_prints) warned += p.find("MDAO Occluder limit exceeded") != std::string::npos;
  EXPECT_EQ(warned, 1u) << "once per repeat delay";
}

// Several threads add to one frame at once. Each request carries its own size, which lets the
// records be traced back to the request that wrote them; this shows that no slot is shared and no
// record mixes two requests.
TEST_F(Mdao, WorkersFillEverySlotOnceAndStopAtTheLimit) {
  Com_SetPrintSink(capture);
  constexpr int THREADS = 8, EACH = 100;  // 800 requests for 512 slots
  std::vector<std::thread> workers;
  for (int t = 0; t < THREADS; ++t)
    workers.emplace_back([this, t] {
      const float q[4] = {0, 0, 0, 1};
      const float offset[3] = {0, 0, 0}, at[3] = {100, 0, 0};
      for (int i = 0; i < EACH; ++i) {
        // Each request's half size names it: radius = 1.9 x size.
        const float size = 1.0f + float(t * EACH + i);
        const float half[3] = {size, size, size};
        // The result is ignored, as 288 of the 800 requests are bound to be refused, and which
        // ones depends on how the threads run.
        R_AddMdaoBoneEllipsoid(frame, view, q, at, offset, half);
      }
    });
  // The records are plain memory, so they are read after the workers have ended.
  for (std::thread& w : workers) w.join();
  ASSERT_EQ(frame->ellipsoidCount.load(), R_MDAO_MAX_ELLIPSOIDS);
  std::vector<bool> seen(THREADS * EACH, false);
  for (uint32_t i = 0; i < R_MDAO_MAX_ELLIPSOIDS; ++i) {
    const MdaoEllipsoid& e = frame->ellipsoids[i];
    const float size = e.minorRadius / 0.9f;
    // Undoes size = id + 1. Rounding absorbs the small float error of multiplying and dividing by
    // 0.9, and the range checks that follow guard the index into seen.
    const int id = int(std::lround(size)) - 1;
    ASSERT_GE(id, 0) << i;
    ASSERT_LT(id, THREADS * EACH) << i;
    EXPECT_FALSE(seen[size_t(id)]) << "request " << id << " written twice";
    seen[size_t(id)] = true;
    // The id comes from the minor radius, so a radius that matches it shows both fields came from
    // the same request.
    EXPECT_FLOAT_EQ(e.radius, 1.9f * float(id + 1)) << "a whole record, slot " << i;
    EXPECT_EQ(frame->bounds[i].radius, e.radius) << i;
  }
}

TEST_F(Mdao, AnAnimatedModelsFlaggedBonesBecomeEllipsoidsOnceAFrame) {
  // Bones 0 and 2 flagged; bone 1 without bounds; bone 3 not flagged.
  FakeDObj obj{{{{100, 0, 0}}, {{110, 0, 0}}, {{120, 0, 0}}, {{130, 0, 0}}},
               {{{2, 2, 2}}, {{0, 0, 0}}, {{3, 1, 1}}, {{2, 2, 2}}},
               {0xE0000000u}};
  // The first entity of the scene's array, which is why its mark is later cleared by index 0.
  GfxSceneEntity* ent = R_GetSceneDObjs();
  ASSERT_NE(ent, nullptr);
  *ent = GfxSceneEntity{};
  ent->quat[3] = 1.0f;
  // World y points left, so 5 here becomes -5 in view x.
  ent->origin[1] = 5.0f;
  R_AddMdaoDObjOccluders(frame, view, reinterpret_cast<const DObj*>(&obj), ent);
  // The mask flags three bones. Bone 1 has a box of size zero and is refused, so bone 2 lands in
  // slot 1 directly after bone 0.
  ASSERT_EQ(frame->ellipsoidCount.load(), 2u);
  EXPECT_FLOAT_EQ(frame->ellipsoids[0].centre[2], 100.0f);
  EXPECT_FLOAT_EQ(frame->ellipsoids[0].centre[0], -5.0f) << "the entity's placement";
  EXPECT_FLOAT_EQ(frame->ellipsoids[1].centre[2], 120.0f);
  // Scale and offset describe a straight line over distance: -0.01 x 900 + 10 = 1 at the fade
  // start and -0.01 x 1000 + 10 = 0 at the cull distance. It falls where a volume's fade rises.
  EXPECT_FLOAT_EQ(frame->fadeScale, -1.0f / 100.0f);
  EXPECT_FLOAT_EQ(frame->fadeOffset, 1.0f + 900.0f / 100.0f);
  EXPECT_FLOAT_EQ(frame->strength, 0.75f);
  R_AddMdaoDObjOccluders(frame, view, reinterpret_cast<const DObj*>(&obj), ent);
  EXPECT_EQ(frame->ellipsoidCount.load(), 2u) << "claimed once a frame";
  R_ClearEntityMdaoMark(0);
  R_AddMdaoDObjOccluders(frame, view, reinterpret_cast<const DObj*>(&obj), ent);
  EXPECT_EQ(frame->ellipsoidCount.load(), 4u) << "a cleared mark claims again";
  // Beyond the cull distance: nothing.
  R_BeginMdaoFrame(0, cameraParms(), settings());
  ent->origin[0] = 5000.0f;
  R_AddMdaoDObjOccluders(frame, view, reinterpret_cast<const DObj*>(&obj), ent);
  EXPECT_EQ(frame->ellipsoidCount.load(), 0u);
}

// Starts a recording render device for each test and stops it afterwards. The live object count,
// taken before the start, must be back at the same number after the stop, so a buffer or view that
// is not released fails the test that made it.
class MdaoBuffers : public ::testing::Test {
 protected:
  // Runs once for the suite, since this thread setup belongs to the process and not to a device.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    liveBefore = ShimD3D_LiveObjectCount();
    TestStartRenderDevice("640x480");
  }
  void TearDown() override {
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
  }
  uint32_t liveBefore = 0;
};

TEST_F(MdaoBuffers, TheDeviceMakesBothFramesBuffersAndTheTiledBuffers) {
  for (uint32_t i = 0; i < 2; ++i) {
    const MdaoFrame* f = R_GetMdaoFrame(i);
    ASSERT_NE(f->constantBuffer, nullptr) << i;
    ASSERT_NE(f->ellipsoidView, nullptr) << i;
    ASSERT_NE(f->boundsView, nullptr) << i;
    D3D11_BUFFER_DESC d{};
    f->constantBuffer->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, R_MDAO_CONSTANT_BYTES);
    EXPECT_EQ(d.Usage, D3D11_USAGE_DYNAMIC);
    f->ellipsoidBuffer->GetDesc(&d);
    // 512 ellipsoids of 64 bytes each. The bounds below are 512 x 16 = 8192 bytes.
    EXPECT_EQ(d.ByteWidth, 32768u);
    EXPECT_EQ(d.StructureByteStride, 64u);
    EXPECT_EQ(d.CPUAccessFlags, uint32_t(D3D11_CPU_ACCESS_WRITE));
    f->boundsBuffer->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, 8192u);
    EXPECT_EQ(d.StructureByteStride, 16u);
  }
  // 640 x 480 in 16-pixel tiles; a size not a multiple rounds up.
  const MdaoTileBuffers* t = R_GetMdaoTileBuffers();
  EXPECT_EQ(t->tileCount, 40u * 30u);
  // Bytes per tile in the two buffers: for 1200 tiles that makes 38400 and 76800 bytes.
  const uint32_t strides[2] = {32, 64};
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(t->buffers[i], nullptr);
    EXPECT_NE(t->views[i], nullptr);
    EXPECT_NE(t->uavs[i], nullptr);
    D3D11_BUFFER_DESC d{};
    t->buffers[i]->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, t->tileCount * strides[i]);
    EXPECT_EQ(d.BindFlags, uint32_t(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS));
  }
  ASSERT_TRUE(R_InitMdaoTileBuffers(650, 481));
  // (650 + 15) / 16 = 41 and (481 + 15) / 16 = 31, so a partly covered tile at the edge gets an
  // entry too. The buffers are replaced while the first ones exist, and the object count in
  // TearDown fails if those are left behind.
  EXPECT_EQ(R_GetMdaoTileBuffers()->tileCount, 41u * 31u);
}

// What the device's buffers hold after each upload: the whole arrays, as
// when every upload wrote them whole, though later uploads write only the
// entries gathered since.
TEST_F(MdaoBuffers, EachUploadLeavesTheBuffersHoldingTheWholeArrays) {
  static GfxBackEndData frame{};
  // Selects the frame record whose arrays are uploaded, so it has to match the record fetched on
  // the next line.
  frame.recordIndex = 1;
  MdaoFrame* m = R_GetMdaoFrame(1);
  ASSERT_NE(m, nullptr);
  // Writes a pattern that differs by entry, field and step, so stale or misplaced entries cannot
  // compare equal by chance. With base 10, entry 1 gets 11, 21 and 31. Entries from count on keep
  // what earlier steps wrote.
  auto fill = [&](uint32_t count, float base) {
    for (uint32_t i = 0; i < count; ++i) {
      m->ellipsoids[i].centre[0] = base + float(i);
      m->ellipsoids[i].innerRadius = base * 2.0f + float(i);
      m->bounds[i].radius = base * 3.0f + float(i);
    }
    m->ellipsoidCount = count;
  };
  // Compares the full arrays, not just the entries in use, so a partial upload that loses older
  // entries is caught. The sizes are checked before the bytes, and a failed check leaves this
  // lambda but not the test.
  auto expectBuffersHoldArrays = [&](const char* step) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ShimD3D_ReadTexels(m->ellipsoidBuffer, 0, &bytes)) << step;
    ASSERT_EQ(bytes.size(), sizeof(m->ellipsoids)) << step;
    EXPECT_EQ(std::memcmp(bytes.data(), m->ellipsoids, sizeof(m->ellipsoids)), 0) << step;
    ASSERT_TRUE(ShimD3D_ReadTexels(m->boundsBuffer, 0, &bytes)) << step;
    ASSERT_EQ(bytes.size(), sizeof(m->bounds)) << step;
    EXPECT_EQ(std::memcmp(bytes.data(), m->bounds, sizeof(m->bounds)), 0) << step;
  };
  struct Step {
    const char* name;
    uint32_t count;
    float base;
  } steps[] = {
      {"a first upload of 5", 5, 10.0f},   {"a smaller frame keeps the older entries", 2, 100.0f},
      {"an empty frame", 0, 0.0f},         {"a frame past the limit", 600, 1000.0f},
      {"a frame of one after it", 1, 7.0f},
  };
  for (const Step& st : steps) {
    // The arrays have 512 entries, so the fill is capped, and the raw count is stored afterwards.
    // In the step with 600 the upload therefore meets a count larger than the array and has to
    // limit it itself.
    fill(std::min(st.count, R_MDAO_MAX_ELLIPSOIDS), st.base);
    m->ellipsoidCount = st.count;
    R_UploadMdaoOccluders(&frame);
    // The upload also sets the count back to 0, so the next fill starts from an empty frame.
    EXPECT_EQ(m->ellipsoidCount.load(), 0u) << st.name;
    expectBuffersHoldArrays(st.name);
  }
  // Made again, the buffers get the whole arrays at their first upload,
  // whatever they held before it.
  R_ReleaseMdaoFrameBuffers(m);
  ASSERT_TRUE(R_InitMdaoFrameBuffers(m));
  // Fills the new buffers with bytes that differ from the arrays. If the upload wrote just the
  // three new entries, the other 509 would still hold 0xab and the comparison would fail.
  ASSERT_TRUE(ShimD3D_WriteTexels(m->ellipsoidBuffer, 0, std::vector<uint8_t>(sizeof(m->ellipsoids), 0xab)));
  ASSERT_TRUE(ShimD3D_WriteTexels(m->boundsBuffer, 0, std::vector<uint8_t>(sizeof(m->bounds), 0xab)));
  fill(3, 4.0f);
  R_UploadMdaoOccluders(&frame);
  expectBuffersHoldArrays("buffers made again");
}

}  // namespace
