// Dvar values as text: the text form of every type, parsing text into values,
// dvar text files ("name \"value\"" lines) and the save-game stream.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/dvars/dvar_local.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"

using namespace dvar_internal;

namespace {

// A bad index, a missing name table and a null entry all give an empty string, so callers can copy
// the result or test its first character without a null check.
const char* enumName(const dvar* record, int32_t index) {
  const int32_t count = record->domain.enumeration.stringCount;
  if (count <= 0 || index < 0 || index >= count || !record->domain.enumeration.strings) return "";
  const char* name = record->domain.enumeration.strings[index];
  return name ? name : "";
}

// Parses a decimal integer the way the console always has (leading blanks,
// optional sign, stops at the first non-digit); wraps on overflow.
int32_t parseInt(const char* text) {
  // The cast keeps the low 32 bits of the 64-bit result, so "4294967297" becomes 1.
  return static_cast<int32_t>(std::strtoll(text, nullptr, 10));
}

}  // namespace

// ===========================================================================
// Text to value
// ===========================================================================

int32_t Dvar_StringToEnum(const DvarLimits& domain, const char* text) {
  // Three steps in fixed order: whole name, index, then prefix. Names come first so that an entry
  // which itself looks like a number wins over the index of the same value.
  const int32_t count = domain.enumeration.stringCount;
  const char* const* names = domain.enumeration.strings;
  for (int32_t i = 0; i < count; ++i)
    if (I_stricmp(text, names[i]) == 0) return i;
  if (!*text) return count > 0 ? 0 : DVAR_INVALID_ENUM_INDEX;
  // Text that is not a number ends here, so the prefix step below only sees digits.
  if (!isDigits(text)) return DVAR_INVALID_ENUM_INDEX;
  uint32_t value = 0;
  // Unsigned arithmetic keeps an overflow defined: the value wraps modulo 2^32. The cast below can
  // then turn out negative, hence the check against 0 as well as count.
  for (const char* p = text; *p; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  const int32_t index = static_cast<int32_t>(value);
  if (index >= 0 && index < count) return index;
  // A number too large to be an index may still be the start of a name. With the names "640x480"
  // and "1024x768", "640" is no whole name and no index below 2, but it is a prefix of entry 0.
  // The first match in table order wins.
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  for (int32_t i = 0; i < count; ++i)
    if (I_strnicmp(text, names[i], length) == 0) return i;
  return DVAR_INVALID_ENUM_INDEX;
}

void Dvar_StringToColor(const char* text, uint8_t* color) {
  float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // sscanf stops at the first piece that is no number, and components it did not reach stay 0, the
  // fourth included: "1 0.5" ends as the bytes 255, 128, 0, 0.
  std::sscanf(text, "%g %g %g %g", &c[0], &c[1], &c[2], &c[3]);
  for (int32_t i = 0; i < 4; ++i) {
    float k = c[i];
    if (!(k >= 0.0f)) k = 0.0f;  // also catches NaN
    if (k > 1.0f) k = 1.0f;
    // Adding a half before floor rounds to the nearest byte. With k held to 0..1 the result stays
    // in range: 1.0 gives floor(255.5) = 255.
    color[i] = static_cast<uint8_t>(std::floor(k * 255.0f + 0.5f));
  }
}

// Only converts: the domain is used to look up enum names, and no range is checked here. Null text
// is read as empty text.
DvarValue Dvar_StringToValue(DvarType type, const DvarLimits& domain, const char* text) {
  DvarValue v{};
  if (!text) text = "";
  switch (type) {
    case DVAR_TYPE_BOOL:
      // Goes through the integer parser, so "2" is true, while "true" and "0.5" both read as 0 and
      // give false.
      v.enabled = parseInt(text) != 0 ? 1 : 0;
      break;
    case DVAR_TYPE_FLOAT:
      v.value = static_cast<float>(std::atof(text));
      break;
    case DVAR_TYPE_VEC2:
      std::sscanf(text, "%g %g", &v.vector[0], &v.vector[1]);
      break;
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_COLOR_VEC3:
      // The first character alone picks the form: "(1, 2, 3)" needs its commas, and anything else
      // is read as numbers separated by blanks.
      if (*text == '(')
        std::sscanf(text, "( %g, %g, %g )", &v.vector[0], &v.vector[1], &v.vector[2]);
      else
        std::sscanf(text, "%g %g %g", &v.vector[0], &v.vector[1], &v.vector[2]);
      break;
    case DVAR_TYPE_VEC4:
      std::sscanf(text, "%g %g %g %g", &v.vector[0], &v.vector[1], &v.vector[2], &v.vector[3]);
      break;
    case DVAR_TYPE_INT:
      v.integer = parseInt(text);
      break;
    case DVAR_TYPE_ENUM:
      // May be DVAR_INVALID_ENUM_INDEX. The callers in this module test for it and use the reset
      // value instead.
      v.integer = Dvar_StringToEnum(domain, text);
      break;
    case DVAR_TYPE_STRING:
      // Borrowed, not copied: the value is good only as long as the caller's text is.
      v.string = text;
      break;
    case DVAR_TYPE_COLOR:
      Dvar_StringToColor(text, v.color);
      break;
    default:
      break;
  }
  return v;
}

// ===========================================================================
// Value to text
// ===========================================================================

const char* Dvar_ValueToStringBuffer(const dvar* record, DvarValue value, char* buffer, int32_t size) {
  // %g keeps six significant digits, so floats can lose precision on the way through text:
  // 0.1234567 is written as 0.123457. Enums are written by name, not by index.
  switch (record->type) {
    case DVAR_TYPE_BOOL:
      I_strncpyz(buffer, value.enabled ? "1" : "0", size);
      break;
    case DVAR_TYPE_FLOAT:
      Com_sprintf(buffer, size, "%g", value.value);
      break;
    case DVAR_TYPE_VEC2:
      Com_sprintf(buffer, size, "%g %g", value.vector[0], value.vector[1]);
      break;
    case DVAR_TYPE_VEC3:
    case DVAR_TYPE_COLOR_VEC3:
      Com_sprintf(buffer, size, "%g %g %g", value.vector[0], value.vector[1], value.vector[2]);
      break;
    case DVAR_TYPE_VEC4:
      Com_sprintf(buffer, size, "%g %g %g %g", value.vector[0], value.vector[1], value.vector[2], value.vector[3]);
      break;
    case DVAR_TYPE_INT:
      Com_sprintf(buffer, size, "%i", value.integer);
      break;
    case DVAR_TYPE_ENUM:
      I_strncpyz(buffer, enumName(record, value.integer), size);
      break;
    case DVAR_TYPE_STRING:
      I_strncpyz(buffer, value.string ? value.string : "", size);
      break;
    case DVAR_TYPE_COLOR:
      // Six digits are enough to get each byte back: 128 is written as 0.501961, and
      // Dvar_StringToColor computes floor(128.50006) = 128.
      Com_sprintf(buffer, size, "%g %g %g %g", value.color[0] / 255.0f, value.color[1] / 255.0f,
                  value.color[2] / 255.0f, value.color[3] / 255.0f);
      break;
    default:
      I_strncpyz(buffer, "", size);
      break;
  }
  return buffer;
}

const char* Dvar_ValueToString(const dvar* record, DvarValue value) {
  if (record->type == DVAR_TYPE_STRING) {
    // Through va like every other type, so the result is the thread's own
    // copy and survives a later change of the dvar.
    return va("%.2047s", value.string ? value.string : "");
  }
  char text[VA_BUFFER_SIZE];
  Dvar_ValueToStringBuffer(record, value, text, sizeof(text));
  // The text is passed as an argument rather than as the format, so a percent sign in an enum name
  // is copied as it is.
  return va("%s", text);
}

namespace {

// A copy of one of the record's slots; a string slot is loaded as other
// threads must load it.
DvarValue slotValue(const dvar* record, const DvarValue& slot) {
  if (record->type != DVAR_TYPE_STRING) return slot;
  DvarValue value{};
  value.string = Dvar_LoadString(slot);
  return value;
}

}  // namespace

const char* Dvar_CurrentValueToString(const dvar* record) {
  return Dvar_ValueToString(record, slotValue(record, record->current));
}
// The config writer uses this form, whereas save games and dvar text files store the current
// value.
const char* Dvar_LatchedValueToString(const dvar* record) {
  return Dvar_ValueToString(record, slotValue(record, record->latched));
}

// Turns "2" into the third name. The empty result for text that is no valid index is what
// toggleCandidate takes as a sign to keep the text as typed.
const char* Dvar_IndexStringToEnumString(const dvar* record, const char* text) {
  const int32_t count = record->domain.enumeration.stringCount;
  if (count <= 0) return "";
  if (!isDigits(text)) return "";
  const int32_t index = parseInt(text);
  if (index < 0 || index >= count) return "";
  return enumName(record, index);
}

bool Dvar_IsValidName(const char* name) {
  if (!name) return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    // Spelled-out ASCII ranges keep the answer independent of the C locale.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

void Dvar_SetFromStringFromSource(dvar* record, const char* text, DvarSetSource source) {
  // For a string dvar the value points into this stack buffer, so it must not be used after this
  // call returns. Longer text is cut to the buffer.
  char buffer[DVAR_TEXT_BUFFER];
  I_strncpyz(buffer, text ? text : "", sizeof(buffer));
  DvarValue value = Dvar_StringToValue(static_cast<DvarType>(record->type), record->domain, buffer);
  // An enum text that matches nothing puts the dvar back to its reset value; it does not leave the
  // current one in place.
  if (record->type == DVAR_TYPE_ENUM && value.integer == DVAR_INVALID_ENUM_INDEX) value = record->reset;
  Dvar_SetVariant(record, value, source);
}

void Dvar_SetFromString(dvar* record, const char* text) {
  Dvar_SetFromStringFromSource(record, text, DVAR_SOURCE_CODE);
}

// ===========================================================================
// Dvar text files
// ===========================================================================

bool Dvar_SaveDvarsToBuffer(const char* const* names, int32_t count, char* buffer, size_t size) {
  size_t position = 0;
  // No room even for the terminator: nothing can be written, so only an
  // empty list fits.
  if (size == 0) return count <= 0;
  buffer[0] = 0;
  for (int32_t i = 0; i < count; ++i) {
    const dvar* record = Dvar_FindVar(names[i]);
    // Com_Error does not return for ERR_DROP, so record is not null below.
    if (!record) Com_Error(ERR_DROP, "\x1f" "Dvar_SaveDvarsToBuffer: unknown dvar '%s'", names[i]);
    const size_t left = size - position;
    const int written =
        std::snprintf(buffer + position, left, "%s \"%s\"\n", record->name, Dvar_CurrentValueToString(record));
    // snprintf returns the length the whole line needs without its terminator, so a result equal
    // to left already means a cut. The six characters of a "1" line with a one-letter name need
    // left to be at least 7.
    if (written < 0 || static_cast<size_t>(written) >= left) {
      buffer[position] = 0;  // no partial line
      return false;
    }
    // Stops on the terminator, which the next line overwrites.
    position += static_cast<size_t>(written);
  }
  return true;
}

bool Dvar_LoadDvarsFromBuffer(const char* const* names, int32_t count, const char* text, const char* fileName) {
  // Found marks live on the caller's side of every list we are given; the
  // lists are small (sun and shock settings), so a fixed cap suffices.
  constexpr int32_t MAX_LISTED = 256;
  // Must come before the loops, which index both fixed arrays by count.
  if (count > MAX_LISTED) Com_Error(ERR_DROP, "\x1f" "Dvar_LoadDvarsFromBuffer: too many dvars (%i)", count);
  dvar* records[MAX_LISTED];
  bool found[MAX_LISTED] = {};
  for (int32_t i = 0; i < count; ++i) {
    records[i] = Dvar_FindVar(names[i]);
    if (!records[i]) Com_Error(ERR_DROP, "\x1f" "Dvar_LoadDvarsFromBuffer: unknown dvar '%s'", names[i]);
    // Every listed dvar is reset before the text is read, so one that the text leaves out ends at
    // its reset value rather than at an old one.
    setVariant(records[i], records[i]->reset, DVAR_SOURCE_CODE, false);
  }
  // Opened only after the lookups, because an unknown name unwinds past Com_EndParseSession.
  Com_BeginParseSession(fileName);
  const char* cursor = text;
  for (;;) {
    const char* token = Com_Parse(&cursor);
    if (!token || !*token) break;
    for (int32_t i = 0; i < count; ++i) {
      if (I_stricmp(token, names[i]) != 0) continue;
      char value[DVAR_TEXT_BUFFER];
      I_strncpyz(value, Com_ParseOnLine(&cursor), sizeof(value));
      dvar* record = records[i];
      DvarValue v = Dvar_StringToValue(static_cast<DvarType>(record->type), record->domain, value);
      if (record->type == DVAR_TYPE_ENUM && v.integer == DVAR_INVALID_ENUM_INDEX) v = record->reset;
      setVariant(record, v, DVAR_SOURCE_CODE, false);
      found[i] = true;
      // The first match ends the search, so a name listed twice never gets its second mark and the
      // function returns false. A name repeated in the text is set again, and the last line wins.
      break;
    }
    // Runs for unlisted names too, so their values are not taken for names.
    Com_SkipRestOfLine(&cursor);
  }
  Com_EndParseSession();
  // False only reports that a listed name was absent; the values that were read stay set.
  for (int32_t i = 0; i < count; ++i)
    if (!found[i]) return false;
  return true;
}

int32_t Dvar_SetListFromText(const char* const* names, int32_t count, const char* text, const char* fileName) {
  return Dvar_LoadDvarsFromBuffer(names, count, text, fileName) ? 1 : 0;
}

int32_t Dvar_WriteListToText(const char* const* names, int32_t count, char* buffer, size_t size) {
  return Dvar_SaveDvarsToBuffer(names, count, buffer, size) ? 1 : 0;
}

// ===========================================================================
// Save games
// ===========================================================================

namespace {

struct SaveContext {
  DvarByteFunc write;
  void* context;
  uint32_t mask;
};

void writeInt(const SaveContext& s, int32_t value) { s.write(s.context, sizeof(value), &value); }

// Writes one entry: name length, name bytes, value length, value bytes, with no terminators. A
// dvar "ab" with value "1" takes 4 + 2 + 4 + 1 = 11 bytes. Sharing a single flag with the mask is
// enough to be saved.
void saveOne(dvar* record, void* userData) {
  const SaveContext& s = *static_cast<const SaveContext*>(userData);
  if (!(record->flags & s.mask)) return;
  int32_t nameLength = static_cast<int32_t>(std::strlen(record->name));
  // Cut to the reader's limit, since a longer length makes loading raise an error.
  if (nameLength > SAVE_STRING_MAX_SIZE) nameLength = SAVE_STRING_MAX_SIZE;
  writeInt(s, nameLength);
  // DvarByteFunc serves reading as well as writing and so takes a non-const pointer; the cast only
  // satisfies that type.
  s.write(s.context, nameLength, const_cast<char*>(record->name));
  const char* value = Dvar_CurrentValueToString(record);
  int32_t valueLength = static_cast<int32_t>(std::strlen(value));
  if (valueLength > SAVE_STRING_MAX_SIZE) valueLength = SAVE_STRING_MAX_SIZE;
  writeInt(s, valueLength);
  s.write(s.context, valueLength, const_cast<char*>(value));
}

// Reads one length-prefixed text into buffer (DVAR_TEXT_BUFFER bytes).
// Returns false at the end marker.
bool readText(DvarByteFunc read, void* context, char* buffer) {
  int32_t length = 0;
  read(context, sizeof(length), &length);
  if (length < 0) return false;
  // The length comes from the stream, so it is checked before it sizes the read. The buffer needs
  // one byte more than the limit for the terminator.
  if (length > SAVE_STRING_MAX_SIZE) Com_Error(ERR_DROP, "SAVE_STRING_MAX_SIZE exceeded in save game");
  read(context, length, buffer);
  buffer[length] = 0;
  return true;
}

}  // namespace

void Dvar_SaveDvarsToStream(DvarByteFunc write, void* context, uint32_t flagMask) {
  SaveContext s{write, context, flagMask};
  {
    // Held while the callback writes, and released before the end marker goes out.
    ReaderLock lock;
    forEachInHashOrder(saveOne, &s);
  }
  // A negative name length is what readText takes as the end.
  writeInt(s, -1);
}

// Dvars that the stream does not mention keep their values, unlike in Dvar_LoadDvarsFromBuffer.
void Dvar_LoadFromStream(DvarByteFunc read, void* context) {
  char name[DVAR_TEXT_BUFFER];
  char value[DVAR_TEXT_BUFFER];
  for (;;) {
    if (!readText(read, context, name)) return;
    int32_t valueLength = 0;
    read(context, sizeof(valueLength), &valueLength);
    // A negative length ends the stream only in place of a name. After a name it is an error,
    // which is why readText is not used for the value.
    if (valueLength < 0 || valueLength > SAVE_STRING_MAX_SIZE)
      Com_Error(ERR_DROP, "SAVE_STRING_MAX_SIZE exceeded in save game");
    read(context, valueLength, value);
    value[valueLength] = 0;
    dvar* record = Dvar_FindVar(name);
    if (record) {
      DvarValue v = Dvar_StringToValue(static_cast<DvarType>(record->type), record->domain, value);
      if (record->type == DVAR_TYPE_ENUM && v.integer == DVAR_INVALID_ENUM_INDEX) v = record->reset;
      setVariant(record, v, DVAR_SOURCE_CODE, false);
    } else {
      // A name not registered yet becomes an external string dvar, as in Dvar_SetCommand, so its
      // saved text is kept.
      Dvar_SetModifiedFlags(DVAR_EXTERNAL);
      Dvar_RegisterString(name, value, DVAR_EXTERNAL);
    }
  }
}

namespace {

void memFileWrite(void* context, int32_t count, void* bytes) {
  MemFile_WriteData(static_cast<MemFile*>(context), count, bytes);
}

void memFileRead(void* context, int32_t count, void* bytes) {
  MemFile_ReadData(static_cast<MemFile*>(context), count, bytes);
}

}  // namespace

void Dvar_SaveDvars(MemFile* memFile, uint32_t flagMask) { Dvar_SaveDvarsToStream(memFileWrite, memFile, flagMask); }

// The stream has no header or count: the file must stand at the first name length, and reading
// stops right after the end marker.
void Dvar_LoadFromSaveGame(MemFile* memFile) { Dvar_LoadFromStream(memFileRead, memFile); }
