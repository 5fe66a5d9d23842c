// The client stand-in's reliable command queue with its overflow error.
#include "client/cl_public.h"

#include <cstring>
#include <mutex>

#include "client/cl_standin.h"
#include "client/cl_standin_local.h"
#include "core/calllog.h"
#include "core/error.h"

namespace {

// Guards the queue (the real client uses numbered critical section 11; only
// this file touches the stand-in's queue, so a local lock is the same).
std::mutex reliableLock;

}  // namespace

void CL_AddReliableCommand(int32_t localClientNum, const char* text) {
  if (!text || localClientNum < 0 || localClientNum >= MAX_LOCAL_CLIENTS) return;
  size_t len = std::strlen(text);
  bool full;
  {
    std::lock_guard<std::mutex> hold(reliableLock);
    full = clStandIn.reliableCount - clStandIn.reliableDelivered >= MAX_RELIABLE_COMMANDS;
    if (!full) {
      char* slot = clStandIn.reliableCommands[clStandIn.reliableCount++ % MAX_RELIABLE_COMMANDS];
      if (len > static_cast<size_t>(MAX_RELIABLE_COMMAND_CHARS)) len = MAX_RELIABLE_COMMAND_CHARS;
      std::memcpy(slot, text, len);
      slot[len] = '\0';
    }
  }
  // The error unwinds, so it is raised with the lock given back.
  if (full) Com_Error(ERR_DROP, "EXE_ERR_CLIENT_CMD_OVERFLOW");
}

void CL_DeliverReliableCommands(int32_t localClientNum, void (*run)(int32_t clientNum, const char* text)) {
  if (!run || localClientNum != 0) return;
  for (;;) {
    char text[MAX_RELIABLE_COMMAND_CHARS + 1];
    {
      std::lock_guard<std::mutex> hold(reliableLock);
      if (clStandIn.reliableDelivered == clStandIn.reliableCount) return;
      std::memcpy(text, clStandIn.reliableCommands[clStandIn.reliableDelivered % MAX_RELIABLE_COMMANDS], sizeof(text));
      ++clStandIn.reliableDelivered;
    }
    // The handler runs without the lock: it may queue a command itself.
    run(localClientNum, text);
  }
}

int32_t CL_StandInGetReliableCommandCount() {
  std::lock_guard<std::mutex> hold(reliableLock);
  return clStandIn.reliableCount;
}

const char* CL_StandInGetReliableCommand(int32_t index) {
  std::lock_guard<std::mutex> hold(reliableLock);
  if (index < 0 || index >= clStandIn.reliableCount || index < clStandIn.reliableCount - MAX_RELIABLE_COMMANDS)
    return nullptr;
  return clStandIn.reliableCommands[index % MAX_RELIABLE_COMMANDS];
}
