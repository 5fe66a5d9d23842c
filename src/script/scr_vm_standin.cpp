// Stand-in of the script VM's entry points that are not built yet: each
// records its call and keeps the least state its callers rely on.
#include <mutex>

#include "core/calllog.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_standin.h"

namespace {

struct VmStandin {
  std::mutex lock;
  ScrVmStandinState state{};
};

VmStandin g_vm;

}  // namespace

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

ScrVmStandinState ScrVmStandin_GetState() {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  return g_vm.state;
}

void ScrVmStandin_SetInitFlag() {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state.initFlag = true;
}

void ScrVmStandin_Reset() {
  std::lock_guard<std::mutex> guard(g_vm.lock);
  g_vm.state = {};
}
