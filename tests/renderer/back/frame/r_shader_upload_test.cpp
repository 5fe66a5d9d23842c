// Shader preload on the recording device: what the ring takes, the reset
// of a frame with a 3D scene, every pass of every technique drawn into the
// preload target, technique sets finished once, and a spent budget that
// resumes at the next technique type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "batch_scene.h"
#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_backend.h"

namespace {

uint32_t g_clock = 0;
uint32_t g_clockStep = 0;  // added on every read
uint32_t scriptedClock() {
  const uint32_t t = g_clock;
  g_clock += g_clockStep;
  return t;
}

constexpr uint32_t TYPES[] = {0, 5, 8, 17, 100, 179};  // 8: the 2D technique the fixture gives

class ShaderUpload : public BatchScene {
 protected:
  void SetUp() override {
    BatchScene::SetUp();
    rdv.r_preloadShadersWNDTOO = Dvar_RegisterBool("r_preloadShadersWNDTOO", false, 0);
    R_Set2DMode(source.get());
    ShaderUpload_Reset();
    for (BatchTestMaterial* m : {&a, &b, &twoPass})
      for (uint32_t t : TYPES) m->set.techniques[t] = m->technique();
    frame_ = std::make_unique<GfxBackEndData>();
    g_clock = 1000;
    g_clockStep = 0;
    ShaderUpload_SetClock(scriptedClock);
    drawsBefore_ = ShaderUpload_GetProgress().drawsIssued;
  }
  void TearDown() override {
    ShaderUpload_SetClock(nullptr);
    ShaderUpload_Reset();
    BatchScene::TearDown();
  }
  uint32_t drawsSince() const { return ShaderUpload_GetProgress().drawsIssued - drawsBefore_; }
  std::unique_ptr<GfxBackEndData> frame_;
  uint32_t drawsBefore_ = 0;
};

TEST_F(ShaderUpload, MsaaMaterialsAreNeverQueued) {
  BatchTestMaterial msaa, msaaMiddle;
  makeMaterial(msaa, 1);
  makeMaterial(msaaMiddle, 1);
  msaa.name = "wall_msaa";
  msaa.record.name = msaa.name.c_str();
  msaaMiddle.name = "x_msaa_y";
  msaaMiddle.record.name = msaaMiddle.name.c_str();
  ShaderUpload_QueueMaterial(const_cast<Material*>(a.material()));
  ShaderUpload_QueueMaterial(const_cast<Material*>(msaa.material()));
  ShaderUpload_QueueMaterial(const_cast<Material*>(msaaMiddle.material()));
  ShaderUpload_QueueMaterial(const_cast<Material*>(b.material()));
  EXPECT_EQ(ShaderUpload_GetProgress().write, 2u);
  EXPECT_EQ(ShaderUpload_Peek(0), a.material());
  EXPECT_EQ(ShaderUpload_Peek(1), b.material());
  EXPECT_FALSE(ShaderUpload_IsDone());
}

TEST_F(ShaderUpload, AFrameWithASceneViewEmptiesTheQueue) {
  ShaderUpload_QueueMaterial(const_cast<Material*>(a.material()));
  ShaderUpload_QueueMaterial(const_cast<Material*>(b.material()));
  frame_->viewCount = 1;
  ShaderUpload_Frame(frame_.get());
  EXPECT_TRUE(ShaderUpload_IsDone());
  EXPECT_EQ(ShaderUpload_GetProgress().write, 0u);
  frame_->viewCount = 0;
  ShaderUpload_Frame(frame_.get());
  EXPECT_EQ(drawsSince(), 0u) << "nothing queued before the scene is preloaded later";
}

TEST_F(ShaderUpload, EveryPassOfEveryTechniqueIsDrawnIntoThePreloadTarget) {
  ShaderUpload_QueueMaterial(const_cast<Material*>(a.material()));
  ShaderUpload_QueueMaterial(const_cast<Material*>(twoPass.material()));
  takeFrame();
  ShaderUpload_Frame(frame_.get());
  EXPECT_TRUE(ShaderUpload_IsDone());
  const ShaderUploadProgress p = ShaderUpload_GetProgress();
  EXPECT_TRUE(p.geometryCreated);
  EXPECT_EQ(p.cursor, 0u);
  // Six technique types: one pass of a, two of twoPass.
  EXPECT_EQ(drawsSince(), 6u * 3u);
  EXPECT_EQ(p.drawsOffTarget, 0u);
  const ShimD3DFrame f = takeFrame();
  const std::vector<ShimD3DDrawRecord> drawn = draws(f);
  ASSERT_EQ(drawn.size(), 18u);
  for (const ShimD3DDrawRecord& d : drawn) {
    EXPECT_EQ(d.kind, SHIM_D3D_DRAW_INDEXED);
    EXPECT_EQ(d.count, 3u) << "one triangle";
  }
  // A type whose state-bits entry is past the material's records is skipped.
  b.record.stateBitsEntry[17] = 5;
  ShaderUpload_QueueMaterial(const_cast<Material*>(b.material()));
  const uint32_t before = drawsSince();
  ShaderUpload_Frame(frame_.get());
  EXPECT_EQ(drawsSince() - before, 5u);
}

TEST_F(ShaderUpload, ASharedTechniqueSetIsFinishedAtOnceWithWndToo) {
  Dvar_SetBool(rdv.r_preloadShadersWNDTOO, true);
  BatchTestMaterial sharing;
  makeMaterial(sharing, 1);
  sharing.record.techniqueSet = &a.set;
  ShaderUpload_QueueMaterial(const_cast<Material*>(a.material()));
  ShaderUpload_QueueMaterial(const_cast<Material*>(sharing.material()));
  ShaderUpload_Frame(frame_.get());
  EXPECT_TRUE(ShaderUpload_IsDone());
  EXPECT_EQ(drawsSince(), 6u) << "the second material drew nothing";
  // Without the dvar the same set is drawn again.
  Dvar_SetBool(rdv.r_preloadShadersWNDTOO, false);
  ShaderUpload_QueueMaterial(const_cast<Material*>(sharing.material()));
  ShaderUpload_Frame(frame_.get());
  EXPECT_EQ(drawsSince(), 12u);
}

TEST_F(ShaderUpload, ASpentBudgetResumesAtTheNextTechniqueType) {
  ShaderUpload_QueueMaterial(const_cast<Material*>(a.material()));
  ShaderUpload_QueueMaterial(const_cast<Material*>(b.material()));
  // Every clock read is 15 ms later, and a wait asks twice (the first
  // answer after End is "not yet"): the first technique's wait ends at
  // 30 ms, the second's passes the budget of 50 at 60 ms.
  ShimD3D_ScriptQueryAnswers(0, false, 0);
  g_clockStep = 15;
  ShaderUpload_Frame(frame_.get());
  ShaderUploadProgress p = ShaderUpload_GetProgress();
  EXPECT_EQ(p.read, 0u) << "the first material is left unfinished";
  EXPECT_EQ(p.cursor, TYPES[1] + 1) << "after the second type";
  EXPECT_EQ(drawsSince(), 2u);
  // The next frame goes on with the following types, not from the start.
  g_clockStep = 0;
  ShaderUpload_Frame(frame_.get());
  p = ShaderUpload_GetProgress();
  EXPECT_TRUE(ShaderUpload_IsDone());
  EXPECT_EQ(drawsSince(), 2u + 4u + 6u);
  EXPECT_EQ(p.cursor, 0u);
}

TEST(ShaderUploadTables, TheSubstitutesOfCodeTexturesAndSamplers) {
  struct Case {
    uint32_t id;
    const char* image;  // null: the default shadow map
    uint8_t sampler;
  };
  const Case cases[] = {
      {3, "$black_3d", 1},  {42, "$black_3d", 1}, {73, "$black_3d", 1}, {6, nullptr, 5},
      {56, nullptr, 5},     {11, nullptr, 5},     {33, "$scene_stencil", 1},
      {41, "$black_cube", 1}, {0, "$black", 1},   {17, "$black", 1},
  };
  for (const Case& c : cases) {
    const char* got = ShaderUpload_CodeTextureSubstitute(c.id);
    if (c.image)
      EXPECT_STREQ(got, c.image) << c.id;
    else
      EXPECT_EQ(got, nullptr) << c.id;
    EXPECT_EQ(ShaderUpload_CodeSamplerSubstitute(c.id), c.sampler) << c.id;
  }
}

}  // namespace
