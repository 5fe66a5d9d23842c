// Images, light definitions, colour tables, fonts and lasers: writer-made
// zones loaded through the engine's loader, their members read back, the
// texture hooks called per image, and the walk marking what they refer to.
#include <cstring>

#include "ff_asset_env.h"

namespace {

class FFImage : public FFTest {};

TEST_F(FFImage, PixelDataGoesToTheTextureHookAndIsNotKept) {
  FFZone z("img_zone");
  GfxImage* a = z.makeImage("img_a", {1, 2, 3, 4, 5, 6});
  a->mapType = 3;
  a->width = 2;
  a->height = 3;
  a->streamState[0] = a->streamState[1] = 0x77;
  // Semantic 11 stores exactly one pixel byte, whatever the size says.
  GfxImage* one = z.makeImage("img_one", {0x5A}, 11);
  one->pixelDataSize = 1000;
  // Sharing the first image's pixels: the second names them through the
  // alias slot and makes no texture.
  GfxImage* b = z.makeImage("img_b", {});
  b->pixels = a->pixels;
  b->pixelDataSize = a->pixelDataSize;
  GfxImage* none = z.makeImage("img_none", {});
  z.addAsset(ASSET_TYPE_IMAGE, a);
  z.addAsset(ASSET_TYPE_IMAGE, one);
  z.addAsset(ASSET_TYPE_IMAGE, b);
  z.addAsset(ASSET_TYPE_IMAGE, none);
  z.addRawFile("maps/after.cfg", "after\n");
  const std::vector<uint8_t> file = z.write(options(FFCompression::STORED));
  const FFLoad r = load(file, "img_zone");
  ASSERT_FALSE(r.failed) << r.error;

  const GfxImage* la = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "img_a");
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(la->mapType, 3);
  EXPECT_EQ(la->width, 2);
  EXPECT_EQ(la->height, 3);
  EXPECT_EQ(la->pixelDataSize, 6u);
  EXPECT_EQ(FFTest_Get(la->texture), nullptr);
  // The stream set-up hook filled the reduction state.
  EXPECT_EQ(la->streamState[0], 0);
  EXPECT_EQ(la->streamState[1], 0);
  EXPECT_EQ(FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "img_one")->pixelDataSize, 1000u);
  EXPECT_EQ(FFTest_RawText("maps/after.cfg"), "after\n");
  const std::vector<std::string> expected = {
      "R_LoadImageTexture img_a", "R_InitImageStreamState img_a", "R_LoadImageTexture img_one",
      "R_InitImageStreamState img_one", "R_InitImageStreamState img_b", "R_InitImageStreamState img_none",
  };
  EXPECT_EQ(FFTest_Hooks(), expected);
  // Pixels lie in block 0 only: the zone keeps no block of that size.
  EXPECT_EQ(DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_TEMP].data, nullptr);
}

TEST_F(FFImage, LightDefinitionsColourTablesAndFontsReadBack) {
  FFZone z("misc_zone");
  GfxImage* falloff = z.makeImage("falloff", {1, 1});
  LightDef* light = z.make<LightDef>();
  light->name = z.keep("light_point");
  light->attenuation.image = falloff;
  light->attenuation.samplerState = 0x12;
  light->cucoloris.image = falloff;
  z.addAsset(ASSET_TYPE_LIGHTDEF, light);

  Clut* clut = z.make<Clut>();
  clut->name = z.keep("clut_test");
  clut->dimension0 = 2;
  clut->dimension1 = 3;
  clut->dimension2 = 4;
  clut->table = z.make<uint8_t>(96);
  for (int i = 0; i < 96; ++i) clut->table[i] = static_cast<uint8_t>(i + 1);
  z.addAsset(ASSET_TYPE_CLUT, clut);

  Material* glyphMaterial = z.makeMaterial("fonts/glyphs", nullptr, {});
  Font* font = z.make<Font>();
  font->name = z.keep("fonts/test");
  font->pixelHeight = 24;
  font->glyphCount = 3;
  font->material = glyphMaterial;
  font->glowMaterial = glyphMaterial;
  font->glyphs = z.make<Glyph>(3);
  for (int i = 0; i < 72; ++i) font->glyphs[i / 24].data[i % 24] = static_cast<uint8_t>(200 - i);
  z.addAsset(ASSET_TYPE_FONT, font);
  // No glyphs to read, though the member is set.
  Font* empty = z.make<Font>();
  empty->name = z.keep("fonts/empty");
  empty->glyphs = z.make<Glyph>();
  z.addAsset(ASSET_TYPE_FONT, empty);

  const FFLoad r = load(z.write(options(FFCompression::BLOCKS_ZLIB)), "misc_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const GfxImage* img = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "falloff");
  const LightDef* l = FFTest_Find<LightDef>(ASSET_TYPE_LIGHTDEF, "light_point");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(FFTest_Get(l->attenuation.image), img);
  EXPECT_EQ(FFTest_Get(l->cucoloris.image), img);
  EXPECT_EQ(l->attenuation.samplerState, 0x12);

  // A colour table's name is its fourth word.
  const Clut* c = FFTest_Find<Clut>(ASSET_TYPE_CLUT, "clut_test");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(DB_GetXAssetHeaderName(ASSET_TYPE_CLUT, c), "clut_test");
  for (int i = 0; i < 96; ++i) EXPECT_EQ(c->table[i], i + 1);

  const Font* f = FFTest_Find<Font>(ASSET_TYPE_FONT, "fonts/test");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pixelHeight, 24);
  const Material* gm = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "fonts/glyphs");
  EXPECT_EQ(FFTest_Get(f->material), gm);
  EXPECT_EQ(FFTest_Get(f->glowMaterial), gm);
  for (int i = 0; i < 72; ++i) EXPECT_EQ(f->glyphs[i / 24].data[i % 24], 200 - i);
  EXPECT_NE(FFTest_Get(FFTest_Find<Font>(ASSET_TYPE_FONT, "fonts/empty")->glyphs), nullptr);

  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_LIGHTDEF, "light_point"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_IMAGE, "falloff"));
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_FONT, "fonts/test"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_MATERIAL, "fonts/glyphs"));
  EXPECT_FALSE(FFTest_Marked(ASSET_TYPE_IMAGE, "falloff"));
}

// A laser carries the laser it links to inline; the walk follows the chain
// and gives every laser's script string the database's user.
TEST_F(FFImage, LinkedLasersLoadInlineAndTheWalkFollowsThem) {
  FFZone z("laser_zone");
  Material* beam = z.makeMaterial("mc/beam", nullptr, {});
  Laser* next = nullptr;
  for (int i = 2; i >= 0; --i) {
    Laser* l = z.make<Laser>();
    l->name = z.keep("laser_" + std::to_string(i));
    l->material = beam;
    l->linkedLaser = next;
    l->tag = z.scriptString("tag_" + std::to_string(i));
    l->pad_0x2C[0] = static_cast<uint8_t>(0x60 + i);
    next = l;
  }
  z.addAsset(ASSET_TYPE_LASER, next);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "laser_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const Laser* l = FFTest_Find<Laser>(ASSET_TYPE_LASER, "laser_0");
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(l, nullptr) << i;
    EXPECT_EQ(l, FFTest_Find<Laser>(ASSET_TYPE_LASER, ("laser_" + std::to_string(i)).c_str()));
    EXPECT_STREQ(ScrString_GetText(l->tag), ("tag_" + std::to_string(i)).c_str());
    EXPECT_EQ(l->pad_0x2C[0], 0x60 + i);
    EXPECT_EQ(FFTest_Get(l->material), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/beam"));
    l = FFTest_Get(l->linkedLaser);
  }
  EXPECT_EQ(l, nullptr);

  const ScrString tag = FFTest_Find<Laser>(ASSET_TYPE_LASER, "laser_2")->tag;
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  EXPECT_FALSE(ScrString_GetUserBits(tag) & SCR_USER_DATABASE);
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_LASER, "laser_0"));
  EXPECT_TRUE(ScrString_GetUserBits(tag) & SCR_USER_DATABASE);
  for (const char* name : {"laser_0", "laser_1", "laser_2"}) EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_LASER, name));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_MATERIAL, "mc/beam"));
}

}  // namespace
