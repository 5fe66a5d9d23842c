// The file system: ordered search paths for loose files, a fixed table of
// file handles split by the thread that uses them, and thin wrappers over the
// operating system's buffered files. Reading walks the search paths in order;
// writing always goes to a game folder under fs_homepath. No zip archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/win/sys_files.h"  // MAX_OSPATH, MAX_FOUND_FILES

struct dvar;

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// Handle table: slot 0 is never used, so handle 0 means "no file".
inline constexpr int32_t MAX_FILE_HANDLES = 66;
// Folder names of a search path (with a language subfolder).
inline constexpr int32_t MAX_QPATH = 64;
// FS_Printf formats into a buffer of this size.
inline constexpr int32_t FS_PRINTF_BUFFER = 4096;

// Handle kinds: each thread has its own slots so threads never compete.
enum FsThread : int32_t {
  FS_THREAD_MAIN = 0,      // slots 1..48
  FS_THREAD_RESERVED = 1,  // slots 49..62, requested by nobody
  FS_THREAD_DATABASE = 2,  // slot 63; also other threads' appends
  FS_THREAD_BACKEND = 3,   // slot 64
  FS_THREAD_SERVER = 4,    // slot 65
  FS_THREAD_COUNT = 5,
  FS_THREAD_INVALID = 5,
};

// Seek origins (FS_Seek, FS_FileSeek).
inline constexpr int32_t FS_SEEK_CUR = 0;
inline constexpr int32_t FS_SEEK_END = 1;
inline constexpr int32_t FS_SEEK_SET = 2;

// FSH_FOpenFile modes.
inline constexpr int32_t FS_READ = 0;
inline constexpr int32_t FS_WRITE = 1;
inline constexpr int32_t FS_APPEND = 2;
inline constexpr int32_t FS_APPEND_SYNC = 3;
inline constexpr int32_t FS_APPEND_BINARY = 4;

struct directory_t {
  char path[MAX_OSPATH];  // base path
  char gamedir[MAX_OSPATH];
};

struct searchpath_t {
  searchpath_t* next;
  directory_t* dir;
  int32_t localized;  // the entry is a language subfolder
  int32_t language;
};

// ---------------------------------------------------------------------------
// Services of other subsystems
// ---------------------------------------------------------------------------

// What the file system calls in other subsystems; each entry may be null
// (the call is skipped). Their owners install them in their own init.
struct FsHooks {
  // A refused fs_game clears the controller's stats-changed flag (the
  // online storage's LiveStorage_ClearStatsChanged).
  void (*clearStatsChanged)(int32_t controller);
};
void FS_SetHooks(const FsHooks& hooks);

// ---------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------

// Chooses the language, starts the search paths for "main" and checks that
// "fileSysCheck.cfg" is found (a common error otherwise).
void FS_Init();
void FS_Shutdown();
bool FS_Initialized();
void FS_RegisterDvars();
void FS_Startup(const char* gameName);
void FS_AddSearchPath(const char* path, const char* dir, int32_t localized, int32_t language);
void FS_AddGameDirectory(const char* path, const char* dir);
// The search path list, head first (read-only once threads run).
const searchpath_t* FS_GetSearchPaths();
// The current game folder: the last plain game folder added.
const char* FS_GetCurrentGameDir();
int32_t FS_GetLanguage();
void FS_SetLanguage(int32_t language);

// ---------------------------------------------------------------------------
// Handles and reading
// ---------------------------------------------------------------------------

FsThread FS_GetCurrentThreadKind();
// Returns the length, or -1 (handle 0) when missing, refused or no handle is
// free. With a null handle out only tells whether the file exists (1 or -1).
int64_t FS_FOpenFileReadForThread(const char* name, int32_t* handle, FsThread kind);
int64_t FS_FOpenFileRead(const char* name, int32_t* handle);
int64_t FS_FOpenFileReadCurrentThread(const char* name, int32_t* handle);
int64_t FS_Read(void* buffer, int64_t length, int32_t handle);
// Reads a whole file into temporary hunk memory with a terminating zero.
// Returns the length, or -1 with *buffer null when missing. With a null
// buffer out only the length is returned.
int64_t FS_ReadFile(const char* name, void** buffer);
void FS_FreeFile(void* buffer);
int64_t FS_FileLength(int32_t handle);
int32_t FS_Seek(int32_t handle, int64_t offset, int32_t origin);
int64_t FS_Tell(int32_t handle);

// ---------------------------------------------------------------------------
// Writing (always under fs_homepath)
// ---------------------------------------------------------------------------

int32_t FS_FOpenFileWriteToDir(const char* name, const char* gameDir, FsThread kind);
int32_t FS_FOpenFileWrite(const char* name, const char* gameDir);
int32_t FS_FOpenFileWriteCurrentThread(const char* name);
int32_t FS_FOpenFileAppend(const char* name, bool binary);
int64_t FSH_FOpenFile(const char* name, int32_t* handle, int32_t mode);
int64_t FS_Write(const void* buffer, int64_t length, int32_t handle);
int32_t FS_Printf(int32_t handle, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool FS_WriteFile(const char* name, const void* buffer, int64_t length);
bool FS_WriteFileToDir(const char* name, const char* gameDir, const void* buffer, int64_t length);
void FS_FCloseFile(int32_t handle);
// Number of open handles (tests, diagnostics).
int32_t FS_OpenHandleCount();
// Folders listed so far to find names that miss on letter case (tests,
// diagnostics): each folder is listed once until something changes there.
uint64_t FS_GetCaseFolderScanCount();

// ---------------------------------------------------------------------------
// Paths and helpers
// ---------------------------------------------------------------------------

// Cleans a name that came from data: drops leading separators and "."
// components, refuses ".." and "::", writes each separator run as one "/".
// False when refused or the result does not fit.
bool FS_SanitizeFilename(const char* name, char* out, int32_t size);
void FS_BuildOSPath(const char* base, const char* gameDir, const char* name, char* out);
bool FS_CreatePath(const char* osPath);
void FS_CopyFile(const char* fromOsPath, const char* toOsPath);
void FS_Rename(const char* from, const char* fromDir, const char* to, const char* toDir);
bool FS_Delete(const char* name);
bool FS_DeleteInDir(const char* name, const char* gameDir);
void FS_ReplaceSeparators(char* text);
uint32_t FS_HashFileName(const char* name, int32_t size);

// Listings. The list is null-terminated; free it with FS_FreeFileList.
// The extension "/" lists folders instead of files.
const char** FS_ListFilteredFiles(const searchpath_t* searchPaths, const char* folder, const char* extension,
                                  const char* filter, int32_t* count);
const char** FS_ListFiles(const char* folder, const char* extension, int32_t* count);
void FS_FreeFileList(const char** list);
int32_t FS_GetFileList(const char* folder, const char* extension, char* listBuffer, int32_t bufferSize);

// Operating-system files. Modes "ab", "at", "rb", "wb".
FILE* FS_FileOpen(const char* osPath, const char* mode);
void FS_FileClose(FILE* file);
size_t FS_FileRead(void* buffer, size_t size, FILE* file);
size_t FS_FileWrite(const void* buffer, size_t size, FILE* file);
int32_t FS_FileSeek(FILE* file, int64_t offset, int32_t origin);
int64_t FS_FileGetLength(FILE* file);

// ---------------------------------------------------------------------------
// Map names
// ---------------------------------------------------------------------------

// out holds MAX_OSPATH characters.
bool Com_StripMapPrefix(const char* mapName, char* out);
void Com_GetBspFilename(char* out, int32_t size, const char* mapName);
bool Com_IsMpMapName(const char* name);

// The file system's dvars.
extern const dvar* fs_debug;
extern const dvar* fs_copyfiles;
extern const dvar* fs_cdpath;
extern const dvar* fs_basepath;
extern const dvar* fs_basepath_output;
extern const dvar* fs_basegame;
extern const dvar* fs_game;
extern const dvar* fs_ignoreLocalized;
extern const dvar* fs_homepath;
