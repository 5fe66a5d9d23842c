/*
 * Answers path, executable-name and folder-search queries through POSIX calls. Engine paths first
 * go through ShimPath_ToNative, which refuses what does not fit its buffer, so a cut path never
 * reaches the system. A search is a ShimFind holding an open directory stream: ShimFind_First
 * splits the pattern and opens the folder, and nextMatch pulls entries until one matches.
 * ShimFind_Next carries on in the same stream. A search that ShimFind_First returned must be ended
 * with ShimFind_Close.
 */
#include "platform/shim/win32/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

struct ShimFind {
  DIR* dir = nullptr;
  std::string folder;
  std::string pattern;
};

namespace {

bool nextMatch(ShimFind* f, ShimFindData* out) {
  while (dirent* e = readdir(f->dir)) {
    if (!ShimPath_WildcardMatch(f->pattern.c_str(), e->d_name)) continue;
    size_t n = std::strlen(e->d_name);
    // A name of 255 bytes plus its terminator just fills out->name; a longer one is skipped, not
    // cut.
    if (n >= SHIM_FIND_NAME_SIZE) continue;  // no engine path can hold it
    std::memcpy(out->name, e->d_name, n + 1);
    std::string full = f->folder + "/" + e->d_name;
    struct stat st;
    // stat follows links, so a link to a folder counts as one; an entry it cannot examine is still
    // reported, with isFolder false.
    out->isFolder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return true;
  }
  return false;
}

}  // namespace

bool ShimPath_ToNative(const char* path, char* out, size_t size) {
  if (size == 0) return false;
  size_t i = 0;
  for (; path[i]; ++i) {
    // Keeps one byte for the terminator: with size 4, "abcd" stops at i = 3 and leaves "abc".
    if (i + 1 >= size) {
      out[i] = '\0';
      return false;
    }
    out[i] = path[i] == '\\' ? '/' : path[i];
  }
  out[i] = '\0';
  return true;
}

ShimPathKind ShimPath_Kind(const char* path) {
  char native[4096];
  if (!ShimPath_ToNative(path, native, sizeof(native))) return SHIM_PATH_MISSING;
  struct stat st;
  if (stat(native, &st) != 0) return SHIM_PATH_MISSING;
  return S_ISDIR(st.st_mode) ? SHIM_PATH_FOLDER : SHIM_PATH_FILE;
}

bool ShimPath_CurrentFolder(char* out, size_t size) {
  if (!getcwd(out, size)) {
    if (size) out[0] = '\0';
    return false;
  }
  return true;
}

namespace {
std::string& executablePathOverride() {
  static std::string path;
  return path;
}
}  // namespace

void ShimPath_SetExecutablePathForTest(const char* path) { executablePathOverride() = path ? path : ""; }

bool ShimPath_ExecutablePath(char* out, size_t size) {
  if (size == 0) return false;
  if (const std::string& o = executablePathOverride(); !o.empty()) {
    if (o.size() >= size) {
      out[0] = '\0';
      return false;
    }
    std::memcpy(out, o.c_str(), o.size() + 1);
    return true;
  }
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  // readlink cuts silently and adds no terminator, so a result that fills all size - 1 bytes
  // counts as cut.
  if (n < 0 || static_cast<size_t>(n) >= size - 1) {
    out[0] = '\0';
    return false;
  }
  out[n] = '\0';
  return true;
}

ShimFind* ShimFind_First(const char* pattern, ShimFindData* out) {
  char native[4096];
  if (!ShimPath_ToNative(pattern, native, sizeof(native))) return nullptr;
  auto* f = new ShimFind;
  const char* slash = std::strrchr(native, '/');
  if (slash) {
    f->folder.assign(native, static_cast<size_t>(slash - native));
    if (f->folder.empty()) f->folder.assign(1, '/');
    f->pattern = slash + 1;
  } else {
    f->folder.assign(1, '.');
    f->pattern = native;
  }
  f->dir = opendir(f->folder.c_str());
  if (!f->dir || !nextMatch(f, out)) {
    ShimFind_Close(f);
    return nullptr;
  }
  return f;
}

bool ShimFind_Next(ShimFind* f, ShimFindData* out) { return f && nextMatch(f, out); }

void ShimFind_Close(ShimFind* f) {
  if (!f) return;
  if (f->dir) closedir(f->dir);
  delete f;
}

bool ShimPath_WildcardMatch(const char* p, const char* s) {
  // Iterative "*" and "?" matcher with one back-track point.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    if (*p == '?' ||
        (*p && *p != '*' && std::tolower(static_cast<unsigned char>(*p)) ==
                                std::tolower(static_cast<unsigned char>(*s)))) {
      ++p;
      ++s;
    } else if (*p == '*') {
      star = p++;
      resume = s;
    } else if (star) {
      // Lets the last "*" take one more character and retries. For "*ab" against "aab", "b" fails
      // on the second "a", resume moves to index 1, and "ab" then matches.
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}
