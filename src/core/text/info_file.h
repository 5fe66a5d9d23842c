// Info-string files: raw-file assets holding a header word that names their
// kind followed directly by one info string (hit-location damage, bullet
// penetration, rumble and graph tables); and the MD4 digest the online
// services key their stats files with.
#pragma once

#include <cstdint>

// The buffer an info-string file is read into.
inline constexpr int32_t INFO_FILE_BUFFER_SIZE = 16384;

// Header words and labels of the known kinds.
inline constexpr const char* INFO_FILE_LOCDMGTABLE = "LOCDMGTABLE";
inline constexpr const char* INFO_FILE_BULLET_PEN_TABLE = "BULLET_PEN_TABLE";
inline constexpr const char* INFO_FILE_RUMBLE = "RUMBLE";
inline constexpr const char* INFO_FILE_RUMBLEGRAPHFILE = "RUMBLEGRAPHFILE";
inline constexpr const char* INFO_FILE_GRAPH_FLOAT_FILE = "GRAPH_FLOAT_FILE";

// Reads the raw file into buffer (INFO_FILE_BUFFER_SIZE bytes) and answers
// the text just past its header word. Error code 1, naming the file and the
// label: "Could not load %s file [%s]" when only a default stands for it,
// "File [%s] is not a %s file" when the text does not begin with the header
// word (case-sensitive); a text too long for the buffer is the raw-file
// reader's error.
char* Com_LoadInfoStringRaw(const char* fileName, const char* label, const char* header, char* buffer);
// As Com_LoadInfoStringRaw, and the rest must be a valid info string (no
// double quote or semicolon): otherwise error code 1 "File [%s] is not a
// valid %s".
char* Com_LoadInfoString(const char* fileName, const char* label, const char* header, char* buffer);

// The 16-byte MD4 digest of the seed's four bytes (least significant
// first) followed by length bytes of data.
inline constexpr int32_t MD4_DIGEST_SIZE = 16;
void Com_Md4Digest(const void* data, uint32_t length, uint32_t seed, uint8_t* out);
