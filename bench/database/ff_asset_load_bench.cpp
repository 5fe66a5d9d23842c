// Loading zones of many small records through the generated loaders: 2000
// models, each with its own surfaces (two of them, with vertex, index and
// blend data), material, image, technique set and four shaders (the vertex
// declarations are shared), in LZ4-block and
// stored modes. Reports the zone's uncompressed bytes and its assets per
// second; compare the bytes with ff_load_bench's zone of large raw files to
// see what the per-record work costs.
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

constexpr int MODELS = 2000;

void startEngine() {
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
  int assets = 0;
};

const BenchZone& zone(FFCompression c) {
  static BenchZone zones[2];
  BenchZone& z = zones[c == FFCompression::BLOCKS_LZ4];
  if (!z.file.empty()) return z;
  FFZone builder("bench");
  // Declarations are few (their pool holds 512): every pass names one of two.
  VertexDecl* decls[2] = {builder.makeVertexDecl("decl_a", 2), builder.makeVertexDecl("decl_b", 3)};
  for (int i = 0; i < MODELS; ++i) {
    const std::string n = std::to_string(i);
    Technique* t = builder.makeTechnique("t" + n, 2);
    for (int p = 0; p < 2; ++p) {
      t->passes[p].vertexShader = builder.makeShader<VertexShader>("vs" + n + "_" + std::to_string(p), std::vector<uint8_t>(256, 1));
      t->passes[p].pixelShader = builder.makeShader<PixelShader>("ps" + n + "_" + std::to_string(p), std::vector<uint8_t>(512, 2));
      t->passes[p].vertexDecl = decls[p];
    }
    TechSet* set = builder.makeTechSet("ts" + n);
    set->techniques[0] = t;
    Material* m = builder.makeMaterial("mc/" + n, set, {builder.makeImage("img" + n, std::vector<uint8_t>(1024, 3))});
    XModelSurfs* surfs = builder.makeModelSurfs("surfs" + n, 2);
    for (int s = 0; s < 2; ++s) {
      XSurface& surface = surfs->surfs[s];
      builder.fillSurface(&surface, 200, 300);
      surface.blendVertCount1 = 200;
      surface.blendVertsInfo = builder.make<uint16_t>(600);
      surface.tensionData = builder.make<uint32_t>(200);
    }
    XModel* model = builder.makeModel("mdl" + n, {"tag_origin", "j_a", "j_b", "j_c"}, surfs, {m, m});
    builder.addAsset(ASSET_TYPE_XMODEL, model);
  }
  FFWriteOptions o;
  o.compression = c;
  z.file = builder.write(o);
  z.contentSize = builder.writer().content().size();
  z.assets = MODELS * 9 + 2;  // every header the models bring
  return z;
}

void BM_LoadRecordZone(benchmark::State& state, FFCompression c) {
  startEngine();
  const BenchZone& z = zone(c);
  for (auto _ : state) {
    DB_InitBlockInflate();
    XZoneFile file = FFBench_MemoryZone(z.file);
    const uint16_t index = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
    state.PauseTiming();
    DB_UnloadZoneFile(index);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.contentSize));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * z.assets);
  state.counters["zone_MB"] = static_cast<double>(z.contentSize) / (1 << 20);
}

BENCHMARK_CAPTURE(BM_LoadRecordZone, blocks_lz4, FFCompression::BLOCKS_LZ4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadRecordZone, stored, FFCompression::STORED)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
