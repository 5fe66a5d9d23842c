// The text form and the tools for the per-map records: descriptions of a
// collision map, AI paths, map entities, added map entities, the common
// world, glass and an effect map written into a zone and loaded back, and
// ffwrite and ffdump run over them as a user runs them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "collision/cm_public.h"
#include "ff_sound_names.h"
#include "ff_text_records.h"

namespace {

// Sends one table of asset descriptions down two routes. In the first, each body is parsed in
// process into a zone, the zone is written and loaded, and its records are read back member by
// member. In the second, the same entries become a zone.txt that ffwrite turns into a fast file
// and ffdump lists. A change to a table entry therefore reaches both the member checks and the
// expected listing. A separate test holds the parser to refusing a member that has no text form.
struct Description {
  const char* type;
  const char* name;
  // Passed on verbatim, outer braces included. A body may hold line breaks, so one asset can cover
  // several lines of zone.txt.
  const char* body;
};

// Entries that others name as type:name stand ahead of their users, such as text_model and
// text_ents before text_map. A suffix like names.2 or children.1 sets that one element of a fixed
// array, counted from zero. Raw byte strings come with a written count (planeCount 1 with 20
// bytes), while bracketed lists such as nodes or areas carry none.
const Description DESCRIPTIONS[] = {
    {"sound", "null", "{ }"},
    {"xmodel", "text_model", "{ }"},
    {"physpreset", "text_preset", "{ mass 2.5 }"},
    {"material", "text_glass", "{ }"},
    {"map_ents", "text_ents",
     R"({ entityString "{ \"classname\" \"worldspawn\" }" triggers { modelCount 1 models "ABCDEFGH" }
          scriptTable { records [ { names.2 "ents_name" } ] } })"},
    {"col_map_sp", "text_map",
     R"({ world { planeCount 1 planes "0123456789abcdefghij" materials [ { name "mtl_text" } ]
                  staticModels { models [ { model xmodel:text_model } ] } }
          nodes [ { plane "0123456789abcdefghij" } ]
          models [ { } ]
          mapEnts map_ents:text_ents
          areas [ { name "area_text" } ]
          reservedEntityNames [ "reserved_text" ]
          dynEntDefs1 [ { model xmodel:text_model } ] })"},
    {"aipaths", "text_paths",
     R"({ scriptStringsAt38 1 nodes [ { names [ "path_a" "path_b" ] } ]
          trees [ { axis -1 leaf { nodes [ 5 6 ] } } { axis 2 children.1 [ { axis -1 } ] } ]
          texts.3 "third text" })"},
    {"addon_map_ents", "text_addon", R"({ entityString "{}" geometry [ { materials [ { name "mtl_addon" } ] } ] models [ { } { } ] })"},
    {"com_map", "text_com", R"({ primaryLights [ { type 3 radius 5.5 defName "light_text" } ] })"},
    {"glass_map", "text_glass_map", R"({ data [ { entries [ { name "glass" scriptName "glass_script" values [ 7 8 ] } ] } ] })"},
    {"fx_map", "text_fx_map",
     R"({ data { entries [ { physPreset physpreset:text_preset material material:text_glass sounds.1 "snd_text" } ]
                 recordIndices [ 1 2 ] } })"},
};

class FFMapRecordsText : public FFTest {};

TEST_F(FFMapRecordsText, DescriptionsOfEveryMapTypeLoad) {
  // Holds the sound that sounds.1 of the effect map names. The same object supplies the expected
  // pointer after the load, so it has to outlive the whole test.
  FFSoundNames sounds({"snd_text"});
  FFZone z("text_zone");
  FFTextRecords text(z, ".");
  int line = 1;
  for (const Description& d : DESCRIPTIONS)
    if (std::string(d.type) != "sound") text.addAsset(d.type, d.name, d.body, line++);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "text_zone");
  ASSERT_FALSE(r.failed) << r.error;

  const ColMap* m = FFTest_Find<ColMap>(ASSET_TYPE_COL_MAP_SP, "text_map");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FFTest_Get(m->geometry), nullptr);  // no geometry reference in the text
  // (Loaded records lie 4-aligned: read through the loader's structures.)
  const MapCollisionTables& w = *reinterpret_cast<const MapCollisionTables*>(&m->world);
  const dbrec::ColMap& d = *reinterpret_cast<const dbrec::ColMap*>(m);
  // The 20 bytes are compared by length, because plane data has no terminating zero to stop at.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(FFTest_Get(w.planes)), 20), "0123456789abcdefghij");
  EXPECT_STREQ(FFTest_Get(FFTest_Get(w.materials)[0].name), "mtl_text");
  const XModel* model = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "text_model");
  EXPECT_EQ(FFTest_Get(FFTest_Get(w.staticModels.models)[0].model), model);
  // The text gives no count for nodes, models, areas or dynEntDefs1. Each count checked here comes
  // from the length of its list.
  EXPECT_EQ(m->nodeCount, 1u);
  EXPECT_EQ(m->modelCount, 1u);
  // An empty { } still makes one model record, with its members left null.
  EXPECT_EQ(FFTest_Get(FFTest_Get(d.models)[0].geometry), nullptr);
  EXPECT_EQ(FFTest_Get(m->mapEnts), FFTest_Find<MapEnts>(ASSET_TYPE_MAP_ENTS, "text_ents"));
  EXPECT_EQ(m->areaCount, 1);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(d.areas)[0].name), "area_text");
  EXPECT_STREQ(ScrString_GetText(FFTest_Get(m->reservedEntityNames)[0]), "reserved_text");
  ASSERT_EQ(m->dynEntCount1, 1);
  EXPECT_EQ(FFTest_Get(static_cast<const ColMapModelEntry*>(FFTest_Get(m->dynEntDefs1))[0].model), model);

  const MapEnts* e = FFTest_Find<MapEnts>(ASSET_TYPE_MAP_ENTS, "text_ents");
  ASSERT_NE(e, nullptr);
  // The stored length leaves out any terminating zero: the escaped quotes become plain ones,
  // giving 28 characters.
  EXPECT_EQ(std::string(FFTest_Get(e->entityString), static_cast<size_t>(e->entityStringLength)),
            "{ \"classname\" \"worldspawn\" }");
  // Index 7 is the last of the eight bytes given for the single trigger model, so a short copy
  // would show here.
  EXPECT_EQ(reinterpret_cast<const char*>(FFTest_Get(e->triggers.models))[7], 'H');
  const MapEntsScriptTable* st = reinterpret_cast<const MapEntsScriptTable*>(e->scriptTable);
  EXPECT_STREQ(ScrString_GetText(FFTest_Get(st->records)[0].names[2]), "ents_name");

  const PathData* p = FFTest_Find<PathData>(ASSET_TYPE_AIPATHS, "text_paths");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(ScrString_GetText(FFTest_Get(p->nodes)[0].names[1]), "path_b");
  EXPECT_EQ(p->scriptStringsAt38, 1);
  // Only top-level trees are counted. The { axis -1 } under children.1 belongs to the second tree
  // and is reached through its pointer.
  ASSERT_EQ(p->treeCount, 2u);
  EXPECT_EQ(FFTest_Get(FFTest_Get(p->trees)[0].leaf.nodes)[1], 6);
  EXPECT_EQ(FFTest_Get(FFTest_Get(p->trees)[1].children[1])->axis, -1);
  EXPECT_STREQ(FFTest_Get(p->texts[3]), "third text");

  const AddonMapEnts* a =
      static_cast<const AddonMapEnts*>(DB_FindAssetHeader(ASSET_TYPE_ADDON_MAP_ENTS, "text_addon", false).data);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->modelCount, 2u);
  const dbrec::AddonMapEnts& da = *reinterpret_cast<const dbrec::AddonMapEnts*>(a);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(FFTest_Get(da.geometry)->materials)[0].name), "mtl_addon");

  const ComMap* c = FFTest_Find<ComMap>(ASSET_TYPE_COM_MAP, "text_com");
  ASSERT_NE(c, nullptr);
  // 5.5 has an exact float value, so plain equality holds.
  EXPECT_EQ(FFTest_Get(c->primaryLights)[0].radius, 5.5f);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(c->primaryLights)[0].defName), "light_text");

  const GlassMap* g = FFTest_Find<GlassMap>(ASSET_TYPE_GLASS_MAP, "text_glass_map");
  ASSERT_NE(g, nullptr);
  const GlassMapEntry& ge = FFTest_Get(FFTest_Get(g->data)->entries)[0];
  EXPECT_STREQ(ScrString_GetText(ge.scriptName), "glass_script");
  EXPECT_EQ(FFTest_Get(ge.values)[1], 8);

  const FxMap* f = FFTest_Find<FxMap>(ASSET_TYPE_FX_MAP, "text_fx_map");
  ASSERT_NE(f, nullptr);
  const FxMapEntry& fe = FFTest_Get(f->data.entries)[0];
  EXPECT_EQ(FFTest_Get(fe.physPreset), FFTest_Find<PhysPreset>(ASSET_TYPE_PHYSPRESET, "text_preset"));
  EXPECT_EQ(FFTest_Get(fe.material), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "text_glass"));
  EXPECT_EQ(FFTest_Get(fe.sounds[1]), sounds["snd_text"]);
  EXPECT_EQ(f->data.recordCount, 2u);
  EXPECT_EQ(FFTest_Get(f->data.recordIndices)[1], 2);
}

// A collision model's geometry is hand-written: it has no text form.
TEST_F(FFMapRecordsText, TheGeometryPointersHaveNoTextForm) {
  FFZone z("mistakes");
  FFTextRecords text(z, ".");
  try {
    // The refusal has to come while the body is parsed, since this zone is never written.
    // Requiring the member's name in the message keeps an unrelated error from passing the test.
    text.addAsset("col_map_sp", "x", "{ geometry [ { } ] }", 1);
    ADD_FAILURE() << "accepted";
  } catch (const FFWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("geometry"), std::string::npos) << e.what();
  }
}

// ffwrite writes the zone the descriptions give and ffdump lists it
// through the engine's loader.
TEST(FFMapRecordsTextTools, FfwriteAndFfdumpHandleTheMapTypes) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/ff_map_text_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  std::string expected;
  {
    std::ofstream out(folder + "/zone.txt");
    out << "zone map_tools\n";
    for (const Description& d : DESCRIPTIONS) {
      out << "asset " << d.type << " " << d.name << " " << d.body << "\n";
      // ffdump must print one "type name" line per asset in the order written, starting with
      // "sound null". The comparison is exact, so an extra, missing or reordered asset fails.
      expected += std::string(d.type) + " " + d.name + "\n";
    }
  }
  const std::string out = folder + "/zone.ff", listing = folder + "/listing.txt";
  ASSERT_EQ(std::system((FFTest_ToolPath("ffwrite") + " " + folder + "/zone.txt " + out).c_str()), 0);
  ASSERT_EQ(std::system((FFTest_ToolPath("ffdump") + " " + out + " > " + listing).c_str()), 0);
  const std::vector<uint8_t> text = FFTest_ReadFile(listing);
  EXPECT_EQ(std::string(text.begin(), text.end()), expected);
  // rmdir removes only an empty folder, so the three files go first.
  for (const char* f : {"/zone.txt", "/zone.ff", "/listing.txt"}) unlink((folder + f).c_str());
  rmdir(dir);
}

}  // namespace
