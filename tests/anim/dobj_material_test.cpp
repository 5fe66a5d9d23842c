// Material overrides: one node per overridden material, the folder rule of
// the replacement names, replacements that register nothing, sampler image
// overrides, the node pool running out, copies and the remaps queued for
// the renderer. Materials live in the database's pool and are registered by
// name, so their pool indices and "currently registered" indices are real.
#include <gtest/gtest.h>

#include <string>

#include "anim/dobj_material.h"
#include "anim_test_env.h"
#include "database/db_entries.h"
#include "database/db_lookup.h"

namespace {

// Answers null when no material entry has the name. SetUp installs it as the renderer's lookup, so
// a replacement resolves to whatever the database holds under that name at the moment of the call.
Material* registeredMaterial(const char* name) {
  XAssetEntry* e = DB_FindAssetEntry(ASSET_TYPE_MATERIAL, name);
  return e ? e->header.material : nullptr;
}

// Points into the database's image pool, so it goes stale when the pools are reset; SetUp fills it
// anew for each test.
GfxImage* g_image;

class DobjMaterial : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    DB_InitPools();
    R_StandInSetMaterialLookup(registeredMaterial);
    // Image overrides find their image among the database's image assets.
    XAssetEntry* camo = DB_AllocXAssetEntry(ASSET_TYPE_IMAGE, 0);
    // The bucket link below is given just the entry, so the name has to be in the header before
    // it.
    DB_SetXAssetHeaderName(ASSET_TYPE_IMAGE, camo->header.data, "camo");
    DB_LinkEntryIntoBucket(camo);
    g_image = camo->header.image;
    body = b.chain("body", "b", 2);
    skin = registered("mc/mtl_body_skin", {"colorMap", "normalMap"});
    eyes = registered("mc/mtl_body_eyes");
    plain = registered("mtl_plain", {"colorMap"});
    b.addLod(body, 100.0f, {skin, eyes, plain});
    // Shares the "mtl_body" stem with skin and eyes, so a replacement that also searched this LOD
    // would show up as an extra node.
    b.addLod(body, 200.0f, {registered("mc/mtl_body_far")});
    create(&obj, {body});
  }
  // The DObj goes before the pools: its override nodes point at materials that live in them.
  void TearDown() override {
    DObjFree(&obj);
    DB_InitPools();
    AnimTest::TearDown();
  }
  // The material is filled, name included, before its entry is linked into a bucket. Samplers
  // become textures in list order, so for skin "colorMap" is textures[0] and "normalMap" is
  // textures[1]. A name may be registered twice; both materials then exist with their own indices,
  // and the later one is what the name stands for.
  Material* registered(const std::string& name, const std::vector<std::string>& samplers = {}) {
    XAssetEntry* e = DB_AllocXAssetEntry(ASSET_TYPE_MATERIAL, 0);
    b.fillMaterial(e->header.material, name, samplers);
    DB_LinkEntryIntoBucket(e);
    return e->header.material;
  }
  // Walks the list of obj alone; nodes held by copies or other DObjs don't count.
  int32_t nodeCount() {
    int32_t n = 0;
    for (const DObjMaterialOverride* node = obj.materialOverrides; node; node = node->next) ++n;
    return n;
  }
  XModel* body = nullptr;
  Material* skin = nullptr;
  Material* eyes = nullptr;
  Material* plain = nullptr;
  DObj obj{};
};

TEST_F(DobjMaterial, OverridingTheSameMaterialTwiceKeepsOneNodeAndTheLastReplacement) {
  Material* red = registered("mc/red", {"colorMap"});
  Material* blue = registered("mc/blue");
  DObjSetMaterialOverride(&obj, skin, "mc/red");
  DObjSetMaterialOverride(&obj, skin, "mc/blue");
  ASSERT_EQ(nodeCount(), 1);
  const DObjMaterialOverride* node = obj.materialOverrides;
  EXPECT_EQ(node->sourceMaterial, skin);
  EXPECT_EQ(node->drawMaterial, blue);
  EXPECT_EQ(node->materialIndex, DB_GetMaterialIndex(blue));
  // Without distinct indices the check above would also pass if red's index had been left in the
  // node.
  EXPECT_NE(DB_GetMaterialIndex(blue), DB_GetMaterialIndex(red));
  // The node keeps the draw material's textures: blue has none.
  EXPECT_EQ(node->textures[0].image, nullptr);
  EXPECT_EQ(MaterialTextureNameHash(node->textures[0]), 0u);
  // The pointer taken earlier is still good because a repeated override rewrites the node in
  // place. Going back to red brings its sampler into slot 0 again, so the textures follow each new
  // draw material.
  DObjSetMaterialOverride(&obj, skin, "mc/red");
  EXPECT_EQ(MaterialTextureNameHash(node->textures[0]), R_HashString("colorMap"));
}

TEST_F(DobjMaterial, AReplacementThatRegistersNothingDrawsTheModelsOwnMaterial) {
  DObjSetMaterialOverride(&obj, eyes, "mc/missing");
  ASSERT_EQ(nodeCount(), 1);
  // The failed lookup doesn't cancel the override: a node is still made, with source and draw
  // material both eyes.
  EXPECT_EQ(obj.materialOverrides->drawMaterial, eyes);
  EXPECT_EQ(obj.materialOverrides->materialIndex, DB_GetMaterialIndex(eyes));
}

TEST_F(DobjMaterial, ReplacementNamesKeepTheMatchedMaterialsFolder) {
  Material* gold = registered("mc/mtl_body_gold");
  // Differs from gold by the folder alone, so comparing pointers tells which full name was built.
  Material* plainGold = registered("mtl_body_gold");
  // The pattern's and the new name's folders are dropped; "mtl_body"
  // matches the three body materials of LOD 0 but not LOD 1's.
  DObjReplaceMaterial(&obj, "other/mtl_body", "foo/mtl_body_gold");
  // Skin and eyes contain "mtl_body" and each get a node; "mtl_plain" doesn't. For skin, "mc/"
  // from its own name plus "mtl_body_gold" gives "mc/mtl_body_gold", which is gold.
  EXPECT_EQ(nodeCount(), 2);
  for (const DObjMaterialOverride* node = obj.materialOverrides; node; node = node->next) {
    EXPECT_TRUE(node->sourceMaterial == skin || node->sourceMaterial == eyes) << node->sourceMaterial->info.name;
    EXPECT_EQ(node->drawMaterial, gold);
  }
  // A matched material without a folder takes the new name alone.
  DObjReplaceMaterial(&obj, "plain", "mtl_body_gold");
  EXPECT_EQ(nodeCount(), 3);
  // New nodes go to the head of the list, so the latest override is the first one read.
  EXPECT_EQ(obj.materialOverrides->sourceMaterial, plain);
  EXPECT_EQ(obj.materialOverrides->drawMaterial, plainGold);
}

TEST_F(DobjMaterial, LongReplacementNamesAreCutTo63Characters) {
  const std::string longName(80, 'x');
  // The folder counts towards the limit: "mc/" takes 3 of the 63 characters and leaves 60 of the
  // 80 x's. A cut at another length would find no material, and the node would draw eyes instead
  // of target.
  const std::string cut = "mc/" + std::string(60, 'x');
  Material* target = registered(cut);
  DObjReplaceMaterial(&obj, "eyes", longName.c_str());
  ASSERT_EQ(nodeCount(), 1);
  EXPECT_EQ(obj.materialOverrides->drawMaterial, target);
}

TEST_F(DobjMaterial, ATextureOverrideReplacesTheSamplersImageInTheMatchedMaterialOnly) {
  // Another material of the DObj with the same sampler, overridden first.
  DObjSetMaterialOverride(&obj, plain, nullptr);
  // Kept to show at the end that the override of skin leaves this node's index alone.
  const uint32_t plainIndex = obj.materialOverrides->materialIndex;
  // A newer copy of the skin registered under its name: the node draws
  // with the index of what is registered now.
  Material* newer = registered("mc/mtl_body_skin", {"colorMap"});
  DObjReplaceMaterialTexture(&obj, "mtl_body_skin", "NORMALMAP", "camo");
  ASSERT_EQ(nodeCount(), 2);
  const DObjMaterialOverride* node = obj.materialOverrides;
  EXPECT_EQ(node->sourceMaterial, skin);
  // The texture override keeps the model's own material as the draw material; the index alone
  // moves to the newer registration.
  EXPECT_EQ(node->drawMaterial, skin);
  EXPECT_EQ(node->textures[0].image, nullptr);
  EXPECT_EQ(node->textures[1].image, g_image);  // sampler names hash without case
  EXPECT_EQ(node->materialIndex, DB_GetMaterialIndex(newer));
  EXPECT_EQ(node->next->sourceMaterial, plain);
  EXPECT_EQ(node->next->textures[0].image, nullptr);
  EXPECT_EQ(node->next->materialIndex, plainIndex);
}

TEST_F(DobjMaterial, ATextureOverrideWithAnImageTheDatabaseLacksKeepsTheSamplersImage) {
  DObjReplaceMaterialTexture(&obj, "mtl_body_skin", "colorMap", "no_such_image");
  // The node is made even though the image isn't found.
  ASSERT_EQ(nodeCount(), 1);
  EXPECT_EQ(obj.materialOverrides->textures[0].image, skin->textures[0].image);
  EXPECT_EQ(Image_FindByName("no_such_image"), nullptr);
  // Shows that image lookup works in this setup, so the result above comes from the missing name.
  EXPECT_EQ(Image_FindByName("camo"), g_image);
}

TEST_F(DobjMaterial, ATextureOverrideOfASamplerTheMaterialLacksChangesNothing) {
  // Eyes was registered without samplers, so no texture slot can match; the node is added all the
  // same and draws eyes under its own index.
  DObjReplaceMaterialTexture(&obj, "eyes", "colorMap", "camo");
  ASSERT_EQ(nodeCount(), 1);
  EXPECT_EQ(obj.materialOverrides->sourceMaterial, eyes);
  EXPECT_EQ(obj.materialOverrides->materialIndex, DB_GetMaterialIndex(eyes));
}

TEST_F(DobjMaterial, AnEmptyPoolAddsNothing) {
  // One node for each holder uses up the whole pool, as obj holds none yet.
  std::vector<DObj> holders(DOBJ_MATERIAL_OVERRIDE_COUNT);
  for (DObj& holder : holders) {
    create(&holder, {body});
    DObjSetMaterialOverride(&holder, skin, nullptr);
  }
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), 0);
  // With no node to take, both ways of overriding return without an error and leave the list of
  // obj empty.
  DObjSetMaterialOverride(&obj, skin, nullptr);
  DObjReplaceMaterialTexture(&obj, "skin", "colorMap", "camo");
  EXPECT_EQ(obj.materialOverrides, nullptr);
  for (DObj& holder : holders) DObjFree(&holder);
  // Each DObjFree gives back its holder's node, so the full count returns.
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), DOBJ_MATERIAL_OVERRIDE_COUNT);
}

TEST_F(DobjMaterial, CopiesHaveTheirOwnNodesInTheSameOrderAndFreesGiveThemBack) {
  DObjSetMaterialOverride(&obj, skin, nullptr);
  DObjSetMaterialOverride(&obj, eyes, nullptr);
  DObj copy{};
  DObjCopy(&obj, &copy);
  ASSERT_NE(copy.materialOverrides, nullptr);
  EXPECT_NE(copy.materialOverrides, obj.materialOverrides);
  // Eyes was overridden last and heads the source list. A copy that pushed each node to the head
  // in turn would come out reversed, with skin first.
  EXPECT_EQ(copy.materialOverrides->sourceMaterial, eyes);
  EXPECT_EQ(copy.materialOverrides->next->sourceMaterial, skin);
  EXPECT_EQ(copy.materialOverrides->next->next, nullptr);
  // Two nodes for obj and two for the copy.
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), DOBJ_MATERIAL_OVERRIDE_COUNT - 4);
  // Starts from the second node of obj, so the copied list is skin alone. It replaces the copy's
  // two nodes; the full count at the end shows that they went back to the pool.
  DObjCopyMaterialOverrides(&copy, obj.materialOverrides->next);
  EXPECT_EQ(copy.materialOverrides->sourceMaterial, skin);
  EXPECT_EQ(copy.materialOverrides->next, nullptr);
  DObjFree(&copy);
  DObjClearMaterialOverrides(&obj);
  EXPECT_EQ(obj.materialOverrides, nullptr);
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), DOBJ_MATERIAL_OVERRIDE_COUNT);
}

TEST_F(DobjMaterial, RemapsPairTheSourceAndDrawIndices) {
  Material* red = registered("mc/red");
  DObjSetMaterialOverride(&obj, skin, "mc/red");
  DObjSetMaterialOverride(&obj, eyes, nullptr);
  DObjQueueMaterialRemaps(&obj);
  const DBStandInMaterialRemap* remaps;
  ASSERT_EQ(DB_StandInGetMaterialRemaps(&remaps), 2);
  // Remaps follow the list order, so eyes, overridden last, comes first. Its null replacement
  // still queues a pair, mapping the index to itself.
  EXPECT_EQ(remaps[0].materialIndex, DB_GetMaterialIndex(eyes));
  EXPECT_EQ(remaps[0].replacementIndex, DB_GetMaterialIndex(eyes));
  EXPECT_EQ(remaps[1].materialIndex, DB_GetMaterialIndex(skin));
  EXPECT_EQ(remaps[1].replacementIndex, DB_GetMaterialIndex(red));
  // A nonzero index shows that the matches above aren't just zeros compared with zeros.
  EXPECT_NE(DB_GetMaterialIndex(skin), 0u);
}

}  // namespace
