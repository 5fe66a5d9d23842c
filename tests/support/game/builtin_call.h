// Calls one builtin by id as a running script would: pushes the typed
// arguments (argument 0 on top), calls the id (with a self for methods)
// inside a running-script scope, so that a script error unwinds, and
// returns the result or the script error. It checks that the call left
// exactly its result on the stack.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "script/scr_value.h"

// One argument or self value.
struct BuiltinArg {
  enum Kind { UNDEFINED, INT, FLOAT, STRING, ISTRING, VECTOR, ENTITY, STRUCT, ARRAY, OBJECT, ANIM };
  Kind kind = UNDEFINED;
  int32_t intValue = 0;
  float floatValue = 0.0f;
  std::string text;
  float vector[3] = {0, 0, 0};
  uint32_t entnum = 0;
  uint32_t classnum = 0;
  std::vector<BuiltinArg> elements;  // of ArrayOf, in element order
  bool hasOrigin = false;            // of StructAt

  static BuiltinArg Undefined() { return {}; }
  static BuiltinArg Int(int32_t v);
  static BuiltinArg Float(float v);
  static BuiltinArg String(const char* v);
  static BuiltinArg IString(const char* v);
  static BuiltinArg Vector(float x, float y, float z);
  // The script object of (entity number, class), as Scr_AddEntityNum makes it.
  static BuiltinArg Entity(uint32_t entnum, uint32_t classnum = 0);
  static BuiltinArg Struct();
  static BuiltinArg Array();
  // An array holding these elements under 0, 1, 2, ... in this order.
  static BuiltinArg ArrayOf(std::vector<BuiltinArg> elements);
  // A struct whose "origin" field holds this vector.
  static BuiltinArg StructAt(float x, float y, float z);
  // This object (a reference is added while it is an argument).
  static BuiltinArg Object(uint32_t id);
  // An animation value (tree index in bits 16-31, animation in bits 0-15).
  static BuiltinArg Anim(uint32_t value);
};

// Short forms for the argument tables of builtin tests
// (`using namespace builtin_args;`).
namespace builtin_args {
inline BuiltinArg F(float v) { return BuiltinArg::Float(v); }
inline BuiltinArg I(int32_t v) { return BuiltinArg::Int(v); }
inline BuiltinArg S(const char* v) { return BuiltinArg::String(v); }
inline BuiltinArg V(float x, float y, float z) { return BuiltinArg::Vector(x, y, z); }
}  // namespace builtin_args

struct BuiltinResult {
  bool scriptError = false;
  ScrValueType type = VAR_UNDEFINED;
  int32_t intValue = 0;
  float floatValue = 0.0f;
  std::string text;                // strings and localized strings
  float vector[3] = {0, 0, 0};      // also a struct result's "origin"
  ScrValueType objectType = VAR_UNDEFINED;  // of an object result
  uint32_t entnum = 0;                      // of an entity result (class 0)
  // Of an array result: its elements in element order and their keys (as
  // text: "0", "1", ... for integer keys, the string of a string key).
  std::vector<BuiltinResult> elements;
  std::vector<std::string> keys;
  // The element under this key; a script-error result when there is none.
  const BuiltinResult& at(const std::string& key) const;
  // Empty when the call left exactly its result on the stack; else what it left.
  std::string stackFault;
};

// A function id (1 to 726) with these arguments.
BuiltinResult BuiltinCall(uint32_t id, std::initializer_list<BuiltinArg> args = {});
BuiltinResult BuiltinCall(uint32_t id, const std::vector<BuiltinArg>& args);
// A method id (0x8000 and above) on this self with these arguments.
BuiltinResult BuiltinCallMethod(uint32_t id, const BuiltinArg& self, std::initializer_list<BuiltinArg> args = {});
BuiltinResult BuiltinCallMethod(uint32_t id, const BuiltinArg& self, const std::vector<BuiltinArg>& args);
