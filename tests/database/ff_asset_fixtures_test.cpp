// A material and a model made by hand, byte for byte
// (tests/database/fixtures): the engine's loader must read them, placing
// every record where the stream rules put it, and the writer must write
// exactly them, so that a layout mistake the generated loader and writer
// share shows.
#include <sstream>

#include "database/db_image_stream.h"
#include "ff_asset_env.h"

namespace {

// Reads the hex fixtures, loads them to check where each record landed, and compares them with
// what the writer makes of the same records built in code. The offsets in the two load tests count
// from the start of the large block, and each follows from the sizes and alignment of what lies
// before it. One longer name or added record therefore moves the later offsets, and the hex file,
// the building function and the load test have to change together.
std::vector<uint8_t> readHex(const std::string& name) {
  return FFTest_ReadHexFile(FFTest_FixturePath(name));
}

// Only the material is added to the zone; the image, shaders, technique and technique set are
// reached through its pointers. The byte values differ from each other so that a misplaced field
// shows which one it is.
void materialFixture(FFZone& z) {
  GfxImage* image = z.makeImage("fx/img", {0xA1, 0xA2, 0xA3, 0xA4});
  Technique* t = z.makeTechnique("fx/t", 1);
  t->passes[0].vertexShader = z.makeShader<VertexShader>("fx/vs", {0xB1, 0xB2, 0xB3, 0xB4});
  t->passes[0].pixelShader = z.makeShader<PixelShader>("fx/ps", {0xC1, 0xC2, 0xC3, 0xC4});
  // A value the loader must replace: the load test expects the loaded zone's index here. It still
  // has to stay as it is, because the written file is compared byte for byte.
  t->passes[0].zone = 0xBEEF;
  TechSet* set = z.makeTechSet("fx/ts");
  set->techniques[0] = t;
  Material* m = z.makeMaterial("fx/m", set, {image});
  m->info.pad_0x8[0] = 0x11;
  m->textures[0].pad_0x0[0] = 0x21;
  m->stateBitsCount = 1;
  m->stateBits = z.make<MaterialStateBits>();
  m->stateBits->zone = 0xBEEF;
  m->stringCount = 1;
  m->strings = z.make<const char*>();
  m->strings[0] = z.keep("s1");
  z.addAsset(ASSET_TYPE_MATERIAL, m);
}

// The surfaces and the part model are reached only through the body model's pointers, yet the load
// test finds both by name as assets of their own.
void modelFixture(FFZone& z) {
  XModelSurfs* surfs = z.makeModelSurfs("fx/surfs", 1);
  surfs->partBits[0] = 0x04030201;
  z.fillSurface(&surfs->surfs[0], 3, 1);
  XModel* m = z.makeModel("fx/body", {"tag_origin", "j_a"}, surfs, {nullptr});
  // Four shorts are one rotation, and the three floats below one translation, although the model
  // has two bones.
  const int16_t quats[4] = {0x1111, 0x2222, 0x3333, 0x4444};
  std::memcpy(m->quats, quats, sizeof(quats));
  m->trans[0] = 1.0f;
  m->trans[1] = 2.0f;
  m->trans[2] = -1.0f;
  m->partClassification[0] = 5;
  m->partClassification[1] = 6;
  m->baseMat[1].values[0] = 1.0f;
  m->flags = XMODEL_FLAG_COMPOSITE;
  m->numParts = 1;
  m->parts = z.make<XModel*>();
  m->parts[0] = z.makeModel("fx/part", {}, nullptr, {});
  z.addAsset(ASSET_TYPE_XMODEL, m);
}

class FFAssetFixtures : public FFTest {};

TEST_F(FFAssetFixtures, TheHandMadeMaterialLoads) {
  const std::vector<uint8_t> file = readHex("material_stored.ffhex");
  // Stops at a fixture of another length, before the offsets below fail one by one.
  ASSERT_EQ(file.size(), 44u + 2442);
  const FFLoad r = load(file, "fixture_mat");
  ASSERT_FALSE(r.failed) << r.error;
  const XBlock& large = DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_LARGE];
  // The last data is the string "s1" at offset 280: with its ending zero it takes 3 bytes, and 280
  // + 3 = 283.
  ASSERT_EQ(large.size, 283u);
  const uint8_t* at = large.data;

  const Material* m = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "fx/m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->info.name)), at + 24);
  EXPECT_EQ(m->info.pad_0x8[0], 0x11);
  // The technique's name "fx/t" starts at 184 and takes 5 bytes, to 189; the texture array, which
  // holds pointers, starts at the next multiple of 8, 192.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->textures)), at + 192);
  EXPECT_EQ(m->textures[0].pad_0x0[0], 0x21);
  EXPECT_EQ(FFTest_Get(m->textures[0].image), FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "fx/img"));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->stateBits)), at + 232);
  EXPECT_EQ(m->stateBits[0].zone, r.zone);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->strings)), at + 272);
  // The string list at 272 is one 8-byte pointer, so its string follows at 280.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->strings[0])), at + 280);
  // The streaming registration's image list fills block 5.
  const XBlock& streamInfo = DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_STREAM_RUNTIME];
  // One image index of 4 bytes, for the material's single image.
  ASSERT_EQ(streamInfo.size, 4u);
  const MaterialStreamInfo& info = DB_GetStreamTables()->materials[DB_GetMaterialIndex(m)];
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(info.images), streamInfo.data);
  ASSERT_EQ(info.imageCount, 1);
  EXPECT_EQ(info.images[0], DB_GetImageIndex(FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "fx/img")));

  const TechSet* set = FFTest_Get(m->techniqueSet);
  ASSERT_EQ(set, FFTest_Find<TechSet>(ASSET_TYPE_TECHSET, "fx/ts"));
  const Technique* t = FFTest_Get(set->techniques[0]);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(t), at + 48);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(t->name)), at + 184);
  ASSERT_EQ(t->passCount, 1);
  EXPECT_EQ(t->passes[0].zone, r.zone);
  const VertexShader* vs = FFTest_Get(t->passes[0].vertexShader);
  ASSERT_EQ(vs, FFTest_Find<VertexShader>(ASSET_TYPE_VERTEXSHADER, "fx/vs"));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(vs->bytecode)), at + 152);
  EXPECT_EQ(vs->bytecode[3], 0xB4);
  EXPECT_EQ(FFTest_Get(t->passes[0].pixelShader), FFTest_Find<PixelShader>(ASSET_TYPE_PIXELSHADER, "fx/ps"));
  // The alias slots received the headers and the block-0 data.
  EXPECT_EQ(DB_ReadPointer(at + 32), set);
  EXPECT_EQ(DB_ReadPointer(at + 136), vs);

  // The whole list is compared, so a missing, extra or reordered hook call fails. What a record
  // refers to comes before the record: both shaders and the image precede the material's constant
  // buffers.
  const std::vector<std::string> expected = {
      "R_CreateVertexShader fx/vs",     "R_CreatePixelShader fx/ps",         "R_LoadImageTexture fx/img",
      "R_InitImageStreamState fx/img", "R_CreateMaterialConstantBuffers fx/m 0",
  };
  EXPECT_EQ(FFTest_Hooks(), expected);
}

TEST_F(FFAssetFixtures, TheHandMadeModelLoads) {
  const std::vector<uint8_t> file = readHex("model_stored.ffhex");
  ASSERT_EQ(file.size(), 44u + 2085);
  const FFLoad r = load(file, "fixture_model");
  ASSERT_FALSE(r.failed) << r.error;
  const XBlock& large = DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_LARGE];
  // The part model's name "fx/part" comes last, at 584, and takes 8 bytes with its ending zero:
  // 584 + 8 = 592.
  ASSERT_EQ(large.size, 592u);
  const uint8_t* at = large.data;

  const XModel* m = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "fx/body");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->name)), at + 56);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->boneNames)), at + 64);
  EXPECT_STREQ(ScrString_GetText(m->boneNames[0]), "tag_origin");
  EXPECT_STREQ(ScrString_GetText(m->boneNames[1]), "j_a");
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->quats)), at + 74);
  EXPECT_EQ(m->quats[3], 0x4444);
  // The four shorts of quats end at 74 + 8 = 82, and the floats begin at the next multiple of 4,
  // 84.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->trans)), at + 84);
  EXPECT_EQ(m->trans[2], -1.0f);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->baseMat)), at + 100);
  EXPECT_EQ(m->baseMat[1].values[0], 1.0f);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->materialHandles)), at + 168);
  EXPECT_EQ(FFTest_Get(m->materialHandles[0]), nullptr);
  EXPECT_TRUE(m->flags & XMODEL_FLAG_COMPOSITE);

  const XModelSurfs* surfs = FFTest_Find<XModelSurfs>(ASSET_TYPE_XMODELSURFS, "fx/surfs");
  ASSERT_NE(surfs, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(surfs->surfs)), at + 196);
  const XSurface& s = surfs->surfs[0];
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(s.verts)), at + 464);
  // The last byte of the last vertex: three vertices of 32 bytes run from 464 to 560, where the
  // triangle indices start.
  EXPECT_EQ(s.verts[2].data[31], 0x2D);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(s.triIndices)), at + 560);
  EXPECT_EQ(s.triIndices[2], 2);
  EXPECT_EQ(FFTest_Get(m->lodInfo[0].modelSurfs), surfs);
  // The model's level of detail must point at the very array the surfaces asset owns, not at a
  // copy.
  EXPECT_EQ(FFTest_Get(m->lodInfo[0].surfs), FFTest_Get(surfs->surfs));
  EXPECT_EQ(m->lodInfo[0].partBits[0], 0x04030201u);

  // The part list lies before the part model it names.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(m->parts)), at + 568);
  const XModel* part = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "fx/part");
  EXPECT_EQ(FFTest_Get(m->parts[0]), part);
  // The part list at 568 holds one 8-byte pointer, so the part's alias slot is at 576 and its name
  // follows the slot at 584.
  EXPECT_EQ(DB_ReadPointer(at + 576), part);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(part->name)), at + 584);
}

// Equality covers the whole file, including padding bytes and values the loader later replaces,
// such as the 0xBEEF zone fields, which the load tests cannot see.
TEST_F(FFAssetFixtures, TheWriterWritesTheHandMadeFilesExactly) {
  FFZone material("fixture_mat");
  materialFixture(material);
  EXPECT_EQ(material.write(options(FFCompression::STORED)), readHex("material_stored.ffhex"));
  FFZone model("fixture_model");
  modelFixture(model);
  EXPECT_EQ(model.write(options(FFCompression::STORED)), readHex("model_stored.ffhex"));
}

}  // namespace
