// The co-op sync checksum: a running 32-bit value (wrap-around) of what the
// game feeds in, with an on/off switch. Both machines of a session feed the
// same values in the same order, so equal checksums say they stayed in
// step. The feeding functions take the caller's source file and line, which
// are not used.
#pragma once

#include <cstdint>

void SV_SyncHashEnable();
void SV_SyncHashDisable();
bool SV_SyncHashIsEnabled();
// h += 2791 + v * 2791.
void SV_SyncHashInt(int32_t value, const char* file, int32_t line);
// s := sum of each character (a signed byte) + (index mod 137) * 4447;
// h += 2791 + s * 2791. A null text counts as empty.
void SV_SyncHashString(const char* text, const char* file, int32_t line);
// Per float with bits b: h += 3253 + b * 3253.
void SV_SyncHashVec3(const float* v, const char* file, int32_t line);
uint32_t SV_SyncHashGet();
// Checksum 0 and off (a new session or level).
void SV_SyncHashReset();
