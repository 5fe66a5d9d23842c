// Models, levels of detail and surfaces: writer-made zones loaded through
// the engine's loader, their members read back, the surface buffers handed
// to the renderer in load order, and the walk marking what a model refers
// to.
#include <cstring>

#include "ff_asset_env.h"

namespace {

// Writes byte i as seed + i * 3, cut to eight bits, so seed 2 gives 2, 5, 8 and so on. holds
// recomputes the same sequence after loading, so a check has to name the seed and count its array
// was built with. The seeds in ModelZone differ, so a pointer that lands on another array's data
// fails at the first byte.
template <typename T>
T* filled(FFZone& z, size_t count, int seed) {
  T* p = z.make<T>(count);
  uint8_t* b = reinterpret_cast<uint8_t*>(p);
  // The step of 3 is odd, so the sequence repeats after 256 bytes; the arrays built here are
  // shorter than that.
  for (size_t i = 0; i < sizeof(T) * count; ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
  return p;
}

// The counterpart of filled for loaded data. A null pointer gives false, so a lost array is
// reported as a failed expectation and not as a crash; a count of 0 behind a non-null pointer
// gives true.
template <typename T>
bool holds(const T* p, size_t count, int seed) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  if (!b) return false;
  for (size_t i = 0; i < sizeof(T) * count; ++i)
    if (b[i] != static_cast<uint8_t>(seed + i * 3)) return false;
  return true;
}

// A composite model of three bones whose first level of detail shows two
// surfaces: the first with sections, blend data, a subdivision level and
// two blend shapes; the second sharing the first's vertices. Part models,
// physics records and an image hang from it.
struct ModelZone {
  // Declared before the pointers and ready before the constructor body runs, which takes its
  // records from it. The tests load the written file under this same name.
  FFZone z{"model_zone"};
  XModel* body;
  XModelSurfs* surfs;

  ModelZone() {
    Material* skin = z.makeMaterial("mc/skin", nullptr, {});
    // Two surfaces fix other counts further down: the body lists two materials, and the twin, with
    // two levels, lists four.
    surfs = z.makeModelSurfs("surfs_lod0", 2);
    // The words 0x1000 to 0x1007 are set on the surfaces record alone; after loading, the tests
    // look for them in the model's level of detail as well.
    for (int i = 0; i < 8; ++i) surfs->partBits[i] = 0x1000u + static_cast<uint32_t>(i);

    XSurface& s0 = surfs->surfs[0];
    // Four vertices of 32 bytes and two triangles, hence 128 vertex bytes and 6 indices in the
    // list of renderer calls.
    z.fillSurface(&s0, 4, 2);
    s0.flags = 8;
    s0.triAdjacency = filled<uint16_t>(z, 6, 1);
    s0.sectionCount = 1;
    s0.sections = z.make<XSurfaceSection>();
    XSurfaceSectionData* section = z.make<XSurfaceSectionData>();
    // Arrays held as raw bytes are sized by hand as count times record size: 2 entries of 16 bytes
    // make the 32 below. Changing a count without its array makes the two disagree.
    section->entryCount = 2;
    section->entries = filled<uint8_t>(z, 32, 2);
    section->valueCount = 3;
    section->values = filled<uint16_t>(z, 3, 3);
    s0.sections->data = section;
    s0.vertexBounds = filled<uint8_t>(z, 64, 4);
    // A vertex of the first class stores one value and one of the second stores three, so
    // blendVertsInfo needs 1 * 1 + 2 * 3 = 7 values. The three blended vertices also set the
    // length of tensionData, which does not follow vertCount.
    s0.blendVertCount0 = 1;
    s0.blendVertCount1 = 2;
    s0.blendVertsInfo = filled<uint16_t>(z, 7, 5);
    // 32 bytes for each of the four vertices. lmapVerts below holds one four-byte value per
    // vertex, 16 bytes together.
    s0.blendVerts = filled<uint8_t>(z, 128, 6);
    s0.lmapVerts = filled<uint32_t>(z, 4, 7);
    s0.subdivLevelCount = 1;
    s0.subdiv = z.make<XSurfaceSubdiv>();
    s0.subdiv->cache.size = 64;
    XSurfaceSubdivLevel* level = z.make<XSurfaceSubdivLevel>();
    level->sectionRegions = filled<uint8_t>(z, 16, 8);
    // Two faces of 12 bytes make 24. The single regular patch below takes 32 bytes of indices, one
    // flag word and 32 bytes of cones.
    level->faceCount = 2;
    level->faceIndices = filled<uint8_t>(z, 24, 9);
    level->regularPatchCount = 1;
    level->regularPatchIndices = filled<uint8_t>(z, 32, 10);
    level->regularPatchFlags = filled<uint32_t>(z, 1, 11);
    level->regularPatchCones = filled<uint8_t>(z, 32, 12);
    // The stored length is the byte count cut down to a multiple of four: 10 gives 8 here, 7 gives
    // 4 for the vertex points, and the 4 of the normals stays 4. The arrays are made at the stored
    // length.
    level->facePointBytes = 10;  // eight of them stored
    level->facePoints = filled<uint8_t>(z, 8, 13);
    level->edgePointCount = 1;
    level->edgePoints = filled<uint8_t>(z, 8, 14);
    level->vertexPointBytes = 7;  // four of them stored
    level->vertexPoints = filled<uint8_t>(z, 4, 15);
    level->normalBytes = 4;
    level->normals = filled<uint8_t>(z, 4, 16);
    level->transitionPointCount = 2;
    level->transitionPoints = filled<uint32_t>(z, 2, 17);
    s0.subdiv->levels = level;
    // Three blended vertices of tension data for four vertices.
    s0.tensionData = filled<uint32_t>(z, 3, 18);
    // Sixteen values for each of the four vertices, 128 bytes. This table goes by vertCount,
    // unlike tensionData just above it.
    s0.tensionAccumTable = filled<uint16_t>(z, 64, 19);
    s0.blendShapeCount = 2;
    s0.blendShapes = z.make<XSurfaceBlendShape>(2);
    // Two vertices of 32 bytes fill the 64 bytes of the first shape. The second keeps a vertex
    // count of 0 behind a non-null pointer, and its element buffer is still expected, with a size
    // of 0.
    s0.blendShapes[0].vertCount = 2;
    s0.blendShapes[0].verts = filled<uint8_t>(z, 64, 20);
    s0.blendShapes[1].verts = z.make<uint8_t>(1);

    XSurface& s1 = surfs->surfs[1];
    s1.vertCount = 3;
    s1.triCount = 1;
    // Both surfaces point at one array, of which this one uses three vertices. The shared address
    // has to survive loading, yet the renderer is still asked for a separate vertex buffer of 3 *
    // 32 = 96 bytes.
    s1.verts = s0.verts;
    s1.triIndices = filled<uint16_t>(z, 3, 21);
    // Two vertices of the three-value class need 2 * 3 = 6 values. blendVerts and tensionData stay
    // unset although these counts are not zero, which is what produces the buffer calls marked
    // null in the expected list.
    s1.blendVertCount1 = 2;
    s1.blendVertsInfo = filled<uint16_t>(z, 6, 22);

    body = z.makeModel("mdl_body", {"tag_origin", "j_hip", "j_knee"}, surfs, {skin, skin});
    // The parent, rotation and offset arrays cover two of the three bones: 2 parents, 2 * 4
    // quaternion parts and 2 * 3 offsets. baseMat is written at index 2, the third bone.
    for (int i = 0; i < 2; ++i) body->parentList[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 8; ++i) body->quats[i] = static_cast<int16_t>(-100 * i);
    // Multiples of 0.25 are exact in a float, so the test can compare them with plain equality.
    for (int i = 0; i < 6; ++i) body->trans[i] = 0.25f * static_cast<float>(i);
    body->baseMat[2].values[7] = 3.5f;
    body->flags = XMODEL_FLAG_COMPOSITE;
    body->numParts = 2;
    body->parts = z.make<XModel*>(2);
    // The parts are not added as assets of their own. They reach the file through the body's
    // pointers, and the tests still find them by name; the physics records, the image and the
    // surfaces travel the same way.
    body->parts[0] = z.makeModel("mdl_part_a", {"tag_origin"}, nullptr, {});
    body->parts[1] = z.makeModel("mdl_part_b", {"tag_origin"}, nullptr, {});
    PhysPreset* preset = z.make<PhysPreset>();
    preset->name = z.keep("phys_body");
    preset->sndAliasPrefix = z.keep("phys_snd");
    body->physPreset = preset;
    PhysCollmap* collmap = z.make<PhysCollmap>();
    collmap->name = z.keep("collmap_body");
    body->physCollmap = collmap;
    body->numPhysParts = 1;
    body->physParts = z.make<XModelPhysPart>();
    // The preset and the collision map are each referred to twice, by the model and by its physics
    // part. After loading, both references to the preset have to give the one registered asset.
    body->physParts->physPreset = preset;
    body->physParts->physCollmap = collmap;
    PhysConstraint* constraint = z.make<PhysConstraint>();
    constraint->name = z.keep("hinge_knee");
    body->physParts->physConstraint = constraint;
    body->numImageHolders = 1;
    body->imageHolders = z.make<GfxImageHolder>();
    body->imageHolders->image = z.makeImage("img_lm", {1, 2, 3});
    body->numScriptStrings = 2;
    body->scriptStrings = z.make<ScrString>(2);
    body->scriptStrings[0] = z.scriptString("hide_a");
    body->scriptStrings[1] = z.scriptString("hide_b");
    body->numEntries208 = 1;
    // One record of 36 bytes. boneInfo below takes 84 bytes, 28 for each of the three bones, and
    // surfaceValues holds one value per surface.
    body->entries208 = filled<uint8_t>(z, 36, 23);
    body->boneInfo = filled<uint8_t>(z, 84, 24);
    body->surfaceValues = filled<uint16_t>(z, 2, 25);
    body->numEntries260 = 1;
    body->entries260 = filled<uint8_t>(z, 8, 26);
    // The body goes in ahead of the twin, so the surfaces, the material and the image are first
    // met through it. The expected order of the renderer calls rests on this.
    z.addAsset(ASSET_TYPE_XMODEL, body);

    // A second model whose two levels show the same surfaces.
    XModel* twin = z.makeModel("mdl_twin", {"tag_origin"}, surfs, {skin, skin, skin, skin});
    twin->numLods = 2;
    // Three levels of detail in two models now refer to one surfaces record, but its buffers are
    // expected once. The four materials are two surfaces times two levels.
    twin->lodInfo[1].modelSurfs = surfs;
    z.addAsset(ASSET_TYPE_XMODEL, twin);
  }
};

class FFModel : public FFTest {};

// References are compared by address with what a lookup by name returns, which shows that they
// were resolved to the registered asset and not to a second copy. Plain arrays are compared by
// value.
TEST_F(FFModel, EveryMemberReadsBackAsWritten) {
  ModelZone mz;
  const FFLoad r = load(mz.z.write(options(FFCompression::STORED)), "model_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const XModel* m = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl_body");
  ASSERT_NE(m, nullptr);
  // Stops the test here on a wrong bone count, before the loops below index arrays whose length
  // depends on it.
  ASSERT_EQ(m->numBones, 3);
  const char* bones[] = {"tag_origin", "j_hip", "j_knee"};
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(ScrString_GetText(m->boneNames[i]), bones[i]);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(m->parentList[i], i);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m->quats[i], -100 * i);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m->trans[i], 0.25f * static_cast<float>(i));
  EXPECT_EQ(m->baseMat[2].values[7], 3.5f);
  const Material* skin = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/skin");
  ASSERT_EQ(m->numsurfs, 2);
  EXPECT_EQ(FFTest_Get(m->materialHandles[0]), skin);
  EXPECT_EQ(FFTest_Get(m->materialHandles[1]), skin);

  // The level of detail took its surfaces' part bits and surface array.
  const XModelSurfs* surfs = FFTest_Find<XModelSurfs>(ASSET_TYPE_XMODELSURFS, "surfs_lod0");
  ASSERT_NE(surfs, nullptr);
  const XModelLod& lod = m->lodInfo[0];
  EXPECT_EQ(FFTest_Get(lod.modelSurfs), surfs);
  // The level shares the surface array of the asset; equal addresses rule out a copy.
  EXPECT_EQ(FFTest_Get(lod.surfs), FFTest_Get(surfs->surfs));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(lod.partBits[i], 0x1000u + static_cast<uint32_t>(i));
  // The body was given one level, so the next slot has to come back empty.
  EXPECT_EQ(FFTest_Get(m->lodInfo[1].surfs), nullptr);

  EXPECT_TRUE(m->flags & XMODEL_FLAG_COMPOSITE);
  ASSERT_EQ(m->numParts, 2);
  EXPECT_EQ(FFTest_Get(m->parts[0]), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl_part_a"));
  EXPECT_EQ(FFTest_Get(m->parts[1]), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl_part_b"));
  EXPECT_EQ(FFTest_Get(m->skeletonScript), nullptr);
  const PhysPreset* preset = FFTest_Find<PhysPreset>(ASSET_TYPE_PHYSPRESET, "phys_body");
  ASSERT_NE(preset, nullptr);
  EXPECT_STREQ(FFTest_Get(preset->sndAliasPrefix), "phys_snd");
  EXPECT_EQ(FFTest_Get(m->physPreset), preset);
  EXPECT_EQ(FFTest_Get(m->physParts[0].physPreset), preset);
  EXPECT_EQ(FFTest_Get(m->physParts[0].physConstraint), FFTest_Find<PhysConstraint>(ASSET_TYPE_PHYSCONSTRAINT, "hinge_knee"));
  EXPECT_EQ(FFTest_Get(m->physParts[0].physCollmap), FFTest_Find<PhysCollmap>(ASSET_TYPE_PHYS_COLLMAP, "collmap_body"));
  EXPECT_EQ(FFTest_Get(m->imageHolders[0].image), FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "img_lm"));
  EXPECT_STREQ(ScrString_GetText(m->scriptStrings[1]), "hide_b");
  // The count and seed in these calls repeat the ones in the ModelZone constructor and have to
  // change together with them.
  EXPECT_TRUE(holds(m->entries208, 36, 23));
  EXPECT_TRUE(holds(m->boneInfo, 84, 24));
  EXPECT_TRUE(holds(m->surfaceValues, 2, 25));
  EXPECT_TRUE(holds(m->entries260, 8, 26));

  ASSERT_EQ(surfs->numsurfs, 2);
  const XSurface& s0 = surfs->surfs[0];
  EXPECT_EQ(s0.flags, 8);
  ASSERT_EQ(s0.vertCount, 4);
  // fillSurface's pattern: byte b of vertex v is v * 7 + b, so the last byte of the last vertex is
  // 3 * 7 + 31 = 52.
  for (int v = 0; v < 4; ++v)
    for (int b = 0; b < 32; ++b) EXPECT_EQ(s0.verts[v].data[b], static_cast<uint8_t>(v * 7 + b));
  EXPECT_TRUE(holds(s0.triAdjacency, 6, 1));
  EXPECT_TRUE(holds(s0.sections[0].data->entries, 32, 2));
  EXPECT_TRUE(holds(s0.sections[0].data->values, 3, 3));
  EXPECT_TRUE(holds(s0.vertexBounds, 64, 4));
  EXPECT_TRUE(holds(s0.blendVertsInfo, 7, 5));
  EXPECT_TRUE(holds(s0.blendVerts, 128, 6));
  EXPECT_TRUE(holds(s0.lmapVerts, 4, 7));
  const XSurfaceSubdivLevel& level = s0.subdiv->levels[0];
  EXPECT_TRUE(holds(level.sectionRegions, 16, 8));
  EXPECT_TRUE(holds(level.faceIndices, 24, 9));
  EXPECT_TRUE(holds(level.regularPatchIndices, 32, 10));
  EXPECT_TRUE(holds(level.regularPatchFlags, 1, 11));
  EXPECT_TRUE(holds(level.regularPatchCones, 32, 12));
  EXPECT_TRUE(holds(level.facePoints, 8, 13));
  EXPECT_TRUE(holds(level.edgePoints, 8, 14));
  // The level states 7 bytes, but 4 were stored, so no more than those 4 may be compared.
  EXPECT_TRUE(holds(level.vertexPoints, 4, 15));
  EXPECT_TRUE(holds(level.normals, 4, 16));
  EXPECT_TRUE(holds(level.transitionPoints, 2, 17));
  EXPECT_EQ(s0.subdiv->cache.size, 64u);
  EXPECT_TRUE(holds(s0.tensionData, 3, 18));
  EXPECT_TRUE(holds(s0.tensionAccumTable, 64, 19));
  EXPECT_TRUE(holds(s0.blendShapes[0].verts, 64, 20));
  // A shape without vertices keeps its non-null pointer.
  EXPECT_NE(FFTest_Get(s0.blendShapes[1].verts), nullptr);
  // Buffers are the renderer's: null without GPU objects.
  for (void* h : {FFTest_Get(s0.vb0), FFTest_Get(s0.vb0View), FFTest_Get(s0.indexBuffer), FFTest_Get(s0.tensionDataBuffer),
                  FFTest_Get(s0.blendShapes[0].buffer), FFTest_Get(s0.subdiv->cache.buffer), FFTest_Get(level.buffers[9])})
    EXPECT_EQ(h, nullptr);

  // The second surface shares the first's vertices; a vertex of blend
  // class 1 stores three values.
  const XSurface& s1 = surfs->surfs[1];
  EXPECT_EQ(FFTest_Get(s1.verts), FFTest_Get(s0.verts));
  EXPECT_TRUE(holds(s1.blendVertsInfo, 6, 22));
  EXPECT_EQ(FFTest_Get(s1.subdiv), nullptr);

  const XModel* twin = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl_twin");
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(FFTest_Get(twin->lodInfo[0].modelSurfs), surfs);
  EXPECT_EQ(FFTest_Get(twin->lodInfo[1].surfs), FFTest_Get(surfs->surfs));
}

TEST_F(FFModel, SurfaceBuffersAreMadeAsTheirDataArrives) {
  ModelZone mz;
  const FFLoad r = load(mz.z.write(options(FFCompression::BLOCKS_LZ4)), "model_zone");
  ASSERT_FALSE(r.failed) << r.error;
  // Sizes follow from ModelZone. Load_IndexBuffer counts indices while indexBufferView counts
  // bytes, so 6 becomes 12 and 3 becomes 6. The second surface's 96, 12 and 8 are 3 * 32, 3 * 4
  // and its two blended vertices * 4.
  const std::vector<std::string> expected = {
      "R_CreateMaterialConstantBuffers mc/skin 0",
      // The first surface.
      "Load_VertexBuffer 128",
      "R_CreateBufferView vb0View 128",
      "Load_IndexBuffer 6",
      "R_CreateDataBuffer blendVerts 128",
      "R_CreateDataBufferView blendVertsView 128",
      "Load_VertexBuffer 16",
      "R_CreateBufferView vblmapView 16",
      "R_CreateSubdivCacheBuffer 64",
      "R_CreateSubdivLevelBuffers",
      "R_CreateDataBuffer tensionAccumTable 128",
      "R_CreateDataBufferView tensionAccumTableView 128",
      // Over the three loaded values, not four vertices' worth.
      "R_CreateDataBuffer tensionData 12",
      "R_CreateDataBufferView tensionDataView 12",
      "R_CreateBufferView indexBufferView 12",
      "R_CreateElementBuffer blendShapeVerts 2",
      "R_CreateElementBufferView blendShapeVertsView",
      "R_CreateElementBuffer blendShapeVerts 0",
      "R_CreateElementBufferView blendShapeVertsView",
      // The second: no subdivision, no blend vertices, no tension data.
      "Load_VertexBuffer 96",
      "R_CreateBufferView vb0View 96",
      "Load_IndexBuffer 3",
      "R_CreateDataBuffer blendVerts 96 null",
      "R_CreateDataBufferView blendVertsView 96 null",
      "Load_VertexBuffer 12 null",
      "R_CreateBufferView vblmapView 12",
      "R_CreateDataBuffer tensionAccumTable 96 null",
      "R_CreateDataBufferView tensionAccumTableView 96 null",
      "R_CreateDataBuffer tensionData 8 null",
      "R_CreateDataBufferView tensionDataView 8 null",
      "R_CreateBufferView indexBufferView 6",
      // The image-holding records come after the levels of detail.
      "R_LoadImageTexture img_lm",
      "R_InitImageStreamState img_lm",
  };
  // Comparing the whole list fixes the order and also rules out extra calls: the twin and the part
  // models must add none.
  EXPECT_EQ(FFTest_Hooks(), expected);
}

TEST_F(FFModel, TheWalkMarksEverythingAModelRefersTo) {
  ModelZone mz;
  const FFLoad r = load(mz.z.write(options(FFCompression::ZLIB)), "model_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const XModel* m = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl_body");
  // The string ids are taken while the model is at hand; their user bits are looked at after the
  // walk.
  const ScrString knee = m->boneNames[2];
  const ScrString hide = m->scriptStrings[0];
  // Hands the database's hold on strings to the transfer user first. Without this step the bits
  // checked below could be left over from loading and would say nothing about the walk.
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_XMODEL, "mdl_body"));
  EXPECT_TRUE(ScrString_GetUserBits(knee) & SCR_USER_DATABASE);
  EXPECT_TRUE(ScrString_GetUserBits(hide) & SCR_USER_DATABASE);
  struct Case {
    XAssetType type;
    const char* name;
    bool marked;
  };
  // The twin sits in the same zone and shares the surfaces and the material, but nothing the body
  // refers to leads to it, so it has to stay unmarked. Marks follow references forward, not back
  // to other users.
  const Case cases[] = {
      {ASSET_TYPE_XMODEL, "mdl_body", true},           {ASSET_TYPE_MATERIAL, "mc/skin", true},
      {ASSET_TYPE_XMODELSURFS, "surfs_lod0", true},    {ASSET_TYPE_XMODEL, "mdl_part_a", true},
      {ASSET_TYPE_XMODEL, "mdl_part_b", true},         {ASSET_TYPE_PHYSPRESET, "phys_body", true},
      {ASSET_TYPE_PHYS_COLLMAP, "collmap_body", true}, {ASSET_TYPE_PHYSCONSTRAINT, "hinge_knee", true},
      {ASSET_TYPE_IMAGE, "img_lm", true},              {ASSET_TYPE_XMODEL, "mdl_twin", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FFTest_Marked(c.type, c.name), c.marked) << c.name;
}

// A subdivision record with no levels is still read, and its hooks run;
// arrays of count 0 behind non-null pointers read nothing.
TEST_F(FFModel, EmptySubdivisionsAndEmptyArrays) {
  FFZone z("subdiv_zone");
  XModelSurfs* surfs = z.makeModelSurfs("surfs_empty", 1);
  XSurface& s = surfs->surfs[0];
  z.fillSurface(&s, 1, 0);
  s.subdiv = z.make<XSurfaceSubdiv>();
  // subdivLevelCount is left unset, so this pointer is non-null with no levels counted; the blend
  // shapes, triangle indices, parts and physics parts below are built the same way.
  s.subdiv->levels = z.make<XSurfaceSubdivLevel>();
  s.blendShapes = z.make<XSurfaceBlendShape>();
  s.triIndices = z.make<uint16_t>();
  z.addAsset(ASSET_TYPE_XMODELSURFS, surfs);
  XModel* m = z.makeModel("mdl_empty", {}, nullptr, {});
  m->parts = z.make<XModel*>();
  m->physParts = z.make<XModelPhysPart>();
  z.addAsset(ASSET_TYPE_XMODEL, m);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "subdiv_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const XSurface& loaded = FFTest_Find<XModelSurfs>(ASSET_TYPE_XMODELSURFS, "surfs_empty")->surfs[0];
  ASSERT_NE(FFTest_Get(loaded.subdiv), nullptr);
  EXPECT_NE(FFTest_Get(loaded.subdiv->levels), nullptr);
  EXPECT_NE(FFTest_Get(loaded.blendShapes), nullptr);
  // The second prefix is there to prove an absence: with no blend shapes counted, no element
  // buffer may be made. The cache buffer is still asked for, with size 0.
  EXPECT_EQ(FFTest_HooksOf({"R_CreateSubdiv", "R_CreateElement"}),
            (std::vector<std::string>{"R_CreateSubdivCacheBuffer 0", "R_CreateSubdivLevelBuffers"}));
  const XModel* lm = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl_empty");
  ASSERT_NE(lm, nullptr);
  // The pointers stay set even though the counts are 0, so code using these arrays has to go by
  // the count and not by a null test.
  EXPECT_NE(FFTest_Get(lm->parts), nullptr);
  EXPECT_NE(FFTest_Get(lm->physParts), nullptr);
  EXPECT_EQ(lm->numParts, 0);
}

}  // namespace
