// Records from text (tools/ffwrite/ff_text_records.h): a description of a
// material, its technique set, shaders and images, and a model, written
// into a zone and loaded back; the mistakes a description can hold, each
// refused with its line; and the command-line tools: ffwrite writing a
// description's zone and ffdump naming its assets.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ff_asset_env.h"
#include "ff_text_records.h"

namespace {

// Descriptions go through FFTextRecords::addAsset into an FFZone, whose written bytes FFTest::load
// hands to the engine, and the checks then read the pool's records rather than the writer's.
// Assets are added in dependency order, since a reference such as image:img_a must name one
// defined earlier. Refusals come out of addAsset as FFWriteError, so the mistake cases never write
// or load a zone. The tool test shares none of this state: it runs ffwrite and ffdump as separate
// processes that meet only through files in a temporary folder.
const char* const MATERIAL_TEXT = R"(
{
  techniqueSet techset:ts_lit
  textures [ { semantic 2 image image:img_a }
             { semantic 11 waterGrid [ { width 2 height 1 heights [0.5 1] heightsB [2 3] extra [7 8]
                                         image image:img_a } ] } ]
  stateBits [ { zone 7 } ]
  strings [ "alpha" "beta" ]
})";

// The ".3" after techniques picks the array slot to fill. The vertex shader is a reference to an
// asset added earlier, while the pixel shader is written out in the pass and still has to become a
// named asset.
const char* const TECHSET_TEXT = R"({
  techniques.3 [ {
    name "t_lit"
    passes [ { vertexShader vertexshader:vs_main
               pixelShader { name "ps_main" bytecode "code" }   # defined in place
               argCountB 1
               args [ { kind 4 literal [1.5 2 3 -4] } ] } ]
  } ]
})";

class FFTextRecordsTest : public FFTest {};

// The counts left out of the text, such as textureCount, passCount and numBones, have to come from
// the number of elements in the lists.
TEST_F(FFTextRecordsTest, ADescriptionBuildsRecordsThatLoad) {
  FFZone z("text_zone");
  FFTextRecords text(z, ".");
  text.addAsset("image", "img_a", "{ width 1 height 1 depth 1 levelCount 1 pixels [1 2 3 4] }", 1);
  text.addAsset("vertexshader", "vs_main", "{ bytecode [9 8 7 6] }", 2);
  text.addAsset("techset", "ts_lit", TECHSET_TEXT, 3);
  text.addAsset("material", "mc/test", MATERIAL_TEXT, 12);
  // Two bone names with one root leave one child bone, hence one parentList entry, four quats
  // numbers and three trans numbers.
  text.addAsset("xmodel", "mdl", R"({ boneNames [ "tag_origin" "j_a" ] numRootBones 1 parentList [0]
                                     quats [1 2 3 4] trans [0 0 1] partClassification [0 0]
                                     lodInfo.0 { modelSurfs { name "surfs" surfs [ { vertCount 1 verts [ { data [1 2 3] } ] } ] } }
                                     numLods 1 numsurfs 1 materialHandles [ null ] })",
                20);
  // The zone is written uncompressed and unsigned, so a failure here points at the records.
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "text_zone");
  ASSERT_FALSE(r.failed) << r.error;

  const GfxImage* image = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "img_a");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelDataSize, 4u);  // counted from the bytes given
  const Material* m = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/test");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->textureCount, 2);
  // The reference inside the material must resolve to the very record the pool returns by name,
  // not to a second copy. The water grid's image below is held to the same rule.
  EXPECT_EQ(FFTest_Get(m->textures[0].image), image);
  const WaterGrid* grid = FFTest_Get(m->textures[1].waterGrid);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->heightsB[1], 3.0f);
  EXPECT_EQ(FFTest_Get(grid->image), image);
  EXPECT_EQ(m->stateBitsCount, 1);
  EXPECT_STREQ(FFTest_Get(m->strings[1]), "beta");
  const TechSet* set = FFTest_Get(m->techniqueSet);
  ASSERT_NE(set, nullptr);
  const Technique* t = FFTest_Get(set->techniques[3]);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(FFTest_Get(t->name), "t_lit");
  ASSERT_EQ(t->passCount, 1);
  EXPECT_EQ(FFTest_Get(t->passes[0].vertexShader), FFTest_Find<VertexShader>(ASSET_TYPE_VERTEXSHADER, "vs_main"));
  const PixelShader* ps = FFTest_Get(t->passes[0].pixelShader);
  // The shader defined in place is found in the pool under its own name, and the pass points at
  // that record.
  ASSERT_EQ(ps, FFTest_Find<PixelShader>(ASSET_TYPE_PIXELSHADER, "ps_main"));
  // A text given as bytecode counts its characters without a terminator: "code" makes 4.
  EXPECT_EQ(ps->bytecodeLength, 4u);
  EXPECT_EQ(FFTest_Get(t->passes[0].args[0].literal)[3], -4.0f);

  const XModel* model = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->numBones, 2);
  EXPECT_STREQ(ScrString_GetText(model->boneNames[1]), "j_a");
  // The description fills modelSurfs and never mentions the LOD's own surfs, so reading the
  // surfaces through surfs shows that the pointer was set on the way.
  const XSurface* surfaces = FFTest_Get(model->lodInfo[0].surfs);
  ASSERT_NE(surfaces, nullptr);
  EXPECT_EQ(surfaces[0].verts[0].data[2], 3);
}

TEST_F(FFTextRecordsTest, MistakesAreRefusedWithTheirLine) {
  struct Case {
    const char* type;
    const char* body;
    const char* message;  // a part of the error
  };
  const Case cases[] = {
      {"nosuchtype", "{}", "no record layout for asset type \"nosuchtype\""},
      {"material", "{ shine 1 }", "Material has no member shine"},
      {"material", "{\n\n techniqueSet techset:missing }", "line 3: techset:missing is not defined before"},
      {"material", "{ techniqueSet image:img }", "is not a techset"},
      {"image", "{ width 70000 }", "70000 does not fit"},
      {"image", "{ width -1 }", "negative value"},
      {"image", "{ width wide }", "not a number"},
      {"image", "{ pixels [1 2] pixelDataSize 3 }", "pixelDataSize counts more than the 2 elements"},
      {"techset", "{ techniques.180 null }", "past the member's 180"},
      {"xanim", "{ deltaPart [ { } ] }", "XAnimDeltaPart is written by hand-written code only"},
      {"laser", "{ effect null tag 3 }", "tag takes a text"},
      {"material", "{ strings [ \"a\" ", "'[' without ']'"},
      {"vertexshader", "{ shader { } }", "made at load"},
  };
  for (const Case& c : cases) {
    // A new zone and parser for each case keep a half-built record from affecting the next one.
    FFZone z("mistakes");
    FFTextRecords text(z, ".");
    try {
      text.addAsset(c.type, "x", c.body, 1);
      // Reached when addAsset returns normally, which means the mistake went unnoticed.
      ADD_FAILURE() << c.body << ": accepted";
    } catch (const FFWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.body << ": " << e.what();
    }
  }
}

// The tools as a user runs them: ffwrite writes the zone a description
// gives, ffdump lists it through the engine's loader.
TEST(FFTextTools, FfwriteWritesADescriptionAndFfdumpNamesItsAssets) {
  // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/ff_text_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  // The temporary stream closes at the end of the statement, so the bytes are on disk before a
  // tool runs.
  std::ofstream(folder + "/pixels.bin", std::ios::binary) << "\x01\x02\x03";
  // The tools run without a change of directory, so @pixels.bin has to be found relative to the
  // description's folder.
  std::ofstream(folder + "/zone.txt") << "zone tools_zone\n"
                                         "asset image img_a { width 1 height 1 pixels @pixels.bin }\n"
                                         "asset material mc/text {\n"
                                         "  textures [ { image image:img_a } ]  # the image above\n"
                                         "}\n"
                                         "asset clut clut_a { dimension0 1 dimension1 1 dimension2 1 table [1 2 3 4] }\n";
  const std::string out = folder + "/zone.ff", listing = folder + "/listing.txt";
  ASSERT_EQ(std::system((FFTest_ToolPath("ffwrite") + " " + folder + "/zone.txt " + out).c_str()), 0);
  ASSERT_EQ(std::system((FFTest_ToolPath("ffdump") + " " + out + " > " + listing).c_str()), 0);
  const std::vector<uint8_t> text = FFTest_ReadFile(listing);
  // The listing follows the order of the description, and img_a appears once although the material
  // refers to it too.
  EXPECT_EQ(std::string(text.begin(), text.end()), "image img_a\nmaterial mc/text\nclut clut_a\n");
  std::ofstream(folder + "/bad.txt") << "asset material m {\n  textures [ { image image:none } ]\n}\n";
  // The image none is never defined, so ffwrite must exit with a nonzero status; its expected
  // message is kept out of the test output.
  EXPECT_NE(std::system((FFTest_ToolPath("ffwrite") + " " + folder + "/bad.txt " + out + " 2>/dev/null").c_str()), 0);
  // rmdir removes only an empty folder, so the files have to go first.
  for (const char* f : {"/pixels.bin", "/zone.txt", "/zone.ff", "/listing.txt", "/bad.txt"}) unlink((folder + f).c_str());
  rmdir(dir);
}

}  // namespace
