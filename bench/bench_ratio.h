// Side-by-side benchmarks: our code and a peer (a library doing the same
// work, or our own code on one thread) run in one process, and once every
// run is done the console gets one line per pair with the ratio of their
// medians. Run with --benchmark_enable_random_interleaving and a few
// --benchmark_repetitions so that a loaded machine spreads its noise over
// both sides alike.
//
// A pair compares rates: the benchmark's items_per_second counter when it
// sets one (the only figure that adds up across threads), else the inverse
// of its real time per iteration.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

enum BenchRatioKind {
  // ours / peer in time: above 1 ours is slower by that factor.
  BENCH_RATIO_TIME,
  // ours / peer in rate: how many times the peer's throughput ours reaches
  // (thread scaling: the many-thread run against the one-thread run).
  BENCH_RATIO_RATE,
};

struct BenchRatioPair {
  const char* label;
  const char* ours;  // full run name, e.g. "BM_Find/threads:8/real_time"
  const char* peer;
  BenchRatioKind kind;
};

class BenchRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own console output.
  BenchRatioReporter(const BenchRatioPair* pairs, size_t count)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), pairs_(pairs, pairs + count) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      double rate = 0.0;
      const auto items = run.counters.find("items_per_second");
      if (items != run.counters.end()) {
        rate = items->second.value;
      } else {
        const double t = run.GetAdjustedRealTime();
        rate = t > 0.0 ? 1.0 / t : 0.0;
      }
      if (rate > 0.0) rates_[run.benchmark_name()].push_back(rate);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (medians of %s):\n", "the repetitions");
    for (const BenchRatioPair& p : pairs_) {
      const double ours = median(p.ours);
      const double peer = median(p.peer);
      if (ours <= 0.0 || peer <= 0.0) {
        std::printf("  %-56s (not run)\n", p.label);
        continue;
      }
      if (p.kind == BENCH_RATIO_TIME)
        std::printf("  %-56s ours/peer time %.3fx\n", p.label, peer / ours);
      else
        std::printf("  %-56s ours/peer rate %.3fx\n", p.label, ours / peer);
    }
    std::fflush(stdout);
  }

 private:
  double median(const std::string& name) {
    auto it = rates_.find(name);
    if (it == rates_.end() || it->second.empty()) return 0.0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }

  std::vector<BenchRatioPair> pairs_;
  std::map<std::string, std::vector<double>> rates_;
};

// The body of a side-by-side benchmark's main, after its own set-up.
inline int BenchRatio_Run(int argc, char** argv, const BenchRatioPair* pairs, size_t count) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchRatioReporter reporter(pairs, count);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
