// Recording stand-in of what the server-command handlers hand on to parts
// not built yet (cg_servercmds_services.h), of the handlers of the words
// whose own handling is not built yet, and of the record of executed
// commands (cg_standin.h).
#include <mutex>
#include <string>
#include <vector>

#include "cgame/cg_servercmds_services.h"
#include "cgame/cg_servercmds_standin.h"
#include "cgame/cg_standin.h"
#include "cgame/hud/cg_hud.h"
#include "core/commands/cmd.h"

namespace {

StandInRecorder g_recorder;

// Most executed commands kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_COMMANDS = 256;
std::mutex executedLock;
std::vector<std::string> executed;

}  // namespace

void CG_StandInRecordExecutedServerCommand(const char* text);
void CG_StandInRecordExecutedServerCommand(const char* text) {
  std::lock_guard<std::mutex> hold(executedLock);
  if (executed.size() >= MAX_RECORDED_COMMANDS) executed.erase(executed.begin());
  executed.emplace_back(text);
}

std::vector<std::string> CG_StandInExecutedServerCommands() {
  std::lock_guard<std::mutex> hold(executedLock);
  return executed;
}
void CG_StandInClearExecutedServerCommands() {
  std::lock_guard<std::mutex> hold(executedLock);
  executed.clear();
}

StandInRecorder& CG_StandInServerCommandRecorder() { return g_recorder; }

void CG_SetHudOffhandItem(int32_t lc, int32_t item) { g_recorder.record("CG_SetHudOffhandItem", "%d %d", lc, item); }
// The item's flash element is forced on for the next HUD frame; the call is
// recorded for the tests of the handlers that flag it.
void CG_FlagHudItemChanged(int32_t lc, int32_t flag) {
  g_recorder.record("CG_FlagHudItemChanged", "%d %d", lc, flag);
  CG_ForceFlashElement(lc, flag);
}
void CG_SetViewRenderCmdFlag(int32_t lc, int32_t flag) {
  g_recorder.record("CG_SetViewRenderCmdFlag", "%d %d", lc, flag);
}
void CG_FadeViewModel(int32_t lc, float amount, float time) {
  g_recorder.record("CG_FadeViewModel", "%d %g %g", lc, amount, time);
}
void Phys_SetGravityAll(const float* g) { g_recorder.record("Phys_SetGravityAll", "%g %g %g", g[0], g[1], g[2]); }
void CG_OpenVictoryScreen(int32_t lc, const char* menuName) {
  g_recorder.record("CG_OpenVictoryScreen", "%d \"%s\"", lc, menuName);
}
void CG_SendWatchedDvarUpdate(int32_t controller, const char* dvarName) {
  g_recorder.record("CG_SendWatchedDvarUpdate", "%d \"%s\"", controller, dvarName);
}

// Records the word and its arguments as "pending word arg1 arg2 ...".
void CG_PendingServerCommand(int32_t lc, const char* word) {
  std::string args = std::to_string(lc) + " " + word;
  for (int32_t i = 1; i < Cmd_Argc(); ++i) args += std::string(" ") + Cmd_Argv(i);
  g_recorder.record("pending", "%s", args.c_str());
}
