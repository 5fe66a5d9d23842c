// Info strings: "\key\value\key\value..." texts of at most 1023 characters,
// and the table-driven parser that fills a structure from one.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// An info string holds at most MAX_INFO_STRING - 1 characters; its buffer is
// MAX_INFO_STRING bytes.
inline constexpr int32_t MAX_INFO_STRING = 1024;
// Keys and values read by Info_ValueForKey must stay below this many bytes.
inline constexpr int32_t MAX_INFO_VALUE = 8192;
// Info_ParseToStruct keeps keys and values below this many bytes.
inline constexpr int32_t MAX_INFO_PARSE_TOKEN = 1024;

// ---------------------------------------------------------------------------
// Editing and reading
// ---------------------------------------------------------------------------

// The value of key (case-insensitive), or "" when the key is missing or an
// argument is null. The text lives in one of two per-thread buffers, valid
// until the calling thread's second next call. A key or value of
// MAX_INFO_VALUE characters or more raises ERR_DROP.
const char* Info_ValueForKey(const char* info, const char* key);
// info must be a buffer of MAX_INFO_STRING bytes. Removes the key's old pair
// and appends the cleaned value (double quotes, semicolons and backslashes
// dropped); an empty value only removes. Ignored for an over-long info or a
// key holding "\", ";" or a double quote; a pair that would not fit is dropped.
void Info_SetValueForKey(char* info, const char* key, const char* value);
// Removes the first pair whose key equals key exactly (case-sensitive). An
// info of MAX_INFO_STRING characters or more raises ERR_DROP.
void Info_RemoveKey(char* info, const char* key);
// True when the text holds neither a double quote nor a semicolon.
bool Info_Validate(const char* text);

// ---------------------------------------------------------------------------
// Parsing into a structure
// ---------------------------------------------------------------------------

enum InfoFieldType : int32_t {
  IFT_CALLBACK = 0,      // the caller's text handler gets the field's address and the text
  IFT_STRING = 1,        // char[1024]
  IFT_STRING_64 = 2,     // char[64]
  IFT_STRING_256 = 3,    // char[256]
  IFT_INT = 4,           // int32_t
  IFT_BOOL = 5,          // int32_t, 0 or 1
  IFT_BOOL_BYTE = 6,     // uint8_t, 0 or 1
  IFT_FLOAT = 7,         // float
  IFT_MPH_TO_INCHES_PER_SEC = 8,  // float, the value times 17.6
  IFT_MILLISECONDS = 9,  // int32_t, seconds times 1000, truncated
  IFT_FX = 10,           // effect definition pointer
  IFT_XMODEL = 11,       // model pointer; a missing model fails the parse
  IFT_NONE = 12,         // nothing stored
  IFT_MATERIAL = 13,     // material pointer
  IFT_SOUND_ALIAS = 14,  // sound alias list pointer
  IFT_TRACER = 15,       // "tracer" asset header
  IFT_LASER = 16,        // "laser" asset header
  IFT_COUNT = 17,        // types from here on belong to the caller
};

// One entry of a caller's field table. crc is 0 until the first parse with the
// table, which fills every entry's CRC-32 of its name and sorts the table by
// it, so tables must be writable.
struct InfoStringField {
  const char* name;
  int32_t offset;
  int32_t type;
  uint32_t crc;
};

// Handler of the caller's own types (IFT_COUNT up to the type limit): returns
// 0 to fail the parse.
using InfoTypeHandler = int32_t (*)(void* target, const char* value, int32_t type, int32_t offset,
                                    const char* name);
// Handler of IFT_CALLBACK fields.
using InfoTextHandler = void (*)(void* field, const char* text);

// Fills target from info; 1 on success, 0 when a model is missing or the
// caller's handler refused. A value of 1023 characters or more or a type
// beyond the limit raises ERR_DROP.
int32_t Info_ParseToStruct(void* target, InfoStringField* fields, int32_t fieldCount, const char* info,
                           int32_t typeLimit, InfoTypeHandler typeHandler, InfoTextHandler textHandler);

// The asset lookups behind types 10, 11 and 13 to 16 belong to other
// subsystems (effects, renderer, sound, asset database); each installs its
// own when it starts. A missing lookup stores null (and fails a model field).
struct InfoAssetHooks {
  void* (*registerFx)(const char* name);          // FX_Register
  void* (*registerModel)(const char* name);       // R_RegisterModel
  void* (*registerMaterial)(const char* name);    // R_RegisterMaterial
  void* (*findAliasList)(const char* name);       // SND_FindAliasList
  void* (*findAsset)(int32_t type, const char* name);  // DB_FindAssetHeader
};
// All lookups at once (tests).
void Info_SetAssetHooks(const InfoAssetHooks& hooks);
// One owner's lookups.
void Info_SetFxHook(void* (*registerFx)(const char* name));
void Info_SetModelHooks(void* (*registerModel)(const char* name), void* (*registerMaterial)(const char* name));
void Info_SetAliasListHook(void* (*findAliasList)(const char* name));
void Info_SetAssetHook(void* (*findAsset)(int32_t type, const char* name));

// Asset type numbers of the "tracer" and "laser" assets.
inline constexpr int32_t INFO_ASSET_TYPE_TRACER = 54;
inline constexpr int32_t INFO_ASSET_TYPE_LASER = 65;
// A name passed to a model, tracer or laser lookup is cut to this many characters.
inline constexpr int32_t INFO_ASSET_NAME_CHARS = 8191;
