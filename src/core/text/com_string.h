// The engine's string library: bounded copies and formatted prints that
// always terminate, ASCII-only comparisons, the per-thread rotating formatter
// va, path and name helpers, interned string copies and the byte-order
// helpers. Info strings are in core/text/info_string.h.
#pragma once

#include <cstdarg>
#include <cstdint>

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// va hands out one of this many buffers per thread, so a result stays valid
// until the same thread has made VA_BUFFER_COUNT more calls.
inline constexpr int32_t VA_BUFFER_COUNT = 4;
// A va text must stay below this many bytes (2047 characters).
inline constexpr int32_t VA_BUFFER_SIZE = 2048;
// Every comparison stops after this many characters.
inline constexpr int32_t I_COMPARE_LIMIT = 0x7fffffff;
// Com_AppendExtensionIfMissing keeps at most this many characters of the path.
inline constexpr int32_t APPEND_EXTENSION_PATH_CHARS = 63;

// The byte that marks a text as shown as it stands, never translated. The
// engine's own error and diagnostic texts begin with it.
inline constexpr char UNTRANSLATED_TEXT_MARKER = '\x1f';

// ---------------------------------------------------------------------------
// Copying and formatting (all terminate the destination)
// ---------------------------------------------------------------------------

// Copies at most size - 1 characters. A size of 0 or less writes nothing.
void I_strncpyz(char* dest, const char* src, int32_t size);
// Appends at most size - length - 1 characters and returns the room that was
// left before the append. A destination that already holds size characters
// or more raises ERR_FATAL "I_strncat: already overflowed".
int32_t I_strncat(char* dest, int32_t size, const char* src);

// Return the characters written, or -1 when the text did not fit (the buffer
// then holds the text cut to size - 1 characters).
int32_t Com_sprintf(char* buffer, int32_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int32_t Com_snprintf(char* buffer, int32_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int32_t Com_vsnprintf(char* buffer, int32_t size, const char* fmt, va_list args);

// Prints at *position with the room left. On success the position moves past
// the text; a text that was cut leaves the position at size - 1 and returns
// -1; with the position already at size - 1 or beyond nothing is printed.
int32_t Com_sprintfAppend(char* buffer, int32_t size, int32_t* position, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Formats into the calling thread's next buffer (a ring of VA_BUFFER_COUNT)
// and returns it. A text of VA_BUFFER_SIZE characters or more raises ERR_DROP
// "Attempted to overrun string in call to va()". Safe on every thread.
const char* va(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Comparisons: 0 when equal, otherwise -1 or 1 by the first difference
// ---------------------------------------------------------------------------

// Bytes compared as signed values.
int32_t I_strcmp(const char* a, const char* b);
int32_t I_strncmp(const char* a, const char* b, int32_t count);
// Bytes compared as unsigned values after folding "A" to "Z" to lower case.
int32_t I_stricmp(const char* a, const char* b);
int32_t I_strnicmp(const char* a, const char* b, int32_t count);
// First case-insensitive occurrence of part in text; null when there is none
// or the text is empty.
const char* I_stristr(const char* text, const char* part);
// "*" matches any run of characters, "?" exactly one; other characters
// compare case-insensitively. 0 when the whole text matches, 1 otherwise.
int32_t I_WildcardCompare(const char* pattern, const char* text);
// True when name begins with prefix (case-insensitively) and the prefix is
// followed by the end of the name or "_".
bool I_stricmpPrefix(const char* name, const char* prefix);

bool Com_IsActorClassname(const char* name);   // "actor_..."
bool Com_IsDynEntClassname(const char* name);  // "dyn_..."
bool Com_IsNodeClassname(const char* name);    // "node_..."
// Species 0, 2 and 4 (human, civilian, mech).
bool AI_IsHumanCivilianOrMechSpecies(int32_t species);

// ---------------------------------------------------------------------------
// Editing in place and names
// ---------------------------------------------------------------------------

void I_strlwr(char* text);
void I_strupr(char* text);
// Removes colour codes ("^" and a byte "0" to ";") and every character
// outside 0x20..0x7E.
void I_StripColorCodes(char* text);
// 0..11 for "0".. ";", 7 for anything else.
int32_t Com_ColorCodeIndex(char c);
bool I_IsIdentChar(char c);
// The part of a path after the last "/" or "\".
const char* Com_FileNamePart(const char* path);
// Copies the path without the extension of its last component into out
// (at most outSize - 1 characters). A last component that begins with "."
// gives the empty text.
void Com_RemoveExtension(const char* path, char* out, int32_t outSize);
// Copies the name up to its last "." that no "/" or "\" follows (the whole
// name when there is none) into out, at most outSize - 1 characters; unlike
// Com_RemoveExtension only the last extension goes ("a.b.c" gives "a.b").
// out may be the name itself.
void Com_StripExtension(const char* name, char* out, int32_t outSize);
// When the last component has no "." (or the path ends with "/"), replaces the
// path with its first 63 characters followed by the extension.
void Com_AppendExtensionIfMissing(char* path, int32_t size, const char* extension);
// Copies a display name without leading spaces, "[{" / "}]" markers, colour
// codes and runs of more than three spaces; "UnnamedPlayer" when nothing is
// left.
void Com_SanitizePlayerName(const char* name, char* out, int32_t size);

// ---------------------------------------------------------------------------
// Interned copies (the script VM's canonical strings)
// ---------------------------------------------------------------------------

// A permanent shared copy of the text; release it with FreeString.
const char* CopyString(const char* text);
// Drops one reference of a copy made by CopyString; the last one frees it.
void FreeString(const char* copy);

// ---------------------------------------------------------------------------
// Byte order and small numeric helpers
// ---------------------------------------------------------------------------

void Com_InitTextHooks();
uint16_t Com_ByteSwap16(uint16_t value);
uint32_t Com_LittleEndian32(uint32_t value);
// x * (2 - |x|).
float Com_EaseOutSigned(float x);
// orientation: an origin (3 floats) followed by three axis rows; out[i] is the
// dot product of axis row i with the vector.
void Com_RotateVectorByAxis(const float* orientation, const float* vector, float* out);

// ---------------------------------------------------------------------------
// Per-thread buffers
// ---------------------------------------------------------------------------

// Records the calling thread's context number and resets its va ring. Every
// thread owns its buffers (thread-local storage), so va is also safe on a
// thread that never called this; such a thread reports index -1.
void Com_InitThreadBuffers(int32_t threadIndex);
int32_t Com_GetThreadBufferIndex();
