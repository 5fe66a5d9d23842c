// Builtin calls from a script: a loop of 1,000,000 passes that calls an
// empty builtin function, the same loop calling an empty builtin method on
// an entity, one calling a method that looks up its game entity, and the
// bare loop beside them. Items are loop passes (one call each).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "platform/win/sys_threads.h"
#include "scrasm.h"
#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

constexpr int32_t PASSES = 1000000;
constexpr uint32_t ENTITY = 5;
// An id no table lists, for the entity-reading method.
constexpr uint32_t ENTITY_METHOD_ID = 0x8548;

// 3 is a function on the shared empty body, 0x8025 (32805) a method on it.
constexpr const char* PROGRAM = R"(
func bare
  DeclareParameter 0
  CheckArgumentCount
  PushZero
  DeclareLocalStore 1
top:
  LoadLocal0
  LoadLocal1
  CompareLess
  BranchIfFalse @done
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @top
done:
  ReturnNothing

func functions
  DeclareParameter 0
  CheckArgumentCount
  PushZero
  DeclareLocalStore 1
top:
  LoadLocal0
  LoadLocal1
  CompareLess
  BranchIfFalse @done
  InvokeBuiltin0 3
  PopTop
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @top
done:
  ReturnNothing

func methods
  DeclareParameter 0
  CheckArgumentCount
  PushZero
  DeclareLocalStore 1
top:
  LoadLocal0
  LoadLocal1
  CompareLess
  BranchIfFalse @done
  PushSelf
  InvokeBuiltinMethod0 32805
  PopTop
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @top
done:
  ReturnNothing

func entitymethods
  DeclareParameter 0
  CheckArgumentCount
  PushZero
  DeclareLocalStore 1
top:
  LoadLocal0
  LoadLocal1
  CompareLess
  BranchIfFalse @done
  PushSelf
  InvokeBuiltinMethod0 34120
  PopTop
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @top
done:
  ReturnNothing
)";

int64_t entitiesSeen = 0;
void readEntity(ScrEntRef self, uint32_t) {
  if (GetEntity(self) != nullptr) ++entitiesSeen;
}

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
  G_InitEntities();
  G_InitEntity(ENTITY);
  Scr_AllocClassArrays(SCR_CLASS_ENTITY);
  // What a script link does with the builtin tables.
  Scr_ClearBuiltins();
  GScr_RegisterBuiltinFunctions();
  GScr_RegisterBuiltinMethods();
  Scr_RegisterBuiltin(readEntity, 0, ENTITY_METHOD_ID);
  return image;
}

void run(benchmark::State& state, const char* function, bool onEntity) {
  const uint32_t offset = program().functionOffset(function);
  for (auto _ : state) {
    Scr_AddInt(PASSES);
    const uint32_t thread =
        onEntity ? Scr_ExecEntThreadNum(ENTITY, SCR_CLASS_ENTITY, offset, 1) : Scr_ExecThread(offset, 1);
    Scr_FreeThread(thread);
  }
  state.SetItemsProcessed(state.iterations() * PASSES);
}

void BM_BareLoop(benchmark::State& state) { run(state, "bare", false); }
void BM_EmptyFunctionCalls(benchmark::State& state) { run(state, "functions", false); }
void BM_EmptyMethodCallsOnAnEntity(benchmark::State& state) { run(state, "methods", true); }
void BM_GetEntityMethodCalls(benchmark::State& state) {
  entitiesSeen = 0;
  run(state, "entitymethods", true);
  if (entitiesSeen != int64_t(state.iterations()) * PASSES) state.SkipWithError("GetEntity missed the entity");
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyFunctionCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyMethodCallsOnAnEntity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetEntityMethodCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
