// System paths, folder listings for the file system, the stream folders,
// the default language and language-dependent number formatting.
#pragma once

#include <cstddef>
#include <cstdint>

// Paths the system hands out: at most 255 characters.
inline constexpr int32_t MAX_OSPATH = 256;
// Most names one listing returns.
inline constexpr int32_t MAX_FOUND_FILES = 8191;
inline constexpr int32_t STREAM_FOLDER_COUNT = 6;
struct ShimFile;

// The "unset" language index.
inline constexpr int32_t LANGUAGE_UNSET = 17;

// The current folder (kept in a static buffer).
const char* Sys_DefaultInstallPath();
// The executable's folder, without the final separator; computed once.
const char* Sys_ExecutableFolder();
bool Sys_FileExists(const char* path);
// True when the folder holds a file, or a folder other than ".", ".." and
// "CVS".
bool Sys_DirectoryHasContent(const char* folder);

// Lists a folder (sub-folders are not walked).
//  - With a filter: every entry but ".", ".." and "CVS" is named "\" + its
//    name and taken when the filter matches that form (wildcards, without
//    regard to case); extension and foldersOnly are not used.
//  - Without: extension "/" asks for folders and then counts as empty;
//    foldersOnly takes only folders; otherwise only files; a non-empty
//    extension also filters the names by "*.<extension>".
// Answers a null-terminated array of names (count through outCount), or
// nullptr with count 0 when nothing was found. Free with Sys_FreeFileList.
char** Sys_ListFiles(const char* folder, const char* extension, const char* filter, int32_t* outCount,
                     bool foldersOnly);
void Sys_FreeFileList(char** list);

// ---- stream folders ----
// Six folders, relative to the executable's folder: 0 and 1 fast files
// (plain and localized), 2 and 3 videos, 4 and 5 stream packs.
inline constexpr int32_t STREAM_FOLDER_ZONE = 0;
inline constexpr int32_t STREAM_FOLDER_LOCALIZED_ZONE = 1;
inline constexpr int32_t STREAM_FOLDER_VIDEO = 2;
inline constexpr int32_t STREAM_FOLDER_LOCALIZED_VIDEO = 3;
inline constexpr int32_t STREAM_FOLDER_PACK = 4;
inline constexpr int32_t STREAM_FOLDER_LOCALIZED_PACK = 5;

// Fills the six stream folders for the language's full name (each folder
// empty or ending in "\"): with a "zone" folder in the working folder
// "zone\", "zone\<language>\", "raw\video\", "raw\<language>\video\",
// "zone\", "zone\<language>\"; without one the odd slots are
// "<language>\" and the even ones empty.
void Sys_InitStreamFolders(const char* languageName);
// Sets one slot (a slot outside 0..5 is ignored): the folder cut so that
// it fits with the "\" appended when it is not empty.
void Sys_SetStreamFolder(int32_t slot, const char* folder);
const char* Sys_GetStreamFolder(int32_t slot);
// "<executable folder>\<slot folder><name><extension>", or without the
// executable's folder when it is unknown. False (out holds the cut text)
// when it does not fit in size bytes.
bool Sys_BuildStreamPath(char* out, size_t size, int32_t slot, const char* name, const char* extension);
// Opens the slot's file of that name (at most 255 characters, no extension
// added) for overlapped reads shared with other readers; SHIM_INVALID_FILE
// when it cannot be opened.
ShimFile* Sys_OpenStreamFile(int32_t slot, const char* name);

// The language to start with: remembered once found. With no platform
// client to ask, the system's locale (LC_ALL, LC_MESSAGES, LANG) decides;
// unknown means English (0). Japanese (10) answers 5.
int32_t Sys_GetDefaultLanguage();
void Sys_SetDefaultLanguage(int32_t index);  // LANGUAGE_UNSET forgets it
bool Sys_HasUserLocale();

// The calling thread's data range (the fast-file reader's load buffer).
void Sys_SetThreadDataRange(void* address, size_t size);
void Sys_ClearThreadDataRange();
void Sys_GetThreadDataRange(void** begin, void** end);

// "," for languages that write decimal commas (by "loc_language"), else ".".
char Com_GetDecimalSeparator();
// "%.*f" of value into buffer (size bytes), with the language's separator.
void Com_FormatFloat(float value, char* buffer, int32_t size, int32_t precision);
