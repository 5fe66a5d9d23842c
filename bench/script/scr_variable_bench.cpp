// Script variables on the paths every script instruction takes: field
// lookup and store, array append and element read, object allocation and
// free, and a builtin call with its argument reads and result push.
#include <benchmark/benchmark.h>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  Scr_InitVariables();
  Scr_Init();
}

// Reads and writes of one of 64 fields of a struct.
void BM_FieldGetSet(benchmark::State& state) {
  startOnce();
  const uint32_t s = Scr_AllocObject();
  for (uint32_t n = 1; n <= 64; ++n) Scr_SetVariableValue(s, Scr_GetVariable(s, n * 13), Scr_IntValue(0));
  uint32_t n = 0;
  for (auto _ : state) {
    const ScrVariableName name = (n++ & 63) * 13 + 13;
    const uint32_t e = Scr_GetVariable(s, name);
    const ScrValue v = Scr_GetVariableValue(s, e);
    Scr_SetVariableValue(s, e, Scr_IntValue(v.u.intValue + 1));
  }
  state.SetItemsProcessed(state.iterations());
  Scr_RemoveRefToObject(s);
}
BENCHMARK(BM_FieldGetSet);

// Appends state.range(0) elements to a fresh array, then frees it.
void BM_ArrayAppend(benchmark::State& state) {
  startOnce();
  const int32_t count = int32_t(state.range(0));
  for (auto _ : state) {
    const uint32_t a = Scr_AllocArray();
    for (int32_t i = 0; i < count; ++i) Scr_SetVariableValue(a, Scr_GetNewVariable(a, Scr_IntegerKeyName(i)), Scr_IntValue(i));
    Scr_RemoveRefToObject(a);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ArrayAppend)->Arg(16)->Arg(1024);

// Element reads of a 1024-element array.
void BM_ArrayRead(benchmark::State& state) {
  startOnce();
  const uint32_t a = Scr_AllocArray();
  for (int32_t i = 0; i < 1024; ++i) Scr_SetVariableValue(a, Scr_GetNewVariable(a, Scr_IntegerKeyName(i)), Scr_IntValue(i));
  int32_t i = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    const uint32_t e = Scr_FindArrayVariable(a, i++ & 1023);
    sum += Scr_GetVariableValueAddress(a, e)->intValue;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  Scr_RemoveRefToObject(a);
}
BENCHMARK(BM_ArrayRead);

// A struct with four fields made and freed.
void BM_ObjectAllocFree(benchmark::State& state) {
  startOnce();
  for (auto _ : state) {
    const uint32_t s = Scr_AllocObject();
    for (uint32_t n = 1; n <= 4; ++n) Scr_SetVariableValue(s, Scr_GetNewVariable(s, n), Scr_IntValue(int32_t(n)));
    Scr_RemoveRefToObject(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectAllocFree);

// Copy on write of a shared 64-element array.
void BM_ArrayCopyOnWrite(benchmark::State& state) {
  startOnce();
  const uint32_t holder = Scr_AllocObject();
  const uint32_t a = Scr_AllocArray();
  for (int32_t i = 0; i < 64; ++i) Scr_SetVariableValue(a, Scr_GetNewVariable(a, Scr_IntegerKeyName(i)), Scr_IntValue(i));
  ScrValue v;
  v.u.raw = 0;
  v.u.pointerValue = a;
  v.type = VAR_POINTER;
  const uint32_t original = Scr_GetVariable(holder, 1);
  Scr_SetVariableValue(holder, original, v);
  const uint32_t alias = Scr_GetVariable(holder, 2);
  for (auto _ : state) {
    Scr_SetVariableValue(holder, alias, Scr_GetVariableValue(holder, original));
    benchmark::DoNotOptimize(Scr_EvalArrayRef(holder, alias));
  }
  state.SetItemsProcessed(state.iterations());
  Scr_RemoveRefToObject(holder);
}
BENCHMARK(BM_ArrayCopyOnWrite);

void addsTwoInts(ScrEntRef, uint32_t) { Scr_AddInt(Scr_GetInt(0) + Scr_GetInt(1)); }

// A two-argument builtin call: arguments pushed, read, replaced by the result.
void BM_BuiltinCall(benchmark::State& state) {
  startOnce();
  Scr_RegisterBuiltin(addsTwoInts, 0, 1);
  for (auto _ : state) {
    Scr_AddInt(2);
    Scr_AddInt(3);
    Scr_ClearPushedCount();
    Scr_CallBuiltin(1, 2);
    Scr_PopValue();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuiltinCall);

}  // namespace

BENCHMARK_MAIN();
