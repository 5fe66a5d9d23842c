// Interface and text records and legacy menus: Lua files, menu files,
// leaderboard definitions and menus in writer-made zones loaded through
// the engine's loader, their members read back (an item's type choosing
// its data, the menu's handler sets in their stored order), the items'
// parent set by the add step, the walk marking what a menu names, and the
// text form through ffwrite.
#include <cstring>

#include "ff_records_c_env.h"
#include "ff_text_records.h"

namespace {

// Zones are built from C++ records or from text, written uncompressed, loaded, and checked on the
// records the pool returns. Besides member values, the tests check where data landed, as offsets
// into the loaded zone's large block, because alignment and order in that block are part of the
// format. Those offsets depend on the zone index kept here, which loadZone sets and which a test
// calling load directly must set before asking for an offset. The last test closes the circle by
// comparing the writer's output with a hand-made file byte for byte.
class FFUiRecords : public FFTest {
 protected:
  // The pointer must lie in the large block of the zone last stored in the fixture; for another
  // block or zone the difference means nothing.
  uint64_t offsetInLarge(const void* p) const {
    const XBlock& b = DB_GetZoneFileBlocks(zone)[XFILE_BLOCK_LARGE];
    return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - b.data);
  }
  // A failed load is reported with the engine's text and returned as false, so callers wrap this
  // in ASSERT_TRUE to stop before reading records that are not there.
  bool loadZone(FFZone& z) {
    const FFLoad r = load(z.write(options(FFCompression::STORED)), z.name());
    zone = r.zone;
    if (r.failed) ADD_FAILURE() << r.error;
    return !r.failed;
  }
  // Stays 0 until a load succeeds.
  uint16_t zone = 0;
};

// An empty chunk that is not null still rounds to 16.
TEST_F(FFUiRecords, LuaFilesKeepTheirChunkAlignedTo16) {
  FFZone z("lua_zone");
  for (int i = 0; i < 3; ++i) {
    LuaFile* f = z.make<LuaFile>();
    f->name = z.keep("ui/lui/file_" + std::to_string(i) + ".lua");
    // The lengths are 5, 0 and 7. Odd lengths and the names between the chunks push the stream off
    // a 16-byte boundary, so padding is really needed.
    f->chunkLength = i == 1 ? 0 : 5 + i;
    // Eight bytes hold the longest chunk, and the pointer is set even for length 0, which is the
    // empty but not null case.
    f->chunk = z.make<uint8_t>(8);
    // The start value shifts with the file's number, so a chunk attached to the wrong file would
    // show.
    for (int b = 0; b < f->chunkLength; ++b) f->chunk[b] = static_cast<uint8_t>(0x1B + b + i);
    z.addAsset(ASSET_TYPE_LUAFILE, f);
  }
  ASSERT_TRUE(loadZone(z));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const LuaFile* f = FFTest_Find<LuaFile>(ASSET_TYPE_LUAFILE, ("ui/lui/file_" + std::to_string(i) + ".lua").c_str());
    ASSERT_NE(f, nullptr);
    const uint8_t* chunk = FFTest_Get(f->chunk);
    // This also holds for the middle file: a chunk of length 0 must come back as a pointer, not as
    // null.
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(offsetInLarge(chunk) % 16, 0u);
    ASSERT_EQ(f->chunkLength, i == 1 ? 0 : 5 + i);
    for (int b = 0; b < f->chunkLength; ++b) EXPECT_EQ(chunk[b], 0x1B + b + i);
  }
}

TEST_F(FFUiRecords, LeaderboardsKeepTheirColumns) {
  FFZone z("lb_zone");
  LeaderboardDef* lb = z.make<LeaderboardDef>();
  lb->name = z.keep("LB_SP_TIMES");
  lb->columnCount = 2;
  lb->columns = z.make<LeaderboardColumn>(2);
  lb->columns[0].name = z.keep("time");
  lb->columns[0].statName = z.keep("best_time");
  lb->columns[1].name = z.keep("score");
  // Marker bytes in the padding members show that the loader carries these bytes through
  // unchanged. The second column's statName is left unset and must read back as null.
  lb->columns[1].pad_0x20[0] = 0x5C;
  std::memset(lb->pad_0x8, 0x11, sizeof(lb->pad_0x8));
  z.addAsset(ASSET_TYPE_LEADERBOARDDEF, lb);
  ASSERT_TRUE(loadZone(z));
  const LeaderboardDef* l = FFTest_Find<LeaderboardDef>(ASSET_TYPE_LEADERBOARDDEF, "LB_SP_TIMES");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->pad_0x8[3], 0x11);
  ASSERT_EQ(l->columnCount, 2);
  const LeaderboardColumn* c = FFTest_Get(l->columns);
  EXPECT_STREQ(FFTest_Get(c[0].name), "time");
  EXPECT_STREQ(FFTest_Get(c[0].statName), "best_time");
  EXPECT_STREQ(FFTest_Get(c[1].name), "score");
  EXPECT_EQ(FFTest_Get(c[1].statName), nullptr);
  EXPECT_EQ(c[1].pad_0x20[0], 0x5C);
}

TEST_F(FFUiRecords, MenusReadBackAsWrittenAndTheirItemsKnowTheirMenu) {
  FFZone z("menu_zone");
  MenuDef* m = makeMenu(z, "main_menu");
  MenuFile* file = z.make<MenuFile>();
  file->name = z.keep("ui/main.menu");
  file->menuCount = 2;
  file->menus = z.make<MenuDef*>(2);
  // The menus are not added to the zone themselves; they reach it through this list and must still
  // become assets that can be found by name.
  file->menus[0] = m;
  file->menus[1] = makeMenu(z, "options_menu");
  z.addAsset(ASSET_TYPE_MENUFILE, file);
  MenuFile* empty = z.make<MenuFile>();
  empty->name = z.keep("ui/empty.menu");
  // The list is given room while menuCount is left alone, so the pointer is not null although no
  // menu follows.
  empty->menus = z.make<MenuDef*>(1);
  z.addAsset(ASSET_TYPE_MENUFILE, empty);
  ASSERT_TRUE(loadZone(z));

  const MenuDef* l = FFTest_Find<MenuDef>(ASSET_TYPE_MENU, "main_menu");
  ASSERT_NE(l, nullptr);
  const MenuFile* lf = FFTest_Find<MenuFile>(ASSET_TYPE_MENUFILE, "ui/main.menu");
  ASSERT_NE(lf, nullptr);
  // The list's slot must hold the pool's own record, so that a menu reached through its file and
  // one found by name are the same.
  EXPECT_EQ(FFTest_Get(FFTest_Get(lf->menus)[0]), l);
  EXPECT_EQ(FFTest_Get(FFTest_Get(lf->menus)[1]), FFTest_Find<MenuDef>(ASSET_TYPE_MENU, "options_menu"));
  // A list of no menus still rounds to 8.
  const MenuFile* le = FFTest_Find<MenuFile>(ASSET_TYPE_MENUFILE, "ui/empty.menu");
  ASSERT_NE(le, nullptr);
  EXPECT_EQ(offsetInLarge(FFTest_Get(le->menus)) % 8, 0u);

  EXPECT_STREQ(FFTest_Get(l->window.group), "group_main");
  EXPECT_EQ(FFTest_Get(l->window.background), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "menu_background"));
  const MenuData* d = FFTest_Get(l->data);
  ASSERT_NE(d, nullptr);
  // The handler sets lie in their stored order, after the menu's lists.
  const MenuHandlerSetRef* order[] = {&d->onOpen, &d->onCloseRequest, &d->onClose, &d->onEsc, &d->onFocusDueToClose};
  const char* scripts[] = {"on_open", "on_close_request", "on_close", "on_esc", "on_focus"};
  // The lists come before the handler sets, so their offset is the first lower bound. Each set
  // must then lie strictly after the previous one, and its script text proves that it is the
  // expected set.
  uint64_t last = offsetInLarge(FFTest_Get(d->lists));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(scripts[i]);
    const MenuHandlerSet* set = FFTest_Get(order[i]->set);
    ASSERT_NE(set, nullptr);
    EXPECT_GT(offsetInLarge(set), last);
    last = offsetInLarge(set);
    EXPECT_STREQ(FFTest_Get(FFTest_Get(FFTest_Get(set->handlers)[0])->script), scripts[i]);
  }
  EXPECT_STREQ(FFTest_Get(FFTest_Get(FFTest_Get(FFTest_Get(d->keyHandlers)->handlers.set)->handlers)[0]->script),
               "on_key");
  EXPECT_STREQ(FFTest_Get(FFTest_Get(d->visibleExp.expression)->entries[0].operand.text), "visible");
  EXPECT_STREQ(FFTest_Get(d->allowedBinding), "+attack");
  EXPECT_STREQ(FFTest_Get(d->soundName), "menu_music");
  // An expression left unset stays null and must not shift the later ones, which slot 6 confirms.
  EXPECT_EQ(FFTest_Get(d->rectExps[0].expression), nullptr);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(d->rectExps[6].expression)->entries[0].operand.text), "rect_6");
  EXPECT_STREQ(FFTest_Get(FFTest_Get(d->lists)->strings.strings[0]), "list_string");

  ASSERT_EQ(l->itemCount, 9);
  ItemDef* const* items = FFTest_Get(l->items);
  const ItemDef* it[9];
  for (int i = 0; i < 9; ++i) it[i] = FFTest_Get(items[i]);
  // An item slot may be null and keeps its place in the list, so itemCount is 9 with eight real
  // items. The parent check below has to skip slot 7.
  EXPECT_EQ(it[7], nullptr);
  for (int i = 0; i < 9; ++i)
    if (i != 7) {
      EXPECT_EQ(FFTest_Get(it[i]->parent), l) << i;
    }
  // Checking the last byte, index 31 of 32, shows that the array arrived at full length; raw12 and
  // raw4 are checked in the same way below.
  EXPECT_EQ(FFTest_Get(it[0]->raw32)[31], 0x32);
  EXPECT_STREQ(FFTest_Get(it[0]->text), "ITEM_TEXT");
  EXPECT_STREQ(FFTest_Get(FFTest_Get(FFTest_Get(it[0]->handlers[8].set)->handlers)[0]->script), "item_handler_8");
  EXPECT_NE(FFTest_Get(it[0]->keyHandlers), nullptr);
  // A reference: the alias list follows in the stream.
  EXPECT_EQ(FFTest_Get(it[0]->focusSound), FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "menu_focus"));
  const MenuExpression* entryExp = FFTest_Get(FFTest_Get(it[0]->recordEntries)->expression);
  ASSERT_NE(entryExp, nullptr);
  EXPECT_STREQ(FFTest_Get(entryExp->entries[0].operand.text), "record_entry");
  EXPECT_STREQ(FFTest_Get(FFTest_Get(it[0]->exps[3].expression)->entries[0].operand.text), "item_exp_3");
  // The record entry and the material expression share one expression, which must still be one
  // object after the load.
  EXPECT_EQ(FFTest_Get(it[0]->materialExp.expression), entryExp);
  const ItemExtData* ext = FFTest_Get(it[1]->ext);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(FFTest_Get(ext->material), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "menu_item_mat"));
  EXPECT_STREQ(FFTest_Get(FFTest_Get(ext->expression.expression)->entries[0].operand.text), "ext_exp");
  EXPECT_STREQ(FFTest_Get(FFTest_Get(FFTest_Get(ext->handlers.set)->handlers)[0]->script), "ext_handler");
  EXPECT_STREQ(FFTest_Get(FFTest_Get(it[2]->stringLists)->names[0]), "name_0");
  EXPECT_STREQ(FFTest_Get(FFTest_Get(it[2]->stringLists)->values[31]), "value_31");
  EXPECT_STREQ(FFTest_Get(it[3]->typeText), "type_text");
  EXPECT_EQ(FFTest_Get(it[4]->raw12)[11], 0x12);
  EXPECT_EQ(FFTest_Get(it[5]->raw4)[3], 0x04);
  uint8_t stored[8];
  // This item's data pointer was filled with 0x5A bytes and must come back untouched, as the
  // loader follows nothing for its type. The pointer's own bytes are copied out, since what it
  // holds is not a usable address.
  std::memcpy(stored, &it[6]->raw32, 8);
  for (uint8_t b : stored) EXPECT_EQ(b, 0x5A);
  // The last item reads correctly only if the null slot and the unfollowed pointer before it left
  // the loader at the right place in the stream.
  EXPECT_STREQ(FFTest_Get(it[8]->window.name), "item_last");
}

TEST_F(FFUiRecords, TheWalkMarksWhatAMenuFileNames) {
  FFZone z("menu_zone");
  MenuFile* file = z.make<MenuFile>();
  file->name = z.keep("ui/main.menu");
  file->menuCount = 1;
  file->menus = z.make<MenuDef*>(1);
  file->menus[0] = makeMenu(z, "main_menu");
  z.addAsset(ASSET_TYPE_MENUFILE, file);
  ASSERT_TRUE(loadZone(z));
  // The walk starts at the menu file alone, so the marks below must have spread from there: to the
  // menu, then to its background, and on to the material and sound that its items name.
  ASSERT_TRUE(FFTest_WalkFrom(ASSET_TYPE_MENUFILE, "ui/main.menu"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_MENU, "main_menu"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_MATERIAL, "menu_background"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_MATERIAL, "menu_item_mat"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SOUND, "menu_focus"));
}

TEST_F(FFUiRecords, TheTextFormDescribesEachType) {
  FFZone z("ui_text_zone");
  FFTextRecords text(z, ".");
  // No length is given: the four numbers make chunkLength 4.
  text.addAsset("luafile", "ui/lui/text.lua", "{ chunk [ 27 76 117 97 ] }", 1);
  text.addAsset("leaderboarddef", "LB_TEXT", R"({ columns [ { name "col" statName "stat" } ] })", 2);
  text.addAsset("menu", "text_menu",
                R"({ data [ { soundName "music" } ] items [ { window { name "text_item" } type 13 typeText "t" } ] })", 3);
  // The menu has to be added before this line, because menu:text_menu refers to it.
  text.addAsset("menufile", "ui/text.menu", "{ menus [ menu:text_menu ] }", 4);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "ui_text_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const LuaFile* lua = FFTest_Find<LuaFile>(ASSET_TYPE_LUAFILE, "ui/lui/text.lua");
  ASSERT_NE(lua, nullptr);
  ASSERT_EQ(lua->chunkLength, 4);
  EXPECT_EQ(FFTest_Get(lua->chunk)[1], 76);
  const LeaderboardDef* lb = FFTest_Find<LeaderboardDef>(ASSET_TYPE_LEADERBOARDDEF, "LB_TEXT");
  ASSERT_NE(lb, nullptr);
  ASSERT_EQ(lb->columnCount, 1);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(lb->columns)->statName), "stat");
  const MenuDef* menu = FFTest_Find<MenuDef>(ASSET_TYPE_MENU, "text_menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(menu->data)->soundName), "music");
  ASSERT_EQ(menu->itemCount, 1);
  const ItemDef* item = FFTest_Get(FFTest_Get(menu->items)[0]);
  EXPECT_STREQ(FFTest_Get(item->typeText), "t");
  // The parent is not part of the description; it is filled in during the load, as for menus built
  // in C++.
  EXPECT_EQ(FFTest_Get(item->parent), menu);
  const MenuFile* mf = FFTest_Find<MenuFile>(ASSET_TYPE_MENUFILE, "ui/text.menu");
  ASSERT_NE(mf, nullptr);
  ASSERT_EQ(mf->menuCount, 1);
  EXPECT_EQ(FFTest_Get(FFTest_Get(mf->menus)[0]), menu);
}

// A hand-made fast file: the chunk aligned to 16 after the Lua file's
// name, the menu references aligned to 8 (the menu's with an alias slot
// after them), the menu's header in block 0 after the menu file's; the
// loader reads it and the writer writes the same bytes.
TEST_F(FFUiRecords, TheHandMadeFileLoadsAndTheWriterReproducesIt) {
  const std::vector<uint8_t> file = FFTest_ReadHexFile(FFTest_FixturePath("ui_records_stored.ffhex"));
  // The sum is 470 bytes, of which the first 44 are the file header. Checking it first tells a
  // badly expanded hex file from a loader error.
  ASSERT_EQ(file.size(), 44u + 72 + 40 + 8 + 32 + 24 + 9 + 24 + 15 + 200 + 2);
  const FFLoad r = load(file, "fixture_ui");
  ASSERT_FALSE(r.failed) << r.error;
  // This test calls load directly, so the index must be stored here before offsetInLarge is used.
  zone = r.zone;
  const LuaFile* lua = FFTest_Find<LuaFile>(ASSET_TYPE_LUAFILE, "a.lua");
  ASSERT_NE(lua, nullptr);
  EXPECT_EQ(offsetInLarge(FFTest_Get(lua->name)), 40u);
  // The name "a.lua" takes 6 bytes with its terminator, from 40 to 46, and rounding up to 16 gives
  // 48.
  EXPECT_EQ(offsetInLarge(FFTest_Get(lua->chunk)), 48u);
  EXPECT_EQ(FFTest_Get(lua->chunk)[2], 0x75);
  const MenuFile* mf = FFTest_Find<MenuFile>(ASSET_TYPE_MENUFILE, "m.menu");
  ASSERT_NE(mf, nullptr);
  // The 3-byte chunk ends at 51 and "m.menu" with its terminator at 58, which rounds up to 64 for
  // the 8-byte references.
  EXPECT_EQ(offsetInLarge(FFTest_Get(mf->menus)), 64u);
  const MenuDef* menu = FFTest_Find<MenuDef>(ASSET_TYPE_MENU, "m");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(FFTest_Get(FFTest_Get(mf->menus)[0]), menu);
  // The one reference fills 64 to 72 and its alias slot 72 to 80, so the menu's name starts at 80.
  EXPECT_EQ(offsetInLarge(FFTest_Get(menu->window.name)), 80u);

  FFZone z("fixture_ui");
  LuaFile* l = z.make<LuaFile>();
  l->name = z.keep("a.lua");
  l->chunkLength = 3;
  l->chunk = z.make<uint8_t>(3);
  l->chunk[0] = 0x1B;
  l->chunk[1] = 0x4C;
  l->chunk[2] = 0x75;
  // Assets have to be added in the order the hand-made file holds them, Lua file first, or the
  // bytes would differ.
  z.addAsset(ASSET_TYPE_LUAFILE, l);
  MenuFile* f = z.make<MenuFile>();
  f->name = z.keep("m.menu");
  f->menuCount = 1;
  f->menus = z.make<MenuDef*>(1);
  f->menus[0] = z.make<MenuDef>();
  f->menus[0]->window.name = z.keep("m");
  z.addAsset(ASSET_TYPE_MENUFILE, f);
  // Comparing whole files also covers the header and padding, so a change in the writer's
  // alignment or order fails here even if the loader could still read the result.
  EXPECT_EQ(z.write(options(FFCompression::STORED)), file);
}

}  // namespace
