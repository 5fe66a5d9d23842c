// Recording stand-ins of the modules the Windows layer calls (error path,
// dvars, event queue, client input, renderer), private to these tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QueuedEvent {
  uint32_t time;
  uint32_t type;
  int32_t value;
  int32_t value2;
};

// Thrown by the stand-ins of Com_Quit and Sys_Error.
struct StandInQuit {};
struct StandInFatal {
  std::string text;
};

namespace standin {
extern std::vector<QueuedEvent> events;
extern std::vector<std::string> calls;  // "IN_ActivateMouse 1", "R_WindowMoved", ...
extern std::string commandLine;
extern float fullTimeScale;
extern bool handlingError;
extern bool quitRequested;
extern int32_t quitRequestCount;
extern bool safeModeRequested;
extern bool deviceState;
void setDvar(const char* name, int32_t value);
int32_t dvarValue(const char* name);
bool hasCall(const std::string& call);
void reset();
}  // namespace standin

