// The interpreter on three workloads, and the same three in Lua 5.4 in the
// same process when the build found it: a numeric loop, function calls,
// and array element and field access. Each iteration runs one thread to
// its end; items are loop passes. With Lua present the run ends with the
// ratio of our time to Lua's for each workload, from the medians of all
// repetitions (run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving for interleaved medians).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "scrasm.h"
#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

#if defined(SCR_BENCH_WITH_LUA)
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// Scripts are assembled once into a static image, and the first benchmark to ask for it also
// brings the engine up. Each timed iteration pushes the pass count, runs one script function to
// its end and compares the returned integer with a sum worked out at compile time. The Lua half
// does the same with hand-matched functions, the same count and the same sums, on one shared
// state. Its reporter gathers times while the benchmarks run, so the ratios can be printed only
// afterwards.
constexpr int32_t PASSES = 10000;

// Load and store operands count back from the newest local, not by the declared number: after
// parameter 0 and locals 1 and 2, LoadLocal0 is the counter, LoadLocal1 the sum or array, and
// LoadLocal2 the pass count. Declaring another local would shift them all.
constexpr const char* PROGRAM = R"(
func loop
  DeclareParameter 0
  CheckArgumentCount
  PushZero
  DeclareLocalStore 1
  PushZero
  DeclareLocalStore 2
top:
  LoadLocal0
  LoadLocal2
  CompareLess
  BranchIfFalse @done
  LoadLocal1
  LoadLocal0
  Add
  StoreLocal 1
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @top
done:
  LoadLocal1
  ReturnValue

func add
  DeclareParameter 0
  DeclareParameter 1
  CheckArgumentCount
  LoadLocal0
  LoadLocal1
  Add
  ReturnValue
func calls
  DeclareParameter 0
  CheckArgumentCount
  PushZero
  DeclareLocalStore 1
  PushZero
  DeclareLocalStore 2
top:
  LoadLocal0
  LoadLocal2
  CompareLess
  BranchIfFalse @done
  MarkArguments
  LoadLocal0
  LoadLocal1
  InvokeLocal add
  StoreLocal 1
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @top
done:
  LoadLocal1
  ReturnValue

func fields
  DeclareParameter 0
  CheckArgumentCount
  PushNewArray
  DeclareLocalStore 1
  PushZero
  DeclareLocalStore 2
fill:
  LoadLocal0
  PushU8 100
  CompareLess
  BranchIfFalse @filled
  LoadLocal0
  LoadLocal0
  SelectLocalElement 1
  StoreSelected
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @fill
filled:
  PushZero
  StoreLevelField total
  PushZero
  StoreLocal0
top:
  LoadLocal0
  LoadLocal2
  CompareLess
  BranchIfFalse @done
  LoadLevelField total
  LoadLocal0
  PushU8 100
  IntRemainder
  LoadLocalElement 1
  Add
  StoreLevelField total
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @top
done:
  LoadLevelField total
  ReturnValue
)";

// The image is static because the program is set from a pointer into its code, which must outlive
// every run.
ScrAsmImage& program() {
  static ScrAsmImage image;
  static bool ready = false;
  if (ready) return image;
  ready = true;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  Scr_InitVariables();
  Scr_Init();
  std::string error;
  if (!ScrAsm_Assemble(PROGRAM, &image, &error)) std::abort();
  std::vector<ScrProgramFunction> functions;
  for (const ScrAsmFunction& f : image.functions) functions.push_back({f.offset, f.size});
  Scr_SetProgram(image.code.data(), uint32_t(image.code.size()), functions.data(), uint32_t(functions.size()));
  Scr_InitSystem();
  Scr_SetAllowLongLoops(true);
  return image;
}

void runOurs(benchmark::State& state, const char* function, int32_t expected) {
  // Looked up ahead of the loop, so the first call's engine setup and assembly stay out of the
  // timing.
  const uint32_t offset = program().functionOffset(function);
  for (auto _ : state) {
    Scr_AddInt(PASSES);
    Scr_ExecLevelThreadKeepResult(offset, 1);
    if (Scr_GetInt(0) != expected) state.SkipWithError("wrong result");
    // Drops the result just read, so that the next iteration pushes its argument onto a clean
    // stack.
    Scr_ClearOutParams();
  }
  state.SetItemsProcessed(state.iterations() * PASSES);
}

// 0 + 1 + ... + 9999 = 10000 * 9999 / 2 = 49,995,000. The product is formed before the halving, so
// a PASSES above 46,341 would overflow int32_t.
constexpr int32_t SUM = PASSES * (PASSES - 1) / 2;
// Each 100 passes add elements 0 to 99, which is 4,950, and 100 such rounds give 495,000. This
// holds only while PASSES is a multiple of 100.
constexpr int32_t FIELD_SUM = (PASSES / 100) * (99 * 100 / 2);

void BM_Ours_NumericLoop(benchmark::State& state) { runOurs(state, "loop", SUM); }
void BM_Ours_FunctionCalls(benchmark::State& state) { runOurs(state, "calls", SUM); }
void BM_Ours_ArrayAndFieldAccess(benchmark::State& state) { runOurs(state, "fields", FIELD_SUM); }
BENCHMARK(BM_Ours_NumericLoop);
BENCHMARK(BM_Ours_FunctionCalls);
BENCHMARK(BM_Ours_ArrayAndFieldAccess);

#if defined(SCR_BENCH_WITH_LUA)

// The three workloads are globals because runLua fetches them by name; add is local, so calls
// reaches it without a global lookup.
constexpr const char* LUA_PROGRAM = R"(
function loop(n)
  local s, i = 0, 0
  while i < n do s = s + i; i = i + 1 end
  return s
end
local function add(a, b) return a + b end
function calls(n)
  local s, i = 0, 0
  while i < n do s = add(i, s); i = i + 1 end
  return s
end
level = {}
function fields(n)
  local a, i = {}, 0
  while i < 100 do a[i] = i; i = i + 1 end
  level.total = 0
  i = 0
  while i < n do level.total = level.total + a[i % 100]; i = i + 1 end
  return level.total
end
)";

lua_State* lua() {
  static lua_State* L = nullptr;
  if (L) return L;
  L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, LUA_PROGRAM) != LUA_OK) std::abort();
  return L;
}

void runLua(benchmark::State& state, const char* function, int32_t expected) {
  lua_State* L = lua();
  for (auto _ : state) {
    lua_getglobal(L, function);
    lua_pushinteger(L, PASSES);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK || lua_tointeger(L, -1) != expected) state.SkipWithError("wrong result");
    // One pop balances both outcomes, since lua_pcall leaves either the single result or an error
    // message.
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * PASSES);
}

void BM_Lua_NumericLoop(benchmark::State& state) { runLua(state, "loop", SUM); }
void BM_Lua_FunctionCalls(benchmark::State& state) { runLua(state, "calls", SUM); }
void BM_Lua_ArrayAndFieldAccess(benchmark::State& state) { runLua(state, "fields", FIELD_SUM); }
BENCHMARK(BM_Lua_NumericLoop);
BENCHMARK(BM_Lua_FunctionCalls);
BENCHMARK(BM_Lua_ArrayAndFieldAccess);

// Keeps each benchmark's per-iteration times beside the usual output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Aggregate rows such as means are left out, as they would count as extra samples. The
      // accumulated time covers the whole run, so 0.5 s over 1,000 iterations is stored as 0.0005
      // s.
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
        times_[r.run_name.function_name].push_back(r.real_accumulated_time / double(r.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    // These must equal the benchmark function names after their prefix; a mismatch finds no times
    // and its ratio line is silently left out.
    static constexpr const char* WORKLOADS[] = {"NumericLoop", "FunctionCalls", "ArrayAndFieldAccess"};
    for (const char* w : WORKLOADS) {
      const double ours = median("BM_Ours_" + std::string(w));
      const double lua = median("BM_Lua_" + std::string(w));
      // Above 1 means our interpreter took longer. A zero median marks a workload that did not
      // run, for instance one filtered out, and also guards the division.
      if (ours > 0 && lua > 0) std::printf("ours / Lua, %-20s %.2fx\n", w, ours / lua);
    }
  }

 private:
  double median(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0;
    // Sorted as a copy, which leaves the stored samples in run order and lets the method stay
    // const.
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    const size_t n = t.size();
    // Three samples give t[1]; four give the mean of t[1] and t[2].
    return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> times_;
};

#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#if defined(SCR_BENCH_WITH_LUA)
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
#else
  benchmark::RunSpecifiedBenchmarks();
#endif
  benchmark::Shutdown();
  return 0;
}
