// Bounded string copies, formatting, ASCII comparisons, name helpers and the
// per-thread va ring.
#include "core/text/com_string.h"

#include <cstdio>
#include <cstring>

#include "core/error.h"

namespace {

// Each thread formats into its own ring, so va results never change under a
// caller because another thread printed. Zero-initialised thread-local
// storage needs no set-up, so a thread that never ran Com_InitThreadBuffers
// is still safe.
struct ThreadTextBuffers {
  // One row per ring slot; vaIndex is the slot the next va call will overwrite.
  char va[VA_BUFFER_COUNT][VA_BUFFER_SIZE];
  int32_t vaIndex;
  int32_t threadIndex;  // context number + 1; 0 until Com_InitThreadBuffers
};
thread_local ThreadTextBuffers t_text;

// Takes the byte as an int, so callers convert through unsigned char first. Bytes outside A to Z,
// including those from 0x80 up, come back unchanged.
inline int32_t foldLower(int32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline int32_t foldUpper(int32_t c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

bool hasPrefixNoCase(const char* name, const char* prefix) {
  return I_strnicmp(name, prefix, static_cast<int32_t>(std::strlen(prefix))) == 0;
}

}  // namespace

// ===========================================================================
// Copying and formatting
// ===========================================================================

void I_strncpyz(char* dest, const char* src, int32_t size) {
  if (size <= 0) return;
  int32_t i = 0;
  // Stops at size - 1 at the latest, which leaves a place for the 0: with size 4, "abcdef" becomes
  // "abc". Bytes behind the 0 are not cleared.
  for (; i < size - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
}

int32_t I_strncat(char* dest, int32_t size, const char* src) {
  // strnlen keeps the scan inside size bytes, so a destination without a terminator gives length
  // == size and raises the error below. A size of 0 or less gets there too, since length is then
  // 0.
  const int32_t length = size > 0 ? static_cast<int32_t>(strnlen(dest, static_cast<size_t>(size))) : 0;
  if (length >= size) Com_Error(ERR_FATAL, "\x1f" "I_strncat: already overflowed");
  const int32_t room = size - length - 1;
  I_strncpyz(dest + length, src, room + 1);
  // The result depends only on what dest held, not on src: size 8 with "abc" in it returns 4,
  // however much was appended.
  return room;
}

int32_t Com_vsnprintf(char* buffer, int32_t size, const char* fmt, va_list args) {
  // Must come before the cast to size_t, which would turn a negative size into a huge one.
  if (size <= 0) return -1;
  const int result = std::vsnprintf(buffer, static_cast<size_t>(size), fmt, args);
  // std::vsnprintf returns the length the whole text would have had. With size 4, "abcd" returns
  // 4, so the buffer holds "abc" and the caller gets -1.
  if (result < 0 || result >= size) return -1;
  return result;
}

int32_t Com_sprintf(char* buffer, int32_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int32_t result = Com_vsnprintf(buffer, size, fmt, args);
  va_end(args);
  return result;
}

int32_t Com_snprintf(char* buffer, int32_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int32_t result = Com_vsnprintf(buffer, size, fmt, args);
  va_end(args);
  return result;
}

int32_t Com_sprintfAppend(char* buffer, int32_t size, int32_t* position, const char* fmt, ...) {
  // Position size - 1 means full, so after one cut text the later calls of a chain print nothing.
  // With size 8 and position 5, "abcd" writes "ab", sets the position to 7 and returns -1; the
  // next call stops here.
  if (*position < 0 || *position >= size - 1) return -1;
  va_list args;
  va_start(args, fmt);
  const int32_t result = Com_vsnprintf(buffer + *position, size - *position, fmt, args);
  va_end(args);
  if (result < 0) {
    *position = size - 1;
    return -1;
  }
  *position += result;
  return result;
}

const char* va(const char* fmt, ...) {
  ThreadTextBuffers& t = t_text;
  char* buffer = t.va[t.vaIndex];
  // Advancing on each call lets a va result be an argument of another va call. The fifth call on a
  // thread reuses the buffer of the first.
  t.vaIndex = (t.vaIndex + 1) % VA_BUFFER_COUNT;
  va_list args;
  va_start(args, fmt);
  const int result = std::vsnprintf(buffer, VA_BUFFER_SIZE, fmt, args);
  va_end(args);
  if (result < 0 || result >= VA_BUFFER_SIZE)
    Com_Error(ERR_DROP, "\x1f" "Attempted to overrun string in call to va()");
  return buffer;
}

// ===========================================================================
// Comparisons
// ===========================================================================

int32_t I_strncmp(const char* a, const char* b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Signed values put bytes from 0x80 up before ASCII: 0xE9 is -23 and sorts before "a".
    // I_strnicmp sees 233 and sorts it after, so data ordered by one function must not be searched
    // with the other.
    const int32_t ca = static_cast<signed char>(a[i]);
    const int32_t cb = static_cast<signed char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    // Tested after the difference, so a shorter text sorts first: "ab" against "abc" compares 0
    // with "c" and gives -1.
    if (!ca) return 0;
  }
  return 0;
}

int32_t I_strcmp(const char* a, const char* b) { return I_strncmp(a, b, I_COMPARE_LIMIT); }

int32_t I_strnicmp(const char* a, const char* b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Folding to lower case also fixes where punctuation sorts: "_" (95) comes before "A", which
    // is compared as "a" (97).
    const int32_t ca = foldLower(static_cast<unsigned char>(a[i]));
    const int32_t cb = foldLower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
  return 0;
}

int32_t I_stricmp(const char* a, const char* b) { return I_strnicmp(a, b, I_COMPARE_LIMIT); }

const char* I_stristr(const char* text, const char* part) {
  if (!text || !*text) return nullptr;
  const int32_t partLength = static_cast<int32_t>(std::strlen(part));
  for (const char* p = text; *p; ++p) {
    // A part longer than the remaining text fails at the terminating 0, so nothing is read beyond
    // it. An empty part matches at the first character of a non-empty text.
    if (I_strnicmp(p, part, partLength) == 0) return p;
  }
  return nullptr;
}

int32_t I_WildcardCompare(const char* pattern, const char* text) {
  // Greedy match with one back-track point: the last "*" seen.
  const char* starPattern = nullptr;
  const char* starText = nullptr;
  while (*text) {
    // Tested before the literal comparison, so a star in the pattern is a wildcard even where the
    // text holds a star. It first matches nothing and grows only after a mismatch.
    if (*pattern == '*') {
      starPattern = ++pattern;
      starText = text;
      continue;
    }
    if (*pattern && (*pattern == '?' || foldLower(static_cast<unsigned char>(*pattern)) ==
                                            foldLower(static_cast<unsigned char>(*text)))) {
      ++pattern;
      ++text;
      continue;
    }
    if (!starPattern) return 1;
    // Lets the last star take one more character and retries. For "*ab" on "aab", "b" fails
    // against the second "a"; the pattern returns to "ab", the text moves to that second "a", and
    // the rest matches.
    pattern = starPattern;
    text = ++starText;
  }
  while (*pattern == '*') ++pattern;
  // Text is used up, so only trailing stars could still match nothing; a leftover "?" or letter
  // means no match.
  return *pattern ? 1 : 0;
}

bool I_stricmpPrefix(const char* name, const char* prefix) {
  const int32_t length = static_cast<int32_t>(std::strlen(prefix));
  if (I_strnicmp(name, prefix, length) != 0) return false;
  // The prefix matched in full, so name[length] is at most the terminator. Prefix "team" accepts
  // "team" and "TEAM_a" but not "teams".
  return name[length] == 0 || name[length] == '_';
}

bool Com_IsActorClassname(const char* name) { return hasPrefixNoCase(name, "actor_"); }
bool Com_IsDynEntClassname(const char* name) { return hasPrefixNoCase(name, "dyn_"); }
bool Com_IsNodeClassname(const char* name) { return hasPrefixNoCase(name, "node_"); }

bool AI_IsHumanCivilianOrMechSpecies(int32_t species) {
  return species == 0 || species == 2 || species == 4;
}

// ===========================================================================
// Editing in place and names
// ===========================================================================

void I_strlwr(char* text) {
  for (; *text; ++text) *text = static_cast<char>(foldLower(static_cast<unsigned char>(*text)));
}

void I_strupr(char* text) {
  for (; *text; ++text) *text = static_cast<char>(foldUpper(static_cast<unsigned char>(*text)));
}

void I_StripColorCodes(char* text) {
  char* out = text;
  for (const char* in = text; *in;) {
    // Both characters of a code are skipped without a write. Since out never gets ahead of in, the
    // text can be edited in place.
    if (in[0] == '^' && in[1] >= '0' && in[1] <= ';') {
      in += 2;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(*in++);
    if (c >= 0x20 && c <= 0x7e) *out++ = static_cast<char>(c);
  }
  *out = 0;
}

int32_t Com_ColorCodeIndex(char c) { return (c >= '0' && c <= ';') ? c - '0' : 7; }

bool I_IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

const char* Com_FileNamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p; ++p) {
    // A path that ends in a separator gives a pointer to its terminating 0, an empty name rather
    // than null.
    if (*p == '/' || *p == '\\') part = p + 1;
  }
  return part;
}

void Com_RemoveExtension(const char* path, char* out, int32_t outSize) {
  if (outSize <= 0) return;
  const char* part = Com_FileNamePart(path);
  // The directory is dropped as well: "dir/.cfg" gives the empty text, whereas Com_StripExtension
  // gives "dir/".
  if (*part == '.') {
    out[0] = 0;
    return;
  }
  // Searches the last component only, so a dot in a directory name does not count, and takes its
  // first dot: "maps/a.b.c" keeps 6 characters, "maps/a".
  const char* dot = std::strchr(part, '.');
  const int32_t keep = dot ? static_cast<int32_t>(dot - path) : static_cast<int32_t>(std::strlen(path));
  I_strncpyz(out, path, keep + 1 < outSize ? keep + 1 : outSize);
}

void Com_StripExtension(const char* name, char* out, int32_t outSize) {
  if (outSize <= 0) return;
  size_t keep = 0;
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p) {
    if (*p == '.') dot = p;
    else if (*p == '/' || *p == '\\') dot = nullptr;
    ++keep;
  }
  if (dot) keep = static_cast<size_t>(dot - name);
  if (keep > static_cast<size_t>(outSize - 1)) keep = static_cast<size_t>(outSize - 1);
  // Needs memmove because out may be name itself; the scan is finished before anything is written.
  std::memmove(out, name, keep);
  out[keep] = 0;
}

void Com_AppendExtensionIfMissing(char* path, int32_t size, const char* extension) {
  const size_t length = std::strlen(path);
  const bool endsWithSlash = length > 0 && path[length - 1] == '/';
  if (std::strchr(Com_FileNamePart(path), '.') && !endsWithSlash) return;
  // The path is both source and destination of the print below, so its start is copied aside
  // first. A path of 70 characters loses its last 7 before the extension is added.
  char head[APPEND_EXTENSION_PATH_CHARS + 1];
  I_strncpyz(head, path, sizeof(head));
  Com_sprintf(path, size, "%s%s", head, extension);
}

void Com_SanitizePlayerName(const char* name, char* out, int32_t size) {
  if (size <= 0) return;
  int32_t length = 0;
  int32_t spaceRun = 0;
  bool leading = true;
  for (int32_t i = 0; name[i] && length < size - 1;) {
    const char c = name[i];
    // leading stays true across markers and colour codes, so "^1  Bob" also becomes "Bob".
    if (leading && c == ' ') {
      ++i;
      continue;
    }
    if ((c == '[' && name[i + 1] == '{') || (c == '}' && name[i + 1] == ']')) {
      i += 2;
      continue;
    }
    if (c == '^') {
      // A colour code goes entirely; a "^" before anything else goes alone.
      i += (name[i + 1] >= '0' && name[i + 1] <= ';') ? 2 : 1;
      continue;
    }
    leading = false;
    ++i;
    if (c == ' ') {
      // Skipped markers and colour codes do not reset the run: two spaces, a code and two more
      // spaces count as four, and three are kept.
      if (++spaceRun > 3) continue;
    } else {
      spaceRun = 0;
    }
    out[length++] = c;
  }
  out[length] = 0;
  if (length == 0) I_strncpyz(out, "UnnamedPlayer", size - 1);
}

// ===========================================================================
// Byte order and small numeric helpers
// ===========================================================================

// This processor is little-endian, so the byte-order hooks are fixed
// functions and there is nothing to install.
void Com_InitTextHooks() {}

// The cast drops the bits that the left shift moves above 16: 0x1234 gives 0x12 | 0x123400, cut to
// 0x3412.
uint16_t Com_ByteSwap16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

uint32_t Com_LittleEndian32(uint32_t value) { return value; }

// Keeps the sign of x and maps -1, 0 and 1 to themselves; 0.5 gives 0.75. Beyond 1 in size the
// result falls again, reaching 0 at 2.
float Com_EaseOutSigned(float x) { return x * (2.0f - (x < 0.0f ? -x : x)); }

void Com_RotateVectorByAxis(const float* orientation, const float* vector, float* out) {
  // Skips the origin, so the vector is rotated but not moved.
  const float* axis = orientation + 3;
  float result[3];
  for (int32_t i = 0; i < 3; ++i)
    result[i] = axis[i * 3 + 0] * vector[0] + axis[i * 3 + 1] * vector[1] + axis[i * 3 + 2] * vector[2];
  // Written only after all three sums are done, so out may be the same array as vector.
  out[0] = result[0];
  out[1] = result[1];
  out[2] = result[2];
}

// ===========================================================================
// Per-thread buffers
// ===========================================================================

void Com_InitThreadBuffers(int32_t threadIndex) {
  // Stored plus 1 so that zero-initialised storage reads back as -1 in Com_GetThreadBufferIndex.
  t_text.threadIndex = threadIndex + 1;
  t_text.vaIndex = 0;
}

int32_t Com_GetThreadBufferIndex() { return t_text.threadIndex - 1; }
