// Loading a level's world map and its menus through the generated loaders:
// one map of 4096 cells (each with its list of records and its portals),
// 8192 static model instances of which every other one has its own vertex
// data (64 vertices), 8192 lighting views over that data, draw geometry of
// 65536 vertices and 196608 indices, 4 MB of occlusion data and the
// run-time arrays in block 2; and 400 menus of 16 items each, every item
// with handlers and two expressions. Reports the zone's uncompressed bytes
// per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_zone.h"
#include "ff_zone.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "ff_bench_zone.h"

namespace {

constexpr uint32_t CELLS = 4096;
constexpr uint32_t INSTANCES = 8192;
constexpr int MENUS = 400;
constexpr int ITEMS = 16;

void startEngine() {
  // The engine is set up on the first call and left running for both modes.
  static bool started = [] {
    Sys_SetUnattended();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_ResetErrorState();
    ScrString_Init();
    PMem_Init();
    ScratchStack_Init();
    DB_InitPools();
    DB_InitZones();
    return true;
  }();
  (void)started;
}

// Builds the whole map in the builder's memory. Each count is set beside the array it describes,
// and the two must agree.
GfxMap* makeMap(FFZone& z) {
  GfxMap* m = z.make<GfxMap>();
  m->name = z.keep("maps/bench.d3dbsp");
  m->tables.cellCount = CELLS;
  m->tables.runtime = z.make<uint32_t>();
  m->cellCounts = z.make<uint32_t>(CELLS);
  m->cellLists = z.make<GfxMapCellList>(CELLS);
  m->cells = z.make<GfxMapCell>(CELLS);
  // One array of eight values serves all 4,096 × 4 = 16,384 records, so the zone refers back to it
  // instead of repeating it.
  uint16_t* values = z.make<uint16_t>(8);
  for (uint32_t c = 0; c < CELLS; ++c) {
    m->cellCounts[c] = 4;
    GfxMapCellRecord* r = m->cellLists[c].records = z.make<GfxMapCellRecord>(4);
    for (int k = 0; k < 4; ++k) {
      r[k].valueCount = 8;
      r[k].values = values;  // shared after the first
    }
    m->cells[c].portalCount = 2;
    m->cells[c].portals = z.make<GfxMapPortal>(2);
    m->cells[c].probeCount = 16;
    m->cells[c].probes = z.make<uint8_t>(16);
  }
  m->cellBits = z.make<uint32_t>();
  m->cellBitRow = z.make<uint32_t>();
  m->draw.vertexCount = 65536;
  // 44 bytes a vertex, 2,883,584 bytes in all.
  m->draw.vertexBuffer0.data = z.make<uint8_t>(44 * 65536);
  m->draw.indexCount = 196608;
  m->draw.indices = z.make<uint16_t>(196608);
  GfxMapModels& mo = m->models;
  mo.instanceCount = INSTANCES;
  mo.lightingViewCount = INSTANCES;
  mo.instances = z.make<GfxMapModelInstance>(INSTANCES);
  mo.vertexData = z.make<GfxMapVertexData>(INSTANCES);
  mo.lightingViews = z.make<GfxMapLightingView>(INSTANCES);
  for (uint32_t i = 0; i < INSTANCES; ++i) {
    // Even instances get the flag 0x80 and odd ones 0, so the two kinds alternate through the
    // array.
    mo.instances[i].flags = i % 2 ? 0 : 0x80;
    mo.vertexData[i].vertexCount = 64;
    // 20 bytes a vertex, 1,280 bytes an instance. The builder allocates this for each instance
    // whatever its flag.
    mo.vertexData[i].data = z.make<uint8_t>(20 * 64);
    // View i names vertex data i, so the index stays in range only while there are no more views
    // than vertex data entries.
    mo.lightingViews[i].vertexDataIndex = i;
  }
  // Holds one value more than there are instances, unlike the arrays around it.
  mo.instanceValues = z.make<uint32_t>(INSTANCES + 1);
  mo.instanceNines = z.make<uint32_t>(9 * INSTANCES);
  mo.blobs0 = z.make<ByteBlobPtr>(INSTANCES);
  mo.blobs1 = z.make<ByteBlobPtr>(INSTANCES);
  m->occlusionBytes = 4 << 20;
  m->occlusionData = z.make<uint8_t>(4 << 20);
  return m;
}

// Makes an expression of three entries: the first carries a text, the second a nested expression
// without entries, and the third stays as make returned it. Each call therefore yields two
// expression objects, and the loader has to follow one level of nesting.
MenuExpression* expression(FFZone& z, const char* text) {
  MenuExpression* e = z.make<MenuExpression>();
  e->entryCount = 3;
  e->entries = z.make<MenuExpressionEntry>(3);
  e->entries[0].operand.type = 2;
  e->entries[0].operand.text = z.keep(text);
  e->entries[1].operand.type = 3;
  e->entries[1].operand.expression.expression = z.make<MenuExpression>();
  return e;
}

// Makes one menu with its own data, items, handlers and expressions. Counting the nested ones, a
// menu has 2 × (1 + 16 × 2) = 66 expressions, or 26,400 over the 400 menus.
MenuDef* makeMenu(FFZone& z, int n) {
  MenuDef* m = z.make<MenuDef>();
  m->window.name = z.keep("menu_" + std::to_string(n));
  m->data = z.make<MenuData>();
  m->data->visibleExp.expression = expression(z, "visible");
  m->itemCount = ITEMS;
  // An array of pointers, each item being a separate allocation that the loader reaches through
  // its slot.
  m->items = z.make<ItemDef*>(ITEMS);
  for (int i = 0; i < ITEMS; ++i) {
    ItemDef* item = m->items[i] = z.make<ItemDef>();
    // Item names start again at item_0 in each menu; only the menu names differ across the zone.
    item->window.name = z.keep("item_" + std::to_string(i));
    item->type = 4;
    item->raw32 = z.make<uint8_t>(32);
    // Only the first handler slot is filled. It leads through a set and a pointer array to two
    // handlers, each with a script text, which makes 12,800 handlers in the zone.
    item->handlers[0].set = z.make<MenuHandlerSet>();
    item->handlers[0].set->handlerCount = 2;
    item->handlers[0].set->handlers = z.make<MenuHandler*>(2);
    for (int h = 0; h < 2; ++h) {
      item->handlers[0].set->handlers[h] = z.make<MenuHandler>();
      item->handlers[0].set->handlers[h]->script = z.keep("play sound_" + std::to_string(h));
    }
    item->exps[0].expression = expression(z, "rect_x");
    item->materialExp.expression = expression(z, "material");
  }
  return m;
}

struct BenchZone {
  std::vector<uint8_t> file;
  uint64_t contentSize = 0;
};

const BenchZone& zone(FFCompression c) {
  static BenchZone zones[2];
  // The LZ4 zone is kept in slot 1 and the stored one in slot 0; each is built on its first use
  // and then reused.
  BenchZone& z = zones[c == FFCompression::BLOCKS_LZ4];
  if (!z.file.empty()) return z;
  FFZone builder("bench");
  builder.addAsset(ASSET_TYPE_GFX_MAP, makeMap(builder));
  // With the map added first, the zone lists 401 assets.
  for (int i = 0; i < MENUS; ++i) builder.addAsset(ASSET_TYPE_MENU, makeMenu(builder, i));
  FFWriteOptions o;
  o.compression = c;
  z.file = builder.write(o);
  // Size of the content before packing, the same for both modes, so their byte rates can be
  // compared directly.
  z.contentSize = builder.writer().content().size();
  return z;
}

void BM_LoadWorldMapZone(benchmark::State& state, FFCompression c) {
  startEngine();
  // Built or fetched ahead of the loop, so that making the zone is not timed.
  const BenchZone& z = zone(c);
  for (auto _ : state) {
    DB_InitBlockInflate();
    XZoneFile file = FFBench_MemoryZone(z.file);
    const uint16_t index = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
    state.PauseTiming();
    // The clock is stopped here, so the reported rate covers loading without the cost of release.
    DB_UnloadZoneFile(index);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.contentSize));
  state.counters["zone_MB"] = static_cast<double>(z.contentSize) / (1 << 20);
}

BENCHMARK_CAPTURE(BM_LoadWorldMapZone, blocks_lz4, FFCompression::BLOCKS_LZ4)->Unit(benchmark::kMillisecond);
// Loads the same content without block compression, leaving mainly the work of the loaders to be
// timed.
BENCHMARK_CAPTURE(BM_LoadWorldMapZone, stored, FFCompression::STORED)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
