// Effects, sounds and their records from the writer's text form
// (tools/ffwrite/ff_text_records.h): a description written into a zone and
// loaded back, effects and sounds named by text, and the command-line
// tools: ffwrite writing a description's zone and ffdump naming its assets.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ff_fx_sound_env.h"
#include "ff_text_records.h"

namespace {

// The defaults names fall back to, the records the others refer to, an
// effect of three elements, an impact table, an alias list and an
// equipment table naming sounds.
std::string description() {
  // Nineteen rows, written empty but for the third. With i == 2 the row sets effects.5, a list
  // index written after a dot, so exactly one slot, rows[2].effects[5], names fx/spark and the
  // load test can look for it there.
  std::string rows;
  for (int i = 0; i < 19; ++i) rows += i == 2 ? "{ effects.5 fx:fx/spark } " : "{ } ";
  return std::string(R"(zone text_fx
asset fx vfx/code/missing_fx_vizu { }
asset sound null { }
asset material mc/spark { }
asset particlesimanimation psa/smoke { material material:mc/spark firstTable [ { data [1 2 3] } ] }
asset fx fx/spark {
  elemDefCountLooping 2 elemDefCountEmission 1
  elemDefs [
    { elemType 7 visual { particleSim particlesimanimation:psa/smoke } velSamples [ { data [9] } ]
      linkedEffects [ null "fx/spark" "fx/elsewhere" ] extraByte [ 42 ] }
    { elemType 15 markVisuals [ { material material:mc/spark } { secondMaterial material:mc/spark } ] }
    { elemType 5 visual { material material:mc/spark } mesh [ { vertices [ { data [5] } ] indices [1 2 3] } ] }
  ]
}
asset impactfx impact/default { rows [ )") +
         rows + R"(] }
asset sndcurve curve/vol { }
asset lpfcurve curve/lpf { }
asset loaded_sound ls/shot { data { data [1 2 3 4] } }
asset sound snd/shot {
  head [ { aliasName "snd/shot" soundFile [ { type 1 loadedSound loaded_sound:ls/shot } ]
              volumeFalloffCurve sndcurve:curve/vol lpfCurve lpfcurve:curve/lpf
              speakerMap [ { name "setup" } ] } ]
  subLists [ 7 8 ]
}
asset equipsndtable equip {
  countA 1
  firstNames [ "walk" ]
  defaultRow [ { first "snd/shot" second "snd/none" } { second sound:snd/shot } ]
  blocks [ { pairs.13 { first "snd/shot" } } ]
}
)";
}

// The "zone NAME" line aside, each "asset TYPE NAME { ... }" is handed to
// the text records.
void addDescription(FFTextRecords& text, const std::string& all) {
  // Steps past the zone line, which is not an asset; the counter starts at 2 for the same reason.
  size_t at = all.find('\n') + 1;
  int line = 2;
  while (at < all.size()) {
    // Text left over after the last asset has no brace, so the trailing newline ends the loop
    // here.
    const size_t open = all.find('{', at);
    if (open == std::string::npos) break;
    // Extraction skips leading white space, so the newline left before each later asset does no
    // harm. The first word, "asset", is read only to get past it.
    std::istringstream head(all.substr(at, open - at));
    std::string word, type, name;
    head >> word >> type >> name;
    // Nested records make the first closing brace the wrong one, so depth is counted until it
    // returns to 0. Braces inside quoted strings would count too: names in a description must not
    // contain them.
    int depth = 0;
    size_t close = open;
    for (; close < all.size(); ++close) {
      if (all[close] == '{') ++depth;
      if (all[close] == '}' && --depth == 0) break;
    }
    // The body keeps both of its outer braces, the same form the mistake cases pass to addAsset.
    const std::string body = all.substr(open, close - open + 1);
    text.addAsset(type, name, body, line);
    for (size_t i = at; i <= close; ++i) line += all[i] == '\n';
    at = close + 1;
  }
}

// Adds nothing to the shared fixture, whose load and options it uses; it gives these tests a suite
// name of their own.
class FFFxSoundText : public FFFxSoundTest {};

TEST_F(FFFxSoundText, ADescriptionBuildsEffectsAndSoundsThatLoad) {
  FFZone z("text_fx");
  FFTextRecords text(z, ".");
  addDescription(text, description());
  const FFLoad r = load(z.write(options(FFCompression::BLOCKS_LZ4)), "text_fx");
  ASSERT_FALSE(r.failed) << r.error;

  const FxEffectDef* spark = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/spark");
  ASSERT_NE(spark, nullptr);
  const FxElemDef* e = FFTest_Get(spark->elemDefs);
  // Pointers are compared rather than contents: a reference must lead to the asset registered
  // under that name, not to a second copy.
  EXPECT_EQ(FFTest_Get(e[0].visual.particleSim),
            FFTest_Find<ParticleSimAnimation>(ASSET_TYPE_PARTICLESIMANIMATION, "psa/smoke"));
  EXPECT_EQ(FFTest_Get(e[0].velSamples)->data[0], 9);
  // The effect names itself inside its own braces. A quoted name may do that because it is
  // resolved on loading, whereas a TYPE:NAME reference needs its asset defined earlier.
  EXPECT_EQ(FFTest_Get(e[0].linkedEffects[1]), spark);
  // No asset in the description has this name, so loading makes a default under it, and the link
  // must point to that default.
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_FX, "fx/elsewhere"));
  EXPECT_EQ(FFTest_Get(e[0].linkedEffects[2]), FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/elsewhere"));
  EXPECT_EQ(*FFTest_Get(e[0].extraByte), 42);
  const Material* m = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/spark");
  ASSERT_EQ(e[1].visualCount, 2);  // counted from the list
  EXPECT_EQ(FFTest_Get(e[1].markVisuals[0].material), m);
  EXPECT_EQ(FFTest_Get(e[1].markVisuals[1].secondMaterial), m);
  const FxElementMesh* mesh = FFTest_Get(e[2].mesh);
  ASSERT_NE(mesh, nullptr);
  // The description gives no count; 3 comes from the length of indices [1 2 3].
  EXPECT_EQ(mesh->indexCount, 3);
  EXPECT_EQ(FFTest_Get(mesh->indices)[2], 3);
  const ImpactFx* impact = FFTest_Find<ImpactFx>(ASSET_TYPE_IMPACTFX, "impact/default");
  ASSERT_NE(impact, nullptr);
  EXPECT_EQ(FFTest_Get(impact->rows[2].effects[5]), spark);

  const SoundAliasList* shot = FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/shot");
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->count, 1);
  // Each number in subLists fills a two-byte record, low byte first: 7 gives first 7 and count 0,
  // and 7 | 0 << 8 is 7 again. A stray high byte would make the sum at least 256.
  EXPECT_EQ(shot->subLists[0].first | shot->subLists[0].count << 8, 7);
  EXPECT_EQ(shot->subLists[1].first | shot->subLists[1].count << 8, 8);
  const SoundAlias& a = shot->head[0];
  EXPECT_EQ(FFTest_Get(FFTest_Get(a.soundFile)->loadedSound), FFTest_Find<LoadedSound>(ASSET_TYPE_LOADED_SOUND, "ls/shot"));
  EXPECT_EQ(FFTest_Get(a.lpfCurve), FFTest_Find<LpfCurve>(ASSET_TYPE_LPFCURVE, "curve/lpf"));
  EXPECT_STREQ(FFTest_Get(FFTest_Get(a.speakerMap)->name), "setup");
  EXPECT_EQ(FFTest_Find<LoadedSound>(ASSET_TYPE_LOADED_SOUND, "ls/shot")->data.size, 4u);

  const EquipSndTable* t = FFTest_Find<EquipSndTable>(ASSET_TYPE_EQUIPSNDTABLE, "equip");
  ASSERT_NE(t, nullptr);
  // Only countA is written out in the text; this 2 follows from the two entries of defaultRow.
  ASSERT_EQ(t->countC, 2u);
  EXPECT_EQ(FFTest_Get(t->defaultRow[0].first), shot);
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_SOUND, "snd/none"));
  // Written as sound:snd/shot, where the first entry used a quoted name; both forms must end at
  // the same alias list.
  EXPECT_EQ(FFTest_Get(t->defaultRow[1].second), shot);
  EXPECT_EQ(FFTest_Get(t->blocks[0].pairs[13].first), shot);
}

TEST_F(FFFxSoundText, MistakesAreRefusedWithTheirLine) {
  struct Case {
    const char* type;
    const char* body;
    const char* message;
  };
  // The messages are fragments to be found within the error text. In the second case no material
  // mc exists either, yet the complaint expected is the wrong type. The fourth shows that a loaded
  // sound, unlike an effect or an alias list, cannot be given by a quoted name.
  const Case cases[] = {
      {"fx", "{ elemDefs [ { linkedEffects [ 3 ] } ] }", "reference is null, TYPE:NAME or a record in braces"},
      {"fx", "{ elemDefs [ { linkedEffects [ material:mc ] } ] }", "is not a fx"},
      {"equipsndtable", "{ defaultRow [ { first sound:missing } ] }", "sound:missing is not defined before"},
      {"sound", "{ head [ { soundFile [ { loadedSound \"ls\" } ] } ] }", "reference is null, TYPE:NAME"},
      {"lpfcurve", "{ name \"x\" shape 1 }", "LpfCurve has no member shape"},
  };
  for (const Case& c : cases) {
    // A fresh zone for each case, so that nothing from a refused description reaches the next one.
    FFZone z("mistakes");
    FFTextRecords text(z, ".");
    try {
      text.addAsset(c.type, "x", c.body, 1);
      // Reached only if addAsset did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.body << ": accepted";
    } catch (const FFWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.body << ": " << e.what();
    }
  }
}

// The tools as a user runs them: ffwrite writes the description's zone,
// ffdump lists its assets through the engine's loader, curves by their
// second word.
TEST(FFFxSoundTools, FfwriteWritesEffectsAndSoundsAndFfdumpNamesThem) {
  // A writable array, since mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/ff_fx_text_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ffwrite opens it.
  std::ofstream(folder + "/zone.txt") << description();
  const std::string out = folder + "/zone.ff", listing = folder + "/listing.txt";
  ASSERT_EQ(std::system((FFTest_ToolPath("ffwrite") + " " + folder + "/zone.txt " + out).c_str()), 0);
  ASSERT_EQ(std::system((FFTest_ToolPath("ffdump") + " " + out + " > " + listing).c_str()), 0);
  const std::vector<uint8_t> text = FFTest_ReadFile(listing);
  // The listing keeps the description's order, and holds only assets it defines: fx/elsewhere and
  // snd/none, merely named, do not appear.
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "fx vfx/code/missing_fx_vizu\nsound null\nmaterial mc/spark\nparticlesimanimation psa/smoke\n"
            "fx fx/spark\nimpactfx impact/default\nsndcurve curve/vol\nlpfcurve curve/lpf\n"
            "loaded_sound ls/shot\nsound snd/shot\nequipsndtable equip\n");
  // rmdir removes only an empty directory, so the three files go first.
  for (const char* f : {"/zone.txt", "/zone.ff", "/listing.txt"}) unlink((folder + f).c_str());
  rmdir(dir);
}

}  // namespace
