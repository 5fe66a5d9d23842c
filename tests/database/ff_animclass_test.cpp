// Animation classes: the animclass pool holds no record, so a zone bringing
// one reads it through and then fails at the add step with the pool limit
// error. The record as read (its tables of script strings, its effects and
// its run-time values) is looked at before the failed zone is unloaded,
// and walked.
#include <cstring>

#include "ff_fx_sound_env.h"

namespace {

// Builds a zone that lists an effect and then an animation class, writes it, and looks at the
// class through a callback while the refused zone is still in memory. The constructor fills the
// records and the test expects the same strings, shared pointers and counts back, so a change to
// one needs the same change in the other. The callback ends with a walk from the class, and the
// outcome of the load is checked after it returns.
struct AnimClassZone {
  FFZone z{"animclass_zone"};

  AnimClassZone() {
    FxEffectDef* fx = FFTest_Effect(z, "fx/step", 0);
    // Listed before the class, which makes the class entry 1 of the asset list, where the test
    // looks for it.
    z.addAsset(ASSET_TYPE_FX, fx);
    AnimClass* a = FFTest_Named<AnimClass>(z, "ac_soldier");
    a->tag = z.scriptString("tag_a");
    a->states = z.make<AnimClassStates>();
    AnimClassStates* s = a->states;
    s->name = z.scriptString("states");
    s->stateCount = 2;
    s->states = z.make<AnimClassState>(2);
    AnimClassNameSet* set = z.make<AnimClassNameSet>();
    for (int i = 0; i < 10; ++i) set->names[i] = z.scriptString("n" + std::to_string(i));
    AnimClassState& s0 = s->states[0];
    s0.name = z.scriptString("idle");
    s0.secondName = z.scriptString("idle_b");
    s0.nameSet = set;
    s0.pairCount = 2;
    s0.pairs = z.make<AnimClassNamePair>(2);
    s0.pairs[0] = {z.scriptString("p0"), z.scriptString("q0")};
    // A pair with only its first name: the zero must come back as zero, not as some string.
    s0.pairs[1] = {z.scriptString("p1"), 0};
    s0.runtime = z.make<uint64_t>(2);
    s0.runtime[0] = 0x1122334455667788ull;  // never read: run-time memory is zero
    AnimClassState& s1 = s->states[1];
    s1.name = z.scriptString("walk");
    s1.nameSet = set;  // shared with the first state's
    s->nameSetCount = 1;
    s->nameSets = set;
    // The counts match the arrays made below: two entries in firstNames (shared by secondNames)
    // and thirdNames, one in fourthNames, effects and fifthNames.
    a->firstCount = 2;
    a->secondCount = 1;
    a->firstNames = z.make<ScrString>(2);
    a->firstNames[0] = z.scriptString("f0");
    a->firstNames[1] = z.scriptString("f1");
    a->secondNames = a->firstNames;  // shared
    a->thirdNames = z.make<ScrString>(2);
    a->thirdNames[1] = z.scriptString("t1");
    a->fourthNames = z.make<ScrString>(1);
    a->fourthNames[0] = z.scriptString("d0");
    a->effects = z.make<FxEffectDef*>(1);
    a->effects[0] = fx;
    a->fifthNames = z.make<ScrString>(1);
    a->fifthNames[0] = z.scriptString("e0");
    z.addAsset(ASSET_TYPE_ANIMCLASS, a);
  }
};

class FFAnimClass : public FFFxSoundTest {};

const char* text(ScrString s) { return s ? ScrString_GetText(s) : "<none>"; }

TEST_F(FFAnimClass, AClassIsReadThroughThenRefusedByItsEmptyPool) {
  AnimClassZone az;
  // A failed ASSERT leaves only the lambda, and a callback that never ran would check nothing. The
  // flag is set after the first ASSERTs and tested at the end, so neither case passes unnoticed.
  bool inspected = false;
  const FFLoad r = loadThenInspect(az.z.write(options(FFCompression::STORED)), "animclass_zone", [&](const XAssetList& list) {
    ASSERT_EQ(list.assetCount, 2);
    ASSERT_EQ(list.assets[1].type, ASSET_TYPE_ANIMCLASS);
    // Taken from the asset list: with no record in its pool, the class cannot be found by name as
    // the effect is further down.
    const AnimClass* a = static_cast<const AnimClass*>(list.assets[1].header.data);
    ASSERT_NE(a, nullptr);
    inspected = true;
    EXPECT_STREQ(FFTest_Get(a->name), "ac_soldier");
    EXPECT_STREQ(text(a->tag), "tag_a");
    EXPECT_EQ(FFTest_Get(a->scriptable), nullptr);
    const AnimClassStates* s = FFTest_Get(a->states);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(text(s->name), "states");
    ASSERT_EQ(s->stateCount, 2);
    const AnimClassState* states = FFTest_Get(s->states);
    EXPECT_STREQ(text(states[0].name), "idle");
    EXPECT_STREQ(text(states[0].secondName), "idle_b");
    const AnimClassNameSet* set = FFTest_Get(states[0].nameSet);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(text(set->names[i]), ("n" + std::to_string(i)).c_str());
    // Compares addresses, not texts: a second copy of the ten names would fail here.
    EXPECT_EQ(FFTest_Get(states[1].nameSet), set);
    EXPECT_EQ(FFTest_Get(s->nameSets), set);
    const AnimClassNamePair* pairs = FFTest_Get(states[0].pairs);
    EXPECT_STREQ(text(pairs[0].second), "q0");
    EXPECT_STREQ(text(pairs[1].first), "p1");
    EXPECT_EQ(pairs[1].second, 0u);
    // The run-time values take zeroed block 2 memory.
    const uint64_t* runtime = FFTest_Get(states[0].runtime);
    ASSERT_NE(runtime, nullptr);
    const XBlock& runtimeBlock = DB_GetZoneFileBlocks(DB_FindZoneRecord("animclass_zone"))[XFILE_BLOCK_RUNTIME];
    // 16 bytes are the first state's two uint64_t values.
    EXPECT_TRUE(FFTest_Within(runtime, runtimeBlock, 16));
    EXPECT_EQ(FFTest_Get(runtime[0]), 0u);
    EXPECT_EQ(FFTest_Get(states[1].runtime), nullptr);
    EXPECT_STREQ(text(a->firstNames[1]), "f1");
    EXPECT_EQ(FFTest_Get(a->secondNames), FFTest_Get(a->firstNames));
    EXPECT_STREQ(text(a->thirdNames[1]), "t1");
    EXPECT_STREQ(text(a->fourthNames[0]), "d0");
    EXPECT_STREQ(text(a->fifthNames[0]), "e0");
    const FxEffectDef* fx = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/step");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(FFTest_Get(a->effects[0]), fx);

    // The walk gives its strings the database's user and marks its effect.
    ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
    {
      DBExclusiveScope exclusive;
      DBWalkingScope walking;
      // FFTest_Marked tests this same bit below, so the two must agree.
      DB_SetMarkBit(XASSET_FLAG_PURGE_MARK);
      DB_SetAllowZonelessMark(true);
      // Called on the record itself, since FFTest_WalkFrom needs a pool entry to start from.
      EXPECT_TRUE(DB_GetRecordWalker(ASSET_TYPE_ANIMCLASS)(a));
    }
    EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, "fx/step"));
    // Samples strings held at different depths, from the class's own tag down to the last entry of
    // a name set, so a walk that skips a nested table shows.
    for (ScrString str : {a->tag, s->name, states[0].secondName, set->names[9], pairs[0].second, a->thirdNames[1],
                          a->fifthNames[0]})
      EXPECT_TRUE(ScrString_GetUserBits(str) & SCR_USER_DATABASE) << text(str);
  });
  EXPECT_TRUE(inspected);
  EXPECT_TRUE(r.failed && r.fatal);
  EXPECT_NE(r.error.find("Exceeded limit of 0 'animclass' assets."), std::string::npos) << r.error;
  EXPECT_EQ(DB_GetZoneCount(), 0);
}

}  // namespace
