// The client stand-in's reliable command queue with its overflow error.
#include "client/cl_public.h"

#include <cstring>
#include <mutex>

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
    full = clStandIn.reliableCount == MAX_RELIABLE_COMMANDS;
    if (!full) {
      char* slot = clStandIn.reliableCommands[clStandIn.reliableCount++];
      if (len > static_cast<size_t>(MAX_RELIABLE_COMMAND_CHARS)) len = MAX_RELIABLE_COMMAND_CHARS;
      std::memcpy(slot, text, len);
      slot[len] = '\0';
    }
  }
  // The error unwinds, so it is raised with the lock given back.
  if (full) Com_Error(ERR_DROP, "EXE_ERR_CLIENT_CMD_OVERFLOW");
}
