// The collision map's and the menus' records that no asset type of this
// build holds yet, through their own loaders over streams the writer's
// emitters made: scriptable instances sized by their definition with their
// run-time arrays in block 2, collision-map entries, one-byte blobs, menu
// handler trees and chains in depth-first order, and the expressions they
// hold.
#include "ff_subrecord_stream.h"

namespace {

// ======== scriptable instances ========

class FFSubrecords : public FFSubrecordStream {};

ScriptableMapData* makeMapData(FFZone& z) {
  ScriptableDef* def = z.make<ScriptableDef>();
  def->name = z.keep("sc_crate");
  def->partCount = 3;
  def->runtimeByteCount = 5;
  def->instanceByteCount = 4;
  ScriptableMapData* data = z.make<ScriptableMapData>();
  data->instanceCount = 2;
  data->instances = z.make<ScriptableInstance>(2);
  for (int i = 0; i < 2; ++i) {
    ScriptableInstance& in = data->instances[i];
    in.def = def;
    in.instanceBytes = z.make<uint8_t>(4);
    for (int b = 0; b < 4; ++b) in.instanceBytes[b] = static_cast<uint8_t>(0x10 * (i + 1) + b);
    in.entryCount = static_cast<uint8_t>(i + 1);  // the instance's own count
    in.entries = z.make<uint32_t>(17 * in.entryCount);
    in.entries[17 * in.entryCount - 1] = 0xE0u + static_cast<uint32_t>(i);
    in.name = z.scriptString("crate_" + std::to_string(i));
    // Run-time arrays: listed, but no bytes of them are written.
    in.partStates = z.make<uint32_t>(3);
    in.runtimeBytes = z.make<uint8_t>(5);
  }
  data->instances[0].model = z.makeModel("crate_model", {"tag_origin"}, nullptr, {});
  data->entryCount = 2;
  data->entries = z.make<ScriptableMapEntry>(2);
  data->entries[0].name = z.keep("entry_a");
  data->entries[1].name = z.keep("entry_b");
  return data;
}

TEST_F(FFSubrecords, ScriptableInstancesTakeTheirCountsFromTheirDefinition) {
  write(makeMapData(z), Save_ScriptableMapData);
  // Two instances of 3 part words and 5 run-time bytes in block 2, the
  // second 4-aligned.
  EXPECT_EQ(sizes[XFILE_BLOCK_RUNTIME], 12u + 5 + 3 + 12 + 5);
  const ScriptableMapData* d = load(Load_ScriptableMapData);
  ASSERT_NE(d, nullptr) << error;
  const ScriptableDef* def = FFTest_Find<ScriptableDef>(ASSET_TYPE_SCRIPTABLE, "sc_crate");
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(d->instanceCount, 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ScriptableInstance& in = d->instances[i];
    EXPECT_EQ(FFTest_Get(in.def), def);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(in.instanceBytes[b], 0x10 * (i + 1) + b);
    ASSERT_EQ(in.entryCount, i + 1);
    EXPECT_EQ(in.entries[17 * in.entryCount - 1], 0xE0u + static_cast<uint32_t>(i));
    EXPECT_STREQ(ScrString_GetText(in.name), ("crate_" + std::to_string(i)).c_str());
    // Zeros from block 2, whatever the writer's records held.
    const uint32_t* parts = FFTest_Get(in.partStates);
    ASSERT_NE(parts, nullptr);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(parts[p], 0u);
    ASSERT_NE(FFTest_Get(in.runtimeBytes), nullptr);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(in.runtimeBytes[b], 0);
  }
  EXPECT_EQ(FFTest_Get(d->instances[0].model), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "crate_model"));
  EXPECT_EQ(FFTest_Get(d->instances[1].model), nullptr);
  EXPECT_STREQ(FFTest_Get(d->entries[1].name), "entry_b");
}

// ======== collision-map entries and byte blobs ========

TEST_F(FFSubrecords, CollisionMapEntriesAndByteBlobsReadBack) {
  struct Holder {
    ColMapModelEntry entries[2];
    ColMapRecordRef refs[1];
    ByteBlobPtr blobs[3];
  };
  static_assert(sizeof(Holder) == 2 * 136 + 16 + 24);
  Holder* h = z.make<Holder>();
  h->entries[0].model = z.makeModel("colmap_model", {"tag_origin"}, nullptr, {});
  PhysPreset* preset = z.make<PhysPreset>();
  preset->name = z.keep("colmap_preset");
  h->entries[0].physPreset = preset;
  h->entries[1].physPreset = preset;
  FxEffectDef* fx = z.make<FxEffectDef>();
  fx->name = z.keep("colmap_fx");
  h->entries[0].effect = fx;
  h->entries[1].sound = z.makeSoundName("colmap_snd");
  h->entries[0].data48 = z.make<uint8_t>(44);
  h->entries[0].data48[43] = 0x48;
  h->entries[1].data48 = h->entries[0].data48;  // shared
  h->entries[1].data50 = z.make<uint8_t>(28);
  h->entries[1].data50[0] = 0x50;
  h->refs[0].data = z.make<uint8_t>(28);
  h->refs[0].data[27] = 0x27;
  h->blobs[0].blob = z.make<uint8_t>();
  h->blobs[0].blob[0] = 0xB0;
  h->blobs[2].blob = z.make<uint8_t>();
  h->blobs[2].blob[0] = 0xB2;
  write(h, +[](FFWriter& w, const Holder* r, uint64_t at, bool) {
    for (int i = 0; i < 2; ++i) Save_ColMapModelEntry(w, &r->entries[i], at + i * sizeof(ColMapModelEntry), false);
    Save_ColMapRecordRef(w, &r->refs[0], at + offsetof(Holder, refs), false);
    for (int i = 0; i < 3; ++i) Save_ByteBlobPtr(w, &r->blobs[i], at + offsetof(Holder, blobs) + 8 * i, false);
  });
  const Holder* l = load(+[](Holder* r, bool atStreamStart) {
    Load_Stream(atStreamStart, r, sizeof(Holder));
    Load_ColMapModelEntryArray(r->entries, false, 2);
    Load_ColMapRecordRefArray(r->refs, false, 1);
    Load_ByteBlobPtrArray(r->blobs, false, 3);
  });
  ASSERT_NE(l, nullptr) << error;
  EXPECT_EQ(FFTest_Get(l->entries[0].model), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "colmap_model"));
  const PhysPreset* p = FFTest_Find<PhysPreset>(ASSET_TYPE_PHYSPRESET, "colmap_preset");
  EXPECT_EQ(FFTest_Get(l->entries[0].physPreset), p);
  EXPECT_EQ(FFTest_Get(l->entries[1].physPreset), p);
  EXPECT_EQ(FFTest_Get(l->entries[0].effect), FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "colmap_fx"));
  // A reference, not a name: the list follows in the stream.
  EXPECT_EQ(FFTest_Get(l->entries[1].sound), FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "colmap_snd"));
  EXPECT_EQ(l->entries[0].data48[43], 0x48);
  EXPECT_EQ(FFTest_Get(l->entries[1].data48), FFTest_Get(l->entries[0].data48));
  EXPECT_EQ(l->entries[1].data50[0], 0x50);
  EXPECT_EQ(FFTest_Get(l->entries[0].data50), nullptr);
  EXPECT_EQ(l->refs[0].data[27], 0x27);
  // Each blob is one byte where it stands, without alignment.
  const uint8_t* b0 = FFTest_Get(l->blobs[0].blob);
  ASSERT_NE(b0, nullptr);
  EXPECT_EQ(*b0, 0xB0);
  EXPECT_EQ(FFTest_Get(l->blobs[1].blob), nullptr);
  EXPECT_EQ(FFTest_Get(l->blobs[2].blob), b0 + 1);
  EXPECT_EQ(*FFTest_Get(l->blobs[2].blob), 0xB2);
}

// ======== menu handlers and expressions ========

MenuHandlerSetRef scriptSet(FFZone& z, const std::string& script) {
  MenuHandlerSetRef ref{};
  ref.set = z.make<MenuHandlerSet>();
  ref.set->handlerCount = 1;
  ref.set->handlers = z.make<MenuHandler*>(1);
  ref.set->handlers[0] = z.make<MenuHandler>();
  ref.set->handlers[0]->type = 0;
  ref.set->handlers[0]->script = z.keep(script);
  return ref;
}

// A chain of three records is stored depth first: each record, then its
// handler set, then the next record.
TEST_F(FFSubrecords, AHandlerChainIsStoredDepthFirst) {
  MenuHandlerChain* chain = z.make<MenuHandlerChain>();
  MenuHandlerChain* c = chain;
  for (int i = 0; i < 3; ++i) {
    c->handlers = scriptSet(z, "script_" + std::to_string(i));
    if (i < 2) c = c->next = z.make<MenuHandlerChain>();
  }
  write(chain, Save_MenuHandlerChain);
  const MenuHandlerChain* l = load(Load_MenuHandlerChain);
  ASSERT_NE(l, nullptr) << error;
  uint64_t last = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(l, nullptr);
    const MenuHandlerSet* set = FFTest_Get(l->handlers.set);
    ASSERT_NE(set, nullptr);
    if (i) {
      EXPECT_GT(offsetOf(l), last);
    }
    EXPECT_GT(offsetOf(set), offsetOf(l));
    last = offsetOf(set);
    ASSERT_EQ(set->handlerCount, 1);
    EXPECT_STREQ(FFTest_Get(FFTest_Get(set->handlers[0])->script), ("script_" + std::to_string(i)).c_str());
    l = FFTest_Get(l->next);
  }
  EXPECT_EQ(l, nullptr);
}

// An expression of a text operand, a nested expression and a raw operand,
// with lists of expressions, texts and strings.
MenuExpression* makeExpression(FFZone& z, const std::string& text) {
  MenuExpression* e = z.make<MenuExpression>();
  e->entryCount = 3;
  e->entries = z.make<MenuExpressionEntry>(3);
  e->entries[0].operand.type = 2;
  e->entries[0].operand.text = z.keep(text);
  MenuExpression* inner = z.make<MenuExpression>();
  inner->entryCount = 1;
  inner->entries = z.make<MenuExpressionEntry>(1);
  inner->entries[0].operand.type = 2;
  inner->entries[0].operand.text = z.keep(text + "_inner");
  e->entries[1].operand.type = 3;
  e->entries[1].operand.expression.expression = inner;
  e->entries[2].operand.type = 7;
  e->entries[2].operand.raw[0] = 0x77;
  return e;
}

TEST_F(FFSubrecords, HandlersOfEveryTypeAndTheirExpressionsReadBack) {
  MenuHandlerSet* set = z.make<MenuHandlerSet>();
  set->handlerCount = 6;
  set->handlers = z.make<MenuHandler*>(6);
  MenuHandler* h = z.make<MenuHandler>(5);
  for (int i = 0; i < 5; ++i) set->handlers[i] = &h[i];
  h[0].type = 0;
  h[0].script = z.keep("open menu");
  h[1].type = 1;
  h[1].nested = z.make<MenuNestedHandler>();
  h[1].nested->condition.expression = makeExpression(z, "cond");
  h[1].nested->handlers = scriptSet(z, "inside if");
  h[2].type = 2;
  h[2].handlers = scriptSet(z, "inside set");
  h[3].type = 5;
  h[3].value = z.make<MenuNamedExpression>();
  h[3].value->name = z.keep("rect_x");
  h[3].value->expression.expression = h[1].nested->condition.expression;  // shared
  h[4].type = 9;  // holds nothing
  std::memset(h[4].pad_0x9, 0x99, sizeof(h[4].pad_0x9));
  MenuTripleRecord* lists = z.make<MenuTripleRecord>();
  lists->expressions.count = 2;
  lists->expressions.expressions = z.make<MenuExpressionPtr>(2);
  lists->expressions.expressions[0].expression = makeExpression(z, "list_0");
  lists->expressions.expressions[1].expression = lists->expressions.expressions[0].expression;
  lists->texts.count = 2;
  lists->texts.entries = z.make<MenuTextEntry*>(2);
  lists->texts.entries[1] = z.make<MenuTextEntry>();
  lists->texts.entries[1]->text = z.keep("entry_text");
  lists->strings.count = 2;
  lists->strings.strings = z.make<const char*>(2);
  lists->strings.strings[0] = z.keep("string_a");
  h[3].value->expression.expression->lists = lists;
  set->handlers[5] = nullptr;

  write(set, Save_MenuHandlerSet);
  const MenuHandlerSet* l = load(Load_MenuHandlerSet);
  ASSERT_NE(l, nullptr) << error;
  ASSERT_EQ(l->handlerCount, 6);
  const MenuHandler* lh[6];
  for (int i = 0; i < 6; ++i) lh[i] = FFTest_Get(l->handlers[i]);
  EXPECT_EQ(lh[5], nullptr);
  EXPECT_STREQ(FFTest_Get(lh[0]->script), "open menu");
  const MenuNestedHandler* nested = FFTest_Get(lh[1]->nested);
  ASSERT_NE(nested, nullptr);
  const MenuExpression* cond = FFTest_Get(nested->condition.expression);
  ASSERT_NE(cond, nullptr);
  // The condition comes before its handlers.
  EXPECT_LT(offsetOf(cond), offsetOf(FFTest_Get(nested->handlers.set)));
  ASSERT_EQ(cond->entryCount, 3);
  EXPECT_STREQ(FFTest_Get(cond->entries[0].operand.text), "cond");
  const MenuExpression* inner = FFTest_Get(cond->entries[1].operand.expression.expression);
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(FFTest_Get(inner->entries[0].operand.text), "cond_inner");
  EXPECT_EQ(cond->entries[2].operand.raw[0], 0x77);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(FFTest_Get(nested->handlers.set)->handlers[0])->script), "inside if");
  EXPECT_STREQ(FFTest_Get(FFTest_Get(FFTest_Get(lh[2]->handlers.set)->handlers[0])->script), "inside set");
  const MenuNamedExpression* named = FFTest_Get(lh[3]->value);
  ASSERT_NE(named, nullptr);
  EXPECT_STREQ(FFTest_Get(named->name), "rect_x");
  EXPECT_EQ(FFTest_Get(named->expression.expression), cond);
  const MenuTripleRecord* ll = FFTest_Get(cond->lists);
  ASSERT_NE(ll, nullptr);
  ASSERT_EQ(ll->expressions.count, 2);
  const MenuExpression* first = FFTest_Get(ll->expressions.expressions[0].expression);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(FFTest_Get(first->entries[0].operand.text), "list_0");
  EXPECT_EQ(FFTest_Get(ll->expressions.expressions[1].expression), first);
  EXPECT_EQ(FFTest_Get(ll->texts.entries[0]), nullptr);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(ll->texts.entries[1])->text), "entry_text");
  EXPECT_STREQ(FFTest_Get(ll->strings.strings[0]), "string_a");
  EXPECT_EQ(FFTest_Get(ll->strings.strings[1]), nullptr);
  // A handler of type 7 or more holds nothing beyond its 16 bytes.
  EXPECT_EQ(lh[4]->type, 9);
  EXPECT_EQ(lh[4]->pad_0x9[0], 0x99);
}

// Item expressions name their expression; a second one may name the
// first's by offset.
TEST_F(FFSubrecords, ItemExpressionsMayShareTheirExpression) {
  MenuRecordEntry* entries = z.make<MenuRecordEntry>(2);
  entries[0].pad_0x0[0] = 3;
  entries[0].expression = makeExpression(z, "item_x");
  entries[1].expression = entries[0].expression;
  write(
      entries,
      +[](FFWriter& w, const MenuRecordEntry* r, uint64_t at, bool) {
        for (int i = 0; i < 2; ++i) Save_MenuRecordEntry(w, &r[i], at + i * sizeof(MenuRecordEntry), false);
      },
      2);
  const MenuRecordEntry* l = load(+[](MenuRecordEntry* r, bool atStreamStart) { Load_MenuRecordEntryArray(r, atStreamStart, 2); });
  ASSERT_NE(l, nullptr) << error;
  EXPECT_EQ(l[0].pad_0x0[0], 3);
  const MenuExpression* e = FFTest_Get(l[0].expression);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(FFTest_Get(e->entries[0].operand.text), "item_x");
  EXPECT_EQ(FFTest_Get(l[1].expression), e);
}

}  // namespace
