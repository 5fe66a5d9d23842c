// Localization: the game's language and the installed languages, and text
// references turned into the current language's text.
//
// A reference is the name of a localized string asset ("MENU_ERROR"); the
// asset database supplies the texts through a hook it installs when it
// starts (until then no reference has a translation). Messages the game
// builds join references and parameters with control bytes:
//   0x16  the next piece is a parameter,
//   0x1E  the following pieces are references (translated),
//   0x1F  the following pieces are literal (a text that begins with it is
//         shown as it stands; the engine's own error texts carry it).
// A translated text marks where parameter d goes with "&&d" (d 1 to 9).
//
// Results live in buffers of the calling thread: a message result stays
// valid until that thread has built LOC_MESSAGE_BUFFER_COUNT more messages,
// a copy made by a safe form until that thread's next call that copies into
// the same buffer.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// Rows of the language table; loc_language ranges over them.
inline constexpr int32_t LOC_LANGUAGE_COUNT = 17;
// Every localized text, piece and result holds at most LOC_TEXT_SIZE - 1
// characters; longer text is cut.
inline constexpr int32_t LOC_TEXT_SIZE = 1024;
// Message results each thread rotates through.
inline constexpr int32_t LOC_MESSAGE_BUFFER_COUNT = 10;
// Parameters a substitution takes ("&&1" to "&&9").
inline constexpr int32_t LOC_MAX_PARAMS = 9;

// Language indices the start-up fallback names.
inline constexpr int32_t LOC_LANGUAGE_ENGLISH = 0;
inline constexpr int32_t LOC_LANGUAGE_SPANISH = 4;
inline constexpr int32_t LOC_LANGUAGE_SPANISHNA = 14;

// ---------------------------------------------------------------------------
// Services of the asset database
// ---------------------------------------------------------------------------

struct LocHooks {
  // The translated text of the localized string asset of that name, or null
  // when there is none. Called on any thread.
  const char* (*findLocalizedText)(const char* reference);
};
// Replaces the hooks (unset members find nothing).
void Loc_SetHooks(const LocHooks& hooks);

// ---------------------------------------------------------------------------
// Language state
// ---------------------------------------------------------------------------

// Registers "loc_language" (read-only, default the start-up language: the
// language a text in an existing "loc_language" names, by full name or
// number, else the system's default) and "loc_translate" (latched, default
// on), and sets the line-break and right-to-left flags for the language.
void Loc_RegisterDvars();
// Marks the installed languages (a language is installed when its
// "<short name>_code_post_gfx.ff" is in its zone folder) and settles
// loc_language on an installed one: the current language, spanishna for
// spanish, else the first installed from index 0, else 0. The stream
// folders are left filled for the language chosen.
void Loc_Init();
// Forgets the installed flags and the language's flags (the hooks stay
// with the database that installed them).
void Loc_Shutdown();

// loc_language's value once registered, else the file system's language.
int32_t Loc_GetLanguage();
// Columns of the current language's row (row 0 for an index outside the
// table): the full name is also the name of the language's folders, the
// short name the prefix of its localized zones.
const char* Loc_GetLanguageFullName();
const char* Loc_GetLanguageName();
const char* Loc_GetLanguageCode();
const char* Loc_GetLanguageLocale();
const char* Loc_GetLanguageNameByIndex(int32_t index);
// True with the index when text equals a full name (case-insensitive);
// otherwise index 0 and false.
bool Loc_GetLanguageIndexByName(const char* text, int32_t* outIndex);

bool Loc_IsLanguageAvailable(int32_t index);
// The index when installed, else the next installed one counting upward
// (wrapping after the last row), else 0.
int32_t Loc_GetAvailableLanguage(int32_t index);
// The language choice is switched off in this program: both answer false.
bool Loc_IsLanguageChoiceAllowed();
bool Loc_ShouldPromptForLanguage();
// True when the current language's "%s_code_post_gfx.ff" is in stream
// folder 1 of the install folder.
bool Loc_CodePostGfxExists();

// Flags of the current language, set with the language.
bool Loc_CanBreakLinesAnywhere();
bool Loc_IsRightToLeft();
bool Loc_IsSubtitledLanguage();
bool Loc_ShouldShowSubtitlesOption();

// ---------------------------------------------------------------------------
// Translation
// ---------------------------------------------------------------------------

// The reference itself when loc_translate is off, when it is empty or one
// byte below 0x80; for one byte of 0x80 or more the glyph pair (0xC2, then
// the byte AND 0x7F); otherwise the text of the localized string asset of
// that name, or null when there is none.
const char* Loc_GetLocalizedString(const char* reference);
// The translation, or a copy of the reference.
const char* Loc_SafeGetLocalizedString(const char* reference);
// A text beginning with 0x1F: the rest of it, untranslated. Otherwise the
// translation, or a copy of the text.
const char* Loc_SafeTranslateString(const char* text);
// Assembles a message (see the top of this file) into the calling thread's
// next result buffer: references translated, parameters placed in their
// "&&n" slots. A reference of two or more bytes without a translation stays
// as it is in mode 0; in mode 1 the whole result is null (callers then show
// the raw message). An empty or null message gives "". The context name is
// for the callers' records and not used.
const char* Loc_LocalizeTextMessage(const char* message, const char* contextName, int32_t mode);
// Mode 0 with a copy of the message as the fallback.
const char* UI_SafeLocalizeTextMessage(const char* message);

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

struct LocParams {
  int32_t count;  // at most LOC_MAX_PARAMS are used
  const char* values[LOC_MAX_PARAMS];
};

// Copies text into out (outSize bytes, terminated). Each "&&d" (d a decimal
// digit) becomes parameter d (nothing when d is 0, above the count, or the
// parameter is null), all three characters consumed, and the button glyphs
// then blink. A text without "&&" is copied as it is.
void Loc_SubstituteParams(const char* text, const LocParams* params, char* out, int32_t outSize);
// The same with one number ("%d"), one text, or up to nine numbers; the
// result is a va copy.
const char* Loc_SubstituteIntParam(const char* text, int32_t value);
const char* Loc_SubstituteStringParam(const char* text, const char* value);
const char* Loc_SubstituteIntParams(const char* text, int32_t count, const int32_t* values);
// Button glyphs 0x10 and 0x11 become 0x18 and 0x19 while the millisecond
// clock mod 1000 is above 800, in place over at most maxLength bytes.
void Loc_BlinkButtonGlyphs(char* text, int32_t maxLength);

// ---------------------------------------------------------------------------
// UTF-8
// ---------------------------------------------------------------------------

// The code point at text and its byte length; a malformed sequence gives 0
// with length 1. Never reads past a terminator.
uint32_t Loc_DecodeUtf8Char(const char* text, int32_t* outLength);
// Decodes at *text and moves it past the character (one byte when
// malformed, with the result 0).
uint32_t Loc_ReadUtf8Char(const char** text);
// Characters that print: newlines and carriage returns do not count, nor
// does a colour code ("^" and a byte from "0" to ";"); a malformed byte
// counts as one. Null or empty: 0.
int32_t Loc_CountVisibleChars(const char* text);
