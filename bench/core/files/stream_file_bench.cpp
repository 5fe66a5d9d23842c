// A 256 MB sound pack, made in a temporary folder when the benchmark
// starts, read front to back: through StreamFile_Read in the streamers'
// request sizes (1 MB, the packed sounds' staging buffer; 256 KB, the
// image parts' reads), and with plain sequential read() calls of the same
// sizes. Both read the file as the system cache holds it after writing; the
// "cold" variants ask the system to drop its cached pages first.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/files/stream_file.h"
#include "platform/shim/win32/paths.h"
#include "platform/win/sys_files.h"
#include "platform/win/sys_threads.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t PACK_SIZE = 256ull << 20;

struct BenchPack {
  fs::path folder;
  fs::path file;
  BenchPack() {
    folder = fs::temp_directory_path() / ("q7_stream_bench_" + std::to_string(getpid()));
    fs::create_directories(folder / "zone");
    file = folder / "zone" / "soundfile1.pak";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 20);
    for (uint64_t written = 0; written < PACK_SIZE; written += chunk.size()) {
      for (size_t i = 0; i < chunk.size(); i += 64) chunk[i] = static_cast<char>((written + i) >> 12);
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    out.close();
    ShimPath_SetExecutablePathForTest((folder / "bench").c_str());
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetStreamFolder(STREAM_FOLDER_PACK, "zone");
  }
  ~BenchPack() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};
BenchPack& pack() {
  static BenchPack p;
  return p;
}

void dropCache() {
  const int fd = open(pack().file.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

void streamRead(benchmark::State& state, bool cold) {
  pack();
  const uint64_t request = static_cast<uint64_t>(state.range(0));
  std::vector<uint8_t> buffer(request + 2 * STREAM_SECTOR_SIZE + STREAM_SECTOR_SIZE);
  uint8_t* aligned = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(buffer.data()) + STREAM_SECTOR_SIZE - 1) & ~uintptr_t{STREAM_SECTOR_SIZE - 1});
  StreamFileInfo info{};
  info.packIndex = 1;
  info.packed.offset = 0;
  info.packed.length = PACK_SIZE;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      dropCache();
      state.ResumeTiming();
    }
    StreamFile s{};
    StreamFile_Open(&s, &info);
    uint64_t at = 0;
    while (at < PACK_SIZE) {
      uint8_t* p = aligned + STREAM_SECTOR_SIZE;
      const uint64_t n = StreamFile_Read(&s, &p, at, request);
      if (!n) {
        state.SkipWithError("stream read failed");
        break;
      }
      benchmark::DoNotOptimize(p[0]);
      at += n;
    }
    StreamFile_Close(&s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACK_SIZE));
}

void plainRead(benchmark::State& state, bool cold) {
  pack();
  const size_t request = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buffer(request);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      dropCache();
      state.ResumeTiming();
    }
    const int fd = open(pack().file.c_str(), O_RDONLY);
    uint64_t total = 0;
    for (;;) {
      const ssize_t n = read(fd, buffer.data(), request);
      if (n <= 0) break;
      benchmark::DoNotOptimize(buffer[0]);
      total += static_cast<uint64_t>(n);
    }
    close(fd);
    if (total != PACK_SIZE) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACK_SIZE));
}

void BM_StreamFileRead(benchmark::State& state) { streamRead(state, false); }
void BM_PlainSequentialRead(benchmark::State& state) { plainRead(state, false); }
void BM_StreamFileReadCold(benchmark::State& state) { streamRead(state, true); }
void BM_PlainSequentialReadCold(benchmark::State& state) { plainRead(state, true); }

BENCHMARK(BM_StreamFileRead)->Arg(1 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSequentialRead)->Arg(1 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamFileReadCold)->Arg(1 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainSequentialReadCold)->Arg(1 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr BenchRatioPair PAIRS[] = {
    {"stream reads vs read(), 1 MB requests", "BM_StreamFileRead/1048576/real_time",
     "BM_PlainSequentialRead/1048576/real_time", BENCH_RATIO_TIME},
    {"stream reads vs read(), 256 KB requests", "BM_StreamFileRead/262144/real_time",
     "BM_PlainSequentialRead/262144/real_time", BENCH_RATIO_TIME},
    {"stream reads vs read(), 1 MB requests, cold", "BM_StreamFileReadCold/1048576/iterations:3/real_time",
     "BM_PlainSequentialReadCold/1048576/iterations:3/real_time", BENCH_RATIO_TIME},
    {"stream reads vs read(), 256 KB requests, cold", "BM_StreamFileReadCold/262144/iterations:3/real_time",
     "BM_PlainSequentialReadCold/262144/iterations:3/real_time", BENCH_RATIO_TIME},
};

}  // namespace

int main(int argc, char** argv) { return BenchRatio_Run(argc, argv, PAIRS, std::size(PAIRS)); }
