// What start-up records for every layer.
#include "core/com_startup.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps one process-wide record that start-up fills through the setters and other layers read
// through the getters. The version text is built from the build text, and both are formatted into
// buffers inside the record, so callers get pointers that stay usable but whose text is rewritten
// by the next call.
struct StartupFacts {
  char rawCommandLine[MAX_COMMAND_LINE];
  bool safeModeRequested;
  bool comInitDone;
  char buildString[64];
  char versionString[128];
};
StartupFacts g_facts;

}  // namespace

void Com_SetCommandLine(const char* text) {
  // strncpy writes no terminator when the text fills the whole count, so the last byte is set
  // separately.
  std::strncpy(g_facts.rawCommandLine, text ? text : "", MAX_COMMAND_LINE - 1);
  g_facts.rawCommandLine[MAX_COMMAND_LINE - 1] = '\0';
}

const char* Com_GetCommandLine() { return g_facts.rawCommandLine; }

void Com_RequestSafeMode() { g_facts.safeModeRequested = true; }
bool Com_IsSafeModeRequested() { return g_facts.safeModeRequested; }

void Com_SetInitDone() { g_facts.comInitDone = true; }
bool Com_IsInitDone() { return g_facts.comInitDone; }

const char* Com_GetBuildString() {
  std::snprintf(g_facts.buildString, sizeof(g_facts.buildString), "%d %s", BUILD_NUMBER, BUILD_DATE);
  return g_facts.buildString;
}

int32_t Com_GetBuildNumber() { return BUILD_NUMBER; }

const char* Com_GetVersionString() {
  std::snprintf(g_facts.versionString, sizeof(g_facts.versionString), "%s %s build %s %s", PRODUCT_CODE,
                PRODUCT_VERSION, Com_GetBuildString(), BUILD_PLATFORM);
  return g_facts.versionString;
}

void Com_ResetStartupFacts() { g_facts = StartupFacts{}; }
