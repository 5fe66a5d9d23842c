// The fog settings reader and the lightset tables on their own: compacting,
// the set calls, the post-set defaults, the colour split, the second pass
// and the table bounds; lightset rows and columns, cells and capacity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgame/cg_fogsets.h"
#include "cgame/cg_lightsets.h"
#include "core/dvars/dvar.h"
#include "core/stringtable.h"
#include "renderer/r_public.h"

namespace {

// Wraps the statements in the main function the reader looks for; a text without it yields no
// sets, as a later test checks. The closing brace ends the last set.
std::string fogFile(const std::string& body) { return "main()\n{\n" + body + "}\n"; }
// Writes one create call followed by its statements. Nothing marks the end of a set, so joining
// several results makes each one run up to the next call, and the order of joining becomes the set
// index.
std::string set(const std::string& name, const std::string& statements) {
  return "  ent = maps\\_utility::create_vision_set_fog( \"" + name + "\" );\n" + statements;
}

// The parsed sets live in one table shared by the whole process, so it is cleared on both sides of
// each test; otherwise sets from one test would show up in the counts of the next.
class FogSetsTest : public ::testing::Test {
 protected:
  void SetUp() override { CG_ResetFogSets(0); }
  void TearDown() override { CG_ResetFogSets(0); }
  // EXPECT_EQ does not stop the test, so a wrong count still reaches the return. The static zeroed
  // record gives the caller something to read when there is no set 0, and the failure is reported
  // instead of a null dereference.
  static const VisionFogSet& only() {
    EXPECT_EQ(CG_GetFogSetCount(), 1);
    static VisionFogSet none{};
    const VisionFogSet* s = CG_GetFogSet(0);
    return s ? *s : none;
  }
};

// The standard linear to sRGB curve, with its straight segment near black. It gives an expected
// value worked out apart from the reader: 0.25 becomes about 0.5371.
float srgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

TEST_F(FogSetsTest, StatementsReadAfterTheTextIsCompacted) {
  struct Case {
    const char* what;
    std::string statements;
    float startDist;
  };
  const Case cases[] = {
      {"blanks around = and before ;", "  ent.startdist = 2000 ;\n", 2000.0f},
      {"keys without regard to case", "ENT.StartDist=150;", 150.0f},
      {"a line comment", "ent.startdist=10; // ent.startdist=20;\n", 10.0f},
      {"a developer block never sets a field", "ent.startdist=7;/# ent.startdist = 5; #/", 7.0f},
      {"a second kind of block", "/$ ent.startdist=5; $/ent.maxopacity=1;", 0.0f},
      {"sunflare statements are skipped", "sunflare=1;ent.startdist=3;", 3.0f},
      {"the set ends at }", "ent.startdist=4;}ent.startdist=9;", 4.0f},
  };
  // There is no reset between the cases, so the count of one checked in only() also shows that
  // each load replaces the sets of the load before it.
  for (const Case& c : cases) {
    const std::string text = fogFile(set("s", c.statements));
    CG_LoadFogSettingsFile(text.c_str(), "f.gsc");
    EXPECT_FLOAT_EQ(only().startDist, c.startDist) << c.what;
  }
}

TEST_F(FogSetsTest, DefaultsAfterASetAndTheColourSplit) {
  // Four sets, each leaving out different fields, so that each default is seen both applied and
  // overridden. Their indices 0 to 3 follow this order.
  const std::string text =
      fogFile(set("plain", "ent.red=1;ent.green=0.5;ent.blue=0.25;") +
              set("given", "ent.red=0.2;ent.HDRColorIntensity=3;ent.sunfogenabled=1;ent.sunred=0.0005;") +
              set("height", "ent.heightFogEnabled=1;ent.heightFogBaseHeight=50;ent.heightFogHalfPlaneDistance=300;") +
              set("atmos", "ent.atmosFogEnabled=1;ent.atmosFogSunDirection=(0,3,4);"));
  CG_LoadFogSettingsFile(text.c_str(), "f.gsc");
  ASSERT_EQ(CG_GetFogSetCount(), 4);
  // The intensity expected when none is given and the brightest channel is 1, as for the red of
  // "plain" and for the default white sun. It depends on the renderer's scale, so it is computed
  // here and not written as a constant.
  const float level = std::log2(1.0f / R_GetLightIntensityScale() + 0.000061f) + 2.84f;
  const VisionFogSet& plain = *CG_GetFogSet(0);
  // Without a given intensity the colour is split: the peak channel stays at 1 and the others come
  // out sRGB encoded, so 0.5 is stored as about 0.735.
  EXPECT_FLOAT_EQ(plain.color[0], 1.0f);
  EXPECT_NEAR(plain.color[1], 0.7353569f, 1e-5f);
  EXPECT_NEAR(plain.color[2], 0.5370987f, 1e-5f);
  EXPECT_FLOAT_EQ(plain.color[2], srgb(0.25f));
  EXPECT_FLOAT_EQ(plain.hdrColorIntensity, level);
  // Sun fog off: a white sun split into intensity, pointing along x.
  EXPECT_FLOAT_EQ(plain.sunColor[1], 1.0f);
  EXPECT_FLOAT_EQ(plain.hdrSunColorIntensity, level);
  EXPECT_FLOAT_EQ(plain.sunDir[0], 1.0f);
  EXPECT_FLOAT_EQ(plain.skyFogMaxAngle, 90.0f);
  EXPECT_EQ(plain.fogOverride, FOG_SET_NONE);
  EXPECT_FLOAT_EQ(plain.heightFogHalfPlaneDistance, 100000.0f);

  const VisionFogSet& given = *CG_GetFogSet(1);
  EXPECT_FLOAT_EQ(given.color[0], 0.2f) << "a given intensity leaves the colour";
  EXPECT_FLOAT_EQ(given.hdrColorIntensity, 3.0f);
  EXPECT_FLOAT_EQ(given.sunColor[0], 0.0005f) << "too dark to split";
  EXPECT_FLOAT_EQ(given.hdrSunColorIntensity, 1.0f);

  const VisionFogSet& height = *CG_GetFogSet(2);
  EXPECT_FLOAT_EQ(height.heightFogBaseHeight, 50.0f);
  EXPECT_FLOAT_EQ(height.heightFogHalfPlaneDistance, 300.0f);

  const VisionFogSet& atmos = *CG_GetFogSet(3);
  // The direction is normalised on reading: (0,3,4) has length 5, so y becomes 3/5 = 0.6.
  EXPECT_FLOAT_EQ(atmos.atmosFogSunDirection[1], 0.6f);
  EXPECT_FLOAT_EQ(atmos.atmosFogSkyFalloffStartAngle, -90.0f);
  EXPECT_FLOAT_EQ(atmos.atmosFogSkyFalloffAngleRange, 9000.0f);
  EXPECT_FLOAT_EQ(atmos.atmosFogHeightFogHalfPlaneDistance, 100000.0f);
}

TEST_F(FogSetsTest, WhatDoesNotReadIsDropped) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  };
  // The parentheses matter: with braces the string would hold two characters, the one with code 64
  // and an 'n', instead of 64 times 'n'.
  const std::string longName(64, 'n');
  // A bad value or an overlong name costs the whole set, while an unknown statement is passed over
  // and its set stays. Each dropped set is followed by a good one, which shows that reading goes
  // on and that no gap is left in the table.
  const Case cases[] = {
      {"no main", set("a", "ent.startdist=1;"), {}},
      {"a bad value drops the set, the next reuses its record",
       fogFile(set("a", "ent.startdist=x;") + set("b", "ent.startdist=1;")), {"b"}},
      {"a bad vector", fogFile(set("a", "ent.sundir=(1,2);") + set("b", "")), {"b"}},
      {"a name of 64 characters", fogFile(set(longName, "") + set("c", "")), {"c"}},
      {"unknown statements", fogFile(set("a", "level.x=1;foo();")), {"a"}},
      {"the second spelling",
       fogFile("ent = maps\\mp\\_art::create_vision_set_fog( \"mp\" );\nent.startdist=5;"), {"mp"}},
  };
  for (const Case& c : cases) {
    CG_LoadFogSettingsFile(c.text.c_str(), "f.gsc");
    std::vector<std::string> names;
    for (int32_t i = 0; i < CG_GetFogSetCount(); ++i) names.push_back(CG_GetFogSet(i)->name);
    EXPECT_EQ(names, c.names) << c.what;
  }
}

// Each text breaks off or is malformed at a different point of the grammar. A value or vector cut
// short drops its set, as a bad value does; an unclosed block, an unclosed list or an unquoted
// override leaves the set in place.
TEST_F(FogSetsTest, HostileTextsEndTheReadWithoutHarm) {
  struct Case {
    const char* what;
    std::string text;
    int32_t sets;
  };
  // Already free of blanks, and used without fogFile, so that the text really ends where the case
  // says and no closing brace follows.
  const std::string call = "ent=maps\\_utility::create_vision_set_fog(";
  const Case cases[] = {
      {"empty", "", 0},
      {"main alone", "main(){", 0},
      {"a call at the very end", "main(){" + call, 0},
      {"an unterminated name", "main(){" + call + "\"abc", 0},
      {"a name without its call's end", "main(){" + call + "\"abc\"", 1},
      {"an unclosed developer block", "main(){" + call + "\"a\");/#ent.startdist=1;", 1},
      {"an unclosed staged list", "main(){" + call + "\"a\");ent.stagedvisionsets=[\"a\",\"", 1},
      {"an override without quotes", "main(){" + call + "\"a\");ent.hdroverride=a;", 1},
      {"a value at the end", "main(){" + call + "\"a\");ent.startdist=", 0},
      {"a vector cut short", "main(){" + call + "\"a\");ent.sundir=(1,", 0},
  };
  for (const Case& c : cases) {
    CG_LoadFogSettingsFile(c.text.c_str(), "f.gsc");
    EXPECT_EQ(CG_GetFogSetCount(), c.sets) << c.what;
    if (c.sets) {
      EXPECT_STREQ(CG_GetFogSet(0)->name, c.text.find("abc") != std::string::npos ? "abc" : "a") << c.what;
      // The unquoted override case names "a", which is the set itself. Had the bare word been
      // accepted, this would be index 0 and not FOG_SET_NONE.
      EXPECT_EQ(CG_GetFogSet(0)->fogOverride, FOG_SET_NONE) << c.what;
    }
  }
}

TEST_F(FogSetsTest, OverridesAndStagedSetsNameOtherSets) {
  // "base" comes first and refers to sets further down, so names can be resolved only after the
  // whole file has been read. "zone" is no full name: it matches both "zone_one" and "zone_b" by
  // prefix, and the earlier one wins.
  const std::string text = fogFile(
      set("base", "ent.hdroverride = \"other\";ent.stagedvisionsets = [ \"zone\", \"zone_b\", \"nothing\" ];") +
      set("zone_one", "") + set("zone_b", "") + set("other", "ent.hdroverride=\"missing\";"));
  CG_LoadFogSettingsFile(text.c_str(), "f.gsc");
  ASSERT_EQ(CG_GetFogSetCount(), 4);
  const VisionFogSet& base = *CG_GetFogSet(0);
  EXPECT_EQ(base.fogOverride, 3);
  ASSERT_EQ(base.stagedCount, 2) << "a name matching no set is ignored";
  EXPECT_EQ(base.stagedSets[0], 1) << "the first set in file order beginning with the name";
  EXPECT_EQ(base.stagedSets[1], 2);
  EXPECT_EQ(CG_GetFogSet(3)->fogOverride, FOG_SET_NONE);
}

// One more than fits in both tables: 17 staged names against 16, and "first" plus s0 to s127,
// which makes 129 sets against 128.
TEST_F(FogSetsTest, TheTableStopsAt128SetsAnd16StagedNames) {
  std::string body;
  std::string staged = "ent.stagedvisionsets=[";
  // Each of these names matches a set that is defined below, so a count of 16 can come from the
  // limit alone and not from names that failed to resolve.
  for (int32_t i = 0; i < 17; ++i) staged += std::string(i ? "," : "") + "\"s" + std::to_string(i) + "\"";
  staged += "];";
  body += set("first", staged);
  // Set i is named s(i-1) because "first" holds index 0. The last index, 127, is therefore s126,
  // and s127 is the one left out.
  for (int32_t i = 1; i < 129; ++i) body += set("s" + std::to_string(i - 1), "ent.startdist=" + std::to_string(i) + ";");
  CG_LoadFogSettingsFile(fogFile(body).c_str(), "maps/createart/big_fog_hdr.gsc");
  ASSERT_EQ(CG_GetFogSetCount(), FOG_SET_MAX);
  EXPECT_STREQ(CG_GetFogSet(127)->name, "s126");
  EXPECT_EQ(CG_GetFogSet(128), nullptr);
  EXPECT_EQ(CG_GetFogSet(0)->stagedCount, FOG_SET_STAGED_MAX);
  EXPECT_EQ(CG_FindFogSet("s127"), FOG_SET_NONE) << "the 129th set is ignored";
}

TEST_F(FogSetsTest, ASetTurnsIntoTheRendererBlockAndBack) {
  CG_LoadFogSettingsFile(fogFile(set("s", "ent.startdist=12;ent.halfwaydist=100;ent.red=1;ent.green=0.5;"
                                          "ent.blue=0;ent.HDRColorIntensity=2;ent.atmosFogEnabled=1;"
                                          "ent.atmosFogHazeColor=(0,0,1);ent.atmosFogHalfPlaneDistance=250;"))
                             .c_str(),
                         "f.gsc");
  const VisionFogSet& s = only();
  GfxFogBlock block;
  CG_FogSetToBlock(&s, &block);
  EXPECT_FLOAT_EQ(block.values[0], 12.0f);
  // Enabled flags are whole words in the block, so they are read back as bits and not through the
  // float array. CG_FogWordOf turns a field's byte offset into its word index.
  EXPECT_EQ(CG_FogBlockWord(&block, CG_FogWordOf(offsetof(VisionFogSet, atmosFogEnabled))), 1u);
  // The given intensity keeps the colour unsplit, so green is still 0.5 and packs to 128, or 0x80.
  // From the low byte up that gives 00, 80, ff, ff.
  EXPECT_EQ(CG_FogBlockWord(&block, FOG_WORD_COLOR), 0xffff8000u) << "blue, green, red, alpha from the low byte";
  // The distance is stored as the density at which exponential fog lets half the light through:
  // exp(-density * 100) = 0.5 gives ln 2 / 100, about 0.00693.
  EXPECT_FLOAT_EQ(block.values[FOG_WORD_DENSITY], std::log(2.0f) / 100.0f);
  EXPECT_EQ(CG_FogBlockWord(&block, FOG_WORD_HAZE_COLOR), 0xff0000ffu);
  VisionFogSet back;
  CG_FogBlockToSet(&block, &back);
  // The block has no room for a name or an override, so the way back fills in a fixed name and
  // FOG_SET_NONE.
  EXPECT_STREQ(back.name, "__retrieved_fog");
  EXPECT_NEAR(back.halfwayDist, 100.0f, 1e-3f);
  EXPECT_NEAR(back.atmosFogHalfPlaneDistance, 250.0f, 1e-2f);
  // Colours pass through eight bits, so 0.5 returns as 128/255, about 0.50196. The distances only
  // go through a logarithm and a division, hence their small tolerances.
  EXPECT_NEAR(back.color[1], 128.0f / 255.0f, 1e-6f);
  EXPECT_EQ(back.atmosFogEnabled, 1);
  EXPECT_EQ(back.fogOverride, FOG_SET_NONE);
}

// ---- lightsets ----------------------------------------------------------------

using Rows = std::vector<std::vector<std::string>>;

// Builds a StringTable in memory. The cells point into the strings of rows_, and table_ points
// into cells_, so pass it by reference or pointer: a copy's table_ would still refer to the cells
// of its source.
class TestTable {
 public:
  explicit TestTable(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {
    const int32_t columns = rows_.empty() ? 0 : int32_t(rows_[0].size());
    for (const auto& row : rows_)
      for (int32_t c = 0; c < columns; ++c) {
        // The first row sets the width. Shorter rows are filled up with empty cells, because the
        // table is one flat row-by-row array and a missing cell would shift everything after it.
        const char* text = c < int32_t(row.size()) ? row[size_t(c)].c_str() : "";
        cells_.push_back(StringTableCell{text, StringTable_HashString(text), {}});
      }
    // Taken after the last push_back, since a growing vector moves its cells and would leave an
    // earlier pointer dangling.
    table_ = StringTable{"test.csv", columns, int32_t(rows_.size()), cells_.data()};
  }
  const StringTable* get() const { return &table_; }

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<StringTableCell> cells_;
  StringTable table_;
};

class LightsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Dvar_IsInitialized()) Dvar_Init();
    // Cells left empty fall back to these dvars, so they must exist before parsing. 3.5 and true
    // differ from zero, which tells a real fallback from a record that was merely cleared.
    Dvar_RegisterFloat("r_ssaoPower", 3.5f, 0.0f, 100.0f, 0);
    Dvar_RegisterBool("sm_sunEnable", true, 0);
    CG_ClearLightsets();
  }
  void TearDown() override { CG_ClearLightsets(); }
  // Parses into a fresh table. The parser appends at count, so count has to start at 0, and the
  // buffer holds LIGHTSET_MAX records, so capacity must not be larger than that.
  static std::vector<Lightset> parse(const TestTable& t, int32_t capacity = LIGHTSET_MAX) {
    std::vector<Lightset> out(static_cast<size_t>(LIGHTSET_MAX));
    int32_t count = 0;
    CG_ParseLightsetTable(t.get(), capacity, out.data(), &count);
    out.resize(size_t(count));
    return out;
  }
};

TEST_F(LightsetTest, TheColumnsAreTheirNamesInOrder) {
  const LightsetColumn* c = CG_GetLightsetColumns();
  EXPECT_STREQ(c[0].name, "name");
  EXPECT_STREQ(c[61].name, "tonemapblack_time");
  EXPECT_STREQ(c[62].name, "aodiminish");
  EXPECT_STREQ(c[80].name, "mdao");
  EXPECT_STREQ(c[88].name, "mdaovolumestrength_time");
  // Strictly rising offsets mean that the columns follow the field order of the record and that no
  // two share a field.
  for (int32_t i = 1; i < LIGHTSET_COLUMN_COUNT; ++i) EXPECT_GT(c[i].offset, c[i - 1].offset) << c[i].name;
}

TEST_F(LightsetTest, PlainAndTransposedTablesReadTheSameCells) {
  // One lightset per row here, one per column in the transposed table below. The mixed case of the
  // headers must not matter, and the unknown header must be skipped without hiding the tonemap
  // column behind it.
  const TestTable plain(Rows{{"NAME", "ssaoPower", "ssaopower_time", "sunenable", "unknown", "tonemap"},
                         {"dusk", "", "0.25", "0", "x", "2"},
                         {"noon", "7", "0.0004", "", "", ""}});
  const TestTable transposed(Rows{{"name", "dusk", "noon"},
                              {"ssaopower", "", "7"},
                              {"ssaopower_time", "0.25", "0.0004"},
                              {"sunenable", "0", ""},
                              {"tonemap", "2", ""}});
  for (const TestTable* t : {&plain, &transposed}) {
    const std::vector<Lightset> ls = parse(*t);
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_STREQ(ls[0].name, "dusk");
    EXPECT_FLOAT_EQ(ls[0].ssaoPower.value, 3.5f) << "an empty cell keeps the renderer's value";
    // Time columns are in seconds and stored as whole milliseconds: 0.25 becomes 250.
    EXPECT_EQ(ls[0].ssaoPower.timeMs, 250);
    EXPECT_EQ(ls[0].sunEnable, 0);
    EXPECT_EQ(ls[0].tonemap, 2);
    EXPECT_FLOAT_EQ(ls[1].ssaoPower.value, 7.0f);
    EXPECT_EQ(ls[1].ssaoPower.timeMs, 0) << "0.4 ms truncates to 0";
    EXPECT_EQ(ls[1].sunEnable, 1) << "the renderer's value";
  }
}

// Here the columns are missing altogether, not just empty. The expected values are nonzero, so a
// field left at zero would fail.
TEST_F(LightsetTest, TheVeilAdaptSpeedAndLightEvOfARowWithoutThemKeepTheirDvars) {
  Dvar_RegisterBool("r_veil", true, 0);
  Dvar_RegisterFloat("r_tonemapAdaptSpeed", 0.02f, 0.0001f, 1.0f, 0);
  Dvar_RegisterFloat("r_tonemapLightEv", 12.81f, -10.16f, 28.81f, 0);
  const std::vector<Lightset> ls = parse(TestTable(Rows{{"name", "tonemap"}, {"dusk", "1"}}));
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(ls[0].veil, 1);
  EXPECT_FLOAT_EQ(ls[0].tonemapAdaptSpeed.value, 0.02f);
  EXPECT_FLOAT_EQ(ls[0].tonemapLightEv.value, 12.81f);
}

TEST_F(LightsetTest, EdgesOfTheTable) {
  EXPECT_TRUE(parse(TestTable(Rows{{"name", "veil"}})).empty()) << "a header alone";
  EXPECT_TRUE(parse(TestTable(Rows{})).empty());
  // The header scan stops at the first empty header.
  const std::vector<Lightset> cut = parse(TestTable(Rows{{"name", "", "tonemap"}, {"a", "", "3"}}));
  ASSERT_EQ(cut.size(), 1u);
  // The 3 stands behind the empty header and is never read, but the row itself still makes a
  // lightset.
  EXPECT_EQ(cut[0].tonemap, 0);
  // A long name is cut to 63 characters.
  const std::vector<Lightset> longName = parse(TestTable(Rows{{"name"}, {std::string(100, 'q')}}));
  EXPECT_EQ(std::string(longName[0].name).size(), 63u);
}

TEST_F(LightsetTest, AFullSharedTableLeavesNoRoomAndLookupsPreferTheFirst) {
  std::vector<std::vector<std::string>> shared{{"name"}};
  for (int32_t i = 0; i < 130; ++i) shared.push_back({"shared" + std::to_string(i)});
  // Both parses below share these records and this count, which the parse helper cannot do because
  // it starts afresh on each call.
  std::vector<Lightset> records(static_cast<size_t>(LIGHTSET_MAX));
  int32_t count = 0;
  const TestTable a(shared);
  CG_ParseLightsetTable(a.get(), LIGHTSET_MAX, records.data(), &count);
  EXPECT_EQ(count, LIGHTSET_MAX);
  const TestTable map(Rows{{"name"}, {"mine"}});
  // The count is already at capacity, so "mine" is not added and the last record stays the shared
  // one: of 130 rows, numbers 0 to 127 fitted.
  CG_ParseLightsetTable(map.get(), LIGHTSET_MAX, records.data(), &count);
  EXPECT_EQ(count, LIGHTSET_MAX);
  EXPECT_STREQ(records[127].name, "shared127");
}

}  // namespace
