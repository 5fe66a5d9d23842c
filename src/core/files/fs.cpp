// The file system: search paths, the per-thread handle table, reading and
// writing loose files, listings and the wrappers over the operating system's
// buffered files. Names that come from data never reach outside the search
// paths or the home path's game folder.
#include "core/files/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/hunk.h"
#include "core/memory/mem_alloc.h"
#include "core/text/com_string.h"
#include "platform/win/sys_files.h"
#include "platform/win/sys_threads.h"

// Lookups turn a game-relative name into an operating-system path by walking one linked list of
// folders, newest first, with localized folders after the plain ones. FS_Init fills in the
// language, then the dvars, then that list, and FS_Shutdown closes the handles before freeing the
// list they point into. Opened files live in a fixed table of slots, divided by thread kind, and
// an int32_t slot number with 0 for "none" is what callers hold. Writes skip the list and go under
// fs_homepath. Every open passes through FS_FileOpen, which corrects letter case using cached
// folder listings.
const dvar* fs_debug;
const dvar* fs_copyfiles;
const dvar* fs_cdpath;
const dvar* fs_basepath;
const dvar* fs_basepath_output;
const dvar* fs_basegame;
const dvar* fs_game;
const dvar* fs_ignoreLocalized;
const dvar* fs_homepath;

namespace {

// A slot is in use exactly while file is non-null. searchPath borrows an entry of the search list
// and is null for files opened to write or append. length is a snapshot stored by the open and
// doesn't follow later writes; FS_FileLength asks the file itself.
struct FileHandleData {
  FILE* file;
  uint32_t sync;  // flush after every FS_Write
  int64_t length;
  const searchpath_t* searchPath;
  char name[MAX_OSPATH];
};

// Both ends are inclusive, so a range with first equal to last is a kind with a single open file
// at a time.
struct SlotRange {
  int32_t first;
  int32_t last;
};

// Slots per handle kind; slot 0 is never handed out.
constexpr SlotRange kSlotRanges[FS_THREAD_COUNT] = {{1, 48}, {49, 62}, {63, 63}, {64, 64}, {65, 65}};
// Ties the table to the size of the handle array: the last range must end on the last slot, so
// changing one without the other fails to build.
static_assert(kSlotRanges[FS_THREAD_COUNT - 1].last == MAX_FILE_HANDLES - 1);

// Language subfolder names by language index (the localization table's full
// names); an index outside the table answers with row 0.
constexpr const char* kLanguageNames[] = {
    "english", "french",   "german",   "italian", "spanish", "british", "russian",    "polish", "korean",
    "taiwanese", "japanese", "chinese", "thai",  "czech",   "spanishna", "portuguese", "arabic",
};
constexpr int32_t LANGUAGE_COUNT = static_cast<int32_t>(sizeof(kLanguageNames) / sizeof(kLanguageNames[0]));

// One instance serves the whole program. gamedir is the plain folder added last, and it is where
// writes without a folder of their own go. The language outlives FS_Shutdown; the list, gamedir
// and handles don't.
struct FsState {
  searchpath_t* searchPaths;
  char gamedir[MAX_OSPATH];
  int32_t language;
  bool initialised;
  FileHandleData handles[MAX_FILE_HANDLES];
};

FsState g_fs;
// Empty until FS_SetHooks is called, so a member is tested for null before it is used.
FsHooks g_hooks;

const char* languageName(int32_t language) {
  if (language < 0 || language >= LANGUAGE_COUNT) language = 0;
  return kLanguageNames[language];
}

// Read on any thread that opens files.
const char* dvarText(const dvar* d) {
  // A null or non-string dvar reads as "", so callers can use the path dvars before registration
  // and only need to test for empty text.
  if (!d || d->type != DVAR_TYPE_STRING) return "";
  return Dvar_GetString(d);
}

bool dvarOn(const dvar* d) { return d && d->type == DVAR_TYPE_BOOL && d->current.enabled; }

// Looks for the two characters anywhere, not for a whole path component, so a harmless-looking
// "a..b.cfg" is refused as well.
bool holdsParentOrDrive(const char* text) { return std::strstr(text, "..") || std::strstr(text, "::"); }

// The language a localized search path must have to be read: the
// localization's current language when it is registered, else ours.
int32_t currentLanguage() {
  const dvar* loc = Dvar_FindVar("loc_language");
  // A loc_language held as a string is not read here. FS_Init has already turned that form into
  // the index kept in g_fs.language.
  if (loc && (loc->type == DVAR_TYPE_INT || loc->type == DVAR_TYPE_ENUM)) return loc->current.integer;
  return g_fs.language;
}

bool skipSearchPath(const searchpath_t* sp) {
  // Plain folders are never skipped. A localized one is read only when its language matches the
  // current one and fs_ignoreLocalized is off, and this is decided again on every lookup.
  if (!sp->localized) return false;
  return dvarOn(fs_ignoreLocalized) || sp->language != currentLanguage();
}

// ---------------------------------------------------------------------------
// Names on a case-sensitive file system
// ---------------------------------------------------------------------------

// Listings of the folders in which a name missed on letter case, so that
// the many opens of asset loading scan each folder once: entry names by
// their lower-case form (the first of names equal but for case wins). A
// listing is dropped when the engine creates, writes or deletes something in
// its folder, and looked at again when the folder's modification time moved
// (a change made outside the engine).
struct FolderListing {
  timespec modified;
  std::unordered_map<std::string, std::string> byLowerName;
};

struct CaseCache {
  std::mutex lock;  // opens run on several threads
  std::unordered_map<std::string, FolderListing> folders;
  uint64_t scans;
};
CaseCache g_case;

std::string lowerName(const char* name) {
  std::string lower(name);
  // Folds ASCII letters only, independent of the locale, so bytes of multi-byte names pass through
  // unchanged.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Finds the entry of folder whose name equals part but for case.
bool findIgnoringCase(const char* folder, const char* part, char* out, size_t size) {
  struct stat st;
  // The folder's time is taken before it is scanned. If an entry is added during the scan and
  // moves the time on, the stored time is already old and the next miss scans again. Taken
  // afterwards, the time could vouch for a listing that lacks the entry.
  if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::lock_guard<std::mutex> guard(g_case.lock);
  auto it = g_case.folders.find(folder);
  if (it == g_case.folders.end() || !sameTime(it->second.modified, st.st_mtim)) {
    FolderListing listing;
    listing.modified = st.st_mtim;
    // A folder that can't be opened gets an empty listing, which is cached like any other until
    // its time moves or the engine drops it.
    if (DIR* dir = ::opendir(folder)) {
      while (dirent* e = ::readdir(dir)) listing.byLowerName.emplace(lowerName(e->d_name), e->d_name);
      ::closedir(dir);
    }
    ++g_case.scans;
    // Replaces a stale listing whole, so names deleted outside the engine disappear from it too.
    it = g_case.folders.insert_or_assign(folder, std::move(listing)).first;
  }
  const auto entry = it->second.byLowerName.find(lowerName(part));
  if (entry == it->second.byLowerName.end()) return false;
  std::snprintf(out, size, "%s", entry->second.c_str());
  return true;
}

// The engine changed what the folder holding path lists.
void forgetFolderOf(const char* path) {
  // The folder part, written as the listings' keys are: one "/" per
  // separator run, none at the end, "." for a bare name.
  char folder[MAX_OSPATH * 2];
  size_t length = 0;
  size_t lastSlash = SIZE_MAX;
  // Traced with "a//b/c.txt": the second slash is dropped, giving "a/b/c.txt" with lastSlash at 3,
  // and cutting there leaves the key "a/b". The keys must match what resolveCase builds, or the
  // erase would miss and a stale listing would stay.
  for (const char* p = path; *p && length + 1 < sizeof(folder); ++p) {
    const bool separator = *p == '/' || *p == '\\';
    if (separator && length && folder[length - 1] == '/') continue;
    if (separator) lastSlash = length;
    folder[length++] = separator ? '/' : *p;
  }
  if (lastSlash == SIZE_MAX)
    std::snprintf(folder, sizeof(folder), ".");
  else
    folder[lastSlash == 0 ? 1 : lastSlash] = 0;
  std::lock_guard<std::mutex> guard(g_case.lock);
  g_case.folders.erase(folder);
}

void forgetAllFolders() {
  std::lock_guard<std::mutex> guard(g_case.lock);
  g_case.folders.clear();
}

// Finds, for each component that does not exist as written, an entry of the
// folder that differs only in case. Components that cannot be found are kept
// as written (so a file can still be created under them).
void resolveCase(const char* path, char* out, size_t size) {
  std::snprintf(out, size, "%s", path);
  for (char* p = out; *p; ++p)
    if (*p == '\\') *p = '/';
  struct stat st;
  // The usual case costs one stat: a path that exists as written is used with only its separators
  // changed. The walk below runs on a miss.
  if (::stat(out, &st) == 0) return;
  char built[MAX_OSPATH * 2] = {};
  size_t length = 0;
  const char* cursor = out;
  if (*cursor == '/') {
    built[length++] = '/';
    while (*cursor == '/') ++cursor;
  }
  char rest[MAX_OSPATH * 2];
  std::snprintf(rest, sizeof(rest), "%s", cursor);
  // Stays true while each component so far exists, as written or by another case. Once one is
  // missing nothing below it can exist, so the remaining parts are appended without touching the
  // disk.
  bool found = true;
  // Rebuilds the path one component at a time. With a folder "/home/Game" on disk,
  // "/home/game/new.cfg" keeps "home", finds "Game" for "game", finds nothing for "new.cfg" and
  // keeps it, giving "/home/Game/new.cfg".
  for (char* save = nullptr, *part = strtok_r(rest, "/", &save); part; part = strtok_r(nullptr, "/", &save)) {
    // Room for the whole of both: a cut candidate could name a shorter
    // path that exists.
    char candidate[sizeof(built) + 1 + sizeof(rest)];
    std::snprintf(candidate, sizeof(candidate), "%s%s%s", built, (length && built[length - 1] != '/') ? "/" : "",
                  part);
    const char* chosen = part;
    char match[MAX_OSPATH];
    if (found && ::stat(candidate, &st) != 0) {
      // For a relative path nothing is built yet at the first component, so the working folder is
      // searched under the key ".", the same one forgetFolderOf uses for a bare name.
      found = findIgnoringCase(length ? built : ".", part, match, sizeof(match));
      if (found) chosen = match;
    }
    const int written = std::snprintf(built + length, sizeof(built) - length, "%s%s",
                                      (length && built[length - 1] != '/') ? "/" : "", chosen);
    // out still holds the input with "/" separators at this point, because the rebuilt path is
    // only copied over after the last component fits.
    if (written < 0 || static_cast<size_t>(written) >= sizeof(built) - length) return;  // keep the path as written
    length += static_cast<size_t>(written);
  }
  std::snprintf(out, size, "%s", built);
}

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

bool validHandle(int32_t h) { return h > 0 && h < MAX_FILE_HANDLES && g_fs.handles[h].file; }

// A free slot of the kind, or 0. The main thread running out is an error.
int32_t handleForFile(FsThread kind, bool raiseWhenFull) {
  // FS_THREAD_INVALID or any other value outside the table gets no slot. The slot found is not
  // reserved: it counts as taken only once takeSlot stores a file, so a caller whose open fails
  // has nothing to give back.
  if (kind < 0 || kind >= FS_THREAD_COUNT) return 0;
  for (int32_t h = kSlotRanges[kind].first; h <= kSlotRanges[kind].last; ++h)
    if (!g_fs.handles[h].file) return h;
  if (kind == FS_THREAD_MAIN && raiseWhenFull) Com_Error(ERR_DROP, "\x1f" "FS_HandleForFile: none free");
  return 0;
}

void takeSlot(int32_t h, FILE* file, const char* name, const searchpath_t* sp) {
  FileHandleData& d = g_fs.handles[h];
  // Clears the whole record first, so the sync flag and length of the slot's previous file can't
  // carry over. Callers that want either must set it after this call.
  d = FileHandleData{};
  d.file = file;
  d.searchPath = sp;
  I_strncpyz(d.name, name, sizeof(d.name));
}

// The check comes before the path is built, and both name and folder are covered. A null gameDir
// is accepted and means the current game folder, which FS_BuildOSPath fills in. out must hold
// MAX_OSPATH characters.
bool buildHomePath(const char* name, const char* gameDir, char* out) {
  if (!name || holdsParentOrDrive(name) || (gameDir && holdsParentOrDrive(gameDir))) return false;
  FS_BuildOSPath(dvarText(fs_homepath), gameDir, name, out);
  return true;
}

// Opens name under the home path's game folder (folders created) in mode.
FILE* openUnderHome(const char* name, const char* gameDir, const char* mode, char* osPath) {
  if (!buildHomePath(name, gameDir, osPath)) return nullptr;
  // fopen doesn't create folders, so they must exist before the open; otherwise the first write
  // into a new subfolder would fail.
  if (!FS_CreatePath(osPath)) return nullptr;
  return FS_FileOpen(osPath, mode);
}

int32_t openAppend(const char* name, const char* mode, uint32_t sync) {
  FsThread kind = FS_GetCurrentThreadKind();
  // Appending from a thread of no known kind borrows the database range instead of failing, unlike
  // FS_FOpenFileWriteCurrentThread, which returns 0 there.
  if (kind == FS_THREAD_INVALID) kind = FS_THREAD_DATABASE;
  // The slot is looked up before the file is opened, so a full range leaves the disk untouched.
  const int32_t h = handleForFile(kind, true);
  if (!h) return 0;
  char osPath[MAX_OSPATH];
  FILE* f = openUnderHome(name, g_fs.gamedir, mode, osPath);
  if (!f) return 0;
  takeSlot(h, f, name, nullptr);
  g_fs.handles[h].sync = sync;
  return h;
}

// ---------------------------------------------------------------------------
// Directory listing
// ---------------------------------------------------------------------------

struct ListState {
  HunkUser* user;
  const char** names;  // names[-1] holds the user hunk
  int32_t count;
};

void addFileToList(ListState& list, const char* name) {
  // Names past the cap are dropped silently. The array has two entries more than the cap: one
  // before the names for the hunk and one after them for the closing null.
  if (list.count >= MAX_FOUND_FILES) return;
  list.names[list.count++] = Hunk_CopyString(list.user, name);
}

// Lists one folder of one search path through the platform layer and keeps
// a copy of each name in the listing's own hunk.
void listFolder(ListState& list, const char* folder, const char* extension, const char* filter) {
  char resolved[MAX_OSPATH * 2];
  resolveCase(folder, resolved, sizeof(resolved));
  int32_t count = 0;
  char** names = Sys_ListFiles(resolved, extension, filter, &count, false);
  if (!names) return;
  for (int32_t i = 0; i < count; ++i) addFileToList(list, names[i]);
  // The platform's list can go at once because addFileToList has copied each name into the
  // listing's hunk.
  Sys_FreeFileList(names);
}

bool directoryHasContent(const char* folder) {
  char resolved[MAX_OSPATH * 2];
  resolveCase(folder, resolved, sizeof(resolved));
  return Sys_DirectoryHasContent(resolved);
}

bool validateGameDvar(dvar* record, DvarValue value) {
  const char* text = value.string ? value.string : "";
  // Null and empty both mean that no extra game folder is set, and are accepted.
  if (!*text) return true;
  if (holdsParentOrDrive(text)) {
    // The hook runs before Com_Error because an error that drops out of this function would leave
    // it uncalled.
    if (g_hooks.clearStatsChanged) g_hooks.clearStatsChanged(0);
    Com_Error(ERR_DROP, "ERROR: Invalid server value '%s' for '%s'\n\n", text, record->name);
    return false;
  }
  return true;
}

}  // namespace

// ===========================================================================
// Start and stop
// ===========================================================================

void FS_RegisterDvars() {
  // Static so that the default text handed to the dvars below outlives this call. If getcwd fails
  // the paths default to "", and FS_Startup then skips most of the base folders.
  static char workingFolder[MAX_OSPATH];
  if (!::getcwd(workingFolder, sizeof(workingFolder))) workingFolder[0] = 0;
  fs_debug = Dvar_RegisterInt("fs_debug", 0, 0, 2, 0);
  fs_copyfiles = Dvar_RegisterBool("fs_copyfiles", false, DVAR_WRITE_PROTECTED);
  fs_cdpath = Dvar_RegisterString("fs_cdpath", "", DVAR_WRITE_PROTECTED);
  fs_basepath = Dvar_RegisterString("fs_basepath", workingFolder, 0x4000 | DVAR_WRITE_PROTECTED);
  fs_basepath_output = Dvar_RegisterString("fs_basepath_output", workingFolder, 0x4000 | DVAR_WRITE_PROTECTED);
  fs_basegame = Dvar_RegisterString("fs_basegame", "", DVAR_WRITE_PROTECTED);
  dvar* game = Dvar_RegisterString("fs_game", "", DVAR_WRITE_PROTECTED);
  // Stored lower-cased with "/" separators so it compares with folder names.
  char text[MAX_OSPATH];
  I_strncpyz(text, dvarText(game), sizeof(text));
  I_strlwr(text);
  for (char* p = text; *p; ++p)
    if (*p == '\\') *p = '/';
  // Written back only when the text changed, and before the domain function is attached below.
  if (std::strcmp(text, dvarText(game)) != 0) Dvar_SetString(game, text);
  Dvar_SetDomainFunc(game, validateGameDvar);
  fs_game = game;
  fs_ignoreLocalized = Dvar_RegisterBool("fs_ignoreLocalized", false, DVAR_LATCHED | DVAR_NO_CONFIG);
  fs_homepath = Dvar_RegisterString("fs_homepath", workingFolder, 0x4000 | DVAR_WRITE_PROTECTED);
}

// Plain folders are pushed on the front of the list, whether or not they exist on disk. Localized
// ones go in front of the first localized entry and only when the folder has content. The list
// therefore always reads: plain entries, newest first, then localized entries, newest first.
void FS_AddSearchPath(const char* path, const char* dir, int32_t localized, int32_t language) {
  char folder[MAX_QPATH];
  if (localized)
    Com_sprintf(folder, sizeof(folder), "%s/%s", dir, languageName(language));
  else
    I_strncpyz(folder, dir, sizeof(folder));
  // Adding the same pair again changes nothing, neither the order nor gamedir. FS_Startup depends
  // on this, as its branches can name the same folder twice.
  for (const searchpath_t* sp = g_fs.searchPaths; sp; sp = sp->next)
    if (I_stricmp(sp->dir->path, path) == 0 && I_stricmp(sp->dir->gamedir, folder) == 0) return;
  if (localized) {
    char osPath[MAX_OSPATH * 2];
    std::snprintf(osPath, sizeof(osPath), "%s/%s", path, folder);
    if (!directoryHasContent(osPath)) return;
  } else {
    // Cut as the search path's folder is, so that what is written to the
    // current game folder is read back through the search paths.
    I_strncpyz(g_fs.gamedir, folder, sizeof(g_fs.gamedir));
  }
  auto* sp = static_cast<searchpath_t*>(Mem_AllocZeroed(sizeof(searchpath_t)));
  sp->dir = static_cast<directory_t*>(Mem_AllocZeroed(sizeof(directory_t)));
  I_strncpyz(sp->dir->path, path, sizeof(sp->dir->path));
  I_strncpyz(sp->dir->gamedir, folder, sizeof(sp->dir->gamedir));
  sp->localized = localized;
  sp->language = language;
  if (!localized) {
    sp->next = g_fs.searchPaths;
    g_fs.searchPaths = sp;
    return;
  }
  // Steps over the plain entries. If there is no localized entry yet, link ends at the tail's null
  // pointer and the new entry is appended.
  searchpath_t** link = &g_fs.searchPaths;
  while (*link && !(*link)->localized) link = &(*link)->next;
  sp->next = *link;
  *link = sp;
}

void FS_AddGameDirectory(const char* path, const char* dir) {
  // The localized folder is the subfolder named after the language, for example "main/german" for
  // language 2.
  FS_AddSearchPath(path, dir, 1, g_fs.language);
  FS_AddSearchPath(path, dir, 0, 0);
}

// A later add is searched earlier, so the order of these calls is the priority. With only a base
// path and game "main", plain lookups try main, main_shared, players2, raw, raw_shared, devraw and
// devraw_shared. The last plain folder added also becomes the write folder, which is why the
// game's own folders come after the shared ones.
void FS_Startup(const char* gameName) {
  FS_RegisterDvars();
  char base[MAX_OSPATH], home[MAX_OSPATH], cd[MAX_OSPATH], game[MAX_OSPATH];
  I_strncpyz(base, dvarText(fs_basepath), sizeof(base));
  I_strncpyz(home, dvarText(fs_homepath), sizeof(home));
  I_strncpyz(cd, dvarText(fs_cdpath), sizeof(cd));
  I_strncpyz(game, gameName, sizeof(game));
  // When home or cd is the base path again, its folders are already covered. The comparison
  // ignores letter case.
  const bool homeDiffers = *home && I_stricmp(home, base) != 0;
  const bool cdDiffers = *cd && I_stricmp(cd, base) != 0;
  static constexpr const char* kDevFolders[] = {"devraw_shared", "devraw", "raw_shared", "raw"};
  if (*base) {
    for (const char* f : kDevFolders) FS_AddGameDirectory(base, f);
    FS_AddGameDirectory(base, "players2");
  }
  if (homeDiffers)
    for (const char* f : kDevFolders) FS_AddGameDirectory(home, f);
  if (cdDiffers) {
    for (const char* f : kDevFolders) FS_AddGameDirectory(cd, f);
    FS_AddGameDirectory(cd, game);
  }
  char shared[MAX_OSPATH];
  Com_sprintf(shared, sizeof(shared), "%s_shared", game);
  if (*base) {
    FS_AddGameDirectory(base, shared);
    FS_AddGameDirectory(base, game);
  }
  if (homeDiffers) {
    FS_AddGameDirectory(base, shared);
    FS_AddGameDirectory(home, game);
  }
  const dvar* extras[2] = {fs_basegame, fs_game};
  for (const dvar* extra : extras) {
    char name[MAX_OSPATH];
    I_strncpyz(name, dvarText(extra), sizeof(name));
    // Extra folders apply only on top of "main" and only when they name something else. fs_game
    // comes second in the array, so its files are found before those of fs_basegame.
    if (!*name || I_stricmp(game, "main") != 0 || I_stricmp(name, game) == 0) continue;
    if (*cd) FS_AddGameDirectory(cd, name);
    if (*base) FS_AddGameDirectory(base, name);
    if (homeDiffers) FS_AddGameDirectory(home, name);
  }
  // From here on the modified flag reports only changes made after the search list was built from
  // the value.
  Dvar_ClearModified(const_cast<dvar*>(fs_game));
}

void FS_Init() {
  // "exec" reads loose configuration files through the file system.
  Cmd_SetFileHooks(FS_ReadFile, FS_FreeFile);
  const dvar* loc = Dvar_FindVar("loc_language");
  int32_t language = 0;
  // A string may hold a name or a number: "german" matches row 2, "5" matches no row and goes
  // through atoi to 5, and text that is neither gives 0.
  if (loc && loc->type == DVAR_TYPE_STRING && *Dvar_GetString(loc)) {
    const char* text = Dvar_GetString(loc);
    bool named = false;
    for (int32_t i = 0; i < LANGUAGE_COUNT; ++i) {
      if (I_stricmp(text, kLanguageNames[i]) == 0) {
        language = i;
        named = true;
        break;
      }
    }
    if (!named) language = std::atoi(text);
  } else if (loc && (loc->type == DVAR_TYPE_INT || loc->type == DVAR_TYPE_ENUM)) {
    language = loc->current.integer;
  } else {
    language = Sys_GetDefaultLanguage();
  }
  // Must be set before FS_Startup, which adds the localized folders for this language.
  g_fs.language = language;
  g_fs.initialised = true;
  FS_Startup("main");
  const char* checkFile = "fileSysCheck.cfg";
  int32_t h = 0;
  const int64_t length = FS_FOpenFileRead(checkFile, &h);
  if (h) FS_FCloseFile(h);
  // Missing and empty both count as failure: a missing file gives -1, an empty one 0. The handle
  // is closed first, so the error leaves nothing open.
  if (length <= 0)
    Com_Error(ERR_FATAL, "Couldn't load %s.  Make sure Corvane\xc2\xae: Solvaris is run from the correct folder.",
              checkFile);
}

void FS_Shutdown() {
  // Handles go first, as their searchPath fields point into the list freed below.
  for (int32_t h = 1; h < MAX_FILE_HANDLES; ++h)
    if (g_fs.handles[h].file) FS_FCloseFile(h);
  searchpath_t* sp = g_fs.searchPaths;
  while (sp) {
    searchpath_t* next = sp->next;
    Mem_Free(sp->dir);
    Mem_Free(sp);
    sp = next;
  }
  g_fs.searchPaths = nullptr;
  g_fs.gamedir[0] = 0;
  g_fs.initialised = false;
  forgetAllFolders();
}

bool FS_Initialized() { return g_fs.initialised; }
void FS_SetHooks(const FsHooks& hooks) { g_hooks = hooks; }

namespace {
const HookRecordRegistration FS_HOOKS_RECORD{
    "FsHooks", [] { return hookRecord(&g_hooks); },
    HOOK_MEMBERS(FsHooks,
                 HOOK_NEEDED(clearStatsChanged))};
}  // namespace
uint64_t FS_GetCaseFolderScanCount() {
  std::lock_guard<std::mutex> guard(g_case.lock);
  return g_case.scans;
}
const searchpath_t* FS_GetSearchPaths() { return g_fs.searchPaths; }
const char* FS_GetCurrentGameDir() { return g_fs.gamedir; }
int32_t FS_GetLanguage() { return g_fs.language; }
// Doesn't rebuild the list: localized entries keep the language they were added with, so those of
// another language are skipped by lookups that follow g_fs.language.
void FS_SetLanguage(int32_t language) { g_fs.language = language; }

// ===========================================================================
// Reading
// ===========================================================================

FsThread FS_GetCurrentThreadKind() {
  if (Sys_IsMainThread()) return FS_THREAD_MAIN;
  if (Sys_IsDatabaseThread()) return FS_THREAD_DATABASE;
  if (Sys_IsRenderThread()) return FS_THREAD_BACKEND;
  if (Sys_IsServerThread()) return FS_THREAD_SERVER;
  return FS_THREAD_INVALID;
}

// Rewrites a name as clean components joined by single slashes: "\maps//./mp\a.cfg" becomes
// "maps/mp/a.cfg". "/" or "." gives true with an empty result, which the open functions reject and
// the listing takes as the game folder itself. After false, out must not be used, as it may be
// partly written.
bool FS_SanitizeFilename(const char* name, char* out, int32_t size) {
  if (!name || size <= 0) return false;
  while (*name == '/' || *name == '\\') ++name;
  if (holdsParentOrDrive(name)) return false;
  int32_t length = 0;
  const char* p = name;
  while (*p) {
    const char* start = p;
    while (*p && *p != '/' && *p != '\\') ++p;
    const int32_t partLength = static_cast<int32_t>(p - start);
    while (*p == '/' || *p == '\\') ++p;
    if (partLength == 0 || (partLength == 1 && *start == '.')) continue;
    const int32_t needed = partLength + (length ? 1 : 0);
    // The >= keeps one byte for the final zero: "maps" needs 4 characters, fits a size of 5 and
    // fails at 4.
    if (length + needed >= size) return false;
    if (length) out[length++] = '/';
    std::memcpy(out + length, start, static_cast<size_t>(partLength));
    length += partLength;
  }
  out[length] = 0;
  return true;
}

// Returns the length from the first search path that has the file, or -1 with *handle at 0. With a
// null handle it only tests whether the file can be opened and returns 1, using no slot. A length
// that can't be read gives -1 with a live handle, so callers test the handle to know whether there
// is something to close.
int64_t FS_FOpenFileReadForThread(const char* name, int32_t* handle, FsThread kind) {
  if (handle) *handle = 0;
  char clean[MAX_OSPATH];
  if (!FS_SanitizeFilename(name, clean, sizeof(clean)) || !*clean) return -1;
  int32_t h = 0;
  if (handle) {
    h = handleForFile(kind, true);
    if (!h) return -1;
  }
  for (const searchpath_t* sp = g_fs.searchPaths; sp; sp = sp->next) {
    if (skipSearchPath(sp)) continue;
    char osPath[MAX_OSPATH];
    FS_BuildOSPath(sp->dir->path, sp->dir->gamedir, clean, osPath);
    FILE* f = FS_FileOpen(osPath, "rb");
    if (!f) continue;
    if (!handle) {
      FS_FileClose(f);
      return 1;
    }
    takeSlot(h, f, clean, sp);
    // With fs_copyfiles on, a file found under the cd path is also copied to the same game folder
    // under the base path. The open handle keeps reading the original.
    if (dvarOn(fs_copyfiles) && *dvarText(fs_cdpath) && I_stricmp(sp->dir->path, dvarText(fs_cdpath)) == 0) {
      char copyPath[MAX_OSPATH];
      FS_BuildOSPath(dvarText(fs_basepath), sp->dir->gamedir, clean, copyPath);
      FS_CopyFile(osPath, copyPath);
    }
    *handle = h;
    const int64_t length = FS_FileGetLength(f);
    g_fs.handles[h].length = length;
    return length;
  }
  return -1;
}

int64_t FS_FOpenFileRead(const char* name, int32_t* handle) {
  // Takes its slot from the main thread's range regardless of the calling thread;
  // FS_FOpenFileReadCurrentThread picks the range by caller.
  return FS_FOpenFileReadForThread(name, handle, FS_THREAD_MAIN);
}

int64_t FS_FOpenFileReadCurrentThread(const char* name, int32_t* handle) {
  const FsThread kind = FS_GetCurrentThreadKind();
  if (kind == FS_THREAD_INVALID) {
    if (handle) *handle = 0;
    return -1;
  }
  return FS_FOpenFileReadForThread(name, handle, kind);
}

// Keeps reading until length bytes are in. One empty read per call is tried again, and a second
// ends the loop, so at the end of the file the result is simply the smaller count. An invalid
// handle gives 0, not -1.
int64_t FS_Read(void* buffer, int64_t length, int32_t handle) {
  if (!validHandle(handle) || length <= 0) return 0;
  FILE* f = g_fs.handles[handle].file;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  bool retried = false;
  while (done < length) {
    const size_t got = FS_FileRead(out + done, static_cast<size_t>(length - done), f);
    if (got == 0) {
      if (retried) break;
      retried = true;
      continue;
    }
    done += static_cast<int64_t>(got);
  }
  return done;
}

// Gives the whole file plus a zero byte in temporary hunk memory, which the caller returns with
// FS_FreeFile. A null buffer asks for the length alone. A missing file is -1 with *buffer null,
// while a file of length 0 still gets a one-byte buffer.
int64_t FS_ReadFile(const char* name, void** buffer) {
  if (!name || !*name) Com_Error(ERR_FATAL, "\x1f" "FS_ReadFile with empty name\n");
  if (buffer) *buffer = nullptr;
  int32_t h = 0;
  const int64_t length = FS_FOpenFileRead(name, &h);
  if (!h) return -1;
  if (!buffer) {
    FS_FCloseFile(h);
    return length;
  }
  // Below 0x7fffffff, length + 1 still fits the int32_t the allocator takes. The file is closed
  // before the error so that its slot isn't lost.
  if (length < 0 || length >= 0x7fffffff) {
    FS_FCloseFile(h);
    Com_Error(ERR_DROP, "\x1f" "FS_ReadFile: '%s' is too large", name);
  }
  auto* data = static_cast<uint8_t*>(Hunk_AllocateTempMemory(static_cast<int32_t>(length + 1)));
  const int64_t got = FS_Read(data, length, h);
  FS_FCloseFile(h);
  if (got != length) {
    Hunk_FreeTempMemory(data);
    Com_Error(ERR_DROP, "\x1f" "FS_ReadFile: short read of '%s'", name);
  }
  data[length] = 0;
  *buffer = data;
  return length;
}

void FS_FreeFile(void* buffer) {
  if (buffer) Hunk_FreeTempMemory(buffer);
}

int64_t FS_FileLength(int32_t handle) {
  if (!validHandle(handle)) return -1;
  return FS_FileGetLength(g_fs.handles[handle].file);
}

// Returns 0 on success and -1 for a bad handle or an origin that isn't one of the FS_SEEK values.
int32_t FS_Seek(int32_t handle, int64_t offset, int32_t origin) {
  if (!validHandle(handle)) return -1;
  return FS_FileSeek(g_fs.handles[handle].file, offset, origin);
}

int64_t FS_Tell(int32_t handle) {
  if (!validHandle(handle)) return -1;
  return static_cast<int64_t>(std::ftell(g_fs.handles[handle].file));
}

// ===========================================================================
// Writing
// ===========================================================================

int32_t FS_FOpenFileWriteToDir(const char* name, const char* gameDir, FsThread kind) {
  char osPath[MAX_OSPATH];
  FILE* f = openUnderHome(name, gameDir, "wb", osPath);
  if (!f) return 0;
  // Asks for a slot without raising, so that the file can be closed first; the error for the main
  // thread is raised by hand below.
  const int32_t h = handleForFile(kind, false);
  if (!h) {
    FS_FileClose(f);
    if (kind == FS_THREAD_MAIN) Com_Error(ERR_DROP, "\x1f" "FS_HandleForFile: none free");
    return 0;
  }
  takeSlot(h, f, name, nullptr);
  return h;
}

int32_t FS_FOpenFileWrite(const char* name, const char* gameDir) {
  return FS_FOpenFileWriteToDir(name, gameDir, FS_THREAD_MAIN);
}

int32_t FS_FOpenFileWriteCurrentThread(const char* name) {
  const FsThread kind = FS_GetCurrentThreadKind();
  if (kind == FS_THREAD_INVALID) return 0;
  return FS_FOpenFileWriteToDir(name, g_fs.gamedir, kind);
}

int32_t FS_FOpenFileAppend(const char* name, bool binary) { return openAppend(name, binary ? "ab" : "at", 0); }

// A read returns the file's length, the other modes return 0, and failure in any of them is -1.
// That result is also stored as the slot's length, so a file opened to append records 0, not its
// existing size.
int64_t FSH_FOpenFile(const char* name, int32_t* handle, int32_t mode) {
  int64_t result;
  int32_t h = 0;
  switch (mode) {
    case FS_READ:
      result = FS_FOpenFileReadForThread(name, &h, FS_THREAD_MAIN);
      break;
    case FS_WRITE:
      h = FS_FOpenFileWrite(name, g_fs.gamedir);
      result = h ? 0 : -1;
      break;
    case FS_APPEND:
      h = openAppend(name, "at", 0);
      result = h ? 0 : -1;
      break;
    case FS_APPEND_SYNC:
      h = openAppend(name, "at", 1);
      result = h ? 0 : -1;
      break;
    case FS_APPEND_BINARY:
      h = openAppend(name, "ab", 0);
      result = h ? 0 : -1;
      break;
    default:
      Com_Error(ERR_FATAL, "\x1f" "FSH_FOpenFile: bad mode");
      return -1;
  }
  if (handle) *handle = h;
  if (h) g_fs.handles[h].length = result;
  return result;
}

int64_t FS_Write(const void* buffer, int64_t length, int32_t handle) {
  if (!validHandle(handle)) return -1;
  FILE* f = g_fs.handles[handle].file;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  bool retried = false;
  while (done < length) {
    const size_t put = FS_FileWrite(in + done, static_cast<size_t>(length - done), f);
    if (put == 0) {
      // Two empty writes in one call give up with 0, even if earlier rounds put bytes in the file.
      // Success always returns the full length, so callers can compare the two.
      if (retried) return 0;
      retried = true;
      continue;
    }
    done += static_cast<int64_t>(put);
  }
  // Hands the buffered bytes to the operating system after each write, so they survive a crash of
  // the program.
  if (g_fs.handles[handle].sync) std::fflush(f);
  return length;
}

int32_t FS_Printf(int32_t handle, const char* fmt, ...) {
  char text[FS_PRINTF_BUFFER];
  va_list args;
  va_start(args, fmt);
  Com_vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  // The count comes from the text in the buffer rather than from the formatter's return value, so
  // no more is written than the buffer holds.
  return static_cast<int32_t>(FS_Write(text, static_cast<int64_t>(std::strlen(text)), handle));
}

bool FS_WriteFileToDir(const char* name, const char* gameDir, const void* buffer, int64_t length) {
  const int32_t h = FS_FOpenFileWriteToDir(name, gameDir, FS_THREAD_MAIN);
  if (!h) return false;
  const int64_t written = FS_Write(buffer, length, h);
  FS_FCloseFile(h);
  if (written != length) {
    // A partly written file is removed, so readers find either the whole content or no file.
    // Writing zero bytes counts as success and leaves an empty file.
    FS_DeleteInDir(name, gameDir);
    return false;
  }
  return true;
}

bool FS_WriteFile(const char* name, const void* buffer, int64_t length) {
  char gameDir[MAX_OSPATH];
  // A copy of its own keeps the write and the delete after a failed write on the same folder.
  I_strncpyz(gameDir, g_fs.gamedir, sizeof(gameDir));
  return FS_WriteFileToDir(name, gameDir, buffer, length);
}

void FS_FCloseFile(int32_t handle) {
  if (handle <= 0 || handle >= MAX_FILE_HANDLES) return;
  FileHandleData& d = g_fs.handles[handle];
  if (d.file) FS_FileClose(d.file);
  // Clearing the record is what frees the slot, since handleForFile looks at file. Closing a free
  // slot is harmless, and numbers outside the table are ignored.
  d = FileHandleData{};
}

int32_t FS_OpenHandleCount() {
  int32_t n = 0;
  for (int32_t h = 1; h < MAX_FILE_HANDLES; ++h)
    if (g_fs.handles[h].file) ++n;
  return n;
}

// ===========================================================================
// Paths and helpers
// ===========================================================================

void FS_BuildOSPath(const char* base, const char* gameDir, const char* name, char* out) {
  if (!gameDir || !*gameDir) gameDir = g_fs.gamedir;
  if (!base) base = "";
  if (!name) name = "";
  const size_t baseLength = std::strlen(base), dirLength = std::strlen(gameDir), nameLength = std::strlen(name);
  // The 2 stands for the added slashes, and >= leaves room for the final zero: at most MAX_OSPATH
  // - 1 characters pass. Normalizing only shortens the text, so out needs no check of its own.
  if (baseLength + dirLength + nameLength + 2 >= MAX_OSPATH)
    Com_Error(ERR_FATAL, "\x1f" "FS_BuildOSPath: os path length exceeded\n");
  // Lengths are checked above, so the parts are copied as they are.
  char joined[MAX_OSPATH];
  // The parts are joined in a local buffer, so out isn't written until all three have been read.
  char* j = joined;
  std::memcpy(j, base, baseLength);
  j += baseLength;
  *j++ = '/';
  std::memcpy(j, gameDir, dirLength);
  j += dirLength;
  *j++ = '/';
  std::memcpy(j, name, nameLength);
  j[nameLength] = '\0';
  // One "/" per separator run, except that a leading run (a network or root
  // path) is kept as it stands.
  int32_t o = 0;
  const char* p = joined;
  while (*p == '/' || *p == '\\') {
    out[o++] = '/';
    ++p;
  }
  bool lastWasSeparator = false;
  for (; *p; ++p) {
    if (*p == '/' || *p == '\\') {
      if (!lastWasSeparator) out[o++] = '/';
      lastWasSeparator = true;
    } else {
      out[o++] = *p;
      lastWasSeparator = false;
    }
  }
  out[o] = 0;
}

// Creates the folders leading to osPath but not its last component, as only text before a slash is
// made: for "/h/main/save/a.cfg" that is "/h", "/h/main" and "/h/main/save". False means the path
// was refused. Failures of mkdir are ignored, mostly being folders that exist already, and a real
// one shows up when the file is opened.
bool FS_CreatePath(const char* osPath) {
  if (holdsParentOrDrive(osPath)) return false;
  char path[MAX_OSPATH * 2];
  // Resolving the case first reuses an existing "Save" for "save" instead of making a second
  // folder beside it.
  resolveCase(osPath, path, sizeof(path));
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    // path is cut at the new folder here, so the listing dropped is that of its parent, where the
    // new name appears.
    if (::mkdir(path, 0777) == 0) forgetFolderOf(path);
    *p = '/';
  }
  return true;
}

void FS_CopyFile(const char* fromOsPath, const char* toOsPath) {
  // Refused paths, a missing source and a target that can't be opened return quietly; a short read
  // or write is a fatal error.
  if (holdsParentOrDrive(fromOsPath) || holdsParentOrDrive(toOsPath)) return;
  FILE* from = FS_FileOpen(fromOsPath, "rb");
  if (!from) return;
  const int64_t length = FS_FileGetLength(from);
  if (length < 0) {
    FS_FileClose(from);
    Com_Error(ERR_FATAL, "\x1f" "Short read in FS_CopyFile()\n");
  }
  // The extra byte keeps the request above zero for an empty file. The block is freed on each way
  // out, before any error is raised.
  auto* data = static_cast<uint8_t*>(Mem_AllocZeroed(static_cast<size_t>(length) + 1));
  const size_t got = FS_FileRead(data, static_cast<size_t>(length), from);
  FS_FileClose(from);
  if (got != static_cast<size_t>(length)) {
    Mem_Free(data);
    Com_Error(ERR_FATAL, "\x1f" "Short read in FS_CopyFile()\n");
  }
  FS_CreatePath(toOsPath);
  FILE* to = FS_FileOpen(toOsPath, "wb");
  if (!to) {
    Mem_Free(data);
    return;
  }
  const size_t put = FS_FileWrite(data, static_cast<size_t>(length), to);
  FS_FileClose(to);
  Mem_Free(data);
  if (put != static_cast<size_t>(length)) Com_Error(ERR_FATAL, "\x1f" "Short write in FS_CopyFile()\n");
}

void FS_Rename(const char* from, const char* fromDir, const char* to, const char* toDir) {
  char fromPath[MAX_OSPATH], toPath[MAX_OSPATH];
  // Both names must pass before anything on disk is touched. Both sides lie under the home path,
  // each in its own game folder.
  if (!buildHomePath(from, fromDir, fromPath) || !buildHomePath(to, toDir, toPath)) return;
  char fromResolved[MAX_OSPATH * 2], toResolved[MAX_OSPATH * 2];
  resolveCase(fromPath, fromResolved, sizeof(fromResolved));
  resolveCase(toPath, toResolved, sizeof(toResolved));
  forgetFolderOf(fromResolved);
  forgetFolderOf(toResolved);
  if (std::rename(fromResolved, toResolved) == 0) return;
  // POSIX rename already replaces an existing file, so this second try matters where the target
  // itself stands in the way, such as an empty folder.
  std::remove(toResolved);
  if (std::rename(fromResolved, toResolved) == 0) return;
  // Copying covers what rename can't do: a target on another file system, or one whose folder
  // doesn't exist yet, which FS_CopyFile creates.
  FS_CopyFile(fromPath, toPath);
  std::remove(fromResolved);
}

bool FS_DeleteInDir(const char* name, const char* gameDir) {
  char osPath[MAX_OSPATH];
  // An empty name is refused because the path built from it would be the game folder itself.
  if (!name || !*name || !buildHomePath(name, gameDir, osPath)) return false;
  char resolved[MAX_OSPATH * 2];
  resolveCase(osPath, resolved, sizeof(resolved));
  forgetFolderOf(resolved);
  return std::remove(resolved) == 0;
}

bool FS_Delete(const char* name) {
  char gameDir[MAX_OSPATH];
  I_strncpyz(gameDir, g_fs.gamedir, sizeof(gameDir));
  return FS_DeleteInDir(name, gameDir);
}

void FS_ReplaceSeparators(char* text) {
  // A colon counts as a separator too, so "c:\maps" becomes "c//maps"; runs are not merged here.
  for (; *text; ++text)
    if (*text == '\\' || *text == ':') *text = '/';
}

// Sums each character times 119 plus its index, then folds the high bits down and masks. "ab.cfg"
// with size 1024 gives 97*119 + 98*120 = 23303, then 23313 after the folds, then 785. size must be
// a power of two for the mask to reach every bucket. Hashing stops at the first dot, so "a.cfg"
// and "a.b.cfg" share a bucket; case and slash direction don't matter.
uint32_t FS_HashFileName(const char* name, int32_t size) {
  int32_t hash = 0;
  for (int32_t i = 0; name[i] && name[i] != '.'; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
    // Added as unsigned so that a long name wraps in a defined way. The sum stays signed for the
    // shifts below, which copy the sign bit; unsigned shifts would give other results for negative
    // sums.
    hash = static_cast<int32_t>(static_cast<uint32_t>(hash) +
                                static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)) * (119 + i)));
  }
  hash = hash ^ (hash >> 10) ^ (hash >> 20);
  return static_cast<uint32_t>(hash) & static_cast<uint32_t>(size - 1);
}

// ===========================================================================
// Listings
// ===========================================================================

const char** FS_ListFilteredFiles(const searchpath_t* searchPaths, const char* folder, const char* extension,
                                  const char* filter, int32_t* count) {
  *count = 0;
  char clean[MAX_OSPATH];
  if (!folder || !FS_SanitizeFilename(folder, clean, sizeof(clean))) return nullptr;
  ListState list{};
  // The names and the array all live in this one hunk, so destroying it frees the listing in a
  // single step.
  list.user = Hunk_UserCreate(0x20000, "FS_ListFilteredFiles", false, 3);
  auto** slots = static_cast<const char**>(
      Hunk_UserAlloc(list.user, static_cast<int32_t>(sizeof(char*) * (MAX_FOUND_FILES + 2)), alignof(char*)));
  // The hunk is kept in the slot before the first name, where FS_FreeFileList finds it at
  // list[-1]. A list from elsewhere, or a pointer moved along the array, must not be passed there.
  slots[0] = reinterpret_cast<const char*>(list.user);
  list.names = slots + 1;
  for (const searchpath_t* sp = searchPaths; sp; sp = sp->next) {
    if (skipSearchPath(sp)) continue;
    char osPath[MAX_OSPATH];
    FS_BuildOSPath(sp->dir->path, sp->dir->gamedir, clean, osPath);
    listFolder(list, osPath, extension, filter);
  }
  if (list.count == 0) {
    Hunk_UserDestroy(list.user);
    return nullptr;
  }
  // Sorting puts names equal but for case next to each other, which the single pass below needs to
  // drop duplicates found in several search paths. std::sort isn't stable, so which spelling
  // survives is not fixed.
  std::sort(list.names, list.names + list.count,
            [](const char* a, const char* b) { return I_stricmp(a, b) < 0; });
  int32_t kept = 0;
  for (int32_t i = 0; i < list.count; ++i)
    if (kept == 0 || I_stricmp(list.names[kept - 1], list.names[i]) != 0) list.names[kept++] = list.names[i];
  list.names[kept] = nullptr;
  *count = kept;
  return list.names;
}

const char** FS_ListFiles(const char* folder, const char* extension, int32_t* count) {
  return FS_ListFilteredFiles(g_fs.searchPaths, folder, extension, nullptr, count);
}

void FS_FreeFileList(const char** list) {
  if (!list) return;
  Hunk_UserDestroy(reinterpret_cast<HunkUser*>(const_cast<char*>(list[-1])));
}

// Packs the names one after another, each with its zero, and ends with an extra zero. Returns how
// many were copied, which is fewer than were found when the buffer is small.
int32_t FS_GetFileList(const char* folder, const char* extension, char* listBuffer, int32_t bufferSize) {
  if (bufferSize <= 0) return 0;
  listBuffer[0] = 0;
  int32_t total = 0;
  const char** list = FS_ListFiles(folder, extension, &total);
  if (!list) return 0;
  int32_t used = 0, copied = 0;
  for (int32_t i = 0; i < total; ++i) {
    const int32_t length = static_cast<int32_t>(std::strlen(list[i])) + 1;
    // With 12 bytes, "a.cfg" takes 6 (0 + 6 + 1 fits), but a second name of that size would need 6
    // + 6 + 1 = 13, so copying stops at one.
    if (used + length + 1 > bufferSize) break;  // keep room for the final zero
    std::memcpy(listBuffer + used, list[i], static_cast<size_t>(length));
    used += length;
    ++copied;
  }
  listBuffer[used] = 0;
  FS_FreeFileList(list);
  return copied;
}

// ===========================================================================
// Operating-system files
// ===========================================================================

FILE* FS_FileOpen(const char* osPath, const char* mode) {
  char resolved[MAX_OSPATH * 2];
  resolveCase(osPath, resolved, sizeof(resolved));
  // Text and binary are the same here; "at" is plain append.
  const char* osMode = mode;
  if (std::strcmp(mode, "at") == 0) osMode = "a";
  // Done before the open and even if it fails; the only cost is one more scan.
  if (mode[0] != 'r') forgetFolderOf(resolved);  // the file may be new there
  FILE* f = std::fopen(resolved, osMode);
  if (f) {
    struct stat st;
    // On Linux fopen can open a folder for reading, and only the reads fail. Turning it away here
    // lets a lookup move on to the next search path.
    if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(f);
      return nullptr;
    }
  }
  return f;
}

void FS_FileClose(FILE* file) {
  if (file) std::fclose(file);
}

size_t FS_FileRead(void* buffer, size_t size, FILE* file) { return std::fread(buffer, 1, size, file); }

size_t FS_FileWrite(const void* buffer, size_t size, FILE* file) { return std::fwrite(buffer, 1, size, file); }

int32_t FS_FileSeek(FILE* file, int64_t offset, int32_t origin) {
  int whence;
  switch (origin) {
    case FS_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case FS_SEEK_END:
      whence = SEEK_END;
      break;
    case FS_SEEK_SET:
      whence = SEEK_SET;
      break;
    default:
      return -1;
  }
  return ::fseeko(file, static_cast<off_t>(offset), whence);
}

int64_t FS_FileGetLength(FILE* file) {
  // The position is saved and put back, so asking for the length in the middle of reading doesn't
  // disturb the reader. Each failure gives -1.
  const off_t position = ::ftello(file);
  if (position < 0) return -1;
  if (::fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ::ftello(file);
  ::fseeko(file, position, SEEK_SET);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

// ===========================================================================
// Map names
// ===========================================================================

bool Com_StripMapPrefix(const char* mapName, char* out) {
  if (I_strnicmp(mapName, "so_", 3) == 0) {
    const char* rest = mapName + 3;
    if (I_strnicmp(rest, "mp_", 3) == 0) {
      I_strncpyz(out, rest, MAX_OSPATH);
      return true;
    }
    const char* underscore = std::strchr(rest, '_');
    I_strncpyz(out, underscore ? underscore + 1 : rest, MAX_OSPATH);
    return true;
  }
  if (I_strnicmp(mapName, "sp_", 3) == 0) {
    I_strncpyz(out, mapName + 3, MAX_OSPATH);
    return true;
  }
  I_strncpyz(out, mapName, MAX_OSPATH);
  return false;
}

void Com_GetBspFilename(char* out, int32_t size, const char* mapName) {
  char stripped[MAX_OSPATH];
  // Works on a copy, so out may be the same buffer as mapName.
  I_strncpyz(stripped, mapName, sizeof(stripped));
  char rest[MAX_OSPATH];
  Com_StripMapPrefix(stripped, rest);
  // The test uses the stripped name, so "so_mp_dock" lands in "maps/mp/mp_dock.d3dbsp". The "mp_"
  // prefix itself stays in the file name.
  if (Com_IsMpMapName(rest))
    Com_sprintf(out, size, "maps/mp/%s.d3dbsp", rest);
  else
    Com_sprintf(out, size, "maps/%s.d3dbsp", rest);
}

bool Com_IsMpMapName(const char* name) { return I_strnicmp(name, "mp_", 3) == 0; }
