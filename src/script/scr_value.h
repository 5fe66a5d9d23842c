// Kinds of script values and objects (one number space for both), the tagged
// value of the value stack and of variables, and entity references.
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
  VAR_CODEPOS = 7,          // also the frame-base marker on the value stack
  VAR_PRECODEPOS = 8,       // argument marker
  VAR_FUNCTION = 9,
  VAR_BUILTIN_FUNCTION = 10,
  VAR_BUILTIN_METHOD = 11,
  VAR_STACK = 12,           // saved thread stack
  VAR_ANIMATION = 13,       // tree index in bits 16-31, animation in bits 0-15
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

struct ScrSavedStack;

// The 8-byte payload of a value; which member is live follows the type.
union ScrValuePayload {
  int32_t intValue;               // VAR_INTEGER
  float floatValue;               // VAR_FLOAT
  uint32_t stringValue;           // VAR_STRING, VAR_ISTRING: a ScrString
  uint32_t pointerValue;          // VAR_POINTER: an object id
  uint32_t idValue;               // builtin ids, animations
  const float* vectorValue;       // VAR_VECTOR: the first of three floats
  const char* codePosValue;       // VAR_CODEPOS, VAR_FUNCTION
  ScrSavedStack* stackValue;      // VAR_STACK
  uint64_t raw;
};
static_assert(sizeof(ScrValuePayload) == 8);

// A tagged value: the payload, then its kind.
struct ScrValue {
  ScrValuePayload u;
  ScrValueType type;
};
static_assert(sizeof(ScrValue) == 16 && alignof(ScrValue) == 8);

inline ScrValue Scr_UndefinedValue() {
  ScrValue v;
  v.u.raw = 0;
  v.type = VAR_UNDEFINED;
  return v;
}
inline ScrValue Scr_IntValue(int32_t i) {
  ScrValue v;
  v.u.raw = 0;
  v.u.intValue = i;
  v.type = VAR_INTEGER;
  return v;
}
inline ScrValue Scr_FloatValue(float f) {
  ScrValue v;
  v.u.raw = 0;
  v.u.floatValue = f;
  v.type = VAR_FLOAT;
  return v;
}

// The self of a builtin method: entity number in bits 0-15, entity class in
// bits 16-31.
using ScrEntRef = uint32_t;
inline constexpr ScrEntRef Scr_MakeEntRef(uint32_t entnum, uint32_t classnum) {
  return (entnum & 0xFFFFu) | (classnum << 16);
}
inline constexpr uint32_t Scr_EntRefNum(ScrEntRef ref) { return ref & 0xFFFFu; }
inline constexpr uint32_t Scr_EntRefClass(ScrEntRef ref) { return ref >> 16; }
