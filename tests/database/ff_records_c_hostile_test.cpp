// Hostile zones of the world map, interface and menu records: menu
// expressions nested past their limit (through operands, through lists,
// and both in turn, from a menu asset), counts the data cannot hold, a
// grid whose axis names no bound, and random flips. Each ends in the
// engine's error (or, for a flip the format does not notice, a zone whose
// assets can be walked) and nothing reads outside its memory (the
// sanitizer build runs these too).
#include <random>

#include "ff_records_c_env.h"

namespace {

const char* const DISC_ERROR = "Disc read error 'hostile'";

FFWriteOptions stored() {
  FFWriteOptions o;
  o.compression = FFCompression::STORED;
  return o;
}

template <typename T>
void patch(std::vector<uint8_t>& content, uint64_t at, T value) {
  ASSERT_LE(at + sizeof(T), content.size());
  std::memcpy(&content[at], &value, sizeof(T));
}

class FFRecordsCHostile : public FFTest {
 protected:
  void expectRefused(const std::vector<uint8_t>& file, const char* what) {
    const int32_t zones = DB_GetZoneCount();
    const FFLoad r = load(file, "hostile");
    EXPECT_TRUE(r.failed && r.fatal) << what;
    EXPECT_EQ(r.error, DISC_ERROR) << what;
    EXPECT_FALSE(DB_IsExclusiveHeld()) << what;
    EXPECT_EQ(DB_GetZoneCount(), zones) << what;
  }
  void expectLoads(const std::vector<uint8_t>& file, const char* what) {
    const FFLoad r = load(file, "hostile");
    EXPECT_FALSE(r.failed) << what << ": " << r.error;
    unloadAll();
  }
  static std::vector<uint8_t> pack(const std::vector<uint8_t>& content) {
    return FF_PackFastFile(content, "hostile", options(FFCompression::STORED));
  }
};

// How a nested expression reaches the next one.
enum class Nest { OPERANDS, LISTS, BOTH };

// A menu whose visibility expression holds `depth` expressions nested in
// each other.
std::vector<uint8_t> nestedMenu(int depth, Nest how) {
  FFZone z("hostile");
  MenuDef* m = z.make<MenuDef>();
  m->window.name = z.keep("deep_menu");
  m->data = z.make<MenuData>();
  MenuExpression* e = m->data->visibleExp.expression = z.make<MenuExpression>();
  for (int i = 1; i < depth; ++i) {
    MenuExpression* next = z.make<MenuExpression>();
    if (how == Nest::OPERANDS || (how == Nest::BOTH && i % 2)) {
      e->entryCount = 1;
      e->entries = z.make<MenuExpressionEntry>();
      e->entries->operand.type = 3;
      e->entries->operand.expression.expression = next;
    } else {
      e->lists = z.make<MenuTripleRecord>();
      e->lists->expressions.count = 1;
      e->lists->expressions.expressions = z.make<MenuExpressionPtr>();
      e->lists->expressions.expressions->expression = next;
    }
    e = next;
  }
  z.addAsset(ASSET_TYPE_MENU, m);
  return z.write(stored());
}

// The expressions' nesting limit bounds every path by which an expression
// can hold another: its operands, its lists, and the two mixed.
TEST_F(FFRecordsCHostile, MenuExpressionsNestAsDeepAsTheLimitAndNoDeeper) {
  constexpr int LIMIT = DBNestingGuard<MenuExpression, 256>::limit;
  for (Nest how : {Nest::OPERANDS, Nest::LISTS, Nest::BOTH}) {
    SCOPED_TRACE(static_cast<int>(how));
    expectLoads(nestedMenu(LIMIT, how), "at the limit");
    expectRefused(nestedMenu(LIMIT + 1, how), "past the limit");
    expectRefused(nestedMenu(4 * LIMIT, how), "far past the limit");
  }
}

// An expression naming itself (or an expression that holds it) by offset
// would make a ring; the expressions it names must be complete, so the
// ring is refused.
TEST_F(FFRecordsCHostile, AnExpressionNamingItsOwnAncestorIsRefused) {
  for (int depth : {1, 3}) {
    SCOPED_TRACE(depth);
    FFZone z("hostile");
    MenuDef* m = z.make<MenuDef>();
    m->window.name = z.keep("ring_menu");
    m->data = z.make<MenuData>();
    MenuExpression* top = m->data->visibleExp.expression = z.make<MenuExpression>();
    MenuExpression* e = top;
    for (int i = 0; i < depth; ++i) {
      e->entryCount = 1;
      e->entries = z.make<MenuExpressionEntry>();
      e->entries->operand.type = 3;
      e = e->entries->operand.expression.expression = i + 1 < depth ? z.make<MenuExpression>() : top;
    }
    z.addAsset(ASSET_TYPE_MENU, m);
    expectRefused(z.write(stored()), "ring");
  }
}

// Offsets of the map's members in the written content.
struct MapZone {
  std::vector<uint8_t> content;
  uint64_t header = 0;
};
MapZone writeMap(const MapShape& shape = {}) {
  FFZone z("hostile");
  z.addAsset(ASSET_TYPE_GFX_MAP, makeMap(z, shape));
  z.write(stored());
  return MapZone{z.writer().content(), z.writer().headerOffset(0)};
}

TEST_F(FFRecordsCHostile, MapCountsPastTheDataAreRefused) {
  expectLoads(pack(writeMap().content), "as written");
  struct Case {
    const char* what;
    uint64_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {"cell count", offsetof(GfxMap, tables) + offsetof(GfxMapTables, cellCount), 0x40000000},
      {"image entry count", offsetof(GfxMap, imageEntryCount), 0xFFFFFFFF},
      {"layer count below the first layer", offsetof(GfxMap, layerCount), 0},
      {"grid axis past the bounds", offsetof(GfxMap, grid) + offsetof(GfxMapGrid, axis), 3},
      {"grid upper bound below the lower", offsetof(GfxMap, grid) + offsetof(GfxMapGrid, upperY), 1},
      {"index count", offsetof(GfxMap, draw) + offsetof(GfxMapDraw, indexCount), 0x7FFFFFFF},
      {"vertex count", offsetof(GfxMap, draw) + offsetof(GfxMapDraw, vertexCount), 0x10000000},
      {"instance count", offsetof(GfxMap, models) + offsetof(GfxMapModels, instanceCount), 0x01000000},
      {"model grid", offsetof(GfxMap, models) + offsetof(GfxMapModels, gridWidth), 0xFFFFFFFF},
      {"occlusion bytes", offsetof(GfxMap, occlusionBytes), 0x7FFFFFF0},
  };
  for (const Case& c : cases) {
    MapZone m = writeMap();
    if (c.offset == offsetof(GfxMap, grid) + offsetof(GfxMapGrid, upperY)) {
      patch(m.content, m.header + c.offset, uint16_t{1});
    } else {
      patch(m.content, m.header + c.offset, c.value);
    }
    expectRefused(pack(m.content), c.what);
  }
}

// A cell whose list is longer than the data: the per-cell counts follow the
// map in the stream, found by their written values.
TEST_F(FFRecordsCHostile, APerCellCountPastTheDataIsRefused) {
  MapZone m = writeMap();
  const uint8_t counts[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  auto it = std::search(m.content.begin() + static_cast<long>(m.header + sizeof(GfxMap)), m.content.end(), counts,
                        counts + 8);
  ASSERT_NE(it, m.content.end());
  patch(m.content, static_cast<uint64_t>(it - m.content.begin()) + 4, uint32_t{0x00800000});
  expectRefused(pack(m.content), "per-cell count");
}

// A lighting view naming vertex data past the instances is no error: its
// view covers nothing.
TEST_F(FFRecordsCHostile, ALightingViewNamingNoVertexDataGetsNoBuffer) {
  FFZone z("hostile");
  GfxMap* map = makeMap(z);
  map->models.lightingViews[0].vertexDataIndex = 7;
  z.addAsset(ASSET_TYPE_GFX_MAP, map);
  CallLog_Clear();
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "hostile");
  ASSERT_FALSE(r.failed) << r.error;
  const std::vector<std::string> views = FFTest_HooksOf({"R_CreateBufferView lightingValuesView"});
  EXPECT_EQ(views, (std::vector<std::string>{"R_CreateBufferView lightingValuesView 0",
                                             "R_CreateBufferView lightingValuesView 0"}));
}

TEST_F(FFRecordsCHostile, MenuCountsPastTheDataAreRefused) {
  FFZone z("hostile");
  MenuDef* menu = makeMenu(z, "menu");
  z.addAsset(ASSET_TYPE_MENU, menu);
  z.write(stored());
  const std::vector<uint8_t> content = z.writer().content();
  expectLoads(pack(content), "as written");
  for (const int32_t count : {-1, 0x10000000}) {
    std::vector<uint8_t> c = content;
    patch(c, z.writer().headerOffset(0) + offsetof(MenuDef, itemCount), count);
    expectRefused(pack(c), "item count");
  }
}

// Random flips over a zone of every family here.
std::vector<uint8_t> everyFamily(FFCompression c) {
  FFZone z("hostile");
  z.addAsset(ASSET_TYPE_GFX_MAP, makeMap(z));
  MenuFile* file = z.make<MenuFile>();
  file->name = z.keep("ui/hostile.menu");
  file->menuCount = 1;
  file->menus = z.make<MenuDef*>(1);
  file->menus[0] = makeMenu(z, "hostile_menu");
  z.addAsset(ASSET_TYPE_MENUFILE, file);
  LuaFile* lua = z.make<LuaFile>();
  lua->name = z.keep("ui/lui/hostile.lua");
  lua->chunkLength = 6;
  lua->chunk = counting<uint8_t>(z, 6, 1);
  z.addAsset(ASSET_TYPE_LUAFILE, lua);
  LeaderboardDef* lb = z.make<LeaderboardDef>();
  lb->name = z.keep("LB_HOSTILE");
  lb->columnCount = 1;
  lb->columns = z.make<LeaderboardColumn>();
  lb->columns->name = z.keep("col");
  z.addAsset(ASSET_TYPE_LEADERBOARDDEF, lb);
  z.addRawFile("maps/last.cfg", "last\n");
  FFWriteOptions o;
  o.compression = c;
  o.blockSize = 4096;
  return z.write(o);
}

TEST_F(FFRecordsCHostile, RandomFlipsEndInTheEngineErrorOrAUsableZone) {
  const int32_t zones = DB_GetZoneCount();
  std::mt19937 rng(1811);
  int failures = 0, loads = 0;
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    DB_InitBlockInflate();
    const std::vector<uint8_t> file = everyFamily(c);
    expectLoads(file, "as written");
    loadRandomFlips(file, rng, zones, 150, &failures, &loads);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(loads, 0);
}

}  // namespace
