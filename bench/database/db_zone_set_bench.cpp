// Zone sets through the database thread: a request queued from the main
// thread, its zones read from the install folder and loaded on the database
// thread, the set finished and then freed again. Two shapes: one 16 MB level
// zone with its patch and language zones (MB/s of zone content), and 24
// small zones in one request (zones per second).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_public.h"
#include "ff_zone.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

namespace fs = std::filesystem;

// On first use, startEngine() writes all the zone files to a temporary folder, makes it the
// current folder, starts the database thread and loads the code zone synchronously. Each iteration
// then queues a load, waits for it with DB_SyncZoneLoads and queues a request that frees the zones
// by flag. While the files are written, their content sizes are summed into two globals, from
// which the benchmarks work out their throughput.
constexpr int LEVEL_RAW_FILES = 256;
constexpr size_t LEVEL_RAW_FILE_SIZE = 64 * 1024;
constexpr int SMALL_ZONES = 24;

uint64_t g_levelContent = 0;
uint64_t g_smallContent = 0;

// Builds text of exactly size bytes from random vocabulary entries; the last one may be cut short.
// The caller seeds rng with a constant, so every run writes the same text, and its repeated words
// give LZ4 something to compress.
std::string words(std::mt19937& rng, size_t size) {
  static const char* const vocabulary[] = {"set ", "bind ", "weapon_", "level ", "\"", "1 ", "0.5 ", "maps/",
                                           "seta ", "r_", "cg_", "say ", "vstr ", "toggle ", "\n", "// note "};
  std::string s;
  while (s.size() < size) s += vocabulary[rng() % 16];
  s.resize(size);
  return s;
}

uint64_t writeZone(const fs::path& folder, FFZone& zone) {
  FFWriteOptions o;
  o.compression = FFCompression::BLOCKS_LZ4;
  const std::vector<uint8_t> bytes = zone.write(o);
  std::ofstream(folder / (zone.name() + ".ff"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Returns the size of the zone's content, not of the file written, because the reported MB/s
  // refer to content.
  return zone.writer().content().size();
}

// Removed when the benchmark ends.
struct InstallFolder {
  fs::path dir;
  ~InstallFolder() {
    // The error_code overload reports failure without throwing, which matters in a destructor that
    // runs at process exit.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
InstallFolder g_install;

// The install folder (the process's current folder from here on) with a
// code zone of defaults, the level set and the small zones.
void install() {
  // The process id keeps runs going on at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("q7_zone_bench_" + std::to_string(getpid()));
  g_install.dir = dir;
  fs::create_directories(dir / "zone" / "english");
  fs::current_path(dir);
  FFZone code("bench_code");
  code.addRawFile("codescripts/$default", "");
  code.addStringTable("mp/defaultStringTable.csv", {{""}});
  writeZone(dir / "zone", code);
  FFZone codeLanguage("eng_bench_code");
  writeZone(dir / "zone" / "english", codeLanguage);

  std::mt19937 rng(7);
  FFZone level("bench_level");
  for (int i = 0; i < LEVEL_RAW_FILES; ++i) {
    const std::string bytes = words(rng, LEVEL_RAW_FILE_SIZE);
    level.addRawFileBytes("level/" + std::to_string(i) + ".cfg", std::vector<uint8_t>(bytes.begin(), bytes.end()),
                          static_cast<int32_t>(bytes.size()));
  }
  g_levelContent += writeZone(dir / "zone", level);
  FFZone levelLanguage("eng_bench_level");
  levelLanguage.addRawFile("level/language.cfg", "english");
  g_levelContent += writeZone(dir / "zone" / "english", levelLanguage);
  FFZone patch("patch_bench_level");
  patch.addRawFile("level/patch.cfg", "patched");
  g_levelContent += writeZone(dir / "zone", patch);

  for (int z = 0; z < SMALL_ZONES; ++z) {
    FFZone small("bench_small_" + std::to_string(z));
    for (int i = 0; i < 8; ++i) small.addRawFile("small/" + std::to_string(z) + "_" + std::to_string(i), words(rng, 512));
    g_smallContent += writeZone(dir / "zone", small);
  }
}

void startEngine() {
  static bool started = [] {
    // The folder has to be in place and current before the code zone is requested below, since
    // zones are read from there.
    install();
    Sys_SetUnattended();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_ResetErrorState();
    ScrString_Init();
    PMem_Init();
    ScratchStack_Init();
    DB_InitThread();
    const XZoneInfo code{"bench_code", DB_ZONE_CODE, 0};
    DB_LoadZones(&code, 1, DB_LOAD_SYNC);
    return true;
  }();
  (void)started;
}

void BM_LevelZoneSet(benchmark::State& state) {
  startEngine();
  for (auto _ : state) {
    const XZoneInfo level{"bench_level", DB_ZONE_LEVEL, 0};
    // Only bench_level is named; its patch_ and eng_ zones come along as companions, hence the 3
    // items per iteration below.
    DB_LoadZones(&level, 1, DB_LOAD_ASYNC);
    DB_SyncZoneLoads();
    // A free request has no name and carries the flag of the zones to free in its third field. No
    // sync follows it in the loop, so its work can run on into the next iteration.
    const XZoneInfo free{nullptr, 0, DB_FREE_LEVEL_ZONES};
    DB_LoadZones(&free, 1, DB_LOAD_ASYNC);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_levelContent));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3));
  state.counters["set_MB"] = static_cast<double>(g_levelContent) / (1 << 20);
}

void BM_SmallZoneSet(benchmark::State& state) {
  startEngine();
  std::vector<std::string> names;
  for (int z = 0; z < SMALL_ZONES; ++z) names.push_back("bench_small_" + std::to_string(z));
  std::vector<XZoneInfo> list;
  // The list keeps pointers into the strings, so names must be complete before this loop: growing
  // the vector could move the strings and leave the pointers dangling. DB_ZONE_NO_COMPANIONS is
  // set because these zones have no patch or language files.
  for (const std::string& n : names) list.push_back({n.c_str(), DB_ZONE_FLAG_8 | DB_ZONE_NO_COMPANIONS, 0});
  for (auto _ : state) {
    DB_LoadZones(list.data(), static_cast<int32_t>(list.size()), DB_LOAD_ASYNC);
    DB_SyncZoneLoads();
    const XZoneInfo free{nullptr, 0, DB_ZONE_FLAG_8};
    DB_LoadZones(&free, 1, DB_LOAD_ASYNC);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * SMALL_ZONES));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_smallContent));
}

// Loading happens on the database thread, so the main thread's CPU time would miss most of it;
// real time is measured instead.
BENCHMARK(BM_LevelZoneSet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallZoneSet)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
