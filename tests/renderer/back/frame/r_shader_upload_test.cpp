// Shader preload on the recording device: what the ring takes, the reset
// of a frame with a 3D scene, every pass of every technique drawn into the
// preload target, technique sets finished once, and a spent budget that
// resumes at the next technique type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "batch_scene.h"
#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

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

// Before a zone's assets are freed the asset path asks the backend to let
// go of them: the queued materials may be of that zone, so none is kept.
TEST_F(ShaderUpload, LettingGoBeforeAssetsAreFreedEmptiesTheQueue) {
  ShaderUpload_QueueMaterial(const_cast<Material*>(a.material()));
  ShaderUpload_QueueMaterial(const_cast<Material*>(b.material()));
  ASSERT_EQ(ShaderUpload_GetProgress().write, 2u);
  R_BackendUnbindUnderLock();
  EXPECT_EQ(ShaderUpload_GetProgress().write, 0u);
  EXPECT_EQ(ShaderUpload_Peek(0), nullptr);
  ShaderUpload_Frame(frame_.get());
  EXPECT_EQ(drawsSince(), 0u) << "nothing queued before is preloaded";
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

TEST_F(ShaderUpload, AMaterialTextureWithoutItsResourceIsReplacedByABlackImageOfItsMapType) {
  // Images by name, each with a texture of its own.
  struct NamedImage {
    const char* name;
    GfxImage image;
    ID3D11Texture2D* texture;
  };
  static NamedImage named[] = {{"$white", {}, nullptr}, {"$black", {}, nullptr}, {"$black_cube", {}, nullptr},
                               {"$black_3d", {}, nullptr}};
  for (NamedImage& n : named) {
    const uint32_t texels[4] = {};
    const D3D11_TEXTURE2D_DESC desc{2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE,
                                    D3D11_BIND_SHADER_RESOURCE, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{texels, 8, 0};
    n.image = GfxImage{};
    ASSERT_EQ(R_GetCreatedDevice()->CreateTexture2D(&desc, &data, &n.texture), S_OK);
    ASSERT_EQ(R_GetCreatedDevice()->CreateShaderResourceView(n.texture, nullptr, &n.image.view), S_OK);
    n.image.texture = n.texture;
  }
  static const RImageSource source{[](const char* name) -> GfxImage* {
                                     for (NamedImage& n : named)
                                       if (std::strcmp(n.name, name) == 0) return &n.image;
                                     return nullptr;
                                   },
                                   nullptr, nullptr, nullptr};
  R_SetImageSource(&source);
  // Pass 0 of a reads three material textures (stable arguments at pixel
  // slots 4, 5 and 6): a loaded 2D image, a cube and a volume whose
  // texture resources do not exist yet.
  ID3D11ShaderResourceView* loadedView = R_FindImage("$white")->view;
  GfxImage loaded{};
  loaded.texture = R_FindImage("$white")->texture;
  loaded.view = loadedView;
  GfxImage cube{};
  cube.mapType = MAPTYPE_CUBE;
  GfxImage volume{};
  volume.mapType = MAPTYPE_3D;
  GfxMaterialTexture textures[3]{};
  textures[0].nameHash = 0x100, textures[0].u.image = &loaded;
  textures[1].nameHash = 0x200, textures[1].u.image = &cube;
  textures[2].nameHash = 0x300, textures[2].u.image = &volume;
  a.record.textures = textures;
  a.record.textureCount = 3;
  ShaderArgument args[3]{};
  for (uint32_t i = 0; i < 3; ++i) {
    args[i].kind = SHADER_ARG_MATERIAL_TEXTURE;
    args[i].stageMask = SHADER_STAGE_PIXEL;
    args[i].dest = uint16_t(4 + i);
    args[i].u.nameHash = 0x100 * (i + 1);
  }
  GfxTechniquePass& pass = a.technique()->passes[0];
  pass.args = args;
  pass.argCounts[2] = 3;
  ShaderUpload_QueueMaterial(const_cast<Material*>(a.material()));
  takeFrame();
  ShaderUpload_Frame(frame_.get());
  EXPECT_TRUE(ShaderUpload_IsDone());
  const ShimD3DFrame f = takeFrame();
  // The views bound at the pixel slots when the first draw was made.
  uint32_t bound[8] = {};
  bool drawn = false;
  for (const ShimD3DCallRecord& c : f.calls) {
    if (c.op == SHIM_D3D_OP_DRAW) {
      drawn = true;
      break;
    }
    if (c.op == SHIM_D3D_OP_SET_SHADER_RESOURCE && c.stage == SHIM_D3D_STAGE_PS && c.slot < 8) bound[c.slot] = c.object;
  }
  ASSERT_TRUE(drawn);
  EXPECT_EQ(bound[4], ShimD3D_ObjectId(loadedView)) << "its own image";
  EXPECT_EQ(bound[5], ShimD3D_ObjectId(R_FindImage("$black_cube")->view));
  EXPECT_EQ(bound[6], ShimD3D_ObjectId(R_FindImage("$black_3d")->view));
  pass.args = nullptr;
  pass.argCounts[2] = 0;
  a.record.textures = nullptr;
  a.record.textureCount = 0;
  R_SetImageSource(nullptr);
  for (NamedImage& n : named) {
    n.image.view->Release();
    n.texture->Release();
  }
}

std::vector<std::pair<uint32_t, uint32_t>> g_reports;

TEST_F(ShaderUpload, EachPreloadingFrameReportsItsIndicesBeforeItsStep) {
  ShaderUpload_SetProgressReport([](uint32_t read, uint32_t write) { g_reports.emplace_back(read, write); });
  g_reports.clear();
  ShaderUpload_Frame(frame_.get());
  EXPECT_TRUE(g_reports.empty()) << "nothing ever queued";
  ShaderUpload_QueueMaterial(const_cast<Material*>(a.material()));
  ShaderUpload_QueueMaterial(const_cast<Material*>(b.material()));
  ShaderUpload_Frame(frame_.get());
  ShaderUpload_Frame(frame_.get());
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 2}, {2, 2}};
  EXPECT_EQ(g_reports, want) << "the queue as the frame found it; an empty queue still tells it is done";
  ShaderUpload_SetProgressReport(nullptr);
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
