// Argument helpers shared by the pure builtins' files (not an interface:
// only gscr_*.cpp include it).
#pragma once

#include <cstdint>

#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace gscr {

// Scr_Error returns where no script runs; each failed check then ends the
// builtin without a result, so checks read `if (!ok) return;`.
inline bool fail(const char* text) {
  Scr_Error(text);
  return false;
}

inline bool countIs(uint32_t count, const char* usage) { return Scr_GetNumParam() == count || fail(usage); }
inline bool countAtLeast(uint32_t count, const char* usage) { return Scr_GetNumParam() >= count || fail(usage); }

// A script number as an int: values past the int range saturate and NaN is
// 0, so no float argument converts out of range.
inline int32_t saturatedInt(float v) {
  if (v != v) return 0;
  if (v <= -2147483648.0f) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The array object of argument `index`, or 0 after a script error.
inline uint32_t arrayArg(uint32_t index, const char* what) {
  if (Scr_GetType(index) != VAR_POINTER || Scr_GetPointerType(index) != VAR_ARRAY) {
    fail(what);
    return 0;
  }
  return Scr_GetObject(index);
}

// Walks an array's elements in their order (oldest first).
template <typename Fn>
inline bool forEachElement(uint32_t array, Fn&& fn) {
  for (uint32_t e = Scr_FindLastChild(array); e != 0; e = Scr_FindPrevSibling(array, e))
    if (!fn(Scr_GetVariableType(array, e), *Scr_GetVariableValueAddress(array, e))) return false;
  return true;
}

// Result arrays: Scr_MakeArray, then a push and one of these per element.
inline void appendFloat(float v) {
  Scr_AddFloat(v);
  Scr_AddArray();
}
inline void appendVector(const float* v) {
  Scr_AddVector(v);
  Scr_AddArray();
}

}  // namespace gscr
