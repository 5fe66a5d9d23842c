/*
 * Gives core, client and renderer functions bodies that note what they are asked and answer from
 * plain variables, so a test can set the conditions first and examine the outcome afterwards.
 * Client and renderer notifications go as text into one shared list, events into a second, and
 * dvars into a map from name to number. The state outlives a test, so reset() has to run between
 * tests that share a process. The functions that would end the program or abandon the frame throw
 * instead.
 */
#include "neighbours_standin.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

#include "client/cl_public.h"
#include "core/com_clock.h"
#include "core/com_events.h"
#include "core/com_frame.h"
#include "core/common.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "platform/shim/win32/clock.h"
#include "renderer/r_public.h"

namespace standin {
std::vector<QueuedEvent> events;
std::vector<std::string> calls;
std::string commandLine;
float fullTimeScale = 1.0f;
bool handlingError = false;
bool quitRequested = false;
int32_t quitRequestCount = 0;
bool safeModeRequested = false;
bool deviceState = true;
namespace {
// Guards the two lists and the dvar map. It is not recursive, so a function that holds it must not
// call record, setDvar, dvarValue or hasCall.
std::mutex lock;
std::map<std::string, int32_t> dvars;
uint32_t inputTime = 0;
char errorText[4096];
void record(const std::string& s) {
  std::lock_guard<std::mutex> lk(lock);
  calls.push_back(s);
}
}  // namespace
void setDvar(const char* name, int32_t value) {
  std::lock_guard<std::mutex> lk(lock);
  dvars[name] = value;
}
// An unknown name reads as 0, the same as a dvar set to 0.
int32_t dvarValue(const char* name) {
  std::lock_guard<std::mutex> lk(lock);
  auto it = dvars.find(name);
  return it == dvars.end() ? 0 : it->second;
}
bool hasCall(const std::string& call) {
  std::lock_guard<std::mutex> lk(lock);
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}
void reset() {
  std::lock_guard<std::mutex> lk(lock);
  events.clear();
  calls.clear();
  commandLine.clear();
  fullTimeScale = 1.0f;
  handlingError = false;
  quitRequested = false;
  quitRequestCount = 0;
  safeModeRequested = false;
  deviceState = true;
  dvars.clear();
  inputTime = 0;
}
}  // namespace standin

using namespace standin;


// core
uint32_t Sys_Milliseconds() { return ShimClock_Milliseconds(); }
float Com_GetFullTimeScale() { return fullTimeScale; }
bool Com_IsHandlingError() { return handlingError; }
const char* Com_GetErrorText() { return errorText; }
// The message is formatted before the throw, so Com_GetErrorText() still has it after the
// unwinding. It is cut to 4095 characters and a terminator.
void Com_Error(int32_t code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(errorText, sizeof(errorText), fmt, ap);
  va_end(ap);
  throw ComErrorUnwind{code};
}
void Sys_Error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char text[4096];
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  throw StandInFatal{text};
}
void Com_Quit() { throw StandInQuit{}; }
void Sys_RequestQuit() {
  quitRequested = true;
  ++quitRequestCount;
  record("Sys_RequestQuit");
}
// Only the flag drops. The count keeps growing, so request, clear, request leaves the flag true
// and the count at 2.
void Sys_ClearQuitRequest() { quitRequested = false; }
const char* Com_GetCommandLine() { return commandLine.c_str(); }
void Com_RequestSafeMode() { safeModeRequested = true; }

void Sys_QueEvent(uint32_t time, uint32_t type, int32_t value, int32_t value2, int32_t, void*) {
  std::lock_guard<std::mutex> lk(lock);
  events.push_back({time, type, value, value2});
}
uint32_t Sys_GetInputMessageTime() { return inputTime; }
void Sys_SetInputMessageTime(uint32_t time) { inputTime = time; }

// dvars
bool Dvar_GetBoolByName(const char* name) { return dvarValue(name) != 0; }
int32_t Dvar_GetIntByName(const char* name) { return dvarValue(name); }
void Dvar_SetIntByName(const char* name, int32_t value) { setDvar(name, value); }
// There are no dvar objects here: this and Dvar_RegisterBool answer null, and values are reached
// by name alone.
dvar* Dvar_FindVar(const char*) { return nullptr; }
void Dvar_ClearModified(dvar*) {}
dvar* Dvar_RegisterBool(const char* name, bool value, uint32_t) {
  {
    // The lock is released before setDvar takes it again, or the thread would block on itself. A
    // value already present wins: a name set to 0 beforehand and then registered as true stays 0.
    std::lock_guard<std::mutex> lk(lock);
    if (dvars.count(name)) return nullptr;
  }
  setDvar(name, value ? 1 : 0);
  return nullptr;
}

// client
void CIN_StopBackgroundIO() { record("CIN_StopBackgroundIO"); }
void IN_ActivateMouse(int32_t active) { record("IN_ActivateMouse " + std::to_string(active)); }
void IN_DeactivateMouse(int32_t active) { record("IN_DeactivateMouse " + std::to_string(active)); }
void IN_MouseEvent(int32_t state) { record("IN_MouseEvent " + std::to_string(state)); }
void IN_RecenterMouse() { record("IN_RecenterMouse"); }
void IN_Init() { record("IN_Init"); }
void CL_ClearKeyStates(int32_t localClientNum) { record("CL_ClearKeyStates " + std::to_string(localClientNum)); }

// renderer
bool R_CheckDeviceState() { return deviceState; }
void R_WindowMoved() { record("R_WindowMoved"); }
void R_LockGfxContext() { record("R_LockGfxContext"); }
void R_UnlockGfxContext() { record("R_UnlockGfxContext"); }
void R_AcquireDeviceLock() { record("R_AcquireDeviceLock"); }
