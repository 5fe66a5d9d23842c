// Wildcard matching of names against patterns with "*", "?" and bracket
// sets, for filtered file listings.
#pragma once

inline constexpr int WILDCARD_MAX_CHARS = 63;  // longer patterns and names are cut

// The whole name must match the whole pattern. "*" matches any run of
// characters, "?" exactly one, "[...]" one character of the set (ranges
// "a-z"; "]]" is a literal "]"; "[[" at the start of a set a literal "[").
// "\\" and ":" count as "/". ASCII case is ignored unless caseSensitive.
// An empty pattern matches everything; a null text counts as empty.
bool Com_WildcardMatch(const char* pattern, const char* name, int caseSensitive);
