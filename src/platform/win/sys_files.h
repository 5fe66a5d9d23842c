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

// Fills the six stream folders for the language's full name (each folder
// empty or ending in "\").
void Sys_InitStreamFolders(const char* languageName);
const char* Sys_GetStreamFolder(int32_t slot);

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
