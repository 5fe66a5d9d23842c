// Zone loading against bare block decoding: a 64 MB writer-made zone (raw
// files of text-like bytes and string tables) loaded through the engine's
// loader in zlib-block and LZ4-block modes, and the same blocks decoded
// with plain inflate and LZ4_decompress_safe, once into one 64 KB buffer
// (the decoders alone) and once into fresh memory of the zone's size, which
// a loader must fill (the kernel then zeroes every page on first touch).
// All report the zone's uncompressed bytes per second.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <sys/mman.h>

#include <cstring>
#include <random>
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
#include "bench_ratio.h"

namespace {

// 990 files of 65,536 bytes give 64,880,640 bytes, nearly the whole zone; the tables add 50 × 500
// × 4 = 100,000 short cells.
constexpr int RAW_FILES = 990;
constexpr size_t RAW_FILE_SIZE = 64 * 1024;
constexpr int TABLES = 50;
constexpr int TABLE_ROWS = 500;
constexpr int TABLE_COLUMNS = 4;

void startEngine() {
  // The static's initialiser runs on the first call only. The library may enter a benchmark
  // function several times while it settles the iteration count, and those later entries must not
  // initialise the engine again.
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

// Words from a small vocabulary: bytes that compress about as text does.
std::string words(std::mt19937& rng, size_t size) {
  static const char* const vocabulary[] = {"set ", "bind ", "weapon_", "level ", "\"", "1 ", "0.5 ", "maps/",
                                           "seta ", "r_", "cg_", "say ", "vstr ", "toggle ", "\n", "// note "};
  // Whole words are appended until the size is reached and the excess is then cut, so the last
  // word may be partial. The 16 in the modulo must match the number of vocabulary entries.
  std::string s;
  while (s.size() < size) s += vocabulary[rng() % 16];
  s.resize(size);
  return s;
}

struct BenchZone {
  std::vector<uint8_t> file;
  uint64_t contentSize;
};

const BenchZone& zone(FFCompression c) {
  static BenchZone zones[2];
  // Slot 1 holds the LZ4 zone and slot 0 that of whichever other mode is asked for, here zlib. A
  // third mode in this program would be handed the bytes already built in slot 0.
  BenchZone& z = zones[c == FFCompression::BLOCKS_LZ4];
  if (!z.file.empty()) return z;
  // A fixed seed and a generator local to the build give both modes the same content, so their
  // rates differ by the packing and not by the data.
  std::mt19937 rng(5);
  FFZone builder("bench");
  for (int i = 0; i < RAW_FILES; ++i) {
    const std::string bytes = words(rng, RAW_FILE_SIZE);
    builder.addRawFileBytes("raw/" + std::to_string(i) + ".cfg", std::vector<uint8_t>(bytes.begin(), bytes.end()),
                            static_cast<int32_t>(bytes.size()));
  }
  for (int t = 0; t < TABLES; ++t) {
    std::vector<std::vector<std::string>> rows(TABLE_ROWS);
    for (int r = 0; r < TABLE_ROWS; ++r)
      for (int col = 0; col < TABLE_COLUMNS; ++col) rows[r].push_back("cell_" + std::to_string(rng() % 100000));
    builder.addStringTable("tables/" + std::to_string(t) + ".csv", rows);
  }
  FFWriteOptions o;
  o.compression = c;
  z.file = builder.write(o);
  z.contentSize = builder.writer().content().size();
  return z;
}

void BM_LoadZone(benchmark::State& state, FFCompression c) {
  startEngine();
  const BenchZone& z = zone(c);
  for (auto _ : state) {
    // Setting up the block inflater and the in-memory file is timed along with the load.
    DB_InitBlockInflate();
    XZoneFile file = FFBench_MemoryZone(z.file);
    const uint16_t index = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
    // The next pass loads the same zone again, so this one is unloaded first, off the clock.
    state.PauseTiming();
    DB_UnloadZoneFile(index);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.contentSize));
  state.counters["zone_MB"] = static_cast<double>(z.contentSize) / (1 << 20);
  state.counters["file_MB"] = static_cast<double>(z.file.size()) / (1 << 20);
}

struct Block {
  // Points into the zone's file vector, which must outlive the block list and stay unchanged; the
  // static zones do both.
  const uint8_t* data;
  uint32_t compressed;
  uint32_t uncompressed;
};

// The blocks of the packed stream.
std::vector<Block> blocksOf(const BenchZone& z) {
  std::vector<Block> blocks;
  uint64_t at = DB_FF_HEADER_SIZE + DB_FF_HEADER_TAIL_SIZE, produced = 0;
  while (produced < z.contentSize) {
    uint64_t segment;
    // A segment opens with the number of uncompressed bytes its blocks hold. memcpy reads it at
    // any alignment.
    std::memcpy(&segment, &z.file[at], 8);
    at += DB_SEGMENT_HEADER_SIZE;
    while (segment) {
      Block b;
      std::memcpy(&b.compressed, &z.file[at], 4);
      std::memcpy(&b.uncompressed, &z.file[at + 4], 4);
      b.data = &z.file[at + 8];
      blocks.push_back(b);
      // Packed bytes are padded to a multiple of four: with compressed = 13 the step is 8 + 16 =
      // 24 bytes, the two sizes and then the padded data.
      at += 8 + ((b.compressed + 3) & ~3u);
      // The block sizes must add up to the segment exactly: the count is unsigned, so an overshoot
      // would wrap and keep the loop running.
      segment -= b.uncompressed;
      produced += b.uncompressed;
    }
  }
  return blocks;
}

void decode(FFCompression c, z_stream& stream, const Block& b, uint8_t* out) {
  if (c == FFCompression::BLOCKS_LZ4) {
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(b.data), reinterpret_cast<char*>(out),
                                      static_cast<int>(b.compressed), static_cast<int>(b.uncompressed));
    benchmark::DoNotOptimize(n);
    return;
  }
  // Each block is a zlib stream of its own. The reset reuses the state set up by inflateInit, so
  // blocks do not pay for a new one.
  inflateReset(&stream);
  stream.next_in = const_cast<Bytef*>(b.data);
  stream.avail_in = b.compressed;
  stream.next_out = out;
  // The room is the block's exact size, which lets Z_FINISH complete the stream in a single call.
  stream.avail_out = b.uncompressed;
  benchmark::DoNotOptimize(inflate(&stream, Z_FINISH));
}

// Every block decoded into one 64 KB buffer.
void BM_BareDecode(benchmark::State& state, FFCompression c) {
  const BenchZone& z = zone(c);
  const std::vector<Block> blocks = blocksOf(z);
  // The vector is zero-filled here, so its pages are already touched when timing starts. No block
  // may unpack to more than this size.
  std::vector<uint8_t> out(DB_BLOCK_MAX_UNCOMPRESSED);
  // Zeroed fields select zlib's default allocators. The stream is set up in LZ4 mode too, where
  // decode leaves it unused.
  z_stream stream{};
  inflateInit(&stream);
  for (auto _ : state) {
    for (const Block& b : blocks) decode(c, stream, b, out.data());
    benchmark::ClobberMemory();
  }
  inflateEnd(&stream);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.contentSize));
}

// Every block decoded in turn into fresh memory of the zone's size.
void BM_BareDecodeFresh(benchmark::State& state, FFCompression c) {
  const BenchZone& z = zone(c);
  const std::vector<Block> blocks = blocksOf(z);
  z_stream stream{};
  inflateInit(&stream);
  for (auto _ : state) {
    state.PauseTiming();
    // Only the mapping call is off the clock; the page faults come with the first writes, inside
    // the timed decode. Reusing one mapping would confine them to the first pass.
    void* memory = mmap(nullptr, z.contentSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    uint8_t* out = static_cast<uint8_t*>(memory);
    state.ResumeTiming();
    for (const Block& b : blocks) {
      decode(c, stream, b, out);
      // Blocks land end to end, so their sizes must sum to contentSize, the length of the mapping.
      out += b.uncompressed;
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    munmap(memory, z.contentSize);
    state.ResumeTiming();
  }
  inflateEnd(&stream);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * z.contentSize));
}

// Function name and second argument form the run's name, such as BM_LoadZone/blocks_zlib. PAIRS
// spells these names out as text, so a rename has to be made in both places.
BENCHMARK_CAPTURE(BM_LoadZone, blocks_zlib, FFCompression::BLOCKS_ZLIB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareDecode, blocks_zlib, FFCompression::BLOCKS_ZLIB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareDecodeFresh, blocks_zlib, FFCompression::BLOCKS_ZLIB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadZone, blocks_lz4, FFCompression::BLOCKS_LZ4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareDecode, blocks_lz4, FFCompression::BLOCKS_LZ4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareDecodeFresh, blocks_lz4, FFCompression::BLOCKS_LZ4)->Unit(benchmark::kMillisecond);

constexpr BenchRatioPair PAIRS[] = {
    {"LZ4 zone load vs bare LZ4 into fresh memory", "BM_LoadZone/blocks_lz4", "BM_BareDecodeFresh/blocks_lz4",
     BENCH_RATIO_TIME},
    {"zlib zone load vs bare inflate into fresh memory", "BM_LoadZone/blocks_zlib", "BM_BareDecodeFresh/blocks_zlib",
     BENCH_RATIO_TIME},
    {"LZ4 zone load vs bare LZ4 into one buffer", "BM_LoadZone/blocks_lz4", "BM_BareDecode/blocks_lz4",
     BENCH_RATIO_TIME},
};

}  // namespace

int main(int argc, char** argv) { return BenchRatio_Run(argc, argv, PAIRS, std::size(PAIRS)); }
