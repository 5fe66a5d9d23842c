// Localization: the language table, the installed-language scan, text
// references translated through the asset database's hook, message
// assembly with parameters, and the small UTF-8 helpers of text layout.
#include "core/text/localize.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/hook_records.h"
#include "core/memory/thread_storage.h"
#include "core/text/com_string.h"
#include "platform/win/sys_files.h"

namespace {

// Control bytes of assembled messages.
constexpr char MESSAGE_PARAMETER = '\x16';
constexpr char MESSAGE_TRANSLATE = '\x1e';
constexpr char MESSAGE_LITERAL = UNTRANSLATED_TEXT_MARKER;

// Button glyphs and the frames they blink to; they blink during the last
// part of every second.
constexpr char BUTTON_GLYPH_A = '\x10';
constexpr char BUTTON_GLYPH_B = '\x11';
constexpr char BUTTON_GLYPH_A_BLINK = '\x18';
constexpr char BUTTON_GLYPH_B_BLINK = '\x19';
constexpr uint32_t BLINK_PERIOD_MSEC = 1000;
constexpr uint32_t BLINK_AFTER_MSEC = 800;

// The zone folder that holds localized fast files (Sys_InitStreamFolders).
constexpr int32_t LOCALIZED_ZONE_FOLDER = 1;

// ======== the language table ========

struct LanguageRow {
  const char* fullName;   // also the name of the language's folders
  const char* shortName;  // prefix of localized fast files and packs
  const char* code;
  const char* locale;
};

constexpr LanguageRow LANGUAGES[LOC_LANGUAGE_COUNT] = {
    {"english", "eng", "en", "en-US"}, {"french", "fra", "fr", "fr"},     {"german", "deu", "de", "de"},
    {"italian", "ita", "it", "it"},    {"spanish", "spa", "es", "es"},    {"british", "bri", "jp", "ja"},
    {"russian", "rus", "ru", "ru"},    {"polish", "pol", "pl", "pl"},     {"korean", "kor", "ko", "ko"},
    {"taiwanese", "tai", "zh", "zh-TW"}, {"japanese", "jpn", "ja", "ja"}, {"chinese", "chi", "zh", "zh-CN"},
    {"thai", "tha", "th", "th"},       {"czech", "cze", "cs", "cs"},      {"spanishna", "sna", "es", "es-MX"},
    {"portuguese", "por", "pt", "pt-BR"}, {"arabic", "ara", "ar", "ar"},
};
static_assert(LOC_LANGUAGE_COUNT == 17 && LOC_LANGUAGE_SPANISH < LOC_LANGUAGE_COUNT &&
              LOC_LANGUAGE_SPANISHNA < LOC_LANGUAGE_COUNT);

constexpr bool breaksLinesAnywhere(int32_t i) { return i == 5 || (i >= 8 && i <= 12); }
constexpr bool writesRightToLeft(int32_t i) { return i == 16; }
constexpr bool isSubtitled(int32_t i) { return i == 5 || i == 7 || i == 10 || i == 16; }
constexpr bool showsSubtitlesOption(int32_t i) { return i == 0 || isSubtitled(i); }

int32_t rowOf(int32_t index) { return index >= 0 && index < LOC_LANGUAGE_COUNT ? index : 0; }

// ======== module state ========

struct LocState {
  // Filled at start-up on the main thread, read afterwards.
  bool installed[LOC_LANGUAGE_COUNT];
  bool breakLinesAnywhere;
  bool rightToLeft;
  dvar* language;
  const dvar* translate;
};
LocState g_loc;

// Installed by the database when it starts, read on every thread.
std::atomic<const char* (*)(const char*)> g_findLocalizedText{nullptr};

// The calling thread's results: the message rotation and the two buffers
// the safe forms copy into. Per thread, so that a message built on the
// database thread cannot overwrite one the main thread is still showing.
struct LocThreadBuffers {
  char messages[LOC_MESSAGE_BUFFER_COUNT][LOC_TEXT_SIZE];
  int32_t nextMessage;
  char safeReference[LOC_TEXT_SIZE];
  char safeTranslation[LOC_TEXT_SIZE];
};
thread_local std::unique_ptr<LocThreadBuffers> t_loc;
LocThreadBuffers& locBuffers() { return Mem_ThreadStorage(t_loc); }

// A record Dvar_Shutdown cleared has no name; it then counts as missing.
template <typename T>
T* liveDvar(T* d) {
  return d && d->name ? d : nullptr;
}

bool translationOn() {
  const dvar* d = liveDvar(g_loc.translate);
  return !d || d->current.enabled;
}

const char* copyInto(char* buffer, const char* text) {
  I_strncpyz(buffer, text ? text : "", LOC_TEXT_SIZE);
  return buffer;
}

// ======== choosing the language ========

void setLanguageFlags(int32_t index) {
  g_loc.breakLinesAnywhere = breaksLinesAnywhere(index);
  g_loc.rightToLeft = writesRightToLeft(index);
}

void setLanguageDvar(int32_t index) {
  if (dvar* d = liveDvar(g_loc.language)) Dvar_SetInt(d, index);
}

void refillStreamFolders() { Sys_InitStreamFolders(Loc_GetLanguageFullName()); }

// Makes index the language: the dvar, its flags and its folders.
void selectLanguage(int32_t index) {
  setLanguageDvar(index);
  setLanguageFlags(index);
  refillStreamFolders();
}

// The language start-up begins with: a text already in "loc_language" (its
// full name, else its number), the value it already holds, or the system's
// default.
int32_t startLanguage() {
  int32_t index = 0;
  const dvar* loc = Dvar_FindVar("loc_language");
  if (loc && loc->type == DVAR_TYPE_STRING && *Dvar_GetString(loc)) {
    const char* text = Dvar_GetString(loc);
    if (!Loc_GetLanguageIndexByName(text, &index)) index = std::atoi(text);
  } else if (loc && (loc->type == DVAR_TYPE_INT || loc->type == DVAR_TYPE_ENUM)) {
    index = loc->current.integer;
  } else {
    index = Sys_GetDefaultLanguage();
  }
  return rowOf(index);
}

// Marks each language installed whose localized code zone exists; a
// language already marked stays marked. loc_language is restored.
void scanAvailableLanguages() {
  const int32_t saved = Loc_GetLanguage();
  for (int32_t i = 0; i < LOC_LANGUAGE_COUNT; ++i) {
    setLanguageDvar(i);
    Sys_InitStreamFolders(LANGUAGES[i].fullName);
    if (!g_loc.installed[i]) g_loc.installed[i] = Loc_CodePostGfxExists();
  }
  setLanguageDvar(saved);
}

// ======== glyphs ========

// A one-byte reference of 0x80 or more stands for a glyph: 0xC2 and the
// byte's low seven bits (the font's glyph pages).
struct GlyphPairs {
  char pairs[128][3];
};
constexpr GlyphPairs makeGlyphPairs() {
  GlyphPairs g{};
  for (int32_t i = 0; i < 128; ++i) {
    g.pairs[i][0] = '\xc2';
    g.pairs[i][1] = static_cast<char>((0x80 + i) & 0x7F);
    g.pairs[i][2] = '\0';
  }
  return g;
}
constexpr GlyphPairs GLYPH_PAIRS = makeGlyphPairs();

// ======== message assembly ========

bool isMessageControl(char c) { return c == MESSAGE_PARAMETER || c == MESSAGE_TRANSLATE || c == MESSAGE_LITERAL; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSlotAt(const char* s) { return s[0] == '&' && s[1] == '&' && isDigit(s[2]); }

// Appends text to the result (length characters so far), cut to the size.
void appendCut(char* result, int32_t* length, const char* text) {
  while (*text && *length < LOC_TEXT_SIZE - 1) result[(*length)++] = *text++;
  result[*length] = '\0';
}

// Replaces the three characters of the slot at offset in the result by
// text, cut to the size.
void fillSlot(char* result, int32_t* length, int32_t offset, const char* text) {
  char tail[LOC_TEXT_SIZE];
  I_strncpyz(tail, result + offset + 3, sizeof(tail));
  *length = offset;
  result[offset] = '\0';
  appendCut(result, length, text);
  appendCut(result, length, tail);
}

// The offset of "&&<digit>" in the result, or -1.
int32_t findSlot(const char* result, int32_t number) {
  if (number < 1 || number > LOC_MAX_PARAMS) return -1;
  const char digit = static_cast<char>('0' + number);
  for (const char* p = result; p[0] && p[1] && p[2]; ++p)
    if (p[0] == '&' && p[1] == '&' && p[2] == digit) return static_cast<int32_t>(p - result);
  return -1;
}

// ======== UTF-8 ========

uint32_t decodeUtf8(const unsigned char* s, int32_t* outLength) {
  *outLength = 1;
  uint32_t c = s[0];
  if (c < 0x80) return c;
  int32_t length;
  uint32_t minimum;
  if ((c & 0xE0) == 0xC0) {
    length = 2;
    c &= 0x1F;
    minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3;
    c &= 0x0F;
    minimum = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4;
    c &= 0x07;
    minimum = 0x10000;
  } else {
    return 0;  // a continuation byte or an invalid lead byte
  }
  for (int32_t i = 1; i < length; ++i) {
    // A terminator inside the sequence fails this test too, so the read
    // never passes the end of the text.
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[i] & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF) return 0;  // overlong or beyond Unicode
  *outLength = length;
  return c;
}

}  // namespace

// ===========================================================================
// Hooks
// ===========================================================================

void Loc_SetHooks(const LocHooks& hooks) { g_findLocalizedText.store(hooks.findLocalizedText); }

namespace {
const HookRecordRegistration LOC_HOOKS_RECORD{
    "LocHooks", [] {
      static thread_local decltype(g_findLocalizedText.load()) now;
      now = g_findLocalizedText.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_findLocalizedText.load()), findLocalizedText, HOOK_USE_NEEDED)};
}  // namespace

// ===========================================================================
// Language state
// ===========================================================================

void Loc_RegisterDvars() {
  const int32_t start = startLanguage();
  g_loc.language = Dvar_RegisterInt("loc_language", start, 0, LOC_LANGUAGE_COUNT - 1, DVAR_READ_ONLY);
  g_loc.translate = Dvar_RegisterBool("loc_translate", true, DVAR_LATCHED);
  setLanguageFlags(Loc_GetLanguage());
}

void Loc_Init() {
  scanAvailableLanguages();
  int32_t language = rowOf(Loc_GetLanguage());
  refillStreamFolders();
  if (g_loc.installed[language]) return;
  // Not found by the scan: the language's zone may still be there; players
  // of the Latin American release who ask for spanish get theirs.
  for (;;) {
    if (Loc_CodePostGfxExists()) {
      g_loc.installed[language] = true;
      return;
    }
    if (language != LOC_LANGUAGE_SPANISH) break;
    language = LOC_LANGUAGE_SPANISHNA;
    selectLanguage(language);
  }
  for (int32_t i = 0; i < LOC_LANGUAGE_COUNT; ++i) {
    selectLanguage(i);
    if (g_loc.installed[i] || Loc_CodePostGfxExists()) {
      g_loc.installed[i] = true;
      return;
    }
    g_loc.installed[i] = false;
  }
  selectLanguage(LOC_LANGUAGE_ENGLISH);
}

void Loc_Shutdown() {
  g_loc = LocState{};
}

int32_t Loc_GetLanguage() {
  const dvar* loc = liveDvar(g_loc.language);
  if (!loc) loc = Dvar_FindVar("loc_language");
  if (loc && (loc->type == DVAR_TYPE_INT || loc->type == DVAR_TYPE_ENUM)) return loc->current.integer;
  return FS_GetLanguage();
}

const char* Loc_GetLanguageFullName() { return LANGUAGES[rowOf(Loc_GetLanguage())].fullName; }
const char* Loc_GetLanguageName() { return LANGUAGES[rowOf(Loc_GetLanguage())].shortName; }
const char* Loc_GetLanguageCode() { return LANGUAGES[rowOf(Loc_GetLanguage())].code; }
const char* Loc_GetLanguageLocale() { return LANGUAGES[rowOf(Loc_GetLanguage())].locale; }
const char* Loc_GetLanguageNameByIndex(int32_t index) { return LANGUAGES[rowOf(index)].fullName; }

bool Loc_GetLanguageIndexByName(const char* text, int32_t* outIndex) {
  for (int32_t i = 0; text && i < LOC_LANGUAGE_COUNT; ++i) {
    if (I_stricmp(text, LANGUAGES[i].fullName) == 0) {
      if (outIndex) *outIndex = i;
      return true;
    }
  }
  if (outIndex) *outIndex = 0;
  return false;
}

bool Loc_IsLanguageAvailable(int32_t index) {
  return index >= 0 && index < LOC_LANGUAGE_COUNT && g_loc.installed[index];
}

int32_t Loc_GetAvailableLanguage(int32_t index) {
  const int32_t first = rowOf(index);
  for (int32_t n = 0; n < LOC_LANGUAGE_COUNT; ++n) {
    const int32_t i = (first + n) % LOC_LANGUAGE_COUNT;
    if (g_loc.installed[i]) return i;
  }
  return LOC_LANGUAGE_ENGLISH;
}

// This program ships without the language choice.
bool Loc_IsLanguageChoiceAllowed() { return false; }
bool Loc_ShouldPromptForLanguage() { return false; }

bool Loc_CodePostGfxExists() {
  char path[MAX_OSPATH * 2];
  const int n = std::snprintf(path, sizeof(path), "%s\\%s%s_code_post_gfx.ff", Sys_DefaultInstallPath(),
                              Sys_GetStreamFolder(LOCALIZED_ZONE_FOLDER), Loc_GetLanguageName());
  return n > 0 && static_cast<size_t>(n) < sizeof(path) && Sys_FileExists(path);
}

bool Loc_CanBreakLinesAnywhere() { return g_loc.breakLinesAnywhere; }
bool Loc_IsRightToLeft() { return g_loc.rightToLeft; }
bool Loc_IsSubtitledLanguage() { return isSubtitled(rowOf(Loc_GetLanguage())); }
bool Loc_ShouldShowSubtitlesOption() { return showsSubtitlesOption(rowOf(Loc_GetLanguage())); }

// ===========================================================================
// Translation
// ===========================================================================

const char* Loc_GetLocalizedString(const char* reference) {
  if (!reference) return nullptr;
  if (!translationOn() || !reference[0]) return reference;
  if (!reference[1]) {
    const auto byte = static_cast<unsigned char>(reference[0]);
    return byte < 0x80 ? reference : GLYPH_PAIRS.pairs[byte - 0x80];
  }
  const auto find = g_findLocalizedText.load();
  return find ? find(reference) : nullptr;
}

const char* Loc_SafeGetLocalizedString(const char* reference) {
  if (const char* text = Loc_GetLocalizedString(reference)) return text;
  return copyInto(locBuffers().safeReference, reference);
}

const char* Loc_SafeTranslateString(const char* text) {
  if (text && text[0] == MESSAGE_LITERAL) return text + 1;
  if (const char* translated = Loc_GetLocalizedString(text)) return translated;
  return copyInto(locBuffers().safeTranslation, text);
}

// Pieces run between the control bytes. A piece fills the next parameter's
// slot once the pieces before it have left slots open; otherwise it is
// appended. "&&d" inside a parameter would later be taken for a slot, so
// its first "&" is held as 0x16 and shown as "%" at the end.
const char* Loc_LocalizeTextMessage(const char* message, const char* /*contextName*/, int32_t mode) {
  LocThreadBuffers& t = locBuffers();
  char* result = t.messages[t.nextMessage];
  t.nextMessage = (t.nextMessage + 1) % LOC_MESSAGE_BUFFER_COUNT;
  result[0] = '\0';
  if (!message || !message[0]) return result;

  const bool translate = translationOn();
  bool translatable = true;
  bool parameter = false;
  bool marked = false;
  int32_t pending = 0;
  int32_t nextParameter = 1;
  int32_t length = 0;
  const char* p = message;
  for (;;) {
    const char* start = p;
    while (*p && !isMessageControl(*p)) ++p;
    if (p > start) {
      char piece[LOC_TEXT_SIZE];
      const size_t pieceLength = std::min<size_t>(static_cast<size_t>(p - start), LOC_TEXT_SIZE - 1);
      std::memcpy(piece, start, pieceLength);
      piece[pieceLength] = '\0';

      char text[LOC_TEXT_SIZE];
      const char* source = piece;
      if (translatable && translate) {
        source = Loc_GetLocalizedString(piece);
        if (!source) {
          if (mode == 1) return nullptr;
          source = piece;
        }
      }
      I_strncpyz(text, source, sizeof(text));

      for (char* s = text; s[0]; ++s) {
        if (!isSlotAt(s)) continue;
        if (parameter) {
          s[0] = MESSAGE_PARAMETER;
          marked = true;
        } else {
          ++pending;
        }
      }

      if (!pending || !length) {
        appendCut(result, &length, text);
      } else {
        const int32_t slot = findSlot(result, nextParameter);
        if (slot >= 0) {
          fillSlot(result, &length, slot, text);
          --pending;
        }
        ++nextParameter;
      }
      parameter = false;
    }
    if (!*p) break;
    const char control = *p++;
    if (control == MESSAGE_TRANSLATE) translatable = true;
    if (control == MESSAGE_LITERAL) translatable = false;
    if (control == MESSAGE_PARAMETER) {
      parameter = true;
    } else if (*p == MESSAGE_PARAMETER) {
      parameter = true;
      ++p;
    }
  }
  if (marked)
    for (char* s = result; *s; ++s)
      if (*s == MESSAGE_PARAMETER) *s = '%';
  return result;
}

const char* UI_SafeLocalizeTextMessage(const char* message) {
  if (const char* text = Loc_LocalizeTextMessage(message, "UI_SafeLocalizeTextMessage", 0)) return text;
  return copyInto(locBuffers().safeTranslation, message);
}

// ===========================================================================
// Parameters
// ===========================================================================

void Loc_SubstituteParams(const char* text, const LocParams* params, char* out, int32_t outSize) {
  if (!out || outSize <= 0) return;
  if (!text) text = "";
  if (!std::strstr(text, "&&")) {
    I_strncpyz(out, text, outSize);
    return;
  }
  const int32_t count = params ? std::min(std::max(params->count, 0), LOC_MAX_PARAMS) : 0;
  const int32_t limit = outSize - 1;
  int32_t n = 0;
  for (const char* p = text; *p && n < limit;) {
    if (isSlotAt(p)) {
      const int32_t d = p[2] - '0';
      if (d >= 1 && d <= count && params->values[d - 1])
        for (const char* v = params->values[d - 1]; *v && n < limit;) out[n++] = *v++;
      p += 3;
      continue;
    }
    out[n++] = *p++;
  }
  out[n] = '\0';
  Loc_BlinkButtonGlyphs(out, n);
}

const char* Loc_SubstituteIntParam(const char* text, int32_t value) { return Loc_SubstituteIntParams(text, 1, &value); }

const char* Loc_SubstituteStringParam(const char* text, const char* value) {
  LocParams params{1, {value}};
  char out[LOC_TEXT_SIZE];
  Loc_SubstituteParams(text, &params, out, sizeof(out));
  return va("%s", out);
}

const char* Loc_SubstituteIntParams(const char* text, int32_t count, const int32_t* values) {
  LocParams params{};
  char numbers[LOC_MAX_PARAMS][16];
  params.count = values ? std::min(std::max(count, 0), LOC_MAX_PARAMS) : 0;
  for (int32_t i = 0; i < params.count; ++i) {
    std::snprintf(numbers[i], sizeof(numbers[i]), "%d", values[i]);
    params.values[i] = numbers[i];
  }
  char out[LOC_TEXT_SIZE];
  Loc_SubstituteParams(text, &params, out, sizeof(out));
  return va("%s", out);
}

void Loc_BlinkButtonGlyphs(char* text, int32_t maxLength) {
  if (!text || maxLength <= 0) return;
  if (Sys_Milliseconds() % BLINK_PERIOD_MSEC <= BLINK_AFTER_MSEC) return;
  for (int32_t i = 0; i < maxLength && text[i]; ++i) {
    if (text[i] == BUTTON_GLYPH_A)
      text[i] = BUTTON_GLYPH_A_BLINK;
    else if (text[i] == BUTTON_GLYPH_B)
      text[i] = BUTTON_GLYPH_B_BLINK;
  }
}

// ===========================================================================
// UTF-8
// ===========================================================================

uint32_t Loc_DecodeUtf8Char(const char* text, int32_t* outLength) {
  int32_t length = 1;
  const uint32_t c = text ? decodeUtf8(reinterpret_cast<const unsigned char*>(text), &length) : 0;
  if (outLength) *outLength = length;
  return c;
}

uint32_t Loc_ReadUtf8Char(const char** text) {
  if (!text || !*text) return 0;
  int32_t length = 1;
  const uint32_t c = decodeUtf8(reinterpret_cast<const unsigned char*>(*text), &length);
  *text += length;
  return c;
}

int32_t Loc_CountVisibleChars(const char* text) {
  if (!text) return 0;
  int32_t count = 0;
  for (const char* p = text; *p;) {
    if (*p == '\n' || *p == '\r') {
      ++p;
      continue;
    }
    if (p[0] == '^' && p[1] >= '0' && p[1] <= ';') {
      p += 2;
      continue;
    }
    int32_t length = 1;
    decodeUtf8(reinterpret_cast<const unsigned char*>(p), &length);
    p += length;
    ++count;
  }
  return count;
}
