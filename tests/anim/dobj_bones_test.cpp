// Bone queries: lookups restricted to models, names, parents, model slots
// and the walk over the bones below a bone.
#include <gtest/gtest.h>

#include <vector>

#include "anim/dobj_bones.h"
#include "anim_test_env.h"
#include "database/db_entries.h"

namespace {

// A body (bones 0-4: root, pelvis under root, spine under pelvis, two arms
// under spine), a gun attached to the body's "tag_hand" (5-6) and a helmet
// with the body's "root" name and a "tag_hand" of its own (7-8).
class DobjBones : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    body = b.model("body", {"root", "pelvis", "spine", "tag_hand", "arm_ri"}, 1, {1, 1, 1, 2});
    gun = b.model("Gun", {"grip", "tag_flash"});
    helmet = b.model("helmet", {"root", "tag_hand"});
    DObjModelEntry entries[] = {{body, 0, 0}, {gun, XModelBuilder::name("tag_hand"), 0}, {helmet, 0, 0}};
    DObjCreate(entries, 3, nullptr, &obj, 0);
  }
  void TearDown() override {
    DObjFree(&obj);
    AnimTest::TearDown();
  }
  std::vector<int32_t> descendants(uint8_t bone) {
    std::vector<int32_t> found;
    uint8_t cursor = DOBJ_BONE_NONE;
    while (DObjGetNextDescendantBone(&obj, bone, &cursor)) found.push_back(cursor);
    EXPECT_EQ(cursor, DOBJ_BONE_NOT_FOUND);
    return found;
  }
  XModel* body = nullptr;
  XModel* gun = nullptr;
  XModel* helmet = nullptr;
  DObj obj{};
};

TEST_F(DobjBones, LookupsAfterABoneAndInNamedModels) {
  const ScrString hand = XModelBuilder::name("tag_hand");
  EXPECT_EQ(DObjGetBoneIndexAfter(&obj, hand, DOBJ_BONE_NONE), 3);
  // After the last bone of the body the helmet's is found.
  EXPECT_EQ(DObjGetBoneIndexAfter(&obj, hand, 4), 8);
  EXPECT_EQ(DObjGetBoneIndexAfter(&obj, hand, 7), DOBJ_BONE_NOT_FOUND);
  EXPECT_EQ(DObjGetBoneIndexInNamedModel(&obj, "HELMET", hand, DOBJ_BONE_NONE), 8);
  EXPECT_EQ(DObjGetBoneIndexInNamedModel(&obj, "gun", hand, DOBJ_BONE_NONE), DOBJ_BONE_NOT_FOUND);
  EXPECT_EQ(DObjGetBoneIndexLastModel(&obj, hand), 8);
  EXPECT_EQ(DObjGetBoneIndexLastModel(&obj, XModelBuilder::name("grip")), 5);
  EXPECT_EQ(DObjGetBoneIndexInModel(&obj, "body", hand), 3);
  EXPECT_EQ(DObjGetBoneIndexInModel(&obj, "nobody", hand), DOBJ_BONE_NOT_FOUND);
}

TEST_F(DobjBones, ALoadedCompositesNameCountsTheSlotsOfItsParts) {
  DB_InitPools();
  XModel* left = b.model("left", {"l0", "tag_hand"});
  XModel* right = b.model("right", {"r0", "tag_hand"});
  XAssetEntry* e = DB_AllocXAssetEntry(ASSET_TYPE_XMODEL, 0);
  XModel* arms = e->header.model;
  *arms = *b.composite("arms", {left, right});
  DB_LinkEntryIntoBucket(e);
  // Slots: body 0-4, left 5-6, right 7-8, helmet 9-10.
  DObj two{};
  create(&two, {body, arms, helmet});
  const ScrString hand = XModelBuilder::name("tag_hand");
  EXPECT_EQ(DObjGetBoneIndexInModel(&two, "arms", hand), 8);
  EXPECT_EQ(DObjGetBoneIndexInModel(&two, "LEFT", hand), 6);
  EXPECT_EQ(DObjGetBoneIndexInModel(&two, "helmet", hand), 10);
  DObjFree(&two);
  DB_InitPools();
}

TEST_F(DobjBones, LookupFromAModelSlotOn) {
  const ScrString root = XModelBuilder::name("root");
  uint8_t cache = DOBJ_BONE_NONE;
  EXPECT_TRUE(DObjGetBoneIndexFromModel(&obj, root, 1, &cache));
  EXPECT_EQ(cache, 7);
  // A cached bone before the first slot is searched again.
  cache = 0;
  EXPECT_TRUE(DObjGetBoneIndexFromModel(&obj, root, 2, &cache));
  EXPECT_EQ(cache, 7);
  cache = 0;
  EXPECT_TRUE(DObjGetBoneIndexFromModel(&obj, root, 0, &cache));
  EXPECT_EQ(cache, 0);
  cache = DOBJ_BONE_NOT_FOUND;
  EXPECT_FALSE(DObjGetBoneIndexFromModel(&obj, root, 0, &cache));
  EXPECT_EQ(cache, DOBJ_BONE_NOT_FOUND);
  cache = DOBJ_BONE_NONE;
  EXPECT_FALSE(DObjGetBoneIndexFromModel(&obj, XModelBuilder::name("grip"), 2, &cache));
  EXPECT_EQ(cache, DOBJ_BONE_NOT_FOUND);
}

TEST_F(DobjBones, ModelSlots) {
  EXPECT_EQ(DObjFindModelByName(&obj, "gun", 0), 1);
  EXPECT_EQ(DObjFindModelByName(&obj, "body", 1), DOBJ_NO_SLOT);
  EXPECT_EQ(DObjFindModelByName(&obj, "helmet", 3), DOBJ_NO_SLOT);  // first slot past the last
  EXPECT_EQ(DObjGetModelIndex(&obj, helmet), 2);
  EXPECT_EQ(DObjGetModelIndex(&obj, nullptr), DOBJ_NO_SLOT);
  EXPECT_EQ(DObjGetModelBoneStart(&obj, 0), 0);
  EXPECT_EQ(DObjGetModelBoneStart(&obj, 2), 7);
  EXPECT_EQ(DObjGetModelBoneStart(&obj, 9), 9);
}

TEST_F(DobjBones, NamesAndParents) {
  EXPECT_STREQ(DObjGetBoneName(&obj, 6), "tag_flash");
  EXPECT_EQ(DObjGetBoneName(&obj, 9), nullptr);
  EXPECT_EQ(DObjGetBoneNameIndex(&obj, 7), XModelBuilder::name("root"));
  EXPECT_EQ(DObjGetBoneNameIndex(&obj, 200), 0u);
  EXPECT_STREQ(DObjGetAttachBoneName(&obj, 1), "tag_hand");
  EXPECT_EQ(DObjGetAttachBoneName(&obj, 2), nullptr);
  EXPECT_EQ(DObjGetAttachBoneName(&obj, 3), nullptr);
  const struct {
    int32_t bone;
    uint8_t parent;
  } cases[] = {
      {0, DOBJ_BONE_NOT_FOUND},  // root of the unattached body
      {2, 1}, {4, 2},           // arm_ri two bones back
      {5, 3},                   // root of the gun: its attach bone
      {6, 5},
      {7, DOBJ_BONE_NOT_FOUND},  // the helmet's "root" duplicates, but its parent is structural
      {9, DOBJ_BONE_NOT_FOUND},
  };
  for (const auto& c : cases) EXPECT_EQ(DObjGetParentBone(&obj, c.bone), c.parent) << c.bone;
  EXPECT_EQ(DObjGetDuplicatedBone(&obj, 7), 0);
}

TEST_F(DobjBones, DescendantsAreTheBoneAndThoseBelowItInItsModel) {
  EXPECT_EQ(descendants(2), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(descendants(0), (std::vector<int32_t>{0, 1, 2, 3, 4}));  // not the attached gun
  EXPECT_EQ(descendants(4), (std::vector<int32_t>{4}));               // a leaf: once, then done
  EXPECT_EQ(descendants(5), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(descendants(9), (std::vector<int32_t>{}));
  // A cursor that left the bone's model ends the walk.
  uint8_t cursor = 5;
  EXPECT_FALSE(DObjGetNextDescendantBone(&obj, 2, &cursor));
  EXPECT_EQ(cursor, DOBJ_BONE_NOT_FOUND);
}

TEST_F(DobjBones, DamagedParentDistancesEndTheWalk) {
  // Distances of 0 and past the model's start would walk forever or out of
  // the model.
  XModel* broken = b.model("broken", {"a", "b", "c"}, 1, {0, 9});
  uint8_t cursor = DOBJ_BONE_NONE;
  EXPECT_TRUE(XModelGetNextDescendantBone(broken, 0, 0, &cursor));
  EXPECT_EQ(cursor, 0);
  EXPECT_FALSE(XModelGetNextDescendantBone(broken, 0, 0, &cursor));
  EXPECT_EQ(cursor, DOBJ_BONE_NOT_FOUND);
}

}  // namespace
