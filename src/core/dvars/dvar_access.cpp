// Typed setters on records, setters and readers by name. Every change goes
// through Dvar_SetVariant; a dvar of another type receives the value's text.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/dvars/dvar_local.h"
#include "core/text/com_string.h"

namespace {

// Readers by name may run on any thread.
uint32_t loadWord(const DvarValue& slot) { return Dvar_LoadWord(slot); }
// The cast keeps the bits and reads them as two's complement, so a stored 0xFFFFFFFF comes back as
// -1.
int32_t loadInt(const DvarValue& slot) { return static_cast<int32_t>(loadWord(slot)); }
// A bit copy, not a numeric conversion: the word 0x3F800000 reads as 1.0f, where a cast would give
// 1065353216.0f.
float loadFloat(const DvarValue& slot) { return std::bit_cast<float>(loadWord(slot)); }
// A bool is the slot's first byte.
bool loadBool(const DvarValue& slot) { return (loadWord(slot) & 0xffu) != 0; }

// Sets a record of another type (a string dvar, usually) from text.
void setAsString(dvar* record, const char* text, DvarSetSource source) {
  DvarValue v{};
  v.string = text;
  // A string dvar takes the text as it is, while other types have it parsed first. Several callers
  // pass a stack buffer, so the pointer is good only until this call returns.
  if (record->type == DVAR_TYPE_STRING) {
    Dvar_SetVariant(record, v, source);
    return;
  }
  Dvar_SetFromStringFromSource(record, text, source);
}

uint8_t colorByte(float c) {
  // Written as a negated test so that NaN, which fails every comparison, becomes 0 along with the
  // negatives. After both clamps the rounded result stays within a byte: 0.5 gives floor(128.0) =
  // 128, and 1.0 gives floor(255.5) = 255.
  if (!(c >= 0.0f)) c = 0.0f;
  if (c > 1.0f) c = 1.0f;
  return static_cast<uint8_t>(std::floor(c * 255.0f + 0.5f));
}

}  // namespace

// ===========================================================================
// Typed setters
// ===========================================================================

void Dvar_SetBoolFromSource(dvar* record, bool value, DvarSetSource source) {
  if (record->type == DVAR_TYPE_BOOL) {
    DvarValue v{};
    v.enabled = value ? 1 : 0;
    Dvar_SetVariant(record, v, source);
    return;
  }
  setAsString(record, value ? "1" : "0", source);
}

void Dvar_SetIntFromSource(dvar* record, int32_t value, DvarSetSource source) {
  // An enum takes the integer as an index into its names. The range is not checked here; that is
  // left to the domain check in Dvar_SetVariant.
  if (record->type == DVAR_TYPE_INT || record->type == DVAR_TYPE_ENUM) {
    DvarValue v{};
    v.integer = value;
    Dvar_SetVariant(record, v, source);
    return;
  }
  // The longest result, "-2147483648", needs 12 bytes with its terminator.
  char text[32];
  Com_sprintf(text, sizeof(text), "%i", value);
  setAsString(record, text, source);
}

void Dvar_SetFloatFromSource(dvar* record, float value, DvarSetSource source) {
  if (record->type == DVAR_TYPE_FLOAT) {
    DvarValue v{};
    v.value = value;
    Dvar_SetVariant(record, v, source);
    return;
  }
  // "%g" keeps six significant digits, so a dvar of another type receives a rounded number:
  // 0.1234567 arrives as "0.123457".
  char text[32];
  Com_sprintf(text, sizeof(text), "%g", value);
  setAsString(record, text, source);
}

void Dvar_SetVec3FromSource(dvar* record, float x, float y, float z, DvarSetSource source) {
  // Both types keep three floats in the same vector member. Any other type, vec2 and vec4
  // included, gets the three numbers as one space-separated text.
  if (record->type == DVAR_TYPE_VEC3 || record->type == DVAR_TYPE_COLOR_VEC3) {
    DvarValue v{};
    v.vector[0] = x;
    v.vector[1] = y;
    v.vector[2] = z;
    Dvar_SetVariant(record, v, source);
    return;
  }
  char text[96];
  Com_sprintf(text, sizeof(text), "%g %g %g", x, y, z);
  setAsString(record, text, source);
}

void Dvar_SetColorFromSource(dvar* record, float r, float g, float b, float a, DvarSetSource source) {
  // Only this branch clamps and rounds to bytes. On the text path the components go out as given,
  // so 2.0 is written as "2" and not cut to 1.
  if (record->type == DVAR_TYPE_COLOR) {
    DvarValue v{};
    v.color[0] = colorByte(r);
    v.color[1] = colorByte(g);
    v.color[2] = colorByte(b);
    v.color[3] = colorByte(a);
    Dvar_SetVariant(record, v, source);
    return;
  }
  char text[128];
  Com_sprintf(text, sizeof(text), "%g %g %g %g", r, g, b, a);
  setAsString(record, text, source);
}

// The record forms pass source 0, which no source rule refuses.
void Dvar_SetBool(dvar* record, bool value) { Dvar_SetBoolFromSource(record, value, DVAR_SOURCE_CODE); }
void Dvar_SetInt(dvar* record, int32_t value) { Dvar_SetIntFromSource(record, value, DVAR_SOURCE_CODE); }
void Dvar_SetFloat(dvar* record, float value) { Dvar_SetFloatFromSource(record, value, DVAR_SOURCE_CODE); }
void Dvar_SetVec3(dvar* record, float x, float y, float z) {
  Dvar_SetVec3FromSource(record, x, y, z, DVAR_SOURCE_CODE);
}
void Dvar_SetColor(dvar* record, float r, float g, float b, float a) {
  Dvar_SetColorFromSource(record, r, g, b, a, DVAR_SOURCE_CODE);
}

void Dvar_SetString(dvar* record, const char* value) {
  if (!value) value = "";
  if (record->type == DVAR_TYPE_STRING) {
    // Text that does not fit in VA_BUFFER_SIZE bytes, terminator included, is cut here before the
    // change path sees it.
    char text[VA_BUFFER_SIZE];
    I_strncpyz(text, value, sizeof(text));
    DvarValue v{};
    v.string = text;
    Dvar_SetVariant(record, v, DVAR_SOURCE_CODE);
    return;
  }
  if (record->type == DVAR_TYPE_ENUM) {
    // An unknown name fails the domain check and so gives the reset value.
    DvarValue v{};
    // The no-match result, DVAR_INVALID_ENUM_INDEX, is negative and so can never be a valid index.
    // It is passed on unchecked on purpose, since the change path does the replacing.
    v.integer = Dvar_StringToEnum(record->domain, value);
    Dvar_SetVariant(record, v, DVAR_SOURCE_CODE);
    return;
  }
  Dvar_SetFromStringFromSource(record, value, DVAR_SOURCE_CODE);
}

// ===========================================================================
// Setters by name
// ===========================================================================

void Dvar_SetBoolByName(const char* name, bool value) {
  // Once the fallback below has created the dvar, later calls find a string record, and
  // Dvar_SetBool then stores "1" or "0" through its text path.
  dvar* record = Dvar_FindVar(name);
  if (record)
    Dvar_SetBool(record, value);
  else
    Dvar_RegisterString(name, value ? "1" : "0", DVAR_EXTERNAL);
}

void Dvar_SetIntByName(const char* name, int32_t value) {
  dvar* record = Dvar_FindVar(name);
  if (record) {
    Dvar_SetInt(record, value);
    return;
  }
  // The registry keeps its own copy of a string value, so this local buffer may go away after the
  // registration.
  char text[32];
  Com_sprintf(text, sizeof(text), "%i", value);
  Dvar_RegisterString(name, text, DVAR_EXTERNAL);
}

void Dvar_SetFloatByName(const char* name, float value) {
  dvar* record = Dvar_FindVar(name);
  if (record) {
    Dvar_SetFloat(record, value);
    return;
  }
  char text[32];
  Com_sprintf(text, sizeof(text), "%g", value);
  Dvar_RegisterString(name, text, DVAR_EXTERNAL);
}

void Dvar_SetStringByName(const char* name, const char* value) {
  dvar* record = Dvar_FindVar(name);
  if (record)
    Dvar_SetString(record, value);
  else
    Dvar_RegisterString(name, value, DVAR_EXTERNAL);
}

// The source matters only for a dvar that already exists; creation takes none. The record is
// returned whether or not the change was accepted, so a non-null result does not prove that the
// value was set.
dvar* Dvar_SetFromStringByNameFromSource(const char* name, const char* text, DvarSetSource source) {
  dvar* record = Dvar_FindVar(name);
  if (record) {
    Dvar_SetFromStringFromSource(record, text, source);
    return record;
  }
  return Dvar_RegisterString(name, text, DVAR_EXTERNAL);
}

dvar* Dvar_SetFromStringByName(const char* name, const char* text) {
  return Dvar_SetFromStringByNameFromSource(name, text, DVAR_SOURCE_CODE);
}

// ===========================================================================
// Readers by name
// ===========================================================================

bool Dvar_GetBool(const dvar* record) {
  if (!record) return false;
  if (record->type == DVAR_TYPE_BOOL) return loadBool(record->current);
  // Only the leading whole number of the text counts: "2" is true, while "0.5" and "true" both
  // parse to 0 and give false.
  return std::atoi(Dvar_CurrentValueToString(record)) != 0;
}

int32_t Dvar_GetInt(const dvar* record) {
  if (!record) return 0;
  // For an enum this is the index, not a number read from its name.
  if (record->type == DVAR_TYPE_INT || record->type == DVAR_TYPE_ENUM) return loadInt(record->current);
  return std::atoi(Dvar_CurrentValueToString(record));
}

float Dvar_GetNumber(const dvar* record) {
  if (!record) return 0.0f;
  switch (record->type) {
    case DVAR_TYPE_BOOL:
      return loadBool(record->current) ? 1.0f : 0.0f;
    case DVAR_TYPE_INT:
    case DVAR_TYPE_ENUM:
      // A float holds whole numbers exactly only up to 2^24, so 16777217 comes back as 16777216.
      return static_cast<float>(loadInt(record->current));
    case DVAR_TYPE_FLOAT:
      return loadFloat(record->current);
    default:
      return static_cast<float>(std::atof(Dvar_CurrentValueToString(record)));
  }
}

bool Dvar_GetBoolByName(const char* name) { return Dvar_GetBool(Dvar_FindVar(name)); }

int32_t Dvar_GetIntByName(const char* name) { return Dvar_GetInt(Dvar_FindVar(name)); }

int64_t Dvar_GetInt64ByName(const char* name) {
  const dvar* record = Dvar_FindVar(name);
  if (!record) return 0;
  switch (record->type) {
    case DVAR_TYPE_INT:
    case DVAR_TYPE_ENUM:
      return loadInt(record->current);
    case DVAR_TYPE_BOOL:
      return loadBool(record->current) ? 1 : 0;
    case DVAR_TYPE_FLOAT:
      // The cast drops the fraction toward zero: -2.7 gives -2.
      return static_cast<int64_t>(loadFloat(record->current));
    default:
      // Parsing at 64 bits lets a string dvar carry numbers too large for an int32_t, such as
      // "5000000000".
      return std::strtoll(Dvar_CurrentValueToString(record), nullptr, 10);
  }
}

float Dvar_GetFloatByName(const char* name) {
  const dvar* record = Dvar_FindVar(name);
  if (!record) return 0.0f;
  if (record->type == DVAR_TYPE_FLOAT) return loadFloat(record->current);
  return static_cast<float>(std::atof(Dvar_CurrentValueToString(record)));
}

// How long the result lasts depends on the type. A string dvar gives the registry's own text,
// which survives a change until the retired strings are reclaimed; types that go through
// Dvar_CurrentValueToString may give a rotating buffer that later calls overwrite. Copy the text
// to keep it.
const char* Dvar_GetStringByName(const char* name) {
  const dvar* record = Dvar_FindVar(name);
  if (!record) return "";
  if (record->type == DVAR_TYPE_ENUM) return Dvar_EnumCurrentName(record);
  if (record->type == DVAR_TYPE_STRING) return Dvar_GetString(record);
  return Dvar_CurrentValueToString(record);
}

const char* Dvar_GetValueStringByName(const char* name) {
  const dvar* record = Dvar_FindVar(name);
  return record ? Dvar_CurrentValueToString(record) : "";
}

// The default replaces only a missing dvar. One that exists with an empty value still gives its
// own empty text.
const char* Dvar_GetValueStringByNameOrDefault(const char* name, const char* defaultText) {
  const dvar* record = Dvar_FindVar(name);
  return record ? Dvar_CurrentValueToString(record) : defaultText;
}

void Dvar_GetValueStringByNameBuffer(const char* name, char* buffer, int32_t size) {
  const dvar* record = Dvar_FindVar(name);
  if (!record) {
    I_strncpyz(buffer, "", size);
    return;
  }
  if (record->type == DVAR_TYPE_STRING) {
    I_strncpyz(buffer, Dvar_GetString(record), size);
    return;
  }
  // Formats straight into the caller's buffer, so the result does not depend on the rotating
  // per-thread buffers.
  Dvar_ValueToStringBuffer(record, record->current, buffer, size);
}

// ===========================================================================
// Readers by record
// ===========================================================================

const char* Dvar_EnumCurrentName(const dvar* record) {
  // The record must be an enum: the domain is a union, and for another type these bytes would be
  // its limits. The type is not checked here.
  const int32_t count = record->domain.enumeration.stringCount;
  const int32_t index = record->current.integer;
  // Covers an enum with no names as well as an index outside the list, so the array is never read
  // out of bounds.
  if (count <= 0 || index < 0 || index >= count) return "";
  return record->domain.enumeration.strings[index];
}

int32_t Dvar_EnumIndexOfName(const dvar* record, const char* text) {
  const char* const* names = record->domain.enumeration.strings;
  if (!names) return -1;
  // The walk stops at the null or at the first empty name, so an empty text never matches. With
  // the names "off" and "on", "ON" gives 1 and "auto" gives -1.
  for (int32_t i = 0; names[i] && names[i][0]; ++i)
    if (I_stricmp(names[i], text) == 0) return i;
  return -1;
}

void Dvar_GetColorFloats(const dvar* record, float* out4) {
  uint8_t color[4];
  // A color dvar already holds its four bytes. Other types go through their text, so a string dvar
  // holding a color can be read the same way.
  if (record->type == DVAR_TYPE_COLOR)
    std::memcpy(color, record->current.color, 4);
  else
    Dvar_StringToColor(Dvar_CurrentValueToString(record), color);
  // Maps bytes back to 0..1, the reverse of colorByte up to rounding: 0.5 was stored as 128 and
  // returns as about 0.502.
  for (int32_t i = 0; i < 4; ++i) out4[i] = color[i] * (1.0f / 255.0f);
}
