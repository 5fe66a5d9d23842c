// Local time and byte helpers.
#include "core/math/com_misc.h"

#include <cstring>
#include <ctime>

// Wraps the C library's time, fill and copy calls; the reentrant localtime_r writes into a struct
// on the stack, so no shared static buffer is involved.
uint32_t Com_LocalTime(int32_t t, int* fields) {
  const time_t value = t == 0 ? std::time(nullptr) : static_cast<time_t>(t);
  if (fields) {
    struct tm local {};
    // A failed conversion leaves fields as the caller had them, and the time is still returned.
    if (localtime_r(&value, &local)) {
      fields[0] = local.tm_sec;
      fields[1] = local.tm_min;
      fields[2] = local.tm_hour;
      fields[3] = local.tm_mday;
      fields[4] = local.tm_mon;
      fields[5] = local.tm_year;
      fields[6] = local.tm_wday;
      fields[7] = local.tm_yday;
      fields[8] = local.tm_isdst;
    }
  }
  return static_cast<uint32_t>(value);
}

void* Com_SetBytes(void* dst, int value, size_t n) { return std::memset(dst, value, n); }

void* Com_CopyBytes(void* dst, const void* src, size_t n) { return std::memcpy(dst, src, n); }
