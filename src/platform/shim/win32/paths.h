// Paths and folders in place of the Windows file-name calls. The engine
// writes paths with "\"; ShimPath_ToNative is the one place they become "/".
#pragma once

#include <cstddef>
#include <cstdint>

// Copies path into out (size bytes, always terminated) with every "\"
// turned into "/". Answers false when it did not fit (out holds the cut text).
bool ShimPath_ToNative(const char* path, char* out, size_t size);

// Attributes of a path: missing, a file or a folder.
enum ShimPathKind : int32_t { SHIM_PATH_MISSING = 0, SHIM_PATH_FILE = 1, SHIM_PATH_FOLDER = 2 };
ShimPathKind ShimPath_Kind(const char* path);

// The current folder and the executable's full name, in native form; false
// when they do not fit.
bool ShimPath_CurrentFolder(char* out, size_t size);
bool ShimPath_ExecutablePath(char* out, size_t size);
// Tests: the executable's full name ShimPath_ExecutablePath answers from now
// on (native form); null gives the real one back. Set it before anything
// asks, as the engine keeps the first answer.
void ShimPath_SetExecutablePathForTest(const char* path);

// Name matching of the folder search: "*" any run, "?" one character,
// others without regard to case; the whole name must match.
bool ShimPath_WildcardMatch(const char* pattern, const char* name);

// Folder search like FindFirstFile: pattern is a folder and a last component
// that may hold "*" and "?" (compared without regard to case), e.g.
// "players2\\*.cfg". "." and ".." are reported like other folders.
inline constexpr size_t SHIM_FIND_NAME_SIZE = 256;
struct ShimFindData {
  char name[SHIM_FIND_NAME_SIZE];
  bool isFolder;
};
struct ShimFind;  // opaque
// nullptr when the folder cannot be read or nothing matches.
ShimFind* ShimFind_First(const char* pattern, ShimFindData* out);
bool ShimFind_Next(ShimFind* find, ShimFindData* out);
void ShimFind_Close(ShimFind* find);
