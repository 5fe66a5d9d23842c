#include "core/text/localize.h"

#include <cstring>

#include "core/dvars/dvar.h"
#include "core/files/fs.h"

namespace {

constexpr size_t LOC_TEXT_SIZE = 1024;

// Per thread, so that two threads asking at once cannot overwrite each
// other's answer.
thread_local char t_safeReference[LOC_TEXT_SIZE];
thread_local char t_safeTranslation[LOC_TEXT_SIZE];
thread_local char t_message[LOC_TEXT_SIZE];

const char* copyInto(char* buffer, const char* text) {
  std::strncpy(buffer, text ? text : "", LOC_TEXT_SIZE - 1);
  buffer[LOC_TEXT_SIZE - 1] = '\0';
  return buffer;
}

// The language table: full and short names by index.
constexpr struct {
  const char* fullName;
  const char* shortName;
} LANGUAGES[] = {
    {"english", "eng"},   {"french", "fra"},   {"german", "deu"},     {"italian", "ita"},    {"spanish", "spa"},
    {"british", "bri"},   {"russian", "rus"},  {"polish", "pol"},     {"korean", "kor"},     {"taiwanese", "tai"},
    {"japanese", "jpn"},  {"chinese", "chi"},  {"thai", "tha"},       {"czech", "cze"},      {"spanishna", "sna"},
    {"portuguese", "por"}, {"arabic", "ara"},
};
constexpr int32_t LANGUAGE_COUNT = static_cast<int32_t>(sizeof(LANGUAGES) / sizeof(LANGUAGES[0]));

int32_t languageRow() {
  const int32_t language = Loc_GetLanguage();
  return language >= 0 && language < LANGUAGE_COUNT ? language : 0;
}

}  // namespace

const char* Loc_GetLocalizedString(const char* /*reference*/) { return nullptr; }

const char* Loc_SafeGetLocalizedString(const char* reference) {
  if (const char* text = Loc_GetLocalizedString(reference)) return text;
  return copyInto(t_safeReference, reference);
}

const char* Loc_SafeTranslateString(const char* text) {
  if (text && text[0] == '\x1f') return text + 1;
  if (const char* translated = Loc_GetLocalizedString(text)) return translated;
  return copyInto(t_safeTranslation, text);
}

const char* Loc_LocalizeTextMessage(const char* message, const char* /*contextName*/, int /*mode*/) {
  if (!message) return nullptr;
  // Markers select plain text or a reference; with no translations both
  // show their text, so the markers are only removed.
  size_t n = 0;
  for (const char* p = message; *p && n < LOC_TEXT_SIZE - 1; ++p) {
    if (*p == '\x1f' || *p == '\x1e') continue;
    t_message[n++] = *p;
  }
  t_message[n] = '\0';
  return t_message;
}

int32_t Loc_GetLanguage() {
  const dvar* loc = Dvar_FindVar("loc_language");
  if (loc && (loc->type == DVAR_TYPE_INT || loc->type == DVAR_TYPE_ENUM)) return loc->current.integer;
  return FS_GetLanguage();
}

const char* Loc_GetLanguageFullName() { return LANGUAGES[languageRow()].fullName; }
const char* Loc_GetLanguageName() { return LANGUAGES[languageRow()].shortName; }
