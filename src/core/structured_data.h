// Structured data: record layouts described by "structureddatadef" assets
// (such as "sp/playerdata.def") for data that lives in a caller's byte
// buffer, such as the player's persistent data and stats. Callers walk a
// cursor from a definition's root through struct members, array indices and
// enum-named array elements to one value, then read or write it in their
// buffer; writers can mark every changed byte in a dirty mask. Buffers
// written under an older definition are carried over field by field.
//
// Definitions come from fast files, so nothing here trusts them: a step
// whose target lies outside the definition's size, or names a struct, array
// or enum the definition does not have, fails like a missing member, and
// nested walks stop at STRUCTURED_DATA_MAX_DEPTH.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

// ======== the stored layout ========

// Kinds of StructuredDataType.
enum StructuredDataKind : uint32_t {
  STRUCTURED_DATA_INT = 0,            // 4 bytes, little-endian, signed
  STRUCTURED_DATA_BYTE = 1,           // 1 byte, 0 to 255
  STRUCTURED_DATA_BOOL = 2,           // 1 bit: bit n is bit n % 8 of byte n / 8
  STRUCTURED_DATA_STRING = 3,         // a field of `index` bytes, terminated inside
  STRUCTURED_DATA_ENUM = 4,           // 2 bytes: an entry's value; index: the enum
  STRUCTURED_DATA_STRUCT = 5,         // index: the struct
  STRUCTURED_DATA_INDEXED_ARRAY = 6,  // index: the indexed array
  STRUCTURED_DATA_ENUM_ARRAY = 7,     // index: the enum array
  STRUCTURED_DATA_FLOAT = 8,          // 4 bytes, IEEE single
  STRUCTURED_DATA_SHORT = 9,          // 2 bytes, unsigned
};

#pragma pack(push, 4)
struct StructuredDataType {
  uint32_t type;   // StructuredDataKind
  uint32_t index;  // by kind: a number or a length
};
struct StructuredDataEnumEntry {
  ScrString string;
  uint16_t index;  // the entry's value
  uint8_t unused[2];
};
struct StructuredDataEnum {
  int32_t entryCount;
  uint8_t unused[4];
  StructuredDataEnumEntry* entries;  // by canonical string number once sorted
};
struct StructuredDataStructProperty {
  ScrString name;
  StructuredDataType type;
  uint32_t offset;  // bytes from the struct's start; bits for a bool
  uint8_t unused[4];
};
struct StructuredDataStruct {
  int32_t propertyCount;
  uint8_t unused[4];
  StructuredDataStructProperty* properties;  // by canonical string number once sorted
  uint8_t unused2[8];
};
struct StructuredDataIndexedArray {
  int32_t arraySize;
  StructuredDataType elementType;
  uint32_t elementSize;  // bits for bool elements, else bytes
};
struct StructuredDataEnumedArray {
  int32_t enumIndex;  // the enum whose entries name the elements
  StructuredDataType elementType;
  uint32_t elementSize;  // bits for bool elements, else bytes
};
struct StructuredDataDef {
  // Both words open every buffer laid out by the definition.
  uint32_t version;
  uint32_t headerWord;
  uint32_t enumCount;
  uint8_t unused0[4];
  StructuredDataEnum* enums;
  uint32_t structCount;
  uint8_t unused1[4];
  StructuredDataStruct* structs;
  uint32_t indexedArrayCount;
  uint8_t unused2[4];
  StructuredDataIndexedArray* indexedArrays;
  uint32_t enumedArrayCount;
  uint8_t unused3[4];
  StructuredDataEnumedArray* enumedArrays;
  StructuredDataType rootType;
  int32_t size;  // bytes of a data buffer
  uint8_t unused4[4];
};
// The first definition is the current one; the others describe older
// versions of the same data.
struct StructuredDataDefSet {
  const char* name;
  uint32_t defCount;
  uint8_t unused[4];
  StructuredDataDef* defs;
};
#pragma pack(pop)
static_assert(sizeof(StructuredDataEnumEntry) == 8);
static_assert(sizeof(StructuredDataStructProperty) == 20);
static_assert(sizeof(StructuredDataStruct) == 24);
static_assert(sizeof(StructuredDataIndexedArray) == 16);
static_assert(sizeof(StructuredDataDef) == 88);
static_assert(sizeof(StructuredDataDefSet) == 24);

// Deepest nesting of arrays and structs the walks over whole layouts follow.
inline constexpr int32_t STRUCTURED_DATA_MAX_DEPTH = 64;
// The largest buffer StructuredData_ConvertBuffer carries over (its
// scratch copy).
inline constexpr int32_t STRUCTURED_DATA_CONVERT_MAX = 8188;
// Names StructuredData_LookupFromArgs takes at most.
inline constexpr int32_t STRUCTURED_DATA_MAX_ARGS = 16;

// ======== the cursor ========

enum StructuredDataError : int32_t {
  STRUCTURED_DATA_OK = 0,
  STRUCTURED_DATA_NOT_INDEXED = 1,        // an index used on something that is no indexed array
  STRUCTURED_DATA_BAD_INDEX = 2,          // an index out of range
  STRUCTURED_DATA_NO_MEMBER = 3,          // no struct member of that name
  STRUCTURED_DATA_NO_ENUM_ELEMENT = 4,    // no enum-array element of that name
};

struct StructuredDataLookup {
  const StructuredDataDef* def;
  const StructuredDataType* type;  // inside the definition
  uint32_t offset;                 // bytes; bits once at a bool
  int32_t error;                   // StructuredDataError
};

// Lookup status: at a container (struct, indexed array, enum array), at a
// value, or failed.
enum StructuredDataStatus : int32_t {
  STRUCTURED_DATA_AT_CONTAINER = 0,
  STRUCTURED_DATA_AT_VALUE = 1,
  STRUCTURED_DATA_FAILED = 2,
};
// Value categories: what a value carries over as between versions.
enum StructuredDataCategory : int32_t {
  STRUCTURED_DATA_CATEGORY_INTEGER = 0,  // int, byte and anything else
  STRUCTURED_DATA_CATEGORY_BOOL = 1,
  STRUCTURED_DATA_CATEGORY_TEXT = 2,     // string or enum
  STRUCTURED_DATA_CATEGORY_FLOAT = 3,
  STRUCTURED_DATA_CATEGORY_SHORT = 4,
};
// Setter results.
enum StructuredDataSetResult : int32_t {
  STRUCTURED_DATA_CHANGED = 0,
  STRUCTURED_DATA_UNCHANGED = 1,   // also when no buffer is given
  STRUCTURED_DATA_WRONG_KIND = 2,
  STRUCTURED_DATA_BYTE_RANGE = 3,  // a byte value outside 0..255
  STRUCTURED_DATA_TOO_LONG = 4,    // the text and its terminator do not fit
  STRUCTURED_DATA_NO_ENTRY = 5,    // no entry of the enum has that name
};

// ======== definitions ========

// The set of that name through the asset database (a default stands in for
// a missing one); null until the database is up.
const StructuredDataDefSet* StructuredData_FindDefAsset(const char* name);
// The set's current definition, or null when the set has none; error code
// 1 "Structured data (%s) requires %d bytes but only %d are available."
// when its size exceeds bufferSize.
const StructuredDataDef* StructuredData_GetDefForBuffer(const char* name, int32_t bufferSize);
// The current definition's size, or 0 when there is none or it is at most
// 4 bytes.
int32_t StructuredData_GetDataSize(const char* name);
// The version and header word into bytes 0 to 7, little-endian.
void StructuredData_WriteVersion(const StructuredDataDef* def, uint8_t* buffer);
// Sorts every struct's properties and every enum's entries by canonical
// string number, which the lookups' binary searches rely on; the database
// calls it when it adds a set.
void StructuredData_SortDefSet(StructuredDataDefSet* set);

// ======== walking ========

void StructuredData_InitLookup(const StructuredDataDef* def, StructuredDataLookup* lookup);
// A step by name: a struct member; at an indexed array, the name's text as
// a decimal index; at an enum array, the element named by an entry of its
// enum. At a value there is nothing to step into: error 3. A failed step
// leaves the cursor where it was.
void StructuredData_LookupByName(StructuredDataLookup* lookup, ScrString name);
// A step by index into an indexed array; error 1 anywhere else.
void StructuredData_LookupIndex(StructuredDataLookup* lookup, int32_t index);
// Steps by the names until a value is reached (true, *used the names taken;
// later names are not used), a step fails (false) or the names run out at a
// container (false).
bool StructuredData_LookupPath(StructuredDataLookup* lookup, const ScrString* names, int32_t count, int32_t* used);
// The names are the texts of arguments 1 to count - 1 (at most 16, else
// false); the walk starts at the definition's root; *used counts argument 0.
bool StructuredData_LookupFromArgs(const StructuredDataDef* def, int32_t (*argCount)(),
                                   const char* (*argText)(int32_t index), StructuredDataLookup* lookup,
                                   int32_t* used);
// Splits the text in place into its elements: separated by "." or a blank,
// a "[" where an element begins skipped and a "]" ending it, so that
// "a.b.[3].c" gives a, b, 3, c. More than `maximum` elements is error code
// 0 "Illegal specifier". True when there is at least one.
bool StructuredData_ParsePath(char* text, char** elements, int32_t maximum, int32_t* count);

int32_t StructuredData_GetLookupStatus(const StructuredDataLookup* lookup);
int32_t StructuredData_GetValueType(const StructuredDataLookup* lookup);
bool StructuredData_IsNotIndexedArray(const StructuredDataLookup* lookup);
int32_t StructuredDataLookup_GetError(const StructuredDataLookup* lookup);

// ======== reading (at the cursor's value) ========

bool StructuredData_GetBool(const StructuredDataLookup* lookup, const uint8_t* buffer);
// Int: the 4 bytes; any other kind: the byte at the offset.
int32_t StructuredData_GetInt(const StructuredDataLookup* lookup, const uint8_t* buffer);
uint16_t StructuredData_GetShort(const StructuredDataLookup* lookup, const uint8_t* buffer);
float StructuredData_GetFloat(const StructuredDataLookup* lookup, const uint8_t* buffer);
// Enum: the name of the first entry with the stored value, else of the
// entry of value 0, else "". String: the text when it is terminated within
// its field, else "".
const char* StructuredData_GetString(const StructuredDataLookup* lookup, const uint8_t* buffer);
// The first entry of that value, else the entry of value 0, else null.
const StructuredDataEnumEntry* StructuredData_FindEnumEntryByValue(const StructuredDataEnum* enumDef, uint16_t value);
// At a bool, or an array of (arrays of) bools: *result is whether any is
// set, and the answer true; false (nothing reported) for anything else.
bool StructuredData_AnyBoolSet(const StructuredDataLookup* lookup, const uint8_t* buffer, bool* result);
uint8_t StructuredData_GetByteAtOffset(uint32_t offset, const uint8_t* buffer);
int32_t StructuredData_GetIntAtOffset(uint32_t offset, const uint8_t* buffer);

// ======== writing ========
// Each byte is compared first: only changed bytes are stored, and marked in
// the dirty mask when one is given (byte b is bit b % 8 of mask byte b / 8).
// The results are StructuredDataSetResult.

int32_t StructuredData_SetBool(const StructuredDataLookup* lookup, uint8_t* buffer, bool value);
int32_t StructuredData_SetBoolTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask, bool value);
// Int: 4 bytes; byte: 0..255 only, 1 byte; other kinds are refused.
int32_t StructuredData_SetInt(const StructuredDataLookup* lookup, uint8_t* buffer, int32_t value);
int32_t StructuredData_SetIntTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask,
                                     int32_t value);
int32_t StructuredData_SetShort(const StructuredDataLookup* lookup, uint8_t* buffer, uint16_t value);
int32_t StructuredData_SetShortTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask,
                                       uint16_t value);
int32_t StructuredData_SetFloat(const StructuredDataLookup* lookup, uint8_t* buffer, float value);
int32_t StructuredData_SetFloatTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask,
                                       float value);
// String: the text and its terminator (the rest of the field keeps its
// bytes). Enum: the value of the entry of that name.
int32_t StructuredData_SetString(const StructuredDataLookup* lookup, uint8_t* buffer, const char* text);
int32_t StructuredData_SetStringTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask,
                                        const char* text);
int32_t StructuredData_SetIntAtOffset(uint32_t offset, uint8_t* buffer, uint8_t* mask, int32_t value);
int32_t StructuredData_SetByteTracked(uint8_t* buffer, uint8_t* mask, uint32_t offset, uint8_t value);

// ======== versions ========

// Brings a buffer (bufferSize bytes) to the set's current definition: a
// buffer of the current version is left alone (true); one of an older
// version that `older` or a later definition of the set describes is
// carried over (true); anything else is cleared and stamped with the
// current version (false). A current definition larger than the buffer is
// the error of StructuredData_GetDefForBuffer.
bool StructuredData_UpgradeBuffer(const StructuredDataDefSet* set, uint8_t* buffer, int32_t bufferSize,
                                  const StructuredDataDef* older);
// Carries every value of the old layout that the current one also has, by
// member name, index or enum entry name, into a cleared buffer of the
// current definition's size; false (buffer untouched) for layouts of more
// than STRUCTURED_DATA_CONVERT_MAX bytes.
bool StructuredData_ConvertBuffer(const StructuredDataDef* old, const StructuredDataDef* current, uint8_t* buffer);
