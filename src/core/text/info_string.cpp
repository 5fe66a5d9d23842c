// Info strings and the table-driven info-string parser.
#include "core/text/info_string.h"

#include <cstdint>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/thread_storage.h"
#include "core/text/com_string.h"

namespace {

// Two value buffers per thread: a caller may hold one value while it reads a
// second. Every thread owns its own pair, so a value never changes under a
// caller because another thread read an info string.
struct InfoValueBuffers {
  char value[2][MAX_INFO_VALUE];
  int32_t toggle;
};
// Held by pointer, so a thread's static storage carries only the pointer and not the 16384 bytes
// of values.
thread_local std::unique_ptr<InfoValueBuffers> t_info;

struct InfoGlob {
  InfoAssetHooks hooks;
  // Guards the one-time CRC fill and sort of a caller's field table.
  std::mutex sortLock;
};
InfoGlob g_info;

// Runs each byte value through eight steps of the reflected CRC-32 polynomial. For i = 128, seven
// plain shifts leave 1 and the eighth step yields 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int32_t k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// The result is case-sensitive, and an empty text gives 0, the value that also marks a field table
// entry as not yet filled.
uint32_t crc32OfText(const char* text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    crc = kCrcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Applied to keys, which are refused outright; values are cleaned of the same three characters
// instead. A backslash inside a key would shift every later key and value.
bool hasUnsafeInfoChar(const char* text) {
  return std::strchr(text, '\\') || std::strchr(text, ';') || std::strchr(text, '"');
}

void sortFieldsByCrc(InfoStringField* fields, int32_t count) {
  // Taken before looking at fields[0].crc, so a second thread parsing with the same table waits
  // until the sort is complete. One lock serves all tables.
  std::lock_guard<std::mutex> lock(g_info.sortLock);
  // A nonzero CRC in the first entry stands for the whole table being filled and sorted, so a
  // table must start with zero CRCs and must not be reordered or extended after its first parse.
  if (count <= 0 || fields[0].crc != 0) return;
  for (int32_t i = 0; i < count; ++i) fields[i].crc = crc32OfText(fields[i].name);
  std::sort(fields, fields + count,
            [](const InfoStringField& a, const InfoStringField& b) { return a.crc < b.crc; });
}

// Binary search, valid only after sortFieldsByCrc. Names are not compared, so the names of one
// table need distinct CRCs.
const InfoStringField* findFieldByCrc(const InfoStringField* fields, int32_t count, uint32_t crc) {
  const InfoStringField* end = fields + count;
  const InfoStringField* it = std::lower_bound(
      fields, end, crc, [](const InfoStringField& f, uint32_t value) { return f.crc < value; });
  return (it != end && it->crc == crc) ? it : nullptr;
}

template <typename T>
void storeField(void* target, int32_t offset, T value) {
  // Copying bytes avoids any alignment or aliasing demand on the target. T alone decides how many
  // bytes are written, which is why callers spell it out.
  std::memcpy(static_cast<char*>(target) + offset, &value, sizeof(value));
}

// Reads the leading decimal number and ignores what follows: "12abc" gives 12, and "abc" gives 0.
int32_t parseInt(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }
float parseFloat(const char* text) { return static_cast<float>(std::strtod(text, nullptr)); }

void* callHook(void* (*hook)(const char*), const char* name) { return hook ? hook(name) : nullptr; }

// Seconds from data as whole milliseconds. A value beyond what the field
// holds (or not a number) must not reach the conversion, whose result would
// be undefined: it is clamped, and NaN stores 0.
int32_t secondsToMilliseconds(double seconds) {
  const double ms = seconds * 1000.0;
  // Only NaN differs from itself. It has to be caught first, since both range tests below are
  // false for it.
  if (!(ms == ms)) return 0;
  if (ms >= 2147483647.0) return INT32_MAX;
  if (ms <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(ms);
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal text in seconds as milliseconds: the exact product with 1000,
// truncated toward zero and clamped to the field. The digits are shifted
// rather than read as a binary fraction first, which would turn "0.7" into
// 699. Texts that are no plain decimal number ("inf", "nan", hexadecimal)
// are read as the floating-point value they name.
int32_t secondsTextToMilliseconds(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  // Requires a digit at the start or right after a leading point. Anything else goes to strtod
  // from the original text, so its sign is read again there.
  if (hex || !(isDecimalDigit(p[0]) || (p[0] == '.' && isDecimalDigit(p[1]))))
    return secondsToMilliseconds(std::strtod(text, nullptr));
  const char* whole = p;
  int64_t wholeCount = 0;
  while (isDecimalDigit(*p)) ++p, ++wholeCount;
  const char* fraction = p;
  int64_t fractionCount = 0;
  if (*p == '.') {
    fraction = ++p;
    while (isDecimalDigit(*p)) ++p, ++fractionCount;
  }
  // Exponents far beyond the field's range all mean the same; the cap keeps
  // the digit walk below short.
  constexpr int64_t EXPONENT_CAP = 64;
  int64_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool exponentNegative = false;
    if (*q == '+' || *q == '-') exponentNegative = *q++ == '-';
    // With no digits after the "e" the exponent stays 0, so "1e" reads as 1. Once above the cap it
    // stops growing, which also prevents overflow.
    for (; isDecimalDigit(*q); ++q)
      if (exponent <= EXPONENT_CAP) exponent = exponent * 10 + (*q - '0');
    if (exponentNegative) exponent = -exponent;
  }
  // Digits in front of the point once the value is in milliseconds.
  const int64_t integerDigits = wholeCount + exponent + 3;
  constexpr uint64_t LIMIT = uint64_t{1} << 31;
  uint64_t value = 0;
  // Stops once value passes 2^31, as the result will be clamped anyway; this keeps value far from
  // overflowing 64 bits.
  for (int64_t i = 0; i < integerDigits && value <= LIMIT; ++i) {
    int32_t digit = 0;
    // Digits come from the whole part, then the fraction, and are 0 once both are used up.
    if (i < wholeCount)
      digit = whole[i] - '0';
    else if (i - wholeCount < fractionCount)
      digit = fraction[i - wholeCount] - '0';
    value = value * 10 + static_cast<uint64_t>(digit);
  }
  // The clamp is tested before the conversion, so the negated number is at most 2^31 - 1 and fits.
  if (negative) return value >= LIMIT ? INT32_MIN : -static_cast<int32_t>(value);
  return value >= LIMIT ? INT32_MAX : static_cast<int32_t>(value);
}

// Stores one value of the engine's own field types. Returns false when the
// parse must fail (a model that cannot be found).
bool setField(void* target, const InfoStringField& field, const char* value, InfoTextHandler textHandler) {
  // Nothing checks the offset or the member's size, so the table entry must describe a real member
  // of the target with the exact type.
  char* address = static_cast<char*>(target) + field.offset;
  const InfoAssetHooks& hooks = g_info.hooks;
  switch (field.type) {
    case IFT_CALLBACK:
      // Without a text handler the field is left untouched and the parse still goes on.
      if (textHandler) textHandler(address, value);
      return true;
    case IFT_STRING: I_strncpyz(address, value, 1024); return true;
    case IFT_STRING_64: I_strncpyz(address, value, 64); return true;
    case IFT_STRING_256: I_strncpyz(address, value, 256); return true;
    case IFT_INT: storeField<int32_t>(target, field.offset, parseInt(value)); return true;
    // Only numbers count as true: "2" stores 1, while "yes" parses as 0 and stores 0.
    case IFT_BOOL: storeField<int32_t>(target, field.offset, parseInt(value) != 0); return true;
    case IFT_BOOL_BYTE: storeField<uint8_t>(target, field.offset, parseInt(value) != 0); return true;
    case IFT_FLOAT: storeField<float>(target, field.offset, parseFloat(value)); return true;
    case IFT_MPH_TO_INCHES_PER_SEC:
      // One mile per hour is 63360 inches in 3600 seconds, or 17.6, so "10" stores 176.
      storeField<float>(target, field.offset, parseFloat(value) * 17.6f);
      return true;
    case IFT_MILLISECONDS:
      storeField<int32_t>(target, field.offset, secondsTextToMilliseconds(value));
      return true;
    case IFT_FX: storeField<void*>(target, field.offset, callHook(hooks.registerFx, value)); return true;
    case IFT_XMODEL: {
      void* model = callHook(hooks.registerModel, value);
      // Stored before the check, so a missing model leaves null in the field as well as failing
      // the parse. The other asset types accept null.
      storeField<void*>(target, field.offset, model);
      return model != nullptr;
    }
    case IFT_NONE: return true;
    case IFT_MATERIAL:
      storeField<void*>(target, field.offset, callHook(hooks.registerMaterial, value));
      return true;
    case IFT_SOUND_ALIAS:
      storeField<void*>(target, field.offset, callHook(hooks.findAliasList, value));
      return true;
    case IFT_TRACER:
    case IFT_LASER: {
      const int32_t type = field.type == IFT_TRACER ? INFO_ASSET_TYPE_TRACER : INFO_ASSET_TYPE_LASER;
      storeField<void*>(target, field.offset, hooks.findAsset ? hooks.findAsset(type, value) : nullptr);
      return true;
    }
    default: return true;
  }
}

}  // namespace

const char* Info_ValueForKey(const char* info, const char* key) {
  if (!info || !key) return "";
  InfoValueBuffers& t = Mem_ThreadStorage(t_info);
  // Flips on every call with non-null arguments, even one that finds nothing, so a failed lookup
  // also uses up a turn of the two buffers.
  t.toggle ^= 1;
  char* out = t.value[t.toggle];
  const size_t keyLength = std::strlen(key);

  const char* s = info;
  if (*s == '\\') ++s;
  for (;;) {
    const char* pairKey = s;
    while (*s && *s != '\\') ++s;
    const size_t pairKeyLength = static_cast<size_t>(s - pairKey);
    // Checked for every pair walked, not just the wanted one, so an oversize pair ahead of the
    // match raises the error too.
    if (pairKeyLength >= static_cast<size_t>(MAX_INFO_VALUE))
      Com_Error(ERR_DROP, "\x1f" "Info_ValueForKey: oversize key %d", static_cast<int32_t>(pairKeyLength));
    // A last key with no separator after it has no value and counts as missing.
    if (!*s) return "";
    ++s;
    const char* value = s;
    while (*s && *s != '\\') ++s;
    const size_t valueLength = static_cast<size_t>(s - value);
    if (valueLength >= static_cast<size_t>(MAX_INFO_VALUE))
      Com_Error(ERR_DROP, "\x1f" "Info_ValueForKey: oversize key %d", static_cast<int32_t>(valueLength));
    // Comparing lengths first keeps "name" from matching "name2". The first matching pair wins.
    if (pairKeyLength == keyLength &&
        I_strnicmp(pairKey, key, static_cast<int32_t>(keyLength)) == 0) {
      std::memcpy(out, value, valueLength);
      out[valueLength] = 0;
      return out;
    }
    if (!*s) return "";
    ++s;
  }
}

void Info_RemoveKey(char* info, const char* key) {
  // strnlen stops at the buffer size, so an unterminated buffer is not read past its end here.
  if (strnlen(info, MAX_INFO_STRING) >= static_cast<size_t>(MAX_INFO_STRING))
    Com_Error(ERR_DROP, "\x1f" "Info_RemoveKey: oversize infostring");
  if (std::strchr(key, '\\')) return;
  const size_t keyLength = std::strlen(key);

  char* s = info;
  for (;;) {
    // Remembers the pair's leading backslash so that it goes away with the pair: removing "a" from
    // "\a\1\b\2" leaves "\b\2".
    char* start = s;
    if (*s == '\\') ++s;
    const char* pairKey = s;
    while (*s && *s != '\\') ++s;
    const size_t pairKeyLength = static_cast<size_t>(s - pairKey);
    if (!*s) return;
    ++s;
    while (*s && *s != '\\') ++s;
    if (pairKeyLength == keyLength && std::strncmp(pairKey, key, keyLength) == 0) {
      // The ranges overlap, hence memmove; the extra byte moves the terminator along.
      std::memmove(start, s, std::strlen(s) + 1);
      return;
    }
    if (!*s) return;
  }
}

void Info_SetValueForKey(char* info, const char* key, const char* value) {
  // Returns quietly here, before Info_RemoveKey would raise its error for the same condition.
  if (strnlen(info, MAX_INFO_STRING) >= static_cast<size_t>(MAX_INFO_STRING)) return;
  if (hasUnsafeInfoChar(key)) return;

  char clean[MAX_INFO_STRING];
  int32_t cleanLength = 0;
  for (const char* p = value; *p && cleanLength < MAX_INFO_STRING - 1; ++p) {
    if (*p != '"' && *p != ';' && *p != '\\') clean[cleanLength++] = *p;
  }
  clean[cleanLength] = 0;

  // Removal comes before the length test so the old pair's space can be reused. It also means that
  // when the new pair does not fit, the key ends up absent.
  Info_RemoveKey(info, key);
  if (!cleanLength) return;

  const size_t infoLength = std::strlen(info);
  // The 2 counts both backslashes. Together with the existing text the pair may reach 1023
  // characters, leaving one byte for the terminator.
  const size_t pairLength = 2 + std::strlen(key) + static_cast<size_t>(cleanLength);
  if (infoLength + pairLength >= static_cast<size_t>(MAX_INFO_STRING)) return;
  Com_sprintf(info + infoLength, MAX_INFO_STRING - static_cast<int32_t>(infoLength), "\\%s\\%s", key, clean);
}

// Backslashes pass because they separate keys and values; whether each key has a value is not
// checked.
bool Info_Validate(const char* text) { return !std::strchr(text, '"') && !std::strchr(text, ';'); }

// Replaces all five lookups, so a member left null clears one installed earlier. None of these
// setters takes a lock, so they must not run while another thread is parsing.
void Info_SetAssetHooks(const InfoAssetHooks& hooks) { g_info.hooks = hooks; }
void Info_SetFxHook(void* (*registerFx)(const char* name)) { g_info.hooks.registerFx = registerFx; }
void Info_SetModelHooks(void* (*registerModel)(const char* name), void* (*registerMaterial)(const char* name)) {
  g_info.hooks.registerModel = registerModel;
  g_info.hooks.registerMaterial = registerMaterial;
}
void Info_SetAliasListHook(void* (*findAliasList)(const char* name)) { g_info.hooks.findAliasList = findAliasList; }
void Info_SetAssetHook(void* (*findAsset)(int32_t type, const char* name)) { g_info.hooks.findAsset = findAsset; }

namespace {
// Every lookup is listed as needed, although setField copes with a null one by storing null.
const HookRecordRegistration INFO_ASSET_HOOKS_RECORD{
    "InfoAssetHooks", [] { return hookRecord(&g_info.hooks); },
    HOOK_MEMBERS(InfoAssetHooks,
                 HOOK_NEEDED(registerFx),
                 HOOK_NEEDED(registerModel),
                 HOOK_NEEDED(registerMaterial),
                 HOOK_NEEDED(findAliasList),
                 HOOK_NEEDED(findAsset))};
}  // namespace

// Walks the text once, storing each pair as it is met, so a later duplicate overwrites an earlier
// one. On failure the fields already stored keep their new values.
int32_t Info_ParseToStruct(void* target, InfoStringField* fields, int32_t fieldCount, const char* info,
                           int32_t typeLimit, InfoTypeHandler typeHandler, InfoTextHandler textHandler) {
  sortFieldsByCrc(fields, fieldCount);
  char key[MAX_INFO_PARSE_TOKEN];
  char value[MAX_INFO_PARSE_TOKEN];

  const char* s = info;
  while (*s) {
    if (*s == '\\') ++s;
    int32_t keyLength = 0;
    for (; *s && *s != '\\'; ++s) {
      // Longer keys are cut to 1023 characters, while the cursor still moves to the key's end so
      // the pairs stay aligned.
      if (keyLength < MAX_INFO_PARSE_TOKEN - 1) key[keyLength++] = *s;
    }
    key[keyLength] = 0;
    if (*s == '\\') ++s;

    const char* valueStart = s;
    while (*s && *s != '\\') ++s;
    const size_t valueLength = static_cast<size_t>(s - valueStart);
    // The longest accepted value is 1022 characters. The test precedes the field lookup, so a long
    // value raises the error even under an unknown key.
    if (valueLength >= static_cast<size_t>(MAX_INFO_PARSE_TOKEN - 1)) {
      I_strncpyz(value, valueStart, MAX_INFO_PARSE_TOKEN);
      Com_Error(ERR_DROP, "\x1f" "Too many characters (max %d) in token %s\n", MAX_INFO_PARSE_TOKEN, value);
      return 0;
    }
    std::memcpy(value, valueStart, valueLength);
    value[valueLength] = 0;

    if (!keyLength) continue;
    const InfoStringField* field = findFieldByCrc(fields, fieldCount, crc32OfText(key));
    // Unknown keys are ignored, and an empty value leaves the member as it was, so defaults set
    // before the parse survive.
    if (!field || !valueLength) continue;

    if (field->type >= 0 && field->type < IFT_COUNT) {
      if (!setField(target, *field, value, textHandler)) return 0;
    } else if (field->type >= IFT_COUNT && field->type < typeLimit && typeHandler) {
      if (!typeHandler(target, value, field->type, field->offset, field->name)) return 0;
    } else {
      Com_Error(ERR_DROP, "\x1f" "Bad field type %i\n", field->type);
      return 0;
    }
  }
  return 1;
}
