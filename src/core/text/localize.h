// Localization: text references resolved to the current language.
//
// Until localized string assets can be loaded, no reference has a
// translation: the safe forms answer a copy of the reference, as they do for
// any missing entry.
#pragma once

#include <cstdint>

// The translation of a reference, or null when it has none.
const char* Loc_GetLocalizedString(const char* reference);
// The translation, or a copy of the reference (at most 1023 characters).
const char* Loc_SafeGetLocalizedString(const char* reference);
// A text beginning with 0x1F is shown as it stands (without the marker);
// otherwise its translation, or a copy of the text.
const char* Loc_SafeTranslateString(const char* text);
// Localizes a message that may hold markers (0x1F plain text, 0x1E
// reference); null when nothing could be made of it.
const char* Loc_LocalizeTextMessage(const char* message, const char* contextName, int mode);

// The current language: loc_language once it is registered, else the one
// the file system chose when it started.
int32_t Loc_GetLanguage();
// Its full name ("english", the language folders' name) and short name
// ("eng", the prefix of its localized zones); an index outside the language
// table answers with the first row.
const char* Loc_GetLanguageFullName();
const char* Loc_GetLanguageName();
