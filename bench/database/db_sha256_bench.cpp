// The fast-file digest against OpenSSL's SHA-256 called directly, on the
// signed chunk size (every data chunk of a signed file is digested once)
// and on a 1 MB buffer; libtomcrypt's SHA-256 runs beside them as the
// digest's former implementation.
#define LTM_DESC
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <tomcrypt.h>

#include <cstdint>
#include <vector>

#include "bench_ratio.h"
#include "database/db_file.h"

namespace {

// Each benchmark gives run() a lambda that wraps one SHA-256 implementation, so all three hash the
// same generated bytes in the same loop. The argument set at registration is the input size in
// bytes, and it also ends the benchmark's reported name. PAIRS refers to results by those full
// names, and main passes the table to BenchRatio_Run.
std::vector<uint8_t> makeInput(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 0x12345678u;
  for (uint8_t& b : data) {
    // Unsigned arithmetic wraps modulo 2^32, so every run gets the same bytes. The top byte is
    // kept because the low bits of such a generator repeat after short periods.
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return data;
}

// The lambdas passed here capture nothing, which is what lets them convert to this plain function
// pointer.
void run(benchmark::State& state, void (*digest)(const uint8_t*, size_t, uint8_t*)) {
  const std::vector<uint8_t> data = makeInput(static_cast<size_t>(state.range(0)));
  uint8_t out[32];
  for (auto _ : state) {
    digest(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_DBSha256(benchmark::State& state) {
  run(state, [](const uint8_t* d, size_t n, uint8_t* out) { DB_Sha256(d, n, out); });
}
void BM_PeerOpenSslSha256(benchmark::State& state) {
  run(state, [](const uint8_t* d, size_t n, uint8_t* out) { SHA256(d, n, out); });
}
void BM_LibTomCryptSha256(benchmark::State& state) {
  run(state, [](const uint8_t* d, size_t n, uint8_t* out) {
    hash_state md;
    sha256_init(&md);
    sha256_process(&md, d, static_cast<unsigned long>(n));
    sha256_done(&md, out);
  });
}

BENCHMARK(BM_DBSha256)->Arg(DB_CHUNK_SIZE)->Arg(1 << 20);
BENCHMARK(BM_PeerOpenSslSha256)->Arg(DB_CHUNK_SIZE)->Arg(1 << 20);
BENCHMARK(BM_LibTomCryptSha256)->Arg(DB_CHUNK_SIZE)->Arg(1 << 20);

// The sizes are spelled out in the names: 1 << 20 registers as 1048576, and the 16384 entries
// match only while DB_CHUNK_SIZE is 16384.
constexpr BenchRatioPair PAIRS[] = {
    {"DB_Sha256 vs OpenSSL, 16 KB chunk", "BM_DBSha256/16384", "BM_PeerOpenSslSha256/16384", BENCH_RATIO_TIME},
    {"DB_Sha256 vs OpenSSL, 1 MB", "BM_DBSha256/1048576", "BM_PeerOpenSslSha256/1048576", BENCH_RATIO_TIME},
    {"libtomcrypt vs OpenSSL, 16 KB chunk", "BM_LibTomCryptSha256/16384", "BM_PeerOpenSslSha256/16384",
     BENCH_RATIO_TIME},
    {"libtomcrypt vs OpenSSL, 1 MB", "BM_LibTomCryptSha256/1048576", "BM_PeerOpenSslSha256/1048576",
     BENCH_RATIO_TIME},
};

}  // namespace

int main(int argc, char** argv) { return BenchRatio_Run(argc, argv, PAIRS, std::size(PAIRS)); }
