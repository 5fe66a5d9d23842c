// Materials, technique sets, vertex declarations and shaders: writer-made
// zones loaded through the engine's loader, their members read back, the
// renderer hooks called in load order with null objects, and the walk
// marking what a material refers to.
#include <cstring>

#include "database/db_load.h"
#include "ff_asset_env.h"
#include "renderer/r_standin.h"

namespace {

const std::vector<uint8_t> VS_CODE = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};
const std::vector<uint8_t> PS_CODE = {7, 7, 7, 7, 7, 6};
constexpr uint16_t STORED_ZONE = 0xBEEF;

// Everything a material can hold: a technique set with a two-pass
// technique (the pixel shader named twice), an empty technique, an image
// texture and a water grid, constants, state bits, a constant buffer and
// strings. A second material shares the first's arrays; a vertex
// declaration is listed on its own.
struct MaterialZone {
  FFZone z{"mat_zone"};
  Material* first;
  Material* second;
  WaterGrid* grid;

  MaterialZone() {
    GfxImage* image = z.makeImage("img_a", {1, 2, 3, 4, 5, 6, 7, 8});
    VertexShader* vs = z.makeShader<VertexShader>("vs_main", VS_CODE);
    PixelShader* ps = z.makeShader<PixelShader>("ps_main", PS_CODE);
    HullShader* hs = z.makeShader<HullShader>("hs_main", {1, 1, 1, 1});
    DomainShader* ds = z.makeShader<DomainShader>("ds_main", {2, 2, 2, 2});
    VertexDecl* decl = z.makeVertexDecl("pp.2", 2);

    Technique* lit = z.makeTechnique("t_lit", 2);
    TechniquePass& p0 = lit->passes[0];
    p0.vertexShader = vs;
    p0.vertexDecl = decl;
    p0.hullShader = hs;
    p0.domainShader = ds;
    p0.pixelShader = ps;
    p0.zone = STORED_ZONE;
    p0.argCountA = 1;
    p0.argCountB = 2;
    p0.argCountC = 3;
    p0.args = z.make<PassArgument>(6);
    const uint8_t kinds[6] = {4, 1, 4, 2, 3, 4};
    for (int i = 0; i < 6; ++i) {
      PassArgument& a = p0.args[i];
      a.kind = kinds[i];
      if (a.kind == 4) {
        a.literal = z.make<float>(4);
        for (int k = 0; k < 4; ++k) a.literal[k] = static_cast<float>(i * 10 + k);
      } else {
        for (int k = 0; k < 8; ++k) a.value[k] = static_cast<uint8_t>(0xA0 + i * 8 + k);
      }
    }
    TechniquePass& p1 = lit->passes[1];
    p1.vertexShader = vs;
    p1.vertexDecl = decl;
    p1.pixelShader = ps;
    TechSet* set = z.makeTechSet("ts_lit");
    set->techniques[0] = lit;
    set->techniques[7] = z.makeTechnique("t_empty", 0);

    first = z.makeMaterial("mc/test", set, {image, nullptr});
    grid = z.make<WaterGrid>();
    grid->width = 2;
    grid->height = 3;
    grid->heights = z.make<float>(6);
    grid->heightsB = z.make<float>(6);
    grid->extra = z.make<uint32_t>(6);
    for (int i = 0; i < 6; ++i) {
      grid->heights[i] = 0.5f * static_cast<float>(i);
      grid->heightsB[i] = -static_cast<float>(i);
      grid->extra[i] = 100u + static_cast<uint32_t>(i);
    }
    grid->image = z.makeImage("water_1", {5});
    grid->imageB = z.makeImage("water_2", {6, 6});
    first->textures[1].semantic = 11;
    first->textures[1].waterGrid = grid;
    first->textures[0].semantic = 2;
    first->constantCount = 2;
    first->constants = z.make<MaterialConstant>(2);
    for (int i = 0; i < 64; ++i) first->constants[i / 32].data[i % 32] = static_cast<uint8_t>(i);
    first->stateBitsCount = 1;
    first->stateBits = z.make<MaterialStateBits>();
    first->stateBits->zone = STORED_ZONE;
    first->constantBufferCount = 1;
    first->constantBuffers = z.make<MaterialConstantBuffer>();
    MaterialConstantBuffer& cb = first->constantBuffers[0];
    cb.vsDataSize = 16;
    cb.vsData = z.make<uint8_t>(16);
    for (int i = 0; i < 16; ++i) cb.vsData[i] = static_cast<uint8_t>(0x30 + i);
    cb.psIndexCount = 3;
    cb.psIndices = z.make<uint16_t>(3);
    for (int i = 0; i < 3; ++i) cb.psIndices[i] = static_cast<uint16_t>(900 + i);
    first->stringCount = 2;
    first->strings = z.make<const char*>(2);
    first->strings[0] = z.keep("alpha");
    first->strings[1] = z.keep("beta");
    z.addAsset(ASSET_TYPE_MATERIAL, first);

    second = z.make<Material>();
    *second = *first;
    second->info.name = z.keep("mc/second");
    z.addAsset(ASSET_TYPE_MATERIAL, second);
    z.addAsset(ASSET_TYPE_VERTEXDECL, z.makeVertexDecl("pp.solo", 3));
  }
};

class FFMaterial : public FFTest {};

TEST_F(FFMaterial, EveryMemberReadsBackAsWritten) {
  MaterialZone mz;
  const FFLoad r = load(mz.z.write(options(FFCompression::STORED)), "mat_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const XBlock& large = DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_LARGE];

  const Material* m = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/test");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(FFTest_Get(m->info.name), "mc/test");
  ASSERT_EQ(m->textureCount, 2);
  EXPECT_EQ(m->textures[0].semantic, 2);
  const GfxImage* image = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "img_a");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(FFTest_Get(m->textures[0].image), image);
  EXPECT_EQ(image->pixelDataSize, 8u);
  EXPECT_EQ(FFTest_Get(image->texture), nullptr);

  const WaterGrid* grid = FFTest_Get(m->textures[1].waterGrid);
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(FFTest_Within(grid, large, sizeof(WaterGrid)));
  EXPECT_EQ(grid->width, 2u);
  EXPECT_EQ(grid->height, 3u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(grid->heights[i], 0.5f * static_cast<float>(i));
    EXPECT_EQ(grid->heightsB[i], -static_cast<float>(i));
    EXPECT_EQ(grid->extra[i], 100u + static_cast<uint32_t>(i));
  }
  EXPECT_EQ(FFTest_Get(grid->image), FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "water_1"));
  EXPECT_EQ(FFTest_Get(grid->imageB), FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "water_2"));

  const TechSet* set = FFTest_Get(m->techniqueSet);
  ASSERT_EQ(set, FFTest_Find<TechSet>(ASSET_TYPE_TECHSET, "ts_lit"));
  for (int slot = 0; slot < 180; ++slot) {
    if (slot == 0 || slot == 7) continue;
    EXPECT_EQ(FFTest_Get(set->techniques[slot]), nullptr) << slot;
  }
  const Technique* empty = FFTest_Get(set->techniques[7]);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(FFTest_Get(empty->name), "t_empty");
  EXPECT_EQ(empty->passCount, 0);
  const Technique* lit = FFTest_Get(set->techniques[0]);
  ASSERT_NE(lit, nullptr);
  EXPECT_STREQ(FFTest_Get(lit->name), "t_lit");
  ASSERT_EQ(lit->passCount, 2);

  const TechniquePass& p0 = lit->passes[0];
  const auto* vs = FFTest_Find<VertexShader>(ASSET_TYPE_VERTEXSHADER, "vs_main");
  const auto* ps = FFTest_Find<PixelShader>(ASSET_TYPE_PIXELSHADER, "ps_main");
  ASSERT_NE(vs, nullptr);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(FFTest_Get(p0.vertexShader), vs);
  EXPECT_EQ(FFTest_Get(p0.vertexDecl), FFTest_Find<VertexDecl>(ASSET_TYPE_VERTEXDECL, "pp.2"));
  EXPECT_EQ(FFTest_Get(p0.hullShader), FFTest_Find<HullShader>(ASSET_TYPE_HULLSHADER, "hs_main"));
  EXPECT_EQ(FFTest_Get(p0.domainShader), FFTest_Find<DomainShader>(ASSET_TYPE_DOMAINSHADER, "ds_main"));
  EXPECT_EQ(FFTest_Get(p0.pixelShader), ps);
  // The second naming of the pixel shader went through its alias slot.
  EXPECT_EQ(FFTest_Get(lit->passes[1].pixelShader), ps);
  EXPECT_EQ(FFTest_Get(lit->passes[1].hullShader), nullptr);
  // Zone indices never keep their stored value.
  EXPECT_EQ(p0.zone, r.zone);
  EXPECT_EQ(m->stateBits[0].zone, r.zone);

  // Only kind-4 arguments carry literal data.
  ASSERT_NE(FFTest_Get(p0.args), nullptr);
  for (int i = 0; i < 6; ++i) {
    const PassArgument& a = p0.args[i];
    if (a.kind == 4) {
      ASSERT_NE(FFTest_Get(a.literal), nullptr);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(a.literal[k], static_cast<float>(i * 10 + k));
    } else {
      for (int k = 0; k < 8; ++k) EXPECT_EQ(a.value[k], 0xA0 + i * 8 + k);
    }
  }

  // The vertex shader keeps its bytecode in the zone; GPU objects are null.
  ASSERT_EQ(vs->bytecodeLength, VS_CODE.size());
  EXPECT_TRUE(FFTest_Within(vs->bytecode, large, VS_CODE.size()));
  EXPECT_EQ(std::memcmp(vs->bytecode, VS_CODE.data(), VS_CODE.size()), 0);
  EXPECT_EQ(FFTest_Get(vs->shader), nullptr);
  EXPECT_EQ(FFTest_Get(ps->shader), nullptr);
  EXPECT_EQ(ps->bytecodeLength, PS_CODE.size());
  const VertexDecl* decl = FFTest_Find<VertexDecl>(ASSET_TYPE_VERTEXDECL, "pp.2");
  EXPECT_EQ(decl->streamCount, 2);
  for (int i = 0; i < VERTEX_DECL_LAYOUT_SLOTS; ++i) EXPECT_EQ(FFTest_Get(decl->layout.layouts[i]), nullptr);

  for (int i = 0; i < 64; ++i) EXPECT_EQ(m->constants[i / 32].data[i % 32], i);
  const MaterialConstantBuffer& cb = m->constantBuffers[0];
  ASSERT_EQ(cb.vsDataSize, 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(cb.vsData[i], 0x30 + i);
  EXPECT_EQ(FFTest_Get(cb.hsData), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cb.psIndices[i], 900 + i);
  EXPECT_EQ(FFTest_Get(cb.vsBuffer), nullptr);
  ASSERT_EQ(m->stringCount, 2);
  EXPECT_STREQ(FFTest_Get(m->strings[0]), "alpha");
  EXPECT_STREQ(FFTest_Get(m->strings[1]), "beta");

  // The second material shares the first's arrays and technique set.
  const Material* second = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/second");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(FFTest_Get(second->textures), FFTest_Get(m->textures));
  EXPECT_EQ(FFTest_Get(second->constantBuffers), FFTest_Get(m->constantBuffers));
  EXPECT_EQ(FFTest_Get(second->techniqueSet), set);
  const VertexDecl* solo = FFTest_Find<VertexDecl>(ASSET_TYPE_VERTEXDECL, "pp.solo");
  ASSERT_NE(solo, nullptr);
  EXPECT_EQ(solo->streamCount, 3);
}

TEST_F(FFMaterial, HooksRunInLoadOrderAndOnlyForDataThatFollowed) {
  MaterialZone mz;
  const FFLoad r = load(mz.z.write(options(FFCompression::BLOCKS_LZ4)), "mat_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const std::vector<std::string> expected = {
      // The technique set comes first, each pass's vertex shader before
      // its vertex declaration; the second pass names only loaded assets.
      "R_CreateVertexShader vs_main",
      "R_CreateVertexDeclLayouts 2 vs_main",
      "R_CreateHullShader hs_main",
      "R_CreateDomainShader ds_main",
      "R_CreatePixelShader ps_main",
      // The textures: an image, then a water grid with its two images.
      "R_LoadImageTexture img_a",
      "R_InitImageStreamState img_a",
      "R_LoadImageTexture water_1",
      "R_InitImageStreamState water_1",
      "R_LoadImageTexture water_2",
      "R_InitImageStreamState water_2",
      "R_ResizeWaterGrid",
      "R_CreateMaterialConstantBuffers mc/test 1",
      // Shared constant buffers are made again; a shared water grid is not
      // resized again.
      "R_CreateMaterialConstantBuffers mc/second 1",
      // A declaration loaded on its own has no pass, so no vertex shader.
      "R_CreateVertexDeclLayouts 3 -",
  };
  EXPECT_EQ(FFTest_Hooks(), expected);
}

TEST_F(FFMaterial, TheWalkMarksTheTechniqueSetItsShadersAndEveryImage) {
  MaterialZone mz;
  const FFLoad r = load(mz.z.write(options(FFCompression::ZLIB)), "mat_zone");
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_MATERIAL, "mc/test"));
  struct Case {
    XAssetType type;
    const char* name;
    bool marked;
  };
  const Case cases[] = {
      {ASSET_TYPE_MATERIAL, "mc/test", true},       {ASSET_TYPE_TECHSET, "ts_lit", true},
      {ASSET_TYPE_VERTEXSHADER, "vs_main", true},   {ASSET_TYPE_VERTEXDECL, "pp.2", true},
      {ASSET_TYPE_HULLSHADER, "hs_main", true},     {ASSET_TYPE_DOMAINSHADER, "ds_main", true},
      {ASSET_TYPE_PIXELSHADER, "ps_main", true},    {ASSET_TYPE_IMAGE, "img_a", true},
      {ASSET_TYPE_IMAGE, "water_1", true},          {ASSET_TYPE_IMAGE, "water_2", true},
      {ASSET_TYPE_MATERIAL, "mc/second", false},    {ASSET_TYPE_VERTEXDECL, "pp.solo", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FFTest_Marked(c.type, c.name), c.marked) << c.name;
}

// A water-grid texture's images are visited in order; when the second
// cannot be marked the walk stops there and the material stays unmarked.
TEST_F(FFMaterial, AWalkThatCannotMarkAnImageLeavesTheMaterialUnmarked) {
  MaterialZone mz;
  const FFLoad r = load(mz.z.write(options(FFCompression::STORED)), "mat_zone");
  ASSERT_FALSE(r.failed) << r.error;
  {
    DBExclusiveScope exclusive;
    // An entry that belongs to no zone may not be marked by this walk.
    DB_FindAssetEntry(ASSET_TYPE_IMAGE, "water_1")->zoneIndex = 0;
  }
  XAssetEntry* e = DB_FindAssetEntry(ASSET_TYPE_MATERIAL, "mc/test");
  bool walked;
  {
    DBExclusiveScope exclusive;
    walked = DB_WalkXAssetEntry(e, XASSET_FLAG_PURGE_MARK, false);
  }
  EXPECT_FALSE(walked);
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_IMAGE, "img_a"));
  EXPECT_FALSE(FFTest_Marked(ASSET_TYPE_IMAGE, "water_2"));
  EXPECT_FALSE(FFTest_Marked(ASSET_TYPE_MATERIAL, "mc/test"));
  {
    DBExclusiveScope exclusive;
    DB_FindAssetEntry(ASSET_TYPE_IMAGE, "water_1")->zoneIndex = r.zone;
  }
}

// A technique set with no techniques is its name alone; a shader without
// bytecode makes no shader object and no hook runs for it.
TEST_F(FFMaterial, EmptySetsAndShadersWithoutBytecode) {
  FFZone z("empty_zone");
  z.addAsset(ASSET_TYPE_TECHSET, z.makeTechSet("ts_none"));
  z.addAsset(ASSET_TYPE_PIXELSHADER, z.makeShader<PixelShader>("ps_none", {}));
  z.addAsset(ASSET_TYPE_COMPUTESHADER, z.makeShader<ComputeShader>("cs_main", {9, 9, 9, 9}));
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "empty_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const TechSet* set = FFTest_Find<TechSet>(ASSET_TYPE_TECHSET, "ts_none");
  ASSERT_NE(set, nullptr);
  for (int slot = 0; slot < 180; ++slot) EXPECT_EQ(FFTest_Get(set->techniques[slot]), nullptr);
  EXPECT_EQ(FFTest_Get(FFTest_Find<PixelShader>(ASSET_TYPE_PIXELSHADER, "ps_none")->bytecode), nullptr);
  EXPECT_EQ(FFTest_Hooks(), std::vector<std::string>{"R_CreateComputeShader cs_main"});
  // The bytes of a discarded bytecode went with block 0.
  EXPECT_EQ(DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_TEMP].data, nullptr);
}

// Shaders that share bytecode name it through its alias slot: one hook.
TEST_F(FFMaterial, SharedBytecodeIsCreatedOnce) {
  FFZone z("shared_code");
  const std::vector<uint8_t> code = {4, 3, 2, 1};
  HullShader* a = z.makeShader<HullShader>("hs_a", code);
  HullShader* b = z.makeShader<HullShader>("hs_b", {});
  b->bytecode = a->bytecode;
  b->bytecodeLength = a->bytecodeLength;
  z.addAsset(ASSET_TYPE_HULLSHADER, a);
  z.addAsset(ASSET_TYPE_HULLSHADER, b);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "shared_code");
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(FFTest_Hooks(), std::vector<std::string>{"R_CreateHullShader hs_a"});
  EXPECT_EQ(FFTest_Get(FFTest_Find<HullShader>(ASSET_TYPE_HULLSHADER, "hs_b")->shader), nullptr);
}

// What each shader creation hook saw: the stream's block and the first byte
// of the bytecode it was given.
struct ShaderHookSight {
  std::string shader;
  uint32_t block;
  uint8_t firstByte;
};
std::vector<ShaderHookSight> g_hookSights;
void seeShaderHook(void* bytecodeMember, const void* shader) {
  const uint8_t* bytecode = static_cast<const uint8_t*>(FFTest_Get(*static_cast<void**>(bytecodeMember)));
  g_hookSights.push_back({*static_cast<const char* const*>(shader), DB_GetStreamBlock(), bytecode ? bytecode[0] : uint8_t{0}});
}

// The discarding shaders' hooks are given their bytecode while block 0 is
// still pushed, before the bytes are given up; the vertex shader keeps its
// bytecode in block 3.
TEST_F(FFMaterial, ShaderHooksRunBeforeTheirBytecodeIsGivenUp) {
  FFZone z("hook_block");
  z.addAsset(ASSET_TYPE_VERTEXSHADER, z.makeShader<VertexShader>("vs_seen", {1, 1, 1, 1}));
  z.addAsset(ASSET_TYPE_PIXELSHADER, z.makeShader<PixelShader>("ps_seen", {2, 2, 2, 2}));
  z.addAsset(ASSET_TYPE_HULLSHADER, z.makeShader<HullShader>("hs_seen", {3, 3, 3, 3}));
  z.addAsset(ASSET_TYPE_DOMAINSHADER, z.makeShader<DomainShader>("ds_seen", {4, 4, 4, 4}));
  z.addAsset(ASSET_TYPE_COMPUTESHADER, z.makeShader<ComputeShader>("cs_seen", {5, 5, 5, 5}));
  g_hookSights.clear();
  R_StandInSetShaderObserver(seeShaderHook);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "hook_block");
  R_StandInSetShaderObserver(nullptr);
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(g_hookSights.size(), 5u);
  const ShaderHookSight expected[] = {{"vs_seen", XFILE_BLOCK_LARGE, 1}, {"ps_seen", XFILE_BLOCK_TEMP, 2},
                                      {"hs_seen", XFILE_BLOCK_TEMP, 3},  {"ds_seen", XFILE_BLOCK_TEMP, 4},
                                      {"cs_seen", XFILE_BLOCK_TEMP, 5}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].shader);
    EXPECT_EQ(g_hookSights[i].shader, expected[i].shader);
    EXPECT_EQ(g_hookSights[i].block, expected[i].block);
    EXPECT_EQ(g_hookSights[i].firstByte, expected[i].firstByte);
  }
}

}  // namespace
