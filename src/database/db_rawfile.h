// Raw files: named texts carried zlib-compressed inside fast files
// (configuration scripts, info-string files, tables of assets), handed out
// as zero-terminated buffers the caller sizes.
#pragma once

#include <cstdint>

struct RawFile;

// The buffer size the text needs: its length plus one.
int32_t DB_GetRawFileLen(const RawFile* rawFile);
// Inflates the text into destination and terminates it. A text of size or
// more bytes is error code 1 "rawfile '%s' exceeded max size for len %d"
// (nothing is read); a damaged compressed stream reads as an empty text.
void DB_GetRawFileBuffer(const RawFile* rawFile, char* destination, int32_t size);
