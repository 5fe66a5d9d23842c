// Local-time conversion and the engine's byte fill and copy entry points.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int LOCAL_TIME_FIELD_COUNT = 9;

// t == 0 means now. When fields is given and the conversion succeeds, the
// broken-down local time is stored as seconds, minutes, hours, day of month,
// month (0-11), years since 1900, day of week, day of year, daylight flag.
// Returns the low 32 bits of the time value used.
uint32_t Com_LocalTime(int32_t t, int* fields);
void* Com_SetBytes(void* dst, int value, size_t n);
// The ranges must not overlap.
void* Com_CopyBytes(void* dst, const void* src, size_t n);
