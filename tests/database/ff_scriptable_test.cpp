// Scriptable definitions: writer-made zones loaded through the engine's
// loader, parts, states and events of every type read back (each event's
// union by its type, raw kinds consuming nothing), notetracks by kind, and
// the walk marking what a definition names.
#include <cstring>

#include "ff_sound_names.h"

namespace {

// Events of types 0 to 14, in order, with something in each union.
ScriptableEventDef* makeEvents(FFZone& z, uint8_t* count) {
  // Fifteen events, one for each type from 0 to 14, so an event's index is also its type. The
  // reading test relies on that when it checks e[5] as type 5, and it asserts the count of 15
  // before it indexes the array.
  constexpr int N = 15;
  *count = N;
  ScriptableEventDef* e = z.make<ScriptableEventDef>(N);
  for (int t = 0; t < N; ++t) e[t].type = static_cast<uint32_t>(t);
  e[0].model = z.makeModel("sc_debris", {"tag_origin"}, nullptr, {});
  FxEffectDef* smoke = z.make<FxEffectDef>();
  smoke->name = z.keep("fx_smoke");
  e[1].effect.effect = smoke;
  e[1].effect.tag = z.scriptString("tag_fx_1");
  // Type 2 gets a tag but no effect, so the effect pointer beside the tag stays null, and the
  // reading test expects that null back.
  e[2].effect.tag = z.scriptString("tag_fx_2");
  e[3].sound = z.makeSoundName("sc_break");
  e[4].text = z.keep("text_4");
  // The raw types differ in how many bytes are filled: 12, 8, 28, 6 and 32. A byte is its type's
  // base plus its index, so a shifted or cut copy shows up. Type 5 runs from 0x50 to 0x5B, and
  // type 14 from 0xE0 to exactly 0xFF, so no value wraps and the reader can compare with plain
  // integer sums.
  for (int b = 0; b < 12; ++b) e[5].raw[b] = static_cast<uint8_t>(0x50 + b);
  for (int b = 0; b < 8; ++b) e[6].raw[b] = static_cast<uint8_t>(0x60 + b);
  // The same model pointer as event 0, so the reader expects both events to give the one pool
  // model.
  e[7].model = e[0].model;
  e[8].textAt18.text = z.keep("text_8");
  for (int b = 0; b < 28; ++b) e[9].raw[b] = static_cast<uint8_t>(0x90 + b);
  e[10].text = z.keep("text_10");
  e[11].textAt18.text = z.keep("text_11");
  e[12].textAt18.text = z.keep("text_12");
  for (int b = 0; b < 6; ++b) e[13].raw[b] = static_cast<uint8_t>(0xD0 + b);
  for (int b = 0; b < 32; ++b) e[14].raw[b] = static_cast<uint8_t>(0xE0 + b);
  return e;
}

// Builds the definition both tests load. Part 0 has a state with an event of each type and a state
// with two events; part 1 has only a name, so its null states are covered too. The caller still
// has to add the result to the zone.
ScriptableDef* makeScriptable(FFZone& z) {
  ScriptableDef* d = z.make<ScriptableDef>();
  d->name = z.keep("sc_barrel");
  d->model = z.makeModel("sc_barrel_model", {"tag_origin"}, nullptr, {});
  d->text10 = z.keep("text_10_def");
  d->partCount = 2;
  d->parts = z.make<ScriptablePart>(2);
  d->parts[0].name = z.scriptString("part_body");
  d->parts[0].stateCount = 2;
  d->parts[0].states = z.make<ScriptableState>(2);
  d->parts[0].states[0].name = z.scriptString("state_intact");
  // makeEvents writes the count through the pointer and returns the array, so the two cannot drift
  // apart.
  d->parts[0].states[0].events = makeEvents(z, &d->parts[0].states[0].eventCount);
  d->parts[0].states[1].name = z.scriptString("state_broken");
  d->parts[0].states[1].tag = z.scriptString("tag_break");
  d->parts[0].states[1].eventCount = 2;
  ScriptableEventDef* broken = z.make<ScriptableEventDef>(2);
  // The order matters here: a raw event first, then one with a text. If the loader consumed stream
  // bytes for the raw event, the text would not land directly behind the array, which is what the
  // reading test measures.
  broken[0].type = 5;
  broken[0].raw[0] = 0x55;
  broken[1].type = 4;
  broken[1].text = z.keep("text_broken");
  d->parts[0].states[1].events = broken;
  d->parts[1].name = z.scriptString("part_lid");
  d->notetrackCount = 3;
  d->notetracks = z.make<ScriptableNotetrack>(3);
  d->notetracks[0].name = z.scriptString("nt_fx");
  d->notetracks[0].effect.tag = z.scriptString("tag_nt");
  d->notetracks[1].name = z.scriptString("nt_snd");
  d->notetracks[1].kind = 1;
  d->notetracks[1].sound = z.makeSoundName("sc_creak");
  d->notetracks[2].kind = 2;
  std::memset(&d->notetracks[2].sound, 0x7E, 8);  // no member of kind 2: copied as stored
  d->runtimeByteCount = 5;
  d->instanceByteCount = 7;
  return d;
}

class FFScriptable : public FFTest {};

TEST_F(FFScriptable, PartsStatesEventsAndNotetracksReadBack) {
  // The sound lists are linked before the load, because a sound member is resolved by name.
  // Without them the names would resolve to defaults, and sounds["sc_break"] would have no live
  // header to compare with.
  FFSoundNames sounds({"sc_break", "sc_creak"});
  FFZone z("scriptable_zone");
  z.addAsset(ASSET_TYPE_SCRIPTABLE, makeScriptable(z));
  const FFLoad r = load(z.write(options(FFCompression::BLOCKS_LZ4)), "scriptable_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const ScriptableDef* d = FFTest_Find<ScriptableDef>(ASSET_TYPE_SCRIPTABLE, "sc_barrel");
  ASSERT_NE(d, nullptr);
  // References are compared with what a lookup by name finds, which shows that the loaded member
  // points at the pool's header and not at a private copy.
  EXPECT_EQ(FFTest_Get(d->model), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "sc_barrel_model"));
  EXPECT_STREQ(FFTest_Get(d->text10), "text_10_def");
  EXPECT_EQ(FFTest_Get(d->text18), nullptr);
  EXPECT_EQ(d->runtimeByteCount, 5);
  EXPECT_EQ(d->instanceByteCount, 7);
  ASSERT_EQ(d->partCount, 2);
  EXPECT_STREQ(ScrString_GetText(d->parts[0].name), "part_body");
  EXPECT_STREQ(ScrString_GetText(d->parts[1].name), "part_lid");
  EXPECT_EQ(FFTest_Get(d->parts[1].states), nullptr);
  ASSERT_EQ(d->parts[0].stateCount, 2);
  const ScriptableState& intact = d->parts[0].states[0];
  EXPECT_STREQ(ScrString_GetText(intact.name), "state_intact");
  EXPECT_STREQ(ScrString_GetText(d->parts[0].states[1].tag), "tag_break");
  ASSERT_EQ(intact.eventCount, 15);
  const ScriptableEventDef* e = FFTest_Get(intact.events);
  const XModel* debris = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "sc_debris");
  ASSERT_NE(debris, nullptr);
  EXPECT_EQ(FFTest_Get(e[0].model), debris);
  EXPECT_EQ(FFTest_Get(e[1].effect.effect), FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx_smoke"));
  EXPECT_EQ(FFTest_Get(e[2].effect.effect), nullptr);
  EXPECT_STREQ(ScrString_GetText(e[1].effect.tag), "tag_fx_1");
  EXPECT_STREQ(ScrString_GetText(e[2].effect.tag), "tag_fx_2");
  EXPECT_EQ(FFTest_Get(e[3].sound), sounds["sc_break"]);
  EXPECT_STREQ(FFTest_Get(e[4].text), "text_4");
  for (int b = 0; b < 12; ++b) EXPECT_EQ(e[5].raw[b], 0x50 + b);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(e[6].raw[b], 0x60 + b);
  EXPECT_EQ(FFTest_Get(e[7].model), debris);
  EXPECT_STREQ(FFTest_Get(e[8].textAt18.text), "text_8");
  for (int b = 0; b < 28; ++b) EXPECT_EQ(e[9].raw[b], 0x90 + b);
  EXPECT_STREQ(FFTest_Get(e[10].text), "text_10");
  EXPECT_STREQ(FFTest_Get(e[11].textAt18.text), "text_11");
  EXPECT_STREQ(FFTest_Get(e[12].textAt18.text), "text_12");
  for (int b = 0; b < 6; ++b) EXPECT_EQ(e[13].raw[b], 0xD0 + b);
  for (int b = 0; b < 32; ++b) EXPECT_EQ(e[14].raw[b], 0xE0 + b);

  // A raw event reads nothing: the text of the one after it follows the
  // event array at once.
  const ScriptableState& brokenState = d->parts[0].states[1];
  ASSERT_EQ(brokenState.eventCount, 2);
  const ScriptableEventDef* b = FFTest_Get(brokenState.events);
  EXPECT_EQ(b[0].raw[0], 0x55);
  // The text is expected at exactly b + 2 * sizeof(ScriptableEventDef), the first byte after the
  // two events, with no padding between them.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(b[1].text)),
            reinterpret_cast<const uint8_t*>(b) + 2 * sizeof(ScriptableEventDef));
  EXPECT_STREQ(FFTest_Get(b[1].text), "text_broken");

  ASSERT_EQ(d->notetrackCount, 3);
  EXPECT_STREQ(ScrString_GetText(d->notetracks[0].name), "nt_fx");
  EXPECT_STREQ(ScrString_GetText(d->notetracks[0].effect.tag), "tag_nt");
  EXPECT_EQ(FFTest_Get(d->notetracks[1].sound), sounds["sc_creak"]);
  uint64_t stored;
  // The eight bytes are no real pointer, so they are copied into an integer and compared as a
  // number: eight times 0x7E.
  std::memcpy(&stored, &d->notetracks[2].sound, sizeof(stored));
  EXPECT_EQ(stored, 0x7E7E7E7E7E7E7E7Eull);
}

TEST_F(FFScriptable, TheWalkMarksWhatADefinitionNames) {
  FFSoundNames sounds({"sc_break", "sc_creak"});
  FFZone z("scriptable_zone");
  z.addAsset(ASSET_TYPE_SCRIPTABLE, makeScriptable(z));
  ASSERT_FALSE(load(z.write(options(FFCompression::STORED)), "scriptable_zone").failed);
  const ScriptableDef* d = FFTest_Find<ScriptableDef>(ASSET_TYPE_SCRIPTABLE, "sc_barrel");
  ASSERT_NE(d, nullptr);
  // One string from each depth: a part's name, a state's tag, an event's tag and a notetrack's
  // name. They are collected before the walk so their user bits can be checked after it.
  const ScrString strings[] = {d->parts[0].name, d->parts[0].states[1].tag, d->parts[0].states[0].events[2].effect.tag,
                               d->notetracks[1].name};
  // The database's hold on the strings is handed to the transfer user first. The SCR_USER_DATABASE
  // bit tested at the end must therefore come from the walk and not be left over from the load.
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  ASSERT_TRUE(FFTest_WalkFrom(ASSET_TYPE_SCRIPTABLE, "sc_barrel"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SCRIPTABLE, "sc_barrel"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_XMODEL, "sc_barrel_model"));
  // These marks need the walk to go down into the definition: sc_debris is named only by events 0
  // and 7, sc_break by event 3, fx_smoke by event 1 and sc_creak by the second notetrack.
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_XMODEL, "sc_debris"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SOUND, "sc_break"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SOUND, "sc_creak"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, "fx_smoke"));
  for (ScrString s : strings) EXPECT_TRUE(ScrString_GetUserBits(s) & SCR_USER_DATABASE) << ScrString_GetText(s);
}

}  // namespace
