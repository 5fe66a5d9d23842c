// The lit merge on the recording device: one group per dynamic light with
// surfaces, group numbers closing up over lights without, the light made
// current per group, scissors only between partial groups and group 0's
// restored at the end.
#include <gtest/gtest.h>

#include <vector>

#include "merge_fixture.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_view.h"
#include "support/renderer/test_render_device.h"

namespace {

class LitMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    TestStartRenderDevice("640x480");
    R_LockGfxContext();
    device = std::make_unique<GfxDeviceState>();
    device->context = R_GetCreatedContext();
    R_ResetDeviceState(device.get());
    const int16_t full[4] = {0, 0, 640, 480};
    R_SetViewport(device.get(), full);
    R_SetScissor(device.get(), full);
    SelectorLog::install(false);
    env.frame = &frame;
    view.viewport[2] = view.scissor[2] = 640;
    view.viewport[3] = view.scissor[3] = 480;
    // A camera at the origin looking down +x, 90 degrees wide.
    parms.axis[0][0] = parms.axis[1][1] = parms.axis[2][2] = 1;
    parms.viewProjectionMatrix[1][0] = -1;
    parms.viewProjectionMatrix[2][1] = 1;
    parms.viewProjectionMatrix[0][3] = 1;
    parms.zNear = 1;
  }
  void TearDown() override {
    R_SetSurfaceTechniqueSelector(nullptr);
    device.reset();
    R_UnlockGfxContext();
    TestStopRenderDevice();
  }
  // A list of one code mesh of sorted material m.
  struct OneMesh {
    GfxCodeMeshRecord record{};
    GfxMergeList list{};
    explicit OneMesh(uint32_t m, uint32_t light = 0) {
      record.key = PackedWord(m);
      record.triCount = 1;
      list.begin[R_KIND_PACKED_32] = &record;
      list.count[R_KIND_PACKED_32] = 1;
      list.lightIndex = light;
    }
  };
  void drawLit(const GfxMergeList& list, int32_t mode) {
    source = std::make_unique<GfxSourceState>();
    const GfxMergeListDraw d{&list, env};
    R_DrawLitDrawList(&view, GfxDrawContext{source.get(), device.get()}, &d, mode);
  }
  std::vector<uint16_t> lightsDrawn() {
    std::vector<uint16_t> out;
    for (const SelectorLog::Entry& e : SelectorLog::entries()) out.push_back(e.light);
    return out;
  }
  std::unique_ptr<GfxDeviceState> device;
  std::unique_ptr<GfxSourceState> source;
  GfxMergeFrame frame{};
  GfxMergeEnv env{};
  GfxLitListView view{};
  GfxViewParms parms{};
};

TEST_F(LitMerge, ALightWithoutSurfacesTakesNoGroupAndTheLaterOnesCloseUp) {
  OneMesh own(4, 3), lit(4), later(4);
  GfxMergeList empty{};
  const GfxMergeLightList lights[3] = {{&empty, 5, nullptr, {}, 0},
                                       {&lit.list, 7, nullptr, {}, 0},
                                       {&later.list, 9, nullptr, {}, 0}};
  view.lights = lights;
  view.lightCount = 3;
  drawLit(own.list, 0);
  // Equal keys: group order, the list's own first; the empty light never
  // becomes current.
  EXPECT_EQ(lightsDrawn(), (std::vector<uint16_t>{3, 7, 9}));
}

TEST_F(LitMerge, TheTranslucentModeAddsNoLightGroups) {
  OneMesh own(4, 3), lit(2);
  const GfxMergeLightList lights[1] = {{&lit.list, 7, nullptr, {}, 0}};
  view.lights = lights;
  view.lightCount = 1;
  drawLit(own.list, 1);
  EXPECT_EQ(lightsDrawn(), (std::vector<uint16_t>{3}));
}

TEST_F(LitMerge, FullScissorGroupsChangeOnlyTheLight) {
  OneMesh own(1), a(2), b(3);
  // No view parameters: every light's rectangle is the view's.
  const GfxMergeLightList lights[2] = {{&a.list, 7, nullptr, {}, 0}, {&b.list, 9, nullptr, {}, 0}};
  view.lights = lights;
  view.lightCount = 2;
  const uint32_t before = R_GetMergeScissorSets();
  drawLit(own.list, 0);
  EXPECT_EQ(lightsDrawn(), (std::vector<uint16_t>{0, 7, 9}));
  EXPECT_EQ(R_GetMergeScissorSets() - before, 0u);
}

TEST_F(LitMerge, APartialGroupSetsItsScissorAndGroupZerosComesBackAfter) {
  OneMesh own(1), a(2), b(3);
  view.viewParms = &parms;
  // A small light far ahead, then one around the eye (the whole view).
  const GfxMergeLightList lights[2] = {{&a.list, 7, nullptr, {100, 0, 0}, 10},
                                       {&b.list, 9, nullptr, {0, 0, 0}, 50}};
  view.lights = lights;
  view.lightCount = 2;
  const uint32_t before = R_GetMergeScissorSets();
  drawLit(own.list, 0);
  EXPECT_EQ(lightsDrawn(), (std::vector<uint16_t>{0, 7, 9}));
  // The far light's rectangle, then the whole view for the next group
  // (the previous one was partial); the last group was full: no restore.
  EXPECT_EQ(R_GetMergeScissorSets() - before, 2u);
  EXPECT_EQ(device->scissor[2], 640);

  // With the partial light last, group 0's scissor is set again after the loop.
  OneMesh fullFirst(2), partialLast(3);
  const GfxMergeLightList reversed[2] = {{&partialLast.list, 7, nullptr, {100, 0, 0}, 10},
                                         {&fullFirst.list, 9, nullptr, {0, 0, 0}, 50}};
  view.lights = reversed;
  const uint32_t again = R_GetMergeScissorSets();
  SelectorLog::entries().clear();
  drawLit(own.list, 0);
  EXPECT_EQ(lightsDrawn(), (std::vector<uint16_t>{0, 9, 7}));
  EXPECT_EQ(R_GetMergeScissorSets() - again, 2u) << "the partial group's, then group 0's restored";
  EXPECT_EQ(device->scissor[2], 640);
  EXPECT_EQ(device->scissor[3], 480);
}

}  // namespace
