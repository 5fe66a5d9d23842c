// The Windows layer's tests run it against the real core services (errors,
// dvars, the event queue, quit requests). The client and the renderer above
// it are fakes installed through the core's hooks; they record their calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/com_events.h"

// Starts the core services the layer uses and installs the fakes; the
// destructor stops them again.
class PlatformTestEnv {
 public:
  PlatformTestEnv();
  ~PlatformTestEnv();
  PlatformTestEnv(const PlatformTestEnv&) = delete;
  PlatformTestEnv& operator=(const PlatformTestEnv&) = delete;
};

namespace fakes {
// Calls the fakes received, as "IN_ActivateMouse 1", "R_WindowMoved", ...
bool hasCall(const std::string& call);
int32_t countCalls(const std::string& prefix);
// What the fake renderer's device check answers.
void setDeviceState(bool ok);
// The real dvar registry: sets an existing dvar, or registers it.
void setDvar(const char* name, int32_t value);
int32_t dvarValue(const char* name);
// The events the layer queued, oldest first (the queue is emptied).
std::vector<SysEvent> takeEvents();
}  // namespace fakes
