// Loading a level's per-map records through the generated loaders: a
// collision map of level size (60,000 planes and brush-tree nodes, 20,000
// brushes naming their sides inside the side array, 200,000 triangles in
// 4,000 partitions with their borders, 2,000 dynamic entities with run-time
// arrays) and AI path data of 8,000 nodes over a balanced tree of 4,096
// leaves, in LZ4-block and stored modes. Reports the zone's uncompressed
// bytes and its records per second.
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

// Some counts are tied together: SIDES is twice BRUSHES and BORDERS twice PARTITIONS, because the
// builder hands out slices of two, and NODES may not exceed PLANES, because node i points at plane
// i.
constexpr uint32_t PLANES = 60000, NODES = 60000, BRUSHES = 20000, SIDES = 40000, TRIANGLES = 200000,
                   VERTICES = 100000, PARTITIONS = 4000, BORDERS = 8000, DYN_ENTS = 2000, PATH_NODES = 8000;
constexpr int TREE_DEPTH = 12;  // 4,096 leaves

void startEngine() {
  // Runs once per process, however often the benchmark function is entered.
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

struct BenchZone {
  std::vector<uint8_t> file;
  uint64_t contentSize = 0;
  // Counted by hand while the zone is built; it feeds only the items-per-second figure, so a
  // change to the content must be matched in the sums.
  uint64_t records = 0;
};

// Builds a full binary tree by recursion and adds one to the record count for each node made.
// Depth 12 gives 4,096 leaves and 4,095 inner nodes, 8,191 records.
PathNodeTree* tree(FFZone& z, int depth, uint64_t* records) {
  PathNodeTree* t = z.make<PathNodeTree>();
  ++*records;
  if (depth == 0) {
    // An axis of -1 marks a leaf; inner nodes alternate between 0 and 1 by depth, so the root at
    // depth 12 has axis 0 and its children axis 1.
    t->axis = -1;
    t->leaf.nodeCount = 2;
    t->leaf.nodes = z.make<uint16_t>(2);
    return t;
  }
  t->axis = depth % 2;
  t->children[0] = tree(z, depth - 1, records);
  t->children[1] = tree(z, depth - 1, records);
  return t;
}

const BenchZone& zone(FFCompression c) {
  static BenchZone zones[2];
  // Slot 0 serves every mode but LZ4, here the stored one. An empty file vector means that the
  // slot has not been built yet.
  BenchZone& z = zones[c == FFCompression::BLOCKS_LZ4];
  if (!z.file.empty()) return z;
  FFZone b("bench");
  ColMap* m = b.make<ColMap>();
  m->name = b.keep("bench_map");
  // This reference and the pointers taken below stay in use across later make calls, so the
  // builder must not move what it has already handed out.
  CollisionGeometry& w = m->world;
  w.planeCount = PLANES;
  w.planes = b.make<CmPlane>(PLANES);
  w.materialCount = 64;
  w.materials = b.make<CmMaterial>(64);
  for (int i = 0; i < 64; ++i) w.materials[i].name = b.keep("mtl_" + std::to_string(i));
  w.leafBrushNodeCount = NODES;
  w.leafBrushNodes = b.make<CmBrushTreeNode>(NODES);
  w.leafBrushCount = NODES;
  w.leafBrushes = b.make<uint16_t>(NODES);
  // Every second node gets a brush list of its own, 30,000 lists of four; this is the NODES / 2
  // term in the record count.
  for (uint32_t i = 0; i < NODES; i += 2) {
    w.leafBrushNodes[i].brushCount = 4;
    w.leafBrushNodes[i].data.brushes = b.make<uint16_t>(4);
  }
  w.brushSideCount = SIDES;
  w.brushSides = b.make<CmBrushSide>(SIDES);
  w.brushEdgeCount = SIDES;
  w.brushEdges = b.make<uint8_t>(SIDES);
  w.brushCount = BRUSHES;
  w.brushes = b.make<CmBrush>(BRUSHES);
  for (uint32_t i = 0; i < BRUSHES; ++i) {
    w.brushes[i].extraSideCount = 2;
    // Brush i takes entries 2i and 2i + 1 of the shared arrays rather than arrays of its own. The
    // last brush, 19,999, ends at entry 39,999, the final one.
    w.brushes[i].sides = w.brushSides + 2 * i;
    w.brushes[i].edges = w.brushEdges + 2 * i;
  }
  w.brushBounds = b.make<CmBounds>(BRUSHES);
  w.brushContents = b.make<uint32_t>(BRUSHES);
  w.vertexCount = VERTICES;
  // The vertices are allocated as one run of floats and viewed as rows of three.
  w.vertices = reinterpret_cast<float(*)[3]>(b.make<float>(3 * VERTICES));
  w.triangleCount = TRIANGLES;
  w.triangleIndices = b.make<uint16_t>(3 * TRIANGLES);
  w.triangleEdgeWalkable = b.make<uint8_t>(CM_WalkableBitBytes(TRIANGLES));
  w.borderCount = BORDERS;
  w.borders = b.make<CmBorderStrip>(BORDERS);
  w.partitionCount = PARTITIONS;
  w.partitions = b.make<CmTrianglePartition>(PARTITIONS);
  for (uint32_t i = 0; i < PARTITIONS; ++i) w.partitions[i].borders = w.borders + 2 * i;
  // The map points at the geometry embedded in itself, and the 200 models below point at the same
  // one, so they add references and no further copies.
  m->geometry = &w;
  m->nodeCount = NODES;
  m->nodes = b.make<CmNode>(NODES);
  for (uint32_t i = 0; i < NODES; ++i) m->nodes[i].plane = &w.planes[i];
  m->leafCount = NODES;
  m->leafs = b.make<CmLeaf>(NODES);
  m->modelCount = 200;
  m->models = b.make<CModel>(200);
  for (int i = 0; i < 200; ++i) m->models[i].geometry = &w;
  m->dynEntCount0 = DYN_ENTS;
  m->dynEntDefs0 = b.make<ColMapModelEntry>(DYN_ENTS);
  m->dynEntPoses0 = b.make<uint8_t>(40 * DYN_ENTS);
  m->dynEntClients0 = b.make<uint8_t>(40 * DYN_ENTS);
  m->dynEntColls0 = b.make<uint8_t>(40 * DYN_ENTS);
  b.addAsset(ASSET_TYPE_COL_MAP_SP, m);
  // Comes to 160,265. This is a plain assignment, so it must stay ahead of the tree call, which
  // adds its nodes through a pointer to the same counter.
  z.records = 1 + 64 + NODES / 2 + BRUSHES * 3 + PARTITIONS * 2 + NODES + 200 + DYN_ENTS;

  PathData* p = b.make<PathData>();
  p->name = b.keep("bench_paths");
  p->nodeCount = PATH_NODES;
  p->nodes = b.make<PathNode>(PATH_NODES);
  for (uint32_t i = 0; i < PATH_NODES; ++i) {
    // Names repeat: 8,000 nodes make 16,000 references to only 500 + 300 = 800 different script
    // strings.
    p->nodes[i].names[0] = b.scriptString("node_" + std::to_string(i % 500));
    p->nodes[i].names[1] = b.scriptString("target_" + std::to_string(i % 300));
    p->nodes[i].linkCount = 6;
    // Six links in 72 bytes, 12 bytes a link; linkCount and this size have to change together.
    p->nodes[i].links = b.make<uint8_t>(72);
  }
  p->treeCount = 1;
  p->trees = tree(b, TREE_DEPTH, &z.records);
  b.addAsset(ASSET_TYPE_AIPATHS, p);
  // With the 8,191 tree nodes already added, the total becomes 160,265 + 8,191 + 8,001 = 176,457
  // records.
  z.records += 1 + PATH_NODES;

  FFWriteOptions o;
  o.compression = c;
  z.file = b.write(o);
  z.contentSize = b.writer().content().size();
  return z;
}

void BM_LoadMapZone(benchmark::State& state, FFCompression c) {
  startEngine();
  const BenchZone& z = zone(c);
  for (auto _ : state) {
    DB_InitBlockInflate();
    XZoneFile file = FFBench_MemoryZone(z.file);
    const uint16_t index = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
    state.PauseTiming();
    // Unloading is untimed and leaves the level zone free to be loaded again by the next pass.
    DB_UnloadZoneFile(index);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.contentSize));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * z.records));
  state.counters["zone_MB"] = static_cast<double>(z.contentSize) / (1 << 20);
}

BENCHMARK_CAPTURE(BM_LoadMapZone, blocks_lz4, FFCompression::BLOCKS_LZ4)->Unit(benchmark::kMillisecond);
// The stored run has no block decompression, so its gap to the LZ4 run shows roughly what the
// packing costs or saves.
BENCHMARK_CAPTURE(BM_LoadMapZone, stored, FFCompression::STORED)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
