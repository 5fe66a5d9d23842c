// The asset type table and the header pools: type numbers and facts as fast
// files and callers rely on them, where each header keeps its name, pool
// order and exhaustion, single-record pools, the reserved materials and the
// menu copy hook.
#include <set>

#include "database/db_test_env.h"

namespace {

// One expected row per asset type. A row's position in the table has to equal its type number,
// since the first test walks the rows by index and compares the two.
struct TypeFacts {
  XAssetType type;
  const char* name;
  uint32_t headerSize;
  uint32_t poolSize;
  const char* defaultName;  // null: none
  // Byte offset of the name pointer inside the header. It is -1 in the rows whose header size is
  // 0, as those types have no header that could hold a name.
  int32_t nameOffset;
};

// The fixed numbering; a mistake here corrupts every fast file read.
const TypeFacts kTypes[] = {
    {ASSET_TYPE_PHYSPRESET, "physpreset", 96, 128, "default", 0},
    {ASSET_TYPE_PHYS_COLLMAP, "phys_collmap", 88, 1024, "void", 0},
    {ASSET_TYPE_PHYSWATERPRESET, "physwaterpreset", 128, 16, "water_default", 0},
    {ASSET_TYPE_PHYS_WORLDMAP, "phys_worldmap", 56, 1, "", 0},
    {ASSET_TYPE_PHYSCONSTRAINT, "physconstraint", 40, 128, "ballandsocket", 0},
    {ASSET_TYPE_XANIM, "xanim", 216, 5000, "void", 0},
    {ASSET_TYPE_XMODELSURFS, "xmodelsurfs", 56, 5248, "fx100", 0},
    {ASSET_TYPE_XMODEL, "xmodel", 680, 2560, "void", 0},
    {ASSET_TYPE_MATERIAL, "material", 480, 9856, "$default", 0},
    {ASSET_TYPE_COMPUTESHADER, "computeshader", 32, 256, "nodefault", 0},
    {ASSET_TYPE_VERTEXSHADER, "vertexshader", 32, 49152, "transform_only.hlsl", 0},
    {ASSET_TYPE_HULLSHADER, "hullshader", 32, 12288, "nodefault", 0},
    {ASSET_TYPE_DOMAINSHADER, "domainshader", 32, 12288, "nodefault", 0},
    {ASSET_TYPE_PIXELSHADER, "pixelshader", 32, 72864, "default.hlsl", 0},
    {ASSET_TYPE_VERTEXDECL, "vertexdecl", 352, 512, "pp.7", 0},
    {ASSET_TYPE_TECHSET, "techset", 1456, 2304, "default", 0},
    {ASSET_TYPE_IMAGE, "image", 104, 10624, "$white", 96},
    {ASSET_TYPE_SOUND, "sound", 32, 16000, "null", 0},
    {ASSET_TYPE_SOUNDSUBMIX, "soundsubmix", 24, 256, "default", 0},
    {ASSET_TYPE_SNDCURVE, "sndcurve", 152, 64, "default", 8},
    {ASSET_TYPE_LPFCURVE, "lpfcurve", 152, 64, "$default", 8},
    {ASSET_TYPE_REVERBSENDCURVE, "reverbsendcurve", 152, 64, "$default", 8},
    {ASSET_TYPE_SNDCONTEXT, "sndcontext", 16, 64, "$default", 0},
    {ASSET_TYPE_LOADED_SOUND, "loaded_sound", 64, 7000, "code/default", 0},
    {ASSET_TYPE_COL_MAP_SP, "col_map_sp", 640, 1, "", 0},
    {ASSET_TYPE_COM_MAP, "com_map", 40, 1, "", 0},
    {ASSET_TYPE_GLASS_MAP, "glass_map", 16, 1, "", 0},
    {ASSET_TYPE_AIPATHS, "aipaths", 408, 1, "", 0},
    {ASSET_TYPE_VEHICLE_TRACK, "vehicle_track", 24, 1, "", 0},
    {ASSET_TYPE_MAP_ENTS, "map_ents", 288, 2, "", 0},
    {ASSET_TYPE_FX_MAP, "fx_map", 176, 1, "", 0},
    {ASSET_TYPE_GFX_MAP, "gfx_map", 2800, 1, "", 0},
    {ASSET_TYPE_LIGHTDEF, "lightdef", 48, 32, "light_dynamic", 0},
    {ASSET_TYPE_UI_MAP, "ui_map", 0, 0, nullptr, -1},
    {ASSET_TYPE_FONT, "font", 40, 24, "fonts/consolefont", 0},
    {ASSET_TYPE_MENUFILE, "menufile", 24, 128, "ui/default.menu", 0},
    {ASSET_TYPE_MENU, "menu", 200, 400, "default_menu", 8},
    {ASSET_TYPE_ANIMCLASS, "animclass", 88, 0, "default_anim", 0},
    {ASSET_TYPE_LOCALIZE, "localize", 16, 10700, "CGAME_UNKNOWN", 8},
    {ASSET_TYPE_ATTACHMENT, "attachment", 120, 128, "defaultattachment", 0},
    {ASSET_TYPE_WEAPON, "weapon", 3560, 360, "defaultweapon", 0},
    {ASSET_TYPE_SNDDRIVERGLOBALS, "snddriverglobals", 32, 1, "", 0},
    {ASSET_TYPE_FX, "fx", 64, 2048, "vfx/code/missing_fx_vizu", 0},
    {ASSET_TYPE_IMPACTFX, "impactfx", 16, 4, "default", 0},
    {ASSET_TYPE_SURFACEFX, "surfacefx", 16, 6, "default", 0},
    {ASSET_TYPE_AITYPE, "aitype", 0, 0, nullptr, -1},
    {ASSET_TYPE_MPTYPE, "mptype", 0, 0, nullptr, -1},
    {ASSET_TYPE_CHARACTER, "character", 0, 0, nullptr, -1},
    {ASSET_TYPE_XMODELALIAS, "xmodelalias", 0, 0, nullptr, -1},
    {ASSET_TYPE_RAWFILE, "rawfile", 24, 1024, "codescripts/$default", 0},
    {ASSET_TYPE_SCRIPTFILE, "scriptfile", 40, 768, "$default", 0},
    {ASSET_TYPE_STRINGTABLE, "stringtable", 24, 400, "mp/defaultStringTable.csv", 0},
    {ASSET_TYPE_LEADERBOARDDEF, "leaderboarddef", 40, 128, "DEFAULT_LB", 0},
    {ASSET_TYPE_STRUCTUREDDATADEF, "structureddatadef", 24, 24, "mp/defaultStructuredData.def", 0},
    {ASSET_TYPE_TRACER, "tracer", 128, 32, "defaulttracer", 0},
    {ASSET_TYPE_VEHICLE, "vehicle", 2256, 128, "defaultvehicle", 0},
    {ASSET_TYPE_ADDON_MAP_ENTS, "addon_map_ents", 136, 1, "", 0},
    {ASSET_TYPE_NETCONSTSTRINGS, "netconststrings", 32, 0, "void", 0},
    {ASSET_TYPE_REVERBPRESET, "reverbpreset", 72, 64, "default", 0},
    {ASSET_TYPE_LUAFILE, "luafile", 24, 384, "ui/lui/default.lua", 0},
    {ASSET_TYPE_SCRIPTABLE, "scriptable", 64, 128, "default", 0},
    {ASSET_TYPE_EQUIPSNDTABLE, "equipsndtable", 88, 1, "default", 0},
    {ASSET_TYPE_VECTORFIELD, "vectorfield", 48, 128, "vectorfields/test", 0},
    {ASSET_TYPE_DOPPLERPRESET, "dopplerpreset", 32, 64, "default", 0},
    {ASSET_TYPE_PARTICLESIMANIMATION, "particlesimanimation", 96, 32, "default", 0},
    {ASSET_TYPE_LASER, "laser", 152, 32, "defaultlaser", 0},
    {ASSET_TYPE_SKELETONSCRIPT, "skeletonscript", 64, 16, "defaultSkeletonScript", 0},
    {ASSET_TYPE_CLUT, "clut", 32, 32, "clut_identity", 24},
};
// A type added without a row stops the build here, which also keeps the loop over ASSET_TYPE_COUNT
// below inside the table. A row in the wrong place passes this check and is caught by the number
// comparison in the test.
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == ASSET_TYPE_COUNT);

using AssetTypes = DbTest;

// Compares each row with what the database answers through its separate queries, so a wrong entry
// shows up under the type's name in the trace.
TEST_F(AssetTypes, EveryTypeHasItsNumberNameSizesAndDefault) {
  for (uint32_t i = 0; i < ASSET_TYPE_COUNT; ++i) {
    const TypeFacts& f = kTypes[i];
    SCOPED_TRACE(f.name);
    // Asserted, not merely expected: once one number is off, the rows no longer line up with the
    // enum, and the first misplaced row is the one worth reporting.
    ASSERT_EQ(f.type, i);
    const XAssetTypeInfo& info = DB_GetAssetTypeInfo(f.type);
    EXPECT_STREQ(DB_GetXAssetTypeName(f.type), f.name);
    // The lookup by name answers a signed number because -1 stands for an unknown name, hence the
    // cast.
    EXPECT_EQ(DB_GetXAssetTypeByName(f.name), static_cast<int32_t>(f.type));
    EXPECT_EQ(DB_GetAssetTypeSize(f.type), f.headerSize);
    EXPECT_EQ(DB_GetAssetPoolSize(f.type), f.poolSize);
    EXPECT_EQ(info.nameOffset, f.nameOffset);
    // An empty default name and no default name are different answers. The row for phys_worldmap
    // holds "", while ui_map holds null and must give null back.
    if (f.defaultName)
      EXPECT_STREQ(DB_GetDefaultAssetName(f.type), f.defaultName);
    else
      EXPECT_EQ(DB_GetDefaultAssetName(f.type), nullptr);
  }
  // The count is one past the last valid number. Asking for its name has to give an empty string,
  // not null and not a read past the table.
  EXPECT_STREQ(DB_GetXAssetTypeName(ASSET_TYPE_COUNT), "");
  EXPECT_EQ(DB_GetXAssetTypeByName("no_such_type"), -1);
}

// Only the listed types carry hooks, and a hook present or absent changes
// what overrides and unloads do.
TEST_F(AssetTypes, HooksExistExactlyWhereTypesNeedThem) {
  // Types with a copy hook. The sets in this test are compared in both directions, so a hook added
  // to or taken from a type needs the matching set changed too.
  const std::set<uint32_t> copy = {ASSET_TYPE_XMODEL, ASSET_TYPE_MATERIAL, ASSET_TYPE_IMAGE,
                                   ASSET_TYPE_SOUND,  ASSET_TYPE_MENU,     ASSET_TYPE_WEAPON};
  const std::set<uint32_t> postLoad = {ASSET_TYPE_XMODEL, ASSET_TYPE_MATERIAL, ASSET_TYPE_IMAGE, ASSET_TYPE_FX};
  const std::set<uint32_t> release = {
      ASSET_TYPE_XMODELSURFS,  ASSET_TYPE_XMODEL,       ASSET_TYPE_MATERIAL,     ASSET_TYPE_COMPUTESHADER,
      ASSET_TYPE_VERTEXSHADER, ASSET_TYPE_HULLSHADER,   ASSET_TYPE_DOMAINSHADER, ASSET_TYPE_PIXELSHADER,
      ASSET_TYPE_VERTEXDECL,   ASSET_TYPE_IMAGE,        ASSET_TYPE_COL_MAP_SP,   ASSET_TYPE_COM_MAP,
      ASSET_TYPE_GFX_MAP,      ASSET_TYPE_LUAFILE,      ASSET_TYPE_XANIM};
  // Pool kind, not pool size. The rows for snddriverglobals, addon_map_ents and equipsndtable also
  // have a pool size of 1, yet they are absent here and must not report XASSET_POOL_SINGLE.
  const std::set<uint32_t> single = {ASSET_TYPE_PHYS_WORLDMAP, ASSET_TYPE_COL_MAP_SP, ASSET_TYPE_COM_MAP,
                                     ASSET_TYPE_GLASS_MAP,     ASSET_TYPE_AIPATHS,    ASSET_TYPE_VEHICLE_TRACK,
                                     ASSET_TYPE_FX_MAP,        ASSET_TYPE_GFX_MAP};
  // These are the same five types whose rows give a header size of 0.
  const std::set<uint32_t> unwalked = {ASSET_TYPE_UI_MAP, ASSET_TYPE_AITYPE, ASSET_TYPE_MPTYPE, ASSET_TYPE_CHARACTER,
                                       ASSET_TYPE_XMODELALIAS};
  for (uint32_t t = 0; t < ASSET_TYPE_COUNT; ++t) {
    const XAssetTypeInfo& info = DB_GetAssetTypeInfo(static_cast<XAssetType>(t));
    SCOPED_TRACE(info.name);
    // Comparing two truth values fails both for a listed type without the hook and for an unlisted
    // type with one. ASSET_TYPE_FONT, for example, is in none of the five sets, so all five left
    // sides must be false for it.
    EXPECT_EQ(info.copy != nullptr, copy.count(t) == 1);
    EXPECT_EQ(info.postLoad != nullptr, postLoad.count(t) == 1);
    EXPECT_EQ(info.release != nullptr, release.count(t) == 1);
    EXPECT_EQ(info.poolKind == XASSET_POOL_SINGLE, single.count(t) == 1);
    EXPECT_EQ(info.walkKind == XASSET_WALK_NONE, unwalked.count(t) == 1);
  }
  // The one type checked for the unmarked walk. It has a 32-byte header but a pool size of 0 and
  // no allocate function, so its headers cannot come from a pool.
  EXPECT_EQ(DB_GetAssetTypeInfo(ASSET_TYPE_NETCONSTSTRINGS).walkKind, XASSET_WALK_UNMARKED);
  EXPECT_EQ(DB_GetAssetTypeInfo(ASSET_TYPE_NETCONSTSTRINGS).allocate, nullptr);
}

// Works on raw bytes first, so that the name offset is tested without a pool or a zone, and then
// repeats the check through an entry of a loaded zone.
TEST_F(AssetTypes, HeaderNameIsThePointerAtTheTypesOffset) {
  const struct {
    XAssetType type;
    size_t offset;
  } cases[] = {{ASSET_TYPE_IMAGE, 96}, {ASSET_TYPE_CLUT, 24}, {ASSET_TYPE_MENU, 8},
               {ASSET_TYPE_LOCALIZE, 8}, {ASSET_TYPE_SNDCURVE, 8}, {ASSET_TYPE_XMODEL, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(DB_GetXAssetTypeName(c.type));
    // Large enough for the header of whichever type is tried, and zeroed anew for each case so
    // that no pointer is left over from the one before.
    alignas(16) uint8_t header[XASSET_MAX_HEADER_SIZE] = {};
    const char* decoy = "first word";
    const char* name = "the name";
    // The decoy goes in before the name. For a type with offset 96, 24 or 8 it stays in the first
    // word and exposes a getter that ignores the offset; for ASSET_TYPE_XMODEL, offset 0, the name
    // then overwrites it.
    std::memcpy(header, &decoy, sizeof(decoy));
    std::memcpy(header + c.offset, &name, sizeof(name));
    EXPECT_STREQ(DB_GetXAssetHeaderName(c.type, header), "the name");
    DB_SetXAssetHeaderName(c.type, header, "renamed");
    const char* stored;
    // Read back from the bytes and not through the getter, so a setter that writes to the wrong
    // place cannot be hidden by a getter making the same mistake.
    std::memcpy(&stored, header + c.offset, sizeof(stored));
    EXPECT_STREQ(stored, "renamed");
  }
  DbTestZone& zone = loadZone("z", DB_ZONE_LEVEL);
  XAssetEntry* image = zone.add(ASSET_TYPE_IMAGE, "textures/wall", 1);
  EXPECT_STREQ(DB_GetAssetEntryName(image), "textures/wall");
}

// Every pool hands out its records in ascending order and, when empty, stops
// with its own limit message, leaving the database's access free.
TEST_F(AssetTypes, EachPoolRunsOutWithItsLimitMessage) {
  // Empties one pool after another. A type with pool size 0, such as ui_map, must fail on the
  // first request, which leaves the list empty and gives a message with limit 0.
  for (uint32_t t = 0; t < ASSET_TYPE_COUNT; ++t) {
    const XAssetType type = static_cast<XAssetType>(t);
    const XAssetTypeInfo& info = DB_GetAssetTypeInfo(type);
    // A single-record pool hands out the same record again and again, so it has no limit of its
    // own to run into.
    if (info.poolKind == XASSET_POOL_SINGLE) continue;
    SCOPED_TRACE(info.name);
    // The reserved materials are already gone from the pool before the first request, so fewer can
    // be taken. The message checked below still quotes the full pool size.
    const uint32_t available = type == ASSET_TYPE_MATERIAL ? info.poolSize - DB_RESERVED_MATERIAL_COUNT : info.poolSize;
    std::vector<XAssetEntry*> taken;
    std::string text;
    const int32_t code = ExpectComError([&] {
      // The scope lives inside the lambda, so the error has to pass through it on the way out. The
      // check after the call shows that the access was given up by that unwinding.
      DBExclusiveScope exclusive;
      for (;;) {
        XAssetEntry* e = DB_AllocXAssetEntry(type, 0);
        // The first record has nothing to be compared with. From the second on, each header must
        // start exactly one header size after the last. A failed assertion returns from the lambda
        // and so also ends the endless loop.
        if (!taken.empty()) {
          ASSERT_EQ(static_cast<uint8_t*>(e->header.data),
                    static_cast<uint8_t*>(taken.back()->header.data) + info.headerSize);
        }
        taken.push_back(e);
      }
    }, &text);
    EXPECT_EQ(code, ERR_FATAL);
    EXPECT_EQ(taken.size(), available);
    // The literal is split after the escape because a hex escape takes in as many hex digits as
    // follow, and the E of "Exceeded" is one. For physpreset the text reads "Exceeded limit of 128
    // 'physpreset' assets.".
    EXPECT_EQ(text, "\x1f" "Exceeded limit of " + std::to_string(info.poolSize) + " '" + info.name + "' assets.\n");
    EXPECT_FALSE(DB_IsExclusiveHeld());
    {
      // The entries go back before the next type is tried. All types draw on one entry pool, which
      // would otherwise run dry first and produce a different message. The scope is opened anew
      // because the first one ended with the error.
      DBExclusiveScope exclusive;
      for (XAssetEntry* e : taken) DB_FreeXAssetEntry(e);
    }
  }
  // One less than the pool size is the full count of usable entries, the same number the next test
  // manages to allocate. Anything lower means that entries were lost on the way.
  EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 1);
}

TEST_F(AssetTypes, EntryPoolRunsOutWithItsLimitMessage) {
  std::string text;
  // Kept outside the lambda, since the error leaves the lambda and the count is needed afterwards.
  uint32_t allocated = 0;
  ExpectComError([&] {
    DBExclusiveScope exclusive;
    // Two large pools together hold more headers than there are entries.
    for (uint32_t i = 0; i < 70000; ++i, ++allocated) DB_AllocXAssetEntry(ASSET_TYPE_PIXELSHADER, 0);
    // The first loop stops at 70000, below the 72864 headers of the pixel shader pool, so that
    // pool's own limit is not met. The count rises in the loop step, after the call has returned,
    // so the failing request is not counted.
    for (;; ++allocated) DB_AllocXAssetEntry(ASSET_TYPE_VERTEXSHADER, 0);
  }, &text);
  EXPECT_EQ(allocated, XASSET_ENTRY_POOL_SIZE - 1);
  // The literal is split for the same reason as in the test above: C is a hex digit too.
  EXPECT_EQ(text, "\x1f" "Could not allocate asset - increase XASSET_ENTRY_POOL_SIZE");
  EXPECT_FALSE(DB_IsExclusiveHeld());
}

// These pools cannot run out. A second request while the record is still in use returns the same
// pointer, and freeing it does not change what the next request gets, so callers must not expect
// separate records.
TEST_F(AssetTypes, SingleRecordPoolsReturnTheirOneRecord) {
  for (XAssetType type : {ASSET_TYPE_PHYS_WORLDMAP, ASSET_TYPE_GFX_MAP, ASSET_TYPE_COL_MAP_SP}) {
    SCOPED_TRACE(DB_GetXAssetTypeName(type));
    void* first = DB_AllocAssetHeaderOfType(type);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DB_AllocAssetHeaderOfType(type), first);
    DB_FreeAssetHeaderOfType(type, first, 0);
    EXPECT_EQ(DB_AllocAssetHeaderOfType(type), first);
  }
}

// Material indices count from the start of the pool, with the reserved ones in front. Images and
// models have no such reserve.
TEST_F(AssetTypes, RendererMaterialsKeepTheFirstPoolPositions) {
  EXPECT_EQ(DB_GetAssetPoolFreeCount(ASSET_TYPE_MATERIAL), 9856u - DB_RESERVED_MATERIAL_COUNT);
  DbTestZone& zone = loadZone("z", DB_ZONE_LEVEL);
  XAssetEntry* material = zone.add(ASSET_TYPE_MATERIAL, "mc/wall", 1);
  // The first material of a zone follows directly after the reserved ones, and index and pointer
  // convert into each other.
  EXPECT_EQ(DB_GetMaterialIndex(material->header.material), DB_RESERVED_MATERIAL_COUNT);
  EXPECT_EQ(DB_GetMaterialAtIndex(DB_RESERVED_MATERIAL_COUNT), material->header.material);
  // Names are matched without regard to case: the material was added as "mc/wall".
  EXPECT_EQ(DB_GetMaterialIndexByName("MC/WALL"), DB_RESERVED_MATERIAL_COUNT);
  // A missing name answers 0, which is a reserved position and so cannot be confused with the
  // index of a zone's material.
  EXPECT_EQ(DB_GetMaterialIndexByName("mc/missing"), 0u);
  EXPECT_NE(DB_GetMaterialAtIndex(0), nullptr);
  // The pool has 9856 positions, so 9855 is the last valid index, and one past it gives null.
  EXPECT_EQ(DB_GetMaterialAtIndex(9856), nullptr);

  // With nothing reserved, the first image gets index 0 and the two models get 0 and 1 in the
  // order they were added.
  XAssetEntry* image = zone.add(ASSET_TYPE_IMAGE, "img", 1);
  EXPECT_EQ(DB_GetImageIndex(image->header.image), 0u);
  EXPECT_EQ(DB_GetImageAtIndex(0), image->header.image);
  XAssetEntry* model = zone.add(ASSET_TYPE_XMODEL, "m0", 1);
  XAssetEntry* model2 = zone.add(ASSET_TYPE_XMODEL, "m1", 1);
  EXPECT_EQ(DB_GetXModelIndex(model->header.model), 0u);
  EXPECT_EQ(DB_GetXModelIndex(model2->header.model), 1u);
}

// A menu reloaded over a live one keeps the live one's run-time values.
TEST_F(AssetTypes, MenuCopyHandsLiveValuesToTheIncomingMenu) {
  // A menu laid out by hand as raw bytes: the 200-byte header, its window, three items and the
  // list pointing at them. The header and the list hold pointers into the object itself, so a
  // copied or moved Menu would still point at the old one.
  struct Menu {
    alignas(8) uint8_t bytes[200] = {};
    alignas(8) uint8_t window[176] = {};
    alignas(8) uint8_t items[3][88] = {};
    void* itemPointers[3] = {};
    // Spreads recognisable numbers over the fields the copy deals with. A value of 500 goes into
    // the window and the header, and the items get 501, 502 and 503.
    Menu(int32_t itemCount, uint32_t value) {
      void* w = window;
      std::memcpy(bytes, &w, sizeof(w));
      std::memcpy(window + 168, &value, 4);
      std::memcpy(bytes + 88, &value, 4);
      std::memcpy(bytes + 184, &itemCount, 4);
      // Fills three items whatever the item count says. The live menu below claims two, so its
      // third item holds 503 as bait that the copy must not pick up.
      for (int i = 0; i < 3; ++i) {
        itemPointers[i] = items[i];
        const uint32_t v = value + 1 + i;
        std::memcpy(items[i] + 80, &v, 4);
      }
      void* list = itemPointers;
      std::memcpy(bytes + 192, &list, sizeof(list));
    }
    // Reads through memcpy, as the fields lie in plain byte arrays.
    uint32_t at(const uint8_t* base, size_t offset) const {
      uint32_t v;
      std::memcpy(&v, base + offset, 4);
      return v;
    }
  };
  // Modes 1 and 2 carry the live values over; 0, 3 and 4 must leave the incoming menu as it was.
  const struct {
    int32_t mode;
    bool copies;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Built anew for each mode, because a copying mode changes the incoming menu.
    Menu incoming(3, 100);
    Menu live(2, 500);
    // The result is 1 whether or not anything was copied, so it cannot tell a caller which of the
    // two happened.
    EXPECT_EQ(DB_MenuCopy(incoming.bytes, live.bytes, c.mode), 1);
    EXPECT_EQ(incoming.at(incoming.window, 168), c.copies ? 500u : 100u);
    EXPECT_EQ(incoming.at(incoming.bytes, 88), c.copies ? 500u : 100u);
    EXPECT_EQ(incoming.at(incoming.items[0], 80), c.copies ? 501u : 101u);
    EXPECT_EQ(incoming.at(incoming.items[1], 80), c.copies ? 502u : 102u);
    EXPECT_EQ(incoming.at(incoming.items[2], 80), 103u);  // beyond the live menu's items
  }
}

}  // namespace
