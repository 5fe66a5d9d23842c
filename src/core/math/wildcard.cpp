// Wildcard matcher with backtracking over "*".
#include "core/math/wildcard.h"

namespace {

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

inline bool sameChar(char a, char b, bool caseSensitive) {
  return caseSensitive ? a == b : asciiLower(a) == asciiLower(b);
}

void copyNormalized(const char* in, char (&out)[WILDCARD_MAX_CHARS + 1]) {
  if (!in) in = "";
  int i = 0;
  for (; i < WILDCARD_MAX_CHARS && in[i]; ++i) out[i] = (in[i] == '\\' || in[i] == ':') ? '/' : in[i];
  out[i] = 0;
}

// Matches one pattern element at p against the name character c (never the
// terminator). Returns the pattern length of the element, or 0 when it does
// not match (or is a set left open).
int matchElement(const char* p, char c, bool caseSensitive) {
  if (*p == '?') return 1;
  if (*p != '[') return sameChar(*p, c, caseSensitive) ? 1 : 0;
  const char* q = p + 1;
  if (q[0] == '[' && q[1] == '[') ++q;
  const char lc = caseSensitive ? c : asciiLower(c);
  bool member = false;
  for (;;) {
    if (*q == 0) return 0;  // the pattern ends inside the set
    if (*q == ']') {
      if (q[1] == ']') {
        member = member || c == ']';
        q += 2;
        continue;
      }
      ++q;
      break;
    }
    char lo = q[0];
    char hi = q[0];
    if (q[1] == '-' && q[2] != 0 && q[2] != ']') {
      hi = q[2];
      q += 3;
    } else {
      q += 1;
    }
    if (!caseSensitive) {
      lo = asciiLower(lo);
      hi = asciiLower(hi);
    }
    if (lo <= lc && lc <= hi) member = true;
  }
  return member ? static_cast<int>(q - p) : 0;
}

}  // namespace

bool Com_WildcardMatch(const char* pattern, const char* name, int caseSensitive) {
  char pat[WILDCARD_MAX_CHARS + 1];
  char nam[WILDCARD_MAX_CHARS + 1];
  copyNormalized(pattern, pat);
  copyNormalized(name, nam);
  if (!pat[0]) return true;
  const bool cs = caseSensitive != 0;
  const char* p = pat;
  const char* n = nam;
  // The last "*" seen and the name position it was tried from: on a
  // mismatch the star swallows one more character and matching resumes.
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*n) {
    if (*p == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    if (*p) {
      const int len = matchElement(p, *n, cs);
      if (len) {
        p += len;
        ++n;
        continue;
      }
    }
    if (!starP) return false;
    p = starP;
    n = ++starN;
  }
  while (*p == '*') ++p;
  return *p == 0;
}
