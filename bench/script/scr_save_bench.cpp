// Saving and restoring the script state of a game: an array of structs of
// four fields (an integer, a float, a string and a vector), an array of
// small integers under their index, and threads waiting on time and on
// notifications. Reports bytes per object and the rates of both ways.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "scrasm.h"
#include "script/scr_program.h"
#include "script/scr_save.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"

namespace {

// Both functions end up suspended, one on a notification of the level and one on time. Nothing in
// the benchmark sends "go", so the waiters are still there to be saved in every pass.
constexpr const char* PROGRAM = R"(
func waiter
  DeclareParameter 0
  CheckArgumentCount
  PushString "go"
  PushLevel
  WaitForNotify
  ReturnNothing
func sleeper
  DeclareParameter 0
  CheckArgumentCount
  PushU8 100
  WaitSeconds
  ReturnNothing
)";

struct Game {
  ScrAsmImage image;
  // 64 << 20 is 67,108,864 bytes, allocated once so that the timed loops reuse it. A save
  // overwrites the one before, and restore reads from the same memory.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(64 << 20);

  explicit Game(int structs) {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Sys_SetUnattended();
    ScrString_Init();
    Dvar_Init();
    Scr_InitVariables();
    Scr_Init();
    ScrAsm_Assemble(PROGRAM, &image, nullptr);
    // The program's texts become interned string numbers here, before the code is handed over and
    // any thread runs it.
    ScrAsm_PatchStrings(&image, [](const std::string& t) { return ScrString_Intern(t.c_str(), SCR_USER_CONST); });
    std::vector<ScrProgramFunction> fs;
    for (const ScrAsmFunction& f : image.functions) fs.push_back({f.offset, f.size});
    Scr_SetProgram(image.code.data(), uint32_t(image.code.size()), fs.data(), uint32_t(fs.size()));
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    const uint32_t level = Scr_GetVarPub().levelId;
    const uint32_t items = Scr_GetArrayInVariable(level, Scr_GetVariable(level, 500));
    const uint32_t numbers = Scr_GetArrayInVariable(level, Scr_GetVariable(level, 501));
    for (int i = 0; i < structs; ++i) {
      const uint32_t s = Scr_GetObjectInVariable(items, Scr_GetArrayVariable(items, i));
      Scr_SetVariableValue(s, Scr_GetVariable(s, 10), Scr_IntValue(i));
      Scr_SetVariableValue(s, Scr_GetVariable(s, 11), Scr_FloatValue(float(i) * 0.5f));
      ScrValue text;
      text.u.raw = 0;
      // Only two texts are shared by all the structs: i = 3 takes "odd", i = 4 takes "even".
      text.u.stringValue = ScrString_Intern(i % 2 ? "odd" : "even", 0);
      text.type = VAR_STRING;
      Scr_SetVariableValue(s, Scr_GetVariable(s, 12), text);
      const float v[3] = {float(i), 1, 2};
      ScrValue vec;
      vec.u.raw = 0;
      vec.u.vectorValue = Scr_AllocVector(v);
      vec.type = VAR_VECTOR;
      Scr_SetVariableValue(s, Scr_GetVariable(s, 13), vec);
      // The mask keeps the numbers within 0 to 127, so i = 130 stores 2.
      Scr_SetVariableValue(numbers, Scr_GetArrayVariable(numbers, i), Scr_IntValue(i & 0x7F));
    }
    // One thread for every 16 structs: 1000 / 16 gives 62, half of them sleepers (even i) and half
    // waiters.
    for (int i = 0; i < structs / 16; ++i) {
      // This pushes the single argument that the count of 1 in the next call refers to.
      Scr_AddInt(i);
      Scr_FreeThread(Scr_ExecThread(image.functionOffset(i % 2 ? "waiter" : "sleeper"), 1));
    }
  }

  uint64_t save() {
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    Scr_PrepareSave(true);
    Scr_NumberRootQueues(true);
    Scr_SaveVariables(&f, true);
    MemFile_StartSegment(&f, -1);
    // The size is read after the last segment call, and restore needs it as the length of the data
    // to read.
    return f.size;
  }
  void restore(uint64_t size) {
    // The live variables go first, so the load rebuilds the state instead of adding to it.
    Scr_FreeGameVariables();
    MemFile f;
    MemFile_InitForReading(&f, size, buffer.data(), false);
    Scr_LoadVariables(&f, true);
    Scr_FinishLoadVariables();
    MemFile_MoveToSegment(&f, -1);
  }
  ~Game() {
    // Variables are released while the class arrays and the string table still exist; the table
    // goes last.
    Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_ClearProgram();
    Scr_Shutdown();
    Dvar_Shutdown();
    ScrString_Shutdown();
  }
};

void BM_Save(benchmark::State& state) {
  Game game(int(state.range(0)));
  uint64_t size = 0;
  uint32_t objects = 0;
  for (auto _ : state) {
    size = game.save();
    benchmark::DoNotOptimize(size);
  }
  objects = Scr_GetObjectCount();
  state.counters["objects"] = double(objects);
  state.counters["file_bytes_per_object"] = double(size) / double(objects);
  state.SetItemsProcessed(int64_t(state.iterations()) * objects);
}
BENCHMARK(BM_Save)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void BM_SaveAndRestore(benchmark::State& state) {
  Game game(int(state.range(0)));
  const uint32_t objects = Scr_GetObjectCount();
  // The argument is evaluated first, so the save is complete in the buffer before restore frees
  // the variables it was made from.
  for (auto _ : state) game.restore(game.save());
  state.SetItemsProcessed(int64_t(state.iterations()) * objects);
}
BENCHMARK(BM_SaveAndRestore)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
