// System paths, listings, stream folders, language and number formats.
#include "platform/win/sys_files.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/wildcard.h"
#include "core/text/com_string.h"
#include "platform/shim/win32/overlapped.h"
#include "platform/shim/win32/paths.h"

namespace {

// Full names of the language table, by index (for turning the locale's
// language into an index).
constexpr const char* LANGUAGE_NAMES[] = {
    "english", "french",  "german",  "italian", "spanish", "british",   "russian",    "polish", "korean",
    "taiwanese", "japanese", "chinese", "thai", "czech", "spanishna", "portuguese", "arabic",
};
// Valid indices run from 0 to 16. LANGUAGE_UNSET is 17 as well, so the unset marker cannot be
// mistaken for an index found in the table.
constexpr int32_t LANGUAGE_COUNT = 17;
constexpr int32_t LANGUAGE_JAPANESE = 10;
constexpr int32_t LANGUAGE_JAPANESE_ROW = 5;
// Languages that write a decimal comma: french, german, italian, spanish,
// russian, polish, czech, portuguese, arabic.
constexpr uint32_t DECIMAL_COMMA_LANGUAGES = 0x1A0DE;

// The locale's two-letter language to its English name.
constexpr struct {
  const char* code;
  const char* name;
} LOCALE_LANGUAGES[] = {
    {"en", "english"}, {"fr", "french"}, {"de", "german"}, {"it", "italian"}, {"es", "spanish"},
    {"ru", "russian"}, {"pl", "polish"}, {"ko", "korean"}, {"ja", "japanese"}, {"th", "thai"},
    {"cs", "czech"},   {"pt", "portuguese"}, {"ar", "arabic"},
};

// An empty installPath or exeFolder means not found yet, and its getter looks it up on demand. The
// getters return pointers into this struct, so a later Sys_SetStreamFolder changes the text a
// caller still holds for that slot.
struct FilesState {
  char installPath[MAX_OSPATH] = {};
  char exeFolder[MAX_OSPATH] = {};
  char streamFolders[STREAM_FOLDER_COUNT][MAX_OSPATH] = {};
  int32_t defaultLanguage = LANGUAGE_UNSET;
};
FilesState g_files;

// Each thread has its own pair, so a range set on one thread is not seen by another. Both are null
// until the thread sets them.
thread_local void* t_dataBegin = nullptr;
thread_local void* t_dataEnd = nullptr;

bool isSkippedFolder(const char* name) {
  return strcasecmp(name, ".") == 0 || strcasecmp(name, "..") == 0 || strcasecmp(name, "CVS") == 0;
}


int32_t languageIndexByName(const char* name) {
  for (int32_t i = 0; i < LANGUAGE_COUNT; ++i)
    if (strcasecmp(name, LANGUAGE_NAMES[i]) == 0) return i;
  return -1;
}

// The first variable that is set and is neither "C" nor "POSIX" decides alone: with LC_ALL=nl_NL
// and LANG=de_DE the answer is nullptr, not "german".
const char* localeLanguageName() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* v : vars) {
    const char* value = std::getenv(v);
    if (!value || !value[0] || std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0) continue;
    // The third character must not be a letter, so "de" and "de_DE.UTF-8" give german but "deu"
    // does not. Reading value[2] stays in bounds, because after two matched letters it is the
    // terminator at the earliest.
    for (const auto& e : LOCALE_LANGUAGES)
      if (strncasecmp(value, e.code, 2) == 0 && !std::isalpha(static_cast<unsigned char>(value[2])))
        return e.name;
    return nullptr;
  }
  return nullptr;
}

// A list is one allocation: the owner slot, the name pointers with their
// terminating null, then the names.
char** buildList(const std::vector<std::string>& names) {
  // The two extra slots are the owner pointer in front and the null behind the names. For "a" and
  // "bc" with 8-byte pointers this makes 4 * 8 + 2 + 3 = 37 bytes.
  size_t bytes = (names.size() + 2) * sizeof(char*);
  for (const std::string& n : names) bytes += n.size() + 1;
  auto* block = static_cast<char**>(std::malloc(bytes));
  if (!block) return nullptr;
  char* text = reinterpret_cast<char*>(block + names.size() + 2);
  block[0] = reinterpret_cast<char*>(block);
  // Callers get the address one slot into the block, so they must not pass it to free themselves;
  // Sys_FreeFileList goes through the owner slot before it.
  char** list = block + 1;
  for (size_t i = 0; i < names.size(); ++i) {
    std::memcpy(text, names[i].c_str(), names[i].size() + 1);
    list[i] = text;
    text += names[i].size() + 1;
  }
  list[names.size()] = nullptr;
  return list;
}

}  // namespace

const char* Sys_DefaultInstallPath() {
  // An empty path doubles as "not known", so a failed lookup is tried again on the next call.
  if (!g_files.installPath[0] && !ShimPath_CurrentFolder(g_files.installPath, sizeof(g_files.installPath)))
    g_files.installPath[0] = '\0';
  return g_files.installPath;
}

const char* Sys_ExecutableFolder() {
  if (!g_files.exeFolder[0]) {
    char full[MAX_OSPATH];
    if (ShimPath_ExecutablePath(full, sizeof(full))) {
      char* cut = nullptr;
      // Keeps the last separator of either style: "/opt/game/bin" becomes "/opt/game".
      for (char* p = full; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') cut = p;
      if (cut) *cut = '\0';
      std::snprintf(g_files.exeFolder, sizeof(g_files.exeFolder), "%s", full);
    }
  }
  return g_files.exeFolder;
}

bool Sys_FileExists(const char* path) { return ShimPath_Kind(path) != SHIM_PATH_MISSING; }

bool Sys_DirectoryHasContent(const char* folder) {
  char pattern[MAX_OSPATH * 2];
  std::snprintf(pattern, sizeof(pattern), "%s\\*", folder);
  ShimFindData fd;
  ShimFind* f = ShimFind_First(pattern, &fd);
  if (!f) return false;
  bool found = false;
  do {
    // One hit settles the answer, and leaving by break still reaches ShimFind_Close.
    if (!fd.isFolder || !isSkippedFolder(fd.name)) {
      found = true;
      break;
    }
  } while (ShimFind_Next(f, &fd));
  ShimFind_Close(f);
  return found;
}

char** Sys_ListFiles(const char* folder, const char* extension, const char* filter, int32_t* outCount,
                     bool foldersOnly) {
  std::vector<std::string> names;
  char pattern[MAX_OSPATH * 2];
  ShimFindData fd;
  if (filter) {
    std::snprintf(pattern, sizeof(pattern), "%s\\*", folder);
    if (ShimFind* f = ShimFind_First(pattern, &fd)) {
      do {
        // In a do-while, continue jumps to the condition, so a skipped entry still moves the
        // search on.
        if (fd.isFolder && isSkippedFolder(fd.name)) continue;
        // The leading backslash is part of the name the caller receives, not just of the form the
        // filter sees.
        std::string name = std::string("\\") + fd.name;
        if (!Com_WildcardMatch(filter, name.c_str(), 0)) continue;
        // Tested after the filter, so the walk stops only when one more matching entry would
        // exceed the limit.
        if (static_cast<int32_t>(names.size()) >= MAX_FOUND_FILES) break;
        names.push_back(std::move(name));
      } while (ShimFind_Next(f, &fd));
      ShimFind_Close(f);
    }
  } else {
    const char* ext = extension ? extension : "";
    bool wantFolders = foldersOnly;
    if (std::strcmp(ext, "/") == 0) {
      ext = "";
      wantFolders = true;
    }
    if (ext[0])
      std::snprintf(pattern, sizeof(pattern), "%s\\*.%s", folder, ext);
    else
      std::snprintf(pattern, sizeof(pattern), "%s\\*", folder);
    char extPattern[MAX_OSPATH];
    std::snprintf(extPattern, sizeof(extPattern), "*.%s", ext);
    if (ShimFind* f = ShimFind_First(pattern, &fd)) {
      do {
        // Takes one kind only: folders when wantFolders is set, files otherwise.
        if (wantFolders != fd.isFolder) continue;
        if (fd.isFolder && isSkippedFolder(fd.name)) continue;
        if (ext[0] && I_WildcardCompare(extPattern, fd.name) != 0) continue;
        if (static_cast<int32_t>(names.size()) >= MAX_FOUND_FILES) break;
        names.emplace_back(fd.name);
      } while (ShimFind_Next(f, &fd));
      ShimFind_Close(f);
    }
  }
  *outCount = 0;
  if (names.empty()) return nullptr;
  char** list = buildList(names);
  // The count is set only once the block exists, so a failed allocation looks like an empty result
  // instead of a count without a list.
  if (list) *outCount = static_cast<int32_t>(names.size());
  return list;
}

void Sys_FreeFileList(char** list) {
  if (list) std::free(list[-1]);
}

void Sys_InitStreamFolders(const char* languageName) {
  const char* lang = languageName ? languageName : "";
  char zone[MAX_OSPATH * 2];
  std::snprintf(zone, sizeof(zone), "%s\\zone", Sys_DefaultInstallPath());
  char folder[MAX_OSPATH * 2];
  if (ShimPath_Kind(zone) == SHIM_PATH_FOLDER) {
    Sys_SetStreamFolder(STREAM_FOLDER_ZONE, "zone");
    std::snprintf(folder, sizeof(folder), "zone\\%s", lang);
    Sys_SetStreamFolder(STREAM_FOLDER_LOCALIZED_ZONE, folder);
    Sys_SetStreamFolder(STREAM_FOLDER_VIDEO, "raw\\video");
    std::snprintf(folder, sizeof(folder), "raw\\%s\\video", lang);
    Sys_SetStreamFolder(STREAM_FOLDER_LOCALIZED_VIDEO, folder);
    Sys_SetStreamFolder(STREAM_FOLDER_PACK, "zone");
    std::snprintf(folder, sizeof(folder), "zone\\%s", lang);
    Sys_SetStreamFolder(STREAM_FOLDER_LOCALIZED_PACK, folder);
  } else {
    // Odd slots are the localized ones, which is why parity picks between the language and
    // nothing.
    for (int32_t i = 0; i < STREAM_FOLDER_COUNT; ++i) Sys_SetStreamFolder(i, i % 2 == 0 ? "" : lang);
  }
}

void Sys_SetStreamFolder(int32_t slot, const char* folder) {
  if (slot < 0 || slot >= STREAM_FOLDER_COUNT) return;
  char* out = g_files.streamFolders[slot];
  const char* in = folder ? folder : "";
  // Room for the separator and the terminator.
  size_t n = std::strlen(in);
  // At most 254 characters are kept: with the separator and the terminator that fills the 256
  // bytes exactly.
  if (n > MAX_OSPATH - 2) n = MAX_OSPATH - 2;
  std::memcpy(out, in, n);
  if (n) out[n++] = '\\';
  out[n] = '\0';
}

const char* Sys_GetStreamFolder(int32_t slot) {
  return (slot >= 0 && slot < STREAM_FOLDER_COUNT) ? g_files.streamFolders[slot] : "";
}

bool Sys_BuildStreamPath(char* out, size_t size, int32_t slot, const char* name, const char* extension) {
  if (!size) return false;
  const char* exe = Sys_ExecutableFolder();
  const char* folder = Sys_GetStreamFolder(slot);
  const char* ext = extension ? extension : "";
  // The slot's folder already ends in its own separator, or is empty, so none is put between
  // folder and name.
  const int n = exe[0] ? std::snprintf(out, size, "%s%c%s%s%s", exe, '\\', folder, name, ext)
                       : std::snprintf(out, size, "%s%s%s", folder, name, ext);
  // snprintf answers the length the whole text needs without its terminator, so a result equal to
  // size already means the text was cut.
  return n >= 0 && static_cast<size_t>(n) < size;
}

ShimFile* Sys_OpenStreamFile(int32_t slot, const char* name) {
  if (!name || std::strlen(name) > MAX_OSPATH - 1) return SHIM_INVALID_FILE;
  // Large enough for the longest parts: 255 for the executable's folder, 1 separator, 255 for the
  // slot, 255 for the name and the terminator make 767 of 768 bytes.
  char path[MAX_OSPATH * 3];
  if (!Sys_BuildStreamPath(path, sizeof(path), slot, name, "")) return SHIM_INVALID_FILE;
  return ShimFile_OpenRead(path);
}

int32_t Sys_GetDefaultLanguage() {
  if (g_files.defaultLanguage != LANGUAGE_UNSET) return g_files.defaultLanguage;
  int32_t index = -1;
  // Both a missing locale and a name outside the table leave the index negative, which then turns
  // into 0.
  if (const char* name = localeLanguageName()) index = languageIndexByName(name);
  if (index < 0) index = 0;
  if (index == LANGUAGE_JAPANESE) index = LANGUAGE_JAPANESE_ROW;
  g_files.defaultLanguage = index;
  return index;
}

void Sys_SetDefaultLanguage(int32_t index) { g_files.defaultLanguage = index; }

// True only for a locale whose language is in LOCALE_LANGUAGES, so LANG=nl_NL counts as having
// none.
bool Sys_HasUserLocale() { return localeLanguageName() != nullptr; }

void Sys_SetThreadDataRange(void* address, size_t size) {
  t_dataBegin = address;
  // The end is one past the last byte, so the range is half open.
  t_dataEnd = static_cast<char*>(address) + size;
}
void Sys_ClearThreadDataRange() { t_dataBegin = t_dataEnd = nullptr; }
void Sys_GetThreadDataRange(void** begin, void** end) {
  *begin = t_dataBegin;
  *end = t_dataEnd;
}

char Com_GetDecimalSeparator() {
  const int32_t lang = Dvar_GetIntByName("loc_language");
  // The range check comes first because shifting by a negative count or by 32 and more is
  // undefined. Language 6 tests bit 0x40, which is set, and gives a comma; language 5 tests 0x20,
  // which is clear, and gives a point.
  if (lang >= 0 && lang <= 16 && (DECIMAL_COMMA_LANGUAGES & (1u << lang))) return ',';
  return '.';
}

void Com_FormatFloat(float value, char* buffer, int32_t size, int32_t precision) {
  if (size <= 0) return;
  // The separator is exchanged after formatting: 3.14159 with precision 2 is written as "3.14" and
  // becomes "3,14" for language 1. A text without a point, such as "inf" or a precision of 0,
  // stays as it is.
  std::snprintf(buffer, static_cast<size_t>(size), "%.*f", precision, static_cast<double>(value));
  if (Com_GetDecimalSeparator() == ',')
    if (char* dot = std::strchr(buffer, '.')) *dot = ',';
}
