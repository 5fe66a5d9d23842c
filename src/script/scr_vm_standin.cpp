// Stand-in of the script VM's engine-facing entry points: each records its
// call and keeps the least state its callers rely on, until the variables,
// threads and interpreter exist. The two hunk users are real.
#include <mutex>

#include "core/calllog.h"
#include "core/memory/hunk.h"
#include "script/scr_vm.h"
#include "script/scr_vm_standin.h"

namespace {

struct VmStandin {
  std::mutex lock;
  ScrVmStandinState state{};
  std::vector<ScrVmStandinArg> args;
  std::vector<int32_t> results;
  HunkUser* programHunkUser = nullptr;
  HunkUser* canonicalStringHunkUser = nullptr;
};

VmStandin g_vm;

}  // namespace

void Scr_InitHunkUsers() {
  CallLog_Record("Scr_InitHunkUsers");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  if (!g_vm.programHunkUser) {
    g_vm.programHunkUser = Hunk_UserCreate(SCR_PROGRAM_HUNK_SIZE, SCR_PROGRAM_HUNK_NAME, false, SCR_HUNK_USER_TYPE);
  }
  if (!g_vm.canonicalStringHunkUser) {
    g_vm.canonicalStringHunkUser =
        Hunk_UserCreate(SCR_CANONICAL_STRING_HUNK_SIZE, SCR_CANONICAL_STRING_HUNK_NAME, false, SCR_HUNK_USER_TYPE);
  }
  g_vm.state.hunkUsersCreated = true;
}

void Scr_FreeHunkUsers() {
  CallLog_Record("Scr_FreeHunkUsers");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  if (g_vm.programHunkUser) Hunk_UserDestroy(g_vm.programHunkUser);
  if (g_vm.canonicalStringHunkUser) Hunk_UserDestroy(g_vm.canonicalStringHunkUser);
  g_vm.programHunkUser = nullptr;
  g_vm.canonicalStringHunkUser = nullptr;
  g_vm.state.hunkUsersCreated = false;
}

HunkUser* Scr_GetProgramHunkUser() {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  return g_vm.programHunkUser;
}

HunkUser* Scr_GetCanonicalStringHunkUser() {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  return g_vm.canonicalStringHunkUser;
}

void Scr_InitVariables() {
  CallLog_Record("Scr_InitVariables");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state.variablesInitialized = true;
}

void Scr_Init() {
  CallLog_Record("Scr_Init");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state.started = true;
  g_vm.state.initFlag = true;
}

void Scr_Shutdown() {
  CallLog_Record("Scr_Shutdown");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state.started = false;
}

void Scr_ClearInitFlag() {
  CallLog_Record("Scr_ClearInitFlag");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state.initFlag = false;
}

void Scr_SetAnimCheck(bool enabled) {
  CallLog_Record("Scr_SetAnimCheck");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state.animCheck = enabled;
}

// No script ever executes in the stand-in, so the error always returns to
// the builtin (whose argument readers then answer 0).
void Scr_Error(const char*) {
  CallLog_Record("Scr_Error");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  ++g_vm.state.errorCount;
}

uint32_t Scr_GetNumParam() {
  CallLog_Record("Scr_GetNumParam");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  return static_cast<uint32_t>(g_vm.args.size());
}

ScrValueType Scr_GetType(uint32_t index) {
  CallLog_Record("Scr_GetType");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  return index < g_vm.args.size() ? g_vm.args[index].type : VAR_UNDEFINED;
}

ScrValueType Scr_GetPointerType(uint32_t index) {
  CallLog_Record("Scr_GetPointerType");
  {
    std::lock_guard<std::mutex> guard(g_vm.lock);
    if (index < g_vm.args.size() && g_vm.args[index].type == VAR_POINTER) return g_vm.args[index].pointerType;
  }
  Scr_Error();
  return VAR_UNDEFINED;
}

const char* Scr_GetString(uint32_t index) {
  CallLog_Record("Scr_GetString");
  {
    std::lock_guard<std::mutex> guard(g_vm.lock);
    if (index < g_vm.args.size() && g_vm.args[index].type == VAR_STRING && g_vm.args[index].text) {
      return g_vm.args[index].text;
    }
  }
  Scr_Error();
  return "";
}

void Scr_AddInt(int32_t value) {
  CallLog_Record("Scr_AddInt");
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.results.push_back(value);
}

ScrVmStandinState ScrVmStandin_GetState() {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  return g_vm.state;
}

void ScrVmStandin_SetArgs(const std::vector<ScrVmStandinArg>& args) {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.args = args;
}

std::vector<int32_t> ScrVmStandin_TakeResults() {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  std::vector<int32_t> out;
  out.swap(g_vm.results);
  return out;
}

void ScrVmStandin_Reset() {
  Scr_FreeHunkUsers();
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state = {};
  g_vm.args.clear();
  g_vm.results.clear();
}
