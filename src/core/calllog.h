// A record of calls into the stand-ins of subsystems that do not exist on
// this platform yet. Tests read it to check start-up and frame order; the
// engine itself never reads it. Thread-safe.
#pragma once

#include <string>
#include <vector>

// Appends one entry (usually the called function's name, optionally with
// its arguments, e.g. "DB_LoadZones code_pre_gfx").
void CallLog_Record(const char* entry);
void CallLog_Recordf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Turns recording on or off (off by default, so the running engine pays
// nothing); Clear empties the record.
void CallLog_Enable(bool enable);
void CallLog_Clear();

// A copy of the entries so far, oldest first.
std::vector<std::string> CallLog_Entries();
