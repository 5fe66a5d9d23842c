// Stand-in of the client game's server commands: the reliable copy the
// server hands over, the configstring table (cg_start.h) the "cs" commands
// set, the portal groups "enablepg" hands to the renderer, and a record of
// every command executed.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_start.h"
#include "renderer/r_public.h"

namespace {

struct ServerCommandStandIn {
  ReliableCommandQueue copies[CG_MAX_LOCAL_CLIENTS];
  std::vector<std::string> executed;
};
ServerCommandStandIn cgCommands;

// "enablepg <targetname index> <0|1>": a portal group of the renderer's.
void enablePortalGroup(const char* args) {
  char* rest = nullptr;
  const long nameIndex = std::strtol(args, &rest, 10);
  if (rest == args || *rest != ' ') return;
  const char* flag = rest + 1;
  const long enable = std::strtol(flag, &rest, 10);
  if (rest == flag) return;
  R_EnablePortalGroup(int32_t(nameIndex), enable != 0);
}

void executeCommand(const char* text) {
  cgCommands.executed.emplace_back(text);
  if (std::strncmp(text, "enablepg ", 9) == 0) {
    enablePortalGroup(text + 9);
    return;
  }
  if (std::strncmp(text, "cs ", 3) != 0) return;
  char* rest = nullptr;
  const long index = std::strtol(text + 3, &rest, 10);
  if (rest == text + 3 || index < 0 || index >= CG_MAX_CONFIGSTRINGS) return;
  if (*rest == ' ') ++rest;
  CG_SetConfigstring(int32_t(index), rest);
}

}  // namespace

ReliableCommandQueue* CG_GetReliableCopy(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  return &cgCommands.copies[localClientNum];
}

void CG_SetReliableAcknowledge(int32_t localClientNum, int32_t acknowledge) {
  if (ReliableCommandQueue* copy = CG_GetReliableCopy(localClientNum)) copy->acknowledge = acknowledge;
}

void CG_ExecuteNewServerCommands(int32_t localClientNum) {
  ReliableCommandQueue* copy = CG_GetReliableCopy(localClientNum);
  if (!copy) return;
  // The server checked the queue it handed over; the copy is read only
  // within its used text all the same.
  for (int64_t n = int64_t(copy->acknowledge) + 1; n <= copy->sequence; ++n) {
    const uint32_t offset = copy->offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)];
    if (copy->used <= 0 || copy->used > SV_RELIABLE_TEXT_BYTES || offset >= uint32_t(copy->used) ||
        copy->text[copy->used - 1] != '\0')
      break;
    executeCommand(copy->text + offset);
  }
  copy->acknowledge = copy->sequence;
}

const char* CG_GetConfigString(int32_t index) { return CL_GetConfigstring(index); }

void CG_ClearServerCommandState() {
  for (ReliableCommandQueue& copy : cgCommands.copies) copy = ReliableCommandQueue{};
  CG_ReleaseConfigstrings();
}

std::vector<std::string> CG_StandInExecutedServerCommands() { return cgCommands.executed; }
void CG_StandInClearExecutedServerCommands() { cgCommands.executed.clear(); }
