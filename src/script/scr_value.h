// Kinds of script values and objects (one number space for both).
#pragma once

#include <cstdint>

enum ScrValueType : int32_t {
  VAR_UNDEFINED = 0,
  VAR_POINTER = 1,          // object reference
  VAR_STRING = 2,
  VAR_ISTRING = 3,          // localized string
  VAR_VECTOR = 4,
  VAR_FLOAT = 5,
  VAR_INTEGER = 6,
  VAR_CODEPOS = 7,
  VAR_PRECODEPOS = 8,       // argument marker
  VAR_FUNCTION = 9,
  VAR_BUILTIN_FUNCTION = 10,
  VAR_BUILTIN_METHOD = 11,
  VAR_STACK = 12,           // saved thread stack
  VAR_ANIMATION = 13,
  VAR_DEVELOPER_CODEPOS = 14,
  VAR_THREAD = 15,
  VAR_NOTIFY_THREAD = 16,
  VAR_TIME_THREAD = 17,
  VAR_CHILD_THREAD = 18,
  VAR_OBJECT = 19,          // struct
  VAR_DEAD_ENTITY = 20,
  VAR_ENTITY = 21,
  VAR_ARRAY = 22,
  VAR_DEAD_THREAD = 23,
  VAR_FREE = 24,
  VAR_COUNT = 27,
};
