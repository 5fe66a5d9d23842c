// Stand-in of the script VM's entry points that are not built yet: each
// records its call and keeps the least state its callers rely on, until the
// threads, the anim trees and the rest of the interpreter exist. The two
// hunk users are real.
#include <mutex>

#include "core/calllog.h"
#include "core/memory/hunk.h"
#include "script/scr_animtree.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_standin.h"

namespace {

struct VmStandin {
  std::mutex lock;
  ScrVmStandinState state{};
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

// No anim tree is ever built yet.
uint32_t Scr_GetAnimTreeCount() { return 0; }
const XAnimTree* Scr_GetAnimTreeSet(uint32_t) { return nullptr; }
const char* Scr_GetAnimName(uint32_t) { return nullptr; }

ScrVmStandinState ScrVmStandin_GetState() {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  return g_vm.state;
}

void ScrVmStandin_SetInitFlag() {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state.initFlag = true;
}

void ScrVmStandin_Reset() {
  Scr_FreeHunkUsers();
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state = {};
}
