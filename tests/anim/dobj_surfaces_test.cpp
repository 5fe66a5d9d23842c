// The animation code's answers to the renderer's surface queries: a
// level's surfaces with their vertices, blend data and part bits moved to
// the slot's first DObj bone, the bone lists of surfaces drawn with bone
// transforms, models and levels it never described, and the hidden bones.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/dobj_surfaces.h"
#include "anim_test_env.h"
#include "database/records/db_records.h"
#include "renderer/front/r_xmodel_surfs.h"

namespace {

constexpr uint32_t bit(int32_t b) { return 0x80000000u >> (b & 31); }
constexpr size_t PART_BITS_OFFSET = 0xDC;

class DObjSurfaces : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    DObjSurfaces_InstallRendererHooks();
  }
  void TearDown() override {
    DObjSurfaces_Clear();
    AnimTest::TearDown();
  }

  // Level 0 of the model drawing these surfaces.
  void giveSurfaces(XModel* model, std::vector<XSurface>* surfaces) {
    b.addLod(model, 1.0e6f, std::vector<Material*>(surfaces->size(), nullptr));
    model->lodInfo[0].surfs = surfaces->data();
  }
  static void setParts(XSurface* s, std::vector<int32_t> bones) {
    uint32_t words[8] = {};
    for (int32_t bone : bones) words[bone >> 5] |= bit(bone);
    std::memcpy(reinterpret_cast<uint8_t*>(s) + PART_BITS_OFFSET, words, sizeof(words));
  }

  // What the animation code installed (the renderer keeps a copy).
  static RDObjSurfaceHooks hooks() { return R_GetDObjSurfaceHooks(); }
};

TEST_F(DObjSurfaces, ASlotsSurfacesCarryTheirDataAndPartBitsAtTheSlotsFirstBone) {
  XModel* body = b.chain("body", "b", 3);
  XModel* head = b.chain("head", "h", 2);
  std::vector<XSurface> bodySurfs(2), headSurfs(1);
  // Body surface 0 skinned on the processor: one one-bone and one two-bone
  // vertex; surface 1 drawn with bones 0 and 2.
  GfxPackedVertex verts[2]{};
  uint16_t blend[4] = {0, 64, 128, 32768};
  bodySurfs[0].flags = R_SURF_FLAG_CPU_SKINNED;
  bodySurfs[0].vertCount = 2;
  bodySurfs[0].blendVertCount0 = 1;
  bodySurfs[0].blendVertCount1 = 1;
  bodySurfs[0].verts = verts;
  bodySurfs[0].blendVertsInfo = blend;
  setParts(&bodySurfs[0], {0, 1, 2});
  setParts(&bodySurfs[1], {0, 2});
  setParts(&headSurfs[0], {1});
  giveSurfaces(body, &bodySurfs);
  giveSurfaces(head, &headSurfs);
  const XModel* models[] = {body, head, body};
  DObjSurfaces_PrepareModelList(models, 3);
  EXPECT_EQ(DObjSurfaces_ModelCount(), 2) << "each model once";
  DObj obj{};
  create(&obj, {body, head});
  const RDObjSurfaceHooks h = hooks();
  ASSERT_NE(h.modelSurfaces, nullptr);

  RDObjModelSurfaces m{};
  ASSERT_TRUE(h.modelSurfaces(&obj, 0, 0, &m));
  EXPECT_EQ(m.firstBone, 0);
  EXPECT_EQ(m.boneCount, 3);
  EXPECT_EQ(m.surfaceCount, 2);
  EXPECT_EQ(m.basePose, reinterpret_cast<const float*>(XModelGetBasePose(body)));
  const RDObjSurface& cpu = m.surfaces[0];
  EXPECT_EQ(cpu.surface, reinterpret_cast<const XSurface*>(&bodySurfs[0]));
  EXPECT_EQ(cpu.flags & R_SURF_FLAG_CPU_SKINNED, R_SURF_FLAG_CPU_SKINNED);
  EXPECT_EQ(cpu.verts, reinterpret_cast<const SkinnedVertex*>(verts));
  EXPECT_EQ(cpu.skin.blendData, blend);
  EXPECT_EQ(cpu.skin.vertCounts[0], 1);
  EXPECT_EQ(cpu.skin.vertCounts[1], 1);
  EXPECT_EQ(R_SkinSurfaceVertexCount(cpu.skin), 2);
  EXPECT_TRUE(R_SkinBlendDataFits(cpu.skin, m.boneCount));
  EXPECT_EQ(cpu.partBits[0], bit(0) | bit(1) | bit(2));
  const RDObjSurface& rigid = m.surfaces[1];
  EXPECT_EQ(rigid.flags & R_SURF_FLAG_CPU_SKINNED, 0);
  ASSERT_EQ(rigid.boneListCount, 2);
  EXPECT_EQ(rigid.boneList[0], 0);
  EXPECT_EQ(rigid.boneList[1], 2);

  // The head's bones follow the body's three: its part bit moves to DObj
  // bone 4, its bone list stays the model's own.
  ASSERT_TRUE(h.modelSurfaces(&obj, 1, 0, &m));
  EXPECT_EQ(m.firstBone, 3);
  EXPECT_EQ(m.boneCount, 2);
  ASSERT_EQ(m.surfaceCount, 1);
  EXPECT_EQ(m.surfaces[0].partBits[0], bit(4));
  ASSERT_EQ(m.surfaces[0].boneListCount, 1);
  EXPECT_EQ(m.surfaces[0].boneList[0], 1);
  DObjFree(&obj);
}

TEST_F(DObjSurfaces, UnknownModelsLevelsAndSlotsDescribeNothing) {
  XModel* body = b.chain("body", "b", 2);
  XModel* stranger = b.chain("stranger", "s", 2);
  std::vector<XSurface> surfs(1), strangerSurfs(1);
  // A surface flagged for the processor without vertices skins nothing.
  surfs[0].flags = R_SURF_FLAG_CPU_SKINNED;
  giveSurfaces(body, &surfs);
  giveSurfaces(stranger, &strangerSurfs);
  const XModel* models[] = {body};
  DObjSurfaces_PrepareModelList(models, 1);
  DObj obj{}, other{};
  create(&obj, {body});
  create(&other, {stranger});
  const RDObjSurfaceHooks h = hooks();
  RDObjModelSurfaces m{};
  ASSERT_TRUE(h.modelSurfaces(&obj, 0, 0, &m));
  EXPECT_EQ(m.surfaces[0].flags & R_SURF_FLAG_CPU_SKINNED, 0);
  EXPECT_EQ(m.surfaces[0].boneListCount, 0);
  EXPECT_EQ(m.surfaces[0].material, nullptr) << "materials are described only at the world's load";
  EXPECT_FALSE(h.modelSurfaces(&obj, 0, 1, &m)) << "a level the model does not have";
  EXPECT_FALSE(h.modelSurfaces(&obj, 1, 0, &m)) << "a slot past the DObj's models";
  EXPECT_FALSE(h.modelSurfaces(&obj, -1, 0, &m));
  EXPECT_FALSE(h.modelSurfaces(&other, 0, 0, &m)) << "a model the world's load never described";
  EXPECT_EQ(DObjSurfaces_SurfaceCount(stranger, 0), -1);
  DObjSurfaces_Clear();
  EXPECT_FALSE(h.modelSurfaces(&obj, 0, 0, &m)) << "forgotten with the world";
  DObjFree(&obj);
  DObjFree(&other);
}

TEST_F(DObjSurfaces, TheHiddenBonesAreTheDObjs) {
  XModel* body = b.chain("body", "b", 3);
  DObj obj{};
  create(&obj, {body});
  uint32_t hide[DOBJ_BONE_MASK_WORDS] = {bit(2)};
  DObjSetHidePartBits(&obj, hide);
  uint32_t out[8];
  std::memset(out, 0xFF, sizeof(out));
  hooks().hiddenBits(&obj, out);
  EXPECT_EQ(out[0], bit(2));
  for (int32_t w = 1; w < 8; ++w) EXPECT_EQ(out[w], 0u);
  DObjFree(&obj);
}

TEST_F(DObjSurfaces, ASurfacesPartsAreTheModelsBonesItsPartWordsNameInBoneOrder) {
  XModel* model = b.chain("parts", "p", 40);
  struct Case {
    std::vector<int32_t> bits;
    std::vector<int32_t> parts;
  };
  const Case cases[] = {
      {{}, {}},
      {{0}, {0}},
      {{33, 2, 31}, {2, 31, 33}},  // across words, most significant bit first
      {{39, 40, 200}, {39}},       // bits past the model's 40 bones are no parts
  };
  for (const Case& c : cases) {
    XSurface s{};
    setParts(&s, c.bits);
    ASSERT_EQ(XSurfacePartCount(model, &s), int32_t(c.parts.size()));
    for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(XSurfacePartBone(model, &s, int32_t(i)), c.parts[i]);
    EXPECT_EQ(XSurfacePartBone(model, &s, int32_t(c.parts.size())), -1);
    EXPECT_EQ(XSurfacePartBone(model, &s, -1), -1);
  }
  EXPECT_EQ(XSurfacePartCount(model, nullptr), 0);
  EXPECT_EQ(XSurfacePartCount(nullptr, nullptr), 0);
}

}  // namespace
